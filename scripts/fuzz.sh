#!/usr/bin/env bash
# Builds the libFuzzer targets (the `fuzz` preset) and runs each for SECONDS (default 60), one
# after another. Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
# SECONDS 0: each target runs its seed corpus once and stops (a repeatable regression check:
# every input that once broke a property is a seed).
# Each target starts from its seed corpus (tests/fuzz/corpus/<target>) plus what earlier runs
# kept (build/fuzz/corpus/<target>); a crash or broken property is saved in
# build/fuzz/artifacts/<target>/ and makes the script fail. Prints runs and time per target.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift $(( $# > 0 ? 1 : 0 ))
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(getconf _NPROCESSORS_ONLN)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in tests/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

out=build/fuzz
status=0
summary=()
for target in "${targets[@]}"; do
  corpus="$out/corpus/$target"
  artifacts="$out/artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  log="$out/$target.log"
  start=$(date +%s)
  # The new corpus first: libFuzzer adds what it finds there; the seeds are read only.
  if [ "$seconds" = 0 ]; then limit=(-runs=0); else limit=(-max_total_time="$seconds"); fi
  if "$out/tests/fuzz/$target" "$corpus" "tests/fuzz/corpus/$target" "${limit[@]}" \
      -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" >"$log" 2>&1; then
    result=ok
  else
    result=FAILED
    status=1
    tail -n 40 "$log" >&2
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  summary+=("$(printf '%-18s %-6s %10s runs %6s s' "$target" "$result" "${runs:-?}" "$(( $(date +%s) - start ))")")
done
printf '%s\n' "${summary[@]}"
exit "$status"
