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

rig_processes() {  # rig_processes DIR: what runs with the rig's runtime folder, but not this
  # script nor what started it (a caller that exported the rig's variables has that folder too)
  local own=" $$ " pid=$$
  while [ "$pid" -gt 1 ] 2>/dev/null; do
    pid="$(awk '{print $4}' "/proc/$pid/stat" 2>/dev/null || echo 1)"
    own+="$pid "
  done
  grep -lz "^XDG_RUNTIME_DIR=$1/runtime\$" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 |
    while read -r pid; do [[ "$own" == *" $pid "* ]] || echo "$pid"; done || true
}

new_rig_dir() {  # new_rig_dir NAME: the rig user (made on first use by root) and a fresh folder
  # /tmp/voxlet-NAME-rig.XXXXXX with runtime/ and home/ owned by that user; prints the folder
  if [ "$(id -u)" = 0 ] && ! id "$RIG_USER" >/dev/null 2>&1; then
    useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$RIG_USER"
  fi
  local dir; dir="$(mktemp -d "/tmp/voxlet-$1-rig.XXXXXX")"
  chmod 755 "$dir"
  mkdir -m 700 "$dir/runtime" "$dir/home"
  echo "$dir"
}

remove_rig_dir() {  # remove_rig_dir DIR: ends what still runs with DIR's runtime folder, then DIR
  local pids
  pids="$(rig_processes "$1")"
  [ -z "$pids" ] || kill $pids 2>/dev/null || true
  sleep 0.2
  pids="$(rig_processes "$1")"
  [ -z "$pids" ] || kill -9 $pids 2>/dev/null || true
  rm -rf "$1"
  # An XWayland ended that way leaves its display's lock and socket: the rig user's ones whose
  # server is gone go too.
  local lock n
  for lock in /tmp/.X*-lock; do
    [ -f "$lock" ] && [ "$(stat -c %U "$lock")" = "$RIG_USER" ] || continue
    alive "$(tr -dc 0-9 <"$lock")" && continue
    n="${lock#/tmp/.X}"; n="${n%-lock}"
    rm -f "$lock" "/tmp/.X11-unix/X$n"
  done
}

has_name() {  # has_name NAME: someone owns NAME on the rig's session bus
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetNameOwner "$1"
}

as_rig_user() {  # as_rig_user COMMAND...: as the rig's user when started by root
  if [ "$(id -u)" = 0 ]; then
    setpriv --reuid="$RIG_USER" --regid="$RIG_USER" --init-groups "$@"
  else
    "$@"
  fi
}

as_rig_bus() {  # as_rig_bus COMMAND...: the rig's bus, as its user, able to read root's /proc entries
  # The portals' front end, which the bus starts, looks at each caller's /proc entry (is it
  # sandboxed?), and the programs under test run as root: the bus and what it starts keep the one
  # capability that reading another user's /proc entry takes. (Such a process's own /proc entry
  # is closed to its user's other processes: where the compositor checks its clients there, as
  # KWin does, the rig starts the front end otherwise.)
  if [ "$(id -u)" = 0 ]; then
    setpriv --reuid="$RIG_USER" --regid="$RIG_USER" --init-groups \
      --inh-caps +sys_ptrace --ambient-caps +sys_ptrace "$@"
  else
    "$@"
  fi
}

bus_config() {  # bus_config FILE: a session bus that also admits root's clients
  cat >"$1" <<'CONFIG'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/session.conf</include>
  <policy context="default">
    <allow user="root"/>
  </policy>
</busconfig>
CONFIG
}
