// IGES files read whole and right through Open, Import and readiges on the
// running program: damaged files refused whole (the file and the reason
// named, the document compared before and after), files of subordinate
// entities only read from their roots, faces that could not be trimmed
// named by entity, the file's unit named, and a box saved with its faces
// grouped by a 184 and read back; the header names the file saved.
#include "bront_test_paths.h"
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "../gk/iges_fixture.h"
#include "app/app_harness.h"
#include "core/globals.h"
#include "core/undo.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "document/layer.h"
#include "document/object.h"
#include "files/filecmds.h"
#include "gk/iges/igesr.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/mass/kv_mass_props.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/kv_types.h"
#include "platform/test.h"
#include "platform/win.h"

namespace igesread_test {

using apptest::AppTest;

std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void PutText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string PeerFile(const char* name)
{
    return FileText(std::string(BRONT_TEST_DATA) + "/iges/" + name);
}

// Every object's class and kernel box, the layers, the name, the undo
// steps and the modified flag: what a refused file must leave alone.
std::string Signature()
{
    std::ostringstream s;
    for (HEADER* h = FirstHeader; h; h = h->next) {
        s << h->class_index << ':';
        if (KV_OB* ob = GetObjectKvObject(h)) {
            s << kv_type(ob);
            if (const KV_BOX* b = kv_obj_box(ob))
                for (int a = 0; a < 3; ++a) s << ' ' << b->min[a] << ' ' << b->max[a];
        }
        s << '\n';
    }
    s << "layers " << LayerCount() << " name " << ModelFileName << " undo " << UndoList.count
      << " modified " << DocumentModified;
    return s.str();
}

// The faces the document holds (shells face by face) and their areas.
std::vector<double> FaceAreas()
{
    std::vector<double> areas;
    auto add = [&](KV_FACE* f) {
        double a = 0, err = 0;
        kv_area_face(f, 0, 1e-9, &a, &err);
        areas.push_back(a);
    };
    for (HEADER* h = FirstHeader; h; h = h->next) {
        KV_OB* ob = GetObjectKvObject(h);
        if (kv_type(ob) == KV_FACE_ID) add(reinterpret_cast<KV_FACE*>(ob));
        if (kv_type(ob) == KV_SHELL_ID) {
            KV_SHELL* sh = reinterpret_cast<KV_SHELL*>(ob);
            KV_FACE* f = sh->face0;
            do {
                add(f);
                f = f->next;
            } while (f && f != sh->face0);
        }
    }
    return areas;
}

double Sum(const std::vector<double>& v)
{
    double s = 0;
    for (double a : v) s += a;
    return s;
}

class IgesRead : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        RunUntilIdle();
        WritePrivateProfileString("IGES", "Current", nullptr, SettingsPath);
        WritePrivateProfileString("IGES", "CreateImportLog", nullptr, SettingsPath);
    }
    std::string Path(const std::string& name) const { return Folder() + "/" + name; }

    // A document of one box shell, not modified.
    void MakeBox()
    {
        const double P[3] = {0, 0, 0}, D[3] = {10, 20, 30};
        HEADER* h = NewKvObject(reinterpret_cast<KV_OB*>(kv_bld_box_shell(P, D)));
        ASSERT_NE(h, nullptr);
        HookupObject(h);
        DocumentModified = 0;
    }
    // Open, Import or readiges of the file; the console text.
    std::string Read(const std::string& how, const std::string& path)
    {
        if (how == "readiges") {
            headless::AnswerNextFileDialog(path.c_str());
            for (int i = 0; i < 4; ++i) headless::AnswerNextMessageBox(IDNO);
            return Typed({"readiges"});
        }
        return Typed({how + " \"" + path + "\""});
    }
};

// The records of a file of 81-byte records, and the file again.
std::vector<std::string> Records(const std::string& file)
{
    std::vector<std::string> r;
    for (size_t i = 0; i + 81 <= file.size(); i += 81) r.push_back(file.substr(i, 81));
    return r;
}

std::string Joined(const std::vector<std::string>& records)
{
    std::string s;
    for (const std::string& r : records) s += r;
    return s;
}

// Columns [from, from + width) of record i replaced by text right-justified.
std::string WithField(const std::string& file, int i, int from, int width, const std::string& text)
{
    std::vector<std::string> r = Records(file);
    std::string field = text;
    field.insert(0, static_cast<size_t>(width) - field.size(), ' ');
    r[static_cast<size_t>(i)].replace(static_cast<size_t>(from), static_cast<size_t>(width), field);
    return Joined(r);
}

// The index of the first record of a section, and of its last.
int FirstOf(const std::string& file, char letter)
{
    const std::vector<std::string> r = Records(file);
    for (size_t i = 0; i < r.size(); ++i)
        if (r[i][72] == letter) return static_cast<int>(i);
    return -1;
}

