"""Just enough of the W3C WebDriver protocol, over plain HTTP, to drive the program's page."""
import base64
import json
import time
import urllib.error
import urllib.request

ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"


class WebDriverError(RuntimeError):
    pass


def call(url, method, value=None, timeout=60):
    data = None if value is None else json.dumps(value).encode()
    request = urllib.request.Request(url, data=data, method=method,
                                     headers={"Content-Type": "application/json; charset=utf-8"})
    try:
        with urllib.request.urlopen(request, timeout=timeout) as answer:
            return json.loads(answer.read() or b"{}").get("value")
    except urllib.error.HTTPError as error:
        detail = json.loads(error.read() or b"{}").get("value", {})
        raise WebDriverError(method + " " + url + ": " + str(detail.get("error")) + ": " +
                             str(detail.get("message"))) from None


class Session:
    """One WebDriver session, that is one run of the program under automation."""

    def __init__(self, driver_url, binary, timeout=60):
        self.driver_url = driver_url
        capabilities = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": str(binary), "args": ["--automation"]}}}}
        self.id = call(driver_url + "/session", "POST", capabilities, timeout)["sessionId"]

    def command(self, method, path, value=None, timeout=60):
        return call(self.driver_url + "/session/" + self.id + path, method, value, timeout)

    def close(self):
        self.command("DELETE", "")

    def element(self, element_id):
        found = self.command("POST", "/element", {"using": "css selector", "value": "#" + element_id})
        return found[ELEMENT_KEY]

    def click(self, element_id):
        self.command("POST", "/element/" + self.element(element_id) + "/click", {})

    def type_into(self, element_id, text):
        element = self.element(element_id)
        self.command("POST", "/element/" + element + "/clear", {})
        self.command("POST", "/element/" + element + "/value", {"text": text})

    def text(self, element_id):
        return self.command("GET", "/element/" + self.element(element_id) + "/text")

    def classes(self, element_id):
        value = self.command("GET", "/element/" + self.element(element_id) + "/attribute/class")
        return set((value or "").split())

    def script(self, source, *args):
        return self.command("POST", "/execute/sync", {"script": source, "args": list(args)})

    def async_script(self, source, *args):
        return self.command("POST", "/execute/async", {"script": source, "args": list(args)})

    def screenshot(self, path):
        path.write_bytes(base64.b64decode(self.command("GET", "/screenshot")))

    def wait_for(self, what, condition, timeout=15, interval=0.1):
        """Polls condition() until it returns something true; fails with what and the last value."""
        deadline = time.monotonic() + timeout
        while True:
            value = condition()
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for " + what + " (last: " + repr(value) + ")")
            time.sleep(interval)

    def wait_for_text(self, element_id, expected, timeout=15):
        last = []

        def matches():
            last[:] = [self.text(element_id)]
            return last[0] == expected

        try:
            self.wait_for("#" + element_id + " to read " + repr(expected), matches, timeout)
        except AssertionError:
            raise AssertionError("#" + element_id + " reads " + repr(last[0]) + ", expected " + repr(expected)) \
                from None

    def wait_for_screen(self, screen, timeout=15):
        """Waits until the section screen ("login" or "rec") is the visible one."""
        other = "rec" if screen == "login" else "login"
        self.wait_for(screen + " screen",
                      lambda: "hidden" not in self.classes(screen) and "hidden" in self.classes(other), timeout)
