#!/usr/bin/python3
"""Plays the panel for the program's tray icon on a private session bus.

It owns org.kde.StatusNotifierWatcher, waits for the item to register, reads its properties
and its com.canonical.dbusmenu layout, and clicks the menu items the way a panel does.
Run inside dbus-run-session; with --kind=program also under Xvfb, or with --display=wayland on
a headless Wayland compositor that the test starts itself.

--kind=stand-in: the program's stand-in, whose shell and opener print what they were asked.
--kind=program: the real program; "open" is checked on the X server (under Wayland, where no
client may see the stacking or the focus, the window is checked to stay on the compositor), "site"
through a default https handler registered in this test's own XDG directories.
"""

import argparse
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from status_notifier_watcher import WATCHER_NAME, WATCHER_PATH, WATCHER_XML  # noqa: E402
from rig import WaylandDisplay  # noqa: E402

ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"
TOOLTIP = "Mirvo — запись встреч"
WINDOW_TITLE = "Mirvo — запись встреч"
MENU = [("open", "Открыть Mirvo"), ("site", "Мои встречи (сайт)"), ("quit", "Выход")]
APP_ID = "ru.mirvo.desktop"
NO_WATCHER_LINE = "no StatusNotifierWatcher"
TRAY_FAILURE = "Не удалось создать значок в области уведомлений"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(predicate, seconds, what):
    """Serves the main loop until `predicate` holds; a step that takes too long fails."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while True:
        while context.iteration(False):
            pass
        result = predicate()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {seconds} s waiting for {what}")
        time.sleep(0.01)


class Watcher:
    """The panel's StatusNotifierWatcher, with the items that registered with it."""

    def __init__(self, bus):
        self.bus = bus
        self.closed = False
        self.registrations = []  # (sender, service)
        self.owned = False
        interface = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        self.object_id = bus.register_object(WATCHER_PATH, interface, self._on_call, self._on_get, None)
        self.name_id = Gio.bus_own_name_on_connection(
            bus, WATCHER_NAME, Gio.BusNameOwnerFlags.NONE, self._on_acquired, self._on_lost)
        wait_until(lambda: self.owned, 5, "the watcher's bus name")

    def _on_acquired(self, _bus, _name):
        self.owned = True

    def _on_lost(self, _bus, _name):
        self.owned = False

    def _on_call(self, _bus, sender, _path, _interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            self.registrations.append((sender, parameters.unpack()[0]))
        invocation.return_value(None)

    def _on_get(self, _bus, _sender, _path, _interface, name):
        values = {
            "RegisteredStatusNotifierItems": GLib.Variant("as", [service for _, service in self.registrations]),
            "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
            "ProtocolVersion": GLib.Variant("i", 0),
        }
        return values.get(name)

    def close(self):
        if self.closed:
            return
        self.closed = True
        Gio.bus_unown_name(self.name_id)
        self.bus.unregister_object(self.object_id)
        wait_until(lambda: not name_has_owner(self.bus, WATCHER_NAME), 5, "the watcher to leave the bus")


def name_has_owner(bus, name):
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                          GLib.Variant("(s)", (name,)), GLib.VariantType("(b)"), Gio.DBusCallFlags.NONE, 5000, None)
    return reply.unpack()[0]


