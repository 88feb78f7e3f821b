#!/usr/bin/env bash
# velkEngine end to end: the launcher lists a scripts folder, is driven with real key
# presses, pointer motion and clicks (xdotool), keeps "prefs.txt" and runs the chosen
# script in a new window; what it draws is read back from the X server.
#   bash e2e_launcher.sh <build dir> <source dir>
set -euo pipefail
build="$(cd "$1" && pwd)"
src="$(cd "$2" && pwd)"
engine="$build/velkEngine"
grab="$src/tests/support/screengrab.py"
[ -x "$engine" ] || { echo "missing $engine"; exit 1; }
command -v xdotool >/dev/null || { echo "xdotool is missing"; exit 1; }
export ALSOFT_DRIVERS=null
. "$src/tests/support/e2e_lib.sh"
e2e_engine_setup launcher || exit 1

fail() {
  echo "FAIL: $*"
  for f in "$dir"/out.txt "$dir"/err.txt; do [ -f "$f" ] && { echo "--- $f"; cat "$f"; }; done
  [ -n "$engine_pid" ] && kill "$engine_pid" 2>/dev/null
  exit 1
}

# A script that reports itself, the shader switch and then ends with an error in Draw.
script() { # script NAME
  cat >"$1" <<EOF
print("RAN $(basename "$1")")
local frames = 0
function Init() print("SHADERS " .. GetShadersEnabled()) end
function Draw(t, dt)
  frames = frames + 1
  if frames > 3 then error("enough") end
end
function KeyHappen(k, s, t) end
function OnError() print("ONERROR") end
EOF
}

