#!/bin/bash
# Screenshots of the real application's menus under Xvfb in each interface
# language: every menu of the menu bar open in turn, then "检查更新…" with the
# package manager's answer, and the quit protocol's two alerts.
#   tests/shell/menu-screenshots.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
out=${2:-/tmp/menu-screenshots}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for language in zh_CN zh_TW en; do
    export LANGUAGE=$language XDG_CONFIG_HOME=$work/config-$language XDG_CACHE_HOME=$work/cache-$language
    export XDG_RUNTIME_DIR=$work/run-$language
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- bash -c '
        build=$0 out=$1 language=$2
        "$build/bin/OrvaneHalvern" -platform xcb & app=$!
        for i in $(seq 50); do
            id=$(xdotool search --onlyvisible --name "^QOLMA$" 2>/dev/null | head -1 || true)
            [ -n "$id" ] && break
            sleep 0.2
        done
        sleep 1
        xdotool mousemove --window "$id" 20 8 click 1
        sleep 0.6
        for menu in 0 1 2 3 4 5 6; do
            import -window root "$out/menu-$menu-$language.png"
            xdotool key Right
            sleep 0.5
        done
        xdotool key Escape
        sleep 0.3
        # The application menu again: its second item is "检查更新…".
        xdotool mousemove --window "$id" 20 8 click 1
        sleep 0.5
        xdotool key Down Down Return
        sleep 1.2
        import -window root "$out/update-check-$language.png"
        kill -TERM $app
        wait $app
        QT_QPA_PLATFORM=xcb "$build/bin/shell_quit_gallery" unsaved "$out/quit-unsaved-$language.png"
        QT_QPA_PLATFORM=xcb "$build/bin/shell_quit_gallery" running "$out/quit-running-$language.png"
    ' "$build" "$out" "$language"
done
ls "$out"
