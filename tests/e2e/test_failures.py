"""What the user meets when something goes wrong: the service, the microphone, the settings."""

import re
import stat
import subprocess
import wave

from harness import (CORRECTED, ICON_ERROR, KEY, RAW, VOXLET_CLI, Scenario, chat_answer,
                     healthy_script, quiet_blip_wav)

# The sentence a failure message ends with: the kept file's name and how to recognise it later.
KEPT = re.compile(r"\. Запись сохранена: failed/(\d{8}-\d{6}(?:-\d+)?\.wav) — Voxlet распознает её сам, когда сервис ответит \(вручную: voxlet-cli retry\)\.$")


class ServiceDown(Scenario):
    script = {"transcript": RAW, "answers": [
        {"endpoint": "transcriptions", "status": 503,
         "body": '{"error": {"message": "over capacity"}}'}]}

    def test_failed_recognition_keeps_the_recording_for_the_cli(self):
        self.dictate()
        [message] = self.wait_notification(lambda n: n.startswith("Распознавание не удалось: "))
        self.desktop.wait_title(f"{ICON_ERROR} Voxlet", timeout=5)
        self.desktop.screenshot("tray-pill-error")
        self.assertIn("HTTP 503", message)
        named = KEPT.search(message)
        self.assertTrue(named, message)
        # One key: two attempts, then the recording is kept; nothing was pasted or logged.
        self.assertEqual(len(self.service.requests("transcriptions")), 2)
        [kept] = self.app.failed()
        self.assertEqual(kept.name, named.group(1))
        self.assertEqual(stat.S_IMODE(kept.stat().st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(kept.parent.stat().st_mode), 0o700)
        # The kept file is the one that was sent: a 16 kHz mono 16-bit PCM WAV.
        self.assertEqual({f["size"] for r in self.service.requests("transcriptions")
                          for f in r["files"]}, {kept.stat().st_size})
        with wave.open(str(kept)) as w:
            self.assertEqual((w.getframerate(), w.getnchannels(), w.getsampwidth()),
                             (16000, 1, 2))
        self.assertEqual(self.target.text(), "")
        self.assertEqual(self.app.history(), [])
        self.assertEqual(self.app.temporary_wavs(), [])
        self.wait_idle(timeout=8)  # the error flash lasts 4 s

        self.service.set_script(healthy_script())
        cli = subprocess.run([str(VOXLET_CLI), "retry"], env=self.app.env, capture_output=True,
                             text=True, timeout=60)
        self.assertEqual(cli.returncode, 0, cli.stderr)
        self.assertIn(CORRECTED, cli.stdout)
        self.assertEqual(self.app.failed(), [])
        self.assertEqual(len(self.service.requests("transcriptions")), 3)
        self.assertEqual([(h["raw"], h["final"]) for h in self.app.history()], [(RAW, CORRECTED)])


class KeyEchoed(Scenario):
    # A service that repeats the rejected key in its answer, as some do.
    script = {"answers": [{"endpoint": "transcriptions", "status": 401,
                           "body": '{"error": {"message": "Invalid API Key: ' + KEY + '"}}'}]}

    def test_the_key_never_reaches_the_notification_or_the_log(self):
        self.dictate()
        [message] = self.wait_notification(lambda n: n.startswith("Распознавание не удалось: "))
        self.assertIn("HTTP 401", message)
        self.assertNotIn(KEY, message)
        self.assertIn(f"{KEY[:4]}…{KEY[-4:]}", message)
        self.wait_idle(timeout=8)
        self.assertNotIn(KEY, self.app.log())


class GarbageAnswer(Scenario):
    script = {"answers": [{"endpoint": "transcriptions", "status": 200,
                           "body": "<html>not json</html>", "content_type": "text/html"}]}

    def test_unparsable_answer_is_an_error_and_the_recording_is_kept(self):
        self.dictate()
        [message] = self.wait_notification(lambda n: n.startswith("Распознавание не удалось: "))
        self.assertTrue(KEPT.search(message), message)
        # A success answer that is not JSON is not retried.
        self.assertEqual(len(self.service.requests("transcriptions")), 1)
        self.assertEqual(len(self.app.failed()), 1)
        self.assertEqual(self.target.text(), "")


class Silence(Scenario):
    def test_quiet_recording_is_reported_and_never_sent(self):
        # A short blip survives the trimming, but the recording as a whole is quieter than
        # silence_rms.
        self.dictate(quiet_blip_wav())
        self.wait_notification(lambda n: n == "В записи тишина — микрофон молчит. Проверь источник "
                                              "звука по умолчанию в Настройках системы → Звук "
                                              "(или в pavucontrol).")
        self.desktop.wait_title(f"{ICON_ERROR} Voxlet", timeout=5)
        self.assertEqual(self.service.requests(), [])
        self.assertEqual(self.app.history(), [])
        self.assertEqual(self.app.failed(), [])
        self.assertEqual(self.app.temporary_wavs(), [])


class BadSettings(Scenario):
    start_program = False
    paste_target = False

    def test_unparsable_config_ends_the_program_naming_file_and_line(self):
        text = self.app.config_path.read_text().splitlines()
        text.insert(2, "hotkey: right: alt")  # line 3: a mapping value where none may stand
        self.app.config_path.write_text("\n".join(text) + "\n")
        proc = self.app.start()
        status = proc.wait(timeout=20)
        # A clean exit with a failure status: not 0, and not a crash by a signal.
        self.assertGreater(status, 0, self.app.log())
        self.assertIn(f"{self.app.config_path}: line 3", self.app.log())
        self.assertIsNone(self.desktop.tray_window())

    def test_a_value_the_settings_refuse_ends_the_program_naming_it(self):
        text = self.app.config_path.read_text()
        text = re.sub(r"(?m)^max_record_seconds:.*$", "max_record_seconds: 0", text)
        self.app.config_path.write_text(re.sub(r"(?m)^hotkey:.*$", "hotkey: caps_lock", text))
        proc = self.app.start()
        status = proc.wait(timeout=20)
        self.assertGreater(status, 0, self.app.log())
        self.assertIn("config.yaml: hotkey: «caps_lock» — допустимо: right_opt_shift, right_option, fn_shift\n"
                      "config.yaml: max_record_seconds: «0» — допустимо от 1 до 3600", self.app.log())
        self.assertIsNone(self.desktop.tray_window())


class InsecureServiceAddress(Scenario):
    start_program = False
    paste_target = False
    settings = {"api_base": "http://api.example.com/openai/v1"}

    def test_plain_http_to_another_machine_ends_the_program(self):
        proc = self.app.start()
        status = proc.wait(timeout=20)
        self.assertGreater(status, 0, self.app.log())
        self.assertIn("config.yaml: api_base: «http://api.example.com/openai/v1» — допустимо: адрес с https://",
                      self.app.log())
        self.assertEqual(self.service.requests(), [])


class FlacUpload(Scenario):
    settings = {"upload_format": "flac"}
    # An answer that is not JSON fails at once: the recording is kept.
    script = {"transcript": RAW, "answers": [
        {"endpoint": "transcriptions", "status": 200, "body": "<html>not json</html>",
         "content_type": "text/html", "times": 1},
        {"endpoint": "chat", "body": chat_answer(CORRECTED)}]}

    def test_flac_upload_holds_the_samples_of_the_kept_wav(self):
        self.dictate()
        self.wait_notification(lambda n: n.startswith("Распознавание не удалось: "))
        [request] = self.service.requests("transcriptions")
        [part] = request["files"]
        self.assertEqual((part["field"], part["filename"], part["content_type"]),
                         ("file", "audio.flac", "audio/flac"))
        [upload] = self.service.uploaded()
        [kept] = self.app.failed()
        self.assertEqual(kept.suffix, ".wav")
        self.assertEqual(upload.stat().st_size, part["size"])

        # Debian's flac tool: the stream is valid (its MD5 included), and decodes to the
        # samples of the kept WAV file.
        check = subprocess.run(["flac", "--test", "--silent", str(upload)], capture_output=True,
                               text=True, timeout=30)
        self.assertEqual(check.returncode, 0, check.stderr)
        decoded = self.root / "decoded.wav"
        subprocess.run(["flac", "--decode", "--silent", "--force", "-o", str(decoded),
                        str(upload)], check=True, timeout=30)
        with wave.open(str(decoded)) as d, wave.open(str(kept)) as k:
            self.assertEqual((d.getframerate(), d.getnchannels(), d.getsampwidth()),
                             (16000, 1, 2))
            sent, recorded = d.readframes(d.getnframes()), k.readframes(k.getnframes())
        self.assertGreater(len(recorded), 16000)  # a second of speech at least
        self.assertEqual(sent, recorded)
        self.assertLess(part["size"], 0.75 * kept.stat().st_size)

        # The command line sends the kept recording as FLAC too, encoded from the file.
        self.wait_idle(timeout=8)
        cli = subprocess.run([str(VOXLET_CLI), "retry"], env=self.app.env, capture_output=True,
                             text=True, timeout=60)
        self.assertEqual(cli.returncode, 0, cli.stderr)
        self.assertIn(CORRECTED, cli.stdout)
        second = self.service.requests("transcriptions")[1]["files"][0]
        self.assertEqual((second["filename"], second["content_type"], second["size"]),
                         ("audio.flac", "audio/flac", part["size"]))
        self.assertEqual(self.app.failed(), [])
