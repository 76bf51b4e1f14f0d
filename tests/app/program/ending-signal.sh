#!/usr/bin/env bash
# The whole program on the test display, ended by a signal while the record of a shown alert
# still waits in memory for the preferences file, one signal per run:
#   TERM  a logout, `kill`, the session's service manager;
#   INT   Ctrl+C in the terminal the program runs from.
# Another program holds the preferences file from just before the alert's trigger T until T+7 s,
# so that the alert, shown at T, is confirmed in memory only, and the program's first try at the
# file after T (T+5 s) fails too. The signal comes as soon as the file is free again, long before
# the program's next try (T+15 s): the program must end in order and leave the confirmed delivery
# on the file, and a restart must not show the alert again. Prints how long the program took to
# end.
#   ending-signal.sh <program> <seeder> <lock holder> <artifact folder> <TERM|INT>   (DISPLAY set)
set -euo pipefail
# shellcheck source=program-display.sh
source "$(dirname "${BASH_SOURCE[0]}")/program-display.sh"
run_in_private_session "$0" "$@"
program="$1"
seeder="$2"
holder="$3"
artifacts="$4"
signal="$5"
mkdir -p "$artifacts"

root="$QUORVANE_WHOLE_PROGRAM_ROOT"
file="$XDG_CONFIG_HOME/com.zentrel.Quorvane/preferences.sqlite3"
pid=""
holder_pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  [ -n "$holder_pid" ] && kill "$holder_pid" 2>/dev/null && wait "$holder_pid" 2>/dev/null || true
}
trap cleanup EXIT
fail() {
  echo "SIG$signal: $*" >&2
  tail -20 "$root/program.log" >&2 || true
  exit 1
}

# As a terminal's foreground program gets the signals: a script's background job would have
# Ctrl+C ignored, and a program started so keeps ignoring it.
start_program() {
  env --default-signal=INT,TERM,HUP "$program" >>"$root/program.log" 2>&1 &
  pid=$!
  wait_for_tray_icon "$pid" 200 || fail "no tray icon appeared"
}

# The program's first pass has read its stored data once it has written its history back.
stored_data_read() {
  [ "$(sqlite3 -readonly "$file" "SELECT COUNT(*) FROM preferences WHERE key = 'Vigilet.delivery'" 2>/dev/null)" = 1 ]
}

# The meeting's delivery records as the file holds them.
stored_deliveries() {
  sqlite3 -readonly "$file" "SELECT CAST(value AS TEXT) FROM preferences WHERE key = 'Vigilet.delivery'" 2>&1
}
delivery_confirmed() { stored_deliveries | grep -q "\"status\":\"confirmed\""; }

# The seeding client leaves the calendar library's own allocations behind when it exits.
start="$(ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$seeder" 80)"
trigger=$((start - 60))
release=$((trigger + 7))

start_program
while ! stored_data_read; do
  [ "$EPOCHSECONDS" -lt $((trigger - 2)) ] || fail "the program had not read its stored data by T-2"
  pause 0.1
done
pause_until $((trigger - 1))

# Another program takes the file in an exclusive transaction, which it ends at the release.
coproc HOLDER { "$holder" "$file" "$release"; }
holder_pid=$HOLDER_PID
answer=""
read -r -t 20 answer <&"${HOLDER[0]}" || true
[ "$answer" = held ] || fail "the lock holder did not take the file"

wait_for_alert "$pid" $((trigger + 20)) >/dev/null || fail "no alert by T+20"
import -window root "$artifacts/ending-signal-$signal-alert.png"
wait "$holder_pid" || fail "the lock holder failed"
holder_pid=""
delivery_confirmed && fail "the delivery reached the file before the signal: the file was let go too late"

sent="$(now)"
kill -"$signal" "$pid"
status=0
wait "$pid" || status=$?
pid=""
echo "ended $(seconds_between "$sent" "$(now)") s after SIG$signal, with status $status"
[ "$status" -eq $((128 + $(kill -l "$signal"))) ] || fail "ended with status $status, not by SIG$signal"
delivery_confirmed || fail "the confirmed delivery did not reach the file as the program ended: $(stored_deliveries)"

start_program
deadline=$((EPOCHSECONDS + 10))
while [ "$EPOCHSECONDS" -le "$deadline" ]; do
  has_alert "$pid" && fail "a restart showed the alert again"
  pause 0.1
done
echo "restarted: no alert"
