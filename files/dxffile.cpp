// dxffile.cpp - the DXF reader and writer.
#include "files/dxffile.h"

#include "core/console.h"
#include "core/parse.h"
#include "core/vecmath.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "document/layer.h"
#include "document/mesh.h"
#include "document/object.h"
#include "document/point.h"
#include "files/exportcount.h"
#include "files/textio.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"
#include "platform/sysfile.h"
#include "view/viewport.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// A line longer than this is no DXF line: the file is damaged.
constexpr size_t kDxfLineCap = size_t(1) << 20;
// The polyface counts are 16-bit in the format's readers.
constexpr int kDxfMaxPolyface = 32767;
// The size passed to InitMeshData for a new mesh. It sets no limit, since DxfRoom makes more room
// as points and faces arrive.
constexpr int kDxfMeshStart = 1000;

// The order from kDxfPolyline on must match the names table in DxfKindOf, which turns index i into
// the value i + 1.
enum DxfKind { kDxfOther, kDxfPolyline, kDxf3dFace, kDxfVertex, kDxfSeqend, kDxfAttrib,
               kDxfPoint, kDxfLine };

// One entity's values, filled group by group and used when the next 0 group arrives. Codes 10 to
// 18, 20 to 28 and 30 to 38 land in x, y and z by their last digit, and codes 70 to 79 in ints by
// code minus 70, so ints[1] is code 71.
struct DxfEntity {
    std::string layer;
    double x[9], y[9], z[9];
    bool has[9];  // a code of that corner was met
    int ints[10];
};

// Everything goes back to zero between entities, so a code the file leaves out reads as 0 and
// nothing is carried over from the entity before.
void ClearDxfEntity(DxfEntity* e)
{
    e->layer.clear();
    memset(e->x, 0, sizeof e->x);
    memset(e->y, 0, sizeof e->y);
    memset(e->z, 0, sizeof e->z);
    memset(e->has, 0, sizeof e->has);
    memset(e->ints, 0, sizeof e->ints);
}

// The length test comes first: it makes the prefix comparison a whole-word one, so "LINES" is not
// LINE, and keeps the comparison within both texts. Blanks around the value and its case do not
// matter.
bool SameDxfName(std::string_view a, const char* b)
{
    a = TrimBlanks(a);
    return a.size() == strlen(b) && SamePrefixIgnoringCase(a.data(), b, a.size());
}

DxfKind DxfKindOf(std::string_view name)
{
    static const char* const names[] = {"POLYLINE", "3DFACE", "VERTEX", "SEQEND",
                                        "ATTRIB",   "POINT",  "LINE"};
    for (int i = 0; i < 7; ++i)
        if (SameDxfName(name, names[i])) return (DxfKind)(i + 1);
    return kDxfOther;
}

// Room for k more points or faces, growing by doubling so that a large
// mesh is not copied once per thousand entries.  AddMeshPoint and
// AddMeshFace grow by a thousand themselves unless more than two places
// are left after the entry: k + 2 are kept free.
bool DxfRoom(MESHDATA* md, int points, int faces)
{
    // With a capacity of 1000 and 998 points held, one more point finds 2 places where 3 are
    // wanted, so the array grows by its own size before AddMeshPoint would have to grow it.
    if (md->point_capacity - md->npoints < points + 2 &&
        !GrowMeshPoints(md, md->point_capacity > points + 1 ? md->point_capacity : points + 2))
        return false;
    if (md->face_capacity - md->nfaces < faces + 2 &&
        !GrowMeshFaces(md, md->face_capacity > faces + 1 ? md->face_capacity : faces + 2))
        return false;
    return true;
}

bool DxfPoint(MESHDATA* md, double x, double y, double z)
{
    const double p[3] = {x, y, z};
    return DxfRoom(md, 1, 0) && AddMeshPoint(md, p);
}

// Takes zero-based indexes and does not check them against the points. The callers see to the
// range: AddFace and GridFaces compute valid ones, while AddVertex leaves the test to EndPolyline.
bool DxfFace(MESHDATA* md, int64_t a, int64_t b, int64_t c)
{
    const int32_t f[3] = {(int32_t)a, (int32_t)b, (int32_t)c};
    return DxfRoom(md, 0, 1) && AddMeshFace(md, f);
}

// The 3DFACE entities of one layer, gathered into a single mesh until the section ends.
struct DxfFaceGroup {
    std::string layer;
    MESHDATA md;
};

