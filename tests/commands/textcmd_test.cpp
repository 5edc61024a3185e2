// The Text command in the running program, its outlines held against
// FreeType's own decomposition of the DejaVu glyphs (read here, unscaled):
// the platform's native records, the parser, the curves (every segment's
// samples on them), faces and holes (count, nesting, exact Green areas),
// solids, the dialog's fields, failures and the allocation sweep.
#include "cmd_fixture.h"

#include "commands/textcmd.h"
#include "core/globals.h"
#include "document/mesh.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/curve/kv_closest.h"
#include "platform/charset.h"
#include "platform/glyphout.h"
#include "platform/test.h"
#include "platform/win.h"

#include "bront_test_paths.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <functional>
#include <string>
#include <vector>

namespace textcmd_test {

using cmdtest::CommandTest;

// FreeType's segments of one contour, design units: kind 1 line (p0, p1),
// 2 conic (p0, control, p1).
struct FtSeg {
    int kind;
    double p[6];
};
using FtContour = std::vector<FtSeg>;

struct FtGlyph {
    std::vector<FtContour> contours;
    double advance = 0;
};

// The outline of a code point of DejaVu Sans, unscaled and unhinted.
class FtFont {
public:
    FtFont()
    {
        const char* env = getenv("BRONT_FONT_DIR");
        const std::string dir = env && *env ? env : "/usr/share/fonts/truetype/dejavu";
        ok_ = FT_Init_FreeType(&lib_) == 0 &&
              FT_New_Face(lib_, (dir + "/DejaVuSans.ttf").c_str(), 0, &face_) == 0;
    }
    ~FtFont()
    {
        if (face_) FT_Done_Face(face_);
        if (lib_) FT_Done_FreeType(lib_);
    }
    FtFont(const FtFont&) = delete;
    FtFont& operator=(const FtFont&) = delete;
    bool ok() const { return ok_; }
    int Em() const { return face_->units_per_EM; }
    FtGlyph Glyph(unsigned cp)
    {
        FtGlyph g;
        FT_Load_Glyph(face_, FT_Get_Char_Index(face_, cp), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
        g.advance = (double)face_->glyph->metrics.horiAdvance;
        FT_Outline_Funcs f = {};
        f.move_to = [](const FT_Vector* to, void* u) {
            auto* gg = static_cast<FtGlyph*>(u);
            gg->contours.emplace_back();
            gg->contours.back().push_back({0, {(double)to->x, (double)to->y, 0, 0, 0, 0}});
            return 0;
        };
        f.line_to = [](const FT_Vector* to, void* u) {
            auto& c = static_cast<FtGlyph*>(u)->contours.back();
            const double* e = End(c.back());
            c.push_back({1, {e[0], e[1], (double)to->x, (double)to->y, 0, 0}});
            return 0;
        };
        f.conic_to = [](const FT_Vector* k, const FT_Vector* to, void* u) {
            auto& c = static_cast<FtGlyph*>(u)->contours.back();
            const double* e = End(c.back());
            c.push_back(
                {2, {e[0], e[1], (double)k->x, (double)k->y, (double)to->x, (double)to->y}});
            return 0;
        };
        f.cubic_to = [](const FT_Vector*, const FT_Vector*, const FT_Vector*, void*) { return 1; };
        // Decomposed at twice the size, so that the implied midpoints come
        // out exact in FreeType's integer arithmetic, then halved.
        FT_Matrix twice = {0x20000, 0, 0, 0x20000};
        FT_Outline_Transform(&face_->glyph->outline, &twice);
        FT_Outline_Decompose(&face_->glyph->outline, &f, &g);
        for (auto& c : g.contours) {
            c.erase(c.begin());  // the move's placeholder
            for (FtSeg& s : c)
                for (double& v : s.p) v *= 0.5;
        }
        // A contour of a lone point ("u" has one, decomposed as a line back
        // to itself) outlines nothing.
        std::erase_if(g.contours, [](const FtContour& c) {
            for (const FtSeg& s : c)
                if (s.kind != 1 || s.p[0] != s.p[2] || s.p[1] != s.p[3]) return false;
            return true;
        });
        return g;
    }
    // Contours whose first and last points are both off the curve (their
    // walk starts at a midpoint).
    int OffCurveStarts(unsigned cp)
    {
        FT_Load_Glyph(face_, FT_Get_Char_Index(face_, cp), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
        const FT_Outline& o = face_->glyph->outline;
        int n = 0;
        for (int c = 0, first = 0; c < o.n_contours; first = o.contours[c++] + 1)
            n += FT_CURVE_TAG(o.tags[first]) != FT_CURVE_TAG_ON &&
                 FT_CURVE_TAG(o.tags[o.contours[c]]) != FT_CURVE_TAG_ON;
        return n;
    }
    static const double* End(const FtSeg& s) { return s.kind == 2 ? s.p + 4 : s.kind == 1 ? s.p + 2 : s.p; }

private:
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
    bool ok_ = false;
};

// Point t of a segment given as kind and six doubles.
void SegPoint(int kind, const double* p, double t, double* out)
{
    if (kind == 2) {
        const double u = 1 - t;
        out[0] = u * u * p[0] + 2 * u * t * p[2] + t * t * p[4];
        out[1] = u * u * p[1] + 2 * u * t * p[3] + t * t * p[5];
    } else {
        out[0] = (1 - t) * p[0] + t * p[2];
        out[1] = (1 - t) * p[1] + t * p[3];
    }
}

// Exact signed area of a closed run of segments: (x y' - y x') / 2 is a
// cubic in t, so three Gauss points integrate it exactly.
template <class Seg>
double GreenArea(const std::vector<Seg>& segs)
{
    const double gx[3] = {0.5 - 0.5 * std::sqrt(0.6), 0.5, 0.5 + 0.5 * std::sqrt(0.6)};
    const double gw[3] = {5.0 / 18, 8.0 / 18, 5.0 / 18};
    double a = 0;
    for (const Seg& s : segs)
        for (int i = 0; i < 3; ++i) {
            double P[2], D[2];
            SegPoint(s.kind, s.p, gx[i], P);
            if (s.kind == 2) {
                const double t = gx[i];
                D[0] = 2 * (1 - t) * (s.p[2] - s.p[0]) + 2 * t * (s.p[4] - s.p[2]);
                D[1] = 2 * (1 - t) * (s.p[3] - s.p[1]) + 2 * t * (s.p[5] - s.p[3]);
            } else {
                D[0] = s.p[2] - s.p[0];
                D[1] = s.p[3] - s.p[1];
            }
            a += gw[i] * 0.5 * (P[0] * D[1] - P[1] * D[0]);
        }
    return a;
}

// Distance from q to a segment: dense samples, then golden section.
double SegDistance(int kind, const double* p, const double* q)
{
    auto d = [&](double t) {
        double P[2];
        SegPoint(kind, p, t, P);
        return std::hypot(P[0] - q[0], P[1] - q[1]);
    };
    int best = 0;
    for (int i = 1; i <= 64; ++i)
        if (d(i / 64.0) < d(best / 64.0)) best = i;
    double lo = std::max(0.0, (best - 1) / 64.0), hi = std::min(1.0, (best + 1) / 64.0);
    for (int it = 0; it < 100; ++it) {
        const double m1 = lo + (hi - lo) * 0.382, m2 = lo + (hi - lo) * 0.618;
        (d(m1) < d(m2) ? hi : lo) = d(m1) < d(m2) ? m2 : m1;
    }
    return std::min({d(lo), d(0), d(1)});
}

// Largest distance from a's samples to the nearest segment of b.
template <class A, class B>
double OneWayGap(const std::vector<A>& a, const std::vector<B>& b, double scale_a)
{
    double worst = 0;
    for (const A& s : a)
        for (int i = 0; i <= 4; ++i) {
            double P[2];
            SegPoint(s.kind, s.p, i / 4.0, P);
            P[0] *= scale_a, P[1] *= scale_a;
            double best = 1e300;
            for (const B& t : b) best = std::min(best, SegDistance(t.kind, t.p, P));
            worst = std::max(worst, best);
        }
    return worst;
}

std::vector<TEXTSEGMENT> Segments(const TEXTCONTOUR* c)
{
    const auto* s = static_cast<const TEXTSEGMENT*>(c->segments.data);
    return std::vector<TEXTSEGMENT>(s, s + c->segments.count);
}

// The signed area a spline sweeps seen along z, (x y' - y x') / 2 by
// five-point Gauss on every knot span (a polynomial span is integrated
// exactly; the kernel's own area routine is not used).
double SplineArea(KV_SPLINE* bs)
{
    const double x[5] = {-0.9061798459386640, -0.5384693101056831, 0.0, 0.5384693101056831,
                         0.9061798459386640};
    const double w[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889,
                         0.4786286704993665, 0.2369268850561891};
    double a = 0;
    for (KV_NODE* k = bs->node0; k != bs->noden; k = k->next) {
        const double t0 = *k->t, t1 = *k->next->t;
        if (t1 <= t0) continue;
        for (int i = 0; i < 5; ++i) {
            double P[3], D[3];
            kv_eval1_1(0.5 * (t0 + t1) + 0.5 * (t1 - t0) * x[i], (KV_OB*)bs, P, D);
            a += w[i] * 0.5 * (t1 - t0) * 0.5 * (P[0] * D[1] - P[1] * D[0]);
        }
    }
    return a;
}

// The signed area of a face's loops from its edges' 3-D curves seen along z.
double FaceArea(KV_FACE* f, int* holes)
{
    double sum = 0;
    *holes = 0;
    KV_BOUNDARY* b = f->ob;
    do {
        if (b->btype == 1) ++*holes;
        KV_TEDGE* te = b->te0;
        do {
            double part = 0;
            if (te->edge && te->edge->rec == KV_CURVE_ID) {
                KV_CURVE* c = (KV_CURVE*)te->edge;
                KV_SPLINE* s = c->bs0;
                for (int i = 0; i < c->nbs; ++i, s = s->next) part += SplineArea(s);
            } else if (te->edge) {
                part = SplineArea((KV_SPLINE*)te->edge);
            }
            sum += te->revedge ? -part : part;
            te = te->next;
        } while (te != b->te0);
        b = b->next;
    } while (b != f->ob);
    return std::fabs(sum);
}

// The glyph's area from FreeType's segments, in model units at height 10.
double GlyphArea(FtFont& font, unsigned cp)
{
    double a = 0;
    for (const FtContour& c : font.Glyph(cp).contours) a += GreenArea(c);
    const double s = 10.0 / font.Em();
    return std::fabs(a) * s * s;
}

class TextCommandTest : public CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        InitTextSettings();
        ASSERT_TRUE(font_.ok());
    }
    void TearDown() override
    {
        TextFailAt(0);
        CommandTest::TearDown();
    }
    // Runs Text with the dialog answered: text, output and geometry kinds,
    // then OK (or Cancel); `more` fills further fields first.
    int RunText(const char* text, int output, int geometry, std::string* console = nullptr,
                std::function<void(HWND)> more = {}, bool ok = true)
    {
        headless::AnswerNextDialog([=](HWND d) {
            SetDlgItemText(d, kTextField, text);
            SendDlgItemMessage(d, kTextCurvesRadio + output, BM_CLICK, 0, 0);
            SendDlgItemMessage(d, kTextSplinesRadio + geometry, BM_CLICK, 0, 0);
            if (more) more(d);
            SendMessage(d, WM_COMMAND, MAKEWPARAM(ok ? IDOK : IDCANCEL, BN_CLICKED), 0);
        });
        return Run("Text", nullptr, console);
    }
    // The headers the last run added, oldest first.
    std::vector<HEADER*> Added(HEADER* before)
    {
        std::vector<HEADER*> out;
        for (HEADER* h = FirstHeader; h && h != before; h = h->next) out.insert(out.begin(), h);
        return out;
    }
    // The glyph of a byte as the platform hands it out, parsed at scale 1.
    void NativeGlyph(unsigned char ch, TEXTGLYPH* g, double offset = 0)
    {
        LOGFONT lf{};
        lf.lfHeight = -font_.Em();
        lf.lfWeight = FW_NORMAL;
        snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "DejaVu Sans");
        HDC dc = GetDC(MainWindow);
        HFONT f = CreateFontIndirect(&lf);
        HGDIOBJ old = SelectObject(dc, f);
        const MAT2 id = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
        GLYPHMETRICS gm;
        const DWORD n = GetGlyphOutline(dc, ch, GGO_NATIVE, &gm, 0, nullptr, &id);
        std::vector<uint8_t> buf(n == GDI_ERROR ? 0 : n);
        InitTextGlyph(g, ch, offset);
        if (n != GDI_ERROR && n > 0) {
            EXPECT_EQ(GetGlyphOutline(dc, ch, GGO_NATIVE, &gm, n, buf.data(), &id), n);
            EXPECT_EQ(ParseTextOutline(buf.data(), n, 1.0, g), 1);
        }
        SelectObject(dc, old);
        DeleteObject(f);
        ReleaseDC(MainWindow, dc);
    }
    FtFont font_;
};

