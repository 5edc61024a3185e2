// glyphout.h - TrueType glyph outlines in the native record form (polygon
// headers and line or quadratic-spline records in 16.16 fixed point),
// private to the layer.
#pragma once

#include "platform/win.h"

#include <cstddef>
#include <cstdint>

namespace plat {

struct OutlineFace;

// A face over font bytes that must outlive it; null when FreeType does not
// take them.
OutlineFace* OpenOutlineFace(const uint8_t* bytes, size_t size);
void CloseOutlineFace(OutlineFace* face);
// The face's design units per EM square (0 when the font states none).
int OutlineEmSquare(const OutlineFace* face);

// The unhinted outline of code point cp scaled by `scale` per design unit,
// as GetGlyphOutline(GGO_NATIVE) hands it out: the byte count (0 for a
// glyph without contours), the buffer written only when given and large
// enough; GDI_ERROR when the glyph cannot be loaded, is not a quadratic
// outline, or a value does not fit the records.  gm always gets the glyph's
// metrics when the glyph loads.
DWORD NativeGlyphOutline(OutlineFace* face, unsigned cp, double scale, GLYPHMETRICS* gm, DWORD size,
                         void* buffer);

}  // namespace plat
