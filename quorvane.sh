#!/usr/bin/env bash
# Builds Quorvane on Debian 12 and runs the program or its tests.
#   ./quorvane.sh run    install what is missing, build, start the program
#   ./quorvane.sh test   install what is missing, build, run the whole test suite
#   ./quorvane.sh --help say what the commands do
# Besides the status of the step that failed, it stops with 2 when `run` is started as root, 3
# when packages are missing and there is no sudo to install them with (it prints the line to run
# as root instead), 4 when the build folder holds files of root's that the user cannot replace,
# and 5 when it is given no command or one it does not know (it says which, and what the
# commands are).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${QUORVANE_BUILD_DIR:-$here/build}"

build_packages=(clang-16 lld-16 cmake ninja-build pkg-config libgtest-dev libgmock-dev qt6-base-dev qt6-svg-dev libxcb1-dev qcoro-qt6-dev
  qtkeychain-qt6-dev libecal2.0-dev libedataserver1.2-dev libsqlite3-dev zlib1g-dev)
# qt6-gtk-platformtheme: on GNOME, Qt takes the desktop's light or dark style only through it.
run_packages=(evolution-data-server gnome-keyring dbus-daemon dbus-bin libqt6svg6 qt6-wayland qt6-gtk-platformtheme)
# libclang-rt-16-dev: the sanitizer and fuzzer runtimes; llvm-16: the symbolizer for readable sanitizer reports.
test_packages=(evolution-data-server gnome-keyring dbus-daemon dbus-bin libbenchmark-dev libclang-rt-16-dev llvm-16
  libqt6svg6 xvfb xauth openbox x11-utils trayer xdotool imagemagick
  desktop-file-utils appstream clang-format-16 sqlite3)

# How long the set-up waits for another package manager to let go of the package database: a
# desktop's updater is often busy with it for a few minutes after a machine's first boot.
lock_wait_seconds="${QUORVANE_PACKAGE_LOCK_WAIT:-300}"

install_missing() {
  local missing=() installed
  # One query for every package: a line "<name> <status>" for each that the package database knows.
  installed="$(dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null || true)"
  for package in "$@"; do
    [[ $'\n'"$installed"$'\n' == *$'\n'"$package install ok installed"$'\n'* ]] || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null; then
    {
      echo "These packages are missing: ${missing[*]}"
      echo "Installing them needs root, and this machine has no sudo. Run this as root (for example in 'su -'):"
      echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
      echo "then run $0 ${action} again as yourself."
    } >&2
    exit 3
  fi
  echo "Installing: ${missing[*]}"
  local deadline=$((SECONDS + lock_wait_seconds)) told
  told="$(mktemp)"
  local status=0
  apt_get "$deadline" "$told" update -q &&
    apt_get "$deadline" "$told" install -y -q --no-install-recommends "${missing[@]}" || status=$?
  rm -f "$told"
  return "$status"
}

# Runs apt-get as root with the given arguments. While another package manager holds the package
# database, it waits until `deadline` (in the shell's SECONDS), telling the user so once (the file
# `told` remembers that it did), and then goes on. apt-get waits for the dpkg lock itself when
# asked to; the package lists' lock it does not wait for, so a run that found a lock taken is
# made again a few seconds later while time is left. Once the time is up, a lock still taken
# fails the run with apt-get's own message.
apt_get() {
  local deadline="$1" told="$2"
  shift 2
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  local refused status
  refused="$(mktemp)"
  while true; do
    : >"$refused"
    status=0
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get -o DPkg::Lock::Timeout="$((deadline > SECONDS ? deadline - SECONDS : 0))" "$@" 2>&1 |
      tell_lock_wait_once "$told" "$refused" || status=$?
    if [ "$status" -ne 0 ] && [ -s "$refused" ]; then
      if [ "$SECONDS" -lt "$deadline" ]; then
        note_lock_wait "$told"
        sleep 5
        continue
      fi
      cat "$refused" >&2
    fi
    rm -f "$refused"
    return "$status"
  done
}

# Passes apt-get's output on, but for its lock messages: its "Waiting for cache lock" lines,
# repeated every second, become one note, and the errors of a lock it would not wait for go to
# the file `refused`, to be shown only if the run is not made again.
tell_lock_wait_once() {
  local told="$1" refused="$2"
  local line
  while IFS= read -r line || [ -n "$line" ]; do
    case "$line" in
      "Waiting for cache lock"*) note_lock_wait "$told" ;;
      "E: Could not get lock"* | "E: Unable to lock"* | "E: Unable to acquire the dpkg frontend lock"*)
        printf '%s\n' "$line" >>"$refused" ;;
      *) printf '%s\n' "$line" ;;
    esac
  done
}

note_lock_wait() {
  local told="$1"
  [ -s "$told" ] && return 0
  local limit="$lock_wait_seconds seconds"
  [ "$lock_wait_seconds" -ge 120 ] && limit="$((lock_wait_seconds / 60)) minutes"
  echo "Another package manager is busy; waiting up to $limit for it to finish..."
  echo told >"$told"
}

