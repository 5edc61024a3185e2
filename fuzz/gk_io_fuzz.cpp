// Fuzz target for the reading side of the native geometry file's chunk
// container.
//
// The input is the file.  It is read three ways from memory: the file start
// with the comment handed to a callback; the whole file by the table-driven
// walker (containers by their kind, CRC-checked bodies, strings, everything
// else skipped); and the top level chunk by chunk the way a model reader
// that knows nothing skips it.  The walk runs once more over a real file,
// where a seek past the end succeeds instead of failing.  None of it may
// crash, hang, leak or trip a sanitizer, whatever the lengths in the file
// claim.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "gk/chunk_walk.h"
#include "gk/gk_io.h"

namespace {

size_t g_comment_bytes = 0;

void take_comment(const char* text)
{
    g_comment_bytes += std::strlen(text);
}

int visit(void* user, int depth, const GK_IO_HEADER* header, GK_TCODE_KIND kind)
{
    auto* count = static_cast<size_t*>(user);
    *count += static_cast<size_t>(depth) + header->typecode % 7 + static_cast<size_t>(kind);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20)) return 0;
    std::vector<unsigned char> bytes(data, data + size);
    FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
    if (!f) return 0;

    int version = 0;
    GK_IO_ReadFileHeader(&version, take_comment, f);

    std::rewind(f);
    size_t seen = 0;
    GK_IO_WalkFile(f, visit, &seen, &version);

    std::rewind(f);
    if (GK_IO_ReadFileHeader(&version, nullptr, f) == GK_SUCCESS) {
        // Every chunk costs at least its 8-byte header, so this ends.
        for (;;) {
            GK_IO_HEADER h;
            if (GK_IO_ReadChunkHeader(&h, f) != GK_SUCCESS) break;
            if (GK_IO_SkipChunk(&h) != GK_SUCCESS) break;
        }
    }
    std::fclose(f);

    static FILE* disk = std::tmpfile();
    if (disk && ftruncate(fileno(disk), 0) == 0) {
        std::rewind(disk);
        if (std::fwrite(bytes.data(), 1, bytes.size(), disk) == bytes.size()) {
            std::rewind(disk);
            GK_IO_WalkFile(disk, visit, &seen, &version);
        }
    }
    return 0;
}
