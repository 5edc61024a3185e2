// shadowmap.cpp - shadow views, the depth pass and the shadow tests.
#include "render/shadowmap.h"

#include "core/vecmath.h"
#include "render/polyclip.h"
#include "render/renderbuf.h"
#include "render/renderitems.h"
#include "render/renderlights.h"
#include "render/renderscan.h"
#include "render/renderstate.h"
#include "view/projection.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Draws the scene's depths as seen from a light into a 16-bit map and tells from it how much of a
// shaded point is lit. BuildShadowView must run first, to set up the light's view and allocate its
// z buffer; RenderShadowMap then sets the depth range, projects each mesh and sends its faces
// through near clipping, border clipping and the fill. ShadowFactor3x3 and ShadowFactorArea only
// read the finished map, and need the same zmin and zscale it was drawn with. The depth pass uses
// the shared projection buffers, and the options come from RenderWide.
double PlaneDotShadowmap(const PLANEEQN& e, const double* p)
{
    return e.a * p[0] + e.b * p[1] + e.c * p[2] + e.d;
}

double ReciprocalShadowmap(double x)
{
    // Turns a depth into the 1/depth term and back; 0 stays 0, so no infinity enters the
    // interpolation.
    return x != 0 ? 1 / x : 0;
}

double RoundShadowmap(double x)
{
    // Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    return x >= 0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
}

// A double as an int for indexing: far values (and what is no number)
// become a value outside every map.
int IndexShadowmap(double x)
{
    // NaN fails the comparison and takes the second branch, so the cast never sees a value that
    // int cannot hold.
    return std::fabs(x) < 1e9 ? (int)x : -1000000000;
}

int32_t OutcodeShadowmap(double x, double y, int width, int height)
{
    // The negated tests make NaN count as outside. At width 100, x = 99 is inside and 99.5 sets
    // bit 2. Bit 16, which ShadowTriangle reads as behind the near plane, is never set here.
    int32_t code = !(x >= 0) ? 1 : x > width - 1 ? 2 : 0;
    code |= !(y >= 0) ? 4 : y > height - 1 ? 8 : 0;
    return code;
}

// The depth a shaded point is compared with: ten units below its own,
// moved toward the light by the offset, never below 0 (a point nearer the
// light than the map's range is lit under both filters).
int CompareDepthShadowmap(double depth, double zmin, double zscale)
{
    // With depth 50, offset 2, zmin 10 and zscale 100 this gives 3800 - 10 = 3790, so only map
    // entries below 3790 cast a shadow on the point.
    const double d = std::trunc((depth - RenderWide.options.shadow_offset - zmin) * zscale) - 10;
    // Also taken for NaN. No unsigned entry is below 0, so such a point counts as lit.
    if (!(d > 0)) return 0;
    return d > 65535 ? 65535 : (int)d;
}

// The light's depth of the tangent plane through P with unit normal n
// along the ray through map point (mx, my); `own` (P's depth) without a
// normal or where the ray meets the plane nowhere in front of the light.
double PlaneDepthShadowmap(const VIEWPORT* view, const double* P, const double* n, double own,
                           double mx, double my)
{
    if (!n) return own;
    // The projection undone: with xoff 256 and scale 256, mx = 384 gives a = 0.5, half a unit
    // sideways for each unit of depth.
    const double a = (mx - view->xoff) / view->scale, b = (my - view->yoff) / view->scale;
    double dir[3], rel[3];
    for (int k = 0; k < 3; ++k) {
        dir[k] = view->vzaxis[k] + a * view->vxaxis[k] + b * view->vyaxis[k];
        rel[k] = P[k] - view->camera[k];
    }
    const double nd = n[0] * dir[0] + n[1] * dir[1] + n[2] * dir[2];
    // A ray parallel to the plane makes nd 0 and t infinite or NaN; the isfinite test below then
    // falls back to own.
    const double t = (n[0] * rel[0] + n[1] * rel[1] + n[2] * rel[2]) / nd;
    const double depth =
        t * (view->vzaxis[0] * dir[0] + view->vzaxis[1] * dir[1] + view->vzaxis[2] * dir[2]);
    return std::isfinite(depth) && depth > 0 ? depth : own;
}

