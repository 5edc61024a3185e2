// renderitems.cpp - render items, depth range, face classes, shade levels
// and point projection.
#include "render/renderitems.h"

#include "core/console.h"
#include "core/vecmath.h"
#include "core/view_types.h"
#include "document/layer.h"
#include "document/object.h"
#include "render/renderbuf.h"
#include "view/navigate.h"
#include "view/projection.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Applied to the rows PX, PY and PZ it gives a point's unscaled x, unscaled y and depth.
double PlaneDot(const PLANEEQN& e, const double* p)
{
    return e.a * p[0] + e.b * p[1] + e.c * p[2] + e.d;
}

// Coordinates that do not compare (not a number) count as below the least.
inline uint8_t ExactX(double x, int width)
{
    // Used for coordinates too large to round into 16 bits; the right limit is the last column
    // itself, so with a width of 800 anything above 799 is outside.
    return !(x >= 0) ? kOutLeft : x > width - 1 ? kOutRight : 0;
}
inline uint8_t ExactY(double y, int height)
{
    return !(y >= 0) ? kOutBelow : y > height - 1 ? kOutAbove : 0;
}

// The projection of one point into entry i of the outputs.
inline void ProjectPoint(const VIEWPORT* vp, bool perspective, double yscale, int i,
                         const double* p, int16_t (*screen)[2], double (*exact)[2],
                         int32_t* fixed_depths, double* depths, uint8_t* outcodes, double zmin,
                         double zscale)
{
    // Depth comes first because it decides the near test and is the divisor for x and y in
    // perspective.
    const double depth = PlaneDot(vp->PZ, p);
    if (depths) depths[i] = depth;
    // Written as a negation so that a depth that is not a number is rejected too. The early return
    // leaves this entry's screen, exact and fixed-point values from an earlier mesh, so readers
    // must look at the outcode first.
    if (perspective && !(depth >= vp->nearclip)) {
        outcodes[i] = kOutNear;
        return;
    }
    if (fixed_depths) {
        // Points of the visible objects lie within 0 .. maximum; the clamp
        // only keeps a stray value from overflowing.
        double z = std::trunc(zscale * (depth - zmin));
        z = z < -32768 ? -32768 : z > 32767 ? 32767 : z;
        // A scaled depth of 100 is stored as 6553600. The clamped ends -32768 and 32767 give
        // -2147483648 and 2147418112, which both fit in 32 bits; a value that is not a number
        // passes the clamp and is replaced by 32767 here.
        fixed_depths[i] = (int32_t)((int64_t)(z == z ? z : 32767) * 65536);
    }
    double sx = PlaneDot(vp->PX, p), sy = PlaneDot(vp->PY, p);
    if (perspective) {
        sx /= depth;
        sy /= depth;
    }
    const double x = vp->xoff + vp->scale * sx, y = vp->yoff + yscale * sy;
    exact[i][0] = x;
    exact[i][1] = y;
    // Within this limit the rounded values fit int16_t. When either coordinate exceeds it, or is
    // not a number, both axes are judged by their exact values and the rounded point is not
    // written.
    if (!(std::fabs(x) <= 32766 && std::fabs(y) <= 32766)) {
        outcodes[i] = ExactX(x, vp->Width) | ExactY(y, vp->Height);
        return;
    }
    // Rounding comes before the edge test, so the outcode agrees with the pixel stored: x = -0.4
    // lands in column 0 and counts as inside.
    const int rx = RoundToInt(x), ry = RoundToInt(y);
    uint8_t code = rx < 0 ? kOutLeft : rx >= vp->Width ? kOutRight : 0;
    code |= ry < 0 ? kOutBelow : ry >= vp->Height ? kOutAbove : 0;
    outcodes[i] = code;
    screen[i][0] = (int16_t)rx;
    screen[i][1] = (int16_t)ry;
}

// Unit vector from the target to the camera; zero when they coincide.
void TowardCamera(const VIEWPORT* vp, double* d)
{
    VectorBetween(vp->target, vp->camera, d);
    NormalizeOrZero(d);
}

}  // namespace

int GetShadingMesh(HEADER* h, RENDERMESH* mesh)
{
    *mesh = RENDERMESH{};
    OBJCLASS* c = ClassOf(h);
    if (!c->GetMesh || !c->GetMesh(h, mesh)) return 0;
    // On a result of 0 the mesh may be partly filled, so callers may read it only after a 1.
    return mesh->npoints > 0 && mesh->nfaces > 0 && mesh->points && mesh->faces &&
           mesh->face_normals && mesh->vertex_normals;
}

