#!/usr/bin/env bash
# Sets up (dependencies, build) and runs every test: unit, integration, x11, e2e and package (the
# Debian package: a release build, lintian, install, run, removal) on the dev build, then the unit
# and integration tests under ThreadSanitizer.
# VOXLET_RUN_LOCK: a lock file (flock) held while the dev build's tests run, the only stage that
# starts the program; for machines where several checkouts run tests at once.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh dev
locked=()
[ -z "${VOXLET_RUN_LOCK:-}" ] || locked=(flock "$VOXLET_RUN_LOCK")
${locked[@]+"${locked[@]}"} ctest --preset dev -j "$(getconf _NPROCESSORS_ONLN)" --timeout 300
if [ "${VOXLET_SKIP_SANITIZERS:-}" != "1" ]; then
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan -j "$(getconf _NPROCESSORS_ONLN)"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --preset tsan -j "$(getconf _NPROCESSORS_ONLN)" --timeout 300
fi