// The receiver depth of map point (mx, my), less the plane's slope across
// one texel either way: the map holds each texel's depth at a point up to
// a texel from where the lookup lands.
double ReceiverDepthShadowmap(const VIEWPORT* view, const double* P, const double* n, double own,
                              double mx, double my)
{
    const double d = PlaneDepthShadowmap(view, P, n, own, mx, my);
    // Without a normal the neighbouring points would give the same depth, so there is no slope to
    // take off.
    if (!n) return d;
    const double dx = PlaneDepthShadowmap(view, P, n, own, mx + 1, my) - d;
    const double dy = PlaneDepthShadowmap(view, P, n, own, mx, my + 1) - d;
    // The slopes are subtracted by size, so the result only ever moves toward the light: d = 100
    // with slopes 0.5 and -0.25 gives 99.25.
    return d - std::fabs(dx) - std::fabs(dy);
}

}  // namespace

// Sets up a perspective view from the light's apex toward its origin, with a square map of size by
// size. The light needs its axes and a nonzero radius and height, since both take part in
// divisions. The memset drops any zbuffer pointer the view still holds, so a map from before must
// have been released. Returns 0 for a size below 1 or without memory, and zbuffer is then null.
int BuildShadowView(LIGHT* light, int size)
{
    VIEWPORT* v = &light->view;
    memset(v, 0, sizeof *v);
    if (size < 1) return 0;
    const double half = size / 2.0;
    v->Width = v->Height = size;
    v->fwidth = v->fheight = size;
    v->projection = 2;
    memcpy(v->camera, light->apex, sizeof v->camera);
    memcpy(v->target, light->origin, sizeof v->target);
    // The tangent of the cone's half angle, so that the cone's rim meets the map's border. Radius
    // 5 at height 10 gives 0.5; with size 512 the scale is 256 / 0.5 = 512, and a point at slope
    // 0.5 lands 256 texels from the centre.
    v->viewplanesize = light->radius / light->height;
    v->distance = light->height;
    v->nearclip = kShadowNearLimit;
    v->xoff = v->yoff = v->windowsize = half;
    v->scale = half / v->viewplanesize;
    v->invscale = 1 / v->scale;
    memcpy(v->vorigin, light->origin, sizeof v->vorigin);
    memcpy(v->vxaxis, light->xaxis, sizeof v->vxaxis);
    memcpy(v->vyaxis, light->yaxis, sizeof v->vyaxis);
    VectorBetween(light->apex, light->origin, v->vzaxis);
    NormalizeOrZero(v->vzaxis);
    // All three planes pass through the apex, so putting a point into them gives its sideways,
    // depth and upward coordinates in the light's view. vzaxis must already have been normalized.
    PlaneEqnFromPointNormal(light->apex, v->vxaxis, &v->PX);
    PlaneEqnFromPointNormal(light->apex, v->vzaxis, &v->PZ);
    PlaneEqnFromPointNormal(light->apex, v->vyaxis, &v->PY);
    v->clipdist = kShadowNearFraction * std::fabs(light->height);
    double near[3];
    PointAlongVector(light->apex, v->vzaxis, v->clipdist, near);
    PlaneEqnFromPointNormal(near, v->vzaxis, &v->nearplane);
    for (double* box : {v->bufferbox, v->clipbox}) {
        box[0] = box[1] = 0;
        box[2] = box[3] = size - 1;
    }
    // The factors are widened before multiplying, so a large size does not overflow int.
    v->zbuffer = (uint16_t*)RenderAlloc((size_t)size * (size_t)size * sizeof(uint16_t));
    if (!v->zbuffer) return 0;
    v->zwidth = v->zheight = size;
    v->zrowbytes = 2 * size;
    return 1;
}

void MakeShadowVertex(SHADOWVERTEX* out, int i, const double (*exact)[2], const double* depths,
                      const uint8_t* outcodes, const double* points)
{
    // The exact point serves clipping, the rounded one the fill, which counts on whole-number
    // rows.
    out->ex = exact[i][0];
    out->ey = exact[i][1];
    out->x = RoundShadowmap(out->ex);
    out->y = RoundShadowmap(out->ey);
    out->depth = depths[i];
    out->outcode = outcodes[i];
    memcpy(out->position, points + 3 * i, sizeof out->position);
}

