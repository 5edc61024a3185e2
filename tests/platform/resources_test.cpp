// Resources declared in code: bitmaps, cursors and icons found by name
// ignoring case, their pixels as declared, cursors and icons shared (never
// freed by their users), and the system's restore-button bitmap.
#include "platform/resources.h"
#include "support/headless_fixture.h"

#include <string>

namespace resources_test {

using namespace testsupport;

namespace {

// The test pictures are text, one string a row and one character a pixel, with a palette giving
// each character its colour. The fixture registers them, and the tests load them by name and
// compare pixels. The last row here has three characters for a width of four, to show how a short
// row is filled.
const BitmapResource kCheck = {
    "check",
    4,
    3,
    {{'.', RGB(255, 255, 255)}, {'#', RGB(0, 0, 0)}, {'r', RGB(255, 0, 0)}},
    {"...#", "#.#.", ".#r"}};
const CursorResource kHand = {"hand", 1, 2, {"X~o.", "oX.~"}};
// The dot is not in this palette, unlike the one of the bitmap above, and so stands for a clear
// pixel.
const IconResource kToolbox = {
    "TOOLBOX", {{'b', RGB(0, 0, 128)}, {'w', RGB(255, 255, 255)}}, {"bw..", ".bw."}};

class ResourceTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        // A name already registered is refused, so these checks pass only if none of the three
        // names is registered when a test starts.
        ASSERT_TRUE(RegisterBitmapResource(&kCheck));
        ASSERT_TRUE(RegisterCursorResource(&kHand));
        ASSERT_TRUE(RegisterIconResource(&kToolbox));
    }
};

TEST_F(ResourceTest, RegistrationRefusesDuplicatesAndBadPictures)
{
    EXPECT_FALSE(RegisterBitmapResource(&kCheck));
    static const BitmapResource kSame = {"CHECK", 1, 1, {}, {"."}};
    EXPECT_FALSE(RegisterBitmapResource(&kSame)) << "names ignore case";
    // The name is new, so the zero width is what gets it refused.
    static const BitmapResource kEmpty = {"empty", 0, 4, {}, {}};
    EXPECT_FALSE(RegisterBitmapResource(&kEmpty));
    EXPECT_FALSE(RegisterMenuResource(nullptr));
}

TEST_F(ResourceTest, BitmapsComeOutAsDeclared)
{
    HBITMAP b = LoadBitmap(PlatformInstance(), "Check");
    ASSERT_TRUE(b);
    BITMAP bm;
    ASSERT_EQ(GetObject(b, sizeof bm, &bm), (int)sizeof bm);
    EXPECT_EQ(bm.bmWidth, 4);
    EXPECT_EQ(bm.bmHeight, 3);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, b);
    const COLORREF W = RGB(255, 255, 255), K = RGB(0, 0, 0), R = RGB(255, 0, 0);
    // The last row ".#r" gives white, black and red, and its missing fourth pixel is expected
    // black.
    const COLORREF want[3][4] = {
        {W, W, W, K}, {K, W, K, W}, {W, K, R, K}};  // a short row is black beyond its end
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(GetPixel(dc, x, y), want[y][x]) << x << "," << y;
    // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back before
    // the DeleteObject checks below.
    SelectObject(dc, old);
    DeleteDC(dc);
    // Each load is a new bitmap the caller owns.
    HBITMAP again = LoadBitmap(nullptr, "CHECK");
    EXPECT_NE(again, b);
    EXPECT_TRUE(DeleteObject(b));
    EXPECT_TRUE(DeleteObject(again));
    EXPECT_EQ(LoadBitmap(nullptr, "nodrop"), nullptr);
    // This one belongs to the system and loads without having been registered.
    HBITMAP restore = LoadBitmap(nullptr, OBM_RESTORE);
    ASSERT_TRUE(restore);
    DeleteObject(restore);
}

TEST_F(ResourceTest, CursorsAndIconsAreShared)
{
    HCURSOR c = LoadCursor(PlatformInstance(), "HAND");
    ASSERT_TRUE(c);
    EXPECT_EQ(LoadCursor(nullptr, "hand"), c) << "one image per name";
    EXPECT_TRUE(DestroyCursor(c));
    EXPECT_EQ(LoadCursor(nullptr, "Hand"), c) << "and destroying it leaves it alone";
    EXPECT_EQ(LoadCursor(nullptr, "tbxcopy"), nullptr);
    EXPECT_EQ(LoadIcon(nullptr, "hand"), nullptr) << "a cursor is not an icon";
    EXPECT_TRUE(LoadCursor(nullptr, IDC_ARROW));

    // The icon draws its coloured pixels and leaves the clear ones.
    HICON i = LoadIcon(nullptr, "toolbox");
    ASSERT_TRUE(i);
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    // Black is neither of the icon's colours, so a clear pixel can be told from a drawn one.
    wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    wc.lpszClassName = "IconHost";
    ASSERT_TRUE(RegisterClass(&wc));
    HWND w = CreateWindow("IconHost", "", WS_POPUP | WS_VISIBLE, 10, 10, 20, 20, nullptr, nullptr,
                          nullptr, nullptr);
    PumpMessages();
    HDC dc = GetDC(w);
    // The popup has no border, so its client area starts at screen (10, 10) and the icon's corner
    // lands on (12, 13). Row "bw.." then puts blue at x 12, white at 13 and clear at 14; row
    // ".bw." puts white at (14, 14).
    EXPECT_TRUE(DrawIcon(dc, 2, 3, i));
    ReleaseDC(w, dc);
    EXPECT_EQ(headless::ScreenPixel(12, 13), RGB(0, 0, 128));
    EXPECT_EQ(headless::ScreenPixel(13, 13), RGB(255, 255, 255));
    EXPECT_EQ(headless::ScreenPixel(14, 13), RGB(0, 0, 0)) << "clear";
    EXPECT_EQ(headless::ScreenPixel(14, 14), RGB(255, 255, 255));
    DestroyWindow(w);
    UnregisterClass("IconHost", nullptr);
}

