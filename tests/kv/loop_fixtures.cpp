// loop_fixtures.cpp: trimmed faces on the plane and their sampled oracle.
#include "loop_fixtures.h"

#include <algorithm>
#include <cmath>

#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_ob.h"
#include "kv_curve_util.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace kvtest {

// Control points are passed flat as au, av, bu, bv. With knots {0, 1} and degree 1, the count
// follows the rule used throughout: points + degree - 1 knots, so 2 points take 2 knots.
KV_SPLINE* seg2(double au, double av, double bu, double bv)
{
    return make_spline(2, 1, {0, 1}, {au, av, bu, bv});
}

// The middle control point is the corner where the end tangents meet, given here undivided and
// unmultiplied next to its weight sqrt(1/2); the end weights are 1. About (4, 4) with r 2, q0 0
// and dir 1 the points are (6, 4), (6, 6) and (4, 6). q0 may be negative.
KV_SPLINE* quarter(double cu, double cv, double r, int q0, int dir)
{
    const double pi2 = std::acos(-1.0) / 2;
    const double a0 = q0 * pi2, a1 = (q0 + dir) * pi2;
    const double w = std::sqrt(0.5);
    const double P0[2] = {cu + r * std::cos(a0), cv + r * std::sin(a0)};
    const double P2[2] = {cu + r * std::cos(a1), cv + r * std::sin(a1)};
    const double P1[2] = {cu + r * (std::cos(a0) + std::cos(a1)),
                          cv + r * (std::sin(a0) + std::sin(a1))};
    return make_spline(2, 2, {0, 0, 1, 1}, {P0[0], P0[1], 1, P1[0], P1[1], w, P2[0], P2[1], 1}, 1);
}

KV_SPLINE* spl2(int m, const std::vector<double>& knots, const std::vector<double>& pts)
{
    return make_spline(2, m, knots, pts);
}

// Needs m + 1 points: the knots are m zeros followed by m ones, for instance {0, 0, 0, 1, 1, 1}
// for a cubic on four points.
KV_SPLINE* bez2(int m, const std::vector<double>& pts)
{
    std::vector<double> k(static_cast<size_t>(m), 0.0);
    k.insert(k.end(), static_cast<size_t>(m), 1.0);
    return make_spline(2, m, k, pts);
}

// Swaps only the first two coordinates, so a rational point keeps its weight. Nodes without a
// control point are passed over, and the box is recomputed because its axes have changed places
// too.
void transpose(KV_SPLINE* bs)
{
    for (KV_NODE* nd = bs->node0; nd; nd = nd->next)
        if (nd->Pw) std::swap(nd->Pw[0], nd->Pw[1]);
    kv_update_box(bs);
}

KV_BOUNDARY* spline_loop(const std::vector<std::vector<KV_SPLINE*>>& edges, int btype,
                         KV_FACE* face)
{
    // Stays on the first edge built, which is handed to each later kv_bld_tedge as the ring to
    // join and at last to the boundary.
    KV_TEDGE* first = nullptr;
    for (const auto& members : edges) {
        KV_CURVE* crv = kv_crv_new(2);
        for (KV_SPLINE* bs : members) kv_crv_add_bs(crv, bs);
        kv_update_box(crv);
        KV_TEDGE* te = kv_bld_tedge(first, nullptr, nullptr, nullptr, 0, 0, -1, 1, crv, 0, nullptr);
        if (!first) first = te;
    }
    KV_BOUNDARY* at = face && face->ob ? face->ob : nullptr;
    KV_BOUNDARY* bnd = kv_bld_boundary(at, nullptr, face, btype, first);
    // Only the first loop becomes the face's head. Callers must therefore add the outer loop
    // before the holes, since oracle_class takes the first polygon as the outer one.
    if (face && !face->ob) face->ob = bnd;
    kv_update_box(bnd);
    return bnd;
}

KV_FACE* bare_face(double u0, double u1, double v0, double v1)
{
    return kv_bld_face(nullptr, nullptr, nullptr, plane_srf(u0, u1, v0, v1), 0, 0, nullptr);
}

