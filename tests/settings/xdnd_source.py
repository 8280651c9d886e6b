"""A drag source of its own on the X server: the XDND protocol spoken through
Xlib (ctypes), the way a file manager's drag reaches a window, with no
pointer involved. It offers text/uri-list (and text/plain), answers the
drop target's selection requests, and reports what the target said.

    drop(target_window, x, y, uris) -> (status_accepted, finished_accepted)
"""
import ctypes, time

X = ctypes.cdll.LoadLibrary("libX11.so.6")
X.XOpenDisplay.restype = ctypes.c_void_p
X.XOpenDisplay.argtypes = [ctypes.c_char_p]
X.XDefaultRootWindow.restype = ctypes.c_ulong
X.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
X.XInternAtom.restype = ctypes.c_ulong
X.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
X.XCreateSimpleWindow.restype = ctypes.c_ulong
X.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 + [
    ctypes.c_ulong] * 2
X.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
X.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
X.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                              ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
X.XPending.argtypes = [ctypes.c_void_p]
X.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
X.XFlush.argtypes = [ctypes.c_void_p]
X.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
X.XCloseDisplay.argtypes = [ctypes.c_void_p]

CLIENT_MESSAGE, SELECTION_REQUEST, SELECTION_NOTIFY = 33, 30, 31


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class SelectionRequest(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("owner", ctypes.c_ulong), ("requestor", ctypes.c_ulong),
                ("selection", ctypes.c_ulong), ("target", ctypes.c_ulong), ("property", ctypes.c_ulong),
                ("time", ctypes.c_ulong)]


class SelectionNotify(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                ("target", ctypes.c_ulong), ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", ClientMessage), ("xselectionrequest", SelectionRequest),
                ("xselection", SelectionNotify), ("pad", ctypes.c_long * 24)]


def drop(target, x, y, uris, limit=10.0):
    display = X.XOpenDisplay(None)
    atom = lambda name: X.XInternAtom(display, name.encode(), 0)
    root = X.XDefaultRootWindow(display)
    source = X.XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0)
    uri_list, plain = atom("text/uri-list"), atom("text/plain")
    payload = "".join(u + "\r\n" for u in uris).encode()
    X.XSetSelectionOwner(display, atom("XdndSelection"), source, 0)

    def send(kind, *data):
        event = Event()
        event.xclient.type = CLIENT_MESSAGE
        event.xclient.window = target
        event.xclient.message_type = atom(kind)
        event.xclient.format = 32
        for i, value in enumerate(data):
            event.xclient.data[i] = value
        X.XSendEvent(display, target, 0, 0, ctypes.byref(event))
        X.XFlush(display)

    def wait_for(kind):
        """Serves selection requests until the client message `kind` arrives; its data, or None."""
        end = time.time() + limit
        while time.time() < end:
            if not X.XPending(display):
                time.sleep(0.01)
                continue
            event = Event()
            X.XNextEvent(display, ctypes.byref(event))
            if event.type == SELECTION_REQUEST:
                request = event.xselectionrequest
                reply = Event()
                reply.xselection.type = SELECTION_NOTIFY
                reply.xselection.requestor = request.requestor
                reply.xselection.selection = request.selection
                reply.xselection.target = request.target
                reply.xselection.time = request.time
                reply.xselection.property = 0
                if request.target in (uri_list, plain):
                    X.XChangeProperty(display, request.requestor, request.property, request.target, 8, 0, payload,
                                      len(payload))
                    reply.xselection.property = request.property
                X.XSendEvent(display, request.requestor, 0, 0, ctypes.byref(reply))
                X.XFlush(display)
            elif event.type == CLIENT_MESSAGE and event.xclient.message_type == atom(kind):
                return list(event.xclient.data)
        return None

    try:
        send("XdndEnter", source, 5 << 24, uri_list, plain, 0)
        send("XdndPosition", source, 0, (x << 16) | y, 0, atom("XdndActionCopy"))
        status = wait_for("XdndStatus")
        send("XdndDrop", source, 0, 0)
        finished = wait_for("XdndFinished")
        return bool(status and status[1] & 1), bool(finished and finished[1] & 1)
    finally:
        X.XDestroyWindow(display, source)
        X.XCloseDisplay(display)
