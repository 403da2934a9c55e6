"""The control interface on the session bus, driven through voxlet-cli as a compositor's key
binding would drive it."""

import subprocess

from harness import (CORRECTED, ICON_RECORDING, VOXLET_CLI, Scenario, speech_wav, SPEECH,
                     wait_for)


class ControlCommands(Scenario):
    def cli(self, *args):
        return subprocess.run([str(VOXLET_CLI), *args], env=self.app.env, capture_output=True,
                              text=True, timeout=20, check=False)

    def pasted(self, text):
        wait_for(lambda: self.target.text() == text, 10,
                 what=f"the pasted text (now {self.target.text()!r})")

    def test_toggle_twice_dictates_and_status_follows(self):
        self.assertEqual((self.cli("status").stdout, self.cli("status").returncode), ("idle\n", 0))
        self.assertEqual(self.cli("toggle").returncode, 0)
        self.desktop.wait_title(f"{ICON_RECORDING} Voxlet", timeout=5)
        self.mic.play(speech_wav(SPEECH))
        recording = self.cli("status").stdout.split()
        self.assertEqual(recording[0], "recording", recording)
        self.assertGreater(float(recording[1]), 0.5)
        self.desktop.screenshot("control-recording-by-cli")
        self.assertEqual(self.cli("toggle").returncode, 0)
        self.wait_idle()
        self.pasted(CORRECTED + " ")
        self.assertEqual(self.cli("status").stdout, "idle\n")
        self.assertEqual(len(self.service.requests("transcriptions")), 1)

    def test_start_and_stop_hold_and_cancel_drops_the_recording(self):
        # Held past the tap threshold: the stop ends the dictation, as a key release does.
        self.assertEqual(self.cli("start").returncode, 0)
        self.desktop.wait_title(f"{ICON_RECORDING} Voxlet", timeout=5)
        self.mic.play(speech_wav(SPEECH))
        self.assertEqual(self.cli("stop").returncode, 0)
        self.wait_idle()
        self.pasted(CORRECTED + " ")
        # A cancelled recording is never sent.
        self.assertEqual(self.cli("toggle").returncode, 0)
        self.desktop.wait_title(f"{ICON_RECORDING} Voxlet", timeout=5)
        self.assertEqual(self.cli("cancel").returncode, 0)
        self.wait_idle()
        self.assertEqual(self.cli("status").stdout, "idle\n")
        self.assertEqual(len(self.service.requests("transcriptions")), 1)

    def test_without_a_running_program_the_commands_exit_3(self):
        self.app.stop()
        for command in ("toggle", "status"):
            done = self.cli(command)
            self.assertEqual(done.returncode, 3, done)
            self.assertEqual(done.stderr, "Voxlet не запущен\n")
            self.assertEqual(done.stdout, "")
