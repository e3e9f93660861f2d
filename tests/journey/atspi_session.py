"""A private accessibility session as a screen reader user has one: a D-Bus
session of its own (dbus-run-session) with the accessibility bus, the
screen-reader flags set as Orca sets them, and a listener that records the
AT-SPI events a screen reader speaks from.

Needs Debian's at-spi2-core, gir1.2-atspi-2.0 and python3-gi (the test runs
under the system's Python, which has the GObject bindings).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

# Set in the environment of the process that runs inside the private session.
INSIDE_SESSION = "ORLUNE_ATSPI_SESSION"

# The events Orca speaks or updates itself from, for the live regions, the
# focus, the values, the checked and current states and the names.
EVENT_TYPES = (
    "object:children-changed",
    "object:text-changed",
    "object:announcement",
    "object:state-changed:focused",
    "object:state-changed:checked",
    "object:state-changed:active",
    "object:property-change:accessible-name",
    "object:property-change:accessible-value",
)

LIVE_POLITENESS = ("polite", "assertive")
# How WebKitGTK exposes role="status" and role="alert".
LIVE_REGION_ROLES = ("status bar", "notification")


def run_inside_private_session():
    """Runs this script again inside its own D-Bus session, with its own
    configuration and runtime folders (where dconf keeps the settings the
    test changes and the accessibility bus its socket), and exits with its
    status. Returns at once when already inside."""
    if os.environ.get(INSIDE_SESSION) == "1":
        return
    folder = tempfile.mkdtemp(prefix="orlune-atspi-session-")
    try:
        env = dict(os.environ)
        for name in ("XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"):
            env[name] = os.path.join(folder, name.lower())
            os.makedirs(env[name], mode=0o700)
        for name in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE"):
            env.pop(name, None)
        env[INSIDE_SESSION] = "1"
        status = subprocess.call(["dbus-run-session", "--", sys.executable, *sys.argv], env=env)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    sys.exit(status)


def enable_screen_reader():
    """Sets the flags Orca sets when it starts: the desktop's
    screen-reader setting, and the accessibility bus's IsEnabled and
    ScreenReaderEnabled. Exports the bus's address, so that the installer's
    processes find this bus and no other (an X server shared with earlier
    sessions may still name theirs on its root window)."""
    source = Gio.SettingsSchemaSource.get_default()
    schema = source and source.lookup("org.gnome.desktop.a11y.applications", True)
    if schema is not None:
        settings = Gio.Settings.new_full(schema, None, None)
        settings.set_boolean("screen-reader-enabled", True)
        Gio.Settings.sync()
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    for name in ("IsEnabled", "ScreenReaderEnabled"):
        session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                          GLib.Variant("(ssv)", ("org.a11y.Status", name, GLib.Variant("b", True))),
                          None, Gio.DBusCallFlags.NONE, 10000, None)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 10000, None)
    os.environ["AT_SPI_BUS_ADDRESS"] = address.unpack()[0]


def safely(read, fallback=None):
    """An object's property, or `fallback` when the object has gone."""
    try:
        return read()
    except GLib.Error:
        return fallback


def text_of(accessible):
    if "Text" not in (safely(accessible.get_interfaces) or []):
        return None
    return safely(lambda: accessible.get_text(0, accessible.get_character_count()))


def describe(accessible, *, text=False, checked=False):
    """What a screen reader reads of an object, as it reads it now (names,
    roles and states come from libatspi's cache, which only events keep
    fresh). Each property asked of the page costs a round trip to the web
    process, which answers between frames, so an event reads only what is
    needed to understand it."""
    if not isinstance(accessible, Atspi.Accessible):
        return None
    described = {"role": safely(accessible.get_role_name), "name": safely(accessible.get_name)}
    if text:
        described["text"] = text_of(accessible)
        described["attributes"] = safely(accessible.get_attributes, {}) or {}
    if checked:
        states = safely(accessible.get_state_set)
        described["checked"] = bool(states and states.contains(Atspi.StateType.CHECKED))
    return described


def ancestors(accessible, limit=64):
    at = safely(accessible.get_parent)
    while at is not None and limit:
        yield at
        at = safely(at.get_parent)
        limit -= 1


def document_of(accessible):
    """The web view's document that holds `accessible`, or None (for the
    document itself and the GTK widgets around it)."""
    return next((a for a in ancestors(accessible) if safely(a.get_role) == Atspi.Role.DOCUMENT_WEB), None)


def descendants(root, limit=2000):
    """Every object below `root`, depth first."""
    stack = [root]
    while stack and limit:
        node = stack.pop()
        count = safely(node.get_child_count, 0)
        children = [safely(lambda i=i: node.get_child_at_index(i)) for i in range(count)]
        for child in reversed([c for c in children if c is not None]):
            limit -= 1
            yield child
            stack.append(child)


