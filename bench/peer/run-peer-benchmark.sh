#!/usr/bin/env bash
# Side by side with the desktop's own reminder daemon (evolution-alarm-notify), on the same
# calendar data and display, in one run. Run by hand; it takes about 6 minutes a session.
#   bench/peer/run-peer-benchmark.sh [--sessions N] [--probes N] [--events N] [--idle S] [--out DIR] <build-dir>
# Each session is a private D-Bus session with fresh HOME and XDG folders, Xvfb with openbox
# (and trayer as the tray), one local calendar of 2,000 meetings with a reminder five minutes
# ahead, and a warmed display. Per side it measures: the CPU of the first 5 s after the start
# plus the calendar factory's CPU in those 5 s; RSS and PSS 20 s after the start; CPU and
# context switches (wake-ups) over 120 s of idling; and from a reminder's trigger second to the
# first frame of our full-screen alert, or to the peer's desktop notification.
# Prints medians with ranges and our figures as ratios to the peer's.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
sessions=3
probes=3
events=2000
idle=120
out=""
while [ $# -gt 1 ]; do
  case "$1" in
    --sessions) sessions="$2"; shift 2 ;;
    --probes) probes="$2"; shift 2 ;;
    --events) events="$2"; shift 2 ;;
    --idle) idle="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    *) break ;;
  esac
done
[ $# -eq 1 ] || { sed -n '4p' "${BASH_SOURCE[0]}" | sed 's/^# *//' >&2; exit 2; }
build="$(cd "$1" && pwd)"
ours="$build/src/quorvane"
helpers="$build/bench/peer"
peer="${QUORVANE_PEER:-/usr/libexec/evolution-data-server/evolution-alarm-notify}"
for needed in "$ours" "$helpers/seed_bench_calendar" "$helpers/x_first_frame_watch" "$helpers/fake_notification_server"; do
  [ -x "$needed" ] || { echo "missing $needed: build the project (with its benchmarks) first" >&2; exit 1; }
done
[ -x "$peer" ] || { echo "the peer $peer is not installed (package evolution-data-server)" >&2; exit 1; }
for tool in perf Xvfb openbox xdotool xdpyinfo xprop dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "missing $tool (linux-perf, xvfb, openbox, xdotool, x11-utils, dbus-bin)" >&2; exit 1; }
done
out="${out:-$build/peer-benchmark/$(date +%Y%m%d-%H%M%S)}"
mkdir -p "$out"
echo "Raw figures and logs: $out" >&2

# Each session's folders are made before its bus starts: the services the bus starts (the
# calendar store) take their environment from the bus, never from the client that asked.
run_session() {
  local session="$1" root
  root="$(mktemp -d /tmp/quorvane-peer-bench.XXXXXX)"
  mkdir -p "$root"/{home,config,data,cache,runtime}
  chmod 0700 "$root/runtime"
  (
    export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" XDG_CACHE_HOME="$root/cache"
    export XDG_RUNTIME_DIR="$root/runtime" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
    dbus-run-session -- "$here/peer-session.sh" "$out/session-$session" "$session" "$events" "$probes" "$idle" \
      "$ours" "$peer" "$helpers"
  ) || echo "session $session failed" >&2
  rm -rf "$root"
}
for session in $(seq 1 "$sessions"); do run_session "$session"; done

"$here/summarize.sh" "$out"/session-*/results.txt | tee "$out/summary.md"
