#!/usr/bin/python3
"""The general settings page in the real application under Xvfb on the xcb
platform, on the private bus of dbus-run-session, as a new user would: the
settings opened from the menu "设置…", "应用语言" set to English, the restart
note shown, the application quit and started again, its menus and the
settings window then in English.

    dbus-run-session -- general_end_to_end.py BIN_DIR [SHOT_DIR]
"""
import os, shutil, subprocess, sys, tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "home"))
from home_end_to_end import check, close_window, eventually, xdo, windows, name_of, geometry, failures, stored_settings  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_waits import new_windows, settled  # noqa: E402
from e2e_session import end_processes, start_xvfb  # noqa: E402

BIN = sys.argv[1]
SHOTS = sys.argv[2] if len(sys.argv) > 2 else None
# Where the language menu sits in the settings window on the general page:
# 32 + 20 + 95 in from the right edge (the content's and the row's padding,
# half the menu's width), below the title, the start-up and appearance cards.
LANGUAGE_MENU_FROM_RIGHT = 147
LANGUAGE_MENU_FROM_TOP = int(os.environ.get("GENERAL_E2E_MENU_TOP", "471"))


def shot(name):
    if SHOTS:
        subprocess.run(["import", "-window", "root", os.path.join(SHOTS, name)])


def open_settings(app, home):
    """The application menu (the menu bar's first title), its third item "设置…". On a loaded
    machine the menu may come up late: the keys go once it is drawn, and a click it missed is
    made again."""
    menu_names = []
    for attempt in range(3):
        xdo("windowraise", home)
        before = set(windows(app.pid))
        left, top, width, height = geometry(home)
        xdo("mousemove", str(left + 24), str(top + 10), "click", "1")
        if not new_windows(app.pid, before, 20):
            xdo("key", "Escape")
            continue
        shot("general-e2e-menu.png")
        menu_names = [name_of(w) for w in windows(app.pid)]
        xdo("key", "Down", "Down", "Down", "Return")
        found = eventually(lambda: [w for w in windows(app.pid) if w != home and "QOLMA" in name_of(w)
                                    and name_of(w) != name_of(home)], 8)
        if found:
            return found[0], menu_names
        xdo("key", "Escape")
    return None, menu_names


def main():
    work = tempfile.mkdtemp(prefix="general-e2e-")
    processes = []
    try:
        number = start_xvfb(processes, "1280x900x24")
        os.environ.update({
            "DISPLAY": ":" + number, "QT_QPA_PLATFORM": "xcb", "LANGUAGE": "zh_CN", "LC_ALL": "C.UTF-8",
            "XDG_CONFIG_HOME": work + "/config", "XDG_DATA_HOME": work + "/data", "XDG_CACHE_HOME": work + "/cache",
            "XDG_RUNTIME_DIR": work + "/run", "HOME": work + "/home",
        })
        for folder in ("config/OrvaneHalvern", "data", "cache", "run", "home"):
            os.makedirs(os.path.join(work, folder), exist_ok=True)
        os.chmod(work + "/run", 0o700)

        app = subprocess.Popen([BIN + "/OrvaneHalvern"])
        processes.append(app)
        home = eventually(lambda: windows(app.pid))
        check(bool(home), "an empty start shows a window")
        home = home[0]
        settled(home)
        settings, _ = open_settings(app, home)
        check(settings is not None, "设置… opens the settings window")
        check(settings is not None and name_of(settings).startswith("QOLMA 设置"),
              "its title is Chinese: %s" % (name_of(settings) if settings else None))
        if settings is None:
            return 1
        # The window at its final size with its page drawn, so the menu is where it is looked for.
        check(settled(settings) is not None, "the settings window is drawn")
        xdo("windowactivate", "--sync", settings)
        xdo("windowfocus", "--sync", settings)
        shot("general-e2e-settings.png")
        # A click on the language menu, then its last item "English" (tried again after Escape
        # when a loaded machine delivered the keys before the menu was up).
        left, top, width, height = geometry(settings)
        stored = False
        for attempt in range(3):
            before = set(windows(app.pid))
            xdo("mousemove", str(left + width - LANGUAGE_MENU_FROM_RIGHT), str(top + LANGUAGE_MENU_FROM_TOP),
                "click", "1")
            menu = new_windows(app.pid, before, 20)
            if not menu:
                xdo("key", "Escape")
                continue
            shot("general-e2e-language-menu.png")
            # No item is current when the menu opens: the fourth item down is "English".
            shown = settled(menu[0])
            xdo("key", "Down", "Down", "Down", "Down")
            settled(menu[0], unlike=shown, limit=10)
            shot("general-e2e-language-english.png")
            xdo("key", "Return")
            stored = eventually(lambda: stored_settings(work + "/config").get("appLanguage") == "en", 6)
            if stored:
                break
            xdo("key", "Escape")
        check(bool(stored), "appLanguage is stored as en: %s" % stored_settings(work + "/config").get("appLanguage"))
        # The language order is a second write just after appLanguage's.
        check(eventually(lambda: stored_settings(work + "/config").get("AppleLanguages") == ["en"], 6),
              "AppleLanguages names en alone: %s" % stored_settings(work + "/config").get("AppleLanguages"))
        settled(settings)
        shot("general-e2e-restart-note.png")
        # The running application keeps its language: the window still says so in Chinese.
        check(name_of(settings).startswith("QOLMA 设置"), "this run keeps its Chinese texts")

        # The application menu's "退出 QOLMA" (after the separator), then a new start.
        close_window(settings)
        eventually(lambda: settings not in windows(app.pid), 10)
        code = None
        for attempt in range(3):
            xdo("windowraise", home)
            settled(home)
            before = set(windows(app.pid))
            left, top, width, height = geometry(home)
            xdo("mousemove", str(left + 24), str(top + 10), "click", "1")
            if not new_windows(app.pid, before, 20):
                xdo("key", "Escape")
                continue
            shot("general-e2e-quit-menu.png")
            xdo("key", "Down", "Down", "Down", "Down", "Return")
            try:
                code = app.wait(15)
                break
            except subprocess.TimeoutExpired:
                xdo("key", "Escape")
        check(code == 0, "the application quits with status 0: %s" % code)

        again = subprocess.Popen([BIN + "/OrvaneHalvern"])
        processes.append(again)
        home = eventually(lambda: windows(again.pid))
        check(bool(home), "the second start shows a window")
        if not home:
            return 1
        home = home[0]
        settled(home)
        shot("general-e2e-english-home.png")
        settings, _ = open_settings(again, home)
        check(settings is not None and name_of(settings).startswith("QOLMA Settings"),
              "the menu item opens the settings window, now in English: %s" % (name_of(settings) if settings else None))
        if settings:
            settled(settings)
        shot("general-e2e-english-settings.png")
    finally:
        end_processes(processes)
        shutil.rmtree(work, ignore_errors=True)
    print("failures:", failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
