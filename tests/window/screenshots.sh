#!/usr/bin/env bash
# Renders the archive window's faces under Xvfb into /tmp/window-shots (or $1):
# the landing page in every language, the full window light and dark, the
# inspector with a member selected, the compact window, the progress panel of
# a long extraction and the password prompt.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$top/build}
out=${1:-/tmp/window-shots}
mkdir -p "$out"
gallery="$build/bin/window_gallery"
cmake --build "$build" --target window_gallery OrvaneHalvern TessivaArchiveWorker >/dev/null || { echo "build failed" >&2; exit 1; }
run() { xvfb-run -a -s "-screen 0 1400x900x24" "$gallery" "$out" "$@"; }
for language in zh-Hans zh-Hant en; do run "$language" light landing; done
run zh-Hans light full inspector compact progress password
run zh-Hans dark full compact
run en light full inspector
run zh-Hant light full inspector
echo "screenshots in $out"
