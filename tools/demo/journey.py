"""One installation through the real installer window, as a user makes it:
the loopback release server, a private home for the installer, and the
window's screens driven through WebDriver. Shared by scripts/demo.sh (no
display) and the end-to-end tests.
"""

import os
import re
import subprocess
import time

from webdriver import Driver, TimedOut, wait_for

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RELEASE_SERVER = os.path.join(ROOT, "tools", "release-server", "orlune-release-server")

STEP_IDS = ["runtime", "browser-core", "ai-engine", "extensions"]

# What marks each screen of the page.
SCREENS = {
    "welcome": ".welcome-version",
    "installing": ".install-card",
    "complete": ".complete-version",
    "error": ".error-message",
}


class ReleaseServer:
    """orlune-release-server on a free loopback port, serving `root`."""

    def __init__(self, root, throttle=0):
        os.makedirs(root, exist_ok=True)
        self.process = subprocess.Popen([RELEASE_SERVER, "--root", root, "--throttle", str(throttle)],
                                        stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline().strip()
        match = re.fullmatch(r"listening on (http://\S+)", line)
        if not match:
            self.stop()
            raise RuntimeError(f"the release server did not start: {line!r}")
        self.url = match.group(1)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)
        self.process.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


def installer_environment(home, manifest_url, trace=None, pick_folder=None):
    """The installer's environment: everything it writes, and the web view's
    profile, stays under `home`."""
    env = dict(os.environ)
    folders = {
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_DESKTOP_DIR": os.path.join(home, "Desktop"),
    }
    for folder in folders.values():
        os.makedirs(folder, exist_ok=True)
    env.update(folders)
    env.pop("ORLUNE_REGISTRY_FILE", None)
    env["ORLUNE_MANIFEST_URL"] = manifest_url
    env["ORLUNE_TEST_AUTOMATION"] = "1"
    if trace:
        env["ORLUNE_TEST_TRACE"] = trace
    if pick_folder is not None:
        env["ORLUNE_TEST_PICK_FOLDER"] = pick_folder
    return env


# Records the step list whenever it changes, from before Install is pressed,
# so that no step goes unseen however briefly it is active.
STEP_RECORDER = """
window.__journeySteps = [];
const snapshot = () => {
  const rows = [...document.querySelectorAll('.step-row')];
  if (!rows.length) return;
  const now = rows.map(r => r.dataset.step + '=' + r.dataset.status).join(' ');
  const log = window.__journeySteps;
  if (log[log.length - 1] !== now) log.push(now);
};
new MutationObserver(snapshot).observe(document.body,
  {subtree: true, childList: true, attributes: true, attributeFilter: ['data-status']});
"""


