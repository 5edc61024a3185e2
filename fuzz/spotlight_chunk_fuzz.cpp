// Fuzz target: a scene-file chunk handed to the spotlight class's reader.
// Only a 96-byte block of finite numbers whose axes give a normal makes a
// spotlight; what it makes must be drawable (finite segments) and must
// write back the block it came from, apart from a negative height, which
// comes back positive.
#include "document/object.h"
#include "document/point.h"
#include "document/spotlight.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = CreateObjectClassTable() && RegisterSpotlightClass();
    if (!ready) abort();
    // The scene reader's data block: size + 1 bytes.
    std::vector<uint8_t> block(data, data + size);
    block.push_back(0);
    CHUNK chunk{(char*)"Spotlight", (uint32_t)size, block.data()};
    HEADER* h = ObjectClasses[SpotlightClassIndex].ReadChunk(&chunk);
    if (h && size != (size_t)kSpotlightChunkSize) abort();
    if (!h) return 0;
    SPOTLIGHTOBJ* s = SpotlightOf(h);
    if (!s || s->nsegments != kSpotlightSegments || !(s->cone.height >= 0)) abort();
    for (int i = 0; i < s->nsegments; ++i)
        for (int k = 0; k < 6; ++k)
            if (!std::isfinite(s->segments[i][k])) abort();
    void* out = nullptr;
    long n = 0;
    if (!ObjectClasses[SpotlightClassIndex].makechunk(h, &out, &n) || n != kSpotlightChunkSize)
        abort();
    double in_height, in_hotspot;
    memcpy(&in_height, data + 80, 8);  // little-endian host
    memcpy(&in_hotspot, data + 88, 8);
    if (in_height >= 0 && memcmp(out, data, kSpotlightChunkSize) != 0) abort();
    if (memcmp(static_cast<uint8_t*>(out) + 88, &in_hotspot, 8) != 0) abort();
    free(out);
    FreeObject(h);
    return 0;
}
