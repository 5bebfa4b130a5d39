#!/usr/bin/env python3
"""Whole repairs of ACE (.accdb) sources by the engine alone
(tabfixer_repair.sh): the target's format follows the source's.

Per file of FILES: the target must be of the format given there (the
source's version for a source without complex columns, Jet 4 otherwise),
pass mdbcheck, hold every row (BERICHT.TXT: complete, every table's rows
taken over), reproduce every index entry by our key builder
(jetcopy_index_check) and, for a target of the source's format, sort its
text as the source does (General or General legacy) and equal the source by
mdbcompare with both dumpers, apart from the differences listed
(corpus_copy_test's Line and Rows). ERROR.TXT must hold exactly the lines
listed.

usage: ace_target_test.py --tabfixer BIN --index-check BIN --corpus DIR --tools DIR
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "transfer", "tests"))
import corpus_copy_test as cc  # noqa: E402

REPAIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tabfixer_repair.sh")
SAME = None  # the target has the source's format

CALC_TYPE = ("Access's type byte of a calculated column is the type its expression first had, the target's the "
             "result type; both keep that in ResultType")
CALC_PRECISION = "Access leaves stale precision and scale bytes (0) in calculated Decimal columns, the target 18 and 0"
ODD_DECIMAL = "the source's Decimal column Popularity has length 9 among the variable columns, the target's is 17 bytes"
RAW_READS = ("not a difference: both readers read calculated columns as raw bytes of the column's type: the long value "
             "reference of AllNames (its page differs) and the wrappers of WeeklySalary and FloatTest (their type bytes)")
AS_ID = ("Tabelle: Table1 - Spalte '%s': als Kennung ihrer Werte, mit deren Tabelle '%s', übernommen; "
         "die Zieldatenbank (Jet 4) kennt keine Anlage- und mehrwertigen Felder.")


class RawReads:
    """A table whose rows differ only at `positions`."""

    def __init__(self, table, positions, rule):
        self.table, self.positions, self.rule = table, positions, rule
        self.label = "rows of %s" % table

    def explains(self, item):
        if not isinstance(item, cc.RowDiff) or item.table != self.table:
            return False
        blank = lambda row: cc.canon_row([None if i in self.positions else v for i, v in enumerate(row)])  # noqa: E731
        return sorted(map(blank, item.left)) == sorted(map(blank, item.right))


# file -> (target format, password, ERROR.TXT lines, report lines, differences)
FILES = {
    "accdb/asampledatabase_mdbtestdata.accdb": (SAME, None, [], [], []),
    "accdb/warhammer_german_armybuilder.accdb": (SAME, None, [], [], []),
    "accdb-more/jackcess_test_v2010.accdb": (SAME, None, [], [], []),
    "accdb-more/mdbreader_bigint_v2016.accdb": (SAME, None, [], [], []),
    "accdb-more/law_office_russian_isuct.accdb": (SAME, None, [], [], []),
    "accdb-more/northwind_efcore_jet.accdb": (SAME, None, [], [], []),
    "accdb-more/jackcess_extdatetest_v2019.accdb": (SAME, None, [], [], []),
    "accdb-more/jackcess_calcfieldtest_v2010.accdb": (
        SAME, None, [], [],
        [cc.Line(r'  column "(MonthlySalary|WeeklySalary|FloatTest)": (precision (0|null) != (18|null); '
                 r'(scale (0|null) != (0|null); )?)?type "(double|numeric)" != "(currency|numeric|float)"', CALC_TYPE),
         cc.Line(r'  column "(DecimalTest|BigNumTest)": precision 0 != 18(; scale null != 0)?', CALC_PRECISION),
         cc.Line(re.escape('  column "Popularity": size 9 != 17'), ODD_DECIMAL),
         RawReads("Table1", (9, 10, 15), RAW_READS)]),
    "accdb/jackcess_complexDataTestV2010.accdb": (
        "JET4", None,
        [AS_ID % ("VersionHistory_F5F8918F-0A3F-4DA9-AE71-184EE5012880",
                  "f_0BFE159C44334BFB968A820EA89C2D7E_VersionHistory_F5F8918F-0A3F-"),
         AS_ID % ("multi-value-data", "f_FCC66D28D650455480D923D1BD446BA6_multi-value-data"),
         AS_ID % ("attach-data", "f_3B07F994AD0A4B56A3A1E13B3A1D3B70_attach-data")],
        [], []),
    "encrypted/accdb_agile_tika_testAccess2_encrypted.accdb": (
        "JET4", "tika", [],
        ["  Die Quelle ist verschlüsselt, das Ziel nicht: verschlüsselte Dateien schreibt das Programm nicht. "
         "Das Ziel ist eine Datenbank im Format Jet 4, nur mit dem Kennwort der Quelle geschützt."],
        []),
}


def run(cmd, env=None):
    p = subprocess.run(cmd, capture_output=True, env=env, timeout=1800)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def sort_order(path):
    """The header's sort order and its version (0 General legacy, 1 General),
    at 0x6E and 0x71 of page 0, under the RC4 mask of the bytes from 0x18."""
    with open(path, "rb") as f:
        page = f.read(0x98)
    state, j = list(range(256)), 0
    key = bytes([0xC7, 0xDA, 0x39, 0x6B])
    for i in range(256):
        j = (j + state[i] + key[i % 4]) % 256
        state[i], state[j] = state[j], state[i]
    i = j = 0
    clear = bytearray(page[:0x18])
    for b in page[0x18:]:
        i = (i + 1) % 256
        j = (j + state[i]) % 256
        state[i], state[j] = state[j], state[i]
        clear.append(b ^ state[(state[i] + state[j]) % 256])
    return int.from_bytes(clear[0x6E:0x70], "little"), clear[0x71]


def dump_format(tools, path, password):
    cmd = [os.path.join(tools, "mdbdump-js"), path]
    if password:
        cmd[1:1] = ["--password", password]
    code, out, err = run(cmd)
    if code != 0:
        raise RuntimeError("mdbdump-js %s: %s" % (path, err.strip()[-500:]))
    return json.loads(out)["format"]


def check_file(args, rel, folder):
    fmt, password, journal_lines, report_lines, allowed = FILES[rel]
    source = os.path.join(args.corpus, rel)
    target = os.path.join(folder, "neu.accdb")
    env = dict(os.environ, TABFIXER_BIN=args.tabfixer)
    env.pop("TABFIXER_PASSWORD", None)
    if password:
        env["TABFIXER_PASSWORD"] = password
    code, out, err = run(["sh", REPAIR, source, target], env)
    if code != 0:
        return ["repair failed: " + err.strip()[-2000:]]
    problems = []
    wanted = dump_format(args.tools, source, password) if fmt is SAME else fmt
    got = dump_format(args.tools, target, password)
    if got != wanted:
        problems.append("target format %s, expected %s" % (got, wanted))
    code, out, err = run([os.path.join(args.tools, "mdbcheck"), target])
    if code != 0:
        problems.append("mdbcheck exit %d:\n%s%s" % (code, out[-2000:], err[-500:]))
    code, out, err = run([args.index_check, target], env)
    faults = [line for line in (out + err).splitlines() if line.startswith(("DIFFERS", "not covered"))]
    if code != 0 or faults or "index entries reproduced" not in out:
        problems.append("index check exit %d: %s" % (code, (faults or [out + err])[:5]))
    with open(os.path.join(folder, "BERICHT.TXT"), encoding="utf-8") as f:
        report = f.read().splitlines()
    if report[1:2] != ["Ergebnis: vollständig"]:
        problems.append("report: %s" % report[:2])
    for line in report:
        m = re.fullmatch(r"  (.*): ([\d.]+) von ([\d.]+) übernommen(;.*)?", line)
        if m and m.group(2) != m.group(3):
            problems.append("rows not all taken over: " + line)
    for line in report_lines:
        if line not in report:
            problems.append("report lacks: " + line)
    journal = []
    if os.path.exists(os.path.join(folder, "ERROR.TXT")):
        with open(os.path.join(folder, "ERROR.TXT"), "rb") as f:
            journal = [line for line in f.read().decode("cp1252", "replace").split("\r\n") if line]
    if journal != journal_lines:
        problems.append("ERROR.TXT %s, expected %s" % (journal, journal_lines))
    if fmt is SAME and sort_order(target) != sort_order(source):
        problems.append("target sorts %s, the source %s" % (sort_order(target), sort_order(source)))
    if fmt is SAME:
        for dumper in ("js", "mdbtools"):
            code, out, err = run([os.path.join(args.tools, "mdbcompare"), "--dumper", dumper, "--examples",
                                  "1000000", source, target])
            if code == 2:
                problems.append("mdbcompare --dumper %s failed: %s" % (dumper, err.strip()[-1000:]))
                continue
            problems += ["%s: %s" % (dumper, p) for p in explain(cc.differences(out), allowed)]
    return problems


def explain(items, allowed):
    """Differences no entry explains, and entries that explain nothing."""
    used = set()
    problems = []
    for item in items:
        hits = [i for i, entry in enumerate(allowed) if entry.explains(item)]
        if not hits:
            problems.append("not explained: " + str(item)[:400])
        used.update(hits)
    problems += ["expected but absent (%s): %s" % (e.rule, e.label) for i, e in enumerate(allowed) if i not in used]
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tabfixer", required=True)
    ap.add_argument("--index-check", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--tools", required=True)
    args = ap.parse_args()
    failed = 0
    for rel in FILES:
        folder = tempfile.mkdtemp(prefix="ace_target_")
        try:
            problems = check_file(args, rel, folder)
        except (RuntimeError, OSError, subprocess.TimeoutExpired, ValueError) as e:
            problems = [str(e)]
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        print("%-4s %s" % ("ok" if not problems else "FAIL", rel))
        for p in problems:
            print("     " + p.replace("\n", "\n     "))
        failed += bool(problems)
    print("%d files, %d failed" % (len(FILES), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
