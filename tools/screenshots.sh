#!/usr/bin/env bash
# Makes PNG screenshots of the desktop program (main window with a running and
# a finished job, every wizard page, the Change Drivers, Enter Password,
# About and Template Help windows, the menus) in English and in Chinese,
# under a virtual X display, with a temporary data folder and settings.
#   tools/screenshots.sh [OUTDIR]     (default: docs/screenshots)
# BUILD_DIR names a configured build folder with the tests (default build-test).
#
# The pictures show a clean, made-up home: /home/alex with Photos, Documents
# and Music, and a USB drive mounted at /media/alex/USB. As root (or where
# unprivileged user namespaces are allowed) both are empty file systems of
# their own, mounted in a private mount namespace over /home and /media, so
# the machine's own folders are neither shown nor touched; elsewhere the
# same layout is made inside the temporary folder.
set -euo pipefail
self="$(realpath "$0")"
cd "$(dirname "$self")/.."
out="$(realpath -m "${1:-docs/screenshots}")"
build="$(realpath -m "${BUILD_DIR:-build-test}")"

if [[ "${KV_SHOTS_INSIDE:-}" != 1 ]]; then
    cmake --build "$build" -j2 --target kestrovane-screenshots
    # Into a mount namespace of its own, with /home and /media empty.
    if unshare -m --map-root-user true 2>/dev/null || unshare -m true 2>/dev/null; then
        flags=(-m)
        [[ "$(id -u)" == 0 ]] || flags+=(--map-root-user)
        exec unshare "${flags[@]}" env KV_SHOTS_INSIDE=1 KV_SHOTS_PRIVATE=1 \
            BUILD_DIR="$build" "$self" "$out"
    fi
    echo "no private mount namespace: the home lives in the temporary folder" >&2
    exec env KV_SHOTS_INSIDE=1 BUILD_DIR="$build" "$self" "$out"
fi

program="$build/tests/app/kestrovane-screenshots"
work="$(mktemp -d /tmp/kv.XXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
for language in en_US zh_CN; do
    if [[ "${KV_SHOTS_PRIVATE:-}" == 1 ]]; then
        # Fresh, empty file systems for each language's run.
        mount -t tmpfs home /home
        mount -t tmpfs media /media
        mkdir -p /home/alex /media/alex/USB
        mount -t tmpfs USB /media/alex/USB
        home=/home/alex
        usb=/media/alex/USB
    else
        home="$work/$language/home/alex"
        usb="$work/$language/media/alex/USB"
        mkdir -p "$home" "$usb"
    fi
    mkdir -p "$work/$language"
    # Leak reports of a sanitizer build say nothing about the pictures.
    env XDG_CONFIG_HOME="$work/$language/config" XDG_DATA_HOME="$work/$language/share" \
        HOME="$home" USER=alex LOGNAME=alex LANG="$language.UTF-8" \
        ASAN_OPTIONS=detect_leaks=0 \
        xvfb-run -a -s "-screen 0 1600x1000x24" \
        "$program" "$out" "$language" "$work/$language" "$home" "$usb"
    if [[ "${KV_SHOTS_PRIVATE:-}" == 1 ]]; then
        umount /media/alex/USB /media /home
    fi
done
