#!/usr/bin/env bash
# npm packages of the web front end (web/) and of the browser tests
# (tests/e2e/), installed exactly as locked. Skipped when node_modules
# already matches the lock file.
set -euo pipefail
root="${FENNLOW_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
for dir in "$root/web" "$root/tests/e2e"; do
  [ -f "$dir/package-lock.json" ] || continue
  stamp="$dir/node_modules/.fennlow-lock.sha256"
  want="$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
    continue
  fi
  echo "[web] npm ci in ${dir#$root/}"
  # --ignore-scripts: onnxruntime-node (pulled in by the recognition library)
  # downloads in its install script; nothing here needs one.
  (cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
  echo "$want" > "$stamp"
done
