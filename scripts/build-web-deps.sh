#!/usr/bin/env bash
# Builds the libraries the browser build links (SDL2, Bullet, Recast/Detour,
# SQLite, Dear ImGui) with emscripten, from the source tarballs of their Debian
# packages. The header-only ones (GLM, nlohmann-json, stb, CLI11) come from the
# installed Debian packages. Each library is built once per version and per
# emscripten version, into a prefix outside the build folder, so a second
# build reuses it.
#
#   scripts/build-web-deps.sh            builds what is missing, prints the prefix
#   AMBLE_WEB_CACHE=/path ...            where the prefix and sources live
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bash "$here/install-deps.sh" web

CACHE="${AMBLE_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ambletown-web}"
POOL="${AMBLE_DEBIAN_POOL:-http://deb.debian.org/debian/pool/main}"
JOBS="${JOBS:-$(nproc)}"
EMCC_VERSION="$(emcc --version | head -1 | sed -E 's/.* ([0-9]+\.[0-9]+\.[0-9]+).*/\1/')"
PREFIX="$CACHE/prefix-emcc$EMCC_VERSION"
mkdir -p "$CACHE/src" "$PREFIX/stamps"

# Debian's emscripten finds its JavaScript modules (acorn) where Debian's
# node packages live, also when another node is first on the PATH.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
# Threads in the browser need every object built with atomics.
export CFLAGS="-pthread -O2"
export CXXFLAGS="-pthread -O2"

# name, version, tarball under the Debian pool, its sha256. Recast's bookworm
# tarball is no longer served; the one from Debian's current package is.
DEPS=(
  "sdl2 2.26.5+dfsg libs/libsdl2/libsdl2_2.26.5+dfsg.orig.tar.gz b3f2c822151804125d08db94c65852f711c2e5df2145a59da120748dc32eb9c3"
  "bullet 3.24+dfsg b/bullet/bullet_3.24+dfsg.orig.tar.xz 43c1edae2024ba18bb5d7bfd3bb2394b066a79151a29789504a2d8efcdc333d7"
  "recast 1.6.0+dfsg r/recastnavigation/recastnavigation_1.6.0+dfsg.orig.tar.gz d2f4a25e6e21d72f0cea4dd45152c790ffb312d7675582126602242102bdfec7"
  "sqlite 3.40.1 s/sqlite3/sqlite3_3.40.1.orig.tar.xz aaa776260ab4dc976db34aa7891819484c8676b5b2783123ebc6301e2ca5d655"
  "imgui 1.86+ds i/imgui/imgui_1.86+ds.orig.tar.xz 0dace0e8e57d298eb6e93af12dc19420cb96330832f6495c733b90aeeef11f64"
)

fetch() {  # pool-path sha256 -> prints the unpacked source folder
  local path="$1" sum="$2" file
  file="$CACHE/src/$(basename "$path")"
  if [ ! -f "$file" ] || ! echo "$sum  $file" | sha256sum -c --status; then
    echo "Fetching $POOL/$path" >&2
    curl -fsSL --retry 3 -o "$file.part" "$POOL/$path"
    echo "$sum  $file.part" | sha256sum -c --status || { echo "checksum mismatch: $path" >&2; exit 1; }
    mv "$file.part" "$file"
  fi
  local dir="$CACHE/src/$(basename "$path" | sed -E 's/\.orig\.tar\..*//')"
  if [ ! -d "$dir" ]; then
    mkdir -p "$dir.part" && tar xf "$file" -C "$dir.part" --strip-components=1 && mv "$dir.part" "$dir"
  fi
  echo "$dir"
}

cmake_build() {  # source-dir build-name cmake-args...
  local src="$1" name="$2"; shift 2
  emcmake cmake -S "$src" -B "$CACHE/build/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" "$@" >"$CACHE/build-$name.log" 2>&1
  cmake --build "$CACHE/build/$name" -j "$JOBS" >>"$CACHE/build-$name.log" 2>&1
  cmake --install "$CACHE/build/$name" >>"$CACHE/build-$name.log" 2>&1
}

build_sdl2() {
  cmake_build "$1" sdl2 -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_THREADS=ON
}

build_bullet() {
  cmake_build "$1" bullet -DBUILD_SHARED_LIBS=OFF -DBUILD_CPU_DEMOS=OFF -DBUILD_OPENGL3_DEMOS=OFF \
    -DBUILD_BULLET2_DEMOS=OFF -DBUILD_EXTRAS=OFF -DBUILD_UNIT_TESTS=OFF -DBUILD_PYBULLET=OFF \
    -DBUILD_ENET=OFF -DBUILD_CLSOCKET=OFF -DINSTALL_LIBS=ON -DUSE_GRAPHICAL_BENCHMARK=OFF
}

build_recast() {
  cmake_build "$1" recast -DBUILD_SHARED_LIBS=OFF -DRECASTNAVIGATION_DEMO=OFF \
    -DRECASTNAVIGATION_TESTS=OFF -DRECASTNAVIGATION_EXAMPLES=OFF
}

build_sqlite() {
  # The Debian tarball is the full source tree: make the amalgamation natively
  # (it needs tclsh), then compile it with emscripten.
  local src="$1" b="$CACHE/build/sqlite"
  mkdir -p "$b"
  (cd "$b" && "$src/configure" >/dev/null && make sqlite3.c >/dev/null) >"$CACHE/build-sqlite.log" 2>&1
  emcc $CFLAGS -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -c "$b/sqlite3.c" -o "$b/sqlite3.o"
  emar rcs "$PREFIX/lib/libsqlite3.a" "$b/sqlite3.o"
  mkdir -p "$PREFIX/include" && cp "$b/sqlite3.h" "$b/sqlite3ext.h" "$PREFIX/include/"
}

build_imgui() {
  # Dear ImGui ships no build: the core and the two backends the game uses,
  # with the GL backend on WebGL2 (OpenGL ES 3).
  local src="$1" b="$CACHE/build/imgui"
  mkdir -p "$b" "$PREFIX/include/imgui" "$PREFIX/lib"
  local objs=()
  for f in imgui.cpp imgui_draw.cpp imgui_tables.cpp imgui_widgets.cpp backends/imgui_impl_sdl.cpp backends/imgui_impl_opengl3.cpp; do
    em++ $CXXFLAGS -DIMGUI_IMPL_OPENGL_ES3 -I"$src" -I"$PREFIX/include/SDL2" -c "$src/$f" -o "$b/$(basename "$f" .cpp).o"
    objs+=("$b/$(basename "$f" .cpp).o")
  done
  emar rcs "$PREFIX/lib/libimgui.a" "${objs[@]}"
  cp "$src"/*.h "$src/backends/imgui_impl_sdl.h" "$src/backends/imgui_impl_opengl3.h" \
    "$src/backends/imgui_impl_opengl3_loader.h" "$PREFIX/include/imgui/"
}

for entry in "${DEPS[@]}"; do
  read -r name version path sum <<<"$entry"
  stamp="$PREFIX/stamps/$name-$version"
  [ -f "$stamp" ] && continue
  echo "Building $name $version with emscripten $EMCC_VERSION" >&2
  src="$(fetch "$path" "$sum")"
  "build_$name" "$src" || { echo "building $name failed: see $CACHE/build-$name.log" >&2; exit 1; }
  touch "$stamp"
done
echo "$PREFIX"
