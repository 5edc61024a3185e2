// readiges typed into the running program over hand-written IGES files:
// the dialogs and questions answered by script, the journal line for line
// (its time masked), the objects added in one undo step, the remembered
// folder and answers, the proposed journal names, and the files that are
// refused whole: nothing added, "*Cancel*".
#include "../gk/iges_fixture.h"
#include "commands/cmd_fixture.h"
#include "core/undo.h"
#include "gi/gi_readiges.h"
#include "kv/object/kv_types.h"
#include "platform/test.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace gi_readiges_test {

namespace {

using cmdtest::CountHeaders;
using igestest::entity_of;

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    return lines;
}

class ReadIges : public cmdtest::CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        GI_IgesResetRemembered();
    }
    std::string Write(const char* name, const std::vector<igestest::Entity>& entities,
                      const std::vector<std::string>& start = {"hand-written"})
    {
        const std::string path = Folder() + "/" + name;
        std::ofstream(path, std::ios::binary)
            << igestest::make_file(start, igestest::standard_global(), entities);
        return path;
    }
    // readiges with the file, the log answer (and its file) and No to the
    // other three questions.
    int Import(const std::string& path, const char* log, std::string* text, const char* command = "readiges")
    {
        headless::AnswerNextFileDialog(path.c_str());
        headless::AnswerNextMessageBox(log ? IDYES : IDNO);
        if (log) headless::AnswerNextFileDialog(log);
        for (int i = 0; i < 3; ++i) headless::AnswerNextMessageBox(IDNO);
        return Run(command, "", text);
    }
};

const std::vector<igestest::Entity>& SmallFile()
{
    static const std::vector<igestest::Entity> file = {
        entity_of(110, "110,0.,0.,0.,3.,4.,0.;"),
        entity_of(100, "100,0.,0.,0.,1.,0.,0.,1.;"),
        entity_of(124, "124,1.,0.,0.,1.,0.,1.,0.,0.,0.,0.,1.,0.;"),
        entity_of(314, "314,100.,50.,0.,3Hred;"),
        entity_of(116, "116,1.,2.,3.;", 0, "00010000"),  // physically subordinate: skipped
    };
    return file;
}

TEST(ReadIgesNames, LogNameFromThePath)
{
    struct Row {
        const char* path;
        const char* log;
    } rows[] = {
        {"part.igs", "part.log"},
        {"part", "part.log"},
        {"/a.b/part", "/a.b/part.log"},
        {"/a.b/part.iges", "/a.b/part.log"},
        {"C:\\x.y\\p.igs", "C:\\x.y\\p.log"},
        {"/tmp/.igs", "/tmp/.igs.log"},
    };
    for (const auto& row : rows) {
        char out[256];
        GI_IgesLogName(row.path, out, sizeof out);
        EXPECT_STREQ(out, row.log) << row.path;
    }
}

// The journal line for line; the objects added in one undo step; the
// console's messages.
TEST_F(ReadIges, ImportsGeometryWithItsJournal)
{
    const std::string path = Write("part.igs", SmallFile());
    const std::string log = Folder() + "/part.log";
    const int before = CountHeaders();
    std::string text;
    ASSERT_EQ(Import(path, log.c_str(), &text), 1) << text;
    EXPECT_EQ(CountHeaders(), before + 2);
    EXPECT_EQ(text.find("*Cancel*"), std::string::npos) << text;
    EXPECT_NE(text.find("Reading IGES entity 5 of 5 ... "), std::string::npos) << text;
    EXPECT_NE(text.find("\nImported 2 objects.  "), std::string::npos) << text;

    // The proposed journal name was the IGES name with .log.
    const std::vector<std::string> journal = Lines(ReadText(log));
    const std::string rule(78, '=');
    const std::vector<std::string> head = {
        std::string("Title: Bront (build ") + __DATE__ + ") IGES import journal.",
        rule,
        "File: " + path,
        "Time: *",
        rule,
        "Start Section:",
        "hand-written",
        rule,
        "Global Section:",
    };
    ASSERT_GT(journal.size(), head.size());
    for (size_t i = 0; i < head.size(); ++i) {
        if (head[i] == "Time: *")
            EXPECT_EQ(journal[i].rfind("Time: ", 0), 0u) << journal[i];
        else
            EXPECT_EQ(journal[i].substr(0, journal[i].find_last_not_of(' ') + 1), head[i]) << "line " << i;
    }
    // Global lines, the rule, the count, the column titles and one line per
    // entry, sorted subordinate first (the point last).
    size_t at = head.size();
    while (at < journal.size() && journal[at] != rule) ++at;
    ASSERT_LE(at + 8, journal.size());
    EXPECT_EQ(journal[at + 1], "5 Directory Entries (sorted):");
    EXPECT_EQ(journal[at + 2],
              "Ent. Name  Blank Ent. use Subordinate Level Color  Type Form Hierarchy DEptr Xfrm Label   Subscr");
    EXPECT_EQ(journal.size(), at + 8);
    EXPECT_NE(journal[at + 7].find(" 116 "), std::string::npos) << journal[at + 7];

    Undo();
    EXPECT_EQ(CountHeaders(), before) << "one undo step";
}

