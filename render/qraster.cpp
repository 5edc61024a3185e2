// qraster.cpp - filling and clipping the quick display's triangles.
#include "render/qraster.h"

#include "core/console.h"
#include "core/vecmath.h"
#include "core/view_types.h"
#include "render/fixed.h"
#include "render/renderitems.h"
#include "view/projection.h"

#include <cmath>
#include <cstdlib>
#include <utility>

// Turns projected triangles into depth-tested, shaded pixels in the viewport this pointer names,
// which must have its rows and depth buffer ready before a fill or clip is called. A triangle
// inside the buffer can go straight to FillShadedTriangle; one with outcode bits goes through
// ClipShadedTriangle, which cuts it at the near plane, then at the four sides, and passes the
// remaining polygon to FillShadedPolygon. Both fills step a pair of edges down the rows and write
// each row through ShadeSpanZ. The fills check no bounds, so their vertices must already lie
// inside the buffer.
VIEWPORT* QuickShadeTarget = nullptr;

namespace {

// The nearest integer of a 16.16 value (halves upward).
inline int32_t FixRound(int32_t v)
{
    // Widened to 64 bits so that adding the half cannot overflow near INT32_MAX. 1.5 (0x18000)
    // gives 2, and -1.5 gives -1.
    return (int32_t)(((int64_t)v + 0x8000) >> 16);
}

inline int32_t ToFixed(int32_t n)
{
    // A product, not a shift, so negative n is well defined. n must lie in -32768..32767 or the
    // result no longer fits 32 bits.
    return (int32_t)((int64_t)n * 65536);
}

// The rounded pixel of an exact coordinate; beyond 32766 in magnitude (the
// outcode then says where it lies) a stand-in that stays in range.
inline int32_t PixelOf(double v)
{
    // A NaN fails this comparison and then meets v != v below, so it comes out as -32767.
    if (std::fabs(v) <= 32766) return RoundToInt(v);
    return v < 0 || v != v ? -32767 : 32767;
}

inline int32_t Truncated(double v)
{
    // Converting an out-of-range double to an integer is undefined, hence the limits. The negated
    // test also sends NaN to INT32_MIN.
    if (!(v >= -2147483648.0)) return INT32_MIN;
    if (v > 2147483647.0) return INT32_MAX;
    return (int32_t)v;
}

// An edge stepped row by row: x, shade and depth with their increments.
struct QRASTEREDGE {
    // All but endy are 16.16. endy is the vertex row where the edge stops, itself not drawn with
    // this edge.
    int32_t x, s, z;
    int32_t dx, ds, dz;
    int32_t endy;
};

inline void StartEdge(QRASTEREDGE* e, const QVERTEX& from, const QVERTEX& to)
{
    // The steps are per row: from (10,5) to (20,9) the height is 4, so dx is about 2.5 pixels,
    // 163840 in 16.16. A flat edge ends on its starting row, so the fills draw no row with its
    // steps.
    const int32_t r = FixedReciprocal(to.y - from.y);
    e->x = ToFixed(from.x);
    e->s = from.shade;
    e->z = from.depth;
    e->dx = FixedMul(r, ToFixed(to.x - from.x));
    e->ds = FixedMul(r, to.shade - from.shade);
    e->dz = FixedMul(r, to.depth - from.depth);
    e->endy = to.y;
}

inline void Advance(QRASTEREDGE* e)
{
    e->x += e->dx;
    e->s += e->ds;
    e->z += e->dz;
}

inline void Span(uint8_t* row, uint16_t* zrow, const QRASTEREDGE& a, const QRASTEREDGE& b)
{
    // Which edge is on the left is decided anew for each row, so callers may pass the two in
    // either order. The smaller x must go first for the left column to be drawn and the right one
    // left out.
    if (a.x <= b.x)
        ShadeSpanZ(row, zrow, a.x, b.x, a.s, b.s, a.z, b.z);
    else
        ShadeSpanZ(row, zrow, b.x, a.x, b.s, a.s, b.z, a.z);
}

// The crossing of P-Q with the side of the buffer that `bit` stands for.
QVERTEX SideCrossing(const QVERTEX& P, const QVERTEX& Q, int bit)
{
    const VIEWPORT* vp = QuickShadeTarget;
    const bool along_x = bit == kOutLeft || bit == kOutRight;
    // The far borders are the last valid column and row: a Width of 640 puts the right border at
    // 639. Below is the row 0 side.
    const double border = bit == kOutLeft || bit == kOutBelow ? 0.0
                          : bit == kOutRight                 ? vp->Width - 1.0
                                                             : vp->Height - 1.0;
    const double pc = along_x ? P.ex : P.ey, qc = along_x ? Q.ex : Q.ey;
    // Two points on one side of the border can still differ in the bit when
    // one is compared rounded and the other exactly: no crossing between.
    double t = qc != pc ? (border - pc) / (qc - pc) : 0.0;
    // Keeps the new point between P and Q. With P.ex = -10, Q.ex = 30 and the left border at 0, t
    // is 10 / 40 = 0.25.
    t = t > 0 ? (t < 1 ? t : 1) : 0;
    QVERTEX R;
    R.ex = P.ex + t * (Q.ex - P.ex);
    R.ey = P.ey + t * (Q.ey - P.ey);
    for (int k = 0; k < 3; ++k) R.p[k] = P.p[k] + t * (Q.p[k] - P.p[k]);
    R.x = PixelOf(R.ex);
    R.y = PixelOf(R.ey);
    // Worked out afresh for all sides, because the later passes of SutherlandHodgmanClip test the
    // other bits of this new point.
    R.outcode = ScreenOutcode(R.ex, R.ey, vp->Width, vp->Height);
    if (R.outcode & bit)
        ConsolePrintf("CalcClipInt screwup! side = %d x = %d y = %d\n", bit, (int)R.x, (int)R.y);
    // The difference is taken in double, since two 32-bit shades or depths can differ by more than
    // an int32_t holds.
    R.shade = Truncated(P.shade + t * ((double)Q.shade - P.shade));
    R.depth = Truncated(P.depth + t * ((double)Q.depth - P.depth));
    R.unused = 0;
    return R;
}

// The crossing of P-Q with the near plane: false (with its message) when
// there is none in front of the camera.
bool NearCrossing(const QVERTEX& P, const QVERTEX& Q, int face_flag, double near,
                  double depth_scale, QVERTEX* R)
{
    const VIEWPORT* vp = QuickShadeTarget;
    LINE line;
    LineFromPoints(P.p, Q.p, &line);
    double t;
    if (!LinePlaneParameter(&vp->nearplane, &line, &t)) {
        ConsolePrintf("GetIntersectLinePlaneParam failure!\n");
        return false;
    }
    // t runs from P to Q whichever of them is behind the plane, so callers may give the ends in
    // either order.
    t = t > 0 ? (t < 1 ? t : 1) : 0;
    double X[3];
    for (int k = 0; k < 3; ++k) X[k] = P.p[k] + t * (Q.p[k] - P.p[k]);
    const PLANEEQN& pz = vp->PZ;
    const double g = pz.a * X[0] + pz.b * X[1] + pz.c * X[2] + pz.d;
    // The plane lies just beyond the near limit: a crossing on it always
    // passes, whatever the rounding of t.
    if (!(g >= vp->nearclip)) {
        ConsolePrintf("Error - didn't clip in z properly!\n");
        return false;
    }
    const PLANEEQN &px = vp->PX, &py = vp->PY;
    R->ex = vp->scale * (px.a * X[0] + px.b * X[1] + px.c * X[2] + px.d) / g + vp->xoff;
    R->ey = vp->scale * (py.a * X[0] + py.b * X[1] + py.c * X[2] + py.d) * ScreenYFactor / g +
            vp->yoff;
    R->x = PixelOf(R->ex);
    R->y = PixelOf(R->ey);
    // Built from the screen position alone, so a near-plane bit on P or Q is not carried over to
    // the new point.
    R->outcode = ScreenOutcode(R->ex, R->ey, vp->Width, vp->Height);
    R->shade = Truncated(P.shade + t * ((double)Q.shade - P.shade));
    // The depth comes from the crossing's own distance, not from P and Q, one of which lies behind
    // the plane. With near 10, g 60 and depth_scale 100 it is 5000. The cap of 32767 leaves room
    // in 32 bits for the shift to 16.16 and the back-face 3000, which is only about 0.05 of a
    // depth-buffer unit.
    double z = std::trunc((g - near) * depth_scale);
    z = z < 0 ? 0 : z > 32767 ? 32767 : z;
    R->depth = ToFixed((int32_t)z) + (face_flag == kFaceBack ? 3000 : 0);
    R->unused = 0;
    for (int k = 0; k < 3; ++k) R->p[k] = X[k];
    return true;
}

void PrintVertices(const char* format, const QVERTEX* v, int n)
{
    // The format must take four ints in this order: index, outcode, x, y.
    for (int i = 0; i < n; ++i)
        ConsolePrintf(format, i, (int)v[i].outcode, (int)v[i].x, (int)v[i].y);
    ConsolePrintf("\n");
}

}  // namespace

