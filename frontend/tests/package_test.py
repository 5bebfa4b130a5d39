#!/usr/bin/env python3
"""The Debian package, built, unpacked and run as installed.

Builds the package with CPack from the build folder, unpacks it with dpkg-deb
into a temporary root and checks what it holds (the programs, the desktop
entry, the icon, the manual pages made from --help) and what it depends on.
Then the unpacked tabdesk repairs a copy of SOURCE headless, as a user whose
HOME is a temporary folder and without TABDESK_PROGRAM_DIR: the repair ends
with every row of the source, and the program folder's files lie in
HOME/.local/state/tabdesk, none beside the programs. Run as root, the repair
runs as "nobody" (root may write into any folder, so the programs' folder
would count as writable).

usage: package_test.py --cpack BIN --build DIR --tools DIR SOURCE
"""

import argparse
import glob
import gzip
import json
import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile

NOBODY = 65534
FILES = {
    "usr/bin/tabdesk": "program",
    "usr/bin/tabfixer": "program",
    "usr/share/applications/tabdesk.desktop": "desktop",
    "usr/share/icons/hicolor/32x32/apps/tabdesk.png": "icon",
    "usr/share/man/man1/tabdesk.1.gz": "man",
    "usr/share/man/man1/tabfixer.1.gz": "man",
}
# Shared libraries the programs link, and Qt's German texts.
NEEDED = ("libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6", "qt6-translations-l10n")
NOT_NEEDED = ("mdbtools",)
DESKTOP = {
    "Type": "Application",
    "Name": "Tabdesk",
    "Comment": "Beschädigte Access-Datenbanken reparieren",
    "Exec": "tabdesk",
    "Icon": "tabdesk",
}

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def build_package(args, out):
    run = subprocess.run([args.cpack, "-G", "DEB", "-B", out], cwd=args.build, capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit("cpack failed:\n" + run.stdout + run.stderr)
    debs = glob.glob(os.path.join(out, "tabdesk_*.deb"))
    if len(debs) != 1:
        sys.exit("expected one tabdesk_*.deb, found %s" % debs)
    return debs[0]


def field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", deb, name], check=True, capture_output=True, text=True).stdout.strip()


def check_depends(deb):
    depends = field(deb, "Depends")
    print("Depends:", depends)
    names = {alternative.split()[0] for entry in depends.split(",") for alternative in entry.split("|")
             if alternative.strip()}
    for name in NEEDED:
        check(name in names, "Depends lacks " + name)
    for name in NOT_NEEDED:
        check(name not in names, "Depends names " + name)
    check(field(deb, "Package") == "tabdesk", "package name")


def help_text(program):
    run = subprocess.run([program, "--help"], capture_output=True, text=True)
    check(run.returncode == 0, program + " --help: status %d" % run.returncode)
    return run.stdout


def check_contents(root):
    for path, kind in FILES.items():
        full = os.path.join(root, path)
        check(os.path.isfile(full), "missing " + path)
        if not os.path.isfile(full):
            continue
        if kind == "program":
            check(os.stat(full).st_mode & 0o111 == 0o111, path + " not executable for all")
        elif kind == "desktop":
            with open(full, encoding="utf-8") as f:
                lines = f.read().splitlines()
            check(lines[0] == "[Desktop Entry]", path + ": first line " + lines[0])
            entries = dict(line.split("=", 1) for line in lines[1:] if "=" in line)
            for key, value in DESKTOP.items():
                check(entries.get(key) == value, "%s: %s=%s" % (path, key, entries.get(key)))
            check({"Utility", "Database"} <= set(entries.get("Categories", "").split(";")), path + ": Categories")
            check({"application/x-msaccess", "application/vnd.ms-access"} <= set(entries.get("MimeType", "").split(";")),
                  path + ": MimeType")
        elif kind == "icon":
            with open(full, "rb") as f:
                head = f.read(24)
            check(head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", path + " is no PNG")
            check(struct.unpack(">II", head[16:24]) == (32, 32), path + " is not 32 x 32")
        elif kind == "man":
            with gzip.open(full, "rt", encoding="utf-8") as f:
                page = f.read()
            program = os.path.basename(path).split(".")[0]
            check(page.startswith(".TH %s 1 " % program.upper()), path + ": no .TH line")
            # Every line of --help is in the page, as troff writes it.
            text = page.replace("\\-", "-").replace("\\\\", "\\").replace("\\&", "")
            for line in help_text(os.path.join(root, "usr/bin", program)).splitlines():
                check(line in text, "%s lacks the --help line %r" % (path, line))


def row_counts(tools, path):
    run = subprocess.run([os.path.join(tools, "mdbdump-mdbtools"), path], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit("mdbdump-mdbtools %s failed: %s" % (path, run.stderr))
    return {name: len(table["rows"]) for name, table in json.loads(run.stdout)["tables"].items()}


def check_installed_repair(args, tmp, root):
    bin_dir = os.path.join(root, "usr/bin")
    home = os.path.join(tmp, "home")
    work = os.path.join(tmp, "work")
    os.makedirs(home)
    os.makedirs(os.path.join(work, "ziel"))
    source = os.path.join(work, "alt.mdb")
    shutil.copyfile(args.source, source)
    target = os.path.join(work, "ziel", "neu.mdb")
    as_root = os.geteuid() == 0
    if as_root:
        for folder in (home, work):
            for dirpath, _, names in os.walk(folder):
                for name in [""] + names:
                    os.chown(os.path.join(dirpath, name), NOBODY, NOBODY)
    # As the package installs it: the programs' folder belongs to someone else.
    os.chmod(bin_dir, 0o555)
    before = sorted(os.listdir(bin_dir))

    env = {k: v for k, v in os.environ.items()
           if k not in ("TABDESK_PROGRAM_DIR", "XDG_STATE_HOME", "TABFIXER_PASSWORD", "DISPLAY", "WAYLAND_DISPLAY")}
    env["HOME"] = home
    command = [os.path.join(bin_dir, "tabdesk"), "--headless", "--source", source, "--target", target]
    if as_root:
        command = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"] + command
    run = subprocess.run(command, env=env, capture_output=True, text=True, errors="replace", timeout=900)
    check(run.returncode == 0, "installed tabdesk: status %d\n%s" % (run.returncode, run.stderr[-2000:]))
    check(os.path.isfile(target), "no target")
    if os.path.isfile(target):
        check(row_counts(args.tools, target) == row_counts(args.tools, args.source), "target rows differ from the source's")

    state = os.path.join(home, ".local", "state", "tabdesk")
    check(os.path.isdir(state), "no " + state)
    if os.path.isdir(state):
        check(stat.S_IMODE(os.stat(state).st_mode) == 0o700, "%s mode %o" % (state, os.stat(state).st_mode))
        check(os.path.isfile(os.path.join(state, "repasize.txt")), "no heartbeat in " + state)
        print("state folder:", sorted(os.listdir(state)))
    check(sorted(os.listdir(bin_dir)) == before, "files beside the programs: %s" % sorted(os.listdir(bin_dir)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--tools", required=True)
    parser.add_argument("source")
    args = parser.parse_args()

    tmp = tempfile.mkdtemp(prefix="tabdesk_package_")
    try:
        # "nobody" reaches the unpacked programs and its work folders.
        os.chmod(tmp, 0o755)
        deb = build_package(args, os.path.join(tmp, "out"))
        print("package:", os.path.basename(deb))
        check_depends(deb)
        root = os.path.join(tmp, "root")
        subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
        check_contents(root)
        check_installed_repair(args, tmp, root)
    finally:
        for dirpath, dirnames, _ in os.walk(tmp):
            for name in dirnames:
                os.chmod(os.path.join(dirpath, name), 0o755)
        shutil.rmtree(tmp)
    if failures:
        sys.exit("%d failures" % len(failures))
    print("ok")


if __name__ == "__main__":
    main()
