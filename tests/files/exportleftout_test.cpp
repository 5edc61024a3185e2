// Export at the console over every format and every kind of object: what a
// format cannot hold is named with its count, a selection the format
// cannot hold at all writes no file (an old one stays), and what it can
// hold goes in without a word.
#include "app/app_harness.h"
#include "commands/meshdlg.h"
#include "core/command.h"
#include "core/console.h"
#include "core/frames.h"
#include "core/undo.h"
#include "document/kvobject.h"
#include "document/mesh.h"
#include "document/object.h"
#include "document/point.h"
#include "document/spotlight.h"
#include "files/filecmds.h"
#include "files/stlfile.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_ob.h"
#include "platform/test.h"
#include "platform/win.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace exportleftout_test {

namespace {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;

enum Kind { kCurve, kPoint, kMesh, kLight, kSolid, kOpenFace, kKinds };
const char* const kKindNames[kKinds] = {"curve", "point", "mesh", "light", "closed shell",
                                        "open face"};

struct Format {
    int filter;          // the Export dialog's filter
    const char* ext;
    const char* holds;   // what the message says the format holds
    bool takes[kKinds];  // which kinds the file holds
};

const Format kFormats[] = {
    {1, ".3dm", nullptr, {true, true, true, true, true, true}},
    {2, ".igs", "an IGES file holds curves, faces and shells", {true, false, false, false, true, true}},
    {3, ".obj", "an OBJ file holds faces and shells", {false, false, false, false, true, true}},
    {4, ".dxf", "a DXF file holds faces, shells and meshes", {false, false, true, false, true, true}},
    {5, ".3ds", "a 3DS file holds faces, shells and meshes", {false, false, true, false, true, true}},
    {6, ".raw", "a raw triangle file holds faces, shells and meshes", {false, false, true, false, true, true}},
    {7, ".stl", "an STL file holds closed faces and shells", {false, false, false, false, true, false}},
    {8, ".kv", "a KV file holds curves, faces and shells", {true, false, false, false, true, true}},
};

// How the message names one object of the kind that a format leaves out,
// and whether the format's holding is named with it.
std::string LeftName(Kind k, bool* by_format)
{
    *by_format = true;
    switch (k) {
    case kCurve: return "1 curve";
    case kPoint: return "1 point";
    case kMesh: return "1 mesh";
    case kLight: return "1 light";
    case kOpenFace: *by_format = false; return "1 surface that is not closed";  // STL only
    default: return "?";
    }
}

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string FileText(const std::string& path)
{
    std::string s;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        int c;
        while ((c = fgetc(f)) != EOF) s.push_back((char)c);
        fclose(f);
    }
    return s;
}

HEADER* Added(HEADER* h)
{
    EXPECT_NE(h, nullptr);
    if (!h) return nullptr;
    HookupObject(h);
    RegenObject(h);
    return h;
}

HEADER* AddKv(KV_OB* ob)
{
    EXPECT_NE(ob, nullptr);
    return ob ? Added(NewKvObject(ob)) : nullptr;
}

HEADER* AddKind(Kind k)
{
    const double a[3] = {0, 0, 0}, b[3] = {4, 1, 0};
    switch (k) {
    case kCurve: return AddKv(reinterpret_cast<KV_OB*>(kv_bs_line(a, b, 3)));
    case kPoint: return Added(NewPointObject(b));
    case kMesh: {
        MESHDATA md{};
        EXPECT_TRUE(InitMeshData(&md, 8));
        const double p[3][3] = {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}};
        for (const auto& q : p) AddMeshPoint(&md, q);
        const int32_t f[3] = {0, 1, 2};
        AddMeshFace(&md, f);
        MESHOBJ* m = MakeMeshObject(&md);
        FreePointArrays(&md);
        return m ? Added(&m->header) : nullptr;
    }
    case kLight: {
        CYLINDERREC cone{};
        cone.circle.frame.xaxis[0] = 1;
        cone.circle.frame.yaxis[1] = 1;
        cone.circle.radius = 1;
        cone.height = 3;
        return Added(NewSpotlightObject(&cone));
    }
    case kSolid: {
        const double P[3] = {1, 2, 3}, D[3] = {2, 3, 4};
        return AddKv(reinterpret_cast<KV_OB*>(kv_bld_box_shell(P, D)));
    }
    case kOpenFace: {
        const double p00[3] = {0, 0, -2}, p10[3] = {3, 0, -2}, p11[3] = {3, 3, -2}, p01[3] = {0, 3, -2};
        return AddKv(reinterpret_cast<KV_OB*>(kv_face_from_srf(kv_srf_bilinear_4pt(p00, p10, p11, p01))));
    }
    default: return nullptr;
    }
}

// The meshing dialog answered OK by a timer while it is open.
void CALLBACK AnswerMeshDialog(HWND, UINT, UINT_PTR, DWORD)
{
    if (MeshDialogWindow)
        SendMessage(MeshDialogWindow, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                    (LPARAM)GetDlgItem(MeshDialogWindow, IDOK));
}