void ShadeSpanZ(uint8_t* row, uint16_t* zrow, int32_t x0, int32_t x1, int32_t s0, int32_t s1,
                int32_t z0, int32_t z1)
{
    // Shade and depth start at their full x0 values on the rounded column. From x 2.4 to 5.6 with
    // shade 10 to 18, columns 2 to 5 get about 10, 12, 14 and 16; 18 belongs to the excluded
    // column 6.
    const int32_t start = FixRound(x0), end = FixRound(x1);
    const int32_t r = FixedReciprocal(end - start);
    const int32_t ds = FixedMul(r, s1 - s0), dz = FixedMul(r, z1 - z0);
    const int32_t step = end >= start ? 1 : -1;
    int32_t s = s0, z = z0;
    for (int32_t x = start; x != end; x += step) {
        const uint16_t d = (uint16_t)FixRound(z);
        if (zrow[x] >= d) {
            row[x] = (uint8_t)FixRound(s);
            zrow[x] = d;
        }
        s += ds;
        z += dz;
    }
}

void FillShadedTriangle(const QVERTEX* a, const QVERTEX* b, const QVERTEX* c)
{
    const QVERTEX* v[3] = {a, b, c};
    // Three compare-and-swap steps sort the corners by row, so A is the top, B the middle and C
    // the bottom.
    if (v[1]->y < v[0]->y) std::swap(v[0], v[1]);
    if (v[2]->y < v[1]->y) std::swap(v[1], v[2]);
    if (v[1]->y < v[0]->y) std::swap(v[0], v[1]);
    const QVERTEX &A = *v[0], &B = *v[1], &C = *v[2];
    if (A.y == C.y) return;
    VIEWPORT* vp = QuickShadeTarget;
    // zrowbytes counts bytes while zbuffer points to 16-bit values, hence the half.
    const int zstride = vp->zrowbytes / 2;
    uint8_t* row = vp->rows[A.y];
    uint16_t* zrow = vp->zbuffer + (size_t)A.y * (size_t)zstride;
    QRASTEREDGE along, side;
    StartEdge(&along, A, C);
    StartEdge(&side, A, B);
    // With A, B and C on rows 2, 5 and 9 this loop draws 2 to 4 and the next one 5 to 8. A flat
    // top makes this loop empty, a flat bottom the other.
    for (int32_t y = A.y; y < B.y; ++y) {
        Span(row, zrow, along, side);
        Advance(&along);
        Advance(&side);
        row += vp->rowbytes;
        zrow += zstride;
    }
    // Only the short side changes at B; the long edge A-C carries on with its accumulated values.
    StartEdge(&side, B, C);
    for (int32_t y = B.y; y < C.y; ++y) {
        Span(row, zrow, along, side);
        Advance(&along);
        Advance(&side);
        row += vp->rowbytes;
        zrow += zstride;
    }
}

