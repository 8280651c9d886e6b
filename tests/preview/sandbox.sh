#!/bin/bash
# After the restriction the previewer cannot create files in $HOME, /tmp or
# beside the archive, nor run a program copied outside /usr and /lib, while
# listings and thumbnails still work. Skipped (77) where there is no Landlock.
#   sandbox.sh BIN_DIR
set -eu
bin=$1
work=$(mktemp -d /tmp/orv-preview-sandbox-XXXXXX)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME" "$work/archive"
cp /bin/true "$work/mytrue"
convert -size 40x40 xc:red "$work/r.png"
python3 -c "
import zipfile, sys
with zipfile.ZipFile(sys.argv[1], 'w') as z: z.write(sys.argv[2], 'r.png'); z.writestr('d/x.txt', 'x')
" "$work/archive/a.zip" "$work/r.png"
out=$(QT_QPA_PLATFORM=offscreen "$bin/HalvernPreview" --probe-sandbox "$HOME" /tmp "$work/archive" \
    "$work/mytrue" "$work/archive/a.zip")
echo "$out"
case "$out" in unrestricted*) echo "skipped: ${out#unrestricted }"; exit 77 ;; esac
expect() { grep -qxF "$1" <<<"$out" || { echo "FAIL: missing '$1'" >&2; exit 1; }; }
expect "restricted"
expect "create $HOME: denied"
expect "create /tmp: denied"
expect "create $work/archive: denied"
expect "run $work/mytrue: denied"
expect "preview: 共 3 项"
expect "thumbnails: 1"
# The control: /bin/true itself lies under /usr and runs.
out=$(QT_QPA_PLATFORM=offscreen "$bin/HalvernPreview" --probe-sandbox "$HOME" /bin/true "$work/archive/a.zip")
grep -qxF "run /bin/true: allowed" <<<"$out" || { echo "FAIL: /bin/true did not run: $out" >&2; exit 1; }
[ -z "$(ls -A "$HOME" "$work/archive" | grep probe || true)" ] || { echo "FAIL: a probe file was made" >&2; exit 1; }
echo ok
