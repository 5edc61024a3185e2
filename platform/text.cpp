// text.cpp - fonts (FreeType, DejaVu faces, located on disk or through
// fontconfig), text metrics and the text drawing calls.
#include "platform/text.h"

#include "platform/charset.h"
#include "platform/gdi.h"
#include "platform/metafile.h"
#include "platform/screen.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <strings.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

// Turns logical fonts into sized FreeType faces, measures text with them and paints it onto a
// canvas. TextInit comes first, since it fills g_paths and g_ft, on which every face depends;
// TextShutdown releases it all. RealizeFont chooses a file and an em size, GetFont keeps one
// RealFont per pair, and FontGlyph renders each character on first use. Measuring and drawing add
// up the same glyph advances, so extents agree with what is painted. DrawText splits, wraps and
// aligns lines, then uses the same DrawRun as ExtTextOut.
enum class Family { Sans, Mono, Serif };

// One font file at one em size, with its metrics and a cache of rendered glyphs. g_fonts owns
// these objects, but there is no destructor for the face, so TextShutdown must release it before
// clearing the map.
struct RealFont {
    // Null when the file could not be opened; the font then still works with metrics estimated
    // from the em size.
    FT_Face face = nullptr;
    int em = 12;
    bool mono = false;
    TEXTMETRIC tm{};
    Glyph glyphs[256];
    // Set at the first attempt, even if rendering fails, so a bad glyph is not tried again on each
    // use.
    bool loaded[256] = {};
    bool max_width_known = false;  // tmMaxCharWidth is measured when first asked for
};

// A font file mapped read-only: FreeType reads faces from the mapping, and
// only the pages it touches are read in.
struct FontFile {
    std::string path;
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    FontFile() = default;
    // A copy would unmap the same bytes twice.
    FontFile(const FontFile&) = delete;
    FontFile& operator=(const FontFile&) = delete;
    ~FontFile()
    {
        if (bytes) munmap(const_cast<uint8_t*>(bytes), size);
    }
};

static FT_Library g_ft = nullptr;
// Records that FcInit succeeded, so that FcFini is called only to match it.
static bool g_fc_used = false;
// The index is 0, 2 or 4 for the family plus 1 for bold. kFileNames, kFcPatterns and g_probe
// follow the same order and must change together with it.
static std::string g_paths[6];  // Sans, Sans bold, Mono, Mono bold, Serif, Serif bold
// Keyed by path. A file that could not be mapped is kept too, with null bytes.
static std::map<std::string, std::unique_ptr<FontFile>> g_files;
static std::map<std::string, std::unique_ptr<RealFont>> g_fonts;
// These faces are resized by each measurement, so whoever uses one must set the size first.
static FT_Face g_probe[6];  // one face per file for measuring candidate sizes

static const char* const kFileNames[6] = {"DejaVuSans.ttf",     "DejaVuSans-Bold.ttf",
                                          "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf",
                                          "DejaVuSerif.ttf",    "DejaVuSerif-Bold.ttf"};
static const char* const kFcPatterns[6] = {
    "DejaVu Sans:style=Book",      "DejaVu Sans:style=Bold",  "DejaVu Sans Mono:style=Book",
    "DejaVu Sans Mono:style=Bold", "DejaVu Serif:style=Book", "DejaVu Serif:style=Bold"};

// The code point a byte draws as; 0 for control codes and unassigned bytes.
static unsigned UnicodeOf(uint8_t ch)
{
    return Cp1252Printable(ch) ? Cp1252CodePoint(ch) : 0;
}

