// The printer DC and the print dialog: sheet sizes by paper, orientation and
// resolution; a page of known shapes written as PNG (decoded by libpng) and
// held against the shapes' closed forms, the same page as PDF (rasterised by
// pdftoppm) and PostScript (by ghostscript) held against the PNG pixel by
// pixel; several pages; the failures (no folder, a spooler exiting 1, an
// abort procedure saying stop) leave no file, temporary or cut; the dialog
// driven as a user would.
#include "platform/imaging.h"
#include "platform/print.h"
#include "platform/test.h"
#include "platform/win.h"
#include "support/headless_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace print_test {

namespace fs = std::filesystem;

namespace {

// A decoded picture, RGB top row first.
struct Page {
    // Rows lie one after another in px, so pixel (x, y) is element y * w + x and px holds w * h
    // values of the form 0x00RRGGBB.
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    // Nothing checks the range here; callers keep x and y inside the page, as InkApart does by
    // clamping its window.
    uint32_t At(int x, int y) const { return px[(size_t)y * w + x]; }
    // Stricter than Dark below: whatever is not pure white counts, so a faint grey pixel is ink
    // here though Dark would pass over it.
    bool Ink(int x, int y) const { return (At(x, y) & 0xFFFFFF) != 0xFFFFFF; }
};

// Turns the decoder's DIB into a Page whatever its row order or depth. On a false return, for a
// file that does not load or a depth other than 24 or 32 bits, the Page is left as it was.
bool LoadPage(const std::string& path, Page* page)
{
    size_t n = 0;
    auto* dib = (BITMAPINFOHEADER*)ImagingLoadFile(path.c_str(), &n);
    if (!dib) return false;
    const int bpp = dib->biBitCount;
    // These two depths store colours directly, with no palette to look up, so the pixels can be
    // read straight after the header.
    if (bpp != 24 && bpp != 32) {
        free(dib);
        return false;
    }
    page->w = dib->biWidth;
    page->h = std::abs(dib->biHeight);
    // DIB rows are padded to a multiple of 4 bytes: a Letter row of 2550 pixels at 24 bits is 7650
    // bytes and takes 7652.
    const size_t stride = ((size_t)page->w * bpp / 8 + 3) & ~(size_t)3;
    const uint8_t* bits = (const uint8_t*)dib + dib->biSize;
    page->px.assign((size_t)page->w * page->h, 0);
    for (int y = 0; y < page->h; ++y) {
        // A positive biHeight means the rows are stored bottom first, so page row 0 is the last
        // stored one; a negative height means top first.
        const uint8_t* row = bits + stride * (size_t)(dib->biHeight > 0 ? page->h - 1 - y : y);
        for (int x = 0; x < page->w; ++x) {
            const uint8_t* p = row + (size_t)x * (bpp / 8);
            // The bytes of a pixel come blue, green, red; a fourth byte, present at 32 bits, is
            // dropped.
            page->px[(size_t)y * page->w + x] = (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
        }
    }
    free(dib);
    return true;
}

bool Dark(uint32_t rgb)
{
    // The weights add up to 1000, so the limit is a brightness of 128 out of 255: grey 127 gives
    // 127000 and is dark, grey 128 gives 128000 and is not.
    return ((rgb >> 16 & 255) * 299 + (rgb >> 8 & 255) * 587 + (rgb & 255) * 114) < 128000;
}

// Dark pixels of a with no dark pixel of b within `r` (Chebyshev); -1 for
// different sizes.
int InkApart(const Page& a, const Page& b, int r)
{
    if (a.w != b.w || a.h != b.h) return -1;
    int n = 0;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) {
            // The search goes one way: ink that b has and a lacks is not counted, which is why the
            // callers compare both (a, b) and (b, a).
            if (!Dark(a.At(x, y))) continue;
            bool near = false;
            // The window is cut off at the page's edges, so with r = 1 a pixel in column 0 is
            // looked for in columns 0 and 1; both loops stop at the first dark pixel found.
            for (int j = std::max(0, y - r); j <= std::min(a.h - 1, y + r) && !near; ++j)
                for (int i = std::max(0, x - r); i <= std::min(a.w - 1, x + r) && !near; ++i)
                    near = Dark(b.At(i, j));
            n += !near;
        }
    return n;
}

// Fields not set here are zero. The caller owns the DC and must pass it to DeleteDC; a null output
// leaves the destination to StartDoc.
HDC Printer(short paper, short orientation, short dpi, const char* output = nullptr)
{
    DEVMODE m{};
    m.dmPaperSize = paper;
    m.dmOrientation = orientation;
    m.dmPrintQuality = dpi;
    m.dmCopies = 1;
    return CreateDC("bront", "System Default", output, &m);
}

// The fixture page: a 5-pixel line from (100, 200) to (600, 200), a black
// disc of radius 100 about (400, 600), and a 1-pixel rectangle outline
// (1000, 100)-(1300, 400) filled white.
struct Shapes {
    static constexpr int kLineY = 200, kLineX0 = 100, kLineX1 = 600;
    static constexpr int kDiscX = 400, kDiscY = 600, kDiscR = 100;
    // Left, top, right, bottom as Rectangle takes them: right and bottom are exclusive, so the
    // last inked column is 1299 and the last inked row 399.
    static constexpr int kRect[4] = {1000, 100, 1300, 400};
};

// The shift moves the disc alone. The line and the rectangle stay put, so the disc's place is what
// tells one page of a document from another.
void DrawShapes(HDC dc, int shift = 0)
{
    HPEN wide = CreatePen(PS_SOLID, 5, RGB(0, 0, 0));
    // The pen the DC came with is kept so that it can go back at the end; a pen must not be
    // deleted while it is selected.
    HGDIOBJ old = SelectObject(dc, wide);
    MoveToEx(dc, Shapes::kLineX0, Shapes::kLineY, nullptr);
    // LineTo leaves out its end point, so the last pixel the pen visits is 599; with two pixels
    // more on either side the ink runs from column 98 to 601.
    LineTo(dc, Shapes::kLineX1, Shapes::kLineY);
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    const int cx = Shapes::kDiscX + shift, r = Shapes::kDiscR;
    // The right and bottom of the box are exclusive, hence the + 1: unshifted, the box covers
    // columns 300 to 500, which is centred on 400.
    Ellipse(dc, cx - r, Shapes::kDiscY - r, cx + r + 1, Shapes::kDiscY + r + 1);
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    Rectangle(dc, Shapes::kRect[0], Shapes::kRect[1], Shapes::kRect[2], Shapes::kRect[3]);
    SelectObject(dc, old);
    DeleteObject(wide);
}

BOOL KeepGoing(HDC, int error)
{
    // A low word of zero is a plain question whether to go on, and anything else reports an error;
    // this procedure says yes to the first and no to the second.
    return (error & 0xFFFF) == 0;
}

// An abort procedure gets no pointer of the caller's, so what it heard is kept in globals. Tests
// that check the count set it to zero first.
int g_abort_calls = 0;
int g_abort_error = 0;
BOOL StopAtOnce(HDC, int error)
{
    // Says stop to questions and errors alike; the kept error code is that of the latest call.
    ++g_abort_calls;
    g_abort_error = error;
    return FALSE;
}

// Prints `pages` pages of the shapes (page k shifted right by 250 (k - 1)).
int PrintShapes(HDC dc, const char* output, int pages = 1)
{
    // Returns 1 when each step succeeded and 0 at the first that did not. After a 0 the document
    // has been neither ended nor aborted here, so that is left to the caller.
    DOCINFO doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = "test page";
    doc.lpszOutput = output;
    // The print calls report failure as zero or a negative SP_ code, so success is tested as
    // greater than zero throughout.
    if (StartDoc(dc, &doc) <= 0) return 0;
    for (int k = 0; k < pages; ++k) {
        if (StartPage(dc) <= 0) return 0;
        DrawShapes(dc, 250 * k);
        if (EndPage(dc) <= 0) return 0;
    }
    return EndDoc(dc) > 0;
}

std::string ReadAll(const std::string& path)
{
    // A file that cannot be opened gives the same empty text as an empty file. Bytes are appended
    // by count, so zero bytes inside a PDF do not cut the text short.
    std::string text;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return text;
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
    fclose(f);
    return text;
}

bool HaveTool(const char* name)
{
    // The shell looks the name up in the PATH in force at the time of the call, and its exit
    // status of 0 means found.
    return system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

class PrintTest : public testsupport::HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        std::string t = (fs::temp_directory_path() / "bront-print-test-XXXXXX").string();
        // mkdtemp writes the final name over the X's in place, so it needs a writable string;
        // folder_ is set after it has succeeded.
        ASSERT_TRUE(mkdtemp(t.data()));
        folder_ = t;
    }
    void TearDown() override
    {
        std::error_code ec;
        // The form taking an error code does not throw, so a failed clean-up cannot keep the base
        // class's TearDown from running.
        fs::remove_all(folder_, ec);
        HeadlessTest::TearDown();
    }
    std::string Path(const char* name) const { return folder_ + "/" + name; }
    // The names in the folder, sorted.
    std::vector<std::string> Files(const std::string& dir) const
    {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        // A directory is listed in no fixed order, so the names are sorted to let tests compare
        // them with a written list. Subfolders appear by name, without their contents.
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string folder_;
};

// --- sheets ------------------------------------------------------------------------------

TEST_F(PrintTest, SheetSizesFollowPaperOrientationAndResolution)
{
    // Letter is 8.5 x 11 inches, so 300 dots an inch give 2550 x 3300 and 600 give 5100 x 6600;
    // landscape swaps the two.
    const struct {
        short paper, orient, dpi;
        int w, h, res;
    } rows[] = {
        {DMPAPER_LETTER, DMORIENT_PORTRAIT, 300, 2550, 3300, 300},
        {DMPAPER_LETTER, DMORIENT_LANDSCAPE, 300, 3300, 2550, 300},
        {DMPAPER_LETTER, DMORIENT_PORTRAIT, 600, 5100, 6600, 600},
        // 210 x 297 mm: 2480.3 x 3507.9 and 4960.6 x 7015.7 dots.
        {DMPAPER_A4, DMORIENT_PORTRAIT, 300, 2480, 3508, 300},
        {DMPAPER_A4, DMORIENT_LANDSCAPE, 600, 7016, 4961, 600},
        // What the printer does not have becomes Letter, portrait, 300.
        {77, 0, 150, 2550, 3300, 300},
    };
    for (const auto& r : rows) {
        HDC dc = Printer(r.paper, r.orient, r.dpi);
        ASSERT_NE(dc, nullptr);
        EXPECT_EQ(GetDeviceCaps(dc, HORZRES), r.w) << r.paper << " " << r.orient << " " << r.dpi;
        EXPECT_EQ(GetDeviceCaps(dc, VERTRES), r.h) << r.paper << " " << r.orient << " " << r.dpi;
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), r.res);
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), r.res);
        EXPECT_TRUE(DeleteDC(dc));
    }
    // The screen is unchanged beside them; an unknown printer gives no DC.
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(CreateDC("bront", "Plotter", nullptr, nullptr), nullptr);
    // With no DEVMODE the printer falls back on its defaults; a width of 2550 is Letter, portrait,
    // at 300.
    HDC plain = CreateDC("bront", "System Default", nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(GetDeviceCaps(plain, HORZRES), 2550);
    DeleteDC(plain);
}

