#!/bin/bash
# Screenshots of the settings page "高级" under Xvfb in each interface
# language: before a clean, after it and with a failure text.
#   tests/maintenance/screenshots.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=${1:-build}
out=${2:-/tmp/maintenance-screenshots}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
for pair in zh_CN:zh-Hans zh_TW:zh-Hant en:en; do
    LANGUAGE=${pair%%:*} "$here/../support/on-xvfb" "$build/bin/maintenance_page_gallery" "$out" "${pair##*:}"
done
ls "$out"
