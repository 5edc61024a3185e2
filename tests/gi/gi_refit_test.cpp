// improve, smooth, beaut and updeg in the running program.  Results are
// measured against the inputs' closed forms (a circle's radius, straight
// legs, Bernstein polynomials) by dense sampling both ways, never against
// the fitter's own error figures; knot vectors against the ones written
// out by hand.  A failed add keeps the input, a face of a larger shell is
// changed inside a copy of its shell, degrees stop at the stream's limit,
// cancels change nothing.
#include "commands/pick_fixture.h"
#include "document/kvobject.h"
#include "gi/gi_refit.h"
#include "gi/gi_topo_check.h"
#include "gk/nurb.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace gi_refit_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::NewestObject;
using P3 = std::array<double, 3>;
using Poly = std::vector<P3>;

double Dist(const P3& a, const P3& b)
{
    return cmdtest::Distance(a.data(), b.data());
}

// Distance from q to the segment ab.
double SegmentDistance(const P3& q, const P3& a, const P3& b)
{
    double ab[3], aq[3], l2 = 0, dot = 0;
    for (int k = 0; k < 3; ++k) {
        ab[k] = b[k] - a[k];
        aq[k] = q[k] - a[k];
        l2 += ab[k] * ab[k];
        dot += ab[k] * aq[k];
    }
    const double s = l2 > 0 ? std::clamp(dot / l2, 0.0, 1.0) : 0.0;
    const P3 p = {a[0] + s * ab[0], a[1] + s * ab[1], a[2] + s * ab[2]};
    return Dist(q, p);
}

double OffPolyline(const Poly& line, const P3& q)
{
    double best = 1e300;
    for (size_t i = 0; i + 1 < line.size(); ++i) best = std::min(best, SegmentDistance(q, line[i], line[i + 1]));
    return best;
}

// The larger of the two one-sided distances between the polylines.
double Hausdorff(const Poly& a, const Poly& b)
{
    double h = 0;
    for (const P3& p : a) h = std::max(h, OffPolyline(b, p));
    for (const P3& p : b) h = std::max(h, OffPolyline(a, p));
    return h;
}

// n + 1 points of the kernel object over its domain.
Poly Dense(KV_OB* ob, int n)
{
    double d[2];
    EXPECT_EQ(kv_domain(ob, d), 0);
    Poly out;
    for (int i = 0; i <= n; ++i) {
        P3 p;
        cmdtest::Eval(ob, d[0] + (d[1] - d[0]) * i / n, p.data());
        out.push_back(p);
    }
    return out;
}

// The circle of radius R about the origin in z = 0 from angle a0 to a1.
P3 OnCircle(double R, double a)
{
    return {R * std::cos(a), R * std::sin(a), 0};
}
Poly ArcPoly(double R, double a0, double a1, int n)
{
    Poly out;
    for (int i = 0; i <= n; ++i) out.push_back(OnCircle(R, a0 + (a1 - a0) * i / n));
    return out;
}

// The Bezier curve of the control points at u in [0, 1].
P3 Bernstein(const std::vector<P3>& cv, double u)
{
    const int n = (int)cv.size() - 1;
    P3 p = {0, 0, 0};
    double binom = 1;
    for (int i = 0; i <= n; ++i) {
        const double w = binom * std::pow(u, i) * std::pow(1 - u, n - i);
        for (int k = 0; k < 3; ++k) p[k] += w * cv[i][k];
        binom = binom * (n - i) / (i + 1);
    }
    return p;
}

KV_SPLINE* BezierSpline(const std::vector<P3>& cv)
{
    std::vector<double> flat;
    for (const P3& p : cv) flat.insert(flat.end(), p.begin(), p.end());
    KV_SPLINE* bs = nullptr;
    EXPECT_EQ(GK_ConvertBezierToKV_SPLINE(3, 0, (int)cv.size(), flat.data(), &bs), 0);
    return bs;
}

// The spline with the knots (all of them, ends repeated degree + 1 times)
// and control points.
KV_SPLINE* Spline(int degree, const std::vector<double>& knots, const std::vector<P3>& cv)
{
    std::vector<double> flat, inner(knots.begin() + 1, knots.end() - 1);
    for (const P3& p : cv) flat.insert(flat.end(), p.begin(), p.end());
    GK_NURB n{};
    n.dim = 3;
    n.is_rat = 0;
    n.order = degree + 1;
    n.cv_count = (int)cv.size();
    n.cv = flat.data();
    n.knot = inner.data();
    KV_SPLINE* bs = nullptr;
    EXPECT_EQ(GK_ConvertNurbToKV_SPLINE(&n, &bs), 0);
    return bs;
}

// The one spline of a spline or a one-member curve.
KV_SPLINE* OnlySpline(KV_OB* ob)
{
    if (kv_type(ob) == KV_SPLINE_ID) return static_cast<KV_SPLINE*>(ob);
    if (kv_type(ob) == KV_CURVE_ID && static_cast<KV_CURVE*>(ob)->nbs == 1)
        return static_cast<KV_CURVE*>(ob)->bs0;
    ADD_FAILURE() << "not one spline";
    return nullptr;
}

