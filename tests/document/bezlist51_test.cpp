// The display spans of a kernel curve's one-span splines taken straight
// from their control points, against the conversion to a record and its
// Bezier extraction: the same spans bit for bit (order, points, domain,
// position) over orders 2 to 6, rational (both kinds) or not, in the plane
// and in space, over knot intervals of several sizes; splines the
// shortcut must not take come out of the conversion.
#include "document/bezlist.h"
#include "gk/flatten.h"
#include "gk/gk_alloc.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/construct/curve/kv_bs_rec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace bezlist51_test {

namespace {

// Every span as its bits: position, domain, order, points.
int Record(void* context, int position, double t0, double t1, int order, const double* cv)
{
    auto* out = static_cast<std::string*>(context);
    const double head[3] = {double(position), t0, t1};
    out->append(reinterpret_cast<const char*>(head), sizeof head);
    out->append(reinterpret_cast<const char*>(&order), sizeof order);
    out->append(reinterpret_cast<const char*>(cv), sizeof(double) * 4 * (size_t)order);
    return 0;
}

// A spline of order m + 1 over the knots given (2 m of them for one span),
// its points dim (+ 1 weight) numbers each.
KV_SPLINE* Spline(int dim, int m, int rat, const std::vector<double>& knots, const std::vector<double>& pts)
{
    const int n = (int)knots.size() - 2 * m + 1;
    KV_SPLINE* bs = kv_bld_bs(dim, nullptr, nullptr, 0, m, n, rat, 0);
    if (!bs) return nullptr;
    KV_NODE* nd = kv_bs_first_node(bs);
    double* cell = nullptr;
    for (size_t i = 0; i < knots.size() && nd; ++i, nd = nd->next) {
        if (!cell || *cell != knots[i]) {
            cell = static_cast<double*>(kv_alloc(sizeof(double)));
            *cell = knots[i];
        }
        nd->t = cell;
    }
    const int np = dim + (rat ? 1 : 0);
    nd = bs->node0;
    for (int i = 0; i < n + m && nd; ++i, nd = nd->next)
        for (int c = 0; c < np; ++c) nd->Pw[c] = pts[(size_t)i * np + c];
    bs->node = bs->node0;
    return bs;
}

struct Spans {
    std::string direct, converted;
    long heap_calls = 0;  // of the direct side
};

// The curve's spans both ways.
Spans BothWays(KV_SPLINE* bs)
{
    Spans s;
    GK_NURB nurb;
    if (GK_ConvertKV_SPLINEToNurb(bs, &nurb) == 0) {
        GK_NurbToBezierSpans(&nurb, &s.converted, Record);
        FreeNurb(&nurb);
    }
    KV_CURVE* crv = kv_crv_from_bs(bs);
    gk_alloc_fail_at(1L << 40);
    EachKvCurveBezierSpan(crv, &s.direct, Record);
    s.heap_calls = gk_alloc_count();
    gk_alloc_fail_at(0);
    KV_OB* ob = (KV_OB*)crv;
    kv_delete(&ob);
    return s;
}

class OneSpanBeziers : public ::testing::Test {
protected:
    void SetUp() override { kv_init(); }
};

TEST_F(OneSpanBeziers, ControlPointsGiveTheConvertedSpansBitForBit)
{
    const double intervals[][2] = {{0, 1}, {-3.5, 2.25}, {1e-9, 3e-9}, {1e6, 1e6 + 0.5}, {-7, -6.875}};
    int rows = 0;
    for (int order = 2; order <= 6; ++order)
        for (int rat : {0, 1, -1})
            for (int dim : {2, 3})
                for (const auto& iv : intervals) {
                    const int m = order - 1;
                    std::vector<double> knots(m, iv[0]);
                    knots.insert(knots.end(), m, iv[1]);
                    std::vector<double> pts;
                    for (int j = 0; j < order; ++j) {
                        const double w = 0.5 + 0.375 * ((j * 5 + order) % 4);
                        for (int c = 0; c < dim; ++c) {
                            // Values whose weighted products round.
                            double x = 0.1 * (j + 1) - 0.3 * c + 1.0 / (3 + j + c);
                            if ((j + c) % 4 == 1) x = 0.0;  // +0 stays +0 both ways
                            pts.push_back(rat == -1 ? x * w : x);
                        }
                        if (rat) pts.push_back(w);
                    }
                    // Marked as a general spline, as a Bezier span and as
                    // one over [0, 1].
                    for (int ctype : {0, (int)KV_BS_BEZIER, (int)KV_BS_BEZIER01}) {
                        KV_SPLINE* bs = Spline(dim, m, rat, knots, pts);
                        ASSERT_TRUE(bs);
                        bs->ctype = ctype;
                        const Spans s = BothWays(bs);
                        SCOPED_TRACE(testing::Message()
                                     << "order " << order << " rat " << rat << " dim " << dim << " ["
                                     << iv[0] << ", " << iv[1] << "] ctype " << ctype);
                        ASSERT_FALSE(s.converted.empty());
                        EXPECT_EQ(s.direct, s.converted);
                        EXPECT_EQ(s.heap_calls, 0) << "the conversion was taken";
                        ++rows;
                    }
                }
    EXPECT_EQ(rows, 5 * 3 * 2 * 5 * 3);
}

// Splines the shortcut leaves to the conversion: their spans are still
// the conversion's.
TEST_F(OneSpanBeziers, OtherSplinesTakeTheConversion)
{
    const double nz = -0.0, inf = HUGE_VAL;
    struct ROW {
        const char* name;
        int dim, m, rat;
        std::vector<double> knots, pts;
        int ctype = 0;
        bool no_end_knot = false;
    } rows[] = {
        {"a coordinate of -0", 3, 2, 0, {0, 0, 1, 1}, {1, 2, nz, 3, 4, 5, 6, 7, 8}},
        {"a weight of -0 in a homogeneous point", 2, 1, -1, {0, 1}, {1, 2, 1, 0, 0, nz}},
        {"an infinite coordinate", 2, 1, 0, {0, 1}, {1, inf, 3, 4}},
        {"unclamped at the start", 2, 2, 0, {-1, 0, 1, 1}, {0, 0, 1, 1, 2, 0}},
        {"unclamped at the end", 2, 2, 0, {0, 0, 1, 2}, {0, 0, 1, 1, 2, 0}},
        {"two spans", 2, 2, 0, {0, 0, 1, 2, 2}, {0, 0, 1, 1, 2, 0, 3, 1}},
        {"a plane function", 1, 2, 0, {0, 0, 1, 1}, {0, 1, 0.5}},
        {"a domain longer than the largest double", 2, 1, 0, {-1.5e308, 1.5e308}, {0, 0, 1, 1}},
        {"a span in power form", 2, 2, 0, {0, 0, 1, 1}, {0, 0, 1, 1, 2, 0}, KV_BS_POWER},
        {"a span in power form over [0, 1]", 2, 2, 0, {0, 0, 2, 2}, {0, 0, 1, 1, 2, 0}, KV_BS_POWER01},
        {"a Bezier span of one knot missing", 2, 2, 0, {0, 0, 1, 1}, {0, 0, 1, 1, 2, 0}, KV_BS_BEZIER,
         true},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.name);
        KV_SPLINE* bs = Spline(r.dim, r.m, r.rat, r.knots, r.pts);
        ASSERT_TRUE(bs);
        bs->ctype = r.ctype;
        // (A node without a knot: what the record's knots then are is the
        // conversion's to say.)
        if (r.no_end_knot) bs->noden->t = nullptr;
        const Spans s = BothWays(bs);
        EXPECT_EQ(s.direct, s.converted);
        EXPECT_GT(s.heap_calls, 0) << "the shortcut was taken";
    }
}

}  // namespace

}  // namespace bezlist51_test
