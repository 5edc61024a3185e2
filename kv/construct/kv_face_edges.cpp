// kv_face_edges.cpp: edge curves rebuilt from the parameter curves.
#include "kv/construct/kv_face_edges.h"

#include "kv/construct/kv_bs_rec.h"
#include "kv/construct/kv_crv_form.h"
#include "kv/construct/kv_line.h"
#include "kv/construct/kv_reparam.h"
#include "kv/construct/kv_srf_iso.h"
#include "kv/eval/kv_knot.h"
#include "kv/eval/kv_mmbox.h"
#include "kv/object/kv_bs_join.h"
#include "kv/object/kv_box.h"
#include "kv/object/kv_crv_ring.h"
#include "kv/object/kv_ob.h"
#include "kv/object/kv_param.h"

namespace {

// A piece of an iso-curve shorter than this before or after the wanted
// range is left on rather than split off.
constexpr double kCutGap = 1e-10;

bool has_edge_curve(KV_TEDGE* te)
{
    return te->edge && (te->edge->rec == KV_CURVE_ID || te->edge->rec == KV_SPLINE_ID);
}

// 0 when the edge can be rebuilt (or needs nothing), -1 otherwise.
int edge_ready(KV_TEDGE* te)
{
    if (!te) return -1;
    if (!has_edge_curve(te)) return 0;
    double t[2];
    if (!te->pedge || kv_domain(te->pedge, t) != 0) return -1;
    return kv_pcrv_side_code(te->pedge) != 0 ? 0 : -1;
}

template <class F> int each_edge(KV_BOUNDARY* bnd, F fn)
{
    KV_TEDGE* te = bnd->te0;
    for (int n = 0; te && n < KV_MAX_STREAM_COUNT; ++n) {
        KV_TEDGE* next = te->next;
        const int r = fn(te);
        if (r != 0) return r;
        te = next;
        if (te == bnd->te0) return 0;
    }
    return te ? -1 : 0;
}

template <class F> int each_bnd(KV_FACE* face, F fn)
{
    KV_BOUNDARY* b = face->ob;
    for (int n = 0; b && n < KV_MAX_STREAM_COUNT; ++n) {
        KV_BOUNDARY* next = b->next;
        const int r = fn(b);
        if (r != 0) return r;
        b = next;
        if (b == face->ob) return 0;
    }
    return b ? -1 : 0;
}

// -1 when some edge of the boundary would be refused.
int bnd_ready(KV_BOUNDARY* bnd)
{
    if (!bnd || !bnd->te0) return -1;
    return each_edge(bnd, [&](KV_TEDGE* te) {
        if (te->twin && (!te->twin->owner || te->twin->owner->owner != bnd->owner)) return -1;
        return edge_ready(te);
    });
}

int face_ready(KV_FACE* face)
{
    if (!face || face->rec != KV_FACE_ID || face->owner || !face->ob || !face->srf) return -1;
    return each_bnd(face, [](KV_BOUNDARY* b) { return bnd_ready(b); });
}

// The iso-curve of srf along the segment of side code `code` from p0 to p1,
// running with the segment over [t0, t1]; null when it cannot be made.
KV_SPLINE* iso_segment(KV_SURFACE* srf, int code, const double* p0, const double* p1, double t0,
                       double t1)
{
    const bool along_u = code == 1 || code == 3;
    const int run = along_u ? 0 : 1;
    const bool backwards = code == 3 || code == 4;
    const double lo = backwards ? p1[run] : p0[run];
    const double hi = backwards ? p0[run] : p1[run];
    KV_SPLINE* bs =
        along_u ? kv_srf_iso_bs_v(p0[1], srf, nullptr) : kv_srf_iso_bs_u(p0[0], srf, nullptr);
    if (!bs) return nullptr;
    double d[2];
    bool ok = kv_bs_clamp_ends(bs, 0) == 0 && kv_domain(bs, d) == 0;
    if (ok && d[0] < lo - kCutGap) {
        KV_SPLINE* before = kv_bs_split(bs, lo);
        ok = before && before != bs;
        if (ok) kv_bs_free(&before);
    }
    if (ok && d[1] > hi + kCutGap) {
        KV_SPLINE* keep = kv_bs_split(bs, hi);
        ok = keep && keep != bs;
        if (ok) {
            kv_bs_free(&bs);
            bs = keep;
        }
    }
    if (ok && backwards) ok = kv_bs_reverse(bs) != nullptr;
    ok = ok && kv_bs_reparam(bs, t0, t1) == 0;
    if (ok) kv_bs_set_form(bs);
    ok = ok && kv_bs_set_box(bs) == 0;
    if (!ok) kv_bs_free_list(&bs);
    return bs;
}

// Puts bs in place of the edge's 3-D curve: the members of a curve are
// replaced, a bare spline becomes a curve.  False (bs freed, the edge as it
// was) when the heap failed.
bool install(KV_TEDGE* te, KV_SPLINE* bs)
{
    KV_CURVE* crv = te->edge->rec == KV_CURVE_ID ? static_cast<KV_CURVE*>(te->edge) : nullptr;
    if (!crv) {
        crv = kv_crv_new(3);
        if (!crv) {
            kv_bs_free(&bs);
            return false;
        }
    } else if (!crv->box && !(crv->box = kv_bld_mmbox(3))) {
        kv_bs_free(&bs);
        return false;
    }
    if (crv != te->edge) {
        kv_delete(&te->edge);
        te->edge = crv;
    } else {
        kv_bs_free_list(&crv->bs0);
    }
    crv->dim = 3;
    crv->bs0 = crv->bs = bs;
    crv->nbs = 1;
    crv->form = bs->form == 1 ? 1 : 0;
    kv_box_copy(bs->box, crv->box, 3);
    return true;
}

}  // namespace

