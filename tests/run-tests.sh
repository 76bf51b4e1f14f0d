#!/usr/bin/env bash
# Runs every test twice: in the given build, and in a second build of the suite made with
# AddressSanitizer and UndefinedBehaviorSanitizer, which this script configures and builds next
# to it (<build>-sanitized). Each run: unit tests directly, then the tests that need the calendar
# store or the keyring inside a private D-Bus session with throw-away XDG folders. Any sanitizer
# report fails the run.
#   tests/run-tests.sh <build-dir>
# QUORVANE_TEST_BUILDS=plain or =sanitized runs only one of the two locally; CI always runs both.
# QUORVANE_BUILD_JOBS sets the sanitized build's parallel jobs (default: all cores in CI, else 3).
set -euo pipefail
build="$(cd "$1" && pwd)"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(cd "$here/.." && pwd)"
sanitized="${QUORVANE_SANITIZED_BUILD_DIR:-$build-sanitized}"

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

sandbox="$(mktemp -d /tmp/quorvane-tests.XXXXXX)"
trap 'rm -rf "$sandbox"' EXIT

# One suite run in a fresh sandbox of its own.
run_suite() {
  local tree="$1" run_dir
  run_dir="$(mktemp -d "$sandbox/run.XXXXXX")"
  mkdir -p "$run_dir"/{home,config,data,cache,runtime}
  chmod 0700 "$run_dir/runtime"
  (
    export HOME="$run_dir/home" XDG_CONFIG_HOME="$run_dir/config" XDG_DATA_HOME="$run_dir/data"
    export XDG_CACHE_HOME="$run_dir/cache" XDG_RUNTIME_DIR="$run_dir/runtime"
    export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 QT_QPA_PLATFORM=offscreen
    unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY

    jobs="$(nproc)"
    if ctest --test-dir "$tree" -N -L session | grep -q "Total Tests: [1-9]"; then
      exec dbus-run-session -- "$here/session-tests.sh" "$tree" "$jobs"
    fi
    exec ctest --test-dir "$tree" --output-on-failure -j "$jobs" --timeout 300
  )
}

# The sanitized build follows the given build's compiler and warning settings. It needs no
# benchmarks, and the fuzz targets are built (sanitized already) and run by the plain build.
build_sanitized() {
  local compiler werror
  compiler="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")"
  werror="$(sed -n 's/^QUORVANE_WERROR:[A-Z]*=//p' "$build/CMakeCache.txt")"
  echo "== Sanitized build in $sanitized"
  cmake -S "$source_dir" -B "$sanitized" -G Ninja -DCMAKE_CXX_COMPILER="${compiler:-clang++-16}" \
    -DQUORVANE_WERROR="${werror:-OFF}" -DQUORVANE_SANITIZE=ON -DQUORVANE_BUILD_BENCHMARKS=OFF \
    -DQUORVANE_BUILD_FUZZERS=OFF -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" >/dev/null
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
  # Leaks count as failures; the suppressions cover only what the desktop's calendar service's
  # own libraries leave behind, whose frames are found only by the slower full unwinder.
  symbolizer=/usr/lib/llvm-16/bin/llvm-symbolizer
  [ -x "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"
  export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1"
  export LSAN_OPTIONS="suppressions=$here/sanitizers/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export QUORVANE_SESSION_ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0"
  run_suite "$sanitized" || status=1
fi
exit $status
