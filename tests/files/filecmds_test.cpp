// The file commands typed at the console with scripted dialogs and boxes:
// Save of an untitled document, New answered Cancel, Open of a saved,
// a damaged and a foreign file, SaveAs by filter with the replace question,
// Merge's layers and its undo, Export of the selection, failed saves
// keeping the old file and the flag, a name with a non-ASCII letter, quoted
// and too long names, saves through links and past the file-size limit, the
// close question, the command line's Open, the recent-file mends and the
// small helpers.
#include "app/app_harness.h"
#include "core/command.h"
#include "core/console.h"
#include "core/globals.h"
#include "core/settings.h"
#include "document/kvfile.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "document/layer.h"
#include "document/object.h"
#include "document/point.h"
#include "files/filecmds.h"
#include "files/filepath.h"
#include "files/modelfile.h"
#include "files/recent.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/object/base/kv_ob.h"
#include "platform/test.h"
#include "view/viewport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace filecmds_test {

namespace {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;
using apptest::ProgramTest;

std::string FileText(const std::string& path)
{
    std::string s;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return s;
    int c;
    while ((c = fgetc(f)) != EOF) s.push_back((char)c);
    fclose(f);
    return s;
}

void PutText(const std::string& path, const std::string& text)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

int ObjectCount()
{
    int n = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) ++n;
    return n;
}

std::string Caption()
{
    char text[1000] = "";
    GetWindowText(MainWindow, text, sizeof text);
    return text;
}

HEADER* AddPoint(double x, int layer = 0)
{
    const double p[3] = {x, 0, 0};
    HEADER* h = NewPointObject(p);
    h->layer = layer;
    HookupObject(h);
    RegenObject(h);
    return h;
}

class FileCommands : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        RunUntilIdle();
        dir_ = Folder() + "/";
    }
    std::string Path(const std::string& name) const { return dir_ + name; }
    // Runs the command line as a macro or menu item queues it (typed, a
    // blank would start the command before its file name); the console
    // text it printed.
    std::string Typed(const std::string& line)
    {
        const size_t from = ConsoleLines().size() - 1;
        QueueCommand(line.c_str());
        RunUntilIdle();
        return ConsoleTextFrom(from);
    }
    std::string dir_;
};

TEST_F(FileCommands, SaveOfAnUntitledDocumentWritesItAndNamesTheCaption)
{
    EXPECT_EQ(Caption(), "Brontivane 1.0 - Untitled.3dm");  // from start-up on
    AddPoint(1);
    AddPoint(2);
    DocumentModified = 1;
    headless::AnswerNextFileDialog(Path("model").c_str());
    Typed("Save");
    const std::string path = Path("model.3DM");
    EXPECT_GT(FileText(path).size(), 100u);
    EXPECT_EQ(std::string(ModelFileName), path);
    EXPECT_EQ(Caption(), "Brontivane 1.0 - " + path);
    EXPECT_EQ(DocumentModified, 0);
    ASSERT_GT(RecentFiles.count, 0);
    EXPECT_EQ(std::string(RecentFile(0)), path);
    // A second Save writes in place without a dialog.
    AddPoint(3);
    DocumentModified = 1;
    Typed("Save");
    EXPECT_EQ(DocumentModified, 0);
    // No temporary file is left behind.
    EXPECT_EQ(system(("ls -a " + dir_ + " | grep -q bront-save").c_str()) == 0, false);
}

