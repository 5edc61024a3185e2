// DXF and raw triangle files in the running program: the entities and mesh
// forms the DXF reader takes, compared with hand-built fixtures whose
// triangles are known; damaged files (every cut, bad numbers, counts,
// indexes, structure) that add nothing; the writers' exact bytes, their
// round trips, the split of large meshes, a comma-decimal locale; an
// independent DXF reader on our output when it is installed; and the file
// commands typed at the console.
#include "app/app_harness.h"
#include "core/command.h"
#include "core/console.h"
#include "core/globals.h"
#include "core/undo.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "document/layer.h"
#include "document/mesh.h"
#include "document/object.h"
#include "document/point.h"
#include "files/dxffile.h"
#include "files/filecmds.h"
#include "files/rawfile.h"
#include "files/textio.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/object/base/kv_param.h"
#include "platform/test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace dxfraw_test {

namespace {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;

using Tri = std::array<double, 9>;

// Reads in binary mode, so carriage returns come back as they stand on disk. A file that can't be
// opened gives an empty string with no failure of its own, and the caller's comparison has to
// notice it.
std::string FileText(const std::string& path)
{
    std::string s;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return s;
    // An int rather than a char: EOF must stay distinct from a 0xFF byte.
    int c;
    while ((c = fgetc(f)) != EOF) s.push_back((char)c);
    fclose(f);
    return s;
}

// Binary mode keeps the given line endings, which the CR and CR LF cases depend on. A failed
// assertion here returns from this helper only, and the calling test goes on.
void PutText(const std::string& path, const std::string& text)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

// Walks the document's linked list and counts objects of any kind, so it also notices points and
// curves that Meshes() passes over.
int ObjectCount()
{
    int n = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) ++n;
    return n;
}

// ------------------------------------------------------------ DXF text

std::string G(int code, const std::string& value)
{
    char c[16];
    // Codes are padded to three places, so code 0 gives two blanks and a zero, while a longer one
    // such as 1001 is written in full. The test that looks for the "  0\nsection" prefix relies on
    // this padding.
    snprintf(c, sizeof c, "%3d", code);
    return std::string(c) + "\n" + value + "\n";
}

// Seventeen significant digits bring a double back unchanged, so tests can compare the coordinates
// read with the fixture's by equality.
std::string G(int code, double value)
{
    char v[64];
    snprintf(v, sizeof v, "%.17g", value);
    return G(code, std::string(v));
}

// Corner k uses group codes 10 + k, 20 + k and 30 + k for x, y and z: the third corner, k = 2, is
// written with 12, 22 and 32.
std::string Corner(int k, const double* p)
{
    return G(10 + k, p[0]) + G(20 + k, p[1]) + G(30 + k, p[2]);
}

// Closes both the section and the file. Cases about unclosed or misspelt sections therefore build
// their text by hand or cut this one short.
std::string Entities(const std::string& body)
{
    return G(0, "SECTION") + G(2, "ENTITIES") + body + G(0, "ENDSEC") + G(0, "EOF");
}

// A 3DFACE with three or four corners.
std::string Face(const std::string& layer, std::vector<std::array<double, 3>> c)
{
    std::string s = G(0, "3DFACE") + G(8, layer);
    // With three corners the loop stops before k = 3, so codes 13, 23 and 33 are absent from the
    // text rather than written as zeros.
    for (size_t k = 0; k < c.size(); ++k) s += Corner((int)k, c[k].data());
    return s;
}

// The flags in group 70 tell the kinds of vertex apart: these fixtures use 192 for a polyface's
// points and 64 for a grid's.
std::string Vertex(const double* p, int flags)
{
    return G(0, "VERTEX") + G(8, "0") + Corner(0, p) + G(70, std::to_string(flags));
}

// Builds a polyface's face record, a VERTEX with flags 128 and a dummy position. Its indexes count
// the points from one, and a negative index still names the point of its absolute value.
std::string FaceRecord(std::array<int, 4> i)
{
    std::string s = G(0, "VERTEX") + G(8, "0") + G(10, "0") + G(20, "0") + G(30, "0") +
                    G(70, "128");
    // A zero in the fourth place is left out, but zeros in the first three are written. {1, 2, 3,
    // 0} gives groups 71 to 73, and {1, 2, 0, 0} also gives 71 to 73, the last holding 0.
    for (int k = 0; k < 4; ++k)
        if (i[(size_t)k] || k < 3) s += G(71 + k, std::to_string(i[(size_t)k]));
    return s;
}

// The declared counts n71 and n72 are separate from the vectors, so a case can make the header
// disagree with the records that follow. Points come before faces, and SEQEND closes the polyline.
std::string Polyface(const std::vector<std::array<double, 3>>& points,
                     const std::vector<std::array<int, 4>>& faces, int n71, int n72)
{
    std::string s = G(0, "POLYLINE") + G(8, "0") + G(66, "1") + G(70, "64") +
                    G(71, std::to_string(n71)) + G(72, std::to_string(n72));
    for (const auto& p : points) s += Vertex(p.data(), 192);
    for (const auto& f : faces) s += FaceRecord(f);
    return s + G(0, "SEQEND");
}

// The M x N grid of points (i, j, i * j) row by row.
std::string Grid(int m, int n, int flags, int points)
{
    // The number of points is an argument of its own and need not be m times n, which lets a case
    // declare 3 x 4 and supply 11. Flag 16 marks a grid, 1 closes it in M and 32 closes it in N.
    std::string s = G(0, "POLYLINE") + G(8, "0") + G(66, "1") + G(70, std::to_string(flags)) +
                    G(71, std::to_string(m)) + G(72, std::to_string(n));
    for (int k = 0; k < points; ++k) {
        // k / n is the row and k % n the column. With n = 4, point k = 6 is row 1, column 2, at
        // (1, 2, 2).
        const double p[3] = {(double)(k / n), (double)(k % n), (double)((k / n) * (k % n))};
        s += Vertex(p, 64);
    }
    return s + G(0, "SEQEND");
}

// ------------------------------------------------------------ meshes

std::vector<MESHOBJ*> Meshes()
{
    // Keeps the order of the document's list. The pointers belong to the document and are of no
    // use once Empty() has run.
    std::vector<MESHOBJ*> out;
    for (HEADER* h = FirstHeader; h; h = h->next)
        if (MESHOBJ* m = AsMesh(h)) out.push_back(m);
    return out;
}

// Replaces each face's indexes by the coordinates they point to, so meshes that share points
// differently still compare equal when their triangles are the same.
std::vector<Tri> Triangles(const MESHOBJ* m)
{
    std::vector<Tri> out;
    for (int i = 0; i < m->nfaces; ++i) {
        Tri t;
        // k / 3 selects the corner and k % 3 the coordinate: k = 5 is the z of the second corner.
        // The order of the corners is kept, so a flipped triangle compares as different.
        for (int k = 0; k < 9; ++k) t[(size_t)k] = m->points[3 * m->faces[3 * i + k / 3] + k % 3];
        out.push_back(t);
    }
    return out;
}

// Gathers the triangles of the whole document and sorts them, which makes the result independent
// of the order of meshes and faces. Duplicates stay, so a triangle lost or read twice still shows.
std::vector<Tri> AllTriangles()
{
    std::vector<Tri> all;
    for (MESHOBJ* m : Meshes()) {
        const auto t = Triangles(m);
        all.insert(all.end(), t.begin(), t.end());
    }
    std::sort(all.begin(), all.end());
    return all;
}

