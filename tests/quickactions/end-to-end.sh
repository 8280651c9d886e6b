#!/bin/bash
# Quick actions in the real application, as a new user meets them (run it as
#   dbus-run-session -- tests/support/on-xvfb tests/quickactions/end-to-end.sh BIN_DIR SHOT_DIR):
# a font installed from fonts.zip through the bar, an application installed from tools.zip
# with the archive moved to the Trash, and two members sent to the file box.
set -u
. "$(dirname "$0")/e2e-common.sh"
export LANGUAGE=zh_CN
mkdir -p "$work/src/Demo.app/Contents"
printf '{"referenceBoxEnabled": true, "referenceFlowAfterInstall": "trash"}\n' \
    >"$XDG_CONFIG_HOME/OrvaneHalvern/settings.json"
cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$work/src/"
echo "read me" >"$work/src/readme.txt"
echo "<plist/>" >"$work/src/Demo.app/Contents/Info.plist"
(cd "$work/src" && 7zz a -bd -y "$HOME/fonts.zip" DejaVuSans.ttf readme.txt >/dev/null) || fail "7zz fonts.zip"
(cd "$work/src" && 7zz a -bd -y "$HOME/tools.zip" Demo.app >/dev/null) || fail "7zz tools.zip"

window_of() {
    local w
    for w in $(xdotool search --name . 2>/dev/null); do
        case "$(xdotool getwindowname "$w" 2>/dev/null)" in
        "$1 "*) echo "$w" && return 0 ;;
        esac
    done
    return 1
}
# Clicks at x,y inside the window (its client area). Rows start below the menu bar
# (23 pixels with the test fonts) and the column header: the first at 173, the next at 211.
click_in() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
    sleep 0.4
}
# Reveals go to a fake org.freedesktop.FileManager1 on the test's private bus (the home
# test's), which writes each ShowItems call to a log; no real file manager starts.
reveals="$work/reveals.jsonl"
/usr/bin/python3 -c "$(cd "$(dirname "$0")/../home" && /usr/bin/python3 -c \
    'import sys; sys.argv = ["", ""]; import home_end_to_end as h; print(h.FAKE_FILE_MANAGER)')" "$reveals" &
file_manager=$!
wait_for 20 test -e "$reveals.ready" || fail "the fake file manager did not take its name"
revealed() { grep -qF "$1" "$reveals" 2>/dev/null; }
hover_in() {
    xdotool mousemove --window "$1" "$2" "$3"
    sleep 0.2
    xdotool mousemove --window "$1" "$2" $(($3 + 1))
    sleep 0.8
}

# The font: the row, the bar fanned out, "安装字体" (the front capsule), the question answered.
"$bin/OrvaneHalvern" "$HOME/fonts.zip" >"$work/app.log" 2>&1 &
app=$!
win=$(wait_for 60 window_of fonts.zip >/dev/null; window_of fonts.zip)
[ -n "$win" ] || { fail "no window for fonts.zip"; import -window root "$shots/no-window.png"; xdotool search --name . getwindowname %@ >&2; }
sleep 1
click_in "$win" 100 173
import -window root "$shots/font-collapsed.png"
hover_in "$win" 372 560
import -window root "$shots/font-fanned.png"
click_in "$win" 372 560
sleep 1
import -window root "$shots/font-question.png"
xdotool key --clearmodifiers Return
wait_for 20 test -f "$XDG_DATA_HOME/fonts/DejaVuSans.ttf" || fail "the font was not installed"
cmp -s "$XDG_DATA_HOME/fonts/DejaVuSans.ttf" /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf || fail "the font differs"
fc-list : file | grep -q "$XDG_DATA_HOME/fonts/DejaVuSans.ttf" || fail "fc-list does not list the font"
ls -A "$XDG_DATA_HOME/fonts" | grep -q '^\.tessiva-font-' && fail "a font stage was left"
wait_for 10 revealed "$XDG_DATA_HOME/fonts/DejaVuSans.ttf" || fail "the installed font was not revealed"

# Two members to the file box: both rows, the bar, its last (top) capsule.
click_in "$win" 100 173
xdotool keydown shift
click_in "$win" 100 211
xdotool keyup shift
hover_in "$win" 372 560
import -window root "$shots/box-fanned.png"
index="$XDG_DATA_HOME/OrvaneHalvern/FileBox/index.json"
before=$(cat "$index" 2>/dev/null | grep -o '"id"' | wc -l)
click_in "$win" 372 480
wait_for 30 bash -c "[ \$(grep -o '\"id\"' '$index' 2>/dev/null | wc -l) -gt $before ]" ||
    fail "no new item in the file box"
import -window root "$shots/box-done.png"

# The application: "安装应用" with the archive going to the Trash, then the window closes.
"$bin/OrvaneHalvern" "$HOME/tools.zip" >>"$work/app.log" 2>&1 &
win2=$(wait_for 60 window_of tools.zip >/dev/null; window_of tools.zip)
[ -n "$win2" ] || { fail "no window for tools.zip"; xdotool search --onlyvisible --name . getwindowname %@ >&2; }
sleep 3
xdotool windowactivate "$win2" 2>/dev/null
sleep 0.5
click_in "$win2" 100 173
hover_in "$win2" 372 560
import -window root "$shots/app-fanned.png"
click_in "$win2" 372 560
sleep 1
import -window root "$shots/app-question.png"
xdotool key --clearmodifiers Return
wait_for 20 test -f "$HOME/Applications/Demo.app/Contents/Info.plist" || fail "the application was not installed"
wait_for 10 test ! -e "$HOME/tools.zip" || fail "tools.zip was not moved to the Trash"
test -f "$XDG_DATA_HOME/Trash/files/tools.zip" || fail "tools.zip is not in the Trash"
ls -A "$HOME/Applications" | grep -q '^\.orv-install-' && fail "an installation stage was left"
wait_for 10 revealed "$HOME/Applications/Demo.app" || fail "the installed application was not revealed"
import -window root "$shots/app-done.png"
exit $status
