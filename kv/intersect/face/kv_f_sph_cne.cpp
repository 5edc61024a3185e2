// kv_f_sph_cne.cpp: a sphere resting in a cone, as a face pair.
#include "kv/intersect/face/kv_f_sph_cne.h"

#include <cmath>
#include <initializer_list>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/locate/kv_pt_on_srf.h"
#include "kv/eval/numeric/kv_heap_sort.h"
#include "kv/eval/numeric/kv_v_value.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_srf_dir.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/eval/surface/kv_xf_fit.h"
#include "kv/intersect/analytic/kv_x_ss_sweep.h"
#include "kv/intersect/analytic/kv_xss_circle.h"
#include "kv/intersect/analytic/kv_xss_sweep.h"
#include "kv/intersect/face/kv_xff_tools.h"
#include "kv/intersect/ssi/kv_bisp.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_vec.h"
#include "kv/topology/kv_pt_class.h"

namespace {

constexpr double kTwoPiSphCne = 6.283185307179586476925286766559;
constexpr double kSphCneTol = 1e-7;
// Seeds and listed end points of one pair; a face pair with more knot
// lines than this along the circle is answered with an error.
constexpr int kSphCneCap = 512;

struct SphCneCtx {
    KV_SWEEP_REC rec;
    KV_SURFACE* srf[2];  // the sphere, the cone
};

// The contact circle on branch +1: 0, or 1 where the ruling misses.
int sph_cne_crv(double t, void* data, double* P, double* T)
{
    return kv_sph_cne_eval(t, &static_cast<SphCneCtx*>(data)->rec, P, T);
}

// The same with the face-pair tools' sign: negative on failure.
int sph_cne_crv_neg(double t, void* data, double* P, double* T)
{
    return sph_cne_crv(t, data, P, T) ? -1 : 0;
}

// (u, v) of the circle's point on the sphere (sel 0) or the cone (1) by
// inversion within 1e-7, and the tangent turned into (du, dv).
void sph_cne_uv(double t, void* data, int sel, double* uv, double* duv, int* status)
{
    auto* c = static_cast<SphCneCtx*>(data);
    double P[3], T[3], X[3], Su[3], Sv[3];
    if (sph_cne_crv(t, data, P, T)) {
        *status = KV_XF_EVAL;
        return;
    }
    KV_SURFACE* s = c->srf[sel];
    int st = 0;
    if (!kv_pt_on_srf(s, P, &uv[0], &uv[1], kSphCneTol, &st)) {
        *status = st ? st : KV_XF_EVAL;
        return;
    }
    if (kv_eval_srf_d1(uv[0], uv[1], s, X, Su, Sv) < 0) {
        *status = KV_XF_EVAL;
        return;
    }
    kv_srf_dir_uv(T, Su, Sv, duv, status);
}

// On the face's surface within 1e-7 and inside the face.
bool sph_cne_in_face(KV_FACE* f, const double* X)
{
    double u = 0, v = 0;
    int st = 0, flag = 0;
    if (!kv_pt_on_srf(f->srf, X, &u, &v, kSphCneTol, &st)) return false;
    return kv_face_pt_class(f, u, v, &flag) == 1;
}

// The second value of the set's record with vertex id id; 0 for none.
int sph_cne_ff(const KV_FPSEG_SET* set, int id)
{
    for (KV_TE_SEG* g = set->segs; g; g = g->next) {
        if (g->V_idA == id) return g->side;
        if (g->next == set->segs) break;
    }
    return 0;
}

// The work arrays of one call, from the kernel heap.
struct SphCneWork {
    double* buf = nullptr;
    size_t bytes = 0;
    double *pts, *ends, *tans, *ang;
    int* ids;
    bool make()
    {
        const size_t n = kSphCneCap;
        // Seeds, listed ends and their tangents, angles (the seeds and the
        // closing one).
        const size_t doubles = 3 * n + 3 * n + 3 * n + (n + 1);
        bytes = doubles * sizeof(double) + n * sizeof(int);
        buf = static_cast<double*>(kv_alloc_zero(1, bytes));
        if (!buf) return false;
        pts = buf;
        ends = pts + 3 * n;
        tans = ends + 3 * n;
        ang = tans + 3 * n;
        ids = reinterpret_cast<int*>(ang + n + 1);
        return true;
    }
    ~SphCneWork()
    {
        if (buf) kv_free(&buf, bytes);
    }
};

// Appends the points where the contact circle crosses both surfaces' knot
// lines (seams included); false with *err set when the heap or an
// inversion failed.  The iso-curves only touch the other surface there,
// where a search for their crossings with it may miss them.
bool sph_cne_circle_seeds(const double* O, const double* q, double a, KV_SURFACE* const* srf,
                          double* pts, int* n, int* err)
{
    KV_CP_LIST* br = kv_bld_cp_list(nullptr, nullptr, 0, 4);
    if (!br) {
        *err = 1;
        return false;
    }
    int e = 0;
    bool ok = kv_circle_knot_breaks(srf[0], O, q, a, kv_sqrt_eps, br, &e) &&
              kv_circle_knot_breaks(srf[1], O, q, a, kv_sqrt_eps, br, &e);
    for (KV_CPOINT* p = br->cp1; ok && p; p = p->next) {
        if (*n >= kSphCneCap) {
            e = 1;
            ok = false;
            break;
        }
        kv_v_copy(p->P, pts + 3 * *n, 3);
        if (kv_xff_pt_is_new(pts, *n)) ++*n;
    }
    kv_cp_list_free(&br);
    if (!ok) *err = e ? e : 1;
    return ok;
}

void sph_cne_free3(KV_SPLINE* a, KV_SPLINE* b, KV_SPLINE* c)
{
    for (KV_SPLINE* bs : {a, b, c})
        if (bs) kv_bs_free(&bs);
}

}  // namespace