MESHDATA MeshData(const std::vector<double>& points, const std::vector<int32_t>& faces)
{
    MESHDATA md{};
    // One size serves both arrays, so it is taken from the larger of the two counts, with four to
    // spare. EXPECT is used because gtest's fatal assertions can't stand in a function that
    // returns a value.
    EXPECT_TRUE(InitMeshData(&md, (int)std::max(points.size() / 3, faces.size() / 3) + 4));
    // Both loops step by whole triples, and one or two numbers left over at the end are ignored.
    for (size_t i = 0; i + 2 < points.size(); i += 3) AddMeshPoint(&md, &points[i]);
    for (size_t i = 0; i + 2 < faces.size(); i += 3) AddMeshFace(&md, &faces[i]);
    return md;
}

// Puts a mesh in the document without going through a file or a command. On failure it records a
// nonfatal failure and returns null, so callers that go on to use the header should check it.
HEADER* AddMesh(const std::vector<double>& points, const std::vector<int32_t>& faces)
{
    MESHDATA md = MeshData(points, faces);
    MESHOBJ* m = MakeMeshObject(&md);
    EXPECT_NE(m, nullptr);
    if (!m) return nullptr;
    // The object joins the document's list first and is regenerated afterwards. Until it is in the
    // list, ObjectCount(), Meshes() and the other walks from FirstHeader don't see it.
    HookupObject(&m->header);
    RegenObject(&m->header);
    return &m->header;
}

class DxfRaw : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so it must be
        // checked here before the program is run any further.
        if (HasFatalFailure()) return;
        RunUntilIdle();
        dir_ = Folder() + "/";
    }
    std::string Path(const std::string& name) const { return dir_ + name; }
    // Runs one console command to its end and returns what it printed. The command is only queued
    // by QueueCommand; the work happens in RunUntilIdle.
    std::string Typed(const std::string& line)
    {
        // Starts at the last existing line rather than after it, so text the command adds to that
        // line is included. The console must hold at least one line, or the unsigned subtraction
        // would wrap.
        const size_t from = ConsoleLines().size() - 1;
        QueueCommand(line.c_str());
        RunUntilIdle();
        return ConsoleTextFrom(from);
    }
    // Reads text as a DXF (or raw) file: the result, the console text.
    int Read(const std::string& text, std::string* printed = nullptr, bool raw = false)
    {
        // Each call overwrites the same file in the test's folder. The document isn't emptied
        // first, so a case that wants to see its own objects alone calls Empty() before this.
        const std::string path = Path(raw ? "in.raw" : "in.dxf");
        PutText(path, text);
        const size_t from = ConsoleLines().size() - 1;
        // Calls the reader itself, not the Open or Merge command, so the tests see its return
        // value: 1 when something was read, 0 when nothing was.
        const int rc = raw ? ReadRawFile(path.c_str()) : ReadDxfFile(path.c_str());
        if (printed) *printed = ConsoleTextFrom(from);
        return rc;
    }
    // Header and mesh pointers taken earlier must not be used after this. Clearing the undo list
    // as well means that a later look at UndoHeader shows what the next read left, not a remnant
    // of the previous case.
    void Empty()
    {
        FreeAllObjects();
        ClearUndoList();
    }
    std::string dir_;
};

// ------------------------------------------------------------ DXF reading

TEST_F(DxfRaw, FacesGroupPerLayerAndTheirCornersAreKeptExactly)
{
    const std::array<double, 3> a{0, 0, 0}, b{1, 0, 0}, c{1, 1, 0}, d{0, 1, 0.5};
    const std::array<double, 3> c2{1, 1, 1e-11};  // equal to c within 1e-10
    // In "two layers" each quad keeps its own four points, giving two meshes of two triangles and
    // 8 points. In "one layer, six points" each face repeats its third corner, so each gives one
    // triangle with three points, and both go into one mesh.
    struct Case {
        const char* what;
        std::string body;
        std::vector<int> triangles;  // per mesh, sorted
        int points;
    } cases[] = {
        {"two layers", Face("A", {a, b, c, d}) + Face("B", {a, b, c, d}), {2, 2}, 8},
        {"one layer, six points", Face("A", {a, b, c, c}) + Face("A", {a, b, d, d}), {2}, 6},
        {"third and fourth equal", Face("A", {a, b, c, c2}), {1}, 3},
        {"three corners only", Face("A", {a, b, c}), {1}, 3},
        {"names in any case",
         G(0, "section") + G(2, "Entities") + G(0, "3dFace") + G(8, "A") + Corner(0, a.data()) +
             Corner(1, b.data()) + Corner(2, c.data()) + Corner(3, d.data()) + G(0, "endsec"),
         {2},
         4},
    };
    for (const Case& k : cases) {
        Empty();
        // The mixed-case fixture already has its own section and is passed as it is; the other
        // bodies are bare entities and need the wrapper. That fixture also ends at its endsec,
        // without an EOF group.
        const std::string text = k.body.rfind("  0\nsection", 0) == 0 ? k.body
                                                                      : Entities(k.body);
        std::string printed;
        ASSERT_EQ(Read(text, &printed), 1) << k.what << printed;
        std::vector<int> got;
        int points = 0;
        for (MESHOBJ* m : Meshes()) {
            got.push_back(m->nfaces);
            points += m->npoints;
        }
        EXPECT_EQ(points, k.points) << k.what;  // points are never shared
        // The expected counts are listed in ascending order, so the test doesn't depend on which
        // layer's mesh is made first.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, k.triangles) << k.what;
    }
    // The three-corner face's triangle is (a, b, c), not one at the origin.
    Empty();
    // Corners b, c and d are used because none of them is the origin. In the table above, a is the
    // origin and would hide a corner wrongly left at zero.
    ASSERT_EQ(Read(Entities(Face("A", {b, c, d}))), 1);
    EXPECT_EQ(AllTriangles(), (std::vector<Tri>{{1, 0, 0, 1, 1, 0, 0, 1, 0.5}}));
    // Four corners give (1, 2, 3) and (1, 3, 4).
    Empty();
    ASSERT_EQ(Read(Entities(Face("A", {a, b, c, d}))), 1);
    std::vector<Tri> want{{0, 0, 0, 1, 0, 0, 1, 1, 0}, {0, 0, 0, 1, 1, 0, 0, 1, 0.5}};
    EXPECT_EQ(AllTriangles(), want);
}

