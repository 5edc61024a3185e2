// renderscan.cpp - near-plane and border clipping and scan conversion of
// the camera pass.
#include "render/renderscan.h"

#include "core/vecmath.h"
#include "render/polyclip.h"
#include "render/renderlights.h"
#include "render/renderstate.h"
#include "render/transparency.h"
#include "view/projection.h"

#include <cmath>
#include <cstring>

namespace {

// Turns projected triangles into shaded pixels, or into transparent fragments, of the current
// band. RenderTriangle cuts off what lies behind the near plane, clips the rest to the image and
// passes a convex polygon to FillPolygon, which walks its two sides down row by row; RenderSpan
// then interpolates across each row, tests z and shades. In perspective, SetupEdge stores 1/depth,
// u/depth and v/depth, which are linear on the screen, and RenderSpan converts them back for each
// pixel. RenderWide and the thread's CurrentRenderBand must be set beforehand.
double PlaneDotRenderscan(const PLANEEQN& e, const double* p)
{
    return e.a * p[0] + e.b * p[1] + e.c * p[2] + e.d;
}

// Maps 0 to 0, so a zero depth or reciprocal does not put infinities into the interpolation.
double ReciprocalRenderscan(double x)
{
    return x != 0 ? 1 / x : 0;
}

// Nearest integer, halves away from zero, for screen coordinates that the
// clipper has brought inside the image (or near it).
double RoundRenderscan(double x)
{
    return x >= 0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
}

// Bits: 1 left, 2 right, 4 above, 8 below. It judges the exact position, so at width 640 an x of
// 639.2 is outside although it rounds to 639. The negated tests count a coordinate that is not a
// number as outside.
int32_t ExactOutcodeRenderscan(double x, double y, int width, int height)
{
    int32_t code = !(x >= 0) ? 1 : x > width - 1 ? 2 : 0;
    code |= !(y >= 0) ? 4 : y > height - 1 ? 8 : 0;
    return code;
}

bool PerspectiveRenderscan()
{
    return RenderWide.viewport->projection == 2;
}

}  // namespace

uint16_t DepthToZ(double depth, double zmin, double zscale)
{
    const double z = std::trunc((depth - zmin) * zscale);
    // Written so that a z that is not a number is caught too. 0xFFFF cannot pass the strict z test
    // in RenderSpan, so such an opaque pixel is not drawn.
    if (!(std::fabs(z) < 1e9)) return 0xFFFF;
    return (uint16_t)(int64_t)z;
}

// Keeps both screen positions: clipping works on the exact ex, ey, edge setup on the rounded x, y.
// u and v may be null and then read as 0.
void MakeRenderVertex(RENDERVERTEX* out, int i, const double (*exact)[2], const double* depths,
                      const uint8_t* outcodes, const double* points,
                      const double* vertex_normals, const double* u, const double* v)
{
    out->ex = exact[i][0];
    out->ey = exact[i][1];
    out->x = RoundRenderscan(out->ex);
    out->y = RoundRenderscan(out->ey);
    out->depth = depths[i];
    out->u = u ? u[i] : 0;
    out->v = v ? v[i] : 0;
    out->outcode = outcodes[i];
    memcpy(out->position, points + 3 * i, sizeof out->position);
    memcpy(out->normal, vertex_normals + 3 * i, sizeof out->normal);
}

int NearClipVertex(const RENDERVERTEX* a, const RENDERVERTEX* b, RENDERVERTEX* out)
{
    const VIEWPORT* vp = RenderWide.viewport;
    LINE line;
    LineFromPoints(a->position, b->position, &line);
    double t;
    if (!LinePlaneParameter(&vp->nearplane, &line, &t)) return 0;
    // t serves both as distance along line.dir and as blend weight between a and b, so the line
    // has to run from a at 0 to b at 1.
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    double p[3];
    PointAlongVector(a->position, line.dir, t, p);
    const double depth = PlaneDotRenderscan(vp->PZ, p);
    if (!(depth >= vp->nearclip)) return 0;
    out->ex = vp->xoff + vp->scale * PlaneDotRenderscan(vp->PX, p) / depth;
    out->ey = vp->yoff + ScreenYFactor * vp->scale * PlaneDotRenderscan(vp->PY, p) / depth;
    out->x = RoundRenderscan(out->ex);
    out->y = RoundRenderscan(out->ey);
    // A fresh outcode without the near-plane bit 16, so the border clipper sees just the sides
    // this new point is beyond.
    out->outcode = ExactOutcodeRenderscan(out->ex, out->ey, vp->Width, vp->Height);
    out->depth = depth;
    memcpy(out->position, p, sizeof p);
    // Plain linear blending is right here, as t divides the segment in world space; CalcClipInt,
    // whose t is a screen fraction, has to weigh by depth.
    for (int k = 0; k < 3; ++k) out->normal[k] = a->normal[k] + t * (b->normal[k] - a->normal[k]);
    NormalizeOrZero(out->normal);
    out->u = a->u + t * (b->u - a->u);
    out->v = a->v + t * (b->v - a->v);
    return 1;
}

