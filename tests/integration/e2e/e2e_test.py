#!/usr/bin/env python3
"""The whole program as a user meets it: the real binary (built with automation allowed, the
stand-in's origin and the test authority) on a virtual display, on a private session bus, with a
private sound server (PulseAudio, or PipeWire with its PulseAudio server), driven through
WebKitWebDriver by clicking the page's own buttons, against the local service stand-in. Prints
one line per scenario and 'N passed, N failed'."""
import argparse
import contextlib
import ctypes
import ctypes.util
import os
from pathlib import Path
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.request

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parents[1] / "support"))
sys.path.insert(0, str(HERE.parents[2] / "tools" / "standin"))
from rig import SoundServer, VirtualDisplay, end_process, kill_descendants, wait_until  # noqa: E402
from portal_host import PortalHost  # noqa: E402
from standin_process import StandinProcess  # noqa: E402
from tone_check import strongest_amplitude  # noqa: E402
from tray_host import TrayHost  # noqa: E402
from wav_header import read_mono16_samples  # noqa: E402
from webdriver_client import Session, WebDriverError  # noqa: E402

EMAIL, PASSWORD = "anna@example.ru", "верный пароль 1"
SYSTEM_HZ, MIC_HZ = 1000, 440
TONE_LEVEL = 0.2  # each tone is played at 0.5 of full scale; mixing adds, it never halves
WHOLE_RUN_LIMIT = 600  # seconds; the watchdog ends a run that hangs
DETACHED_PIDS = []  # processes started for the run that are not below it (the sound daemons)

READY = "Готовы записывать встречу"
RECORDING = "Идёт запись… звук с микрофона"
SENDING = "Отправляю в Mirvo и расшифровываю…"
DONE = "✓ Готово — встреча у вас в аккаунте."
MICROPHONE_SILENT = "Микрофон молчит — проверьте, не выключен ли он"
NO_SYSTEM_SOUND = "Звук компьютера не записывается — собеседников не будет слышно"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Rig:
    """Everything a scenario needs, started once per run and ended in reverse order."""

    def __init__(self, args, stack):
        self.mirvo = Path(args.mirvo).resolve()
        self.out = Path(args.out)
        shutil.rmtree(self.out, ignore_errors=True)
        (self.out / "screenshots").mkdir(parents=True)
        # PulseAudio's socket path must stay short, so the daemon's files live in /tmp.
        self.work = Path(stack.enter_context(tempfile.TemporaryDirectory(prefix="mirvo-e2e-")))
        self.log = stack.enter_context(open(self.out / "rig.log", "w"))
        for key in ("http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"):
            os.environ.pop(key, None)  # the program honours proxies; the stand-in is on loopback
        for name in ("cache", "config", "data"):
            os.environ["XDG_" + name.upper() + "_HOME"] = str(self.work / name)

        self.display = VirtualDisplay(self.log)
        stack.callback(self.display.stop)
        os.environ["DISPLAY"] = self.display.name
        # A microphone at 44100 Hz, so that its way to 48000 Hz is part of the road where the
        # server keeps that rate (PipeWire runs the remapped source at its own rate).
        self.sound = SoundServer(self.work / "pulse", self.log, "--mic-rate", "44100", server=args.sound_server)
        stack.callback(self.sound.stop)
        DETACHED_PIDS.extend(self.sound.daemon_pids)
        os.environ.update(self.sound.env)

        port = int(args.origin.rsplit(":", 1)[1])
        self.standin = StandinProcess(args.ca_dir, port, EMAIL, PASSWORD, self.log)
        self.standin.start()
        stack.callback(self.standin.stop)

        self.tray = TrayHost()
        stack.callback(self.tray.stop)
        self.portal = PortalHost()
        stack.callback(self.portal.stop)

        self.driver_url = "http://127.0.0.1:" + str(free_port())
        self.driver = subprocess.Popen(["WebKitWebDriver", "--port=" + self.driver_url.rsplit(":", 1)[1]],
                                       stdout=self.log, stderr=self.log)
        stack.callback(end_process, self.driver)
        wait_until("WebKitWebDriver", self.driver_answers, 15)

    def driver_answers(self):
        try:
            with urllib.request.urlopen(self.driver_url + "/status", timeout=2) as answer:
                return answer.status == 200
        except OSError:
            return False

    @contextlib.contextmanager
    def program(self, watched=None):
        """One run of the program under automation, its page showing; through `watched` (a
        WatchedRun) when its exit code or its standard error are looked at."""
        page = Session(self.driver_url, watched.wrapper if watched else self.mirvo)
        try:
            page.wait_for("the bridge", lambda: page.script("return typeof window.mirvo?.core?.invoke") == "function")
            yield page
        finally:
            with contextlib.suppress(WebDriverError, OSError):
                page.close()

    @contextlib.contextmanager
    def playing(self, *tones):
        """Plays (sink, frequency) tones for the duration of the block."""
        players = [self.sound.play(sink, frequency, 30) for sink, frequency in tones]
        try:
            time.sleep(0.3)  # the tones are under way before the recording starts
            yield
        finally:
            for player in players:
                end_process(player)

    def screenshot(self, page, name):
        # The driver's own screenshot: an X grab of the root window misses WebKit's composited layers.
        # Two animation frames first, so that what the page shows now has been painted.
        page.async_script("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(done));")
        path = self.out / "screenshots" / (name + ".png")
        page.screenshot(path)
        return path


