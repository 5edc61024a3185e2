// stl_export_bench.cpp - the STL export path: solids meshed at the mesh
// dialog's start-up settings (20 degrees, aspect 3, 0 to 20000 triangles)
// and written as binary STL, against the peer's incremental mesher at the
// same measured deviation and its STL writer, on 30 rows of a sphere, a
// box and a capped cylinder, into memory-backed files (/dev/shm when
// present), in the running program on the headless window system,
// interleaved.  Goal: ours at least twice as fast.  Run pinned to one core
// (taskset -c N).
//
// Deviation, measured the same way on both sides by the closed forms: the
// largest distance from the solid's boundary of a triangle's centroid and
// edge midpoints.  The peer's linear deflection is searched (bisection on
// its logarithm) until its measured deviation is within 5 % of ours, its
// angle being ours.  Wrong answers, judged before any timing, per solid: a
// vertex more than 1e-6 off the boundary, or an enclosed volume (the
// divergence theorem over the triangles, outward) more than 5 % from the
// closed form.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "headless_program.h"
#include "commands/meshdlg.h"
#include "document/mesh.h"
#include "document/object.h"
#include "gk/mesh_stl.h"
#include "interleave.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/construct/surface/kv_prim_entry.h"

#ifdef BRONT_HAVE_PEER
#include <BRepBuilderAPI_NurbsConvert.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Poly_Triangulation.hxx>
#include <StlAPI_Writer.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Face.hxx>
#include <gp_Ax2.hxx>
#endif

namespace {

constexpr int kRows = 30;

enum Kind { SPHERE, BOX, CYL };
struct Solid {
    Kind kind;
    double x, y;  // the sphere's centre, the box's corner, the cylinder's base centre
    double r;     // radius, or the box's side
    double h;     // the cylinder's height

    double dist(const double* p) const
    {
        const double q[3] = {p[0] - x, p[1] - y, p[2]};
        if (kind == SPHERE) return std::fabs(std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]) - r);
        if (kind == BOX) {
            double out = 0, in = 1e300;
            for (int k = 0; k < 3; ++k) {
                const double e = std::max({-q[k], 0.0, q[k] - r});
                out += e * e;
                in = std::min({in, std::fabs(q[k]), std::fabs(r - q[k])});
            }
            return out > 0 ? std::sqrt(out) : in;
        }
        const double rho = std::hypot(q[0], q[1]);
        const double dz = std::max({-q[2], 0.0, q[2] - h});
        if (rho <= r && dz == 0) return std::min({r - rho, q[2], h - q[2]});
        return std::hypot(std::max(rho - r, 0.0), dz);
    }
    double volume() const
    {
        if (kind == SPHERE) return 4.0 / 3.0 * M_PI * r * r * r;
        if (kind == BOX) return r * r * r;
        return M_PI * r * r * h;
    }
};

std::vector<Solid> solids()
{
    std::vector<Solid> v;
    for (int k = 0; k < kRows; ++k) {
        const double x = (k % 10) * 30.0, y = (k / 10) * 10.0;
        v.push_back({SPHERE, x, y, 1 + 0.02 * k, 0});
        v.push_back({BOX, x + 10, y, 2 + 0.01 * k, 0});
        v.push_back({CYL, x + 20, y, 1 + 0.01 * k, 3 + 0.02 * k});
    }
    return v;
}

// A mesh's judgement: its deviation, its vertices on the boundary, its
// volume.
struct Judge {
    double deviation = 0;
    int wrong = 0;
    void triangles(const Solid& s, const std::vector<double>& pts, const std::vector<int>& tri, bool* vertices_on)
    {
        for (size_t t = 0; t + 2 < tri.size(); t += 3) {
            const double* P[3] = {&pts[3 * tri[t]], &pts[3 * tri[t + 1]], &pts[3 * tri[t + 2]]};
            double c[3];
            for (int k = 0; k < 3; ++k) c[k] = (P[0][k] + P[1][k] + P[2][k]) / 3;
            deviation = std::max(deviation, s.dist(c));
            for (int e = 0; e < 3; ++e) {
                double m[3];
                for (int k = 0; k < 3; ++k) m[k] = 0.5 * (P[e][k] + P[(e + 1) % 3][k]);
                deviation = std::max(deviation, s.dist(m));
                if (s.dist(P[e]) > 1e-6) *vertices_on = false;
            }
        }
    }
    static double volume(const std::vector<double>& pts, const std::vector<int>& tri)
    {
        double v = 0;
        for (size_t t = 0; t + 2 < tri.size(); t += 3) {
            const double* a = &pts[3 * tri[t]];
            const double* b = &pts[3 * tri[t + 1]];
            const double* c = &pts[3 * tri[t + 2]];
            v += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                 a[2] * (b[0] * c[1] - b[1] * c[0]);
        }
        return v / 6;
    }
};

