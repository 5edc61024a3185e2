// Drawings read into the document: records made objects through a stage
// (committed whole or not at all), solids frozen until a Boolean names
// them, the file commands' Open, Merge and Import of ".dwg" files.
#include "app/app_harness.h"
#include "core/console.h"
#include "core/globals.h"
#include "core/undo.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "document/layer.h"
#include "document/mesh.h"
#include "document/object.h"
#include "document/point.h"
#include "files/dwg/dwg_alloc.h"
#include "files/dwg/gk_dwg.h"
#include "files/dwgimport.h"
#include "files/filecmds.h"
#include "files/importstage.h"
#include "support/dwg_drawing.h"
#include "gk/error.h"
#include "kv/construct/bridge/gk_kvprim.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/kv_types.h"
#include "kv/topology/kv_shell_outer.h"
#include "platform/test.h"
#include "bront_test_paths.h"
#include "view/viewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace dwgread_test {

namespace {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;
namespace dd = dwgdrawing;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.14159265358979323846;


int CountDocumentObjects()
{
    int n = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) ++n;
    return n;
}

// The lowest and highest corner of a shell's faces, from its box.
void ShellBox(KV_OB* ob, double* lo, double* hi)
{
    ASSERT_EQ(kv_type(ob), KV_SHELL_ID);
    const KV_SHELL* s = reinterpret_cast<const KV_SHELL*>(ob);
    ASSERT_NE(s->box, nullptr);
    for (int k = 0; k < 3; ++k) lo[k] = s->box->min[k], hi[k] = s->box->max[k];
}

// A drawing of a LINE, a 3DFACE with four distinct corners and a POINT.
dd::Drawing ThreeThings()
{
    dd::Drawing d;
    const dd::Head h;
    d.entities = {dd::Line(h, 0, 0, 0, 1, 2, 3), dd::Face(h, {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}),
                  dd::Point(h, 5, 6, 7)};
    return d;
}

}  // namespace

class DwgRead : public apptest::AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        RunUntilIdle();
        dir_ = Folder() + "/";
    }
    void TearDown() override
    {
        FreeAllObjects();
        ClearUndoList();
        AppTest::TearDown();
    }
    std::string Write(const dd::Drawing& d, const std::string& name = "in.dwg")
    {
        const std::string path = dir_ + name;
        EXPECT_TRUE(dwgfixture::WriteFile(path, d.Bytes()));
        return path;
    }
    // The drawing staged: the result, the staged objects' kernel types (a
    // point -1, a mesh -2), the console text.  The stage is dropped.
    int Stage(const std::string& path, std::vector<int>* types = nullptr, std::string* printed = nullptr)
    {
        const size_t from = ConsoleLines().size() - 1;
        IMPORTSTAGE stage{};
        const int rc = StageDwgFile(path.c_str(), &stage);
        if (printed) *printed = ConsoleTextFrom(from);
        if (types) types->clear();
        for (int i = 0; i < stage.count; ++i) {
            HEADER* h = stage.headers[i];
            EXPECT_EQ(h->next, nullptr);
            if (types) types->push_back(PointLocation(h) ? -1 : AsMesh(h) ? -2 : kv_type(GetObjectKvObject(h)));
        }
        EXPECT_TRUE(rc == 1 || stage.count == 0);
        DiscardStage(&stage);
        EXPECT_EQ(CountFrozenSolids(), 0);
        return rc;
    }
    std::string Typed(const std::string& line)
    {
        const size_t from = ConsoleLines().size() - 1;
        QueueCommand(line.c_str());
        RunUntilIdle();
        return ConsoleTextFrom(from);
    }
    std::string dir_;
};

// A line, a four-cornered face and a point: a curve, a bilinear surface
// (wrapped as its face) and a point object, counted in the message.
TEST_F(DwgRead, ALineAFaceAndAPoint)
{
    std::vector<int> types;
    std::string printed;
    ASSERT_EQ(Stage(Write(ThreeThings()), &types, &printed), 1) << printed;
    EXPECT_EQ(types, (std::vector<int>{KV_CURVE_ID, KV_FACE_ID, -1}));
    EXPECT_NE(printed.find("Read 3 entities from DWG file.\n"), std::string::npos) << printed;
    EXPECT_EQ(FirstHeader, nullptr);
    // The drawing's layers and colours stay behind: the current layer and
    // white for every object.
    dd::Drawing coloured = ThreeThings();
    coloured.layers.push_back({"WALLS", 0, 3});
    dd::Head red;
    red.layer = 1;
    red.colour = 1;
    coloured.entities.push_back(dd::Point(red, 1, 1, 1));
    coloured.entities.push_back(dd::Line(red, 0, 0, 0, 0, 0, 1));
    ASSERT_EQ(ReadDwgFile(Write(coloured).c_str()), 1);
    EXPECT_EQ(CountDocumentObjects(), 5);
    for (const HEADER* h = FirstHeader; h; h = h->next) {
        EXPECT_EQ(h->layer, CurrentLayer);
        EXPECT_EQ(h->red + h->green + h->blue, 3 * 255);
    }
}

