#!/usr/bin/env bash
# Runs every test twice: in the given build, and in a second build of the suite made with
# AddressSanitizer and UndefinedBehaviorSanitizer, which this script configures and builds next
# to it (<build>-sanitized). Any sanitizer report fails the run.
#   tests/run-tests.sh <build-dir>
# QUORVANE_TEST_BUILDS=plain or =sanitized runs only one of the two locally; CI always runs both.
# QUORVANE_BUILD_JOBS sets the sanitized build's parallel jobs (default: all cores in CI, else 3).
#
# Each run goes in four groups side by side, each with throw-away folders of its own and its
# output kept apart until it ends (then printed whole):
#   unit     the unit tests, inside a private D-Bus session;
#   session  the tests that need the calendar store or the keyring (label session), one after
#            another inside another private D-Bus session;
#   display  the tests labelled "display" (a test folder's display/ subfolder, see
#            cmake/QuorvaneFolders.cmake), in two halves side by side, each one after another
#            on a private X server of its own (see support/private-display.sh) with openbox
#            and trayer;
#   program  the whole-program tests (label "program"), one more at once than there are cores: each
#            brings a display and a session of its own (tests/app/program/program-display.sh)
#            and mostly waits for a meeting's trigger, so side by side their waits overlap.
# Only the display group sees a display; every other test runs without one (a keyring that sees
# one would put up its unlock prompt there) on Qt's offscreen platform.
# When both builds run, the sanitized build is made while the plain tests run, at the lowest
# priority: they mostly wait, and it takes the cores they leave.
# Screenshots the tests take land in <build>/artifacts.
set -euo pipefail
build="$(cd "$1" && pwd)"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(cd "$here/.." && pwd)"
sanitized="${QUORVANE_SANITIZED_BUILD_DIR:-$build-sanitized}"
# shellcheck source=support/private-session.sh
source "$here/support/private-session.sh"
# shellcheck source=support/private-display.sh
source "$here/support/private-display.sh"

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
background=()
cleanup() {
  local pid
  for pid in "${background[@]}"; do kill "$pid" 2>/dev/null || true; done
  stop_private_display
  remove_private_folder "$sandbox"
}
trap cleanup EXIT

# Whether ctest finds tests in the tree with the given label options.
has_tests() {
  local tree="$1"
  shift
  ctest --test-dir "$tree" -N "$@" | grep -q "Total Tests: [1-9]"
}

# The environment of one group: throw-away folders of its own, no bus, no display.
group_environment() {
  local run_dir
  run_dir="$(mktemp -d "$sandbox/run.XXXXXX")"
  mkdir -p "$run_dir"/{home,config,data,cache,runtime}
  chmod 0700 "$run_dir/runtime"
  export HOME="$run_dir/home" XDG_CONFIG_HOME="$run_dir/config" XDG_DATA_HOME="$run_dir/data"
  export XDG_CACHE_HOME="$run_dir/cache" XDG_RUNTIME_DIR="$run_dir/runtime"
  export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 QT_QPA_PLATFORM=offscreen
  unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY XAUTHORITY
  group_folder="$run_dir"
}

# The tests of each of these two groups run inside a private D-Bus session of the group's own,
# with an unlocked throw-away keyring; the session tests one after another, as they share the
# calendar service the bus starts. The unit tests give way to the others, which watch windows
# and the clock: on a machine with few cores they keep their turns as when they ran alone.
unit_group() {
  local tree="$1"
  private_bus_config "$group_folder/bus"
  nice -n 10 dbus-run-session --config-file="$group_folder/bus/bus.conf" -- "$here/session-tests.sh" "$tree" \
    --output-on-failure -j "$jobs" --timeout 300 -LE "session|display|program"
}

# A sanitized run unwinds fully here, so that the suppressions can see the calendar service's frames.
session_group() {
  local tree="$1"
  private_bus_config "$group_folder/bus"
  ASAN_OPTIONS="${QUORVANE_SESSION_ASAN_OPTIONS:-${ASAN_OPTIONS:-}}" \
    dbus-run-session --config-file="$group_folder/bus/bus.conf" -- "$here/session-tests.sh" "$tree" \
    --output-on-failure -j 1 --timeout 300 -L session -LE "display|program"
}

# A sanitized run unwinds fully here too, so that the suppressions see the D-Bus library's frames
# rather than a stack cut short inside it. The group goes in two halves side by side, every other
# test each, on an X server of its own: one after another on one display, the sanitized display
# tests were the last group still running, on one core.
display_group() {
  local tree="$1" status=0 half pids=()
  for half in 1 2; do
    display_half "$tree" "$half" >"$group_folder/display-$half.log" 2>&1 &
    pids+=($!)
  done
  for half in 1 2; do
    wait "${pids[$((half - 1))]}" || status=1
    cat "$group_folder/display-$half.log"
  done
  return "$status"
}

