// Fuzz target: the TGA reader of the bitmap-file component.  Whatever it
// accepts must be a packed DIB the DIB operations can use, readable pixel by
// pixel inside its block.
#include "platform/imaging.h"
#include "render/dib.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ImagingSetPixelLimit(1 << 20);
    size_t n = 0;
    void* block = ImagingLoadMemoryAs(data, size, IMAGING_TGA, &n);
    if (!block) return 0;
    if (!DIBBlockValid(block, n)) abort();
    const DIB* dib = (const DIB*)block;
    int r, g, b;
    for (int y = 0; y < DIBHeight(dib); y += 1 + DIBHeight(dib) / 16)
        for (int x = 0; x < DIBWidth(dib); x += 1 + DIBWidth(dib) / 16) GetDIBPixel(dib, x, y, &r, &g, &b);
    free(block);
    return 0;
}
