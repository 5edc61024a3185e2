// GK_NURB records: copies, record arrays, domains, reversal, dimension and
// rational form, closed and periodic classification, clamping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gk/nurb.h"
#include "gk/nurb_ev.h"
#include "gk_test_util.h"

namespace nurb_test {

namespace {

using gktest::Curve;

// The curve has 6 CVs, simple inner knots 1 and 2.5 and the domain [0, 4]. Its clamped ends lie at
// (0, 0, 0) and (6, 0, 0), so it also serves as the open case in the classification test.
Curve make_cubic()
{
    return Curve(3, 0, 4, {0, 0, 0, 1, 2, 0, 2, 3, 1, 4, 3, 0, 5, 1, -1, 6, 0, 0},
                 {0, 0, 0, 1, 2.5, 4, 4, 4});
}

// The copy gets arrays of its own, so writing to them must leave the source unchanged. They belong
// to the caller, who releases them with std::free.
TEST(GkNurbRecord, CopySharesNothing)
{
    Curve a = make_cubic();
    GK_NURB b{};
    GK_CopyNurb(&a.n, &b);
    ASSERT_NE(b.cv, a.n.cv);
    ASSERT_NE(b.knot, a.n.knot);
    EXPECT_EQ(b.cv_count, a.n.cv_count);
    b.cv[0] = 99.0;
    b.knot[3] = 1.5;
    EXPECT_EQ(a.n.cv[0], 0.0);
    EXPECT_EQ(a.n.knot[3], 1.0);
    std::free(b.cv);
    std::free(b.knot);
    // An empty source gives null arrays.
    GK_NURB empty{}, copy{};
    GK_CopyNurb(&empty, &copy);
    EXPECT_EQ(copy.cv, nullptr);
    EXPECT_EQ(copy.knot, nullptr);
}

TEST(GkNurbRecord, StructArrayLayoutAndChecks)
{
    gktest::ReportCapture capture;
    // A non-null start value is needed to show that the function clears the output even when it
    // refuses the call.
    void** array = reinterpret_cast<void**>(0x1);
    EXPECT_EQ(GK_AllocateStructArray(0, 8, 1, &array), GK_ILLEGAL_INPUT);
    EXPECT_EQ(array, nullptr);  // cleared before the count check
    EXPECT_EQ(GK_AllocateStructArray(2, 0, 1, &array), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_AllocateStructArray(2, 8, 1, nullptr), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: count < 1"));
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: struct_size < 1"));
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: !papStructure"));
    for (int count : {1, 2, 3, 5}) {
        ASSERT_EQ(GK_AllocateStructArray(count, 24, 1, &array), GK_SUCCESS);
        const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(array);
        // Pointer table and records share one block, with the table rounded up to a multiple of 16
        // bytes. With 8-byte pointers a count of 3 takes 24 bytes and the records start at 32. One
        // std::free of the table therefore releases everything.
        const std::size_t table = (count * sizeof(void*) + 15) / 16 * 16;
        for (int k = 0; k < count; ++k) {
            // Records follow each other without padding, so record k sits 24 * k bytes after the
            // first.
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array[k]), base + table + 24 * k);
            for (int b = 0; b < 24; ++b) EXPECT_EQ(static_cast<char*>(array[k])[b], 0);
        }
        std::free(array);
    }
}

TEST(GkNurbRecord, NurbArrayFreesEveryRecord)
{
    GK_NURB** a = nullptr;
    ASSERT_EQ(GK_AllocateNurbArray(3, 1, &a), GK_SUCCESS);
    for (int k = 0; k < 3; ++k) {
        a[k]->cv = static_cast<double*>(std::malloc(4 * sizeof(double)));
        // The middle record keeps a null knot array, so freeing has to cope with records that are
        // only partly filled.
        a[k]->knot = (k == 1) ? nullptr : static_cast<double*>(std::malloc(2 * sizeof(double)));
    }
    GK_FreeNurbArray(3, &a);  // leak checking catches a missed free
    EXPECT_EQ(a, nullptr);
    // The first call has set the pointer to null, so a repeated call finds nothing to do. A null
    // address is accepted as well.
    GK_FreeNurbArray(3, &a);
    GK_FreeNurbArray(3, nullptr);
}

TEST(GkNurbRecord, OrderTwoCurveHasOneSpan)
{
    // This is the smallest record accepted: order 2, 2 CVs and 2 knots. The domain indices order -
    // 2 and cv_count - 1 become 0 and 1, the whole knot vector.
    Curve c(2, 0, 2, {0, 0, 1, 1}, {3, 5});
    double t0, t1;
    ASSERT_EQ(GK_GetNurbDomain(&c.n, &t0, &t1), 0);
    EXPECT_EQ(t0, 3.0);
    EXPECT_EQ(t1, 5.0);
    ASSERT_EQ(GK_SetNurbDomain(0.0, 1.0, &c.n), 0);
    EXPECT_EQ(c.n.knot[0], 0.0);
    EXPECT_EQ(c.n.knot[1], 1.0);
    EXPECT_EQ(GK_SetNurbDomain(1.0, 1.0, &c.n), GK_ILLEGAL_INPUT);
}

TEST(GkNurbRecord, ReversalRunsTheCurveBackwards)
{
    // Order 4 and 5 CVs give 7 knots. They are negated and their sequence turned round, so the
    // inner knot 1 ends up as -1 and the vector still increases.
    std::vector<double> k = {0, 0, 0, 1, 2, 2, 2};
    ASSERT_EQ(GK_ReverseKnots(4, 5, k.data()), 0);
    const std::vector<double> want = {-2, -2, -2, -1, 0, 0, 0};
    EXPECT_EQ(k, want);
    for (int is_rat = 0; is_rat <= 1; ++is_rat) {
        std::vector<double> cv = {0, 0, 1, 1, 2, 0, 2, 3, 2, 4, 3, 1, 5, 1, 1};  // 5 CVs of 3
        // The same 15 numbers serve twice. In the rational run every third value is a weight, and
        // in the other run it is replaced by a z value: 1, 2.5, 4, 5.5, 7.
        if (!is_rat)
            for (size_t i = 2; i < cv.size(); i += 3) cv[i] = 0.5 * i;  // z values
        const int dim = is_rat ? 2 : 3;
        Curve a(dim, is_rat, 3, cv, {0, 0, 1, 1.5, 3, 3});
        Curve b(dim, is_rat, 3, cv, {0, 0, 1, 1.5, 3, 3});
        ASSERT_EQ(GK_ReverseNurb(&b.n), 0);
        // The step 0.125 is exact in binary, so the loop meets the knots 1 and 1.5 and the end 3
        // without rounding.
        for (double t = 0.0; t <= 3.0; t += 0.125) {
            double p[3], q[3];
            GK_EvNurbPoint(&a.n, 0, t, p);
            // The reversed curve lives on [-3, 0] and must pass at -t through the point the
            // original has at t.
            GK_EvNurb1Der(&b.n, 0, -t, -1, q, nullptr);
            for (int d = 0; d < a.n.dim; ++d) EXPECT_NEAR(p[d], q[d], 1e-13) << t;
        }
    }
}

TEST(GkNurbRecord, DimensionChangeAndRationalForm)
{
    Curve c(2, 1, 3, {0, 0, 1, 2, 2, 2, 4, 0, 1}, {0, 0, 1, 1});
    // New coordinates are zeros put in before the weight, so (2, 2, 2) becomes (2, 2, 0, 2). Going
    // down to dimension 1 drops y and z but keeps the weight, giving (2, 2).
    ASSERT_EQ(GK_ChangeNurbDim(&c.n, 1, 3), 0);
    EXPECT_EQ(c.n.dim, 3);
    const std::vector<double> grown = {0, 0, 0, 1, 2, 2, 0, 2, 4, 0, 0, 1};
    EXPECT_EQ(c.cvs(), grown);
    ASSERT_EQ(GK_ChangeNurbDim(&c.n, 0, 1), 0);
    const std::vector<double> shrunk = {0, 1, 2, 2, 4, 1};
    EXPECT_EQ(c.cvs(), shrunk);
    gktest::ReportCapture capture;
    EXPECT_EQ(GK_ChangeNurbDim(&c.n, 0, 0), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_ChangeNurbDim(nullptr, 0, 2), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: (dim > 0) failed"));
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: (pNurb != NULL) failed"));

    Curve a = make_cubic();
    std::vector<std::vector<double>> before;
    // The points must be collected now, because the next call changes the record in place. The
    // second loop steps through t the same way so that before[i] matches.
    for (double t = 0; t <= 4; t += 0.5) before.push_back(gktest::reference_point(a.n, t, t < 4));
    GK_MakeNurbRational(&a.n, 1);
    EXPECT_EQ(a.n.is_rat, 1);
    int i = 0;
    for (double t = 0; t <= 4; t += 0.5) {
        double p[3];
        GK_EvNurbPoint(&a.n, 0, t, p);
        EXPECT_LT(gktest::dist(before[i++], p), 1e-14);
    }
}

TEST(GkNurbRecord, ClosedAndPeriodicClassification)
{
    // Clamped cubic whose ends meet.
    Curve closed(2, 0, 4, {0, 0, 1, 0, 1, 1, 0, 1, 0, 0}, {0, 0, 0, 1, 2, 2, 2});
    // The result 1 stands for a curve whose ends meet without being periodic. Here the first and
    // last CVs coincide and the knots are clamped.
    EXPECT_EQ(GK_IsNurbClosed(&closed.n), 1);
    Curve open = make_cubic();
    EXPECT_EQ(GK_IsNurbClosed(&open.n), 0);
    // Periodic: 7 CVs, uniform knots 0..8, CVs 4, 5, 6 repeat CVs 0, 1, 2.
    std::vector<double> cv = {0, 0, 2, 0, 3, 2, 1, 3, 0, 0, 2, 0, 3, 2};
    Curve periodic(2, 0, 4, cv, {0, 1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(GK_IsNurbClosed(&periodic.n), 2);
    // This moves x of CV 6, which should repeat CV 2. The end point gives that CV the weight 1/6,
    // so the ends lie about 1.7e-7 apart and the curve counts as neither periodic nor closed.
    cv[12] += 1e-6;
    Curve nearly(2, 0, 4, cv, {0, 1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(GK_IsNurbClosed(&nearly.n), 0);
    // Fewer than order + 2 CVs is never periodic.
    Curve few(2, 0, 4, {0, 0, 1, 1, 0, 0, 1, 1, 0, 0}, {0, 1, 2, 3, 4, 5, 6});
    // CVs 2, 3, 4 do repeat 0, 1, 2 here and the knots are uniform, so only the count (5 against 4
    // + 2) can lead to the answer 0.
    EXPECT_EQ(GK_IsPeriodicCVs(2, 4, 5, few.n.cv), 0);
    EXPECT_EQ(GK_IsPeriodicKnotVector(4, 5, few.n.knot), 0);
    gktest::ReportCapture capture;
    // The struct copy shares its arrays with periodic, which is harmless as only the flag is
    // changed and the copy is never freed.
    GK_NURB bad = periodic.n;
    bad.is_rat = 2;
    EXPECT_EQ(GK_IsNurbClosed(&bad), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw(
        "ILLEGAL INPUT: !pNurb||!pNurb->knot||!pNurb->cv||pNurb->dim<1||pNurb->is_rat<0||"
        "pNurb->is_rat>1 ||pNurb->order<2||pNurb->cv_count<pNurb->order"
        "||!GK_AreKnotsFinite(pNurb->order,pNurb->cv_count,pNurb->knot)"));
}

TEST(GkNurbRecord, PeriodicHelpers)
{
    // The nines are placeholders to be overwritten. The domain runs from k[2] = 2 to k[6] = 6 with
    // spacings 1, 1.5, 0.5, 1, so the head becomes 0.5, 1 and the tail 7, 8.5.
    std::vector<double> k = {9, 9, 2, 3, 4.5, 5, 6, 9, 9};  // order 4, 7 CVs
    ASSERT_EQ(GK_SetPeriodicKnots(4, 7, k.data()), 0);
    // Head and tail repeat the spacing of the other end.
    EXPECT_DOUBLE_EQ(k[7] - k[6], k[3] - k[2]);
    EXPECT_DOUBLE_EQ(k[8] - k[7], k[4] - k[3]);
    EXPECT_DOUBLE_EQ(k[1] - k[0], k[5] - k[4]);
    EXPECT_DOUBLE_EQ(k[2] - k[1], k[6] - k[5]);
    EXPECT_EQ(GK_IsPeriodicKnotVector(4, 7, k.data()), 1);
    std::vector<double> cv = {0, 1, 2, 3, 4, 5, 6};
    // The first order - 1 = 3 CVs are copied over the last three, so 4, 5, 6 turn into 0, 1, 2.
    // With 5 CVs the call is refused, in line with the minimum of order + 2.
    ASSERT_EQ(GK_WrapPeriodicCVs(1, 4, 7, cv.data()), 0);
    const std::vector<double> wrapped = {0, 1, 2, 3, 0, 1, 2};
    EXPECT_EQ(cv, wrapped);
    EXPECT_EQ(GK_WrapPeriodicCVs(1, 4, 5, cv.data()), GK_ILLEGAL_INPUT);
}

TEST(GkNurbRecord, ClampingKeepsTheCurve)
{
    // Unclamped cubic on uniform knots.
    Curve c(2, 1, 4, {0, 0, 1, 1, 2, 2, 3, 0, 1.5, 1.5, 2, 4, 3, 3, 1, 4, 0.5, 0.5},
            {0, 1, 2, 3, 4, 5, 6, 7});
    std::vector<std::vector<double>> before;
    // Reference points come from the domain [2, 5], that is knot[2] to knot[5]. Clamping may
    // change knots and CVs outside and at the ends, but the points on this interval must stay.
    for (double t = 2; t <= 5; t += 0.25) before.push_back(gktest::reference_point(c.n, t, t < 5));
    GK_ClampNurbEnd(-1, &c.n);
    GK_ClampNurbEnd(1, &c.n);
    EXPECT_EQ(c.n.knot[0], 2.0);
    EXPECT_EQ(c.n.knot[1], 2.0);
    EXPECT_EQ(c.n.knot[6], 5.0);
    EXPECT_EQ(c.n.knot[7], 5.0);
    int i = 0;
    for (double t = 2; t <= 5; t += 0.25) {
        double p[2];
        GK_EvNurbPoint(&c.n, 0, t, p);
        EXPECT_LT(gktest::dist(before[i++], p), 1e-13) << t;
    }
    // The clamped curve starts at its first CV and ends at its last.
    double s[2];
    // With order - 1 equal knots at the start only the first CV contributes, so the start point is
    // that CV divided by its weight cv[2].
    GK_EvNurbStartPoint(&c.n, s);
    EXPECT_NEAR(s[0], c.n.cv[0] / c.n.cv[2], 1e-14);
    EXPECT_NEAR(s[1], c.n.cv[1] / c.n.cv[2], 1e-14);
}

// The domain is read at knot[order - 2] and knot[cv_count - 1]: records that
// would put those outside their arrays are refused before any read, and so
// are knots that are not numbers, run backwards or span more than a double
// holds (the record test every entry point makes).
TEST(GkNurbRecord, DomainOfABrokenRecordIsRefused)
{
    Curve c(2, 0, 3, {0, 0, 1, 2, 2, 0}, {0, 0, 1, 1});
    struct {
        const char* what;
        void (*spoil)(GK_NURB*);
    } cases[] = {
        {"order 1", [](GK_NURB* n) { n->order = 1; }},
        {"order 0", [](GK_NURB* n) { n->order = 0; }},
        {"fewer CVs than the order", [](GK_NURB* n) { n->cv_count = 2; }},
        {"negative CV count", [](GK_NURB* n) { n->cv_count = -5; }},
        {"no knots", [](GK_NURB* n) { n->knot = nullptr; }},
        {"no CVs", [](GK_NURB* n) { n->cv = nullptr; }},
        {"dimension 0", [](GK_NURB* n) { n->dim = 0; }},
        {"NaN inner knot", [](GK_NURB* n) { n->knot[1] = std::nan(""); }},
        {"infinite end knot", [](GK_NURB* n) { n->knot[3] = HUGE_VAL; }},
        {"decreasing knots", [](GK_NURB* n) { n->knot[2] = -1; }},
        {"domain of overflowing length",
         [](GK_NURB* n) {
             // Each knot is finite and the sequence does not decrease, but the length 3.4e308
             // exceeds the largest double, about 1.8e308.
             n->knot[0] = n->knot[1] = -1.7e308;
             n->knot[2] = n->knot[3] = 1.7e308;
         }},
    };
    for (auto& k : cases) {
        GK_NURB bad = c.n;
        // Some cases write into the knots, so each gets a fresh copy and c stays intact for the
        // next one. The copy must be attached before spoil runs, or the null knot case would be
        // undone.
        std::vector<double> knots(c.n.knot, c.n.knot + 4);
        bad.knot = knots.data();
        k.spoil(&bad);
        gktest::ReportCapture capture;
        // The value -7 lies outside the domain [0, 1] and shows that a refused call leaves its
        // output alone.
        double t0 = -7, t1 = -7;
        EXPECT_EQ(GK_GetNurbDomain(&bad, &t0, &t1), GK_ILLEGAL_INPUT) << k.what;
        EXPECT_EQ(t0, -7) << k.what;
        EXPECT_TRUE(capture.saw(
            "ILLEGAL INPUT: !pNurb||!pNurb->knot||!pNurb->cv||pNurb->dim<1||pNurb->is_rat<0||"
            "pNurb->is_rat>1 ||pNurb->order<2||pNurb->cv_count<pNurb->order"
            "||!GK_AreKnotsFinite(pNurb->order,pNurb->cv_count,pNurb->knot)"))
            << k.what;
    }
    gktest::ReportCapture capture;
    EXPECT_EQ(GK_GetNurbDomain(nullptr, nullptr, nullptr), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: !pNurb"));
}

}  // namespace

}  // namespace nurb_test
