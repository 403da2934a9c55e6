#!/usr/bin/env bash
# The virtual desktop rig: a private X server with a window manager, a compositor, a tray host and
# a private D-Bus session bus with a notification daemon whose received notifications can be
# read back. Nothing is left running after `stop`.
#
# Usage:
#   eval "$(scripts/desktop-rig.sh start)"    start; prints the variables to export:
#                                               DISPLAY, DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR,
#                                               VOXLET_RIG_DIR
#   scripts/desktop-rig.sh notifications      the notifications received so far, as the JSON of
#                                               `dunstctl history` (summary, body, appname…);
#                                               closes the ones on screen first, since dunst keeps
#                                               only closed ones in its history. Needs the
#                                               exported variables.
#   scripts/desktop-rig.sh stop               stop every process of the rig (uses VOXLET_RIG_DIR)
#
# VOXLET_RIG_ATSPI=1 also starts the accessibility bus (at-spi-bus-launcher) on the rig's session
# bus, so that a program run with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 can be driven through AT-SPI
# (python3-pyatspi, tests/e2e/atspi.py).
#
# The window manager is openbox, or the one VOXLET_RIG_WM names: openbox, icewm or none (icewm
# runs with a home folder inside the rig, so it writes nothing into the real one).
#
# VOXLET_RIG_SESSION=wayland starts a Wayland desktop instead: a headless sway (800x600, no
# XWayland, no input devices; run in a user namespace as uid 1000 when started by root, since sway
# refuses root), the session bus and dunst. It exports WAYLAND_DISPLAY, SWAYSOCK,
# XDG_SESSION_TYPE=wayland, XDG_CURRENT_DESKTOP=sway and an empty DISPLAY.
#
# The display number is chosen by Xvfb (the first free one). The screen is 800x600x24. The state
# folder (VOXLET_RIG_DIR, under /tmp) holds the PIDs and the logs of every process and the rig's
# own XDG_RUNTIME_DIR (so that neither the rig nor its clients fall back to folders of their own
# in /tmp); `stop` removes it. A failed `start` stops what it had started.
set -euo pipefail

cmd="${1:-}"
# shellcheck source=lib/rig-common.sh
source "$(dirname "$0")/lib/rig-common.sh"

stop_rig() {
  local dir="$1"
  [ -d "$dir" ] || return 0
  # Newest first: the clients, then the bus, then the X server.
  stop_pidfiles "$dir" atspi dunst trayer xcompmgr wm sway dbus Xvfb
  rm -rf "$dir"
}

start_rig() {
  local dir; dir="$(mktemp -d /tmp/voxlet-rig.XXXXXX)"
  # shellcheck disable=SC2064
  trap 'echo "desktop rig: \"$BASH_COMMAND\" failed (line $LINENO); logs:" >&2; tail -n 5 "$dir"/*.log >&2 || true; stop_rig "$dir"' ERR
  mkdir -m 700 "$dir/runtime"
  export XDG_RUNTIME_DIR="$dir/runtime"
  if [ "${VOXLET_RIG_SESSION:-x11}" = wayland ]; then
    start_wayland "$dir"
    return
  fi

  # X server: it writes its display number once it accepts connections.
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$dir/display" >"$dir/Xvfb.log" 2>&1 &
  echo $! >"$dir/Xvfb.pid"
  wait_for 10 grep -q '[0-9]' "$dir/display"
  export DISPLAY=":$(tr -d '\n' <"$dir/display")"

  # Private session bus; DISPLAY is exported first so bus-activated services inherit it.
  start_bus "$dir"

  local wm="${VOXLET_RIG_WM:-openbox}"
  mkdir -p "$dir/home"
  case "$wm" in
    openbox) openbox --sm-disable >"$dir/wm.log" 2>&1 & ;;
    icewm) HOME="$dir/home" icewm >"$dir/wm.log" 2>&1 & ;;
    none) ;;
    *) echo "unknown window manager: $wm" >&2; false ;;
  esac
  if [ "$wm" != none ]; then
    echo $! >"$dir/wm.pid"
    # Managing: it has announced itself on the root window.
    wait_for 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'
  fi
  xcompmgr >"$dir/xcompmgr.log" 2>&1 &
  echo $! >"$dir/xcompmgr.pid"
  trayer --edge top --align right --widthtype request --height 22 --SetDockType true \
    >"$dir/trayer.log" 2>&1 &
  echo $! >"$dir/trayer.pid"
  start_notifications "$dir"
  [ "${VOXLET_RIG_ATSPI:-0}" = 0 ] || start_atspi "$dir"
  trap - ERR
  echo "export DISPLAY=$DISPLAY"
  echo "export DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS"
  echo "export XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"
  echo "export VOXLET_RIG_DIR=$dir"
}

