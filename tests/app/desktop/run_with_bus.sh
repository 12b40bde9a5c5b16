#!/bin/sh
# Runs a test binary on a private session bus (dbus-run-session) while
# dbus-monitor records the bus into MONITOR_LOG; afterwards the record must
# hold the notification calls and the launcher-entry signals the test made.
# Exits 77 (skipped) without dbus-run-session or dbus-monitor.
#   run_with_bus.sh MONITOR_LOG TEST_BINARY [ARGS...]
if [ "$1" != "--on-bus" ]; then
    if ! command -v dbus-run-session >/dev/null 2>&1 ||
        ! command -v dbus-monitor >/dev/null 2>&1; then
        echo "dbus-run-session or dbus-monitor is missing: skipped"
        exit 77
    fi
    exec dbus-run-session -- sh "$0" --on-bus "$@"
fi
shift
log="$1"
shift
dbus-monitor --session "type='method_call',interface='org.freedesktop.Notifications'" \
    "type='signal',interface='org.freedesktop.Notifications'" \
    "type='signal',interface='com.canonical.Unity.LauncherEntry'" >"$log" 2>&1 &
monitor=$!
# The monitor has attached once it printed its own name's arrival.
tries=0
while [ ! -s "$log" ] && [ $tries -lt 100 ]; do
    sleep 0.05
    tries=$((tries + 1))
done
"$@"
rc=$?
sleep 0.2
kill "$monitor" 2>/dev/null
wait "$monitor" 2>/dev/null
[ $rc -eq 0 ] || exit $rc
for expected in "member=Notify" "string \"Kestrovane\"" "member=ActionInvoked" \
    "interface=com.canonical.Unity.LauncherEntry; member=Update" \
    "string \"application://org.kestrovane.Kestrovane.desktop\"" "string \"progress-visible\""; do
    if ! grep -q "$expected" "$log"; then
        echo "dbus-monitor did not see: $expected (record: $log)"
        exit 1
    fi
done
echo "dbus-monitor record: $log"
