// The program's vocabulary as start-up leaves it: every registration the
// command table makes, written out here group by group, checked against the
// registry; which handler each hidden, aliased and transparent name reaches;
// the commands listing; and every name typed over a small document and
// cancelled.
#include "app/app_harness.h"
#include "bront_test_paths.h"
#include "commands/cmd_fixture.h"
#include "core/command.h"
#include "core/console.h"
#include "core/globals.h"
#include "document/kvobject.h"
#include "document/object.h"
#include "gi/gi_qmsplit.h"
#include "kv/object/base/kv_stream.h"
#include "platform/test.h"
#include "shell/mainmenu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace cmdtable_test {

namespace {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;
using apptest::CurrentLine;

struct Row {
    const char* name;
    int transparent;
};

// clang-format off
// The mesh class's commands.
const char* const kMeshClass[] = {"HidePoints",   "RestorePoints", "MeshSphere", "MeshCone",
                                  "MeshCylinder", "MeshPlane",     "MeshBox",    "BreakAngle"};

// The kernel-object class's commands.
const char* const kKernelClass[] = {"kvdebug",        "srf1crv", "cp",     "setcheck",
                                    "oldmeshoptions", "ShowCV",  "HideCV", "ShowGrev"};

// The kernel command family, each under its plain name and its qm alias.
const char* const kFamily[] = {
    "bu", "bi", "bd", "bt", "help", "writehelp", "vrbmode", "vrbdebug", "fltf", "flte", "vrbe",
    "vrbf", "vrbfs", "blndf", "cap", "mesh", "unmesh", "writestl", "dir", "split", "trim",
    "untrim", "helix", "torhelix", "blndc", "tan", "perp", "ellipse", "conic", "beaut", "improve",
    "smooth", "ctan", "clspt", "align", "flatten", "cxtnd", "xtndb", "cof", "updeg", "flowline",
    "bez", "cbf", "c2view", "cxfillet", "cofoff", "explode", "print", "check", "testfilter",
    "ejoin", "emerge", "esplit", "enaked", "eshow", "ebroken", "showpoints", "autotrim",
    "expoints", "exnormals", "patch", "corner", "srfcloud", "join", "flip", "pull", "int", "sxtrd",
    "scale", "volume", "polyvolume", "area", "length", "readiges", "ffc", "xtrdc", "rev", "ssx",
    "ffx", "offset", "ffp", "fcone", "srfmerge", "xtndf", "sweep1", "sweep2", "testcp",
    "testaddkn", "xtra", "dup", "writeslc", "contour", "sect", "refl", "horizon", "cob", "measure",
    "divide", "proj", "fltc", "rule", "loft", "cloft", "cintrp", "flatsrf", "writeOBJFile", "rb",
    "ffblend", "ffb", "ss",
};

// The application's commands, by the module that owns each handler; 1 marks
// the transparent ones.
const Row kApplication[] = {
    // 1.102
    {"Help", 1},
    // 1.105
    {"PrintUndo", 0}, {"Undo", 0}, {"U", 0}, {"Redo", 0}, {"ClearUndo", 0}, {"NumUndo", 0},
    // 1.107
    {"Exit", 0},
    // 1.111
    {"Menu", 0},
    // 1.124
    {"CurvaSrf", 0}, {"pcrvlen", 0}, {"Angle", 0}, {"TestFrame", 0}, {"TestZClip", 1},
    {"TestRefit", 0}, {"WriteBadObjects", 0}, {"SelectBadObjects", 0}, {"DebugDatabase", 0},
    {"Debug", 1}, {"TestMaxSpeed", 0}, {"commands", 0}, {"dumpclasses", 0}, {"break", 1},
    // 3.104
    {"FreezeAll", 0}, {"ThawAll", 0}, {"HideAll", 0}, {"ShowAll", 0}, {"Hide", 0}, {"Show", 0},
    {"Freeze", 0}, {"Thaw", 0}, {"ChangeLayer", 0}, {"SetLayer", 0}, {"SortLayers", 0},
    {"Layer", 0},
    // 3.106
    {"SetHotspot", 0}, {"Spotlight", 0},
    // 3.107
    {"Point", 0},
    // 3.108
    {"Polyline", 0}, {"Pline", 0}, {"Lines", 0},
    // 3.120
    {"PointsOn", 0}, {"PointsOff", 0},
    // 3.121
    {"MeshDensity", 0},
    // 3.122
    {"oldmesh", 0},
    // 3.123
    {"MeshToNurb", 0}, {"ClearMesh", 0}, {"CurveSeam", 0}, {"Mesh", 0}, {"MeshOptions", 0},
    // 3.124
    {"CreatePCurves", 0},
    // 0.4
    {"NextViewport", 0}, {"PrevViewport", 0}, {"ZoomIn", 0}, {"ZoomOut", 0}, {"ShowGrid", 0},
    {"TestRegenSpeed", 0}, {"TestBlitSpeed", 0}, {"zbuffer", 0}, {"SelectLayer", 0},
    {"SelMesh", 0}, {"SelPoint", 0}, {"SelCurve", 0}, {"SelSurface", 0}, {"SelSolid", 0},
    {"SelLight", 0}, {"SwapView", 0}, {"NewViewport", 0}, {"3View", 0}, {"4View", 0},
    {"ViewInfo", 0}, {"3Cplane", 0}, {"VCplane", 0}, {"NamedViews", 0}, {"NamedView", 0},
    {"NamedCplanes", 0}, {"NamedCplane", 0}, {"Delete", 0}, {"DeleteAll", 0}, {"All", 0},
    {"None", 0}, {"Invert", 0}, {"w", 0}, {"c", 0}, {"SelectConnected", 0}, {"zm", 1}, {"rm", 1},
    {"pan", 1}, {"z", 1}, {"ze", 1}, {"zea", 1}, {"zs", 1}, {"zsa", 1}, {"ZoomX", 1},
    {"PlaceTarget", 0}, {"PlaceCameraTarget", 0}, {"PanLeft", 0}, {"PanRight", 0}, {"PanUp", 0},
    {"PanDown", 0}, {"RotateLeft", 0}, {"RotateRight", 0}, {"RotateUp", 0}, {"RotateDown", 0},
    {"Top", 1}, {"Bottom", 1}, {"Left", 1}, {"Right", 1}, {"Front", 1}, {"Back", 1},
    {"ViewCplaneTop", 1}, {"Plan", 1}, {"ViewCplaneBottom", 1}, {"ViewCplaneLeft", 1},
    {"ViewCplaneRight", 1}, {"ViewCplaneFront", 1}, {"ViewCplaneBack", 1}, {"CplaneTop", 0},
    {"CplaneFront", 0}, {"CplaneRight", 0}, {"CplaneObject", 0}, {"CplaneView", 0},
    {"RotateCplaneX", 0}, {"RotateCplaneY", 0}, {"RotateCplaneZ", 0}, {"RotateCplaneNegX", 0},
    {"RotateCplaneNegY", 0}, {"RotateCplaneNegZ", 0}, {"CplaneX", 0}, {"CplaneZ", 0},
    {"CplaneOrigin", 0}, {"GridSize", 0}, {"GridThick", 0}, {"GridSections", 0}, {"GridSnap", 1},
    {"Ortho", 1}, {"s", 1}, {"Snap", 1}, {"o", 1}, {"SnapSize", 1}, {"Osnap", 1}, {"Nosnap", 0},
    {"ProjectOsnap", 1}, {"OrthoAngle", 1},
    // 0.10
    {"DupEdge", 0}, {"Divide", 0}, {"Attach", 0}, {"AttachEnd", 0}, {"ShowDer", 0},
    {"TestCircle", 0}, {"SrfBlend", 0}, {"ClosePoint", 0}, {"Pipe", 0}, {"EndBulge", 0},
    {"ZBufferSketch", 0}, {"ZBufferPoints", 0}, {"ZBufferSrf", 0}, {"ExtendSrfPt", 0},
    {"ExtendSrf", 0}, {"Dir", 0}, {"SelSrfPoints", 0}, {"Mscribe", 1}, {"MscribeOff", 1},
    {"PauseMscribe", 1}, {"MscribeSketch", 0}, {"PerpLine", 0}, {"Vline", 0}, {"Normal", 0},
    {"LineTT", 0}, {"LinePP", 0}, {"TanLine", 0}, {"Bisector", 0}, {"CLine", 0}, {"CArc", 0},
    {"CArcPt", 0}, {"InsertKnot", 0}, {"InsertKnotSrf", 0}, {"Partials", 0}, {"CurveBlend", 0},
    {"CurveBlendPerp", 0}, {"Chamfer", 0}, {"Fillet", 0}, {"Curvature", 0}, {"QCurvature", 0},
    {"Trim", 0}, {"Split", 0}, {"Extend", 0}, {"Test", 0}, {"FixCurveEnd", 0}, {"OldSweep", 0},
    {"Array", 0}, {"ArrayPolar", 0}, {"ArrayCurve", 0}, {"Align", 0}, {"Twist", 0}, {"Mirror", 0},
    {"Rotate3D", 0}, {"Sculpt", 0}, {"ExtrudeCrvToPt", 0}, {"SrfSum", 0}, {"SrfPoints", 0},
    {"EdgeSrf", 0}, {"CircleTTR", 0}, {"ArcTTR", 0}, {"IntersectCrv", 0}, {"Flowline", 0},
    {"Offset", 0}, {"Helix", 0}, {"Spiral", 0}, {"Conic", 0}, {"PConic", 0}, {"InterpCrv", 0},
    {"InterpCrvSrf", 0}, {"CurveSketch", 0}, {"CurveSketchSrf", 0}, {"Plane", 0}, {"VPlane", 0},
    {"3plane", 0}, {"cylinder", 0}, {"cone", 0}, {"tcone", 0}, {"box", 0}, {"3box", 0},
    {"Sphere", 0}, {"Arc", 0}, {"Line", 0}, {"Ellipse", 0}, {"Ellipsoid", 0}, {"Polygon", 0},
    {"PolygonEdge", 0}, {"Rectangle", 0}, {"VRectangle", 0}, {"3Rectangle", 0}, {"2Sphere", 0},
    {"3Sphere", 0}, {"Tube", 0}, {"Torus", 0}, {"PolarSphere", 0}, {"3Arc", 0}, {"3Circle", 0},
    {"2Circle", 0}, {"DirArc", 0}, {"CircleTTT", 0}, {"Copy", 0}, {"Move", 0}, {"M", 0},
    {"Rotate", 0}, {"Scale", 0}, {"Bend", 0}, {"Taper", 0}, {"Shear", 0}, {"Text", 0},
    {"Stretch", 0}, {"Curve", 0}, {"CurveEdit", 0}, {"Circle", 0}, {"Extrude", 0},
    // 0.11
    {"New", 0}, {"Save", 0}, {"SaveAs", 0}, {"Open", 0}, {"Merge", 0}, {"Import", 0},
    {"Export", 0},
    // 0.13
    {"AnnotateDot", 0}, {"AnnotateArrow", 0}, {"AnnotateArrowhead", 0}, {"kvtest", 0}, {"QWMF", 0},
    {"WMF", 0}, {"SetWMFRes", 0}, {"SetWMFFont", 0}, {"SetBumpFactor", 0}, {"PictureFrame", 0},
    {"RenderEdges", 0}, {"RenderCurves", 0}, {"RenderKVEdges", 0}, {"Display", 0}, {"Print", 0},
    {"PrintSetup", 0}, {"AdjustBitmap", 0}, {"MoveTrace", 0}, {"ScaleTrace", 0}, {"EndTrace", 0},
    {"testcolor", 0}, {"TraceBitmap", 0}, {"QRender1", 0}, {"QRender", 0}, {"QRenderAll", 0},
    {"Render", 0}, {"RenderOptions", 0}, {"Texture", 0},
    // 0.14
    {"toolbox", 0}, {"OpenWS", 0}, {"SaveWS", 0}, {"SaveWSAs", 0},
};

// clang-format on

// Application commands whose names the family also has.
const char* const kHidden[] = {"Align", "Conic", "Dir",    "Divide", "Ellipse", "Flowline", "Helix",
                               "Help",  "Mesh",  "Offset", "Print",  "Scale",   "Split",    "Trim"};

// Two names of one application handler.
const std::pair<const char*, const char*> kAliases[] = {
    {"ViewCplaneTop", "Plan"},
    {"s", "Snap"},
    {"Polyline", "Pline"},
    {"NamedViews", "NamedView"},
    {"NamedCplanes", "NamedCplane"},
    {"Undo", "U"},
    {"Merge", "Import"},
    {"Move", "M"},
};

std::string Lower(std::string s)
{
    for (char& c : s) c = (char)std::tolower((unsigned char)c);
    return s;
}

std::string Join(const std::vector<std::string>& names)
{
    std::string s;
    for (const std::string& n : names) s += (s.empty() ? "" : " ") + n;
    return s.empty() ? "(none)" : s;
}

// One registration: its name and transparency.
using Reg = std::pair<std::string, int>;

// The four groups: the mesh class's, the kernel-object class's, the
// family's and the application's.
std::vector<std::vector<Reg>> ExpectedGroups()
{
    std::vector<std::vector<Reg>> g(4);
    for (const char* n : kMeshClass) g[0].push_back({n, 0});
    for (const char* n : kKernelClass) g[1].push_back({n, 0});
    for (const char* n : kFamily) {
        g[2].push_back({n, 0});
        g[2].push_back({std::string("qm") + n, 0});
    }
    for (const Row& r : kApplication) g[3].push_back({r.name, r.transparent});
    return g;
}

// The registry, oldest first.
std::vector<COMMAND*> RegistryOldestFirst()
{
    std::vector<COMMAND*> out;
    for (COMMAND* c = CommandList; c; c = c->older) out.push_back(c);
    std::reverse(out.begin(), out.end());
    return out;
}

// The registry read oldest first against two runs: the family's 220, then
// everything else (the classes' commands join their folders' tables, so
// they come among the application's).  Each record is taken from the run it
// is in or the later one, never the earlier; what neither holds is extra,
// what is left in them is missing.
constexpr int kFamilyRun = 0, kOtherRun = 1;

struct Reading {
    std::map<COMMAND*, int> run;  // the run each record was taken from
    std::vector<std::string> extra;
    std::vector<std::string> missing;
};

Reading ReadRegistry()
{
    Reading r;
    const auto groups = ExpectedGroups();
    std::vector<std::multiset<Reg>> left(2);
    for (size_t g = 0; g < groups.size(); ++g)
        left[g == 2 ? kFamilyRun : kOtherRun].insert(groups[g].begin(), groups[g].end());
    int at = 0;
    for (COMMAND* c : RegistryOldestFirst()) {
        const Reg reg{c->name, c->transparent};
        int g = at;
        while (g < 2 && !left[g].count(reg)) ++g;
        if (g == 2) {
            r.extra.push_back(reg.first + (reg.second ? "*" : ""));
            continue;
        }
        left[g].erase(left[g].find(reg));
        r.run[c] = at = g;
    }
    for (const auto& g : left)
        for (const Reg& reg : g) r.missing.push_back(reg.first + (reg.second ? "*" : ""));
    return r;
}

// The registration of a name in a run (the newest there), or null.
COMMAND* InRun(const Reading& r, const std::string& name, int run)
{
    for (COMMAND* c = CommandList; c; c = c->older)
        if (Lower(c->name) == Lower(name) && r.run.count(c) && r.run.at(c) == run) return c;
    return nullptr;
}

}  // namespace