static bool FileExists(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

static std::string FindWithFontconfig(int which)
{
    // Fontconfig is started only when a file is missing from the font directory.
    if (!g_fc_used) {
        if (!FcInit()) return {};
        g_fc_used = true;
    }
    std::string found;
    FcPattern* pat = FcNameParse((const FcChar8*)kFcPatterns[which]);
    if (!pat) return {};
    // Fontconfig expects both substitution steps to be done on a pattern before it is matched.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    // FcFontMatch returns the nearest font it has, which need not be the one asked for; hence the
    // file name test below.
    FcPattern* match = FcFontMatch(nullptr, pat, &res);
    if (match) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
            // The file string belongs to match, so it is copied before the pattern is destroyed.
            std::string f = (const char*)file;
            // Only the DejaVu face itself will do: metrics depend on it.
            if (f.size() >= strlen(kFileNames[which]) &&
                f.compare(f.size() - strlen(kFileNames[which]), std::string::npos,
                          kFileNames[which]) == 0)
                found = f;
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
    return found;
}

bool TextInit(std::string* error)
{
    const char* env = getenv("BRONT_FONT_DIR");
    // An empty variable counts as unset.
    std::string dir = env && *env ? env : "/usr/share/fonts/truetype/dejavu";
    for (int i = 0; i < 6; ++i) {
        std::string p = dir + "/" + kFileNames[i];
        // The fallback is made file by file, so the six faces may come from different directories.
        if (!FileExists(p)) p = FindWithFontconfig(i);
        if (p.empty() || !FileExists(p)) {
            if (error)
                *error = std::string("font ") + kFileNames[i] + " not found in " + dir +
                         " (install fonts-dejavu-core or set BRONT_FONT_DIR)";
            // Drops the paths found so far and closes fontconfig, so a failed start leaves nothing
            // half set up.
            TextShutdown();
            return false;
        }
        g_paths[i] = p;
    }
    if (FT_Init_FreeType(&g_ft) != 0) {
        if (error) *error = "FreeType could not be initialised";
        TextShutdown();
        return false;
    }
    return true;
}

// The order is fixed: faces go first, because they read from the mapped files and belong to the
// library, then the mappings, then the library itself. RealFont pointers obtained earlier are dead
// after this. It also runs after a partial TextInit, so each step copes with things that were
// never created.
void TextShutdown()
{
    for (FT_Face& f : g_probe) {
        if (f) FT_Done_Face(f);
        f = nullptr;
    }
    for (auto& kv : g_fonts)
        if (kv.second->face) FT_Done_Face(kv.second->face);
    g_fonts.clear();
    g_files.clear();
    if (g_ft) FT_Done_FreeType(g_ft);
    g_ft = nullptr;
    if (g_fc_used) FcFini();
    g_fc_used = false;
    for (std::string& p : g_paths) p.clear();
}

static FontFile* LoadFile(const std::string& path)
{
    auto it = g_files.find(path);
    // A failed attempt is returned from the cache as well, so callers must check bytes.
    if (it != g_files.end()) return it->second.get();
    auto f = std::make_unique<FontFile>();
    f->path = path;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    // An empty file is refused because a mapping of length zero is an error.
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        void* p = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) {
            f->bytes = static_cast<const uint8_t*>(p);
            f->size = (size_t)st.st_size;
        }
    }
    // The mapping stays valid after its descriptor is closed.
    if (fd >= 0) close(fd);
    // Taken before the move empties f. The object itself stays put on the heap, so the pointer
    // holds until g_files is cleared.
    FontFile* raw = f.get();
    g_files[path] = std::move(f);
    return raw;
}

static FT_Face OpenFace(const std::string& path, int em)
{
    FontFile* file = LoadFile(path);
    if (!g_ft || !file->bytes) return nullptr;
    FT_Face face = nullptr;
    // FreeType does not copy the memory it is given, so the mapping must outlive the face.
    if (FT_New_Memory_Face(g_ft, file->bytes, (FT_Long)file->size, 0, &face) != 0)
        return nullptr;
    // A width of 0 tells FreeType to use the height for both directions.
    FT_Set_Pixel_Sizes(face, 0, (FT_UInt)em);
    return face;
}

static int Ceil26(FT_Pos v)
{
    // FreeType measures in 64ths of a pixel. This rounds up: 64 gives 1 and 65 gives 2.
    return (int)((v + 63) >> 6);
}

