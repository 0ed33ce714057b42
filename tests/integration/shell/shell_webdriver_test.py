"""The real program in a virtual display, driven through WebKitWebDriver: the window, the stored
page, the bridge and its refusals, and that nothing of the page reaches the disk. The display is
Xvfb under X11, or with --display wayland a headless Wayland compositor (weston) with the program
on GTK's Wayland back end.

    shell_webdriver_test.py PROGRAM [--display x11|wayland] [unittest options]"""
import argparse
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "support"))
from rig import VirtualDisplay, WaylandDisplay, end_process, wait_until  # noqa: E402
from webdriver_client import Session, WebDriverError  # noqa: E402

_parser = argparse.ArgumentParser(add_help=False)
_parser.add_argument("program", type=Path)
_parser.add_argument("--display", choices=("x11", "wayland"), default="x11")
_options, _rest = _parser.parse_known_args()
sys.argv[1:] = _rest
BINARY = _options.program.resolve()
DISPLAY_KIND = _options.display
TITLE = "Mirvo — запись встреч"
APP_ID = "ru.mirvo.desktop"
WIDTH, HEIGHT = 380, 520

INVOKE = """
const [command, args, done] = arguments;
window.mirvo.core.invoke(command, args).then(
  (value) => done({ resolved: value }),
  (reason) => done({ rejected: reason, type: typeof reason }));
"""

# Posts straight to the bridge's message handler, past window.mirvo, and hands back the raw answer.
POST_RAW = """
const [message, done] = arguments;
window.webkit.messageHandlers.mirvo.postMessage(message).then(done, (reason) => done({ failed: String(reason) }));
"""


def rgb_image(path):
    """(width, height, rows of RGB bytes) of a picture file, through ImageMagick."""
    width, height = map(int, subprocess.run(["identify", "-format", "%w %h", str(path)], check=True,
                                            capture_output=True, text=True).stdout.split())
    pixels = subprocess.run(["convert", str(path), "-alpha", "off", "rgb:-"], check=True, capture_output=True).stdout
    return width, height, [pixels[y * width * 3:(y + 1) * width * 3] for y in range(height)]


def rows_shown(page, screen):
    """How many of the page's rows the screen shows, pixel for pixel, where the page's most varied
    row is found on it."""
    page_width, _, page_rows = page
    _, _, screen_rows = screen
    marker = max(range(len(page_rows)), key=lambda y: len(set(zip(*[iter(page_rows[y])] * 3))))
    for top, row in enumerate(screen_rows):
        left = row.find(page_rows[marker])
        while left != -1 and left % 3:
            left = row.find(page_rows[marker], left + 1)
        if left == -1:
            continue
        top -= marker
        if top < 0 or top + len(page_rows) > len(screen_rows):
            continue
        return sum(page_rows[y] == screen_rows[top + y][left:left + page_width * 3] for y in range(len(page_rows)))
    return 0