TEST_F(DxfRaw, PolyfacesAndGridsGiveTheirTriangles)
{
    const std::vector<std::array<double, 3>> pts{{0, 0, 0}, {2, 0, 0}, {2, 3, 0}, {0, 3, 1}};
    // An open grid of 3 x 4 points has 2 x 3 cells of two triangles, 12 in all. Closing it in M
    // adds three cells and gives 18; closing it in N adds two and gives 16. Closed both ways, the
    // expected count is 12 + 6 + 4 = 22.
    struct Case {
        const char* what;
        std::string body;
        int meshes, triangles;
    } cases[] = {
        {"74 = 0: one triangle", Polyface(pts, {{1, 2, 3, 0}}, 4, 1), 1, 1},
        {"quad and negative indexes", Polyface(pts, {{-1, 2, -3, 4}}, 4, 1), 1, 2},
        {"counts 0 are not checked", Polyface(pts, {{1, 2, 3, 4}}, 0, 0), 1, 2},
        {"a two-corner face gives nothing", Polyface(pts, {{1, 2, 0, 0}, {1, 2, 3, 0}}, 4, 2),
         1, 1},
        {"70 = 65 is no polyface",
         G(0, "POLYLINE") + G(70, "65") + Vertex(pts[0].data(), 192) + G(0, "SEQEND"), 0, 0},
        {"a 2-D polyline", G(0, "POLYLINE") + G(70, "0") + Vertex(pts[0].data(), 0) +
                               Vertex(pts[1].data(), 0) + G(0, "SEQEND"),
         0, 0},
        {"open 3 x 4 grid", Grid(3, 4, 16, 12), 1, 12},
        {"3 x 4 closed in M", Grid(3, 4, 17, 12), 1, 18},
        {"3 x 4 closed in N", Grid(3, 4, 48, 12), 1, 16},
        {"3 x 4 closed both ways", Grid(3, 4, 49, 12), 1, 22},
        {"two meshes in a row", Polyface(pts, {{1, 2, 3, 0}}, 4, 1) + Grid(2, 2, 16, 4), 2, 3},
    };
    for (const Case& k : cases) {
        Empty();
        std::string printed;
        const int rc = Read(Entities(k.body), &printed);
        // A polyline that is passed over is no damage: the result is 0 only because no object came
        // of it, and the console then says that none was found.
        EXPECT_EQ(rc, k.meshes > 0 ? 1 : 0) << k.what << printed;
        int triangles = 0;
        for (MESHOBJ* m : Meshes()) triangles += m->nfaces;
        EXPECT_EQ((int)Meshes().size(), k.meshes) << k.what;
        EXPECT_EQ(triangles, k.triangles) << k.what;
        if (!k.meshes) {
            EXPECT_NE(printed.find("No objects found in"), std::string::npos);
        }
        if (k.meshes == 1) {
            EXPECT_NE(printed.find("Building a mesh"), std::string::npos);
        }
    }
    // The grid's triangles by their points: row i, column j is (i, j, i j).
    Empty();
    ASSERT_EQ(Read(Entities(Grid(3, 4, 49, 12))), 1);
    // Must stay the same formula as Grid(), since the expected triangles are built from row and
    // column numbers rather than from the file's text.
    auto P = [](int i, int j) { return std::array<double, 3>{(double)i, (double)j, (double)(i * j)}; };
    // Takes three (row, column) pairs in a row: corner k is at 2k and 2k + 1, and its coordinates
    // go to places 3k to 3k + 2 of the triangle.
    auto T = [&](std::array<int, 6> ij) {
        Tri t;
        for (int k = 0; k < 3; ++k) {
            const auto p = P(ij[(size_t)(2 * k)], ij[(size_t)(2 * k + 1)]);
            for (int c = 0; c < 3; ++c) t[(size_t)(3 * k + c)] = p[(size_t)c];
        }
        return t;
    };
    std::vector<Tri> want;
    // Every cell is split along the diagonal from (i, j) to (i + 1, j + 1), and both triangles
    // begin at (i, j). The order of the corners matters, because AllTriangles() doesn't reorder
    // them.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) {
            want.push_back(T({i, j, i + 1, j, i + 1, j + 1}));
            want.push_back(T({i, j, i + 1, j + 1, i, j + 1}));
        }
    for (int j = 0; j < 3; ++j) {  // the seam from the last row to the first
        want.push_back(T({2, j, 0, j, 0, j + 1}));
        want.push_back(T({2, j, 0, j + 1, 2, j + 1}));
    }
    // This seam stops at row 1, and the one above stops at column 2, so no triangles are expected
    // in the cell between the last row and the last column. That is why the total is 22 and not
    // 24.
    for (int i = 0; i < 2; ++i) {  // the seam from the last column to the first
        want.push_back(T({i, 3, i + 1, 3, i + 1, 0}));
        want.push_back(T({i, 3, i + 1, 0, i, 0}));
    }
    // AllTriangles() returns its list sorted, so the expected one must be sorted as well.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(AllTriangles(), want);
}

TEST_F(DxfRaw, PointsLinesAndWhatIsSkipped)
{
    // The third point lies 1e-12 from p, so a LINE between the two is too short to become an
    // object.
    const double p[3] = {1.5, -2, 3}, q[3] = {4, 5, 6.25}, near[3] = {1.5, -2, 3 + 1e-12};
    // Of all these entities two POINTs and one LINE survive. The CIRCLE, LWPOLYLINE, TEXT and
    // INSERT must be stepped over without disturbing the entities that follow them.
    const std::string body =
        G(0, "POINT") + G(8, "x") + Corner(0, p) +  // a point
        G(0, "LINE") + Corner(0, p) + Corner(1, q) +       // a line
        G(0, "LINE") + Corner(0, p) + Corner(1, near) +    // below the tolerance
        G(0, "CIRCLE") + Corner(0, p) + G(40, "2") +        // skipped kinds
        G(0, "LWPOLYLINE") + G(90, "2") + G(10, "0") + G(20, "0") + G(10, "1") + G(20, "1") +
        G(0, "TEXT") + G(1, "a text with 1.5 and words") + G(0, "INSERT") + G(2, "B") +
        // Later versions' codes: handles, owners, subclass markers pass unread.
        G(0, "POINT") + G(5, "2F") + G(330, "1F") + G(100, "AcDbPoint") + Corner(0, q) +
        G(999, "a comment") + G(1001, "APP") + G(1000, "text");
    std::string printed;
    // The HEADER section holds a group 10 whose value is text. The same group inside an entity
    // would count as damage, so this shows that values in a section that isn't read are not parsed
    // as numbers.
    ASSERT_EQ(Read(G(999, "made by hand") + G(0, "SECTION") + G(2, "HEADER") +
                       G(9, "$ACADVER") + G(1, "AC1015") + G(10, "not read") + G(0, "ENDSEC") +
                       Entities(body),
                   &printed),
              1)
        << printed;
    std::vector<std::array<double, 3>> points;
    int lines = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) {
        // PointLocation gives null for an object that is no point, and the curve branch then takes
        // it. An object that is neither is still caught by the count at the end.
        if (const double* l = PointLocation(h)) {
            points.push_back({l[0], l[1], l[2]});
        } else if (KV_OB* ob = GetObjectKvObject(h)) {
            ++lines;
            double dom[2], a[3], b[3];
            // The line is checked by evaluating its curve at both ends of its domain, so the test
            // doesn't depend on how the curve is stored. It also fixes the direction: the start is
            // p and the end is q.
            ASSERT_EQ(kv_domain(ob, dom), 0);
            kv_eval_crv_pt(dom[0], ob, a);
            kv_eval_crv_pt(dom[1], ob, b);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(a[k], p[k], 1e-12);
                EXPECT_NEAR(b[k], q[k], 1e-12);
            }
        }
        // The first point names layer "x" in the file, yet it is expected on the current layer,
        // like the other objects.
        EXPECT_EQ(h->layer, CurrentLayer);
    }
    std::sort(points.begin(), points.end());
    EXPECT_EQ(points, (std::vector<std::array<double, 3>>{{1.5, -2, 3}, {4, 5, 6.25}}));
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(ObjectCount(), 3);
}

