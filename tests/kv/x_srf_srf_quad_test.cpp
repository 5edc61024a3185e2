// Planes, spheres and cylinders intersected end to end through both
// drivers, each pair once with its analytic types and once with the same
// nets typed general (so that the marching method runs), against closed
// forms: every sample of every result curve lies on both implicit surfaces
// and on the closed-form curve, every part of the closed-form curve lies
// near a result curve, and the points are where the surfaces touch.  On the
// working-header route the parameter curves also map onto the 3-D curve and
// segments meeting at an end share its vertex.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/ssi/kv_ssi_link.h"
#include "kv/intersect/ssi/kv_ssi_pseg.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/intersect/ssi/kv_x_srf_srf.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/topology/kv_ring.h"
#include "kv_test_util.h"
#include "xss_test_util.h"

namespace x_srf_srf_quad_test {

namespace {

using xsst::P3;
using xsst::Surf;

constexpr double kFtol = 1e-4;
const double kPi = 3.14159265358979323846;

// A curve t -> X over [t0, t1].
struct Piece {
    std::function<P3(double)> at;
    double t0, t1;
};

// Pieces sampled into chords; the distance of a point from them is refined
// on the parameter about each piece's nearest chords (so that a point past
// the last sample of a closed piece is measured where it lies).  Plain
// arithmetic on flat arrays: the tests run unoptimised.
class Curves {
public:
    Curves(std::vector<Piece> pieces, int per) : pieces_(std::move(pieces)), per_(per)
    {
        for (const Piece& p : pieces_)
            for (int i = 0; i <= per; ++i) {
                const P3 X = p.at(t(p, i));
                xyz_.insert(xyz_.end(), X.begin(), X.end());
            }
        chord_.resize(pieces_.size() * per);
    }
    double dist(const P3& Q) const
    {
        const double* q = Q.data();
        const double* x = xyz_.data();
        double* c = chord_.data();
        double near = 1e300;
        for (size_t j = 0; j < pieces_.size(); ++j, x += 3)
            for (int i = 0; i < per_; ++i, x += 3, ++c) {
                *c = seg_dist(q, x, x + 3);
                if (*c < near) near = *c;
            }
        // The chords' sag lies far below the margin.
        double best = near;
        c = chord_.data();
        for (size_t j = 0; j < pieces_.size(); ++j, c += per_)
            for (int i = 0; i < per_; ++i)
                if (c[i] < near + 1e-3 && (i == 0 || c[i] <= c[i - 1]) &&
                    (i + 1 == per_ || c[i] <= c[i + 1]))
                    best = std::fmin(best, refine(Q, pieces_[j], t(pieces_[j], std::max(i - 1, 0)),
                                                  t(pieces_[j], std::min(i + 2, per_))));
        return best;
    }

private:
    double t(const Piece& p, int i) const { return p.t0 + (p.t1 - p.t0) * i / per_; }
    static double seg_dist(const double* q, const double* a, const double* b)
    {
        const double ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double aq[3] = {q[0] - a[0], q[1] - a[1], q[2] - a[2]};
        const double l2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
        double s = l2 > 0 ? (aq[0] * ab[0] + aq[1] * ab[1] + aq[2] * ab[2]) / l2 : 0;
        s = s < 0 ? 0 : s > 1 ? 1 : s;
        const double d[3] = {aq[0] - s * ab[0], aq[1] - s * ab[1], aq[2] - s * ab[2]};
        return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    }
    // Golden-section search of |X(t) - q| on [a, b].
    static double refine(const P3& q, const Piece& p, double a, double b)
    {
        auto f = [&](double x) { return xsst::dist(q, p.at(x)); };
        const double g = (std::sqrt(5.0) - 1) / 2;
        double c = b - g * (b - a), d = a + g * (b - a), fc = f(c), fd = f(d);
        for (int it = 0; it < 30; ++it) {
            if (fc < fd) {
                b = d, d = c, fd = fc;
                c = b - g * (b - a), fc = f(c);
            } else {
                a = c, c = d, fc = fd;
                d = a + g * (b - a), fd = f(d);
            }
        }
        return std::fmin(std::fmin(fc, fd), std::fmin(f(a), f(b)));
    }
    std::vector<Piece> pieces_;
    int per_;
    std::vector<double> xyz_;            // per piece per + 1 points
    mutable std::vector<double> chord_;  // per piece per distances
};

// The knot spans of every member spline of a curve, as pieces.
void add_spans(KV_CURVE* c, std::vector<Piece>* out)
{
    KV_SPLINE* bs = c->bs0;
    do {
        const double t0 = *bs->node0->t, t1 = *bs->noden->t;
        double prev = t0;
        for (double k : kvtest::knots_of(bs)) {
            if (k <= prev || k > t1) continue;
            out->push_back({[bs](double x) {
                                P3 X;
                                kv_eval_crv_pt(x, bs, X.data());
                                return X;
                            },
                            prev, k});
            prev = k;
        }
        bs = bs->next;
    } while (bs != c->bs0);
}

// A closed-form row: the surfaces, the curve's branches and the points
// where the surfaces touch.  closed and open: the 3-D route's curves after
// the final joining (-1 at the singular row, whose count is not stated).
// tangent: the surfaces touch at the points, typed +-1 on the header route.
struct Row {
    std::string name;
    Surf a, b;
    std::vector<Piece> form;
    std::vector<P3> pts;
    int closed, open;
    bool tangent;
};

std::vector<Piece> circle(const P3& c, double r)
{
    return {{[=](double t) {
                 return P3{c[0] + r * std::cos(t), c[1] + r * std::sin(t), c[2]};
             },
             0, 2 * kPi}};
}

std::string num(double x)
{
    char b[32];
    std::snprintf(b, sizeof b, "%g", x);
    return b;
}

std::vector<Row> rows()
{
    std::vector<Row> out;
    const P3 Z{0, 0, 1};
    const Surf sph = xsst::sphere({0, 0, 0}, 1);
    for (double d : {0.5, 1e-3})
        out.push_back({"plane z = 1 - " + num(d) + " and the unit sphere",
                       xsst::plane({0, 0, 1 - d}, Z),
                       sph,
                       circle({0, 0, 1 - d}, std::sqrt(2 * d - d * d)),
                       {},
                       1,
                       0,
                       false});
    // Within the distance tolerance: a touching point (5e-7 grazes the
    // sphere where its spans meet).
    for (double d : {1e-8, 5e-7})
        out.push_back({"plane z = 1 - " + num(d) + " and the unit sphere",
                       xsst::plane({0, 0, 1 - d}, Z),
                       sph,
                       {},
                       {Z},
                       0,
                       0,
                       true});
    out.push_back({"unit spheres 1 apart",
                   sph,
                   xsst::sphere({0, 0, 1}, 1),
                   circle({0, 0, 0.5}, std::sqrt(3.0) / 2),
                   {},
                   1,
                   0,
                   false});
    out.push_back({"unit spheres 2 apart", sph, xsst::sphere({0, 0, 2}, 1), {}, {Z}, 0, 0, true});
    for (double d : {1e-2, 1e-4}) {
        const double x = 1 - d / 2, y = std::sqrt(1 - x * x);
        std::vector<Piece> lines;
        for (double s : {-1.0, 1.0})
            lines.push_back({[=](double t) { return P3{x, s * y, t}; }, -1, 1});
        // Tilted at 1e-4 apart, the sub-pairs between the lines stay
        // unresolved at the depth budget and their loose points are paired
        // with the point in front, not with the one abreast on the other
        // line (chord square to both tangents).
        out.push_back({"unit cylinders, parallel axes 2 - " + num(d) + " apart",
                       xsst::cyl({0, 0, -1}, {0, 0, 1}, 1),
                       xsst::cyl({2 - d, 0, -1}, {2 - d, 0, 1}, 1),
                       lines,
                       {},
                       0,
                       2,
                       false});
    }
    // y^2 + z^2 = 1 and x^2 + z^2 = 1: the ellipses x = +-y, crossing where
    // the cylinders touch.
    std::vector<Piece> ellipses;
    for (double s : {-1.0, 1.0})
        ellipses.push_back({[=](double t) {
                                return P3{s * std::cos(t), std::cos(t), std::sin(t)};
                            },
                            0, 2 * kPi});
    out.push_back({"unit cylinders, perpendicular axes",
                   xsst::cyl({-2, 0, 0}, {2, 0, 0}, 1),
                   xsst::cyl({0, -2, 0}, {0, 2, 0}, 1),
                   ellipses,
                   {{0, 0, 1}, {0, 0, -1}},
                   -1,
                   -1,
                   false});
    // y^2 + z^2 = 1 and x^2 + z^2 = 1/4: a loop on each side of y = 0.
    std::vector<Piece> loops;
    for (double s : {-1.0, 1.0})
        loops.push_back({[=](double t) {
                             const double z = 0.5 * std::sin(t);
                             return P3{0.5 * std::cos(t), s * std::sqrt(1 - z * z), z};
                         },
                         0, 2 * kPi});
    out.push_back({"cylinders of radii 1 and 0.5, perpendicular axes",
                   xsst::cyl({-2, 0, 0}, {2, 0, 0}, 1),
                   xsst::cyl({0, -2, 0}, {0, 2, 0}, 0.5),
                   loops,
                   {},
                   2,
                   0,
                   false});
    // The plane through the axis tilted by th: semi-axes r and r / cos th.
    const double th = kPi / 6, r = 0.8;
    out.push_back(
        {"oblique plane and a cylinder",
         xsst::plane({0, 0, 0}, {std::sin(th), 0, std::cos(th)}),
         xsst::cyl({0, 0, -2}, {0, 0, 2}, r),
         {{[=](double t) {
               return P3{r * std::cos(t), r * std::sin(t), -std::tan(th) * r * std::cos(t)};
           },
           0, 2 * kPi}},
         {},
         1,
         0,
         false});
    return out;
}

// The rows as they stand and turned about z by 0.7, then about y by 0.4,
// which puts the seams and poles anywhere along the curves.
std::vector<Row> placements()
{
    std::vector<Row> out = rows();
    const double ca = std::cos(0.7), sa = std::sin(0.7), cb = std::cos(0.4), sb = std::sin(0.4);
    auto R = [=](const P3& p) {
        const P3 q{ca * p[0] - sa * p[1], sa * p[0] + ca * p[1], p[2]};
        return P3{cb * q[0] + sb * q[2], q[1], -sb * q[0] + cb * q[2]};
    };
    for (Row r : rows()) {
        r.name += ", tilted";
        r.a.a = R(r.a.a), r.a.b = R(r.a.b);
        r.b.a = R(r.b.a), r.b.b = R(r.b.b);
        for (Piece& p : r.form) p.at = [R, f = p.at](double t) { return R(f(t)); };
        for (P3& q : r.pts) q = R(q);
        out.push_back(r);
    }
    return out;
}

KV_SURFACE* make(const Surf& s, bool general)
{
    KV_SURFACE* srf = s.make();
    if (srf && general) srf->stype = 0;
    return srf;
}

P3 at(KV_CURVE* c, double t)
{
    P3 X{};
    kv_eval_crv_pt(t, c, X.data());
    return X;
}

// What both routes are held to: the curves on both surfaces and on the
// closed form, the closed form covered, the points where the surfaces
// touch and nowhere else.
void check_row(const Row& r, const std::vector<KV_CURVE*>& crvs, const std::vector<P3>& pts)
{
    std::vector<Piece> spans;
    for (KV_CURVE* c : crvs) add_spans(c, &spans);
    const Curves form(r.form, 128), found(spans, 8);
    double off = 0;
    for (const Piece& m : spans)
        for (int i = 0; i <= 8; ++i) {
            const P3 X = m.at(m.t0 + (m.t1 - m.t0) * i / 8);
            off = std::fmax(off, std::fmax(std::fabs(r.a.f(X)), std::fabs(r.b.f(X))));
            off = std::fmax(off, form.dist(X));
        }
    EXPECT_LT(off, kFtol) << "a result curve leaves a surface or the closed form";
    int missing = 0, extra = 0;
    for (const Piece& p : r.form)
        for (int i = 0; i <= 200; ++i)
            missing += found.dist(p.at(p.t0 + (p.t1 - p.t0) * i / 200)) >= kFtol;
    for (const P3& P : pts) {
        EXPECT_LT(std::fmax(std::fabs(r.a.f(P)), std::fabs(r.b.f(P))), kFtol);
        double d = 1e300;
        for (const P3& Q : r.pts) d = std::fmin(d, xsst::dist(P, Q));
        extra += d >= kFtol;
    }
    for (const P3& Q : r.pts) {
        double d = 1e300;
        for (const P3& P : pts) d = std::fmin(d, xsst::dist(P, Q));
        missing += d >= kFtol;
    }
    EXPECT_EQ(missing, 0) << "samples of the closed form or touching points missing";
    EXPECT_EQ(extra, 0) << "points where the surfaces do not touch";
}

// Every row, with its analytic types and typed general: f(row, surface
// A, surface B) under the row's trace; the surfaces are f's.
void each_case(const std::function<void(const Row&, KV_SURFACE*, KV_SURFACE*)>& f)
{
    kv_init();
    for (const Row& r : placements())
        for (bool general : {false, true}) {
            SCOPED_TRACE(r.name + (general ? ", typed general" : ""));
            f(r, make(r.a, general), make(r.b, general));
        }
}

TEST(XSrfSrfQuad, ThreeDRouteAgainstClosedForms)
{
    each_case([](const Row& r, KV_SURFACE* A, KV_SURFACE* B) {
        xsst::Pair p(A, B, kFtol);
        int st = 0;
        kv_x_srf_srf(p.h, 0.0, nullptr, 1, &st);
        EXPECT_EQ(st, 0);
        EXPECT_TRUE(!p.h->x_crvs_ov || p.h->x_crvs_ov->n == 0);
        std::vector<KV_CURVE*> crvs;
        int closed = 0, open = 0;
        for (KV_CRVS* n = p.h->x_crvs ? p.h->x_crvs->crvs0 : nullptr; n; n = n->next) {
            crvs.push_back(n->crv);
            double d[2];
            ASSERT_GE(kv_crv_domain(n->crv, d), 0);
            ++(xsst::dist(at(n->crv, d[0]), at(n->crv, d[1])) < kFtol ? closed : open);
        }
        std::vector<P3> pts;
        for (int i = 0; i < p.npts(); ++i) pts.push_back(p.pt(i));
        check_row(r, crvs, pts);
        if (r.closed >= 0) {
            EXPECT_EQ(closed, r.closed);
            EXPECT_EQ(open, r.open);
        } else {
            EXPECT_GE(closed + open, 1);
        }
    });
}

// A working header over two surfaces it owns.
struct Work {
    KV_SURFACE* A;
    KV_SURFACE* B;
    KV_XSS_HEADER* h;
    Work(KV_SURFACE* a, KV_SURFACE* b)
        : A(a), B(b), h(kv_bld_xss_header(a, b, kv_tol_dist, kFtol, nullptr, nullptr, nullptr))
    {}
    ~Work()
    {
        KV_OB* obs[3] = {h, A, B};
        for (KV_OB* ob : obs) kv_delete(&ob);
    }
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
};

// The largest distance of the surface's points along the parameter curve
// from the 3-D curve.
double pcrv_off(KV_CURVE* pcrv, KV_SURFACE* srf, const Curves& crv)
{
    std::vector<Piece> spans;
    add_spans(pcrv, &spans);
    double worst = 0;
    for (const Piece& p : spans)
        for (int i = 0; i <= 8; ++i) {
            const P3 uv = p.at(p.t0 + (p.t1 - p.t0) * i / 8);
            P3 S;
            kv_eval_srf_pt(uv[0], uv[1], srf, S.data());
            worst = std::fmax(worst, crv.dist(S));
        }
    return worst;
}

TEST(XSrfSrfQuad, HeaderRouteAgainstClosedForms)
{
    each_case([](const Row& r, KV_SURFACE* A, KV_SURFACE* B) {
        Work w(A, B);
        ASSERT_NE(w.h, nullptr);
        int st = 0;
        kv_x_srf_srf_eps(w.h, nullptr, 1, &st);
        EXPECT_EQ(st, 0);
        std::vector<KV_CURVE*> crvs;
        struct End {
            P3 X;
            int V_id;
        };
        std::vector<End> ends;
        for (KV_XSS_CSEG* c : kvtest::ring(w.h->cseg0)) {
            ASSERT_TRUE(c->crv && c->pcrvA && c->pcrvB);
            crvs.push_back(c->crv);
            double d[2];
            ASSERT_GE(kv_crv_domain(c->crv, d), 0);
            ends.push_back({at(c->crv, d[0]), c->V_id0});
            ends.push_back({at(c->crv, d[1]), c->V_id1});
            // The fit tests three samples per span and rates a curve by
            // twice its largest sampled error: a parameter curve may stand
            // off the 3-D curve by up to that between its samples.
            std::vector<Piece> spans;
            add_spans(c->crv, &spans);
            const Curves crv(spans, 8);
            EXPECT_LT(pcrv_off(c->pcrvA, w.A, crv), kFtol);
            EXPECT_LT(pcrv_off(c->pcrvB, w.B, crv), kFtol);
        }
        for (size_t i = 0; i < ends.size(); ++i)
            for (size_t j = i + 1; j < ends.size(); ++j)
                if (xsst::dist(ends[i].X, ends[j].X) < kFtol) {
                    EXPECT_EQ(ends[i].V_id, ends[j].V_id);
                }
        std::vector<P3> pts;
        for (KV_XSS_REFPT* q : kvtest::ring(w.h->refpt0)) {
            pts.push_back({q->Va[0], q->Va[1], q->Va[2]});
            if (r.tangent) {
                EXPECT_EQ(std::abs(q->ptype), 1);
            }
        }
        check_row(r, crvs, pts);
    });
}

// The smallest form of the tilted parallel cylinders' loose points: an end
// abreast of the start (the chord square to a tangent, its cosine positive
// only by rounding) is not ahead of it; the end in front is its partner.
// Either tangent alone square to the chord rules the end out.
TEST(XSrfSrfQuad, LoosePointAbreastIsNotAhead)
{
    const P3 square{1e-17, 0, 1}, turned{0.6, 0, 0.8};
    const P3 cases[][2] = {{square, square}, {square, turned}, {turned, square}};
    KV_SSI_TPT blank{};
    for (const auto& c : cases) {
        auto pt = [&](double x, double z, const P3& T, int type) {
            KV_SSI_TPT* t = kv_ssi_tpt_dup(&blank);
            t->P[0] = x, t->P[2] = z;
            for (int k = 0; k < 3; ++k) t->T[k] = T[k];
            t->type = type;
            return t;
        };
        KV_SSI_TPT* start = pt(0, 0, c[0], -1);
        KV_SSI_TPT* pool = nullptr;
        KV_SSI_TPT* abreast = pt(0.02, 0, c[1], 1);
        KV_SSI_TPT* ahead = pt(0, 0.06, square, 1);
        for (KV_SSI_TPT* t : {abreast, ahead}) kv_ring_add_node(t, &pool);
        EXPECT_EQ(kv_ssi_nearest_partner(start, pool), ahead);
        kv_free_ssi_pt_ring(&start);
        kv_free_ssi_pt_ring(&pool);
    }
}

}  // namespace

}  // namespace x_srf_srf_quad_test
