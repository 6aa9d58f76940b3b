#!/usr/bin/env bash
# Usage: signal_quit.sh AMBLETOWN SIGNAL DIR
# Starts the game headless on a scenario that writes a store key and then plays
# for ever, sends SIGNAL once the write is made, and checks that the game ended
# its run cleanly (not killed) with the key in the store's file.
set -u
game=$1 sig=$2 dir=$3
rm -rf "$dir" && mkdir -p "$dir"
printf 'store-set Farewell 7\nframes 10000000\n' >"$dir/long.scenario"
printf 'store-check Farewell == 7\n' >"$dir/check.scenario"
"$game" --headless --scene Demo --data-dir "$dir/data" --scenario "$dir/long.scenario" >"$dir/out.txt" 2>&1 &
pid=$!
for _ in $(seq 600); do
  grep -q "store Farewell = 7" "$dir/out.txt" && break
  sleep 0.1
done
kill -s "$sig" "$pid"
wait "$pid"
status=$?
cat "$dir/out.txt"
# A scenario cut short exits 1; killed by the signal it would be 128 + the signal.
if [ "$status" -ne 1 ] || ! grep -q "the game was asked to end" "$dir/out.txt"; then
  echo "SIG$sig: exit status $status, not a clean end" >&2
  exit 1
fi
"$game" --headless --scene Demo --data-dir "$dir/data" --scenario "$dir/check.scenario"
