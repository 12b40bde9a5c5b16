#!/usr/bin/env bash
# DELETE into the Trash through kestrovane-cli (`add delete --trash --run`)
# against `gio trash` (GLib, the Trash of GNOME's file manager) on identical
# copies of the same 20,000 files, in one run: best wall time of RUNS each,
# their ratio, and whether the engine is no slower than gio. Two selections:
#   folder  the tree's top folder (200 folders x 100 files): one rename each
#   files   20,000 files of one folder, every one selected (20,000 renames,
#           20,000 info files)
# Both trash into the home trash of a private XDG_DATA_HOME on the same
# file system; every run is checked (the selection gone, the Trash holding
# each entry with its info file) and the Trash emptied before the next.
#
# Usage: bench/trash_vs_gio.sh [BUILD_DIR]     (default build)
# Environment: DIRS and FILES (the folder tree, default 200 x 100), FLAT
#              (files of the flat folder, default 20000), RUNS (default 3),
#              CASES ("folder files"), BENCH_DIR (default
#              /var/tmp/kestrovane-bench; the work lives in
#              $BENCH_DIR/trash-bench, removed afterwards).
set -euo pipefail
BUILD=${1:-build}
CLI="$BUILD/src/cli/kestrovane-cli"
ROOT=${BENCH_DIR:-/var/tmp/kestrovane-bench}
DIRS=${DIRS:-200}
FILES=${FILES:-100}
FLAT=${FLAT:-20000}
RUNS=${RUNS:-3}
CASES=${CASES:-folder files}
[[ -x $CLI ]] || { echo "build $CLI first (ninja -C $BUILD kestrovane-cli)" >&2; exit 2; }
CLI=$(realpath "$CLI")
. "$(dirname "$0")/lib.sh"
require_tools gio=libglib2.0-bin || exit 2

mkdir -p "$ROOT"
WORK="$(realpath "$ROOT")/trash-bench"
rm -rf "$WORK"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/seed-folder" "$WORK/seed-files"
export XDG_DATA_HOME="$WORK/xdg"
CAN="$XDG_DATA_HOME/Trash"

# The seeds: a tree of DIRS folders of FILES small files, and a flat folder.
for ((d = 1; d <= DIRS; d++)); do
    mkdir "$WORK/seed-folder/d$d"
    (cd "$WORK/seed-folder/d$d" && seq -f 'f%05g' 1 "$FILES" | xargs touch)
done
(cd "$WORK/seed-files" && seq -f 'f%05g' 1 "$FLAT" | xargs touch)

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# Times one trashing of a fresh copy; prints the milliseconds.
timed_run() {
    local case=$1 tool=$2 entries
    rm -rf "$WORK/tree" "$WORK/data" "$XDG_DATA_HOME"
    cp -a "$WORK/seed-$case" "$WORK/tree"
    local targets=("$WORK/tree")
    if [[ $case == files ]]; then
        mapfile -t targets < <(find "$WORK/tree" -mindepth 1 -maxdepth 1 | LC_ALL=C sort)
    fi
    sync
    local t0 t1
    t0=$(now_ms)
    if [[ $tool == engine ]]; then
        "$CLI" --data-dir "$WORK/data" add delete "${targets[@]}" --trash --run >/dev/null ||
            { echo "kestrovane-cli failed" >&2; return 1; }
    else
        gio trash "${targets[@]}" || { echo "gio trash failed" >&2; return 1; }
    fi
    t1=$(now_ms)
    if [[ $case == files ]]; then
        [[ -z $(ls -A "$WORK/tree") ]] || { echo "$tool left files behind" >&2; return 1; }
        entries=$FLAT
    else
        [[ ! -e $WORK/tree ]] || { echo "$tool left the folder behind" >&2; return 1; }
        entries=1
    fi
    (( $(ls -A "$CAN/files" | wc -l) == entries && $(ls -A "$CAN/info" | wc -l) == entries )) ||
        { echo "$tool: the Trash does not hold $entries entries with their info files" >&2; return 1; }
    echo $((t1 - t0))
}

echo "tree: $DIRS folders x $FILES files; flat folder: $FLAT files; best of $RUNS"
status=0
for case in $CASES; do
    engine_best=999999999
    gio_best=999999999
    for run in $(seq 1 "$RUNS"); do
        # The order alternates, so neither side always runs on a warm cache.
        if ((run % 2)); then order="engine gio"; else order="gio engine"; fi
        for tool in $order; do
            ms=$(timed_run "$case" "$tool")
            if [[ $tool == engine ]]; then
                (( ms < engine_best )) && engine_best=$ms
            else
                (( ms < gio_best )) && gio_best=$ms
            fi
        done
    done
    awk -v c="$case" -v a="$engine_best" -v b="$gio_best" 'BEGIN {
        ratio = a / (b > 0 ? b : 1)
        printf "%-7s DELETE --trash %7d ms   gio trash %7d ms   ratio %.2f: target no slower than gio %s\n",
               c, a, b, ratio, (a <= b ? "met" : "NOT met")
        exit (a <= b ? 0 : 1)
    }' || status=1
done
exit $status
