// Fuzz target: the bitmap-file component as the program calls it, the format
// found from the bytes (BMP, PNG, JPEG, TIFF, PCX, else TGA); the library
// formats' errors must come back as a refusal, never an exit or a leak.
#include "platform/imaging.h"
#include "render/dib.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ImagingSetPixelLimit(1 << 20);
    size_t n = 0;
    void* block = ImagingLoadMemory(data, size, &n);
    if (!block) return 0;
    if (!DIBBlockValid(block, n)) abort();
    const DIB* dib = (const DIB*)block;
    int r, g, b;
    for (int y = 0; y < DIBHeight(dib); y += 1 + DIBHeight(dib) / 16)
        for (int x = 0; x < DIBWidth(dib); x += 1 + DIBWidth(dib) / 16) GetDIBPixel(dib, x, y, &r, &g, &b);
    free(block);
    return 0;
}
