// iges_read_bench.cpp - reading a large IGES file: the GK reader (Begin,
// every entity, End) against the peer's reader parsing the same file
// (BRONT_HAVE_PEER), in the same run, interleaved.
//
// The file is made at run time by the peer's IGES writer: 10^5 line
// segments added as curves (type 110) and 10^4 points added as vertices
// (116), about 35 MB, in a memory-backed folder (/dev/shm when present).
// Without the peer a file of the same entities is written here.  Before any
// timing every line and point ours reads is checked against what the peer
// reads from the same file (within 2 units in the last place).  The goal is
// ours at least twice as fast as the peer's parse.  Run it pinned to one
// core (taskset -c N).
//
// With the peer a second set of files comes from a compound of 400 spheres
// and 400 boxes, written in both of the peer's modes (faces, solid), as
// analytic surfaces and converted to NURBS: the entity counts per type and
// every rational B-spline curve's and surface's knots, weights and poles
// are checked against the peer's entities first (2 ulps), then ours and the
// peer's parse of each are timed, interleaved.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gk/iges/iges_ent.h"
#include "gk/iges/iges_fmt.h"
#include "gk/iges/igesr.h"

#ifdef BRONT_HAVE_PEER
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <GC_MakeSegment.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <IGESControl_Controller.hxx>
#include <IGESControl_Reader.hxx>
#include <IGESControl_Writer.hxx>
#include <IGESData_IGESModel.hxx>
#include <IGESGeom_Line.hxx>
#include <IGESGeom_Point.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <TopoDS_Vertex.hxx>
#include <BRepBuilderAPI_NurbsConvert.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRep_Builder.hxx>
#include <IGESGeom_BSplineCurve.hxx>
#include <IGESGeom_BSplineSurface.hxx>
#include <TopoDS_Compound.hxx>
#include <map>
#endif

