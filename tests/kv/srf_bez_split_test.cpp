// The de Casteljau split of one-patch surfaces: both halves reproduce the
// patch at the same parameters (checked against the independent
// tensor-product sum), polynomial, Euclidean rational and homogeneous.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_srf_bez_split.h"
#include "kv/eval/surface/kv_bibez.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_ob.h"
#include "kv_srf_util.h"

namespace srf_bez_split_test {

namespace {

// A wavy bicubic-by-biquadratic patch on [a, b] x [c, d] with rational kind
// rat (weights 0.6 .. 1.9).
kvtest::SrfData patch(int rat, double a, double b, double c, double d)
{
    kvtest::SrfData s;
    s.mu = 3;
    s.mv = 2;
    s.rat = rat;
    s.ku = {a, a, a, b, b, b};
    s.kv = {c, c, d, d};
    for (int j = 0; j <= s.mv; ++j)
        for (int i = 0; i <= s.mu; ++i) {
            const double w = rat ? 0.6 + 0.3 * ((i * 2 + j) % 5) : 1.0;
            const double P[3] = {i + 0.2 * j, j - 0.1 * i * i, std::sin(1.0 + i * j) + 0.5 * i};
            for (int k = 0; k < 3; ++k) s.pts.push_back(rat == -1 ? P[k] * w : P[k]);
            if (rat) s.pts.push_back(w);
        }
    return s;
}

// The largest difference between the half's points and the patch's over the
// half's domain, relative to the patch's size.
double worst_rel(const kvtest::SrfData& d, KV_SURFACE* half)
{
    const double u0 = *half->node0->u, u1 = *half->noden->u;
    const double v0 = *half->node0->v, v1 = *half->noden->v;
    double worst = 0;
    for (int i = 0; i <= 12; ++i)
        for (int j = 0; j <= 12; ++j) {
            const double u = u0 + (u1 - u0) * i / 12, v = v0 + (v1 - v0) * j / 12;
            const std::vector<double> want = kvtest::srf_sum(d, u, v, 1, 1, 0, 0);
            double P[3];
            if (kv_eval_srf_pt(u, v, half, P) < 0) return 1e300;
            for (int k = 0; k < 3; ++k)
                worst = std::fmax(worst, std::fabs(P[k] - want[k]) / (1 + std::fabs(want[k])));
        }
    return worst;
}

struct SplitCase {
    const char* name;
    int rat;
    bool in_u;
    int stype;  // 0 or BEZIER01 (104)
    double a, b, c, d;
    double t;
    double s;  // the split value expected
};

TEST(SrfBezSplit, HalvesReproduceThePatch)
{
    const SplitCase cases[] = {
        {"polynomial in u", 0, true, 0, 1, 3, -1, 2, 1.74, 1.74},
        {"polynomial in v", 0, false, 0, 1, 3, -1, 2, 0.11, 0.11},
        {"Euclidean rational in u", 1, true, 0, 0, 1, 0, 1, 0.37, 0.37},
        {"Euclidean rational in v", 1, false, 0, 0, 1, 0, 1, 0.37, 0.37},
        {"homogeneous in v", -1, false, 0, 2, 4, 5, 9, 6.5, 6.5},
        {"unit patch, fraction in u", 0, true, 104, 0, 1, 0, 1, 0.25, 0.25},
        {"unit type on another domain: still a fraction", 1, false, 104, 0, 1, 2, 4, 0.5, 3},
        {"at the start: the second collapses", 0, true, 0, 1, 3, -1, 2, 1, 1},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const kvtest::SrfData d = patch(c.rat, c.a, c.b, c.c, c.d);
        KV_SURFACE* first = kvtest::make_srf(d);
        ASSERT_TRUE(first);
        first->stype = c.stype;
        first->poleu = 3;
        first->polev = 3;
        KV_SURFACE* second = kv_bibez_new(3, 2, c.rat ? 1 : 0, 0, 3);
        ASSERT_TRUE(second);
        second->poleu = second->polev = 0;
        ASSERT_EQ(c.in_u ? kv_srf_bez_split_u(first, c.t, second)
                         : kv_srf_bez_split_v(first, c.t, second),
                  1);
        EXPECT_EQ(second->ratu, first->ratu);
        EXPECT_EQ(second->ratv, first->ratv);
        // The first keeps the right part, the second the left.
        const double* lo_first = c.in_u ? first->node0->u : first->node0->v;
        const double* hi_second = c.in_u ? second->noden->u : second->noden->v;
        const double* lo_second = c.in_u ? second->node0->u : second->node0->v;
        EXPECT_DOUBLE_EQ(*lo_first, c.s);
        EXPECT_DOUBLE_EQ(*hi_second, c.s);
        EXPECT_DOUBLE_EQ(*lo_second, c.in_u ? c.a : c.c);
        EXPECT_EQ(*(c.in_u ? second->node0->v : second->node0->u), c.in_u ? c.c : c.a);
        EXPECT_EQ(*(c.in_u ? second->noden->v : second->noden->u), c.in_u ? c.d : c.b);
        EXPECT_LT(worst_rel(d, first), 1e-12);
        if (c.t != c.a) {
            EXPECT_LT(worst_rel(d, second), 1e-12);
        } else {
            // Every point of the second is the start boundary's.
            for (KV_SNODE* row = second->node0; row; row = row->vnext)
                for (KV_SNODE* x = row; x; x = x->unext) EXPECT_EQ(x->Pw[0], row->Pw[0]);
        }
        // Types on the unit square only; the start pole goes left.
        EXPECT_EQ(first->stype, 0);
        EXPECT_EQ(second->stype, 0);
        EXPECT_EQ(c.in_u ? first->poleu : first->polev, 2);
        EXPECT_EQ(c.in_u ? second->poleu : second->polev, 1);
        EXPECT_EQ(c.in_u ? second->polev : second->poleu, 3);
        // The boxes are rebuilt on request and hold the halves.
        KV_BOX* box = kv_obj_box((KV_OB*)first);
        ASSERT_TRUE(box);
        double P[3];
        kv_eval_srf_pt(*first->noden->u, *first->noden->v, first, P);
        EXPECT_TRUE(kv_box_pt_in(P, box, 3));
        kv_bibez_free(&second);
        kv_free_srf(&first);
    }
}

// The unit type survives only on [0, 1] x [0, 1]: a split at the end keeps
// the first whole.
TEST(SrfBezSplit, UnitTypeKeptOnTheUnitSquare)
{
    const kvtest::SrfData d = patch(0, 0, 1, 0, 1);
    KV_SURFACE* first = kvtest::make_srf(d);
    KV_SURFACE* second = kv_bibez_new(3, 2, 0, 0, 3);
    ASSERT_TRUE(first && second);
    first->stype = 104;
    ASSERT_EQ(kv_srf_bez_split_v(first, 0.0, second), 1);
    EXPECT_EQ(first->stype, 104);
    EXPECT_EQ(second->stype, 0);
    EXPECT_LT(worst_rel(d, first), 1e-12);
    kv_bibez_free(&second);
    kv_free_srf(&first);
}

TEST(SrfBezSplit, RefusalsChangeNothing)
{
    const kvtest::SrfData d = patch(1, 0, 1, 0, 1);
    KV_SURFACE* first = kvtest::make_srf(d);
    ASSERT_TRUE(first);
    KV_OB* before = kv_copy((KV_OB*)first);
    struct Case {
        const char* name;
        KV_SURFACE* second;
    } cases[] = {
        {"other degree", kv_bibez_new(2, 2, 1, 0, 3)},
        {"other point size", kv_bibez_new(3, 2, 0, 0, 3)},
        {"two spans", kv_bld_srf(3, 0, 3, 2, 2, 1, 1, 0, 0, 0)},
        {"itself", first},
        {"none", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kv_srf_bez_split_u(first, 0.5, c.second), 0);
        EXPECT_EQ(kv_srf_bez_split_v(first, 0.5, c.second), 0);
        EXPECT_EQ(kv_compare((KV_OB*)first, before), 0);
    }
    EXPECT_EQ(kv_srf_bez_split_u(nullptr, 0.5, cases[0].second), 0);
    // A net with a point missing in its last line is found before anything
    // changes.
    KV_SURFACE* holed = kv_bibez_new(3, 2, 1, 0, 3);
    ASSERT_TRUE(holed);
    KV_SNODE* last = holed->noden;
    while (last->unext) last = last->unext;
    while (last->vnext) last = last->vnext;
    double* keep = last->Pw;
    last->Pw = nullptr;
    EXPECT_EQ(kv_srf_bez_split_u(first, 0.5, holed), 0);
    EXPECT_EQ(kv_srf_bez_split_v(first, 0.5, holed), 0);
    EXPECT_EQ(kv_compare((KV_OB*)first, before), 0);
    last->Pw = keep;
    kv_bibez_free(&holed);
    // A net in power form is not split by de Casteljau.
    first->stype = 101;
    KV_SURFACE* second = kv_bibez_new(3, 2, 1, 0, 3);
    EXPECT_EQ(kv_srf_bez_split_u(first, 0.5, second), 0);
    kv_bibez_free(&second);
    for (int k = 0; k < 2; ++k) kv_bibez_free(&cases[k].second);
    kv_free_srf(&cases[2].second);
    kv_delete(&before);
    kv_free_srf(&first);
}

}  // namespace

}  // namespace srf_bez_split_test
