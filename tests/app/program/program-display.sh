# shellcheck shell=bash
# Sourced by the whole-program tests: the private session and display they run in and what they
# look at there: the program's tray icon, its tray menu and its full-screen alert.

# Runs the calling script again inside a private D-Bus session with folders of its own, on an X
# display of its own (Xvfb, openbox and a tray host), unless it already runs in one, and exits
# with its status. The desktop's calendar service, started by that bus, takes HOME and the XDG
# folders from the bus, so they are set before the bus starts. With a display and a session of
# its own, each whole-program test may run beside the others.
#   run_in_private_session "$0" "$@"
run_in_private_session() {
  [ -z "${QUORVANE_WHOLE_PROGRAM_ROOT:-}" ] || return 0
  local here
  here="$(dirname "${BASH_SOURCE[0]}")"
  # shellcheck source=../../support/private-session.sh
  source "$here/../../support/private-session.sh"
  # shellcheck source=../../support/private-display.sh
  source "$here/../../support/private-display.sh"
  local root status=0
  root="$(mktemp -d /tmp/quorvane-whole.XXXXXX)"
  mkdir -p "$root"/{home,config,data,cache,runtime}
  chmod 0700 "$root/runtime"
  private_bus_config "$root/bus"
  start_private_display "$root/display" 1920x1080 tray || status=$?
  if [ "$status" -eq 0 ]; then
    (
      export QUORVANE_WHOLE_PROGRAM_ROOT="$root" DISPLAY="$private_display"
      export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" XDG_CACHE_HOME="$root/cache"
      export XDG_RUNTIME_DIR="$root/runtime" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 QT_QPA_PLATFORM=xcb
      unset XAUTHORITY WAYLAND_DISPLAY
      exec dbus-run-session --config-file="$root/bus/bus.conf" -- "$@"
    ) || status=$?
  fi
  stop_private_display
  remove_private_folder "$root"
  exit "$status"
}

# The screen's size, read once the script runs on its display.
# shellcheck disable=SC2034 # read by the window tests below, which run through eval
screen_width=""
screen_height=""
if [ -n "${QUORVANE_WHOLE_PROGRAM_ROOT:-}" ]; then
  read -r screen_width screen_height < <(xdpyinfo | awk '/dimensions:/ { split($2, size, "x"); print size[1], size[2] }')
fi

# The tests look at the display many times a second for minutes, side by side, and on a virtual
# machine each program started costs tens of milliseconds of processor time, more than the look
# itself: the clock is bash's own, a pause starts no program, and a look starts one.
now() { echo "$EPOCHREALTIME"; }
seconds_between() { awk -v from="$1" -v to="$2" 'BEGIN { printf "%.3f", to - from }'; }
# Waits the given seconds: a read from a pipe that nobody writes to, which times out.
exec {pause_pipe}<> <(:)
pause() { read -r -t "$1" -u "$pause_pipe" _ || true; }
# Waits until the given Unix second has begun.
pause_until() { while [ "$EPOCHSECONDS" -lt "$1" ]; do pause 0.1; done; }
# Runs the command every tenth of a second until it succeeds, up to the given number of tries.
#   wait_for <tenths> <command...>
wait_for() {
  local tenths="$1" tried
  shift
  for tried in $(seq 1 "$tenths"); do
    "$@" && return 0
    [ "$tried" -lt "$tenths" ] && pause 0.1
  done
  return 1
}

# The visible windows of the program with the given process id whose geometry passes a test of
# WIDTH and HEIGHT, e.g. first_window "$pid" '[ "$WIDTH" -lt 64 ]'; prints the first one's id
# and geometry (id x y width height). One xdotool finds the windows and reads their geometry (a
# search that goes on to another command needs a pattern: every name, and the process's windows).
first_window() {
  local pid="$1" test="$2" key value WINDOW="" X="" Y="" WIDTH="" HEIGHT=""
  while IFS='=' read -r key value; do
    case "$key" in
      WINDOW) WINDOW="$value" ;;
      X) X="$value" ;;
      Y) Y="$value" ;;
      WIDTH) WIDTH="$value" ;;
      HEIGHT) HEIGHT="$value" ;;
      SCREEN)
        if eval "$test"; then
          echo "$WINDOW $X $Y $WIDTH $HEIGHT"
          return 0
        fi
        ;;
    esac
  done < <(xdotool search --all --pid "$pid" --onlyvisible --name '' getwindowgeometry --shell %@ 2>/dev/null || true)
  return 1
}

