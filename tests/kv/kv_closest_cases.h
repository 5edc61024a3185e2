// kv_closest_cases.h: the curves and query points of the closest-point and
// curve-evaluation benchmarks, shared with the untimed check that runs the
// same queries against a reference: dense sampling of every span refined by
// a golden-section search, written apart from the kernel's candidate search.
//
// Curves (3-D, clamped): 64-point cubics and quintics, polynomial and
// rational, uneven inner knots; a rational circle of four quarter arcs; a
// curve of three cubic members.  Each comes as plain knot, multiplicity,
// point and weight arrays (for another kernel) and as a kernel object.
// Points: on the curve, near it (0.05 off) and far from it (about 20 off).
#pragma once

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"

namespace kvcases {

// One spline in plain arrays.
struct SplineDesc {
    int degree = 0;
    bool rational = false;
    std::vector<double> pts;      // x, y, z per point
    std::vector<double> weights;  // one per point
    std::vector<double> knots;    // distinct values
    std::vector<int> mults;
};

struct Case {
    std::string name;
    std::vector<SplineDesc> members;
    KV_OB* ob = nullptr;  // a KV_SPLINE for one member, else a KV_CURVE
    std::vector<std::vector<double>> points;
};

inline KV_SPLINE* build_spline(const SplineDesc& d)
{
    const int m = d.degree, np = static_cast<int>(d.weights.size()), n = np - m;
    KV_SPLINE* bs = kv_bld_bs(3, nullptr, nullptr, 0, m, n, d.rational ? 1 : 0, 0);
    if (!bs) return nullptr;
    // The node list holds the knot vector without its two outermost knots.
    std::vector<double> flat;
    for (size_t i = 0; i < d.knots.size(); ++i)
        for (int k = 0; k < d.mults[i]; ++k) flat.push_back(d.knots[i]);
    KV_NODE* nd = kv_bs_first_node(bs);
    double* shared = nullptr;
    for (size_t i = 1; i + 1 < flat.size() && nd; ++i, nd = nd->next) {
        if (!shared || *shared != flat[i]) {
            shared = static_cast<double*>(kv_alloc(sizeof(double)));
            *shared = flat[i];
        }
        nd->t = shared;
    }
    nd = bs->node0;
    for (int i = 0; i < np; ++i, nd = nd->next) {
        for (int c = 0; c < 3; ++c) nd->Pw[c] = d.pts[3 * static_cast<size_t>(i) + c];
        if (d.rational) nd->Pw[3] = d.weights[static_cast<size_t>(i)];
    }
    kv_bs_set_box(bs);
    return bs;
}

inline SplineDesc wavy(int degree, bool rational, int points, unsigned seed, double x0)
{
    SplineDesc d;
    d.degree = degree;
    d.rational = rational;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0), w(0.6, 1.8);
    for (int i = 0; i < points; ++i) {
        d.pts.push_back(x0 + 0.5 * i + 0.3 * u(rng));
        d.pts.push_back(std::sin(0.4 * i) + 0.2 * u(rng));
        d.pts.push_back(u(rng));
        d.weights.push_back(rational ? w(rng) : 1.0);
    }
    const int spans = points - degree;
    double x = 0.0;
    d.knots.push_back(x);
    d.mults.push_back(degree + 1);
    for (int i = 1; i < spans; ++i) {
        x += 1.0 + 0.4 * std::sin(1.7 * i);
        d.knots.push_back(x);
        d.mults.push_back(1);
    }
    d.knots.push_back(x + 1.0);
    d.mults.push_back(degree + 1);
    return d;
}

