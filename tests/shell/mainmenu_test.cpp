// The main menu: its bar, the text each item queues, what happens when the
// queued words run, the popups' states and the recent files.
#include "app/app_harness.h"
#include "document/test_objects.h"
#include "files/recent.h"
#include "core/command.h"
#include "core/console.h"
#include "shell/mainmenu.h"
#include "shell/mainwnd.h"
#include "core/settings.h"
#include "core/undo.h"
#include "view/draw.h"
#include "view/navigate.h"
#include "view/prompts.h"
#include "view/viewport.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace mainmenu_test {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;
using apptest::ProgramTest;

namespace {

int g_waits = 0;
std::string g_answer;

// Waits for one word, as a command asking for input does.
int WaitForWord()
{
    ++g_waits;
    char word[200];
    ConsolePrompt("Give a word: ");
    if (!GetCommandWord(word, sizeof word)) {
        g_answer = "(cancelled)";
        return 0;
    }
    g_answer = (unsigned char)word[0] == EnterByte ? "(Enter)" : word;
    return 1;
}

// A menu choice that arrives a little later, while a command waits: a
// one-shot timer posts it.
int g_later_id = 0;
UINT_PTR g_later_timer = 0;

void CALLBACK PostChoice(HWND, UINT, UINT_PTR, DWORD)
{
    KillTimer(nullptr, g_later_timer);
    PostMessage(MainWindow, WM_COMMAND, MAKEWPARAM(g_later_id, 0), 0);
}

class MenuTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        g_waits = 0;
        g_answer.clear();
        RegisterCommand("WaitForWord", WaitForWord);
    }
    // Chooses a menu item the way the platform reports a choice.
    void Choose(int id)
    {
        PostMessage(MainWindow, WM_COMMAND, MAKEWPARAM(id, 0), 0);
        RunUntilIdle();
    }
    // Chooses an item and returns what it queued, without running it.
    static std::string Queued(int id)
    {
        CommandBuffer[0] = 0;
        SendMessage(MainWindow, WM_COMMAND, MAKEWPARAM(id, 0), 0);
        std::string q = CommandBuffer;
        CommandBuffer[0] = 0;
        return q;
    }
    // Types a command, then chooses an item while it waits for input.
    void TypeThenChoose(const char* line, int id)
    {
        g_later_id = id;
        g_later_timer = SetTimer(nullptr, 0, 50, PostChoice);
        headless::Type(line);
        RunUntilIdle();
    }
    static HMENU Popup(int position) { return GetSubMenu(GetMenu(MainWindow), position); }
    static void Opening(HMENU popup)
    {
        SendMessage(MainWindow, WM_INITMENUPOPUP, (WPARAM)popup, 0);
    }
    static UINT State(HMENU m, int id) { return GetMenuState(m, (UINT)id, MF_BYCOMMAND); }
    static std::string Label(HMENU m, UINT item, UINT flags)
    {
        char text[400];
        GetMenuString(m, item, text, sizeof text, flags);
        return text;
    }
    std::string Since(size_t from) { return ConsoleTextFrom(from); }
};

TEST_F(MenuTest, TheBarHasItsPopupsInOrder)
{
    HMENU bar = GetMenu(MainWindow);
    ASSERT_NE(bar, nullptr);
    const char* names[] = {"&File",  "&Edit",      "&View",   "&Curve", "&Surface",
                           "S&olid", "&Transform", "&Assist", "&Render"};
    ASSERT_EQ(GetMenuItemCount(bar), 9);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(Label(bar, i, MF_BYPOSITION), names[i]);
    EXPECT_EQ(Label(bar, 109, MF_BYCOMMAND), "E&xit");
    EXPECT_EQ(Label(bar, 357, MF_BYCOMMAND), "90  Degrees around the X axis");
    EXPECT_EQ(GetMenuItemID(Popup(0), GetMenuItemCount(Popup(0)) - 1), 109u);
    // The Menu command loads the bar again.
    HMENU old = bar;
    TypeLine("Menu");
    EXPECT_NE(GetMenu(MainWindow), old);
    EXPECT_EQ(GetMenuItemCount(GetMenu(MainWindow)), 9);
}

