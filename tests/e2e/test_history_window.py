"""The history window, opened through voxlet-cli and driven through the accessibility bus as a
screen reader user drives it: search, paste again into the window that had the focus, delete."""

import subprocess

import atspi
from harness import VOXLET_CLI, Scenario, chat_answer, wait_for

TITLE = "Voxlet — история"
FIRST = "Первая диктовка про погоду."
SECOND = "Вторая диктовка про кластер."


class HistoryWindow(Scenario):
    accessibility = True
    settings = {"append_space": "true"}

    def cli(self, *args):
        return subprocess.run([str(VOXLET_CLI), *args], env=self.app.env, capture_output=True,
                              text=True, timeout=20, check=False)

    def dictate_text(self, text):
        self.service.set_script({"transcript": text.lower(),
                                 "answers": [{"endpoint": "chat", "body": chat_answer(text)}]})
        self.dictate()
        self.wait_idle()
        wait_for(lambda: self.target.text().endswith(text + " "), 10,
                 what=f"the dictation pasted (now {self.target.text()!r})")

    def rows(self, window):
        listing = atspi.find(window, "list", "Диктовки")
        return atspi.names(atspi.descendants(listing, "list item"))

    def open_history(self, a11y_app):
        self.assertEqual(self.cli("history").returncode, 0)
        return atspi.window(a11y_app, TITLE)

    def test_search_paste_again_and_delete(self):
        self.dictate_text(FIRST)
        self.dictate_text(SECOND)
        atspi.connect(self.env)
        a11y_app = atspi.application("voxlet")

        window = self.open_history(a11y_app)
        rows = wait_for(lambda: (lambda r: r if len(r) == 2 else None)(self.rows(window)), 5,
                        what="two rows")
        # Newest first, each with its time.
        self.assertTrue(rows[0].endswith(SECOND) and rows[1].endswith(FIRST), rows)
        self.desktop.screenshot("history-window", crop=None)

        search = atspi.find_field(window, "Поиск")
        atspi.set_text(search, "КЛАСТЕР")
        wait_for(lambda: len(self.rows(window)) == 1, 5, what="one row left by the search")
        self.assertTrue(self.rows(window)[0].endswith(SECOND))

        before = self.target.text()
        atspi.press(atspi.find(window, "push button", "Вставить снова"))
        wait_for(lambda: atspi.gone(a11y_app, TITLE), 5, what="the window to close")
        wait_for(lambda: self.target.text() == before + SECOND + " ", 10,
                 what=f"the text pasted again (now {self.target.text()!r})")

        window = self.open_history(a11y_app)
        search = atspi.find_field(window, "Поиск")
        atspi.set_text(search, "кластер")
        wait_for(lambda: len(self.rows(window)) == 1, 5, what="one row left by the search")
        atspi.press(atspi.find(window, "push button", "Удалить"))
        question = atspi.window(a11y_app, "Voxlet")
        atspi.press(atspi.find(question, "push button", "Удалить"))
        wait_for(lambda: [e["final"] for e in self.app.history()] == [FIRST], 5,
                 what=f"the entry removed from history.jsonl (now {self.app.history()!r})")
        wait_for(lambda: len(self.rows(window)) == 0, 5, what="the row gone from the list")
        self.assertEqual(self.app.data.joinpath("history.jsonl").stat().st_mode & 0o777, 0o600)
