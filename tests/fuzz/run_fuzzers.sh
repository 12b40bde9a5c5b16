#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (in build-fuzz) and fuzzes each for
# SECONDS seconds, one after the other:
#   tests/fuzz/run_fuzzers.sh SECONDS [target...]
# Targets are the names after "fuzz_" (xml_parser, decompress_zip, ...); all
# of them when none is named. Each run starts from tests/fuzz/corpus/<target>
# and keeps what it finds in build-fuzz/scratch/<target>; crash, timeout and
# out-of-memory inputs go to tests/fuzz/crashes/<target>. At the end a few
# small new inputs that add coverage are merged back into the seed corpus.
# Environment: KV_FUZZ_JOBS (targets fuzzed at the same time, default 1),
# KV_FUZZ_MAX_LEN (default per target), KV_FUZZ_MERGE=0 to keep the corpus as it is.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

if (($# < 1)) || ! [[ $1 =~ ^[0-9]+$ ]]; then
    echo "usage: $0 SECONDS [target...]" >&2
    exit 2
fi
seconds=$1
shift

all_targets=(xml_parser catalogue work_queue base64 unprotect saved_passwords renaming_template
             search_filter crypto_file name_crypt decompress_zip decompress_rar zip_aes
             sealed_file name_header2)
targets=("$@")
((${#targets[@]})) || targets=("${all_targets[@]}")

# Inputs are kept small: every target's work grows with its input, and the
# archive targets write what they extract.
max_len_of() {
    case "$1" in
        decompress_zip | decompress_rar) echo 16384 ;;
        catalogue | work_queue | xml_parser) echo 8192 ;;
        crypto_file | name_crypt) echo 4096 ;;
        *) echo 2048 ;;
    esac
}

build=build-fuzz
CC=clang CXX=clang++ CCACHE_BASEDIR=$(dirname "$root") cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_FUZZ=ON -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF -DKV_BUILD_GUI=OFF \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
CCACHE_BASEDIR=$(dirname "$root") cmake --build "$build" -j2 \
    --target "${targets[@]/#/fuzz_}"

# Temporary folders of the inputs: in memory where possible, since the
# targets that save files flush them to the device.
tmp_base=${KV_FUZZ_TMP:-}
if [[ -z $tmp_base ]]; then
    if [[ -d /dev/shm && -w /dev/shm ]]; then tmp_base=/dev/shm/kestrovane-fuzz-$$; else tmp_base=$root/$build/tmp; fi
fi
trap 'rm -rf "$tmp_base"' EXIT

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_one() {
    local target=$1
    local corpus=tests/fuzz/corpus/$target
    local crashes=tests/fuzz/crashes/$target
    local scratch=$build/scratch/$target
    local log=$build/logs/$target.log
    mkdir -p "$corpus" "$crashes" "$scratch" "$build/logs" "$tmp_base/$target"
    # The archive targets write into temporary folders: keep them apart.
    TMPDIR=$tmp_base/$target nice -n 10 "$build/tests/fuzz/fuzz_$target" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len="${KV_FUZZ_MAX_LEN:-$(max_len_of "$target")}" \
        -artifact_prefix="$crashes/" -print_final_stats=1 \
        "$scratch" "$corpus" >"$log" 2>&1 || true
}

stamp=$build/logs/.started
mkdir -p "$build/logs" && touch "$stamp"
pids=()
for target in "${targets[@]}"; do
    run_one "$target" &
    pids+=($!)
    if ((${#pids[@]} >= ${KV_FUZZ_JOBS:-1})); then
        wait "${pids[0]}"
        pids=("${pids[@]:1}")
    fi
done
((${#pids[@]} == 0)) || wait "${pids[@]}"

printf '%-18s %12s %8s %8s %8s\n' target executions cov ft found
for target in "${targets[@]}"; do
    log=$build/logs/$target.log
    execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
    last=$(grep -E '^#[0-9]+' "$log" | grep 'cov:' | tail -1)
    cov=$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.*ft: \([0-9]*\).*/\1/p' <<<"$last")
    found=$(find "tests/fuzz/crashes/$target" -type f -newer "$stamp" | wc -l)
    printf '%-18s %12s %8s %8s %8s\n' "$target" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$found"
done

# New inputs that add coverage go back into the seed corpus: libFuzzer's
# merge keeps those (of the small ones found) that add coverage to the seeds,
# and at most 5 of them, the smallest, are copied, so the repository stays small.
if [[ ${KV_FUZZ_MERGE:-1} != 0 ]]; then
    for target in "${targets[@]}"; do
        corpus=tests/fuzz/corpus/$target
        merged=$build/merged/$target
        small=$build/small/$target
        rm -rf "$merged" "$small" && mkdir -p "$merged" "$small"
        cp "$corpus"/* "$merged"/ 2>/dev/null || true
        find "$build/scratch/$target" -type f -size -4k -exec cp -t "$small" {} +
        TMPDIR=$tmp_base/$target "$build/tests/fuzz/fuzz_$target" -merge=1 \
            -max_len="$(max_len_of "$target")" "$merged" "$small" \
            >"$build/logs/$target.merge.log" 2>&1 || true
        added=0
        while IFS= read -r f; do
            [[ -e $corpus/$(basename "$f") ]] && continue
            ((added < 5)) || break
            cp "$f" "$corpus/"
            added=$((added + 1))
        done < <(find "$merged" -type f -printf '%s %p\n' | sort -n | cut -d' ' -f2-)
        echo "$target: $added inputs merged into $corpus"
    done
fi
