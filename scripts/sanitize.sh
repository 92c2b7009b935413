#!/usr/bin/env bash
# Builds the tests with a sanitizer and runs them:
#   sanitize.sh address   AddressSanitizer + UndefinedBehaviorSanitizer, all tests
#   sanitize.sh thread    ThreadSanitizer, the tests in tests/tsan_tests.txt
# Any report fails the test that made it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/sanitizer-build.sh"
kind=${1:?usage: sanitize.sh address|thread}
dir=$(sanitizer_build_dir "$kind")
sanitizer_build "$kind"
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)"