TEST_F(FileCommands, NewAnsweredCancelKeepsEverythingAndNoAnswersAtOnceWhenEmpty)
{
    AddPoint(1);
    DocumentModified = 1;
    headless::AnswerNextMessageBox(IDCANCEL);
    Typed("New");
    EXPECT_EQ(ObjectCount(), 1);
    EXPECT_EQ(DocumentModified, 1);
    ASSERT_FALSE(headless::MessageBoxLog().empty());
    const auto& box = headless::MessageBoxLog().back();
    EXPECT_EQ(box.text, "Untitled.3dm\nThis model has changed.\nSave current changes?");
    EXPECT_EQ(box.caption, "Brontivane");
    EXPECT_EQ(box.type & 0x0F, (UINT)MB_YESNOCANCEL);
    // No: the document goes; a fresh one has the Default layer and views.
    headless::AnswerNextMessageBox(IDNO);
    NewLayer("Extra");
    Typed("New");
    EXPECT_EQ(ObjectCount(), 0);
    EXPECT_EQ(LayerCount(), 1);
    EXPECT_STREQ(GetLayer(0)->name, "Default");
    EXPECT_EQ(CountViewports(), 3);
    // Changed but empty: nothing is asked.
    const size_t boxes = headless::MessageBoxLog().size();
    DocumentModified = 1;
    Typed("New");
    EXPECT_EQ(headless::MessageBoxLog().size(), boxes);
}

