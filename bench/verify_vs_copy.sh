#!/usr/bin/env bash
# A verified COPY (`add copy --verify`: every file is flushed to the device,
# its cached pages are dropped and it is read back and compared with its
# source by XXH3) against the same COPY without verification, run through
# kestrovane-cli side by side on the same trees, best of RUNS wall times
# each, engine runs alternating in order, the file system synced before each:
#
#   2 GiB in 8 files                          target: verified <= 2.0x plain
#   20,000 files of 4 KiB in 200 folders      target: verified <= 2.0x plain
#
# The plain copy ends with its data in the page cache; the verified one
# must put every byte on the device and read it back from there. For the
# large tree that is a floor no engine passes: the case also times
# `dd conv=fdatasync` of as many bytes (write) and a direct read of them,
# so that the ratio can be held against what the device allows.
#
# Usage: bench/verify_vs_copy.sh [BUILD_DIR]   (default build; needs kestrovane-cli)
# Environment:
#   BENCH_DIR  where the trees and the work folders live (default
#              /var/tmp/kestrovane-bench; the trees `large` and `small` are
#              shared with peers.sh and built when missing)
#   RUNS       runs per measurement (default 3)
#   CASES      subset of: copy-large copy-small (default both)
#   LARGE_FILES, LARGE_MB              large tree (default 8 x 256 MiB)
#   SMALL_DIRS, SMALL_FILES, SMALL_KB  small tree (default 200 x 100 x 4 KiB)
# A quick check with small sizes (give them their own BENCH_DIR):
#   BENCH_DIR=/var/tmp/kestrovane-bench-smoke RUNS=1 LARGE_FILES=2 LARGE_MB=8 \
#     SMALL_DIRS=10 SMALL_FILES=20 bench/verify_vs_copy.sh build
set -euo pipefail

BUILD=${1:-build}
CLI="$BUILD/src/cli/kestrovane-cli"
ROOT=${BENCH_DIR:-/var/tmp/kestrovane-bench}
RUNS=${RUNS:-3}
CASES=${CASES:-copy-large copy-small}
LARGE_FILES=${LARGE_FILES:-8}
LARGE_MB=${LARGE_MB:-256}
SMALL_DIRS=${SMALL_DIRS:-200}
SMALL_FILES=${SMALL_FILES:-100}
SMALL_KB=${SMALL_KB:-4}

die() { echo "verify_vs_copy.sh: $*" >&2; exit 1; }
. "$(dirname "$0")/lib.sh"

[[ -x $CLI ]] || die "build $CLI first (ninja -C $BUILD kestrovane-cli)"
CLI=$(realpath "$CLI")
for c in $CASES; do
    case $c in
        copy-large | copy-small) ;;
        *) die "unknown case \"$c\"" ;;
    esac
done

mkdir -p "$ROOT"
ROOT=$(realpath "$ROOT")
W="$ROOT/verify"
rm -rf "$W"
mkdir -p "$W/aside"
RUN_NO=0
trap 'rm -rf "$W"' EXIT


# --- Timing --------------------------------------------------------------------

declare -A BEST
LAST_MS=0

# copy_once MODE SOURCE: a new job in a fresh data folder into an empty target.
copy_once() {
    local mode=$1 source=$2 verify=()
    [[ $mode == verified ]] && verify=(--verify)
    # The last run's copy is put aside, not removed: ext4 scans past the
    # inodes freed in the last half minute when it makes new files, which
    # after removing 20,000 files slows the next run's file creation several
    # times over, and by chance. Everything goes when the benchmark ends.
    RUN_NO=$((RUN_NO + 1))
    [[ -e $W/out ]] && mv "$W/out" "$W/aside/out$RUN_NO"
    [[ -e $W/data ]] && mv "$W/data" "$W/aside/data$RUN_NO"
    mkdir -p "$W/out"
    sync
    local t0 t1
    t0=$(now_ms)
    "$CLI" --data-dir "$W/data" add copy "$source" --target "$W/out" "${verify[@]}" --run \
        >"$W/run.log" 2>&1 || { cat "$W/run.log" >&2; die "failed: $mode copy of $source"; }
    t1=$(now_ms)
    LAST_MS=$((t1 - t0))
    diff -r -q "$source" "$W/out/$(basename "$source")" >/dev/null ||
        die "the $mode copy of $source differs from its source"
    if [[ $mode == verified ]]; then
        "$CLI" --data-dir "$W/data" list | grep -q verified ||
            die "the verified copy of $source counted no verified files"
    fi
}

measure() {  # measure CASE SOURCE
    local name=$1 source=$2 run mode order
    for ((run = 1; run <= RUNS; run++)); do
        if ((run % 2)); then order="plain verified"; else order="verified plain"; fi
        for mode in $order; do
            copy_once "$mode" "$source"
            printf '  %-11s run %d  %-9s %8d ms\n' "$name" "$run" "$mode" "$LAST_MS"
            if [[ -z ${BEST[$name/$mode]:-} ]] || ((LAST_MS < BEST[$name/$mode])); then
                BEST[$name/$mode]=$LAST_MS
            fi
        done
    done
}

# device_floor MIB: what the device alone takes to write MIB flushed
# (dd conv=fdatasync) and to read them back past the cache (iflag=direct).
FLOOR_W=0
FLOOR_R=0
device_floor() {
    local t0 t1 t2
    sync
    t0=$(now_ms)
    dd if=/dev/zero of="$W/floor" bs=1M count="$1" conv=fdatasync status=none
    t1=$(now_ms)
    dd if="$W/floor" of=/dev/null bs=8M iflag=direct status=none
    t2=$(now_ms)
    rm -f "$W/floor"
    FLOOR_W=$((t1 - t0))
    FLOOR_R=$((t2 - t1))
}

wants() { [[ " $CASES " == *" $1 "* ]]; }
wants copy-large && {
    make_large
    measure copy-large "$ROOT/large"
    device_floor $((LARGE_FILES * LARGE_MB))
}
wants copy-small && { make_small; measure copy-small "$ROOT/small"; }

echo
printf '%-11s %10s %12s %7s  %s\n' case plain verified ratio "target <= 2.0x"
for name in copy-large copy-small; do
    wants "$name" || continue
    plain=${BEST[$name/plain]}
    verified=${BEST[$name/verified]}
    ratio=$(awk -v a="$verified" -v b="$plain" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    met=$(awk -v r="$ratio" 'BEGIN { print (r <= 2.0 ? "met" : "MISSED") }')
    printf '%-11s %8d ms %9d ms %6sx  %s\n' "$name" "$plain" "$verified" "$ratio" "$met"
done
if wants copy-large; then
    floor=$((FLOOR_W + FLOOR_R))
    echo
    printf 'device alone, the large tree'"'"'s bytes: write %d ms (flushed) + read %d ms (direct) = %d ms, %sx plain\n' \
        "$FLOOR_W" "$FLOOR_R" "$floor" \
        "$(awk -v a="$floor" -v b="${BEST[copy-large/plain]}" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
fi
