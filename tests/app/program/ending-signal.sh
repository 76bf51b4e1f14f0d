#!/usr/bin/env bash
# The whole program on the test display, ended by signals while the record of a shown alert
# still waits in memory for the preferences file, one row per run:
#   TERM      a logout, `kill`, the session's service manager;
#   INT       Ctrl+C in the terminal the program runs from;
#   TERM+HUP  a login session's scope stopped (shutdown, reboot, logout): both back to back.
# Another program holds the preferences file from just before the alert's trigger until the alert
# is on screen, so that the alert is confirmed in memory only. Then the program is stopped
# (SIGSTOP), the file let go, the precondition checked (the delivery is not on the file), the
# signals sent and the program let go on (SIGCONT): it finds the file free and the signals
# waiting, with no try at the file between, however slow this script or the machine is. The
# program must end in order, by one of the signals, and leave the confirmed delivery on the file,
# and a restart must not show the alert again. Prints how long the program took to end.
#   ending-signal.sh <program> <seeder> <lock holder> <artifact folder> <TERM|INT|TERM+HUP>   (DISPLAY set)
set -euo pipefail
# shellcheck source=program-display.sh
source "$(dirname "${BASH_SOURCE[0]}")/program-display.sh"
run_in_private_session "$0" "$@"
program="$1"
seeder="$2"
holder="$3"
artifacts="$4"
row="$5"
IFS=+ read -r -a signals <<<"$row"
mkdir -p "$artifacts"

root="$QUORVANE_WHOLE_PROGRAM_ROOT"
file="$XDG_CONFIG_HOME/com.zentrel.Quorvane/preferences.sqlite3"
pid=""
holder_pid=""
cleanup() {
  [ -n "$pid" ] && kill -CONT "$pid" 2>/dev/null && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  [ -n "$holder_pid" ] && kill "$holder_pid" 2>/dev/null && wait "$holder_pid" 2>/dev/null || true
}
trap cleanup EXIT
fail() {
  echo "SIG$row: $*" >&2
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

start_program
while ! stored_data_read; do
  [ "$EPOCHSECONDS" -lt $((trigger - 2)) ] || fail "the program had not read its stored data by T-2"
  pause 0.1
done
pause_until $((trigger - 1))

# Another program takes the file in an exclusive transaction, which it ends once its input does.
coproc HOLDER { "$holder" "$file" -; }
holder_pid=$HOLDER_PID
answer=""
read -r -t 20 answer <&"${HOLDER[0]}" || true
[ "$answer" = held ] || fail "the lock holder did not take the file"

wait_for_alert "$pid" $((trigger + 20)) >/dev/null || fail "no alert by T+20"
import -window root "$artifacts/ending-signal-$row-alert.png"
# The program stands still from here until the signals wait for it, so that none of its tries at
# the file falls between the file's release and the signals.
kill -STOP "$pid"
# The holder ends its transaction once its input ends.
holder_input="${HOLDER[1]}"
exec {holder_input}>&-
holder_gone() { ! kill -0 "$holder_pid" 2>/dev/null; }
wait_for 200 holder_gone || fail "the lock holder did not let go of the file"
wait "$holder_pid" || fail "the lock holder failed"
holder_pid=""
# The precondition: the confirmed delivery waits in memory only. The file was held since before
# the trigger and the program has stood still since the alert was seen, so a delivery on the file
# here was written through the other program's transaction.
delivery_confirmed && fail "the delivery reached the file while another program held it: $(stored_deliveries)"

sent="$(now)"
for each in "${signals[@]}"; do kill -"$each" "$pid"; done
kill -CONT "$pid"
status=0
wait "$pid" || status=$?
pid=""
echo "ended $(seconds_between "$sent" "$(now)") s after SIG$row, with status $status"
# Signals that wait together reach the program in the kernel's order (the lowest number first):
# the program ends by whichever it took first, as one quit.
ended_by_one=false
for each in "${signals[@]}"; do
  [ "$status" -eq $((128 + $(kill -l "$each"))) ] && ended_by_one=true
done
$ended_by_one || fail "ended with status $status, not by SIG$row"
delivery_confirmed || fail "the confirmed delivery did not reach the file as the program ended: $(stored_deliveries)"

start_program
deadline=$((EPOCHSECONDS + 10))
while [ "$EPOCHSECONDS" -le "$deadline" ]; do
  has_alert "$pid" && fail "a restart showed the alert again"
  pause 0.1
done
echo "restarted: no alert"