class CommandTable : public AppTest {};

// The fixture's own arithmetic first: the groups add up as the table says.
TEST_F(CommandTable, TheRegistryHoldsEveryRegistrationOfTheTable)
{
    const auto groups = ExpectedGroups();
    ASSERT_EQ(groups[0].size() + groups[1].size() + groups[2].size() + groups[3].size(), 532u);
    ASSERT_EQ(groups[3].size(), 296u);
    std::set<std::string> names;
    int transparent = 0;
    for (const auto& g : groups)
        for (const Reg& reg : g) {
            names.insert(Lower(reg.first));
            transparent += reg.second;
        }
    ASSERT_EQ(names.size(), 518u);
    ASSERT_EQ(transparent, 38);

    const Reading r = ReadRegistry();
    EXPECT_TRUE(r.missing.empty())
        << r.missing.size() << " missing (an asterisk: transparent): " << Join(r.missing);
    EXPECT_TRUE(r.extra.empty()) << r.extra.size()
                                 << " registered but not in the table, or out of order: "
                                 << Join(r.extra);
    std::set<std::string> registered;
    int registered_transparent = 0, count = 0;
    for (COMMAND* c = CommandList; c; c = c->older) {
        registered.insert(Lower(c->name));
        registered_transparent += c->transparent;
        ++count;
    }
    EXPECT_EQ(count, 532);
    EXPECT_EQ(registered.size(), 518u);
    EXPECT_EQ(registered_transparent, 38);
}

