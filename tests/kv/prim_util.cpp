// prim_util.cpp: volumes, analytic distances and naked edges of shells.
#include "prim_util.h"

#include <cmath>
#include <vector>

#include "face_shell_fixtures.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_te_sing.h"
#include "kv/object/base/kv_vec.h"

namespace kvtest {

namespace {

// Nodes and weights of the four-point Gauss-Legendre rule on [-1, 1], exact for polynomials up to
// degree 7. The integrals below map a node x to a + h * (1 + x), with a the start of a piece and h
// half its width, and multiply the weight by h.
const double kX[4] = {-0.8611363115940526, -0.3399810435848563, 0.3399810435848563,
                      0.8611363115940526};
const double kW[4] = {0.3478548451374538, 0.6521451548625461, 0.6521451548625461,
                      0.3478548451374538};

// Breaks of one direction, each span cut into `sub` pieces.
std::vector<double> pieces(const double* breaks, int n, int sub)
{
    // Needs n + 1 breaks and returns n * sub + 1 values. Breaks 0, 2, 3 with sub = 2 give 0, 1, 2,
    // 2.5, 3. The final break is pushed as it stands, so the range ends on it without rounding.
    std::vector<double> out;
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < sub; ++k)
            out.push_back(breaks[i] + (breaks[i + 1] - breaks[i]) * k / sub);
    out.push_back(breaks[n]);
    return out;
}

// One loop of straight degree-1 p-curves spanning the whole domain.
bool untrimmed(KV_FACE* f)
{
    KV_BOUNDARY* b = f->ob;
    // The loops form a ring, so a loop that is not its own successor means there are holes or
    // further loops.
    if (!b || b->next != b) return false;
    KV_TEDGE* te = b->te0;
    // Starts inside out, so the first control point sets both bounds.
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    do {
        KV_SPLINE* bs = te->pedge->bs0;
        do {
            if (bs->m != 1) return false;
            for (KV_NODE* nd = bs->node0; nd; nd = nd->next)
                for (int k = 0; k < 2; ++k) {
                    lo[k] = std::fmin(lo[k], nd->Pw[k]);
                    hi[k] = std::fmax(hi[k], nd->Pw[k]);
                }
            bs = bs->next;
        } while (bs != te->pedge->bs0);
        te = te->next;
    } while (te != b->te0);
    double d[4];
    kv_domain(f->srf, d);
    const double e = 1e-9 * (1 + std::fabs(d[2] - d[0]) + std::fabs(d[3] - d[1]));
    // Only the bounding box is compared, so a triangle over three corners of the domain passes
    // too. The caller must add covers_domain before treating the face as whole.
    return std::fabs(lo[0] - d[0]) <= e && std::fabs(lo[1] - d[1]) <= e &&
           std::fabs(hi[0] - d[2]) <= e && std::fabs(hi[1] - d[3]) <= e;
}

// A degree-1 patch on a parallelogram (whatever its stype): flat, with
// constant Su x Sv, so trimmed faces on it take the plane branch.
bool parallelogram_srf(KV_SURFACE* srf)
{
    if (srf->mu != 1 || srf->mv != 1 || srf->nu != 1 || srf->nv != 1) return false;
    double d[4], P[4][3];
    kv_domain(srf, d);
    const double uv[4][2] = {{d[0], d[1]}, {d[2], d[1]}, {d[2], d[3]}, {d[0], d[3]}};
    for (int k = 0; k < 4; ++k) kv_eval2_0(uv[k][0], uv[k][1], srf, P[k]);
    double gap = 0, size = 0;
    for (int c = 0; c < 3; ++c) {
        // Opposite corners of a parallelogram have equal sums, because its diagonals share a
        // midpoint. The trapezoid (0,0), (4,0), (3,2), (1,2) has sums (3,2) and (5,2), a gap of 2,
        // and is refused.
        gap = std::fmax(gap, std::fabs(P[0][c] + P[2][c] - P[1][c] - P[3][c]));
        size = std::fmax(size, std::fabs(P[2][c] - P[0][c]) + std::fabs(P[3][c] - P[1][c]));
    }
    // The allowance grows with the diagonals, so large patches aren't rejected for rounding alone.
    return gap <= 1e-12 * (1 + size);
}

// Green's theorem: the area the face's loops enclose in its parameter
// plane (outer loops counter-clockwise, holes clockwise).
double loop_area(KV_FACE* f)
{
    // The face must have at least one loop, as both do-while rings are entered without a test.
    double area = 0;
    KV_BOUNDARY* b = f->ob;
    do {
        KV_TEDGE* te = b->te0;
        do {
            double d[2];
            kv_domain(te->pedge, d);
            const int sub = 64;
            for (int k = 0; k < sub; ++k) {
                const double a = d[0] + (d[1] - d[0]) * k / sub;
                const double h = 0.5 * (d[1] - d[0]) / sub;
                for (int i = 0; i < 4; ++i) {
                    double P[2], D[2];
                    kv_eval1_1(a + h * (1 + kX[i]), te->pedge, P, D);
                    // Half of u dv - v du, summed along the loop. Clockwise holes come out
                    // negative and so subtract themselves.
                    area += kW[i] * h * 0.5 * (P[0] * D[1] - P[1] * D[0]);
                }
            }
            te = te->next;
        } while (te != b->te0);
        b = b->next;
    } while (b != f->ob);
    return area;
}

// The loop's corners span the domain; it must also cover it (a triangle on
// half the rectangle does not).
bool covers_domain(KV_FACE* f)
{
    double d[4];
    kv_domain(f->srf, d);
    const double rect = (d[2] - d[0]) * (d[3] - d[1]);
    // The absolute value makes the direction of the loop irrelevant. Half of a 2 by 3 domain gives
    // 3 against 6 and is rejected.
    return std::fabs(loop_area(f) - rect) <= 1e-9 * std::fabs(rect);
}

}  // namespace

