#!/usr/bin/env bash
# Runs the late-tray-host test on an X display of its own, with a window manager and no tray, so
# that the test can start the tray after the program.
#   late-tray-host.sh <test program>
set -euo pipefail
program="$1"
# shellcheck source=../../support/private-display.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../support/private-display.sh"
folder="$(mktemp -d /tmp/quorvane-late-tray.XXXXXX)"
trap 'stop_private_display; rm -rf "$folder"' EXIT
start_private_display "$folder" 1280x800 no-tray
export DISPLAY="$private_display"
unset DBUS_SESSION_BUS_ADDRESS
QT_QPA_PLATFORM=xcb "$program" --gtest_filter='LateTrayHost.*'
