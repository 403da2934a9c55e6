#!/usr/bin/env bash
# Installs the dependencies and builds one preset (default: dev). Usage: scripts/build.sh [preset]
# The `run` and `release` presets (the program alone) need only `install-deps.sh run`; the others
# build the tests or the benchmarks too and need the whole test set.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-dev}"
deps=test
case "$preset" in run|release) deps=run ;; esac
bash scripts/install-deps.sh "$deps"
# The compiler cache serves every checkout of the project (a clean clone, a second worktree):
# paths inside it are hashed relative to the build folder, and the build folder's own path not.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(getconf _NPROCESSORS_ONLN)"