class WatchedRun:
    """A run of the program through a small script that keeps what the driver does not show: the
    program's exit code and its standard error."""

    def __init__(self, mirvo, folder):
        folder.mkdir(parents=True)
        self.code_file = folder / "code"
        self.stderr_file = folder / "stderr"
        self.wrapper = folder / "mirvo"
        self.wrapper.write_text("#!/bin/sh\n" + shlex.quote(str(mirvo)) + ' "$@" 2>' + shlex.quote(str(self.stderr_file))
                                + "\necho $? >" + shlex.quote(str(self.code_file)) + ".part && mv "
                                + shlex.quote(str(self.code_file)) + ".part " + shlex.quote(str(self.code_file)) + "\n")
        self.wrapper.chmod(0o755)

    def exit_code(self, timeout=10):
        wait_until("the program's exit code", self.code_file.exists, timeout)
        return int(self.code_file.read_text())

    def stderr_lines(self):
        return self.stderr_file.read_text(errors="replace").splitlines() if self.stderr_file.exists() else []


# --- steps a user takes -------------------------------------------------------------------

def invoke(page, command):
    """The bridge's answer to a command: ("ok", value) or ("error", text)."""
    return page.async_script(
        "const done = arguments[arguments.length - 1];"
        "window.mirvo.core.invoke(arguments[0], {}).then(v => done(['ok', v]), e => done(['error', String(e)]));",
        command)


def sign_in(page, password=PASSWORD):
    page.wait_for_screen("login")
    page.type_into("email", EMAIL)
    page.type_into("pass", password)
    page.click("loginBtn")


def sign_in_to_recording_screen(page):
    sign_in(page)
    page.wait_for_screen("rec")


class Take:
    """One recording on the test's clock: the start button clicked, the recording seen running,
    the stop button clicked, the program seen to have ended it. A busy machine stretches each
    step, so a file's length is judged against these moments, not against the seconds asked."""

    # What the sound servers' buffering and the blocks' size may add or take at either end.
    SLACK = 0.3

    def __init__(self, start_clicked, shown):
        self.start_clicked, self.shown = start_clicked, shown
        self.stop_clicked = self.ended = None

    def ran(self):
        """The least and the most the recording can have run: from seen running to the stop
        click, and from the start click to its end seen."""
        return self.stop_clicked - self.shown, self.ended - self.start_clicked

    def check_length(self, seconds):
        least, most = self.ran()
        least, most = least - Take.SLACK, most + Take.SLACK
        assert least <= seconds <= most, \
            "length {:.2f} s, the recording ran between {:.2f} and {:.2f} s".format(seconds, least, most)


def start_recording(page):
    clicked = time.monotonic()
    page.click("startBtn")
    page.wait_for("the stop button", lambda: "hidden" not in page.classes("stopBtn"))
    page.wait_for_text("status", RECORDING)
    return Take(clicked, time.monotonic())


def stop_recording(page, take, seconds):
    """Clicks the stop button `seconds` after the recording showed, and waits for its end."""
    time.sleep(max(0.0, take.shown + seconds - time.monotonic()))
    take.stop_clicked = time.monotonic()
    page.click("stopBtn")
    page.wait_for("the recording's end", lambda: invoke(page, "is_recording") == ["ok", False])
    take.ended = time.monotonic()
    return take


