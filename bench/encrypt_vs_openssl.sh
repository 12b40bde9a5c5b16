#!/usr/bin/env bash
# ENCRYPT and DECRYPT jobs of one large file through kestrovane-cli, in both
# encrypted formats, against peers on the same file, in one run, best of RUNS:
# - `cp` of it (the floor: the same reading and writing without a cipher);
# - the older format against `openssl enc -aes-128-ctr`, which uses the job's
#   key (MD5 of the password) and the counter block from an encrypted file's
#   header, so its output must equal the encrypted payload (checked);
# - the authenticated format (scrypt, AES-256-GCM in 64 KiB chunks) against
#   `age` (ChaCha20-Poly1305 in 64 KiB chunks) and against `openssl enc
#   -aes-256-ctr` followed by `openssl dgst -sha256` of its output, the
#   nearest openssl gets to authenticated encryption from the command line.
#   age runs with an X25519 recipient, since its passphrase mode reads the
#   terminal only; the job's one scrypt derivation (about 0.25 s) is in the
#   job's time, and age's key exchange costs next to nothing.
# The script checks that every DECRYPT gives the original bytes back.
# Targets: older format ahead of openssl enc and within 1.3x of cp; the
# authenticated format within 1.1x of the older one and not slower than age
# (nor than openssl enc + dgst).
#
# A job flushes each new file to the device before it replaces the original
# (a crash must never leave neither), which `cp` and `openssl` do not; so the
# peers are also timed with their output flushed (`sync FILE`), the same
# work for the disk, and the ratios are given against both forms. On tmpfs
# (BENCH_DIR=/dev/shm/...) flushing costs nothing and the two forms agree.
#
# Every timing starts from the same state: its input freshly copied, the
# previous output removed, everything synced and SETTLE_SECONDS of quiet.
# The contenders run in a new random order in every round, because on a
# virtual machine whose host takes freed memory back, or on a disk mounted
# with `discard`, whoever comes right after a large removal pays for it.
# Usage: bench/encrypt_vs_openssl.sh [BUILD_DIR]
# Environment: BENCH_DIR (default /var/tmp/kestrovane-bench), RUNS (default 3),
# SIZE_MB (default 1024), SETTLE_SECONDS (pause before each timing, default 2).
set -euo pipefail
BUILD=${1:-build}
CLI="$BUILD/src/cli/kestrovane-cli"
ROOT=${BENCH_DIR:-/var/tmp/kestrovane-bench}
RUNS=${RUNS:-3}
SIZE_MB=${SIZE_MB:-1024}
[[ -x $CLI ]] || { echo "build $CLI first (cmake --build $BUILD --target kestrovane-cli)"; exit 2; }
. "$(dirname "$0")/lib.sh"
require_tools openssl=openssl age=age || exit 2

# Its own folder: peers.sh keeps its tree of small files in "$ROOT/crypt".
DIR="$ROOT/crypt-large"
PLAIN="$DIR/plain-${SIZE_MB}M.bin"
WORK="$DIR/work"
PASSWORD="bench password"
mkdir -p "$DIR"
[[ -f $PLAIN ]] || head -c $((SIZE_MB << 20)) /dev/urandom >"$PLAIN"
printf '%s\n' "$PASSWORD" >"$DIR/password"
KEY=$(printf '%s' "$PASSWORD" | md5sum | cut -c1-32)

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

job() {  # job encrypt|decrypt FILE [OPTIONS...]
    "$CLI" --data-dir "$DIR/data" add "$1" "$2" --password-file "$DIR/password" "${@:3}" --run >/dev/null
}
AGE_KEY="$DIR/age.key"
[[ -f $AGE_KEY ]] || age-keygen -o "$AGE_KEY" 2>/dev/null
AGE_RECIPIENT=$(age-keygen -y "$AGE_KEY")
KEY256=$(printf '%s' "$PASSWORD" | sha256sum | cut -c1-64)
V2_SIZE=$(( (SIZE_MB << 20) + 88 + 16 * (((SIZE_MB << 20) + 65535) / 65536) ))

