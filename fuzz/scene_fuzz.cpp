// Fuzz target: a chunk scene stream staged: its viewport records usable, its objects
// unlinked; nothing is left allocated once the stage is
// discarded.
#include "document/kvobject.h"
#include "document/mesh.h"
#include "document/object.h"
#include "document/point.h"
#include "document/spotlight.h"
#include "files/scenefile.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Each staged header must stand alone, with no neighbours linked and no document list begun,
// because staging may not touch the document. An empty stage passes untested.
void Check(const IMPORTSTAGE& stage)
{
    for (int i = 0; i < stage.count; ++i) {
        HEADER* h = stage.headers[i];
        if (!h || h->next || h->prev || FirstHeader) abort();
        if (MESHOBJ* m = AsMesh(h)) {
            for (int k = 0; k < 3 * m->npoints; ++k)
                if (!std::isfinite(m->points[k])) abort();
            // Faces are a flat array of three point indexes each. With 8 points, 7 is the highest
            // index accepted, and a mesh without points may have no faces.
            for (int k = 0; k < 3 * m->nfaces; ++k)
                if (m->faces[k] < 0 || m->faces[k] >= m->npoints) abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = CreateObjectClassTable() && RegisterPointClass() &&
                              RegisterMeshClass() && RegisterKvObjectClass() &&
                              RegisterSpotlightClass();
    if (!ready) abort();
    if (size == 0 || size > (1u << 20)) return 0;
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!file) return 0;
    SCENESTAGE stage;
    // A refused stream, whichever of the two codes stands for it, still goes through the checks
    // and the discard below, so a half-filled stage is judged too.
    const int rc = StageSceneStream(file, &stage);
    fclose(file);
    if (rc != 0 && rc != 1) abort();
    // The negated comparisons also catch NaN, for which every ordering test is false; a plain <= 0
    // would let it through.
    for (const SCENEVIEW& v : stage.views)
        if (!(v.viewplanesize > 0) || !(v.distance > 0) || !std::isfinite(v.gridsize)) abort();
    Check(stage.objects);
    DiscardSceneStage(&stage);
    return 0;
}
