#!/usr/bin/env python3
"""The Windows program's notification-area icon under Wine, on a virtual desktop of its own:
the icon is registered, its menu opens by the icon's callback message and each item acts
(open shows the window, site opens APP_URL with the host's browser, quit ends the program with
code 0), and the icon comes back when a new notification area announces itself (TaskbarCreated).
The probe (tray_probe.exe) acts from another process of the same desktop, as Explorer would.
PROGRAM is mirvo.exe beside the stand-in WebView2 runtime, which loads the page the program
builds its tray after (Wine has no runtime of its own). Every wait has a watchdog; nothing is
timed. Whatever happens, the program's process and the registry entries made here go with the test.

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


def wait_until(what, condition, program=None):
    deadline = time.monotonic() + WATCHDOG
    while time.monotonic() < deadline:
        if condition():
            return
        if program is not None and program.poll() is not None:
            raise AssertionError(f"the program ended with {program.returncode} before {what}")
        time.sleep(0.2)
    raise AssertionError(f"watchdog: {what} did not happen within {WATCHDOG} s")


def app_defaults(program):
    return f"HKCU\\Software\\Wine\\AppDefaults\\{Path(program).name}"


def run_on_the_test_desktop(program):
    # Both programs on one virtual desktop, so that the probe finds the program's windows and
    # `wine program.exe` answers the program's own exit code.
    wine("reg", "add", f"{app_defaults(program)}\\Explorer", "/v", "Desktop", "/d", DESKTOP, "/f")


def end_if_running(program):
    # `wine` became the program's own process: killing it takes the program, and any box or
    # menu of it, off the desktop.
    if program.poll() is None:
        program.kill()
        program.wait(timeout=WATCHDOG)


def back_on_the_default_desktop(program):
    # The prefix serves the whole run: mirvo.exe of the later tests opens on the usual desktop.
    wine("reg", "delete", app_defaults(program), "/f")


class TrayTest(unittest.TestCase):
    def test_icon_menu_items_and_explorer_restart(self):
        wine("reg", "add", "HKCU\\Software\\Wine\\Explorer\\Desktops", "/v", DESKTOP, "/d", "1024x768", "/f")
        for program in (PROGRAM, PROBE):
            run_on_the_test_desktop(program)
            self.addCleanup(back_on_the_default_desktop, program)
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        # Wine hands web addresses to the host's xdg-open: a recording one comes first on PATH.
        opened = Path(scratch.name, "opened")
        fake = Path(scratch.name, "xdg-open")
        fake.write_text(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{opened}"\n')
        fake.chmod(0o755)
        env = dict(os.environ, PATH=f"{scratch.name}:{os.environ['PATH']}")
        log = Path(scratch.name, "program.log")
        with log.open("wb") as output:
            program = subprocess.Popen(["wine", PROGRAM], env=env, stdin=subprocess.DEVNULL, stdout=output,
                                       stderr=subprocess.STDOUT)
        self.addCleanup(lambda: sys.stderr.write(log.read_text(errors="replace")))
        self.addCleanup(end_if_running, program)

        wait_until("the icon's registration", lambda: probe("registered") == 0, program)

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


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
