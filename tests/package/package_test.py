#!/usr/bin/python3
"""Checks the Debian package that scripts/package.sh built: its name and version, its Depends
against the program's libraries, its files, lintian, the desktop entry and AppStream validators,
and the program unpacked from it starting under Xvfb as if installed.

Run inside xvfb-run and dbus-run-session: package_test.py build-package/mirvo_<version>_amd64.deb"""

import argparse
import configparser
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
APP_ID = "ru.mirvo.desktop"
WINDOW_TITLE = "Mirvo — запись встреч"
ICON_SIZES = ("16x16", "24x24", "32x32", "48x48", "64x64", "256x256")
HTTPS_MODULE = "/usr/lib/x86_64-linux-gnu/mirvo/mirvo-https.so"
SOUND_MODULE = "/usr/lib/x86_64-linux-gnu/mirvo/mirvo-sound.so"
FILES = ["/usr/bin/mirvo", HTTPS_MODULE, SOUND_MODULE, f"/usr/share/applications/{APP_ID}", f"/usr/share/metainfo/{APP_ID}.metainfo.xml",
         "/usr/share/doc/mirvo/copyright", "/usr/share/doc/mirvo/changelog.gz", "/usr/share/man/man1/mirvo.1.gz"
         ] + [f"/usr/share/icons/hicolor/{size}/apps/{APP_ID}.png" for size in ICON_SIZES]


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, timeout=kwargs.pop("timeout", 120), **kwargs)


def wait_until(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while True:
        result = predicate()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {seconds} s waiting for {what}")
        time.sleep(0.2)


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as cmake:
        return re.search(r"project\(mirvo VERSION ([0-9.]+)", cmake.read()).group(1)


def field(deb, name):
    return run(["dpkg-deb", "-f", deb, name], check=True).stdout.strip()


def check_control(deb):
    version = project_version()
    check(os.path.basename(deb) == f"mirvo_{version}_amd64.deb", f"{deb} is not named after version {version}")
    check(field(deb, "Package") == "mirvo" and field(deb, "Version") == version
          and field(deb, "Architecture") == "amd64", "the control fields disagree with the file name")
    depends = field(deb, "Depends")
    print(f"Depends: {depends}\nsize: {os.path.getsize(deb)} bytes, installed {field(deb, 'Installed-Size')} KiB",
          flush=True)
    return {alternative.split()[0] for entry in depends.split(",") for alternative in entry.split("|")}


def check_libraries_covered(program, depended):
    """Every library the program (or its module) names comes from a package in Depends, so that
    installing the package brings it."""
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(\S+)\]", run(["readelf", "-d", program], check=True).stdout)
    found = dict(re.findall(r"^\s*(\S+) => (/\S+)", run(["ldd", program], check=True).stdout, re.MULTILINE))
    check(needed, "readelf found no libraries")
    for library in needed:
        check(library in found, f"{library} is not found on this machine")
        path = os.path.realpath(found[library])
        owners = run(["dpkg-query", "-S", path]).stdout
        if not owners:  # merged /usr: dpkg knows the file under /lib
            owners = run(["dpkg-query", "-S", re.sub(r"^/usr/lib/", "/lib/", path)]).stdout
        packages = {owner.split(":")[0] for owner in owners.split(", ") if owner}
        check(packages & depended, f"{library} ({path}, from {packages or 'no package'}) is not in Depends")


def check_files(deb):
    listed = {re.sub(r"^\.", "", line.split()[-1]) for line in run(["dpkg-deb", "-c", deb], check=True).stdout.splitlines()}
    missing = [path for path in FILES if path not in listed]
    check(not missing, f"the package lacks {missing}")


def check_lintian(deb):
    result = run(["lintian", "--fail-on", "error", "--display-info", "--tag-display-limit", "0", deb], timeout=300)
    tags = [line for line in result.stdout.splitlines() if re.match(r"[EWIP]: ", line)]
    print("lintian:\n  " + ("\n  ".join(tags) if tags else "nothing to say"), flush=True)
    check(result.returncode == 0 and not any(tag.startswith("E:") for tag in tags),
          f"lintian reports errors (exit {result.returncode}):\n{result.stdout}{result.stderr}")


def check_metadata(root):
    desktop_path = os.path.join(root, "usr/share/applications", APP_ID)
    validated = run(["desktop-file-validate", desktop_path])
    check(validated.returncode == 0 and not (validated.stdout + validated.stderr).strip(),
          f"desktop-file-validate: {validated.stdout}{validated.stderr}")
    metainfo_path = os.path.join(root, "usr/share/metainfo", APP_ID + ".metainfo.xml")
    validated = run(["appstreamcli", "validate", "--no-net", metainfo_path])
    check(validated.returncode == 0, f"appstreamcli validate: {validated.stdout}{validated.stderr}")

    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(desktop_path, encoding="utf-8")
    desktop = entry["Desktop Entry"]
    check(desktop.get("Name") == "Mirvo" and desktop.get("Exec") == "mirvo", f"Name/Exec: {dict(desktop)}")
    check(desktop.get("Comment") and desktop.get("Comment[ru]"), "no English or no Russian comment")
    check(desktop.get("Icon") == APP_ID, f"Icon={desktop.get('Icon')}")
    metainfo = ElementTree.parse(metainfo_path).getroot()
    check(metainfo.findtext("id") == APP_ID, f"metainfo id {metainfo.findtext('id')!r}")
    launchable = metainfo.find("launchable[@type='desktop-id']")
    check(launchable is not None and launchable.text == APP_ID, "the metainfo does not name the desktop entry")
    release = metainfo.find("releases/release")
    check(release is not None and release.get("version") == project_version(), "the metainfo's release")
    for size in ICON_SIZES:
        identify = run(["identify", "-format", "%wx%h",
                        os.path.join(root, f"usr/share/icons/hicolor/{size}/apps/{APP_ID}.png")], check=True)
        check(identify.stdout == size, f"the {size} icon is {identify.stdout}")
    return desktop.get("StartupWMClass")


