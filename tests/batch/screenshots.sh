#!/usr/bin/env bash
# Renders the batch's password panel, summary and originals question under
# Xvfb in every language into /tmp/batch-shots (or $1).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$top/build}
out=${1:-/tmp/batch-shots}
mkdir -p "$out"
cmake --build "$build" --target batch_gallery halvern_translations >/dev/null || { echo "build failed" >&2; exit 1; }
for language in zh-Hans zh-Hant en; do
  xvfb-run -a -s "-screen 0 1400x900x24" "$build/bin/batch_gallery" "$out" "$language"
done
echo "screenshots in $out"
