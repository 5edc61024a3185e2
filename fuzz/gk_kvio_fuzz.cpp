// Fuzz target: kernel-object chunks of the native geometry file handed to
// the kernel bridge's reader.  The input is the chunk stream (object chunks
// one after another, as the model reader meets them at the top level).
// Every object read is checked, written back and deleted; nothing may crash,
// hang, leak or trip a sanitizer.
#include <cstdint>
#include <cstdio>

#include "gk/gk_io.h"
#include "gk/typecode.h"
#include "kv/construct/bridge/gk_kvio.h"
#include "kv/object/kv_init.h"
#include "kv/object/kv_ob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (kv_init(), true);
    (void)ready;
    GK_SetKvIOHooks(nullptr, nullptr, nullptr);
    FILE* f = std::tmpfile();
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::rewind(f);
    for (int i = 0; i < 64; ++i) {
        GK_IO_HEADER h{};
        if (GK_IO_ReadChunkHeader(&h, f) != 0) break;
        if (TYPECODE_CATEGORY(h.typecode) != TCODE_KV) {
            if (GK_IO_SkipChunk(&h) != 0) break;
            continue;
        }
        KV_OB* ob = nullptr;
        const int rc = GK_ReadKvObject(&h, 0, &ob);
        if (ob) {
            kv_check(ob);
            FILE* out = std::tmpfile();
            if (out) {
                GK_WriteKvObject(ob, out);
                std::fclose(out);
            }
            kv_delete(&ob);
        }
        if (rc != 0) break;
        // A reader that stopped short of the chunk's end leaves the rest.
        if (h.end > 0 && std::fseek(f, static_cast<long>(h.end), SEEK_SET) != 0) break;
    }
    std::fclose(f);
    return 0;
}
