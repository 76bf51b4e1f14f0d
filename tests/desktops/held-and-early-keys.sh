# Sourced by run-desktops.sh: on one compositor and Qt platform, keys meant for the ordinary
# window as the alert comes, judged by what the alert reports (each key that reaches its window,
# with its stamp, the window system's own time; the hold's edges; the action it took) and by the
# compositor's list of windows. Every wait is for a condition, with a deadline.
#   held:   Return held down (with its autorepeat) in the ordinary window from before the alert
#           until after it has the keyboard, then released: nothing happens, the alert stays; a
#           fresh Return after the user's pause joins.
#   early:  Escape pressed as soon as the script sees the alert has the keyboard: nothing
#           happens; an Escape after the pause dismisses.
#   typing: letters and Escapes typed every 150 ms from before the alert until well after it
#           has the keyboard: nothing happens; an Escape after the pause dismisses.
# Where the machine left a pause inside a run (by the keys' own stamps), the row is set up again.

pause_ms=500 # the alert's hold: keys count once none was pressed for this long

# Keys into whichever window has the keyboard, xdotool's way (key, keydown, keyup).
x_keys() { if [ "$desktop" = sway ]; then run_as_desktop_user xdotool "$@"; else xdotool "$@"; fi; }
wayland_keys() { run_as_desktop_user wtype "$@" 2>>"$run/keys.log"; }
native_wayland() { [ "$platform" = wayland ]; }

hold_key() { # key: down, repeating, until release_key
  held_pid=
  if [ "$desktop-$platform" = gnome-wayland ]; then
    gnome_keys "press $(evdev_code "$1")"
  elif native_wayland; then
    # wtype's virtual keyboard lives as long as the process: the key is held for a fixed time.
    wayland_keys -s 300 -P "$1" -s 5000 -p "$1" &
    held_pid=$!
  else
    x_keys keydown "$1"
  fi
}
release_key() {
  if [ -z "$held_pid" ] && [ "$desktop-$platform" = gnome-wayland ]; then
    gnome_keys "release $(evdev_code "$1")"
  elif [ -n "$held_pid" ]; then
    wait "$held_pid"
  else
    x_keys keyup "$1"
  fi
}
# Each wtype is a new virtual keyboard: sway gives the focused window the keyboard again as it
# comes (an enter), and the alert, as at every coming of the keyboard, holds keys for the pause
# after it. A key meant to act comes well after that; an early one (second argument, ms) sooner.
key_now() {
  if [ "$desktop-$platform" = gnome-wayland ]; then
    gnome_keys "tap $(evdev_code "$1")"
  elif native_wayland; then
    wayland_keys -s "${2:-1500}" -k "$1"
  else
    x_keys key "$1"
  fi
}
type_run() { # keys, 150 ms apart
  if [ "$desktop-$platform" = gnome-wayland ]; then
    # Written at once, the keys are typed by the keyboard's own process, a line each: wait for
    # the last.
    local before
    before="$(wc -l <"$run/keys.log")"
    for key in "$@"; do gnome_keys "tap $(evdev_code "$key")" "sleep 150"; done
    wait_for 15 sh -c "[ \$(wc -l <'$run/keys.log') -ge $((before + $#)) ]"
  elif native_wayland; then
    local args=(-s 300)
    for key in "$@"; do args+=(-k "$key" -s 150); done
    wayland_keys "${args[@]}"
  else
    x_keys key --delay 150 "$@"
  fi
}

# Lines of the alert's log.
keyboard_stamp() { grep -m1 -o 'alert-keyboard-time stamp=[0-9][0-9]*' "$1" | sed 's/.*=//'; }
# When a key was stamped, from the alert's keyboard.
stamp_words() { # log, stamp
  local keyboard
  keyboard="$(keyboard_stamp "$1")"
  case "${2:-}" in
    "") echo "none seen" ;;
    0) echo "without a stamp (the virtual keyboard gives none)" ;;
    *) echo "stamped $(($2 - ${keyboard:-0})) ms after the alert had the keyboard" ;;
  esac
}
presses_seen() { grep -c "alert-key-in $2 press" "$1"; }
acted() { grep -q "alert-action" "$1"; }
# The alert saw a press of the key stamped later than the pause after it had the keyboard.
repeats_past_pause() { # log, key
  awk -v keyboard="$(keyboard_stamp "$1")" -v pause="$pause_ms" -v key="$2" '
    $2 == "alert-key-in" && $3 == key && $4 == "press" {
      for (i = 1; i <= NF; ++i) if ($i ~ /^stamp=/) s = substr($i, 7) + 0
      if (keyboard != "" && s - keyboard > pause + 100) found = 1
    }
    END { exit !found }' "$1"
}
# The hold has ended after the last key the alert saw pressed: keys count again.
keys_live() {
  local last_press last_live
  last_press="$(grep -n 'alert-key-in .* press' "$1" | tail -1 | cut -d: -f1)"
  last_live="$(grep -n 'alert-keys-held 0' "$1" | tail -1 | cut -d: -f1)"
  [ -n "$last_live" ] && [ "$(keyboard_stamp "$1")" != "" ] && [ "$last_live" -gt "${last_press:-0}" ]
}

