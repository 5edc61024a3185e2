// iges_faces_bench.cpp - writing solids' faces as IGES: our bridge (each
// shell's faces as 144 trimmed surfaces over 128 B-spline surfaces, with or
// without a 184 group per shell) against the peer's writer in its faces
// mode (AddShape of the NURBS-converted solids, then Write), on a grid of
// spheres, boxes and capped cylinders of about 1000 faces in all, into
// memory-backed files (/dev/shm when present), timed interleaved.  Goal:
// ours at least twice as fast.  Run it pinned to one core (taskset -c N).
//
// Before any timing (BRONT_HAVE_PEER) the peer reads every file written -
// ours with and without the groups, and its own - with its reader
// (TransferRoots): the face count must be the number of faces written and
// the summed area (its surface properties at 1e-9) the closed form's,
// 4 pi r^2 + 6 a^2 + 2 pi r h + 2 pi r^2 per row of three, within 1e-6
// relative.  Each file that misses is a wrong answer of its writer; they
// are printed and counted in the labels.  Beside them, untimed: a face
// with a hole, a sphere's natural face with its poles and a box turned
// inside out, written with faces as 143 and as 144, read by the peer
// likewise (area 3 pi + 9 pi + 54).  The peer's reader drops 184
// groups with their faces, so the grouped file is listed, not judged.  The
// peer has no grouping switch: both of its rows write the same file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gk/igesw.h"
#include "kv/construct/bridge/gk_kvigesw.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/face/kv_cap2.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"

#include "interleave.h"

#ifdef BRONT_HAVE_PEER
#include <BRepBuilderAPI_NurbsConvert.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRep_Builder.hxx>
#include <GProp_GProps.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <IGESControl_Controller.hxx>
#include <IGESControl_Reader.hxx>
#include <IGESControl_Writer.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Ax2.hxx>
#endif

