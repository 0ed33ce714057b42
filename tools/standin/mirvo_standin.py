#!/usr/bin/env python3
"""A local stand-in for the Mirvo service, for trials and whole-program tests.

It speaks the two endpoints the desktop program uses, over HTTPS on the loopback address:
  POST /api/auth/login   JSON {"email", "password"} -> 200 {"token"} for the one account, else 401
  POST /api/meetings     multipart form with a Bearer token -> 201 with a JSON meeting object
and shows what it received on GET /app. Everything is kept in memory and lost when it ends.

Tests steer it through /_control/ (JSON):
  POST /_control/next-meetings-status {"status": 413}   the next upload gets this answer (once);
                                   {"status": 201, "delay_seconds": 2} answers it that much later
  POST /_control/next-login-token {"token": ""}          the next good sign-in hands out this token
  POST /_control/reset                                   forget meetings, refusals and pending answers
  GET  /_control/meetings                                the meetings' form fields and WAV header
  GET  /_control/meetings/<id>/wav                       one meeting's WAV bytes
  GET  /_control/refused                                 the uploads refused by a status set above:
                                                         [{"status", "wav_sha256"}] (null: no file)
Each meeting also carries the SHA-256 of its WAV bytes ("wav_sha256"), to compare with a refusal.
"""
import argparse
from datetime import datetime
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
import hashlib
import hmac
import html
import json
import secrets
import ssl
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from multipart_form import FormError, boundary_of, parse_form  # noqa: E402
from wav_header import WavError, read_wav_header  # noqa: E402

LARGEST_BODY = 1 << 30  # an hour of meeting is 346 MB


class ServiceState:
    """What the stand-in has received and what it has been told to answer; one lock guards all."""

    def __init__(self, email, password):
        self.email = email
        self.password = password
        self.lock = threading.Lock()
        self.tokens = set()
        self.meetings = []
        self.refused = []
        self.next_meetings_status = None
        self.next_meetings_delay = 0.0
        self.next_login_token = None

    def sign_in(self, email, password):
        """The token for a good e-mail and password, else None."""
        good = hmac.compare_digest(email.encode(), self.email.encode()) and hmac.compare_digest(
            password.encode(), self.password.encode())
        if not good:
            return None
        with self.lock:
            if self.next_login_token is not None:
                token, self.next_login_token = self.next_login_token, None
            else:
                token = secrets.token_urlsafe(24)
            self.tokens.add(token)
            return token

    def knows(self, token):
        with self.lock:
            return token in self.tokens

    def take_next_meetings_answer(self):
        """The status and delay set for the next upload, if any, once."""
        with self.lock:
            answer = (self.next_meetings_status, self.next_meetings_delay)
            self.next_meetings_status, self.next_meetings_delay = None, 0.0
            return answer

    def add_meeting(self, fields):
        with self.lock:
            meeting = dict(fields, id=len(self.meetings) + 1)
            self.meetings.append(meeting)
            return meeting

    def add_refused(self, status, wav):
        with self.lock:
            self.refused.append({"status": status, "wav_sha256": hashlib.sha256(wav).hexdigest() if wav else None})

    def reset(self):
        with self.lock:
            self.meetings.clear()
            self.refused.clear()
            self.next_meetings_status = None
            self.next_meetings_delay = 0.0
            self.next_login_token = None