// The fourteen names the family shares with the application run the
// application's command; their qm names, in any letter case, the family's.
TEST_F(CommandTable, SharedNamesReachTheApplicationAndQmNamesTheFamily)
{
    const Reading r = ReadRegistry();
    std::vector<std::string> wrong;
    for (const char* name : kHidden) {
        SCOPED_TRACE(name);
        COMMAND* app = InRun(r, name, kOtherRun);
        COMMAND* family = InRun(r, name, kFamilyRun);
        if (!app || !family) {
            wrong.push_back(std::string(name) + (app ? "" : " (application)") +
                            (family ? "" : " (family)"));
            continue;
        }
        for (const std::string& n : {std::string(name), Lower(name)})
            EXPECT_EQ(FindCommand(n.c_str()), app) << n;
        std::string upper = "QM" + std::string(name);
        for (char& c : upper) c = (char)std::toupper((unsigned char)c);
        for (const std::string& qm : {"qm" + Lower(name), upper, "qM" + std::string(name)}) {
            COMMAND* c = FindCommand(qm.c_str());
            if (!c) {
                wrong.push_back(qm);
                continue;
            }
            EXPECT_EQ(r.run.count(c) ? r.run.at(c) : -1, kFamilyRun) << qm;
            EXPECT_EQ(c->handler, family->handler) << qm;
            EXPECT_NE(c->handler, app->handler) << qm;
        }
    }
    EXPECT_TRUE(wrong.empty()) << "not registered: " << Join(wrong);
    // By name: the application's Trim is not the family's.
    ASSERT_NE(FindCommand("qmtrim"), nullptr);
    EXPECT_EQ(FindCommand("qmtrim")->handler, qmtrim);
    EXPECT_NE(FindCommand("Trim")->handler, qmtrim);
}

