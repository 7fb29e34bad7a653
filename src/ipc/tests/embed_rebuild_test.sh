#!/usr/bin/env bash
# The asset embedding's rebuild triggers, in a small project of its own that
# embeds a folder with embed_assets.cmake: a changed file (same name, same
# size), an added and a removed file are picked up, and a build with nothing
# changed does no work.
#   embed_rebuild_test.sh <repository root> <cmake> <ninja>
set -euo pipefail
root=$1
cmake=$2
ninja=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/proj" "$work/dist/assets"
cat > "$work/proj/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(embed_rebuild LANGUAGES CXX ASM)
set(CMAKE_CXX_STANDARD 20)
include($root/src/ipc/embed_assets.cmake)
fennlow_embed_assets(SOURCES DIST $work/dist)
add_executable(dump dump.cpp \${SOURCES})
target_include_directories(dump PRIVATE $root/src)
CMAKE
cat > "$work/proj/dump.cpp" <<'CPP'
#include <cstdio>
#include "ipc/assets.hpp"
int main(int argc, char** argv) {
  std::printf("%zu", fennlow::ipc::asset_count());
  for (int i = 1; i < argc; ++i) {
    const auto* a = fennlow::ipc::find_asset(argv[i]);
    if (a) std::printf(" %.*s", static_cast<int>(a->size), reinterpret_cast<const char*>(a->data));
    else std::printf(" -");
  }
  std::printf("\n");
}
CPP

printf 'page' > "$work/dist/index.html"
printf 'one' > "$work/dist/assets/a b.js"   # a space in the name
"$cmake" -S "$work/proj" -B "$work/build" -G Ninja -DCMAKE_MAKE_PROGRAM="$ninja" > /dev/null

passes=0
failures=0
build() { "$cmake" --build "$work/build" > "$work/log" 2>&1 || { cat "$work/log"; exit 1; }; }
check() {  # check <what> <expected output>
  local got
  got=$("$work/build/dump" /index.html "/assets/a b.js" /assets/new.js)
  if [[ "$got" == "$2" ]]; then
    echo "ok: $1"
    passes=$((passes + 1))
  else
    echo "FAILED: $1: expected '$2', got '$got'"
    failures=$((failures + 1))
  fi
}
check_idle() {
  build
  if grep -q "no work to do" "$work/log"; then
    echo "ok: $1 rebuilds nothing"
    passes=$((passes + 1))
  else
    echo "FAILED: $1 rebuilt:"
    cat "$work/log"
    failures=$((failures + 1))
  fi
}

build
check "first build" "2 page one -"
check_idle "an unchanged folder"

sleep 1  # a newer time stamp on file systems with one-second times
printf 'two' > "$work/dist/assets/a b.js"
build
check "a file changed at the same size" "2 page two -"
check_idle "the build after it"

printf 'new' > "$work/dist/assets/new.js"
sleep 1
touch "$work/dist/index.html"  # what the web build does to the page on every run
build
check "an added file" "3 page two new"

rm "$work/dist/assets/new.js"
sleep 1
touch "$work/dist/index.html"
build
check "a removed file" "2 page two -"

echo "$passes passed, $failures failed"
[[ $failures -eq 0 ]]
