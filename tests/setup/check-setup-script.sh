#!/usr/bin/env bash
# Runs the set-up (quorvane.sh) as the machines people have would: with and without sudo, as the
# desktop's user and as root reached through sudo, pkexec, doas or a root login, and over a build
# folder left owned by root. The commands it runs are stubs on a PATH of their own that log each
# call; the set-up itself runs from a copy beside a stub test runner.
# Usage: check-setup-script.sh [SOURCE_DIR]
set -euo pipefail
source_dir="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
work="$(mktemp -d /tmp/quorvane-setup.XXXXXX)"
trap 'rm -rf "$work"' EXIT

# The desktop user of the stubs. Files this test makes belong to root only when it runs as root
# (as CI does); then the user is someone else, as on a real machine.
real_uid="$(id -u)"
user_uid=1000
[ "$real_uid" -eq 0 ] || user_uid="$real_uid"

stub() {
  local name="$1" body="$2"
  printf '#!%s\n%s\n' "$(command -v bash)" "$body" >"$work/bin/$name"
  chmod +x "$work/bin/$name"
}

make_stubs() {
  mkdir -p "$work/bin"
  # The real tools the set-up needs, and nothing else of the machine's: no sudo, no apt-get.
  local tool
  for tool in bash env grep mktemp rm cat sleep find dirname nproc mkdir chmod; do
    ln -s "$(command -v "$tool")" "$work/bin/$tool"
  done
  stub id 'case "$*" in
  -u) echo "$STUB_UID" ;;
  -un | -nu) echo "$STUB_USER" ;;
  "-nu $STUB_USER_UID") echo ann ;;
  *) exit 1 ;;
esac'
  # dpkg-query -W -f=<format> <package...>: a line for each package but the missing ones.
  stub dpkg-query 'status=0
for package in "${@:3}"; do
  case " $STUB_MISSING " in
    *" $package "*) status=1 ;;
    *) printf "%s install ok installed\n" "$package" ;;
  esac
done
exit $status'
  stub apt-get 'echo "apt-get $*" >>"$STUB_LOG"'
  stub sudo 'echo "sudo $1" >>"$STUB_LOG"; exec "$@"'
  stub cmake 'echo "cmake $*" >>"$STUB_LOG"
if [ "$1" = --build ]; then
  mkdir -p "$2/src"
  printf "#!%s\necho \"program \$*\" >>\"\$STUB_LOG\"\n" "$(command -v bash)" >"$2/src/quorvane"
  chmod +x "$2/src/quorvane"
fi'
}

# A copy of the set-up in a folder of its own, with a test runner that only logs its call.
make_checkout() {
  local checkout="$1"
  mkdir -p "$checkout/tests"
  cp "$source_dir/quorvane.sh" "$checkout/"
  printf '#!%s\necho "run-tests $*" >>"$STUB_LOG"\n' "$(command -v bash)" >"$checkout/tests/run-tests.sh"
  chmod +x "$checkout/quorvane.sh" "$checkout/tests/run-tests.sh"
}

failures=0
fail() {
  echo "FAIL [$case_name]: $*" >&2
  failures=$((failures + 1))
}

