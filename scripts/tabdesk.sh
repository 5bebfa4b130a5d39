#!/usr/bin/env bash
# Installs and builds what is missing, then runs the front end, which starts
# and restarts the repair engine until the repair is done:
#   mkdir -p repariert && scripts/tabdesk.sh --headless --source samples/kunden_beschaedigt.mdb --target repariert/kunden.mdb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" release >&2
exec "$root/build/release/bin/tabdesk" "$@"