// --- pages read back --------------------------------------------------------------------

TEST_F(PrintTest, ThePngPageHoldsTheShapesClosedForms)
{
    HDC dc = Printer(DMPAPER_LETTER, DMORIENT_PORTRAIT, 300);
    ASSERT_EQ(PrintShapes(dc, Path("page.png").c_str()), 1);
    DeleteDC(dc);
    Page p;
    ASSERT_TRUE(LoadPage(Path("page.png"), &p));
    ASSERT_EQ(p.w, 2550);
    ASSERT_EQ(p.h, 3300);
    int wrong = 0;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            const double d = std::hypot(x - Shapes::kDiscX, y - Shapes::kDiscY);
            // Pixels further than 99 and up to 101.5 from the centre are left out, since how a
            // circle's rim is rounded is not fixed by its formula. Inside that ring all must be
            // ink, and outside it the disc must add none.
            if (d > Shapes::kDiscR - 1 && d <= Shapes::kDiscR + 1.5) continue;  // the edge rule
            // Square stamps of side 5 along pixels 100..599 of row 200.
            const bool on_line = x >= Shapes::kLineX0 - 2 && x <= Shapes::kLineX1 + 1 &&
                                 std::abs(y - Shapes::kLineY) <= 2;
            const int* r = Shapes::kRect;
            // The outline is one pixel wide on the inner side of the exclusive right and bottom,
            // so r[2] - 1 = 1299 is ink and 1300 is not. The white inside counts as no ink.
            const bool on_rect = x >= r[0] && x < r[2] && y >= r[1] && y < r[3] &&
                                 (x == r[0] || x == r[2] - 1 || y == r[1] || y == r[3] - 1);
            const bool want_ink = d <= Shapes::kDiscR - 1 || on_line || on_rect;
            // Mismatches are counted and checked once: the page has 8,415,000 pixels, and an
            // expectation for each could bury the result in messages.
            if (p.Ink(x, y) != want_ink) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
    // The line is 5 pixels across, black on rows 198..202 at every column.
    for (int x = 150; x <= 550; x += 50) {
        int run = 0;
        for (int y = 190; y <= 210; ++y) run += p.Ink(x, y);
        EXPECT_EQ(run, 5) << x;
        EXPECT_TRUE(p.Ink(x, 198) && p.Ink(x, 202)) << x;
    }
    // Ink would accept any colour but white, so the disc's centre is also held to exact black.
    EXPECT_EQ(p.At(400, 600), 0u);
}

