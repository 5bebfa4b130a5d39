#!/usr/bin/env python3
"""Copies every user table of every Jet file of the corpus into a new database
with copy_all_tables (definitions, relations, rows parents first), or repairs
it whole through the front end (frontend/tests/tabdesk_repair.sh) or the engine
alone (engine/startup/tests/tabfixer_repair.sh), and holds the copy against
the source with the independent readers. ACE files are checked when named.

Per file: mdbcheck must accept the copy, and every line that mdbcompare
(mdbdump-js, exact values, relationships included) prints, every line of the
copy's error journal and every line copy_all_tables prints must be matched by
an entry of EXPECTED for that file: a pattern and the rule of the copy that
makes the difference. An entry that matches nothing fails too, so the list
cannot go stale. With --whole-repair (the copier repairs through the front
end) the entries of the table transfer alone are not expected.

usage: corpus_copy_test.py --copier BIN --corpus DIR --tools DIR [--whole-repair] [--keep DIR] [FILE...]
"""

import argparse
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

# The corpus passwords and helpers, shared with the reader test of our dump;
# passwords reach the copy through the environment, never a command line.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "dbengine", "tools",
                                "tests"))
import oracle_test  # noqa: E402

PASSWORDS = oracle_test.PASSWORDS


class Line:
    """Lines that match `pattern` (and `check` on its groups, when given)."""

    def __init__(self, pattern, rule, check=None, transfer_only=False):
        self.pattern, self.rule, self.check = re.compile(pattern), rule, check
        self.label = pattern
        self.transfer_only = transfer_only

    def explains(self, item):
        if not isinstance(item, str):
            return False
        m = self.pattern.fullmatch(item)
        return bool(m) and (self.check is None or self.check(*m.groups()))


class Rows:
    """A table whose rows only in the source become exactly the rows only in
    the copy when `change` is applied to each of them (or the other way round,
    with `in_copy`)."""

    def __init__(self, table, change, rule, in_copy=False):
        self.table, self.change, self.rule, self.in_copy = table, change, rule, in_copy
        self.label = "rows of %s" % table
        self.transfer_only = False

    def explains(self, item):
        if not isinstance(item, RowDiff) or item.table != self.table:
            return False
        changed, other = (item.right, item.left) if self.in_copy else (item.left, item.right)
        return sorted(canon_row(self.change(row)) for row in changed) == sorted(map(canon_row, other))


class RowDiff:
    def __init__(self, table):
        self.table, self.left, self.right = table, [], []

    def __str__(self):
        return "rows of %s: only in source %d %s, only in copy %d %s" % (
            self.table, len(self.left), self.left[:3], len(self.right), self.right[:3])


def canon_row(row):
    return json.dumps(row, ensure_ascii=False)


def empty_text_to_null(*positions):
    return lambda row: [None if i in positions and v == "" else v for i, v in enumerate(row)]


def doubled(left, right):
    return int(right) == 2 * int(left)


JET3_FORMAT = Line(r"format: left JET3, right JET4",
                   "the target is a new Jet 4 database; a Jet 3 source changes its file format")
JET3_TEXT_SIZES = Line(r'  column "[^"]*": size (\d+) != (\d+)',
                       "text sizes: the field size (characters) is copied; Jet 3 stores one byte "
                       "per character, Jet 4 two", doubled)


def hidden_table(name):
    return Line(r'tables only in right \(1\): "%s"' % re.escape(name),
                "the transfer copies no table attributes: a table the source flags as a system object "
                "(0x80000000) is a plain table in the copy; a whole repair carries them with the other "
                "catalog objects", transfer_only=True)


def jet3(*more):
    return [JET3_FORMAT, JET3_TEXT_SIZES] + list(more)


# Windows maps the bytes Windows-1252 leaves undefined (0x81 0x8D 0x8F 0x90
# 0x9D) to the C1 controls of the same number, and so does our engine when it
# stores them as Jet 4 text; mdb-reader decodes the Jet 3 source to U+FFFD.
def c1_as_replacement(row):
    return [v if not isinstance(v, str) else re.sub("[\x81\x8d\x8f\x90\x9d]", "\ufffd", v) for v in row]


