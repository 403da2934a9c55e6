#!/usr/bin/env bash
# The real voxlet on the virtual desktop (scripts/desktop-rig.sh: Xvfb, openbox, xcompmgr, trayer
# as tray host, a private session bus with dunst), the virtual microphone (scripts/mic-rig.sh) and
# the standalone fake speech service; voxlet is installed into a temporary prefix so that it runs
# in packaged mode with a data folder of its own.
#
#   desktop_dictation_test.sh tray|dictate VOXLET FAKE_SERVICE XTEST_KEY PASTE_TARGET [SHOTS_DIR]
#
# tray:    the tray icon appears, and its tool tip (which is also the title of the icon's window)
#          follows one dictation: 🎙 → 🔴 → ⏳ → 🎙; the icon's picture changes with it.
# dictate: right Alt + right Shift, pressed twice around speech played into the microphone, pastes
#          the service's corrected text plus one space into a focused text field, plays the start,
#          stop and success sounds, appends one history line and leaves no temporary WAV behind.
# SHOTS_DIR: where to save screenshots of the tray while recording and while processing.
set -euo pipefail

mode=$1 voxlet=$2 fake=$3 xkey=$4 target=$5 shots=${6:-}
src=$(cd "$(dirname "$0")/../.." && pwd)
rig="$src/scripts/mic-rig.sh"
desk="$src/scripts/desktop-rig.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/voxlet-desk.XXXXXX")
data="$work/xdg/Voxlet"
pids=()
RAW="привет мир это проверка диктовки"
CORRECTED="Привет, мир! Это проверка диктовки."
ALT_R=108
SHIFT_R=62

cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -n "${VOXLET_MIC_RIG:-}" ] && bash "$rig" stop >/dev/null 2>&1 || true
  [ -n "${VOXLET_RIG_DIR:-}" ] && bash "$desk" stop >/dev/null 2>&1 || true
  [ -n "${VOXLET_KEEP_WORK:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if [ -n "${voxlet_pid:-}" ] && ! kill -0 "$voxlet_pid" 2>/dev/null; then
    wait "$voxlet_pid" 2>/dev/null; echo "voxlet ended with status $?" >&2
  fi
  [ -f "$data/murmel.log" ] && { echo "--- murmel.log" >&2; tail -n 30 "$data/murmel.log" >&2; }
  exit 1
}

# wait_for SECONDS COMMAND...: polls every 0.05 s until COMMAND succeeds.
wait_for() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.05
  done
}

# The tray icon's window line: 0xID "TITLE": ("voxlet-under-test" "voxlet")  22x22+0+0  +X+Y
tray_line() { xwininfo -root -tree 2>/dev/null | grep -E '"[^"]* Voxlet": \("voxlet' | head -n 1; }
tray_title() { tray_line | sed -E 's/^ *0x[0-9a-f]+ "([^"]*)".*/\1/'; }
title_is() { [ "$(tray_title)" = "$1" ]; }
tray_id() { tray_line | awk '{print $1}'; }
# Succeeds when window $1 sits inside a window of the tray host.
in_tray() {
  local w=$1 parent
  while :; do
    parent=$(xwininfo -id "$w" -children 2>/dev/null | awk '/Parent window id/ {print $4}')
    [ -n "$parent" ] && [ "$parent" != 0x0 ] || return 1
    xprop -id "$parent" WM_CLASS 2>/dev/null | grep -qi trayer && return 0
    w=$parent
  done
}
# The picture of the tray icon as a signature and its mean red minus mean green (0..100).
icon_signature() { import -window "$(tray_id)" png:- 2>/dev/null | identify -format '%#' -; }
icon_redness() {
  import -window "$(tray_id)" png:- 2>/dev/null | convert - -format '%[fx:int(100*(mean.r-mean.g))]' info:
}

# shot NAME: a screenshot with the mouse resting on the tray icon, so its tool tip shows.
shot() {
  [ -n "$shots" ] || return 0
  local x y
  x=$(xwininfo -id "$(tray_id)" | awk '/Absolute upper-left X/ {print $4}')
  y=$(xwininfo -id "$(tray_id)" | awk '/Absolute upper-left Y/ {print $4}')
  xdotool mousemove $((x + 10)) $((y + 10))
  sleep 0.2
  xdotool mousemove $((x + 11)) $((y + 11))  # a move inside the icon starts the tool tip
  sleep 1.2
  import -window root "$shots/$1"
  xdotool mousemove 400 500
}

# One toggle: right Alt held, right Shift tapped, right Alt released; one keycode at a time.
toggle() {
  local hold
  exec {hold}> >("$xkey" $ALT_R hold >/dev/null)
  sleep 0.1
  "$xkey" $SHIFT_R tap
  sleep 0.1
  exec {hold}>&-
  sleep 0.1
}

# --- microphone, desktop (X server, window manager, tray host, bus, notifications) -------------
eval "$(bash "$rig" start "$work/mic")"
eval "$(bash "$desk" start)"

# --- the fake service -------------------------------------------------------------------------
chat_body=$(printf '{"choices":[{"message":{"role":"assistant","content":"%s"}}]}' "$CORRECTED")
python3 - "$work/script.json" "$RAW" "$chat_body" <<'PY'
import json, sys
path, raw, chat = sys.argv[1:4]
answers = [{"endpoint": "chat", "status": 200, "body": chat},
           # A slow transcription keeps the processing state on screen long enough to be seen.
           {"endpoint": "transcriptions", "status": 200, "delay_ms": 2000,
            "body": json.dumps({"text": raw}, ensure_ascii=False)}]
