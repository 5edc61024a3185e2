// IGES files from the file menu on the running program: a model written
// and read back (the directory entries read by the GK reader: label, level
// and the colour number of each layer; the geometry by sampling against its
// closed forms), the export profile's line ends and face entity, the import
// journal, annotations only, Escape, and damaged or missing files (nothing
// added, the messages).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/app_harness.h"
#include "core/console.h"
#include "core/command.h"
#include "files/filecmds.h"
#include "core/globals.h"
#include "core/undo.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "document/layer.h"
#include "document/object.h"
#include "files/igesfile.h"
#include "gk/error.h"
#include "gk/iges/igesr.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/kv_types.h"
#include "platform/test.h"
#include "platform/win.h"

namespace igesfile_test {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;

// Opened in binary mode so that CR and LF reach the tests exactly as they stand on disk. A file
// that cannot be opened gives an empty string, the same as an empty file, so a caller who needs
// the difference has to check for it.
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

// Binary again, so line ends go out untouched. The ASSERT leaves this helper only: the calling
// test runs on after a failure here.
void WriteText(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

int CountObjects()
{
    int n = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) ++n;
    return n;
}

// A directory entry as the GK reader gives it.
struct Entry {
    // The numbers are kept as the reader gives them: color is an IGES colour number, not an RGB
    // value, and level is compared with the document's layer index.
    int type, form, level, color;
    std::string label;
};

// A file that cannot be opened, or that GK_IGESR_Begin rejects with a negative code, gives an
// empty list, so callers assert on the list before trusting their counts. The stream is opened and
// closed here; GK_IGESR_End is called only after a successful Begin.
std::vector<Entry> Directory(const std::string& path)
{
    std::vector<Entry> out;
    GK_IGESR_FILE rec{};
    std::snprintf(rec.file_name, sizeof rec.file_name, "%s", path.c_str());
    rec.pFile = std::fopen(path.c_str(), "rb");
    if (!rec.pFile) return out;
    if (GK_IGESR_Begin(&rec) >= 0) {
        // An entry takes two directory records and is named by its first, so the pointers are odd:
        // with DE_count 3 they are 1, 3 and 5.
        for (int p = 1; p <= 2 * rec.DE_count - 1; p += 2) {
            GK_IGES_DE* de = nullptr;
            if (GK_IGESR_GetDE(&rec, p, &de) != GK_SUCCESS) continue;
            // Labels sit blank-padded in a fixed field, so both ends are trimmed to let tests
            // compare them with plain strings.
            std::string label(de->label);
            while (!label.empty() && label.back() == ' ') label.pop_back();
            while (!label.empty() && label.front() == ' ') label.erase(0, 1);
            out.push_back({de->type, de->form, de->level, de->color, label});
        }
        GK_IGESR_End(&rec);
    }
    std::fclose(rec.pFile);
    return out;
}

class IgesFile : public AppTest {
protected:
    // A fatal failure in the base SetUp returns only from that function, hence the check before
    // going on. Writing a null value removes the key, so each test starts with no export profile
    // chosen and no import journal asked for.
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        RunUntilIdle();
        WritePrivateProfileString("IGES", "Current", nullptr, SettingsPath);
        WritePrivateProfileString("IGES", "CreateImportLog", nullptr, SettingsPath);
    }
    void TearDown() override
    {
        FreeAllObjects();
        ClearUndoList();
        AppTest::TearDown();
    }
    std::string Path(const std::string& name) const { return Folder() + "/" + name; }