def item_icon_name(bus, pid):
    names = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                          None, GLib.VariantType("(as)"), Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
    for name in names:
        if name.startswith(f"org.kde.StatusNotifierItem-{pid}-"):
            reply = bus.call_sync(name, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                                  GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "IconName")),
                                  GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 5000, None)
            return reply.unpack()[0]
    return None


def check_https_module_loads(program, window_id, env, root):
    """A sign-in typed into the page makes the program load its HTTPS module from the unpacked
    library folder (the service itself is out of reach here, which does not matter)."""
    def keys(*args):
        subprocess.run(["xdotool", *args], env=env, check=True, capture_output=True, timeout=30)
    keys("mousemove", "--window", window_id, "190", "8", "click", "1")
    keys("key", "Tab")
    keys("type", "package@example.ru")
    keys("key", "Tab")
    keys("type", "package-test")
    keys("key", "Tab", "Return")
    module = os.path.realpath(os.path.join(root, HTTPS_MODULE.lstrip("/")))

    def loaded():
        check(program.poll() is None, f"the program ended with {program.returncode}")
        with open(f"/proc/{program.pid}/maps") as maps:
            return module in maps.read()
    wait_until(loaded, 30, f"the program to load {module}")


def check_program_runs(root, scratch, startup_wm_class):
    """The unpacked program with the unpacked files in front of the data folders, as if installed."""
    # The service is never reached from a test: its requests go to a proxy that is not there.
    env = dict(os.environ, HTTPS_PROXY="http://127.0.0.1:9", https_proxy="http://127.0.0.1:9", NO_PROXY="", no_proxy="", NO_AT_BRIDGE="1", XDG_DATA_DIRS=os.path.join(root, "usr/share") + ":"
               + os.environ.get("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
    for name in ("home", "config", "cache", "runtime"):
        os.makedirs(os.path.join(scratch, name), mode=0o700)
    env.update(HOME=os.path.join(scratch, "home"), XDG_CONFIG_HOME=os.path.join(scratch, "config"),
               XDG_CACHE_HOME=os.path.join(scratch, "cache"), XDG_RUNTIME_DIR=os.path.join(scratch, "runtime"))
    log = open(os.path.join(scratch, "program.log"), "w+")
    program = subprocess.Popen([os.path.join(root, "usr/bin/mirvo")], env=env, stdin=subprocess.DEVNULL,
                               stdout=log, stderr=subprocess.STDOUT)
    try:
        def window():
            check(program.poll() is None, f"the program ended with {program.returncode}")
            shown = run(["xwininfo", "-name", WINDOW_TITLE], timeout=30)
            return shown.returncode == 0 and "IsViewable" in shown.stdout and shown.stdout
        info = wait_until(window, 90, f"the window {WINDOW_TITLE!r}")
        window_id = re.search(r"Window id: (0x[0-9a-f]+)", info).group(1)
        size = re.search(r"Width: (\d+)\s+Height: (\d+)", info.replace("\n", " ").replace("  ", " "))
        print(f"window {window_id}: {size.group(1)}×{size.group(2)}" if size else f"window {window_id}", flush=True)
        wm_class = run(["xprop", "-id", window_id, "WM_CLASS"], check=True).stdout
        check(wm_class.strip() == f'WM_CLASS(STRING) = "{startup_wm_class}", "{startup_wm_class}"',
              f"{wm_class.strip()}; the desktop entry says StartupWMClass={startup_wm_class}")
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        icon_name = wait_until(lambda: item_icon_name(bus, program.pid), 30, "the tray item")
        check(icon_name == APP_ID, f"the tray item's IconName is {icon_name!r} with the icons installed")
        check_https_module_loads(program, window_id, env, root)
    except Failure:
        log.seek(0)
        print(log.read()[-4000:], flush=True)
        raise
    finally:
        program.kill()
        program.wait(10)
        log.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("deb")
    parser.add_argument("--watchdog", type=int, default=400, help="seconds before the test fails")
    args = parser.parse_args()

    def watchdog(_signal, _frame):
        print(f"FAIL: watchdog: the package test took longer than {args.watchdog} s", flush=True)
        os._exit(1)

    signal.signal(signal.SIGALRM, watchdog)
    signal.alarm(args.watchdog)
    scratch = tempfile.mkdtemp(prefix="mirvo-package-")
    try:
        depended = check_control(args.deb)
        check_files(args.deb)
        root = os.path.join(scratch, "root")
        run(["dpkg-deb", "-x", args.deb, root], check=True)
        for program_file in ("usr/bin/mirvo", HTTPS_MODULE.lstrip("/"), SOUND_MODULE.lstrip("/")):
            check_libraries_covered(os.path.join(root, program_file), depended)
        startup_wm_class = check_metadata(root)
        check_program_runs(root, scratch, startup_wm_class)
        check_lintian(args.deb)
        print("ok   package", flush=True)
        return 0
    except Failure as failure:
        print(f"FAIL package: {failure}", flush=True)
        return 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
