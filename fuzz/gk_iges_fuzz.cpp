// Fuzz target for the IGES reader.
//
// The input is the file, read from memory: Begin, then every entry's
// entity (its transformation chain followed), the directory sorted by the
// import's keys, and End.  The warning log goes to memory as well.  None of
// it may crash, hang, leak or trip a sanitizer, whatever the counts,
// pointers and chains in the file say.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gk/iges/iges_ent.h"
#include "gk/iges/igesr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20)) return 0;
    std::vector<unsigned char> bytes(data, data + size);
    FILE* in = fmemopen(bytes.data(), bytes.size(), "rb");
    if (!in) return 0;
    char* log = nullptr;
    size_t log_size = 0;
    FILE* out = open_memstream(&log, &log_size);

    auto* rec = static_cast<GK_IGESR_FILE*>(std::calloc(1, sizeof(GK_IGESR_FILE)));
    rec->pFile = in;
    rec->pLogFile = out;
    if (GK_IGESR_Begin(rec) == GK_SUCCESS) {
        size_t seen = 0;
        for (int i = 0; i < rec->DE_count; ++i) {
            GK_IGES_DE* de = nullptr;
            if (GK_IGESR_GetDE(rec, 2 * i + 1, &de) != GK_SUCCESS) continue;
            GK_IGES_ENTITY* e = nullptr;
            GK_IGESR_GetEntity(rec, de, &e);
            if (e) seen += static_cast<size_t>(e->xform[0][0] != 0.0);
        }
        std::vector<int> index(static_cast<size_t>(rec->DE_count) + 1);
        const int keys[] = {5, 4, 6, 2, 3, 1, 8, 7, 0};
        GK_IGESR_SortDE(rec, keys, index.data());
        GK_IGESR_End(rec);
        (void)seen;
    }
    std::free(rec);
    std::fclose(in);
    if (out) std::fclose(out);
    std::free(log);
    return 0;
}
