// The workspace file in the running program: the writer's bytes against an
// encoder of the format built here, files read back to their records, a
// table of damaged and foreign files that must leave the toolboxes as they
// were, and the cases the format keeps (magic in capitals, no toolboxes,
// links to their own toolbox, pictures without whole slots).
#include "app/app_harness.h"
#include "bront_test_paths.h"
#include "core/console.h"
#include "core/globals.h"
#include "palettes/layout.h"
#include "palettes/palalloc.h"
#include "palettes/toolbox.h"
#include "palettes/workspace.h"
#include "platform/test.h"
#include "render/dib.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace workspace_file_test {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;

namespace {

// ---- an encoder of the format, independent of the writer ----

struct Enc {
    std::string s;
    // Appends a 32-bit value with its lowest byte first, so 300 (0x12C) becomes 2C 01 00 00. The
    // shift works on an unsigned copy, which gives -1 the bytes FF FF FF FF. Returning the encoder
    // lets the calls be chained in file order.
    Enc& I(int32_t v)
    {
        for (int k = 0; k < 4; ++k) s += (char)(uint8_t)((uint32_t)v >> (8 * k));
        return *this;
    }
    // A string is its length in bytes followed by the bytes, with no terminator. An empty string
    // is therefore just four zero bytes.
    Enc& Str(const std::string& t)
    {
        I((int32_t)t.size());
        s += t;
        return *this;
    }
    Enc& Raw(const std::string& t)
    {
        s += t;
        return *this;
    }
};

// The 40-byte bitmap header: three 4-byte values, the planes and the bit count as two bytes each,
// then six more 4-byte values (12 + 4 + 24 = 40). The image size, at byte 20, is left at zero.
std::string Header(int w, int h, int bits, int colours_used = 0)
{
    Enc e;
    e.I(40).I(w).I(h);
    e.s += (char)1;
    e.s += (char)0;
    e.s += (char)bits;
    e.s += (char)0;
    e.I(0).I(0).I(0).I(0).I(colours_used).I(0);
    return e.s;
}

// A 24-bit packed DIB whose pixel (x, stored row y) is colour(x, y).
std::string Dib24(int w, int h, const std::function<COLORREF(int, int)>& colour)
{
    std::string d = Header(w, h, 24);
    // Rows of a DIB are padded to a multiple of four bytes: 10 pixels need 30 bytes and take 32.
    int row = (w * 3 + 3) / 4 * 4;
    for (int y = 0; y < h; ++y) {
        std::string r((size_t)row, '\0');
        for (int x = 0; x < w; ++x) {
            COLORREF c = colour(x, y);
            // DIB pixels are stored blue first, the reverse of the order in which RGB takes its
            // arguments.
            r[(size_t)(3 * x)] = (char)GetBValue(c);
            r[(size_t)(3 * x + 1)] = (char)GetGValue(c);
            r[(size_t)(3 * x + 2)] = (char)GetRValue(c);
        }
        d += r;
    }
    return d;
}

// A 1-, 4- or 8-bit DIB with the given table; pixel (x, y) is index(x, y).
std::string DibIndexed(int bits, int w, int h, const std::vector<COLORREF>& table,
                       const std::function<int(int, int)>& index)
{
    // The table size goes into the header's count of used colours, so a reader can tell where a
    // table shorter than the full 16 or 256 entries ends and the pixels begin.
    std::string d = Header(w, h, bits, (int)table.size());
    for (COLORREF c : table) {
        d += (char)GetBValue(c);
        d += (char)GetGValue(c);
        d += (char)GetRValue(c);
        d += '\0';
    }
    // The same four-byte padding counted in bits: 48 pixels of 1 bit fill 6 bytes and take (48 +
    // 31) / 32 * 4 = 8.
    int row = (w * bits + 31) / 32 * 4;
    for (int y = 0; y < h; ++y) {
        std::string r((size_t)row, '\0');
        for (int x = 0; x < w; ++x) {
            int v = index(x, y), bit = x * bits;
            // The leftmost pixel sits in the highest bits of its byte. At 4 bits, pixel 0 is
            // shifted by 4 and pixel 1 by 8 - 4 - 4 = 0. The value is OR-ed in because several
            // pixels share a byte.
            r[(size_t)(bit / 8)] = (char)(r[(size_t)(bit / 8)] | (v << (8 - bits - bit % 8)));
        }
        d += r;
    }
    return d;
}

// One button as the file holds it: two numbers, then five strings in the order of these fields.
struct Btn {
    int32_t image, flag;
    std::string link, title, reserved, left, right;
};

// One toolbox of the file. The 14 numbers take 56 bytes. The tests address them by index: 0 the
// button count, 1 and 2 the button size, 3 and 4 the place, 7 and 8 rows and columns, 10 and 11
// dock side and order, 12 shown, 13 the number of pictures.
struct Box {
    int32_t rec[14];
    std::string name, picture;
    std::vector<Btn> buttons;
};

// Nothing here makes rec[0] agree with the number of buttons written, which is what lets the
// damage test encode a count that is wrong.
std::string EncodeBox(const Box& b)
{
    Enc e;
    for (int32_t v : b.rec) e.I(v);
    e.Str(b.name);
    e.I((int32_t)b.picture.size()).Raw(b.picture);
    for (const Btn& x : b.buttons)
        e.I(x.image).I(x.flag).Str(x.link).Str(x.title).Str(x.reserved).Str(x.left).Str(x.right);
    return e.s;
}

// The magic is built with an explicit length of 4, since its last byte is zero and a plain literal
// would end before it.
std::string EncodeFile(const std::vector<Box>& boxes, const std::string& magic = std::string("ws3\0", 4))
{
    Enc e;
    e.Raw(magic).I((int32_t)boxes.size());
    for (const Box& b : boxes) e.Raw(EncodeBox(b));
    return e.s;
}

// A sound toolbox of `n` 24 x 24 buttons, button k in colour k.
COLORREF SlotColour(int k)
{
    // Distinct for neighbouring slots: slot 0 is (20, 200, 60) and slot 1 is (60, 170, 70). The
    // red part fits a byte up to k = 5, where it is 220.
    return RGB(20 + 40 * k, 200 - 30 * k, 60 + 10 * k);
}

Box SoundBox(const std::string& name, int n, int x = 100, int y = 120)
{
    Box b{};
    // A shown, floating toolbox in a single row. With no buttons the row is given three columns,
    // so the grid is not empty.
    int32_t rec[14] = {n, 24, 24, x, y, -1, -1, 1, n > 0 ? n : 3, 0, 0, 0, 1, n};
    memcpy(b.rec, rec, sizeof rec);
    b.name = name;
    // The strip holds the pictures side by side, so pixel column px belongs to slot px / 24.
    // Without buttons there is no picture and its length is written as 0.
    if (n > 0) b.picture = Dib24(24 * n, 24, [](int px, int) { return SlotColour(px / 24); });
    for (int k = 0; k < n; ++k)
        b.buttons.push_back(Btn{k, 0, "", "title " + std::to_string(k), "", "left" + std::to_string(k),
                                "right" + std::to_string(k)});
    return b;
}

// Opened in binary so that no byte is translated. A file that cannot be opened gives an empty
// string.
std::string ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Replaces what the path held before. The stream closes at the end of the function, so the bytes
// are in the file when the caller goes on to load it.
void WriteAll(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

COLORREF ButtonPixel(const TOOLBUTTON* b, int x, int y)
{
    DIB* d = GetButtonImage(b);
    // RGB leaves the top byte zero, so this value differs from any colour and a missing picture
    // cannot pass for a match.
    if (!d) return 0xFFFFFFFF;
    int r = 0, g = 0, bl = 0;
    GetDIBPixel(d, x, y, &r, &g, &bl);
    free(d);
    return RGB(r, g, bl);
}

// Splits a file into its header and toolbox blocks with the format's own
// lengths.
std::vector<std::string> Blocks(const std::string& f)
{
    std::vector<std::string> out;
    // The first 8 bytes are the magic and the toolbox count, kept as block 0. The toolboxes follow
    // from block 1.
    out.push_back(f.substr(0, 8));
    size_t p = 8;
    auto i32 = [&](size_t at) {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v |= (uint32_t)(uint8_t)f[at + (size_t)k] << (8 * k);
        return (int32_t)v;
    };
    // Goes on while a whole 56-byte record is left, without using the count in the header. The
    // lengths are followed as they stand, so the input has to be a well-formed file, such as one
    // from the writer.
    while (p + 56 <= f.size()) {
        size_t start = p;
        int32_t n = i32(p);
        p += 56;
        p += 4 + (size_t)i32(p);  // name
        p += 4 + (size_t)i32(p);  // picture
        for (int32_t k = 0; k < n; ++k) {
            // Skips the button's two numbers. The five strings after them each give their own
            // length.
            p += 8;
            for (int s = 0; s < 5; ++s) p += 4 + (size_t)i32(p);
        }
        out.push_back(f.substr(start, p - start));
    }
    return out;
}

// Index of the first byte that differs, for use in a failure message. When one string begins with
// the other, or they are equal, it is the length of the shorter one.
size_t FirstDifference(const std::string& a, const std::string& b)
{
    size_t k = 0;
    while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
    return k;
}

class WorkspaceFile : public AppTest {
protected:
    std::string Path(const char* name) { return Folder() + "/" + name; }
    // A shown floating toolbox at (x, y) with buttons in the given colours.
    TOOLBOXREC* Build(const char* name, const std::vector<COLORREF>& colours, int x, int y)
    {
        TOOLBOXREC* t = NewToolbox();
        EXPECT_NE(t, nullptr);
        RenameToolbox(t, name);
        // Numbers the texts in creation order, so the third colour gets T2, L2 and R2. They let a
        // test recognise a button after others have been deleted.
        int k = 0;
        for (COLORREF c : colours) {
            TOOLBUTTON* b = NewToolboxButton(t);
            SetButtonString(&b->title, ("T" + std::to_string(k)).c_str());
            SetButtonString(&b->left_command, ("L" + std::to_string(k)).c_str());
            SetButtonString(&b->right_command, ("R" + std::to_string(k)).c_str());
            ++k;
            DIB* d = CreateDIB(24, 24, 24);
            FillDIB(d, GetRValue(c), GetGValue(c), GetBValue(c));
            SetButtonImage(b, d);
            free(d);
        }
        UpdateToolboxBitmap(t);
        SetWindowPos(t->hwnd, nullptr, x, y, 3 * 28 + 2 * GetSystemMetrics(SM_CXFRAME), 60,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(t->hwnd, SW_SHOWNOACTIVATE);
        RunUntilIdle();
        return t;
    }
    // Names in the order of the linked list, where a new toolbox goes to the front.
    std::vector<std::string> Names()
    {
        std::vector<std::string> n;
        for (TOOLBOXREC* t = ToolboxList; t; t = t->next) n.push_back(t->name);
        return n;
    }
};

TEST_F(WorkspaceFile, TheWriterWritesTheTabledBytes)
{
    const COLORREF c0 = RGB(200, 10, 10), c1 = RGB(10, 200, 10), c2 = RGB(10, 10, 200), gone = RGB(1, 2, 3);
    TOOLBOXREC* main = Build("Main", {c0, gone, c1, c2}, 300, 200);
    DeleteButton(ButtonAtIndex(main, 1));  // its slot stays until compaction
    ResizeToolbox(main);
    // Three buttons are left but the strip still has four slots, so the write below has something
    // to compact.
    ASSERT_EQ(main->image_count, 4);
    SetButtonString(&ButtonAtIndex(main, 2)->link, "Draw");
    ButtonAtIndex(main, 2)->float_to_top = 1;
    // No buttons and not shown: the writer's other extreme, with an empty picture, no button
    // entries and a button size of its own.
    TOOLBOXREC* draw = NewToolbox();
    RenameToolbox(draw, "Draw");
    SetToolboxButtonSize(draw, 16, 20);
    RunUntilIdle();

    const std::string path = Path("one.ws");
    ASSERT_EQ(WriteWorkspace(path.c_str()), 1);
    // A successful write clears the modified mark of both toolboxes.
    EXPECT_EQ(main->modified, 0);
    EXPECT_EQ(draw->modified, 0);
    EXPECT_EQ(main->image_count, 3) << "compacted before writing";

    // Compaction gives slot c to the c-th button of the list from its head,
    // which is the last one displayed.
    const COLORREF shown[3] = {c0, c1, c2};
    Box m{};
    RECT wr;
    GetWindowRect(main->hwnd, &wr);
    // The place, rows and columns are taken from the live window and record, since the layout
    // decides them. The rest is stated by hand: three buttons, three pictures, shown, not docked.
    int32_t mrec[14] = {3, 24, 24, wr.left, wr.top, -1, -1, main->rows, main->columns, 0, 0, 0, 1, 3};
    memcpy(m.rec, mrec, sizeof mrec);
    m.name = "Main";
    // The slots run against the display order: columns 0 to 23 hold shown[2], which is c2, and
    // columns 48 to 71 hold c0.
    m.picture = Dib24(72, 24, [&](int x, int) { return shown[2 - x / 24]; });
    // Button k uses slot 2 - k. The texts are numbered 0, 2 and 3, because number 1 went with the
    // deleted button. The link and the flag were set on the last button, so they appear at k = 2.
    for (int k = 0; k < 3; ++k)
        m.buttons.push_back(Btn{2 - k, k == 2 ? 1 : 0, k == 2 ? "Draw" : "", "T" + std::to_string(k == 0 ? 0 : k + 1),
                                "", "L" + std::to_string(k == 0 ? 0 : k + 1), "R" + std::to_string(k == 0 ? 0 : k + 1)});
    Box d{};
    GetWindowRect(draw->hwnd, &wr);
    int32_t drec[14] = {0, 16, 20, wr.left, wr.top, -1, -1, draw->rows, draw->columns, 0, 0, 0, 0, 0};
    memcpy(d.rec, drec, sizeof drec);
    d.name = "Draw";
    // The list runs newest first.
    const std::string want = EncodeFile({d, m});
    const std::string got = ReadAll(path);
    ASSERT_EQ(got.substr(0, 4), std::string("\x77\x73\x33\x00", 4));
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "the bytes differ from the table's";

    // Read back: the records as stated, the list reversed.
    ASSERT_EQ(LoadWorkspace(path.c_str()), 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Main", "Draw"}));
    TOOLBOXREC* back = FindToolbox("Main");
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(ButtonCount(back), 3);
    for (int k = 0; k < 3; ++k) {
        TOOLBUTTON* b = ButtonAtIndex(back, k);
        // Sampled inside the picture and again at its far corner, which would show the next slot's
        // colour or a border if the slot were cut out at the wrong offset.
        EXPECT_EQ(ButtonPixel(b, 5, 5), shown[k]) << k;
        EXPECT_EQ(ButtonPixel(b, 23, 23), shown[k]) << k;
        EXPECT_STREQ(b->title, m.buttons[(size_t)k].title.c_str());
        EXPECT_STREQ(b->left_command, m.buttons[(size_t)k].left.c_str());
        EXPECT_STREQ(b->right_command, m.buttons[(size_t)k].right.c_str());
        EXPECT_STREQ(b->link, m.buttons[(size_t)k].link.c_str());
        EXPECT_EQ(b->float_to_top, m.buttons[(size_t)k].flag);
    }
    GetWindowRect(back->hwnd, &wr);
    EXPECT_EQ(wr.left, mrec[3]);
    EXPECT_EQ(wr.top, mrec[4]);
    EXPECT_TRUE(IsWindowVisible(back->hwnd));
    EXPECT_EQ(back->modified, 0);
    TOOLBOXREC* dback = FindToolbox("Draw");
    ASSERT_NE(dback, nullptr);
    EXPECT_EQ(dback->button_width, 16);
    EXPECT_EQ(dback->button_height, 20);
    EXPECT_FALSE(IsWindowVisible(dback->hwnd));
    // With no docked toolbox in the file the counter starts over at 1.
    EXPECT_EQ(NextDockOrder, 1);

    // Write, read, write: the blocks come out reversed.
    const std::string path2 = Path("two.ws");
    ASSERT_EQ(WriteWorkspace(path2.c_str()), 1);
    // Loading puts the toolboxes in the opposite order, so Draw is block 1 in the first file and
    // block 2 in the second. Comparing them crosswise shows that nothing in a toolbox is lost or
    // altered by the round trip.
    std::vector<std::string> a = Blocks(got), b = Blocks(ReadAll(path2));
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_TRUE(a[1] == b[2]) << "Draw's block";
    EXPECT_TRUE(a[2] == b[1]) << "Main's block, first difference at " << FirstDifference(a[2], b[1]);
}

TEST_F(WorkspaceFile, ShownIsTheVisibilityBeforeTheMainWindowWasMinimized)
{
    TOOLBOXREC* shown = Build("Shown", {RGB(1, 1, 1)}, 200, 200);
    TOOLBOXREC* hidden = Build("Hidden", {RGB(2, 2, 2)}, 300, 300);
    ShowWindow(hidden->hwnd, SW_HIDE);
    // Minimizing the main window must not make the writer record its toolboxes as hidden. The
    // window is restored after the write, before the file is examined.
    ShowWindow(MainWindow, SW_MINIMIZE);
    RunUntilIdle();
    const std::string path = Path("min.ws");
    ASSERT_EQ(WriteWorkspace(path.c_str()), 1);
    ShowWindow(MainWindow, SW_RESTORE);
    RunUntilIdle();
    std::vector<std::string> blocks = Blocks(ReadAll(path));
    ASSERT_EQ(blocks.size(), 3u);
    // The shown flag is number 12 of the record, so its low byte is at 12 * 4 = 48 from the start
    // of the block.
    auto shown_flag = [](const std::string& block) { return (int)(uint8_t)block[48]; };
    // Newest first: Hidden, then Shown.
    EXPECT_EQ(shown_flag(blocks[1]), 0);
    EXPECT_EQ(shown_flag(blocks[2]), 1);
    (void)shown;
}

TEST_F(WorkspaceFile, IndexedStripsBecome24BitWithTheSamePixels)
{
    const std::vector<COLORREF> table = {RGB(0, 0, 0), RGB(255, 255, 255), RGB(250, 20, 30), RGB(10, 90, 240)};
    for (int bits : {1, 4, 8}) {
        // One bit can tell two colours apart, so that round uses the first two table entries and
        // the others use all four.
        int colours = bits == 1 ? 2 : 4;
        Box b = SoundBox("Pal", 2);
        std::vector<COLORREF> t(table.begin(), table.begin() + colours);
        // The x / 24 term shifts the pattern by one in the second slot. Column 0 of slot 0 has
        // index 0 in row 0 and column 0 of slot 1 has (24 + 1) % 4 = 1, so swapped slots would be
        // noticed.
        auto index = [&](int x, int y) { return (x + y + x / 24) % colours; };
        b.picture = DibIndexed(bits, 48, 24, t, index);
        const std::string path = Path("pal.ws");
        WriteAll(path, EncodeFile({b}));
        ASSERT_EQ(LoadWorkspace(path.c_str()), 1) << bits;
        TOOLBOXREC* p = FindToolbox("Pal");
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->strip, nullptr);
        EXPECT_EQ(DIBBitCount(p->strip), 24) << bits;
        // Mismatches are counted and reported once per depth, instead of one failure for each of
        // 1152 pixels. Button k's column x is compared with column 24 * k + x of the strip.
        int bad = 0;
        for (int k = 0; k < 2; ++k)
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 24; ++x)
                    if (ButtonPixel(ButtonAtIndex(p, k), x, y) != t[(size_t)index(24 * k + x, y)]) ++bad;
        EXPECT_EQ(bad, 0) << bits << "-bit strip";
    }
}

TEST_F(WorkspaceFile, StatedCasesAreKept)
{
    const std::string path = Path("keep.ws");
    // "WS3" in capitals; N = 0.
    WriteAll(path, EncodeFile({}, std::string("WS3\0", 4)));
    // The toolbox and the counter value are there to be swept away: an empty workspace is still a
    // valid one, and loading it removes Old and sets the counter back to 1.
    Build("Old", {RGB(1, 2, 3)}, 100, 100);
    NextDockOrder = 9;
    ASSERT_EQ(LoadWorkspace(path.c_str()), 1);
    EXPECT_EQ(ToolboxList, nullptr);
    EXPECT_EQ(NextDockOrder, 1);

    // A link to its own toolbox reads back empty; another stays.
    Box a = SoundBox("Alpha", 2);
    // Written in capitals, so the test also shows that a toolbox's own name is recognised without
    // regard to case.
    a.buttons[0].link = "ALPHA";
    a.buttons[1].link = "Beta";
    Box beta = SoundBox("Beta", 1);
    beta.rec[10] = 3;
    // The counter must end up past the highest dock order in the file, here 41 + 1 = 42, so that
    // the next docked toolbox does not share a number.
    beta.rec[11] = 41;
    WriteAll(path, EncodeFile({a, beta}));
    ASSERT_EQ(LoadWorkspace(path.c_str()), 1);
    TOOLBOXREC* alpha = FindToolbox("Alpha");
    ASSERT_NE(alpha, nullptr);
    EXPECT_STREQ(ButtonAtIndex(alpha, 0)->link, "");
    EXPECT_STREQ(ButtonAtIndex(alpha, 1)->link, "Beta");
    EXPECT_EQ(NextDockOrder, 42);
    TOOLBOXREC* docked = FindToolbox("Beta");
    ASSERT_NE(docked, nullptr);
    EXPECT_EQ(docked->dock_side, 3);
    EXPECT_EQ(GetParent(docked->hwnd), MainWindow) << "docked in the main window";
    // Docking may cause messages that are handled later. They are run first, so that a late change
    // to the modified mark would be seen.
    RunUntilIdle();
    EXPECT_EQ(AnyToolboxModified(), 0) << "docking a loaded toolbox changes nothing";

    // No picture with buttons, a picture of no whole slots, an index
    // outside the strip: the toolbox stays, with grey slots and messages.
    size_t from = ConsoleLines().size() - 1;
    Box bare = SoundBox("Bare", 2);
    // The record still promises two pictures while the picture itself has length 0.
    bare.picture.clear();
    Box odd = SoundBox("Odd", 2);
    // 60 pixels are two and a half slots of 24, which does not fit the two pictures stated in the
    // record.
    odd.picture = Dib24(60, 24, [](int x, int) { return SlotColour(x / 24); });
    odd.buttons[1].image = 7;
    WriteAll(path, EncodeFile({bare, odd}));
    ASSERT_EQ(LoadWorkspace(path.c_str()), 1);
    // Just the console text since `from` is searched, so messages from earlier loads do not count.
    std::string text = ConsoleTextFrom(from);
    EXPECT_NE(text.find("Error reading bitmap data in toolbox Bare.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Error reading workspace - numbitmaps doesn't synchronize with bitmap width.\n"),
              std::string::npos)
        << text;
    const COLORREF grey = RGB(190, 190, 190);
    TOOLBOXREC* b = FindToolbox("Bare");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(ButtonCount(b), 2);
    EXPECT_EQ(ButtonPixel(ButtonAtIndex(b, 1), 3, 3), grey);
    TOOLBOXREC* o = FindToolbox("Odd");
    ASSERT_NE(o, nullptr);
    // The slot that is whole keeps its picture. The button whose index was 7 gets a grey one.
    EXPECT_EQ(ButtonPixel(ButtonAtIndex(o, 0), 3, 3), SlotColour(0));
    EXPECT_EQ(ButtonPixel(ButtonAtIndex(o, 1), 3, 3), grey);
    // The strip must be wide enough for the slot the button now refers to, whatever index it was
    // given.
    EXPECT_GE(DIBWidth(o->strip), (ButtonAtIndex(o, 1)->image_index + 1) * 24);
}

// Every toolbox keeps the model's rules: a 24-bit strip with a slot for each
// button, unique names, its window holding its record.
void ExpectSoundModel(const char* what)
{
    std::vector<std::string> names;
    for (TOOLBOXREC* t = ToolboxList; t; t = t->next) {
        // Each name is compared with those before it, ignoring case, because toolboxes are looked
        // up and linked by name.
        for (const std::string& n : names) EXPECT_NE(strcasecmp(n.c_str(), t->name), 0) << what;
        names.push_back(t->name);
        EXPECT_EQ(ToolboxFromWindow(t->hwnd), t) << what;
        EXPECT_TRUE(t->button_width >= 4 && t->button_width <= 256) << what;
        // A toolbox without buttons may have no strip, so the checks on the strip are left out for
        // it.
        if (!t->first_button) continue;
        ASSERT_NE(t->strip, nullptr) << what;
        EXPECT_EQ(DIBBitCount(t->strip), 24) << what;
        EXPECT_EQ(DIBHeight(t->strip), t->button_height) << what;
        for (TOOLBUTTON* b = t->first_button; b; b = b->next) {
            EXPECT_GE(b->image_index, 0) << what;
            // The slot's right edge has to lie within the strip: with a width of 24, index 2 needs
            // at least 72 columns.
            EXPECT_LE((b->image_index + 1) * t->button_width, DIBWidth(t->strip)) << what;
            // An unset text is an empty string and not null, so code that reads a button can use
            // the five strings directly.
            EXPECT_TRUE(b->link && b->title && b->reserved && b->left_command && b->right_command) << what;
        }
    }
}

TEST_F(WorkspaceFile, DamagedAndForeignFilesLeaveTheToolboxesAsTheyWere)
{
    Box one = SoundBox("One", 2), two = SoundBox("Two", 1);
    const std::string good = EncodeFile({one, two});
    // A file like the good one except for a single number of One's record. With (1, 3), for
    // example, the button width becomes 3.
    auto with = [&](int field, int32_t value) {
        Box b = one;
        b.rec[field] = value;
        return EncodeFile({b, two});
    };
    // Offsets: 8 header, then One's record (56), name (4 + 3), picture
    // (4 + P), buttons.
    const size_t rec = 8, name = rec + 56, pic = name + 7, pic_body = pic + 4, buttons = pic_body + one.picture.size();
    const size_t second = 8 + EncodeBox(one).size();
    std::string lying_size = good;
    // Byte 22 is the third byte of the image size, which makes it 0x7F0000, far more than the 3456
    // bytes of rows.
    lying_size[pic_body + 22] = (char)0x7F;  // biSizeImage says more: harmless
    std::string short_size = good;
    // The low byte alone makes the size 127, too small for the 3456 bytes of rows.
    short_size[pic_body + 20] = (char)0x7F;  // biSizeImage says less than the rows
    std::string lying_width = good;
    // A width of 200 would need 600 bytes a row, 14400 in all, where the block holds 3456.
    lying_width[pic_body + 4] = (char)200;  // rows past the block
    std::string lying_header = good;
    lying_header[pic_body] = 12;  // not a 40-byte header
    std::string bad_bits = good;
    bad_bits[pic_body + 14] = 16;
    Box tall = one;
    tall.picture = Dib24(48, 30, [](int, int) { return RGB(1, 1, 1); });
    Box negative_name = one;
    std::string neg = EncodeFile({negative_name, two});
    // The highest byte of the name's length. Setting its top bit turns the length negative.
    neg[name + 3] = (char)0x80;
    std::string neg_string = good;
    // The button begins with two 4-byte numbers, so its link length takes bytes 8 to 11 and byte
    // 11 carries the sign.
    neg_string[buttons + 11] = (char)0x80;  // the first button's link length < 0
    // One damaged file. A null `box` means that the load must fail without a message box, which
    // the loop checks through the length of the log.
    struct Case {
        const char* what;
        std::string bytes;
        const char* box;  // the message box expected, or null
    } cases[] = {
        {"foreign file", "GIF89a....", "Unknown file format"},
        {"empty file", "", "Unknown file format"},
        {"magic ws3x", std::string("ws3x\2\0\0\0", 8), "Unknown file format"},
        {"magic ws", std::string("ws\0\0\2\0\0\0", 8), "Unknown file format"},
        {"count cut", good.substr(0, 6), "Unknown file format"},
        {"count negative", EncodeFile({}).substr(0, 4) + std::string("\xff\xff\xff\xff", 4), nullptr},
        {"count too large", EncodeFile({one, two}).replace(4, 1, 1, '\x03'), nullptr},
        {"buttons negative", with(0, -1), nullptr},
        {"buttons beyond the bytes", with(0, 1000), nullptr},
        {"button width 3", with(1, 3), nullptr},
        {"button width 257", with(1, 257), nullptr},
        {"button height 0", with(2, 0), nullptr},
        {"dock side 5", with(10, 5), nullptr},
        {"dock side -1", with(10, -1), nullptr},
        {"dock order -1", with(11, -1), nullptr},
        {"dock order 2^31 - 1", with(11, INT32_MAX), nullptr},
        {"name length negative", neg, nullptr},
        {"string length negative", neg_string, nullptr},
        {"DIB rows past the block", lying_width, nullptr},
        {"DIB image size short of its rows", short_size, nullptr},
        {"DIB header not 40 bytes", lying_header, nullptr},
        {"DIB of 16 bits", bad_bits, nullptr},
        {"DIB taller than the buttons", EncodeFile({tall, two}), nullptr},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // Cuts at and inside every block of the first toolbox and the second.
    const size_t cuts[] = {8,           rec + 1,      rec + 55,    name,         name + 2, name + 5, pic, pic + 2,
                           pic_body,    pic_body + 39, pic_body + 41, buttons - 1, buttons,  buttons + 4,
                           buttons + 9, buttons + 20, second - 1,  second,       second + 60, good.size() - 1};
    // Each cut keeps the first c bytes. At 8 the header promises two toolboxes and none follow, at
    // `second` One is whole and Two is absent, and the last cut drops a single byte.
    for (size_t c : cuts) all.push_back(Case{"cut", good.substr(0, c), c < 8 ? "Unknown file format" : nullptr});

    // The harmless lie reads.
    WriteAll(Path("lie.ws"), lying_size);
    ASSERT_EQ(LoadWorkspace(Path("lie.ws").c_str()), 1);

    // The state to be preserved is set up after the successful load above, which would have
    // replaced it.
    Build("Keep", {RGB(9, 9, 9), RGB(8, 8, 8)}, 250, 150);
    Build("Also", {RGB(7, 7, 7)}, 350, 250);
    snprintf(WorkspaceFileName, sizeof WorkspaceFileName, "%s", "/some/where.ws");
    NextDockOrder = 17;
    const std::vector<std::string> before = Names();
    for (const Case& c : all) {
        SCOPED_TRACE(std::string(c.what) + " (" + std::to_string(c.bytes.size()) + " bytes)");
        const std::string path = Path("bad.ws");
        WriteAll(path, c.bytes);
        // The log grows over the whole test, so its length is noted before each load to tell
        // whether this one added a box.
        size_t boxes = headless::MessageBoxLog().size();
        if (c.box) headless::AnswerNextMessageBox(IDOK);
        // A failed load must leave everything it could have touched: the toolboxes, the
        // workspace's file name and the dock counter. As the same toolboxes serve for all the
        // cases, damage done by one would also show up in those after it.
        EXPECT_EQ(LoadWorkspace(path.c_str()), 0);
        EXPECT_EQ(Names(), before);
        EXPECT_STREQ(WorkspaceFileName, "/some/where.ws");
        EXPECT_EQ(NextDockOrder, 17);
        const auto& log = headless::MessageBoxLog();
        if (c.box) {
            ASSERT_EQ(log.size(), boxes + 1);
            EXPECT_EQ(log.back().text, c.box);
            EXPECT_EQ(log.back().caption, "File Error");
        } else {
            EXPECT_EQ(log.size(), boxes);
        }
        ExpectSoundModel(c.what);
    }
    // A file that is not there.
    headless::AnswerNextMessageBox(IDOK);
    EXPECT_EQ(LoadWorkspace(Path("missing.ws").c_str()), 0);
    // A missing file has a message of its own, different from the one for a file that is not a
    // workspace.
    EXPECT_EQ(headless::MessageBoxLog().back().text, "Cannot open file");
    EXPECT_EQ(Names(), before);
}

TEST_F(WorkspaceFile, GridsNamesAndPlacesOutOfRangeAreRefitted)
{
    // Five buttons with a grid of 0 rows and 99 columns, placed far off the screen to the left and
    // below. The load has to mend these values and not refuse the file.
    Box a = SoundBox("Same", 5, -90000, 90000);
    a.rec[7] = 0;      // rows
    a.rec[8] = 99;     // columns
    // Differs from the first name in case alone, which counts as a repeat. The first toolbox keeps
    // its name and this one gets a number added.
    Box b = SoundBox("same", 1);
    Box c = SoundBox("", 1);
    Box column = SoundBox("Column", 4);
    column.rec[7] = 4;
    column.rec[8] = 1;  // one column is a grid like any other
    WriteAll(Path("fit.ws"), EncodeFile({a, b, c, column}));
    ASSERT_EQ(LoadWorkspace(Path("fit.ws").c_str()), 1);
    ExpectSoundModel("refitted");
    TOOLBOXREC* same = FindToolbox("Same");
    ASSERT_NE(same, nullptr);
    EXPECT_GE(same->rows, 1);
    EXPECT_LE(same->columns, 5);
    // The rows are the button count divided by the columns, rounded up: 5 buttons in 3 columns
    // give (5 + 2) / 3 = 2.
    EXPECT_EQ(same->rows, (5 + same->columns - 1) / same->columns);
    RECT wr;
    GetWindowRect(same->hwnd, &wr);
    EXPECT_GE(wr.left, 0) << "kept on the screen";
    EXPECT_LE(wr.bottom, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_NE(FindToolbox("same001"), nullptr) << "a repeated name made unique";
    EXPECT_NE(FindToolbox("001"), nullptr) << "an empty name made unique";
    TOOLBOXREC* col = FindToolbox("Column");
    ASSERT_NE(col, nullptr);
    // A grid that already fits its buttons is kept as stated, even when it is a single column.
    EXPECT_EQ(col->columns, 1);
    EXPECT_EQ(col->rows, 4);
}

TEST_F(WorkspaceFile, AFailedWriteKeepsTheOldFileAndTheFlags)
{
    TOOLBOXREC* t = Build("Keep", {RGB(9, 9, 9)}, 250, 150);
    const std::string path = Path("old.ws");
    WriteAll(path, "the old file");
    // Marked by hand, so that a mark wrongly cleared by a failed write can be seen.
    t->modified = 1;
    // A folder where the file should go cannot be written.
    EXPECT_EQ(WriteWorkspace((Folder() + "/no/such/folder/x.ws").c_str()), 0);
    EXPECT_EQ(t->modified, 1);
    // Out of memory part way: nothing is written.
    void* (*saved)(size_t) = PaletteAlloc;
    // Makes the palette allocations fail for the next write. A lambda without captures converts to
    // the plain function pointer that this global holds.
    PaletteAlloc = [](size_t) -> void* { return nullptr; };
    EXPECT_EQ(WriteWorkspace(path.c_str()), 0);
    // Put back before the results are checked, because the write below and later tests need the
    // real allocator. The check in between is an EXPECT, which lets the test reach this line even
    // if it fails.
    PaletteAlloc = saved;
    EXPECT_EQ(ReadAll(path), "the old file");
    EXPECT_EQ(t->modified, 1);
    // The same path and toolbox succeed once memory is available, so the failure above came from
    // the allocation alone.
    EXPECT_EQ(WriteWorkspace(path.c_str()), 1);
    EXPECT_EQ(t->modified, 0);
    EXPECT_EQ(ReadAll(path).substr(0, 4), std::string("ws3\0", 4));
}

// The fuzz target's seeds come from the writer: BRONT_UPDATE_WS_SEEDS=1
// writes them; every run checks that each still loads.
TEST_F(WorkspaceFile, TheFuzzSeedsLoad)
{
    const std::string corpus = std::string(BRONT_SOURCE_DIR) + "/fuzz/corpus/wsfile";
    // The seeds are written into the source tree, and just when the variable is set, whatever its
    // value. An ordinary run reads them and changes nothing there.
    if (getenv("BRONT_UPDATE_WS_SEEDS")) {
        ASSERT_EQ(WriteWorkspace((corpus + "/empty.ws").c_str()), 1);
        TOOLBOXREC* main = Build("Main", {RGB(200, 0, 0), RGB(0, 200, 0), RGB(0, 0, 200)}, 300, 200);
        SetButtonString(&ButtonAtIndex(main, 1)->link, "Draw");
        ButtonAtIndex(main, 1)->float_to_top = 1;
        ASSERT_EQ(WriteWorkspace((corpus + "/one.ws").c_str()), 1);
        // The seeds build on one another: Draw joins Main here and is docked, so docked.ws holds
        // both, and minimized.ws then changes Main in that same set.
        TOOLBOXREC* draw = Build("Draw", {RGB(9, 9, 9), RGB(90, 90, 90)}, 100, 100);
        SetToolboxButtonSize(draw, 16, 20);
        DockToolboxWindow(draw);
        draw->dock_side = 1;
        draw->dock_order = 3;
        LayoutMainWindow();
        ASSERT_EQ(WriteWorkspace((corpus + "/docked.ws").c_str()), 1);
        // Leaves an unused slot in the strip, so this seed is written by way of compaction as well
        // as from a minimized window.
        DeleteButton(ButtonAtIndex(main, 0));
        ShowWindow(main->hwnd, SW_SHOWMINNOACTIVE);
        ASSERT_EQ(WriteWorkspace((corpus + "/minimized.ws").c_str()), 1);
        Box pal = SoundBox("Pal", 2);
        pal.picture = DibIndexed(4, 48, 24, {RGB(0, 0, 0), RGB(250, 20, 30)}, [](int x, int y) { return (x + y) % 2; });
        // This seed comes from the encoder and not from the writer, since strips are held at 24
        // bits once loaded and a 4-bit picture has to be made by hand.
        WriteAll(corpus + "/fourbit.ws", EncodeFile({pal}));
    }
    int seeds = 0;
    for (const char* name : {"empty.ws", "one.ws", "docked.ws", "minimized.ws", "fourbit.ws"}) {
        // A load replaces the toolboxes of the one before, so the model check that follows sees
        // just the toolboxes of the named seed.
        EXPECT_EQ(LoadWorkspace((corpus + "/" + name).c_str()), 1) << name;
        ExpectSoundModel(name);
        ++seeds;
    }
    EXPECT_EQ(seeds, 5);
}

}  // namespace

}  // namespace workspace_file_test
