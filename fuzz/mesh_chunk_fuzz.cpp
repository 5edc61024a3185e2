// Fuzz target: the mesh's two readers.  The first byte chooses the reader:
// even, the native model file's mesh chunk read through the chunk container
// (the rest of the input is the chunk, header included); odd, the scene
// file's mesh chunk body.  Whatever comes in, a mesh that comes out has
// every face index inside its points, its arrays sized by its counts, and
// the reader leaves nothing allocated once the mesh is freed; every point is
// finite.
#include "document/mesh.h"
#include "document/object.h"
#include "document/point.h"
#include "gk/gk_io.h"
#include "gk/typecode.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void Check(HEADER* h)
{
    MESHOBJ* m = AsMesh(h);
    if (!m || m->npoints < 1 || m->nfaces < 1) abort();
    for (int k = 0; k < 3 * m->npoints; ++k)
        if (!std::isfinite(m->points[k])) abort();
    for (int k = 0; k < 3 * m->nfaces; ++k)
        if (m->faces[k] < 0 || m->faces[k] >= m->npoints) abort();
    for (int e = 0; e < 2 * m->nedges; ++e)
        if (m->edges[e] < 0 || m->edges[e] >= m->npoints) abort();
    // Touch the last entries of the arrays sized by the counts.
    volatile double sink =
        m->vertex_normals[3 * m->npoints - 1] + m->face_normals[3 * m->nfaces - 1];
    if (m->tex_u) sink = sink + m->tex_u[m->npoints - 1] + m->tex_v[m->npoints - 1];
    (void)sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = CreateObjectClassTable() && RegisterMeshClass();
    if (!ready) abort();
    if (size < 1) return 0;
    if (data[0] & 1) {
        std::vector<uint8_t> block(data + 1, data + size);
        block.push_back(0);
        CHUNK chunk{(char*)"Mesh", (uint32_t)(size - 1), block.data()};
        HEADER* h = MeshFromSceneChunk(&chunk);
        if (h) {
            Check(h);
            FreeObject(h);
        }
        return 0;
    }
    FILE* file = fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "rb");
    if (!file) return 0;
    GK_IO_HEADER header;
    if (GK_IO_ReadChunkHeader(&header, file) == GK_SUCCESS && header.typecode == TCODE_MESH) {
        HEADER* h = ReadMeshChunk(&header, file);
        if (h) {
            if (FirstHeader != h) abort();
            Check(h);
        }
        FreeAllObjects();
    }
    fclose(file);
    return 0;
}