// Each alias pair of the application, and each plain name of the family with
// its qm alias, runs one handler.
TEST_F(CommandTable, AliasesShareOneHandler)
{
    const Reading r = ReadRegistry();
    std::vector<std::string> wrong;
    for (const auto& [a, b] : kAliases) {
        COMMAND* ca = FindCommand(a);
        COMMAND* cb = FindCommand(b);
        if (!ca || !cb || ca == cb || ca->handler != cb->handler)
            wrong.push_back(std::string(a) + "/" + b);
    }
    EXPECT_NE(FindCommand("U")->handler, FindCommand("Redo")->handler);
    for (const char* n : kFamily) {
        COMMAND* plain = InRun(r, n, kFamilyRun);
        COMMAND* qm = InRun(r, std::string("qm") + n, kFamilyRun);
        if (!plain || !qm || plain->handler != qm->handler)
            wrong.push_back(std::string(n) + "/qm" + n);
    }
    EXPECT_TRUE(wrong.empty()) << "pairs without one handler: " << Join(wrong);
    // Typed, the short names run their long ones.
    EXPECT_EQ(FindCommand("u")->handler, FindCommand("Undo")->handler);
    EXPECT_EQ(FindCommand("m")->handler, FindCommand("Move")->handler);
    EXPECT_EQ(FindCommand("import")->handler, FindCommand("Merge")->handler);
}

