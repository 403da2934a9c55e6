#!/usr/bin/env bash
# The GNOME rig: a headless GNOME Shell on Wayland (1280x720 virtual monitor, XWayland beside it),
# with its own session bus, a second private bus in place of the system bus (the shell will not
# start without one), the desktop portals (xdg-desktop-portal with the GNOME backend, activated on
# the session bus) and gnome-settings-daemon's media-keys plugin, which runs custom shortcuts.
# Nothing is left running after `stop`.
#
# Usage:
#   eval "$(scripts/gnome-rig.sh start)"   start; prints the variables to export: WAYLAND_DISPLAY,
#                                           DISPLAY and XAUTHORITY (XWayland),
#                                           DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR,
#                                           XDG_SESSION_TYPE, XDG_CURRENT_DESKTOP, VOXLET_RIG_DIR
#   scripts/gnome-rig.sh keys CHORD...      keys typed into the shell (scripts/gnome-rig-keys.py)
#   scripts/gnome-rig.sh screenshot FILE    the whole screen as PNG
#   scripts/gnome-rig.sh stop               stop every process of the rig (uses VOXLET_RIG_DIR)
#
# Started by root, the shell and everything it starts run as an unprivileged user of their own
# (voxlet-rig, created on first use): GNOME Shell is not meant to run as root. The buses admit
# root's clients too, so that the tests and the program under test, running as root, reach them. The rig's home, runtime folder and logs live in VOXLET_RIG_DIR (under /tmp),
# which `stop` removes. A failed `start` stops what it had started.
set -euo pipefail

cmd="${1:-}"
# shellcheck source=lib/rig-common.sh
source "$(dirname "$0")/lib/rig-common.sh"
here="$(cd "$(dirname "$0")" && pwd)"
RIG_USER=voxlet-rig

stop_rig() {
  local dir="$1"
  [ -d "$dir" ] || return 0
  # Newest first; the shell takes XWayland and its helpers with it.
  stop_pidfiles "$dir" media-keys shell sysbus dbus
  # What the bus activated (portals, dconf, the shell's helpers) runs as the rig's user with the
  # rig's runtime folder: those processes go too, and only those.
  remove_rig_dir "$dir"
}

start_rig() {
  local dir; dir="$(new_rig_dir gnome)"
  trap 'stop_rig "$dir"' ERR
  [ "$(id -u)" != 0 ] || chown "$RIG_USER:$RIG_USER" "$dir/runtime" "$dir/home"
  bus_config "$dir/bus.conf"

  export XDG_RUNTIME_DIR="$dir/runtime" HOME="$dir/home"
  export XDG_CONFIG_HOME="$dir/home/.config" XDG_DATA_HOME="$dir/home/.local/share" XDG_CACHE_HOME="$dir/home/.cache"
  export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland XDG_SESSION_DESKTOP=gnome
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/runtime/bus"
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/runtime/sysbus"
  export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=dconf
  as_rig_bus dbus-daemon --config-file="$dir/bus.conf" --nofork --nopidfile \
    --address="$DBUS_SESSION_BUS_ADDRESS" >"$dir/dbus.log" 2>&1 &
  echo $! >"$dir/dbus.pid"
  as_rig_user dbus-daemon --config-file="$dir/bus.conf" --nofork --nopidfile \
    --address="$DBUS_SYSTEM_BUS_ADDRESS" >"$dir/sysbus.log" 2>&1 &
  echo $! >"$dir/sysbus.pid"
  wait_for 10 test -S "$dir/runtime/bus"
  wait_for 10 test -S "$dir/runtime/sysbus"

  # What the bus starts (the portals, which the shell asks for at once) must find the shell's
  # display from the start: a portal backend started without it ends, and another desktop's takes
  # its place.
  WAYLAND_DISPLAY="$dir/runtime/wayland-voxlet" as_rig_user dbus-update-activation-environment \
    WAYLAND_DISPLAY XDG_CURRENT_DESKTOP XDG_SESSION_TYPE XDG_RUNTIME_DIR DBUS_SYSTEM_BUS_ADDRESS HOME \
    XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
  # --unsafe-mode lets the rig take screenshots through the shell's own interface.
  as_rig_user gnome-shell --headless --wayland --unsafe-mode --virtual-monitor 1280x720 \
    --wayland-display=wayland-voxlet >"$dir/shell.log" 2>&1 &
  echo $! >"$dir/shell.pid"
  wait_for 90 test -S "$dir/runtime/wayland-voxlet"
  export WAYLAND_DISPLAY="$dir/runtime/wayland-voxlet"
  # Slow on a busy machine: about 25 s with two shared cores.
  wait_for 90 has_name org.gnome.Shell
  # XWayland: the shell names its display in its log and leaves its cookie in the runtime folder.
  wait_for 30 sh -c "ls -A '$dir/runtime' | grep -q '^.mutter-Xwaylandauth'"
  export XAUTHORITY; XAUTHORITY="$(ls -d "$dir"/runtime/.mutter-Xwaylandauth.* | head -1)"
  export DISPLAY; DISPLAY=":$(sed -n 's/.*Using public X11 display :\([0-9]*\).*/\1/p' "$dir/shell.log" | head -1)"
  [ "$DISPLAY" != ":" ] || DISPLAY=:0
  chmod 644 "$XAUTHORITY" 2>/dev/null || true

  as_rig_user dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY XAUTHORITY XDG_CURRENT_DESKTOP \
    XDG_SESSION_TYPE XDG_RUNTIME_DIR DBUS_SYSTEM_BUS_ADDRESS HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
  as_rig_user /usr/libexec/gsd-media-keys >"$dir/media-keys.log" 2>&1 &
  echo $! >"$dir/media-keys.pid"
  wait_for 60 has_name org.gnome.SettingsDaemon.MediaKeys
  # The shell's own services come last; the rig types and takes screenshots through them.
  wait_for 90 has_name org.gnome.Mutter.RemoteDesktop
  wait_for 90 has_name org.gnome.Shell.Screenshot
  # The shell opens in the overview: one Escape leaves it for the desktop.
  /usr/bin/python3 "$here/gnome-rig-keys.py" Escape >/dev/null
  trap - ERR
  echo "export WAYLAND_DISPLAY=$WAYLAND_DISPLAY"
  echo "export DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY"
  echo "export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME"
  echo "export DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS"
  echo "export XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"
  echo "export VOXLET_RIG_DIR=$dir"
}

case "$cmd" in
  start) start_rig ;;
  keys) shift; /usr/bin/python3 "$here/gnome-rig-keys.py" "$@" ;;
  screenshot)
    # The shell writes the file itself, as the rig's user: into the rig's folder, then copied.
    shot="$XDG_RUNTIME_DIR/shot-$$.png"
    gdbus call --session --dest org.gnome.Shell.Screenshot --object-path /org/gnome/Shell/Screenshot \
      --method org.gnome.Shell.Screenshot.Screenshot false false "$shot" >/dev/null
    cp "$shot" "$2" && rm -f "$shot" ;;
  stop)
    [ -n "${VOXLET_RIG_DIR:-}" ] || { echo "VOXLET_RIG_DIR is not set" >&2; exit 2; }
    case "$VOXLET_RIG_DIR" in /tmp/voxlet-gnome-rig.*) ;; *) echo "not a rig folder: $VOXLET_RIG_DIR" >&2; exit 2 ;; esac
    stop_rig "$VOXLET_RIG_DIR" ;;
  *) sed -n '2,22p' "$0" >&2; exit 2 ;;
esac
