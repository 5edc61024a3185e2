// The toolbox model: names, links, display order and the picture strip.
// Records here have no window; the name and strip rules do not need one.
#include "palettes/toolbox.h"
#include "render/dib.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace toolbox_model_test {

namespace {

// Windowless toolboxes, freed at the end of each test.
class ToolboxModel : public ::testing::Test {
protected:
    // The loop ends only because FreeToolbox takes the record it frees off ToolboxList. A toolbox
    // that a test has unlinked must be linked again, or this pass misses it.
    void TearDown() override
    {
        while (ToolboxList) FreeToolbox(ToolboxList);
    }
    TOOLBOXREC* Make(const char* name, int size = 24)
    {
        // Zeroed memory is what makes the record windowless: no window, strip, bitmap or buttons,
        // and an image count of 0. The name is a heap copy because the record keeps it after the
        // caller's buffer changes.
        TOOLBOXREC* t = static_cast<TOOLBOXREC*>(calloc(1, sizeof *t));
        t->name = strdup(name);
        t->button_width = t->button_height = size;
        // Linking makes no check of the name, so a test may set up two toolboxes of the same name
        // on purpose.
        LinkToolbox(t);
        return t;
    }
};

COLORREF Pixel(const DIB* dib, int x, int row)
{
    // A failed read returns CLR_INVALID, which no RGB value can equal, so a pixel outside the
    // picture never passes for a colour.
    int r, g, b;
    if (!GetDIBPixel(dib, x, row, &r, &g, &b)) return CLR_INVALID;
    return RGB(r, g, b);
}

// A picture whose every pixel tells where it came from.
DIB* Coded(int w, int h)
{
    // Red holds the column and green the row, so both sides must stay below 257 pixels; the
    // largest case here is 40. The blue of 7 keeps every coded pixel different from the grey fill.
    DIB* d = CreateDIB(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) SetDIBPixel(d, x, y, x, y, 7);
    return d;
}

// The caller owns the result and releases it with free, as for any DIB here.
DIB* Solid(int w, int h, COLORREF c)
{
    DIB* d = CreateDIB(w, h, 24);
    FillDIB(d, GetRValue(c), GetGValue(c), GetBValue(c));
    return d;
}

// The colour of a whole slot, or CLR_INVALID when it is not one colour.
COLORREF SlotColour(const TOOLBOXREC* t, int slot)
{
    // Slots lie side by side, so slot 1 of a 24-pixel toolbox covers strip columns 24 to 47. The
    // first pixel is the reference that the rest of the slot must match.
    COLORREF c = Pixel(t->strip, slot * t->button_width, 0);
    for (int y = 0; y < t->button_height; ++y)
        for (int x = 0; x < t->button_width; ++x)
            if (Pixel(t->strip, slot * t->button_width + x, y) != c) return CLR_INVALID;
    return c;
}

// The colour expected wherever a slot has no picture over it.
const COLORREF kGrey = RGB(190, 190, 190);

TEST_F(ToolboxModel, DefaultNamesSkipTakenOnesIgnoringCase)
{
    char name[32];
    DefaultToolboxName(name);
    EXPECT_STREQ(name, "noname00");
    Make("NoName00");
    DefaultToolboxName(name);
    EXPECT_STREQ(name, "noname01") << "a name differing only in case is taken";
    // With NoName00 already linked, these 99 names use up the two-digit range. They are in
    // capitals so that the search has to ignore case each time.
    for (int n = 1; n <= 99; ++n) {
        snprintf(name, sizeof name, "NONAME%2.2d", n);
        Make(name);
    }
    DefaultToolboxName(name);
    EXPECT_STREQ(name, "noname101") << "noname100 is never made";
    // Another 899 records fill noname101 to noname999, which leaves only the bare name without
    // digits.
    for (int n = 101; n <= 999; ++n) {
        snprintf(name, sizeof name, "noname%3.3d", n);
        Make(name);
    }
    DefaultToolboxName(name);
    EXPECT_STREQ(name, "noname");
    Make("noname");
    DefaultToolboxName(name);
    // By now 1000 toolboxes are linked, and the exact fallback name is not fixed here, only that
    // no toolbox has it.
    EXPECT_FALSE(ToolboxNameExists(name)) << name << ": the last resort must still be free";
}

TEST_F(ToolboxModel, FindIgnoresCaseAndUniqueNamesCount)
{
    TOOLBOXREC* main = Make("Main");
    EXPECT_EQ(FindToolbox("MAIN"), main);
    EXPECT_EQ(FindToolbox("Mai"), nullptr);
    EXPECT_EQ(ToolboxCount(), 1);
    Make("main001");
    TOOLBOXREC* copy = Make("Main");
    // The first suffix, 001, is taken by main001 despite the different case, so the copy moves on
    // to 002. The suffix is added to the copy's own spelling, Main.
    MakeToolboxNameUnique(copy);
    EXPECT_STREQ(copy->name, "Main002");
    UnlinkToolbox(main);
    // Main002 and main001 are still linked, so finding nothing also shows that a lookup compares
    // whole names, not beginnings.
    EXPECT_EQ(FindToolbox("main"), nullptr);
    EXPECT_EQ(ToolboxCount(), 2);
    LinkToolbox(main);
    EXPECT_EQ(ToolboxList, main) << "linked at the head";
    EXPECT_EQ(AnyToolboxModified(), 0);
    copy->modified = 1;
    EXPECT_EQ(AnyToolboxModified(), 1);
}

TEST_F(ToolboxModel, RenameRelinksEveryButtonLinkedToTheOldName)
{
    TOOLBOXREC* draw = Make("Draw");
    TOOLBOXREC* other = Make("Other");
    // A link follows the rename when the whole name matches in any case, including on the renamed
    // toolbox's own button. Drawer only begins with the old name, and the empty link names
    // nothing, so both stay.
    struct Case {
        TOOLBOXREC* owner;
        const char* link;
        const char* after;
    } cases[] = {
        {other, "draw", "Sketch"}, {other, "DRAW", "Sketch"}, {draw, "Draw", "Sketch"},
        {other, "Drawer", "Drawer"}, {other, "", ""},         {draw, "Other", "Other"},
    };
    // Buttons of two owners are mixed here, so the vector, not either toolbox's list, keeps button
    // i beside case i.
    std::vector<TOOLBUTTON*> buttons;
    for (const Case& c : cases) {
        TOOLBUTTON* b = NewToolboxButton(c.owner);
        ASSERT_NE(b, nullptr);
        SetButtonString(&b->link, c.link);
        buttons.push_back(b);
    }
    RenameToolbox(draw, "Sketch");
    EXPECT_STREQ(draw->name, "Sketch");
    for (size_t i = 0; i < buttons.size(); ++i) EXPECT_STREQ(buttons[i]->link, cases[i].after) << cases[i].link;
}

TEST_F(ToolboxModel, ButtonsAreNumberedFromTheTailOfTheList)
{
    TOOLBOXREC* t = Make("T");
    TOOLBUTTON* a = NewToolboxButton(t);
    TOOLBUTTON* b = NewToolboxButton(t);
    TOOLBUTTON* c = NewToolboxButton(t);
    EXPECT_EQ(t->first_button, c) << "new buttons are linked at the head";
    EXPECT_EQ(ButtonCount(t), 3);
    // The list runs c, b, a from its head, and display order is the reverse, so the oldest button
    // has index 0.
    TOOLBUTTON* order[] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ButtonAtIndex(t, i), order[i]);
        EXPECT_EQ(ButtonDisplayIndex(order[i]), i);
    }
    EXPECT_EQ(ButtonAtIndex(t, 3), nullptr);
    EXPECT_EQ(ButtonAtIndex(t, -1), nullptr);
    // A copy before b lands between a and b; with no `before` at the end.
    SetButtonString(&c->title, "cee");
    // Before b in display order means after b in the list. With y added at the end of the display,
    // the list from its head becomes y, c, b, x, a.
    TOOLBUTTON* x = InsertButtonCopy(t, b, c);
    TOOLBUTTON* y = InsertButtonCopy(t, nullptr, a);
    ASSERT_TRUE(x && y);
    TOOLBUTTON* expected[] = {a, x, b, c, y};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ButtonAtIndex(t, i), expected[i]) << i;
    EXPECT_STREQ(x->title, "cee");
    EXPECT_NE(x->title, c->title) << "the copy owns its strings";
    // Three new buttons and two copies make five slots, since a copy takes a slot of its own
    // rather than sharing one.
    EXPECT_EQ(t->image_count, 5);
    DeleteButton(b);
    // The display is now a, x, c, y, so c moves from index 3 to 2; indices are positions, not
    // stored numbers.
    EXPECT_EQ(ButtonDisplayIndex(c), 2);
    DeleteButton(c);
    DeleteButton(y);
    DeleteButton(a);
    DeleteButton(x);
    EXPECT_EQ(t->first_button, nullptr);
}