// The platform's native records against FreeType: same contours, same
// exact areas, every sample of either within 1e-9 design units of the other.
TEST_F(TextCommandTest, NativeOutlinesAreFreeTypesOutlines)
{
    const unsigned char chars[] = {'I', 'O', 'B', '8', '%', 'i', 0xA9, 0xE9, 'S', 'g'};
    for (unsigned char ch : chars) {
        const unsigned cp = ch == 0xA9 ? 0xA9u : ch == 0xE9 ? 0xE9u : ch;
        const FtGlyph ft = font_.Glyph(cp);
        TEXTGLYPH g;
        NativeGlyph(ch, &g);
        ASSERT_EQ(g.contours.count, (int)ft.contours.size()) << ch;
        for (int i = 0; i < g.contours.count; ++i) {
            const auto mine = Segments(static_cast<TEXTCONTOUR*>(GetListItem(&g.contours, i)));
            const FtContour& theirs = ft.contours[(size_t)i];
            // The native form leaves a closing line implicit.
            std::vector<TEXTSEGMENT> closed = mine;
            const TEXTCONTOUR* c = static_cast<TEXTCONTOUR*>(GetListItem(&g.contours, i));
            const double* e = closed.back().kind == 2 ? closed.back().p + 4 : closed.back().p + 2;
            closed.push_back({1, {e[0], e[1], c->start[0], c->start[1], 0, 0}});
            const double a = GreenArea(theirs);
            EXPECT_NEAR(GreenArea(closed), a, 1e-9 * std::fabs(a)) << ch << " contour " << i;
            EXPECT_LT(OneWayGap(theirs, closed, 1.0), 1e-9) << ch << " contour " << i;
            EXPECT_LT(OneWayGap(closed, theirs, 1.0), 1e-9) << ch << " contour " << i;
        }
        FreeTextGlyph(&g);
    }
    // A blank has no outline: size 0, its advance in the metrics.
    TEXTGLYPH blank;
    NativeGlyph(' ', &blank);
    EXPECT_EQ(blank.contours.count, 0);
    FreeTextGlyph(&blank);
}

