#!/usr/bin/env python3
"""Whole repairs of ACE (.accdb) sources by the engine alone
(tabfixer_repair.sh): the target's format follows the source's.

Per file of FILES: the target must be of the format given there (the
source's version), pass mdbcheck, hold every row (BERICHT.TXT: complete,
every table's rows taken over), reproduce every index entry by our key
builder (jetcopy_index_check) and, for a target of the source's format, sort
its text as the source does (General or General legacy), equal the source by
mdbcompare with both dumpers, apart from the differences listed
(corpus_copy_test's Line and Rows), and hold every complex value of the
source as our reader (jetdump) reads it: each row's attachments (name, type,
decoded data), each multi-value field's values under the row's value id.
ERROR.TXT must hold exactly the lines listed. An encrypted source's target
must be encrypted in the agile scheme, open with the source's password and
with no other; mdbtools cannot decrypt, so for those files mdb-reader (given
the password) is the one oracle, and the two dumps are compared.

mdb-reader cannot read a table with a multi-value or version-history column
(NO_JS): there mdbcheck is replaced by a dump with mdbtools that must read
every table, and mdbcompare runs with mdbtools only.

usage: ace_target_test.py --tabfixer BIN --index-check BIN --jetdump BIN --corpus DIR --tools DIR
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
DECIMAL = "the writer's Decimal column entry has Jet 4's length 17, Access's ACE files say 9; the values are the same"


# Files with a table mdb-reader cannot read (a multi-value or version-history
# column), with the reason.
NO_JS = {
    "accdb/jackcess_complexDataTestV2010.accdb": "multi-value and version-history columns in Table1",
    "accdb-more/jackcess_complexdatatest_v2007.accdb": "multi-value and version-history columns in Table1",
    "accdb-more/northwind2007_japanese_sortorder_spider.accdb": "the multi-value column Products.[Supplier IDs]",
}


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


# file -> (target format, password, ERROR.TXT lines, report lines (the parts
# of one line), differences)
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
    "accdb/jackcess_complexDataTestV2010.accdb": (SAME, None, [], [], []),
    "accdb-more/jackcess_complexdatatest_v2007.accdb": (SAME, None, [], [], []),
    "accdb-more/mdbreader_attachments_v2016.accdb": (SAME, None, [], [], []),
    "accdb-more/northwind2007_japanese_sortorder_spider.accdb": (
        SAME, None, [], [], [cc.Line(re.escape('  column "Quantity": size 9 != 17'), DECIMAL)]),
    "encrypted/accdb_agile_tika_testAccess2_encrypted.accdb": (
        SAME, "tika", [],
        ["  Die Quelle ist verschlüsselt, das Ziel ebenso: mit dem Kennwort der Quelle, in AES-256, "
         "wie Access ab 2010 verschlüsselt."],
        []),
    "accdb-more/agile_encrypted_ucanaccess_password_protected.accdb": (
        SAME, "alligator3", [],
        ["  Die Quelle ist verschlüsselt (RC4, CryptoAPI), das Ziel ebenso: mit dem Kennwort der Quelle, aber "
         "in AES-256, wie Access ab 2010 verschlüsselt."],
        []),
}

# Sources whose target sorts its text otherwise than they do, with the
# source's order as the report names it and the reason. The report names the
# other order in one line; for every other source it has no such line.
SORTS = {
    "accdb-more/agile_encrypted_ucanaccess_password_protected.accdb": (
        (1033, 0), "Türkisch (1055)",
        "the writer writes General sort orders only: the Turkish-sorted source's target sorts in General legacy"),
    "accdb-more/northwind2007_japanese_sortorder_spider.accdb": (
        (1033, 0), "Japanisch (1041)",
        "the writer writes General sort orders only: the Japanese-sorted source's target sorts in General legacy"),
}
SORT_LINE = "  Die Quelle sortiert Text in der Sortierreihenfolge %s, das Ziel in Allgemein - Legacy (1033): "


def run(cmd, env=None):
    p = subprocess.run(cmd, capture_output=True, env=env, timeout=1800)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def unmasked(page):
    """Page 0 with the bytes from 0x18 to 0x98 freed of their RC4 mask."""
    page = bytearray(page)
    state, j = list(range(256)), 0
    key = bytes([0xC7, 0xDA, 0x39, 0x6B])
    for i in range(256):
        j = (j + state[i] + key[i % 4]) % 256
        state[i], state[j] = state[j], state[i]
    i = j = 0
    for k in range(0x18, 0x98):
        i = (i + 1) % 256
        j = (j + state[i]) % 256
        state[i], state[j] = state[j], state[i]
        page[k] ^= state[(state[i] + state[j]) % 256]
    return page


def sort_order(path):
    """The header's sort order and its version (0 General legacy, 1 General),
    at 0x6E and 0x71 of page 0."""
    with open(path, "rb") as f:
        clear = unmasked(f.read(0x98))
    return int.from_bytes(clear[0x6E:0x70], "little"), clear[0x71]


def dump_js(tools, path, password):
    cmd = [os.path.join(tools, "mdbdump-js"), path]
    if password:
        cmd[1:1] = ["--password", password]
    return run(cmd)


def dump_format(tools, path, password):
    code, out, err = dump_js(tools, path, password)
    if code != 0:
        raise RuntimeError("mdbdump-js %s: %s" % (path, err.strip()[-500:]))
    return json.loads(out)["format"]


def encryption_problems(path):
    """Page 0 of an encrypted target: a database key at 0x3E (under the mask)
    and, at 0x299, the agile EncryptionInfo (version 4.4) with AES-256 and
    SHA-512; no page after it in clear (no page type 0x01..0x04 with the Jet 4
    page's second byte)."""
    with open(path, "rb") as f:
        data = f.read()
    page = unmasked(data[:4096])
    problems = []
    if page[0x3E:0x42] == b"\0\0\0\0":
        problems.append("target has no database key")
    length = int.from_bytes(page[0x299:0x29B], "little")
    info = bytes(page[0x29B:0x29B + length])
    xml = info[8:].decode("utf-8", "replace")
    if info[:4] != b"\x04\x00\x04\x00" or 'keyBits="256"' not in xml or 'hashAlgorithm="SHA512"' not in xml:
        problems.append("target's encryption info is not agile AES-256/SHA-512: %r" % info[:80])
    plain = [n for n in range(1, len(data) // 4096) if data[n * 4096] in (1, 2, 3, 4) and data[n * 4096 + 1] == 1]
    if len(plain) > len(data) // 4096 // 8:
        problems.append("%d pages look plain" % len(plain))
    return problems


def compare_encrypted(tools, source, target, password, folder, allowed):
    """mdb-reader's dumps of both files, given the password, compared."""
    dumps = []
    for path in (source, target):
        code, out, err = dump_js(tools, path, password)
        if code != 0:
            return ["mdbdump-js %s: %s" % (path, err.strip()[-500:])]
        dumps.append(os.path.join(folder, os.path.basename(path) + ".json"))
        with open(dumps[-1], "w", encoding="utf-8") as f:
            f.write(out)
    code, out, err = run([os.path.join(tools, "mdbcompare"), "--examples", "1000000"] + dumps)
    if code == 2:
        return ["mdbcompare failed: " + err.strip()[-1000:]]
    problems = ["js: %s" % p for p in explain(cc.differences(out), allowed)]
    for wrong in (None, password + "x"):
        if dump_js(tools, target, wrong)[0] == 0:
            problems.append("mdb-reader read the target with the password %r" % wrong)
    return problems


def jetdump(args, path):
    code, out, err = run([args.jetdump, "--system", path])
    if code != 0:
        raise RuntimeError("jetdump %s: %s" % (path, err.strip()[-500:]))
    return json.loads(out)


def complex_values(dump):
    """Per user table and complex column: its rows (attachments as read, in
    row order), the sorted (value id, value) pairs of a multi-value column
    and the sorted (value id, memo text, date) of a version history."""
    tables = dump["tables"]
    names = {row[0]: row[2] for row in tables["MSysObjects"]["rows"]}
    values = {}
    for column, template, flat, table, _ in tables.get("MSysComplexColumns", {"rows": []})["rows"]:
        owner, kind = names.get(table, ""), names.get(template, "")
        if owner.startswith("MSys"):
            continue
        if kind == "MSysComplexType_Attachment":
            t = tables[owner]
            at = [c["name"] for c in t["columns"]].index(column)
            values[(owner, column)] = [[row[0], row[at]] for row in t["rows"]]
            continue
        t = tables[names[flat]]
        cols = [c["name"] for c in t["columns"]]
        link = cols.index("_" + column[:63])
        if kind.startswith("MSysComplexTypeVH_"):
            text = [c["type"] for c in t["columns"]].index("memo")
            modified = cols.index("Modified_F9B5E312-4155-4c59-9AAE-391C1B295827")
            values[(owner, column)] = sorted(json.dumps([row[link], row[text], row[modified]]) for row in t["rows"])
            continue
        value = cols.index("Value")
        values[(owner, column)] = sorted(json.dumps([row[link], row[value]]) for row in t["rows"])
    return values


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
    if rel in NO_JS:
        wanted, got = jetdump(args, source)["format"], jetdump(args, target)["format"]
    else:
        wanted = dump_format(args.tools, source, password) if fmt is SAME else fmt
        got = dump_format(args.tools, target, password)
    if got != wanted:
        problems.append("target format %s, expected %s" % (got, wanted))
    if password:
        problems += encryption_problems(target)
    elif rel in NO_JS:
        code, out, err = run([os.path.join(args.tools, "mdbdump-mdbtools"), target])
        if code != 0 or json.loads(out)["errors"]:
            problems.append("mdbdump-mdbtools exit %d: %s%s" % (code, out[-2000:], err[-500:]))
    else:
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
    if report_lines and not any(all(part in line for part in report_lines) for line in report):
        problems.append("report lacks: " + " ... ".join(report_lines))
    journal = []
    if os.path.exists(os.path.join(folder, "ERROR.TXT")):
        with open(os.path.join(folder, "ERROR.TXT"), "rb") as f:
            journal = [line for line in f.read().decode("cp1252", "replace").split("\r\n") if line]
    if journal != journal_lines:
        problems.append("ERROR.TXT %s, expected %s" % (journal, journal_lines))
    wanted_sort = SORTS[rel][0] if rel in SORTS else sort_order(source)
    if fmt is SAME and sort_order(target) != wanted_sort:
        problems.append("target sorts %s, expected %s" % (sort_order(target), wanted_sort))
    sort_lines = [line for line in report if "sortiert Text" in line]
    wanted_lines = [SORT_LINE % SORTS[rel][1]] if rel in SORTS else []
    if len(sort_lines) != len(wanted_lines) or not all(map(str.startswith, sort_lines, wanted_lines)):
        problems.append("report's sort order lines %s, expected %s" % (sort_lines, wanted_lines))
    if fmt is SAME and not password:
        wanted, got = complex_values(jetdump(args, source)), complex_values(jetdump(args, target))
        for key in sorted(set(wanted) | set(got)):
            if wanted.get(key) != got.get(key):
                problems.append("complex values of %s.%s: %s, expected %s" %
                                (key[0], key[1], str(got.get(key))[:300], str(wanted.get(key))[:300]))
    if fmt is SAME and password:
        problems += compare_encrypted(args.tools, source, target, password, folder, allowed)
    elif fmt is SAME:
        for dumper in ("mdbtools",) if rel in NO_JS else ("js", "mdbtools"):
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
    ap.add_argument("--jetdump", required=True)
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
