#!/usr/bin/env bash
# One session of the side-by-side benchmark (see run-peer-benchmark.sh, which starts it inside
# its own dbus-run-session). Writes raw logs and "side metric value" lines to <out>/results.txt.
#   peer-session.sh <out> <session number> <events> <probes> <idle seconds> <ours> <peer> <helpers folder>
set -euo pipefail
out="$1"
session="$2"
events="$3"
probes="$4"
idle_seconds="$5"
ours="$6"
peer="$7"
helpers="$8"
mkdir -p "$out"
results="$out/results.txt"
: >"$results"

# HOME and the XDG folders are the fresh ones run-peer-benchmark.sh made before starting the bus,
# so the bus's services (the calendar store) use them too.
[ -d "${XDG_RUNTIME_DIR:-}" ] || { echo "peer-session.sh runs inside run-peer-benchmark.sh" >&2; exit 2; }
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY XAUTHORITY
root="$XDG_RUNTIME_DIR"
started=()
cleanup() {
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

say() { echo "[session $session $(date +%T)] $*" >&2; }
record() { echo "$1 $2 $3" >>"$results"; }

# The processes of this session's bus (not the machine's other sessions) whose name matches.
session_pids() {
  local pattern="$1" pid
  for pid in $(pgrep -f -- "$pattern" || true); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS" &&
      echo "$pid"
  done
  return 0
}
# CPU time of processes in milliseconds (user + system, from the kernel's tick counts).
cpu_ms() {
  local total=0 pid ticks
  local hz
  hz="$(getconf CLK_TCK)"
  for pid in "$@"; do
    ticks="$(awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$pid/stat" 2>/dev/null || echo 0)"
    total=$((total + ticks))
  done
  echo $((total * 1000 / hz))
}
factory_pids() { session_pids 'evolution-calendar-factory'; }