class InstallerWindow:
    """The installer started by WebKitWebDriver and driven through its page."""

    def __init__(self, binary, env, artifacts, log_path, timeout=60):
        self.timeout = timeout
        self.artifacts = artifacts
        # A window drawn in software (ORLUNE_TEST_SOFTWARE_RENDERING) can't
        # be photographed: WebDriver's screenshots need the compositor.
        self.can_screenshot = env.get("ORLUNE_TEST_SOFTWARE_RENDERING") != "1"
        self.shots = 0
        self.driver = Driver(env, log_path)
        try:
            self.session = self.driver.new_session(binary)
        except BaseException:
            self.driver.stop()
            raise

    def close(self):
        # The state the window was left in: the first thing to look at when
        # a journey failed.
        if self.can_screenshot:
            try:
                self.session.screenshot(os.path.join(self.artifacts, "last.png"))
            except Exception:
                pass
        self.session.delete()
        self.driver.stop()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    # ---- looking
    def text(self, css):
        element = self.session.find(css)
        return element.text() if element else None

    def wait_screen(self, name):
        wait_for(lambda: self.session.find(SCREENS[name]), self.timeout, f"the {name} screen")

    def current_screen(self):
        """The screen shown now (one look at the page, so that a short-lived
        screen is not missed between several requests)."""
        return self.session.execute(
            "const screens = arguments[0];"
            "for (const name in screens) if (document.querySelector(screens[name])) return name;"
            "return null;", SCREENS)

    def wait_text(self, css, predicate, what):
        return wait_for(lambda: (lambda t: t if t is not None and predicate(t) else None)(self.text(css)),
                        self.timeout, what)

    def welcome_version(self):
        """The version on the welcome screen, once its look-up has answered."""
        text = self.wait_text(".welcome-version", lambda t: t != "Version \u2026" and t.startswith("Version "),
                              "the welcome screen's version")
        return text[len("Version "):]

    def screenshot(self, name):
        self.shots += 1
        path = os.path.join(self.artifacts, f"{self.shots:02d}-{name}.png")
        self.session.screenshot(path)
        return path

    def settle(self, children=0.5):
        """Waits until the screen has finished coming in (one screen, fully
        opaque, in place, twice in a row), then lets its staggered children
        follow, so that a picture shows what the user sees."""
        probe = ("const s = document.querySelectorAll('.screen');"
                 "if (s.length !== 1) return null;"
                 "const c = getComputedStyle(s[0]);"
                 "return c.opacity === '1' && c.transform === 'none';")
        last = [False]

        def still():
            now = bool(self.session.execute(probe))
            settled = now and last[0]
            last[0] = now
            return settled
        wait_for(still, self.timeout, "the screen to finish coming in", pause=0.1)
        time.sleep(children)

    # ---- doing
    def open_advanced_options(self):
        self.session.click_when_ready(lambda: self.session.find(".advanced-toggle"), self.timeout,
                                      "the Advanced Options toggle")
        wait_for(lambda: self.session.find(".location-field"), self.timeout, "the options panel")

    def location(self):
        return self.session.find(".location-field").property("value")

    def browse(self):
        before = self.location()
        self.session.click_when_ready(lambda: self.session.find(".browse-button"), self.timeout, "Browse")
        return wait_for(lambda: (lambda now: now if now != before else None)(self.location()),
                        self.timeout, "the chosen folder in the location field")

    def switch(self, label):
        return self.session.find(f"button[role=switch][aria-label='{label}']")

    def set_switch(self, label, on):
        want = "true" if on else "false"
        if self.switch(label).attribute("aria-checked") != want:
            self.session.click_when_ready(lambda: self.switch(label), self.timeout, label)
        wait_for(lambda: self.switch(label).attribute("aria-checked") == want, self.timeout,
                 f"{label} to be {want}")

    def record_steps(self):
        self.session.execute(STEP_RECORDER)

    def recorded_steps(self):
        return self.session.execute("return window.__journeySteps || [];")

    def install(self):
        self.session.click_when_ready(lambda: self.session.button("Install"), self.timeout, "Install")

    def try_again(self):
        self.session.click_when_ready(lambda: self.session.button("Try Again"), self.timeout, "Try Again")

    def current_screen_if_ended(self):
        """"complete" or "error" once the run has ended, else None."""
        screen = self.current_screen()
        return screen if screen in ("complete", "error") else None

    def wait_outcome(self):
        """Waits for the completion or the error screen; returns its name."""
        return wait_for(self.current_screen_if_ended, self.timeout, "the end of the installation")


def parse_steps(snapshot):
    """"runtime=done browser-core=active …" as [("runtime", "done"), …]."""
    return [tuple(entry.split("=", 1)) for entry in snapshot.split()]


def active_step_order(snapshots):
    """The steps in the order in which they became active."""
    order = []
    for snapshot in snapshots:
        for step, status in parse_steps(snapshot):
            if status == "active" and step not in order:
                order.append(step)
    return order


def step_list_problem(snapshots):
    """What is wrong with the recorded step lists, or None: each list must
    hold the four steps in order as done…, at most one active, pending…, and
    no step may go back from one list to the next."""
    rank = {"pending": 0, "active": 1, "done": 2}
    previous = None
    for snapshot in snapshots:
        steps = parse_steps(snapshot)
        if [step for step, _ in steps] != STEP_IDS:
            return f"unexpected steps: {snapshot}"
        ranks = [rank.get(status, -1) for _, status in steps]
        if -1 in ranks or ranks != sorted(ranks, reverse=True) or ranks.count(1) > 1:
            return f"inconsistent step list: {snapshot}"
        if previous and any(now < before for now, before in zip(ranks, previous)):
            return f"a step went back: {snapshot}"
        previous = ranks
    return None


__all__ = ["ReleaseServer", "InstallerWindow", "installer_environment", "active_step_order",
           "step_list_problem", "STEP_IDS", "TimedOut"]