# The program's tray icon: its small window embedded in the tray host.
tray_icon() { first_window "$1" '[ "$WIDTH" -lt 64 ]'; }
# An open menu: a visible window of the program other than its tray icon and a full-screen alert.
menu_window() { first_window "$1" '[ "$WIDTH" -ge 64 ] && [ "$WIDTH" -lt "$screen_width" ]'; }
# The alert: a window of the program that covers the whole screen.
alert_window() { first_window "$1" '[ "$WIDTH" -ge "$screen_width" ] && [ "$HEIGHT" -ge "$screen_height" ]'; }

# Calls the D-Bus menu of the program's tray item as a tray host does. The method's arguments
# follow "--", so that a negative number among them is not read as an option.
#   tray_menu_call <pid> <method> <argument...>
tray_menu_call() {
  gdbus call --session --dest "org.kde.StatusNotifierItem-$1-1" --object-path /MenuBar \
    --method "com.canonical.dbusmenu.$2" -- "${@:3}"
}
# The labels of the program's tray menu, at every depth.
tray_menu_labels() { tray_menu_call "$1" GetLayout 0 -1 "['label']"; }

has_tray_icon() { tray_icon "$1" >/dev/null; }
has_menu_open() { menu_window "$1" >/dev/null; }
has_alert() { alert_window "$1" >/dev/null; }
has_no_alert() { ! has_alert "$1"; }
# Waits up to the given number of tenths of a second for the tray icon of the program.
wait_for_tray_icon() { wait_for "$2" has_tray_icon "$1"; }

# Opens the tray menu with a left click on the tray icon, as a user's click does, keeps a
# screenshot of it (and the menu window's id and geometry, "id x y width height", beside it in
# "<screenshot file>.geometry"), and closes it with Escape. Prints the seconds from the click to
# the menu on screen; fails when no menu came within twenty seconds.
#   open_tray_menu <pid> <screenshot file>
open_tray_menu() {
  local pid="$1" shot="$2" icon x y w h clicked opened=""
  icon="$(tray_icon "$pid")" || { echo "no tray icon" >&2; return 1; }
  read -r _ x y w h <<<"$icon"
  xdotool mousemove $((x + w / 2)) $((y + h / 2))
  pause 0.3
  clicked="$(now)"
  xdotool click 1
  while [ $((${EPOCHREALTIME/./} - ${clicked/./})) -lt 20000000 ]; do
    menu_window "$pid" >"$shot.geometry" && { opened="$(now)"; break; }
    pause 0.01
  done
  [ -n "$opened" ] || { echo "a click on the tray icon at $x,$y did not open the tray menu" >&2; return 1; }
  pause 0.5
  import -window root "$shot"
  xdotool key Escape
  for _ in $(seq 1 30); do
    menu_window "$pid" >/dev/null || break
    pause 0.1
  done
  seconds_between "$clicked" "$opened"
}

# Waits until the program shows its alert or the Unix second given passes; prints when it came.
# The alert is due 20 s before the deadline: it looks twice a second until a second before that,
# then twenty times a second, so that the time printed is the alert's to a twentieth of a second
# and one that came early is seen early.
#   wait_for_alert <pid> <deadline>
wait_for_alert() {
  local pid="$1" deadline="$2"
  while [ "$EPOCHSECONDS" -le "$deadline" ]; do
    alert_window "$pid" >/dev/null && { now; return 0; }
    if [ "$EPOCHSECONDS" -lt $((deadline - 21)) ]; then pause 0.5; else pause 0.05; fi
  done
  return 1
}

# Presses the key until the command given succeeds, as a user presses it again when nothing
# happened: the alert lets keys through only once its window has had the keyboard for a moment,
# and on a loaded machine the keyboard may come late. Each press is given the tenths of a second
# given to show; fails after the number of presses given.
#   press_until <key> <presses> <tenths a press> <command...>
press_until() {
  local key="$1" presses="$2" tenths="$3"
  shift 3
  for _ in $(seq 1 "$presses"); do
    xdotool key "$key"
    wait_for "$tenths" "$@" && return 0
  done
  return 1
}

# Dismisses the program's alert with Escape, as the user's key does. The alert lets no key act in
# its first half second with the keyboard (a key then was meant for another window), and on a
# loaded machine the keyboard may reach it well after it is seen: a key that did nothing is
# pressed again, as a user would, a second later. Fails when ten presses left the alert up.
#   dismiss_alert <pid>
dismiss_alert() { press_until Escape 10 10 has_no_alert "$1"; }