// Open, Merge and Import with the file dialog answered: Open replaces the
// document and records no undo, Merge and Import add one undo step each; a
// damaged drawing leaves the document as it was.
TEST_F(DwgRead, OpenMergeAndImportWithTheFileDialog)
{
    const std::string path = Write(ThreeThings(), "three.dwg");
    const double p[3] = {9, 9, 9};
    HookupObject(NewPointObject(p));
    DocumentModified = 0;
    ClearUndoList();
    headless::AnswerNextFileDialog(path.c_str());
    std::string printed = Typed("Open");
    EXPECT_EQ(CountDocumentObjects(), 3) << printed;
    EXPECT_NE(printed.find("Read 3 entities from DWG file."), std::string::npos) << printed;
    EXPECT_EQ(UndoList.count, 0);
    EXPECT_STREQ(ModelFileName, "Untitled.3dm");
    for (const char* command : {"Merge", "Import"}) {
        SCOPED_TRACE(command);
        headless::AnswerNextFileDialog(path.c_str());
        printed = Typed(command);
        EXPECT_EQ(CountDocumentObjects(), 6) << printed;
        EXPECT_EQ(UndoList.count, 1);
        Typed("Undo");
        EXPECT_EQ(CountDocumentObjects(), 3);
    }
    // Damaged: cut inside its entities.
    const std::vector<unsigned char> whole = ThreeThings().Bytes();
    const std::string bad = dir_ + "bad.dwg";
    ASSERT_TRUE(dwgfixture::WriteFile(bad, std::vector<unsigned char>(whole.begin(), whole.end() - 20)));
    for (const char* command : {"Open", "Merge"}) {
        SCOPED_TRACE(command);
        DocumentModified = 0;
        ClearUndoList();
        headless::AnswerNextFileDialog(bad.c_str());
        printed = Typed(command);
        EXPECT_NE(printed.find("File Error - " + bad + " is damaged - nothing was read"), std::string::npos)
            << printed;
        EXPECT_EQ(CountDocumentObjects(), 3);
        EXPECT_EQ(UndoList.count, 0);
    }
    // Not a drawing at all.
    const std::string junk = dir_ + "junk.dwg";
    ASSERT_TRUE(dwgfixture::WriteFile(junk, {'n', 'o', 't'}));
    headless::AnswerNextFileDialog(junk.c_str());
    printed = Typed("Import");
    EXPECT_NE(printed.find("File Error - " + junk + " is damaged - nothing was read"), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("Nothing of " + junk + " was merged."), std::string::npos) << printed;
    EXPECT_EQ(CountDocumentObjects(), 3);
}