// Reads a stream as code and value pairs. Read walks the sections, ReadEntities cuts the ENTITIES
// section into entities, Store fills e_ and Finish acts on it. Lines, points and polylines are
// staged as they are completed, 3DFACE entities only at ENDSEC. The bool methods return false to
// fail the whole file, not to skip an entity.
class DxfReader {
public:
    DxfReader(FILE* file, IMPORTSTAGE* stage) : lines_(file, kDxfLineCap), stage_(stage) {}
    // After a failed read, groups that were never flushed and a half-read polyline are still held
    // here. FlushFaceGroups takes a group off the list before deleting it, so none is freed twice.
    ~DxfReader()
    {
        for (DxfFaceGroup* g : groups_) {
            FreePointArrays(&g->md);
            delete g;
        }
        FreePointArrays(&poly_);
    }
    DxfReader(const DxfReader&) = delete;
    DxfReader& operator=(const DxfReader&) = delete;

    int Read();

private:
    enum GroupResult { kDxfGroup, kDxfEnd, kDxfBad };
    GroupResult ReadGroup();
    bool SkipSection();
    bool ReadEntities();
    bool Store();
    bool Finish(DxfKind kind);
    bool AddFace();
    bool BeginPolyline();
    bool AddVertex();
    bool EndPolyline();
    bool GridFaces();
    bool AddLine();
    bool FlushFaceGroups();

    TextLineReader lines_;
    IMPORTSTAGE* stage_;
    int code_ = 0;
    std::string value_;
    DxfEntity e_{};
    std::vector<DxfFaceGroup*> groups_;  // oldest first
    // The polyline between its POLYLINE and its SEQEND.
    bool poly_open_ = false;
    bool poly_mesh_ = false;
    bool grid_ = false;
    bool closed_m_ = false, closed_n_ = false;
    int m_ = 0, n_ = 0;
    int count71_ = 0, count72_ = 0;
    // Counts face records, not triangles: a record with four corners gives two triangles but
    // counts once against code 72.
    int64_t face_records_ = 0;
    int64_t max_index_ = 0;
    // Zeroed at the start because BeginPolyline and the destructor pass it to FreePointArrays even
    // when InitMeshData has not yet been called on it.
    MESHDATA poly_{};
};

// Reads one code line and its value line into code_ and value_. kDxfEnd is returned only when the
// file ends before a code; an end between code and value, or a code that is no integer, is
// kDxfBad. Leading blanks stay in the value, which is why names are compared through SameDxfName.
DxfReader::GroupResult DxfReader::ReadGroup()
{
    std::string code;
    TextLineReader::Result r = lines_.Next(code);
    if (r == TextLineReader::kEnd) return kDxfEnd;
    if (r != TextLineReader::kLine || !ParseInt32(code, &code_)) return kDxfBad;
    r = lines_.Next(value_);
    if (r != TextLineReader::kLine) return kDxfBad;
    // Trailing blanks are no part of a value.
    while (!value_.empty() && (value_.back() == ' ' || value_.back() == '\t')) value_.pop_back();
    return kDxfGroup;
}

int DxfReader::Read()
{
    bool closed_section = false, entities = false;
    for (;;) {
        const GroupResult r = ReadGroup();
        // Once a section has been read to its ENDSEC, the file may simply stop without the EOF
        // group. Before that, the end of the file is an error.
        if (r == kDxfEnd && closed_section) break;
        if (r != kDxfGroup) {
            ConsolePrintf("Unexpected end of file. This is probably a mangled dxf file.\n");
            return 0;
        }
        if (code_ == 999) continue;
        if (code_ == 0 && SameDxfName(value_, "EOF")) break;
        // The ReadGroup inside the condition moves on to the group after SECTION, so from here on
        // value_ holds the section's name, not the word SECTION.
        if (code_ != 0 || !SameDxfName(value_, "SECTION") || ReadGroup() != kDxfGroup ||
            code_ != 2) {
            ConsolePrintf("Unexpected end of file. This is probably a mangled dxf file.\n");
            return 0;
        }
        if (SameDxfName(value_, "ENTITIES")) {
            entities = true;
            if (!ReadEntities()) return 0;
        } else if (!SkipSection()) {
            ConsolePrintf("Unexpected end of file. This is probably a mangled dxf file.\n");
            return 0;
        }
        closed_section = true;
    }
    if (!entities)
        ConsolePrintf("Unexpected end of file. This is probably a mangled dxf file.\n");
    return 1;
}

