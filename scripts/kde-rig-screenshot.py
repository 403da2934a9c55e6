#!/usr/bin/python3
"""A screenshot of the KDE rig's whole workspace, through KWin's screenshot interface
(org.kde.KWin.ScreenShot2, granted to this interpreter by the rig's .desktop file).

Usage: kde-rig-screenshot.py FILE.png"""

import os
import subprocess
import sys
import threading

import dbus


def main(out):
    bus = dbus.SessionBus()
    shot = dbus.Interface(bus.get_object("org.kde.KWin.ScreenShot2", "/org/kde/KWin/ScreenShot2"),
                          "org.kde.KWin.ScreenShot2")
    read_end, write_end = os.pipe()
    chunks = []
    reader = threading.Thread(target=lambda: chunks.extend(iter(lambda: os.read(read_end, 1 << 20), b"")))
    reader.start()
    info = shot.CaptureWorkspace({"native-resolution": True}, dbus.types.UnixFd(write_end))
    os.close(write_end)
    reader.join(timeout=10)
    os.close(read_end)
    width, height, stride = int(info["width"]), int(info["height"]), int(info["stride"])
    data = b"".join(chunks)
    # Rows may be padded: keep width * 4 bytes of each (QImage's 32-bit formats, BGRA in memory).
    pixels = b"".join(data[row * stride:row * stride + width * 4] for row in range(height))
    subprocess.run(["convert", "-size", f"{width}x{height}", "-depth", "8", "bgra:-", out],
                   input=pixels, check=True)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    main(sys.argv[1])
