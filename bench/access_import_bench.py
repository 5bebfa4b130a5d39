#!/usr/bin/env python3
"""Data-only import into a file Access made against the same import into a
file we made, side by side.

For each FILE (an Access-made Jet 4 database), "ours" is first made from it by
a whole repair (tabdesk --headless): the same tables, indexes and relations in
a file our writer wrote. Then, for several rounds, alternating A B, B A, ...:

  import  A: tabdesk --headless --source FILE --target <copy of FILE> --data-only
          B: the same with --target <copy of ours>
  writer  A, B: writer_rows_bench on a copy of each (the writer alone: every
          row deleted and added again), its delete and add timed apart

Prints per file the median of each side, the median of the ratios A/B taken
pair by pair (with their range), and over all files the geometric mean of
the per-file ratios. Wall seconds of whole runs; the machine is shared, so
only the ratios mean much. A note follows a file where A and B did not do the
same work (rows taken, tables refused).

usage: access_import_bench.py --bin DIR [--rounds N] [FILE...]
(DIR holds tabdesk, tabfixer and writer_rows_bench of a Release build)
"""

import argparse
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(ROOT, "frontend", "tests"))
from headless import environment, program_folder  # noqa: E402
from tabdesk_corpus_test import PASSWORDS  # noqa: E402

# The Access-made Jet 4 files of the corpus with the most rows.
DEFAULT_FILES = ["testdatenbank_german_loeffelmann.mdb", "hotel_reservation_jaypabs.mdb", "kbfakt5_german.mdb",
                 "northwind_jet4_kbfakt.mdb", "cms_chinese_asp_sample.mdb"]
TAKEN = re.compile(r"([\d.]+) von ([\d.]+) Datensätzen übernommen")


def fresh_copy(path, folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    copy = os.path.join(folder, os.path.basename(path))
    shutil.copyfile(path, copy)
    os.chmod(copy, 0o644)
    return copy


def tabdesk(args, env, source, target, data_only):
    """Seconds, and what the run did: its exit status, the rows it took and the
    tables ERROR.TXT names. Ends the benchmark when the run failed (3 is no
    failure: some rows or tables were refused, and ERROR.TXT names them)."""
    command = [os.path.join(args.bin, "tabdesk"), "--headless", "--source", source, "--target", target]
    started = time.monotonic()
    run = subprocess.run(command + (["--data-only"] if data_only else []), env=env, capture_output=True,
                         text=True, errors="replace", timeout=3600)
    seconds = time.monotonic() - started
    if run.returncode not in (0, 3) or not os.path.exists(target):
        sys.exit("%s -> %s: tabdesk exit status %d" % (source, target, run.returncode))
    journal = os.path.join(os.path.dirname(target), "ERROR.TXT")
    lines = open(journal, "rb").read().decode("cp1252", "replace").splitlines() if os.path.exists(journal) else []
    taken = TAKEN.findall(run.stdout + run.stderr)
    tables = sorted(line.split(" - ")[0][len("Tabelle: "):] for line in lines if line.startswith("Tabelle: "))
    return seconds, "exit status %d, %s rows taken, ERROR.TXT names %s" % (
        run.returncode, " of ".join(taken[-1]) if taken else "no", ", ".join(tables) or "no table")


def writer_rows(args, path, password):
    """Delete and add seconds, and what the run did."""
    run = subprocess.run([os.path.join(args.bin, "writer_rows_bench"), path, password or ""],
                         capture_output=True, text=True, timeout=3600)
    if run.returncode != 0:
        sys.exit("writer_rows_bench %s: %s" % (path, run.stderr.strip()))
    words = run.stdout.split()
    figures = dict(zip(words[0::2], words[1::2]))
    work = "%s of %s rows added again, %s tables refused" % (figures["added"], figures["rows"], figures["refused_tables"])
    return float(figures["delete_s"]), float(figures["add_s"]), work, figures["rows"]


def spread(pairs):
    a = statistics.median(p[0] for p in pairs)
    b = statistics.median(p[1] for p in pairs)
    ratios = [p[0] / p[1] for p in pairs]
    return a, b, statistics.median(ratios), min(ratios), max(ratios)


def line(label, pairs):
    a, b, ratio, low, high = spread(pairs)
    return ratio, "  %-14s A %8.3f s   B %8.3f s   A/B %5.2f  (pairs %.2f to %.2f)" % (label, a, b, ratio, low, high)


def bench(args, path, work):
    name = os.path.basename(path)
    password = PASSWORDS.get(name)
    prog = program_folder(work, os.path.join(args.bin, "tabfixer"))
    env = environment(prog, password)
    source = fresh_copy(path, os.path.join(work, "quelle"))
    ours = os.path.join(work, "ours", name)
    os.makedirs(os.path.dirname(ours))
    tabdesk(args, env, source, ours, False)
    imports, deletes, adds, notes = [], [], [], set()
    for round_ in range(args.rounds):
        sides = {"A": path, "B": ours}
        measured = {}
        for side in ("AB" if round_ % 2 == 0 else "BA"):
            target = fresh_copy(sides[side], os.path.join(work, side))
            seconds, work_done = tabdesk(args, env, source, target, True)
            measured[side] = (seconds, work_done)
            target = fresh_copy(sides[side], os.path.join(work, side))
            measured[side] += writer_rows(args, target, password)
        (ia, a_import, da, aa, a_writer, rows), (ib, b_import, db, ab, b_writer, _) = measured["A"], measured["B"]
        imports.append((ia, ib))
        deletes.append((da, db))
        adds.append((aa, ab))
        if a_import != b_import:
            notes.add("import not the same work: A %s; B %s" % (a_import, b_import))
        if a_writer != b_writer:
            notes.add("writer not the same work: A %s; B %s" % (a_writer, b_writer))
    print("%s (%s rows, %d rounds; A: Access-made target, B: ours)" % (name, rows, args.rounds))
    ratios = []
    for label, pairs in (("import", imports), ("writer delete", deletes), ("writer add", adds)):
        ratio, text = line(label, pairs)
        ratios.append(ratio)
        print(text)
    for note in sorted(notes):
        print("  note: " + note)
    sys.stdout.flush()
    return ratios


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    files = args.files or [os.path.join(ROOT, "..", "shared", "corpus", "jet4", f) for f in DEFAULT_FILES]
    per_file = []
    for path in files:
        with tempfile.TemporaryDirectory(prefix="access_import_bench_") as work:
            per_file.append(bench(args, path, work))
    print("overall (geometric mean of the per-file A/B over %d files):" % len(files))
    for k, label in enumerate(("import", "writer delete", "writer add")):
        print("  %-14s A/B %5.2f" % (label, math.exp(statistics.mean(math.log(r[k]) for r in per_file))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
