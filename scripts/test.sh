#!/usr/bin/env bash
# Installs, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and
# runs every test; then builds the fuzz target with Clang and smoke-runs it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" debug
cd "$root/build/debug"
ctest --output-on-failure -j "$(nproc)" --timeout 1800
"$root/scripts/fuzz_smoke.sh"