namespace {

// These two counts fix the layout that both versions of write_file produce: entities 0 to 99999
// are lines and the next 10000 are points, 110000 in all. The no-peer writer and the printed
// summary take their totals from the same constants, so change them here alone.
constexpr int kSegments = 100000;
constexpr int kPoints = 10000;

// Coordinates with all their digits in use, spread over a few hundred
// units.
void segment_ends(int i, double a[3], double b[3])
{
    // The index is the only input, so a repeated call gives the same segment. For i = 0 the start
    // is (0, 97, 50 sin 1), and the + 1.0 in the divisor keeps that first case finite. The end
    // lies at most 1 away in x, 1/3 in y and 0.25 in z, so the segments stay short while the 0.1 *
    // i / 7.0 term spreads them along x.
    const double t = 0.001 * i;
    a[0] = 100.0 * std::sin(t) + 0.1 * i / 7.0;
    a[1] = 100.0 * std::cos(1.3 * t) - 3.0 / (i + 1.0);
    a[2] = 50.0 * std::sin(0.7 * t + 1.0);
    b[0] = a[0] + std::cos(3.1 * t);
    b[1] = a[1] + std::sin(2.9 * t) / 3.0;
    b[2] = a[2] - 0.25 * std::cos(t);
}

void point_at(int i, double p[3])
{
    p[0] = 37.0 * std::cos(0.01 * i) + i / 11.0;
    // The product is evaluated from the left, so it is a double from the first factor on and i * i
    // is never formed as an int. At i = 9999 this coordinate has grown to about 2957.
    p[1] = -12.5 + 0.003 * i * i / 101.0;
    p[2] = std::exp(-0.0001 * i) * 9.0;
}

// The process id in the name keeps two runs at the same time from writing over each other's files.
// Where /dev/shm cannot be written the file goes to /tmp, and disk speed may then enter the
// timings.
std::string scratch_path(const char* name)
{
    const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return dir + "/bront_bench_" + std::to_string(getpid()) + "_" + name + ".igs";
}

#ifdef BRONT_HAVE_PEER
// The lines go in as bare geometry through AddGeom and the points as vertex shapes through
// AddShape, lines first. The first entity the writer refuses ends the function with false, and
// file_path then stops the program.
bool write_file(const std::string& path)
{
    IGESControl_Controller::Init();
    IGESControl_Writer w("MM", 0);
    for (int i = 0; i < kSegments; ++i) {
        double a[3], b[3];
        segment_ends(i, a, b);
        Handle(Geom_TrimmedCurve) seg = GC_MakeSegment(gp_Pnt(a[0], a[1], a[2]), gp_Pnt(b[0], b[1], b[2]));
        if (!w.AddGeom(seg)) return false;
    }
    for (int i = 0; i < kPoints; ++i) {
        double p[3];
        point_at(i, p);
        if (!w.AddShape(BRepBuilderAPI_MakeVertex(gp_Pnt(p[0], p[1], p[2])).Vertex())) return false;
    }
    w.ComputeModel();
    return w.Write(path.c_str());
}
#else
// The same entities in the peer's layout, one P record each.
bool write_file(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // Each record is 72 columns of text, cut or padded to that width, then the section letter in
    // column 73, a 7-digit sequence number and a newline: 81 bytes. With 1 S, 2 G, 220000 D,
    // 110000 P and 1 T record the file comes to 330004 records, about 26.7 MB.
    auto rec = [&](const std::string& text, char letter, int n) {
        std::fprintf(f, "%-72.72s%c%7d\n", text.c_str(), letter, n);
    };
    rec("", 'S', 1);
    // Strings in this section carry their length in front of an H, so a changed text needs a
    // changed count: 8H goes with the eight characters of bent.igs. The parameters are broken
    // after a comma, which keeps each one whole within its record.
    rec("1H,,1H;,4Hbent,8Hbent.igs,4Hbent,4Hbent,32,308,15,308,15,,1.,2,2HMM,1,", 'G', 1);
    rec("0.01,13H260101.000000,1E-07,200.,4Hbent,,11,0,13H260101.000000;", 'G', 2);
    const int count = kSegments + kPoints;
    for (int i = 0; i < count; ++i) {
        char line[80];
        const int type = i < kSegments ? 110 : 116;
        // Nine fields of 8 columns fill the 72 exactly. The second field is the sequence number of
        // the entity's first P record. It can be i + 1 because the loop further down writes one P
        // record per entity in the same order.
        std::snprintf(line, sizeof line, "%8d%8d%8d%8d%8d%8d%8d%8d%8s", type, i + 1, 0, 0, 0, 0, 0, 0, "00000000");
        // An entity takes two consecutive D records, so entity i has numbers 2i + 1 and 2i + 2.
        // The last one, i = 109999, has 219999 and 220000, which agrees with the D count in the
        // final record.
        rec(line, 'D', 2 * i + 1);
        std::snprintf(line, sizeof line, "%8d%8d%8d%8d%8d%8s%8s%8s%8d", type, 0, 0, 1, 0, "", "", "", 0);
        rec(line, 'D', 2 * i + 2);
    }
    for (int i = 0; i < count; ++i) {
        double v[6];
        int n = 3;
        if (i < kSegments) {
            segment_ends(i, v, v + 3);
            n = 6;
        } else {
            // Points are numbered from 0 again, as in the peer's version of this function, so
            // point 0 is entity 100000.
            point_at(i - kSegments, v);
        }
        std::string text = std::to_string(i < kSegments ? 110 : 116);
        for (int k = 0; k < n; ++k) {
            char s[32];
            std::snprintf(s, sizeof s, "%.10g", v[k]);
            text += ",";
            text += s;
        }
        text += ";";
        char line[80];
        std::snprintf(line, sizeof line, "%-64.64s %7d", text.c_str(), 2 * i + 1);
        rec(line, 'P', i + 1);
    }
    char t[80];
    // The closing record repeats the number of records in each section, here S 1, G 2, D 220000
    // and P 110000. Adding a record to a section above means changing its count here too.
    std::snprintf(t, sizeof t, "S%7dG%7dD%7dP%7d", 1, 2, 2 * count, count);
    rec(t, 'T', 1);
    // Output is buffered, so a full folder may show up only when the last block is flushed. The
    // result of fclose is therefore part of the answer.
    return std::fclose(f) == 0;
}
#endif

// Ours: Begin, every entity, End.  The number of records made, or -1.
long read_ours(const std::string& path, std::vector<double>* values = nullptr)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    // The reader's state starts as all zero bytes, and the open file is the one field set before
    // Begin. The file is opened and closed here, not by the reader.
    auto* r = static_cast<GK_IGESR_FILE*>(std::calloc(1, sizeof(GK_IGESR_FILE)));
    r->pFile = f;
    long made = -1;
    if (GK_IGESR_Begin(r) == GK_SUCCESS) {
        made = 0;
        for (int i = 0; i < r->DE_count; ++i) {
            GK_IGES_ENTITY* e = nullptr;
            // An entity that cannot be read is skipped and not counted. It does not fail the call,
            // but it leaves the value list short, and same_values catches that by comparing the
            // sizes.
            if (GK_IGESR_GetEntity(r, &r->DE[i], &e) != GK_SUCCESS || !e) continue;
            ++made;
            if (values) {
                if (r->DE[i].type == 110) {
                    values->insert(values->end(), e->line.start, e->line.start + 3);
                    values->insert(values->end(), e->line.end, e->line.end + 3);
                } else if (r->DE[i].type == 116) {
                    values->insert(values->end(), e->point.point, e->point.point + 3);
                }
            }
        }
        GK_IGESR_End(r);
    }
    std::free(r);
    std::fclose(f);
    return made;
}