    // A line on a pure red layer and a sphere of radius 2 about (5, 0, 0)
    // on a pure blue one.
    void MakeModel()
    {
        const int red = FindOrAddLayer("RedLayerLong"), blue = FindOrAddLayer("Blue");
        ASSERT_GE(red, 0);
        ASSERT_GE(blue, 0);
        // Both layers are added before either pointer is fetched, so no LAYER pointer is held
        // across an add.
        LAYER* r = GetLayer(red);
        r->red = 255, r->green = 0, r->blue = 0;
        LAYER* b = GetLayer(blue);
        b->red = 0, b->green = 0, b->blue = 255;
        red_ = red;
        blue_ = blue;
        // The ends differ in x by 3, which lets the read-back test tell from x alone which end it
        // has.
        const double P0[3] = {1, 2, 3}, P1[3] = {4, 6, 3};
        KV_SPLINE* line = nullptr;
        ASSERT_EQ(kv_line(P0, P1, &line), 0);
        HEADER* h = NewKvObject(line);
        ASSERT_NE(h, nullptr);
        // The layer is set before the object is hooked into the document. The exported level and
        // colour follow from it.
        h->layer = red;
        HookupObject(h);
        const double C[3] = {5, 0, 0};
        h = NewKvObject(reinterpret_cast<KV_OB*>(kv_sphere_shell(C, 2)));
        ASSERT_NE(h, nullptr);
        h->layer = blue;
        HookupObject(h);
    }
    // Both stay -1 until MakeModel has run; the directory checks compare them with each entry's
    // level.
    int red_ = -1, blue_ = -1;
};

