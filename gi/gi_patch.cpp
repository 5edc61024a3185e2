// gi_patch.cpp - the patch fitting engine.
#include "gi/gi_patch.h"

#include "gi/gi_util.h"
#include "gk/gkmath.h"
#include "gk/solve.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/split/kv_split_face.h"
#include "kv/construct/surface/kv_srf_cloud_fit.h"
#include "kv/eval/curve/kv_len.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/topology/kv_access.h"

#include <cmath>
#include <vector>

// The defaults are given by position and depend on the field order of PATCH_SETTINGS: 80 points, 6
// by 6 spans, samples not shown, automatic trimming on, both weights 1, tension 0.001, rigidity 0,
// antitwist 0.0001, exact points and normals on. A field inserted in the middle of the struct
// would shift the later values.
PATCH_SETTINGS PatchSettings = {80, 6, 6, 0, 1, 1.0, 1.0, 0.001, 0.0, 0.0001, 1, 1};

namespace {

// The 3-D curve of a curve or trimmed edge; null for other objects.
KV_OB* PatchCurveOf(KV_OB* ob)
{
    const int t = kv_type(ob);
    if (t == KV_CURVE_ID) return ob;
    if (t == KV_TEDGE_ID) return kv_te_edge(reinterpret_cast<KV_TEDGE*>(ob));
    return nullptr;
}

// The length decides an object's share of the samples; a length of 0 adds nothing to the total and
// earns no samples.
double PatchLength(KV_OB* ob)
{
    KV_OB* c = PatchCurveOf(ob);
    int failures = 0;
    switch (kv_type(c)) {
    case KV_CURVE_ID: return kv_crv_length(reinterpret_cast<KV_CURVE*>(c), 0.01, &failures);
    case KV_SPLINE_ID: return kv_bs_length(reinterpret_cast<KV_SPLINE*>(c), 0.01, &failures);
    default: return 0;
    }
}

// The surface of a trimmed edge's face, or null.
KV_SURFACE* PatchEdgeSurface(KV_TEDGE* te)
{
    KV_BOUNDARY* b = te->owner;
    return b && b->owner ? b->owner->srf : nullptr;
}

// S and E may be used after a true result only: a failed evaluation can leave one or both unset.
bool PatchEnds(KV_OB* ob, double* S, double* E)
{
    KV_OB* c = PatchCurveOf(ob);
    double d[2];
    return c && kv_domain(c, d) == 0 && kv_eval1_0(d[0], c, S) == 0 && kv_eval1_0(d[1], c, E) == 0;
}

// Each coordinate difference below tol.
bool PatchMeet(const double* a, const double* b, double tol)
{
    // This is a box test, not a distance: at tol 0.01, points that differ by 0.009 in all three
    // coordinates meet, although they are about 0.0156 apart.
    return std::fabs(a[0] - b[0]) < tol && std::fabs(a[1] - b[1]) < tol &&
           std::fabs(a[2] - b[2]) < tol;
}

// One fit's samples: every array sized for total_points entries.  A
// normal keeps the point it was sampled at, so its parameters are its own.
struct PatchSamples {
    int cap = 0;
    int nfp = 0, nfn = 0, nxp = 0, nxn = 0;
    double *fp = nullptr, *fn = nullptr, *fnp = nullptr, *xp = nullptr, *xn = nullptr,
           *xnp = nullptr;
    double *fuv = nullptr, *fnuv = nullptr, *xuv = nullptr, *xnuv = nullptr;

