#!/usr/bin/python3
"""The page "密码本" of the settings window in the real application under Xvfb
on the xcb platform, inside keyring-session (a private bus with a real
keyring), tried as a new user would. With "自动保存到密码本" on, the prompt of
an encrypted archive answered as it starts saves the typed password in the
book; the settings then opened from the archive window's menu "设置…", the
switch turned off on the page "密码本" (and read back from settings.json), a
second encrypted archive handed to the running application: its prompt,
answered again as it starts, leaves the book as it was. The passwords are
typed from standard input, never on a command line.

    keyring-session passwords_end_to_end.py BIN_DIR [SHOT_DIR]
"""
import base64, hashlib, json, os, shutil, subprocess, sys, tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "home"))
from home_end_to_end import check, close_window, eventually, failures, geometry, name_of, windows, xdo, open_settings, stored_settings  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_waits import click_and_settle, settled  # noqa: E402
from e2e_session import end_processes, start_xvfb  # noqa: E402

BIN = sys.argv[1]
SHOTS = sys.argv[2] if len(sys.argv) > 2 else None
SERVICE = "local.halvern.Orvane.reference-passwords.v1"
# The sidebar row of "密码本" in the 900 x 712 settings window (rows 38 apart from "通用" at 134).
PASSWORDS_ROW_Y = 248
# The switch "自动保存到密码本" on that page: the first row of the card "自动保存", at the
# right end of the content.
AUTO_SAVE_SWITCH = (811, 179)
FIRST_SECRET = "Book-e2e-first-4k"
SECOND_SECRET = "Book-e2e-second-9w"


def shot(name):
    if SHOTS:
        os.makedirs(SHOTS, exist_ok=True)
        subprocess.run(["import", "-window", "root", os.path.join(SHOTS, name + ".png")])


def book_records():
    """The records of the (unprotected) book as the keyring holds them, or None without a book."""
    out = subprocess.run(["secret-tool", "lookup", "service", SERVICE, "account", "vault-v1"],
                         capture_output=True, text=True).stdout
    if not out.strip():
        return None
    try:
        return json.loads(base64.b64decode(json.loads(out)["payload"]))
    except (ValueError, KeyError):
        return None


def secret_on_a_command_line(secrets):
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                line = f.read().decode(errors="replace")
        except OSError:
            continue
        if any(secret in line for secret in secrets):
            return entry
    return None


def type_secret(secret):
    """Types into the focused window from standard input: xdotool's own command line stays clean."""
    subprocess.run(["xdotool", "type", "--delay", "20", "--file", "-"], input=secret, text=True)


def new_prompt(app, seen):
    """A window of the application titled "QOLMA" alone that was not there before: the prompt
    (an archive window still reading is titled so too, hence the smaller of the new ones)."""
    found = [w for w in windows(app.pid) if w not in seen and name_of(w) == "QOLMA"]
    dialogs = [w for w in found if geometry(w)[2] < 700]
    return dialogs[0] if dialogs else None


def answer_prompt(app, seen, secret, label, opened):
    """Waits for the prompt and types the password into it. Keys a loaded machine lost on the
    way bring the prompt back in its retry wording: then it is answered once more."""
    for attempt in range(3):
        prompt = eventually(lambda: new_prompt(app, seen))
        if prompt is None:
            break
        seen.add(prompt)
        xdo("windowfocus", "--sync", prompt)
        settled(prompt)
        if attempt == 0:
            shot("passwords-e2e-%s-prompt" % label)
        type_secret(secret)
        xdo("key", "Return")
        if eventually(lambda: opened() or new_prompt(app, seen)) and opened():
            return True
    check(False, label + ": the archive asks for its password and opens with it")
    return False


