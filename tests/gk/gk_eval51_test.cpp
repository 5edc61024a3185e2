// Curve evaluation through the spans kept in power form: every entry (the
// point, the point and first derivative, the general one) against the
// curve's definition (Cox-de Boor), before and after edits made between
// calls (CVs, weights, knots, another curve in the same arrays, curves of
// other orders and CV sizes over the same arrays), with any hint, from either side of
// a kink, with few or no forms kept, on other threads, and the ends of a
// clamped curve exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "gk/knot.h"
#include "gk/nurb_ev.h"
#include "gk/span_form.h"
#include "gk_test_util.h"

namespace gk_eval51_test {

namespace {

using gktest::Curve;

struct Shape {
    const char* name;
    int dim, is_rat, order;
};

const Shape kShapes[] = {
    {"cubic", 3, 0, 4},
    {"rational cubic", 3, 1, 4},
    {"rational quadratic", 3, 1, 3},
    {"quadratic", 3, 0, 3},
    {"2-D quintic", 2, 0, 6},
    {"line", 3, 0, 2},
    {"rational 4-D cubic (five doubles a CV)", 4, 1, 4},
};

// Clamped, uneven knots with a double knot (a kink) in the middle; random
// CVs, weights in [0.5, 2].
Curve make_curve(const Shape& sh, unsigned seed, int cv_count = 14)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> coord(-5.0, 5.0), weight(0.5, 2.0), step(0.3, 2.0);
    std::vector<double> cv;
    for (int i = 0; i < cv_count; ++i) {
        const double w = sh.is_rat ? weight(rng) : 1.0;
        for (int d = 0; d < sh.dim; ++d) cv.push_back(w * coord(rng));
        if (sh.is_rat) cv.push_back(w);
    }
    const int n = sh.order + cv_count - 2;
    std::vector<double> k(static_cast<size_t>(n));
    double x = -2.0;
    for (int i = sh.order - 2; i < cv_count; ++i) {
        k[static_cast<size_t>(i)] = x;
        x += (i == n / 2) ? 0.0 : step(rng);
    }
    for (int i = 0; i < sh.order - 2; ++i) {
        k[static_cast<size_t>(i)] = k[static_cast<size_t>(sh.order - 2)];
        k[static_cast<size_t>(n - 1 - i)] = k[static_cast<size_t>(cv_count - 1)];
    }
    return Curve(sh.dim, sh.is_rat, sh.order, cv, k);
}

// Parameters in increasing order (a sweep): every domain knot and random
// values between.
std::vector<double> sweep_params(const GK_NURB& n, unsigned seed)
{
    const double t0 = n.knot[n.order - 2], t1 = n.knot[n.cv_count - 1];
    std::vector<double> t;
    for (int i = n.order - 2; i < n.cv_count; ++i) t.push_back(n.knot[i]);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(t0, t1);
    for (int i = 0; i < 80; ++i) t.push_back(u(rng));
    std::sort(t.begin(), t.end());
    return t;
}

double tol(double ref)
{
    return 1e-9 * std::max(1.0, std::fabs(ref));
}

// Sweeps the curve with each entry, hints carried from call to call, from
// both sides, and checks point and derivatives against the definition.
void check_sweep(const GK_NURB& n, const std::string& what, unsigned seed = 5)
{
    const int dim = n.dim;
    const double t1 = n.knot[n.cv_count - 1];
    const std::vector<double> ts = sweep_params(n, seed);
    for (int side : {1, -1}) {
        int h_point = 0, h_d1 = 0, h_gen = 0;
        for (double t : ts) {
            const bool right = side > 0 ? t < t1 : t == n.knot[n.order - 2];
            const auto ref = gktest::reference_derivatives(n, t, 2, right);
            double P[4], D[4], Q[4], E[4], F[4], G[4];
            if (side > 0) {
                h_point = GK_EvNurbPoint(&n, h_point, t, P);
                ASSERT_GE(h_point, 0) << what;
                for (int d = 0; d < dim; ++d)
                    ASSERT_NEAR(P[d], ref[0][static_cast<size_t>(d)],
                                tol(ref[0][static_cast<size_t>(d)]))
                        << what << " point t=" << t;
            }
            h_d1 = GK_EvNurb1Der(&n, h_d1, t, side, Q, D);
            ASSERT_GE(h_d1, 0) << what;
            double* out[3] = {E, F, G};
            h_gen = GK_EvNurb(&n, h_gen, t, 2, side, out);
            ASSERT_GE(h_gen, 0) << what;
            for (int d = 0; d < dim; ++d) {
                const size_t i = static_cast<size_t>(d);
                ASSERT_NEAR(Q[d], ref[0][i], tol(ref[0][i]))
                    << what << " side " << side << " t=" << t;
                ASSERT_NEAR(D[d], ref[1][i], tol(ref[1][i]))
                    << what << " side " << side << " t=" << t;
                ASSERT_NEAR(E[d], ref[0][i], tol(ref[0][i]))
                    << what << " side " << side << " t=" << t;
                ASSERT_NEAR(F[d], ref[1][i], tol(ref[1][i]))
                    << what << " side " << side << " t=" << t;
                ASSERT_NEAR(G[d], ref[2][i], 1e-7 * std::max(1.0, std::fabs(ref[2][i])))
                    << what << " side " << side << " t=" << t;
            }
        }
    }
}

struct Edit {
    const char* name;
    std::function<void(Curve& c, Curve& other)> apply;
};

const Edit kEdits[] = {
    {"a CV moves", [](Curve& c, Curve&) { c.n.cv[c.cvdim() * 6 + 1] += 2.5; }},
    {"a CV's last value (weight or z) changes",
     [](Curve& c, Curve&) { c.n.cv[c.cvdim() * 7 + c.cvdim() - 1] *= 1.7; }},
    {"an interior knot moves",
     [](Curve& c, Curve&) {
         const int i = c.n.order + 1;
         c.n.knot[i] = 0.5 * (c.n.knot[i] + c.n.knot[i + 1]);
     }},
    {"every knot scaled and shifted in place",
     [](Curve& c, Curve&) {
         for (int i = 0; i < c.n.order + c.n.cv_count - 2; ++i)
             c.n.knot[i] = 3.0 * c.n.knot[i] + 1.0;
     }},
    {"another curve copied into the same arrays",
     [](Curve& c, Curve& o) {
         std::memcpy(c.n.cv, o.n.cv,
                     static_cast<size_t>(c.n.cv_count * c.cvdim()) * sizeof(double));
         std::memcpy(c.n.knot, o.n.knot,
                     static_cast<size_t>(c.n.order + c.n.cv_count - 2) * sizeof(double));
     }},
    {"the CV array swapped for another curve's",
     [](Curve& c, Curve& o) { std::swap(c.n.cv, o.n.cv); }},
};

TEST(GkEvalKeptForms, EditsBetweenCallsAreSeenByEveryEntry)
{
    unsigned seed = 1;
    for (const Shape& sh : kShapes)
        for (const Edit& e : kEdits) {
            Curve c = make_curve(sh, seed++), other = make_curve(sh, seed++);
            const std::string what = std::string(sh.name) + ", " + e.name;
            check_sweep(c.n, what + " (before)");
            check_sweep(c.n, what + " (before, kept)");
            e.apply(c, other);
            check_sweep(c.n, what);
            if (HasFatalFailure()) return;
        }
}

TEST(GkEvalKeptForms, CurvesOfOtherShapesOverTheSameArrays)
{
    // One knot array and one CV array (values in [0.5, 2], so any of them
    // may be a weight) read in turn as curves of other orders, CV sizes and
    // counts: each must be its own curve, whatever the previous one left
    // kept.
    struct Reading {
        int order, dim, is_rat, cv_count;
    };
    const Reading kReadings[] = {
        {4, 3, 0, 16}, {3, 3, 0, 17}, {2, 3, 0, 18}, {4, 3, 0, 5},  {4, 3, 1, 13},
        {6, 3, 1, 12}, {4, 4, 0, 13}, {3, 3, 1, 13}, {4, 3, 0, 16}, {4, 3, 1, 13},
    };
    const Shape line{"line", 3, 0, 2};
    Curve c = make_curve(line, 77, 18);
    std::mt19937 rng(78);
    std::uniform_real_distribution<double> value(0.5, 2.0);
    for (int i = 0; i < 18 * 3; ++i) c.n.cv[i] = value(rng);
    for (int round = 0; round < 2; ++round)
        for (const Reading& r : kReadings) {
            GK_NURB n = c.n;
            n.order = r.order;
            n.dim = r.dim;
            n.is_rat = r.is_rat;
            n.cv_count = r.cv_count;
            check_sweep(n, "order " + std::to_string(r.order) + ", dim " + std::to_string(r.dim) +
                               (r.is_rat ? " rational" : "") + ", " + std::to_string(r.cv_count) +
                               " CVs");
            if (HasFatalFailure()) return;
        }
}

TEST(GkEvalKeptForms, AnyHintGivesTheSameSpanAndBits)
{
    for (const Shape& sh : kShapes) {
        Curve c = make_curve(sh, 200);
        const GK_NURB& n = c.n;
        const int last = n.cv_count - n.order;
        for (double t : sweep_params(n, 9))
            for (int side : {1, -1}) {
                int span = 0;
                GK_GetKnotSpan(n.order, n.cv_count, n.knot, t, side, 0, &span);
                double P0[4], D0[4];
                ASSERT_EQ(GK_EvNurb1Der(&n, 0, t, side, P0, D0), span) << sh.name << " t=" << t;
                for (int hint : {-3, 0, span - 2, span - 1, span, span + 1, last, last + 4}) {
                    double P[4], D[4];
                    ASSERT_EQ(GK_EvNurb1Der(&n, hint, t, side, P, D), span)
                        << sh.name << " t=" << t << " hint " << hint << " side " << side;
                    EXPECT_EQ(std::memcmp(P, P0, sizeof(double) * n.dim), 0) << sh.name << hint;
                    EXPECT_EQ(std::memcmp(D, D0, sizeof(double) * n.dim), 0) << sh.name << hint;
                    if (side > 0) {
                        ASSERT_EQ(GK_EvNurbPoint(&n, hint, t, P), span) << sh.name << " t=" << t;
                        EXPECT_EQ(std::memcmp(P, P0, sizeof(double) * n.dim), 0) << sh.name;
                    }
                }
            }
    }
}

TEST(GkEvalKeptForms, ClampedEndsGiveTheirCVsExactlyFromTheKeptForm)
{
    for (const Shape& sh : kShapes) {
        Curve c = make_curve(sh, 300);
        const int cvdim = c.cvdim();
        for (int end = 0; end < 2; ++end) {
            const double t = end ? c.n.knot[c.n.cv_count - 1] : c.n.knot[c.n.order - 2];
            const double* cv = c.n.cv + (end ? (c.n.cv_count - 1) * cvdim : 0);
            for (int call = 0; call < 2; ++call) {  // built, then kept
                double P[4], Q[4], D[4];
                ASSERT_GE(GK_EvNurbPoint(&c.n, 0, t, P), 0);
                ASSERT_GE(GK_EvNurb1Der(&c.n, 0, t, end ? -1 : 1, Q, D), 0);
                for (int d = 0; d < sh.dim; ++d) {
                    const double want = sh.is_rat ? cv[d] / cv[sh.dim] : cv[d];
                    EXPECT_EQ(P[d], want) << sh.name << " end " << end << " call " << call;
                    EXPECT_EQ(Q[d], want) << sh.name << " end " << end << " call " << call;
                }
            }
        }
    }
}

TEST(GkEvalKeptForms, FewOrNoFormsKeptOrTheBasisRowsGiveTheSameCurve)
{
    struct Setting {
        const char* name;
        long limit;
        bool forms;
    };
    // Three slots an entry (spans share slots), nothing kept, and the path
    // through the basis rows.
    const Setting kSettings[] = {
        {"three slots", 8L * 3 * 8 * gk_curve_form_stride(4, 4), true},
        {"nothing kept", 0, true},
        {"basis rows", 4L << 20, false},
    };
    unsigned seed = 400;
    for (const Setting& st : kSettings)
        for (const Shape& sh : kShapes) {
            Curve c = make_curve(sh, seed++);
            // Bits with everything kept, then the same in the setting.
            std::vector<double> kept;
            const std::vector<double> ts = sweep_params(c.n, 3);
            for (double t : ts) {
                double P[4], D[4];
                ASSERT_GE(GK_EvNurb1Der(&c.n, 0, t, 1, P, D), 0);
                kept.insert(kept.end(), P, P + sh.dim);
                kept.insert(kept.end(), D, D + sh.dim);
            }
            const long before = gk_span_form_limit(st.limit);
            const bool was = gk_curve_forms(st.forms);
            check_sweep(c.n, std::string(sh.name) + ", " + st.name);
            if (st.forms) {
                for (size_t i = ts.size(); i-- > 0;) {  // backwards: every slot replaced
                    double P[4], D[4];
                    ASSERT_GE(GK_EvNurb1Der(&c.n, 0, ts[i], 1, P, D), 0);
                    const double* k = &kept[i * 2 * static_cast<size_t>(sh.dim)];
                    EXPECT_EQ(std::memcmp(P, k, sizeof(double) * sh.dim), 0) << st.name << sh.name;
                    EXPECT_EQ(std::memcmp(D, k + sh.dim, sizeof(double) * sh.dim), 0)
                        << st.name << sh.name;
                }
            }
            gk_curve_forms(was);
            gk_span_form_limit(before);
            if (HasFatalFailure()) return;
        }
}

TEST(GkEvalKeptForms, ThreadsKeepTheirOwnFormsAndSeeEachOthersEdits)
{
    Curve a = make_curve(kShapes[0], 500), b = make_curve(kShapes[1], 501);
    check_sweep(a.n, "main, fresh");
    // Another thread edits a CV after this thread kept the curve's forms,
    // and checks what it sees itself; then this thread must see the edit.
    std::thread editor([&] {
        a.n.cv[3 * 5 + 2] -= 4.0;
        check_sweep(a.n, "editor thread");
    });
    editor.join();
    check_sweep(a.n, "main, after the other thread's edit");
    // Two threads sweeping two curves at once, each against the definition.
    std::thread t1([&] {
        for (int r = 0; r < 3; ++r) check_sweep(a.n, "thread a", 10 + r);
    });
    std::thread t2([&] {
        for (int r = 0; r < 3; ++r) check_sweep(b.n, "thread b", 20 + r);
    });
    t1.join();
    t2.join();
}

}  // namespace

}  // namespace gk_eval51_test