int ShadowNearClipVertex(const VIEWPORT* view, const SHADOWVERTEX* a, const SHADOWVERTEX* b,
                         SHADOWVERTEX* out)
{
    LINE line;
    LineFromPoints(a->position, b->position, &line);
    double t;
    // No parameter means the edge runs parallel to the near plane, and the caller drops the
    // triangle.
    if (!LinePlaneParameter(&view->nearplane, &line, &t)) return 0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    double p[3];
    PointAlongVector(a->position, line.dir, t, p);
    const double depth = PlaneDotShadowmap(view->PZ, p);
    // Checked before the divisions below, so they never see a zero, negative or NaN depth.
    if (!(depth >= view->nearclip)) return 0;
    out->ex = view->xoff + view->scale * PlaneDotShadowmap(view->PX, p) / depth;
    out->ey = view->yoff + ScreenYFactor * view->scale * PlaneDotShadowmap(view->PY, p) / depth;
    out->x = RoundShadowmap(out->ex);
    out->y = RoundShadowmap(out->ey);
    // A fresh code with border bits only: the new point lies on the near plane and no longer
    // counts as behind it, but may still need clipping at the borders.
    out->outcode = OutcodeShadowmap(out->ex, out->ey, view->Width, view->Height);
    out->depth = depth;
    memcpy(out->position, p, sizeof p);
    return 1;
}

int ShadowCalcClipInt(const VIEWPORT* view, const SHADOWVERTEX* a, const SHADOWVERTEX* b,
                      int side, SHADOWVERTEX* out)
{
    // The caller must pass an edge that crosses the border of `side`; otherwise dx or dy could be
    // 0. From ex = -10 to ex = 30 the left border is met at t = 10 / 40 = 0.25.
    const double xmax = view->Width - 1, ymax = view->Height - 1;
    const double dx = b->ex - a->ex, dy = b->ey - a->ey;
    double t = side == 1   ? (0 - a->ex) / dx
               : side == 2 ? (xmax - a->ex) / dx
               : side == 4 ? (0 - a->ey) / dy
                           : (ymax - a->ey) / dy;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    double fx = a->ex + dx * t, fy = a->ey + dy * t;
    const double x = RoundShadowmap(fx), y = RoundShadowmap(fy);
    // Rounding errors could leave the point a hair outside, at -1e-14 say, and its outcode would
    // still carry the border's bit. Snapping puts it exactly on the border.
    if (x == 0 || x == xmax) fx = x;
    if (y == 0 || y == ymax) fy = y;
    const int32_t code = OutcodeShadowmap(fx, fy, view->Width, view->Height);
    // Only the bit of the border just cut must be gone; bits of other borders may remain.
    if (code & side) {
        BandMessage(nullptr, "CalcClipInt screwup! side = %d x = %d y = %d\n", side,
                    IndexShadowmap(x), IndexShadowmap(y));
        return 0;
    }
    out->ex = fx;
    out->ey = fy;
    out->x = x;
    out->y = y;
    out->outcode = code;
    // The near plane is dealt with before the borders, and from here on only the screen point and
    // depth are used.
    memset(out->position, 0, sizeof out->position);
    const double A = ReciprocalShadowmap(a->depth), B = ReciprocalShadowmap(b->depth);
    // Along a screen edge 1/depth is linear, not depth. Halfway between depths 10 and 30 the terms
    // 0.1 and 0.0333 average to 0.0667, which is depth 15, not 20.
    out->depth = 1 / (A + (B - A) * t);
    return 1;
}

int ShadowClipPolygon(const VIEWPORT* view, const SHADOWVERTEX* in, int n, SHADOWVERTEX* out,
                      int* m)
{
    // The shared clipper does the walk round the polygon; the lambda only adds the view to its
    // edge-cutting call. out needs room for kClipVertices.
    return ClipPolygonAgainstSides(
        in, n, out, m, kClipVertices,
        [view](const SHADOWVERTEX* a, const SHADOWVERTEX* b, int side, SHADOWVERTEX* o) {
            return ShadowCalcClipInt(view, a, b, side, o);
        });
}

