"""The machine around the program: a virtual display (Xvfb, or a headless Wayland compositor) and
a private sound server with a speakers sink and a microphone, each started here and ended by its
owner."""
import os
from pathlib import Path
import re
import signal
import subprocess
import tempfile
import time

PULSE_RIG = Path(__file__).resolve().parent / "pulse_rig.sh"


def wait_until(what, condition, timeout):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise RuntimeError("timed out waiting for " + what)
        time.sleep(0.05)


def end_process(process, timeout=5):
    if process and process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def descendants(pid):
    """The ids of every process below pid, read from /proc."""
    children = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                parent = int((entry / "stat").read_text().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(parent, []).append(int(entry.name))
    found, pending = [], [pid]
    while pending:
        below = children.get(pending.pop(), [])
        found += below
        pending += below
    return found


def kill_descendants():
    """Ends, at once, everything this process started and what those started in turn."""
    for pid in descendants(os.getpid()):
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


class VirtualDisplay:
    """Xvfb on a display number it picks itself, so parallel test runs never collide."""

    def __init__(self, log):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=log, stderr=log)
        os.close(write_end)
        with os.fdopen(read_end) as announced:
            number = announced.readline().strip()
        if not number:
            end_process(self.process)
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number
        # What a program needs to use this display, and only this one.
        self.env = {"DISPLAY": self.name, "GDK_BACKEND": "x11"}
        self.unset = ("WAYLAND_DISPLAY",)

    def capture(self, path):
        """Writes what the screen shows to a PNG file."""
        subprocess.run(["import", "-window", "root", str(path)], env=dict(os.environ, DISPLAY=self.name), check=True,
                       capture_output=True, timeout=30)

    def stop(self):
        end_process(self.process)


class WaylandDisplay:
    """Weston with its headless back end, as a Wayland desktop in memory: its socket and runtime
    directory are its own, and it writes down every request its clients make (the "proto" log),
    so that a test can read what a window asked the compositor for."""

    SOCKET = "wayland-mirvo"

    def __init__(self, log):
        self.work = tempfile.TemporaryDirectory(prefix="mirvo-wayland-")
        self.runtime = Path(self.work.name) / "runtime"
        self.runtime.mkdir(mode=0o700)
        self.protocol_log = Path(self.work.name) / "weston.log"
        environment = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
        environment["XDG_RUNTIME_DIR"] = str(self.runtime)
        # The pixman renderer draws the output in memory, so that it can be captured; --debug
        # lets weston-screenshooter ask for that capture.
        self.process = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--socket=" + self.SOCKET, "--no-config", "--idle-time=0",
             "--use-pixman", "--width=1024", "--height=768", "--debug", "--logger-scopes=log,proto",
             "--log=" + str(self.protocol_log)],
            env=environment, stdout=log, stderr=log, start_new_session=True)
        try:
            wait_until("weston's socket", lambda: (self.runtime / self.SOCKET).exists() or self.process.poll() is not None,
                       15)
        finally:
            if self.process.poll() is not None:
                self.stop()
                raise RuntimeError("weston did not start")
        self.name = self.SOCKET
        self.env = {"WAYLAND_DISPLAY": self.SOCKET, "XDG_RUNTIME_DIR": str(self.runtime), "GDK_BACKEND": "wayland"}
        self.unset = ("DISPLAY",)

    def toplevels(self):
        """{(client, toplevel): {"title", "app_id", "min": (w, h), "max": (w, h)}} for every toplevel
        that the compositor's clients made and have not destroyed, as their requests were logged."""
        request = re.compile(r"client (\S+) rq (xdg_toplevel@\d+)\.(\w+)\((.*)\)$")
        found = {}
        for line in self.protocol_log.read_text(errors="replace").splitlines():
            match = request.search(line)
            if not match:
                continue
            client, toplevel, name, arguments = match.groups()
            state = found.setdefault((client, toplevel), {})
            if name == "destroy":
                del found[(client, toplevel)]
            elif name in ("set_title", "set_app_id"):
                state[name[4:]] = arguments.strip('"')
            elif name in ("set_min_size", "set_max_size"):
                state[name[4:7]] = tuple(int(value) for value in arguments.split(","))
        return found

    def popups(self):
        """How many popups (menus and the like) the compositor's clients have asked for."""
        return self.protocol_log.read_text(errors="replace").count(".get_popup(")

    def toplevel(self, title):
        """The last live toplevel with this title, as toplevels() gives it, or None."""
        return next((state for state in reversed(self.toplevels().values()) if state.get("title") == title), None)

    def capture(self, path):
        """Writes what the compositor shows on its output to a PNG file."""
        with tempfile.TemporaryDirectory(dir=self.work.name) as folder:
            environment = dict(os.environ, **self.env)
            environment.pop("DISPLAY", None)
            # It names its file after the time, in the folder it runs in.
            subprocess.run(["weston-screenshooter"], env=environment, cwd=folder, check=True, capture_output=True,
                           timeout=30)
            next(Path(folder).glob("*.png")).replace(path)

    def stop(self):
        end_process(self.process)
        self.work.cleanup()