// The interior knots with their multiplicities.
std::vector<std::pair<double, int>> InteriorKnots(KV_SPLINE* bs)
{
    std::vector<std::pair<double, int>> out;
    if (!bs) return out;
    const double t0 = *bs->node0->t, t1 = *bs->noden->t;
    for (KV_NODE* n = bs->node0; n && n != bs->noden; n = n->next) {
        const double t = *n->t;
        if (t <= t0 || t >= t1) continue;
        if (!out.empty() && out.back().first == t)
            ++out.back().second;
        else
            out.push_back({t, 1});
    }
    return out;
}

std::vector<KV_OB*> Sorted(std::vector<KV_OB*> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

int Occurrences(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Members of a curve (1 for a spline).
int Members(KV_OB* ob)
{
    return kv_type(ob) == KV_CURVE_ID ? static_cast<KV_CURVE*>(ob)->nbs : 1;
}

// The disconnected curve of two segments: no single spline holds it.
KV_OB* Ugly(double y)
{
    KV_CURVE* c = kv_crv_new(3);
    c->form = -1;
    const double a[3] = {0, y, 0}, b[3] = {2, y, 0}, p[3] = {3, y, 0}, q[3] = {4, y, 0};
    kv_crv_add_bs(c, kv_bs_line(a, b, 3));
    kv_crv_add_bs(c, kv_bs_line(p, q, 3));
    return c;
}

// The w x h rectangle at the origin in z = 0 as a bilinear surface on
// [0, 1] x [0, 1]: its domain is not its net's lengths.
KV_SURFACE* UnitPlane(double w, double h)
{
    double knots[2][2] = {{0, 1}, {0, 1}};
    double cv[12] = {0, 0, 0, 0, h, 0, w, 0, 0, w, h, 0};
    GK_NURBSRF n{};
    n.dim = 3;
    n.order[0] = n.order[1] = 2;
    n.cv_count[0] = n.cv_count[1] = 2;
    n.knot[0] = knots[0];
    n.knot[1] = knots[1];
    n.cv = cv;
    KV_SURFACE* s = nullptr;
    EXPECT_EQ(GK_ConvertNurbSrfToKV_SURFACE(&n, &s), 0);
    return s;
}

// The 6 x 4 rectangle of UnitPlane cut at x = 2 and 4 into a shell of
// three faces.
KV_OB* UnitStrip()
{
    KV_FACE* face = kv_face_from_srf(UnitPlane(6, 4));
    KV_OB* shell = face ? kv_shell_from_faces(face) : nullptr;
    for (int i = 1; shell && i < 3; ++i) {
        const double p[3] = {2.0 * i, -1, 0}, q[3] = {2.0 * i, 5, 0};
        KV_OB* line = kv_bs_line(p, q, 3);
        EXPECT_GE(kv_split_ob_in_place(line, &shell), 0);
        kv_delete(&line);
    }
    EXPECT_EQ(kv_num_components(shell), 3);
    return shell;
}

}  // namespace

class RefitCmd : public cmdtest::PickTest {
protected:
    void SetUp() override
    {
        PickTest::SetUp();
        old_delete_ = GI_SetDeleteInput(1);
    }
    void TearDown() override
    {
        GI_EndAction();
        GI_SetDeleteInput(old_delete_);
        PickTest::TearDown();
    }
    KV_OB* Add(KV_OB* ob)
    {
        EXPECT_NE(ob, nullptr);
        HEADER* h = Wrap(ob);
        EXPECT_NE(h, nullptr);
        RunUntilIdle();
        return h ? GetObjectKvObject(h) : nullptr;
    }
    KV_OB* Arc(double R, double a0, double a1)
    {
        int status = 0;
        return Add(kv_crv_arc_3pt(OnCircle(R, a0).data(), OnCircle(R, 0.5 * (a0 + a1)).data(),
                                  OnCircle(R, a1).data(), 3, &status));
    }
    KV_OB* Polyline(const std::vector<P3>& pts)
    {
        std::vector<double> flat;
        for (const P3& p : pts) flat.insert(flat.end(), p.begin(), p.end());
        KV_CURVE* c = nullptr;
        EXPECT_EQ(kv_polyline((int)pts.size(), flat.data(), &c), 0);
        return Add(c);
    }
    int Cmd(const char* command, const std::vector<P3>& clicks, const std::string& typed, std::string* text)
    {
        return RunWithClicks(command, clicks, typed, text);
    }
    // The document's objects (newest first) are exactly `want`.
    static void ExpectDocument(const std::vector<KV_OB*>& want)
    {
        EXPECT_EQ(topocheck::DocObjects(), want);
    }
    int old_delete_ = 2;
};

// smooth on a half circle of radius 5 run after run: the tolerances and the
// smoothness kept, the C1 and C2 refits within their tolerance of the
// circle, C2's knots those of C1 with each double knot made simple and a
// knot halfway before it.
TEST_F(RefitCmd, SmoothRefitsWithinTheToleranceAndSmoothsTheKnots)
{
    const double R = 5;
    const P3 pick = OnCircle(R, 1.0);
    const Poly circle = ArcPoly(R, 0, M_PI, 2000);
    KV_OB* arc = Arc(R, 0, M_PI);
    auto offCircle = [&](KV_OB* ob) {
        double h = 0;
        for (const P3& p : Dense(ob, 2000)) h = std::max(h, std::abs(std::hypot(p[0], p[1]) - R) + std::abs(p[2]));
        // The whole half circle is covered.
        return std::max(h, Hausdorff(circle, Dense(ob, 2000)));
    };
    struct RUN {
        const char* what;
        const char* typed;
        const char* prompts;
        double tol;  // the fit's tolerance, 0 for none
        int c2;
    } runs[] = {
        // The first run fits at tolerance 0: to the depth limit, far below
        // the coarse tolerance.
        {"first run, no tolerance", "@\rC1\r", "How smooth? (C1 C2)", 0, 0},
        {"tolerance 0.05, C1", "Tolerance\r0.05\r@\rC1\r", "Fitting tolerance<0.01>|How smooth?", 0.05, 0},
        // Both kept: Enter takes them.
        {"kept, C1", "Tolerance\r\r@\r\r", "Fitting tolerance<0.05>", 0.05, 0},
        {"tolerance 0.05, C2", "@\rC2\r", "How smooth?", 0.05, 1},
        {"C2 kept", "@\r\r", "How smooth?", 0.05, 1},
    };
    std::vector<std::pair<double, int>> c1_knots;
    int first_spans = 0;
    for (const RUN& r : runs) {
        SCOPED_TRACE(r.what);
        std::string text;
        ASSERT_EQ(Cmd("smooth", {pick}, r.typed, &text), 1) << text;
        cmdtest::ExpectPrompts(text, r.prompts);
        ASSERT_EQ(CountHeaders(), 1);
        KV_OB* out = NewestObject();
        ASSERT_NE(out, arc);
        KV_SPLINE* bs = OnlySpline(out);
        ASSERT_NE(bs, nullptr);
        EXPECT_EQ(bs->m, 3);
        const double off = offCircle(out);
        const std::vector<std::pair<double, int>> knots = InteriorKnots(bs);
        if (r.tol == 0) {
            first_spans = (int)knots.size() + 1;
            EXPECT_LT(off, 1e-5) << "fitted far finer than the coarse tolerance";
        } else if (!r.c2) {
            EXPECT_LE(off, r.tol);
            EXPECT_LT((int)knots.size() + 1, first_spans) << "a tolerance fits with fewer spans";
        } else {
            // C2 takes knots out whatever the shape moves: here about twice
            // the tolerance (0.104 at 0.05), still the circle's shape.
            EXPECT_LE(off, 2.5 * r.tol);
        }
        if (!r.c2) {
            // The refit's own knots: double ones where the fit joined its pieces.
            EXPECT_TRUE(std::any_of(knots.begin(), knots.end(), [](auto& k) { return k.second == 2; }));
            if (r.tol > 0) {
                if (!c1_knots.empty()) {
                    EXPECT_EQ(knots, c1_knots);
                }
                c1_knots = knots;
            }
        } else {
            std::vector<std::pair<double, int>> want;
            double before = 0;
            for (auto [t, m] : c1_knots) {
                if (m > 1) want.push_back({0.5 * (before + t), 1});
                want.push_back({t, m - 1 > 0 ? m - 1 : 1});
                before = t;
            }
            ASSERT_EQ(knots.size(), want.size());
            for (size_t i = 0; i < want.size(); ++i) {
                EXPECT_NEAR(knots[i].first, want[i].first, 1e-12) << i;
                EXPECT_EQ(knots[i].second, want[i].second) << i;
            }
        }
        Typed({"Undo"});
        ASSERT_EQ(NewestObject(), arc) << "one undo step";
    }
    // Cancels at every prompt change nothing; a tolerance given before a
    // cancel at "How smooth?" is not kept.
    for (const char* typed : {"!\r", "Tolerance\r!\r", "@\r!\r", "Tolerance\r0.2\r@\r!\r"}) {
        SCOPED_TRACE(typed);
        std::string text;
        EXPECT_EQ(Cmd("smooth", {pick}, typed, &text), 0);
        EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
        ExpectDocument({arc});
    }
    std::string text;
    ASSERT_EQ(Cmd("smooth", {pick}, "Tolerance\r!\r", &text), 0);
    cmdtest::ExpectPrompts(text, "Fitting tolerance<0.05>");
    // Below a tenth of the coarse tolerance is refused and asked again.
    ASSERT_EQ(Cmd("smooth", {pick}, "Tolerance\r0.0001\r0.001\r@\rC1\r", &text), 1) << text;
    EXPECT_LE(offCircle(NewestObject()), 0.001);
    Typed({"Undo"});
    // A failed add keeps the picked curve.
    KvObjectFailWrap(1);
    EXPECT_EQ(Cmd("smooth", {pick}, "Tolerance\r0.05\r@\rC1\r", &text), 0) << text;
    KvObjectFailWrap(0);
    EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
    ExpectDocument({arc});
    EXPECT_EQ(FindCommand("qmsmooth")->handler, smooth);
}

// GI_SmoothKnotsC2 on cubics with knot vectors written out: a knot halfway
// before each run, one copy of the run removed whatever the shape moves;
// the result C2 across the knots that became simple (second derivatives
// from both sides by central differences of the points).
TEST_F(RefitCmd, SmoothKnotsC2MakesRunsSimple)
{
    const std::vector<P3> cv6 = {{0, 0, 0}, {1, 2, 0}, {2, -1, 1}, {3, 3, 0}, {4, 0, 2}, {5, 1, 0}};
    const std::vector<P3> cv7 = {{0, 0, 0}, {1, 2, 0}, {2, -1, 1}, {3, 3, 0},
                                 {4, 0, 2}, {5, 1, 0}, {6, 0, 0}};
    struct CASE {
        const char* what;
        std::vector<double> knots;
        const std::vector<P3>* cv;
        std::vector<std::pair<double, int>> want;
    } cases[] = {
        {"one double knot", {0, 0, 0, 0, 1, 1, 2, 2, 2, 2}, &cv6, {{0.5, 1}, {1, 1}}},
        {"double knot after a simple one", {0, 0, 0, 0, 1, 3, 3, 4, 4, 4, 4}, &cv7, {{1, 1}, {2, 1}, {3, 1}}},
        {"a corner's triple knot", {0, 0, 0, 0, 2, 2, 2, 4, 4, 4, 4}, &cv7, {{1, 1}, {2, 2}}},
        {"two double knots", {0, 0, 0, 0, 1, 1, 3, 3, 4, 4, 4, 4}, nullptr, {{0.5, 1}, {1, 1}, {2, 1}, {3, 1}}},
        {"simple knots only", {0, 0, 0, 0, 1, 2, 4, 4, 4, 4}, &cv6, {{1, 1}, {2, 1}}},
    };
    const std::vector<P3> cv8 = {{0, 0, 0}, {1, 2, 0}, {2, -1, 1}, {3, 3, 0},
                                 {4, 0, 2}, {5, 1, 0}, {6, 0, 0}, {7, 2, 1}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        KV_SPLINE* bs = Spline(3, c.knots, c.cv ? *c.cv : cv8);
        ASSERT_NE(bs, nullptr);
        KV_SPLINE* R = bs;
        ASSERT_EQ(GI_SmoothKnotsC2(&R), 0);
        ASSERT_NE(R, nullptr);
        const auto got = InteriorKnots(R);
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(*R->node0->t, c.knots.front());
        EXPECT_EQ(*R->noden->t, c.knots.back());
        EXPECT_EQ(kv_check(R), 0);
        // C2 across each simple knot.
        const double h = 1e-4;
        for (auto [t, m] : got) {
            if (m != 1) continue;
            P3 a, b, p, q, r;
            cmdtest::Eval(R, t - 2 * h, a.data());
            cmdtest::Eval(R, t - h, b.data());
            cmdtest::Eval(R, t, p.data());
            cmdtest::Eval(R, t + h, q.data());
            cmdtest::Eval(R, t + 2 * h, r.data());
            for (int k = 0; k < 3; ++k) {
                const double left = (a[k] - 2 * b[k] + p[k]) / (h * h);
                const double right = (p[k] - 2 * q[k] + r[k]) / (h * h);
                // One-sided differences carry O(h) times the third
                // derivative's size.
                EXPECT_NEAR(left, right, 1e-2) << "t " << t << " [" << k << "]";
            }
        }
        KV_OB* ob = R;
        kv_delete(&ob);
    }
    KV_SPLINE* none = nullptr;
    EXPECT_EQ(GI_SmoothKnotsC2(&none), -1);
    EXPECT_EQ(GI_SmoothKnotsC2(nullptr), -1);
}

// beaut: its cases in a table, each result within the tolerance of
// its input by dense sampling of the legs' and circles' closed forms.
TEST_F(RefitCmd, BeautRemovesKinksAndMakesGroupsCompatible)
{
    const double tan3 = std::tan(3 * M_PI / 180);
    // First run: tolerance 0, so the gentle bend's one stretch is fitted to
    // the depth limit (the legs are straight, the bend is not).
    {
        KV_OB* bend = Polyline({{0, 0, 0}, {5, 0, 0}, {10, 5 * tan3, 0}});
        const Poly legs = {{0, 0, 0}, {5, 0, 0}, {10, 5 * tan3, 0}};
        std::string text;
        ASSERT_EQ(Cmd("beaut", {{2, 0, 0}}, "@\r", &text), 1) << text;
        KV_OB* out = NewestObject();
        ASSERT_NE(out, bend);
        EXPECT_EQ(Members(out), 1) << "no kink sharper than 5 degrees";
        EXPECT_LT(Hausdorff(Dense(out, 2000), legs), 5e-3);
        const int spans_at_zero = OnlySpline(out)->n;
        Typed({"Undo"});
        ASSERT_EQ(Cmd("beaut", {{2, 0, 0}}, "Tolerance\r0.05\r@\r", &text), 1) << text;
        cmdtest::ExpectPrompts(text, "Fitting tolerance<0.01>");
        EXPECT_LE(Hausdorff(Dense(NewestObject(), 2000), legs), 0.05);
        EXPECT_LT(OnlySpline(NewestObject())->n, spans_at_zero);
        Typed({"Undo"});
        // Cancels at the pick and the tolerance change nothing.
        for (const char* typed : {"!\r", "@!\r", "Tolerance\r!\r"}) {
            SCOPED_TRACE(typed);
            EXPECT_EQ(Cmd("beaut", {{2, 0, 0}}, typed, &text), 0);
            EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
            ExpectDocument({bend});
        }
        FreeAllObjects();
    }
    struct CASE {
        const char* what;
        std::function<void()> make;
        std::vector<P3> clicks;
        std::vector<int> members;       // of the results, newest first
        std::vector<Poly> truths;       // of the results, newest first
        bool compatible;
    } cases[] = {
        {"no kink",
         [&] { Polyline({{0, 0, 0}, {5, 0, 0}, {10, 5 * tan3, 0}}); },
         {{2, 0, 0}},
         {1},
         {{{0, 0, 0}, {5, 0, 0}, {10, 5 * tan3, 0}}},
         false},
        {"one sharp corner",
         [&] { Polyline({{0, 0, 0}, {5, 0, 0}, {5, 5, 0}}); },
         {{2, 0, 0}},
         {2},
         {{{0, 0, 0}, {5, 0, 0}, {5, 5, 0}}},
         false},
        {"two curves running opposite ways",
         [&] {
             Arc(5, 0, M_PI);
             Arc(3, M_PI, 0);
         },
         {OnCircle(5, 1.0), OnCircle(3, 1.0)},
         {1, 1},
         {ArcPoly(3, 0, M_PI, 2000), ArcPoly(5, 0, M_PI, 2000)},
         true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        const std::vector<KV_OB*> before = topocheck::DocObjects();
        std::string typed;
        for (size_t i = 0; i < c.clicks.size(); ++i) typed += "@";
        typed += "\r";
        std::string text;
        ASSERT_EQ(Cmd("beaut", c.clicks, typed, &text), 1) << text;
        const std::vector<KV_OB*> after = topocheck::DocObjects();
        ASSERT_EQ(after.size(), c.truths.size());
        for (size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(std::find(before.begin(), before.end(), after[i]), before.end()) << "replaced";
            EXPECT_EQ(Members(after[i]), c.members[i]);
            EXPECT_LE(Hausdorff(Dense(after[i], 2000), c.truths[i]), 0.05);
        }
        if (c.members[0] == 2) {
            // Joined at the corner.
            P3 s, e;
            cmdtest::CurveEnds(static_cast<KV_CURVE*>(after[0])->bs0, s.data(), e.data());
            EXPECT_LT(Dist(e, {5, 0, 0}), 1e-12);
        }
        if (c.compatible) {
            // The second runs the first's way: from angle 0 to pi.
            P3 s, e;
            cmdtest::CurveEnds(after[0], s.data(), e.data());
            EXPECT_LT(Dist(s, OnCircle(3, 0)), 1e-9);
            EXPECT_LT(Dist(e, OnCircle(3, M_PI)), 1e-9);
            KV_SPLINE* a = OnlySpline(after[0]);
            KV_SPLINE* b = OnlySpline(after[1]);
            EXPECT_EQ(InteriorKnots(a), InteriorKnots(b));
            EXPECT_EQ(a->m, b->m);
            EXPECT_EQ(a->n, b->n);
        }
        Typed({"Undo"});
        EXPECT_EQ(Sorted(topocheck::DocObjects()), Sorted(before)) << "one undo step";
        // The last add failing: its curve kept; the only add, nothing changed.
        KvObjectFailWrap((int)c.clicks.size());
        EXPECT_EQ(Cmd("beaut", c.clicks, typed, &text), 0) << text;
        KvObjectFailWrap(0);
        EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
        const std::vector<KV_OB*> kept = topocheck::DocObjects();
        EXPECT_EQ(kept.size(), before.size());
        EXPECT_NE(std::find(kept.begin(), kept.end(), before.front()), kept.end());
        FreeAllObjects();
    }
}

// beaut's unconvertible curves: reported by their place among the curves
// still picked, the others refitted; one alone ends the command without
// "*Cancel*".  The curve replaced is the one refitted.
TEST_F(RefitCmd, BeautReportsUglyCurves)
{
    const double tan3 = std::tan(3 * M_PI / 180);
    // Good curves (gentle bends) at y = 1, 2, 5, 6; unconvertible ones at
    // y = 0, 3, 4 (all in the top view).  Each is clicked at x = 1.
    for (double y : {1.0, 2.0, 5.0, 6.0}) Polyline({{0, y, 0}, {2.5, y, 0}, {5, y + 2.5 * tan3, 0}});
    KV_OB* ugly0 = Add(Ugly(0));
    KV_OB* ugly3 = Add(Ugly(3));
    Add(Ugly(4));
    struct CASE {
        const char* what;
        std::vector<double> ys;  // picked, in order
        const char* said;
        int times;  // "*Cancel*" printed too when times < 0
        int rc;
    } cases[] = {
        {"one alone", {0}, "This object is too ugly.\n", 1, 0},
        {"second", {1, 0, 2}, "The second curve is too ugly to fix.\n", 1, 1},
        {"first; the curve refitted is the one replaced", {0, 1}, "The first curve is too ugly to fix.\n", 1, 1},
        {"third, twice", {1, 2, 0, 3}, "The third curve is too ugly to fix.\n", 2, 1},
        {"last", {1, 2, 5, 0}, "The last curve is too ugly to fix.\n", 1, 1},
        {"fourth of five", {1, 2, 5, 0, 6}, "The 4th curve is too ugly to fix.\n", 1, 1},
        {"the second again as the others move up", {1, 0, 3, 4, 2},
         "The second curve is too ugly to fix.\n", 3, 1},
        {"all unconvertible", {0, 3}, "The first curve is too ugly to fix.\n", -2, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<KV_OB*> before = topocheck::DocObjects();
        std::vector<P3> clicks;
        for (double y : c.ys) clicks.push_back({1, y, 0});
        std::string typed(clicks.size(), '@');
        typed += "\r";
        std::string text;
        EXPECT_EQ(Cmd("beaut", clicks, typed, &text), c.rc) << text;
        EXPECT_EQ(Occurrences(text, c.said), std::abs(c.times)) << text;
        EXPECT_EQ(Occurrences(text, "*Cancel*"), c.times < 0 ? 1 : 0) << text;
        const std::vector<KV_OB*> after = topocheck::DocObjects();
        EXPECT_EQ(after.size(), before.size());
        // The unconvertible curves stay; every good one picked was replaced.
        size_t replaced = 0;
        for (KV_OB* ob : before)
            if (std::find(after.begin(), after.end(), ob) == after.end()) ++replaced;
        size_t good = 0;
        for (double y : c.ys) good += y == 1 || y == 2 || y == 5 || y == 6;
        EXPECT_EQ(replaced, c.rc == 1 ? good : 0);
        EXPECT_NE(std::find(after.begin(), after.end(), ugly0), after.end());
        EXPECT_NE(std::find(after.begin(), after.end(), ugly3), after.end());
        if (c.rc == 1) {
            Typed({"Undo"});
            EXPECT_EQ(Sorted(topocheck::DocObjects()), Sorted(before));
        }
    }
}

// updeg: the default one above the degree, kept; the answer at the degree
// still replaces the curve; past the stream's limit it stops at 64 with
// "Giving up".  Each result against the Bernstein form at the same
// parameters (raising the degree keeps them).
TEST_F(RefitCmd, UpdegRaisesToTheAnswerAndStopsAtTheLimit)
{
    const std::vector<P3> cubic = {{0, 0, 0}, {2, 4, 0}, {6, -4, 0}, {8, 0, 0}};
    const std::vector<P3> sextic = {{0, 0, 0}, {1, 3, 0}, {2, -2, 0}, {4, 4, 0},
                                    {5, -3, 0}, {7, 2, 0}, {8, 0, 0}};
    struct CASE {
        const char* what;
        const std::vector<P3>* cv;
        const char* typed;
        const char* prompt;
        int degree;
        bool giving_up;
    } cases[] = {
        {"a cubic offers 5", &cubic, "@\r", "New degree <5>", 5, false},
        {"degree 6 offers 7", &sextic, "@\r", "New degree <7>", 7, false},
        {"7 kept for the cubic", &cubic, "@\r", "New degree <7>", 7, false},
        {"the cubic's own degree", &cubic, "@3\r", "New degree", 3, false},
        {"below the degree asked again", &cubic, "@2\r4\r", "New degree", 4, false},
        {"past the limit", &cubic, "@100\r", "New degree", 64, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        KV_OB* in = Add(BezierSpline(*c.cv));
        const P3 at = Bernstein(*c.cv, 0.3);
        std::string text;
        ASSERT_EQ(Cmd("updeg", {at}, c.typed, &text), 1) << text;
        cmdtest::ExpectPrompts(text, c.prompt);
        EXPECT_EQ(text.find("Giving up") != std::string::npos, c.giving_up) << text;
        ASSERT_EQ(CountHeaders(), 1);
        KV_OB* out = NewestObject();
        EXPECT_NE(out, in) << "the picked curve replaced";
        KV_SPLINE* bs = OnlySpline(out);
        ASSERT_NE(bs, nullptr);
        EXPECT_EQ(bs->m, c.degree);
        EXPECT_EQ(kv_check(out), 0);
        double d[2];
        ASSERT_EQ(kv_domain(out, d), 0);
        for (int i = 0; i <= 200; ++i) {
            const double u = i / 200.0;
            P3 p;
            cmdtest::Eval(out, d[0] + u * (d[1] - d[0]), p.data());
            EXPECT_LT(Dist(p, Bernstein(*c.cv, u)), 1e-9) << u;
        }
        Typed({"Undo"});
        ASSERT_EQ(topocheck::DocObjects(), std::vector<KV_OB*>{in}) << "one undo step";
        FreeAllObjects();
    }
    // Cancels, a curve that is no spline, a failed add: nothing changes.
    KV_OB* in = Add(BezierSpline(cubic));
    const P3 at = Bernstein(cubic, 0.3);
    std::string text;
    for (const char* typed : {"!\r", "@!\r"}) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(Cmd("updeg", {at}, typed, &text), 0);
        EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
        ExpectDocument({in});
    }
    KvObjectFailWrap(1);
    EXPECT_EQ(Cmd("updeg", {at}, "@6\r", &text), 0);
    KvObjectFailWrap(0);
    ExpectDocument({in});
    KV_OB* ugly = Add(Ugly(-3));
    EXPECT_EQ(Cmd("updeg", {{1, -3, 0}}, "@", &text), 0);
    EXPECT_NE(text.find("Cannot convert object to a spline."), std::string::npos) << text;
    ExpectDocument({ugly, in});
}

// improve: a curve reparametrised by its control polygon's length and split
// at its corner; a lone face and a shell by their nets' lengths, areas and
// shape kept; a face of a larger shell changed inside a copy of its shell.
TEST_F(RefitCmd, ImproveReparametrisesCurvesFacesAndShells)
{
    // The corner curve: domain [0, 10] (its legs' lengths), two members.
    KV_OB* corner = Polyline({{0, 0, 0}, {5, 0, 0}, {5, 5, 0}});
    std::string text;
    ASSERT_EQ(Cmd("improve", {{2, 0, 0}}, "@\r", &text), 1) << text;
    KV_OB* out = NewestObject();
    ASSERT_NE(out, corner);
    double d[2];
    ASSERT_EQ(kv_domain(out, d), 0);
    EXPECT_NEAR(d[0], 0, 1e-12);
    EXPECT_NEAR(d[1], 10, 1e-12);
    EXPECT_EQ(Members(out), 2);
    EXPECT_LT(Hausdorff(Dense(out, 400), {{0, 0, 0}, {5, 0, 0}, {5, 5, 0}}), 1e-12);
    Typed({"Undo"});
    // Only the last add decides: the first failing keeps its curve, the
    // second replaced, success.
    KV_OB* arc = Arc(3, M_PI, 1.5 * M_PI);
    KvObjectFailWrap(1);
    EXPECT_EQ(Cmd("improve", {{2, 0, 0}, OnCircle(3, 1.2 * M_PI)}, "@@\r", &text), 1) << text;
    KvObjectFailWrap(0);
    std::vector<KV_OB*> doc = topocheck::DocObjects();
    ASSERT_EQ(doc.size(), 2u);
    EXPECT_NE(std::find(doc.begin(), doc.end(), corner), doc.end());
    EXPECT_EQ(std::find(doc.begin(), doc.end(), arc), doc.end());
    // The other way round: the last add failing is "*Cancel*", the first
    // result stays.
    Typed({"Undo"});
    KvObjectFailWrap(2);
    EXPECT_EQ(Cmd("improve", {{2, 0, 0}, OnCircle(3, 1.2 * M_PI)}, "@@\r", &text), 0) << text;
    KvObjectFailWrap(0);
    EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
    doc = topocheck::DocObjects();
    ASSERT_EQ(doc.size(), 2u);
    EXPECT_EQ(std::find(doc.begin(), doc.end(), corner), doc.end());
    EXPECT_NE(std::find(doc.begin(), doc.end(), arc), doc.end());
    FreeAllObjects();

    // The strip of three faces and a lone face; a surface's domain comes as
    // {u0, v0, u1, v1}.  A plane's net: its corners, the lengths of its
    // sides.
    auto netLengths = [](KV_FACE* f) {
        double dom[4];
        EXPECT_EQ(kv_domain(f->srf, dom), 0);
        P3 a, b, c;
        EXPECT_GE(kv_eval2_0(dom[0], dom[1], f->srf, a.data()), 0);
        EXPECT_GE(kv_eval2_0(dom[2], dom[1], f->srf, b.data()), 0);
        EXPECT_GE(kv_eval2_0(dom[0], dom[3], f->srf, c.data()), 0);
        return std::array<double, 2>{Dist(a, b), Dist(a, c)};
    };
    auto expectByLength = [&](KV_FACE* f) {
        double dom[4];
        ASSERT_EQ(kv_domain(f->srf, dom), 0);
        const std::array<double, 2> L = netLengths(f);
        EXPECT_NEAR(dom[0], 0, 1e-12);
        EXPECT_NEAR(dom[1], 0, 1e-12);
        EXPECT_NEAR(dom[2], L[0], 1e-9);
        EXPECT_NEAR(dom[3], L[1], 1e-9);
        EXPECT_NEAR(topocheck::FlatArea(f), 8, 1e-6) << "the trims follow the surface";
    };
    // "shell" and "face" pick the kind under the click.
    struct CASE {
        const char* what;
        const char* typed;
        size_t faces_changed;
    } cases[] = {
        {"the shell", "shell\r@\r", 3},
        {"a face of the shell", "face\r@\r", 1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        KV_OB* strip = Add(UnitStrip());
        std::vector<std::array<double, 4>> domains;
        for (KV_FACE* f : topocheck::FacesOf(strip)) {
            std::array<double, 4> dom;
            ASSERT_EQ(kv_domain(f->srf, dom.data()), 0);
            domains.push_back(dom);
        }
        ASSERT_EQ(Cmd("improve", {{1, 0, 0}}, c.typed, &text), 1) << text;
        const std::vector<KV_OB*> doc = topocheck::DocObjects();
        ASSERT_EQ(doc.size(), 1u) << "no loose copy beside the shell";
        ASSERT_EQ(kv_type(doc[0]), KV_SHELL_ID);
        EXPECT_NE(doc[0], strip);
        EXPECT_EQ(kv_check(doc[0]), 0);
        const std::vector<KV_FACE*> faces = topocheck::FacesOf(doc[0]);
        ASSERT_EQ(faces.size(), 3u);
        EXPECT_NEAR(topocheck::SumArea(doc[0]), 24, 1e-6);
        size_t changed = 0;
        for (size_t i = 0; i < faces.size(); ++i) {
            std::array<double, 4> dom;
            ASSERT_EQ(kv_domain(faces[i]->srf, dom.data()), 0);
            if (dom != domains[i]) {
                ++changed;
                expectByLength(faces[i]);
            }
        }
        EXPECT_EQ(changed, c.faces_changed);
        Typed({"Undo"});
        EXPECT_EQ(topocheck::DocObjects(), std::vector<KV_OB*>{strip}) << "one undo step";
        FreeAllObjects();
    }
    // A lone face 10 x 15 and a failed add.
    KV_OB* face = Add(kv_face_from_srf(UnitPlane(10, 15)));
    KvObjectFailWrap(1);
    EXPECT_EQ(Cmd("improve", {{5, 0, 0}}, "@\r", &text), 0);
    KvObjectFailWrap(0);
    ExpectDocument({face});
    ASSERT_EQ(Cmd("improve", {{5, 0, 0}}, "@\r", &text), 1) << text;
    out = NewestObject();
    ASSERT_EQ(kv_type(out), KV_FACE_ID);
    double dom[4];
    ASSERT_EQ(kv_domain(static_cast<KV_FACE*>(out)->srf, dom), 0);
    EXPECT_NEAR(dom[2] - dom[0], 10, 1e-9);
    EXPECT_NEAR(dom[3] - dom[1], 15, 1e-9);
    for (const char* typed : {"!\r", "@!\r"}) {
        EXPECT_EQ(Cmd("improve", {{5, 0, 0}}, typed, &text), 0);
        ExpectDocument({out});
    }
    EXPECT_EQ(FindCommand("qmimprove")->handler, improve);
    EXPECT_EQ(FindCommand("qmbeaut")->handler, beaut);
    EXPECT_EQ(FindCommand("qmupdeg")->handler, updeg);
}

// Memory running out at points spread over each command's run: a run
// either succeeds (and is undone) or leaves the document as it was.  Last
// in the file: the runs change the kept answers the tests above start
// from.
TEST_F(RefitCmd, FailuresPartWayChangeNothing)
{
    KV_OB* corner = Polyline({{0, 0, 0}, {3, 0, 0}, {3, 3, 0}});
    struct CASE {
        const char* command;
        const char* typed;
        bool face;  // the lone 3 x 2 face instead of the corner
    } cases[] = {
        {"beaut", "Tolerance\r0.05\r@\r", false},
        {"smooth", "Tolerance\r0.05\r@\rC2\r", false},
        {"updeg", "@4\r", false},
        {"improve", "@\r", false},
        {"improve", "@\r", true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.command);
        if (c.face) {
            FreeAllObjects();
            corner = Add(kv_face_from_srf(UnitPlane(3, 2)));
        }
        const std::vector<KV_OB*> only = {corner};
        std::string text;
        kv_alloc_fail_at(100000000);
        ASSERT_EQ(Cmd(c.command, {{1, 0, 0}}, c.typed, &text), 1) << text;
        const long uses = kv_alloc_count();
        kv_alloc_fail_at(0);
        Typed({"Undo"});
        ASSERT_EQ(topocheck::DocObjects(), only);
        int failed = 0;
        for (long i = 1; i <= 16; ++i) {
            const long k = std::max(1L, uses * i / 17);
            SCOPED_TRACE(k);
            kv_alloc_fail_at(k);
            const int rc = Cmd(c.command, {{1, 0, 0}}, c.typed, &text);
            kv_alloc_fail_at(0);
            if (topocheck::DocObjects() != only) {
                EXPECT_EQ(rc, 1) << text;
                Typed({"Undo"});
            } else if (rc == 0 || c.face) {
                // Nothing changed: a failure, said so.
                EXPECT_EQ(rc, 0);
                ++failed;
                // beaut's lone curve that does not convert says so instead.
                EXPECT_TRUE(text.find("*Cancel*") != std::string::npos ||
                            text.find("This object is too ugly.") != std::string::npos)
                    << text;
            }
            ASSERT_EQ(topocheck::DocObjects(), only);
        }
        EXPECT_GT(failed, 0);
    }
}

}  // namespace gi_refit_test
