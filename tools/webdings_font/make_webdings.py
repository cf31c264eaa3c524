#!/usr/bin/python3
"""Makes a Webdings-compatible test font from Symbola.

Windows draws the show's pictograms with Webdings, which Wine does not have.
This font puts Symbola's pictographs at the Webdings codes (as a symbol font:
code c at U+F000 + c, the way Webdings maps them) under the family name
"Webdings", so that a program asking for "Webdings" under Wine gets the same
outlines the stand-in draws. Symbola's metrics and hinting are kept as they
are, so both sides lay the glyphs out and rasterise them alike.

    make_webdings.py --symbola Symbola.ttf --table TABLE --out webdings-test.ttf

TABLE has one "code codepoint" pair a line, in hexadecimal (the output of
webdings-table). Codes whose pictograph Symbola lacks are left out and listed.
"""
import argparse
import sys

try:
    from fontTools import subset
    from fontTools.ttLib import TTFont
    from fontTools.ttLib.tables._c_m_a_p import CmapSubtable
except ImportError:
    sys.exit("make_webdings: fontTools is missing (Debian: apt-get install python3-fonttools)")

FAMILY = "Webdings"


def read_table(path):
    pairs = []
    with open(path) as f:
        for number, line in enumerate(f, 1):
            if not line.strip():
                continue
            try:
                code, codepoint = (int(field, 16) for field in line.split())
            except ValueError:
                sys.exit(f"make_webdings: {path}:{number}: expected two hexadecimal numbers")
            if not 0x20 <= code <= 0xFF:
                sys.exit(f"make_webdings: {path}:{number}: code {code:#x} is not a Webdings code")
            pairs.append((code, codepoint))
    if not pairs:
        sys.exit(f"make_webdings: {path} holds no codes")
    return pairs


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--symbola", required=True)
    parser.add_argument("--table", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    pairs = read_table(args.table)
    try:
        font = TTFont(args.symbola)
    except Exception as error:  # fontTools raises several kinds on bad files
        sys.exit(f"make_webdings: cannot read {args.symbola}: {error}")
    best = font.getBestCmap()
    glyphs = {code: best[cp] for code, cp in pairs if cp in best}
    missing = [f"{code:02X}" for code, cp in pairs if cp not in best]
    if not glyphs:
        sys.exit(f"make_webdings: {args.symbola} has none of the pictographs")

    options = subset.Options()
    options.layout_features = []
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.hinting = True
    options.notdef_outline = True
    options.glyph_names = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(glyphs=sorted(set(glyphs.values())))
    subsetter.subset(font)

    # A symbol font's one character map: Microsoft platform, symbol
    # encoding, code c at U+F000 + c.
    table = CmapSubtable.newSubtable(4)
    table.platformID, table.platEncID, table.language = 3, 0, 0
    table.cmap = {0xF000 + code: name for code, name in glyphs.items()}
    font["cmap"].tables = [table]

    os2 = font["OS/2"]
    os2.ulCodePageRange1 = 1 << 31  # the symbol character set
    os2.ulCodePageRange2 = 0
    os2.ulUnicodeRange1 = os2.ulUnicodeRange2 = os2.ulUnicodeRange3 = os2.ulUnicodeRange4 = 0
    os2.usFirstCharIndex = 0xF000 + min(glyphs)
    os2.usLastCharIndex = 0xF000 + max(glyphs)
    os2.fsSelection = (os2.fsSelection & ~0b1100001) | 0b1000000  # regular

    names = font["name"]
    copyright_ = names.getDebugName(0) or ""
    names.names = []
    records = {
        0: copyright_,
        1: FAMILY,
        2: "Regular",
        3: f"{FAMILY} (test font from Symbola)",
        4: FAMILY,
        5: "Version 1.0",
        6: FAMILY,
        10: "Symbola's pictographs at the Webdings codes, for testing only.",
    }
    for name_id, text in records.items():
        if text:
            names.setName(text, name_id, 3, 0, 0x409)
            names.setName(text, name_id, 1, 0, 0)
    font.save(args.out)
    print(f"make_webdings: {args.out}: {len(glyphs)} codes", end="")
    print(f", none for {' '.join(missing)}" if missing else "")


if __name__ == "__main__":
    main()