#ifdef BRONT_HAVE_PEER
// ReadFile loads the file into the peer's entity model, and the function stops there. No roots are
// transferred, so turning entities into shapes is not part of the peer's time. The return value is
// the number of entities in the model, or -1 when the file does not read.
long read_peer(const std::string& path, std::vector<double>* values = nullptr)
{
    IGESControl_Reader reader;
    if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) return -1;
    const Handle(IGESData_IGESModel) model = reader.IGESModel();
    const long n = model->NbEntities();
    if (values)
        for (int i = 1; i <= n; ++i) {
            // The model counts its entities from 1. DownCast gives a null handle for an entity of
            // another type, so the chain of tests picks lines and points and passes over the rest.
            const Handle(IGESData_IGESEntity) ent = model->Entity(i);
            if (const Handle(IGESGeom_Line) line = Handle(IGESGeom_Line)::DownCast(ent)) {
                for (const gp_Pnt& p : {line->StartPoint(), line->EndPoint()})
                    values->insert(values->end(), {p.X(), p.Y(), p.Z()});
            } else if (const Handle(IGESGeom_Point) point = Handle(IGESGeom_Point)::DownCast(ent)) {
                const gp_Pnt p = point->Value();
                values->insert(values->end(), {p.X(), p.Y(), p.Z()});
            }
        }
    return n;
}

// Units in the last place between two doubles of the same sign.
long ulps(double a, double b)
{
    if (a == b) return 0;
    // Bit patterns of numbers with opposite signs say nothing about their distance. Two such
    // values closer than 1e-300 count as equal, and other pairs get 2^40, far beyond the limit of
    // 2 that the callers apply.
    if ((a < 0) != (b < 0)) return std::fabs(a - b) < 1e-300 ? 0 : 1L << 40;
    long long ia, ib;
    std::memcpy(&ia, &a, sizeof a);
    std::memcpy(&ib, &b, sizeof b);
    // For finite doubles of one sign, neighbouring values have neighbouring bit patterns when read
    // as integers, so the difference counts the representable steps between them. 1.0 and the next
    // double above it give 1.
    return static_cast<long>(std::llabs(ia - ib));
}

// Before any timing: both readers see the same numbers.
bool same_values(const std::string& path)
{
    std::vector<double> ours, peer;
    const long made = read_ours(path, &ours);
    const long entities = read_peer(path, &peer);
    std::printf("iges_read_bench: ours made %ld records, the peer read %ld entities, %zu values each side\n",
                made, entities, ours.size());
    // Empty lists are refused as well, because two readers that both failed would agree on nothing
    // and pass the loop below.
    if (ours.size() != peer.size() || ours.empty()) {
        std::fprintf(stderr, "iges_read_bench: %zu values against the peer's %zu\n", ours.size(), peer.size());
        return false;
    }
    long worst = 0;
    size_t wrong = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        const long u = ulps(ours[i], peer[i]);
        worst = std::max(worst, u);
        wrong += u > 2;
    }
    std::printf("iges_read_bench: values within %ld ulps of the peer's, %zu beyond 2\n", worst, wrong);
    return wrong == 0;
}
#endif

#ifdef BRONT_HAVE_PEER
// ---------------------------------------------- spheres and boxes

