#!/usr/bin/env python3
"""Whole repairs of ACE files, side by side with what they are measured
against, in interleaved rounds (A B, B A, ...) on fresh targets:

  ACE / Jet 4       a repair (tabdesk --headless) of the ACE twin of a
                    generated file against a repair of the Jet 4 file itself
                    (make_big_database, N rows; the twin as ace_read_bench.sh
                    makes it: the same bytes but for the signature "Standard
                    ACE DB" and format version 2), and of Jackcess's test
                    database as Access 2010 and Access 2000 saved it
  repair / export   a repair of an ACE file against mdbtools' mdb-export of
                    every table mdb-tables lists (output to /dev/null): the
                    ACE twin, then each FILE (default: the unencrypted corpus
                    .accdb files of 1 MB and more)

Prints per pair the median wall seconds of each side, the ratio of the
medians and the median and range of the rounds' ratios, and what each repair
did (its exit status and the rows it took); a note follows a pair whose two
repairs did not take the same rows. The machine is shared, so only the
ratios mean much.

usage: ace_repair_bench.py --bin DIR [--rows N] [--rounds N] [FILE...]
(DIR holds tabdesk, tabfixer and make_big_database of a Release build
without sanitizers)
"""

import argparse
import glob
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

CORPUS = os.path.join(ROOT, "..", "shared", "corpus")
TAKEN = re.compile(r"([\d.]+) von ([\d.]+) Datensätzen übernommen")
TAKEN_PART = re.compile(r"exit status \d+, .* rows taken")
JET4_HEADER = b"\0\1\0\0Standard Jet DB\0\1"


def ace_twin(jet4, ace):
    with open(jet4, "rb") as f:
        data = bytearray(f.read())
    if data[:len(JET4_HEADER)] != JET4_HEADER:
        sys.exit("%s: make_big_database wrote no Jet 4 header" % jet4)
    data[13:16] = b"ACE"
    data[20] = 2
    with open(ace, "wb") as f:
        f.write(data)


def repair(args, env, source, folder):
    """Seconds of one whole repair into a fresh FOLDER, and what it did. Ends
    the benchmark when it failed (exit status 3 is no failure: rows or
    tables were refused, and ERROR.TXT names them)."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    target = os.path.join(folder, "neu" + os.path.splitext(source)[1])
    command = [os.path.join(args.bin, "tabdesk"), "--headless", "--source", source, "--target", target]
    started = time.monotonic()
    run = subprocess.run(command, env=env, capture_output=True, text=True, errors="replace", timeout=3600)
    seconds = time.monotonic() - started
    if run.returncode not in (0, 3) or not os.path.exists(target):
        sys.exit("%s: tabdesk exit status %d\n%s" % (source, run.returncode, (run.stdout + run.stderr)[-2000:]))
    taken = TAKEN.findall(run.stdout + run.stderr)
    return seconds, "exit status %d, %s rows taken, target %s" % (
        run.returncode, " of ".join(taken[-1]) if taken else "no", file_format(target))


def file_format(path):
    """"Jet 4" or "ACE" with its format version, from the header's signature
    and version byte."""
    with open(path, "rb") as f:
        header = f.read(21)
    if header[4:19] == b"Standard ACE DB":
        return "ACE version %d" % header[20]
    return "Jet 4" if header[4:19] == b"Standard Jet DB" and header[20] == 1 else "of unknown format"


def export(path):
    """Seconds of mdb-export reading every table mdb-tables lists."""
    started = time.monotonic()
    tables = subprocess.run(["mdb-tables", "-1", path], capture_output=True, text=True, check=True).stdout.splitlines()
    for table in tables:
        subprocess.run(["mdb-export", path, table], stdout=subprocess.DEVNULL, check=True)
    return time.monotonic() - started


def report(label, a_name, b_name, pairs, notes):
    a = statistics.median(p[0] for p in pairs)
    b = statistics.median(p[1] for p in pairs)
    ratios = sorted(p[0] / p[1] for p in pairs)
    print("%s (%d rounds)" % (label, len(pairs)))
    print("  %-10s %8.3f s   %-10s %8.3f s   %s/%s %5.2f   rounds: median %5.2f (%.2f to %.2f)" % (
        a_name, a, b_name, b, a_name, b_name, a / b, statistics.median(ratios), ratios[0], ratios[-1]))
    for note in sorted(notes):
        print("  " + note)
    sys.stdout.flush()


def interleaved(rounds, a, b):
    """Pairs (seconds of a, seconds of b), a first in even rounds, b in odd
    ones; each side returns its seconds and what it did."""
    pairs, done = [], (set(), set())
    for round_ in range(rounds):
        measured = {}
        for side in ("ab" if round_ % 2 == 0 else "ba"):
            measured[side] = (a if side == "a" else b)()
        pairs.append((measured["a"][0], measured["b"][0]))
        done[0].add(measured["a"][1])
        done[1].add(measured["b"][1])
    return pairs, done


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--rows", type=int, default=200000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    files = args.files or sorted(
        (f for f in glob.glob(os.path.join(CORPUS, "accdb*", "*.accdb")) if os.path.getsize(f) >= 1 << 20),
        key=os.path.getsize, reverse=True)
    with tempfile.TemporaryDirectory(prefix="ace_repair_bench_") as work:
        env = environment(program_folder(work, os.path.join(args.bin, "tabfixer")))
        jet4 = os.path.join(work, "big_jet4.mdb")
        ace = os.path.join(work, "big_ace.accdb")
        subprocess.run([os.path.join(args.bin, "make_big_database"), jet4, str(args.rows)], check=True,
                       stdout=subprocess.DEVNULL)
        ace_twin(jet4, ace)
        target = os.path.join(work, "ziel")

        twins = [("%d-row file: its ACE twin against the Jet 4 file" % args.rows, ace, jet4),
                 ("Jackcess's test database saved by Access 2010 against Access 2000",
                  os.path.join(CORPUS, "accdb-more", "jackcess_test_v2010.accdb"),
                  os.path.join(CORPUS, "jet4", "jackcess_testV2000.mdb"))]
        for label, ace_file, jet4_file in twins:
            pairs, (ace_done, jet4_done) = interleaved(
                args.rounds, lambda: repair(args, env, ace_file, target), lambda: repair(args, env, jet4_file, target))
            notes = ["ACE repair: " + d for d in ace_done] + ["Jet 4 repair: " + d for d in jet4_done]
            if {TAKEN_PART.search(d).group(0) for d in ace_done} != {TAKEN_PART.search(d).group(0) for d in jet4_done}:
                notes.append("note: the two repairs did not take the same rows")
            report(label + ", whole repairs", "ACE", "Jet4", pairs, notes)

        for path in [ace] + files:
            pairs, (done, _) = interleaved(
                args.rounds, lambda: repair(args, env, path, target), lambda: (export(path), ""))
            name = "%d-row ACE twin" % args.rows if path == ace else os.path.basename(path)
            report("%s (%d bytes), whole repair against mdb-export of every table" % (name, os.path.getsize(path)),
                   "repair", "export", pairs, ["repair: " + d for d in done])
    return 0


if __name__ == "__main__":
    sys.exit(main())
