#!/usr/bin/env bash
# Builds the Debian package (./dev.sh package) and checks it as a user and a
# distribution would: lintian, appstreamcli validate on the metainfo,
# desktop-file-validate on the desktop entry, then installs it with apt-get,
# starts both programs from /usr/bin (the desktop program for a moment under
# xvfb-run, in a throw-away home) and removes it again. Run as root on a
# machine where no other kestrovane package is installed. The checkers'
# output goes to build-package/checks/ for the record.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
for p in lintian appstream desktop-file-utils xvfb xauth; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || need+=("$p")
done
if ((${#need[@]})); then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi

./dev.sh package
deb=$(ls -1t "$PWD"/build-package/kestrovane_*.deb | head -n 1)
checks=build-package/checks
rm -rf "$checks" && mkdir -p "$checks"
stage=$(mktemp -d)
home=$(mktemp -d)
trap 'rm -rf "$stage" "$home"' EXIT
dpkg-deb -x "$deb" "$stage"

failed=0
step() {  # step NAME COMMAND...: runs, keeps its output, notes a failure
    local name=$1
    shift
    if "$@" >"$checks/$name.txt" 2>&1; then
        echo "ok     $name"
    else
        echo "FAILED $name (see $checks/$name.txt)"
        failed=1
    fi
    sed 's/^/       /' "$checks/$name.txt"
}

# lintian fails only on errors; warnings and notes are listed.
step lintian lintian --info --fail-on error "$deb"
step appstreamcli appstreamcli validate --no-net --explain \
    "$stage/usr/share/metainfo/org.kestrovane.Kestrovane.metainfo.xml"
step desktop-file-validate desktop-file-validate \
    "$stage/usr/share/applications/org.kestrovane.Kestrovane.desktop"
step contents dpkg-deb --contents "$deb"
step control dpkg-deb --field "$deb"

# Installed as a user would, then started from the installed paths.
step install env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb"
step cli-help /usr/bin/kestrovane-cli --help
step cli-list env HOME="$home" XDG_DATA_HOME="$home/share" XDG_CONFIG_HOME="$home/config" \
    /usr/bin/kestrovane-cli list
step gui-usage /usr/bin/kestrovane --help
# The window must still be up after three seconds (timeout's status 124),
# owning its job list.
gui_runs() {
    local status=0
    env -u QT_QPA_PLATFORM HOME="$home" XDG_DATA_HOME="$home/share" \
        XDG_CONFIG_HOME="$home/config" xvfb-run -a timeout 3 /usr/bin/kestrovane || status=$?
    [[ $status -eq 124 ]] && echo "kestrovane was running after 3 s" && return 0
    echo "kestrovane ended with status $status"
    return 1
}
step gui-starts gui_runs
step remove env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq kestrovane

exit $failed