std::string file_dir()
{
    return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
}

// ---------------------------------------------------------------------------
// Our side.

std::vector<KV_OB*>& shells()
{
    static std::vector<KV_OB*> v = [] {
        std::vector<KV_OB*> v;
        for (const Solid& s : solids()) {
            KV_OB* ob = nullptr;
            if (s.kind == SPHERE) {
                const double C[3] = {s.x, s.y, 0};
                ob = kv_sphere_shell(C, s.r);
            } else if (s.kind == BOX) {
                const double P[3] = {s.x, s.y, 0}, D[3] = {s.r, s.r, s.r};
                KV_SHELL* sh = nullptr;
                kv_block_corner_diag(P, D, &sh);
                ob = sh;
            } else {
                const double B[3] = {s.x, s.y, 0}, T[3] = {s.x, s.y, s.h};
                kv_cylinder(B, T, s.r, 1, &ob);
            }
            if (!ob) std::abort();
            v.push_back(ob);
        }
        return v;
    }();
    return v;
}

// Meshes every solid at the dialog's start-up settings and writes the file;
// with a judge, judges the meshes.  1 done.
int ours(const std::string& path, Judge* judge)
{
    const MESHSETTINGS defaults{20, 3, 0, 20000, 0, 0};
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    GK_STL_FILE stl;
    int ok = GK_STL_Begin(1, f, 0, nullptr, &stl) == 0;
    const std::vector<Solid> ss = solids();
    for (size_t i = 0; i < shells().size() && ok; ++i) {
        MESHOBJ* m = MeshKvObjectWithSettings(shells()[i], &defaults, false);
        if (!m) {
            ok = 0;
            break;
        }
        ok = GK_STL_AddFacets(m->points, m->faces, m->nfaces, &stl) == 0;
        if (judge) {
            std::vector<double> pts(m->points, m->points + 3 * m->npoints);
            std::vector<int> tri(m->faces, m->faces + 3 * m->nfaces);
            bool on = true;
            judge->triangles(ss[i], pts, tri, &on);
            const double v = Judge::volume(pts, tri);
            if (!on || std::fabs(v - ss[i].volume()) > 0.05 * ss[i].volume()) {
                ++judge->wrong;
                std::fprintf(stderr, "ours: solid %zu wrong (vertices %s, volume %.6f of %.6f)\n", i,
                             on ? "on" : "OFF", v, ss[i].volume());
            }
        }
        FreeObject(&m->header);
    }
    ok = ok && GK_STL_End(&stl) == 0;
    return std::fclose(f) == 0 && ok;
}

// ---------------------------------------------------------------------------
// The peer's side.

#ifdef BRONT_HAVE_PEER
std::vector<TopoDS_Shape>& peer_solids()
{
    static std::vector<TopoDS_Shape> v = [] {
        std::vector<TopoDS_Shape> v;
        for (const Solid& s : solids()) {
            TopoDS_Shape sh;
            if (s.kind == SPHERE)
                sh = BRepPrimAPI_MakeSphere(gp_Pnt(s.x, s.y, 0), s.r).Shape();
            else if (s.kind == BOX)
                sh = BRepPrimAPI_MakeBox(gp_Pnt(s.x, s.y, 0), s.r, s.r, s.r).Shape();
            else
                sh = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(s.x, s.y, 0), gp_Dir(0, 0, 1)), s.r, s.h).Shape();
            v.push_back(BRepBuilderAPI_NurbsConvert(sh).Shape());
        }
        return v;
    }();
    return v;
}

const TopoDS_Compound& peer_compound()
{
    static const TopoDS_Compound c = [] {
        TopoDS_Compound c;
        BRep_Builder b;
        b.MakeCompound(c);
        for (const TopoDS_Shape& s : peer_solids()) b.Add(c, s);
        return c;
    }();
    return c;
}

