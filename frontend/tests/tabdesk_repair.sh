#!/bin/sh
# SOURCE TARGET: one whole repair through tabdesk, headless, with the real
# engine in a program folder of its own ($TABDESK_BIN, $TABFIXER_BIN). The
# front end's messages go to stderr only when it fails.
prog=$(mktemp -d)
ln -s "$TABFIXER_BIN" "$prog/tabfixer"
TABDESK_PROGRAM_DIR="$prog" "$TABDESK_BIN" --headless --source "$1" --target "$2" > /dev/null 2> "$prog/err"
code=$?
[ $code -eq 0 ] || cat "$prog/err" >&2
rm -rf "$prog"
exit $code
