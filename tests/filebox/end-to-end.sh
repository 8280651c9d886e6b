#!/bin/bash
# The file box in the real application, as a new user meets it (run it as
#   dbus-run-session -- tests/support/on-xvfb tests/filebox/end-to-end.sh BIN_DIR SHOT_DIR):
# the box switched on, the Services bundle installed and the file managers' entry written, the
# entry run as Nemo and Dolphin run it and as the Nautilus script from a folder with relative
# names: the files reach the box's index.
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
    [ -n "${app:-}" ] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null
    [ -n "${watcher:-}" ] && kill "$watcher" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
wait_for() {
    local limit=$1
    shift
    for _ in $(seq $((limit * 20))); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME/OrvaneHalvern" "$XDG_RUNTIME_DIR" "$work/files/docs"
chmod 700 "$XDG_RUNTIME_DIR"
printf '{"referenceBoxEnabled": true}\n' >"$XDG_CONFIG_HOME/OrvaneHalvern/settings.json"
echo a >"$work/files/a.txt"
echo d >"$work/files/docs/inner.txt"
echo t >"$work/files/测 试.txt"
index="$XDG_DATA_HOME/OrvaneHalvern/FileBox/index.json"
bundle="$XDG_DATA_HOME/OrvaneHalvern/Services/Tessiva File Box.service"

"$bin/BoxStatusWatcher" >"$work/watcher.log" 2>&1 &
watcher=$!
wait_for 10 grep -q ready "$work/watcher.log" || fail "the watcher did not start"
# The file-manager menu as the guide installs it, before the box's bundle exists.
"$bin/HalvernFinder" install nemo dolphin nautilus || fail "HalvernFinder install"
"$bin/OrvaneHalvern" >"$work/app.log" 2>&1 &
app=$!
wait_for 20 test -x "$bundle/Contents/MacOS/TessivaBoxService" || fail "the bundle was not installed"
nemo="$XDG_DATA_HOME/nemo/actions/orvane-halvern-box.nemo_action"
dolphin="$XDG_DATA_HOME/kio/servicemenus/orvane-halvern-box.desktop"
script="$XDG_DATA_HOME/nautilus/scripts/QOLMA/加入文件盒"
extension="$XDG_DATA_HOME/nautilus-python/extensions/orvane_halvern.py"
wait_for 10 test -f "$nemo" || fail "no Nemo entry"
test -f "$dolphin" || fail "no Dolphin entry"
# Nautilus gets the extension's item where python3-nautilus is installed, else the script.
if [ -f "$extension" ]; then
    grep -q 'TessivaBoxService' "$extension" || fail "the Nautilus extension has no file box item"
else
    test -x "$script" || fail "no Nautilus script"
fi
wait_for 10 grep -q '^registered ' "$work/watcher.log" || fail "no tray item registered"
"$bin/HalvernFinder" status nemo | grep -q '"current": true' || fail "status does not count the entry"

# Runs an entry's Exec the way the file managers do: split as a shell would, %F replaced by the
# files' absolute paths.
run_exec() {  # run_exec FILE KEY-GROUP FILES...
    python3 - "$@" <<'PY'
import configparser, shlex, subprocess, sys
path, group, files = sys.argv[1], sys.argv[2], sys.argv[3:]
entry = configparser.RawConfigParser(strict=False)
entry.optionxform = str
entry.read(path, encoding="utf-8")
argv = []
for word in shlex.split(entry[group]["Exec"]):
    argv += files if word == "%F" else [word]
sys.exit(subprocess.run(argv).returncode)
PY
}
count() { python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))))' "$index" 2>/dev/null; }
run_exec "$nemo" "Nemo Action" "$work/files/a.txt" || fail "the Nemo entry failed"
wait_for 10 sh -c "[ \"\$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))))' '$index' 2>/dev/null)\" = 1 ]" \
    || fail "a.txt is not in the index"
run_exec "$dolphin" "Desktop Action sendToBox" "$work/files/docs" || fail "the Dolphin entry failed"
if [ -f "$extension" ]; then
    # The extension's item through the real typelib, as Nautilus activates it.
    /usr/bin/python3 - "$extension" "$work/files/a.txt" "$work/files/测 试.txt" <<'PY' || fail "the Nautilus item"
import importlib.util, sys, time
import gi
gi.require_version("Nautilus", "4.0")
from gi.repository import Gio, Nautilus
spec = importlib.util.spec_from_file_location("orvane_halvern", sys.argv[1])
module = importlib.util.module_from_spec(spec)
spec.loader.exec_module(module)
class StandIn:
    def __init__(self, path): self.path = path
    def get_location(self): return Gio.File.new_for_path(self.path)
    def get_uri(self): return self.get_location().get_uri()
items = module.OrvaneHalvernMenu().get_file_items([StandIn(p) for p in sys.argv[2:]])
entries = items[0].get_property("menu").get_items()
box = [e for e in entries if e.get_property("name") == "OrvaneHalvern::sendToBox"]
assert box and box[0].get_property("label") == "加入文件盒", [e.get_property("name") for e in entries]
box[0].activate()
PY
    # The script form execs the program with the names as Nautilus gives them: relative to the
    # shown folder.
    (cd "$work/files" && "$bundle/Contents/MacOS/TessivaBoxService" a.txt "测 试.txt") || fail "relative names"
else
    (cd "$work/files" && "$script" a.txt "测 试.txt") || fail "the Nautilus script failed"
fi
wait_for 10 sh -c "[ \"\$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))))' '$index' 2>/dev/null)\" = 3 ]" \
    || fail "the index holds $(count) entries, not 3"
python3 - "$index" "$work/files" <<'PY' || fail "the index's entries"
import json, sys, urllib.parse
entries = json.load(open(sys.argv[1]))
names = [e["name"] for e in entries]
paths = [urllib.parse.unquote(urllib.parse.urlparse(e["source"]).path) for e in entries]
expected = ["a.txt", "docs", "测 试.txt"]
folder = sys.argv[2]
ok = names == expected and paths == [folder + "/a.txt", folder + "/docs", folder + "/测 试.txt"]
sys.exit(0 if ok else "names %r paths %r" % (names, paths))
PY
sleep 0.5
import -window root "$shots/app-panel.png"
# Without files the program says so.
"$bundle/Contents/MacOS/TessivaBoxService"
[ $? = 2 ] || fail "the program without files"

[ "$status" = 0 ] && echo "1 passed, 0 failed" || { echo "0 passed, 1 failed"; cat "$work/app.log" >&2; }
exit "$status"
