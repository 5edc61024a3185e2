// kv_x_ob_ob_bench.cpp - intersecting two kernel objects (kv_x_ob_ob)
// against the peer kernel in one run, interleaved: a curve against a shell
// (the peer's BRepIntCurveSurface_Inter), a face against a face and a shell
// against a shell (the peer's BRepAlgoAPI_Section, one thread).  The solids
// are the box [0, 10]^3 with a ball of radius 6 about its corner, and two
// capped cylinders of height 20 crossing at right angles, about the z and x
// axes, of radii 5 and 5 and of radii 5 and 4.  The peer's solids are made
// by its primitive makers and converted to NURBS, ours by the kernel's.
//
// Before any timing both sides' answers are judged by closed forms:
//   - a line meets a convex solid's boundary where it enters and leaves it
//     (slabs for the box, the quadratic for the ball, both for a capped
//     cylinder); a side is wrong on a line when one of its points lies
//     farther than twice the fine tolerance from every true point, or when
//     a true point has none of its points that close;
//   - every intersection curve is sampled (200 steps) and each sample must
//     lie within the coarse tolerance of both solids' boundaries; the sum
//     of the curves' lengths (2000 steps each) must be within 0.5 % of the
//     true length: 9 pi for the box and ball (three quarter circles), 3 pi
//     for the ball's face against the box's face z = 0, and for the
//     cylinders the two closed curves' lengths by Simpson's rule on their
//     parametrisations (two ellipses in the planes x = +-z for equal radii).
// The label of each timed set names its wrong answers.  Our line/shell
// points come from the kernel's thinned list; the peer's are all its hits
// on the segment.
#include "interleave.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/intersect/face/kv_x_ob_ob.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"

#ifdef BRONT_HAVE_PEER
#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepAlgoAPI_Section.hxx>
#include <BRepBuilderAPI_NurbsConvert.hxx>
#include <BRepIntCurveSurface_Inter.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepTools.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Ax2.hxx>
#include <gp_Lin.hxx>
#endif

