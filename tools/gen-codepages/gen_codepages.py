#!/usr/bin/env python3
"""Rebuilds the four code-page tables in resources/codepages from public data in Debian packages.

Run by hand, never by the build:

    python3 tools/gen-codepages/gen_codepages.py [--out DIR]

Sources (Debian packages):
  opencc, libopencc-data  single-character simplified<->traditional dictionaries and the Taiwan
                          variants (opencc_dict dumps them)
  unicode-data            Unihan kSimplifiedVariant / kTraditionalVariant
  icu-devtools            ICU's Hans-Hant / Hant-Hans transliterators (through uconv)
  libc6                   glibc's iconv (CP936 and CP950): the GB2312 and Big5 pairs, and which
                          characters each code page holds

The layouts:
  CHS.bin, CHT.bin   FF FE, then 20902 little-endian UTF-16 units, entry i for U+4E00 + i
  GBORDER.bin        8178 little-endian 16-bit Big5 pairs (high byte = first byte), GB2312 rows A1-F7
  BIG5ORDER.bin      14758 little-endian 16-bit GB2312 pairs, Big5 rows A1-FE, 157 cells each
  A pair without counterpart is 0x2020 (two ASCII spaces).

--check-sources only reports whether every source is installed (exit status 3 when one is missing).
"""

import argparse
import bz2
import ctypes
import ctypes.util
import os
import shutil
import struct
import subprocess
import sys
import tempfile

FIRST = 0x4E00
LAST = 0x9FA5
NONE = 0x2020
# The program's own converters: code page 936 is glibc's CP936 and 950 its CP950, so the tables
# agree with the conversions that go through the platform wherever both reach a character.
GB_CHARSET = 'CP936'
BIG5_CHARSET = 'CP950'

OPENCC_DIR = '/usr/share/opencc'
UNIHAN_VARIANTS = '/usr/share/unicode/Unihan_Variants.txt.bz2'

GB_LEADS = range(0xA1, 0xF8)
GB_TRAILS = range(0xA1, 0xFF)
BIG5_LEADS = range(0xA1, 0xFF)
BIG5_TRAILS = list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF))


def in_range(ch):
    return ch is not None and FIRST <= ch <= LAST


# --- sources -------------------------------------------------------------------------------------

def missing_sources():
    missing = []
    for tool, package in (('opencc_dict', 'opencc'), ('uconv', 'icu-devtools')):
        if shutil.which(tool) is None:
            missing.append('%s (package %s)' % (tool, package))
    for name in ('STCharacters.ocd2', 'TSCharacters.ocd2', 'TWVariants.ocd2'):
        path = os.path.join(OPENCC_DIR, name)
        if not os.path.exists(path):
            missing.append('%s (package libopencc-data)' % path)
    if not os.path.exists(UNIHAN_VARIANTS):
        missing.append('%s (package unicode-data)' % UNIHAN_VARIANTS)
    if ctypes.util.find_library('c') is None:
        missing.append('glibc iconv')
    return missing


def opencc_characters(name, workdir):
    """The one-character dictionary `name` as {code point: [candidate code points]}."""
    src = os.path.join(OPENCC_DIR, name + '.ocd2')
    dump = os.path.join(workdir, name + '.txt')
    subprocess.run(['opencc_dict', '-i', src, '-o', dump, '-f', 'ocd2', '-t', 'text'],
                   check=True, stdout=subprocess.DEVNULL)
    table = {}
    with open(dump, encoding='utf-8') as f:
        for line in f:
            key, _, values = line.rstrip('\n').partition('\t')
            if len(key) != 1:
                continue
            table[ord(key)] = [ord(v) for v in values.split(' ') if len(v) == 1]
    return table


