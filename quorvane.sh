#!/usr/bin/env bash
# Builds Quorvane on Debian 12 and runs the program or its tests.
#   ./quorvane.sh run    install what is missing, build, start the program
#   ./quorvane.sh test   install what is missing, build, run the whole test suite
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${QUORVANE_BUILD_DIR:-$here/build}"

build_packages=(clang-16 lld-16 cmake ninja-build pkg-config libgtest-dev libgmock-dev qt6-base-dev qt6-svg-dev libxcb1-dev qcoro-qt6-dev
  qtkeychain-qt6-dev libecal2.0-dev libedataserver1.2-dev libsqlite3-dev zlib1g-dev)
run_packages=(evolution-data-server gnome-keyring dbus-daemon dbus-bin libqt6svg6 qt6-wayland)
# libclang-rt-16-dev: the sanitizer and fuzzer runtimes; llvm-16: the symbolizer for readable sanitizer reports.
test_packages=(evolution-data-server gnome-keyring dbus-daemon dbus-bin libbenchmark-dev libclang-rt-16-dev llvm-16
  libqt6svg6 xvfb xauth openbox x11-utils trayer xdotool imagemagick
  desktop-file-utils appstream)

install_missing() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Configures the build folder and builds the given targets (everything when none is named).
# QUORVANE_UNOPTIMIZED_TEST_CODE (ON for the test command) compiles the GoogleTest programs' own
# files without optimization: optimizing them, GoogleTest's macros and the tests' coroutines for
# the most part, took most of the build's time; the program's code keeps -O2.
configure_and_build() {
  local werror=OFF
  [ "${CI:-}" = "true" ] && werror=ON
  # clang 16: g++ 12 miscompiles coroutines (lambda captures destroyed twice, lvalue awaiters copied).
  # Line tables are all the debug information a backtrace or a sanitizer report needs; the full
  # information takes a third of the build's time.
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_WERROR="$werror" \
    -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
    -DQUORVANE_UNOPTIMIZED_TEST_CODE="${QUORVANE_UNOPTIMIZED_TEST_CODE:-OFF}"
  local targets=()
  for target in "$@"; do targets+=(--target "$target"); done
  cmake --build "$build" --parallel "$(nproc)" "${targets[@]}"
}

case "${1:-}" in
  run)
    install_missing "${build_packages[@]}" "${run_packages[@]}"
    # Only the program: the tests and benchmarks are built by the test command.
    configure_and_build quorvane
    shift
    exec "$build/src/quorvane" "$@"
    ;;
  test)
    install_missing "${build_packages[@]}" "${test_packages[@]}"
    QUORVANE_UNOPTIMIZED_TEST_CODE=ON configure_and_build
    "$here/tests/run-tests.sh" "$build"
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
