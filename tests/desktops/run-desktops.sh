#!/usr/bin/env bash
# The full-screen alert on the desktops Debian ships, each compositor run headless:
#   tests/desktops/run-desktops.sh <build-dir> [desktop...]
# desktops: openbox (Xvfb), gnome (gnome-shell, Wayland with XWayland), kwin (kwin_wayland
# --virtual with XWayland), sway (headless backend, run as an unprivileged user). Default: all.
# On each, with both of Qt's platforms where the compositor offers both (QUORVANE_PLATFORMS
# narrows them, e.g. "xcb"), an ordinary window (quorvane_alert_probe editor) has the keyboard
# when the alert (quorvane_alert_probe alert, the controller as the composition root builds it)
# presents one meeting. Then, from the compositor's own view and a screenshot: the alert is on
# top and covers the screen, a typed key reaches the alert and not the other window, Escape
# dismisses it, and the keyboard goes back to the other window. Then, each in a fresh pair of
# windows (held-and-early-keys.sh): Return held down in the other window from before the alert,
# Escape pressed as soon as the alert has the keyboard, and typing that goes on across its
# appearance do nothing, and a key after the user's pause acts. KWIN_FOCUS_STEALING_PREVENTION
# (0-4, default 1) sets KWin's focus-stealing prevention level.
#
# It installs what it needs (large packages, by hand only: run it as root on a throw-away machine
# or one where installing desktops is fine). Results: one line per check on standard output, a
# table at the end, logs and screenshots in <build-dir>/artifacts/desktops. Exit status 1 when a
# check that the platform allows failed.
set -uo pipefail
[ -n "${QUORVANE_DESKTOPS_TRACE:-}" ] && set -x
build="$(cd "$1" && pwd)"
shift
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
probe="$build/tests/quorvane_alert_probe"
desktops=("$@")
[ ${#desktops[@]} -eq 0 ] && desktops=(openbox gnome kwin sway)
platforms="${QUORVANE_PLATFORMS:-xcb wayland}"
out="$build/artifacts/desktops"
mkdir -p "$out"
[ -x "$probe" ] || { echo "build quorvane_alert_probe first: cmake --build $build --target quorvane_alert_probe" >&2; exit 2; }

install_packages() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "== installing ${missing[*]}"
  flock /tmp/apt.lock apt-get install -y --no-install-recommends "${missing[@]}" >"$out/apt.log" 2>&1 ||
    { echo "apt-get failed, see $out/apt.log" >&2; exit 2; }
}

sandbox="$(mktemp -d /tmp/quorvane-desktops.XXXXXX)"
chmod 0755 "$sandbox"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  sleep 0.5
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null; done
  rm -rf "$sandbox"
}
trap cleanup EXIT
trap 'exit 1' TERM INT

# Throw-away folders and buses for one compositor.
fresh_session() {
  run="$sandbox/$1"
  rm -rf "$run"
  mkdir -p "$run"/{home,config,data,cache,runtime}
  chmod 0700 "$run/runtime"
  export HOME="$run/home" XDG_CONFIG_HOME="$run/config" XDG_DATA_HOME="$run/data" XDG_CACHE_HOME="$run/cache"
  export XDG_RUNTIME_DIR="$run/runtime" NO_AT_BRIDGE=1
  unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
  dbus-daemon --session --address="unix:path=$run/session-bus" --nofork >/dev/null 2>&1 &
  pids+=($!)
  dbus-daemon --session --address="unix:path=$run/system-bus" --nofork >/dev/null 2>&1 &
  pids+=($!)
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$run/session-bus" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$run/system-bus"
  for _ in $(seq 50); do [ -S "$run/session-bus" ] && [ -S "$run/system-bus" ] && break; sleep 0.1; done
}

wait_for() { # seconds, then a command that succeeds once ready
  local limit=$(($1 * 10))
  shift
  for _ in $(seq "$limit"); do "$@" && return 0; sleep 0.1; done
  return 1
}

xwayland_authority_of() { # the X authority file of that Xwayland, when it has one
  local pid
  pid="$(pgrep -P "$compositor_pid" -x Xwayland | head -1)"
  [ -n "$pid" ] && tr '\0' '\n' <"/proc/$pid/cmdline" | grep -A1 -x -- -auth | tail -n +2
}