TEST_F(PrintTest, PdfAndPostScriptRasteriseToThePngPage)
{
    if (!HaveTool("pdftoppm") || !HaveTool("gs")) GTEST_SKIP() << "pdftoppm or gs missing";
    // The second round writes over the files of the first, which is why the list at the end has
    // five names and not ten.
    for (int dpi : {300, 600}) {
        SCOPED_TRACE(dpi);
        for (const char* name : {"page.png", "page.pdf", "page.ps"}) {
            HDC dc = Printer(DMPAPER_A4, DMORIENT_PORTRAIT, (short)dpi);
            ASSERT_EQ(PrintShapes(dc, Path(name).c_str()), 1) << name;
            DeleteDC(dc);
        }
        const std::string r = std::to_string(dpi);
        // With -singlefile the picture is named pdf.png, without a page number, which is the name
        // loaded below.
        ASSERT_EQ(system(("pdftoppm -r " + r + " -png -singlefile " + Path("page.pdf") + " " +
                          Path("pdf"))
                             .c_str()),
                  0);
        // The png16m device writes 24-bit colour, one of the two depths LoadPage accepts.
        ASSERT_EQ(system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r" + r +
                          " -sOutputFile=" + Path("ps.png") + " " + Path("page.ps"))
                             .c_str()),
                  0);
        Page png, pdf, ps;
        ASSERT_TRUE(LoadPage(Path("page.png"), &png));
        ASSERT_TRUE(LoadPage(Path("pdf.png"), &pdf));
        ASSERT_TRUE(LoadPage(Path("ps.png"), &ps));
        EXPECT_EQ(png.w, dpi == 300 ? 2480 : 4961);
        // The PDF and PostScript pages are drawn as shapes, which both
        // readers put on the device's pixels within a pixel of the picture.
        EXPECT_EQ(InkApart(png, pdf, 1), 0);
        // Zero also means the sizes agree, because InkApart gives -1 when they differ. The first
        // direction finds ink missing from the PDF, this one ink it has too much of.
        EXPECT_EQ(InkApart(pdf, png, 1), 0);
        EXPECT_EQ(InkApart(png, ps, 1), 0);
        EXPECT_EQ(InkApart(ps, png, 1), 0);
        // As shapes: no image in either file; the wide line's stroke is 5
        // pixels across, the disc four curves.
        const std::string pdf_text = ReadAll(Path("page.pdf")), ps_text = ReadAll(Path("page.ps"));
        EXPECT_EQ(pdf_text.find("/Image"), std::string::npos);
        EXPECT_EQ(ps_text.find(" image"), std::string::npos);
        // The line breaks on both sides make this the whole operator line, so a width such as 15
        // would not match.
        EXPECT_NE(pdf_text.find("\n5 w\n"), std::string::npos);
        EXPECT_NE(ps_text.find("\n5 setlinewidth\n"), std::string::npos);
        EXPECT_NE(pdf_text.find(" c\n"), std::string::npos);
    }
    // Nothing but the three outputs and their pictures is left.
    EXPECT_EQ(Files(folder_),
              (std::vector<std::string>{"page.pdf", "page.png", "page.ps", "pdf.png", "ps.png"}));
}

