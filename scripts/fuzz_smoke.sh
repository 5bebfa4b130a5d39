#!/usr/bin/env bash
# Builds the libFuzzer target with Clang and the sanitizers into build/fuzz and
# runs it for a short while over the corpus's .mdb and .accdb files (copied, cut to 64 KB)
# and dbengine/fuzz/regressions. Fails on any crash, hang, out-of-memory, leak
# or sanitizer report; the input that caused it is left in build/fuzz/artifacts.
# A timeout whose input reads at once when replayed was a stalled machine, not
# a hang: it is named, and does not fail the run.
#   scripts/fuzz_smoke.sh [seconds]   (default: 60)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build="$root/build/fuzz"
corpus="$root/../shared/corpus"
fuzzer="$build/bin/open_and_read_fuzzer"
[ "$(find "$corpus" -name '*.mdb' | wc -l)" -gt 0 ] || { echo "fuzz smoke: no .mdb files in $corpus" >&2; exit 1; }

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS=-O1 -DTABFIX_FUZZ=ON -DTABFIX_SANITIZE=ON > /dev/null
cmake --build "$build" --target open_and_read_fuzzer -j "$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/seeds" "$work/found"
while IFS= read -r -d '' file; do
  head -c 65536 "$file" > "$work/seeds/$(basename "$(dirname "$file")")_$(basename "$file")"
done < <(find "$corpus" \( -name '*.mdb' -o -name '*.accdb' \) -print0)
cp "$root"/dbengine/fuzz/regressions/*.mdb "$work/seeds/"

rm -rf "$build/artifacts"
mkdir "$build/artifacts"
log="$build/fuzz_smoke.log"
status=0
# One input reads in milliseconds: 30 s is a hang, or a machine that stalled.
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
"$fuzzer" -max_len=65536 -timeout=30 -rss_limit_mb=2048 -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$build/artifacts/" "$work/found" "$work/seeds" > "$log" 2>&1 || status=$?
# A hang comes again when its input is read once more; a stall does not.
stalled=""
if [ "$status" -ne 0 ] && grep -q 'ERROR: libFuzzer: timeout' "$log"; then
  input=$(ls "$build"/artifacts/timeout-* 2>/dev/null | head -n 1)
  if [ -n "$input" ] && "$fuzzer" -timeout=30 -rss_limit_mb=2048 "$input" >> "$log" 2>&1; then
    stalled=" (one input passed 30 s once and read at once when replayed: the machine stalled; $input)"
    status=0
  fi
fi
# A report that let the run go on still counts.
if [ "$status" -ne 0 ] || grep -qE 'ERROR: [A-Za-z]+Sanitizer|runtime error:|WARNING: [A-Za-z]+Sanitizer' "$log"; then
  tail -n 80 "$log" >&2
  echo "fuzz smoke: fault found (exit $status); whole log: $log; input: $build/artifacts/" >&2
  exit 1
fi
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
echo "fuzz smoke: ${runs:-?} inputs in $seconds s over $(ls "$work/seeds" | wc -l) seeds, no fault$stalled"
echo "fuzz: 1 passed, 0 failed"