TEST_F(FileCommands, OpenGivesBackObjectsLayersAndViewsAndRefusesWhatItCannotRead)
{
    NewLayer("Parts");
    AddPoint(1, 1);
    AddPoint(2, 0);
    const std::string saved = Path("saved.3dm");
    Typed("SaveAs " + saved);
    ASSERT_EQ(std::string(ModelFileName), saved);
    headless::AnswerNextMessageBox(IDNO);
    DocumentModified = 0;
    Typed("New");
    ASSERT_EQ(ObjectCount(), 0);
    Typed("Open \"" + saved + "\"");
    EXPECT_EQ(ObjectCount(), 2);
    EXPECT_EQ(LayerCount(), 2);
    EXPECT_STREQ(GetLayer(1)->name, "Parts");
    EXPECT_EQ(CountViewports(), 3);
    EXPECT_NE(ActiveViewport, nullptr);
    EXPECT_EQ(Caption(), "Brontivane 1.0 - " + saved);
    EXPECT_EQ(DocumentModified, 0);

    // A damaged file and a foreign type change nothing.
    const std::string full = FileText(saved);
    PutText(Path("damaged.3dm"), full.substr(0, full.size() - 30));
    PutText(Path("shape.obj"), "v 0 0 0\n");
    DocumentModified = 1;
    struct Case {
        std::string file, message;
    } cases[] = {{"damaged.3dm", "damaged.3dm is damaged"},
                 {"shape.obj", "Unknown file extension. Unable to read that file.\n"},
                 {"missing.3dm", "File Error - Invalid filename in OpenFile - Aborting Open\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        headless::AnswerNextMessageBox(IDNO);
        const std::string printed = Typed("Open \"" + Path(c.file) + "\"");
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        EXPECT_EQ(ObjectCount(), 2);
        EXPECT_EQ(std::string(ModelFileName), saved);
        EXPECT_EQ(DocumentModified, 1);
    }
}

TEST_F(FileCommands, SaveAsByFilterAsksBeforeReplacingAndLeavesNameAndFlag)
{
    AddPoint(1);
    const double a[3] = {0, 0, 0}, b[3] = {2, 1, 0};
    HEADER* curve = NewKvObject(reinterpret_cast<KV_OB*>(kv_crv_line(a, b, 3)));
    ASSERT_NE(curve, nullptr);
    HookupObject(curve);
    DocumentModified = 1;
    PutText(Path("part.kv"), "old");
    // "KV Files" and the name part: the extension comes from the filter.
    SaveAsFilterIndex = 8;
    headless::AnswerNextFileDialog(Path("part").c_str());
    headless::AnswerNextMessageBox(IDYES);
    Typed("SaveAs");
    ASSERT_FALSE(headless::MessageBoxLog().empty());
    EXPECT_EQ(headless::MessageBoxLog().back().text,
              Path("part.kv") + " already exists.\nDo you want to replace it?");
    EXPECT_EQ(headless::MessageBoxLog().back().caption, "Save As");
    EXPECT_GT(FileText(Path("part.kv")).size(), 20u);
    EXPECT_EQ(std::string(ModelFileName), "Untitled.3dm");
    EXPECT_EQ(DocumentModified, 1);
    // Opening it: the kernel object only, untitled, the recent list alone.
    const int recent = RecentFiles.count;
    headless::AnswerNextMessageBox(IDNO);
    Typed("Open \"" + Path("part.kv") + "\"");
    EXPECT_EQ(ObjectCount(), 1);
    EXPECT_EQ(std::string(ModelFileName), "Untitled.3dm");
    EXPECT_EQ(RecentFiles.count, recent);
    EXPECT_EQ(LayerCount(), 1);
    EXPECT_EQ(CountViewports(), 3);
    // A type without a writer.
    const std::string printed = Typed("SaveAs " + Path("x.3do"));
    EXPECT_NE(printed.find("Unknown file extension - unable to write file.\n"), std::string::npos)
        << printed;
    // No: the dialog comes again; a native name then saves and names it.
    SaveAsFilterIndex = 1;
    PutText(Path("two.3dm"), "old");
    headless::AnswerNextFileDialog(Path("two").c_str());
    headless::AnswerNextMessageBox(IDNO);
    headless::AnswerNextFileDialog(Path("three").c_str());
    Typed("SaveAs");
    EXPECT_EQ(FileText(Path("two.3dm")), "old");
    EXPECT_GT(FileText(Path("three.3dm")).size(), 50u);
    EXPECT_EQ(std::string(ModelFileName), Path("three.3dm"));
    EXPECT_EQ(DocumentModified, 0);
}

// Export writes the selected objects only, by the chosen filter, asks under
// its own caption before replacing a file, and keeps the old file when the
// write fails; the document's name, flag and recent files stay whatever
// happens.
TEST_F(FileCommands, ExportWritesTheSelectionAndLeavesTheDocumentAlone)
{
    AddPoint(1)->flags |= kHeaderSelected;
    AddPoint(2);
    AddPoint(3)->flags |= kHeaderSelected;
    const double a[3] = {0, 0, 0}, b[3] = {2, 1, 0}, c[3] = {5, 5, 5};
    HEADER* chosen = NewKvObject(reinterpret_cast<KV_OB*>(kv_crv_line(a, b, 3)));
    HEADER* other = NewKvObject(reinterpret_cast<KV_OB*>(kv_crv_line(a, c, 3)));
    ASSERT_NE(chosen, nullptr);
    ASSERT_NE(other, nullptr);
    chosen->flags |= kHeaderSelected;
    HookupObject(chosen);
    HookupObject(other);
    const std::string doc = Path("doc.3dm");
    Typed("SaveAs " + doc);
    ASSERT_EQ(std::string(ModelFileName), doc);
    DocumentModified = 1;
    const int recent = RecentFiles.count;
    auto document_unchanged = [&](const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(std::string(ModelFileName), doc);
        EXPECT_EQ(Caption(), "Brontivane 1.0 - " + doc);
        EXPECT_EQ(DocumentModified, 1);
        EXPECT_EQ(RecentFiles.count, recent);
        EXPECT_EQ(std::string(RecentFile(0)), doc);
        EXPECT_EQ(ObjectCount(), 5);
        EXPECT_EQ(CountSelectedObjects(), 3);
    };

    // The native type by the first filter.
    ExportFilterIndex = 1;
    headless::AnswerNextFileDialog(Path("sel").c_str());
    Typed("Export");
    EXPECT_GT(FileText(Path("sel.3dm")).size(), 50u);
    document_unchanged("3dm");

    // "KV Files": the kernel objects of the selection.  The replace question
    // answered No brings the dialog back; Cancel there keeps the old file.
    PutText(Path("part.kv"), "old");
    ExportFilterIndex = 8;
    headless::AnswerNextFileDialog(Path("part").c_str());
    headless::AnswerNextMessageBox(IDNO);
    headless::AnswerNextFileDialog(nullptr);
    Typed("Export");
    ASSERT_FALSE(headless::MessageBoxLog().empty());
    EXPECT_EQ(headless::MessageBoxLog().back().text,
              Path("part.kv") + " already exists.\nDo you want to replace it?");
    EXPECT_EQ(headless::MessageBoxLog().back().caption, "Export Selected Objects");
    EXPECT_EQ(headless::MessageBoxLog().back().type & 0x0F, (UINT)MB_YESNO);
    EXPECT_EQ(FileText(Path("part.kv")), "old");
    headless::AnswerNextFileDialog(Path("part").c_str());
    headless::AnswerNextMessageBox(IDYES);
    Typed("Export");
    HEADER** read = nullptr;
    int count = 0;
    ASSERT_EQ(ReadKvFileObjects(Path("part.kv").c_str(), &read, &count), 1);
    EXPECT_EQ(count, 1) << "only the selected curve";
    FreeKvFileObjects(read, count);
    EXPECT_EQ(ExportFilterIndex, 8);
    document_unchanged("kv");

    // A write that fails half way (the file size limit, which binds the
    // superuser too): the command answers 0, the old file stays byte for
    // byte and no temporary file is left.
    const std::string old = FileText(Path("part.kv"));
    ASSERT_GT(old.size(), 8u);
    {
        struct Limit {
            rlimit saved{};
            void (*handler)(int) = nullptr;
            explicit Limit(rlim_t bytes)
            {
                getrlimit(RLIMIT_FSIZE, &saved);
                handler = signal(SIGXFSZ, SIG_IGN);
                rlimit r = saved;
                r.rlim_cur = bytes;
                setrlimit(RLIMIT_FSIZE, &r);
            }
            ~Limit()
            {
                setrlimit(RLIMIT_FSIZE, &saved);
                signal(SIGXFSZ, handler);
            }
        } limit(old.size() / 2);
        headless::AnswerNextFileDialog(Path("part").c_str());
        headless::AnswerNextMessageBox(IDYES);
        const size_t from = ConsoleLines().size() - 1;
        EXPECT_EQ(ExportCommand(), 0);
        EXPECT_NE(ConsoleTextFrom(from).find("was not saved"), std::string::npos)
            << ConsoleTextFrom(from);
    }
    EXPECT_EQ(FileText(Path("part.kv")), old);
    EXPECT_EQ(system(("ls -a " + dir_ + " | grep -q bront-save").c_str()) == 0, false);
    document_unchanged("failed");

    // Nothing selected: Export asks for objects; Escape ends it before any
    // dialog.
    for (HEADER* h = FirstHeader; h; h = h->next) h->flags &= ~kHeaderSelected;
    headless::AnswerNextFileDialog(Path("never").c_str());
    const size_t from = ConsoleLines().size() - 1;
    headless::Type("Export\r");
    headless::KeyDown(VK_ESCAPE, 0, headless::After(20));
    RunUntilIdle();
    headless::AdvanceTime(100);
    RunUntilIdle();
    EXPECT_NE(ConsoleTextFrom(from).find("Pick some objects and press enter.\n"), std::string::npos)
        << ConsoleTextFrom(from);
    EXPECT_FALSE(FileExists(Path("never.kv").c_str()));
    EXPECT_FALSE(FileExists(Path("never.3dm").c_str()));

    // The exported model holds the two selected points and the curve.
    headless::AnswerNextMessageBox(IDNO);
    Typed("New");
    Typed("Open \"" + Path("sel.3dm") + "\"");
    int curves = 0;
    double xs = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) {
        if (GetObjectKvObject(h))
            ++curves;
        else
            xs += PointLocation(h)[0];
    }
    EXPECT_EQ(curves, 1);
    EXPECT_EQ(ObjectCount(), 3);
    EXPECT_EQ(xs, 4.0) << "the points at 1 and 3";
}

