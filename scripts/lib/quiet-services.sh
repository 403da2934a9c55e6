#!/usr/bin/env bash
# Runs a package install command (as root) so that it leaves no system service behind:
# - while it runs, /usr/sbin/policy-rc.d denies every service start (invoke-rc.d and
#   deb-systemd-invoke obey it); a policy already there that denies starts is kept, any other is
#   set aside and put back afterwards;
# - afterwards, every unit or init script that the command enabled (a new link under
#   /etc/systemd/system/*.wants, /etc/systemd/user/*.wants or /etc/rc[2-5].d/S*: the daemons, not
#   the boot-time set-up scripts of rcS.d) is disabled, and stopped too where systemd runs. What
#   was enabled before the command is not touched.
# Usage: scripts/lib/quiet-services.sh COMMAND [ARG…]
set -euo pipefail

policy=/usr/sbin/policy-rc.d
saved=""

denies_starts() { [ -x "$policy" ] && { "$policy" voxlet-probe start >/dev/null 2>&1; [ $? -eq 101 ]; }; }

restore_policy() {
  [ -n "$saved" ] || return 0
  rm -f "$policy"
  [ "$saved" = none ] || mv "$saved" "$policy"
}

enablement_links() {  # every link that enables a unit or an init script, one a line, sorted
  find /etc/systemd/system /etc/systemd/user -mindepth 2 -maxdepth 2 -type l \
    \( -path '*.wants/*' -o -path '*.requires/*' \) 2>/dev/null
  find /etc/rc[2-5].d -maxdepth 1 -type l -name 'S*' 2>/dev/null
} 2>/dev/null

disable_unit() {  # disable_unit system|user UNIT
  local scope=$1 unit=$2
  echo "quiet-services: disabling $unit (${scope} unit enabled by the install)" >&2
  if command -v systemctl >/dev/null; then
    if [ "$scope" = user ]; then
      systemctl --global disable --quiet "$unit" || true
    elif [ -d /run/systemd/system ]; then
      systemctl disable --now --quiet "$unit" || true
    else
      systemctl disable --quiet "$unit" || true
    fi
  elif command -v deb-systemd-helper >/dev/null; then
    if [ "$scope" = user ]; then
      deb-systemd-helper --user disable "$unit" || true
    else
      deb-systemd-helper disable "$unit" || true
    fi
  fi
}

if ! denies_starts; then
  if [ -e "$policy" ]; then
    saved="$policy.voxlet-saved"
    mv "$policy" "$saved"
  else
    saved=none
  fi
  trap restore_policy EXIT
  printf '#!/bin/sh\n# Set by Voxlet'"'"'s scripts/lib/quiet-services.sh during a package install.\nexit 101\n' >"$policy"
  chmod 755 "$policy"
fi

before="$(enablement_links | sort)"
status=0
"$@" || status=$?
after="$(enablement_links | sort)"

new="$(comm -13 <(printf '%s\n' "$before") <(printf '%s\n' "$after") | sed '/^$/d')"
sysv=()
while IFS= read -r link; do
  [ -n "$link" ] || continue
  case "$link" in
    /etc/systemd/system/*) disable_unit system "$(basename "$link")" ;;
    /etc/systemd/user/*) disable_unit user "$(basename "$link")" ;;
    /etc/rc*) sysv+=("$(basename "$link" | sed 's/^S[0-9]*//')") ;;
  esac
done <<<"$new"
# Init scripts still started at boot (those without a systemd unit, or where systemctl is missing).
for name in ${sysv[@]+"${sysv[@]}"}; do
  if ls /etc/rc[2-5].d/S[0-9][0-9]"$name" >/dev/null 2>&1; then
    echo "quiet-services: disabling the init script $name (enabled by the install)" >&2
    update-rc.d "$name" disable >/dev/null 2>&1 || true
  fi
done
exit "$status"