// Items that start a command cancel a running one first; answer items queue
// their word alone.
TEST_F(MenuTest, ItemsQueueTheirCommandText)
{
    const std::string enter(1, (char)EnterByte);
    struct {
        int id;
        std::string queued;
    } cases[] = {
        {101, " ! New"},
        {109, " ! Exit"},
        {201, " ! Undo"},
        {304, " ! ZoomX 1.1"},
        {305, " ! ZoomX 0.9"},
        {306, " ! z"},
        {352, " ! 3Cplane"},
        {507, " ! Extrude Curve"},
        {614, " ! Extrude face"},
        {525, " ! Not_Implemented"},
        {823, " ! Layer"},
        {228, " ! Edit"},
        {210, " All"},
        {215, " C"},
        {806, " end"},
        {820, " osnap"},
        {822, " ProjectOsnap"},
        {801, " " + enter},
        {999, ""},
        {119, ""},
        {450, ""},
    };
    for (auto& c : cases) EXPECT_EQ(Queued(c.id), c.queued) << c.id;
    int answer = -1;
    EXPECT_STREQ(MenuItemText(811, &answer), "int");
    EXPECT_EQ(answer, 1);
    EXPECT_STREQ(MenuItemText(402, &answer), "Line");
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(MenuItemText(803, &answer), nullptr) << "Ortho acts directly";
}

// A queued item cancels the command that waits and runs next; a word that
// names no command gets the message a typed one would.
TEST_F(MenuTest, ChoosingAnItemWhileACommandWaitsCancelsIt)
{
    size_t from = ConsoleLines().size() - 1;
    TypeThenChoose("WaitForWord\r", 525);
    EXPECT_EQ(g_answer, "(cancelled)");
    EXPECT_NE(Since(from).find("Unknown Command: Not_Implemented"), std::string::npos)
        << Since(from);

    // An answer item answers the waiting command instead.
    TypeThenChoose("WaitForWord\r", 810);
    EXPECT_EQ(g_answer, "cen");
    // With nothing running the answer word is taken as a command name.
    from = ConsoleLines().size() - 1;
    Choose(806);
    EXPECT_NE(Since(from).find("Unknown Command: end"), std::string::npos) << Since(from);
    from = ConsoleLines().size() - 1;
    Choose(228);
    EXPECT_NE(Since(from).find("Unknown Command: Edit"), std::string::npos) << Since(from);
    from = ConsoleLines().size() - 1;
    Choose(525);
    EXPECT_NE(Since(from).find("Unknown Command: Not_Implemented"), std::string::npos)
        << Since(from);
}

TEST_F(MenuTest, RepeatLastCommandRepeatsOrAnswersEnter)
{
    TypeLine("WaitForWord x");
    EXPECT_EQ(g_waits, 1);
    EXPECT_EQ(g_answer, "x");
    // Nothing runs: the last command runs again (and waits for its word).
    headless::Type("y\r", headless::After(50));
    Choose(801);
    EXPECT_EQ(g_waits, 2);
    EXPECT_EQ(g_answer, "y");
    // A command waits: the item answers Enter.
    TypeThenChoose("WaitForWord\r", 801);
    EXPECT_EQ(g_waits, 3);
    EXPECT_EQ(g_answer, "(Enter)");
}

TEST_F(MenuTest, TheEditPopupFollowsTheUndoLists)
{
    TypeLine("ViewInfo");
    HMENU edit = Popup(1);
    Opening(edit);
    EXPECT_TRUE(State(edit, 201) & MF_GRAYED);
    EXPECT_TRUE(State(edit, 202) & MF_GRAYED);
    // A step to undo; then one to redo.
    testobj::Register();
    TypeLine("MakeObjects 1");
    Opening(edit);
    EXPECT_FALSE(State(edit, 201) & MF_GRAYED);
    EXPECT_TRUE(State(edit, 202) & MF_GRAYED);
    TypeLine("Undo");
    Opening(edit);
    EXPECT_TRUE(State(edit, 201) & MF_GRAYED);
    EXPECT_FALSE(State(edit, 202) & MF_GRAYED);
}

