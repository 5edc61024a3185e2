// print.cpp - the print dialog, the printer DC and the page writers.
//
// A page is drawn into a 24-bit picture of the whole sheet and, beside it,
// kept as shapes (pagevec.h), and written at EndPage: PDF and PostScript as
// the shapes' lines, ellipses and filled areas, or, when something was drawn
// that the shapes cannot hold (text, a bitmap), as one deflated RGB image
// filling the sheet; PNG the picture through libpng.  PDF objects are written as they come (the page
// tree and the cross-reference table at the end), so only one page picture
// is ever held.
#include "platform/print.h"

#include "platform/dialog.h"
#include "platform/gdi.h"
#include "platform/pagevec.h"
#include "platform/resources.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <spawn.h>
#include <strings.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Gives programs a printer DC: CreateDC pairs a memory DC with a PrintJob in g_jobs, and the later
// calls find the job again through JobOf. StartDoc picks the output form and opens a temporary
// file, StartPage puts a white picture and an empty shape recorder behind the DC, EndPage writes
// the page, and EndDoc renames the file to its target or hands it to lp. PNG has no document file;
// its pages are written and renamed one by one. Calls out of this order return SP_ERROR. PrintDlg
// produces the DEVMODE that fixes sheet size and resolution, and ForgetPrinterDc frees the job.
extern char** environ;