// Passes over groups up to the ENDSEC. A SECTION met first means that this section's end is
// missing, and the file fails.
bool DxfReader::SkipSection()
{
    for (;;) {
        if (ReadGroup() != kDxfGroup) return false;
        if (code_ == 0 && SameDxfName(value_, "ENDSEC")) return true;
        if (code_ == 0 && SameDxfName(value_, "SECTION")) return false;
    }
}

// An entity has no end mark of its own: the next 0 group closes it. So Finish must run on the old
// kind and the filled e_ before the new name is classified and e_ cleared. The first pass finishes
// kDxfOther, which does nothing.
bool DxfReader::ReadEntities()
{
    DxfKind kind = kDxfOther;
    ClearDxfEntity(&e_);
    for (;;) {
        if (ReadGroup() != kDxfGroup) {
            ConsolePrintf("Unexpected end of file.\n");
            return false;
        }
        if (code_ != 0) {
            if (!Store()) {
                ConsolePrintf("Unexpected end of file.\n");
                return false;
            }
            continue;
        }
        if (!Finish(kind)) return false;
        if (SameDxfName(value_, "ENDSEC")) {
            // A polyline left open at the section's end lost its points.
            return !poly_open_ && FlushFaceGroups();
        }
        // A section begun inside this one: its end was lost.
        if (SameDxfName(value_, "SECTION")) return false;
        kind = DxfKindOf(value_);
        ClearDxfEntity(&e_);
        // Only VERTEX and SEQEND may follow an open polyline. A SEQEND closes it only when the
        // group after it arrives, and Finish has run by then, so the next entity passes this test.
        if (poly_open_ && kind != kDxfVertex && kind != kDxfSeqend) return false;
    }
}

// Only the codes the reader keeps are parsed; every other value (handles,
// texts, later versions' data) passes unread.
bool DxfReader::Store()
{
    const int c = code_;
    if (c == 8) {
        e_.layer = value_;
        return true;
    }
    if ((c >= 10 && c <= 18) || (c >= 20 && c <= 28) || (c >= 30 && c <= 38)) {
        double v;
        if (!ParseFiniteDouble(value_, &v)) return false;
        // The last digit is the corner and the tens give the axis: code 21 sets y[1], the second
        // corner's y.
        const int k = c % 10;
        (c < 20 ? e_.x : c < 30 ? e_.y : e_.z)[k] = v;
        e_.has[k] = true;
        return true;
    }
    // An integer that does not parse fails the file, whatever the entity's kind, because Store
    // does not know the kind.
    if (c >= 70 && c <= 79) return ParseInt32(value_, &e_.ints[c - 70]);
    return true;
}

bool DxfReader::Finish(DxfKind kind)
{
    switch (kind) {
    case kDxfPolyline: return BeginPolyline();
    case kDxf3dFace: return AddFace();
    case kDxfVertex: return AddVertex();
    // A SEQEND without an open polyline is passed over.
    case kDxfSeqend: return !poly_open_ || EndPolyline();
    case kDxfPoint: {
        const double p[3] = {e_.x[0], e_.y[0], e_.z[0]};
        return StageObject(stage_, NewPointObject(p)) == 1;
    }
    case kDxfLine: return AddLine();
    default: return true;
    }
}

bool DxfReader::AddLine()
{
    const double line[6] = {e_.x[0], e_.y[0], e_.z[0], e_.x[1], e_.y[1], e_.z[1]};
    KV_SPLINE* s = MakeKvLine(line);
    if (!s) {
        // Ends closer than the kernel's tolerance make no line; any other
        // refusal (memory, a length beyond the doubles) fails the file.
        return kv_v_dist(line, line + 3, 3) < kv_tol_dist;
    }
    return StageObject(stage_, NewKvObject(reinterpret_cast<KV_OB*>(s))) == 1;
}

