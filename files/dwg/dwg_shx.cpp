// dwg_shx.cpp - shape fonts: finding a style's font file, loading and
// caching fonts, the shape byte codes, and text laid out from them.
#include "files/dwg/dwg_shx.h"

#include "files/dwg/dwg_alloc.h"
#include "files/dwg/dwg_tables.h"
#include "files/dwg/dwg_wire.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kShxHeader = 30;
constexpr int kShxMaxNesting = 16;  // code 7 calling shapes
constexpr size_t kShxPathBytes = 4096;
constexpr int kShxFallback = 63;  // "?"
// Commands one character may run: code 7 nests only 16 deep but may call
// many times at every level.
constexpr long kShxMaxSteps = 4096;
long g_shx_steps = 0;

DwgShapeFont* g_shx_cache = nullptr;
int g_shx_holders = 0;

// During a pass every text of a style asks for the same font: the answer
// for a font name seen from a drawing's folder is kept until the pass ends,
// so the file system is searched once per style rather than once per text.
struct ShxFontMemo {
    char name[80];
    char base[kShxPathBytes];
    const DwgShapeFont* font;
};
constexpr int kShxMemos = 8;
ShxFontMemo g_shx_memo[kShxMemos];
int g_shx_memo_used = 0;
int g_shx_memo_next = 0;
bool g_shx_pass = false;

// The last style a pass asked for and its font: a drawing's texts mostly
// share one style, and its name, folder and memo walk cost more than the
// strokes of a short text.  A drawing closed during the pass forgets it, as
// another drawing's record may come to stand where that one stood.
struct ShxStyleMemo {
    const DwgFile* file;
    int style;
    const DwgShapeFont* font;
};
ShxStyleMemo g_shx_style{};

// Sines and tangents of the last text's angles: texts of a drawing mostly
// share their rotation and obliquing (taken by their bits, so -0 and not a
// number give what the functions give).
struct ShxAngleMemo {
    double angle;
    double sine, cosine;  // of a rotation
    bool set;
};
ShxAngleMemo g_shx_rotation{}, g_shx_oblique{};

bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void TextRotation(double rotation, double* sine, double* cosine)
{
    ShxAngleMemo& m = g_shx_rotation;
    if (!m.set || !SameBits(m.angle, rotation)) {
        m.angle = rotation;
        m.sine = std::sin(rotation);
        m.cosine = std::cos(rotation);
        m.set = true;
    }
    *sine = m.sine;
    *cosine = m.cosine;
}

double ObliqueTangent(double oblique)
{
    ShxAngleMemo& m = g_shx_oblique;
    if (!m.set || !SameBits(m.angle, oblique)) {
        m.angle = oblique;
        m.sine = std::tan(oblique);
        m.set = true;
    }
    return m.sine;
}

void ForgetFontMemos()
{
    g_shx_memo_used = 0;
    g_shx_memo_next = 0;
    g_shx_style = ShxStyleMemo{};
}

int ShxU16(const unsigned char* p)
{
    return p[0] | (p[1] << 8);
}

bool SameNameIgnoringCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) !=
            std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

const DwgShapeDef* ShapeOf(const DwgShapeFont* font, int number)
{
    if (number < font->first || number > font->last) return nullptr;
    const DwgShapeDef* d = &font->shapes[number - font->first];
    return d->bytes ? d : nullptr;
}

// Reads the whole file into the reader's heap; null when it cannot.
unsigned char* ReadWhole(const char* name, long* size)
{
    FILE* f = std::fopen(name, "rb");
    if (!f) return nullptr;
    unsigned char* bytes = nullptr;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long n = std::ftell(f);
        if (n >= kShxHeader && std::fseek(f, 0, SEEK_SET) == 0) {
            bytes = static_cast<unsigned char*>(DwgAlloc(static_cast<size_t>(n)));
            if (bytes &&
                std::fread(bytes, 1, static_cast<size_t>(n), f) != static_cast<size_t>(n)) {
                DwgFree(bytes);
                bytes = nullptr;
            }
            *size = n;
        }
    }
    std::fclose(f);
    return bytes;
}

