// Fuzz target for the IGES reader.
//
// The input is the file, read from memory: Begin, the whole-file check, the
// Start and Global listings, then every entry's line and entity (its
// transformation chain followed; arcs, conics and lines converted to
// curves), the roots, the directory sorted by the import's keys, every
// independent entry (or, in a file of subordinate entries only, every root)
// through the bridge to kernel objects (each object deleted at once), and
// End.  The warning log
// goes to memory as well.  None of
// it may crash, hang, leak or trip a sanitizer, whatever the counts,
// pointers and chains in the file say.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gk/gki.h"
#include "gk/iges/iges_conic.h"
#include "gk/iges/iges_ent.h"
#include "gk/iges/igesr.h"
#include "kv/construct/bridge/gk_kviges.h"
#include "kv/object/base/kv_ob.h"

namespace {

void count_line_fuzz(void* user, const char* line) { *static_cast<size_t*>(user) += std::strlen(line); }

// The conversions the bridge makes of arcs, conics and lines, in the plane
// (parameter curves) and in space.
void convert_fuzz(const GK_IGES_DE* de, const GK_IGES_ENTITY* e)
{
    for (int dim = 2; dim <= 3; ++dim) {
        GK_NURB c{};
        double cv[6], knot[2];
        switch (de->type) {
        case 100:
            GK_IGES_100ToNurb(e->arc.zt, e->arc.center, e->arc.start, e->arc.end, dim, &c);
            break;
        case 104:
            GK_IGES_104ToNurb(de->form, e->conic.coefficient, e->conic.zt, e->conic.start,
                              e->conic.end, dim, &c);
            break;
        case 110:
            c.cv = cv;
            c.knot = knot;
            GK_LineToNurb(e->line.start, e->line.end, dim, &c);
            c.cv = c.knot = nullptr;
            break;
        default: return;
        }
        std::free(c.cv);
        std::free(c.knot);
    }
}

int drop_object_fuzz(GK_IGESR_FILE*, void* value, GK_IGES_DE*, GK_IGES_DE*, int, const float*, KV_OB* ob)
{
    ++*static_cast<size_t*>(value);
    if (ob) kv_delete(&ob);
    return 0;
}

}  // namespace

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
        size_t seen = static_cast<size_t>(GK_IGESR_CheckFile(rec) == GK_SUCCESS);
        GK_IGESR_PrintStartSection(rec, &seen, count_line_fuzz);
        GK_IGESR_PrintGlobalSection(rec, &seen, count_line_fuzz);
        for (int i = 0; i < rec->DE_count; ++i) {
            GK_IGES_DE* de = nullptr;
            if (GK_IGESR_GetDE(rec, 2 * i + 1, &de) != GK_SUCCESS) continue;
            GK_IGES_ENTITY* e = nullptr;
            char line[100];
            GK_IGESR_FormatDE(de, "%n %b %u %s %v %c %t %f %h %d %x %l %_", line, sizeof line);
            GK_IGESR_GetEntity(rec, de, &e);
            if (e) seen += static_cast<size_t>(e->xform[0][0] != 0.0);
            if (e) convert_fuzz(de, e);
        }
        std::vector<int> roots(static_cast<size_t>(rec->DE_count) + 1);
        int root_count = 0;
        GK_IGESR_FindRoots(rec, roots.data(), &root_count);
        int independent = 0;
        for (int i = 0; i < rec->DE_count; ++i) {
            GK_IGES_DE* de = nullptr;
            if (GK_IGESR_GetDE(rec, 2 * i + 1, &de) != GK_SUCCESS) continue;
            if (GK_IGES_SubordinateSwitch(de) != 0) continue;
            ++independent;
            GK_ConvertIGESEntityToKV(rec, de, &seen, drop_object_fuzz);
        }
        for (int k = 0; k < root_count && independent == 0; ++k) {
            GK_IGES_DE* de = nullptr;
            if (GK_IGESR_GetDE(rec, roots[static_cast<size_t>(k)], &de) == GK_SUCCESS)
                GK_ConvertIGESEntityToKV(rec, de, &seen, drop_object_fuzz);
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