TEST_F(DxfRaw, LineEndingsAndBlanksChangeNothing)
{
    // A 3DFACE quad gives two triangles and the polyface one. The file with plain line feeds is
    // read first and serves as the reference for the other endings.
    const std::string lf = Entities(Face("L", {{{0, 0, 0}}, {{1, 0, 0}}, {{1, 1, 0}}, {{0, 1, 0}}}) +
                                    Polyface({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 2, 3, 0}}, 3, 1));
    ASSERT_EQ(Read(lf), 1);
    const std::vector<Tri> want = AllTriangles();
    ASSERT_EQ(want.size(), 3u);
    // Changes every line end, those after group codes as well as those after values.
    auto replace = [](std::string s, const std::string& nl) {
        std::string out;
        for (char c : s) {
            if (c == '\n')
                out += nl;
            else
                out += c;
        }
        return out;
    };
    // A CR alone must end a line just as CR LF does. The third ending puts two blanks after every
    // value, so names such as ENTITIES have to match with trailing blanks removed.
    for (const std::string& nl : {std::string("\r\n"), std::string("\r"), std::string("  \r\n")}) {
        Empty();
        std::string printed;
        ASSERT_EQ(Read(replace(lf, nl), &printed), 1) << printed;
        EXPECT_EQ(AllTriangles(), want);
    }
}

// Each damaged file: 0, the damage line, nothing added, no undo step.
TEST_F(DxfRaw, DamagedDxfFilesAddNothing)
{
    const std::vector<std::array<double, 3>> pts{{0, 0, 0}, {2, 0, 0}, {2, 3, 0}};
    const std::string face = Face("A", {{{0, 0, 0}}, {{1, 0, 0}}, {{1, 1, 0}}});
    // Most cases put these sound entities before the damage. The reader has then already met good
    // objects when it fails, and the test shows that these are dropped too.
    const std::string good = face + Polyface(pts, {{1, 2, 3, 0}}, 3, 1);
    // The shift binds tighter than the bitwise or, so the length is 1048576 + 1, one byte more
    // than 1 MiB.
    const std::string big(size_t(1) << 20 | 1, '1');
    // Two grid cases aim at the product check. For -3 x -4 the product is 12, just the number of
    // points supplied. For 65536 x 65536 it is 2 to the 32nd, which is 0 in 32 bits and would
    // match the zero points given. The counts themselves must therefore be checked, and the
    // product taken in a wider type.
    struct Case {
        const char* what;
        // "The file ends inside a group" drops the last four bytes, "EOF" and its line feed, and
        // leaves a group code 0 without a value.
        std::string text;
        const char* message;  // besides the damage line, or null
    } cases[] = {
        {"an empty file", "", "probably a mangled dxf file"},
        {"a misspelt SECTION", G(0, "SECTON") + G(2, "ENTITIES") + good + G(0, "ENDSEC"),
         "probably a mangled dxf file"},
        {"a value that is no number", Entities(good + G(0, "POINT") + G(10, "1,5")),
         "Unexpected end of file.\n"},
        {"a group code that is no number", Entities(good + G(0, "POINT") + "1O\n1\n"),
         "Unexpected end of file.\n"},
        {"a number that is not finite", Entities(good + G(0, "POINT") + G(20, "inf")), nullptr},
        {"an integer too large", Entities(good + G(0, "POINT") + G(70, "4294967296")), nullptr},
        {"a handle beginning with a letter where a number is kept",
         Entities(good + G(0, "POINT") + G(10, "FF")), nullptr},
        {"a line over 1 MiB", Entities(good + G(0, "POINT") + G(10, big)), nullptr},
        {"damage after ENTITIES",
         G(0, "SECTION") + G(2, "ENTITIES") + good + G(0, "ENDSEC") + G(0, "SECTION") +
             G(2, "OBJECTS"),
         "probably a mangled dxf file"},
        {"a section inside the entities",
         G(0, "SECTION") + G(2, "ENTITIES") + good + Entities(good), nullptr},
        {"a section never closed",
         G(0, "SECTION") + G(2, "HEADER") + G(9, "$X") + Entities(good), nullptr},
        {"the file ends inside a group", Entities(good).substr(0, Entities(good).size() - 4),
         nullptr},
        {"polyface counts above the records", Entities(face + Polyface(pts, {{1, 2, 3, 0}}, 4, 1)),
         nullptr},
        {"polyface face count above the records",
         Entities(face + Polyface(pts, {{1, 2, 3, 0}}, 3, 2)), nullptr},
        {"an index past the vertices", Entities(face + Polyface(pts, {{1, 2, 4, 0}}, 0, 0)),
         nullptr},
        {"a fourth index past the vertices",
         Entities(face + Polyface(pts, {{1, 2, 3, 9}}, 0, 0)), nullptr},
        {"M x N above the points", Entities(face + Grid(3, 4, 16, 11)), "Error in m x n count.\n"},
        {"negative M", Entities(face + Grid(-3, -4, 16, 12)), "Error in m x n count.\n"},
        {"M of one", Entities(face + Grid(1, 4, 16, 4)), "Error in m x n count.\n"},
        {"huge M and N whose 32-bit product matches",
         Entities(face + Grid(65536, 65536, 16, 0) + Grid(2, 2, 16, 4)),
         "Error in m x n count.\n"},
        {"a POLYLINE meeting another entity before its SEQEND",
         Entities(G(0, "POLYLINE") + G(70, "64") + Vertex(pts[0].data(), 192) + face +
                  Polyface(pts, {{1, 2, 3, 0}}, 3, 1)),
         nullptr},
        {"a POLYLINE left open at ENDSEC", Entities(good + G(0, "POLYLINE") + G(70, "64")),
         nullptr},
    };
    for (const Case& k : cases) {
        Empty();
        const double p[3] = {7, 7, 7};
        // An object already in the document. That it is still the first and the only one
        // afterwards shows that a failed read neither adds objects nor removes any.
        HEADER* mine = NewPointObject(p);
        HookupObject(mine);
        std::string printed;
        EXPECT_EQ(Read(k.text, &printed), 0) << k.what;
        // Every kind of damage must end in this same line, whatever more exact message was printed
        // before it.
        EXPECT_NE(printed.find("is damaged - nothing was read"), std::string::npos)
            << k.what << "\n"
            << printed;
        if (k.message) {
            EXPECT_NE(printed.find(k.message), std::string::npos) << k.what << printed;
        }
        EXPECT_EQ(FirstHeader, mine) << k.what << printed;
        EXPECT_EQ(ObjectCount(), 1) << k.what;
        EXPECT_EQ(UndoHeader, nullptr) << k.what;
    }
}

