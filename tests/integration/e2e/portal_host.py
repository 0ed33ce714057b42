"""Plays the desktop portal on the private session bus: owns org.freedesktop.portal.Desktop, answers
org.freedesktop.portal.Inhibit's Inhibit with a request of its own, and notes each Inhibit and each
Close of such a request, in order. It can leave the bus for a while, as on a desktop without it."""
import contextlib
import itertools
import threading
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

PORTAL_XML = """
<node>
  <interface name="org.freedesktop.portal.Inhibit">
    <method name="Inhibit">
      <arg type="s" name="window" direction="in"/>
      <arg type="u" name="flags" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
  </interface>
</node>"""

REQUEST_XML = """
<node>
  <interface name="org.freedesktop.portal.Request">
    <method name="Close"/>
  </interface>
</node>"""


class PortalHost:
    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.lock = threading.Lock()
        self.calls = []  # ("inhibit", flags, reason, handle) or ("close", handle)
        self.numbers = itertools.count(1)
        self.context = GLib.MainContext()
        self.loop = GLib.MainLoop(self.context)
        owned = threading.Event()
        self.thread = threading.Thread(target=self.serve, args=(owned,), daemon=True)
        self.thread.start()
        if not owned.wait(10):
            raise RuntimeError("could not own org.freedesktop.portal.Desktop")

    def serve(self, owned):
        self.context.push_thread_default()
        interface = Gio.DBusNodeInfo.new_for_xml(PORTAL_XML).interfaces[0]
        self.bus.register_object("/org/freedesktop/portal/desktop", interface, self.on_inhibit, None, None)
        Gio.bus_own_name_on_connection(self.bus, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE,
                                       lambda *_: owned.set(), None)
        self.loop.run()

    def on_inhibit(self, _bus, _sender, _path, _interface, _method, parameters, invocation):
        _window, flags, options = parameters.unpack()
        handle = "/org/freedesktop/portal/desktop/request/mirvo_test/" + str(next(self.numbers))
        request = Gio.DBusNodeInfo.new_for_xml(REQUEST_XML).interfaces[0]
        registration = []

        def on_close(_bus, _sender, path, _interface, _method, _parameters, close_invocation):
            with self.lock:
                self.calls.append(("close", path))
            self.bus.unregister_object(registration[0])
            close_invocation.return_value(None)

        registration.append(self.bus.register_object(handle, request, on_close, None, None))
        with self.lock:
            self.calls.append(("inhibit", flags, options.get("reason"), handle))
        invocation.return_value(GLib.Variant("(o)", (handle,)))

    @contextlib.contextmanager
    def away(self):
        """The portal's name has no owner for the duration of the block, and is taken back after."""
        self.name_call("ReleaseName", 1)  # 1: released
        try:
            yield
        finally:
            self.name_call("RequestName", 1, 0)  # 1: the primary owner again

    def name_call(self, method, expected, *flags):
        arguments = GLib.Variant("(s" + "u" * len(flags) + ")", ("org.freedesktop.portal.Desktop", *flags))
        reply = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                                   arguments, GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 5000, None)
        if reply.unpack()[0] != expected:
            raise RuntimeError(method + " of the portal's name answered " + str(reply.unpack()[0]))

    def noted(self):
        with self.lock:
            return list(self.calls)

    def wait_for(self, what, count, timeout=15):
        """Waits until `count` calls are noted; the watchdog of the run stands behind the timeout."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            calls = self.noted()
            if len(calls) >= count:
                return calls
            time.sleep(0.1)
        raise AssertionError("the portal did not see " + what + "; it saw " + str(self.noted()))

    def stop(self):
        self.loop.quit()
