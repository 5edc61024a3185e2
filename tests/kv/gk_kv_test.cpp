// GK NURBS records to kernel splines and surfaces and back: exact round
// trips for a table of records, the refusals of values a kernel object
// cannot hold, breaks kept apart (-3) instead of reshaped, power-form spans
// exported as Bezier points, Bezier spans, whole objects and trimmed edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/nurb.h"
#include "gk/nurb_ev.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/fit/kv_fit.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

namespace gk_kv_test {

using namespace kvtest;
using kvtest::SrfData;

namespace {

// Releases only the arrays inside the record, which often lives on the stack itself. It suits
// records whose arrays the converters allocated, not those from REC::nurb, whose arrays belong to
// vectors.
void free_nurb(GK_NURB& n)
{
    free(n.cv);
    free(n.knot);
}

// A record of the degree and control-point count; knots clamped or not,
// weights (when rational) varying around 1.
struct REC {
    // order is the degree plus one. knot and cv are the storage behind the record that nurb()
    // returns.
    int dim, is_rat, order, count;
    bool clamped;
    std::vector<double> knot, cv;
    // The record points into this REC's vectors, so it is valid only while the REC lives and until
    // the next nurb() call, which refills them.
    GK_NURB nurb()
    {
        knot.clear();
        cv.clear();
        // The record keeps order + count - 2 knots, without an extra knot at either end.
        const int nk = order + count - 2;
        for (int i = 0; i < nk; ++i) {
            // Order 3 with 5 points gives t = -1, 0, 1, 2, 3, 4. Clamping to [0, 3] turns that
            // into 0, 0, 1, 2, 3, 3, and halving gives the knots 0, 0, 0.5, 1, 1.5, 1.5. Halves
            // are exact in binary, so round trips can be compared with equality.
            double t = i - (order - 2);
            if (clamped) t = std::min(std::max(t, 0.0), double(count - order + 1));
            knot.push_back(0.5 * t);
        }
        for (int i = 0; i < count; ++i) {
            // Weights cycle through 0.75, 0.875 and 1, all positive, so the sign rule for curves
            // does not come into play here.
            const double w = is_rat ? 0.75 + 0.125 * (i % 3) : 1.0;
            // Coordinates are stored multiplied by the weight. Points with odd i leave the first
            // axis, so the control polygon is not straight.
            for (int c = 0; c < dim; ++c) cv.push_back(w * (i + 0.3 * c * (i % 2)));
            if (is_rat) cv.push_back(w);
        }
        return GK_NURB{dim, is_rat, order, count, cv.data(), knot.data()};
    }
};

TEST(GkKv, CurveRoundTripGivesTheRecordBack)
{
    kv_init();
    for (int order = 2; order <= 6; ++order)
        for (int is_rat = 0; is_rat <= 1; ++is_rat)
            for (bool clamped : {true, false}) {
                // Two points more than the order make three spans when clamped, so interior knots
                // are covered at each degree.
                REC r{3, is_rat, order, order + 2, clamped, {}, {}};
                GK_NURB in = r.nurb();
                KV_SPLINE* bs = nullptr;
                ASSERT_EQ(GK_ConvertNurbToKV_SPLINE(&in, &bs), 0) << order;
                GK_NURB out{};
                ASSERT_EQ(GK_ConvertKV_SPLINEToNurb(bs, &out), 0);
                ASSERT_EQ(out.order, in.order);
                ASSERT_EQ(out.cv_count, in.cv_count);
                for (int i = 0; i < in.order + in.cv_count - 2; ++i)
                    EXPECT_EQ(out.knot[i], in.knot[i]) << order << " knot " << i;
                const int np = 3 + is_rat;
                for (int i = 0; i < np * in.cv_count; ++i) {
                    // Rational points are divided by their weight on the way in and multiplied
                    // again on the way out, which may round, while polynomial points must come
                    // back bit for bit. The tiny addend keeps the bound above zero for a zero
                    // coordinate.
                    if (is_rat)
                        EXPECT_NEAR(out.cv[i], in.cv[i], 1e-15 * std::fabs(in.cv[i]) + 1e-300);
                    else
                        EXPECT_EQ(out.cv[i], in.cv[i]);
                }
                free_nurb(out);
                // kv_delete takes the address of a base pointer, so the spline pointer is copied
                // into one first.
                KV_OB* ob = bs;
                kv_delete(&ob);
            }
}

TEST(GkKv, SurfaceRoundTripGivesTheRecordBack)
{
    kv_init();
    for (int ou = 2; ou <= 4; ++ou)
        for (int is_rat = 0; is_rat <= 1; ++is_rat) {
            // These two records only supply knots and counts, and their own control points are
            // ignored. The clamping alternates: for even ou u is clamped and v is not, for odd ou
            // the other way round.
            REC u{1, 0, ou, ou + 1, ou % 2 == 0, {}, {}}, v{1, 0, 3, 4, ou % 2 == 1, {}, {}};
            // Called for its side effect of filling the knot vector; the returned record is
            // dropped.
            u.nurb();
            v.nurb();
            std::vector<double> cv;
            // v runs innermost, so point (i, j) starts at index i * v.count + j of the net, which
            // is the order the record expects.
            for (int i = 0; i < u.count; ++i)
                for (int j = 0; j < v.count; ++j) {
                    // Negative weights stay as they are on surfaces.
                    const double w = is_rat ? -(0.5 + 0.25 * ((i + j) % 3)) : 1.0;
                    for (double c : {double(i), double(j), double(i * j % 4)}) cv.push_back(w * c);
                    if (is_rat) cv.push_back(w);
                }
            GK_NURBSRF in{3,
                          is_rat,
                          {u.order, v.order},
                          {u.count, v.count},
                          {u.knot.data(), v.knot.data()},
                          cv.data()};
            KV_SURFACE* srf = nullptr;
            ASSERT_EQ(GK_ConvertNurbSrfToKV_SURFACE(&in, &srf), 0);
            GK_NURBSRF out{};
            ASSERT_EQ(GK_ConvertKV_SURFACEToNurbSrf(srf, &out), 0);
            for (int d = 0; d < 2; ++d)
                for (int i = 0; i < in.order[d] + in.cv_count[d] - 2; ++i)
                    EXPECT_EQ(out.knot[d][i], in.knot[d][i]);
            for (size_t i = 0; i < cv.size(); ++i)
                EXPECT_NEAR(out.cv[i], cv[i], 1e-15 * std::fabs(cv[i]) + 1e-300) << i;
            free(out.cv);
            free(out.knot[0]);
            free(out.knot[1]);
            KV_OB* ob = srf;
            kv_delete(&ob);
        }
}

// Values no kernel object can hold are refused with -32101 and a message;
// decreasing knots keep their -2 without one.
TEST(GkKv, BadValuesRefused)
{
    kv_init();
    const double nan = std::nan("");
    struct ROW {
        const char* name;
        std::vector<double> knot, cv;
        int is_rat, code;
    } rows[] = {
        {"zero weight", {0, 1}, {0, 0, 1, 1, 0, 0}, 1, GK_ILLEGAL_INPUT},
        {"mixed weights", {0, 1}, {0, 0, 1, -1, 0, -1}, 1, GK_ILLEGAL_INPUT},
        {"NaN knot", {0, nan}, {0, 0, 1, 1}, 0, GK_ILLEGAL_INPUT},
        {"infinite point", {0, 1}, {0, 0, INFINITY, 1}, 0, GK_ILLEGAL_INPUT},
        {"empty domain", {1, 1}, {0, 0, 1, 1}, 0, GK_ILLEGAL_INPUT},
        {"decreasing knots", {1, 0}, {0, 0, 1, 1}, 0, -2},
    };
    for (ROW& r : rows) {
        GK_NURB n{2, r.is_rat, 2, 2, r.cv.data(), r.knot.data()};
        // A non-null marker that is never dereferenced: finding null afterwards proves that the
        // call cleared the output itself.
        KV_SPLINE* bs = reinterpret_cast<KV_SPLINE*>(1);
        const int errors = GK_GetErrorCount();
        EXPECT_EQ(GK_ConvertNurbToKV_SPLINE(&n, &bs), r.code) << r.name;
        EXPECT_EQ(bs, nullptr) << r.name;
        // The comparison works both ways: a refused value must raise the error count, and
        // decreasing knots must leave it unchanged.
        EXPECT_EQ(GK_GetErrorCount() > errors, r.code == GK_ILLEGAL_INPUT) << r.name;
    }
}

// A knot of full multiplicity is removed only where the curve stays put.
TEST(GkKv, FullMultiplicityKnotRemovedOnlyWithinTolerance)
{
    kv_init();
    // Quadratic with a triple interior knot at 1: the two pieces meet at
    // the break (removable) or lie apart there (a real break).
    std::vector<double> knot = {0, 0, 1, 1, 1, 2, 2};
    // The third and fourth points are the ends of the two pieces at the break. Here both are (2,
    // 0); in the other set they are (2, 0) and (3, 0), a gap of 1.
    std::vector<double> joined = {0, 0, 1, 0, 2, 0, 2, 0, 2, 1, 2, 2};
    std::vector<double> apart = {0, 0, 1, 0, 2, 0, 3, 0, 2, 1, 2, 2};
    GK_NURB a{2, 0, 3, 6, joined.data(), knot.data()};
    KV_SPLINE* bs = nullptr;
    ASSERT_EQ(GK_ConvertNurbToKV_SPLINE(&a, &bs), 0);
    // The degree plus the number of spans is the number of control points, so 6 points have become
    // 5.
    EXPECT_EQ(bs->m + bs->n, 5);  // one copy removed
    KV_OB* ob = bs;
    kv_delete(&ob);
    GK_NURB b{2, 0, 3, 6, apart.data(), knot.data()};
    // bs still holds the address of the deleted spline, so the null checked below can only come
    // from this call.
    EXPECT_EQ(GK_ConvertNurbToKV_SPLINE(&b, &bs), -3);
    EXPECT_EQ(bs, nullptr);
}

TEST(GkKv, PowerFormSpanExportsBezierPoints)
{
    kv_init();
    std::vector<double> cv = {0, 0, 1, 2, 3, 0, 4, 4};
    GK_NURB in{2, 0, 4, 4, cv.data(), nullptr};
    std::vector<double> knot = {0, 0, 0, 1, 1, 1};
    in.knot = knot.data();
    KV_SPLINE* bs = nullptr;
    ASSERT_EQ(GK_ConvertNurbToKV_SPLINE(&in, &bs), 0);
    // The conversion works in place: from here the nodes hold power coefficients instead of
    // control points, and the export has to change the basis back. That arithmetic rounds, hence
    // the tolerance of 1e-12 below.
    kv_bez_to_pow(bs);
    ASSERT_TRUE(bs->ctype == KV_BS_POWER || bs->ctype == KV_BS_POWER01);
    GK_NURB out{};
    ASSERT_EQ(GK_ConvertKV_SPLINEToNurb(bs, &out), 0);
    for (size_t i = 0; i < cv.size(); ++i) EXPECT_NEAR(out.cv[i], cv[i], 1e-12) << i;
    free_nurb(out);
    KV_OB* ob = bs;
    kv_delete(&ob);
}

// The array functions read the node lists as they stand: the knots of
// every node (m copies of each end for a one-span Bezier type), the
// control points homogeneous; a missing point or a decreasing knot hands
// out nothing.
TEST(GkKv, ArrayFunctionsReadTheNodesOrRefuse)
{
    kv_init();
    // Ten knots at degree 3 carry 10 - 3 + 1 = 8 control points. The double knot at 2 checks that
    // repeated interior knots are all listed.
    const std::vector<double> knots = {0, 0, 0, 1, 2, 2, 3, 4, 4, 4};
    const std::vector<double> pts = {0, 0, 2, 1, 2, 2, 3, 3, 3,   1, 1, 4,
                                     4, 0, 2, 5, 2, 4, 6, 2, 1.5, 7, 0, 2};
    // x, y, w in Euclidean storage: the homogeneous points are w x, w y, w.
    std::vector<double> homog;
    for (size_t i = 0; i < pts.size(); i += 3)
        homog.insert(homog.end(), {pts[i] * pts[i + 2], pts[i + 1] * pts[i + 2], pts[i + 2]});
    // Each row damages one thing in the node list. Knots and points are read by separate
    // functions, so a missing point must not spoil the knot array, nor a bad knot the point array,
    // while a broken chain spoils both.
    struct Case {
        const char* name;
        std::function<void(KV_SPLINE*)> spoil;
        int knots, points;  // counts expected, 0 for a refusal
    } cases[] = {
        {"as built", [](KV_SPLINE*) {}, 10, 8},
        {"a control point missing", [](KV_SPLINE* bs) { bs->node0->next->next->Pw = nullptr; },
         10, 0},
        {"a node missing", [](KV_SPLINE* bs) { bs->node0->next->next->next->next->next = nullptr; },
         0, 0},
        {"a knot below its predecessor",
         [](KV_SPLINE* bs) { bs->node0->next->next->next->t = bs->node0->t; }, 0, 8},
    };
    for (const Case& c : cases) {
        KV_SPLINE* bs = make_spline(2, 3, knots, pts, 1);
        ASSERT_NE(bs, nullptr);
        // The three values that the rows overwrite are kept, because the spline must be whole
        // again before it is deleted; otherwise the nodes behind a cut link could not be reached.
        KV_NODE* keep_next = bs->node0->next->next->next->next->next;
        double* keep_pw = bs->node0->next->next->Pw;
        double* keep_t = bs->node0->next->next->next->t;
        c.spoil(bs);
        double* k = reinterpret_cast<double*>(1);
        double* cv = reinterpret_cast<double*>(1);
        // Both functions return the number of entries handed out, with 0 for a refusal, and the
        // caller frees the array.
        EXPECT_EQ(GK_GetSplineKnotArray(bs, &k), c.knots) << c.name;
        EXPECT_EQ(GK_GetSplineCVArray(bs, &cv), c.points) << c.name;
        EXPECT_EQ(k == nullptr, c.knots == 0) << c.name;
        EXPECT_EQ(cv == nullptr, c.points == 0) << c.name;
        if (c.knots) {
            EXPECT_EQ(std::vector<double>(k, k + c.knots), knots) << c.name;
        }
        // A refusal expects 0 points, so the loop never touches the null array.
        for (int i = 0; i < 3 * c.points; ++i) EXPECT_NEAR(cv[i], homog[i], 1e-15) << c.name;
        free(k);
        free(cv);
        bs->node0->next->next->next->next->next = keep_next;
        bs->node0->next->next->Pw = keep_pw;
        bs->node0->next->next->next->t = keep_t;
        KV_OB* ob = bs;
        kv_delete(&ob);
    }
    // A one-span Bezier or power type gives its ends m times: 0 and 1 on
    // the unit parameter, else the end knots.
    KV_SPLINE* bez = make_spline(2, 2, {5, 5, 7, 7}, {0, 0, 1, 1, 2, 0});
    double* k = nullptr;
    const struct {
        int ctype;
        std::vector<double> want;
    } types[] = {{KV_BS_BEZIER01, {0, 0, 1, 1}},
                 {KV_BS_POWER01, {0, 0, 1, 1}},
                 {KV_BS_BEZIER, {5, 5, 7, 7}},
                 {KV_BS_POWER, {5, 5, 7, 7}}};
    for (const auto& t : types) {
        // Only the type tag changes and the nodes keep the knots 5 and 7, so a unit type has to
        // answer 0 and 1 from its tag alone.
        bez->ctype = t.ctype;
        ASSERT_EQ(GK_GetSplineKnotArray(bez, &k), 4) << t.ctype;
        EXPECT_EQ(std::vector<double>(k, k + 4), t.want) << t.ctype;
        free(k);
    }
    // A failed allocation: nothing handed out.
    {
        // Makes the next allocation fail. The switch is set back to 0 right after the call so that
        // later allocations, including those of the test framework, are not affected.
        gk_alloc_fail_at(1);
        EXPECT_EQ(GK_GetSplineKnotArray(bez, &k), 0);
        gk_alloc_fail_at(0);
        // k held the address freed in the last round of the loop, so null shows that the failing
        // call cleared it.
        EXPECT_EQ(k, nullptr);
        double* cvs = reinterpret_cast<double*>(1);
        gk_alloc_fail_at(1);
        EXPECT_EQ(GK_GetSplineCVArray(bez, &cvs), 0);
        gk_alloc_fail_at(0);
        EXPECT_EQ(cvs, nullptr);
    }
    KV_OB* ob = bez;
    kv_delete(&ob);
    EXPECT_EQ(GK_GetSplineKnotArray(nullptr, &k), 0);
    EXPECT_EQ(k, nullptr);
    EXPECT_EQ(GK_GetSplineCVArray(nullptr, nullptr), 0);

    // Surfaces: the knot vectors of the description, points u outer.
    const SrfData d = kvtest::wavy_data(1);
    KV_SURFACE* srf = kvtest::make_srf(d);
    ASSERT_NE(srf, nullptr);
    for (int dir = 0; dir < 2; ++dir) {
        const std::vector<double>& want = dir == 0 ? d.ku : d.kv;
        double* kk = nullptr;
        ASSERT_EQ(GK_GetSurfaceKnotArray(srf, dir, &kk), static_cast<int>(want.size())) << dir;
        EXPECT_EQ(std::vector<double>(kk, kk + want.size()), want) << dir;
        free(kk);
    }
    double* kk = reinterpret_cast<double*>(1);
    // Directions are 0 for u and 1 for v; any other value is refused like a damaged surface.
    EXPECT_EQ(GK_GetSurfaceKnotArray(srf, 2, &kk), 0);
    EXPECT_EQ(kk, nullptr);
    {
        int cnt[2];
        double* pts = reinterpret_cast<double*>(1);
        gk_alloc_fail_at(1);
        EXPECT_EQ(GK_GetSurfaceKnotArray(srf, 1, &kk), 0);
        gk_alloc_fail_at(0);
        EXPECT_EQ(kk, nullptr);
        gk_alloc_fail_at(1);
        EXPECT_EQ(GK_GetSurfaceCVArray(srf, cnt, &pts), 0);
        gk_alloc_fail_at(0);
        EXPECT_EQ(pts, nullptr);
        // Records that cannot hold a net.
        for (int* field : {&srf->dim, &srf->mu, &srf->nv}) {
            // The field is put back after each round, since the next round and the final delete
            // need the true sizes.
            const int keep = *field;
            *field = 0;
            EXPECT_EQ(GK_GetSurfaceCVArray(srf, cnt, &pts), 0);
            EXPECT_EQ(pts, nullptr);
            *field = keep;
        }
    }
    // Control points per direction are spans plus degree.
    const int cu = d.nu + d.mu, cw = d.nv + d.mv;
    int counts[2] = {-1, -1};
    double* cv = nullptr;
    ASSERT_EQ(GK_GetSurfaceCVArray(srf, counts, &cv), cu * cw);
    EXPECT_EQ(counts[0], cu);
    EXPECT_EQ(counts[1], cw);
    // The description runs u fastest; the array has v inner.
    for (int i = 0; i < cu; ++i)
        for (int j = 0; j < cw; ++j) {
            // The description holds x, y, z, w with u fastest, so point (i, j) is entry j * cu + i
            // there and i * cw + j in the array. Coordinates are plain in the description and
            // multiplied by the weight in the array.
            const double* e = &d.pts[4 * (j * cu + i)];
            const double* got = cv + 4 * (i * cw + j);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], e[c] * e[3], 1e-14) << i << " " << j;
            EXPECT_NEAR(got[3], e[3], 1e-15);
        }
    free(cv);
    // A point missing in the last column refuses the whole array.
    KV_SNODE* last = srf->noden;
    while (last->vnext) last = last->vnext;
    double* keep = last->Pw;
    last->Pw = nullptr;
    cv = reinterpret_cast<double*>(1);
    EXPECT_EQ(GK_GetSurfaceCVArray(srf, counts, &cv), 0);
    EXPECT_EQ(cv, nullptr);
    // The earlier successful call left real counts here, so the zero proves that a refusal resets
    // them too.
    EXPECT_EQ(counts[0], 0);
    // The point goes back on its node before the delete, so that it is released with the surface.
    last->Pw = keep;
    KV_OB* so = srf;
    kv_delete(&so);
}

