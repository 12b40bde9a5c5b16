#!/usr/bin/env bash
# Reload time of a work-queue file of 200,000 items: CJobQueueFile::Load plus
# LinkLoadedItems (kv_bench_queue_load, in-process) against `xmllint --noout`
# on the same file (a whole process, as a user would run it), best of RUNS
# each, and their ratio. Target: the loader ahead of xmllint.
#
# Usage: bench/queue_load_vs_xmllint.sh [BUILD_DIR]     (default build)
# Environment: ITEMS (default 200000), RUNS (default 5),
#              BENCH_DIR (default /var/tmp/kestrovane-bench; the file is
#              written to $BENCH_DIR/queue-load and removed afterwards).
set -euo pipefail

BUILD=${1:-build}
BIN="$BUILD/bench/kv_bench_queue_load"
ROOT=${BENCH_DIR:-/var/tmp/kestrovane-bench}
ITEMS=${ITEMS:-200000}
RUNS=${RUNS:-5}
DIR="$ROOT/queue-load"

[[ -x $BIN ]] || { echo "build $BIN first (ninja -C $BUILD kv_bench_queue_load)" >&2; exit 2; }
. "$(dirname "$0")/lib.sh"
require_tools xmllint=libxml2-utils || exit 2

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

rm -rf "$DIR"
trap 'rm -rf "$DIR"' EXIT
output=$("$BIN" --items "$ITEMS" --runs "$RUNS" --dir "$DIR")
echo "$output"
file=$(sed -n 's/^file: //p' <<<"$output")
kv_ms=$(sed -n 's/^load_ms: //p' <<<"$output")
[[ -f $file && -n $kv_ms ]] || { echo "unexpected output from $BIN" >&2; exit 1; }

best=""
for ((i = 1; i <= RUNS; i++)); do
    t0=$(now_ms)
    xmllint --noout "$file"
    t1=$(now_ms)
    ms=$((t1 - t0))
    echo "xmllint $i: $ms ms"
    if [[ -z $best ]] || ((ms < best)); then best=$ms; fi
done

# Ratio in hundredths, integer arithmetic only (the loader's time is printed
# with one decimal).
kv_tenths=$((10#${kv_ms/./}))
(( best > 0 )) || best=1
ratio=$(( (kv_tenths * 10 + best / 2) / best ))
printf '\n%-34s %10s ms\n' "loader (Load + LinkLoadedItems)" "$kv_ms"
printf '%-34s %10s ms\n' "xmllint --noout" "$best"
printf '%-34s %7d.%02d\n' "ratio loader / xmllint" $((ratio / 100)) $((ratio % 100))
if (( kv_tenths < best * 10 )); then verdict="met"; else verdict="not met"; fi
echo "target: loader ahead of xmllint: $verdict"
