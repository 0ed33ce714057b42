"""The real program in a virtual display, driven through WebKitWebDriver: the window, the stored
page, the bridge and its refusals, and that nothing of the page reaches the disk."""
import json
import os
import socket
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "support"))
from rig import VirtualDisplay, end_process, wait_until  # noqa: E402
from webdriver_client import Session, WebDriverError  # noqa: E402

BINARY = Path(sys.argv.pop(1)).resolve() if len(sys.argv) > 1 else None
TITLE = "Mirvo — запись встреч"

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
        cls.display = VirtualDisplay(cls.log)
        port = free_port()
        env = dict(os.environ, DISPLAY=cls.display.name, HOME=str(cls.home),
                   XDG_CACHE_HOME=str(cls.home / ".cache"), XDG_DATA_HOME=str(cls.home / ".local/share"),
                   XDG_CONFIG_HOME=str(cls.home / ".config"))
        cls.env = env
        cls.driver = subprocess.Popen(["WebKitWebDriver", "--port=" + str(port)], env=env,
                                      stdout=cls.log, stderr=cls.log)
        wait_until("WebKitWebDriver", lambda: socket.socket().connect_ex(("127.0.0.1", port)) == 0, 20)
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

    def test_window_has_the_fixed_inner_size(self):
        info = self.x11("xwininfo", "-name", TITLE)
        self.assertIn("Width: 380", info)
        self.assertIn("Height: 520", info)
        window = next(line.split()[3] for line in info.splitlines() if "Window id:" in line)
        hints = self.x11("xprop", "-id", window, "WM_NORMAL_HINTS")
        self.assertIn("program specified minimum size: 380 by 520", hints)
        self.assertIn("program specified maximum size: 380 by 520", hints)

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
