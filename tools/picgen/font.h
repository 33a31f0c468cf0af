// The generator's two bitmap fonts, designed for GRAVLOK's pictures.
//
// Small: 5 x 7 cells (proportional, a few glyphs narrower), drawn at 1x
// for small print and at 2x for the menu items.
// Bold: 8 x 10 cells with strokes two cells thick, proportional, made for
// the logo: it is scaled up and smoothed (see shapes.h), never drawn 1:1.
//
// Both cover A-Z, 0-9, space and . , - / ! ? : ' ( ); the small font also
// has the four arrows at their code page 437 codes (0x18 up, 0x19 down,
// 0x1A right, 0x1B left) and an Enter sign at 0x11.
#pragma once

namespace picgen {

struct Glyph {
    int width;                // cells
    int height;               // cells
    const char *const *rows;  // height strings of width characters, '#' = ink
};

enum class FontId { Small, Bold };

// The glyph for a character; nullptr when the font lacks it.
const Glyph *FindGlyph(FontId font, char c);

// Cell height of the font, and the gap between glyphs in cells.
int FontHeight(FontId font);
int FontGap(FontId font);

// Width of a string in cells, gaps included (no gap after the last glyph).
int TextWidth(FontId font, const char *text);

}  // namespace picgen