// Written: every entity carries its layer's name (8 characters), index and
// colour number (a shell's faces their shell's); read back: the line's ends
// and the sphere's surface points where the closed forms put them.
TEST_F(IgesFile, WrittenWithLayersAndReadBack)
{
    MakeModel();
    // Faces as plain surfaces: trimmed faces do not convert back yet.
    WritePrivateProfileString("IGES", "Current", "Plain", SettingsPath);
    // 128 is the IGES rational B-spline surface, so the directory should show the sphere's faces
    // as entities of that type.
    WritePrivateProfileString("Plain", "Face", "128", SettingsPath);
    WritePrivateProfileString("Plain", "EOL", "CRLF", SettingsPath);
    const std::string path = Path("model.igs");
    ASSERT_EQ(WriteIgesFile(path.c_str(), 0), 1);
    const std::string text = FileText(path);
    EXPECT_NE(text.find("Not specified"), std::string::npos);
    // IGES strings carry their length in front: 2HCM is the two characters CM, the unit name for
    // centimetres.
    EXPECT_NE(text.find("2HCM"), std::string::npos);
    const std::vector<Entry> dir = Directory(path);
    ASSERT_FALSE(dir.empty());
    int red_entities = 0, blue_entities = 0, wrong = 0;
    for (const Entry& e : dir) {
        // The label field holds 8 characters, so RedLayerLong is cut to RedLayer.
        if (e.label == "RedLayer") {
            ++red_entities;
            // The whole condition adds 0 or 1, so an entity wrong in both level and colour still
            // counts once.
            wrong += e.level != red_ || e.color != 2;       // IGES red
        } else if (e.label == "ShFace" || e.type == 128) {  // the sphere's faces
            ++blue_entities;
            wrong += e.level != blue_ || e.color != 4;  // IGES blue
        }
    }
    EXPECT_GT(red_entities, 0);
    EXPECT_GT(blue_entities, 0);
    EXPECT_EQ(wrong, 0);

    // The document is emptied first, so whatever the loop below finds can only have come from the
    // file.
    FreeAllObjects();
    ClearUndoList();
    // Index of the last console line before the read; the text taken later starts with that line
    // and runs to the end.
    const size_t from = ConsoleLines().size() - 1;
    ASSERT_EQ(ReadIgesFile(path.c_str()), 1);
    const std::string said = ConsoleTextFrom(from);
    EXPECT_NE(said.find("Reading IGES file " + path + "\n"), std::string::npos) << said;
    EXPECT_NE(said.find("Imported "), std::string::npos) << said;
    EXPECT_NE(said.find(" entities from IGES file " + path + ".\n"), std::string::npos) << said;
    int lines = 0, sphere_faces = 0, off = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) {
        KV_OB* ob = GetObjectKvObject(h);
        ASSERT_NE(ob, nullptr);
        const int t = kv_type(ob);
        // The line may come back as either class, so both are accepted and the geometry decides.
        if (t == KV_CURVE_ID || t == KV_SPLINE_ID) {
            ++lines;
            double dom[2] = {0, 0}, A[3], B[3];
            ASSERT_EQ(kv_domain(ob, dom), 0);
            ASSERT_GE(kv_eval_crv_pt(dom[0], ob, A), 0);
            ASSERT_GE(kv_eval_crv_pt(dom[1], ob, B), 0);
            const double want[2][3] = {{1, 2, 3}, {4, 6, 3}};
            // The curve may run either way. If A is (4, 6, 3), its x is 3 away from 1, so fwd is
            // false and A is compared with the second end and B with the first.
            const bool fwd = std::fabs(A[0] - 1) < 0.5;
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(A[k], want[fwd ? 0 : 1][k], 1e-9);
                EXPECT_NEAR(B[k], want[fwd ? 1 : 0][k], 1e-9);
            }
        } else {
            // Every face of the sphere: surface samples at distance 2 from (5, 0, 0).
            std::vector<KV_FACE*> faces;
            if (t == KV_FACE_ID) faces.push_back(reinterpret_cast<KV_FACE*>(ob));
            if (t == KV_SHELL_ID) {
                KV_SHELL* sh = reinterpret_cast<KV_SHELL*>(ob);
                KV_FACE* f = sh->face0;
                // The shell's faces are followed until the list ends or comes round to face0, so
                // both a ring and a null-ended list visit each face once. The body runs before the
                // test, so the shell must have a face.
                do {
                    faces.push_back(f);
                    f = f->next;
                } while (f && f != sh->face0);
            }
            for (KV_FACE* f : faces) {
                ++sphere_faces;
                // The samples are taken on the underlying surface over its full domain, ignoring
                // any trimming.
                KV_SURFACE* s = f->srf;
                double d[4] = {0, 0, 0, 0};
                ASSERT_EQ(kv_domain(reinterpret_cast<KV_OB*>(s), d), 0);
                for (int i = 0; i <= 8; ++i)
                    for (int j = 0; j <= 8; ++j) {
                        // d holds the u range in its first two places and the v range in the last
                        // two. Nine steps each way include both ends, giving 81 samples per face.
                        const double u = d[0] + (d[1] - d[0]) * i / 8,
                                     v = d[2] + (d[3] - d[2]) * j / 8;
                        double P[3];
                        ASSERT_GE(kv_eval_srf_pt(u, v, s, P), 0);
                        // Distance from the centre (5, 0, 0) less the radius: the point (7, 0, 0)
                        // gives hypot(2, 0, 0) - 2 = 0. Misses are counted, so a bad surface fails
                        // once and not 81 times.
                        off += std::fabs(std::hypot(P[0] - 5, P[1], P[2]) - 2) > 1e-6;
                    }
            }
        }
    }
    EXPECT_EQ(lines, 1);
    // Faces are counted one by one, whether they came back loose or inside a shell.
    EXPECT_EQ(sphere_faces, 2);
    EXPECT_EQ(off, 0);
}

