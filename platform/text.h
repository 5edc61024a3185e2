// text.h - realised fonts and glyphs, private to the layer.
//
// Fonts are the DejaVu faces rendered by FreeType as hinted monochrome
// glyphs: they look like the raster fonts of the era, draw into 8-bit DIB
// sections without blending, and every advance is a whole pixel with no
// kerning, so GetTextExtentPoint32 and DrawText(DT_CALCRECT) measure exactly
// what is painted.
#pragma once

#include "platform/win.h"

#include <cstdint>
#include <string>
#include <vector>

struct FontImpl;

namespace plat {

struct Glyph {
    int width = 0, height = 0;
    int left = 0, top = 0;  // bitmap origin relative to the pen on the baseline (top up)
    int advance = 0;
    std::vector<uint8_t> mask;  // width * height, 1 = ink
};

struct RealFont;

// The realised font of a font object (cached; never null once the layer is up).
RealFont* RealizeFont(FontImpl* font);
const TEXTMETRIC& FontMetrics(const RealFont* f);
// The glyph of a cp1252 byte; control and unmapped bytes give the box glyph.
const Glyph& FontGlyph(RealFont* f, uint8_t ch);

// The DejaVu file a logical font is drawn from (empty before TextInit).
std::string FontFilePath(const LOGFONT& lf);

// Finds the DejaVu faces; false with a message when one is missing.
bool TextInit(std::string* error);
void TextShutdown();

}  // namespace plat