// The last trimmed surface's pointer to its boundary set past the end of
// the directory, in its parameter text.
std::string BoundaryPointerPastTheEnd(const std::string& file)
{
    std::vector<std::string> r = Records(file);
    for (size_t i = r.size(); i-- > 0;) {
        if (r[i][72] != 'P' || r[i].rfind("144,", 0) != 0) continue;
        std::string text = r[i].substr(0, 64);
        const size_t end = text.find(';');
        const size_t comma = text.rfind(',', end);
        text.replace(comma + 1, end - comma - 1, "9999");
        text.resize(64, ' ');
        r[i] = text + r[i].substr(64);
        break;
    }
    return Joined(r);
}

// Each kind of damage to the peer's box (six trimmed faces), through
// Open, Import and readiges: refused whole with the file and the reason
// named, the document as it was.
TEST_F(IgesRead, DamagedFilesAreRefusedWhole)
{
    const std::string good = PeerFile("peer_box_faces.igs");
    const int d = FirstOf(good, 'D'), p = FirstOf(good, 'P'), t = FirstOf(good, 'T');
    ASSERT_GT(d, 0);
    ASSERT_GT(p, d);
    ASSERT_GT(t, p);
    const struct {
        const char* name;
        std::string file;
        const char* reason;
    } rows[] = {
        {"cut inside a parameter line", good.substr(0, static_cast<size_t>(t - 2) * 81 + 30),
         "the file is cut short"},
        {"parameter pointer negative", WithField(good, d + 18, 8, 8, "-10"),
         "entity D19 (type 144) points to parameter record -10"},
        {"matrix pointer past the end", WithField(good, d + 18, 48, 8, "999"),
         "entity D19 (type 144) has a transformation matrix pointer of 999"},
        {"boundary pointer past the end", BoundaryPointerPastTheEnd(good), "(type 144) cannot be read"},
        {"parameter line count past the end", WithField(good, d + 19, 24, 8, "99"),
         "entity D19 (type 144) takes 99 parameter records"},
        {"no Terminate section", good.substr(0, static_cast<size_t>(t) * 81), "it has no Terminate record"},
        {"Terminate counts past the end", WithField(good, t, 25, 7, "     50"),
         "its Terminate record counts 50 Parameter records where the file holds 49"},
    };
    for (const auto& row : rows) {
        const std::string path = Path(std::string(row.name) + ".igs");
        PutText(path, row.file);
        for (const char* how : {"Open", "Import", "readiges"}) {
            SCOPED_TRACE(std::string(row.name) + " through " + how);
            FreeAllObjects();
            ClearUndoList();
            MakeBox();
            const std::string before = Signature();
            const std::string said = Read(how, path);
            EXPECT_EQ(Signature(), before);
            EXPECT_NE(said.find("Unable to read IGES file " + path + ": "), std::string::npos) << said;
            EXPECT_NE(said.find(row.reason), std::string::npos) << said;
            EXPECT_EQ(said.find("Imported"), std::string::npos) << said;
        }
    }
    // The undamaged file reads its six faces.
    FreeAllObjects();
    PutText(Path("good.igs"), good);
    Read("Import", Path("good.igs"));
    const std::vector<double> areas = FaceAreas();
    EXPECT_EQ(areas.size(), 6u);
    EXPECT_NEAR(Sum(areas), 2200, 1e-6);
}

// A B-rep whose every entity is flagged subordinate: the solid, the one
// root, read with the line that says so (a cylinder, radius 3, height 5).
TEST_F(IgesRead, SubordinateOnlyFilesReadTheirRoots)
{
    const std::string path = Path("sub.igs");
    PutText(path, PeerFile("peer_subordinate_brep.igs"));
    for (const char* how : {"Import", "readiges"}) {
        SCOPED_TRACE(how);
        FreeAllObjects();
        const std::string said = Read(how, path);
        EXPECT_NE(said.find("Every geometry entity of IGES file " + path +
                            " is flagged subordinate: reading its 1 roots, the entities no other names."),
                  std::string::npos)
            << said;
        const std::vector<double> areas = FaceAreas();
        EXPECT_EQ(areas.size(), 3u);
        EXPECT_NEAR(Sum(areas), 2 * M_PI * 3 * 5 + 2 * M_PI * 9, 1e-6);
    }
    // A file with an independent entity says nothing of roots.
    FreeAllObjects();
    PutText(Path("brep.igs"), PeerFile("peer_box_brep.igs"));
    EXPECT_EQ(Read("Import", Path("brep.igs")).find("subordinate"), std::string::npos);
}