namespace {

// CreateDC compares the driver and device names without regard to case, and StoreHandles puts all
// three into the DEVNAMES block, so a DC can be made from what the dialog returned.
constexpr const char* kDriverName = "bront";
constexpr const char* kDeviceName = "System Default";
constexpr const char* kOutputName = "lp";

enum class Form { Pdf, PostScript, Png };

// One per printer DC, made by CreateDC and deleted by ForgetPrinterDc. It outlives a document:
// EndJob clears the document's fields, while the mode, the abort procedure and the page bitmap
// stay for the next StartDoc.
struct PrintJob {
    HDC dc = nullptr;
    DEVMODE mode{};
    int width = 0, height = 0, dpi = 300;
    bool ask_file = false;  // "FILE:": the name is asked at StartDoc
    HBITMAP page = nullptr;
    // What the DC held before the page bitmap. It must be selected back before the bitmap is
    // deleted, since a bitmap still selected into a DC cannot be deleted.
    HGDIOBJ old_bitmap = nullptr;
    uint8_t* bits = nullptr;
    // Bytes from one row to the next, including the padding to a multiple of four.
    size_t stride = 0;
    ABORTPROC abort = nullptr;
    // The document under way.
    bool in_doc = false, in_page = false;
    Form form = Form::Pdf;
    bool spool = false;      // hand the PDF to lp at the end
    std::string target;      // the file asked for (spool: none)
    std::string temp;        // the file being written
    FILE* out = nullptr;
    int pages = 0;
    // Entry 0 is unused, and 1 and 2 are held for the catalogue and the page tree, whose offsets
    // are known only in PdfEnd.
    std::vector<long> offsets;  // PDF: file offset of each object, index = number
    std::vector<int> page_objects;
    std::vector<std::string> png_pages;  // written so far, removed if the job is abandoned
    std::string title;
    plat::PageRecorder shapes;  // the page under way as shapes
};

std::vector<PrintJob*> g_jobs;

// Null for a DC that is not a printer's, which the public calls turn into an error return.
PrintJob* JobOf(HDC dc)
{
    for (PrintJob* j : g_jobs)
        if (j->dc == dc) return j;
    return nullptr;
}

DEVMODE DefaultMode()
{
    DEVMODE m{};
    snprintf(m.dmDeviceName, sizeof m.dmDeviceName, "%s", kDeviceName);
    m.dmOrientation = DMORIENT_PORTRAIT;
    m.dmPaperSize = DMPAPER_LETTER;
    m.dmCopies = 1;
    m.dmPrintQuality = 300;
    return m;
}

// A mode with every field one the printer has.
DEVMODE SaneMode(const DEVMODE* in)
{
    DEVMODE m = in ? *in : DefaultMode();
    // The name comes from the caller's block and may fill the array without a closing zero.
    m.dmDeviceName[sizeof m.dmDeviceName - 1] = 0;
    if (m.dmOrientation != DMORIENT_LANDSCAPE) m.dmOrientation = DMORIENT_PORTRAIT;
    if (m.dmPaperSize != DMPAPER_A4) m.dmPaperSize = DMPAPER_LETTER;
    // Any other quality, 1200 for instance, falls back to 300. With the paper limited to two sizes
    // this also bounds the size of the page picture.
    if (m.dmPrintQuality != 600) m.dmPrintQuality = 300;
    if (m.dmCopies < 1) m.dmCopies = 1;
    return m;
}

// The sheet in device pixels: Letter 8.5 x 11 inches, A4 210 x 297 mm.
void SheetPixels(const DEVMODE& m, int* w, int* h)
{
    // At 300 dpi Letter is 2550 x 3300. A4 is 2480.3 x 3507.9 before rounding and becomes 2480 x
    // 3508. Landscape swaps the two.
    const int dpi = m.dmPrintQuality;
    if (m.dmPaperSize == DMPAPER_A4) {
        *w = (int)(210.0 / 25.4 * dpi + 0.5);
        *h = (int)(297.0 / 25.4 * dpi + 0.5);
    } else {
        *w = 17 * dpi / 2;
        *h = 11 * dpi;
    }
    if (m.dmOrientation == DMORIENT_LANDSCAPE) std::swap(*w, *h);
}

std::string Lower(std::string s)
{
    for (char& c : s) c = (char)tolower((unsigned char)c);
    return s;
}

Form FormOfName(const std::string& name)
{
    const size_t dot = name.find_last_of('.');
    const size_t slash = name.find_last_of('/');
    // A dot before the last slash belongs to a folder: "out.d/page" has no extension and is
    // written as PDF, as is a name with an unknown one.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return Form::Pdf;
    const std::string ext = Lower(name.substr(dot));
    if (ext == ".ps") return Form::PostScript;
    if (ext == ".png") return Form::Png;
    return Form::Pdf;
}

// "a.png" page 1 is "a.png"; page k > 1 "a-k.png".
std::string PngPageName(const std::string& name, int page)
{
    if (page <= 1) return name;
    // The dot is there, because the PNG form is chosen only for a name ending in ".png". Page 3 of
    // "out.png" becomes "out-3.png".
    const size_t dot = name.find_last_of('.');
    return name.substr(0, dot) + "-" + std::to_string(page) + name.substr(dot);
}

// A new empty file beside `name` (or in the temporary folder for none),
// open for writing; its name in *temp.
FILE* OpenTemp(const std::string& name, std::string* temp)
{
    std::string tmpl;
    if (name.empty()) {
        const char* dir = getenv("TMPDIR");
        tmpl = std::string(dir && *dir ? dir : "/tmp") + "/bront-print-XXXXXX";
    } else {
        // Beside the target means on the same file system, which the later rename needs: it cannot
        // move a file from one file system to another.
        tmpl = name + ".XXXXXX";
    }
    // mkstemp writes the chosen name over the X characters, so it needs a writable,
    // zero-terminated buffer.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    const int fd = mkstemp(buf.data());
    if (fd < 0) return nullptr;
    // mkstemp makes the file the owner's alone; one that becomes the user's
    // file keeps the mode of the file it replaces, or gets the mode any new
    // file of theirs gets (the spool file for lp stays private).
    if (!name.empty()) {
        struct stat st;
        if (stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            fchmod(fd, st.st_mode & 07777);
        } else {
            // The mask can be read only by setting it, so it is set to 0 and put back at once. A
            // mask of 022 gives the new file mode 0644.
            const mode_t mask = umask(0);
            umask(mask);
            fchmod(fd, 0666 & ~mask);
        }
    }
    FILE* f = fdopen(fd, "wb");
    // Without a stream the descriptor is still open and the empty file exists, so both are cleared
    // up here.
    if (!f) {
        close(fd);
        unlink(buf.data());
        return nullptr;
    }
    *temp = buf.data();
    return f;
}

// Closes and removes whatever temporary file the job still has. Both fields are reset, so a second
// call does nothing, and a file already renamed is kept by clearing temp beforehand.
void DropTemp(PrintJob* j)
{
    if (j->out) fclose(j->out);
    j->out = nullptr;
    if (!j->temp.empty()) unlink(j->temp.c_str());
    j->temp.clear();
}

// Closes the temporary file and checks that all of it reached the disk.
bool CloseTemp(PrintJob* j)
{
    bool ok = fflush(j->out) == 0 && !ferror(j->out);
    // fclose stands first so that it runs even after a failed flush. It can report a write error
    // of its own, which also makes the result false.
    ok = fclose(j->out) == 0 && ok;
    j->out = nullptr;
    return ok;
}

// --- deflated page rows ------------------------------------------------------------------

// Receives deflated bytes; false when they could not be written.
struct Sink {
    virtual bool Put(const uint8_t* p, size_t n) = 0;
    virtual ~Sink() = default;
};

struct FileSink : Sink {
    FILE* f;
    // PdfPage writes this total as the stream's length once the rows are out.
    size_t count = 0;
    explicit FileSink(FILE* file) : f(file) {}
    bool Put(const uint8_t* p, size_t n) override
    {
        count += n;
        return fwrite(p, 1, n, f) == n;
    }
};

// ASCII85 with lines of 75 characters, for PostScript's currentfile.
struct Ascii85Sink : Sink {
    FILE* f;
    // Bytes left over from one Put wait here for the next, since the deflated blocks need not be
    // multiples of four long.
    uint8_t tuple[4];
    int have = 0;
    int column = 0;
    // Stays false after the first failed write, so Put and Finish report errors that happened in
    // Char.
    bool ok = true;
    explicit Ascii85Sink(FILE* file) : f(file) {}
    void Char(char c)
    {
        if (fputc(c, f) == EOF) ok = false;
        if (++column == 75) {
            if (fputc('\n', f) == EOF) ok = false;
            column = 0;
        }
    }
    // Writes n bytes as n + 1 base-85 digits, lowest digit worked out first. The bytes 0 0 0 1
    // give four "!" and a double quote; a single 0xFF, filled up with zeros, gives "rr". The short
    // form "z" stands for a full group of zeros only, because a partial one must show its length
    // by its digits.
    void Group(int n)
    {
        uint32_t v = (uint32_t)tuple[0] << 24 | (uint32_t)tuple[1] << 16 | (uint32_t)tuple[2] << 8 |
                     tuple[3];
        if (n == 4 && v == 0) {
            Char('z');
            return;
        }
        char d[5];
        for (int i = 4; i >= 0; --i) {
            d[i] = (char)('!' + v % 85);
            v /= 85;
        }
        for (int i = 0; i <= n; ++i) Char(d[i]);
    }
    bool Put(const uint8_t* p, size_t n) override
    {
        for (size_t i = 0; i < n; ++i) {
            tuple[have++] = p[i];
            if (have == 4) {
                Group(4);
                have = 0;
            }
        }
        return ok;
    }
    // Must follow the last Put. It writes the one to three bytes still waiting and then the mark
    // "~>" that ends the data for the decoding filter.
    bool Finish()
    {
        if (have) {
            for (int i = have; i < 4; ++i) tuple[i] = 0;
            Group(have);
        }
        if (fputs("~>\n", f) == EOF) ok = false;
        return ok;
    }
};

// The page's rows, top first, as RGB deflated into the sink.
bool DeflatePage(const PrintJob* j, Sink* sink)
{
    z_stream z{};
    // Level 1 is zlib's fastest. The picture must exist by now, so StartPage has to have run.
    if (deflateInit(&z, 1) != Z_OK) return false;
    std::vector<uint8_t> row((size_t)j->width * 3), out(1 << 16);
    bool ok = true;
    for (int y = 0; y < j->height && ok; ++y) {
        const uint8_t* src = j->bits + (size_t)y * j->stride;
        for (int x = 0; x < j->width; ++x) {
            // The 24-bit picture stores blue, green, red; the output wants red, green, blue.
            row[3 * x] = src[3 * x + 2];
            row[3 * x + 1] = src[3 * x + 1];
            row[3 * x + 2] = src[3 * x];
        }
        z.next_in = row.data();
        z.avail_in = (uInt)row.size();
        // Only the last row asks zlib to finish the stream; earlier rows may stay in its buffers
        // and yield no output yet.
        const int flush = y + 1 == j->height ? Z_FINISH : Z_NO_FLUSH;
        int rc;
        do {
            z.next_out = out.data();
            z.avail_out = (uInt)out.size();
            rc = deflate(&z, flush);
            // Other codes are no failure here. When the output exactly filled the buffer and
            // nothing was left, the extra call returns Z_BUF_ERROR with no bytes, and the loop
            // then ends.
            if (rc == Z_STREAM_ERROR) {
                ok = false;
                break;
            }
            const size_t n = out.size() - z.avail_out;
            if (n && !sink->Put(out.data(), n)) ok = false;
        } while (ok && (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END)));
    }
    deflateEnd(&z);
    return ok;
}