    // Each list gets room for all n samples, because how they divide between fit and exact is not
    // known yet. A count below 1 still allocates one entry. After a failure the arrays made so far
    // stay in their fields for the destructor.
    bool Alloc(int n)
    {
        cap = n;
        double** three[6] = {&fp, &fn, &fnp, &xp, &xn, &xnp};
        double** two[4] = {&fuv, &fnuv, &xuv, &xnuv};
        for (double** a : three)
            if (!(*a = static_cast<double*>(kv_alloc_array(3 * (n > 0 ? n : 1), sizeof(double)))))
                return false;
        for (double** a : two)
            if (!(*a = static_cast<double*>(kv_alloc_array(2 * (n > 0 ? n : 1), sizeof(double)))))
                return false;
        return true;
    }
    // The struct owns its arrays through plain pointers, so pass it by reference: a copy would
    // release the same arrays a second time.
    ~PatchSamples()
    {
        double** all[10] = {&fp, &fn, &fnp, &xp, &xn, &xnp, &fuv, &fnuv, &xuv, &xnuv};
        for (double** a : all) kv_release(*a);
    }
    void Put(double* to, int i, const double* v) const
    {
        for (int c = 0; c < 3; ++c) to[3 * i + c] = v[c];
    }
};

// The sample parameters t0 + k (t1 - t0) / (m - 1), the last exactly t1.
double PatchParam(const double* d, int k, int m)
{
    // Testing for the last sample first also covers m = 1, where the formula would divide by zero;
    // that single sample lies at d[1]. For a domain of 0 to 1 and m = 5 the parameters are 0,
    // 0.25, 0.5, 0.75 and 1.
    if (k == m - 1) return d[1];
    return d[0] + k * (d[1] - d[0]) / (m - 1);
}

// Walks the edge's p-curve and takes point and normal from the face's surface at each (u, v).
// Inner samples become fit points with fit normals; the two ends go to the exact lists as far as
// the settings ask. A sample that cannot be evaluated is skipped, so fewer than m may arrive.
void PatchSampleEdge(KV_TEDGE* te, int m, PatchSamples& s)
{
    KV_SURFACE* srf = PatchEdgeSurface(te);
    KV_OB* pe = reinterpret_cast<KV_OB*>(te->pedge);
    double d[2];
    if (!srf || !pe || kv_domain(pe, d) != 0) return;
    const PATCH_SETTINGS& ps = PatchSettings;
    for (int k = 0; k < m && s.nfp < s.cap; ++k) {
        double uv[3], P[3], N[3];
        if (kv_eval1_0(PatchParam(d, k, m), pe, uv) != 0) continue;
        if (kv_srf_pt_normal(uv[0], uv[1], reinterpret_cast<KV_OB*>(srf), 1, P, N) < 0) continue;
        const bool end = k == 0 || k == m - 1;
        if (!end || (!ps.exact_points && !ps.exact_normals)) {
            s.Put(s.fp, s.nfp++, P);
            s.Put(s.fnp, s.nfn, P);
            s.Put(s.fn, s.nfn++, N);
            continue;
        }
        bool taken = false;
        // Two edges that share a corner both sample it. An end within 0.01 of an exact point
        // already stored is dropped together with its normal, so the corner is imposed once and
        // the first edge's normal stands.
        for (int i = 0; i < s.nxp && !taken; ++i) taken = PatchMeet(P, s.xp + 3 * i, 0.01);
        if (taken) continue;
        if (ps.exact_points)
            s.Put(s.xp, s.nxp++, P);
        else
            s.Put(s.fp, s.nfp++, P);
        if (ps.exact_normals) {
            s.Put(s.xnp, s.nxn, P);
            s.Put(s.xn, s.nxn++, N);
        } else {
            s.Put(s.fnp, s.nfn, P);
            s.Put(s.fn, s.nfn++, N);
        }
    }
}

// A plain curve has no surface to take normals from, so it gives fit points alone, and its ends
// are not held exactly.
void PatchSampleCurve(KV_OB* crv, int m, PatchSamples& s)
{
    double d[2];
    if (kv_domain(crv, d) != 0) return;
    for (int k = 0; k < m && s.nfp < s.cap; ++k) {
        double P[3];
        if (kv_eval1_0(PatchParam(d, k, m), crv, P) == 0) s.Put(s.fp, s.nfp++, P);
    }
}

// (u, v) of n points: on the plane frame (Q, V2, V1), or closest on srf.
}  // namespace

