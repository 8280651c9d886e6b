#!/bin/bash
# Screenshots of the quick-action bar and page, the page "解压" and the destination menu
# in each language (PNG files in OUT_DIR/<language>):
#   tests/support/on-xvfb tests/settings/flow-screenshots.sh BIN_DIR OUT_DIR
set -eu
bin=$(cd "$1" && pwd)
out=$2
for language in zh-Hans zh-Hant en; do
    work=$(mktemp -d)
    mkdir -p "$work/config/OrvaneHalvern"
    printf '{"appLanguage": "%s"}\n' "$language" >"$work/config/OrvaneHalvern/settings.json"
    HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data" \
        "$bin/SettingsFlowGallery" "$out/$language"
    rm -rf "$work"
done
