#!/usr/bin/env bash
# Tries the README's two commands the way a new user would, on a fresh Debian 12 root. By hand
# only (root, a few GB of disk, network to the Debian mirror; not part of CI):
#
#   scripts/fresh-debian-check.sh [--branch BRANCH] [--compare REF] [--lock FILE] [--seed ROOT]
#                                 [--skip-tests | --tests-only] [DIR]
#
# 1. debootstrap --variant=minbase bookworm, plus git, into DIR (default build/fresh-debian; it is
#    made anew), from the Debian mirror that apt uses on this machine (MIRROR overrides it);
#    --seed copies ROOT instead, an untouched root that an earlier debootstrap made;
# 2. a clean clone of BRANCH (default main) of this repository into /root/voxlet there;
# 3. in a chroot with its own PID and mount namespaces (its processes cannot see, or be taken for,
#    those of this machine; everything it mounts goes away with it):
#    - the packages that `install-deps.sh run` and `install-deps.sh test` would install (and, with
#      --compare, the install-deps.sh of commit REF, which installed one list for everything);
#    - `scripts/run.sh --selfcheck`, timed: the packages installed before and after, "selfcheck ok";
#    - dpkg must show no tinyproxy, Xvfb or GoogleTest afterwards;
#    - `scripts/test.sh`, timed, with the listing of /tmp before and after, and no service left
#      enabled by the install. With --lock, FILE (the lock that every run of the real program on
#      this machine takes) is held while its stage that starts the program runs (VOXLET_RUN_LOCK);
#      the program in the chroot is still visible to the machine's other copies.
# --skip-tests stops before test.sh; --tests-only goes on from there in the DIR that such a run
# left, with the clone moved on to BRANCH's current commit. VOXLET_SKIP_SANITIZERS is passed on to test.sh. The log is DIR.log; the last lines
# summarise. Exits non-zero when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."