# Fresh working folder with media and the given script files (none: no scripts folder).
setup() { # setup NAME [SCRIPT...]
  dir="$work/$1"; shift
  rm -rf "$dir"
  mkdir -p "$dir"
  # Only what the launcher and the test scripts load: the unit quad and the font.
  mkdir -p "$dir/media/geom" "$dir/media/textures"
  cp "$src/run/media/geom/quad.obj" "$dir/media/geom/"
  cp "$src/run/media/textures/font.png" "$dir/media/textures/"
  if [ $# -gt 0 ]; then
    mkdir -p "$dir/scripts"
    for s in "$@"; do script "$dir/scripts/$s"; done
  fi
}

start() {
  (cd "$dir" && exec "$engine" >out.txt 2>err.txt) &
  engine_pid=$!
  wid=""
  for _ in $(seq 200); do
    wid="$(xdotool search --name '^velkEngine$' 2>/dev/null | head -n1 || true)"
    [ -n "$wid" ] && break
    sleep 0.05
  done
  [ -n "$wid" ] || fail "no launcher window"
  # 1024 x 768 in the middle of 1280 x 1024.
  e2e_window_at "$wid" 128 128 || fail "launcher window at $X $Y, not centred"
  centre="$((X + 512)) $((Y + 384))"
  # The pointer at the centre shows once the first frame is drawn. Motion counts only once
  # game time has started, after the third frame, and is dropped before: a fixed wait lost
  # it on a busy machine, so the frame-rate lines are read until they count four frames.
  poll 15 pointer_at 0 0 || fail "the launcher draws no pointer"
  poll 15 game_time_started || fail "the launcher counts no frames"
}
game_time_started() {
  awk '/^FPS: / { n += $2 } END { exit !(n >= 4) }' "$dir/out.txt"
}

# The pointer over anything: mostly green.
green_at() { # green_at X Y
  local r g b
  read -r r g b <<<"$(python3 "$grab" pixel "$wid" $(pixel "$1" "$2"))"
  [ "$g" -ge 200 ] && [ "$r" -le 60 ] && [ "$b" -le 60 ]
}

# The launcher's pointer (green, 0.8 alpha over black) is drawn at launcher point X Y.
pointer_at() { # pointer_at X Y
  local r g b
  read -r r g b <<<"$(python3 "$grab" pixel "$wid" $(pixel "$1" "$2"))"
  [ "$r" -eq 0 ] && [ "$g" -ge 200 ] && [ "$g" -le 206 ] && [ "$b" -eq 0 ]
}

# Waits for velkEngine to end; fails if it is still running after $1 seconds.
finish() { # finish SECONDS
  for _ in $(seq $(($1 * 20))); do
    kill -0 "$engine_pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$engine_pid" 2>/dev/null && fail "velkEngine still running"
  wait "$engine_pid" || fail "velkEngine exited with $?"
  engine_pid=""
}

bytes() { od -An -tx1 "$1" | tr -s ' \n' ' ' | sed 's/^ //;s/ $//'; }

# Moves the virtual cursor: with the mouse locked each motion is an offset from the
# window centre, and one window width of travel (1024 pixels) is one unit.
move() { # move DX DY   (pixels, y down)
  xdotool mousemove --window "$wid" $((512 + $1)) $((384 + $2))
  # Handled once the launcher has put the pointer back at the window centre.
  poll 10 warped_back || fail "the launcher did not take the pointer motion"
}
warped_back() {
  local X Y SCREEN WINDOW
  eval "$(xdotool getmouselocation --shell)"
  [ "$X $Y" = "$centre" ]
}

# Pixel of the launcher window at launcher coordinates (x right, y up, 512 px per unit).
pixel() { # pixel X Y
  awk -v x="$1" -v y="$2" 'BEGIN { printf "%d %d\n", (x + 1) * 512, (0.75 - y) * 512 }'
}

# --- 1. No prefs: the screen shows divider and pointer; the first key runs the first
# listed script with shaders on and writes 0, 0, 1.
setup first zeta.lua alpha.lua notes.lua.txt default.moon readme.txt
first_listed="$(cd "$dir/scripts" && python3 -c 'import os; print([n for n in os.listdir(".") if n in ("zeta.lua","alpha.lua","notes.lua.txt")][0])')"
start
# Divider: half-transparent red over black, 0.005 units high, at y 0.478.
read -r dx dy <<<"$(pixel 0.3 0.478)"
read -r ex ey <<<"$(pixel 0.3 0.49)"
mapfile -t got < <(python3 "$grab" pixel "$wid" "$dx" "$dy" "$ex" "$ey")
read -r r g b <<<"${got[0]}"
[ "$r" -ge 125 ] && [ "$r" -le 129 ] && [ "$g" -eq 0 ] && [ "$b" -eq 0 ] || fail "divider pixel is ${got[0]}"
[ "${got[1]}" = "0 0 0" ] || fail "above the divider is ${got[1]}"
xdotool key space
finish 20
grep -qx "RAN $first_listed" "$dir/out.txt" || fail "did not run $first_listed first"
[ "$(grep -c '^RAN ' "$dir/out.txt")" -eq 1 ] || fail "ran more than one script"
grep -qx "SHADERS 1" "$dir/out.txt" || fail "shaders not enabled"
grep -qx "ONERROR" "$dir/out.txt" || fail "the script's Draw error did not end the run"
[ "$(bytes "$dir/prefs.txt")" = "00 00 01" ] || fail "prefs are $(bytes "$dir/prefs.txt")"
echo "ok: first key runs the first listed script"

# --- 2. A click on "disable shaders", then a key: 2-byte prefs, the script host runs
# with shaders off. The option sits at (-0.5, 0.6): 512 pixels left, 614 up, in steps
# that stay inside the window (the pointer is put back at the centre after each).
setup shaders only.lua
start
move -256 -307
move -256 -307
# The pointer is drawn over the option now (over its white square: green, tinted).
poll 5 green_at -0.5 0.5996 || fail "the pointer did not reach the shader option"
xdotool click 1
sleep 0.3
kill -0 "$engine_pid" 2>/dev/null || fail "a click on an option ended the launcher"
[ ! -e "$dir/prefs.txt" ] || fail "a click on an option wrote the prefs"
xdotool key Return
finish 20
grep -qx "RAN only.lua" "$dir/out.txt" || fail "only.lua did not run"
grep -qx "SHADERS 0" "$dir/out.txt" || fail "shaders not disabled"
[ "$(bytes "$dir/prefs.txt")" = "00 00" ] || fail "prefs are $(bytes "$dir/prefs.txt")"
echo "ok: disabled shaders are kept in two bytes and reach the script host"

# --- 3. The prefs of run 2 are read back: the next launch keeps shaders off.
start
xdotool key a
finish 20
grep -qx "SHADERS 0" "$dir/out.txt" || fail "remembered shader choice lost"
[ "$(bytes "$dir/prefs.txt")" = "00 00" ] || fail "prefs are $(bytes "$dir/prefs.txt")"
echo "ok: the remembered choices are read back"

# --- 4. Escape saves the choices and runs nothing.
setup escape one.lua
start
xdotool key Escape
finish 20
! grep -q '^RAN ' "$dir/out.txt" || fail "Escape ran a script"
[ "$(bytes "$dir/prefs.txt")" = "00 00 01" ] || fail "prefs are $(bytes "$dir/prefs.txt")"
echo "ok: Escape saves and runs nothing"

# --- 5. A pointer click on a script entry launches that entry.
setup click a.lua b.lua
second="$(cd "$dir/scripts" && python3 -c 'import os; print([n for n in os.listdir(".") if n.endswith(".lua")][1])')"
start
# Entry 1 sits at (-0.17, 0.4): 174 pixels left and 410 up.
move -87 -205
move -87 -205
# The click must come after a frame drawn with the pointer there: the hover it acts on
# is that of the last drawn frame.
poll 5 green_at -0.17 0.4 || fail "the pointer did not reach the entry"
xdotool click 1
finish 20
grep -qx "RAN $second" "$dir/out.txt" || fail "the clicked entry $second did not run"
[ "$(bytes "$dir/prefs.txt")" = "01 00 01" ] || fail "prefs are $(bytes "$dir/prefs.txt")"
echo "ok: a click on an entry runs it"

# --- 6. No scripts folder: the system error is printed, keys and clicks do nothing,
# only Escape ends the launcher, and nothing is saved.
setup nofolder
start
grep -qx "No such file or directory" "$dir/err.txt" || fail "no perror line"
xdotool key space
xdotool click 1
sleep 0.5
kill -0 "$engine_pid" 2>/dev/null || fail "the launcher ended without Escape"
xdotool key Escape
finish 20
[ ! -e "$dir/prefs.txt" ] || fail "prefs written with an empty list"
echo "ok: missing scripts folder"
