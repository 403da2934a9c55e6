"""Whole-program figures of the installed Voxlet under the virtual desktop and microphone, against
the fake service answering at once:

  stop keystroke -> paste reaching the target window (median of N dictations), and the same less
    the time spent waiting for the service's answers (request on the wire -> answer received)
  stop keystroke -> the transcription request on the wire
  start keystroke -> first audio block recorded (median of N dictations)
  start of the process -> hotkey listener ready (median of several starts)
  resident memory of the program and of its audio helper process right after the last dictation
  idle for 60 s, after the program has settled (--settle: the audio helper ends 30 s after the
    last recording or sound, the HTTP library and its connections are let go 60 s after the last
    request): resident and proportional memory, the largest mappings, the libraries loaded only
    while in use that are still mapped, the audio helper if it still runs, TCP connections held,
    and the CPU share of one core
  start keystroke -> first audio block once more after the idle time (the audio library starts
    again)

--upload-format flac runs the dictations with that setting.

The program writes trace points to its log as debug lines when VOXLET_TRACE is set ("<local time>
debug: trace NAME SECONDS", SECONDS the wall clock since the epoch). Run through
bench/whole_program.sh.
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

TRACE = re.compile(r"^\S+ \S+ debug: trace (\S+) (\d+\.\d+)$", re.M)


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
    parser.add_argument("--settle", type=float, default=65.0)
    parser.add_argument("--upload-format", choices=("wav", "flac"), default="wav")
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
            app = h.Voxlet(root / f"app{i}", env, service.base, {"upload_format": args.upload_format})
            stack.append(app.stop)
            begun = time.time()
            app.start()
            ready = h.wait_for(lambda: traces(app, "listener-ready"), 20,
                               what="the listener-ready trace line")[0]
            startups.append(ready - begun)
        h.wait_for(lambda: desktop.tray_title() == f"{h.ICON_IDLE} Voxlet", 10, what="idle tray")
        target.focus()

        # Dictations.
        to_first_block, to_paste, to_wire, to_paste_net = [], [], [], []
        to_handled, handled_to_written, written_to_wire = [], [], []
        for i in range(args.dictations):
            handled_before = len(traces(app, "stop-handled"))
            written_before = len(traces(app, "recording-written"))
            blocks_before = len(traces(app, "first-audio-block"))
            sent_before = len(traces(app, "request-on-wire"))
            answers_before = len(traces(app, "answer-received"))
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
            sent = traces(app, "request-on-wire")[sent_before:]
            answers = traces(app, "answer-received")[answers_before:]
            handled = traces(app, "stop-handled")[handled_before:]
            written = traces(app, "recording-written")[written_before:]
            if sent and handled and written:
                to_handled.append(handled[0] - stopped)
                handled_to_written.append(written[0] - handled[0])
                written_to_wire.append(sent[0] - written[0])
            if sent and len(answers) == len(sent):
                to_wire.append(sent[0] - stopped)
                waited = sum(a - s for s, a in zip(sent, answers))
                to_paste_net.append(arrived - stopped - waited)
            h.wait_for(lambda: desktop.tray_title() == f"{h.ICON_IDLE} Voxlet", 10, what="idle")
            time.sleep(0.4)
        requests = len(service.requests("transcriptions"))

        # Idle.
        pid = app.proc.pid

        def resident_mb(process):
            return int(re.search(r"VmRSS:\s+(\d+)", Path(f"/proc/{process}/status").read_text())
                       .group(1)) / 1024

        def helpers():
            """The program's child processes (the audio helper)."""
            children = []
            for task in Path(f"/proc/{pid}/task").iterdir():
                try:
                    children += (task / "children").read_text().split()
                except OSError:
                    continue
            return [int(c) for c in children]

        rss_after_last = resident_mb(pid)
        helper_rss_after_last = [resident_mb(c) for c in helpers()]
        time.sleep(args.settle)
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

        def smaps_rollup():
            """Rss and Pss in kB."""
            values = {}
            for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                name, _, rest = line.partition(":")
                if name in ("Rss", "Pss"):
                    values[name] = int(rest.split()[0])
            return values

        def largest_mappings(count=int(os.environ.get("VOXLET_BENCH_MAPPINGS", "8"))):
            """(MB resident, file) of the file-backed mappings with the most resident memory."""
            by_file, current = {}, None
            for line in Path(f"/proc/{pid}/smaps").read_text().splitlines():
                fields = line.split()
                if fields and "-" in fields[0] and len(fields) >= 5:
                    current = fields[5] if len(fields) > 5 and fields[5].startswith("/") else None
                elif current and fields and fields[0] == "Rss:":
                    by_file[current] = by_file.get(current, 0) + int(fields[1])
            top = sorted(by_file.items(), key=lambda kv: -kv[1])[:count]
            return [(kb / 1024, Path(f).name) for f, kb in top]

        def on_demand_libraries():
            """The libraries the program loads only while it uses them that are mapped now."""
            names = ("libportaudio.so", "libasound.so", "libpulse.so", "libcurl.so", "libcanberra.so")
            text = Path(f"/proc/{pid}/maps").read_text()
            return sorted({n.split(".so")[0] for n in names if "/" + n in text})

        def tcp_connections():
            """TCP sockets the process holds (any state)."""
            inodes = set()
            for fd in Path(f"/proc/{pid}/fd").iterdir():
                try:
                    target = os.readlink(fd)
                except OSError:
                    continue
                if target.startswith("socket:["):
                    inodes.add(target[8:-1])
            held = 0
            for table in ("tcp", "tcp6"):
                for line in Path(f"/proc/net/{table}").read_text().splitlines()[1:]:
                    if line.split()[9] in inodes:
                        held += 1
            return held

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
        rollup = smaps_rollup()
        mappings = largest_mappings()
        loaded = on_demand_libraries()
        if os.environ.get('VOXLET_BENCH_SMAPS'):
            shutil.copy(f'/proc/{pid}/smaps', os.environ['VOXLET_BENCH_SMAPS'])
        sockets = tcp_connections()
        helpers_at_end = helpers()

        # One more start after the idle time.
        blocks_before = len(traces(app, "first-audio-block"))
        started = press_combination(keys)
        first = h.wait_for(lambda: traces(app, "first-audio-block")[blocks_before:], 10,
                           what="the first-audio-block trace line")[0]
        after_idle = first - started
        time.sleep(0.5)
        press_combination(keys)
        h.wait_for(lambda: desktop.tray_title() == f"{h.ICON_IDLE} Voxlet", 10, what="idle")

        print(f"dictations: {len(to_paste)}, upload format {args.upload_format} "
              f"(requests seen by the fake service: {requests})")
        print(f"stop keystroke -> paste in target, median: {median_ms(to_paste):.1f} ms "
              f"(min {min(to_paste) * 1000:.1f}, max {max(to_paste) * 1000:.1f}); "
              "the fake service answers at once, its own handling (< 1 ms) is included")
        if to_wire:
            print(f"stop keystroke -> transcription request on the wire, median: "
                  f"{median_ms(to_wire):.1f} ms (min {min(to_wire) * 1000:.1f}, "
                  f"max {max(to_wire) * 1000:.1f})")
            if to_handled:
                print(f"  of which: keystroke -> stop handled {median_ms(to_handled):.1f} ms, "
                      f"-> recording written {median_ms(handled_to_written):.1f} ms, "
                      f"-> request on the wire {median_ms(written_to_wire):.1f} ms (medians)")
            print(f"stop keystroke -> paste less the waits for the service's answers, median: "
                  f"{median_ms(to_paste_net):.1f} ms (min {min(to_paste_net) * 1000:.1f}, "
                  f"max {max(to_paste_net) * 1000:.1f})")
        print(f"start keystroke -> first audio block, median: {median_ms(to_first_block):.1f} ms "
              f"(min {min(to_first_block) * 1000:.1f}, max {max(to_first_block) * 1000:.1f})")
        print(f"start keystroke -> first audio block after the idle time: {after_idle * 1000:.1f} ms")
        print(f"process start -> listener ready, median of {len(startups)}: "
              f"{median_ms(startups):.1f} ms (min {min(startups) * 1000:.1f}, "
              f"max {max(startups) * 1000:.1f})")
        print(f"resident memory right after the last dictation: {rss_after_last:.1f} MB; audio helper: "
              + (", ".join(f"{mb:.1f} MB" for mb in helper_rss_after_last) or "not running"))
        print(f"idle {args.idle:.0f} s (after {args.settle:.0f} s to settle): resident memory median {statistics.median(rss):.1f} MB "
              f"(max {max(rss):.1f}; at the end anonymous {last.get('RssAnon', 0) / 1024:.1f}, "
              f"file-backed {last.get('RssFile', 0) / 1024:.1f}, shared memory "
              f"{last.get('RssShmem', 0) / 1024:.1f} MB), proportional (PSS) "
              f"{rollup.get('Pss', 0) / 1024:.1f} MB at the end, CPU {cpu:.3f} % of one core")
        print("largest file-backed mappings at the end (MB resident): " +
              ", ".join(f"{name} {mb:.1f}" for mb, name in mappings))
        print("libraries loaded on demand still mapped at the end: " + (", ".join(loaded) or "none"))
        print(f"TCP connections held at the end of the idle time: {sockets}")
        print("audio helper at the end of the idle time: "
              + (", ".join(f"process {c}" for c in helpers_at_end) or "not running"))
    finally:
        for stop in reversed(stack):
            try:
                stop()
            except Exception as e:  # keep stopping the rest
                print(f"cleanup: {e}", file=sys.stderr)
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