static int HintedAdvance(FT_Face face, unsigned ucs)
{
    // Glyph 0 is the font's own "missing character" shape, used for bytes that have no code point.
    FT_UInt gi = ucs ? FT_Get_Char_Index(face, ucs) : 0;
    // The monochrome target makes the hinter round as FontGlyph's rendering does, so the two
    // report matching advances.
    if (FT_Load_Glyph(face, gi, FT_LOAD_TARGET_MONO) != 0) return 0;
    // Rounds to the nearest pixel: an advance of 480, or 7.5 pixels, becomes 8.
    return (int)((face->glyph->advance.x + 32) >> 6);
}

// FreeType gives the descender as a negative number, so it is negated before rounding up: -200
// becomes 4 pixels. Rounding both parts up keeps the cell large enough for them.
static void CellMetrics(FT_Face face, int* ascent, int* descent)
{
    *ascent = Ceil26(face->size->metrics.ascender);
    *descent = Ceil26(-face->size->metrics.descender);
}

// Hinted ascent + descent of a file's face at an em size, without realising a font.
static int CellHeight(int file_index, int em)
{
    // Taken by reference, so a face opened here stays in g_probe for later calls.
    FT_Face& f = g_probe[file_index];
    if (!f) f = OpenFace(g_paths[file_index], em);
    // Without a face the em itself is the answer, which ends RealizeFont's search at its first
    // step.
    if (!f) return em;
    FT_Set_Pixel_Sizes(f, 0, (FT_UInt)em);
    int a, d;
    CellMetrics(f, &a, &d);
    return a + d;
}

// Hinted advance of a file's face at an em size, without realising a font.
static int ProbeAdvance(int file_index, int em, unsigned ucs)
{
    FT_Face& f = g_probe[file_index];
    if (!f) f = OpenFace(g_paths[file_index], em);
    if (!f) return em / 2;
    FT_Set_Pixel_Sizes(f, 0, (FT_UInt)em);
    return HintedAdvance(f, ucs);
}

// Builds (or finds) the realised font for a file and em size.
static RealFont* GetFont(int file_index, int em, bool mono, int weight, bool italic)
{
    // Clamped before the key is built, so that out-of-range sizes share an entry with the nearest
    // valid one.
    em = std::clamp(em, 1, 400);
    char key[512];
    snprintf(key, sizeof key, "%s|%d", g_paths[file_index].c_str(), em);
    auto it = g_fonts.find(key);
    if (it != g_fonts.end()) return it->second.get();
    auto f = std::make_unique<RealFont>();
    f->em = em;
    f->mono = mono;
    // A null face is cached like a good one, and the metrics then come from the else branch.
    f->face = OpenFace(g_paths[file_index], em);
    TEXTMETRIC& tm = f->tm;
    if (f->face) {
        int asc, desc;
        CellMetrics(f->face, &asc, &desc);
        tm.tmAscent = asc;
        tm.tmDescent = desc;
        tm.tmHeight = asc + desc;
        // The part of the cell beyond the em: a height of 19 at em 16 leaves 3.
        tm.tmInternalLeading = std::max(0, tm.tmHeight - em);
        tm.tmExternalLeading = 0;
        // In a fixed-pitch face one letter stands for the rest; otherwise 'x' serves as the
        // typical width. tmMaxCharWidth stays 0 until MeasureMaxWidth runs.
        tm.tmAveCharWidth = HintedAdvance(f->face, mono ? 'M' : 'x');
    } else {
        tm.tmAscent = em;
        tm.tmHeight = em;
        tm.tmAveCharWidth = std::max(1, em / 2);
        // Set here because MeasureMaxWidth leaves the value alone when there is no face.
        tm.tmMaxCharWidth = em;
    }
    tm.tmWeight = weight;
    tm.tmItalic = italic;
    tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFF;
    tm.tmDefaultChar = '?';
    tm.tmBreakChar = ' ';
    tm.tmPitchAndFamily = mono ? (BYTE)FF_MODERN : (BYTE)(TMPF_VARIABLE_PITCH | (BYTE)FF_SWISS);
    tm.tmCharSet = ANSI_CHARSET;
    RealFont* raw = f.get();
    g_fonts[key] = std::move(f);
    return raw;
}

