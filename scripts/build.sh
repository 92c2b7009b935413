#!/usr/bin/env bash
# Configures the project into build/ (Release) and builds the targets named,
# or everything when none is named.
#   build.sh [--converter-only] [TARGET...]
# --converter-only configures only tavro_convert and its bundle, which need
# only the "main" packages of scripts/packages.txt; without it the whole
# project is configured again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
converter_only=OFF
if [ "${1:-}" = "--converter-only" ]; then
  converter_only=ON
  shift
fi
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DTAVRO_CONVERTER_ONLY="$converter_only" >/dev/null
targets=()
for target in "$@"; do
  targets+=(--target "$target")
done
cmake --build "$root/build" -j"$(nproc)" "${targets[@]}"
