#!/usr/bin/env python3
"""The whole system end to end: tabdesk, headless, repairs database files
with the real tabfixer.

For each file: tabdesk --headless in a program folder of its own (the engine's
heartbeat and markers live there), then the front end must report the end
with the first line of the engine's report BERICHT.TXT and exit with 0 when
the report says everything was taken over (3 when not, allowed only with
--rows-kept), the target must pass mdbcheck, and neither the done marker nor
a journal nor the working copy nor the copy marker may be left. The target
must hold the source's saved queries with the same SQL (mdb-queries) and
the same other catalog objects with their data, as a compaction holds them
(compact_corpus_test.py, with its list of allowed differences). With
--rows-kept (damaged sources): every row that either reader reads from the
source is in the target, or its table has a line in ERROR.TXT for it; an
object may be missing when ERROR.TXT names objects that were not taken over
(an unreadable catalog row has no name to match).

usage: tabdesk_corpus_test.py --tabdesk BIN --tabfixer BIN --jetdump BIN --tools DIR [--rows-kept] FILE...
"""

import argparse
import collections
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "dbengine", "model", "tests"))
import compact_corpus_test as compact  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from headless import environment, program_folder  # noqa: E402

# Database passwords (the manifest names the encrypted/ ones; the two jet4/
# files carry theirs in the header).
PASSWORDS = {
    "jet4_password_mdbreader_V2003_with-password.mdb": "password",
    "jet4_password_ucanaccess.mdb": "ucanaccess",
    "hotel_reservation_jaypabs.mdb": "12345",
    "kbfakt5_german.mdb": "chopper",
}


# The protocol's files that a finished repair leaves in neither folder.
TARGET_LEFTOVERS = ("logok.txt", "lognok.txt", "logtbl.txt", "logTE.TXT", "logdnok.txt", "logdok.txt",
                    "REPASTAND.TXT", "REPAZEILE.BIN", "REPAOK.TXT", "REPAQUELLE.MDB")
PROGRAM_LEFTOVERS = ("CPFILE", "logndb.txt")
# Jet's 0x11 column type (MSysAccessObjects.Data): a new table cannot have
# it, so the target holds the same bytes in an OLE column, in every file.
OLE_FOR_0X11 = ("system table: MSysAccessObjects columns ", "'unknown-0x11'}")
COMPLETE, INCOMPLETE = "Ergebnis: vollständig", "Ergebnis: unvollständig"


def leftovers(target_dir, program_dir):
    names = [n for n in os.listdir(target_dir) if n in TARGET_LEFTOVERS]
    names += [n for n in os.listdir(program_dir) if n in PROGRAM_LEFTOVERS]
    return sorted(names)


def report_problems(target_dir, run, rows_kept):
    """The end message and status against the engine's report."""
    path = os.path.join(target_dir, "BERICHT.TXT")
    if not os.path.exists(path):
        return ["no BERICHT.TXT; tabdesk status %d:\n%s" % (run.returncode, run.stderr[-3000:])]
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines() + ["", ""]
    if not lines[0].startswith("Datenbankpflege beendet") or lines[1] not in (COMPLETE, INCOMPLETE):
        return ["BERICHT.TXT does not begin with the end message and the result: %r" % lines[:2]]
    expected = 0 if lines[1] == COMPLETE else 3
    problems = []
    if run.returncode != expected or (expected == 3 and not rows_kept):
        problems.append("tabdesk status %d, report %r:\n%s" % (run.returncode, lines[1], run.stderr[-3000:]))
    if "Tabdesk: " + lines[0] not in run.stderr:
        problems.append("end message is not the report's first line %r:\n%s" % (lines[0], run.stderr[-3000:]))
    return problems


def dump_rows(tools, reader, path):
    run = subprocess.run([os.path.join(tools, "mdbdump-" + reader), path], capture_output=True, text=True)
    if run.returncode == 2:
        return {}
    tables = json.loads(run.stdout)["tables"]
    # Empty text becomes Null where the target field forbids zero-length text.
    return {name: collections.Counter(json.dumps([None if v == "" else v for v in row]) for row in t["rows"])
            for name, t in tables.items()}


def journal_lines_per_table(path):
    counts = collections.Counter()
    if os.path.exists(path):
        with open(path, "rb") as f:
            for line in f.read().decode("cp1252", errors="replace").split("\r\n"):
                if line.startswith("Tabelle: ") and " - " in line:
                    counts[line[len("Tabelle: "):line.index(" - ")]] += 1
    return counts


