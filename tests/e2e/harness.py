"""The end-to-end harness: the installed program under a virtual desktop and microphone, talking
to the standalone fake service.

Every scenario gets fresh rigs, a fresh fake service and a fresh home and data folder; everything
it starts is registered as a cleanup, so it is stopped even when the scenario fails. The paths of
the installed program and of the helper programs come from the environment that CTest sets
(see CMakeLists.txt next to this file).
"""

import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

SOURCE_DIR = Path(os.environ.get("VOXLET_SOURCE_DIR", Path(__file__).resolve().parents[2]))
PREFIX = Path(os.environ.get("VOXLET_E2E_PREFIX", ""))
VOXLET = PREFIX / "bin" / "voxlet"
VOXLET_CLI = PREFIX / "bin" / "voxlet-cli"
SHARE = PREFIX / "share" / "voxlet"
FAKE_SERVICE = Path(os.environ.get("VOXLET_FAKE_SERVICE", ""))
XTEST_KEY = Path(os.environ.get("VOXLET_XTEST_KEY", ""))
GRAB_KEYBOARD = Path(os.environ.get("VOXLET_GRAB_KEYBOARD", ""))
PASTE_TARGET = Path(os.environ.get("VOXLET_PASTE_TARGET", ""))
BARE_WINDOW = Path(os.environ.get("VOXLET_BARE_WINDOW", ""))
ARTIFACTS = Path(os.environ.get("VOXLET_E2E_ARTIFACTS", SOURCE_DIR / "tests" / "artifacts" / "e2e"))
STUBS = Path(__file__).resolve().parent / "stubs"
DESKTOP_RIG = SOURCE_DIR / "scripts" / "desktop-rig.sh"
KDE_RIG = SOURCE_DIR / "scripts" / "kde-rig.sh"
GNOME_RIG = SOURCE_DIR / "scripts" / "gnome-rig.sh"
MIC_RIG = SOURCE_DIR / "scripts" / "mic-rig.sh"
# Rendered speech, kept between runs in the build folder (never under /tmp).
SPEECH_CACHE = Path(os.environ.get("VOXLET_E2E_SPEECH_CACHE", SOURCE_DIR / "build" / "e2e-speech"))

# X keycodes (never keysyms: xdotool's Alt_R also presses Alt_L).
ALT_R = 108
SHIFT_R = 62

KEY = "gsk_e2e_test_key"
# The glossary prompt the shipped dictionary gives.
SHIPPED_PROMPT = "Технический разговор. Термины: Vercel, Docker, Kubernetes, GitHub, PostgreSQL."
RAW = "привет мир это проверка диктовки"
CORRECTED = "Привет, мир! Это проверка диктовки."
SPEECH = "привет мир это проверка диктовки"

ICON_IDLE = "🎙"
ICON_RECORDING = "🔴"
ICON_PROCESSING = "⏳"
ICON_ERROR = "❗"
ICON_SILENT = "🔇"  # recording, the input silent from the start
TRAY_SYMBOLS = (ICON_IDLE, ICON_RECORDING, ICON_PROCESSING, ICON_ERROR, ICON_SILENT)