// A shape's pen commands as the layout gives them for one set of the
// text's parameters: the pen moves already scaled, mirrored and obliqued.
// A text's characters repeat, and a shape that only moves the pen and
// lifts or lowers it is then replayed rather than decoded again; the moves
// are the numbers the decoding gives, so the strokes are the same bits.
enum : unsigned char { kShxPenMove, kShxPenDown, kShxPenUp };
struct ShxPenOp {
    double x, y;
    unsigned char kind;
};
constexpr int kShxGlyphOps = 48;
constexpr int kShxGlyphs = 256;  // by the shape number's low byte
struct ShxGlyph {
    const DwgShapeFont* font;
    const DwgShapeDef* def;
    double width, oblique_tan, scale, unit;
    int generation;  // the bits the layout reads
    long steps;      // commands the decoding took
    int ops;
    bool valid;
    bool unfit;  // being recorded: a command the replay cannot give
    ShxPenOp op[kShxGlyphOps];
};
ShxGlyph g_shx_glyphs[kShxGlyphs];
ShxGlyph* g_shx_recording = nullptr;

constexpr int kShxLayoutBits = 2 | 4 | 16;

void RecordPen(unsigned char kind, double x, double y)
{
    ShxGlyph* g = g_shx_recording;
    if (g->ops == kShxGlyphOps) {
        g->unfit = true;
        return;
    }
    g->op[g->ops++] = ShxPenOp{x, y, kind};
}

// The pen moved by (x, y) text units; the stroke drawn when it is down.
int MoveBy(DwgTextState* s, double x, double y)
{
    double ax = s->pen[0], ay = s->pen[1];
    s->pen[0] += x;
    s->pen[1] += y;
    if (!s->down) return 0;
    double bx = s->pen[0], by = s->pen[1];
    // The ends stay in registers on their way to the pool.
    if (s->sine != 0 || s->cosine != 1) {
        const double rax = ax * s->cosine - ay * s->sine, ray = ax * s->sine + ay * s->cosine;
        const double rbx = bx * s->cosine - by * s->sine, rby = bx * s->sine + by * s->cosine;
        ax = rax, ay = ray, bx = rbx, by = rby;
    }
    ax += s->origin[0];
    ay += s->origin[1];
    bx += s->origin[0];
    by += s->origin[1];
    const double z = s->origin[2];
    return DwgAddSegmentEnds(s->file, ax, ay, z, bx, by, z, s->colour) == 0 ? 0 : DWG_SEGMENT_FAILED;
}

// One move of the pen by (dx, dy) shape units, drawn when the pen is down.
int Move(DwgTextState* s, double dx, double dy)
{
    double x = s->width * dx + s->oblique_tan * dy, y = dy;
    if (s->generation & 2) x = -x;
    if (s->generation & 4) y = -y;
    x *= s->scale * s->unit;
    y *= s->scale * s->unit;
    if (g_shx_recording) RecordPen(kShxPenMove, x, y);
    return MoveBy(s, x, y);
}

void SetPen(DwgTextState* s, bool down)
{
    if (g_shx_recording) RecordPen(down ? kShxPenDown : kShxPenUp, 0, 0);
    s->down = down;
}

// The glyph slot of a shape, and whether it holds that shape for the
// state's layout.
ShxGlyph& GlyphSlot(const DwgTextState* s, const DwgShapeDef* def, int number, bool* held)
{
    ShxGlyph& g = g_shx_glyphs[number & (kShxGlyphs - 1)];
    *held = g.valid && g.def == def && g.font == s->font && SameBits(g.width, s->width) &&
            SameBits(g.oblique_tan, s->oblique_tan) && SameBits(g.scale, s->scale) &&
            SameBits(g.unit, s->unit) && g.generation == (s->generation & kShxLayoutBits);
    return g;
}

int ReplayGlyph(DwgTextState* s, const ShxGlyph& g)
{
    g_shx_steps = g.steps;
    for (int i = 0; i < g.ops; ++i) {
        const ShxPenOp& op = g.op[i];
        if (op.kind == kShxPenMove) {
            const int r = MoveBy(s, op.x, op.y);
            if (r != 0) return r;
        } else {
            s->down = op.kind == kShxPenDown;
        }
    }
    return 0;
}

// A bulge arc of a shape: as |b| <= 1 here, two moves through its midpoint.
int ShapeArc(DwgTextState* s, double dx, double dy, double b)
{
    const double ax = dx / 2 + b * dy / 2, ay = dy / 2 - b * dx / 2;
    const int r = Move(s, ax, ay);
    return r != 0 ? r : Move(s, dx - ax, dy - ay);
}

