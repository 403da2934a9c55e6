"""A media player on the session bus as the MPRIS interface describes it, for the scenarios:
owns org.mpris.MediaPlayer2.NAME, starts with the given PlaybackStatus and appends every call of
Play, Pause, PlayPause and Stop with the status after it to LOG, one line each.

    fake_player.py NAME STATUS LOG
"""

import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PATH = "/org/mpris/MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"
PROPERTIES = "org.freedesktop.DBus.Properties"


class Player(dbus.service.Object):
    def __init__(self, bus, status, log):
        super().__init__(bus, PATH)
        self.status = status
        self.log = log

    def _set(self, method, status):
        self.status = status
        with open(self.log, "a") as out:
            out.write(f"{method} {status}\n")

    @dbus.service.method(PLAYER)
    def Play(self):
        self._set("Play", "Playing")

    @dbus.service.method(PLAYER)
    def Pause(self):
        self._set("Pause", "Paused" if self.status == "Playing" else self.status)

    @dbus.service.method(PLAYER)
    def PlayPause(self):
        self._set("PlayPause", "Paused" if self.status == "Playing" else "Playing")

    @dbus.service.method(PLAYER)
    def Stop(self):
        self._set("Stop", "Stopped")

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == PLAYER and name == "PlaybackStatus":
            return dbus.String(self.status)
        raise dbus.exceptions.DBusException("no such property",
                                            name="org.freedesktop.DBus.Error.UnknownProperty")


def main():
    name, status, log = sys.argv[1:4]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    player = Player(bus, status, log)
    owned = dbus.service.BusName(f"org.mpris.MediaPlayer2.{name}", bus)
    with open(log, "a") as out:
        out.write(f"ready {status}\n")
    GLib.MainLoop().run()
    del player, owned


if __name__ == "__main__":
    main()
