#!/bin/bash
# The general settings page in the three interface languages, light, and in
# Simplified Chinese dark, on a private X server with a private settings folder.
#   tests/settings/general-screenshots.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=$(realpath "$1")
out=$(realpath -m "$2")
here=$(dirname "$(realpath "$0")")
mkdir -p "$out"
for run in "zh_CN light" "zh_TW light" "en_US light" "zh_CN dark"; do
    set -- $run
    config=$(mktemp -d)
    LANGUAGE=$1 XDG_CONFIG_HOME=$config "$here/../support/on-xvfb" "$build/bin/settings_general_gallery" "$out" "$2"
    rm -rf "$config"
done
ls "$out"
