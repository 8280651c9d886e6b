#!/bin/bash
# An AppImage in the real application (run it as
#   tests/support/private-session tests/support/on-xvfb tests/quickactions/appimage-end-to-end.sh BIN_DIR SHOT_DIR):
# a small program built here, marked as an AppImage (type 2 at offset 8), inside tool.zip, is
# installed through the bar's "安装应用": it lands in ~/Applications with mode 0755, its desktop
# entry in $XDG_DATA_HOME/applications is listed by GLib (what the menus read) and starts it
# through `gio launch`; then "打开应用" runs the extracted copy after its question. The
# program proves each start by a marker file. SHOT_DARK, when set, is run with each
# screenshot's path (without ".png") to take the same screen in the dark appearance.
set -u
. "$(dirname "$0")/e2e-common.sh"
printf '{"referenceBoxEnabled": false, "referenceFlowCloseAfterInstall": false}\n' \
    >"$XDG_CONFIG_HOME/OrvaneHalvern/settings.json"

# The program: writes its first argument's count and "started" to $HOME/started-<n>, n the
# number of starts so far, so every start leaves its own marker.
cat >"$work/marker.c" <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
int main(void) {
    char path[4096];
    for (int n = 1; n < 100; ++n) {
        snprintf(path, sizeof path, "%s/started-%d", getenv("HOME"), n);
        if (access(path, F_OK) != 0) break;
    }
    FILE* f = fopen(path, "w");
    if (!f) return 1;
    fputs("started\n", f);
    return fclose(f);
}
C
cc -O2 -o "$work/src/Marker Tool.AppImage" "$work/marker.c" || fail "cc"
printf 'AI\002' | dd of="$work/src/Marker Tool.AppImage" bs=1 seek=8 conv=notrunc status=none
"$work/src/Marker Tool.AppImage" || fail "the marked program does not run"
wait_for 5 test -f "$HOME/started-1" || fail "the marked program wrote no marker"
rm -f "$HOME/started-1"
# Beside it a member named like one that holds a script: refused before any question.
printf '#!/bin/sh\necho not an AppImage\n' >"$work/src/Fake.AppImage"
(cd "$work/src" && 7zz a -bd -y "$HOME/tool.zip" "Marker Tool.AppImage" Fake.AppImage >/dev/null) || fail "7zz tool.zip"

window_of() {
    local w
    for w in $(xdotool search --name . 2>/dev/null); do
        case "$(xdotool getwindowname "$w" 2>/dev/null)" in
        "$1 "*) echo "$w" && return 0 ;;
        esac
    done
    return 1
}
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
reveals="$work/reveals.jsonl"
/usr/bin/python3 -c "$(cd "$(dirname "$0")/../home" && /usr/bin/python3 -c \
    'import sys; sys.argv = ["", ""]; import home_end_to_end as h; print(h.FAKE_FILE_MANAGER)')" "$reveals" &
file_manager=$!
wait_for 20 test -e "$reveals.ready" || fail "the fake file manager did not take its name"
revealed() { grep -qF "$1" "$reveals" 2>/dev/null; }

"$bin/OrvaneHalvern" "$HOME/tool.zip" >"$work/app.log" 2>&1 &
app=$!
win=$(wait_for 60 window_of tool.zip >/dev/null; window_of tool.zip)
[ -n "$win" ] || { fail "no window for tool.zip"; cat "$work/app.log" >&2; exit 1; }
sleep 1

installed="$HOME/Applications/Marker Tool.AppImage"
entry="$XDG_DATA_HOME/applications/appimage-Marker_20Tool.desktop"
# The second row (Fake.AppImage comes first), the bar fanned out ("安装应用" in front, "打开应用"
# behind it), the question.
click_in "$win" 100 211
hover_in "$win" 372 560
shot appimage-fanned
click_in "$win" 372 560
sleep 1
shot appimage-install-question
xdotool key --clearmodifiers Return
wait_for 30 test -f "$entry" || fail "no desktop entry was written"
# Reveals are file URLs: the space is "%20" there.
wait_for 10 revealed "$HOME/Applications/Marker%20Tool.AppImage" || fail "the installed AppImage was not revealed"
sleep 1
shot appimage-install-done
cmp -s "$installed" "$work/src/Marker Tool.AppImage" || fail "the installed AppImage differs"
[ "$(stat -c %a "$installed")" = 755 ] || fail "the installed AppImage's mode is $(stat -c %a "$installed")"
ls -A "$HOME/Applications" "$XDG_DATA_HOME/applications" | grep -q '^\.orv-install-' && fail "a stage was left"
# "安装完成": keep the archive.
xdotool key --clearmodifiers Return
wait_for 10 test -f "$HOME/tool.zip" || fail "tool.zip went"

# GLib's own list of applications (what menus and launchers read) holds the entry, shown, with
# the installed path quoted as its command (GLib's own "executable" is only the text up to
# the first space); `gio launch` starts it from the entry.
listed=$(/usr/bin/python3 -c '
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio
for info in Gio.AppInfo.get_all():
    if info.get_id() == "appimage-Marker_20Tool.desktop":
        print(info.get_name() + "|" + info.get_filename() + "|" + str(info.should_show()) + "|" +
              info.get_commandline())
')
[ "$listed" = "Marker Tool|$entry|True|\"$installed\"" ] || fail "GLib lists the entry as: '$listed'"
gio launch "$entry" || fail "gio launch failed"
wait_for 20 test -f "$HOME/started-1" || fail "the entry did not start the installed AppImage"

# "打开应用": the row, the second capsule, the question answered: the extracted copy runs.
click_in "$win" 100 211
hover_in "$win" 372 560
click_in "$win" 372 520
sleep 1
shot appimage-open-question
xdotool key --clearmodifiers Return
wait_for 30 test -f "$HOME/started-2" || fail "打开应用 did not start the AppImage"

# Fake.AppImage: "安装应用" says it is none, and nothing more is installed.
visible_windows() { xdotool search --onlyvisible --name '' 2>/dev/null | sort; }
click_in "$win" 100 173
hover_in "$win" 372 560
before=$(visible_windows)
click_in "$win" 372 560
wait_for 30 bash -c '[ -n "$(comm -13 <(echo "$0") <(xdotool search --onlyvisible --name "" 2>/dev/null | sort))" ]' \
    "$before" || fail "no alert for a file that is no AppImage"
sleep 0.5
shot appimage-refused
xdotool key --clearmodifiers Return
[ "$(ls -A "$HOME/Applications")" = "Marker Tool.AppImage" ] || fail "Applications holds: $(ls -A "$HOME/Applications")"
[ "$(ls -A "$XDG_DATA_HOME/applications")" = "appimage-Marker_20Tool.desktop" ] ||
    fail "applications holds: $(ls -A "$XDG_DATA_HOME/applications")"
exit $status