// Adds a 3DFACE to the mesh of its layer, making the group at the layer's first face. The face
// brings its own three or four points, and none are shared with its neighbours.
bool DxfReader::AddFace()
{
    DxfFaceGroup* g = nullptr;
    for (DxfFaceGroup* h : groups_)
        if (h->layer == e_.layer) g = h;
    if (!g) {
        g = new (std::nothrow) DxfFaceGroup;
        if (!g) return false;
        g->layer = e_.layer;
        if (!InitMeshData(&g->md, kDxfMeshStart)) {
            delete g;
            return false;
        }
        groups_.push_back(g);
    }
    // A face of three corners leaves out its fourth: it is the third.
    if (!e_.has[3]) {
        e_.x[3] = e_.x[2];
        e_.y[3] = e_.y[2];
        e_.z[3] = e_.z[2];
    }
    MESHDATA* md = &g->md;
    const int64_t first = md->npoints;
    for (int k = 0; k < 3; ++k)
        if (!DxfPoint(md, e_.x[k], e_.y[k], e_.z[k])) return false;
    if (!DxfFace(md, first, first + 1, first + 2)) return false;
    const double p3[3] = {e_.x[2], e_.y[2], e_.z[2]}, p4[3] = {e_.x[3], e_.y[3], e_.z[3]};
    if (PointsEqual(p3, p4)) return true;
    // A real fourth corner splits the face along the diagonal from corner one to corner three.
    // With first = 8 the triangles are 8, 9, 10 and 8, 10, 11.
    return DxfPoint(md, e_.x[3], e_.y[3], e_.z[3]) && DxfFace(md, first, first + 2, first + 3);
}

bool DxfReader::BeginPolyline()
{
    FreePointArrays(&poly_);
    poly_open_ = true;
    poly_mesh_ = grid_ = false;
    face_records_ = max_index_ = 0;
    const int flags = e_.ints[0];
    // Bit 16 marks an M by N grid, with bits 1 and 32 closing it in M and in N. Otherwise only the
    // exact value 64, a polyface mesh, is read.
    if (flags & 16) {
        grid_ = true;
        closed_m_ = (flags & 1) != 0;
        closed_n_ = (flags & 32) != 0;
        m_ = e_.ints[1];
        n_ = e_.ints[2];
    } else if (flags != 64) {
        return true;  // plain polylines are not read
    }
    // For a polyface these are the stated point and face counts, which EndPolyline checks. A grid
    // uses the same two codes as m_ and n_.
    count71_ = e_.ints[1];
    count72_ = e_.ints[2];
    poly_mesh_ = true;
    return InitMeshData(&poly_, kDxfMeshStart) == 1;
}

bool DxfReader::AddVertex()
{
    if (!poly_open_ || !poly_mesh_) return true;
    const int flags = e_.ints[0];
    // 64 is a grid point and 192 (128 + 64) a polyface point, while 128 alone is a face record
    // whose corners are in codes 71 to 74.
    if (flags == 64 || flags == 192) return DxfPoint(&poly_, e_.x[0], e_.y[0], e_.z[0]);
    if (flags != 128) return true;
    ++face_records_;
    int64_t c[4];
    for (int k = 0; k < 4; ++k) {
        // A negative index only marks an edge as invisible, so the sign is dropped. The 64-bit
        // type lets the lowest int be negated without overflow.
        c[k] = e_.ints[1 + k] < 0 ? -(int64_t)e_.ints[1 + k] : e_.ints[1 + k];
        if (c[k] > max_index_) max_index_ = c[k];
    }
    // A zero index is a corner the face does not have.
    if (c[0] && c[1] && c[2] && !DxfFace(&poly_, c[0] - 1, c[1] - 1, c[2] - 1)) return false;
    if (c[0] && c[2] && c[3] && !DxfFace(&poly_, c[0] - 1, c[2] - 1, c[3] - 1)) return false;
    return true;
}

// Checks and stages the polyline that a SEQEND closes. The face indexes are tested here, when the
// number of points is final, against the largest one met. A count of zero in code 71 or 72 is
// taken as not given and is not compared. A mesh without points or faces is dropped without
// failing the file.
bool DxfReader::EndPolyline()
{
    poly_open_ = false;
    if (!poly_mesh_) return true;
    poly_mesh_ = false;
    if (grid_) {
        if (!GridFaces()) return false;
    } else if (max_index_ > poly_.npoints || (count71_ && count71_ != poly_.npoints) ||
               (count72_ && count72_ != face_records_)) {
        return false;
    }
    if (poly_.npoints == 0 || poly_.nfaces == 0) {
        FreePointArrays(&poly_);
        return true;
    }
    ConsolePrintf("Building a mesh %d points %d faces.\n", poly_.npoints, poly_.nfaces);
    MESHOBJ* mesh = MakeMeshObject(&poly_);
    FreePointArrays(&poly_);
    return mesh && StageObject(stage_, &mesh->header) == 1;
}

