// The Mesh command on the running program, its dialog driven through its
// controls while the command waits in the dialog's own loop: Preview then
// OK keeps the previews, a changed setting makes the meshes again, the
// up-down controls' limits and steps, fields that are not numbers, every
// way of cancelling; and the command-line meshing of the selection.
#include <cmath>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "commands/cmd_fixture.h"
#include "commands/kvmeshcmds.h"
#include "commands/meshdlg.h"
#include "core/undo.h"
#include "document/kvmesh.h"
#include "document/mesh.h"
#include "document/mesh_closure.h"
#include "gk/gk_alloc.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"

namespace meshdlg_test {

namespace {

using cmdtest::CommandTest;
using cmdtest::ConsoleLines;
using cmdtest::ConsoleTextFrom;
using cmdtest::CountHeaders;
using cmdtest::ExpectPrompts;

// What the user does in the dialog, one step per tick of a 10 ms timer
// while it is open; the loop that dispatches the ticks is the dialog's.
std::deque<std::function<void(HWND)>> g_steps;

void CALLBACK StepTick(HWND, UINT, UINT_PTR, DWORD)
{
    if (!MeshDialogWindow || g_steps.empty()) return;
    auto step = g_steps.front();
    g_steps.pop_front();
    step(MeshDialogWindow);
}

void ClickOn(HWND control)
{
    RECT r;
    GetWindowRect(control, &r);
    headless::Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// A button clicked with the mouse.
std::function<void(HWND)> Press(int id)
{
    return [id](HWND d) { ClickOn(GetDlgItem(d, id)); };
}

std::function<void(HWND)> Type(int id, const char* text)
{
    return [id, text](HWND d) { SetDlgItemText(d, id, text); };
}

// One click on the upper (up) or lower arrow of an up-down control.
std::function<void(HWND)> Spin(int id, bool up)
{
    return [id, up](HWND d) {
        RECT r;
        GetWindowRect(GetDlgItem(d, id), &r);
        const int x = (r.left + r.right) / 2;
        headless::Click(x, up ? r.top + 2 : r.bottom - 3);
    };
}

std::string FieldText(HWND d, int id)
{
    char text[64] = "";
    GetDlgItemText(d, id, text, sizeof text);
    return text;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A mesh object's arrays as the closure checks read them.
MESHARRAYS ArraysOf(const MESHOBJ* m)
{
    return MESHARRAYS{m->points, m->vertex_normals, m->tex_u, m->tex_v, m->faces, m->npoints, m->nfaces};
}

bool SameSettings(const MESHSETTINGS& a, const MESHSETTINGS& b)
{
    return a.angle == b.angle && a.aspect == b.aspect && a.min_triangles == b.min_triangles &&
           a.max_triangles == b.max_triangles && a.same_size == b.same_size &&
           a.uniform_grid == b.uniform_grid;
}

class MeshCommand : public CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        kv_init();
        saved_ = MeshDialogSettings;
        g_steps.clear();
        timer_ = SetTimer(nullptr, 0, 10, StepTick);
    }
    void TearDown() override
    {
        KillTimer(nullptr, timer_);
        g_steps.clear();
        MeshDialogSettings = saved_;
        CommandTest::TearDown();
    }
    // A sphere shell of radius 1 at the origin in the document (added as a
    // command would add it), selected when asked.
    HEADER* AddSphere(bool selected)
    {
        BeginUndoRecord();
        const int ok = AddKvObject(reinterpret_cast<KV_OB*>(kv_sphere_shell(nullptr, 1.0)));
        EndUndoRecord();
        EXPECT_EQ(ok, 1);
        if (selected) FirstHeader->flags |= kHeaderSelected;
        return FirstHeader;
    }
    // Runs Mesh with the steps; its answer, its console text in *text.
    int RunMesh(std::deque<std::function<void(HWND)>> steps, std::string* text = nullptr)
    {
        g_steps = std::move(steps);
        const int rc = Run("Mesh", "", text);
        EXPECT_TRUE(g_steps.empty()) << g_steps.size() << " steps not taken";
        EXPECT_EQ(MeshDialogWindow, nullptr);
        return rc;
    }
    MESHSETTINGS saved_{};
    UINT_PTR timer_ = 0;
};

// The user's road: Mesh typed, the sphere picked, Preview shows a mesh,
// OK without a change makes that mesh the document's (no second meshing);
// it carries the sphere's render attributes, closes up, and one Undo takes
// it away.
TEST_F(MeshCommand, PickPreviewOkKeepsThePreviewAndUndoRemovesIt)
{
    HEADER* sphere = AddSphere(false);
    sphere->layer = 0;
    sphere->red = 10, sphere->green = 20, sphere->blue = 30, sphere->shine = 40;
    sphere->transparency = 7;
    sphere->texture = strdup("wood.bmp");
    const double on_seam[3] = {0.5, 0, 0};
    MoveTarget(on_seam);
    const int count = CountHeaders();
    HEADER* shown = nullptr;
    g_steps = {Press(kMeshPreviewButton),
               [&](HWND d) {
                   shown = CountHeaders() == count + 1 ? FirstHeader : nullptr;
                   ClickOn(GetDlgItem(d, IDOK));
               }};
    const std::string text = Typed({"Mesh", "TestClick", ""});
    EXPECT_TRUE(g_steps.empty());
    ASSERT_EQ(CountHeaders(), count + 1);
    MESHOBJ* m = AsMesh(FirstHeader);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(&m->header, shown) << "the preview shown became the document's mesh";
    const std::string created =
        "Created a mesh with " + std::to_string(m->npoints) + " points " + std::to_string(m->nfaces) + " faces\n";
    EXPECT_EQ(text, "Command: Mesh\nPick some objects and press enter.\nTestClick\n\n"
                    "Generating triangles - please wait.\n" +
                        created + "Command: ");
    EXPECT_EQ(m->header.red, 10);
    EXPECT_EQ(m->header.green, 20);
    EXPECT_EQ(m->header.blue, 30);
    EXPECT_EQ(m->header.shine, 40);
    EXPECT_EQ(m->header.transparency, 7);
    ASSERT_NE(m->header.texture, nullptr);
    EXPECT_STREQ(m->header.texture, "wood.bmp");
    EXPECT_NE(m->header.texture, sphere->texture);
    EXPECT_EQ(m->normals_given, 1);
    meshtest::ExpectClosedOutwardTextured(ArraysOf(m), 4 * M_PI / 3);
    EXPECT_EQ(GetObjectKvObject(sphere) != nullptr, true) << "the sphere stays";
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), count);
    EXPECT_EQ(FirstHeader, sphere);
}

