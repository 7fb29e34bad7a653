# Helpers for the install hooks in scripts/deps/ (sourced, not run).

# has_sha256 SHA FILE: true when FILE exists with that SHA-256.
has_sha256() {
  [ -f "$2" ] && echo "$1  $2" | sha256sum -c --quiet - 2>/dev/null
}

# require_sha256 TAG SHA FILE: stop the hook when FILE does not match.
require_sha256() {
  has_sha256 "$2" "$3" || { echo "[$1] checksum mismatch for $(basename "$3")" >&2; exit 1; }
}

# npm_pack_verified TAG PACKAGE SHA DIR: packs PACKAGE from the npm registry
# into DIR, checks the tarball's SHA-256 and prints its path.
npm_pack_verified() {
  (cd "$4" && npm pack "$2" --silent >/dev/null)
  local tgz
  tgz="$(ls "$4"/*.tgz)"
  require_sha256 "$1" "$3" "$tgz"
  echo "$tgz"
}