def wait_for(predicate, timeout, interval=0.05, what="condition"):
    """Polls `predicate` until it returns something truthy; returns that, or raises AssertionError."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def alive(pid):
    """True while `pid` is a living process (zombies are reaped late here, so read /proc)."""
    try:
        state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return False
    return state not in ("Z", "X")


def end_process(proc, timeout=3.0):
    """SIGTERM to the process group of `proc` (started with start_new_session), then SIGKILL."""
    if proc is None:
        return
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(proc.pid, sig)
        except (ProcessLookupError, PermissionError):
            pass
        try:
            proc.wait(timeout=timeout)
            return
        except subprocess.TimeoutExpired:
            continue


def parse_exports(text):
    """The variables of `export A=B C=D` lines as printed by the rig scripts."""
    env = {}
    for line in text.splitlines():
        line = line.strip()
        if not line.startswith("export "):
            continue
        for word in line[len("export "):].split():
            name, _, value = word.partition("=")
            env[name] = value.strip("'\"")
    return env


def speech_wav(text, cache=SPEECH_CACHE):
    """A 16 kHz mono WAV of `text` spoken in Russian, rendered once per build folder."""
    cache.mkdir(parents=True, exist_ok=True)
    name = hashlib.sha256(text.encode()).hexdigest()[:16] + ".wav"
    out = cache / name
    if not out.exists():
        tmp = cache / f".{os.getpid()}.{name}"
        subprocess.run(["bash", str(MIC_RIG), "render", text, str(tmp)], check=True)
        tmp.rename(out)
    return out


def quiet_blip_wav(cache=SPEECH_CACHE):
    """0.2 s of a tone at loudness 150 between 0.5 s of silence: one window passes the trimming's
    threshold (120), while the trimmed recording as a whole stays below silence_rms (100)."""
    cache.mkdir(parents=True, exist_ok=True)
    out = cache / "quiet-blip.wav"
    if not out.exists():
        tmp = cache / f".quiet-blip.{os.getpid()}.wav"
        subprocess.run(["sox", "-n", "-r", "16000", "-c", "1", "-b", "16", str(tmp), "synth",
                        "0.2", "sine", "440", "vol", "0.00647", "pad", "0.5", "0.5"], check=True)
        tmp.rename(out)
    return out


class Desktop:
    """The virtual desktop rig (scripts/desktop-rig.sh) and what the user sees on it."""

    def __init__(self, session="x11", accessibility=False):
        # x11 and wayland (sway) are sessions of the desktop rig; kde and gnome are rigs of their own.
        self.rig = {"kde": KDE_RIG, "gnome": GNOME_RIG}.get(session, DESKTOP_RIG)
        env = {**os.environ, "VOXLET_RIG_SESSION": session,
               "VOXLET_RIG_ATSPI": "1" if accessibility else "0"}
        # A start that fails has stopped what it started; one more try rides out a rare failure
        # of one of the rig's programs, and both tries' reasons are reported when it fails again.
        errors = []
        for _ in range(2):
            # GNOME Shell takes up to a minute or so to start on a busy machine.
            result = subprocess.run(["bash", str(self.rig), "start"], text=True,
                                    capture_output=True, timeout=240 if session == "gnome" else 60,
                                    env=env)
            if result.returncode == 0:
                break
            errors.append(result.stderr.strip())
        else:
            raise RuntimeError("the desktop rig did not start:\n" + "\n---\n".join(errors))
        if errors:
            print("the desktop rig started on the second try; the first said:\n" + errors[0],
                  file=sys.stderr)
        self.env = parse_exports(result.stdout)

    def stop(self):
        subprocess.run(["bash", str(self.rig), "stop"], env={**os.environ, **self.env},
                       timeout=60, check=False)

    def run(self, argv, **kwargs):
        kwargs.setdefault("timeout", 20)
        return subprocess.run(argv, env={**os.environ, **self.env}, **kwargs)

    def notifications(self):
        """Bodies of the notifications received so far, oldest first."""
        out = self.run(["bash", str(DESKTOP_RIG), "notifications"], capture_output=True,
                       text=True, check=True).stdout
        data = json.loads(out)["data"]
        items = data[0] if data else []
        # dunst lists its history newest first
        return [item["body"]["data"] for item in reversed(items)]

    def tray_window(self):
        """(window id, title) of the tray icon's window, or None."""
        out = self.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True,
                       check=False).stdout
        for line in out.splitlines():
            m = re.match(r'\s*(0x[0-9a-f]+) "([^"]*)": \("voxlet" "[Vv]oxlet"\)\s+(\d+)x(\d+)', line)
            if not m:
                continue
            title = m.group(2)
            if title.split(" ")[0] in TRAY_SYMBOLS and title in (title.split(" ")[0],
                                                                   title.split(" ")[0] + " Voxlet"):
                return m.group(1), title
        return None

    def tray_title(self):
        window = self.tray_window()
        return window[1] if window else None

    def wait_title(self, title, timeout=10):
        wait_for(lambda: self.tray_title() == title, timeout,
                 what=f"tray title {title!r} (now {self.tray_title()!r})")

    def windows_named(self, name):
        """Ids of the mapped top-level windows titled `name`."""
        out = self.run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(name)}$"],
                       capture_output=True, text=True, check=False).stdout
        return out.split()

    def clipboard(self):
        out = self.run(["timeout", "3", "xclip", "-selection", "clipboard", "-o"],
                       capture_output=True, check=False)
        return out.stdout.decode(errors="replace")

    def own_clipboard(self, text):
        """Puts `text` on the clipboard, owned by an xclip process; returns that process (the
        text lives while it does)."""
        owner = subprocess.Popen(["xclip", "-selection", "clipboard", "-i", "-quiet"],
                                 env={**os.environ, **self.env}, stdin=subprocess.PIPE,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 start_new_session=True)
        owner.stdin.write(text.encode())
        owner.stdin.close()
        wait_for(lambda: self.clipboard() == text, 5, what="the text on the clipboard")
        return owner

    def paste_into(self, window, text):
        """Pastes `text` into the focused field of `window` with Ctrl+V, as a user pasting a
        copied key or word does (typing Cyrillic through XTest loses letters)."""
        owner = self.own_clipboard(text)
        try:
            self.run(["xdotool", "windowactivate", "--sync", window], capture_output=True,
                     check=False)
            self.run(["xdotool", "key", "ctrl+v"], check=True)
            time.sleep(0.2)
        finally:
            end_process(owner)

    def wait_window(self, name, timeout=15):
        """The id of the first visible window titled `name`, once there is one."""
        return wait_for(lambda: (self.windows_named(name) or [None])[0], timeout,
                        what=f"a window titled {name!r}")

    def screenshot(self, name, crop="800x48+0+0"):
        """Saves a PNG of the screen (by default the top strip with the tray and the pill)."""
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        path = ARTIFACTS / f"{name}.png"
        argv = ["import", "-silent", "-window", "root"]
        if crop:
            argv += ["-crop", crop, "+repage"]
        self.run(argv + [str(path)], check=True)
        return path

    def click_tray(self, button=1):
        window = wait_for(self.tray_window, 10, what="the tray icon")
        self.run(["xdotool", "mousemove", "--window", window[0], "11", "11", "click",
                  str(button)], check=True)