// A box through the command path: its six faces' meshes concatenated into
// one closed mesh.  A sphere beside it, not selected, is left alone.
TEST_F(MeshCommand, BoxMeshClosesUp)
{
    AddSphere(false);
    const double P[3] = {0, 0, 0}, D[3] = {2, 1, 3};
    KV_SHELL* box = nullptr;
    ASSERT_EQ(kv_block_corner_diag(P, D, &box), 0);
    BeginUndoRecord();
    ASSERT_EQ(AddKvObject(box), 1);
    EndUndoRecord();
    FirstHeader->flags |= kHeaderSelected;
    const int count = CountHeaders();
    std::string text;
    ASSERT_EQ(RunMesh({Press(IDOK)}, &text), 1);
    EXPECT_EQ(CountHeaders(), count + 1);
    MESHOBJ* m = AsMesh(FirstHeader);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Count(text, "Created a mesh"), 1u) << text;
    meshtest::ExpectClosedOutwardTextured(ArraysOf(m), 6.0);
}

// Preview, then one setting changed and OK: the previews are freed and the
// meshes made again with the dialog's new settings, which the next Mesh
// command shows.
TEST_F(MeshCommand, ChangedSettingMakesTheMeshesAgainAndIsKept)
{
    AddSphere(true);
    struct Change {
        const char* name;
        std::function<void(HWND)> change;
        std::function<void(MESHSETTINGS*)> want;
    };
    const Change changes[] = {
        {"angle", Type(kMeshAngleField, "8"), [](MESHSETTINGS* s) { s->angle = 8; }},
        {"minimum", Type(kMeshMinField, "3000"), [](MESHSETTINGS* s) { s->min_triangles = 3000; }},
        {"maximum", Type(kMeshMaxField, "700"), [](MESHSETTINGS* s) { s->max_triangles = 700; }},
        {"aspect", Type(kMeshAspectField, "1.5"), [](MESHSETTINGS* s) { s->aspect = 1.5; }},
        {"same size", Press(kMeshSameSizeBox), [](MESHSETTINGS* s) { s->same_size = 1; }},
        {"uniform grid", Press(kMeshUniformGridBox), [](MESHSETTINGS* s) { s->uniform_grid = 1; }},
    };
    // The start settings' mesh, for the finer angle to exceed.
    MeshDialogSettings = saved_;
    ASSERT_EQ(RunMesh({Press(IDOK)}), 1);
    ASSERT_NE(AsMesh(FirstHeader), nullptr);
    const int triangles_at_20 = AsMesh(FirstHeader)->nfaces;
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        MeshDialogSettings = saved_;
        MESHSETTINGS want = saved_;
        c.want(&want);
        const int count = CountHeaders();
        std::string text;
        ASSERT_EQ(RunMesh({Press(kMeshPreviewButton), c.change, Press(IDOK)}, &text), 1);
        EXPECT_EQ(Count(text, "Generating triangles"), 2u) << text;
        EXPECT_EQ(Count(text, "Created a mesh"), 2u) << text;
        ASSERT_EQ(CountHeaders(), count + 1) << "the preview is gone";
        EXPECT_TRUE(SameSettings(MeshDialogSettings, want));
        MESHOBJ* m = AsMesh(FirstHeader);
        ASSERT_NE(m, nullptr);
        // Checked against the unit sphere itself: closed and outward, every
        // point on it, every edge's middle within the height of an arc
        // whose end normals are the angle apart, and the counts the
        // triangle limits ask for.
        const MESHARRAYS r = ArraysOf(m);
        meshtest::ExpectClosedOutwardTextured(r, 4 * M_PI / 3);
        const double height = 1 - std::cos(want.angle * M_PI / 360);
        meshtest::ExpectOnTheSurface(
            r, [](const double* p) { return std::fabs(std::hypot(p[0], p[1], p[2]) - 1); },
            [&](double) { return height * 1.05; });
        if (want.min_triangles > 0) {
            EXPECT_GE(m->nfaces, want.min_triangles);
        }
        if (want.angle < saved_.angle) {
            EXPECT_GT(m->nfaces, triangles_at_20);
        }
    }
    // The settings stay for the next command; Cancel leaves everything.
    const MESHSETTINGS kept = {8, 1.5, 3000, 700, 1, 1};
    MeshDialogSettings = kept;
    const int count = CountHeaders();
    std::string shown[6];
    EXPECT_EQ(RunMesh({[&](HWND d) {
                  for (int k = 0; k < 4; ++k) shown[k] = FieldText(d, kMeshAngleField + k);
                  shown[4] = std::to_string(IsDlgButtonChecked(d, kMeshSameSizeBox));
                  shown[5] = std::to_string(IsDlgButtonChecked(d, kMeshUniformGridBox));
                  ClickOn(GetDlgItem(d, IDCANCEL));
              }}),
              0);
    EXPECT_EQ(shown[0], "8");
    EXPECT_EQ(shown[1], "3000");
    EXPECT_EQ(shown[2], "700");
    EXPECT_EQ(shown[3], "1.5");
    EXPECT_EQ(shown[4], "1");
    EXPECT_EQ(shown[5], "1");
    EXPECT_TRUE(SameSettings(MeshDialogSettings, kept));
    EXPECT_EQ(CountHeaders(), count);
}