// Solids on "AME_FRZ" wait for a Boolean; a Boolean that makes nothing (of
// two equal operands, or a difference of solids apart) adds its two
// operands as they are.
TEST_F(DwgRead, FrozenSolidsAndBooleansThatFail)
{
    struct Case {
        const char* what;
        std::vector<std::vector<unsigned char>> entities;
        int rc;
        std::vector<int> types;
    };
    const auto line = dd::Line(dd::Head(), 0, 0, 0, 1, 0, 0);
    const Case cases[] = {
        {"a box on layer 0", {dd::Box(2, 3, 4, 0)}, 1, {KV_SHELL_ID}},
        {"a frozen box alone", {dd::Box(2, 3, 4, 0x11)}, 0, {}},
        {"a frozen box nobody uses", {dd::Box(2, 3, 4, 0x11), line}, 1, {KV_CURVE_ID}},
        {"a union of equal boxes", {dd::Box(2, 3, 4, 0x11), dd::Box(2, 3, 4, 0x12), dd::Boolean(2, 0x11, 0x12)},
         1, {KV_SHELL_ID, KV_SHELL_ID}},
        {"the operands named the other way",
         {dd::Box(2, 3, 4, 0x11), dd::Box(1, 1, 1, 0x12, 5, 5, 5), dd::Boolean(0, 0x12, 0x11)},
         1, {KV_SHELL_ID, KV_SHELL_ID}},
        {"one operand", {dd::Box(2, 3, 4, 0x11), dd::Boolean(1, 0x11, 0x99)}, 1, {KV_SHELL_ID}},
        {"the second operand only", {dd::Box(2, 3, 4, 0x11), dd::Boolean(1, 0x99, 0x11)}, 1, {KV_SHELL_ID}},
        {"no operand", {dd::Boolean(2, 0x98, 0x99), line}, 1, {KV_CURVE_ID}},
        {"operands used up",
         {dd::Box(2, 3, 4, 0x11), dd::Box(2, 3, 4, 0x12), dd::Boolean(2, 0x11, 0x12), dd::Boolean(2, 0x11, 0x12)},
         1, {KV_SHELL_ID, KV_SHELL_ID}},
        {"a handle of two bytes", {dd::Box(2, 3, 4, 0x1A2B), dd::Boolean(2, 0x1A2B, 0x99)}, 1, {KV_SHELL_ID}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dd::Drawing d = dd::SolidDrawing();
        d.entities = c.entities;
        const std::string path = Write(d);
        std::vector<int> types;
        std::string printed;
        EXPECT_EQ(Stage(path, &types, &printed), c.rc) << printed;
        EXPECT_EQ(types, c.types) << printed;
        if (c.rc == 0) {
            EXPECT_NE(printed.find("No objects found in " + path), std::string::npos) << printed;
        }
    }
    // A difference of boxes apart: both operands, each box where the
    // drawing put it, closed and facing out, moved by the Boolean's own
    // insert.
    for (const double shift : {0.0, 10.0}) {
        SCOPED_TRACE(shift);
        dd::Drawing d = dd::SolidDrawing();
        d.entities = {dd::Box(2, 3, 4, 0x11, 1, 0, 0), dd::Box(1, 1, 1, 0x12, 5, 5, 5),
                      dd::Boolean(0, 0x11, 0x12, 0, 0, shift, 0)};
        ASSERT_EQ(ReadDwgFile(Write(d).c_str()), 1);
        ASSERT_EQ(CountDocumentObjects(), 2);
        // In the document's order, newest first.
        const double want[2][6] = {{5, 5, 5, 6, 6, 6}, {1, 0, 0, 3, 3, 4}};
        int i = 0;
        for (HEADER* h = FirstHeader; h; h = h->next, ++i) {
            double lo[3], hi[3];
            KV_OB* ob = GetObjectKvObject(h);
            ShellBox(ob, lo, hi);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(lo[k], want[i][k] + (k == 1 ? shift : 0), 1e-9);
                EXPECT_NEAR(hi[k], want[i][3 + k] + (k == 1 ? shift : 0), 1e-9);
            }
            EXPECT_EQ(reinterpret_cast<KV_SHELL*>(ob)->outer, 1);
        }
        FreeAllObjects();
    }
    // The Boolean itself, asked directly: operands missing or no result
    // pointer refused; whole operands fail until the shell Booleans exist.
    const GK_Block block = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},
                            {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}};
    KV_SHELL* s = nullptr;
    ASSERT_EQ(GK_ConvertBlockToKV_SHELL(&block, &s), 0);
    KV_OB* result = s;  // overwritten by each call
    EXPECT_EQ(CombineAMEOperands(2, s, nullptr, &result), -1);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(CombineAMEOperands(2, nullptr, s, &result), -1);
    EXPECT_EQ(CombineAMEOperands(2, s, s, nullptr), -1);
    EXPECT_EQ(CombineAMEOperands(4, s, s, &result), -1);
    EXPECT_EQ(CombineAMEOperands(2, s, s, &result), -1);
    EXPECT_EQ(result, nullptr);
    KV_OB* ob = s;
    kv_delete(&ob);
}

// The frozen list: newest first, keys compared as 24 characters, a null
// text finds nothing, freeing drops what is left.
TEST_F(DwgRead, FrozenSolidListByHandleText)
{
    ASSERT_EQ(CountFrozenSolids(), 0);
    GK_Export r{};
    const GK_Block block = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},
                            {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}};
    std::vector<KV_OB*> made;
    const char* const keys[] = {"ABCDEFABCDEFABCDEFABCDEF1", "ABCDEFABCDEFABCDEFABCDEF2", "7"};
    for (const char* key : keys) {
        KV_SHELL* s = nullptr;
        ASSERT_EQ(GK_ConvertBlockToKV_SHELL(&block, &s), 0);
        std::snprintf(r.handle, sizeof r.handle, "%s", key);
        KV_OB* ob = s;
        made.push_back(ob);
        ASSERT_EQ(FreezeSolid(&r, &ob), 1);
        EXPECT_EQ(ob, nullptr);
    }
    EXPECT_EQ(CountFrozenSolids(), 3);
    FROZENSOLID* node = nullptr;
    EXPECT_EQ(TakeFrozenSolid(nullptr, &node), 0);
    EXPECT_EQ(node, nullptr);
    EXPECT_EQ(TakeFrozenSolid("8", &node), 0);
    EXPECT_EQ(TakeFrozenSolid("7", &node), 1);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->object, made[2]);
    EXPECT_EQ(node->next, nullptr);
    kv_delete(&node->object);
    std::free(node);
    // Equal in their first 24 characters: the newer one answers.
    EXPECT_EQ(TakeFrozenSolid("ABCDEFABCDEFABCDEFABCDEF9", &node), 1);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->object, made[1]);
    kv_delete(&node->object);
    std::free(node);
    EXPECT_EQ(TakeFrozenSolid("ABCDEFABCDEFABCDEFABCDE", &node), 0);  // 23 characters
    EXPECT_EQ(CountFrozenSolids(), 1);
    FreeFrozenSolids();  // the last one dropped (the leak checker watches)
    EXPECT_EQ(CountFrozenSolids(), 0);
}

