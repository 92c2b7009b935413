#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/, into build-asan/fuzz/) and runs each for
# SECONDS (default 60), or only the TARGETs named (image_decode, exif,
# storyboard, ...):
#   bash scripts/fuzz.sh [SECONDS [TARGET...]]
# Each starts from its seeds in fuzz/corpus/NAME/ and the inputs earlier runs
# found (build-asan/fuzz-corpus/NAME/). A crash, a memory error, a leak,
# undefined behaviour, an input that takes over 10 seconds, or an allocation
# over 512 MB fails the target; the input is saved in
# build-asan/fuzz-failures/NAME/. Exits 1 when any target failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/sanitizer-build.sh"
seconds=${1:-60}
shift || true
case "$seconds" in
  '' | *[!0-9]*) echo "usage: fuzz.sh [SECONDS [TARGET...]]" >&2; exit 2 ;;
esac

dir=$(sanitizer_build_dir address)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  sanitizer_build address --target fuzz_targets >/dev/null
  for exe in "$dir"/fuzz/*_fuzzer; do
    targets+=("$(basename "$exe" _fuzzer)")
  done
else
  sanitizer_build address --target "${targets[@]/%/_fuzzer}" >/dev/null
fi

# The targets write their inputs to files: give them a folder of this run's
# own, removed at the end even when a target crashes.
scratch=$(mktemp -d "$( [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/tavro-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

failed=()
for name in "${targets[@]}"; do
  corpus="$dir/fuzz-corpus/$name"
  failures="$dir/fuzz-failures/$name"
  mkdir -p "$corpus" "$failures"
  log="$failures/last-run.log"
  printf '%-14s %4ss ... ' "$name" "$seconds"
  if TMPDIR="$scratch" "$dir/fuzz/${name}_fuzzer" "$corpus" "$root/fuzz/corpus/$name" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 \
      -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$failures/" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "ok (${runs:-?} inputs)"
  else
    echo "FAILED"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|ERROR: libFuzzer|.*Test unit written to)' "$log" | head -5 | sed 's/^/    /'
    echo "    log: $log"
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing failed: ${failed[*]}" >&2
  exit 1
fi
