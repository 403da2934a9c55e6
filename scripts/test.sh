#!/usr/bin/env bash
# Sets up (dependencies, build) and runs every test: unit, integration, x11, e2e and package (the
# Debian package: a release build, lintian, install, run, removal) on the dev build; unit and
# integration under AddressSanitizer + UndefinedBehaviorSanitizer, then under ThreadSanitizer;
# then each fuzz target over its seed corpus (a repeatable check; scripts/fuzz.sh SECONDS explores
# further). VOXLET_SKIP_SANITIZERS=1 skips all but the dev stage. Prints
# the time of each stage at the end.
# VOXLET_RUN_LOCK: a lock file (flock) held while the dev build's tests run, the only stage that
# starts the program; for machines where several checkouts run tests at once.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(getconf _NPROCESSORS_ONLN)"
# One compiler cache for every checkout (as scripts/build.sh says); the fuzz stage builds too.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# Where XDG_RUNTIME_DIR is unset (a chroot, a cron job), sound clients and Qt fall back to folders
# of their own in /tmp (pulse-*, runtime-<user>): every stage gets one in the build folder instead.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="$PWD/build/runtime"
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
fi
locked=()
[ -z "${VOXLET_RUN_LOCK:-}" ] || locked=(flock "$VOXLET_RUN_LOCK")
times=()
stage() {  # stage NAME COMMAND...: runs the command and notes its time
  local name="$1" start=$SECONDS
  shift
  "$@"
  times+=("$(printf '%-12s %5d s' "$name" $((SECONDS - start)))")
}
build() { bash scripts/build.sh "$1"; }

stage "dev build" build dev
stage "dev tests" ${locked[@]+"${locked[@]}"} ctest --preset dev -j "$jobs" --timeout 300
if [ "${VOXLET_SKIP_SANITIZERS:-}" != "1" ]; then
  stage "asan build" build asan
  stage "asan tests" env \
    ASAN_OPTIONS="detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0" \
    ctest --preset asan -j "$jobs" --timeout 600
  stage "tsan build" build tsan
  stage "tsan tests" env TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --preset tsan -j "$jobs" --timeout 300
  stage "fuzz seeds" bash scripts/fuzz.sh 0
fi
printf '%s\n' "${times[@]}"
