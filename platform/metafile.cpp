// metafile.cpp - the recording device context.
//
// Records go to the file as they are made; the header, whose sizes are
// known only at the end, is written over the 18 bytes kept for it when the
// recording closes.  The current position is recorded lazily: a move is
// written only when the next segment does not start where the last one
// ended, so a segment cut at the picture's edge starts from its cut point.
#include "platform/metafile.h"

#include "platform/gdi.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

// Records GDI calls made on a special device context as 16-bit-word metafile records on disk.
// CreateMetaFile ties a MetaRecorder to a memory DC through its meta field. MetaOf finds it again,
// and the Meta functions turn each call into parameter words that MetaEmit writes and counts.
// Lines and polygons are clipped to the picture first, while boxes, pixels and text go out as
// given. CloseMetaFile ends the recording and hands out a MetaFileObj that holds just the path,
// whereas MetaDropDc abandons the recording and removes its file.
struct MetaFileObj {
    std::string path;
};

namespace plat {

// The state of one open recording. It is owned through dc->meta and listed in g_recorders, so
// whoever deletes it must clear both.
struct MetaRecorder {
    HDC dc = nullptr;
    FILE* file = nullptr;
    std::string path;
    // Sticky: once a write fails, MetaEmit writes nothing more, and CloseMetaFile removes the file
    // and returns null.
    bool failed = false;
    uint32_t words = 9;  // the header's
    uint32_t max_record = 0;
    // A slot's index is the object number that select and delete records use. Slots are emptied
    // but not removed, so the size is the peak number of objects, which the header needs.
    std::vector<HGDIOBJ> slots;  // the object table; null = free
    // Moves change only this one; file_pos follows when a line record is written.
    POINT pos{0, 0};             // the DC's current position
    POINT file_pos{0, 0};        // the position as the records leave it
    // The picture: the window's extent once set.
    double box[4] = {-32768, -32768, 32767, 32767};
    // Scratch buffer reused by the record builders. MetaEmitWords clears it, so a half-built
    // record must be emitted before another one is started.
    std::vector<WORD> params;
};

}  // namespace plat

using namespace plat;