ZERO_LENGTH_RULE = ("field rule for text: \"\" is not written into a field that does not allow "
                    "zero-length text; the field keeps its default value (Null)")
C1_RULE = "not a difference: mdb-reader reads the Jet 3 source's undefined cp1252 bytes as U+FFFD"

# file -> the differences the copy must show, each with the rule behind it
EXPECTED = {
    "jet3/biblio_skcontrols_dblist.mdb": jet3(),
    "jet3/cddatabase_german_biederdb.mdb": jet3(
        Line(r"ERROR\.TXT: Tabelle: Artikel - Element 'Nummer' in dieser Auflistung nicht gefunden\.",
             "closing row of the table Artikel: this Artikel has no field Nummer, the closing row fails "
             "and is journalled"),
        Rows("Artikel_Backup", empty_text_to_null(1, 7), ZERO_LENGTH_RULE)),
    "jet3/charset_gbk_ucanaccess.mdb": jet3(),
    "jet3/esadb_data_german.mdb": jet3(),
    "jet3/jackcess_compIndexTestV1997.mdb": jet3(),
    "jet3/jackcess_delColTestV1997.mdb": jet3(),
    "jet3/jackcess_indexTestV1997.mdb": jet3(),
    "jet3/jackcess_overflowTestV1997.mdb": jet3(),
    "jet3/jackcess_queryTestV1997.mdb": jet3(),
    "jet3/jackcess_test2V1997.mdb": jet3(),
    "jet3/jackcess_testIndexCodesV1997.mdb": jet3(
        *[Rows(table, c1_as_replacement, C1_RULE, in_copy=True)
          for table in ("Table1", "Table1_desc", "Table14", "Table14_desc")]),
    "jet3/jackcess_testV1997.mdb": jet3(),
    "jet3/northwind_jet3_mdbtestdata.mdb": jet3(),
    "jet3/nwind_small_psc_flexgrid.mdb": jet3(),
    "jet3/ole_pictures_psc_boundpicturebox.mdb": jet3(),
    "jet3/pharmacy_psc_abil.mdb": jet3(),
    "jet4/adressen_german_accesswebapp.mdb": [hidden_table("f_995BF7A0967E4979BF429643284BC338_Data")],
    "jet4/datetest_mdbtestdata.mdb": [hidden_table("f_75A72A8786B149369D90EB962DAB8A2C_Data")],
    "jet4/jackcess_testUnicodeCompV2003.mdb": [hidden_table("f_B2444F72C17C49C3B2E92EED7C2E6EF3_Data")],
    "jet4/kbfakt5_german.mdb": [Rows("KUNDENST", empty_text_to_null(4, 9, 10), ZERO_LENGTH_RULE),
                                Rows("RECH1", empty_text_to_null(20), ZERO_LENGTH_RULE)],
    "jet4/tika_testAccess2_2000.mdb": [hidden_table("f_25107E40424A4A519B280B8F46E54839_Data")],
    "encrypted/jet3_rc4_jackcessencrypt_db97-enc.mdb": jet3(),
}


run = oracle_test.run_text


def copy(copier, source, target, rel):
    env = dict(os.environ)
    env.pop("TABFIXER_PASSWORD", None)
    if rel in PASSWORDS:
        env["TABFIXER_PASSWORD"] = PASSWORDS[rel]
    before = hashlib.sha256(open(source, "rb").read()).hexdigest()
    code, out, err = run([copier, source, target], env)
    if hashlib.sha256(open(source, "rb").read()).hexdigest() != before:
        raise RuntimeError("the copy changed its source " + source)
    if code not in (0, 1):
        raise RuntimeError("copy_all_tables exit %d: %s" % (code, err.strip()[-2000:]))
    return ["copy: " + line for line in out.splitlines()]


def journal(folder):
    path = os.path.join(folder, "ERROR.TXT")
    if not os.path.exists(path):
        return []
    with open(path, "rb") as fh:
        text = fh.read().decode("cp1252", "replace")
    return ["ERROR.TXT: " + line for line in text.split("\r\n") if line]