// Builds the triangles of a grid whose point (i, j) is stored at i * n + j. With n = 3 the first
// cell gives 0, 3, 4 and 0, 4, 1. The products are 64-bit, so large counts in the file cannot
// overflow before they are compared with the points read.
bool DxfReader::GridFaces()
{
    const int64_t m = m_, n = n_;
    if (m < 2 || n < 2 || m * n != poly_.npoints) {
        ConsolePrintf("Error in m x n count.\n");
        return false;
    }
    // Face records that came among the grid's vertices are discarded, since their indexes were
    // never checked.
    poly_.nfaces = 0;
    for (int64_t i = 0; i + 1 < m; ++i)
        for (int64_t j = 0; j + 1 < n; ++j)
            if (!DxfFace(&poly_, i * n + j, (i + 1) * n + j, (i + 1) * n + j + 1) ||
                !DxfFace(&poly_, i * n + j, (i + 1) * n + j + 1, i * n + j + 1))
                return false;
    // Joins the last row to the first. With m = 3 and n = 2 the triangles are 4, 0, 1 and 4, 1, 5.
    if (closed_m_) {
        const int64_t i = m - 1;
        for (int64_t j = 0; j + 1 < n; ++j)
            if (!DxfFace(&poly_, i * n + j, j, j + 1) ||
                !DxfFace(&poly_, i * n + j, j + 1, i * n + j + 1))
                return false;
    }
    // Joins the last column to the first within a pair of rows. With m = 2 and n = 3 the triangles
    // are 2, 5, 3 and 2, 3, 0.
    if (closed_n_) {
        const int64_t j = n - 1;
        for (int64_t i = 0; i + 1 < m; ++i)
            if (!DxfFace(&poly_, i * n + j, (i + 1) * n + j, (i + 1) * n) ||
                !DxfFace(&poly_, i * n + j, (i + 1) * n, i * n))
                return false;
    }
    return true;
}

bool DxfReader::FlushFaceGroups()
{
    // Newest group first, as the groups were always listed.
    while (!groups_.empty()) {
        DxfFaceGroup* g = groups_.back();
        groups_.pop_back();
        MESHOBJ* mesh = MakeMeshObject(&g->md);
        // Noted before the arrays go, because it decides what a missing mesh means: with faces it
        // is a failure, without faces there was nothing to build.
        const bool faces = g->md.nfaces > 0;
        FreePointArrays(&g->md);
        delete g;
        if (!mesh) {
            if (faces) return false;
            continue;
        }
        if (StageObject(stage_, &mesh->header) != 1) return false;
    }
    return true;
}

// ------------------------------------------------------------ writer

void DxfPolyface(TextWriter& w, const std::string& layer, const double* points, int npoints,
                 const int32_t* faces, int nfaces)
{
    for (const char* s : {"  0", "POLYLINE", "  8"}) w.Line(s);
    w.Line(layer);
    for (const char* s : {"66", "     1", "10", "0.0", "20", "0.0", "30", "0.0", "70", "    64",
                          "71"})
        w.Line(s);
    w.Line(std::to_string(npoints));
    w.Line("72");
    w.Line(std::to_string(nfaces));
    for (int i = 0; i < npoints && w.ok(); ++i) {
        const double* p = points + 3 * (size_t)i;
        for (const char* s : {"  0", "VERTEX", "  8"}) w.Line(s);
        w.Line(layer);
        w.Line("10");
        w.Line(ShortestDouble(p[0]));
        w.Line("20");
        w.Line(ShortestDouble(p[1]));
        w.Line("30");
        w.Line(ShortestDouble(p[2]));
        w.Line("70");
        w.Line("   192");
    }
    for (int i = 0; i < nfaces && w.ok(); ++i) {
        const int32_t* f = faces + 3 * (size_t)i;
        for (const char* s : {"  0", "VERTEX", "  8"}) w.Line(s);
        w.Line(layer);
        for (const char* s : {"10", "0.0", "20", "0.0", "30", "0.0", "70", "   128"}) w.Line(s);
        for (int k = 0; k < 3; ++k) {
            w.Line(k == 0 ? "71" : k == 1 ? "72" : "73");
            // File indexes start at 1, so the triangle 0, 1, 2 is written as 1, 2, 3. No code 74
            // is written, and AddVertex then reads the record back as one triangle.
            w.Line("    " + std::to_string(f[k] + 1));
        }
    }
    for (const char* s : {"  0", "SEQEND", "  8"}) w.Line(s);
    w.Line(layer);
}

