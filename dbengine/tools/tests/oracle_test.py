#!/usr/bin/env python3
"""Holds jetdump against the two independent readers on the corpus.

For every .mdb file of jet3/, jet4/, encrypted/ and damaged/, and every
.accdb file of accdb/, accdb-more/, damaged/ and encrypted/: our dump must
equal mdbdump-js's byte for byte (apart from "reader" and "options"), and
mdbdump-mdbtools's under `mdbcompare --reader-compat` (but for the encrypted
.accdb files, which mdbtools cannot decrypt; mdb-reader gets their password). A file no reader can
open must give a clear, numbered error (UNREADABLE).

Attachment columns print as mdb-reader prints them (name, type and the
file's bytes of each attachment) and are compared with it. Multi-value and
version-history columns read as their complex value ids, which mdbtools
prints too: they are compared with mdbtools' ids and left out of the
comparison with mdb-reader, which reads such a column only when it is empty
(then as []: that is checked). Where mdb-reader cannot read a table at all
(JS_UNREADABLE_TABLES), mdbtools alone is the oracle for it. Neither oracle
unwraps the stored results of calculated columns (CALCULATED): they are left
out of both comparisons; the engine's own tests check them against the
rows' inputs.

Where an oracle reads a value wrongly, EXCEPTIONS names the file, table,
column, both values and the reason; the oracle's dump is corrected by exactly
these values before the comparison, and an exception that no longer matches
anything fails the test, so the list cannot go stale.

usage: oracle_test.py --jetdump BIN --corpus DIR --tools DIR [--keep DIR] [FILE...]
"""

import argparse
import difflib
import json
import os
import subprocess
import sys
import tempfile

# The manifest names the first two. The two jet4/ files carry a database
# password too (read from their headers); the oracles ignore passwords.
PASSWORDS = {
    "encrypted/jet4_password_mdbreader_V2003_with-password.mdb": "password",
    "encrypted/jet4_password_ucanaccess.mdb": "ucanaccess",
    "encrypted/accdb_agile_tika_testAccess2_encrypted.accdb": "tika",
    "accdb-more/agile_encrypted_ucanaccess_password_protected.accdb": "alligator3",
    "jet4/hotel_reservation_jaypabs.mdb": "12345",
    "jet4/kbfakt5_german.mdb": "chopper",
}

# Files without a Jet header: neither oracle opens them; we fail with this
# Jet error number.
UNREADABLE = {
    "damaged/no_jet_header_armybuilder_warhamer.mdb": 3343,
}

# Tables mdb-reader 3.2.0 fails on ("Failed to read complex column"): it reads
# the complex id at the wrong offset of the column entry and cannot read
# multi-value or version-history columns.
JS_UNREADABLE_TABLES = {
    "accdb/jackcess_complexDataTestV2010.accdb": ["Table1"],
    "accdb-more/jackcess_complexdatatest_v2007.accdb": ["Table1"],
    "accdb-more/northwind2007_japanese_sortorder_spider.accdb": ["Products"],
}

# Calculated columns: both oracles read the stored wrapper (16 zero bytes,
# length, value) as if it were the value itself.
CALCULATED = {
    ("accdb-more/jackcess_calcfieldtest_v2010.accdb", "Table1"): [
        "LastFirst", "LastFirstLen", "MonthlySalary", "IsRich", "AllNames", "WeeklySalary", "SalaryTest",
        "BoolTest", "DecimalTest", "FloatTest", "BigNumTest"],
    ("accdb-more/jackcess_extdatetest_v2019.accdb", "Table1"): ["DateNormalCalc"],
}

# Each exception: (oracle, file, table, row, column, oracle's value, our value,
# why); `row` is the value in the table's first column.
EXCEPTIONS = []