KV_FACE* mixed_face(int transposed)
{
    KV_FACE* face = bare_face(-2, 8, -2, 8);
    // Runs counter-clockwise from (0, 0) while both holes run clockwise. The control points of
    // each member never turn back in u or v, which keeps the member monotone; keep this, and the
    // matching end points, when changing a coordinate.
    std::vector<std::vector<KV_SPLINE*>> outer = {
        {seg2(0, 0, 4, 0), bez2(3, {4, 0, 5, 0, 6, 1, 6, 2})},
        {seg2(6, 2, 6, 3), seg2(6, 3, 6, 4), quarter(4, 4, 2, 0, 1)},
        {seg2(4, 6, 0, 6)},
        {spl2(3, {0, 0, 0, 1, 2, 3, 3, 3}, {0, 6, 0, 5, -0.2, 4, -0.5, 3, -0.8, 1, -1, 0}),
         seg2(-1, 0, 0, 0)},
    };
    std::vector<std::vector<KV_SPLINE*>> circle = {
        {quarter(2, 3, 0.8, 0, -1), quarter(2, 3, 0.8, -1, -1)},
        {quarter(2, 3, 0.8, -2, -1), quarter(2, 3, 0.8, -3, -1)},
    };
    std::vector<std::vector<KV_SPLINE*>> tri = {
        {seg2(3.5, 1, 3.8, 2)}, {seg2(3.8, 2, 4.6, 1.2)}, {seg2(4.6, 1.2, 3.5, 1)}};
    for (auto* loop : {&outer, &circle, &tri})
        for (auto& e : *loop)
            for (KV_SPLINE* bs : e)
                if (transposed) transpose(bs);
    if (transposed) {
        // Exchanging the coordinates turns every loop around: walk it back.
        for (auto* loop : {&outer, &circle, &tri}) {
            // The reversal has three levels: the edges of the loop, the members of each edge, and
            // the parameter direction of each member. Leaving one out would break the chain of end
            // points.
            std::reverse(loop->begin(), loop->end());
            for (auto& e : *loop) {
                std::reverse(e.begin(), e.end());
                for (KV_SPLINE*& bs : e) {
                    KV_SPLINE* r = nullptr;
                    std::vector<double> k = knots_of(bs), p = points_of(bs);
                    const int np = bs->rat ? 3 : 2;
                    std::vector<double> kr(k.rbegin(), k.rend()), pr;
                    // Negating the reversed knots makes them ascend again: {0, 0, 0, 1, 2, 3, 3,
                    // 3} becomes {-3, -3, -3, -2, -1, 0, 0, 0}. A transposed member over [0, 1]
                    // thus ends up over [-1, 0].
                    for (double& x : kr) x = -x;
                    // Copies whole points from last to first, np numbers at a time, so that each
                    // weight stays with its point.
                    for (size_t i = p.size() / np; i-- > 0;)
                        pr.insert(pr.end(), p.begin() + i * np, p.begin() + (i + 1) * np);
                    r = make_spline(2, bs->m, kr, pr, bs->rat);
                    KV_OB* ob = bs;
                    kv_delete(&ob);
                    // bs refers to the table entry, so the loops built below receive the reversed
                    // spline and not the deleted one.
                    bs = r;
                }
            }
        }
    }
    spline_loop(outer, 0, face);
    spline_loop(circle, 1, face);
    spline_loop(tri, 1, face);
    return face;
}

std::vector<Poly> sample_loops(KV_FACE* face, int per_member)
{
    std::vector<Poly> out;
    for (KV_BOUNDARY* b : bnds_of(face)) {
        Poly p;
        for (KV_TEDGE* te : edges_of(b)) {
            KV_SPLINE* bs = te->pedge->bs0;
            for (int i = 0; i < te->pedge->nbs; ++i, bs = bs->next) {
                const double t0 = t0_of(bs), t1 = t1_of(bs);
                for (int j = 0; j < per_member; ++j) {
                    // The end parameter is left out because the next member starts at that point;
                    // the last point joins the first through the wrap-around in the polygon
                    // functions.
                    const std::vector<double> P = eval(bs, t0 + (t1 - t0) * j / per_member);
                    p.push_back({P[0], P[1]});
                }
            }
        }
        out.push_back(p);
    }
    return out;
}

int winding(const Poly& p, double u, double v)
{
    int w = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const auto& a = p[i];
        const auto& b = p[(i + 1) % p.size()];
        const double cross = (b[0] - a[0]) * (v - a[1]) - (u - a[0]) * (b[1] - a[1]);
        // An upward edge counts its lower end but not its upper one, and a downward edge the
        // reverse, so a vertex level with v is not counted twice and horizontal edges add nothing.
        if (a[1] <= v) {
            if (b[1] > v && cross > 0) ++w;
        } else if (b[1] <= v && cross < 0) {
            --w;
        }
    }
    return w;
}