TEST(GkKv, BezierSpansAndObjects)
{
    kv_init();
    // A rational Bezier with all weights negative is negated.
    const double cv[] = {0, 0, -1, -1, -1, -1, -2, 0, -1};
    KV_SPLINE* bs = nullptr;
    ASSERT_EQ(GK_ConvertBezierToKV_SPLINE(2, 1, 3, cv, &bs), 0);
    // Flipping the sign of coordinates and weight together leaves the curve unchanged: (-1, -1,
    // -1) and (1, 1, 1) both stand for the point (1, 1).
    EXPECT_GT(bs->node0->Pw[2], 0);
    // A Bezier span comes without knots, so its domain is set to [0, 1].
    EXPECT_EQ(*bs->node0->t, 0.0);
    EXPECT_EQ(*bs->noden->t, 1.0);
    // A second pointer to the live spline: the refused call must clear the variable without
    // deleting what it pointed to, because bs is still deleted at the end of the test.
    KV_SPLINE* none = bs;
    EXPECT_EQ(GK_ConvertBezierToKV_SPLINE(0, 0, 3, cv, &none), -1);
    EXPECT_EQ(none, nullptr);
    // A reversed trimmed edge gives its 3-D curve reversed.
    const double p0[3] = {0, 0, 0}, p1[3] = {1, 2, 3};
    KV_CURVE* crv = kv_crv_line(p0, p1, 3);
    // The trimmed edge lives on the stack, so its type id is set by hand. It only borrows the
    // curve, which is deleted separately below.
    KV_TEDGE te{};
    te.rec = KV_TEDGE_ID;
    te.edge = crv;
    te.revedge = 1;
    GK_NURB out{};
    kvtest::KernelGuard check_mode;
    // Check mode is switched on beforehand to prove that the conversion leaves it as it found it.
    kv_check_mode_on();
    ASSERT_EQ(GK_ConvertKV_OBToNurb(&te, &out), 0);
    EXPECT_EQ(kv_check_mode(), 1);
    kv_check_mode_off();
    // The line runs from (0, 0, 0) to (1, 2, 3). Reversed, its points are stored as 1, 2, 3, 0, 0,
    // 0, so the first number is 1 and the last is 0.
    EXPECT_EQ(out.cv[0], 1);
    EXPECT_EQ(out.cv[5], 0);
    free_nurb(out);
    KV_OB* p = reinterpret_cast<KV_OB*>(crv);
    EXPECT_EQ(GK_ConvertKV_OBToNurb(p, &out), 0);
    free_nurb(out);
    KV_OB* point = kv_new(KV_POINT_ID);
    // A point object has no curve form, so it is refused as bad input.
    EXPECT_EQ(GK_ConvertKV_OBToNurb(point, &out), GK_ILLEGAL_INPUT);
    kv_delete(&point);
    kv_delete(&p);
    p = bs;
    kv_delete(&p);
}