// The real program, headless, lists its registry on standard output newest
// first: the reverse of the order start-up registered the table in, the
// family's commands last.
TEST_F(CommandTable, CommandsListsTheRegistryNewestFirst)
{
    namespace fs = std::filesystem;
    std::string folder = (fs::temp_directory_path() / "bront-cmdtable-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string exe = folder + "/bront";
    std::error_code ec;
    fs::create_hard_link(BRONT_EXE, exe, ec);
    if (ec) fs::copy_file(BRONT_EXE, exe, ec);
    ASSERT_FALSE(ec) << ec.message();
    {
        FILE* f = fopen((folder + "/script.txt").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs("commands\n", f);
        fclose(f);
    }
    const std::string cmd =
        "cd '" + folder + "' && ./bront --headless --screen 640x480 < script.txt 2> stderr.txt";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    const int status = pclose(p);
    fs::remove_all(folder, ec);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    std::vector<std::string> lines;
    for (size_t a = 0; a <= out.size();) {
        size_t b = out.find('\n', a);
        if (b == std::string::npos) b = out.size();
        lines.push_back(out.substr(a, b - a));
        a = b + 1;
    }
    // "Command: commands", a blank line, the names, a blank line.
    auto at = std::find(lines.begin(), lines.end(), "Command: commands");
    ASSERT_NE(at, lines.end()) << out.substr(0, 400);
    ASSERT_GT(lines.end() - at, 2);
    EXPECT_EQ(*(at + 1), "");
    std::vector<std::string> listed;
    for (auto it = at + 2; it != lines.end() && !it->empty(); ++it) listed.push_back(*it);

    // The registry of this program, newest first, is what the other one
    // printed.
    std::vector<std::string> newest_first;
    for (COMMAND* c = CommandList; c; c = c->older) newest_first.push_back(c->name);
    EXPECT_EQ(listed, newest_first);
    // Oldest first it is the family, then the rest: the family's names
    // close the list.
    std::vector<std::string> wrong;
    std::multiset<std::string> family, got;
    for (const char* n : kFamily) family.insert(n), family.insert(std::string("qm") + n);
    for (size_t i = 0; i < std::min(family.size(), listed.size()); ++i)
        got.insert(listed[listed.size() - 1 - i]);
    std::set_difference(family.begin(), family.end(), got.begin(), got.end(),
                        std::back_inserter(wrong));
    EXPECT_TRUE(wrong.empty()) << "the family's names not at the end: " << Join(wrong);
    EXPECT_EQ(listed.size(), 532u);
}

namespace {

// The command typed at Line's prompt runs through this wrapper, so that
// the test knows when it has returned.
COMMANDPROC g_inner_handler = nullptr;
int g_inner_running = 0;
int g_inner_calls = 0;
int InnerWrapper()
{
    ++g_inner_calls;
    ++g_inner_running;
    const int rc = g_inner_handler();
    --g_inner_running;
    return rc;
}

// Line alone waits for its first point.
bool LineWaits()
{
    return CommandDepth == 1 && CurrentCommand == FindCommand("Line") && g_inner_running == 0;
}

}  // namespace

class CommandsInsideLine : public AppTest {
protected:
    // Starts Line, types `name` at its first prompt, cancels whatever the
    // command asks until Line's prompt is back, then finishes the line.
    // The console text; *line_waited tells whether Line's prompt came back.
    std::string Inside(const char* name, bool* line_waited)
    {
        const size_t from = ConsoleLines().size() - 1;
        COMMAND* inner = FindCommand(name);
        if (!inner) {
            ADD_FAILURE() << name << " is unknown";
            return "";
        }
        g_inner_handler = inner->handler;
        g_inner_calls = 0;
        inner->handler = InnerWrapper;
        *line_waited = false;
        bool* waited = line_waited;
        int* tries = &tries_;
        tries_ = 0;
        headless::Type("Line\r");
        headless::Type((std::string(name) + "\r").c_str(), headless::After(50));
        // Each look at the prompt either cancels what the command asks or,
        // with Line's prompt back, gives Line its two points.
        std::function<void()> look;
        look = [waited, tries, &look]() {
            if (CommandDepth == 0) return;
            if (LineWaits()) {
                *waited = true;
                headless::Type("0,0,0\r");
                headless::Type("3,4,0\r", headless::After(50));
                return;
            }
            if (++*tries > 12) return;
            if (*tries > 6)
                headless::KeyDown(VK_ESCAPE), headless::KeyUp(VK_ESCAPE);
            else
                headless::Type("!\r");
            headless::Run(look, headless::After(50));
        };
        headless::Run(look, headless::After(100));
        Settle();
        inner->handler = g_inner_handler;
        return ConsoleTextFrom(from);
    }
    int tries_ = 0;
};

namespace {

int CountObjects()
{
    int n = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) ++n;
    return n;
}

}  // namespace

// A transparent command runs at Line's prompt and Line goes on to take its
// points; a plain one is refused as an answer.
TEST_F(CommandsInsideLine, TransparentCommandsRunPlainOnesAnswer)
{
    headless::SetStrict(false);  // dialogs the commands open are cancelled
    std::vector<std::string> stopped, refused;
    for (const Row& row : kApplication) {
        if (!row.transparent) continue;
        SCOPED_TRACE(row.name);
        const int before = CountObjects();
        bool waited = false;
        const std::string text = Inside(row.name, &waited);
        const bool made = CountObjects() == before + 1;
        if (!waited || !made) stopped.push_back(row.name);
        EXPECT_EQ(g_inner_calls, 1) << text;
        if (text.find("can't run while another command waits") != std::string::npos)
            refused.push_back(row.name);
        EXPECT_EQ(CurrentLine(), "Command: ") << text;
    }
    EXPECT_TRUE(stopped.empty()) << "Line did not go on after: " << Join(stopped);
    EXPECT_TRUE(refused.empty()) << "refused as answers: " << Join(refused);

    // zs leaves Line waiting without a word more.
    {
        const int before = CountObjects();
        bool waited = false;
        const std::string text = Inside("zs", &waited);
        EXPECT_TRUE(waited) << text;
        EXPECT_EQ(tries_, 0) << text;
        EXPECT_EQ(CountObjects(), before + 1) << text;
    }

    // Plain commands: refused with the reason, and Line still takes its points.
    for (const char* name : {"Circle", "DeleteAll", "zbuffer", "qmtrim", "Undo"}) {
        SCOPED_TRACE(name);
        const int before = CountObjects();
        bool waited = false;
        const std::string text = Inside(name, &waited);
        EXPECT_NE(text.find(std::string(name) + " can't run while another command waits for input"),
                  std::string::npos)
            << text;
        EXPECT_TRUE(waited);
        EXPECT_EQ(g_inner_calls, 0) << text;
        EXPECT_EQ(CountObjects(), before + 1) << text;
    }
}

// Every word a menu item queues names a command, except the four that
// name none: those answer as any unknown word does.
TEST_F(CommandTable, EveryMenuWordNamesACommand)
{
    std::vector<std::string> unknown;
    for (int id = 100; id < 1000; ++id) {
        const char* text = MenuItemText(id, nullptr);
        if (!text || !*text || (unsigned char)text[0] == EnterByte) continue;
        std::string word = std::string(text).substr(0, std::string(text).find(' '));
        if (!FindCommand(word.c_str())) unknown.push_back(std::to_string(id) + ":" + word);
    }
    // The answer words of the snap and selection items are taken by the
    // running command, not the registry.
    std::vector<std::string> commands_unknown;
    for (const std::string& u : unknown) {
        const int id = std::stoi(u);
        int answer = 0;
        MenuItemText(id, &answer);
        if (!answer) commands_unknown.push_back(u);
    }
    EXPECT_EQ(Join(commands_unknown), "228:Edit 454:RemoveKnot 458:Rebuild 525:Not_Implemented");
}

namespace {

// The popup of the main menu that holds the item, searched depth first.
HMENU PopupHolding(HMENU menu, int id)
{
    if (!menu) return nullptr;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        HMENU sub = GetSubMenu(menu, i);
        if (sub) {
            if (HMENU found = PopupHolding(sub, id)) return found;
        } else if ((int)GetMenuItemID(menu, i) == id) {
            return menu;
        }
    }
    return nullptr;
}

}  // namespace