// Every printable byte of the code page: the native contours' count and
// exact areas are FreeType's.
TEST_F(TextCommandTest, EveryCodePageGlyphHasFreeTypesAreas)
{
    for (int b = 0x21; b <= 0xFF; ++b) {
        if (!plat::Cp1252Printable((unsigned char)b)) continue;
        const unsigned cp = plat::Cp1252CodePoint((unsigned char)b);
        const FtGlyph ft = font_.Glyph(cp);
        TEXTGLYPH g;
        NativeGlyph((unsigned char)b, &g);
        ASSERT_EQ(g.contours.count, (int)ft.contours.size()) << b;
        for (int i = 0; i < g.contours.count; ++i) {
            const auto* c = static_cast<TEXTCONTOUR*>(GetListItem(&g.contours, i));
            std::vector<TEXTSEGMENT> closed = Segments(c);
            const double* e = closed.back().kind == 2 ? closed.back().p + 4 : closed.back().p + 2;
            closed.push_back({1, {e[0], e[1], c->start[0], c->start[1], 0, 0}});
            const double a = GreenArea(ft.contours[(size_t)i]);
            EXPECT_NEAR(GreenArea(closed), a, 1e-9 * std::fabs(a)) << b << " contour " << i;
        }
        FreeTextGlyph(&g);
    }
}