main() {  # (one function, so that bash has read all of it before the long steps begin)

  branch=main; compare=""; lock=""; tests=1; dir=""; seed=""; only_tests=0
  while [ $# -gt 0 ]; do
    case "$1" in
      --branch) branch="$2"; shift 2 ;;
      --compare) compare="$2"; shift 2 ;;
      --lock) lock="$2"; shift 2 ;;
      --skip-tests) tests=0; shift ;;
      --tests-only) only_tests=1; shift ;;
      --seed) seed="$2"; shift 2 ;;
      -h | --help) awk 'NR > 1 && /^#/ { print; next } NR > 1 { exit }' "$0"; exit 0 ;;
      *) dir="$1"; shift ;;
    esac
  done
  dir="$(realpath -m "${dir:-build/fresh-debian}")"
  log="$dir.log"
  [ "$(id -u)" -eq 0 ] || { echo "run this as root (debootstrap, chroot)" >&2; exit 1; }

  say() { echo "[$(date -u +%H:%M:%S)] $*" | tee -a "$log" >&2; }
  duration() { printf '%d min %02d s' $(($1 / 60)) $(($1 % 60)); }

  # The Debian mirror of this machine's apt sources (deb822 or one-line form), security excluded.
  mirror="${MIRROR:-}"
  if [ -z "$mirror" ]; then
    mirror="$(awk 'BEGIN { RS = "" } /(^|\n)Suites:[^\n]*bookworm/ && !/(^|\n)Enabled: *no/ {
        if (match($0, /(^|\n)URIs: *[^ \n]+/)) { u = substr($0, RSTART, RLENGTH); sub(/.*URIs: */, "", u)
          if (u !~ /security/) { print u; exit } } }' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)"
  fi
  if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
    mirror="$(awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }' /etc/apt/sources.list)"
  fi
  [ -n "$mirror" ] || { echo "no Debian bookworm mirror in the apt sources; set MIRROR" >&2; exit 1; }

  command -v debootstrap >/dev/null ||
    apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends debootstrap
  git rev-parse --verify -q "$branch^{commit}" >/dev/null || { echo "no branch $branch" >&2; exit 1; }

  if [ "$only_tests" = 0 ]; then
    case "$dir" in /|/usr|/usr/*|/etc|/etc/*|/home|/root) echo "refusing DIR $dir" >&2; exit 1 ;; esac
    if [ -e "$dir" ]; then
      # Nothing may still be mounted there (the namespaces below unmount everything when they end).
      if grep -q " $dir/" /proc/mounts; then echo "$dir has mounts; not removing it" >&2; exit 1; fi
      rm -rf "$dir"
    fi
    mkdir -p "$(dirname "$dir")"
    : >"$log"

    if [ -n "$seed" ]; then
      say "copying the untouched root $seed"
      cp -a "$seed" "$dir"
    else
      say "debootstrap --variant=minbase --include=git bookworm $dir $mirror"
      debootstrap --variant=minbase --include=git bookworm "$dir" "$mirror" >>"$log" 2>&1
    fi
    cp /etc/resolv.conf "$dir/etc/resolv.conf"
    git clone -q --no-hardlinks --branch "$branch" "file://$PWD" "$dir/root/voxlet"
    say "cloned $branch ($(git rev-parse --short "$branch")) into $dir/root/voxlet"

  fi

  # in_root SCRIPT: runs a bash script in the chroot with a new PID and mount namespace.
  in_root() {
    LOCK_FILE="${LOCK_FILE:-}" VOXLET_SKIP_SANITIZERS="${VOXLET_SKIP_SANITIZERS:-}" unshare --mount --pid --fork --mount-proc="$dir/proc" -- bash -c '
      set -e
      root=$1; shift
      mount --rbind /dev "$root/dev"
      mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
      mount -t sysfs -o ro sysfs "$root/sys"
      mount -t tmpfs -o mode=755 tmpfs "$root/run"
      if [ -n "$LOCK_FILE" ]; then
        touch "$root/run/voxlet-run.lock"
        mount --bind "$LOCK_FILE" "$root/run/voxlet-run.lock"
      fi
      exec chroot "$root" env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        ${LOCK_FILE:+VOXLET_RUN_LOCK=/run/voxlet-run.lock} \
        ${VOXLET_SKIP_SANITIZERS:+VOXLET_SKIP_SANITIZERS=$VOXLET_SKIP_SANITIZERS} bash -c "$1"' _ "$dir" "$1"
  }
  count_packages() { in_root "dpkg-query -W -f='\${db:Status-Abbrev}\n' | grep -c '^ii'"; }
  # would_install SET|REF: how many packages apt would add for `install-deps.sh SET`, or for the
  # install-deps.sh of commit REF (one list, DEBIAN_PACKAGES, or a later script's `test --list`).
  cat >"$dir/root/would-install.sh" <<'EOF'
cd /root/voxlet
case "$1" in
  run | rigs | test) pkgs=$(bash scripts/install-deps.sh "$1" --list) ;;
  *)
    git show "$1:scripts/install-deps.sh" >/root/deps-ref.sh
    if grep -q '^DEBIAN_PACKAGES=(' /root/deps-ref.sh; then
      eval "$(sed -n '/^DEBIAN_PACKAGES=(/,/^)/p' /root/deps-ref.sh)"
      pkgs="${DEBIAN_PACKAGES[*]}"
    else
      pkgs=$(bash /root/deps-ref.sh test --list)
    fi ;;
esac
apt-get install -s --no-install-recommends $pkgs | grep -c '^Inst '
EOF
  would_install() { in_root "bash /root/would-install.sh $1"; }

  if [ "$only_tests" = 0 ]; then
    in_root "apt-get update -qq" >>"$log" 2>&1
    base_count="$(count_packages)"
    run_would="$(would_install run)"
    test_would="$(would_install test)"
    say "fresh root: $base_count packages; install-deps.sh run would add $run_would, test $test_would"
    if [ -n "$compare" ]; then
      say "install-deps.sh of $compare would add $(would_install "$compare")"
    fi

    say "scripts/run.sh --selfcheck"
    start=$SECONDS
    in_root "cd /root/voxlet && nice scripts/run.sh --selfcheck" >"$dir.selfcheck.out" 2>>"$log" ||
      { say "run.sh --selfcheck failed"; cat "$dir.selfcheck.out" >>"$log"; exit 1; }
    run_time=$((SECONDS - start))
    cat "$dir.selfcheck.out" >>"$log"
    grep -qx "selfcheck ok" "$dir.selfcheck.out" || { say "run.sh --selfcheck printed no 'selfcheck ok'"; exit 1; }
    run_count="$(count_packages)"
    say "run.sh --selfcheck: selfcheck ok in $(duration $run_time); packages $base_count -> $run_count (+$((run_count - base_count)))"

    found="$(in_root "dpkg-query -W -f='\${Package} \${db:Status-Abbrev}\n' 2>/dev/null | \
      awk '\$2 == \"ii\" && \$1 ~ /^(tinyproxy|xvfb|googletest|libgtest-dev|libgmock-dev)\$/ { print \$1 }'" || true)"
    if [ -n "$found" ]; then say "installed by run.sh, but only the tests need them: $found"; exit 1; fi
    say "dpkg after run.sh: no tinyproxy, xvfb, googletest, libgtest-dev, libgmock-dev"

  else
      [ -d "$dir/root/voxlet" ] || { echo "no earlier run in $dir" >&2; exit 1; }
    # The clone moves on to the branch's current commit (run.sh's build tree stays as it is).
    git -C "$dir/root/voxlet" fetch -q origin "$branch"
    git -C "$dir/root/voxlet" checkout -q FETCH_HEAD
    say "tests only, in $dir at $branch ($(git -C "$dir/root/voxlet" rev-parse --short HEAD))"
      run_count="$(count_packages)"
  fi

  [ "$tests" = 1 ] || { say "tests skipped (--skip-tests)"; exit 0; }

  in_root "ls -A /tmp" >"$dir.tmp-before"
  say "scripts/test.sh${lock:+ (its tests of the dev build holding $lock)}"
  start=$SECONDS
  status=0
  [ -z "$lock" ] || touch "$lock"
  LOCK_FILE="$lock" in_root "cd /root/voxlet && nice scripts/test.sh" >>"$log" 2>&1 || status=$?
  test_time=$((SECONDS - start))
  test_count="$(count_packages)"
  say "scripts/test.sh: exit $status in $(duration $test_time); packages $run_count -> $test_count"
  grep -E "tests passed|tests failed" "$log" | tail -n 2 | tee -a "$log" >&2 || true

  in_root "ls -A /tmp" >"$dir.tmp-after"
  left="$(comm -13 <(sort "$dir.tmp-before") <(sort "$dir.tmp-after"))"
  if [ -n "$left" ]; then say "left in /tmp by test.sh: $(echo $left)"; status=1; else say "/tmp: nothing left by test.sh"; fi

  enabled="$(in_root "ls /etc/systemd/system/*.wants /etc/systemd/user/*.wants /etc/rc[2-5].d/S* 2>/dev/null" |
    grep -E 'tinyproxy|pulseaudio|dbus' || true)"
  if [ -n "$enabled" ]; then say "enabled by the install: $(echo $enabled)"; status=1; else say "no tinyproxy, pulseaudio or dbus service enabled"; fi
  return "$status"
}

main "$@"