class Microphone:
    """The virtual microphone rig (scripts/mic-rig.sh)."""

    def __init__(self, folder):
        out = subprocess.run(["bash", str(MIC_RIG), "start", str(folder)], check=True, text=True,
                             capture_output=True, timeout=60).stdout
        self.env = parse_exports(out)

    def stop(self):
        subprocess.run(["bash", str(MIC_RIG), "stop"], env={**os.environ, **self.env},
                       timeout=60, check=False)

    def play(self, wav, sink=None):
        """Plays into the microphone, or into another sink of the rig's server."""
        subprocess.run(["bash", str(MIC_RIG), "play", str(wav), *([sink] if sink else [])],
                       env={**os.environ, **self.env}, check=True, timeout=60)

    def start_playing(self, wav, sink=None):
        """Plays into the microphone, or into another sink of the rig's server, without waiting;
        the caller ends the process."""
        return subprocess.Popen(["bash", str(MIC_RIG), "play", str(wav), *([sink] if sink else [])],
                                env={**os.environ, **self.env}, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)

    def pactl(self, *args):
        """pactl against the rig's sound server; its output."""
        return subprocess.run(["pactl", *args], env={**os.environ, **self.env}, check=True,
                              text=True, capture_output=True, timeout=20).stdout


class FakeService:
    """The standalone fake speech service with a script file and a request log."""

    def __init__(self, folder, script=None):
        self.folder = folder
        self.script_path = folder / "script.json"
        self.log_path = folder / "requests.jsonl"
        self.uploads = folder / "uploads"
        self.set_script(script or {})
        port_file = folder / "port"
        argv = [str(FAKE_SERVICE), "--port-file", str(port_file), "--log", str(self.log_path),
                "--script", str(self.script_path), "--uploads", str(self.uploads)]
        self.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=open(folder / "fake.err", "wb"),
                                     start_new_session=True)
        port = wait_for(lambda: port_file.exists() and port_file.read_text().strip(), 10,
                        what="the fake service's port")
        self.base = f"http://127.0.0.1:{port}/openai/v1"

    def stop(self):
        end_process(self.proc)

    def set_script(self, script):
        tmp = self.script_path.with_suffix(".tmp")
        tmp.write_text(json.dumps(script, ensure_ascii=False))
        tmp.rename(self.script_path)

    def uploaded(self):
        """The uploaded files, in the order they arrived."""
        return sorted(self.uploads.iterdir()) if self.uploads.exists() else []

    def requests(self, endpoint=None):
        if not self.log_path.exists():
            return []
        lines = [json.loads(line) for line in self.log_path.read_text().splitlines() if line]
        return [r for r in lines if endpoint is None or r.get("endpoint") == endpoint]