int kv_pcrv_ends(KV_CURVE* pcrv, double* a, double* b)
{
    if (!pcrv || pcrv->rec != KV_CURVE_ID || pcrv->nbs != 1) return 0;
    KV_SPLINE* bs = pcrv->bs0;
    if (!bs || bs->next != bs || bs->m != 1 || bs->n != 1 || bs->rat != 0 || bs->dim != 2) return 0;
    KV_NODE* p = bs->node0;
    KV_NODE* q = p ? p->next : nullptr;
    if (!q || !p->Pw || !q->Pw) return 0;
    for (int c = 0; c < 2; ++c) {
        a[c] = p->Pw[c];
        b[c] = q->Pw[c];
    }
    return 1;
}

int kv_pcrv_side_code(KV_CURVE* pcrv)
{
    double a[2], b[2];
    if (!kv_pcrv_ends(pcrv, a, b)) return 0;
    if (a[0] == b[0] && b[1] > a[1]) return 2;
    if (a[0] == b[0] && b[1] < a[1]) return 4;
    if (a[1] == b[1] && b[0] > a[0]) return 1;
    if (a[1] == b[1] && b[0] < a[0]) return 3;
    return 0;
}

int kv_te_rebuild_edge(KV_SURFACE* srf, KV_TEDGE* te, double tol)
{
    // Straight segments take the exact iso-curve; the tolerance is for the
    // fitted curves of the other trims.
    (void)tol;
    if (!te || !srf) return -1;
    if (!has_edge_curve(te)) return 0;
    if (edge_ready(te) != 0) return -1;
    double t[2];
    kv_domain(te->pedge, t);
    KV_NODE* a = te->pedge->bs0->node0;
    KV_SPLINE* bs = iso_segment(srf, kv_pcrv_side_code(te->pedge), a->Pw, a->next->Pw, t[0], t[1]);
    if (!bs || !install(te, bs)) return -1;
    te->e_tol = 0;
    te->pe_tol = 0;
    te->revedge = 0;
    te->gcon = -1;
    if (te->twin) {
        te->twin->e_tol = 0;
        te->twin->revedge = 1;
        te->twin->gcon = -1;
    }
    return 0;
}

int kv_bnd_rebuild_edges(KV_SURFACE* srf, KV_BOUNDARY* bnd, double tol)
{
    if (!srf || bnd_ready(bnd) != 0) return -1;
    return each_edge(bnd, [&](KV_TEDGE* te) { return kv_te_rebuild_edge(srf, te, tol); });
}

int kv_face_rebuild_edges(KV_FACE* face, double tol)
{
    if (face_ready(face) != 0) return -1;
    return each_bnd(face, [&](KV_BOUNDARY* b) { return kv_bnd_rebuild_edges(face->srf, b, tol); });
}

int kv_face_edges_rebuildable(KV_FACE* face)
{
    return face_ready(face) == 0 ? 1 : 0;
}
