#!/usr/bin/env bash
# A new user's first run on the test display: a fresh profile whose desktop calendar service holds
# two calendars, written in a session of their own beforehand; then the onboarding test in a
# private session with an unlocked throw-away keyring, where the calendar service is either
# reachable from the start or hidden (its D-Bus service files kept out of the bus's service
# folder until the test moves them in).
#   new-user.sh <test program> <seeder> reachable|hidden      (DISPLAY set)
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

root="$(mktemp -d /tmp/quorvane-new-user.XXXXXX)"
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/{home,config,data,cache,runtime,services,calendar-services}
chmod 0700 "$root/runtime"
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" XDG_CACHE_HOME="$root/cache"
export XDG_RUNTIME_DIR="$root/runtime" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 QT_QPA_PLATFORM=xcb

# The calendars, through the calendar service of an ordinary session, which ends with its bus.
# The seeding client leaves the calendar library's own allocations behind when it exits.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" dbus-run-session -- "$seeder"

# The test's bus activates services from folders of its own: every service of the system's
# session bus, with the calendar service's files apart in a folder of their own.
for folder in /usr/share/dbus-1/services /usr/local/share/dbus-1/services; do
  [ -d "$folder" ] || continue
  for file in "$folder"/*.service; do
    [ -e "$file" ] || continue
    case "$(basename "$file")" in
      org.gnome.evolution.dataserver.*) cp "$file" "$root/calendar-services/" ;;
      *) cp "$file" "$root/services/" ;;
    esac
  done
done
ls "$root/calendar-services"/*.service >/dev/null 2>&1 || { echo "the calendar service is not installed" >&2; exit 1; }
if [ "$mode" = hidden ]; then
  mv "$root/calendar-services" "$root/calendar-services.hidden"
  mkdir "$root/calendar-services"
  export QUORVANE_TEST_HIDDEN_SERVICES="$root/calendar-services.hidden"
  export QUORVANE_TEST_SERVICE_FOLDER="$root/calendar-services"
fi
sed -e "s#<standard_session_servicedirs */>#<servicedir>$root/services</servicedir><servicedir>$root/calendar-services</servicedir>#" \
  /usr/share/dbus-1/session.conf >"$root/bus.conf"
grep -q "$root/calendar-services" "$root/bus.conf" || { echo "the session bus configuration was not understood" >&2; exit 1; }

# A sanitized run unwinds fully here, so that the suppressions can see the calendar service's frames.
export ASAN_OPTIONS="${QUORVANE_SESSION_ASAN_OPTIONS:-${ASAN_OPTIONS:-}}"
# shellcheck disable=SC2016
dbus-run-session --config-file="$root/bus.conf" -- bash -c '
  set -euo pipefail
  printf %s quorvane-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  for _ in $(seq 1 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
    sleep 0.1
  done
  exec "$1" --gtest_filter="$2"
' new-user "$program" "$test_name"
