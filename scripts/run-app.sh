#!/usr/bin/env bash
# Sets up, builds and launches the app in a window on this desktop: only the
# packages and the build the app needs (scripts/test.sh builds the rest).
# Arguments go to the app (tavro_app --help lists them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" app
bash "$root/scripts/build.sh" tavro_app_window
exec "$root/build/bin/tavro_app" "$@"
