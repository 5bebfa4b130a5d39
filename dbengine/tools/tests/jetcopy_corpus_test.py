#!/usr/bin/env python3
"""jetcopy on every Jet file of the corpus (jet3/, jet4/, encrypted/), and on
the .accdb files of the ACE target test (ace_target_test.py).

For each file the copy must
  - pass mdbcheck (both independent readers read it and agree),
  - equal the original under mdbcompare with both dumpers,
  - hold in every index exactly the entries the key builder makes from its
    rows (jetcopy_index_check),
  - show the same table and column properties as the original in mdbtools'
    mdb-prop (relation attributes are compared by mdbcompare); a table whose
    catalog row holds no property data gets none in the copy but the lines
    DAO implies.

A Jet 3 original is compared as the Jet 4 file it becomes: format JET4 and
text columns of twice the bytes (two bytes a character). Every other allowed
difference is listed below with its file and reason, and must still occur,
so that the lists cannot go stale.

An .accdb copy must have the original's format and text sort order (but the
sort orders listed in the ACE target test), pass mdbcheck, reproduce every
index entry, equal the original under mdbcompare with both dumpers apart from
the differences the ACE target test lists for the repair's target, and hold
every attachment, multi-value value and memo version as our reader (jetdump)
reads them. mdb-reader cannot read tables with
a multi-value or version-history column (NO_JS there): mdbtools alone reads
those copies. An encrypted original's copy is encrypted with its password;
mdbtools cannot decrypt, so mdb-reader, given the password, is the oracle.

usage: jetcopy_corpus_test.py --jetcopy BIN --index-check BIN --jetdump BIN --corpus DIR --tools DIR [FILE...]
"""

import argparse
import csv
import io
import json
import os
import sys
import tempfile

# The corpus passwords and the values the readers are known to misread
# (EXCEPTIONS), shared with the reader test of our dump.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import oracle_test  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "engine", "startup",
                                "tests"))
import ace_target_test as ace  # noqa: E402

PASSWORDS = oracle_test.PASSWORDS

# Rows the copy refuses, as Jet refuses them on AddNew/Update: file -> (rows,
# the refusal's number, reason). The copy then holds every other row.
REFUSED = {
    "jet3/cddatabase_german_biederdb.mdb": (17, 3315, "zero-length text in fields whose AllowZeroLength is No"),
    "jet4/kbfakt5_german.mdb": (2, 3315, "zero-length text in fields whose AllowZeroLength is No"),
}

# The writer records Required (and AllowZeroLength for text) for every field,
# as Jet does for a field made through DAO; an original without the property
# reads as "no" all the same. A text column of the copy also names its
# compression, which the original keeps only in the column's flags (and Jet 3
# text becomes compressed Jet 4 text). Such a line of the copy is dropped
# before the comparison when the original lacks the property.
IMPLIED = ("Required: no", "AllowZeroLength: no", "UnicodeCompression: yes")

# Where the copy's properties differ from the original's: file -> {table:
# reason}. Empty while the copy keeps every property.
PROP_EXCEPTIONS = {}


# Differences of an .accdb copy beyond those the ACE target test lists for
# the repair's target: file -> [ace.cc.Line]. Each must still occur.
ACE_DIFFERENCES = {
    "accdb-more/northwind_efcore_jet.accdb": [
        ace.cc.Line(r'\s*tables only in left \(1\): "MSysAccessStorage"',
                    "the original's MSysAccessStorage is not marked as a system table; the copy has the new file's "
                    "own (jetcopy copies tables, not Access's objects)")],
}

run = oracle_test.run_text


def compare_rows(tools, rel, original, copy_dump, dumper, folder, subset, problems):
    code, out, err = run([os.path.join(tools, "mdbdump-" + dumper), original])
    if code != 0:
        problems.append("%s: mdbdump-%s of the original failed: %s" % (rel, dumper, err.strip()[:500]))
        return
    dump = json.loads(out)
    for ex, hits in oracle_test.corrected(canon, dump, dumper, rel):
        if hits == 0:
            problems.append("%s: reader exception matched nothing: %r" % (rel, ex))
    dump = oracle_test.as_jet4(dump)
    left = os.path.join(folder, "original.%s.json" % dumper)
    with open(left, "w", encoding="utf-8") as f:
        json.dump(dump, f)
    code, out, err = run([os.path.join(tools, "mdbcompare")] + (["--subset"] if subset else []) + [left, copy_dump])
    if code != 0:
        problems.append("%s: mdbcompare (%s) finds differences:\n%s%s" % (rel, dumper, out[-3000:], err[-500:]))


