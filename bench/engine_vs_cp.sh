#!/usr/bin/env bash
# Wall time of a COPY job driven through the engine against `cp -a` on the
# same data in the same run, and the engine's peak memory on a flat folder of
# 200,000 empty files. Usage: bench/engine_vs_cp.sh [BUILD_DIR]
# Environment: BENCH_DIR (default /var/tmp/kestrovane-bench), RUNS (default 3).
set -euo pipefail
BUILD=${1:-build}
ENGINE="$BUILD/bench/kv_bench_copy"
ROOT=${BENCH_DIR:-/var/tmp/kestrovane-bench}
RUNS=${RUNS:-3}
[[ -x $ENGINE ]] || { echo "build $ENGINE first (cmake --build $BUILD --target kv_bench_copy)"; exit 2; }
mkdir -p "$ROOT"

make_trees() {
    if [[ ! -d $ROOT/large ]]; then
        mkdir -p "$ROOT/large"
        for i in $(seq 1 8); do head -c $((256 << 20)) /dev/urandom >"$ROOT/large/f$i.bin"; done
    fi
    if [[ ! -d $ROOT/small ]]; then
        for d in $(seq 1 200); do
            mkdir -p "$ROOT/small/d$d"
            for f in $(seq 1 100); do head -c 4096 /dev/urandom >"$ROOT/small/d$d/f$f"; done
        done
    fi
    if [[ ! -d $ROOT/flat ]]; then
        mkdir -p "$ROOT/flat"
        (cd "$ROOT/flat" && seq -f 'e%06g' 1 200000 | xargs touch)
    fi
}

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

best_of() {  # best_of CMD... -> best wall ms over RUNS, target removed before each run
    local best=999999999
    for _ in $(seq 1 "$RUNS"); do
        rm -rf "$ROOT/out"; mkdir -p "$ROOT/out"; sync
        local t0; t0=$(now_ms)
        "$@" >/dev/null
        local t1; t1=$(now_ms)
        (( t1 - t0 < best )) && best=$((t1 - t0))
    done
    echo "$best"
}

make_trees
for tree in large small; do
    cp_ms=$(best_of cp -a "$ROOT/$tree" "$ROOT/out/")
    kv_ms=$(best_of "$ENGINE" copy "$ROOT/$tree" "$ROOT/out")
    awk -v t="$tree" -v a="$kv_ms" -v b="$cp_ms" \
        'BEGIN { printf "%-6s engine %6d ms   cp -a %6d ms   ratio %.2f\n", t, a, b, a / b }'
done
rm -rf "$ROOT/out"; mkdir -p "$ROOT/out"
peak=$( { /usr/bin/time -f '%M' "$ENGINE" copy "$ROOT/flat" "$ROOT/out" >/dev/null; } 2>&1 | tail -1)
echo "flat folder of 200,000 empty files: engine peak memory ${peak} KiB"
rm -rf "$ROOT/out"