class Item:
    """A registered StatusNotifierItem, seen from the panel."""

    def __init__(self, bus, registration):
        sender, service = registration
        # The service is either a bus name (the item at its usual path) or an object path.
        self.name, self.path = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
        self.bus = bus

    def call(self, path, interface, method, parameters, reply_type):
        return self.bus.call_sync(self.name, path, interface, method, parameters,
                                  GLib.VariantType(reply_type) if reply_type else None,
                                  Gio.DBusCallFlags.NONE, 5000, None)

    def properties(self):
        reply = self.call(self.path, "org.freedesktop.DBus.Properties", "GetAll",
                          GLib.Variant("(s)", (ITEM_INTERFACE,)), "(a{sv})")
        return reply.unpack()[0]

    def menu_path(self):
        return self.properties()["Menu"]

    def layout(self):
        # What a panel asks before it shows the menu.
        self.call(self.menu_path(), MENU_INTERFACE, "AboutToShow", GLib.Variant("(i)", (0,)), "(b)")
        reply = self.call(self.menu_path(), MENU_INTERFACE, "GetLayout", GLib.Variant("(iias)", (0, -1, [])),
                          "(u(ia{sv}av))")
        return reply.unpack()[1]

    def event(self, item_id, kind):
        self.call(self.menu_path(), MENU_INTERFACE, "Event",
                  GLib.Variant("(isvu)", (item_id, kind, GLib.Variant("i", 0), 0)), None)

    def click_icon(self, method, x, y):
        """What a panel that does not open the menu itself sends on a click on the icon:
        lxqt-panel sends Activate on the left button, a panel without a menu ContextMenu."""
        self.call(self.path, ITEM_INTERFACE, method, GLib.Variant("(ii)", (x, y)), None)

    def click(self, item_id, ends_program=False):
        self.event(0, "opened")
        self.event(item_id, "clicked")
        if not ends_program:  # after "quit" there is nobody left to tell
            self.event(0, "closed")


class Program:
    """The program under test, with its output collected line by line."""

    def __init__(self, argv, env):
        self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, encoding="utf-8", errors="replace")
        self.stdout, self.stderr = [], []
        self._readers = [threading.Thread(target=self._read, args=(self.proc.stdout, self.stdout), daemon=True),
                         threading.Thread(target=self._read, args=(self.proc.stderr, self.stderr), daemon=True)]
        for reader in self._readers:
            reader.start()

    @staticmethod
    def _read(stream, lines):
        for line in stream:
            lines.append(line.rstrip("\n"))

    def exited(self):
        return self.proc.poll() is not None

    def wait_exit(self, seconds):
        wait_until(self.exited, seconds, "the program to end")
        for reader in self._readers:
            reader.join(5)
        return self.proc.returncode

    def stop(self):
        if not self.exited():
            self.proc.kill()
            self.proc.wait(10)

    def output(self):
        return "stdout:\n  " + "\n  ".join(self.stdout) + "\nstderr:\n  " + "\n  ".join(self.stderr[-40:])