def listening(port):
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) == 0


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class ShellTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="mirvo-shell-")
        cls.home = Path(cls.work.name) / "home"
        cls.home.mkdir()
        cls.log = open(Path(cls.work.name) / "log.txt", "w")
        cls.display = (WaylandDisplay if DISPLAY_KIND == "wayland" else VirtualDisplay)(cls.log)
        port = free_port()
        env = dict(os.environ, **cls.display.env, HOME=str(cls.home),
                   XDG_CACHE_HOME=str(cls.home / ".cache"), XDG_DATA_HOME=str(cls.home / ".local/share"),
                   XDG_CONFIG_HOME=str(cls.home / ".config"))
        for name in cls.display.unset:
            env.pop(name, None)
        cls.env = env
        cls.driver = subprocess.Popen(["WebKitWebDriver", "--port=" + str(port)], env=env,
                                      stdout=cls.log, stderr=cls.log)
        wait_until("WebKitWebDriver", lambda: listening(port), 20)
        cls.session = Session("http://127.0.0.1:" + str(port), BINARY)
        cls.session.wait_for("the page", lambda: cls.session.script("return document.readyState") == "complete")

    @classmethod
    def tearDownClass(cls):
        try:
            cls.session.close()
        except WebDriverError:
            pass
        end_process(cls.driver)
        cls.display.stop()
        cls.log.close()
        cls.work.cleanup()

    def invoke(self, command, args=None):
        return self.session.async_script(INVOKE, command, {} if args is None else args)

    def x11(self, *command):
        return subprocess.run(command, env=self.env, capture_output=True, text=True, check=True).stdout

    def test_page_is_served_from_the_private_origin_with_the_bridge_in_place(self):
        self.assertEqual(self.session.script("return location.href"), "mirvo://localhost/index.html")
        self.assertEqual(self.session.script("return typeof window.mirvo.core.invoke"), "function")
        self.assertEqual(self.session.script("return document.title"), "Mirvo")

    def test_state_commands_answer_through_the_bridge(self):
        self.assertEqual(self.invoke("is_logged_in"), {"resolved": False})
        self.assertEqual(self.invoke("is_recording"), {"resolved": False})
        self.assertEqual(self.invoke("logout"), {"resolved": None})
        self.assertEqual(self.invoke("open_url", {"url": "file:///etc/passwd"}), {"resolved": None})

    def test_refusals_reach_the_page_as_plain_text(self):
        cases = [
            ("Is_logged_in", {}, "Command Is_logged_in not found"),
            ("open_url", {}, "invalid args `url` for command `open_url`: missing required key url"),
            ("open_url", {"url": 5}, "invalid args `url` for command `open_url`: invalid type: number, expected a string"),
            ("\"); alert(1); (\"", {}, "Command \"); alert(1); (\" not found"),
            ("</script><b>x</b>", {}, "Command </script><b>x</b> not found"),
        ]
        for command, args, text in cases:
            with self.subTest(command=command):
                self.assertEqual(self.invoke(command, args), {"rejected": text, "type": "string"})

    def test_malformed_calls_are_refused_as_data(self):
        for message in ["not json", "{}", '{"command": 5}', '["is_logged_in"]', 7]:
            with self.subTest(message=message):
                answer = self.session.async_script(POST_RAW, message)
                self.assertEqual(json.loads(answer), {"ok": False, "error": "Malformed command call"})

    def inner_size(self):
        return self.session.script("return [window.innerWidth, window.innerHeight]")

    def test_window_has_the_fixed_inner_size(self):
        self.assertEqual(self.inner_size(), [WIDTH, HEIGHT])
        if DISPLAY_KIND == "x11":
            info = self.x11("xwininfo", "-name", TITLE)
            self.assertIn("Width: 380", info)
            self.assertIn("Height: 520", info)
            window = next(line.split()[3] for line in info.splitlines() if "Window id:" in line)
            hints = self.x11("xprop", "-id", window, "WM_NORMAL_HINTS")
            self.assertIn("program specified minimum size: 380 by 520", hints)
            self.assertIn("program specified maximum size: 380 by 520", hints)
        else:
            # What the window asked the compositor for, as the compositor logged it: a minimum
            # equal to its maximum, as wide as the page and as tall as the page with GTK's own
            # title bar (drawn by the program, as weston leaves decorations to its clients).
            window = self.display.toplevel(TITLE)
            self.assertIsNotNone(window, "no window of that title on the compositor")
            self.assertIn("min", window, "the window never told the compositor its size limits")
            self.assertEqual(window["min"], window.get("max"))
            self.assertEqual(window["min"][0], WIDTH)
            self.assertGreaterEqual(window["min"][1], HEIGHT)

    def test_the_display_shows_the_page_as_drawn(self):
        # The driver's screenshot is WebKit's own rendering of the page; the display's capture is
        # what reached the screen. A window left blank or drawn elsewhere shows none of the page.
        page_file = Path(self.work.name) / "page.png"
        self.session.screenshot(page_file)
        page = rgb_image(page_file)
        self.assertEqual(page[:2], (WIDTH, HEIGHT))
        self.assertGreater(len(set(page[2])), 1, "the page is one flat colour")
        screen_file = Path(self.work.name) / "screen.png"
        shown = 0
        for _ in range(3):  # a blinking caret or a frame in flight may differ for a moment
            self.display.capture(screen_file)
            shown = rows_shown(page, rgb_image(screen_file))
            if shown >= HEIGHT * 0.95:
                break
        self.assertGreaterEqual(shown, HEIGHT * 0.95, f"the display shows {shown} of the page's {HEIGHT} rows")

    def visibility(self):
        return self.session.script("return document.visibilityState")

    def assert_display_shows_the_page(self):
        page_file = Path(self.work.name) / "page-again.png"
        self.session.screenshot(page_file)
        page = rgb_image(page_file)
        screen_file = Path(self.work.name) / "screen-again.png"

        def shown():
            self.display.capture(screen_file)
            return rows_shown(page, rgb_image(screen_file)) >= HEIGHT * 0.95

        self.session.wait_for("the display to show the page again", shown)

    @unittest.skipUnless(DISPLAY_KIND == "x11", "a Wayland compositor tells its clients nothing of what covers them")
    def test_the_page_is_hidden_while_the_window_is_out_of_sight(self):
        # Hidden, the engine stops the page's animations and rendering until it shows again.
        window = next(line.split()[3] for line in self.x11("xwininfo", "-name", TITLE).splitlines()
                      if "Window id:" in line)
        self.assertEqual(self.visibility(), "visible")

        # Unmapped by someone else, as a window manager does when it minimises the window or
        # shows another workspace.
        self.x11("xdotool", "windowunmap", "--sync", window)
        try:
            self.session.wait_for("the page to be hidden while unmapped", lambda: self.visibility() == "hidden")
        finally:
            self.x11("xdotool", "windowmap", "--sync", window)
        self.session.wait_for("the page to show again once mapped", lambda: self.visibility() == "visible")

        # Covered in part, the page still shows; covered whole, it is hidden.
        for geometry, expected in (("120x90+0+0", "visible"), ("1024x768+0+0", "hidden")):
            with self.subTest(cover=geometry):
                cover = subprocess.Popen(["xmessage", "-geometry", geometry, "a window above"], env=self.env,
                                         stdout=self.log, stderr=self.log)
                try:
                    wait_until("the covering window", lambda: "IsViewable" in subprocess.run(
                        ["xwininfo", "-name", "xmessage"], env=self.env, capture_output=True, text=True).stdout, 15)
                    if expected == "visible":
                        seen = set()
                        for _ in range(10):
                            seen.add(self.visibility())
                            time.sleep(0.1)
                        self.assertEqual(seen, {"visible"})
                    else:
                        self.session.wait_for("the page to be hidden while covered", lambda: self.visibility() == "hidden")
                finally:
                    end_process(cover)
                self.session.wait_for("the page to show again once uncovered", lambda: self.visibility() == "visible")
        self.assert_display_shows_the_page()

    @unittest.skipUnless(DISPLAY_KIND == "wayland", "X11's WM_CLASS is checked with the package")
    def test_the_compositor_knows_the_window_by_the_app_id_of_its_desktop_entry(self):
        window = self.display.toplevel(TITLE)
        self.assertIsNotNone(window, "no window of that title on the compositor")
        self.assertEqual(window.get("app_id"), APP_ID)

    def test_a_resize_request_leaves_the_window_as_it_is(self):
        before = self.session.command("GET", "/window/rect")
        self.assertEqual((before["width"], before["height"]), (WIDTH, HEIGHT))
        try:
            self.session.command("POST", "/window/rect", {"width": WIDTH + 300, "height": HEIGHT + 200})
            after = self.session.command("GET", "/window/rect")
            self.assertEqual((after["width"], after["height"]), (WIDTH, HEIGHT))
            self.assertEqual(self.inner_size(), [WIDTH, HEIGHT])
        finally:
            # A window that did give way is put back, so that the other tests see it as it was.
            self.session.command("POST", "/window/rect", {"width": WIDTH, "height": HEIGHT})

    def test_navigation_away_from_the_page_never_loads_in_the_window(self):
        self.session.script("location.href = 'https://example.invalid/'; return null")
        self.session.script("return window.open('https://example.invalid/', '_blank') === null")
        wait_until("a moment for navigation", lambda: True, 1)
        self.assertEqual(self.session.script("return location.href"), "mirvo://localhost/index.html")

    def test_nothing_of_the_page_is_written_under_home(self):
        self.session.script("try { localStorage.setItem('k', 'v'); } catch (e) {} document.cookie = 'a=b'; return null")
        written = [str(path.relative_to(self.home)) for path in self.home.rglob("*") if path.is_file()]
        # dconf's settings cache belongs to GTK's settings backend, not to the page.
        self.assertEqual([path for path in written if not path.startswith(".cache/dconf/")], [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
