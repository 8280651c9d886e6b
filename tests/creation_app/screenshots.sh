#!/bin/bash
# Screenshots of the creation dialog under Xvfb in each interface language: its own window,
# the overlay, the settings sections expanded and the Windows issues sheet, then the own window
# after a live switch to the dark appearance and one back to the light one.
#   tests/creation_app/screenshots.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=${1:-build}
out=${2:-/tmp/creation-dialog-screenshots}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for language in zh_CN zh_TW en; do
    mkdir -p "$out/$language" "$work/run-$language"
    chmod 700 "$work/run-$language"
    LANGUAGE=$language XDG_CONFIG_HOME=$work/config-$language XDG_RUNTIME_DIR=$work/run-$language \
        QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1200x24" \
        "$build/bin/creation_dialog_gallery" "$out/$language" live
done
ls -R "$out"
