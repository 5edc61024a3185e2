// text_bench.cpp - Text's geometry against the peer's font-to-shape
// builder: a line of text in DejaVu Sans at height 10 (the EM square 10
// model units) turned into planar faces with holes, no mesh, no solid.
// Our side is the command's own path per character: the native outline
// (plat::NativeGlyphOutline, sized and then read, as GetGlyphOutline is
// called twice), ParseTextOutline, the contours' orientation,
// BuildTextCurves and BuildTextFaces, every glyph's results freed at the
// end of the line.  The peer's is Font_BRepFont (the font opened once,
// its glyph cache emptied before every run) and Font_BRepTextBuilder's
// Perform on the whole line; within a line it reuses a glyph it has built.
// Texts: "Bront" and the 43-character pangram.
//
// Before any timing every glyph of both texts is judged against the
// benchmark's oracle, FreeType's own segments (FT_Outline_Decompose of the
// unhinted, unscaled glyph) summed exactly by Green's theorem (Gauss
// points exact for the quadratic segments): the number of faces (the
// clockwise contours) and the glyph's area.  Each side's faces are
// measured by the same Green sum over their boundary curves, sampled with
// the side's own evaluator; neither side's area routine is used.  A glyph
// with the wrong number of faces or an area off by more than 1e-3 of the
// truth is a wrong answer, counted per side; the worst relative area error
// is printed as well, and beside the truth the same sum over FreeType's
// integer decomposition (whose implied on-curve midpoints are rounded to
// whole units, about 1e-4 of the area off).
//
// Then, pinned to one core, each text is timed round after round, our side
// and the peer's alternately, and the medians are printed with the ratio
// peer/ours against the goal of 2x.
//
// Usage: text_bench [rounds]  (default 201); BRONT_FONT_DIR overrides the
// font folder (/usr/share/fonts/truetype/dejavu); TEXT_BENCH_TREND=1 also
// prints the medians of the first and last quarter of the rounds.
#include <sched.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "pin_core.h"
#include "commands/textcmd.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "platform/glyphout.h"

#ifdef BRONT_HAVE_PEER
#include <BRepAdaptor_Curve.hxx>
#include <Font_BRepFont.hxx>
#include <Font_BRepTextBuilder.hxx>
#include <NCollection_String.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Ax3.hxx>
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kHeight = 10.0;
constexpr double kAreaTol = 1e-3;  // relative: a lost hole or piece is far above it

const char* const kTexts[] = {"Bront", "The quick brown fox jumps over the lazy dog"};
const char* const kPeerSaid[] = {"2.05 ms", "5.45 ms"};

// Five-point Gauss-Legendre on [-1, 1].
const double kGx[5] = {-0.9061798459386640, -0.5384693101056831, 0.0, 0.5384693101056831, 0.9061798459386640};
const double kGw[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889, 0.4786286704993665,
                       0.2369268850561891};

// ---------------------------------------------------------------------------
// The oracle: FreeType's segments.

struct Truth {
    int faces = 0;
    double area = 0;  // model units at height 10
};

struct Oracle {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    ~Oracle()
    {
        if (face) FT_Done_Face(face);
        if (lib) FT_Done_FreeType(lib);
    }

    struct Walk {
        std::vector<double> area;  // signed, per contour, design units squared
        std::vector<int> segs;     // segments per contour
        double x = 0, y = 0;
    };
    // (x y' - y x') / 2 of a line or a conic from (x0, y0): exact with
    // three Gauss points on [0, 1] (a cubic in t).
    static double Part(double x0, double y0, const double* k, double x1, double y1)
    {
        const double gx[3] = {0.5 - 0.5 * std::sqrt(0.6), 0.5, 0.5 + 0.5 * std::sqrt(0.6)};
        const double gw[3] = {5.0 / 18, 8.0 / 18, 5.0 / 18};
        double a = 0;
        for (int i = 0; i < 3; ++i) {
            const double t = gx[i], u = 1 - t;
            double P[2], D[2];
            if (k) {
                P[0] = u * u * x0 + 2 * u * t * k[0] + t * t * x1;
                P[1] = u * u * y0 + 2 * u * t * k[1] + t * t * y1;
                D[0] = 2 * u * (k[0] - x0) + 2 * t * (x1 - k[0]);
                D[1] = 2 * u * (k[1] - y0) + 2 * t * (y1 - k[1]);
            } else {
                P[0] = u * x0 + t * x1;
                P[1] = u * y0 + t * y1;
                D[0] = x1 - x0;
                D[1] = y1 - y0;
            }
            a += gw[i] * 0.5 * (P[0] * D[1] - P[1] * D[0]);
        }
        return a;
    }