def main():
    work = tempfile.mkdtemp(prefix="passwords-e2e-")
    processes = []
    try:
        number = start_xvfb(processes, "1280x900x24", quiet=True)
        # keyring-session gave HOME and the XDG folders of its own; the rest lives here.
        os.environ.update({
            "DISPLAY": ":" + number, "QT_QPA_PLATFORM": "xcb", "LANGUAGE": "zh_CN", "LC_ALL": "C.UTF-8",
            "XDG_CACHE_HOME": work + "/cache", "XDG_STATE_HOME": work + "/state",
        })
        os.environ.pop("WAYLAND_DISPLAY", None)
        config = os.environ["XDG_CONFIG_HOME"] + "/OrvaneHalvern/settings.json"
        os.makedirs(os.path.dirname(config), exist_ok=True)
        for folder in ("cache", "state", "files"):
            os.makedirs(os.path.join(work, folder), exist_ok=True)
        with open(config, "w") as f:
            json.dump({"appLanguage": "zh-Hans", "onboardingShown": True, "referencePasswordAutoSave": True}, f)
        files = work + "/files"
        with open(files + "/note.txt", "w") as f:
            f.write("hello")
        # Names and contents hidden: neither opens without its password.
        first, second = files + "/first.7z", files + "/second.7z"
        for archive, secret in ((first, FIRST_SECRET), (second, SECOND_SECRET)):
            # 7zz reads the password from its terminal-less standard input with -p alone.
            subprocess.run(["7zz", "a", "-mhe=on", "-p", archive, "note.txt"], cwd=files, check=True,
                           input=secret + "\n" + secret + "\n", text=True, stdout=subprocess.DEVNULL)
        check(book_records() is None, "the keyring starts without a book")
        stderr = open(work + "/stderr", "w")

        # 1. The setting on: the prompt starts ticked and the password is saved.
        app = subprocess.Popen([BIN + "/OrvaneHalvern", first], stderr=stderr)
        processes.append(app)
        first_window = lambda: [w for w in windows(app.pid) if "first.7z" in name_of(w)]
        if not answer_prompt(app, set(), FIRST_SECRET, "on", first_window):
            shot("passwords-e2e-on-not-open")
            return
        check(True, "on: the archive asks for its password and opens with the typed one")
        archive = first_window()[0]
        records = eventually(book_records)
        check(bool(records) and len(records) == 1 and records[0].get("name") == "first.7z"
              and records[0].get("password") == FIRST_SECRET
              and records[0].get("archiveHint") == hashlib.sha256(first.encode()).hexdigest(),
              "on: the book holds the typed password of first.7z: %s"
              % [(r.get("name"), r.get("password") == FIRST_SECRET) for r in records or []])

        # 2. The settings from the archive window's menu, the page "密码本", its switch off.
        settled(archive)
        settings = open_settings(app, archive)
        check(settings is not None, "设置… opens the settings window")
        if settings is None:
            shot("passwords-e2e-no-settings")
            return
        # The window at its final size with its first page drawn, so the sidebar takes clicks.
        check(settled(settings) is not None, "the settings window is drawn")
        sl, st, sw, sh = geometry(settings)
        check(click_and_settle(settings, 75, PASSWORDS_ROW_Y) is not None, "the sidebar's 密码本 shows its page")
        shot("passwords-e2e-page-before")
        switched = False
        for attempt in range(3):
            xdo("mousemove", str(sl + AUTO_SAVE_SWITCH[0]), str(st + AUTO_SAVE_SWITCH[1]), "click", "1")
            switched = eventually(lambda: stored_settings(os.environ["XDG_CONFIG_HOME"]).get("referencePasswordAutoSave") is False, 15)
            if switched:
                break
        check(bool(switched), "the switch stores referencePasswordAutoSave as false: %s"
              % stored_settings(os.environ["XDG_CONFIG_HOME"]).get("referencePasswordAutoSave"))
        # The switch's slide has ended.
        settled(settings)
        shot("passwords-e2e-page-off")
        close_window(settings)
        eventually(lambda: settings not in windows(app.pid), 10)

        # 3. Another encrypted archive handed to the running application: the prompt starts
        # unticked, and answered so it saves nothing.
        seen = set(windows(app.pid))
        handed = subprocess.run([BIN + "/OrvaneHalvern", second], stderr=stderr, timeout=60)
        check(handed.returncode == 0, "the second start hands the archive over: %s" % handed.returncode)
        second_window = lambda: [w for w in windows(app.pid) if "second.7z" in name_of(w)]
        if not answer_prompt(app, seen, SECOND_SECRET, "off", second_window):
            shot("passwords-e2e-off-not-open")
            return
        check(True, "off: the second archive asks for its password and opens with the typed one")
        check(secret_on_a_command_line((FIRST_SECRET, SECOND_SECRET)) is None, "no password is on a command line")
        # The password that opened an archive is recorded before its window shows it, so the
        # book is final by now; the application quits first all the same, then it is read.
        app.terminate()
        app.wait(30)
        records = book_records() or []
        check([r.get("name") for r in records] == ["first.7z"] and
              not any(r.get("password") == SECOND_SECRET for r in records),
              "off: the book still holds first.7z alone: %s" % [r.get("name") for r in records])
        stderr.close()
        with open(work + "/stderr", errors="replace") as f:
            logged = f.read()
        check(FIRST_SECRET not in logged and SECOND_SECRET not in logged, "no password in the standard error")
    finally:
        end_processes(processes)
        shutil.rmtree(work, ignore_errors=True)


main()
print("FAILED: %d" % len(failures) if failures else "all checks passed")
sys.exit(1 if failures else 0)