// The profile named by [IGES] "Current": its line ends and face entity.
TEST_F(IgesFile, ExportProfileSetsLineEndsAndFaceEntity)
{
    MakeModel();
    // Lower case on purpose of the table below: the "Mine" row expects a bare CR from it.
    WritePrivateProfileString("Mine", "EOL", "cr", SettingsPath);
    WritePrivateProfileString("Mine", "Face", "144", SettingsPath);
    WritePrivateProfileString("Other", "EOL", "LF", SettingsPath);
    WritePrivateProfileString("Other", "Face", "128", SettingsPath);
    WritePrivateProfileString("Bad", "EOL", "sometimes", SettingsPath);
    // "None" names a section that is never written and "Bad" has a line end that is not
    // recognised; both must fall back to CR LF. A 0 in either entity column skips that check.
    const struct {
        const char* profile;
        const char* eol;  // the record end
        int face;         // entity type a face must give; 0 none required
        int no_face;      // entity type none may have
    } rows[] = {
        {"None", "\r\n", 0, 0},
        {"Mine", "\r", 144, 143},
        {"Other", "\n", 128, 144},
        {"Bad", "\r\n", 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.profile);
        // Set anew before each write, so the export has to look the profile up every time.
        WritePrivateProfileString("IGES", "Current", row.profile, SettingsPath);
        const std::string path = Path(std::string(row.profile) + ".igs");
        ASSERT_EQ(WriteIgesFile(path.c_str(), 0), 1);
        const std::string text = FileText(path);
        const size_t end = text.find_first_of("\r\n");
        ASSERT_NE(end, std::string::npos);
        // The first line end must follow exactly 80 columns, the fixed length of an IGES record.
        EXPECT_EQ(end, 80u);
        EXPECT_EQ(text.substr(end, std::strlen(row.eol)), row.eol);
        // The comparison above looks only at as many characters as row.eol has, so a CR LF file
        // would pass it for a lone CR. This check rules that out, and the LF one below rules out
        // stray CRs.
        if (std::strcmp(row.eol, "\r") == 0) {
            EXPECT_EQ(text.find('\n'), std::string::npos);
        }
        if (std::strcmp(row.eol, "\n") == 0) {
            EXPECT_EQ(text.find('\r'), std::string::npos);
        }
        int face = 0, no_face = 0;
        for (const Entry& e : Directory(path)) {
            face += e.type == row.face;
            no_face += e.type == row.no_face;
        }
        if (row.face) {
            EXPECT_GT(face, 0);
        }
        if (row.no_face) {
            EXPECT_EQ(no_face, 0);
        }
    }
}

// "CreateImportLog": the journal beside the file, titled, with every
// directory entry listed once.
TEST_F(IgesFile, ImportJournalBesideTheFile)
{
    MakeModel();
    const std::string path = Path("part.igs");
    ASSERT_EQ(WriteIgesFile(path.c_str(), 0), 1);
    // Counted through the reader, independently of the journal, to give the number its listing
    // must match.
    const size_t entries = Directory(path).size();
    FreeAllObjects();
    WritePrivateProfileString("IGES", "CreateImportLog", "true", SettingsPath);
    ASSERT_EQ(ReadIgesFile(path.c_str()), 1);
    const std::string log = FileText(Path("part.log"));
    ASSERT_FALSE(log.empty());
    // rfind from position 0 can match only at the very start, so the title must be the first thing
    // in the log.
    EXPECT_EQ(log.rfind("Bront IGES import journal (build date: Dec 22 1996)\n", 0), 0u) << log;
    EXPECT_NE(log.find("IGES File: " + path + "\n"), std::string::npos);
    EXPECT_NE(log.find("Start Section:\n"), std::string::npos);
    EXPECT_NE(log.find("Global Section:\n"), std::string::npos);
    const size_t at = log.find("Directory Entries (sorted):\n");
    ASSERT_NE(at, std::string::npos);
    size_t listed = 0;
    // Counting starts on the line after the column heading that ends in "Subscr" and goes to the
    // end of the log, so the listing has to be its last section.
    for (size_t p = log.find('\n', log.find("Subscr\n", at)) + 1; p < log.size();
         p = log.find('\n', p) + 1)
        ++listed;
    EXPECT_EQ(listed, entries);
}