namespace {

using V3 = std::array<double, 3>;

constexpr double kPointTol = 2e-3;   // twice the fine tolerance
constexpr double kCurveTol = 1e-2;   // the coarse tolerance
constexpr double kLengthRel = 5e-3;  // curve length agreement
constexpr int kLines = 24;           // lines per solid
constexpr double kReach = 40;        // a line's half length

double norm(const V3& a)
{
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

// The solids, by their closed forms.
enum Kind { BOX, BALL, CYL };
struct Solid {
    const char* name;
    Kind kind;
    double r = 0;    // ball and cylinder radius; box side
    int axis = 2;    // the cylinder's axis
    double h = 10;   // the cylinder's half height

    // Distance to the boundary.
    double dist(const V3& p) const
    {
        if (kind == BOX) {
            double out = 0, in = 1e300;
            for (int k = 0; k < 3; ++k) {
                const double e = std::max({-p[k], 0.0, p[k] - r});
                out += e * e;
                in = std::min({in, std::fabs(p[k]), std::fabs(r - p[k])});
            }
            return out > 0 ? std::sqrt(out) : in;
        }
        if (kind == BALL) return std::fabs(norm(p) - r);
        const int a = (axis + 1) % 3, b = (axis + 2) % 3;
        const double rho = std::hypot(p[a], p[b]), s = std::fabs(p[axis]);
        if (rho <= r && s <= h) return std::min(r - rho, h - s);
        return std::hypot(std::max(rho - r, 0.0), std::max(s - h, 0.0));
    }

    // Where the line P + t D (|t| <= kReach) enters and leaves the solid.
    std::vector<V3> line_hits(const V3& P, const V3& D) const
    {
        double t0 = -kReach, t1 = kReach;
        auto slab = [&](double p, double d, double lo, double hi) {
            if (std::fabs(d) < 1e-300) {
                if (p < lo || p > hi) t1 = t0 - 1;
                return;
            }
            double a = (lo - p) / d, b = (hi - p) / d;
            if (a > b) std::swap(a, b);
            t0 = std::max(t0, a);
            t1 = std::min(t1, b);
        };
        // |(P + t D) projected| <= r: the quadratic's roots.
        auto round = [&](const int* idx, int n) {
            double A = 0, B = 0, C = -r * r;
            for (int i = 0; i < n; ++i) {
                A += D[idx[i]] * D[idx[i]];
                B += 2 * P[idx[i]] * D[idx[i]];
                C += P[idx[i]] * P[idx[i]];
            }
            const double disc = B * B - 4 * A * C;
            if (disc <= 0) {
                t1 = t0 - 1;
                return;
            }
            const double q = -0.5 * (B + std::copysign(std::sqrt(disc), B));
            double a = q / A, b = C / q;
            if (a > b) std::swap(a, b);
            t0 = std::max(t0, a);
            t1 = std::min(t1, b);
        };
        if (kind == BOX) {
            for (int k = 0; k < 3; ++k) slab(P[k], D[k], 0, r);
        } else if (kind == BALL) {
            const int idx[3] = {0, 1, 2};
            round(idx, 3);
        } else {
            const int idx[2] = {(axis + 1) % 3, (axis + 2) % 3};
            round(idx, 2);
            slab(P[axis], D[axis], -h, h);
        }
        std::vector<V3> out;
        if (t1 < t0) return out;
        for (double t : {t0, t1})
            if (std::fabs(t) < kReach) out.push_back({P[0] + t * D[0], P[1] + t * D[1], P[2] + t * D[2]});
        return out;
    }

    // A point well inside the solid, for the lines to pass through.
    V3 inner(std::mt19937& rng) const
    {
        std::uniform_real_distribution<double> u(-1, 1);
        if (kind == BOX) return {r * (0.5 + 0.4 * u(rng)), r * (0.5 + 0.4 * u(rng)), r * (0.5 + 0.4 * u(rng))};
        if (kind == BALL) return {0.4 * r * u(rng), 0.4 * r * u(rng), 0.4 * r * u(rng)};
        V3 p{};
        p[axis] = 0.8 * h * u(rng);
        p[(axis + 1) % 3] = 0.5 * r * u(rng);
        p[(axis + 2) % 3] = 0.5 * r * u(rng);
        return p;
    }
};

const Solid kBox{"box 10", BOX, 10};
const Solid kBall{"ball r 6", BALL, 6};
const Solid kCylZ5{"cylinder r 5 along z", CYL, 5, 2};
const Solid kCylX5{"cylinder r 5 along x", CYL, 5, 0};
const Solid kCylX4{"cylinder r 4 along x", CYL, 4, 0};

// The length of a closed curve t -> c(t) over [0, 2 pi] by Simpson's rule.
template <class F> double simpson_length(F speed)
{
    const int n = 20000;
    const double h = 2 * M_PI / n;
    double s = speed(0) + speed(2 * M_PI);
    for (int i = 1; i < n; ++i) s += (i % 2 ? 4 : 2) * speed(i * h);
    return s * h / 3;
}

// Crossing cylinders x^2 + y^2 = R^2 (about z) and y^2 + z^2 = r^2 (about
// x), r <= R: y = r sin t, z = r cos t, x = +-sqrt(R^2 - r^2 sin^2 t).
double crossing_length(double R, double r)
{
    return 2 * simpson_length([R, r](double t) {
        const double s = std::sin(t), c = std::cos(t);
        const double x = std::sqrt(std::max(R * R - r * r * s * s, 0.0));
        const double dx = x > 1e-12 ? -r * r * s * c / x : r * std::fabs(c);
        return std::sqrt(dx * dx + r * r);
    });
}

// ---------------------------------------------------------------------------
// Our side.

KV_OB* kernel_solid(const Solid& s)
{
    KV_OB* out = nullptr;
    if (s.kind == BOX) {
        const double P[3] = {0, 0, 0}, D[3] = {s.r, s.r, s.r};
        KV_SHELL* sh = nullptr;
        if (kv_block_corner_diag(P, D, &sh) != 0) std::abort();
        out = sh;
    } else if (s.kind == BALL) {
        out = kv_sphere_shell(nullptr, s.r);
    } else {
        double P[3] = {0, 0, 0}, Q[3] = {0, 0, 0};
        P[s.axis] = -s.h;
        Q[s.axis] = s.h;
        if (kv_cylinder(P, Q, s.r, 1, &out) != 0) std::abort();
    }
    if (!out) std::abort();
    return out;
}

// The first face of a shell whose surface's middle satisfies `pick`.
template <class F> KV_OB* kernel_face(KV_OB* shell, F pick)
{
    auto* sh = static_cast<KV_SHELL*>(shell);
    KV_FACE* f = sh->face0;
    for (int i = 0; f && i < 100; ++i) {
        double d[4], X[3];
        kv_domain((KV_OB*)f->srf, d);
        kv_eval2_0(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), (KV_OB*)f->srf, X);
        if (pick(V3{X[0], X[1], X[2]})) return f;
        f = f->next;
        if (f == sh->face0) break;
    }
    std::fprintf(stderr, "no kernel face found\n");
    std::abort();
}

std::vector<KV_OB*> curves_of(KV_OB* res)
{
    std::vector<KV_OB*> out;
    if (!res) return out;
    if (kv_type(res) != KV_LIST_ID) return {res};
    auto* l = static_cast<KV_LIST*>(res);
    KV_LIST_LINK* k = l->link0;
    for (int i = 0; k && i < l->length; ++i, k = k->next) out.push_back(k->ob);
    return out;
}

// A side's answer: points and sampled curves.
struct Answer {
    std::vector<V3> pts;
    std::vector<std::vector<V3>> curves;  // 2001 samples each
};

std::vector<V3> kernel_samples(KV_OB* c, int n)
{
    std::vector<V3> out;
    double d[2];
    if (kv_domain(c, d) < 0) return out;
    for (int i = 0; i <= n; ++i) {
        V3 P{};
        kv_eval1_0(d[0] + (d[1] - d[0]) * i / n, c, P.data());
        out.push_back(P);
    }
    return out;
}

// One call, its results freed; the answer when asked for.
int kernel_x(KV_OB* a, KV_OB* b, Answer* ans)
{
    int n = 0;
    double* pts = nullptr;
    KV_OB* res = nullptr;
    const int rc = kv_x_ob_ob(a, b, &n, &pts, &res);
    if (ans) {
        for (int i = 0; i < n; ++i) ans->pts.push_back({pts[3 * i], pts[3 * i + 1], pts[3 * i + 2]});
        for (KV_OB* c : curves_of(res)) ans->curves.push_back(kernel_samples(c, 2000));
    }
    kv_release(pts);
    if (res) kv_delete(&res);
    return rc;
}

// ---------------------------------------------------------------------------
// The peer's side.

#ifdef BRONT_HAVE_PEER
TopoDS_Shape peer_solid(const Solid& s)
{
    TopoDS_Shape sh;
    if (s.kind == BOX) {
        sh = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), s.r, s.r, s.r).Shape();
    } else if (s.kind == BALL) {
        sh = BRepPrimAPI_MakeSphere(gp_Pnt(0, 0, 0), s.r).Shape();
    } else {
        gp_Pnt P(0, 0, 0);
        P.SetCoord(s.axis + 1, -s.h);
        const gp_Dir D(s.axis == 0 ? 1 : 0, s.axis == 1 ? 1 : 0, s.axis == 2 ? 1 : 0);
        sh = BRepPrimAPI_MakeCylinder(gp_Ax2(P, D), s.r, 2 * s.h).Shape();
    }
    return BRepBuilderAPI_NurbsConvert(sh).Shape();
}