static bool InList(const char* face, std::initializer_list<const char*> names)
{
    // Case is ignored, so "ARIAL" and "Arial" are the same face.
    for (const char* n : names)
        if (strcasecmp(face, n) == 0) return true;
    return false;
}

// The family a logical font names: the DejaVu faces by their own names,
// the era's faces by their kind, else the pitch and family bits.
static Family FamilyOf(const LOGFONT& lf)
{
    const char* face = lf.lfFaceName;
    if (InList(face, {"DejaVu Sans Mono"})) return Family::Mono;
    if (InList(face, {"DejaVu Serif"})) return Family::Serif;
    if (InList(face, {"DejaVu Sans"})) return Family::Sans;
    if (InList(face, {"MS Sans Serif", "Helv", "Arial", "Helvetica", "System", "MS Shell Dlg"}))
        return Family::Sans;
    if (InList(face, {"Courier", "Courier New", "Fixedsys", "Terminal"})) return Family::Mono;
    if (InList(face, {"Times New Roman", "Times", "Roman"})) return Family::Serif;
    // Reached only when the name was not recognised. The low two bits hold the pitch and the high
    // four the family, so they are masked apart before comparing.
    if ((lf.lfPitchAndFamily & 0x03) == FIXED_PITCH || (lf.lfPitchAndFamily & 0xF0) == FF_MODERN)
        return Family::Mono;
    if ((lf.lfPitchAndFamily & 0xF0) == FF_ROMAN) return Family::Serif;
    return Family::Sans;
}

std::string FontFilePath(const LOGFONT& lf)
{
    const Family fam = FamilyOf(lf);
    // Weight 0 means "don't care" and counts as normal; bold starts at 600. This choice and the
    // index below must stay the same as in RealizeFont, or the path would name a different file
    // from the one drawn.
    const bool bold = (lf.lfWeight ? lf.lfWeight : FW_NORMAL) >= 600;
    return g_paths[(fam == Family::Sans ? 0 : fam == Family::Mono ? 2 : 4) + (bold ? 1 : 0)];
}

RealFont* RealizeFont(FontImpl* font)
{
    // The result is remembered in the font object, so the size searches below run once per font.
    if (font->real) return font->real;
    bool bold = false;
    Family fam = Family::Sans;
    int em = 12;
    int weight = FW_NORMAL;
    // Stock fonts are described by their kind alone; lf is consulted only for the others.
    if (font->stock_kind >= 0) {
        switch (font->stock_kind) {
        case ANSI_FIXED_FONT:
        case SYSTEM_FIXED_FONT: {
            // The em whose hinted cell advance is 8 pixels, like the era's console font.
            fam = Family::Mono;
            em = 13;
            // Takes the largest em whose 'M' is at most 8 pixels wide and stops at the first exact
            // 8. If the width jumped from 7 at em 12 to 9 at em 13, em 12 would be kept.
            for (int e = 6; e <= 20; ++e) {
                int adv = ProbeAdvance(2, e, 'M');
                if (adv > 8) break;
                em = e;
                if (adv == 8) break;
            }
            break;
        }
        case SYSTEM_FONT:
            bold = true;
            weight = FW_BOLD;
            // Below zero, em is not a size but a request for a cell height, settled after the
            // switch.
            em = -16;  // a 16-pixel cell, found below
            break;
        default: em = 11; break;  // 8 points at 96 dots per inch
        }
    } else {
        const LOGFONT& lf = font->lf;
        fam = FamilyOf(lf);
        weight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
        bold = weight >= 600;
        // In a LOGFONT a negative height is an em size and a positive one a cell height, the
        // reverse of the sign used by em here: -13 becomes em 13, while 16 becomes -16 and goes
        // through the cell search.
        if (lf.lfHeight < 0)
            em = -lf.lfHeight;
        else if (lf.lfHeight > 0)
            em = -lf.lfHeight;  // a cell height, found below
        else
            em = 12;
    }
    int index = (fam == Family::Sans ? 0 : fam == Family::Mono ? 2 : 4) + (bold ? 1 : 0);
    bool mono = fam == Family::Mono;
    bool italic = font->stock_kind < 0 && font->lf.lfItalic;
    if (em < 0) {
        // A cell height: the largest em whose hinted ascent + descent fits.
        int cell = std::min(-em, 400);
        // Stands if not even the smallest size fits.
        int best = 1;
        // Counting down makes the first fit the largest. For a cell of 16, if em 14 measured 17
        // and em 13 measured 16, the result would be 13.
        for (int e = cell; e >= 1; --e)
            if (CellHeight(index, e) <= cell) {
                best = e;
                break;
            }
        em = best;
    }
    font->real = GetFont(index, em, mono, weight, italic);
    return font->real;
}

