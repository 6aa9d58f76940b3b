#!/usr/bin/env bash
# Fuzzes each target in turn for SECONDS: run_every.sh BUILD_DIR FUZZ_DIR SECONDS NAME[:DICTIONARY]...
# New inputs go to BUILD_DIR/fuzz-work/<name>/, crashes to BUILD_DIR/fuzz-findings/<name>/.
# Every target runs even when one finds something; the exit status says whether any did.
set -uo pipefail
build=$1 fuzz=$2 seconds=$3
shift 3
found=()
for name in "$@"; do
  dict=()
  if [[ $name == *:* ]]; then
    dict=(-dict="${name#*:}")
    name=${name%%:*}
  fi
  work=$build/fuzz-work/$name findings=$build/fuzz-findings/$name
  mkdir -p "$work" "$findings"
  echo "== fuzz $name for $seconds s"
  "$build/fuzz/fuzz_$name" "$work" "$fuzz/corpus/$name" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -max_len=16384 -artifact_prefix="$findings/" -print_final_stats=1 "${dict[@]}" \
    >"$build/fuzz-work/$name.log" 2>&1
  status=$?
  grep -E "stat::number_of_executed_units|stat::average_exec_per_sec" "$build/fuzz-work/$name.log" | tr '\n' ' '
  echo
  if [ $status -ne 0 ] || [ -n "$(ls -A "$findings")" ]; then
    echo "== fuzz $name: a finding in $findings (log: $build/fuzz-work/$name.log)"
    tail -n 30 "$build/fuzz-work/$name.log"
    found+=("$name")
  fi
done
if [ ${#found[@]} -gt 0 ]; then
  echo "== findings in: ${found[*]}"
  exit 1
fi
echo "== no findings"