// Curve types and the sign rule of curves: a polynomial one-span degree-1
// record is a LINE, a clamped one-span record a BEZIER, anything else
// general; a curve whose weights are all negative is negated.
TEST(GkKv, CurveTypesAndNegatedWeights)
{
    kv_init();
    struct ROW {
        int is_rat, order, count;
        std::vector<double> knot, cv;
        int ctype;
    } rows[] = {
        {0, 2, 2, {0, 1}, {0, 0, 1, 1}, KV_BS_LINE},
        {0, 3, 3, {0, 0, 1, 1}, {0, 0, 1, 1, 2, 0}, KV_BS_BEZIER},
        {0, 2, 3, {0, 1, 2}, {0, 0, 1, 1, 2, 0}, KV_BS_GENERAL},
        {1, 3, 3, {0, 0, 1, 1}, {0, 0, -1, -1, -1, -0.5, -2, 0, -1}, KV_BS_BEZIER},
    };
    for (ROW& r : rows) {
        GK_NURB n{2, r.is_rat, r.order, r.count, r.cv.data(), r.knot.data()};
        KV_SPLINE* bs = nullptr;
        ASSERT_EQ(GK_ConvertNurbToKV_SPLINE(&n, &bs), 0);
        EXPECT_EQ(bs->ctype, r.ctype);
        if (r.is_rat) {
            // Nodes without a point end the walk.
            for (KV_NODE* nd = bs->node0; nd && nd->Pw; nd = nd->next) EXPECT_GT(nd->Pw[2], 0);
            // A one-span quadratic holds its three points on node0, noden and the node after it.
            // The last one came in as (-2, 0, -1), and -2 / -1 = 2.
            EXPECT_DOUBLE_EQ(bs->noden->next->Pw[0], 2.0);  // Euclidean point kept
        }
        KV_OB* ob = bs;
        kv_delete(&ob);
    }
}

