#!/usr/bin/env bash
# Starts the game in a window where there is a display; otherwise runs a short
# headless demo through the same executable and says what it is doing.
set -euo pipefail
BUILD=${1:-build}
GAME="$BUILD/src/app/ambletown"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${CI:-}" ]; then
  exec "$GAME" "${@:2}"
fi
echo "No display found: running the headless demo (ambletown --headless --demo)."
exec "$GAME" --headless --demo "${@:2}"
