// kv_srf_cloud_fit_bench.cpp - surfaces fitted to grids of points: the
// kernel's least-squares fitter (ksm_srf_fit_points_and_normals on the flat
// start surface of 6 x 6 bicubic spans over [-1, 1]^2, the points' x and y
// as parameters, weight 1, no fairing) against the peer's grid
// approximation (GeomAPI_PointsToBSplineSurface, degree 3 to 8, C2, 1e-3),
// on 30 x 30 and 100 x 100 grids over [-1, 1]^2 of a plane, the paraboloid
// z = x^2 + y^2 and the sphere of radius 3 (its cap z = sqrt(9 - x^2 -
// y^2)), in one run, interleaved.
//
// Before any timing both fitted surfaces are sampled on a 101 x 101 grid of
// their own parameter domains and each sample's distance from the closed
// form is taken (vertically for the plane and the paraboloid, radially for
// the sphere); a fit whose largest distance passes 1e-3 is a wrong answer.
// Run pinned to one core (taskset -c N).
#include "interleave.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kv/construct/surface/kv_srf_cloud_fit.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"

#ifdef BRONT_HAVE_PEER
#include <GeomAPI_PointsToBSplineSurface.hxx>
#include <Geom_BSplineSurface.hxx>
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

// Our fit: the surface (the caller deletes it) or null.
KV_SURFACE* ours(const Case& c)
{
    KV_SURFACE* s = kv_srf_fit_start(6, 6, -1, 1, -1, 1);
    if (!s) return nullptr;
    const int held[4] = {0, 0, 0, 0};
    const KSM_FIT_SET points = {c.n * c.n, c.uv.data(), c.pts.data()}, none = {0, nullptr, nullptr};
    if (ksm_srf_fit_points_and_normals(s, held, points, none, none, none, 0, 0, 0, 1, 0) != 0) {
        KV_OB* o = s;
        kv_delete(&o);
        return nullptr;
    }
    return s;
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

void BM_KernelFit(benchmark::State& state)
{
    const Case& c = cases()[static_cast<size_t>(state.range(0))];
    bench::run_set(state, c.name, c.ours_wrong, 1, [&](size_t) {
        KV_OB* s = ours(c);
        const bool made = s != nullptr;
        if (s) kv_delete(&s);
        return made;
    });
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
    return bench::run_main(argc, argv);
}