void FillShadedPolygon(const QVERTEX* v, int n)
{
    if (n < 3) return;
    int top = 0;
    int32_t bottom = v[0].y;
    for (int i = 1; i < n; ++i) {
        if (v[i].y < v[top].y) top = i;
        if (v[i].y > bottom) bottom = v[i].y;
    }
    VIEWPORT* vp = QuickShadeTarget;
    const int zstride = vp->zrowbytes / 2;
    int32_t y = v[top].y;
    uint8_t* row = vp->rows[y];
    uint16_t* zrow = vp->zbuffer + (size_t)y * (size_t)zstride;
    // Chain 0 walks down through decreasing indices, chain 1 through
    // increasing ones; at[k] is the vertex chain k's edge ends at.
    int at[2] = {(top + n - 1) % n, (top + 1) % n};
    QRASTEREDGE e[2];
    StartEdge(&e[0], v[top], v[at[0]]);
    StartEdge(&e[1], v[top], v[at[1]]);
    // A convex polygon is done within n edge changes; the bound only keeps
    // a polygon bent by rounding from going round for ever.
    for (int moves = 0; moves <= 2 * n; ++moves) {
        // Rows are drawn down to the nearer of the two edge ends. If chain 0 ends at row 12 and
        // chain 1 at row 8, only chain 1 takes a new edge at 8.
        const int32_t end = e[0].endy < e[1].endy ? e[0].endy : e[1].endy;
        for (; y < end; ++y) {
            Span(row, zrow, e[0], e[1]);
            Advance(&e[0]);
            Advance(&e[1]);
            row += vp->rowbytes;
            zrow += zstride;
        }
        // Tested before new edges are taken, so no chain starts back up from the bottom. A polygon
        // lying on one row leaves here without drawing.
        if (end >= bottom) return;
        if (e[0].endy == end) {
            const int from = at[0];
            at[0] = (from + n - 1) % n;
            StartEdge(&e[0], v[from], v[at[0]]);
        }
        if (e[1].endy == end) {
            const int from = at[1];
            at[1] = (from + 1) % n;
            StartEdge(&e[1], v[from], v[at[1]]);
        }
    }
}

