#!/usr/bin/env bash
# A new user's first run on a display of its own: a fresh profile whose desktop calendar service holds
# two calendars, written in a session of their own beforehand; then the onboarding test in a
# private session with an unlocked throw-away keyring, where the calendar service is either
# reachable from the start or hidden (its D-Bus service files kept out of the bus's service
# folder until the test moves them in).
#   new-user.sh <test program> <seeder> reachable|hidden
set -euo pipefail
program="$1"
seeder="$2"
mode="$3"
case "$mode" in
  reachable) test_name="NewUserOnDisplay.CalendarServiceReachable" ;;
  hidden) test_name="NewUserOnDisplay.CalendarServiceHiddenAtFirst" ;;
  *)
    echo "the mode must be reachable or hidden" >&2
    exit 2
    ;;
esac

# shellcheck source=../../support/private-session.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../support/private-session.sh"
# shellcheck source=../../support/private-display.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../support/private-display.sh"
root="$(mktemp -d /tmp/quorvane-new-user.XXXXXX)"
trap 'stop_private_display; remove_private_folder "$root"' EXIT
mkdir -p "$root"/{home,config,data,cache,runtime,calendar-services}
chmod 0700 "$root/runtime"
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" XDG_CACHE_HOME="$root/cache"
export XDG_RUNTIME_DIR="$root/runtime" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 QT_QPA_PLATFORM=xcb
unset XAUTHORITY WAYLAND_DISPLAY
# A display of its own, so that the test may run beside the other whole-program tests.
start_private_display "$root/display" 1920x1080 tray
export DISPLAY="$private_display"

# The buses activate services from folders of their own: every session service of the system,
# and for the test's bus the calendar service's files apart in a folder of their own.
private_bus_config "$root" "$root/calendar-services"

# The calendars, through the calendar service of an ordinary session, which ends with its bus.
# The seeding client leaves the calendar library's own allocations behind when it exits.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" dbus-run-session --config-file="$root/bus.conf" -- "$seeder"

for file in "$root/services"/org.gnome.evolution.dataserver.*.service; do
  if [ -e "$file" ]; then mv "$file" "$root/calendar-services/"; fi
done
ls "$root/calendar-services"/*.service >/dev/null 2>&1 || { echo "the calendar service is not installed" >&2; exit 1; }
if [ "$mode" = hidden ]; then
  mv "$root/calendar-services" "$root/calendar-services.hidden"
  mkdir "$root/calendar-services"
  export QUORVANE_TEST_HIDDEN_SERVICES="$root/calendar-services.hidden"
  export QUORVANE_TEST_SERVICE_FOLDER="$root/calendar-services"
fi

# A sanitized run unwinds fully here, so that the suppressions can see the calendar service's frames.
export ASAN_OPTIONS="${QUORVANE_SESSION_ASAN_OPTIONS:-${ASAN_OPTIONS:-}}"
# shellcheck disable=SC2016
dbus-run-session --config-file="$root/bus.conf" -- bash -c '
  set -euo pipefail
  printf %s quorvane-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  for _ in $(seq 1 600); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
    sleep 0.1
  done
  exec "$1" --gtest_filter="$2"
' new-user "$program" "$test_name"
