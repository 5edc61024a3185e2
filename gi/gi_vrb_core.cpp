// gi_vrb_core.cpp - the variable-radius blend core.  The half tubes are
// procedural; they are replaced by bicubic approximations (at most 25 x 10
// samples) so that the general surface intersector can cut each face with
// its tube.  The rails then carry the spine's parameter, so that equal
// parameters on both rails belong to one cross section of the blend.
#include "gi/gi_vrb_core.h"

#include "gi/gi_util.h"
#include "gi/gi_vrb.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_crv_on_face.h"
#include "kv/construct/curve/kv_crv_uv.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/surface/kv_rail_fit.h"
#include "kv/construct/surface/kv_srf_bcub.h"
#include "kv/construct/surface/kv_srf_query.h"
#include "kv/construct/surface/kv_tube.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/intersect/ssi/kv_x_srf_srf.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_bs_join.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "view/giobjects.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMachineEps = 2.220446049250313e-16;

template <class T> void DropVrb(T** p)
{
    KV_OB* ob = *p;
    *p = nullptr;
    if (ob) kv_delete(&ob);
}

// The spline out of a curve wrapper; the wrapper is left empty.
KV_SPLINE* TakeOnlySpline(KV_CURVE* crv)
{
    KV_SPLINE* bs = crv->bs0;
    crv->bs0 = crv->bs = nullptr;
    crv->nbs = 0;
    return bs;
}

// Samples along the spine: enough for the spine and law together, or for
// the finer of the two surfaces in either direction.
int AlongSamples(KV_SPLINE* spine, KV_SPLINE* law, KV_SURFACE* A, KV_SURFACE* B)
{
    int along = kv_span_count(spine) + spine->m + 1 + kv_span_count(law) + law->m;
    for (KV_SURFACE* s : {A, B}) {
        along = std::max(along, kv_srf_nspans_u(s) + s->mu);
        along = std::max(along, kv_srf_nspans_v(s) + s->mv);
    }
    return std::clamp(along, 5, 25);
}

// Samples around the half circle so that a chord's sagitta stays within
// tol at the smallest radius.  Clamped as a double: x = 1 gives an infinite
// count.
int AcrossSamples(double rmin, double tol)
{
    double x = rmin >= kMachineEps ? 1 - tol / rmin : -1;
    x = std::clamp(x, -1.0, 1.0);
    double across = std::ceil(kPi / (2 * std::acos(x)));
    if (!(across >= 3)) across = 3;
    if (across > 10) across = 10;
    return int(across);
}

// The tube's approximation, printed and shown when the debug bit asks.
void ShowTube(KV_SURFACE* bcub, uint32_t bit, const char* label)
{
    if (!(GI_VrbDebugWord & bit)) return;
    GI_Printf("%s", label);
    KV_OB* copy = kv_copy(bcub);
    if (copy) GI_AddObjectAndDraw(&copy);
}

// The rail's 3-D image on its surface, printed and shown when asked.
void ShowRail(KV_SPLINE* rail, KV_SURFACE* srf, uint32_t bit, const char* label)
{
    if (!(GI_VrbDebugWord & bit)) return;
    double d[2];
    if (kv_domain(rail, d) != 0) return;
    KV_SPLINE* image = nullptr;
    kv_crv_to_srf_uv(rail, srf, d[0], nullptr, nullptr, d[1], nullptr, nullptr, 0.001, 8, &image);
    GI_Printf(label, d[0], d[1]);
    KV_OB* ob = image;
    if (ob) GI_AddObjectAndDraw(&ob);
}

// Cuts the rail to [lo, hi]; a split that gives nothing keeps it as it was.
void TrimRail(KV_SPLINE** rail, double lo, double hi)
{
    double d[2];
    if (kv_domain(*rail, d) != 0) return;
    if (d[0] < lo) {
        KV_SPLINE* before = kv_bs_split(*rail, lo);
        if (before && before != *rail) kv_bs_free(&before);
    }
    if (d[1] > hi) {
        KV_SPLINE* keep = kv_bs_split(*rail, hi);
        if (keep && keep != *rail) {
            kv_bs_free(rail);
            *rail = keep;
        }
    }
}

