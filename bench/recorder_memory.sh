#!/usr/bin/env bash
# Peak resident memory of a 600 s recording through stop(), above the idle baseline; fails when
# it passes LIMIT times the audio bytes (default 2.2).
# Usage: bench/recorder_memory.sh [BUILD_DIR (default build/dev)] [SECONDS] [BLOCK_BYTES]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
limit=${LIMIT:-2.2}
out=$("$build/bench/recorder_memory" "${2:-600}" "${3:-1024}")
echo "$out"
ratio=$(sed -n 's/.*= \([0-9.]*\) x the audio.*/\1/p' <<<"$out")
awk -v r="$ratio" -v l="$limit" 'BEGIN { exit !(r <= l) }' || { echo "over the limit of $limit x" >&2; exit 1; }