const TEXTMETRIC& FontMetrics(const RealFont* f)
{
    return f->tm;
}

// The widest hinted advance of the character set: hinting every glyph costs
// more than the rest of a font, and only GetTextMetrics reports it.
static void MeasureMaxWidth(RealFont* f)
{
    if (f->max_width_known) return;
    // Set before the face is checked, so the estimated width of a font without a face is left as
    // it is.
    f->max_width_known = true;
    if (!f->face) return;
    int maxw = 0;
    // Control codes below 0x20 are left out, and bytes without a code point are skipped because
    // UnicodeOf returns 0 for them.
    for (int c = 0x20; c < 0x100; ++c)
        if (unsigned u = UnicodeOf((uint8_t)c)) maxw = std::max(maxw, HintedAdvance(f->face, u));
    f->tm.tmMaxCharWidth = maxw;
}

const Glyph& FontGlyph(RealFont* f, uint8_t ch)
{
    if (f->loaded[ch]) return f->glyphs[ch];
    // Marked before rendering, so the failure paths below are cached as well. They set just an
    // advance, which keeps the pen moving past a character that cannot be drawn.
    f->loaded[ch] = true;
    Glyph& g = f->glyphs[ch];
    if (!f->face) {
        g.advance = f->tm.tmAveCharWidth;
        return g;
    }
    unsigned ucs = UnicodeOf(ch);
    FT_UInt gi = ucs ? FT_Get_Char_Index(f->face, ucs) : 0;
    if (FT_Load_Glyph(f->face, gi, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) !=
        0) {
        g.advance = f->tm.tmAveCharWidth;
        return g;
    }
    FT_GlyphSlot slot = f->face->glyph;
    g.advance = (int)((slot->advance.x + 32) >> 6);
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    const FT_Bitmap& bm = slot->bitmap;
    g.width = (int)bm.width;
    g.height = (int)bm.rows;
    // The mask uses one byte per pixel, 0 or 1, with no padding between rows, so DrawRun can index
    // it simply.
    g.mask.assign((size_t)g.width * g.height, 0);
    for (int y = 0; y < g.height; ++y) {
        // The pitch is the signed distance in bytes between rows, which may be more than the width
        // needs.
        const uint8_t* row = bm.buffer + (ptrdiff_t)y * bm.pitch;
        for (int x = 0; x < g.width; ++x) {
            // Monochrome bitmaps pack eight pixels to a byte, highest bit first, so x = 10 is bit
            // 5 of byte 1. A grey bitmap counts as ink from half intensity up.
            bool ink = bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] >> (7 - (x & 7))) & 1)
                                                           : row[x] >= 128;
            g.mask[(size_t)y * g.width + x] = ink ? 1 : 0;
        }
    }
    return g;
}

}  // namespace plat

using namespace plat;

