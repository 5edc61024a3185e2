// Offsets for the face fillet: exact analytic offsets, the sampled offset
// through S + d n at the base's knot grid (n computed here from the base's
// own partials), the procedural evaluator's partials against central
// differences, pole sides, boxes, and the fillet piece rings.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_fil_piece.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_off.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/surface/kv_srf_prc.h"
#include "kv/eval/surface/kv_srf_prc_ops.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv_test_util.h"
#include "prim_util.h"

namespace srf_off_test {

using namespace kvtest;

namespace {

// A bicubic with 3 x 2 spans, simple interior knots, a wavy z.
KV_SURFACE* wavy_3x2()
{
    const double ku[8] = {0, 0, 0, 1, 2, 3, 3, 3}, kv[7] = {0, 0, 0, 1, 2, 2, 2};
    std::vector<double> pts;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 6; ++c) pts.insert(pts.end(), {0.6 * c, 0.5 * r, 0.3 * std::sin(c + 2.0 * r)});
    int st = 0;
    return kv_bld_srf_data(3, 3, ku, 3, 2, kv, 0, 0, pts.data(), 3, 0, &st);
}

// S + d n at (u, v), n the unit of Su x Sv.
std::vector<double> offset_pt(KV_SURFACE* s, double u, double v, double d)
{
    double P[3], Pu[3], Pv[3], N[3];
    kv_eval2_1(u, v, s, P, Pu, Pv);
    kv_v_cross(Pu, Pv, N);
    const double l = kv_v_len(N, 3);
    return {P[0] + d * N[0] / l, P[1] + d * N[1] / l, P[2] + d * N[2] / l};
}

// A degree-1 frame carrying the procedural offset: over srf's domain in
// one span, or on the knots given.
KV_SURFACE* procedural(KV_SURFACE* base, double d, std::vector<double> ku = {},
                       std::vector<double> kv = {})
{
    double dom[4];
    kv_domain(base, dom);
    if (ku.empty()) ku = {dom[0], dom[2]};
    if (kv.empty()) kv = {dom[1], dom[3]};
    int st = 0;
    KV_SURFACE* f = kv_bld_srf_data(1, (int)ku.size() - 1, ku.data(), 1, (int)kv.size() - 1,
                                    kv.data(), 0, 0, nullptr, 3, 0, &st);
    f->poleu = base->poleu;
    f->polev = base->polev;
    auto* heap = static_cast<KV_SRF_OFF_DATA*>(kv_alloc_zero(1, sizeof(KV_SRF_OFF_DATA)));
    *heap = KV_SRF_OFF_DATA{d, base};
    KV_SRF_PRC* rec =
        kv_bld_srf_prc(f, 0, 1, nullptr, heap, kv_srf_off_eval, kv_srf_off_box, kv_srf_off_free);
    kv_prop_set(&f->props, rec, KV_PROP_SRF_PRC, sizeof(KV_SRF_PRC), 1);
    return f;
}

// The evaluator's grid for (n, n): entries (i, j), i + j <= n, in row
// order.
std::vector<std::vector<double>> partials(KV_SURFACE* f, double u, double v, int n, int* rc)
{
    std::vector<std::vector<double>> g((n + 1) * (n + 2) / 2, std::vector<double>(3, 0));
    std::vector<double*> ptr;
    for (auto& e : g) ptr.push_back(e.data());
    *rc = kv_srf_off_eval(u, v, n, n, f, ptr.data());
    return g;
}

int at(int n, int i, int j)
{
    int idx = 0;
    for (int r = 0; r < j; ++r) idx += n - r + 1;
    return idx + i;
}

}  // namespace

