#!/usr/bin/env bash
# Runs a command (the tests) inside a private D-Bus session with a GNOME Keyring of its
# own, so that the keyring tests never touch the user's keyring. The keyring lives in
# a temporary folder and ends with the session. Its bus address is handed on as
# KESTROVA_TEST_DBUS_ADDRESS: every test program runs without a session bus
# (tests/support/isolated.sh) unless it asks for this one.
set -euo pipefail
if [ -z "${KESTROVA_TEST_SESSION:-}" ]; then
    exec env KESTROVA_TEST_SESSION=1 dbus-run-session -- "$0" "$@"
fi
home=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-keyring.XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/data" "$home/runtime"
chmod 700 "$home/runtime"
# --unlock makes and opens a login keyring with the password on standard input, so
# that nothing ever prompts.
printf 'kestrova-test' | HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime" \
    gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null ||
    { echo "gnome-keyring-daemon did not start" >&2; exit 1; }
export KESTROVA_TEST_DBUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"
"$@"
