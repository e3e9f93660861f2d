#!/usr/bin/env python3
"""One installation through the real installer window, heard where a screen
reader on the Linux desktop hears it: on the accessibility bus (AT-SPI), in
a private D-Bus session with the screen-reader flags set as Orca sets them.

It checks what a screen reader would say or find: the live regions'
announcements during the install (as the events Orca speaks from), the
focus inside the page on each screen, the progress bar's values, the radio
groups' checked states after the arrow keys, and the step list's names.
A second journey fails on a tampered package: the alert and the focus of
the error screen, and of the welcome screen after Try Again. Each journey
saves every event it heard to artifacts/journey/atspi_<journey>/
atspi-events.jsonl (one JSON line each); run one journey per process (one
session and listener per window), as the tests do.

Environment as for journey_test.py (ORLUNE_JOURNEY_INSTALLER,
ORLUNE_RELEASE_TOOL, ORLUNE_ARTIFACTS, ORLUNE_JOURNEY_TIMEOUT). Needs a
display, dbus-run-session and Debian's Python with python3-gi and
gir1.2-atspi-2.0.
"""

import json
import os
import re
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "demo"))

from atspi_session import (Listener, announced_text, descendants, describe,  # noqa: E402
                           enable_screen_reader, lost_announcement, run_inside_private_session, safely)
from journey import InstallerWindow, ReleaseServer, installer_environment  # noqa: E402
from make_demo_release import make_release  # noqa: E402
from webdriver import ELEMENT_KEY, KEYS, TimedOut, wait_for, xpath_literal  # noqa: E402

from gi.repository import Atspi  # noqa: E402

RELEASE_VERSION = "2.3.4"
COMPLETION = "Orlune installed"
FAILURE_ALERT = "Installation failed. Downloaded file failed its integrity check."
STEP_LABELS = ["Runtime", "Browser Core", "AI Engine", "Extensions"]
# How far a step has got, by the state its name ends with. A step that
# becomes current is in progress (or, read a moment later, done); one that
# stops being current is done.
STEP_PROGRESS = {"pending": 0, "in progress": 1, "done": 2}
# A step's name as a screen reader reads it: "Runtime, done".
STEP_NAME = re.compile(f"({'|'.join(map(re.escape, STEP_LABELS))}), ({'|'.join(STEP_PROGRESS)})")
LEAST_PROGRESS_FOR_ACTIVE = {1: 1, 0: 2}
# A screen reader hears at least this many announcements over one install.
FEWEST_ANNOUNCEMENTS = 10

# What has the focus as each screen comes in: (role, name).
ENTRY_FOCUS = {
    "welcome": ("heading", "Orlune"),
    "installing": ("heading", "Installing Orlune"),
    "complete": ("push button", "Launch Orlune"),
    "error": ("push button", "Try Again"),
    "welcome again": ("push button", "Install"),
}

# Keys pressed in the radio groups, one after the other: (group, the radio
# focused, key, the radio checked afterwards).
RADIO_KEYS = [
    ("Region", "Global", "ArrowRight", "Vietnam"),
    ("Region", "Vietnam", "Home", "Global"),
    ("Theme", "System", "ArrowDown", "Dark"),
    ("Theme", "Dark", "ArrowLeft", "System"),
    ("Theme", "System", "End", "Light"),
]


def find(root, predicate):
    return next((node for node in descendants(root) if predicate(node)), None)


def children(node):
    return [safely(lambda i=i: node.get_child_at_index(i)) for i in range(safely(node.get_child_count, 0))]


def radio_states(document, group_name):
    """{radio name: checked} of the radio group named `group_name`."""
    group = document and find(document, lambda n: safely(n.get_name) == group_name and any(
        safely(c.get_role) == Atspi.Role.RADIO_BUTTON for c in children(n)))
    if group is None:
        return None
    radios = [describe(child, checked=True) for child in children(group)]
    return {radio["name"]: radio["checked"] for radio in radios if radio and radio["role"] == "radio button"}


def installing_snapshot(document):
    """The step list (its role and its items' names) and the progress bar's
    range, as a screen reader finds them on the installing screen."""
    first = document and find(document, lambda n: (safely(n.get_name) or "").startswith(STEP_LABELS[0]))
    bar = document and find(document, lambda n: safely(n.get_role) == Atspi.Role.PROGRESS_BAR)
    snapshot = {"list": None, "items": [], "range": None}
    if first is not None:
        step_list = first.get_parent()
        snapshot["list"] = safely(step_list.get_role_name)
        snapshot["items"] = [(safely(c.get_role_name), safely(c.get_name)) for c in children(step_list)]
    if bar is not None:
        snapshot["range"] = [safely(bar.get_minimum_value), safely(bar.get_maximum_value)]
    return snapshot


