// The STL export of closed solids on the running program: the file read by
// admesh (an independent reader) with no backwards edge and nothing fixed,
// its facet count the meshes' and its volume against the closed form (a
// box exactly, a sphere just inside its ball); binary and ASCII from the
// dialog and the setting; the four messages and when nothing is written;
// both cancels; a file that cannot be made.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>
#include <sys/stat.h>

#include "app/app_harness.h"
#include "bront_test_paths.h"
#include "commands/meshdlg.h"
#include "core/console.h"
#include "core/globals.h"
#include "core/undo.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "document/object.h"
#include "files/igesfile.h"
#include "files/stlfile.h"
#include "gk/transfrm.h"
#include "kv/construct/bridge/gk_kvprim.h"
#include "kv/construct/curve/kv_join.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/kv_types.h"
#include "platform/test.h"
#include "platform/win.h"

namespace stlfile_test {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;

constexpr double kPi = 3.14159265358979323846;

std::string FileText(const std::string& path)
{
    std::string s;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t got = 0;
        while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, got);
        std::fclose(f);
    }
    return s;
}

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Every object freed at once, with the undo records that hold any.
void ClearDocument()
{
    FreeAllObjects();
    ClearUndoList();
}

void AddToDocument(KV_OB* ob)
{
    ASSERT_NE(ob, nullptr);
    HEADER* h = NewKvObject(ob);
    ASSERT_NE(h, nullptr);
    HookupObject(h);
}

// The binary file's facets with every undirected edge keyed by its corners'
// floats, as a reader that joins facets by coordinates sees them: the
// edges used by one facet only, and those used by more than two.
std::pair<int, int> OddEdges(const std::string& path)
{
    const std::string s = FileText(path);
    if (s.size() < 84) return {-1, -1};
    uint32_t n = 0;
    std::memcpy(&n, s.data() + 80, 4);
    if (s.size() < 84 + 50 * (size_t)n) return {-1, -1};
    using Corner = std::array<float, 3>;
    std::map<std::pair<Corner, Corner>, int> uses;
    for (uint32_t i = 0; i < n; ++i) {
        Corner c[3];
        for (int k = 0; k < 3; ++k) std::memcpy(c[k].data(), s.data() + 84 + 50 * i + 12 * (k + 1), 12);
        for (int k = 0; k < 3; ++k) {
            Corner a = c[k], b = c[(k + 1) % 3];
            if (b < a) std::swap(a, b);
            ++uses[{a, b}];
        }
    }
    int once = 0, more = 0;
    for (const auto& e : uses) once += e.second == 1, more += e.second > 2;
    return {once, more};
}

// Joins the objects into one, in whatever order they meet (a face joins
// only a neighbour); null when some never joined.  The inputs stay.
KV_OB* JoinAll(std::vector<KV_OB*> obs)
{
    KV_OB* res = obs.front();
    obs.erase(obs.begin());
    bool owned = false;
    for (bool progress = true; progress && !obs.empty();) {
        progress = false;
        for (size_t i = 0; i < obs.size();) {
            KV_OB* out = nullptr;
            if (kv_join_ob(res, obs[i], &out) == 0 && out) {
                if (owned) kv_delete(&res);
                res = out, owned = true, progress = true;
                obs.erase(obs.begin() + (long)i);
            } else {
                ++i;
            }
        }
    }
    if (!obs.empty() && owned) kv_delete(&res);
    return obs.empty() && owned ? res : nullptr;
}