xwayland_display_of() { # the display number of the Xwayland our compositor started
  local pid
  pid="$(pgrep -P "$compositor_pid" -x Xwayland | head -1)" || return 1
  [ -n "$pid" ] || return 1
  tr '\0' '\n' <"/proc/$pid/cmdline" | grep -m1 '^:[0-9]*$'
}

# ---- each compositor: start, what it says about windows, keys, screenshot ----

# The Wayland compositor just started (its process id given) and the Xwayland it runs: both in
# this shell's environment once they answer.
attach_to_compositor() {
  compositor_pid=$1
  pids+=("$1")
  wait_for 20 test -S "$XDG_RUNTIME_DIR/wayland-quorvane" || return 1
  export WAYLAND_DISPLAY=wayland-quorvane
  wait_for 20 xwayland_display_of >/dev/null || return 1
  export DISPLAY="$(xwayland_display_of)"
  export XAUTHORITY="$(xwayland_authority_of)"
}

start_openbox() {
  install_packages xvfb xauth openbox x11-utils xdotool
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$run/display" >"$run/xvfb.log" 2>&1 &
  pids+=($!)
  wait_for 10 test -s "$run/display" || return 1
  export DISPLAY=":$(head -n1 "$run/display")"
  openbox --sm-disable >"$run/compositor.log" 2>&1 &
  pids+=($!)
  wait_for 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"'
  native_platforms="xcb"
}

start_gnome() {
  install_packages gnome-shell xwayland python3-dbus qt6-wayland x11-utils xdotool
  export GSETTINGS_BACKEND=memory
  gnome-shell --headless --wayland --virtual-monitor 1920x1080 --wayland-display wayland-quorvane \
    >"$run/compositor.log" 2>&1 &
  attach_to_compositor $! || return 1
  wait_for 20 sh -c "timeout 3 '$here/gnome-shell-view.py' windows >/dev/null 2>&1"
  # One virtual keyboard of mutter's for the whole session, fed through a pipe: a keyboard made
  # for each key loses the key's press.
  mkfifo "$run/keys.fifo"
  "$here/gnome-shell-view.py" keys <"$run/keys.fifo" >>"$run/keys.log" 2>&1 &
  pids+=($!)
  exec 7>"$run/keys.fifo"
  # GNOME Shell starts in its overview, where no window has the keyboard: Escape leaves it.
  sleep 2
  platform=wayland key_gnome Escape
  sleep 1
  native_platforms="xcb wayland"
}

start_kwin() {
  install_packages kwin-wayland xwayland qt6-wayland x11-utils xdotool wtype python3-dbus imagemagick
  # A copy without the file capability that a container may not grant.
  cp /usr/bin/kwin_wayland "$run/kwin_wayland"
  mkdir -p "$XDG_CONFIG_HOME"
  printf '[Windows]\nFocusStealingPreventionLevel=%s\n' "${KWIN_FOCUS_STEALING_PREVENTION:-1}" >"$XDG_CONFIG_HOME/kwinrc"
  KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 "$run/kwin_wayland" --virtual --xwayland --width 1920 --height 1080 \
    --socket wayland-quorvane >"$run/compositor.log" 2>&1 &
  attach_to_compositor $! || return 1
  native_platforms="xcb wayland"
}

start_sway() {
  install_packages sway xwayland grim wtype qt6-wayland x11-utils xdotool
  # sway refuses to run as root: it runs as nobody, with a runtime folder of its own.
  local user=nobody
  chown -R "$user" "$run"
  printf 'output HEADLESS-1 resolution 1920x1080\nxwayland force\n' >"$run/sway.conf"
  as_user=(setpriv --reuid="$user" --regid=nogroup --clear-groups --)
  "${as_user[@]}" env WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$run/sway.conf" >"$run/compositor.log" 2>&1 &
  compositor_pid=$!
  pids+=($!)
  wait_for 20 sh -c "ls '$XDG_RUNTIME_DIR'/wayland-* >/dev/null 2>&1" || return 1
  export WAYLAND_DISPLAY="$(basename "$(ls "$XDG_RUNTIME_DIR"/wayland-? | head -1)")"
  export SWAYSOCK="$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock | head -1)"
  # sway's Xwayland leaves the compositor's process tree; it is the one of the desktop's user.
  compositor_pid="$(pgrep -u "$user" -n -x sway)"
  wait_for 20 sh -c "pgrep -u $user -x Xwayland >/dev/null" || return 1
  export DISPLAY="$(tr '\0' '\n' <"/proc/$(pgrep -u "$user" -n -x Xwayland)/cmdline" | grep -m1 '^:[0-9]*$')"
  native_platforms="xcb wayland"
}