def rows_lost(source, target, journal, tools):
    """Source rows read by either reader that are neither in the target nor
    accounted for by a line in ERROR.TXT, as texts."""
    lines = journal_lines_per_table(journal)
    problems = []
    for reader in ("mdbtools", "js"):
        theirs, ours = dump_rows(tools, reader, source), dump_rows(tools, reader, target)
        for table, rows in theirs.items():
            missing = rows - ours.get(table, collections.Counter())
            if sum(missing.values()) > lines[table]:
                problems.append("%s reads %d rows of %s that the target lacks, ERROR.TXT has %d lines: %s"
                                % (reader, sum(missing.values()), table, lines[table], [r[:160] for r in list(missing)[:3]]))
    return problems


def objects_lost(source, target, journal, args):
    """Queries and other catalog objects of the source that the target lacks
    or holds otherwise, less the differences a compaction is allowed."""
    rel = os.path.join(os.path.basename(os.path.dirname(source)), os.path.basename(source))
    try:
        found = {"queries": compact.differences(compact.queries(source), compact.queries(target), "query"),
                 "objects": compact.check_objects(args, rel, source, target)}
    except RuntimeError as e:
        # A damaged source that the readers cannot dump whole is held to
        # ERROR.TXT alone.
        return [] if args.rows_kept else ["objects not compared: %s" % e]
    named = False
    if os.path.exists(journal):
        with open(journal, "rb") as f:
            named = b"\r\nObjekt: " in b"\r\n" + f.read()
    problems = []
    for check, lines in found.items():
        for line in lines:
            allowed = any(k[:2] == (rel, check) and line.startswith(k[2]) for k in compact.ALLOWED)
            allowed = allowed or (line.startswith(OLE_FOR_0X11[0]) and OLE_FOR_0X11[1] in line)
            excused = args.rows_kept and named and "missing in the copy" in line
            if not allowed and not excused:
                problems.append("%s: %s" % (check, line))
    return problems


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def repair(source, args):
    with tempfile.TemporaryDirectory(prefix="tabdesk_e2e_") as work:
        program_dir = program_folder(work, args.tabfixer)
        target_dir = os.path.join(work, "ziel")
        os.mkdir(target_dir)
        target = os.path.join(target_dir, os.path.basename(source))
        env = environment(program_dir, PASSWORDS.get(os.path.basename(source)))
        started = time.monotonic()
        before = sha256(source)
        run = subprocess.run([args.tabdesk, "--headless", "--source", source, "--target", target],
                             env=env, capture_output=True, text=True, errors="replace")
        seconds = time.monotonic() - started
        problems = report_problems(target_dir, run, args.rows_kept)
        if sha256(source) != before:
            problems.append("the source was changed")
        if not problems and not os.path.exists(target):
            problems.append("no target written")
        elif not problems:
            check = subprocess.run([os.path.join(args.tools, "mdbcheck"), target],
                                   capture_output=True, text=True, errors="replace")
            if check.returncode != 0:
                problems.append("mdbcheck:\n" + (check.stdout + check.stderr)[-3000:])
            if args.rows_kept:
                problems += rows_lost(source, target, os.path.join(target_dir, "ERROR.TXT"), args.tools)
            problems += objects_lost(source, target, os.path.join(target_dir, "ERROR.TXT"), args)
        left = leftovers(target_dir, program_dir)
        if left:
            problems.append("left behind: " + ", ".join(left))
        errors = 0
        journal = os.path.join(target_dir, "ERROR.TXT")
        if os.path.exists(journal):
            with open(journal, "rb") as f:
                errors = f.read().count(b"\r\n")
        return problems, seconds, errors


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tabdesk", required=True)
    parser.add_argument("--tabfixer", required=True)
    parser.add_argument("--jetdump", required=True)
    parser.add_argument("--tools", required=True)
    parser.add_argument("--rows-kept", action="store_true")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    failed = 0
    for source in args.files:
        problems, seconds, errors = repair(os.path.abspath(source), args)
        print("%s %s (%.1f s, %d lines in ERROR.TXT)" % ("FAIL" if problems else "ok  ", source, seconds, errors))
        for problem in problems:
            print("    " + problem.replace("\n", "\n    "))
        failed += bool(problems)
    print("%d of %d files repaired" % (len(args.files) - failed, len(args.files)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
