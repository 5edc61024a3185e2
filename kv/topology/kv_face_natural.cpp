// kv_face_natural.cpp: the natural-face test.
#include "kv/topology/kv_face_natural.h"

#include "kv/construct/face/kv_face_edges.h"
#include "kv/object/base/kv_param.h"

int kv_face_is_natural(KV_FACE* face)
{
    if (!face || !face->srf || face->rec != KV_FACE_ID) return 0;
    KV_BOUNDARY* b = face->ob;
    if (!b || b->next != b || !b->te0) return 0;
    double d[4];
    if (kv_domain(face->srf, d) != 0) return 0;
    // The running coordinate of edge i and where it starts and ends; the
    // side code fixes the other one, which is not compared with the domain.
    const int run[4] = {0, 1, 0, 1};
    const double from[4] = {d[0], d[1], d[2], d[3]};
    const double to[4] = {d[2], d[3], d[0], d[1]};
    KV_TEDGE* te = b->te0;
    for (int i = 0; i < 4; ++i, te = te->next) {
        if (!te || (i > 0 && te == b->te0)) return 0;
        double s[2], e[2];
        if (kv_pcrv_side_code(te->pedge) != i + 1 || !kv_pcrv_ends(te->pedge, s, e)) return 0;
        if (s[run[i]] != from[i] || e[run[i]] != to[i]) return 0;
    }
    if (te != b->te0) return 0;
    return face->flipnorm ? -1 : 1;
}
