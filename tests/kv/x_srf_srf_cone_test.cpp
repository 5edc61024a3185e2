// Surface pairs whose intersections have closed forms, through both entry
// points of the surface-surface intersection (the 3-D result header and the
// working header with p-curves): a cone against planes (circle, ellipse,
// parabola, hyperbola, two generators, a tangent line), a torus against
// planes through its centre, and coplanar squares.  Each pair runs with its
// analytic surfaces and with the same nets typed general, which the
// marching method takes.  Last, the linking of loose points typed at a
// surface side that the torus rows need, on hand-made points.
// Truths: implicit distance functions of the unbounded surfaces and the
// closed forms, sampled densely and clipped to the bounded surfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_join.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/ssi/kv_x_srf_srf.h"
#include "kv/intersect/ssi/kv_xss_header.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/intersect/ssi/kv_ssi_link.h"
#include "kv_test_util.h"
#include "ssi_link_fixtures.h"
#include "xss_test_util.h"

namespace x_srf_srf_cone_test {

namespace {

using xsst::add;
using xsst::dist;
using xsst::P3;
using xsst::scale;
using xsst::sub;

using Fn = std::function<double(const P3&)>;
using Curve = std::function<P3(double)>;

// One piece of a closed form over [t0, t1].
struct Piece {
    Curve at;
    double t0, t1;
};

// Golden-section search for the least of g on [lo, hi]; the least value.
template <class G> double least(G g, double lo, double hi)
{
    const double r = 0.5 * (std::sqrt(5.0) - 1);
    double a = lo, b = hi, c = b - r * (b - a), d = a + r * (b - a);
    double gc = g(c), gd = g(d);
    for (int i = 0; i < 80 && b - a > 1e-10 * (hi - lo); ++i) {
        if (gc < gd) {
            b = d, d = c, gd = gc;
            c = b - r * (b - a), gc = g(c);
        } else {
            a = c, c = d, gc = gd;
            d = a + r * (b - a), gd = g(d);
        }
    }
    return std::min({gc, gd, g(lo), g(hi)});
}

// A closed form's pieces, each by n + 1 samples.
struct Sampled {
    const std::vector<Piece>* pieces;
    int n;
    std::vector<std::vector<P3>> X;
    Sampled(const std::vector<Piece>& p, int n_) : pieces(&p), n(n_)
    {
        for (const Piece& q : p) {
            X.emplace_back();
            for (int i = 0; i <= n; ++i) X.back().push_back(q.at(q.t0 + (q.t1 - q.t0) * i / n));
        }
    }
    double t(size_t k, int i) const
    {
        const Piece& q = (*pieces)[k];
        return q.t0 + (q.t1 - q.t0) * std::clamp(i, 0, n) / n;
    }
    // The distance from Y to the closed form, refined about the nearest
    // sample.
    double dist_to(const P3& Y) const
    {
        size_t bk = 0;
        int bi = 0;
        double bd = 1e300;
        for (size_t k = 0; k < X.size(); ++k)
            for (int i = 0; i <= n; ++i) {
                const double d = dist(Y, X[k][i]);
                if (d < bd) bd = d, bk = k, bi = i;
            }
        if (X.empty()) return bd;
        const Curve& at = (*pieces)[bk].at;
        return std::min(
            bd, least([&](double t) { return dist(Y, at(t)); }, t(bk, bi - 1), t(bk, bi + 1)));
    }
};

// The analytic shapes: a surface maker and the distance function of the
// unbounded surface.
struct Shape {
    std::function<KV_SURFACE*()> make;
    Fn f;
};

Shape plane(P3 p, P3 n)
{
    const xsst::Surf s = xsst::plane(p, n);
    return {[s] { return s.make(); }, [s](const P3& X) { return s.f(X); }};
}

// The cone about the z axis from z = 0 (radius r0) to z = 3 (radius r1).
Shape cone(double r0, double r1)
{
    const xsst::Surf s = xsst::cone({0, 0, 0}, {0, 0, 3}, r0, r1);
    return {[s] { return s.make(); }, [s](const P3& X) { return s.f(X); }};
}

Shape sphere(P3 c, double r)
{
    const xsst::Surf s = xsst::sphere(c, r);
    return {[s] { return s.make(); }, [s](const P3& X) { return s.f(X); }};
}

// The torus about the z axis through the origin, major radius 2, minor 0.5.
Shape torus()
{
    return {[] {
                const double C[3] = {0, 0, 0}, N[3] = {0, 0, 1};
                int st = 0;
                return kv_srf_torus(C, N, 2, 0.5, &st);
            },
            [](const P3& X) { return std::hypot(std::hypot(X[0], X[1]) - 2, X[2]) - 0.5; }};
}

// The unit square at height z with its corner at (x, y, z), normal +z.
Shape square(double x, double y, double z)
{
    return {[=] {
                const double P0[3] = {x, y, z}, P1[3] = {x + 1, y, z}, P2[3] = {x, y + 1, z};
                return kv_srf_plane_3pt(P0, P1, P2);
            },
            [z](const P3& X) { return X[2] - z; }};
}

Piece circle(P3 c, P3 e1, P3 e2, double r)
{
    return {[=](double t) {
                return add(c, add(scale(r * std::cos(t), e1), scale(r * std::sin(t), e2)));
            },
            0, 2 * M_PI};
}

Piece segment(P3 a, P3 b)
{
    return {[=](double t) { return add(a, scale(t, sub(b, a))); }, 0, 1};
}

// The plane n . (X - p) = 0 on the cone r = r0 + (r1 - r0) z / 3 about the
// z axis, by the angle about the axis: each generator meets the plane once
// (NaN where it runs parallel to it).
Piece cone_section(double r0, double r1, P3 p, P3 n)
{
    return {[=](double a) {
                const double k = (r1 - r0) / 3, c = n[0] * std::cos(a) + n[1] * std::sin(a);
                const double den = k * c + n[2];
                if (std::fabs(den) < 1e-12) return P3{NAN, NAN, NAN};
                const double z = (xsst::dot(n, p) - r0 * c) / den, r = r0 + k * z;
                return P3{r * std::cos(a), r * std::sin(a), z};
            },
            0, 2 * M_PI};
}

struct Row {
    const char* name;
    Shape a, b;
    std::vector<Piece> form;
    // The part of space the bounded surfaces cover (the closed form is
    // clipped to it).
    std::function<bool(const P3&)> inside;
    int curves;    // connected curves of the closed form
    bool closed;   // each of them closed
    bool overlap;  // a coincident region's boundary
    // Set for near-tangent and singular rows, and rows with a known fault:
    // what they return is checked (no status, every sample and every
    // touching point on both surfaces and the closed form), how much of the
    // closed form they cover is reported, not checked.
    const char* counted;
    // Touching points of the closed form (isolated contacts).
    std::vector<P3> points = {};
    // Of a counted row, the route and type combinations still only counted
    // (kCounted3d... below); the others are checked.
    unsigned open = 0xF;
};

constexpr unsigned kCounted3dAnalytic = 1, kCounted3dGeneral = 2, kCountedHeaderAnalytic = 4,
                   kCountedHeaderGeneral = 8;

// Whether the row is only counted on this route and type.
bool counted_on(const Row& r, bool header, bool general)
{
    const unsigned bit = (header ? 4u : 1u) << (general ? 1 : 0);
    return r.counted && (r.open & bit) != 0;
}

bool in_cone(const P3& X)
{
    return X[2] >= -1e-9 && X[2] <= 3 + 1e-9;
}

std::vector<Row> rows()
{
    const auto all = [](const P3&) { return true; };
    const P3 ex{1, 0, 0}, ey{0, 1, 0}, ez{0, 0, 1};
    // A plane containing the torus's axis between its knot meridians.
    const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    const P3 n30{c, s, 0}, e30{-s, c, 0};
    // clang-format off
    return {
        {"cone, plane across the axis: circle", cone(0.5, 2), plane({0, 0, 1.5}, ez),
         {circle({0, 0, 1.5}, ex, ey, 1.25)}, in_cone, 1, true, false, nullptr},
        {"cone, oblique plane: ellipse", cone(0.5, 2), plane({0, 0, 1.5}, {0.3, 0.1, 1}),
         {cone_section(0.5, 2, {0, 0, 1.5}, {0.3, 0.1, 1})}, in_cone, 1, true, false, nullptr},
        {"cone, plane along a generator: parabola", cone(0.5, 2), plane({-1.5, 0, 0}, {1, 0, -0.5}),
         {cone_section(0.5, 2, {-1.5, 0, 0}, {1, 0, -0.5})}, in_cone, 1, false, false, nullptr},
        {"cone, plane along the axis: hyperbola", cone(0.5, 2), plane({1, 0, 1.5}, ex),
         {cone_section(0.5, 2, {1, 0, 1.5}, ex)}, in_cone, 1, false, false, nullptr},
        {"cone, plane through the apex and the axis: two generators", cone(0, 2), plane({0, 0, 0}, ex),
         {segment({0, 0, 0}, {0, 2, 3}), segment({0, 0, 0}, {0, -2, 3})}, in_cone, 1, false, false, nullptr},
        {"cone, tangent plane: one generator", cone(0.5, 2), plane({0.5, 0, 0}, {1, 0, -0.5}),
         {segment({0.5, 0, 0}, {2, 0, 3})}, in_cone, 1, false, false, "tangent along the line", {},
         kCounted3dGeneral | kCountedHeaderAnalytic | kCountedHeaderGeneral},
        // The sphere about its x axis (its poles at x = +-1) on the cone
        // from z = 0 to 3 (radius 0.5 + z / 2): 1.25 z^2 - 2.5 z + 0.25 = 0.
        {"cone, sphere 1e-7 off its axis: two circles", cone(0.5, 2), sphere({1e-7, 0, 1.5}, 1.5),
         {circle({0, 0, 1 - std::sqrt(0.8)}, ex, ey, 1 - 0.5 * std::sqrt(0.8)),
          circle({0, 0, 1 + std::sqrt(0.8)}, ex, ey, 1 + 0.5 * std::sqrt(0.8))},
         in_cone, 2, true, false, nullptr},
        // Just beyond the distance tolerance off the axis the sphere is no
        // longer taken as coaxial.
        {"cone, sphere 3e-6 off its axis: two circles", cone(0.5, 2), sphere({3e-6, 0, 1.5}, 1.5),
         {circle({0, 0, 1 - std::sqrt(0.8)}, ex, ey, 1 - 0.5 * std::sqrt(0.8)),
          circle({0, 0, 1 + std::sqrt(0.8)}, ex, ey, 1 + 0.5 * std::sqrt(0.8))},
         in_cone, 2, true, false, nullptr},
        {"cone, sphere 1.5e-6 off its axis: two circles", cone(0.5, 2), sphere({1.5e-6, 0, 1.5}, 1.5),
         {circle({0, 0, 1 - std::sqrt(0.8)}, ex, ey, 1 - 0.5 * std::sqrt(0.8)),
          circle({0, 0, 1 + std::sqrt(0.8)}, ex, ey, 1 + 0.5 * std::sqrt(0.8))},
         in_cone, 2, true, false, nullptr},
        {"cone, sphere 1e-5 off its axis: two circles", cone(0.5, 2), sphere({1e-5, 0, 1.5}, 1.5),
         {circle({0, 0, 1 - std::sqrt(0.8)}, ex, ey, 1 - 0.5 * std::sqrt(0.8)),
          circle({0, 0, 1 + std::sqrt(0.8)}, ex, ey, 1 + 0.5 * std::sqrt(0.8))},
         in_cone, 2, true, false, nullptr},
        {"cone, sphere tangent along a circle: one circle", cone(0.5, 2), sphere({0, 0, 1.5}, std::sqrt(1.25)),
         {circle({0, 0, 1}, ex, ey, 1)}, in_cone, 1, true, false, "tangent along the circle", {},
         kCounted3dGeneral},
        {"sphere, plane touching at its pole: a point", sphere({0, 0, 0}, 1), plane({1, 0, 0}, ex), {}, all, 0,
         false, false, nullptr, {{1, 0, 0}}},
        {"torus, plane containing the axis: two circles", torus(), plane({0, 0, 0}, n30),
         {circle({2 * e30[0], 2 * e30[1], 0}, e30, ez, 0.5), circle({-2 * e30[0], -2 * e30[1], 0}, e30, ez, 0.5)},
         all, 2, true, false, nullptr},
        {"torus, plane across the axis: two circles", torus(), plane({0, 0, 0}, ez),
         {circle({0, 0, 0}, ex, ey, 2.5), circle({0, 0, 0}, ex, ey, 1.5)}, all, 2, true, false, nullptr},
        {"torus, plane containing the axis along its seam: two circles", torus(), plane({0, 0, 0}, ex),
         {circle({0, 2, 0}, ey, ez, 0.5), circle({0, -2, 0}, ey, ez, 0.5)}, all, 2, true, false, nullptr},
        {"coplanar squares: the overlap's outline", square(0, 0, 0), square(0.5, 0.5, 0),
         {segment({0.5, 0.5, 0}, {1, 0.5, 0}), segment({1, 0.5, 0}, {1, 1, 0}), segment({1, 1, 0}, {0.5, 1, 0}),
          segment({0.5, 1, 0}, {0.5, 0.5, 0})},
         all, 1, true, true, nullptr},
        {"squares 2e-6 apart: nothing", square(0, 0, 0), square(0.5, 0.5, 2e-6), {}, all, 0, false, true, nullptr},
    };
    // clang-format on
}

// A point of a result curve: the member spline and its parameter.
struct At {
    KV_SPLINE* bs;
    double t;
    P3 X;
};

// Samples of every member of crv, 8 per span and more.
void sample_crv(KV_CURVE* crv, std::vector<At>* out)
{
    KV_SPLINE* bs = crv->bs0;
    do {
        const double t0 = *bs->node0->t, t1 = *bs->noden->t;
        const int n = 8 * bs->n + 8;
        for (int i = 0; i <= n; ++i) {
            At a{bs, t0 + (t1 - t0) * i / n, {}};
            kv_eval_crv_pt(a.t, bs, a.X.data());
            out->push_back(a);
        }
        bs = bs->next;
    } while (bs != crv->bs0);
}

// The distance from X to the segment P-Q.
double seg_dist(const P3& X, const P3& P, const P3& Q)
{
    const P3 d = sub(Q, P);
    const double l2 = xsst::dot(d, d);
    const double t = l2 > 0 ? std::clamp(xsst::dot(sub(X, P), d) / l2, 0.0, 1.0) : 0.0;
    return dist(X, add(P, scale(t, d)));
}

// The distance from X to the sampled result curves: refined on the chords
// between consecutive samples of one member nearest to X, up to three of
// them, until one comes within enough.
double result_dist(const P3& X, const std::vector<At>& s, double enough)
{
    std::pair<double, size_t> near[3] = {{1e300, 0}, {1e300, 0}, {1e300, 0}};
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        if (s[i].bs != s[i + 1].bs) continue;
        const std::pair<double, size_t> e{seg_dist(X, s[i].X, s[i + 1].X), i};
        if (e < near[2]) {
            near[2] = e;
            std::sort(near, near + 3);
        }
    }
    double best = 1e300;
    for (const auto& [d, i] : near) {
        if (d > 1e299 || best <= enough) break;
        KV_SPLINE* bs = s[i].bs;
        best = std::min(best, least(
                                  [&](double t) {
                                      P3 P;
                                      kv_eval_crv_pt(t, bs, P.data());
                                      return dist(X, P);
                                  },
                                  s[i].t, s[i + 1].t));
    }
    return best;
}

// What the checks found for one result.
struct Verdict {
    int samples = 0, wrong = 0;   // result samples off a surface or the form
    int truths = 0, missing = 0;  // closed-form samples off every result
    double worst = 0;
    double form_length = 0;  // of the closed form inside the bounded surfaces
    double result_length = 0;
};

// The polyline length of the samples of one curve.
double length(const std::vector<At>& s)
{
    double L = 0;
    for (size_t i = 0; i + 1 < s.size(); ++i)
        if (s[i].bs == s[i + 1].bs) L += dist(s[i].X, s[i + 1].X);
    return L;
}

Verdict judge(const Row& r, const std::vector<At>& s, double ftol)
{
    Verdict v;
    v.result_length = length(s);
    const Sampled form(r.form, 200);
    for (const At& a : s) {
        const double d =
            std::max({std::fabs(r.a.f(a.X)), std::fabs(r.b.f(a.X)), form.dist_to(a.X)});
        ++v.samples;
        v.worst = std::max(v.worst, d);
        if (!(d <= ftol)) ++v.wrong;
    }
    const Sampled dense(r.form, 360);
    for (const std::vector<P3>& piece : dense.X)
        for (size_t i = 0; i + 1 < piece.size(); ++i)
            if (r.inside(piece[i]) && r.inside(piece[i + 1])) v.form_length += dist(piece[i], piece[i + 1]);
    for (const std::vector<P3>& piece : dense.X)
        for (const P3& X : piece) {
            if (!r.inside(X)) continue;
            ++v.truths;
            if (!(result_dist(X, s, ftol) <= ftol)) ++v.missing;
        }
    return v;
}

const double kFtol = 1e-4;  // the fit's own least tolerance

// What a counted row returns must still be right: no status, every
// sample on both surfaces and the closed form, every touching point on the
// closed form.
void expect_returned_right(const Row& r, const Verdict& v, int status, const std::vector<P3>& pts)
{
    EXPECT_EQ(status, 0);
    EXPECT_EQ(v.wrong, 0) << "worst " << v.worst;
    const Sampled form(r.form, 200);
    for (const P3& X : pts) EXPECT_LE(form.dist_to(X), kFtol) << X[0] << " " << X[1] << " " << X[2];
}

// A count row's findings, one line.
void report(const char* route, const Row& r, bool general, const Verdict& v, int parts, int status,
            int points)
{
    std::printf("[%s, %s] %s (%s): status %d, %d parts, %d points, %d of %d samples wrong (worst %.2g), "
                "%d of %d truths missing, length %.4g of %.4g\n",
                route, general ? "general" : "analytic", r.name, r.counted, status, parts, points, v.wrong,
                v.samples, v.worst, v.missing, v.truths, v.result_length, v.form_length);
}


// The touching points found against the closed form's: as many, each near
// one of them.
void expect_points(const Row& r, const std::vector<P3>& got)
{
    EXPECT_EQ(got.size(), r.points.size());
    for (const P3& X : got) {
        double best = 1e300;
        for (const P3& Y : r.points) best = std::min(best, dist(X, Y));
        EXPECT_LE(best, kFtol) << X[0] << " " << X[1] << " " << X[2];
    }
}


// The row's surfaces, analytic or the same nets typed general.
struct Surfaces {
    KV_SURFACE* a;
    KV_SURFACE* b;
    Surfaces(const Row& r, bool general) : a(r.a.make()), b(r.b.make())
    {
        if (general && a && b) a->stype = b->stype = 0;
    }
};

P3 crv_end(KV_CURVE* c, int end)
{
    double d[2];
    P3 X{NAN, NAN, NAN};
    if (kv_crv_domain(c, d) >= 0) kv_eval_crv_pt(d[end], c, X.data());
    return X;
}


// The 3-D header: curves joined into connected ones, on both surfaces and
// on the closed form, covering it; coincident regions' outlines apart.
void run_3d(const Row& r, bool general, const Surfaces& S)
{
    xsst::Pair f(S.a, S.b, kFtol);
    int status = 0;
    kv_x_srf_srf(f.h, 0.0, nullptr, 1, &status);
    if (!counted_on(r, false, general)) {
        ASSERT_EQ(status, 0);
    }
    KV_CRVS_LIST* got = r.overlap ? f.h->x_crvs_ov : f.h->x_crvs;
    KV_CRVS_LIST* other = r.overlap ? f.h->x_crvs : f.h->x_crvs_ov;
    std::vector<At> s;
    int ncurves = 0, nclosed = 0;
    for (KV_CRVS* n = got ? got->crvs0 : nullptr; n; n = n->next, ++ncurves) {
        sample_crv(n->crv, &s);
        if (dist(crv_end(n->crv, 0), crv_end(n->crv, 1)) <= kFtol) ++nclosed;
    }
    const Verdict v = judge(r, s, kFtol);
    std::vector<P3> pts;
    for (int i = 0; i < f.npts(); ++i) pts.push_back(f.pt(i));
    if (counted_on(r, false, general)) {
        expect_returned_right(r, v, status, pts);
        report("3-D", r, general, v, ncurves, status, f.npts());
        return;
    }
    EXPECT_EQ(v.wrong, 0) << "worst " << v.worst;
    EXPECT_EQ(v.missing, 0);
    // Covered once: no piece traced twice.
    EXPECT_NEAR(length(s), v.form_length, 2e-3 * v.form_length + 1e-9);
    EXPECT_EQ(ncurves, r.curves);
    EXPECT_EQ(nclosed, r.closed ? r.curves : 0);
    EXPECT_TRUE(!other || other->n == 0);
    expect_points(r, pts);
    if (r.overlap && r.curves) {
        // One closed curve of four lines, never a fitted trace.
        ASSERT_EQ(got->crvs0->crv->nbs, 4);
        KV_SPLINE* bs = got->crvs0->crv->bs0;
        do {
            EXPECT_EQ(bs->m, 1);
            bs = bs->next;
        } while (bs != got->crvs0->crv->bs0);
        EXPECT_NEAR(length(s), 2, 1e-9);
    }
}

// Runs the rows whose names start with one of the words, both ways; n
// rows are expected.
void run_family(std::vector<std::string> words, int rows_expected,
                void (*run)(const Row&, bool, const Surfaces&))
{
    kv_init();
    int n = 0;
    for (const Row& r : rows())
        if (std::any_of(words.begin(), words.end(), [&](const std::string& w) {
                return std::string(r.name).rfind(w, 0) == 0;
            })) {
            ++n;
            for (bool general : {false, true}) {
                SCOPED_TRACE(std::string(r.name) + (general ? ", general" : ", analytic"));
                Surfaces S(r, general);
                if (!S.a || !S.b) {
                    ADD_FAILURE() << "a surface was not made";
                    kvtest::del(S.a);
                    kvtest::del(S.b);
                    continue;
                }
                run(r, general, S);
            }
        }
    EXPECT_EQ(n, rows_expected);
}

// The largest distance from the points of a p-curve mapped by its surface
// (65 samples) to the sampled 3-D curve.
double pcrv_gap(KV_CURVE* pcrv, KV_SURFACE* srf, const std::vector<At>& crv)
{
    double dp[2];
    if (kv_crv_domain(pcrv, dp) < 0) return 1e300;
    double worst = 0;
    for (int i = 0; i <= 64; ++i) {
        P3 S;
        double uv[3] = {};
        kv_eval_crv_pt(dp[0] + (dp[1] - dp[0]) * i / 64, pcrv, uv);
        kv_eval_srf_pt(uv[0], uv[1], srf, S.data());
        worst = std::max(worst, result_dist(S, crv, 0.1 * kFtol));
    }
    return worst;
}

// A cseg's end: where it is and its vertex number.
struct End {
    P3 X;
    int32_t id;
};

// The working header: fitted csegs on both surfaces and the closed form,
// covering it; p-curves mapping onto their 3-D curves; ends at one point
// sharing one vertex number.
void run_header(const Row& r, bool general, const Surfaces& S)
{
    KV_XSS_HEADER* hp = kv_bld_xss_header(S.a, S.b, kv_tol_dist, kFtol, nullptr, nullptr, nullptr);
    ASSERT_NE(hp, nullptr);
    KV_XSS_HEADER& h = *hp;
    int status = 0;
    kv_x_srf_srf_eps(&h, nullptr, 1, &status);
    if (!counted_on(r, true, general)) {
        EXPECT_EQ(status, 0);
    }
    EXPECT_EQ(kv_check(hp), 0);
    std::vector<At> s;
    std::vector<End> ends;
    double pgap = 0;
    int ncsegs = 0, overlaps = 0;
    for (KV_XSS_CSEG* c : kvtest::ring(h.cseg0)) {
        ++ncsegs;
        if (!c->crv || !c->pcrvA || !c->pcrvB) {
            ADD_FAILURE() << "a cseg without its three curves";
            continue;
        }
        std::vector<At> one;
        sample_crv(c->crv, &one);
        pgap = std::max({pgap, pcrv_gap(c->pcrvA, S.a, one), pcrv_gap(c->pcrvB, S.b, one)});
        s.insert(s.end(), one.begin(), one.end());
        ends.push_back({crv_end(c->crv, 0), c->V_id0});
        ends.push_back({crv_end(c->crv, 1), c->V_id1});
        for (int code : {c->lhsA, c->rhsA, c->lhsB, c->rhsB})
            if (code == 10 || code == -10) {
                ++overlaps;
                break;
            }
    }
    // Ends at one point share their number, and only they; on a closed
    // form each end meets another one (or its own cseg's other end).
    int mixed = 0, lone = 0;
    for (size_t i = 0; i < ends.size(); ++i) {
        bool met = false;
        for (size_t j = 0; j < ends.size(); ++j) {
            if (j == i) continue;
            const bool same = dist(ends[i].X, ends[j].X) <= kFtol;
            met = met || same;
            if (same != (ends[i].id == ends[j].id)) ++mixed;
        }
        if (!met) ++lone;
    }
    const Verdict v = judge(r, s, kFtol);
    // Touching points apart from the curves: a point where the surfaces
    // touch along a curve may come as a reference point at a cseg's end,
    // with that end's vertex number; it is a vertex of the curves.
    std::vector<P3> pts;
    for (KV_XSS_REFPT* p : kvtest::ring(h.refpt0)) {
        const P3 X{p->Va[0], p->Va[1], p->Va[2]};
        if (std::none_of(ends.begin(), ends.end(),
                         [&](const End& e) { return e.id == p->V_id && dist(e.X, X) <= kFtol; }))
            pts.push_back(X);
    }
    if (counted_on(r, true, general)) {
        expect_returned_right(r, v, status, pts);
        EXPECT_LE(pgap, kFtol);
        report("header", r, general, v, ncsegs, status, static_cast<int>(pts.size()));
    } else {
        EXPECT_EQ(v.wrong, 0) << "worst " << v.worst;
        EXPECT_EQ(v.missing, 0);
        EXPECT_NEAR(length(s), v.form_length, 2e-3 * v.form_length + 1e-9);
        EXPECT_LE(pgap, kFtol);
        EXPECT_EQ(mixed, 0);
        if (r.closed) {
            EXPECT_EQ(lone, 0);
        }
        EXPECT_EQ(overlaps, r.overlap ? ncsegs : 0);
        expect_points(r, pts);
        if (r.curves == 0) {
            EXPECT_EQ(h.pseg0, nullptr);
        }
        if (r.overlap && r.curves) {
            EXPECT_NEAR(length(s), 2, 1e-9);
        }
    }
    h.srfA = h.srfB = nullptr;
    KV_OB* hob = hp;
    kv_delete(&hob);
    KV_SURFACE* a = S.a;
    KV_SURFACE* b = S.b;
    kvtest::del(a);
    kvtest::del(b);
}

// One test per family of rows and route (each short enough on its own).
struct Family {
    const char* name;
    std::vector<std::string> words;
    int rows;
    bool header;
};

class XSrfSrfRows : public testing::TestWithParam<Family> {};

TEST_P(XSrfSrfRows, AgainstTheClosedForms)
{
    const Family& f = GetParam();
    run_family(f.words, f.rows, f.header ? run_header : run_3d);
}

INSTANTIATE_TEST_SUITE_P(
    XSrfSrfClosedForm, XSrfSrfRows,
    testing::Values(Family{"ConesOnThe3dRoute", {"cone"}, 11, false},
                    Family{"TorusOnThe3dRoute", {"torus"}, 3, false},
                    Family{"SquaresOnThe3dRoute", {"coplanar", "squares"}, 2, false},
                    Family{"SpheresOnThe3dRoute", {"sphere"}, 1, false},
                    Family{"ConesOnTheHeaderRoute", {"cone"}, 11, true},
                    Family{"TorusOnTheHeaderRoute", {"torus"}, 3, true},
                    Family{"SquaresOnTheHeaderRoute", {"coplanar", "squares"}, 2, true},
                    Family{"SpheresOnTheHeaderRoute", {"sphere"}, 1, true}),
    [](const testing::TestParamInfo<Family>& i) { return std::string(i.param.name); });

// Loose points typed at a surface side, on the cylinder of the seam
// fixture cut by the plane through its axis (both running down z): those
// lying only on the cylinder's seam are crossings and link; rim to rim
// along a ruling lying on the plane they link too (a side point pairs along
// an iso-line lying on both surfaces), and so do side ends.  Either parameter runs around, and
// the cylinder's domains start at 0 or elsewhere.
TEST(XSrfSrfClosedForm, SidePointsOnSeamsAndRulingsLink)
{
    kv_init();
    struct Case {
        const char* name;
        bool back;  // on the opposite ruling, else on the seam
        double z0, z1;
        int type;
        bool linked;
        bool across = false;  // P at the seam's far end turning across it
    } cases[] = {
        {"seam, inside the rims", false, 1.6, 1.0, 2, true},
        {"seam, rim to rim", false, 2.0, 0.0, 2, true},
        {"opposite ruling, rim to rim", true, 2.0, 0.0, 2, true},
        {"opposite ruling, ordinary crossings", true, 2.0, 0.0, 1, true},
        {"seam, side ends", false, 1.6, 1.0, 3, true},
        {"seam, the start turning across it", false, 1.6, 1.0, 2, true, true},
    };
    for (const Case& c : cases)
        for (bool around_u : {true, false})
            for (double shift : {0.0, 5.0}) {
                SCOPED_TRACE(std::string(c.name) + (around_u ? ", around u" : ", around v") +
                             (shift > 0 ? ", domains not from 0" : ""));
                ssilink::Seam f(around_u);
                if (shift > 0) {
                    kv_srf_shift_u(*f.C.s->node0->u + shift, f.C.s);
                    kv_srf_shift_v(*f.C.s->node0->v - shift, f.C.s);
                    const double lo[2] = {*f.C.s->node0->u, *f.C.s->node0->v};
                    const double hi[2] = {*f.C.s->noden->u, *f.C.s->noden->v};
                    const int a = around_u ? 0 : 1;
                    f.u0 = lo[a], f.u1 = hi[a], f.v0 = lo[1 - a], f.v1 = hi[1 - a];
                }
                ssilink::Work run(f.A, f.B);
                KV_SSI_TPT* P =
                    c.back ? f.back(c.z0, -c.type, 1) : f.pt(c.z0, c.across, -c.type, 1);
                KV_SSI_TPT* Q = c.back ? f.back(c.z1, c.type, 2) : f.pt(c.z1, c.across, c.type, 2);
                if (c.across) f.cside(P).duv[around_u ? 0 : 1] = -0.5;
                kv_ring_add_node(P, &run.w.pts);
                kv_ring_add_node(Q, &run.w.pts);
                int st = 0;
                kv_ssi_link_loose_pts(&run.w, &run.res, &st);
                EXPECT_EQ(st, 0);
                EXPECT_EQ(run.res.pseg0 != nullptr, c.linked);
                // Running along the seam they are ordinary points; a point
                // turning across it stays at the side.
                // (At the rims they stay side points.)
                if (!c.back && c.linked && c.z0 < 2.0 && c.type == 2) {
                    EXPECT_EQ(P->type, c.across ? -2 : -1);
                    EXPECT_EQ(Q->type, 1);
                }
                EXPECT_EQ(run.points(), 2);
            }
}

}  // namespace

}  // namespace x_srf_srf_cone_test
