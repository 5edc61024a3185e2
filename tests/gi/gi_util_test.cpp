// The kernel commands' shared operations: the bounded message routine, the
// indented validity report, ordinal words, the skeleton's messages, the
// copy-and-replace of a sub-object and the hooks' plain answers.
#include "commands/cmd_fixture.h"
#include "gi/gi_util.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_ob.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace gi_util_test {

namespace {

using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;

// Checks the kernel commands' helpers by what they answer and what they print. Each printing test
// marks the console, makes its call and searches only the text from the mark on, so output of
// earlier calls can't satisfy or spoil a check.
class GiUtil : public cmdtest::CommandTest {
protected:
    // Index of the console's last line, not one past it: text that continues that line, and the
    // newline before a message, are then part of what is searched.
    size_t Mark() { return ConsoleLines().size() - 1; }
};

TEST_F(GiUtil, PrintfIsBoundedAndNeverTruncates)
{
    struct CASE {
        const char* name;
        std::string text;
        // 0 when the text is printed, -1 when it is refused whole; 1022 characters is the longest
        // that passes.
        int result;
    } cases[] = {
        {"short", "hhhhh", 0},
        {"1022 characters", std::string(1022, 'x'), 0},
        {"1023 characters", std::string(1023, 'y'), -1},
        {"far longer", std::string(5000, 'z'), -1},
    };
    for (const CASE& c : cases) {
        const size_t from = Mark();
        EXPECT_EQ(GI_Printf("%s", c.text.c_str()), c.result) << c.name;
        std::string printed = ConsoleTextFrom(from);
        // (The console keeps the first 255 characters of a line.)
        size_t count = 0;
        // Counting the fill letter instead of taking the length leaves newlines out: 1022 letters
        // printed give 255 here, 1023 give 0.
        for (char ch : printed) count += ch == c.text[0];
        EXPECT_EQ(count, c.result == 0 ? std::min<size_t>(c.text.size(), 255) : 0u) << c.name;
    }
    EXPECT_EQ(GI_Printf(nullptr), -1);
}

TEST_F(GiUtil, OrdinalWordsClamp)
{
    struct CASE {
        int i;
        // The index is zero-based, so 3 gives "Fourth"; below 0 it clamps to "First", and from 10
        // on it gives "Next".
        const char* word;
    } cases[] = {{-3, "First"}, {0, "First"}, {3, "Fourth"}, {9, "Tenth"}, {10, "Next"}, {25, "Next"}};
    for (const CASE& c : cases) EXPECT_STREQ(GI_OrdinalWord(c.i), c.word) << c.i;
    EXPECT_EQ(GI_AskFitTolerance(), 1);
}

// A shell whose face has a bad boundary reports at indents 0, 2 and 4; a
// valid object reports nothing.
TEST_F(GiUtil, CheckReportIndentsByLevel)
{
    const double P[3] = {0, 0, 0}, D[3] = {1, 1, 1};
    KV_OB* cube = kv_bld_box_shell(P, D);
    ASSERT_NE(cube, nullptr);
    size_t from = Mark();
    EXPECT_EQ(GI_CheckObject(cube), 0);
    EXPECT_EQ(ConsoleTextFrom(from).find("ERROR"), std::string::npos);

    KV_SHELL* sh = reinterpret_cast<KV_SHELL*>(cube);
    KV_FACE* second = sh->face0->next;
    // Spoils the boundary of the second face alone, so the report must name Face 1 and its
    // Boundary 0 and leave Face 0 out.
    second->ob->btype = 7;
    from = Mark();
    EXPECT_EQ(GI_CheckObject(cube), -1);
    const std::string text = ConsoleTextFrom(from);
    EXPECT_NE(text.find("\nERROR IN KV_SHELL DATA: 15: "), std::string::npos) << text;
    EXPECT_NE(text.find("\n  Face 1: "), std::string::npos) << text;
    EXPECT_NE(text.find("\n    Boundary 0: "), std::string::npos) << text;
    EXPECT_EQ(text.find("Face 0"), std::string::npos) << text;
    // Indents stop at 40 blanks.
    from = Mark();
    // Calls the reporter directly on the boundary that is still bad, with an indent far beyond the
    // limit.
    EXPECT_EQ(GI_ReportCheck(second->ob, 90, "Deep", 3), 1);
    const std::string deep = ConsoleTextFrom(from);
    // This search would also match a longer indent; only with the 41-blank search below does it
    // prove exactly 40.
    EXPECT_NE(deep.find(std::string(40, ' ') + "Deep 3: "), std::string::npos) << deep;
    EXPECT_EQ(deep.find(std::string(41, ' ') + "Deep"), std::string::npos) << deep;
    kv_delete(&cube);
}

TEST_F(GiUtil, SkeletonMessagesAndHooks)
{
    size_t from = Mark();
    GI_BeginAction();
    EXPECT_EQ(GI_Cancel(), 0);
    EXPECT_NE(ConsoleTextFrom(from).find("*Cancel*"), std::string::npos);
    from = Mark();
    GI_DebugInfo("kv_trim", -3, "gi_trim.cpp", 120);
    EXPECT_NE(ConsoleTextFrom(from).find("\nDebug Info: kv_trim=-3 (gi_trim.cpp line 120)"),
              std::string::npos)
        << ConsoleTextFrom(from);

    // The direction needn't be a unit vector: length 2 is accepted, while zero length or a null
    // direction gives -1.
    const double zero[3] = {0, 0, 0}, up[3] = {0, 0, 2};
    EXPECT_EQ(GI_DrawArrow(nullptr, up, 0), 0);
    EXPECT_EQ(GI_DrawArrow(nullptr, zero, 0), -1);
    EXPECT_EQ(GI_DrawArrow(nullptr, nullptr, 0), -1);
    GI_EndAction();
    EXPECT_EQ(GI_ShowSample(2, nullptr), -1);
    EXPECT_EQ(GI_UnhighlightObjects(0, nullptr), -1);
    // An array holding a null object must get the same -1 as a null array.
    KV_OB* none[1] = {nullptr};
    EXPECT_EQ(GI_UnhighlightObjects(0, none), -1);
    EXPECT_EQ(GI_ShowDirection(nullptr, 0, 3), -1);
}

}  // namespace

}  // namespace gi_util_test
