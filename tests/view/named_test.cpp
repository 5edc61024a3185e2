// The Named Views and Named Construction Planes dialogs driven by script:
// saving with the overwrite question, renaming and its refusal, getting
// back into the viewport (title, view, plane and grid), deleting, the
// buttons' enabling, double clicks, and equal names from a merged file.
#include "app/app_harness.h"
#include "core/globals.h"
#include "platform/test.h"
#include "view/named.h"
#include "view/viewport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace named_test {

namespace {

using apptest::AppTest;

// Fixture for the dialog tests. A command's dialog is driven by a callback queued before the
// command is typed, and answers to nested name dialogs and message boxes are likewise queued
// before the click that opens them. The helpers read the list box and the global lists separately,
// so a test can compare what is shown with what is stored.
class NamedDialogs : public AppTest {
protected:
    void SetUp() override
    {
        // A fatal assertion in the base SetUp only returns from that function, so the failure has
        // to be checked before the program is run any further.
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        RunUntilIdle();
    }
    // Runs a command whose dialog the script drives; the script must close it.
    void Run(const char* command, std::function<void(HWND)> script)
    {
        // Queued first, because the dialog opens while the typed line is being carried out.
        // Scripts may capture the test's locals by reference, as the callers use their results
        // right after Run returns.
        headless::AnswerNextDialog(std::move(script));
        TypeLine(command);
    }
    static void Click(HWND dialog, int id)
    {
        // Sent straight to the dialog, so it arrives even when the button is disabled. SendMessage
        // returns only after the handler has finished, including any nested dialog it ran.
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
    }
    static void Select(HWND dialog, int i, WORD notify = LBN_SELCHANGE)
    {
        HWND list = GetDlgItem(dialog, kNamedList);
        SendMessage(list, LB_SETCURSEL, (WPARAM)i, 0);
        // LB_SETCURSEL sends no notification of its own, so the dialog would not update its
        // buttons without this message. Passing LBN_DBLCLK as notify plays a double click on the
        // entry.
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(kNamedList, notify), (LPARAM)list);
    }
    // The next name dialog: checks its title and initial text, then types
    // the name and presses OK (or Cancel for a null name).
    static void AnswerName(const char* title, const char* initial, const char* name)
    {
        // Copied into strings and captured by value, because the callback runs after this function
        // has returned.
        std::string t = title, i = initial;
        std::string n = name ? name : "";
        // Kept apart from the text, since a null name and an empty one both become "" in n.
        bool ok = name != nullptr;
        headless::AnswerNextDialog([t, i, n, ok](HWND d) {
            char text[256];
            GetWindowText(d, text, sizeof text);
            EXPECT_EQ(t, text);
            GetDlgItemText(d, kNameEdit, text, sizeof text);
            EXPECT_EQ(i, text);
            SetDlgItemText(d, kNameEdit, n.c_str());
            Click(d, ok ? IDOK : IDCANCEL);
        });
    }
    // Joins the stored names in list order, such as "a|B". Each item is read through its first
    // member, so this works only for item types that begin with their name pointer.
    static std::string Names(const LIST& list)
    {
        std::string s;
        for (int i = 0; i < list.count; ++i)
            s += std::string(i ? "|" : "") + *static_cast<char**>(GetListItem(&list, i));
        return s;
    }
    static std::vector<std::string> ListBoxNames(HWND dialog)
    {
        std::vector<std::string> v;
        HWND list = GetDlgItem(dialog, kNamedList);
        int n = (int)SendMessage(list, LB_GETCOUNT, 0, 0);
        for (int i = 0; i < n; ++i) {
            char text[256];
            SendMessage(list, LB_GETTEXT, (WPARAM)i, (LPARAM)text);
            v.push_back(text);
        }
        return v;
    }
    static bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)); }
    // Builds a plane whose numbers identify it: ox = 2 gives origin x 2 and grid spacing 3. The
    // name is borrowed from the caller, not copied here.
    static NAMEDCPLANE Cplane(const char* name, double ox)
    {
        NAMEDCPLANE c{};
        c.name = const_cast<char*>(name);
        c.cplane = CPLANE{{ox, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        c.gridspacing = 1 + ox;
        c.gridlines = 10;
        c.thickfreq = 2;
        return c;
    }
};

TEST_F(NamedDialogs, SaveAsksBeforeOverwritingANameThatDiffersOnlyInCase)
{
    VIEWPORT* vp = ActiveViewport;
    ASSERT_NE(vp, nullptr);
    NAMEDVIEW old{};
    old.name = const_cast<char*>("perspective");
    old.view.distance = 1;
    ASSERT_EQ(AppendNamedView(&old), 1);
    // The old entry's target is zero, so a 7 in the stored view later proves that it was
    // overwritten from the viewport.
    vp->target[0] = 7;
    for (int answer : {IDNO, IDYES}) {
        size_t boxes = headless::MessageBoxLog().size();
        Run("NamedViews", [&](HWND d) {
            // The active viewport's title is offered.
            AnswerName("Choose a name for this view", "Perspective", "PERSPECTIVE");
            // Both answers must be waiting before Save is clicked, because that click returns only
            // once the name dialog and the question are closed.
            headless::AnswerNextMessageBox(answer);
            Click(d, kNamedSave);
            Click(d, IDOK);
        });
        ASSERT_EQ(headless::MessageBoxLog().size(), boxes + 1);
        const auto& box = headless::MessageBoxLog().back();
        EXPECT_EQ(box.caption, "Overwrite?");
        EXPECT_EQ(box.text, "That name is already in use - do you want to overwrite it?");
    }
    // One entry after both rounds means that neither answer appended a second one. The new
    // spelling and target come from the IDYES round.
    ASSERT_EQ(NamedViewList.count, 1);
    auto* v = static_cast<NAMEDVIEW*>(GetListItem(&NamedViewList, 0));
    EXPECT_STREQ(v->name, "PERSPECTIVE");
    EXPECT_EQ(v->view.target[0], 7);
    EXPECT_EQ(v->view.valid, 1);
    EXPECT_EQ(v->view.projection, vp->projection);
    EXPECT_EQ(v->gridlines, vp->gridlines);
    // Lookup ignores case and gives the index in the list, or -1 when no name matches.
    EXPECT_EQ(FindNamedView("perSPECtive"), 0);
    EXPECT_EQ(FindNamedView("Top"), -1);
}

TEST_F(NamedDialogs, GetRestoresTheViewAndRenamesTheViewport)
{
    VIEWPORT* vp = ActiveViewport;
    ASSERT_NE(vp, nullptr);
    Run("NamedView", [&](HWND d) {
        // Save is offered with an active viewport; the rest wait for a name.
        EXPECT_TRUE(Enabled(d, kNamedSave));
        EXPECT_FALSE(Enabled(d, kNamedGet));
        EXPECT_FALSE(Enabled(d, kNamedRename));
        EXPECT_FALSE(Enabled(d, kNamedDelete));
        AnswerName("Choose a name for this view", "Perspective", "Corner");
        Click(d, kNamedSave);
        EXPECT_EQ(ListBoxNames(d), std::vector<std::string>{"Corner"});
        Click(d, IDOK);
    });
    const double saved_angle = vp->Angle1, saved_size = vp->viewplanesize;
    // The fields are changed after saving, so the checks below can pass only if Get puts the saved
    // values back.
    vp->Angle1 += 1;
    vp->viewplanesize *= 3;
    vp->target[2] = 4;
    vp->gridspacing = 9;
    vp->showaxes = 0;
    Run("NamedViews", [&](HWND d) {
        Select(d, 0);
        EXPECT_TRUE(Enabled(d, kNamedGet));
        EXPECT_TRUE(Enabled(d, kNamedRename));
        EXPECT_TRUE(Enabled(d, kNamedDelete));
        Click(d, kNamedGet);
        Click(d, IDOK);
    });
    char title[64];
    GetWindowText(vp->hwnd, title, sizeof title);
    EXPECT_STREQ(title, "Corner");
    EXPECT_EQ(vp->Angle1, saved_angle);
    EXPECT_EQ(vp->viewplanesize, saved_size);
    EXPECT_EQ(vp->target[2], 0);
    EXPECT_EQ(vp->gridspacing, 1);
    EXPECT_EQ(vp->showaxes, 1);
    EXPECT_DOUBLE_EQ(vp->thicksegs[0][0], -70);  // the grid was rebuilt
}

TEST_F(NamedDialogs, RenameRefusesANameAnotherEntryHas)
{
    NAMEDCPLANE a = Cplane("a", 1), b = Cplane("b", 2);
    ASSERT_EQ(AppendNamedCplane(&a), 1);
    ASSERT_EQ(AppendNamedCplane(&b), 1);
    Run("NamedCplanes", [&](HWND d) {
        Select(d, 1);
        AnswerName("Rename Cplane", "b", "A");
        headless::AnswerNextMessageBox(IDOK);
        Click(d, kNamedRename);
        // A change of case of its own name is no clash.
        AnswerName("Rename Cplane", "b", "B");
        // No message box answer is queued here. The initial text is still "b", which also shows
        // that the refused rename left the name alone.
        Click(d, kNamedRename);
        EXPECT_EQ(ListBoxNames(d), (std::vector<std::string>{"a", "B"}));
        Select(d, 0);
        AnswerName("Rename Cplane", "a", nullptr);  // cancelled
        Click(d, kNamedRename);
        Click(d, IDOK);
    });
    const auto& box = headless::MessageBoxLog().back();
    EXPECT_EQ(box.caption, "Can't rename");
    EXPECT_EQ(box.text, "There is already a cplane with that name.");
    EXPECT_EQ(Names(NamedCplaneList), "a|B");

    NAMEDVIEW v{};
    v.name = const_cast<char*>("one");
    AppendNamedView(&v);
    // The same local is used for both entries, so "one|two" below also shows that the list keeps
    // its own copy of the record.
    v.name = const_cast<char*>("two");
    AppendNamedView(&v);
    Run("NamedViews", [&](HWND d) {
        Select(d, 0);
        AnswerName("Rename View", "one", "TWO");
        headless::AnswerNextMessageBox(IDOK);
        Click(d, kNamedRename);
        Click(d, IDOK);
    });
    EXPECT_EQ(headless::MessageBoxLog().back().text, "There is already a view with that name.");
    EXPECT_EQ(Names(NamedViewList), "one|two");
}

TEST_F(NamedDialogs, DoubleClickRestoresThePlaneAndCloses)
{
    VIEWPORT* vp = ActiveViewport;
    ASSERT_NE(vp, nullptr);
    NAMEDCPLANE a = Cplane("a", 1), b = Cplane("b", 2);
    AppendNamedCplane(&a);
    AppendNamedCplane(&b);
    // Kept outside the script to check afterwards that the window is gone. The script never clicks
    // OK, so the double click itself must close the dialog.
    HWND seen = nullptr;
    Run("NamedCplane", [&](HWND d) {
        seen = d;
        Select(d, 1, LBN_DBLCLK);
    });
    EXPECT_FALSE(IsWindow(seen));
    EXPECT_EQ(vp->cplane.origin[0], 2);
    EXPECT_EQ(vp->gridspacing, 3);
    EXPECT_EQ(vp->gridlines, 10);
    EXPECT_EQ(vp->thickfreq, 2);
    EXPECT_EQ(vp->numthick, 2 * 11);  // -10..10 in steps of 2, both families
}

TEST_F(NamedDialogs, EqualNamesFromAMergedFileAreToldApartBySelection)
{
    VIEWPORT* vp = ActiveViewport;
    ASSERT_NE(vp, nullptr);
    NAMEDCPLANE first = Cplane("same", 1), second = Cplane("SAME", 5);
    AppendNamedCplane(&first);
    AppendNamedCplane(&second);
    Run("NamedCplanes", [&](HWND d) {
        // Index 1 is the plane with origin x 5. A lookup by name ignoring case would stop at the
        // first entry and give 1 instead.
        Select(d, 1);
        Click(d, kNamedGet);
        EXPECT_EQ(vp->cplane.origin[0], 5);
        // Delete takes the selected one too, and leaves nothing selected.
        Click(d, kNamedDelete);
        EXPECT_EQ(ListBoxNames(d), std::vector<std::string>{"same"});
        EXPECT_FALSE(Enabled(d, kNamedDelete));
        Click(d, IDOK);
    });
    ASSERT_EQ(NamedCplaneList.count, 1);
    // Origin x 1 identifies the survivor as the first entry, so Delete also went by selection.
    EXPECT_EQ(static_cast<NAMEDCPLANE*>(GetListItem(&NamedCplaneList, 0))->cplane.origin[0], 1);
}

TEST_F(NamedDialogs, SaveIsNotOfferedWithoutAnActiveViewport)
{
    NAMEDCPLANE a = Cplane("a", 1);
    AppendNamedCplane(&a);
    VIEWPORT* active = ActiveViewport;
    // This global outlives the dialog, so it is put back below once the command has returned.
    ActiveViewport = nullptr;
    headless::AnswerNextDialog([&](HWND d) {
        EXPECT_FALSE(Enabled(d, kNamedSave));
        Select(d, 0);
        EXPECT_FALSE(Enabled(d, kNamedGet));
        // Renaming touches only the list, so a selection is enough, while Get also needs a
        // viewport to restore into.
        EXPECT_TRUE(Enabled(d, kNamedRename));
        // The message reaches the handler despite the disabled button, so the handler itself must
        // cope with having no active viewport.
        Click(d, kNamedGet);  // does nothing
        Click(d, IDOK);
    });
    EXPECT_EQ(NamedCplanes(), 1);
    ActiveViewport = active;
    // The entry's origin x is 1, so 0 here shows that the plane was not applied to the former
    // active viewport.
    EXPECT_EQ(active->cplane.origin[0], 0);
}

}  // namespace

}  // namespace named_test