// Records handed straight to the callback: what each makes, and records
// that make nothing (not finite, indices outside the vertices, degenerate),
// which the reading survives; kinds outside the table end it.
TEST_F(DwgRead, RecordsTheBuildersRefuse)
{
    double verts[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    struct Case {
        const char* what;
        int kind;
        double a[4][3];
        int faces[2][4];
        int face_count;
        int rc;
        int staged;
    };
    const Case cases[] = {
        {"point", GK_EXPORT_POINT, {{1, 2, 3}}, {}, 0, 0, 1},
        {"point NaN", GK_EXPORT_POINT, {{1, kNaN, 3}}, {}, 0, 0, 0},
        {"point infinite", GK_EXPORT_POINT, {{kInf, 0, 0}}, {}, 0, 0, 0},
        {"line", GK_EXPORT_LINE, {{0, 0, 0}, {1, 1, 1}}, {}, 0, 0, 1},
        {"line of no length", GK_EXPORT_LINE, {{1, 1, 1}, {1, 1, 1}}, {}, 0, 0, 0},
        {"line NaN", GK_EXPORT_LINE, {{0, 0, 0}, {1, kNaN, 1}}, {}, 0, 0, 0},
        {"triangle", GK_EXPORT_TRIANGLE, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, 0, 0, 1},
        {"triangle on a line", GK_EXPORT_TRIANGLE, {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}}, {}, 0, 0, 0},
        {"quadrangle infinite", GK_EXPORT_QUADRANGLE, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, -kInf, 0}}, {}, 0, 0,
         0},
        {"mesh", GK_EXPORT_MESH, {}, {{0, 1, 2, 3}, {0, 2, 3, -1}}, 2, 0, 1},
        {"mesh, no second corner", GK_EXPORT_MESH, {}, {{0, -1, 2, 3}, {1, -1, -1, -1}}, 2, 0, 0},
        {"mesh index at the vertex count", GK_EXPORT_MESH, {}, {{0, 1, 2, 3}, {0, 1, 4, -1}}, 2, 0, 0},
        {"mesh index -2", GK_EXPORT_MESH, {}, {{0, 1, 2, -2}}, 1, 0, 0},
        {"mesh first index -1", GK_EXPORT_MESH, {}, {{-1, 1, 2, 3}}, 1, 0, 0},
        {"mesh vertex NaN", GK_EXPORT_MESH, {{0, 0, kNaN}}, {{0, 1, 2, 3}}, 1, 0, 0},
        {"text", GK_EXPORT_TEXT, {}, {}, 0, 0, 0},
        {"group", GK_EXPORT_BEGIN_GROUP, {}, {}, 0, 0, 0},
        {"kind 21", 21, {}, {}, 0, 1, 0},
        {"kind -1", -1, {}, {}, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GK_Export r{};
        r.kind = c.kind;
        double mesh_vertices[4][3];
        std::memcpy(mesh_vertices, verts, sizeof verts);
        int faces[2][4];
        std::memcpy(faces, c.faces, sizeof faces);
        if (c.kind == GK_EXPORT_MESH) {
            if (std::isnan(c.a[0][2])) mesh_vertices[2][2] = kNaN;
            r.geometry.mesh = {4, c.face_count, mesh_vertices, faces};
        } else {
            std::memcpy(r.geometry.quadrangle, c.a, sizeof c.a);
        }
        IMPORTSTAGE stage{};
        DWGIMPORT import{0, &stage, 0};
        const int errors = GK_GetErrorCount();
        EXPECT_EQ(AddExportedGeometry(&import, &r), c.rc);
        EXPECT_EQ(GK_GetErrorCount() - errors, c.rc);  // "ALERT illegal geometry type"
        EXPECT_EQ(import.count, c.staged);
        EXPECT_EQ(stage.count, c.staged);
        EXPECT_EQ(import.failed, 0);
        if (c.kind == GK_EXPORT_MESH && c.staged) {
            const MESHOBJ* m = AsMesh(stage.headers[0]);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->npoints, 4);
            ASSERT_EQ(m->nfaces, 3);
            const int32_t want[9] = {0, 1, 2, 0, 2, 3, 0, 2, 3};
            for (int k = 0; k < 9; ++k) EXPECT_EQ(m->faces[k], want[k]);
        }
        DiscardStage(&stage);
    }
}

