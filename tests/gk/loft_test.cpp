// Lofts through section curves.  The truths: the textbook tensor-product
// evaluator (the surface's iso-curve at each section parameter is the
// section), straight-line blending for ruled lofts, and the rows of the
// cases the layout fixes outright.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gk/loft.h"
#include "gk_test_util.h"

namespace loft_test {

using gktest::Curve;
using gktest::ReportCapture;

namespace {

// A GK_NURBSRF that frees its arrays.
struct Srf {
    // Zeroed at the start, so a loft that fails before setting any array leaves null pointers,
    // which free ignores. The arrays must come from malloc, because the destructor frees them, and
    // copying an Srf would free them twice.
    GK_NURBSRF s{};
    ~Srf()
    {
        std::free(s.cv);
        std::free(s.knot[0]);
        std::free(s.knot[1]);
    }
    // Counts the doubles in one row, not its points: 5 plain CVs in 3D give 15, 4 rational ones
    // give 16. row() relies on rows being packed with no gap between them.
    int rowdim() const { return s.cv_count[1] * (s.dim + s.is_rat); }
    std::vector<double> row(int i) const
    {
        return std::vector<double>(s.cv + i * rowdim(), s.cv + (i + 1) * rowdim());
    }
};

// Sums the full tensor product with every basis function, independently of the library's own
// evaluators. Pass right_u as false when u is the end of a clamped direction 0, where the spans to
// the right hold nothing.
std::vector<double> srf_point(const GK_NURBSRF& s, double u, double v, bool right_u = true)
{
    const int cvdim = s.dim + s.is_rat;
    const auto ku = gktest::full_knots(s.order[0], s.cv_count[0], s.knot[0]);
    const auto kv = gktest::full_knots(s.order[1], s.cv_count[1], s.knot[1]);
    const auto Nu = gktest::basis_all(ku, s.order[0] - 1, 0, u, right_u);
    // Direction v has no such switch, so callers keep v below the domain end: 1.9 where the
    // sections end at 2, 2.9 where they end at 3.
    const auto Nv = gktest::basis_all(kv, s.order[1] - 1, 0, v, true);
    std::vector<double> h(cvdim, 0.0);
    for (int i = 0; i < s.cv_count[0]; ++i)
        for (int j = 0; j < s.cv_count[1]; ++j)
            for (int c = 0; c < cvdim; ++c)
                h[c] += Nu[i] * Nv[j] * s.cv[(i * s.cv_count[1] + j) * cvdim + c];
    std::vector<double> p(s.dim);
    // CVs are homogeneous, so the weighted sum in the last slot divides the others. Plain surfaces
    // divide by 1.
    for (int c = 0; c < s.dim; ++c) p[c] = h[c] / (s.is_rat ? h[s.dim] : 1.0);
    return p;
}

// Loops over the size of a, so b must be at least as long.
double dist(const std::vector<double>& a, const std::vector<double>& b)
{
    double s = 0.0;
    for (size_t i = 0; i < a.size(); ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

// count compatible sections: order 4 with 5 CVs (plain) or order 3 with 4
// (rational), on one knot vector, moving and bending from one to the next.
struct Sections {
    // The curves are owned here, while ptrs only points into them. Tests may therefore replace an
    // entry of ptrs with a null or a local curve, and the destructor still deletes the right
    // objects.
    std::vector<Curve*> curves;
    std::vector<GK_NURB*> ptrs;
    Sections(int count, bool rational)
    {
        for (int i = 0; i < count; ++i) {
            std::vector<double> cv;
            const int n = rational ? 4 : 5;
            for (int j = 0; j < n; ++j) {
                // Weights depend on j alone, so they alternate 1, 0.7, 1, 0.7 in the same way in
                // each rational section. The coordinates are multiplied by w below, since the CVs
                // are stored in homogeneous form.
                const double w = rational ? (j % 2 ? 0.7 : 1.0) : 1.0;
                const double a = 0.7 * i;
                const double p[3] = {j + 0.3 * std::sin(a + j), 2.0 * std::cos(a) + 0.2 * j * i,
                                     1.5 * i + 0.1 * j * j};
                for (double x : p) cv.push_back(w * x);
                if (rational) cv.push_back(w);
            }
            // A knot vector has order + cv_count - 2 entries: 3 + 4 - 2 = 5 for the rational
            // sections and 4 + 5 - 2 = 7 for the plain ones. The domains are 0 to 2 and 0 to 3.
            curves.push_back(rational ? new Curve(3, 1, 3, cv, {0, 0, 1, 2, 2})
                                      : new Curve(3, 0, 4, cv, {0, 0, 0, 1.5, 3, 3, 3}));
            ptrs.push_back(&curves.back()->n);
        }
    }
    ~Sections()
    {
        for (auto* c : curves) delete c;
    }
};

}  // namespace

// The cubic loft through every section: the iso-curve at each section
// parameter is the section, for every closure, end method and spacing;
// periodic lofts repeat three rows and are C2 across the seam.
TEST(GkLoft, CubicLoftPassesThroughEverySection)
{
    for (bool rational : {false, true}) {
        for (int count : {2, 3, 5}) {
            for (int closed = 0; closed <= 2; ++closed) {
                // Closed lofts need at least three sections; two are refused, as the input checks
                // further down confirm.
                if (closed && count < 3) continue;
                for (int method = 0; method <= 3; ++method) {
                    for (double bias : {0.0, 1.0, -2.0}) {
                        // A periodic loft has no ends for a method to act on, so method 0 alone
                        // stands for it.
                        if (closed == 2 && method) continue;
                        SCOPED_TRACE("rat " + std::to_string(rational) + " count " +
                                     std::to_string(count) + " closed " + std::to_string(closed) +
                                     " method " + std::to_string(method) + " bias " +
                                     std::to_string(bias));
                        Sections S(count, rational);
                        const int rowdim = S.ptrs[0]->cv_count * (3 + rational);
                        // An end vector is a whole row wide, one entry per CV coordinate and
                        // weight. Both are supplied for every method, because method 3 is refused
                        // without one.
                        std::vector<double> V0(rowdim, 0.25), V1(rowdim, -0.5);
                        GK_LOFT_INPUT in{};
                        in.knot_bias = bias;
                        in.apNurb = S.ptrs.data();
                        in.count = count;
                        in.is_closed = closed;
                        in.method[0] = method;
                        in.method[1] = method;
                        in.aEndVector[0] = V0.data();
                        in.aEndVector[1] = V1.data();
                        Srf out;
                        ASSERT_EQ(GK_LoftNurbs(&in, &out.s), GK_SUCCESS);
                        // An open loft has two rows more than sections, and a closed one has three
                        // more, because the first section comes round again. Three sections give 5
                        // or 6 rows.
                        const int n = count + (closed ? 3 : 2);
                        ASSERT_EQ(out.s.cv_count[0], n);
                        ASSERT_EQ(out.s.order[0], 4);
                        ASSERT_EQ(out.s.order[1], S.ptrs[0]->order);
                        ASSERT_EQ(out.s.is_rat, rational ? 1 : 0);
                        // Section parameters start at knot 2, which is order - 2, and must
                        // strictly increase. Three closed sections have four of them, knots 2 to
                        // 5.
                        for (int k = 0; k + 1 < count + (closed ? 1 : 0); ++k)
                            EXPECT_LT(out.s.knot[0][2 + k], out.s.knot[0][3 + k]);
                        for (int i = 0; i < count + (closed ? 1 : 0); ++i) {
                            // On a closed loft the last parameter wraps back to section 0, so the
                            // seam is checked from its far end too.
                            const Curve& sec = *S.curves[i % count];
                            const double u = out.s.knot[0][2 + i];
                            for (double v : {0.0, 0.4, 1.1, 1.9}) {
                                // The final parameter is evaluated from the left, as no span
                                // follows it. Periodic lofts are evaluated from the right even
                                // there, which also exercises the knots beyond the domain.
                                const bool last = i == count + (closed ? 1 : 0) - 1 && closed != 2;
                                const double vv = std::fmin(v, sec.t1());
                                EXPECT_LT(dist(srf_point(out.s, u, vv, !last),
                                               gktest::reference_point(sec.n, vv)),
                                          1e-12)
                                    << "section " << i << " v " << v;
                            }
                        }
                        if (closed == 2) {
                            for (int j = 0; j < 3; ++j)
                                EXPECT_LT(dist(out.row(j), out.row(n - 3 + j)), 1e-12);
                        }
                        if (closed == 1) {
                            // Compared without a tolerance: the seam rows must hold equal values,
                            // not merely close ones.
                            EXPECT_EQ(out.row(0), out.row(n - 1));
                        }
                    }
                }
            }
        }
    }
}

// Two sections: both ends become method 1, so the loft is ruled with its
// inner rows at the thirds.
TEST(GkLoft, TwoSectionsGiveTheRuledCubic)
{
    Sections S(2, false);
    GK_LOFT_INPUT in{};
    in.apNurb = S.ptrs.data();
    in.count = 2;
    // Two different requests, neither of them 1, so the ruled result cannot simply be what the
    // caller asked for.
    in.method[0] = 2;
    in.method[1] = 0;
    Srf out;
    ASSERT_EQ(GK_LoftNurbs(&in, &out.s), GK_SUCCESS);
    ASSERT_EQ(out.s.cv_count[0], 4);
    const auto a = S.curves[0]->cvs(), b = S.curves[1]->cvs();
    for (size_t k = 0; k < a.size(); ++k) {
        // A straight cubic has its inner CVs at one and two thirds: ends 0 and 3 give 1 and 2.
        EXPECT_NEAR(out.row(1)[k], (2 * a[k] + b[k]) / 3, 1e-14);
        EXPECT_NEAR(out.row(2)[k], (a[k] + 2 * b[k]) / 3, 1e-14);
    }
}

// Ruled lofts: straight lines between consecutive sections; a periodic one
// behaves as closed (count + 1 rows, the last a copy of the first).
TEST(GkLoft, RuledLoftIsStraightBetweenSections)
{
    for (int closed = 0; closed <= 2; ++closed) {
        SCOPED_TRACE(closed);
        Sections S(4, false);
        GK_LOFT_INPUT in{};
        in.apNurb = S.ptrs.data();
        in.count = 4;
        in.is_closed = closed;
        Srf out;
        ASSERT_EQ(GK_RuledLoftNurbs(&in, &out.s), GK_SUCCESS);
        const int rows = 4 + (closed ? 1 : 0);
        ASSERT_EQ(out.s.order[0], 2);
        ASSERT_EQ(out.s.cv_count[0], rows);
        if (closed) {
            EXPECT_EQ(out.row(rows - 1), out.row(0));
        }
        for (int i = 0; i + 1 < rows; ++i) {
            const Curve& A = *S.curves[i % 4];
            const Curve& B = *S.curves[(i + 1) % 4];
            // At order 2 there are as many knots as rows, so knot i is the parameter of row i.
            const double u0 = out.s.knot[0][i], u1 = out.s.knot[0][i + 1];
            ASSERT_LT(u0, u1);
            // Lambda stops short of 1, since srf_point evaluates from the right and the end of the
            // last span has nothing to its right.
            for (double lambda : {0.0, 0.3, 0.75}) {
                for (double v : {0.2, 1.6, 2.9}) {
                    const auto a = gktest::reference_point(A.n, v);
                    const auto b = gktest::reference_point(B.n, v);
                    std::vector<double> want(3);
                    for (int c = 0; c < 3; ++c) want[c] = (1 - lambda) * a[c] + lambda * b[c];
                    EXPECT_LT(dist(srf_point(out.s, u0 + lambda * (u1 - u0), v), want), 1e-12);
                }
            }
        }
    }
}

// Given arrays pass to the surface; rows already in place in a given grid
// are used where they lie.
TEST(GkLoft, GivenArraysAndRowsInPlace)
{
    Sections S(3, false);
    const int rowdim = 5 * 3;
    // Reference loft.
    GK_LOFT_INPUT in{};
    in.apNurb = S.ptrs.data();
    in.count = 3;
    Srf want;
    ASSERT_EQ(GK_LoftNurbs(&in, &want.s), GK_SUCCESS);

    // The same sections held in rows 0..2 of the grid the loft is given.
    double* grid = static_cast<double*>(std::malloc(5 * rowdim * sizeof(double)));
    double* k1 = static_cast<double*>(std::malloc(7 * sizeof(double)));
    std::memcpy(k1, S.ptrs[0]->knot, 7 * sizeof(double));
    std::vector<GK_NURB> inplace(3);
    std::vector<GK_NURB*> ptrs;
    for (int i = 0; i < 3; ++i) {
        // These rows are both input and output, so the loft must not overwrite a section before it
        // has used it. The exact comparison with the reference loft below would show such a loss.
        std::memcpy(grid + i * rowdim, S.ptrs[i]->cv, rowdim * sizeof(double));
        inplace[i] = *S.ptrs[i];
        inplace[i].cv = grid + i * rowdim;
        ptrs.push_back(&inplace[i]);
    }
    // Section 0 now reads its knots from the very array handed over as the surface's direction 1
    // knots.
    inplace[0].knot = k1;
    GK_LOFT_INPUT in2{};
    in2.apNurb = ptrs.data();
    in2.count = 3;
    in2.aCV = grid;
    in2.aKnot[1] = k1;
    in2.bKnotsAreSet[1] = 1;
    Srf got;
    ASSERT_EQ(GK_LoftNurbs(&in2, &got.s), GK_SUCCESS);
    // The given pointers are cleared once the surface holds the arrays, so each block has a single
    // owner and got frees it once.
    EXPECT_EQ(in2.aCV, nullptr);
    EXPECT_EQ(in2.aKnot[1], nullptr);
    EXPECT_EQ(got.s.cv, grid);
    EXPECT_EQ(got.s.knot[1], k1);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(got.row(i), want.row(i)) << i;

    // Given section parameters for direction 0, repeated: a singular solve.
    double* k0 = static_cast<double*>(std::malloc(7 * sizeof(double)));
    // Sections 1 and 2 both sit at parameter 1, which makes two interpolation equations share the
    // same left side. The values go in from index 2, where the domain starts for order 4.
    const double params[3] = {0, 1, 1};
    std::memcpy(k0 + 2, params, sizeof params);
    GK_LOFT_INPUT in3{};
    in3.apNurb = S.ptrs.data();
    in3.count = 3;
    in3.aKnot[0] = k0;
    in3.bKnotsAreSet[0] = 1;
    Srf bad;
    EXPECT_EQ(GK_LoftNurbs(&in3, &bad.s), -2);
    // The surface holds k0 even after the failure, so the destructor of bad releases it and the
    // test must not free it as well.
    EXPECT_EQ(bad.s.knot[0], k0);  // stays for the caller
}

// Sections that are not compatible are refused: the surface is described
// by the first one only, so a smaller one would be read past its end.
TEST(GkLoft, IncompatibleSectionsAndChecks)
{
    ReportCapture cap;
    // Takes the input by value, so whatever a loft changes in it stays in the copy and the same
    // input can be run again.
    auto run = [](GK_LOFT_INPUT in, bool ruled) {
        Srf out;
        return ruled ? GK_RuledLoftNurbs(&in, &out.s) : GK_LoftNurbs(&in, &out.s);
    };
    struct Case {
        const char* name;
        void (*spoil)(GK_NURB&);
    } spoils[] = {
        {"fewer CVs", [](GK_NURB& n) { n.cv_count = 4; }},
        {"other dim", [](GK_NURB& n) { n.dim = 2; }},
        {"rational", [](GK_NURB& n) { n.is_rat = 1; }},
        {"other order", [](GK_NURB& n) { n.order = 3; }},
        {"other knots", [](GK_NURB& n) { n.knot[3] += 0.01; }},
        {"no CVs", [](GK_NURB& n) { n.cv = nullptr; }},
    };
    for (const auto& sp : spoils) {
        for (bool ruled : {false, true}) {
            Sections S(3, false);
            GK_NURB spoiled = *S.ptrs[2];
            std::vector<double> knot(S.ptrs[2]->knot, S.ptrs[2]->knot + 7);
            // The struct copy shares its knot pointer with the curve, so it gets its own array
            // before a spoiler writes to knot[3].
            spoiled.knot = knot.data();
            sp.spoil(spoiled);
            // Spoiling the last section means a check that stops after comparing the first two
            // would not pass.
            S.ptrs[2] = &spoiled;
            GK_LOFT_INPUT in{};
            in.apNurb = S.ptrs.data();
            in.count = 3;
            EXPECT_EQ(run(in, ruled), GK_ILLEGAL_INPUT) << sp.name;
        }
    }
    {
        Sections S(3, false);
        S.ptrs[1] = nullptr;
        GK_LOFT_INPUT in{};
        in.apNurb = S.ptrs.data();
        in.count = 3;
        EXPECT_EQ(run(in, false), GK_ILLEGAL_INPUT);
    }
    // Knots equal within the knot tolerance are compatible.
    {
        Sections S(3, false);
        // Doubles near 1.5 lie about 2.2e-16 apart, so this really changes the knot. The 0.01
        // shift above must be refused, while this one must not.
        S.ptrs[1]->knot[3] += 1e-15;
        GK_LOFT_INPUT in{};
        in.apNurb = S.ptrs.data();
        in.count = 3;
        EXPECT_EQ(run(in, false), GK_SUCCESS);
    }
    Sections S(3, false);
    struct Check {
        void (*edit)(GK_LOFT_INPUT&);
        const char* text;
    } checks[] = {
        {[](GK_LOFT_INPUT& i) { i.count = 1; },
         "ILLEGAL INPUT: count < 2 || !apNurb || !pNurbSrf || is_closed < 0 || is_closed > 2"},
        {[](GK_LOFT_INPUT& i) { i.is_closed = 3; },
         "ILLEGAL INPUT: count < 2 || !apNurb || !pNurbSrf || is_closed < 0 || is_closed > 2"},
        {[](GK_LOFT_INPUT& i) { i.bKnotsAreSet[0] = 1; },
         "ILLEGAL INPUT: pInput->bKnotsAreSet[0] && !pInput->aKnot[0]"},
        {[](GK_LOFT_INPUT& i) { i.bKnotsAreSet[1] = 1; },
         "ILLEGAL INPUT: pInput->bKnotsAreSet[1] && !pInput->aKnot[1]"},
        {[](GK_LOFT_INPUT& i) { i.count = 2, i.is_closed = 1; },
         "ILLEGAL INPUT: is_closed && count < 3"},
    };
    for (const auto& c : checks) {
        GK_LOFT_INPUT in{};
        in.apNurb = S.ptrs.data();
        in.count = 3;
        // Each edit breaks one rule of an otherwise valid input, and both loft functions must
        // refuse it.
        c.edit(in);
        EXPECT_EQ(run(in, false), GK_ILLEGAL_INPUT) << c.text;
        EXPECT_EQ(run(in, true), GK_ILLEGAL_INPUT) << c.text;
        EXPECT_TRUE(cap.saw(c.text)) << c.text;
    }
    // An end condition with a vector but none given.
    GK_LOFT_INPUT in{};
    in.apNurb = S.ptrs.data();
    in.count = 3;
    // aEndVector[1] is still null from the zeroed input, which method 3 cannot work with.
    in.method[1] = 3;
    EXPECT_EQ(run(in, false), GK_ILLEGAL_INPUT);
    Srf out;
    EXPECT_EQ(GK_LoftNurbs(nullptr, &out.s), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: !pInput"));
    EXPECT_EQ(GK_RuledLoftNurbs(&in, nullptr), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: !pNurbSrf"));
}

}  // namespace loft_test
