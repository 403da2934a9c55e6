#!/usr/bin/env bash
# Whole-program figures (see whole_program.py): installs the dev build into a temporary prefix and
# measures the installed program under the virtual desktop and microphone rigs.
#   bench/whole_program.sh [BUILD_DIR] [--dictations N] [--starts N] [--idle SECONDS]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build/dev}
[ $# -gt 0 ] && shift
prefix=$(mktemp -d "${TMPDIR:-/tmp}/voxlet-bench-prefix.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --build "$build" -j2 --target voxlet voxlet-fake-service xtest_key paste_target >/dev/null
cmake --install "$build" --prefix "$prefix" >/dev/null
export VOXLET_SOURCE_DIR=$src VOXLET_E2E_PREFIX=$prefix
export VOXLET_FAKE_SERVICE=$build/tests/fake_service/voxlet-fake-service
export VOXLET_XTEST_KEY=$build/tests/support/xtest_key
export VOXLET_GRAB_KEYBOARD=$build/tests/support/grab_keyboard
export VOXLET_PASTE_TARGET=$build/tests/support/paste_target
exec python3 "$src/bench/whole_program.py" "$@"