// Letters in the angle field: Preview meshes with the angle it had, and OK
// keeps that angle, so the previews are the result.
TEST_F(MeshCommand, LettersInTheAngleFieldKeepTheAngle)
{
    AddSphere(true);
    const int count = CountHeaders();
    std::string text;
    ASSERT_EQ(RunMesh({Type(kMeshAngleField, "abc"), Press(kMeshPreviewButton), Press(IDOK)}, &text), 1);
    EXPECT_EQ(Count(text, "Generating triangles"), 1u) << text;
    EXPECT_EQ(MeshDialogSettings.angle, 20.0);
    ASSERT_EQ(CountHeaders(), count + 1);
    // Made at 20 degrees: every edge's middle within the height of a 20
    // degree arc of the unit sphere.
    const MESHARRAYS r = ArraysOf(AsMesh(FirstHeader));
    meshtest::ExpectClosedOutwardTextured(r, 4 * M_PI / 3);
    meshtest::ExpectOnTheSurface(
        r, [](const double* p) { return std::fabs(std::hypot(p[0], p[1], p[2]) - 1); },
        [](double) { return (1 - std::cos(10 * M_PI / 180)) * 1.05; });
}

// The up-down arrows: each press refused by the dialog (the control stays
// at 0) and the field beside it moved: the angle by 1 within 0 .. 180, the
// aspect ratio by 0.5 and not below 1, the counts by 100 per notch (a
// first notch of 5) and not below 0, a count at the top of int held there;
// a field that is not a number does not move.  Cancel then leaves the
// settings as they were.
TEST_F(MeshCommand, UpDownLimitsAndSteps)
{
    AddSphere(true);
    const MESHSETTINGS before = MeshDialogSettings;
    const int count = CountHeaders();
    struct Case {
        int spin, field;
        const char* start;
        bool up;
        const char* want;
    };
    static const Case cases[] = {
        {kMeshAngleSpin, kMeshAngleField, "179.5", true, "180"},
        {kMeshAngleSpin, kMeshAngleField, "12.5", true, "13.5"},
        {kMeshAngleSpin, kMeshAngleField, "0.5", false, "0"},
        {kMeshAngleSpin, kMeshAngleField, "x", true, "x"},
        {kMeshAspectSpin, kMeshAspectField, "3", true, "3.5"},
        {kMeshAspectSpin, kMeshAspectField, "1.2", false, "1"},
        {kMeshMinSpin, kMeshMinField, "1000", true, "1500"},
        {kMeshMinSpin, kMeshMinField, "300", false, "0"},
        {kMeshMaxSpin, kMeshMaxField, "20000", false, "19500"},
        {kMeshMaxSpin, kMeshMaxField, "2147483600", true, "2147483647"},
        {kMeshMaxSpin, kMeshMaxField, "many", false, "many"},
    };
    std::vector<std::string> got;
    std::vector<int> positions;
    UDACCEL accel[4][4] = {};
    LRESULT accel_count[4] = {};
    int lo[4] = {}, hi[4] = {};
    std::string initial[4];
    int off_centre[2] = {-1, -1};
    std::deque<std::function<void(HWND)>> steps;
    steps.push_back([&](HWND d) {
        RECT r;
        GetWindowRect(d, &r);
        off_centre[0] = std::abs(r.left + r.right - GetSystemMetrics(SM_CXSCREEN));
        off_centre[1] = std::abs(r.top + r.bottom - GetSystemMetrics(SM_CYSCREEN));
        for (int k = 0; k < 4; ++k) {
            initial[k] = FieldText(d, kMeshAngleField + k);
            HWND spin = GetDlgItem(d, kMeshAngleSpin + k);
            accel_count[k] = SendMessage(spin, UDM_GETACCEL, 4, (LPARAM)accel[k]);
            SendMessage(spin, UDM_GETRANGE32, (WPARAM)&lo[k], (LPARAM)&hi[k]);
        }
    });
    for (const Case& c : cases) {
        steps.push_back(Type(c.field, c.start));
        steps.push_back(Spin(c.spin, c.up));
        steps.push_back([&, c](HWND d) {
            got.push_back(FieldText(d, c.field));
            positions.push_back((int)SendDlgItemMessage(d, c.spin, UDM_GETPOS32, 0, 0));
        });
    }
    steps.push_back(Press(IDCANCEL));
    EXPECT_EQ(RunMesh(steps), 0);
    EXPECT_EQ(initial[0], "20");
    EXPECT_EQ(initial[1], "0");
    EXPECT_EQ(initial[2], "20000");
    EXPECT_EQ(initial[3], "3");
    EXPECT_LE(off_centre[0], 1);
    EXPECT_LE(off_centre[1], 1);
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i], cases[i].want) << cases[i].start << (cases[i].up ? " up" : " down");
        EXPECT_EQ(positions[i], 0) << i;
    }
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(lo[k], -100) << k;
        EXPECT_EQ(hi[k], 100) << k;
        const bool counts = k == 1 || k == 2;
        ASSERT_EQ(accel_count[k], counts ? 3 : 1) << k;
        if (counts) {
            EXPECT_EQ(accel[k][0].nSec, 0u);
            EXPECT_EQ(accel[k][0].nInc, 5u);
            EXPECT_EQ(accel[k][1].nSec, 2u);
            EXPECT_EQ(accel[k][1].nInc, 20u);
            EXPECT_EQ(accel[k][2].nSec, 4u);
            EXPECT_EQ(accel[k][2].nInc, 50u);
        } else {
            EXPECT_EQ(accel[k][0].nSec, 0u);
            EXPECT_EQ(accel[k][0].nInc, 1u);
        }
    }
    EXPECT_TRUE(SameSettings(MeshDialogSettings, before));
    EXPECT_EQ(CountHeaders(), count);
}