class AtspiJourneyTest(unittest.TestCase):
    installer = os.environ.get("ORLUNE_JOURNEY_INSTALLER", "")
    release_tool = os.environ.get("ORLUNE_RELEASE_TOOL", "")
    timeout = float(os.environ.get("ORLUNE_JOURNEY_TIMEOUT", "60"))

    @classmethod
    def setUpClass(cls):
        enable_screen_reader()
        # Listening before any window opens, as a running screen reader does.
        cls.listener = Listener()
        cls.addClassCleanup(cls.listener.stop)

    def setUp(self):
        if not (os.path.isfile(self.installer) and os.path.isfile(self.release_tool)):
            self.fail("ORLUNE_JOURNEY_INSTALLER and ORLUNE_RELEASE_TOOL must name the built programs")
        self.folder = tempfile.mkdtemp(prefix="orlune-atspi-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        name = self.id().rsplit(".", 1)[-1].removeprefix("test_")
        artifacts = os.environ.get("ORLUNE_ARTIFACTS", os.path.join(ROOT, "artifacts"))
        self.artifacts = os.path.join(artifacts, "journey", "atspi_" + name)
        shutil.rmtree(self.artifacts, ignore_errors=True)
        os.makedirs(self.artifacts)
        self.first_event = len(self.listener.events())
        self.addCleanup(self.save_events)

    def save_events(self):
        with open(os.path.join(self.artifacts, "atspi-events.jsonl"), "w", encoding="utf-8") as f:
            for record in self.events_since(self.first_event):
                f.write(json.dumps(record, ensure_ascii=False) + "\n")

    def open_window(self, tamper=False):
        root = os.path.join(self.folder, "release")
        # The package trickles in over about six seconds: the installing
        # screen is in before the last steps change.
        server = ReleaseServer(root, throttle=250)
        self.addCleanup(server.stop)
        make_release(root, server.url, RELEASE_VERSION, self.release_tool, tamper=tamper)
        env = installer_environment(os.path.join(self.folder, "home"),
                                    server.url + "/api/v1/desktop/manifest",
                                    pick_folder=os.path.join(self.folder, "Orlune"))
        window = InstallerWindow(self.installer, env, self.artifacts,
                                 os.path.join(self.artifacts, "webdriver.log"), self.timeout)
        self.addCleanup(window.close)
        return window

    # ---- what the listener heard
    def events_since(self, start, kind=""):
        return [e for e in self.listener.events()[start:] if e["type"].startswith(kind)]

    def announcements_since(self, start):
        return [(e["time"], announced_text(e)) for e in self.events_since(start) if announced_text(e)]

    def wait_announced(self, start, text):
        try:
            wait_for(lambda: text in (said for _, said in self.announcements_since(start)),
                     min(self.timeout, 10), f"the announcement {text!r}")
        except TimedOut:
            pass  # the checks below say what was heard instead

    def check_entry_focus(self, screen, start):
        """The focus that a screen reader follows lands inside the page as
        the screen comes in, on the element the screen gives it."""
        def last_focus():
            gained = [e for e in self.events_since(start, "object:state-changed:focused") if e["detail1"] == 1]
            return gained[-1]["source"] if gained else None

        def landed():
            focus = last_focus()
            return focus and focus["in_page"] and (focus["role"], focus["name"]) == ENTRY_FOCUS[screen]
        with self.subTest(check=f"focus on the {screen} screen"):
            try:
                wait_for(landed, min(self.timeout, 10), f"the focus on {ENTRY_FOCUS[screen]}")
            except TimedOut:
                self.fail(f"{screen}: the last focus event went to {last_focus()}, not to {ENTRY_FOCUS[screen]}")

    def check_radio_keys(self, window):
        """Each key moves the check in the group as the screen reader reads it."""
        session = window.session

        def states(group):
            return self.listener.call(lambda: radio_states(self.listener.document, group))
        for group, start, key, to in RADIO_KEYS:
            with self.subTest(check="radio keys", group=group, start=start, key=key):
                radio = session.find_xpath(
                    f"//*[@role='radiogroup'][@aria-label={xpath_literal(group)}]"
                    f"//*[@role='radio'][normalize-space(.)={xpath_literal(start)}]")
                session.execute("arguments[0].focus();", {ELEMENT_KEY: radio.id})
                session.press(KEYS[key])
                wanted = {name: name == to for name in states(group) or {}}
                try:
                    wait_for(lambda: wanted and states(group) == wanted, min(self.timeout, 10),
                             f"{to} alone checked in {group}")
                except TimedOut:
                    self.fail(f"{group} after {key} from {start}: {states(group)}")

    def test_install(self):
        window = self.open_window()
        listener = self.listener

        listener.note("welcome")
        self.assertEqual(window.welcome_version(), RELEASE_VERSION)
        window.settle()
        self.check_entry_focus("welcome", self.first_event)

        listener.note("options")
        window.open_advanced_options()
        window.settle()
        self.check_radio_keys(window)

        listener.note("installing")
        install_start = len(listener.events())
        window.install()
        window.wait_screen("installing")
        snapshot = listener.call(lambda: installing_snapshot(listener.document))
        self.check_entry_focus("installing", install_start)
        self.assertEqual(window.wait_outcome(), "complete")

        listener.note("complete")
        window.settle()
        self.check_entry_focus("complete", install_start)
        self.wait_announced(install_start, COMPLETION)
        heard = self.events_since(install_start)

        said = self.announcements_since(install_start)
        print(f"{len(said)} announcements on the accessibility bus during the install:")
        for time, text in said:
            print(f"  {time:7.3f} s  {text}")
        with self.subTest(check="announcements"):
            texts = [text for _, text in said]
            self.assertGreaterEqual(len(said), FEWEST_ANNOUNCEMENTS, texts)
            self.assertEqual(texts.count(COMPLETION), 1, texts)
            lost = [e["time"] for e in heard if lost_announcement(e)]
            self.assertEqual(lost, [], "announcements gone before they could be read")

        with self.subTest(check="progress bar"):
            values = [e["value"] for e in heard if e["type"].startswith("object:property-change:accessible-value")
                      and e["source"]["role"] == "progress bar"]
            self.assertEqual(snapshot["range"], [0.0, 100.0])
            self.assertGreater(len(values), 10, values)
            self.assertEqual(values, sorted(values), "the bar never goes back")
            self.assertEqual((min(values), max(values)), (values[0], 100.0), values)

        with self.subTest(check="step list"):
            self.assertEqual(snapshot["list"], "list", snapshot)
            self.assertEqual([role for role, _ in snapshot["items"]], ["list item"] * len(STEP_LABELS), snapshot)
            names = [name for _, name in snapshot["items"]]
            self.assertEqual([STEP_NAME.fullmatch(name or "") and STEP_NAME.fullmatch(name).group(1)
                              for name in names], STEP_LABELS, names)

        with self.subTest(check="step names as each step changes"):
            changes = [e for e in heard if e["type"].startswith("object:state-changed:active")
                       and e["source"]["role"] == "list item"]
            # The first step may be over before the installing screen is in.
            self.assertGreaterEqual(len(changes), 3, changes)
            for change in changes:
                name = change["source"]["name"] or ""
                match = STEP_NAME.fullmatch(name)
                self.assertIsNotNone(match, f"step named {name!r}")
                self.assertGreaterEqual(STEP_PROGRESS[match.group(2)], LEAST_PROGRESS_FOR_ACTIVE[change["detail1"]],
                                        f"{name!r} read as the step {'starts' if change['detail1'] else 'ends'}")

    def test_failure(self):
        window = self.open_window(tamper=True)
        listener = self.listener
        listener.note("welcome")
        self.assertEqual(window.welcome_version(), RELEASE_VERSION)

        listener.note("installing")
        install_start = len(listener.events())
        window.install()
        self.assertEqual(window.wait_outcome(), "error")
        listener.note("error")
        window.settle()
        self.check_entry_focus("error", install_start)
        self.wait_announced(install_start, FAILURE_ALERT)
        with self.subTest(check="the alert"):
            alerts = [e for e in self.events_since(install_start) if announced_text(e) == FAILURE_ALERT]
            self.assertEqual([e["child"]["attributes"].get("container-live") for e in alerts], ["assertive"],
                             self.announcements_since(install_start))

        listener.note("welcome again")
        again = len(listener.events())
        window.try_again()
        window.wait_screen("welcome")
        self.check_entry_focus("welcome again", again)


if __name__ == "__main__":
    run_inside_private_session()
    unittest.main()
