# The QOLMA submenu of Nautilus (nautilus-python 4.0). Installed by
# HalvernFinder, which writes its own absolute path below; every decision is
# HalvernFinder's, asked with an argument list and a time limit. The one entry
# of its own, the archive previewer, is written with its path and title too
# (None when the previewer is not installed).
import json
import os
import subprocess

from gi.repository import GLib, GObject, Nautilus

FINDER = __HALVERN_FINDER__
PREVIEW = __HALVERN_PREVIEW__
PREVIEW_TITLE = __HALVERN_PREVIEW_TITLE__
PREVIEW_SUFFIXES = (".zip", ".tar", ".7z")
# The file box's entry: its program (empty while the box's bundle is not installed) and title.
BOX = __HALVERN_BOX__
BOX_SERVICE = BOX[0]
BOX_TITLE = BOX[1]
TIME_LIMIT = 1.5


def _paths(files):
    paths = []
    for item in files:
        location = item.get_location()
        path = location.get_path() if location is not None else None
        if not path:
            return []
        paths.append(path)
    return paths


def _choices(kind, paths):
    try:
        run = subprocess.run([FINDER, "menu", "--kind", str(kind), "--"] + paths,
                             stdin=subprocess.DEVNULL, capture_output=True,
                             timeout=TIME_LIMIT, check=False)
    except (OSError, subprocess.SubprocessError):
        return []
    if run.returncode != 0:
        return []
    try:
        choices = json.loads(run.stdout.decode("utf-8"))
    except ValueError:
        return []
    if not isinstance(choices, list):
        return []
    return [c for c in choices
            if isinstance(c, dict) and isinstance(c.get("action"), str) and isinstance(c.get("title"), str)]


def _send(_item, action, paths):
    # Detached and reaped by GLib: the file manager never waits for it.
    GLib.spawn_async([FINDER, "send", action, "--"] + paths,
                     flags=GLib.SpawnFlags.STDOUT_TO_DEV_NULL | GLib.SpawnFlags.STDERR_TO_DEV_NULL)


def _preview(_item, path):
    # The previewer is run on the one file directly, never through a shell.
    GLib.spawn_async([PREVIEW, path],
                     flags=GLib.SpawnFlags.STDOUT_TO_DEV_NULL | GLib.SpawnFlags.STDERR_TO_DEV_NULL)


def _previewable(paths):
    # One ZIP, TAR or 7z file, as the other file managers' entries are shown.
    return (isinstance(PREVIEW, str) and isinstance(PREVIEW_TITLE, str) and len(paths) == 1
            and paths[0].lower().endswith(PREVIEW_SUFFIXES) and os.path.isfile(paths[0]))


def _to_box(_item, paths):
    GLib.spawn_async([BOX_SERVICE] + paths,
                     flags=GLib.SpawnFlags.STDOUT_TO_DEV_NULL | GLib.SpawnFlags.STDERR_TO_DEV_NULL)


class OrvaneHalvernMenu(GObject.GObject, Nautilus.MenuProvider):
    def get_file_items(self, files):
        paths = _paths(files)
        if not paths:
            return []
        choices = _choices(0, paths)
        previewable = _previewable(paths)
        if not choices and not previewable and not BOX_SERVICE:
            return []
        top = Nautilus.MenuItem(name="OrvaneHalvern::QOLMA", label="QOLMA")
        submenu = Nautilus.Menu()
        top.set_submenu(submenu)
        for choice in choices:
            item = Nautilus.MenuItem(name="OrvaneHalvern::" + choice["action"], label=choice["title"])
            item.connect("activate", _send, choice["action"], paths)
            submenu.append_item(item)
        if previewable:
            item = Nautilus.MenuItem(name="OrvaneHalvern::preview", label=PREVIEW_TITLE)
            item.connect("activate", _preview, paths[0])
            submenu.append_item(item)
        if BOX_SERVICE:
            item = Nautilus.MenuItem(name="OrvaneHalvern::sendToBox", label=BOX_TITLE)
            item.connect("activate", _to_box, paths)
            submenu.append_item(item)
        return [top]

    def get_background_items(self, current_folder):
        paths = _paths([current_folder]) if current_folder is not None else []
        if paths:
            _choices(1, paths)
        return []
