"""Plays the desktop panel on the private session bus: owns org.kde.StatusNotifierWatcher, takes the
items' registrations, and clicks an item of an item's menu through com.canonical.dbusmenu."""
import sys
import threading
import time
from pathlib import Path

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "support"))
from status_notifier_watcher import WATCHER_XML  # noqa: E402


class TrayHost:
    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.lock = threading.Lock()
        self.items = []  # (bus name, object path) in order of registration
        self.context = GLib.MainContext()
        self.loop = GLib.MainLoop(self.context)
        owned = threading.Event()
        self.thread = threading.Thread(target=self.serve, args=(owned,), daemon=True)
        self.thread.start()
        if not owned.wait(10):
            raise RuntimeError("could not own org.kde.StatusNotifierWatcher")

    def serve(self, owned):
        self.context.push_thread_default()
        interface = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        self.bus.register_object("/StatusNotifierWatcher", interface, self.on_call, self.on_property, None)
        Gio.bus_own_name_on_connection(self.bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                                       lambda *_: owned.set(), None)
        self.loop.run()

    def on_call(self, _bus, sender, _path, _interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            service = parameters.unpack()[0]
            # Items name either their bus name or, as some libraries do, just their object path.
            item = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
            with self.lock:
                self.items.append(item)
            self.bus.emit_signal(None, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                 "StatusNotifierItemRegistered", GLib.Variant("(s)", (item[0] + item[1],)))
        invocation.return_value(None)

    def on_property(self, _bus, _sender, _path, _interface, name):
        with self.lock:
            items = [bus + path for bus, path in self.items]
        return {"RegisteredStatusNotifierItems": GLib.Variant("as", items),
                "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
                "ProtocolVersion": GLib.Variant("i", 0)}.get(name)

    def process_id(self, bus_name):
        answer = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "GetConnectionUnixProcessID", GLib.Variant("(s)", (bus_name,)),
                                    GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 5000, None)
        return answer.unpack()[0]

    def wait_for_item_of(self, pid, timeout=20):
        """The (bus name, path) of the item that the process pid registered."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                items = list(self.items)
            for bus_name, path in items:
                try:
                    if self.process_id(bus_name) == pid:
                        return bus_name, path
                except GLib.Error:
                    pass  # an item of an earlier run, gone by now
            time.sleep(0.1)
        raise AssertionError("process " + str(pid) + " registered no tray item")

    def item_property(self, item, name):
        bus_name, path = item
        answer = self.bus.call_sync(bus_name, path, "org.freedesktop.DBus.Properties", "Get",
                                    GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)),
                                    GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 5000, None)
        return answer.unpack()[0]

    def menu_labels(self, item):
        """{label: id} of the item's menu entries."""
        bus_name = item[0]
        layout = self.bus.call_sync(bus_name, self.item_property(item, "Menu"), "com.canonical.dbusmenu",
                                    "GetLayout", GLib.Variant("(iias)", (0, -1, [])), None, Gio.DBusCallFlags.NONE,
                                    5000, None).unpack()[1]
        return {child[1].get("label"): child[0] for child in layout[2]}

    def click(self, item, label):
        entry = self.menu_labels(item)[label]
        self.bus.call_sync(item[0], self.item_property(item, "Menu"), "com.canonical.dbusmenu", "Event",
                           GLib.Variant("(isvu)", (entry, "clicked", GLib.Variant("i", 0), 0)), None,
                           Gio.DBusCallFlags.NONE, 5000, None)

    def stop(self):
        self.context.invoke_full(GLib.PRIORITY_DEFAULT, self.loop.quit)
        self.thread.join(5)
