#!/bin/bash
# Screenshots of the about page, the notices sheet, the file-manager card and
# its questions under Xvfb in each interface language.
#   tests/settings/about-screenshots.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=${1:-build}
out=${2:-/tmp/about-screenshots}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for language in zh-Hans zh-Hant en; do
    export XDG_CONFIG_HOME=$work/config-$language XDG_DATA_HOME=$work/data-$language XDG_RUNTIME_DIR=$work/run
    mkdir -p "$XDG_CONFIG_HOME/OrvaneHalvern" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    printf '{"appLanguage": "%s"}' "$language" > "$XDG_CONFIG_HOME/OrvaneHalvern/settings.json"
    "$here/../support/on-xvfb" "$build/bin/settings_about_gallery" "$out/$language"
done
ls -R "$out"
