// kv_face_track.cpp: pick lines tracked over a face.
#include "kv/intersect/face/kv_face_track.h"

#include <cmath>

#include "kv/construct/surface/kv_patch_tree.h"
#include "kv/intersect/curve/kv_xcs_pts.h"
#include "kv/intersect/face/kv_face_line.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"

KV_FACE_TRACK** kv_face_track_new(KV_OB* face, KV_FACE_TRACK** rec)
{
    if (!rec) return rec;
    *rec = static_cast<KV_FACE_TRACK*>(kv_alloc_zero(1, sizeof(KV_FACE_TRACK)));
    // The zeroed record starts with a null line and tree, which is what makes the first query
    // build them.
    if (*rec) {
        (*rec)->tol = kv_tol_fine < 0.001 ? 0.001 : kv_tol_fine;
        (*rec)->face = face;
    }
    return rec;
}

int kv_face_track_pt(const double* P, const double* D, int backward, KV_FACE_TRACK* rec,
                     double* t, double* uv, double* S)
{
    if (!rec || !P || !D) return 0;
    const double Pc[3] = {P[0], P[1], P[2]}, Dc[3] = {D[0], D[1], D[2]};
    KV_CSXD* ring = nullptr;
    int st = 0;
    kv_face_line_isect(Pc, Dc, rec->face, backward, rec->tol, 0, &rec->line, &rec->tree, &st,
                       &ring);
    KV_CSXD* best = nullptr;
    // A failed intersection skips the loop, so best stays null and the outputs keep their values.
    // The test uses the size of t: on a whole line, hits at -2 and 5 give -2. The earlier point
    // wins a tie.
    for (KV_CSXD* p = ring; p && !st; p = p->next == ring ? nullptr : p->next)
        if (!best || std::fabs(p->t) < std::fabs(best->t)) best = p;
    if (best) {
        if (t) *t = best->t;
        if (uv) uv[0] = best->uv[0], uv[1] = best->uv[1];
        if (S) S[0] = best->S[0], S[1] = best->S[1], S[2] = best->S[2];
    }
    // best points into this ring, so its values are copied out before the release.
    kv_free_xcs_pts(&ring);
    return best ? 1 : 0;
}

void kv_face_track_free(KV_FACE_TRACK** rec)
{
    if (!rec || !*rec) return;
    // The line and tree hang on the record and must go before it; the face is only borrowed and is
    // left alone.
    kv_delete(reinterpret_cast<KV_OB**>(&(*rec)->line));
    kv_patch_tree_free(&(*rec)->tree);
    kv_free(rec, sizeof(KV_FACE_TRACK));
}
