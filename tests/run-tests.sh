#!/usr/bin/env bash
# Runs every test: unit tests directly, then the tests that need the calendar store or the
# keyring inside a private D-Bus session with throw-away XDG folders.
#
# Tests labelled "display" (a test folder's display/ subfolder, see cmake/QuorvaneFolders.cmake)
# drive real windows. For them this script starts a private X server, Xvfb on the first free
# display number (-displayfd picks it; local socket only), with openbox as the window manager and
# trayer as the tray host, and runs them last with DISPLAY pointing at it; every other test runs
# without a display (a keyring that sees one would put up its unlock prompt there) on Qt's
# offscreen platform.
# Screenshots they take land in <build>/artifacts.
set -euo pipefail
build="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

sandbox="$(mktemp -d /tmp/quorvane-tests.XXXXXX)"
xvfb_pid=""
openbox_pid=""
trayer_pid=""
cleanup() {
  [ -n "$trayer_pid" ] && kill "$trayer_pid" 2>/dev/null || true
  [ -n "$openbox_pid" ] && kill "$openbox_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$sandbox"
}
trap cleanup EXIT
mkdir -p "$sandbox"/{home,config,data,cache,runtime}
chmod 0700 "$sandbox/runtime"

export HOME="$sandbox/home" XDG_CONFIG_HOME="$sandbox/config" XDG_DATA_HOME="$sandbox/data"
export XDG_CACHE_HOME="$sandbox/cache" XDG_RUNTIME_DIR="$sandbox/runtime"
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 QT_QPA_PLATFORM=offscreen
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY XAUTHORITY

has_tests() { ctest --test-dir "$build" -N -L "$1" | grep -q "Total Tests: [1-9]"; }

start_display() {
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$sandbox/display" >"$sandbox/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    [ -s "$sandbox/display" ] && break
    sleep 0.1
  done
  [ -s "$sandbox/display" ] || { echo "Xvfb did not start:" >&2; cat "$sandbox/xvfb.log" >&2; exit 1; }
  display=":$(head -n1 "$sandbox/display")"
  DISPLAY="$display" openbox --sm-disable >"$sandbox/openbox.log" 2>&1 &
  openbox_pid=$!
  # The window manager is ready once it has announced itself on the root window.
  for _ in $(seq 1 50); do
    DISPLAY="$display" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
  done
  # A tray host, as a desktop panel would offer one, for the tray icon's tests.
  if command -v trayer >/dev/null; then
    DISPLAY="$display" trayer --edge top --align right --widthtype request --height 28 --SetDockType true \
      --transparent false >"$sandbox/trayer.log" 2>&1 &
    trayer_pid=$!
    for _ in $(seq 1 50); do
      DISPLAY="$display" xdotool search --class trayer >/dev/null 2>&1 && break
      sleep 0.1
    done
  fi
  mkdir -p "$build/artifacts"
}

jobs="$(nproc)"
status=0
if has_tests session; then
  dbus-run-session -- "$here/session-tests.sh" "$build" "$jobs" || status=$?
else
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 -LE display || status=$?
fi
if has_tests display; then
  start_display
  DISPLAY="$display" ctest --test-dir "$build" --output-on-failure --timeout 300 -L display || status=$?
fi
exit $status
