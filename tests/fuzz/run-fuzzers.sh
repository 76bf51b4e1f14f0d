#!/usr/bin/env bash
# Runs every fuzz target of a configured and built tree for longer than the test suite does.
#   tests/fuzz/run-fuzzers.sh <build-dir> [seconds per target, default 300]
# Findings are kept in <build-dir>/tests/fuzz/corpus/<target>; a crashing input is written to
# <build-dir>/tests/fuzz/artifacts/ and ends the run with a failure.
set -euo pipefail
build="$1"
seconds="${2:-300}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
fuzz="$build/tests/fuzz"

declare -A seeds=(
  [FuzzGoogleWire]="$here/../providers/fixtures"
  [FuzzMicrosoftGraphWire]="$here/../providers/fixtures"
  [FuzzDates]="$here/seeds/dates"
  [FuzzLoopbackRequest]="$here/seeds/loopback"
  [FuzzHTTPResponse]="$here/seeds/http"
  [FuzzClientRequests]="$here/seeds/requests"
)
status=0
for target in FuzzGoogleWire FuzzMicrosoftGraphWire FuzzDates FuzzLoopbackRequest FuzzHTTPResponse FuzzClientRequests; do
  mkdir -p "$fuzz/corpus/$target" "$fuzz/artifacts"
  echo "== $target for ${seconds}s"
  "$fuzz/targets/$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$fuzz/artifacts/" \
    "$fuzz/corpus/$target" "${seeds[$target]}" || status=1
done
exit $status
