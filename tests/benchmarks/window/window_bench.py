#!/usr/bin/python3
"""The program's window against a bare WebKitGTK window (minimal_window.cpp: the same size, a
static page, WebKit's defaults), both started the same way on one virtual display and session
bus, in alternating order, several rounds. Prints the medians and their ratios:
- idle memory: proportional set size of the program and all its processes after the page is drawn;
- time from exec to the window mapped, and to the page's first paint (window_probe.cpp);
- processor time of all their processes: the signed-in screen with its pulsing dot, and
  recording, against the minimal page with the same pulsing dot; and with nothing moving (the
  sign-in screen against the static page), so that the dot's own cost shows; for the pulsing
  screens also by thread (where each frame's time goes) and per frame shown;
- the same signed-in screen out of sight, against the minimal page with its dot in sight: the
  window unmapped, as a window manager does when it minimises a window or shows another
  workspace, and the window covered whole by another one;
- how the pulsing screens reach the display (frame_probe.cpp): the gap between frames and the
  pixels a frame draws.
The program signs in at the local stand-in service, typed in through xdotool, and records from a
private sound server; a stand-in panel takes its tray icon, as a desktop's would."""
import argparse
import contextlib
import json
import math
import os
from pathlib import Path
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[2]
sys.path.insert(0, str(ROOT / "tests" / "support"))
sys.path.insert(0, str(ROOT / "tests" / "integration" / "e2e"))
from rig import SoundServer, VirtualDisplay, descendants, end_process  # noqa: E402
from standin_process import StandinProcess  # noqa: E402
from tray_host import TrayHost  # noqa: E402

EMAIL, PASSWORD = "bench@example.ru", "bench-secret"
TICKS = os.sysconf("SC_CLK_TCK")


def process_role(pid, main_pid):
    if pid == main_pid:
        return "program"
    try:
        name = Path("/proc/" + str(pid) + "/comm").read_text().strip()
    except OSError:
        return "gone"
    if name.startswith("WebKitWebProces"):
        return "web process"
    if name.startswith("WebKitNetwork"):
        return "network process"
    return name


def memory_kib(pid):
    """(proportional set size, private pages) of a process, in KiB."""
    values = {}
    try:
        for line in Path("/proc/" + str(pid) + "/smaps_rollup").read_text().splitlines():
            key, _, rest = line.partition(":")
            if key in ("Pss", "Private_Clean", "Private_Dirty"):
                values[key] = int(rest.split()[0])
    except OSError:
        pass
    return values.get("Pss", 0), values.get("Private_Clean", 0) + values.get("Private_Dirty", 0)


def cpu_ticks(pid):
    try:
        fields = Path("/proc/" + str(pid) + "/stat").read_text().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime, stime
    except (OSError, IndexError):
        return None


def thread_ticks(pid):
    """{thread label: processor ticks} of a process's threads: "main" for its first thread, the
    name a thread gave itself for the others, "unnamed" for those that kept the process's name."""
    ticks = {}
    process_name = None
    for task in sorted(Path("/proc/" + str(pid) + "/task").glob("*"), key=lambda path: int(path.name)):
        try:
            text = (task / "stat").read_text()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text.rsplit(")", 1)[1].split()
        if task.name == str(pid):
            label, process_name = "main", name
        else:
            label = "unnamed" if name == process_name else name
        ticks[label] = ticks.get(label, 0) + int(fields[11]) + int(fields[12])
    return ticks


