// closepoint_bench.cpp - ClosePoint's search for the nearest point of a face
// list (NearestPointOnFaces) against the peer kernel's distance from a
// vertex to a compound of the same faces (BRepExtrema_DistShapeShape), on
// 1000 unit spheres at a spacing of 3 (a 10 x 10 x 10 grid) and 50 seeded
// points around and among them.  The peer runs on its analytic spheres and
// on the same spheres converted to NURBS.
//
// Before any timing every answer of each side is counted against the exact
// distance min |(|P - C| - 1)| over the centres C (and the kernel's point
// must lie on a sphere): wrong is a miss by more than 1e-6.  Then the three
// sides run point by point in turn, each point once a round; the medians
// per point in milliseconds and the ratios are printed.  Run on one core
// (taskset) for comparable figures.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "commands/pipecmds.h"
#include "commands/primbuild.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"

#ifdef BRONT_HAVE_PEER
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepBuilderAPI_NurbsConvert.hxx>
#include <BRepExtrema_DistShapeShape.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRep_Builder.hxx>
#include <TopoDS_Compound.hxx>
#include <gp_Pnt.hxx>
#endif

namespace {

constexpr int kGrid = 10;
constexpr double kSpacing = 3.0;
constexpr int kPoints = 50;
constexpr double kWrong = 1e-6;

struct P3 {
    double x[3];
};

std::vector<P3> Centres()
{
    std::vector<P3> c;
    for (int i = 0; i < kGrid; ++i)
        for (int j = 0; j < kGrid; ++j)
            for (int k = 0; k < kGrid; ++k) c.push_back({{kSpacing * i, kSpacing * j, kSpacing * k}});
    return c;
}

// Points over the grid's box widened by 2, seeded: some fall inside
// spheres, most between them.
std::vector<P3> Queries()
{
    std::mt19937 rng(147);
    const double lo = -2, hi = kSpacing * (kGrid - 1) + 2;
    std::uniform_real_distribution<double> u(lo, hi);
    std::vector<P3> q;
    for (int i = 0; i < kPoints; ++i) q.push_back({{u(rng), u(rng), u(rng)}});
    return q;
}

double Gap(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// The exact distance of P from the union of the unit spheres.
double Exact(const std::vector<P3>& centres, const double* P)
{
    double best = HUGE_VAL;
    for (const P3& c : centres) best = std::min(best, std::fabs(Gap(P, c.x) - 1));
    return best;
}

double Ms(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

double Median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main()
{
    kv_init();
    const std::vector<P3> centres = Centres();
    const std::vector<P3> queries = Queries();

    std::vector<KV_SHELL*> shells;
    std::vector<KV_FACE*> faces;
    for (const P3& c : centres) {
        CIRCLEREC s = {{{c.x[0], c.x[1], c.x[2]}, {1, 0, 0}, {0, 1, 0}}, 1};
        KV_SHELL* sh = MakeKvSphere(&s);
        if (!sh) {
            std::fprintf(stderr, "no sphere\n");
            return 1;
        }
        shells.push_back(sh);
        KV_FACE* f = sh->face0;
        if (f) do {
                faces.push_back(f);
                f = f->next;
            } while (f && f != sh->face0);
    }
    // The distance to the point found, -1 for none.
    auto kernel = [&](const P3& p, double* Q) {
        if (!NearestPointOnFaces(faces.data(), (int)faces.size(), p.x, Q, nullptr)) return -1.0;
        return Gap(p.x, Q);
    };

#ifdef BRONT_HAVE_PEER
    BRep_Builder builder;
    // Faces, not solids: a point inside a solid would be at distance 0.
    TopoDS_Compound analytic;
    builder.MakeCompound(analytic);
    for (const P3& c : centres)
        builder.Add(analytic, BRepPrimAPI_MakeSphere(gp_Pnt(c.x[0], c.x[1], c.x[2]), 1.0).Face());
    const TopoDS_Shape nurbs = BRepBuilderAPI_NurbsConvert(analytic, Standard_True).Shape();
    auto peer = [](const TopoDS_Shape& shape, const P3& p) {
        const TopoDS_Vertex v = BRepBuilderAPI_MakeVertex(gp_Pnt(p.x[0], p.x[1], p.x[2]));
        BRepExtrema_DistShapeShape d(v, shape);
        return d.IsDone() && d.NbSolution() > 0 ? d.Value() : -1.0;
    };
#endif

    // Wrong answers first.
    int wrong[3] = {0, 0, 0};
    for (const P3& p : queries) {
        const double exact = Exact(centres, p.x);
        double Q[3] = {0, 0, 0};
        // The point found must also lie on a sphere.
        if (!(std::fabs(kernel(p, Q) - exact) <= kWrong) || !(Exact(centres, Q) <= kWrong)) ++wrong[0];
#ifdef BRONT_HAVE_PEER
        if (!(std::fabs(peer(analytic, p) - exact) <= kWrong)) ++wrong[1];
        if (!(std::fabs(peer(nurbs, p) - exact) <= kWrong)) ++wrong[2];
#endif
    }
    std::printf("%d spheres (%zu faces), %d points\n", kGrid * kGrid * kGrid, faces.size(), kPoints);
    std::printf("wrong answers: kernel %d", wrong[0]);
#ifdef BRONT_HAVE_PEER
    std::printf(", peer analytic %d, peer NURBS %d", wrong[1], wrong[2]);
#endif
    std::printf("\n");

    // Timed rounds: each point through each side in turn.
    const int rounds = 3;
    std::vector<double> t[3];
    for (int r = 0; r < rounds; ++r)
        for (const P3& p : queries) {
            double Q[3];
            auto start = std::chrono::steady_clock::now();
            volatile double sink = kernel(p, Q);
            t[0].push_back(Ms(start));
#ifdef BRONT_HAVE_PEER
            start = std::chrono::steady_clock::now();
            sink = peer(analytic, p);
            t[1].push_back(Ms(start));
            start = std::chrono::steady_clock::now();
            sink = peer(nurbs, p);
            t[2].push_back(Ms(start));
#endif
            (void)sink;
        }
    const double mk = Median(t[0]);
    std::printf("kernel NearestPointOnFaces       median %8.3f ms a point\n", mk);
#ifdef BRONT_HAVE_PEER
    const double ma = Median(t[1]), mn = Median(t[2]);
    std::printf("peer DistShapeShape, analytic    median %8.3f ms a point (peer/kernel %.1f)\n", ma,
                ma / mk);
    std::printf("peer DistShapeShape, NURBS       median %8.3f ms a point (peer/kernel %.1f)\n", mn,
                mn / mk);
#else
    std::printf("peer not built: no comparison\n");
#endif
    for (KV_SHELL* sh : shells) {
        KV_OB* ob = sh;
        kv_delete(&ob);
    }
    return wrong[0] == 0 ? 0 : 1;
}
