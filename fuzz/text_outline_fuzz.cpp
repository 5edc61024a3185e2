// Fuzz target: glyph outlines for the Text command.  The bytes as a native
// outline buffer for the parser (every count bounded by the buffer), and
// as font bytes for the platform's outline reader, whose records must parse.
#include "commands/textcmd.h"
#include "platform/glyphout.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TEXTGLYPH g;
    InitTextGlyph(&g, 'x', 12.5);
    if (ParseTextOutline(data, size, 10.0 / 2048, &g))
        for (int i = 0; i < g.contours.count; ++i)
            if (std::isnan(TextContourArea(static_cast<TEXTCONTOUR*>(GetListItem(&g.contours, i)))))
                abort();
    FreeTextGlyph(&g);

    plat::OutlineFace* face = plat::OpenOutlineFace(data, size);
    if (!face) return 0;
    const unsigned cps[] = {'O', 'g', 0xE9, 0x2030};
    for (unsigned cp : cps) {
        GLYPHMETRICS gm;
        const DWORD n = plat::NativeGlyphOutline(face, cp, 1.0, &gm, 0, nullptr);
        if (n == GDI_ERROR || n == 0) continue;
        std::vector<uint8_t> buf(n);
        if (plat::NativeGlyphOutline(face, cp, 1.0, &gm, n, buf.data()) != n) abort();
        TEXTGLYPH h;
        InitTextGlyph(&h, (int)cp, 0);
        if (!ParseTextOutline(buf.data(), n, 1.0, &h)) abort();  // what the reader writes parses
        FreeTextGlyph(&h);
    }
    plat::CloseOutlineFace(face);
    return 0;
}
