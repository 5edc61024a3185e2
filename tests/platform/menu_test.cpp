// Menus: menus built from templates declared in code, their items' state
// (enabled, checked) found by command through popups, editing (append,
// insert, delete), the bar in the frame (client area), and choosing with
// the mouse and the keyboard: WM_INITMENUPOPUP before every popup opens,
// WM_COMMAND with the item's number after, nothing for a greyed item or a
// cancel, and the right-justified picture item at the end of the bar.
#include "platform/resources.h"
#include "support/headless_fixture.h"
#include "support/message_recorder.h"

#include <string>
#include <vector>

namespace menu_test {

using namespace testsupport;
using headless::After;

namespace {

using namespace rc;

const MenuTemplate kMain = {
    "MENU_T",
    {
        Popup("&File", {Item("&New", 101), Item("&Open...", 102), Separator(), Item("E&xit", 109)}),
        Popup("&Edit",
              {Item("&Undo", 201, MF_GRAYED), Item("&Redo", 202),
               Popup("&Select", {Item("&All", 210), Item("&None", 211)}), Item("&Delete", 206)}),
        Popup("&Assist", {Item("Ortho", 803, MF_CHECKED), Item("Grid Snap", 804)}),
    }};

class MenuTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        ASSERT_TRUE(RegisterMenuResource(&kMain));
        ASSERT_TRUE(rec.Register("Win", 0, (HBRUSH)GetStockObject(WHITE_BRUSH)));
        w = CreateWindow("Win", "main", WS_OVERLAPPEDWINDOW, 20, 10, 500, 360, nullptr,
                         LoadMenu(nullptr, "menu_t"), PlatformInstance(), nullptr);
        ASSERT_TRUE(w);
        ShowWindow(w, SW_SHOW);
        PumpMessages();
        // Geometry of the bar and of popup rows, for aiming the mouse.
        bar_y = 10 + 4 + 18 + 9;
        bar_x0 = 20 + 4;
        HDC dc = GetDC(nullptr);
        HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        TEXTMETRIC tm;
        GetTextMetrics(dc, &tm);
        SIZE s;
        GetTextExtentPoint32(dc, "File", 4, &s);
        file_w = s.cx + 14;
        GetTextExtentPoint32(dc, "Edit", 4, &s);
        edit_w = s.cx + 14;
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
        row_h = tm.tmHeight + 6;
        rec.Clear();
    }
    // Screen point of row k of the popup that opened below bar item x0
    // (rows are `row_h` high, separators 8).
    POINT Row(int popup_left, int k, int separators_above = 0) const
    {
        return POINT{popup_left + 30,
                     bar_y + 9 + 1 + 2 + k * row_h + separators_above * 8 + row_h / 2};
    }
    std::vector<UINT> Commands() const
    {
        std::vector<UINT> ids;
        for (const Msg& m : rec.Filter({WM_COMMAND})) ids.push_back(LOWORD(m.wparam));
        return ids;
    }
    MessageRecorder rec;
    HWND w = nullptr;
    int bar_y = 0, bar_x0 = 0, file_w = 0, edit_w = 0, row_h = 0;
};

