#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# readme-tour.sh BUILD_DIR SOURCE_DIR
# Runs the tour of README.md as a user would paste it, against a service manager and service of
# its own, and checks that every command prints what the README shows (numbers, spacing and the
# folders that mktemp makes may differ), and that the tour removes what it made. A command that
# starts scripts/run restarts the two programs with the same environment instead of building.
# Checks scripts/run's own --help, usage error, refusal of a second run and its stop by Ctrl-C
# first. Every process it starts is killed and reaped; it leaves nothing behind.
set -euo pipefail
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd)

work=$(mktemp -d /tmp/zorva-tour-XXXXXX)
pids=()
runner=""
stop_servers() {
    for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    pids=()
}
trap 'stop_servers; [ -z "$runner" ] || kill -TERM -- -"$runner" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "readme-tour: $*" >&2; exit 1; }

export HWBINDER_DIR=$work/hwbinder
mkdir -m 0700 "$HWBINDER_DIR"

# scripts/run: --help, a usage error, and a second run while the lock is held.
run=$source/scripts/run
"$run" --help | grep -q '^  HWBINDER_DIR ' || fail "scripts/run --help names no HWBINDER_DIR"
status=0; "$run" -x 2>"$work/run.err" || status=$?
[ "$status" = 2 ] && [ "$(cat "$work/run.err")" = \
    "scripts/run: unexpected argument '-x' (see scripts/run --help)" ] ||
    fail "scripts/run -x: status $status, $(cat "$work/run.err")"
(
    exec 9>>"$HWBINDER_DIR/run.lock"
    flock 9
    echo 4242 >"$HWBINDER_DIR/run.lock"
    status=0; "$run" >"$work/run.out" 2>"$work/run.err" || status=$?
    expected="scripts/run: already running (pid 4242) on $HWBINDER_DIR; stop it with Ctrl-C in its terminal or kill 4242"
    [ "$status" = 1 ] && [ "$(cat "$work/run.err")" = "$expected" ] && [ ! -s "$work/run.out" ] ||
        fail "second scripts/run: status $status, $(cat "$work/run.err")"
)
rm -f "$HWBINDER_DIR/run.lock"

# Ctrl-C, as a terminal sends it (SIGINT to the run's process group), stops both programs: the run
# ends with 0 and leaves nothing in the runtime directory. It builds nothing here (the programs
# are built) but configures the build folder again.
mkdir -m 0700 "$work/run-dir"
set -m
HWBINDER_DIR=$work/run-dir ZORVA_BUILD_DIR=$build "$run" >"$work/run.out" 2>"$work/run.err" &
runner=$!
set +m
for _ in $(seq 1200); do
    grep -q '^Running: ' "$work/run.err" && break
    kill -0 "$runner" 2>/dev/null || break
    sleep 0.1
done
grep -q '^Running: ' "$work/run.err" || fail "scripts/run did not start: $(cat "$work/run.err")"
kill -INT -- -"$runner"
status=0; wait "$runner" || status=$?
runner=""
[ "$status" = 0 ] || fail "scripts/run after Ctrl-C: status $status, $(cat "$work/run.err")"
[ -z "$(ls -A "$work/run-dir")" ] || fail "scripts/run left $(ls -A "$work/run-dir" | tr '\n' ' ')"

# The repository as the tour sees it: build/ holds the programs (and the tour's trace file).
mkdir -p "$work/repo/build"
for folder in tools platform service; do ln -s "$build/$folder" "$work/repo/build/$folder"; done

start_servers() {
    stop_servers
    "$build/platform/hwservicemanager/hwservicemanager" >>"$work/manager.log" 2>&1 &
    pids+=($!)
    local lshal=$build/platform/lshal/lshal
    for _ in $(seq 400); do "$lshal" >/dev/null 2>&1 && break; sleep 0.05; done
    "$build/service/android.hardware.zorva@1.0-service" >>"$work/service.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 400); do "$lshal" 2>/dev/null | grep -q IZorva && return 0; sleep 0.05; done
    fail "the service did not register"
}

# The tour's console blocks: "$ " lines are commands, the lines after one are what it prints.
awk -v dir="$work/steps" '
    /^## / { inTour = ($0 == "## A tour") }
    inTour && /^```console$/ { inBlock = 1; next }
    inBlock && /^```$/ { inBlock = 0; next }
    inBlock && /^\$ / { ++n; print substr($0, 3) > (dir "/" n ".cmd"); printf "" > (dir "/" n ".out"); next }
    inBlock { print > (dir "/" n ".out") }
' < <(mkdir -p "$work/steps"; cat "$source/README.md")
steps=$(ls "$work/steps" | grep -c '\.cmd$' || true)
[ "$steps" -gt 10 ] || fail "found only $steps tour commands in README.md"

# One shell runs them all in order, as a user's terminal would; what each prints is compared below.
{
    echo 'pids=(); trap stop_servers EXIT; cd "$TOUR_REPO"'
    for n in $(seq "$steps"); do
        cmd=$(cat "$work/steps/$n.cmd")
        cmd=${cmd%scripts/run}
        [ "$cmd" = "$(cat "$work/steps/$n.cmd")" ] || cmd="${cmd}start_servers"
        printf '{ %s\n} >"$TOUR_STEPS/%s.got" 2>&1\n' "$cmd" "$n"
    done
} >"$work/tour.sh"
export -f start_servers stop_servers fail
export TOUR_REPO=$work/repo TOUR_STEPS=$work/steps build work
# What the tour makes with mktemp lands here, so that what it leaves is seen (and removed).
mkdir "$work/tmp"
TMPDIR=$work/tmp bash "$work/tour.sh"
[ -z "$(ls -A "$work/tmp")" ] || fail "the tour left $(ls -A "$work/tmp" | tr '\n' ' ') in its TMPDIR"

# Numbers (pids, inodes, times) and the folders mktemp makes differ from run to run, and a wider
# number moves the columns after it.
normalize() {
    sed -E "s#$work/tmp/#/tmp/#g" "$1" |
        sed -E 's#/tmp/tmp\.[A-Za-z0-9]+#/tmp/tmp.X#g; s/[0-9]+(\.[0-9]+)?/N/g; s/ +/ /g'
}
failed=0
for n in $(seq "$steps"); do
    if ! diff <(normalize "$work/steps/$n.out") <(normalize "$work/steps/$n.got") >"$work/diff"; then
        echo "readme-tour: \$ $(cat "$work/steps/$n.cmd")" >&2
        echo "  README shows:" >&2; sed 's/^/    /' "$work/steps/$n.out" >&2
        echo "  it printed:" >&2; sed 's/^/    /' "$work/steps/$n.got" >&2
        failed=1
    fi
done
[ "$failed" = 0 ] || exit 1
echo "readme-tour: $steps commands print what README.md shows"
