// pagevec.h - a printer page's drawing kept as shapes beside its picture,
// so that PDF and PostScript pages can be written as lines, ellipses and
// filled areas instead of one image.  The drawing calls of gdi.cpp add a
// shape for what they draw on a printer DC; any call the shapes cannot
// hold (text, bitmaps, raster operations other than copying, dotted pens)
// marks the page, which is then written as its picture.
#pragma once

#include "platform/win.h"

#include <string>
#include <vector>

namespace plat {

struct PageShape {
    enum Kind : unsigned char { Path, Ellipse };
    Kind kind = Path;
    bool closed = false;  // a path back to its first point
    bool stroke = false, fill = false;
    bool square = false;   // butt ends and mitred corners (a rectangle's outline)
    uint32_t pen = 0, brush = 0;  // 0xRRGGBB
    int width = 1;                // pen width in device pixels
    // Path: device points, where pixel (x, y) covers [x, x + 1) x [y, y + 1);
    // the stroke runs through the pen square's centre.  Ellipse: the centre
    // and the two radii as x, y, rx, ry (stroke radii separately below).
    std::vector<double> xy;
    double stroke_rx = 0, stroke_ry = 0;  // ellipse: the outline's radii
};

struct PageRecorder {
    std::vector<PageShape> shapes;
    bool raster = false;  // a call the shapes cannot hold was made
    int recording = 0;    // inside a drawing call that records itself
};

// The page's shapes as a PDF content stream and as PostScript, for a page of
// height pixels at dpi (device pixels mapped to points, top row first).
std::string PdfPageShapes(const PageRecorder& page, int height, int dpi);
std::string PsPageShapes(const PageRecorder& page, int height, int dpi);

}  // namespace plat
