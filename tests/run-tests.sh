#!/usr/bin/env bash
# Runs every test: unit tests directly, then the tests that need the calendar store or the
# keyring inside a private D-Bus session with throw-away XDG folders.
set -euo pipefail
build="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

sandbox="$(mktemp -d /tmp/quorvane-tests.XXXXXX)"
trap 'rm -rf "$sandbox"' EXIT
mkdir -p "$sandbox"/{home,config,data,cache,runtime}
chmod 0700 "$sandbox/runtime"

export HOME="$sandbox/home" XDG_CONFIG_HOME="$sandbox/config" XDG_DATA_HOME="$sandbox/data"
export XDG_CACHE_HOME="$sandbox/cache" XDG_RUNTIME_DIR="$sandbox/runtime"
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 QT_QPA_PLATFORM=offscreen
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY

jobs="$(nproc)"
if ctest --test-dir "$build" -N -L session | grep -q "Total Tests: [1-9]"; then
  exec dbus-run-session -- "$here/session-tests.sh" "$build" "$jobs"
fi
exec ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300