// Page size in points (1/72 inch).
double Points(int pixels, int dpi)
{
    return pixels * 72.0 / dpi;
}

// --- PDF ---------------------------------------------------------------------------------

int NewObject(PrintJob* j)
{
    if (j->offsets.size() < 3) j->offsets.resize(3, 0);  // 1 the catalogue, 2 the page tree
    j->offsets.push_back(ftell(j->out));
    return (int)j->offsets.size() - 1;
}

bool PdfBegin(PrintJob* j)
{
    j->offsets.assign(3, 0);
    // The second line holds four bytes above 127, the usual PDF sign that tells other programs to
    // treat the file as binary.
    return fputs("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", j->out) >= 0;
}

// A page of shapes: its content stream alone.
bool PdfShapesPage(PrintJob* j)
{
    FILE* f = j->out;
    const std::string content = plat::PdfPageShapes(j->shapes, j->height, j->dpi);
    const int stream = NewObject(j);
    // The operators are already complete in memory, so the length can be written directly, unlike
    // that of the deflated image in PdfPage.
    fprintf(f, "%d 0 obj\n<< /Length %zu >>\nstream\n", stream, content.size());
    fwrite(content.data(), 1, content.size(), f);
    fputs("endstream\nendobj\n", f);
    const double w = Points(j->width, j->dpi), h = Points(j->height, j->dpi);
    const int page = NewObject(j);
    fprintf(f, "%d 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %.4f %.4f] /Contents %d 0 R >>\nendobj\n",
            page, w, h, stream);
    j->page_objects.push_back(page);
    return !ferror(f);
}

bool PdfPage(PrintJob* j)
{
    if (!j->shapes.raster) return PdfShapesPage(j);
    FILE* f = j->out;
    const int image = NewObject(j);
    // The deflated size is unknown until the rows are written, so the image refers to its length
    // as the next object. No other NewObject call may come between the image and that object.
    const int length = image + 1;
    fprintf(f,
            "%d 0 obj\n<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace "
            "/DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length %d 0 R >>\nstream\n",
            image, j->width, j->height, length);
    FileSink sink(f);
    if (!DeflatePage(j, &sink)) return false;
    fputs("\nendstream\nendobj\n", f);
    NewObject(j);
    fprintf(f, "%d 0 obj\n%zu\nendobj\n", length, sink.count);
    const double w = Points(j->width, j->dpi), h = Points(j->height, j->dpi);
    char content[128];
    // PDF draws an image into the unit square, and the matrix stretches it over the sheet: 612 x
    // 792 points for Letter. n is the length of this text, which the stream object needs.
    const int n = snprintf(content, sizeof content, "q %.4f 0 0 %.4f 0 0 cm /Im0 Do Q\n", w, h);
    const int stream = NewObject(j);
    fprintf(f, "%d 0 obj\n<< /Length %d >>\nstream\n%sendstream\nendobj\n", stream, n, content);
    const int page = NewObject(j);
    fprintf(f,
            "%d 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %.4f %.4f] /Resources << "
            "/XObject << /Im0 %d 0 R >> >> /Contents %d 0 R >>\nendobj\n",
            page, w, h, image, stream);
    j->page_objects.push_back(page);
    return !ferror(f);
}

bool PdfEnd(PrintJob* j)
{
    FILE* f = j->out;
    // Pages name object 2 as their parent from the start, but its list of pages is complete only
    // now. The two reserved numbers therefore come late in the file, which the cross-reference
    // table allows.
    j->offsets[2] = ftell(f);
    fprintf(f, "2 0 obj\n<< /Type /Pages /Count %zu /Kids [", j->page_objects.size());
    for (int p : j->page_objects) fprintf(f, " %d 0 R", p);
    fputs(" ] >>\nendobj\n", f);
    j->offsets[1] = ftell(f);
    fputs("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n", f);
    const int info = NewObject(j);
    std::string title;
    for (char c : j->title) {
        // Parentheses delimit a PDF string and the backslash escapes, so each gets a backslash in
        // front: "a(b)" is written as "a\(b\)".
        if (c == '(' || c == ')' || c == '\\') title += '\\';
        title += c;
    }
    fprintf(f, "%d 0 obj\n<< /Title (%s) /Producer (Brontivane) >>\nendobj\n", info,
            title.c_str());
    // Taken after the last object and before the table, because startxref must give the place
    // where the word xref begins.
    const long xref = ftell(f);
    fprintf(f, "xref\n0 %zu\n0000000000 65535 f \n", j->offsets.size());
    // An entry must be exactly 20 bytes, since readers find an object's entry by its number. The
    // blank before the newline makes up the twentieth byte.
    for (size_t i = 1; i < j->offsets.size(); ++i) fprintf(f, "%010ld 00000 n \n", j->offsets[i]);
    fprintf(f, "trailer\n<< /Size %zu /Root 1 0 R /Info %d 0 R >>\nstartxref\n%ld\n%%%%EOF\n",
            j->offsets.size(), info, xref);
    return !ferror(f);
}

