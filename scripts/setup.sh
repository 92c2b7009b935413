#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are not installed
# yet; does nothing when all of them are present.
#   setup.sh main   what building and tavro_convert need
#   setup.sh app    that and what the app in a window needs
#   setup.sh        everything, the tests' tools included
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
case "${1:-all}" in
  main) groups='main' ;;
  app) groups='main app' ;;
  all) groups='main app test' ;;
  *)
    echo "usage: setup.sh [main|app|all]" >&2
    exit 2
    ;;
esac
mapfile -t wanted < <(awk -v groups=" $groups " '
  /^[[:space:]]*(#|$)/ { next }
  /^\[.*\][[:space:]]*$/ { group = $0; gsub(/[][[:space:]]/, "", group); next }
  index(groups, " " group " ") { gsub(/[[:space:]]/, ""); print }
' "$here/packages.txt")
missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