// A cut after any line but the end of a closed section leaves a file
// that ends inside something: nothing is read.
TEST_F(DxfRaw, ACutAtEveryLineReadsNothingUnlessASectionClosed)
{
    const double p[3] = {1, 2, 3}, q[3] = {3, 2, 1};
    const std::string text =
        Entities(Face("A", {{{0, 0, 0}}, {{1, 0, 0}}, {{1, 1, 0}}, {{0, 1, 1}}}) +
                 Polyface({{0, 0, 0}, {2, 0, 0}, {2, 3, 0}}, {{1, 2, 3, 0}}, 3, 1) +
                 Grid(2, 3, 16, 6) + G(0, "POINT") + Corner(0, p) + G(0, "LINE") +
                 Corner(0, p) + Corner(1, q));
    // Read whole first, to learn the full count: one mesh each from the 3DFACE, the polyface and
    // the grid, then a point and a line, 5 objects.
    ASSERT_EQ(Read(text), 1);
    const int whole = ObjectCount();
    ASSERT_EQ(whole, 5);
    size_t at = 0;
    int cuts = 0, good = 0;
    while ((at = text.find('\n', at)) != std::string::npos) {
        // Steps past the line feed, so each cut ends with a complete line and the next search
        // starts after it. The last cut is the whole text.
        ++at;
        Empty();
        const std::string cut = text.substr(0, at);
        const int rc = Read(cut);
        // Compares the end of the cut with the two endings that can be read; the size test keeps
        // the subtractions from wrapping. A cut one line after ENDSEC ends with a bare group code
        // and counts as damaged.
        const bool closed = cut.size() >= 7 && (cut.compare(cut.size() - 7, 7, "ENDSEC\n") == 0 ||
                                                cut.compare(cut.size() - 4, 4, "EOF\n") == 0);
        EXPECT_EQ(rc, closed ? 1 : 0) << at;
        EXPECT_EQ(ObjectCount(), closed ? whole : 0) << at;
        ++cuts;
        good += rc;
    }
    // The two good cuts are the one after ENDSEC and the complete file. Summing the results works
    // because each is 0 or 1.
    EXPECT_EQ(good, 2);
    // Guards against a loop that ends early and passes without having tried many cuts.
    EXPECT_GT(cuts, 100);
}

TEST_F(DxfRaw, AFileWithoutEntitiesOrObjectsFindsNone)
{
    // Both files are well formed, one without an ENTITIES section and one with an empty section.
    // The result is 0 as for damage, so the message is what tells the two apart.
    for (const std::string& text :
         {G(0, "SECTION") + G(2, "HEADER") + G(0, "ENDSEC") + G(0, "EOF"), Entities("")}) {
        std::string printed;
        EXPECT_EQ(Read(text, &printed), 0);
        EXPECT_NE(printed.find("No objects found in"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("damaged"), std::string::npos) << printed;
        EXPECT_EQ(ObjectCount(), 0);
    }
}

// ------------------------------------------------------------ DXF writing

TEST_F(DxfRaw, TheWriterGivesExactBytes)
{
    const std::string path = Path("out.dxf");
    // An empty document is no failure: the writer returns 1 and leaves a file with an empty
    // ENTITIES section.
    ASSERT_EQ(WriteDxfFile(path.c_str(), 0), 1);
    EXPECT_EQ(FileText(path), "  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n  0\nEOF\n");
    // 0.1 and 1e-7 show that coordinates are written in their short form, 0.1 and 1e-07, and not
    // with seventeen digits.
    ASSERT_TRUE(AddMesh({0, 0, 0, 0.1, 0, 0, 0, 1e-7, -2.5}, {0, 1, 2}));
    ASSERT_EQ(WriteDxfFile(path.c_str(), 0), 1);
    const std::string layer = GetLayer(CurrentLayer)->name;
    // The layout is uneven and must stay so: some integers are padded to a width, while the point
    // and face counts after 71 and 72 are not, and the fixed zeros are 0.0 where a vertex has
    // plain 0.
    std::string want = "  0\nSECTION\n  2\nENTITIES\n  0\nPOLYLINE\n  8\n" + layer +
                       "\n66\n     1\n10\n0.0\n20\n0.0\n30\n0.0\n70\n    64\n71\n3\n72\n1\n";
    for (const char* xyz : {"0\n20\n0\n30\n0", "0.1\n20\n0\n30\n0", "0\n20\n1e-07\n30\n-2.5"})
        want += "  0\nVERTEX\n  8\n" + layer + "\n10\n" + xyz + "\n70\n   192\n";
    // The mesh's indexes 0, 1, 2 are written as 1, 2, 3, since a polyface counts from one. A
    // triangle has no group 74.
    want += "  0\nVERTEX\n  8\n" + layer +
            "\n10\n0.0\n20\n0.0\n30\n0.0\n70\n   128\n71\n    1\n72\n    2\n73\n    3\n";
    want += "  0\nSEQEND\n  8\n" + layer + "\n  0\nENDSEC\n  0\nEOF\n";
    EXPECT_EQ(FileText(path), want);
}

TEST_F(DxfRaw, OneMeshWrittenReadAndRewrittenGivesTheSameBytesAndExactPoints)
{
    std::vector<double> pts;
    std::vector<int32_t> faces;
    // Square roots, reciprocals and shrinking multiples of pi have no short decimal form, so a
    // writer that dropped even the last digits would be caught.
    for (int i = 0; i < 30; ++i) {
        pts.push_back(std::sqrt((double)i + 0.1));
        pts.push_back(-1.0 / (3 + i));
        pts.push_back(std::ldexp(1.0, -i) * M_PI);
    }
    for (int i = 0; i + 2 < 30; ++i) {
        faces.push_back(i);
        faces.push_back(i + 1);
        faces.push_back(i + 2);
    }
    HEADER* h = AddMesh(pts, faces);
    ASSERT_TRUE(h);
    const std::string a = Path("a.dxf"), b = Path("b.dxf");
    ASSERT_EQ(WriteDxfFile(a.c_str(), 0), 1);
    Empty();
    ASSERT_EQ(ReadDxfFile(a.c_str()), 1);
    ASSERT_EQ(Meshes().size(), 1u);
    const MESHOBJ* m = Meshes()[0];
    ASSERT_EQ(m->npoints, 30);
    for (int i = 0; i < 90; ++i) EXPECT_EQ(m->points[i], pts[(size_t)i]) << i;  // bit for bit
    // Writing the mesh again after reading it also tests order: the bytes agree only if points and
    // faces come back in the sequence in which they were written.
    ASSERT_EQ(WriteDxfFile(b.c_str(), 0), 1);
    EXPECT_EQ(FileText(a), FileText(b));
}

// Meshes past the polyface's 16-bit counts go out as several polylines,
// each filled to the limit that stops it: a strip adding one point per
// triangle meets the point limit first, many triangles on few points the
// face limit.
TEST_F(DxfRaw, AMeshPastThePolyfaceCountsIsWrittenAsSeveral)
{
    // A strip of n points has n - 2 triangles, so a first polyline filled to 32767 points carries
    // 32765. With only 100 points the faces reach 32767 first. Either way 7233 triangles are left
    // for the second polyline.
    struct Case {
        const char* what;
        int points, triangles;
        const char* first;  // the first polyline's counts
    } cases[] = {
        {"a strip of 40000 points", 40000, 39998, "71\n32767\n72\n32765\n"},
        {"40000 triangles on 100 points", 100, 40000, "71\n100\n72\n32767\n"},
    };
    // The render mesh written is the mesh itself when no crease splits it.
    const double angle = BreakAngleDegrees;
    // A program-wide setting, saved above and put back after the loop so that it doesn't reach
    // later tests.
    BreakAngleDegrees = 180;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Empty();
        std::vector<double> pts;
        std::vector<int32_t> faces;
        // The steps are small binary fractions, so the coordinates are exact and the comparison
        // after the round trip needs no tolerance.
        for (int i = 0; i < k.points; ++i)
            pts.insert(pts.end(), {i * 0.5, 0.125 * (i % 3), 0.25 * (i % 7)});
        for (int i = 0; i < k.triangles; ++i) {
            // The strip is the case with more points than triangles, 40000 against 39998. In the
            // other case the corners never coincide: their differences are 6i + 1 or twice that,
            // and 6i + 1 is odd, so 100 divides neither. The pattern repeats every hundred
            // triangles, so the duplicates must survive as well.
            if (k.points > k.triangles)
                faces.insert(faces.end(), {i, i + 1, i + 2});
            else  // three different points of the hundred
                faces.insert(faces.end(), {i % 100, (7 * i + 1) % 100, (13 * i + 2) % 100});
        }
        ASSERT_TRUE(AddMesh(pts, faces));
        const std::vector<Tri> want = AllTriangles();
        const std::string path = Path("large.dxf");
        ASSERT_EQ(WriteDxfFile(path.c_str(), 0), 1);
        const std::string text = FileText(path);
        size_t polylines = 0;
        // Moving on by one after each hit is enough, as two matches can't begin at the same place.
        for (size_t at = 0; (at = text.find("\nPOLYLINE\n", at)) != std::string::npos; ++at)
            ++polylines;
        EXPECT_EQ(polylines, 2u);
        // The first group 71 in the file belongs to the first polyline's header, as vertices and
        // face records come later. The comparison starts one byte on, past the line feed that the
        // search included.
        const size_t first = text.find("\n71\n");
        ASSERT_NE(first, std::string::npos);
        EXPECT_EQ(text.compare(first + 1, strlen(k.first), k.first), 0)
            << text.substr(first + 1, 30);
        Empty();
        ASSERT_EQ(ReadDxfFile(path.c_str()), 1);
        const auto meshes = Meshes();
        ASSERT_EQ(meshes.size(), 2u);
        for (const MESHOBJ* m : meshes) {
            EXPECT_LE(m->npoints, 32767);
            EXPECT_LE(m->nfaces, 32767);
        }
        // The triangles of both meshes together must be the original ones, none lost or doubled
        // where the mesh was split.
        EXPECT_EQ(AllTriangles(), want);
    }
    BreakAngleDegrees = angle;
}