TEST_F(ToolboxModel, EachNewButtonGetsAGreySlotOfItsOwn)
{
    TOOLBOXREC* t = Make("T");
    TOOLBUTTON* first = NewToolboxButton(t);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->image_index, 0);
    ASSERT_NE(t->strip, nullptr);
    EXPECT_EQ(DIBWidth(t->strip), 24);
    EXPECT_EQ(DIBHeight(t->strip), 24);
    EXPECT_EQ(SlotColour(t, 0), kGrey);
    DIB* red = Solid(24, 24, RGB(255, 0, 0));
    SetButtonImage(first, red);
    free(red);
    // The second button widens the strip from 24 to 48 pixels. Painting slot 0 red beforehand
    // shows whether its pixels survive the move to the wider strip.
    TOOLBUTTON* second = NewToolboxButton(t);
    EXPECT_EQ(second->image_index, 1);
    EXPECT_EQ(DIBWidth(t->strip), 48);
    EXPECT_EQ(SlotColour(t, 0), RGB(255, 0, 0)) << "widening keeps the pictures";
    EXPECT_EQ(SlotColour(t, 1), kGrey);
    EXPECT_NE(t->bitmap, nullptr);
    // A bare record still gets a slot: the strip covers every button.
    TOOLBUTTON* bare = NewButtonRecord(t);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->image_index, 2);
    EXPECT_EQ(t->image_count, 3);
    EXPECT_EQ(DIBWidth(t->strip), 72);
}

