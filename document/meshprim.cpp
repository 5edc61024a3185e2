// meshprim.cpp - the mesh primitives.
#include "document/meshprim.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

namespace {

// The frame's axes with its unit normal.
struct AXES {
    // The origin and the in-plane axes are copied from the frame as stored; z is derived from them
    // in AxesOf.
    double o[3], x[3], y[3], z[3];
};

AXES AxesOf(const CPLANE& f)
{
    AXES a;
    for (int k = 0; k < 3; ++k) a.o[k] = f.origin[k], a.x[k] = f.xaxis[k], a.y[k] = f.yaxis[k];
    CplaneNormal(&f, a.z);
    return a;
}

// An empty record with room for exactly np points and nf triangles; null
// when either passes 32-bit indexes or memory runs out.
MESHDATA* NewMesh(int64_t np, int64_t nf)
{
    // The counts arrive as 64-bit values so the callers' products are tested before anything is
    // narrowed; the limit also keeps the index casts in Tri lossless.
    if (np <= 0 || nf <= 0 || np > INT32_MAX || nf > INT32_MAX) return nullptr;
    // Zeroed memory starts both counts at 0, which Put and Tri append from, and leaves the
    // capacities 0.
    auto* md = static_cast<MESHDATA*>(calloc(1, sizeof(MESHDATA)));
    if (!md) return nullptr;
    md->points = static_cast<double*>(malloc(3 * sizeof(double) * (size_t)np));
    md->faces = static_cast<int32_t*>(malloc(3 * sizeof(int32_t) * (size_t)nf));
    if (!md->points || !md->faces) {
        FreeMeshData(md);
        return nullptr;
    }
    return md;
}

// Appends one point given in frame coordinates. There is no room check, so a builder must pass
// NewMesh its exact count, and the order of Put calls fixes the indexes that Tri uses later.
void Put(MESHDATA* md, const AXES& a, double x, double y, double z)
{
    double* p = md->points + 3 * md->npoints++;
    for (int k = 0; k < 3; ++k) p[k] = a.o[k] + x * a.x[k] + y * a.y[k] + z * a.z[k];
}

// Appends one triangle, also without a room check. The order of i, j, k sets which way it faces.
void Tri(MESHDATA* md, int64_t i, int64_t j, int64_t k)
{
    int32_t* t = md->faces + 3 * md->nfaces++;
    t[0] = (int32_t)i;
    t[1] = (int32_t)j;
    t[2] = (int32_t)k;
}

// The bands between ring d - 1 and ring d (n points each, from index 0),
// d = 1 .. last.
void SideBands(MESHDATA* md, int n, int last)
{
    // With last 0 nothing is added, as for a cone with m = 1. For n = 4, d = 1 the first cell
    // gives (0, 5, 4) and (0, 1, 5).
    for (int64_t d = 1; d <= last; ++d) {
        const int64_t L = (int64_t)n * (d - 1), U = (int64_t)n * d;
        for (int64_t k = 0; k + 1 < n; ++k) {
            Tri(md, L + k, U + k + 1, U + k);
            Tri(md, L + k, L + k + 1, U + k + 1);
        }
        // The closing cell joins point n - 1 back to point 0 of each ring: (3, 4, 7) and (3, 0, 4)
        // for n = 4.
        Tri(md, L + n - 1, U, U + n - 1);
        Tri(md, L + n - 1, L, U);
    }
}

// A fan about c over the ring from r0: turned toward -Z (bottom) or +Z.
void Fan(MESHDATA* md, int64_t c, int64_t r0, int n, bool bottom)
{
    for (int64_t k = 0; k + 1 < n; ++k)
        bottom ? Tri(md, c, r0 + k + 1, r0 + k) : Tri(md, c, r0 + k, r0 + k + 1);
    // Closes the fan across the ring's seam, making n triangles in all: c = 9, r0 = 0, n = 3 gives
    // (9, 0, 1), (9, 1, 2), (9, 2, 0) for the top.
    bottom ? Tri(md, c, r0, r0 + n - 1) : Tri(md, c, r0 + n - 1, r0);
}

}  // namespace

