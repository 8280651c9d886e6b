#!/bin/bash
# The file box's tray icon on a real X server and a private session bus (run it as
#   dbus-run-session -- tests/support/on-xvfb tests/filebox/tray.sh BIN_DIR SHOT_DIR):
# 1. with the tests' StatusNotifierWatcher: switching on registers one item with its tooltip and
#    icon, Activate opens and closes the panel, the exported menu holds "打开 QOLMA", a separator
#    and "退出", switching off unregisters it;
# 2. with no watcher and no XEmbed tray: the stand-in window appears, takes a click, a
#    right-click and a file drop; the panel it opens stays however long the pointer takes to
#    reach it and while the pointer is in it, and closes the idle delay after the pointer
#    leaves it (the probe runs the pending close when told time has passed);
# 3. with trayer as the only XEmbed tray: the icon is embedded and a click opens the panel.
set -u
bin=$(cd "$1" && pwd)
shots=$2
mkdir -p "$shots"
work=$(mktemp -d)
status=0
fail() {
    echo "FAIL: $*" >&2
    status=1
}
cleanup() {
    [ -n "${PROBE_PID:-}" ] && kill "$PROBE_PID" 2>/dev/null
    [ -n "${watcher:-}" ] && kill "$watcher" 2>/dev/null
    [ -n "${trayer_pid:-}" ] && kill "$trayer_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/config/OrvaneHalvern" "$work/files/docs"
echo a >"$work/files/a.txt"
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data"
export BOX_ROOT="$work/box"

# The probe reads commands from one FIFO and answers on another (fds 7 and 8 here).
start_probe() {
    rm -f "$work/in" "$work/out"
    mkfifo "$work/in" "$work/out"
    "$bin/BoxTrayProbe" <"$work/in" >"$work/out" 2>>"$work/probe.log" &
    PROBE_PID=$!
    exec 7>"$work/in" 8<"$work/out"
    read -r -t 120 line <&8 || fail "the probe did not start"
}
ask() {
    echo "$*" >&7
    read -r -t 120 reply <&8 || reply="(no answer)"
    echo "$reply"
}
stop_probe() {
    exec 7>&- 8<&-
    wait "$PROBE_PID" 2>/dev/null
    PROBE_PID=""
}
embedded() {
    local a b c d
    read -r a b c d < <(ask geometry)
    [ "${c:-0}" -gt 0 ]
}
# Waits for the condition; the limit is only the safety net of a condition that never comes
# (a loaded machine may take long for any step), the test's own timeout being the last one.
wait_for() {  # wait_for COMMAND...
    local end=$((SECONDS + 120))
    until "$@"; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.05
    done
}
shown() { ask state | grep -q "shown=$1"; }
popup() { ask state | grep -q "popup=$1"; }
tray_available() { [ "$(ask trays)" = available=1 ]; }
closing() { ask close | grep -q "$1"; }

# ---- 1. StatusNotifierItem through the tests' watcher ----
"$bin/BoxStatusWatcher" >"$work/watcher.log" 2>&1 &
watcher=$!
wait_for grep -q ready "$work/watcher.log" || fail "the watcher did not start"
start_probe
[ "$(ask on)" = ok ] || fail "switching on"
wait_for grep -q '^registered ' "$work/watcher.log" || fail "no item registered"
[ "$(grep -c '^registered ' "$work/watcher.log")" = 1 ] || fail "more than one item registered"
ask state | grep -q 'item=tray' || fail "the box did not make a tray icon"
read -r _ service path < <(grep '^registered ' "$work/watcher.log" | head -n1)
tooltip=$(gdbus call --session -d "$service" -o "$path" -m org.freedesktop.DBus.Properties.Get \
    org.kde.StatusNotifierItem ToolTip)
echo "$tooltip" | grep -q '文件盒：拖入文件，集中处理' || fail "tooltip: $tooltip"
icon=$(gdbus call --session -d "$service" -o "$path" -m org.freedesktop.DBus.Properties.Get \
    org.kde.StatusNotifierItem IconName)
pixmap=$(gdbus call --session -d "$service" -o "$path" -m org.freedesktop.DBus.Properties.Get \
    org.kde.StatusNotifierItem IconPixmap)
{ echo "$icon" | grep -q "<'[^']" || [ "${#pixmap}" -gt 40 ]; } || fail "no icon: $icon / ${pixmap:0:60}"
gdbus call --session -d "$service" -o "$path" -m org.kde.StatusNotifierItem.Activate 0 0 >/dev/null
wait_for shown 1 || fail "Activate did not open the panel"
ask shot "$shots/panel-sni.png" >/dev/null
gdbus call --session -d "$service" -o "$path" -m org.kde.StatusNotifierItem.Activate 0 0 >/dev/null
wait_for shown 0 || fail "Activate again did not close the panel"
menu=$(gdbus call --session -d "$service" -o "$path" -m org.freedesktop.DBus.Properties.Get \
    org.kde.StatusNotifierItem Menu | sed -n "s/.*objectpath '\([^']*\)'.*/\1/p")
layout=$(gdbus call --session -d "$service" -o "${menu:-/MenuBar}" -m com.canonical.dbusmenu.GetLayout -- 0 -1 '[]')
echo "$layout" | python3 -c '
import re, sys
text = sys.stdin.read()
labels = re.findall(r"\x27label\x27: <\x27([^\x27]*)\x27>|\x27type\x27: <\x27(separator)\x27>", text)
seen = [a or b for a, b in labels]
sys.exit(0 if seen[:3] == ["打开 QOLMA", "separator", "退出"] else "menu: %r" % seen)
' || fail "the exported menu"
[ "$(ask off)" = ok ] || fail "switching off"
wait_for grep -q '^unregistered ' "$work/watcher.log" || fail "the item stayed registered"
stop_probe
kill "$watcher"
wait "$watcher" 2>/dev/null
watcher=""

# ---- 2. no tray at all: the stand-in window ----
start_probe
ask on >/dev/null
ask state | grep -q 'item=standin' || fail "no stand-in window"
wait_for sh -c 'xdotool search --name "^文件盒\$" >/dev/null 2>&1' || fail "the stand-in is not on the screen"
read -r x y w h < <(ask geometry)
[ "$w" = 40 ] && [ "$h" = 40 ] || fail "stand-in geometry $x $y $w $h"
[ "$((x + w))" = 1400 ] && [ "$y" = 0 ] || fail "stand-in not at the top-right corner: $x $y"
import -window root "$work/root.png" && convert "$work/root.png" -crop 420x450+980+0 "$shots/standin.png"
xdotool mousemove $((x + 20)) $((y + 20)) click 1
wait_for shown 1 || fail "a click on the stand-in did not open the panel"
import -window root "$shots/standin-panel.png"
xdotool mousemove $((x + 20)) $((y + 20)) click 1
wait_for shown 0 || fail "a second click did not close the panel"
# The panel waits for the user: opened, then time beyond the old timeout, still there.
xdotool mousemove $((x + 20)) $((y + 20)) click 1
wait_for shown 1 || fail "a click on the stand-in did not open the panel again"
closing 'pending=none left=0' || fail "opening started an idle close: $(ask close)"
ask advance >/dev/null
shown 1 || fail "the panel closed before the pointer reached it"
# The pointer in it, over its "+" corner: time passes, the panel stays.
read -r px py pw ph < <(ask panel)
[ "${pw:-0}" -gt 0 ] || fail "no panel geometry"
xdotool mousemove $((px + pw - 30)) $((py + 25))
wait_for closing 'pending=none left=0 hovered=1' || fail "the pointer in the panel: $(ask close)"
ask advance >/dev/null
shown 1 || fail "the panel closed with the pointer in it"
xdotool mousemove $((px + pw / 2)) $((py + ph / 2))
ask advance >/dev/null
shown 1 || fail "the panel closed while the pointer moved inside it"
closing 'pending=none' || fail "an idle close is pending with the pointer inside: $(ask close)"
# The pointer leaves it: the idle close is pending, and when its time has come the panel goes.
xdotool mousemove $((px + pw / 2)) $((py + ph + 60))
wait_for closing 'pending=3000 left=1 hovered=0' || fail "leaving the panel started no idle close: $(ask close)"
shown 1 || fail "the panel closed at once when the pointer left"
ask advance >/dev/null
wait_for shown 0 || fail "the idle close did not close the panel"
xdotool mousemove $((x + 20)) $((y + 20)) click 3
wait_for popup 1 || fail "a right-click on the stand-in opened no menu"
[ "$(ask menu)" = "打开 QOLMA|-|退出" ] || fail "status menu texts"
xdotool key Escape
wait_for popup 0 || fail "Escape did not close the menu"
ask drop "$work/files/a.txt" "$work/files/docs" | grep -q 'accepted=1' || fail "the drop was refused"
ask state | grep -q 'entries=2' || fail "the drop did not add both files"
ask off >/dev/null
ask state | grep -q 'item=none' || fail "the stand-in stayed"
stop_probe

# ---- 3. trayer as the XEmbed tray ----
trayer --edge top --align right --widthtype pixel --width 120 --height 32 --transparent false \
    >"$work/trayer.log" 2>&1 &
trayer_pid=$!
wait_for sh -c 'xdotool search --class trayer >/dev/null 2>&1' || fail "trayer did not start"
start_probe
# The box picks its surface when switched on: trayer must own the tray selection by then.
wait_for tray_available || fail "trayer took no tray selection"
ask on >/dev/null
ask state | grep -q 'item=tray' || fail "no XEmbed tray icon with trayer"
wait_for embedded || fail "the icon was not embedded"
read -r x y w h < <(ask geometry)
xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
wait_for shown 1 || fail "a click on the embedded icon did not open the panel"
import -window root "$shots/trayer-panel.png"
# A second click within the double-click interval is a double click, which the icon leaves
# alone: let at least that interval pass (a lower bound, never a wait for something to happen).
interval=$(ask doubleclick)
sleep "$(awk -v ms="${interval:-400}" 'BEGIN { printf "%.3f", ms / 1000 + 0.1 }')"
xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
wait_for shown 0 || fail "a second click on the embedded icon did not close the panel"
ask off >/dev/null
stop_probe
kill "$trayer_pid"
trayer_pid=""

[ "$status" = 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit "$status"
