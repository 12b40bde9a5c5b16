#!/usr/bin/env bash
# Makes PNG screenshots of the desktop program (main window with a running and
# a finished job, every wizard page, the Change Drivers, Enter Password,
# About and Template Help windows, the menus) in English and in Chinese,
# under a virtual X display, with a temporary data folder and settings.
#   tools/screenshots.sh [OUTDIR]     (default: docs/screenshots)
# BUILD_DIR names a configured build folder with the tests (default build-test).
#
# The pictures show a clean, made-up machine: the user alex with a home of
# Photos, Documents and Music, and a USB drive mounted at /media/alex/USB.
# As root (or where unprivileged user namespaces are allowed) the program
# runs in a private mount namespace, in a root folder of its own that holds
# the system's /usr, a copy of /etc and the kernel's folders beside the
# made-up /home and /media, so neither the machine's own folders nor a
# temporary folder shows, and nothing of the machine is changed. Elsewhere
# the same layout is made inside the temporary folder.
set -euo pipefail
self="$(realpath "$0")"
cd "$(dirname "$self")/.."
out="$(realpath -m "${1:-docs/screenshots}")"
build="$(realpath -m "${BUILD_DIR:-build-test}")"
program="$build/tests/app/kestrovane-screenshots"

if [[ "${KV_SHOTS_INSIDE:-}" != 1 ]]; then
    cmake --build "$build" -j2 --target kestrovane-screenshots
    mkdir -p "$out"
    flags=(-m)
    [[ "$(id -u)" == 0 ]] || flags+=(--map-root-user)
    if unshare "${flags[@]}" true 2>/dev/null; then
        # The mounts live and die with the namespace; the temporary folder
        # is removed from outside it, where it holds no mounts.
        work="$(mktemp -d /tmp/kv.XXXX)"
        status=0
        unshare "${flags[@]}" env KV_SHOTS_INSIDE=1 KV_SHOTS_PRIVATE=1 KV_SHOTS_WORK="$work" \
            BUILD_DIR="$build" "$self" "$out" || status=$?
        rm -rf "$work"
        exit "$status"
    fi
    echo "no private mount namespace: the home lives in the temporary folder" >&2
    exec env KV_SHOTS_INSIDE=1 BUILD_DIR="$build" "$self" "$out"
fi

mkdir -p "$out"
if [[ "${KV_SHOTS_PRIVATE:-}" == 1 ]]; then
    work="$KV_SHOTS_WORK"
    # The made-up machine's root (a mount of its own, so that it is a
    # drive): the system's programs, a copy of its settings, the kernel's
    # folders, an empty /tmp, the program in /opt.
    root="$work/root"
    mkdir -p "$root"
    mount --bind "$root" "$root"
    for folder in usr dev proc sys; do
        mkdir -p "$root/$folder"
        mount --rbind "/$folder" "$root/$folder"
    done
    cp -a /etc "$root/etc"
    for link in bin lib lib64 sbin; do ln -s "usr/$link" "$root/$link"; done
    mkdir -p "$root/tmp" "$root/opt/kestrovane" "$root/home" "$root/media/alex/USB"
    chmod 1777 "$root/tmp"
    cp "$program" "$root/opt/kestrovane/"
else
    work="$(mktemp -d /tmp/kv.XXXX)"
    trap 'rm -rf "$work"' EXIT
fi

for language in en_US zh_CN; do
    # Leak reports of a sanitizer build say nothing about the pictures.
    settings=(USER=alex LOGNAME=alex LANG="$language.UTF-8" ASAN_OPTIONS=detect_leaks=0)
    if [[ "${KV_SHOTS_PRIVATE:-}" == 1 ]]; then
        # A fresh home and USB drive (a drive of its own) for each run.
        rm -rf "$root/home/alex" "$root/tmp/kv"
        mkdir -p "$root/home/alex" "$root/tmp/kv/$language" "$work/usb-$language"
        mount --bind "$work/usb-$language" "$root/media/alex/USB"
        chroot "$root" env -i PATH=/usr/bin:/bin "${settings[@]}" HOME=/home/alex \
            XDG_CONFIG_HOME="/tmp/kv/$language/config" XDG_DATA_HOME="/tmp/kv/$language/share" \
            xvfb-run -a -s "-screen 0 1600x1000x24" \
            /opt/kestrovane/kestrovane-screenshots /tmp/kv/shots "$language" \
            "/tmp/kv/$language" /home/alex /media/alex/USB
        umount "$root/media/alex/USB"
        cp "$root/tmp/kv/shots/"*.png "$out/"
    else
        home="$work/$language/home/alex"
        usb="$work/$language/media/alex/USB"
        mkdir -p "$home" "$usb"
        env "${settings[@]}" HOME="$home" XDG_CONFIG_HOME="$work/$language/config" \
            XDG_DATA_HOME="$work/$language/share" \
            xvfb-run -a -s "-screen 0 1600x1000x24" \
            "$program" "$out" "$language" "$work/$language" "$home" "$usb"
    fi
done
