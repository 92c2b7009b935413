#!/usr/bin/env bash
# Walks the app's whole road in its real window under a private X server
# (the window test) and writes the README's screenshots of the window,
# docs/window-*.jpg, from its captures. Needs a build (scripts/build.sh)
# and Xvfb and xdotool (scripts/setup.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build/bin"
(cd "$bin" && ./window_road_test --gtest_brief=1)
shots="$bin/window-road-shots"
row() { "$bin/before_after" --height 568 "${@:2}" "$root/docs/$1"; echo "Wrote docs/$1"; }
mkdir -p "$root/docs"
row window-start.jpg "$shots/01-terms.png" "$shots/02-title.png" "$shots/03-photo-choice.png"
row window-conversion.jpg "$shots/04-picker.png" "$shots/05-picked.png" "$shots/06-waiting.png"
row window-result.jpg "$shots/07-result.png" "$shots/08-save-choice.png" "$shots/12-compose-sheet.png"
