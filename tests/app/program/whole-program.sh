#!/usr/bin/env bash
# The whole program on the test display, in a private session with the desktop's calendar
# service: a meeting two minutes ahead with a lead time of one minute must cover the screen at
# its trigger second. Keeps screenshots of the alert and, after it, of the tray menu.
#   whole-program.sh <program> <seeder> <artifact folder>      (DISPLAY set)
set -euo pipefail
# shellcheck source=program-display.sh
source "$(dirname "${BASH_SOURCE[0]}")/program-display.sh"
run_in_private_session "$0" "$@"
program="$1"
seeder="$2"
artifacts="$3"
mkdir -p "$artifacts"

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

shown="$(wait_for_alert "$pid" $((trigger + 20)))" || {
  echo "no alert by $((trigger + 20)) (trigger $trigger)"
  tail -20 "$root/program.log"
  exit 1
}
sleep 0.5
import -window root "$artifacts/program-alert.png"
late="$(seconds_between "$trigger" "$shown")"
echo "alert shown ${late} s after its trigger"
# Never before its trigger. How soon after it is the alert benchmark's to measure: here a loaded
# machine may take seconds to draw the window, which must not fail the run; an alert still
# missing 20 s after its trigger does (above).
awk -v late="$late" 'BEGIN { exit !(late >= -0.05) }' || { echo "shown before its trigger" >&2; exit 1; }

# Then the tray menu, once the alert is dismissed and the menu, read as a tray host reads it,
# lists the meeting with no pass running. It comes after the alert, so that a machine slow to
# make its first pass never has the alert cover the tray as the menu is opened.
dismiss_alert "$pid" || { echo "Escape did not dismiss the alert" >&2; exit 1; }
menu_lists_the_meeting() {
  local labels
  labels="$(tray_menu_labels "$pid" 2>/dev/null)" || return 1
  [[ "$labels" == *"Quarterly planning"* && "$labels" != *"Refreshing"* ]]
}
wait_for 600 menu_lists_the_meeting || {
  echo "the tray menu does not list the meeting: $(tray_menu_labels "$pid" 2>&1)" >&2
  exit 1
}
if wait_for_tray_icon "$pid" 100; then
  open_tray_menu "$pid" "$artifacts/program-tray-menu.png" >/dev/null
else
  echo "no tray icon appeared (no tray host?)" >&2
fi
