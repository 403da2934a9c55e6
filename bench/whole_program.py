"""Whole-program figures of the installed Voxlet under the virtual desktop and microphone, against
the fake service answering at once:

  stop keystroke -> paste reaching the target window (median of N dictations)
  start keystroke -> first audio block recorded (median of N dictations)
  start of the process -> hotkey listener ready (median of several starts)
  idle for 60 s: resident memory and CPU share of one core

The program writes time-stamped trace lines to its log when VOXLET_TRACE is set ("trace NAME
SECONDS", wall clock). Run through bench/whole_program.sh.
"""

import argparse
import os
import re
import shutil
import statistics
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
import harness as h  # noqa: E402

TRACE = re.compile(r"^trace (\S+) (\d+\.\d+)$", re.M)


def traces(app, name):
    return [float(t) for n, t in TRACE.findall(app.log()) if n == name]


def press_combination(keys):
    """Right Alt held, right Shift pressed: returns the wall-clock time the press reached the
    X server (the helper prints "held" right after it synced)."""
    alt = keys.hold(h.ALT_R)
    time.sleep(0.03)
    shift = keys.hold(h.SHIFT_R)
    pressed = time.time()
    keys.release(shift)
    keys.release(alt)
    return pressed


def median_ms(values):
    return statistics.median(values) * 1000 if values else float("nan")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dictations", type=int, default=12)
    parser.add_argument("--starts", type=int, default=5)
    parser.add_argument("--idle", type=float, default=60.0)
    args = parser.parse_args()

    root = Path(tempfile.mkdtemp(prefix="voxlet-bench."))
    stack = []
    try:
        mic = h.Microphone(root / "mic")
        stack.append(mic.stop)
        desktop = h.Desktop()
        stack.append(desktop.stop)
        env = {**os.environ, **mic.env, **desktop.env, "VOXLET_TRACE": "1"}
        (root / "svc").mkdir()
        service = h.FakeService(root / "svc", h.healthy_script())
        stack.append(service.stop)
        target = h.PasteTarget(root, env)
        stack.append(target.stop)
        keys = h.Keyboard(env)
        speech = h.speech_wav("проверка")

        # Start-up: process start to the listener's ready line.
        startups = []
        app = None
        for i in range(args.starts):
            if app:
                app.stop()
            app = h.Voxlet(root / f"app{i}", env, service.base, {})
            stack.append(app.stop)
            begun = time.time()
            app.start()
            ready = h.wait_for(lambda: traces(app, "listener-ready"), 20,
                               what="the listener-ready trace line")[0]
            startups.append(ready - begun)
        h.wait_for(lambda: desktop.tray_title() == f"{h.ICON_IDLE} Voxlet", 10, what="idle tray")
        target.focus()

        # Dictations.
        to_first_block, to_paste = [], []
        for i in range(args.dictations):
            blocks_before = len(traces(app, "first-audio-block"))
            pasted_before = target.text()
            started = press_combination(keys)
            first = h.wait_for(lambda: traces(app, "first-audio-block")[blocks_before:], 5,
                               what="the first-audio-block trace line")[0]
            to_first_block.append(first - started)
            time.sleep(0.35)
            mic.play(speech)
            time.sleep(0.35)
            stopped = press_combination(keys)
            try:
                h.wait_for(lambda: target.text() != pasted_before, 10, what="the paste")
            except AssertionError:
                raise SystemExit(f"dictation {i + 1}: no paste; program alive: "
                                 f"{h.alive(app.proc.pid)}, tray {desktop.tray_title()!r}\n"
                                 f"{app.log()[-2000:]}")
            arrived = target.path.stat().st_mtime_ns / 1e9
            to_paste.append(arrived - stopped)
            h.wait_for(lambda: desktop.tray_title() == f"{h.ICON_IDLE} Voxlet", 10, what="idle")
            time.sleep(0.4)
        requests = len(service.requests("transcriptions"))

        # Idle.
        time.sleep(2.0)
        pid = app.proc.pid
        tick = os.sysconf("SC_CLK_TCK")

        def cpu_ticks():
            fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
            return int(fields[11]) + int(fields[12])

        def status():
            """VmRSS, RssAnon, RssFile in kB; empty once the process has ended."""
            values = {}
            for line in Path(f"/proc/{pid}/status").read_text().splitlines():
                name, _, rest = line.partition(":")
                if name in ("VmRSS", "RssAnon", "RssFile", "RssShmem"):
                    values[name] = int(rest.split()[0])
            return values

        ticks0, t0 = cpu_ticks(), time.monotonic()
        samples = []
        while time.monotonic() - t0 < args.idle:
            if not h.alive(pid):
                raise SystemExit(f"the program ended during the idle minute:\n{app.log()[-2000:]}")
            samples.append(status())
            time.sleep(1.0)
        cpu = (cpu_ticks() - ticks0) / tick / (time.monotonic() - t0) * 100
        if not h.alive(pid):
            raise SystemExit("the program ended during the idle minute")
        rss = [v["VmRSS"] / 1024 for v in samples]
        last = samples[-1]

        print(f"dictations: {len(to_paste)} (requests seen by the fake service: {requests})")
        print(f"stop keystroke -> paste in target, median: {median_ms(to_paste):.1f} ms "
              f"(min {min(to_paste) * 1000:.1f}, max {max(to_paste) * 1000:.1f}); "
              "the fake service answers at once, its own handling (< 1 ms) is included")
        print(f"start keystroke -> first audio block, median: {median_ms(to_first_block):.1f} ms "
              f"(min {min(to_first_block) * 1000:.1f}, max {max(to_first_block) * 1000:.1f})")
        print(f"process start -> listener ready, median of {len(startups)}: "
              f"{median_ms(startups):.1f} ms (min {min(startups) * 1000:.1f}, "
              f"max {max(startups) * 1000:.1f})")
        print(f"idle {args.idle:.0f} s: resident memory median {statistics.median(rss):.1f} MB "
              f"(max {max(rss):.1f}; at the end anonymous {last.get('RssAnon', 0) / 1024:.1f}, "
              f"file-backed {last.get('RssFile', 0) / 1024:.1f}, shared memory "
              f"{last.get('RssShmem', 0) / 1024:.1f} MB), CPU {cpu:.3f} % of one core")
    finally:
        for stop in reversed(stack):
            try:
                stop()
            except Exception as e:  # keep stopping the rest
                print(f"cleanup: {e}", file=sys.stderr)
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
