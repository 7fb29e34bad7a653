#!/usr/bin/env bash
# Builds the Debian package fennlow_<version>_amd64.deb, and its debug
# symbols as fennlow-dbgsym_<version>_amd64.deb, from the install target of
# an optimised build (RelWithDebInfo, tests and benchmarks off).
#
#   scripts/package.sh [--out DIR] [--build-dir DIR] [--release-key FILE | --test-key]
#                      [--version V] [--update-url URL]
#
#   --release-key FILE  the minisign public key the releases are signed with
#   --test-key          trust tests/update/release-test.pub and plain HTTP
#                       from 127.0.0.1 instead (packages for tests only)
#   --version V         build as version V instead of the project's
#                       (the tests' later release)
# Prints the path of the package on its last line.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$root/dist"
build="$root/build-release"
key_file=""
test_key=0
version=""
update_url=""
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out="$2"; shift 2 ;;
    --build-dir) build="$2"; shift 2 ;;
    --release-key) key_file="$2"; shift 2 ;;
    --test-key) test_key=1; shift ;;
    --version) version="$2"; shift 2 ;;
    --update-url) update_url="$2"; shift 2 ;;
    *) echo "package.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DFENNLOW_TESTS=OFF -DFENNLOW_BENCH=OFF -DFENNLOW_SANITIZE=OFF
      -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR=lib)
if [ "$test_key" = 1 ]; then
  key_file="$root/tests/update/release-test.pub"
  args+=(-DFENNLOW_UPDATE_LOOPBACK_HTTP=ON)
else
  args+=(-DFENNLOW_UPDATE_LOOPBACK_HTTP=OFF)
fi
if [ -n "$key_file" ]; then
  args+=("-DFENNLOW_UPDATE_PUBKEY=$(grep -v '^untrusted comment:' "$key_file" | tr -d '[:space:]')")
else
  echo "package.sh: no --release-key: this package cannot update itself" >&2
  args+=(-DFENNLOW_UPDATE_PUBKEY=)
fi
# An empty value puts the project's own version back.
args+=("-DFENNLOW_VERSION=$version")
[ -z "$version" ] && args+=(-UFENNLOW_VERSION)
[ -n "$update_url" ] && args+=("-DFENNLOW_UPDATE_URL=$update_url")

cmake -S "$root" -B "$build" -G Ninja "${args[@]}" >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}"
version="$(sed -n 's/.*return "\(.*\)";.*/\1/p' "$build/src/lib/version.cpp")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
pkg="$work/fennlow"
dbg="$work/fennlow-dbgsym"
DESTDIR="$pkg" cmake --install "$build" >/dev/null

# Debug symbols go to their own package, found by build id.
exe="$pkg/usr/lib/fennlow/fennlow"
build_id="$(readelf -n "$exe" | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p')"
debug_file="$dbg/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug"
mkdir -p "$(dirname "$debug_file")"
objcopy --only-keep-debug --compress-debug-sections "$exe" "$debug_file"
chmod 0644 "$debug_file"
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$exe"
objcopy --add-gnu-debuglink="$debug_file" "$exe"
# Shared libraries shipped in the resources carry no debug sections of use.
find "$pkg/usr/lib/fennlow/resources" -name '*.so*' -type f -exec strip --strip-unneeded {} +

# Documentation Debian asks of every package.
for p in "$pkg" "$dbg"; do
  name="$(basename "$p")"
  doc="$p/usr/share/doc/$name"
  mkdir -p "$doc"
  cp "$root/packaging/linux/copyright" "$doc/copyright"
  printf '%s (%s) stable; urgency=medium\n\n  * Release %s.\n\n -- Fennlow Team <team@fennlow.com>  %s\n' \
    "$name" "$version" "$version" "$(date -u -R -d "@${SOURCE_DATE_EPOCH:-$(date +%s)}")" \
    | gzip -9n > "$doc/changelog.gz"
done
gzip -9n "$pkg/usr/share/man/man1/fennlow.1"
install -D -m 0644 "$root/packaging/linux/lintian-overrides" "$pkg/usr/share/lintian/overrides/fennlow"
find "$pkg" "$dbg" -type d -exec chmod 0755 {} +

# Depends: the libraries the program links (dpkg-shlibdeps), and what it
# runs or loads by name: FFmpeg, GStreamer's decoders for WebKitGTK's media,
# the Python the private environment is made from and the gateway's
# packages, git for extensions.
mkdir -p "$work/src/debian"
printf 'Source: fennlow\n\nPackage: fennlow\nArchitecture: amd64\n' > "$work/src/debian/control"
shlibs="$(cd "$work/src" && dpkg-shlibdeps -O "$exe" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')"
depends="$shlibs, ffmpeg, gstreamer1.0-libav, gstreamer1.0-plugins-good, gstreamer1.0-plugins-base, python3 (>= 3.11), python3-venv, python3-pip-whl, python3-setuptools-whl, python3-fastapi, python3-uvicorn, python3-psutil, git, shared-mime-info, hicolor-icon-theme"

write_control() {  # dir package depends description...
  local dir="$1" name="$2" deps="$3" section="$4" desc="$5" extra="${6:-}"
  mkdir -p "$dir/DEBIAN"
  local size
  size="$(du -sk --exclude=DEBIAN "$dir" | cut -f1)"
  {
    echo "Package: $name"
    echo "Version: $version"
    echo "Architecture: amd64"
    echo "Maintainer: Fennlow Team <team@fennlow.com>"
    echo "Installed-Size: $size"
    echo "Depends: $deps"
    [ -n "$extra" ] && echo "$extra"
    echo "Section: $section"
    echo "Priority: optional"
    echo "Homepage: https://fennlow.com/"
    echo "Description: $desc"
  } > "$dir/DEBIAN/control"
  (cd "$dir" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum > DEBIAN/md5sums)
}
write_control "$pkg" fennlow "$depends" video "lightweight AI video editor
 Fennlow edits video on a timeline with subtitles and transitions, makes
 animated GIF and WebP files, removes the background of images with an
 on-device segmentation model, and turns speech into subtitles. Python
 extensions add processing nodes." \
  "Recommends: pkexec | policykit-1, xdg-utils, fonts-wqy-microhei, fonts-noto-color-emoji
Suggests: chromium"
write_control "$dbg" fennlow-dbgsym "fennlow (= $version)" debug "debug symbols for fennlow" "Package-Type: ddeb
Auto-Built-Package: debug-symbols
Build-Ids: $build_id"

mkdir -p "$out"
deb="$out/fennlow_${version}_amd64.deb"
# FENNLOW_DEB_COMPRESSION: xz (default) for releases; the tests take gzip,
# which is several times faster to write.
compression="${FENNLOW_DEB_COMPRESSION:-xz}"
dpkg-deb --root-owner-group -Z"$compression" --build "$pkg" "$deb" >/dev/null
dpkg-deb --root-owner-group -Z"$compression" --build "$dbg" "$out/fennlow-dbgsym_${version}_amd64.deb" >/dev/null
echo "[package] $(dpkg-deb -f "$deb" Installed-Size) KiB installed, $(du -k "$deb" | cut -f1) KiB package"
echo "$deb"