namespace {

RealFont* DcFont(HDC hdc)
{
    FontImpl* f = hdc->font;
    // A device context with no font selected draws in the system font.
    if (!f) f = static_cast<FontImpl*>(GetStockObject(SYSTEM_FONT));
    return RealizeFont(f);
}

int LineWidth(RealFont* f, const uint8_t* s, int n)
{
    int w = 0;
    // A plain sum of advances without kerning, matching how DrawRun moves its pen.
    for (int i = 0; i < n; ++i) w += FontGlyph(f, s[i]).advance;
    return w;
}

// Narrows the canvas to a rectangle in device coordinates. Existing clip rectangles can shrink or
// vanish but never grow, and bounds is worked out again so that it agrees with them.
void ClipCanvasTo(Canvas& c, RECT device)
{
    std::vector<RECT> out;
    for (const RECT& r : c.clip) {
        RECT i = RectIntersect(r, device);
        if (!RectIsEmpty(i)) out.push_back(i);
    }
    c.clip.swap(out);
    Region rg;
    rg.rects = c.clip;
    c.bounds = RegionBounds(rg);
}

// Draws glyphs with their cell's top-left at (x, y), logical coordinates.
// underline: index of the character to underline, or -1.
void DrawRun(Canvas& c, HDC hdc, RealFont* f, int x, int y, const uint8_t* s, int n, const INT* dx,
             int underline)
{
    uint32_t px = CanvasColor(c, hdc, hdc->text_color);
    int ascent = FontMetrics(f).tmAscent;
    int pen = 0;
    for (int i = 0; i < n; ++i) {
        const Glyph& g = FontGlyph(f, s[i]);
        // left is the offset from the pen to the bitmap, and top is the bitmap's height above the
        // baseline: with y 10, ascent 15 and top 12, the first row is 13. ox and oy move the
        // result to device coordinates.
        int gx = x + pen + g.left + c.ox, gy = y + ascent - g.top + c.oy;
        for (int row = 0; row < g.height; ++row) {
            const uint8_t* m = &g.mask[(size_t)row * g.width];
            // Each stretch of ink becomes one span with an exclusive end: a row 0 1 1 0 1 gives
            // the columns 1 to 3 and 4 to 5.
            for (int col = 0; col < g.width;) {
                if (!m[col]) {
                    ++col;
                    continue;
                }
                int start = col;
                while (col < g.width && m[col]) ++col;
                CanvasSpan(c, gy + row, gx + start, gx + col, px, R2_COPYPEN);
            }
        }
        // Distances given by the caller replace the glyph's own advance, just as in the width sum
        // of ExtTextOut.
        int adv = dx ? dx[i] : g.advance;
        // The line lies one row below the baseline row and covers the full advance, not merely the
        // inked part.
        if (i == underline)
            CanvasSpan(c, y + ascent + 1 + c.oy, x + pen + c.ox, x + pen + adv + c.ox, px,
                       R2_COPYPEN);
        pen += adv;
    }
}

void FillCell(Canvas& c, HDC hdc, int l, int t, int r, int b)
{
    uint32_t bk = CanvasColor(c, hdc, hdc->bk_color);
    // The right and bottom edges are exclusive, so an empty rectangle paints nothing.
    for (int y = t; y < b; ++y) CanvasSpan(c, y + c.oy, l + c.ox, r + c.ox, bk, R2_COPYPEN);
}

int TextLength(LPCSTR text, int count)
{
    // A negative count means the text ends at its null character.
    return count < 0 ? (int)strlen(text) : count;
}

}  // namespace

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                 DWORD underline, DWORD strikeout, DWORD charset, DWORD out_precision,
                 DWORD clip_precision, DWORD quality, DWORD pitch_and_family, LPCSTR face)
{
    LOGFONT lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = (BYTE)italic;
    lf.lfUnderline = (BYTE)underline;
    lf.lfStrikeOut = (BYTE)strikeout;
    lf.lfCharSet = (BYTE)charset;
    lf.lfOutPrecision = (BYTE)out_precision;
    lf.lfClipPrecision = (BYTE)clip_precision;
    lf.lfQuality = (BYTE)quality;
    lf.lfPitchAndFamily = (BYTE)pitch_and_family;
    // A long name is cut to fit and stays terminated. Without a name, FamilyOf decides by the
    // pitch and family bits.
    if (face) snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", face);
    return CreateFontIndirect(&lf);
}

HFONT CreateFontIndirect(const LOGFONT* lf)
{
    if (!lf) return nullptr;
    auto* f = new FontImpl;
    f->lf = *lf;
    // The caller's name field may be full to the last byte, and the comparisons in FamilyOf need a
    // terminator.
    f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    return RegisterFont(f);
}

