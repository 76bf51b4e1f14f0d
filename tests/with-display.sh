#!/usr/bin/env bash
# Runs a command on a private X display with a window manager and a tray host, as a desktop
# session would have them: Xvfb, openbox and trayer. The display number is the first free one
# from 117 up; the command sees it in DISPLAY.
set -euo pipefail

display=""
for number in $(seq 117 140); do
  if [ ! -e "/tmp/.X${number}-lock" ] && [ ! -e "/tmp/.X11-unix/X${number}" ]; then
    display=":${number}"
    break
  fi
done
[ -n "$display" ] || { echo "no free X display" >&2; exit 1; }

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  xdpyinfo -display "$display" >/dev/null 2>&1 && break
  sleep 0.05
done
export DISPLAY="$display"
unset WAYLAND_DISPLAY
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
trayer --edge top --align right --widthtype request --height 28 --SetDockType true --transparent false \
  >/dev/null 2>&1 &
pids+=($!)
sleep 0.5

status=0
"$@" || status=$?
exit $status