int kv_f_sph_cne(int* vctr, KV_FPSEG_SET* set, double ftol, KV_TEDL** ringA, KV_TEDL** ringB,
                 int* err)
{
    if (!vctr || !set || !set->faceA || !set->faceB || !set->faceA->srf || !set->faceB->srf ||
        !ringA || !ringB || !err)
        return 0;
    KV_FACE* fa = set->faceA;
    KV_FACE* fb = set->faceB;
    const auto* sph = static_cast<const KV_SPH_PROP*>(kv_xff_form_rec(fa->srf, KV_SRF_SPHERE, err));
    const auto* cne = sph ? static_cast<const KV_CNE_PROP*>(kv_xff_form_rec(fb->srf, KV_SRF_CONE, err)) : nullptr;
    if (!sph || !cne) return 0;
    SphCneCtx c{};
    if (!kv_sph_cne_sweep_rec(cne, sph, &c.rec)) return 0;
    c.rec.srfA = fb->srf;
    c.rec.srfB = fa->srf;
    c.srf[0] = fa->srf;
    c.srf[1] = fb->srf;
    // Resting: the centre on the axis and the sphere touching every ruling,
    // both to the same 1e-8: a ball off the axis by more touches some rulings
    // and misses others, which only the general method follows.
    const double* apex = c.rec.O;
    if (!(kv_dist_pt_line(sph->centre, apex, cne->axis, 3) < 1e-8)) return 0;
    const double wide = cne->r2, narrow = cne->r1;
    const double H = wide * cne->length / (wide - narrow);
    const double sinA = wide / std::hypot(wide, H);
    if (!(std::fabs(kv_v_dist(sph->centre, apex, 3) * sinA - sph->radius) < 1e-8)) return 0;

    // With its centre on the axis the ball touches along the circle of
    // branch +1 (no other point, no double roots apart from it).
    double O[3], A[3], B[3], q[3];
    if (kv_sph_cne_circle(&c.rec, 0.0, 1, O, A, B) != 1) return 0;
    kv_v_cross(A, B, q);
    if (!kv_v_unit(q, 3)) return 0;

    SphCneWork w;
    if (!w.make()) {
        *err = 1;
        return 1;
    }
    int n = 0;
    if (!sph_cne_circle_seeds(O, q, kv_v_len(A, 3), c.srf, w.pts, &n, err)) return 1;
    if (kv_xff_seg_pts(set, w.pts, &n, kSphCneCap) < 0) {
        *err = 1;
        return 1;
    }
    int na = 0;
    for (int i = 0; i < n; ++i) {
        double th = 0.0;
        if (kv_sweep_angle(&c.rec, w.pts + 3 * i, 1e-8, &th)) w.ang[na++] = th;
    }
    for (int i = 0; i < na; ++i) {
        while (w.ang[i] < 0.0) w.ang[i] += kTwoPiSphCne;
        while (w.ang[i] > kTwoPiSphCne) w.ang[i] -= kTwoPiSphCne;
    }
    if (na > 1) kv_sort_doubles(w.ang, na);
    kv_thin_sorted(w.ang, &na);
    if (na == 0) w.ang[na++] = 0.0;
    if (na == 1 || std::fabs(w.ang[na - 1] - w.ang[0] - kTwoPiSphCne) > kSphCneTol) {
        w.ang[na] = w.ang[0] + kTwoPiSphCne;
        ++na;
    }

    // Edges run along the first record's tangent.
    bool rev = false;
    if (set->segs) {
        double th = 0.0, P[3], T[3];
        if (kv_sweep_angle(&c.rec, set->segs->pt, 1e-8, &th) && !sph_cne_crv(th, &c, P, T))
            rev = kv_v_dot(T, set->segs->tan, 3) < 0;
    }
    int nends = 0;
    if (kv_xff_seg_pts_tans(set, w.ends, w.tans, w.ids, &nends, kSphCneCap) < 0) {
        *err = 1;
        return 1;
    }
    const double tol = ftol > 0 ? ftol : kv_tol_dist;
    KV_XFF_TMP_EDGE* tmp = nullptr;
    for (int i = 0; i + 1 < na && !*err; ++i) {
        const double ti = w.ang[i], tj = w.ang[i + 1];
        double M[3];
        if (!kv_sph_cne_pt(0.5 * (ti + tj), &c.rec, M, 1)) continue;
        if (!sph_cne_in_face(fb, M) || !sph_cne_in_face(fa, M)) continue;
        const double t0 = rev ? tj : ti, t1 = rev ? ti : tj;
        c.rec.t_start = t0;
        c.rec.t_end = t1;
        KV_SPLINE *crv = nullptr, *pA = nullptr, *pB = nullptr;
        int st = 0;
        if (!kv_xf_fit_curves(t0, t1, sph_cne_crv, &c, sph_cne_uv, 0, sph_cne_uv, 1, &crv, &pA, &pB,
                              fa->srf, fb->srf, tol, &st)) {
            sph_cne_free3(crv, pA, pB);
            // A piece that cannot be fitted is skipped; the heap is an error.
            if (st == KV_BISP_HEAP) *err = 1;
            continue;
        }
        int id0 = 0, id1 = 0;
        const int r = kv_xff_edge_end_ids(t0, t1, sph_cne_crv_neg, &c, w.ends, w.tans, w.ids, &nends,
                                          kSphCneCap, vctr, &id0, &id1);
        int c0 = 0, c1 = 0, lhs = 1, rhs = -1, tang = 0, e = 0;
        if (r > 0)
            kv_xff_side_codes_eval(t0, t1, sph_cne_crv_neg, &c, fa, fb, &c0, &c1, &lhs, &rhs, &tang,
                                   &e);
        if (r < 0 || e) *err = r < 0 ? 1 : e;
        if (r <= 0 || e) {
            sph_cne_free3(crv, pA, pB);
            continue;
        }
        if (tang) lhs = rhs = 0;
        if (!kv_xff_tmp_edge_new(crv, pA, pB, id0, id1, sph_cne_ff(set, id0), sph_cne_ff(set, id1),
                                 lhs, rhs, tang, tol, tol, tol, &tmp)) {
            sph_cne_free3(crv, pA, pB);
            *err = 1;
        }
    }
    c.rec.t_start = c.rec.t_end = 1e300;
    if (*err) {
        kv_xff_tmp_edges_free(&tmp);
        return 1;
    }
    tmp = kv_xff_tmp_edges_merge(tmp);
    if (kv_xff_tmp_edges_to_rings(&tmp, ringA, ringB) < 0) *err = 1;
    return 1;
}
