#!/usr/bin/env python3
"""Damage benchmark: how many intact rows a repair brings back, beside what
the independent readers read from the same damaged copy.

For each file and each kind of damage (frontend/tests/damage_kinds.py), a
seeded damaged copy is repaired through tabdesk --headless. Rows are compared
as whole rows, table by table, with the intact original's rows, each reader
against its own reading of the original: "ours" is what that reader finds in
our target, "reads" what it reads from the damaged copy itself (over all
tables together: a table whose catalog row is lost comes back renamed).
"intact" counts the original's rows that the copy still holds intact: every
byte a row is read from (the offset words and bytes of its slot, of a moved
body and of its long-value rows; row_pages lists them) is unchanged. The rows
of a table whose definition or catalog row is damaged count as intact: their
bytes are all there. "foreign" counts rows of our target that are no
original row (with mdb-reader; a system table's rows count as original, since
one whose catalog row is lost may come back as a user table), "journalled"
whether ERROR.TXT names their table; "more than changed rows" counts the
unjournalled foreign rows beyond the original's rows whose bytes the damage
changed (flipped bytes inside a value no reader can tell). Prints a line per
copy and the totals; the exit status is 0 unless a repair could not be run at all.

usage: damage_bench.py --tabdesk BIN --tabfixer BIN --row-pages BIN --tools DIR --seed N [--copies K] FILE...
"""

import argparse
import collections
import json
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "frontend", "tests"))
from damage_kinds import BENCH_KINDS, page_size, rows_by_table  # noqa: E402
from headless import environment, program_folder  # noqa: E402
from tabdesk_corpus_test import PASSWORDS  # noqa: E402

READERS = ("mdbtools", "js")



def pooled(tables):
    rows = collections.Counter()
    for counter in tables.values():
        rows.update(counter)
    return rows


# Over all tables together: a table whose catalog row is lost comes back
# under a generated name.
def intact(original, other):
    return sum((pooled(original) & pooled(other)).values())


def row_pages(args, path, password):
    """Table name (case folded) -> each row's byte ranges [page, start, end]."""
    command = [args.row_pages] + (["--password", password] if password else []) + [path]
    run = subprocess.run(command, capture_output=True, text=True, check=True)
    return {name.casefold(): rows for name, rows in json.loads(run.stdout).items()}


def lost_rows(tables, pages, original, damaged):
    """Rows of the tables with a byte changed or cut off; a table whose row
    count differs from the reader's counts none (its rows cannot be told
    apart)."""
    size = page_size(original)

    def changed(page, start, end):
        first, last = page * size + start, page * size + end
        return last > len(damaged) or damaged[first:last] != original[first:last]

    gone = 0
    for name, counter in tables.items():
        rows = pages.get(name)
        if rows is None or len(rows) != sum(counter.values()):
            print("row_pages: table %s read differently, its lost rows not counted" % name, file=sys.stderr)
            continue
        gone += sum(1 for row in rows if any(changed(*r) for r in row))
    return gone


def repair(args, source, work, password):
    prog = program_folder(work, args.tabfixer)
    folder = os.path.join(work, "ziel")
    os.makedirs(folder)
    target = os.path.join(folder, "neu.mdb")
    env = environment(prog, password, wait_ms=20000)
    run = subprocess.run([args.tabdesk, "--headless", "--source", source, "--target", target], env=env,
                         capture_output=True, text=True, errors="replace", timeout=900)
    journal = os.path.join(folder, "ERROR.TXT")
    lines = open(journal, "rb").read().decode("cp1252", "replace").splitlines() if os.path.exists(journal) else []
    return run.returncode, target, lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tabdesk", required=True)
    parser.add_argument("--tabfixer", required=True)
    parser.add_argument("--row-pages", required=True)
    parser.add_argument("--tools", required=True)
    parser.add_argument("--seed", type=int, required=True)
    parser.add_argument("--copies", type=int, default=1, help="damaged copies per file and kind")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    totals = collections.Counter()
    by_kind = collections.defaultdict(collections.Counter)
    print("%-36s %-34s %6s %6s | %13s | %13s | %s" % ("file", "damage", "rows", "intact", "ours/mdbtools",
                                                       "ours/mdb-reader", "foreign (journalled)"))
    for path in args.files:
        original = {reader: rows_by_table(args.tools, reader, path) for reader in READERS}
        # A system table whose catalog row is lost may come back as a user table.
        with_system = pooled(rows_by_table(args.tools, "js", path, system=True))
        all_rows = sum(sum(rows.values()) for rows in original["js"].values())
        password = PASSWORDS.get(os.path.basename(path))
        pages = row_pages(args, path, password)
        intact_bytes = open(path, "rb").read()
        for kind, damage in BENCH_KINDS:
            for _ in range(args.copies):
                data = bytearray(open(path, "rb").read())
                what = damage(data, rng)
                if what is None:
                    continue
                with tempfile.TemporaryDirectory(prefix="damage_bench_") as work:
                    source = os.path.join(work, "alt.mdb")
                    open(source, "wb").write(data)
                    status, target, lines = repair(args, source, work, password)
                    gone = lost_rows(original["js"], pages, intact_bytes, data)
                    figures = collections.Counter(rows=all_rows, intact=all_rows - gone)
                    for reader in READERS:
                        ours = rows_by_table(args.tools, reader, target) if os.path.exists(target) else {}
                        figures["ours " + reader] = intact(original[reader], ours)
                        figures["reads " + reader] = intact(original[reader], rows_by_table(args.tools, reader, source))
                        if reader == "js":
                            left = with_system | pooled(original["js"])
                            foreign = {}
                            for t, rows in ours.items():
                                foreign[t] = rows - left
                                left = left - rows
                            figures["foreign"] = sum(sum(rows.values()) for rows in foreign.values())
                            named = {line.split(" - ")[0][len("Tabelle: "):].casefold() for line in lines}
                            figures["foreign journalled"] = sum(sum(rows.values()) for t, rows in foreign.items()
                                                                if t in named)
                    # Foreign rows that no changed original row can explain.
                    figures["foreign unexplained"] = max(0, figures["foreign"] - figures["foreign journalled"] -
                                                         (all_rows - figures["intact"]))
                    totals.update(figures)
                    by_kind[kind].update(figures)
                    print("%-36s %-34s %6d %6d | %6d/%6d | %6d/%6d | %d (%d)%s" % (
                        os.path.basename(path)[:36], what[:34], all_rows, figures["intact"], figures["ours mdbtools"],
                        figures["reads mdbtools"], figures["ours js"], figures["reads js"], figures["foreign"],
                        figures["foreign journalled"], "" if status in (0, 3) else "  status %d" % status),
                        flush=True)
    print()
    for kind, figures in list(by_kind.items()) + [("all", totals)]:
        rows = max(figures["intact"], 1)
        print("%-12s %d of %d rows intact; back: ours %.1f %% / %.1f %% (mdbtools %.1f %%, mdb-reader %.1f %%); "
              "foreign %d, journalled %d, more than changed rows %d" % (kind, figures["intact"], figures["rows"],
                                             100.0 * figures["ours mdbtools"] / rows, 100.0 * figures["ours js"] / rows,
                                             100.0 * figures["reads mdbtools"] / rows,
                                             100.0 * figures["reads js"] / rows,
                                             figures["foreign"], figures["foreign journalled"],
                                             figures["foreign unexplained"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