// Curves through points.

void free_nurb_record(GK_NURB** p)
{
    // A null record is accepted, so this may follow a conversion that handed out nothing. The
    // arrays go first because their addresses are stored in the record.
    if (!*p) return;
    free_nurb(**p);
    free(*p);
    *p = nullptr;
}

// The largest distance of the points (3-D) from the record's curve.
double max_point_distance(const GK_NURB* n, const std::vector<double>& pts)
{
    KV_SPLINE* bs = nullptr;
    // Failures are reported as an infinite distance, which fails any upper bound a test sets.
    if (GK_ConvertNurbToKV_SPLINE(n, &bs) != 0) return INFINITY;
    double worst = 0;
    for (size_t i = 0; i + 3 <= pts.size(); i += 3) {
        // The projection result holds the squared distance, so the root is taken before comparing.
        KV_PROJ r = {0, INFINITY, nullptr};
        if (kv_crv_pt_proj(bs, nullptr, 1e-12, &pts[i], &r) != 1) worst = INFINITY;
        worst = std::max(worst, std::sqrt(r.d2));
    }
    KV_OB* ob = bs;
    kv_delete(&ob);
    return worst;
}

std::vector<double> wave(int n)
{
    std::vector<double> p;
    for (int i = 0; i < n; ++i) {
        // x grows by 0.3 per point, so no two points coincide. 30 points reach x = 8.7, more than
        // one full sine period.
        const double a = 0.3 * i;
        p.insert(p.end(), {a, std::sin(a) + 0.1 * std::cos(3 * a), 0.05 * i});
    }
    return p;
}

