"""Just enough Xlib, through ctypes, to look at stacking and keyboard focus under Xvfb."""

import ctypes
import ctypes.util

Window = ctypes.c_ulong
Atom = ctypes.c_ulong

IS_VIEWABLE = 2
REVERT_TO_PARENT = 2
CURRENT_TIME = 0
ANY_PROPERTY_TYPE = 0


class XWindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
        ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
        ("root", Window), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
        ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
        ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
        ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
        ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p),
    ]


ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


class X11:
    def __init__(self):
        self.lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        lib = self.lib
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XDefaultRootWindow.restype = Window
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                                   ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
        lib.XFree.argtypes = [ctypes.c_void_p]
        lib.XInternAtom.restype = Atom
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XGetAtomName.restype = ctypes.c_void_p
        lib.XGetAtomName.argtypes = [ctypes.c_void_p, Atom]
        lib.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, Window, Atom, ctypes.c_long, ctypes.c_long, ctypes.c_int, Atom,
            ctypes.POINTER(Atom), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        lib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(XWindowAttributes)]
        lib.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(Window), ctypes.POINTER(ctypes.c_int)]
        lib.XCreateSimpleWindow.restype = Window
        lib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                            ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        lib.XMapRaised.argtypes = [ctypes.c_void_p, Window]
        lib.XStoreName.argtypes = [ctypes.c_void_p, Window, ctypes.c_char_p]
        lib.XSetInputFocus.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_ulong]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XDestroyWindow.argtypes = [ctypes.c_void_p, Window]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        lib.XSetErrorHandler.argtypes = [ERROR_HANDLER]
        # Windows of the program may vanish while they are looked at; Xlib's default handler
        # would end this process on the BadWindow that follows.
        self.errors = 0
        self._handler = ERROR_HANDLER(self._on_error)
        lib.XSetErrorHandler(self._handler)
        self.display = lib.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the X display")
        self.root = lib.XDefaultRootWindow(self.display)

    def _on_error(self, _display, _event):
        self.errors += 1
        return 0

    def close(self):
        self.lib.XCloseDisplay(self.display)

    def sync(self):
        self.lib.XSync(self.display, 0)

    def stacking(self):
        """Top-level windows, bottom to top."""
        return self.children_of(self.root)

    def children_of(self, window):
        """Child windows, bottom to top."""
        root, parent = Window(), Window()
        children, count = ctypes.POINTER(Window)(), ctypes.c_uint()
        if not self.lib.XQueryTree(self.display, window, ctypes.byref(root), ctypes.byref(parent),
                                   ctypes.byref(children), ctypes.byref(count)):
            return []
        windows = [children[i] for i in range(count.value)]
        if children:
            self.lib.XFree(children)
        return windows

    def contains(self, ancestor, window):
        if window == ancestor:
            return True
        return any(self.contains(child, window) for child in self.children_of(ancestor))

    def property_bytes(self, window, name):
        atom = self.lib.XInternAtom(self.display, name.encode(), 0)
        actual_type, actual_format = Atom(), ctypes.c_int()
        items, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        status = self.lib.XGetWindowProperty(self.display, window, atom, 0, 1 << 16, 0, ANY_PROPERTY_TYPE,
                                             ctypes.byref(actual_type), ctypes.byref(actual_format),
                                             ctypes.byref(items), ctypes.byref(after), ctypes.byref(data))
        if status != 0 or not data.value:
            return None
        try:
            if actual_format.value == 32:  # Xlib hands 32-bit items over as longs
                values = ctypes.cast(data, ctypes.POINTER(ctypes.c_long))
                return [values[i] for i in range(items.value)]
            size = items.value * actual_format.value // 8
            return ctypes.string_at(data.value, size)
        finally:
            self.lib.XFree(data)

    def pid(self, window):
        value = self.property_bytes(window, "_NET_WM_PID")
        return value[0] if isinstance(value, list) and value else None

    def title(self, window):
        value = self.property_bytes(window, "_NET_WM_NAME")
        return value.decode("utf-8", "replace") if isinstance(value, bytes) else None

    def window_types(self, window):
        """The names in _NET_WM_WINDOW_TYPE, such as "_NET_WM_WINDOW_TYPE_POPUP_MENU"."""
        atoms = self.property_bytes(window, "_NET_WM_WINDOW_TYPE")
        names = []
        for atom in atoms if isinstance(atoms, list) else []:
            name = self.lib.XGetAtomName(self.display, atom)
            if name:
                names.append(ctypes.string_at(name).decode())
                self.lib.XFree(name)
        return names

    def geometry(self, window):
        """(x, y, width, height) of a top-level window, or None when it is gone."""
        attributes = XWindowAttributes()
        if not self.lib.XGetWindowAttributes(self.display, window, ctypes.byref(attributes)):
            return None
        return attributes.x, attributes.y, attributes.width, attributes.height

    def is_viewable(self, window):
        attributes = XWindowAttributes()
        if not self.lib.XGetWindowAttributes(self.display, window, ctypes.byref(attributes)):
            return False
        return attributes.map_state == IS_VIEWABLE

    def focus(self):
        focus, revert = Window(), ctypes.c_int()
        self.lib.XGetInputFocus(self.display, ctypes.byref(focus), ctypes.byref(revert))
        return focus.value

    def create_cover(self, title, width=4000, height=4000):
        """A mapped window at the top left (by default over the whole screen), raised and holding
        the keyboard focus."""
        window = self.lib.XCreateSimpleWindow(self.display, self.root, 0, 0, width, height, 0, 0, 0x808080)
        self.lib.XStoreName(self.display, window, title.encode())
        self.lib.XMapRaised(self.display, window)
        self.sync()
        self.lib.XSetInputFocus(self.display, window, REVERT_TO_PARENT, CURRENT_TIME)
        self.sync()
        return window

    def destroy(self, window):
        self.lib.XDestroyWindow(self.display, window)
        self.sync()
