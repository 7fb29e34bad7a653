#!/usr/bin/env bash
# Node.js and npm: the machine image ships a current Node (20). Fall back to
# Debian's packages only where no node is installed at all.
set -euo pipefail
if command -v node >/dev/null && command -v npm >/dev/null; then exit 0; fi
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends nodejs npm
