#!/bin/bash
# velkRun end to end: the command line, the callbacks' order and arguments, the error
# lines, Escape, and the window options, with small scripts run through the MoonScript
# stand-in in a throw-away working folder; then MoonScript as written, with the real
# compiler where there is one. Without one the rest still runs and the test ends skipped.
# Usage: e2e_velkrun.sh <build dir> <source dir>
set -u
BUILD=$(cd "$1" && pwd)
SRC=$(cd "$2" && pwd)
VELKRUN="$BUILD/velkRun"
WORK=$(mktemp -d "${TMPDIR:-/tmp}"/velk-e2e-XXXXXX)
. "$SRC/tests/support/e2e_lib.sh"
# An X server of our own, so that the windows found by name are this test's, not those of
# tests running beside it.
xvfb_pid=""
trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$WORK"' EXIT
mkdir -p "$WORK/x" "$WORK/scripts"
e2e_own_display "$WORK/x" || exit 1
ln -s "$SRC/run/media" "$WORK/media"
cd "$WORK" || exit 1
START_LUA_PATH=${LUA_PATH-}
export LUA_PATH="$SRC/tests/support/?.lua;;"

failures=0
skipped=""
pass() { echo "ok   $1"; }
fail() {
    echo "FAIL $1"
    failures=$((failures + 1))
}
# expect NAME EXPECTED ACTUAL
expect() {
    if [ "$2" == "$3" ]; then
        pass "$1"
    else
        fail "$1"
        diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/     /'
    fi
}
# Runs velkRun to its end (a script ends itself with an error in Draw); its output
# without the frame-rate lines goes to $out, the exit code to $rc.
run() {
    timeout 30 "$VELKRUN" "$@" >"$WORK/out.txt" 2>/dev/null
    rc=$?
    out=$(grep -v '^FPS: ' "$WORK/out.txt")
}

# --- Callbacks, order and arguments --------------------------------------------------------
cat >scripts/order.lua <<'EOF'
print("top", type(__mLuaThingy), type(moonscript), type(GetWindowSize))
function Init() print("init", type(__mLuaThingy)) end
frames = 0
function Draw(t, dt)
  frames = frames + 1
  print("draw", t, dt, type(__mLuaThingy))
  if frames == 3 then error("enough") end
end
function OnError() print("onerror") end
EOF
run -s order.lua -r 320 240
expect "exit code after a Draw error is 0" 0 "$rc"
expect "top level, Init and the first Draw" \
"DIST: 1
top	nil	table	nil
init	userdata
draw	0	0	userdata" "$(head -n 4 <<<"$out")"
second=$(sed -n 5p <<<"$out")
if [[ "$second" =~ ^draw$'\t'([0-9.e+-]+)$'\t'0\.016666667535901$'\t'userdata$ && "${BASH_REMATCH[1]}" != 0 ]]; then
    pass "second Draw: advanced game time, fixed step"
else
    fail "second Draw: advanced game time, fixed step ($second)"
fi
expect "the Draw error line with traceback" \
"Lua Err: scripts/order.lua:7: enough
stack traceback:
	[C]: in function 'error'
	scripts/order.lua:7: in function <scripts/order.lua:4>." "$(sed -n '7,$p' <<<"$out")"
grep -q onerror <<<"$out" && fail "velkRun calls no OnError" || pass "velkRun calls no OnError"

# --- Init failures ----------------------------------------------------------------------------
run -s nothing.lua -r 320 240
expect "missing script: exit code" 0 "$rc"
expect "missing script: first lines" \
"DIST: 1
Lua Err INIT: attempt to call a nil value." "$(head -n 2 <<<"$out")"
line3=$(sed -n 3p <<<"$out")
if [[ "$line3" == "Lua Err INIT: "*"cannot open scripts/nothing.lua: No such file or directory." ]]; then
    pass "missing script: the failed dofile's message"
else
    fail "missing script: the failed dofile's message ($line3)"
fi
expect "missing script: no more lines" 3 "$(wc -l <<<"$out")"

