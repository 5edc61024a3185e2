// Solid drawings end to end: frozen primitives combined by the drawing's
// Booleans, each result's volume against its closed form (counted on a
// grid of points classified by the kernel's inside test), Merge one undo
// step, Open none.
#include "app/app_harness.h"
#include "core/command.h"
#include "core/console.h"
#include "core/undo.h"
#include "document/kvutil.h"
#include "document/object.h"
#include "files/dwgimport.h"
#include "files/importstage.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/kv_types.h"
#include "kv/topology/kv_shell_outer.h"
#include "support/dwg_drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace dwgbool_test {

namespace {

// The shell Booleans the drawings' BOOLEAN records go through
// (CombineAMEOperands in files/dwgimport.cpp) are not in the kernel yet;
// set to true once that function calls them.
constexpr bool kShellBooleansBuilt = true;

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;
namespace dd = dwgdrawing;

constexpr double kPi = 3.14159265358979323846;


// The shells of an object: itself, or a part's ring of shells.
std::vector<KV_SHELL*> ShellsOf(KV_OB* ob)
{
    std::vector<KV_SHELL*> out;
    if (kv_type(ob) == KV_SHELL_ID) {
        out.push_back(reinterpret_cast<KV_SHELL*>(ob));
    } else if (kv_type(ob) == KV_PART_ID) {
        for (int i = 0; i < kv_num_components(ob); ++i)
            if (KV_OB* c = kv_get_component(ob, i); c && kv_type(c) == KV_SHELL_ID)
                out.push_back(reinterpret_cast<KV_SHELL*>(c));
    }
    return out;
}

// The volume of the solid inside the box [lo, hi]: the midpoints of an
// n^3 grid that every shell of the object holds, times the cell volume.
double GridVolume(KV_OB* ob, const double* lo, const double* hi, int n = 12)
{
    const std::vector<KV_SHELL*> shells = ShellsOf(ob);
    if (shells.empty()) return -1;
    const double cell = (hi[0] - lo[0]) * (hi[1] - lo[1]) * (hi[2] - lo[2]) / (n * n * n);
    long inside = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                const double p[3] = {lo[0] + (i + 0.5) * (hi[0] - lo[0]) / n, lo[1] + (j + 0.5) * (hi[1] - lo[1]) / n,
                                     lo[2] + (k + 0.5) * (hi[2] - lo[2]) / n};
                bool in = true;
                for (KV_SHELL* s : shells) in = in && kv_pt_in_shell(p, s, 1e-9) == 1;
                inside += in;
            }
    return inside * cell;
}

}  // namespace

class DwgSolidBooleans : public apptest::AppTest {
protected:
    void SetUp() override
    {
        if (!kShellBooleansBuilt) GTEST_SKIP() << "shell Booleans not built";
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        RunUntilIdle();
        dir_ = Folder() + "/";
    }
    void TearDown() override
    {
        if (!kShellBooleansBuilt) return;
        FreeAllObjects();
        ClearUndoList();
        AppTest::TearDown();
    }
    std::string Write(const dd::Drawing& d)
    {
        const std::string path = dir_ + "solids.dwg";
        EXPECT_TRUE(dwgfixture::WriteFile(path, d.Bytes()));
        return path;
    }
    std::string dir_;
};

