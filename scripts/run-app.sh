#!/usr/bin/env bash
# Sets up, builds and launches the app in a window on this desktop.
# Arguments go to the app (tavro_app --help lists them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
exec "$root/build/bin/tavro_app" "$@"
