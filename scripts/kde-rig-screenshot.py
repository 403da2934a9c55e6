#!/usr/bin/python3
"""A screenshot of the KDE rig's whole workspace, through KWin's screenshot interface
(org.kde.KWin.ScreenShot2, granted to this interpreter by a .desktop file of the rig's). A refusal
exits with status 3: a new grant counts once KWin's application cache has caught up, and for a
process that KWin has not refused before (the rig tries again with a new one).

Usage: kde-rig-screenshot.py FILE.png"""

import os
import subprocess
import sys
import threading

import dbus


def capture(shot):
    """(info, raw pixels) of one CaptureWorkspace call."""
    read_end, write_end = os.pipe()
    chunks = []

    def read():
        while chunk := os.read(read_end, 1 << 20):
            chunks.append(chunk)
    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    try:
        info = shot.CaptureWorkspace({"native-resolution": True}, dbus.types.UnixFd(write_end))
    finally:
        os.close(write_end)  # KWin writes through its own copy, then closes it
    reader.join(timeout=10)
    os.close(read_end)
    return info, b"".join(chunks)


def main(out):
    bus = dbus.SessionBus()
    shot = dbus.Interface(bus.get_object("org.kde.KWin.ScreenShot2", "/org/kde/KWin/ScreenShot2"),
                          "org.kde.KWin.ScreenShot2")
    try:
        info, data = capture(shot)
    except dbus.exceptions.DBusException as e:
        if e.get_dbus_name().endswith("NoAuthorized"):
            raise SystemExit(3) from e
        raise
    width, height, stride = int(info["width"]), int(info["height"]), int(info["stride"])
    # Rows may be padded: keep width * 4 bytes of each (QImage's 32-bit formats, BGRA in memory).
    pixels = b"".join(data[row * stride:row * stride + width * 4] for row in range(height))
    subprocess.run(["convert", "-size", f"{width}x{height}", "-depth", "8", "bgra:-", out],
                   input=pixels, check=True)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    main(sys.argv[1])
