#!/usr/bin/env bash
# Renders the password book's page, sheets and pick alerts in zh-Hans, zh-Hant
# and en under a private X server: tests/passwords/screenshots.sh [DIR]
# (default /tmp). Needs passwords_gallery built (BUILD=dir, default build).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build="${BUILD:-$top/build}"
out="${1:-/tmp}"
for language in zh-Hans zh-Hant en; do
  xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb "$build/bin/passwords_gallery" "$language" "$out"
done
