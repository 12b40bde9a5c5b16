#!/bin/sh
# Runs a test binary on a private X server when xvfb-run and xclip exist;
# otherwise on the offscreen platform, where the test skips itself.
if command -v xvfb-run >/dev/null 2>&1 && command -v xclip >/dev/null 2>&1; then
    exec xvfb-run -a env QT_QPA_PLATFORM=xcb "$@"
fi
exec env QT_QPA_PLATFORM=offscreen "$@"
