#!/usr/bin/env bash
# CLEAN of a tree of 20,000 empty folders (200 folders of 100 empty folders
# each) through kestrovane-cli against `find DIR -depth -type d -empty
# -delete` on identical copies of the same tree, in one run: best wall time of
# RUNS each, their ratio, and whether CLEAN is within 1.5x of find. Both
# remove the whole tree, its top folder included; each run is checked.
#
# Usage: bench/clean_vs_find.sh [BUILD_DIR]     (default build)
# Environment: FOLDERS (empty folders at the bottom, default 20000),
#              WIDTH (folders below each top-level folder, default 100),
#              RUNS (default 3), BENCH_DIR (default /var/tmp/kestrovane-bench;
#              the trees live in $BENCH_DIR/clean-bench, removed afterwards).
set -euo pipefail
BUILD=${1:-build}
CLI="$BUILD/src/cli/kestrovane-cli"
ROOT=${BENCH_DIR:-/var/tmp/kestrovane-bench}
FOLDERS=${FOLDERS:-20000}
WIDTH=${WIDTH:-100}
RUNS=${RUNS:-3}
[[ -x $CLI ]] || { echo "build $CLI first (ninja -C $BUILD kestrovane-cli)" >&2; exit 2; }
(( FOLDERS > 0 && WIDTH > 0 )) || { echo "FOLDERS and WIDTH must be positive" >&2; exit 2; }

WORK="$ROOT/clean-bench"
SEED="$WORK/seed"
TREE="$WORK/tree"
rm -rf "$WORK"
trap 'rm -rf "$WORK"' EXIT

# The seed tree: top-level folders t00001.. holding WIDTH folders each (the
# last one fewer when FOLDERS is not a multiple of WIDTH).
mkdir -p "$SEED"
left=$FOLDERS
top=0
while (( left > 0 )); do
    top=$((top + 1))
    n=$(( left < WIDTH ? left : WIDTH ))
    dir=$(printf '%s/t%05d' "$SEED" "$top")
    mkdir "$dir"
    (cd "$dir" && seq -f 'e%05g' 1 "$n" | xargs mkdir)
    left=$((left - n))
done
total=$(( FOLDERS + top + 1 ))

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# Times one removal of a fresh copy of the seed; prints the milliseconds.
timed_run() {
    local tool=$1
    rm -rf "$TREE" "$WORK/data"
    cp -a "$SEED" "$TREE"
    sync
    local t0 t1
    t0=$(now_ms)
    if [[ $tool == clean ]]; then
        "$CLI" --data-dir "$WORK/data" add clean "$TREE" --run >/dev/null ||
            { echo "kestrovane-cli failed" >&2; return 1; }
    else
        find "$TREE" -depth -type d -empty -delete || { echo "find failed" >&2; return 1; }
    fi
    t1=$(now_ms)
    [[ ! -e $TREE ]] || { echo "$tool left $(find "$TREE" | wc -l) folders behind" >&2; return 1; }
    echo $((t1 - t0))
}

clean_best=999999999
find_best=999999999
for _ in $(seq 1 "$RUNS"); do
    ms=$(timed_run clean)
    if (( ms < clean_best )); then clean_best=$ms; fi
    ms=$(timed_run find)
    if (( ms < find_best )); then find_best=$ms; fi
done

echo "tree: $total folders ($FOLDERS empty ones in $top folders of up to $WIDTH), best of $RUNS"
awk -v a="$clean_best" -v b="$find_best" 'BEGIN {
    ratio = a / (b > 0 ? b : 1)
    printf "CLEAN (kestrovane-cli)  %6d ms\n", a
    printf "find -delete            %6d ms\n", b
    printf "ratio %.2f: target within 1.5x of find %s\n", ratio, (ratio <= 1.5 ? "met" : "NOT met")
}'