template <class F> TopoDS_Face peer_face(const TopoDS_Shape& shape, F pick)
{
    for (TopExp_Explorer x(shape, TopAbs_FACE); x.More(); x.Next()) {
        const TopoDS_Face& f = TopoDS::Face(x.Current());
        double u0, u1, v0, v1;
        BRepTools::UVBounds(f, u0, u1, v0, v1);
        const gp_Pnt P = BRepAdaptor_Surface(f).Value(0.5 * (u0 + u1), 0.5 * (v0 + v1));
        if (pick(V3{P.X(), P.Y(), P.Z()})) return f;
    }
    std::fprintf(stderr, "no peer face found\n");
    std::abort();
}

int peer_line(const TopoDS_Shape& shape, const V3& P, const V3& D, Answer* ans)
{
    BRepIntCurveSurface_Inter inter;
    inter.Init(shape, gp_Lin(gp_Pnt(P[0], P[1], P[2]), gp_Dir(D[0], D[1], D[2])), 1e-7);
    int n = 0;
    for (; inter.More(); inter.Next()) {
        if (std::fabs(inter.W()) > kReach) continue;
        ++n;
        if (ans) {
            const gp_Pnt X = inter.Pnt();
            ans->pts.push_back({X.X(), X.Y(), X.Z()});
        }
    }
    return n;
}