// Spline and surface records with arrays of exactly their size: made,
// or refused when a knot or control point is not finite.
TEST_F(DwgRead, SplineAndSurfaceRecordsCheckedToTheirEnds)
{
    for (int bad = 0; bad < 3; ++bad) {
        SCOPED_TRACE(bad);
        // A line as an order-2 spline: 2 control points, 2 knots.
        std::vector<double> knot = {0, 1}, cv = {0, 0, 0, 1, 2, 3};
        // A bilinear patch: 2 x 2 control points, 2 knots each way.
        std::vector<double> knot0 = {0, 1}, knot1 = {0, 1}, scv = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1};
        if (bad == 1) knot.back() = kNaN, knot1.back() = kNaN;
        if (bad == 2) cv.back() = kInf, scv.back() = kNaN;
        for (int kind : {GK_EXPORT_NURB, GK_EXPORT_NURBSRF}) {
            GK_Export r{};
            r.kind = kind;
            if (kind == GK_EXPORT_NURB) {
                r.geometry.nurb = {3, 0, 2, 2, cv.data(), knot.data()};
            } else {
                GK_NURBSRF& g = r.geometry.nurbsrf;
                g.dim = 3;
                g.order[0] = g.order[1] = 2;
                g.cv_count[0] = g.cv_count[1] = 2;
                g.knot[0] = knot0.data();
                g.knot[1] = knot1.data();
                g.cv = scv.data();
            }
            IMPORTSTAGE stage{};
            DWGIMPORT import{0, &stage, 0};
            EXPECT_EQ(AddExportedGeometry(&import, &r), 0);
            EXPECT_EQ(stage.count, bad ? 0 : 1) << kind;
            if (stage.count == 1) {
                EXPECT_EQ(kv_type(GetObjectKvObject(stage.headers[0])),
                          kind == GK_EXPORT_NURB ? KV_CURVE_ID : KV_FACE_ID);
            }
            DiscardStage(&stage);
        }
    }
}

// The callback refuses a missing import or record; a Boolean record keeps
// its result where its placement puts it: all sixteen entries zero and
// the identity leave it in place, a move moves it.
TEST_F(DwgRead, ABooleanResultIsPlacedByItsRecord)
{
    IMPORTSTAGE stage{};
    DWGIMPORT import{0, &stage, 0};
    GK_Export none{};
    EXPECT_EQ(AddExportedGeometry(nullptr, &none), 1);
    EXPECT_EQ(AddExportedGeometry(&import, nullptr), 1);
    EXPECT_EQ(stage.count, 0);
    struct Row {
        const char* what;
        double xform[4][4];
        double dx;
    } rows[] = {
        {"all zero", {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0},
        {"identity", {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, 0},
        {"moved by 10", {{1, 0, 0, 10}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Two overlapping boxes frozen by their handles, then their union.
        const char* handles[2] = {"1A", "2B"};
        for (int k = 0; k < 2; ++k) {
            GK_Export r{};
            r.kind = GK_EXPORT_BLOCK;
            std::snprintf(r.handle, sizeof r.handle, "%s", handles[k]);
            GK_Block b = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},
                          {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 2}, {2, 0, 2}, {2, 2, 2}, {0, 2, 2}}};
            for (auto& p : b.corner) p[0] += k;
            KV_SHELL* sh = nullptr;
            ASSERT_EQ(GK_ConvertBlockToKV_SHELL(&b, &sh), 0);
            KV_OB* ob = reinterpret_cast<KV_OB*>(sh);
            ASSERT_EQ(FreezeSolid(&r, &ob), 1);
        }
        GK_Export u{};
        u.kind = GK_EXPORT_BOOLEAN;
        u.geometry.boolean.operation = 2;
        std::memcpy(u.geometry.boolean.xform, row.xform, sizeof row.xform);
        std::snprintf(u.geometry.boolean.handle0, sizeof u.geometry.boolean.handle0, "%s", handles[0]);
        std::snprintf(u.geometry.boolean.handle1, sizeof u.geometry.boolean.handle1, "%s", handles[1]);
        ASSERT_EQ(AddExportedGeometry(&import, &u), 0);
        ASSERT_EQ(stage.count, 1);
        KV_OB* made = GetObjectKvObject(stage.headers[0]);
        ASSERT_NE(made, nullptr);
        ASSERT_EQ(kv_type(made), KV_SHELL_ID);
        const KV_BOX* box = reinterpret_cast<KV_SHELL*>(made)->box;
        ASSERT_NE(box, nullptr);
        const double lo[3] = {row.dx, 0, 0}, hi[3] = {row.dx + 3, 2, 2};
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(box->min[k], lo[k], 1e-9) << k;
            EXPECT_NEAR(box->max[k], hi[k], 1e-9) << k;
        }
        DiscardStage(&stage);
        import.count = 0;
        EXPECT_EQ(CountFrozenSolids(), 0);
    }
}

