#!/bin/sh
# The engine program headless: what it prints and how it exits.
tabfixer="$1"
fail() { echo "FAIL: $*"; exit 1; }

out=$(TABFIXER_WINDOW=none "$tabfixer" 2>&1); status=$?
[ $status -eq 0 ] || fail "empty argument string: status $status"
[ -z "$out" ] || fail "empty argument string printed: $out"

out=$(TABFIXER_WINDOW=bogus "$tabfixer" "/a.mdb?/b.mdb? FALSE" 2>&1); status=$?
[ $status -eq 1 ] || fail "bad window mode: status $status"
case "$out" in "Laufzeitfehler 5: "*) ;; *) fail "bad window mode printed: $out" ;; esac

# Without a display there is no window, whatever is asked for: the failure
# to open a missing target is the last line on stderr.
dir=$(mktemp -d)
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM TABFIXER_WINDOW=shown TABDESK_PROGRAM_DIR="$dir" \
      "$tabfixer" "$dir/a.mdb?$dir/b.mdb? TRUE" 2>&1); status=$?
rm -rf "$dir"
[ $status -eq 1 ] || fail "no display: status $status: $out"
case "$out" in *"Laufzeitfehler 3024: "*) ;; *) fail "no display printed: $out" ;; esac
echo ok
