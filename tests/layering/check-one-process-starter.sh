#!/usr/bin/env bash
# Fails when a file under src/ other than platform/OwnSessionProcess.cpp starts a program: every
# program the reminder starts goes through DesktopLauncher and OwnSessionProcess, so that each runs
# without a shell, in a session of its own, and is never stopped when the reminder ends.
# Usage: check-one-process-starter.sh [SOURCE_DIR]   (SOURCE_DIR defaults to the project's src/)
set -euo pipefail
src="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../../src" && pwd)}"
starter="platform/OwnSessionProcess.cpp"
pattern='QProcess([^E]|$)|QDesktopServices|posix_spawn|\b(v?fork|exec[lv]p?e?|system|popen)\(|g_spawn|g_app_info_launch'

cd "$src"
found="$(grep -rnE --include='*.cpp' --include='*.h' "$pattern" . | sed 's|^\./||' | grep -v "^$starter:" || true)"
if [ -n "$found" ]; then
  echo "$found" >&2
  echo "a program is started only through DesktopLauncher (OwnSessionProcess)" >&2
  exit 1
fi