    bool Open(const std::string& path)
    {
        return FT_Init_FreeType(&lib) == 0 && FT_New_Face(lib, path.c_str(), 0, &face) == 0;
    }
    // exact: the implied midpoints kept exact; else as FreeType's integer
    // decomposition rounds them.
    Truth Glyph(unsigned cp, bool exact = true)
    {
        Truth t;
        if (FT_Load_Glyph(face, FT_Get_Char_Index(face, cp), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return t;
        Walk w;
        FT_Outline_Funcs f = {};
        f.move_to = [](const FT_Vector* to, void* u) {
            auto* w = static_cast<Walk*>(u);
            w->area.push_back(0);
            w->segs.push_back(0);
            w->x = (double)to->x, w->y = (double)to->y;
            return 0;
        };
        f.line_to = [](const FT_Vector* to, void* u) {
            auto* w = static_cast<Walk*>(u);
            w->area.back() += Part(w->x, w->y, nullptr, (double)to->x, (double)to->y);
            if (w->x != (double)to->x || w->y != (double)to->y) ++w->segs.back();
            w->x = (double)to->x, w->y = (double)to->y;
            return 0;
        };
        f.conic_to = [](const FT_Vector* k, const FT_Vector* to, void* u) {
            auto* w = static_cast<Walk*>(u);
            const double kk[2] = {(double)k->x, (double)k->y};
            w->area.back() += Part(w->x, w->y, kk, (double)to->x, (double)to->y);
            ++w->segs.back();
            w->x = (double)to->x, w->y = (double)to->y;
            return 0;
        };
        f.cubic_to = [](const FT_Vector*, const FT_Vector*, const FT_Vector*, void*) { return 1; };
        // Decomposed at twice the size, so that the implied midpoints are
        // exact in FreeType's integers; the areas scaled back by 1/4.
        FT_Matrix twice = {0x20000, 0, 0, 0x20000};
        if (exact) FT_Outline_Transform(&face->glyph->outline, &twice);
        if (FT_Outline_Decompose(&face->glyph->outline, &f, &w) != 0) return t;
        const double s = kHeight / face->units_per_EM;
        double sum = 0;
        for (size_t i = 0; i < w.area.size(); ++i) {
            if (w.segs[i] == 0) continue;  // a lone point outlines nothing
            sum += w.area[i];
            if (w.area[i] < 0) ++t.faces;  // TrueType's outer contours run clockwise
        }
        t.area = std::fabs(sum) * (exact ? 0.25 : 1.0) * s * s;
        return t;
    }
};

// ---------------------------------------------------------------------------
// Our side.

struct OurRun {
    std::vector<TEXTGLYPH> glyphs;
    int failures = 0;
    void Free()
    {
        for (TEXTGLYPH& g : glyphs) FreeTextGlyph(&g);
        glyphs.clear();
    }
};

// The command's geometry for the text, glyph by glyph.
void BuildOurs(plat::OutlineFace* face, double scale, const char* text, OurRun* run)
{
    double offset = 0;
    for (const char* p = text; *p; ++p) {
        const unsigned ch = (unsigned char)*p;
        GLYPHMETRICS gm;
        const DWORD size = plat::NativeGlyphOutline(face, ch, 1.0, &gm, 0, nullptr);
        if (size == 0) {
            offset += gm.gmCellIncX;
            continue;
        }
        void* buf = size != GDI_ERROR ? std::malloc(size) : nullptr;
        if (!buf || plat::NativeGlyphOutline(face, ch, 1.0, &gm, size, buf) == GDI_ERROR) {
            std::free(buf);
            ++run->failures;
            break;
        }
        run->glyphs.emplace_back();
        TEXTGLYPH& g = run->glyphs.back();
        InitTextGlyph(&g, (int)ch, offset);
        const int parsed = ParseTextOutline(buf, size, scale, &g);
        std::free(buf);
        if (!parsed) {
            ++run->failures;
            break;
        }
        for (int i = 0; i < g.contours.count; ++i) {
            TEXTCONTOUR* c = static_cast<TEXTCONTOUR*>(GetListItem(&g.contours, i));
            if (c->segments.count > 0) c->ccw = TextContourArea(c) >= 0;
        }
        BuildTextCurves(&g);
        BuildTextFaces(&g);
        offset += gm.gmCellIncX;
    }
}

// The signed area a spline sweeps seen along z, by Gauss on every knot
// span (exact for the polynomial spans).
double SplineArea(KV_SPLINE* bs)
{
    double a = 0;
    for (KV_NODE* k = bs->node0; k != bs->noden; k = k->next) {
        const double t0 = *k->t, t1 = *k->next->t;
        if (t1 <= t0) continue;
        for (int i = 0; i < 5; ++i) {
            double P[3], D[3];
            kv_eval1_1(0.5 * (t0 + t1) + 0.5 * (t1 - t0) * kGx[i], (KV_OB*)bs, P, D);
            a += kGw[i] * 0.5 * (t1 - t0) * 0.5 * (P[0] * D[1] - P[1] * D[0]);
        }
    }
    return a;
}

// A face's area from its loops' 3-D curves; -1 when an edge has none.
double OurFaceArea(KV_FACE* f)
{
    double sum = 0;
    KV_BOUNDARY* b = f->ob;
    do {
        KV_TEDGE* te = b->te0;
        do {
            double part = 0;
            if (!te->edge) return -1;
            if (te->edge->rec == KV_CURVE_ID) {
                KV_CURVE* c = (KV_CURVE*)te->edge;
                KV_SPLINE* s = c->bs0;
                for (int i = 0; i < c->nbs; ++i, s = s->next) part += SplineArea(s);
            } else {
                part = SplineArea((KV_SPLINE*)te->edge);
            }
            sum += te->revedge ? -part : part;
            te = te->next;
        } while (te != b->te0);
        b = b->next;
    } while (b != f->ob);
    return std::fabs(sum);
}

Truth OurGlyph(const TEXTGLYPH& g)
{
    Truth t;
    for (int i = 0; i < g.contours.count; ++i) {
        const TEXTCONTOUR* c = static_cast<const TEXTCONTOUR*>(GetListItem(&g.contours, i));
        if (!c->face) continue;
        ++t.faces;
        const double a = OurFaceArea(c->face);
        t.area += a < 0 ? NAN : a;
    }
    return t;
}

// ---------------------------------------------------------------------------
// The peer's side.

#ifdef BRONT_HAVE_PEER
// The peer's font with its glyph cache open to emptying, so that every
// timed run builds its glyphs.
class PeerFont : public Font_BRepFont {
public:
    PeerFont(const char* path, double size) : Font_BRepFont(NCollection_String(path), size, 0) {}
    void EmptyCache() { myCache.Clear(); }
};

// A face's area from its edges' curves (the face's orientation composed
// into the edges'), by Gauss on every interval of the curve.
double PeerFaceArea(const TopoDS_Face& f)
{
    double sum = 0;
    for (TopExp_Explorer ex(f, TopAbs_EDGE); ex.More(); ex.Next()) {
        const TopoDS_Edge& e = TopoDS::Edge(ex.Current());
        BRepAdaptor_Curve c(e);
        const int n = c.NbIntervals(GeomAbs_C2);
        TColStd_Array1OfReal iv(1, n + 1);
        c.Intervals(iv, GeomAbs_C2);
        double part = 0;
        for (int k = 1; k <= n; ++k) {
            const double t0 = iv(k), t1 = iv(k + 1);
            for (int i = 0; i < 5; ++i) {
                gp_Pnt P;
                gp_Vec D;
                c.D1(0.5 * (t0 + t1) + 0.5 * (t1 - t0) * kGx[i], P, D);
                part += kGw[i] * 0.5 * (t1 - t0) * 0.5 * (P.X() * D.Y() - P.Y() * D.X());
            }
        }
        sum += e.Orientation() == TopAbs_REVERSED ? -part : part;
    }
    return std::fabs(sum);
}

Truth PeerShape(const TopoDS_Shape& s)
{
    Truth t;
    for (TopExp_Explorer ex(s, TopAbs_FACE); ex.More(); ex.Next()) {
        ++t.faces;
        t.area += PeerFaceArea(TopoDS::Face(ex.Current()));
    }
    return t;
}

TopoDS_Shape PeerText(PeerFont& font, const char* text)
{
    Font_BRepTextBuilder builder;
    return builder.Perform(font, NCollection_String(text));
}
#endif

// ---------------------------------------------------------------------------

bool Judge(const Truth& want, const Truth& got, double* worst)
{
    const double rel = std::fabs(got.area - want.area) / want.area;
    *worst = std::max(*worst, std::isfinite(rel) ? rel : 1e300);
    return got.faces != want.faces || !(rel <= kAreaTol);
}

double Median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double TimeMs(const std::function<void()>& f)
{
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 201;
    kv_init();
    bench::PinToFirstCore();
    const char* env = std::getenv("BRONT_FONT_DIR");
    const std::string path = std::string(env && *env ? env : "/usr/share/fonts/truetype/dejavu") + "/DejaVuSans.ttf";
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    plat::OutlineFace* face = plat::OpenOutlineFace(bytes.data(), bytes.size());
    Oracle oracle;
    if (!face || !oracle.Open(path)) {
        std::fprintf(stderr, "text_bench: cannot open %s (install fonts-dejavu-core or set BRONT_FONT_DIR)\n",
                     path.c_str());
        return 1;
    }
    const double scale = kHeight / plat::OutlineEmSquare(face);
#ifdef BRONT_HAVE_PEER
    Handle(PeerFont) peer = new PeerFont(path.c_str(), kHeight);
#endif

    struct Row {
        double ours = 0, peer = 0;
        int glyphs = 0, wrong_ours = 0, wrong_peer = -1;
        double worst_ours = 0, worst_peer = 0;
        Truth truth, whole_ours, whole_peer;
    };
    std::vector<Row> rows;

    std::printf("Agreement against FreeType's segments (faces per glyph; areas within %.0e relative):\n", kAreaTol);
    for (const char* text : kTexts) {
        Row row;
        OurRun run;
        BuildOurs(face, scale, text, &run);
        size_t gi = 0;
        row.wrong_ours = run.failures;
#ifdef BRONT_HAVE_PEER
        row.wrong_peer = 0;
#endif
        for (const char* p = text; *p; ++p) {
            if (*p == ' ') continue;
            const unsigned ch = (unsigned char)*p;
            const Truth want = oracle.Glyph(ch);
            ++row.glyphs;
            row.truth.faces += want.faces;
            row.truth.area += want.area;
            // Our glyphs come in the text's order, blanks skipped.
            Truth got;
            if (gi < run.glyphs.size() && run.glyphs[gi].ch == (int)ch) got = OurGlyph(run.glyphs[gi++]);
            row.whole_ours.faces += got.faces;
            row.whole_ours.area += got.area;
            const bool wo = Judge(want, got, &row.worst_ours);
            row.wrong_ours += wo;
            bool wp = false;
            Truth theirs;
#ifdef BRONT_HAVE_PEER
            try {
                theirs = PeerShape(peer->RenderGlyph(ch));
            } catch (...) {
                theirs = Truth{};
            }
            wp = Judge(want, theirs, &row.worst_peer);
            row.wrong_peer += wp;
#endif
            if (wo || wp)
                std::printf("  '%c': truth %d faces %.9f; ours %d %.9f%s; peer %d %.9f%s\n", *p, want.faces,
                            want.area, got.faces, got.area, wo ? " WRONG" : "", theirs.faces, theirs.area,
                            wp ? " WRONG" : "");
        }
        run.Free();
#ifdef BRONT_HAVE_PEER
        // The builder's whole line: the glyphs' faces placed.
        peer->EmptyCache();
        row.whole_peer = PeerShape(PeerText(*peer, text));
#endif
        std::printf("\"%s\": %d glyphs, truth %d faces, area %.6f; ours %d faces %.6f (worst glyph %.1e), %d wrong",
                    text, row.glyphs, row.truth.faces, row.truth.area, row.whole_ours.faces, row.whole_ours.area,
                    row.worst_ours, row.wrong_ours);
#ifdef BRONT_HAVE_PEER
        std::printf("; peer %d faces %.6f (worst glyph %.1e), %d wrong", row.whole_peer.faces, row.whole_peer.area,
                    row.worst_peer, row.wrong_peer);
#endif
        std::printf("\n");
        double rounded = 0;
        for (const char* p = text; *p; ++p)
            if (*p != ' ') rounded += oracle.Glyph((unsigned char)*p, false).area;
        std::printf("  (the same sum over FreeType's integer decomposition, its implied midpoints rounded: %.6f)\n",
                    rounded);

        // Timing, interleaved round by round.
        auto ours = [&] {
            OurRun r;
            BuildOurs(face, scale, text, &r);
            r.Free();
        };
        std::function<void()> theirs;
#ifdef BRONT_HAVE_PEER
        theirs = [&] {
            peer->EmptyCache();
            try {
                TopoDS_Shape s = PeerText(*peer, text);
            } catch (...) {
            }
        };
#endif
        ours();
        if (theirs) theirs();
        std::vector<double> to, tp;
        for (int r = 0; r < rounds; ++r) {
            to.push_back(TimeMs(ours));
            if (theirs) tp.push_back(TimeMs(theirs));
        }
        row.ours = Median(to);
        row.peer = Median(tp);
        if (std::getenv("TEXT_BENCH_TREND") && to.size() >= 8) {
            // Medians of the first and the last quarter of the rounds.
            const size_t q = to.size() / 4;
            auto part = [](const std::vector<double>& v, size_t a, size_t b) {
                return v.size() < b ? 0.0 : Median(std::vector<double>(v.begin() + (long)a, v.begin() + (long)b));
            };
            std::printf("  trend: ours %.3f -> %.3f ms, peer %.3f -> %.3f ms\n", part(to, 0, q),
                        part(to, to.size() - q, to.size()), part(tp, 0, q), part(tp, tp.size() - q, tp.size()));
        }
        rows.push_back(row);
    }

    std::printf("\nText: outlines to faces with holes (DejaVu Sans, height 10); median of %d rounds\n", rounds);
    std::printf("%-46s %10s %10s %9s %8s %10s %10s %12s\n", "text", "ours", "peer", "peer/ours", "goal",
                "wrong ours", "wrong peer", "issue's peer");
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        char o[24], p[24], rs[16], gs[16], wp[16];
        std::snprintf(o, sizeof o, "%.3f ms", r.ours);
        std::snprintf(p, sizeof p, r.peer > 0 ? "%.3f ms" : "-", r.peer);
        const double ratio = r.peer > 0 && r.ours > 0 ? r.peer / r.ours : 0;
        std::snprintf(rs, sizeof rs, ratio > 0 ? "%.2fx" : "-", ratio);
        std::snprintf(gs, sizeof gs, ratio <= 0 ? "-" : ratio >= 2.0 ? "met" : "MISSED");
        std::snprintf(wp, sizeof wp, r.wrong_peer < 0 ? "-" : "%d", r.wrong_peer);
        std::string name = std::string("\"") + kTexts[i] + "\"";
        std::printf("%-46s %10s %10s %9s %8s %10d %10s %12s\n", name.c_str(), o, p, rs, gs, r.wrong_ours, wp,
                    kPeerSaid[i]);
    }
    std::printf("goal: peer/ours at least 2x; no wrong answer of ours where the peer has none\n");
    plat::CloseOutlineFace(face);
    return 0;
}
