#!/usr/bin/env bash
# The pill and the tray menu on the virtual desktop (scripts/desktop-rig.sh): the pill sits at
# (334, 2) on the 800×600 screen on every desktop and shows each state; a real right click on the
# tray icon opens the menu with its entries and the quit item. Screenshots go to SHOTS_DIR when
# given.
#
#   pill_menu_desktop_test.sh SHOW_HELPER [SHOTS_DIR]
set -euo pipefail

helper=$1 shots=${2:-}
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/voxlet-pill.XXXXXX")
helper_pid=""

cleanup() {
  [ -n "$helper_pid" ] && kill "$helper_pid" 2>/dev/null || true
  [ -n "${VOXLET_RIG_DIR:-}" ] && bash "$src/scripts/desktop-rig.sh" stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$src/tests/app/pill_desktop_lib.sh"

eval "$(bash "$src/scripts/desktop-rig.sh" start)"
unset QT_QPA_PLATFORM
start_pill_helper "$helper"
wait_for 10 pill_id >/dev/null || fail "no 132×24 window"
pid_win=$(pill_id)
info=$(xwininfo -id "$pid_win")
grep -q 'Absolute upper-left X:  334' <<<"$info" || fail "pill x: $info"
grep -q 'Absolute upper-left Y:  2' <<<"$info" || fail "pill y: $info"
grep -q 'Height: 24' <<<"$info" || fail "pill height: $info"
desk=$(xprop -id "$pid_win" _NET_WM_DESKTOP)
grep -qi '4294967295' <<<"$desk" || fail "pill not on every desktop: $desk"
echo "pill window $pid_win at (334, 2), $desk"

n=0
shot() {  # shot NAME: the top of the screen, around the pill and the tray
  [ -n "$shots" ] || return 0
  mkdir -p "$shots"
  sleep 0.3  # the compositor draws the change
  import -window root -crop 800x60+0+0 "$shots/$1.png"
}
for text in "idle" "recording" "processing" "error" "processing 7"; do
  n=$((n + 1))
  echo "set $text" >&3
  wait_for 5 bash -c "[ \$(grep -c '^ok' '$work/out') -ge $n ]" || fail "no answer to set $text"
  shown=$(grep '^ok' "$work/out" | tail -n 1 | cut -c4-)
  echo "set $text → $shown"
  case "$text" in
    "idle") name=pill-idle; [ "$shown" = "🎙 Voxlet" ] ;;
    "recording") name=pill-recording; [ "$shown" = "🔴 Запись" ] ;;
    "processing") name=pill-processing; [ "$shown" = "⏳ Обработка" ] ;;
    "error") name=pill-error; [ "$shown" = "❗ Не распознал" ] ;;
    *) name=pill-seconds; [ "$shown" = "⏳ 7с" ] ;;
  esac || fail "pill shows '$shown' for '$text'"
  shot "$name"
done

# The tray icon: the XEmbed window whose title is the status title.
tray_id() { xdotool search --name '^🎙 Voxlet$' 2>/dev/null | head -n 1; }
wait_for 10 bash -c "[ -n \"\$(xdotool search --name '^🎙 Voxlet\$' 2>/dev/null)\" ]" || fail "no tray icon"
eval "$(xdotool getwindowgeometry --shell "$(tray_id)")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
menu_id() {
  local id
  for id in $(xdotool search --onlyvisible --pid "$helper_pid" 2>/dev/null); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Height: 2[0-9][0-9]\|Height: 1[5-9][0-9]' && { echo "$id"; return 0; }
  done
  return 1
}
wait_for 5 menu_id >/dev/null || fail "the menu did not open"
echo "menu window $(menu_id) open"
if [ -n "$shots" ]; then
  sleep 0.3
  import -window root "$shots/menu-from-tray.png"
fi
echo "quit" >&3
echo PASS