int peer_section(const TopoDS_Shape& a, const TopoDS_Shape& b, Answer* ans)
{
    BRepAlgoAPI_Section sec(a, b, false);
    sec.SetRunParallel(false);
    sec.Build();
    if (!sec.IsDone()) return -1;
    int n = 0;
    for (TopExp_Explorer x(sec.Shape(), TopAbs_EDGE); x.More(); x.Next()) {
        ++n;
        if (!ans) continue;
        BRepAdaptor_Curve c(TopoDS::Edge(x.Current()));
        const double t0 = c.FirstParameter(), t1 = c.LastParameter();
        std::vector<V3> s;
        for (int i = 0; i <= 2000; ++i) {
            const gp_Pnt X = c.Value(t0 + (t1 - t0) * i / 2000);
            s.push_back({X.X(), X.Y(), X.Z()});
        }
        ans->curves.push_back(std::move(s));
    }
    return n;
}
#endif

// ---------------------------------------------------------------------------
// The judge.

bool points_right(const std::vector<V3>& got, const std::vector<V3>& truth)
{
    auto near = [](const V3& p, const std::vector<V3>& set) {
        for (const V3& q : set)
            if (norm({p[0] - q[0], p[1] - q[1], p[2] - q[2]}) <= kPointTol) return true;
        return false;
    };
    for (const V3& p : got)
        if (!near(p, truth)) return false;
    for (const V3& q : truth)
        if (!near(q, got)) return false;
    return true;
}

// Every tenth sample on both boundaries; the summed length of the
// polylines against the truth.
bool curves_right(const Answer& a, const Solid& x, const Solid& y, double length, double* got_length,
                  double* worst)
{
    double L = 0, w = 0;
    for (const auto& c : a.curves) {
        for (size_t i = 0; i < c.size(); ++i) {
            if (i % 10 == 0) w = std::max({w, x.dist(c[i]), y.dist(c[i])});
            if (i) L += norm({c[i][0] - c[i - 1][0], c[i][1] - c[i - 1][1], c[i][2] - c[i - 1][2]});
        }
    }
    *got_length = L;
    *worst = w;
    return !a.curves.empty() && w <= kCurveTol && std::fabs(L - length) <= kLengthRel * length;
}

// ---------------------------------------------------------------------------
// The sets.

struct LineSet {
    const Solid* solid;
    KV_OB* shell = nullptr;
    std::vector<KV_OB*> lines;
    std::vector<V3> P, D;
    int kernel_wrong = 0, peer_wrong = 0;
#ifdef BRONT_HAVE_PEER
    TopoDS_Shape pshape;
#endif
};

const Solid* const kLineSolids[] = {&kBox, &kBall, &kCylZ5, &kCylX4};

LineSet& line_set(int k)
{
    static std::vector<LineSet> sets = [] {
        kv_init();
        std::vector<LineSet> v;
        std::mt19937 rng(20261216);
        std::normal_distribution<double> g;
        for (const Solid* s : kLineSolids) {
            LineSet ls;
            ls.solid = s;
            ls.shell = kernel_solid(*s);
#ifdef BRONT_HAVE_PEER
            ls.pshape = peer_solid(*s);
#endif
            for (int i = 0; i < kLines; ++i) {
                const V3 P = s->inner(rng);
                V3 D{g(rng), g(rng), g(rng)};
                const double n = norm(D);
                for (double& d : D) d /= n;
                const V3 a{P[0] - kReach * D[0], P[1] - kReach * D[1], P[2] - kReach * D[2]};
                const V3 b{P[0] + kReach * D[0], P[1] + kReach * D[1], P[2] + kReach * D[2]};
                KV_OB* l = kv_crv_line(a.data(), b.data(), 3);
                if (!l) std::abort();
                ls.lines.push_back(l);
                ls.P.push_back(P);
                ls.D.push_back(D);
                const std::vector<V3> truth = s->line_hits(P, D);
                Answer ka;
                kernel_x(l, ls.shell, &ka);
                const bool kw = !points_right(ka.pts, truth);
                ls.kernel_wrong += kw;
#ifdef BRONT_HAVE_PEER
                Answer pa;
                peer_line(ls.pshape, P, D, &pa);
                const bool pw = !points_right(pa.pts, truth);
                ls.peer_wrong += pw;
#else
                const bool pw = false;
#endif
                if (kw || pw) {
                    std::fprintf(stderr, "%s line %d: kernel %s, peer %s (%zu true points)\n", s->name, i,
                                 kw ? "wrong" : "right", pw ? "wrong" : "right", truth.size());
                    for (const V3& q : truth) std::fprintf(stderr, "  true   %.9f %.9f %.9f\n", q[0], q[1], q[2]);
                    for (const V3& q : ka.pts) std::fprintf(stderr, "  kernel %.9f %.9f %.9f\n", q[0], q[1], q[2]);
                }
            }
            v.push_back(std::move(ls));
        }
        return v;
    }();
    return sets[k];
}

