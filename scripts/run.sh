#!/usr/bin/env bash
# Sets up, builds and starts Fennlow. Without a display it runs headless
# (--serve) and prints the address to open in a browser.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
exe="${BUILD_DIR:-$root/build}/stage/fennlow"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || [ ! -e "$exe" ]; then
  exec "$exe" --serve "$@"
fi
exec "$exe" "$@"
