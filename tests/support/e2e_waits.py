"""Waits the end-to-end scripts make before their next step, in place of fixed pauses: a loaded
machine can take any time to map a window, draw a page or pop up a menu, so each step waits for
what it needs to find on the screen (the limits are only safety nets).

    from e2e_waits import settled, click_and_settle, new_windows
"""
import subprocess, time


def _geometry(window):
    """(x, y, width, height) of a window, or None when it is gone or not yet readable."""
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(window)], capture_output=True,
                         text=True).stdout
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    try:
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])
    except (KeyError, ValueError):
        return None


def viewable(window):
    """Whether the window is mapped and all its parents are: the server draws it."""
    out = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True).stdout
    return "Map State: IsViewable" in out


def picture(window):
    """The window's pixels as the server holds them now (raw RGB with its size), or None while it
    cannot be read (not mapped yet, or gone)."""
    shape = _geometry(window)
    if shape is None:
        return None
    done = subprocess.run(["import", "-silent", "-window", str(window), "-depth", "8", "rgb:-"],
                          capture_output=True)
    if done.returncode != 0 or not done.stdout:
        return None
    return shape[2:], done.stdout


def _blank(shot):
    """A picture of one colour from edge to edge: the window is up but nothing is drawn yet."""
    data = shot[1]
    return data == data[:3] * (len(data) // 3)


def settled(window, unlike=None, limit=90.0, pause=0.3):
    """Waits until `window` is viewable, something is drawn in it, its picture differs from `unlike`
    (a picture taken before the step that should change it) and two pictures taken `pause`
    seconds apart are the same, so the drawing and any change of size have ended. Returns that
    picture, or None when the limit passed first."""
    end = time.time() + limit
    last = None
    while time.time() < end:
        shot = picture(window) if viewable(window) else None
        if shot is None or _blank(shot) or (unlike is not None and shot == unlike):
            last = None
            time.sleep(0.1)
            continue
        if shot == last:
            return shot
        last = shot
        time.sleep(pause)
    return None


def click_and_settle(window, x, y, limit=90.0, tries=3):
    """Points at (x, y) from the window's top left corner and lets the hover drawing settle, then
    clicks there and waits until the window shows something else and has settled again (a page
    chosen in a sidebar, a card opened). A click a window still coming up let pass is given
    again (use it only where clicking twice does what clicking once does). Returns the new
    picture, or None."""
    shape = _geometry(window)
    if shape is None:
        return None
    left, top = shape[:2]
    subprocess.run(["xdotool", "mousemove", str(left + x), str(top + y)])
    before = settled(window, limit=limit)
    for _ in range(tries):
        subprocess.run(["xdotool", "click", "1"])
        after = settled(window, unlike=before, limit=limit / tries)
        if after is not None:
            return after
    return None


def new_windows(pid, before, limit=30.0):
    """The visible windows of process `pid` not in `before` (a menu, a dialog, a new window), each
    once it is drawn and settled; [] when none came within the limit."""
    end = time.time() + limit
    while time.time() < end:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True,
                             text=True).stdout.split()
        found = [w for w in out if w not in before]
        if found:
            if all(settled(w, limit=max(end - time.time(), 1.0)) for w in found):
                return found
        time.sleep(0.1)
    return []