// Bytes of the command at `at` with its operands, for code 14; never past n.
size_t CommandLength(const unsigned char* b, size_t at, size_t n)
{
    const int code = b[at];
    size_t length = 1;
    switch (code) {
    case 0: return 0;
    case 3:
    case 4:
    case 7: length = 2; break;
    case 8:
    case 10: length = 3; break;
    case 11: length = 6; break;
    case 12: length = 4; break;
    case 9:
    case 13: {
        const size_t step = code == 9 ? 2 : 3;
        size_t i = at + 1;
        while (i + 1 < n && (b[i] != 0 || b[i + 1] != 0)) i += step;
        length = i + 2 - at;
        break;
    }
    default: break;
    }
    return length < n - at ? length : n - at;
}

int DrawDefinition(DwgTextState* s, const DwgShapeDef* def)
{
    const unsigned char* b = def->bytes;
    const size_t n = def->length;
    size_t i = 0;
    // Operands are read inside the definition only: a command cut short
    // ends the shape.
    auto take = [&](int* v, bool is_signed) {
        if (i >= n) return false;
        *v = is_signed ? static_cast<signed char>(b[i]) : b[i];
        ++i;
        return true;
    };
    while (i < n) {
        if (++g_shx_steps > kShxMaxSteps) return 0;
        const int code = b[i++];
        int dx = 0, dy = 0, v = 0, r = 0;
        // The scale, the saved pens and called shapes reach past the shape.
        if (g_shx_recording && code >= 3 && code <= 7) g_shx_recording->unfit = true;
        switch (code) {
        case 0: break;
        case 1: SetPen(s, true); break;
        case 2: SetPen(s, false); break;
        case 3:
            if (!take(&v, false)) return 0;
            if (v != 0) s->scale /= v;
            break;
        case 4:
            if (!take(&v, false)) return 0;
            s->scale *= v;
            break;
        case 5:
            if (s->saved_count < DWG_PEN_STACK) {
                s->saved[s->saved_count][0] = s->pen[0];
                s->saved[s->saved_count][1] = s->pen[1];
                ++s->saved_count;
            }
            break;
        case 6:
            if (s->saved_count > 0) {
                --s->saved_count;
                s->pen[0] = s->saved[s->saved_count][0];
                s->pen[1] = s->saved[s->saved_count][1];
            }
            break;
        case 7: {
            if (!take(&v, false)) return 0;
            if (s->depth >= kShxMaxNesting) break;
            DwgTextState copy = *s;
            ++copy.depth;
            r = DwgDrawShape(&copy, v);
            break;
        }
        case 8:
            if (!take(&dx, true) || !take(&dy, true)) return 0;
            r = Move(s, dx, dy);
            break;
        case 9:
            for (;;) {
                if (!take(&dx, true) || !take(&dy, true)) return 0;
                if (dx == 0 && dy == 0) break;
                r = Move(s, dx, dy);
                if (r != 0) return r;
            }
            break;
        case 10: i = n - i < 2 ? n : i + 2; break;
        case 11: i = n - i < 5 ? n : i + 5; break;
        case 12:
            if (!take(&dx, true) || !take(&dy, true) || !take(&v, true)) return 0;
            r = ShapeArc(s, dx, dy, v / 127.0);
            break;
        case 13:
            for (;;) {
                if (!take(&dx, true) || !take(&dy, true)) return 0;
                if (dx == 0 && dy == 0) break;
                if (!take(&v, true)) return 0;
                r = ShapeArc(s, dx, dy, v / 127.0);
                if (r != 0) return r;
            }
            break;
        case 14:
            if (!(s->generation & 16) && i < n) i += CommandLength(b, i, n);
            break;
        default: {
            // A vector: length in the high nibble, direction in the low.
            static const double kDir[16][2] = {
                {1, 0},  {1, 0.5},   {1, 1},   {0.5, 1},   {0, 1},  {-0.5, 1}, {-1, 1}, {-1, 0.5},
                {-1, 0}, {-1, -0.5}, {-1, -1}, {-0.5, -1}, {0, -1}, {0.5, -1}, {1, -1}, {1, -0.5}};
            const int length = code >> 4;
            r = Move(s, length * kDir[code & 15][0], length * kDir[code & 15][1]);
            break;
        }
        }
        if (r != 0) return r;
    }
    return 0;
}

// The fallback box of a text no font can draw.
int DrawBox(DwgFile* file, const double* p0, double chars, double width, double height,
            double rotation, int colour)
{
    const double w = chars * width * height * 0.85, c = std::cos(rotation), s = std::sin(rotation);
    const double p1[3] = {p0[0] + w * c, p0[1] + w * s, p0[2]};
    const double p2[3] = {p1[0] - height * s, p1[1] + height * c, p0[2]};
    const double p3[3] = {p0[0] - height * s, p0[1] + height * c, p0[2]};
    const double* corners[5] = {p0, p1, p2, p3, p0};
    for (int i = 0; i < 4; ++i)
        if (DwgAddSegment(file, corners[i], corners[i + 1], colour) != 0) return DWG_SEGMENT_FAILED;
    return 0;
}

}  // namespace

