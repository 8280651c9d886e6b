#!/bin/bash
# Compress each end to end in the real application on an X server (run it through
# tests/support/on-xvfb on a private session bus, tests/support/private-session), in each
# interface language, with items handed over the way the file manager does (HalvernFinder send
# compressEach) to the application already running:
#   - one small file: the run ends before the progress panel's delay, so no panel is ever mapped;
#   - twelve items, one a FIFO the worker refuses and one a file inside a folder that is an item
#     too: the panel is mapped only after the delay and while the run goes on, its failure is
#     shown at the end of the list (the red state text), the eleven archives read back with 7zz
#     and bsdtar and are revealed together; once the panel is closed, the Window menu's queue
#     brings it back;
#   - a file and the folder that holds it, with the file first: the output folder is inside a
#     folder of the batch, so both rows fail, nothing is written there and the panel shows both.
# Screenshots of the panels are left in SHOT_DIR.
#   tests/support/on-xvfb tests/creation_app/end-to-end.sh BIN_DIR SHOT_DIR
set -u
bin=$(cd "$1" && pwd)
shots=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$shots"
status=0
app=""
file_manager=""
work=""
fail() {
    echo "FAIL: $language: $*" >&2
    status=1
}
stop() {
    [ -n "$app" ] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null
    [ -n "$file_manager" ] && kill "$file_manager" 2>/dev/null && wait "$file_manager" 2>/dev/null
    app=""
    file_manager=""
    [ -n "$work" ] && rm -rf "$work"
    work=""
}
trap stop EXIT
# Waits up to LIMIT seconds (only the safety net) for COMMAND to succeed.
wait_for() {
    local limit=$1
    shift
    local end=$((SECONDS + limit))
    until "$@"; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.02
    done
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }
# The application's mapped windows titled $1, alone or followed by the application's name (read
# back one by one: xdotool applies no name filter together with its process filter).
windows_titled() {
    local id name
    for id in $(xdotool search --onlyvisible --pid "$app" --name . 2>/dev/null); do
        name=$(xdotool getwindowname "$id" 2>/dev/null)
        [[ "$name" == "$1" || "$name" == "$1 — "* ]] && echo "$id"
    done
    return 0
}
has_window() { [ -n "$(windows_titled "$1")" ]; }
panel() { windows_titled "${title[$language]}" | head -n1; }
has_panel() { [ -n "$(panel)" ]; }
has_no_panel() { [ -z "$(panel)" ]; }
# The rows of a screenshot that hold red text (a failed item's state), counted as bands of
# neighbouring pixel rows: one band per failed item shown.
red_bands() {
    convert "$1" -depth 8 ppm:- | /usr/bin/python3 -c '
import re, sys
data = sys.stdin.buffer.read()
header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+\d+\s", data)
width, height, pixels = int(header.group(1)), int(header.group(2)), data[header.end():]
bands, previous = 0, -10
for y in range(height):
    row = pixels[y * width * 3:(y + 1) * width * 3]
    red = sum(1 for x in range(0, len(row), 3) if row[x] > 170 and row[x + 1] < 100 and row[x + 2] < 100)
    if red >= 3:
        if y - previous > 4:
            bands += 1
        previous = y
print(bands)'
}
# The application's open menus (override-redirect windows), as one line of ids.
popups() {
    local id
    for id in $(xdotool search --onlyvisible --pid "$app" --name . 2>/dev/null); do
        xwininfo -id "$id" 2>/dev/null | grep -q "Override Redirect State: yes" && echo "$id"
    done | sort | tr '\n' ' '
}
# A menu is open and the open menus are no longer $1.
popups_differ() {
    local now
    now=$(popups)
    [ -n "$now" ] && [ "$now" != "$1" ]
}
# The one menu $1 is still open and one more beside it: its submenu.
popups_below() {
    local now
    now=$(popups)
    [[ "$now" == *"$1"* ]] && [ "$(wc -w <<<"$now")" -eq 2 ]
}
close_menus() {
    for _ in 1 2 3 4; do
        [ -z "$(popups)" ] && return 0
        xdotool key Escape
        sleep 0.2
    done
}
archives_in() { find "$1" -maxdepth 1 -name '*.zip' | wc -l; }
has_archives() { [ "$(archives_in "$1")" -ge "$2" ]; }
revealed() { grep -qF "$1" "$work/reveals.jsonl" 2>/dev/null; }
# The panel's header button ("完成" once the run has ended) sits at its top right.
press_done() {
    local width
    width=$(xdotool getwindowgeometry "$1" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
    xdotool mousemove --window "$1" $((width - 40)) 24 click 1
}

declare -A title=([zh-Hans]="分别创建压缩包" [zh-Hant]="分別建立壓縮檔" [en]="Create Archives Separately")
for language in zh-Hans zh-Hant en; do
    work=$(mktemp -d)
    mkdir -p "$work/items/A" "$work/quick" "$work/nested/B" "$work/config/OrvaneHalvern" "$work/runtime" \
        "$work/home" "$work/data"
    chmod 700 "$work/runtime"
    printf '{"appLanguage": "%s"}\n' "$language" >"$work/config/OrvaneHalvern/settings.json"
    export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
        XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime"
    # Reveals go to a stand-in file manager on the private bus, which logs each call.
    /usr/bin/python3 -c "$(cd "$here/../home" && /usr/bin/python3 -c \
        'import sys; sys.argv = ["", ""]; import home_end_to_end as h; print(h.FAKE_FILE_MANAGER)')" \
        "$work/reveals.jsonl" &
    file_manager=$!
    wait_for 60 test -e "$work/reveals.jsonl.ready" || fail "the stand-in file manager did not take its name"
    "$bin/OrvaneHalvern" >"$work/app.log" 2>&1 &
    app=$!
    wait_for 120 has_window QOLMA || {
        fail "the application showed no window"
        cat "$work/app.log" >&2
        stop
        continue
    }

    # 1. A run that ends before the delay shows no panel. The hand-off is timed from before it
    #    was sent, so the run began later; when the busy machine made the whole run take longer
    #    than the delay, nothing can be concluded and the check says so.
    echo tiny >"$work/quick/tiny.txt"
    sent=$(now_ms)
    "$bin/HalvernFinder" send compressEach -- "$work/quick/tiny.txt" >"$work/send.log" 2>&1 ||
        fail "the hand-off of tiny.txt failed: $(cat "$work/send.log")"
    seen_panel=""
    ended_at=""
    end=$((SECONDS + 120))
    while [ "$SECONDS" -lt "$end" ]; do
        [ -n "$(panel)" ] && seen_panel=yes
        # The single archive is opened in the window once the run has ended.
        if [ -n "$(windows_titled tiny.zip)" ]; then
            ended_at=$(now_ms)
            [ -n "$(panel)" ] && seen_panel=yes
            break
        fi
    done
    if [ -z "$ended_at" ]; then
        fail "the run of tiny.txt did not end"
    elif [ $((ended_at - sent)) -lt 350 ]; then
        if [ -n "$seen_panel" ]; then
            fail "a run that ended $((ended_at - sent)) ms after the hand-off showed the panel"
        else
            echo "$language: a run of $((ended_at - sent)) ms showed no panel"
        fi
    else
        echo "$language: the short run took $((ended_at - sent)) ms on this machine; its panel (${seen_panel:-none}) proves nothing"
    fi

    # 2. Twelve items; their archives go to the folder of the first item.
    items=()
    for i in 1 2 3 4 5 6 7 8 9; do
        head -c 24000000 /dev/urandom >"$work/items/photo-$i.raw"
        items+=("$work/items/photo-$i.raw")
    done
    echo bee >"$work/items/A/b.txt"
    head -c 1000000 /dev/urandom >"$work/items/A/c.bin"
    mkfifo "$work/items/pipe"
    items+=("$work/items/A" "$work/items/pipe" "$work/items/A/b.txt")
    sent=$(now_ms)
    "$bin/HalvernFinder" send compressEach -- "${items[@]}" >"$work/send.log" 2>&1 ||
        fail "the hand-off of the twelve items failed: $(cat "$work/send.log")"
    wait_for 120 has_panel || fail "no panel while the twelve items were compressed"
    shown=$(now_ms)
    window=$(panel)
    # Mapped after the delay, and while the run goes on (the reveal comes at its end).
    if [ $((shown - sent)) -lt 350 ]; then
        fail "the panel was mapped $((shown - sent)) ms after the hand-off, before the delay"
    elif revealed photo-1.zip; then
        fail "the panel was mapped only after the run had ended"
    else
        echo "$language: panel mapped $((shown - sent)) ms after the hand-off, while the run went on"
    fi
    [ -n "$window" ] && import -window "$window" "$shots/panel-collapsed-$language.png"
    wait_for 300 revealed photo-1.zip || fail "the eleven archives were not revealed"
    window=$(panel)
    if [ -z "$window" ]; then
        fail "the panel went away after the FIFO had failed"
    else
        import -window "$window" "$shots/panel-expanded-$language.png"
        # The failed item sits at the end of the list.
        xdotool mousemove --window "$window" 240 300
        for _ in $(seq 15); do xdotool click 5; done
        sleep 0.3
        import -window "$window" "$shots/panel-failures-$language.png"
        bands=$(red_bands "$shots/panel-failures-$language.png")
        [ "$bands" -eq 1 ] || fail "the panel shows $bands failed items at the end of its list, not the FIFO alone"
    fi
    count=0
    for archive in "$work/items"/*.zip; do
        if 7zz t "$archive" >/dev/null 2>&1 && bsdtar -tf "$archive" >/dev/null 2>&1; then
            count=$((count + 1))
        else
            fail "$archive does not read back"
        fi
    done
    echo "$language: $count archives read back: $(cd "$work/items" && ls ./*.zip | tr '\n' ' ')"
    [ "$count" -eq 11 ] || fail "$count archives instead of 11"
    [ -e "$work/items/b.zip" ] || fail "no b.zip beside the first item"
    [ -e "$work/items/A/b.zip" ] && fail "b.zip made inside A"
    [ -e "$work/items/pipe.zip" ] && fail "pipe.zip made"

    # Closed, the panel of the run with a failure goes; the Window menu's queue brings it back.
    if [ -n "$window" ]; then
        press_done "$window"
        wait_for 60 has_no_panel || fail "the panel stayed after its button was pressed"
        import -window root "$shots/panel-closed-$language.png"
        main=$(windows_titled QOLMA | head -n1)
        [ -n "$main" ] || main=$(windows_titled tiny.zip | head -n1)
        # The window menu is two steps left of the first menu (the last one is help) and opens
        # with its first item chosen; the queue's submenu is its third item, the newest run
        # first. Each step waits for the menu it opens; a key lost on a busy machine shows as
        # the wrong menu, and the walk starts again.
        for attempt in 1 2 3 4 5; do
            xdotool mousemove --window "$main" 20 8 click 1
            wait_for 20 popups_differ "" || continue
            opened=$(popups)
            xdotool key Left
            wait_for 20 popups_differ "$opened" || { close_menus; continue; }
            opened=$(popups)
            xdotool key Left
            wait_for 20 popups_differ "$opened" || { close_menus; continue; }
            opened=$(popups)
            xdotool key Down
            xdotool key Down
            xdotool key Right
            # The window menu and the queue's submenu below it, both open.
            if wait_for 20 popups_below "$opened"; then
                sleep 0.3
                import -window root "$shots/queue-menu-$language.png"
                xdotool key Return
                wait_for 30 has_panel && break
            fi
            echo "$language: the walk through the Window menu went astray (attempt $attempt)"
            close_menus
        done
        has_panel || fail "the Window menu did not bring the panel back"
        window=$(panel)
        if [ -n "$window" ]; then
            sleep 0.3
            import -window "$window" "$shots/panel-reopened-$language.png"
            # Brought back with its list open (the collapsed panel is 115 pixels high inside).
            height=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p')
            [ "${height:-0}" -ge 200 ] || fail "the panel came back collapsed (${height:-?} pixels high)"
            press_done "$window"
            wait_for 60 has_no_panel || fail "the reopened panel stayed after its button was pressed"
        fi
    fi

    # 3. The output folder inside a folder of the batch: B/x.txt first, so the archives would go
    #    into B, which is itself compressed. Both rows fail, and the panel shows both.
    echo ex >"$work/nested/B/x.txt"
    "$bin/HalvernFinder" send compressEach -- "$work/nested/B/x.txt" "$work/nested/B" >"$work/send.log" 2>&1 ||
        fail "the hand-off of B failed: $(cat "$work/send.log")"
    wait_for 120 has_panel || fail "no panel for the batch whose output folder is inside one of its folders"
    window=$(panel)
    if [ -n "$window" ]; then
        sleep 0.5
        import -window "$window" "$shots/panel-inside-$language.png"
        bands=$(red_bands "$shots/panel-inside-$language.png")
        [ "$bands" -eq 2 ] || fail "the panel shows $bands failed items, not both of B"
    fi
    [ "$(find "$work/nested" -name '*.zip' | wc -l)" -eq 0 ] || fail "an archive was made for B: $(find "$work/nested" -name '*.zip')"

    stop
done
exit $status