# Configures the build folder and builds the given targets (everything when none is named).
# QUORVANE_UNOPTIMIZED_TEST_CODE (ON for the test command) compiles the GoogleTest programs' own
# files without optimization: optimizing them, GoogleTest's macros and the tests' coroutines for
# the most part, took most of the build's time; the program's code keeps -O2.
# QUORVANE_BATCHED_BUILD=ON (the test command) compiles each target's files in batches of eight
# (cmake/QuorvaneFolders.cmake); without it the build folder keeps what it was configured with.
configure_and_build() {
  local werror=OFF batched=()
  [ "${CI:-}" = "true" ] && werror=ON
  [ -n "${QUORVANE_BATCHED_BUILD:-}" ] && batched=(-DCMAKE_UNITY_BUILD="$QUORVANE_BATCHED_BUILD")
  # clang 16: g++ 12 miscompiles coroutines (lambda captures destroyed twice, lvalue awaiters copied).
  # Line tables are all the debug information a backtrace or a sanitizer report needs; the full
  # information takes a third of the build's time.
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_WERROR="$werror" \
    -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
    -DQUORVANE_UNOPTIMIZED_TEST_CODE="${QUORVANE_UNOPTIMIZED_TEST_CODE:-OFF}" "${batched[@]}"
  local targets=()
  for target in "$@"; do targets+=(--target "$target"); done
  cmake --build "$build" --parallel "$(nproc)" "${targets[@]}"
}

# The user who started the set-up through sudo, pkexec or doas; empty for a root login.
invoking_user() {
  if [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    echo "$SUDO_USER"
  elif [ -n "${PKEXEC_UID:-}" ] && [ "$PKEXEC_UID" != 0 ]; then
    id -nu "$PKEXEC_UID" 2>/dev/null || echo "the user with id $PKEXEC_UID"
  elif [ -n "${DOAS_USER:-}" ] && [ "$DOAS_USER" != root ]; then
    echo "$DOAS_USER"
  fi
}

# The program belongs to the desktop's user: run as root, however root was reached, it would keep
# root's folders, keyring and session, and leave a build folder the user cannot write.
refuse_root() {
  [ "$(id -u)" -eq 0 ] || return 0
  local user="the desktop's own user" why
  [ -z "$(invoking_user)" ] || user="$(invoking_user)"
  # Where there is no sudo, the user installs the missing packages as root: the set-up says how.
  if command -v sudo >/dev/null; then
    why="it asks for sudo only to install packages."
  else
    why="it needs root only to install missing packages, and then prints the line to run as root for that."
  fi
  echo "Run $0 run as $user, not as root: $why" >&2
  exit 2
}

# What the commands do; to the output and status 0 when asked for, else after what was wrong, to
# the errors and status 5.
usage() {
  local wrong="$1"
  local text="usage: $0 run [ARGUMENTS...] | test | --help
  run     install the missing packages, build the program and start it (with ARGUMENTS)
  test    install the missing packages, build everything and run the whole test suite
  --help  show this text"
  if [ -z "$wrong" ]; then
    printf '%s\n' "$text"
    exit 0
  fi
  printf '%s\n%s\n' "$wrong" "$text" >&2
  exit 5
}

# A build folder that an earlier run as root (through sudo) left behind holds files of root's that the
# user cannot replace; CMake would fail on them deep into the build. Root itself can write anywhere.
refuse_root_owned_build() {
  [ "$(id -u)" -ne 0 ] || return 0
  local folder owned
  for folder in "$@"; do
    [ -e "$folder" ] || continue
    owned="$(find "$folder" -user 0 -print -quit 2>/dev/null || true)"
    [ -n "$owned" ] || continue
    {
      echo "The build folder $folder holds files of root's (left by an earlier run through sudo),"
      echo "which you cannot replace. Give it back to yourself as root (through sudo, or in 'su -'):"
      echo "  chown -R $(id -un): $folder"
      echo "or build in a folder of your own: QUORVANE_BUILD_DIR=\$HOME/quorvane-build $0 ${action}"
    } >&2
    exit 4
  done
}

[ $# -gt 0 ] || usage "No command given."
action="$1"
case "$action" in
  run)
    refuse_root
    refuse_root_owned_build "$build"
    install_missing "${build_packages[@]}" "${run_packages[@]}"
    # Only the program: the tests and benchmarks are built by the test command.
    configure_and_build quorvane
    shift
    exec "$build/src/quorvane" "$@"
    ;;
  test)
    refuse_root_owned_build "$build" "${QUORVANE_SANITIZED_BUILD_DIR:-$build-sanitized}"
    install_missing "${build_packages[@]}" "${test_packages[@]}"
    QUORVANE_UNOPTIMIZED_TEST_CODE=ON QUORVANE_BATCHED_BUILD=ON configure_and_build
    "$here/tests/run-tests.sh" "$build"
    ;;
  --help | -h) usage "" ;;
  *) usage "Unknown command '$action'." ;;
esac
