#!/usr/bin/env bash
# Fails when a file under src/ includes a header of a folder above its own. Each folder may
# include itself and the folders listed for it here, and nothing else:
#   records <- platform <- calendar <- scheduling <- alert
#   records <- platform <- providers <- accounts
#   windows sits on all of these, app on top of everything; platform/eds (the calendar store
#   over Evolution Data Server) sits on platform only.
# Usage: check-include-direction.sh [SOURCE_DIR]   (SOURCE_DIR defaults to the project's src/)
set -euo pipefail
src="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../../src" && pwd)}"

declare -A allowed=(
  [records]=""
  [platform]="records"
  [platform/eds]="platform records"
  [calendar]="platform records"
  [scheduling]="calendar platform records"
  [providers]="platform records"
  [accounts]="providers calendar platform records"
  [alert]="scheduling calendar platform records"
  [windows]="alert accounts providers scheduling calendar platform records"
  [app]="windows alert accounts providers scheduling calendar platform platform/eds records"
)

folder_of() {
  case "$1" in
    platform/eds/*) echo platform/eds ;;
    */*) echo "${1%%/*}" ;;
    *) echo "" ;;
  esac
}

failures=0
while IFS= read -r -d '' file; do
  relative="${file#"$src"/}"
  own="$(folder_of "$relative")"
  if [ -z "$own" ] || [ -z "${allowed[$own]+set}" ]; then
    echo "$relative: folder '$own' has no place in the layers; add it to $(basename "$0")" >&2
    failures=$((failures + 1))
    continue
  fi
  while IFS=: read -r line included; do
    target="$(folder_of "$included")"
    [ -z "$target" ] && continue
    [ "$target" = "$own" ] && continue
    if [[ " ${allowed[$own]} " != *" $target "* ]]; then
      echo "$relative:$line: $own must not include $included (it points up the layers)" >&2
      failures=$((failures + 1))
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" \
             | sed -E 's/^([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1:\2/')
done < <(find "$src" -mindepth 2 \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

if [ "$failures" -gt 0 ]; then
  echo "$failures include(s) against the layers" >&2
  exit 1
fi
echo "includes follow the layers"