# One case: its name, the command ("-" for none), the uid the stubs report, whether sudo is there, the variables
# that say how root was reached, the packages missing, whether the build folder holds a file of
# root's; then what must hold: the exit status, a text the errors must hold (the output, where the
# status is 0), and the text the log of commands must hold or "-" for an empty log.
run_case() {
  case_name="$1"
  local action="$2" uid="$3" with_sudo="$4" via="$5" missing="$6" root_owned="$7"
  local want_status="$8" want_error="$9" want_log="${10}"
  if [ "$root_owned" = yes ] && [ "$real_uid" -ne 0 ]; then
    echo "skipped [$case_name]: only root can make a file of root's"
    return 0
  fi
  local checkout="$work/case-$((++case_number))"
  make_checkout "$checkout"
  if [ "$root_owned" = yes ]; then
    mkdir -p "$checkout/build/src"
    touch "$checkout/build/CMakeCache.txt"
  fi
  [ "$with_sudo" = yes ] && stub sudo 'echo "sudo $1" >>"$STUB_LOG"; exec "$@"' || rm -f "$work/bin/sudo"
  local log="$checkout/commands.log" errors="$checkout/errors.log" output="$checkout/output.log" status=0
  : >"$log"
  local arguments=("$action")
  [ "$action" != - ] || arguments=()
  # shellcheck disable=SC2086 # $via is a list of assignments
  env -i PATH="$work/bin" HOME="$checkout" STUB_LOG="$log" STUB_UID="$uid" STUB_USER=ann STUB_USER_UID="$user_uid" \
    STUB_MISSING="$missing" QUORVANE_PACKAGE_LOCK_WAIT=0 $via \
    "$checkout/quorvane.sh" "${arguments[@]}" >"$output" 2>"$errors" || status=$?
  [ "$status" -eq "$want_status" ] || fail "exit status $status, expected $want_status; errors: $(cat "$errors")"
  local told="$errors"
  [ "$want_status" -ne 0 ] || [ "$action" = run ] || [ "$action" = test ] || told="$output"
  [ -z "$want_error" ] || grep -qF -- "$want_error" "$told" || fail "$told lacks '$want_error': $(cat "$told")"
  if [ "$want_log" = - ]; then
    [ ! -s "$log" ] || fail "commands ran: $(cat "$log")"
  else
    grep -qF -- "$want_log" "$log" || fail "no '$want_log' among the commands: $(cat "$log")"
  fi
}

make_stubs
case_number=0
u="$user_uid"
no_via="NOTHING="
install_line="install -y -q --no-install-recommends xdotool"
run_case "the user's run installs through sudo" run "$u" yes "$no_via" "qt6-gtk-platformtheme" no 0 "" "sudo env"
run_case "the user's run starts the program" run "$u" yes "$no_via" "" no 0 "" "program"
run_case "no sudo: says the line to run as root" run "$u" no "$no_via" "qt6-wayland qt6-gtk-platformtheme" no 3 \
  "apt-get update && apt-get install -y --no-install-recommends qt6-wayland qt6-gtk-platformtheme" -
run_case "no sudo: the test command says it too" test "$u" no "$no_via" "xdotool" no 3 "as root" -
run_case "no sudo, nothing missing: builds and runs" run "$u" no "$no_via" "" no 0 "" "program"
run_case "run through sudo is refused" run 0 yes "SUDO_USER=ann" "" no 2 "as ann, not as root" -
run_case "run through pkexec is refused" run 0 yes "PKEXEC_UID=$user_uid" "" no 2 "as ann, not as root" -
run_case "run through doas is refused" run 0 yes "DOAS_USER=ann" "" no 2 "as ann, not as root" -
run_case "run in a root login is refused" run 0 yes "$no_via" "" no 2 "the desktop's own user, not as root" -
run_case "root refused with sudo: speaks of sudo" run 0 yes "SUDO_USER=ann" "" no 2 "asks for sudo only" -
run_case "root refused without sudo: speaks of no sudo" run 0 no "$no_via" "" no 2 "prints the line to run as root" -
run_case "no command: says so and what the commands do" - "$u" yes "$no_via" "" no 5 "No command given." -
run_case "a wrong command: names it" build "$u" yes "$no_via" "" no 5 "Unknown command 'build'." -
run_case "a wrong command: the commands are told" "" "$u" yes "$no_via" "" no 5 "test    install the missing" -
run_case "help: what the commands do, to the output" --help "$u" yes "$no_via" "" no 0 "run     install the missing" -
run_case "run in a root login refused before installing" run 0 yes "$no_via" "xdotool" no 2 "not as root" -
run_case "the test command may run as root" test 0 no "$no_via" "xdotool" no 0 "" "$install_line"
run_case "the test command as root runs the suite" test 0 no "SUDO_USER=ann" "" no 0 "" "run-tests"
run_case "a build folder of root's: run says how to mend it" run "$u" yes "$no_via" "" yes 4 "chown -R ann: " -
run_case "a build folder of root's: test says it too" test "$u" yes "$no_via" "" yes 4 "QUORVANE_BUILD_DIR=" -
run_case "root may build in a folder of root's" test 0 yes "$no_via" "" yes 0 "" "cmake --build"

[ "$failures" -eq 0 ] || { echo "$failures set-up case(s) failed" >&2; exit 1; }
echo "the set-up behaves on every machine it was tried on"