// A mesh past the polyface's 16-bit counts goes out as several polylines,
// each with the points its faces use.
bool DxfLargeMesh(TextWriter& w, const std::string& layer, const RENDERMESH& m)
{
    // Maps a mesh point to its index in the current part, or -1 when the part does not have it
    // yet.
    std::vector<int32_t> local((size_t)m.npoints, -1);
    std::vector<int32_t> used;      // global indexes of this part's points
    std::vector<double> points;     // this part's points
    std::vector<int32_t> faces;     // this part's faces, local indexes
    auto flush = [&]() {
        if (!faces.empty())
            DxfPolyface(w, layer, points.data(), (int)used.size(), faces.data(),
                        (int)(faces.size() / 3));
        // Only the entries this part used are reset, which spares refilling the whole map for each
        // part.
        for (int32_t g : used) local[(size_t)g] = -1;
        used.clear();
        points.clear();
        faces.clear();
    };
    for (int i = 0; i < m.nfaces && w.ok(); ++i) {
        const int32_t* f = m.faces + 3 * (size_t)i;
        int fresh = 0;
        for (int k = 0; k < 3; ++k)
            if (f[k] < 0 || f[k] >= m.npoints) return false;
        for (int k = 0; k < 3; ++k) fresh += local[(size_t)f[k]] < 0;
        // Tested before the face is added, so that a face never straddles two parts: with 32766
        // points used and 2 new ones the part is written first. The face then starts the next part
        // with all its corners new.
        if ((int)used.size() + fresh > kDxfMaxPolyface ||
            (int)(faces.size() / 3) + 1 > kDxfMaxPolyface)
            flush();
        for (int k = 0; k < 3; ++k) {
            int32_t& l = local[(size_t)f[k]];
            if (l < 0) {
                l = (int32_t)used.size();
                used.push_back(f[k]);
                points.insert(points.end(), m.points + 3 * (size_t)f[k],
                              m.points + 3 * (size_t)f[k] + 3);
            }
            faces.push_back(l);
        }
    }
    // The last part never reaches the limit test again, so it is written here.
    flush();
    return true;
}

}  // namespace

int StageDxfStream(FILE* file, IMPORTSTAGE* stage)
{
    DxfReader reader(file, stage);
    return reader.Read();
}

int StageDxfFile(const char* path, IMPORTSTAGE* stage)
{
    return StageStreamFile(path, stage, "Unable to find file %s\n", StageDxfStream);
}

int ReadDxfFile(const char* path)
{
    // Viewports are redrawn only after the file went through the stage successfully.
    if (!ReadThroughStage(path, StageDxfFile)) return 0;
    UpdateViewports();
    return 1;
}

int WriteDxfFile(const char* path, int selected_only)
{
    FILE* f = plat::OpenFile(path, "wb");
    if (!f) return 0;
    TextWriter w(f);
    for (const char* s : {"  0", "SECTION", "  2", "ENTITIES"}) w.Line(s);
    for (HEADER* h = FirstHeader; h && w.ok(); h = h->next) {
        // When only the selection is wanted, a selected object is still left out if
        // ObjectPointsAreOn holds for it.
        if (selected_only && (!(h->flags & kHeaderSelected) || ObjectPointsAreOn(h))) continue;
        RENDERMESH m{};
        // Objects that yield no render mesh are skipped, and the file is still written.
        if (!ExportRenderMesh(h, &m)) continue;
        const LAYER* l = GetLayer(h->layer);
        // "0" is the layer DXF files always have, used when the object's layer cannot be found.
        const std::string layer = l ? l->name : "0";
        if (m.npoints <= kDxfMaxPolyface && m.nfaces <= kDxfMaxPolyface)
            DxfPolyface(w, layer, m.points, m.npoints, m.faces, m.nfaces);
        else if (!DxfLargeMesh(w, layer, m))
            return 0;
    }
    for (const char* s : {"  0", "ENDSEC", "  0", "EOF"}) w.Line(s);
    // The loops stop early once a write has failed, so success is reported only if Close succeeds
    // too.
    return w.Close() ? 1 : 0;
}
