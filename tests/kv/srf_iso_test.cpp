// Iso-curves and boundary curves of surfaces: iso B-splines against surface
// evaluation (polynomial, Euclidean rational and homogeneous nets, on and
// off knots, snapped at the ends, folded on periodic directions, refilled
// in place), power-form patches, the four sides in model space and in the
// parameter plane, the side of a parameter line, the slot de Boor, and the
// surface's iso-curve and draw slots.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/construct/surface/kv_srf_iso.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_pob2.h"
#include "kv/object/surface/kv_srf_setup.h"
#include "srf_test_grid.h"
#include "kv_test_util.h"

namespace srf_iso_test {

using namespace kvtest;

namespace {

std::vector<double> curve_point(KV_SPLINE* bs, double t)
{
    std::vector<double> p(bs->dim);
    kv_eval_crv_pt(t, bs, p.data());
    return p;
}

double dist(const std::vector<double>& a, const std::vector<double>& b)
{
    double d2 = 0.0;
    for (size_t c = 0; c < a.size() && c < b.size(); ++c) d2 += (a[c] - b[c]) * (a[c] - b[c]);
    return std::sqrt(d2);
}

// Largest distance between the iso-curve and the surface along its line.
double iso_error(KV_SPLINE* bs, KV_SURFACE* s, int dir, double t)
{
    double worst = 0.0;
    const double a = *bs->node0->t, b = *bs->noden->t;
    for (int k = 0; k <= 40; ++k) {
        const double x = a + (b - a) * k / 40.0;
        const std::vector<double> p = dir == 0 ? srf_point(s, t, x) : srf_point(s, x, t);
        worst = std::max(worst, dist(curve_point(bs, x), p));
    }
    return worst;
}

TEST(SrfIso, IsoCurvesLieOnTheSurface)
{
    // wavy: u knots 1, 2 (double), 3 of degree 3; v knot 1.5 (full), 2.5 of degree 2.
    struct Row {
        int dir;
        double t, on;  // the value asked and the line the curve lies on
    };
    const Row rows[] = {{0, 0.37, 0.37},       {0, 1.0, 1.0}, {0, 2.0, 2.0},
                        {0, 2.0 + 5e-11, 2.0}, {0, 4.0, 4.0}, {0, -5e-11, 0.0},
                        {1, 0.8, 0.8},         {1, 1.5, 1.5}, {1, 2.5, 2.5},
                        {1, 3.0 - 5e-11, 3.0}, {1, 0.0, 0.0}};
    for (int rat : {0, 1, -1}) {
        KV_SURFACE* s = make_srf(wavy_data(rat));
        for (const Row& r : rows) {
            KV_SPLINE* bs = kv_srf_iso_bs(r.dir, r.t, s, nullptr);
            ASSERT_NE(bs, nullptr) << rat << " " << r.dir << " " << r.t;
            EXPECT_EQ(bs->m, r.dir == 0 ? s->mv : s->mu);
            EXPECT_EQ(bs->n, r.dir == 0 ? s->nv : s->nu);
            EXPECT_EQ(bs->rat, rat);
            EXPECT_EQ(knots_of(bs), srf_knots(s, r.dir == 1));
            EXPECT_EQ(runs_of(bs), srf_runs(s, r.dir == 1));
            EXPECT_LE(iso_error(bs, s, r.dir, r.on), 1e-12) << rat << " " << r.dir << " " << r.t;
            EXPECT_TRUE(check_ok(bs));
            del(bs);
        }
        // Farther outside than the tolerance: nothing.
        EXPECT_EQ(kv_srf_iso_bs_u(-1e-9, s, nullptr), nullptr);
        EXPECT_EQ(kv_srf_iso_bs_v(3.0 + 1e-9, s, nullptr), nullptr);
        del(s);
    }
    EXPECT_EQ(kv_srf_iso_bs_u(0.5, nullptr, nullptr), nullptr);
}

TEST(SrfIso, FullKnotsCopyRowsAndResultsRefill)
{
    KV_SURFACE* s = make_srf(wavy_data(1));
    // v = 1.5 has full multiplicity: the row of the node carrying its last
    // copy is the curve, bit for bit.
    KV_SPLINE* bs = kv_srf_iso_bs_v(1.5, s, nullptr);
    ASSERT_NE(bs, nullptr);
    KV_SNODE* row = srf_knot_node(s, false, 1.5);
    ASSERT_NE(row, nullptr);
    KV_NODE* k = bs->node0;
    for (KV_SNODE* x = row; x; x = x->unext, k = k->next)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(k->Pw[c], x->Pw[c]);
    // Passing the result again refills it in place.
    KV_SPLINE* again = kv_srf_iso_bs_v(0.8, s, bs);
    EXPECT_EQ(again, bs);
    KV_SPLINE* fresh = kv_srf_iso_bs_v(0.8, s, nullptr);
    EXPECT_EQ(points_of(bs), points_of(fresh));
    // A spline of another shape is refused.
    EXPECT_EQ(kv_srf_iso_bs_u(0.8, s, bs), nullptr);
    del(fresh);
    del(bs);
    // The clamped end copies the first column.
    bs = kv_srf_iso_bs_u(0.0, s, nullptr);
    k = bs->node0;
    for (KV_SNODE* x = s->node0; x; x = x->vnext, k = k->next)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(k->Pw[c], x->Pw[c]);
    del(bs);
    // The curve wrappers.
    KV_CURVE* crv = kv_srf_iso_crv_u(1.2, s, nullptr);
    ASSERT_NE(crv, nullptr);
    EXPECT_EQ(crv->nbs, 1);
    del(crv);
    crv = kv_srf_iso_crv_v(9.0, s, nullptr);
    EXPECT_EQ(crv, nullptr);
    del(s);
}

TEST(SrfIso, PeriodicValuesFoldIntoTheDomain)
{
    KV_SURFACE* s = make_srf(periodic_data());
    KV_SPLINE* inside = kv_srf_iso_bs_u(0.3, s, nullptr);
    KV_SPLINE* beyond = kv_srf_iso_bs_u(4.3, s, nullptr);
    KV_SPLINE* below = kv_srf_iso_bs_u(-3.7, s, nullptr);
    ASSERT_TRUE(inside && beyond && below);
    const std::vector<double> a = points_of(inside);
    const std::vector<double> b = points_of(beyond);
    const std::vector<double> c = points_of(below);
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(a[i], b[i], 1e-12);
        EXPECT_NEAR(a[i], c[i], 1e-12);
    }
    EXPECT_LE(iso_error(inside, s, 0, 0.3), 1e-12);
    del(inside);
    del(beyond);
    del(below);
    del(s);
}

// Power-form patch of degree 2 by 1: c[j][i] multiplies f^j g^i with f, g
// the unit parameters of [1, 3] x [-1, 1].
struct Power {
    double c[3][2][4];  // x, y, z, w
};

KV_SURFACE* power_patch(const Power& p, int ratu, int stype)
{
    SrfData d;
    d.mu = 2;
    d.mv = 1;
    d.ku = {1, 1, 3, 3};
    d.kv = {-1, 1};
    d.rat = ratu ? 1 : 0;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            for (int c = 0; c < (ratu ? 4 : 3); ++c) d.pts.push_back(c == 3 ? 1.0 : p.c[j][i][c]);
    KV_SURFACE* s = make_srf(d);
    // The builder takes points; the patch holds coefficients as they are.
    KV_SNODE* row = s->node0;
    for (int i = 0; i < 2; ++i, row = row->vnext) {
        KV_SNODE* x = row;
        for (int j = 0; j < 3; ++j, x = x->unext)
            for (int c = 0; c < (ratu ? 4 : 3); ++c) x->Pw[c] = p.c[j][i][c];
    }
    s->stype = stype;
    s->ratv = 0;
    return s;
}

std::vector<double> power_sum(const Power& p, double f, double g, bool rat)
{
    std::vector<double> out(3, 0.0);
    double w = 0.0;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 2; ++i) {
            const double m = std::pow(f, j) * std::pow(g, i);
            for (int c = 0; c < 3; ++c) out[c] += p.c[j][i][c] * m;
            if (i == 0) w += p.c[j][0][3] * std::pow(f, j);
        }
    if (rat)
        for (double& x : out) x /= w;
    return out;
}

