#!/usr/bin/env bash
# COPY, MOVE and DELETE jobs run through kestrovane-cli against the usual
# tools on the same data in the same run, best of RUNS wall times each, with
# the ratio engine / peer and the targets at the end:
#
#   COPY  2 GiB in 8 files               vs cp -a, rsync -a
#   COPY  20,000 files of 4 KiB in 200 folders vs cp -a, rsync -a
#   COPY  of that tree again over an identical target (a new job; rsync -a
#         and cp -a again over their own first copy)
#   MOVE  from /dev/shm (tmpfs) to the disk vs mv: the small tree, and 1 GiB
#         of the large files (fewer when /dev/shm lacks room)
#   DELETE of the small tree            vs rm -rf
#   ENCRYPT of 12,000 files of 0.5-8 KB in 120 folders (random sizes, fixed
#         seed) in place, and DECRYPT of its encrypted form, each vs a COPY
#         of the same tree by the engine (the floor of reading and writing it)
#   memory: peak resident size of a COPY of one folder of 200,000 empty
#         files vs cp -a, rsync -a (one run each; /usr/bin/time -f %M)
#
# Every engine run is a new job in a fresh data folder (`add ... --run`), so
# each starts from scratch; the time includes starting the process and saving
# the job list, as a user sees it. Before every timed run the file system is
# synced; engine and peers take turns, in alternating order. Sources for MOVE
# and DELETE are recreated with cp -a outside the timed part.
#
# Usage: bench/peers.sh [BUILD_DIR]       (default build; needs kestrovane-cli)
# Environment:
#   BENCH_DIR  where the trees and the work folders live
#              (default /var/tmp/kestrovane-bench; the trees `large` and
#              `small` are shared with engine_vs_cp.sh and built when missing)
#   RUNS       runs per measurement (default 3)
#   CASES      subset of: copy-large copy-small copy-identical move-small
#              move-large delete encrypt-small decrypt-small memory
#              (default all)
#   LARGE_FILES, LARGE_MB                 large tree (default 8 x 256 MiB)
#   SMALL_DIRS, SMALL_FILES, SMALL_KB     small tree (default 200 x 100 x 4 KiB)
#   MOVE_LARGE_FILES  files of the large tree moved from /dev/shm (default 4)
#   CRYPT_DIRS, CRYPT_FILES  tree of ENCRYPT/DECRYPT (default 120 x 100 files)
#   MEMORY_FILES       files of the memory case's folder (default 200000)
#   SHM_DIR    tmpfs folder of the MOVE sources (default /dev/shm/kestrovane-bench-PID)
#   BASE_BUILD another build folder whose kestrovane-cli is timed as one more
#              peer ("base") of the timed cases, for before/after figures of
#              a change in the same run
# Trees of other sizes need their own BENCH_DIR: an existing tree of a
# different shape is not replaced.
set -euo pipefail

BUILD=${1:-build}
CLI="$BUILD/src/cli/kestrovane-cli"
ROOT=${BENCH_DIR:-/var/tmp/kestrovane-bench}
RUNS=${RUNS:-3}
CASES=${CASES:-copy-large copy-small copy-identical move-small move-large delete encrypt-small decrypt-small memory}
LARGE_FILES=${LARGE_FILES:-8}
LARGE_MB=${LARGE_MB:-256}
SMALL_DIRS=${SMALL_DIRS:-200}
SMALL_FILES=${SMALL_FILES:-100}
SMALL_KB=${SMALL_KB:-4}
MOVE_LARGE_FILES=${MOVE_LARGE_FILES:-4}
CRYPT_DIRS=${CRYPT_DIRS:-120}
CRYPT_FILES=${CRYPT_FILES:-100}
MEMORY_FILES=${MEMORY_FILES:-200000}
SHM=${SHM_DIR:-/dev/shm/kestrovane-bench-$$}
W="$ROOT/peers"

die() { echo "peers.sh: $*" >&2; exit 1; }

