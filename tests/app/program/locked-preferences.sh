#!/usr/bin/env bash
# The whole program on the test display while another program holds its preferences file in an
# exclusive transaction, one row of the table below per run, with a meeting whose alert (lead time
# one minute) falls due at T:
#   while-running  held from T-60 s to T+30 s, the program running and its stored data read
#                  before: the alert covers the screen at T, not when the file is let go;
#   at-start       held from before the program starts until T+30 s, the meeting still running:
#                  the alert covers the screen once the file is let go;
#   reader-while-running  another program's read transaction (a backup tool, the sqlite3 shell)
#                  held from T-30 s to T+150 s: reads go on, every write is refused for three
#                  minutes. The alert covers the screen at T; the tray menu says nothing of the
#                  file for the first two minutes, then gains the line that tells why changes wait
#                  to be saved (the menu grows by it), and loses it once the file is let go;
#   folder-while-running  a folder put where the file belongs from T-30 s to T+20 s, the file
#                  kept beside it and put back then: the alert covers the screen at T, the tray
#                  menu gains the line that says what is in the file's place and how to move it
#                  away as soon as a write meets it, and loses it once the file is back.
# Each row: the tray menu opens while the file is held; the alert, dismissed with Escape, is not
# shown again, neither while nor after the file is held; its confirmed delivery reaches the file
# once it is let go; and (the exclusive and folder rows) a restart of the program after that does
# not show it again. Prints the seconds from the trigger (or the release) to the alert and the menu's times to
# open.
#   locked-preferences.sh <program> <seeder> <lock holder> <artifact folder> <row>   (DISPLAY set)
set -euo pipefail
# shellcheck source=program-display.sh
source "$(dirname "${BASH_SOURCE[0]}")/program-display.sh"
run_in_private_session "$0" "$@"
program="$1"
seeder="$2"
holder="$3"
artifacts="$4"
row="$5"
mkdir -p "$artifacts"

# While running, the program has 70 s from the seeding to start and open its menu before the file
# is taken (the seeding's lead time is one minute, so the trigger T is 60 s before the meeting):
# beside the other whole-program tests on a machine with two cores, 10 s were not always enough.
#              seconds to the meeting  held from (T+)  held until (T+)  alert expected at (T+)  hold
case "$row" in
  while-running) read -r starts_in held_from held_until alert_at how <<<"190 -60 30 0 exclusive" ;;
  at-start) read -r starts_in held_from held_until alert_at how <<<"90 start 30 30 exclusive" ;;
  reader-while-running) read -r starts_in held_from held_until alert_at how <<<"160 -30 150 0 read" ;;
  folder-while-running) read -r starts_in held_from held_until alert_at how <<<"160 -30 20 0 folder" ;;
  *)
    echo "the row must be while-running, at-start, reader-while-running or folder-while-running" >&2
    exit 2
    ;;
esac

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
  echo "$row: $*" >&2
  [ -n "$pid" ] && tail -20 "$root/program.log" >&2
  exit 1
}

start_program() {
  "$program" >>"$root/program.log" 2>&1 &
  pid=$!
  wait_for_tray_icon "$pid" 200 || fail "no tray icon appeared"
}

# Another program takes the file in a transaction of the row's kind, which it ends at the Unix
# second given; or (the folder row) a folder takes the file's place until then, when the file,
# kept beside it, goes back.
hold_file() {
  if [ "$how" = folder ]; then
    mv "$file" "$file.kept" && mkdir "$file" || fail "could not put a folder in the file's place"
    (
      pause_until "$1"
      rmdir "$file" && mv "$file.kept" "$file"
    ) &
    holder_pid=$!
    return 0
  fi
  local mode=""
  [ "$how" = read ] && mode=read
  coproc HOLDER { "$holder" "$file" "$1" $mode; }
  holder_pid=$HOLDER_PID
  local answer=""
  read -r -t 20 answer <&"${HOLDER[0]}" || true
  [ "$answer" = held ] || fail "the lock holder did not take the file"
}

# Whether the file holds the meeting's delivery as confirmed (a read the lock refuses says no).
delivery_confirmed() {
  sqlite3 -readonly "$file" "SELECT CAST(value AS TEXT) FROM preferences WHERE key = 'Vigilet.delivery'" \
    2>/dev/null | grep -q "\"status\":\"confirmed\""
}

# Watches that no alert comes until the condition holds and for ten seconds more; fails at the
# Unix second given.
#   no_alert_until <deadline> <what> <condition...>
no_alert_until() {
  local deadline="$1" what="$2" quiet_until=""
  shift 2
  while [ -z "$quiet_until" ] || [ "$EPOCHSECONDS" -le "$quiet_until" ]; do
    has_alert "$pid" && fail "the alert came again ($what)"
    [ -z "$quiet_until" ] && "$@" && quiet_until=$((EPOCHSECONDS + 10))
    [ -z "$quiet_until" ] && [ "$EPOCHSECONDS" -gt "$deadline" ] && fail "$what: not by $deadline"
    pause 0.25
  done
  return 0
}
released() { [ "$EPOCHSECONDS" -gt "$release" ]; }

