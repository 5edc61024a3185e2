// The Set Object Attributes dialog driven by its controls: the first
// selected object's values shown, OK giving every selected object the
// working values (shine's low byte, "none" in any case, text that is not a
// number keeping the value), Cancel and an empty selection changing
// nothing, the document marked modified, Undo not reaching the change; and
// the bump factor.
#include "render/attrdlg.h"

#include "commands/cmd_fixture.h"
#include "support/dialog_driver.h"
#include "core/command.h"
#include "files/modelfile.h"
#include "kv/construct/curve/kv_line.h"
#include "render/render_alloc.h"
#include "view/selcmds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace attrdlg_test {

namespace {

using cmdtest::CommandTest;
using Steps = testsupport::DialogSteps;
using testsupport::ClickControl;

// The text of a dialog control. Text too long for the buffer comes back cut to 599 characters,
// which leaves room for the NUL.
std::string Field(HWND d, int id)
{
    char buf[600] = "";
    GetDlgItemText(d, id, buf, sizeof buf);
    return buf;
}

// Three selected lines whose attributes differ, so that a test can tell which object the dialog
// read and which ones it wrote. objects_ is in the order of creation: objects_[2] is FirstHeader,
// the object whose values the dialog shows, and objects_[0] is the last in the document.
class ObjectAttributes : public CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // looked for here before any object is made.
        if (HasFatalFailure()) return;
        for (int i = 0; i < 3; ++i) {
            const double a[3] = {0, (double)i, 0}, b[3] = {4, (double)i, 0};
            HEADER* h = Wrap(kv_bs_line(a, b, 3));
            ASSERT_NE(h, nullptr);
            objects_.push_back(h);
        }
        // The first in document order is the newest.
        HEADER* first = FirstHeader;
        first->shine = 10, first->transparency = 5;
        first->red = 1, first->green = 2, first->blue = 3;
        first->texture = strdup("a.bmp");
        // Values unlike the first object's: a dialog that read the wrong object would show 99
        // instead of 10, and an OK that skipped this one would leave old.bmp behind.
        objects_[0]->shine = 99;
        objects_[0]->bump = strdup("old.bmp");
        RunSelectionWord("all", 0);
        RunUntilIdle();
        // Cleared last, so that a 1 seen later comes from the test's own steps and not from making
        // or selecting the lines.
        DocumentModified = 0;
    }
    // Queues the steps before typing the command that opens the dialog. The tests check what the
    // steps captured as soon as this returns.
    void Open(Steps steps)
    {
        testsupport::AnswerDialog(std::move(steps));
        TypeLine("Texture");
    }
    std::vector<HEADER*> objects_;
};

