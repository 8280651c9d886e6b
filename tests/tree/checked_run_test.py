#!/usr/bin/python3
"""The end-of-run check (tests/support/checked-run) against planted test runs, each given a
stand-in real home of its own: a run that leaves a daemon behind and one that writes under
the home fail and say what, a clean run passes, a failing run keeps its status, and what a
run leaves in its temporary folder is removed."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

CHECK = os.path.join(os.environ["ORVANE_SOURCE_DIR"], "tests", "support", "checked-run")


def read(path):
    with open(path) as f:
        return f.read().strip()


class CheckedRun(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="checked-run-test-")
        self.home = os.path.join(self.root, "home")
        for folder in (".cache", ".config/app", ".local/share", "Documents"):
            os.makedirs(os.path.join(self.home, folder))
        with open(os.path.join(self.home, ".config", "app", "settings"), "w") as f:
            f.write("kept\n")
        self.pid_file = os.path.join(self.root, "daemon.pid")

    def tearDown(self):
        # The daemon a planted run starts is the check's to end; end it here too should the
        # check have failed to, so that this test leaves nothing behind either.
        if os.path.exists(self.pid_file):
            try:
                os.kill(int(read(self.pid_file)), 9)
            except (ProcessLookupError, ValueError):
                pass
        shutil.rmtree(self.root, ignore_errors=True)

    def run_check(self, script):
        env = dict(os.environ, HOME=self.home)
        env.pop("ORVANE_HOME_CHECK_IGNORE", None)
        return subprocess.run([CHECK, "sh", "-c", script], env=env, capture_output=True, text=True,
                              timeout=120)

    def test_a_clean_run_passes(self):
        run = self.run_check("cat \"$HOME/.config/app/settings\" >/dev/null; ls \"$HOME\" >/dev/null")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stderr, "")

    def test_a_failing_run_keeps_its_status(self):
        self.assertEqual(self.run_check("exit 3").returncode, 3)

    def test_a_daemon_left_running_fails_the_run_and_is_ended(self):
        # Detached the way a daemon detaches: a session of its own, its output closed.
        run = self.run_check("setsid sleep 600 </dev/null >/dev/null 2>&1 & echo $! >\"%s\"" % self.pid_file)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn("outlived them", run.stderr)
        self.assertIn("sleep 600", run.stderr)
        pid = int(read(self.pid_file))
        state = ""
        try:
            with open("/proc/%d/stat" % pid) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            pass
        self.assertIn(state, ("", "Z"), "the check ends what it found")

    def test_a_write_under_the_home_fails_the_run(self):
        cases = {
            "a new file in a cache": ("mkdir -p \"$HOME/.cache/keyring-X\" && touch \"$HOME/.cache/keyring-X/control\"",
                                      ".cache/keyring-X"),
            "a changed setting": ("echo changed >\"$HOME/.config/app/settings\"", ".config/app/settings"),
            "a new entry at the top": ("touch \"$HOME/.orvane-planted\"", ".orvane-planted"),
            "a removed file": ("rm \"$HOME/.config/app/settings\"", ".config/app/settings"),
        }
        for what, (script, named) in cases.items():
            with self.subTest(what):
                self.tearDown()
                self.setUp()
                run = self.run_check(script)
                self.assertNotEqual(run.returncode, 0, what)
                self.assertIn("changed the real home", run.stderr)
                self.assertIn(named, run.stderr)

    def test_temporary_leftovers_are_named_and_removed(self):
        run = self.run_check("mkdir \"$TMPDIR/left-behind\" && chmod 0 \"$TMPDIR/left-behind\" && "
                             "echo \"$TMPDIR\" >\"%s/tmpdir\"" % self.root)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("left-behind", run.stderr)
        tmpdir = read(os.path.join(self.root, "tmpdir"))
        self.assertFalse(os.path.exists(tmpdir))


if __name__ == "__main__":
    unittest.main(verbosity=2)