TEST_F(DxfRaw, ExportWritesOnlyTheSelectionAndAFailedWriteAnswersZero)
{
    // The first triangle has an x of 1 and the second an x of 6, numbers that tell in the text
    // which mesh was written.
    HEADER* kept = AddMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
    ASSERT_TRUE(AddMesh({5, 0, 0, 6, 0, 0, 5, 1, 0}, {0, 1, 2}));
    kept->flags |= kHeaderSelected;
    const std::string path = Path("sel.dxf");
    ASSERT_EQ(WriteDxfFile(path.c_str(), 1), 1);
    const std::string text = FileText(path);
    // The search includes the group code 20 that follows an x value, so a 1 or a 6 that is an
    // index or a count doesn't match by chance.
    EXPECT_NE(text.find("\n1\n20\n0\n30\n0\n"), std::string::npos);
    EXPECT_EQ(text.find("\n6\n20\n"), std::string::npos);
    // On Linux this device opens normally and refuses the data with "no space left". The error may
    // appear only when buffered output is flushed, so the writers have to check that as well. The
    // missing folder below tests a failure to open.
    EXPECT_EQ(WriteDxfFile("/dev/full", 0), 0);
    EXPECT_EQ(WriteRawFile("/dev/full", 0), 0);
    EXPECT_EQ(WriteDxfFile(Path("no/such/folder.dxf").c_str(), 0), 0);
}

// An independent reader of our output: the polyface's vertices bit for bit
// and its faces, and a clean audit.  Skipped when it is not installed.
TEST_F(DxfRaw, OurDxfReadsInTheIndependentReader)
{
    // The system's interpreter holds the Debian package, whatever comes
    // first in the path.
    std::string python;
    // Tries to import the module with each interpreter and keeps the first that succeeds; a status
    // of 0 from system means that the import worked.
    for (const char* p : {"python3", "/usr/bin/python3"})
        if (python.empty() &&
            system((std::string(p) + " -c 'import ezdxf' >/dev/null 2>&1").c_str()) == 0)
            python = p;
    if (python.empty()) GTEST_SKIP() << "python3-ezdxf is not installed";
    std::vector<double> pts;
    for (int i = 0; i < 12; ++i)
        pts.insert(pts.end(), {std::cos(i * 0.5) * 1e3, std::sin(i * 0.5) / 7, -1.0 * i / 3});
    std::vector<int32_t> faces;
    // The corners run i, i + 2, i + 1, out of ascending order, so a reader or writer that sorted
    // or reversed them would be noticed.
    for (int i = 0; i + 2 < 12; ++i) faces.insert(faces.end(), {i, i + 2, i + 1});
    ASSERT_TRUE(AddMesh(pts, faces));
    const std::string path = Path("peer.dxf"), out = Path("peer.txt");
    ASSERT_EQ(WriteDxfFile(path.c_str(), 0), 1);
    // The script separates points from face records by the vertex flags. It writes coordinates
    // with %r, whose text restores the same double, which is why the points can be compared by
    // equality below.
    const std::string script =
        "import sys, ezdxf\n"
        "from ezdxf import recover\n"
        "doc, auditor = recover.readfile(sys.argv[1])\n"
        "errors = len(auditor.errors)\n"
        "out = open(sys.argv[2], 'w')\n"
        "for e in doc.modelspace():\n"
        "    if e.dxftype() != 'POLYLINE': continue\n"
        "    out.write('mesh %d %d\\n' % (len(e.vertices), errors))\n"
        "    for v in e.vertices:\n"
        "        if v.dxf.flags & 64: out.write('v %r %r %r\\n' % tuple(v.dxf.location))\n"
        "        if v.dxf.flags == 128: out.write('f %d %d %d\\n' % (v.dxf.vtx0, v.dxf.vtx1, "
        "v.dxf.vtx2))\n";
    PutText(Path("peer.py"), script);
    ASSERT_EQ(system((python + " " + Path("peer.py") + " " + path + " " + out).c_str()), 0);
    FILE* f = fopen(out.c_str(), "r");
    ASSERT_TRUE(f);
    char line[512];
    std::vector<double> got;
    std::vector<int32_t> got_faces;
    int meshes = 0;
    while (fgets(line, sizeof line, f)) {
        int a, b, c;
        if (line[0] == 'm') {
            ++meshes;
            ASSERT_EQ(sscanf(line, "mesh %d %d", &a, &b), 2);
            // The second number is the count of errors from the reader's audit, repeated on each
            // mesh line.
            EXPECT_EQ(b, 0) << "audit errors";
        } else if (line[0] == 'v') {
            char* s = line + 2;
            // strtod moves s past the number it has read, so the three calls take x, y and z in
            // turn.
            for (int k = 0; k < 3; ++k) got.push_back(strtod(s, &s));
        } else if (sscanf(line, "f %d %d %d", &a, &b, &c) == 3) {
            // The script prints the file's indexes, which count from one; subtracting one makes
            // them comparable with the mesh's own.
            got_faces.insert(got_faces.end(), {a - 1, b - 1, c - 1});
        }
    }
    fclose(f);
    EXPECT_EQ(meshes, 1);
    EXPECT_EQ(got, pts);
    EXPECT_EQ(got_faces, faces);
}

