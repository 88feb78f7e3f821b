#!/usr/bin/env bash
# The README's headless recipe, run as printed: its fenced blocks under "Without a display"
# (start, the relative motion onto the first script, run and end) are pasted into one bash
# in a copy of the checkout whose set-up and build are stand-ins and whose programs are the
# built ones. The launcher starts with the last script selected, so only the motion can
# make it run the first. The recipe must leave two different pictures that are not black,
# the started script's line in its log, and nothing running.
#   bash e2e_readme_headless.sh <build dir> <source dir>
set -euo pipefail
build="$(cd "$1" && pwd)"
src="$(cd "$2" && pwd)"
[ -x "$build/velkEngine" ] || { echo "missing $build/velkEngine"; exit 1; }
command -v xdotool >/dev/null || { echo "xdotool is missing"; exit 1; }
work="$(mktemp -d "${TMPDIR:-/tmp}/velk_e2e_readme.XXXXXX")"
copy="$work/copy"
cleanup() {
  # Whatever the recipe left running, by the ids it recorded.
  [ -s "$work/pids" ] && kill $(cat "$work/pids") 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for f in "$work"/recipe.out "$work"/tmp/*/velk.log; do [ -f "$f" ] && { echo "--- $f"; tail -n 30 "$f"; }; done
  exit 1
}

python3 - "$src/README.md" "$work/recipe.sh" <<'PY'
import sys
# The sh blocks between the heading and the next heading outside a block.
blocks, block, inside = [], None, False
for line in open(sys.argv[1]).read().split("\n"):
    if block is not None:
        if line == "```":
            blocks.append(block)
            block = None
        else:
            block += line + "\n"
    elif line == "### Without a display":
        inside = True
    elif inside and line.startswith("#"):
        break
    elif inside and line == "```sh":
        block = ""
if len(blocks) < 3:
    sys.exit("README.md: fewer than three sh blocks under 'Without a display'")
open(sys.argv[2], "w").write("".join(blocks[:3]))
PY
grep -q 'mousemove_relative' "$work/recipe.sh" || fail "the recipe has no relative motion"

# What a clone holds, with set-up and cmake as stand-ins: ./velk run only starts the program.
mkdir -p "$copy/tools" "$copy/build" "$copy/tests/support" "$work/bin" "$work/tmp"
cp "$src/velk" "$copy/"
printf '#!/bin/sh\n' >"$copy/tools/setup.sh"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/cmake"
chmod +x "$work/bin/cmake"
ln -s "$build/velkEngine" "$copy/build/velkEngine"
cp "$src/tests/support/screengrab.py" "$copy/tests/support/"
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$src" && git ls-files run | tar -cf - -T -) | tar -xf - -C "$copy"
else
  cp -r "$src/run" "$copy/"
fi
rm -f "$copy/run/prefs.txt"
# The last listed script selected, shaders on (the launcher lists as os.listdir does).
count="$(python3 -c 'import os, sys; print(len([f for f in os.listdir(sys.argv[1]) if ".lua" in f or ".moon" in f]))' "$copy/run/scripts")"
[ "$count" -ge 2 ] || fail "run/scripts holds fewer than two scripts"
printf "\\x$(printf %02x $((count - 1)))\\x00\\x01" >"$copy/run/prefs.txt"

# The recipe's own waits are bounded; the timeout only guards the test against a hang.
(cd "$copy" && env -u DISPLAY -u ALSOFT_DRIVERS PATH="$work/bin:$PATH" TMPDIR="$work/tmp" \
  timeout -k 5 300 bash -c "$(cat "$work/recipe.sh")"'
echo "$velk $xvfb" >"$0"' "$work/pids") >"$work/recipe.out" 2>&1 || fail "the recipe ended with $?"

t="$(ls -d "$work"/tmp/tmp.* 2>/dev/null | head -n1 || true)"
[ -n "$t" ] || fail "the recipe made no temporary folder"
grep -q '^Scripttype: ' "$t/velk.log" || fail "no script was started"
[ "$(od -An -tu1 -N1 "$copy/run/prefs.txt" | tr -d ' ')" = 0 ] || fail "the first script was not the one started"
python3 - "$t/launcher.png" "$t/demo.png" <<'PY' || fail "the pictures"
import sys, zlib
def pixels(path):
    data = open(path, "rb").read()
    # screengrab.py writes one IDAT of unfiltered RGB rows, each after its filter byte 0.
    at = data.index(b"IDAT")
    size = int.from_bytes(data[at - 4:at], "big")
    return zlib.decompress(data[at + 4:at + 4 + size])
a, b = (pixels(p) for p in sys.argv[1:])
for name, p in zip(sys.argv[1:], (a, b)):
    if not any(p):
        sys.exit(name + " is black")
if a == b:
    sys.exit("the launcher and the demo pictures are the same")
PY
for pid in $(cat "$work/pids"); do
  kill -0 "$pid" 2>/dev/null && fail "process $pid of the recipe still runs"
done
pgrep -f "^$copy/build/velkEngine" >/dev/null && fail "velkEngine still runs"
echo "ok: the README's headless recipe ran the first script and left nothing running"