TEST(GkPointsToNurb, TwoPointsGiveAStraightLine)
{
    kv_init();
    const double pts[] = {1, 2, 3, 4, 6, 3};
    GK_NURB* n = reinterpret_cast<GK_NURB*>(1);
    ASSERT_EQ(GK_ConvertPointsToNurb(3, 2, pts, 0.01, 0, nullptr, nullptr, 1, &n), 0);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->dim, 3);
    EXPECT_EQ(n->is_rat, 0);
    EXPECT_EQ(n->order, 2);
    EXPECT_EQ(n->cv_count, 2);
    EXPECT_EQ(n->knot[0], 0.0);
    // The end knot is the length of the chord (3, 4, 0), that is sqrt(9 + 16) = 5.
    EXPECT_EQ(n->knot[1], 5.0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(n->cv[i], pts[i]);
    free_nurb_record(&n);
}

TEST(GkPointsToNurb, ClosedThroughThreePointsAndBack)
{
    kv_init();
    // The first point is not repeated at the end; closing the curve is left to the closed flag.
    const std::vector<double> pts = {0, 0, 0, 4, 0, 1, 1, 3, 0};
    for (int param : {0, 1, 2}) {
        GK_NURB* n = nullptr;
        ASSERT_EQ(GK_ConvertPointsToNurb(3, 3, pts.data(), 1e-4, 1, nullptr, nullptr, param, &n),
                  0);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(GK_IsNurbClosed(n), 2) << param;
        // The bound is far below the tolerance of 1e-4 passed in, so the curve has to run through
        // the points and not merely near them.
        EXPECT_LT(max_point_distance(n, pts), 1e-9) << param;
        free_nurb_record(&n);
    }
}

