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
#   scripts/kde-rig.sh keys CHORD...     chords such as ctrl+alt+d pressed through KWin's fake-input
#                                         keyboard by the program VOXLET_KWIN_KEYS (tests/support)
#   scripts/kde-rig.sh screenshot FILE   the whole screen as PNG
#   scripts/kde-rig.sh stop              stop every process of the rig (uses VOXLET_RIG_DIR)
#
# Started by root, KWin and everything it starts run as an unprivileged user of their own
# (voxlet-rig, created on first use); the bus admits root's clients too, so that the tests and the
# program under test, running as root, reach it. KWin grants its restricted interfaces (the
# fake-input keyboard, screenshots) to programs that an applications folder's .desktop file names
# by their executable's path: the rig's folder is XDG_DATA_HOME/applications, where the rig grants
# its own tools (the screenshots' interpreter, VOXLET_KWIN_KEYS). The rig's home, runtime folder and logs live in
# VOXLET_RIG_DIR (under /tmp), which `stop` removes. A failed `start` stops what it had started.
set -euo pipefail

cmd="${1:-}"
# shellcheck source=lib/rig-common.sh
source "$(dirname "$0")/lib/rig-common.sh"
RIG_USER=voxlet-rig

stop_rig() {
  local dir="$1"
  [ -d "$dir" ] || return 0
  stop_pidfiles "$dir" portal kwin pipewire dbus
  # What the bus activated (the portals, kglobalaccel's helpers) runs with the rig's runtime
  # folder: those processes go too, and only those.
  remove_rig_dir "$dir"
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

grant() {  # grant NAME EXECUTABLE INTERFACE-KEY=VALUE: a .desktop file by which KWin grants it
  printf '[Desktop Entry]\nType=Application\nName=%s\nExec=%s\n%s\n' "$1" "$2" "$3" \
    >"$XDG_DATA_HOME/applications/$1.desktop"
}

start_rig() {
  local dir; dir="$(new_rig_dir kde)"
  trap 'stop_rig "$dir"' ERR
  mkdir -p "$dir/home/.local/share/applications" "$dir/home/.config"
  chmod 755 "$dir/home" "$dir/home/.local" "$dir/home/.local/share"
  # Tests (root) write the .desktop files that grant KWin's restricted interfaces here.
  chmod 777 "$dir/home/.local/share/applications"
  [ "$(id -u)" != 0 ] || chown -R "$RIG_USER:$RIG_USER" "$dir/runtime" "$dir/home"
  bus_config "$dir/bus.conf"
  # The installed kwin_wayland carries a file capability that an unprivileged start here may not
  # take ("Operation not permitted"); a copy without it runs.
  cp /usr/bin/kwin_wayland "$dir/kwin_wayland"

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
  # The rig's own tools are granted before KWin reads the applications folders: the screenshots'
  # interpreter, and the keys' program when it is known.
  grant voxlet-rig-screenshot "$(readlink -f /usr/bin/python3)" \
    X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2
  [ -z "${VOXLET_KWIN_KEYS:-}" ] ||
    grant voxlet-rig-keys "$(readlink -f "$VOXLET_KWIN_KEYS")" X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input
  as_rig_user "$dir/kwin_wayland" --virtual --xwayland --no-lockscreen --width 1280 --height 720 \
    --socket wayland-voxlet >"$dir/kwin.log" 2>&1 &
  echo $! >"$dir/kwin.pid"
  wait_for 90 test -S "$dir/runtime/wayland-voxlet"
  export WAYLAND_DISPLAY="$dir/runtime/wayland-voxlet"
  wait_for 90 has_name org.kde.KWin
  wait_for 60 has_name org.kde.kglobalaccel
  # XWayland: KWin starts it on the first free display, which its command line names.
  wait_for 60 xwayland_display "$dir"
  export DISPLAY; DISPLAY="$(xwayland_display "$dir")"
  as_rig_user dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY XDG_CURRENT_DESKTOP \
    XDG_SESSION_TYPE XDG_RUNTIME_DIR HOME QT_QPA_PLATFORM XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
  # The portals' front end looks at each caller's /proc entry (is it sandboxed?), which the rig's
  # user may not for root's processes: started by root, the front end runs as root, as the
  # programs under test do. Its KDE back end is started by the bus as the rig's user, without
  # privileges: KWin grants it the screencast interface by its /proc entry in turn.
  /usr/libexec/xdg-desktop-portal >"$dir/portal.log" 2>&1 &
  echo $! >"$dir/portal.pid"
  wait_for 30 has_name org.freedesktop.portal.Desktop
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
  keys)
    shift
    keys="$(readlink -f "${VOXLET_KWIN_KEYS:?the kwin_keys program}")"
    [ -f "$XDG_DATA_HOME/applications/voxlet-rig-keys.desktop" ] ||
      grant voxlet-rig-keys "$keys" X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input
    # As KWin's own user: KWin reads who a client is from /proc, which it may not for root's. A new
    # grant counts once KWin's application cache has caught up (a second or two): until then the
    # program is refused (status 1) before it pressed anything.
    for _ in $(seq 1 100); do
      status=0
      as_rig_user env XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" WAYLAND_DISPLAY="$WAYLAND_DISPLAY" "$keys" "$@" 2>/dev/null ||
        status=$?
      [ "$status" = 1 ] || exit "$status"
      sleep 0.1
    done
    echo "KWin did not grant fake input to $keys" >&2
    exit 1 ;;
  screenshot)
    python="$(readlink -f /usr/bin/python3)"
    shot="$XDG_RUNTIME_DIR/shot-$$.png"
    for _ in $(seq 1 20); do
      status=0
      as_rig_user env DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" \
        "$python" "$(dirname "$0")/kde-rig-screenshot.py" "$shot" 2>/dev/null || status=$?
      [ "$status" = 3 ] || break
      sleep 0.3
    done
    [ "$status" = 0 ] || { echo "no screenshot (status $status)" >&2; exit 1; }
    cp "$shot" "$2" && rm -f "$shot" ;;
  stop)
    [ -n "${VOXLET_RIG_DIR:-}" ] || { echo "VOXLET_RIG_DIR is not set" >&2; exit 2; }
    case "$VOXLET_RIG_DIR" in /tmp/voxlet-kde-rig.*) ;; *) echo "not a rig folder: $VOXLET_RIG_DIR" >&2; exit 2 ;; esac
    stop_rig "$VOXLET_RIG_DIR" ;;
  *) sed -n '2,22p' "$0" >&2; exit 2 ;;
esac