TEST_F(FileCommands, MergeFoldsLayersByNameAndUndoRemovesWhatItAdded)
{
    // The file: layers "DEFAULT" (matched to "Default" whatever the case)
    // and Wires, a point on each.
    {
        ASSERT_EQ(LayerCount(), 1);
        strcpy(GetLayer(0)->name, "DEFAULT");
        NewLayer("Wires");
        AddPoint(1, 0);
        AddPoint(2, 1);
        ASSERT_EQ(WriteModelFile(Path("wires.3dm").c_str(), 0), 1);
        headless::AnswerNextMessageBox(IDNO);
        DocumentModified = 0;
        Typed("New");
    }
    ASSERT_EQ(LayerCount(), 1);
    NewLayer("Parts");
    AddPoint(9, 1);
    ASSERT_EQ(LayerCount(), 2);
    const int viewports = CountViewports();
    const std::string merged = Typed("Merge " + Path("wires.3dm"));
    ASSERT_EQ(LayerCount(), 3) << merged;
    EXPECT_STREQ(GetLayer(0)->name, "Default");
    EXPECT_STREQ(GetLayer(1)->name, "Parts");
    EXPECT_STREQ(GetLayer(2)->name, "Wires");
    std::vector<std::pair<double, int>> seen;
    for (HEADER* h = FirstHeader; h; h = h->next) seen.push_back({PointLocation(h)[0], h->layer});
    ASSERT_EQ(seen.size(), 3u);
    for (auto [x, layer] : seen) {
        const int want = x == 1 ? 0 : x == 2 ? 2 : 1;
        EXPECT_EQ(layer, want) << x;
    }
    EXPECT_EQ(CountViewports(), viewports);
    EXPECT_EQ(DocumentModified, 1);
    Typed("Undo");
    EXPECT_EQ(ObjectCount(), 1);
    // A damaged file merges nothing and says so.
    const std::string full = FileText(Path("wires.3dm"));
    PutText(Path("bad.3dm"), full.substr(0, full.size() - 5));
    const std::string printed = Typed("Merge " + Path("bad.3dm"));
    EXPECT_NE(printed.find("Nothing of"), std::string::npos) << printed;
    EXPECT_EQ(ObjectCount(), 1);
}