// Annotations only: nothing imported, said with 0; a missing file: 0
// silently.
TEST_F(IgesFile, AnnotationsAndMissingFiles)
{
    MakeModel();
    const std::string path = Path("m.igs");
    ASSERT_EQ(WriteIgesFile(path.c_str(), 0), 1);
    const std::string text = FileText(path);
    FreeAllObjects();

    // Every directory entry's use flag set to 1 (annotation): status columns 65-72.
    std::string annotations = text;
    // Index 72 is column 73, the section letter, with the sequence number after it. Only odd D
    // records are changed, since the status field is on the first of an entry's two lines. In
    // 00000100 the third pair of digits is the use flag, here 01. The step to the next record
    // skips whatever line end the file uses.
    for (size_t p = 0; p + 80 <= annotations.size();) {
        if (annotations[p + 72] == 'D' &&
            ((std::atoi(annotations.substr(p + 73, 7).c_str()) & 1) == 1))
            annotations.replace(p + 64, 8, "00000100");
        p = annotations.find_first_not_of("\r\n", annotations.find_first_of("\r\n", p));
        if (p == std::string::npos) break;
    }
    WriteText(Path("notes.igs"), annotations);
    size_t from = ConsoleLines().size() - 1;
    // The file itself reads well, so the result is 1 although nothing is imported.
    EXPECT_EQ(ReadIgesFile(Path("notes.igs").c_str()), 1);
    EXPECT_NE(ConsoleTextFrom(from).find("Imported 0 entities from IGES file " + Path("notes.igs") +
                                         ".\n"),
              std::string::npos)
        << ConsoleTextFrom(from);
    EXPECT_EQ(CountObjects(), 0);

    from = ConsoleLines().size() - 1;
    EXPECT_EQ(ReadIgesFile(Path("none.igs").c_str()), 0);
    EXPECT_EQ(ConsoleTextFrom(from).find("IGES"), std::string::npos) << ConsoleTextFrom(from);
}

// Export and Import typed at the console with the file dialog answered:
// the selected line alone written, read back into the document as one
// more object, the messages.
TEST_F(IgesFile, ExportAndImportAtTheConsole)
{
    MakeModel();
    HEADER* line = nullptr;
    // The sphere is the one shell in the model, so whatever is not a shell is the line.
    for (HEADER* h = FirstHeader; h; h = h->next)
        if (kv_type(GetObjectKvObject(h)) != KV_SHELL_ID) line = h;
    ASSERT_NE(line, nullptr);
    line->flags |= kHeaderSelected;
    ExportFilterIndex = 2;  // Iges Files
    // The answer is left ready before the command runs, because the dialog opens inside
    // RunUntilIdle; QueueCommand only queues.
    headless::AnswerNextFileDialog(Path("sel.igs").c_str());
    size_t from = ConsoleLines().size() - 1;
    QueueCommand("Export");
    RunUntilIdle();
    const std::vector<Entry> dir = Directory(Path("sel.igs"));
    // A single entry proves that the unselected sphere stayed out of the file.
    ASSERT_EQ(dir.size(), 1u) << ConsoleTextFrom(from);
    // 126 is the IGES rational B-spline curve: the straight line is written as a spline, not as a
    // line entity (110).
    EXPECT_EQ(dir[0].type, 126);
    const int before = CountObjects();
    MergeFilterIndex = 2;
    headless::AnswerNextFileDialog(Path("sel.igs").c_str());
    from = ConsoleLines().size() - 1;
    QueueCommand("Import");
    RunUntilIdle();
    const std::string said = ConsoleTextFrom(from);
    EXPECT_NE(said.find("Imported 1 entities from IGES file "), std::string::npos) << said;
    // The originals are still in the document, so one more object shows that Import adds to it and
    // does not replace it.
    EXPECT_EQ(CountObjects(), before + 1);
}

// A file that cannot be created: the message, 0.
TEST_F(IgesFile, UncreatableFile)
{
    MakeModel();
    // The parent folders do not exist, so the file cannot be created.
    const std::string path = Path("no/such/folder/x.igs");
    const size_t from = ConsoleLines().size() - 1;
    EXPECT_EQ(WriteIgesFile(path.c_str(), 0), 0);
    EXPECT_NE(ConsoleTextFrom(from).find("Cannot create file named " + path +
                                         " - IGES file not created.\n"),
              std::string::npos)
        << ConsoleTextFrom(from);
}

}  // namespace igesfile_test
