#!/usr/bin/env python3
"""Writes text_code_tables.cpp: the index code tables of the Jet 4 "General legacy"
sort order (from collation/general-legacy.tsv), of the "General" sort order of Access
2010 and later (from collation/general.tsv) and of the Jet 3 "General" sort order
(from Appendix B of jet-format.md).

Usage: make_text_code_tables.py SHARED_DIR OUTPUT_CPP

The two UTF-16 tables are stored as runs of code units whose class, extra bytes and
flag agree and whose inline bytes count up by one: 65536 code units fit in about 4000
runs (legacy) and 16000 runs (General) of 12 bytes. The last four inline bytes sit in
the run; the bytes before them (codes of 6 and 8 bytes) and the extra bytes sit in a
byte pool shared by the table's runs.
"""
import re
import sys

CLASSES = {'X': 'kIgnored', 'S': 'kSimple', 'I': 'kInternational', 'Q': 'kInternational',
           'U': 'kUnprintable', 'P': 'kModifier', 'Z': 'kCrazy'}
JET3_CLASSES = {'S': 'kSimple', 'G': 'kSimple', 'I': 'kInternational', 'X': 'kIgnored'}

# Corrections of Appendix B from keys Access wrote into corpus indexes: a NUL
# byte inside a value sorts like the other control characters (MSysAccessObjects
# key "Lock" + NUL in three Jet 3 files).
JET3_CORRECTIONS = {0x00: '10'}


def read_utf16_rows(path):
    rows = []
    for line in open(path, encoding='utf-8'):
        if line.startswith('#'):
            continue
        fields = line.rstrip('\n').split('\t') + [''] * 4
        code, cls, inline, extra, flag = fields[:5]
        rows.append((int(code, 16), cls, inline, extra, flag))
    if [r[0] for r in rows] != list(range(0x10000)):
        sys.exit('%s does not list every code unit once, in order' % path)
    return rows


def letter_counts(rows):
    """How many characters each code unit stands for: a ligature or digraph
    whose inline bytes are the codes of several other characters (ß = s s,
    ﬃ = f f i) counts as that many, as Access counts positions in a key
    (Northwind's "NuNuCa Nuß-Nougat-Creme": the hyphen sits at position 11)."""
    codes = {inline for _, cls, inline, _, _ in rows if cls in 'SIZ' and inline}

    def most_pieces(hexbytes):
        if not hexbytes:
            return 0
        best = -1
        for k in range(2, len(hexbytes) + 1, 2):
            if hexbytes[:k] in codes:
                rest = most_pieces(hexbytes[k:])
                if rest >= 0:
                    best = max(best, rest + 1)
        return best

    return {code: max(1, most_pieces(inline)) if cls in 'SIZ' and len(inline) > 2 else 1
            for code, cls, inline, _, _ in rows}


def utf16_runs(rows):
    letters = letter_counts(rows)
    runs = []
    for code, cls, inline, extra, flag in rows:
        value = int(inline, 16) if inline else 0
        last = runs[-1] if runs else None
        if (last and last['cls'] == cls and last['inline_len'] == len(inline) // 2
                and last['extra'] == extra and last['flag'] == flag
                and last['letters'] == letters[code]
                and last['first'] + last['count'] == code
                and (not inline or (last['inline'] + last['count'] == value
                                    and (value & 0xFFFFFFFF) >= last['count']))):
            last['count'] += 1
            continue
        runs.append(dict(first=code, count=1, cls=cls, inline_len=len(inline) // 2,
                         inline=value, extra=extra, flag=flag, letters=letters[code]))
    return runs


def pool_place(pool, piece):
    """Where `piece` starts in the byte pool, appending it when it is not there yet."""
    if not piece:
        return 0
    at = pool.find(piece)
    if at < 0:
        at = len(pool)
        pool += piece
    return at