void GI_PatchPlaneFrame(const double eq[4], const double centroid[3], const double D[3],
                        GI_PLANE_FRAME* f)
{
    double* Q = f->Q;
    for (int k = 0; k < 3; ++k) Q[k] = centroid[k];
    const double a = eq[0], b = eq[1], c = eq[2];
    // e is the negated value of the plane equation at the centroid; adding e divided by a normal
    // component to that coordinate brings the value to zero. For eq (0, 0, 2, -6) and centroid (1,
    // 1, 5), e is -4 and Q becomes (1, 1, 3).
    const double e = -(a * Q[0] + b * Q[1] + c * Q[2] + eq[3]);
    if (std::fabs(b) < std::fabs(a) && std::fabs(c) < std::fabs(a))
        Q[0] += e / a;
    else if (std::fabs(a) < std::fabs(b) && std::fabs(c) < std::fabs(b))
        Q[1] += e / b;
    else
        Q[2] += e / c;
    double nrm[3] = {a, b, c};
    kv_v_unit(nrm, 3);
    // With normal (0, 0, 1) and D = (1, 0, 0), V1 is (0, 1, 0) and V2 is (1, 0, 0), so u runs
    // along D. If D leans out of the plane, both vectors shorten by the same factor and stay
    // perpendicular, which scales u and v alike.
    kv_v_cross(nrm, D, f->V1);
    kv_v_cross(f->V1, nrm, f->V2);
}

void GI_PatchParams(KV_SURFACE* srf, const GI_PLANE_FRAME& f, int n, const double* pts, double* uv)
{
    for (int i = 0; i < n; ++i) {
        const double* P = pts + 3 * i;
        if (srf) {
            // The result of the search is not tested; the zeros give the pair a defined value
            // beforehand.
            uv[2 * i] = uv[2 * i + 1] = 0;
            kv_srf_closest_param(srf, P, 0, uv + 2 * i);
        } else {
            uv[2 * i] = kv_v_difdot(P, f.Q, f.V2, 3);
            uv[2 * i + 1] = kv_v_difdot(P, f.Q, f.V1, 3);
        }
    }
}

void GI_PatchParamBox(int n, const double* uv, double lo[2], double hi[2])
{
    // The bounds start inverted so that the first pair sets them. The caller needs at least one
    // pair: with none, lo stays above hi.
    lo[0] = lo[1] = 1e300;
    hi[0] = hi[1] = -1e300;
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 2; ++k) {
            lo[k] = std::fmin(lo[k], uv[2 * i + k]);
            hi[k] = std::fmax(hi[k], uv[2 * i + k]);
        }
    for (int k = 0; k < 2; ++k) {
        // The width is taken before either bound moves, so both sides grow equally: 0 to 10
        // becomes -1 to 11.
        const double w = 0.1 * (hi[k] - lo[k]);
        lo[k] -= w;
        hi[k] += w;
    }
}