// No glyph of the code page has a contour starting off the curve, so the
// reader is asked for code points beyond it: U+0298 and U+0463 have
// contours whose first and last points are both off (the walk starts at
// their midpoint), U+0221 one whose first point alone is.
TEST_F(TextCommandTest, ContoursStartingOffTheCurve)
{
    const char* env = getenv("BRONT_FONT_DIR");
    const std::string path =
        std::string(env && *env ? env : "/usr/share/fonts/truetype/dejavu") + "/DejaVuSans.ttf";
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    fclose(f);
    plat::OutlineFace* face = plat::OpenOutlineFace(bytes.data(), bytes.size());
    ASSERT_NE(face, nullptr);
    EXPECT_GT(font_.OffCurveStarts(0x298), 0);
    EXPECT_GT(font_.OffCurveStarts(0x463), 0);
    for (unsigned cp : {0x298u, 0x463u, 0x221u}) {
        GLYPHMETRICS gm;
        const DWORD n = plat::NativeGlyphOutline(face, cp, 1.0, &gm, 0, nullptr);
        ASSERT_NE(n, GDI_ERROR);
        std::vector<uint8_t> buf(n);
        ASSERT_EQ(plat::NativeGlyphOutline(face, cp, 1.0, &gm, n, buf.data()), n);
        TEXTGLYPH g;
        InitTextGlyph(&g, 0, 0);
        ASSERT_EQ(ParseTextOutline(buf.data(), n, 1.0, &g), 1);
        const FtGlyph ft = font_.Glyph(cp);
        ASSERT_EQ(g.contours.count, (int)ft.contours.size()) << cp;
        for (int i = 0; i < g.contours.count; ++i) {
            const auto* c = static_cast<TEXTCONTOUR*>(GetListItem(&g.contours, i));
            std::vector<TEXTSEGMENT> closed = Segments(c);
            const double* e = closed.back().kind == 2 ? closed.back().p + 4 : closed.back().p + 2;
            closed.push_back({1, {e[0], e[1], c->start[0], c->start[1], 0, 0}});
            const FtContour& theirs = ft.contours[(size_t)i];
            const double a = GreenArea(theirs);
            EXPECT_NEAR(GreenArea(closed), a, 1e-9 * std::fabs(a)) << cp << " contour " << i;
            EXPECT_LT(OneWayGap(theirs, closed, 1.0), 1e-9) << cp << " contour " << i;
            EXPECT_LT(OneWayGap(closed, theirs, 1.0), 1e-9) << cp << " contour " << i;
        }
        FreeTextGlyph(&g);
    }
    plat::CloseOutlineFace(face);
}

