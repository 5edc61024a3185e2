// kv_sphere_shell.cpp: the two-piece sphere shell.
#include "kv/construct/face/kv_sphere_shell.h"

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_copy.h"
#include "kv/object/topology/kv_boundary.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_ob.h"

#include <cfloat>
#include <cmath>

namespace {

constexpr double kRoot2 = 1.4142135623730951;
constexpr double kHalfRoot2 = 0.7071067811865476;

// One row of the patch (z = 1, radius 1): a circle from 45 to 315 degrees
// through 45-, 90-, 90- and 45-degree arcs.
const double kRow[9][4] = {
    {kHalfRoot2, kHalfRoot2, 1, 1},
    {0.41421356237309503, 1, 1, 0.9238795325112867},
    {0, 1, 1, 1},
    {-1, 1, 1, kHalfRoot2},
    {-1, 0, 1, 1},
    {-1, -1, 1, kHalfRoot2},
    {0, -1, 1, 1},
    {0.41421356237309503, -1, 1, 0.9238795325112867},
    {kHalfRoot2, -kHalfRoot2, 1, 1},
};

// The seam's arcs: start, middle, end.
const double kSeam[8][3][3] = {
    {{0, 1, 1}, {1, 1, 1}, {1, 1, 0}},       {{1, 1, 0}, {1, 1, -1}, {0, 1, -1}},
    {{0, 1, -1}, {-1, 1, -1}, {-1, 0, -1}},  {{-1, 0, -1}, {-1, -1, -1}, {0, -1, -1}},
    {{0, -1, -1}, {1, -1, -1}, {1, -1, 0}},  {{1, -1, 0}, {1, -1, 1}, {0, -1, 1}},
    {{0, -1, 1}, {-1, -1, 1}, {-1, 0, 1}},   {{-1, 0, 1}, {-1, 1, 1}, {0, 1, 1}},
};

// The first face's seam in its (u, v) plane runs (0, 1) -> (1, 0.5) ->
// (2, 1) -> (2, 3) -> (1, 3.5) -> (0, 3) -> (0, 1).  The straight members
// follow the rows z = -1 and z = 1; the four arcs on the planes y = +-1 are
// no conics in (u, v) (their trace is a smooth quartic, so no rational
// curve is exact) and get kSeamSpans conic spans each, fitted to the exact
// trace: within 1.4e-8 r of the seam.  One conic per arc strays 1.6e-3 r
// from it, beyond the edges' tolerance, and the faces overlap along it (the
// volume comes out 0.047 % too large).
constexpr int kSeamSpans = 12;
const double kTrimLine[4][2][2] = {
    {{2, 1}, {2, 2}}, {{2, 2}, {2, 3}}, {{0, 3}, {0, 2}}, {{0, 2}, {0, 1}}};

// The exact trace of the seam's first arc, (0, 1, 1) -> (1, 1, 0) on the
// circle x = sin g, y = 1, z = cos g, at angle g: (u, v) and its derivative
// by g.  Along u the patch is the meridian from latitude 45 to -45
// degrees, tan(lat / 2) = tan(pi / 8) (1 - u); over v in [0.5, 1] it turns
// from longitude 45 to 90 degrees, tan((lon - 67.5 deg) / 2) =
// tan(pi / 16) (4v - 3).
void seam_trace(double g, double* uv, double* duv)
{
    const double tu = 0.41421356237309503;   // tan(pi / 8)
    const double tv = 0.19891236737965800;   // tan(pi / 16)
    const double x = std::sin(g), z = std::cos(g);
    const double rho = std::sqrt(1 + x * x);
    const double lat = std::atan2(z, rho), lon = std::atan2(1.0, x);
    const double a = std::tan(0.5 * lat), b = std::tan(0.5 * (lon - 1.1780972450961724));
    uv[0] = 1 - a / tu;
    uv[1] = (b / tv + 3) / 4;
    // rho^2 + z^2 = 2 on the sphere.
    const double dlat = 0.5 * (-rho * x - z * x * z / rho);
    const double dlon = -z / (1 + x * x);
    duv[0] = -0.5 * (1 + a * a) * dlat / tu;
    duv[1] = 0.125 * (1 + b * b) * dlon / tv;
}

// The seam's first arc in kSeamSpans conic spans of equal angle: each span
// through its ends with the trace's tangents there and through the trace at
// its middle angle.  pts holds the start, then each span's shoulder and
// end; knots are the seam arc's own parameters (in [0, 1]) at the span
// ends, where the two curves then meet.
struct SeamArcFit {
    double pts[2 * kSeamSpans + 1][3];
    double w[kSeamSpans];
    double knots[kSeamSpans];
};

bool shoulder_of(const double* P, const double* T, const double* Q, const double* U, double* X)
{
    const double det = U[0] * T[1] - T[0] * U[1];
    if (std::fabs(det) <= 1e-300) return false;
    const double s = (U[0] * (Q[1] - P[1]) - U[1] * (Q[0] - P[0])) / det;
    X[0] = P[0] + s * T[0];
    X[1] = P[1] + s * T[1];
    return true;
}

bool fit_seam_arc(SeamArcFit* fit)
{
    const double step = 1.5707963267948966 / kSeamSpans;
    double uv[kSeamSpans + 1][2], d[kSeamSpans + 1][2];
    for (int i = 0; i <= kSeamSpans; ++i) seam_trace(i * step, uv[i], d[i]);
    for (int i = 0; i <= kSeamSpans; ++i) {
        fit->pts[2 * i][0] = uv[i][0];
        fit->pts[2 * i][1] = uv[i][1];
        fit->pts[2 * i][2] = 0;
    }
    for (int i = 0; i < kSeamSpans; ++i) {
        double* X = fit->pts[2 * i + 1];
        X[2] = 0;
        if (!shoulder_of(uv[i], d[i], uv[i + 1], d[i + 1], X)) return false;
        // The middle point's barycentric coordinates (l0, l1, l2) in the
        // triangle start, shoulder, end give the weight l1 / (2 sqrt(l0 l2)).
        double M[2], dM[2];
        seam_trace((i + 0.5) * step, M, dM);
        const double* A = uv[i];
        const double* C = uv[i + 1];
        const double det = (X[0] - A[0]) * (C[1] - A[1]) - (C[0] - A[0]) * (X[1] - A[1]);
        const double l1 = ((M[0] - A[0]) * (C[1] - A[1]) - (C[0] - A[0]) * (M[1] - A[1])) / det;
        const double l2 = ((X[0] - A[0]) * (M[1] - A[1]) - (M[0] - A[0]) * (X[1] - A[1])) / det;
        const double l0 = 1 - l1 - l2;
        if (!(l0 > 0 && l1 > 0 && l2 > 0)) return false;
        fit->w[i] = l1 / (2 * std::sqrt(l0 * l2));
        // The seam arc's parameter at angle g: its weight cos(pi / 4) puts
        // g = pi / 4 + 2 atan(tan(pi / 8) (2t - 1)).
        const double g = (i + 1) * step;
        fit->knots[i] = i + 1 == kSeamSpans
                            ? 1.0
                            : 0.5 * (std::tan(0.5 * (g - 0.7853981633974483)) / 0.41421356237309503 + 1);
    }
    return true;
}

// Seam arc k (0, 1, 4 or 5) on [k, k + 1] from the first arc's fit: the
// second is the first mirrored in u = 1 and run backwards, the fifth the
// first mirrored in u = 1 and v = 2, the sixth mirrored in v = 2 and run
// backwards.
KV_SPLINE* seam_arc_member(const SeamArcFit& fit, int k)
{
    const bool back = k == 1 || k == 5;
    const bool mu = k == 1 || k == 4;
    const bool mv = k == 4 || k == 5;
    double pts[2 * kSeamSpans + 1][3], w[kSeamSpans], knots[kSeamSpans];
    for (int j = 0; j <= 2 * kSeamSpans; ++j) {
        const double* p = fit.pts[back ? 2 * kSeamSpans - j : j];
        pts[j][0] = mu ? 2 - p[0] : p[0];
        pts[j][1] = mv ? 4 - p[1] : p[1];
        pts[j][2] = 0;
    }
    for (int i = 0; i < kSeamSpans; ++i) {
        w[i] = fit.w[back ? kSeamSpans - 1 - i : i];
        // Run backwards, span i ends where span kSeamSpans - 1 - i began.
        const double t = back ? (i + 1 == kSeamSpans ? 1.0 : 1 - fit.knots[kSeamSpans - 2 - i])
                              : fit.knots[i];
        knots[i] = k + t;
    }
    return kv_bs_conic_chain(kSeamSpans, pts, w, (double)k, knots, 2, KV_BS_GENERAL, 0);
}

KV_SURFACE* base_patch()
{
    const double ku[4] = {0, 0, 2, 2};
    const double kv[10] = {0.5, 0.5, 1, 1, 2, 2, 3, 3, 3.5, 3.5};
    double pts[3][9][4];
    for (int j = 0; j < 9; ++j) {
        const double* p = kRow[j];
        const double a[4] = {p[0], p[1], 1, p[3]};
        const double b[4] = {2 * p[0], 2 * p[1], 0, p[3] * kHalfRoot2};
        const double c[4] = {p[0], p[1], -1, p[3]};
        for (int k = 0; k < 4; ++k) {
            pts[0][j][k] = a[k];
            pts[1][j][k] = b[k];
            pts[2][j][k] = c[k];
        }
    }
    // Stored row by row of constant v: point (u index i, v index j).
    double grid[9][3][4];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 9; ++j)
            for (int k = 0; k < 4; ++k) grid[j][i][k] = pts[i][j][k];
    int st = 0;
    KV_SURFACE* srf = kv_bld_srf_data(2, 1, ku, 2, 7, kv, 4, 12, &grid[0][0][0], 3, 1, &st);
    if (!srf) return nullptr;
    srf->stype = KV_SRF_SPHERE;
    srf->node = srf->node0;
    if (!kv_obj_box(srf)) {
        kv_free_srf(&srf);
        return nullptr;
    }
    return srf;
}

