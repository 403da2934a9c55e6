#!/usr/bin/env bash
# Virtual microphone for tests: a private PulseAudio sound server whose default input is the
# monitor of a 16 kHz mono s16 null sink, so whatever is played into the sink is what a program
# records from the default input device (PortAudio → ALSA "default" → pulse plugin → here).
#
# Usage:
#   eval "$(scripts/mic-rig.sh start [DIR])"  # start; prints `export PULSE_SERVER=… VOXLET_MIC_RIG=…`
#   scripts/mic-rig.sh play FILE [SINK]       # play an audio file into the microphone (waits until
#                                             # it has been played); any format sox reads. SINK:
#                                             # another sink of the rig's server instead
#   scripts/mic-rig.sh say "текст"            # speak Russian text into the microphone (espeak-ng)
#   scripts/mic-rig.sh render "текст" OUT.wav # write that speech as a 16 kHz mono s16 WAV, no playing
#   scripts/mic-rig.sh stop                   # stop the server and the keep-alive, remove DIR
#
# play, say and stop find the rig through VOXLET_MIC_RIG (the folder) as printed by start.
# With VOXLET_MIC_RIG_OWNER=PID in start's environment, the rig also stops by itself once that
# process has ended, so a test that crashes or is killed leaves nothing running.
# DIR defaults to a new folder under ${TMPDIR:-/tmp}. Export the environment before the program
# under test initialises its audio library: the device list is fixed at that moment.
#
# Details that matter: an idle null sink renders about 2 s ahead of real time, so a silent
# keep-alive stream plays into it for the rig's whole life and the sink is suspended and resumed
# once to reset its clock. The server runs in user mode with a private runtime folder, socket and
# home, so it never meets a system-wide or desktop sound server. No process is left behind after
# stop; liveness is read from /proc/PID/stat because zombies are reaped late here. Sounds that
# programs play go to a second, silent sink (the default one), so they never reach the microphone.
set -euo pipefail

RATE=16000
SINK=voxlet_mic
# Sounds that programs play go to a sink of their own, so they never reach the microphone.
SPEAKERS=voxlet_speakers

die() { echo "mic-rig: $*" >&2; exit 1; }

