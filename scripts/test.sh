#!/usr/bin/env bash
# Sets up, builds and runs every test: the plain build, the whole suite again
# under AddressSanitizer and UndefinedBehaviorSanitizer, the threaded tests
# under ThreadSanitizer, and a short run of each fuzz target.
# TAVRO_FUZZ_SECONDS sets the length of each fuzz run (default 20; 0 skips).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
ctest --test-dir "$root/build" --output-on-failure -j"$(nproc)"
bash "$root/scripts/sanitize.sh" address
bash "$root/scripts/sanitize.sh" thread
seconds=${TAVRO_FUZZ_SECONDS:-20}
if [ "$seconds" -gt 0 ]; then
  bash "$root/scripts/fuzz.sh" "$seconds"
fi