// The parser on hand-made records: scale and offset, 16.16 with negative
// values, implied midpoints, skipped record types, and counts that run past
// their polygon or the buffer.
TEST_F(TextCommandTest, ParserReadsTheRecords)
{
    std::vector<uint8_t> b;
    auto u32 = [&](uint32_t v) { for (int k = 0; k < 4; ++k) b.push_back((uint8_t)(v >> (8 * k))); };
    auto u16 = [&](unsigned v) { b.push_back((uint8_t)v); b.push_back((uint8_t)(v >> 8)); };
    auto fx = [&](double v) { u32((uint32_t)(int32_t)std::lround(v * 65536)); };
    u32(16 + 12 + 28 + 12);
    u32(TT_POLYGON_TYPE);
    fx(1024), fx(0);
    u16(TT_PRIM_LINE), u16(1), fx(-1.5), fx(0);
    u16(TT_PRIM_QSPLINE), u16(3), fx(0), fx(100), fx(100), fx(200), fx(1024), fx(-2.25);
    u16(TT_PRIM_CSPLINE), u16(1), fx(7), fx(7);
    TEXTGLYPH g;
    InitTextGlyph(&g, 'x', 100);
    ASSERT_EQ(ParseTextOutline(b.data(), b.size(), 10.0 / 2048, &g), 1);
    ASSERT_EQ(g.contours.count, 1);
    const auto* c = static_cast<TEXTCONTOUR*>(GetListItem(&g.contours, 0));
    const double s = 10.0 / 2048;
    EXPECT_DOUBLE_EQ(c->start[0], 1124 * s);  // (1024 + offset) x height / EM
    EXPECT_DOUBLE_EQ(c->start[1], 0);
    const auto segs = Segments(c);
    ASSERT_EQ(segs.size(), 3u);
    const double want[3][6] = {{1124 * s, 0, 98.5 * s, 0, 0, 0},
                               {98.5 * s, 0, 100 * s, 100 * s, 150 * s, 150 * s},
                               {150 * s, 150 * s, 200 * s, 200 * s, 1124 * s, -2.25 * s}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(segs[(size_t)i].kind, i == 0 ? 1 : 2);
        for (int k = 0; k < (i == 0 ? 4 : 6); ++k)
            EXPECT_NEAR(segs[(size_t)i].p[k], want[i][k], 1e-15) << i << " " << k;
    }
    FreeTextGlyph(&g);
    // Counts past the end: the header's size, a record's point count, a
    // header cut short.
    const std::vector<std::pair<size_t, uint8_t>> breaks = {{0, 200}, {18, 9}, {0, 15}};
    for (const auto& [at, v] : breaks) {
        std::vector<uint8_t> bad = b;
        bad[at] = v;
        TEXTGLYPH x;
        InitTextGlyph(&x, 'x', 0);
        EXPECT_EQ(ParseTextOutline(bad.data(), bad.size(), 1.0, &x), 0) << at;
        FreeTextGlyph(&x);
    }
    TEXTGLYPH cut;
    InitTextGlyph(&cut, 'x', 0);
    EXPECT_EQ(ParseTextOutline(b.data(), 10, 1.0, &cut), 0);
    FreeTextGlyph(&cut);
}

// A contour from a table of segments (x, y pairs), starting at the first
// segment's start.
struct HandContour {
    TEXTCONTOUR c = {};
    explicit HandContour(const std::vector<TEXTSEGMENT>& segs)
    {
        InitList(&c.segments, (int)sizeof(TEXTSEGMENT), 1000);
        for (const TEXTSEGMENT& s : segs) AddListItem(&c.segments, &s);
        if (!segs.empty()) c.start[0] = segs[0].p[0], c.start[1] = segs[0].p[1];
    }
    ~HandContour() { FreeList(&c.segments); }
    HandContour(const HandContour&) = delete;
    HandContour& operator=(const HandContour&) = delete;
};

// The curve rules: lines within 1e-4 skipped, a quadratic whose ends meet
// skipped, one whose control point sits on an end drops the contour, the
// closing line added unless the ends meet, member k on [k, k + 1].
TEST_F(TextCommandTest, CurveRulesForDegenerateSegments)
{
    struct Row {
        const char* name;
        std::vector<TEXTSEGMENT> segs;
        int members;  // -1: no curve
    };
    const Row rows[] = {
        {"open square closed by a line",
         {{1, {0, 0, 1, 0}}, {1, {1, 0, 1, 1}}, {1, {1, 1, 0, 1}}},
         4},
        {"closed square, no closing line", {{1, {0, 0, 1, 0}}, {1, {1, 0, 1, 1}}, {1, {1, 1, 0, 1}}, {1, {0, 1, 0, 0}}}, 4},
        {"a line of 1e-4 skipped",
         {{1, {0, 0, 1, 0}}, {1, {1, 0, 1.0001, 0.00005}}, {1, {1.0001, 0.00005, 1, 1}},
          {1, {1, 1, 0, 1}}},
         4},
        {"a line of 2e-4 kept",
         {{1, {0, 0, 1, 0}}, {1, {1, 0, 1.0002, -0.0002}}, {1, {1.0002, -0.0002, 1, 1}},
          {1, {1, 1, 0, 1}}},
         5},
        {"a quadratic whose ends meet skipped",
         {{1, {0, 0, 1, 0}}, {2, {1, 0, 2, 0.5, 1, 0}}, {1, {1, 0, 1, 1}}, {1, {1, 1, 0, 1}}},
         4},
        {"control on the start", {{1, {0, 0, 1, 0}}, {2, {1, 0, 1, 0, 1, 1}}, {1, {1, 1, 0, 1}}}, -1},
        {"control on the end", {{1, {0, 0, 1, 0}}, {2, {1, 0, 1, 1, 1, 1}}, {1, {1, 1, 0, 1}}}, -1},
        {"nothing but zero lines", {{1, {0, 0, 0, 0}}, {1, {0, 0, 0.00001, 0}}}, -1},
        {"no segments", {}, -1},
    };
    for (const Row& r : rows) {
        HandContour h(r.segs);
        KV_CURVE* crv = TextContourCurve(&h.c);
        if (r.members == -1) {
            EXPECT_EQ(crv, nullptr) << r.name;
            if (crv) kv_crv_free(&crv);
            continue;
        }
        ASSERT_NE(crv, nullptr) << r.name;
        EXPECT_EQ(crv->form, 1) << r.name;
        EXPECT_EQ(kv_check((KV_OB*)crv), 0) << r.name;
        EXPECT_EQ(crv->nbs, r.members) << r.name;
        KV_SPLINE* bs = crv->bs0;
        for (int k = 0; k < crv->nbs; ++k, bs = bs->next) {
            EXPECT_EQ(*bs->node0->t, k) << r.name;
            EXPECT_EQ(*bs->noden->t, k + 1) << r.name;
        }
        kv_crv_free(&crv);
    }
}