TEST_F(MenuTest, TheViewAndAssistPopupsShowTheOptions)
{
    HMENU view = Popup(2), assist = Popup(7);
    ASSERT_NE(ActiveViewport, nullptr);
    ASSERT_EQ(ActiveViewport->projection, 2) << "Perspective is active";
    Opening(view);
    EXPECT_TRUE(State(view, 326) & MF_CHECKED);
    EXPECT_FALSE(State(view, 327) & MF_CHECKED);
    EXPECT_TRUE(State(view, 330) & MF_CHECKED);
    EXPECT_FALSE(State(view, 329) & MF_CHECKED);
    EXPECT_FALSE(State(view, 331) & MF_GRAYED);
    EXPECT_TRUE(State(view, 365) & MF_GRAYED) << "no tracing bitmap";

    Choose(328);
    EXPECT_EQ(RedrawInterruption, 2);
    Choose(329);
    EXPECT_EQ(ActiveViewport->projection, 1);
    Opening(view);
    EXPECT_TRUE(State(view, 328) & MF_CHECKED);
    EXPECT_FALSE(State(view, 326) & MF_CHECKED);
    EXPECT_TRUE(State(view, 329) & MF_CHECKED);
    EXPECT_TRUE(State(view, 331) & MF_GRAYED);
    Choose(329);
    EXPECT_EQ(ActiveViewport->projection, 1) << "already parallel";
    Choose(330);
    EXPECT_EQ(ActiveViewport->projection, 2);

    Choose(803);
    Choose(805);
    EXPECT_EQ(Ortho, 1);
    EXPECT_EQ(Crosshairs, 1);
    Opening(assist);
    EXPECT_TRUE(State(assist, 803) & MF_CHECKED);
    EXPECT_FALSE(State(assist, 804) & MF_CHECKED);
    EXPECT_TRUE(State(assist, 805) & MF_CHECKED);
    Choose(803);
    Opening(assist);
    EXPECT_FALSE(State(assist, 803) & MF_CHECKED);

    headless::AnswerNextMessageBox(IDOK);
    Choose(303);
    ASSERT_FALSE(headless::MessageBoxLog().empty());
    EXPECT_EQ(headless::MessageBoxLog().back().caption, "Not finished");
    EXPECT_EQ(headless::MessageBoxLog().back().text, "This Dialog box is not finished yet.");
}