# The height of the tray menu as it opens now (its screenshot kept under the name given): the
# state line that tells what stands in the way takes rows of its own.
menu_height() {
  open_tray_menu "$pid" "$1" >/dev/null || fail "the tray menu did not open"
  read -r _ _ _ _ height <"$1.geometry"
  echo "$height"
}

# A read transaction refuses writes for minutes: the menu says so after about two minutes, and
# no sooner. The meeting's own row may leave the menu meanwhile; the line takes rows of its own.
# "No sooner" is judged from a menu read well inside the two minutes; a machine too slow to read it
# by then leaves that judgement out, saying so, and the later menus are held to the first one.
#   writes_refused_told <height of the menu before the trigger>
writes_refused_told() {
  local plain="$1" passing height seen=""
  passing="$(menu_height "$artifacts/locked-$row-menu-passing.png")"
  if [ "$EPOCHSECONDS" -lt $((trigger + 110)) ]; then
    [ "$passing" -le "$plain" ] || fail "the menu told of the file before two minutes had passed"
  else
    echo "the menu opened only at T+$((EPOCHSECONDS - trigger)) s: whether it told of the file too soon is not judged"
    passing="$plain"
  fi
  while [ "$EPOCHSECONDS" -lt $((release - 2)) ]; do
    if [ "$EPOCHSECONDS" -ge $((trigger + 125)) ]; then
      height="$(menu_height "$artifacts/locked-$row-menu-lasting.png")"
      [ "$height" -gt "$passing" ] && { seen="$(seconds_between "$trigger" "$(now)")"; break; }
    fi
    pause 1
  done
  [ -n "$seen" ] || fail "the menu did not tell of the refused writes by T+$((held_until - 2))"
  lasting_height="$height"
  echo "the tray menu told of the refused writes at T+$seen s (the first refused write at T)"
}
released_and_confirmed() { released && delivery_confirmed; }

# A folder in the file's place is told as soon as a write meets it (the alert's record, at T),
# long before the file is back.
#   folder_told <height of the menu before the trigger>
folder_told() {
  local plain="$1" height
  while [ "$EPOCHSECONDS" -lt $((release - 2)) ]; do
    height="$(menu_height "$artifacts/locked-$row-menu-told.png")"
    [ "$height" -gt "$plain" ] && {
      lasting_height="$height"
      echo "the tray menu told of the folder at T+$(seconds_between "$trigger" "$(now)") s"
      return 0
    }
    pause 1
  done
  fail "the menu did not tell of the folder in the file's place by T+$((held_until - 2))"
}

# The seeding client leaves the calendar library's own allocations behind when it exits.
start="$(ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$seeder" "$starts_in")"
trigger=$((start - 60))
release=$((trigger + held_until))

if [ "$held_from" = start ]; then
  hold_file "$release"
  start_program
else
  start_program
  # The program reads its stored data at its start; its menu opens without a lock first.
  echo "tray menu opened in $(open_tray_menu "$pid" "$artifacts/locked-$row-menu-free.png") s without the lock"
  [ "$EPOCHSECONDS" -lt $((trigger + held_from)) ] || fail "the program started too late for the lock at T$held_from"
  # The menu's height before the file is taken, once the program's first pass has listed the
  # meeting: a menu opened as the program starts may still say that it is refreshing.
  pause_until $((trigger + held_from - 8))
  plain_height="$(menu_height "$artifacts/locked-$row-menu-before.png")"
  pause_until $((trigger + held_from))
  hold_file "$release"
fi
echo "tray menu opened in $(open_tray_menu "$pid" "$artifacts/locked-$row-menu-held.png") s while the file is held"

shown="$(wait_for_alert "$pid" $((trigger + alert_at + 20)))" || fail "no alert by T+$((alert_at + 20))"
import -window root "$artifacts/locked-$row-alert.png"
echo "alert shown at T+$(seconds_between "$trigger" "$shown") s, the file let go at T+$held_until s"
awk -v late="$(seconds_between $((trigger + alert_at)) "$shown")" 'BEGIN { exit !(late >= -0.05) }' ||
  fail "shown before T+$alert_at"

dismiss_alert "$pid" || fail "Escape did not dismiss the alert"
if [ "$how" = read ]; then
  pause_until $((trigger + 20))
  writes_refused_told "$plain_height"
fi
[ "$how" = folder ] && folder_told "$plain_height"
no_alert_until $((release + 120)) "its confirmed delivery on the file once it was let go" released_and_confirmed
echo "confirmed delivery on the file $(seconds_between "$release" "$(now)") s after the file was let go (10 s watched since)"
if [ "$how" != exclusive ]; then
  [ "$(menu_height "$artifacts/locked-$row-menu-released.png")" -lt "$lasting_height" ] ||
    fail "the menu still told of the file after it was let go"
fi
[ "$how" = read ] && exit 0

kill "$pid"
wait "$pid" 2>/dev/null || true
start_program
no_alert_until $((EPOCHSECONDS + 30)) "a restart" true
echo "restarted: no alert"
