"""Only one copy of the program runs: a second start stops the first."""

import time

from harness import CORRECTED, Scenario, Voxlet, wait_for


class SecondStart(Scenario):
    def test_second_start_stops_the_first(self):
        first = self.app.proc
        second = Voxlet(self.app.root, self.env, key=None)  # the same home and data folder
        self.addCleanup(second.stop)
        second.start()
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
