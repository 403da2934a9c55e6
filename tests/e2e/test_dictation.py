"""Dictation as the user meets it: the hotkey, the microphone, the paste into the focused window."""

import subprocess
import time
import wave

from harness import (ALT_R, CORRECTED, GRAB_KEYBOARD, ICON_IDLE, ICON_PROCESSING, ICON_RECORDING, ICON_SILENT, KEY, RAW,
                     SHIPPED_PROMPT, SPEECH, Scenario, chat_answer, end_process, speech_wav,
                     wait_for)


def wav_seconds(path):
    with wave.open(str(path)) as w:
        return w.getnframes() / w.getframerate()


class ToggleDictation(Scenario):
    # The transcription answers after 1.5 s, so the processing state can be seen.
    script = {"transcript": RAW, "answers": [
        {"endpoint": "transcriptions", "delay_ms": 1500},
        {"endpoint": "chat", "body": chat_answer(CORRECTED)}]}

    def test_toggle_dictation_pastes_the_corrected_text(self):
        speech = speech_wav(SPEECH)
        self.desktop.screenshot("tray-pill-idle")

        started = time.monotonic()
        self.keys.toggle()
        self.desktop.wait_title(f"{ICON_RECORDING} Voxlet", timeout=5)
        self.desktop.screenshot("tray-pill-recording")
        self.mic.play(speech)
        self.keys.toggle()
        recorded = time.monotonic() - started
        self.desktop.wait_title(f"{ICON_PROCESSING} Voxlet", timeout=5)
        self.desktop.screenshot("tray-pill-processing")
        time.sleep(1.2)  # the pill counts the seconds of processing
        self.desktop.screenshot("tray-pill-processing-counter")
        self.wait_idle()

        wait_for(lambda: self.target.text() == CORRECTED + " ", 5,
                 what=f"the pasted text (now {self.target.text()!r})")

        stt = self.service.requests("transcriptions")
        self.assertEqual(len(stt), 1)
        request = stt[0]
        self.assertEqual(request["key"], KEY)
        self.assertEqual(dict(request["fields"]), {
            "model": "whisper-large-v3-turbo", "language": "ru", "prompt": SHIPPED_PROMPT,
            "temperature": "0"})
        [upload] = request["files"]
        self.assertEqual((upload["field"], upload["content_type"]), ("file", "audio/wav"))
        self.assertTrue(upload["filename"].endswith(".wav"), upload["filename"])
        # 16 kHz mono 16-bit is 32000 bytes a second after the 44-byte header (the header itself
        # is checked on a kept recording in test_failures). The silent edges around the speech
        # are cut down to 0.3 s of margin on each side.
        uploaded = (upload["size"] - 44) / 32000
        spoken = wav_seconds(speech)
        self.assertLess(uploaded, recorded - 0.3)
        self.assertLess(abs(uploaded - spoken), 0.8, (uploaded, spoken, recorded))

        [chat] = self.service.requests("chat")
        body = chat["json"]
        self.assertEqual(body["model"], "llama-3.3-70b-versatile")
        self.assertEqual([m["role"] for m in body["messages"]], ["system", "user"])
        self.assertIn("Vercel", body["messages"][0]["content"])
        self.assertIn("\n---НАЧАЛО---\n" + RAW + "\n---КОНЕЦ---", body["messages"][1]["content"])

        [line] = self.app.history()
        self.assertEqual((line["raw"], line["final"]), (RAW, CORRECTED))
        self.assertEqual(line["sec"], round((upload["size"] - 44) / 32000))
        self.assertRegex(line["ts"], r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")
        self.assertEqual(self.app.temporary_wavs(), [])
        self.assertEqual(self.app.failed(), [])


class HoldDictation(Scenario):
    settings = {"hotkey": "right_option"}

    def test_hold_stops_on_release_and_a_tap_latches(self):
        speech = speech_wav(SPEECH)
        # Held for the length of the speech: the release stops and processes.
        key = self.keys.hold(ALT_R)
        try:
            self.desktop.wait_title(f"{ICON_RECORDING} Voxlet", timeout=5)
            self.mic.play(speech)
        finally:
            self.keys.release(key)
        self.wait_idle()
        wait_for(lambda: self.target.text() == CORRECTED + " ", 5,
                 what=f"the first paste (now {self.target.text()!r})")

        # A short tap latches the recording on; the next press stops it.
        self.keys.press_for(ALT_R, 0.1)
        self.desktop.wait_title(f"{ICON_RECORDING} Voxlet", timeout=5)
        self.mic.play(speech)
        time.sleep(0.5)
        self.assertEqual(self.desktop.tray_title(), f"{ICON_RECORDING} Voxlet")
        self.keys.press_for(ALT_R, 0.1)
        self.wait_idle()
        wait_for(lambda: self.target.text() == (CORRECTED + " ") * 2, 5,
                 what=f"the second paste (now {self.target.text()!r})")
        self.assertEqual(len(self.service.requests("transcriptions")), 2)
        self.assertEqual(len(self.app.history()), 2)


class HoldAgainWhileThePasteComes(Scenario):
    """Hold mode, the key released and pressed again at once: the first text is pasted while the
    key is held for the second dictation, and the paste's own release of the held modifiers is
    not taken for the user's."""
    settings = {"hotkey": "right_option", "correction": "false"}
    script = {"answers": [
        {"endpoint": "transcriptions", "times": 1, "body": '{"text": "первая диктовка"}'},
        {"endpoint": "transcriptions", "body": '{"text": "вторая диктовка"}'}]}

    def test_two_dictations_pasted_in_order(self):
        speech = speech_wav(SPEECH)
        key = self.keys.hold(ALT_R)
        try:
            self.desktop.wait_title(f"{ICON_RECORDING} Voxlet", timeout=5)
            self.mic.play(speech)
            self.keys.release_and_press(key)
            # The first text arrives while the key is held; the second recording goes on.
            wait_for(lambda: self.target.text() == "первая диктовка ", 15,
                     what=f"the first paste (now {self.target.text()!r})")
            time.sleep(0.5)
            # Still recording; the rig's microphone gives digital silence while nothing plays,
            # so the wait for the paste may have shown the silent input.
            self.assertIn(self.desktop.tray_title(), (f"{ICON_RECORDING} Voxlet", f"{ICON_SILENT} Voxlet"))
            self.mic.play(speech)
        finally:
            self.keys.release(key)
        self.wait_idle()
        wait_for(lambda: self.target.text() == "первая диктовка вторая диктовка ", 10,
                 what=f"both texts in order (now {self.target.text()!r})")
        self.assertEqual(self.desktop.tray_title(), f"{ICON_IDLE} Voxlet")
        self.assertEqual(len(self.service.requests("transcriptions")), 2)


class ClipboardRestored(Scenario):
    settings = {"keep_in_clipboard": "false"}

    def test_previous_clipboard_text_is_back_after_the_paste(self):
        previous = "прежний текст в буфере"
        owner = self.desktop.own_clipboard(previous)
        self.addCleanup(end_process, owner)

        self.dictate()
        self.wait_idle()
        wait_for(lambda: self.target.text() == CORRECTED + " ", 5,
                 what=f"the pasted text (now {self.target.text()!r})")
        wait_for(lambda: self.desktop.clipboard() == previous, 5,
                 what=f"the previous clipboard text back (now {self.desktop.clipboard()!r})")


class SecureField(Scenario):
    # Slow enough to move to a password prompt while the recording is recognised.
    script = {"transcript": RAW, "answers": [
        {"endpoint": "transcriptions", "delay_ms": 1500},
        {"endpoint": "chat", "body": chat_answer(CORRECTED)}]}

    def test_keyboard_grab_blocks_the_paste(self):
        self.dictate()
        self.desktop.wait_title(f"{ICON_PROCESSING} Voxlet", timeout=5)
        prompt = subprocess.Popen([str(GRAB_KEYBOARD)], env=self.env, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, start_new_session=True)
        self.addCleanup(lambda: (prompt.stdin.close(), prompt.wait(timeout=5)))
        self.assertEqual(prompt.stdout.readline().strip(), b"grabbed")

        self.wait_notification(
            lambda n: n == "Клавиатура захвачена другим окном (пароль?) — вставка блокирована")
        self.wait_idle()
        time.sleep(0.7)
        self.assertEqual(self.target.text(), "")
        self.assertEqual(len(self.app.history()), 1)