def unihan_variants(field):
    table = {}
    with bz2.open(UNIHAN_VARIANTS, 'rt', encoding='utf-8') as f:
        for line in f:
            if line.startswith('#') or not line.strip():
                continue
            code, key, values = line.rstrip('\n').split('\t')
            if key != field:
                continue
            # Values look like "U+53D1" or "U+53D1<kSource"; the source tag does not matter here.
            table[int(code[2:], 16)] = [int(v.split('<')[0][2:], 16) for v in values.split(' ')]
    return table


def icu_transliteration(transform, workdir):
    """{code point: [result]} for every code of the range that ICU's `transform` changes."""
    codes = list(range(FIRST, LAST + 1))
    src = os.path.join(workdir, 'range.txt')
    with open(src, 'w', encoding='utf-8') as f:
        f.write(''.join(chr(c) + '\n' for c in codes))
    out = subprocess.run(['uconv', '-f', 'utf-8', '-t', 'utf-8', '-x', transform, src],
                         check=True, stdout=subprocess.PIPE).stdout.decode('utf-8').split('\n')
    table = {}
    for c, result in zip(codes, out):
        if len(result) == 1 and ord(result) != c:
            table[c] = [ord(result)]
    return table


# --- glibc iconv ----------------------------------------------------------------------------------

class Iconv:
    def __init__(self):
        libc = ctypes.CDLL(ctypes.util.find_library('c'), use_errno=True)
        self._open = libc.iconv_open
        self._open.restype = ctypes.c_void_p
        self._open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        self._iconv = libc.iconv
        self._iconv.restype = ctypes.c_size_t
        self._iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p),
                                ctypes.POINTER(ctypes.c_size_t), ctypes.POINTER(ctypes.c_void_p),
                                ctypes.POINTER(ctypes.c_size_t)]
        self._close = libc.iconv_close
        self._close.argtypes = [ctypes.c_void_p]
        self._handles = {}

    def _handle(self, to, frm):
        key = (to, frm)
        if key not in self._handles:
            h = self._open(to.encode(), frm.encode())
            if h is None or h == ctypes.c_void_p(-1).value:
                raise RuntimeError('iconv cannot convert %s to %s' % (frm, to))
            self._handles[key] = h
        return self._handles[key]

    def convert(self, data, frm, to):
        """The converted bytes, or None when iconv refuses any part of the input."""
        h = self._handle(to, frm)
        self._iconv(h, None, None, None, None)
        inbuf = ctypes.create_string_buffer(data, len(data))
        outbuf = ctypes.create_string_buffer(64)
        inptr = ctypes.c_void_p(ctypes.addressof(inbuf))
        outptr = ctypes.c_void_p(ctypes.addressof(outbuf))
        inleft = ctypes.c_size_t(len(data))
        outleft = ctypes.c_size_t(64)
        r = self._iconv(h, ctypes.byref(inptr), ctypes.byref(inleft),
                        ctypes.byref(outptr), ctypes.byref(outleft))
        if r == ctypes.c_size_t(-1).value or inleft.value != 0:
            return None
        return outbuf.raw[:64 - outleft.value]

    def decode_pair(self, pair, charset):
        """The one Unicode character a two-byte pair stands for, or None."""
        out = self.convert(bytes(pair), charset, 'UTF-32LE')
        if out is None or len(out) != 4:
            return None
        return struct.unpack('<I', out)[0]


# --- tables ---------------------------------------------------------------------------------------

def simplified_table(sources, gb2312):
    """Entry i: U+4E00+i itself when GB2312 holds it (it is already simplified, and a name written
    with it must reach the card unchanged); otherwise the first candidate, across the sources in
    order, that is not the character itself. A counterpart outside U+4E00-U+9FA5 (or the BMP)
    leaves the character alone."""
    table = []
    for c in range(FIRST, LAST + 1):
        target = c
        if c not in gb2312:
            for source in sources:
                others = [v for v in source.get(c, []) if v != c]
                if others:
                    target = others[0]
                    break
        table.append(target if in_range(target) else c)
    return table