int GI_FitPatch(KV_SURFACE** srf, int n, KV_OB** obs)
{
    const PATCH_SETTINGS& ps = PatchSettings;
    PatchSamples s;
    if (!srf || !s.Alloc(ps.total_points)) return -1;
    // Lengths; the longest object (strictly) gives the direction D.
    std::vector<double> len(n > 0 ? n : 0, 0.0);
    // The tiny start value keeps objects of zero length from being chosen; if no object qualifies,
    // D stays the x axis.
    double L = 0, longest = 1e-300;
    int best = -1;
    for (int i = 0; i < n; ++i) {
        len[i] = PatchLength(obs[i]);
        L += len[i];
        if (len[i] > longest) {
            longest = len[i];
            best = i;
        }
    }
    double D[3] = {1, 0, 0};
    if (best >= 0) {
        KV_OB* c = PatchCurveOf(obs[best]);
        double d[2], S[3], E[3];
        if (kv_domain(c, d) == 0 && kv_eval1_0(d[0], c, S) == 0 && kv_eval1_0(d[1], c, E) == 0) {
            // On a closed curve the ends coincide and give no direction, so the point at the
            // middle parameter takes the place of the end.
            if (kv_v_dist2(S, E, 3) <= 0.01) kv_eval1_0(0.5 * (d[0] + d[1]), c, E);
            double V[3];
            kv_v_diff(E, S, V, 3);
            GK_UnitVector(3, V, D);
        }
    }
    // Shares of the samples, only from a positive total length.
    auto share = [&](int i) { return L > 0 ? static_cast<int>(len[i] / L * ps.total_points) : 0; };
    // Shares are rounded down so that together they fit the arrays: lengths 10 and 20 with 80
    // points give 26 and 53. Edges are sampled before curves, so the samples do not follow the
    // pick order.
    for (int i = 0; i < n; ++i)
        if (kv_type(obs[i]) == KV_TEDGE_ID)
            PatchSampleEdge(reinterpret_cast<KV_TEDGE*>(obs[i]), share(i), s);
    for (int i = 0; i < n; ++i)
        if (kv_type(obs[i]) == KV_CURVE_ID) PatchSampleCurve(obs[i], share(i), s);
    if (ps.show_points) {
        for (int i = 0; i < s.nfp; ++i) GI_ShowSample(2, s.fp + 3 * i);
        for (int i = 0; i < s.nxp; ++i) GI_ShowSample(3, s.xp + 3 * i);
    }
    GI_Printf("Sampled %d fit points, %d fit normals, %d exact points, %d exact normals.\n", s.nfp,
              s.nfn, s.nxp, s.nxn);
    // Parameters.
    GI_PLANE_FRAME frame = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    KV_SURFACE* start = *srf;
    if (!start) {
        double eq[4] = {0, 0, 1, 0};
        // The plane is fitted to the fit points alone, while the centroid below includes the exact
        // points too.
        GK_GetPlaneEquation(3, 0, s.nfp, s.fp, eq);
        const int all = s.nfp + s.nxp;
        double Q[3] = {0, 0, 0};
        for (int i = 0; i < s.nfp; ++i) kv_v_add_scaled_to(1.0, s.fp + 3 * i, Q, 3);
        for (int i = 0; i < s.nxp; ++i) kv_v_add_scaled_to(1.0, s.xp + 3 * i, Q, 3);
        if (all > 0)
            for (double& q : Q) q /= all;
        GI_PatchPlaneFrame(eq, Q, D, &frame);
    }
    GI_PatchParams(start, frame, s.nfp, s.fp, s.fuv);
    // Normals are placed by their own points because the lists can differ: with exact points on
    // and exact normals off, an edge's end goes to xp but its normal to fn, so entry i of fn need
    // not belong to entry i of fp.
    GI_PatchParams(start, frame, s.nfn, s.fnp, s.fnuv);
    GI_PatchParams(start, frame, s.nxp, s.xp, s.xuv);
    GI_PatchParams(start, frame, s.nxn, s.xnp, s.xnuv);
    // The box of the fit points, widened a tenth each side.
    double lo[2], hi[2];
    GI_PatchParamBox(s.nfp, s.fuv, lo, hi);
    KV_SURFACE* fit = kv_srf_fit_start(ps.spans_u, ps.spans_v, lo[0], hi[0], lo[1], hi[1]);
    if (!fit) return -1;
    *srf = fit;
    // A weight that is not positive empties its fit set, while the exact sets are passed whole
    // whatever the weights are.
    const KSM_FIT_SET fp = {ps.point_weight > 0 ? s.nfp : 0, s.fuv, s.fp};
    const KSM_FIT_SET xp = {s.nxp, s.xuv, s.xp};
    const KSM_FIT_SET fn = {ps.normal_weight > 0 ? s.nfn : 0, s.fnuv, s.fn};
    const KSM_FIT_SET xn = {s.nxn, s.xnuv, s.xn};
    const int held[4] = {0, 0, 0, 0};
    const int rc =
        ksm_srf_fit_points_and_normals(fit, held, fp, xp, fn, xn, ps.tension, ps.rigidity,
                                       ps.antitwist, ps.point_weight, ps.normal_weight);
    GI_Printf("ksm_srf_fit_points_and_normals returned %d", rc);
    return rc;
}

