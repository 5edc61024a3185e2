// Fuzz target: a scene-file chunk handed to the point class's reader.  Only
// a 24-byte chunk of finite doubles makes a point, and it must hold them.
#include "document/object.h"
#include "document/point.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = CreateObjectClassTable() && RegisterPointClass();
    if (!ready) abort();
    // The scene reader's data block: size + 1 bytes.
    std::vector<uint8_t> block(data, data + size);
    block.push_back(0);
    CHUNK chunk{(char*)"Point", (uint32_t)size, block.data()};
    HEADER* h = ObjectClasses[PointClassIndex].ReadChunk(&chunk);
    bool finite = size == (size_t)kPointChunkSize;
    for (size_t i = 0; finite && i < 3; ++i) {
        double d;
        memcpy(&d, data + 8 * i, 8);  // little-endian host
        finite = std::isfinite(d);
    }
    if ((h != nullptr) != finite) abort();
    if (h) {
        if (memcmp(PointLocation(h), data, 24) != 0) abort();  // little-endian host
        FreeObject(h);
    }
    return 0;
}
