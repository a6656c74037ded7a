# SPDX-License-Identifier: Apache-2.0
# Install-time packaging, included by the top level once every target exists: the CMake package
# (find_package(zorva) -> zorva::<name> targets) and the pkg-config file
# android.hardware.zorva@1.0.pc and android.hardware.zorva@1.0-impl.pc. Each library joins by one line in its own CMakeLists:
#   install(TARGETS <target> EXPORT zorvaTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
include(CMakePackageConfigHelpers)

# The interface and registry libraries' file names are not usable as target names.
foreach(pair "zorva_interface:interface" "zorva_impl:impl")
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 target)
    list(GET pair 1 exported)
    if(TARGET ${target})
        set_target_properties(${target} PROPERTIES EXPORT_NAME ${exported})
    endif()
endforeach()

set(ZORVA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zorva)
install(EXPORT zorvaTargets NAMESPACE zorva:: DESTINATION ${ZORVA_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zorvaConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/zorvaConfig.cmake INSTALL_DESTINATION ${ZORVA_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/zorvaConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zorvaConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/zorvaConfigVersion.cmake DESTINATION ${ZORVA_CMAKE_DIR})

# The .pc file finds the prefix from its own place, so it stays right under any --prefix.
file(RELATIVE_PATH ZORVA_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" ZORVA_PC_TO_PREFIX ${ZORVA_PC_TO_PREFIX})
set(ZORVA_PC_LIBS "-lhidlbase -lutils -lcutils -llog")
if(TARGET zorva_interface)
    set(ZORVA_PC_LIBS "-l:android.hardware.zorva@1.0.so ${ZORVA_PC_LIBS}")
endif()
foreach(pc android.hardware.zorva@1.0 android.hardware.zorva@1.0-impl)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc @ONLY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
