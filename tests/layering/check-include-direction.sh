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

# Sets `folder` to the layer folder of a path relative to src/ (empty for a file directly in it).
# A variable rather than printed output: a subshell for each of thousands of includes took
# minutes on a busy machine.
folder_of() {
  case "$1" in
    platform/eds/*) folder=platform/eds ;;
    */*) folder="${1%%/*}" ;;
    *) folder="" ;;
  esac
}

files=()
while IFS= read -r -d '' file; do files+=("$file"); done < <(find "$src" -mindepth 2 \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
# Every quoted include of every file, as file:line:text, in the files' order; one grep for all.
includes=()
[ ${#files[@]} -eq 0 ] ||
  mapfile -t includes < <(grep -n -H '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' -- "${files[@]}" || true)
include_pattern='^([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)"'

failures=0
next=0
for file in "${files[@]}"; do
  relative="${file#"$src"/}"
  folder_of "$relative"
  own="$folder"
  known=yes
  if [ -z "$own" ] || [ -z "${allowed[$own]+set}" ]; then
    echo "$relative: folder '$own' has no place in the layers; add it to $(basename "$0")" >&2
    failures=$((failures + 1))
    known=no
  fi
  while [ "$next" -lt ${#includes[@]} ] && [ "${includes[$next]:0:${#file}+1}" = "$file:" ]; do
    found="${includes[$next]:${#file}+1}"
    next=$((next + 1))
    [ "$known" = yes ] && [[ "$found" =~ $include_pattern ]] || continue
    line="${BASH_REMATCH[1]}"
    included="${BASH_REMATCH[2]}"
    folder_of "$included"
    target="$folder"
    [ -z "$target" ] && continue
    [ "$target" = "$own" ] && continue
    if [[ " ${allowed[$own]} " != *" $target "* ]]; then
      echo "$relative:$line: $own must not include $included (it points up the layers)" >&2
      failures=$((failures + 1))
    fi
  done
done

if [ "$failures" -gt 0 ]; then
  echo "$failures include(s) against the layers" >&2
  exit 1
fi
echo "includes follow the layers"