// A loop that cannot trim its face: the face comes in untrimmed with the
// loop as a loose curve, and the import names the face's entity.
TEST_F(IgesRead, FacesThatCouldNotBeTrimmedAreNamed)
{
    using igestest::entity_of;
    const char* sub = "00010000";
    // A 10 x 10 patch, one corner raised by 1, and as its only loop a
    // segment across it (model space only): a loop of no area.
    const std::string file = igestest::make_file(
        {"untrimmable"}, igestest::standard_global(),
        {entity_of(128, "128,1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,1.,1.,1.,1.,0.,0.,0.,10.,0.,0.,0.,10.,0.,"
                        "10.,10.,1.,0.,1.,0.,1.;",
                   0, sub),
         entity_of(110, "110,2.,2.,0.04,8.,8.,0.64;", 0, sub), entity_of(142, "142,0,1,0,3,1;", 0, sub),
         entity_of(144, "144,1,1,0,5;")});
    const std::string path = Path("standing.igs");
    PutText(path, file);
    for (const char* how : {"Import", "readiges"}) {
        SCOPED_TRACE(how);
        FreeAllObjects();
        const std::string said = Read(how, path);
        EXPECT_NE(said.find("1 face of IGES file " + path +
                            " could not be trimmed and came in untrimmed, its loop as a loose curve: entity D7."),
                  std::string::npos)
            << said;
        // The whole twisted patch, z = x y / 100 over [0, 10]^2: its area by
        // the midpoint rule on a fine grid.
        double whole = 0;
        for (int i = 0; i < 400; ++i)
            for (int j = 0; j < 400; ++j) {
                const double x = (i + 0.5) / 40, y = (j + 0.5) / 40;
                whole += std::sqrt(1 + (x * x + y * y) / 1e4) / 1600;
            }
        const std::vector<double> areas = FaceAreas();
        ASSERT_EQ(areas.size(), 1u);
        EXPECT_NEAR(areas[0], whole, 1e-5);
    }
}

// The file's unit is named when it is not the model's centimetres; the
// sizes stand as written (the peer's 10 x 20 x 30 mm box in inches).
TEST_F(IgesRead, TheFilesUnitIsNamedAndItsSizesKept)
{
    PutText(Path("inches.igs"), PeerFile("peer_box_inches.igs"));
    std::string said = Read("Import", Path("inches.igs"));
    EXPECT_NE(said.find("IGES file " + Path("inches.igs") +
                        " is in inches, not the model's centimeters: its sizes are kept as they stand."),
              std::string::npos)
        << said;
    // The file's numbers hold ten digits.
    EXPECT_NEAR(Sum(FaceAreas()), 2200 / (25.4 * 25.4), 1e-8);
    FreeAllObjects();
    PutText(Path("mm.igs"), PeerFile("peer_box_faces.igs"));
    said = Read("readiges", Path("mm.igs"));
    EXPECT_NE(said.find(" is in millimeters, not the model's centimeters"), std::string::npos) << said;
    EXPECT_NEAR(Sum(FaceAreas()), 2200, 1e-6);
    // The program's own file, in centimetres, says nothing of units.
    FreeAllObjects();
    MakeBox();
    Typed({"SaveAs \"" + Path("own.igs") + "\""});
    FreeAllObjects();
    said = Read("Import", Path("own.igs"));
    EXPECT_EQ(said.find("not the model's"), std::string::npos) << said;
    EXPECT_NEAR(Sum(FaceAreas()), 2200, 1e-6);
}

// A box saved with its faces grouped by a 184 (the "Shell=184" profile)
// reads back whole through Open, Import and readiges; the header's
// file-name field names the file saved, not the temporary one written.
TEST_F(IgesRead, ShellGroupedAs184ReadsBackAndTheHeaderNamesTheFile)
{
    WritePrivateProfileString("IGES", "Current", "Grouped", SettingsPath);
    WritePrivateProfileString("Grouped", "Shell", "184", SettingsPath);
    WritePrivateProfileString("Grouped", "Face", "144", SettingsPath);
    MakeBox();
    const std::string path = Path("box184.igs");
    Typed({"SaveAs \"" + path + "\""});
    const std::string text = FileText(path);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find(".bront-save-"), std::string::npos);
    const std::string name = std::to_string(path.size()) + "H" + path;
    std::string global;
    for (const std::string& r : Records(text))
        if (r[72] == 'G') global += r.substr(0, 72);
    EXPECT_NE(global.find(name), std::string::npos) << global;
    // The group: one 184 of use 0 over six subordinate faces.
    GK_IGESR_FILE rec{};
    rec.pFile = std::fopen(path.c_str(), "rb");
    ASSERT_NE(rec.pFile, nullptr);
    ASSERT_EQ(GK_IGESR_Begin(&rec), 0);
    int groups = 0, subordinate_faces = 0;
    for (int i = 0; i < rec.DE_count; ++i) {
        const GK_IGES_DE& de = rec.DE[i];
        if (de.type == 184) groups += GK_IGES_EntityUse(&de) == 0 && GK_IGES_SubordinateSwitch(&de) == 0;
        if (de.type == 128 || de.type == 144) subordinate_faces += GK_IGES_SubordinateSwitch(&de) == 1;
    }
    GK_IGESR_End(&rec);
    std::fclose(rec.pFile);
    EXPECT_EQ(groups, 1);
    EXPECT_EQ(subordinate_faces, 6);
    for (const char* how : {"Open", "Import", "readiges"}) {
        SCOPED_TRACE(how);
        FreeAllObjects();
        DocumentModified = 0;
        Read(how, path);
        const std::vector<double> areas = FaceAreas();
        EXPECT_EQ(areas.size(), 6u);
        EXPECT_NEAR(Sum(areas), 2200, 1e-6);
    }
}

}  // namespace igesread_test
