"""The tray menu, opened by a real click on the tray icon and walked with the keyboard."""

import time

from harness import (CORRECTED, ICON_RECORDING, RAW, SHIPPED_PROMPT, Scenario,
                     wait_for)

# Menu rows from the top; the hotkey entry (3) opens a submenu.
CANCEL, CORRECTION, ADD_WORD = 1, 2, 4


class Menu(Scenario):
    def choose(self, row):
        self.choose_in_menu(["Down"] * row, screenshot="menu-open")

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
