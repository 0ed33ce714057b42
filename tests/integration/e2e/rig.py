"""The machine around the program: a virtual display and a private sound server with a speakers
sink and a microphone, each started here and ended by its owner."""
import os
from pathlib import Path
import signal
import subprocess
import time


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
    """A private PulseAudio daemon: null sink "speakers" (48000 Hz, the default output) and the
    source "mic", remapped from the monitor of the null sink "micsrc", as the default input."""

    def __init__(self, workdir, log):
        self.dir = Path(workdir)
        runtime = self.dir / "runtime"
        runtime.mkdir(mode=0o700, parents=True)
        self.socket = runtime / "native"
        config = self.dir / "rig.pa"
        config.write_text(
            "load-module module-native-protocol-unix auth-anonymous=1 socket=" + str(self.socket) + "\n"
            "load-module module-null-sink sink_name=speakers rate=48000\n"
            "load-module module-null-sink sink_name=micsrc\n"
            "load-module module-remap-source source_name=mic master=micsrc.monitor\n"
            "set-default-sink speakers\n"
            "set-default-source mic\n")
        env = dict(os.environ, HOME=str(self.dir), XDG_RUNTIME_DIR=str(runtime))
        self.env = {"PULSE_SERVER": "unix:" + str(self.socket)}
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false", "--log-target=stderr",
             "-F", str(config)], env=env, stdout=log, stderr=log)
        try:
            wait_until("PulseAudio", lambda: self.process.poll() is None and self.answers(), 15)
        except RuntimeError:
            self.stop()
            raise

    def client_env(self):
        return dict(os.environ, **self.env)

    def answers(self):
        return subprocess.run(["pactl", "info"], env=self.client_env(), capture_output=True).returncode == 0

    def pactl(self, *args):
        return subprocess.run(["pactl", *args], env=self.client_env(), check=True, capture_output=True,
                              text=True).stdout

    def add_speakers(self, name, rate):
        """Another null sink, made the default output."""
        self.pactl("load-module", "module-null-sink", "sink_name=" + name, "rate=" + str(rate))
        self.pactl("set-default-sink", name)

    def play(self, wav, device):
        """Starts playing a file into a sink ("speakers" or "micsrc"); the caller ends it."""
        return subprocess.Popen(["paplay", "-d", device, str(wav)], env=self.client_env(),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        end_process(self.process)


def make_tone(path, frequency, seconds, rate=48000, volume=0.3):
    subprocess.run(["sox", "-n", "-r", str(rate), "-c", "2", "-b", "16", str(path), "synth", str(seconds), "sine",
                    str(frequency), "vol", str(volume)], check=True, capture_output=True)
    return path