start_bus() {  # start_bus DIR [CONFIG]: a private session bus, exported
  local dir="$1" config=(--session)
  [ -z "${2:-}" ] || config=(--config-file="$2")
  dbus-daemon "${config[@]}" --nofork --nopidfile --address="unix:path=$dir/bus" \
    >"$dir/dbus.log" 2>&1 &
  echo $! >"$dir/dbus.pid"
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus"
  wait_for 10 test -S "$dir/bus"
}

start_notifications() {  # start_notifications DIR: dunst, once it owns the notification name
  local dir="$1"
  dunst >"$dir/dunst.log" 2>&1 &
  echo $! >"$dir/dunst.pid"
  wait_for 10 dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetNameOwner string:org.freedesktop.Notifications
}

start_atspi() {  # start_atspi DIR: the accessibility bus, once it answers for its address
  local dir="$1"
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$dir/atspi.log" 2>&1 &
  echo $! >"$dir/atspi.pid"
  wait_for 10 sh -c 'dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress | grep -q unix:'
}

start_wayland() {
  local dir="$1"
  # The compositor's children (its key bindings run voxlet-cli) live in sway's user namespace,
  # where the bus cannot tell them by their user: the rig's bus lets them in anonymously.
  cat >"$dir/bus.conf" <<'CONFIG'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/session.conf</include>
  <auth>EXTERNAL</auth>
  <auth>ANONYMOUS</auth>
  <allow_anonymous/>
</busconfig>
CONFIG
  start_bus "$dir" "$dir/bus.conf"
  cat >"$dir/sway.config" <<'CONFIG'
xwayland disable
output HEADLESS-1 resolution 800x600 background #3b4252 solid_color
default_border normal
focus_on_window_activation focus
font pango:DejaVu Sans 10
# The bar's tray hosts the program's status icon (StatusNotifierItem).
bar {
  position top
  tray_output *
}
CONFIG
  local as_user=()
  [ "$(id -u)" != 0 ] || as_user=(unshare --user --map-user=1000 --map-group=1000)
  WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    "${as_user[@]+"${as_user[@]}"}" sway -c "$dir/sway.config" >"$dir/sway.log" 2>&1 &
  echo $! >"$dir/sway.pid"
  wait_for 15 sh -c "ls '$XDG_RUNTIME_DIR' | grep -qx 'wayland-[0-9]*'"
  export WAYLAND_DISPLAY; WAYLAND_DISPLAY="$(ls "$XDG_RUNTIME_DIR" | grep -x 'wayland-[0-9]*' | head -1)"
  export SWAYSOCK; SWAYSOCK="$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock | head -1)"
  wait_for 10 swaymsg -t get_version
  unset DISPLAY
  start_notifications "$dir"
  trap - ERR
  # As a full path: clients with a runtime folder of their own still find the compositor.
  echo "export WAYLAND_DISPLAY=$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY"
  echo "export SWAYSOCK=$SWAYSOCK"
  echo "export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway"
  echo "export DISPLAY="
  echo "export DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS"
  echo "export XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"
  echo "export VOXLET_RIG_DIR=$dir"
}

case "$cmd" in
  start) start_rig ;;
  stop)
    [ -n "${VOXLET_RIG_DIR:-}" ] || { echo "VOXLET_RIG_DIR is not set" >&2; exit 2; }
    case "$VOXLET_RIG_DIR" in /tmp/voxlet-rig.*) ;; *) echo "not a rig folder: $VOXLET_RIG_DIR" >&2; exit 2 ;; esac
    stop_rig "$VOXLET_RIG_DIR" ;;
  notifications) dunstctl close-all; sleep 0.1; dunstctl history ;;
  *) sed -n '2,32p' "$0" >&2; exit 2 ;;
esac
