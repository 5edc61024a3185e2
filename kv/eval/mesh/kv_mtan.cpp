// kv_mtan.cpp: mesh edge tangents, from trimmed-edge curves along shared
// edges and from surface partials elsewhere.
#include "kv/eval/mesh/kv_mtan.h"

#include <cmath>

#include "kv/object/topology/kv_access.h"
#include "kv/object/mesh/kv_mesh.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_ring.h"

namespace {

KV_FACE* face_of_mtan(KV_TEDGE* te)
{
    return te && te->owner ? te->owner->owner : nullptr;
}

// s * D scaled to length sqrt(c2); zero for a zero derivative.
void scaled(const double* D, double c2, double s, double* T)
{
    // The factor k gives the result the chord's length whatever the speed of the parametrisation:
    // D = (3, 0, 4), c2 = 4 and s = -1 give k = -0.4 and T = (-1.2, 0, -1.6).
    const double d2 = D[0] * D[0] + D[1] * D[1] + D[2] * D[2];
    const double k = d2 > 0.0 ? s * std::sqrt(c2 / d2) : 0.0;
    for (int i = 0; i < 3; ++i) T[i] = k * D[i];
}

unsigned end_mark(const KV_MESHEDGE* e, int end)
{
    return end == 0 ? e->at_end0 : e->at_end1;
}

bool tangent_set(const KV_MESHEDGE* e, int end)
{
    return end == 0 ? e->tangent0 : e->tangent1;
}

}  // namespace

// An edge gets both its tangents from one of its vertices, whichever is handled first, and
// clearing on_tedge keeps the other vertex from doing it again. For a part at an end of te, that
// is the inner vertex, since the corner vertex is skipped here.
void kv_te_mesh_tangents(KV_MESHVERTEX* v, KV_TEDGE* te, double t)
{
    if (!v || !te || !v->edge) return;
    double dom[2];
    if (kv_domain(te, dom) != 0) return;
    for (unsigned i = v->edgecnt; i-- > 0;) {
        KV_MESHEDGE* e = v->edge[i];
        if (!e || !e->on_tedge) continue;
        const int here = e->vertex[0] == v ? 0 : 1;
        if (end_mark(e, here) != 0) continue;
        KV_MESHVERTEX* w = e->vertex[1 - here];
        if (!w) continue;
        const unsigned other = end_mark(e, 1 - here);
        double tw;
        // The far vertex may lie on the next trimmed edge or already on the surface, so its
        // parameter can't be read from it. The mark names the end of te instead: 1 is the start of
        // the domain, 2 its end.
        if (other == 1 || other == 2) {
            tw = other == 1 ? dom[0] : dom[1];
        } else {
            if (w->type != 1 || w->object != te) continue;
            tw = w->parameter[0];
        }
        e->on_tedge = 0;
        double c2 = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double d = v->coordinates[k] - w->coordinates[k];
            c2 += d * d;
        }
        const double t0 = here == 0 ? t : tw, t1 = here == 0 ? tw : t;
        double P[3], D0[3] = {0, 0, 0}, D1[3] = {0, 0, 0};
        // Each tangent points along the edge towards the other vertex, and each derivative is
        // taken from the side of the parameter on which the edge lies. With t0 = 0.2 and t1 = 0.5
        // that is the right derivative at 0.2 and the negated left one at 0.5, which matters where
        // the curve has a kink.
        if (t1 > t0) {
            if (kv_eval1_1(t0, te, P, D0) < 0) D0[0] = D0[1] = D0[2] = 0.0;
            if (kv_eval1_1_left(t1, te, P, D1) < 0) D1[0] = D1[1] = D1[2] = 0.0;
            scaled(D0, c2, 1.0, e->tangent[0]);
            scaled(D1, c2, -1.0, e->tangent[1]);
        } else {
            if (kv_eval1_1_left(t0, te, P, D0) < 0) D0[0] = D0[1] = D0[2] = 0.0;
            if (kv_eval1_1(t1, te, P, D1) < 0) D1[0] = D1[1] = D1[2] = 0.0;
            scaled(D0, c2, -1.0, e->tangent[0]);
            scaled(D1, c2, 1.0, e->tangent[1]);
        }
        e->tangent0 = 1;
        e->tangent1 = 1;
    }
}