// A minimised window whose class has an icon shows it.
TEST_F(ResourceTest, AnIconicWindowShowsItsClassIcon)
{
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.hIcon = LoadIcon(nullptr, "TOOLBOX");
    wc.lpszClassName = "Iconic";
    ASSERT_TRUE(RegisterClass(&wc));
    HWND w = CreateWindow("Iconic", "tb", WS_POPUP | WS_THICKFRAME | WS_VISIBLE, 10, 10, 100, 100,
                          nullptr, nullptr, nullptr, nullptr);
    ShowWindow(w, SW_SHOWMINNOACTIVE);
    PumpMessages();
    // The place of a minimised window is the platform's choice, so the test asks for the icon's
    // corner and assumes no coordinates.
    POINT o{0, 0};
    ClientToScreen(w, &o);
    EXPECT_EQ(headless::ScreenPixel(o.x, o.y), RGB(0, 0, 128));
    // The fourth pixel of row "bw.." is clear, so the desktop colour must show through.
    EXPECT_EQ(headless::ScreenPixel(o.x + 3, o.y), (COLORREF)GetSysColor(COLOR_DESKTOP))
        << "the icon stands on the desktop";
    DestroyWindow(w);
    UnregisterClass("Iconic", nullptr);
}

// The children of a minimised window are neither shown nor painted, nor
// hit: the icon stands alone, even where a child covered the client area.
TEST_F(ResourceTest, AnIconicWindowsChildrenDoNotCoverItsIcon)
{
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.hIcon = LoadIcon(nullptr, "TOOLBOX");
    wc.lpszClassName = "IconicParent";
    ASSERT_TRUE(RegisterClass(&wc));
    // The same structure serves for the child class, now with no icon and a white ground, so that
    // a child painted over the icon would show as white.
    wc.hIcon = nullptr;
    wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    wc.lpszClassName = "IconicChild";
    ASSERT_TRUE(RegisterClass(&wc));
    HWND w = CreateWindow("IconicParent", "main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200,
                          150, nullptr, nullptr, nullptr, nullptr);
    // As large as the parent's outer size, so it covers the whole client area inside the frame.
    HWND child = CreateWindow("IconicChild", "", WS_CHILD | WS_VISIBLE, 0, 0, 200, 150, w, nullptr,
                              nullptr, nullptr);
    ASSERT_TRUE(child);
    ShowWindow(w, SW_SHOWMINNOACTIVE);
    PumpMessages();
    ASSERT_TRUE(IsIconic(w));
    POINT o{0, 0};
    ClientToScreen(w, &o);
    EXPECT_EQ(headless::ScreenPixel(o.x, o.y), RGB(0, 0, 128)) << "the icon, not the child";
    // White is also the child's colour, so this check alone proves little; the blue pixel before
    // it and the desktop pixel after it rule the child out.
    EXPECT_EQ(headless::ScreenPixel(o.x + 1, o.y), RGB(255, 255, 255));
    EXPECT_EQ(headless::ScreenPixel(o.x + 3, o.y), (COLORREF)GetSysColor(COLOR_DESKTOP))
        << "no white child around it";
    EXPECT_EQ(WindowFromPoint(o), w);
    // Drawing in the icon through the window's own DC reaches every pixel.
    HDC dc = GetDC(w);
    // Drawn two pixels to the right, the blue pixel falls where the first icon was clear, so
    // finding it there proves that this call drew it.
    EXPECT_TRUE(DrawIcon(dc, 2, 0, LoadIcon(nullptr, "TOOLBOX")));
    ReleaseDC(w, dc);
    EXPECT_EQ(headless::ScreenPixel(o.x + 2, o.y), RGB(0, 0, 128));
    // Restored, the child shows again over the client area.
    ShowWindow(w, SW_RESTORE);
    PumpMessages();
    // Five pixels in lies beyond the four-pixel-wide icon, so white here comes from the child.
    o = POINT{5, 5};
    ClientToScreen(child, &o);
    EXPECT_EQ(headless::ScreenPixel(o.x, o.y), RGB(255, 255, 255));
    EXPECT_EQ(WindowFromPoint(o), child);
    // Destroying the parent destroys the child too, which leaves both classes without windows, as
    // unregistering them requires.
    DestroyWindow(w);
    UnregisterClass("IconicChild", nullptr);
    UnregisterClass("IconicParent", nullptr);
}

}  // namespace

}  // namespace resources_test
