// iges_import_bench.cpp - importing an IGES file into kernel objects: ours
// (Begin, the bridge and the import's tidy step over every independent
// entry, End, the objects then freed) against the peer's reader (ReadFile
// and TransferRoots, its shape then freed), interleaved, one file at a
// time.  Run it pinned to one core (taskset -c N).
//
// The files are written at run time by the peer's IGES writer (faces mode)
// into a memory-backed folder (/dev/shm when present): a compound of 100
// rows of a sphere, a box and a capped cylinder (1000 faces), once with
// analytic surfaces and once converted to NURBS.  Before any timing both
// sides' faces are measured (ours kv_area_face, the peer's surface
// properties at 1e-9: its default tolerance is 0.2 % off on converted
// faces) and matched against the closed forms of the compound's faces,
// 1e-6 relative; a face matching none, or a closed form no face matches,
// is a wrong face of that side (the checks take minutes: ours integrates
// each face to 1e-7 relative, slow on the spheres).  Goal: ours at least
// twice as fast, no wrong face.  Without the peer there is no file to
// read: the benchmark says so and times nothing.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
#include <BRepBuilderAPI_NurbsConvert.hxx>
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
[[maybe_unused]] int wrong_faces(const std::vector<double>& got)
{
    std::vector<double> t = true_face_areas();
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

// The import's loop over the file: the objects made, or false when the
// file cannot be begun or is refused.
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
        for (int pointer = 1; pointer <= 2 * rec->DE_count - 1; pointer += 2) {
            GK_IGES_DE* de = nullptr;
            if (GK_IGESR_GetDE(rec, pointer, &de) != GK_SUCCESS || !IgesTakesEntry(de)) continue;
            const int rc = GK_ConvertIGESEntityToKV(rec, de, run, KeepObject);
            if (rc == GK_CANCEL || IgesRefuses(rc)) {
                ok = false;
                break;
            }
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
    bool nurbs;
    std::string path;
    int ours_wrong = -1, peer_wrong = -1;
};

std::vector<Case>& cases()
{
    static std::vector<Case> v = {{"analytic", false, ""}, {"nurbs", true, ""}};
    return v;
}

bool write_case(Case* c)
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
    TopoDS_Shape shape = all;
    if (c->nurbs) shape = BRepBuilderAPI_NurbsConvert(all).Shape();
    const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    c->path = dir + "/bront_bench_" + std::to_string(getpid()) + "_import_" + c->name + ".igs";
    IGESControl_Controller::Init();
    IGESControl_Writer wr("MM", 0);
    if (!wr.AddShape(shape)) return false;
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
    const double truth = sum(true_face_areas());
    const int faces = static_cast<int>(true_face_areas().size());
    std::vector<double> ours;
    int other = 0;
    const bool ok = ours_face_areas(c->path, &ours, &other);
    c->ours_wrong = ok ? wrong_faces(ours) : faces;
    const std::vector<double> peer = peer_face_areas(c->path);
    c->peer_wrong = wrong_faces(peer);
    std::printf("iges_import_bench: %-8s %d faces, area %.9g\n", c->name, faces, truth);
    std::printf("  ours %s: %4zu faces, %d other objects, area %.9g (rel %.2g), %d wrong faces\n", ok ? "read" : "REFUSED",
                ours.size(), other, sum(ours), std::fabs(sum(ours) - truth) / truth, c->ours_wrong);
    std::printf("  peer:      %4zu faces, area %.9g (rel %.2g), %d wrong faces\n", peer.size(), sum(peer),
                std::fabs(sum(peer) - truth) / truth, c->peer_wrong);
}

void print_ratios()
{
    std::printf("\nIGES import, medians of 7 interleaved runs per file:\n");
    for (const Case& c : cases()) {
        const auto [ours, peer] = bench::interleaved_ms(7, [&] { ours_once(c.path); }, [&] { peer_once(c.path); });
        std::printf("  %-8s ours %7.1f ms (%d wrong)  peer %7.1f ms (%d wrong)  peer/ours %.2fx (goal >= 2)\n",
                    c.name, ours, c.ours_wrong, peer, c.peer_wrong, peer / ours);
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
    for (Case& c : cases()) {
        if (!write_case(&c)) {
            std::fprintf(stderr, "iges_import_bench: could not write %s\n", c.path.c_str());
            return 1;
        }
        check_case(&c);
    }
    print_ratios();
    bench::register_interleaved("BM_OursImport", BM_OursImport, "BM_PeerImport", BM_PeerImport, {0, 1}, 1,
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
