"""The fault matrix: whatever goes wrong, a dictation ends in exactly one of three places —
pasted; on the clipboard with a notice; or its WAV in failed/ (at least as long as the speech)
with a notice that names it. One scenario per row. (A failing paste keystroke is covered by
job_test and paste_test: the virtual X server here takes no keymap change that would make the
keystroke impossible.)"""

import array
import re
import signal
import subprocess
import time
import wave

from harness import (ALT_R, CORRECTED, ICON_ERROR, ICON_PROCESSING, ICON_RECORDING, RAW, SPEECH,
                     VOXLET_CLI, Scenario, chat_answer, speech_wav, wait_for)

KEPT_NAME = re.compile(r"failed/(\d{8}-\d{6}(?:-\d+)?\.wav)")
RETRY_LATER = " — Voxlet распознает её сам, когда сервис ответит (вручную: voxlet-cli retry)."
RECOVERED = re.compile(r"Найдены записи, оставшиеся после сбоя: failed/(\d{8}-\d{6}(?:-\d+)?\.wav)"
                       + re.escape(RETRY_LATER) + "$")
FAILING = {"transcript": RAW, "answers": [
    {"endpoint": "transcriptions", "status": 503, "body": '{"error": {"message": "down"}}'}]}


def spoken_seconds(path):
    """The span of a WAV file from its first to its last loud 0.1 s window (what was said)."""
    with wave.open(str(path)) as w:
        rate = w.getframerate()
        samples = array.array("h", w.readframes(w.getnframes()))
    window = rate // 10
    loud = [i for i in range(0, len(samples) - window + 1, window)
            if (sum(s * s for s in samples[i:i + window]) / window) ** 0.5 >= 120]
    return (loud[-1] + window - loud[0]) / rate if loud else 0.0


def wav_seconds(path):
    with wave.open(str(path)) as w:
        return w.getnframes() / w.getframerate()


class FaultScenario(Scenario):
    def setUp(self):
        super().setUp()
        self.speech = speech_wav(SPEECH)

    def assert_whole_recording(self, path):
        """`path` is a 16 kHz mono WAV holding at least all of the spoken audio."""
        with wave.open(str(path)) as w:
            self.assertEqual((w.getframerate(), w.getnchannels(), w.getsampwidth()), (16000, 1, 2))
        self.assertGreaterEqual(wav_seconds(path), spoken_seconds(self.speech))

    def assert_kept_as_named(self, message):
        """The message names a recording in failed/ that holds the whole dictation."""
        named = KEPT_NAME.search(message)
        self.assertTrue(named, message)
        kept = self.app.data / "failed" / named.group(1)
        self.assertTrue(kept.exists(), message)
        self.assert_whole_recording(kept)
        return kept

    def assert_logged(self, kind, text):
        """The log has the message with a local time stamp."""
        self.assertRegex(self.app.log(), r"(?m)^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} " + kind + ": "
                         + re.escape(text))

    def failure_message(self, timeout=20):
        [message] = self.wait_notification(lambda n: n.startswith("Распознавание не удалось: "),
                                           timeout=timeout)
        return message


class Row01PendingNotWritable(FaultScenario):
    """pending/ cannot be created: the recording goes straight into failed/."""
    script = FAILING
    start_program = False

    def test_recording_goes_straight_into_failed(self):
        (self.app.data / "pending").write_text("a file where the folder should be")
        self.start_voxlet()
        self.target.focus()
        self.dictate()
        message = self.failure_message()
        kept = self.assert_kept_as_named(message)
        self.assertEqual(self.app.failed(), [kept])
        self.assertEqual(len(self.service.requests("transcriptions")), 2)
        self.assertEqual(self.target.text(), "")
        self.assert_logged("error", message)


class Row02FailedFolderBlocked(FaultScenario):
    """A file stands at failed/ while the service fails: the recording stays in pending/ and the
    message names it; once failed/ is usable, the next start keeps it there."""
    script = FAILING
    start_program = False

    def test_recording_stays_in_pending_and_is_kept_at_the_next_start(self):
        blocker = self.app.data / "failed"
        blocker.write_text("a file where the folder should be")
        self.start_voxlet()
        self.target.focus()
        self.dictate()
        message = self.failure_message()
        [left] = self.app.pending()
        self.assertIn("Запись не удалось сохранить в failed/ (", message)
        self.assertTrue(message.endswith(f") — она осталась в {left}."), message)
        self.assert_whole_recording(left)
        self.desktop.screenshot("matrix-02-failed-blocked")

        blocker.unlink()
        self.app.stop()
        self.start_voxlet()
        [notice] = self.wait_notification(RECOVERED.match)
        [kept] = self.app.failed()
        self.assertEqual(RECOVERED.match(notice).group(1), kept.name)
        self.assert_whole_recording(kept)
        self.assertEqual(self.app.pending(), [])