class SoundServer:
    """The private sound server of tests/support/pulse_rig.sh, PulseAudio or PipeWire with its
    PulseAudio server: the null sink "speakers" as the default output, the source "mic" (fed
    through the null sink "micsrc") as the default input. The servers differ in what they make of
    the specs asked for, so callers read them back with sources()."""

    def __init__(self, workdir, log, *options, server="pulseaudio"):
        self.dir = Path(workdir)
        self.log = log
        self.server = server
        started = subprocess.run(["bash", str(PULSE_RIG), "start", str(self.dir), "--server", server, *options],
                                 capture_output=True, text=True)
        log.write(started.stderr)
        exported = dict(line.removeprefix("export ").split("=", 1) for line in started.stdout.splitlines()
                        if line.startswith("export "))
        if started.returncode != 0 or "PULSE_SERVER" not in exported:
            raise RuntimeError("the sound server did not start: " + started.stderr)
        self.pid = int(exported["PULSE_RIG_PID"])
        # Every daemon of the server, each in a session of its own: what a watchdog must end.
        self.daemon_pids = [int(pid) for pid in (self.dir / "daemon.pids").read_text().split()]
        self.env = {"PULSE_SERVER": exported["PULSE_SERVER"]}
        self.warm_readers = []
        self.keep_warm("speakers.monitor")
        self.keep_warm("micsrc.monitor")

    def keep_warm(self, source):
        """A null sink renders in blocks of up to 2 s while nothing asks for less, so a new
        recording stream would get its first data that late; a low-latency reader kept on its
        monitor makes it deliver at once, as sound hardware does."""
        self.warm_readers.append(subprocess.Popen(["parec", "-d", source, "--latency-msec=20"], env=self.client_env(),
                                                  stdout=subprocess.DEVNULL, stderr=self.log))

    def client_env(self):
        return dict(os.environ, **self.env)

    def pactl(self, *args):
        return subprocess.run(["pactl", *args], env=self.client_env(), check=True, capture_output=True,
                              text=True).stdout

    def sources(self):
        """{name: "format channels rate"} as `pactl list short sources` reports them."""
        return {fields[1]: fields[3] for fields in
                (line.split("\t") for line in self.pactl("list", "short", "sources").splitlines())}

    def info(self, key):
        """A line of `pactl info`, such as "Default Sink" or "Server Name"."""
        return next((line.split(": ", 1)[1] for line in self.pactl("info").splitlines()
                     if line.startswith(key + ": ")), None)

    def set_default_sink(self, name):
        """Makes a sink the default output, and waits until the server says so: PipeWire's
        session manager applies the choice after the request has been answered."""
        self.pactl("set-default-sink", name)
        wait_until("the default sink " + name, lambda: self.info("Default Sink") == name, 10)

    def add_speakers(self, name, rate):
        """Another null sink, made the default output."""
        self.pactl("load-module", "module-null-sink", "sink_name=" + name, "rate=" + str(rate))
        self.keep_warm(name + ".monitor")
        self.set_default_sink(name)

    def play(self, device, frequency, seconds):
        """Starts a tone of amplitude 0.5 into a sink ("speakers", or "micsrc" to reach the
        microphone); the caller ends it."""
        return subprocess.Popen(["bash", str(PULSE_RIG), "play", device, str(frequency), str(seconds)],
                                env=self.client_env(), stdout=subprocess.DEVNULL, stderr=self.log)

    def stop(self):
        for reader in self.warm_readers:
            end_process(reader)
        subprocess.run(["bash", str(PULSE_RIG), "stop", str(self.dir)], capture_output=True)
        # The daemons' own words go with the rig's log: the folder is removed after the run.
        for daemon_log in sorted(self.dir.glob("*.log")):
            words = daemon_log.read_text(errors="replace")
            if words.strip():
                self.log.write("--- " + self.server + ": " + daemon_log.name + "\n" + words)


