#!/usr/bin/env bash
# Renders the previews under Xvfb into /tmp/previews-shots (or $1), in every
# language: the grid with thumbnails and text cards, the inspector with a
# picture, a text card and nothing selected, the quick preview panel with a
# PDF and with a video, and the hover media panel.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$top/build}
out=${1:-/tmp/previews-shots}
mkdir -p "$out"
cmake --build "$build" --target previews_gallery TessivaArchiveWorker >/dev/null || { echo "build failed" >&2; exit 1; }
for language in zh-Hans zh-Hant en; do
    xvfb-run -a -s "-screen 0 1400x900x24" "$build/bin/previews_gallery" "$out" "$language"
done
echo "screenshots in $out"
