"""The tray menu, opened by a real click on the tray icon and walked with the keyboard."""

import re
import time

from harness import (CORRECTED, ICON_RECORDING, RAW, SHIPPED_PROMPT, Scenario,
                     wait_for)

# Menu rows from the top; the hotkey entry (3) opens a submenu.
CANCEL, CORRECTION, HOTKEY, ADD_WORD = 1, 2, 3, 4
# Rows of the hotkey submenu.
RIGHT_OPTION = 1


class MenuDriver(Scenario):
    """Opens the tray menu with a real click and walks it with the keyboard."""

    def choose(self, row):
        self.choose_in_menu(["Down"] * row, screenshot="menu-open")

    def choose_hotkey(self, row):
        self.choose_in_menu(["Down"] * HOTKEY + ["Right"] + ["Down"] * row)

    def close_alert(self, title, screenshot):
        window = self.desktop.wait_window(title)
        self.desktop.screenshot(screenshot, crop=None)
        self.desktop.run(["xdotool", "windowactivate", "--sync", window], capture_output=True,
                         check=False)
        self.desktop.run(["xdotool", "key", "Return"], check=True)

    def listener_starts(self):
        return self.app.log().count(" debug: trace listener-ready ")


class Menu(MenuDriver):
    def test_cancel_during_a_recording_sends_nothing(self):
        self.keys.toggle()
        self.desktop.wait_title(f"{ICON_RECORDING} Voxlet", timeout=5)
        self.choose(CANCEL)
        self.wait_idle(timeout=5)
        time.sleep(1.0)
        self.assertEqual(self.service.requests(), [])
        self.assertEqual(self.app.history(), [])
        self.assertEqual(self.app.temporary_wavs(), [])
        self.assertEqual(self.target.text(), "")

    def test_correction_off_rewrites_the_setting_and_skips_the_chat(self):
        before = self.app.config_path.read_text()
        self.choose(CORRECTION)
        wait_for(lambda: "\ncorrection: false\n" in self.app.config_path.read_text(), 5,
                 what="correction: false in config.yaml")
        self.assertEqual(self.app.config_path.read_text(),
                         before.replace("\ncorrection: true\n", "\ncorrection: false\n"))
        self.target.focus()
        self.dictate()
        self.wait_idle()
        wait_for(lambda: self.target.text() == RAW + " ", 5,
                 what=f"the raw text pasted (now {self.target.text()!r})")
        self.assertEqual(len(self.service.requests("transcriptions")), 1)
        self.assertEqual(self.service.requests("chat"), [])

    def test_added_word_reaches_the_next_prompt(self):
        self.choose(ADD_WORD)
        dialog = self.desktop.wait_window("Добавить слово в словарь")
        self.desktop.screenshot("add-word-dialog", crop=None)
        self.desktop.paste_into(dialog, "Supabase = супабейс, супабэйс")
        self.desktop.run(["xdotool", "key", "Return"], check=True)
        self.wait_notification(lambda n: n == "Добавлено: Supabase")
        self.assertTrue((self.app.data / "dictionary.yaml").read_text()
                        .endswith("\n  Supabase: [супабейс, супабэйс]\n"))

        self.target.focus()
        self.dictate()
        self.wait_idle()
        wait_for(lambda: self.target.text() == CORRECTED + " ", 5,
                 what=f"the pasted text (now {self.target.text()!r})")
        [stt] = self.service.requests("transcriptions")
        self.assertEqual(dict(stt["fields"])["prompt"], SHIPPED_PROMPT[:-1] + ", Supabase.")
        [chat] = self.service.requests("chat")
        self.assertIn("супабейс → Supabase\nсупабэйс → Supabase",
                      chat["json"]["messages"][0]["content"])


class MenuWrites(MenuDriver):
    """The menu's writes to config.yaml, read by the next start."""

    start_program = False

    def test_hotkey_picked_without_a_hotkey_line_holds_after_the_restart(self):
        text = re.sub(r"(?m)^hotkey:.*\n", "", self.app.config_path.read_text())
        self.app.config_path.write_text(text)
        self.start_voxlet()
        pid = self.app.proc.pid
        self.choose_hotkey(RIGHT_OPTION)
        self.close_alert("Voxlet", "hotkey-restart-alert")
        wait_for(lambda: self.listener_starts() == 2, 20, what="the restart")
        self.assertEqual(self.app.proc.pid, pid)  # the same process, started afresh
        self.assertEqual(self.app.config_path.read_text(), text + "hotkey: right_option\n")
        self.wait_tray_ready(self.app)

    def test_correction_no_toggled_on_holds_after_a_restart(self):
        text = self.app.config_path.read_text().replace("\ncorrection: true\n", "\ncorrection: no\n")
        self.app.config_path.write_text(text)
        self.start_voxlet()
        self.choose(CORRECTION)
        wait_for(lambda: "\ncorrection: true\n" in self.app.config_path.read_text(), 5,
                 what="correction: true in config.yaml")
        self.app.stop()
        self.start_voxlet()
        self.target.focus()
        self.dictate()
        self.wait_idle()
        wait_for(lambda: self.target.text() == CORRECTED + " ", 5,
                 what=f"the corrected text pasted (now {self.target.text()!r})")
        self.assertEqual(len(self.service.requests("chat")), 1)

    def test_read_only_config_shows_the_error_and_does_not_restart(self):
        self.app.config_path.chmod(0o444)
        before = self.app.config_path.read_text()
        self.start_voxlet()
        self.choose_hotkey(RIGHT_OPTION)
        self.close_alert("Voxlet: настройка не сохранена", "hotkey-not-saved-alert")
        time.sleep(1.5)
        self.assertIsNone(self.app.proc.poll())
        self.assertEqual(self.listener_starts(), 1)
        self.assertEqual(self.app.config_path.read_text(), before)