TEST(SrfIso, PowerPatches)
{
    Power p{};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 2; ++i) {
            p.c[j][i][0] = 1 + j - 0.5 * i;
            p.c[j][i][1] = 0.3 * j * j + i;
            p.c[j][i][2] = std::sin(j + 2.0 * i);
            p.c[j][i][3] = i == 0 ? (j == 0 ? 1.0 : 0.2 * j) : 0.0;
        }
    for (int ratu : {0, 1})
        for (int stype : {101, 102}) {
            KV_SURFACE* s = power_patch(p, ratu, stype);
            // u = 2 on the domain (f = 0.5); POWER01 takes the unit value itself.
            const double t = stype == 101 ? 2.0 : 0.5;
            KV_SPLINE* bs = kv_ply_srf_iso_u(t, s, nullptr);
            ASSERT_NE(bs, nullptr);
            EXPECT_EQ(bs->ctype, stype);
            EXPECT_EQ(bs->m, 1);
            EXPECT_EQ(*bs->node0->t, -1.0);
            EXPECT_EQ(*bs->noden->t, 1.0);
            // Coefficient vectors of the curve in g: sum_j c[j][i] f^j (/ W).
            const std::vector<double> pts = points_of(bs);
            for (int i = 0; i < 2; ++i) {
                double w = 0.0, x = 0.0;
                for (int j = 0; j < 3; ++j) {
                    x += p.c[j][i][0] * std::pow(0.5, j);
                    w += p.c[j][0][3] * std::pow(0.5, j);
                }
                EXPECT_NEAR(pts[i * 3], ratu ? x / w : x, 1e-14) << ratu << stype;
            }
            // Evaluated as a power curve it runs along the patch.
            if (stype == 101)
                for (double v : {-1.0, 0.0, 0.6}) {
                    const std::vector<double> q = power_sum(p, 0.5, (v + 1) / 2, ratu);
                    std::vector<double> c(3);
                    KV_CPOINT node{nullptr, nullptr, c.data()};
                    ASSERT_EQ(kv_eval_bez(v, 0, bs, &node), 0);
                    EXPECT_LE(dist(c, q), 1e-13) << ratu << " " << v;
                }
            // A given curve is refilled; the v twin runs in u.
            EXPECT_EQ(kv_ply_srf_iso_u(t, s, bs), bs);
            kv_bez_free(&bs);
            bs = kv_ply_srf_iso_v(stype == 101 ? 0.0 : 0.5, s, nullptr);
            ASSERT_NE(bs, nullptr);
            EXPECT_EQ(bs->m, 2);
            EXPECT_EQ(*bs->node0->t, 1.0);
            kv_bez_free(&bs);
            del(s);
        }
}