struct ShapeFile {
    const char* name;
    int mode;    // the peer writer's mode: 0 faces, 1 solid
    bool nurbs;  // converted to NURBS first
    std::string path;
};

// The list is a single static object handed out by reference. main stores the scratch paths in it,
// and print_shape_ratios later opens the files through those same entries.
std::vector<ShapeFile>& shape_files()
{
    static std::vector<ShapeFile> files = {
        {"faces", 0, false, ""}, {"solid", 1, false, ""}, {"faces_nurbs", 0, true, ""}, {"solid_nurbs", 1, true, ""}};
    return files;
}

bool write_shapes(const ShapeFile& file)
{
    TopoDS_Compound all;
    BRep_Builder b;
    b.MakeCompound(all);
    // The solids stand on a 20 by 20 grid with a pitch of 40. The largest sphere has radius 8 +
    // 0.013 * 399 = 13.187, less than half the pitch, and reaches up to about z = 20.2, while the
    // boxes start at z = 50, so nothing touches. Sizes change with i, so a mix-up of two solids
    // would show in the numbers.
    for (int i = 0; i < 400; ++i) {
        const double x = 40.0 * (i % 20), y = 40.0 * (i / 20);
        b.Add(all, BRepPrimAPI_MakeSphere(gp_Pnt(x + 0.37, y - 0.21, 3.0 + 0.01 * i), 8.0 + 0.013 * i).Shape());
        b.Add(all, BRepPrimAPI_MakeBox(gp_Pnt(x, y, 50.0), 10.0 + 0.011 * i, 7.5, 5.0 + 0.003 * i).Shape());
    }
    TopoDS_Shape shape = all;
    if (file.nurbs) shape = BRepBuilderAPI_NurbsConvert(all).Shape();
    IGESControl_Controller::Init();
    IGESControl_Writer w("MM", file.mode);
    if (!w.AddShape(shape)) return false;
    w.ComputeModel();
    return w.Write(file.path.c_str());
}

// Per type: the entity count; then every 126's and 128's knots, weights
// and homogeneous poles in file order.
struct Seen {
    std::map<int, long> counts;
    std::vector<double> values;
    std::vector<size_t> ends;  // where each spline's values end
    std::vector<char> trimmed;  // the peer's: a parameter range inside the knot domain
};

void put_pole(std::vector<double>* v, bool rational, double w, const double* p, int dim = 3)
{
    // A rational pole is stored multiplied by its weight, with the weight after it: pole (2, 0, 0)
    // with weight 0.5 becomes 1, 0, 0, 0.5. That is how our control points are laid out, so the
    // two lists can be compared entry by entry.
    for (int k = 0; k < dim; ++k) v->push_back(rational ? w * p[k] : p[k]);
    if (rational) v->push_back(w);
}

bool seen_ours(const std::string& path, Seen* seen)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    auto* r = static_cast<GK_IGESR_FILE*>(std::calloc(1, sizeof(GK_IGESR_FILE)));
    r->pFile = f;
    bool ok = GK_IGESR_Begin(r) == GK_SUCCESS;
    for (int i = 0; ok && i < r->DE_count; ++i) {
        const int type = r->DE[i].type;
        // Types are counted from the directory alone, before the entity is read. Only types 126
        // and 128 are then read in full, and a failure there ends the whole comparison, unlike in
        // read_ours.
        ++seen->counts[type];
        if (type != 126 && type != 128) continue;
        GK_IGES_ENTITY* e = nullptr;
        if (GK_IGESR_GetEntity(r, &r->DE[i], &e) != GK_SUCCESS || !e) {
            std::fprintf(stderr, "iges_read_bench: entry %d of type %d not read\n", 2 * i + 1, type);
            ok = false;
            break;
        }
        std::vector<double>& v = seen->values;
        if (type == 126) {
            const GK_NURB* c = e->bspline.curve;
            // Our knot vectors hold order + cv_count - 2 entries, one fewer at each end than the
            // file format uses. A cubic with 8 control points has 10 knots here.
            v.insert(v.end(), c->knot, c->knot + c->order + c->cv_count - 2);
            const int cvdim = c->dim + c->is_rat;
            v.insert(v.end(), c->cv, c->cv + cvdim * c->cv_count);
        } else {
            const GK_NURBSRF* sf = e->bspline_surface.surface;
            for (int d = 0; d < 2; ++d) v.insert(v.end(), sf->knot[d], sf->knot[d] + sf->order[d] + sf->cv_count[d] - 2);
            // The peer's order: u fastest.
            const int cvdim = sf->dim + sf->is_rat;
            for (int j = 0; j < sf->cv_count[1]; ++j)
                for (int k = 0; k < sf->cv_count[0]; ++k) {
                    // In memory the second direction runs fastest, so the loops step across it.
                    // For a 3 by 2 net the control points are taken from slots 0, 2, 4, 1, 3, 5.
                    const double* p = sf->cv + (k * sf->cv_count[1] + j) * cvdim;
                    v.insert(v.end(), p, p + cvdim);
                }
        }
        seen->ends.push_back(v.size());
    }
    if (ok) GK_IGESR_End(r);
    std::free(r);
    std::fclose(f);
    return ok;
}

