#!/bin/sh
# The engine program headless: what it prints and how it exits.
tabfixer="$1"
fail() { echo "FAIL: $*"; exit 1; }

out=$(TABFIXER_WINDOW=none "$tabfixer" 2>&1); status=$?
[ $status -eq 0 ] || fail "empty argument string: status $status"
[ -z "$out" ] || fail "empty argument string printed: $out"

# --help lists the call, every variable of the environment and the statuses.
out=$("$tabfixer" --help); status=$?
[ $status -eq 0 ] || fail "--help: status $status"
for word in "Aufruf: tabfixer" TABFIXER_WINDOW TABFIXER_PASSWORD TABFIXER_JET3_CODEPAGE TABDESK_PROGRAM_DIR \
            XDG_STATE_HOME "Rückgabewert"; do
  case "$out" in *"$word"*) ;; *) fail "--help lacks $word: $out" ;; esac
done

out=$(TABFIXER_WINDOW=bogus "$tabfixer" "/a.mdb?/b.mdb? FALSE" 2>&1); status=$?
[ $status -eq 1 ] || fail "bad window mode: status $status"
case "$out" in "Laufzeitfehler 5: "*) ;; *) fail "bad window mode printed: $out" ;; esac

# Without a display there is no window, whatever is asked for: the missing
# source, which no further run can mend, is the last line on stderr.
dir=$(mktemp -d)
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM TABFIXER_WINDOW=shown TABDESK_PROGRAM_DIR="$dir" \
      "$tabfixer" "$dir/a.mdb?$dir/b.mdb? TRUE" 2>&1); status=$?
rm -rf "$dir"
[ $status -eq 2 ] || fail "no display: status $status: $out"
case "$out" in *"lässt sich nicht lesen (Fehler 3024): "*) ;; *) fail "no display printed: $out" ;; esac
# The shipped program has no kill points of the tests: a run with the test
# build's setting (or the old one) goes to its end.
dir=$(mktemp -d)
cp "$(dirname "$0")/../../../samples/kunden_beschaedigt.mdb" "$dir/alt.mdb"
mkdir "$dir/prog" "$dir/ziel"
out=$(TABFIXER_WINDOW=none TABDESK_PROGRAM_DIR="$dir/prog" TABFIX_TEST_KILL_AT=1 TABFIXER_KILL_AT=1 \
      "$tabfixer" "$dir/alt.mdb?$dir/ziel/neu.mdb? FALSE" 2>&1); status=$?
[ $status -eq 0 ] && [ -f "$dir/ziel/REPAOK.TXT" ] || { rm -rf "$dir"; fail "kill setting: status $status: $out"; }
rm -rf "$dir"
echo ok
