# Helpers shared by the benchmark scripts; source it, e.g.
#   . "$(dirname "$0")/lib.sh"

# require_tools COMMAND=PACKAGE...: the peers a benchmark compares against.
# Every COMMAND that is not on the PATH has its Debian PACKAGE installed with
# apt-get (through sudo when not run as root), the way dev.sh installs the
# build packages; nothing is installed when all are there. Fails, naming
# what is missing, when a command is still not found afterwards.
require_tools() {
    local pair tool package missing=() packages=()
    for pair in "$@"; do
        tool=${pair%%=*}
        package=${pair#*=}
        command -v "$tool" >/dev/null 2>&1 && continue
        missing+=("$tool")
        [[ " ${packages[*]} " == *" $package "* ]] || packages+=("$package")
    done
    ((${#missing[@]})) || return 0
    local sudo=()
    if [[ $(id -u) -ne 0 ]]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "${missing[*]} not found; install ${packages[*]} (as root: apt-get install ${packages[*]})" >&2
            return 1
        fi
        sudo=(sudo)
    fi
    echo "Installing: ${packages[*]} (for ${missing[*]})" >&2
    "${sudo[@]}" apt-get update -qq >&2 &&
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${packages[@]}" >&2 ||
        { echo "installing ${packages[*]} failed" >&2; return 1; }
    for tool in "${missing[@]}"; do
        command -v "$tool" >/dev/null 2>&1 ||
            { echo "$tool still not found after installing ${packages[*]}" >&2; return 1; }
    done
}

# The trees of the copy benchmarks, built once under $ROOT and reused: "large"
# (LARGE_FILES files of LARGE_MB MiB) and "small" (SMALL_DIRS folders of
# SMALL_FILES files of SMALL_KB KiB). The caller sets those variables and
# defines die.
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

large_ok() {
    local d=$1 i
    (( $(find "$d" -mindepth 1 | wc -l) == LARGE_FILES )) || return 1
    for ((i = 1; i <= LARGE_FILES; i++)); do
        [[ -f $d/f$i.bin ]] && (( $(stat -c %s "$d/f$i.bin") == LARGE_MB << 20 )) || return 1
    done
}

small_ok() {
    local d=$1
    (( $(find "$d" -mindepth 1 -maxdepth 1 -type d | wc -l) == SMALL_DIRS )) &&
        (( $(find "$d" -type f -size "$((SMALL_KB * 1024))c" | wc -l) == SMALL_DIRS * SMALL_FILES )) &&
        (( $(find "$d" -mindepth 1 | wc -l) == SMALL_DIRS * (SMALL_FILES + 1) ))
}

# Built under a temporary name, so an interrupted build is never taken for a tree.
make_large() {
    if [[ -e $ROOT/large ]]; then
        large_ok "$ROOT/large" ||
            die "$ROOT/large is not $LARGE_FILES x $LARGE_MB MiB; remove it or choose another BENCH_DIR"
        return
    fi
    echo "building $ROOT/large ($LARGE_FILES x $LARGE_MB MiB)"
    rm -rf "$ROOT/large.partial"
    mkdir -p "$ROOT/large.partial"
    local i
    for ((i = 1; i <= LARGE_FILES; i++)); do
        head -c $((LARGE_MB << 20)) /dev/urandom >"$ROOT/large.partial/f$i.bin"
    done
    mv "$ROOT/large.partial" "$ROOT/large"
}

make_small() {
    if [[ -e $ROOT/small ]]; then
        small_ok "$ROOT/small" ||
            die "$ROOT/small is not $SMALL_DIRS x $SMALL_FILES files of $SMALL_KB KiB; remove it or choose another BENCH_DIR"
        return
    fi
    echo "building $ROOT/small ($SMALL_DIRS folders x $SMALL_FILES files of $SMALL_KB KiB)"
    rm -rf "$ROOT/small.partial"
    local d f
    for ((d = 1; d <= SMALL_DIRS; d++)); do
        mkdir -p "$ROOT/small.partial/d$d"
        for ((f = 1; f <= SMALL_FILES; f++)); do
            head -c $((SMALL_KB * 1024)) /dev/urandom >"$ROOT/small.partial/d$d/f$f"
        done
    done
    mv "$ROOT/small.partial" "$ROOT/small"
}

# The tree of the small-file ENCRYPT/DECRYPT case, "crypt": CRYPT_DIRS folders
# of CRYPT_FILES files of 512 to 8192 bytes, sizes and contents drawn from a
# fixed seed, so every machine builds the same tree.
crypt_ok() {
    local d=$1
    (( $(find "$d" -mindepth 1 -maxdepth 1 -type d | wc -l) == CRYPT_DIRS )) &&
        (( $(find "$d" -type f | wc -l) == CRYPT_DIRS * CRYPT_FILES )) &&
        (( $(find "$d" -mindepth 1 | wc -l) == CRYPT_DIRS * (CRYPT_FILES + 1) ))
}

make_crypt() {
    if [[ -e $ROOT/crypt ]]; then
        crypt_ok "$ROOT/crypt" ||
            die "$ROOT/crypt is not $CRYPT_DIRS folders x $CRYPT_FILES files; remove it or choose another BENCH_DIR"
        return
    fi
    echo "building $ROOT/crypt ($CRYPT_DIRS folders x $CRYPT_FILES files of 0.5-8 KB)"
    rm -rf "$ROOT/crypt.partial"
    python3 - "$ROOT/crypt.partial" "$CRYPT_DIRS" "$CRYPT_FILES" <<'PY' || die "building $ROOT/crypt failed"
import os, random, sys
root, dirs, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(20260101)
for d in range(1, dirs + 1):
    folder = os.path.join(root, "d%d" % d)
    os.makedirs(folder)
    for f in range(1, files + 1):
        with open(os.path.join(folder, "f%d.dat" % f), "wb") as out:
            out.write(rng.randbytes(rng.randint(512, 8192)))
PY
    mv "$ROOT/crypt.partial" "$ROOT/crypt"
}

# One folder of MEMORY_FILES empty files, "flat", for the memory case.
make_flat() {
    if [[ -e $ROOT/flat ]]; then
        (( $(find "$ROOT/flat" -mindepth 1 -maxdepth 1 -type f -empty | wc -l) == MEMORY_FILES )) &&
            (( $(find "$ROOT/flat" -mindepth 1 | wc -l) == MEMORY_FILES )) ||
            die "$ROOT/flat is not $MEMORY_FILES empty files; remove it or choose another BENCH_DIR"
        return
    fi
    echo "building $ROOT/flat ($MEMORY_FILES empty files)"
    rm -rf "$ROOT/flat.partial"
    mkdir -p "$ROOT/flat.partial"
    (cd "$ROOT/flat.partial" && seq -f 'e%06g' 1 "$MEMORY_FILES" | xargs touch) ||
        die "building $ROOT/flat failed"
    mv "$ROOT/flat.partial" "$ROOT/flat"
}
