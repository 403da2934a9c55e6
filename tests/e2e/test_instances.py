"""Only one copy of the program runs: a second start replaces the first, which quits as it would
on "Выйти" (keeping its recording), or is ended when it hangs. Nothing else is touched."""

import re
import shutil
import signal
import subprocess
import time

from harness import (CORRECTED, ICON_RECORDING, SPEECH, Scenario, Voxlet, speech_wav, wait_for)


class SecondStart(Scenario):
    def start_second(self):
        second = Voxlet(self.app.root, self.env, key=None)  # the same home, data and runtime folder
        self.addCleanup(second.stop)
        second.start()
        return second

    def test_second_start_stops_the_first(self):
        first = self.app.proc
        second = self.start_second()
        wait_for(lambda: first.poll() is not None, 10, what="the first copy to end")
        self.wait_tray_ready(second)
        self.assertIsNone(second.proc.poll())

        # One copy sees the hotkey: one recording, one request, one paste.
        self.dictate()
        self.wait_idle()
        wait_for(lambda: self.target.text() == CORRECTED + " ", 5,
                 what=f"the pasted text (now {self.target.text()!r})")
        time.sleep(0.5)
        self.assertEqual(self.target.text(), CORRECTED + " ")
        self.assertEqual(len(self.service.requests("transcriptions")), 1)

    def test_a_first_that_records_quits_and_keeps_the_recording(self):
        first = self.app.proc
        self.keys.toggle()
        self.desktop.wait_title(f"{ICON_RECORDING} Voxlet", timeout=5)
        self.mic.play(speech_wav(SPEECH))
        second = self.start_second()
        self.assertEqual(first.wait(timeout=10), 0, "an orderly quit, not a kill")
        [message] = self.wait_notification(lambda n: n.startswith("Запись сохранена при выходе: "))
        named = re.search(r"failed/(\d{8}-\d{6}(?:-\d+)?\.wav)", message)
        self.assertTrue(named, message)
        self.assertEqual([p.name for p in self.app.failed()], [named.group(1)])
        self.wait_tray_ready(second)
        self.assertEqual(self.service.requests("transcriptions"), [])

    def test_a_first_that_hangs_is_ended(self):
        first = self.app.proc
        first.send_signal(signal.SIGSTOP)
        second = self.start_second()
        wait_for(lambda: first.poll() is not None, 20, what="the hung copy to end")
        self.assertEqual(first.returncode, -signal.SIGKILL)
        self.wait_tray_ready(second)
        self.assertIn("did not answer", second.log())

    def test_processes_merely_named_voxlet_are_left_alone(self):
        # The same user's processes with "voxlet" as their command's first word, and in the
        # executable's own name.
        named = subprocess.Popen(["bash", "-c", "exec -a voxlet sleep 600"])
        self.addCleanup(named.kill)
        notes = self.root / "bin" / "voxlet-notes"
        notes.parent.mkdir()
        shutil.copy("/bin/sleep", notes)
        other = subprocess.Popen([str(notes), "600"])
        self.addCleanup(other.kill)

        first = self.app.proc
        second = self.start_second()
        wait_for(lambda: first.poll() is not None, 10, what="the first copy to end")
        self.wait_tray_ready(second)
        self.assertIsNone(named.poll())
        self.assertIsNone(other.poll())