TEST(GkPointsToNurb, OpenFitWithinToleranceAlongTheTangents)
{
    kv_init();
    const std::vector<double> pts = wave(30);
    // Neither tangent has unit length. Only their directions are compared below, so their lengths
    // do not matter.
    const double T0[] = {1, 1, 0}, T1[] = {1, -2, 0.5};
    struct ROW {
        const double *t0, *t1;
        int param;
        double tol;
    } rows[] = {
        {T0, T1, 1, 0.01},      {T0, T1, 2, 0.001},          {nullptr, T1, 0, 0.01},
        {T0, nullptr, 1, 0.05}, {nullptr, nullptr, 2, 0.01},
    };
    for (const ROW& r : rows) {
        GK_NURB* n = nullptr;
        ASSERT_EQ(GK_ConvertPointsToNurb(3, 30, pts.data(), r.tol, 0, r.t0, r.t1, r.param, &n), 0);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->order, 4);
        // The small relative slack allows for rounding in the projection when a fit uses up its
        // whole tolerance.
        EXPECT_LE(max_point_distance(n, pts), r.tol * (1 + 1e-6)) << r.param << " " << r.tol;
        // The ends lie on the first and last point, heading along given tangents.
        double t[2];
        ASSERT_EQ(GK_GetNurbDomain(n, &t[0], &t[1]), 0);
        for (int e = 0; e < 2; ++e) {
            const double* T = e ? r.t1 : r.t0;
            double P[3], D[3];
            // The side argument is 1 at the start and -1 at the end, so that the derivative is
            // taken from inside the domain at both ends.
            ASSERT_GE(GK_EvNurb1Der(n, 0, t[e], e ? -1 : 1, P, D), 0);
            // The last of the 30 points starts at index 3 * 29 = 87.
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(P[c], pts[e ? 87 + c : c], 1e-9);
            if (!T) continue;
            // The cross product vanishes when the derivative is parallel to the given tangent. Its
            // bound is scaled by the length of the derivative, so the result does not depend on
            // how fast the parameter runs.
            const double cx[3] = {D[1] * T[2] - D[2] * T[1], D[2] * T[0] - D[0] * T[2],
                                  D[0] * T[1] - D[1] * T[0]};
            EXPECT_NEAR(std::hypot(cx[0], cx[1], cx[2]), 0, 1e-9 * std::hypot(D[0], D[1], D[2]));
            // Parallel vectors may still point opposite ways; a positive dot product rules that
            // out.
            EXPECT_GT(D[0] * T[0] + D[1] * T[1] + D[2] * T[2], 0);
        }
        free_nurb_record(&n);
    }
}

