// kv_srf_cloud_fit_bench.cpp - surfaces fitted to grids and clouds of
// points: the kernel's least-squares fitter (ksm_srf_fit_points_and_normals
// on the flat start surface of 6 x 6 bicubic spans over [-1, 1]^2, the
// points' x and y as parameters, weight 1, no fairing) against the peer's
// grid approximation (GeomAPI_PointsToBSplineSurface, degree 3 to 8, C2,
// 1e-3), on 30 x 30 and 100 x 100 grids over [-1, 1]^2 of a plane, the
// paraboloid z = x^2 + y^2 and the sphere of radius 3 (its cap z = sqrt(9 -
// x^2 - y^2)), in one run, interleaved.
//
// Before any timing both fitted surfaces are sampled on a 101 x 101 grid of
// their own parameter domains and each sample's distance from the closed
// form is taken (vertically for the plane and the paraboloid, radially for
// the sphere); a fit whose largest distance passes 1e-3 is a wrong answer.
//
// Then 200 seeded scattered points over [-1, 1]^2 of the same three shapes:
// the fitter as srfcloud runs it (parameters on the points' least-squares
// plane with D = (1, 0, 0), the start surface over their box widened a
// tenth, the patch settings' 6 x 6 spans), unfaired (weights 0, 0, 0, 1, 0)
// and with srfcloud's fixed weights (0.01, 0, 0.0001, 1, 0), against the
// peer's plate through the points (GeomPlate_BuildPlateSurface, degree 3,
// point constraints) approximated by GeomPlate_MakeApprox (1e-3, 10
// segments, degree 8).  The judge is the same closed form, taken only at
// samples whose (x, y) lies inside the convex hull of the points (outside
// it both sides extrapolate); a surface with fewer than 1000 such samples
// is a wrong answer too.
//
// Run pinned to one core (taskset -c N).
#include "interleave.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "gi/gi_patch.h"
#include "gk/solve.h"
#include "kv/construct/surface/kv_srf_cloud_fit.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"

#ifdef BRONT_HAVE_PEER
#include <GeomAPI_PointsToBSplineSurface.hxx>
#include <GeomPlate_BuildPlateSurface.hxx>
#include <GeomPlate_MakeApprox.hxx>
#include <GeomPlate_PointConstraint.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Standard_Failure.hxx>
#include <TColgp_Array2OfPnt.hxx>
#endif

