#!/usr/bin/env python3
"""jetcopy on every Jet file of the corpus (jet3/, jet4/, encrypted/).

For each file the copy must
  - pass mdbcheck (both independent readers read it and agree),
  - equal the original under mdbcompare with both dumpers,
  - hold in every index exactly the entries the key builder makes from its
    rows (jetcopy_index_check),
  - show the same table and column properties as the original in mdbtools'
    mdb-prop (relation attributes are compared by mdbcompare).

A Jet 3 original is compared as the Jet 4 file it becomes: format JET4 and
text columns of twice the bytes (two bytes a character). Every other allowed
difference is listed below with its file and reason, and must still occur,
so that the lists cannot go stale.

usage: jetcopy_corpus_test.py --jetcopy BIN --index-check BIN --corpus DIR --tools DIR [FILE...]
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

PASSWORDS = {
    "encrypted/jet4_password_mdbreader_V2003_with-password.mdb": "password",
    "encrypted/jet4_password_ucanaccess.mdb": "ucanaccess",
    "jet4/hotel_reservation_jaypabs.mdb": "12345",
    "jet4/kbfakt5_german.mdb": "chopper",
}

# Rows the copy refuses, as Jet refuses them on AddNew/Update: file -> (rows,
# the refusal's number, reason). The copy then holds every other row.
REFUSED = {
    "jet3/cddatabase_german_biederdb.mdb": (17, 3315, "zero-length text in fields whose AllowZeroLength is No"),
    "jet4/kbfakt5_german.mdb": (2, 3315, "zero-length text in fields whose AllowZeroLength is No"),
}

# The writer records Required (and AllowZeroLength for text) for every field,
# as Jet does for a field made through DAO; an original without the property
# reads as "no" all the same. Such a line of the copy is dropped before the
# comparison when the original lacks the property.
IMPLIED = ("Required: no", "AllowZeroLength: no")
# Jet 3 has no UnicodeCompression property; a text column of the Jet 4 copy
# has it (Jet 3 text becomes compressed Jet 4 text).
IMPLIED_JET3 = IMPLIED + ("UnicodeCompression: yes",)

# Where mdb-prop misreads the original: file -> {table: reason}.
PROP_EXCEPTIONS = {
    "jet3/biblio_skcontrols_dblist.mdb": {
        "Authors": "the catalog row of Authors has no property data (LvProp is null in both readers' "
                   "MSysObjects); mdb-prop prints another object's four table properties for it",
    },
}


def corpus_files(corpus):
    out = []
    for folder in ("jet3", "jet4", "encrypted"):
        for name in sorted(os.listdir(os.path.join(corpus, folder))):
            if name.lower().endswith(".mdb"):
                out.append(folder + "/" + name)
    return out


def run(cmd, env=None):
    p = subprocess.run(cmd, capture_output=True, env=env, timeout=1800)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def as_jet4(dump):
    """The dump of a Jet 3 file as the Jet 4 copy's dump must read."""
    dump["format"] = "JET4"
    for table in dump["tables"].values():
        for column in table["columns"]:
            if column["type"] == "text":
                column["size"] *= 2
    return dump


def compare_rows(tools, rel, original, copy_dump, dumper, folder, subset, problems):
    code, out, err = run([os.path.join(tools, "mdbdump-" + dumper), original])
    if code != 0:
        problems.append("%s: mdbdump-%s of the original failed: %s" % (rel, dumper, err.strip()[:500]))
        return
    dump = json.loads(out)
    if dump["format"] == "JET3":
        dump = as_jet4(dump)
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


def compare_properties(rel, original, copy, problems, seen):
    implied = IMPLIED_JET3 if rel.startswith("jet3/") or "jet3_" in rel else IMPLIED
    code, out, err = run(["mdb-tables", "-1", original])
    if code != 0:
        problems.append("%s: mdb-tables failed: %s" % (rel, err.strip()))
        return
    for table in [t for t in out.splitlines() if t]:
        left, right = properties(original, table), properties(copy, table)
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
    compare_properties(rel, original, copy, problems, seen_props)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--jetcopy", required=True)
    ap.add_argument("--index-check", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--tools", required=True)
    ap.add_argument("files", nargs="*")
    args = ap.parse_args()
    files = args.files or corpus_files(args.corpus)
    problems, seen_refused, seen_props = [], set(), set()
    for rel in files:
        with tempfile.TemporaryDirectory(prefix="jetcopy-") as folder:
            before = len(problems)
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
