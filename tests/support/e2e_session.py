"""What the end-to-end scripts share to run the real application on an X server of their own:
the server's start and the end of everything a script started."""
import os
import subprocess


def start_xvfb(processes, size="1280x900x24", quiet=False):
    """Xvfb on a display it picks itself, told through -displayfd, so the server takes clients
    once its number is read; -noreset keeps it from resetting (and refusing clients meanwhile)
    whenever its last client leaves. Kept in processes, to be ended with them; returns the
    display's number."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", size, "-nolisten", "tcp", "-noreset"],
                            pass_fds=(write,), stderr=subprocess.DEVNULL if quiet else None)
    processes.append(xvfb)
    os.close(write)
    # The server writes the number and its newline apart, and a write into a closed pipe ends
    # it: read up to the newline before closing.
    told = b""
    while not told.endswith(b"\n"):
        chunk = os.read(read, 32)
        if not chunk:
            break
        told += chunk
    os.close(read)
    return told.decode().strip()


def end_processes(processes):
    """Ends what a script started, the last started first: asked to end, killed when it has not
    after ten seconds, and waited for either way."""
    for process in reversed(processes):
        if process.poll() is not None:
            continue
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