run_as_desktop_user() { if [ "$desktop" = sway ]; then "${as_user[@]}" "$@"; else "$@"; fi; }
# Starts a program in the background as the desktop's user; $! is the program itself.
spawn() { # log file, program and arguments
  local log="$1"
  shift
  if [ "$desktop" = sway ]; then "${as_user[@]}" "$@" >"$log" 2>&1 & else "$@" >"$log" 2>&1 & fi
}

# One line per window of the compositor: "window title=... focus=0|1 geometry=x,y,wxh".
windows_openbox() {
  local active
  active="$(xprop -root _NET_ACTIVE_WINDOW | sed 's/.*# //')"
  for id in $(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g'); do
    local title geometry
    title="$(xprop -id "$id" _NET_WM_NAME | sed 's/.*= "//; s/"$//')"
    geometry="$(xwininfo -id "$id" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width/{w=$2} /Height/{h=$2} END{print x","y","w"x"h}')"
    echo "window title='$title' focus=$([ "$((id))" = "$((active))" ] && echo 1 || echo 0) geometry=$geometry client=x11"
  done # bottom to top
}
windows_gnome() {
  "$here/gnome-shell-view.py" windows
  # X clients' positions as XWayland has them (GNOME Shell gives sizes only).
  for id in $(xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null | sed 's/.*# //; s/,//g'); do
    echo "x11-stacking title='$(xprop -id "$id" _NET_WM_NAME | sed 's/.*= "//; s/"$//')' geometry=$(xwininfo -id "$id" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width/{w=$2} /Height/{h=$2} END{print x","y","w"x"h}')"
  done
}
windows_kwin() {
  # KWin answers through a script it runs; the script prints into KWin's log.
  local script="$run/windows.js" marker="quorvane-$RANDOM"
  cat >"$script" <<JS
var clients = workspace.clientList();
for (var i = 0; i < clients.length; ++i) {
  var c = clients[i];
  if (!c.normalWindow && !c.utility && !c.dialog) continue;
  var g = c.frameGeometry;
  print("$marker window title='" + c.caption + "' focus=" + (workspace.activeClient === c ? 1 : 0)
        + " geometry=" + g.x + "," + g.y + "," + g.width + "x" + g.height + " layer=" + c.layer
        + " stacking=" + c.stackingOrder + " fullscreen=" + (c.fullScreen ? 1 : 0)
        + " skipTaskbar=" + (c.skipTaskbar ? 1 : 0) + " skipSwitcher=" + (c.skipSwitcher ? 1 : 0)
        + " demandsAttention=" + (c.demandsAttention ? 1 : 0));
}
JS
  local id
  id="$(dbus-send --session --print-reply --dest=org.kde.KWin /Scripting org.kde.kwin.Scripting.loadScript \
    string:"$script" string:"$marker" | awk '/int32/{print $2}')"
  dbus-send --session --print-reply --dest=org.kde.KWin "/Scripting/Script$id" org.kde.kwin.Script.run >/dev/null 2>&1 ||
    dbus-send --session --print-reply --dest=org.kde.KWin "/$id" org.kde.kwin.Script.run >/dev/null 2>&1
  sleep 0.5
  # Bottom to top, by KWin's stacking position.
  grep -a "$marker window" "$run/compositor.log" | sed "s/.*$marker //" |
    awk '{ match($0, /stacking=[0-9-]+/); print substr($0, RSTART + 9, RLENGTH - 9) "\t" $0 }' | sort -n | cut -f2-
  dbus-send --session --dest=org.kde.KWin /Scripting org.kde.kwin.Scripting.unloadScript string:"$marker" >/dev/null 2>&1
}
windows_sway() {
  run_as_desktop_user env SWAYSOCK="$SWAYSOCK" swaymsg -t get_tree -r | /usr/bin/python3 -c '
import json, sys
def walk(node):
    if node.get("pid") and node.get("type") in ("con", "floating_con"):
        r = node["rect"]
        print("window title=%r focus=%d geometry=%d,%d,%dx%d client=%s fullscreen=%d" % (node.get("name"), node.get("focused"),
              r["x"], r["y"], r["width"], r["height"], node.get("shell"), node.get("fullscreen_mode", 0)))
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))'
}