TEST(SrfOff, ExactOffsetsAndTheirFallback)
{
    const double a[3] = {0, 0, 0}, b[3] = {2, 0, 0}, c[3] = {0, 3, 0};
    KV_SURFACE* plane = kv_srf_plane_3pt(a, b, c);
    KV_SURFACE* moved = kv_bld_srf_off(plane, 0.7, 1);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->stype, plane->stype);
    EXPECT_LT(max_off(moved, [](const double* X) { return X[2] - 0.7; }), 1e-12);
    drop_ob(moved);

    // The cylinder of radius 2 about z, offset inwards by its radius: the
    // exact offset is refused and the sampled one lies on the axis.
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 3};
    int st = 0;
    KV_SURFACE* cyl = kv_srf_cylinder(P, Q, 2, &st);
    double Pt[3], N[3], dom[4];
    kv_domain(cyl, dom);
    kv_srf_pt_normal(dom[0], dom[1], cyl, 1, Pt, N);
    const double o = Pt[0] * N[0] + Pt[1] * N[1] > 0 ? 1 : -1;
    KV_SURFACE* out = kv_bld_srf_off(cyl, 0.5 * o, 1);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->stype, cyl->stype);
    EXPECT_LT(max_off(out, [](const double* X) { return std::hypot(X[0], X[1]) - 2.5; }), 1e-12);
    drop_ob(out);
    KV_SURFACE* axis = kv_bld_srf_off(cyl, -2 * o, 1);
    ASSERT_TRUE(axis);
    EXPECT_EQ(axis->stype, 0);
    EXPECT_EQ(axis->mu, 1);
    EXPECT_EQ(axis->mv, 1);
    EXPECT_LT(max_off(axis, [](const double* X) { return std::hypot(X[0], X[1]); }), 1e-12);
    EXPECT_EQ(kv_prop_get(&axis->props, KV_PROP_SRF_PRC), nullptr);
    drop_ob(axis);
    // Not exact: sampled even for an analytic form.
    KV_SURFACE* grid = kv_bld_srf_off(cyl, 0.5 * o, 0);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->mu, 1);
    drop_ob(grid);
    EXPECT_EQ(kv_bld_srf_off(nullptr, 1, 1), nullptr);
    drop_ob(plane);
    drop_ob(cyl);
}

TEST(SrfOff, SampledGridIsTheOffsetAtTheKnots)
{
    KV_SURFACE* base = wavy_3x2();
    ASSERT_TRUE(base);
    KV_OB* before = kv_copy(base);
    const double d = 0.4;
    KV_SURFACE* s = kv_bld_srf_off(base, d, 1);
    ASSERT_TRUE(s);
    EXPECT_EQ(kv_compare(base, before), 0);
    EXPECT_EQ(s->nu, 3);
    EXPECT_EQ(s->nv, 2);
    EXPECT_EQ(s->stype, 0);
    int rows = 0;
    double worst = 0;
    for (KV_SNODE* row = s->node0; row; row = row->vnext, ++rows) {
        int cols = 0;
        for (KV_SNODE* x = row; x; x = x->unext, ++cols) {
            const auto E = offset_pt(base, *x->u, *x->v, d);
            worst = std::fmax(worst, kv_v_dist(x->Pw, E.data(), 3));
        }
        EXPECT_EQ(cols, 4);
    }
    EXPECT_EQ(rows, 3);
    EXPECT_LT(worst, 1e-12);
    drop_ob(s);
    drop_ob(before);
    drop_ob(base);
}

TEST(SrfOff, EvaluatorPartialsAgainstCentralDifferences)
{
    KV_SURFACE* base = wavy_3x2();
    KV_SURFACE* f = procedural(base, -0.3);
    const double h = 1e-4;
    for (const auto& uv : {std::vector<double>{0.7, 0.4}, {2.2, 1.5}}) {
        const double u = uv[0], v = uv[1];
        int rc = 0;
        const auto g = partials(f, u, v, 3, &rc);
        ASSERT_EQ(rc, 1);
        const auto E = offset_pt(base, u, v, -0.3);
        EXPECT_LT(kv_v_dist(g[0].data(), E.data(), 3), 1e-12);
        int r1 = 0, r2 = 0, r3 = 0, r4 = 0;
        const auto gu1 = partials(f, u + h, v, 3, &r1), gu0 = partials(f, u - h, v, 3, &r2);
        const auto gv1 = partials(f, u, v + h, 3, &r3), gv0 = partials(f, u, v - h, 3, &r4);
        for (int i = 0; i <= 3; ++i)
            for (int j = 0; i + j <= 2; ++j)
                for (int k = 0; k < 3; ++k) {
                    const double du = (gu1[at(3, i, j)][k] - gu0[at(3, i, j)][k]) / (2 * h);
                    const double dv = (gv1[at(3, i, j)][k] - gv0[at(3, i, j)][k]) / (2 * h);
                    const double scale = 1 + std::fabs(du);
                    EXPECT_NEAR(g[at(3, i + 1, j)][k], du, 2e-5 * scale) << i << j << k;
                    EXPECT_NEAR(g[at(3, i, j + 1)][k], dv, 2e-5 * (1 + std::fabs(dv))) << i << j << k;
                }
    }
    // Orders of 4 or more are refused; a lone point needs no grid.
    std::vector<double> big(64 * 3);
    std::vector<double*> ptr;
    for (int i = 0; i < 64; ++i) ptr.push_back(&big[3 * i]);
    EXPECT_EQ(kv_srf_off_eval(1, 1, 4, 0, f, ptr.data()), 0);
    EXPECT_EQ(kv_srf_off_eval(1, 1, 0, 4, f, ptr.data()), 0);
    // Out of the domain: clamped.
    int rc = 0;
    const auto c0 = partials(f, -1, 5, 1, &rc);
    const auto E = offset_pt(base, 0, 2, -0.3);
    EXPECT_LT(kv_v_dist(c0[0].data(), E.data(), 3), 1e-12);
    drop_ob(f);
    drop_ob(base);
}

