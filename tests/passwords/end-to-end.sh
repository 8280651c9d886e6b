#!/usr/bin/env bash
# The password book in the real application, as a new user meets it, on a
# private X server and inside keyring-session (a private bus with a real
# keyring): the first open of an encrypted archive asks once and the typed
# password is saved; the next start opens it with no prompt; with automatic
# use off, or with the book protected (and so locked at start), it asks
# again and no book unlock is asked for. The password is never on a command
# line nor in the application's standard error.
# Usage: end-to-end.sh BIN_DIR [SCREENSHOT_DIR]
set -euo pipefail
bin="$1"
shots="${2:-}"
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/orvane-e2e.XXXXXX)
xpid=""
app=""
cleanup() {
  [[ -n "$app" ]] && kill "$app" 2>/dev/null || true
  [[ -n "$xpid" ]] && kill "$xpid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  # What the application said, the password masked, to tell a crash from a slow start.
  [[ -f "$work/stderr" ]] && sed "s/$secret/<password>/g" "$work/stderr" | tail -40 >&2
  exit 1
}

secret="E2E-pass-7q"
service="local.halvern.Orvane.reference-passwords.v1"
mkdir -p "$work/src"
printf 'hello' > "$work/src/a.txt"
# Names and contents hidden: opening it needs the password.
(cd "$work/src" && 7zz a -mhe=on "-p$secret" "$work/e2e.7z" a.txt >/dev/null)

# The server picks a free display itself: a display number guessed at random
# can be another test's, whose server then vanishes under this one. No reset
# between the starts: a start that meets a resetting server cannot connect.
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xpid=$!
for _ in $(seq 400); do [[ -s "$work/display" ]] && break; sleep 0.05; done
[[ -s "$work/display" ]] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

settings="$XDG_CONFIG_HOME/OrvaneHalvern/settings.json"
mkdir -p "$(dirname "$settings")"
write_settings() { printf '{"appLanguage": "zh-Hans", "referencePasswordAutoSave": true%s}' "$1" > "$settings"; }

prompts() { xdotool search --onlyvisible --pid "$app" --name '^QOLMA$' 2>/dev/null | wc -l; }
opened() { xdotool search --onlyvisible --pid "$app" --name 'e2e\.7z' >/dev/null 2>&1; }
no_password_in_cmdlines() {
  for f in /proc/[0-9]*/cmdline; do
    if cat "$f" 2>/dev/null | tr '\0' ' ' | grep -qF -- "$secret"; then fail "the password is on a command line: $f"; fi
  done
}
start_app() {
  "$bin/OrvaneHalvern" "$work/e2e.7z" 2>>"$work/stderr" &
  app=$!
}
stop_app() { kill "$app"; wait "$app" 2>/dev/null || true; app=""; }
# Waits for the prompt (the window and the alert, both still "QOLMA"), answers it.
answer_prompt() {
  for _ in $(seq 600); do [[ $(prompts) -ge 2 ]] && break; sleep 0.05; done
  [[ $(prompts) -ge 2 ]] || fail "no password prompt ($1)"
  no_password_in_cmdlines
  [[ -n "$shots" ]] && import -window root "$shots/e2e-$1-prompt.png"
  xdotool type --delay 20 "$secret"
  xdotool key Return
  for _ in $(seq 600); do opened && break; sleep 0.05; done
  opened || fail "the archive did not open after the prompt ($1)"
  no_password_in_cmdlines
}
# Waits for the archive to open and checks that no prompt was shown on the way.
open_without_prompt() {
  for _ in $(seq 600); do
    opened && break
    [[ $(prompts) -ge 2 ]] && fail "a prompt was shown ($1)"
    sleep 0.05
  done
  opened || fail "the archive did not open ($1)"
  [[ -n "$shots" ]] && import -window root "$shots/e2e-$1-open.png"
  return 0
}
book() { secret-tool lookup service "$service" account vault-v1 2>/dev/null || true; }

# 1. A new user: asked once, the password is saved with the archive's name and hint.
write_settings ""
start_app
answer_prompt first
stop_app
[[ $(secret-tool search --all service "$service" 2>&1 | grep -c '^\[/') -eq 1 ]] || fail "not one book item"
book | python3 -c '
import base64, hashlib, json, sys
envelope = json.load(sys.stdin)
records = json.loads(base64.b64decode(envelope["payload"]))
assert len(records) == 1, records
assert records[0]["name"] == "e2e.7z", records
assert records[0]["password"] == sys.argv[1]
assert records[0]["archiveHint"] == hashlib.sha256(sys.argv[2].encode()).hexdigest(), records
' "$secret" "$work/e2e.7z" || fail "the book does not hold the record"

# 2. Started again: opens with no prompt.
start_app
open_without_prompt second
stop_app

# 3. Automatic use off: asked again.
write_settings ', "referencePasswordAutoUnlock": false'
start_app
answer_prompt autounlock-off
stop_app

# 4. Protected book, fresh start (locked): the archive's prompt only, no book unlock. The
# prompt's save tick box starts ticked, so recording the password into the locked book
# fails and says so in one alert ("无法更新密码本"); once it is dismissed the archive is open.
ORVANE_PROBE_PASSWORD="book-e2e" "$bin/passwords_keyring_tests" --gtest_also_run_disabled_tests \
  --gtest_filter=KeyringProbe.DISABLED_Protect >/dev/null || fail "could not protect the book"
book | grep -q '"salt"' || fail "the book is not protected"
write_settings ""
start_app
for _ in $(seq 600); do [[ $(prompts) -ge 2 ]] && break; sleep 0.05; done
[[ $(prompts) -ge 2 ]] || fail "no password prompt (protected)"
[[ -n "$shots" ]] && import -window root "$shots/e2e-protected-prompt.png"
xdotool type --delay 20 "$secret"
xdotool key Return
# The prompt closes, then the book's alert comes up over the window, which waits for it.
sleep 1.5
[[ $(prompts) -ge 2 ]] || fail "the failed record of use was not shown"
[[ -n "$shots" ]] && import -window root "$shots/e2e-protected-alert.png"
xdotool key Return
for _ in $(seq 600); do opened && break; sleep 0.05; done
opened || fail "the archive did not open after the book's alert"
sleep 0.5
[[ -n "$shots" ]] && import -window root "$shots/e2e-protected-after.png"
# Closed alerts may stay mapped without a window manager: at most one such window.
[[ $(prompts) -le 1 ]] || fail "a book unlock or another alert was asked for"
no_password_in_cmdlines
stop_app

if grep -qF -- "$secret" "$work/stderr"; then fail "the password is in the standard error"; fi
echo "end to end: passed"
