// Fuzz target: a scene-file chunk handed to the point class's reader.  Only
// a 24-byte chunk makes a point, and it must hold the chunk's three doubles.
#include "document/object.h"
#include "document/point.h"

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
    if ((h != nullptr) != (size == (size_t)kPointChunkSize)) abort();
    if (h) {
        if (memcmp(PointLocation(h), data, 24) != 0) abort();  // little-endian host
        FreeObject(h);
    }
    return 0;
}
