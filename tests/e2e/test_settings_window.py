"""The settings window, opened through voxlet-cli and driven through the accessibility bus as a
screen reader user drives it: a saved change takes effect in the next dictation without a restart
and keeps the file's comments, a value out of range is refused at its field, and keys are added
and checked one by one without ever showing or logging one whole."""

import subprocess
import time

import atspi
from harness import VOXLET_CLI, Scenario, healthy_script, wait_for

TITLE = "Voxlet — настройки"
GOOD_KEY = "gsk_e2e_settings_accepted_0001"
BAD_KEY = "gsk_e2e_settings_rejected_0002"


class SettingsWindow(Scenario):
    accessibility = True
    key = GOOD_KEY
    script = {**healthy_script(), "accepted_keys": [GOOD_KEY]}

    def cli(self, *args):
        return subprocess.run([str(VOXLET_CLI), *args], env=self.app.env, capture_output=True,
                              text=True, timeout=20, check=False)

    def open_settings(self):
        atspi.connect(self.env)
        a11y_app = atspi.application("voxlet")
        self.assertEqual(self.cli("settings").returncode, 0)
        return a11y_app, atspi.window(a11y_app, TITLE)

    def comment_lines(self):
        return [line for line in self.app.config_path.read_text().splitlines()
                if line.lstrip().startswith("#")]

    def test_saved_settings_take_effect_at_once_and_a_refused_value_writes_nothing(self):
        comments = self.comment_lines()
        a11y_app, window = self.open_settings()
        self.desktop.screenshot("settings-window", crop=None)

        # A value out of range: named at its field, the file as it was, the window still open.
        before = self.app.config_path.read_text()
        longest = atspi.find_field(window, "Наибольшая длина записи, с")
        atspi.set_text(longest, "99999")
        atspi.press(atspi.find(window, "push button", "Сохранить"))
        wait_for(lambda: "допустимо от 1 до 3600" in longest.description, 5,
                 what=f"the refusal at the field (now {longest.description!r})")
        atspi.find(window, "label", longest.description)
        self.desktop.screenshot("settings-window-refused", crop=None)
        self.assertEqual(self.app.config_path.read_text(), before)
        atspi.set_text(longest, "600")

        correction = atspi.find(window, "check box", "Коррекция текста (LLM)")
        self.assertTrue(atspi.checked(correction))
        atspi.press(correction)
        atspi.set_text(atspi.find_field(window, "Язык"), "en")
        atspi.press(atspi.find(window, "push button", "Сохранить"))
        wait_for(lambda: atspi.gone(a11y_app, TITLE), 5, what="the window to close after the save")

        text = self.app.config_path.read_text()
        self.assertRegex(text, r"(?m)^correction: false\b")
        self.assertRegex(text, r"(?m)^language: en\b")
        self.assertEqual(self.comment_lines(), comments)
        self.assertEqual(len(text.splitlines()), len(before.splitlines()))

        # The next dictation, without a restart: English, and no chat model asked.
        chats = len(self.service.requests("chat"))
        self.dictate()
        self.wait_idle()
        wait_for(lambda: self.service.requests("transcriptions"), 10, what="the transcription request")
        self.assertEqual(self.service.requests("transcriptions")[-1]["fields"].get("language"), "en")
        self.assertEqual(len(self.service.requests("chat")), chats)

    def test_keys_are_added_and_checked_one_by_one_never_whole(self):
        a11y_app, window = self.open_settings()
        atspi.set_text(atspi.find_field(window, "Новый ключ"), BAD_KEY)
        atspi.press(atspi.find(window, "push button", "Добавить ключ"))
        listing = atspi.find(window, "list", "Ключи API")

        def rows():
            return atspi.names(atspi.descendants(listing, "list item"))
        wait_for(lambda: len(rows()) == 2, 5, what=f"two keys listed (now {rows()!r})")
        atspi.press(atspi.find(window, "push button", "Проверить"))
        wait_for(lambda: rows() == ["GROQ_API_KEY_1: gsk_…0001 — действует",
                                    "GROQ_API_KEY_2: gsk_…0002 — отклонён"], 20,
                 what=f"each key's result (now {rows()!r})")
        # Scrolled down to the keys for the picture.
        scroll = atspi.find(window, "scroll bar").queryValue()
        scroll.currentValue = scroll.maximumValue
        time.sleep(0.3)
        self.desktop.screenshot("settings-window-keys", crop=None)

        env = self.app.data / ".env"
        self.assertEqual(env.stat().st_mode & 0o777, 0o600)
        self.assertIn(f"GROQ_API_KEY_2={BAD_KEY}", env.read_text())
        models = self.service.requests("models")
        self.assertEqual(sorted(r["key"] for r in models[-2:]), sorted([GOOD_KEY, BAD_KEY]))
        for key in (GOOD_KEY, BAD_KEY):
            self.assertNotIn(key, self.app.log())
            self.assertFalse([n for n in atspi.descendants(window, None, None) if key in (n.name or "")])
