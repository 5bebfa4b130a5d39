#!/usr/bin/env python3
"""CompactDatabase of every Jet file of the corpus, held against its source.

For every .mdb file of jet3/, jet4/ and encrypted/ the compacted copy must
- pass mdbcheck (both independent readers read it and agree);
- equal the source under mdbcompare with both dumpers (user tables, rows,
  relationships), after the source's dump is corrected where the reader is
  known to misread a value (oracle_test.EXCEPTIONS);
- hold the same saved queries with the same SQL (mdb-queries);
- hold the same catalog objects (MSysObjects rows by container path and name;
  ids, dates and owner SIDs are the new file's own), the same query rows
  (MSysQueries, object ids replaced by the object's path) and the same rows in
  every other system table (Access's object storage: MSysAccessObjects,
  MSysAccessStorage, MSysModules2, ...).

Not compared: MSysACEs (the new file's accounts own its objects) and the
property data (LvProp) of tables, which the writer stores anew from the
table's properties. Where a difference is allowed, ALLOWED names the file,
the check, the difference and why; an allowed difference that no longer
occurs fails the test, so the list cannot go stale.

usage: compact_corpus_test.py --compact BIN --jetdump BIN --corpus DIR --tools DIR [FILE...]
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

# The corpus passwords and the values the readers are known to misread
# (EXCEPTIONS), shared with the reader test of our dump.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "tests"))
import oracle_test  # noqa: E402

PASSWORDS = oracle_test.PASSWORDS


# (file, check, the start of the line the check reports) -> why it is right.
ALLOWED = {}

# Jet's 0x11 column type (MSysAccessObjects.Data, Access's object storage):
# a new table cannot have it, so the copy holds the same bytes in an OLE
# column. The rows are compared all the same.
for _file in ("jet4/adressen_german_wwrk.mdb", "jet4/cms_chinese_asp_sample.mdb",
              "jet4/hotel_reservation_jaypabs.mdb", "jet4/jackcess_compIndexTestV2000.mdb",
              "jet4/jackcess_delColTestV2000.mdb", "jet4/jackcess_fixedNumericTestV2000.mdb",
              "jet4/jackcess_indexTestV2000.mdb", "jet4/jackcess_test2V2000.mdb",
              "jet4/jackcess_testIndexPropertiesV2000.mdb", "jet4/jackcess_testV2000.mdb",
              "jet4/kbfakt5_german.mdb", "jet4/northwind_jet4_kbfakt.mdb", "jet4/skupstina_serbian_latin.mdb",
              "jet4/testdatenbank_german_loeffelmann.mdb", "jet4/tika_testAccess2_2000.mdb",
              "encrypted/jet4_rc4_jackcessencrypt_db-enc.mdb"):
    ALLOWED[(_file, "objects", "system table: MSysAccessObjects columns ")] = \
        "0x11 column stored as OLE: the writer makes no 0x11 columns"

# A report of the same name as the query: mdb-queries takes whichever catalog
# row of that name it reads first, and the copy's rows lie in another order
# (on either side it may print the report's empty "SELECT  FROM"). The
# query's rows in MSysQueries are compared under "objects".
for _file, _names in (("jet3/northwind_jet3_mdbtestdata.mdb",
                       ("Catalog", "Employee Sales by Country", "Products by Category",
                        "Summary of Sales by Year")),
                      ("jet4/northwind_jet4_kbfakt.mdb", ("Products by Category",))):
    for _name in _names:
        ALLOWED[(_file, "queries", "query: %s differs: " % _name)] = "a report of the same name"

# Jet's own objects: a new file has them already and keeps its own rows.
JET_OBJECTS = {"/Tables", "/Databases", "/Relationships", "/Databases/MSysDb"}
ROOT = 0x0F000000
NOT_COMPARED = {"Id", "ParentId", "DateCreate", "DateUpdate", "Owner"}
TABLE, RELATIONSHIP = 1, 8


run = oracle_test.run_text


def compact(binary, source, target, rel):
    env = dict(os.environ)
    env.pop("TABFIXER_PASSWORD", None)
    if rel in PASSWORDS:
        env["TABFIXER_PASSWORD"] = PASSWORDS[rel]  # never on the command line
    code, out, err = run([binary, source, target], env)
    if code != 0:
        raise RuntimeError("compact_file exit %d: %s" % (code, err.strip()[:2000]))
    return json.loads(out)


def queries(path):
    code, out, err = run(["mdb-queries", "-L", "-1", path])
    if code != 0:
        raise RuntimeError("mdb-queries -L exit %d: %s" % (code, err.strip()[:500]))
    result = {}
    for name in [line for line in out.split("\n") if line]:
        code, sql, err = run(["mdb-queries", path, name])
        result[name] = sql.strip() if code == 0 else "<mdb-queries exit %d: %s>" % (code, err.strip()[:200])
    return result


def dump(tools, dumper, path, options):
    code, out, err = run([os.path.join(tools, "mdbdump-" + dumper), "--hash-binary-over", "256"] + options + [path])
    if code == 2:
        raise RuntimeError("mdbdump-%s exit 2: %s" % (dumper, err.strip()[:500]))
    return json.loads(out)


def saved(doc, tmp, name):
    path = os.path.join(tmp, name)
    with open(path, "w", encoding="utf-8") as fh:
        json.dump(doc, fh, sort_keys=True, ensure_ascii=False)
    return path


def system_dump(tools, path):
    return oracle_test.as_jet4(dump(tools, "js", path, ["--system", "--no-relationships"]))


def rows_of(doc, table):
    t = doc["tables"].get(table)
    if t is None:
        return []
    names = [c["name"] for c in t["columns"]]
    return [dict(zip(names, row)) for row in t["rows"]]


def catalog_view(doc):
    """Object rows by container path and type, ids replaced by paths."""
    objects = rows_of(doc, "MSysObjects")
    by_id = {row["Id"]: row for row in objects}

    def path(object_id, depth=0):
        row = by_id.get(object_id)
        if object_id == ROOT or row is None or depth > 16:
            return "" if object_id == ROOT else "#%d" % object_id
        return path(row["ParentId"], depth + 1) + "/" + row["Name"]

    view = {}
    for row in objects:
        key = path(row["Id"])
        if key in JET_OBJECTS or key.startswith("/Tables/MSys") and row["Type"] == TABLE and row["Flags"] < 0:
            continue
        if row["Type"] == TABLE:
            kept = {"Flags": row["Flags"]}
        elif row["Type"] == RELATIONSHIP:
            kept = {}
        else:
            kept = {k: v for k, v in row.items() if k not in NOT_COMPARED}
        view["%s (%d)" % (key, row["Type"])] = kept
    return view, path


def query_rows(doc, path):
    rows = []
    for row in rows_of(doc, "MSysQueries"):
        row = {k: v for k, v in row.items() if v is not None}  # Jet 3 has no LvExtra
        row["ObjectId"] = path(row["ObjectId"])
        rows.append(json.dumps(row, sort_keys=True, ensure_ascii=False))
    return sorted(rows)


def other_system_tables(doc):
    return {name: t for name, t in doc["tables"].items()
            if name.startswith("MSys") and name not in ("MSysObjects", "MSysQueries", "MSysACEs", "MSysRelationships")}


def differences(before, after, label):
    """One line per key whose value differs between two dicts."""
    out = []
    for key in sorted(set(before) | set(after)):
        if key not in after:
            out.append("%s: %s missing in the copy" % (label, key))
        elif key not in before:
            out.append("%s: %s only in the copy" % (label, key))
        elif before[key] != after[key]:
            out.append("%s: %s differs: %s -> %s" % (label, key, str(before[key])[:300], str(after[key])[:300]))
    return out


def unreadable_for_js(doc):
    return sorted(e.split('"')[1] for e in doc["errors"] if e.startswith('table "'))


def our_dump(jetdump, path, rel, options):
    env = dict(os.environ)
    env.pop("TABFIXER_PASSWORD", None)
    if rel in PASSWORDS:
        env["TABFIXER_PASSWORD"] = PASSWORDS[rel]
    code, out, err = run([jetdump, "--hash-binary-over", "256"] + options + [path], env)
    if code != 0:
        raise RuntimeError("jetdump exit %d: %s" % (code, err.strip()[:500]))
    return json.loads(out)


def check_objects(args, rel, source, target):
    a = system_dump(args.tools, source)
    b = system_dump(args.tools, target)
    problems = []
    if b["errors"]:
        problems.append("system dump errors in the copy: %s" % b["errors"])
    # Neither reader reads Jet's 0x11 column type (MSysAccessObjects.Data),
    # which the copy holds as an OLE column: the source is read by our engine
    # there, the copy by mdb-reader.
    for name in unreadable_for_js(a):
        ours = our_dump(args.jetdump, source, rel, ["--system", "--table", name])["tables"].get(name)
        theirs = dump(args.tools, "js", target, ["--system", "--table", name])["tables"].get(name)
        b["tables"].pop(name, None)
        if ours is None or theirs is None or sorted(ours["rows"]) != sorted(theirs["rows"]):
            problems.append("system table: %s rows differ (source read by jetdump)" % name)
        elif ours["columns"] != theirs["columns"]:
            problems.append("system table: %s columns %s -> %s" % (name, ours["columns"], theirs["columns"]))
    view_a, path_a = catalog_view(a)
    view_b, path_b = catalog_view(b)
    problems += differences(view_a, view_b, "MSysObjects")
    qa, qb = query_rows(a, path_a), query_rows(b, path_b)
    if qa != qb:
        missing = sorted(set(qa) - set(qb))
        extra = sorted(set(qb) - set(qa))
        problems.append("MSysQueries: %d rows missing, %d new; first missing %s, first new %s"
                        % (len(missing), len(extra), missing[:1], extra[:1]))
    problems += differences(other_system_tables(a), other_system_tables(b), "system table")
    return problems


def check_file(args, rel, tmp):
    source = os.path.join(args.corpus, rel)
    target = os.path.join(tmp, "kompakt.mdb")
    if os.path.exists(target):
        os.remove(target)
    report = compact(args.compact, source, target, rel)
    found = {}
    code, out, err = run([os.path.join(args.tools, "mdbcheck"), target])
    found["mdbcheck"] = [] if code == 0 else ["mdbcheck exit %d: %s" % (code, (out + err)[-1500:])]
    found["mdbcompare"] = []
    for dumper in ("js", "mdbtools"):
        left = oracle_test.as_jet4(dump(args.tools, dumper, source, []))
        found["mdbcompare"] += ["reader exception matched nothing: %r" % (ex,)
                                for ex, hits in oracle_test.corrected(canon, left, dumper, rel) if hits == 0]
        right = dump(args.tools, dumper, target, [])
        code, out, err = run([os.path.join(args.tools, "mdbcompare"), "-q", saved(left, tmp, "left.json"),
                              saved(right, tmp, "right.json")])
        if code != 0:
            found["mdbcompare"].append("mdbcompare (%s dumps) exit %d: %s" % (dumper, code, (out + err)[:1500]))
    found["queries"] = differences(queries(source), queries(target), "query")
    found["objects"] = check_objects(args, rel, source, target)
    return report, found


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--compact", required=True)
    ap.add_argument("--jetdump", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--tools", required=True)
    ap.add_argument("files", nargs="*", help="corpus-relative files (default: all)")
    args = ap.parse_args()
    sys.path.insert(0, os.path.join(args.tools, "lib"))
    global canon
    import mdbcanon as canon
    files = args.files or oracle_test.corpus_files(args.corpus, oracle_test.JET_FOLDERS)
    passed = {"mdbcheck": 0, "mdbcompare": 0, "queries": 0, "objects": 0}
    allowed_seen = set()
    failed = 0
    started = time.monotonic()
    for rel in files:
        with tempfile.TemporaryDirectory() as tmp:
            try:
                report, found = check_file(args, rel, tmp)
            except (RuntimeError, OSError, ValueError, subprocess.TimeoutExpired) as e:
                print("FAIL %s\n     %s" % (rel, str(e).replace("\n", "\n     ")))
                failed += 1
                continue
        problems = []
        for check, lines in found.items():
            unexplained = []
            for line in lines:
                allowed = [k for k in ALLOWED if k[:2] == (rel, check) and line.startswith(k[2])]
                allowed_seen.update(allowed)
                if not allowed:
                    unexplained.append(line)
            passed[check] += not unexplained
            problems += ["%s: %s" % (check, line) for line in unexplained]
        print("%-4s %s  %s" % ("ok" if not problems else "FAIL", rel, json.dumps(report)))
        for p in problems:
            print("     " + p.replace("\n", "\n     "))
        failed += bool(problems)
    for stale in sorted(set(k for k in ALLOWED if k[0] in files) - allowed_seen):
        print("FAIL allowed difference no longer occurs: %r" % (stale,))
        failed += 1
    print("compacted %d files: mdbcheck %d, mdbcompare equal %d, queries same %d, objects same %d; %.0f s"
          % (len(files), passed["mdbcheck"], passed["mdbcompare"], passed["queries"], passed["objects"],
             time.monotonic() - started))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