def properties(path, table):
    """mdb-prop's blocks as {block name: sorted property lines}."""
    code, out, err = run(["mdb-prop", path, table])
    if code != 0:
        return {"<mdb-prop failed>": [err.strip()]}
    blocks, name = {}, None
    for line in out.splitlines():
        if line.startswith("name: "):
            name = line[len("name: "):]
            blocks[name] = []
        elif line.startswith("\t") and name is not None:
            blocks[name].append(line[1:])
        elif line and name is not None and blocks[name]:
            blocks[name][-1] += "\n" + line  # a value over several lines
    return {k: sorted(v) for k, v in blocks.items()}


def names_shared_with_other_objects(path):
    code, out, _ = run(["mdb-export", path, "MSysObjects"])
    names = [row["Name"] for row in csv.DictReader(io.StringIO(out))] if code == 0 else []
    return {name for name in names if names.count(name) > 1}


def tables_without_property_data(tools, path):
    """Tables whose catalog row holds no property data (MSysObjects.LvProp is
    Null), read with mdb-reader. mdb-prop prints another object's properties
    for them: it keeps the value of the last row that had one."""
    command = [os.path.join(tools, "mdbdump-js"), "--system", "--table", "MSysObjects", "--no-relationships"]
    code, out, _ = run(command + [path])
    if code != 0:
        return None
    table = json.loads(out)["tables"]["MSysObjects"]
    at = {column["name"]: k for k, column in enumerate(table["columns"])}
    return {row[at["Name"]] for row in table["rows"] if row[at["Type"]] == 1 and row[at["LvProp"]] is None}


def compare_properties(tools, rel, original, copy, problems, seen):
    implied = IMPLIED
    shared = names_shared_with_other_objects(original)
    without = tables_without_property_data(tools, original)
    if without is None:
        problems.append("%s: mdbdump-js could not read MSysObjects" % rel)
        return
    code, out, err = run(["mdb-tables", "-1", original])
    if code != 0:
        problems.append("%s: mdb-tables failed: %s" % (rel, err.strip()))
        return
    for table in [t for t in out.splitlines() if t]:
        if table in shared:
            print("    %s: mdb-prop not compared for %r: it looks objects up by name, and a form, report or "
                  "query of the original has that name too" % (rel, table))
            continue
        right = properties(copy, table)
        if table in without:
            # Nothing stored: the copy may only name what DAO implies.
            extra = {b: [l for l in lines if l not in implied] for b, lines in right.items()}
            if any(extra.values()):
                problems.append("%s: table %r has no property data, but the copy adds %s" % (rel, table, extra))
            continue
        left = properties(original, table)
        for block, lines in right.items():
            names = {line.split(":")[0] for line in left.get(block, [])}
            right[block] = [line for line in lines if line not in implied or line.split(":")[0] in names]
        if left == right:
            continue
        if table in PROP_EXCEPTIONS.get(rel, {}):
            seen.add((rel, table))
            continue
        for block in sorted(set(left) | set(right)):
            a, b = left.get(block, []), right.get(block, [])
            if a != b:
                only_a = [p for p in a if p not in b]
                only_b = [p for p in b if p not in a]
                problems.append("%s: mdb-prop table %r block %r: original only %s, copy only %s"
                                % (rel, table, block, only_a, only_b))


def check_refusals(rel, code, err, problems, seen):
    refusals = [line for line in err.splitlines() if line.startswith("jetcopy: abgewiesen: ")]
    expected = REFUSED.get(rel)
    if expected is None:
        if code != 0:
            problems.append("%s: jetcopy exit %d: %s" % (rel, code, err.strip()[-2000:]))
        return False
    rows, number, _ = expected
    prefix = "jetcopy: abgewiesen: %d: " % number
    if len(refusals) != rows or not all(r.startswith(prefix) for r in refusals):
        problems.append("%s: expected %d refusals %d, got: %s" % (rel, rows, number, refusals))
    else:
        seen.add(rel)
    return True


def check_file(args, rel, folder, problems, seen_refused, seen_props):
    original = os.path.join(args.corpus, rel)
    copy = os.path.join(folder, os.path.basename(rel)[:-4] + ".copy.mdb")
    env = dict(os.environ)
    env.pop("TABFIXER_PASSWORD", None)
    if rel in PASSWORDS:
        env["TABFIXER_PASSWORD"] = PASSWORDS[rel]  # not on the command line
    code, out, err = run([args.jetcopy, original, copy], env)
    sys.stdout.write(out)
    refused = check_refusals(rel, code, err, problems, seen_refused)
    if not os.path.exists(copy) or (code != 0 and not refused):
        return
    code, out, err = run([os.path.join(args.tools, "mdbcheck"), "--keep", folder, copy])
    if code != 0:
        problems.append("%s: mdbcheck on the copy: %s%s" % (rel, out[-3000:], err[-500:]))
        return
    for dumper in ("js", "mdbtools"):  # with refused rows: no row changed or added
        compare_rows(args.tools, rel, original, copy + "." + dumper + ".json", dumper, folder, refused, problems)
    code, out, err = run([args.index_check, copy])
    if code != 0:
        problems.append("%s: index check on the copy: %s%s" % (rel, out[-3000:], err[-500:]))
    compare_properties(args.tools, rel, original, copy, problems, seen_props)


