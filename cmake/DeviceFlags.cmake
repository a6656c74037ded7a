# SPDX-License-Identifier: Apache-2.0
# The device's language and warnings for the code that also builds on the device. The platform
# compiles every module with -fno-exceptions and -fno-rtti unless its Android.bp turns them back
# on: code that throws, catches, casts dynamically or asks typeid must fail here as it fails there.
include(CheckCXXCompilerFlag)

set(ZORVA_DEVICE_LANGUAGE_FLAGS -fno-exceptions -fno-rtti)

# What the platform's build adds for every device module (on top of the module's own -Wall
# -Wextra -Werror): these warnings, and these made errors. Those this compiler lacks are left out
# (some are clang's only; the device's compiler is clang).
set(ZORVA_DEVICE_WARNINGS)
# Asked beside -Wall, which the modules have and some of these need (-Wformat-security).
set(CMAKE_REQUIRED_FLAGS -Wall)
foreach(flag
        -W -Winit-self -Wpointer-arith -Wsign-promo -Wimplicit-fallthrough -Wstrict-aliasing=2
        -Wunreachable-code-loop-increment
        -Werror=return-type -Werror=non-virtual-dtor -Werror=address -Werror=sequence-point
        -Werror=format-security -Werror=date-time -Werror=int-to-pointer-cast
        -Werror=pointer-to-int-cast -Werror=bool-operation -Werror=int-in-bool-context
        -Werror=string-compare -Werror=string-plus-int -Werror=xor-used-as-pow
        -Werror=unreachable-code-loop-increment -Werror=implicit-int-float-conversion
        -Werror=pragma-pack -Werror=pragma-pack-suspicious-include)
    string(MAKE_C_IDENTIFIER "ZORVA_HAS${flag}" known)
    check_cxx_compiler_flag(${flag} ${known})
    if(${known})
        list(APPEND ZORVA_DEVICE_WARNINGS ${flag})
    endif()
endforeach()
unset(CMAKE_REQUIRED_FLAGS)

# zorva_direct_calls(TARGET): calls within a shared library go straight to its own functions (and
# may be inlined), not through the PLT for an interposer that nobody sets: g++ assumes one may come
# for every exported function of a shared library, clang (the device's compiler) does not; and the
# linker binds the calls between its sources to them too.
function(zorva_direct_calls target)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -fno-semantic-interposition)
    endif()
    target_link_options(${target} PRIVATE -Wl,-Bsymbolic-functions)
endfunction()

# zorva_device_target(TARGET...): builds each target as the device builds its modules. One line
# after a folder's add_library or add_executable.
function(zorva_device_target)
    foreach(target ${ARGN})
        target_compile_options(${target} PRIVATE ${ZORVA_DEVICE_LANGUAGE_FLAGS}
                               ${ZORVA_DEVICE_WARNINGS})
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "SHARED_LIBRARY")
            zorva_direct_calls(${target})
        endif()
    endforeach()
endfunction()

# zorva_derives_device_classes(TARGET...): for host code (tests, fuzzers) that derives from a
# class of a device target: such classes have no typeinfo for a derived class's own to name, so
# that code is built without RTTI as well. It keeps its exceptions and its host warnings.
function(zorva_derives_device_classes)
    foreach(target ${ARGN})
        target_compile_options(${target} PRIVATE -fno-rtti)
    endforeach()
endfunction()

# Classes of device targets have vtables without typeinfo, which UBSan's vptr check (on in host
# code that calls them) takes for a corrupt object. The device cannot run that check either.
if(ZORVA_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize=vptr)
endif()
