#!/usr/bin/env bash
# Converts the sample and writes docs/astronaut-before-after.png, the
# README's before/after picture. Needs a build (scripts/build.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
converted=$(mktemp --suffix=-converted.png)
trap 'rm -f "$converted"' EXIT
"$root/build/bin/tavro_convert" "$root/samples/astronaut.png" "$converted"
mkdir -p "$root/docs"
"$root/build/bin/before_after" "$root/samples/astronaut.png" "$converted" \
  "$root/docs/astronaut-before-after.png"
echo "Wrote docs/astronaut-before-after.png"
