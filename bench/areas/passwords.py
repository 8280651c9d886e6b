"""The password book."""
import os
import shutil
import subprocess

from .common import ROOT


def case_passwords(bench):
    """The password book: (1) one 310,000-iteration PBKDF2 derivation on a worker thread against
    `openssl kdf` with the same parameters (goal: at most 1.1 times); (2) the candidates of an
    unlocked protected book of 1,000 records in a real keyring against `secret-tool lookup` of the
    same item (goal: at most 1.0 times); (3) the longest stall of the GUI thread, measured by a
    5 ms timer, while the unlock sheet derives the key, while the change sheet derives two, and
    while the model opens a header-encrypted 7z whose password is the fifth candidate (goal: no
    stall over 50 ms), with each operation's own time. Runs in a private D-Bus session with a
    real gnome-keyring-daemon (tests/passwords/keyring-session)."""
    program = os.path.join(bench.bin_dir, "passwords_bench")
    session = os.path.join(ROOT, "tests", "passwords", "keyring-session")
    if not os.access(program, os.X_OK):
        raise RuntimeError(f"no {program}: build the passwords targets first")
    folder = bench.path("passwords")
    os.makedirs(folder)
    with open(os.path.join(folder, "a.txt"), "w") as f:
        f.write("hello")
    bench.tool([bench.seven, "a", "-mhe=on", "-pbench-secret", os.path.join(folder, "fifth.7z"), "a.txt"], cwd=folder)
    done = subprocess.run([session, program, str(bench.runs), folder], env=bench.env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, check=True)
    values = {}
    for line in done.stdout.splitlines():
        parts = line.split()
        if parts[0] == "stall":
            values[("stall", parts[1])] = (float(parts[2]), float(parts[3]))
        else:
            values[parts[0]] = float(parts[1])
    openssl = shutil.which("openssl") or "/usr/bin/openssl"
    reference = bench.medians(lambda: bench.tool([
        openssl, "kdf", "-keylen", "32", "-kdfopt", "digest:SHA2-256", "-kdfopt", "pass:Book-密码-1",
        "-kdfopt", "hexsalt:000102030405060708090a0b0c0d0e0f1011121314151617", "-kdfopt", "iter:310000",
        "PBKDF2"]))[0]
    bench.report("passwords derive (goal <= 1.1)", values["derive"], reference)
    bench.report("passwords candidates, 1,000 records (goal <= 1.0)", values["candidates"], values["lookup"])
    for name in ("unlock", "change", "open"):
        longest, took = values[("stall", name)]
        print(f"passwords stall {name}: longest GUI stall {longest:.1f} ms (goal <= 50), operation {took:.3f} s",
              flush=True)


CASES = {
    "passwords": case_passwords,
}
