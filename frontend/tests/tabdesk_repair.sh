#!/bin/sh
# SOURCE TARGET: one whole repair through tabdesk, headless, with the real
# engine in a program folder of its own ($TABDESK_BIN, $TABFIXER_BIN). The
# front end's messages go to stderr only when it fails. Status 3, rows or
# tables not taken over, counts as finished: the caller compares the target
# with the source itself.
prog=$(mktemp -d)
ln -s "$TABFIXER_BIN" "$prog/tabfixer"
TABDESK_PROGRAM_DIR="$prog" "$TABDESK_BIN" --headless --source "$1" --target "$2" > /dev/null 2> "$prog/err"
code=$?
[ $code -eq 3 ] && code=0
[ $code -eq 0 ] || cat "$prog/err" >&2
rm -rf "$prog"
exit $code
