// glyphout.cpp - glyph outlines for the Text command: the DejaVu faces read
// by FreeType without hinting and written as native outline records
// (GetGlyphOutline, GetOutlineTextMetrics).
#include "platform/glyphout.h"

#include "platform/charset.h"
#include "platform/gdi.h"
#include "platform/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace plat {

struct OutlineFace {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    ~OutlineFace()
    {
        if (face) FT_Done_Face(face);
        if (lib) FT_Done_FreeType(lib);
    }
};

OutlineFace* OpenOutlineFace(const uint8_t* bytes, size_t size)
{
    if (!bytes || size == 0) return nullptr;
    auto f = std::make_unique<OutlineFace>();
    if (FT_Init_FreeType(&f->lib) != 0) return nullptr;
    if (FT_New_Memory_Face(f->lib, bytes, (FT_Long)size, 0, &f->face) != 0) {
        f->face = nullptr;
        return nullptr;
    }
    return f.release();
}

void CloseOutlineFace(OutlineFace* face)
{
    delete face;
}

int OutlineEmSquare(const OutlineFace* face)
{
    return face && face->face ? face->face->units_per_EM : 0;
}

namespace {

// Appends v (design units times scale) as 16.16; false when it does not fit.
bool PutFixed(std::vector<uint8_t>* out, double v)
{
    const double r = std::floor(v * 65536.0 + 0.5);
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return false;
    const int32_t i = (int32_t)r;
    FIXED f;
    f.fract = (WORD)(i & 0xFFFF);
    f.value = (short)(i >> 16);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&f);
    out->insert(out->end(), b, b + sizeof f);
    return true;
}

struct OutlinePt {
    double x, y;
    bool on;
};

// One contour as a polygon header and its records: the walk starts at the
// first point when it is on the curve, else at the last one when that is,
// else at the midpoint of the two; a run of off-curve points and the
// on-curve point ending it make one quadratic record, a run of on-curve
// points one line record.  The closing line back to the start is left
// implicit; a closing spline ends on the start point.
bool PutContour(std::vector<uint8_t>* out, const std::vector<OutlinePt>& pts, double scale)
{
    const size_t n = pts.size();
    if (n < 2) return true;
    OutlinePt start;
    std::vector<OutlinePt> walk;
    if (pts[0].on) {
        start = pts[0];
        walk.assign(pts.begin() + 1, pts.end());
    } else if (pts[n - 1].on) {
        start = pts[n - 1];
        walk.assign(pts.begin(), pts.end() - 1);
    } else {
        start = {0.5 * (pts[0].x + pts[n - 1].x), 0.5 * (pts[0].y + pts[n - 1].y), true};
        walk = pts;
    }
    walk.push_back(start);
    const size_t head = out->size();
    out->resize(head + 8);  // cb and dwType, written at the end
    if (!PutFixed(out, start.x * scale) || !PutFixed(out, start.y * scale)) return false;
    size_t i = 0;
    while (i < walk.size()) {
        const bool line = walk[i].on;
        size_t j = i;
        if (line) {
            while (j < walk.size() && walk[j].on) ++j;
            if (j == walk.size()) --j;  // the implicit closing line
            if (j == i) break;
        } else {
            while (walk[j].on == false) ++j;  // the closing start point is on the curve
            ++j;
        }
        if (j - i > 0xFFFF) return false;
        const WORD type = line ? TT_PRIM_LINE : TT_PRIM_QSPLINE;
        const WORD count = (WORD)(j - i);
        const uint8_t* tb = reinterpret_cast<const uint8_t*>(&type);
        const uint8_t* cb = reinterpret_cast<const uint8_t*>(&count);
        out->insert(out->end(), tb, tb + 2);
        out->insert(out->end(), cb, cb + 2);
        for (size_t k = i; k < j; ++k)
            if (!PutFixed(out, walk[k].x * scale) || !PutFixed(out, walk[k].y * scale))
                return false;
        i = j;
    }
    const DWORD bytes = (DWORD)(out->size() - head), kind = TT_POLYGON_TYPE;
    memcpy(out->data() + head, &bytes, 4);
    memcpy(out->data() + head + 4, &kind, 4);
    return true;
}

}  // namespace

