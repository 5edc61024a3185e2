// mesh94_bench.cpp - the whole mesher route of the Mesh command
// (MeshKvObjectArrays: the bridge, every GK mesh converted into arrays and
// the arrays concatenated) on the sphere r = 10 and the torus 20 / 5 at a
// maximum angle of 20 degrees and of 0.5 rad, with the dialog's other
// settings (aspect 3, no minimum, at most 20000 triangles), against the
// peer's BRepMesh_IncrementalMesh at the same angle plus reading its
// triangulation into the same arrays (points, normals, (u, v) over each
// face's range, triangles), one thread each.
//
// Before timing both sides' meshes are measured against the closed-form
// surface and welded for cracks (mesh93_shapes.h); the peer's linear
// deflection is the largest whose measured deviation does not exceed ours
// (equal measured deviation).  A side is wrong when a vertex lies off the
// surface (1e-6) or an edge has other than two triangles.  Reported:
// triangles per second of both and their ratio (goal: ours at least 2x).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "document/kvmesh.h"
#include "kv/object/base/kv_init.h"
#include "mesh93_shapes.h"

namespace {

using namespace mesh93;

struct Case {
    int shape;       // index into mesh93::shapes
    double degrees;  // the maximum angle
    const char* name;
};

const Case kCases[] = {
    {0, 20.0, "sphere 20 deg"},
    {0, 0.5 * 180.0 / M_PI, "sphere 0.5 rad"},
    {1, 20.0, "torus 20 deg"},
    {1, 0.5 * 180.0 / M_PI, "torus 0.5 rad"},
};
constexpr int kCaseCount = (int)(sizeof kCases / sizeof kCases[0]);

// Our arrays of the shape: the triangle count (-1 on failure), measured
// into check when given.
long ours(KV_OB* ob, double degrees, const Dist* d, Check* check)
{
    MESHARRAYS r;
    if (!MeshKvObjectArrays(ob, &r, degrees, 3.0, 0, 20000, 0, 0)) return -1;
    if (check) {
        auto pt = [&](int i) { return P3{r.points[3 * i], r.points[3 * i + 1], r.points[3 * i + 2]}; };
        for (int t = 0; t < r.nfaces; ++t)
            check->add(*d, pt(r.faces[3 * t]), pt(r.faces[3 * t + 1]), pt(r.faces[3 * t + 2]));
        check->finish();
    }
    const long n = r.nfaces;
    FreeMeshArrays(&r);
    return n;
}

#ifdef BRONT_HAVE_PEER
// The arrays the peer's triangulation is read into, sized once per run.
struct PeerArrays {
    std::vector<double> points, normals, u, v;
    std::vector<int32_t> faces;
};

// The peer's mesh of s at the deflection and angle read into arrays: the
// triangle count, -1 without a triangulation; measured when check is
// given.
long peer(const TopoDS_Shape& s, double deflection, double angle, const Dist* d, Check* check)
{
    BRepTools::Clean(s);
    BRepMesh_IncrementalMesh mesh(s, deflection, Standard_False, angle, Standard_False);
    size_t np = 0, nt = 0;
    for (TopExp_Explorer ex(s, TopAbs_FACE); ex.More(); ex.Next()) {
        TopLoc_Location loc;
        Handle(Poly_Triangulation) t = BRep_Tool::Triangulation(TopoDS::Face(ex.Current()), loc);
        if (t.IsNull()) return -1;
        np += (size_t)t->NbNodes();
        nt += (size_t)t->NbTriangles();
    }
    PeerArrays a;
    a.points.resize(3 * np);
    a.normals.resize(3 * np);
    a.u.resize(np);
    a.v.resize(np);
    a.faces.resize(3 * nt);
    size_t p0 = 0, f0 = 0;
    for (TopExp_Explorer ex(s, TopAbs_FACE); ex.More(); ex.Next()) {
        const TopoDS_Face& f = TopoDS::Face(ex.Current());
        TopLoc_Location loc;
        Handle(Poly_Triangulation) t = BRep_Tool::Triangulation(f, loc);
        t->ComputeNormals();
        const int n = t->NbNodes();
        double umin = 0, umax = 1, vmin = 0, vmax = 1;
        if (t->HasUVNodes()) {
            umin = vmin = INFINITY, umax = vmax = -INFINITY;
            for (int i = 1; i <= n; ++i) {
                const gp_Pnt2d q = t->UVNode(i);
                umin = std::min(umin, q.X()), umax = std::max(umax, q.X());
                vmin = std::min(vmin, q.Y()), vmax = std::max(vmax, q.Y());
            }
        }
        const bool reversed = f.Orientation() == TopAbs_REVERSED;
        for (int i = 1; i <= n; ++i) {
            const size_t k = p0 + (size_t)(i - 1);
            const gp_Pnt q = t->Node(i).Transformed(loc);
            a.points[3 * k] = q.X(), a.points[3 * k + 1] = q.Y(), a.points[3 * k + 2] = q.Z();
            gp_Dir nd = t->Normal(i).Transformed(loc);
            if (reversed) nd.Reverse();
            a.normals[3 * k] = nd.X(), a.normals[3 * k + 1] = nd.Y(), a.normals[3 * k + 2] = nd.Z();
            if (t->HasUVNodes()) {
                const gp_Pnt2d uv = t->UVNode(i);
                a.u[k] = (uv.X() - umin) / (umax - umin);
                a.v[k] = (uv.Y() - vmin) / (vmax - vmin);
            }
        }
        for (int i = 1; i <= t->NbTriangles(); ++i) {
            int c[3];
            t->Triangle(i).Get(c[0], c[1], c[2]);
            if (reversed) std::swap(c[1], c[2]);
            for (int j = 0; j < 3; ++j) a.faces[3 * f0 + j] = (int32_t)(p0 + (size_t)(c[j] - 1));
            ++f0;
        }
        p0 += (size_t)n;
    }
    if (check) {
        auto pt = [&](int i) { return P3{a.points[3 * i], a.points[3 * i + 1], a.points[3 * i + 2]}; };
        for (size_t t = 0; t < nt; ++t)
            check->add(*d, pt(a.faces[3 * t]), pt(a.faces[3 * t + 1]), pt(a.faces[3 * t + 2]));
        check->finish();
    }
    return (long)nt;
}

#endif

Result g_ours[kCaseCount], g_peer[kCaseCount];

// Both sides measured once per case, then the ratio of triangles per
// second from interleaved runs at equal measured deviation.
void check_and_compare()
{
    for (int k = 0; k < kCaseCount; ++k) {
        const Case& c = kCases[k];
        KV_OB* ob = shapes[c.shape].make();
        Result& o = g_ours[k];
        ours(ob, c.degrees, &shapes[c.shape].dist, &o.check);
        o.wrong = wrong(o.check);
#ifdef BRONT_HAVE_PEER
        const TopoDS_Shape s = peer_shape(c.shape);
        const double angle = c.degrees * M_PI / 180.0;
        Result& p = g_peer[k];
        p.deflection = matched_deflection(s, angle, shapes[c.shape].dist, o.check.mesh, &p.check, peer);
        p.wrong = wrong(p.check) || p.deflection <= 0;
        long to = 0, tp = 0;
        const auto [a, b] = bench::interleaved_ms(
            15, [&] { to = ours(ob, c.degrees, nullptr, nullptr); },
            [&] { tp = peer(s, p.deflection, angle, nullptr, nullptr); });
        std::printf("%-15s", c.name);
        print_side("ours", to, a, o.check);
        print_side("peer", tp, b, p.check);
        std::printf(" | defl %.4g ratio %.2f | wrong %d/%d\n", p.deflection, (to / a) / (tp / b), o.wrong,
                    p.wrong);
#else
        std::printf("%-15s ours %ld tris dev %.4g cracks %ld wrong %d\n", c.name, o.check.triangles,
                    o.check.mesh, o.check.cracks, o.wrong);
#endif
        kv_delete(&ob);
    }
}

void bm_ours94(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    KV_OB* ob = shapes[c.shape].make();
    long tris = 0;
    bench::run_set(state, c.name, g_ours[state.range(0)].wrong, 1, [&](std::size_t) {
        tris = ours(ob, c.degrees, nullptr, nullptr);
        return tris;
    });
    set_counters(state, tris, g_ours[state.range(0)]);
    kv_delete(&ob);
}

#ifdef BRONT_HAVE_PEER
void bm_peer94(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    const Result& r = g_peer[state.range(0)];
    const TopoDS_Shape s = peer_shape(c.shape);
    long tris = 0;
    bench::run_set(state, c.name, r.wrong, 1, [&](std::size_t) {
        tris = peer(s, r.deflection, c.degrees * M_PI / 180.0, nullptr, nullptr);
        return tris;
    });
    set_counters(state, tris, r);
    state.counters["deflection"] = r.deflection;
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    kv_init();
    check_and_compare();
    bench::register_interleaved("ours/MeshKvObjectArrays", bm_ours94,
                                "peer/BRepMesh_IncrementalMesh and arrays at equal deviation",
                                BENCH_PEER(bm_peer94), {0, 1, 2, 3}, 1, benchmark::kMillisecond);
    return bench::run_main(argc, argv);
}