TEST(SrfOff, SpanBoxHoldsItsSpanOnly)
{
    // On the base's own knots, the box of the span under the cursor holds
    // the offset over that span, and is smaller than the whole.
    KV_SURFACE* base = wavy_3x2();
    kv_set_box(base);
    const double d = 0.25;
    KV_SURFACE* f = procedural(base, d, {0, 1, 2, 3}, {0, 1, 2});
    double lo[3], hi[3], wl[3], wh[3];
    KV_BOX box{lo, hi}, whole{wl, wh};
    ASSERT_EQ(kv_srf_off_box(f, 0, &whole), 0);
    for (int su = 0; su < 3; ++su)
        for (int sv = 0; sv < 2; ++sv) {
            KV_SNODE* x = f->node0;
            for (int k = 0; k < sv; ++k) x = x->vnext;
            for (int k = 0; k < su; ++k) x = x->unext;
            f->node = x;
            ASSERT_EQ(kv_srf_off_box(f, 1, &box), 0);
            double vol = 1, wvol = 1;
            for (int k = 0; k < 3; ++k) {
                vol *= hi[k] - lo[k];
                wvol *= wh[k] - wl[k];
            }
            EXPECT_LT(vol, wvol);
            for (int i = 0; i <= 8; ++i)
                for (int j = 0; j <= 8; ++j) {
                    const auto E = offset_pt(base, su + i / 8.0, sv + j / 8.0, d);
                    for (int k = 0; k < 3; ++k) {
                        EXPECT_GE(E[k], lo[k] - 1e-12) << su << sv;
                        EXPECT_LE(E[k], hi[k] + 1e-12) << su << sv;
                    }
                }
        }
    drop_ob(f);
    drop_ob(base);
}

TEST(SrfOff, SpherePoleAndBoxes)
{
    const double C[3] = {0, 0, 0};
    int st = 0;
    KV_SURFACE* sph = kv_srf_sphere(C, 1.5, &st);
    ASSERT_TRUE(sph);
    KV_SURFACE* f = procedural(sph, 0.5);
    double dom[4];
    kv_domain(sph, dom);
    // Every pole side point offsets to the pole moved along the axis: at
    // radius 2 from the centre; its first partials exist (rc 1) and the
    // partial along the collapsed side vanishes.
    for (int side = 0; side < 4; ++side) {
        const bool is_pole = side % 2 == 0 ? (sph->polev & (side == 0 ? 1 : 2))
                                            : (sph->poleu & (side == 1 ? 2 : 1));
        if (!is_pole) continue;
        for (double s : {0.3, 0.6}) {
            double u = dom[0] + s * (dom[2] - dom[0]), v = dom[1] + s * (dom[3] - dom[1]);
            if (side == 0) v = dom[1];
            if (side == 2) v = dom[3];
            if (side == 1) u = dom[2];
            if (side == 3) u = dom[0];
            int rc = 0;
            const auto g = partials(f, u, v, 1, &rc);
            EXPECT_EQ(rc, 1);
            EXPECT_NEAR(kv_v_len(g[0].data(), 3), 2.0, 1e-9) << side;
            const double* along = side % 2 == 0 ? g[at(1, 1, 0)].data() : g[at(1, 0, 1)].data();
            EXPECT_LT(kv_v_len(along, 3), 1e-9) << side;
        }
    }
    // The sampled offset of the sphere: its grid at radius 2.
    KV_SURFACE* s = kv_bld_srf_off(sph, 0.5, 0);
    ASSERT_TRUE(s);
    double worst = 0;
    for (KV_SNODE* row = s->node0; row; row = row->vnext)
        for (KV_SNODE* x = row; x; x = x->unext)
            worst = std::fmax(worst, std::fabs(kv_v_len(x->Pw, 3) - 2.0));
    EXPECT_LT(worst, 1e-9);
    drop_ob(s);

    // Mode 0: the sphere's box widened by 0.5 holds the offset sphere.
    double lo[3], hi[3];
    KV_BOX box{lo, hi};
    kv_set_box(sph);
    ASSERT_EQ(kv_srf_off_box(f, 0, &box), 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(lo[k], sph->box->min[k] - 0.5, 1e-12);
        EXPECT_NEAR(hi[k], sph->box->max[k] + 0.5, 1e-12);
        EXPECT_LE(lo[k], -2 + 1e-9);
        EXPECT_GE(hi[k], 2 - 1e-9);
    }
    EXPECT_EQ(kv_srf_off_box(f, 2, &box), 0);
    EXPECT_EQ(kv_srf_off_box(sph, 0, &box), 1);
    drop_ob(f);
    drop_ob(sph);
}