[[ -x $CLI ]] || die "build $CLI first (ninja -C $BUILD kestrovane-cli)"
CLI=$(realpath "$CLI")
BASE_CLI=""
if [[ -n ${BASE_BUILD:-} ]]; then
    BASE_CLI="$BASE_BUILD/src/cli/kestrovane-cli"
    [[ -x $BASE_CLI ]] || die "build $BASE_CLI first"
    BASE_CLI=$(realpath "$BASE_CLI")
fi
. "$(dirname "$0")/lib.sh"
require_tools rsync=rsync || die "rsync is needed"
for tool in cp mv rm; do command -v "$tool" >/dev/null || die "$tool not found"; done
for c in $CASES; do
    case $c in
        copy-large | copy-small | copy-identical | move-small | move-large | delete) ;;
        encrypt-small | decrypt-small | memory) ;;
        *) die "unknown case \"$c\"" ;;
    esac
done
wants() { [[ " $CASES " == *" $1 "* ]]; }

mkdir -p "$ROOT"
ROOT=$(realpath "$ROOT")
W="$ROOT/peers"
rm -rf "$W"
mkdir -p "$W"
trap 'rm -rf "$W" "$SHM"' EXIT


# Names, types and sizes of a tree, for checking what the engine produced.
listing() {
    (cd "$1" && find . \( -type f -printf 'f %s %P\n' \) -o -printf '%y %P\n' | LC_ALL=C sort)
}

expect_tree() {  # expect_tree REFERENCE_LISTING DIR
    listing "$2" >"$W/actual.txt"
    cmp -s "$1" "$W/actual.txt" || {
        diff "$1" "$W/actual.txt" | head -20 >&2
        die "the engine's result in $2 differs from its source"
    }
}

warm() { find "$1" -type f -exec cat {} + >/dev/null; }

# --- Timing ------------------------------------------------------------------

declare -A BEST

engine() {  # one new job in a fresh data folder (removed by the preparation)
    "$CLI" --data-dir "$W/data" "$@"
}

LAST_MS=0
run_timed() {
    sync
    local t0 t1
    t0=$(now_ms)
    if ! "$@" >"$W/run.log" 2>&1; then
        cat "$W/run.log" >&2
        die "failed: $*"
    fi
    t1=$(now_ms)
    LAST_MS=$((t1 - t0))
}

# measure CASE TOOL... : best of RUNS for each tool; the order of the tools is
# reversed every other run. prep_CASE TOOL runs before each timed run,
# cmd_CASE TOOL is timed, check_CASE after every engine run.
measure() {
    local name=$1 run t i
    shift
    local tools=("$@") order
    # The base build runs right after the engine, as the engine does.
    [[ -z $BASE_CLI ]] || tools=("${tools[0]}" base "${tools[@]:1}")
    for ((run = 1; run <= RUNS; run++)); do
        order=()
        if ((run % 2)); then
            order=("${tools[@]}")
        else
            for ((i = ${#tools[@]} - 1; i >= 0; i--)); do order+=("${tools[i]}"); done
        fi
        for t in "${order[@]}"; do
            [[ $t == engine* || $t == base ]] && rm -rf "$W/data"
            if [[ $t == base ]]; then
                # The base build in the engine's place, checked as it is.
                local engine_cli=$CLI
                CLI=$BASE_CLI
                "prep_$name" engine
                run_timed "cmd_$name" engine
                "check_$name"
                CLI=$engine_cli
            else
                "prep_$name" "$t"
                run_timed "cmd_$name" "$t"
            fi
            [[ $t == engine ]] && "check_$name"
            printf '  %-15s run %d  %-8s %8d ms\n' "$name" "$run" "$t" "$LAST_MS"
            if [[ -z ${BEST[$name/$t]:-} ]] || ((LAST_MS < BEST[$name/$t])); then
                BEST[$name/$t]=$LAST_MS
            fi
        done
    done
}

# --- COPY ----------------------------------------------------------------------

copy_into() {  # copy_into TOOL SOURCE TARGET_FOLDER
    case $1 in
        engine) engine add copy "$2" --target "$3" --run ;;
        cp) cp -a "$2" "$3/" ;;
        rsync) rsync -a "$2" "$3/" ;;
    esac
}

