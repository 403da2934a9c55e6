"""GNOME on Wayland: a headless GNOME Shell with XWayland, the portals and the media-keys daemon, a
Qt field on the Wayland platform as the paste target. The program offers once to add a GNOME
shortcut that runs voxlet-cli toggle; the shell runs it for a key; the text goes through the
program's X11 clipboard on XWayland and the paste keys of the RemoteDesktop portal, whose consent
dialog the rig answers with keys, as a user would."""

import os
import subprocess
import time
from pathlib import Path

from harness import ARTIFACTS, CORRECTED, GNOME_RIG, SPEECH, speech_wav, wait_for
from test_wayland import WaylandScenario

SHORTCUT = ("Super_L+Shift_L+d",)


class GnomeScenario(WaylandScenario):
    session = "gnome"
    settings = {"keep_in_clipboard": "false"}
    start_program = False

    def setUp(self):
        super().setUp()
        # GNOME's settings (dconf) are written by the rig user's dconf service and read from that
        # user's database file: the program, run as root here, reads the same file.
        self.rig_config = Path(self.desktop.env["VOXLET_RIG_DIR"]) / "home" / ".config"
        (self.app.xdg / "dconf").symlink_to(self.rig_config / "dconf")
        self.start_voxlet()

    def gsettings(self, *args):
        return subprocess.run(["gsettings", *args], capture_output=True, text=True, timeout=20,
                              env={**os.environ, **self.desktop.env,
                                   "XDG_CONFIG_HOME": str(self.rig_config)}).stdout

    def press(self, *chords):
        """Chords typed into the shell, as from a keyboard."""
        self.desktop.run(["bash", str(GNOME_RIG), "keys", *chords], check=True)

    def screenshot(self, name):
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        self.desktop.run(["bash", str(GNOME_RIG), "screenshot", str(ARTIFACTS / f"{name}.png")],
                         check=True, timeout=40)

    def clipboard(self):
        """The clipboard as XWayland's clients read it."""
        return self.desktop.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                                text=True, check=False).stdout

    def wait_log(self, text, timeout=20):
        wait_for(lambda: text in self.app.log(), timeout, what=f"{text!r} in the log")

    def focus_target(self):
        """Activates the paste target's window, as a click on it would (the shell's own script
        interface, open in the rig's unsafe mode)."""
        script = ("global.get_window_actors().map(a => a.meta_window)"
                  ".find(w => w.get_title() === 'voxlet-paste-target')"
                  ".activate(global.get_current_time()); "
                  "global.display.focus_window.get_title()")

        def focused():
            out = self.desktop.run(["gdbus", "call", "--session", "--dest", "org.gnome.Shell",
                                    "--object-path", "/org/gnome/Shell", "--method",
                                    "org.gnome.Shell.Eval", script],
                                   capture_output=True, text=True, check=False).stdout
            return "voxlet-paste-target" in out
        wait_for(focused, 10, interval=0.2, what="the paste target to have the focus")

    def dictate_with_the_shortcut(self):
        self.focus_target()
        self.press(*SHORTCUT)
        self.wait_state("recording", timeout=10)
        self.mic.play(speech_wav(SPEECH))
        self.press(*SHORTCUT)

    def test_the_shortcut_it_added_dictates_and_the_consent_is_asked_once(self):
        # The first start asks once whether to add the shortcut; Enter takes the default, yes.
        wait_for(lambda: "the desktop shortcut" in self.app.log() or self.status() == ["idle"], 30,
                 what="the program to be up")
        time.sleep(1)
        self.screenshot("gnome-shortcut-question")
        self.press("Return")
        self.wait_log("the desktop shortcut Super+Shift+D was set")
        self.assertIn("voxlet", self.gsettings("get", "org.gnome.settings-daemon.plugins.media-keys",
                                               "custom-keybindings"))

        # The first paste asks for the consent and does not wait: the text is on the clipboard.
        self.dictate_with_the_shortcut()
        self.wait_log("portal: opening a remote desktop session")
        wait_for(lambda: self.clipboard() == CORRECTED + " " or self.clipboard() == CORRECTED, 20,
                 what=f"the text on the clipboard (now {self.clipboard()!r})")
        time.sleep(1)
        self.screenshot("gnome-consent")
        # Allow remote interaction, then Share.
        self.press("Shift_L", "Tab", "space", "Alt_L+s")
        self.wait_log("portal: the remote desktop session has started")
        self.wait_idle()
        self.assertEqual(self.target.text(), "")

        # The next dictation is pasted without a question.
        self.dictate_with_the_shortcut()
        self.pasted(CORRECTED + " ")
        self.wait_idle()
        self.screenshot("gnome-pasted")
        log = self.app.log()
        self.assertEqual(log.count("portal: opening a remote desktop session"), 1, log[-3000:])
        self.assertEqual(len(self.service.requests("transcriptions")), 2)