rm -rf "$WORK" "$DIR/data"
mkdir -p "$WORK" "$DIR/data"
# The encrypted form every DECRYPT starts from, and its payload for openssl.
cp "$PLAIN" "$WORK/encrypted.bin"
job encrypt "$WORK/encrypted.bin" --format 1
[[ $(stat -c %s "$WORK/encrypted.bin") -eq $(( (SIZE_MB << 20) + 80 )) ]] || { echo "ENCRYPT did not run"; exit 1; }
IV=$(head -c 48 "$WORK/encrypted.bin" | tail -c 16 | od -An -tx1 | tr -d ' \n')
tail -c +81 "$WORK/encrypted.bin" >"$WORK/payload.bin"
cp "$PLAIN" "$WORK/encrypted2.bin"
job encrypt "$WORK/encrypted2.bin"
[[ $(stat -c %s "$WORK/encrypted2.bin") -eq $V2_SIZE ]] || { echo "ENCRYPT (authenticated) did not run"; exit 1; }
age -r "$AGE_RECIPIENT" -o "$WORK/age.bin" "$PLAIN"
openssl enc -aes-256-ctr -K "$KEY256" -iv "$IV" -in "$PLAIN" -out "$WORK/ctr256.bin"

# Each contender: what it starts from, then what is timed. The input is
# $WORK/in.bin, the output (for the peers) $WORK/out.bin.
prepare() {
    rm -f "$WORK/out.bin" "$WORK/in.bin"
    case $1 in
        decrypt) cp "$WORK/encrypted.bin" "$WORK/in.bin" ;;
        decrypt2) cp "$WORK/encrypted2.bin" "$WORK/in.bin" ;;
        ossl_dec*) cp "$WORK/payload.bin" "$WORK/in.bin" ;;
        age_dec) cp "$WORK/age.bin" "$WORK/in.bin" ;;
        gcm_class_dec) cp "$WORK/ctr256.bin" "$WORK/in.bin" ;;
        *) cp "$PLAIN" "$WORK/in.bin" ;;
    esac
    sync
    sleep "${SETTLE_SECONDS:-2}"
}
ossl() { openssl enc "$@" -aes-128-ctr -K "$KEY" -iv "$IV" -in "$WORK/in.bin" -out "$WORK/out.bin"; }
run() {
    case $1 in
        cp) cp "$WORK/in.bin" "$WORK/out.bin" ;;
        cp_sync) cp "$WORK/in.bin" "$WORK/out.bin" && sync "$WORK/out.bin" ;;
        ossl_enc) ossl ;;
        ossl_enc_sync) ossl && sync "$WORK/out.bin" ;;
        ossl_dec) ossl -d ;;
        ossl_dec_sync) ossl -d && sync "$WORK/out.bin" ;;
        encrypt) job encrypt "$WORK/in.bin" --format 1 ;;
        decrypt) job decrypt "$WORK/in.bin" ;;
        encrypt2) job encrypt "$WORK/in.bin" ;;
        decrypt2) job decrypt "$WORK/in.bin" ;;
        age_enc) age -r "$AGE_RECIPIENT" -o "$WORK/out.bin" "$WORK/in.bin" && sync "$WORK/out.bin" ;;
        age_dec) age -d -i "$AGE_KEY" -o "$WORK/out.bin" "$WORK/in.bin" && sync "$WORK/out.bin" ;;
        gcm_class_enc)
            openssl enc -aes-256-ctr -K "$KEY256" -iv "$IV" -in "$WORK/in.bin" -out "$WORK/out.bin" &&
                openssl dgst -sha256 "$WORK/out.bin" >/dev/null && sync "$WORK/out.bin" ;;
        gcm_class_dec)
            openssl dgst -sha256 "$WORK/in.bin" >/dev/null &&
                openssl enc -d -aes-256-ctr -K "$KEY256" -iv "$IV" -in "$WORK/in.bin" -out "$WORK/out.bin" &&
                sync "$WORK/out.bin" ;;
    esac
}
check() {  # the first round's results must be right
    case $1 in
        ossl_enc) cmp -s "$WORK/out.bin" "$WORK/payload.bin" || { echo "payload differs from openssl's output"; exit 1; } ;;
        encrypt) [[ $(stat -c %s "$WORK/in.bin") -eq $(( (SIZE_MB << 20) + 80 )) ]] || { echo "ENCRYPT did not run"; exit 1; } ;;
        decrypt|decrypt2) cmp -s "$WORK/in.bin" "$PLAIN" || { echo "$1 did not give the original back"; exit 1; } ;;
        encrypt2) [[ $(stat -c %s "$WORK/in.bin") -eq $V2_SIZE ]] || { echo "ENCRYPT (authenticated) did not run"; exit 1; } ;;
        age_dec|gcm_class_dec) cmp -s "$WORK/out.bin" "$PLAIN" || { echo "$1 did not give the original back"; exit 1; } ;;
    esac
}

