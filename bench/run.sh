#!/usr/bin/env bash
# Builds the benchmark in Release (no sanitizers) and runs it on the larger
# corpus files.  bench/run.sh [--runs N] [FILE...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
corpus="$root/../shared/corpus"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" -j2 --target read_all_bench > /dev/null
runs=()
if [ "${1:-}" = "--runs" ]; then runs=(--runs "$2"); shift 2; fi
if [ $# -eq 0 ]; then
  # hotel_reservation and kbfakt5 carry a database password (mdb-export ignores it)
  set -- --password 12345 "$corpus/jet4/hotel_reservation_jaypabs.mdb" --password "" \
    "$corpus/jet3/northwind_jet3_mdbtestdata.mdb" "$corpus/jet4/testdatenbank_german_loeffelmann.mdb" \
    --password chopper "$corpus/jet4/kbfakt5_german.mdb"
fi
"$build/bin/read_all_bench" "${runs[@]}" "$@"
