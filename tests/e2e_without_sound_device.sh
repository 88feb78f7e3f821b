#!/usr/bin/env bash
# velkEngine where no sound device opens (an OpenAL driver name that does not exist stands
# in for a machine without one): one line says that sound is off, the run goes on
# silently with its sounds still decoded, and standard error stays small; the library used
# to report every failed OpenAL call there, thousands of lines for a few plays.
set -u
build="$(cd "$1" && pwd)"
src="$(cd "$2" && pwd)"
command -v xdotool >/dev/null || { echo "xdotool is missing"; exit 1; }
. "$src/tests/support/e2e_lib.sh"
e2e_engine_setup nosound || exit 1
mkdir -p "$work/scripts"
ln -s "$src/run/media" "$work/media"
# One sound played 5 times over 2 seconds beside a music stream, then an end.
cat >"$work/scripts/sound.lua" <<'LUA'
function Init()
  blip = AddAudio("demo/blip.wav")
  AddMusic(0, "demo/drone.ogg")
  Music(0)
  print("samples " .. #GetAudioData(blip))
  plays = 0
end
function Draw(t, dt)
  if plays < 5 and t >= plays * 0.5 then Audio(blip) plays = plays + 1 end
  if t > 2.1 then error("done") end
end
LUA
frames_drawn() { awk '/^FPS: / { n += $2 } END { exit !(n >= 4) }' "$work/out.txt"; }
ended() { ! kill -0 "$engine_pid" 2>/dev/null; }

(cd "$work" && ALSOFT_DRIVERS=no-such-driver exec "$build/velkEngine" >out.txt 2>err.txt) &
engine_pid=$!
poll 20 frames_drawn || { echo "the launcher draws no frames"; exit 1; }
xdotool key space # runs the first script
poll 30 ended || { echo "velkEngine still running"; exit 1; }
wait "$engine_pid"
expect "status" 0 "$?"
engine_pid=""
expect "first line" "Sound is off: no sound device could be opened." "$(head -n1 "$work/out.txt")"
expect "sound decoded" "samples 1543" "$(grep '^samples' "$work/out.txt")"
# Under Xvfb the window library adds its vertical sync line.
expect "standard error" 1 "$(($(wc -l <"$work/err.txt") <= 2))"
[ "$failures" -eq 0 ] || { echo "--- standard error, first lines"; head -n 20 "$work/err.txt"; exit 1; }