// Cancel, Escape in the dialog, Escape elsewhere and the close box, each
// after a Preview with a new angle: no mesh stays, the previews are freed
// (the leak checker watches), the settings are unchanged, the answer is 0.
TEST_F(MeshCommand, EveryCancelLeavesDocumentAndSettings)
{
    HEADER* sphere = AddSphere(true);
    const int count = CountHeaders();
    const MESHSETTINGS before = MeshDialogSettings;
    struct Way {
        const char* name;
        std::function<void(HWND)> cancel;
    };
    const Way ways[] = {
        {"Cancel", Press(IDCANCEL)},
        {"Escape in the dialog", [](HWND d) {
             SetFocus(GetDlgItem(d, kMeshAngleField));
             headless::KeyDown(VK_ESCAPE);
         }},
        {"Escape in a viewport", [](HWND) {
             PostMessage(View("Top")->hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
         }},
        {"close box", [](HWND d) { PostMessage(d, WM_CLOSE, 0, 0); }},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        int shown = 0;
        bool drawn = false;
        EXPECT_EQ(RunMesh({Type(kMeshAngleField, "45"), Press(kMeshPreviewButton),
                           [&](HWND d) {
                               shown = CountHeaders() - count;
                               drawn = AsMesh(FirstHeader) && AsMesh(FirstHeader)->dlists;
                               w.cancel(d);
                           }}),
                  0);
        EXPECT_EQ(shown, 1);
        EXPECT_TRUE(drawn) << "the preview has its display lists";
        EXPECT_EQ(CountHeaders(), count);
        EXPECT_EQ(FirstHeader, sphere);
        EXPECT_TRUE(SameSettings(MeshDialogSettings, before));
        sphere->flags |= kHeaderSelected;
    }
}

// Nothing suitable selected (a curve): 0 without a message and without a
// dialog.
TEST_F(MeshCommand, NoSurfaceSelectedAnswersZero)
{
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
    BeginUndoRecord();
    ASSERT_EQ(AddKvObject(reinterpret_cast<KV_OB*>(kv_crv_line(a, b, 3))), 1);
    EndUndoRecord();
    FirstHeader->flags |= kHeaderSelected;
    const int count = CountHeaders();
    std::string text;
    EXPECT_EQ(RunMesh({}, &text), 0);
    EXPECT_EQ(text, "Command: ");
    EXPECT_EQ(CountHeaders(), count);
}

// Called directly: an object the mesher refuses keeps a null entry and the
// others are made; the list holds whole pointers; nothing is in the
// document; the quit message cancels and is posted again.
TEST_F(MeshCommand, DialogListHasANullForAFailedObjectAndQuitCancels)
{
    kv_init();
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
    KV_OB* objects[2] = {reinterpret_cast<KV_OB*>(kv_bs_line(a, b, 3)),
                         reinterpret_cast<KV_OB*>(kv_sphere_shell(nullptr, 1.0))};
    ASSERT_NE(objects[0], nullptr);
    ASSERT_NE(objects[1], nullptr);
    const int count = CountHeaders();
    const size_t from = ConsoleLines().size() - 1;
    g_steps = {Press(IDOK)};
    LIST out;
    ASSERT_EQ(MeshDialog(objects, 2, &out), 0);
    const std::string text = ConsoleTextFrom(from);
    EXPECT_NE(text.find("Couldn't create a mesh.\nCreated a mesh with"), std::string::npos) << text;
    EXPECT_EQ(out.element_size, (int)sizeof(void*));
    ASSERT_EQ(out.count, 2);
    auto* made = static_cast<MESHOBJ**>(out.data);
    EXPECT_EQ(made[0], nullptr);
    ASSERT_NE(made[1], nullptr);
    EXPECT_EQ(made[1]->header.next, nullptr);
    EXPECT_EQ(made[1]->header.prev, nullptr);
    EXPECT_EQ(CountHeaders(), count);
    FreeObject(&made[1]->header);
    FreeList(&out);

    g_steps = {Press(kMeshPreviewButton), [](HWND) { PostQuitMessage(3); }};
    ASSERT_EQ(MeshDialog(objects, 2, &out), -1);
    EXPECT_EQ(out.count, 0);
    EXPECT_EQ(CountHeaders(), count);
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(m.wParam, 3u);
    for (KV_OB*& ob : objects) kv_delete(&ob);
}

// The command-line meshing: every selected surface, face or shell with the
// MeshOptions settings in the mesher's order, the two-blank line, one
// mesh per object added as one undo step; curves left alone.
TEST_F(MeshCommand, MeshSelectedWithOptionsUsesTheCommandLineSettings)
{
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
    BeginUndoRecord();
    ASSERT_EQ(AddKvObject(reinterpret_cast<KV_OB*>(kv_crv_line(a, b, 3))), 1);
    EndUndoRecord();
    HEADER* sphere = AddSphere(false);
    for (HEADER* h = FirstHeader; h; h = h->next) h->flags |= kHeaderSelected;
    const int count = CountHeaders();
    MeshOptionsAngle = 9;
    MeshOptionsAspect = 2;
    MeshOptionsMinTriangles = 300;
    MeshOptionsMaxTriangles = 900;
    MeshOptionsUniformSize = 1;
    const size_t from = ConsoleLines().size() - 1;
    BeginUndoRecord();
    EXPECT_EQ(MeshSelectedWithOptions(), 1);
    EndUndoRecord();
    const std::string text = ConsoleTextFrom(from);
    ASSERT_EQ(CountHeaders(), count + 1);
    MESHOBJ* m = AsMesh(FirstHeader);
    ASSERT_NE(m, nullptr);
    MESHARRAYS r;
    ASSERT_EQ(MeshKvObjectArrays(GetObjectKvObject(sphere), &r, 9, 2, 300, 900, 1, 0), 1);
    EXPECT_EQ(m->nfaces, r.nfaces);
    EXPECT_EQ(m->npoints, r.npoints);
    FreeMeshArrays(&r);
    EXPECT_NE(text.find("Created a mesh with " + std::to_string(m->npoints) + " points  " +
                        std::to_string(m->nfaces) + " faces\n"),
              std::string::npos)
        << text;
    MeshOptionsAngle = 15, MeshOptionsAspect = 4;
    MeshOptionsMinTriangles = MeshOptionsMaxTriangles = MeshOptionsUniformSize = 0;
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), count);
}

