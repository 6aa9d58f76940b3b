#!/usr/bin/env bash
# The browser build in headless Chromium (software WebGL): the start menu
# shows, the typical interaction scenario passes inside the page, and a save
# made in the page is still there after a reload.
#   tests/web/browser_test.sh BUILD_DIR
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$1"
out="$(mktemp -d)"
profile="$out/profile"   # one browser profile: its storage survives between pages
# AMBLE_KEEP_BROWSER_RESULTS=1 keeps the pages' results, logs and pictures.
[ -n "${AMBLE_KEEP_BROWSER_RESULTS:-}" ] && echo "results in $out" || trap 'rm -rf "$out" 2>/dev/null || true' EXIT

chromium_bin="$(command -v chromium || command -v chromium-browser)"
port=$((20000 + RANDOM % 20000))

# Plays one scenario in a page and leaves its exit code, output and pictures in $out/<name>/.
play() {
  local name="$1" query="$2"
  local results="$out/$name"
  mkdir -p "$results"
  python3 "$root/web/serve.py" "$build" --port "$port" --results "$results" --timeout 600 >"$results/server.log" 2>&1 &
  local server=$!
  sleep 1
  "$chromium_bin" --headless=new --no-sandbox --disable-gpu-sandbox --use-angle=swiftshader --enable-unsafe-swiftshader \
    --enable-logging=stderr --log-level=0 --user-data-dir="$profile" --no-first-run --autoplay-policy=no-user-gesture-required \
    "http://localhost:$port/index.html?$query&report=1" >"$results/browser.log" 2>&1 &
  local browser=$!
  local rc=0
  wait "$server" || rc=$?
  kill "$browser" 2>/dev/null || true
  wait "$browser" 2>/dev/null || true
  if [ "$rc" -ne 0 ] || [ ! -f "$results/result.json" ]; then
    echo "FAIL $name: the page reported nothing (server $rc)"; tail -20 "$results/browser.log"; return 1
  fi
  local code
  code="$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["code"])' "$results/result.json")"
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["output"])' "$results/result.json" | sed "s/^/[$name] /" | tail -40
  if [ "$code" != 0 ]; then echo "FAIL $name: exit code $code"; return 1; fi
  echo "PASS $name"
}

play start_menu "scenario=tests/web/web_start_menu.scenario"
[ -s "$out/start_menu/start_menu.png" ] || { echo "FAIL start_menu: no screenshot"; exit 1; }
mkdir -p "$build/browser-test" && cp "$out/start_menu/start_menu.png" "$build/browser-test/"
play typical_interaction "scenario=tests/app/typical_interaction.scenario"
play save_made "scenario=tests/web/web_save.scenario"
play save_kept "scenario=tests/web/web_save_kept.scenario"
play frame_time "scenario=tests/web/web_frame_time.scenario"
grep -h "frames took" "$out/frame_time/result.json" >/dev/null && python3 -c 'import json,sys; print("browser build, world scene:", [l for l in json.load(open(sys.argv[1]))["output"].splitlines() if "frames took" in l][0])' "$out/frame_time/result.json"
echo "browser test passed"
