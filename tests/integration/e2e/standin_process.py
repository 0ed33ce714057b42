"""Starts the local service stand-in as a process of its own and talks to its control endpoints."""
import json
from pathlib import Path
import queue
import ssl
import subprocess
import sys
import threading
import urllib.error
import urllib.request

STANDIN = Path(__file__).resolve().parents[3] / "tools" / "standin" / "mirvo_standin.py"


class StandinProcess:
    def __init__(self, ca_dir, port, email, password, log):
        self.ca_dir = Path(ca_dir)
        self.requested_port = port
        self.email = email
        self.password = password
        self.log = log
        self.process = None
        self.port = None
        self.tls = ssl.create_default_context(cafile=str(self.ca_dir / "ca.pem"))

    @property
    def origin(self):
        return "https://127.0.0.1:" + str(self.port)

    def start(self, timeout=10):
        """Runs the stand-in and waits until it listens; its output goes to the log file."""
        command = [sys.executable, str(STANDIN), "--port", str(self.requested_port),
                   "--cert", str(self.ca_dir / "server.pem"), "--key", str(self.ca_dir / "server.key"),
                   "--email", self.email, "--password", self.password]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=self.log, text=True)
        lines = queue.Queue()
        threading.Thread(target=self.forward_output, args=(self.process.stdout, lines), daemon=True).start()
        try:
            first = lines.get(timeout=timeout)
        except queue.Empty:
            first = None
        if not first or "listening on https://" not in first:
            self.stop()
            raise RuntimeError("stand-in did not start: " + repr(first))
        self.port = int(first.split("https://", 1)[1].split()[0].rsplit(":", 1)[1])

    def forward_output(self, output, lines):
        with output:
            for line in output:
                lines.put(line)
                self.log.write(line)
                self.log.flush()
        lines.put(None)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None

    def request(self, method, path, body=None, headers=None):
        """(status, headers, body bytes) of one request to the stand-in."""
        data = body if isinstance(body, (bytes, type(None))) else json.dumps(body).encode()
        request = urllib.request.Request(self.origin + path, data=data, method=method, headers=headers or {})
        if data is not None and "Content-Type" not in (headers or {}):
            request.add_header("Content-Type", "application/json")
        try:
            with urllib.request.urlopen(request, context=self.tls, timeout=10) as answer:
                return answer.status, answer.headers, answer.read()
        except urllib.error.HTTPError as error:
            return error.code, error.headers, error.read()

    def control(self, path, value):
        status, _, _ = self.request("POST", "/_control/" + path, value)
        if status != 200:
            raise RuntimeError("stand-in control " + path + " answered " + str(status))

    def meetings(self):
        return json.loads(self.request("GET", "/_control/meetings")[2])

    def refused(self):
        return json.loads(self.request("GET", "/_control/refused")[2])

    def meeting_wav(self, meeting_id):
        return self.request("GET", "/_control/meetings/" + str(meeting_id) + "/wav")[2]