# By the stamps alone, which presses the hold must stop: from the keyboard's coming, each press
# less than the pause after the quiet began extends the hold; the first press after a pause acts.
# Prints "stopped acting" counts and the longest gap (ms) the run left inside the hold.
stamps_verdict() { # log, key to count
  awk -v pause="$pause_ms" -v key="$2" '
    $2 == "alert-keyboard-time" && $3 ~ /^stamp=[0-9]/ { quiet = substr($3, 7) + 0; held = 1 }
    /alert-key-in .* press/ {
      for (i = 1; i <= NF; ++i) {
        if ($i ~ /^stamp=/) s = substr($i, 7) + 0
        if ($i ~ /^held=/) heldThen = substr($i, 6) + 0
      }
      # A key without a stamp (a virtual keyboard that gives none) happens when it is handled.
      if (s == 0) { if (heldThen && $3 == key) stopped++; else if ($3 == key) acting++; next }
      if (held && s - quiet >= pause) held = 0
      if (held) { if ($3 == key) stopped++; if (s - quiet > gap) gap = s - quiet; if (s > quiet) quiet = s }
      else if ($3 == key) acting++
    }
    BEGIN { held = 0 }
    END { printf "%d %d %d\n", stopped, acting, gap }' "$1"
}

# The ordinary window, then an alert over it presented after `delay` seconds.
start_editor_and_alert() { # tag, delay
  # Each attempt's logs are kept: the last one's without a number.
  local base="$out/$desktop-$platform-$1"
  [ -f "$base-alert.log" ] && [ "${attempt:-1}" -gt 1 ] && mv "$base-alert.log" "$base-alert.$((attempt - 1)).log" &&
    mv "$base-editor.log" "$base-editor.$((attempt - 1)).log"
  editor_log="$base-editor.log" alert_log="$base-alert.log"
  : >"$editor_log"
  : >"$alert_log"
  chmod 0666 "$editor_log" "$alert_log"
  QT_QPA_PLATFORM="$platform" spawn "$editor_log" "$probe" editor
  editor_pid=$!
  pids+=($editor_pid)
  wait_for 15 grep -q "editor-active" "$editor_log" || echo "   (the ordinary window never became active)"
  wait_for 5 grep -q "editor-qt-focus-in" "$editor_log"
}
spawn_alert() { # delay
  QT_QPA_PLATFORM="$platform" spawn "$alert_log" "$probe" alert "$1"
  alert_pid=$!
  pids+=($alert_pid)
}
end_editor_and_alert() {
  wait_for 5 sh -c "! kill -0 $alert_pid 2>/dev/null"
  kill "$alert_pid" "$editor_pid" 2>/dev/null
  wait "$alert_pid" "$editor_pid" 2>/dev/null
}
alert_listed() { "windows_$desktop" 2>/dev/null | grep -q "title='Meeting reminder'"; }

# (a) A key held from before the alert, with its repeats.
held_key_run() {
  start_editor_and_alert held
  hold_key Return
  wait_for 5 grep -q "editor-key Return .*repeat=1" "$editor_log" || echo "   (no repeat reached the ordinary window)"
  spawn_alert 0.3
  wait_for 15 grep -q "alert-keyboard-time stamp=[0-9]" "$alert_log"
  # Held across the keyboard's coming, or the run proves nothing.
  local across=yes
  [ -n "$held_pid" ] && ! kill -0 "$held_pid" 2>/dev/null && across=no
  grep -q "alert-keyboard-time stamp=[0-9]" "$alert_log" || across=no
  # The key goes on repeating into the alert past the pause a fresh key would wait for, where
  # it repeats at all.
  wait_for 3 repeats_past_pause "$alert_log" Return
  release_key Return
  local released_at
  released_at="$(date +%s.%N)"
  wait_for 5 keys_live "$alert_log"
  listed=no
  alert_listed && listed=yes
  stayed=yes
  acted "$alert_log" && stayed=no
  local last_stamp
  last_stamp="$(grep 'alert-key-in Return press' "$alert_log" | tail -1 | sed 's/.* stamp=\([0-9]*\).*/\1/')"
  detail="$(presses_seen "$alert_log" Return) presses/repeats of Return reached the alert, the last $(stamp_words "$alert_log" "$last_stamp") ($(grep -c 'alert-key-in Return press.*repeat=1' "$alert_log") flagged as repeats), $(grep -c 'editor-key Return' "$editor_log") the other window; alert listed after: $listed"
  [ "$across" = no ] && stayed=inconclusive
  key_now Return
  wait_for 5 acted "$alert_log"
  end_editor_and_alert
}