def record(page, seconds):
    return stop_recording(page, start_recording(page), seconds)


def wait_for_sending(page, timeout):
    """The sending text, bare at first, then with the share of the file sent ("… 42 %")."""
    page.wait_for("the sending text", lambda: page.text("status").startswith(SENDING), timeout)


def expect_error(page, text, timeout=20):
    page.wait_for_text("status", text, timeout)
    assert "err" in page.classes("status"), "the error shows in the error style"


def warning(page):
    """The warning line under the timer: its text while it shows, else None."""
    return None if "hidden" in page.classes("warning") else page.text("warning")


def wait_for_warning(page, expected, timeout=30):
    """Waits until the warning line reads `expected` (None: hidden); the seconds it took."""
    started = time.monotonic()
    page.wait_for("the warning line " + repr(expected), lambda: warning(page) == expected or None, timeout)
    return round(time.monotonic() - started, 1)


def reload_recording_screen(page):
    """Reloads the page while the recording runs; its display comes back by itself."""
    page.command("POST", "/refresh", {})
    page.wait_for("the bridge", lambda: page.script("return typeof window.mirvo?.core?.invoke") == "function")
    page.wait_for_screen("rec")
    page.wait_for("the stop button", lambda: "hidden" not in page.classes("stopBtn"))
    assert page.text("status") == RECORDING, page.text("status")


def received_wav(rig):
    meetings = rig.standin.meetings()
    assert len(meetings) == 1, "the stand-in received " + str(len(meetings)) + " meetings, expected one"
    return meetings[0], read_mono16_samples(rig.standin.meeting_wav(meetings[0]["id"]))


def tone_levels(samples, *frequencies):
    return {f: round(strongest_amplitude(samples, 48000, f), 3) for f in frequencies}


# --- the scenarios ------------------------------------------------------------------------

def scenario_sign_in(rig, report):
    with rig.program() as page:
        assert invoke(page, "is_logged_in") == ["ok", False], "a fresh start is signed out"
        page.wait_for_screen("login")
        sign_in(page, password="неверный")
        page.wait_for_text("loginStatus", "Неверный email или пароль")
        assert "err" in page.classes("loginStatus")
        assert "hidden" in page.classes("rec")
        page.type_into("pass", PASSWORD)
        page.click("loginBtn")
        page.wait_for_screen("rec")
        assert page.text("status") == READY
        assert invoke(page, "is_logged_in") == ["ok", True]


def scenario_record_and_upload(rig, report):
    with rig.program() as page:
        sign_in_to_recording_screen(page)
        report["screenshots"].append(rig.screenshot(page, "2-1-signed-in"))
        # The answer comes late on purpose, so that the sending state can be seen.
        rig.standin.control("next-meetings-status", {"status": 201, "delay_seconds": 2})
        with rig.playing(("speakers", SYSTEM_HZ), ("micsrc", MIC_HZ)):
            take = start_recording(page)
            time.sleep(1.3)
            report["screenshots"].append(rig.screenshot(page, "2-2-recording"))
            stop_recording(page, take, 3.0)
            wait_for_sending(page, 5)
            report["screenshots"].append(rig.screenshot(page, "2-3-sending"))
        page.wait_for_text("status", DONE, 30)
        report["screenshots"].append(rig.screenshot(page, "2-4-done"))
        timer = page.text("timer")
        assert timer.startswith("00:") and 2 <= int(timer[3:]) <= take.ran()[1], \
            "the timer stopped at " + timer

    meeting, samples = received_wav(rig)
    report["figures"]["server"] = rig.sound.info("Server Name")
    sources = rig.sound.sources()
    report["figures"]["as the server reports them: mic, speakers.monitor"] = (sources["mic"],
                                                                               sources["speakers.monitor"])
    wav = meeting["wav"]
    report["figures"]["wav"] = {k: wav[k] for k in ("channels", "sample_rate", "bits_per_sample", "duration_seconds")}
    report["figures"]["ran, s: stop click less shown, end seen less start click"] = tuple(
        round(span, 2) for span in take.ran())
    assert (wav["audio_format"], wav["channels"], wav["sample_rate"], wav["bits_per_sample"]) == (1, 1, 48000, 16), wav
    assert wav["sizes_consistent"], wav
    take.check_length(wav["duration_seconds"])
    assert meeting["part_names"] == ["file", "source", "title"], meeting["part_names"]
    assert (meeting["filename"], meeting["file_content_type"]) == ("meeting.wav", "audio/wav")
    assert (meeting["source"], meeting["title"]) == ("device", "Запись с компьютера")
    levels = tone_levels(samples, SYSTEM_HZ, MIC_HZ, 700, 1500)
    report["figures"]["tone amplitudes (1000 system, 440 mic, 700/1500 none)"] = levels
    assert levels[SYSTEM_HZ] >= TONE_LEVEL and levels[MIC_HZ] >= TONE_LEVEL, levels
    assert max(levels[700], levels[1500]) < TONE_LEVEL / 5, levels
    _, _, app_page = rig.standin.request("GET", "/app")
    assert "Получено встреч: 1" in app_page.decode(), "the /app page lists the meeting"


