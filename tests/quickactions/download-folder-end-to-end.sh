#!/bin/bash
# Quick extraction to the download folder in the real application (run it as
#   tests/support/private-session tests/support/on-xvfb tests/quickactions/download-folder-end-to-end.sh BIN_DIR SHOT_DIR):
# a private home without Downloads whose user-dirs.dirs names another download folder: the
# quick action makes that folder and the members land there byte for byte; then a download
# folder that cannot be made (a file holds its parent's name): the window's failure alert
# opens, and nothing is made or changed. SHOT_DARK, when set, is run with each screenshot's path (without
# ".png") to take the same screen in the dark appearance.
set -u
. "$(dirname "$0")/e2e-common.sh"
printf '{"extractTarget": "downloads", "revealExtracted": false, "referenceBoxEnabled": false}\n' \
    >"$XDG_CONFIG_HOME/OrvaneHalvern/settings.json"
# The desktop names a download folder of its own, below a folder that does not exist yet.
printf 'XDG_DESKTOP_DIR="$HOME/Desktop"\nXDG_DOWNLOAD_DIR="$HOME/Incoming/From the web"\n' \
    >"$XDG_CONFIG_HOME/user-dirs.dirs"
head -c 70000 /dev/urandom >"$work/src/a-photo.bin"
printf 'read me\n' >"$work/src/readme.txt"
(cd "$work/src" && 7zz a -bd -y "$HOME/notes.zip" a-photo.bin readme.txt >/dev/null) || fail "7zz notes.zip"
downloads="$HOME/Incoming/From the web"

window_of() {
    local w
    for w in $(xdotool search --name . 2>/dev/null); do
        case "$(xdotool getwindowname "$w" 2>/dev/null)" in
        "$1 "*) echo "$w" && return 0 ;;
        esac
    done
    return 1
}
visible_windows() { xdotool search --onlyvisible --name '' 2>/dev/null | sort; }
# A window shown since `before` (a list of ids) was taken.
new_window() { comm -13 <(echo "$before") <(visible_windows) | grep -q .; }
click_in() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
    sleep 0.4
}
hover_in() {
    xdotool mousemove --window "$1" "$2" "$3"
    sleep 0.2
    xdotool mousemove --window "$1" "$2" $(($3 + 1))
    sleep 0.8
}
# Both rows selected, the bar fanned out, its front capsule: "快速解压".
quick_extract() {
    click_in "$win" 100 173
    xdotool keydown shift
    click_in "$win" 100 211
    xdotool keyup shift
    hover_in "$win" 372 560
    click_in "$win" 372 560
}

"$bin/OrvaneHalvern" "$HOME/notes.zip" >"$work/app.log" 2>&1 &
app=$!
win=$(wait_for 60 window_of notes.zip >/dev/null; window_of notes.zip)
[ -n "$win" ] || { fail "no window for notes.zip"; cat "$work/app.log" >&2; exit 1; }
sleep 1

test -e "$HOME/Incoming" && fail "the download folder's parent existed before the click"
quick_extract
# Two members go into one folder named after the archive.
wait_for 30 test -f "$downloads/notes/readme.txt" || fail "nothing was extracted into the missing download folder"
wait_for 10 cmp -s "$downloads/notes/a-photo.bin" "$work/src/a-photo.bin" || fail "a-photo.bin differs"
cmp -s "$downloads/notes/readme.txt" "$work/src/readme.txt" || fail "readme.txt differs"
[ "$(stat -c %a "$downloads")" = 755 ] || fail "the download folder's mode is $(stat -c %a "$downloads")"
test -e "$HOME/Downloads" && fail "\$HOME/Downloads was made instead"
ls -A "$downloads" | grep -q '^\.orv' && fail "a stage was left in the download folder"
shot download-made

# A file where the download folder's parent should be: the alert, with the folder and the reason.
printf 'XDG_DOWNLOAD_DIR="$HOME/Blocked/Fetched"\n' >"$XDG_CONFIG_HOME/user-dirs.dirs"
printf 'a file\n' >"$HOME/Blocked"
before=$(visible_windows)
quick_extract
wait_for 30 new_window || fail "no alert for a download folder that cannot be made"
sleep 0.5
shot download-alert
# Its wording is checked by the model's own test (the message box offers no way to read it
# back here); the screenshot shows it.
xdotool key --clearmodifiers Return
wait_for 10 bash -c '! comm -13 <(echo "$0") <(xdotool search --onlyvisible --name "" 2>/dev/null | sort) | grep -q .' "$before" ||
    fail "the alert did not close"
[ "$(cat "$HOME/Blocked")" = "a file" ] || fail "the file in the way was changed"
test -e "$HOME/Downloads" && fail "\$HOME/Downloads was made instead"
exit $status
