#!/usr/bin/env bash
# Sets up (dependencies, build) and runs Voxlet from the build tree in development mode: the data
# folder is murmel/ itself. Arguments are passed on (e.g. --selfcheck). It installs only what
# building and running need (`install-deps.sh run`) and builds only voxlet and voxlet-cli (the `run`
# preset: no tests, no benchmarks).
#
# On a machine without a desktop (no DISPLAY), the program runs on the virtual desktop and
# microphone rigs instead (installed then, `install-deps.sh rigs`): the script prints how to reach
# them (screenshots with `import`, speech with `scripts/mic-rig.sh say`, keys with xdotool) and
# stops them when the program ends.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh run
exe="$PWD/build/run/murmel/app/voxlet"

for arg in "$@"; do
  [ "$arg" = "--selfcheck" ] && exec "$exe" "$@"
done

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "$(uname -s)" = Linux ]; then
  if ! bash scripts/install-deps.sh rigs --check; then
    echo "No desktop here: installing the virtual desktop and microphone (Xvfb, openbox, PulseAudio…) to run Voxlet on." >&2
    bash scripts/install-deps.sh rigs
  fi
  eval "$(bash scripts/desktop-rig.sh start)"
  eval "$(VOXLET_MIC_RIG_OWNER=$$ bash scripts/mic-rig.sh start)"
  trap 'bash scripts/mic-rig.sh stop >/dev/null 2>&1 || true; bash scripts/desktop-rig.sh stop >/dev/null 2>&1 || true' EXIT
  cat >&2 <<MSG
No desktop here: Voxlet runs on a virtual one. In another shell:
  export DISPLAY=$DISPLAY DBUS_SESSION_BUS_ADDRESS='$DBUS_SESSION_BUS_ADDRESS' PULSE_SERVER='$PULSE_SERVER' VOXLET_MIC_RIG='$VOXLET_MIC_RIG'
  import -window root shot.png            # screenshot of the desktop (tray at the top)
  xdotool keydown Alt_R; xdotool key Shift_R; xdotool keyup Alt_R   # hotkey
  scripts/mic-rig.sh say "Привет, мир"      # speak into the microphone
MSG
  "$exe" "$@"
  exit $?
fi
exec "$exe" "$@"
