// iges_import_bench.cpp - importing an IGES file into kernel objects: ours
// (Begin, the bridge and the import's tidy step over every independent
// entry, End, the objects then freed) against the peer's reader (ReadFile
// and TransferRoots, its shape then freed), interleaved, one file at a
// time.  Run it pinned to one core (taskset -c N).
//
// The files are written at run time by the peer's IGES writer into a
// memory-backed folder (/dev/shm when present): a compound of 100 rows of a
// sphere, a box and a capped cylinder (1000 faces), once with analytic
// surfaces and once converted to NURBS (faces mode); and small single
// shapes whose trims are hard: a box minus a ball whose loop runs through
// the ball's poles (faces and B-rep mode), a cone whose loop runs through
// its apex (B-rep), and a face lofted through three circles (faces mode,
// the row loft_faces_iges_read).  Before any timing both sides' faces are
// measured (ours kv_area_face, the peer's surface properties at 1e-9: its
// default tolerance is 0.2 % off on converted faces) and matched against
// the closed forms of the faces written, 1e-6 relative; a face matching
// none, or a closed form no face matches, is a wrong face of that side
// (the checks of the compounds take minutes: ours integrates each face to
// 1e-7 relative, slow on the spheres).  Ours reads as the import does: the
// whole-file check, the entries it takes (or the roots), refusal on
// damage.  The table gives each side's median time per read, the spread
// (quartiles) and the ratio.  Goal: ours at least twice as fast, no wrong
// face.  Without the peer there is no file to read: the benchmark says so
// and times nothing.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "files/igesfile.h"
#include "gk/error.h"
#include "gk/iges/igesr.h"
#include "kv/construct/bridge/gk_kviges.h"
#include "kv/eval/mass/kv_mass_props.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"

#include "interleave.h"

#ifdef BRONT_HAVE_PEER
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepBuilderAPI_NurbsConvert.hxx>
#include <BRepOffsetAPI_ThruSections.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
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
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_Printer.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Ax2.hxx>
#include <gp_Circ.hxx>
#include <TopoDS_Wire.hxx>
#endif

namespace {

constexpr int kRows = 100;  // rows of a sphere, a box and a cylinder
constexpr double kSpacing = 10;
constexpr double kRelTol = 1e-6;

// Row k's sizes and place; the box's sides differ so its faces do too.
struct Row {
    double x, y;
    double r;          // sphere radius
    double a, b, c;    // box sides
    double cr, ch;     // cylinder radius and height
};

[[maybe_unused]] std::vector<Row> rows()
{
    std::vector<Row> v;
    for (int k = 0; k < kRows; ++k) {
        Row w;
        w.x = (k % 10) * 3 * kSpacing;
        w.y = (k / 10) * kSpacing;
        w.r = 1 + 0.02 * k;
        w.a = 2 + 0.01 * k;
        w.b = 1.5 + 0.007 * k;
        w.c = 2.5 + 0.013 * k;
        w.cr = 1 + 0.01 * k;
        w.ch = 3 + 0.02 * k;
        v.push_back(w);
    }
    return v;
}

// The closed forms of every face of the compound.
[[maybe_unused]] std::vector<double> true_face_areas()
{
    std::vector<double> v;
    for (const Row& w : rows()) {
        v.push_back(4 * M_PI * w.r * w.r);
        for (double s : {w.a * w.b, w.b * w.c, w.a * w.c}) v.insert(v.end(), {s, s});
        v.push_back(2 * M_PI * w.cr * w.ch);
        v.insert(v.end(), {M_PI * w.cr * w.cr, M_PI * w.cr * w.cr});
    }
    return v;
}

// Faces matching no closed form, or closed forms no face matches, which
// ever is more; each closed form matches one face at most.
[[maybe_unused]] int wrong_faces(const std::vector<double>& got, const std::vector<double>& t)
{
    std::multiset<double> open(t.begin(), t.end());
    int unmatched = 0;
    for (double a : got) {
        auto it = open.lower_bound(a * (1 - kRelTol));
        if (it != open.end() && *it <= a * (1 + kRelTol))
            open.erase(it);
        else
            ++unmatched;
    }
    return std::max(unmatched, static_cast<int>(open.size()));
}

[[maybe_unused]] double sum(const std::vector<double>& v)
{
    double s = 0;
    for (double a : v) s += a;
    return s;
}

// ------------------------------------------------------------------ ours

struct OursRun {
    std::vector<KV_OB*> obs;
};

[[maybe_unused]] int KeepObject(GK_IGESR_FILE*, void* value, GK_IGES_DE*, GK_IGES_DE*, int, const float*, KV_OB* ob)
{
    if (!ob) return 0;
    IgesTidyObject(ob);
    static_cast<OursRun*>(value)->obs.push_back(ob);
    return 0;
}

// The import's loop over the file: the whole-file check, the entries it
// takes (the roots of a file of subordinate entries only), the objects
// made; false when the file cannot be begun or is refused.
[[maybe_unused]] bool import_ours(const std::string& path, OursRun* run)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    auto* rec = static_cast<GK_IGESR_FILE*>(std::calloc(1, sizeof(GK_IGESR_FILE)));
    if (!rec) {
        std::fclose(f);
        return false;
    }
    std::snprintf(rec->file_name, sizeof rec->file_name, "%s", path.c_str());
    rec->pFile = f;
    bool ok = GK_IGESR_Begin(rec) >= 0;
    if (ok) {
        std::vector<int> entries;
        bool from_roots = false;
        ok = GK_IGESR_CheckFile(rec) == GK_SUCCESS && IgesImportEntries(rec, &entries, &from_roots) == GK_SUCCESS;
        for (size_t k = 0; ok && k < entries.size(); ++k) {
            const int rc = GK_ConvertIGESEntityToKV(rec, &rec->DE[entries[k] / 2], run, KeepObject);
            ok = rc != GK_CANCEL && !IgesRefuses(rc) && rec->damage == 0;
        }
        GK_IGESR_End(rec);
    }
    std::free(rec);
    std::fclose(f);
    return ok;
}

