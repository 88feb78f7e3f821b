#!/usr/bin/env bash
# Both programs without a display: one line that says so and how to get one, status 1,
# nothing on standard error (the window library's abort wrote there), no core file. Then
# each as the first client of a server that ends at its first reset: a server resets when
# its last client leaves, so the programs' look at the display must not be that client.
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
# fresh NAME PROGRAM ARGS...: runs PROGRAM in the background on a fresh server started with
# -terminate (its pid in $pid, the server's in $xvfb).
fresh() {
    local name="$1"
    shift
    rm -rf x out.txt err.txt
    mkdir x
    Xvfb -displayfd 3 -terminate -screen 0 1280x1024x24 -nolisten tcp 3>x/display 2>/dev/null &
    xvfb=$!
    for _ in $(seq 100); do [ -s x/display ] && break; sleep 0.05; done
    export DISPLAY=":$(head -n1 x/display)"
    ALSOFT_DRIVERS=null timeout 30 "$@" >out.txt 2>err.txt &
    pid=$!
}
# ended NAME: waits for the program, checks that it ended well, ends the server.
ended() {
    wait "$pid"
    expect "$1: status" 0 "$?"
    expect "$1: standard error" "" "$(grep -v 'vertical sync' err.txt)"
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
    unset DISPLAY
}
printf '%s\n' 'n = 0' 'function Init() end' \
    'function Draw() n = n + 1 if n == 3 then error("enough") end end' >scripts/three.lua
fresh "velkRun on a fresh server" "$build/velkRun" -s three.lua
ended "velkRun on a fresh server"
# The launcher ends at Escape, pressed once it draws: another client before that could be
# the one whose leaving ends the server.
fresh "velkEngine on a fresh server" "$build/velkEngine"
for _ in $(seq 300); do
    grep -q '^FPS: ' out.txt && break
    sleep 0.1
done
xdotool key Escape 2>/dev/null
ended "velkEngine on a fresh server"
[ "$failures" -eq 0 ]