// The fillet's offsets: a sampled result keeps its procedure, so points
// and partials between the knots are those of S + d n (the frozen net
// alone misses them there); an exact analytic offset needs none; a
// procedural base gets the plain sampled net.
TEST(SrfOff, FilletOffsetKeepsItsProcedure)
{
    const double a[3] = {0, 0, 0}, b[3] = {2, 0, 0}, c[3] = {0, 3, 0};
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 3};
    auto cylinder = [&] {
        int st = 0;
        return kv_srf_cylinder(P, Q, 2, &st);
    };
    // The sign that offsets the cylinder outwards.
    double out = 1;
    {
        KV_SURFACE* cyl = cylinder();
        double Pt[3], N[3], dom[4];
        kv_domain(cyl, dom);
        kv_srf_pt_normal(dom[0], dom[1], cyl, 1, Pt, N);
        out = Pt[0] * N[0] + Pt[1] * N[1] > 0 ? 1 : -1;
        drop_ob(cyl);
    }
    struct Row {
        const char* name;
        std::function<KV_SURFACE*()> base;
        double d;
        bool kept;        // the procedure stays on the result
        bool analytic;    // the result has the base's analytic form
        bool net_misses;  // the frozen net alone misses S + d n between knots
    };
    const Row rows[] = {
        {"bicubic", wavy_3x2, 0.4, true, false, true},
        {"bicubic, other side", wavy_3x2, -0.3, true, false, true},
        {"plane", [&] { return kv_srf_plane_3pt(a, b, c); }, 0.7, false, true, false},
        {"cylinder outwards", cylinder, 0.5 * out, false, true, false},
        // Inwards by its radius: refused exactly, sampled onto the axis.
        {"cylinder onto its axis", cylinder, -2 * out, true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KV_SURFACE* base = row.base();
        ASSERT_TRUE(base);
        KV_OB* before = kv_copy(base);
        KV_SURFACE* s = kv_bld_srf_off_prc(base, row.d);
        ASSERT_TRUE(s);
        EXPECT_EQ(kv_srf_is_prc(s), row.kept ? 1 : 0);
        if (row.analytic) {
            EXPECT_EQ(s->stype, base->stype);
        } else {
            EXPECT_EQ(s->stype, 0);
        }
        KV_SURFACE* plain = kv_bld_srf_off(base, row.d, 1);
        ASSERT_TRUE(plain);
        double dom[4];
        kv_domain(base, dom);
        double worst = 0, worst_plain = 0, worst_d = 0;
        const double h = 1e-5;
        for (double fu : {0.13, 0.5, 0.81})
            for (double fv : {0.27, 0.5, 0.94}) {
                const double u = dom[0] + fu * (dom[2] - dom[0]), v = dom[1] + fv * (dom[3] - dom[1]);
                const auto E = offset_pt(base, u, v, row.d);
                double X[3], Xu[3], Xv[3], Y[3];
                kv_eval2_1(u, v, s, X, Xu, Xv);
                kv_eval2_0(u, v, plain, Y);
                worst = std::fmax(worst, kv_v_dist(X, E.data(), 3));
                worst_plain = std::fmax(worst_plain, kv_v_dist(Y, E.data(), 3));
                const auto u1 = offset_pt(base, u + h, v, row.d), u0 = offset_pt(base, u - h, v, row.d);
                const auto v1 = offset_pt(base, u, v + h, row.d), v0 = offset_pt(base, u, v - h, row.d);
                for (int k = 0; k < 3; ++k) {
                    worst_d = std::fmax(worst_d, std::fabs(Xu[k] - (u1[k] - u0[k]) / (2 * h)));
                    worst_d = std::fmax(worst_d, std::fabs(Xv[k] - (v1[k] - v0[k]) / (2 * h)));
                }
            }
        if (row.kept || row.analytic) {
            EXPECT_LT(worst, 1e-9);
            EXPECT_LT(worst_d, 1e-5);
        }
        // Where the procedure is kept, the frozen net alone is visibly off.
        if (row.net_misses) {
            EXPECT_GT(worst_plain, 1e-3);
        }
        drop_ob(s);
        drop_ob(plain);
        EXPECT_EQ(kv_compare(base, before), 0);
        drop_ob(before);
        drop_ob(base);
    }
    // A procedural base: the frozen net, as kv_bld_srf_off gives it.
    KV_SURFACE* base = wavy_3x2();
    KV_SURFACE* f = procedural(base, 0.1, {0, 1, 2, 3}, {0, 1, 2});
    ASSERT_EQ(kv_srf_prc_freeze(f), 0);
    KV_SURFACE* s = kv_bld_srf_off_prc(f, 0.2);
    KV_SURFACE* plain = kv_bld_srf_off(f, 0.2, 1);
    ASSERT_TRUE(s && plain);
    EXPECT_EQ(kv_srf_is_prc(s), 0);
    EXPECT_EQ(kv_compare(s, plain), 0);
    drop_ob(s);
    drop_ob(plain);
    drop_ob(f);
    drop_ob(base);
    EXPECT_EQ(kv_bld_srf_off_prc(nullptr, 1), nullptr);
}