def check_ace_file(args, rel, folder, problems):
    _, password, _, _, allowed = ace.FILES[rel]
    allowed = allowed + ACE_DIFFERENCES.get(rel, [])
    original = os.path.join(args.corpus, rel)
    copy = os.path.join(folder, os.path.basename(rel)[:-6] + ".copy.accdb")
    env = dict(os.environ)
    env.pop("TABFIXER_PASSWORD", None)
    if password:
        env["TABFIXER_PASSWORD"] = password
    code, out, err = run([args.jetcopy, original, copy], env)
    sys.stdout.write(out)
    if code != 0:
        problems.append("%s: jetcopy exit %d: %s" % (rel, code, err.strip()[-2000:]))
        return
    found = []
    if rel in ace.NO_JS:
        wanted, got = ace.jetdump(args, original)["format"], ace.jetdump(args, copy)["format"]
    else:
        wanted, got = ace.dump_format(args.tools, original, password), ace.dump_format(args.tools, copy, password)
    if got != wanted:
        found.append("format %s, expected %s" % (got, wanted))
    wanted_sort = ace.SORTS[rel][0] if rel in ace.SORTS else ace.sort_order(original)
    if ace.sort_order(copy) != wanted_sort:
        found.append("sorts %s, expected %s" % (ace.sort_order(copy), wanted_sort))
    if password:
        found += ace.encryption_problems(copy)
        found += ace.compare_encrypted(args.tools, original, copy, password, folder, allowed)
    else:
        if rel in ace.NO_JS:
            code, out, err = run([os.path.join(args.tools, "mdbdump-mdbtools"), copy])
            if code != 0 or json.loads(out)["errors"]:
                found.append("mdbdump-mdbtools exit %d: %s%s" % (code, out[-2000:], err[-500:]))
        else:
            code, out, err = run([os.path.join(args.tools, "mdbcheck"), copy])
            if code != 0:
                found.append("mdbcheck exit %d:\n%s%s" % (code, out[-2000:], err[-500:]))
        for dumper in ("mdbtools",) if rel in ace.NO_JS else ("js", "mdbtools"):
            code, out, err = run([os.path.join(args.tools, "mdbcompare"), "--dumper", dumper, "--examples", "1000000",
                                  original, copy])
            if code == 2:
                found.append("mdbcompare --dumper %s failed: %s" % (dumper, err.strip()[-1000:]))
                continue
            found += ["%s: %s" % (dumper, p) for p in ace.explain(ace.cc.differences(out), allowed)]
        wanted, got = ace.complex_values(ace.jetdump(args, original)), ace.complex_values(ace.jetdump(args, copy))
        for key in sorted(set(wanted) | set(got)):
            if wanted.get(key) != got.get(key):
                found.append("complex values of %s.%s: %s, expected %s" %
                             (key[0], key[1], str(got.get(key))[:300], str(wanted.get(key))[:300]))
    code, out, err = run([args.index_check, copy], env)
    faults = [line for line in (out + err).splitlines() if line.startswith(("DIFFERS", "not covered"))]
    if code != 0 or faults or "index entries reproduced" not in out:
        found.append("index check exit %d: %s" % (code, (faults or [out + err])[:5]))
    problems += ["%s: %s" % (rel, p) for p in found]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--jetcopy", required=True)
    ap.add_argument("--index-check", required=True)
    ap.add_argument("--jetdump", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--tools", required=True)
    ap.add_argument("files", nargs="*")
    args = ap.parse_args()
    sys.path.insert(0, os.path.join(args.tools, "lib"))
    global canon
    import mdbcanon as canon
    files = args.files or oracle_test.corpus_files(args.corpus, oracle_test.JET_FOLDERS) + list(ace.FILES)
    problems, seen_refused, seen_props = [], set(), set()
    for rel in files:
        with tempfile.TemporaryDirectory(prefix="jetcopy-") as folder:
            before = len(problems)
            if rel.lower().endswith(".accdb"):
                check_ace_file(args, rel, folder, problems)
            else:
                check_file(args, rel, folder, problems, seen_refused, seen_props)
            print("%s %s" % ("ok  " if len(problems) == before else "FAIL", rel), flush=True)
    if not args.files:
        for rel in sorted(set(REFUSED) - seen_refused):
            problems.append("REFUSED lists %s, but its copy refused other rows or none" % rel)
        for rel, tables in sorted(PROP_EXCEPTIONS.items()):
            for table in sorted(set(tables) - {t for r, t in seen_props if r == rel}):
                problems.append("PROP_EXCEPTIONS lists %s table %r, but its properties are equal" % (rel, table))
    for problem in problems:
        print("PROBLEM: " + problem)
    print("%d files, %d problems" % (len(files), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