def public_view(meeting):
    """A meeting as JSON, without its WAV bytes."""
    return {key: value for key, value in meeting.items() if key != "wav_bytes"}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "MirvoStandin/1"

    @property
    def state(self):
        return self.server.state

    def log_message(self, format, *args):
        sys.stderr.write("standin: " + (format % args) + "\n")

    def do_POST(self):
        body = self.read_body()
        if body is None:
            return
        routes = {
            "/api/auth/login": self.login,
            "/api/meetings": self.upload_meeting,
            "/_control/next-meetings-status": self.control_next_meetings_status,
            "/_control/next-login-token": self.control_next_login_token,
            "/_control/reset": self.control_reset,
        }
        route = routes.get(self.path)
        if route is None:
            return self.send_json(HTTPStatus.NOT_FOUND, {"error": "no such endpoint"})
        route(body)

    def do_GET(self):
        if self.path == "/app":
            return self.send_app_page()
        if self.path == "/_control/meetings":
            with self.state.lock:
                meetings = [public_view(m) for m in self.state.meetings]
            return self.send_json(HTTPStatus.OK, meetings)
        if self.path == "/_control/refused":
            with self.state.lock:
                refused = list(self.state.refused)
            return self.send_json(HTTPStatus.OK, refused)
        parts = self.path.strip("/").split("/")
        if len(parts) == 4 and parts[:2] == ["_control", "meetings"] and parts[3] == "wav" and parts[2].isdigit():
            with self.state.lock:
                found = [m for m in self.state.meetings if m["id"] == int(parts[2])]
            if found:
                return self.send_bytes(HTTPStatus.OK, "audio/wav", found[0]["wav_bytes"])
        self.send_json(HTTPStatus.NOT_FOUND, {"error": "not found"})

    # --- the service's endpoints ----------------------------------------------------------

    def login(self, body):
        try:
            request = json.loads(body)
            email, password = request["email"], request["password"]
            if not isinstance(email, str) or not isinstance(password, str):
                raise TypeError("email and password must be strings")
        except (ValueError, KeyError, TypeError) as error:
            return self.send_json(HTTPStatus.BAD_REQUEST, {"error": "bad sign-in request: " + str(error)})
        token = self.state.sign_in(email, password)
        if token is None:
            return self.send_json(HTTPStatus.UNAUTHORIZED, {"error": "invalid email or password"})
        self.send_json(HTTPStatus.OK, {"token": token})

    def upload_meeting(self, body):
        authorization = self.headers.get("Authorization", "")
        scheme, _, token = authorization.partition(" ")
        if scheme != "Bearer" or not self.state.knows(token):
            return self.send_json(HTTPStatus.UNAUTHORIZED, {"error": "not signed in"})
        status, delay = self.state.take_next_meetings_answer()
        time.sleep(delay)
        try:
            parts = parse_form(body, boundary_of(self.headers.get("Content-Type")))
            files = [p for p in parts if p.name == "file"]
            if len(files) != 1:
                raise FormError("expected exactly one part named file")
            wav = read_wav_header(files[0].content)
        except (FormError, WavError, UnicodeDecodeError) as error:
            parts, files, wav, form_error = None, None, None, error
        else:
            form_error = None
        if status is not None and not 200 <= status < 300:
            self.state.add_refused(status, files[0].content if files else None)
            return self.send_json(status, {"error": "answer set by the test"})
        if form_error is not None:
            return self.send_json(HTTPStatus.BAD_REQUEST, {"error": str(form_error)})
        texts = {p.name: p.content.decode("utf-8", "replace") for p in parts if p.filename is None}
        meeting = self.state.add_meeting({
            "received_at": datetime.now().isoformat(timespec="seconds"),
            "part_names": [p.name for p in parts],
            "filename": files[0].filename,
            "file_content_type": files[0].content_type,
            "source": texts.get("source"),
            "title": texts.get("title"),
            "wav": wav,
            "wav_sha256": hashlib.sha256(files[0].content).hexdigest(),
            "wav_bytes": files[0].content,
        })
        answer = {"id": meeting["id"], "title": meeting["title"], "status": "processing",
                  "duration_seconds": round(wav["duration_seconds"], 3)}
        if status == HTTPStatus.NO_CONTENT:
            return self.send_bytes(status, None, b"")
        self.send_json(status or HTTPStatus.CREATED, answer)

    def send_app_page(self):
        with self.state.lock:
            meetings = list(self.state.meetings)
        rows = "".join(
            "<tr><td>{}</td><td>{}</td><td>{}</td><td>{:.1f} с</td><td>{} Гц, {} кан., {} бит</td></tr>".format(
                m["id"], html.escape(m["received_at"]), html.escape(m["title"] or ""),
                m["wav"]["duration_seconds"], m["wav"]["sample_rate"], m["wav"]["channels"],
                m["wav"]["bits_per_sample"])
            for m in meetings)
        page = ("<!doctype html><html lang=\"ru\"><meta charset=\"utf-8\">"
                "<meta http-equiv=\"refresh\" content=\"5\"><title>Mirvo (stand-in)</title>"
                "<h1>Встречи</h1><p>Получено встреч: {}</p><table border=\"1\" cellpadding=\"4\">"
                "<tr><th>№</th><th>Получена</th><th>Название</th><th>Длина</th><th>Формат</th></tr>"
                "{}</table></html>").format(len(meetings), rows)
        self.send_bytes(HTTPStatus.OK, "text/html; charset=utf-8", page.encode("utf-8"))

    # --- the test's controls --------------------------------------------------------------

    def control_next_meetings_status(self, body):
        request = json.loads(body)
        with self.state.lock:
            self.state.next_meetings_status = int(request["status"])
            self.state.next_meetings_delay = float(request.get("delay_seconds", 0))
        self.send_json(HTTPStatus.OK, {})

    def control_next_login_token(self, body):
        token = json.loads(body)["token"]
        with self.state.lock:
            self.state.next_login_token = str(token)
        self.send_json(HTTPStatus.OK, {})

    def control_reset(self, _body):
        self.state.reset()
        self.send_json(HTTPStatus.OK, {})

    # --- plumbing -------------------------------------------------------------------------

    def read_body(self):
        """The whole request body; None after answering a request whose length is unknown or too big.
        The body is always read before answering, so the client never meets a reset connection."""
        length = self.headers.get("Content-Length")
        if length is None or not length.isdigit():
            self.send_json(HTTPStatus.LENGTH_REQUIRED, {"error": "Content-Length required"})
            self.close_connection = True
            return None
        if int(length) > LARGEST_BODY:
            self.send_json(HTTPStatus.REQUEST_ENTITY_TOO_LARGE, {"error": "body too large"})
            self.close_connection = True
            return None
        return self.rfile.read(int(length))

    def send_json(self, status, value):
        self.send_bytes(status, "application/json", json.dumps(value, ensure_ascii=False).encode("utf-8"))

    def send_bytes(self, status, content_type, data):
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


class StandinServer(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that gives up during the handshake is routine here, not worth a traceback.
        sys.stderr.write("standin: connection from {} failed: {}\n".format(client_address[0], sys.exc_info()[1]))

    def __init__(self, address, state, tls):
        super().__init__(address, Handler)
        self.state = state
        # The handshake happens in the handler's thread, so a silent client cannot stall accept().
        self.socket = tls.wrap_socket(self.socket, server_side=True, do_handshake_on_connect=False)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True, help="0 picks a free port")
    parser.add_argument("--cert", required=True, help="server certificate (PEM), issued by the test authority")
    parser.add_argument("--key", required=True, help="its private key (PEM)")
    parser.add_argument("--email", required=True, help="the one account's e-mail address")
    parser.add_argument("--password", required=True, help="the one account's password")
    args = parser.parse_args()

    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(args.cert, args.key)
    server = StandinServer((args.host, args.port), ServiceState(args.email, args.password), tls)
    host, port = server.server_address[:2]
    print("standin: listening on https://{}:{} (meetings: https://{}:{}/app)".format(host, port, host, port),
          flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
