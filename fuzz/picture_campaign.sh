#!/usr/bin/env bash
# Mutation campaign over the engine's whole picture path: damaged copies of the valid
# pictures in tests/data/pictures/ (1 to 8 bytes changed each, random positions and values,
# the same files again for the same seed) go through the real Texture::Load in a GL window,
# on a virtual display when there is none. Each driver loads a share of the files in a
# loader process and starts it again after a file it died on (a crash costs that file only)
# or that took longer than the bound (it froze: killed, counted, next file).
#
# Prints, per format and in all: loaded, refused, crashed (loader died: signal or status),
# froze (one load over twice the time limit and a second: killed), over the time limit
# (returned more than 250 ms after the engine's time limit), stopped (returned within 250 ms
# after it: the decodes the engine stopped at its limit, the helper's kill and reap
# included). The inputs of every crash, freeze, over-limit and stopped load are kept in
# <out>/findings/<kind>/, with <out>/findings.txt naming each with its result. Exits 1 on
# any crash, freeze or load over the limit, 2 when the campaign itself could not run.
#
# From the repository root, after the usual build (the driver is build/fuzz/picture_campaign):
#   cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build build -j8
#   bash fuzz/picture_campaign.sh [options] [PICTURE...]
# PICTUREs are the valid pictures to damage (default: all of tests/data/pictures/). Options (defaults in brackets):
#   -n COUNT   damaged copies in all, spread evenly over the formats [24000]
#   -s SEED    seed of the damage [1]
#   -j JOBS    drivers at once [nproc/2]
#   -l SECS    the time limit for one picture where the engine does not tell its own [5]
#              (it does once pictures decode in a helper: 2 s and more for larger pictures);
#              a load past twice the limit and a second froze
#   -o DIR     output folder, emptied first [build/picture-campaign]
#   -b DIR     build folder holding fuzz/picture_campaign [build]
# Replay one file: build/fuzz/picture_campaign supervise LIST I I+1 LIMIT_MS RESULTS, or
# simply load it with AddTex/Tex in a script.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
count=24000 seed=1 limit=5
jobs=$(( $(nproc) / 2 )); [ "$jobs" -ge 1 ] || jobs=1
out=$root/build/picture-campaign
build=$root/build
while getopts "n:s:j:l:o:b:" opt; do
    case $opt in
        n) count=$OPTARG ;; s) seed=$OPTARG ;; j) jobs=$OPTARG ;; l) limit=$OPTARG ;;
        o) out=$OPTARG ;; b) build=$OPTARG ;;
        *) sed -n '2,/^set -e/p' "$0" | sed '$d' >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
if [ $# -gt 0 ]; then
    pictures=()
    for p in "$@"; do pictures+=("$(cd "$(dirname "$p")" && pwd)/$(basename "$p")"); done
else
    pictures=("$root"/tests/data/pictures/*)
fi
driver=$(cd "$build" && pwd)/fuzz/picture_campaign
[ -x "$driver" ] || { echo "picture_campaign.sh: no driver at $driver (build first)" >&2; exit 2; }

# One virtual display for all the drivers.
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" -n "$count" -s "$seed" -j "$jobs" -l "$limit" \
        -o "$out" -b "$build" "${pictures[@]}"
fi

rm -rf "$out"
mkdir -p "$out/inputs" "$out/findings"
out=$(cd "$out" && pwd)
"$driver" mutate "$seed" "$count" "$out/inputs" "${pictures[@]}" >"$out/list.txt"
total=$(wc -l <"$out/list.txt")
limitMs=$(( limit * 1000 ))
echo "picture campaign: $total damaged copies (seed $seed), $jobs drivers"

# Shards interleave the list so that every driver sees every format.
shard=$(( (total + jobs - 1) / jobs ))
shuf --random-source=<(yes "$seed") "$out/list.txt" >"$out/order.txt"
pids=()
for ((k = 0; k < jobs; k++)); do
    first=$(( k * shard )); end=$(( first + shard )); [ "$end" -le "$total" ] || end=$total
    [ "$first" -lt "$end" ] || break
    : >"$out/results.$k"
    "$driver" supervise "$out/order.txt" "$first" "$end" "$limitMs" "$out/results.$k" \
        2>"$out/driver.$k.log" &
    pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=2; done
[ "$status" = 0 ] || { echo "picture_campaign.sh: a driver could not run (see $out/driver.*.log)" >&2; exit 2; }

# Results: index result ms limit-ms detail; the format is the input's extension and, for the two
# pictures sharing one, its name (interlaced PNG, progressive JPEG).
cat "$out"/results.* | sort -n >"$out/results.txt"
awk -v out="$out" -v grace=250 '
    FNR == NR { file[NR - 1] = $0; next }
    {
        f = file[$1]; name = f; sub(/.*\//, "", name)
        fmt = name; sub(/.*\./, "", fmt)
        if (name ~ /^interlaced-/) fmt = fmt "-interlaced"
        if (name ~ /^progressive-/) fmt = fmt "-progressive"
        fmts[fmt] = 1; n[fmt]++; c[fmt, $2]++; all[$2]++; seen++
        # Past the limit by no more than the grace: the engine stopped the decode at its limit
        # (the helper killed and reaped); past the grace: the limit did not hold.
        late = ($2 == "loaded" || $2 == "refused") && $3 > $4
        over = late && $3 > $4 + grace
        stopped = late && !over
        if (over) { c[fmt, "over"]++; all["over"]++ }
        if (stopped) { c[fmt, "stopped"]++; all["stopped"]++ }
        kind = $2 == "crashed" || $2 == "froze" ? $2 : over ? "overlimit" : stopped ? "stopped" : ""
        if (kind != "") {
            system("mkdir -p \"" out "/findings/" kind "\" && cp \"" f "\" \"" out "/findings/" kind "/\"")
            print kind, $3 " ms", "limit " $4 " ms", $5, out "/findings/" kind "/" name >> (out "/findings.txt")
        }
    }
    END {
        printf "%-16s %7s %7s %7s %7s %7s %10s %8s\n", "format", "copies", "loaded", "refused", "crashed", "froze",
            "over-limit", "stopped"
        for (k in fmts) printf "%-16s %7d %7d %7d %7d %7d %10d %8d\n", k, n[k], c[k, "loaded"], c[k, "refused"],
            c[k, "crashed"], c[k, "froze"], c[k, "over"], c[k, "stopped"] | "sort"
        close("sort")
        printf "%-16s %7d %7d %7d %7d %7d %10d %8d\n", "all", seen, all["loaded"], all["refused"], all["crashed"],
            all["froze"], all["over"], all["stopped"]
    }' "$out/order.txt" "$out/results.txt" | tee "$out/summary.txt"
done=$(wc -l <"$out/results.txt")
[ "$done" = "$total" ] || { echo "picture_campaign.sh: $done results for $total files" >&2; exit 2; }
if [ -s "$out/findings.txt" ]; then
    echo "findings: $out/findings.txt"
    grep -Eq '^(crashed|froze|overlimit) ' "$out/findings.txt" && exit 1
fi
exit 0
