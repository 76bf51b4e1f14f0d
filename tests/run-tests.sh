#!/usr/bin/env bash
# Runs every test twice: in the given build, and in a second build of the suite made with
# AddressSanitizer and UndefinedBehaviorSanitizer, which this script configures and builds next
# to it (<build>-sanitized). Any sanitizer report fails the run.
#   tests/run-tests.sh <build-dir>
# QUORVANE_TEST_BUILDS=plain or =sanitized runs only one of the two locally; CI always runs both.
# QUORVANE_BUILD_JOBS sets the sanitized build's parallel jobs (default: all cores in CI, else 3).
#
# Each run: unit tests directly, then the tests that need the calendar store or the keyring
# inside a private D-Bus session with throw-away XDG folders.
#
# Tests labelled "display" (a test folder's display/ subfolder, see cmake/QuorvaneFolders.cmake)
# drive real windows. For them this script starts a private X server, Xvfb on the first free
# display number (-displayfd picks it; local socket only), with openbox as the window manager and
# trayer as the tray host, and runs them last with DISPLAY pointing at it; every other test runs
# without a display (a keyring that sees one would put up its unlock prompt there) on Qt's
# offscreen platform.
# Screenshots they take land in <build>/artifacts.
set -euo pipefail
build="$(cd "$1" && pwd)"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(cd "$here/.." && pwd)"
sanitized="${QUORVANE_SANITIZED_BUILD_DIR:-$build-sanitized}"
# shellcheck source=support/private-session.sh
source "$here/support/private-session.sh"

which_builds="${QUORVANE_TEST_BUILDS:-both}"
[ "${CI:-}" = "true" ] && which_builds=both
case "$which_builds" in
  both | plain | sanitized) ;;
  *)
    echo "QUORVANE_TEST_BUILDS must be plain, sanitized or both" >&2
    exit 2
    ;;
esac

if [ -n "${QUORVANE_BUILD_JOBS:-}" ]; then
  build_jobs="$QUORVANE_BUILD_JOBS"
elif [ "${CI:-}" = "true" ]; then
  build_jobs="$(nproc)"
else
  build_jobs="$(( $(nproc) < 3 ? $(nproc) : 3 ))"
fi
jobs="$(nproc)"

sandbox="$(mktemp -d /tmp/quorvane-tests.XXXXXX)"
xvfb_pid=""
openbox_pid=""
display=""
trayer_pid=""
cleanup() {
  [ -n "$trayer_pid" ] && kill "$trayer_pid" 2>/dev/null || true
  [ -n "$openbox_pid" ] && kill "$openbox_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  remove_private_folder "$sandbox"
}
trap cleanup EXIT

has_tests() { ctest --test-dir "$1" -N -L "$2" | grep -q "Total Tests: [1-9]"; }

start_display() {
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$sandbox/display" >"$sandbox/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    [ -s "$sandbox/display" ] && break
    sleep 0.1
  done
  [ -s "$sandbox/display" ] || { echo "Xvfb did not start:" >&2; cat "$sandbox/xvfb.log" >&2; exit 1; }
  display=":$(head -n1 "$sandbox/display")"
  DISPLAY="$display" openbox --sm-disable >"$sandbox/openbox.log" 2>&1 &
  openbox_pid=$!
  # The window manager is ready once it has announced itself on the root window.
  for _ in $(seq 1 50); do
    DISPLAY="$display" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
  done
  # A tray host, as a desktop panel would offer one, for the tray icon's tests.
  if command -v trayer >/dev/null; then
    DISPLAY="$display" trayer --edge top --align right --widthtype request --height 28 --SetDockType true \
      --transparent false >"$sandbox/trayer.log" 2>&1 &
    trayer_pid=$!
    for _ in $(seq 1 50); do
      DISPLAY="$display" xdotool search --class trayer >/dev/null 2>&1 && break
      sleep 0.1
    done
  fi
}

