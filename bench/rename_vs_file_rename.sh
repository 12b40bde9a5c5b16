#!/usr/bin/env bash
# RENAME of 20,000 files through kestrovane-cli (template File_<#####>)
# against Debian's file-rename on identical copies of the same folder, in one
# run; then the undo of the job, against the job itself.
# Usage: bench/rename_vs_file_rename.sh [BUILD_DIR]
# Environment: BENCH_DIR (default /var/tmp/kestrovane-bench), RUNS (default 3),
# COUNT (default 20000).
set -euo pipefail
BUILD=${1:-build}
CLI="$BUILD/src/cli/kestrovane-cli"
ROOT=${BENCH_DIR:-/var/tmp/kestrovane-bench}
RUNS=${RUNS:-3}
COUNT=${COUNT:-20000}
[[ -x $CLI ]] || { echo "build $CLI first"; exit 2; }
. "$(dirname "$0")/lib.sh"
require_tools file-rename=rename || exit 2

WORK="$ROOT/rename-bench"
SEED="$WORK/seed"
rm -rf "$WORK"
mkdir -p "$SEED"
(cd "$SEED" && seq -f 'img_%05g.jpg' 1 "$COUNT" | xargs touch)

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

engine_best=999999999
peer_best=999999999
undo_best=999999999
for run in $(seq 1 "$RUNS"); do
    for tool in engine peer; do
        rm -rf "$WORK/tree" "$WORK/data"
        cp -a "$SEED" "$WORK/tree"
        sync
        t0=$(now_ms)
        if [[ $tool == engine ]]; then
            out=$("$CLI" --data-dir "$WORK/data" add rename "$WORK/tree" \
                --name-template 'File_<#####>' --run)
            job=${out%%$'\n'*}
        else
            (cd "$WORK/tree" && file-rename 's/^img_/File_/' -- *.jpg)
        fi
        t1=$(now_ms)
        n=$(find "$WORK/tree" -name 'File_*' | wc -l)
        [[ $n -eq $COUNT ]] || { echo "$tool renamed $n of $COUNT files"; exit 1; }
        ms=$((t1 - t0))
        if [[ $tool == engine ]]; then ((ms < engine_best)) && engine_best=$ms
        else ((ms < peer_best)) && peer_best=$ms; fi
        if [[ $tool == engine ]]; then
            # The undo of the same job puts every name back.
            sync
            t0=$(now_ms)
            "$CLI" --data-dir "$WORK/data" undo "$job" --run >/dev/null
            t1=$(now_ms)
            n=$(find "$WORK/tree" -name 'img_*' | wc -l)
            [[ $n -eq $COUNT ]] || { echo "undo put back $n of $COUNT names"; exit 1; }
            ms=$((t1 - t0))
            ((ms < undo_best)) && undo_best=$ms
        fi
    done
done
ratio=$(awk -v a="$engine_best" -v b="$peer_best" 'BEGIN { printf "%.2f", a / b }')
verdict=$(awk -v a="$engine_best" -v b="$peer_best" 'BEGIN { print (a < b) ? "met" : "not met" }')
echo "RENAME $COUNT files: engine $engine_best ms, file-rename $peer_best ms, ratio $ratio"
echo "target: RENAME ahead of file-rename: $verdict"
undo_ratio=$(awk -v a="$undo_best" -v b="$engine_best" 'BEGIN { printf "%.2f", a / b }')
undo_verdict=$(awk -v a="$undo_best" -v b="$engine_best" 'BEGIN { print (a <= b) ? "met" : "not met" }')
echo "UNDO of that job: $undo_best ms, ratio to the job $undo_ratio"
echo "target: undo no slower than the job: $undo_verdict"
rm -rf "$WORK"