prep_copy() { rm -rf "$W/out"; mkdir -p "$W/out"; }
prep_copy-large() { prep_copy; }
prep_copy-small() { prep_copy; }
cmd_copy-large() { copy_into "$1" "$ROOT/large" "$W/out"; }
cmd_copy-small() { copy_into "$1" "$ROOT/small" "$W/out"; }
check_copy-large() { expect_tree "$W/large.txt" "$W/out/large"; }
check_copy-small() { expect_tree "$W/small.txt" "$W/out/small"; }

# A second COPY over each tool's own complete first copy.
prep_copy-identical() { :; }
cmd_copy-identical() { copy_into "$1" "$ROOT/small" "$W/same-$1"; }
check_copy-identical() { expect_tree "$W/small.txt" "$W/same-engine/small"; }

# --- MOVE from tmpfs to the disk -----------------------------------------------

move_into() {  # move_into TOOL SOURCE TARGET_FOLDER
    case $1 in
        engine) engine add move "$2" --target "$3" --run ;;
        mv) mv "$2" "$3/" ;;
    esac
}

prep_move() { rm -rf "$SHM/src" "$W/mv"; mkdir -p "$SHM/src" "$W/mv"; }
prep_move-small() { prep_move; cp -a "$ROOT/small" "$SHM/src/"; }
prep_move-large() {
    prep_move
    mkdir "$SHM/src/large"
    local i
    for ((i = 1; i <= MOVE_COUNT; i++)); do cp -a "$ROOT/large/f$i.bin" "$SHM/src/large/"; done
}
cmd_move-small() { move_into "$1" "$SHM/src/small" "$W/mv"; }
cmd_move-large() { move_into "$1" "$SHM/src/large" "$W/mv"; }
check_move-small() {
    [[ ! -e $SHM/src/small ]] || die "the engine left the MOVE source $SHM/src/small"
    expect_tree "$W/small.txt" "$W/mv/small"
}
check_move-large() {
    [[ ! -e $SHM/src/large ]] || die "the engine left the MOVE source $SHM/src/large"
    expect_tree "$W/move-large.txt" "$W/mv/large"
}

# --- DELETE --------------------------------------------------------------------

prep_delete() { rm -rf "$W/del"; mkdir -p "$W/del"; cp -a "$ROOT/small" "$W/del/"; }
cmd_delete() {
    case $1 in
        engine) engine add delete "$W/del/small" --run ;;
        rm) rm -rf "$W/del/small" ;;
    esac
}
check_delete() { [[ ! -e $W/del/small ]] || die "the engine left $W/del/small"; }

# --- ENCRYPT and DECRYPT of small files, against the engine's COPY -------------

# Each run works on a fresh cp -a of its input in $W/crypt; the COPY peer
# ("copy") reads that same fresh tree into $W/out.
CRYPT_PASSWORD_FILE="$W/password"
crypt_job() {  # crypt_job encrypt|decrypt DIR
    engine add "$1" "$2" --password-file "$CRYPT_PASSWORD_FILE" --identifier bench --run
}
prep_crypt() {  # prep_crypt INPUT_TREE
    rm -rf "$W/crypt" "$W/out"
    mkdir -p "$W/crypt" "$W/out"
    cp -a "$1" "$W/crypt/crypt"
}
prep_encrypt-small() { prep_crypt "$ROOT/crypt"; }
prep_decrypt-small() { prep_crypt "$W/encrypted"; }
crypt_cmd() {  # crypt_cmd TOOL encrypt|decrypt
    case $1 in
        engine) crypt_job "$2" "$W/crypt/crypt" ;;
        copy) copy_into engine "$W/crypt/crypt" "$W/out" ;;
    esac
}
cmd_encrypt-small() { crypt_cmd "$1" encrypt; }
cmd_decrypt-small() { crypt_cmd "$1" decrypt; }

