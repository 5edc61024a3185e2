// stl_export_bench.cpp - the STL export path: solids meshed at the mesh
// dialog's start-up settings (20 degrees, aspect 3, 0 to 20000 triangles)
// and written as binary STL, against the peer's incremental mesher at the
// same measured deviation and its STL writer, on 30 rows of a sphere, a
// box and a capped cylinder, into memory-backed files (/dev/shm when
// present), in the running program on the headless window system,
// each side in a process of its own (bench/interleave.h), the peer on its
// analytic primitives and on the same converted to NURBS.  Goal: ours at
// least twice as fast.  Run pinned to one core (taskset -c N).
//
// Deviation, measured the same way on both sides by the closed forms: the
// largest distance from the solid's boundary of a triangle's centroid and
// edge midpoints.  The peer's linear deflection is searched (bisection on
// its logarithm) until its measured deviation is within 5 % of ours, its
// angle being ours.  Wrong answers, judged before any timing, per solid: a
// vertex more than 1e-6 off the boundary, or an enclosed volume (the
// divergence theorem over the triangles, outward) more than 5 % from the
// closed form.  Then boolean_result_mesh (below).
//
// Usage: stl_export_bench [rounds] [mesh | mesh-ours]  (rounds default 7;
// "mesh" runs boolean_result_mesh alone, "mesh-ours" only our side of it,
// rounds meshes a fixture in one process).
#include <algorithm>
#include <array>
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
#include "document/kvmesh.h"
#include "kv/boolean/kv_bool.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"

#ifdef BRONT_HAVE_PEER
#include <BRepAlgoAPI_Cut.hxx>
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
#include <TopTools_ListOfShape.hxx>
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
// The peer's solids: its analytic primitives (g_nurbs false) or the same
// converted to NURBS.
bool g_nurbs = false;

std::vector<TopoDS_Shape>& peer_solids()
{
    static std::vector<TopoDS_Shape> v[2];
    std::vector<TopoDS_Shape>& out = v[g_nurbs ? 1 : 0];
    if (out.empty()) out = [] {
        std::vector<TopoDS_Shape> v;
        for (const Solid& s : solids()) {
            TopoDS_Shape sh;
            if (s.kind == SPHERE)
                sh = BRepPrimAPI_MakeSphere(gp_Pnt(s.x, s.y, 0), s.r).Shape();
            else if (s.kind == BOX)
                sh = BRepPrimAPI_MakeBox(gp_Pnt(s.x, s.y, 0), s.r, s.r, s.r).Shape();
            else
                sh = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(s.x, s.y, 0), gp_Dir(0, 0, 1)), s.r, s.h).Shape();
            v.push_back(g_nurbs ? BRepBuilderAPI_NurbsConvert(sh).Shape() : sh);
        }
        return v;
    }();
    return out;
}

