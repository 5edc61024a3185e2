// renderbuf.cpp - the render scratch arrays.
#include "render/renderbuf.h"

#include <cstdlib>

namespace {

// Stands behind RenderAlloc until something else is assigned; a replacement must also return
// memory that free accepts, because FreeScratch hands every block to free.
void* ZeroedAlloc(size_t bytes)
{
    return calloc(1, bytes);
}

struct SCRATCH {
    int16_t (*screen)[2];
    double (*exact)[2];
    uint8_t* outcodes;
    uint8_t* use;
    int32_t* fixed_depths;
    double* depths;
    int32_t* shades;
    uint8_t* face_flags;
};

// The set and its two counts change together: AllocRenderBuffers replaces all three once the new
// set is whole, FreeRenderBuffers clears all three.
SCRATCH g_scratch = {};
int g_points = 0, g_faces = 0;

// Copes with a half-made set, since free ignores null, and the reset to null pointers makes a
// second call harmless.
void FreeScratch(SCRATCH* s)
{
    free(s->screen);
    free(s->exact);
    free(s->outcodes);
    free(s->use);
    free(s->fixed_depths);
    free(s->depths);
    free(s->shades);
    free(s->face_flags);
    *s = SCRATCH{};
}

}  // namespace

void* (*RenderAlloc)(size_t bytes) = ZeroedAlloc;

int InitRenderBuffers()
{
    return AllocRenderBuffers(kInitialRenderPoints, kInitialRenderFaces);
}

int AllocRenderBuffers(int points, int faces)
{
    // Cast to size_t, a negative count would become an enormous size, so it is refused before the
    // old set is touched.
    if (points < 0 || faces < 0) return 0;
    // At least one entry each, so that an empty set still differs from none.
    const size_t v = points > 0 ? (size_t)points : 1, f = faces > 0 ? (size_t)faces : 1;
    // Left uninitialised, so all eight members must be assigned before the test below: on failure
    // FreeScratch frees each of them. A member added to SCRATCH needs a line here, in the test and
    // in FreeScratch.
    SCRATCH s;
    // Every block is asked for before any is tested: one failure, any of
    // them, leaves the old set untouched.
    s.screen = (int16_t(*)[2])RenderAlloc(v * sizeof *s.screen);
    s.exact = (double(*)[2])RenderAlloc(v * sizeof *s.exact);
    s.outcodes = (uint8_t*)RenderAlloc(v);
    s.use = (uint8_t*)RenderAlloc(v);
    s.fixed_depths = (int32_t*)RenderAlloc(v * sizeof(int32_t));
    s.depths = (double*)RenderAlloc(v * sizeof(double));
    s.shades = (int32_t*)RenderAlloc(v * sizeof(int32_t));
    s.face_flags = (uint8_t*)RenderAlloc(f);
    if (!s.screen || !s.exact || !s.outcodes || !s.use || !s.fixed_depths || !s.depths ||
        !s.shades || !s.face_flags) {
        FreeScratch(&s);
        return 0;
    }
    // Nothing is copied across, and pointers handed out earlier by GetRenderBuffers dangle from
    // here on; callers fetch them again after growing.
    FreeScratch(&g_scratch);
    g_scratch = s;
    // The counts asked for are recorded, not the entries allocated: 0 points gives a capacity of 0
    // although one entry exists.
    g_points = points;
    g_faces = faces;
    return 1;
}

int GrowRenderBuffers(int points, int faces)
{
    return AllocRenderBuffers(points, faces);
}

void FreeRenderBuffers()
{
    FreeScratch(&g_scratch);
    g_points = g_faces = 0;
}

void GetRenderBuffers(int16_t (**screen)[2], double (**exact)[2], uint8_t** outcodes,
                      uint8_t** use, int32_t** fixed_depths, double** depths, int32_t** shades,
                      uint8_t** face_flags, int* point_capacity, int* face_capacity)
{
    if (screen) *screen = g_scratch.screen;
    if (exact) *exact = g_scratch.exact;
    if (outcodes) *outcodes = g_scratch.outcodes;
    if (use) *use = g_scratch.use;
    if (fixed_depths) *fixed_depths = g_scratch.fixed_depths;
    if (depths) *depths = g_scratch.depths;
    if (shades) *shades = g_scratch.shades;
    if (face_flags) *face_flags = g_scratch.face_flags;
    if (point_capacity) *point_capacity = g_points;
    if (face_capacity) *face_capacity = g_faces;
}
