#!/bin/bash
# Starts HalvernPreview as the file managers do (Dolphin's and Nemo's installed
# entries, the desktop entry through gio launch) on a private X server, walks a
# folder with keys, checks the drawn thumbnail, closes it with Escape.
#   end-to-end.sh BIN_DIR SHOT_DIR   (run under tests/support/on-xvfb)
set -eu
bin=$1
shots=$2
mkdir -p "$shots"
work=$(mktemp -d /tmp/orv-preview-e2e-XXXXXX)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME"
convert -size 640x480 xc:'#ff0000' "$work/red.jpg"
convert -size 300x200 xc:'#0000ff' "$work/blue.png"
python3 - "$work" <<'PY'
import sys, zipfile
w = sys.argv[1]
with zipfile.ZipFile(w + '/photos.zip', 'w') as z:
    for i in range(3):
        z.write(w + '/red.jpg', 'photos/red%d.jpg' % i)
    z.write(w + '/blue.png', 'photos/blue.png')
    z.writestr('docs/readme.txt', 'hello')
    z.writestr('docs/sub/deep.txt', 'x')
    z.writestr('\u202eevil\tname.txt', 'x')
PY
# The file managers' entries as installed for this user.
"$bin/HalvernFinder" install dolphin >/dev/null 2>&1 || true
"$bin/HalvernFinder" install nemo >/dev/null 2>&1 || true
dolphin_exec=$(sed -n 's/^Exec=//p' "$XDG_DATA_HOME/kio/servicemenus/orvane-halvern-preview.desktop" 2>/dev/null | tail -1)
nemo_exec=$(sed -n 's/^Exec=//p' "$XDG_DATA_HOME/nemo/actions/orvane-halvern-preview.nemo_action" 2>/dev/null)
desktop="$bin/../share/applications/orvane-halvern-preview.desktop"

fail() { echo "FAIL: $*" >&2; exit 1; }

# One run: start, wait for the window, walk, shoot, close, wait for the end.
run() {
    local how=$1
    shift
    "$@" &
    local starter=$!
    local win=""
    for _ in $(seq 100); do
        win=$(xdotool search --onlyvisible --name '^photos\.zip$' 2>/dev/null | head -1 || true)
        [ -n "$win" ] && break
        sleep 0.1
    done
    [ -n "$win" ] || fail "$how: no window"
    local pid
    pid=$(xdotool getwindowpid "$win")
    sleep 1.5
    import -window "$win" "$shots/$how-root.png"
    xdotool windowfocus --sync "$win"
    # Rows: docs, photos, the hostile name. Down to photos, Return enters.
    xdotool key Home Down Return
    sleep 1.5
    import -window "$win" "$shots/$how-photos.png"
    # A thumbnail's red in the name column of the first rows.
    local reds
    reds=$(convert "$shots/$how-photos.png" -crop 40x140+0+104 +repage -fx '(r>0.8&&g<0.2&&b<0.2)?1:0' \
        -format '%[fx:mean*w*h]' info:)
    [ "${reds%.*}" -gt 20 ] || fail "$how: no thumbnail pixels ($reds)"
    xdotool key BackSpace
    sleep 0.5
    import -window "$win" "$shots/$how-back.png"
    xdotool key Escape
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && fail "$how: still running after Escape"
    wait "$starter" 2>/dev/null || true
    echo "ok $how"
}

if [ -n "$dolphin_exec" ]; then
    cmd=${dolphin_exec//%f/\"$work/photos.zip\"}
    run dolphin sh -c "exec $cmd"
else
    echo "dolphin entry not installed (HalvernFinder beside HalvernPreview?)" >&2
    exit 1
fi
cmd=${nemo_exec//%F/\'$work/photos.zip\'}
run nemo sh -c "exec $cmd"
run gio gio launch "$desktop" "$work/photos.zip"

# The same previews in three languages: the previewer's texts are the Chinese
# ones in each, so the pictures of one archive are the same but for the byte
# counts (the system locale's, in the size column and in the summary, whose
# script moves the name above it); the titles of the file-manager entry and of
# the desktop entry follow the language.
python3 - "$work" <<'PY'
import sys, zipfile
w = sys.argv[1]
with zipfile.ZipFile(w + '/partial.zip', 'w') as z:
    for i in range(10001):
        z.writestr('m%05d.txt' % i, b'')
with zipfile.ZipFile(w + '/hostile.zip', 'w') as z:
    for name in ['\u202eevil\tname.txt', 'new\nline.txt', '\u2066iso.txt', 'a\u202ab.txt', 'a\u202bb.txt']:
        z.writestr(name, b'x')
with open(w + '/broken.zip', 'w') as f:
    f.write('not an archive\n')
PY
shot() {
    local lang=$1 what=$2 file=$3
    shift 3
    LANGUAGE=$lang "$bin/HalvernPreview" "$work/$file" &
    local pid=$! win=""
    for _ in $(seq 100); do
        win=$(xdotool search --onlyvisible --name "^${file//./\\.}\$" 2>/dev/null | head -1 || true)
        [ -n "$win" ] && break
        sleep 0.1
    done
    [ -n "$win" ] || fail "$lang $what: no window"
    sleep 1.5
    if [ $# -gt 0 ]; then
        xdotool windowfocus --sync "$win"
        xdotool key "$@"
        sleep 1.5
    fi
    import -window "$win" "$shots/$lang-$what.png"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}
for lang in zh_CN zh_TW en; do
    shot $lang root photos.zip
    shot $lang thumbnails photos.zip Home Down Return
    shot $lang partial partial.zip
    shot $lang error broken.zip
    shot $lang hostile hostile.zip
done
# Without a language of its own in the settings the previewer follows the desktop's, as
# the application does: the window's texts (the archive's names and pictures masked) are
# drawn differently in each language.
texts() { convert "$shots/$1.png" -fill white -draw "rectangle 60,0 470,71" -draw "rectangle 470,0 640,440" "$work/$1.png"; }
for what in root thumbnails partial error hostile; do
    for lang in zh_CN zh_TW en; do texts "$lang-$what"; done
    for pair in zh_CN:zh_TW zh_CN:en zh_TW:en; do
        differ=$(compare -metric AE "$work/${pair%:*}-$what.png" "$work/${pair#*:}-$what.png" null: 2>&1 || true)
        [ "$differ" != 0 ] || fail "$what is drawn the same in ${pair%:*} and ${pair#*:}"
    done
done
echo "ok the texts follow the desktop's language"

localized() {
    LANGUAGE=$1 /usr/bin/python3 -c '
import sys
from gi.repository import GLib
k = GLib.KeyFile()
k.load_from_file(sys.argv[1], GLib.KeyFileFlags.KEEP_TRANSLATIONS)
print(k.get_locale_string(sys.argv[2], "Name", None))' "$2" "$3"
}
dolphin_file="$XDG_DATA_HOME/kio/servicemenus/orvane-halvern-preview.desktop"
for pair in "zh_CN:预览压缩包:QOLMA 预览" "zh_TW:預覽壓縮檔:QOLMA 預覽" "en:Preview Archive:QOLMA Preview"; do
    IFS=: read -r lang entry app <<<"$pair"
    got=$(localized "$lang" "$dolphin_file" "Desktop Action preview")
    [ "$got" = "$entry" ] || fail "$lang: the file-manager entry is titled '$got'"
    got=$(localized "$lang" "$desktop" "Desktop Entry")
    [ "$got" = "$app" ] || fail "$lang: the desktop entry is titled '$got'"
done
echo "ok the entries' titles follow the language"