TEST_F(MenuTest, TemplatesBuildMenusWhoseStateIsFoundByCommand)
{
    HMENU bar = GetMenu(w);
    ASSERT_TRUE(bar);
    EXPECT_EQ(GetMenuItemCount(bar), 3);
    HMENU edit = GetSubMenu(bar, 1);
    ASSERT_TRUE(edit);
    EXPECT_EQ(GetMenuItemCount(edit), 4);
    EXPECT_EQ(GetMenuItemID(edit, 0), 201u);
    EXPECT_EQ(GetMenuItemID(edit, 2), 0xFFFFFFFFu) << "a popup has no number";
    EXPECT_EQ(GetMenuItemCount(GetSubMenu(edit, 2)), 2);
    char text[32];
    EXPECT_EQ(GetMenuString(bar, 211, text, sizeof text, MF_BYCOMMAND), 5);
    EXPECT_STREQ(text, "&None");

    struct Step {
        UINT (*call)(HMENU, UINT, UINT);
        UINT item, flags, previous, state_mask, state;
    } steps[] = {
        {EnableMenuItem, 201, MF_BYCOMMAND | MF_ENABLED, MF_GRAYED, MF_GRAYED, 0},
        {EnableMenuItem, 211, MF_BYCOMMAND | MF_GRAYED, MF_ENABLED, MF_GRAYED,
         MF_GRAYED},  // inside a popup's popup
        {EnableMenuItem, 3, MF_BYPOSITION | MF_GRAYED, MF_ENABLED, MF_GRAYED,
         MF_GRAYED},  // Delete of Edit
        {[](HMENU m, UINT i, UINT f) -> UINT { return CheckMenuItem(m, i, f); }, 803,
         MF_BYCOMMAND | MF_UNCHECKED, MF_CHECKED, MF_CHECKED, 0},
        {[](HMENU m, UINT i, UINT f) -> UINT { return CheckMenuItem(m, i, f); }, 804,
         MF_BYCOMMAND | MF_CHECKED, MF_UNCHECKED, MF_CHECKED, MF_CHECKED},
        {EnableMenuItem, 999, MF_BYCOMMAND | MF_GRAYED, 0xFFFFFFFFu, 0, 0},  // no such item
    };
    for (const Step& s : steps) {
        HMENU target = (s.flags & MF_BYPOSITION) ? edit : bar;
        EXPECT_EQ(s.call(target, s.item, s.flags), s.previous) << "item " << s.item;
        if (s.previous != 0xFFFFFFFFu) {
            EXPECT_EQ(GetMenuState(target, s.item, s.flags & MF_BYPOSITION) & s.state_mask, s.state)
                << "item " << s.item;
        }
    }
}

// The recent-file rebuild of the File popup: delete after Exit, append.
TEST_F(MenuTest, PopupsAreRebuiltByDeleteAndAppend)
{
    HMENU file = GetSubMenu(GetMenu(w), 0);
    AppendMenu(file, MF_SEPARATOR, 0, nullptr);
    AppendMenu(file, MF_STRING, 120, "&1 a.3dm");
    AppendMenu(file, MF_STRING, 121, "&2 b.3dm");
    EXPECT_EQ(GetMenuItemCount(file), 7);
    while (GetMenuItemCount(file) > 4) EXPECT_TRUE(DeleteMenu(file, 4, MF_BYPOSITION));
    EXPECT_EQ(GetMenuItemID(file, 3), 109u);
    EXPECT_TRUE(InsertMenu(file, 109, MF_BYCOMMAND | MF_STRING, 108, "&Print..."));
    EXPECT_EQ(GetMenuItemID(file, 3), 108u) << "inserted before the item named";
    EXPECT_TRUE(DeleteMenu(GetMenu(w), 211, MF_BYCOMMAND));
    EXPECT_EQ(GetMenuItemCount(GetSubMenu(GetSubMenu(GetMenu(w), 1), 2)), 1);
    EXPECT_FALSE(DeleteMenu(GetMenu(w), 211, MF_BYCOMMAND));
    // Deleting a popup item destroys the popup with it.
    HMENU select = GetSubMenu(GetSubMenu(GetMenu(w), 1), 2);
    EXPECT_TRUE(DeleteMenu(GetSubMenu(GetMenu(w), 1), 2, MF_BYPOSITION));
    EXPECT_EQ(GetMenuItemCount(select), -1);
}

TEST_F(MenuTest, TheBarTakesItsHeightFromTheClientArea)
{
    RECT c;
    GetClientRect(w, &c);
    EXPECT_EQ(c.bottom, 360 - 4 - 18 - 18 - 4);
    HMENU bar = GetMenu(w);
    rec.Clear();
    EXPECT_TRUE(SetMenu(w, nullptr));
    GetClientRect(w, &c);
    EXPECT_EQ(c.bottom, 360 - 4 - 18 - 4);
    EXPECT_EQ(rec.Count(w, WM_SIZE), 1);
    EXPECT_TRUE(SetMenu(w, bar));
    GetClientRect(w, &c);
    EXPECT_EQ(c.bottom, 360 - 4 - 18 - 18 - 4);
    HWND child = CreateWindow("Win", "c", WS_CHILD, 0, 0, 10, 10, w, nullptr, nullptr, nullptr);
    EXPECT_FALSE(SetMenu(child, bar)) << "child windows have no menu bar";
}

