"""Where the text arrives: terminals with their own paste keys, a window that never reads the
clipboard, and the previous clipboard image that must survive a dictation."""

import subprocess
from pathlib import Path

from harness import (BARE_WINDOW, CORRECTED, Scenario, end_process, wait_for)

NOT_DELIVERED = "Не вставлено — текст в буфере обмена, вставь вручную"


class TerminalTargets(Scenario):
    """Each terminal runs `cat > FILE` (canonical mode off, so every pasted byte lands at once;
    echo on, so the screenshot shows the text)."""
    paste_target = False

    def _dictate_into(self, window_class, argv_prefix, as_one_argument=False):
        out = self.root / f"{window_class}.txt"
        script = f"stty -icanon; exec cat > {out}"
        argv = argv_prefix + ([f"sh -c '{script}'"] if as_one_argument else ["sh", "-c", script])
        terminal = subprocess.Popen(argv, env={**self.env, "HOME": str(self.app.home), "LC_ALL": "C.UTF-8"},
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(end_process, terminal)
        wait_for(out.exists, 20, what=f"{window_class} running cat")
        window = wait_for(lambda: self.desktop.run(
            ["xdotool", "search", "--onlyvisible", "--class", f"^{window_class}$"],
            capture_output=True, text=True, check=False).stdout.split(), 20,
            what=f"the {window_class} window")[0]
        self.desktop.run(["xdotool", "windowactivate", "--sync", window], capture_output=True,
                         check=False)

        self.dictate()
        self.wait_idle()
        wait_for(lambda: out.read_text() == CORRECTED + " ", 10,
                 what=f"the text in {window_class} (now {out.read_text()!r})")
        self.desktop.screenshot(f"paste-{window_class.lower()}", crop=None)
        self.assertNotIn(NOT_DELIVERED, self.desktop.notifications())

    def test_xterm_gets_the_text_through_shift_insert(self):
        self._dictate_into("XTerm", ["xterm", "-e"])

    def test_vte_terminal_gets_the_text_through_ctrl_shift_v(self):
        self._dictate_into("Sakura", ["sakura", "-e"], as_one_argument=True)

    def test_alacritty_gets_the_text_through_ctrl_shift_v(self):
        self._dictate_into("Alacritty", ["alacritty", "-e"])


class NeverRead(Scenario):
    """A focused window that never asks for the clipboard: the text stays there for a manual
    paste, even with keep_in_clipboard off."""
    paste_target = False
    settings = {"keep_in_clipboard": "false"}

    def test_the_notice_says_not_pasted_and_the_text_stays(self):
        owner = self.desktop.own_clipboard("прежний текст")
        self.addCleanup(end_process, owner)
        bare = subprocess.Popen([str(BARE_WINDOW)], env=self.env, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, start_new_session=True)
        self.addCleanup(lambda: (bare.stdin.close(), bare.wait(timeout=5)))
        window = bare.stdout.readline().strip().decode()
        self.desktop.run(["xdotool", "windowactivate", "--sync", window], capture_output=True,
                         check=False)

        self.dictate()
        self.wait_notification(lambda n: n == NOT_DELIVERED, timeout=20)
        self.wait_idle()
        self.assertEqual(self.desktop.clipboard(), CORRECTED + " ")
        [line] = self.app.history()
        self.assertEqual(line["final"], CORRECTED)


class ImageSurvives(Scenario):
    settings = {"keep_in_clipboard": "false"}

    def test_previous_png_is_back_byte_for_byte(self):
        png = Path(__file__).resolve().parents[1] / "artifacts" / "pill-idle.png"
        owner = subprocess.Popen(["xclip", "-selection", "clipboard", "-t", "image/png", "-i", "-quiet",
                                  str(png)], env=self.env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(end_process, owner)

        def image():
            return self.desktop.run(["timeout", "3", "xclip", "-selection", "clipboard", "-t",
                                     "image/png", "-o"], capture_output=True, check=False).stdout
        wait_for(lambda: image() == png.read_bytes(), 5, what="the image on the clipboard")

        self.dictate()
        self.wait_idle()
        wait_for(lambda: self.target.text() == CORRECTED + " ", 5,
                 what=f"the pasted text (now {self.target.text()!r})")
        wait_for(lambda: image() == png.read_bytes(), 5, what="the previous image back")