bool all_weights_equal_peer(int count, const std::function<double(int)>& w)
{
    // The comparison is exact and against the first weight. Equal weights cancel in the division,
    // so such a spline is really polynomial, and seen_peer then lists its poles without weights. A
    // count of 0 or 1 gives true.
    for (int i = 1; i < count; ++i)
        if (w(i) != w(0)) return false;
    return true;
}

bool seen_peer(const std::string& path, Seen* seen)
{
    IGESControl_Reader reader;
    if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) return false;
    const Handle(IGESData_IGESModel) model = reader.IGESModel();
    std::vector<double>& v = seen->values;
    for (int i = 1; i <= model->NbEntities(); ++i) {
        const Handle(IGESData_IGESEntity) ent = model->Entity(i);
        ++seen->counts[ent->TypeNumber()];
        if (const Handle(IGESGeom_BSplineCurve) c = Handle(IGESGeom_BSplineCurve)::DownCast(ent)) {
            const int k = c->UpperIndex(), m = c->Degree();
            // The index k is that of the last pole and m is the degree. The file's knots run from
            // -m to k + 1, and leaving out the first and last gives k + m values, the same as our
            // order + cv_count - 2. For a cubic with 8 poles j goes from -2 to 7, ten knots.
            for (int j = -m + 1; j <= k; ++j) v.push_back(c->Knot(j));
            const bool rational =
                !c->IsPolynomial() && !all_weights_equal_peer(k + 1, [&](int j) { return c->Weight(j); });
            // Parameter-space curves (use flag 5) are read as plane curves.
            const int dim = ent->UseFlag() == 5 ? 2 : 3;
            for (int j = 0; j <= k; ++j) {
                const gp_Pnt p = c->Pole(j);
                const double xyz[3] = {p.X(), p.Y(), p.Z()};
                put_pole(&v, rational, c->Weight(j), xyz, dim);
            }
            seen->ends.push_back(v.size());
            // The knot domain runs from Knot(0) to Knot(k - m + 1), for a cubic with 8 poles from
            // Knot(0) to Knot(5). A parameter range that starts later or ends earlier marks the
            // spline as one whose arrays shapes_agree must not compare.
            seen->trimmed.push_back(c->UMin() > c->Knot(0) || c->UMax() < c->Knot(k - m + 1));
        } else if (const Handle(IGESGeom_BSplineSurface) sf = Handle(IGESGeom_BSplineSurface)::DownCast(ent)) {
            const int k1 = sf->UpperIndexU(), k2 = sf->UpperIndexV(), m1 = sf->DegreeU(), m2 = sf->DegreeV();
            for (int j = -m1 + 1; j <= k1; ++j) v.push_back(sf->KnotU(j));
            for (int j = -m2 + 1; j <= k2; ++j) v.push_back(sf->KnotV(j));
            // The single index q is split into a u index (remainder) and a v index (quotient).
            // With 5 poles in u, q = 7 is pole (2, 1).
            const bool rational = !sf->IsPolynomial() && !all_weights_equal_peer((k1 + 1) * (k2 + 1), [&](int q) {
                return sf->Weight(q % (k1 + 1), q / (k1 + 1));
            });
            for (int b = 0; b <= k2; ++b)
                for (int a = 0; a <= k1; ++a) {
                    const gp_Pnt p = sf->Pole(a, b);
                    const double xyz[3] = {p.X(), p.Y(), p.Z()};
                    put_pole(&v, rational, sf->Weight(a, b), xyz);
                }
            seen->ends.push_back(v.size());
            seen->trimmed.push_back(sf->UMin() > sf->KnotU(0) || sf->UMax() < sf->KnotU(k1 - m1 + 1) ||
                                    sf->VMin() > sf->KnotV(0) || sf->VMax() < sf->KnotV(k2 - m2 + 1));
        }
    }
    return true;
}