key_openbox() { xdotool key "$1"; }
# The evdev code of a key, for mutter's virtual keyboard.
evdev_code() { case "$1" in Escape) echo 1 ;; Return) echo 28 ;; a) echo 30 ;; s) echo 31 ;; d) echo 32 ;; esac; }
gnome_keys() { printf '%s\n' "$@" >&7; } # lines for gnome-shell-view.py keys
key_gnome() {
  # An X window gets XTEST keys, which XWayland hands to the window with the X focus; others get
  # mutter's remote-desktop keys.
  if [ "$platform" = xcb ]; then xdotool key "$1"; return; fi
  gnome_keys "tap $(evdev_code "$1")"
}
key_kwin() {
  # KWin takes no virtual keyboard from an ordinary client; an X window gets XTEST keys, which
  # XWayland hands to the X window with the X focus.
  if [ "$platform" = xcb ]; then xdotool key "$1"; else run_as_desktop_user wtype -k "$1" 2>>"$run/keys.log" || true; fi
}
key_sway() {
  # XWayland does not take the keymap of a virtual keyboard: an X window gets XTEST keys. Each
  # wtype is a new keyboard, which sway hands to the focused window anew: the alert holds keys
  # for its pause after that, so the key comes 1.5 s after the keyboard.
  if [ "$platform" = xcb ]; then run_as_desktop_user xdotool key "$1"; else run_as_desktop_user wtype -s 1500 -k "$1" 2>>"$run/keys.log"; fi
}

shot_openbox() { import -window root "$1" 2>/dev/null || xwd -root -silent | convert xwd:- "$1" 2>/dev/null; }
shot_gnome() { "$here/gnome-shell-view.py" screenshot "$1" >/dev/null; }
shot_kwin() { "$here/kwin-screenshot.py" "$1"; }
shot_sway() { run_as_desktop_user grim - >"$1"; }

# ---- one run: an ordinary window, then the alert over it ----

# shellcheck source=held-and-early-keys.sh
source "$here/held-and-early-keys.sh"

results=()
status=0
check() { # name, verdict (yes/no/n.a.), detail
  echo "   $1: $2${3:+ ($3)}"
  results+=("$desktop|$platform|$1|$2")
}

scenario() {
  local tag="$desktop-$platform" log="$out/$desktop-$platform"
  local editor_log="$log-editor.log" alert_log="$log-alert.log"
  : >"$editor_log"
  : >"$alert_log"
  chmod 0666 "$editor_log" "$alert_log"
  echo "== $desktop, Qt platform $platform"
  QT_QPA_PLATFORM="$platform" spawn "$editor_log" "$probe" editor
  local editor=$!
  pids+=($editor)
  wait_for 15 grep -q "editor-active" "$editor_log" || echo "   (the ordinary window never became active)"
  sleep 1
  # Where no key can be typed into a native window (KWin takes no virtual keyboard from an
  # ordinary client), the alert ends itself after 6 s, to see where the keyboard goes then.
  injectable=yes
  case "$desktop-$platform" in kwin-wayland) injectable=no ;; esac
  local ends_itself=6
  [ "$injectable" = yes ] && ends_itself=20
  QT_QPA_PLATFORM="$platform" spawn "$alert_log" "$probe" alert 1 "$ends_itself"
  local alert=$!
  pids+=($alert)
  wait_for 15 grep -q "alert-presented" "$alert_log"
  sleep 2.5
  "windows_$desktop" >"$log-windows-shown.txt" 2>&1
  "shot_$desktop" "$out/$tag-alert.png" 2>/dev/null
  key_a=a
  "key_$desktop" "$key_a"
  sleep 0.7
  "key_$desktop" Escape
  wait_for 20 grep -q "after-dismiss" "$alert_log"
  "windows_$desktop" >"$log-windows-after.txt" 2>&1
  kill "$alert" "$editor" 2>/dev/null
  wait "$alert" "$editor" 2>/dev/null
  scenario_verdicts
}