class Launch:
    """One start of a program through the probe: its processes, and when it mapped and painted."""

    def __init__(self, probe, command, env, log):
        self.probe = subprocess.Popen([str(probe), *map(str, command)], stdout=subprocess.PIPE, stderr=log, text=True,
                                      env=env)
        self.env = env
        seen = {}
        for line in self.probe.stdout:
            key, _, value = line.strip().partition(" ")
            seen[key] = value
            if key in ("painted", "ended", "timeout"):
                break
        if "painted" not in seen:
            self.end()
            raise RuntimeError(" ".join(map(str, command)) + " did not paint its window: " + repr(seen))
        self.pid = int(seen["pid"])
        self.window = seen["window"]
        self.mapped_ms = float(seen["mapped"])
        self.painted_ms = float(seen["painted"])

    def processes(self):
        return [self.pid, *descendants(self.pid)]

    def memory_mb(self):
        """{role: PSS in MB} of every process of the program, with "all" and, as "private", the
        pages no other process shares: the part that does not depend on what else runs."""
        roles = {"private": 0}
        for pid in self.processes():
            role = process_role(pid, self.pid)
            pss, private = memory_kib(pid)
            roles[role] = roles.get(role, 0) + pss / 1024
            roles["private"] += private / 1024
        roles["all"] = sum(value for role, value in roles.items() if role != "private")
        return roles

    def cpu_percent(self, seconds, x_server_pid, threads=None):
        """{role: % of one core} of every process of the program over the next seconds, and "all";
        the X server's share beside them, as "X server". Given a dict, fills it with the same
        time by thread, {"role: thread": % of one core}."""
        watched = {pid: cpu_ticks(pid) for pid in [*self.processes(), x_server_pid]}
        watched_threads = {pid: thread_ticks(pid) for pid in self.processes()}
        started = time.monotonic()
        time.sleep(seconds)
        wall = time.monotonic() - started
        if threads is not None:
            for pid, before in watched_threads.items():
                role = process_role(pid, self.pid)
                for label, now in thread_ticks(pid).items():
                    key = role + ": " + label
                    threads[key] = threads.get(key, 0) + (now - before.get(label, 0)) / TICKS / wall * 100
        roles = {}
        for pid in [*self.processes(), x_server_pid]:
            now = cpu_ticks(pid)
            if now is None:
                continue
            role = "X server" if pid == x_server_pid else process_role(pid, self.pid)
            roles[role] = roles.get(role, 0) + (now - (watched.get(pid) or 0)) / TICKS / wall * 100
        roles["all"] = sum(value for role, value in roles.items() if role != "X server")
        return roles

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True, capture_output=True)

    def capture(self, path):
        """A picture of the window as the screen shows it (WebKit's GL layers included)."""
        info = subprocess.run(["xwininfo", "-id", self.window], env=self.env, check=True, capture_output=True,
                              text=True).stdout
        value = {line.split(":")[0].strip(): line.split(":")[1].strip() for line in info.splitlines() if ":" in line}
        geometry = (value["Width"] + "x" + value["Height"] + "+" + value["Absolute upper-left X"] + "+" +
                    value["Absolute upper-left Y"])
        subprocess.run(["import", "-window", "root", "-crop", geometry, "+repage", str(path)], env=self.env,
                       check=True, capture_output=True)
        return path

    def end(self):
        with contextlib.suppress(OSError, AttributeError):
            os.kill(self.pid, signal.SIGTERM)
        try:
            self.probe.wait(timeout=10)
        except subprocess.TimeoutExpired:
            for pid in self.processes():
                with contextlib.suppress(OSError):
                    os.kill(pid, signal.SIGKILL)
            end_process(self.probe)


def pictures_differ(first, second):
    compared = subprocess.run(["compare", "-metric", "AE", str(first), str(second), "null:"], capture_output=True,
                              text=True)
    return float(compared.stderr.split()[0] or 0) > 0


def wait_for_motion(launch, out, name, timeout=20):
    """Waits until two pictures of the window taken a moment apart differ: the screen animates."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        first = launch.capture(out / (name + ".png"))
        time.sleep(0.5)
        if pictures_differ(first, launch.capture(out / (name + "-later.png"))):
            return
    raise RuntimeError("the window does not animate: see " + str(out / (name + ".png")))


def cover_window(env):
    """A plain window over the whole virtual screen, above every window mapped before it."""
    return subprocess.Popen(["xmessage", "-geometry", "1024x768+0+0", "covering the screen"], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def controls_colour(picture):
    """The mean (red, green, blue) of the band where the recording screen has its big button: the
    start button is violet, the stop button red; the sign-in screen has only small links there."""
    mean = subprocess.run(["convert", str(picture), "-crop", "380x110+0+400", "+repage", "-format",
                           "%[fx:mean.r] %[fx:mean.g] %[fx:mean.b]", "info:"], check=True, capture_output=True,
                          text=True).stdout.split()
    return tuple(map(float, mean))


def wait_for_button(launch, out, name, colour, timeout=30):
    """Waits until the big button of the recording screen shows in this colour ("violet" or "red")."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        red, green, blue = controls_colour(launch.capture(out / (name + ".png")))
        if (blue - green if colour == "violet" else red - green) > 0.15:
            return
        time.sleep(0.3)
    raise RuntimeError("the window does not reach the screen '" + name + "': see " + str(out / (name + ".png")))


