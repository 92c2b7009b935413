#!/usr/bin/env bash
# Sets up, builds and runs the main job on the bundled sample: only the
# packages, the tool and the bundle it needs (scripts/test.sh builds the rest).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" main
bash "$root/scripts/build.sh" --converter-only tavro_convert
"$root/build/bin/tavro_convert" "$root/samples/astronaut.png" "$root/astronaut-converted.png"
echo "Converted: $root/astronaut-converted.png"
