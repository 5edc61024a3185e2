// Fuzz target: a raw triangle stream staged.  Whatever comes in, every staged mesh
// has its face indexes inside its points and finite points, every staged
// object is unlinked, and nothing is left allocated once the stage is
// discarded (a refused stream is discarded the same way).
#include "document/kvobject.h"
#include "document/mesh.h"
#include "document/object.h"
#include "document/point.h"
#include "files/rawfile.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = CreateObjectClassTable() && RegisterPointClass() &&
                              RegisterMeshClass() && RegisterKvObjectClass();
    if (!ready) abort();
    if (size > (1u << 22)) return 0;
    FILE* file = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : fopen("/dev/null", "rb");
    if (!file) return 0;
    IMPORTSTAGE stage{};
    const int ok = StageRawStream(file, &stage);
    fclose(file);
    if (ok != 0 && ok != 1) abort();
    for (int i = 0; i < stage.count; ++i) {
        HEADER* h = stage.headers[i];
        if (!h || h->next || h->prev || FirstHeader) abort();
        if (MESHOBJ* m = AsMesh(h)) {
            for (int k = 0; k < 3 * m->npoints; ++k)
                if (!std::isfinite(m->points[k])) abort();
            for (int k = 0; k < 3 * m->nfaces; ++k)
                if (m->faces[k] < 0 || m->faces[k] >= m->npoints) abort();
        }
    }
    DiscardStage(&stage);
    return 0;
}
