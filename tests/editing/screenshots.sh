#!/usr/bin/env bash
# Renders the edit-copy prompts and the export panel in zh-Hans, zh-Hant and
# en under a private X server: tests/editing/screenshots.sh [DIR] (default
# /tmp). Needs editing_gallery built (BUILD=dir, default build).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build="${BUILD:-$top/build}"
out="${1:-/tmp}"
for language in zh-Hans zh-Hant en; do
  xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb "$build/bin/editing_gallery" "$language" "$out"
done
