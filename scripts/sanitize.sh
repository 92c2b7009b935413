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
# The two longest runs over the labelled photos (about 6 minutes of the
# sanitized suite on 2 cores) are left to the plain build; the trainer's and
# the tracker's code runs here in their other tests.
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" \
  -E '^(CommittedModel\.TracksTheFacesItWasTrainedOn|TrainerSmoke\.SamplingOptionsChangeTheTemplatesOnly)'