// The six sides of the box [0, 10] x [0, 20] x [0, 30] as separate planar
// faces, each with its own corner order and parameter lengths, so that no
// two neighbours run alike along their common edge.
std::vector<KV_OB*> BoxSides()
{
    const double x = 10, y = 20, z = 30;
    const double c[8][3] = {{0, 0, 0}, {x, 0, 0}, {x, y, 0}, {0, y, 0},
                            {0, 0, z}, {x, 0, z}, {x, y, z}, {0, y, z}};
    const int sides[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                             {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    std::vector<KV_OB*> faces;
    for (int f = 0; f < 6; ++f) {
        const int* s = sides[f];
        const int r = f % 4;  // the corner the parameters start at
        KV_SURFACE* srf = kv_srf_bilinear_4pt_kn(c[s[r]], c[s[(r + 1) % 4]], c[s[(r + 2) % 4]],
                                                 c[s[(r + 3) % 4]], 1.0 + f, 7.0 - f);
        if (!srf) return {};
        faces.push_back(reinterpret_cast<KV_OB*>(kv_face_from_srf(srf)));
    }
    return faces;
}


// admesh's report of a file: "Number of facets" (final), "Volume",
// "Backwards edges" and the repair counts, by the label before the colon.
std::map<std::string, double> Admesh(const std::string& path)
{
    std::map<std::string, double> out;
    const std::string cmd = "admesh '" + path + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    // "label : original final" takes the final count; a line may hold two
    // pairs ("Number of parts : 1   Volume : 0.16").
    const std::regex pair(R"(([A-Za-z][A-Za-z0-9 ]*?) *: *(-?[0-9][0-9.eE+-]*)(?: +(-?[0-9][0-9.eE+-]*))?)");
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        const std::string s = line;
        for (std::sregex_iterator it(s.begin(), s.end(), pair), end; it != end; ++it) {
            const std::smatch& m = *it;
            out[m[1].str()] = std::atof((m[3].matched ? m[3] : m[2]).str().c_str());
        }
    }
    pclose(p);
    return out;
}

// Sum of the face counts the meshing printed ("Created a mesh with %d
// points %d faces").
int MeshedFaces(const std::string& text)
{
    int total = 0;
    for (size_t at = text.find("points "); at != std::string::npos; at = text.find("points ", at + 1))
        total += std::atoi(text.c_str() + at + 7);
    return total;
}

// The meshing dialog answered by a 10 ms timer while it is open.
int g_mesh_answer = IDOK;
void CALLBACK AnswerMeshDialog(HWND, UINT, UINT_PTR, DWORD)
{
    if (MeshDialogWindow)
        SendMessage(MeshDialogWindow, WM_COMMAND, MAKEWPARAM(g_mesh_answer, BN_CLICKED),
                    (LPARAM)GetDlgItem(MeshDialogWindow, g_mesh_answer));
}

// The dialog "STL": what it opened with, then the choice (0: Cancel).
bool g_opened_ascii = false;
void AnswerStlDialog(int choice)
{
    headless::AnswerNextDialog([choice](HWND d) {
        g_opened_ascii = IsDlgButtonChecked(d, kStlAsciiButton) == BST_CHECKED &&
                         IsDlgButtonChecked(d, kStlBinaryButton) != BST_CHECKED;
        if (choice) SendMessage(GetDlgItem(d, choice), BM_CLICK, 0, 0);
        const int id = choice ? IDOK : IDCANCEL;
        SendMessage(d, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(d, id));
    });
}

std::string Setting()
{
    char value[64] = "";
    GetPrivateProfileString("STL", "Default", "", value, sizeof value, SettingsPath);
    return value;
}

class StlFile : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        RunUntilIdle();
        g_mesh_answer = IDOK;
        timer_ = SetTimer(nullptr, 0, 10, AnswerMeshDialog);
    }
    void TearDown() override
    {
        KillTimer(nullptr, timer_);
        ClearDocument();
        AppTest::TearDown();
    }
    std::string Path(const std::string& name) const { return Folder() + "/" + name; }
    UINT_PTR timer_ = 0;
};