// Two shells apart joined as one: every face owned by the first, the box
// the union of both, both volumes inside (a point of each box is in, a
// point between them is out).
TEST_F(DwgRead, ShellsApartJoinedAsOne)
{
    GK_Block a = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},
                  {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}};
    GK_Block b = a;
    for (auto& p : b.corner) p[0] += 3, p[2] *= 2;
    KV_SHELL* sa = nullptr;
    KV_SHELL* sb = nullptr;
    ASSERT_EQ(GK_ConvertBlockToKV_SHELL(&a, &sa), 0);
    ASSERT_EQ(GK_ConvertBlockToKV_SHELL(&b, &sb), 0);
    KV_SHELL* none = nullptr;
    EXPECT_EQ(JoinApartShells(sa, &none), 0);
    EXPECT_EQ(JoinApartShells(sa, nullptr), 0);
    ASSERT_EQ(JoinApartShells(sa, &sb), 1);
    EXPECT_EQ(sb, nullptr);
    int faces = 0;
    const KV_FACE* f = sa->face0;
    do {
        EXPECT_EQ(f->owner, sa);
        EXPECT_EQ(f->next->prev, f);
        ++faces;
        f = f->next;
    } while (f != sa->face0 && faces < 100);
    EXPECT_EQ(faces, 12);
    double lo[3], hi[3];
    ShellBox(sa, lo, hi);
    const double want_lo[3] = {0, 0, 0}, want_hi[3] = {4, 1, 2};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(lo[k], want_lo[k], 1e-9);
        EXPECT_NEAR(hi[k], want_hi[k], 1e-9);
    }
    sa->outer = 0;
    EXPECT_EQ(kv_shell_set_outer(sa), 1);
    const double in_a[3] = {0.5, 0.5, 0.5}, in_b[3] = {3.5, 0.5, 1.5}, between[3] = {2, 0.5, 0.5};
    EXPECT_EQ(kv_pt_in_shell(in_a, sa, 1e-6), 1);
    EXPECT_EQ(kv_pt_in_shell(in_b, sa, 1e-6), 1);
    EXPECT_EQ(kv_pt_in_shell(between, sa, 1e-6), 0);
    KV_OB* ob = sa;
    kv_delete(&ob);
}

// Records that are not finite or index past their vertices make no object
// and the reading goes on: only the good line arrives.
TEST_F(DwgRead, BadNumbersAndIndicesInADrawing)
{
    dd::Drawing d = dd::SolidDrawing();
    const dd::Head h;
    dwgfixture::PlineHead bulged;
    dwgfixture::PlineVertex v0, v1, v2;
    v0.bulge = kNaN, v1.x = 1, v2.x = 1, v2.y = 1;
    dwgfixture::PlineHead face;
    face.flags = 64;
    dwgfixture::PlineVertex c0, c1, c2, f;
    c0.flags = c1.flags = c2.flags = 128 | 64;
    c1.x = 1, c2.y = 1;
    f.flags = 128;
    f.indices = {1, 2, 4};  // one past the three vertices
    dwgfixture::PlineVertex nan_vertex = v1;
    nan_vertex.y = kNaN;
    d.entities = {dd::Point(h, kNaN, 0, 0),
                  dd::Line(h, 0, 0, 0, kInf, 0, 0),
                  dwgfixture::PolylineSequence(bulged, {v0, v1, v2}),
                  dwgfixture::PolylineSequence(dwgfixture::PlineHead(), {v0, nan_vertex, v2}),
                  dwgfixture::PolylineSequence(face, {c0, c1, c2, f}),
                  dd::Box(kNaN, 1, 1, 0),
                  dd::Line(h, 0, 0, 0, 1, 1, 1)};
    std::vector<int> types;
    std::string printed;
    ASSERT_EQ(Stage(Write(d), &types, &printed), 1) << printed;
    EXPECT_EQ(types, std::vector<int>{KV_CURVE_ID}) << printed;
    EXPECT_NE(printed.find("Read 1 entities from DWG file.\n"), std::string::npos) << printed;
}

// The fuzz seed of frozen solids and their Booleans (one used, one with a
// missing operand, a frozen Boolean result used again, one primitive left
// frozen): the bytes this writer makes (BRONT_UPDATE_DWG_SEEDS rewrites
// it), imported as the failing Booleans give.
TEST_F(DwgRead, TheFuzzSeedOfSolidBooleans)
{
    dd::Drawing d = dd::SolidDrawing();
    d.entities = {dd::Box(4, 4, 4, 0x11),       dd::Cylinder(1, 4, 0x12, 2, 2, 0),
                  dd::Boolean(0, 0x11, 0x12, 0x13), dd::Box(1, 1, 1, 0x14, 3, 3, 3),
                  dd::Boolean(2, 0x13, 0x14),   dd::Boolean(1, 0x15, 0x99),
                  dd::Box(1, 1, 1, 0x15, 9, 9, 9), dd::Box(1, 2, 3, 0)};
    const std::string name = std::string(BRONT_SOURCE_DIR) + "/fuzz/corpus/dwg/solids_AC1009.dwg";
    const std::vector<unsigned char> want = d.Bytes();
    if (std::getenv("BRONT_UPDATE_DWG_SEEDS")) {
        ASSERT_TRUE(dwgfixture::WriteFile(name, want));
    }
    std::ifstream in(name, std::ios::binary);
    const std::vector<unsigned char> got{std::istreambuf_iterator<char>(in), {}};
    EXPECT_TRUE(got == want) << name;
    std::vector<int> types;
    std::string printed;
    ASSERT_EQ(Stage(name, &types, &printed), 1) << printed;
    // The box minus the cylinder united with the corner cube (three faces
    // shared), which the box holds: one shell; the plain box.
    EXPECT_EQ(types, (std::vector<int>{KV_SHELL_ID, KV_SHELL_ID})) << printed;
}