class Bench:
    def __init__(self, args, stack):
        self.args = args
        self.out = Path(args.out)
        self.out.mkdir(parents=True, exist_ok=True)
        self.log = stack.enter_context(open(self.out / "bench.log", "w"))
        work = Path(stack.enter_context(tempfile.TemporaryDirectory(prefix="mirvo-window-bench-")))
        self.display = VirtualDisplay(self.log)
        stack.callback(self.display.stop)
        self.sound = SoundServer(work / "pulse", self.log)
        stack.callback(self.sound.stop)
        self.standin = StandinProcess(args.ca_dir, int(args.origin.rsplit(":", 1)[1]), EMAIL, PASSWORD, self.log)
        self.standin.start()
        stack.callback(self.standin.stop)
        self.panel = TrayHost()
        stack.callback(self.panel.stop)
        # One home for every start: the caches a desktop keeps warm (fonts) are warm for both.
        home = work / "home"
        home.mkdir()
        self.env = {key: value for key, value in os.environ.items() if "proxy" not in key.lower()}
        self.env.update(self.sound.env, DISPLAY=self.display.name, HOME=str(home), XDG_CACHE_HOME=str(home / ".cache"),
                        XDG_CONFIG_HOME=str(home / ".config"), XDG_DATA_HOME=str(home / ".local/share"))

    def frames(self, launch):
        """{"gap": median ms between frames, "pixels": median pixels a frame draws} of the window."""
        seen = subprocess.run([str(self.args.frame_probe), launch.window, str(self.args.frame_seconds)], env=self.env,
                              check=True, capture_output=True, text=True).stdout
        value = dict(line.split(" ", 1) for line in seen.splitlines())
        return {"gap": float(value["gap_ms"].split()[0]), "pixels": float(value["pixels"].split()[0]),
                "frames": float(value["frames"])}

    def launch(self, *command):
        return Launch(self.args.probe, command, self.env, self.log)

    def warm_up(self):
        for command in ([self.args.minimal], [self.args.mirvo]):
            launch = self.launch(*command)
            time.sleep(2)
            launch.end()

    def start_figures(self, launch, figures):
        """Times to the mapped window and the first paint, then the settled idle memory."""
        figures["mapped"].append(launch.mapped_ms)
        figures["painted"].append(launch.painted_ms)
        time.sleep(self.args.settle)
        figures["memory"].append(launch.memory_mb())

    def minimal_static(self, figures):
        launch = self.launch(self.args.minimal)
        try:
            self.start_figures(launch, figures)
            figures["cpu still"].append(launch.cpu_percent(self.args.still_seconds, self.display.process.pid))
            launch.capture(self.out / "minimal-static.png")
        finally:
            launch.end()

    def start_only(self, figures, *command):
        launch = self.launch(*command)
        try:
            self.start_figures(launch, figures)
        finally:
            launch.end()

    def pulsing(self, launch, figures, screen):
        """A pulsing screen's processor time, by process and by thread, and its frames."""
        threads = {}
        figures["cpu " + screen].append(launch.cpu_percent(self.args.cpu_seconds, self.display.process.pid, threads))
        figures["threads " + screen].append(threads)
        figures["frames " + screen].append(self.frames(launch))

    def minimal_pulsing(self, figures):
        launch = self.launch(self.args.minimal, "--pulsing-dot")
        try:
            wait_for_motion(launch, self.out, "minimal-pulsing-dot")
            time.sleep(self.args.settle)
            self.pulsing(launch, figures, "dot")
        finally:
            launch.end()

    def out_of_sight(self, launch, figures):
        """The processor time of the window unmapped, then covered by another window; each time
        the window shows again, it must show its screen."""
        launch.xdotool("windowunmap", "--sync", launch.window)
        time.sleep(self.args.settle)
        figures["cpu unmapped"].append(launch.cpu_percent(self.args.still_seconds, self.display.process.pid))
        launch.xdotool("windowmap", "--sync", launch.window)
        wait_for_button(launch, self.out, "mirvo-mapped-again", "violet")
        cover = cover_window(self.env)
        try:
            time.sleep(self.args.settle)
            figures["cpu covered"].append(launch.cpu_percent(self.args.still_seconds, self.display.process.pid))
        finally:
            end_process(cover)
        wait_for_button(launch, self.out, "mirvo-uncovered", "violet")
        # The page's keyboard focus went with the window: a click on the header gives it back, and
        # the next Tab reaches the start button.
        launch.xdotool("mousemove", "--window", launch.window, "190", "8", "click", "1")
        time.sleep(0.5)

    def program(self, figures):
        launch = self.launch(self.args.mirvo)
        try:
            self.start_figures(launch, figures)
            figures["cpu still"].append(launch.cpu_percent(self.args.still_seconds, self.display.process.pid))
            launch.capture(self.out / "mirvo-sign-in.png")

            # A click on the header gives the page the keyboard; Tab then walks the form.
            launch.xdotool("mousemove", "--window", launch.window, "190", "8", "click", "1")
            time.sleep(0.5)
            launch.xdotool("key", "Tab")
            launch.xdotool("type", EMAIL)
            launch.xdotool("key", "Tab")
            launch.xdotool("type", PASSWORD)
            launch.xdotool("key", "Tab", "Return")
            wait_for_button(launch, self.out, "mirvo-signed-in", "violet")
            time.sleep(self.args.settle)
            self.pulsing(launch, figures, "dot")
            self.out_of_sight(launch, figures)
            time.sleep(self.args.settle)
            figures["cpu dot again"].append(launch.cpu_percent(self.args.still_seconds, self.display.process.pid))

            launch.xdotool("key", "Tab", "Return")  # the start button
            wait_for_button(launch, self.out, "mirvo-recording", "red")
            time.sleep(self.args.settle)
            self.pulsing(launch, figures, "recording")
        finally:
            launch.end()

    def run(self):
        minimal = {key: [] for key in ("mapped", "painted", "memory", "cpu still", "cpu dot", "threads dot",
                                       "frames dot")}
        mirvo = {key: [] for key in ("mapped", "painted", "memory", "cpu still", "cpu dot", "threads dot", "frames dot",
                                     "cpu unmapped", "cpu covered", "cpu dot again", "cpu recording",
                                     "threads recording", "frames recording")}
        self.warm_up()
        for round_number in range(self.args.rounds):
            steps = [lambda: self.minimal_pulsing(minimal), lambda: self.program(mirvo)]
            if not self.args.cpu_only:
                steps.insert(0, lambda: self.minimal_static(minimal))
            for _ in range(0 if self.args.cpu_only else self.args.extra_starts):
                steps += [lambda: self.start_only(minimal, self.args.minimal),
                          lambda: self.start_only(mirvo, self.args.mirvo)]
            for step in (steps if round_number % 2 == 0 else reversed(steps)):
                step()
            print("round " + str(round_number + 1) + " of " + str(self.args.rounds) + " done", file=sys.stderr,
                  flush=True)
        return minimal, mirvo