namespace {

enum Shape { PLANE, PARABOLOID, SPHERE };
const char* const kShapeNames[] = {"plane", "paraboloid", "sphere r 3"};

double height(Shape s, double x, double y)
{
    if (s == PLANE) return 0.3 * x - 0.2 * y + 1;
    if (s == PARABOLOID) return x * x + y * y;
    return std::sqrt(9 - x * x - y * y);
}

// The point's distance from the closed form.
double off(Shape s, const double* P)
{
    if (s == SPHERE) return std::fabs(std::sqrt(P[0] * P[0] + P[1] * P[1] + P[2] * P[2]) - 3);
    return std::fabs(P[2] - height(s, P[0], P[1]));
}

struct Case {
    Shape shape;
    int n;
    std::vector<double> uv, pts;
    double ours_err = 0, peer_err = 0;
    int ours_wrong = 0, peer_wrong = 0;
    char name[64];
};

// The start surface s (taken over) fitted to the n points at their (u, v)
// with the bending weight a and the third-derivative weight c (points
// weigh 1): the surface, or null (s deleted).
KV_SURFACE* FitPoints(KV_SURFACE* s, int n, const double* uv, const double* pts, double a, double c)
{
    if (!s) return nullptr;
    const int held[4] = {0, 0, 0, 0};
    const KSM_FIT_SET points = {n, uv, pts}, none = {0, nullptr, nullptr};
    if (ksm_srf_fit_points_and_normals(s, held, points, none, none, none, a, 0, c, 1, 0) != 0) {
        KV_OB* o = s;
        kv_delete(&o);
        return nullptr;
    }
    return s;
}

// Our fit: the surface (the caller deletes it) or null.
KV_SURFACE* ours(const Case& c)
{
    return FitPoints(kv_srf_fit_start(6, 6, -1, 1, -1, 1), c.n * c.n, c.uv.data(), c.pts.data(), 0, 0);
}

#ifdef BRONT_HAVE_PEER
Handle(Geom_BSplineSurface) peer(const Case& c)
{
    TColgp_Array2OfPnt P(1, c.n, 1, c.n);
    for (int i = 0; i < c.n; ++i)
        for (int j = 0; j < c.n; ++j) {
            const double* p = &c.pts[3 * (size_t)(i * c.n + j)];
            P.SetValue(i + 1, j + 1, gp_Pnt(p[0], p[1], p[2]));
        }
    GeomAPI_PointsToBSplineSurface fit(P, 3, 8, GeomAbs_C2, 1e-3);
    return fit.IsDone() ? fit.Surface() : Handle(Geom_BSplineSurface)();
}
#endif

std::vector<Case>& cases()
{
    static std::vector<Case> all = [] {
        kv_init();
        std::vector<Case> v;
        for (int n : {30, 100})
            for (Shape s : {PLANE, PARABOLOID, SPHERE}) {
                Case c;
                c.shape = s;
                c.n = n;
                std::snprintf(c.name, sizeof c.name, "%s, %d x %d", kShapeNames[s], n, n);
                for (int i = 0; i < n; ++i)
                    for (int j = 0; j < n; ++j) {
                        const double x = -1 + 2.0 * i / (n - 1), y = -1 + 2.0 * j / (n - 1);
                        c.uv.insert(c.uv.end(), {x, y});
                        c.pts.insert(c.pts.end(), {x, y, height(s, x, y)});
                    }
                // The judge: samples of each fitted surface on its own domain.
                KV_SURFACE* k = ours(c);
                if (k) {
                    double d[4];
                    kv_domain((KV_OB*)k, d);
                    for (int i = 0; i <= 100; ++i)
                        for (int j = 0; j <= 100; ++j) {
                            double P[3];
                            kv_eval2_0(d[0] + (d[2] - d[0]) * i / 100, d[1] + (d[3] - d[1]) * j / 100, (KV_OB*)k, P);
                            c.ours_err = std::max(c.ours_err, off(s, P));
                        }
                    KV_OB* o = k;
                    kv_delete(&o);
                } else {
                    c.ours_err = 1e300;
                }
                c.ours_wrong = c.ours_err > 1e-3;
#ifdef BRONT_HAVE_PEER
                Handle(Geom_BSplineSurface) p = peer(c);
                if (!p.IsNull()) {
                    double u0, u1, v0, v1;
                    p->Bounds(u0, u1, v0, v1);
                    for (int i = 0; i <= 100; ++i)
                        for (int j = 0; j <= 100; ++j) {
                            const gp_Pnt X = p->Value(u0 + (u1 - u0) * i / 100, v0 + (v1 - v0) * j / 100);
                            const double P[3] = {X.X(), X.Y(), X.Z()};
                            c.peer_err = std::max(c.peer_err, off(s, P));
                        }
                    std::fprintf(stderr, "%s: ours %.2e (6 x 6 bicubic spans), peer %.2e (%d x %d poles, degree %d x %d)\n",
                                 c.name, c.ours_err, c.peer_err, p->NbUPoles(), p->NbVPoles(), p->UDegree(),
                                 p->VDegree());
                } else {
                    c.peer_err = 1e300;
                }
                c.peer_wrong = c.peer_err > 1e-3;
#else
                std::fprintf(stderr, "%s: ours %.2e\n", c.name, c.ours_err);
#endif
                v.push_back(std::move(c));
            }
        return v;
    }();
    return all;
}

// ---------------------------------------------------------------------------
// Scattered points.

constexpr int kCloudPoints = 200;

struct Cloud {
    Shape shape;
    std::vector<double> pts;   // x, y, z each
    std::vector<double> hull;  // the (x, y) hull, counter-clockwise
    double ours_err[2] = {0, 0}, peer_err = 0;  // ours unfaired, faired
    int ours_wrong[2] = {0, 0}, peer_wrong = 0;
    char name[64];
};

// The convex hull of the points' (x, y) (monotone chain).
std::vector<double> HullXY(const std::vector<double>& pts)
{
    std::vector<std::pair<double, double>> p;
    for (size_t i = 0; i < pts.size(); i += 3) p.emplace_back(pts[i], pts[i + 1]);
    std::sort(p.begin(), p.end());
    auto cross = [](const std::pair<double, double>& o, const std::pair<double, double>& a,
                    const std::pair<double, double>& b) {
        return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
    };
    std::vector<std::pair<double, double>> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
        h[k++] = p[i - 1];
    }
    std::vector<double> out;
    for (size_t i = 0; i + 1 < k; ++i) out.insert(out.end(), {h[i].first, h[i].second});
    return out;
}