def check(tools, source, target, keep):
    code, out, err = run([os.path.join(tools, "mdbcheck"), "--keep", keep, target])
    problems = [] if code == 0 else ["mdbcheck exit %d:\n%s%s" % (code, out[-3000:], err[-1000:])]
    ours = os.path.join(keep, os.path.basename(target) + ".js.json")
    if not os.path.exists(ours):
        ours = target
    code, out, err = run([os.path.join(tools, "mdbcompare"), "--dumper", "js", "--examples", "1000000",
                          source, ours])
    if code == 2:
        raise RuntimeError("mdbcompare failed: %s" % err.strip()[-2000:])
    return problems, differences(out)


ROW_LINE = re.compile(r"    only in (left |right) (.*)")
# Lines that only frame the differences: the two sides, the verdict, notes and
# the row counts (the rows themselves follow).
FRAME = re.compile(r"(left|right): .*|(EQUAL|DIFFERENT): .*|note: .*|  rows.*: left \d+, right \d+; .*")


def differences(out):
    """mdbcompare's report as single lines and one RowDiff per table."""
    items = []
    table = None
    for line in out.splitlines():
        m = re.fullmatch(r'table "(.*)":', line)
        if m:
            table = m.group(1)
            continue
        m = ROW_LINE.fullmatch(line)
        if m:
            if not items or not isinstance(items[-1], RowDiff) or items[-1].table != table:
                items.append(RowDiff(table))
            (items[-1].left if m.group(1) == "left " else items[-1].right).append(json.loads(m.group(2)))
        elif line.strip() and not FRAME.fullmatch(line):
            items.append(line)
    return items


def classify(rel, items, whole_repair):
    """Problems: differences no entry explains, entries that explain nothing."""
    entries = [entry for entry in EXPECTED.get(rel, []) if not (whole_repair and entry.transfer_only)]
    used = set()
    problems = []
    for item in items:
        hits = [i for i, entry in enumerate(entries) if entry.explains(item)]
        if not hits:
            problems.append("not explained: " + str(item)[:400])
        used.update(hits)
    for i, entry in enumerate(entries):
        if i not in used:
            problems.append("expected but absent (%s): %s" % (entry.rule, entry.label))
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--copier", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--tools", required=True)
    ap.add_argument("--whole-repair", action="store_true")
    ap.add_argument("--keep", help="keep every copy, journal and dump in this folder")
    ap.add_argument("files", nargs="*", help="corpus-relative files (default: all)")
    args = ap.parse_args()

    files = args.files or oracle_test.corpus_files(args.corpus, oracle_test.JET_FOLDERS)
    unknown = sorted(set(EXPECTED) - set(oracle_test.corpus_files(args.corpus, oracle_test.JET_FOLDERS)) -
                     set(oracle_test.ace_files(args.corpus)))
    failed = checked = equal = 0
    for rel in files:
        started = time.monotonic()
        folder = tempfile.mkdtemp(prefix="corpus_copy_")
        problems = []
        lines = []
        try:
            source = os.path.join(args.corpus, rel)
            target = os.path.join(folder, "neu.mdb")
            lines = copy(args.copier, source, target, rel) + journal(folder)
            check_problems, compared = check(args.tools, source, target, os.path.join(folder, "dumps"))
            checked += not check_problems
            equal += not compared
            problems = check_problems + classify(rel, lines + compared, args.whole_repair)
        except (RuntimeError, OSError, subprocess.TimeoutExpired) as e:
            problems.append(str(e))
        finally:
            if args.keep:
                shutil.copytree(folder, os.path.join(args.keep, rel.replace("/", "__")), dirs_exist_ok=True)
            shutil.rmtree(folder, ignore_errors=True)
        print("%-4s %s (%.1f s)" % ("ok" if not problems else "FAIL", rel, time.monotonic() - started))
        for p in problems:
            print("     " + p.replace("\n", "\n     "))
        failed += bool(problems)
    for rel in unknown:
        print("FAIL EXPECTED names a file that is not in the corpus: " + rel)
    print("%d files: mdbcheck accepts %d copies; mdbcompare equal %d, "
          "equal apart from the listed differences %d" % (len(files), checked, equal, len(files) - failed))
    return 1 if failed or unknown else 0


if __name__ == "__main__":
    sys.exit(main())