# The environment of one suite run: throw-away folders of its own, no bus, no display.
suite_environment() {
  local run_dir="$1"
  export HOME="$run_dir/home" XDG_CONFIG_HOME="$run_dir/config" XDG_DATA_HOME="$run_dir/data"
  export XDG_CACHE_HOME="$run_dir/cache" XDG_RUNTIME_DIR="$run_dir/runtime"
  export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 QT_QPA_PLATFORM=offscreen
  unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY XAUTHORITY
}

# One suite run of the tests in `tree`.
run_suite() {
  local tree="$1" run_dir status=0
  run_dir="$(mktemp -d "$sandbox/run.XXXXXX")"
  mkdir -p "$run_dir"/{home,config,data,cache,runtime}
  chmod 0700 "$run_dir/runtime"
  (
    suite_environment "$run_dir"
    if has_tests "$tree" session; then
      private_bus_config "$run_dir/bus"
      dbus-run-session --config-file="$run_dir/bus/bus.conf" -- "$here/session-tests.sh" "$tree" "$jobs"
    else
      ctest --test-dir "$tree" --output-on-failure -j "$jobs" --timeout 300 -LE display
    fi
  ) || status=1
  if has_tests "$tree" display; then
    [ -n "$display" ] || start_display
    mkdir -p "$tree/artifacts"
    (
      suite_environment "$run_dir"
      # A sanitized run unwinds fully here too, so that the suppressions see the D-Bus library's
      # frames rather than a stack cut short inside it. The whole-program tests bring their own
      # sessions and time the alert to its second: they keep the fast unwinder.
      status=0
      DISPLAY="$display" ASAN_OPTIONS="${QUORVANE_SESSION_ASAN_OPTIONS:-${ASAN_OPTIONS:-}}" \
        ctest --test-dir "$tree" --output-on-failure --timeout 300 -L display -LE program || status=1
      if has_tests "$tree" program; then
        DISPLAY="$display" ctest --test-dir "$tree" --output-on-failure --timeout 300 -L program || status=1
      fi
      exit $status
    ) || status=1
  fi
  return $status
}

# The sanitized build follows the given build's compiler and warning settings. It needs no
# benchmarks, and the fuzz targets are built (sanitized already) and run by the plain build. Nothing
# in it is optimized: with AddressSanitizer's checks, optimizing the program's code cost nearly three
# times the compile time of leaving it as written, far more than the slower test runs give back.
build_sanitized() {
  local compiler werror
  compiler="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")"
  werror="$(sed -n 's/^QUORVANE_WERROR:[A-Z]*=//p' "$build/CMakeCache.txt")"
  echo "== Sanitized build in $sanitized"
  cmake -S "$source_dir" -B "$sanitized" -G Ninja -DCMAKE_CXX_COMPILER="${compiler:-clang++-16}" \
    -DQUORVANE_WERROR="${werror:-OFF}" -DQUORVANE_SANITIZE=ON -DQUORVANE_BUILD_BENCHMARKS=OFF \
    -DQUORVANE_BUILD_FUZZERS=OFF -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -gline-tables-only" \
    -DQUORVANE_UNOPTIMIZED_TEST_CODE=ON >/dev/null
  nice cmake --build "$sanitized" --parallel "$build_jobs"
}

status=0
if [ "$which_builds" != sanitized ]; then
  echo "== Tests in $build"
  run_suite "$build" || status=1
fi
if [ "$which_builds" != plain ]; then
  build_sanitized
  echo "== Sanitized tests in $sanitized"
  # Leaks count as failures; the suppressions cover only what the desktop's libraries leave
  # behind of their own, whose frames are found only by the slower full unwinder, which the
  # session and display tests use.
  symbolizer=/usr/lib/llvm-16/bin/llvm-symbolizer
  [ -x "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"
  export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1"
  export LSAN_OPTIONS="suppressions=$here/sanitizers/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export QUORVANE_SESSION_ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0"
  run_suite "$sanitized" || status=1
fi
exit $status
