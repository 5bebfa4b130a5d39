#!/usr/bin/env bash
# Installs and builds what is missing, then runs the repair engine headless:
#   scripts/tabfixer.sh "/path/alt.mdb?/path/neu.mdb? FALSE"
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" release >&2
TABFIXER_WINDOW=${TABFIXER_WINDOW:-none} exec "$root/build/release/bin/tabfixer" "$@"