def scenario_refusals(rig, report):
    with rig.program() as page:
        sign_in_to_recording_screen(page)

        page.click("startBtn")
        page.wait_for("the stop button", lambda: "hidden" not in page.classes("stopBtn"))
        page.click("stopBtn")
        expect_error(page, "Запись слишком короткая")

        for status, text in ((401, "Сессия истекла — войдите заново"),
                             (413, "Mirvo вернула ошибку (413 Payload Too Large)")):
            rig.standin.control("next-meetings-status", {"status": status})
            record(page, 1.0)
            expect_error(page, text)
        assert rig.standin.meetings() == [], "refused uploads are not kept"

        # Signed out while recording: the service here hands out an empty token on the next
        # sign-in, so the page shows the recording screen again while the program counts as
        # signed out, and the stop button reaches the check.
        start_recording(page)
        page.click("logout")
        page.wait_for_screen("login")
        rig.standin.control("next-login-token", {"token": ""})
        page.click("loginBtn")
        page.wait_for_screen("rec")
        assert "hidden" not in page.classes("stopBtn"), "the recording display kept running"
        page.click("stopBtn")
        expect_error(page, "Сначала войдите в аккаунт")
        assert invoke(page, "is_recording") == ["ok", False]

        page.click("logout")
        page.wait_for_screen("login")
        page.click("loginBtn")
        page.wait_for_screen("rec")
        rig.standin.stop()
        try:
            record(page, 1.0)
            page.wait_for("the upload to fail", lambda: page.text("status").startswith("Ошибка загрузки: "), 20)
            text = page.text("status")
            report["figures"]["unreachable"] = text
            assert text.endswith("(" + rig.standin.origin + "/api/meetings)"), text
            assert "err" in page.classes("status")
        finally:
            rig.standin.start()


def scenario_retry_after_refusal(rig, report):
    with rig.program() as page:
        sign_in_to_recording_screen(page)
        assert "hidden" in page.classes("retryBtn"), "nothing kept yet"
        rig.standin.control("next-meetings-status", {"status": 503})
        with rig.playing(("speakers", SYSTEM_HZ)):
            take = record(page, 2.0)
        expect_error(page, "Mirvo вернула ошибку (503 Service Unavailable)")
        page.wait_for("the retry button", lambda: "hidden" not in page.classes("retryBtn"))
        assert page.text("retryBtn") == "Отправить ещё раз", page.text("retryBtn")
        assert invoke(page, "kept_meetings") == ["ok", 1]
        report["screenshots"].append(rig.screenshot(page, "6-1-refused-kept"))

        # The answer comes late, so that the progress of the sent file can be seen.
        rig.standin.control("next-meetings-status", {"status": 201, "delay_seconds": 3})
        page.click("retryBtn")
        wait_for_sending(page, 5)
        assert "hidden" in page.classes("retryBtn"), "hidden while the upload is under way"
        page.wait_for("the whole file sent", lambda: page.text("status") == SENDING + " 100 %", 10)
        report["screenshots"].append(rig.screenshot(page, "6-2-retry-sent"))
        page.wait_for_text("status", DONE, 30)
        assert "hidden" in page.classes("retryBtn"), "nothing left to send"
        assert invoke(page, "kept_meetings") == ["ok", 0]
        assert invoke(page, "upload_progress") == ["ok", None]

    [refused] = rig.standin.refused()
    meeting, samples = received_wav(rig)
    report["figures"]["retry: length s"] = meeting["wav"]["duration_seconds"]
    assert refused["status"] == 503 and refused["wav_sha256"], refused
    assert meeting["wav_sha256"] == refused["wav_sha256"], "the retry sent another file"
    take.check_length(meeting["wav"]["duration_seconds"])
    assert tone_levels(samples, SYSTEM_HZ)[SYSTEM_HZ] >= TONE_LEVEL


