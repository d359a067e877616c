#!/usr/bin/python3
"""Makes the program's copy of a music font: TrueType outlines and our own family name.

    rename_font.py SOURCE.otf TARGET.ttf "Family Name"

The source fonts carry a reserved font name, which a modified copy may not use,
so every name record that names the font is replaced; copyright, licence and
designer records stay as they are. CFF outlines are turned into quadratic
TrueType outlines.
"""

import sys

from fontTools.ttLib import TTFont, newTable
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.ttGlyphPen import TTGlyphPen

MAX_ERROR = 1.0  # font units; the fonts have 1000 units per em


def to_truetype(font):
    glyph_order = font.getGlyphOrder()
    glyph_set = font.getGlyphSet()

    glyf = newTable("glyf")
    glyf.glyphOrder = glyph_order
    glyf.glyphs = {}
    for name in glyph_order:
        pen = TTGlyphPen(glyph_set)
        glyph_set[name].draw(Cu2QuPen(pen, MAX_ERROR, reverse_direction=True))
        glyf[name] = pen.glyph()

    font["loca"] = newTable("loca")
    font["glyf"] = glyf
    del font["CFF "]
    if "VORG" in font:
        del font["VORG"]

    maxp = newTable("maxp")
    maxp.tableVersion = 0x00010000
    for field in ("maxZones", "maxTwilightPoints", "maxStorage", "maxFunctionDefs", "maxInstructionDefs",
                  "maxStackElements", "maxSizeOfInstructions", "maxComponentElements"):
        setattr(maxp, field, 0)
    maxp.maxZones = 1
    maxp.numGlyphs = len(glyph_order)
    font["maxp"] = maxp

    font["head"].glyphDataFormat = 0
    post = font["post"]
    post.formatType = 2.0
    post.extraNames = []
    post.mapping = {}
    post.glyphOrder = glyph_order
    font.sfntVersion = "\x00\x01\x00\x00"


def rename(font, family):
    postscript = family.replace(" ", "")
    names = {
        1: family,
        3: "Velto;" + postscript,
        4: family,
        6: postscript,
        16: family,
        17: "Regular",
        18: family,
        21: family,
        22: "Regular",
    }
    table = font["name"]
    for record in list(table.names):
        if record.nameID in names:
            table.removeNames(nameID=record.nameID)
    for name_id, text in names.items():
        if name_id in (1, 3, 4, 6):
            table.setName(text, name_id, 3, 1, 0x409)
            table.setName(text, name_id, 1, 0, 0)


def main():
    source, target, family = sys.argv[1:4]
    font = TTFont(source)
    if "CFF " in font:
        to_truetype(font)
    if "DSIG" in font:
        del font["DSIG"]
    rename(font, family)
    font.save(target)


if __name__ == "__main__":
    main()
