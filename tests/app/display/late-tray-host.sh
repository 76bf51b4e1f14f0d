#!/usr/bin/env bash
# Runs the late-tray-host test on an X display of its own, with a window manager and no tray, so
# that the test can start the tray after the program.
#   late-tray-host.sh <test program>
set -euo pipefail
program="$1"
folder="$(mktemp -d /tmp/quorvane-late-tray.XXXXXX)"
xvfb_pid=""
openbox_pid=""
cleanup() {
  [ -n "$openbox_pid" ] && kill "$openbox_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$folder"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$folder/display" >"$folder/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -s "$folder/display" ] && break
  sleep 0.1
done
[ -s "$folder/display" ] || { echo "Xvfb did not start" >&2; cat "$folder/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$folder/display")"
openbox --sm-disable >"$folder/openbox.log" 2>&1 &
openbox_pid=$!
for _ in $(seq 1 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done
unset DBUS_SESSION_BUS_ADDRESS
QT_QPA_PLATFORM=xcb "$program" --gtest_filter='LateTrayHost.*'
