#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# consume-install.sh BUILD_DIR CONSUMER_SOURCE GENERATOR CXX PKG_CONFIG
set -euo pipefail
build=$1 consumer=$2 generator=$3 cxx=$4 pkgconfig=$5

# A cross build runs the consumers under its emulator.
read -ra run <<<"${ZORVA_EXEC_WRAPPER:-}"

work=$(mktemp -d /tmp/zorva-install-XXXXXX)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" ||
    { cat "$work/install.log"; exit 1; }

echo "== find_package(zorva)"
cmake -S "$consumer" -B "$work/by-cmake" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_PREFIX_PATH="$work/prefix" >"$work/configure.log" ||
    { cat "$work/configure.log"; exit 1; }
cmake --build "$work/by-cmake" >"$work/build.log" || { cat "$work/build.log"; exit 1; }
"${run[@]}" "$work/by-cmake/consumer"

echo "== pkg-config android.hardware.zorva@1.0-impl"
pc=$(find "$work/prefix" -name 'android.hardware.zorva@1.0.pc')
export PKG_CONFIG_PATH=$(dirname "$pc")
libdir=$("$pkgconfig" --variable=libdir android.hardware.zorva@1.0)
# shellcheck disable=SC2046 # the flags are meant to split
"$cxx" -std=c++17 -Wall -Werror "$consumer/consumer.cpp" -o "$work/by-pkg-config" \
    $("$pkgconfig" --cflags --libs android.hardware.zorva@1.0-impl) -Wl,-rpath,"$libdir"
"${run[@]}" "$work/by-pkg-config"