// The circle of radius r about (cx, cy, 0) in the plane z = 0: four
// quadratic quarter arcs.
inline SplineDesc circle(double cx, double cy, double r)
{
    SplineDesc d;
    d.degree = 2;
    d.rational = true;
    const double h = std::sqrt(0.5);
    const double xy[9][2] = {{1, 0},   {1, 1},  {0, 1},  {-1, 1}, {-1, 0},
                             {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    for (int i = 0; i < 9; ++i) {
        d.pts.push_back(cx + r * xy[i][0]);
        d.pts.push_back(cy + r * xy[i][1]);
        d.pts.push_back(0.0);
        d.weights.push_back(i % 2 ? h : 1.0);
    }
    d.knots = {0, 1, 2, 3, 4};
    d.mults = {3, 2, 2, 2, 3};
    return d;
}

// The point of ob at t.
inline std::vector<double> point_at(KV_OB* ob, double t)
{
    std::vector<double> P(3);
    kv_eval1_0(t, ob, P.data());
    return P;
}

inline void add_points(Case* c, unsigned seed, int each)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    double dom[2];
    kv_domain(c->ob, dom);
    std::uniform_real_distribution<double> t(dom[0], dom[1]);
    for (int k = 0; k < each; ++k) {
        const std::vector<double> on = point_at(c->ob, t(rng));
        c->points.push_back(on);
        std::vector<double> near = on, far = on;
        for (int i = 0; i < 3; ++i) {
            near[i] += 0.05 * u(rng);
            far[i] += 20.0 * u(rng);
        }
        c->points.push_back(near);
        c->points.push_back(far);
    }
}

// The cases with `each` points of every kind; the caller deletes the
// objects (free_cases).
inline std::vector<Case> make_cases(int each)
{
    std::vector<Case> out;
    for (int degree : {3, 5})
        for (int rational : {0, 1}) {
            Case c;
            c.name = "degree " + std::to_string(degree) + (rational ? " rational" : "");
            c.members.push_back(wavy(degree, rational != 0, 64, 42u + degree, 0.0));
            c.ob = build_spline(c.members[0]);
            out.push_back(c);
        }
    Case circ;
    circ.name = "circle";
    circ.members.push_back(circle(1.0, -2.0, 3.0));
    circ.ob = build_spline(circ.members[0]);
    out.push_back(circ);
    Case multi;
    multi.name = "three members";
    KV_CURVE* crv = nullptr;
    for (int i = 0; i < 3; ++i) {
        SplineDesc d = wavy(3, i == 1, 12, 7u + i, 0.0);
        // Each member starts where the one before ends.
        if (i > 0) {
            const SplineDesc& prev = multi.members.back();
            const size_t last = prev.pts.size() - 3;
            const double dx = prev.pts[last] - d.pts[0], dy = prev.pts[last + 1] - d.pts[1],
                         dz = prev.pts[last + 2] - d.pts[2];
            for (size_t k = 0; k < d.pts.size(); k += 3) {
                d.pts[k] += dx;
                d.pts[k + 1] += dy;
                d.pts[k + 2] += dz;
            }
        }
        multi.members.push_back(d);
        KV_SPLINE* bs = build_spline(d);
        if (!crv)
            crv = kv_crv_from_bs(bs);
        else
            kv_crv_add_bs(crv, bs);
    }
    multi.ob = crv;
    out.push_back(multi);
    unsigned seed = 100;
    for (Case& c : out) add_points(&c, seed++, each);
    return out;
}

inline void free_cases(std::vector<Case>* cases)
{
    for (Case& c : *cases) kv_delete(&c.ob);
    cases->clear();
}

inline double dist_at(KV_OB* ob, double t, const double* p)
{
    double Q[3];
    if (kv_eval1_0(t, ob, Q) < 0) return HUGE_VAL;
    return std::sqrt((Q[0] - p[0]) * (Q[0] - p[0]) + (Q[1] - p[1]) * (Q[1] - p[1]) +
                     (Q[2] - p[2]) * (Q[2] - p[2]));
}

// The reference distance from p to one spline: `per` samples on every
// span, then a golden-section search between the best sample's neighbours.
inline double reference_dist_bs(KV_SPLINE* bs, const double* p, int per = 64)
{
    std::vector<double> ts;
    for (KV_NODE* s = bs->node0; s && s != bs->noden; s = s->next) {
        if (!(*s->t < *s->next->t)) continue;
        for (int i = 0; i < per; ++i) ts.push_back(*s->t + (*s->next->t - *s->t) * i / per);
    }
    ts.push_back(*bs->noden->t);
    size_t best = 0;
    double bd = HUGE_VAL;
    for (size_t i = 0; i < ts.size(); ++i) {
        const double d = dist_at(bs, ts[i], p);
        if (d < bd) bd = d, best = i;
    }
    double a = ts[best > 0 ? best - 1 : 0], b = ts[best + 1 < ts.size() ? best + 1 : best];
    const double g = 0.5 * (std::sqrt(5.0) - 1.0);
    double x1 = b - g * (b - a), x2 = a + g * (b - a);
    double f1 = dist_at(bs, x1, p), f2 = dist_at(bs, x2, p);
    for (int k = 0; k < 200 && b - a > 1e-15 * (1.0 + std::fabs(a)); ++k) {
        if (f1 < f2) {
            b = x2, x2 = x1, f2 = f1;
            x1 = b - g * (b - a);
            f1 = dist_at(bs, x1, p);
        } else {
            a = x1, x1 = x2, f1 = f2;
            x2 = a + g * (b - a);
            f2 = dist_at(bs, x2, p);
        }
    }
    return std::fmin(bd, std::fmin(f1, f2));
}

// The same over every member of a curve.
inline double reference_dist(KV_OB* ob, const double* p)
{
    if (kv_type(ob) == KV_SPLINE_ID) return reference_dist_bs(static_cast<KV_SPLINE*>(ob), p);
    KV_CURVE* crv = static_cast<KV_CURVE*>(ob);
    double best = HUGE_VAL;
    KV_SPLINE* bs = crv->bs0;
    for (int i = 0; i < crv->nbs; ++i, bs = bs->next)
        best = std::fmin(best, reference_dist_bs(bs, p));
    return best;
}

// An answer is wrong when it lies farther than the reference by more than
// a relative hair.
inline bool is_wrong(double got, double ref)
{
    return !(got <= ref + 1e-9 * (1.0 + ref));
}

}  // namespace kvcases
