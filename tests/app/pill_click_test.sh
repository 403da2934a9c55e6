#!/usr/bin/env bash
# The pill is click-through and stays on top under a window manager, or with none: on the
# virtual desktop (scripts/desktop-rig.sh with VOXLET_RIG_WM=WM) a normal window is opened under
# the pill after it, a real click on the pill reaches that window, and the pill is still drawn
# above it, also after that window is raised once more. Screenshots go to SHOTS_DIR when given.
#
#   pill_click_test.sh WM SHOW_HELPER CLICK_TARGET [SHOTS_DIR]      WM: openbox, icewm, none
set -euo pipefail

wm=$1 helper=$2 target_exe=$3 shots=${4:-}
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/voxlet-click.XXXXXX")
helper_pid="" target_pid=""

cleanup() {
  exec 3>&- 4>&- 2>/dev/null || true
  for pid in $target_pid $helper_pid; do kill "$pid" 2>/dev/null || true; done
  [ -n "${VOXLET_RIG_DIR:-}" ] && bash "$src/scripts/desktop-rig.sh" stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL ($wm): $*" >&2; exit 1; }
source "$src/tests/app/pill_desktop_lib.sh"

export VOXLET_RIG_WM=$wm
eval "$(bash "$src/scripts/desktop-rig.sh" start)"
unset QT_QPA_PLATFORM

# The pill first (with the tray and a backdrop, as pill_menu_desktop_test.sh shows them).
start_pill_helper "$helper"
wait_for 10 pill_id >/dev/null || fail "no 132×24 pill window"
pill=$(pill_id)
info=$(xwininfo -id "$pill" -all)
grep -q 'Override Redirect State: yes' <<<"$info" || fail "the pill is not override-redirect"
grep -q 'Parent window id: .*(the root window)' <<<"$info" || fail "the pill was reparented: $info"
grep -q 'Absolute upper-left X:  334' <<<"$info" && grep -q 'Absolute upper-left Y:  2$' <<<"$info" ||
  fail "the pill is not at (334, 2): $info"

# Then a normal window under it: the window manager raises it above everything it manages.
mkfifo "$work/target_in"
"$target_exe" 0 0 800 200 <"$work/target_in" >"$work/target_out" 2>"$work/target_err" &
target_pid=$!
exec 4>"$work/target_in"
wait_for 10 grep -q '^ready' "$work/target_out" || fail "click target did not start: $(cat "$work/target_err")"
target=$(sed -n 's/^ready //p' "$work/target_out")
eval "$(xdotool getwindowgeometry --shell "$target")"
[ "$X" -le 334 ] && [ "$Y" -le 2 ] && [ $((X + WIDTH)) -ge 466 ] && [ $((Y + HEIGHT)) -ge 26 ] ||
  fail "the target window does not cover the pill: ${WIDTH}x${HEIGHT}+$X+$Y"

# A pixel of the pill's background beside its text: pure green when the target covers the pill.
pill_pixel() {
  import -silent -window root -crop 1x1+342+14 +repage txt:- | sed -n 2p | grep -o '#[0-9A-F]\{6\}'
}
pill_drawn_above() {
  local px; px=$(pill_pixel)
  [ -n "$px" ] && [ "$px" != "#00FF00" ]
}
shot() {
  [ -n "$shots" ] || return 0
  mkdir -p "$shots"
  import -silent -window root -crop 800x60+0+0 +repage "$shots/$1.png"
}
wait_for 5 pill_drawn_above || fail "the pill is below the window opened after it (pixel $(pill_pixel))"
shot "pill-above-window-$wm"
echo "the pill is above the window opened after it (pixel $(pill_pixel))"

# A real click on the pill reaches the window below.
xdotool mousemove 342 14 click 1
wait_for 5 grep -q '^press 342 14$' "$work/target_out" ||
  fail "the click on the pill did not reach the window below: $(cat "$work/target_out")"
echo "a click on the pill reached the window below"

# The window raised once more (activated through the window manager, or raised directly).
if [ "$wm" = none ]; then
  xdotool windowraise "$target"
else
  xdotool windowactivate "$target" 2>/dev/null || xdotool windowraise "$target"
fi
sleep 0.3
wait_for 5 pill_drawn_above || fail "the pill is below the window raised after it (pixel $(pill_pixel))"
echo "the pill stays above the window raised after it"

# The pill's text changes: still above, and still click-through.
echo "set recording" >&3
wait_for 5 grep -q '^ok 🔴 Запись' "$work/out" || fail "no answer to set"
sleep 0.3
pill_drawn_above || fail "the pill is below the window after a text change"
shot "pill-click-through-$wm"
xdotool mousemove 350 20 click 1
wait_for 5 grep -q '^press 350 20$' "$work/target_out" || fail "the second click did not reach the window below"
echo "quit" >&3
echo PASS