// Each drawing: its objects and their volumes by the closed forms.  Boxes
// are placed on the grid's cell walls so that their counts are exact; the
// cylinder's count is within the cells its wall crosses.
TEST_F(DwgSolidBooleans, ResultsAgainstClosedForms)
{
    const double box_lo[3] = {-1, -1, -1}, box_hi[3] = {5, 5, 5};
    struct Case {
        const char* what;
        std::vector<std::vector<unsigned char>> entities;
        std::vector<double> volumes;
        double tolerance;
    };
    const Case cases[] = {
        {"boxes united",
         {dd::Box(2, 2, 2, 0x11), dd::Box(2, 2, 2, 0x12, 1, 1, 1), dd::Boolean(2, 0x11, 0x12)}, {15}, 1e-9},
        {"boxes intersected",
         {dd::Box(2, 2, 2, 0x11), dd::Box(2, 2, 2, 0x12, 1, 1, 1), dd::Boolean(1, 0x11, 0x12)}, {1}, 1e-9},
        {"nested union",
         {dd::Box(4, 4, 4, 0x11), dd::Box(1, 1, 1, 0x12, 1, 1, 1), dd::Boolean(2, 0x11, 0x12)}, {64}, 1e-9},
        {"nested intersection",
         {dd::Box(4, 4, 4, 0x11), dd::Box(1, 1, 1, 0x12, 1, 1, 1), dd::Boolean(1, 0x11, 0x12)}, {1}, 1e-9},
        {"nested difference: a cavity",
         {dd::Box(4, 4, 4, 0x11), dd::Box(1, 1, 1, 0x12, 1, 1, 1), dd::Boolean(0, 0x11, 0x12)}, {63}, 1e-9},
        {"apart union: one shell of both",
         {dd::Box(1, 1, 1, 0x11), dd::Box(1, 1, 1, 0x12, 3, 3, 3), dd::Boolean(2, 0x11, 0x12)}, {2}, 1e-9},
        {"apart intersection: both operands",
         {dd::Box(1, 1, 1, 0x11), dd::Box(1, 1, 1, 0x12, 3, 3, 3), dd::Boolean(1, 0x11, 0x12)}, {1, 1}, 1e-9},
        {"a Boolean of a Boolean",
         {dd::Box(4, 4, 4, 0x11), dd::Box(1, 1, 1, 0x12, 1, 1, 1), dd::Boolean(0, 0x11, 0x12, 0x13),
          dd::Box(1, 1, 6, 0x14, 2.5, 2.5, -1), dd::Boolean(0, 0x13, 0x14)},
         {59}, 1e-9},  // a bar through the box beside its cavity
        {"an unused frozen primitive",
         {dd::Box(2, 2, 2, 0x11), dd::Box(2, 2, 2, 0x12, 1, 1, 1), dd::Box(1, 1, 1, 0x15, 4, 4, 4),
          dd::Boolean(2, 0x11, 0x12)},
         {15}, 1e-9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dd::Drawing d = dd::SolidDrawing();
        d.entities = c.entities;
        const size_t from = ConsoleLines().size() - 1;
        ASSERT_EQ(ReadDwgFile(Write(d).c_str()), 1) << ConsoleTextFrom(from);
        std::vector<double> got;
        for (HEADER* h = FirstHeader; h; h = h->next) got.push_back(GridVolume(GetObjectKvObject(h), box_lo, box_hi));
        ASSERT_EQ(got.size(), c.volumes.size()) << ConsoleTextFrom(from);
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.volumes[i], c.tolerance);
        FreeAllObjects();
    }
}

// A box minus a cylinder through it, exactly as tall as the box: its caps
// lie in the box's top and bottom faces, which are cut along the circles.
TEST_F(DwgSolidBooleans, BoxMinusCylinder)
{
    const double box_lo[3] = {-1, -1, -1}, box_hi[3] = {5, 5, 5};
    const double cylinder = kPi * 1 * 1 * 4;  // radius 1, height 4, in the 4 x 4 x 4 box
    dd::Drawing d = dd::SolidDrawing();
    d.entities = {dd::Box(4, 4, 4, 0x11), dd::Cylinder(1, 4, 0x12, 2, 2, 0), dd::Boolean(0, 0x11, 0x12)};
    ASSERT_EQ(ReadDwgFile(Write(d).c_str()), 1);
    std::vector<double> got;
    for (HEADER* h = FirstHeader; h; h = h->next) got.push_back(GridVolume(GetObjectKvObject(h), box_lo, box_hi));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NEAR(got[0], 64 - cylinder, 1.5);
    FreeAllObjects();
}

// A Boolean of a Boolean: the box with its cavity, then the corner cube
// [3, 4]^3 taken away; the cube shares three faces with the box.
TEST_F(DwgSolidBooleans, ABooleanOfABooleanAtACorner)
{
    const double box_lo[3] = {-1, -1, -1}, box_hi[3] = {5, 5, 5};
    dd::Drawing d = dd::SolidDrawing();
    d.entities = {dd::Box(4, 4, 4, 0x11), dd::Box(1, 1, 1, 0x12, 1, 1, 1), dd::Boolean(0, 0x11, 0x12, 0x13),
                  dd::Box(1, 1, 1, 0x14, 3, 3, 3), dd::Boolean(0, 0x13, 0x14)};
    ASSERT_EQ(ReadDwgFile(Write(d).c_str()), 1);
    std::vector<double> got;
    for (HEADER* h = FirstHeader; h; h = h->next) got.push_back(GridVolume(GetObjectKvObject(h), box_lo, box_hi));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NEAR(got[0], 62, 1e-9);
    FreeAllObjects();
}

// Merge adds the result as one undo step; Open records none.
TEST_F(DwgSolidBooleans, MergeIsOneUndoStep)
{
    dd::Drawing d = dd::SolidDrawing();
    d.entities = {dd::Box(2, 2, 2, 0x11), dd::Box(2, 2, 2, 0x12, 1, 1, 1), dd::Boolean(0, 0x11, 0x12),
                  dd::Line(dd::Head(), 0, 0, 0, 9, 9, 9)};
    const std::string path = Write(d);
    QueueCommand(("Open " + path).c_str());
    RunUntilIdle();
    int n = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) ++n;
    EXPECT_EQ(n, 2);
    EXPECT_EQ(UndoHeader, nullptr);
    QueueCommand(("Merge " + path).c_str());
    RunUntilIdle();
    n = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) ++n;
    EXPECT_EQ(n, 4);
    QueueCommand("Undo");
    RunUntilIdle();
    n = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) ++n;
    EXPECT_EQ(n, 2);
}

}  // namespace dwgbool_test