// A blend that comes back to its start: the first and last sections'
// control points agree within 2 tol at the rails and 25 tol between; they
// are made equal and the surface closed in v.
void CloseInV(KV_SURFACE* s, double tol)
{
    if (s->formv != 0 || kv_srf_nspans_u(s) != 1 || s->mu != 3) return;
    const int last = s->nv + s->mv - 1;
    const double within[4] = {2 * tol, 25 * tol, 25 * tol, 2 * tol};
    double* first_row[4];
    double* last_row[4];
    for (int i = 0; i < 4; ++i) {
        KV_SNODE* a = kv_srf_node_at(s, i, 0);
        KV_SNODE* b = kv_srf_node_at(s, i, last);
        if (!a || !b || !a->Pw || !b->Pw) return;
        first_row[i] = a->Pw;
        last_row[i] = b->Pw;
        double d2 = 0;
        for (int k = 0; k < 3; ++k) d2 += (a->Pw[k] - b->Pw[k]) * (a->Pw[k] - b->Pw[k]);
        if (std::sqrt(d2) > within[i]) return;
    }
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k)
            first_row[i][k] = last_row[i][k] = (first_row[i][k] + last_row[i][k]) / 2;
    s->formv = 1;
}

// The blend surface between the rails, or null.  The rails stay the
// caller's.
KV_SURFACE* RailBlend(KV_SURFACE* A, KV_SURFACE* B, KV_SPLINE* railA, KV_SPLINE* railB,
                      int flagA, int flagB, double tol, double angtol)
{
    KV_CURVE* wrapA = kv_crv_from_bs(railA);
    KV_CURVE* wrapB = kv_crv_from_bs(railB);
    KV_SURFACE* s =
        wrapA && wrapB ? kv_rail_fit(A, B, wrapA, wrapB, flagA, flagB, tol, angtol) : nullptr;
    for (KV_CURVE** w : {&wrapA, &wrapB}) {
        if (!*w) continue;
        TakeOnlySpline(*w);
        DropVrb(w);
    }
    if (s) CloseInV(s, tol);
    return s;
}

}  // namespace

int GI_TubeRail(KV_SURFACE* surface, KV_SURFACE* tube, double eps, double tol, KV_SPLINE** rail)
{
    if (!rail) return -1;
    *rail = nullptr;
    if (!surface || !tube) return -1;
    KV_XSS_HEADER* hdr = kv_bld_xss_header(surface, tube, eps, tol, nullptr, nullptr, nullptr);
    if (!hdr) return -1;
    int status = 0;
    kv_x_srf_srf_eps(hdr, nullptr, 1, &status);
    if (status != 0) {
        DropVrb(&hdr);
        return -1;
    }
    // The segment that runs furthest along the tube.
    KV_XSS_CSEG* best = nullptr;
    double longest = 0;
    if (KV_XSS_CSEG* c = hdr->cseg0) do {
            double d[2];
            if (c->pcrvA && c->pcrvB && kv_domain(c->pcrvB, d) == 0 &&
                (!best || d[1] - d[0] > longest)) {
                best = c;
                longest = d[1] - d[0];
            }
            c = c->next;
        } while (c && c != hdr->cseg0);
    KV_CURVE* pcrvA = best ? best->pcrvA : nullptr;
    KV_CURVE* pcrvB = best ? best->pcrvB : nullptr;
    if (best) best->pcrvA = best->pcrvB = nullptr;
    DropVrb(&hdr);
    if (!pcrvA) return -1;
    for (KV_CURVE* c : {pcrvA, pcrvB})
        if (c->form == -1) kv_crv_set_form(c);
    double d[2], p0[2], p1[2];
    bool ok = pcrvA->form != -1 && pcrvB->form != -1 && kv_domain(pcrvB, d) == 0 &&
              kv_eval1_0(d[0], pcrvB, p0) >= 0 && kv_eval1_0(d[1], pcrvB, p1) >= 0;
    // The rail runs with the spine.
    if (ok && p1[0] < p0[0]) {
        kv_crv_reverse_ring(pcrvA);
        kv_crv_reverse_ring(pcrvB);
    }
    KV_SPLINE* bs = nullptr;
    if (ok) bs = pcrvA->nbs == 1 ? TakeOnlySpline(pcrvA) : kv_crv_to_bs(pcrvA);
    // Where the radius exceeds the spine's curvature radius on the tube's
    // side the spine parameter runs back along the cut: no rail then.
    if (bs && kv_bs_knots_from_crv(bs, pcrvB) != 0) DropVrb(&bs);
    DropVrb(&pcrvA);
    DropVrb(&pcrvB);
    if (!bs) return -1;
    *rail = bs;
    return 0;
}