TEST(FilPiece, RingsBuiltAtTheEndAndFreed)
{
    auto line = [](double y) {
        const double a[3] = {0, y, 0}, b[3] = {1, y, 0};
        return kv_bs_line(a, b, 3);
    };
    auto trace = [] {
        KV_CPOINT* p = kv_bld_cpoint(nullptr, nullptr, 3);
        KV_CPOINT* q = kv_bld_cpoint(nullptr, p, 3);
        q->next = p;
        p->prev = q;
        return p;
    };
    KV_FIL_PIECE* ring = nullptr;
    std::vector<KV_FIL_PIECE*> made;
    for (int k = 0; k < 3; ++k) {
        KV_FIL_PIECE* p = kv_bld_fil_piece(ring, trace(), k, 1, 2, 3, 4, line(k), line(k + 0.1),
                                           line(k + 0.2), line(k + 0.3), line(k + 0.4));
        ASSERT_TRUE(p);
        if (!ring) ring = p;
        made.push_back(p);
    }
    EXPECT_EQ(ring->info[0], 0);
    EXPECT_EQ(ring->spare[0], 0);
    EXPECT_EQ(ring->spare[1], 0);
    EXPECT_EQ(ring->srf, nullptr);
    // linked at the end: ring order is build order
    EXPECT_EQ(ring->next, made[1]);
    EXPECT_EQ(made[1]->next, made[2]);
    EXPECT_EQ(made[2]->next, ring);
    EXPECT_EQ(ring->prev, made[2]);
    KV_FIL_PIECE* mid = made[1];
    kv_free_fil_piece(&mid);
    EXPECT_EQ(mid, nullptr);
    EXPECT_EQ(ring->next, made[2]);
    EXPECT_EQ(made[2]->prev, ring);
    kv_fil_free_list(&ring);
    EXPECT_EQ(ring, nullptr);
    // a ring of one
    KV_FIL_PIECE* one = kv_bld_fil_piece(nullptr, nullptr, 0, 0, 0, 0, 0, line(0), nullptr, nullptr,
                                         nullptr, nullptr);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->next, one);
    kv_fil_free_list(&one);
    EXPECT_EQ(one, nullptr);
    kv_fil_free_list(nullptr);
}

}  // namespace srf_off_test