# What the compositor listed and the alert reported in that run.
scenario_verdicts() {
  local log="$out/$desktop-$platform"
  local alert_log="$log-alert.log" editor_log="$log-editor.log"
  # On top: last in the compositor's stacking list (GNOME Shell lists no window kept out of the
  # task bar: there XWayland's list for X windows), or the window with the keyboard.
  local alert_line top_line prefix
  alert_line="$(grep -m1 "^window title='Meeting reminder'" "$log-windows-shown.txt")"
  [ -z "$alert_line" ] && alert_line="$(grep -m1 "^x11-stacking title='Meeting reminder'" "$log-windows-shown.txt")"
  prefix="${alert_line%% *}"
  top_line="$(grep "^$prefix " "$log-windows-shown.txt" | tail -1)"
  if [ -z "$alert_line" ]; then
    check "on top" no "the compositor lists no alert window"
  elif [ "$top_line" = "$alert_line" ] || grep -q "focus=1" <<<"$alert_line"; then
    check "on top" yes
  else
    check "on top" no "below: ${top_line#* }"
  fi
  if grep -Eq "geometry=0,0,1920x1080|size=1920x1080" <<<"$alert_line"; then
    local xgeometry
    xgeometry="$(grep "x11-stacking title='Meeting reminder'" "$log-windows-shown.txt" | head -1 | sed 's/.*geometry=//')"
    if [ -n "$xgeometry" ] && [ "$xgeometry" != "0,0,1920x1080" ]; then
      check "covers the screen" no "X window at $xgeometry"
    else
      check "covers the screen" yes
    fi
  else
    check "covers the screen" no "$(sed 's/.*\(geometry=[^ ]*\|size=[^ ]*\).*/\1/' <<<"$alert_line")"
  fi
  local first_frame
  first_frame="$(grep -m1 alert-first-frame "$alert_log" | sed 's/.*after-ms=//')"
  check "trigger to first frame" "${first_frame:-?} ms" "present call $(grep -m1 alert-presented "$alert_log" | sed 's/.*call-ms=\([0-9]*\).*/\1/') ms"
  if [ "$injectable" = no ]; then
    check "keys reach the alert" "not measured" "no keys can be typed into a native window here; the compositor gives the alert focus: $(grep -c "title='Meeting reminder' focus=1" "$log-windows-shown.txt")"
  elif grep -q "alert-key $key_a" "$alert_log"; then
    check "keys reach the alert" yes "$(grep -m1 alert-keyboard-confirmed "$alert_log" | sed 's/.* //')"
  elif grep -q "editor-key $key_a" "$editor_log"; then
    check "keys reach the alert" no "the key went to the other window; alert confirmed focus: $(grep -c alert-keyboard-confirmed "$alert_log")"
  else
    check "keys reach the alert" no "no window saw the key"
  fi
  if [ "$injectable" = no ]; then
    check "Escape dismisses" "not measured"
  elif grep -q "alert-action dismiss" "$alert_log"; then
    check "Escape dismisses" yes
  else
    check "Escape dismisses" no
  fi
  if grep -q "title='Editor' focus=1" "$log-windows-after.txt"; then
    check "keyboard back to the other window" yes
  else
    check "keyboard back to the other window" no "$(grep -m1 "focus=1" "$log-windows-after.txt" | sed 's/ geometry.*//')"
  fi
  check "screen chosen" "$(grep -m1 alert-state "$alert_log" | sed 's/.*screen=\([^ ]*\).*/\1/')" "main screen: $(grep -m1 alert-presented "$alert_log" | sed 's/.*main-screen=//')"
}

# Whatever a compositor's session started (its helpers, the services its bus activated) names the
# sandbox in its environment.
stop_session() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  sleep 0.5
  for pid in $(pgrep -f . ); do
    tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -q "^XDG_RUNTIME_DIR=$sandbox/" && kill "$pid" 2>/dev/null
  done
}

for desktop in "${desktops[@]}"; do
  (
    trap stop_session EXIT
    trap 'exit 1' TERM INT
    fresh_session "$desktop"
    platform=none
    if ! "start_$desktop"; then
      echo "== $desktop: the compositor did not start, see $run/compositor.log" >&2
      cp "$run/compositor.log" "$out/$desktop-compositor.log" 2>/dev/null
      exit 1
    fi
    for platform in $platforms; do
      grep -qw "$platform" <<<"$native_platforms" || continue
      scenario
      held_and_early_keys
    done
    cp "$run/compositor.log" "$out/$desktop-compositor.log" 2>/dev/null
    cp "$run/keys.log" "$out/$desktop-keys.log" 2>/dev/null
    printf '%s\n' "${results[@]}" >"$out/$desktop-results.txt"
  )
done

echo
echo "desktop|Qt platform|check|result"
cat "$out"/*-results.txt 2>/dev/null
grep -q "|no$" "$out"/*-results.txt 2>/dev/null && status=1
exit $status