def chat_answer(content):
    return json.dumps({"choices": [{"index": 0, "finish_reason": "stop",
                                    "message": {"role": "assistant", "content": content}}]},
                      ensure_ascii=False)


def healthy_script(raw=RAW, corrected=CORRECTED):
    return {"transcript": raw, "answers": [{"endpoint": "chat", "body": chat_answer(corrected)}]}


class Voxlet:
    """The installed program, run with a home and a data folder of its own."""

    def __init__(self, root, env, service_base=None, settings=None, key=KEY):
        self.root = root
        self.home = root / "home"
        self.xdg = root / "xdg"
        self.tmp = root / "tmp"
        self.data = self.xdg / "Voxlet"
        runtime = root / "runtime"
        for d in (self.home, self.data, self.tmp, runtime):
            d.mkdir(parents=True, exist_ok=True)
        runtime.chmod(0o700)
        self.env = {**env, "HOME": str(self.home), "XDG_CONFIG_HOME": str(self.xdg),
                    "XDG_RUNTIME_DIR": str(runtime), "TMPDIR": str(self.tmp),
                    "QT_QPA_PLATFORM": env.get("QT_QPA_PLATFORM", "xcb"), "VOXLET_TRACE": "1"}
        self.env.pop("VOXLET_FORCE_ONBOARD", None)
        self.proc = None
        self.stderr_path = root / "voxlet.stderr"
        if service_base is not None:
            self.write_config(service_base, settings or {})
        if key:
            # As the program itself writes it: readable by the user alone.
            (self.data / ".env").write_text(f"GROQ_API_KEY_1={key}\n")
            (self.data / ".env").chmod(0o600)

    @property
    def config_path(self):
        return self.data / "config.yaml"

    def write_config(self, service_base, settings):
        """The shipped default settings with api_base and the given keys set."""
        text = (SHARE / "config.yaml").read_text()
        settings = {"api_base": service_base, **settings}
        for key, value in settings.items():
            line = f"{key}: {value}"
            text, count = re.subn(rf"(?m)^{re.escape(key)}:.*$", line, text)
            if count == 0:
                text += f"\n{line}\n"
        self.config_path.write_text(text)

    def start(self, argv=()):
        with open(self.stderr_path, "ab") as out:
            self.proc = subprocess.Popen([str(VOXLET), *argv], env=self.env, cwd=self.root,
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                         start_new_session=True)
        return self.proc

    def stop(self):
        end_process(self.proc)

    def log(self):
        parts = []
        for path in (self.data / "murmel.log", self.stderr_path):
            if path.exists():
                parts.append(path.read_text(errors="replace"))
        return "\n".join(parts)

    def history(self):
        path = self.data / "history.jsonl"
        if not path.exists():
            return []
        return [json.loads(line) for line in path.read_text().splitlines()]

    def failed(self):
        folder = self.data / "failed"
        return sorted(folder.glob("*.wav")) if folder.exists() else []

    def pending(self):
        """Recordings a job is working on (or that a crash left behind)."""
        folder = self.data / "pending"
        return sorted(folder.glob("*.wav")) if folder.is_dir() else []

    def temporary_wavs(self):
        """Recordings left anywhere but failed/: the temporary folder and pending/."""
        return sorted(self.tmp.rglob("*.wav")) + self.pending()