const TopoDS_Compound& peer_compound()
{
    static TopoDS_Compound c[2];
    TopoDS_Compound& out = c[g_nurbs ? 1 : 0];
    if (out.IsNull()) {
        BRep_Builder b;
        b.MakeCompound(out);
        for (const TopoDS_Shape& s : peer_solids()) b.Add(out, s);
    }
    return out;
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

// ---------------------------------------------------------------------------
// boolean_result_mesh: Boolean results (a box or plate minus cylinders
// through it) meshed by the Mesh command's mesher at the dialog's start-up
// settings, against the peer's incremental mesher on its own Boolean result
// (of analytic, and of NURBS-converted operands) at the same measured
// deviation.  The closed forms: the solid's signed distance max(box,
// holes) (exact for points on the faces and for the chords of the holes,
// which lie inside them), every vertex on the boundary within 1e-6, the
// mesh's volume within twice its area times its deviation of the solid's.

struct Holed {
    const char* name;
    double x0, y0, x1, y1, h, r;
    std::vector<std::array<double, 2>> holes;

    double sdf(const double* p) const
    {
        const double lo[3] = {x0, y0, 0}, hi[3] = {x1, y1, h};
        double out = 0, in = -1e300;
        for (int k = 0; k < 3; ++k) {
            const double e = std::max(lo[k] - p[k], p[k] - hi[k]);
            if (e > 0) out += e * e;
            in = std::max(in, e);
        }
        double d = out > 0 ? std::sqrt(out) : in;
        for (const auto& c : holes) d = std::max(d, r - std::hypot(p[0] - c[0], p[1] - c[1]));
        return d;
    }
    double volume() const { return (x1 - x0) * (y1 - y0) * h - holes.size() * M_PI * r * r * h; }
    double area() const
    {
        const double top = (x1 - x0) * (y1 - y0) - holes.size() * M_PI * r * r;
        return 2 * top + 2 * ((x1 - x0) + (y1 - y0)) * h + holes.size() * 2 * M_PI * r * h;
    }
};

std::vector<Holed> holed()
{
    std::vector<Holed> v;
    v.push_back({"box 2 x 2 x 1 minus a cylinder r 0.5", -1, -1, 1, 1, 1, 0.5, {{0, 0}}});
    v.push_back({"plate 4 x 4 x 1 minus 4 cylinders r 0.5", 0, 0, 4, 4, 1, 0.5, {{1, 1}, {3, 1}, {1, 3}, {3, 3}}});
    Holed big{"plate 8 x 8 x 1 minus 16 cylinders r 0.5", 0, 0, 8, 8, 1, 0.5, {}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) big.holes.push_back({2.0 * i + 1, 2.0 * j + 1});
    v.push_back(big);
    return v;
}

// The judgement of one mesh: deviation, vertices on the boundary, volume.
struct HoledJudge {
    double deviation = 0;
    int triangles = 0;
    std::string why;  // empty: right
    void judge(const Holed& s, const std::vector<double>& pts, const std::vector<int>& tri)
    {
        bool on = true;
        double vol = 0;
        for (size_t t = 0; t + 2 < tri.size(); t += 3) {
            const double* P[3] = {&pts[3 * tri[t]], &pts[3 * tri[t + 1]], &pts[3 * tri[t + 2]]};
            double c[3];
            for (int k = 0; k < 3; ++k) c[k] = (P[0][k] + P[1][k] + P[2][k]) / 3;
            deviation = std::max(deviation, std::fabs(s.sdf(c)));
            for (int e = 0; e < 3; ++e) {
                double m[3];
                for (int k = 0; k < 3; ++k) m[k] = 0.5 * (P[e][k] + P[(e + 1) % 3][k]);
                deviation = std::max(deviation, std::fabs(s.sdf(m)));
                if (std::fabs(s.sdf(P[e])) > 1e-6) on = false;
            }
            vol += P[0][0] * (P[1][1] * P[2][2] - P[1][2] * P[2][1]) - P[0][1] * (P[1][0] * P[2][2] - P[1][2] * P[2][0]) +
                   P[0][2] * (P[1][0] * P[2][1] - P[1][1] * P[2][0]);
        }
        vol /= 6;
        triangles = static_cast<int>(tri.size() / 3);
        char buf[160] = "";
        if (triangles == 0)
            std::snprintf(buf, sizeof buf, "no triangles");
        else if (!on)
            std::snprintf(buf, sizeof buf, "a vertex off the boundary");
        else if (std::fabs(vol - s.volume()) > 2 * s.area() * deviation + 1e-9)
            std::snprintf(buf, sizeof buf, "volume %.6f of %.6f", vol, s.volume());
        why = buf;
    }
};

KV_OB* our_holed(const Holed& s)
{
    const double P[3] = {s.x0, s.y0, 0}, D[3] = {s.x1 - s.x0, s.y1 - s.y0, s.h};
    KV_SHELL* box = nullptr;
    if (kv_block_corner_diag(P, D, &box) != 0) return nullptr;
    KV_OB* cur = box;
    for (const auto& c : s.holes) {
        const double A[3] = {c[0], c[1], -1}, B[3] = {c[0], c[1], s.h + 1};
        KV_OB* cyl = nullptr;
        KV_OB* res = nullptr;
        if (kv_cylinder(A, B, s.r, 1, &cyl) != 0 || kv_bool_difference(cur, cyl, &res) != 0 || !res) {
            if (cyl) kv_delete(&cyl);
            kv_delete(&cur);
            return nullptr;
        }
        kv_delete(&cyl);
        kv_delete(&cur);
        cur = res;
    }
    return cur;
}

const MESHSETTINGS kDialogStart{20, 3, 0, 20000, 0, 0};

bool our_mesh(KV_OB* ob, MESHARRAYS* r)
{
    const MESHSETTINGS& d = kDialogStart;
    return MeshKvObjectArrays(ob, r, d.angle, d.aspect, d.min_triangles, d.max_triangles, d.same_size,
                              d.uniform_grid) != 0;
}

#ifdef BRONT_HAVE_PEER
TopoDS_Shape peer_holed(const Holed& s, bool nurbs)
{
    auto conv = [nurbs](const TopoDS_Shape& x) { return nurbs ? BRepBuilderAPI_NurbsConvert(x).Shape() : x; };
    TopTools_ListOfShape args, tools;
    args.Append(conv(BRepPrimAPI_MakeBox(gp_Pnt(s.x0, s.y0, 0), s.x1 - s.x0, s.y1 - s.y0, s.h).Shape()));
    for (const auto& c : s.holes)
        tools.Append(conv(BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(c[0], c[1], -1), gp_Dir(0, 0, 1)), s.r, s.h + 2).Shape()));
    BRepAlgoAPI_Cut cut;
    cut.SetArguments(args);
    cut.SetTools(tools);
    cut.SetRunParallel(false);
    cut.Build();
    return cut.IsDone() && !cut.HasErrors() ? cut.Shape() : TopoDS_Shape();
}