// "O" as curves: two closed curves, every FreeType segment's samples on
// one of them within 1e-9 x height; "I I": the blank only advances.
TEST_F(TextCommandTest, CurvesFollowTheOutline)
{
    const double h = 10, s = h / font_.Em();
    HEADER* before = FirstHeader;
    ASSERT_EQ(RunText("O I", 0, 0), 1);
    const auto made = Added(before);
    ASSERT_EQ(made.size(), 3u);
    const FtGlyph o = font_.Glyph('O'), i = font_.Glyph('I');
    const double off_i = (o.advance + font_.Glyph(' ').advance);
    for (size_t k = 0; k < made.size(); ++k) {
        KV_OB* ob = GetObjectKvObject(made[k]);
        ASSERT_NE(ob, nullptr);
        EXPECT_EQ(ob->rec, KV_CURVE_ID);
        EXPECT_EQ(((KV_CURVE*)ob)->form, 1);
        EXPECT_EQ(kv_check(ob), 0);
        const FtContour& c = k < 2 ? o.contours[k] : i.contours[0];
        const double dx = k < 2 ? 0 : off_i;
        for (const FtSeg& seg : c)
            for (int q = 0; q <= 4; ++q) {
                double P[3] = {0, 0, 0};
                SegPoint(seg.kind, seg.p, q / 4.0, P);
                P[0] = (P[0] + dx) * s, P[1] *= s;
                double t = 0, Q[3];
                ASSERT_EQ(kv_crv_closest_param(ob, P, 0, &t), 0);
                kv_eval1_0(t, ob, Q);
                EXPECT_LT(std::hypot(Q[0] - P[0], Q[1] - P[1]), 1e-9 * h) << k;
                EXPECT_EQ(Q[2], 0);
            }
        // And back: samples of every member on FreeType's segments.
        FtContour scaled = c;
        for (FtSeg& seg : scaled)
            for (int q = 0; q < 6; q += 2) seg.p[q] = (seg.p[q] + dx) * s, seg.p[q + 1] *= s;
        KV_SPLINE* bs = ((KV_CURVE*)ob)->bs0;
        for (int m = 0; m < ((KV_CURVE*)ob)->nbs; ++m, bs = bs->next) {
            const double t0 = *bs->node0->t, t1 = *bs->noden->t;
            for (int q = 0; q <= 32; ++q) {
                double Q[3];
                kv_eval1_0(t0 + (t1 - t0) * q / 32, (KV_OB*)bs, Q);
                double best = 1e300;
                for (const FtSeg& seg : scaled) best = std::min(best, SegDistance(seg.kind, seg.p, Q));
                EXPECT_LT(best, 1e-9 * h) << k << " member " << m;
            }
        }
    }
}

// Faces: count, holes (the innermost outer contour takes each hole: the
// C of the copyright sign stands inside the ring's hole) and the exact
// area of each glyph.
TEST_F(TextCommandTest, FacesWithHoles)
{
    struct Row {
        unsigned char ch;
        int faces, holes;
    };
    const Row rows[] = {{'O', 1, 1}, {'B', 1, 2}, {'8', 1, 2}, {'%', 3, 2},
                        {0xA9, 2, 1}, {0xE9, 2, 1}, {'i', 2, 0}, {'I', 1, 0}};
    for (const Row& r : rows) {
        HEADER* before = FirstHeader;
        const char text[2] = {(char)r.ch, 0};
        ASSERT_EQ(RunText(text, 1, 0), 1) << r.ch;
        const auto made = Added(before);
        ASSERT_EQ((int)made.size(), r.faces) << r.ch;
        int holes = 0;
        double area = 0;
        for (HEADER* hd : made) {
            KV_OB* ob = GetObjectKvObject(hd);
            ASSERT_EQ(ob->rec, KV_FACE_ID) << r.ch;
            EXPECT_EQ(kv_check(ob), 0) << r.ch;
            int n = 0;
            area += FaceArea((KV_FACE*)ob, &n);
            holes += n;
        }
        EXPECT_EQ(holes, r.holes) << r.ch;
        const double want = GlyphArea(font_, r.ch);
        // Faces with holes come within 3e-4: the hole's edges are the
        // kernel's pull-back of the curve (tolerance 1e-6), not the curve.
        EXPECT_NEAR(area, want, 1e-9 * want) << r.ch;
    }
}

