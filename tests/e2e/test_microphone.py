"""The microphone going away or staying silent while a recording runs."""

import array
import math
import os
import re
import signal
import subprocess
import time
import wave
from pathlib import Path

from harness import (ALT_R, CORRECTED, ICON_IDLE, ICON_RECORDING, ICON_SILENT, SHIFT_R, SPEECH,
                     Scenario, end_process, speech_wav, wait_for)

MIC_LOST = "Микрофон пропал — запись остановлена; сказанное до этого распознаётся"
MIC_SILENT = "Микрофон молчит: проверь, что выбран и не выключен"
MIC_SOURCE = "voxlet_mic.monitor"  # the rig's input (scripts/mic-rig.sh)
FIRST_INPUT = "Monitor of VoxletMic"  # its description: what the menu shows and writes
SECOND_SINK = "voxlet_mic2"
SECOND_INPUT = "Monitor of VoxletMic2"
MICROPHONE_ROW = 6  # the tray menu's "Микрофон", from the top


def children_named(parent, name):
    """Process ids of `parent`'s children whose command is `name`."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        if ppid == parent and comm == name:
            found.append(int(entry.name))
    return found


class LosingTheInput:
    def _lose_mid_speech(self, lose, sink=None):
        """Toggles, speaks (into `sink`'s input, or the rig's microphone), and takes the input
        away a second into the speech; the recording must end by itself with the notice, and the
        words reach the paste target."""
        speech = speech_wav(SPEECH)
        self.keys.toggle()
        self.desktop.wait_title(f"{ICON_RECORDING} Voxlet", timeout=5)
        player = self.mic.start_playing(speech, sink)
        self.addCleanup(end_process, player)
        time.sleep(1.0)
        lost_at = time.monotonic()
        lose()
        wait_for(lambda: self.desktop.tray_title() not in (f"{ICON_RECORDING} Voxlet",
                                                           f"{ICON_SILENT} Voxlet"),
                 2, what="the title to leave the recording state")
        self.wait_notification(lambda n: n == MIC_LOST, timeout=2)
        self.assertLess(time.monotonic() - lost_at, 2.5)  # the last poll of the notifications
        self.wait_idle()
        wait_for(lambda: self.target.text() == CORRECTED + " " or self.app.failed(), 10,
                 what=f"the paste or a kept recording (now {self.target.text()!r})")
        self.assertEqual(self.target.text(), CORRECTED + " ")
        [request] = self.service.requests("transcriptions")
        [upload] = request["files"]
        self.assertGreater((upload["size"] - 44) / 32000, 0.5, "the speech before the loss is gone")
        self.assertIn("the input is lost", self.app.log())

    def _null_sink_module(self, name):
        [module] = [line.split("\t")[0] for line in self.mic.pactl("list", "short", "modules").splitlines()
                    if "module-null-sink" in line and f"sink_name={name} " in line + " "]
        return module


class InputLostMidSpeech(LosingTheInput, Scenario):
    def test_the_virtual_input_unloaded_mid_speech_ends_the_recording(self):
        # The sound server moves the streams of a source that goes away to another one when there
        # is one: the rig's other sink (where sounds play) goes first, so that the microphone is
        # the last input, as on a desktop with a single microphone.
        self.mic.pactl("unload-module", self._null_sink_module("voxlet_speakers"))
        module = self._null_sink_module("voxlet_mic")
        self._lose_mid_speech(lambda: self.mic.pactl("unload-module", module))

    def test_the_audio_helper_killed_mid_speech_ends_the_recording(self):
        [helper] = wait_for(lambda: children_named(self.app.proc.pid, "voxlet-audio"), 5,
                            what="the audio helper")
        self._lose_mid_speech(lambda: os.kill(helper, signal.SIGKILL))
        # The next dictation starts a new helper.
        self.dictate()
        self.wait_idle()
        wait_for(lambda: self.target.text() == (CORRECTED + " ") * 2, 10,
                 what=f"the second paste (now {self.target.text()!r})")


class MutedInput(Scenario):
    def test_a_muted_input_is_told_while_recording_and_the_recording_goes_on(self):
        # Speech plays all along, so only the mute can make the input silent.
        self.mic.pactl("set-source-mute", MIC_SOURCE, "1")
        player = self.mic.start_playing(speech_wav(SPEECH))
        self.addCleanup(end_process, player)
        started = time.monotonic()
        self.keys.toggle()
        self.wait_notification(lambda n: n == MIC_SILENT, timeout=3)
        self.assertLess(time.monotonic() - started, 3.4)  # the last poll of the notifications
        self.desktop.wait_title(f"{ICON_SILENT} Voxlet", timeout=1)
        self.desktop.screenshot("tray-pill-silent")
        time.sleep(1.0)
        self.assertEqual(self.desktop.tray_title(), f"{ICON_SILENT} Voxlet")
        self.assertEqual(self.desktop.notifications().count(MIC_SILENT), 1)
        # The stop finds only silence: nothing is sent, as before.
        self.keys.toggle()
        self.desktop.wait_title(f"{ICON_IDLE} Voxlet", timeout=10)
        self.assertEqual(self.service.requests("transcriptions"), [])

        # Unmuted, the next recording hears the speech and says nothing of silence.
        self.mic.pactl("set-source-mute", MIC_SOURCE, "0")
        self.dictate()
        self.wait_idle()
        wait_for(lambda: self.target.text() == CORRECTED + " ", 10,
                 what=f"the paste (now {self.target.text()!r})")
        self.assertEqual(self.desktop.notifications().count(MIC_SILENT), 1)


class MicrophoneChoice(LosingTheInput, Scenario):
    """Two virtual inputs: the menu chooses which one records."""

    def _add_second_input(self):
        """A second null sink whose monitor is the second input, with a silent keep-alive stream
        so that it renders in real time, as the rig's first one does."""
        self.mic.pactl("load-module", "module-null-sink", f"sink_name={SECOND_SINK}", "rate=16000",
                       "channels=1", "format=s16le",
                       "sink_properties=device.description=VoxletMic2")
        streams = len(self.mic.pactl("list", "short", "sink-inputs").splitlines())
        with open("/dev/zero", "rb") as zeros:
            keepalive = subprocess.Popen(
                ["pacat", "--playback", f"--device={SECOND_SINK}", "--raw", "--format=s16le",
                 "--rate=16000", "--channels=1", "--latency-msec=20"],
                env={**os.environ, **self.mic.env}, stdin=zeros, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(end_process, keepalive)
        wait_for(lambda: len(self.mic.pactl("list", "short", "sink-inputs").splitlines()) > streams,
                 5, what="the second input's keep-alive stream")
        self.mic.pactl("suspend-sink", SECOND_SINK, "1")
        self.mic.pactl("suspend-sink", SECOND_SINK, "0")

    def _choose_microphone(self, description, screenshot=None):
        """Opens the tray menu's "Микрофон" and picks the input by its row there: "По умолчанию",
        then the server's sources in its order."""
        sources = re.findall(r"(?m)^\s*Description: (.*)$", self.mic.pactl("list", "sources"))
        row = 1 + sources.index(description)
        self.open_menu()
        for key in ["Down"] * MICROPHONE_ROW + ["Right"]:
            self.desktop.run(["xdotool", "key", key], check=True)
        if screenshot:
            time.sleep(0.5)
            self.desktop.screenshot(screenshot, crop="800x300+0+0")
        for key in ["Down"] * row + ["Return"]:
            self.desktop.run(["xdotool", "key", key], check=True)
        wait_for(lambda: not self.menu_open(), 5, what="the menu to close")
        wait_for(lambda: f"\nmicrophone: {description}\n" in self.app.config_path.read_text(), 5,
                 what=f"microphone: {description} in config.yaml")

    def _dictate_into(self, sink):
        self.keys.toggle()
        self.desktop.wait_title(f"{ICON_RECORDING} Voxlet", timeout=5)
        self.mic.play(speech_wav(SPEECH), sink=sink)
        self.keys.toggle()
        self.wait_idle()

    def _assert_speech_received(self, pastes):
        wait_for(lambda: self.target.text() == (CORRECTED + " ") * pastes, 10,
                 what=f"paste {pastes} (now {self.target.text()!r})")
        upload = self.service.requests("transcriptions")[-1]["files"][0]
        self.assertGreater((upload["size"] - 44) / 32000, 1.0, "the speech is not in the upload")

    def test_the_input_chosen_in_the_menu_records_and_holds_after_a_restart(self):
        self._add_second_input()
        # The first input hears nothing of what plays into the second: silence, nothing sent.
        self._choose_microphone(FIRST_INPUT)
        self.target.focus()
        self._dictate_into(SECOND_SINK)
        time.sleep(1.0)
        self.assertEqual(self.service.requests("transcriptions"), [])

        self._choose_microphone(SECOND_INPUT, screenshot="menu-microphone")
        self.target.focus()
        self._dictate_into(SECOND_SINK)
        self._assert_speech_received(1)

        self.app.stop()
        self.start_voxlet()
        self.target.focus()
        self._dictate_into(SECOND_SINK)
        self._assert_speech_received(2)

    def test_the_chosen_input_unloaded_mid_speech_ends_the_recording(self):
        # The server moves the stream to one of the inputs left (the rig's microphone among them):
        # the recording must end all the same.
        self._add_second_input()
        self._choose_microphone(SECOND_INPUT)
        self.target.focus()
        module = self._null_sink_module(SECOND_SINK)
        self._lose_mid_speech(lambda: self.mic.pactl("unload-module", module), sink=SECOND_SINK)

    def test_an_absent_input_records_from_the_default_and_says_so_once(self):
        self.app.stop()
        self.app.write_config(self.service.base, {"microphone": "Гарнитура"})
        self.start_voxlet()
        self.target.focus()
        for pastes in (1, 2):
            self._dictate_into(None)
            self._assert_speech_received(pastes)
        absent = "Микрофон «Гарнитура» не найден — пишу с микрофона по умолчанию"
        self.assertEqual(self.desktop.notifications().count(absent), 1)


class MediaPausedWhileRecording(Scenario):
    settings = {"pause_media": "true"}

    def _player(self, name, status):
        """A fake player on the desktop's session bus; its call log."""
        log = self.root / f"player-{name}.log"
        proc = subprocess.Popen(["/usr/bin/python3", str(Path(__file__).with_name("fake_player.py")),
                                 name, status, str(log)], env=self.env,
                                stdin=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(end_process, proc)
        wait_for(lambda: log.exists() and log.read_text().startswith("ready "), 10,
                 what=f"the player {name}")
        return log

    def test_a_playing_player_is_paused_while_recording_and_a_paused_one_stays_paused(self):
        playing = self._player("voxletplaying", "Playing")
        paused = self._player("voxletpaused", "Paused")
        self.keys.toggle()
        self.desktop.wait_title(f"{ICON_RECORDING} Voxlet", timeout=5)
        wait_for(lambda: playing.read_text().endswith("Pause Paused\n"), 2,
                 what="the playing player paused at the start")
        self.mic.play(speech_wav(SPEECH))
        self.keys.toggle()
        self.wait_idle()
        wait_for(lambda: playing.read_text().endswith("Play Playing\n"), 3,
                 what="the player resumed at the end")
        self.assertEqual(playing.read_text(), "ready Playing\nPause Paused\nPlay Playing\n")
        self.assertEqual(paused.read_text(), "ready Paused\n")
        wait_for(lambda: self.target.text() == CORRECTED + " ", 10,
                 what=f"the paste (now {self.target.text()!r})")


def envelope(path, window=160):
    """RMS per 10 ms window of a 16 kHz mono 16-bit WAV file."""
    with wave.open(str(path)) as w:
        frames = w.readframes(w.getnframes())
    samples = array.array("h", frames)
    return [math.sqrt(sum(s * s for s in samples[i:i + window]) / window)
            for i in range(0, len(samples) - window + 1, window)]


def aligned_start(source, recorded):
    """The window of `source` that the first window of `recorded` shows (negative: the recording
    began before the source did), by the best normalised correlation of the envelopes."""
    best, best_shift = -1.0, 0
    for shift in range(-len(recorded) + 10, len(source) - 10):
        pairs = [(recorded[i], source[i + shift]) for i in range(len(recorded))
                 if 0 <= i + shift < len(source)]
        dot = sum(a * b for a, b in pairs)
        norm = math.sqrt(sum(a * a for a, _ in pairs) * sum(b * b for _, b in pairs)) or 1.0
        if dot / norm > best:
            best, best_shift = dot / norm, shift
    return best_shift


class SpeechWithTheStartKeystroke(Scenario):
    ROUNDS = 5

    def test_speech_that_starts_with_the_start_keystroke_keeps_its_first_word(self):
        """The speech starts playing into the microphone as the start keystroke goes out; the
        upload must begin no later than the speech's first loud window."""
        wav = speech_wav(SPEECH)
        source = envelope(wav)
        onset = next(i for i, level in enumerate(source) if level >= 0.1 * max(source))
        starts = []
        for round_ in range(self.ROUNDS):
            alt = self.keys.hold(ALT_R)
            try:
                time.sleep(0.05)
                player = self.mic.start_playing(wav)
                self.addCleanup(end_process, player)
                self.keys.tap(SHIFT_R)
            finally:
                self.keys.release(alt)
            self.desktop.wait_title(f"{ICON_RECORDING} Voxlet", timeout=5)
            player.wait(timeout=20)
            time.sleep(0.35)
            self.keys.toggle()
            self.wait_idle()
            wait_for(lambda: len(self.service.uploaded()) == round_ + 1, 10, what="the upload")
            starts.append(aligned_start(source, envelope(self.service.uploaded()[-1])))
        cut_ms = [max(0, start - onset) * 10 for start in starts]
        print(f"speech onset {onset * 10} ms into the file; the uploads begin at "
              f"{[s * 10 for s in starts]} ms of it; first word cut by {cut_ms} ms")
        self.assertEqual(cut_ms, [0] * self.ROUNDS)
