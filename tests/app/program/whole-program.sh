#!/usr/bin/env bash
# The whole program on the test display, in a private session with the desktop's calendar
# service: a meeting two minutes ahead with a lead time of one minute must cover the screen at
# its trigger second. Keeps screenshots of the tray menu and of the alert.
#   whole-program.sh <program> <seeder> <artifact folder>      (DISPLAY set)
# It makes its own folders and private D-Bus session: the desktop's calendar service, started by
# that bus, takes HOME and the XDG folders from the bus, so they are set before the bus starts.
set -euo pipefail
program="$1"
seeder="$2"
artifacts="$3"
mkdir -p "$artifacts"

if [ -z "${QUORVANE_WHOLE_PROGRAM_ROOT:-}" ]; then
  # shellcheck source=../../support/private-session.sh
  source "$(dirname "${BASH_SOURCE[0]}")/../../support/private-session.sh"
  root="$(mktemp -d /tmp/quorvane-whole.XXXXXX)"
  mkdir -p "$root"/{home,config,data,cache,runtime}
  chmod 0700 "$root/runtime"
  private_bus_config "$root/bus"
  status=0
  (
    export QUORVANE_WHOLE_PROGRAM_ROOT="$root"
    export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" XDG_CACHE_HOME="$root/cache"
    export XDG_RUNTIME_DIR="$root/runtime" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 QT_QPA_PLATFORM=xcb
    exec dbus-run-session --config-file="$root/bus/bus.conf" -- "$0" "$@"
  ) || status=$?
  remove_private_folder "$root"
  exit "$status"
fi

root="$QUORVANE_WHOLE_PROGRAM_ROOT"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
}
trap cleanup EXIT

# The seeding client leaves the calendar library's own allocations behind when it exits.
start="$(ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$seeder")"
trigger=$((start - 60))
"$program" >"$root/program.log" 2>&1 &
pid=$!

read -r screen_width screen_height < <(xdpyinfo | awk '/dimensions:/ { split($2, size, "x"); print size[1], size[2] }')

# The program's visible windows other than its tray icon and a full-screen alert: an open menu.
menu_window() {
  local window
  for window in $(xdotool search --pid "$pid" --onlyvisible 2>/dev/null || true); do
    eval "$(xdotool getwindowgeometry --shell "$window")"
    if [ "$WIDTH" -ge 64 ] && [ "$WIDTH" -lt "$screen_width" ]; then
      echo "$window"
      return 0
    fi
  done
  return 1
}

# The tray icon: the program's small window embedded in the tray host, looked up once the first
# calendar pass has filled the upcoming list and the tray has settled. A left click on it opens
# the tray menu, as a user's click does.
sleep 3
icon=""
for _ in $(seq 1 100); do
  for window in $(xdotool search --pid "$pid" --onlyvisible 2>/dev/null || true); do
    eval "$(xdotool getwindowgeometry --shell "$window")"
    if [ "$WIDTH" -lt 64 ]; then icon="$X $Y $WIDTH $HEIGHT"; break 2; fi
  done
  sleep 0.1
done
if [ -n "$icon" ]; then
  read -r x y w h <<<"$icon"
  xdotool mousemove $((x + w / 2)) $((y + h / 2))
  sleep 0.3
  xdotool click 1
  menu=""
  for _ in $(seq 1 30); do
    menu="$(menu_window)" && break
    sleep 0.1
  done
  [ -n "$menu" ] || { echo "a click on the tray icon at $x,$y did not open the tray menu" >&2; exit 1; }
  sleep 0.5
  import -window root "$artifacts/program-tray-menu.png"
  xdotool key Escape
  for _ in $(seq 1 30); do
    menu_window >/dev/null || break
    sleep 0.1
  done
else
  echo "no tray icon appeared (no tray host?)" >&2
fi

# The alert: a window of the program that covers the whole screen.
deadline=$((trigger + 20))
shown=""
while [ "$(date +%s)" -le "$deadline" ]; do
  for window in $(xdotool search --pid "$pid" --onlyvisible 2>/dev/null || true); do
    eval "$(xdotool getwindowgeometry --shell "$window")"
    if [ "$WIDTH" -ge "$screen_width" ] && [ "$HEIGHT" -ge "$screen_height" ]; then
      shown="$(date +%s.%N)"
      break 2
    fi
  done
  sleep 0.05
done
[ -n "$shown" ] || { echo "no alert by $deadline (trigger $trigger)"; tail -20 "$root/program.log"; exit 1; }
sleep 0.5
import -window root "$artifacts/program-alert.png"
late=$(awk -v shown="$shown" -v trigger="$trigger" 'BEGIN { printf "%.3f", shown - trigger }')
echo "alert shown ${late} s after its trigger"
# Never before its trigger. How soon after it is the alert benchmark's to measure: here a loaded
# machine may take seconds to draw the window, which must not fail the run; an alert still
# missing 20 s after its trigger does (above).
awk -v late="$late" 'BEGIN { exit !(late >= -0.05) }' || { echo "shown before its trigger" >&2; exit 1; }