TEST(GkPointsToNurb, BadInputRefused)
{
    kv_init();
    const double nan = std::nan("");
    const double T[] = {1, 0, 0}, Tbad[] = {1, INFINITY, 0};
    struct ROW {
        const char* name;
        int dim, count;
        std::vector<double> pts;
        int closed;
        const double* t0;
        double tol;
        bool null_out;
    } rows[] = {
        {"null out", 3, 3, {0, 0, 0, 1, 0, 0, 2, 1, 0}, 0, nullptr, 0.01, true},
        {"one point", 3, 1, {0, 0, 0}, 0, nullptr, 0.01, false},
        {"no points", 3, 0, {0}, 0, nullptr, 0.01, false},
        {"closed two", 3, 2, {0, 0, 0, 1, 0, 0}, 1, nullptr, 0.01, false},
        {"zero dim", 0, 2, {0, 0, 0, 1, 0, 0}, 0, nullptr, 0.01, false},
        {"NaN point", 3, 3, {0, 0, 0, 1, nan, 0, 2, 1, 0}, 0, nullptr, 0.01, false},
        {"infinite point", 2, 2, {0, 0, INFINITY, 0}, 0, nullptr, 0.01, false},
        {"infinite tangent", 3, 3, {0, 0, 0, 1, 0, 0, 2, 1, 0}, 0, Tbad, 0.01, false},
        {"NaN tolerance", 3, 3, {0, 0, 0, 1, 0, 0, 2, 1, 0}, 1, T, nan, false},
    };
    for (ROW& r : rows) {
        GK_NURB* n = reinterpret_cast<GK_NURB*>(1);
        const int errors = GK_GetErrorCount();
        EXPECT_EQ(GK_ConvertPointsToNurb(r.dim, r.count, r.pts.data(), r.tol, r.closed, r.t0,
                                         nullptr, 1, r.null_out ? nullptr : &n),
                  GK_ILLEGAL_INPUT)
            << r.name;
        // With a null output pointer the marker in n was never passed on, so there is nothing to
        // check.
        if (!r.null_out) {
            EXPECT_EQ(n, nullptr) << r.name;
        }
        EXPECT_GT(GK_GetErrorCount(), errors) << r.name;
    }
    GK_NURB* n = reinterpret_cast<GK_NURB*>(1);
    // Every row of the table passes the data of a filled vector, so a null point array needs a
    // call of its own.
    EXPECT_EQ(GK_ConvertPointsToNurb(3, 2, nullptr, 0.01, 0, nullptr, nullptr, 1, &n),
              GK_ILLEGAL_INPUT);
    EXPECT_EQ(n, nullptr);
}

