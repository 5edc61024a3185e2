// Fuzz target: a packed DIB arriving from outside (the clipboard's CF_DIB
// block, a bitmap file's body).  The header is checked against the block
// before any operation reads it; whatever is accepted must then be readable
// pixel by pixel and convertible without touching memory outside it.
#include "render/dib.h"
#include "render/palette.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!DIBBlockValid(data, size)) return 0;
    // An exact-size copy, as the paste makes, so reads past it are caught.
    auto* dib = (DIB*)MemDup(data, size);
    if (!dib) return 0;
    int r, g, b;
    unsigned sum = 0;
    for (int y = 0; y < DIBHeight(dib) && y < 64; ++y)
        for (int x = 0; x < DIBWidth(dib) && x < 64; ++x)
            if (GetDIBPixel(dib, x, y, &r, &g, &b)) sum += (unsigned)(r + g + b);
    if ((int64_t)DIBWidth(dib) * DIBHeight(dib) <= 1 << 16) {
        free(ConvertDIBTo24(dib));
        free(CopyDIB(dib));
        uint8_t** rows = DIBRowTable(dib);
        free(rows);
    }
    RGBQUAD saved[256];
    SaveDIBColorTable(dib, saved);
    SetDIBShadeColors(dib);
    RestoreDIBColorTable(dib, saved);
    FillDIB(dib, 1, 2, 3);
    free(dib);
    return (int)(sum & 0);
}