// A box and a sphere: admesh finds one closed part each, nothing to mend,
// every meshed triangle written; the box's volume is exact up to float
// rounding, the sphere's lies below the ball's and within the chord sag
// of the meshing angle.  Binary (the default) and ASCII (chosen) alike.
TEST_F(StlFile, ClosedSolidsReadByAdmeshWithTheirVolumes)
{
    const double P[3] = {1, 2, 3}, D[3] = {2, 3, 4};
    const double C[3] = {10, 0, 0}, r = 1.5;
    struct Row {
        const char* name;
        int choice;  // button clicked in the dialog
        const char* first_bytes;
        double volume;
        bool inscribed;
    } rows[] = {
        {"box_bin.stl", kStlBinaryButton, "Gorsk Binary STL", 24.0, false},
        {"box_asc.stl", kStlAsciiButton, "solid OBJECT", 24.0, false},
        {"sphere_bin.stl", kStlBinaryButton, "Gorsk Binary STL", 4.0 / 3.0 * kPi * r * r * r, true},
        {"sphere_asc.stl", kStlAsciiButton, "solid OBJECT", 4.0 / 3.0 * kPi * r * r * r, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClearDocument();
        AddToDocument(row.inscribed ? reinterpret_cast<KV_OB*>(kv_sphere_shell(C, r))
                                    : reinterpret_cast<KV_OB*>(kv_bld_box_shell(P, D)));
        AnswerStlDialog(row.choice);
        const size_t from = ConsoleLines().size() - 1;
        ASSERT_EQ(WriteStlFile(Path(row.name).c_str(), 0), 1);
        const int meshed = MeshedFaces(ConsoleTextFrom(from));
        EXPECT_GT(meshed, 0);
        EXPECT_EQ(FileText(Path(row.name)).rfind(row.first_bytes, 0), 0u);
        auto a = Admesh(Path(row.name));
        EXPECT_EQ(a["Number of facets"], meshed);
        EXPECT_EQ(a["Number of parts"], 1);
        EXPECT_EQ(a["Total disconnected facets"], 0);
        for (const char* zero : {"Backwards edges", "Edges fixed", "Facets removed", "Facets added",
                                 "Facets reversed", "Degenerate facets"})
            EXPECT_EQ(a[zero], 0) << zero;
        if (!row.inscribed) {
            EXPECT_NEAR(a["Volume"], row.volume, 1e-4 * row.volume);
        } else {
            // Vertices on the sphere: the polyhedron lies inside the ball and
            // misses it by at most the sag of a 20-degree arc over the area.
            const double sag = r * (1 - std::cos(20.0 * kPi / 180.0));
            EXPECT_LT(a["Volume"], row.volume);
            EXPECT_GT(a["Volume"], row.volume - 4 * kPi * r * r * sag);
        }
        EXPECT_EQ(Setting(), row.choice == kStlAsciiButton ? "Ascii" : "Binary");
    }
}

// The setting chooses the button the dialog opens with: "ascii" and "text"
// in any case give Ascii, anything else Binary; Cancel writes nothing and
// leaves the setting.
TEST_F(StlFile, SettingOpensTheDialogAndCancelLeavesIt)
{
    AddToDocument(reinterpret_cast<KV_OB*>(kv_sphere_shell(nullptr, 1.0)));
    const struct {
        const char* value;
        bool ascii;
    } rows[] = {{"ascii", true}, {"TEXT", true}, {"Ascii", true}, {"Binary", false},
                {"bin", false},  {"", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        WritePrivateProfileString("STL", "Default", row.value, SettingsPath);
        g_opened_ascii = !row.ascii;
        AnswerStlDialog(0);
        EXPECT_EQ(WriteStlFile(Path("c.stl").c_str(), 0), 0);
        EXPECT_EQ(g_opened_ascii, row.ascii);
        EXPECT_FALSE(Exists(Path("c.stl")));
        EXPECT_EQ(Setting(), row.value);
    }
}

// Cancelling the meshing: a beep, the message, no file; a file that cannot
// be made: its message.
TEST_F(StlFile, MeshingCancelAndUncreatableFile)
{
    AddToDocument(reinterpret_cast<KV_OB*>(kv_sphere_shell(nullptr, 1.0)));
    g_mesh_answer = IDCANCEL;
    AnswerStlDialog(kStlBinaryButton);
    size_t from = ConsoleLines().size() - 1;
    EXPECT_EQ(WriteStlFile(Path("m.stl").c_str(), 0), 0);
    EXPECT_NE(ConsoleTextFrom(from).find("\nMeshing canceled - STL file not created.\n"),
              std::string::npos)
        << ConsoleTextFrom(from);
    EXPECT_FALSE(Exists(Path("m.stl")));

    g_mesh_answer = IDOK;
    AnswerStlDialog(kStlBinaryButton);
    const std::string bad = Path("no/such/folder/m.stl");
    from = ConsoleLines().size() - 1;
    EXPECT_EQ(WriteStlFile(bad.c_str(), 0), 0);
    EXPECT_NE(ConsoleTextFrom(from).find("Unable to create file " + bad), std::string::npos)
        << ConsoleTextFrom(from);
}

// What is collected: closed shells; a curve, an open face or an open shell
// set the marks.  With nothing collected: the "will not be created" texts
// and no dialog; with a solid too: the "Some" texts and the solid written.
TEST_F(StlFile, MessagesForObjectsThatAreNoClosedSolids)
{
    const char* kNoSolids =
        "Bront can only export NURBS solids as STL files.\nThe objects you are trying to export "
        "aren't NURBS solids.\n\nThe STL file will not be created.";
    const char* kSomeNoSolids =
        "Bront can only export NURBS solids as STL files.\nSome of the objects that you are "
        "trying to export aren't NURBS solids.\n\nOnly the NURBS solids will be exported.";
    const char* kNoClosed =
        "Bront can only export completely closed off solids as STL files.\nThe objects you are "
        "trying to export are unfinished solids.\n\nThe STL file will not be created.";
    const char* kSomeNotClosed =
        "Bront can only export completely closed off solids as STL files.\nSome of the objects "
        "that you are trying to export aren't completely closed.\n\nOnly the completely closed "
        "objects will be exported.";
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
    struct Row {
        bool curve, open_shell, solid;
        std::vector<std::pair<std::string, std::string>> boxes;  // caption, text
    } rows[] = {
        {true, false, false, {{"Unable to export those objects", kNoSolids}}},
        {false, true, false, {{"Unable to export those objects", kNoClosed}}},
        {true, true, false,
         {{"Unable to export those objects", kNoSolids}, {"Unable to export those objects", kNoClosed}}},
        {true, false, true, {{"Unable to export some objects", kSomeNoSolids}}},
        {false, true, true, {{"Unable to export those objects", kSomeNotClosed}}},
        {false, false, true, {}},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(n);
        ClearDocument();
        if (row.curve) AddToDocument(reinterpret_cast<KV_OB*>(kv_bs_line(a, b, 3)));
        if (row.open_shell) {
            KV_SHELL* s = kv_sphere_shell(nullptr, 2.0);
            ASSERT_NE(s, nullptr);
            AddToDocument(reinterpret_cast<KV_OB*>(s));
            s->outer = 0;  // after wrapping, which may settle the flag
        }
        if (row.solid) AddToDocument(reinterpret_cast<KV_OB*>(kv_sphere_shell(nullptr, 1.0)));
        for (size_t i = 0; i < row.boxes.size(); ++i) headless::AnswerNextMessageBox(IDOK);
        if (row.solid) AnswerStlDialog(kStlBinaryButton);
        const size_t boxes = headless::MessageBoxLog().size();
        const std::string path = Path("msg" + std::to_string(n++) + ".stl");
        EXPECT_EQ(WriteStlFile(path.c_str(), 0), row.solid ? 1 : 0);
        EXPECT_EQ(Exists(path), row.solid);
        const auto& log = headless::MessageBoxLog();
        ASSERT_EQ(log.size() - boxes, row.boxes.size());
        for (size_t i = 0; i < row.boxes.size(); ++i) {
            EXPECT_EQ(log[boxes + i].caption, row.boxes[i].first);
            EXPECT_EQ(log[boxes + i].text, row.boxes[i].second);
        }
        if (row.solid) {
            EXPECT_EQ(Admesh(path)["Number of parts"], 1);
        }
    }
}

// Save As by the typed name: the writer runs through the temporary file and
// shows the same message as Export for what it leaves out.
TEST_F(StlFile, SaveAsWritesTheSolidAndSaysWhatItLeftOut)
{
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
    AddToDocument(reinterpret_cast<KV_OB*>(kv_bs_line(a, b, 3)));
    AddToDocument(reinterpret_cast<KV_OB*>(kv_sphere_shell(nullptr, 1.0)));
    headless::AnswerNextMessageBox(IDOK);
    AnswerStlDialog(kStlAsciiButton);
    const size_t boxes = headless::MessageBoxLog().size();
    Typed({"SaveAs " + Path("part.stl")});
    ASSERT_EQ(headless::MessageBoxLog().size(), boxes + 1);
    EXPECT_EQ(headless::MessageBoxLog().back().caption, "Unable to export some objects");
    EXPECT_EQ(FileText(Path("part.stl")).rfind("solid OBJECT", 0), 0u);
    EXPECT_EQ(Admesh(Path("part.stl"))["Number of parts"], 1);
}

// A closed shell's STL file is watertight, whatever made the shell: each
// edge of the file shared by exactly two facets (matched by coordinates as
// they stand in the file), and admesh finds one part with nothing to mend.
// Faces whose surfaces are parametrised differently along a common edge,
// corners whose coordinates carry rounding (a box at the origin turned, the
// imported file's faces), and curved sides against planar caps.
TEST_F(StlFile, ShellsOfEveryMakeAreWatertight)
{
    const std::string iges = std::string(BRONT_TEST_DATA) + "/iges/";
    struct Row {
        const char* name;
        std::function<KV_OB*()> make;
        double volume;
    } rows[] = {
        {"native box at the origin",
         [] {
             const double P[3] = {0, 0, 0}, D[3] = {10, 20, 30};
             return reinterpret_cast<KV_OB*>(kv_bld_box_shell(P, D));
         },
         6000},
        {"planar faces joined",
         [] {
             std::vector<KV_OB*> sides = BoxSides();
             KV_OB* sh = sides.size() == 6 ? JoinAll(sides) : nullptr;
             for (KV_OB* f : sides) kv_delete(&f);
             return sh;
         },
         6000},
        {"planar faces joined, turned about the origin",
         [] {
             std::vector<KV_OB*> sides = BoxSides();
             KV_OB* sh = sides.size() == 6 ? JoinAll(sides) : nullptr;
             for (KV_OB* f : sides) kv_delete(&f);
             const double o[3] = {0, 0, 0}, axis[3] = {1, 2, 3};
             if (sh) kv_rotate(sh, o, axis, 37.0);
             return sh;
         },
         6000},
        {"imported IGES faces joined",
         [&] {
             FreeAllObjects();
             if (ReadIgesFile((iges + "box_faces.igs").c_str()) != 1) return (KV_OB*)nullptr;
             std::vector<KV_OB*> faces;
             for (HEADER* h = FirstHeader; h; h = h->next) faces.push_back(GetObjectKvObject(h));
             KV_OB* sh = faces.size() == 6 ? JoinAll(faces) : nullptr;
             FreeAllObjects();
             return sh;
         },
         6000},
        {"cylinder with its caps",
         [] {
             GK_Frustrum F{};
             GK_IdentityXform(F.xform);
             F.height = 5;
             F.rx[0] = F.rx[1] = F.ry[0] = F.ry[1] = 2;
             KV_SHELL* sh = nullptr;
             return GK_ConvertFrustrumToKV_SHELL(&F, &sh) == 0 ? reinterpret_cast<KV_OB*>(sh)
                                                               : nullptr;
         },
         kPi * 4 * 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClearDocument();
        KV_OB* ob = row.make();
        ASSERT_NE(ob, nullptr);
        ASSERT_EQ(kv_type(ob), KV_SHELL_ID);
        ASSERT_EQ(reinterpret_cast<KV_SHELL*>(ob)->outer, 1);
        AddToDocument(ob);
        AnswerStlDialog(kStlBinaryButton);
        const std::string path = Path("tight.stl");
        ASSERT_EQ(WriteStlFile(path.c_str(), 0), 1);
        EXPECT_EQ(OddEdges(path), std::make_pair(0, 0));
        auto a = Admesh(path);
        EXPECT_EQ(a["Number of parts"], 1);
        for (const char* zero : {"Edges fixed", "Facets removed", "Facets added", "Backwards edges"})
            EXPECT_EQ(a[zero], 0) << zero;
        // The cylinder's chords cut inside its circles: within the sag of
        // the meshing angle.
        EXPECT_NEAR(std::fabs(a["Volume"]), row.volume, 0.02 * row.volume);
    }
}

}  // namespace stlfile_test
