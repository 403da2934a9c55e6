"""First launch without a key: the key page, the key dialog, a wrong key, a working key."""

import os

from harness import CORRECTED, KEY, STUBS, Scenario, healthy_script, wait_for


class Onboarding(Scenario):
    key = None
    start_program = False
    script = {**healthy_script(), "accepted_keys": [KEY]}

    def test_key_dialog_until_a_working_key_then_dictation(self):
        opened = self.root / "xdg-open.log"
        self.app.env["PATH"] = f"{STUBS}:{os.environ['PATH']}"
        self.app.env["VOXLET_XDG_OPEN_LOG"] = str(opened)
        self.app.start()

        self.answer_dialog("Voxlet: первый запуск", "gsk_not_a_working_key")
        self.close_alert("Voxlet: ключ не подошёл")
        self.answer_dialog("Voxlet: первый запуск", f"  {KEY} ")
        self.close_alert("Voxlet: ключ работает!")
        self.wait_tray_ready(self.app)

        self.assertEqual(opened.read_text().split(), ["https://console.groq.com/keys"])
        checks = [(r["key"], r["status"]) for r in self.service.requests("models")]
        self.assertEqual(checks, [("gsk_not_a_working_key", 401), (KEY, 200)])
        self.assertIn(f"GROQ_API_KEY_1={KEY}\n", (self.app.data / ".env").read_text())

        self.target.focus()
        self.dictate()
        self.wait_idle()
        wait_for(lambda: self.target.text() == CORRECTED + " ", 5,
                 what=f"the pasted text (now {self.target.text()!r})")
        self.assertEqual({r["key"] for r in self.service.requests("transcriptions")}, {KEY})

    def answer_dialog(self, title, text):
        window = self.desktop.wait_window(title)
        self.desktop.screenshot("onboarding-dialog", crop=None)
        self.desktop.paste_into(window, text)
        self.desktop.run(["xdotool", "key", "Return"], check=True)

    def close_alert(self, title):
        window = self.desktop.wait_window(title)
        self.desktop.screenshot("onboarding-" + ("ok" if "работает" in title else "failed"),
                                crop=None)
        self.desktop.run(["xdotool", "windowactivate", "--sync", window], capture_output=True,
                         check=False)
        self.desktop.run(["xdotool", "key", "Return"], check=True)
        wait_for(lambda: not self.desktop.windows_named(title), 5, what=f"{title!r} to close")
