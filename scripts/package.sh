#!/usr/bin/env bash
# Builds the Debian package build/release/voxlet_<version>_<arch>.deb: installs what the build
# needs, builds the release preset (the programs only, no tests or benchmarks) and runs CPack.
# Install it with `sudo apt install ./build/release/voxlet_*.deb`. Prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh release >&2
cd build/release
rm -f voxlet_*.deb
cpack -G DEB >&2
ls "$PWD"/voxlet_*.deb