TEST_F(ToolboxModel, PicturesAreCentredAndCropped)
{
    struct Case {
        // The sizes cover larger, smaller, equal, one side larger with the other smaller, and an
        // odd difference that cannot be split evenly.
        int w, h;
    } cases[] = {{32, 32}, {16, 16}, {24, 24}, {30, 10}, {11, 40}};
    for (const Case& c : cases) {
        TOOLBOXREC* t = Make("T");
        // A first button takes slot 0, so a picture drawn too far left in slot 1 would show up in
        // its neighbour.
        NewToolboxButton(t);
        TOOLBUTTON* b = NewToolboxButton(t);
        DIB* picture = Coded(c.w, c.h);
        SetButtonImage(b, picture);
        free(picture);
        DIB* got = GetButtonImage(b);
        ASSERT_NE(got, nullptr);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) {
                // Slot pixel (x, y) shows picture pixel (x + o, y + p) where
                // o is half the size difference, or grey off the picture.
                int sx = x + (c.w - 24) / 2, sy = y + (c.h - 24) / 2;
                // For a picture 11 wide the margin is (24 - 11) / 2 = 6, so it fills columns 6 to
                // 16, with 6 grey columns on the left and 7 on the right. A picture 32 wide
                // instead loses 4 columns on each side.
                if (c.w < 24) sx = x - (24 - c.w) / 2;
                if (c.h < 24) sy = y - (24 - c.h) / 2;
                COLORREF want = sx >= 0 && sx < c.w && sy >= 0 && sy < c.h ? RGB(sx, sy, 7) : kGrey;
                ASSERT_EQ(Pixel(got, x, y), want) << c.w << "x" << c.h << " at " << x << "," << y;
            }
        free(got);
        EXPECT_EQ(SlotColour(t, 0), kGrey) << "the neighbour slot is untouched";
        FreeToolbox(t);
    }
}