# Windows-1252 leaves the bytes 0x81 0x8D 0x8F 0x90 0x9D undefined; Windows
# decodes them to the C1 controls of the same number (so the text survives a
# round trip), and so do we. mdb-reader makes U+FFFD of them, mdbtools "?".
_CP1252_GAPS = {"row129": "\x81", "row141": "\x8d", "row143": "\x8f", "row144": "\x90", "row157": "\x9d"}
for _table, _fill in (("Table1", "AA"), ("Table1_desc", "AA"), ("Table14", "a"), ("Table14_desc", "a")):
    for _row, _char in _CP1252_GAPS.items():
        for _oracle, _theirs in (("js", "\ufffd"), ("mdbtools", "?")):
            EXCEPTIONS.append((_oracle, "jet3/jackcess_testIndexCodesV1997.mdb", _table, _row, "data",
                               _fill + _theirs + _fill, _fill + _char + _fill,
                               "cp1252 byte without a character: Windows maps it to the C1 control"))


# The folders of Jet files that read cleanly; damaged/ holds the others.
JET_FOLDERS = ("jet3", "jet4", "encrypted")
ACE_FOLDERS = ("accdb", "accdb-more", "damaged", "encrypted")
# mdbtools cannot decrypt these: mdb-reader, given the password, is their oracle.
ACE_ENCRYPTED = {"accdb-more/agile_encrypted_ucanaccess_password_protected.accdb",
                 "encrypted/accdb_agile_tika_testAccess2_encrypted.accdb"}


def corpus_files(corpus, folders=JET_FOLDERS + ("damaged",)):
    out = []
    for folder in folders:
        for name in sorted(os.listdir(os.path.join(corpus, folder))):
            if name.lower().endswith(".mdb"):
                out.append(folder + "/" + name)
    return out


def ace_files(corpus):
    out = []
    for folder in ACE_FOLDERS:
        for name in sorted(os.listdir(os.path.join(corpus, folder))):
            rel = folder + "/" + name
            if name.lower().endswith(".accdb"):
                out.append(rel)
    return out


def run(cmd, env=None):
    p = subprocess.run(cmd, capture_output=True, env=env, timeout=1800)
    return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")


def run_text(cmd, env=None):
    """Exit status, standard output and standard error of a command, as text."""
    p = subprocess.run(cmd, capture_output=True, env=env, timeout=3000)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def as_jet4(doc):
    """A Jet 3 source's dump as its Jet 4 copy must read: text sizes count
    two bytes per character there."""
    if doc["format"] != "JET3":
        return doc
    doc["format"] = "JET4"
    for table in doc["tables"].values():
        for column in table["columns"]:
            if column["type"] == "text":
                column["size"] *= 2
    return doc


def our_dump(jetdump, path, rel):
    env = dict(os.environ)
    env.pop("TABFIXER_PASSWORD", None)
    env.pop("TABFIXER_JET3_CODEPAGE", None)  # the oracles decode Jet3 text by the header too
    if rel in PASSWORDS:
        env["TABFIXER_PASSWORD"] = PASSWORDS[rel]  # not on the command line
    code, out, err = run([jetdump, path], env)
    if code != 0:
        raise RuntimeError("jetdump exit %d: %s" % (code, err.strip()[:2000]))
    return out


def oracle_dump(tools, oracle, path, errors_expected=False, password=None):
    """The oracle's dump; exit 1 (a table it cannot read) only where expected."""
    code, out, err = run([os.path.join(tools, "mdbdump-" + oracle), path] + (["--password", password] if password else []))
    if code != 0 and not (code == 1 and errors_expected):
        raise RuntimeError("mdbdump-%s exit %d: %s" % (oracle, code, err.strip()[:2000]))
    return out


def check_unreadable(jetdump, tools, path, number):
    problems = []
    code, _out, err = run([jetdump, path])
    if code != 2 or not err.startswith("jetdump: %d: " % number):
        problems.append("expected jetdump to fail with %d, got exit %d: %s" % (number, code, err.strip()[:500]))
    for oracle in ("js", "mdbtools"):
        code, _out, _err = run([os.path.join(tools, "mdbdump-" + oracle), path])
        if code != 2:
            problems.append("mdbdump-%s now reads it (exit %d): compare the data instead" % (oracle, code))
    return problems