// --- PostScript --------------------------------------------------------------------------

bool PsBegin(PrintJob* j)
{
    // The page count is not known yet, so the header says "(atend)" and PsEnd gives the number in
    // the trailer.
    fprintf(j->out, "%%!PS-Adobe-3.0\n%%%%Title: %s\n%%%%Creator: Brontivane\n%%%%Pages: (atend)\n"
                    "%%%%LanguageLevel: 3\n%%%%EndComments\n",
            j->title.c_str());
    return !ferror(j->out);
}

bool PsPage(PrintJob* j)
{
    FILE* f = j->out;
    const double w = Points(j->width, j->dpi), h = Points(j->height, j->dpi);
    if (!j->shapes.raster) {
        fprintf(f, "%%%%Page: %d %d\n<< /PageSize [%.4f %.4f] >> setpagedevice\n", j->pages, j->pages, w, h);
        const std::string body = plat::PsPageShapes(j->shapes, j->height, j->dpi);
        fwrite(body.data(), 1, body.size(), f);
        fputs("showpage\n", f);
        return !ferror(f);
    }
    // The image operator reads its data from the file right behind this line. The matrix has a
    // negative height because the rows come top first; with the scale before it the picture fills
    // the sheet.
    fprintf(f,
            "%%%%Page: %d %d\n<< /PageSize [%.4f %.4f] >> setpagedevice\ngsave\n%.4f %.4f "
            "scale\n/DeviceRGB setcolorspace\n<< /ImageType 1 /Width %d /Height %d "
            "/BitsPerComponent 8 /Decode [0 1 0 1 0 1] /ImageMatrix [%d 0 0 %d 0 %d] /DataSource "
            "currentfile /ASCII85Decode filter /FlateDecode filter >> image\n",
            j->pages, j->pages, w, h, w, h, j->width, j->height, j->width, -j->height, j->height);
    Ascii85Sink sink(f);
    // Finish has to end the data before the next operators are written, or the filter would read
    // them as part of the picture.
    if (!DeflatePage(j, &sink) || !sink.Finish()) return false;
    fputs("grestore\nshowpage\n", f);
    return !ferror(f);
}

bool PsEnd(PrintJob* j)
{
    fprintf(j->out, "%%%%Trailer\n%%%%Pages: %d\n%%%%EOF\n", j->pages);
    return !ferror(j->out);
}

// --- PNG ---------------------------------------------------------------------------------

void PngFailPr(png_structp png, png_const_charp)
{
    // libpng does not allow an error handler to return. The jump leads back to the setjmp in
    // PngWrite.
    png_longjmp(png, 1);
}
void PngWarnPr(png_structp, png_const_charp) {}

