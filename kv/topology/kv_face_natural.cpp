// kv_face_natural.cpp: the natural-face test.
#include "kv/topology/kv_face_natural.h"

#include <cmath>

#include "kv/object/kv_init.h"
#include "kv/object/kv_param.h"

namespace {

// The side of the domain d = [u0, v0, u1, v1] that the edge's parameter
// curve lies on, as a straight one-span polynomial segment: 1 v = v0, 2
// u = u1, 3 v = v1, 4 u = u0; 0 for none.  Its end points go to s and e.
int side_code(KV_TEDGE* te, const double* d, double* s, double* e)
{
    KV_CURVE* p = te->pedge;
    if (!p || p->rec != KV_CURVE_ID || p->dim != 2 || !p->bs0) return 0;
    KV_SPLINE* bs = p->bs0;
    if (bs->next != bs || bs->rat != 0 || bs->n != 1 || bs->dim != 2 || !bs->node0) return 0;
    double t[2];
    if (kv_domain(p, t) != 0) return 0;
    if (kv_eval1_0(t[0], p, s) < 0 || kv_eval1_0_left(t[1], p, e) < 0) return 0;
    const double tol[2] = {kv_tol_rel * (1.0 + std::fabs(d[2] - d[0])),
                           kv_tol_rel * (1.0 + std::fabs(d[3] - d[1]))};
    // The coordinate that stays constant along the segment: 1 for a run in
    // u, 0 for a run in v; every control point keeps it.
    for (int fixed = 1; fixed >= 0; --fixed) {
        bool straight = true;
        KV_NODE* k = bs->node0;
        for (int i = 0; i <= bs->m && straight; ++i, k = k->next)
            straight = k && k->Pw && std::fabs(k->Pw[fixed] - s[fixed]) <= tol[fixed];
        if (!straight) continue;
        const double c = s[fixed];
        if (fixed == 1) {
            if (std::fabs(c - d[1]) <= tol[1]) return 1;
            if (std::fabs(c - d[3]) <= tol[1]) return 3;
        } else {
            if (std::fabs(c - d[2]) <= tol[0]) return 2;
            if (std::fabs(c - d[0]) <= tol[0]) return 4;
        }
    }
    return 0;
}

}  // namespace

int kv_face_is_natural(KV_FACE* face)
{
    if (!face || !face->srf || face->rec != KV_FACE_ID) return 0;
    KV_BOUNDARY* b = face->ob;
    if (!b || b->next != b || !b->te0) return 0;
    double d[4];
    if (kv_domain(face->srf, d) != 0) return 0;
    // The running coordinate of edge i and where it starts and ends.
    const int run[4] = {0, 1, 0, 1};
    const double from[4] = {d[0], d[1], d[2], d[3]};
    const double to[4] = {d[2], d[3], d[0], d[1]};
    KV_TEDGE* te = b->te0;
    for (int i = 0; i < 4; ++i, te = te->next) {
        if (!te || (i > 0 && te == b->te0)) return 0;
        double s[2], e[2];
        if (side_code(te, d, s, e) != i + 1) return 0;
        if (s[run[i]] != from[i] || e[run[i]] != to[i]) return 0;
    }
    if (te != b->te0) return 0;
    return face->flipnorm ? -1 : 1;
}
