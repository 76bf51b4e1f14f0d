#!/usr/bin/env bash
# Inside a private D-Bus session: unlock a throw-away login keyring, then run every test.
set -euo pipefail
build="$1"
jobs="$2"
printf %s quorvane-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
for _ in $(seq 1 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; then
    break
  fi
  sleep 0.1
done
status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 -LE "session|display" || status=$?
# A sanitized run unwinds fully here, so that the suppressions can see the calendar service's frames.
ASAN_OPTIONS="${QUORVANE_SESSION_ASAN_OPTIONS:-${ASAN_OPTIONS:-}}" \
  ctest --test-dir "$build" --output-on-failure -j 1 --timeout 300 -L session || status=$?
exit $status