int CalcClipInt(const RENDERVERTEX* a, const RENDERVERTEX* b, int side, RENDERVERTEX* out)
{
    const VIEWPORT* vp = RenderWide.viewport;
    const double xmax = vp->Width - 1, ymax = vp->Height - 1;
    const double dx = b->ex - a->ex, dy = b->ey - a->ey;
    double t = side == 1   ? (0 - a->ex) / dx
               : side == 2 ? (xmax - a->ex) / dx
               : side == 4 ? (0 - a->ey) / dy
                           : (ymax - a->ey) / dy;
    t = t < 0 ? 0 : t > 1 ? 1 : t;  // what is no number stays so and fails below
    double fx = a->ex + dx * t, fy = a->ey + dy * t;
    const double x = RoundRenderscan(fx), y = RoundRenderscan(fy);
    // Snaps a point that rounds to a border exactly onto it. Otherwise a rounding error such as
    // 639.0000001 at width 640 would still count as outside and fail the test below.
    if (x == 0 || x == xmax) fx = x;
    if (y == 0 || y == ymax) fy = y;
    const int32_t code = ExactOutcodeRenderscan(fx, fy, vp->Width, vp->Height);
    if (code & side) {
        BandMessage(CurrentRenderBand,
                    "CalcClipInt screwup! side = %d x = %g y = %g  fx = %g fy = %g xmax = %g "
                    "ymax = %g\n",
                    side, x, y, fx, fy, xmax, ymax);
        return 0;
    }
    out->ex = fx;
    out->ey = fy;
    out->x = x;
    out->y = y;
    out->outcode = code;
    // Near clipping needs world positions, so it has to happen before a polygon comes through
    // here.
    memset(out->position, 0, sizeof out->position);  // not carried
    // Since t is a screen fraction, 1/depth and each value divided by depth are blended, then
    // multiplied back. With depths 10 and 40, u 0 and 1 and t = 0.5, depth is 16 and u is 16 * 0.5
    // * 0.025 = 0.2, matching the 6 of 30 depth units covered.
    if (vp->projection == 2) {
        const double A = ReciprocalRenderscan(a->depth), B = ReciprocalRenderscan(b->depth);
        const double depth = 1 / (A + (B - A) * t);
        out->depth = depth;
        auto mix = [&](double qa, double qb) { return depth * (A * qa + t * (B * qb - A * qa)); };
        for (int k = 0; k < 3; ++k) out->normal[k] = mix(a->normal[k], b->normal[k]);
        out->u = mix(a->u, b->u);
        out->v = mix(a->v, b->v);
    } else {
        auto mix = [&](double qa, double qb) { return qa + t * (qb - qa); };
        out->depth = mix(a->depth, b->depth);
        for (int k = 0; k < 3; ++k) out->normal[k] = mix(a->normal[k], b->normal[k]);
        out->u = mix(a->u, b->u);
        out->v = mix(a->v, b->v);
    }
    return 1;
}

// out needs room for kClipVertices vertices; the resulting count goes to m.
int ClipPolygonToScreen(const RENDERVERTEX* in, int n, RENDERVERTEX* out, int* m)
{
    return ClipPolygonAgainstSides(in, n, out, m, kClipVertices, CalcClipInt);
}

void SetupEdge(EDGE* e, const RENDERVERTEX* from, const RENDERVERTEX* to)
{
    e->x = from->x;
    // Steps are per pixel row, measured between rounded ends. A horizontal edge gets k = 0 and
    // constant values instead of a division by zero.
    const double k = to->y != from->y ? 1 / (to->y - from->y) : 0;
    e->dx = (to->x - from->x) * k;
    for (int j = 0; j < 3; ++j) {
        e->n[j] = from->normal[j];
        e->dn[j] = k * (to->normal[j] - from->normal[j]);
    }
    // From here on z holds 1/depth and u, v are already divided by depth; e->u in the du line is
    // that divided value.
    if (PerspectiveRenderscan()) {
        e->z = ReciprocalRenderscan(from->depth);
        e->u = from->u * e->z;
        e->v = from->v * e->z;
        const double zt = ReciprocalRenderscan(to->depth);
        e->dz = k * (zt - e->z);
        e->du = k * (to->u * zt - e->u);
        e->dv = k * (to->v * zt - e->v);
    } else {
        e->z = from->depth;
        e->u = from->u;
        e->v = from->v;
        e->dz = k * (to->depth - from->depth);
        e->du = k * (to->u - from->u);
        e->dv = k * (to->v - from->v);
    }
}