int CollectRenderItems(RENDERITEM** items, int* count)
{
    if (items) *items = nullptr;
    if (count) *count = 0;
    if (!items || !count || !ObjectClasses) return 0;
    int n = 0;
    RENDERMESH m;
    // A first pass counts, a second fills, so the class's GetMesh runs twice for each object that
    // qualifies.
    for (HEADER* h = FirstHeader; h; h = h->next)
        if (IsObjectVisible(h) && GetShadingMesh(h, &m)) ++n;
    if (n == 0) return 0;
    // The fill below sets just mesh and object; rect, clip and the texture indices rely on the
    // zero-filled memory.
    auto* list = (RENDERITEM*)RenderAlloc(sizeof(RENDERITEM) * (size_t)n);
    if (!list) return 0;
    int k = 0;
    // The bound on k keeps the fill inside the array should the second pass find more objects than
    // the first, and the count returned is what was really filled.
    for (HEADER* h = FirstHeader; h && k < n; h = h->next) {
        if (!IsObjectVisible(h) || !GetShadingMesh(h, &m)) continue;
        list[k].mesh = m;
        list[k].object = h;
        ++k;
    }
    *items = list;
    *count = k;
    return 1;
}

void ComputeItemScreenRects(RENDERITEM* items, int count, VIEWPORT* vp)
{
    for (int i = 0; i < count; ++i) {
        RENDERITEM& it = items[i];
        int points = 0, faces = 0;
        GetRenderBuffers(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         &points, &faces);
        // Both counts go into the growth, so with capacities of 50000 each, a mesh of 60000 points
        // and 100 faces leaves 60000 and 100, and a following mesh of 200 faces grows the set
        // again.
        if ((it.mesh.npoints > points || it.mesh.nfaces > faces) &&
            !GrowRenderBuffers(it.mesh.npoints, it.mesh.nfaces))
            continue;
        // Fetched only after the growth, which frees the arrays that earlier pointers referred to.
        int16_t(*screen)[2];
        double(*exact)[2];
        uint8_t* outcodes;
        GetRenderBuffers(&screen, &exact, &outcodes, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr);
        // Without a fixed-point array the two zeros for zmin and zscale are never read.
        ProjectVertices(vp, it.mesh.npoints, it.mesh.points, screen, exact, nullptr, nullptr,
                        outcodes, 0, 0);
        it.clip = 0;
        for (int k = 0; k < it.mesh.npoints; ++k)
            if (outcodes[k]) {
                it.clip = 1;
                break;
            }
        // The box is taken only when every outcode is 0, because a point outside the view may have
        // no valid rounded position.
        if (!it.clip) ScreenBoxOfPoints(screen, it.mesh.npoints, it.rect);
    }
}

// Measures along the line of sight from the camera. Depth is linear in position, so the least and
// greatest values over the box occur at its corners and eight evaluations are enough.
int ComputeDepthRange(VIEWPORT* vp, double maximum)
{
    double dir[3];
    VectorBetween(vp->camera, vp->target, dir);
    NormalizeOrZero(dir);
    PLANEEQN plane;
    PlaneEqnFromPointNormal(vp->camera, dir, &plane);
    BBOX box;
    if (!ViewDocumentBox(&box)) return 0;
    double corners[8][3];
    BoxCorners(&box, corners);
    double nearest = PlaneEqnValue(corners[0], &plane), farthest = nearest;
    for (int k = 1; k < 8; ++k) {
        const double d = PlaneEqnValue(corners[k], &plane);
        nearest = std::min(nearest, d);
        farthest = std::max(farthest, d);
    }
    // Negative depths lie behind a perspective camera and are cut to 0. A box from -5 to 20
    // becomes 0 to 20, then -0.01 to 20.01 after widening; with a maximum of 32767 the scale is
    // 32767 / 20.02, about 1636.7.
    if (vp->projection == 2) {
        nearest = std::max(nearest, 0.0);
        farthest = std::max(farthest, 0.0);
        if (!(farthest > 0)) {
            ConsolePrintf("no objects, or all objects are behind viewpoint.\n");
            return 0;
        }
    }
    farthest += 0.01;
    nearest -= 0.01;
    // The widening gives even a flat scene a range of 0.02, so the division below is finite; the
    // negated test also stops values that are not numbers.
    if (!(std::fabs(farthest - nearest) >= 0.001)) return 0;
    vp->depthoffset = nearest;
    vp->depthscale = maximum / (farthest - nearest);
    return 1;
}

