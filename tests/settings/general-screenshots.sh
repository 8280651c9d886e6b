#!/bin/bash
# The general settings page in the settings window under Xvfb, scrolled to
# each of its cards, in the three interface languages and once dark in
# Simplified Chinese; and the recents question over the page.
#   tests/settings/general-screenshots.sh BUILD_DIR OUT_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "$1")
out=$(realpath -m "$2")
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
cards=(startup appearance language progress browsing compactWindow hoverPreview password processor finderExtension welcome)
for card in "${cards[@]}"; do
    for lang in zh-Hans zh-Hant en; do
        "$here/../support/on-xvfb" "$build/bin/settings_gallery" --page 通用 --lang "$lang" \
            --scroll-to "settings.card.$card" --out "$out/general-$card-$lang.png"
    done
done
"$here/../support/on-xvfb" "$build/bin/settings_gallery" --page 通用 --lang zh-Hans --dark \
    --out "$out/general-startup-zh-Hans-dark.png"
"$here/../support/on-xvfb" "$build/bin/settings_gallery" --page 通用 --lang zh-Hans --dark \
    --scroll-to settings.card.hoverPreview --out "$out/general-hoverPreview-zh-Hans-dark.png"
# The page alone and the recents question, from the page's own gallery.
for lang in zh_CN zh_TW en_US; do
    LANGUAGE=$lang "$here/../support/on-xvfb" "$build/bin/settings_general_gallery" "$out/page" light
done
ls "$out"