// What the shapes cannot hold (text here) sends its page as the picture;
// the next page is shapes again.
TEST_F(PrintTest, APageWithTextGoesAsItsPictureTheNextAsShapes)
{
    for (const char* name : {"mixed.pdf", "mixed.ps"}) {
        SCOPED_TRACE(name);
        HDC dc = Printer(DMPAPER_LETTER, DMORIENT_PORTRAIT, 300);
        DOCINFO doc{};
        doc.cbSize = sizeof doc;
        doc.lpszDocName = "mixed";
        // The DOCINFO holds a bare pointer to this string, so it has to stay alive while the
        // document is printed.
        const std::string out = Path(name);
        doc.lpszOutput = out.c_str();
        ASSERT_GT(StartDoc(dc, &doc), 0);
        ASSERT_GT(StartPage(dc), 0);
        DrawShapes(dc);
        TextOut(dc, 300, 900, "Hi", 2);
        ASSERT_GT(EndPage(dc), 0);
        ASSERT_GT(StartPage(dc), 0);
        DrawShapes(dc);
        ASSERT_GT(EndPage(dc), 0);
        ASSERT_GT(EndDoc(dc), 0);
        DeleteDC(dc);
        const std::string text = ReadAll(out);
        auto count = [&](const std::string& what) {
            int n = 0;
            // The search resumes one character after the start of each match, so no occurrence is
            // missed.
            for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
            return n;
        };
        if (std::string(name).find(".pdf") != std::string::npos) {
            // Two pages but one image: the page with the text went as a picture and the other did
            // not.
            EXPECT_EQ(count("/Subtype /Image"), 1);
            // The space at the end keeps the page tree's "/Type /Pages" from being counted as a
            // page.
            EXPECT_EQ(count("/Type /Page "), 2);
        } else {
            EXPECT_EQ(count(">> image"), 1);
            EXPECT_EQ(count("showpage"), 2);
        }
        // A file has one notation or the other, "w" in PDF and "setlinewidth" in PostScript, so
        // the sum serves both.
        EXPECT_GE(count("5 w\n") + count("5 setlinewidth\n"), 1) << "the second page's wide line";
    }
}