# One half of the display tests (1: the first, third, ...; 2: the second, fourth, ...).
display_half() {
  local tree="$1" half="$2" status=0
  trap stop_private_display EXIT
  start_private_display "$group_folder/display-$half" 1920x1080 tray || return 1
  DISPLAY="$private_display" ASAN_OPTIONS="${QUORVANE_SESSION_ASAN_OPTIONS:-${ASAN_OPTIONS:-}}" \
    ctest --test-dir "$tree" --output-on-failure --timeout 300 -L display -LE program -I "$half,,2" || status=1
  stop_private_display
  return "$status"
}

# The whole-program tests time the alert to its second: they keep the fast unwinder.
# One more runs at once than the machine has cores, the longest first: they mostly wait (the eleven
# took 107 s of processor time in 370 s on two cores, two at a time), but on two cores eleven
# programs side by side (each with its display, its calendar service and its keyring) left a window
# manager unstarted after a minute and a signal's test past its second.
program_group() {
  local tree="$1" count
  count="$(ctest --test-dir "$tree" -N -L program | sed -n 's/^Total Tests: //p')"
  ctest --test-dir "$tree" --output-on-failure --timeout 300 -j "$((count < jobs + 1 ? count : jobs + 1))" -L program
}

# Starts a group of the tree's tests in the background, its output into <sandbox>/<name>.log.
#   start_group <tree> <name> <label options for has_tests...>
start_group() {
  local tree="$1" name="$2"
  shift 2
  has_tests "$tree" "$@" || return 0
  (
    trap stop_private_display EXIT
    group_environment
    echo "== $name tests in $tree, from $(date -u +%T)"
    "${name}_group" "$tree"
  ) >"$sandbox/$name.log" 2>&1 &
  group_pids+=($!)
  group_names+=("$name")
}

# One suite run of the tests in `tree`: its groups side by side, each printed once it ends.
run_suite() {
  local tree="$1" status=0 index
  group_pids=()
  group_names=()
  # Reading the test list once first finds the tests of every program before the groups' own
  # reads of it start side by side.
  has_tests "$tree" || { echo "no tests in $tree" >&2; return 1; }
  start_group "$tree" program -L program
  start_group "$tree" display -L display -LE program
  start_group "$tree" unit -LE "session|display|program"
  start_group "$tree" session -L session -LE "display|program"
  background+=("${group_pids[@]}")
  for index in "${!group_pids[@]}"; do
    wait "${group_pids[$index]}" || status=1
    cat "$sandbox/${group_names[$index]}.log"
    echo "== ${group_names[$index]} tests in $tree ended at $(date -u +%T)"
  done
  return $status
}

# The sanitized build follows the given build's compiler, warning and batching settings. It needs
# no benchmarks, and the fuzz targets are built (sanitized already) and run by the plain build.
# Nothing in it is optimized: with AddressSanitizer's checks, optimizing the program's code cost
# nearly three times the compile time of leaving it as written, far more than the slower test runs
# give back.
build_sanitized() {
  local compiler werror batched
  compiler="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")"
  werror="$(sed -n 's/^QUORVANE_WERROR:[A-Z]*=//p' "$build/CMakeCache.txt")"
  batched="$(sed -n 's/^CMAKE_UNITY_BUILD:[A-Z]*=//p' "$build/CMakeCache.txt")"
  echo "== Sanitized build in $sanitized, from $(date -u +%T)"
  cmake -S "$source_dir" -B "$sanitized" -G Ninja -DCMAKE_CXX_COMPILER="${compiler:-clang++-16}" \
    -DQUORVANE_WERROR="${werror:-OFF}" -DCMAKE_UNITY_BUILD="${batched:-OFF}" -DQUORVANE_SANITIZE=ON \
    -DQUORVANE_BUILD_BENCHMARKS=OFF -DQUORVANE_BUILD_FUZZERS=OFF -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O0 -gline-tables-only" -DQUORVANE_UNOPTIMIZED_TEST_CODE=ON >/dev/null
  nice -n 19 cmake --build "$sanitized" --parallel "$build_jobs"
  echo "== Sanitized build ended at $(date -u +%T)"
}

status=0
sanitized_build=""
if [ "$which_builds" = both ]; then
  build_sanitized >"$sandbox/sanitized-build.log" 2>&1 &
  sanitized_build=$!
  background+=("$sanitized_build")
fi
if [ "$which_builds" != sanitized ]; then
  echo "== Tests in $build"
  run_suite "$build" || status=1
fi
if [ "$which_builds" != plain ]; then
  if [ -n "$sanitized_build" ]; then
    build_status=0
    wait "$sanitized_build" || build_status=$?
    cat "$sandbox/sanitized-build.log"
    [ "$build_status" -eq 0 ] || exit "$build_status"
  else
    build_sanitized
  fi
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