def utf16_lines(runs, pool):
    for r in runs:
        extra = bytes.fromhex(r['extra'])
        high = (r['inline'] >> 32).to_bytes(max(0, r['inline_len'] - 4), 'big')
        if len(extra) > 3 or r['inline_len'] > 8 or r['letters'] > 7:
            sys.exit('code longer than the table format allows at %04X' % r['first'])
        at = pool_place(pool, high + extra)
        if at > 0xFFFF:
            sys.exit('byte pool too large at %04X' % r['first'])
        flag = int(r['flag'], 16) if r['flag'] else 0
        yield ('    {0x%08X, 0x%04X, %d, %d, %s, %d, %d, %d, %d},'
               % (r['inline'] & 0xFFFFFFFF, r['first'], r['count'], at, CLASSES[r['cls']],
                  len(extra), flag, r['inline_len'], r['letters']))


def write_utf16_table(out, name, rows):
    runs = utf16_runs(rows)
    pool = bytearray()
    lines = list(utf16_lines(runs, pool))
    out.write('const CodeRun k%sRuns[] = {\n' % name)
    out.write('\n'.join(lines))
    out.write('\n};\nconst uint8_t k%sBytes[] = {' % name)
    for k in range(0, len(pool), 16):
        out.write('\n    ' + ' '.join('0x%02X,' % b for b in pool[k:k + 16]))
    out.write('\n};\nconst CodeTable k%s = {k%sRuns, %d, k%sBytes};\n\n'
              % (name, name, len(runs), name))


def read_jet3_cells(path):
    text = open(path, encoding='utf-8').read()
    start = text.index('## Appendix B')
    end = text.index('## Appendix C')
    cells = {}
    for match in re.finditer(r'^\| ([0-9A-F])_ \|(.*)\|$', text[start:end], re.M):
        high = int(match.group(1), 16)
        values = [v.strip() for v in match.group(2).split('|')]
        if len(values) != 16:
            sys.exit('Appendix B row %s_ has %d cells' % (match.group(1), len(values)))
        for low, value in enumerate(values):
            cells[high * 16 + low] = value
    if sorted(cells) != list(range(256)):
        sys.exit('Appendix B does not give all 256 bytes')
    return cells


def significant_letters(cells):
    return {cells[b][:-1] for b in range(256) if cells[b].endswith('*')}


# A class G letter counts once for the filler nibbles; an expansion such as
# ß = "ss" counts each significant letter it expands to (Northwind's
# "...großmärkte" key has two more fillers than ß as one plain letter gives).
def jet3_lines(cells):
    cells = {**cells, **JET3_CORRECTIONS}
    significant = significant_letters(cells)
    for byte in range(256):
        value = cells[byte]
        if value in ('–', '-'):
            cls, inline, extra = 'X', '', 0
        elif value.endswith('*'):
            cls, inline, extra = 'G', value[:-1], 0
        elif '/' in value:
            cls, inline, extra = 'I', value.split('/')[0], int(value.split('/')[1], 16)
        else:
            cls, inline, extra = 'S', value, 0
        if not re.fullmatch(r'([0-9A-F]{2}){0,2}', inline):
            sys.exit('Appendix B cell %02X unreadable: %s' % (byte, value))
        letters = [inline[k:k + 2] for k in range(0, len(inline), 2)]
        counted = sum(letter in significant for letter in letters) if cls in 'SG' else 0
        yield ('    {CodeClass3::%s, %d, 0x%04X, 0x%X, %d},  // %02X'
               % (JET3_CLASSES[cls], len(inline) // 2, int(inline or '0', 16), extra, counted, byte))


def main():
    shared, output = sys.argv[1], sys.argv[2]
    legacy = read_utf16_rows(shared + '/collation/general-legacy.tsv')
    general = read_utf16_rows(shared + '/collation/general.tsv')
    jet3 = read_jet3_cells(shared + '/jet-format.md')
    with open(output, 'w', encoding='utf-8') as out:
        out.write('// Generated by tools/make_text_code_tables.py from collation/general-legacy.tsv,\n'
                  '// collation/general.tsv and Appendix B of jet-format.md. Regenerate instead of editing.\n'
                  '#include "dbengine/index/text_code_tables.h"\n\n'
                  'namespace tabfix::jet {\n\n'
                  'using enum CodeClass;\n\n')
        write_utf16_table(out, 'GeneralLegacy', legacy)
        write_utf16_table(out, 'General', general)
        out.write('const Code3 kGeneral97Codes[256] = {\n')
        out.write('\n'.join(jet3_lines(jet3)))
        out.write('\n};\n\n}  // namespace tabfix::jet\n')


if __name__ == '__main__':
    main()