# (b) Escape as soon as the alert has the keyboard.
early_key_run() {
  start_editor_and_alert early
  spawn_alert 0.3
  wait_for 15 grep -q "alert-keyboard-time stamp=[0-9]" "$alert_log"
  key_now Escape 200
  wait_for 5 grep -q "alert-key-in Escape press" "$alert_log"
  wait_for 5 keys_live "$alert_log"
  read -r stopped acting gap <<<"$(stamps_verdict "$alert_log" Escape)"
  stayed=yes
  acted "$alert_log" && stayed=no
  local stamp
  stamp="$(grep -m1 'alert-key-in Escape press' "$alert_log" | sed 's/.* stamp=\([0-9]*\).*/\1/')"
  detail="Escape $(stamp_words "$alert_log" "$stamp"), the hold running as the alert handled it: $(grep -m1 'alert-key-in Escape press' "$alert_log" | sed 's/.*held=\([01]\).*/\1/')"
  # Stamped too late for the hold (a slow machine), the key proves nothing: set up again.
  [ "$stopped" -lt 1 ] && stayed=inconclusive
  key_now Escape
  wait_for 5 acted "$alert_log"
  end_editor_and_alert
}

# (b) Typing on across the alert's appearance.
typing_run() {
  start_editor_and_alert typing
  local keys=() typist
  for _ in $(seq 8); do keys+=(a s d Escape); done
  type_run "${keys[@]}" &
  typist=$!
  wait_for 5 grep -q "editor-key a" "$editor_log"
  spawn_alert 0.3
  wait_for 15 grep -q "alert-keyboard-time stamp=[0-9]" "$alert_log"
  wait_for 15 sh -c "! kill -0 $typist 2>/dev/null"
  wait "$typist"
  wait_for 5 keys_live "$alert_log"
  read -r stopped acting gap <<<"$(stamps_verdict "$alert_log" Escape)"
  stayed=yes
  acted "$alert_log" && stayed=no
  detail="$(grep -c 'alert-key-in .* press' "$alert_log") keys reached the alert in the run, $stopped of them Escape; longest gap in the hold ${gap} ms; $(grep -c 'editor-key' "$editor_log") keys the other window"
  { [ "$stopped" -lt 1 ] || [ "$acting" -ge 1 ]; } && stayed=inconclusive
  key_now Escape
  wait_for 5 acted "$alert_log"
  end_editor_and_alert
}

# One of the runs above, set up again (up to three times) when the machine broke what it needs.
keys_check() { # name, run function, the action the late key must take
  for attempt in 1 2 3; do
    "$2"
    [ "$stayed" != inconclusive ] && break
    echo "   ($1: set up again: $detail)"
  done
  attempt=1
  local action
  action="$(grep -m1 -o 'alert-action [a-z]*' "$alert_log" | sed 's/.* //')"
  case "$stayed" in
    yes) check "$1: nothing" yes "$detail" ;;
    no) check "$1: nothing" no "$detail; acted: $(grep -m1 'alert-action' "$alert_log"), keys: $(grep 'alert-key-in .* press' "$alert_log" | tail -3 | tr '\n' ';')" ;;
    *) check "$1: nothing" "not measured" "$detail" ;;
  esac
  if [ "$stayed" = yes ] && [ "$action" = "$3" ]; then
    check "$1: then a key after the pause" yes "$3"
  elif [ "$stayed" = yes ]; then
    check "$1: then a key after the pause" no "action: ${action:-none}"
  fi
}

held_and_early_keys() {
  if [ "$injectable" = no ]; then
    check "held Return" "not measured" "no keys can be typed into a native window here"
    check "early Escape" "not measured" "no keys can be typed into a native window here"
    check "typing on" "not measured" "no keys can be typed into a native window here"
    return
  fi
  keys_check "held Return" held_key_run join
  keys_check "early Escape" early_key_run dismiss
  keys_check "typing on" typing_run dismiss
}
