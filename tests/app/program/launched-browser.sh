#!/usr/bin/env bash
# The whole program on the test display: a browser that the program starts for a meeting's Join
# lives on when the program ends, whether by a Ctrl+C in its terminal (SIGINT to its whole process
# group) or by the tray menu's Quit. The browser is a stand-in put first on PATH as xdg-open,
# which stays running as a browser does. Each round: a meeting with a link falls due at once
# (lead time one minute, the meeting starts in 20 s), Return on its alert joins it, the stand-in
# starts, the program ends, and the stand-in must still run.
#   launched-browser.sh <program> <seeder> <artifact folder>      (DISPLAY set)
set -euo pipefail
# shellcheck source=program-display.sh
source "$(dirname "${BASH_SOURCE[0]}")/program-display.sh"
run_in_private_session "$0" "$@"
program="$1"
seeder="$2"
artifacts="$3"
mkdir -p "$artifacts"

root="$QUORVANE_WHOLE_PROGRAM_ROOT"
stand_ins="$root/stand-ins"
mkdir -p "$stand_ins"
# The stand-in notes its process id and becomes a process that a SIGINT would end.
cat >"$stand_ins/xdg-open" <<EOF
#!/bin/sh
echo "\$\$" >>"$stand_ins/started"
exec sleep 120
EOF
chmod +x "$stand_ins/xdg-open"
export PATH="$stand_ins:$PATH"

pid=""
browser=""
browsers=()
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  for browser in "${browsers[@]}"; do kill "$browser" 2>/dev/null || true; done
}
trap cleanup EXIT
fail() {
  echo "$*" >&2
  tail -20 "$root/program.log" >&2
  exit 1
}

# A running process (not one that has ended and waits to be collected).
running() { ps -o stat= -p "$1" 2>/dev/null | grep -qv Z; }
# How many times the stand-in browser has started.
browsers_started() { if [ -f "$stand_ins/started" ]; then wc -l <"$stand_ins/started"; else echo 0; fi; }
browser_started_since() { [ "$(browsers_started)" -gt "$1" ]; }

# Starts the program in a process group of its own, as a terminal starts a command, seeds a meeting
# with a link that is due at once, joins it with Return on its alert, and waits for the stand-in
# browser, whose process id it leaves in `browser`.
join_meeting_in_browser() {
  local round="$1" started_before
  started_before="$(browsers_started)"
  # The seeding client leaves the calendar library's own allocations behind when it exits.
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    "$seeder" 20 "https://meet.google.com/abc-defg-hi$round" >/dev/null
  # A command started in the background of a script ignores SIGINT; one typed in a terminal
  # does not.
  setsid env --default-signal=INT "$program" >>"$root/program.log" 2>&1 &
  pid=$!
  wait_for_alert "$pid" $((EPOCHSECONDS + 40)) >/dev/null || fail "$round: no alert for the meeting"
  import -window root "$artifacts/launched-browser-$round-alert.png"
  # Keys that come at once after the alert has the keyboard are taken for typing meant elsewhere.
  press_until Return 6 50 browser_started_since "$started_before" || fail "$round: Join started no browser"
  browser="$(tail -n 1 "$stand_ins/started")"
  browsers+=("$browser")
}

# Waits for the program to end, up to the given number of tenths of a second.
wait_for_end() {
  for _ in $(seq 1 "$1"); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null || true; pid=""; return 0; }
    pause 0.1
  done
  return 1
}

# Round 1: Ctrl+C in the terminal the program runs in reaches its whole process group.
join_meeting_in_browser interrupted
[ "$(ps -o pgid= -p "$pid" | tr -d ' ')" = "$pid" ] || fail "the program does not lead its process group"
kill -INT -- "-$pid"
wait_for_end 100 || fail "SIGINT did not end the program"
running "$browser" || fail "the browser ended with the program's process group"
echo "the browser outlived a SIGINT to the program's process group"

# Round 2: Quit from the tray menu (its Ctrl+Q while it is open), once the program has seen the
# browser through its short wait: the alert goes away then, however late a loaded machine ends it.
join_meeting_in_browser quit
wait_for 600 has_no_alert "$pid" || fail "the alert stayed up after its Join had started the browser"
wait_for_tray_icon "$pid" 100 || fail "no tray icon appeared"
read -r _ x y w h <<<"$(tray_icon "$pid")"
xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
wait_for 100 has_menu_open "$pid" || fail "the tray menu did not open"
xdotool key ctrl+q
wait_for_end 200 || fail "Quit did not end the program"
running "$browser" || fail "the browser ended when the program quit"
echo "the browser outlived the program's Quit"