int GI_PatchTrimLoop(int n, KV_OB** obs, KV_LIST** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (n < 1 || !obs) return -1;
    double tol = 0.01;
    kv_get_tol_coarse(&tol);
    KV_LIST* list = reinterpret_cast<KV_LIST*>(kv_new(KV_LIST_ID));
    if (!list) return -1;
    kv_list_add(list, obs[0], 0);
    double S[3], E[3];
    bool closed = PatchEnds(obs[0], S, E) && PatchMeet(S, E, tol);
    // S and E are the free ends of the chain; a joining object moves the end it touches to its own
    // far end, whichever way it runs. With the chain from (0,0,0) to (1,0,0), an object from
    // (1,1,0) to (1,0,0) meets E with its end, and E becomes (1,1,0). There is one pass: an object
    // left out is not tried again, and picks after the closing one are not looked at.
    for (int i = 1; i < n && !closed; ++i) {
        double Si[3], Ei[3];
        if (!PatchEnds(obs[i], Si, Ei)) continue;
        double* moved = nullptr;
        const double* to = nullptr;
        if (PatchMeet(E, Ei, tol)) {
            moved = E;
            to = Si;
        } else if (PatchMeet(E, Si, tol)) {
            moved = E;
            to = Ei;
        } else if (PatchMeet(S, Ei, tol)) {
            moved = S;
            to = Si;
        } else if (PatchMeet(S, Si, tol)) {
            moved = S;
            to = Ei;
        }
        if (!moved) continue;
        for (int c = 0; c < 3; ++c) moved[c] = to[c];
        kv_list_add(list, obs[i], 0);
        closed = PatchMeet(S, E, tol);
    }
    if (!closed) {
        KV_OB* l = list;
        kv_delete(&l);
        return -1;
    }
    *out = list;
    return 0;
}

int GI_TrimSurfaceByLoop(KV_SURFACE** srf, KV_LIST* loop, KV_FACE** face)
{
    if (face) *face = nullptr;
    if (!srf || !*srf || !loop || !face) return -1;
    // Once the face exists it holds the surface, so *srf is cleared to keep the caller from
    // freeing it too. From there untrimmed must be deleted on each path that does not return it.
    KV_FACE* whole = kv_face_from_srf(*srf);
    if (!whole) return -1;
    *srf = nullptr;
    KV_OB* untrimmed = whole;
    KV_LIST* parts = nullptr;
    const int rc = kv_split_face(untrimmed, loop, &parts);
    if (rc != 0) {
        kv_delete(&untrimmed);
        return rc;
    }
    // The first region bounded by one loop, taken out of the list.
    KV_LIST_LINK* k = parts->link0;
    for (int i = 0; k && i < parts->length; ++i, k = k->next)
        if (k->ob && kv_type(k->ob) == KV_FACE_ID && kv_num_components(k->ob) == 1) {
            *face = reinterpret_cast<KV_FACE*>(k->ob);
            // Giving up the list's ownership lets the region outlive the list, which is deleted
            // right after the search.
            k->owned = 0;
            break;
        }
    KV_OB* l = parts;
    kv_delete(&l);
    if (*face)
        kv_delete(&untrimmed);
    else
        *face = whole;
    return 0;
}
