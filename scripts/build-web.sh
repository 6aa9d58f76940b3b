#!/usr/bin/env bash
# `make web`: the browser build of the game in BUILD_DIR (default build-web):
# index.html, its WebAssembly module and workers, and the packed content/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build-web}"
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
prefix="$(bash "$root/scripts/build-web-deps.sh" | tail -1)"
if [ ! -f "$build/build.ninja" ]; then
  # Warnings are errors in the desktop builds, whose compiler is the one CI
  # holds the code to; emscripten's clang warns on other things.
  emcmake cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DAMBLE_WEB_PREFIX="$prefix" \
    ${CMAKE_ARGS:-}
fi
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target ambletown
echo "Built the browser build in $build/ (serve it with: make run-web)"