// A one-span quadratic rational spline on [t, t + 1] through a, b, c with
// weights 1, w, 1.
KV_SPLINE* rational_arc(int dim, int ctype, const double* a, const double* b, const double* c,
                        double w, double t)
{
    KV_SPLINE* bs = kv_bld_bs_knots(dim, nullptr, nullptr, ctype, 2, 1, 1, 0, 1);
    if (!bs) return nullptr;
    const double* P[3] = {a, b, c};
    const double W[3] = {1, w, 1};
    KV_NODE* nd = bs->node0;
    for (int i = 0; i < 3; ++i, nd = nd->next) {
        for (int k = 0; k < dim; ++k) nd->Pw[k] = P[i][k];
        nd->Pw[dim] = W[i];
    }
    kv_bs_shift_t(t, bs);
    bs->node = bs->node0;
    if (kv_bs_set_box(bs) != 0) kv_bs_free(&bs);
    return bs;
}

// The closed curve of the eight members that make(k, t) builds; null when
// one fails.
template <class Make> KV_CURVE* closed_curve(int dim, Make make)
{
    KV_CURVE* crv = kv_crv_new(dim);
    if (!crv) return nullptr;
    for (int k = 0; k < 8; ++k) {
        KV_SPLINE* bs = make(k, (double)k);
        if (!bs) {
            kv_crv_free(&crv);
            return nullptr;
        }
        kv_crv_add_bs(crv, bs);
    }
    crv->form = 1;
    crv->bs = crv->bs0;
    if (!kv_obj_box(crv)) kv_crv_free(&crv);
    return crv;
}