int GI_VrbBlend(KV_SURFACE* A, KV_SURFACE* B, int flagA, int flagB, double angleA,
                double angleB, double eps, double tol, double angtol, KV_SPLINE* spine,
                KV_SPLINE* law, KV_SPLINE** railA, KV_SPLINE** railB, KV_SURFACE** surface)
{
    for (KV_SPLINE** r : {railA, railB})
        if (r) *r = nullptr;
    if (surface) *surface = nullptr;
    if (!A || !B || !spine || !law) return -1;
    flagA = flagA ? 1 : 0;
    flagB = flagB ? 1 : 0;
    double d[2];
    if (kv_domain(spine, d) == 0) kv_bs_reparam(law, d[0], d[1]);
    // Both tubes turn about the same spine on A.
    KV_SURFACE* tubeA = kv_bld_srf_tube(A, spine, 0, law, 0, angleA, angleA + kPi, nullptr);
    if (!tubeA) return -1;
    KV_SURFACE* tubeB = kv_bld_srf_tube(A, spine, 0, law, 0, angleB, angleB + kPi, nullptr);
    if (!tubeB) {
        DropVrb(&tubeA);
        return -2;
    }
    if (!law->box) kv_bs_set_box(law);
    const double rmin = law->box ? law->box->min[0] : 0;
    const int along = AlongSamples(spine, law, A, B);
    const int across = AcrossSamples(rmin, tol);
    KV_SURFACE* bcubA = kv_srf_bcub(tubeA, along, across);
    KV_SURFACE* bcubB = bcubA ? kv_srf_bcub(tubeB, along, across) : nullptr;
    int result = 0;
    KV_SPLINE* rA = nullptr;
    KV_SPLINE* rB = nullptr;
    KV_SURFACE* blend = nullptr;
    if (bcubA && bcubB) {
        ShowTube(bcubA, GI_VRB_SHOW_TUBE_A, "srfA half tube");
        ShowTube(bcubB, GI_VRB_SHOW_TUBE_B, "srfB half tube");
        if (GI_TubeRail(A, bcubA, eps, tol, &rA) != 0)
            result = -3;
        else if (GI_TubeRail(B, bcubB, eps, tol, &rB) != 0)
            result = -4;
    }
    if (rA && rB) {
        ShowRail(rA, A, GI_VRB_SHOW_RAIL_A, "railA domain = %g to %g");
        ShowRail(rB, B, GI_VRB_SHOW_RAIL_B, "railB domain = %g to %g");
        double a[2], b[2];
        kv_domain(rA, a);
        kv_domain(rB, b);
        const double lo = std::max(a[0], b[0]), hi = std::min(a[1], b[1]);
        if (hi > lo) {
            TrimRail(&rA, lo, hi);
            TrimRail(&rB, lo, hi);
            if (surface) blend = RailBlend(A, B, rA, rB, flagA, flagB, tol, angtol);
        }
    }
    if (surface) {
        *surface = blend;
    } else if (result == 0) {
        // Rails without a common range are handed out as they were cut.
        if (railA) *railA = rA, rA = nullptr;
        if (railB) *railB = rB, rB = nullptr;
    }
    DropVrb(&rA);
    DropVrb(&rB);
    DropVrb(&bcubA);
    DropVrb(&bcubB);
    DropVrb(&tubeA);
    DropVrb(&tubeB);
    return result;
}