printf 'function Init() error("boom") end\nfunction Draw() print("drawn") end\n' >scripts/initerr.lua
run -s initerr.lua -r 320 240
expect "Init error: one line, no frame" \
"DIST: 1
Lua Err INIT: scripts/initerr.lua:1: boom." "$out"

# Without MoonScript every velkRun script fails: three Init lines under the warning.
LUA_PATH="/nonexistent/?.lua" run -s order.lua -r 320 240
expect "no MoonScript: warning first" "ERR: Moonscript not enabled." "$(sed -n 2p <<<"$out")"
expect "no MoonScript: three Init lines" 3 "$(grep -c '^Lua Err INIT: ' <<<"$out")"
expect "no MoonScript: the Init call fails first" "Lua Err INIT: attempt to call a nil value." \
    "$(sed -n 3p <<<"$out")"
grep -q '^top' <<<"$out" && fail "no MoonScript: script not run" || pass "no MoonScript: script not run"

# A global that velkRun does not register is a nil call inside the callback.
printf 'function Init() end\nfunction Draw() GetWindowSize() end\n' >scripts/nowin.lua
run -s nowin.lua -r 320 240
expect "velkRun lacks GetWindowSize" \
    "Lua Err: scripts/nowin.lua:2: attempt to call global 'GetWindowSize' (a nil value)" "$(sed -n 2p <<<"$out")"

# A Draw that needs no engine reach: the drawing API in a real frame.
cat >scripts/draw.lua <<'EOF'
function Init() g = NewGeom("copy") end
n = 0
function Draw()
  Blend(0) Depth(0) Color(1, 0, 0) Quad() GMove(1) Place(g, g) Geom(g) DrawLine(0, 0, 0, 1, 1, 0)
  n = n + 1
  if n == 2 then error("done " .. g) end
end
EOF
# The unit quad's vertex buffer is deleted after its window's context is gone, which
# leaves Mesa-internal memory behind in a sanitized build; this run checks behaviour only.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" run -s draw.lua -r 320 240
expect "drawing API in frames" "Lua Err: scripts/draw.lua:6: done 0" "$(sed -n 2p <<<"$out")"
grep -q 'OpenGL Error' <<<"$out" && fail "drawing API: no GL error" || pass "drawing API: no GL error"

# --- A picture the decoder would never end on -------------------------------------------------
# It fails to load and the program goes on; the helper that took it ends with the program,
# also when the program is killed.
printf '#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 16\n\x02\x02\x00\x10' >endless.hdr
cat >scripts/endless.lua <<'EOF'
function Init() pic = AddTex("endless.hdr") end
function Draw(t, dt)
  Tex(pic)
  Tex(pic)
  print("drawn")
  error("enough")
end
EOF
marked() { grep -l "VELK_E2E_MARK=$1" /proc/[0-9]*/environ 2>/dev/null; }
mark="endless-$$"
VELK_E2E_MARK=$mark run -s endless.lua
expect "a freezing picture: the program draws and ends" "drawn" "$(grep -x drawn <<<"$out")"
expect "a freezing picture: nothing left running" "" "$(marked "$mark")"
mark="killed-$$"
VELK_E2E_MARK=$mark "$VELKRUN" -s endless.lua >/dev/null 2>&1 &
velkrun_pid=$!
for _ in $(seq 200); do
    [ -n "$(marked "$mark" | grep -v "^/proc/$velkrun_pid/")" ] && break
    sleep 0.05
done
kill -9 "$velkrun_pid" 2>/dev/null
wait "$velkrun_pid" 2>/dev/null
sleep 0.5
expect "killed while decoding: nothing left running" "" "$(marked "$mark")"

# --- The real MoonScript compiler -----------------------------------------------------------------
if e2e_real_moonscript "$SRC" "$START_LUA_PATH"; then
    # Every script is compiled as MoonScript: plain Lua does not parse.
    LUA_PATH="$real_moon" run -s order.lua -r 320 240
    expect "real compiler: Lua fails at Init" "Lua Err INIT: attempt to call a nil value." "$(sed -n 2p <<<"$out")"
    [[ "$(sed -n 3p <<<"$out")" == "Lua Err INIT: "*"Failed to parse:"* ]] &&
        pass "real compiler: Lua does not parse" || fail "real compiler: Lua does not parse ($out)"

    cat >scripts/order.moon <<'EOF'