def id_columns(doc):
    """Per table, the complex columns our dump gives as complex value ids:
    those without a value that is a list of attachments."""
    out = {}
    for name, table in doc["tables"].items():
        for k, c in enumerate(table["columns"]):
            if c["type"] == "complex" and not any(isinstance(row[k], list) for row in table["rows"]):
                out.setdefault(name, set()).add(c["name"])
    return out


def masked(canon, doc, rel, ids=None):
    """The document with the values of CALCULATED columns (and of the
    complex columns named in `ids`, per table) replaced by a marker."""
    for name, table in doc["tables"].items():
        columns = set(CALCULATED.get((rel, name), [])) | (ids or {}).get(name, set())
        positions = [k for k, c in enumerate(table["columns"]) if c["name"] in columns]
        for row in table["rows"]:
            for k in positions:
                row[k] = "<not compared>"
        table["rows"] = canon.sort_rows(table["rows"])
    return doc


def without_js_unreadable(doc, rel, ours):
    """Our document without the tables mdb-reader cannot read; mdb-reader's
    without its errors for them, which must be there."""
    problems = []
    for name in JS_UNREADABLE_TABLES.get(rel, []):
        if ours:
            doc["tables"].pop(name, None)
            continue
        error = 'table "%s": Failed to read complex column' % name
        kept = [e for e in doc["errors"] if not e.startswith(error)]
        if len(kept) == len(doc["errors"]):
            problems.append("mdb-reader now reads table %s: compare it" % name)
        doc["errors"] = kept
    return problems


def complex_ids(doc, ids):
    return {(name, c["name"]): sorted(json.dumps([row[0], row[k]]) for row in table["rows"])
            for name, table in doc["tables"].items()
            for k, c in enumerate(table["columns"]) if c["name"] in ids.get(name, set())}


def js_empty_where_ids(doc, ids):
    """mdb-reader reads a multi-value or version-history column only when it
    holds no values: every value of such a column there must be []."""
    problems = []
    for name, table in doc["tables"].items():
        for k, c in enumerate(table["columns"]):
            if c["name"] in ids.get(name, set()) and any(row[k] != [] for row in table["rows"]):
                problems.append("mdb-reader reads values of %s.%s, which jetdump gives as ids" % (name, c["name"]))
    return problems


def corrected(canon, doc, oracle, rel):
    """The oracle's document with the listed wrong values replaced by ours."""
    used = []
    for ex in EXCEPTIONS:
        ex_oracle, ex_file, table, key, column, theirs, ours, _why = ex
        if ex_oracle != oracle or ex_file != rel:
            continue
        t = doc["tables"].get(table)
        hits = 0
        if t is not None:
            pos = [c["name"] for c in t["columns"]].index(column)
            for row in t["rows"]:
                if row[0] == key and row[pos] == theirs:
                    row[pos] = ours
                    hits += 1
            t["rows"] = canon.sort_rows(t["rows"])
        used.append((ex, hits))
    return used


def without_header(text):
    return [line for line in text.decode("utf-8").split("\n")
            if not line.startswith('  "reader": ') and not line.startswith('  "options": ')]


def check_js(canon, ours, theirs, rel):
    doc = json.loads(theirs)
    problems = [("exception matched nothing: %r" % (ex,)) for ex, hits in corrected(canon, doc, "js", rel) if hits == 0]
    problems += without_js_unreadable(doc, rel, False)
    mine = json.loads(ours)
    without_js_unreadable(mine, rel, True)
    ids = id_columns(mine)
    problems += js_empty_where_ids(doc, ids)
    expected = without_header(canon.dumps(masked(canon, doc, rel, ids)).encode("utf-8"))
    got = without_header(canon.dumps(masked(canon, mine, rel, ids)).encode("utf-8"))
    if expected != got:
        diff = list(difflib.unified_diff(expected, got, "mdbdump-js", "jetdump", lineterm="", n=0))
        problems.append("differs from mdbdump-js:\n" + "\n".join(line[:300] for line in diff[:40]))
    return problems


