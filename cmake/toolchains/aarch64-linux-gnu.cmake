# SPDX-License-Identifier: Apache-2.0
# Cross build for 64-bit Arm Linux with Debian's cross compiler and multiarch arm64 libraries
# (scripts/setup-cross-aarch64 installs them); programs of the build run under qemu user-mode.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The cross libc lives in /usr/aarch64-linux-gnu, GTest and Google Benchmark in the multiarch
# /usr/lib/aarch64-linux-gnu; the architecture keeps the host's x86_64 libraries out of reach.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# "-L /" makes qemu load the multiarch arm64 runtime, whose loader and libc are one version.
# Pointing it at /usr/aarch64-linux-gnu instead pairs that tree's loader with the multiarch libc
# named in /etc/ld.so.cache, and forked children then hang before exec.
find_program(ZORVA_QEMU_AARCH64 qemu-aarch64 REQUIRED NO_CMAKE_FIND_ROOT_PATH)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZORVA_QEMU_AARCH64} -L /)
