# What the quick actions' end-to-end scripts share, sourced with BIN_DIR SHOT_DIR as $1 $2:
# a private home under a temporary folder removed at exit (with the app and any stand-in file
# manager the script started as $app and $file_manager), fail/wait_for/shot, and the
# application's settings folder ready for the script's settings.json.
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
    [ -n "${file_manager:-}" ] && kill "$file_manager" 2>/dev/null && wait "$file_manager" 2>/dev/null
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
# SHOT_DARK, when set, is run with each screenshot's path (without ".png") to take the same
# screen in the dark appearance.
shot() {
    import -window root "$shots/$1.png"
    [ -n "${SHOT_DARK:-}" ] && "$SHOT_DARK" "$shots/$1"
    return 0
}
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data"
export XDG_RUNTIME_DIR="$work/runtime" LANGUAGE=${LANGUAGE:-zh_CN}
mkdir -p "$HOME" "$XDG_CONFIG_HOME/OrvaneHalvern" "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$work/src"
chmod 700 "$XDG_RUNTIME_DIR"