// Each GK or kernel allocation failing in turn while a surface becomes a
// mesh object: null with "Couldn't create a mesh." (the leak checker
// watches what was made half-way), or the clean run's mesh when the
// failure was got round.
class AllocSweepMeshKvObjectWithSettings : public CommandTest {};

TEST_F(AllocSweepMeshKvObjectWithSettings, FailsCleanlyAtEveryAllocation)
{
    kv_init();
    KV_OB* sphere = reinterpret_cast<KV_OB*>(kv_sphere_shell(nullptr, 1.0));
    ASSERT_NE(sphere, nullptr);
    const MESHSETTINGS s = {60.0, 4.0, 2, 64, 0, 0};
    MESHOBJ* clean = MeshKvObjectWithSettings(sphere, &s, false);
    ASSERT_NE(clean, nullptr);
    const int np = clean->npoints, nf = clean->nfaces;
    FreeObject(&clean->header);
    for (int heap = 0; heap < 2; ++heap) {
        int failures = 0;
        for (long n = 1; n < 100000; ++n) {
            const size_t from = ConsoleLines().size() - 1;
            heap == 0 ? gk_alloc_fail_at(n) : kv_alloc_fail_at(n);
            MESHOBJ* m = MeshKvObjectWithSettings(sphere, &s, false);
            const long made = heap == 0 ? gk_alloc_count() : kv_alloc_count();
            heap == 0 ? gk_alloc_fail_at(0) : kv_alloc_fail_at(0);
            const bool failed = made >= n;
            if (!m) {
                ++failures;
                EXPECT_TRUE(failed) << "heap " << heap << " n=" << n;
                EXPECT_EQ(ConsoleTextFrom(from).find("Couldn't create a mesh.\n"), 0u) << n;
            } else {
                EXPECT_EQ(m->npoints, np) << "heap " << heap << " n=" << n;
                EXPECT_EQ(m->nfaces, nf) << "heap " << heap << " n=" << n;
                FreeObject(&m->header);
            }
            if (!failed || ::testing::Test::HasFailure()) break;
        }
        if (heap == 0) {
            EXPECT_GT(failures, 0) << "no GK allocation failed";
        }
    }
    kv_delete(&sphere);
}

}  // namespace

}  // namespace meshdlg_test
