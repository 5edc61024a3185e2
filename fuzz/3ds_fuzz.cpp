// Fuzz target: a .3ds file staged through the file toolkit.  Whatever comes
// in, the reader answers 1 or 0, a refused file stages nothing, every
// staged mesh has finite points and its face indexes inside its points (and
// texture values for every point or none), every staged object is unlinked,
// and nothing is left allocated once the stage is discarded.
#include "document/kvobject.h"
#include "document/mesh.h"
#include "document/object.h"
#include "document/point.h"
#include "files/3dsfile.h"
#include "scratch_path.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// The toolkit opens files by name: each input goes through one file of
// this process.
const std::string& InputPath()
{
    static const std::string path = fuzzscratch::Path("3ds-fuzz", ".3ds");
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = CreateObjectClassTable() && RegisterPointClass() &&
                              RegisterMeshClass() && RegisterKvObjectClass();
    if (!ready) abort();
    if (size > (1u << 22)) return 0;
    FILE* f = fopen(InputPath().c_str(), "wb");
    if (!f) abort();
    if (size && fwrite(data, 1, size, f) != size) abort();
    if (fclose(f) != 0) abort();
    IMPORTSTAGE stage{};
    const int ok = Stage3dsFile(InputPath().c_str(), &stage);
    if (ok != 0 && ok != 1) abort();
    if (ok == 0 && (stage.count || stage.headers)) abort();
    for (int i = 0; i < stage.count; ++i) {
        HEADER* h = stage.headers[i];
        if (!h || h->next || h->prev || FirstHeader) abort();
        MESHOBJ* m = AsMesh(h);
        if (!m) abort();
        for (int k = 0; k < 3 * m->npoints; ++k)
            if (!std::isfinite(m->points[k])) abort();
        for (int k = 0; k < 3 * m->nfaces; ++k)
            if (m->faces[k] < 0 || m->faces[k] >= m->npoints) abort();
        if (!m->tex_u != !m->tex_v) abort();
    }
    DiscardStage(&stage);
    return 0;
}
