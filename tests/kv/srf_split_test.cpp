// Sub-surfaces over a parameter rectangle and the split of a surface at a
// parameter value: shapes kept on the parts' domains, spans dropped, the
// relative tolerance near the ends, pole flags divided and the codes.
#include <gtest/gtest.h>

#include <vector>

#include "kv/construct/surface/kv_srf_sub.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/surface/kv_srf_split.h"
#include "srf_test_grid.h"
#include "kv_test_util.h"

namespace srf_split_test {

using namespace kvtest;

namespace {

// One rectangle to cut and the state expected afterwards. The span counts include the zero-length
// span of a double knot: the whole domain has u knots 0, 1, 2, 2, 3, 4 and so nu 5, while u from 1
// to 3 leaves 1, 2, 2, 3 and nu 3.
struct Rect {
    const char* name;
    double ua, va, ub, vb;
    int nu, nv;                 // spans after
    double du0, dv0, du1, dv1;  // domain after
};

TEST(SrfSub, RectanglesKeepTheShape)
{
    // wavy: [0, 4] x [0, 3], u knots 1, 2 (double), 3; v knots 1.5 (double), 2.5.
    const Rect rects[] = {
        {"whole domain", 0, 0, 4, 3, 5, 4, 0, 0, 4, 3},
        {"larger than the domain", -1, -2, 9, 8, 5, 4, 0, 0, 4, 3},
        {"edges on knots", 1, 1.5, 3, 2.5, 3, 1, 1, 1.5, 3, 2.5},
        {"inside one span", 2.2, 0.3, 2.8, 1.2, 1, 1, 2.2, 0.3, 2.8, 1.2},
        {"across spans", 0.5, 1.0, 3.5, 2.7, 5, 4, 0.5, 1.0, 3.5, 2.7},
    };
    for (int rat : {0, 1})
        for (const Rect& r : rects) {
            KV_SURFACE* s = make_srf(wavy_data(rat));
            // Sampled before the cut, since kv_srf_sub changes s in place, and over the domain
            // expected afterwards, so that the same parameters can be compared.
            const SrfSamples ref = srf_samples(s, 17, r.du0, r.du1, r.dv0, r.dv1);
            const double a[2] = {r.ua, r.va}, b[2] = {r.ub, r.vb};
            kv_srf_sub(a, b, s);
            EXPECT_EQ(s->nu, r.nu) << r.name;
            EXPECT_EQ(s->nv, r.nv) << r.name;
            // Exact equality: the new ends are the requested bounds themselves, or the old domain
            // ends where the rectangle reaches beyond them, as -1 gives 0 and 9 gives 4.
            EXPECT_EQ(*s->node0->u, r.du0) << r.name;
            EXPECT_EQ(*s->node0->v, r.dv0) << r.name;
            EXPECT_EQ(*s->noden->u, r.du1) << r.name;
            EXPECT_EQ(*s->noden->v, r.dv1) << r.name;
            EXPECT_LE(srf_deviation(s, ref), 1e-12) << r.name;
            EXPECT_TRUE(check_ok(s)) << r.name;
            EXPECT_EQ(srf_runs(s, true), value_runs(srf_knots(s, true))) << r.name;
            del(s);
        }
}

// A rectangle only 5e-11 wide in u leaves the u knots and the span count as they were. Cutting a
// periodic direction clears formu and still keeps the shape.
TEST(SrfSub, NarrowRectanglesAndPeriodicSurfaces)
{
    KV_SURFACE* s = make_srf(wavy_data(0));
    const std::vector<double> k = srf_knots(s, true);
    const double a[2] = {1.0, 0.0}, b[2] = {1.0 + 5e-11, 3.0};
    kv_srf_sub(a, b, s);
    EXPECT_EQ(srf_knots(s, true), k);
    EXPECT_EQ(s->nu, 5);
    del(s);
    // A periodic direction restricted becomes open.
    s = make_srf(periodic_data());
    const SrfSamples ref = srf_samples(s, 17, 0.5, 3.5, 0, 1);
    const double pa[2] = {0.5, 0.0}, pb[2] = {3.5, 1.0};
    kv_srf_sub(pa, pb, s);
    EXPECT_EQ(s->formu, 0);
    EXPECT_LE(srf_deviation(s, ref), 1e-12);
    EXPECT_TRUE(check_ok(s));
    del(s);
}

// Index 1 cuts in u and index 2 in v; s keeps the low part and out receives the high part. The
// values of t reach both kinds of cut in each direction: 2.0 is a double knot in u but lies inside
// a span in v, 1.5 is the reverse, and 0.7 is inside a span in both.
TEST(SrfSplit, HalvesEvaluateAsTheOriginal)
{
    for (int rat : {0, 1, -1})
        for (int index : {1, 2})
            for (double t : {0.7, 1.5, 2.0}) {
                KV_SURFACE* s = make_srf(wavy_data(rat));
                const bool in_u = index == 1;
                // Both references must be taken before the split, because afterwards s covers only
                // the low part.
                const SrfSamples lo =
                    in_u ? srf_samples(s, 15, 0, t, 0, 3) : srf_samples(s, 15, 0, 4, 0, t);
                const SrfSamples hi =
                    in_u ? srf_samples(s, 15, t, 4, 0, 3) : srf_samples(s, 15, 0, 4, t, 3);
                KV_SURFACE* out = nullptr;
                ASSERT_EQ(kv_srf_split(t, index, &s, &out), 0);
                ASSERT_TRUE(s && out);
                EXPECT_EQ(in_u ? *s->noden->u : *s->noden->v, t);
                EXPECT_EQ(in_u ? *out->node0->u : *out->node0->v, t);
                EXPECT_LE(srf_deviation(s, lo), 1e-12) << rat << index << t;
                EXPECT_LE(srf_deviation(out, hi), 1e-12) << rat << index << t;
                EXPECT_TRUE(check_ok(s));
                EXPECT_TRUE(check_ok(out));
                del(s);
                del(out);
            }
}

// A surface of wavy's shape with its u domain scaled to [0, len].
KV_SURFACE* scaled(double len)
{
    SrfData d = wavy_data(0);
    // A uniform scaling of the knots keeps their multiplicities; with len 10 the double knot at 2
    // moves to 5.
    for (double& k : d.ku) k *= len / 4.0;
    return make_srf(d);
}

// The tolerance grows with the domain: a distance of 2e-10 from an end still splits at length 0.5,
// while 5e-10 counts as the end at length 10. Values outside the domain, such as -3 and 12, also
// leave the surface whole.
TEST(SrfSplit, EndsWithinTheRelativeTolerance)
{
    struct Row {
        double len, t;
        int whole;  // 1: all to out, 2: all stays, 0: split
    };
    const Row rows[] = {
        {0.5, 5e-11, 1},  {0.5, 2e-10, 0}, {0.5, 0.5 - 5e-11, 2}, {0.5, 0.5 - 2e-10, 0},
        {10.0, 5e-10, 1}, {10.0, 2e-9, 0}, {10.0, 10 - 5e-10, 2}, {10.0, 10 - 2e-9, 0},
        {10.0, -3.0, 1},  {10.0, 12.0, 2},
    };
    for (const Row& r : rows) {
        KV_SURFACE* s = scaled(r.len);
        // Keeps the original address, to show that an unsplit surface is handed over as the same
        // object.
        KV_SURFACE* keep = s;
        KV_SURFACE* out = nullptr;
        ASSERT_EQ(kv_srf_split(r.t, 1, &s, &out), 0) << r.len << " " << r.t;
        if (r.whole == 1) {
            EXPECT_EQ(s, nullptr);
            EXPECT_EQ(out, keep);
        } else if (r.whole == 2) {
            EXPECT_EQ(s, keep);
            EXPECT_EQ(out, nullptr);
        } else {
            EXPECT_TRUE(s && out) << r.len << " " << r.t;
        }
        // In the whole cases one pointer is null and the other holds the only surface, so it is
        // deleted once.
        if (s) del(s);
        if (out) del(out);
    }
}

// Pole flag 1 goes to the low part and flag 2 to the high part, so 3 divides into 1 and 2, and the
// new edge at the cut gets no flag.
TEST(SrfSplit, PoleFlagsAndCodes)
{
    struct Row {
        int pole, low, high;
    };
    const Row rows[] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 2}, {3, 1, 2}};
    for (int index : {1, 2})
        for (const Row& r : rows) {
            KV_SURFACE* s = make_srf(wavy_data(0));
            (index == 1 ? s->poleu : s->polev) = r.pole;
            KV_SURFACE* out = nullptr;
            ASSERT_EQ(kv_srf_split(1.2, index, &s, &out), 0);
            EXPECT_EQ(index == 1 ? s->poleu : s->polev, r.low) << index << r.pole;
            EXPECT_EQ(index == 1 ? out->poleu : out->polev, r.high) << index << r.pole;
            del(s);
            del(out);
        }
    KV_SURFACE* s = make_srf(wavy_data(0));
    KV_SURFACE* out = nullptr;
    // Codes: -1 for an index other than 1 or 2, -2 for a null argument pointer, -3 where the
    // pointer leads to no surface.
    EXPECT_EQ(kv_srf_split(1.0, 3, &s, &out), -1);
    EXPECT_EQ(kv_srf_split(1.0, 1, nullptr, &out), -2);
    EXPECT_EQ(kv_srf_split(1.0, 1, &s, nullptr), -2);
    KV_SURFACE* none = nullptr;
    EXPECT_EQ(kv_srf_split(1.0, 1, &none, &out), -3);
    // A spline passed as a surface must be refused by its type. The refused calls leave ownership
    // here, so bs and s are deleted below.
    KV_SPLINE* bs = make_spline(2, 1, {0, 1}, {0, 0, 1, 1});
    KV_SURFACE* wrong = reinterpret_cast<KV_SURFACE*>(bs);
    EXPECT_EQ(kv_srf_split(1.0, 1, &wrong, &out), -3);
    del(bs);
    del(s);
}

}  // namespace

}  // namespace srf_split_test