class Row03KilledDuringAJob(FaultScenario):
    """kill -9 while the service works on the recording: the next start keeps it, says so, and
    voxlet-cli retry recognises it."""
    script = {"transcript": RAW, "answers": [
        {"endpoint": "transcriptions", "delay_ms": 30000, "times": 1},
        {"endpoint": "chat", "body": chat_answer(CORRECTED)}]}

    def test_recording_is_recovered_at_the_next_start(self):
        self.dictate()
        wait_for(lambda: self.service.requests("transcriptions"), 10, what="the request")
        self.app.proc.send_signal(signal.SIGKILL)
        self.app.proc.wait(timeout=10)
        [left] = self.app.pending()
        self.assert_whole_recording(left)

        self.start_voxlet()
        [notice] = self.wait_notification(RECOVERED.match)
        self.desktop.screenshot("matrix-03-recovered")
        [kept] = self.app.failed()
        self.assertEqual(RECOVERED.match(notice).group(1), kept.name)
        self.assert_whole_recording(kept)
        self.assertEqual(self.app.pending(), [])
        self.assert_logged("info", notice)

        cli = subprocess.run([str(VOXLET_CLI), "retry"], env=self.app.env, capture_output=True,
                             text=True, timeout=60)
        self.assertEqual(cli.returncode, 0, cli.stderr)
        self.assertEqual(cli.stdout, CORRECTED + "\n")
        self.assertEqual(self.app.failed(), [])


class Row04QuitWhileRecording(FaultScenario):
    """SIGTERM or "Выйти" while recording: the live recording is kept, with a notice."""

    def record_without_stopping(self):
        self.keys.toggle()
        self.desktop.wait_title(f"{ICON_RECORDING} Voxlet", timeout=5)
        self.mic.play(self.speech)

    def assert_kept_at_quit(self):
        self.assertEqual(self.app.proc.wait(timeout=10), 0)
        [message] = self.wait_notification(lambda n: n.startswith("Запись сохранена при выходе: "))
        self.assertTrue(message.endswith(RETRY_LATER), message)
        self.assert_kept_as_named(message)
        self.assertEqual(self.service.requests(), [])
        self.assertEqual(self.app.temporary_wavs(), [])

    def test_sigterm_keeps_the_live_recording(self):
        self.record_without_stopping()
        self.app.proc.send_signal(signal.SIGTERM)
        self.assert_kept_at_quit()

    def test_quit_item_keeps_the_live_recording(self):
        self.record_without_stopping()
        self.choose_in_menu(["Up"], screenshot="matrix-04-quit-item")  # the last item: "Выйти"
        self.assert_kept_at_quit()


class Row05QuitOrRestartWhileAJobWaits(FaultScenario):
    """Quit or restart while the service is slow: the job gets 3 s, then its recording is kept in
    failed/ and named in a notice, and nothing is left in pending/."""
    script = {"transcript": RAW, "answers": [
        {"endpoint": "transcriptions", "delay_ms": 15000, "times": 1},
        {"endpoint": "chat", "body": chat_answer(CORRECTED)}]}

    def dictate_and_wait_for_the_request(self):
        self.dictate()
        wait_for(lambda: self.service.requests("transcriptions"), 10, what="the request")
        return time.monotonic()

    def assert_kept_at_quit(self, asked):
        [message] = self.wait_notification(lambda n: n.startswith("Запись сохранена при выходе: "),
                                           timeout=20)
        self.assertGreaterEqual(time.monotonic() - asked, 3.0)
        self.assertTrue(message.endswith(RETRY_LATER), message)
        kept = self.assert_kept_as_named(message)
        self.assertEqual(self.app.failed(), [kept])
        self.assertEqual(self.app.pending(), [])
        self.assert_logged("info", message)

    def test_quit_keeps_the_waiting_recording_and_names_it(self):
        asked = self.dictate_and_wait_for_the_request()
        self.choose_in_menu(["Up"])  # the last item: "Выйти"
        self.assertEqual(self.app.proc.wait(timeout=15), 0)
        self.assert_kept_at_quit(asked)
        self.assertEqual(self.target.text(), "")

    def test_restart_keeps_the_waiting_recording(self):
        pid = self.app.proc.pid
        asked = self.dictate_and_wait_for_the_request()
        self.choose_in_menu(["Up", "Up"])  # above "Выйти": "Перезапустить"
        self.assert_kept_at_quit(asked)
        wait_for(lambda: self.app.log().count("trace listener-ready") == 2, 20,
                 what="the restarted image's listener")
        self.assertIsNone(self.app.proc.poll())  # the same process, a fresh image
        self.assertEqual(self.app.proc.pid, pid)
        self.assertNotIn("оставшиеся после сбоя", self.app.log())  # nothing left to recover
        self.wait_idle()
        self.assertEqual(self.target.text(), "")


