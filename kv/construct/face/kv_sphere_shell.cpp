// kv_sphere_shell.cpp: the two-piece sphere shell.
#include "kv/construct/face/kv_sphere_shell.h"

#include "kv/construct/curve/kv_bs_rec.h"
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

// The first face's seam in its (u, v) plane; members 3, 4, 7 and 8 are
// straight (their middle point unused).
const double kTrim[8][3][2] = {
    {{0, 1}, {0, 0.5}, {1, 0.5}}, {{1, 0.5}, {2, 0.5}, {2, 1}}, {{2, 1}, {}, {2, 2}},
    {{2, 2}, {}, {2, 3}},         {{2, 3}, {2, 3.5}, {1, 3.5}}, {{1, 3.5}, {0, 3.5}, {0, 3}},
    {{0, 3}, {}, {0, 2}},         {{0, 2}, {}, {0, 1}},
};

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
    return closed_curve(2, [](int k, double t) -> KV_SPLINE* {
        const double(*p)[2] = kTrim[k];
        if (k == 2 || k == 3 || k == 6 || k == 7) {
            KV_SPLINE* bs = kv_bs_line_t(t, t + 1, p[0], p[2], 2);
            if (bs && kv_bs_set_box(bs) != 0) kv_bs_free(&bs);
            return bs;
        }
        return rational_arc(2, KV_BS_BEZIER, p[0], p[1], p[2], 0.777875, t);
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