BOOL GetTextMetrics(HDC hdc, LPTEXTMETRIC tm)
{
    if (!LiveDc(hdc) || !tm) return FALSE;
    RealFont* f = DcFont(hdc);
    // Must come before the copy, since it fills in tmMaxCharWidth.
    MeasureMaxWidth(f);
    *tm = FontMetrics(f);
    return TRUE;
}

BOOL GetTextExtentPoint32(HDC hdc, LPCSTR text, int count, LPSIZE size)
{
    // Null text is accepted with a count of 0, which gives zero width but still the line height.
    if (!LiveDc(hdc) || !size || (!text && count > 0) || count < 0) return FALSE;
    RealFont* f = DcFont(hdc);
    size->cx = text ? LineWidth(f, (const uint8_t*)text, count) : 0;
    size->cy = FontMetrics(f).tmHeight;
    return TRUE;
}

BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int count)
{
    // On a metafile context the call is recorded instead of painted.
    if (MetaRecorder* m = MetaOf(hdc))
        return MetaText(m, x, y, 0, nullptr, text, count, nullptr, false);
    // A negative count is raised to 0, because as a UINT it would become a huge length.
    return ExtTextOut(hdc, x, y, 0, nullptr, text, (UINT)std::max(count, 0), nullptr);
}

BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                const INT* dx)
{
    if (MetaRecorder* m = MetaOf(hdc))
        return MetaText(m, x, y, options, rect, text, (int)count, dx, true);
    Canvas c;
    if (!OpenCanvas(hdc, &c)) return FALSE;
    if (count > 0 && !text) return FALSE;
    RealFont* f = DcFont(hdc);
    const TEXTMETRIC& tm = FontMetrics(f);
    const auto* s = (const uint8_t*)text;
    int width = 0;
    for (UINT i = 0; i < count; ++i) width += dx ? dx[i] : FontGlyph(f, s[i]).advance;
    if (rect && (options & ETO_OPAQUE))
        FillCell(c, hdc, rect->left, rect->top, rect->right, rect->bottom);
    if (rect && (options & ETO_CLIPPED)) {
        RECT d = *rect;
        // The rectangle is logical while the clip list is in device coordinates, so it is shifted
        // first.
        OffsetRect(&d, c.ox, c.oy);
        ClipCanvasTo(c, d);
    }
    // The text's own background is skipped when the opaque rectangle has already been filled. It
    // is painted before the glyphs, or it would cover them.
    if (hdc->bk_mode == OPAQUE && !(rect && (options & ETO_OPAQUE)))
        FillCell(c, hdc, x, y, x + width, y + tm.tmHeight);
    DrawRun(c, hdc, f, x, y, s, (int)count, dx, -1);
    CloseCanvas(&c);
    return TRUE;
}

namespace {

struct TextLine {
    std::string text;
    // An index into text after the '&' marks are gone, or -1 for none.
    int underline = -1;
    int width = 0;
};

// Removes '&' prefixes: "&&" is a literal '&', "&x" underlines x.
TextLine Unprefix(const std::string& raw, bool prefix)
{
    TextLine line;
    if (!prefix) {
        line.text = raw;
        return line;
    }
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '&') {
            // "a&&b" becomes "a&b". Skipping the second mark keeps it from being taken as a
            // prefix.
            if (i + 1 < raw.size() && raw[i + 1] == '&') {
                line.text += '&';
                ++i;
            } else if (i + 1 < raw.size()) {
                // The length so far is the index of the next character: "E&xit" gives "Exit" with
                // index 1. With several prefixes the last one wins, and a lone '&' at the end is
                // dropped.
                line.underline = (int)line.text.size();
            }
            continue;
        }
        line.text += raw[i];
    }
    return line;
}