double poly_dist(const Poly& p, double u, double v)
{
    double best = 1e300;
    for (size_t i = 0; i < p.size(); ++i) {
        const auto& a = p[i];
        const auto& b = p[(i + 1) % p.size()];
        const double du = b[0] - a[0], dv = b[1] - a[1];
        const double l2 = du * du + dv * dv;
        // A zero-length edge is treated as its start point, avoiding a division by zero.
        double s = l2 > 0 ? ((u - a[0]) * du + (v - a[1]) * dv) / l2 : 0;
        s = std::clamp(s, 0.0, 1.0);
        best = std::min(best, std::hypot(u - a[0] - s * du, v - a[1] - s * dv));
    }
    return best;
}

int oracle_class(const std::vector<Poly>& loops, double u, double v)
{
    // Any non-zero winding counts as inside, so the direction of a loop does not matter. In
    // mixed_face the point (2, 3) is inside the outer loop but also in the circle, giving 0.
    if (loops.empty() || winding(loops[0], u, v) == 0) return 0;
    for (size_t i = 1; i < loops.size(); ++i)
        if (winding(loops[i], u, v) != 0) return 0;
    return 1;
}

std::vector<double> oracle_cuts(const std::vector<Poly>& loops, int ax, double c)
{
    std::vector<double> out;
    for (const Poly& p : loops)
        for (size_t i = 0; i < p.size(); ++i) {
            const auto& a = p[i];
            const auto& b = p[(i + 1) % p.size()];
            // A vertex exactly on the line is counted by the edge leaving it, not by the one
            // arriving; an edge lying along the line adds nothing. In both accepted cases the ends
            // differ in x[ax], so the division below is defined.
            if ((a[ax] - c) * (b[ax] - c) < 0 || (a[ax] == c && b[ax] != c)) {
                const double s = (c - a[ax]) / (b[ax] - a[ax]);
                out.push_back(a[1 - ax] + s * (b[1 - ax] - a[1 - ax]));
            }
        }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<double> member_cuts(KV_FACE* face, int ax, double c, int samples)
{
    std::vector<double> out;
    for (KV_BOUNDARY* b : bnds_of(face))
        for (KV_TEDGE* te : edges_of(b)) {
            KV_SPLINE* bs = te->pedge->bs0;
            for (int i = 0; i < te->pedge->nbs; ++i, bs = bs->next) {
                const double t0 = t0_of(bs), t1 = t1_of(bs);
                auto f = [&](double t) { return eval(bs, t)[static_cast<size_t>(ax)] - c; };
                double a = t0, fa = f(a);
                for (int j = 1; j <= samples; ++j) {
                    const double b2 = t0 + (t1 - t0) * j / samples, fb = f(b2);
                    // Zero is grouped with the positive side, so a root falling on a sample is
                    // found once. Two crossings between neighbouring samples cancel and go
                    // unnoticed, which is what the sample count must prevent.
                    if ((fa < 0) != (fb < 0)) {
                        double lo = a, hi = b2;
                        for (int k = 0; k < 200 && lo < hi; ++k) {
                            const double mid = 0.5 * (lo + hi);
                            // Stops when no double lies strictly between lo and hi; lo keeps the
                            // sign of fa throughout.
                            if (mid <= lo || mid >= hi) break;
                            ((f(mid) < 0) == (fa < 0) ? lo : hi) = mid;
                        }
                        out.push_back(eval(bs, 0.5 * (lo + hi))[static_cast<size_t>(1 - ax)]);
                    }
                    a = b2, fa = fb;
                }
            }
        }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::array<double, 2>> vertices_of(KV_FACE* face)
{
    std::vector<std::array<double, 2>> out;
    for (KV_BOUNDARY* b : bnds_of(face))
        for (KV_TEDGE* te : edges_of(b)) {
            KV_SPLINE* bs = te->pedge->bs0;
            for (int i = 0; i < te->pedge->nbs; ++i, bs = bs->next) {
                // Takes just the start of each member, as its end is the start of the next in a
                // closed loop. The coordinates are read without dividing by a weight, which suits
                // the fixtures' arcs, whose end weights are 1.
                const double* p = bs->node0->Pw;
                out.push_back({p[0], p[1]});
            }
        }
    return out;
}

std::vector<double> values_of(KV_CP_LIST* list)
{
    std::vector<double> out;
    // A null list yields no values; otherwise the walk ends at n points or at the end of the
    // chain, whichever comes first.
    if (!list) return out;
    KV_CPOINT* p = list->cp1;
    for (int i = 0; i < list->n && p; ++i, p = p->next) out.push_back(p->P[0]);
    return out;
}

}  // namespace kvtest
