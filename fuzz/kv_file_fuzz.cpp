// Fuzz target: the document's readers of kernel objects.  The first byte
// chooses the reader: even, a scene chunk (the rest of the input is the
// chunk's data); odd, a whole .kv file.  A file that fails adds nothing to
// the document; one that reads adds only objects that write back; nothing
// read may leak once the document is emptied.
#include "document/kvfile.h"
#include "document/kvobject.h"
#include "document/point.h"
#include "scratch_path.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = CreateObjectClassTable() && RegisterKvObjectClass();
    static const std::string path = fuzzscratch::Path("kv-file-fuzz");
    if (!ready) abort();
    if (size < 1 || size > (1u << 20)) return 0;
    if ((data[0] & 1) == 0) {
        std::vector<uint8_t> block(data + 1, data + size);
        block.push_back(0);
        CHUNK chunk{(char*)"kv_object", (uint32_t)(size - 1), block.data()};
        HEADER* h = ReadKvObjectChunk(&chunk);
        if (h) {
            void* out = nullptr;
            long n = 0;
            if (!KvObjectChunk(h, &out, &n)) abort();
            free(out);
            FreeObject(h);
        }
        return 0;
    }
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) abort();
    fwrite(data + 1, 1, size - 1, f);
    fclose(f);
    const int ok = ReadKvFile(path.c_str());
    if (!ok && FirstHeader) abort();
    if (ok && FirstHeader && !WriteKvFile("/dev/null", 0)) abort();
    FreeAllObjects();
    return 0;
}
