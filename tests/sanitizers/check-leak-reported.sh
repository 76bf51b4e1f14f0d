#!/usr/bin/env bash
# The leak check of the sanitized build must still see the program's own D-Bus leaks under the
# suppressions: a child that leaks a received D-Bus message is reported, the same child without
# the leak is not. The child unwinds fully, as the session tests do, so that the frames the
# suppressions look for are all there.
#   check-leak-reported.sh <child> <suppressions>
set -uo pipefail
child="$1"
suppressions="$2"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1:fast_unwind_on_malloc=0"
export LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=0"
output="$(mktemp)"
trap 'rm -f "$output"' EXIT

"$child" >"$output" 2>&1
status=$?
if [ "$status" -ne 0 ]; then
  echo "without a leak the child ended with status $status:" >&2
  cat "$output" >&2
  exit 1
fi

"$child" --leak >"$output" 2>&1
status=$?
if [ "$status" -eq 0 ] || ! grep -q "LeakSanitizer: detected memory leaks" "$output"; then
  echo "the leaked D-Bus message went unreported (status $status):" >&2
  cat "$output" >&2
  exit 1
fi
# The message was allocated while the D-Bus library delivered it: the frames a suppression of
# that library would match.
if ! grep -q "libdbus-1.so" "$output"; then
  echo "the leak report does not show the D-Bus library's frames:" >&2
  cat "$output" >&2
  exit 1
fi
echo "the leaked D-Bus message is reported"