def spoken(text):
    return " ".join(text.split()) if text else None


def announced_text(record):
    """The words a screen reader speaks for an event, or None: a child added
    to a live region (the region's whole text when it is atomic), text
    inserted into one, or an announcement."""
    kind = record["type"]
    if kind.startswith("object:children-changed:add"):
        child = record.get("child") or {}
        if child.get("attributes", {}).get("container-live") not in LIVE_POLITENESS:
            return None
        if child.get("attributes", {}).get("container-atomic") == "true":
            return spoken((record["source"] or {}).get("text") or child.get("text") or child.get("name"))
        return spoken(child.get("text") or child.get("name"))
    if kind.startswith("object:text-changed:insert"):
        source = record["source"] or {}
        if source.get("attributes", {}).get("container-live") in LIVE_POLITENESS:
            return spoken(record.get("data"))
        return None
    if kind.startswith("object:announcement"):
        return spoken(record.get("data"))
    return None


def lost_announcement(record):
    """True for a child added to a live region (a status or an alert) that
    had gone before it could be read: a screen reader says nothing for it."""
    return (record["type"].startswith("object:children-changed:add")
            and (record["source"] or {}).get("role") in LIVE_REGION_ROLES
            and announced_text(record) is None)


class Listener:
    """Records AT-SPI events on a thread of its own, which runs GLib's main
    loop; everything that touches libatspi runs on that thread (`call`)."""

    def __init__(self, clock=time.monotonic):
        self.clock = clock
        self.started = clock()
        self.mark = "start"
        self.document = None  # the web view's document that last had the focus
        self._events = []
        self._lock = threading.Lock()
        self._ready = threading.Event()
        self._loop = None
        self._listeners = []
        self._thread = threading.Thread(target=self._run, name="atspi", daemon=True)
        self._thread.start()
        if not self._ready.wait(30):
            raise RuntimeError("the AT-SPI listener did not start")

    def _run(self):
        Atspi.init()
        for kind in EVENT_TYPES:
            listener = Atspi.EventListener.new(self._record)
            listener.register(kind)
            self._listeners.append(listener)
        self._loop = GLib.MainLoop()
        GLib.idle_add(self._ready.set)
        self._loop.run()

    def _record(self, event):
        kind = event.type
        record = {"time": round(self.clock() - self.started, 3), "mark": self.mark, "type": kind,
                  "detail1": event.detail1, "detail2": event.detail2}
        data = event.any_data
        if kind.startswith("object:children-changed:add"):
            # The region's text only when the added child belongs to a live one.
            record["child"] = describe(data, text=True)
            live = (record["child"] or {}).get("attributes", {}).get("container-live")
            record["source"] = describe(event.source, text=live in LIVE_POLITENESS)
        elif kind.startswith("object:children-changed:remove"):
            record["source"] = None  # the child has gone; the page is tearing a screen down
        elif kind.startswith("object:text-changed"):
            record["source"] = describe(event.source, text=True)
        elif kind.startswith("object:state-changed:focused"):
            record["source"] = describe(event.source)
            if event.detail1 and record["source"] is not None:
                # The document a screen reader is in is the focus's.
                document = document_of(event.source)
                record["source"]["in_page"] = document is not None
                self.document = document or self.document
        elif kind.startswith("object:property-change:accessible-value"):
            record["source"] = describe(event.source)
            record["value"] = data if isinstance(data, float) else safely(event.source.get_current_value)
        else:
            record["source"] = describe(event.source)
        if isinstance(data, (str, int, float)) and not isinstance(data, bool):
            record["data"] = data
        with self._lock:
            self._events.append(record)

    def note(self, mark):
        """Marks the step of the journey that the events from now on belong to."""
        self.mark = mark
        with self._lock:
            self._events.append({"time": round(self.clock() - self.started, 3), "mark": mark,
                                 "type": "journey:" + mark})

    def events(self):
        with self._lock:
            return list(self._events)

    def call(self, function, timeout=30):
        """Runs function() on the listener's thread; returns its result."""
        done = threading.Event()
        outcome = {}

        def run():
            try:
                outcome["value"] = function()
            except Exception as e:  # handed back to the caller
                outcome["error"] = e
            done.set()
            return False
        # Ahead of the events waiting to be recorded: a question is about now.
        GLib.idle_add(run, priority=GLib.PRIORITY_HIGH)
        if not done.wait(timeout):
            raise TimeoutError("the AT-SPI listener did not answer")
        if "error" in outcome:
            raise outcome["error"]
        return outcome["value"]

    def stop(self):
        if self._loop is not None:
            GLib.idle_add(self._loop.quit)
        self._thread.join(10)