TEST(SrfSides, ModelSpaceSidesRunWithIncreasingParameters)
{
    for (int rat : {0, 1}) {
        KV_SURFACE* s = make_srf(unclamped_data());  // sides through iso-curves
        KV_SURFACE* w = make_srf(wavy_data(rat));    // sides copied from rows
        for (KV_SURFACE* srf : {s, w}) {
            const double u0 = *srf->node0->u, u1 = *srf->noden->u;
            const double v0 = *srf->node0->v, v1 = *srf->noden->v;
            for (int side = 0; side < 4; ++side) {
                KV_SPLINE* bs = kv_srf_side_bs(srf, side);
                ASSERT_NE(bs, nullptr) << side;
                const double a = *bs->node0->t, b = *bs->noden->t;
                EXPECT_EQ(a, side % 2 == 0 ? u0 : v0);
                EXPECT_EQ(b, side % 2 == 0 ? u1 : v1);
                for (int k = 0; k <= 20; ++k) {
                    const double t = a + (b - a) * k / 20.0;
                    std::vector<double> p;
                    switch (side) {
                    case 0: p = srf_point(srf, t, v0); break;
                    case 1: p = srf_point(srf, u1, t); break;
                    case 2: p = srf_point(srf, u0 + u1 - t, v1); break;
                    default: p = srf_point(srf, u0, v0 + v1 - t); break;
                    }
                    EXPECT_LE(dist(curve_point(bs, t), p), 1e-12) << side << " " << t;
                }
                del(bs);
            }
        }
        del(s);
        del(w);
    }
    KV_SURFACE* s = make_srf(wavy_data(0));
    KV_CURVE* crv = kv_srf_side_crv(s, 2);
    ASSERT_NE(crv, nullptr);
    EXPECT_EQ(crv->dim, 3);
    del(crv);
    EXPECT_EQ(kv_srf_side_bs(s, 4), nullptr);
    del(s);
}

