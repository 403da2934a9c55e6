#!/usr/bin/env bash
# Installs what Voxlet needs to build, run and test. Safe to run again: only missing packages
# are installed. Debian/Ubuntu through apt-get; macOS through Homebrew.
set -euo pipefail

DEBIAN_PACKAGES=(
  # build
  build-essential cmake pkg-config ccache clang
  # libraries
  portaudio19-dev libasound2-dev libflac-dev libcurl4-openssl-dev libyaml-cpp-dev nlohmann-json3-dev libicu-dev
  qt6-base-dev libx11-dev libxi-dev libxtst-dev libcanberra-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libcpp-httplib-dev libbenchmark-dev
  # runtime pieces of sound and notifications
  libcanberra-pulse sound-theme-freedesktop
  # rigs: virtual desktop, keys, clipboard, screenshots
  xvfb xauth openbox xcompmgr trayer dbus dunst xdotool xclip x11-utils imagemagick
  fonts-noto-color-emoji fonts-dejavu-core
  # rigs: virtual microphone and speech; flac checks uploads, alsa-utils' voice samples feed the
  # compression figures
  pulseaudio pulseaudio-utils libasound2-plugins espeak-ng sox flac alsa-utils
  # rigs: proxy for the client tests
  tinyproxy
  # tools
  procps util-linux clang-format clang-tidy
  # the end-to-end suite and the whole-program measurements
  python3
)

# macOS: the system's libcurl and clang serve; icu4c is keg-only and Qt lives outside the default
# search path (cmake/VoxletApple.cmake finds both through `brew --prefix`); llvm brings
# clang-format and clang-tidy; tinyproxy serves the proxy tests.
BREW_PACKAGES=(cmake pkg-config ninja portaudio flac yaml-cpp nlohmann-json icu4c qt googletest
  cpp-httplib google-benchmark tinyproxy llvm)

case "$(uname -s)" in
  Darwin)
    command -v brew >/dev/null || { echo "Homebrew is needed: https://brew.sh" >&2; exit 1; }
    missing=()
    for p in "${BREW_PACKAGES[@]}"; do brew list --versions "$p" >/dev/null 2>&1 || missing+=("$p"); done
    [ ${#missing[@]} -eq 0 ] || brew install "${missing[@]}"
    ;;
  Linux)
    missing=()
    for p in "${DEBIAN_PACKAGES[@]}"; do
      dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
      SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
      export DEBIAN_FRONTEND=noninteractive
      $SUDO apt-get update -qq
      $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
    # The package starts a system-wide proxy and a system-wide sound server on some images; the
    # tests start their own private instances.
    ;;
  *) echo "unsupported system: $(uname -s)" >&2; exit 1 ;;
esac
