#!/bin/bash
# Screenshots of the compression page, the exclusion rules editor with rules
# and a message, the review sheet and the reset question under Xvfb in each
# interface language.
#   tests/settings/compression-screenshots.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
out=${2:-/tmp/compression-screenshots}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for language in zh_CN zh_TW en; do
    export LANGUAGE=$language XDG_CONFIG_HOME=$work/config-$language XDG_CACHE_HOME=$work/cache-$language
    export XDG_RUNTIME_DIR=$work/run-$language
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    "$(dirname "$0")/../support/on-xvfb" "$build/bin/settings_compression_gallery" "$out"
done
ls "$out"
