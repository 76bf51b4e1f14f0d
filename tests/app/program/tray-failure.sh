#!/usr/bin/env bash
# The whole program on the test display, in a private session, on a desktop whose browser fails
# (xdg-open exits 4): a meeting with a link falls due while the user refreshes from the tray, and
# its Join on the alert fails; then Join in the tray menu fails. One row per run:
#   on-demand  a notification service that the bus starts when first asked for (as dunst and
#              mate-notification-daemon run): the tray's failure is told by a notice with a
#              "Copy Address" button; the alert's own failure is not;
#   none       no notification service: the tray menu never opens over the alert, and the item
#              asks for attention (StatusNotifierItem status NeedsAttention, the failure in its
#              tooltip).
# The tray's commands are chosen as a StatusNotifier host chooses them, over the item's D-Bus menu:
# the alert covers the screen and with it the tray.
#   tray-failure.sh <program> <seeder> <notification service> <artifact folder> <row>  (DISPLAY set)
set -euo pipefail
# shellcheck source=program-display.sh
source "$(dirname "${BASH_SOURCE[0]}")/program-display.sh"
run_in_private_session "$0" "$@"
program="$1"
seeder="$2"
notifier="$3"
artifacts="$4"
row="$5"
mkdir -p "$artifacts"
case "$row" in
  on-demand | none) ;;
  *)
    echo "the row must be on-demand or none" >&2
    exit 2
    ;;
esac

root="$QUORVANE_WHOLE_PROGRAM_ROOT"
notices="$root/notices.txt"
link="https://zoom.us/j/5551234567"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
}
trap cleanup EXIT
fail() {
  echo "$*" >&2
  tail -20 "$root/program.log" >&2 || true
  exit 1
}

# The bus's own notification services are left out; the stand-in is the only one it can start.
services="$root/bus/services"
for file in "$services"/*.service; do
  if grep -q "^Name=org.freedesktop.Notifications" "$file" 2>/dev/null; then rm -f "$file"; fi
done
if [ "$row" = on-demand ]; then
  printf '[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=%s %s body actions\n' "$notifier" "$notices" \
    >"$services/org.freedesktop.Notifications.service"
fi
dbus-send --session --type=method_call --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.ReloadConfig >/dev/null

# A browser that starts, notes that it did, and fails.
mkdir -p "$root/bin"
launches="$root/launches"
printf '#!/bin/sh\necho "$1" >>"%s"\nexit 4\n' "$launches" >"$root/bin/xdg-open"
chmod +x "$root/bin/xdg-open"

# The meeting's alert (lead time one minute) falls due a few seconds after the program starts.
seeded="$(now)"
start="$(ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$seeder" 62 "$link")"
echo "seeded in $(seconds_between "$seeded" "$(now)") s"
PATH="$root/bin:$PATH" "$program" >"$root/program.log" 2>&1 &
pid=$!
item="org.kde.StatusNotifierItem-$pid-1"

# Reads the item's properties as a tray host does.
item_property() {
  gdbus call --session --dest "$item" --object-path /StatusNotifierItem \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "$1"
}
# The identifier of the menu entry with the given label, the first one found at any depth.
entry_id() { tray_menu_labels "$pid" | grep -oP "\(\K[0-9]+(?=, \{'label': <'$1'>\})" | head -1; }
# Whether the menu has the entry now, its identifier then in `id`.
found_entry() {
  id="$(entry_id "$1")"
  [ -n "$id" ]
}
# Chooses it, once the menu offers it (Refresh reads "Refreshing…" while a pass runs). The entry is
# looked up once and the identifier found is clicked, as a host clicks the entry it shows: a second
# look may come while a pass has the entry say "Refreshing…".
choose() {
  id=""
  wait_for 100 found_entry "$1" || fail "no menu entry \"$1\""
  tray_menu_call "$pid" Event "$id" clicked '<int32 0>' 0 >/dev/null
}
item_is_on_bus() { item_property Status >/dev/null 2>&1; }
# The menu window stays closed for the given seconds (a look at the windows takes a while on a
# loaded machine, so the time is read, not counted in looks).
menu_stays_closed() {
  local until
  until="$(awk -v now="$(now)" -v span="$1" 'BEGIN { printf "%.3f", now + span }')"
  while awk -v now="$(now)" -v until="$until" 'BEGIN { exit !(now < until) }'; do
    ! has_menu_open "$pid" || return 1
    pause 0.1
  done
}
status_is() { item_property Status | grep -q "'$1'"; }
notice_count() { [ -f "$notices" ] && wc -l <"$notices" || echo 0; }
has_notice() { [ "$(notice_count)" -ge 1 ]; }
has_launched() { [ -s "$launches" ]; }

began="$(now)"
wait_for 200 item_is_on_bus || fail "the tray item did not appear on the bus"
wait_for 300 has_alert "$pid" || fail "no alert by $((start - 60 + 30)) (trigger $((start - 60)))"
echo "the alert came $(seconds_between "$began" "$(now)") s after the program started"

# A refresh from the tray that goes through, then the alert's Join, which fails.
choose Refresh
press_until Return 6 50 has_launched || fail "Return on the alert did not try to open the meeting"
menu_stays_closed 2 || fail "the tray menu opened by itself after the alert's Join failed"
has_alert "$pid" || fail "the alert went away although its meeting was not joined"
status_is Active || fail "the alert's own failure made the tray item ask for attention: $(item_property Status)"
[ "$(notice_count)" -eq 0 ] || fail "the alert's own failure was told as the tray's: $(cat "$notices")"

# Join in the tray menu, which fails too: told as the tray's failure.
choose Join
if [ "$row" = on-demand ]; then
  wait_for 100 has_notice || fail "the notification service took no notice ($(item_property Status))"
  grep -q "Could not open.*$link" "$notices" || fail "the notice does not name the address: $(cat "$notices")"
  grep -q "Copy Address$" "$notices" || fail "the notice has no Copy Address button: $(cat "$notices")"
  status_is Active || fail "the item asks for attention although a notice told the failure"
else
  wait_for 100 status_is NeedsAttention || fail "the tray item does not ask for attention: $(item_property Status)"
  item_property ToolTip | grep -q "Could not open" || fail "the item's tooltip does not name the failure"
fi
menu_stays_closed 1.5 || fail "the tray menu opened by itself over the alert"
import -window root "$artifacts/tray-failure-$row.png"
echo "row $row: the failure was told without the menu, $(seconds_between "$began" "$(now)") s after the start"