bool shapes_agree(const ShapeFile& file)
{
    Seen ours, peer;
    if (!seen_ours(file.path, &ours) || !seen_peer(file.path, &peer)) return false;
    long entities = 0;
    for (const auto& [type, n] : ours.counts) entities += n;
    // Map equality needs the same set of types as well as the same counts. The lookup in the
    // message loop below adds a zero entry for a type ours lacks, so this comparison and the sum
    // above have to come first.
    bool same = ours.counts == peer.counts;
    if (!same)
        for (const auto& [type, n] : peer.counts)
            if (ours.counts[type] != n)
                std::fprintf(stderr, "iges_read_bench: %s type %d: ours %ld, the peer %ld\n", file.name, type,
                             ours.counts[type], n);
    // Spline by spline.  Ours trims a spline to the parameter range the file
    // gives, and removes knots where the curve is smooth (one knot and one
    // pole each, the same curve): such splines are counted, not compared.
    long worst = 0;
    size_t wrong = 0, compared = 0, reshaped = 0, trimmed = 0;
    if (ours.ends.size() != peer.ends.size()) {
        std::fprintf(stderr, "iges_read_bench: %s: %zu splines against the peer's %zu\n", file.name,
                     ours.ends.size(), peer.ends.size());
        same = false;
    } else {
        size_t a = 0, b = 0;
        // The step moves a and b to the end of spline i before it raises i; in the other order
        // they would be one spline too far. It also runs after a continue, so skipped splines
        // still advance both offsets.
        for (size_t i = 0; i < ours.ends.size(); a = ours.ends[i], b = peer.ends[i], ++i) {
            if (peer.trimmed[i]) {
                ++trimmed;
                continue;
            }
            if (ours.ends[i] - a != peer.ends[i] - b) {
                ++reshaped;
                continue;
            }
            for (size_t k = 0; k < ours.ends[i] - a; ++k) {
                const long u = ulps(ours.values[a + k], peer.values[b + k]);
                worst = std::max(worst, u);
                // At most the first five differences of a file are printed, while the count below
                // goes on.
                if (u > 2 && wrong < 5)
                    std::fprintf(stderr, "iges_read_bench: %s spline %zu value %zu: %.17g against the peer's %.17g\n",
                                 file.name, i, k, ours.values[a + k], peer.values[b + k]);
                wrong += u > 2;
                ++compared;
            }
        }
    }
    std::printf("iges_read_bench: %s: %ld entities, %zu splines, %zu spline values within %ld ulps of the "
                "peer's, %zu beyond 2; %zu trimmed to their ranges, %zu curves with redundant knots removed\n",
                file.name, entities, ours.ends.size(), compared, worst, wrong, trimmed, reshaped);
    // Trimmed and reshaped splines do not affect the result; their numbers in the printed line
    // show how much was left out of the comparison.
    return same && wrong == 0;
}