// No curve: -1 and nothing handed out (the sanitizer build checks for leaks).
TEST(GkPointsToNurb, KernelFailureHandsOutNothing)
{
    kv_init();
    // Two equal points are finite and well formed, so they pass as input, but no line can be built
    // through them. The result is therefore -1 and not the bad-input code.
    const double same[] = {1, 1, 1, 1, 1, 1};
    GK_NURB* n = reinterpret_cast<GK_NURB*>(1);
    EXPECT_EQ(GK_ConvertPointsToNurb(3, 2, same, 0.01, 0, nullptr, nullptr, 1, &n), -1);
    EXPECT_EQ(n, nullptr);
    const std::vector<double> pts = wave(12);
    // Each round lets the k-th kernel allocation fail, with k rising by one, so every allocation
    // of the closed fit fails once. If a fit made 40 allocations, rounds 1 to 40 would each lose
    // one and round 41 would run undisturbed and end the loop.
    for (long k = 1;; ++k) {
        n = reinterpret_cast<GK_NURB*>(1);
        kv_alloc_fail_at(k);
        const int rc = GK_ConvertPointsToNurb(3, 12, pts.data(), 0.01, 1, nullptr, nullptr, 1, &n);
        // A count that reaches k means the failing allocation was really asked for. It is read
        // before the switch is set back to 0.
        const bool failed = kv_alloc_count() >= k;
        kv_alloc_fail_at(0);
        if (!failed) {
            // The undisturbed run must succeed, which also shows that the -1 results came from the
            // failed allocations and not from the points.
            EXPECT_EQ(rc, 0);
            free_nurb_record(&n);
            break;
        }
        // A run may get round the failure; one that does not hands out nothing.
        if (rc == 0) {
            free_nurb_record(&n);
            continue;
        }
        EXPECT_EQ(rc, -1) << k;
        EXPECT_EQ(n, nullptr) << k;
    }
}

}  // namespace

}  // namespace gk_kv_test