struct PairSet {
    const char* name = nullptr;
    const Solid* x = nullptr;
    const Solid* y = nullptr;
    double length = 0;
    KV_OB* a = nullptr;  // the kernel's operands (faces inside shells or shells)
    KV_OB* b = nullptr;
    int kernel_wrong = 0, peer_wrong = 0;
#ifdef BRONT_HAVE_PEER
    TopoDS_Shape pa, pb;
#endif
};

bool on_plane_z0(const V3& p)
{
    return std::fabs(p[2]) < 1e-9 && p[0] > 0 && p[1] > 0;
}

PairSet& pair_set(int k)
{
    static std::vector<PairSet> sets = [] {
        kv_init();
        std::vector<PairSet> v;
        KV_OB* box = kernel_solid(kBox);
        KV_OB* ball = kernel_solid(kBall);
        KV_OB* cz = kernel_solid(kCylZ5);
        KV_OB* cx5 = kernel_solid(kCylX5);
        KV_OB* cx4 = kernel_solid(kCylX4);
        const double l55 = crossing_length(5, 5), l54 = crossing_length(5, 4);
        auto lateral = [](const Solid& s) {
            return [&s](const V3& p) {
                return std::fabs(std::hypot(p[(s.axis + 1) % 3], p[(s.axis + 2) % 3]) - s.r) < 1e-6;
            };
        };
        auto on_ball = [](const V3& p) { return std::fabs(norm(p) - 6) < 1e-6; };
        auto add = [&v](const char* name, const Solid* x, const Solid* y, double length, KV_OB* a, KV_OB* b) {
            PairSet s;
            s.name = name;
            s.x = x;
            s.y = y;
            s.length = length;
            s.a = a;
            s.b = b;
            v.push_back(s);
        };
        // The sphere's natural face (poles and a seam), as the peer's ball
        // has it: the ball shell's two faces would cut the arc in two.
        const double C[3] = {0, 0, 0};
        int st = 0;
        KV_OB* sphere = kv_srf_sphere(C, 6, &st);
        KV_SHELL* sphere_shell = sphere ? kv_shell_from_srf(&sphere) : nullptr;
        if (!sphere_shell) std::abort();
        add("faces: sphere, box z = 0", &kBall, &kBox, 3 * M_PI, kernel_face(sphere_shell, on_ball),
                     kernel_face(box, on_plane_z0));
        add("faces: cylinders r 5, 5", &kCylZ5, &kCylX5, l55, kernel_face(cz, lateral(kCylZ5)),
                     kernel_face(cx5, lateral(kCylX5)));
        add("faces: cylinders r 5, 4", &kCylZ5, &kCylX4, l54, kernel_face(cz, lateral(kCylZ5)),
                     kernel_face(cx4, lateral(kCylX4)));
        add("shells: box, ball", &kBox, &kBall, 9 * M_PI, box, ball);
        add("shells: cylinders r 5, 5", &kCylZ5, &kCylX5, l55, cz, cx5);
        add("shells: cylinders r 5, 4", &kCylZ5, &kCylX4, l54, cz, cx4);
#ifdef BRONT_HAVE_PEER
        const TopoDS_Shape pbox = peer_solid(kBox), pball = peer_solid(kBall), pcz = peer_solid(kCylZ5),
                           pcx5 = peer_solid(kCylX5), pcx4 = peer_solid(kCylX4);
        auto plat = [](const Solid& s) {
            return [&s](const V3& p) {
                return std::fabs(std::hypot(p[(s.axis + 1) % 3], p[(s.axis + 2) % 3]) - s.r) < 1e-6;
            };
        };
        auto pball_face = [](const V3& p) { return std::fabs(norm(p) - 6) < 1e-6; };
        v[0].pa = peer_face(pball, pball_face);
        v[0].pb = peer_face(pbox, on_plane_z0);
        v[1].pa = peer_face(pcz, plat(kCylZ5));
        v[1].pb = peer_face(pcx5, plat(kCylX5));
        v[2].pa = peer_face(pcz, plat(kCylZ5));
        v[2].pb = peer_face(pcx4, plat(kCylX4));
        v[3].pa = pbox;
        v[3].pb = pball;
        v[4].pa = pcz;
        v[4].pb = pcx5;
        v[5].pa = pcz;
        v[5].pb = pcx4;
#endif
        for (PairSet& s : v) {
            Answer ka;
            const int rc = kernel_x(s.a, s.b, &ka);
            double kl = 0, kw = 0;
            const bool kr = curves_right(ka, *s.x, *s.y, s.length, &kl, &kw);
            s.kernel_wrong = !kr;
            std::fprintf(stderr, "%s: true length %.6f; kernel code %d, %zu curves, length %.6f, worst %.2e: %s\n",
                         s.name, s.length, rc, ka.curves.size(), kl, kw, kr ? "right" : "WRONG");
#ifdef BRONT_HAVE_PEER
            Answer pa;
            const int n = peer_section(s.pa, s.pb, &pa);
            double pl = 0, pw = 0;
            const bool pr = curves_right(pa, *s.x, *s.y, s.length, &pl, &pw);
            s.peer_wrong = !pr;
            std::fprintf(stderr, "%s: peer %d edges, length %.6f, worst %.2e: %s\n", s.name, n, pl, pw,
                         pr ? "right" : "WRONG");
#endif
        }
        return v;
    }();
    return sets[k];
}

