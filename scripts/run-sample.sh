#!/usr/bin/env bash
# Sets up, builds and runs the main job on the bundled sample.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
"$root/build/bin/tavro_convert" "$root/samples/astronaut.png" "$root/astronaut-converted.png"
echo "Converted: $root/astronaut-converted.png"