class Rig:
    def __init__(self, args):
        self.args = args
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.scratch = tempfile.mkdtemp(prefix="mirvo-tray-")
        self.opened_file = os.path.join(self.scratch, "opened-urls")
        self.env = self._environment()
        self.programs = []
        self.watchers = []
        self.x11 = None
        self.wayland = None
        if args.display == "wayland":
            self.wayland = WaylandDisplay(sys.stderr)
            self.env.update(self.wayland.env)
            for name in self.wayland.unset:
                self.env.pop(name, None)
        elif args.kind == "program":
            from x11_windows import X11
            self.x11 = X11()

    def _environment(self):
        env = dict(os.environ)
        for name in ("home", "data", "config", "cache", "state", "runtime"):
            path = os.path.join(self.scratch, name)
            os.makedirs(path, mode=0o700)
        env.update(HOME=os.path.join(self.scratch, "home"),
                   XDG_DATA_HOME=os.path.join(self.scratch, "data"),
                   XDG_CONFIG_HOME=os.path.join(self.scratch, "config"),
                   XDG_CACHE_HOME=os.path.join(self.scratch, "cache"),
                   XDG_STATE_HOME=os.path.join(self.scratch, "state"),
                   XDG_RUNTIME_DIR=os.path.join(self.scratch, "runtime"),
                   NO_AT_BRIDGE="1")
        # The default https handler of this test: it writes down the address it was given.
        recorder = os.path.join(self.scratch, "record-url")
        with open(recorder, "w") as script:
            script.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{self.opened_file}'\n")
        os.chmod(recorder, 0o755)
        applications = os.path.join(self.scratch, "data", "applications")
        os.makedirs(applications)
        with open(os.path.join(applications, "mirvo-tray-test-browser.desktop"), "w") as desktop:
            desktop.write("[Desktop Entry]\nType=Application\nName=Tray test browser\n"
                          f"Exec={recorder} %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n"
                          "NoDisplay=true\n")
        with open(os.path.join(self.scratch, "config", "mimeapps.list"), "w") as mimeapps:
            mimeapps.write("[Default Applications]\n"
                           "x-scheme-handler/https=mirvo-tray-test-browser.desktop\n"
                           "x-scheme-handler/http=mirvo-tray-test-browser.desktop\n")
        # Never let "site" reach a real browser: make sure GIO picks the recorder.
        handler = subprocess.run(
            [sys.executable, "-c", "import gi; gi.require_version('Gio', '2.0'); from gi.repository import Gio; "
             "print(Gio.AppInfo.get_default_for_uri_scheme('https').get_id())"],
            env=env, capture_output=True, text=True, timeout=30).stdout.strip()
        check(handler == "mirvo-tray-test-browser.desktop", f"the default https handler is {handler!r}")
        return env

    def watcher(self):
        watcher = Watcher(self.bus)
        self.watchers.append(watcher)
        return watcher

    def start(self, env_changes=None):
        env = dict(self.env)
        env.update(env_changes or {})
        program = Program([self.args.program], env)
        self.programs.append(program)
        return program

    def close(self):
        for program in self.programs:
            program.stop()
        if self.x11:
            self.x11.close()
        if self.wayland:
            self.wayland.stop()
        shutil.rmtree(self.scratch, ignore_errors=True)

    # --- what the panel sees -------------------------------------------------------------

    def registered_item(self, watcher, program, since=0):
        registration = wait_until(
            lambda: watcher.registrations[since:] and watcher.registrations[since] or program.exited() and "ended",
            30, "the tray icon to register with the watcher")
        check(registration != "ended", "the program ended before its tray icon registered\n" + program.output())
        return Item(self.bus, registration)

    def check_item(self, item):
        properties = item.properties()
        check(properties.get("ToolTip") is not None, f"no ToolTip among {sorted(properties)}")
        _icon_name, _icon, tooltip_title, _text = properties["ToolTip"]
        check(tooltip_title == TOOLTIP, f"tooltip {tooltip_title!r}")
        check(properties.get("ItemIsMenu") is True, "ItemIsMenu is not true: a click would not open the menu")
        check(properties.get("Status") == "Active", f"status {properties.get('Status')!r}")
        check(properties.get("Category") == "ApplicationStatus", f"category {properties.get('Category')!r}")
        check(bool(properties.get("Id")) and bool(properties.get("Title")), "no Id or Title")
        # The theme's icon is named only where it is installed: panels that prefer the name
        # (lxqt-panel) draw a generic icon, not the pixmap, for a name their theme lacks.
        installed = any(glob.glob(os.path.join(data, "icons", "hicolor", "*", "apps", APP_ID + ".png"))
                        for data in os.environ.get("XDG_DATA_DIRS", "/usr/share").split(":"))
        check(properties.get("IconName") == (APP_ID if installed and self.args.kind == "program" else ""),
              f"IconName {properties.get('IconName')!r} with the icon {'' if installed else 'not '}installed")

        pixmaps = properties.get("IconPixmap") or []
        check(len(pixmaps) >= 1, "no IconPixmap")
        width, height, data = pixmaps[0]
        data = bytes(data)
        check((width, height) == (32, 32), f"icon is {width}×{height}")
        check(len(data) == 32 * 32 * 4, f"icon has {len(data)} bytes")
        check(any(data[i] for i in range(0, len(data), 4)), "icon is fully transparent")
        with open(self.args.icon, "rb") as source:
            rgba = source.read()
        argb = bytearray()
        for i in range(0, len(rgba), 4):
            argb += bytes((rgba[i + 3], rgba[i], rgba[i + 1], rgba[i + 2]))
        check(data == bytes(argb), "icon pixels differ from the program's 32×32 icon in ARGB32 network order")

        menu_path = properties.get("Menu")
        check(menu_path and menu_path != "/", f"menu path {menu_path!r}")
        return self.check_menu(item)

    def check_menu(self, item):
        """Answers the dbusmenu item id for each menu entry id."""
        root_id, _root_properties, children = item.layout()
        check(root_id == 0, f"layout root {root_id}")
        check(len(children) == len(MENU), f"{len(children)} menu items: {children}")
        ids = {}
        for (entry_id, text), child in zip(MENU, children):
            child_id, child_properties, grandchildren = child
            label = child_properties.get("label")
            check(label == text, f"menu item {len(ids) + 1} is {label!r}, expected {text!r}")
            check(child_properties.get("type", "standard") == "standard", f"{text}: type {child_properties}")
            check(child_properties.get("enabled", True) is True, f"{text} is disabled")
            check(child_properties.get("visible", True) is True, f"{text} is hidden")
            check("shortcut" not in child_properties, f"{text} has a shortcut")
            check("toggle-type" not in child_properties, f"{text} is a check item")
            check(not grandchildren and "children-display" not in child_properties, f"{text} has a submenu")
            ids[entry_id] = child_id
        return ids

    # --- what the menu did -----------------------------------------------------------------

    def opened_urls(self):
        try:
            with open(self.opened_file) as opened:
                return opened.read().splitlines()
        except FileNotFoundError:
            return []

    def expect_site(self, program, before):
        if self.args.kind == "stand-in":
            wait_until(lambda: len(program.stdout) > before, 10, "the opener to be called")
            check(program.stdout[before] == "open " + self.args.app_url,
                  f"menu handler did {program.stdout[before:]!r}, expected the opener with the web application")
        else:
            wait_until(lambda: self.opened_urls(), 20, "the default https handler to be started")
            check(self.opened_urls() == [self.args.app_url], f"default handler got {self.opened_urls()}")

    def main_window(self, program):
        def find():
            for window in reversed(self.x11.stacking()):
                if (self.x11.pid(window) == program.proc.pid and self.x11.is_viewable(window)
                        and self.x11.title(window) == WINDOW_TITLE):
                    return window
            return None
        return wait_until(find, 60, f"the program's window {WINDOW_TITLE!r} to be mapped")

    def pop_up_menu(self, item, program, method, at):
        """Clicks the icon as a panel that leaves the menu to the item and answers the
        program's menu window, which must open at the pointer."""
        subprocess.run(["xdotool", "mousemove", str(at[0]), str(at[1])], check=True, timeout=10)
        item.click_icon(method, *at)

        def find():
            for window in reversed(self.x11.stacking()):
                if (self.x11.pid(window) == program.proc.pid and self.x11.is_viewable(window)
                        and "_NET_WM_WINDOW_TYPE_POPUP_MENU" in self.x11.window_types(window)):
                    return window
            return None
        menu = wait_until(find, 10, f"the program's menu to pop up after {method}")
        x, y, _width, _height = self.x11.geometry(menu)
        check((x, y) == at, f"the menu opened at {x},{y}, the pointer is at {at[0]},{at[1]}")
        return menu

    def wayland_window(self, program):
        """The program's window, as a toplevel that the compositor has and that has a size."""
        def find():
            check(not program.exited(), "the program ended before its window showed\n" + program.output())
            window = self.wayland.toplevel(WINDOW_TITLE)
            return window if window and "min" in window else None
        return wait_until(find, 60, f"the program's window {WINDOW_TITLE!r} on the compositor")

    def window_on_top_with_focus(self, window):
        stack = self.x11.stacking()
        viewable = [w for w in stack if self.x11.is_viewable(w)]
        return viewable and viewable[-1] == window and self.x11.contains(window, self.x11.focus())

    # --- scenarios -------------------------------------------------------------------------

    def menu_actions(self):
        """Watcher first; the menu's items do their work; "quit" ends the program cleanly."""
        watcher = self.watcher()
        program = self.start()
        item = self.registered_item(watcher, program)
        ids = self.check_item(item)
        print(f"registered {item.name}; menu ids {ids}", flush=True)

        window = None
        if self.x11:
            window = self.main_window(program)
        if self.wayland:
            self.wayland_window(program)

        # An item the menu does not have, and the menu itself, do nothing: the next click's
        # effect is the first thing that shows.
        before = len(program.stdout)
        try:
            item.event(max(ids.values()) + 100, "clicked")
        except GLib.Error:
            pass  # an unknown item may be refused
        item.event(0, "clicked")
        item.click(ids["site"])
        self.expect_site(program, before)
        if self.x11:
            check(self.x11.is_viewable(window), "the window went away after \"site\"")

        if self.x11:
            cover = self.x11.create_cover("cover")
            check(self.window_on_top_with_focus(cover) and not self.window_on_top_with_focus(window),
                  "the cover did not get in front of the window with the focus")
            print(f"window {window:#x} is behind the cover {cover:#x}, which has the focus", flush=True)
            before = len(program.stdout)
            item.click(ids["open"])
            wait_until(lambda: self.window_on_top_with_focus(window), 10,
                       "the window to come in front of the cover with the keyboard focus")
            print(f"after \"open\": window {window:#x} on top, focus {self.x11.focus():#x}", flush=True)
            self.x11.destroy(cover)
        elif self.wayland:
            item.click(ids["open"])
            time.sleep(1)  # whatever "open" does to the window has reached the compositor by now
            check(not program.exited(), "the program ended after \"open\"\n" + program.output())
            self.wayland_window(program)
        else:
            before = len(program.stdout)
            item.click(ids["open"])
            wait_until(lambda: len(program.stdout) > before, 10, "the shell to be asked to show the window")
            check(program.stdout[before:] == ["show_and_focus main"], f"menu handler did {program.stdout[before:]!r}")

        item.click(ids["quit"], ends_program=True)
        code = program.wait_exit(15)
        check(code == 0, f"exit code {code} after \"quit\"\n" + program.output())
        check(not name_has_owner(self.bus, item.name), "the item is still on the bus after the program ended")
        if self.args.kind == "stand-in":
            check(program.stdout[-1] == "exit 0", f"stand-in output {program.stdout}")
        check(sum(NO_WATCHER_LINE in line for line in program.stderr) == 0, "complained about a missing watcher")
        watcher.close()

    def late_watcher(self):
        """No panel at start: one line on stderr, the program runs on; every watcher that
        appears later gets the item."""
        check(not name_has_owner(self.bus, WATCHER_NAME), "a watcher is already on the bus")
        program = self.start()
        wait_until(lambda: any(NO_WATCHER_LINE in line for line in program.stderr) or program.exited(), 60,
                   "the line about the missing watcher")
        check(not program.exited(), "the program ended without a watcher\n" + program.output())
        if self.x11:
            self.main_window(program)
        if self.wayland:
            self.wayland_window(program)

        watcher = self.watcher()
        item = self.registered_item(watcher, program)
        self.check_menu(item)
        watcher.close()

        # A panel that restarts is a new watcher.
        watcher = self.watcher()
        again = self.registered_item(watcher, program)
        check(again.name == item.name, f"registered as {again.name} after {item.name}")
        ids = self.check_menu(again)

        again.click(ids["quit"], ends_program=True)
        code = program.wait_exit(15)
        check(code == 0, f"exit code {code} after \"quit\"\n" + program.output())
        lines = [line for line in program.stderr if NO_WATCHER_LINE in line]
        check(len(lines) == 1, f"{len(lines)} lines about the missing watcher: {lines}")
        watcher.close()

    def click_without_menu(self):
        """A panel that does not open the menu itself: on X11 the program pops the same menu up
        at the pointer, chosen from with the keyboard here; on Wayland and without a display the
        click shows the window."""
        watcher = self.watcher()
        program = self.start()
        item = self.registered_item(watcher, program)
        if self.x11:
            window = self.main_window(program)
            cover = self.x11.create_cover("cover")
            menu = self.pop_up_menu(item, program, "Activate", (600, 500))
            subprocess.run(["xdotool", "key", "--delay", "100", "Down", "Return"], check=True, timeout=10)
            wait_until(lambda: self.window_on_top_with_focus(window), 10,
                       "\"open\" from the popped-up menu to bring the window in front with the keyboard focus")
            check(not self.x11.is_viewable(menu), "the menu stayed open after its item was chosen")
            self.x11.destroy(cover)
            self.pop_up_menu(item, program, "ContextMenu", (40, 30))
            subprocess.run(["xdotool", "key", "--delay", "100", "Up", "Return"], check=True, timeout=10)
        elif self.wayland:
            # No pointer position to open a menu at: the click shows the window instead, and no
            # popup reaches the compositor.
            self.wayland_window(program)
            popups = self.wayland.popups()
            for method in ("Activate", "ContextMenu"):
                item.click_icon(method, 600, 500)
            time.sleep(1)  # whatever the clicks do has reached the compositor by now
            check(not program.exited(), "the program ended after a click on its icon\n" + program.output())
            self.wayland_window(program)
            check(self.wayland.popups() == popups, "a click on the icon opened a popup on the compositor")
            item.click(self.check_menu(item)["quit"], ends_program=True)
        else:
            wait_until(lambda: "ready" in program.stdout, 10, "the host to say it is ready")
            for method in ("Activate", "ContextMenu"):
                before = len(program.stdout)
                item.click_icon(method, 600, 500)
                wait_until(lambda: len(program.stdout) > before, 10, f"the shell to be asked by {method}")
                check(program.stdout[before:] == ["show_and_focus main"],
                      f"{method} did {program.stdout[before:]!r}, expected the window shown")
            item.click(self.check_menu(item)["quit"], ends_program=True)
        code = program.wait_exit(15)
        check(code == 0, f"exit code {code} after \"quit\"\n" + program.output())
        watcher.close()

    def no_session_bus(self):
        """Without a session bus the tray cannot be created, and start-up fails."""
        program = self.start({"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(self.scratch, "no-bus")})
        code = program.wait_exit(60)
        check(code != 0, "the program started without its tray icon\n" + program.output())
        check(any(TRAY_FAILURE in line for line in program.stderr), "no reason given\n" + program.output())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--kind", choices=("stand-in", "program"), required=True)
    parser.add_argument("--display", choices=("x11", "wayland"), default="x11",
                        help="with wayland, the test starts a headless Wayland compositor for the program")
    parser.add_argument("--app-url", required=True)
    parser.add_argument("--icon", required=True, help="the program's 32×32 RGBA icon")
    parser.add_argument("--watchdog", type=int, default=150, help="seconds before the whole test fails")
    parser.add_argument("scenarios", nargs="*", default=["menu_actions", "late_watcher", "click_without_menu", "no_session_bus"])
    args = parser.parse_args()

    rig = Rig(args)

    def watchdog(_signal, _frame):
        rig.close()
        print(f"FAIL: watchdog: the test took longer than {args.watchdog} s", flush=True)
        os._exit(1)

    signal.signal(signal.SIGALRM, watchdog)
    signal.alarm(args.watchdog)
    failed = False
    try:
        for name in args.scenarios:
            started = time.monotonic()
            try:
                getattr(rig, name)()
                print(f"ok   {name} ({time.monotonic() - started:.1f} s)", flush=True)
            except (Failure, GLib.Error) as error:
                failed = True
                print(f"FAIL {name}: {error}", flush=True)
                for program in rig.programs:
                    program.stop()
                    print(program.output(), flush=True)
            rig.programs = [p for p in rig.programs if not p.exited()]
            for watcher in rig.watchers:
                watcher.close()
            rig.watchers = []
    finally:
        rig.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