constexpr int kLineSets = 4, kPairSets = 6;

void BM_KernelCurveShell(benchmark::State& state)
{
    LineSet& s = line_set(static_cast<int>(state.range(0)));
    bench::run_set(state, s.solid->name, s.kernel_wrong, s.lines.size(),
                   [&](size_t k) { return kernel_x(s.lines[k], s.shell, nullptr); });
}

void BM_KernelObjectPair(benchmark::State& state)
{
    PairSet& s = pair_set(static_cast<int>(state.range(0)));
    bench::run_set(state, s.name, s.kernel_wrong, 1, [&](size_t) { return kernel_x(s.a, s.b, nullptr); });
}

#ifdef BRONT_HAVE_PEER
void BM_PeerCurveShell(benchmark::State& state)
{
    LineSet& s = line_set(static_cast<int>(state.range(0)));
    bench::run_set(state, s.solid->name, s.peer_wrong, s.lines.size(),
                   [&](size_t k) { return peer_line(s.pshape, s.P[k], s.D[k], nullptr); });
}

void BM_PeerSection(benchmark::State& state)
{
    PairSet& s = pair_set(static_cast<int>(state.range(0)));
    bench::run_set(state, s.name, s.peer_wrong, 1, [&](size_t) { return peer_section(s.pa, s.pb, nullptr); });
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    std::vector<int64_t> lines, pairs;
    for (int i = 0; i < kLineSets; ++i) lines.push_back(i);
    for (int i = 0; i < kPairSets; ++i) pairs.push_back(i);
    bench::register_interleaved("BM_KernelCurveShell", BM_KernelCurveShell, "BM_PeerCurveShell",
                                BENCH_PEER(BM_PeerCurveShell), lines, 2, benchmark::kMicrosecond);
    bench::register_interleaved("BM_KernelObjectPair", BM_KernelObjectPair, "BM_PeerSection",
                                BENCH_PEER(BM_PeerSection), pairs, 2, benchmark::kMillisecond);
    return bench::run_main(argc, argv);
}
