"""The retry queue of kept recordings: once the service is back, a recording kept in failed/ is
recognised by the running program on its own, never pasted, announced, listed in the menu's
"Сохранённые записи" and deleted; voxlet-cli retry running at the same time never recognises a
file twice; after rejected keys nothing is sent until the key files change.

The pauses between retries are shortened through the test hook VOXLET_RETRY_PAUSE_SCALE."""

import os
import re
import shutil
import subprocess
import time
from collections import Counter

from harness import (CORRECTED, RAW, SPEECH, VOXLET_CLI, Scenario, chat_answer, healthy_script,
                     speech_wav, wait_for)

FAILING = {"transcript": RAW, "answers": [
    {"endpoint": "transcriptions", "status": 503, "body": '{"error": {"message": "down"}}'}]}
LATE = re.compile(r"^Распознана сохранённая запись от \d\d:\d\d: «(.*)»$")
# "Сохранённые записи" sits right above "Перезапустить": from the bottom, past "Выйти".
TO_KEPT_MENU = ["Up", "Up", "Up"]


class RetryScenario(Scenario):
    start_program = False
    pause_scale = "0.2"  # the first pause is 6 s

    def setUp(self):
        super().setUp()
        self.app.env["VOXLET_RETRY_PAUSE_SCALE"] = self.pause_scale
        self.speech = speech_wav(SPEECH)

    def keep(self, name, age=0):
        """A recording of this program's format, kept in failed/ before the start, `age`
        seconds old."""
        folder = self.app.data / "failed"
        folder.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(self.speech, folder / name)
        when = time.time() - 600 + age
        os.utime(folder / name, (when, when))
        return folder / name

    def late_notices(self):
        return [n for n in self.desktop.notifications() if LATE.match(n)]

    def transcribed_files(self):
        return Counter(f["filename"] for r in self.service.requests("transcriptions")
                       if r.get("status") == 200 for f in r["files"])


class RecoveredService(RetryScenario):
    script = FAILING

    def test_kept_recording_is_recognised_once_the_service_is_back(self):
        self.start_voxlet()
        self.target.focus()
        self.dictate()
        [message] = self.wait_notification(lambda n: n.startswith("Распознавание не удалось: "))
        failed_at = time.monotonic()
        self.assertIn("Запись сохранена: failed/", message)
        [kept] = self.app.failed()
        self.assertEqual(len(self.service.requests("transcriptions")), 2)

        self.service.set_script(healthy_script())
        [late] = self.wait_notification(lambda n: LATE.match(n) is not None, timeout=15)
        # Within the first pause (6 s) and the tick that notices it is due.
        self.assertLess(time.monotonic() - failed_at, 6 + 3)
        self.assertEqual(LATE.match(late).group(1), CORRECTED)
        self.assertEqual([(h["raw"], h["final"]) for h in self.app.history()], [(RAW, CORRECTED)])
        self.assertFalse(kept.exists())
        self.assertEqual(self.app.failed(), [])
        self.assertEqual(len(self.service.requests("transcriptions")), 3)
        time.sleep(1.0)
        self.assertEqual(self.target.text(), "")  # never pasted

        # The submenu lists it (screenshot), and a click on it copies the whole text. Opened
        # from the keyboard, the submenu selects "Распознать сейчас" (the count above is no
        # command); the text is two rows below it.
        self.open_menu()
        for key in TO_KEPT_MENU + ["Right"]:
            self.desktop.run(["xdotool", "key", key], check=True)
        time.sleep(0.8)
        self.desktop.screenshot("retry-kept-submenu", crop="800x400+0+0")
        for key in ["Down", "Down", "Return"]:
            self.desktop.run(["xdotool", "key", key], check=True)
        wait_for(lambda: self.desktop.clipboard() == CORRECTED, 5,
                 what=f"the text on the clipboard (now {self.desktop.clipboard()!r})")
        self.wait_notification(lambda n: n == "Текст сохранённой записи — в буфере, жми Ctrl+V")
        self.assertIn(f" info: {late}", self.app.log())
        self.assertEqual(self.target.text(), "")


class ConcurrentCli(RetryScenario):
    """Two kept recordings, the program retrying while voxlet-cli retry runs too."""
    pause_scale = "0.05"  # the first pause is 1.5 s
    script = {"transcript": RAW, "answers": [
        {"endpoint": "transcriptions", "delay_ms": 2500},
        {"endpoint": "chat", "body": chat_answer(CORRECTED)}]}

    def test_each_recording_is_recognised_exactly_once(self):
        first = self.keep("20260101-100000.wav", age=0)
        second = self.keep("20260101-100100.wav", age=60)
        self.start_voxlet()
        # The program has claimed the older one and waits for its answer: the command line joins in.
        wait_for(lambda: " debug: trace retry-claimed " in self.app.log(), 15,
                 what="the program's first retry")
        cli = subprocess.run([str(VOXLET_CLI), "retry"], env=self.app.env, capture_output=True,
                             text=True, timeout=60)
        self.assertEqual(cli.returncode, 0, cli.stderr)
        wait_for(lambda: self.app.failed() == [], 20, what="failed/ to empty")
        wait_for(lambda: len(self.app.history()) == 2, 10, what="two history lines")
        time.sleep(2.0)  # anything that would follow has had its chance

        sent = Counter(f["filename"] for r in self.service.requests("transcriptions")
                       for f in r["files"])
        self.assertEqual(sent, Counter({first.name: 1, second.name: 1}))
        self.assertEqual(len(self.app.history()), 2)
        by_cli = cli.stdout.splitlines()
        by_app = self.late_notices()
        self.assertEqual(len(by_cli) + len(by_app), 2, (cli.stdout, cli.stderr, by_app))
        self.assertTrue(by_cli and by_app, "both took part")
        self.assertIn("Пропускаю", cli.stderr)
        self.assertEqual(self.target.text(), "")


class RejectedKeys(RetryScenario):
    pause_scale = "0.05"
    script = {**healthy_script(), "accepted_keys": ["gsk_another_key"]}

    def test_no_retry_until_the_key_file_changes_then_one(self):
        kept = self.keep("20260101-100000.wav")
        self.start_voxlet()
        # One attempt (one key, tried twice), refused.
        wait_for(lambda: len(self.service.requests("transcriptions")) == 2, 10,
                 what="the first retry")
        self.assertEqual({r["status"] for r in self.service.requests("transcriptions")}, {401})
        time.sleep(6.0)  # four pauses of the shortened schedule
        self.assertEqual(len(self.service.requests("transcriptions")), 2)

        env_file = self.app.data / ".env"
        env_file.write_text(env_file.read_text() + "# edited\n")
        wait_for(lambda: len(self.service.requests("transcriptions")) == 4, 10,
                 what="one retry after the edit")
        time.sleep(6.0)
        self.assertEqual(len(self.service.requests("transcriptions")), 4)
        self.assertEqual(self.app.failed(), [kept])
        self.assertEqual(self.app.history(), [])
