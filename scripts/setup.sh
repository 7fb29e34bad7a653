#!/usr/bin/env bash
# Installs everything Fennlow needs to build, run and test on Debian 12.
# Idempotent: packages already present are not reinstalled and every hook in
# scripts/deps/*.sh checks its own work before redoing it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# Debian packages: one list per subsystem in scripts/deps/apt-*.txt.
mapfile -t wanted < <(cat "$here"/deps/apt-*.txt | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "[setup] installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Everything else (npm packages, fetched runtime libraries, generated models).
for hook in "$here"/deps/*.sh; do
  [ -e "$hook" ] || continue
  echo "[setup] $(basename "$hook")"
  FENNLOW_ROOT="$root" bash "$hook"
done
echo "[setup] done"