bool InHull(const std::vector<double>& hull, double x, double y)
{
    const size_t n = hull.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        const double* a = &hull[2 * i];
        const double* b = &hull[2 * ((i + 1) % n)];
        if ((b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]) < 0) return false;
    }
    return true;
}

// The largest distance from the closed form over a 101 x 101 grid of the
// domain [d0, d2] x [d1, d3], at the samples inside the hull; eval(u, v, P).
template <class E> double CloudError(const Cloud& c, const double* d, E&& eval)
{
    double worst = 0;
    int inside = 0;
    for (int i = 0; i <= 100; ++i)
        for (int j = 0; j <= 100; ++j) {
            double P[3];
            eval(d[0] + (d[2] - d[0]) * i / 100, d[1] + (d[3] - d[1]) * j / 100, P);
            if (!InHull(c.hull, P[0], P[1])) continue;
            ++inside;
            worst = std::max(worst, off(c.shape, P));
        }
    // A surface that misses the hull is no answer.
    return inside < 1000 ? 1e300 : worst;
}

// srfcloud's fit, unfaired or with its weights: the surface (the caller
// deletes it) or null.
KV_SURFACE* OursCloud(const Cloud& c, bool faired)
{
    const int n = static_cast<int>(c.pts.size() / 3);
    double eq[4] = {0, 0, 1, 0}, Q[3] = {0, 0, 0};
    GK_GetPlaneEquation(3, 0, n, c.pts.data(), eq);
    for (int i = 0; i < n; ++i) kv_v_add_scaled_to(1.0, &c.pts[3 * static_cast<size_t>(i)], Q, 3);
    for (double& q : Q) q /= n;
    const double D[3] = {1, 0, 0};
    GI_PLANE_FRAME frame;
    GI_PatchPlaneFrame(eq, Q, D, &frame);
    std::vector<double> uv(2 * static_cast<size_t>(n));
    GI_PatchParams(nullptr, frame, n, c.pts.data(), uv.data());
    double lo[2], hi[2];
    GI_PatchParamBox(n, uv.data(), lo, hi);
    KV_SURFACE* s = kv_srf_fit_start(PatchSettings.spans_u, PatchSettings.spans_v, lo[0], hi[0], lo[1], hi[1]);
    return FitPoints(s, n, uv.data(), c.pts.data(), faired ? 0.01 : 0, faired ? 0.0001 : 0);
}

#ifdef BRONT_HAVE_PEER
Handle(Geom_BSplineSurface) PeerPlate(const Cloud& c)
{
    try {
        GeomPlate_BuildPlateSurface plate(3, 15, 2);
        for (size_t i = 0; i < c.pts.size(); i += 3)
            plate.Add(new GeomPlate_PointConstraint(gp_Pnt(c.pts[i], c.pts[i + 1], c.pts[i + 2]), 0));
        plate.Perform();
        if (!plate.IsDone()) return {};
        GeomPlate_MakeApprox approx(plate.Surface(), 1e-3, 10, 8, 1e-3, 0);
        return approx.Surface();
    } catch (const Standard_Failure&) {
        return {};
    }
}
#endif

