// project_lines.cpp - projecting and clipping segments to pixels.
//
// Outcodes are taken against the viewport's clipbox and the parametric
// (Liang-Barsky style) cut is made at the bufferbox edges; the two are the
// same except while zoom code narrows the clipbox.
#include "core/project_lines.h"

#include "core/globals.h"
#include "view/projection.h"

#include <algorithm>
#include <cmath>

// Turns world segments into pixel segments in one pass, dropping those that cannot be seen, so the
// output may be shorter than the input. Row evaluates one plane equation for a point, which gives
// its view x, y or depth. In perspective views the depth cut comes first, since the division by
// depth needs both depths settled. The results are scaled to pixels, sorted out by outcodes, cut
// at the buffer edges, and rounded by Pixel, which relies on the finiteness test before it.
static double Row(const PLANEEQN& e, const double* p)
{
    return e.a * p[0] + e.b * p[1] + e.c * p[2] + e.d;
}

// A clipped end held to its edges first: rounding may leave it a little
// past them, and no other value may become an integer.
static int16_t Pixel(double v, double lo, double hi)
{
    return (int16_t)floor(std::clamp(v, lo, hi) + 0.5);
}

void ProjectLinesToScreen(const VIEWPORT* vp, const double (*segments)[6], DLINE* out, int n,
                          int* count)
{
    *count = 0;
    if (vp->Width <= 0 || vp->Height <= 0) {
        MessageBox(MainWindow, "bmwidth or bmheight <= 0", nullptr, MB_OK);
        return;
    }
    const PLANEEQN X = vp->PX, D = vp->PZ, Y = vp->PY;
    const bool perspective = vp->projection == 2;
    const double mindepth = vp->nearclip, clipdist = vp->clipdist;
    const double scale = vp->scale, xoff = vp->xoff, yoff = vp->yoff, yfactor = ScreenYFactor;
    const double* box = vp->clipbox;     // outcodes
    const double* edge = vp->bufferbox;  // where segments are cut
    for (int i = 0; i < n; ++i) {
        const double* p1 = segments[i];
        const double* p2 = segments[i] + 3;
        double x1 = Row(X, p1), y1 = Row(Y, p1), x2 = Row(X, p2), y2 = Row(Y, p2);
        if (perspective) {
            double d1 = Row(D, p1), d2 = Row(D, p2);
            bool behind1 = d1 < mindepth, behind2 = d2 < mindepth;
            // With both ends too near there is nothing to cut; with both far enough the segment
            // goes on unchanged.
            if (behind1 && behind2) continue;
            if (behind1 || behind2) {
                double dd = d2 - d1;
                if (fabs(dd) < 1e-8) continue;
                // The test uses nearclip but the cut is made at clipdist. With depths 0.5 and 4.5
                // and clipdist 1, t = 0.5 / 4 = 0.125, and the near end moves an eighth of the way
                // along.
                double t = (clipdist - d1) / dd;
                if (t < 0 || t > 1) continue;
                double xt = x1 + t * (x2 - x1), yt = y1 + t * (y2 - y1), dt = d1 + t * dd;
                if (behind1)
                    x1 = xt, y1 = yt, d1 = dt;
                else
                    x2 = xt, y2 = yt, d2 = dt;
                // The cut end lies at clipdist, which may be less than nearclip, and so is tested
                // again before the division.
                if (d1 < mindepth || d2 < mindepth) continue;
            }
            x1 /= d1, y1 /= d1, x2 /= d2, y2 /= d2;
        }
        double s1x = x1 * scale + xoff, s1y = y1 * yfactor * scale + yoff;
        double s2x = x2 * scale + xoff, s2y = y2 * yfactor * scale + yoff;
        // Infinite or NaN coordinates would pass the outcode comparisons wrongly or reach the
        // integer conversion, so the segment is dropped.
        if (!std::isfinite(s1x) || !std::isfinite(s1y) || !std::isfinite(s2x) ||
            !std::isfinite(s2y))
            continue;
        auto code = [box](double x, double y) {
            return (x < box[0] ? 1 : 0) | (x > box[2] ? 2 : 0) | (y < box[1] ? 4 : 0) |
                   (y > box[3] ? 8 : 0);
        };
        int c1 = code(s1x, s1y), c2 = code(s2x, s2y);
        // A shared bit means both ends lie beyond the same side, so no part of the segment can
        // cross the box.
        if (c1 & c2) continue;
        if (c1 | c2) {
            double tmin = 0, tmax = 1, ddx = s2x - s1x, ddy = s2y - s1y;
            bool dropped = false;
            for (int bit = 1; bit <= 8 && !dropped; bit <<= 1) {
                if (!((c1 | c2) & bit)) continue;
                bool horizontal = bit <= 2;
                double delta = horizontal ? ddx : ddy;
                // The segment hardly moves along this axis, so dividing by delta would give a
                // useless parameter.
                if (fabs(delta) < 1e-6) {
                    dropped = true;
                    break;
                }
                double bound = bit == 1   ? edge[0]
                               : bit == 2 ? edge[2]
                               : bit == 4 ? edge[1]
                                          : edge[3];
                // t is measured on the uncut segment for every side. From x = -50 to x = 150 with
                // the left edge at 0, t = 50 / 200 = 0.25, which raises tmin if the first end is
                // outside.
                double t = (bound - (horizontal ? s1x : s1y)) / delta;
                if (c1 & bit)
                    tmin = t > tmin ? t : tmin;
                else
                    tmax = t < tmax ? t : tmax;
                // The side cuts come first, so a segment passing a corner outside shows up here.
                // From (-50,10) to (10,-50) with left and top edges at 0, tmin is 0.83 and tmax
                // 0.17: nothing remains.
                if (bit >= 4 && !(tmax > tmin)) dropped = true;
            }
            if (dropped) continue;
            double ax = s1x + tmin * ddx, ay = s1y + tmin * ddy;
            double bx = s1x + tmax * ddx, by = s1y + tmax * ddy;
            s1x = ax, s1y = ay, s2x = bx, s2y = by;
        }
        // The range covers both boxes, because an end that was not cut is bounded by the clipbox
        // and a cut one by the bufferbox.
        const double xlo = std::min(box[0], edge[0]), xhi = std::max(box[2], edge[2]);
        const double ylo = std::min(box[1], edge[1]), yhi = std::max(box[3], edge[3]);
        int16_t ix1 = Pixel(s1x, xlo, xhi), iy1 = Pixel(s1y, ylo, yhi);
        int16_t ix2 = Pixel(s2x, xlo, xhi), iy2 = Pixel(s2y, ylo, yhi);
        DLINE& o = out[(*count)++];
        if (iy1 < iy2)
            o = DLINE{ix1, iy1, ix2, iy2};
        else
            o = DLINE{ix2, iy2, ix1, iy1};  // equal rows: the second end first
    }
}
