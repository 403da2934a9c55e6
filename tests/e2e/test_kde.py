"""KDE Plasma's compositor: a headless KWin on Wayland with PipeWire and the desktop portals, a Qt
field on the Wayland platform as the paste target. The program registers its shortcuts with the
GlobalShortcuts portal, a key pressed through KWin fires them, and the text reaches the field
through the data-control clipboard and the paste keys of the RemoteDesktop portal, which KDE
grants an unsandboxed program without a question."""

import subprocess
import sys

from harness import ARTIFACTS, CORRECTED, KDE_RIG, SPEECH, speech_wav, wait_for
from test_wayland import WaylandScenario


class KdeScenario(WaylandScenario):
    session = "kde"
    settings = {"keep_in_clipboard": "false"}

    def press(self, *chords):
        """Chords through KWin's fake-input keyboard, as from a keyboard."""
        self.desktop.run(["bash", str(KDE_RIG), "keys", *chords], check=True)

    def screenshot(self, name):
        """Best effort: now and then KWin refuses the rig's screenshots for a whole session (its
        application cache missed the grant), which says nothing about the program."""
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        done = self.desktop.run(["bash", str(KDE_RIG), "screenshot", str(ARTIFACTS / f"{name}.png")],
                                check=False, timeout=40)
        if done.returncode != 0:
            print(f"no screenshot {name} (KWin refused it)", file=sys.stderr)

    def wait_tray_ready(self, app):
        super().wait_tray_ready(app)
        wait_for(lambda: " debug: trace listener-ready " in app.log(), 20,
                 what="the desktop's shortcuts to be registered")

    def test_the_portal_shortcut_dictates_into_a_wayland_window_and_the_clipboard_returns(self):
        self.assertIn("hotkey through the desktop's GlobalShortcuts portal", self.app.log())
        owner = subprocess.Popen(["wl-copy", "--foreground", "--type", "text/plain;charset=utf-8",
                                  "прежний буфер"], env=self.env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(owner.kill)
        wait_for(lambda: self.wl_paste() == "прежний буфер", 5, what="the old clipboard")

        # Toggle: the shortcut the program asked for, twice.
        self.press("ctrl+alt+d")
        self.wait_state("recording", timeout=5)
        self.mic.play(speech_wav(SPEECH))
        self.press("ctrl+alt+d")
        self.pasted(CORRECTED + " ")
        self.wait_idle()
        self.screenshot("kde-pasted")
        wait_for(lambda: self.wl_paste() == "прежний буфер", 5,
                 what=f"the old clipboard back (now {self.wl_paste()!r})")

        # A second dictation goes the same way: no second consent, the session is kept.
        self.press("ctrl+alt+d")
        self.wait_state("recording", timeout=5)
        self.mic.play(speech_wav(SPEECH))
        self.press("ctrl+alt+d")
        self.pasted(CORRECTED + " " + CORRECTED + " ")
        self.wait_idle()
        log = self.app.log()
        self.assertEqual(log.count("portal: opening a remote desktop session"), 1, log[-3000:])
        self.assertEqual(len(self.service.requests("transcriptions")), 2)