namespace {

constexpr int kRows = 91;  // rows of a sphere, a box and a cylinder
constexpr double kSpacing = 10;

// Row k's sizes and place.
struct Row {
    double x, y;  // the row's origin
    double r;     // sphere radius
    double a;     // box side
    double cr, ch;  // cylinder radius and height
};

std::vector<Row> rows()
{
    std::vector<Row> v;
    for (int k = 0; k < kRows; ++k) {
        Row w;
        w.x = (k % 10) * 3 * kSpacing;
        w.y = (k / 10) * kSpacing;
        w.r = 1 + 0.02 * k;
        w.a = 2 + 0.01 * k;
        w.cr = 1 + 0.01 * k;
        w.ch = 3 + 0.02 * k;
        v.push_back(w);
    }
    return v;
}

[[maybe_unused]] double true_area()
{
    double A = 0;
    for (const Row& w : rows())
        A += 4 * M_PI * w.r * w.r + 6 * w.a * w.a + 2 * M_PI * w.cr * w.ch + 2 * M_PI * w.cr * w.cr;
    return A;
}

std::string file_dir()
{
    return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
}

// Our solids: the kernel's own sphere, box and cylinder shells.
struct Ours {
    std::vector<KV_OB*> shells;
    int faces = 0;
};

const Ours& ours()
{
    static const Ours o = [] {
        kv_init();
        Ours o;
        for (const Row& w : rows()) {
            const double C[3] = {w.x, w.y, 0};
            o.shells.push_back(kv_sphere_shell(C, w.r));
            const double P[3] = {w.x + kSpacing, w.y, 0}, D[3] = {w.a, w.a, w.a};
            KV_SHELL* box = nullptr;
            if (kv_block_corner_diag(P, D, &box) != 0) std::abort();
            o.shells.push_back(box);
            const double B[3] = {w.x + 2 * kSpacing, w.y, 0}, T[3] = {w.x + 2 * kSpacing, w.y, w.ch};
            KV_OB* cyl = nullptr;
            if (kv_cylinder(B, T, w.cr, 1, &cyl) != 0) std::abort();
            o.shells.push_back(cyl);
        }
        for (KV_OB* s : o.shells) {
            if (!s) std::abort();
            auto* sh = static_cast<KV_SHELL*>(s);
            KV_FACE* f = sh->face0;
            do {
                ++o.faces;
                f = f->next;
            } while (f && f != sh->face0);
        }
        return o;
    }();
    return o;
}

// Our file of the objects: 1 written, 0 not.
int write_objects(const std::string& path, const std::vector<KV_OB*>& objects, int face_type, int shell_type)
{
    auto* w = static_cast<GK_IGESW_FILE*>(std::calloc(1, sizeof(GK_IGESW_FILE)));
    if (!w) return 0;
    std::snprintf(w->file_name, sizeof w->file_name, "%s", path.c_str());
    std::snprintf(w->sender_product_id, 256, "bench");
    std::snprintf(w->system_id, 256, "Bront");
    std::snprintf(w->author, 256, "bench");
    std::snprintf(w->organization, 256, "bench");
    w->unit_system = 2;  // millimetres, as the peer writes
    w->scale = 1.0;
    w->tolerance = 1e-6;
    w->year = 2026;
    w->month = w->date = 1;
    w->face_type = face_type;
    w->shell_type = shell_type;
    w->pFile = std::fopen(path.c_str(), "wb");
    w->pTempFile = std::tmpfile();
    int ok = w->pFile && w->pTempFile && GK_IGESW_Begin(w) >= 0;
    for (KV_OB* s : objects) {
        if (!ok) break;
        GK_ConvertKV_OBToIGES(s, "", 0, 0, 0, w);
        ok = !w->failure;
    }
    ok = ok && GK_IGESW_End(w) >= 0 && !w->failure;
    if (w->pFile) ok = std::fclose(w->pFile) == 0 && ok;
    if (w->pTempFile) std::fclose(w->pTempFile);
    std::free(w);
    return ok;
}

int write_ours(const std::string& path, int shell_type)
{
    return write_objects(path, ours().shells, 144, shell_type);
}

// Faces of the other kinds, for the peer's reading only: a ring (a face
// with a hole, radii 2 and 1), the sphere's natural face (poles at both
// ends, r 1.5) and a box shell turned inside out (flipped faces).
struct Kinds {
    std::vector<KV_OB*> obs;
    int faces = 0;
    double area = 0;
};

[[maybe_unused]] const Kinds& kinds()
{
    static const Kinds k = [] {
        Kinds k;
        const double C[3] = {100, -20, 0}, N[3] = {0, 0, 1}, S[3] = {101, -20, 0};
        KV_CURVE* outer = kv_crv_from_bs(kv_bs_arc(C, N, 2, S, 0, 2 * M_PI, 3));
        KV_CURVE* inner = kv_crv_from_bs(kv_bs_arc(C, N, 1, S, 0, 2 * M_PI, 3));
        int so = 0, st = 0;
        KV_FACE* ring = outer && inner ? kv_cap_face2(outer, inner, 1e-7, 1e-9, &so, &st) : nullptr;
        if (!ring || so || st) std::abort();
        KV_OB* o = outer;
        KV_OB* i = inner;
        kv_delete(&o);
        kv_delete(&i);
        k.obs.push_back(ring);
        k.faces += 1;
        k.area += 3 * M_PI;
        const double Cs[3] = {120, -20, 0};
        int ss = 0;
        KV_OB* sphere = kv_srf_sphere(Cs, 1.5, &ss);
        KV_SHELL* sph = sphere ? kv_shell_from_srf(&sphere) : nullptr;
        if (!sph) std::abort();
        k.obs.push_back(sph);
        k.area += 4 * M_PI * 1.5 * 1.5;
        const double P[3] = {140, -20, 0}, D[3] = {3, 3, 3};
        KV_SHELL* box = nullptr;
        if (kv_block_corner_diag(P, D, &box) != 0) std::abort();
        kv_shell_flip(box);
        k.obs.push_back(box);
        k.area += 6 * 9;
        for (KV_OB* ob : {(KV_OB*)sph, (KV_OB*)box}) {
            auto* sh = static_cast<KV_SHELL*>(ob);
            KV_FACE* f = sh->face0;
            do {
                ++k.faces;
                f = f->next;
            } while (f && f != sh->face0);
        }
        return k;
    }();
    return k;
}

#ifdef BRONT_HAVE_PEER
const TopoDS_Compound& peer_solids()
{
    static const TopoDS_Compound c = [] {
        TopoDS_Compound c;
        BRep_Builder b;
        b.MakeCompound(c);
        for (const Row& w : rows()) {
            b.Add(c, BRepBuilderAPI_NurbsConvert(BRepPrimAPI_MakeSphere(gp_Pnt(w.x, w.y, 0), w.r).Shape()).Shape());
            b.Add(c, BRepBuilderAPI_NurbsConvert(
                         BRepPrimAPI_MakeBox(gp_Pnt(w.x + kSpacing, w.y, 0), w.a, w.a, w.a).Shape())
                         .Shape());
            b.Add(c, BRepBuilderAPI_NurbsConvert(
                         BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(w.x + 2 * kSpacing, w.y, 0), gp_Dir(0, 0, 1)),
                                                  w.cr, w.ch)
                             .Shape())
                         .Shape());
        }
        return c;
    }();
    return c;
}

int write_peer(const std::string& path)
{
    IGESControl_Controller::Init();
    IGESControl_Writer w("MM", 0);
    w.AddShape(peer_solids());
    w.ComputeModel();
    return w.Write(path.c_str()) ? 1 : 0;
}