void peer_mesh(const TopoDS_Shape& shape, double deflection)
{
    BRepTools::Clean(shape);
    BRepMesh_IncrementalMesh mesh(shape, deflection, false, g_angle, false);
}
#endif

// Each fixture judged and timed; the status 1 when ours is wrong.
int boolean_result_mesh(int rounds)
{
    int status = 0;
    kv_check_mode_off();  // as the program sets the kernel
    std::printf("\nboolean_result_mesh: Boolean results meshed at equal measured deviation; ms per mesh, median "
                "[quartiles] of %d alternated rounds; %s\n",
                rounds, bench::heap_note().c_str());
    std::printf("%-44s %8s %6s %-25s", "solid", "dev", "tris", "ours");
#ifdef BRONT_HAVE_PEER
    std::printf(" %-25s %-25s %8s %8s", "peer, analytic", "peer, NURBS", "an/ours", "nu/ours");
#endif
    std::printf("\n");
    for (const Holed& s : holed()) {
        KV_OB* ob = our_holed(s);
        MESHARRAYS r{};
        HoledJudge jo;
        if (!ob || !our_mesh(ob, &r)) {
            jo.why = "no mesh";
        } else {
            jo.judge(s, std::vector<double>(r.points, r.points + 3 * r.npoints),
                     std::vector<int>(r.faces, r.faces + 3 * r.nfaces));
        }
        FreeMeshArrays(&r);
        std::printf("%-44s ours %s: deviation %.6f, %d triangles\n", s.name, jo.why.empty() ? "right" : jo.why.c_str(),
                    jo.deviation, jo.triangles);
        if (!jo.why.empty()) status = 1;
        std::vector<bench::Side> sides = {{"ours", [ob] {
                                               MESHARRAYS m{};
                                               our_mesh(ob, &m);
                                               FreeMeshArrays(&m);
                                           }}};
#ifdef BRONT_HAVE_PEER
        TopoDS_Shape shape[2];
        double defl[2] = {0, 0};
        for (int nurbs = 0; nurbs < 2; ++nurbs) {
            shape[nurbs] = peer_holed(s, nurbs == 1);
            if (shape[nurbs].IsNull()) {
                std::printf("  peer (%s): the Boolean failed\n", nurbs ? "NURBS" : "analytic");
                continue;
            }
            // The deflection whose measured deviation is ours within 5 %.
            double lo = std::log(1e-5), hi = std::log(1.0);
            HoledJudge jp;
            for (int it = 0; it < 30; ++it) {
                defl[nurbs] = std::exp(0.5 * (lo + hi));
                peer_mesh(shape[nurbs], defl[nurbs]);
                std::vector<double> pts;
                std::vector<int> tri;
                peer_triangles(shape[nurbs], &pts, &tri);
                jp = HoledJudge();
                jp.judge(s, pts, tri);
                if (std::fabs(jp.deviation - jo.deviation) <= 0.05 * jo.deviation) break;
                (jp.deviation > jo.deviation ? hi : lo) = std::log(defl[nurbs]);
            }
            std::printf("  peer (%s) %s: deflection %.6f, deviation %.6f, %d triangles\n", nurbs ? "NURBS" : "analytic",
                        jp.why.empty() ? "right" : jp.why.c_str(), defl[nurbs], jp.deviation, jp.triangles);
            const TopoDS_Shape sh = shape[nurbs];
            const double d = defl[nurbs];
            sides.push_back({nurbs ? "peer, NURBS" : "peer, analytic", [sh, d] { peer_mesh(sh, d); }});
        }
#endif
        if (jo.why.empty()) {
            const auto t = bench::alternate(rounds, sides);
            std::printf("%-44s %8.5f %6d %-25s", s.name, jo.deviation, jo.triangles, bench::spread_text(t[0]).c_str());
            for (size_t k = 1; k < 3; ++k) std::printf(" %-25s", k < t.size() ? bench::spread_text(t[k]).c_str() : "-");
            for (size_t k = 1; k < 3; ++k)
                if (k < t.size() && t[k].ok && t[0].median > 0)
                    std::printf(" %7.2fx", t[k].median / t[0].median);
            std::printf("%s\n", bench::timed_in_process() ? "  (in this process)" : "");
        }
        if (ob) kv_delete(&ob);
        std::fflush(stdout);
    }
    return status;
}