// Solids along (0, 0, depth): one closed shell per outer contour; seen
// along z its side faces vanish and its base and top each cover the
// glyph's exact area.
TEST_F(TextCommandTest, SolidsOfTheDepth)
{
    struct Row {
        unsigned char ch;
        int solids;
    };
    const Row rows[] = {{'O', 1}, {'B', 1}, {'i', 2}};
    for (const Row& r : rows) {
        HEADER* before = FirstHeader;
        const char text[2] = {(char)r.ch, 0};
        ASSERT_EQ(RunText(text, 2, 0), 1) << r.ch;
        const auto made = Added(before);
        ASSERT_EQ((int)made.size(), r.solids) << r.ch;
        double projected = 0;
        for (HEADER* hd : made) {
            KV_OB* ob = GetObjectKvObject(hd);
            ASSERT_EQ(ob->rec, KV_SHELL_ID) << r.ch;
            EXPECT_EQ(kv_check(ob), 0) << r.ch;
            EXPECT_NE(((KV_SHELL*)ob)->outer, 0) << r.ch;
            KV_FACE* f = ((KV_SHELL*)ob)->face0;
            do {
                int holes = 0;
                projected += FaceArea(f, &holes);
                f = f->next;
            } while (f && f != ((KV_SHELL*)ob)->face0);
        }
        const double want = GlyphArea(font_, r.ch);
        EXPECT_NEAR(projected, 2 * want, 1e-9 * want) << r.ch;
    }
}

// "Create Both": a kernel object and a mesh per contour, one console line
// per mesh; the mesh spans z in [0, depth] and encloses area x depth within
// the mesher's chord error.
TEST_F(TextCommandTest, SolidsAndMeshes)
{
    HEADER* before = FirstHeader;
    std::string text;
    ASSERT_EQ(RunText("O", 2, 2, &text,
                      [](HWND d) { SetDlgItemText(d, kTextDepthField, "3"); }),
              1);
    const auto made = Added(before);
    ASSERT_EQ(made.size(), 2u);
    KV_OB* solid = nullptr;
    MESHOBJ* mesh = nullptr;
    for (HEADER* hd : made) {
        if (MESHOBJ* m = AsMesh(hd))
            mesh = m;
        else
            solid = GetObjectKvObject(hd);
    }
    ASSERT_NE(solid, nullptr);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(solid->rec, KV_SHELL_ID);
    EXPECT_NE(text.find("O " + std::to_string(mesh->npoints) + " points " +
                        std::to_string(mesh->nfaces) + " faces\n"),
              std::string::npos)
        << text;
    double vol = 0, zmin = 1e300, zmax = -1e300;
    for (int i = 0; i < mesh->npoints; ++i) {
        zmin = std::min(zmin, mesh->points[3 * i + 2]);
        zmax = std::max(zmax, mesh->points[3 * i + 2]);
    }
    for (int f = 0; f < mesh->nfaces; ++f) {
        const double* p[3];
        for (int k = 0; k < 3; ++k) p[k] = mesh->points + 3 * mesh->faces[3 * f + k];
        vol += (p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) -
                p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
                p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0])) /
               6;
    }
    EXPECT_NEAR(zmin, 0, 1e-12);
    EXPECT_NEAR(zmax, 3, 1e-12);
    const double area = GlyphArea(font_, 'O');
    EXPECT_NEAR(std::fabs(vol), area * 3, 0.02 * area * 3);
    EXPECT_EQ(TextSettings.depth, 3);
    // Meshes only: the mesh alone, nothing of the kernel kept.
    before = FirstHeader;
    ASSERT_EQ(RunText("O", 1, 1, &text), 1);
    const auto meshes = Added(before);
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_NE(AsMesh(meshes[0]), nullptr);
}

// The dialog: the remembered values shown, a height of 0 or text and a
// negative depth keep the old values, Cancel answers 0 and builds nothing.
TEST_F(TextCommandTest, DialogFields)
{
    std::string shown[4];
    ASSERT_EQ(RunText("I", 0, 0, nullptr,
                      [&](HWND d) {
                          char buf[64];
                          GetDlgItemText(d, kTextHeightField, buf, sizeof buf);
                          shown[0] = buf;
                          GetDlgItemText(d, kTextDepthField, buf, sizeof buf);
                          shown[1] = buf;
                          GetDlgItemText(d, kFontSizeList, buf, sizeof buf);
                          shown[2] = buf;
                          shown[3] = GetFocus() == GetDlgItem(d, kFontFaceList) ? "focus" : "";
                          SetDlgItemText(d, kTextHeightField, "20.5");
                      }),
              1);
    EXPECT_EQ(shown[0], "10.00");
    EXPECT_EQ(shown[1], "2.00");
    EXPECT_EQ(shown[2], "72");
    EXPECT_EQ(shown[3], "focus");
    EXPECT_EQ(TextSettings.height, 20.5);
    const char* keeps[] = {"0", "abc", "-4", "1e-7", "3mm", "4 5"};
    for (const char* v : keeps) {
        RunText("I", 0, 0, nullptr, [&](HWND d) {
            SetDlgItemText(d, kTextHeightField, v);
            SetDlgItemText(d, kTextDepthField, v);
        });
        EXPECT_EQ(TextSettings.height, 20.5) << v;
        EXPECT_EQ(TextSettings.depth, 2.0) << v;
    }
    EXPECT_EQ(std::string(TextSettings.text), "I");
    HEADER* before = FirstHeader;
    EXPECT_EQ(RunText("OO", 0, 0, nullptr, {}, false), 0);
    EXPECT_EQ(FirstHeader, before);
    EXPECT_EQ(std::string(TextSettings.text), "I");
}

