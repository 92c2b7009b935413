#!/usr/bin/env bash
# Plays the app headless from the title through a real conversion of the sample to the result
# screen, saves the converted photo and the before/after composite into an album folder, posts
# the composite through the compose sheet into the outbox and retries. Needs a build
# (scripts/build.sh). Everything goes into OUT (default: a new folder under /tmp):
#   OUT/shots   the screenshots      OUT/album   the photo album
#   OUT/home    the per-user folder (settings.conf, analytics.jsonl, outbox/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$(mktemp -d /tmp/tavro-walkthrough.XXXXXX)}
if [ -e "$out" ] && [ -n "$(ls -A "$out")" ]; then
    echo "$out is not empty; name a new or empty folder" >&2
    exit 2
fi
mkdir -p "$out/home"
printf 'photo_album = %s\ntwitter_account = @tavro_sample\n' "$out/album" > "$out/home/settings.conf"
"$root/build/bin/tavro_app_headless" --home "$out/home" --fresh --library "$root/samples" \
    --out "$out/shots" --script "$root/scripts/app-walkthrough.steps"
echo "Screenshots: $out/shots  album: $out/album  outbox: $out/home/outbox"
