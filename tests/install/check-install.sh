#!/usr/bin/env bash
# Installs the built program into a throw-away prefix and checks what lands there: the program,
# the information file beside it, the desktop entry, the icon and the AppStream metadata, the
# last two validated by the desktop's own tools.
set -euo pipefail
build="$1"
prefix="$(mktemp -d /tmp/quorvane-install.XXXXXX)"
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
expected=(
  bin/quorvane
  bin/quorvane-info.json
  share/applications/com.zentrel.Quorvane.desktop
  share/icons/hicolor/scalable/apps/com.zentrel.Quorvane.svg
  share/metainfo/com.zentrel.Quorvane.metainfo.xml
)
for file in "${expected[@]}"; do
  [ -f "$prefix/$file" ] || { echo "missing after install: $file" >&2; exit 1; }
done
[ -x "$prefix/bin/quorvane" ] || { echo "the program is not executable" >&2; exit 1; }
grep -q "\"QuorvaneDistributionChannel\"" "$prefix/bin/quorvane-info.json" || { echo "the information file lacks its entries" >&2; exit 1; }
desktop-file-validate "$prefix/share/applications/com.zentrel.Quorvane.desktop"
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/com.zentrel.Quorvane.metainfo.xml"
echo "installation complete and valid"