print "top", type(__mLuaThingy), type(moonscript)
export Init = -> print "init", type(__mLuaThingy)
export Draw = (t, dt) ->
  print "draw", t, dt
  error "enough"
EOF
    LUA_PATH="$real_moon" run -s order.moon -r 320 240
    expect "real compiler: exported callbacks run" \
"DIST: 1
top	nil	table
init	userdata
draw	0	0" "$(head -n 4 <<<"$out")"
    [[ "$(sed -n 5p <<<"$out")" == "Lua Err: "*"enough" ]] &&
        pass "real compiler: the Draw error line" || fail "real compiler: the Draw error line ($out)"

    # Top-level assignments are local in MoonScript: a callback that is not exported is not found.
    printf 'Init = -> print "init"\n' >scripts/local.moon
    LUA_PATH="$real_moon" run -s local.moon -r 320 240
    expect "real compiler: a local Init is not found" "DIST: 1
Lua Err INIT: attempt to call a nil value." "$out"
else
    skipped="real MoonScript compiler: neither ../shared/moonscript-0.5.0 beside the source folder nor one installed with luarocks (luarocks --lua-version=5.1 install moonscript)"
fi

# --- Escape and the window options --------------------------------------------------------------
# Starts velkRun with an idle script, reads its window and ends it with Escape (see the library).
run_idle() { e2e_run_idle 300 "$@"; }

run_idle -r 320 240
expect "Escape ends the run" "yes 0" "$ended $rc"
expect "-r 320 240: window" "320x240 no" "$geometry"
expect "-r 320 240: centred on the screen" "480 392" "$position"
expect "Escape: no error line" "DIST: 1
drawing" "$(grep -v '^FPS: ' "$WORK/idle.txt")"

run_idle -r 320 240 -f
expect "-r 320 240 -f: fullscreen" "yes" "$(awk '{print $2}' <<<"$geometry")"
run_idle -f -r 320 240
expect "-f -r 320 240: windowed at 320x240" "320x240 no" "$geometry"
run_idle r min
expect "r min: 700x580 windowed" "700x580 no" "$geometry"
run_idle
expect "no options: 1024x768 windowed" "1024x768 no" "$geometry"
# The best fullscreen mode of the X server is its screen size.
screen=$(xwininfo -root | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
run_idle r max
expect "r max: the best mode's size, windowed" "$screen no" "$geometry"
expect "r max: the whole screen" "0 0" "$position"
grep -q "^Using max res: ${screen/x/ x }: " "$WORK/idle.txt" && pass "r max: reported" || fail "r max: reported"
run_idle r max f
expect "r max f: fullscreen" "yes" "$(awk '{print $2}' <<<"$geometry")"
run_idle r 320 x
expect "r 320 x: ignored" "1024x768 no" "$geometry"
run_idle R 320 240
expect "R 320 240: not an option" "1024x768 no" "$geometry"

# Log lines reach a file while the program runs: the script's own line and the frame rate.
printf 'function Init() print("live") end\nfunction Draw() end\n' >scripts/live.lua
"$VELKRUN" -s live.lua -r 320 240 >"$WORK/live.txt" 2>/dev/null &
pid=$!
for _ in $(seq 300); do
    grep -q '^FPS: ' "$WORK/live.txt" && break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && alive=running || alive=ended
grep -qx live "$WORK/live.txt" && live=live || live=none
grep -q '^FPS: ' "$WORK/live.txt" && fps=fps || fps=none
expect "lines reach a file while running" "running live fps" "$alive $live $fps"
kill "$pid"
wait "$pid"

echo "$failures failed"
[ "$failures" -eq 0 ] || exit 1
# Everything else passed: ctest lists the test as skipped (SKIP_RETURN_CODE), with the reason last.
if [ -n "$skipped" ]; then
    echo "skip $skipped"
    exit 77
fi