// Our side alone, `rounds` meshes of each fixture in this process, for a
// profiler or an instruction count: the triangles and the time a mesh.
int boolean_result_mesh_ours(int rounds)
{
    kv_check_mode_off();
    for (const Holed& s : holed()) {
        KV_OB* ob = our_holed(s);
        if (!ob) return 1;
        int tris = 0;
        const auto t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < rounds; ++k) {
            MESHARRAYS m{};
            if (!our_mesh(ob, &m)) return 1;
            tris = m.nfaces;
            FreeMeshArrays(&m);
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        std::printf("%-44s %6d triangles, %.4f ms a mesh\n", s.name, tris, ms / rounds);
        kv_delete(&ob);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const bool mesh_only = argc > 2 && std::string(argv[2]) == "mesh";
    char folder[64];
    if (!bench::StartProgram(1600, 1000, folder)) return 1;
    if (argc > 2 && std::string(argv[2]) == "mesh-ours") {
        const int st = boolean_result_mesh_ours(rounds);
        return bench::StopProgram(folder) || st;
    }
    if (mesh_only) {
        const int st = boolean_result_mesh(rounds);
        return bench::StopProgram(folder) || st;
    }
    const std::string a = file_dir() + "/bront_stl_export_ours.stl", b = file_dir() + "/bront_stl_export_peer.stl";
    Judge jo;
    if (!ours(a, &jo)) return 1;
    std::printf("ours: deviation %.6f, %d wrong of %zu solids\n", jo.deviation, jo.wrong, shells().size());
    int status = jo.wrong ? 1 : 0;
#ifdef BRONT_HAVE_PEER
    // The peer's deflection giving our deviation, on each input.
    double defl[2] = {0.1, 0.1};
    for (int in = 0; in < 2; ++in) {
        g_nurbs = in == 1;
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
        g_verbose = false;
        defl[in] = g_deflection;
        std::printf("peer (%s): deflection %.6f, deviation %.6f, %d wrong\n", in ? "NURBS" : "analytic", g_deflection,
                    jp.deviation, jp.wrong);
    }
    auto peer_on = [&](int in) {
        g_nurbs = in == 1;
        g_deflection = defl[in];
        peer(b, nullptr);
    };
    const auto t = bench::alternate(rounds, {{"ours", [&] { ours(a, nullptr); }, [] { kv_check_mode_off(); }},
                                             {"peer, analytic", [&] { peer_on(0); }},
                                             {"peer, NURBS", [&] { peer_on(1); }}});
    std::printf("STL export of %zu solids, ms per export, median [quartiles] of %d alternated rounds; %s\n",
                shells().size(), rounds, bench::heap_note().c_str());
    std::printf("  ours %s, peer (analytic) %s, peer (NURBS) %s; peer/ours %.2fx (analytic), %.2fx (NURBS)\n",
                bench::spread_text(t[0], 1).c_str(), bench::spread_text(t[1], 1).c_str(),
                bench::spread_text(t[2], 1).c_str(), t[1].median / t[0].median, t[2].median / t[0].median);
#else
    const auto ms = bench::interleaved_ms(
        rounds, [&] { ours(a, nullptr); }, [] {});
    std::printf("STL export of %zu solids: ours %.1f ms\n", shells().size(), ms.first);
#endif
    std::remove(a.c_str());
    std::remove(b.c_str());
    status |= boolean_result_mesh(rounds);
    return bench::StopProgram(folder) || status;
}
