// Fuzz target: the colour wheel's cache file.  The bytes are the file in
// a cache folder of their own; the wheel asked for the size the header
// claims (kept small) must equal a freshly painted ring byte for byte,
// whatever the file held.
#include "render/colorwheel.h"
#include "scratch_path.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string folder = fuzzscratch::Path("wheel-cache-fuzz", "", true);
    static bool once = [] {
        mkdir((folder + "/bront").c_str(), 0700);
        setenv("XDG_CACHE_HOME", folder.c_str(), 1);
        return true;
    }();
    (void)once;
    const std::string path = folder + "/bront/bront1.dat";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    int w = 24, h = 18;
    if (size >= 26) {
        int32_t hw, hh;
        memcpy(&hw, data + 18, 4);
        memcpy(&hh, data + 22, 4);
        if (hw > 0 && hw <= 64 && hh > 0 && hh <= 64) w = hw, h = hh;
    }
    DIB* got = LoadColorWheelDIB(w, h);
    DIB* fresh = CreateDIB(w, h, 24);
    if (!got || !fresh) abort();
    DrawHueRing(fresh);
    if (DIBWidth(got) != w || DIBHeight(got) != h || DIBBitCount(got) != 24 ||
        memcmp(DIBBits(got), DIBBits(fresh), (size_t)DIBImageSize(fresh)) != 0)
        abort();
    free(got);
    free(fresh);
    remove(path.c_str());
    return 0;
}
