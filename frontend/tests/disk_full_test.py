#!/usr/bin/env python3
"""A repair that runs out of disk space never ends "beendet".

The file-size limit (RLIMIT_FSIZE) of the whole repair is set to fractions of
the size the complete target has, so that the writes fail while the
definitions are built, while the rows are copied and at the last commit.
Such a repair must fail (tabdesk status 1) with a message that says the disk
is full, never say "Datenbankpflege beendet", and leave the source as it was.
A target's size varies a little with the moments of its commits, so near the
full size a repair may fit after all: one that says it ended must then hold
every row of the unlimited repair's target. The repairs below the full size's
FITS_NEVER part must all fail.

usage: disk_full_test.py --tabdesk BIN --tabfixer BIN --tools DIR FILE...
"""

import argparse
import hashlib
import json
import os
import resource
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from headless import environment, program_folder  # noqa: E402

FRACTIONS = (0.05, 0.3, 0.6, 0.9, 0.99)
FITS_NEVER = 0.7


def repair(args, source, work, limit):
    prog = program_folder(work, args.tabfixer)
    folder = os.path.join(work, "ziel")
    os.makedirs(folder, exist_ok=True)
    target = os.path.join(folder, "neu.mdb")
    env = environment(prog, wait_ms=20000)

    def limited():
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    run = subprocess.run([args.tabdesk, "--headless", "--overwrite", "--source", source, "--target", target],
                         env=env, capture_output=True, text=True, errors="replace", preexec_fn=limited,
                         timeout=900)
    return run, target


def row_counts(tools, path):
    run = subprocess.run([os.path.join(tools, "mdbdump-mdbtools"), path], capture_output=True, text=True)
    if run.returncode != 0:
        return None
    return {name: len(table["rows"]) for name, table in json.loads(run.stdout)["tables"].items()}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tabdesk", required=True)
    parser.add_argument("--tabfixer", required=True)
    parser.add_argument("--tools", required=True)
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
            complete = row_counts(args.tools, target)
        before = hashlib.sha256(open(original, "rb").read()).hexdigest()
        for fraction in FRACTIONS:
            limit = int(full * fraction)
            with tempfile.TemporaryDirectory(prefix="disk_full_") as work:
                run, target = repair(args, original, work, limit)
                problem = None
                if hashlib.sha256(open(original, "rb").read()).hexdigest() != before:
                    problem = "the source was changed"
                elif "Datenbankpflege beendet" in run.stderr:
                    if fraction < FITS_NEVER:
                        problem = "says it ended"
                    elif run.returncode != 0 or row_counts(args.tools, target) != complete:
                        problem = "says it ended, but the target lacks rows"
                elif run.returncode != 1:
                    problem = "status %d" % run.returncode
                elif "Speicherplatz" not in run.stderr:
                    problem = "the message does not say the disk is full"
                total += 1
                failed += problem is not None
                print("%s %s limited to %d bytes (%.0f %% of %d)%s" % (
                    "FAIL" if problem else "ok  ", os.path.basename(original), limit, 100 * fraction, full,
                    ": " + problem + "\n" + run.stderr[-1200:] if problem else ""), flush=True)
    print("%d of %d full disks reported" % (total - failed, total))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
