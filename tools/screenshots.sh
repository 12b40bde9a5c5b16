#!/usr/bin/env bash
# Makes PNG screenshots of the desktop program (main window with a running and
# a finished job, every wizard page, the Change Drivers, Enter Password and
# About dialogs) in English and in Chinese, under a virtual X display, with a
# temporary data folder and settings.
#   tools/screenshots.sh [OUTDIR]     (default: docs/screenshots)
# BUILD_DIR names a configured build folder with the tests (default build-test).
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-docs/screenshots}")"
build="${BUILD_DIR:-build-test}"
cmake --build "$build" -j2 --target kestrovane-screenshots
program="$build/tests/app/kestrovane-screenshots"
work="$(mktemp -d /tmp/kv.XXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
for language in en_US zh_CN; do
    mkdir -p "$work/$language"
    # Leak reports of a sanitizer build say nothing about the pictures.
    env XDG_CONFIG_HOME="$work/$language/config" XDG_DATA_HOME="$work/$language/share" \
        HOME="$work/$language" LANG="$language.UTF-8" ASAN_OPTIONS=detect_leaks=0 \
        xvfb-run -a -s "-screen 0 1600x1000x24" \
        "$program" "$out" "$language" "$work/$language"
done