void StepEdge(EDGE* e)
{
    e->x += e->dx;
    e->z += e->dz;
    e->u += e->du;
    e->v += e->dv;
    for (int j = 0; j < 3; ++j) e->n[j] += e->dn[j];
}

// A row is set up as an EDGE whose steps are per column, so StepEdge serves both directions. A
// span without width gets zero steps.
void SetupSpan(EDGE* s, const EDGE* left, const EDGE* right)
{
    s->x = left->x;
    s->dx = 1;
    s->z = left->z;
    s->u = left->u;
    s->v = left->v;
    const double k = right->x != left->x ? 1 / (right->x - left->x) : 0;
    s->dz = k * (right->z - left->z);
    s->du = k * (right->u - left->u);
    s->dv = k * (right->v - left->v);
    for (int j = 0; j < 3; ++j) {
        s->n[j] = left->n[j];
        s->dn[j] = k * (right->n[j] - left->n[j]);
    }
}

void RenderSpan(int row, uint8_t* band_row, uint16_t* zrow, const EDGE* left, const EDGE* right)
{
    const RENDERBAND* band = CurrentRenderBand;
    const bool perspective = PerspectiveRenderscan();
    const bool mapped = band->material.texturing || band->material.bumping;
    const bool transparent = band->material.transparency != 0;
    const double zmin = RenderWide.zmin, zscale = RenderWide.zscale;
    const int width = RenderWide.viewport->Width;
    EDGE s;
    SetupSpan(&s, left, right);
    const double first = RoundRenderscan(left->x), end = RoundRenderscan(right->x);
    // The polygon was clipped to the image; the bounds only keep a stray
    // value from leaving the row.
    for (double col = first; col < end; col += 1, StepEdge(&s)) {
        if (col < 0 || col >= width) continue;
        const int x = (int)col;
        const double depth = perspective ? ReciprocalRenderscan(s.z) : s.z;
        const uint16_t z = DepthToZ(depth, zmin, zscale);
        double u = 0, v = 0;
        if (mapped) {
            u = perspective ? s.u * depth : s.u;
            v = perspective ? s.v * depth : s.v;
        }
        // Normalizes a copy; the stepped normal must stay linear for the following columns.
        double n[3] = {s.n[0], s.n[1], s.n[2]};
        NormalizeOrZero(n);
        // Transparent objects neither test nor write z: their fragments are
        // weighed against the opaque surface once the band is drawn.
        if (transparent) {
            AddTransparentFragment(n, x, row, depth, z, u, v);
        } else if (z < zrow[x]) {
            zrow[x] = z;
            ShadePixel(band_row + 3 * x, n, x, row, depth, u, v);
        }
    }
}