def traditional_table(sources, variants, big5, simplifying_to, gb2312, chs):
    """Entry i: the traditional form of U+4E00+i that a name takes.

    A character GB2312 lacks takes its usual traditional form: the first candidate of the first
    source that lists it (the character itself when that source lists it first). When Big5 (`big5`)
    lacks that form, the first form Big5 holds among, in order: the other candidates of that source,
    the Taiwan variant (`variants`) of each of them, the candidates of the later sources, the Big5
    characters that the simplified table (`chs`) turns into this one (`simplifying_to`, lowest code
    first), the character itself. When Big5 holds none, the usual form stays. Forms outside
    U+4E00-U+9FA5 are skipped.

    A GB2312 hanzi (`gb2312`) is a name character on its way to a card and back, so two rules come
    first (`name_form`): its form must simplify back to it, and a character that is a traditional
    character of its own keeps itself."""
    table = []
    decided = {'round trip': 0, 'itself': 0, 'exception': 0}
    for c in range(FIRST, LAST + 1):
        lists = [[v for v in source.get(c, []) if in_range(v)] for source in sources]
        if c in gb2312:
            target, why = name_form(c, lists, variants, big5, simplifying_to, gb2312, chs)
            if why:
                decided[why] += 1
            table.append(target)
            continue
        lists = [forms for forms in lists if forms]
        if not lists:
            table.append(c)
            continue
        usual = lists[0][0]
        target = usual
        if usual not in big5:
            target = next((v for v in fallbacks(c, lists, variants, simplifying_to) if v in big5), usual)
        table.append(target)
    return table, decided


def fallbacks(c, lists, variants, simplifying_to):
    others = lists[0][1:] + [variants[v] for v in lists[0] if in_range(variants.get(v))]
    for forms in lists[1:]:
        others += forms
    return others + simplifying_to.get(c, []) + [c]


# GB2312 hanzi whose name form the rules below do not give, each with the form it takes.
#   万 OpenCC lists 万 itself beside 萬, but as a surname and in given names it is 萬 in Taiwan and
#      Hong Kong (OpenCC's own phrase 万姓 -> 萬姓 says so too).
#   云 胜 丰 适  OpenCC lists each itself beside 雲 勝 豐 適, but in given names (李云龙, 王胜利,
#      丰子恺, 胡适) they stand for those, and that is how a traditional reader writes the name.
#   里 OpenCC lists 里 itself beside 裏; Taiwan writes 裡 (OpenCC's Taiwan variant of 裏), which
#      is how a name read on a Big5 system is expected to look.
#   冲 Big5 lacks 冲 itself; 沖 is the same character as Taiwan and Hong Kong write it, while the
#      first candidate 衝 ("to rush") belongs to another word.
NAME_FORMS = {0x4E07: 0x842C, 0x4E91: 0x96F2, 0x80DC: 0x52DD, 0x4E30: 0x8C50, 0x9002: 0x9069,
              0x91CC: 0x88E1, 0x51B2: 0x6C96}


def name_form(c, lists, variants, big5, simplifying_to, gb2312, chs):
    """The traditional form of the GB2312 hanzi c, and which rule decided it when the general rule
    would not have given it: 'exception' (NAME_FORMS), 'itself' (the first source lists c among its
    own traditional forms, as 于 范 后 余 岳: the simplified character is then also a traditional
    character, the one a name written with it means), 'round trip' (the usual form is another
    GB2312 hanzi, or simplifies to one, so a name read and written back would change: 于 -> 於 ->
    於, 锺 -> 鍾 -> 钟). The form always simplifies back to c; when no form Big5 holds does, c stays,
    and Big5 lacks it."""
    def back(t):
        return t == c or (t not in gb2312 and simplify(chs, t) == c)

    present = [forms for forms in lists if forms]
    usual = present[0][0] if present else c
    general = usual
    if present and usual not in big5:
        general = next((v for v in fallbacks(c, present, variants, simplifying_to) if v in big5), usual)
    if c in NAME_FORMS:
        target = NAME_FORMS[c]
        assert back(target) and target in big5, 'NAME_FORMS entry %04X does not hold' % c
        return target, 'exception'
    if c in lists[0] and len(lists[0]) > 1 and c in big5:
        return c, ('itself' if general != c else None)
    if back(general):
        return general, None
    candidates = [usual] + fallbacks(c, present, variants, simplifying_to)
    return next((v for v in candidates if back(v) and v in big5), c), 'round trip'