std::vector<Cloud>& clouds()
{
    static std::vector<Cloud> all = [] {
        kv_init();
        std::vector<Cloud> v;
        for (Shape s : {PLANE, PARABOLOID, SPHERE}) {
            Cloud c;
            c.shape = s;
            std::snprintf(c.name, sizeof c.name, "%s, %d scattered points", kShapeNames[s], kCloudPoints);
            std::mt19937 rng(20261216u);  // the same points for every shape
            for (int i = 0; i < kCloudPoints; ++i) {
                const double x = -1 + 2.0 * rng() / 4294967296.0, y = -1 + 2.0 * rng() / 4294967296.0;
                c.pts.insert(c.pts.end(), {x, y, height(s, x, y)});
            }
            c.hull = HullXY(c.pts);
            for (int faired = 0; faired < 2; ++faired) {
                KV_SURFACE* k = OursCloud(c, faired);
                c.ours_err[faired] = 1e300;
                if (k) {
                    double d[4];
                    kv_domain((KV_OB*)k, d);
                    c.ours_err[faired] =
                        CloudError(c, d, [&](double u, double w, double* P) { kv_eval2_0(u, w, (KV_OB*)k, P); });
                    KV_OB* o = k;
                    kv_delete(&o);
                }
                c.ours_wrong[faired] = c.ours_err[faired] > 1e-3;
            }
#ifdef BRONT_HAVE_PEER
            Handle(Geom_BSplineSurface) p = PeerPlate(c);
            if (!p.IsNull()) {
                double d[4];
                p->Bounds(d[0], d[2], d[1], d[3]);
                c.peer_err = CloudError(c, d, [&](double u, double w, double* P) {
                    const gp_Pnt X = p->Value(u, w);
                    P[0] = X.X(), P[1] = X.Y(), P[2] = X.Z();
                });
                std::fprintf(stderr,
                             "%s: ours %.2e, faired %.2e (%d x %d bicubic spans), peer %.2e (%d x %d poles, degree %d x %d)\n",
                             c.name, c.ours_err[0], c.ours_err[1], PatchSettings.spans_u, PatchSettings.spans_v, c.peer_err,
                             p->NbUPoles(), p->NbVPoles(), p->UDegree(), p->VDegree());
            } else {
                c.peer_err = 1e300;
                std::fprintf(stderr, "%s: ours %.2e, faired %.2e, peer failed\n", c.name, c.ours_err[0], c.ours_err[1]);
            }
            c.peer_wrong = c.peer_err > 1e-3;
#else
            std::fprintf(stderr, "%s: ours %.2e, faired %.2e\n", c.name, c.ours_err[0], c.ours_err[1]);
#endif
            v.push_back(std::move(c));
        }
        return v;
    }();
    return all;
}

// Whether our fit made a surface (freed here).
bool Made(KV_SURFACE* s)
{
    KV_OB* o = s;
    if (o) kv_delete(&o);
    return s != nullptr;
}

// Arguments 0..2 the shapes unfaired, 3..5 with srfcloud's weights.
void BM_KernelCloud(benchmark::State& state)
{
    const bool faired = state.range(0) >= 3;
    const Cloud& c = clouds()[static_cast<size_t>(state.range(0) % 3)];
    bench::run_set(state, c.name, c.ours_wrong[faired], 1, [&](size_t) { return Made(OursCloud(c, faired)); });
}

#ifdef BRONT_HAVE_PEER
void BM_PeerPlate(benchmark::State& state)
{
    const Cloud& c = clouds()[static_cast<size_t>(state.range(0))];
    bench::run_set(state, c.name, c.peer_wrong, 1, [&](size_t) { return !PeerPlate(c).IsNull(); });
}
#endif

void BM_KernelFit(benchmark::State& state)
{
    const Case& c = cases()[static_cast<size_t>(state.range(0))];
    bench::run_set(state, c.name, c.ours_wrong, 1, [&](size_t) { return Made(ours(c)); });
}

#ifdef BRONT_HAVE_PEER
void BM_PeerFit(benchmark::State& state)
{
    const Case& c = cases()[static_cast<size_t>(state.range(0))];
    bench::run_set(state, c.name, c.peer_wrong, 1, [&](size_t) { return !peer(c).IsNull(); });
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    bench::register_interleaved("BM_KernelFit", BM_KernelFit, "BM_PeerFit", BENCH_PEER(BM_PeerFit),
                                {0, 1, 2, 3, 4, 5}, 2, benchmark::kMillisecond);
    bench::register_interleaved("BM_KernelCloud", BM_KernelCloud, "BM_PeerPlate", BENCH_PEER(BM_PeerPlate),
                                {0, 1, 2}, 2, benchmark::kMillisecond);
    bench::register_interleaved("BM_KernelCloudFaired", BM_KernelCloud, "", nullptr, {3, 4, 5}, 2,
                                benchmark::kMillisecond);
    return bench::run_main(argc, argv);
}
