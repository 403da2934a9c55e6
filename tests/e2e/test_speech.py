"""Spoken replacements and whole-utterance commands, from the microphone to the focused window."""

from harness import ICON_IDLE, Scenario, chat_answer, wait_for

SAID = "первая строка новая строка вторая строка"
CORRECTED = "Первая строка, новая строка. Вторая строка."


class SpokenLineBreak(Scenario):
    multiline_target = True
    dictionary = 'replace:\n  новая строка: "\\n"\nterms:\n  Vercel: [версель]\n'
    script = {"transcript": SAID, "answers": [{"endpoint": "chat", "body": chat_answer(CORRECTED)}]}

    def test_a_replacement_after_the_correction_breaks_the_line(self):
        self.dictate()
        self.wait_idle()
        wait_for(lambda: self.target.text() == "Первая строка\nВторая строка. ", 10,
                 what=f"two pasted lines (now {self.target.text()!r})")
        [chat] = self.service.requests("chat")
        self.assertIn(SAID, chat["json"]["messages"][1]["content"])
        [line] = self.app.history()
        self.assertEqual((line["raw"], line["final"]), (SAID, "Первая строка\nВторая строка."))


class SpokenCommands(Scenario):
    multiline_target = True
    script = {"answers": [
        {"endpoint": "transcriptions", "times": 1, "body": '{"text": "Отмена."}'},
        {"endpoint": "transcriptions", "body": '{"text": "Отправь!"}'}]}

    def test_cancel_pastes_nothing_and_submit_presses_enter(self):
        self.dictate()
        self.wait_idle()
        wait_for(lambda: len(self.app.history()) == 1, 10, what="the history line of the cancel")
        self.assertEqual(self.app.history()[0]["final"], "[команда: отмена]")
        self.assertEqual(self.target.text(), "")

        self.dictate()
        self.wait_idle()
        wait_for(lambda: self.target.text() == "\n", 10,
                 what=f"the Enter key in the field (now {self.target.text()!r})")
        self.assertEqual([line["raw"] for line in self.app.history()], ["Отмена.", "Отправь!"])
        self.assertEqual(self.service.requests("chat"), [])
        self.assertEqual(self.desktop.tray_title(), f"{ICON_IDLE} Voxlet")
        self.assertEqual(self.app.failed(), [])


class ProfileOfTheTarget(Scenario):
    """The target's window class matches a profile: English, no chat model, Enter after the text."""

    multiline_target = True
    settings = {"profiles": '[{match: "*paste*", correction: false, language: en, submit: true}]'}
    script = {"transcript": "git status"}

    def test_the_text_then_enter_in_english_without_the_chat_model(self):
        self.dictate()
        self.wait_idle()
        wait_for(lambda: self.target.text() == "git status \n", 10,
                 what=f"the text and Enter in the field (now {self.target.text()!r})")
        [speech] = self.service.requests("transcriptions")
        self.assertEqual(dict(speech["fields"])["language"], "en")
        self.assertEqual(self.service.requests("chat"), [])
        [line] = self.app.history()
        self.assertEqual((line["raw"], line["final"]), ("git status", "git status"))