def median(values, key=None):
    return statistics.median(value[key] if key else value for value in values) if values else float("nan")


def roles_median(samples):
    roles = sorted({role for sample in samples for role in sample if role not in ("all", "private")})
    return {role: statistics.median(sample.get(role, 0) for sample in samples) for role in roles}


def breakdown(samples, unit):
    return ", ".join(role + " " + format(value, ".1f") + unit for role, value in roles_median(samples).items())


def busiest_threads(samples, at_least=0.2):
    """The threads that took at least this % of a core, busiest first: where each frame's time goes."""
    busy = sorted(roles_median(samples).items(), key=lambda item: -item[1])
    return ", ".join(label + " " + format(value, ".1f") + "%" for label, value in busy if value >= at_least) or "none"


def frame_cost(cpu, frames):
    """Processor time per frame in ms: the share of a core over the frames a second shows."""
    return median(cpu, "all") / 100 * median(frames, "gap")


def report(minimal, mirvo, rounds):
    print("Mirvo's window against a bare WebKitGTK window (static page, defaults); medians of " + str(rounds) +
          " rounds, started alternately on one Xvfb (start and memory: " + str(len(mirvo["mapped"])) + " starts each)")

    def row(label, ours, reference, unit, digits=1):
        if math.isnan(ours) or math.isnan(reference):
            return False  # not measured in this run (--cpu-only)
        ratio = ours / reference if reference else float("nan")
        print("  " + label.ljust(46) + format(ours, "." + str(digits) + "f").rjust(8) + " " + unit.ljust(3) + " vs" +
              format(reference, "." + str(digits) + "f").rjust(8) + " " + unit.ljust(3) + "  " +
              format(ratio, ".2f" if ratio >= 0.1 else ".3f") + "×")
        return True

    if row("idle memory (PSS of all processes)", median(mirvo["memory"], "all"), median(minimal["memory"], "all"),
           "MB"):
        row("  of it private to them", median(mirvo["memory"], "private"), median(minimal["memory"], "private"), "MB")
        print("      Mirvo:   " + breakdown(mirvo["memory"], " MB"))
        print("      minimal: " + breakdown(minimal["memory"], " MB"))
    row("exec to window mapped", median(mirvo["mapped"]), median(minimal["mapped"]), "ms", 0)
    row("exec to first paint", median(mirvo["painted"]), median(minimal["painted"]), "ms", 0)
    row("CPU, signed-in screen, dot pulsing (% core)", median(mirvo["cpu dot"], "all"),
        median(minimal["cpu dot"], "all"), "%")
    print("      Mirvo:   " + breakdown(mirvo["cpu dot"], "%"))
    print("      minimal: " + breakdown(minimal["cpu dot"], "%"))
    print("      Mirvo's threads:   " + busiest_threads(mirvo["threads dot"]))
    print("      minimal's threads: " + busiest_threads(minimal["threads dot"]))
    row("  processor time per frame (ms)", frame_cost(mirvo["cpu dot"], mirvo["frames dot"]),
        frame_cost(minimal["cpu dot"], minimal["frames dot"]), "ms", 2)
    row("CPU, recording (% core)", median(mirvo["cpu recording"], "all"), median(minimal["cpu dot"], "all"), "%")
    print("      Mirvo:   " + breakdown(mirvo["cpu recording"], "%"))
    print("      Mirvo's threads:   " + busiest_threads(mirvo["threads recording"]))
    row("  processor time per frame (ms)", frame_cost(mirvo["cpu recording"], mirvo["frames recording"]),
        frame_cost(minimal["cpu dot"], minimal["frames dot"]), "ms", 2)
    row("CPU, signed-in screen, window unmapped (% core)", median(mirvo["cpu unmapped"], "all"),
        median(minimal["cpu dot"], "all"), "%", 2)
    row("CPU, signed-in screen, window covered (% core)", median(mirvo["cpu covered"], "all"),
        median(minimal["cpu dot"], "all"), "%", 2)
    row("CPU, signed-in screen, in sight again (% core)", median(mirvo["cpu dot again"], "all"),
        median(minimal["cpu dot"], "all"), "%")
    row("frame gap, dot pulsing (median ms)", median(mirvo["frames dot"], "gap"), median(minimal["frames dot"], "gap"),
        "ms")
    row("frame gap, recording (median ms)", median(mirvo["frames recording"], "gap"),
        median(minimal["frames dot"], "gap"), "ms")
    row("pixels drawn per frame, dot pulsing (median)", median(mirvo["frames dot"], "pixels"),
        median(minimal["frames dot"], "pixels"), "px", 0)
    row("pixels drawn per frame, recording (median)", median(mirvo["frames recording"], "pixels"),
        median(minimal["frames dot"], "pixels"), "px", 0)
    if row("CPU, nothing moving (% core)", median(mirvo["cpu still"], "all"), median(minimal["cpu still"], "all"),
           "%"):
        print("      Mirvo:   " + breakdown(mirvo["cpu still"], "%"))
        print("      minimal: " + breakdown(minimal["cpu still"], "%"))
    row("CPU of the pulsing dot itself (% core)",
        median(mirvo["cpu dot"], "all") - median(mirvo["cpu still"], "all"),
        median(minimal["cpu dot"], "all") - median(minimal["cpu still"], "all"), "%")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--mirvo", required=True, help="the program, built for the stand-in's origin")
    parser.add_argument("--minimal", required=True, help="minimal_window")
    parser.add_argument("--probe", required=True, help="window_probe")
    parser.add_argument("--frame-probe", required=True, help="frame_probe")
    parser.add_argument("--ca-dir", required=True, help="the test authority's folder the program was built with")
    parser.add_argument("--origin", required=True, help="the MIRVO_SERVICE_ORIGIN the program was built with")
    parser.add_argument("--out", required=True, help="folder for the log and pictures of each screen")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--cpu-seconds", type=float, default=30)
    parser.add_argument("--still-seconds", type=float, default=10)
    parser.add_argument("--frame-seconds", type=float, default=5, help="seconds of frames watched on each screen")
    parser.add_argument("--settle", type=float, default=5, help="seconds after a screen shows before measuring")
    parser.add_argument("--cpu-only", action="store_true",
                        help="only the pulsing screens, in and out of sight, and their frames (no still page, "
                        "no extra starts): quicker rounds while working on the drawing")
    parser.add_argument("--extra-starts", type=int, default=1,
                        help="starts per round and program that measure only start and memory")
    args = parser.parse_args()

    if os.environ.get("MIRVO_WINDOW_BENCH_BUS") != "1":
        # The tray needs a session bus: a private one, which ends with the run.
        os.environ["MIRVO_WINDOW_BENCH_BUS"] = "1"
        os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable, __file__, *sys.argv[1:]])

    with contextlib.ExitStack() as stack:
        minimal, mirvo = Bench(args, stack).run()
    (Path(args.out) / "figures.json").write_text(json.dumps({"minimal": minimal, "mirvo": mirvo}, indent=1))
    report(minimal, mirvo, args.rounds)


if __name__ == "__main__":
    main()
