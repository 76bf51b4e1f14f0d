#!/usr/bin/env bash
# Inside a private D-Bus session: unlock a throw-away login keyring, then run ctest on the build
# with the arguments given.
#   session-tests.sh <build> <ctest arguments...>
set -euo pipefail
build="$1"
shift
printf %s quorvane-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
for _ in $(seq 1 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; then
    break
  fi
  sleep 0.1
done
exec ctest --test-dir "$build" "$@"
