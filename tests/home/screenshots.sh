#!/bin/bash
# Screenshots of the home page and the welcome guide under Xvfb in each
# interface language, the page and the welcome step also in the dark appearance.
#   tests/home/screenshots.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=${1:-build}
out=${2:-/tmp/home-screenshots}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for language in zh_CN zh_TW en; do
    for appearance in light dark; do
        export LANGUAGE=$language XDG_CONFIG_HOME=$work/config-$language-$appearance XDG_RUNTIME_DIR=$work/run
        mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
        QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" \
            "$build/bin/home_gallery" "$out/$language" "$appearance"
    done
done
ls -R "$out"