MESHDATA* BuildMeshSphere(const CIRCLEREC* sphere, int n, int m)
{
    if (n < 3 || m < 1) return nullptr;
    MESHDATA* md = NewMesh((int64_t)n * m + 2, 2 * (int64_t)n * m);
    if (!md) return nullptr;
    const AXES a = AxesOf(sphere->frame);
    // Dividing by m + 1 keeps the rings off the poles: m = 1 puts its single ring on the equator.
    const double r = sphere->radius, dt = 2 * M_PI / n, dp = M_PI / (m + 1);
    for (int j = 0; j < m; ++j) {
        const double phi = (j + 1) * dp;
        for (int k = 0; k < n; ++k)
            Put(md, a, r * std::cos(k * dt) * std::sin(phi), r * std::sin(k * dt) * std::sin(phi),
                r * std::cos(phi));
    }
    // The pole indexes rely on the poles being put right after the rings, +Z first.
    const int64_t N = (int64_t)n * m, S = N + 1;
    Put(md, a, 0, 0, r);
    Put(md, a, 0, 0, -r);
    auto P = [n](int64_t j, int64_t k) { return n * j + k; };
    // Rings run downward from +Z here, so the corner order differs from SideBands, whose rings
    // climb. With m = 1 there is no band and both fans share the one ring.
    for (int64_t j = 0; j + 1 < m; ++j) {
        for (int64_t k = 0; k + 1 < n; ++k) {
            Tri(md, P(j, k), P(j + 1, k), P(j + 1, k + 1));
            Tri(md, P(j, k), P(j + 1, k + 1), P(j, k + 1));
        }
        Tri(md, P(j, n - 1), P(j + 1, n - 1), P(j + 1, 0));
        Tri(md, P(j, n - 1), P(j + 1, 0), P(j, 0));
    }
    Fan(md, N, P(0, 0), n, false);
    Fan(md, S, P(m - 1, 0), n, true);
    return md;
}

MESHDATA* BuildMeshCone(const CYLINDERREC* cone, int n, int m)
{
    const double h = cone->height, r = cone->circle.radius;
    // Written as a negated comparison so that a NaN height is refused too.
    if (n < 3 || m < 1 || !(h >= 1e-6)) return nullptr;
    // For n = 4, m = 2: 8 ring points, 4 base rim points, 4 apex copies and the centre make 17; 8
    // band, 4 base and 4 tip triangles make 16.
    MESHDATA* md = NewMesh((int64_t)n * m + 2 * (int64_t)n + 1, 2 * (int64_t)n * m);
    if (!md) return nullptr;
    const AXES a = AxesOf(cone->circle.frame);
    const double dt = 2 * M_PI / n;
    for (int d = 0; d < m; ++d) {
        // The radius shrinks linearly and never reaches 0: r = 6, m = 3 gives rings of 6, 4 and 2.
        const double s = r * (m - d) / m;
        for (int k = 0; k < n; ++k)
            Put(md, a, s * std::cos(k * dt), s * std::sin(k * dt), (double)d / m * h);
    }
    // Repeats the positions of ring 0 under new indexes, so base and side share no vertex and the
    // rim stays a crease in per-vertex normals.
    for (int k = 0; k < n; ++k) Put(md, a, r * std::cos(k * dt), r * std::sin(k * dt), 0);
    // One apex copy per tip triangle, so each can carry its own normal.
    for (int k = 0; k < n; ++k) Put(md, a, 0, 0, h);
    Put(md, a, 0, 0, 0);
    // Start indexes follow the order of the Put calls above; n = 4, m = 2 gives B0 = 8, A0 = 12, C
    // = 16 and T = 4, the topmost ring.
    const int64_t B0 = (int64_t)n * m, A0 = B0 + n, C = A0 + n, T = (int64_t)n * (m - 1);
    // Stops at the last ring: the band up to the apex needs one triangle per step, added below.
    SideBands(md, n, m - 1);
    Fan(md, C, B0, n, true);
    for (int64_t k = 0; k + 1 < n; ++k) Tri(md, A0 + k, T + k, T + k + 1);
    Tri(md, A0 + n - 1, T + n - 1, T);
    return md;
}

MESHDATA* BuildMeshCylinder(const CYLINDERREC* cylinder, int n, int m)
{
    const double h = cylinder->height, r = cylinder->circle.radius;
    if (n < 3 || m < 1 || !(h >= 1e-6)) return nullptr;
    MESHDATA* md = NewMesh((int64_t)n * (m + 3) + 2, 2 * (int64_t)n * m + 2 * (int64_t)n);
    if (!md) return nullptr;
    const AXES a = AxesOf(cylinder->circle.frame);
    const double dt = 2 * M_PI / n;
    for (int d = 0; d <= m; ++d)
        for (int k = 0; k < n; ++k)
            Put(md, a, r * std::cos(k * dt), r * std::sin(k * dt), (double)d / m * h);
    // Both rims are repeated for the caps, lower first, as B0 and T0 expect.
    for (double z : {0.0, h})
        for (int k = 0; k < n; ++k) Put(md, a, r * std::cos(k * dt), r * std::sin(k * dt), z);
    Put(md, a, 0, 0, 0);
    Put(md, a, 0, 0, h);
    // For n = 4, m = 1: B0 = 8, T0 = 12, C0 = 16, and the upper centre is 17.
    const int64_t B0 = (int64_t)n * (m + 1), T0 = B0 + n, C0 = T0 + n;
    SideBands(md, n, m);
    Fan(md, C0, B0, n, true);
    Fan(md, C0 + 1, T0, n, false);
    return md;
}

