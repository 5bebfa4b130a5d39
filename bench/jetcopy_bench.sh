#!/usr/bin/env bash
# The whole copy by jetcopy (read, write, indexes) against mdbtools' mdb-export
# reading the same tables, side by side, on the larger corpus files and a
# generated database of a million rows (made once, kept in $BENCH_DIR).
# Builds Release (no sanitizers) in build/release.  bench/jetcopy_bench.sh [--runs N]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
corpus="$root/../shared/corpus"
work="${BENCH_DIR:-${TMPDIR:-/tmp}/tabfix-jetcopy-bench}"
runs=3
if [ "${1:-}" = "--runs" ]; then runs=$2; fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" -j2 --target jetcopy make_big_database > /dev/null
mkdir -p "$work"
big="$work/buchungen_1m.mdb"
[ -f "$big" ] || "$build/bin/make_big_database" "$big" 1000000
echo "generated: $big ($(stat -c %s "$big") bytes)"

now() { date +%s.%N; }

copy_once() {  # FILE PASSWORD; refused rows are no failure of the copy
  local code=0
  TABFIXER_PASSWORD="$2" "$build/bin/jetcopy" "$1" "$work/copy.mdb" > /dev/null 2> "$work/copy.err" || code=$?
  if [ "$code" -ne 0 ] && ! grep -q "Datensätze wurden nicht kopiert" "$work/copy.err"; then
    cat "$work/copy.err" >&2
    return "$code"
  fi
}

export_once() {  # FILE
  local table
  while IFS= read -r table; do
    mdb-export "$1" "$table" > /dev/null
  done < <(mdb-tables -1 "$1")
}

best() { printf '%s\n' "$@" | sort -g | head -1; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# The machine's speed drifts over minutes: the ratio is taken pair by pair
# (a copy and the export right after it) and its median printed.
bench() {  # FILE PASSWORD
  local copies=() exports=() ratios=() t c e
  for _ in $(seq "$runs"); do
    rm -f "$work/copy.mdb"
    t=$(now); copy_once "$1" "$2"; c=$(echo "$(now) - $t" | bc)
    t=$(now); export_once "$1"; e=$(echo "$(now) - $t" | bc)
    copies+=("$c"); exports+=("$e"); ratios+=("$(echo "$c / $e" | bc -l)")
  done
  printf '%-40s jetcopy %8.3f s   mdb-export %8.3f s   jetcopy/mdb-export %6.2f (pairs %s to %s)\n' \
    "$(basename "$1")" "$(best "${copies[@]}")" "$(best "${exports[@]}")" "$(median "${ratios[@]}")" \
    "$(printf '%.2f' "$(best "${ratios[@]}")")" "$(printf '%.2f' "$(printf '%s\n' "${ratios[@]}" | sort -g | tail -1)")"
}

echo "best of $runs runs each, alternating; ratio: median of the pairs"
bench "$corpus/jet4/hotel_reservation_jaypabs.mdb" 12345
bench "$corpus/jet4/kbfakt5_german.mdb" chopper
bench "$corpus/jet3/northwind_jet3_mdbtestdata.mdb" ""
bench "$corpus/jet4/testdatenbank_german_loeffelmann.mdb" ""
bench "$big" ""
rm -f "$work/copy.mdb"