TEST(SrfSides, CollapsedSidesAndCircleTyping)
{
    const double c[3] = {0, 0, 0};
    KV_SURFACE* sphere = make_srf(sphere_data(1.5, c));
    kv_srf_set_box(sphere);
    sphere->stype = 4;
    EXPECT_EQ(kv_srf_side_bs(sphere, 0), nullptr);  // the south pole
    KV_SPLINE* uv = kv_srf_side_uvbs(sphere, 0);    // its parameter line exists
    ASSERT_NE(uv, nullptr);
    del(uv);
    KV_SPLINE* meridian = kv_srf_side_bs(sphere, 3);
    ASSERT_NE(meridian, nullptr);
    EXPECT_EQ(meridian->ctype, KV_BS_CIRCLE);
    del(meridian);
    del(sphere);
    // A circular cylinder's ends are circles, an elliptic one's are not,
    // though both are typed as cylinders; the straight sides are lines.
    for (double sx : {1.0, 2.0}) {
        SrfData d = cylinder_data(1.0, 2.0);
        for (size_t i = 0; i + 4 <= d.pts.size(); i += 4) d.pts[i] *= sx;
        KV_SURFACE* s = make_srf(d);
        s->stype = 2;
        KV_SPLINE* end = kv_srf_side_bs(s, 0);
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(end->ctype == KV_BS_CIRCLE, sx == 1.0) << sx;
        KV_SPLINE* line = kv_srf_side_bs(s, 1);
        EXPECT_EQ(line->ctype, KV_BS_LINE);
        del(end);
        del(line);
        del(s);
    }
}

TEST(SrfSides, ParameterLinesAndTheirSides)
{
    KV_SURFACE* s = make_srf(wavy_data(0));  // [0, 4] x [0, 3]
    const double expect[4][4] = {{0, 0, 4, 0}, {4, 0, 4, 3}, {4, 3, 0, 3}, {0, 3, 0, 0}};
    for (int side = 0; side < 4; ++side) {
        KV_SPLINE* bs = kv_srf_side_uvbs(s, side);
        ASSERT_NE(bs, nullptr);
        EXPECT_EQ(points_of(bs), std::vector<double>(expect[side], expect[side] + 4));
        EXPECT_EQ(*bs->node0->t, side % 2 == 0 ? 0.0 : 0.0);
        EXPECT_EQ(*bs->noden->t, side % 2 == 0 ? 4.0 : 3.0);
        EXPECT_EQ(kv_uvline_side(bs, s), -1);  // not typed as a line yet
        bs->ctype = KV_BS_LINE;
        EXPECT_EQ(kv_uvline_side(bs, s), side);
        // Run backwards: no side.
        for (int c = 0; c < 2; ++c) std::swap(bs->node0->Pw[c], bs->noden->Pw[c]);
        EXPECT_EQ(kv_uvline_side(bs, s), -1);
        // Slightly off: exact comparisons.
        for (int c = 0; c < 2; ++c) std::swap(bs->node0->Pw[c], bs->noden->Pw[c]);
        bs->noden->Pw[0] += 1e-15 * 4;
        EXPECT_EQ(kv_uvline_side(bs, s), -1);
        del(bs);
    }
    KV_CURVE* crv = kv_srf_side_uvcrv(s, 1);
    ASSERT_NE(crv, nullptr);
    EXPECT_EQ(crv->dim, 2);
    EXPECT_EQ(crv->form, 0);
    del(crv);
    EXPECT_EQ(kv_srf_side_uvbs(s, 5), nullptr);
    EXPECT_EQ(kv_uvline_side(nullptr, s), -1);
    del(s);
}

