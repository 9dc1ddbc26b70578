#!/usr/bin/env bash
# Runs one test program on a private X server (Xvfb) with a small window manager
# (openbox), where window activation, focus and double clicks behave as on a desktop.
# The server and the window manager end with the test.
set -u
for display in $(seq 90 190); do
    [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ] || break
done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $wm $xvfb 2>/dev/null; wait 2>/dev/null' EXIT
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
for _ in $(seq 50); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
sleep 0.5
"$@"
