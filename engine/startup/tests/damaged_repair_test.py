#!/usr/bin/env python3
"""Repairs of seeded damage to the header, the catalog and the page maps.

For each file and kind of damage: a copy of the file is damaged, tabfixer runs
on it as the front end runs it (normal runs until logTE.TXT exists, data-only
runs after, until REPAOK.TXT), and the target must pass mdbcheck and hold
every row either reader reads from the intact file: such damage touches no
page of the rows. A table whose catalog row is lost may come back under
another name, so rows are compared over all tables ("" and Null alike, the
field rule of the copy).

usage: damaged_repair_test.py --tabfixer BIN --tools DIR --seed N FILE...
"""

import argparse
import collections
import hashlib
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

MAX_RUNS = 12
FLIPPED_BYTES = 16


def page_size(data):
    return 2048 if data[0x14] == 0 else 4096


def pages_where(data, wanted):
    size = page_size(data)
    return [n for n in range(1, len(data) // size) if wanted(data[n * size:(n + 1) * size])]


def flip(data, page, rng, first=0, last=None):
    size = page_size(data)
    last = size if last is None else last
    for _ in range(FLIPPED_BYTES):
        at = page * size + rng.randrange(first, last)
        data[at] ^= rng.randrange(1, 256)
    return "page %d, %d bytes flipped in %d..%d" % (page, FLIPPED_BYTES, first, last)


def damage_header(data, rng):
    if rng.random() < 0.5:
        data[4:19] = bytes(15)
        return "header signature wiped"
    return "header: " + flip(data, 0, rng, 0x18, 0x7E)


def damage_catalog(data, rng):
    # Data pages of the catalog: owner field is its definition, page 2.
    pages = pages_where(data, lambda p: p[0] == 1 and struct.unpack_from("<I", p, 4)[0] == 2)
    page = rng.choice(pages)
    size = page_size(data)
    data[page * size:(page + 1) * size] = bytes(size)
    return "catalog data page %d zeroed" % page


def damage_page_maps(data, rng):
    # Usage maps: rows on data pages owned by no table, and bitmap pages.
    pages = pages_where(data, lambda p: (p[0] == 1 and struct.unpack_from("<I", p, 4)[0] == 0) or p[0] == 5)
    return "page map: " + flip(data, rng.choice(pages), rng)


DAMAGE = {"header": damage_header, "catalog": damage_catalog, "page maps": damage_page_maps}


def rows(tools, reader, path):
    run = subprocess.run([os.path.join(tools, "mdbdump-" + reader), path], capture_output=True, text=True)
    if run.returncode == 2:
        return collections.Counter()
    counter = collections.Counter()
    for table in json.loads(run.stdout)["tables"].values():
        counter.update(json.dumps([None if v == "" else v for v in row]) for row in table["rows"])
    return counter


def repair(tabfixer, source, target, program_dir):
    env = dict(os.environ, TABFIXER_WINDOW="none", TABDESK_PROGRAM_DIR=program_dir)
    folder = os.path.dirname(target)
    for _ in range(MAX_RUNS):
        flag = "TRUE" if os.path.exists(os.path.join(folder, "logTE.TXT")) else "FALSE"
        last = subprocess.run([tabfixer, "%s?%s? %s" % (source, target, flag)], env=env,
                              capture_output=True, text=True, errors="replace")
        if os.path.exists(os.path.join(folder, "REPAOK.TXT")):
            return None
    return "no done marker after %d runs; last run: %s" % (MAX_RUNS, last.stderr.strip()[-500:])


def check(args, original, kind, rng):
    with tempfile.TemporaryDirectory(prefix="damaged_repair_") as work:
        data = bytearray(open(original, "rb").read())
        what = DAMAGE[kind](data, rng)
        source = os.path.join(work, "alt.mdb")
        open(source, "wb").write(data)
        os.mkdir(os.path.join(work, "prog"))
        os.mkdir(os.path.join(work, "ziel"))
        target = os.path.join(work, "ziel", "neu.mdb")
        before = hashlib.sha256(data).hexdigest()
        problem = repair(args.tabfixer, source, target, os.path.join(work, "prog"))
        if problem is None and hashlib.sha256(open(source, "rb").read()).hexdigest() != before:
            problem = "the source was changed"
        if problem is None:
            checked = subprocess.run([os.path.join(args.tools, "mdbcheck"), target], capture_output=True, text=True)
            if checked.returncode != 0:
                problem = "mdbcheck: " + (checked.stdout + checked.stderr)[-1500:]
        if problem is None:
            for reader in ("mdbtools", "js"):
                missing = rows(args.tools, reader, original) - rows(args.tools, reader, target)
                if missing:
                    problem = "%d rows %s reads from the intact file are not in the target, e.g. %s" % (
                        sum(missing.values()), reader, [r[:120] for r in list(missing)[:2]])
                    break
        return what, problem


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tabfixer", required=True)
    parser.add_argument("--tools", required=True)
    parser.add_argument("--seed", type=int, required=True)
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    failed = total = 0
    for original in args.files:
        for kind in DAMAGE:
            what, problem = check(args, original, kind, rng)
            total += 1
            failed += problem is not None
            print("%s %s: %s%s" % ("FAIL" if problem else "ok  ", os.path.basename(original), what,
                                   "\n    " + problem if problem else ""))
    print("%d of %d damaged copies repaired" % (total - failed, total))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
