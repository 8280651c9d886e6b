#!/bin/bash
# Compress-each end to end in the real application on an X server (run it through
# tests/support/on-xvfb): twelve items handed over the way the file manager does
# (HalvernFinder send compressEach), one a FIFO the worker refuses and one a file inside a folder
# that is an item too. Every archive goes to the folder of the first item, so that file's archive
# lands beside the others, never inside its folder. Checks the eleven archives with 7zz and bsdtar
# and takes screenshots of the panel collapsed (while it runs) and expanded (the failure at the
# end) in each language.
#   tests/support/on-xvfb tests/creation_app/end-to-end.sh BIN_DIR SHOT_DIR
set -u
bin=$(cd "$1" && pwd)
shots=$2
mkdir -p "$shots"
status=0
declare -A title=([zh-Hans]="分别创建压缩包" [zh-Hant]="分別建立壓縮檔" [en]="Create Archives Separately")
for language in zh-Hans zh-Hant en; do
    work=$(mktemp -d)
    mkdir -p "$work/items/A" "$work/config/OrvaneHalvern" "$work/runtime"
    chmod 700 "$work/runtime"
    printf '{"appLanguage": "%s"}\n' "$language" >"$work/config/OrvaneHalvern/settings.json"
    items=()
    for i in 1 2 3 4 5 6 7 8 9; do
        head -c 24000000 /dev/urandom >"$work/items/photo-$i.raw"
        items+=("$work/items/photo-$i.raw")
    done
    echo bee >"$work/items/A/b.txt"
    head -c 1000000 /dev/urandom >"$work/items/A/c.bin"
    mkfifo "$work/items/pipe"
    items+=("$work/items/A" "$work/items/pipe" "$work/items/A/b.txt")
    export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime"
    unset DBUS_SESSION_BUS_ADDRESS
    start=$(date +%s%N)
    "$bin/HalvernFinder" send compressEach -- "${items[@]}" >"$work/send.log" 2>&1
    window=""
    for _ in $(seq 400); do
        window=$(xdotool search --name "^${title[$language]}\$" 2>/dev/null | head -n1)
        [ -n "$window" ] && break
        sleep 0.02
    done
    shown=$(( ($(date +%s%N) - start) / 1000000 ))
    if [ -z "$window" ]; then
        echo "$language: no panel" >&2
        cat "$work/send.log" >&2
        status=1
        continue
    fi
    echo "$language: panel on screen ${shown} ms after the hand-off (app start included)"
    sleep 0.2
    import -window "$window" "$shots/panel-collapsed-$language.png"
    # Eleven archives in the first item's folder, then the panel with its failure.
    for _ in $(seq 600); do
        n=$(ls "$work/items"/*.zip 2>/dev/null | wc -l)
        [ "$n" -ge 11 ] && break
        sleep 0.1
    done
    sleep 1.5
    import -window "$window" "$shots/panel-expanded-$language.png"
    # The failed item sits at the end of the list.
    xdotool mousemove --window "$window" 240 300
    for _ in $(seq 15); do xdotool click 5; done
    sleep 0.3
    import -window "$window" "$shots/panel-failures-$language.png"
    count=0
    for archive in "$work/items"/*.zip; do
        if 7zz t "$archive" >/dev/null 2>&1 && bsdtar -tf "$archive" >/dev/null 2>&1; then
            count=$((count + 1))
        else
            echo "$language: $archive does not read back" >&2
            status=1
        fi
    done
    echo "$language: $count archives read back: $(cd "$work/items" && ls *.zip | tr '\n' ' ')"
    [ "$count" -eq 11 ] || status=1
    [ -e "$work/items/b.zip" ] || { echo "$language: no b.zip beside the first item" >&2; status=1; }
    [ -e "$work/items/A/b.zip" ] && { echo "$language: b.zip made inside A" >&2; status=1; }
    [ -e "$work/items/pipe.zip" ] && { echo "$language: pipe.zip made" >&2; status=1; }
    for pid in $(pgrep -x OrvaneHalvern); do
        # Only the application this script started (its environment names this run's folder).
        if { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qx "XDG_CONFIG_HOME=$work/config"; then
            kill "$pid"
        fi
    done
    sleep 0.5
    rm -rf "$work"
done
exit $status