json.dump({"transcript": raw, "answers": answers}, open(path, "w"), ensure_ascii=False)
PY
"$fake" --port-file "$work/port" --log "$work/requests.jsonl" --script "$work/script.json" >/dev/null 2>&1 &
pids+=($!)
wait_for 5 test -s "$work/port" || fail "the fake service did not start"

# --- voxlet, installed into a temporary prefix ------------------------------------------------
mkdir -p "$work/prefix/bin" "$work/prefix/libexec/voxlet" "$work/prefix/share/voxlet" "$data" "$work/home" "$work/tmp"
cp "$voxlet" "$work/prefix/bin/voxlet"
cp "$(dirname "$voxlet")/voxlet-audio" "$work/prefix/libexec/voxlet/"
cp "$src/murmel/config.yaml" "$src/murmel/dictionary.yaml" "$work/prefix/share/voxlet/"
cp "$src/murmel/config.yaml" "$src/murmel/dictionary.yaml" "$data/"
sed -i -E '/^api_base:/d' "$data/config.yaml"
printf '\napi_base: "http://127.0.0.1:%s/openai/v1"\n' "$(cat "$work/port")" >>"$data/config.yaml"
printf 'GROQ_API_KEY_1=gsk_desktop_test\n' >"$data/.env"

if [ "$mode" = dictate ]; then
  "$target" "$work/pasted.txt" >/dev/null 2>&1 </dev/null &
  pids+=($!)
  wait_for 10 test -e "$work/pasted.txt.ready" || fail "the paste target did not get the focus"
fi

# Every sound is a new stream of the sound server (its event id can be read while it plays); the
# only other new stream is the speech played into the microphone.
pactl subscribe >"$work/streams.log" 2>/dev/null &
pids+=($!)
( while :; do pactl list sink-inputs 2>/dev/null | grep 'event.id' || true; sleep 0.05; done ) >"$work/sounds.log" &
sound_watch=$!
pids+=($sound_watch)

# voxlet stops every other running copy of itself on the machine at start (matched by the first
# word of the command line). Desktop tests of other build trees may run at the same time: this
# copy runs under another first word, so theirs do not stop it, and in a process namespace of its
# own where available, so it does not stop theirs. Its /proc is mounted without changing the
# propagation of "/" first (the default), which fails where "/" is no mount point, as in a chroot;
# /proc itself is made private before, so the new /proc stays inside the namespace either way.
isolate=()
namespace=(unshare --pid --fork --mount-proc --kill-child --propagation unchanged)
if "${namespace[@]}" true 2>/dev/null; then
  isolate=("${namespace[@]}")
fi
HOME="$work/home" XDG_CONFIG_HOME="$work/xdg" TMPDIR="$work/tmp" QT_QPA_PLATFORM=xcb \
  "${isolate[@]}" bash -c 'exec -a voxlet-under-test "$0"' "$work/prefix/bin/voxlet" </dev/null >/dev/null 2>&1 &
voxlet_pid=$!
pids+=($voxlet_pid)

wait_for 15 title_is "🎙 Voxlet" || fail "no tray icon titled '🎙 Voxlet' (got '$(tray_title)')"
in_tray "$(tray_id)" || fail "the tray icon is not embedded in the tray host: $(tray_line)"
idle_sig=$(icon_signature)

toggle
wait_for 5 title_is "🔴 Voxlet" || fail "recording not shown (got '$(tray_title)')"
[ "$(icon_signature)" != "$idle_sig" ] || fail "the icon did not change for recording"
[ "$(icon_redness)" -ge 20 ] || fail "the recording icon is not red"
shot tray-recording.png

bash "$rig" say "$RAW"
toggle
wait_for 5 title_is "⏳ Voxlet" || fail "processing not shown (got '$(tray_title)')"
shot tray-processing.png
wait_for 20 title_is "🎙 Voxlet" || fail "did not return to idle (got '$(tray_title)')"

if [ "$mode" = dictate ]; then
  wait_for 5 grep -qF "$CORRECTED " "$work/pasted.txt" || fail "pasted: '$(cat "$work/pasted.txt" 2>/dev/null)'"
  [ "$(cat "$work/pasted.txt")" = "$CORRECTED " ] || fail "pasted: '$(cat "$work/pasted.txt")'"
  [ "$(wc -l <"$data/history.jsonl")" -eq 1 ] || fail "history: $(cat "$data/history.jsonl")"
  grep -qF "\"final\": \"$CORRECTED\"" "$data/history.jsonl" || fail "history: $(cat "$data/history.jsonl")"
  leftover=$(find "$work/tmp" -name '*.wav')
  [ -z "$leftover" ] || fail "temporary WAV left behind: $leftover"
  [ ! -e "$data/failed" ] || fail "a recording was kept as failed"
  sleep 0.5  # the success sound is still playing
  kill "$sound_watch" 2>/dev/null || true
  streams=$(grep -c "'new' on sink-input" "$work/streams.log" || true)
  [ "$streams" -ge 4 ] || fail "expected the start, stop and success sounds and the speech: $streams new streams"
  samples=$(sed -nE 's/.*event\.id = "([^"]*)".*/\1/p' "$work/sounds.log" | sort -u | tr '\n' ' ')
  case " $samples" in *" message-new-instant "*) ;; *) fail "the start sound was not heard ($samples)";; esac
  case " $samples" in *" complete "*) ;; *) fail "the success sound was not heard ($samples)";; esac
  echo "pasted: '$(cat "$work/pasted.txt")'"
  echo "history: $(cat "$data/history.jsonl")"
  echo "sound streams: $streams (speech included); sounds seen playing: $samples"
fi
echo "requests: $(wc -l <"$work/requests.jsonl")"
echo PASS
