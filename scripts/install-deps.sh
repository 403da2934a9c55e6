#!/usr/bin/env bash
# Installs what Voxlet needs. Safe to run again: only missing packages are installed.
# Debian/Ubuntu through apt-get; macOS through Homebrew.
#
# Usage: scripts/install-deps.sh [run|rigs|test] [--list|--check]
#   run    the toolchain, the libraries and the runtime pieces (sound, notifications, tray):
#          what building and running the program needs (scripts/run.sh)
#   rigs   run, plus the virtual desktop and microphone (scripts/run.sh on a machine without a
#          desktop)
#   test   (the default) rigs, plus the test libraries and the test tools (scripts/test.sh)
#   --list print the packages of that set, one a line, instead of installing them
#   --check install nothing; exit 0 when every package of the set is installed, 1 otherwise
#
# Packages beyond `run` are installed so that they leave no system service behind: a policy-rc.d
# denies every service start during their install, and every unit or init script that their
# install enabled is disabled afterwards (and stopped, where systemd runs). Services of packages
# that were already installed are not touched. See scripts/lib/quiet-services.sh.
set -euo pipefail

# --- Debian ---------------------------------------------------------------------------------------
DEBIAN_RUN=(
  # toolchain
  build-essential cmake pkg-config ccache
  # libraries
  portaudio19-dev libasound2-dev libflac-dev libcurl4-openssl-dev libyaml-cpp-dev nlohmann-json3-dev libicu-dev
  qt6-base-dev libx11-dev libxcb1-dev libxi-dev libxtst-dev libxext-dev libcanberra-dev libdbus-1-dev libpulse-dev
  # the Wayland backend: the client library with wayland-scanner, the evdev hotkey, the virtual
  # keyboard's keymap, and Qt's Wayland platform plugin
  libwayland-dev libevdev-dev libxkbcommon-dev qt6-wayland
  # runtime: sounds through the sound server, recording through ALSA's default (the sound server);
  # libcanberra-pulse joins where a sound server is installed (see below)
  sound-theme-freedesktop libasound2-plugins
)
# The sounds' sound-server backend. It depends on a sound server (pulseaudio | pipewire-pulse), so
# `run` installs it only where one is installed already (a desktop has one): on a machine without,
# it would bring a new sound server with its own user units, and libcanberra's ALSA backend plays
# through ALSA's default instead. The rigs install it with their PulseAudio.
DEBIAN_SOUND_BACKEND=libcanberra-pulse
DEBIAN_RIGS=(
  # virtual desktop: X server, window manager, compositor, tray host, session bus, notifications,
  # keys, clipboard, screenshots, fonts (dbus-x11 provides the session bus that dunst needs without
  # systemd's user session)
  xvfb xauth openbox xcompmgr trayer dbus-daemon dbus-bin dbus-x11 dunst xdotool xclip x11-utils
  imagemagick fonts-noto-color-emoji fonts-dejavu-core
  # busctl, which `dunstctl history` calls (scripts/desktop-rig.sh notifications); dunst does not
  # depend on it, and only the systemd package has it
  systemd
  # virtual microphone and speech; the sounds' backend for the rig's sound server
  pulseaudio pulseaudio-utils espeak-ng sox "$DEBIAN_SOUND_BACKEND"
  # the Wayland desktop: a headless wlroots compositor, the clipboard tools, keys through a virtual
  # keyboard, screenshots
  sway wl-clipboard wtype grim
  # the GNOME desktop (scripts/gnome-rig.sh): a headless GNOME Shell with XWayland, the desktop
  # portals with GNOME's backend, the media-keys daemon that runs custom shortcuts; a GTK4 field
  # and D-Bus from Python for its scenarios
  gnome-shell gnome-settings-daemon xdg-desktop-portal xdg-desktop-portal-gnome xwayland
  gir1.2-gtk-4.0 python3-gi python3-dbus
  # the KDE desktop (scripts/kde-rig.sh): a headless KWin with XWayland, PipeWire (which its
  # RemoteDesktop portal needs), the portals with KDE's backend and the Wayland platform of that
  # backend's Qt
  kwin-wayland xdg-desktop-portal-kde pipewire qtwayland5
)
DEBIAN_TEST=(
  # test and benchmark libraries
  libgtest-dev libgmock-dev libcpp-httplib-dev libbenchmark-dev
  # a second window manager for the indicator's checks; the package checks
  icewm lintian desktop-file-utils appstream
  # flac checks uploads; alsa-utils' voice samples feed the compression figures
  flac alsa-utils
  # proxy for the client tests (each test starts a private instance)
  tinyproxy
  # tools: the macOS sources' syntax check, formatting, lint, process tools
  clang clang-format clang-tidy procps util-linux
  # the fuzz targets: libFuzzer and clang's sanitizer runtimes (clang only recommends them)
  libclang-rt-dev
  # the end-to-end suite and the whole-program measurements; the accessibility bus and its Python
  # client, through which the suite drives the windows as a screen reader does
  python3 at-spi2-core python3-pyatspi
  # paste targets: terminals (Alacritty draws through Mesa's software OpenGL under Xvfb)
  xterm sakura alacritty libgl1-mesa-dri
)