void ShadowSetupEdge(SHADOWEDGE* e, const SHADOWVERTEX* from, const SHADOWVERTEX* to)
{
    e->x = from->x;
    // Steps are per row: from (10, 0) to (20, 5), dx is 2. A horizontal edge gets 0 instead of a
    // division by zero, and the fill draws no rows along it.
    const double k = to->y != from->y ? 1 / (to->y - from->y) : 0;
    e->dx = (to->x - from->x) * k;
    e->w = ReciprocalShadowmap(from->depth);
    e->dw = k * (ReciprocalShadowmap(to->depth) - e->w);
}

void ShadowStepEdge(SHADOWEDGE* e)
{
    e->x += e->dx;
    e->w += e->dw;
}

void ShadowSetupSpan(SHADOWEDGE* s, const SHADOWEDGE* left, const SHADOWEDGE* right)
{
    s->x = left->x;
    s->dx = 1;
    s->w = left->w;
    // The change of 1/depth per column; 0 for a span without width.
    s->dw = right->x != left->x ? (right->w - left->w) / (right->x - left->x) : 0;
}

void ShadowSpan(VIEWPORT* view, int row, const SHADOWEDGE* left, const SHADOWEDGE* right)
{
    // The polygon was clipped to the map; the bounds only keep a stray
    // value inside it.
    if (row < 0 || row >= view->Height) return;
    SHADOWEDGE s;
    ShadowSetupSpan(&s, left, right);
    uint16_t* entries = view->zbuffer + (size_t)row * (size_t)view->zwidth;
    // RenderShadowMap must have set the depth range before any span is drawn.
    const double zmin = view->depthoffset, zscale = view->depthscale;
    // The end column is left out: edges at 3.7 and 7.2 fill columns 3 to 6.
    const int first = IndexShadowmap(std::trunc(left->x)), end = IndexShadowmap(std::trunc(right->x));
    for (int col = first; col < end; ++col, ShadowStepEdge(&s)) {
        // The step sits in the loop header, so a skipped column still advances the depth.
        if (col < 0 || col >= view->Width) continue;
        const uint16_t d = DepthToZ(ReciprocalShadowmap(s.w), zmin, zscale);
        // The nearest surface wins, whatever order the faces are drawn in.
        if (d < entries[col]) entries[col] = d;
    }
}

