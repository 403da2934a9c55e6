# Shared by the rigs (sourced): waiting for a service, and stopping the processes a rig started.

wait_for() {  # wait_for SECONDS COMMAND...: retries COMMAND every 50 ms
  local deadline=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

alive() {  # alive PID: the process is there and not a zombie (zombies are reaped late here)
  [ -e "/proc/$1" ] && [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" != "Z" ]
}

stop_pidfiles() {  # stop_pidfiles DIR NAME...: ends DIR/NAME.pid in the order given, each within ~3 s
  local dir="$1"; shift
  local name pidfile pid
  for name in "$@"; do
    pidfile="$dir/$name.pid"
    [ -f "$pidfile" ] || continue
    pid="$(cat "$pidfile")"
    if [ -n "$pid" ] && alive "$pid"; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 1 60); do
        alive "$pid" || break
        sleep 0.05
      done
      ! alive "$pid" || kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$pidfile"
  done
}
