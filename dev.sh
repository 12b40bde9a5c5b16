#!/usr/bin/env bash
# One entry point for setting up, building, running and testing Kestrovane on
# Debian 12. Run as root (or with sudo rights) on a fresh machine:
#   ./dev.sh run  [paths...]  build and start the desktop program kestrovane
#                             (without a display it names kestrovane-cli instead)
#   ./dev.sh test             build with ASan+UBSan and run every test
#   ./dev.sh format           format every C/C++ file with clang-format and .clang-format
#   ./dev.sh fuzz SECONDS [target...]   build the libFuzzer targets with clang and fuzz each
#   ./dev.sh package          build the Debian package kestrovane_<version>_<arch>.deb
#                             (Release, in build-package/)
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(build-essential cmake ninja-build pkg-config git libbenchmark-dev
          libgtest-dev libgmock-dev googletest libssl-dev libcli11-dev nlohmann-json3-dev
          zlib1g-dev libminizip-dev libarchive-dev zip unzip python3 libarchive-tools
          qt6-base-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools libgl-dev
          xvfb xauth xclip fonts-noto-cjk
          fusefat dosfstools fuse3 clang-format libxxhash-dev libexif-dev
          # gio with its trash backend and a session bus: the Trash's interop test
          libglib2.0-bin gvfs dbus
          # saved passwords in the keyring, and its test with a real keyring
          libsecret-1-dev libsecret-tools gnome-keyring
          # AES zips made and read by other tools, and the peer of the encryption benchmark
          p7zip-full age)

install_packages() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
    done
    if ((${#missing[@]})); then
        local sudo=""
        [[ $(id -u) -ne 0 ]] && sudo="sudo"
        echo "Installing: ${missing[*]}"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
    fi
}

jobs_count() { nproc 2>/dev/null || echo 2; }

cmd="${1:-}"
shift || true
case "$cmd" in
  run)
    install_packages
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF >/dev/null
    cmake --build build -j "$(jobs_count)" --target kestrovane kestrovane-cli
    exec build/src/app/kestrovane "$@"
    ;;
  test)
    install_packages
    cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_SANITIZE=ON \
          -DKV_BUILD_BENCH=OFF >/dev/null
    cmake --build build-test -j "$(jobs_count)"
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ctest --test-dir build-test --output-on-failure -j "$(jobs_count)"
    ;;
  format)
    PACKAGES=(clang-format)
    install_packages
    exec tools/check_format.sh --fix
    ;;
  fuzz)
    PACKAGES+=(clang libclang-rt-dev ccache)
    install_packages
    exec tests/fuzz/run_fuzzers.sh "$@"
    ;;
  package)
    # The package: a Release build installed under /usr by cpack, its
    # library dependencies filled in by dpkg-shlibdeps (dpkg-dev, file).
    PACKAGES+=(dpkg-dev file)
    install_packages
    cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF \
          -DKV_BUILD_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
    cmake --build build-package -j "$(jobs_count)"
    (cd build-package && cpack -G DEB)
    ls -1 "$PWD"/build-package/kestrovane_*.deb
    ;;
  *)
    echo "usage: $0 run [paths...] | test | format | fuzz SECONDS [target...] | package" >&2
    exit 2
    ;;
esac
