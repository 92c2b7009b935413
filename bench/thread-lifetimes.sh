#!/bin/bash
# The proof that no thread outlives its owner: runs the whole test suite
# many times at twice the cores, the photo screen's border tests (whose
# process once crashed at exit, joining a thumbnail worker from a static
# destructor) thousands of times in parallel, and the app in its window
# ended mid-conversion and mid-thumbnails. Not a timed test and not part of
# the suite: run it by hand after changing threads, on a built tree.
#
#   bash bench/thread-lifetimes.sh [SUITE_RUNS [BORDER_RUNS [WINDOW_RUNS]]]
#
# Defaults: 20 suite runs, 2000 border-test runs, 50 window endings of each
# kind. Prints one line of figures for each part; exits 1 when anything
# failed. Each failing run's output is kept in build/thread-lifetimes/.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVRO_BUILD_DIR:-$root/build}
suite_runs=${1:-20}
border_runs=${2:-2000}
window_runs=${3:-50}
cores=$(nproc)
jobs=$((2 * cores))
out=$build/thread-lifetimes
rm -rf "$out" && mkdir -p "$out"
failed=0

# 1. The whole suite, at twice the cores.
suite_failed=0
start=$SECONDS
for i in $(seq "$suite_runs"); do
    if ! ctest --test-dir "$build" -j"$jobs" --timeout 600 >"$out/suite-$i.log" 2>&1; then
        suite_failed=$((suite_failed + 1))
        grep -E "\*\*\*|Failed|Exception" "$out/suite-$i.log" | head -5
    else
        rm -f "$out/suite-$i.log"
    fi
done
echo "suite: $suite_runs runs at -j$jobs on $cores cores, $suite_failed failed ($((SECONDS - start)) s)"
[ "$suite_failed" -eq 0 ] || failed=1

# 2. The border tests' process, in half again as many parallel loops as cores.
start=$SECONDS
loops=$((cores * 3 / 2))
per_loop=$(((border_runs + loops - 1) / loops))
for l in $(seq "$loops"); do
    (
        for r in $(seq "$per_loop"); do
            log="$out/border-$l-$r.log"
            (cd "$build/bin" && timeout 300 ./app_photo_screen_test --gtest_filter='Sizes/BorderTest.*') >"$log" 2>&1
            status=$?
            if [ "$status" -ne 0 ]; then
                echo "exit status $status" >>"$log"
                echo "$log"
            else
                rm -f "$log"
            fi
        done
    ) &
done >"$out/border-failures"
wait
border_failed=$(wc -l <"$out/border-failures")
echo "border tests: $((per_loop * loops)) runs in $loops parallel loops, $border_failed failed ($((SECONDS - start)) s)"
[ "$border_failed" -eq 0 ] || failed=1

# 3. The app in its window, closed mid-thumbnails and mid-conversion (each
# ending has its own private X server).
start=$SECONDS
log="$out/window.log"
(cd "$build/bin" && timeout $((window_runs * 120)) ./window_road_test \
    --gtest_filter='Ways/WindowEnding.*/Closed*' --gtest_repeat="$window_runs" >"$log" 2>&1)
window_status=$?
thumbs_ok=$(grep -c "^\[       OK \].*ClosedMidThumbnails" "$log")
conversion_ok=$(grep -c "^\[       OK \].*ClosedMidConversion" "$log")
still=$(grep -c "conversion still running" "$log")
echo "window closed: mid-thumbnails $thumbs_ok of $window_runs exit 0 with the defaults written," \
    "mid-conversion $conversion_ok of $window_runs (the conversion still running in $still) ($((SECONDS - start)) s)"
[ "$window_status" -eq 0 ] && [ "$thumbs_ok" -eq "$window_runs" ] && [ "$conversion_ok" -eq "$window_runs" ] || failed=1
[ "$failed" -eq 0 ] && rm -f "$log"
exit "$failed"
