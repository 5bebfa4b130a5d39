#!/usr/bin/env bash
# Installs everything the project needs on a fresh Debian 12 machine, then
# builds it. Idempotent and non-interactive.
#   scripts/setup.sh [release|debug]   (default: release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}

packages=(
  build-essential cmake g++ pkg-config
  dpkg-dev  # dpkg-shlibdeps: the Debian package's dependencies
  clang libclang-rt-dev llvm  # the fuzz build; llvm-symbolizer names lines in its reports
  googletest libgtest-dev libbenchmark-dev
  libssl-dev  # libcrypto: the ciphers and hashes of encrypted .accdb files
  zlib1g-dev  # inflating attachments of .accdb files
  qt6-base-dev libgl-dev qt6-translations-l10n  # Qt's own texts in German
  xvfb xauth
  mdbtools python3
)
# Node.js may come from elsewhere with npm bundled; Debian's only when absent.
command -v npm > /dev/null || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# mdb-reader, the second independent reader the tests hold our results against;
# it lives outside the read-only shared folder.
tools="$root/../shared/tools"
reader_dir="${MDB_READER_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/mdb-check-tools}"
if [ -f "$tools/package-lock.json" ] && ! cmp -s "$tools/package-lock.json" "$reader_dir/package-lock.json"; then
  mkdir -p "$reader_dir"
  cp "$tools/package.json" "$tools/package-lock.json" "$reader_dir/"
  npm ci --prefix "$reader_dir" --no-audit --no-fund --loglevel=error
fi

case "$kind" in
  release) build="$root/build/release"; flags=(-DCMAKE_BUILD_TYPE=Release) ;;
  debug) build="$root/build/debug"; flags=(-DCMAKE_BUILD_TYPE=Debug -DTABFIX_SANITIZE=ON) ;;
  *) echo "usage: $0 [release|debug]" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$build" "${flags[@]}" > /dev/null
cmake --build "$build" -j "$(nproc)"