namespace {

// Walked by MetaForgetObject, since a deleted object may sit in the tables of several recordings.
std::unordered_set<MetaRecorder*> g_recorders;
// The handles given out and not yet deleted; DeleteMetaFile checks here before it touches the
// pointer.
std::unordered_set<MetaFileObj*> g_metafiles;

// Parameters are signed 16-bit words, so larger values saturate instead of wrapping: 40000 becomes
// 32767, not -25536.
WORD Word16(int v)
{
    return (WORD)(int16_t)std::clamp(v, -32768, 32767);
}

// Writes the low byte first whatever the host's byte order: 0x0300 in 2 bytes gives 00 03.
void PutLe(std::vector<uint8_t>& out, uint32_t v, int bytes)
{
    for (int k = 0; k < bytes; ++k) out.push_back((uint8_t)(v >> (8 * k)));
}

// One record: size in words (32 bits), function, the parameters.
void MetaEmit(MetaRecorder* m, WORD function, const std::vector<WORD>& params)
{
    if (m->failed) return;
    // The size counts its own two words and the function word: a line record with two parameters
    // is 5 words, or 10 bytes.
    const uint32_t size = 3 + (uint32_t)params.size();
    std::vector<uint8_t> bytes;
    bytes.reserve(size * 2);
    PutLe(bytes, size, 4);
    PutLe(bytes, function, 2);
    for (WORD w : params) PutLe(bytes, w, 2);
    if (fwrite(bytes.data(), 1, bytes.size(), m->file) != bytes.size()) {
        m->failed = true;
        return;
    }
    // Counted only after a full write, so both totals describe what the file really holds when the
    // header is written.
    m->words += size;
    m->max_record = std::max(m->max_record, size);
}

// Values go out in the order given. Callers pass them last argument first, y before x, as the
// metafile format stores them.
void MetaEmitWords(MetaRecorder* m, WORD function, std::initializer_list<int> values)
{
    m->params.clear();
    for (int v : values) m->params.push_back(Word16(v));
    MetaEmit(m, function, m->params);
}

// Low word first, which makes a little-endian 32-bit color in the file: 0x00332211 becomes the
// words 0x2211 and 0x0033.
void PushColor(std::vector<WORD>& p, COLORREF c)
{
    p.push_back((WORD)(c & 0xFFFF));
    p.push_back((WORD)(c >> 16));
}

// Packs two characters to a word, the first in the low byte, and pads an odd length with zero:
// "abc" becomes 0x6261, 0x0063.
void PushBytes(std::vector<WORD>& p, const char* s, size_t n)
{
    for (size_t i = 0; i < n; i += 2) {
        const auto lo = (uint8_t)s[i];
        const auto hi = i + 1 < n ? (uint8_t)s[i + 1] : (uint8_t)0;
        p.push_back((WORD)(lo | hi << 8));
    }
}

// The record that creates a pen, brush or font in the table.
void MetaCreate(MetaRecorder* m, HGDIOBJ obj)
{
    std::vector<WORD>& p = m->params;
    p.clear();
    switch (obj->gdi_kind) {
    case KindPen: {
        auto* pen = static_cast<PenImpl*>(obj);
        p.push_back((WORD)pen->style);
        p.push_back(Word16(pen->width));
        // The pen width is stored as a point; this is its y half, which is not used.
        p.push_back(0);
        PushColor(p, pen->color);
        MetaEmit(m, META_CREATEPENINDIRECT, p);
        return;
    }
    case KindBrush: {
        auto* brush = static_cast<BrushImpl*>(obj);
        p.push_back((WORD)brush->style);
        PushColor(p, brush->color);
        p.push_back(0);
        MetaEmit(m, META_CREATEBRUSHINDIRECT, p);
        return;
    }
    case KindFont: {
        auto* font = static_cast<FontImpl*>(obj);
        LOGFONT lf = font->lf;
        // A stock font without a face name is recorded under a real name, since the record carries
        // only the LOGFONT fields and not the stock kind.
        if (font->stock_kind >= 0 && !lf.lfFaceName[0]) strcpy(lf.lfFaceName, "System");
        for (LONG v : {lf.lfHeight, lf.lfWidth, lf.lfEscapement, lf.lfOrientation, lf.lfWeight})
            p.push_back(Word16((int)v));
        p.push_back((WORD)(lf.lfItalic | lf.lfUnderline << 8));
        p.push_back((WORD)(lf.lfStrikeOut | lf.lfCharSet << 8));
        p.push_back((WORD)(lf.lfOutPrecision | lf.lfClipPrecision << 8));
        p.push_back((WORD)(lf.lfQuality | lf.lfPitchAndFamily << 8));
        // The whole fixed-size name field is written, not just the text, so each font record has
        // the same length.
        PushBytes(p, lf.lfFaceName, LF_FACESIZE);
        MetaEmit(m, META_CREATEFONTINDIRECT, p);
        return;
    }
    default: return;
    }
}

// Liang-Barsky: the part of the segment inside the box, false when none.
bool MetaClipSegment(const double box[4], double a[2], double b[2])
{
    // t0 and t1 bound the visible part as fractions of the segment. With x limits 0 and 100, a
    // segment from (-50,10) to (50,10) has d = (100,0); the left side gives t = -50 / -100 = 0.5,
    // so the result runs from (0,10) to (50,10).
    double t0 = 0, t1 = 1;
    const double d[2] = {b[0] - a[0], b[1] - a[1]};
    for (int k = 0; k < 2; ++k) {
        for (int side = 0; side < 2; ++side) {
            // Inside: a + t d >= box[k] (side 0) or <= box[k + 2] (side 1).
            const double q = side == 0 ? a[k] - box[k] : box[k + 2] - a[k];
            const double pk = side == 0 ? -d[k] : d[k];
            // Parallel to this side: the segment is either wholly outside it or not limited by it,
            // and dividing would be by zero.
            if (pk == 0) {
                if (q < 0) return false;
                continue;
            }
            const double t = q / pk;
            // A negative pk means the segment enters across this side, which can only raise t0;
            // otherwise it leaves, which can only lower t1.
            if (pk < 0)
                t0 = std::max(t0, t);
            else
                t1 = std::min(t1, t);
        }
    }
    if (t0 > t1) return false;
    // Both ends are computed from the old start, which the loop overwrites, so a copy is needed.
    const double a0[2] = {a[0], a[1]};
    for (int k = 0; k < 2; ++k) {
        a[k] = a0[k] + t0 * d[k];
        b[k] = a0[k] + t1 * d[k];
    }
    return true;
}

POINT MetaRound(const double p[2])
{
    return POINT{(LONG)std::lround(p[0]), (LONG)std::lround(p[1])};
}

bool SamePoint(POINT a, POINT b)
{
    return a.x == b.x && a.y == b.y;
}

// Sutherland-Hodgman against the picture.
std::vector<POINT> MetaClipPolygon(const double box[4], const POINT* points, int count)
{
    std::vector<std::array<double, 2>> poly;
    for (int i = 0; i < count; ++i) poly.push_back({(double)points[i].x, (double)points[i].y});
    // The edges go left, top, right, bottom, each pass clipping the previous pass's output. A
    // polygon wholly outside empties the list and ends the loop.
    for (int edge = 0; edge < 4 && !poly.empty(); ++edge) {
        const int k = edge % 2;
        const bool low = edge < 2;
        auto inside = [&](const std::array<double, 2>& p) {
            return low ? p[k] >= box[k] : p[k] <= box[k + 2];
        };
        const double bound = low ? box[k] : box[k + 2];
        std::vector<std::array<double, 2>> out;
        for (size_t i = 0; i < poly.size(); ++i) {
            const auto& cur = poly[i];
            const auto& prev = poly[(i + poly.size() - 1) % poly.size()];
            const bool ci = inside(cur), pi = inside(prev);
            if (ci != pi) {
                // The two points lie on different sides of the bound, so their coordinates differ
                // and the divisor is not zero.
                const double t = (bound - prev[k]) / (cur[k] - prev[k]);
                // The crossing goes in before the current point, which keeps the outline in order
                // both when entering and when leaving.
                out.push_back({prev[0] + t * (cur[0] - prev[0]), prev[1] + t * (cur[1] - prev[1])});
            }
            if (ci) out.push_back(cur);
        }
        poly.swap(out);
    }
    std::vector<POINT> result;
    for (const auto& p : poly) {
        const POINT q = MetaRound(p.data());
        // Rounding can make neighbours coincide, so repeats are dropped here, and below also a
        // last point equal to the first, as a polygon closes itself.
        if (result.empty() || !SamePoint(result.back(), q)) result.push_back(q);
    }
    while (result.size() > 1 && SamePoint(result.front(), result.back())) result.pop_back();
    return result;
}

void MetaPoints(MetaRecorder* m, WORD function, const std::vector<POINT>& pts)
{
    std::vector<WORD>& p = m->params;
    p.clear();
    p.push_back((WORD)pts.size());
    for (const POINT& q : pts) {
        p.push_back(Word16(q.x));
        p.push_back(Word16(q.y));
    }
    MetaEmit(m, function, p);
}

// Safe on a file already closed. Without keep, the file is removed after closing.
void MetaCloseFile(MetaRecorder* m, bool keep)
{
    if (m->file) {
        if (fclose(m->file) != 0) m->failed = true;
        m->file = nullptr;
    }
    if (!keep) remove(m->path.c_str());
}

// The fields add up to 18 bytes, the 9 words that the recorder's count starts from and that
// CreateMetaFile reserved.
bool WriteMetaHeader(MetaRecorder* m)
{
    std::vector<uint8_t> h;
    PutLe(h, 1, 2);       // the records follow in this file
    PutLe(h, 9, 2);       // header words
    PutLe(h, 0x0300, 2);  // version
    PutLe(h, m->words, 4);
    PutLe(h, (uint32_t)m->slots.size(), 2);
    PutLe(h, m->max_record, 4);
    PutLe(h, 0, 2);
    return fseek(m->file, 0, SEEK_SET) == 0 && fwrite(h.data(), 1, h.size(), m->file) == h.size() &&
           fflush(m->file) == 0;
}

}  // namespace

