#!/bin/sh
# SOURCE TARGET: one whole repair by the engine alone ($TABFIXER_BIN), run as
# the front end runs it: normal runs until logTE.TXT exists, data-only runs
# after, until REPAOK.TXT; the heartbeat and markers go to a program folder
# of its own. The engine's messages go to stderr only when it fails. The
# caller compares the target with the source itself.
prog=$(mktemp -d)
folder=$(dirname "$2")
runs=0
while [ ! -e "$folder/REPAOK.TXT" ]; do
  if [ $runs -eq 12 ]; then
    echo "no REPAOK.TXT after $runs runs" >&2
    cat "$prog/err" >&2
    rm -rf "$prog"
    exit 1
  fi
  flag=FALSE
  [ -e "$folder/logTE.TXT" ] && flag=TRUE
  TABFIXER_WINDOW=none TABDESK_PROGRAM_DIR="$prog" "$TABFIXER_BIN" "$1?$2? $flag" > /dev/null 2> "$prog/err"
  runs=$((runs + 1))
done
rm -rf "$prog"
