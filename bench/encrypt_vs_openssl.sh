#!/usr/bin/env bash
# ENCRYPT and DECRYPT jobs of one large file through kestrovane-cli against
# `openssl enc -aes-128-ctr` on the same file and against `cp` of it (the
# floor: the same reading and writing without a cipher), in one run, best of
# RUNS, `sync` before each timing. The openssl runs use the job's key (MD5
# of the password) and the counter block from the encrypted file's header,
# so their output must equal the encrypted payload; the script checks that,
# and that DECRYPT gives the original bytes back.
# Targets: ENCRYPT and DECRYPT ahead of openssl enc and within 1.3x of cp.
# For reference it also times what every in-place rewrite pays on top of a
# copy: a copy beside the file renamed over it (on ext4 the rename over an
# existing file starts the new file's writeback at once).
# Usage: bench/encrypt_vs_openssl.sh [BUILD_DIR]
# Environment: BENCH_DIR (default /var/tmp/kestrovane-bench), RUNS (default 3),
# SIZE_MB (default 1024).
set -euo pipefail
BUILD=${1:-build}
CLI="$BUILD/src/cli/kestrovane-cli"
ROOT=${BENCH_DIR:-/var/tmp/kestrovane-bench}
RUNS=${RUNS:-3}
SIZE_MB=${SIZE_MB:-1024}
[[ -x $CLI ]] || { echo "build $CLI first (cmake --build $BUILD --target kestrovane-cli)"; exit 2; }
command -v openssl >/dev/null || { echo "openssl is needed"; exit 2; }

DIR="$ROOT/crypt"
PLAIN="$DIR/plain-${SIZE_MB}M.bin"
WORK="$DIR/work"
PASSWORD="bench password"
mkdir -p "$DIR"
[[ -f $PLAIN ]] || head -c $((SIZE_MB << 20)) /dev/urandom >"$PLAIN"
printf '%s\n' "$PASSWORD" >"$DIR/password"
KEY=$(printf '%s' "$PASSWORD" | md5sum | cut -c1-32)

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

fresh_work() { rm -rf "$WORK" "$DIR/data"; mkdir -p "$WORK" "$DIR/data"; }

job() {  # job encrypt|decrypt FILE
    "$CLI" --data-dir "$DIR/data" add "$1" "$2" --password-file "$DIR/password" --run >/dev/null
}

timed() {  # timed CMD... -> wall ms
    sync
    local t0; t0=$(now_ms)
    "$@"
    local t1; t1=$(now_ms)
    echo $((t1 - t0))
}

replace_in_place() {  # what any in-place rewrite pays: a copy beside the file renamed over it
    cp "$WORK/r.bin" "$WORK/.r.tmp" && mv "$WORK/.r.tmp" "$WORK/r.bin"
}

best_replace=999999999 best_cp=999999999 best_enc=999999999 best_dec=999999999 best_ossl_enc=999999999 best_ossl_dec=999999999
for run in $(seq 1 "$RUNS"); do
    fresh_work
    t=$(timed cp "$PLAIN" "$WORK/copy.bin"); (( t < best_cp )) && best_cp=$t
    mv "$WORK/copy.bin" "$WORK/r.bin"
    t=$(timed replace_in_place); (( t < best_replace )) && best_replace=$t
    rm -f "$WORK/r.bin"

    cp "$PLAIN" "$WORK/f.bin"
    t=$(timed job encrypt "$WORK/f.bin"); (( t < best_enc )) && best_enc=$t
    [[ $(stat -c %s "$WORK/f.bin") -eq $(( (SIZE_MB << 20) + 80 )) ]] || { echo "ENCRYPT did not run"; exit 1; }
    IV=$(head -c 48 "$WORK/f.bin" | tail -c 16 | od -An -tx1 | tr -d ' \n')

    t=$(timed openssl enc -aes-128-ctr -K "$KEY" -iv "$IV" -in "$PLAIN" -out "$WORK/o.bin")
    (( t < best_ossl_enc )) && best_ossl_enc=$t
    if [[ $run -eq 1 ]]; then
        cmp -s <(tail -c +81 "$WORK/f.bin") "$WORK/o.bin" || { echo "payload differs from openssl's output"; exit 1; }
    fi
    t=$(timed openssl enc -d -aes-128-ctr -K "$KEY" -iv "$IV" -in "$WORK/o.bin" -out "$WORK/p.bin")
    (( t < best_ossl_dec )) && best_ossl_dec=$t
    rm -f "$WORK/o.bin" "$WORK/p.bin"

    t=$(timed job decrypt "$WORK/f.bin"); (( t < best_dec )) && best_dec=$t
    if [[ $run -eq 1 ]]; then
        cmp -s "$WORK/f.bin" "$PLAIN" || { echo "DECRYPT did not give the original back"; exit 1; }
    fi
done
rm -rf "$WORK" "$DIR/data"

echo "one file of $SIZE_MB MiB, best of $RUNS (ms)"
printf '%-22s %8d\n' "cp" "$best_cp" "cp + mv over the file" "$best_replace" "openssl enc (encrypt)" "$best_ossl_enc" \
    "openssl enc -d" "$best_ossl_dec" "kestrovane ENCRYPT" "$best_enc" "kestrovane DECRYPT" "$best_dec"
report() {  # report NAME MS OPENSSL_MS
    awk -v n="$1" -v k="$2" -v o="$3" -v c="$best_cp" 'BEGIN {
        ro = k / o; rc = k / c
        printf "%-8s / openssl %.2f (%s)   / cp %.2f (%s)\n", n, ro, ro < 1 ? "target met" : "target NOT met",
               rc, rc <= 1.3 ? "target met" : "target NOT met" }'
}
report ENCRYPT "$best_enc" "$best_ossl_enc"
report DECRYPT "$best_dec" "$best_ossl_dec"
