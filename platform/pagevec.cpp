// pagevec.cpp - a printer page's shapes written as PDF and PostScript
// drawing operators.
#include "platform/pagevec.h"

#include <cstdio>

namespace plat {

namespace {

// Bezier handle length of a quarter circle.
constexpr double kPvQuarter = 0.5522847498307936;

// Collects the operators as text in one string for either language. Both are postfix, so a method
// writes its numbers first and then calls Op with the PDF and the PostScript spelling, of which
// pdf picks one.
struct PvWriter {
    std::string out;
    bool pdf = true;
    void Num(double v)
    {
        char b[32];
        std::snprintf(b, sizeof b, "%.3f ", v);
        // Trailing zeros and a bare point dropped: "12 " rather than "12.000 ".
        std::string s = b;
        size_t dot = s.find('.');
        if (dot != std::string::npos) {
            // The format ends in a blank, so last starts on the third decimal. 0.240 becomes "0.24
            // "; 12.000 loses its zeros back to the point, then the point too.
            size_t end = s.size() - 1;  // the blank
            size_t last = end - 1;
            while (last > dot && s[last] == '0') --last;
            if (last == dot) --last;
            s = s.substr(0, last + 1) + " ";
        }
        // A small negative such as -0.0001 prints as "-0.000" and is trimmed to "-0 ".
        if (s == "-0 ") s = "0 ";
        out += s;
    }
    void Op(const char* pdf_op, const char* ps_op)
    {
        out += pdf ? pdf_op : ps_op;
        out += '\n';
    }
    void Colour(uint32_t rgb, bool stroke)
    {
        // 0xFF8000 gives "1 0.502 0 ". PDF keeps separate stroke and fill colours (RG and rg),
        // PostScript a single one.
        Num(((rgb >> 16) & 255) / 255.0);
        Num(((rgb >> 8) & 255) / 255.0);
        Num((rgb & 255) / 255.0);
        Op(stroke ? "RG" : "rg", "setrgbcolor");
    }
    void Move(double x, double y)
    {
        Num(x);
        Num(y);
        Op("m", "moveto");
    }
    void Line(double x, double y)
    {
        Num(x);
        Num(y);
        Op("l", "lineto");
    }
    void Curve(double x1, double y1, double x2, double y2, double x3, double y3)
    {
        for (double v : {x1, y1, x2, y2, x3, y3}) Num(v);
        Op("c", "curveto");
    }
    void Close() { Op("h", "closepath"); }
    void EllipsePath(double cx, double cy, double rx, double ry)
    {
        const double kx = kPvQuarter * rx, ky = kPvQuarter * ry;
        // PDF has no newpath operator; there a path simply begins with its first m. The four
        // curves below start and end at the rightmost point.
        if (!pdf) Op("", "newpath");
        Move(cx + rx, cy);
        Curve(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
        Curve(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
        Curve(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
        Curve(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
        Close();
    }
    void PathOf(const PageShape& s, bool close)
    {
        if (!pdf) Op("", "newpath");
        // The bound stops at the last full pair, so an odd trailing value is ignored.
        for (size_t i = 0; i + 1 < s.xy.size(); i += 2) {
            if (i == 0)
                Move(s.xy[i], s.xy[i + 1]);
            else
                Line(s.xy[i], s.xy[i + 1]);
        }
        // A single point strokes as a dot of the pen's width.
        if (s.xy.size() == 2) Line(s.xy[0], s.xy[1]);
        if (close) Close();
    }
    void Pen(const PageShape& s)
    {
        Colour(s.pen, true);
        Num(s.width);
        Op("w", "setlinewidth");
        // Cap and join style 0 are butt and mitre, 1 are round. The width before it is in device
        // pixels, scaled by the matrix PvWrite sets.
        Op(s.square ? "0 J 0 j" : "1 J 1 j", s.square ? "0 setlinecap 0 setlinejoin" : "1 setlinecap 1 setlinejoin");
    }
    void Shape(const PageShape& s)
    {
        if (s.kind == PageShape::Ellipse) {
            const double cx = s.xy[0], cy = s.xy[1], rx = s.xy[2], ry = s.xy[3];
            // The fill goes first so that the outline lies on top of it. An ellipse needs all four
            // values in xy.
            if (s.fill) {
                Colour(s.brush, false);
                EllipsePath(cx, cy, rx, ry);
                Op("f", "fill");
            }
            if (s.stroke) {
                if (s.stroke_rx > 0 && s.stroke_ry > 0) {
                    Pen(s);
                    EllipsePath(cx, cy, s.stroke_rx, s.stroke_ry);
                    Op("S", "stroke");
                } else {
                    // The pen covers the whole ellipse.
                    Colour(s.pen, false);
                    EllipsePath(cx, cy, rx, ry);
                    Op("f", "fill");
                }
            }
            return;
        }
        if (s.fill) {
            Colour(s.brush, false);
            // A filled path is closed even when the shape is open; the stroke below closes it only
            // when the shape says so.
            PathOf(s, true);
            Op("f*", "eofill");
        }
        if (s.stroke) {
            Pen(s);
            PathOf(s, s.closed);
            Op("S", "stroke");
        }
    }
};

std::string PvWrite(const PageRecorder& page, int height, int dpi, bool pdf)
{
    PvWriter w;
    w.pdf = pdf;
    const double s = 72.0 / dpi;
    // Device pixels, y down from the top, to points, y up from the bottom.
    if (pdf) {
        w.Op("q", "");
        // At 300 dpi s is 0.24, so a page 3300 pixels high gets the matrix 0.24 0 0 -0.24 0 792:
        // row 0 lands at 792 points and row 3300 at 0.
        for (double v : {s, 0.0, 0.0, -s, 0.0, height * s}) w.Num(v);
        w.Op("cm", "");
    } else {
        w.Op("", "gsave");
        w.Num(0);
        w.Num(height * s);
        // The translation comes before the scale so that its offset is still in points.
        w.Op("", "translate");
        w.Num(s);
        w.Num(-s);
        w.Op("", "scale");
    }
    for (const PageShape& shape : page.shapes) {
        // Shape reads xy without checking its size, so an empty one must not reach it.
        if (shape.xy.empty()) continue;
        // PostScript keeps one colour for stroke and fill: each shape sets
        // what it uses just before.
        w.Shape(shape);
    }
    w.Op("Q", "grestore");
    return w.out;
}

}  // namespace

std::string PdfPageShapes(const PageRecorder& page, int height, int dpi)
{
    return PvWrite(page, height, dpi, true);
}

std::string PsPageShapes(const PageRecorder& page, int height, int dpi)
{
    return PvWrite(page, height, dpi, false);
}

}  // namespace plat