// The peer's reading of a file: faces and their summed area; false also
// when its shape checker finds the shape invalid.
bool peer_reads(const std::string& path, int* faces, double* area)
{
    IGESControl_Controller::Init();
    IGESControl_Reader r;
    if (r.ReadFile(path.c_str()) != IFSelect_RetDone) return false;
    r.TransferRoots();
    const TopoDS_Shape s = r.OneShape();
    *faces = 0;
    for (TopExp_Explorer x(s, TopAbs_FACE); x.More(); x.Next()) ++*faces;
    GProp_GProps props;
    BRepGProp::SurfaceProperties(s, props, 1e-9);
    *area = props.Mass();
    if (s.IsNull()) return false;
    if (!BRepCheck_Analyzer(s).IsValid()) {
        std::fprintf(stderr, "%s: the peer's shape checker finds the shape invalid\n", path.c_str());
        return false;
    }
    return true;
}
#endif

struct Verdicts {
    int ours_wrong = 0, peer_wrong = 0, peer_faces = 0;
};

const Verdicts& verdicts()
{
    static const Verdicts v = [] {
        Verdicts v;
#ifdef BRONT_HAVE_PEER
        const double A = true_area();
        const int n = ours().faces;
        std::fprintf(stderr, "%d rows, %zu shells, %d faces, true area %.9f\n", kRows, ours().shells.size(), n, A);
        const std::string dir = file_dir();
        struct File {
            const char* what;
            std::string path;
            bool peer;
        } files[] = {{"ours, faces alone", dir + "/bench_faces_ours.igs", false},
                     {"ours, 184 groups", dir + "/bench_faces_ours184.igs", false},
                     {"the peer's", dir + "/bench_faces_peer.igs", true}};
        for (File& f : files) {
            const bool written = f.peer ? write_peer(f.path)
                                        : write_ours(f.path, f.path.find("184") != std::string::npos ? 184 : 0);
            int faces = 0;
            double area = 0;
            const bool read = written && peer_reads(f.path, &faces, &area);
            int expect = n;
            if (f.peer) {
                expect = 0;
                for (TopExp_Explorer x(peer_solids(), TopAbs_FACE); x.More(); x.Next()) ++expect;
            }
            const bool right = read && faces == expect && std::fabs(area - A) <= 1e-6 * A;
            // The peer's reader skips 184 groups and the faces under them:
            // that file is listed, not judged.
            const bool judged = f.path.find("184") == std::string::npos;
            std::fprintf(stderr, "%s file: %s, the peer read %d faces, area %.9f (rel. error %.2e): %s\n", f.what,
                         written ? "written" : "NOT written", faces, area, std::fabs(area - A) / A,
                         !judged ? "not judged" : right ? "right" : "WRONG");
            if (judged && !right) ++(f.peer ? v.peer_wrong : v.ours_wrong);
            if (f.peer) v.peer_faces = expect;
            std::remove(f.path.c_str());
        }
        // The other kinds of face as 143 and as 144, read by the peer.
        for (int face_type : {143, 144}) {
            const std::string path = dir + "/bench_faces_kinds.igs";
            const bool written = write_objects(path, kinds().obs, face_type, 0);
            int faces = 0;
            double area = 0;
            const bool read = written && peer_reads(path, &faces, &area);
            const bool right = read && faces == kinds().faces && std::fabs(area - kinds().area) <= 1e-6 * kinds().area;
            std::fprintf(stderr,
                         "ours, a ring, a sphere's natural face, a flipped box as %d: the peer read %d of %d faces, "
                         "area %.9f of %.9f: %s\n",
                         face_type, faces, kinds().faces, area, kinds().area, right ? "right" : "WRONG");
            if (!right) ++v.ours_wrong;
            std::remove(path.c_str());
        }
#endif
        return v;
    }();
    return v;
}

void BM_OursWrite(benchmark::State& state)
{
    const int shell_type = static_cast<int>(state.range(0));
    const std::string path = file_dir() + "/bench_faces_time_ours.igs";
    char label[96];
    std::snprintf(label, sizeof label, "%d faces%s, %d wrong answers", ours().faces,
                  shell_type == 184 ? " in 184 groups" : "", verdicts().ours_wrong);
    state.SetLabel(label);
    for (auto _ : state)
        if (!write_ours(path, shell_type)) state.SkipWithError("our writer failed");
    std::remove(path.c_str());
}

#ifdef BRONT_HAVE_PEER
void BM_PeerWrite(benchmark::State& state)
{
    const std::string path = file_dir() + "/bench_faces_time_peer.igs";
    peer_solids();
    char label[96];
    std::snprintf(label, sizeof label, "%d faces, %d wrong answers", verdicts().peer_faces, verdicts().peer_wrong);
    state.SetLabel(label);
    for (auto _ : state)
        if (!write_peer(path)) state.SkipWithError("the peer's writer failed");
    std::remove(path.c_str());
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    bench::register_interleaved("BM_OursWrite", BM_OursWrite, "BM_PeerWrite", BENCH_PEER(BM_PeerWrite), {0, 184},
                                3, benchmark::kMillisecond);
    return bench::run_main(argc, argv);
}