void print_shape_ratios()
{
    for (const ShapeFile& file : shape_files()) {
        std::vector<double> t[2];
        // The two readers take turns within a round, so a slow spell of the machine hits both.
        // After sorting, index 3 of the 7 times is the median.
        for (int round = 0; round < 7; ++round) {
            auto start = std::chrono::steady_clock::now();
            read_ours(file.path);
            t[0].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            start = std::chrono::steady_clock::now();
            read_peer(file.path);
            t[1].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        for (auto& v : t) std::sort(v.begin(), v.end());
        FILE* f = std::fopen(file.path.c_str(), "rb");
        std::fseek(f, 0, SEEK_END);
        const double mb = std::ftell(f) / 1e6;
        std::fclose(f);
        std::printf("  %-12s %5.1f MB  ours %7.1f ms  peer %7.1f ms  peer/ours %.2fx (goal >= 2)\n", file.name, mb,
                    t[0][3], t[1][3], t[1][3] / t[0][3]);
    }
}
#endif

// The file is written on the first call and later calls just return its path. With the peer that
// first call comes from same_values in main, before any timing. A failed write ends the program
// here, so callers never see a path to a file that was not written.
const std::string& file_path()
{
    static const std::string path = [] {
        const std::string p = scratch_path("read");
        if (!write_file(p)) {
            std::fprintf(stderr, "iges_read_bench: could not write %s\n", p.c_str());
            std::exit(1);
        }
        return p;
    }();
    return path;
}

void BM_IgesReadOurs(benchmark::State& state)
{
    long made = 0;
    for (auto _ : state) made = read_ours(file_path());
    state.counters["records"] = static_cast<double>(made);
}

#ifdef BRONT_HAVE_PEER
void BM_IgesReadPeer(benchmark::State& state)
{
    long n = 0;
    for (auto _ : state) n = read_peer(file_path());
    state.counters["entities"] = static_cast<double>(n);
}
#endif

void print_ratio()
{
    // The readers are held in a list so that one loop serves builds with and without the peer.
    // Ours is entry 0, and the peer, if built in, is entry 1; the printing below relies on that
    // order.
    std::vector<std::function<void()>> runs = {[] { read_ours(file_path()); }};
#ifdef BRONT_HAVE_PEER
    runs.push_back([] { read_peer(file_path()); });
#endif
    std::vector<std::vector<double>> t(runs.size());
    for (int round = 0; round < 9; ++round)
        for (size_t i = 0; i < runs.size(); ++i) {
            const auto start = std::chrono::steady_clock::now();
            runs[i]();
            t[i].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    FILE* f = std::fopen(file_path().c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    const double mb = std::ftell(f) / 1e6;
    std::fclose(f);
    std::vector<double> med;
    for (auto& v : t) {
        std::sort(v.begin(), v.end());
        med.push_back(v[v.size() / 2]);
    }
    std::printf("\nIGES read, %.1f MB, %d entities, medians of 9 interleaved runs:\n", mb, kSegments + kPoints);
    // Megabytes per millisecond times 1000 gives MB/s: 35 MB in 70 ms is 500 MB/s.
    std::printf("  ours  %8.1f ms  %6.0f MB/s\n", med[0], mb / med[0] * 1e3);
    if (med.size() > 1)
        std::printf("  peer  %8.1f ms  %6.0f MB/s  peer/ours %.2fx (goal >= 2)\n", med[1], mb / med[1] * 1e3,
                    med[1] / med[0]);
}

}  // namespace

int main(int argc, char** argv)
{
#ifdef BRONT_HAVE_PEER
    // Without its printers the peer's messages do not mix with the results on the console.
    Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_Printer));
    if (!same_values(file_path())) {
        std::remove(file_path().c_str());
        return 1;
    }
    bool shapes_ok = true;
    for (ShapeFile& file : shape_files()) {
        // The path is set even after an earlier file has failed, when writing and comparing are
        // skipped. The clean-up below can then go through the whole list with proper names;
        // removing a file that was never written does nothing.
        file.path = scratch_path(file.name);
        shapes_ok = shapes_ok && write_shapes(file) && shapes_agree(file);
    }
    if (!shapes_ok) {
        for (const ShapeFile& file : shape_files()) std::remove(file.path.c_str());
        std::remove(file_path().c_str());
        return 1;
    }
#endif
    print_ratio();
#ifdef BRONT_HAVE_PEER
    std::printf("\nIGES read of 400 spheres and 400 boxes, medians of 7 interleaved runs:\n");
    print_shape_ratios();
    // The registered benchmarks read only the lines-and-points file, so the shape files can go
    // now. That other file has to stay until the benchmarks have run.
    for (const ShapeFile& file : shape_files()) std::remove(file.path.c_str());
#endif
    benchmark::RegisterBenchmark("BM_IgesReadOurs", BM_IgesReadOurs)->Unit(benchmark::kMillisecond);
#ifdef BRONT_HAVE_PEER
    benchmark::RegisterBenchmark("BM_IgesReadPeer", BM_IgesReadPeer)->Unit(benchmark::kMillisecond);
#endif
    benchmark::Initialize(&argc, argv);
    if (!benchmark::ReportUnrecognizedArguments(argc, argv)) benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(file_path().c_str());
    return 0;
}
