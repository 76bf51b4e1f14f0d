#!/usr/bin/env bash
# The whole program on the test display, in a private session with the desktop's calendar
# service: a meeting two minutes ahead with a lead time of one minute must cover the screen at
# its trigger second. Keeps screenshots of the tray menu and of the alert.
#   whole-program.sh <program> <seeder> <artifact folder>      (inside dbus-run-session, DISPLAY set)
set -euo pipefail
program="$1"
seeder="$2"
artifacts="$3"
mkdir -p "$artifacts"

root="$(mktemp -d /tmp/quorvane-whole.XXXXXX)"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT
mkdir -p "$root"/{home,config,data,cache,runtime}
chmod 0700 "$root/runtime"
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" XDG_CACHE_HOME="$root/cache"
export XDG_RUNTIME_DIR="$root/runtime" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 QT_QPA_PLATFORM=xcb

# The seeding client leaves the calendar library's own allocations behind when it exits.
start="$(ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$seeder")"
trigger=$((start - 60))
"$program" >"$root/program.log" 2>&1 &
pid=$!

# The tray icon: the program's small window embedded in the tray host, looked up once the first
# calendar pass has filled the upcoming list and the tray has settled.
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
  sleep 1
  import -window root "$artifacts/program-tray-menu.png"
  xdotool key Escape
else
  echo "no tray icon appeared (no tray host?)" >&2
fi

# The alert: a window of the program that covers the whole screen.
read -r screen_width screen_height < <(xdpyinfo | awk '/dimensions:/ { split($2, size, "x"); print size[1], size[2] }')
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
awk -v late="$late" 'BEGIN { exit !(late >= -0.05 && late <= 1.0) }' || { echo "not at its trigger second" >&2; exit 1; }