KV_CURVE* seam_curve()
{
    return closed_curve(3, [](int k, double t) {
        return rational_arc(3, KV_BS_CIRCLE, kSeam[k][0], kSeam[k][1], kSeam[k][2], kHalfRoot2, t);
    });
}

KV_CURVE* trim_curve()
{
    SeamArcFit fit;
    if (!fit_seam_arc(&fit)) return nullptr;
    return closed_curve(2, [&fit](int k, double t) -> KV_SPLINE* {
        if (k == 0 || k == 1 || k == 4 || k == 5) return seam_arc_member(fit, k);
        const int line = k < 4 ? k - 2 : k - 4;
        const double(*p)[2] = kTrimLine[line];
        KV_SPLINE* bs = kv_bs_line_t(t, t + 1, p[0], p[1], 2);
        if (bs && kv_bs_set_box(bs) != 0) kv_bs_free(&bs);
        return bs;
    });
}

template <class T> void drop_sphere_shell(T** p)
{
    if (!*p) return;
    KV_OB* ob = *p;
    kv_delete(&ob);
    *p = nullptr;
}

// Face 2's patch: face 1's under (x, y, z) -> (-x, z, y), which maps the
// seam onto itself with its direction reversed.
KV_SURFACE* mirrored_patch(KV_SURFACE* base)
{
    KV_SURFACE* srf = kv_srf_copy(base, nullptr);
    if (!srf) return nullptr;
    double r[4][4] = {{-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}};
    double* rows[4] = {r[0], r[1], r[2], r[3]};
    if (kv_transform(srf, rows) != 0) drop_sphere_shell(&srf);
    return srf;
}

