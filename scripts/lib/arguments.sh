# SPDX-License-Identifier: Apache-2.0
# Sourced by the scripts, so that each answers --help and refuses a word the same way: the script
# sets `root` (the repository) and defines usage() (its --help text) first.

# The script as a user in the repository calls it: "scripts/run", "bench/run".
script_name=${0#"$root"/}

# A usage error: MESSAGE in one line on standard error pointing at --help, and status 2.
usage_error() {
    echo "$script_name: $1 (see $script_name --help)" >&2
    exit 2
}

# A word the script does not take; WHAT says what it is (default: an unexpected argument).
refuse() {
    usage_error "${2:-unexpected argument} '$1'"
}

# A script that takes nothing but --help.
no_arguments() {
    case "${1-}" in
        --help | -h) usage; exit 0 ;;
    esac
    [ $# -eq 0 ] || refuse "$1"
}

# A script that takes at most a number of seconds: sets `seconds`, to DEFAULT without one.
optional_seconds() {
    seconds=$1
    shift
    case "${1-}" in
        --help | -h) usage; exit 0 ;;
    esac
    if [ $# -ge 1 ]; then
        [[ "$1" =~ ^[1-9][0-9]{0,5}$ ]] || refuse "$1" "bad SECONDS"
        seconds=$1
    fi
    [ $# -le 1 ] || refuse "$2"
}

# A script that hands the words after -- to ctest: sets the array `ctest_args`.
ctest_arguments() {
    ctest_args=()
    case "${1-}" in
        --help | -h) usage; exit 0 ;;
        --) shift; ctest_args=("$@"); return ;;
    esac
    [ $# -eq 0 ] || refuse "$1"
}