def simplify(chs, ch):
    return chs[ch - FIRST] if in_range(ch) else ch


def traditional(cht, ch):
    return cht[ch - FIRST] if in_range(ch) else ch


class Encodings:
    """GB2312 and Big5 cell by cell, through the platform's converters."""

    def __init__(self, iconv):
        self.gb_cells = [(h, l) for h in GB_LEADS for l in GB_TRAILS]
        self.big5_cells = [(h, l) for h in BIG5_LEADS for l in BIG5_TRAILS]
        self.gb_char = [iconv.decode_pair((h, l), GB_CHARSET) for h, l in self.gb_cells]
        self.big5_char = [iconv.decode_pair((h, l), BIG5_CHARSET) for h, l in self.big5_cells]
        # Unicode -> lowest code: the cells are in ascending order, so the first one seen wins.
        self.gb_code = {}
        for (h, l), ch in zip(self.gb_cells, self.gb_char):
            if ch is not None:
                self.gb_code.setdefault(ch, h << 8 | l)
        self.big5_code = {}
        for (h, l), ch in zip(self.big5_cells, self.big5_char):
            if ch is not None:
                self.big5_code.setdefault(ch, h << 8 | l)


def simplifying_to(enc, chs):
    """{character: the Big5 characters, lowest code first, that GB2312 lacks and that the
    simplified table turns into it}."""
    table = {}
    for ch in enc.big5_char:
        if ch is not None and ch not in enc.gb_code and simplify(chs, ch) != ch:
            table.setdefault(simplify(chs, ch), []).append(ch)
    return table


# GB2312 pairs whose Big5 pair is not the character table's form. 鳌 has two traditional forms in
# Big5: the usual 鰲 (F7B4, second level), which the character table gives, and 鼇 (C652, first
# level), which the pair table has always given and keeps.
KEPT_PAIRS = {0xF7A1: 0xC652}


def pair_tables(enc, chs, cht):
    # Big5 -> GB2312: the same character, else its simplified form.
    big5order = []
    for ch in enc.big5_char:
        target = NONE
        if ch is not None:
            target = enc.gb_code.get(ch, enc.gb_code.get(simplify(chs, ch), NONE))
        big5order.append(target)
    # Every source decodes Big5 A140 and GB2312 A1A1 as the ideographic space, but the Big5 full-
    # width space goes to the card as two ASCII spaces, while the GB2312 one keeps its Big5 twin.
    big5order[0] = NONE

    # GB2312 -> Big5: the character table's traditional form, so that a name converted by table
    # reads as one converted through the code pages; else the same character (lowest Big5 code).
    gborder = []
    for (h, l), ch in zip(enc.gb_cells, enc.gb_char):
        target = NONE
        if ch is not None:
            target = enc.big5_code.get(traditional(cht, ch), enc.big5_code.get(ch, NONE))
        gborder.append(KEPT_PAIRS.get(h << 8 | l, target))
    return gborder, big5order


# --- checks and output ----------------------------------------------------------------------------

def gb_index(code):
    return ((code >> 8) - 0xA1) * 94 + ((code & 0xFF) - 0xA1)


def big5_index(code):
    h, l = code >> 8, code & 0xFF
    return (h - 0xA1) * 157 + (l - 0x40 if l <= 0x7E else l - 0x62)