// Remove Knots and Smooth / Rebuild name no command and are grey; Object
// Properties and Section Cut stay live to say their word is unknown;
// Named Views opens the named views.
TEST_F(CommandTable, MenuItemsWithoutACommand)
{
    struct {
        int id;
        bool grey;
    } cases[] = {{454, true}, {458, true}, {228, false}, {525, false}, {453, false}, {346, false}};
    for (const auto& c : cases) {
        HMENU popup = PopupHolding(GetMenu(MainWindow), c.id);
        ASSERT_NE(popup, nullptr) << c.id;
        SendMessage(MainWindow, WM_INITMENUPOPUP, (WPARAM)popup, 0);
        EXPECT_EQ((GetMenuState(popup, (UINT)c.id, MF_BYCOMMAND) & MF_GRAYED) != 0, c.grey) << c.id;
    }
    for (const auto& [id, word] : {std::pair{228, "Edit"}, std::pair{525, "Not_Implemented"}}) {
        const size_t from = ConsoleLines().size() - 1;
        PostMessage(MainWindow, WM_COMMAND, MAKEWPARAM(id, 0), 0);
        RunUntilIdle();
        EXPECT_NE(ConsoleTextFrom(from).find(std::string("Unknown Command: ") + word),
                  std::string::npos)
            << ConsoleTextFrom(from);
    }
    std::string title;
    headless::AnswerNextDialog([&title](HWND d) {
        char text[200] = "";
        GetWindowText(d, text, sizeof text);
        title = text;
        SendMessage(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                    (LPARAM)GetDlgItem(d, IDCANCEL));
    });
    PostMessage(MainWindow, WM_COMMAND, MAKEWPARAM(346, 0), 0);
    RunUntilIdle();
    EXPECT_EQ(title, "Named Views");
}