TEST_F(PrintTest, EveryPageIsWrittenInEveryForm)
{
    // A PNG document is one file a page.
    HDC dc = Printer(DMPAPER_LETTER, DMORIENT_PORTRAIT, 300);
    ASSERT_EQ(PrintShapes(dc, Path("doc.png").c_str(), 3), 1);
    DeleteDC(dc);
    for (int k = 1; k <= 3; ++k) {
        Page p;
        // The first page takes the name asked for; later ones get their number before the
        // extension, as in doc-2.png.
        const std::string name = k == 1 ? "doc.png" : "doc-" + std::to_string(k) + ".png";
        ASSERT_TRUE(LoadPage(Path(name.c_str()), &p)) << name;
        // Page k has its disc 250 (k - 1) to the right, and only that one.
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(p.Ink(Shapes::kDiscX + 250 * j, Shapes::kDiscY), j == k - 1) << k << " " << j;
    }
    // The PNG pages have been checked by now, so a machine without these tools still tests that
    // part.
    if (!HaveTool("pdftoppm") || !HaveTool("gs")) GTEST_SKIP() << "pdftoppm or gs missing";
    for (const char* name : {"doc.pdf", "doc.ps"}) {
        HDC d = Printer(DMPAPER_LETTER, DMORIENT_LANDSCAPE, 300);
        ASSERT_EQ(PrintShapes(d, Path(name).c_str(), 3), 1);
        DeleteDC(d);
    }
    ASSERT_EQ(system(("pdftoppm -r 300 -png " + Path("doc.pdf") + " " + Path("pdfpage")).c_str()), 0);
    // Ghostscript puts the page number in place of %d, which yields pspage-1.png and so on.
    ASSERT_EQ(system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r300 -sOutputFile=" +
                      Path("pspage-%d.png") + " " + Path("doc.ps"))
                         .c_str()),
              0);
    for (int k = 1; k <= 3; ++k) {
        for (const std::string& name :
             {"pdfpage-" + std::to_string(k) + ".png", "pspage-" + std::to_string(k) + ".png"}) {
            Page p;
            ASSERT_TRUE(LoadPage(Path(name.c_str()), &p)) << name;
            EXPECT_EQ(p.w, 3300) << name;
            EXPECT_EQ(p.h, 2550) << name;
            // The centres looked at are columns 400, 650 and 900. With a radius of 100
            // neighbouring discs do not touch, so exactly one of the three may be inked.
            for (int j = 0; j < 3; ++j)
                EXPECT_EQ(p.Ink(Shapes::kDiscX + 250 * j, Shapes::kDiscY), j == k - 1) << name;
        }
    }
    // A fourth picture would mean that an extra page, even a blank one, had been written.
    EXPECT_FALSE(fs::exists(Path("pdfpage-4.png")));
    EXPECT_FALSE(fs::exists(Path("pspage-4.png")));
}