def scenario_resampled_system_sound(rig, report):
    rig.sound.add_speakers("speakers44", 44100)
    try:
        reported = rig.sound.sources()["speakers44.monitor"]
        report["figures"]["44100 Hz sink's monitor as the server reports it"] = reported
        assert reported.endswith(" 44100Hz"), "the server runs the new sink at " + reported
        with rig.program() as page:
            sign_in_to_recording_screen(page)
            with rig.playing(("speakers44", SYSTEM_HZ)):
                record(page, 3.0)
            page.wait_for_text("status", DONE, 30)
    finally:
        rig.sound.set_default_sink("speakers")
    meeting, samples = received_wav(rig)
    unmended = round(SYSTEM_HZ * 48000 / 44100, 1)  # where the tone lands if read one for one
    levels = tone_levels(samples, SYSTEM_HZ, unmended)
    report["figures"]["44100 Hz sink: amplitude at 1000 / " + str(unmended)] = levels
    report["figures"]["44100 Hz sink: length s"] = meeting["wav"]["duration_seconds"]
    assert levels[SYSTEM_HZ] >= TONE_LEVEL and levels[unmended] < levels[SYSTEM_HZ] / 5, levels


def scenario_quit_from_tray(rig, report):
    program = subprocess.Popen([str(rig.mirvo)], stdout=rig.log, stderr=rig.log)
    try:
        item = rig.tray.wait_for_item_of(program.pid)
        labels = list(rig.tray.menu_labels(item))
        assert labels == ["Открыть Mirvo", "Мои встречи (сайт)", "Выход"], labels
        rig.tray.click(item, "Выход")
        code = program.wait(timeout=10)
        assert code == 0, "exit code " + str(code)
    finally:
        end_process(program)

    # Nothing at stake: the window's close button too ends the program at once.
    program = subprocess.Popen([str(rig.mirvo)], stdout=rig.log, stderr=rig.log)
    try:
        rig.tray.wait_for_item_of(program.pid)
        ask_window_to_close(main_window())
        code = program.wait(timeout=10)
        assert code == 0, "exit code " + str(code)
        assert not dialog_windows(), "no question was left behind"
    finally:
        end_process(program)


def scenario_awake_while_recording(rig, report):
    with rig.program() as page:
        sign_in_to_recording_screen(page)
        pid = rig.tray.process_id(rig.tray.items[-1][0])
        before = len(rig.portal.noted())
        take = start_recording(page)
        calls = rig.portal.wait_for("the Inhibit at the start", before + 1)
        kind, flags, reason, handle = calls[before]
        assert (kind, flags, reason) == ("inhibit", 4, "Идёт запись встречи"), calls[before]
        stop_recording(page, take, 1.5)
        page.wait_for_text("status", DONE, 30)
        calls = rig.portal.wait_for("the Close at the stop", before + 2)
        assert calls[before + 1] == ("close", handle), calls

        # The upload refused: the recording ends with the meeting kept, and the hold goes.
        rig.standin.control("next-meetings-status", {"status": 503})
        record(page, 1.5)
        expect_error(page, "Mirvo вернула ошибку (503 Service Unavailable)")
        calls = rig.portal.wait_for("the Close after the lost upload", before + 4)
        assert calls[before + 2][0] == "inhibit" and calls[before + 3] == ("close", calls[before + 2][3]), calls
        report["figures"]["portal calls"] = len(calls) - before
    # The automation's end of its session still ends the program at once, a meeting kept or not.
    wait_until("the program's end", lambda: process_ended(pid), 10)


def main_window():
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Mirvo — запись встреч$"],
                           capture_output=True, text=True)
    [window] = found.stdout.split()
    return window