int SutherlandHodgmanClip(const QVERTEX* in, int n, QVERTEX* out, int* m)
{
    *m = 0;
    if (n < 0 || n > kMaxClipInput) return 0;
    // Cutting a convex polygon by one side adds at most one vertex, so four sides add at most
    // four.
    const int room = n + 4;
    QVERTEX work[2][kMaxClipInput + 4];
    static const int kSides[4] = {kOutLeft, kOutRight, kOutBelow, kOutAbove};
    const QVERTEX* src = in;
    int count = n;
    for (int pass = 0; pass < 4; ++pass) {
        if (count == 0) return 1;
        // The work arrays alternate so that a pass never writes over the vertices it is reading;
        // the last pass writes straight to out.
        QVERTEX* dst = pass == 3 ? out : work[pass & 1];
        const int bit = kSides[pass];
        int k = 0;
        bool full = false;
        auto put = [&](const QVERTEX& q) {
            if (k < room)
                dst[k++] = q;
            else
                full = true;
        };
        // The first vertex is handled ahead of the loop, and the closing edge from last to first
        // after it. For in, in, out the pass puts both inside vertices, the crossing on the way
        // out and the closing crossing: four in all.
        const bool first_in = !(src[0].outcode & bit);
        if (first_in) put(src[0]);
        bool prev_in = first_in;
        for (int i = 1; i < count; ++i) {
            const bool cur_in = !(src[i].outcode & bit);
            if (prev_in && cur_in) {
                put(src[i]);
            } else if (prev_in) {
                put(SideCrossing(src[i - 1], src[i], bit));
            } else if (cur_in) {
                put(SideCrossing(src[i - 1], src[i], bit));
                put(src[i]);
            }
            prev_in = cur_in;
        }
        if (prev_in != first_in) put(SideCrossing(src[count - 1], src[0], bit));
        if (full) {
            // The partial polygon is still handed over, so the caller can print it.
            if (dst != out)
                for (int i = 0; i < k; ++i) out[i] = dst[i];
            *m = k;
            return 0;
        }
        src = dst;
        count = k;
    }
    *m = count;
    // A crossing may keep an outcode bit after rounding. Such a polygon is refused, because the
    // fill would write outside the buffer.
    for (int i = 0; i < count; ++i)
        if (out[i].outcode) return 0;
    return 1;
}

void ClipShadedTriangle(const QVERTEX* a, const QVERTEX* b, const QVERTEX* c, int face_flag,
                        double near, double depth_scale)
{
    const QVERTEX* v[3] = {a, b, c};
    int behind = 0;
    for (const QVERTEX* q : v) behind += (q->outcode & kOutNear) != 0;
    QVERTEX poly[4];
    int n = 3;
    if (behind == 0) {
        poly[0] = *a, poly[1] = *b, poly[2] = *c;
    } else if (behind == 2) {
        int f = 0;
        while (v[f]->outcode & kOutNear) ++f;
        const QVERTEX& F = *v[f];
        // Starting at the one vertex in front and going on in index order keeps the corners in
        // sequence around the outline, as the two-chain fill needs.
        poly[0] = F;
        if (!NearCrossing(F, *v[(f + 1) % 3], face_flag, near, depth_scale, &poly[1]) ||
            !NearCrossing(F, *v[(f + 2) % 3], face_flag, near, depth_scale, &poly[2]))
            return;
    } else if (behind == 1) {
        int k = 0;
        while (!(v[k]->outcode & kOutNear)) ++k;
        // Cutting off one corner leaves four: the crossing on B-N1, N1, N2 and the crossing on
        // N2-B, again in order around the outline.
        const QVERTEX &B = *v[k], &N1 = *v[(k + 1) % 3], &N2 = *v[(k + 2) % 3];
        n = 4;
        poly[1] = N1;
        poly[2] = N2;
        if (!NearCrossing(B, N1, face_flag, near, depth_scale, &poly[0]) ||
            !NearCrossing(N2, B, face_flag, near, depth_scale, &poly[3]))
            return;
    } else {
        return;  // wholly behind
    }
    QVERTEX out[kMaxClipInput + 4];
    int m = 0;
    if (!SutherlandHodgmanClip(poly, n, out, &m)) {
        if (behind) {
            ConsolePrintf("SutherlandHodgmanClip failure after zclip! numzclipped = %d\n", behind);
            PrintVertices("Orig pt %d: clip %d x %d y %d ", poly, n);
            PrintVertices("New pt  %d: clip %d x %d y %d ", out, m);
        } else {
            ConsolePrintf("SutherlandHodgmanClip failure!\n");
            PrintVertices("Orig pt %d: clip %d x %d y %d", poly, n);
            PrintVertices("New  pt %d: clip %d x %d y %d", out, m);
        }
        return;
    }
    // Fewer than three vertices enclose no area.
    if (m > 2) FillShadedPolygon(out, m);
}
