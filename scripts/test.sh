#!/usr/bin/env bash
# Sets up, builds and runs every test (C++, Python gateway, browser, desktop).
# The core libraries' and the transport's tests (with the decoders' fuzz budget)
# also run once more under AddressSanitizer and
# UndefinedBehaviorSanitizer (set FENNLOW_SKIP_SANITIZE=1 to skip that pass).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Compiler cache keys relative to the checkout, so a fresh clone elsewhere
# reuses what an earlier build of the same sources left in the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
bash "$root/scripts/setup.sh"

if [ -z "${FENNLOW_SKIP_SANITIZE:-}" ]; then
  san="${SAN_BUILD_DIR:-$root/build-asan}"
  san_tests=(test_platform test_lib test_cache test_file test_ipc fuzz_ipc)
  cmake -S "$root" -B "$san" -G Ninja -DFENNLOW_SANITIZE=ON -DFENNLOW_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=Debug >/dev/null
  cmake --build "$san" -j"${JOBS:-$(nproc)}" --target "${san_tests[@]}"
  regex="^($(IFS='|'; echo "${san_tests[*]}"))\$"
  (cd "$san" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
     ctest --output-on-failure -R "$regex")
fi

bash "$root/scripts/build.sh"
cd "${BUILD_DIR:-$root/build}"
ctest --output-on-failure -j"${JOBS:-2}" "$@"
