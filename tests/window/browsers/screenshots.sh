#!/usr/bin/env bash
# Renders the list, tile and column browsers on a 1,000-member archive with
# thumbnails under Xvfb into /tmp/browser-shots (or $1).
set -euo pipefail
top=$(cd "$(dirname "$0")/../../.." && pwd)
build=${BUILD:-$top/build}
out=${1:-/tmp/browser-shots}
mkdir -p "$out"
cmake --build "$build" --target browser_gallery TessivaArchiveWorker halvern_translations >/dev/null
xvfb-run -a -s "-screen 0 1400x900x24" "$build/bin/browser_gallery" "$out"
echo "screenshots in $out"
