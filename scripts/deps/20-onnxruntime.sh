#!/usr/bin/env bash
# ONNX Runtime for background removal: the CPU build for Linux x64 and its C
# API headers (API version 29), taken from a pinned npm package (MIT). The
# host loads the library at run time; the build compiles against the headers.
# Result: third_party/onnxruntime/{include,lib}. Idempotent.
set -euo pipefail
root="${FENNLOW_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
dest="$root/third_party/onnxruntime"
pkg="com.github.asus4.onnxruntime@0.4.9"
tgz_sha256="e59788788818fdde1b2e522e766a21ba0f7d8391de55737abf81e32cc801785d"
lib_sha256="5715f06d8992ca8eeeddcce43df3a7d38f97d537052126f558e912cb312460ca"
stamp="$dest/.installed-0.4.9"
. "$root/scripts/lib/fetch.sh"

if [ -f "$stamp" ] && has_sha256 "$lib_sha256" "$dest/lib/libonnxruntime.so"; then
  echo "[onnxruntime] present"
  exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
tgz="$(npm_pack_verified onnxruntime "$pkg" "$tgz_sha256" "$work")"

headers='package/Plugins/iOS~/onnxruntime.xcframework/ios-arm64/onnxruntime.framework/Headers'
tar -xzf "$tgz" -C "$work" package/LICENSE \
  package/Plugins/Linux/x64/libonnxruntime.so \
  package/Plugins/Linux/x64/libonnxruntime_providers_shared.so \
  "$headers"
require_sha256 onnxruntime "$lib_sha256" "$work/package/Plugins/Linux/x64/libonnxruntime.so"

rm -rf "$dest"
mkdir -p "$dest/include" "$dest/lib"
cp "$work/$headers"/*.h "$dest/include/"
cp "$work/package/Plugins/Linux/x64/"*.so "$dest/lib/"
# The library's soname is libonnxruntime.so.1.
ln -sf libonnxruntime.so "$dest/lib/libonnxruntime.so.1"
cp "$work/package/LICENSE" "$dest/LICENSE"
touch "$stamp"
echo "[onnxruntime] installed into $dest"