// A Boolean result with a cavity (a part of the solid's shell and the
// cavity's reversed shell) becomes one shell the document can hold: a
// point in the material is inside, a point in the cavity is not.
TEST_F(DwgRead, APartWithACavityBecomesOneShell)
{
    GK_Block outer = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},
                      {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 0, 4}, {4, 0, 4}, {4, 4, 4}, {0, 4, 4}}};
    GK_Block inner = outer;
    for (auto& p : inner.corner)
        for (double& x : p) x = 1 + x / 4;
    KV_SHELL* a = nullptr;
    KV_SHELL* b = nullptr;
    ASSERT_EQ(GK_ConvertBlockToKV_SHELL(&outer, &a), 0);
    ASSERT_EQ(GK_ConvertBlockToKV_SHELL(&inner, &b), 0);
    kv_shell_flip(b);
    b->outer = -1;
    a->next = a->prev = b;
    b->next = b->prev = a;
    KV_PART* part = kv_bld_part(nullptr, nullptr, nullptr, a);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(JoinPartShells(nullptr), nullptr);
    KV_OB* joined = JoinPartShells(part);
    ASSERT_EQ(joined, static_cast<KV_OB*>(a));
    EXPECT_EQ(a->owner, nullptr);
    EXPECT_EQ(a->next, a);
    int faces = 0;
    const KV_FACE* f = a->face0;
    do {
        EXPECT_EQ(f->owner, a);
        ++faces;
        f = f->next;
    } while (f != a->face0 && faces < 100);
    EXPECT_EQ(faces, 12);
    a->outer = 0;
    EXPECT_EQ(kv_shell_set_outer(a), 1);
    const double material[3] = {0.5, 0.5, 0.5}, cavity[3] = {1.5, 1.5, 1.5}, beyond[3] = {5, 1, 1};
    EXPECT_EQ(kv_pt_in_shell(material, a, 1e-9), 1);
    EXPECT_EQ(kv_pt_in_shell(cavity, a, 1e-9), 0);
    EXPECT_EQ(kv_pt_in_shell(beyond, a, 1e-9), 0);
    // Anything else passes through.
    EXPECT_EQ(JoinPartShells(joined), joined);
    kv_delete(&joined);
}