class Row06ErrorWithStatus200(FaultScenario):
    """Status 200 with an error object instead of a transcript: a failure, not silence."""
    script = {"answers": [{"endpoint": "transcriptions", "status": 200,
                           "body": '{"error": {"message": "quota exceeded"}}'}]}

    def test_answer_without_text_keeps_the_recording(self):
        self.dictate()
        message = self.failure_message()
        self.assertTrue(message.startswith("Распознавание не удалось: ответ сервиса неверного "
                                           "формата (нет строки text): "), message)
        self.desktop.wait_title(f"{ICON_ERROR} Voxlet", timeout=5)
        self.assert_kept_as_named(message)
        self.assertEqual(len(self.service.requests("transcriptions")), 1)
        self.assertEqual(self.app.history(), [])
        self.assert_logged("error", message)


class Row07TricklingService(FaultScenario):
    """A server that sends a byte a second: the request ends at the 60 s deadline."""
    script = {"answers": [{"endpoint": "transcriptions", "status": 200, "trickle_ms": 1000,
                           "body": '{"text": "' + "а" * 200 + '"}'}]}

    def test_deadline_ends_the_job_and_keeps_the_recording(self):
        self.dictate()
        stopped = time.monotonic()
        self.desktop.wait_title(f"{ICON_PROCESSING} Voxlet", timeout=5)
        message = self.failure_message(timeout=100)
        elapsed = time.monotonic() - stopped
        self.assertGreater(elapsed, 55)
        self.assertLess(elapsed, 80)
        self.assertIn("timed out", message)
        self.assert_kept_as_named(message)
        self.assertEqual(self.target.text(), "")


class Row08TwoDictationsInOrder(FaultScenario):
    """The second dictation is stopped while the first still waits for the service: both are
    pasted in the order they were spoken, and the indicator shows each stage."""
    script = {"answers": [
        {"endpoint": "transcriptions", "delay_ms": 25000, "times": 1,
         "body": '{"text": "первая диктовка"}'},
        {"endpoint": "transcriptions", "body": '{"text": "вторая диктовка"}'}]}

    def test_pasted_in_order_with_the_indicator_right(self):
        self.dictate()
        self.desktop.wait_title(f"{ICON_PROCESSING} Voxlet", timeout=5)
        self.desktop.screenshot("matrix-08-first-processing")
        self.keys.toggle()
        self.desktop.wait_title(f"{ICON_RECORDING} Voxlet", timeout=5)
        self.desktop.screenshot("matrix-08-second-recording-while-first-waits")
        self.mic.play(self.speech)
        self.assertEqual(self.desktop.tray_title(), f"{ICON_RECORDING} Voxlet")
        self.keys.toggle()
        # The second is recognised at once but waits for the first.
        wait_for(lambda: len(self.service.requests("chat")) == 1, 10, what="the second text")
        self.assertEqual(self.desktop.tray_title(), f"{ICON_PROCESSING} Voxlet")
        self.desktop.screenshot("matrix-08-both-processing")
        self.assertEqual(self.target.text(), "")
        self.wait_idle(timeout=40)
        self.desktop.screenshot("matrix-08-idle")
        wait_for(lambda: self.target.text() == "первая диктовка вторая диктовка ", 5,
                 what=f"both texts in order (now {self.target.text()!r})")
        self.assertEqual([h["final"] for h in self.app.history()],
                         ["вторая диктовка", "первая диктовка"])


class Row09HoldReleaseAndPressTogether(FaultScenario):
    """Hold mode: a release and a press that arrive together stop one recording and start the
    next. The first text comes after the second recording (a paste while the key is held would
    release it: see the paster)."""
    settings = {"hotkey": "right_option"}
    script = {"transcript": RAW, "answers": [
        {"endpoint": "transcriptions", "delay_ms": 12000, "times": 1},
        {"endpoint": "chat", "body": chat_answer(CORRECTED)}]}

    def test_press_with_the_release_starts_a_new_recording(self):
        key = self.keys.hold(ALT_R)
        try:
            self.desktop.wait_title(f"{ICON_RECORDING} Voxlet", timeout=5)
            self.mic.play(self.speech)
            self.keys.release_and_press(key)
            time.sleep(0.3)
            self.desktop.wait_title(f"{ICON_RECORDING} Voxlet", timeout=5)
            self.desktop.screenshot("matrix-09-second-recording")
            self.mic.play(self.speech)
        finally:
            self.keys.release(key)
        self.wait_idle(timeout=30)
        wait_for(lambda: self.target.text() == (CORRECTED + " ") * 2, 10,
                 what=f"two pastes (now {self.target.text()!r})")
        self.assertEqual(len(self.service.requests("transcriptions")), 2)
        for request in self.service.requests("transcriptions"):
            uploaded = (request["files"][0]["size"] - 44) / 32000
            self.assertGreaterEqual(uploaded, spoken_seconds(self.speech))