// The peer's triangles of one solid, in world coordinates, outward.
void peer_triangles(const TopoDS_Shape& solid, std::vector<double>* pts, std::vector<int>* tri)
{
    for (TopExp_Explorer x(solid, TopAbs_FACE); x.More(); x.Next()) {
        const TopoDS_Face& f = TopoDS::Face(x.Current());
        TopLoc_Location loc;
        const Handle(Poly_Triangulation) T = BRep_Tool::Triangulation(f, loc);
        if (T.IsNull()) continue;
        const int base = static_cast<int>(pts->size() / 3);
        for (int i = 1; i <= T->NbNodes(); ++i) {
            const gp_Pnt P = T->Node(i).Transformed(loc.Transformation());
            pts->insert(pts->end(), {P.X(), P.Y(), P.Z()});
        }
        const bool reversed = f.Orientation() == TopAbs_REVERSED;
        for (int i = 1; i <= T->NbTriangles(); ++i) {
            int a, b, c;
            T->Triangle(i).Get(a, b, c);
            if (reversed) std::swap(b, c);
            tri->insert(tri->end(), {base + a - 1, base + b - 1, base + c - 1});
        }
    }
}

double g_deflection = 0.1;
bool g_verbose = false;  // print the wrong solids (not while searching)
double g_angle = 20 * M_PI / 180;

int peer(const std::string& path, Judge* judge)
{
    BRepTools::Clean(peer_compound());
    BRepMesh_IncrementalMesh mesh(peer_compound(), g_deflection, false, g_angle, false);
    if (!mesh.IsDone()) return 0;
    if (judge) {
        const std::vector<Solid> ss = solids();
        for (size_t i = 0; i < ss.size(); ++i) {
            std::vector<double> pts;
            std::vector<int> tri;
            peer_triangles(peer_solids()[i], &pts, &tri);
            bool on = true;
            judge->triangles(ss[i], pts, tri, &on);
            const double v = Judge::volume(pts, tri);
            if (!on || std::fabs(v - ss[i].volume()) > 0.05 * ss[i].volume()) {
                ++judge->wrong;
                if (g_verbose)
                    std::fprintf(stderr, "peer: solid %zu wrong (vertices %s, volume %.6f of %.6f)\n", i,
                             on ? "on" : "OFF", v, ss[i].volume());
            }
        }
    }
    StlAPI_Writer w;
    return w.Write(peer_compound(), path.c_str()) ? 1 : 0;
}
#endif

}  // namespace

int main()
{
    char folder[64];
    if (!bench::StartProgram(1600, 1000, folder)) return 1;
    const std::string a = file_dir() + "/bront_stl_export_ours.stl", b = file_dir() + "/bront_stl_export_peer.stl";
    Judge jo;
    if (!ours(a, &jo)) return 1;
    std::printf("ours: deviation %.6f, %d wrong of %zu solids\n", jo.deviation, jo.wrong, shells().size());
    int status = jo.wrong ? 1 : 0;
#ifdef BRONT_HAVE_PEER
    // The peer's deflection giving our deviation.
    double lo = std::log(1e-4), hi = std::log(1.0);
    Judge jp;
    for (int it = 0; it < 25; ++it) {
        g_deflection = std::exp(0.5 * (lo + hi));
        jp = Judge();
        if (!peer(b, &jp)) return 1;
        if (std::fabs(jp.deviation - jo.deviation) <= 0.05 * jo.deviation) break;
        (jp.deviation > jo.deviation ? hi : lo) = std::log(g_deflection);
    }
    g_verbose = true;
    jp = Judge();
    if (!peer(b, &jp)) return 1;
    std::printf("peer: deflection %.6f, deviation %.6f, %d wrong\n", g_deflection, jp.deviation, jp.wrong);
    const auto ms = bench::interleaved_ms(
        7, [&] { ours(a, nullptr); }, [&] { peer(b, nullptr); });
    std::printf("STL export of %zu solids: ours %.1f ms, peer %.1f ms, peer/ours %.2fx\n", shells().size(), ms.first,
                ms.second, ms.second / ms.first);
#else
    const auto ms = bench::interleaved_ms(
        7, [&] { ours(a, nullptr); }, [] {});
    std::printf("STL export of %zu solids: ours %.1f ms\n", shells().size(), ms.first);
#endif
    std::remove(a.c_str());
    std::remove(b.c_str());
    return bench::StopProgram(folder) || status;
}
