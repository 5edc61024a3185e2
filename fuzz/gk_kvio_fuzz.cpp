// Fuzz target: kernel-object chunks of the native geometry file handed to
// the kernel bridge's reader.  The input is the chunk stream (object chunks
// one after another, as the model reader meets them at the top level).
// Every object read is checked, written back and deleted; nothing may crash,
// hang, leak or trip a sanitizer.
//
// The stream is read three times, straight from the file and staged in
// memory (as the model reader reads it), and straight again with every
// record read field by field instead of whole: every answer, the position
// each read stops at and the bytes each object writes back must be the same
// all ways; a difference aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gk/gk_io.h"
#include "gk/typecode.h"
#include "kv/construct/bridge/gk_kvio.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"

namespace {

// The bytes an object writes back, or "" when it writes nothing.
std::string written(KV_OB* ob)
{
    std::string out;
    FILE* f = std::tmpfile();
    if (!f) return out;
    out = std::to_string(GK_WriteKvObject(ob, f)) + ":";
    const long end = std::ftell(f);
    std::rewind(f);
    std::vector<char> b(end > 0 ? static_cast<size_t>(end) : 0);
    if (!b.empty() && std::fread(b.data(), 1, b.size(), f) == b.size()) out.append(b.data(), b.size());
    std::fclose(f);
    return out;
}

std::string read_all(FILE* f)
{
    std::string out;
    for (int i = 0; i < 64; ++i) {
        GK_IO_HEADER h{};
        if (GK_IO_ReadChunkHeader(&h, f) != 0) break;
        if (TYPECODE_CATEGORY(h.typecode) != TCODE_KV) {
            if (GK_IO_SkipChunk(&h) != 0) break;
            continue;
        }
        KV_OB* ob = nullptr;
        const int rc = GK_ReadKvObject(&h, 0, &ob);
        out += std::to_string(rc) + " " + std::to_string(GK_IO_Tell(f)) + "\n";
        if (ob) {
            kv_check(ob);
            out += written(ob) + "\n";
            kv_delete(&ob);
        }
        if (rc != 0) break;
        // A reader that stopped short of the chunk's end leaves the rest.
        if (h.end > 0 && GK_IO_Seek(f, h.end) != GK_SUCCESS) break;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (kv_init(), true);
    (void)ready;
    GK_SetKvIOHooks(nullptr, nullptr, nullptr);
    FILE* f = std::tmpfile();
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fflush(f);
    std::rewind(f);
    const std::string straight = read_all(f);
    std::rewind(f);
    GK_SetKvReadWhole(0);
    const std::string by_field = read_all(f);
    GK_SetKvReadWhole(1);
    if (by_field != straight) {
        std::fprintf(stderr, "records read whole and field by field differ\n");
        std::abort();
    }
    std::rewind(f);
    if (GK_IO_StageReads(f) == GK_SUCCESS) {
        const std::string staged = read_all(f);
        GK_IO_EndReads(f);
        if (staged != straight) {
            std::fprintf(stderr, "staged and straight reads differ\n");
            std::abort();
        }
    }
    std::fclose(f);
    return 0;
}