# Encrypted: the same names, and every file grown by its header (no file
# left as it was).
expect_encrypted() {  # expect_encrypted DIR
    listing "$1" >"$W/actual.txt"
    local names='{ $2 = ""; print }'
    cmp -s <(awk "$names" "$W/crypt.txt" | LC_ALL=C sort) <(awk "$names" "$W/actual.txt" | LC_ALL=C sort) ||
        die "ENCRYPT changed the names or types in $1"
    local same
    same=$(awk '$1 == "f" { if (FNR == NR) size[$3] = $2; else if ($2 <= size[$3]) n++ }
                END { print n + 0 }' "$W/crypt.txt" "$W/actual.txt")
    ((same == 0)) || die "ENCRYPT left $same files in $1 at their plain size"
}
check_encrypt-small() { expect_encrypted "$W/crypt/crypt"; }
# Decrypted: the original listing and contents.
check_decrypt-small() {
    expect_tree "$W/crypt.txt" "$W/crypt/crypt"
    diff -r -q "$ROOT/crypt" "$W/crypt/crypt" >&2 || die "DECRYPT did not give the original contents back"
}

# --- Peak memory -----------------------------------------------------------------

declare -A PEAK_KB
measure_memory() {  # one COPY of the flat folder by each tool, peak RSS in KiB
    local t cmd
    for t in engine cp rsync; do
        rm -rf "$W/data" "$W/out"
        mkdir -p "$W/out"
        case $t in
            engine) cmd=("$CLI" --data-dir "$W/data" add copy "$ROOT/flat" --target "$W/out" --run) ;;
            cp) cmd=(cp -a "$ROOT/flat" "$W/out/") ;;
            rsync) cmd=(rsync -a "$ROOT/flat" "$W/out/") ;;
        esac
        sync
        /usr/bin/time -f %M -o "$W/peak.txt" "${cmd[@]}" >"$W/run.log" 2>&1 ||
            { cat "$W/run.log" >&2; die "memory: $t failed"; }
        PEAK_KB[$t]=$(tail -1 "$W/peak.txt")
        [[ $t != engine ]] || expect_tree "$W/flat.txt" "$W/out/flat"
        printf '  %-15s        %-8s %8d KiB\n' memory "$t" "${PEAK_KB[$t]}"
    done
    rm -rf "$W/out"
}

# --- Run -----------------------------------------------------------------------

if wants copy-large || wants move-large; then make_large; listing "$ROOT/large" >"$W/large.txt"; fi
if wants copy-small || wants copy-identical || wants move-small || wants delete; then
    make_small
    listing "$ROOT/small" >"$W/small.txt"
fi

if wants encrypt-small || wants decrypt-small; then
    make_crypt
    listing "$ROOT/crypt" >"$W/crypt.txt"
    printf 'bench password\n' >"$CRYPT_PASSWORD_FILE"
fi
if wants memory; then
    make_flat
    listing "$ROOT/flat" >"$W/flat.txt"
    [[ -x /usr/bin/time ]] || die "/usr/bin/time is needed for the memory case (apt-get install time)"
fi

LARGE_TEXT="$LARGE_FILES x $LARGE_MB MiB"
SMALL_TEXT="$((SMALL_DIRS * SMALL_FILES)) x $SMALL_KB KiB in $SMALL_DIRS folders"
MOVE_COUNT=0
MOVE_NOTE=""

