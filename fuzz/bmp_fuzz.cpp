// Fuzz target: the program's own .bmp reader, which takes a path: the bytes
// go through a file of their own.  A DIB it returns must be whole.
#include "render/bmpfile.h"
#include "scratch_path.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = fuzzscratch::Path("bmp-fuzz", ".bmp");
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    BITMAPINFOHEADER header;
    IsBMPFile(path.c_str(), &header);
    DIB* dib = ReadBMPFile(path.c_str());
    if (!dib) return 0;
    if (!DIBBlockValid(dib, (size_t)DIBTotalSize(dib))) abort();
    int r, g, b;
    GetDIBPixel(dib, DIBWidth(dib) - 1, DIBHeight(dib) - 1, &r, &g, &b);
    free(dib);
    return 0;
}