TEST_F(ToolboxModel, DeletingKeepsSlotsUntilCompaction)
{
    TOOLBOXREC* t = Make("T");
    const COLORREF colours[] = {RGB(200, 0, 0), RGB(0, 200, 0), RGB(0, 0, 200), RGB(9, 9, 9)};
    std::vector<TOOLBUTTON*> b;
    for (COLORREF c : colours) {
        b.push_back(NewToolboxButton(t));
        DIB* d = Solid(24, 24, c);
        SetButtonImage(b.back(), d);
        free(d);
    }
    // Only the button goes: its slot stays in the strip, so the other buttons' image indices
    // remain valid and the width is still 4 * 24 = 96.
    DeleteButton(b[1]);
    EXPECT_EQ(t->image_count, 4);
    EXPECT_EQ(DIBWidth(t->strip), 96);
    CompactToolboxStrip(t);
    EXPECT_EQ(t->image_count, 3);
    EXPECT_EQ(DIBWidth(t->strip), 72);
    // Renumbered from the head of the list: the newest button first.
    TOOLBUTTON* order[] = {b[3], b[2], b[0]};
    COLORREF want[] = {colours[3], colours[2], colours[0]};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(order[i]->image_index, i);
        EXPECT_EQ(SlotColour(t, i), want[i]) << i;
    }
    while (t->first_button) DeleteButton(t->first_button);
    // With no buttons left, compaction drops the strip and bitmap altogether instead of keeping an
    // empty picture.
    CompactToolboxStrip(t);
    EXPECT_EQ(t->strip, nullptr);
    EXPECT_EQ(t->bitmap, nullptr);
    EXPECT_EQ(t->image_count, 0);
}

TEST_F(ToolboxModel, ASizeChangeKeepsEveryPicture)
{
    struct Case {
        int w, h;
    } cases[] = {{16, 16}, {32, 32}, {24, 12}};
    for (const Case& c : cases) {
        TOOLBOXREC* t = Make("T");
        const COLORREF colours[] = {RGB(200, 0, 0), RGB(0, 200, 0), RGB(0, 0, 200)};
        std::vector<TOOLBUTTON*> b;
        for (COLORREF col : colours) {
            b.push_back(NewToolboxButton(t));
            DIB* d = Solid(24, 24, col);
            SetButtonImage(b.back(), d);
            free(d);
        }
        SetToolboxButtonSize(t, c.w, c.h);
        EXPECT_EQ(t->button_width, c.w);
        EXPECT_EQ(t->button_height, c.h);
        ASSERT_EQ(DIBWidth(t->strip), 3 * c.w);
        ASSERT_EQ(DIBHeight(t->strip), c.h);
        for (int i = 0; i < 3; ++i) {
            DIB* got = GetButtonImage(b[(size_t)i]);
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    // Growing to 32 leaves a margin of (32 - 24) / 2 = 4, so the old picture
                    // covers 4 to 27 each way and the border is grey. A smaller slot shows only
                    // the middle of the old picture, which is solid and so fills it.
                    bool inside = x >= (c.w - 24) / 2 && x < (c.w - 24) / 2 + 24 && y >= (c.h - 24) / 2 &&
                                  y < (c.h - 24) / 2 + 24;
                    if (c.w <= 24 && c.h <= 24) inside = true;
                    ASSERT_EQ(Pixel(got, x, y), inside ? colours[i] : kGrey)
                        << c.w << "x" << c.h << " button " << i << " at " << x << "," << y;
                }
            free(got);
        }
        FreeToolbox(t);
    }
}

TEST_F(ToolboxModel, AStripThatCannotTakeASlotIsKept)
{
    TOOLBOXREC* t = Make("T");
    TOOLBUTTON* b = NewToolboxButton(t);
    ASSERT_NE(b, nullptr);
    // An 8-bit strip cannot be widened: the strip and count stay.
    DIB* eight = CreateDIB(24, 24, 8);
    DIB* old = t->strip;
    // The toolbox now holds the 8-bit strip, and the one it had is reachable only through old, so
    // the test frees that one itself at the end.
    t->strip = eight;
    EXPECT_EQ(AddStripImage(t), -1);
    EXPECT_EQ(t->strip, eight);
    EXPECT_EQ(t->image_count, 1);
    // The failure is complete: no slot means no button, and nothing half made is left in the list.
    EXPECT_EQ(NewToolboxButton(t), nullptr);
    EXPECT_EQ(ButtonCount(t), 1);
    SetToolboxButtonSize(t, 16, 16);
    EXPECT_EQ(t->button_width, 24) << "no new strip, no change";
    EXPECT_EQ(t->strip, eight);
    free(old);
}

}  // namespace

}  // namespace toolbox_model_test