if wants move-small || wants move-large; then
    mkdir -p "$SHM"
    [[ $(stat -c %d "$SHM") != $(stat -c %d "$W") ]] ||
        echo "note: $SHM and $W are on the same file system; MOVE does not cross file systems"
    # Room on the tmpfs: its free space, and at most half the available memory.
    shm_free=$(df --output=avail -B1M "$SHM" | tail -1 | tr -d ' ')
    mem_free=$(( $(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo) / 1024 / 2 ))
    room=$(( (shm_free < mem_free ? shm_free : mem_free) - 64 ))
    if wants move-small; then
        small_mb=$(( SMALL_DIRS * SMALL_FILES * (SMALL_KB > 4 ? SMALL_KB : 4) / 1024 + 1 ))
        if ((small_mb > room)); then
            echo "note: /dev/shm has $room MiB of room, the small tree needs $small_mb MiB; MOVE small skipped"
            CASES=${CASES/move-small/}
        fi
    fi
    if wants move-large; then
        wanted=$MOVE_LARGE_FILES
        ((wanted <= LARGE_FILES)) || wanted=$LARGE_FILES
        MOVE_COUNT=$wanted
        while ((MOVE_COUNT > 0 && MOVE_COUNT * LARGE_MB > room)); do MOVE_COUNT=$((MOVE_COUNT - 1)); done
        if ((MOVE_COUNT == 0)); then
            echo "note: /dev/shm has $room MiB of room, less than one $LARGE_MB MiB file; MOVE large skipped"
            CASES=${CASES/move-large/}
        else
            MOVE_NOTE="$MOVE_COUNT x $LARGE_MB MiB = $((MOVE_COUNT * LARGE_MB)) MiB"
            ((MOVE_COUNT == wanted)) ||
                MOVE_NOTE+=" (scaled down from $wanted files: $room MiB of room on /dev/shm)"
            echo "MOVE large uses $MOVE_NOTE"
            (
                cd "$ROOT/large"
                echo "d "
                for ((i = 1; i <= MOVE_COUNT; i++)); do printf 'f %s f%d.bin\n' "$(stat -c %s "f$i.bin")" "$i"; done
            ) | LC_ALL=C sort >"$W/move-large.txt"
        fi
    fi
fi

echo "engine: $CLI; best of $RUNS runs; work folder $W"
if wants copy-large; then warm "$ROOT/large"; measure copy-large engine cp rsync; fi
if wants copy-small; then warm "$ROOT/small"; measure copy-small engine cp rsync; fi
if wants copy-identical; then
    warm "$ROOT/small"
    for t in engine cp rsync; do  # the first copy each second COPY runs over
        rm -rf "$W/data" "$W/same-$t"
        mkdir -p "$W/same-$t"
        copy_into "$t" "$ROOT/small" "$W/same-$t" >/dev/null
    done
    expect_tree "$W/small.txt" "$W/same-engine/small"
    measure copy-identical engine rsync cp
fi
if wants move-small; then measure move-small engine mv; fi
if wants move-large; then measure move-large engine mv; fi
if wants delete; then measure delete engine rm; fi
if wants encrypt-small; then warm "$ROOT/crypt"; measure encrypt-small engine copy; fi
if wants decrypt-small; then
    # The encrypted tree every DECRYPT starts from, made untimed.
    rm -rf "$W/encrypted" "$W/data"
    cp -a "$ROOT/crypt" "$W/encrypted"
    crypt_job encrypt "$W/encrypted" >"$W/run.log" 2>&1 || { cat "$W/run.log" >&2; die "ENCRYPT failed"; }
    expect_encrypted "$W/encrypted"
    measure decrypt-small engine copy
fi
if wants memory; then measure_memory; fi

# --- Report --------------------------------------------------------------------

ratio() {  # ratio ENGINE_MS PEER_MS -> "1.23" (integer arithmetic)
    local peer=$(( $2 > 0 ? $2 : 1 ))
    local r=$(( ($1 * 100 + peer / 2) / peer ))
    printf '%d.%02d' $((r / 100)) $((r % 100))
}

row() {  # row LABEL CASE PEER PEER_LABEL
    local kv=${BEST[$2/engine]} peer=${BEST[$2/$3]}
    printf '%-52s %9s   %-16s %9s   %6s\n' "$1" "$kv" "$4" "$peer" "$(ratio "$kv" "$peer")"
    # The base build's row follows the first row of each case.
    if [[ -n $BASE_CLI && -n $1 && -n ${BEST[$2/base]:-} ]]; then
        printf '%-52s %9s   %-16s %9s   %6s\n' "" "$kv" "base build" "${BEST[$2/base]}" \
            "$(ratio "$kv" "${BEST[$2/base]}")"
    fi
}