class PasteTarget:
    """A focused text field that writes what it receives into a file."""

    def __init__(self, folder, env, multiline=False):
        self.path = folder / "pasted.txt"
        self.env = env
        self.proc = subprocess.Popen([str(PASTE_TARGET), str(self.path)],
                                     env={**env, "VOXLET_TARGET_MULTILINE": "1"} if multiline else env,
                                     stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        wait_for(lambda: Path(str(self.path) + ".ready").exists(), 15,
                 what="the paste target to have the focus")

    def text(self):
        return self.path.read_text() if self.path.exists() else ""

    def focus(self):
        """Gives the target the keyboard focus (again: a window of the program may have taken it)."""
        window = int(Path(str(self.path) + ".ready").read_text().strip())

        def focused():
            out = subprocess.run(["xdotool", "getwindowfocus"], env=self.env, capture_output=True,
                                 text=True, check=False, timeout=10).stdout.strip()
            if out == str(window):
                return True
            subprocess.run(["xdotool", "windowactivate", str(window)], env=self.env,
                           capture_output=True, check=False, timeout=10)
            return False
        wait_for(focused, 10, interval=0.1, what="the paste target to have the focus")

    def stop(self):
        if self.proc.stdin:
            self.proc.stdin.close()
        try:
            self.proc.wait(timeout=3)
        except subprocess.TimeoutExpired:
            end_process(self.proc)


class Keyboard:
    """Key presses through XTest, one keycode at a time."""

    def __init__(self, env):
        self.env = env

    def hold(self, keycode):
        """Presses `keycode` until the returned process's standard input is closed."""
        proc = subprocess.Popen([str(XTEST_KEY), str(keycode), "hold"], env=self.env,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                start_new_session=True)
        line = proc.stdout.readline()
        if line.strip() != b"held":
            end_process(proc)
            raise AssertionError(f"xtest_key {keycode} hold failed")
        return proc

    @staticmethod
    def release(proc):
        proc.stdin.close()
        proc.wait(timeout=5)

    def tap(self, keycode):
        subprocess.run([str(XTEST_KEY), str(keycode), "tap"], env=self.env, check=True,
                       timeout=5)

    def toggle(self):
        """Right Alt held, right Shift tapped, right Alt released."""
        alt = self.hold(ALT_R)
        try:
            time.sleep(0.05)
            self.tap(SHIFT_R)
            time.sleep(0.05)
        finally:
            self.release(alt)
        # The controller ignores a second toggle within 0.3 s.
        time.sleep(0.35)

    @staticmethod
    def release_and_press(proc):
        """Releases and presses again the key `proc` holds, in one request to the server."""
        proc.stdin.write(b"r")
        proc.stdin.flush()
        if proc.stdout.readline().strip() != b"again":
            raise AssertionError("xtest_key did not press again")

    def press_for(self, keycode, seconds):
        key = self.hold(keycode)
        try:
            time.sleep(seconds)
        finally:
            self.release(key)


class Scenario(unittest.TestCase):
    """Base of every scenario: fresh rigs, fake service, folders; all stopped at the end."""

    script = None            # the fake service's script; None: healthy_script()
    settings = None          # settings written into config.yaml
    key = KEY                # the key in .env, or None for none
    start_program = True     # start voxlet and wait for its tray icon
    paste_target = True
    multiline_target = False  # the paste target keeps line breaks and takes Enter
    dictionary = None        # dictionary.yaml's text; None: the shipped one
    session = "x11"          # the desktop rig's session: x11 or wayland
    accessibility = False    # the accessibility bus on the rig, the program reachable through it

    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="voxlet-e2e."))
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.addCleanup(self._dump_on_failure)
        self.mic = Microphone(self.root / "mic")
        self.addCleanup(self.mic.stop)
        self.desktop = Desktop(self.session, self.accessibility)
        self.addCleanup(self.desktop.stop)
        self.env = {**os.environ, **self.mic.env, **self.desktop.env,
                    "QT_QPA_PLATFORM": "xcb" if self.session == "x11" else "wayland"}
        if self.accessibility:
            self.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        (self.root / "svc").mkdir()
        self.service = FakeService(self.root / "svc",
                                   healthy_script() if self.script is None else self.script)
        self.addCleanup(self.service.stop)
        self.keys = Keyboard(self.env)
        self.target = None
        if self.paste_target:
            self.target = PasteTarget(self.root, self.env, self.multiline_target)
            self.addCleanup(self.target.stop)
        self.app = Voxlet(self.root / "app", self.env, self.service.base, self.settings or {},
                          key=self.key)
        if self.dictionary is not None:
            (self.app.data / "dictionary.yaml").write_text(self.dictionary)
        self.addCleanup(self.app.stop)
        if self.start_program:
            self.start_voxlet()
            if self.target and self.session == "x11":
                self.target.focus()

    def start_voxlet(self, app=None):
        app = app or self.app
        app.start()
        self.wait_tray_ready(app)

    def wait_tray_ready(self, app):
        def ready():
            if app.proc.poll() is not None:
                raise AssertionError(f"voxlet ended with status {app.proc.returncode}:\n{app.log()}")
            return (self.desktop.tray_title() == f"{ICON_IDLE} Voxlet"
                    and " debug: trace listener-ready " in app.log())
        wait_for(ready, 20, what="the idle tray icon and the hotkey listener")

    def _dump_on_failure(self):
        """The program's log and the service's requests; CTest shows them when the test fails."""
        if hasattr(self, "app"):
            print("--- voxlet log (tail)\n" + self.app.log()[-4000:])
        if hasattr(self, "service"):
            print("--- requests\n" + "\n".join(json.dumps(r, ensure_ascii=False)[:400]
                                           for r in self.service.requests()))

    # --- what the user does -----------------------------------------------------------------

    def dictate(self, wav=None):
        """Toggle, speech into the microphone, toggle."""
        self.keys.toggle()
        self.desktop.wait_title(f"{ICON_RECORDING} Voxlet", timeout=5)
        self.mic.play(wav or speech_wav(SPEECH))
        self.keys.toggle()

    def wait_idle(self, timeout=20):
        self.desktop.wait_title(f"{ICON_IDLE} Voxlet", timeout=timeout)

    def wait_notification(self, predicate, timeout=10):
        return wait_for(lambda: [n for n in self.desktop.notifications() if predicate(n)],
                        timeout, interval=0.3, what="a notification")

    # --- the tray menu ----------------------------------------------------------------------

    def menu_open(self):
        """True while a popup menu of the program is on screen: an override-redirect child of
        the root window with the program's class, larger than the tray icon, and viewable."""
        out = self.desktop.run(["xwininfo", "-root", "-children"], capture_output=True,
                               text=True, check=False).stdout
        for m in re.finditer(r'(0x[0-9a-f]+) "[^"]*": \("voxlet" "[Vv]oxlet"\)\s+(\d+)x(\d+)',
                             out):
            if int(m.group(2)) > 150 and int(m.group(3)) > 100:
                state = self.desktop.run(["xwininfo", "-id", m.group(1)], capture_output=True,
                                         text=True, check=False).stdout
                if "Map State: IsViewable" in state:
                    return True
        return False

    def open_menu(self):
        """Opens the tray menu with a right click. A click that comes while the tray icon is
        being drawn anew (just after a menu closed) can go unanswered: one more click then."""
        for attempt in range(3):
            self.desktop.click_tray(button=3)
            try:
                return wait_for(self.menu_open, 3, what="the tray menu")
            except AssertionError:
                if attempt == 2:
                    raise
        return None

    def choose_in_menu(self, keys, screenshot=None):
        """Opens the tray menu with a right click, presses `keys` (xdotool key names) and
        Return."""
        self.open_menu()
        if screenshot:
            self.desktop.screenshot(screenshot, crop="800x300+0+0")
        for key in keys:
            self.desktop.run(["xdotool", "key", key], check=True)
        self.desktop.run(["xdotool", "key", "Return"], check=True)
        wait_for(lambda: not self.menu_open(), 5, what="the menu to close")