// The other independent reader, when installed: the counts of our DXF and
// raw files, and the raw file's coordinates to single precision.
TEST_F(DxfRaw, OurFilesReadInTheSecondIndependentReader)
{
    if (system("assimp version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "assimp-utils is not installed";
    std::vector<double> pts;
    for (int i = 0; i < 10; ++i) pts.insert(pts.end(), {i * 1.25, std::sin(i) * 3, -0.5 * i});
    std::vector<int32_t> faces;
    for (int i = 0; i + 2 < 10; ++i) faces.insert(faces.end(), {i, i + 1, i + 2});
    ASSERT_TRUE(AddMesh(pts, faces));
    const std::string dxf = Path("peer2.dxf"), raw = Path("peer2.raw"), obj = Path("peer2.obj");
    ASSERT_EQ(WriteDxfFile(dxf.c_str(), 0), 1);
    ASSERT_EQ(WriteRawFile(raw.c_str(), 0), 1);
    // Runs the tool on a file and picks two counts out of its printed text. A missing label gives
    // -1, which can't match an expected count.
    auto info = [&](const std::string& file) {
        const std::string out = Path("info.txt");
        EXPECT_EQ(system(("assimp info " + file + " > " + out + " 2>&1").c_str()), 0);
        const std::string text = FileText(out);
        auto number = [&](const char* key) {
            const size_t at = text.find(key);
            return at == std::string::npos ? -1L : strtol(text.c_str() + at + strlen(key), nullptr, 10);
        };
        return std::make_pair(number("Vertices:"), number("Faces:"));
    };
    // Ten points in a strip make 10 - 2 = 8 triangles. The raw file below holds the same eight as
    // 24 separate corners.
    EXPECT_EQ(info(dxf), std::make_pair(10L, 8L));
    // It joins equal vertices of the raw file's triangles.
    EXPECT_EQ(info(raw), std::make_pair(10L, 8L));
    ASSERT_EQ(system(("assimp export " + raw + " " + obj + " >/dev/null 2>&1").c_str()), 0);
    FILE* f = fopen(obj.c_str(), "r");
    ASSERT_TRUE(f);
    char line[256];
    std::vector<float> got;
    while (fgets(line, sizeof line, f)) {
        float x, y, z;
        // Lines of other kinds, normals among them, don't match this format and are passed over.
        if (sscanf(line, "v %f %f %f", &x, &y, &z) == 3) got.insert(got.end(), {x, y, z});
    }
    fclose(f);
    std::vector<float> want;
    for (double v : pts) {
        char text[64];
        // The raw format carries three decimals, so the expected value takes the same rounding
        // through text before it becomes a float.
        snprintf(text, sizeof text, "%.3f", v);
        want.push_back(strtof(text, nullptr));
    }
    // The joined vertices, in the order of their first use: the points', to
    // single precision (its text has as many digits as a float needs).
    ASSERT_EQ(got.size(), want.size());
    // The tolerance is about one float step relative to the value, with a floor of 1.2e-7 for
    // coordinates near zero.
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1.2e-7 * (1 + std::fabs(want[i]))) << i;
}

// ------------------------------------------------------------ raw files

TEST_F(DxfRaw, RawLinesGiveTrianglesAndNamesSplitObjects)
{
    // The number of words decides what a line is: one word is a name, nine are three corners, ten
    // are corners and one more value, and twelve are three values and then the corners. Triangles
    // before the first name join that name's object, so the third case gives one mesh of two.
    struct Case {
        const char* what;
        std::string text;
        std::vector<int> triangles;  // per object, sorted
    } cases[] = {
        {"no names", "0 0 0 1 0 0 0 1 0\n1 1 1 2 1 1 1 2 1\n", {2}},
        {"names", "name1\n0 0 0 1 0 0 0 1 0\nname2\n0 0 0 1 0 0 0 1 0\n1 1 1 2 1 1 1 2 1\n",
         {1, 2}},
        {"triangles before the first name", "0 0 0 1 0 0 0 1 0\nfirst\n0 0 0 1 0 0 0 1 0\n",
         {2}},
        {"ten words, tabs and CR LF", "0\t0 0 1 0 0 0 1 0 7\r\n", {1}},
        {"other word counts are ignored", "1 2\n0 0 0 1 0 0 0 1 0\n1 2 3 4 5 6 7 8\n\n", {1}},
        // Nine, ten or twelve words that are not all finite numbers: passed
        // over like any line the format does not know.
        {"ten words of text",
         "0 0 0 1 0 0 0 1 0\nthe quick brown fox jumps over the lazy sleeping dog\n", {1}},
        {"a coordinate that is no number", "0 0 0 1 0 0 0 1 0\n0 0 0 1 0 0 0 1 x\n", {1}},
        {"a comma decimal", "0 0 0 1 0 0 0 1 0\n0 0 0 1,5 0 0 0 1 0\n", {1}},
        {"numbers that are not finite", "0 0 0 1 0 0 0 1 0\n0 0 0 1 0 0 0 nan 0\n1 inf 0 0 0 0 0 1 0 7\n",
         {1}},
        {"twelve words, a corner of text", "0 0 1 0 0 0 1 0 0 0 one 0\n0 0 0 1 0 0 0 1 0\n", {1}},
    };
    for (const Case& k : cases) {
        Empty();
        std::string printed;
        ASSERT_EQ(Read(k.text, &printed, true), 1) << k.what << printed;
        std::vector<int> got;
        for (MESHOBJ* m : Meshes()) got.push_back(m->nfaces);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, k.triangles) << k.what;
    }
    // Twelve numbers: the last nine are the corners.
    Empty();
    // The nine corner numbers all differ, so taking the wrong nine of the twelve would change the
    // triangle.
    ASSERT_EQ(Read("0 0 1 1 2 3 4 5 6 7 8 9\n", nullptr, true), 1);
    EXPECT_EQ(AllTriangles(), (std::vector<Tri>{{1, 2, 3, 4, 5, 6, 7, 8, 9}}));
}

TEST_F(DxfRaw, DamagedRawFilesAddNothing)
{
    // The sound triangle comes first, so the test shows that it is dropped when a later line is
    // damaged. The long line is all blanks and would be ignored for its words; its length alone
    // makes it damage.
    const std::string tri = "0 0 0 1 0 0 0 1 0\n";
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"a line over 1 MiB", tri + std::string(size_t(1) << 20 | 1, ' ') + "\n"},
    };
    for (const Case& k : cases) {
        Empty();
        std::string printed;
        EXPECT_EQ(Read(k.text, &printed, true), 0) << k.what;
        EXPECT_NE(printed.find("is damaged - nothing was read"), std::string::npos) << k.what;
        EXPECT_EQ(ObjectCount(), 0) << k.what;
    }
    // Nothing that is a triangle: no objects, but no damage either.
    for (const char* text : {"", "x y z x y z x y z\nname\n"}) {
        std::string printed;
        EXPECT_EQ(Read(text, &printed, true), 0);
        EXPECT_NE(printed.find("No objects found in"), std::string::npos) << text;
        EXPECT_EQ(printed.find("damaged"), std::string::npos) << text;
    }
}

