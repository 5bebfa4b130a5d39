#!/usr/bin/env python3
"""Whole repairs through tabdesk --headless must tell the truth.

For each file: seeded damage to copies (a definition page, a data page, a page
of long values, a page map, truncation; flipped bytes or a zeroed page) and
seeded kills of the engine at its Nth journal write in the first runs. Each
repair runs through tabdesk, which restarts the engine until it is done. Then,
for both independent readers, every row the reader reads from the damaged
file is either in the target's table of the same name, or that table is named
in ERROR.TXT and the report, and the repair did not end complete: tabdesk's
status is 3 and the report's second line says "Ergebnis: unvollständig". A
repair that ends complete (status 0) holds every such row. A failed repair
(status 1) must have said why. The source's bytes never change, and no file
but the target, ERROR.TXT and BERICHT.TXT is left in the target folder.

usage: repair_truth_test.py --tabdesk BIN --tabfixer-killable BIN --tools DIR --seed N FILE...
"""

import argparse
import collections
import hashlib
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from damage_kinds import TRUTH_KINDS, rows_by_table  # noqa: E402
from headless import environment  # noqa: E402
from tabdesk_corpus_test import PASSWORDS  # noqa: E402

RUN_TIMEOUT = 900
KILL_SERIES = 2

# The engine: the killable test build, killed at the Nth stdio write of the
# runs named in KILLS (a Python literal list, one entry per run, 0: none).
WRAPPER = """#!/bin/sh
dir=$(dirname "$0")
n=$(cat "$dir/runs" 2>/dev/null || echo 0)
echo $((n + 1)) > "$dir/runs"
kill_at=$(python3 -c "import sys; k=%r; n=int(sys.argv[1]); print(k[n] if n < len(k) else 0)" "$n")
TABFIX_TEST_KILL_AT=$kill_at exec "%s" "$@"
"""



def sha256(path):
    return hashlib.sha256(open(path, "rb").read()).hexdigest()


def repair(args, source, target, kills, work, password):
    prog = os.path.join(work, "prog")
    os.mkdir(prog)
    wrapper = os.path.join(prog, "tabfixer")
    with open(wrapper, "w") as out:
        out.write(WRAPPER % (kills, args.tabfixer_killable))
    os.chmod(wrapper, 0o755)
    env = environment(prog, password, wait_ms=20000)
    run = subprocess.run([args.tabdesk, "--headless", "--source", source, "--target", target], env=env,
                         capture_output=True, text=True, errors="replace", timeout=RUN_TIMEOUT)
    return run.returncode, run.stderr


def named_in(table, error_lines, report):
    prefix = "Tabelle: " + table + " - "
    return any(line.casefold().startswith(prefix.casefold()) for line in error_lines) and \
        any(("  " + table + ":").casefold() in line.casefold() for line in report)


def check(args, original, what, data, kills):
    """Returns (status, problem or None)."""
    with tempfile.TemporaryDirectory(prefix="repair_truth_") as work:
        source = os.path.join(work, "alt.mdb")
        open(source, "wb").write(data)
        before = sha256(source)
        folder = os.path.join(work, "ziel")
        os.mkdir(folder)
        target = os.path.join(folder, "neu.mdb")
        status, stderr = repair(args, source, target, kills, work, PASSWORDS.get(os.path.basename(original)))
        if sha256(source) != before:
            return status, "the source was changed"
        left = set(os.listdir(folder)) - {"neu.mdb", "ERROR.TXT", "BERICHT.TXT"}
        if left:
            return status, "files left in the target folder: %s" % sorted(left)
        if status == 1:
            return status, None if stderr.strip() else "failed without a word"
        if status not in (0, 3):
            return status, "tabdesk status %d: %s" % (status, stderr.strip()[-400:])
        report = open(os.path.join(folder, "BERICHT.TXT"), encoding="utf-8").read().splitlines()
        error_path = os.path.join(folder, "ERROR.TXT")
        error_lines = open(error_path, "rb").read().decode("cp1252", "replace").splitlines() \
            if os.path.exists(error_path) else []
        if len(report) < 2 or report[1] != ("Ergebnis: vollständig" if status == 0 else "Ergebnis: unvollständig"):
            return status, "report does not match status %d: %s" % (status, report[:2])
        for reader in ("mdbtools", "js"):
            readable = rows_by_table(args.tools, reader, source)
            copied = rows_by_table(args.tools, reader, target)
            for table, rows in readable.items():
                missing = rows - copied.get(table, collections.Counter())
                if not missing:
                    continue
                shown = [r[:100] for r in list(missing)[:2]]
                if status == 0:
                    return status, "complete, but %d rows %s reads in %s are not in the target, e.g. %s" % (
                        sum(missing.values()), reader, table, shown)
                name = next((n for n in [table] if named_in(n, error_lines, report)), None)
                if name is None:
                    return status, "%d rows %s reads in %s are missing and the table is not named, e.g. %s" % (
                        sum(missing.values()), reader, table, shown)
        return status, None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tabdesk", required=True)
    parser.add_argument("--tabfixer-killable", required=True)
    parser.add_argument("--tools", required=True)
    parser.add_argument("--seed", type=int, required=True)
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    failed = total = 0
    statuses = collections.Counter()
    for original in args.files:
        intact = open(original, "rb").read()
        cases = []
        for kind, damage in TRUTH_KINDS:
            data = bytearray(intact)
            what = damage(data, rng)
            if what is not None:
                cases.append((what, data, []))
        for _ in range(KILL_SERIES):
            cases.append(("kills", bytearray(intact), [rng.randrange(1, 40) for _ in range(rng.randrange(1, 4))]))
        for what, data, kills in cases:
            status, problem = check(args, original, what, data, kills)
            total += 1
            statuses[status] += 1
            failed += problem is not None
            print("%s %s: %s%s -> status %d%s" % ("FAIL" if problem else "ok  ", os.path.basename(original), what,
                                                  " kills %s" % kills if kills else "", status,
                                                  "\n    " + problem if problem else ""), flush=True)
    print("%d of %d repairs told the truth; statuses %s" % (total - failed, total, dict(sorted(statuses.items()))))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
