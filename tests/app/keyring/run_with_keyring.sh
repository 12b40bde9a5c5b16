#!/bin/sh
# Runs the keyring test program against a real Secret Service: a private
# session bus (dbus-run-session) with gnome-keyring-daemon, unlocked with an
# empty password (an empty line on its input), in a throw-away home; then
# checks with secret-tool that the password the program saved is in the
# keyring under its identifier. Exits 77 (skipped) when a tool is missing.
set -eu
program=$1
for tool in dbus-run-session dbus-send gnome-keyring-daemon secret-tool; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed"
        exit 77
    fi
done
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/share" XDG_CONFIG_HOME="$home/config"
export XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
export KV_KEYRING_TEST_REQUIRED=1
exec dbus-run-session -- sh -eu -c '
    printf "\\n" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null &
    keyring=$!
    trap "kill $keyring 2>/dev/null || true" EXIT
    tries=0
    # Ready once the daemon owns its name (asking the service before that
    # would start a second one through D-Bus activation) and the login
    # collection, made from the empty password, is there.
    ready() {
        dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q true &&
        dbus-send --session --print-reply --dest=org.freedesktop.secrets \
            /org/freedesktop/secrets org.freedesktop.DBus.Properties.Get \
            string:org.freedesktop.Secret.Service string:Collections | grep -q collection/login
    }
    until ready 2>/dev/null; do
        tries=$((tries + 1))
        if [ $tries -gt 100 ]; then echo "the keyring did not start" >&2; exit 1; fi
        sleep 0.1
    done
    "$0"
    found=$(secret-tool lookup identifier kv-keyring-test)
    if [ "$found" != "keyring-pw" ]; then
        echo "secret-tool lookup found \"$found\", not the saved password" >&2
        exit 1
    fi
    echo "secret-tool lookup found the saved password"
' "$program"
