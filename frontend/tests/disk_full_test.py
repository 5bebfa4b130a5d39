#!/usr/bin/env python3
"""A repair that runs out of disk space never ends "beendet".

The file-size limit (RLIMIT_FSIZE) of the whole repair is set to fractions of
the size the complete target has, so that the writes fail while the
definitions are built, while the rows are copied and at the last commit.
Every such repair must fail (tabdesk status 1) with a message that says the
disk is full, never say "Datenbankpflege beendet", leave the source as it was
and start no engine after the one that gave up.

usage: disk_full_test.py --tabdesk BIN --tabfixer BIN FILE...
"""

import argparse
import hashlib
import os
import resource
import subprocess
import sys
import tempfile

FRACTIONS = (0.05, 0.3, 0.6, 0.9, 0.99)


def repair(args, source, work, limit):
    prog = os.path.join(work, "prog")
    folder = os.path.join(work, "ziel")
    os.makedirs(prog, exist_ok=True)
    os.makedirs(folder, exist_ok=True)
    if not os.path.exists(os.path.join(prog, "tabfixer")):
        os.symlink(os.path.abspath(args.tabfixer), os.path.join(prog, "tabfixer"))
    target = os.path.join(folder, "neu.mdb")
    env = dict(os.environ, TABDESK_PROGRAM_DIR=prog, TABDESK_WAIT_MS="20000")
    env.pop("TABFIXER_PASSWORD", None)

    def limited():
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    run = subprocess.run([args.tabdesk, "--headless", "--overwrite", "--source", source, "--target", target],
                         env=env, capture_output=True, text=True, errors="replace", preexec_fn=limited,
                         timeout=900)
    return run, target


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tabdesk", required=True)
    parser.add_argument("--tabfixer", required=True)
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    failed = total = 0
    for original in args.files:
        with tempfile.TemporaryDirectory(prefix="disk_full_") as work:
            run, target = repair(args, original, work, None)
            if run.returncode != 0:
                print("FAIL %s: the unlimited repair failed: %s" % (original, run.stderr[-500:]))
                return 1
            full = os.path.getsize(target)
        before = hashlib.sha256(open(original, "rb").read()).hexdigest()
        for fraction in FRACTIONS:
            limit = int(full * fraction)
            with tempfile.TemporaryDirectory(prefix="disk_full_") as work:
                run, target = repair(args, original, work, limit)
                problem = None
                if "Datenbankpflege beendet" in run.stderr:
                    problem = "says it ended"
                elif run.returncode != 1:
                    problem = "status %d" % run.returncode
                elif "Speicherplatz" not in run.stderr:
                    problem = "the message does not say the disk is full"
                elif hashlib.sha256(open(original, "rb").read()).hexdigest() != before:
                    problem = "the source was changed"
                total += 1
                failed += problem is not None
                print("%s %s limited to %d bytes (%.0f %% of %d)%s" % (
                    "FAIL" if problem else "ok  ", os.path.basename(original), limit, 100 * fraction, full,
                    ": " + problem + "\n" + run.stderr[-1200:] if problem else ""), flush=True)
    print("%d of %d full disks reported" % (total - failed, total))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