[[maybe_unused]] void free_objects(OursRun* run)
{
    for (KV_OB*& ob : run->obs) kv_delete(&ob);
    run->obs.clear();
}

// One timed import: the number of objects made (-1 refused).
[[maybe_unused]] long ours_once(const std::string& path)
{
    OursRun run;
    const bool ok = import_ours(path, &run);
    const long n = ok ? static_cast<long>(run.obs.size()) : -1;
    free_objects(&run);
    return n;
}

// Every face's area (shells face by face); false when a face or an
// object of another kind cannot be measured.
[[maybe_unused]] bool ours_face_areas(const std::string& path, std::vector<double>* areas, int* other)
{
    OursRun run;
    bool ok = import_ours(path, &run);
    *other = 0;
    auto face_area = [&](KV_FACE* face) {
        double a = 0, err = 0;
        if (kv_area_face(face, 0, 1e-7, &a, &err) == 2) a = -1;
        areas->push_back(a);
    };
    for (KV_OB* ob : run.obs) {
        if (kv_type(ob) == KV_FACE_ID) {
            face_area(static_cast<KV_FACE*>(ob));
        } else if (kv_type(ob) == KV_SHELL_ID) {
            auto* sh = static_cast<KV_SHELL*>(ob);
            KV_FACE* f = sh->face0;
            while (f) {
                face_area(f);
                f = f->next;
                if (f == sh->face0) break;
            }
        } else {
            ++*other;  // loose curves left by untrimmable loops and the like
        }
    }
    free_objects(&run);
    return ok;
}

// ------------------------------------------------------------------ peer

#ifdef BRONT_HAVE_PEER
struct Case {
    const char* name;
    std::function<TopoDS_Shape()> shape;
    int mode;                   // the peer writer's: 0 faces, 1 B-rep
    std::vector<double> truth;  // the closed forms of the faces written
    int reps;                   // reads per timed sample
    std::string path;
    int ours_wrong = -1, peer_wrong = -1;
};

