"""The service stand-in against a real HTTPS client: sign-in, uploads, the test's controls, /app."""
import hashlib
import json
from pathlib import Path
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, str(Path(__file__).resolve().parent))
from standin_process import StandinProcess  # noqa: E402

MAKE_TEST_CA = Path(__file__).resolve().parents[2] / "support" / "make_test_ca.sh"
EMAIL, PASSWORD = "anna@example.ru", "correct horse"


def wav_bytes(samples, rate=48000):
    data = struct.pack("<" + str(len(samples)) + "h", *samples)
    return (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16) + b"data" + struct.pack("<I", len(data)) + data)


def meeting_form(wav, boundary="0123456789abcdef-0123456789abcdef-0123456789abcdef-0123456789abcdef"):
    body = (b"--" + boundary.encode() + b"\r\n"
            b'Content-Disposition: form-data; name="file"; filename="meeting.wav"\r\n'
            b"Content-Type: audio/wav\r\n\r\n" + wav + b"\r\n"
            b"--" + boundary.encode() + b"\r\n"
            b'Content-Disposition: form-data; name="source"\r\n\r\ndevice\r\n'
            b"--" + boundary.encode() + b"\r\n"
            b'Content-Disposition: form-data; name="title"\r\n\r\n' + "Запись с компьютера".encode() + b"\r\n"
            b"--" + boundary.encode() + b"--\r\n")
    return body, "multipart/form-data; boundary=" + boundary


class StandinTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workdir = tempfile.TemporaryDirectory()
        subprocess.run(["bash", str(MAKE_TEST_CA), cls.workdir.name], check=True, capture_output=True)
        cls.log = open(Path(cls.workdir.name) / "standin.log", "w")
        cls.standin = StandinProcess(cls.workdir.name, 0, EMAIL, PASSWORD, cls.log)
        cls.standin.start()

    @classmethod
    def tearDownClass(cls):
        cls.standin.stop()
        cls.log.close()
        cls.workdir.cleanup()

    def setUp(self):
        self.standin.control("reset", {})

    def sign_in(self):
        status, _, body = self.standin.request("POST", "/api/auth/login", {"email": EMAIL, "password": PASSWORD})
        self.assertEqual(status, 200)
        return json.loads(body)["token"]

    def upload(self, token, body_and_type):
        body, content_type = body_and_type
        return self.standin.request("POST", "/api/meetings", body,
                                    {"Authorization": "Bearer " + token, "Content-Type": content_type})

    def test_sign_in_answers_a_token_only_for_the_account(self):
        self.assertTrue(self.sign_in())
        for wrong in ({"email": EMAIL, "password": "nope"}, {"email": "x@example.ru", "password": PASSWORD},
                      {"email": EMAIL}):
            status, _, body = self.standin.request("POST", "/api/auth/login", wrong)
            self.assertIn(status, (400, 401), wrong)
            self.assertNotIn(b"token", body)

    def test_upload_keeps_the_form_and_the_wav(self):
        wav = wav_bytes([1000, -1000] * 24000)
        status, _, body = self.upload(self.sign_in(), meeting_form(wav))
        self.assertEqual(status, 201, body)
        [meeting] = self.standin.meetings()
        self.assertEqual(meeting["part_names"], ["file", "source", "title"])
        self.assertEqual((meeting["filename"], meeting["file_content_type"]), ("meeting.wav", "audio/wav"))
        self.assertEqual((meeting["source"], meeting["title"]), ("device", "Запись с компьютера"))
        self.assertEqual((meeting["wav"]["channels"], meeting["wav"]["sample_rate"], meeting["wav"]["bits_per_sample"]),
                         (1, 48000, 16))
        self.assertAlmostEqual(meeting["wav"]["duration_seconds"], 1.0)
        self.assertTrue(meeting["wav"]["sizes_consistent"])
        self.assertEqual(self.standin.meeting_wav(meeting["id"]), wav)
        status, _, page = self.standin.request("GET", "/app")
        self.assertEqual(status, 200)
        self.assertIn("1.0 с", page.decode())

    def test_upload_refusals(self):
        token = self.sign_in()
        form = meeting_form(wav_bytes([0] * 100))
        self.assertEqual(self.upload("not-a-token", form)[0], 401)
        self.standin.control("next-meetings-status", {"status": 413})
        self.assertEqual(self.upload(token, form)[0], 413)
        self.assertEqual(self.upload(token, form)[0], 201, "the set answer is used once")
        broken = (form[0][:-4], form[1])
        self.assertEqual(self.upload(token, broken)[0], 400)
        self.assertEqual(len(self.standin.meetings()), 1)
        self.standin.control("next-meetings-status", {"status": 503})
        self.assertEqual(self.upload(token, broken)[0], 503, "a set answer does not look at the form")
        self.assertEqual(len(self.standin.meetings()), 1)

    def test_refused_uploads_are_listed_with_their_file(self):
        token = self.sign_in()
        wav = wav_bytes([5, -5] * 24000)
        self.standin.control("next-meetings-status", {"status": 503})
        self.assertEqual(self.upload(token, meeting_form(wav))[0], 503)
        self.assertEqual(self.standin.meetings(), [])
        self.assertEqual(self.upload(token, meeting_form(wav))[0], 201)
        [refused] = self.standin.refused()
        [meeting] = self.standin.meetings()
        self.assertEqual(refused["status"], 503)
        self.assertEqual(refused["wav_sha256"], meeting["wav_sha256"])
        self.assertEqual(refused["wav_sha256"], hashlib.sha256(wav).hexdigest())
        self.standin.control("reset", {})
        self.assertEqual(self.standin.refused(), [])

    def test_next_login_token_is_handed_out_once(self):
        self.standin.control("next-login-token", {"token": ""})
        self.assertEqual(self.sign_in(), "")
        self.assertNotEqual(self.sign_in(), "")


if __name__ == "__main__":
    unittest.main()