SAMPLES = {
    'CHS': [(0x6771, 0x4E1C), (0x570B, 0x56FD), (0x767C, 0x53D1), (0x9AEE, 0x53D1), (0x4E1C, 0x4E1C)],
    'CHT': [(0x4E1C, 0x6771), (0x56FD, 0x570B), (0x53D1, 0x767C), (0x4E07, 0x842C), (0x6771, 0x6771)],
    'GBORDER': [(0xA1A1, 0xA140), (0xB6AB, 0xAA46), (0xB9FA, 0xB0EA), (0xD5C5, 0xB169),
                (0xF7A1, 0xC652), (0xF7FE, NONE)],
    'BIG5ORDER': [(0xA140, NONE), (0xA141, 0xA3AC), (0xA440, 0xD2BB), (0xAA46, 0xB6AB),
                  (0xB0EA, 0xB9FA), (0xF9D5, NONE)],
}


def check_samples(tables):
    index = {'CHS': lambda c: c - FIRST, 'CHT': lambda c: c - FIRST,
             'GBORDER': gb_index, 'BIG5ORDER': big5_index}
    wrong = []
    for name, rows in SAMPLES.items():
        for key, want in rows:
            got = tables[name][index[name](key)]
            if got != want:
                wrong.append('%s[%04X] = %04X, expected %04X' % (name, key, got, want))
    return wrong


def write_table(path, values, header):
    with open(path, 'wb') as f:
        if header:
            f.write(b'\xff\xfe')
        f.write(struct.pack('<%dH' % len(values), *values))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default_out = os.path.normpath(os.path.join(here, '..', '..', 'resources', 'codepages'))
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--out', default=default_out, help='folder for the four .bin files')
    parser.add_argument('--check-sources', action='store_true')
    args = parser.parse_args()

    missing = missing_sources()
    if missing:
        print('missing: ' + '; '.join(missing), file=sys.stderr)
        return 3
    if args.check_sources:
        return 0

    enc = Encodings(Iconv())
    with tempfile.TemporaryDirectory() as work:
        chs = simplified_table([opencc_characters('TSCharacters', work),
                                unihan_variants('kSimplifiedVariant'),
                                icu_transliteration('Hant-Hans', work)],
                               {ch for ch in enc.gb_char if in_range(ch)})
        variants = {c: forms[0] for c, forms in opencc_characters('TWVariants', work).items()
                    if forms}
        cht, decided = traditional_table([opencc_characters('STCharacters', work),
                                          unihan_variants('kTraditionalVariant'),
                                          icu_transliteration('Hans-Hant', work)],
                                         variants, enc.big5_code, simplifying_to(enc, chs),
                                         {ch for ch in enc.gb_char if in_range(ch)}, chs)
    gborder, big5order = pair_tables(enc, chs, cht)
    tables = {'CHS': chs, 'CHT': cht, 'GBORDER': gborder, 'BIG5ORDER': big5order}

    wrong = check_samples(tables)
    if wrong:
        print('sample rows broken, nothing written:\n  ' + '\n  '.join(wrong), file=sys.stderr)
        return 1

    os.makedirs(args.out, exist_ok=True)
    write_table(os.path.join(args.out, 'CHS.bin'), chs, True)
    write_table(os.path.join(args.out, 'CHT.bin'), cht, True)
    write_table(os.path.join(args.out, 'GBORDER.bin'), gborder, False)
    write_table(os.path.join(args.out, 'BIG5ORDER.bin'), big5order, False)

    changed = lambda t: sum(1 for i, v in enumerate(t) if v != FIRST + i)
    print('CHS: %d codes changed' % changed(chs))
    print('CHT: %d codes changed' % changed(cht))
    print('CHT name forms of GB2312 hanzi: %d kept as themselves, %d by the round trip, %d exceptions'
          % (decided['itself'], decided['round trip'], decided['exception']))
    print('GBORDER: %d of %d pairs without counterpart' % (gborder.count(NONE), len(gborder)))
    print('BIG5ORDER: %d of %d pairs without counterpart' % (big5order.count(NONE), len(big5order)))
    return 0


if __name__ == '__main__':
    sys.exit(main())