// A copy of face 1's trim curve with member k moved onto [k - 8, k - 7].
KV_CURVE* second_trim(KV_CURVE* trim)
{
    KV_CURVE* crv = kv_crv_copy(trim, nullptr);
    if (!crv) return nullptr;
    KV_SPLINE* bs = crv->bs0;
    for (int k = 0; k < 8; ++k, bs = bs->next) kv_bs_shift_t(k - 8.0, bs);
    if (kv_set_box(crv) != 0) kv_crv_free(&crv);
    return crv;
}

}  // namespace

KV_SHELL* kv_sphere_shell(const double* centre, double r)
{
    const bool inside_out = r < 0;
    r = std::fabs(r);
    if (r == 0) r = kRoot2;
    const double pe_tol = 0.001414213562373095 * r;
    const int flip = inside_out ? 1 : 0;

    KV_SURFACE* srf1 = base_patch();
    KV_SURFACE* srf2 = srf1 ? mirrored_patch(srf1) : nullptr;
    KV_CURVE* trim1 = trim_curve();
    KV_CURVE* trim2 = trim1 ? second_trim(trim1) : nullptr;
    KV_CURVE* seam = seam_curve();
    KV_TEDGE* te1 = nullptr;
    KV_TEDGE* te2 = nullptr;
    KV_BOUNDARY* b1 = nullptr;
    KV_BOUNDARY* b2 = nullptr;
    KV_FACE* f1 = nullptr;
    KV_FACE* f2 = nullptr;
    KV_SHELL* shell = nullptr;
    // Each builder takes over what it was given once it succeeds.
    if (srf1 && srf2 && trim1 && trim2 && seam) {
        te1 = kv_bld_tedge(nullptr, nullptr, nullptr, seam, 0, 0, 2, 1, trim1, pe_tol, nullptr);
        if (te1) seam = nullptr, trim1 = nullptr;
    }
    if (te1) {
        te2 = kv_bld_tedge(nullptr, nullptr, nullptr, nullptr, 0, 1, 2, 1, trim2, pe_tol, te1);
        if (te2) trim2 = nullptr;
    }
    KV_TEDGE* const edges[2] = {te1, te2};
    if (te2 && (b1 = kv_bld_boundary(nullptr, nullptr, nullptr, 0, te1))) {
        te1 = nullptr;
        kv_bnd_box2d(b1);
    }
    if (b1 && (b2 = kv_bld_boundary(nullptr, nullptr, nullptr, 0, te2))) {
        te2 = nullptr;
        kv_bnd_box2d(b2);
    }
    if (b2 && (f1 = kv_bld_face(nullptr, nullptr, nullptr, srf1, flip, 0, b1)))
        srf1 = nullptr, b1 = nullptr;
    if (f1 && (f2 = kv_bld_face(nullptr, f1, nullptr, srf2, flip, 0, b2)))
        srf2 = nullptr, b2 = nullptr;
    if (f2) shell = kv_bld_shell(nullptr, nullptr, nullptr, inside_out ? -1 : 1, f1);
    if (!shell) {
        // Unlinked first, so neither edge's delete reaches a freed twin.
        if (edges[0] && edges[1]) edges[0]->twin = edges[1]->twin = nullptr;
        if (f1) kv_free_bld_ring(reinterpret_cast<KV_OB**>(&f1));
        drop_sphere_shell(&b1);
        drop_sphere_shell(&b2);
        drop_sphere_shell(&te1);
        drop_sphere_shell(&te2);
        drop_sphere_shell(&srf1);
        drop_sphere_shell(&srf2);
        drop_sphere_shell(&trim1);
        drop_sphere_shell(&trim2);
        drop_sphere_shell(&seam);
        return nullptr;
    }
    for (int k = 0; k < 3; ++k) {
        shell->box->min[k] = -kRoot2;
        shell->box->max[k] = kRoot2;
    }
    if (std::fabs(kRoot2 - r) > DBL_EPSILON * kRoot2) {
        const double o[3] = {0, 0, 0};
        kv_scale(shell, o, r * 0.7071067811865475);
    }
    if (centre && (centre[0] != 0 || centre[1] != 0 || centre[2] != 0))
        kv_translate(shell, centre);
    return shell;
}
