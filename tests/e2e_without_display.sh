#!/usr/bin/env bash
# Both programs without a display: one line that says so and how to get one, status 1,
# nothing on standard error (the window library's abort wrote there), no core file.
set -u
build="$(cd "$1" && pwd)"
src="$(cd "$2" && pwd)"
. "$src/tests/support/e2e_lib.sh"
work="$(mktemp -d "${TMPDIR:-/tmp}/velk_e2e_nodisplay.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts"
ln -s "$src/run/media" "$work/media"
echo 'function Init() end function Draw() end' >"$work/scripts/idle.lua"
cd "$work" || exit 1
line='Error: No display to open a window on (DISPLAY is unset or unreachable); ./velk run brings a virtual display.'

# check NAME DISPLAY-ENV PROGRAM ARGS...
check() {
    local name="$1" envarg="$2"
    shift 2
    rm -f core*
    timeout 30 env $envarg ALSOFT_DRIVERS=null "$@" >out.txt 2>err.txt
    expect "$name: status" 1 "$?"
    expect "$name: line" "$line" "$(cat out.txt)"
    expect "$name: standard error" "" "$(cat err.txt)"
    expect "$name: core files" "" "$(ls core* 2>/dev/null)"
}
ulimit -c unlimited 2>/dev/null
check "velkEngine, no DISPLAY" "-u DISPLAY" "$build/velkEngine"
check "velkRun, no DISPLAY" "-u DISPLAY" "$build/velkRun" -s idle.lua
# A display nobody serves is no display either.
check "velkRun, unreachable DISPLAY" DISPLAY=:4093 "$build/velkRun" -s idle.lua
[ "$failures" -eq 0 ]