// Walks down both sides of a convex polygon from the vertex with the smallest y and fills a span
// for each row up to, but not including, the largest y. Fewer than three vertices draw nothing.
void ShadowFillPolygon(VIEWPORT* view, const SHADOWVERTEX* v, int n)
{
    if (n < 3) return;
    int top = 0;
    double ymax = v[0].y;
    for (int i = 1; i < n; ++i) {
        if (v[i].y < v[top].y) top = i;
        if (v[i].y > ymax) ymax = v[i].y;
    }
    // Chain a runs backward through the array and chain b forward, both from the top vertex.
    int a_cur = top, a_next = (top + n - 1) % n;
    int b_cur = top, b_next = (top + 1) % n;
    bool need_a = true, need_b = true;
    double y = v[top].y;
    SHADOWEDGE ea, eb;
    // The normal way out is reaching ymax; the bound ends the loop even if the vertices never lead
    // there.
    for (int turn = 0; turn <= 2 * n; ++turn) {
        if (need_a) ShadowSetupEdge(&ea, &v[a_cur], &v[a_next]);
        if (need_b) ShadowSetupEdge(&eb, &v[b_cur], &v[b_next]);
        const double ya = v[a_next].y, yb = v[b_next].y;
        double ystop;
        bool adv_a, adv_b;
        // Go as far as the nearer of the two edge ends; only the chain that ends there moves on,
        // or both when they end on the same row.
        if (yb > ya) {
            ystop = ya, adv_a = true, adv_b = false;
        } else if (yb == ya) {
            ystop = ya, adv_a = adv_b = true;
        } else {
            ystop = yb, adv_a = false, adv_b = true;
        }
        for (; y < ystop; y += 1) {
            // Left and right are chosen anew on every row, so the polygon may wind either way.
            const SHADOWEDGE* left = ea.x < eb.x ? &ea : &eb;
            const SHADOWEDGE* right = left == &ea ? &eb : &ea;
            ShadowSpan(view, IndexShadowmap(y), left, right);
            ShadowStepEdge(&ea);
            ShadowStepEdge(&eb);
        }
        // Exact comparison works because both values are copies of vertex coordinates. A polygon
        // of no height leaves here on the first turn without drawing.
        if (ystop == ymax) return;
        // A chain that did not advance keeps its stepped edge; setting it up again would restart
        // it at its upper vertex.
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

void ShadowTriangle(VIEWPORT* view, const SHADOWVERTEX* v0, const SHADOWVERTEX* v1,
                    const SHADOWVERTEX* v2)
{
    const SHADOWVERTEX* V[3] = {v0, v1, v2};
    // Nothing to clip: by far the shortest path, straight to the fill.
    if (!(v0->outcode | v1->outcode | v2->outcode)) {
        const SHADOWVERTEX tri[3] = {*v0, *v1, *v2};
        ShadowFillPolygon(view, tri, 3);
        return;
    }
    SHADOWVERTEX poly[4];
    int n = 0, behind = 0;
    // Near clipping comes first, because a vertex behind the near plane has no usable screen point
    // for the border clipping.
    for (const SHADOWVERTEX* p : V) behind += (p->outcode & 16) != 0;
    if (behind == 0) {
        poly[0] = *v0, poly[1] = *v1, poly[2] = *v2;
        n = 3;
    } else if (behind == 2) {
        int f = 0;
        for (int i = 0; i < 3; ++i)
            if (!(V[i]->outcode & 16)) f = i;
        // One vertex in front: it and the two cuts on its edges form a smaller triangle.
        poly[0] = *V[f];
        if (!ShadowNearClipVertex(view, V[f], V[(f + 1) % 3], &poly[1]) ||
            !ShadowNearClipVertex(view, V[f], V[(f + 2) % 3], &poly[2]))
            return;
        n = 3;
    } else if (behind == 1) {
        int b = 0;
        for (int i = 0; i < 3; ++i)
            if (V[i]->outcode & 16) b = i;
        // One vertex behind: its corner is cut off. The cut toward j, then j, j1 and the cut from
        // j1 follow the triangle's own order, so the four points form a convex outline.
        const int j = (b + 1) % 3, j1 = (b + 2) % 3;
        if (!ShadowNearClipVertex(view, V[b], V[j], &poly[0])) return;
        poly[1] = *V[j];
        poly[2] = *V[j1];
        if (!ShadowNearClipVertex(view, V[j1], V[b], &poly[3])) return;
        n = 4;
    } else {
        // All three vertices lie behind the near plane.
        return;
    }
    SHADOWVERTEX out[kClipVertices];
    int m = 0;
    if (ShadowClipPolygon(view, poly, n, out, &m) && m >= 3) ShadowFillPolygon(view, out, m);
}

// Fills the map with the nearest depth of every item's faces. 0 means the map must not be used: no
// z buffer, no depth range or no memory for a mesh.
int RenderShadowMap(VIEWPORT* view, const RENDERITEM* items, int count)
{
    if (!view->zbuffer) return 0;
    const size_t entries = (size_t)view->zwidth * (size_t)view->zheight;
    // The farthest value: a texel no face covers can never be below a compared depth, so it casts
    // no shadow.
    for (size_t i = 0; i < entries; ++i) view->zbuffer[i] = 0xFFFF;
    if (!ComputeDepthRange(view, kRenderDepthMax)) return 0;
    const double zmin = view->depthoffset, zscale = view->depthscale;
    const bool cull = RenderWide.options.cull_back_faces != 0;
    for (int it = 0; it < count; ++it) {
        const RENDERMESH& m = items[it].mesh;
        int pcap = 0, fcap = 0;
        GetRenderBuffers(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         &pcap, &fcap);
        // Asks for the larger of need and present room in each count, so that growing for points
        // does not shrink the room for faces.
        if ((m.npoints > pcap || m.nfaces > fcap) &&
            !GrowRenderBuffers(m.npoints > pcap ? m.npoints : pcap, m.nfaces > fcap ? m.nfaces : fcap))
            return 0;  // a map without this mesh's shadow would be wrong: none at all
        int16_t(*screen)[2];
        double(*exact)[2];
        uint8_t *outcodes, *use, *flags;
        int32_t *fixed, *shades;
        double* depths;
        // Fetched again for each item, after any growth, since growing may have moved the arrays.
        GetRenderBuffers(&screen, &exact, &outcodes, &use, &fixed, &depths, &shades, &flags,
                         nullptr, nullptr);
        ClassifyFaces(view, m.points, m.faces, m.face_normals, m.nfaces, m.npoints, flags, use);
        // With culling only the vertices marked in use are projected; without it back faces are
        // drawn as well and need all of theirs.
        if (cull)
            ProjectUsedVertices(view, m.npoints, m.points, screen, exact, nullptr, depths, outcodes,
                                zmin, zscale, use);
        else
            ProjectVertices(view, m.npoints, m.points, screen, exact, nullptr, depths, outcodes,
                            zmin, zscale);
        for (int f = 0; f < m.nfaces; ++f) {
            if (flags[f] == kFaceDegenerate || (cull && flags[f] == kFaceBack)) continue;
            const int32_t* tri = m.faces + 3 * f;
            SHADOWVERTEX sv[3];
            for (int k = 0; k < 3; ++k)
                MakeShadowVertex(&sv[k], tri[k], exact, depths, outcodes, m.points);
            // A shared bit means the whole face lies beyond one border or behind the near plane.
            // ShadowTriangle relies on this test.
            if (sv[0].outcode & sv[1].outcode & sv[2].outcode) continue;
            ShadowTriangle(view, &sv[0], &sv[1], &sv[2]);
        }
    }
    return 1;
}

int ShadowMapOccludes(int column, int row, int depth, const VIEWPORT* view)
{
    // Samples beyond the map count as lit.
    if (column < 0 || column >= view->Width || row < 0 || row >= view->Height) return 0;
    // Strictly below, so equal depths do not shadow. The cast loses nothing, as
    // CompareDepthShadowmap stays within 0 to 65535.
    return view->zbuffer[(size_t)row * (size_t)view->zwidth + (size_t)column] < (uint16_t)depth;
}

// Weighs the nine texels around the point's place in the map and returns the lit share, 0 to 1. n
// may be null; then all nine are compared with the point's own depth.
double ShadowFactor3x3(const double* P, const VIEWPORT* view, double zmin, double zscale,
                       const double* n)
{
    const double depth = PlaneDotShadowmap(view->PZ, P);
    if (!(depth > 0)) return 0;
    const double ex = view->xoff + view->scale * PlaneDotShadowmap(view->PX, P) / depth;
    const double ey = view->yoff + view->scale * PlaneDotShadowmap(view->PY, P) / depth;
    const int col = IndexShadowmap(RoundShadowmap(ex));
    const int row = IndexShadowmap(RoundShadowmap(ey));
    // All nine texels must lie inside the map, since the loop below reads them without a check.
    if (col - 1 < 0 || col + 1 >= view->Width || row - 1 < 0 || row + 1 >= view->Height) return 0;
    // A window two texels wide centred on the exact place covers the three
    // texels of each row by 0.5 - f, 1 and 0.5 + f; without a normal every
    // texel counts alike.
    const double fx = n ? ex - col : 0, fy = n ? ey - row : 0;
    // With ex = 10.2 the nearest column is 10 and fx is 0.2, so the weights are 0.3, 1 and 0.7.
    // They always add up to 2, the width of the window.
    const double wx[3] = {n ? 0.5 - fx : 1, 1, n ? 0.5 + fx : 1};
    const double wy[3] = {n ? 0.5 - fy : 1, 1, n ? 0.5 + fy : 1};
    // Zero or less: the slope allowance at the point itself, worked out once and added to the
    // plane depth of each of the nine texels.
    const double own = ReceiverDepthShadowmap(view, P, n, depth, ex, ey) - depth;
    double lit = 0, all = 0;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            const int r = row - 1 + j, c = col - 1 + i;
            const double at = n ? PlaneDepthShadowmap(view, P, n, depth, c, r) + own : depth;
            const int d = CompareDepthShadowmap(at, zmin, zscale);
            const double w = wx[i] * wy[j];
            all += w;
            if (view->zbuffer[(size_t)r * (size_t)view->zwidth + (size_t)c] >= d) lit += w;
        }
    return lit == all ? 1.0 : lit / all;
}

// Projects the pixel's square of half size footprint onto the tangent plane at P, takes the box
// its corners span in the light's map and returns the lit share of a grid of samples in it. n must
// be given.
double ShadowFactorArea(const double* P, const double* n, const VIEWPORT* camera,
                        const VIEWPORT* view, double footprint, double zmin, double zscale)
{
    double s[2];
    if (!ProjectPointToScreen(P, s, camera)) return 0;
    const double e = footprint;
    const double corners[4][2] = {{s[0] - e, s[1] - e}, {s[0] - e, s[1] + e}, {s[0] + e, s[1] - e},
                                  {s[0] + e, s[1] + e}};
    PLANEEQN tangent;
    PlaneEqnFromPointNormal(P, n, &tangent);
    double lo[2] = {0, 0}, hi[2] = {0, 0};
    for (int c = 0; c < 4; ++c) {
        double Q[3], hit[3], xy[2];
        UnprojectPixel(corners[c], camera, Q);
        LINE line;
        // In perspective the rays start at the camera and pass through the pixel's corner;
        // otherwise they start at the corner and run along the view axis.
        if (camera->projection == 2) {
            LineFromPoints(camera->camera, Q, &line);
            if (IntersectRayPlane(&tangent, &line, hit) != 0) return 0;
        } else {
            memcpy(line.point, Q, sizeof Q);
            memcpy(line.dir, camera->vzaxis, sizeof line.dir);
            if (IntersectLinePlane(&tangent, &line, hit) != 0) return 0;
        }
        if (!ProjectPointToScreen(hit, xy, view)) return 0;
        for (int k = 0; k < 2; ++k) {
            // The first corner sets both limits; the others only widen the box.
            if (c == 0 || xy[k] < lo[k]) lo[k] = xy[k];
            if (c == 0 || xy[k] > hi[k]) hi[k] = xy[k];
        }
    }
    // Far outside the map every sample is outside too: all lit.
    if (!(std::fabs(lo[0]) < 1e9 && std::fabs(lo[1]) < 1e9 && std::fabs(hi[0]) < 1e9 &&
          std::fabs(hi[1]) < 1e9))
        return 1;
    // One sample for each texel the box touches, at most 4 each way, so 16 lookups at most: from
    // 10.2 to 12.6 gives 13 - 10 + 1 = 4. The 1e9 limit above keeps the difference within int.
    int nx = (int)(std::floor(hi[0] + 0.5) - std::floor(lo[0] + 0.5)) + 1;
    int ny = (int)(std::floor(hi[1] + 0.5) - std::floor(lo[1] + 0.5)) + 1;
    nx = nx > 4 ? 4 : nx;
    ny = ny > 4 ? 4 : ny;
    const double sx = (hi[0] - lo[0]) / nx, sy = (hi[1] - lo[1]) / ny;
    const double depth = PlaneDotShadowmap(view->PZ, P);
    if (!(depth > 0)) return 0;
    // Each sample is compared with the tangent plane's depth where it
    // lies, less the plane's slope across a texel: with P's own depth
    // alone a slanted lit face shadows itself across the footprint.
    int occluded = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const double x = lo[0] + i * sx, y = lo[1] + j * sy;
            const int mx = (int)std::floor(x + 0.5), my = (int)std::floor(y + 0.5);
            const double at = ReceiverDepthShadowmap(view, P, n, depth, mx, my);
            occluded += ShadowMapOccludes(mx, my, CompareDepthShadowmap(at, zmin, zscale), view);
        }
    // With 3 of 12 samples occluded the result is 0.75. Both counts are at least 1, so the
    // division is defined.
    return (double)(nx * ny - occluded) / (nx * ny);
}