def check_mdbtools(canon, tools, ours, theirs, rel, tmp):
    doc = json.loads(theirs)
    problems = [("exception matched nothing: %r" % (ex,))
                for ex, hits in corrected(canon, doc, "mdbtools", rel) if hits == 0]
    mine = json.loads(ours)
    ids = id_columns(mine)
    if complex_ids(mine, ids) != complex_ids(doc, ids):
        problems.append("complex value ids differ from mdbtools'")
    a = os.path.join(tmp, "ours.json")
    b = os.path.join(tmp, "mdbtools.json")
    with open(a, "wb") as fh:
        fh.write(canon.dumps(masked(canon, mine, rel)).encode("utf-8"))
    with open(b, "wb") as fh:
        fh.write(canon.dumps(masked(canon, doc, rel)).encode("utf-8"))
    code, out, err = run([os.path.join(tools, "mdbcompare"), "--reader-compat", "-q", a, b])
    if code != 0:
        problems.append("differs from mdbdump-mdbtools under --reader-compat:\n" +
                        (out.decode("utf-8", "replace") + err)[:3000])
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--jetdump", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--tools", required=True)
    ap.add_argument("--keep", help="write every dump into this folder")
    ap.add_argument("files", nargs="*", help="corpus-relative files (default: all)")
    args = ap.parse_args()
    sys.dont_write_bytecode = True
    sys.path.insert(0, os.path.join(args.tools, "lib"))
    import mdbcanon as canon

    files = args.files or corpus_files(args.corpus) + ace_files(args.corpus)
    failed = 0
    js_equal = tools_equal = unreadable_ok = 0
    with tempfile.TemporaryDirectory() as tmp:
        for rel in files:
            path = os.path.join(args.corpus, rel)
            problems = []
            try:
                if rel in UNREADABLE:
                    problems = check_unreadable(args.jetdump, args.tools, path, UNREADABLE[rel])
                    print("%-4s %s" % ("ok" if not problems else "FAIL", rel))
                    for p in problems:
                        print("     " + p)
                    failed += bool(problems)
                    unreadable_ok += not problems
                    continue
                ours = our_dump(args.jetdump, path, rel)
                js = oracle_dump(args.tools, "js", path, rel in JS_UNREADABLE_TABLES,
                                 PASSWORDS.get(rel) if rel in ACE_ENCRYPTED else None)
                mt = None if rel in ACE_ENCRYPTED else oracle_dump(args.tools, "mdbtools", path)
                if args.keep:
                    base = os.path.join(args.keep, rel.replace("/", "__"))
                    for suffix, data in ((".jetdump.json", ours), (".js.json", js), (".mdbtools.json", mt)):
                        if data is None:
                            continue
                        with open(base + suffix, "wb") as fh:
                            fh.write(data)
                js_problems = check_js(canon, ours, js, rel)
                mt_problems = [] if mt is None else check_mdbtools(canon, args.tools, ours, mt, rel, tmp)
                js_equal += not js_problems
                tools_equal += mt is not None and not mt_problems
                problems = js_problems + mt_problems
            except (RuntimeError, OSError, subprocess.TimeoutExpired) as e:
                problems.append(str(e))
            status = "ok" if not problems else "FAIL"
            print("%-4s %s" % (status, rel))
            for p in problems:
                print("     " + p.replace("\n", "\n     "))
            failed += bool(problems)
    compared = len([f for f in files if f not in UNREADABLE])
    decryptable = len([f for f in files if f not in UNREADABLE and f not in ACE_ENCRYPTED])
    print("equal to mdbdump-js: %d/%d; to mdbdump-mdbtools (--reader-compat): %d/%d; unreadable as expected: %d/%d"
          % (js_equal, compared, tools_equal, decryptable, unreadable_ok, len(files) - compared))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
