#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# example-client.sh BUILD_DIR EXAMPLE_SOURCE GENERATOR CXX
# Installs the build into a fresh prefix, builds examples/client against it with find_package,
# starts the installed service manager and service in a private runtime folder and runs the
# example, then the installed zorva, against them. Every process it starts is killed and reaped.
set -euo pipefail
build=$1 example=$2 generator=$3 cxx=$4

work=$(mktemp -d /tmp/zorva-example-XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

quiet() {
    local log=$1
    shift
    "$@" >"$log" 2>&1 || { cat "$log"; exit 1; }
}
quiet "$work/install.log" cmake --install "$build" --prefix "$work/prefix"
quiet "$work/configure.log" cmake -S "$example" -B "$work/client" -G "$generator" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$work/prefix"
quiet "$work/build.log" cmake --build "$work/client"

export HWBINDER_DIR=$work/hwbinder
bin=$work/prefix/bin
"$bin/hwservicemanager" >"$work/manager.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do
    [ -S "$HWBINDER_DIR/hwservicemanager" ] && break
    sleep 0.02
done
"$bin/android.hardware.zorva@1.0-service" >"$work/service.log" 2>&1 &
pids+=($!)

timeout 20 "$work/client/zorva_example_client"
# The installed client finds its libraries from where it was installed.
timeout 20 "$bin/zorva" get "example pipe" --wait 5 | grep -E '^  fd 0: pipe:\[[0-9]+\] \(write-only\)$'