namespace {

// What the document holds: each object's class, layer, colour, name and,
// for kernel objects, its stream; in no particular order (an undone
// delete puts the objects back in an order of its own).
std::vector<std::string> DocumentState()
{
    std::vector<std::string> out;
    for (HEADER* h = FirstHeader; h; h = h->next) {
        char head[200];
        snprintf(head, sizeof head, "%d %d %d %d %d %s|", h->class_index, h->layer, h->red,
                 h->green, h->blue, h->string ? h->string : "");
        std::string s = head;
        if (KV_OB* ob = GetObjectKvObject(h)) {
            KV_MEMBUF* buf = kv_write_to_buf(ob);
            if (buf) s.append((const char*)buf->data, (size_t)buf->nbytes);
            kv_buf_free(&buf);
        }
        out.push_back(s);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The console's text from the line that is current now, found again after
// the lines have scrolled; all of it once the line has scrolled off.
class ConsoleMark {
public:
    ConsoleMark() : line_(Console ? Console->lines[Console->last_line] : nullptr) {}
    std::string Text() const
    {
        size_t from = 0;
        for (int i = 0; Console && i <= Console->last_line; ++i)
            if (Console->lines[i] == line_) from = (size_t)i;
        return ConsoleTextFrom(from);
    }

private:
    const CONSOLELINE* line_;
};

int AddBumpFace()
{
    KV_FACE* face = cmdtest::BumpFace();
    return face && AddKvObject((KV_OB*)face);
}

}  // namespace

class EveryName : public AppTest {
protected:
    // Types the name, then cancels whatever it asks until no command runs.
    std::string TypeAndCancel(const std::string& name)
    {
        const ConsoleMark mark;
        int* tries = &tries_;
        tries_ = 0;
        headless::Type((name + "\r").c_str());
        std::function<void()> look;
        look = [tries, &look]() {
            if (CommandDepth == 0) return;
            ++*tries;
            if (*tries > 12) return;
            if (*tries > 6)
                headless::KeyDown(VK_ESCAPE), headless::KeyUp(VK_ESCAPE);
            else
                headless::Type("!\r");
            headless::Run(look, headless::After(50));
        };
        headless::Run(look, headless::After(50));
        Settle();
        return mark.Text();
    }
    int tries_ = 0;
};

// Each registered name typed over a small document and cancelled at its
// first question: never unknown, the idle prompt back, and the document as
// it was once what it did is undone.
TEST_F(EveryName, TypedAndCancelledLeavesTheDocument)
{
    headless::SetStrict(false);  // the dialogs and boxes they open are cancelled
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(Folder().c_str()), 0);
    Typed({"Line", "0,0,0", "5,0,0"});
    Typed({"Circle", "10,0,0", "2"});
    RegisterCommand("TestAddBumpFace", AddBumpFace);
    TypeLine("TestAddBumpFace");
    // Undo and U would take back the document's own making.
    TypeLine("ClearUndo");
    ASSERT_EQ(DocumentState().size(), 3u);

    std::vector<std::string> names;
    for (const auto& g : ExpectedGroups())
        for (const Reg& reg : g) names.push_back(reg.first);
    ASSERT_EQ(names.size(), 532u);
    std::vector<std::string> unknown, stuck, changed, unseen;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::vector<std::string> before = DocumentState();
        DocumentModified = 1;  // New, Open and Exit ask first, and are cancelled
        const std::string text = TypeAndCancel(name);
        if (!running_) {
            ADD_FAILURE() << name << " ended the program\n" << text;
            break;
        }
        if (text.find("Unknown Command: " + name) != std::string::npos) unknown.push_back(name);
        // The listing of every name pushes its own line off the console.
        if (text.rfind("Command: " + name, 0) != 0 && name != "commands") unseen.push_back(name);
        if (CurrentLine() != "Command: " || CommandDepth != 0)
            stuck.push_back(name + " [" + CurrentLine() + "]");
        for (int k = 0; k < 3 && DocumentState() != before; ++k) TypeAndCancel("Undo");
        if (DocumentState() != before) changed.push_back(name);
        DebugState = 0;
    }
    EXPECT_EQ(chdir(here), 0);
    EXPECT_TRUE(unknown.empty()) << "unknown: " << Join(unknown);
    EXPECT_TRUE(unseen.empty()) << "typed but not at the command line: " << Join(unseen);
    EXPECT_TRUE(stuck.empty()) << "not back at the idle prompt: " << Join(stuck);
    EXPECT_TRUE(changed.empty()) << "the document changed: " << Join(changed);
}

}  // namespace cmdtable_test
