# shellcheck shell=bash
# Sourced by the test scripts that drive real windows: an X display of their own. Xvfb takes the
# first free display number (-displayfd picks it; local socket only), openbox is the window
# manager, and trayer, when asked for, the tray host a desktop panel would offer. Each display is
# private to the run that started it, so runs on displays of their own may go side by side.

private_display=""
private_display_pids=()

# Starts the display, its window manager and, with `tray`, its tray host, keeping their logs in
# <folder>; sets `private_display` (":N"). Waits for each to be ready, never for a fixed time.
# A display whose window manager or tray host ends before it is ready, or is not ready within a
# minute, is put away and started afresh, up to three times: twice, with displays starting side
# by side, a window manager never came up on a display, whose log is shown.
#   start_private_display <folder> <width>x<height> tray|no-tray
start_private_display() {
  local folder="$1" size="$2" tray="$3" attempt
  for attempt in 1 2 3; do
    start_display_once "$folder/$attempt" "$size" "$tray" && return 0
    echo "the display in $folder/$attempt did not start (attempt $attempt of 3); its logs:" >&2
    tail -n 5 "$folder/$attempt"/*.log >&2 2>/dev/null || true
    stop_private_display
  done
  return 1
}

start_display_once() {
  local folder="$1" size="$2" tray="$3"
  mkdir -p "$folder"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$folder/display" >"$folder/xvfb.log" 2>&1 &
  private_display_pids+=($!)
  local waited=0
  until [ -s "$folder/display" ]; do
    if ! kill -0 "${private_display_pids[0]}" 2>/dev/null || [ "$waited" -ge 600 ]; then
      echo "Xvfb did not start:" >&2
      cat "$folder/xvfb.log" >&2
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  private_display=":$(head -n1 "$folder/display")"
  DISPLAY="$private_display" openbox --sm-disable >"$folder/openbox.log" 2>&1 &
  private_display_pids+=($!)
  # The window manager is ready once it has announced itself on the root window.
  wait_on_display "window manager" "$!" xprop -root _NET_SUPPORTING_WM_CHECK || return 1
  [ "$tray" = tray ] && command -v trayer >/dev/null || return 0
  DISPLAY="$private_display" trayer --edge top --align right --widthtype request --height 28 --SetDockType true \
    --transparent false >"$folder/trayer.log" 2>&1 &
  private_display_pids+=($!)
  wait_on_display "tray host" "$!" xdotool search --class trayer
}

# Runs a query on the display every tenth of a second until its output names a window, while the
# program that should answer it runs; a busy machine may take long, so only a minute without an
# answer counts as a failure.
#   wait_on_display <what> <pid of the program> <command...>
wait_on_display() {
  local what="$1" pid="$2" tries
  shift 2
  for tries in $(seq 1 600); do
    DISPLAY="$private_display" "$@" 2>/dev/null | grep -q "[0-9]" && return 0
    kill -0 "$pid" 2>/dev/null || {
      echo "the $what on $private_display ended before it was ready" >&2
      return 1
    }
    sleep 0.1
  done
  echo "the $what on $private_display did not come up after $tries tries" >&2
  return 1
}

# Ends what start_private_display started, the tray host and window manager before the server.
stop_private_display() {
  local index
  for ((index = ${#private_display_pids[@]} - 1; index >= 0; index--)); do
    kill "${private_display_pids[$index]}" 2>/dev/null || true
    wait "${private_display_pids[$index]}" 2>/dev/null || true
  done
  private_display_pids=()
  private_display=""
}