// A drawing that cannot be read to its end, one that is cancelled, one
// that cannot be opened and one without a context: nothing staged, each
// said; the document untouched.
TEST_F(DwgRead, HalfReadsAndCancelsAddNothing)
{
    dd::Drawing d = dd::SolidDrawing();
    dwgfixture::PlineHead ribbon;
    ribbon.flags = 1;
    ribbon.start_width = 0.5;
    ribbon.end_width = 0.5;
    dwgfixture::PlineVertex v0, v1, v2;
    v1.x = 2, v1.bulge = 1, v2.x = 2, v2.y = 2;
    d.entities = {dd::Line(dd::Head(), 0, 0, 0, 1, 0, 0), dwgfixture::PolylineSequence(ribbon, {v0, v1, v2}),
                  dd::Box(2, 3, 4, 0)};
    const std::vector<unsigned char> whole = d.Bytes();
    const std::string path = Write(d);
    std::vector<int> types;
    std::string printed;
    ASSERT_EQ(Stage(path, &types, &printed), 1) << printed;
    ASSERT_EQ(types.size(), 3u) << printed;
    // Cut at every byte of the entities: all or nothing.
    auto at = [&](int offset) {
        return static_cast<size_t>(whole[offset] | whole[offset + 1] << 8 | whole[offset + 2] << 16 |
                                   static_cast<uint32_t>(whole[offset + 3]) << 24);
    };
    const size_t first = at(dwgfixture::kEntitiesStartAt), last = at(dwgfixture::kEntitiesEndAt);
    ASSERT_LT(first, last);
    ASSERT_LE(last, whole.size());
    const double p[3] = {9, 9, 9};
    HEADER* mine = NewPointObject(p);
    HookupObject(mine);
    int refused = 0;
    for (size_t cut = first; cut < last; ++cut) {
        SCOPED_TRACE(cut);
        std::vector<unsigned char> part(whole.begin(), whole.begin() + static_cast<long>(cut));
        const std::string cut_path = dir_ + "cut.dwg";
        ASSERT_TRUE(dwgfixture::WriteFile(cut_path, part));
        const size_t from = ConsoleLines().size() - 1;
        const int rc = ReadDwgFile(cut_path.c_str());
        const std::string said = ConsoleTextFrom(from);
        ASSERT_EQ(rc, 0) << said;
        ++refused;
        const bool damaged = said.find("File Error - " + cut_path + " is damaged - nothing was read\n") !=
                             std::string::npos;
        const bool unopened = said.find("Unable to open file " + cut_path + ".\n") != std::string::npos;
        EXPECT_TRUE(damaged || unopened) << said;
        EXPECT_EQ(FirstHeader, mine);
        EXPECT_EQ(mine->next, nullptr);
        EXPECT_EQ(UndoList.count, 0);
    }
    EXPECT_GT(refused, 0);
    // Cancelled by the user while the box was built.
    GK_CANCEL_FUNC before = GK_SetCancelFunction([] { return GK_CANCEL; });
    EXPECT_EQ(Stage(path, nullptr, &printed), 0);
    GK_SetCancelFunction(before);
    EXPECT_NE(printed.find("Reading " + path + " cancelled - nothing was read\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("entities from DWG"), std::string::npos) << printed;
    // No such file.
    EXPECT_EQ(Stage(dir_ + "none.dwg", nullptr, &printed), 0);
    EXPECT_NE(printed.find("Unable to open file " + dir_ + "none.dwg.\n"), std::string::npos) << printed;
    // No context: made once more; when it cannot be made, the file is not
    // opened.
    DestroyDwgContext();
    EXPECT_EQ(Stage(path, &types, &printed), 1) << printed;
    EXPECT_NE(DwgProgramContext, nullptr);
    DestroyDwgContext();
    DwgAllocFailAt(1);
    EXPECT_EQ(Stage(path, nullptr, &printed), 0);
    DwgAllocFailAt(0);
    EXPECT_EQ(DwgProgramContext, nullptr);
    EXPECT_NE(printed.find("Unable to open file " + path + ".\n"), std::string::npos) << printed;
    CreateDwgContext();
    EXPECT_EQ(FirstHeader, mine);
    EXPECT_EQ(mine->next, nullptr);
}

// The volume inside a closed shell revolved about the y axis: midpoints
// of cells in (radius, height, angle) over r in [0.5, 2.5], y in [-0.5,
// 1.5] and the full turn, each weighing r dr dy dphi.  With the solid's
// walls on cell walls (r 1 and 2, y 0 and 1, multiples of 15 degrees) the
// sum is the integral exactly.
double CylindricalVolume(KV_SHELL* shell)
{
    const double dr = 0.25, dy = 0.25, dphi = 15 * kPi / 180;
    double volume = 0;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            for (int k = 0; k < 24; ++k) {
                const double r = 0.5 + (i + 0.5) * dr, y = -0.5 + (j + 0.5) * dy, phi = (k + 0.5) * dphi;
                const double p[3] = {r * std::cos(phi), y, r * std::sin(phi)};
                if (kv_pt_in_shell(p, shell, 1e-9) == 1) volume += r * dr * dy * dphi;
            }
    return volume;
}

// Revolutions of the unit square [1, 2] x [0, 1] about the y axis: an
// open turn is capped at both ends (two coplanar caps side by side at 180
// degrees), and each closed solid holds the volume Pappus gives (the angle
// times the centroid's distance 1.5 times the area 1).
TEST_F(DwgRead, RevolutionsClosedAndAgainstPappus)
{
    for (const double degrees : {90.0, 180.0, 360.0}) {
        SCOPED_TRACE(degrees);
        dwgfixture::AmeItems profile;
        const double pts[5][3] = {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 0, 0}};
        profile.Short(5).Real(degrees);
        for (const auto& q : pts) profile.Point(q[0], q[1], q[2]);
        dd::Drawing d = dd::SolidDrawing();
        d.entities = {dd::Solid(9, profile, 0)};
        IMPORTSTAGE stage{};
        const size_t from = ConsoleLines().size() - 1;
        ASSERT_EQ(StageDwgFile(Write(d).c_str(), &stage), 1) << ConsoleTextFrom(from);
        ASSERT_EQ(stage.count, 1);
        KV_OB* ob = GetObjectKvObject(stage.headers[0]);
        ASSERT_EQ(kv_type(ob), KV_SHELL_ID);
        auto* shell = reinterpret_cast<KV_SHELL*>(ob);
        EXPECT_NE(shell->outer, 0);
        EXPECT_NEAR(CylindricalVolume(shell), degrees * kPi / 180 * 1.5, 1e-9);
        DiscardStage(&stage);
    }
}

}  // namespace dwgread_test
