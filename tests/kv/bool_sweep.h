// bool_sweep.h: the Booleans' half of the seam, pole and apex sweep: for
// a case of seam_sweep.h (two analytic solids, turned and moved), the
// volumes and areas of their union, intersection and difference computed
// here from the geometry alone.  Shared by the Boolean sweep's test and its
// benchmark; no test framework, no kernel.
//
// The oracle.  Every face of a solid is parametrised in the solid's own
// frame, (u, v) -> P with the outward normal scaled by the area element;
// along each line of constant u the stretches inside the other solid are
// found from the sign changes of its distance (seam_sweep.h's sdf, exact
// near the boundary), each end closed in by bisection, and integrated by
// Gauss-Legendre; across the lines a composite Gauss-Legendre rule.  That
// gives each boundary's area inside and outside the other, and the flux of
// P.n over the same parts, whence by the divergence theorem
//   V(A n B) = (flux of dA inside B + flux of dB inside A) / 3
// and the three results' volumes and areas.  The integrand across the
// lines is only continuous where a line touches the other solid (a square
// root), which the rule still follows to a few parts in 10^5 with the
// default panels.
#pragma once

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "seam_sweep.h"

namespace boolsweep {

using seamsweep::Case;
using seamsweep::Shape;
using seamsweep::Solid;

// What one boundary holds inside and outside the other solid, and the
// points found on the curves where the two boundaries meet.
struct Split {
    double area_in = 0, area_out = 0;  // area
    double flux_in = 0, flux_out = 0;  // integral of P.n dA
    std::vector<std::array<double, 3>> cut_pts;
};

// A result's expected volume and area.
struct Answer {
    double vol = 0, area = 0;
};

// Union, intersection, difference (a - b); the centre of the points found
// on the meeting curves and the farthest of them from it.
struct Expected {
    Answer op[3];
    double vol_a = 0, vol_b = 0, area_a = 0, area_b = 0;
    double centre[3] = {0, 0, 0}, reach = 0;
};

namespace detail {

constexpr double kPi = seamsweep::kPi;
constexpr double kGx[5] = {-0.9061798459386640, -0.5384693101056831, 0.0, 0.5384693101056831,
                           0.9061798459386640};
constexpr double kGw[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889,
                           0.4786286704993665, 0.2369268850561891};

// One face in the solid's own frame over [u0, u1] x [v0, v1].
struct Patch {
    int kind;  // see eval
    double u0, u1, v0, v1;
    double z = 0;  // the plane of a cap, the sign of a box face's axis
};

enum PatchKind { kCylSide, kCap, kConeSide, kSphere, kTorus, kBoxX, kBoxY, kBoxZ };

inline std::vector<Patch> patches(const Solid& s)
{
    const double T = 2 * kPi;
    switch (s.shape) {
    case Shape::Cylinder:
        return {{kCylSide, 0, T, -s.b / 2, s.b / 2}, {kCap, 0, T, 0, s.a, s.b / 2}, {kCap, 0, T, 0, s.a, -s.b / 2}};
    case Shape::Cone: {
        std::vector<Patch> p = {{kConeSide, 0, T, 0, 1}, {kCap, 0, T, 0, s.a, 0}};
        if (s.b > 0) p.push_back({kCap, 0, T, 0, s.b, s.c});
        return p;
    }
    case Shape::Ball:
    case Shape::PolarSphere: return {{kSphere, 0, T, 0, kPi}};
    case Shape::Torus: return {{kTorus, 0, T, 0, T}};
    case Shape::Box: {
        std::vector<Patch> p;
        const double h[3] = {s.a / 2, s.b / 2, s.c / 2};
        for (int k = 0; k < 3; ++k)
            for (double sg : {-1.0, 1.0}) {
                const int i = (k + 1) % 3, j = (k + 2) % 3;
                p.push_back({kBoxX + k, -h[i], h[i], -h[j], h[j], sg});
            }
        return p;
    }
    }
    return {};
}

// The point and the outward normal times the area element, own frame.
inline void eval(const Solid& s, const Patch& p, double u, double v, double* P, double* N)
{
    const double cu = std::cos(u), su = std::sin(u);
    switch (p.kind) {
    case kCylSide:
        P[0] = s.a * cu, P[1] = s.a * su, P[2] = v;
        N[0] = s.a * cu, N[1] = s.a * su, N[2] = 0;
        return;
    case kCap: {
        // Bottom caps (z = 0 of a cone, -b/2 of a cylinder) face down.
        const bool down = s.shape == Shape::Cylinder ? p.z < 0 : p.z == 0;
        P[0] = v * cu, P[1] = v * su, P[2] = p.z;
        N[0] = 0, N[1] = 0, N[2] = down ? -v : v;
        return;
    }
    case kConeSide: {
        const double r = s.a + (s.b - s.a) * v;
        P[0] = r * cu, P[1] = r * su, P[2] = s.c * v;
        N[0] = r * s.c * cu, N[1] = r * s.c * su, N[2] = -r * (s.b - s.a);
        return;
    }
    case kSphere: {
        const double sv = std::sin(v), cv = std::cos(v);
        P[0] = s.a * sv * cu, P[1] = s.a * sv * su, P[2] = s.a * cv;
        for (int i = 0; i < 3; ++i) N[i] = s.a * sv * P[i];
        return;
    }
    case kTorus: {
        const double cv = std::cos(v), sv = std::sin(v), r = s.a + s.b * cv;
        P[0] = r * cu, P[1] = r * su, P[2] = s.b * sv;
        const double e = s.b * r;
        N[0] = e * cv * cu, N[1] = e * cv * su, N[2] = e * sv;
        return;
    }
    default: {
        const int k = p.kind - kBoxX, i = (k + 1) % 3, j = (k + 2) % 3;
        const double h[3] = {s.a / 2, s.b / 2, s.c / 2};
        P[k] = p.z * h[k], P[i] = u, P[j] = v;
        N[k] = p.z, N[i] = 0, N[j] = 0;
        return;
    }
    }
}

// World point and world normal (rotations only: the frame is rigid).
inline void world(const Solid& s, const double* P, const double* N, double* W, double* M)
{
    seamsweep::to_world(s, P, W);
    const double Q[3] = {P[0] + N[0], P[1] + N[1], P[2] + N[2]};
    double WQ[3];
    seamsweep::to_world(s, Q, WQ);
    for (int i = 0; i < 3; ++i) M[i] = WQ[i] - W[i];
}

// The stretches of [v0, v1] on the line u where the other solid's
// distance is negative, ends to the last bit.
template <class F> void inside_stretches(F f, double v0, double v1, int steps, std::vector<double>* out)
{
    out->clear();
    double a = v0, fa = f(a);
    if (fa < 0) out->push_back(v0);
    for (int k = 1; k <= steps; ++k) {
        const double b = v0 + (v1 - v0) * k / steps, fb = f(b);
        if ((fa < 0) != (fb < 0)) {
            double lo = a, hi = b;
            const bool lo_in = fa < 0;
            for (int it = 0; it < 80 && hi - lo > 1e-14 * (1 + std::fabs(hi)); ++it) {
                const double m = 0.5 * (lo + hi);
                if ((f(m) < 0) == lo_in)
                    lo = m;
                else
                    hi = m;
            }
            out->push_back(0.5 * (lo + hi));
        }
        a = b;
        fa = fb;
    }
    if (fa < 0) out->push_back(v1);
    // A stretch of no length is a point of the line on the other's
    // boundary (where a plane holds a cone's apex, the distance there is
    // rounding of either sign): no stretch, or the count of crossings that
    // marks where lines change would change with the rounding.
    std::vector<double>& c = *out;
    size_t k = 0;
    for (size_t i = 0; i + 1 < c.size(); i += 2)
        if (c[i + 1] - c[i] > 1e-9 * (v1 - v0)) {
            c[k++] = c[i];
            c[k++] = c[i + 1];
        }
    c.resize(k);
}

}  // namespace detail

// The boundary of s against the solid o.  Across the lines the integrand
// is smooth but where a line starts or stops meeting o (a square root:
// the line touches o there) or crosses an edge of o (a kink): `coarse`
// lines find where the count of crossings changes, bisection pins those
// places down, and between them a Gauss rule of `panels` panels of five
// lines runs on u = a + (b - a)(1 - cos(pi s)) / 2, which takes the square
// roots at the ends away.  `steps` cells scan each line.
inline Split split(const Solid& s, const Solid& o, int coarse = 96, int panels = 6, int steps = 96)
{
    using namespace detail;
    Split r;
    std::vector<double> cuts;
    for (const Patch& p : patches(s)) {
        // The crossings of the line u, and its integrals inside o and in all.
        struct Line {
            int n;
            double ia, ifl, ta, tf;
        };
        bool keep = false;  // record the meeting points of the lines integrated
        auto line = [&](double u) {
            auto f = [&](double v) {
                double P[3], N[3], W[3], M[3];
                eval(s, p, u, v, P, N);
                world(s, P, N, W, M);
                return seamsweep::sdf(o, W);
            };
            inside_stretches(f, p.v0, p.v1, steps, &cuts);
            auto part = [&](double a, double b, double* area, double* flux) {
                *area = *flux = 0;
                const int sub = 4;
                const double hv = (b - a) / sub;
                for (int j = 0; j < sub; ++j)
                    for (int k = 0; k < 5; ++k) {
                        const double v = a + hv * (j + 0.5 + 0.5 * kGx[k]), w = 0.5 * hv * kGw[k];
                        double P[3], N[3], W[3], M[3];
                        eval(s, p, u, v, P, N);
                        world(s, P, N, W, M);
                        *area += w * std::sqrt(M[0] * M[0] + M[1] * M[1] + M[2] * M[2]);
                        *flux += w * (W[0] * M[0] + W[1] * M[1] + W[2] * M[2]);
                    }
            };
            Line L{static_cast<int>(cuts.size()), 0, 0, 0, 0};
            for (double v : cuts) {
                if (!keep || v == p.v0 || v == p.v1) continue;
                double P[3], N[3], W[3], M[3];
                eval(s, p, u, v, P, N);
                world(s, P, N, W, M);
                r.cut_pts.push_back({W[0], W[1], W[2]});
            }
            part(p.v0, p.v1, &L.ta, &L.tf);
            for (size_t c = 0; c + 1 < cuts.size(); c += 2) {
                double a, fl;
                part(cuts[c], cuts[c + 1], &a, &fl);
                L.ia += a;
                L.ifl += fl;
            }
            return L;
        };
        std::vector<double> at = {p.u0};
        int prev = line(p.u0).n;
        for (int k = 1; k <= coarse; ++k) {
            const double u = p.u0 + (p.u1 - p.u0) * k / coarse;
            const int n = line(u).n;
            if (n != prev) {
                double lo = p.u0 + (p.u1 - p.u0) * (k - 1) / coarse, hi = u;
                for (int it = 0; it < 60 && hi - lo > 1e-13 * (p.u1 - p.u0); ++it) {
                    const double m = 0.5 * (lo + hi);
                    if (line(m).n == prev)
                        lo = m;
                    else
                        hi = m;
                }
                at.push_back(0.5 * (lo + hi));
            }
            prev = n;
        }
        at.push_back(p.u1);
        keep = true;
        for (size_t i = 0; i + 1 < at.size(); ++i) {
            const double a = at[i], b = at[i + 1];
            if (!(b > a)) continue;
            const double hs = 1.0 / panels;
            for (int j = 0; j < panels; ++j)
                for (int g = 0; g < 5; ++g) {
                    const double t = hs * (j + 0.5 + 0.5 * kGx[g]);
                    const double u = a + (b - a) * 0.5 * (1 - std::cos(kPi * t));
                    const double w = 0.5 * hs * kGw[g] * (b - a) * 0.5 * kPi * std::sin(kPi * t);
                    const Line L = line(u);
                    r.area_in += w * L.ia;
                    r.flux_in += w * L.ifl;
                    r.area_out += w * (L.ta - L.ia);
                    r.flux_out += w * (L.tf - L.ifl);
                }
        }
    }
    return r;
}

// The three results of the case's pair.
inline Expected expected(const Case& c, int coarse = 96, int panels = 6, int steps = 96)
{
    const Split a = split(c.a, c.b, coarse, panels, steps), b = split(c.b, c.a, coarse, panels, steps);
    Expected e;
    e.vol_a = (a.flux_in + a.flux_out) / 3;
    e.vol_b = (b.flux_in + b.flux_out) / 3;
    e.area_a = a.area_in + a.area_out;
    e.area_b = b.area_in + b.area_out;
    const double common = (a.flux_in + b.flux_in) / 3;
    e.op[0] = {e.vol_a + e.vol_b - common, a.area_out + b.area_out};
    e.op[1] = {common, a.area_in + b.area_in};
    e.op[2] = {e.vol_a - common, a.area_out + b.area_in};
    size_t n = 0;
    for (const Split* x : {&a, &b})
        for (const auto& q : x->cut_pts) {
            for (int i = 0; i < 3; ++i) e.centre[i] += q[i];
            ++n;
        }
    for (int i = 0; n && i < 3; ++i) e.centre[i] /= n;
    for (const Split* x : {&a, &b})
        for (const auto& q : x->cut_pts)
            e.reach = std::fmax(e.reach, std::hypot(q[0] - e.centre[0], q[1] - e.centre[1], q[2] - e.centre[2]));
    return e;
}

// A result judged: its volume taken about the meeting curves' centre (vol
// the volume about the origin, nsum the integral of its outward normal,
// which a surface with slits leaves non-zero), against the answer.  Cuts
// placed within tol of the true curves (length L in all) may move every
// face's edge by tol: the area by tol L, the volume about the centre by
// tol L reach / 3, beside a relative 1e-3 for the integration and the
// kernel's conic spheres.  L not a number: the relative bound alone.
inline bool right(const Expected& e, int op, double vol, const double* nsum, double area, double L, double tol,
                  std::string* why)
{
    const double vc = vol - (e.centre[0] * nsum[0] + e.centre[1] * nsum[1] + e.centre[2] * nsum[2]) / 3;
    const Answer& w = e.op[op];
    const double band = std::isfinite(L) ? tol * L : 0;
    const double dv = std::fmax(1e-3 * std::fabs(w.vol), band * e.reach / 3);
    const double da = std::fmax(1e-3 * w.area, band);
    const bool ok = std::fabs(vc - w.vol) <= dv && std::fabs(area - w.area) <= da;
    if (!ok && why) {
        char b[160];
        std::snprintf(b, sizeof b, "volume %.6g for %.6g, area %.6g for %.6g", vc, w.vol, area, w.area);
        *why = b;
    }
    return ok;
}

}  // namespace boolsweep