// Expects a convex polygon with whole-number y. Chain a runs backwards through the vertices from
// the top one and chain b forwards.
void FillPolygon(const RENDERVERTEX* v, int n)
{
    if (n < 3) return;
    RENDERBAND* band = CurrentRenderBand;
    int top = 0;
    double ymax = v[0].y;
    for (int i = 1; i < n; ++i) {
        if (v[i].y < v[top].y) top = i;
        if (v[i].y > ymax) ymax = v[i].y;
    }
    if (ymax < band->ystart || v[top].y > band->yend) return;
    int a_cur = top, a_next = (top + n - 1) % n;
    int b_cur = top, b_next = (top + 1) % n;
    bool need_a = true, need_b = true;
    double y = v[top].y;
    EDGE ea, eb;
    const int row_bytes = band->bitmap ? DIBRowBytes(band->bitmap) : 0;
    // Every turn moves a chain on; a convex polygon ends within n turns.
    for (int turn = 0; turn <= 2 * n; ++turn) {
        if (need_a) SetupEdge(&ea, &v[a_cur], &v[a_next]);
        if (need_b) SetupEdge(&eb, &v[b_cur], &v[b_next]);
        const double ya = v[a_next].y, yb = v[b_next].y;
        double ystop;
        bool adv_a, adv_b;
        // The strip ends at the nearer of the two chain ends, and whichever chain ends there moves
        // on, both on a tie. Corners at rows 0, 4 and 10 give strips 0 to 3 and 4 to 9.
        if (yb > ya) {
            ystop = ya, adv_a = true, adv_b = false;
        } else if (yb == ya) {
            ystop = ya, adv_a = adv_b = true;
        } else {
            ystop = yb, adv_a = false, adv_b = true;
        }
        // A chain that turns back upward means the outline is not convex, and filling stops.
        if (ystop < y) {
            BandMessage(band, "Error - y > ystop y = %d ystop = %d\n", (int)y, (int)ystop);
            return;
        }
        // Row ystop belongs to the next strip, and the polygon's lowest row to whatever adjoins
        // below. A flat top gives an empty strip that just advances its chain.
        for (; y < ystop; y += 1) {
            if (y >= band->ystart && y <= band->yend) {
                const int r = (int)y - band->ystart;
                // Which chain lies left depends on the winding, so it is decided per row.
                const EDGE* left = ea.x < eb.x ? &ea : &eb;
                const EDGE* right = left == &ea ? &eb : &ea;
                uint8_t* brow = band->rows ? band->rows[r] : DIBBits(band->bitmap) + (size_t)r * row_bytes;
                RenderSpan((int)y, brow, band->zbuffer + (size_t)r * band->zwidth, left, right);
            }
            // Edges step on rows outside the band too, so the values are right when the band's
            // first row is reached.
            StepEdge(&ea);
            StepEdge(&eb);
        }
        // Exact comparison works because ymax is a copy of a vertex y. A polygon whose vertices
        // share one row ends here with nothing drawn.
        if (ystop == ymax) return;
        // A chain that did not end keeps its stepped edge; setting it up again would restart it
        // from its upper vertex.
        need_a = adv_a;
        need_b = adv_b;
        if (adv_a) {
            a_cur = a_next;
            a_next = (a_next + n - 1) % n;
        }
        if (adv_b) {
            b_cur = b_next;
            b_next = (b_next + 1) % n;
        }
    }
}

void RenderTriangle(const RENDERVERTEX* v0, const RENDERVERTEX* v1, const RENDERVERTEX* v2)
{
    const RENDERVERTEX* V[3] = {v0, v1, v2};
    // With no outcode bit set the triangle lies wholly inside and needs no clipping.
    if (!(v0->outcode | v1->outcode | v2->outcode)) {
        const RENDERVERTEX tri[3] = {*v0, *v1, *v2};
        FillPolygon(tri, 3);
        return;
    }
    // Cutting one corner off a triangle leaves four vertices at most.
    RENDERVERTEX poly[4];
    int n = 0;
    int behind = 0;
    for (const RENDERVERTEX* p : V) behind += (p->outcode & 16) != 0;
    if (behind == 0) {
        poly[0] = *v0, poly[1] = *v1, poly[2] = *v2;
        n = 3;
    } else if (behind == 2) {
        int f = 0;
        for (int i = 0; i < 3; ++i)
            if (!(V[i]->outcode & 16)) f = i;
        // The front vertex and the two cuts on its edges, taken in the original order, keep the
        // winding.
        poly[0] = *V[f];
        if (!NearClipVertex(V[f], V[(f + 1) % 3], &poly[1]) ||
            !NearClipVertex(V[f], V[(f + 2) % 3], &poly[2]))
            return;
        n = 3;
    } else if (behind == 1) {
        int b = 0;
        for (int i = 0; i < 3; ++i)
            if (V[i]->outcode & 16) b = i;
        // The hidden corner is replaced by two cuts, in order around the outline. With b = 0 the
        // quad is cut 0-1, vertex 1, vertex 2, cut 2-0.
        const int j = (b + 1) % 3, j1 = (b + 2) % 3;
        if (!NearClipVertex(V[b], V[j], &poly[0])) return;
        poly[1] = *V[j];
        poly[2] = *V[j1];
        if (!NearClipVertex(V[j1], V[b], &poly[3])) return;
        n = 4;
    } else {
        return;  // all three behind share the bit; the caller drops these
    }
    RENDERVERTEX out[kClipVertices];
    int m = 0;
    // Border clipping may leave fewer than three vertices, which enclose nothing to fill.
    if (ClipPolygonToScreen(poly, n, out, &m) && m >= 3) FillPolygon(out, m);
}