void DwgFreeShapeFont(DwgShapeFont* font)
{
    if (!font) return;
    // Another font may come to stand where this one stood.
    for (ShxGlyph& g : g_shx_glyphs)
        if (g.font == font) g.valid = false;
    if (font->shapes) {
        for (int i = 0; i <= font->last - font->first; ++i) DwgFree(font->shapes[i].bytes);
    }
    DwgFree(font->shapes);
    DwgFree(font->name);
    DwgFree(font);
}

int DwgLoadShapeFont(const char* name, DwgShapeFont** out)
{
    if (!name || !out) return DWG_REFUSED;
    *out = nullptr;
    long size = 0;
    unsigned char* file = ReadWhole(name, &size);
    if (!file) return DWG_REFUSED;
    const size_t total = static_cast<size_t>(size);
    auto fail = [&](DwgShapeFont* font) {
        DwgFreeShapeFont(font);
        DwgFree(file);
        return DWG_REFUSED;
    };
    if (std::memcmp(file, "AutoCAD-86 shapes", 17) != 0) return fail(nullptr);
    const int first = ShxU16(file + 24), last = ShxU16(file + 26), count = ShxU16(file + 28);
    if (first > last) return fail(nullptr);
    size_t at = kShxHeader + 4u * static_cast<size_t>(count);
    if (at > total) return fail(nullptr);
    auto* font = static_cast<DwgShapeFont*>(DwgAlloc(sizeof(DwgShapeFont)));
    if (!font) return fail(nullptr);
    font->first = static_cast<uint16_t>(first);
    font->last = static_cast<uint16_t>(last);
    font->shapes = static_cast<DwgShapeDef*>(
        DwgAlloc(sizeof(DwgShapeDef) * static_cast<size_t>(last - first + 1)));
    const size_t name_length = std::strlen(name);
    font->name = static_cast<char*>(DwgAlloc(name_length + 1));
    if (!font->shapes || !font->name) return fail(font);
    std::memcpy(font->name, name, name_length + 1);
    for (int k = 0; k < count; ++k) {
        const unsigned char* entry = file + kShxHeader + 4 * k;
        const int number = ShxU16(entry), length = ShxU16(entry + 2);
        if (number < first || number > last || length == 0 ||
            length > static_cast<long>(total - at))
            return fail(font);
        DwgShapeDef& d = font->shapes[number - first];
        if (d.bytes) return fail(font);  // a number given twice
        d.bytes = static_cast<unsigned char*>(DwgAlloc(static_cast<size_t>(length)));
        if (!d.bytes) return fail(font);
        std::memcpy(d.bytes, file + at, static_cast<size_t>(length));
        d.length = static_cast<uint16_t>(length);
        at += static_cast<size_t>(length);
    }
    const DwgShapeDef* zero = ShapeOf(font, 0);
    if (!zero || zero->length < 4 || zero->bytes[zero->length - 4] == 0) return fail(font);
    font->above = zero->bytes[zero->length - 4];
    font->below = zero->bytes[zero->length - 3];
    if (std::memcmp(file + 18, " 1.0", 4) == 0)
        font->version = 0;
    else if (std::memcmp(file + 18, " 1.1", 4) == 0)
        font->version = 1;
    else
        font->version = -1;
    DwgFree(file);
    *out = font;
    return 0;
}

int DwgFindShapeFont(const char* name, const DwgShapeFont** out)
{
    if (!name || !out) return DWG_REFUSED;
    for (DwgShapeFont** link = &g_shx_cache; *link; link = &(*link)->next) {
        DwgShapeFont* f = *link;
        if (!SameNameIgnoringCase(f->name, name)) continue;
        *link = f->next;
        f->next = g_shx_cache;
        g_shx_cache = f;
        *out = f;
        return 0;
    }
    DwgShapeFont* font = nullptr;
    if (DwgLoadShapeFont(name, &font) != 0) return DWG_REFUSED;
    font->next = g_shx_cache;
    g_shx_cache = font;
    *out = font;
    return 0;
}

int DwgCachedFontCount()
{
    int n = 0;
    for (const DwgShapeFont* f = g_shx_cache; f; f = f->next) ++n;
    return n;
}