TEST_F(ObjectAttributes, OkGivesEverySelectedObjectTheWorkingValues)
{
    std::string shown[4], caption;
    const std::string bump = Folder() + "/bump.bmp";
    FILE* f = fopen(bump.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("BM", f);
    fclose(f);
    // Two steps, because the bump button brings up a file dialog: the first ends with that click,
    // and the second sees the chosen path in the field and presses OK.
    Open({[&] {
        HWND d = GetActiveWindow();
        char buf[64];
        GetWindowText(d, buf, sizeof buf);
        caption = buf;
        shown[0] = Field(d, kAttrShine);
        shown[1] = Field(d, kAttrTexture);
        shown[2] = Field(d, kAttrBump);
        shown[3] = Field(d, kAttrTransparency);
        SetDlgItemText(d, kAttrShine, "300");
        SetDlgItemText(d, kAttrTexture, "NONE");
        // The answer has to be waiting before the click that asks for a file.
        headless::AnswerNextFileDialog(bump.c_str());
        ClickControl(d, kAttrBumpButton);
    },
          [&] {
              HWND d = GetActiveWindow();
              EXPECT_EQ(Field(d, kAttrBump), bump);
              ClickControl(d, IDOK);
          }});
    EXPECT_EQ(caption, "Set Object Attributes");
    EXPECT_EQ(shown[0], "10");
    EXPECT_EQ(shown[1], "a.bmp");
    // The first object has no bump name, which shows as "None"; old.bmp belongs to another object.
    EXPECT_EQ(shown[2], "None");
    EXPECT_EQ(shown[3], "5");
    for (HEADER* h : objects_) {
        // 300 is 256 + 44, so the low byte is 44.
        EXPECT_EQ(h->shine, 44);
        EXPECT_EQ(h->transparency, 5);
        // The colour was not touched in the dialog, yet all three objects end up with the first
        // one's 1, 2, 3.
        EXPECT_EQ(h->red, 1);
        EXPECT_EQ(h->green, 2);
        EXPECT_EQ(h->blue, 3);
        EXPECT_EQ(h->texture, nullptr);
        ASSERT_NE(h->bump, nullptr);
        EXPECT_EQ(std::string(h->bump), bump);
    }
    EXPECT_EQ(DocumentModified, 1);
    // Not an undo step.
    TypeLine("Undo");
    for (HEADER* h : objects_) EXPECT_EQ(h->shine, 44);
    // Saved with the model and read back.
    const std::string model = Folder() + "/attributes.3dm";
    ASSERT_EQ(WriteModelFile(model.c_str(), 0), 1);
    FreeAllObjects();
    // The pointers dangle once the objects are freed.
    objects_.clear();
    ASSERT_EQ(FirstHeader, nullptr);
    ASSERT_EQ(ReadModelFile(model.c_str(), 0), 1);
    RunUntilIdle();
    int n = 0;
    for (HEADER* h = FirstHeader; h; h = h->next, ++n) {
        EXPECT_EQ(h->shine, 44);
        EXPECT_EQ(h->transparency, 5);
        EXPECT_EQ(h->red + 0, 1);
        EXPECT_EQ(h->texture, nullptr);
        ASSERT_NE(h->bump, nullptr);
        EXPECT_EQ(std::string(h->bump), bump);
    }
    // The loop alone would pass on an empty document.
    EXPECT_EQ(n, 3);
}

TEST_F(ObjectAttributes, TextThatIsNotANumberKeepsTheValue)
{
    Open({[&] {
        HWND d = GetActiveWindow();
        // A leading number is not enough: the whole text is refused and the working value stays
        // 10. OK still hands that 10 to every object, so objects_[0] goes from 99 to 10.
        SetDlgItemText(d, kAttrShine, "20bright");
        SetDlgItemText(d, kAttrTransparency, "0");
        // An empty name clears the texture, as "none" does.
        SetDlgItemText(d, kAttrTexture, "");
        ClickControl(d, IDOK);
    }});
    for (HEADER* h : objects_) {
        EXPECT_EQ(h->shine, 10);
        EXPECT_EQ(h->transparency, 0);
        EXPECT_EQ(h->texture, nullptr);
        EXPECT_EQ(h->bump, nullptr);
    }
}

TEST_F(ObjectAttributes, CancelAndAnEmptySelectionChangeNothing)
{
    Open({[&] {
        HWND d = GetActiveWindow();
        SetDlgItemText(d, kAttrShine, "7");
        ClickControl(d, IDCANCEL);
    }});
    // 99 differs from both the typed 7 and the first object's 10, so either one leaking through
    // would show.
    EXPECT_EQ(objects_[0]->shine, 99);
    EXPECT_EQ(DocumentModified, 0);
    UnselectAll(1);
    RunUntilIdle();
    TypeLine("Texture");  // closes at once
    EXPECT_EQ(objects_[0]->shine, 99);
    ASSERT_NE(objects_[0]->bump, nullptr);
    EXPECT_EQ(DocumentModified, 0);
}

TEST_F(ObjectAttributes, RunningOutOfMemoryAtOkChangesNoObject)
{
    struct Seen {
        int shine, transparency;
        std::string texture, bump;
    };
    auto seen = [](const HEADER* h) {
        return Seen{h->shine, (int)h->transparency, h->texture ? h->texture : "<none>",
                    h->bump ? h->bump : "<none>"};
    };
    std::vector<Seen> before;
    for (HEADER* h : objects_) before.push_back(seen(h));
    // OK takes the table of names, then a texture and a bump copy for each
    // of the three objects: 7 blocks.  Each run fails one more of them.
    int k = 1;
    for (;; ++k) {
        SCOPED_TRACE(k);
        RenderAllocCount = 0;
        RenderAllocFailAt = k;
        Open({[&] {
            HWND d = GetActiveWindow();
            SetDlgItemText(d, kAttrShine, "7");
            SetDlgItemText(d, kAttrTransparency, "8");
            SetDlgItemText(d, kAttrTexture, "t.bmp");
            SetDlgItemText(d, kAttrBump, "b.bmp");
            ClickControl(d, IDOK);
        }});
        // Turned off at once, so that the checks and the next round's setup run without a forced
        // failure.
        RenderAllocFailAt = 0;
        // A count below k means the k-th allocation was never reached, so this OK went through and
        // the loop is done.
        if (RenderAllocCount < k) break;
        for (size_t i = 0; i < objects_.size(); ++i) {
            const Seen now = seen(objects_[i]);
            EXPECT_EQ(now.shine, before[i].shine);
            EXPECT_EQ(now.transparency, before[i].transparency);
            EXPECT_EQ(now.texture, before[i].texture);
            EXPECT_EQ(now.bump, before[i].bump);
        }
        EXPECT_EQ(DocumentModified, 0);
    }
    // 1 + 3 * 2 = 7 allocations can fail, so round 8 is the first to succeed.
    EXPECT_EQ(k, 8);
    for (HEADER* h : objects_) {
        const Seen now = seen(h);
        EXPECT_EQ(now.shine, 7);
        EXPECT_EQ(now.transparency, 8);
        EXPECT_EQ(now.texture, "t.bmp");
        EXPECT_EQ(now.bump, "b.bmp");
    }
    EXPECT_EQ(DocumentModified, 1);
}

TEST_F(ObjectAttributes, BumpFactorIsKeptForTheRun)
{
    const double before = BumpFactor;
    std::string text;
    EXPECT_EQ(Run("SetBumpFactor", "0.5\r", &text), 1);
    EXPECT_NE(text.find("Bump Factor <"), std::string::npos) << text;
    EXPECT_EQ(BumpFactor, 0.5);
    EXPECT_EQ(Run("SetBumpFactor", "!\r"), 0);
    EXPECT_EQ(BumpFactor, 0.5);
    // BumpFactor is a global that outlives the test, so the old value is put back for the tests
    // that follow.
    BumpFactor = before;
}

}  // namespace

}  // namespace attrdlg_test