def dialog_windows():
    """The program's question dialogs on the display: titled with the program's name alone."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Mirvo$"],
                           capture_output=True, text=True)
    return found.stdout.split()


def scenario_quit_asks_while_recording(rig, report):
    with rig.program() as page:
        sign_in_to_recording_screen(page)
        item = rig.tray.items[-1]
        with rig.playing(("speakers", SYSTEM_HZ)):
            take = start_recording(page)
            rig.tray.click(item, "Выход")
            page.wait_for("the question over the window", lambda: len(dialog_windows()) == 1, 10)
            rig.tray.click(item, "Выход")
            time.sleep(0.5)
            assert len(dialog_windows()) == 1, "a second «Выход» opens no second question"
            [dialog] = dialog_windows()
            # Enter chooses the default button, «Остаться».
            subprocess.run(["xdotool", "windowfocus", "--sync", dialog], check=True)
            subprocess.run(["xdotool", "key", "--clearmodifiers", "Return"], check=True)
            page.wait_for("the question gone", lambda: not dialog_windows(), 10)
            assert page.text("status") == RECORDING, page.text("status")
            stop_recording(page, take, 2.0)
        page.wait_for_text("status", DONE, 30)
    meeting, _samples = received_wav(rig)
    take.check_length(meeting["wav"]["duration_seconds"])


def ask_window_to_close(window):
    """What a window manager's close button sends: WM_PROTOCOLS with WM_DELETE_WINDOW."""
    xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 16)]

    display = xlib.XOpenDisplay(None)
    assert display, "no display"
    try:
        event = ClientMessage(type=33, window=int(window), format=32,  # 33: ClientMessage
                              message_type=xlib.XInternAtom(display, b"WM_PROTOCOLS", 0))
        event.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        xlib.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
        xlib.XFlush(display)
    finally:
        xlib.XCloseDisplay(display)


