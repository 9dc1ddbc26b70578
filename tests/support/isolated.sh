#!/usr/bin/env bash
# Runs one test program with its own empty home and XDG folders, removed afterwards.
set -u
root=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-test.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home" "$root/config" "$root/data" "$root/runtime" "$root/tmp"
chmod 700 "$root/runtime"
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" \
       XDG_RUNTIME_DIR="$root/runtime" TMPDIR="$root/tmp"
# No session bus: the desktop's keyring is the user's. The keyring tests use the
# private one of KESTROVA_TEST_DBUS_ADDRESS.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$root/runtime/no-bus"
"$@"
