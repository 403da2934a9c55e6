#!/usr/bin/env bash
# Sets up (dependencies, build) and runs Voxlet from the build tree in development mode: the data
# folder is murmel/ itself. Arguments are passed on (e.g. --selfcheck).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh dev
exec "$PWD/build/dev/murmel/app/voxlet" "$@"
