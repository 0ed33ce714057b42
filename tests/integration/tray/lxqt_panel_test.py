#!/usr/bin/python3
"""The program's tray icon in a real panel: lxqt-panel's status notifier under Xvfb, clicked with
the pointer as a user would. lxqt-panel never reads ItemIsMenu: its left click sends Activate,
on which the program pops its own menu up; its right click opens the panel's menu, built from
the exported dbusmenu. Run inside xvfb-run and dbus-run-session."""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from tray_panel_test import Failure, Program, check, name_has_owner, wait_until  # noqa: E402
from x11_windows import X11  # noqa: E402

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
POPUP_MENU = "_NET_WM_WINDOW_TYPE_POPUP_MENU"

# One panel at the bottom with the status notifier alone, so the program's icon is all it draws.
PANEL_CONF = """panels=panel1

[panel1]
plugins=statusnotifier
position=Bottom
desktop=0
panelSize=32
iconSize=22

[statusnotifier]
alignment=Left
type=statusnotifier
"""


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=10)


class Desktop:
    def __init__(self, args):
        self.args = args
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.x11 = X11()
        self.scratch = tempfile.mkdtemp(prefix="mirvo-lxqt-")
        self.env = dict(os.environ, NO_AT_BRIDGE="1")
        for name in ("home", "config", "data", "cache", "runtime"):
            os.makedirs(os.path.join(self.scratch, name), mode=0o700)
        self.env.update(HOME=os.path.join(self.scratch, "home"),
                        XDG_CONFIG_HOME=os.path.join(self.scratch, "config"),
                        XDG_DATA_HOME=os.path.join(self.scratch, "data"),
                        XDG_CACHE_HOME=os.path.join(self.scratch, "cache"),
                        XDG_RUNTIME_DIR=os.path.join(self.scratch, "runtime"))
        self.processes = []

    def start(self, argv):
        process = Program(argv, self.env)
        self.processes.append(process)
        return process

    def close(self):
        for process in self.processes:
            process.stop()
        self.x11.close()
        shutil.rmtree(self.scratch, ignore_errors=True)

    def registered_items(self):
        reply = self.bus.call_sync(WATCHER_NAME, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
                                   GLib.Variant("(ss)", (WATCHER_NAME, "RegisteredStatusNotifierItems")),
                                   GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()[0]

    def popup_menu_of(self, process):
        for window in reversed(self.x11.stacking()):
            if (self.x11.pid(window) == process.proc.pid and self.x11.is_viewable(window)
                    and POPUP_MENU in self.x11.window_types(window)):
                return window
        return None

    def icon_centre(self, panel):
        """Where the panel drew the one icon it holds: the box of what is not its background."""
        x, y, _width, _height = self.x11.geometry(panel)
        shot = os.path.join(self.scratch, "panel.png")
        subprocess.run(["import", "-window", hex(panel), shot], check=True, timeout=30)
        trimmed = subprocess.run(["convert", shot, "-trim", "-format", "%w %h %X %Y", "info:"],
                                 capture_output=True, text=True, timeout=30).stdout.split()
        if len(trimmed) != 4 or int(trimmed[0]) < 8:
            return None
        width, height, left, top = (int(value) for value in trimmed)
        return x + left + width // 2, y + top + height // 2

    def run(self):
        conf = os.path.join(self.scratch, "panel.conf")
        with open(conf, "w") as out:
            out.write(PANEL_CONF)
        panel_process = self.start(["lxqt-panel", "--config", conf])
        wait_until(lambda: name_has_owner(self.bus, WATCHER_NAME) or panel_process.exited(), 30,
                   "lxqt-panel to own the StatusNotifierWatcher")
        check(not panel_process.exited(), "lxqt-panel ended\n" + panel_process.output())

        program = self.start([self.args.program])
        item = wait_until(lambda: [name for name in self.registered_items() if f"-{program.proc.pid}-" in name]
                          or program.exited() and ["ended"], 60, "the program's item in lxqt-panel")[0]
        check(item != "ended", "the program ended\n" + program.output())

        def find_panel():
            for window in self.x11.stacking():
                if self.x11.pid(window) == panel_process.proc.pid and self.x11.is_viewable(window):
                    geometry = self.x11.geometry(window)
                    if geometry and geometry[2] > 200:
                        return window
            return None
        panel = wait_until(find_panel, 30, "lxqt-panel's window")
        icon = wait_until(lambda: self.icon_centre(panel), 30, "lxqt-panel to draw the program's icon")
        print(f"{item} drawn at {icon[0]},{icon[1]}", flush=True)

        def main_window():
            for window in reversed(self.x11.stacking()):
                if (self.x11.pid(window) == program.proc.pid and self.x11.is_viewable(window)
                        and self.x11.title(window) == "Mirvo — запись встреч"):
                    return window
            return None
        window = wait_until(main_window, 60, "the program's window")
        # Over the window but clear of the panel, holding the keyboard focus.
        cover = self.x11.create_cover("cover", 1000, 900)

        # Left button: the program's own menu, at the pointer; its first item shows the window.
        xdotool("mousemove", str(icon[0]), str(icon[1]), "click", "1")
        menu = wait_until(lambda: self.popup_menu_of(program), 15, "the program's menu after a left click")
        # Flipped up off the panel: its bottom edge is at the pointer's pixel, one below its top.
        x, y, _width, height = self.x11.geometry(menu)
        check(x == icon[0] and y + height in (icon[1], icon[1] + 1),
              f"the menu is at {x},{y} ({height} high), not just above the pointer at {icon[0]},{icon[1]}")
        xdotool("key", "--delay", "100", "Down", "Return")

        def window_in_front():
            viewable = [w for w in self.x11.stacking() if self.x11.is_viewable(w)]
            return (viewable and viewable[-1] == window
                    and self.x11.contains(window, self.x11.focus()))
        wait_until(window_in_front, 15, "\"Открыть Mirvo\" to bring the window in front with the keyboard focus")
        self.x11.destroy(cover)

        # Right button: the panel's menu from the exported dbusmenu; its last item ends the program.
        xdotool("mousemove", str(icon[0]), str(icon[1]), "click", "3")
        wait_until(lambda: self.popup_menu_of(panel_process), 15, "lxqt-panel's menu after a right click")
        check(self.popup_menu_of(program) is None, "the program popped its own menu up as well")
        xdotool("key", "--delay", "100", "Up", "Return")
        code = program.wait_exit(20)
        check(code == 0, f"exit code {code} after \"Выход\"\n" + program.output())
        wait_until(lambda: item not in self.registered_items(), 15, "the item to leave lxqt-panel")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--watchdog", type=int, default=150, help="seconds before the test fails")
    args = parser.parse_args()

    desktop = Desktop(args)

    def watchdog(_signal, _frame):
        desktop.close()
        print(f"FAIL: watchdog: the test took longer than {args.watchdog} s", flush=True)
        os._exit(1)

    signal.signal(signal.SIGALRM, watchdog)
    signal.alarm(args.watchdog)
    try:
        desktop.run()
        print("ok   lxqt-panel", flush=True)
        return 0
    except (Failure, GLib.Error) as error:
        print(f"FAIL lxqt-panel: {error}", flush=True)
        for process in desktop.processes:
            process.stop()
            print(process.output(), flush=True)
        return 1
    finally:
        desktop.close()


if __name__ == "__main__":
    sys.exit(main())
