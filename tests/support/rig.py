"""The machine around the program: a virtual display and a private sound server with a speakers
sink and a microphone, each started here and ended by its owner."""
import os
from pathlib import Path
import signal
import subprocess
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

    def stop(self):
        end_process(self.process)


class SoundServer:
    """The private PulseAudio daemon of tests/support/pulse_rig.sh: the null sink "speakers" as
    the default output, the source "mic" (fed through the null sink "micsrc") as the default input."""

    def __init__(self, workdir, log, *options):
        self.dir = Path(workdir)
        self.log = log
        started = subprocess.run(["bash", str(PULSE_RIG), "start", str(self.dir), *options], capture_output=True,
                                 text=True)
        log.write(started.stderr)
        exported = dict(line.removeprefix("export ").split("=", 1) for line in started.stdout.splitlines()
                        if line.startswith("export "))
        if started.returncode != 0 or "PULSE_SERVER" not in exported:
            raise RuntimeError("the sound server did not start: " + started.stderr)
        self.pid = int(exported["PULSE_RIG_PID"])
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

    def add_speakers(self, name, rate):
        """Another null sink, made the default output."""
        self.pactl("load-module", "module-null-sink", "sink_name=" + name, "rate=" + str(rate))
        self.keep_warm(name + ".monitor")
        self.pactl("set-default-sink", name)

    def play(self, device, frequency, seconds):
        """Starts a tone of amplitude 0.5 into a sink ("speakers", or "micsrc" to reach the
        microphone); the caller ends it."""
        return subprocess.Popen(["bash", str(PULSE_RIG), "play", device, str(frequency), str(seconds)],
                                env=self.client_env(), stdout=subprocess.DEVNULL, stderr=self.log)

    def stop(self):
        for reader in self.warm_readers:
            end_process(reader)
        subprocess.run(["bash", str(PULSE_RIG), "stop", str(self.dir)], capture_output=True)