double over_region(KV_FACE* f, const std::function<double(const double*, const double*, const double*)>& g)
{
    double dom[4];
    // NAN carries through every later sum, so a failed domain query can't pass for a volume.
    if (kv_domain(f->srf, dom) != 0) return NAN;
    // G(u, v), the integral of g from the left side of the domain to u at fixed v. It is 0 at u =
    // u0, where h vanishes.
    auto inner = [&](double u, double v) {
        const int pieces = 16;
        const double h = 0.5 * (u - dom[0]) / pieces;
        double sum = 0;
        for (int k = 0; k < pieces; ++k)
            for (int i = 0; i < 4; ++i) {
                double P[3], Pu[3], Pv[3];
                kv_eval2_1(dom[0] + (u - dom[0]) * k / pieces + h * (1 + kX[i]), v, f->srf, P, Pu, Pv);
                sum += kW[i] * h * g(P, Pu, Pv);
            }
        return sum;
    };
    double total = 0;
    KV_BOUNDARY* b = f->ob;
    // The counters bound the walk, so a ring that never returns to its start still ends.
    for (int nb = 0; b && nb < 100; ++nb, b = b->next) {
        KV_TEDGE* te = b->te0;
        for (int ne = 0; te && ne < 1000; ++ne) {
            KV_SPLINE* bs = te->pedge->bs0;
            do {
                // The member's distinct knots in its span range.
                std::vector<double> knots;
                for (KV_NODE* nd = bs->node0; nd; nd = nd->next) {
                    // Repeated knots are skipped because they would only add spans of zero length.
                    if (knots.empty() || *nd->t > knots.back()) knots.push_back(*nd->t);
                    if (nd == bs->noden) break;
                }
                // Four knots make three spans and 48 pieces; five make four spans and 8 pieces.
                // Members with many spans are already finely divided.
                const int pieces = knots.size() < 5 ? 16 : 2;
                for (size_t s = 0; s + 1 < knots.size(); ++s)
                    for (int k = 0; k < pieces; ++k) {
                        const double h = 0.5 * (knots[s + 1] - knots[s]) / pieces;
                        for (int i = 0; i < 4; ++i) {
                            double P[2], D[2];
                            kv_eval1_1(knots[s] + 2 * h * k + h * (1 + kX[i]), bs, P, D);
                            // D[1] is dv/dt, so edges of constant v add nothing. For g = 1 on [0,
                            // 2] x [0, 3], the side u = 0 gives 0 as well, and the side u = 2
                            // gives 2 * 3 = 6.
                            total += kW[i] * h * D[1] * inner(P[0], P[1]);
                        }
                    }
                bs = bs->next;
            } while (bs != te->pedge->bs0);
            te = te->next;
            if (te == b->te0) break;
        }
        if (b->next == f->ob) break;
    }
    return total;
}

