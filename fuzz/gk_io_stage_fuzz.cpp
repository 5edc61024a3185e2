// Fuzz target for the container read from a memory stage.
//
// The input is the file.  It is read twice from a real file, once straight
// and once staged in memory: the walk, the top level skipped chunk by
// chunk, and reads and skips off the end.  Every answer, header and
// position must be the same both ways; a difference aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "gk/chunk_walk.h"
#include "gk/gk_io.h"

namespace {

int visit(void* user, int depth, const GK_IO_HEADER* h, GK_TCODE_KIND kind)
{
    auto* out = static_cast<std::string*>(user);
    char line[96];
    std::snprintf(line, sizeof line, "%d %08X %d %d %lld %lld\n", depth, h->typecode, h->length,
                  static_cast<int>(kind), h->end, GK_IO_Tell(h->file));
    *out += line;
    return 0;
}

std::string read_all(FILE* f)
{
    std::string out;
    int version = 0;
    out += std::to_string(GK_IO_WalkFile(f, visit, &out, &version)) + " ";
    out += std::to_string(GK_IO_Tell(f)) + "\n";
    GK_IO_Seek(f, 0);
    if (GK_IO_ReadFileHeader(&version, [](const char*) {}, f) == GK_SUCCESS) {
        // Every chunk costs at least its 8-byte header, so this ends.
        for (;;) {
            GK_IO_HEADER h;
            const int rc = GK_IO_ReadChunkHeader(&h, f);
            const int skip = rc == GK_SUCCESS ? GK_IO_SkipChunk(&h) : 0;
            out += std::to_string(rc) + " " + std::to_string(skip) + " " +
                   std::to_string(GK_IO_Tell(f)) + "\n";
            if (rc != GK_SUCCESS || skip != GK_SUCCESS) break;
        }
    }
    GK_IO_HEADER raw{};
    raw.file = f;
    unsigned char b[16];
    out += std::to_string(GK_IO_ReadByte(16, b, &raw)) + " " + std::to_string(GK_IO_Skip(-5, &raw));
    out += " " + std::to_string(GK_IO_Skip(9, &raw)) + " " + std::to_string(GK_IO_Tell(f)) + "\n";
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    static FILE* disk = std::tmpfile();
    if (!disk || ftruncate(fileno(disk), 0) != 0) return 0;
    std::rewind(disk);
    if (std::fwrite(data, 1, size, disk) != size || std::fflush(disk) != 0) return 0;
    std::rewind(disk);
    const std::string straight = read_all(disk);
    std::rewind(disk);
    if (GK_IO_StageReads(disk) != GK_SUCCESS) return 0;
    const std::string staged = read_all(disk);
    GK_IO_EndReads(disk);
    if (staged != straight) {
        std::fprintf(stderr, "staged:\n%s\nstraight:\n%s\n", staged.c_str(), straight.c_str());
        std::abort();
    }
    return 0;
}