TEST_F(MenuTest, ClickingChoosesAndInitMenuPopupComesFirst)
{
    int file_left = bar_x0;
    headless::Click(file_left + 5, bar_y);
    POINT open = Row(file_left, 1);
    headless::Click(open.x, open.y, headless::Left, 0, After(20));
    PumpMessages();
    auto init = rec.Filter({WM_INITMENUPOPUP});
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ((HMENU)init[0].wparam, GetSubMenu(GetMenu(w), 0));
    EXPECT_EQ(LOWORD(init[0].lparam), 0);
    EXPECT_EQ(Commands(), (std::vector<UINT>{102}));
    // The popup window is gone and nothing holds the mouse.
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(WindowFromPoint(open), w);
}

TEST_F(MenuTest, SubmenusOpenOnHoverAndGreyedItemsDoNothing)
{
    int edit_left = bar_x0 + file_w;
    headless::Click(edit_left + 5, bar_y);
    POINT undo = Row(edit_left, 0);
    headless::Click(undo.x, undo.y, headless::Left, 0, After(20));  // greyed: the menu stays open
    POINT select = Row(edit_left, 2);
    headless::MouseMove(select.x, select.y, 0, After(40));
    // The submenu opens to the right of the popup, its first row level with
    // the Select item.
    headless::MouseMove(select.x + 80, select.y, 0, After(60));
    headless::Click(select.x + 80, select.y + row_h, headless::Left, 0, After(80));  // "None"
    PumpMessages();
    auto init = rec.Filter({WM_INITMENUPOPUP});
    ASSERT_EQ(init.size(), 2u);
    HMENU edit = GetSubMenu(GetMenu(w), 1);
    EXPECT_EQ((HMENU)init[0].wparam, edit);
    EXPECT_EQ((HMENU)init[1].wparam, GetSubMenu(edit, 2));
    EXPECT_EQ(LOWORD(init[1].lparam), 2) << "its position in the parent popup";
    EXPECT_EQ(Commands(), (std::vector<UINT>{211}));
}

TEST_F(MenuTest, AClickOutsideCancels)
{
    headless::Click(bar_x0 + 5, bar_y);
    headless::Click(400, 300, headless::Left, 0, After(20));
    PumpMessages();
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(GetCapture(), nullptr);
    // The cancelling click went to no window.
    EXPECT_EQ(rec.Count(w, WM_LBUTTONDOWN), 0);
}

struct KeyCase {
    const char* name;
    std::vector<int> keys;  // after Alt: letters are mnemonics
    std::vector<UINT> commands;
};

void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}

class MenuKeys : public MenuTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(MenuKeys, AltAndMnemonics)
{
    const KeyCase& c = GetParam();
    uint32_t t = 0;
    auto key = [&t](int vk, unsigned mods) {
        headless::KeyDown(vk, mods, After(t += 5));
        headless::KeyUp(vk, mods, After(t += 5));
    };
    // Alt alone selects the bar, or Alt+letter opens the popup named.
    if (c.keys[0] == VK_MENU) {
        headless::KeyDown(VK_MENU, headless::Alt, After(t += 5));
        headless::KeyUp(VK_MENU, 0, After(t += 5));
    } else {
        headless::KeyDown(VK_MENU, headless::Alt, After(t += 5));
        key(c.keys[0], headless::Alt);
        headless::KeyUp(VK_MENU, 0, After(t += 5));
    }
    for (size_t i = 1; i < c.keys.size(); ++i) key(c.keys[i], 0);
    if (c.commands.empty()) key(VK_ESCAPE, 0), key(VK_ESCAPE, 0);
    SetFocus(w);
    headless::AdvanceTime(t + 10);
    PumpMessages();
    EXPECT_EQ(Commands(), c.commands);
    EXPECT_EQ(GetCapture(), nullptr);
}

const KeyCase kKeys[] = {
    {"AltLetterThenLetter", {'F', 'O'}, {102}},
    {"AltLetterThenArrowsAndEnter", {'F', VK_DOWN, VK_RETURN}, {102}},
    {"SeparatorsAreSkipped", {'F', VK_DOWN, VK_DOWN, VK_RETURN}, {109}},
    {"UpWrapsToTheLastItem", {'F', VK_UP, VK_RETURN}, {109}},
    {"AltAloneThenRightDownEnter", {VK_MENU, VK_RIGHT, VK_DOWN, VK_DOWN, VK_RETURN}, {202}},
    {"IntoASubmenu", {'E', 'S', 'A'}, {210}},
    {"GreyedItemIsNotChosen", {'E', 'U'}, {}},
    {"EscapeCancels", {'A'}, {}},
};