TEST_F(DxfRaw, RawWrittenInItsFormatAndReadBack)
{
    // The values 0.0004 and -0.0004 round to nothing at three decimals, the second as -0.000, and
    // 1e6 / 3 becomes 333333.333.
    const std::vector<double> pts{0.0004, -0.0004, 1.2345, 1e6 / 3, -2.0005, 7, 3.14159, 2.71828, -1};
    ASSERT_TRUE(AddMesh(pts, {0, 1, 2, 2, 1, 0}));
    const std::string path = Path("out.raw");
    ASSERT_EQ(WriteRawFile(path.c_str(), 0), 1);
    std::string want;
    for (std::array<int, 3> f : {std::array<int, 3>{0, 1, 2}, std::array<int, 3>{2, 1, 0}}) {
        char line[400];
        const double* a = &pts[3 * (size_t)f[0]];
        const double* b = &pts[3 * (size_t)f[1]];
        const double* c = &pts[3 * (size_t)f[2]];
        // The blank at the start, the tab before the last number and the blank before the line
        // feed are part of the expected bytes.
        snprintf(line, sizeof line, " %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f\t%.3f \n", a[0], a[1],
                 a[2], b[0], b[1], b[2], c[0], c[1], c[2]);
        want += line;
    }
    EXPECT_EQ(FileText(path), want);
    Empty();
    ASSERT_EQ(ReadRawFile(path.c_str()), 1);
    ASSERT_EQ(Meshes().size(), 1u);
    const MESHOBJ* m = Meshes()[0];
    ASSERT_EQ(m->nfaces, 2);
    // The mesh written had three points shared by two faces. The raw format lists corners only, so
    // it comes back with 2 x 3 = 6 points.
    ASSERT_EQ(m->npoints, 6);
    const int order[6] = {0, 1, 2, 2, 1, 0};
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 3; ++k) {
            char text[400];
            // The exact value is gone after writing, so the expected one is the same rounded text
            // turned back into a double.
            snprintf(text, sizeof text, "%.3f", pts[(size_t)(3 * order[i] + k)]);
            EXPECT_EQ(m->points[3 * i + k], strtod(text, nullptr)) << i;
        }
}

// Numbers go through no locale: a comma-decimal one changes no byte.
TEST_F(DxfRaw, ACommaDecimalLocaleChangesNoByte)
{
    ASSERT_TRUE(AddMesh({0.5, 1.25, -3.75, 2, 0, 0, 0, 2.5, 0}, {0, 1, 2}));
    const std::string a = Path("c.dxf"), b = Path("c2.dxf"), ra = Path("c.raw"),
                      rb = Path("c2.raw");
    // The reference files are written before the locale is changed.
    ASSERT_EQ(WriteDxfFile(a.c_str(), 0), 1);
    ASSERT_EQ(WriteRawFile(ra.c_str(), 0), 1);
    const char* comma = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"})
        if (setlocale(LC_NUMERIC, name)) {
            comma = name;
            break;
        }
    if (!comma) GTEST_SKIP() << "no comma-decimal locale is installed";
    ASSERT_EQ(WriteDxfFile(b.c_str(), 0), 1);
    ASSERT_EQ(WriteRawFile(rb.c_str(), 0), 1);
    Empty();
    // Reads while the comma locale is still set, so the test covers parsing as well as writing.
    const int read = ReadDxfFile(a.c_str());
    const std::vector<Tri> tris = AllTriangles();
    // The locale belongs to the whole process and is put back before the checks below.
    setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(FileText(a), FileText(b));
    EXPECT_EQ(FileText(ra), FileText(rb));
    EXPECT_EQ(read, 1);
    EXPECT_EQ(tris, (std::vector<Tri>{{0.5, 1.25, -3.75, 2, 0, 0, 0, 2.5, 0}}));
}

// ------------------------------------------------------------ commands

TEST_F(DxfRaw, OpenSaveAsMergeAndUndoAtTheConsole)
{
    const std::string fixture = Path("fixture.dxf");
    PutText(fixture, Entities(Face("A", {{{0, 0, 0}}, {{1, 0, 0}}, {{1, 1, 0}}, {{0, 1, 0}}}) +
                              Face("B", {{{0, 0, 1}}, {{1, 0, 1}}, {{1, 1, 1}}})));
    std::string printed = Typed("Open " + fixture);
    ASSERT_EQ(Meshes().size(), 2u) << printed;
    // Opening a DXF file brings in its objects but doesn't make it the model's file name.
    EXPECT_STREQ(ModelFileName, "Untitled.3dm");
    EXPECT_EQ(UndoHeader, nullptr);
    const std::string g = Path("g.dxf");
    printed = Typed("SaveAs " + g);
    EXPECT_NE(FileText(g).find("POLYLINE"), std::string::npos) << printed;
    printed = Typed("Merge " + g);
    // Merge adds the two meshes of the file to the two already there, and a single Undo takes both
    // away again.
    EXPECT_EQ(Meshes().size(), 4u) << printed << FileText(g);
    Typed("Undo");
    EXPECT_EQ(Meshes().size(), 2u);
    // A damaged file opens nothing and leaves the document.
    DocumentModified = 0;
    // Forty bytes reach two characters into the line after POLYLINE: the section's opening groups
    // take 29 and that name with its line feed 9. The file thus ends inside an open polyline.
    PutText(Path("bad.dxf"), FileText(g).substr(0, 40));
    printed = Typed("Open " + Path("bad.dxf"));
    EXPECT_NE(printed.find("is damaged - nothing was read"), std::string::npos) << printed;
    EXPECT_EQ(Meshes().size(), 2u);
    // Raw files the same way.
    const std::string r = Path("g.raw");
    Typed("SaveAs " + r);
    printed = Typed("Merge " + r);
    EXPECT_EQ(Meshes().size(), 3u) << printed;  // a raw file without names is one mesh
    Typed("Undo");
    EXPECT_EQ(Meshes().size(), 2u);
    // Open is given an unmodified document, as before the damaged file above.
    DocumentModified = 0;
    printed = Typed("Open " + r);
    // Open replaces the document where Merge added to it, so one mesh remains rather than three.
    EXPECT_EQ(Meshes().size(), 1u) << printed;
}

// Export by the DXF and raw filters: the selection only, the document
// left as it was.
TEST_F(DxfRaw, ExportAtTheConsoleWritesTheSelection)
{
    HEADER* chosen = AddMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
    ASSERT_TRUE(AddMesh({5, 0, 0, 6, 0, 0, 5, 1, 0}, {0, 1, 2}));
    chosen->flags |= kHeaderSelected;
    // Set to show that Export doesn't clear the flag the way saving the document might; it is
    // checked at the end.
    DocumentModified = 1;
    struct Case {
        int filter;
        const char* name;
    } cases[] = {{4, "sel.dxf"}, {6, "sel.raw"}};
    for (const Case& k : cases) {
        ExportFilterIndex = k.filter;
        // The answer must be waiting before the command runs, because Export asks for its file
        // name while Typed is still running it.
        headless::AnswerNextFileDialog(Path(k.name).c_str());
        const std::string printed = Typed("Export");
        // The export is checked by reading it back into an empty document: one triangle, the
        // selected one. This frees both meshes, and chosen is stale until it is assigned again
        // below.
        Empty();
        ASSERT_EQ(k.filter == 4 ? ReadDxfFile(Path(k.name).c_str()) : ReadRawFile(Path(k.name).c_str()), 1)
            << printed;
        EXPECT_EQ(AllTriangles(), (std::vector<Tri>{{0, 0, 0, 1, 0, 0, 0, 1, 0}})) << k.name;
        // Rebuilds the same two meshes and the selection for the next filter.
        chosen = AddMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
        ASSERT_TRUE(AddMesh({5, 0, 0, 6, 0, 0, 5, 1, 0}, {0, 1, 2}));
        chosen->flags |= kHeaderSelected;
    }
    EXPECT_EQ(DocumentModified, 1);
}

}  // namespace

}  // namespace dxfraw_test
