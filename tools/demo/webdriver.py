"""A small W3C WebDriver client over HTTP/JSON, enough to drive the installer
window through WebKitGTK's WebKitWebDriver: one session, elements found by CSS
selector or XPath, clicks, texts, scripts and screenshots.

Every wait is bounded: `wait_for` polls a condition until a deadline taken
from an injectable clock, so that a test never hangs on a page that does not
come.
"""

import base64
import json
import os
import socket
import subprocess
import time
import urllib.error
import urllib.request

ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"

# WebDriver's code points for the keys that move through a radio group.
KEYS = {"End": "\ue010", "Home": "\ue011", "ArrowLeft": "\ue012", "ArrowUp": "\ue013",
        "ArrowRight": "\ue014", "ArrowDown": "\ue015"}


class WebDriverError(Exception):
    def __init__(self, error, message):
        super().__init__(f"{error}: {message}")
        self.error = error


class TimedOut(AssertionError):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(condition, timeout, what, clock=time.monotonic, pause=0.05):
    """Returns condition()'s first truthy value; raises TimedOut after timeout
    seconds. WebDriver errors of a page in motion (stale or hidden elements)
    count as "not yet"."""
    deadline = clock() + timeout
    last_error = None
    while True:
        try:
            value = condition()
            if value:
                return value
        except WebDriverError as e:
            last_error = e
        if clock() >= deadline:
            detail = f" (last error: {last_error})" if last_error else ""
            raise TimedOut(f"timed out after {timeout} s waiting for {what}{detail}")
        time.sleep(pause)


class Driver:
    """A running WebKitWebDriver process on a loopback port. The installer it
    starts inherits this process's environment, so `env` is the installer's."""

    def __init__(self, env, log_path, executable="WebKitWebDriver", start_timeout=30):
        self.port = free_port()
        self.url = f"http://127.0.0.1:{self.port}"
        self._log = open(log_path, "ab")
        self.process = subprocess.Popen(
            [executable, f"--port={self.port}", "--host=127.0.0.1"],
            env=env, stdout=self._log, stderr=subprocess.STDOUT)
        try:
            wait_for(self._ready, start_timeout, "WebKitWebDriver to listen")
        except BaseException:
            self.stop()
            raise

    def _ready(self):
        if self.process.poll() is not None:
            raise RuntimeError(f"WebKitWebDriver exited with {self.process.returncode}")
        try:
            return request(self.url, "GET", "/status").get("ready", False)
        except (OSError, WebDriverError):
            return False

    def new_session(self, binary, args=(), timeout=120):
        capabilities = {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": list(args)}}}
        value = request(self.url, "POST", "/session", {"capabilities": capabilities},
                        timeout=timeout)
        return Session(self.url, value["sessionId"])

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._log.close()


def request(base, method, path, body=None, timeout=30):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(base + path, data=data, method=method,
                                 headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=timeout) as response:
            answer = json.load(response)
    except urllib.error.HTTPError as e:
        try:
            answer = json.load(e)
        except ValueError:
            raise WebDriverError("http error", str(e)) from None
        value = answer.get("value") or {}
        raise WebDriverError(value.get("error", "unknown error"), value.get("message", "")) from None
    return answer.get("value")


class Element:
    def __init__(self, session, element_id):
        self.session = session
        self.id = element_id

    def _path(self, tail):
        return f"/element/{self.id}{tail}"

    def click(self):
        self.session.call("POST", self._path("/click"), {})

    def text(self):
        return self.session.call("GET", self._path("/text"))

    def attribute(self, name):
        return self.session.call("GET", self._path(f"/attribute/{name}"))

    def property(self, name):
        return self.session.call("GET", self._path(f"/property/{name}"))

    def rect(self):
        return self.session.call("GET", self._path("/rect"))

    def scroll_into_view(self):
        """Scrolls the element to the middle of its scrolling box, as a user
        would before reaching for it."""
        self.session.execute("arguments[0].scrollIntoView({block: 'center', inline: 'center'});",
                             {ELEMENT_KEY: self.id})


class Session:
    def __init__(self, base, session_id):
        self.base = base
        self.id = session_id

    def call(self, method, tail, body=None, timeout=30):
        return request(self.base, method, f"/session/{self.id}{tail}", body, timeout)

    def find(self, css):
        """The first element matching `css`, or None."""
        found = self.call("POST", "/elements", {"using": "css selector", "value": css})
        return Element(self, found[0][ELEMENT_KEY]) if found else None

    def find_xpath(self, xpath):
        found = self.call("POST", "/elements", {"using": "xpath", "value": xpath})
        return Element(self, found[0][ELEMENT_KEY]) if found else None

    def button(self, label):
        """The button whose visible text is `label`."""
        return self.find_xpath(f"//button[normalize-space(.)={xpath_literal(label)}]")

    def execute(self, script, *args):
        return self.call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def press(self, key):
        """Presses and releases one key (a WebDriver key code such as
        KEYS["ArrowRight"], or a character) on the focused element."""
        actions = [{"type": "key", "id": "keyboard",
                    "actions": [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]}]
        self.call("POST", "/actions", {"actions": actions})
        self.call("DELETE", "/actions")

    def screenshot(self, path):
        png = base64.b64decode(self.call("GET", "/screenshot"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(png)

    def click_when_ready(self, find, timeout, what, still_for=0.1):
        """Clicks the element once it is there and has stopped moving: a click
        is aimed at the element's centre, and an element still sliding in (or
        pushed by a panel opening) would make it land beside it."""
        def attempt():
            element = find()
            if element is None:
                return False
            element.scroll_into_view()
            before = element.rect()
            time.sleep(still_for)
            if element.rect() != before:
                return False
            element.click()
            return True
        wait_for(attempt, timeout, what)

    def delete(self):
        try:
            self.call("DELETE", "", timeout=30)
        except (OSError, WebDriverError):
            pass


def xpath_literal(text):
    if "'" not in text:
        return f"'{text}'"
    if '"' not in text:
        return f'"{text}"'
    parts = text.split("'")
    return "concat(" + ", \"'\", ".join(f"'{p}'" for p in parts) + ")"