class ExportLeftOut : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        RunUntilIdle();
        timer_ = SetTimer(nullptr, 0, 10, AnswerMeshDialog);
    }
    void TearDown() override
    {
        KillTimer(nullptr, timer_);
        AppTest::TearDown();
    }
    void Empty()
    {
        FreeAllObjects();
        ClearUndoList();
    }
    // Export by the format's filter to the name: the console text.
    std::string Export(const Format& f, const std::string& name, bool stl_dialog)
    {
        ExportFilterIndex = f.filter;
        headless::AnswerNextFileDialog(name.c_str());
        if (stl_dialog)
            headless::AnswerNextDialog([](HWND d) {
                SendMessage(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(d, IDOK));
            });
        const size_t from = ConsoleLines().size() - 1;
        QueueCommand("Export");
        RunUntilIdle();
        return ConsoleTextFrom(from);
    }
    UINT_PTR timer_ = 0;
};

// Each format with each kind of object, once beside a closed shell that
// every format takes (the file is written, the kind named when left out)
// and once alone (a kind the format cannot hold writes no file).
TEST_F(ExportLeftOut, EveryFormatByEveryKindOfObject)
{
    const std::string dir = Folder() + "/";
    int n = 0;
    for (const Format& f : kFormats)
        for (int k = 0; k < kKinds; ++k)
            for (int alone = 0; alone < 2; ++alone) {
                const Kind kind = static_cast<Kind>(k);
                if (alone && kind == kSolid) continue;
                SCOPED_TRACE(std::string(f.ext) + ", " + kKindNames[k] + (alone ? " alone" : " beside a solid"));
                Empty();
                std::vector<HEADER*> chosen{AddKind(kind)};
                if (!alone && kind != kSolid) chosen.push_back(AddKind(kSolid));
                AddKind(kCurve);  // never selected: never counted
                for (HEADER* h : chosen) {
                    ASSERT_NE(h, nullptr);
                    h->flags |= kHeaderSelected;
                }
                const bool written = !alone || f.takes[k];
                const bool stl = f.filter == 7;
                // The STL writer names a selection of no solids in a box.
                const bool stl_box = stl && !f.takes[k];
                const std::string path = dir + "out" + std::to_string(n++) + f.ext;
                // A file already there (replaced, the dialog asked) is kept
                // when nothing is written.
                FILE* old = fopen(path.c_str(), "wb");
                ASSERT_NE(old, nullptr);
                fputs("old", old);
                fclose(old);
                headless::AnswerNextMessageBox(IDYES);
                if (stl_box) headless::AnswerNextMessageBox(IDOK);
                const std::string printed = Export(f, path, stl && written);
                EXPECT_EQ(FileText(path) != "old", written) << printed;
                if (f.takes[k]) {
                    EXPECT_EQ(printed.find("Left out of"), std::string::npos) << printed;
                    EXPECT_EQ(printed.find("Nothing was written"), std::string::npos) << printed;
                    continue;
                }
                bool by_format = true;
                const std::string what = LeftName(kind, &by_format);
                const std::string tail =
                    by_format && f.holds ? what + " (" + f.holds + ").\n" : what + ".\n";
                const std::string line =
                    (written ? "Left out of " : "Nothing was written to ") + path + ": " + tail;
                EXPECT_NE(printed.find(line), std::string::npos) << line << "\n---\n" << printed;
            }
}

// Several kinds left out at once are counted in one line; Save As says the
// same of the whole document.
TEST_F(ExportLeftOut, CountsOfSeveralKindsInOneLine)
{
    const std::string dir = Folder() + "/";
    for (Kind k : {kCurve, kCurve, kPoint, kLight, kLight, kLight, kSolid, kMesh})
        AddKind(k)->flags |= kHeaderSelected;
    std::string printed = Export(kFormats[3], dir + "many.dxf", false);
    EXPECT_NE(printed.find("Left out of " + dir +
                           "many.dxf: 2 curves, 1 point and 3 lights (a DXF file holds faces, "
                           "shells and meshes).\n"),
              std::string::npos)
        << printed;
    const size_t from = ConsoleLines().size() - 1;
    QueueCommand(("SaveAs " + dir + "all.obj").c_str());
    RunUntilIdle();
    printed = ConsoleTextFrom(from);
    EXPECT_NE(printed.find("Left out of " + dir +
                           "all.obj: 2 curves, 1 point, 1 mesh and 3 lights (an OBJ file holds "
                           "faces and shells).\n"),
              std::string::npos)
        << printed;
    EXPECT_TRUE(Exists(dir + "all.obj"));
    // An empty document gives no exchange file, but a model file still.
    Empty();
    for (const char* name : {"empty.igs", "empty.3dm"}) {
        const size_t at = ConsoleLines().size() - 1;
        QueueCommand(("SaveAs " + dir + name).c_str());
        RunUntilIdle();
        const bool model = std::string(name) == "empty.3dm";
        EXPECT_EQ(Exists(dir + name), model) << ConsoleTextFrom(at);
        if (!model) {
            EXPECT_NE(ConsoleTextFrom(at).find("Nothing was written to " + dir + name +
                                               ": there are no objects to write.\n"),
                      std::string::npos)
                << ConsoleTextFrom(at);
        }
    }
}

}  // namespace

}  // namespace exportleftout_test
