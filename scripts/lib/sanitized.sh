# SPDX-License-Identifier: Apache-2.0
# Sourced by scripts/test-asan and scripts/test-tsan, which set `root`, `kind` (asan or tsan)
# and `sanitize` (the -fsanitize= list): builds everything with the sanitizer in build-<kind>/
# and runs the whole suite under it; any report ends the process that made it, so a test cannot
# pass over one.
jobs=${ZORVA_JOBS:-$(nproc)}

usage() {
    cat <<TEXT
usage: $script_name [-- CTEST_ARG ...]

Builds everything in build-$kind/ with -fsanitize=$sanitize and warnings as errors
(after installing what the machine lacks) and runs every test through CTest under it, 180 s a
test; left out are the two tests that build an outside, uninstrumented program. Any report ends
the process that made it, so no test passes over one. The words after -- go to ctest
(-R REGEX, --repeat until-fail:3, ...).

Environment:
  ZORVA_JOBS  parallel build jobs and tests (default: the number of processors)

Exit status: 0 when every test passed, 1 when the build or a test failed, 2 on a usage error.
TEXT
}

source "$root/scripts/lib/arguments.sh"
ctest_arguments "$@"
build=$root/build-$kind
start=$SECONDS

"$root/scripts/install-deps"
generator=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then generator=(-G Ninja); fi
cmake -S "$root" -B "$build" "${generator[@]}" -DZORVA_WERROR=ON -DZORVA_SANITIZE="$sanitize" \
    -DZORVA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"
built=$SECONDS

# No suppressions: the suite runs clean. One added later says why, beside it.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
status=0
# Left out: the tests that build an outside, uninstrumented program against our libraries.
ctest --test-dir "$build" -j "$jobs" --timeout 180 --output-on-failure \
    -E '^(install\.consumer|tools\.exampleClient)' "${ctest_args[@]}" || status=$?
echo "$kind: build $((built - start)) s, tests $((SECONDS - built)) s"
exit "$status"
