"""A Wayland desktop: a headless sway with a Qt field on the Wayland platform as the paste target.
The compositor hears the keys and calls voxlet-cli through the binding lines that `voxlet --help`
gives; the text reaches the field through the data-control clipboard and a virtual keyboard."""

import os
import subprocess
import time

from harness import (ARTIFACTS, CORRECTED, SPEECH, VOXLET, VOXLET_CLI, PasteTarget, Scenario,
                     speech_wav, wait_for)

TRANSIENT = "org.nspasteboard.TransientType"
CONCEALED = "org.nspasteboard.ConcealedType"


class WaylandScenario(Scenario):
    session = "wayland"

    def cli(self, *args):
        return subprocess.run([str(VOXLET_CLI), *args], env=self.app.env, capture_output=True,
                              text=True, timeout=20, check=False)

    def status(self):
        return self.cli("status").stdout.split()[:1] or [""]

    def wait_tray_ready(self, app):
        def ready():
            if app.proc.poll() is not None:
                raise AssertionError(f"voxlet ended with status {app.proc.returncode}:\n{app.log()}")
            return self.cli("status").stdout == "idle\n"
        wait_for(ready, 20, what="the control interface to answer idle")

    def wait_state(self, state, timeout=20):
        wait_for(lambda: self.status() == [state], timeout, what=f"the state {state!r}")

    def wait_idle(self, timeout=20):
        self.wait_state("idle", timeout)

    def sway(self, *command):
        return self.desktop.run(["swaymsg", *command], capture_output=True, text=True, check=True)

    def press(self, *argv):
        """Keys through a virtual keyboard of wtype's own; the pause lets the focused client
        take the new keyboard's keymap before the first key."""
        self.desktop.run(["wtype", "-s", "150", *argv], check=True)

    def screenshot(self, name):
        """The whole Wayland screen, through the compositor's screencopy."""
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        self.desktop.run(["grim", str(ARTIFACTS / f"{name}.png")], check=True)

    def wl_paste(self, *args):
        return self.desktop.run(["wl-paste", "--no-newline", *args], capture_output=True,
                                text=True, check=False).stdout

    def pasted(self, text):
        wait_for(lambda: self.target.text() == text, 15,
                 what=f"the pasted text (now {self.target.text()!r})")

    def bind_sway_lines_from_help(self):
        """Binds the sway lines of `voxlet --help`, with the installed voxlet-cli's full path."""
        help_text = subprocess.run([str(VOXLET), "--help"], env=self.app.env, capture_output=True,
                                   text=True, check=True).stdout
        lines = [line.strip() for line in help_text.splitlines()
                 if line.strip().startswith("bindsym ")]
        self.assertEqual(len(lines), 3, help_text)
        for line in lines:
            done = self.sway(line.replace("voxlet-cli", str(VOXLET_CLI)))
            self.assertIn('"success": true', done.stdout, line)


class CompositorBindings(WaylandScenario):
    def test_the_help_bindings_dictate_into_a_wayland_window(self):
        self.bind_sway_lines_from_help()
        # The program cannot hear keys here: it says so once, with the way out.
        self.assertIn("hotkey through voxlet-cli only", self.app.log())
        time.sleep(0.5)
        self.screenshot("wayland-first-start-notice")
        # With this desktop's own lines (XDG_CURRENT_DESKTOP=sway).
        self.wait_notification(lambda n: "Сеанс Wayland: своя горячая клавиша не слышна" in n
                               and "bindsym --release Mod4+d exec voxlet-cli stop" in n)

        # Toggle: Super+Shift+D twice.
        self.press("-M", "logo", "-M", "shift", "d", "-m", "shift", "-m", "logo")
        self.wait_state("recording", timeout=5)
        self.mic.play(speech_wav(SPEECH))
        self.screenshot("wayland-recording")
        self.press("-M", "logo", "-M", "shift", "d", "-m", "shift", "-m", "logo")
        self.pasted(CORRECTED + " ")
        self.wait_idle()
        self.screenshot("wayland-pasted")

        # Hold: Super+D down records until it is released (start on press, stop on release);
        # one keyboard holds it for 5 s while the speech plays.
        wav = speech_wav(SPEECH)
        holding = subprocess.Popen(["wtype", "-s", "150", "-M", "logo", "-P", "d", "-s", "5000",
                                    "-p", "d", "-m", "logo"], env={**os.environ, **self.desktop.env})
        self.addCleanup(holding.kill)
        self.wait_state("recording", timeout=5)
        self.mic.play(wav)
        self.assertEqual(self.status(), ["recording"])
        self.assertEqual(holding.wait(timeout=10), 0)
        self.pasted(CORRECTED + " " + CORRECTED + " ")
        self.assertEqual(len(self.service.requests("transcriptions")), 2)


class ClipboardDuringThePaste(WaylandScenario):
    settings = {"keep_in_clipboard": "false"}
    paste_target = False

    def test_the_marks_are_on_offer_at_the_paste_and_the_old_clipboard_returns(self):
        types = self.root / "types"
        self.target = PasteTarget(self.root, {**self.env, "VOXLET_TARGET_TYPES": str(types)})
        self.addCleanup(self.target.stop)
        owner = subprocess.Popen(["wl-copy", "--foreground", "прежний буфер"],
                                 env={**os.environ, **self.desktop.env},
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 start_new_session=True)
        self.addCleanup(owner.kill)
        wait_for(lambda: self.wl_paste() == "прежний буфер", 5, what="the old clipboard")

        self.assertEqual(self.cli("toggle").returncode, 0)
        self.wait_state("recording", timeout=5)
        self.mic.play(speech_wav(SPEECH))
        self.assertEqual(self.cli("toggle").returncode, 0)
        self.pasted(CORRECTED + " ")
        # What wl-paste listed when the keystroke reached the field: the text with the marks.
        listed = types.read_text().split("--\n")[0].split()
        self.assertIn(TRANSIENT, listed)
        self.assertIn(CONCEALED, listed)
        self.assertIn("text/plain;charset=utf-8", listed)
        # Read by the field: the old contents are back, unmarked.
        wait_for(lambda: self.wl_paste() == "прежний буфер", 5,
                 what=f"the old clipboard back (now {self.wl_paste()!r})")
        self.assertNotIn(CONCEALED, self.desktop.run(["wl-paste", "--list-types"], capture_output=True,
                                                     text=True, check=False).stdout)
        self.wait_idle()
        time.sleep(0.2)
        self.assertEqual(self.target.text(), CORRECTED + " ")
