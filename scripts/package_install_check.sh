#!/usr/bin/env bash
# Installs the Debian package into a fresh, minimal Debian 12 (debootstrap
# into a temporary folder, then chroot) with `apt install ./…deb`, and has
# a new user repair the shipped sample with the installed tabdesk. Needs
# root, debootstrap and Debian's mirror; takes some minutes, so it stays
# outside the test command.
#   scripts/package_install_check.sh PACKAGE.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deb=$(realpath "$1")
[ "$(id -u)" -eq 0 ] || { echo "needs root (debootstrap, chroot)" >&2; exit 2; }
command -v debootstrap > /dev/null || { echo "needs debootstrap" >&2; exit 2; }

fresh=$(mktemp -d /tmp/tabdesk-fresh-XXXXXX)
chmod 755 "$fresh"  # the root folder of the new system
cleanup() {
  umount "$fresh/proc" 2> /dev/null || true
  rm -rf --one-file-system "$fresh"
}
trap cleanup EXIT

debootstrap --variant=minbase bookworm "$fresh" http://deb.debian.org/debian > "$fresh.log" 2>&1 ||
  { tail -20 "$fresh.log" >&2; exit 1; }
rm -f "$fresh.log"
mount -t proc proc "$fresh/proc"
cp /etc/resolv.conf "$fresh/etc/"
cp "$deb" "$fresh/root/"
cp "$root/samples/kunden_beschaedigt.mdb" "$fresh/root/"

chroot "$fresh" /bin/bash -s "$(basename "$deb")" <<'INSIDE'
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get update -q > /dev/null
apt-get install -y -q "/root/$1" > /root/apt.log 2>&1 || { tail -20 /root/apt.log; exit 1; }
echo "installed: $(grep -c '^Setting up' /root/apt.log) packages set up"
useradd -m anna
install -o anna -m 644 /root/kunden_beschaedigt.mdb /home/anna/
set +e
su anna -c 'cd ~ && tabdesk --headless --source kunden_beschaedigt.mdb --target ~/neu.mdb' 2>&1 | tail -3
status=${PIPESTATUS[0]}
set -e
# 0: every row taken over; 3: some rows of the damaged sample are not.
[ "$status" -eq 0 ] || [ "$status" -eq 3 ] || { echo "tabdesk status $status"; exit 1; }
[ -s /home/anna/neu.mdb ] || { echo "no target"; exit 1; }
[ -d /home/anna/.local/state/tabdesk ] || { echo "no per-user program folder"; exit 1; }
extra=$(ls -A /home/anna | grep -vxE '\.bash_logout|\.bashrc|\.profile|\.local|kunden_beschaedigt\.mdb|neu\.mdb|BERICHT\.TXT|ERROR\.TXT' || true)
[ -z "$extra" ] || { echo "files beside the target: $extra"; exit 1; }
echo "repaired as anna: status $status, program folder files: $(ls /home/anna/.local/state/tabdesk | tr '\n' ' ')"
INSIDE
echo "package install check: passed"