TopoDS_Shape compound(bool nurbs)
{
    TopoDS_Compound all;
    BRep_Builder b;
    b.MakeCompound(all);
    for (const Row& w : rows()) {
        b.Add(all, BRepPrimAPI_MakeSphere(gp_Pnt(w.x, w.y, 0), w.r).Shape());
        b.Add(all, BRepPrimAPI_MakeBox(gp_Pnt(w.x + kSpacing, w.y, 0), w.a, w.b, w.c).Shape());
        b.Add(all, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(w.x + 2 * kSpacing, w.y, 0), gp_Dir(0, 0, 1)), w.cr, w.ch)
                       .Shape());
    }
    return nurbs ? BRepBuilderAPI_NurbsConvert(all).Shape() : TopoDS_Shape(all);
}

// The box 20 x 20 x 10 minus the ball of radius 4 about the middle of its
// top, axis x: the bowl's loop is the great circle through both poles.
TopoDS_Shape box_minus_ball()
{
    const TopoDS_Shape block = BRepPrimAPI_MakeBox(20, 20, 10).Shape();
    const TopoDS_Shape ball = BRepPrimAPI_MakeSphere(gp_Ax2(gp_Pnt(10, 10, 10), gp_Dir(1, 0, 0)), 4).Shape();
    return BRepAlgoAPI_Cut(block, ball).Shape();
}

// The face through the circles of radii 4, 3, 2 about z at heights 0, 3, 6.
TopoDS_Shape loft()
{
    BRepOffsetAPI_ThruSections sections(Standard_False, Standard_False);
    for (int k = 0; k < 3; ++k) {
        const gp_Circ c(gp_Ax2(gp_Pnt(0, 0, 3.0 * k), gp_Dir(0, 0, 1)), 4.0 - k);
        sections.AddWire(BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(c).Edge()).Wire());
    }
    sections.Build();
    return sections.Shape();
}

std::vector<Case>& cases()
{
    const double pi = M_PI;
    const std::vector<double> cut = {400 - 16 * pi, 400, 200, 200, 200, 200, 32 * pi};
    static std::vector<Case> v = {
        {"analytic", [] { return compound(false); }, 0, true_face_areas(), 1, ""},
        {"nurbs", [] { return compound(true); }, 0, true_face_areas(), 1, ""},
        {"pole_cut_faces", box_minus_ball, 0, cut, 20, ""},
        {"pole_cut_brep", box_minus_ball, 1, cut, 20, ""},
        {"apex_cone_brep", [] { return BRepPrimAPI_MakeCone(4, 0, 6).Shape(); }, 1,
         {pi * 4 * std::sqrt(52.0), 16 * pi}, 20, ""},
        {"loft_faces_iges_read", loft, 0, {6 * pi * std::sqrt(40.0)}, 20, ""},
    };
    return v;
}

bool write_case(Case* c)
{
    const TopoDS_Shape shape = c->shape();
    const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    c->path = dir + "/bront_bench_" + std::to_string(getpid()) + "_import_" + c->name + ".igs";
    IGESControl_Controller::Init();
    IGESControl_Writer wr("MM", c->mode);
    if (shape.IsNull() || !wr.AddShape(shape)) return false;
    wr.ComputeModel();
    return wr.Write(c->path.c_str());
}

TopoDS_Shape peer_import(const std::string& path)
{
    IGESControl_Controller::Init();
    IGESControl_Reader r;
    if (r.ReadFile(path.c_str()) != IFSelect_RetDone) return TopoDS_Shape();
    r.TransferRoots();
    return r.OneShape();
}

long peer_once(const std::string& path)
{
    const TopoDS_Shape s = peer_import(path);
    return s.IsNull() ? -1 : 1;
}

std::vector<double> peer_face_areas(const std::string& path)
{
    std::vector<double> v;
    const TopoDS_Shape s = peer_import(path);
    for (TopExp_Explorer x(s, TopAbs_FACE); x.More(); x.Next()) {
        GProp_GProps props;
        BRepGProp::SurfaceProperties(TopoDS::Face(x.Current()), props, 1e-9);
        v.push_back(props.Mass());
    }
    return v;
}

