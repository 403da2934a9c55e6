#!/usr/bin/env bash
# The KDE rig: a headless KWin on Wayland (1280x720 virtual output, XWayland beside it) with its own
# session bus, PipeWire (which the RemoteDesktop portal needs) and the desktop portals with KDE's
# backend, activated on that bus. Nothing is left running after `stop`.
#
# Usage:
#   eval "$(scripts/kde-rig.sh start)"   start; prints the variables to export: WAYLAND_DISPLAY,
#                                         DISPLAY (XWayland), DBUS_SESSION_BUS_ADDRESS,
#                                         XDG_RUNTIME_DIR, XDG_SESSION_TYPE, XDG_CURRENT_DESKTOP,
#                                         XDG_DATA_HOME, VOXLET_RIG_DIR
#   scripts/kde-rig.sh screenshot FILE   the whole screen as PNG
#   scripts/kde-rig.sh stop              stop every process of the rig (uses VOXLET_RIG_DIR)
#
# Started by root, KWin and everything it starts run as an unprivileged user of their own
# (voxlet-rig, created on first use); the bus admits root's clients too, so that the tests and the
# program under test, running as root, reach it. KWin grants its restricted interfaces (the
# fake-input keyboard, screenshots) to programs that an applications folder's .desktop file names
# by their executable's path: the rig's folder is XDG_DATA_HOME/applications, where a test puts
# such a file before it starts the program. The rig's home, runtime folder and logs live in
# VOXLET_RIG_DIR (under /tmp), which `stop` removes. A failed `start` stops what it had started.
set -euo pipefail

cmd="${1:-}"
# shellcheck source=lib/rig-common.sh
source "$(dirname "$0")/lib/rig-common.sh"
RIG_USER=${VOXLET_RIG_USER:-voxlet-rig}

stop_rig() {
  local dir="$1"
  [ -d "$dir" ] || return 0
  stop_pidfiles "$dir" kwin pipewire dbus
  # What the bus activated (the portals, kglobalaccel's helpers) runs with the rig's runtime
  # folder: those processes go too, and only those.
  local pids
  pids="$(rig_processes "$dir")"
  [ -z "$pids" ] || kill $pids 2>/dev/null || true
  sleep 0.2
  pids="$(rig_processes "$dir")"
  [ -z "$pids" ] || kill -9 $pids 2>/dev/null || true
  rm -rf "$dir"
}

xwayland_display() {  # xwayland_display DIR: the rig's XWayland display (":0")
  local pid
  for pid in $(rig_processes "$1"); do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xwayland ] || continue
    tr '\0' '\n' <"/proc/$pid/cmdline" | sed -n 2p
    return 0
  done
  return 1
}

start_rig() {
  if [ "$(id -u)" = 0 ] && ! id "$RIG_USER" >/dev/null 2>&1; then
    useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$RIG_USER"
  fi
  local dir; dir="$(mktemp -d /tmp/voxlet-kde-rig.XXXXXX)"
  trap 'stop_rig "$dir"' ERR
  chmod 755 "$dir"
  mkdir -m 700 "$dir/runtime" "$dir/home"
  mkdir -p "$dir/home/.local/share/applications" "$dir/home/.config"
  chmod 755 "$dir/home" "$dir/home/.local" "$dir/home/.local/share"
  # Tests (root) write the .desktop files that grant KWin's restricted interfaces here.
  chmod 777 "$dir/home/.local/share/applications"
  [ "$(id -u)" != 0 ] || chown -R "$RIG_USER:$RIG_USER" "$dir/runtime" "$dir/home"
  bus_config "$dir/bus.conf"
  # The installed kwin_wayland carries a file capability that an unprivileged start here may not
  # take ("Operation not permitted"); a copy without it runs.
  cp /usr/bin/kwin_wayland "$dir/kwin_wayland"
  # The screenshots are taken by the rig's Python through KWin's restricted screenshot interface.
  printf '[Desktop Entry]\nType=Application\nName=Voxlet rig screenshots\nExec=%s\nNoDisplay=true\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n' \
    "$(readlink -f /usr/bin/python3)" >"$dir/home/.local/share/applications/voxlet-rig-screenshot.desktop"

  export XDG_RUNTIME_DIR="$dir/runtime" HOME="$dir/home"
  export XDG_CONFIG_HOME="$dir/home/.config" XDG_DATA_HOME="$dir/home/.local/share" XDG_CACHE_HOME="$dir/home/.cache"
  export XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland XDG_SESSION_DESKTOP=KDE KDE_FULL_SESSION=true
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/runtime/bus"
  export QT_QPA_PLATFORM=wayland NO_AT_BRIDGE=1
  as_rig_user dbus-daemon --config-file="$dir/bus.conf" --nofork --nopidfile \
    --address="$DBUS_SESSION_BUS_ADDRESS" >"$dir/dbus.log" 2>&1 &
  echo $! >"$dir/dbus.pid"
  wait_for 10 test -S "$dir/runtime/bus"

  as_rig_user pipewire >"$dir/pipewire.log" 2>&1 &
  echo $! >"$dir/pipewire.pid"
  wait_for 20 test -S "$dir/runtime/pipewire-0"

  # The portals, started by the bus, must find KWin's display and the desktop's name from the start.
  WAYLAND_DISPLAY=wayland-voxlet as_rig_user dbus-update-activation-environment \
    WAYLAND_DISPLAY XDG_CURRENT_DESKTOP XDG_SESSION_TYPE XDG_RUNTIME_DIR HOME QT_QPA_PLATFORM \
    XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME KDE_FULL_SESSION
  as_rig_user "$dir/kwin_wayland" --virtual --xwayland --no-lockscreen --width 1280 --height 720 \
    --socket wayland-voxlet >"$dir/kwin.log" 2>&1 &
  echo $! >"$dir/kwin.pid"
  wait_for 90 test -S "$dir/runtime/wayland-voxlet"
  export WAYLAND_DISPLAY=wayland-voxlet
  wait_for 90 has_name org.kde.KWin
  wait_for 60 has_name org.kde.kglobalaccel
  # XWayland: KWin starts it on the first free display, which its command line names.
  wait_for 60 xwayland_display "$dir"
  export DISPLAY; DISPLAY="$(xwayland_display "$dir")"
  as_rig_user dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY XDG_CURRENT_DESKTOP \
    XDG_SESSION_TYPE XDG_RUNTIME_DIR HOME QT_QPA_PLATFORM XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
  trap - ERR
  echo "export WAYLAND_DISPLAY=$WAYLAND_DISPLAY"
  echo "export DISPLAY=$DISPLAY"
  echo "export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE"
  echo "export DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS"
  echo "export XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR XDG_DATA_HOME=$XDG_DATA_HOME"
  echo "export VOXLET_RIG_DIR=$dir"
}

case "$cmd" in
  start) start_rig ;;
  screenshot) /usr/bin/python3 "$(dirname "$0")/kde-rig-screenshot.py" "$2" ;;
  stop)
    [ -n "${VOXLET_RIG_DIR:-}" ] || { echo "VOXLET_RIG_DIR is not set" >&2; exit 2; }
    case "$VOXLET_RIG_DIR" in /tmp/voxlet-kde-rig.*) ;; *) echo "not a rig folder: $VOXLET_RIG_DIR" >&2; exit 2 ;; esac
    stop_rig "$VOXLET_RIG_DIR" ;;
  *) sed -n '2,20p' "$0" >&2; exit 2 ;;
esac
