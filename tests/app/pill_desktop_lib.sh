# Shared by the pill's desktop checks (sourced): waiting, the pill helper on the rig, finding the
# pill's window. The sourcing script sets `work` (a scratch folder) and `fail`.

wait_for() {  # wait_for SECONDS COMMAND...: retries COMMAND every 50 ms
  local end=$((SECONDS + $1)); shift
  until "$@"; do [ $SECONDS -lt $end ] || return 1; sleep 0.05; done
}

# start_pill_helper HELPER: starts the pill helper (pill_menu_show) and waits until it is ready;
# sets helper_pid. Its commands go to descriptor 3, its answers land in $work/out.
start_pill_helper() {
  mkfifo "$work/in"
  "$1" <"$work/in" >"$work/out" 2>"$work/err" &
  helper_pid=$!
  exec 3>"$work/in"
  wait_for 10 grep -q ready "$work/out" || fail "helper did not start: $(cat "$work/err")"
}

# The pill's window: Qt names it after the application; found by its size.
pill_id() {
  local id
  for id in $(xdotool search --onlyvisible --pid "$helper_pid" 2>/dev/null); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Width: 132' && { echo "$id"; return 0; }
  done
  return 1
}
