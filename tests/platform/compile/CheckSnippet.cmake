# SPDX-License-Identifier: Apache-2.0
# cmake -DCOMPILER=... -DARGUMENTS=...|... -DSOURCE=... -DCASE=... -DEXPECT=... -P CheckSnippet.cmake
# Compiles the case CASE of SOURCE alone (-fsyntax-only) and fails unless the compiler takes it
# (EXPECT "accepted") or refuses it with an error of the kind EXPECT names ("rejected: KIND").
# The words are those of g++ and of clang, either of which may build.
set(kind_const "uninitialized 'const|default initialization of an object of const type")
set(kind_no-constructor "no matching (function|constructor)|could not convert")
set(kind_no-function
    "no matching function|was not declared|undeclared identifier|invalid initialization of reference")
set(kind_exceptions "exception handling disabled|exceptions disabled")
set(kind_rtti "-fno-rtti|-frtti")

string(REPLACE "|" ";" arguments "${ARGUMENTS}")
set(ENV{LC_ALL} C)  # plain quotes in the messages
execute_process(
    COMMAND ${COMPILER} ${arguments} -fsyntax-only -DCASE_${CASE} -x c++ ${SOURCE}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)

if(EXPECT STREQUAL "accepted")
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${CASE}: the device's compiler takes this, this build refused it:\n"
                            "${output}")
    endif()
    return()
endif()
string(REGEX REPLACE "^rejected: " "" kind "${EXPECT}")
if(NOT DEFINED kind_${kind})
    message(FATAL_ERROR "${CASE}: no words known for errors of the kind \"${kind}\"")
endif()
if(status EQUAL 0)
    message(FATAL_ERROR "${CASE}: the device's compiler refuses this (${kind}), this build took it")
endif()
if(NOT output MATCHES "${kind_${kind}}")
    message(FATAL_ERROR "${CASE}: refused, but not for ${kind} (\"${kind_${kind}}\"):\n${output}")
endif()