CONTENDERS=(cp cp_sync ossl_enc ossl_enc_sync ossl_dec ossl_dec_sync encrypt decrypt
            encrypt2 decrypt2 age_enc age_dec gcm_class_enc gcm_class_dec)
declare -A best
for name in "${CONTENDERS[@]}"; do best[$name]=999999999; done
for round in $(seq 1 "$RUNS"); do
    for name in $(printf '%s\n' "${CONTENDERS[@]}" | shuf); do
        prepare "$name"
        t0=$(now_ms)
        run "$name"
        t=$(( $(now_ms) - t0 ))
        (( t < best[$name] )) && best[$name]=$t
        [[ $round -eq 1 ]] && check "$name"
    done
done
rm -rf "$WORK" "$DIR/data"

echo "one file of $SIZE_MB MiB in $DIR, best of $RUNS (ms)"
printf '%-30s %8d\n' "cp" "${best[cp]}" "cp + sync of the copy" "${best[cp_sync]}" \
    "openssl enc" "${best[ossl_enc]}" "openssl enc + sync" "${best[ossl_enc_sync]}" \
    "openssl enc -d" "${best[ossl_dec]}" "openssl enc -d + sync" "${best[ossl_dec_sync]}" \
    "kestrovane ENCRYPT" "${best[encrypt]}" "kestrovane DECRYPT" "${best[decrypt]}" \
    "age -r + sync" "${best[age_enc]}" "age -d + sync" "${best[age_dec]}" \
    "openssl ctr256+sha256 + sync" "${best[gcm_class_enc]}" \
    "openssl sha256+ctr256 -d + sync" "${best[gcm_class_dec]}" \
    "kestrovane ENCRYPT (auth.)" "${best[encrypt2]}" "kestrovane DECRYPT (auth.)" "${best[decrypt2]}"
report() {  # report NAME MS OPENSSL_MS OPENSSL_SYNC_MS
    awk -v n="$1" -v k="$2" -v o="$3" -v os="$4" -v c="${best[cp]}" -v cs="${best[cp_sync]}" 'BEGIN {
        verdict = "target met"
        if (k / os >= 1 || k / cs > 1.3) verdict = "target NOT met"
        printf "%-8s / openssl %.2f (synced %.2f)   / cp %.2f (synced %.2f)   %s against the synced peers\n",
               n, k / o, k / os, k / c, k / cs, verdict
        printf "%-8s / cp + sync %.2f (target at most 1.30x): %s\n", n, k / cs,
               (k / cs <= 1.3 ? "met" : "NOT met") }'
}
report ENCRYPT "${best[encrypt]}" "${best[ossl_enc]}" "${best[ossl_enc_sync]}"
report DECRYPT "${best[decrypt]}" "${best[ossl_dec]}" "${best[ossl_dec_sync]}"
report2() {  # report2 NAME MS OLDER_FORMAT_MS AGE_MS OPENSSL_CLASS_MS
    awk -v n="$1" -v k="$2" -v v1="$3" -v a="$4" -v o="$5" 'BEGIN {
        verdict = "target met"
        if (k / v1 > 1.1 || k / a > 1.0) verdict = "target NOT met"
        printf "%-8s (authenticated) / older format %.2f   / age %.2f   / openssl ctr+sha256 %.2f   %s\n",
               n, k / v1, k / a, k / o, verdict }'
}
report2 ENCRYPT "${best[encrypt2]}" "${best[encrypt]}" "${best[age_enc]}" "${best[gcm_class_enc]}"
report2 DECRYPT "${best[decrypt2]}" "${best[decrypt]}" "${best[age_dec]}" "${best[gcm_class_dec]}"
