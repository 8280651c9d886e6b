#!/bin/bash
# Screenshots of the shell under Xvfb in each interface language: the
# "file not found" alert of the real application and the settings window.
#   tests/shell/screenshots.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=${1:-build}
out=${2:-/tmp/shell-screenshots}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for language in zh_CN zh_TW en; do
    export LANGUAGE=$language XDG_CONFIG_HOME=$work/config-$language XDG_RUNTIME_DIR=$work/run-$language
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- bash -c '
        "$0/bin/OrvaneHalvern" "$1/gone.zip" & app=$!
        sleep 2.5
        import -window root "$2/missing-$3.png"
        kill $app
        QT_QPA_PLATFORM=xcb "$0/bin/shell_gallery" "$2/settings-$3.png"
    ' "$build" "$work" "$out" "$language"
done
ls "$out"