void DwgRetainFontCache()
{
    ++g_shx_holders;
}

void DwgReleaseFontCache()
{
    if (g_shx_holders > 0) --g_shx_holders;
    if (g_shx_holders > 0) return;
    ForgetFontMemos();
    while (g_shx_cache) {
        DwgShapeFont* f = g_shx_cache;
        g_shx_cache = f->next;
        DwgFreeShapeFont(f);
    }
}

namespace {

// The font file a style names, with ".shx" added when it has no extension
// and the fallback shape font for a Type 1 font; -1 for other kinds.
int StyleFontName(DwgContext* context, int id, int style, char (&name)[80])
{
    char font[64];
    if (DwgGetStyleFont(context, id, style, font) != 0) return DWG_REFUSED;
    const char* dot = std::strrchr(font, '.');
    // Every text asks: copied rather than formatted.
    const size_t length = strnlen(font, sizeof font - 1);
    if (!dot) {
        std::memcpy(name, font, length);
        std::memcpy(name + length, ".shx", 5);
    } else if (SameNameIgnoringCase(dot + 1, "shx")) {
        std::memcpy(name, font, length);
        name[length] = '\0';
    } else if (SameNameIgnoringCase(dot + 1, "pfb")) {
        std::memcpy(name, "simplex.shx", 12);
    } else {
        return DWG_REFUSED;
    }
    return 0;
}

int ResolveFontName(DwgContext* context, const DwgFile* file, const char* name, char* out,
                    size_t out_size)
{
    const char* use = name;
    // On the stack: every text asks, and a zeroed heap block each time
    // would cost more than the strokes.
    char resolved[kShxPathBytes];
    if (context->path_resolver &&
        context->path_resolver(resolved, sizeof resolved, name, file->path, DWG_RESOLVE_FONT) == 0)
        use = resolved;
    const size_t length = std::strlen(use);
    if (length + 1 > out_size) return DWG_REFUSED;
    std::memcpy(out, use, length + 1);
    return 0;
}

// The shape font of a style, or null.
const DwgShapeFont* StyleShapeFont(DwgContext* context, const DwgFile* file, int style)
{
    if (g_shx_pass && g_shx_style.font && g_shx_style.file == file && g_shx_style.style == style)
        return g_shx_style.font;
    char name[80];
    if (StyleFontName(context, file->id, style, name) != 0) return nullptr;
    const char* base = file->path ? file->path : "";
    const bool memo = g_shx_pass && std::strlen(base) < kShxPathBytes;
    if (memo)
        for (int i = 0; i < g_shx_memo_used; ++i)
            if (std::strcmp(g_shx_memo[i].name, name) == 0 &&
                std::strcmp(g_shx_memo[i].base, base) == 0) {
                g_shx_style = ShxStyleMemo{file, style, g_shx_memo[i].font};
                return g_shx_memo[i].font;
            }
    char path[kShxPathBytes];
    const DwgShapeFont* font = nullptr;
    if (ResolveFontName(context, file, name, path, sizeof path) != 0 ||
        DwgFindShapeFont(path, &font) != 0)
        font = nullptr;
    // Only fonts found are kept: a failure (a missing file, no memory) is
    // tried again by the next text.
    if (memo && font) {
        ShxFontMemo& m = g_shx_memo[g_shx_memo_next];
        std::memcpy(m.name, name, sizeof m.name);
        std::memcpy(m.base, base, std::strlen(base) + 1);
        m.font = font;
        g_shx_memo_next = (g_shx_memo_next + 1) % kShxMemos;
        if (g_shx_memo_used < kShxMemos) ++g_shx_memo_used;
        g_shx_style = ShxStyleMemo{file, style, font};
    }
    return font;
}

}  // namespace

int DwgResolveFontFile(DwgContext* context, int id, int style, char* out, size_t out_size)
{
    DwgFile* file = DwgFindFile(context, id);
    char name[80];
    if (!file || !out || StyleFontName(context, id, style, name) != 0) return DWG_REFUSED;
    return ResolveFontName(context, file, name, out, out_size);
}

void DwgBeginFontPass()
{
    ForgetFontMemos();
    g_shx_pass = true;
}

void DwgEndFontPass()
{
    ForgetFontMemos();
    g_shx_pass = false;
}

void DwgForgetStyleFonts()
{
    g_shx_style = ShxStyleMemo{};
}