# --- macOS ----------------------------------------------------------------------------------------
# The system's libcurl and clang serve; icu4c is keg-only and Qt lives outside the default search
# path (cmake/VoxletApple.cmake finds both through `brew --prefix`). Homebrew starts no service on
# install (only `brew services` does), so nothing needs stopping there.
BREW_RUN=(cmake pkg-config ninja portaudio flac yaml-cpp nlohmann-json icu4c qt)
# The rigs are Linux-only; llvm brings clang-format and clang-tidy; tinyproxy serves the proxy tests.
BREW_TEST=(googletest cpp-httplib google-benchmark tinyproxy llvm)

set_="test"; list=0; check=0
for arg in "$@"; do
  case "$arg" in
    run | rigs | test) set_="$arg" ;;
    --list) list=1 ;;
    --check) check=1 ;;
    *) sed -n '2,17p' "$0" >&2; exit 2 ;;
  esac
done

# The chosen set as two lists: base (the run packages) and extra (the rest of the set). Written for
# the bash 3.2 of macOS: no namerefs, no mapfile, no empty array expanded under `set -u`.
case "$(uname -s)" in
  Darwin) base="${BREW_RUN[*]}"; rigs=""; tests="${BREW_TEST[*]}" ;;
  Linux)
    is_installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
    base="${DEBIAN_RUN[*]}"; rigs="${DEBIAN_RIGS[*]}"; tests="${DEBIAN_TEST[*]}"
    if is_installed pulseaudio || is_installed pipewire-pulse; then
      base="$base $DEBIAN_SOUND_BACKEND"
      rigs="${rigs/ $DEBIAN_SOUND_BACKEND/}"
    fi ;;
  *) echo "unsupported system: $(uname -s)" >&2; exit 1 ;;
esac
case "$set_" in
  run) extra="" ;;
  rigs) extra="$rigs" ;;
  test) extra="$rigs $tests" ;;
esac
if [ "$list" = 1 ]; then
  for p in $base $extra; do echo "$p"; done
  exit 0
fi

case "$(uname -s)" in
  Darwin)
    command -v brew >/dev/null || { echo "Homebrew is needed: https://brew.sh" >&2; exit 1; }
    missing=""
    for p in $base $extra; do brew list --versions "$p" >/dev/null 2>&1 || missing="$missing $p"; done
    [ "$check" = 0 ] || { [ -z "$missing" ]; exit; }
    [ -z "$missing" ] || brew install $missing
    ;;
  Linux)
    missing_of() {  # the packages among the arguments that are not installed
      local p
      for p in "$@"; do is_installed "$p" || echo "$p"; done
    }
    missing_base="$(missing_of $base)"
    missing_extra="$(missing_of $extra)"
    [ "$check" = 0 ] || { [ -z "$missing_base$missing_extra" ]; exit; }
    [ -n "$missing_base$missing_extra" ] || exit 0
    SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    install=(env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends)
    $SUDO apt-get update -qq
    [ -z "$missing_base" ] || $SUDO "${install[@]}" $missing_base
    [ -z "$missing_extra" ] || $SUDO bash "$(dirname "$0")/lib/quiet-services.sh" "${install[@]}" $missing_extra
    ;;
esac