void ClassifyFaces(const VIEWPORT* vp, const double* points, const int32_t* faces,
                   const double* face_normals, int face_count, int point_count,
                   uint8_t* face_flags, uint8_t* use)
{
    memset(face_flags, 0, (size_t)face_count);
    // The scratch arrays are reused from mesh to mesh, so flags of the previous one must go before
    // any are set.
    memset(use, 0, (size_t)point_count);
    double toward[3];
    const bool perspective = vp->projection == 2;
    // In a parallel view one direction serves all faces; in perspective it is worked out per face
    // below.
    if (!perspective) TowardCamera(vp, toward);
    for (int f = 0; f < face_count; ++f) {
        const double* n = face_normals + 3 * f;
        const int32_t* v = faces + 3 * f;
        // A zero normal has no side to show: the face is neither front nor back, and its points
        // get no use flag from it.
        if (n[0] == 0 && n[1] == 0 && n[2] == 0) {
            face_flags[f] = kFaceDegenerate;
            continue;
        }
        double d[3];
        if (perspective) {
            VectorBetween(points + 3 * v[0], vp->camera, d);
            // The camera sits on the face's first point, so no direction can be formed.
            if (!NormalizeOrZero(d)) {
                face_flags[f] = kFaceDegenerate;
                continue;
            }
        } else {
            d[0] = toward[0], d[1] = toward[1], d[2] = toward[2];
        }
        // A face seen exactly edge-on gives 0 and counts as front. A point shared by a front and a
        // back face keeps its flag, since flags are only ever set here.
        if (DotClamped(d, n) >= 0) {
            face_flags[f] = kFaceFront;
            use[v[0]] = use[v[1]] = use[v[2]] = 1;
        } else {
            face_flags[f] = kFaceBack;
        }
    }
}

// Levels are signed: with a scale of 63 and a cosine of -0.5 the product is -31.5 and the level
// -31. Callers must expect the range from -scale to scale.
void VertexShades(const VIEWPORT* vp, int count, const double* vertex_normals, int32_t* levels,
                  int scale)
{
    double toward[3];
    TowardCamera(vp, toward);
    for (int i = 0; i < count; ++i) {
        const double* n = vertex_normals + 3 * i;
        // Normals need not be of unit length, as the dot product is divided by the length; a zero
        // normal gets level 0.
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        double c = len > 0 ? (n[0] * toward[0] + n[1] * toward[1] + n[2] * toward[2]) / len : 0;
        c = c > 1 ? 1 : c < -1 ? -1 : c;
        levels[i] = (int32_t)std::trunc(scale * c);
    }
}

int ProjectVertices(const VIEWPORT* vp, int count, const double* points, int16_t (*screen)[2],
                    double (*exact)[2], int32_t* fixed_depths, double* depths, uint8_t* outcodes,
                    double zmin, double zscale)
{
    const bool perspective = vp->projection == 2;
    const double yscale = ScreenYFactor * vp->scale;
    for (int i = 0; i < count; ++i)
        ProjectPoint(vp, perspective, yscale, i, points + 3 * i, screen, exact, fixed_depths,
                     depths, outcodes, zmin, zscale);
    return count;
}

// Made to follow ClassifyFaces, whose use array it reads. A skipped point keeps outcode 0, the
// same as a point in view, so outcodes mean something only where use is set.
int ProjectUsedVertices(const VIEWPORT* vp, int count, const double* points, int16_t (*screen)[2],
                        double (*exact)[2], int32_t* fixed_depths, double* depths,
                        uint8_t* outcodes, double zmin, double zscale, const uint8_t* use)
{
    memset(outcodes, 0, (size_t)count);
    const bool perspective = vp->projection == 2;
    const double yscale = ScreenYFactor * vp->scale;
    for (int i = 0; i < count; ++i)
        if (use[i])
            ProjectPoint(vp, perspective, yscale, i, points + 3 * i, screen, exact, fixed_depths,
                         depths, outcodes, zmin, zscale);
    return count;
}

// Each axis chooses exact or rounded comparison for itself, so an enormous x leaves the test of an
// ordinary y rounded.
uint8_t ScreenOutcode(double x, double y, int width, int height)
{
    uint8_t code;
    if (!(std::fabs(x) <= 32766))
        code = ExactX(x, width);
    else {
        const int rx = RoundToInt(x);
        code = rx < 0 ? kOutLeft : rx >= width ? kOutRight : 0;
    }
    if (!(std::fabs(y) <= 32766))
        code |= ExactY(y, height);
    else {
        const int ry = RoundToInt(y);
        code |= ry < 0 ? kOutBelow : ry >= height ? kOutAbove : 0;
    }
    return code;
}