TEST_F(FileCommands, FailedSavesKeepTheOldFileAndTheFlag)
{
    AddPoint(1);
    const std::string path = Path("keep.3dm");
    Typed("SaveAs " + path);
    const std::string before = FileText(path);
    ASSERT_GT(before.size(), 50u);
    AddPoint(2);
    DocumentModified = 1;
    // A writer that fails half way.
    auto half = [](const char* p, int) {
        FILE* f = fopen(p, "wb");
        fputs("half a file", f);
        fclose(f);
        return 0;
    };
    const size_t from = ConsoleLines().size() - 1;
    EXPECT_EQ(SaveThroughTemporaryFile(path.c_str(), half, 0), 0);
    EXPECT_NE(ConsoleTextFrom(from).find("was not saved"), std::string::npos);
    EXPECT_EQ(FileText(path), before);
    // A folder that cannot take a new file (gone, or read-only when the
    // tests do not run as the superuser): Save answers 0.
    const std::string sub = Path("sub/");
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    Typed("SaveAs " + sub + "m.3dm");
    ASSERT_EQ(std::string(ModelFileName), sub + "m.3dm");
    const std::string old = FileText(sub + "m.3dm");
    DocumentModified = 1;
    if (geteuid() != 0) {
        chmod(sub.c_str(), 0555);
        Typed("Save");
        EXPECT_EQ(DocumentModified, 1);
        EXPECT_EQ(FileText(sub + "m.3dm"), old);
        chmod(sub.c_str(), 0755);
    }
    ASSERT_EQ(system(("rm -rf " + sub).c_str()), 0);
    const std::string printed = Typed("Save");
    EXPECT_NE(printed.find("File Error - Unable to write"), std::string::npos) << printed;
    EXPECT_EQ(DocumentModified, 1);
    DocumentModified = 0;  // closing asks nothing more
}