HDC CreateMetaFile(LPCSTR file)
{
    if (!file || !*file) return nullptr;
    auto* m = new (std::nothrow) MetaRecorder;
    if (!m) return nullptr;
    m->path = file;
    m->file = fopen(file, "wb");
    static const uint8_t kBlank[18] = {};
    if (!m->file || fwrite(kBlank, 1, sizeof kBlank, m->file) != sizeof kBlank) {
        if (m->file) MetaCloseFile(m, false);
        delete m;
        return nullptr;
    }
    // The DC supplies the handle and its state; drawing is diverted to the recorder once meta is
    // set.
    m->dc = CreateCompatibleDC(nullptr);
    if (!m->dc) {
        MetaCloseFile(m, false);
        delete m;
        return nullptr;
    }
    m->dc->meta = m;
    g_recorders.insert(m);
    return m->dc;
}

HMETAFILE CloseMetaFile(HDC dc)
{
    MetaRecorder* m = MetaOf(dc);
    if (!m) return nullptr;
    // The end record must come before the header, whose word count includes it.
    MetaEmit(m, META_EOF, {});
    if (!m->failed && !WriteMetaHeader(m)) m->failed = true;
    const bool whole = !m->failed;
    MetaCloseFile(m, whole);
    auto* mf = whole ? new (std::nothrow) MetaFileObj : nullptr;
    if (mf) {
        mf->path = m->path;
        g_metafiles.insert(mf);
    } else if (whole) {
        remove(m->path.c_str());
    }
    g_recorders.erase(m);
    // Cleared before the DC is deleted, so that MetaOf no longer finds the recorder freed on the
    // next line.
    dc->meta = nullptr;
    delete m;
    DeleteDC(dc);
    return mf;
}