int DwgDrawShape(DwgTextState* state, int number)
{
    const DwgShapeDef* def = ShapeOf(state->font, number);
    if (!def) def = ShapeOf(state->font, kShxFallback);
    if (!def) return DWG_REFUSED;
    if (state->depth != 0) return DrawDefinition(state, def);
    g_shx_steps = 0;
    bool held = false;
    ShxGlyph& g = GlyphSlot(state, def, number, &held);
    if (held) return ReplayGlyph(state, g);
    g.valid = false;
    g.unfit = false;
    g.ops = 0;
    g_shx_recording = &g;
    const int r = DrawDefinition(state, def);
    g_shx_recording = nullptr;
    if (r == 0 && !g.unfit) {
        g.font = state->font;
        g.def = def;
        g.width = state->width;
        g.oblique_tan = state->oblique_tan;
        g.scale = state->scale;
        g.unit = state->unit;
        g.generation = state->generation & kShxLayoutBits;
        g.steps = g_shx_steps;
        g.valid = true;
    }
    return r;
}

int DwgDrawShapeString(DwgTextState* state, const DwgText& text)
{
    const auto* t = reinterpret_cast<const unsigned char*>(text.text);
    const size_t n = t ? text.length : 0;
    const bool v10 = state->font->version == 0;
    int r = 0;
    for (size_t i = 0; i < n && r == 0;) {
        if (t[i] == '%' && i + 2 < n && t[i + 1] == '%') {
            const unsigned char c = t[i + 2];
            i += 3;
            if (std::isdigit(c)) {
                long number = c - '0';
                while (i < n && std::isdigit(t[i])) {
                    number = number * 10 + (t[i] - '0');
                    if (number > 65535) number = 65535;
                    ++i;
                }
                r = DwgDrawShape(state, static_cast<int>(number));
                continue;
            }
            int shape = -1;
            switch (std::tolower(c)) {
            case '%': shape = 37; break;
            case 'c': shape = v10 ? 129 : 258; break;
            case 'd': shape = v10 ? 127 : 256; break;
            case 'p': shape = v10 ? 128 : 257; break;
            default: break;
            }
            if (shape >= 0) DwgDrawShape(state, shape);  // its failure is not counted
            continue;
        }
        r = DwgDrawShape(state, t[i]);
        ++i;
    }
    return r;
}

int DwgDrawText(DwgFile* file, const DwgEntity* e, int colour)
{
    DwgContext* context = file->context;
    const double* insertion;
    double height, rotation, width, oblique;
    int style, generation;
    const DwgText* text;
    // Text and attribute bodies carry the same placement fields.
    const auto take = [&](const auto& b) {
        insertion = b.insertion;
        height = b.height;
        rotation = b.rotation;
        width = b.width;
        oblique = b.oblique;
        style = b.style;
        generation = b.generation;
    };
    if (e->type == DWG_TEXT) {
        take(e->body.text);
        text = &e->body.text.text;
    } else {
        take(e->body.attribute);
        text = &e->body.attribute.texts[e->type == DWG_ATTDEF ? 2 : 0];
    }
    const int depth = DwgCoordDepth();
    const DwgShapeFont* font = StyleShapeFont(context, file, style);
    if (!font) {
        if (text->length > 0 && DwgPushCoords() == 0) {
            DwgMultiplyCoords(DwgEntityCoords(e->extrusion));
            DrawBox(file, insertion, text->length, width, height, rotation, colour);
            while (DwgCoordDepth() > depth) DwgPopCoords();
        }
        return DwgError(context, DWG_ERR_FONT);
    }
    const auto* styles = static_cast<const DwgStyleEntry*>(file->entries[DWG_STYLE]);
    if (styles && style < file->held[DWG_STYLE] && (styles[style].mode & 4)) generation |= 16;
    if (text->length == 0 || !text->text) return 0;
    if (DwgNeedsEntityCoords(e->extrusion)) {
        if (DwgPushCoords() != 0) return DWG_REFUSED;
        DwgMultiplyCoords(DwgEntityCoords(e->extrusion));
    }
    DwgTextState s{};
    std::memcpy(s.origin, insertion, sizeof s.origin);
    s.scale = height;
    s.unit = 1.0 / font->above;
    TextRotation(rotation, &s.sine, &s.cosine);
    s.width = width;
    s.oblique_tan = ObliqueTangent(oblique);
    s.generation = generation;
    s.down = true;
    s.colour = colour;
    s.file = file;
    s.font = font;
    const int r = DwgDrawShapeString(&s, *text);
    while (DwgCoordDepth() > depth) DwgPopCoords();
    return r;
}