// The second run starts in the first file's folder with its answers; a
// No to the journal writes none.
TEST_F(ReadIges, RemembersFolderAndAnswers)
{
    const std::string path = Write("first.igs", SmallFile());
    std::string text;
    ASSERT_EQ(Import(path, nullptr, &text, "qmreadiges"), 1) << text;
    EXPECT_EQ(std::string(GI_IgesFolder()), Folder() + "/");
    int answers[4];
    GI_IgesAnswers(answers);
    EXPECT_EQ(answers[0], 0);
    const size_t boxes = headless::MessageBoxLog().size();
    headless::AnswerNextFileDialog(path.c_str());
    headless::AnswerNextMessageBox(IDYES);
    headless::AnswerNextFileDialog(nullptr);  // the journal's dialog cancelled
    ASSERT_EQ(Run("qmreadiges", "", &text), 0);
    EXPECT_NE(text.find("*Cancel*"), std::string::npos);
    const auto& log = headless::MessageBoxLog();
    ASSERT_GT(log.size(), boxes);
    // The remembered No is the default button.
    EXPECT_EQ(log[boxes].text, "Write log file");
    EXPECT_NE(log[boxes].type & MB_DEFBUTTON2, 0u);
    GI_IgesAnswers(answers);
    EXPECT_EQ(answers[0], 1);
    EXPECT_FALSE(std::ifstream(Folder() + "/first.log").good());
}

// Annotations and matrices only: nothing to import, no cancel.  Files the
// reader refuses, structures that name themselves, and cancelled dialogs:
// "*Cancel*", the reason, and nothing added.
TEST_F(ReadIges, AnnotationsOnlyAndRefusedFiles)
{
    {
        const std::string path =
            Write("notes.igs", {entity_of(124, "124,1.,0.,0.,1.,0.,1.,0.,0.,0.,0.,1.,0.;"),
                                entity_of(314, "314,100.,50.,0.,3Hred;")});
        std::string text;
        const int before = CountHeaders();
        EXPECT_EQ(Import(path, nullptr, &text), 1);
        EXPECT_EQ(CountHeaders(), before);
        EXPECT_NE(text.find("Imported 0 objects.  "), std::string::npos) << text;
        EXPECT_EQ(text.find("*Cancel*"), std::string::npos) << text;
    }
    std::vector<igestest::Entity> cycle = SmallFile();
    cycle.push_back(entity_of(102, "102,2,1,11;"));
    std::string deep_text;
    std::vector<igestest::Entity> deep = {entity_of(110, "110,0.,0.,0.,1.,0.,0.;")};
    for (int k = 0; k < 65; ++k) deep.push_back(entity_of(102, "102,1," + std::to_string(2 * k + 1) + ";"));
    const std::string whole = igestest::make_file({"x"}, igestest::standard_global(), SmallFile());
    struct Row {
        const char* name;
        std::string path;
        const char* message;  // expected on the console besides "*Cancel*"
    } rows[] = {
        {"a composite naming itself", Write("cycle.igs", cycle), "entity D11 (type 102) cannot be converted"},
        {"composites 65 deep", Write("deep.igs", deep), "entity D129 (type 102) cannot be converted"},
        {"cut inside a P record", "", "GK_IGESR_Begin() return code = "},
    };
    rows[2].path = Folder() + "/cut.igs";
    std::ofstream(rows[2].path, std::ios::binary) << whole.substr(0, whole.find('P', whole.find("110,")) - 30);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const int before = CountHeaders();
        std::string text;
        EXPECT_EQ(Import(row.path, nullptr, &text), 0);
        EXPECT_EQ(CountHeaders(), before);
        EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
        EXPECT_NE(text.find(row.message), std::string::npos) << text;
    }
    {
        headless::AnswerNextFileDialog(nullptr);
        std::string text;
        EXPECT_EQ(Run("readiges", "", &text), 0);
        EXPECT_NE(text.find("*Cancel*"), std::string::npos);
    }
}

}  // namespace

}  // namespace gi_readiges_test