TEST(SrfSlots, DeBoorOnSlotsMatchesTheSurface)
{
    for (int rat : {0, 1}) {
        KV_SURFACE* s = make_srf(wavy_data(rat));
        // The row at v = 1.5 (full multiplicity) is the surface's curve there.
        KV_SNODE* row = srf_knot_node(s, false, 1.5);
        double slots[4 * 8];
        ASSERT_EQ(kv_srf_cps_to_slots(7, row, 1, rat, 1, slots, 3), 0);
        const double U[] = {0, 0, 0, 0, 1, 2, 2, 3, 4, 4, 4, 4};
        for (double u : {0.2, 0.9}) {
            double work[4 * 8];
            std::copy(slots, slots + 32, work);
            double out[4];
            ASSERT_EQ(kv_slots_deboor(u, 0, U, work, 3, rat, out, 3), 0);
            const std::vector<double> p = srf_point(s, u, 1.5);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[c], p[c], 1e-12) << rat << " " << u;
        }
        // Backwards into the slots.
        double rev[4 * 8];
        ASSERT_EQ(kv_srf_cps_to_slots(7, row, 0, 0, 1, rev, 3), 0);
        KV_SNODE* last = row;
        for (int i = 0; i < 7; ++i) last = last->unext;
        for (int c = 0; c < 3; ++c) EXPECT_EQ(rev[c], last->Pw[c]);
        // More than three coordinates do not fit a slot.
        EXPECT_EQ(kv_srf_cps_to_slots(7, row, 1, 0, 1, slots, 4), -1);
        double out[5];
        EXPECT_EQ(kv_slots_deboor(0.5, 0, U, slots, 3, 0, out, 4), -1);
        EXPECT_EQ(kv_srf_cps_to_slots(20, row, 1, 0, 1, slots, 3), -1);  // runs off the row
        del(s);
    }
}

int draws = 0;
int fail_at = -1;
int count_draw(KV_OB*)
{
    return ++draws == fail_at ? -1 : 0;
}

TEST(SrfSlots, IsoCurveAndDrawSlots)
{
    KV_SURFACE* s = make_srf(wavy_data(0));  // 4 u spans, 3 v spans
    KV_OB* iso = kv_iso_crv(s, 1.3, 1);
    ASSERT_NE(iso, nullptr);
    EXPECT_EQ(iso->rec, KV_SPLINE_ID);
    EXPECT_LE(iso_error((KV_SPLINE*)iso, s, 0, 1.3), 1e-12);
    kv_delete(&iso);
    iso = kv_iso_crv(s, 1.3, 2);
    EXPECT_LE(iso_error((KV_SPLINE*)iso, s, 1, 1.3), 1e-12);
    kv_delete(&iso);
    KV_DRAW_FN old = kv_set_draw_fn(KV_SPLINE_ID, count_draw);
    const int density = kv_get_iso_density();
    struct Row {
        int density, draws;
    };
    // Inside curves (none on the first or last break) plus the four sides.
    const Row rows[] = {{-1, 4}, {0, 3 + 2 + 4}, {1, 3 + 2 + 4}, {2, 7 + 5 + 4}, {3, 11 + 8 + 4}};
    for (const Row& r : rows) {
        kv_set_iso_density(r.density);
        draws = 0;
        fail_at = -1;
        EXPECT_EQ(kv_draw(s), 0) << r.density;
        EXPECT_EQ(draws, r.draws) << r.density;
    }
    // A failing draw stops the drawing and is reported.
    kv_set_iso_density(1);
    draws = 0;
    fail_at = 2;
    EXPECT_EQ(kv_draw(s), -1);
    EXPECT_EQ(draws, 2 + 4);  // the inside stops; the sides are still tried until one fails
    kv_set_draw_fn(KV_SPLINE_ID, old);
    kv_set_iso_density(density);
    del(s);
}

}  // namespace

}  // namespace srf_iso_test