double enclosed_volume(KV_SHELL* sh)
{
    double vol = 0;
    for (KV_FACE* f : faces_of(sh)) {
        const double sign = f->flipnorm ? -1 : 1;
        // The order matters: untrimmed returns false for a face without a loop, which keeps
        // loop_area from following a null pointer.
        const bool whole = untrimmed(f) && covers_domain(f);
        if (!whole && (f->srf->stype == 1 || parallelogram_srf(f->srf))) {
            double d[4], P[3], Pu[3], Pv[3];
            kv_domain(f->srf, d);
            kv_eval2_1(d[0], d[1], f->srf, P, Pu, Pv);
            // Moving within the plane adds only multiples of Su and Sv to X, so the triple product
            // is the same everywhere and one corner suffices. On a unit cube with a corner at the
            // origin, the three far faces give 1/3 each and the three through the origin give 0.
            vol += sign * kv_v_trip(P, Pu, Pv) * loop_area(f) / 3;
            continue;
        }
        if (!whole) {
            vol += sign * over_region(f, [](const double* X, const double* Xu, const double* Xv) {
                       return kv_v_trip(X, Xu, Xv);
                   }) / 3;
            continue;
        }
        int nu = 0, nv = 0;
        kv_q_spans2(f->srf, &nu, &nv);
        std::vector<double> ub(nu + 1), vb(nv + 1);
        kv_q_breaks2(f->srf, ub.data(), vb.data());
        // Pieces start and end at the knots, because the surface may lose smoothness there and the
        // Gauss rule relies on a smooth integrand.
        const std::vector<double> us = pieces(ub.data(), nu, 8), vs = pieces(vb.data(), nv, 8);
        double sum = 0;
        for (size_t a = 0; a + 1 < us.size(); ++a)
            for (size_t b = 0; b + 1 < vs.size(); ++b) {
                const double hu = 0.5 * (us[a + 1] - us[a]), hv = 0.5 * (vs[b + 1] - vs[b]);
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j) {
                        double P[3], Pu[3], Pv[3];
                        kv_eval2_1(us[a] + hu * (1 + kX[i]), vs[b] + hv * (1 + kX[j]), f->srf, P,
                                   Pu, Pv);
                        // The product of the two weights and the two half widths turns the
                        // one-dimensional rules into a rule over the rectangle.
                        sum += kW[i] * kW[j] * hu * hv * kv_v_trip(P, Pu, Pv);
                    }
            }
        vol += sign * sum / 3;
    }
    return vol;
}

// Both ends of each direction are sampled by dividing by n - 1, so n must be at least 2. The
// result bounds f at the samples only, not between them.
double max_off(KV_SURFACE* srf, const std::function<double(const double* X)>& f, int n)
{
    double d[4], worst = 0;
    kv_domain(srf, d);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double X[3];
            kv_eval2_0(d[0] + (d[2] - d[0]) * i / (n - 1), d[1] + (d[3] - d[1]) * j / (n - 1), srf,
                       X);
            worst = std::fmax(worst, std::fabs(f(X)));
        }
    return worst;
}

int naked_edges(KV_SHELL* sh)
{
    int n = 0;
    // Sides collapsed to a point have no neighbour to join, so they are left out; a shell whose
    // other edges all have twins gives 0.
    for (KV_TEDGE* te : shell_edges(sh))
        if (te->edge && !te->twin && !kv_q_te_sing(te, 0, nullptr)) ++n;
    return n;
}

}  // namespace kvtest