# The display: Xvfb on a free number, openbox, and trayer as the desktop's tray.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$root/display" >"$out/xvfb.log" 2>&1 &
started+=($!)
for _ in $(seq 1 100); do [ -s "$root/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$root/display")"
openbox --sm-disable >"$out/openbox.log" 2>&1 &
started+=($!)
for _ in $(seq 1 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.1; done
if command -v trayer >/dev/null; then
  trayer --edge top --align right --widthtype request --height 28 --SetDockType true --transparent false \
    >"$out/trayer.log" 2>&1 &
  started+=($!)
fi
"$helpers/fake_notification_server" >"$out/notify.log" 2>&1 &
started+=($!)
"$helpers/x_first_frame_watch" >"$out/frames.log" 2>&1 &
started+=($!)
for _ in $(seq 1 50); do grep -q ready "$out/notify.log" && grep -q ready "$out/frames.log" && break; sleep 0.1; done

say "seeding $events meetings"
"$helpers/seed_bench_calendar" seed "$events"

# Warm the display: the first GTK program on it probes the graphics stack and leaves its
# results on the root window; later ones, on either side, skip that.
"$peer" >"$out/warm.log" 2>&1 &
warm=$!
sleep 4
kill "$warm"; wait "$warm" 2>/dev/null || true

# As at login: the calendar service is not running when a reminder program starts. It ends by
# itself some seconds after its last client left, but a client that opened the birthdays
# calendar leaves it (and the address-book service) running; those of this session are ended then.
wait_for_factory_exit() {
  local pid
  for _ in $(seq 1 40); do
    [ -z "$(factory_pids)" ] && return 0
    sleep 0.5
  done
  for pid in $(factory_pids) $(session_pids 'evolution-addressbook-factory'); do kill "$pid" 2>/dev/null || true; done
  for _ in $(seq 1 100); do
    [ -z "$(factory_pids)" ] && return 0
    sleep 0.1
  done
  say "the calendar factory is still running"
}
wait_for_factory_exit

declare -A program_pid
declare -A perf_pid
command_of() { if [ "$1" = ours ]; then echo "$ours"; else echo "$peer"; fi; }

# Starts one side under perf (its first 5 s of CPU), takes the calendar factory's CPU over the
# same 5 s and its memory 20 s after the start.
start_measured() {
  local side="$1" program
  program="$(command_of "$side")"
  local base_pids base_cpu
  base_pids="$(factory_pids)"
  base_cpu="$(cpu_ms $base_pids)"
  perf stat -I 5000 -x, -e task-clock -o "$out/$side-startup.perf" -- "$program" >"$out/$side.log" 2>&1 &
  perf_pid[$side]=$!
  local t0
  t0="$(date +%s.%N)"
  for _ in $(seq 1 100); do
    program_pid[$side]="$(pgrep -P "${perf_pid[$side]}" || true)"
    [ -n "${program_pid[$side]}" ] && break
    sleep 0.01
  done
  sleep "$(awk -v t0="$t0" -v now="$(date +%s.%N)" 'BEGIN { s = t0 + 5 - now; print (s > 0 ? s : 0) }')"
  local factory_cpu
  factory_cpu=$(($(cpu_ms $(factory_pids)) - base_cpu))
  sleep "$(awk -v t0="$t0" -v now="$(date +%s.%N)" 'BEGIN { s = t0 + 20 - now; print (s > 0 ? s : 0) }')"
  local pid="${program_pid[$side]}"
  local startup
  startup="$(awk -F, '$4 ~ /task-clock/ { printf "%.0f", $2; exit }' "$out/$side-startup.perf")"
  record "$side" startup_cpu_ms "${startup:-NA}"
  record "$side" factory_cpu_ms "$factory_cpu"
  record "$side" startup_total_ms $(( ${startup:-0} + factory_cpu ))
  record "$side" rss_mib "$(awk '/^Rss:/ { printf "%.1f", $2 / 1024 }' "/proc/$pid/smaps_rollup")"
  record "$side" pss_mib "$(awk '/^Pss:/ { printf "%.1f", $2 / 1024 }' "/proc/$pid/smaps_rollup")"
  record "$side" threads "$(awk '/^Threads:/ { print $2 }' "/proc/$pid/status")"
  say "$side started: $(grep "^$side " "$results" | tr '\n' ' ')"
}
stop_side() {
  local side="$1"
  kill "${program_pid[$side]}" 2>/dev/null || true
  wait "${perf_pid[$side]}" 2>/dev/null || true
}
start_plain() {
  local side="$1"
  "$(command_of "$side")" >>"$out/$side.log" 2>&1 &
  perf_pid[$side]=$!
  program_pid[$side]=$!
}

# Alternate which side starts first, so neither always meets the warmer machine.
if ((session % 2)); then first=peer second=ours; else first=ours second=peer; fi
start_measured "$first"
stop_side "$first"
wait_for_factory_exit
start_measured "$second"
start_plain "$first"
started+=("${program_pid[ours]}" "${program_pid[peer]}")
sleep 25

say "idle for $idle_seconds s"
idle=()
for side in ours peer; do
  perf stat -x, -e task-clock,context-switches -o "$out/$side-idle.perf" -p "${program_pid[$side]}" -- sleep "$idle_seconds" &
  idle+=($!)
done
wait "${idle[@]}"
for side in ours peer; do
  # perf says "<not counted>" for a process that never ran in the window: nothing, not unknown.
  record "$side" idle_cpu_ms "$(awk -F, '$3 ~ /task-clock/ { printf "%.1f", $1 + 0 }' "$out/$side-idle.perf")"
  record "$side" idle_wakeups "$(awk -F, '$3 ~ /context-switches/ { print $1 + 0 }' "$out/$side-idle.perf")"
done

# Trigger to first frame: a meeting added by another client, reminded of at a whole second
# about 30 s ahead (both sides remind five minutes before its start).
read -r screen_width screen_height < <(xdpyinfo | awk '/dimensions:/ { split($2, size, "x"); print size[1], size[2] }')
for probe in $(seq 1 "$probes"); do
  trigger=$(($(date +%s) + 30))
  "$helpers/seed_bench_calendar" probe $((trigger + 300))
  say "probe $probe: trigger at $(date -d "@$trigger" +%T)"
  sleep $((trigger + 8 - $(date +%s)))
  ours_frame="$(awk -v t="$trigger" -v w="$screen_width" -v h="$screen_height" -v pid="${program_pid[ours]}" \
    '$1 == "expose" && $2 >= t - 1 && $5 == pid { split($4, size, "x"); if (size[1] >= w && size[2] >= h) { print $2; exit } }' \
    "$out/frames.log")"
  peer_notify="$(awk -v t="$trigger" '$1 == "notify" && $2 >= t - 1 { print $2; exit }' "$out/notify.log")"
  peer_dialog="$(awk -v t="$trigger" -v pid="${program_pid[peer]}" \
    '$1 == "expose" && $2 >= t - 1 && $5 == pid && $6 ~ /Reminders/ { print $2; exit }' "$out/frames.log")"
  latency() { [ -n "$1" ] && awk -v at="$1" -v t="$trigger" 'BEGIN { printf "%.0f", (at - t) * 1000 }' || echo NA; }
  record ours latency_ms "$(latency "$ours_frame")"
  record peer latency_ms "$(latency "$peer_notify")"
  [ -n "$peer_dialog" ] && record peer dialog_latency_ms "$(latency "$peer_dialog")"
  say "probe $probe: ours $(latency "$ours_frame") ms, peer $(latency "$peer_notify") ms"
  # Dismiss our alert before the next probe.
  for window in $(xdotool search --pid "${program_pid[ours]}" --onlyvisible 2>/dev/null || true); do
    eval "$(xdotool getwindowgeometry --shell "$window")"
    if [ "$WIDTH" -ge "$screen_width" ] && [ "$HEIGHT" -ge "$screen_height" ]; then
      xdotool windowactivate --sync "$window" key Escape 2>/dev/null || true
    fi
  done
  sleep 1
done
