#!/usr/bin/env bash
# Builds ace_read_bench, make_big_database and make_encrypted_twin in Release
# (no sanitizers) and times reading the same database as a Jet 4 file and as
# an ACE file, pair by pair (README.md).
#   bench/ace_read_bench.sh [--build DIR] [--rows N] [--check] [--rounds N] [--min-ms MS]
# --check first compares the rows of the generated files with the readers of
# ../shared/tools (about two minutes for 200 000 rows).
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
cmake --build "$build" -j4 --target ace_read_bench make_big_database make_encrypted_twin > /dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/make_big_database" "$work/big_jet4.mdb" "$rows"
# The ACE twin: the same bytes but for the two header fields in which an
# unencrypted Access 2007 file differs from a Jet 4 file, the signature
# "Standard ACE DB" and format version 2. Everything else (the masked header
# area, no database key, the sort order General legacy, pages, rows, index
# keys) is the same in both formats.
printf '\0\1\0\0Standard Jet DB\0\1' | cmp -s -n 21 - "$work/big_jet4.mdb" ||
  { echo "make_big_database wrote no Jet 4 header" >&2; exit 1; }
cp "$work/big_jet4.mdb" "$work/big_ace.accdb"
printf 'ACE' | dd of="$work/big_ace.accdb" bs=1 seek=13 conv=notrunc status=none
printf '\2' | dd of="$work/big_ace.accdb" bs=1 seek=20 conv=notrunc status=none
# And that twin encrypted as Access 2010 and later encrypt (agile, AES-256,
# SHA-512), under the keys of Tika's encrypted test file.
sample="$corpus/encrypted/accdb_agile_tika_testAccess2_encrypted.accdb"
"$build/bin/make_encrypted_twin" "$work/big_ace.accdb" "$sample" tika "$work/big_ace_encrypted.accdb"
if [ "$check" = 1 ]; then
  for dumper in js mdbtools; do
    "$tools/mdbcompare" --rows-only --dumper "$dumper" -q "$work/big_jet4.mdb" "$work/big_ace.accdb"
  done
  # mdbtools cannot decrypt; mdb-reader takes the password.
  "$tools/mdbdump-js" -o "$work/jet4.json" "$work/big_jet4.mdb"
  "$tools/mdbdump-js" --password tika -o "$work/encrypted.json" "$work/big_ace_encrypted.accdb"
  "$tools/mdbcompare" --rows-only -q "$work/jet4.json" "$work/encrypted.json"
fi

# Then the pairs Access made: Jackcess's test database saved by Access 2000
# and by Access 2010 (General sort order), and Tika's test file as Jet 4 and
# as an agile-encrypted ACE file (password "tika").
"$build/bin/ace_read_bench" "${args[@]}" \
  "$work/big_jet4.mdb" "$work/big_ace.accdb" \
  "$work/big_jet4.mdb" --password tika "$work/big_ace_encrypted.accdb" \
  "$corpus/jet4/jackcess_testV2000.mdb" "$corpus/accdb-more/jackcess_test_v2010.accdb" \
  "$corpus/jet4/tika_testAccess2_2000.mdb" --password tika "$sample"
