#!/usr/bin/env bash
# Inside a private D-Bus session: unlock a throw-away login keyring, then run ctest on the build
# with the arguments given.
#   session-tests.sh <build> <ctest arguments...>
set -euo pipefail
build="$1"
shift
printf %s quorvane-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
# A busy machine may take long to start the keyring: a minute of looks, and then it is said.
keyring=""
for _ in $(seq 1 600); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; then
    keyring=up
    break
  fi
  sleep 0.1
done
[ -n "$keyring" ] || echo "the keyring did not come up on the session bus after a minute" >&2
exec ctest --test-dir "$build" "$@"
