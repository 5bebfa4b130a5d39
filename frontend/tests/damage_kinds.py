"""Seeded damage to copies of Jet files, one kind per copy, and the rows the
independent readers read from a file.

Each kind takes the file's bytes (a bytearray, changed in place) and a
random.Random, and returns what it did, or None when the file has no page of
that kind. Page types: 0x01 data, 0x02 table definition, 0x05 page map; a
data page names its table's definition page at offset 4.
"""

import collections
import json
import os
import re
import struct
import subprocess

FLIPPED_BYTES = 16


def page_size(data):
    return 2048 if data[0x14] == 0 else 4096


def pages(data):
    size = page_size(data)
    for n in range(3, len(data) // size):
        yield n, data[n * size:(n + 1) * size]


def owner(page):
    return struct.unpack_from("<I", page, 4)[0]


def definition_pages(data):
    return [n for n, p in pages(data) if p[0] == 2 and p[1] == 1]


def data_pages(data):
    return [n for n, p in pages(data) if p[0] == 1 and owner(p) > 2 and b"LVAL" not in p]


def long_value_pages(data):
    return [n for n, p in pages(data) if p[0] == 1 and b"LVAL" in p]


def map_pages(data):
    return [n for n, p in pages(data) if (p[0] == 1 and owner(p) == 0) or p[0] == 5]


def catalog_pages(data):
    size = page_size(data)
    return [n for n in range(1, len(data) // size) if data[n * size] == 1 and owner(data[n * size:(n + 1) * size]) == 2]


def flip(data, page, rng, first=0, last=None):
    size = page_size(data)
    last = size if last is None else last
    for _ in range(FLIPPED_BYTES):
        data[page * size + rng.randrange(first, last)] ^= rng.randrange(1, 256)
    return "page %d, %d bytes flipped" % (page, FLIPPED_BYTES)


def zero(data, page):
    size = page_size(data)
    data[page * size:(page + 1) * size] = bytes(size)
    return "page %d zeroed" % page


def on_page(kind, finder, how):
    def damage(data, rng):
        found = finder(data)
        if not found:
            return None
        page = rng.choice(found)
        return kind + ": " + (zero(data, page) if how == "zero" else
                              flip(data, page, rng) if how == "flip" else
                              zero(data, page) if rng.random() < 0.5 else flip(data, page, rng))
    return damage


def header(data, rng):
    if rng.random() < 0.5:
        data[4:19] = bytes(15)
        return "header: signature wiped"
    # The masked area from the version on: dates, code page, sort order, password.
    return "header: " + flip(data, 0, rng, 0x18, 0x7E)


def row_offsets(data, rng):
    found = data_pages(data)
    if not found:
        return None
    page = rng.choice(found)
    size = page_size(data)
    start = 14 if size == 4096 else 10
    count = struct.unpack_from("<H", data, page * size + start - 2)[0]
    if count == 0:
        return None
    for _ in range(min(4, count)):
        at = page * size + start + 2 * rng.randrange(count)
        struct.pack_into("<H", data, at, rng.randrange(0x10000))
    return "row offsets of page %d garbled" % page


def truncate(data, rng):
    size = page_size(data)
    count = len(data) // size
    keep = rng.randrange(max(4, count // 2), count)
    del data[keep * size:]
    return "cut to %d of %d pages" % (keep, count)


# The kinds for repairs that must tell the truth.
TRUTH_KINDS = [
    ("definition", on_page("definition", definition_pages, "either")),
    ("data", on_page("data", data_pages, "either")),
    ("long values", on_page("long values", long_value_pages, "either")),
    ("page map", on_page("page map", map_pages, "either")),
    ("truncation", truncate),
]

# The kinds of the damage benchmark.
BENCH_KINDS = [
    ("header", header),
    ("data bytes", on_page("data", data_pages, "flip")),
    ("data page", on_page("data", data_pages, "zero")),
    ("row offsets", row_offsets),
    ("definition", on_page("definition", definition_pages, "either")),
    ("page map", on_page("page map", map_pages, "either")),
    ("long values", on_page("long values", long_value_pages, "either")),
    ("catalog", on_page("catalog", catalog_pages, "zero")),
    ("truncation", truncate),
]


# "" and Null alike (the copy's field rule); the bytes Windows-1252 leaves
# undefined read as "?", a C1 control or U+FFFD depending on reader and format.
def canonical(value):
    if value == "":
        return None
    if isinstance(value, str):
        return re.sub("[\x80-\x9f\ufffd]", "?", value)
    return value


def rows_by_table(tools, reader, path, system=False):
    """Table name (case folded) -> Counter of rows as JSON, or {} when the
    reader cannot read the file. With `system` the system tables come too,
    those the reader can read (it fails on some of Access's own)."""
    try:
        run = subprocess.run([os.path.join(tools, "mdbdump-" + reader)] + (["--system"] if system else []) + [path],
                             capture_output=True, text=True, timeout=300)
    except subprocess.TimeoutExpired:
        return {}
    if run.returncode not in ((0, 1) if system else (0,)) or not run.stdout.strip():
        return {}
    return {name.casefold(): collections.Counter(json.dumps([canonical(v) for v in row]) for row in table["rows"])
            for name, table in json.loads(run.stdout)["tables"].items()}