int kv_mvert_tan_prep(KV_MESHVERTEX* v)
{
    if (!v || (v->type != 1 && v->type != 2) || !v->object) return -1;
    KV_OB* ob = v->object;
    if (ob->rec == KV_SURFACE_ID) return 0;
    if (ob->rec == KV_TEDGE_ID) {
        KV_TEDGE* te = static_cast<KV_TEDGE*>(ob);
        // This has to come before the vertex is re-attached below, because it needs the vertex's
        // curve parameter, and neighbours are matched by still lying on te.
        if (kv_te_edge(te) && te->twin) kv_te_mesh_tangents(v, te, v->parameter[0]);
        KV_FACE* f = face_of_mtan(te);
        double uv[2];
        if (!f || !f->srf || !te->pedge || kv_eval1_0(v->parameter[1], te->pedge, uv) < 0) return -1;
        return kv_mvert_set_param(f->srf, uv, v);
    }
    if (ob->rec == KV_FACE_ID) {
        KV_FACE* f = static_cast<KV_FACE*>(ob);
        const double uv[2] = {v->parameter[0], v->parameter[1]};
        return f->srf ? kv_mvert_set_param(f->srf, uv, v) : -1;
    }
    return -1;
}

int kv_mesh_tangents(KV_MESH* mesh)
{
    if (!mesh || !mesh->vertices) return -1;
    int result = 0;
    // This pass runs over the whole ring before any surface tangent is formed, since the second
    // pass needs both ends of an edge on the same surface. A failed vertex is noted and the others
    // go on.
    kv_ring_each(mesh->vertices, [&](KV_MESHVERTEX* v) {
        if (kv_mvert_tan_prep(v) != 0) result = 1;
        return 0;
    });
    kv_ring_each(mesh->vertices, [&](KV_MESHVERTEX* v) {
        if (v->type != 2 || !v->object || v->object->rec != KV_SURFACE_ID) {
            result = 1;
            return 0;
        }
        KV_OB* srf = v->object;
        const int s = static_cast<int>(v->singular);
        double Su[3], Sv[3];
        bool have = false;
        for (unsigned i = v->edge ? v->edgecnt : 0; i-- > 0;) {
            KV_MESHEDGE* e = v->edge[i];
            if (!e) continue;
            const int here = e->vertex[0] == v ? 0 : 1;
            // Tangents taken from a shared curve stay as they are, so both faces keep the same
            // shading along it.
            if (tangent_set(e, here)) continue;
            KV_MESHVERTEX* w = e->vertex[1 - here];
            if (!w || w->type != 2 || w->object != srf) {
                result = 1;
                continue;
            }
            double uv[2] = {v->parameter[0], v->parameter[1]};
            double wv[2] = {w->parameter[0], w->parameter[1]};
            if (s == 0) kv_mvert_singular_param(static_cast<int>(w->singular), wv, uv);
            kv_mvert_singular_param(s, uv, wv);
            // An ordinary vertex has one (u, v), so its partials are evaluated once and serve all
            // its edges. On a collapsed side the parameters may depend on the edge, so they are
            // evaluated again each time.
            if (!have || s != 0) {
                double Pt[3];
                double* P[3] = {Pt, Su, Sv};
                have = kv_eval2(uv[0], uv[1], srf, 1, 1, P) >= 0;
                if (!have) {
                    result = 1;
                    continue;
                }
            }
            // The tangent is the parameter step to the other end carried through the partials: du
            // = 0.5, dv = 0 and Su = (2, 0, 0) give (1, 0, 0).
            const double du = wv[0] - uv[0], dv = wv[1] - uv[1];
            double* T = e->tangent[here];
            for (int k = 0; k < 3; ++k) T[k] = du * Su[k] + dv * Sv[k];
            if (here == 0)
                e->tangent0 = 1;
            else
                e->tangent1 = 1;
        }
        return 0;
    });
    return result;
}
