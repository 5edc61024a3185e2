// kv_face_edges.cpp: edge curves rebuilt from the parameter curves.
#include "kv/construct/face/kv_face_edges.h"

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_crv_uv.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/surface/kv_srf_iso.h"
#include "kv/eval/curve/kv_knot.h"
#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/object/curve/kv_bs_join.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"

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
    return te->pedge && kv_domain(te->pedge, t) == 0 ? 0 : -1;
}

template <class F> int each_edge_face_edges(KV_BOUNDARY* bnd, F fn)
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
    return each_edge_face_edges(bnd, [&](KV_TEDGE* te) {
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

// The maximum fitting depth of a general edge.
constexpr int kFitDepth = 20;

// One edge's new curve, made before anything is installed: the spline, and
// the curve or box it will need, so that installing cannot fail.
struct EDGE_FIT {
    KV_TEDGE* te;
    KV_SPLINE* bs;
    KV_CURVE* crv;  // new curve for an edge that was a bare spline
    KV_BOX* box;    // new box for a curve that had none
    double tol;
};

void drop_fit(EDGE_FIT* f)
{
    kv_bs_free_list(&f->bs);
    KV_OB* c = f->crv;
    if (c) kv_delete(&c);
    f->crv = nullptr;
    kv_mmbox_free(&f->box, 3);
}

// The new curve of one edge (nothing for an edge without its own): 0, or
// -1 with nothing made.
int fit_edge(KV_SURFACE* srf, KV_TEDGE* te, double tol, EDGE_FIT* f)
{
    *f = EDGE_FIT{te, nullptr, nullptr, nullptr, 0};
    if (!has_edge_curve(te)) return 0;
    if (edge_ready(te) != 0) return -1;
    double t[2];
    kv_domain(te->pedge, t);
    const int code = kv_pcrv_side_code(te->pedge);
    if (code != 0) {
        KV_NODE* a = te->pedge->bs0->node0;
        f->bs = iso_segment(srf, code, a->Pw, a->next->Pw, t[0], t[1]);
    } else {
        f->tol = tol;
        if (kv_crv_to_srf_uv(te->pedge, srf, t[0], nullptr, nullptr, t[1], nullptr, nullptr, tol,
                             kFitDepth, &f->bs) != 0 ||
            (f->bs && kv_bs_set_box(f->bs) != 0)) {
            kv_bs_free_list(&f->bs);
        }
        if (f->bs) kv_bs_set_form(f->bs);
    }
    bool ok = f->bs != nullptr;
    if (ok && te->edge->rec != KV_CURVE_ID) {
        ok = (f->crv = kv_crv_new(3)) != nullptr;
    } else if (ok && !static_cast<KV_CURVE*>(te->edge)->box) {
        ok = (f->box = kv_bld_mmbox(3)) != nullptr;
    }
    if (!ok) {
        drop_fit(f);
        return -1;
    }
    return 0;
}

// Puts the fitted spline in place of the edge's 3-D curve: the members of
// a curve are replaced, a bare spline becomes the prepared curve.
void install(EDGE_FIT* f)
{
    KV_TEDGE* te = f->te;
    if (!f->bs) return;
    KV_CURVE* crv = f->crv ? f->crv : static_cast<KV_CURVE*>(te->edge);
    if (f->crv) {
        kv_delete(&te->edge);
        te->edge = crv;
    } else {
        kv_bs_free_list(&crv->bs0);
        if (f->box) crv->box = f->box;
    }
    KV_SPLINE* bs = f->bs;
    crv->dim = 3;
    crv->bs0 = crv->bs = bs;
    crv->nbs = 1;
    crv->form = bs->form == 1 ? 1 : 0;
    kv_box_copy(bs->box, crv->box, 3);
    te->e_tol = f->tol;
    if (f->tol == 0) te->pe_tol = 0;
    te->revedge = 0;
    te->gcon = -1;
    if (te->twin) {
        te->twin->e_tol = f->tol;
        te->twin->revedge = 1;
        te->twin->gcon = -1;
    }
    *f = EDGE_FIT{te, nullptr, nullptr, nullptr, 0};
}

int count_edges(KV_BOUNDARY* bnd)
{
    int n = 0;
    each_edge_face_edges(bnd, [&](KV_TEDGE*) { return ++n, 0; });
    return n;
}

// Fits every edge of the boundaries from b0 (all of the face's when whole,
// else b0 alone), then installs them all; any failure leaves every edge as
// it was.
int rebuild_all(KV_SURFACE* srf, KV_BOUNDARY* b0, bool whole, double tol)
{
    int n = 0;
    KV_BOUNDARY* b = b0;
    do {
        n += count_edges(b);
        b = b->next;
    } while (whole && b && b != b0);
    auto* fits = static_cast<EDGE_FIT*>(kv_alloc_zero(static_cast<size_t>(n), sizeof(EDGE_FIT)));
    if (!fits) return -1;
    int made = 0, r = 0;
    b = b0;
    do {
        r = each_edge_face_edges(b, [&](KV_TEDGE* te) { return made < n ? fit_edge(srf, te, tol, &fits[made++]) : -1; });
        b = b->next;
    } while (r == 0 && whole && b && b != b0);
    for (int i = 0; i < made; ++i) {
        if (r == 0)
            install(&fits[i]);
        else
            drop_fit(&fits[i]);
    }
    kv_release(fits);
    return r == 0 ? 0 : -1;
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
    if (!te || !srf) return -1;
    EDGE_FIT f;
    if (fit_edge(srf, te, tol, &f) != 0) return -1;
    install(&f);
    return 0;
}

int kv_bnd_rebuild_edges(KV_SURFACE* srf, KV_BOUNDARY* bnd, double tol)
{
    if (!srf || bnd_ready(bnd) != 0) return -1;
    return rebuild_all(srf, bnd, false, tol);
}

int kv_face_rebuild_edges(KV_FACE* face, double tol)
{
    if (face_ready(face) != 0) return -1;
    return rebuild_all(face->srf, face->ob, true, tol);
}

int kv_face_edges_rebuildable(KV_FACE* face)
{
    return face_ready(face) == 0 ? 1 : 0;
}
