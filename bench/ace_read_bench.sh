#!/usr/bin/env bash
# Builds ace_read_bench and make_big_database in Release (no sanitizers) and
# times reading the same database as a Jet 4 file and as an ACE file, pair by
# pair (README.md).
#   bench/ace_read_bench.sh [--build DIR] [--rows N] [--check] [--rounds N] [--min-ms MS]
# --check first compares the rows of the generated pair with both readers of
# ../shared/tools (about a minute for 200 000 rows).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
corpus="$root/../shared/corpus"
tools="$root/../shared/tools"
rows=200000
check=0
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(realpath -m "$2"); shift 2 ;;
    --rows) rows=$2; shift 2 ;;
    --check) check=1; shift ;;
    --rounds | --min-ms) args+=("$1" "$2"); shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--rows N] [--check] [--rounds N] [--min-ms MS]" >&2; exit 2 ;;
  esac
done
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTABFIX_SANITIZE=OFF > /dev/null
cmake --build "$build" -j4 --target ace_read_bench make_big_database > /dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/make_big_database" "$work/big_jet4.mdb" "$rows"
# The ACE twin differs in the two header fields an unencrypted Access 2007
# file has otherwise: the signature "Standard ACE DB" and format version 2.
# Everything else (masked header area, no database key, sort order General
# legacy, pages, rows, index keys) is the same in both formats.
printf '\0\1\0\0Standard Jet DB\0\1' | cmp -s -n 21 - "$work/big_jet4.mdb" ||
  { echo "make_big_database wrote no Jet 4 header" >&2; exit 1; }
cp "$work/big_jet4.mdb" "$work/big_ace.accdb"
printf 'ACE' | dd of="$work/big_ace.accdb" bs=1 seek=13 conv=notrunc status=none
printf '\2' | dd of="$work/big_ace.accdb" bs=1 seek=20 conv=notrunc status=none
if [ "$check" = 1 ]; then
  for dumper in js mdbtools; do
    "$tools/mdbcompare" --rows-only --dumper "$dumper" -q "$work/big_jet4.mdb" "$work/big_ace.accdb"
  done
fi

# Then the pairs Access made: Jackcess's test database saved by Access 2000
# and by Access 2010 (General sort order), and Tika's test file as Jet 4 and
# as an agile-encrypted ACE file (password "tika").
"$build/bin/ace_read_bench" "${args[@]}" \
  "$work/big_jet4.mdb" "$work/big_ace.accdb" \
  "$corpus/jet4/jackcess_testV2000.mdb" "$corpus/accdb-more/jackcess_test_v2010.accdb" \
  "$corpus/jet4/tika_testAccess2_2000.mdb" --password tika "$corpus/encrypted/accdb_agile_tika_testAccess2_encrypted.accdb"