BOOL DeleteMetaFile(HMETAFILE mf)
{
    if (!mf || !g_metafiles.erase(mf)) return FALSE;
    delete mf;
    return TRUE;
}

// Only the two listed modes are accepted. The mode is recorded for playback but not kept, so the
// reported previous mode is always MM_TEXT.
int SetMapMode(HDC dc, int mode)
{
    if (!LiveDc(dc) || (mode != MM_TEXT && mode != MM_ANISOTROPIC)) return 0;
    if (MetaRecorder* m = MetaOf(dc)) MetaWord(m, META_SETMAPMODE, mode);
    return MM_TEXT;
}

BOOL SetWindowExtEx(HDC dc, int x, int y, LPSIZE old)
{
    MetaRecorder* m = MetaOf(dc);
    if (!m) return FALSE;
    if (old) *old = SIZE{(LONG)m->box[2], (LONG)m->box[3]};
    MetaEmitWords(m, META_SETWINDOWEXT, {y, x});
    // From here on lines and polygons are clipped to the extent. The far edge counts as inside, so
    // with an extent of 100 a point at x = 100 is kept.
    m->box[0] = 0;
    m->box[1] = 0;
    m->box[2] = std::clamp(x, -32768, 32767);
    m->box[3] = std::clamp(y, -32768, 32767);
    return TRUE;
}