INSTANTIATE_TEST_SUITE_P(Keyboard, MenuKeys, ::testing::ValuesIn(kKeys),
                         [](const ::testing::TestParamInfo<KeyCase>& i) {
                             return std::string(i.param.name);
                         });

// The restore item of a maximised viewport: a picture at the right end.
TEST_F(MenuTest, RightJustifiedBitmapItem)
{
    HBITMAP restore = LoadBitmap(nullptr, OBM_RESTORE);
    ASSERT_TRUE(restore);
    BITMAP bm;
    ASSERT_EQ(GetObject(restore, sizeof bm, &bm), (int)sizeof bm);
    ASSERT_TRUE(AppendMenu(GetMenu(w), MF_BITMAP | MF_RIGHTJUSTIFY, 999, (LPCSTR)restore));
    DrawMenuBar(w);
    int right = 20 + 500 - 4;
    // The picture is drawn 2 pixels into its item, against the right end.
    int x0 = right - (bm.bmWidth + 4) + 2;
    int y0 = 10 + 4 + 18 + (18 - bm.bmHeight) / 2;
    EXPECT_EQ(headless::ScreenPixel(x0 + 6, y0 + 3), RGB(0, 0, 0)) << "a stroke of the glyph";
    EXPECT_EQ(headless::ScreenPixel(x0 + 1, y0 + 1), GetSysColor(COLOR_BTNFACE));
    headless::Click(right - 6, bar_y);
    PumpMessages();
    EXPECT_EQ(Commands(), (std::vector<UINT>{999}));
    EXPECT_TRUE(DeleteMenu(GetMenu(w), 999, MF_BYCOMMAND));
    DeleteObject(restore);
}

TEST_F(MenuTest, TrackPopupMenuReturnsTheCommand)
{
    HMENU pop = CreatePopupMenu();
    AppendMenu(pop, MF_STRING, 7, "Seven");
    AppendMenu(pop, MF_STRING | MF_GRAYED, 8, "Eight");
    AppendMenu(pop, MF_STRING, 9, "Nine");
    headless::Click(200 + 20, 150 + 3 + 2 * row_h + row_h / 2, headless::Left, 0, After(10));
    EXPECT_EQ(TrackPopupMenu(pop, TPM_RETURNCMD, 200, 150, 0, w, nullptr), 9);
    headless::KeyDown(VK_ESCAPE, 0, After(10));
    EXPECT_EQ(TrackPopupMenu(pop, TPM_RETURNCMD, 200, 150, 0, w, nullptr), 0);
    PumpMessages();
    EXPECT_TRUE(Commands().empty()) << "returned, not posted";
    EXPECT_TRUE(DestroyMenu(pop));
    EXPECT_FALSE(DestroyMenu(pop));
}

}  // namespace

namespace {

// The system menu: from the keyboard (Alt+Space, then a mnemonic) and from
// the caption's box; its items are the system commands.
TEST_F(MenuTest, SystemMenuGivesSystemCommands)
{
    rec.Clear();
    headless::KeyDown(VK_MENU, headless::Alt);
    headless::KeyDown(VK_SPACE, headless::Alt);
    headless::KeyUp(VK_SPACE, headless::Alt);
    headless::KeyUp(VK_MENU);
    headless::KeyDown('X', 0, After(10));  // Ma&ximize
    headless::AdvanceTime(1);
    PumpMessages();
    EXPECT_TRUE(IsZoomed(w));
    auto init = rec.Filter({WM_INITMENUPOPUP});
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(HIWORD(init[0].lparam), 1) << "flagged as the system menu";
    std::vector<Msg> sys = rec.Filter({WM_SYSCOMMAND});
    ASSERT_FALSE(sys.empty());
    EXPECT_EQ(sys.back().wparam & 0xFFF0, (WPARAM)SC_MAXIMIZE);
    // Maximised, the box sits at the screen's top left (the frame is off it).
    int closes = 0;
    rec.Handle(w, WM_CLOSE,
               [&closes](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return ++closes, 0; });
    headless::Click(8, 8);
    // Restore (greyed items skipped) ... Close is the last item.
    headless::KeyDown(VK_UP, 0, After(10));
    headless::KeyDown(VK_RETURN, 0, After(20));
    PumpMessages();
    EXPECT_EQ(closes, 1);
}

}  // namespace

}  // namespace menu_test
