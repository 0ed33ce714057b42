#!/usr/bin/env python3
"""The Windows program's notification-area icon under Wine, on a virtual desktop of its own:
the icon is registered, its menu opens by the icon's callback message and each item acts
(open shows the window, site opens APP_URL with the host's browser, quit ends the program with
code 0), and the icon comes back when a new notification area announces itself (TaskbarCreated).
The probe (tray_probe.exe) acts from another process of the same desktop, as Explorer would.
Every wait has a watchdog; nothing is timed.

    tray_test.py PROGRAM.exe PROBE.exe APP_URL
"""
import os
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

PROGRAM, PROBE, APP_URL = sys.argv[1:4]
DESKTOP = "mirvo-tray-test"
WATCHDOG = 90  # seconds: a busy machine starts Wine programs slowly, a broken one never


def wine(*args):
    # No pipes: a Wine process may start the desktop's own, which would hold them open.
    return subprocess.run(["wine", *args], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=WATCHDOG).returncode


def probe(*args):
    return wine(PROBE, *args)


def wait_until(what, condition):
    deadline = time.monotonic() + WATCHDOG
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.2)
    raise AssertionError(f"watchdog: {what} did not happen within {WATCHDOG} s")


def run_on_the_test_desktop(program):
    # Both programs on one virtual desktop, so that the probe finds the program's windows and
    # `wine program.exe` answers the program's own exit code.
    name = Path(program).name
    wine("reg", "add", f"HKCU\\Software\\Wine\\AppDefaults\\{name}\\Explorer", "/v", "Desktop", "/d", DESKTOP, "/f")


class TrayTest(unittest.TestCase):
    def test_icon_menu_items_and_explorer_restart(self):
        wine("reg", "add", "HKCU\\Software\\Wine\\Explorer\\Desktops", "/v", DESKTOP, "/d", "1024x768", "/f")
        run_on_the_test_desktop(PROGRAM)
        run_on_the_test_desktop(PROBE)
        with tempfile.TemporaryDirectory() as scratch:
            # Wine hands web addresses to the host's xdg-open: a recording one comes first on PATH.
            opened = Path(scratch, "opened")
            fake = Path(scratch, "xdg-open")
            fake.write_text(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{opened}"\n')
            fake.chmod(0o755)
            env = dict(os.environ, PATH=f"{scratch}:{os.environ['PATH']}")
            log = Path(scratch, "program.log")
            with log.open("wb") as output:
                program = subprocess.Popen(["wine", PROGRAM], env=env, stdin=subprocess.DEVNULL, stdout=output,
                                           stderr=subprocess.STDOUT)
            try:
                wait_until("the icon's registration", lambda: probe("registered") == 0)

                self.assertEqual(probe("hide"), 0)
                self.assertEqual(probe("shown"), 1, "the window stays visible after being hidden")
                self.assertEqual(probe("choose", "1"), 0, "the menu does not open")
                wait_until("the window shown by «Открыть Mirvo»", lambda: probe("shown") == 0)

                self.assertEqual(probe("choose", "2"), 0, "the menu does not open")
                wait_until("APP_URL opened by «Мои встречи (сайт)»",
                           lambda: opened.exists() and APP_URL in opened.read_text().split())
                self.assertEqual(opened.read_text().split(), [APP_URL])

                self.assertEqual(probe("drop"), 0)
                self.assertEqual(probe("registered"), 1, "the icon is still there after being dropped")
                self.assertEqual(probe("restart"), 0)
                wait_until("the icon added again after TaskbarCreated", lambda: probe("registered") == 0)

                self.assertEqual(probe("choose", "3"), 0, "the menu does not open")
                self.assertEqual(program.wait(timeout=WATCHDOG), 0)
            finally:
                if program.poll() is None:
                    program.kill()
                    program.wait(timeout=WATCHDOG)
                sys.stderr.write(log.read_text(errors="replace"))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