namespace plat {

// Null for a dead handle and for an ordinary DC, so one test tells callers whether to record.
MetaRecorder* MetaOf(HDC dc)
{
    return LiveDc(dc) ? dc->meta : nullptr;
}

BOOL MetaMoveTo(MetaRecorder* m, int x, int y)
{
    m->pos = POINT{x, y};
    return TRUE;
}

BOOL MetaLineTo(MetaRecorder* m, int x, int y)
{
    double a[2] = {(double)m->pos.x, (double)m->pos.y}, b[2] = {(double)x, (double)y};
    // The position takes the requested end even when the line is cut or invisible. With an extent
    // of 100, a line from (50,10) to (150,10) is recorded up to (100,10); a next one to (50,20)
    // enters at (100,15), which differs from file_pos and so gets a move record.
    m->pos = POINT{x, y};
    if (!MetaClipSegment(m->box, a, b)) return TRUE;
    const POINT s = MetaRound(a), e = MetaRound(b);
    if (!SamePoint(s, m->file_pos)) MetaEmitWords(m, META_MOVETO, {s.y, s.x});
    MetaEmitWords(m, META_LINETO, {e.y, e.x});
    m->file_pos = e;
    return TRUE;
}

// Splits the line wherever clipping breaks it, so a line that leaves the picture and returns
// becomes two records and no false segment joins them along the edge. The current position is left
// alone.
BOOL MetaPolyline(MetaRecorder* m, const POINT* points, int count)
{
    if (!points || count < 2) return FALSE;
    std::vector<POINT> run;
    auto flush = [&] {
        if (run.size() >= 2) MetaPoints(m, META_POLYLINE, run);
        run.clear();
    };
    for (int i = 1; i < count; ++i) {
        double a[2] = {(double)points[i - 1].x, (double)points[i - 1].y};
        double b[2] = {(double)points[i].x, (double)points[i].y};
        if (!MetaClipSegment(m->box, a, b)) {
            flush();
            continue;
        }
        const POINT s = MetaRound(a), e = MetaRound(b);
        // The segment continues the run only if it starts where the last one ended; a start cut at
        // the edge begins a new run.
        if (run.empty() || !SamePoint(run.back(), s)) {
            flush();
            run.push_back(s);
        }
        run.push_back(e);
    }
    flush();
    return TRUE;
}

BOOL MetaPolygon(MetaRecorder* m, const POINT* points, int count)
{
    if (!points || count < 2) return FALSE;
    const std::vector<POINT> clipped = MetaClipPolygon(m->box, points, count);
    // Fewer than two points left means nothing is worth recording, which still counts as success.
    if (clipped.size() >= 2) MetaPoints(m, META_POLYGON, clipped);
    return TRUE;
}

BOOL MetaBox(MetaRecorder* m, WORD function, int l, int t, int r, int b)
{
    MetaEmitWords(m, function, {b, r, t, l});
    return TRUE;
}

BOOL MetaSetPixel(MetaRecorder* m, int x, int y, COLORREF color)
{
    std::vector<WORD>& p = m->params;
    p.clear();
    PushColor(p, color);
    p.push_back(Word16(y));
    p.push_back(Word16(x));
    MetaEmit(m, META_SETPIXEL, p);
    return TRUE;
}

BOOL MetaText(MetaRecorder* m, int x, int y, UINT options, const RECT* rect, const char* text,
              int count, const INT* dx, bool extended)
{
    if (count < 0 || (count > 0 && !text)) return FALSE;
    // The length must fit a signed 16-bit word, and the cut comes before the text and spacing are
    // written so that all three agree.
    count = std::min(count, 32767);
    std::vector<WORD>& p = m->params;
    p.clear();
    if (!extended) {
        p.push_back((WORD)count);
        PushBytes(p, text, (size_t)count);
        p.push_back(Word16(y));
        p.push_back(Word16(x));
        MetaEmit(m, META_TEXTOUT, p);
        return TRUE;
    }
    // The rectangle is written only with one of these options. The flag word is zero otherwise, so
    // a reader can tell from it whether four rectangle words follow.
    const bool with_rect = rect && (options & (ETO_OPAQUE | ETO_CLIPPED));
    p.push_back(Word16(y));
    p.push_back(Word16(x));
    p.push_back((WORD)count);
    p.push_back((WORD)(with_rect ? options & (ETO_OPAQUE | ETO_CLIPPED) : 0));
    if (with_rect)
        for (LONG v : {rect->left, rect->top, rect->right, rect->bottom}) p.push_back(Word16((int)v));
    PushBytes(p, text, (size_t)count);
    if (dx)
        for (int i = 0; i < count; ++i) p.push_back(Word16(dx[i]));
    MetaEmit(m, META_EXTTEXTOUT, p);
    return TRUE;
}

void MetaSelect(MetaRecorder* m, HGDIOBJ obj)
{
    const unsigned kind = obj->gdi_kind;
    if (kind != KindPen && kind != KindBrush && kind != KindFont) return;
    auto at = std::find(m->slots.begin(), m->slots.end(), obj);
    if (at == m->slots.end()) {
        // Playback puts a created object in the lowest free slot, so the recorder must pick the
        // same one or later indexes would name the wrong object. With slots 0 and 2 in use, the
        // next object gets 1.
        at = std::find(m->slots.begin(), m->slots.end(), nullptr);
        if (at == m->slots.end()) {
            m->slots.push_back(nullptr);
            // Growing the vector invalidates iterators, so the position is taken anew.
            at = m->slots.end() - 1;
        }
        MetaCreate(m, obj);
        *at = obj;
    }
    MetaEmitWords(m, META_SELECTOBJECT, {(int)(at - m->slots.begin())});
}

void MetaWord(MetaRecorder* m, WORD function, int value)
{
    MetaEmitWords(m, function, {value});
}

void MetaColor(MetaRecorder* m, WORD function, COLORREF color)
{
    m->params.clear();
    PushColor(m->params, color);
    MetaEmit(m, function, m->params);
}

// Emptying the slot lets a later object reuse the number, and keeps a new object at the same
// address from being taken for the old one. The delete record frees the slot at playback too.
void MetaForgetObject(HGDIOBJ obj)
{
    for (MetaRecorder* m : g_recorders) {
        auto at = std::find(m->slots.begin(), m->slots.end(), obj);
        if (at == m->slots.end()) continue;
        *at = nullptr;
        MetaEmitWords(m, META_DELETEOBJECT, {(int)(at - m->slots.begin())});
    }
}

// For a DC that goes away before CloseMetaFile: the unfinished file is removed, and a DC without a
// recording is ignored.
void MetaDropDc(HDC dc)
{
    MetaRecorder* m = MetaOf(dc);
    if (!m) return;
    MetaCloseFile(m, false);
    g_recorders.erase(m);
    dc->meta = nullptr;
    delete m;
}

}  // namespace plat