MESHDATA* BuildMeshPlane(const RECTREC* rect, int nx, int ny)
{
    if (nx < 1 || ny < 1) return nullptr;
    MESHDATA* md = NewMesh((int64_t)(nx + 1) * (ny + 1), 2 * (int64_t)nx * ny);
    if (!md) return nullptr;
    const AXES a = AxesOf(rect->frame);
    for (int i = 0; i <= ny; ++i)
        for (int j = 0; j <= nx; ++j)
            Put(md, a, j * rect->width / nx, i * rect->height / ny, 0);
    for (int64_t i = 0; i < ny; ++i)
        for (int64_t j = 0; j < nx; ++j) {
            // q is the cell's corner nearest the origin and a row holds nx + 1 points; nx = 2, i =
            // 0, j = 1 gives (1, 2, 5) and (1, 5, 4).
            const int64_t q = (nx + 1) * i + j;
            Tri(md, q, q + 1, q + nx + 2);
            Tri(md, q, q + nx + 2, q + nx + 1);
        }
    return md;
}

MESHDATA* BuildMeshBox(const BOXREC* box, int nx, int ny, int nz)
{
    if (nx < 1 || ny < 1 || nz < 1) return nullptr;
    const int64_t X = nx + 1, Y = ny + 1, Z = nz + 1;
    // Edge and corner points are repeated for each side that meets there: one cell per side gives
    // 24 points and 12 triangles.
    MESHDATA* md = NewMesh(2 * X * Y + 2 * Z * X + 2 * Z * Y,
                           4 * (int64_t)nx * ny + 4 * (int64_t)nx * nz + 4 * (int64_t)ny * nz);
    if (!md) return nullptr;
    const AXES a = AxesOf(box->frame);
    const double A = box->width, B = box->depth, C = box->height;
    const double sx = A / nx, sy = B / ny, sz = C / nz;
    // Blocks: y = 0, y = b, z = c, z = 0, x = a, x = 0 (outer, inner index).
    struct BLOCK {
        int outer, inner;  // last values
        // Set where inner axis x outer axis points into the box, so the winding must be turned to
        // face outward.
        bool reverse;
    };
    // The entries must stay in step with the switch cases below, which place the points of the
    // same block number.
    const BLOCK blocks[6] = {{nz, nx, false}, {nz, nx, true}, {ny, nx, false},
                             {ny, nx, true},  {nz, ny, false}, {nz, ny, true}};
    for (int b = 0; b < 6; ++b) {
        // s must be read before this block's points are put; r is the length of one row.
        const int64_t s = md->npoints, r = blocks[b].inner + 1;
        for (int o = 0; o <= blocks[b].outer; ++o)
            for (int i = 0; i <= blocks[b].inner; ++i) {
                switch (b) {
                case 0: Put(md, a, i * sx, 0, o * sz); break;
                case 1: Put(md, a, i * sx, B, o * sz); break;
                case 2: Put(md, a, i * sx, o * sy, C); break;
                case 3: Put(md, a, i * sx, o * sy, 0); break;
                case 4: Put(md, a, A, i * sy, o * sz); break;
                default: Put(md, a, 0, i * sy, o * sz); break;
                }
            }
        for (int64_t o = 0; o < blocks[b].outer; ++o)
            for (int64_t i = 0; i < blocks[b].inner; ++i) {
                const int64_t q = s + r * o + i;
                if (blocks[b].reverse) {
                    // In a box of single cells, block 1 has s = 4 and r = 2, giving (4, 7, 5) and
                    // (4, 6, 7).
                    Tri(md, q, q + r + 1, q + 1);
                    Tri(md, q, q + r, q + r + 1);
                } else {
                    Tri(md, q, q + 1, q + r + 1);
                    Tri(md, q, q + r + 1, q + r);
                }
            }
    }
    return md;
}