// A printed file is made with the mode every new file of the user's gets
// (0666 less the umask), every page of a PNG document too; one written
// over keeps its own mode.  (The temporary file it is written to is made
// private, and was once renamed into place as it was.)
TEST_F(PrintTest, PrintedFilesTakeTheUsersMode)
{
    // 0666 less 027 is 0640, the mode expected below. The mask belongs to the whole process, so it
    // is put back at the end.
    const mode_t old = umask(027);
    struct stat st {};
    for (const char* name : {"mode.pdf", "mode.ps", "mode.png"}) {
        HDC dc = Printer(DMPAPER_LETTER, DMORIENT_PORTRAIT, 100);
        EXPECT_EQ(PrintShapes(dc, Path(name).c_str(), 2), 1) << name;
        DeleteDC(dc);
        ASSERT_EQ(stat(Path(name).c_str(), &st), 0) << name;
        // The mask drops the file type bits that st_mode also carries.
        EXPECT_EQ(st.st_mode & 0777, 0640u) << name;
    }
    ASSERT_EQ(stat(Path("mode-2.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the second page";
    // A new file under this umask would get 0640, so finding 0604 after the second print shows
    // that the old mode was kept.
    ASSERT_EQ(chmod(Path("mode.pdf").c_str(), 0604), 0);
    HDC dc = Printer(DMPAPER_LETTER, DMORIENT_PORTRAIT, 100);
    EXPECT_EQ(PrintShapes(dc, Path("mode.pdf").c_str()), 1);
    DeleteDC(dc);
    ASSERT_EQ(stat(Path("mode.pdf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u) << "written over";
    umask(old);
}

// --- failures ---------------------------------------------------------------------------

TEST_F(PrintTest, AFolderThatIsNotThereFailsTheDocumentAndLeavesNothing)
{
    for (const char* name : {"missing/page.pdf", "missing/page.ps", "missing/page.png"}) {
        HDC dc = Printer(DMPAPER_LETTER, DMORIENT_PORTRAIT, 300);
        g_abort_calls = 0;
        SetAbortProc(dc, StopAtOnce);
        EXPECT_EQ(PrintShapes(dc, Path(name).c_str()), 0) << name;
        // The abort procedure heard the error.
        EXPECT_EQ(g_abort_calls, 1) << name;
        // A low word other than zero marks a real error, unlike the plain question in the next
        // test, where the code is 0.
        EXPECT_NE(g_abort_error & 0xFFFF, 0) << name;
        // PrintShapes stops at the failure without closing the document, so the job is given up
        // here before the DC goes.
        AbortDoc(dc);
        DeleteDC(dc);
    }
    // The empty list also shows that the missing folder was not created along the way.
    EXPECT_TRUE(Files(folder_).empty());
}

TEST_F(PrintTest, AnAbortProcedureSayingStopAbandonsTheJobWithoutAFile)
{
    HDC dc = Printer(DMPAPER_LETTER, DMORIENT_PORTRAIT, 300);
    g_abort_calls = 0;
    SetAbortProc(dc, StopAtOnce);
    DOCINFO doc{sizeof(DOCINFO), "job", nullptr, nullptr, 0};
    const std::string out = Path("job.pdf");
    doc.lpszOutput = out.c_str();
    ASSERT_GT(StartDoc(dc, &doc), 0);
    ASSERT_GT(StartPage(dc), 0);
    DrawShapes(dc);
    // EndPage is where the procedure is asked here: its FALSE comes back as SP_APPABORT, and the
    // code 0 shows that nothing had gone wrong.
    EXPECT_EQ(EndPage(dc), SP_APPABORT);
    EXPECT_EQ(g_abort_calls, 1);
    EXPECT_EQ(g_abort_error, 0);
    // The refusal leaves the job open for AbortDoc to end; after that the DC has no document, so
    // the calls that follow are out of order.
    EXPECT_GT(AbortDoc(dc), 0);
    EXPECT_TRUE(Files(folder_).empty());
    // Out of order calls are refused.
    EXPECT_EQ(EndDoc(dc), SP_ERROR);
    EXPECT_EQ(StartPage(dc), SP_ERROR);
    EXPECT_EQ(EndPage(dc), SP_ERROR);
    DeleteDC(dc);
    EXPECT_EQ(StartDoc(nullptr, &doc), SP_ERROR);

    // A PNG document abandoned after two pages takes its pages back.
    dc = Printer(DMPAPER_LETTER, DMORIENT_PORTRAIT, 300);
    const std::string png = Path("job.png");
    doc.lpszOutput = png.c_str();
    ASSERT_GT(StartDoc(dc, &doc), 0);
    for (int k = 0; k < 2; ++k) {
        ASSERT_GT(StartPage(dc), 0);
        ASSERT_GT(EndPage(dc), 0);
    }
    // The pages are in the folder before EndDoc, so AbortDoc has finished files to remove. The
    // hyphen sorts before the dot, which puts job-2.png first.
    EXPECT_EQ(Files(folder_), (std::vector<std::string>{"job-2.png", "job.png"}));
    EXPECT_GT(AbortDoc(dc), 0);
    EXPECT_TRUE(Files(folder_).empty());
    DeleteDC(dc);
}

// Replaces the system's spooler with a script and points temporary files at a folder of the test's
// own, so that both what lp receives and what is left behind can be looked at.
class SpoolTest : public PrintTest {
protected:
    void SetUp() override
    {
        PrintTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the set-up would go on with no folder.
        if (HasFatalFailure()) return;
        fs::create_directory(Path("bin"));
        fs::create_directory(Path("tmp"));
        const char* path = getenv("PATH");
        old_path_ = path ? path : "";
        const char* tmp = getenv("TMPDIR");
        // An unset TMPDIR and an empty one are different things, so TearDown needs to know which
        // it was.
        had_tmp_ = tmp != nullptr;
        old_tmp_ = tmp ? tmp : "";
        // The stub's folder comes first so that its lp is found before a real one, while cp and
        // the other tools are still found behind it.
        setenv("PATH", (Path("bin") + ":" + old_path_).c_str(), 1);
        setenv("TMPDIR", Path("tmp").c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", old_path_.c_str(), 1);
        if (had_tmp_)
            setenv("TMPDIR", old_tmp_.c_str(), 1);
        else
            unsetenv("TMPDIR");
        PrintTest::TearDown();
    }
    // A stub `lp` that keeps its arguments and file, then exits with `status`.
    void StubLp(int status)
    {
        const std::string lp = Path("bin/lp");
        FILE* f = fopen(lp.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // The arguments arrive as -t, the title and the file, so $3 is the PDF. It is copied
        // because the original is temporary and gone once the job is over.
        fprintf(f, "#!/bin/sh\necho \"$@\" > '%s'\ncp \"$3\" '%s'\nexit %d\n",
                Path("args.txt").c_str(), Path("spooled.pdf").c_str(), status);
        fclose(f);
        // Without the execute bit the shell's search would pass over the script.
        chmod(lp.c_str(), 0755);
    }
    std::string old_path_, old_tmp_;
    bool had_tmp_ = false;
};

TEST_F(SpoolTest, ThePdfGoesToLpAndItsStatusDecides)
{
    StubLp(0);
    HDC dc = Printer(DMPAPER_LETTER, DMORIENT_PORTRAIT, 300);
    EXPECT_EQ(PrintShapes(dc, nullptr, 2), 1);
    DeleteDC(dc);
    std::string args;
    {
        FILE* f = fopen(Path("args.txt").c_str(), "r");
        ASSERT_NE(f, nullptr);
        char buf[512] = "";
        if (fgets(buf, sizeof buf, f)) args = buf;
        fclose(f);
    }
    // rfind from position 0 tests for a beginning. The title's own space is kept, and the space
    // after it shows that another argument, the file, follows.
    EXPECT_EQ(args.rfind("-t test page ", 0), 0u) << args;
    FILE* f = fopen(Path("spooled.pdf").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char head[8] = "";
    EXPECT_EQ(fread(head, 1, 5, f), 5u);
    fclose(f);
    EXPECT_EQ(std::string(head, 5), "%PDF-");
    // The spooled copy was temporary.
    EXPECT_TRUE(Files(Path("tmp")).empty());
    if (HaveTool("pdftoppm")) {
        ASSERT_EQ(system(("pdftoppm -r 300 -png " + Path("spooled.pdf") + " " + Path("sp")).c_str()), 0);
        EXPECT_TRUE(fs::exists(Path("sp-2.png")));
        EXPECT_FALSE(fs::exists(Path("sp-3.png")));
    }

    StubLp(1);
    dc = Printer(DMPAPER_LETTER, DMORIENT_PORTRAIT, 300);
    g_abort_calls = 0;
    SetAbortProc(dc, StopAtOnce);
    EXPECT_EQ(PrintShapes(dc, nullptr), 0);
    EXPECT_EQ(g_abort_calls, 1);
    DeleteDC(dc);
    EXPECT_TRUE(Files(Path("tmp")).empty());

    // No lp at all fails the same way.
    fs::remove(Path("bin/lp"));
    // PATH is now just the folder whose lp was removed, so a real spooler cannot be found either.
    // TearDown puts the old value back.
    setenv("PATH", Path("bin").c_str(), 1);
    dc = Printer(DMPAPER_LETTER, DMORIENT_PORTRAIT, 300);
    // KeepGoing lets the pages through, so the 0 has to come from handing the document to the
    // spooler.
    SetAbortProc(dc, KeepGoing);
    EXPECT_EQ(PrintShapes(dc, nullptr), 0);
    DeleteDC(dc);
    EXPECT_TRUE(Files(Path("tmp")).empty());
}

// --- the dialog -------------------------------------------------------------------------

void Press(HWND dlg, int id)
{
    // The same message a real click sends to the dialog: the button's id with BN_CLICKED, and its
    // window handle.
    SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dlg, id));
}

TEST_F(PrintTest, TheDialogReturnsTheChoicesAndAPrinterForThem)
{
    // Static, so that the lambda below can set it without a capture.
    static bool preselected;
    PRINTDLG pd{};
    pd.lStructSize = sizeof pd;
    pd.Flags = PD_RETURNDC | PD_SELECTION | PD_NOPAGENUMS;
    pd.nCopies = 1;
    // The answer is set up before PrintDlg is called, because that call does not return until the
    // dialog has been closed.
    headless::AnswerNextDialog([](HWND dlg) {
        preselected = IsDlgButtonChecked(dlg, kPrintSelectionRadio) == BST_CHECKED &&
                      IsDlgButtonChecked(dlg, kPrintAllRadio) != BST_CHECKED &&
                      !IsWindowEnabled(GetDlgItem(dlg, kPrintPagesRadio));
        SendMessage(GetDlgItem(dlg, kPrintAllRadio), BM_CLICK, 0, 0);
        // No copies is refused with a message; the dialog stays.
        SetDlgItemText(dlg, kPrintCopiesField, "0");
        // The message box opens while the press is being handled, so its answer must be waiting
        // beforehand.
        headless::AnswerNextMessageBox(IDOK);
        Press(dlg, IDOK);
        SetDlgItemText(dlg, kPrintCopiesField, "3");
        SendMessage(GetDlgItem(dlg, kPrintToFileBox), BM_CLICK, 0, 0);
        // Entry 1 of the list is 600 dots an inch, as the checks on the DC show; entry 0, used
        // further down, is 300.
        SendMessage(GetDlgItem(dlg, kPrintQualityList), LB_SETCURSEL, 1, 0);
        Press(dlg, IDOK);
    });
    ASSERT_TRUE(PrintDlg(&pd));
    EXPECT_TRUE(preselected);
    // Printing everything has no flag of its own: it is the absence of both others, so the
    // selection flag passed in must have been cleared.
    EXPECT_EQ(pd.Flags & (PD_SELECTION | PD_PAGENUMS), 0u);
    EXPECT_NE(pd.Flags & PD_PRINTTOFILE, 0u);
    EXPECT_EQ(pd.nCopies, 3);
    ASSERT_NE(pd.hDC, nullptr);
    EXPECT_EQ(GetDeviceCaps(pd.hDC, LOGPIXELSX), 600);
    EXPECT_EQ(GetDeviceCaps(pd.hDC, HORZRES), 5100);
    ASSERT_NE(pd.hDevMode, nullptr);
    ASSERT_NE(pd.hDevNames, nullptr);
    auto* mode = (DEVMODE*)GlobalLock(pd.hDevMode);
    EXPECT_EQ(mode->dmPrintQuality, 600);
    EXPECT_EQ(mode->dmCopies, 3);
    EXPECT_STREQ(mode->dmDeviceName, "System Default");
    GlobalUnlock(pd.hDevMode);
    auto* names = (const char*)GlobalLock(pd.hDevNames);
    // The block starts with offsets, counted from its own beginning, to the three strings stored
    // behind them.
    const auto* dn = (const DEVNAMES*)names;
    EXPECT_STREQ(names + dn->wDriverOffset, "bront");
    EXPECT_STREQ(names + dn->wDeviceOffset, "System Default");
    EXPECT_STREQ(names + dn->wOutputOffset, "lp");
    GlobalUnlock(pd.hDevNames);

    // Printing to a file asks for its name when the document starts; a
    // cancel there is the user's, and leaves nothing.
    headless::AnswerNextFileDialog(nullptr);
    DOCINFO doc{sizeof(DOCINFO), "dialog", nullptr, nullptr, 0};
    // The cancelled start leaves the DC usable: the next StartDoc on it succeeds.
    EXPECT_EQ(StartDoc(pd.hDC, &doc), SP_USERABORT);
    headless::AnswerNextFileDialog(Path("chosen.ps").c_str());
    ASSERT_GT(StartDoc(pd.hDC, &doc), 0);
    ASSERT_GT(StartPage(pd.hDC), 0);
    DrawShapes(pd.hDC);
    ASSERT_GT(EndPage(pd.hDC), 0);
    ASSERT_GT(EndDoc(pd.hDC), 0);
    DeleteDC(pd.hDC);
    FILE* f = fopen(Path("chosen.ps").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char head[5] = "";
    EXPECT_EQ(fread(head, 1, 4, f), 4u);
    fclose(f);
    // The form follows from the name chosen in the dialog: chosen.ps comes out as PostScript.
    EXPECT_EQ(std::string(head, 4), "%!PS");

    // The set-up form changes the kept mode; a later print uses it.
    pd.Flags = PD_PRINTSETUP;
    headless::AnswerNextDialog([](HWND dlg) {
        SendMessage(GetDlgItem(dlg, kPrintA4Radio), BM_CLICK, 0, 0);
        SendMessage(GetDlgItem(dlg, kPrintLandscapeRadio), BM_CLICK, 0, 0);
        SendMessage(GetDlgItem(dlg, kPrintQualityList), LB_SETCURSEL, 0, 0);
        Press(dlg, IDOK);
    });
    HGLOBAL kept = pd.hDevMode;
    ASSERT_TRUE(PrintDlg(&pd));
    EXPECT_EQ(pd.hDC, nullptr);
    // The same handle comes back, so the set-up changed the caller's block in place of handing out
    // a new one.
    EXPECT_EQ(pd.hDevMode, kept);
    pd.Flags = PD_RETURNDC;
    // OK is pressed with nothing touched, so the A4 landscape sheet at 300, 3508 x 2480, can come
    // only from the kept mode.
    headless::AnswerNextDialog([](HWND dlg) { Press(dlg, IDOK); });
    ASSERT_TRUE(PrintDlg(&pd));
    ASSERT_NE(pd.hDC, nullptr);
    EXPECT_EQ(GetDeviceCaps(pd.hDC, HORZRES), 3508);
    EXPECT_EQ(GetDeviceCaps(pd.hDC, VERTRES), 2480);
    DeleteDC(pd.hDC);

    // Cancel: FALSE and no DC, the handles kept.
    headless::AnswerNextDialog([](HWND dlg) { Press(dlg, IDCANCEL); });
    EXPECT_FALSE(PrintDlg(&pd));
    // pd.hDC still held the DC deleted above, so a null here shows that PrintDlg clears it even on
    // a cancel.
    EXPECT_EQ(pd.hDC, nullptr);
    EXPECT_EQ(pd.hDevMode, kept);
    // Both blocks belong to the caller once PrintDlg has filled them in, so they are freed here.
    GlobalFree(pd.hDevMode);
    GlobalFree(pd.hDevNames);
}

}  // namespace

}  // namespace print_test