def process_ended(pid):
    try:
        with open("/proc/" + str(pid) + "/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except FileNotFoundError:
        return True


def scenario_close_asks_with_kept_meetings(rig, report):
    run = WatchedRun(rig.mirvo, rig.work / "close-asks")
    with rig.program(run) as page:
        sign_in_to_recording_screen(page)
        item = rig.tray.items[-1]
        pid = rig.tray.process_id(item[0])
        rig.standin.control("next-meetings-status", {"status": 503})
        with rig.playing(("speakers", SYSTEM_HZ)):
            record(page, 1.5)
        expect_error(page, "Mirvo вернула ошибку (503 Service Unavailable)")
        assert invoke(page, "kept_meetings") == ["ok", 1]

        ask_window_to_close(main_window())
        page.wait_for("the question over the window", lambda: len(dialog_windows()) == 1, 10)
        assert not process_ended(pid), "the program waits for the answer"
        report["screenshots"].append(rig.screenshot(page, "9-close-asks"))
        # «Выйти» is the first of the dialog's two buttons, which share its width.
        [dialog] = dialog_windows()
        geometry = dict(line.split("=") for line in subprocess.run(
            ["xdotool", "getwindowgeometry", "--shell", dialog], capture_output=True, text=True).stdout.split())
        subprocess.run(["xdotool", "mousemove", "--window", dialog, str(int(geometry["WIDTH"]) // 4),
                        str(int(geometry["HEIGHT"]) - 12), "click", "1"], check=True)
        page.wait_for("the program's end", lambda: process_ended(pid), 10)
    assert run.exit_code() == 0, "exit code " + str(run.exit_code())


def scenario_recording_without_the_portal(rig, report):
    run = WatchedRun(rig.mirvo, rig.work / "no-portal")
    with rig.program(run) as page:
        sign_in_to_recording_screen(page)
        before = len(rig.portal.noted())
        with rig.portal.away(), rig.playing(("speakers", SYSTEM_HZ)):
            take = start_recording(page)
            page.wait_for("the line about suspend", lambda: any("suspend" in line for line in run.stderr_lines()), 10)
            assert page.text("status") == RECORDING, page.text("status")
            stop_recording(page, take, 2.0)
        page.wait_for_text("status", DONE, 30)
    run.exit_code()
    lines = [line for line in run.stderr_lines() if "suspend" in line]
    report["figures"]["standard error"] = lines
    assert len(lines) == 1, lines
    assert rig.portal.noted()[before:] == [], "nobody else answered in the portal's name"
    meeting, samples = received_wav(rig)
    take.check_length(meeting["wav"]["duration_seconds"])
    assert tone_levels(samples, SYSTEM_HZ)[SYSTEM_HZ] >= TONE_LEVEL


def scenario_muted_microphone(rig, report):
    # Nothing is played into the microphone's sink: the microphone delivers zeros, as a muted one does.
    with rig.program() as page:
        sign_in_to_recording_screen(page)
        clicked = time.monotonic()
        start_recording(page)
        page.wait_for("the «молчит» line", lambda: warning(page) == MICROPHONE_SILENT, 40)
        shown_after = round(time.monotonic() - clicked, 1)
        report["figures"]["«молчит» shown, s after the start button"] = shown_after
        # The microphone opens after the click, and is heard silent for 10 s from then.
        assert shown_after >= 9.5, "shown " + str(shown_after) + " s after the start"
        assert page.text("status") == RECORDING, "the status line keeps its text"
        report["screenshots"].append(rig.screenshot(page, "11-muted-microphone"))
        with rig.playing(("micsrc", MIC_HZ)):
            report["figures"]["line gone, s after the tone began"] = wait_for_warning(page, None, 20)
        # Muted again: the line is back, and back again after a reload.
        wait_for_warning(page, MICROPHONE_SILENT, 40)
        reload_recording_screen(page)
        report["figures"]["after a reload, s to the line"] = wait_for_warning(page, MICROPHONE_SILENT, 20)
        page.click("stopBtn")
        assert warning(page) is None, "the stop hides the line"
        page.wait_for_text("status", DONE, 30)
    meeting, _ = received_wav(rig)
    report["figures"]["length s"] = meeting["wav"]["duration_seconds"]


def scenario_no_output_device(rig, report):
    """No sink at all, a microphone that is a source of its own (a sine), then speakers that
    come, go and come back while the recording runs."""
    sound = rig.sound
    modules = [line.split("\t")[:2] for line in sound.pactl("list", "short", "modules").splitlines()]
    # The remapped microphone first: it stands on a sink's monitor.
    devices = [index for index, name in modules if name == "module-remap-source"] + \
              [index for index, name in modules if name == "module-null-sink"]
    sine = sound.pactl("load-module", "module-sine-source", "source_name=sinemic", "frequency=" + str(MIC_HZ)).strip()
    sound.pactl("set-default-source", "sinemic")
    try:
        for index in devices:
            sound.pactl("unload-module", index)
        wait_until("no sink left", lambda: sound.pactl("list", "short", "sinks").strip() == "", 10)

        with rig.program() as page:
            sign_in_to_recording_screen(page)
            start_recording(page)
            report["figures"]["no output: s to the line"] = wait_for_warning(page, NO_SYSTEM_SOUND, 20)
            report["screenshots"].append(rig.screenshot(page, "12-no-output"))
            reload_recording_screen(page)
            wait_for_warning(page, NO_SYSTEM_SOUND, 20)

            speakers = sound.pactl("load-module", "module-null-sink", "sink_name=speakers").strip()
            sound.set_default_sink("speakers")
            report["figures"]["speakers came: s to no line"] = wait_for_warning(page, None, 20)
            # Lost mid-recording: the sink goes away under the capture, and comes back.
            sound.pactl("unload-module", speakers)
            report["figures"]["speakers lost: s to the line"] = wait_for_warning(page, NO_SYSTEM_SOUND, 20)
            sound.pactl("load-module", "module-null-sink", "sink_name=speakers")
            sound.set_default_sink("speakers")
            report["figures"]["speakers back: s to no line"] = wait_for_warning(page, None, 20)
            page.click("stopBtn")
            page.wait_for_text("status", DONE, 30)
    finally:
        restore_rig_devices(sound, sine)
    received_wav(rig)


def restore_rig_devices(sound, sine):
    """The rig's devices as tests/support/pulse_rig.sh made them (its 44100 Hz microphone)."""
    sinks = sound.pactl("list", "short", "sinks")
    if "speakers" not in sinks.split():
        sound.pactl("load-module", "module-null-sink", "sink_name=speakers", "rate=48000", "channels=2")
    if "micsrc" not in sinks.split():
        sound.pactl("load-module", "module-null-sink", "sink_name=micsrc", "rate=44100", "channels=1", "format=s16le")
        sound.pactl("load-module", "module-remap-source", "source_name=mic", "master=micsrc.monitor", "channels=1")
        sound.keep_warm("micsrc.monitor")
    sound.keep_warm("speakers.monitor")
    sound.pactl("set-default-source", "mic")
    sound.set_default_sink("speakers")
    sound.pactl("unload-module", sine)


SCENARIOS = [
    ("1 sign in: wrong password, then the right one", scenario_sign_in),
    ("2 record 3 s with two tones, stop, upload", scenario_record_and_upload),
    ("3 too short, 401, 413, signed out while recording, unreachable", scenario_refusals),
    ("4 system sound from a 44100 Hz sink keeps its frequency", scenario_resampled_system_sound),
    ("5 'Выход' in the tray menu and the window's close end the program at once, code 0", scenario_quit_from_tray),
    ("6 the upload refused (503), «Отправить ещё раз» delivers the same WAV", scenario_retry_after_refusal),
    ("7 the portal holds off suspend while recording: stop, lost upload", scenario_awake_while_recording),
    ("8 'Выход' while recording asks; «Остаться» keeps it and it is uploaded", scenario_quit_asks_while_recording),
    ("9 closing the window with a kept meeting asks; «Выйти» ends the program, code 0",
     scenario_close_asks_with_kept_meetings),
    ("10 without the desktop portal: one line on standard error, the recording goes on",
     scenario_recording_without_the_portal),
    ("11 a muted microphone: «молчит» after about 10 s, gone once it sounds, back after a reload",
     scenario_muted_microphone),
    # PipeWire's PulseAudio server has no source of its own making (no module-sine-source).
    ("12 no output device: the system-sound line from the start and after a reload; lost and back",
     scenario_no_output_device),
]


def run(args):
    passed = failed = 0
    with contextlib.ExitStack() as stack:
        try:
            rig = Rig(args, stack)
        except Exception:
            traceback.print_exc()
            print("the rig did not come up; its log: " + str(Path(args.out) / "rig.log"), flush=True)
            print("0 passed, 1 failed", flush=True)
            return 1
        for name, scenario in SCENARIOS:
            if args.only and name.split()[0] not in args.only:
                continue
            report = {"screenshots": [], "figures": {}}
            rig.standin.control("reset", {})
            started = time.monotonic()
            try:
                scenario(rig, report)
                passed += 1
                verdict = "PASS"
            except Exception:
                failed += 1
                verdict = "FAIL"
                traceback.print_exc()
            print(verdict + "  " + name + "  (" + str(round(time.monotonic() - started, 1)) + " s)", flush=True)
            for key, value in report["figures"].items():
                print("      " + key + ": " + str(value), flush=True)
            for path in report["screenshots"]:
                print("      screenshot: " + str(path), flush=True)
        if failed:
            print("logs of the rig, the stand-in and the driver: " + str(rig.out / "rig.log"), flush=True)
    print(str(passed) + " passed, " + str(failed) + " failed", flush=True)
    return 0 if failed == 0 and passed > 0 else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--mirvo", required=True, help="the program, built with MIRVO_WEBDRIVER=ON")
    parser.add_argument("--ca-dir", required=True, help="the test authority's folder: ca.pem, server.pem, server.key")
    parser.add_argument("--origin", required=True, help="the MIRVO_SERVICE_ORIGIN the program was built with")
    parser.add_argument("--out", required=True, help="folder for logs and screenshots")
    parser.add_argument("--only", nargs="*", help="run only the scenarios with these numbers")
    parser.add_argument("--sound-server", choices=("pulseaudio", "pipewire"), default="pulseaudio",
                        help="the private sound server the program records from")
    args = parser.parse_args()

    if os.environ.get("MIRVO_E2E_PRIVATE_BUS") != "1":
        # Everything runs on a session bus of its own, which ends with the run.
        os.environ["MIRVO_E2E_PRIVATE_BUS"] = "1"
        os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable, __file__, *sys.argv[1:]])

    def give_up():
        print("watchdog: the run took longer than " + str(WHOLE_RUN_LIMIT) + " s", flush=True)
        print("0 passed, 1 failed", flush=True)
        kill_descendants()
        for pid in DETACHED_PIDS:
            with contextlib.suppress(OSError):
                os.kill(pid, 9)
        os._exit(1)

    watchdog = threading.Timer(WHOLE_RUN_LIMIT, give_up)
    watchdog.daemon = True
    watchdog.start()
    sys.exit(run(args))


if __name__ == "__main__":
    main()