// The direct view items: lens, dolly and roll change the active view, and
// the two view-change items step back and forth through them.
TEST_F(MenuTest, TheViewChangeItemsActOnTheActiveViewport)
{
    VIEWPORT* vp = ActiveViewport;
    ASSERT_NE(vp, nullptr);
    ASSERT_EQ(vp->projection, 2);
    const double size = vp->viewplanesize, step = PanStep(vp), turn = 2 * M_PI / RotateDivisions;
    const double target[3] = {vp->target[0], vp->target[1], vp->target[2]};
    Choose(331);
    EXPECT_DOUBLE_EQ(vp->viewplanesize, size * ZoomInFactor);
    Choose(332);
    EXPECT_DOUBLE_EQ(vp->viewplanesize, size * ZoomInFactor * ZoomOutFactor);
    const double look[3] = {vp->vzaxis[0], vp->vzaxis[1], vp->vzaxis[2]};
    Choose(316);
    double moved[3];
    VectorBetween(target, vp->target, moved);
    EXPECT_NEAR(moved[0] * look[0] + moved[1] * look[1] + moved[2] * look[2], step, 1e-9)
        << "along the view, into the scene";
    EXPECT_NEAR(VectorLength(moved), step, 1e-9);
    Choose(323);
    EXPECT_NEAR(vp->Angle1, 2 * M_PI - turn, 1e-12);
    Choose(324);
    EXPECT_NEAR(vp->Angle1, 2 * M_PI, 1e-12);
    // Back through roll, roll, dolly, lens, lens; then forward once.
    for (int i = 0; i < 5; ++i) Choose(301);
    EXPECT_EQ(vp->viewplanesize, size);
    EXPECT_EQ(vp->Angle1, 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(vp->target[k], target[k]);
    Choose(302);
    EXPECT_DOUBLE_EQ(vp->viewplanesize, size * ZoomInFactor);
    HMENU view = Popup(2);
    Opening(view);
    EXPECT_FALSE(State(view, 301) & MF_GRAYED);
    EXPECT_FALSE(State(view, 302) & MF_GRAYED);
    // Lens items leave a parallel view alone.
    Choose(329);
    double parallel = vp->viewplanesize;
    Choose(331);
    EXPECT_EQ(vp->viewplanesize, parallel);
}

using RecentMenuTest = ProgramTest;

// The File popup ends with the recent files; only the eleven identifiers
// the menu handles get an entry.
TEST_F(RecentMenuTest, TheFilePopupListsTheRecentFiles)
{
    std::string text = "[RecentFiles]\nMax=20\n";
    for (int i = 1; i <= 13; ++i)
        text += std::to_string(i) + "=/m/f" + std::to_string(i) + ".3dm\n";
    WriteSettings(text.c_str());
    ASSERT_TRUE(Start());
    HMENU file = GetSubMenu(GetMenu(MainWindow), 0);
    for (int round = 0; round < 2; ++round) {
        SendMessage(MainWindow, WM_INITMENUPOPUP, (WPARAM)file, 0);
        int count = GetMenuItemCount(file);
        int exit_at = -1;
        for (int i = 0; i < count; ++i)
            if (GetMenuItemID(file, i) == 109) exit_at = i;
        ASSERT_GE(exit_at, 0);
        ASSERT_EQ(count - exit_at - 2, 11)
            << "a separator and eleven files, every time the popup opens";
        char label[400];
        GetMenuString(file, 120, label, sizeof label, MF_BYCOMMAND);
        EXPECT_STREQ(label, "&1 /m/f1.3dm");
        GetMenuString(file, 129, label, sizeof label, MF_BYCOMMAND);
        EXPECT_STREQ(label, "1&0 /m/f10.3dm");
        GetMenuString(file, 130, label, sizeof label, MF_BYCOMMAND);
        EXPECT_STREQ(label, "11 /m/f11.3dm");
        EXPECT_EQ(GetMenuState(file, 131, MF_BYCOMMAND), 0xFFFFFFFFu);
    }
    CommandBuffer[0] = 0;
    SendMessage(MainWindow, WM_COMMAND, MAKEWPARAM(124, 0), 0);
    EXPECT_STREQ(CommandBuffer, " Open \"/m/f5.3dm\"");
    CommandBuffer[0] = 0;
    SendMessage(MainWindow, WM_COMMAND, MAKEWPARAM(131, 0), 0);
    EXPECT_STREQ(CommandBuffer, "");
}

TEST_F(RecentMenuTest, NoRecentFilesNoSeparator)
{
    ASSERT_TRUE(Start());
    HMENU file = GetSubMenu(GetMenu(MainWindow), 0);
    SendMessage(MainWindow, WM_INITMENUPOPUP, (WPARAM)file, 0);
    EXPECT_EQ(GetMenuItemID(file, GetMenuItemCount(file) - 1), 109u);
}

// The popup (at any depth) that holds the item, or null.
HMENU PopupHolding(HMENU menu, int id)
{
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        if ((int)GetMenuItemID(menu, i) == id) return menu;
        HMENU sub = GetSubMenu(menu, i);
        if (HMENU found = sub ? PopupHolding(sub, id) : nullptr) return found;
    }
    return nullptr;
}

int Nothing()
{
    return 1;
}

// Items whose command nobody registered are grey; they come alive when
// their command lands.
TEST_F(MenuTest, ItemsOfUnknownCommandsAreGrey)
{
    HMENU knots = PopupHolding(GetMenu(MainWindow), 454);
    HMENU tools = PopupHolding(GetMenu(MainWindow), 458);
    HMENU views = PopupHolding(GetMenu(MainWindow), 334);
    ASSERT_TRUE(knots && tools && views);
    Opening(knots);
    Opening(tools);
    Opening(views);
    EXPECT_TRUE(State(knots, 454) & MF_GRAYED) << "RemoveKnot";
    EXPECT_TRUE(State(tools, 458) & MF_GRAYED) << "Rebuild";
    EXPECT_FALSE(State(views, 334) & MF_GRAYED) << "Top";
    RegisterCommand("RemoveKnot", Nothing);
    Opening(knots);
    EXPECT_FALSE(State(knots, 454) & MF_GRAYED);
}

}  // namespace

}  // namespace mainmenu_test
