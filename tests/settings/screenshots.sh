#!/bin/bash
# Screenshots of the settings window under Xvfb: every page given (all nine
# by default) in each interface language, and in the dark appearance in
# Chinese.
#   tests/settings/screenshots.sh BUILD_DIR OUT_DIR [PAGE...]
# One page at a card: tests/support/on-xvfb build/bin/settings_gallery --page 通用 \
#   --scroll-to settings.card.finderExtension --out /tmp/card.png
# The frame with sample controls on the pages nobody registered: add --demo
# (and --scroll 300, --open-menu) to that line; the reset question over a
# page: --reset-question.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
out=${2:-/tmp/settings-screenshots}
if [ $# -ge 2 ]; then shift 2; else set --; fi
pages=("$@")
[ ${#pages[@]} -gt 0 ] || pages=(通用 压缩 解压 密码本 快捷操作 文件盒 格式关联 高级 关于)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR" "$out" && chmod 700 "$XDG_RUNTIME_DIR"
# A private session bus keeps the pages that talk to the desktop quiet.
run() { dbus-run-session -- "$here/../support/on-xvfb" "$build/bin/settings_gallery" "$@"; }
index=0
for page in "${pages[@]}"; do
    index=$((index + 1))
    for lang in zh-Hans zh-Hant en; do
        run --page "$page" --lang "$lang" --out "$out/$index-$lang.png"
    done
    # Dark after a live switch from the light appearance, as the appearance choice makes it.
    run --page "$page" --lang zh-Hans --dark --live --out "$out/$index-zh-Hans-dark.png"
done
# The reset question over the Advanced page, which asks it.
for lang in zh-Hans zh-Hant en; do
    run --page 高级 --lang "$lang" --reset-question --out "$out/reset-question-$lang.png"
done
ls "$out"