// The console holds the program's 8-bit text; the file system spells the
// same names in UTF-8, for the model, the .kv file and the listing.
TEST_F(FileCommands, ANameWithANonAsciiLetterIsSpelledInUtf8OnDisk)
{
    AddPoint(4);
    const std::string typed = Path("mod\xe8le_\xe9t\xe9.3dm");
    const std::string disk = Path("mod\xc3\xa8le_\xc3\xa9t\xc3\xa9.3dm");
    Typed("SaveAs \"" + typed + "\"");
    EXPECT_GT(FileText(disk).size(), 50u);
    EXPECT_EQ(FileText(typed), "") << "the raw 8-bit name reached the disk";
    EXPECT_EQ(std::string(ModelFileName), typed);
    const double a[3] = {0, 0, 0}, b[3] = {2, 1, 0};
    HookupObject(NewKvObject(reinterpret_cast<KV_OB*>(kv_crv_line(a, b, 3))));
    Typed("SaveAs \"" + Path("courbe_\xe9.kv") + "\"");
    EXPECT_GT(FileText(Path("courbe_\xc3\xa9.kv")).size(), 10u);
    Typed("SaveAs " + Path("plain.3dm"));
    headless::AnswerNextMessageBox(IDNO);
    Typed("New");
    Typed("Open \"" + typed + "\"");
    EXPECT_EQ(ObjectCount(), 1);
    EXPECT_EQ(std::string(ModelFileName), typed);
    Typed("Merge \"" + Path("courbe_\xe9.kv") + "\"");
    EXPECT_EQ(ObjectCount(), 2);
    EXPECT_EQ(FileExists(typed.c_str()), 1);
    EXPECT_EQ(FileExists(disk.c_str()), 0) << "a UTF-8 name is not the program's spelling";
}

// SaveAs and Merge take a quoted name as Open does; a name or a full path
// longer than the field is refused, never cut to another file's name.
TEST_F(FileCommands, FileNamesInQuotesAndNamesTooLong)
{
    AddPoint(1);
    ASSERT_EQ(mkdir(Path("a b").c_str(), 0755), 0);
    const std::string spaced = Path("a b/n m.3dm");
    std::string printed = Typed("SaveAs \"" + spaced + "\"");
    EXPECT_EQ(printed.find("Unknown Command"), std::string::npos) << printed;
    EXPECT_GT(FileText(spaced).size(), 50u);
    EXPECT_EQ(std::string(ModelFileName), spaced);
    printed = Typed("Merge \"" + spaced + "\"");
    EXPECT_EQ(printed.find("Unknown Command"), std::string::npos) << printed;
    EXPECT_EQ(ObjectCount(), 2);

    const std::string deep(520, 'd');
    const std::string relative = std::string(493, 'r') + ".3dm";  // fits; its full path does not
    struct Case {
        std::string line, message;
    } cases[] = {
        {"SaveAs " + Path(deep) + ".3dm", "A file name can hold at most 499 characters"},
        {"SaveAs \"" + Path(deep) + ".3dm\"", "A file name can hold at most 499 characters"},
        {"Open \"" + Path(deep) + ".3dm\"", "A file name can hold at most 499 characters"},
        {"Merge " + Path(deep) + ".3dm", "A file name can hold at most 499 characters"},
        {"SaveAs " + relative, "File Error - No full path of rrrr"},
        {"Open " + relative, "File Error - No full path of rrrr"},
    };
    DocumentModified = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 12) + " " + std::to_string(c.line.size()));
        printed = Typed(c.line);
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        EXPECT_EQ(printed.find("Unknown Command"), std::string::npos) << printed;
        EXPECT_EQ(std::string(ModelFileName), spaced);
        EXPECT_EQ(ObjectCount(), 2);
    }
    EXPECT_EQ(system(("ls -a " + dir_ + " | grep -q ddddd").c_str()) == 0, false)
        << "a cut name was written";
}

