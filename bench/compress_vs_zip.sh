#!/usr/bin/env bash
# COMPRESS of a tree of mixed files (half text, half incompressible data)
# through kestrovane-cli against `zip -r -q -6`, and DECOMPRESS of the
# archives it made against `unzip -q`, in one run. Both sides make one
# archive per top-level folder and extract every archive beside itself, as
# the jobs do. Best wall time of RUNS each (engine and peer runs
# interleaved, `sync` before each), their ratios, and whether COMPRESS is
# within 1.1x of zip and DECOMPRESS within 1.1x of unzip. Every extraction
# is compared with the tree.
#
# Usage: bench/compress_vs_zip.sh [BUILD_DIR]     (default build)
# Environment: TOTAL_MB (size of the tree, default 500), FOLDERS (top-level
#              folders, default 20), FILES (files per folder, default 20, half
#              of them text), RUNS (default 3), BENCH_DIR (default
#              /var/tmp/kestrovane-bench; the work lives in
#              $BENCH_DIR/compress-bench, removed afterwards).
set -euo pipefail
BUILD=${1:-build}
CLI="$BUILD/src/cli/kestrovane-cli"
ROOT=${BENCH_DIR:-/var/tmp/kestrovane-bench}
TOTAL_MB=${TOTAL_MB:-500}
FOLDERS=${FOLDERS:-20}
FILES=${FILES:-20}
RUNS=${RUNS:-3}
[[ -x $CLI ]] || { echo "build $CLI first (ninja -C $BUILD kestrovane-cli)" >&2; exit 2; }
. "$(dirname "$0")/lib.sh"
require_tools zip=zip unzip=unzip || exit 2
(( TOTAL_MB > 0 && FOLDERS > 0 && FILES > 1 )) || { echo "sizes must be positive" >&2; exit 2; }

WORK="$ROOT/compress-bench"
TREE="$WORK/tree"
rm -rf "$WORK"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$TREE"

# The tree: FOLDERS folders of FILES files each; even files are text (lines
# of numbered words, well compressible), odd ones random bytes.
file_kb=$(( TOTAL_MB * 1024 / (FOLDERS * FILES) ))
(( file_kb > 0 )) || file_kb=1
for f in $(seq -w 1 "$FOLDERS"); do
    dir="$TREE/folder$f"
    mkdir -p "$dir/sub"
    for i in $(seq -w 1 "$FILES"); do
        target="$dir/file$i"
        (( 10#$i % 4 == 0 )) && target="$dir/sub/file$i"
        if (( 10#$i % 2 == 0 )); then
            seq -f "line %g: the quick brown fox $f jumps over the lazy dog $i" 1 999999999 |
                head -c $(( file_kb * 1024 )) > "$target.txt" || true
        else
            head -c $(( file_kb * 1024 )) /dev/urandom > "$target.bin"
        fi
    done
done
bytes=$(du -sb "$TREE" | cut -f1)

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
fail() { echo "$*" >&2; exit 1; }

# One COMPRESS job over the tree: the archives land beside the folders.
compress_engine() {
    rm -rf "$WORK/data" "$TREE"/*.zip
    sync
    local t0 t1
    t0=$(now_ms)
    "$CLI" --data-dir "$WORK/data" add compress "$TREE" --size 100000 --run >/dev/null ||
        fail "kestrovane-cli compress failed"
    t1=$(now_ms)
    echo $((t1 - t0))
}

# zip at level 6, one archive per folder, beside it, with the folder's name
# in the entry names as COMPRESS writes them.
compress_zip() {
    rm -rf "$WORK/zipped"
    mkdir -p "$WORK/zipped"
    sync
    local t0 t1
    t0=$(now_ms)
    (cd "$TREE" && for d in folder*/; do zip -r -q -6 "$WORK/zipped/${d%/}.zip" "$d" || exit 1; done) ||
        fail "zip failed"
    t1=$(now_ms)
    echo $((t1 - t0))
}

# Extraction of the engine's archives, each beside itself.
prepare_extract() {
    rm -rf "$WORK/ex" "$WORK/data"
    mkdir -p "$WORK/ex"
    cp "$TREE"/*.zip "$WORK/ex/"
    sync
}

decompress_engine() {
    prepare_extract
    local t0 t1
    t0=$(now_ms)
    "$CLI" --data-dir "$WORK/data" add decompress "$WORK/ex" --run >/dev/null ||
        fail "kestrovane-cli decompress failed"
    t1=$(now_ms)
    diff -r --exclude='*.zip' "$TREE" "$WORK/ex" >/dev/null || fail "DECOMPRESS result differs from the tree"
    echo $((t1 - t0))
}

decompress_unzip() {
    prepare_extract
    local t0 t1
    t0=$(now_ms)
    (cd "$WORK/ex" && for a in *.zip; do unzip -q -o "$a" || exit 1; done) || fail "unzip failed"
    t1=$(now_ms)
    diff -r --exclude='*.zip' "$TREE" "$WORK/ex" >/dev/null || fail "unzip result differs from the tree"
    echo $((t1 - t0))
}

cbest=999999999; zbest=999999999; dbest=999999999; ubest=999999999
for _ in $(seq 1 "$RUNS"); do
    ms=$(compress_engine); (( ms < cbest )) && cbest=$ms
    ms=$(compress_zip); (( ms < zbest )) && zbest=$ms
done
unzip -tq "$TREE/folder$(seq -w 1 "$FOLDERS" | head -1).zip" >/dev/null || fail "COMPRESS wrote a bad archive"
for _ in $(seq 1 "$RUNS"); do
    ms=$(decompress_engine); (( ms < dbest )) && dbest=$ms
    ms=$(decompress_unzip); (( ms < ubest )) && ubest=$ms
done
engine_size=$(cat "$TREE"/*.zip | wc -c)
zip_size=$(cat "$WORK/zipped"/*.zip | wc -c)

echo "tree: $((bytes / 1048576)) MiB in $FOLDERS folders x $FILES files (half text, half random), best of $RUNS"
awk -v c="$cbest" -v z="$zbest" -v d="$dbest" -v u="$ubest" -v es="$engine_size" -v zs="$zip_size" 'BEGIN {
    rc = c / (z > 0 ? z : 1); rd = d / (u > 0 ? u : 1)
    printf "COMPRESS (kestrovane-cli)    %7d ms   archives %d MiB\n", c, es / 1048576
    printf "zip -r -q -6                 %7d ms   archives %d MiB\n", z, zs / 1048576
    printf "ratio %.2f: target within 1.1x of zip %s\n", rc, (rc <= 1.1 ? "met" : "NOT met")
    printf "DECOMPRESS (kestrovane-cli)  %7d ms\n", d
    printf "unzip -q                     %7d ms\n", u
    printf "ratio %.2f: target within 1.1x of unzip %s\n", rd, (rd <= 1.1 ? "met" : "NOT met")
}'
