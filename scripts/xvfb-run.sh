#!/usr/bin/env bash
# Runs a command under a private Xvfb server with Mesa's software renderer
# (llvmpipe), e.g. the render tests or a screenshot of the game:
#   scripts/xvfb-run.sh build/tests/platform/test_platform_render_gl
# Each run gets its own display number (picked by Xvfb), so runs can go in parallel.
# XVFB_SCREEN sets the screen, default 1280x720x24.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "xvfb-run.sh: Xvfb is not installed (apt-get install xvfb xauth libgl1-mesa-dri)" >&2
  exit 127
fi

tmp=$(mktemp -d)
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT INT TERM

# Xvfb writes the display number it chose to fd 3 once it accepts clients.
Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1280x720x24}" -nolisten tcp -noreset \
  3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -s "$tmp/display" ] && break
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "xvfb-run.sh: Xvfb did not start:" >&2
    cat "$tmp/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ ! -s "$tmp/display" ]; then
  echo "xvfb-run.sh: Xvfb gave no display within 10 s" >&2
  exit 1
fi

export DISPLAY=":$(tr -d '[:space:]' <"$tmp/display")"
export LIBGL_ALWAYS_SOFTWARE=1
unset WAYLAND_DISPLAY
status=0
"$@" || status=$?
exit "$status"