DWORD NativeGlyphOutline(OutlineFace* face, unsigned cp, double scale, GLYPHMETRICS* gm, DWORD size,
                         void* buffer)
{
    if (!face || !face->face || !gm) return GDI_ERROR;
    FT_Face ft = face->face;
    const FT_UInt index = FT_Get_Char_Index(ft, cp);
    if (FT_Load_Glyph(ft, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
        return GDI_ERROR;
    FT_GlyphSlot slot = ft->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return GDI_ERROR;
    const FT_Outline& o = slot->outline;
    FT_BBox box;
    FT_Outline_Get_CBox(&o, &box);
    *gm = GLYPHMETRICS{};
    const double adv = std::floor((double)slot->metrics.horiAdvance * scale + 0.5);
    if (std::fabs(adv) > 32767.0) return GDI_ERROR;
    gm->gmCellIncX = (short)adv;
    if (o.n_points > 0) {
        gm->gmBlackBoxX = (UINT)std::ceil((double)(box.xMax - box.xMin) * scale);
        gm->gmBlackBoxY = (UINT)std::ceil((double)(box.yMax - box.yMin) * scale);
        gm->gmptGlyphOrigin.x = (LONG)std::floor((double)box.xMin * scale);
        gm->gmptGlyphOrigin.y = (LONG)std::ceil((double)box.yMax * scale);
    }
    std::vector<uint8_t> out;
    int first = 0;
    for (int c = 0; c < o.n_contours; ++c) {
        const int last = o.contours[c];
        if (last < first || last >= o.n_points) return GDI_ERROR;
        std::vector<OutlinePt> pts;
        for (int k = first; k <= last; ++k) {
            const int tag = FT_CURVE_TAG(o.tags[k]);
            if (tag == FT_CURVE_TAG_CUBIC) return GDI_ERROR;  // not a TrueType outline
            pts.push_back({(double)o.points[k].x, (double)o.points[k].y, tag == FT_CURVE_TAG_ON});
        }
        if (!PutContour(&out, pts, scale)) return GDI_ERROR;
        first = last + 1;
    }
    if (out.size() > 0x7FFFFFFF) return GDI_ERROR;
    if (buffer) {
        if (size < out.size()) return GDI_ERROR;
        if (!out.empty()) memcpy(buffer, out.data(), out.size());
    }
    return (DWORD)out.size();
}

namespace {

// The face a font is drawn from, read once per file; kept for the run.
OutlineFace* FileFace(const LOGFONT& lf)
{
    static std::map<std::string, std::unique_ptr<OutlineFace>> faces;
    const std::string path = FontFilePath(lf);
    if (path.empty()) return nullptr;
    auto it = faces.find(path);
    if (it != faces.end()) return it->second.get();
    auto f = std::make_unique<OutlineFace>();
    if (FT_Init_FreeType(&f->lib) != 0) return nullptr;
    if (FT_New_Face(f->lib, path.c_str(), 0, &f->face) != 0) {
        f->face = nullptr;
        return nullptr;
    }
    return (faces[path] = std::move(f)).get();
}

const LOGFONT& DcLogFont(HDC hdc)
{
    static const LOGFONT system_font = [] {
        LOGFONT lf{};
        lf.lfHeight = -12;
        lf.lfWeight = FW_NORMAL;
        return lf;
    }();
    return hdc->font && hdc->font->stock_kind < 0 ? hdc->font->lf : system_font;
}

// Design units to the font's size: a negative height is the EM square in
// pixels, a positive one the cell (ascender to descender).
double FontScale(const LOGFONT& lf, const OutlineFace* f)
{
    const int em = OutlineEmSquare(f) > 0 ? OutlineEmSquare(f) : 1000;
    if (lf.lfHeight < 0) return -(double)lf.lfHeight / em;
    const double cell = (double)f->face->ascender - (double)f->face->descender;
    if (lf.lfHeight > 0 && cell > 0) return (double)lf.lfHeight / cell;
    return 12.0 / em;
}

bool IsIdentity(const MAT2* m)
{
    auto is = [](const FIXED& f, short v) { return f.value == v && f.fract == 0; };
    return m && is(m->eM11, 1) && is(m->eM12, 0) && is(m->eM21, 0) && is(m->eM22, 1);
}

}  // namespace

}  // namespace plat

UINT GetOutlineTextMetrics(HDC hdc, UINT size, LPOUTLINETEXTMETRIC otm)
{
    if (!plat::LiveDc(hdc)) return 0;
    const LOGFONT& lf = plat::DcLogFont(hdc);
    plat::OutlineFace* f = plat::FileFace(lf);
    if (!f) return 0;
    const UINT need = (UINT)sizeof(OUTLINETEXTMETRIC);
    if (!otm) return need;
    if (size < need) return 0;
    *otm = OUTLINETEXTMETRIC{};
    otm->otmSize = need;
    if (!GetTextMetrics(hdc, &otm->otmTextMetrics)) return 0;
    const double scale = plat::FontScale(lf, f);
    otm->otmEMSquare = (UINT)plat::OutlineEmSquare(f);
    otm->otmAscent = (int)std::lround(f->face->ascender * scale);
    otm->otmDescent = (int)std::lround(f->face->descender * scale);
    otm->otmLineGap = (UINT)std::max(0L, std::lround((f->face->height - f->face->ascender +
                                                      f->face->descender) * scale));
    return need;
}

DWORD GetGlyphOutline(HDC hdc, UINT ch, UINT format, LPGLYPHMETRICS gm, DWORD size, void* buffer,
                      const MAT2* mat)
{
    if (!plat::LiveDc(hdc) || !gm || !plat::IsIdentity(mat) || ch > 0xFF) return GDI_ERROR;
    if (format != GGO_NATIVE && format != GGO_METRICS) return GDI_ERROR;
    const LOGFONT& lf = plat::DcLogFont(hdc);
    plat::OutlineFace* f = plat::FileFace(lf);
    if (!f) return GDI_ERROR;
    const unsigned cp = plat::Cp1252CodePoint((unsigned char)ch);
    const DWORD n = plat::NativeGlyphOutline(f, cp, plat::FontScale(lf, f), gm,
                                             format == GGO_NATIVE ? size : 0,
                                             format == GGO_NATIVE ? buffer : nullptr);
    if (n == GDI_ERROR || format == GGO_NATIVE) return n;
    return 1;
}