# Succeeds while PID names a living (not zombie) process.
alive() {
  local pid=$1 state
  [ -r "/proc/$pid/stat" ] || return 1
  state=$(sed -e 's/^.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f1) || return 1
  [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

# Sends TERM, waits up to 2 s, then KILL.
end_process() {
  local pid=$1 i
  alive "$pid" || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for i in $(seq 40); do alive "$pid" || return 0; sleep 0.05; done
  kill -KILL "$pid" 2>/dev/null || true
  for i in $(seq 40); do alive "$pid" || return 0; sleep 0.05; done
  echo "mic-rig: process $pid did not end" >&2
}

rig_dir() {
  [ -n "${VOXLET_MIC_RIG:-}" ] || die "VOXLET_MIC_RIG is not set (run: eval \"\$($0 start)\")"
  [ -d "$VOXLET_MIC_RIG" ] || die "no rig at $VOXLET_MIC_RIG"
  echo "$VOXLET_MIC_RIG"
}

# pactl against the rig in DIR: pctl DIR ARGS…
pctl() { local dir=$1; shift; PULSE_CLIENTCONFIG="$dir/client.conf" pactl --server="unix:$dir/native" "$@"; }

cmd_stop() {
  local dir
  dir=$(rig_dir)
  if [ -f "$dir/watcher.pid" ] && [ "$(cat "$dir/watcher.pid")" != "$$" ]; then
    end_process "$(cat "$dir/watcher.pid")"
  fi
  for f in keepalive.pid pulse.pid; do
    [ -f "$dir/$f" ] && end_process "$(cat "$dir/$f")"
  done
  rm -rf "$dir"
}

# Stops the rig in DIR once process OWNER has ended (or the rig was stopped).
cmd_watch() {
  local dir=$1 owner=$2
  while alive "$owner" && [ -d "$dir" ]; do sleep 0.5; done
  [ -d "$dir" ] && VOXLET_MIC_RIG="$dir" cmd_stop
  return 0
}

cmd_start() {
  local dir=${1:-}
  command -v pulseaudio >/dev/null || die "pulseaudio is not installed (scripts/install-deps.sh)"
  if [ -z "$dir" ]; then
    dir=$(mktemp -d "${TMPDIR:-/tmp}/voxlet-mic.XXXXXX")
  else
    mkdir -p "$dir"
  fi
  dir=$(cd "$dir" && pwd)
  # A unix socket path is limited to 107 bytes.
  [ ${#dir} -lt 90 ] || die "folder path too long for a socket: $dir"
  mkdir -p "$dir/runtime" "$dir/home" "$dir/state"
  chmod 700 "$dir" "$dir/runtime"
  cat >"$dir/server.pa" <<EOF
load-module module-native-protocol-unix socket=$dir/native auth-anonymous=1
load-module module-null-sink sink_name=$SINK rate=$RATE channels=1 format=s16le sink_properties=device.description=VoxletMic
load-module module-null-sink sink_name=$SPEAKERS sink_properties=device.description=VoxletSpeakers
set-default-sink $SPEAKERS
set-default-source $SINK.monitor
EOF
  cat >"$dir/client.conf" <<EOF
autospawn = no
EOF

  # Cleans up whatever was started when a later step fails.
  trap 'VOXLET_MIC_RIG="$dir" cmd_stop >/dev/null 2>&1 || true' ERR

  HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/home" \
    PULSE_RUNTIME_PATH="$dir/runtime" PULSE_STATE_PATH="$dir/state" \
    PULSE_CLIENTCONFIG="$dir/client.conf" \
    setsid pulseaudio -n -F "$dir/server.pa" --daemonize=no --exit-idle-time=-1 \
      --use-pid-file=no --system=no --disallow-module-loading=no --log-target=stderr \
      </dev/null >"$dir/pulse.log" 2>&1 &
  echo $! >"$dir/pulse.pid"

  local i ready=0
  for i in $(seq 200); do
    if [ -S "$dir/native" ] && pctl "$dir" info >/dev/null 2>&1; then
      ready=1; break
    fi
    alive "$(cat "$dir/pulse.pid")" || break
    sleep 0.02
  done
  if [ $ready != 1 ]; then
    tail -n 20 "$dir/pulse.log" >&2 || true
    VOXLET_MIC_RIG="$dir" cmd_stop
    die "the sound server did not come up"
  fi

  PULSE_CLIENTCONFIG="$dir/client.conf" setsid pacat --playback --server="unix:$dir/native" \
    --device=$SINK --raw --format=s16le --rate=$RATE --channels=1 --latency-msec=20 \
    --client-name=voxlet-keepalive </dev/zero >"$dir/keepalive.log" 2>&1 &
  echo $! >"$dir/keepalive.pid"

  # Ready when the keep-alive stream plays into the sink; then reset the sink's clock.
  ready=0
  for i in $(seq 200); do
    if pctl "$dir" list short sink-inputs 2>/dev/null | grep -q .; then
      ready=1; break
    fi
    alive "$(cat "$dir/keepalive.pid")" || break
    sleep 0.02
  done
  if [ $ready != 1 ]; then
    cat "$dir/keepalive.log" >&2 || true
    VOXLET_MIC_RIG="$dir" cmd_stop
    die "the keep-alive stream did not start"
  fi
  pctl "$dir" suspend-sink $SINK 1
  pctl "$dir" suspend-sink $SINK 0
  local source
  source=$(pctl "$dir" get-default-source)
  if [ "$source" != "$SINK.monitor" ]; then
    VOXLET_MIC_RIG="$dir" cmd_stop
    die "default source is '$source', not $SINK.monitor"
  fi
  if [ -n "${VOXLET_MIC_RIG_OWNER:-}" ]; then
    setsid bash "$0" watch "$dir" "$VOXLET_MIC_RIG_OWNER" </dev/null >/dev/null 2>&1 &
    echo $! >"$dir/watcher.pid"
  fi
  trap - ERR
  printf 'export PULSE_SERVER=%q VOXLET_MIC_RIG=%q PULSE_CLIENTCONFIG=%q\n' \
    "unix:$dir/native" "$dir" "$dir/client.conf"
}

cmd_play() {
  local dir file=${1:-} sink=${2:-$SINK}
  dir=$(rig_dir)
  [ -n "$file" ] && [ -r "$file" ] || die "play: cannot read '$file'"
  sox -q "$file" -t raw -r $RATE -c 1 -b 16 -e signed-integer -L - |
    PULSE_CLIENTCONFIG="$dir/client.conf" pacat --playback --server="unix:$dir/native" \
      --device="$sink" --raw --format=s16le --rate=$RATE --channels=1 --client-name=voxlet-play
}

cmd_render() {
  local text=${1:-} out=${2:-} tmp
  [ -n "$text" ] && [ -n "$out" ] || die "render: usage: render \"текст\" OUT.wav"
  tmp=$(mktemp "${TMPDIR:-/tmp}/voxlet-say.XXXXXX.wav")
  espeak-ng -v ru -w "$tmp" -- "$text"
  sox -q -D "$tmp" -r $RATE -c 1 -b 16 -e signed-integer "$out"  # -D: no dither, reproducible
  rm -f "$tmp"
}

cmd_say() {
  local text=${1:-} tmp
  [ -n "$text" ] || die "say: usage: say \"текст\""
  rig_dir >/dev/null
  tmp=$(mktemp "${TMPDIR:-/tmp}/voxlet-say.XXXXXX.wav")
  cmd_render "$text" "$tmp"
  cmd_play "$tmp" || { rm -f "$tmp"; return 1; }
  rm -f "$tmp"
}

case "${1:-}" in
  start) shift; cmd_start "$@" ;;
  stop) cmd_stop ;;
  play) shift; cmd_play "$@" ;;
  say) shift; cmd_say "$@" ;;
  render) shift; cmd_render "$@" ;;
  watch) shift; cmd_watch "$@" ;;
  *) sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
esac
