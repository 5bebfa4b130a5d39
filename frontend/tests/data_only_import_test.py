#!/usr/bin/env python3
"""Data-only runs into databases that Access made, end to end through
tabdesk --headless.

Each case imports SOURCE into a copy of TARGET (an Access-made Jet 4 file;
the run deletes the target's rows first). Afterwards the target passes
mdbcheck, every table the two files share holds exactly the source's rows
(mdbcompare, both dumpers, rows only), and every index of the target holds
exactly the entries the key builder makes (jetcopy_index_check), but those
that it did not reproduce in the target as Access wrote it either. A table
whose indexes the engine cannot keep (a sort order it has no code table for,
a key it does not build as the file's writer did) is refused with its reason
in ERROR.TXT before anything of it changes: it holds the target's rows as
they were.

A source table whose fields the target's table does not all have (or the
other way round) fails row by row, each row with its line in ERROR.TXT, and
leaves the target's table empty.

usage: data_only_import_test.py --tabdesk BIN --tabfixer BIN --index-check BIN --tools DIR
                                [--cross] [--pair SOURCE TARGET]... FILE...
(each FILE is imported into a copy of itself; with --cross, also into a copy
of the next FILE with the same password)
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from headless import environment, program_folder  # noqa: E402
from tabdesk_corpus_test import PASSWORDS  # noqa: E402

# Why a table may refuse the import, as ERROR.TXT gives it.
REFUSALS = ("wird für Indexschlüssel nicht unterstützt", "Der Eintrag fehlt im Index")
# A source table the target lacks (a second source).
NOT_IN_TARGET = " - Die Zieldatenbank hat keine Tabelle dieses Namens"
# A field of one table that the other lacks: each row fails.
FIELD_MISSING = "in dieser Auflistung nicht gefunden"


def run(command, env=None):
    return subprocess.run(command, capture_output=True, text=True, errors="replace", env=env, timeout=1800)


def differing_tables(tools, dumper, left, right):
    """Tables whose rows differ, or None when the comparison could not run."""
    out = run([os.path.join(tools, "mdbcompare"), "--rows-only", "--reader-compat", "--dumper", dumper, left, right])
    if "EQUAL" not in out.stdout and "DIFFERENT" not in out.stdout:
        return None
    return set(re.findall(r'^table "([^"]+)":', out.stdout, re.MULTILINE))


def index_faults(args, path, env):
    """The index check's complaints, without the file's name."""
    out = run([args.index_check, path], env)
    # An index Access wrote in keys the key builder does not make, emptied
    # and filled again, reproduces now.
    return {line.replace(os.path.basename(path), "FILE") for line in (out.stdout + out.stderr).splitlines()
            if line.startswith(("DIFFERS", "not covered", "jetcopy_index_check:"))
            and not line.endswith("is listed as known difference but reproduces")}


def row_count(path, table):
    return int(run(["mdb-count", path, table]).stdout.strip() or -1)


def shared_tables(left, right):
    def names(path):
        out = run(["mdb-tables", "-1", path])
        return set(out.stdout.split("\n")) - {""}
    return names(left) & names(right)


def check(args, source, target_original):
    name = "%s -> %s" % (os.path.basename(source), os.path.basename(target_original))
    failures = []
    with tempfile.TemporaryDirectory(prefix="data_only_") as work:
        prog = program_folder(work, args.tabfixer)
        folder = os.path.join(work, "ziel")
        os.makedirs(folder)
        copy = os.path.join(work, "alt.mdb")
        shutil.copyfile(source, copy)
        target = os.path.join(folder, os.path.basename(target_original))
        shutil.copyfile(target_original, target)
        env = environment(prog, PASSWORDS.get(os.path.basename(source)))
        status = run([args.tabdesk, "--headless", "--source", copy, "--target", target, "--data-only"], env).returncode
        journal_path = os.path.join(folder, "ERROR.TXT")
        journal = open(journal_path, "rb").read().decode("cp1252", "replace").splitlines() \
            if os.path.exists(journal_path) else []
        refused = {line.split(" - ")[0][len("Tabelle: "):] for line in journal
                   if line.startswith("Tabelle: ") and any(why in line for why in REFUSALS)}
        unmatched = {line.split(" - ")[0][len("Tabelle: "):] for line in journal
                     if line.startswith("Tabelle: ") and FIELD_MISSING in line}
        other = [line for line in journal if not any(why in line for why in REFUSALS + (NOT_IN_TARGET, FIELD_MISSING))]
        if status not in (0, 3):
            failures.append("tabdesk exit status %d" % status)
        if other:
            failures.append("ERROR.TXT: %s" % other[:3])
        checked = run([os.path.join(args.tools, "mdbcheck"), target])
        if checked.returncode != 0:
            failures.append("mdbcheck: " + checked.stdout.strip().splitlines()[-1])
        shared = shared_tables(source, target)
        for dumper in ("mdbtools", "js"):
            against_source = differing_tables(args.tools, dumper, source, target)
            against_before = differing_tables(args.tools, dumper, target_original, target)
            if against_source is None or against_before is None:
                failures.append("mdbcompare --dumper %s could not compare" % dumper)
                continue
            for table in sorted(shared):
                if table in unmatched:
                    if row_count(target, table) != 0:
                        failures.append("%s: fields differ, yet rows stored" % table)
                elif table in refused:
                    if table in against_before:
                        failures.append("%s: refused, yet changed (%s)" % (table, dumper))
                elif table in against_source:
                    failures.append("%s: rows differ from the source (%s)" % (table, dumper))
        index_env = dict(os.environ)
        if PASSWORDS.get(os.path.basename(target_original)) is not None:
            index_env["TABFIXER_PASSWORD"] = PASSWORDS[os.path.basename(target_original)]
        # Indexes the key builder does not reproduce in the target as Access
        # wrote it (a sort order without code table, a ligature) may stay so.
        before = index_faults(args, target_original, index_env)
        for fault in sorted(index_faults(args, target, index_env) - before):
            failures.append("index check: " + fault[:200])
        print("%s %s%s" % ("ok  " if not failures else "FAIL", name,
                           " (refused: %s)" % ", ".join(sorted(refused)) if refused else ""), flush=True)
        for failure in failures:
            print("      " + failure, flush=True)
    return not failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tabdesk", required=True)
    parser.add_argument("--tabfixer", required=True)
    parser.add_argument("--index-check", required=True)
    parser.add_argument("--tools", required=True)
    parser.add_argument("--pair", nargs=2, action="append", default=[], metavar=("SOURCE", "TARGET"))
    parser.add_argument("--cross", action="store_true")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    cases = [(f, f) for f in args.files] + [tuple(p) for p in args.pair]
    if args.cross:
        password = [PASSWORDS.get(os.path.basename(f)) for f in args.files]
        for k, target in enumerate(args.files):
            others = [args.files[(k + j) % len(args.files)] for j in range(1, len(args.files))]
            source = next((f for f in others if PASSWORDS.get(os.path.basename(f)) == password[k]), None)
            if source:
                cases.append((source, target))
    passed = sum(check(args, source, target) for source, target in cases)
    print("data-only import: %d passed, %d failed" % (passed, len(cases) - passed))
    return 0 if passed == len(cases) else 1


if __name__ == "__main__":
    sys.exit(main())