// Failures: their messages, what is kept, the answer.
TEST_F(TextCommandTest, FailuresReportTheirMessages)
{
    struct Row {
        int point, reach;
        const char* message;
        int answer;
        size_t kept;  // curves left ("IO": I one contour, O two)
    };
    const Row rows[] = {
        {1, 1, "Error - Couldn't calculate font size.\n", 1, 0},
        {2, 1, " bytes for font outline.\n", 1, 0},
        {3, 1, "Error - Couldn't get font information.\n", 1, 0},
        {4, 2, "Error - Couldn't allocate memory to convert font\n", 1, 1},
        {5, 2, "Error - Unable to access TrueType outline..\n", 1, 1},
        {6, 1, "Error - Unable to parse font outline information.\n", 1, 0},
        {7, 2, "Error - couldn't allocate memory to parse font outlines.\n", 0, 1},
    };
    for (const Row& r : rows) {
        HEADER* before = FirstHeader;
        TextFailAt(r.point, r.reach);
        std::string text;
        EXPECT_EQ(RunText("IO", 0, 0, &text), r.answer) << r.point;
        EXPECT_NE(text.find(r.message), std::string::npos) << r.point << "\n" << text;
        EXPECT_EQ(Added(before).size(), r.kept) << r.point;
    }
}

// The Text command typed at the console with the dialog answered by a
// script, then one Undo takes every glyph back.
TEST_F(TextCommandTest, TypedAndUndone)
{
    HEADER* before = FirstHeader;
    headless::AnswerNextDialog([](HWND d) {
        SetDlgItemText(d, kTextField, "B8");
        SendDlgItemMessage(d, kTextFacesRadio, BM_CLICK, 0, 0);
        SendMessage(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    Typed({"Text"});
    EXPECT_EQ(Added(before).size(), 2u);
    Typed({"Undo"});
    EXPECT_EQ(FirstHeader, before);
}

// Every allocation of the builders fails in turn ("B": curves, two holes,
// a solid): nothing crashes or leaks, and what is made is sound.
TEST_F(TextCommandTest, AllocationSweep)
{
    const double s = 10.0 / font_.Em();
    int failed_runs = 0;
    for (long n = 1; n < 100000; ++n) {
        TEXTGLYPH g;
        NativeGlyph('B', &g);
        // Scale the design-unit segments to a height of 10.
        for (int i = 0; i < g.contours.count; ++i) {
            auto* c = static_cast<TEXTCONTOUR*>(GetListItem(&g.contours, i));
            c->start[0] *= s, c->start[1] *= s;
            auto* seg = static_cast<TEXTSEGMENT*>(c->segments.data);
            for (int k = 0; k < c->segments.count; ++k)
                for (double& v : seg[k].p) v *= s;
            c->ccw = TextContourArea(c) >= 0;
        }
        kv_alloc_fail_at(n);
        BuildTextCurves(&g);
        BuildTextFaces(&g);
        BuildTextSolids(&g, 2);
        const bool failed = kv_alloc_count() >= n;
        kv_alloc_fail_at(0);
        int solids = 0;
        for (int i = 0; i < g.contours.count; ++i) {
            auto* c = static_cast<TEXTCONTOUR*>(GetListItem(&g.contours, i));
            if (c->curve) {
                EXPECT_EQ(kv_check((KV_OB*)c->curve), 0) << n;
            }
            if (c->face) {
                EXPECT_EQ(kv_check((KV_OB*)c->face), 0) << n;
            }
            if (c->solid) {
                EXPECT_EQ(kv_check((KV_OB*)c->solid), 0) << n;
            }
            solids += c->solid != nullptr;
        }
        if (!failed) {
            EXPECT_EQ(solids, 1);
        }
        FreeTextGlyph(&g);
        if (!failed || HasFailure()) break;
        ++failed_runs;
    }
    EXPECT_GT(failed_runs, 0);
}

// The real program with a script on its standard input: the dialog's
// fields and OK given by directives, one mesh line per glyph, and one Undo
// taking the whole command back (the second finds nothing), Redo bringing
// it again; a cancelled dialog prints nothing and leaves no undo step.
TEST(TextTranscript, ScriptAnswersTheDialog)
{
    namespace fs = std::filesystem;
    std::string dir = (fs::temp_directory_path() / "bront-text-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(dir.data()));
    const std::string script = dir + "/script.txt";
    FILE* f = fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("Text\n@field Text \"O B\"\n@field \"Create Both\" on\n@answer ok\n"
          "Undo\nUndo\nRedo\nRedo\nText\n@answer cancel\nUndo\nUndo\n",
          f);
    fclose(f);
    const std::string cmd = std::string(BRONT_EXE) + " --headless --screen 800x600 < " + script +
                            " 2>" + dir + "/err.txt";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    std::error_code ec;
    fs::remove_all(dir, ec);
    EXPECT_TRUE(std::regex_search(out, std::regex(
        "Command: Text\nO [1-9][0-9]* points [1-9][0-9]* faces\n"
        "B [1-9][0-9]* points [1-9][0-9]* faces\n"
        "Command: Undo\nCommand: Undo\nNothing to undo.\n"
        "Command: Redo\nCommand: Redo\nNothing to redo.\n"
        "Command: Text\nCommand: Undo\nCommand: Undo\nNothing to undo.\n")))
        << out;
}

}  // namespace textcmd_test