void WrapLine(RealFont* f, const std::string& raw, int max_width, bool prefix,
              std::vector<TextLine>& out)
{
    // Greedy wrapping at blanks; a word wider than the box keeps a line of its own.
    std::string cur;
    size_t i = 0;
    // Measured without the prefix marks, since they take no room when drawn.
    auto width_of = [&](const std::string& s) {
        TextLine t = Unprefix(s, prefix);
        return LineWidth(f, (const uint8_t*)t.text.data(), (int)t.text.size());
    };
    while (i < raw.size()) {
        size_t j = raw.find(' ', i);
        std::string word = raw.substr(i, j == std::string::npos ? std::string::npos : j - i);
        std::string trial = cur.empty() ? word : cur + " " + word;
        // Text exactly as wide as the box still fits. The blank at a break is dropped: in a box of
        // 50 with 8-pixel characters, "aaa bbb" needs 56, so "bbb" starts the next line.
        if (!cur.empty() && width_of(trial) > max_width) {
            out.push_back(Unprefix(cur, prefix));
            cur = word;
        } else {
            cur = trial;
        }
        if (j == std::string::npos) break;
        i = j + 1;
    }
    // Runs for empty input too, so a blank line keeps its height.
    out.push_back(Unprefix(cur, prefix));
}

}  // namespace

int DrawText(HDC hdc, LPCSTR text, int count, LPRECT rect, UINT format)
{
    if (!LiveDc(hdc) || !rect || !text) return 0;
    RealFont* f = DcFont(hdc);
    const TEXTMETRIC& tm = FontMetrics(f);
    std::string all(text, (size_t)TextLength(text, count));
    bool prefix = !(format & DT_NOPREFIX);
    std::vector<TextLine> lines;
    if (format & DT_SINGLELINE) {
        std::string one;
        // Line breaks are removed without putting a blank in their place.
        for (char ch : all)
            if (ch != '\r' && ch != '\n') one += ch;
        lines.push_back(Unprefix(one, prefix));
    } else {
        size_t i = 0;
        for (;;) {
            size_t j = all.find_first_of("\r\n", i);
            std::string raw = all.substr(i, j == std::string::npos ? std::string::npos : j - i);
            if (format & DT_WORDBREAK)
                WrapLine(f, raw, rect->right - rect->left, prefix, lines);
            else
                lines.push_back(Unprefix(raw, prefix));
            if (j == std::string::npos) break;
            // A carriage return followed by a line feed is one break. Text ending in a break gets
            // a last, empty line, so "a\n" counts as two lines in the height.
            i = j + ((all[j] == '\r' && j + 1 < all.size() && all[j + 1] == '\n') ? 2 : 1);
        }
    }
    int maxw = 0;
    for (TextLine& l : lines) {
        l.width = LineWidth(f, (const uint8_t*)l.text.data(), (int)l.text.size());
        maxw = std::max(maxw, l.width);
    }
    int height = (int)lines.size() * tm.tmHeight;
    // Measuring returns before a canvas is opened, so nothing is painted. The left and top edges
    // stay put, and the right edge may move either way to match the widest line.
    if (format & DT_CALCRECT) {
        rect->right = rect->left + maxw;
        rect->bottom = rect->top + height;
        return height;
    }
    Canvas c;
    if (!OpenCanvas(hdc, &c)) return 0;
    if (!(format & DT_NOCLIP)) {
        RECT d = *rect;
        OffsetRect(&d, c.ox, c.oy);
        ClipCanvasTo(c, d);
    }
    int y = rect->top;
    // Vertical alignment applies to single-line text only. In a box 30 high with 19-pixel text,
    // centring starts 5 rows down.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = rect->top + (rect->bottom - rect->top - tm.tmHeight) / 2;
        else if (format & DT_BOTTOM)
            y = rect->bottom - tm.tmHeight;
    }
    for (const TextLine& l : lines) {
        int x = rect->left;
        if (format & DT_CENTER)
            x = rect->left + (rect->right - rect->left - l.width) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - l.width;
        // Only the cell behind the text is filled; the rest of the rectangle keeps its pixels.
        if (hdc->bk_mode == OPAQUE) FillCell(c, hdc, x, y, x + l.width, y + tm.tmHeight);
        DrawRun(c, hdc, f, x, y, (const uint8_t*)l.text.data(), (int)l.text.size(), nullptr,
                l.underline);
        y += tm.tmHeight;
    }
    CloseCanvas(&c);
    return height;
}
