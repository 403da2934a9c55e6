#!/usr/bin/python3
"""Keys for the GNOME rig, typed through mutter's own remote desktop interface
(org.gnome.Mutter.RemoteDesktop) as if on a keyboard: the rig's way to press a shortcut or to
answer a dialog as a user would. It types without asking anyone, which is why only the rig uses it.

Usage: gnome-rig-keys.py CHORD...   e.g. Escape  Super_L+Shift_L+d  Alt_L+s
Each chord's keys go down in order and up in reverse; chords are 150 ms apart."""

import sys
import time

import dbus

KEYSYMS = {
    "Shift_L": 0xffe1, "Shift_R": 0xffe2, "Control_L": 0xffe3, "Alt_L": 0xffe9, "Super_L": 0xffeb,
    "Tab": 0xff09, "Return": 0xff0d, "Escape": 0xff1b, "space": 0x20, "Left": 0xff51, "Right": 0xff53,
}


def keysym(name):
    if name in KEYSYMS:
        return KEYSYMS[name]
    if len(name) == 1:
        return ord(name)
    raise SystemExit(f"unknown key {name!r}")


def main(chords):
    bus = dbus.SessionBus()
    service = "org.gnome.Mutter.RemoteDesktop"
    manager = dbus.Interface(bus.get_object(service, "/org/gnome/Mutter/RemoteDesktop"), service)
    path = manager.CreateSession()
    session = dbus.Interface(bus.get_object(service, path), service + ".Session")
    session.Start()
    try:
        # The first key of a new session is sometimes dropped: a lone Shift goes first.
        session.NotifyKeyboardKeysym(dbus.UInt32(KEYSYMS["Shift_L"]), True)
        session.NotifyKeyboardKeysym(dbus.UInt32(KEYSYMS["Shift_L"]), False)
        time.sleep(0.15)
        for chord in chords:
            keys = [keysym(k) for k in chord.split("+")]
            for k in keys:
                session.NotifyKeyboardKeysym(dbus.UInt32(k), True)
                time.sleep(0.02)
            for k in reversed(keys):
                session.NotifyKeyboardKeysym(dbus.UInt32(k), False)
                time.sleep(0.02)
            time.sleep(0.15)
    finally:
        session.Stop()


if __name__ == "__main__":
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    main(sys.argv[1:])