TARGETS=()
target() {  # target TEXT CASE PEER LIMIT_PERCENT (0: ahead of the peer)
    local kv=${BEST[$2/engine]} peer=${BEST[$2/$3]} verdict
    if (($4 == 0)); then
        ((kv < peer)) && verdict=met || verdict="not met"
    else
        ((kv * 100 <= $4 * peer)) && verdict=met || verdict="not met"
    fi
    TARGETS+=("$(printf '%-52s %6s   %s' "$1" "$(ratio "$kv" "$peer")" "$verdict")")
}

echo
printf '%-52s %9s   %-16s %9s   %6s\n' "wall time, best of $RUNS" "engine ms" "peer" "peer ms" "ratio"
if wants copy-large; then
    row "COPY $LARGE_TEXT" copy-large cp "cp -a"
    row "" copy-large rsync "rsync -a"
    target "COPY large within 1.05x of cp -a" copy-large cp 105
fi
if wants copy-small; then
    row "COPY $SMALL_TEXT" copy-small cp "cp -a"
    row "" copy-small rsync "rsync -a"
    target "COPY small within 1.3x of cp -a" copy-small cp 130
    target "COPY small ahead of rsync -a" copy-small rsync 0
fi
if wants copy-identical; then
    row "COPY again over identical target (small)" copy-identical rsync "rsync -a again"
    row "" copy-identical cp "cp -a again"
    target "COPY again over identical target ahead of rsync -a" copy-identical rsync 0
    target "COPY again over identical at most 0.7x rsync -a" copy-identical rsync 70
fi
if wants move-small; then
    row "MOVE /dev/shm -> disk, $SMALL_TEXT" move-small mv "mv"
    target "MOVE small within 1.1x of mv" move-small mv 110
fi
if wants move-large; then
    row "MOVE /dev/shm -> disk, $MOVE_COUNT x $LARGE_MB MiB" move-large mv "mv"
    target "MOVE large within 1.1x of mv" move-large mv 110
    target "MOVE large at most 1.0x mv" move-large mv 100
fi
if wants delete; then
    row "DELETE $SMALL_TEXT" delete rm "rm -rf"
    target "DELETE within 1.5x of rm -rf" delete rm 150
    target "DELETE at most 0.9x rm -rf" delete rm 90
fi
CRYPT_TEXT="$((CRYPT_DIRS * CRYPT_FILES)) x 0.5-8 KB in $CRYPT_DIRS folders"
if wants encrypt-small; then
    row "ENCRYPT $CRYPT_TEXT" encrypt-small copy "engine COPY"
    target "ENCRYPT small at most 3x the engine's COPY" encrypt-small copy 300
fi
if wants decrypt-small; then
    row "DECRYPT $CRYPT_TEXT" decrypt-small copy "engine COPY"
    target "DECRYPT small at most 3x the engine's COPY" decrypt-small copy 300
fi
if wants memory; then
    echo
    printf '%-52s %9s   %9s\n' "peak resident size, COPY of $MEMORY_FILES empty files" "MB" "B per item"
    for t in engine cp rsync; do
        label=$t
        [[ $t == engine ]] || label="$t -a"
        awk -v l="$label" -v k="${PEAK_KB[$t]}" -v n="$MEMORY_FILES" \
            'BEGIN { printf "  %-50s %9.1f   %9.0f\n", l, k / 1024, k * 1024 / n }'
    done
    verdict="not met"
    ((PEAK_KB[engine] <= 40 * 1024)) && verdict=met
    TARGETS+=("$(awk -v k="${PEAK_KB[engine]}" -v v="$verdict" \
        'BEGIN { printf "%-52s %6.1f   %s", "memory of that COPY at most 40 MB (MB)", k / 1024, v }')")
fi
[[ -z $MOVE_NOTE ]] || echo "MOVE large: $MOVE_NOTE"

echo
echo "targets (ratio engine / peer)"
for line in "${TARGETS[@]}"; do echo "  $line"; done
