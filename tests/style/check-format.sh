#!/usr/bin/env bash
# Fails when a C++ file under src/, tests/ or bench/ is not laid out as .clang-format says, and
# names each such file with the first lines clang-format would change.
# Usage: check-format.sh [SOURCE_DIR]   (SOURCE_DIR defaults to the project's folder)
# `clang-format-16 -i <file>` lays a file out; the version is fixed, as each version lays out a
# few constructs its own way.
set -euo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
formatter="${QUORVANE_CLANG_FORMAT:-clang-format-16}"
command -v "$formatter" >/dev/null || { echo "$formatter is not installed (Debian: clang-format-16)" >&2; exit 1; }

files=()
while IFS= read -r -d '' file; do
  files+=("$file")
done < <(find "$root/src" "$root/tests" "$root/bench" \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

if ! "$formatter" --style=file --dry-run --Werror "${files[@]}" 2>"${TMPDIR:-/tmp}/quorvane-format.$$"; then
  grep -E '^/.*: (error|warning):' "${TMPDIR:-/tmp}/quorvane-format.$$" | head -40 >&2
  rm -f "${TMPDIR:-/tmp}/quorvane-format.$$"
  echo "files not laid out as .clang-format says; run $formatter -i on them" >&2
  exit 1
fi
rm -f "${TMPDIR:-/tmp}/quorvane-format.$$"
echo "${#files[@]} files laid out as .clang-format says"