// Through a link the file it names gets the new content, and the link stays
// a link: absolute, relative, a chain of two, and one whose target is new.
TEST_F(FileCommands, SaveThroughALinkReplacesItsTarget)
{
    AddPoint(1);
    ASSERT_EQ(mkdir(Path("real").c_str(), 0755), 0);
    struct Case {
        const char* link;
        const char* to;      // what the link holds
        const char* target;  // the file it reaches, under dir_
        const char* second;  // a second link in the chain, or null
    } cases[] = {
        {"abs.3dm", nullptr, "real/abs.3dm", nullptr},
        {"rel.3dm", "real/rel.3dm", "real/rel.3dm", nullptr},
        {"chain.3dm", "mid.3dm", "real/chain.3dm", "mid.3dm"},
        {"new.3dm", "real/new.3dm", "real/new.3dm", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const std::string target = Path(c.target);
        if (strcmp(c.link, "new.3dm") != 0) {
            PutText(target, "old");
        }
        const std::string to = c.to ? c.to : target;
        ASSERT_EQ(symlink(to.c_str(), Path(c.link).c_str()), 0);
        if (c.second) {
            ASSERT_EQ(symlink(c.target, Path(c.second).c_str()), 0);
        }
        Typed("SaveAs " + Path(c.link));
        struct stat st;
        ASSERT_EQ(lstat(Path(c.link).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
        char held[600] = "";
        EXPECT_GT(readlink(Path(c.link).c_str(), held, sizeof held - 1), 0);
        EXPECT_EQ(std::string(held), to);
        EXPECT_GT(FileText(target).size(), 50u) << "the target kept its old content";
        EXPECT_EQ(FileText(Path(c.link)), FileText(target));
        // Saved again under its name: still through the link.
        AddPoint(2);
        DocumentModified = 1;
        Typed("Save");
        EXPECT_EQ(DocumentModified, 0);
        ASSERT_EQ(lstat(Path(c.link).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
    EXPECT_EQ(system(("ls -aR " + dir_ + " | grep -q bront-save").c_str()) == 0, false);
}

// Past the file-size limit a save fails with a message naming the user's
// file (the write no longer ends the program); the old file stays whole
// and no temporary file is left.
TEST_F(FileCommands, ASaveOverTheFileSizeLimitFailsAndKeepsTheOldFile)
{
    AddPoint(1);
    const std::string path = Path("limit.3dm");
    Typed("SaveAs " + path);
    const std::string before = FileText(path);
    ASSERT_GT(before.size(), 50u);
    for (int i = 0; i < 400; ++i) AddPoint(i);
    DocumentModified = 1;
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit low = old;
    low.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    const std::string printed = Typed("Save");
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_NE(printed.find("Unable to write " + path), std::string::npos) << printed;
    EXPECT_EQ(printed.find("bront-save"), std::string::npos) << printed;
    EXPECT_EQ(DocumentModified, 1);
    EXPECT_EQ(FileText(path), before);
    EXPECT_EQ(system(("ls -a " + dir_ + " | grep -q bront-save").c_str()) == 0, false);
    DocumentModified = 0;
}

TEST_F(FileCommands, ClosingAChangedDocumentAsksAndCancelKeepsTheProgram)
{
    AddPoint(1);
    DocumentModified = 1;
    headless::AnswerNextMessageBox(IDCANCEL);
    PostMessage(MainWindow, WM_CLOSE, 0, 0);
    RunUntilIdle();
    EXPECT_TRUE(IsWindow(MainWindow));
    ASSERT_FALSE(headless::MessageBoxLog().empty());
    EXPECT_EQ(headless::MessageBoxLog().back().caption, "Brontivane");
}

TEST_F(FileCommands, HelpersByTable)
{
    struct {
        const char* path;
        int type;
    } types[] = {{"/a/b.3dm", 0},   {"/a/B.3DM", 0},  {"x.IGS", 1},  {"x.dwg", 2},  {"x.dxf", 3},
                 {"x.3ds", 4},      {"x.raw", 5},     {"x.scn", 6},  {"x.3do", 7},  {"x.kv", 8},
                 {"x.ai", 9},       {"x.obj", 10},    {"x.stl", 11}, {"x.txt", -1}, {"x", -1},
                 {"/a.b/file", -1}, {"x.3dm.bak", -1}};
    for (auto& t : types) EXPECT_EQ(GetFileType(t.path), t.type) << t.path;
    EXPECT_EQ(HasExtension("/a/b.Kv", "kv"), 1);
    EXPECT_EQ(HasExtension("/a.kv/b", "kv"), 0);
    EXPECT_EQ(IsFullPath("/x"), 1);
    EXPECT_EQ(IsFullPath("C:\\x"), 0);
    EXPECT_EQ(IsFullPath("x"), 0);
    EXPECT_EQ(CountSelectedObjects(), 0);
    AddPoint(1)->flags |= kHeaderSelected;
    AddPoint(2);
    EXPECT_EQ(CountSelectedObjects(), 1);

    // A curve's splines in the walk of its parts.
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
    KV_CURVE* line = kv_crv_line(a, b, 3);
    KV_OB* first = FindNthSubObject(line, KV_SPLINE_ID, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(FindSubObjectIndex(line, first), 0);
    EXPECT_EQ(FindNthSubObject(line, KV_SPLINE_ID, 5), nullptr);
    EXPECT_EQ(FindSubObjectIndex(line, line), -1);
    kv_delete(reinterpret_cast<KV_OB**>(&line));
}

// The command line's Open, and the recent-file mends across a restart.
class FileStart : public ProgramTest {};

TEST_F(FileStart, TheCommandLineOpensAFileAndRecentFilesKeepTheirMends)
{
    const std::string path = Folder() + "/start.3dm";
    {
        ASSERT_TRUE(Start());
        AddPoint(5);
        QueueCommand(("SaveAs " + path).c_str());
        RunUntilIdle();
        Close();
    }
    // Max 40 with a stale key 35: every key past the list goes.
    std::string text = "[RecentFiles]\nMax=40\n";
    for (int i = 1; i <= 12; ++i) text += std::to_string(i) + "=/m" + std::to_string(i) + ".3dm\n";
    text += "35=/stale.3dm\n";
    WriteSettings(text.c_str());
    ASSERT_TRUE(Start(("\"" + path + "\"").c_str()));
    RunUntilIdle();
    EXPECT_EQ(ObjectCount(), 1);
    EXPECT_EQ(std::string(ModelFileName), path);
    EXPECT_EQ(std::string(RecentFile(0)), path);
    EXPECT_EQ(RecentFiles.count, 13);
    // A path holding a double quote is refused, not queued.
    char* quoted = strdup("/a\"b.3dm");
    ASSERT_TRUE(InsertListItem(&RecentFiles, &quoted, 0));
    const size_t from = ConsoleLines().size() - 1;
    OpenRecentFile(120);
    RunUntilIdle();
    EXPECT_NE(ConsoleTextFrom(from).find("A file name cannot hold a double quote"),
              std::string::npos);
    EXPECT_EQ(std::string(ModelFileName), path);
    Close();
    char value[64];
    GetPrivateProfileString("RecentFiles", "35", "(none)", value, sizeof value,
                            (Folder() + "/Bront.ini").c_str());
    EXPECT_STREQ(value, "(none)");
}

}  // namespace

}  // namespace filecmds_test