bool PngWrite(const PrintJob* j, FILE* f)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFailPr, PngWarnPr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // Built before setjmp, so the jump back does not skip its construction and the error return
    // frees it.
    std::vector<uint8_t> row((size_t)j->width * 3);
    // Reached with no info structure, or a second time through the jump when a later libpng call
    // fails; both end in the same cleanup.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, (png_uint_32)j->width, (png_uint_32)j->height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // PNG wants pixels per metre: 300 dpi is 11811.02, stored as 11811.
    const png_uint_32 ppm = (png_uint_32)(j->dpi / 0.0254 + 0.5);
    png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    for (int y = 0; y < j->height; ++y) {
        const uint8_t* src = j->bits + (size_t)y * j->stride;
        for (int x = 0; x < j->width; ++x) {
            row[3 * x] = src[3 * x + 2];
            row[3 * x + 1] = src[3 * x + 1];
            row[3 * x + 2] = src[3 * x];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool PngPage(PrintJob* j)
{
    // EndPage has already counted this page, so the first one is number 1 and keeps the target's
    // own name.
    const std::string name = PngPageName(j->target, j->pages);
    std::string temp;
    FILE* f = OpenTemp(name, &temp);
    if (!f) return false;
    bool ok = PngWrite(j, f);
    ok = fflush(f) == 0 && !ferror(f) && ok;
    ok = fclose(f) == 0 && ok;
    // The page takes its final name only when it was written and closed without error; until then
    // an older file of that name stays as it was. The names are kept so that EndJob can remove
    // them if the job is abandoned.
    if (ok) ok = rename(temp.c_str(), name.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
    if (ok) j->png_pages.push_back(name);
    return ok;
}

// --- the job -----------------------------------------------------------------------------

// The job ends badly: the abort procedure hears the error, and its answer
// does not save the job.
int Fail(PrintJob* j, int error)
{
    // Reports only and clears nothing. After a failed page the document is still open until
    // EndDoc, AbortDoc or the end of the DC.
    if (j->abort) j->abort(j->dc, error);
    return error;
}

void EndJob(PrintJob* j, bool abandoned)
{
    // The DC holds a pointer to this job's recorder, which must go before the job does. The DC is
    // checked first because it may no longer exist.
    if (j->dc && plat::LiveDc(j->dc)) j->dc->page = nullptr;
    j->shapes = plat::PageRecorder{};
    // Also removes the spooled file, which EndDoc leaves named until lp has exited. A renamed file
    // has no name here any more.
    DropTemp(j);
    if (abandoned)
        for (const std::string& page : j->png_pages) unlink(page.c_str());
    j->png_pages.clear();
    j->in_doc = j->in_page = false;
    j->pages = 0;
    j->offsets.clear();
    j->page_objects.clear();
}

// Runs `lp` on the file; true when it exits with status 0.
bool Spool(const std::string& file, const std::string& title)
{
    std::string t = title.empty() ? std::string("Brontivane") : title;
    // The arguments go to lp without a shell, so blanks or quotes in the title or file name need
    // no quoting. The title is a copy because argv wants writable strings.
    char* argv[] = {const_cast<char*>("lp"), const_cast<char*>("-t"), t.data(),
                    const_cast<char*>(file.c_str()), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "lp", nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    // A signal can interrupt the wait without the child having ended, so only other errors give
    // up.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool ChooseOutputFile(std::string* name)
{
    char path[500] = "";
    OPENFILENAME ofn{};
    ofn.lStructSize = sizeof ofn;
    // Labels and patterns in pairs, each ended by a zero; the literal's own closing zero after the
    // last one ends the list.
    ofn.lpstrFilter = "PDF (*.pdf)\0*.pdf\0PostScript (*.ps)\0*.ps\0PNG (*.png)\0*.png\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path;
    ofn.nMaxFile = sizeof path;
    ofn.lpstrTitle = "Print to File";
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
    ofn.lpstrDefExt = "pdf";
    if (!GetSaveFileName(&ofn)) return false;
    *name = path;
    return true;
}

// --- the dialogs -------------------------------------------------------------------------

using namespace rc;

// PrintProc checks one radio button within the id range from All to Pages, so the id of Selection
// must lie between those two. Static texts have the id -1, as no code looks them up.
const DialogTemplate kPrintFormPr = {
    "BRONTPRINTFORM",
    "Print",
    0,
    0,
    220,
    130,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    "MS Sans Serif",
    8,
    nullptr,
    {
        LText("Printer:", -1, 7, 7, 40, 8),
        LText("System Default", -1, 50, 7, 120, 8),
        GroupBox("Print Range", -1, 7, 20, 100, 50),
        AutoRadioButton("&All", kPrintAllRadio, 14, 31, 80, 10, WS_GROUP | WS_TABSTOP),
        AutoRadioButton("S&election", kPrintSelectionRadio, 14, 43, 80, 10),
        AutoRadioButton("&Pages", kPrintPagesRadio, 14, 55, 80, 10),
        LText("Print &Quality:", -1, 115, 22, 60, 8),
        ListBox(kPrintQualityList, 115, 32, 60, 24),
        LText("&Copies:", -1, 115, 62, 40, 8),
        EditText(kPrintCopiesField, 160, 60, 30, 12, ES_AUTOHSCROLL),
        AutoCheckBox("Print to Fi&le", kPrintToFileBox, 7, 78, 90, 10, WS_GROUP),
        AutoCheckBox("Collate Cop&ies", kPrintCollateBox, 115, 78, 90, 10),
        DefPushButton("OK", IDOK, 7, 108, 45, 14),
        PushButton("Cancel", IDCANCEL, 58, 108, 45, 14),
        PushButton("&Setup...", kPrintSetupButton, 109, 108, 45, 14),
    }};

// Each set of radio buttons begins with WS_GROUP, which keeps the choice of paper apart from that
// of orientation. The quality list has the same id as in the print form, so FillQuality and
// ReadQuality serve both.
const DialogTemplate kSetupFormPr = {
    "BRONTPRINTSETUP",
    "Print Setup",
    0,
    0,
    200,
    110,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    "MS Sans Serif",
    8,
    nullptr,
    {
        LText("Printer:", -1, 7, 7, 40, 8),
        LText("System Default", -1, 50, 7, 120, 8),
        GroupBox("Paper", -1, 7, 20, 88, 40),
        AutoRadioButton("Letter", kPrintLetterRadio, 14, 31, 70, 10, WS_GROUP | WS_TABSTOP),
        AutoRadioButton("A4", kPrintA4Radio, 14, 43, 70, 10),
        GroupBox("Orientation", -1, 103, 20, 88, 40),
        AutoRadioButton("Portrait", kPrintPortraitRadio, 110, 31, 70, 10, WS_GROUP | WS_TABSTOP),
        AutoRadioButton("Landscape", kPrintLandscapeRadio, 110, 43, 70, 10),
        LText("Print &Quality:", -1, 7, 66, 60, 8),
        ListBox(kPrintQualityList, 70, 64, 60, 24),
        DefPushButton("OK", IDOK, 7, 90, 45, 14),
        PushButton("Cancel", IDCANCEL, 58, 90, 45, 14),
    }};

// Lives on the stack of the function that runs the modal dialog. Its address arrives with
// WM_INITDIALOG and is kept in DWLP_USER for later messages. pd is null for the setup form, so
// SetupProc must not use it.
struct DialogRun {
    PRINTDLG* pd;
    DEVMODE mode;
    bool setup;
};

void FillQuality(HWND dlg, const DEVMODE& m)
{
    HWND list = GetDlgItem(dlg, kPrintQualityList);
    // A template supplied by the caller may lack the list; the mode then keeps its quality.
    if (!list) return;
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    SendMessage(list, LB_ADDSTRING, 0, (LPARAM) "300 dpi");
    SendMessage(list, LB_ADDSTRING, 0, (LPARAM) "600 dpi");
    SendMessage(list, LB_SETCURSEL, m.dmPrintQuality == 600 ? 1 : 0, 0);
}

void ReadQuality(HWND dlg, DEVMODE* m)
{
    HWND list = GetDlgItem(dlg, kPrintQualityList);
    if (!list) return;
    const LRESULT sel = SendMessage(list, LB_GETCURSEL, 0, 0);
    // With nothing selected the index is negative and the mode stays unchanged. Index 0 is 300 dpi
    // and 1 is 600, the order in which FillQuality adds them.
    if (sel == 0 || sel == 1) m->dmPrintQuality = sel == 1 ? 600 : 300;
}

INT_PTR CALLBACK SetupProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp)
{
    // Null until WM_INITDIALOG has stored it, so nothing before that message may use it.
    auto* r = (DialogRun*)GetWindowLongPtr(dlg, DWLP_USER);
    switch (msg) {
    case WM_INITDIALOG:
        r = (DialogRun*)lp;
        SetWindowLongPtr(dlg, DWLP_USER, (LONG_PTR)r);
        CheckRadioButton(dlg, kPrintLetterRadio, kPrintA4Radio,
                         r->mode.dmPaperSize == DMPAPER_A4 ? kPrintA4Radio : kPrintLetterRadio);
        CheckRadioButton(dlg, kPrintPortraitRadio, kPrintLandscapeRadio,
                         r->mode.dmOrientation == DMORIENT_LANDSCAPE ? kPrintLandscapeRadio
                                                                     : kPrintPortraitRadio);
        FillQuality(dlg, r->mode);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wp) == IDOK) {
            r->mode.dmPaperSize =
                IsDlgButtonChecked(dlg, kPrintA4Radio) ? DMPAPER_A4 : DMPAPER_LETTER;
            r->mode.dmOrientation = IsDlgButtonChecked(dlg, kPrintLandscapeRadio)
                                        ? DMORIENT_LANDSCAPE
                                        : DMORIENT_PORTRAIT;
            ReadQuality(dlg, &r->mode);
            EndDialog(dlg, IDOK);
            return TRUE;
        }
        if (LOWORD(wp) == IDCANCEL) {
            EndDialog(dlg, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

// Works on a copy of the mode and writes it back only after OK. A dialog that could not be made
// counts as Cancel.
bool RunSetupForm(HWND owner, DEVMODE* mode)
{
    DialogRun run{nullptr, *mode, true};
    HWND dlg = plat::CreateDialogFrom(&kSetupFormPr, nullptr, owner, SetupProc, (LPARAM)&run, true);
    if (!dlg) return false;
    if (plat::RunModalDialog(dlg, owner, "print setup dialog") != IDOK) return false;
    *mode = run.mode;
    return true;
}

INT_PTR CALLBACK PrintProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp)
{
    auto* r = (DialogRun*)GetWindowLongPtr(dlg, DWLP_USER);
    switch (msg) {
    case WM_INITDIALOG: {
        r = (DialogRun*)lp;
        SetWindowLongPtr(dlg, DWLP_USER, (LONG_PTR)r);
        const DWORD f = r->pd->Flags;
        // Selection wins when both range flags are set; with neither, All is checked.
        const int range = (f & PD_SELECTION)  ? kPrintSelectionRadio
                          : (f & PD_PAGENUMS) ? kPrintPagesRadio
                                              : kPrintAllRadio;
        CheckRadioButton(dlg, kPrintAllRadio, kPrintPagesRadio, range);
        if (f & PD_NOSELECTION) EnableWindow(GetDlgItem(dlg, kPrintSelectionRadio), FALSE);
        if (f & PD_NOPAGENUMS) EnableWindow(GetDlgItem(dlg, kPrintPagesRadio), FALSE);
        // A count of 0 is shown as 1.
        SetDlgItemInt(dlg, kPrintCopiesField, r->pd->nCopies ? r->pd->nCopies : 1, FALSE);
        CheckDlgButton(dlg, kPrintToFileBox, (f & PD_PRINTTOFILE) ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(dlg, kPrintCollateBox, (f & PD_COLLATE) ? BST_CHECKED : BST_UNCHECKED);
        FillQuality(dlg, r->mode);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case IDOK: {
            BOOL ok = FALSE;
            const UINT copies = GetDlgItemInt(dlg, kPrintCopiesField, &ok, FALSE);
            // ok is false when the field is empty or holds no number. Returning without EndDialog
            // keeps the form open, and nothing has been stored yet.
            if (!ok || copies < 1 || copies > 999) {
                MessageBox(dlg, "The number of copies must be from 1 to 999.", "Print",
                           MB_OK | MB_ICONEXCLAMATION);
                return TRUE;
            }
            // The four flags the form controls are cleared and then set from its buttons, while
            // the caller's other flags pass through. All pages has no flag here: it is the absence
            // of both range flags.
            DWORD f = r->pd->Flags & ~(DWORD)(PD_SELECTION | PD_PAGENUMS | PD_PRINTTOFILE |
                                               PD_COLLATE);
            if (IsDlgButtonChecked(dlg, kPrintSelectionRadio)) f |= PD_SELECTION;
            if (IsDlgButtonChecked(dlg, kPrintPagesRadio)) f |= PD_PAGENUMS;
            if (IsDlgButtonChecked(dlg, kPrintToFileBox)) f |= PD_PRINTTOFILE;
            if (IsDlgButtonChecked(dlg, kPrintCollateBox)) f |= PD_COLLATE;
            r->pd->Flags = f;
            r->pd->nCopies = (WORD)copies;
            ReadQuality(dlg, &r->mode);
            EndDialog(dlg, IDOK);
            return TRUE;
        }
        case IDCANCEL: EndDialog(dlg, IDCANCEL); return TRUE;
        case kPrintSetupButton:
            // The setup form runs with this dialog as its owner and changes the same working mode,
            // so the list is filled again to show the quality chosen there.
            if (RunSetupForm(dlg, &r->mode)) FillQuality(dlg, r->mode);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

// The device mode held by the handle, or the default one.
DEVMODE ModeOf(HGLOBAL h)
{
    // A block smaller than the structure must not be read as one. SaneMode makes its copy while
    // the handle is locked.
    if (!h || GlobalSize(h) < sizeof(DEVMODE)) return DefaultMode();
    DEVMODE m = SaneMode((const DEVMODE*)GlobalLock(h));
    GlobalUnlock(h);
    return m;
}

// Stores the mode and the names into the dialog record's handles (made
// when null); false when a block could not be had.
bool StoreHandles(PRINTDLG* pd, const DEVMODE& m)
{
    if (!pd->hDevMode || GlobalSize(pd->hDevMode) < sizeof(DEVMODE)) {
        // The new block is had before the old one is freed, so a failure leaves the caller's
        // handle as it was.
        HGLOBAL h = GlobalAlloc(GHND, sizeof(DEVMODE));
        if (!h) return false;
        if (pd->hDevMode) GlobalFree(pd->hDevMode);
        pd->hDevMode = h;
    }
    *(DEVMODE*)GlobalLock(pd->hDevMode) = m;
    GlobalUnlock(pd->hDevMode);
    if (!pd->hDevNames) {
        // The three strings follow the header, and the offsets count bytes from the start of the
        // block. With "bront" taking 6 bytes and "System Default" 15, they lie at at, at + 6 and
        // at + 21.
        const size_t at = sizeof(DEVNAMES);
        const size_t driver = strlen(kDriverName) + 1, device = strlen(kDeviceName) + 1,
                     output = strlen(kOutputName) + 1;
        HGLOBAL h = GlobalAlloc(GHND, at + driver + device + output);
        if (!h) return false;
        auto* p = (char*)GlobalLock(h);
        auto* names = (DEVNAMES*)p;
        names->wDriverOffset = (WORD)at;
        names->wDeviceOffset = (WORD)(at + driver);
        names->wOutputOffset = (WORD)(at + driver + device);
        names->wDefault = 1;
        memcpy(p + names->wDriverOffset, kDriverName, driver);
        memcpy(p + names->wDeviceOffset, kDeviceName, device);
        memcpy(p + names->wOutputOffset, kOutputName, output);
        GlobalUnlock(h);
        pd->hDevNames = h;
    }
    return true;
}

}  // namespace

BOOL PrintDlg(LPPRINTDLG pd)
{
    if (!pd) return FALSE;
    pd->hDC = nullptr;
    DialogRun run{pd, ModeOf(pd->hDevMode), (pd->Flags & PD_PRINTSETUP) != 0};
    // An owner window that no longer exists is replaced by none.
    HWND owner = pd->hwndOwner && IsWindow(pd->hwndOwner) ? pd->hwndOwner : nullptr;
    bool ok;
    if (run.setup) {
        ok = RunSetupForm(owner, &run.mode);
    } else {
        const DialogTemplate* t = &kPrintFormPr;
        // The caller's template still runs with PrintProc, so its controls must use the ids of the
        // built-in form to take effect. A name that is not found ends the call before the handles
        // are touched.
        if ((pd->Flags & PD_ENABLEPRINTTEMPLATE) && pd->lpPrintTemplateName)
            t = plat::FindDialogResource(pd->lpPrintTemplateName);
        if (!t) return FALSE;
        HWND dlg = plat::CreateDialogFrom(t, pd->hInstance, owner, PrintProc, (LPARAM)&run, true);
        ok = dlg && plat::RunModalDialog(dlg, owner, "print dialog") == IDOK;
    }
    if (ok) run.mode.dmCopies = (short)(pd->nCopies ? pd->nCopies : 1);
    // Runs after Cancel as well: the handles are made, and changes confirmed in the setup form are
    // kept, even though FALSE is returned.
    if (!StoreHandles(pd, run.mode)) return FALSE;
    if (!ok) return FALSE;
    if (!run.setup && (pd->Flags & PD_RETURNDC)) {
        // The output name "FILE:" carries the print-to-file choice into the job, where StartDoc
        // asks for the name.
        pd->hDC = CreateDC(kDriverName, kDeviceName,
                           (pd->Flags & PD_PRINTTOFILE) ? "FILE:" : nullptr, &run.mode);
        if (!pd->hDC) return FALSE;
    }
    return TRUE;
}

HDC CreateDC(LPCSTR driver, LPCSTR device, LPCSTR output, const DEVMODE* mode)
{
    // The display's DC measures text for a picture made elsewhere.
    if (driver && strcasecmp(driver, "DISPLAY") == 0) return CreateCompatibleDC(nullptr);
    // A matching device name is enough whatever the driver; a matching driver counts only when no
    // device is named. "bront" with an unknown device is refused.
    const bool ours = (device && strcasecmp(device, kDeviceName) == 0) ||
                      (driver && strcasecmp(driver, kDriverName) == 0 && !device);
    if (!ours) return nullptr;
    auto* j = new (std::nothrow) PrintJob;
    if (!j) return nullptr;
    // An ordinary memory DC. Size and resolution are answered from the job by PrinterDeviceCaps,
    // and the page bitmap is selected only at the first StartPage.
    j->dc = CreateCompatibleDC(nullptr);
    if (!j->dc) {
        delete j;
        return nullptr;
    }
    j->mode = SaneMode(mode);
    j->dpi = j->mode.dmPrintQuality;
    SheetPixels(j->mode, &j->width, &j->height);
    j->ask_file = output && strcasecmp(output, "FILE:") == 0;
    g_jobs.push_back(j);
    return j->dc;
}

int SetAbortProc(HDC dc, ABORTPROC proc)
{
    PrintJob* j = JobOf(dc);
    if (!j) return SP_ERROR;
    // EndPage calls it with 0 after a page was written, and Fail calls it with the error code.
    j->abort = proc;
    return 1;
}

int StartDoc(HDC dc, const DOCINFO* doc)
{
    PrintJob* j = JobOf(dc);
    if (!j || j->in_doc) return SP_ERROR;
    j->title = doc && doc->lpszDocName ? doc->lpszDocName : "";
    j->target.clear();
    j->spool = false;
    // A name given by the caller comes first, then the question for "FILE:", and otherwise the job
    // goes to lp. Cancelling the question returns before a document is open and without calling
    // the abort procedure.
    if (doc && doc->lpszOutput && *doc->lpszOutput) {
        j->target = doc->lpszOutput;
    } else if (j->ask_file) {
        if (!ChooseOutputFile(&j->target)) return SP_USERABORT;
    } else {
        j->spool = true;
    }
    j->form = j->spool ? Form::Pdf : FormOfName(j->target);
    j->pages = 0;
    j->page_objects.clear();
    if (j->form != Form::Png) {
        // The target is empty for a spooled job, which makes OpenTemp use the temporary folder.
        j->out = OpenTemp(j->target, &j->temp);
        if (!j->out) return Fail(j, SP_OUTOFDISK);
        const bool ok = j->form == Form::Pdf ? PdfBegin(j) : PsBegin(j);
        if (!ok) {
            DropTemp(j);
            return Fail(j, SP_OUTOFDISK);
        }
    }
    // Set only after everything succeeded, so a failed StartDoc can be tried again on the same DC.
    j->in_doc = true;
    return 1;
}

int StartPage(HDC dc)
{
    PrintJob* j = JobOf(dc);
    if (!j || !j->in_doc || j->in_page) return SP_ERROR;
    // The bitmap is made for the first page and used again for the later ones. Letter at 300 dpi
    // takes 7650 bytes a row, padded to 7652, so about 25 MB in all.
    if (!j->page) {
        BITMAPINFO bmi{};
        bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bmi.bmiHeader.biWidth = j->width;
        bmi.bmiHeader.biHeight = -j->height;  // top row first
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 24;
        bmi.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        j->page = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!j->page) return Fail(j, SP_ERROR);
        j->bits = (uint8_t*)bits;
        j->stride = ((size_t)j->width * 3 + 3) & ~(size_t)3;
        j->old_bitmap = SelectObject(dc, j->page);
    }
    // White paper; the bitmap still holds the page before.
    memset(j->bits, 0xFF, j->stride * (size_t)j->height);
    j->shapes = plat::PageRecorder{};
    // From here on drawing calls can find the recorder through the DC. It belongs to the job, so
    // EndPage and EndJob clear the pointer again.
    dc->page = &j->shapes;
    MoveToEx(dc, 0, 0, nullptr);
    j->in_page = true;
    return 1;
}

int EndPage(HDC dc)
{
    PrintJob* j = JobOf(dc);
    if (!j || !j->in_page) return SP_ERROR;
    // Cleared before the page is written, so that EndDoc is accepted even after a failed page.
    j->in_page = false;
    dc->page = nullptr;
    // Counted before writing, because PsPage and PngPage use the number of the current page,
    // starting at 1.
    ++j->pages;
    bool ok;
    switch (j->form) {
    case Form::Pdf: ok = PdfPage(j); break;
    case Form::PostScript: ok = PsPage(j); break;
    default: ok = PngPage(j); break;
    }
    if (!ok) return Fail(j, SP_OUTOFDISK);
    // An answer of 0 stops the job. The page is already written by then and the document stays
    // open.
    if (j->abort && !j->abort(dc, 0)) return SP_APPABORT;
    return 1;
}

int EndDoc(HDC dc)
{
    PrintJob* j = JobOf(dc);
    if (!j || !j->in_doc || j->in_page) return SP_ERROR;
    bool ok = true;
    if (j->form != Form::Png) {
        ok = (j->form == Form::Pdf ? PdfEnd(j) : PsEnd(j));
        // CloseTemp stands first so that the file is closed even after a failed end. Its last
        // bytes must be out before lp reads it or it gets its final name.
        ok = CloseTemp(j) && ok;
        if (ok && j->spool)
            ok = Spool(j->temp, j->title);
        else if (ok)
            ok = rename(j->temp.c_str(), j->target.c_str()) == 0;
        if (ok && !j->spool) j->temp.clear();  // renamed: nothing to remove
    }
    // The cleanup comes before Fail, so the abort procedure is called when the document is already
    // closed and its files are removed.
    EndJob(j, !ok);
    return ok ? 1 : Fail(j, SP_ERROR);
}

int AbortDoc(HDC dc)
{
    PrintJob* j = JobOf(dc);
    if (!j) return SP_ERROR;
    // Accepted without an open document too; there is then nothing left to remove.
    EndJob(j, true);
    return 1;
}

namespace plat {

bool PrinterDeviceCaps(HDC dc, int index, int* value)
{
    PrintJob* j = JobOf(dc);
    // False means only that the DC is not a printer's. An index not listed below gives 0 and true.
    if (!j) return false;
    switch (index) {
    case HORZRES: *value = j->width; return true;
    case VERTRES: *value = j->height; return true;
    case LOGPIXELSX:
    case LOGPIXELSY: *value = j->dpi; return true;
    case BITSPIXEL: *value = 24; return true;
    case PLANES: *value = 1; return true;
    // GetDeviceCaps gives -1 for devices with more than 8 bits per pixel.
    case NUMCOLORS: *value = -1; return true;
    case RASTERCAPS: *value = RC_BITBLT | RC_DI_BITMAP | RC_STRETCHBLT; return true;
    case SIZEPALETTE:
    case NUMRESERVED: *value = 0; return true;
    case COLORRES: *value = 24; return true;
    default: *value = 0; return true;
    }
}

void ForgetPrinterDc(HDC dc)
{
    auto it = std::find_if(g_jobs.begin(), g_jobs.end(), [dc](PrintJob* j) { return j->dc == dc; });
    if (it == g_jobs.end()) return;
    PrintJob* j = *it;
    g_jobs.erase(it);
    // A document still open is abandoned, which removes its temporary file and finished PNG pages.
    // The DC must still be usable here, since its old bitmap is selected back below.
    EndJob(j, j->in_doc);
    if (j->page) {
        SelectObject(dc, j->old_bitmap);
        DeleteObject(j->page);
    }
    delete j;
}

}  // namespace plat