// Before timing: faces and areas of both sides against the closed forms.
void check_case(Case* c)
{
    double truth = 0;
    for (double a : c->truth) truth += a;
    const int faces = static_cast<int>(c->truth.size());
    std::vector<double> ours;
    int other = 0;
    const bool ok = ours_face_areas(c->path, &ours, &other);
    c->ours_wrong = ok ? wrong_faces(ours, c->truth) : faces;
    const std::vector<double> peer = peer_face_areas(c->path);
    c->peer_wrong = wrong_faces(peer, c->truth);
    std::printf("iges_import_bench: %-20s %d faces, area %.9g\n", c->name, faces, truth);
    std::printf("  ours %s: %4zu faces, %d other objects, area %.9g (rel %.2g), %d wrong faces\n", ok ? "read" : "REFUSED",
                ours.size(), other, sum(ours), std::fabs(sum(ours) - truth) / truth, c->ours_wrong);
    std::printf("  peer:      %4zu faces, area %.9g (rel %.2g), %d wrong faces\n", peer.size(), sum(peer),
                std::fabs(sum(peer) - truth) / truth, c->peer_wrong);
}

double quantile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

// Each side timed alternately, `rounds` samples of `reps` reads; per read.
void print_ratios(int rounds)
{
    std::printf("\nIGES import, %d interleaved samples per file, ms per read: median [quartiles]\n", rounds);
    for (const Case& c : cases()) {
        std::vector<double> t[2];
        for (int r = 0; r < rounds; ++r)
            for (int side = 0; side < 2; ++side) {
                const auto start = std::chrono::steady_clock::now();
                for (int k = 0; k < c.reps; ++k) side == 0 ? ours_once(c.path) : peer_once(c.path);
                t[side].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                                  c.reps);
            }
        const double ours = quantile(t[0], 0.5), peer = quantile(t[1], 0.5);
        std::printf("  %-20s ours %8.3f [%8.3f %8.3f] (%d wrong)  peer %8.3f [%8.3f %8.3f] (%d wrong)  "
                    "peer/ours %5.2fx (goal >= 2)\n",
                    c.name, ours, quantile(t[0], 0.25), quantile(t[0], 0.75), c.ours_wrong, peer, quantile(t[1], 0.25),
                    quantile(t[1], 0.75), c.peer_wrong, peer / ours);
    }
}

// One side's imports of the argument's file, labelled with its wrong faces.
void run_side(benchmark::State& state, bool peer)
{
    const Case& c = cases()[static_cast<size_t>(state.range(0))];
    char label[96];
    std::snprintf(label, sizeof label, "%s, %d wrong faces", c.name, peer ? c.peer_wrong : c.ours_wrong);
    state.SetLabel(label);
    for (auto _ : state) benchmark::DoNotOptimize(peer ? peer_once(c.path) : ours_once(c.path));
}

void BM_OursImport(benchmark::State& state) { run_side(state, false); }

void BM_PeerImport(benchmark::State& state) { run_side(state, true); }
#endif

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    kv_init();
#ifdef BRONT_HAVE_PEER
    Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_Printer));  // its per-file chatter
    // [ROUNDS] [CASE ...] before Google Benchmark's own flags: the samples
    // of the table and the cases run (default all).
    int rounds = 15;
    std::vector<std::string> only;
    while (argc > 1 && argv[1][0] != '-') {
        if (std::atoi(argv[1]) > 0)
            rounds = std::atoi(argv[1]);
        else
            only.push_back(argv[1]);
        ++argv;
        --argc;
    }
    if (!only.empty())
        cases().erase(std::remove_if(cases().begin(), cases().end(),
                                     [&](const Case& c) { return std::find(only.begin(), only.end(), c.name) == only.end(); }),
                      cases().end());
    for (Case& c : cases()) {
        if (!write_case(&c)) {
            std::fprintf(stderr, "iges_import_bench: could not write %s\n", c.path.c_str());
            return 1;
        }
        check_case(&c);
    }
    print_ratios(rounds);
    std::vector<int64_t> args;
    for (size_t k = 0; k < cases().size(); ++k) args.push_back(static_cast<int64_t>(k));
    bench::register_interleaved("BM_OursImport", BM_OursImport, "BM_PeerImport", BM_PeerImport, args, 1,
                                benchmark::kMillisecond);
    const int rc = bench::run_main(argc, argv);
    for (const Case& c : cases()) std::remove(c.path.c_str());
    return rc;
#else
    (void)argc;
    (void)argv;
    std::printf("iges_import_bench: the files are written by the peer, which this build leaves out; "
                "nothing timed\n");
    return 0;
#endif
}
