// ball_fixtures.h - faces, spines and records of the rolling-ball blend
// tests: two planes crossing at a straight line, a cylinder on a slab,
// straight spines with chosen knots, the blend record over its two faces.
#pragma once

#include "gi/gi_ball.h"
#include "gk/gk_types.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/topology/kv_access.h"
#include "view/chooser.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace balltest {

using P3 = std::array<double, 3>;
constexpr double kPi = 3.14159265358979323846;

inline P3 At(const double* p)
{
    return {p[0], p[1], p[2]};
}
inline P3 Add(const P3& a, const P3& b)
{
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
inline P3 Sub(const P3& a, const P3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
inline P3 Mul(const P3& a, double s)
{
    return {a[0] * s, a[1] * s, a[2] * s};
}
inline double Dot(const P3& a, const P3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline double Len(const P3& a)
{
    return std::sqrt(Dot(a, a));
}
inline P3 Unit(const P3& a)
{
    return Mul(a, 1.0 / Len(a));
}

inline void ExpectNear(const P3& got, const P3& want, double tol, const std::string& what)
{
    EXPECT_LE(Len(Sub(got, want)), tol) << what << ": (" << got[0] << ", " << got[1] << ", "
                                        << got[2] << ") want (" << want[0] << ", " << want[1]
                                        << ", " << want[2] << ")";
}

inline KV_FACE* Face(KV_SURFACE* s)
{
    EXPECT_NE(s, nullptr);
    return s ? kv_bld_face(nullptr, nullptr, nullptr, s, 0, 0, kv_srf_natural_bnd(s, 1)) : nullptr;
}

inline KV_FACE* Plane(const P3& a, const P3& b, const P3& c)
{
    return Face(kv_srf_plane_3pt(a.data(), b.data(), c.data()));
}

// The segment a-b as a cubic over GK's knots (0 0 0 .. n n n) with the
// control points at the Greville abscissae: the point at t is
// a + t (b - a) / n exactly.
inline KV_CURVE* StraightSpineKnots(const P3& a, const P3& b, const std::vector<double>& knot)
{
    std::vector<double> cv;
    const int count = (int)knot.size() - 2;
    const double n = knot.back();
    for (int i = 0; i < count; ++i) {
        const double g = (knot[(size_t)i] + knot[(size_t)i + 1] + knot[(size_t)i + 2]) / 3.0 / n;
        for (int k = 0; k < 3; ++k) cv.push_back(a[k] + g * (b[k] - a[k]));
    }
    GK_NURB nurb = {3, 0, 4, count, cv.data(), const_cast<double*>(knot.data())};
    KV_SPLINE* bs = nullptr;
    EXPECT_EQ(GK_ConvertNurbToKV_SPLINE(&nurb, &bs), 0);
    return bs ? kv_crv_from_bs(bs) : nullptr;
}

// The same with n spans of length 1: positions at 0, 1, .., n.
inline KV_CURVE* StraightSpine(const P3& a, const P3& b, int n)
{
    std::vector<double> knot;
    for (int k = 0; k < 3; ++k) knot.push_back(0.0);
    for (int k = 1; k < n; ++k) knot.push_back(k);
    for (int k = 0; k < 3; ++k) knot.push_back(n);
    return StraightSpineKnots(a, b, knot);
}

// Point of the quintic Bezier at s by de Casteljau.
inline P3 Quintic(std::array<P3, 6> c, double s)
{
    for (int r = 5; r > 0; --r)
        for (int i = 0; i < r; ++i) c[(size_t)i] = Add(Mul(c[(size_t)i], 1 - s), Mul(c[(size_t)i + 1], s));
    return c[0];
}

inline P3 Eval(KV_OB* ob, double t)
{
    double P[3] = {0, 0, 0};
    EXPECT_GE(kv_eval1_0(t, ob, P), 0);
    return At(P);
}

inline P3 Eval2(KV_OB* ob, double u, double v)
{
    double P[3] = {0, 0, 0};
    EXPECT_GE(kv_eval2_0(u, v, ob, P), 0);
    return At(P);
}

// The chooser's buttons, pressed one a tick while a chooser runs (the
// callback of a thread timer, killed once none is left).
inline std::vector<int> g_buttons;

inline void CALLBACK PressChooser(HWND, UINT, UINT_PTR id, DWORD)
{
    if (!ChooserWindow) return;
    if (g_buttons.empty()) {
        KillTimer(nullptr, id);
        return;
    }
    const int button = g_buttons.front();
    g_buttons.erase(g_buttons.begin());
    SendMessage(ChooserWindow, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
}

inline void Drop(KV_OB* o)
{
    if (o) kv_delete(&o);
}

inline int CountSamples(const GI_BALLBLEND& b)
{
    int n = 0;
    for (GI_BALLSAMPLE* s = b.samples; s; s = s->next) ++n;
    return n;
}

// A blend record over two faces it owns (the document's in the program).
struct Blend {
    GI_BALLBLEND b;
    Blend(KV_FACE* A, KV_FACE* B, double radius, int side0, int side1)
    {
        std::memset(&b, 0, sizeof b);
        b.face[0] = A;
        b.face[1] = B;
        b.radius = radius;
        b.side[0] = side0;
        b.side[1] = side1;
        kv_get_tol_coarse(&b.tolerance);
        b.section = GI_BallSection;
    }
    ~Blend()
    {
        GI_BallFree(&b);
        Drop(b.result);
        Drop(b.face[0]);
        Drop(b.face[1]);
    }
    Blend(const Blend&) = delete;
    Blend& operator=(const Blend&) = delete;
    // Fresh positions (and rails) along the spine kept, no surface.
    void Reset(bool rails)
    {
        while (GI_BALLSAMPLE* s = b.samples) {
            b.samples = s->next;
            GI_BallSampleFree(s);
        }
        KV_OB* obs[3] = {b.rail[0], b.rail[1], b.result};
        b.rail[0] = b.rail[1] = nullptr;
        b.result = nullptr;
        for (KV_OB* o : obs) Drop(o);
        ASSERT_EQ(GI_BallSampleSpine(&b), 0);
        if (rails) {
            ASSERT_EQ(GI_BallRails(&b), 0);
        }
    }
};

// Two planes crossing along the y axis at angle theta: A is z = 0, B holds
// the y axis and d = (cos theta, 0, sin theta); both reach 6 from the line
// either way, beyond the section square (half side 4r at r = 1), and run
// over y in [-1, 5] around the spine from (0, 0, 0) to (0, 4, 0).
struct TwoPlanes {
    double theta;
    P3 d;
    explicit TwoPlanes(double degrees) : theta(degrees * kPi / 180), d{std::cos(theta), 0, std::sin(theta)} {}
    KV_FACE* A() const { return Plane({-6, -1, 0}, {6, -1, 0}, {-6, 5, 0}); }
    KV_FACE* B() const
    {
        return Plane(Add(Mul(d, -6), {0, -1, 0}), Add(Mul(d, 6), {0, -1, 0}), Add(Mul(d, -6), {0, 5, 0}));
    }
};

// The closed form of the ball in the quadrant of the two planes that holds
// point C: the quadrant's bounding directions along A and B, its angle
// phi, the centre's and the contacts' distances from the line.
struct Quadrant {
    P3 a, b;  // unit directions along A and B bounding the quadrant
    double phi;
    Quadrant(const TwoPlanes& tp, const P3& C)
    {
        // C's xz part in the basis (1, 0, 0), d.
        const double beta = C[2] / tp.d[2];
        const double alpha = C[0] - beta * tp.d[0];
        a = {alpha > 0 ? 1.0 : -1.0, 0, 0};
        b = Mul(tp.d, beta > 0 ? 1.0 : -1.0);
        phi = std::acos(Dot(a, b));
    }
    int Index() const { return (a[0] > 0 ? 1 : 0) + (Dot(b, {0, 0, 1}) > 0 ? 2 : 0); }
    P3 Centre(double y, double r) const
    {
        return Add({0, y, 0}, Mul(Unit(Add(a, b)), r / std::sin(phi / 2)));
    }
    P3 Contact(int i, double y, double r) const
    {
        return Add({0, y, 0}, Mul(i == 0 ? a : b, r / std::tan(phi / 2)));
    }
};

// ffblend's side rule: 1 when the other pick lies on the normal side of
// this face's surface.
inline int SideFlag(KV_FACE* f, const P3& pick, const P3& other)
{
    double uv[2], N[3];
    EXPECT_GE(kv_srf_closest_param(f->srf, pick.data(), 0, uv), 0);
    EXPECT_GE(kv_srf_normal(uv[0], uv[1], f->srf, 1, N), 0);
    return Dot(At(N), Sub(other, pick)) >= 0 ? 1 : 0;
}

// The cylinder of radius 3 about the z axis from z = 0 to 4 and a square
// plane at height h across it.
inline KV_FACE* Cylinder()
{
    int status = 0;
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 4};
    return Face(kv_srf_cylinder(P, Q, 3.0, &status));
}

inline KV_FACE* Slab(double h)
{
    return Plane({-6, -6, h}, {6, -6, h}, {-6, 6, h});
}


// The quadratic from a through the control point m to b as a curve.
inline KV_CURVE* Quadratic(const P3& a, const P3& m, const P3& b)
{
    double cv[9], knot[4] = {0, 0, 1, 1};
    for (int k = 0; k < 3; ++k) cv[k] = a[k], cv[3 + k] = m[k], cv[6 + k] = b[k];
    GK_NURB n = {3, 0, 3, 3, cv, knot};
    KV_SPLINE* bs = nullptr;
    EXPECT_EQ(GK_ConvertNurbToKV_SPLINE(&n, &bs), 0);
    return bs ? kv_crv_from_bs(bs) : nullptr;
}

// A GK surface as a face.
inline KV_FACE* FaceOf(GK_NURBSRF& g)
{
    KV_SURFACE* srf = nullptr;
    EXPECT_EQ(GK_ConvertNurbSrfToKV_SURFACE(&g, &srf), 0);
    return Face(srf);
}

// A floor (z = 0) and a wall standing on it along an L: y = 0 for x from -4
// to -0.3, a quarter circle of radius 0.3 about (-0.3, 0.3), x = 0 for y
// from 0.3 to 4; the spine is the wall's foot (knots 0 .. 3 at the L's
// joints).  A ball of radius 1 in the corner touches the floor 1 from the
// wall: along the arc that offset folds over, so the contacts at the arc's
// ends (-0.3, 1) and (-1, 0.3) have crossing segments on the floor.
struct Fold {
    std::vector<double> cv3, knot = {0, 0, 1, 1, 2, 2, 3, 3};
    Fold()
    {
        const double w = std::sqrt(0.5);
        const double P[7][3] = {{-4, 0, 1}, {-2.15, 0, 1}, {-0.3, 0, 1}, {0, 0, w}, {0, 0.3, 1}, {0, 2.15, 1}, {0, 4, 1}};
        for (const auto& p : P) {
            const double h = p[2];
            cv3.insert(cv3.end(), {p[0] * h, p[1] * h, 0, h});
        }
    }
    KV_CURVE* Spine()
    {
        GK_NURB n = {3, 1, 3, 7, cv3.data(), knot.data()};
        KV_SPLINE* bs = nullptr;
        EXPECT_EQ(GK_ConvertNurbToKV_SPLINE(&n, &bs), 0);
        return bs ? kv_crv_from_bs(bs) : nullptr;
    }
    KV_FACE* Wall()
    {
        std::vector<double> cv;
        for (int i = 0; i < 7; ++i)
            for (double z : {0.0, 4.0}) {
                const double* p = cv3.data() + 4 * i;
                cv.insert(cv.end(), {p[0], p[1], z * p[3], p[3]});
            }
        double kv[2] = {0, 1};
        GK_NURBSRF g = {3, 1, {3, 2}, {7, 2}, {knot.data(), kv}, cv.data()};
        return FaceOf(g);
    }
};

}  // namespace balltest
