// The quick shaded display in the running program, against an oracle of the
// test's own: every visible face clipped in world space at the near plane,
// projected through the camera frame and tested pixel by pixel with float
// edge functions.  A pixel more than one pixel inside a visible polygon and
// undrawn, or drawn and more than one pixel outside all of them, is wrong;
// where one polygon is plainly nearest, a depth more than 2 units (a
// shaded sphere: 1 unit) or a shade more than 1 level off the polygon's
// within the pixel's reach (one column and half a row either way: the fill
// rounds vertices and span ends to pixels) is wrong.
//
// Also: the depth range against the box corners, the render items, the
// interruption, coplanar and back faces, culling from inside a box, the
// zoom window on a shaded picture, the clip diagnostics, the quick-shade
// branch of the regeneration, and the allocation failures of the items and
// the scratch arrays.
#include "app/app_harness.h"
#include "core/command.h"
#include "core/console.h"
#include "core/settings.h"
#include "core/vecmath.h"
#include "document/layer.h"
#include "document/mesh.h"
#include "document/meshprim.h"
#include "document/object.h"
#include "document/point.h"
#include "platform/test.h"
#include "render/palette.h"
#include "render/qraster.h"
#include "render/quickshade.h"
#include "render/renderbuf.h"
#include "render/renderitems.h"
#include "view/navcmds.h"
#include "view/navigate.h"
#include "view/projection.h"
#include "view/viewport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace quickshade_test {

namespace {

using Vec3 = std::array<double, 3>;

// --- meshes in the document -------------------------------------------------

// A mesh object in the document; normals (three per point) given or averaged.
HEADER* QsAddMesh(const std::vector<double>& pts, const std::vector<int32_t>& tris,
                  std::vector<double> normals = {})
{
    MESHDATA md;
    if (!InitMeshData(&md, 4)) return nullptr;
    for (size_t i = 0; i < pts.size(); i += 3) AddMeshPoint(&md, &pts[i]);
    for (size_t i = 0; i < tris.size(); i += 3) AddMeshFace(&md, &tris[i]);
    double* n = nullptr;
    if (!normals.empty()) {
        n = (double*)malloc(sizeof(double) * normals.size());
        std::copy(normals.begin(), normals.end(), n);
    }
    MESHOBJ* m = NewMeshObject(&md, nullptr, nullptr, &n);
    free(n);
    FreePointArrays(reinterpret_cast<POINTARRAYS*>(&md));
    if (!m) return nullptr;
    HookupObject(&m->header);
    return &m->header;
}

HEADER* QsAddMeshData(MESHDATA* md)
{
    MESHOBJ* m = md ? MakeMeshObject(md) : nullptr;
    FreeMeshData(md);
    if (!m) return nullptr;
    HookupObject(&m->header);
    return &m->header;
}

HEADER* QsAddSphere(const Vec3& c, double r, int n, int m)
{
    const CIRCLEREC s = {{{c[0], c[1], c[2]}, {1, 0, 0}, {0, 1, 0}}, r};
    return QsAddMeshData(BuildMeshSphere(&s, n, m));
}

// A box with twelve outward triangles.
HEADER* QsAddBox(const Vec3& lo, const Vec3& hi, bool inward = false)
{
    std::vector<double> pts;
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 3; ++k) pts.push_back((i >> k) & 1 ? hi[k] : lo[k]);
    std::vector<int32_t> tris;
    for (int axis = 0; axis < 3; ++axis)
        for (int sign = 0; sign < 2; ++sign) {
            const int a = (axis + 1) % 3, b = (axis + 2) % 3;
            const int uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            int c[4];
            for (int j = 0; j < 4; ++j) {
                int ua = uv[j][0], ub = uv[j][1];
                if (!sign) std::swap(ua, ub);
                c[j] = sign << axis | ua << a | ub << b;
            }
            if (inward) std::swap(c[1], c[3]);
            const int32_t t[6] = {c[0], c[1], c[2], c[0], c[2], c[3]};
            tris.insert(tris.end(), t, t + 6);
        }
    return QsAddMesh(pts, tris);
}

// --- the oracle ---------------------------------------------------------------

// A visible polygon: exact pixel corners, depth units and shades (palette
// indices) at them.
struct QsoPoly {
    std::vector<std::array<double, 2>> s;
    std::vector<double> depth, shade;
    double box[4];
};

struct QsoCamera {
    const VIEWPORT* vp;
    Vec3 cam, vx, vy, vz, toward;
    bool persp;
    explicit QsoCamera(const VIEWPORT* v) : vp(v), persp(v->projection == 2)
    {
        for (int k = 0; k < 3; ++k) {
            cam[k] = v->camera[k];
            vx[k] = v->vxaxis[k];
            vy[k] = v->vyaxis[k];
            vz[k] = v->vzaxis[k];
            toward[k] = v->camera[k] - v->target[k];
        }
        const double len = std::sqrt(toward[0] * toward[0] + toward[1] * toward[1] +
                                     toward[2] * toward[2]);
        for (double& t : toward) t /= len;
    }
    static double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
    double Depth(const Vec3& p) const
    {
        const Vec3 d = {p[0] - cam[0], p[1] - cam[1], p[2] - cam[2]};
        return Dot(d, vz);
    }
    std::array<double, 2> Pixel(const Vec3& p) const
    {
        const Vec3 d = {p[0] - cam[0], p[1] - cam[1], p[2] - cam[2]};
        double x = Dot(d, vx), y = Dot(d, vy);
        if (persp) {
            const double z = Dot(d, vz);
            x /= z, y /= z;
        }
        return {vp->xoff + vp->scale * x, vp->yoff + vp->scale * y};
    }
    double Units(double depth) const { return (depth - vp->depthoffset) * vp->depthscale; }
};

// The visible polygons of a mesh: faces toward the camera (and, unless
// culled, those away from it with the reversed normals' shades, 3000/65536
// of a unit behind), cut at the near plane in world space.
void QsoAddMesh(const QsoCamera& c, HEADER* h, bool cull, std::vector<QsoPoly>* out)
{
    RENDERMESH m = {};
    ASSERT_EQ(ClassOf(h)->GetMesh(h, &m), 1);
    const double near = c.vp->clipdist + 1e-6;
    for (int f = 0; f < m.nfaces; ++f) {
        Vec3 p[3];
        double level[3];
        for (int k = 0; k < 3; ++k) {
            const double* q = m.points + 3 * m.faces[3 * f + k];
            p[k] = {q[0], q[1], q[2]};
        }
        const double* fn = m.face_normals + 3 * f;
        const Vec3 n = {fn[0], fn[1], fn[2]};
        if (n[0] == 0 && n[1] == 0 && n[2] == 0) continue;
        Vec3 look = c.toward;
        if (c.persp) {
            look = {c.cam[0] - p[0][0], c.cam[1] - p[0][1], c.cam[2] - p[0][2]};
        }
        const bool back = QsoCamera::Dot(look, n) < 0;
        if (back && cull) continue;
        for (int k = 0; k < 3; ++k) {
            const double* vn = m.vertex_normals + 3 * m.faces[3 * f + k];
            const double len = std::sqrt(vn[0] * vn[0] + vn[1] * vn[1] + vn[2] * vn[2]);
            const double cosine = len > 0 ? (vn[0] * c.toward[0] + vn[1] * c.toward[1] + vn[2] * c.toward[2]) / len : 0;
            const double lv = std::trunc(63 * std::clamp(cosine, -1.0, 1.0));
            level[k] = std::clamp(back ? -lv : lv, 0.0, 63.0);
        }
        // Sutherland-Hodgman in world space against depth >= near.
        std::vector<Vec3> poly(p, p + 3);
        std::vector<double> lv(level, level + 3), kept_lv;
        std::vector<Vec3> kept;
        if (c.persp) {
            for (size_t i = 0; i < poly.size(); ++i) {
                const Vec3 &a = poly[i], &b = poly[(i + 1) % poly.size()];
                const double fa = c.Depth(a) - near, fb = c.Depth(b) - near;
                if (fa >= 0) kept.push_back(a), kept_lv.push_back(lv[i]);
                if ((fa >= 0) != (fb >= 0)) {
                    const double t = fa / (fa - fb);
                    kept.push_back({a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]),
                                    a[2] + t * (b[2] - a[2])});
                    kept_lv.push_back(lv[i] + t * (lv[(i + 1) % poly.size()] - lv[i]));
                }
            }
            poly = kept;
            lv = kept_lv;
        }
        if (poly.size() < 3) continue;
        QsoPoly q;
        for (size_t i = 0; i < poly.size(); ++i) {
            q.s.push_back(c.Pixel(poly[i]));
            q.depth.push_back(c.Units(c.Depth(poly[i])) + (back ? 3000.0 / 65536 : 0));
            q.shade.push_back(ReservedColors + lv[i]);
        }
        q.box[0] = q.box[2] = q.s[0][0];
        q.box[1] = q.box[3] = q.s[0][1];
        for (const auto& s : q.s) {
            q.box[0] = std::min(q.box[0], s[0]), q.box[2] = std::max(q.box[2], s[0]);
            q.box[1] = std::min(q.box[1], s[1]), q.box[3] = std::max(q.box[3], s[1]);
        }
        out->push_back(q);
    }
}

double QsoCross(const std::array<double, 2>& a, const std::array<double, 2>& b, double x, double y)
{
    return (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
}

// How far (x, y) lies inside the polygon (negative: outside), in pixels.
double QsoInside(const QsoPoly& q, double x, double y)
{
    const size_t n = q.s.size();
    double area = 0;
    for (size_t i = 0; i < n; ++i) {
        const auto &a = q.s[i], &b = q.s[(i + 1) % n];
        area += a[0] * b[1] - b[0] * a[1];
    }
    double least = 1e300;
    for (size_t i = 0; i < n; ++i) {
        const auto &a = q.s[i], &b = q.s[(i + 1) % n];
        const double len = std::hypot(b[0] - a[0], b[1] - a[1]);
        if (len < 1e-12) continue;
        if (std::fabs(area) < 1e-9) {
            // A sliver: the distance to its segment, negated.
            const double t = std::clamp(((x - a[0]) * (b[0] - a[0]) + (y - a[1]) * (b[1] - a[1])) / (len * len), 0.0, 1.0);
            least = std::min(least, -std::hypot(x - a[0] - t * (b[0] - a[0]), y - a[1] - t * (b[1] - a[1])));
            continue;
        }
        least = std::min(least, (area > 0 ? 1 : -1) * QsoCross(a, b, x, y) / len);
    }
    return least == 1e300 ? -1e300 : least;
}

// The values a linear interpolation over each fan of the polygon gives at
// (x, y): their least and greatest.
void QsoValueRange(const QsoPoly& q, const std::vector<double>& v, double x, double y, double* lo,
                   double* hi)
{
    const size_t n = q.s.size();
    for (size_t apex = 0; apex < (n > 3 ? n : 1); ++apex)
        for (size_t i = 1; i + 1 < n; ++i) {
            const size_t a = apex, b = (apex + i) % n, c = (apex + i + 1) % n;
            const double d = QsoCross(q.s[a], q.s[b], q.s[c][0], q.s[c][1]);
            if (std::fabs(d) < 1e-12) continue;
            const double wa = QsoCross(q.s[b], q.s[c], x, y) / d;
            const double wb = QsoCross(q.s[c], q.s[a], x, y) / d;
            const double wc = 1 - wa - wb;
            // Only the fan triangle the point lies in (or nearest to) counts.
            if (wa < -0.5 || wb < -0.5 || wc < -0.5) continue;
            const double val = wa * v[a] + wb * v[b] + wc * v[c];
            *lo = std::min(*lo, val);
            *hi = std::max(*hi, val);
        }
}

struct QsoCount {
    int coverage = 0, depth = 0, shade = 0, checked = 0, drawn = 0;
    std::string first;
};

// Compares the viewport's buffers with the polygons.
QsoCount QsoCheck(const VIEWPORT* vp, const std::vector<QsoPoly>& polys, double depth_tol,
                  bool check_shade)
{
    QsoCount r;
    const int W = vp->Width, H = vp->Height, cell = 16;
    const int cw = (W + cell - 1) / cell, ch = (H + cell - 1) / cell;
    std::vector<std::vector<int>> bins((size_t)cw * ch);
    for (size_t i = 0; i < polys.size(); ++i) {
        const double* b = polys[i].box;
        const int x0 = std::max(0, (int)std::floor((b[0] - 2) / cell)),
                  x1 = std::min(cw - 1, (int)std::floor((b[2] + 2) / cell));
        const int y0 = std::max(0, (int)std::floor((b[1] - 2) / cell)),
                  y1 = std::min(ch - 1, (int)std::floor((b[3] + 2) / cell));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) bins[(size_t)y * cw + x].push_back((int)i);
    }
    const int stride = vp->zrowbytes / 2;
    auto note = [&](int* counter, int x, int y, const std::string& what) {
        if ((*counter)++ == 0 && r.first.empty())
            r.first = what + " at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint16_t z = vp->zbuffer[(size_t)y * stride + x];
            const bool drawn = z != 0xFFFF;
            r.drawn += drawn;
            const double border = std::min({(double)x, (double)(W - 1 - x), (double)y, (double)(H - 1 - y)});
            double best_inside = -1e300;
            std::vector<int> near;
            for (int i : bins[(size_t)(y / cell) * cw + x / cell]) {
                const double d = std::min(QsoInside(polys[i], x, y), border);
                best_inside = std::max(best_inside, d);
                if (d > -1.5) near.push_back(i);
            }
            if (best_inside > 1 && !drawn) note(&r.coverage, x, y, "undrawn inside");
            if (best_inside < -1 && drawn) note(&r.coverage, x, y, "drawn outside");
            if (!drawn || best_inside <= 1 || near.empty()) continue;
            // The reach of the pixel: one column and half a row either way.
            const double reach[5][2] = {{0, 0}, {-1, -0.5}, {1, -0.5}, {-1, 0.5}, {1, 0.5}};
            struct Range {
                double dlo = 1e300, dhi = -1e300, slo = 1e300, shi = -1e300;
            };
            std::vector<Range> ranges(near.size());
            for (size_t j = 0; j < near.size(); ++j)
                for (const auto& o : reach) {
                    QsoValueRange(polys[near[j]], polys[near[j]].depth, x + o[0], y + o[1], &ranges[j].dlo, &ranges[j].dhi);
                    QsoValueRange(polys[near[j]], polys[near[j]].shade, x + o[0], y + o[1], &ranges[j].slo, &ranges[j].shi);
                }
            // The nearest of the polygons holding the pixel must be nearer
            // than every other that may reach it by more than the
            // tolerances, else either may show.
            std::vector<double> inside(near.size());
            for (size_t j = 0; j < near.size(); ++j) inside[j] = QsoInside(polys[near[j]], x, y);
            size_t win = near.size();
            for (size_t j = 0; j < near.size(); ++j)
                if (inside[j] > 1.2 && (win == near.size() || ranges[j].dlo < ranges[win].dlo)) win = j;
            bool plain = win < near.size() && ranges[win].dlo <= ranges[win].dhi;
            for (size_t j = 0; j < near.size() && plain; ++j)
                if (j != win && inside[j] > -1.2 && ranges[j].dlo <= ranges[win].dhi + 2 * depth_tol + 2)
                    plain = false;
            if (!plain) continue;
            ++r.checked;
            if (z < ranges[win].dlo - depth_tol || z > ranges[win].dhi + depth_tol)
                note(&r.depth, x, y, "depth " + std::to_string(z) + " not in " + std::to_string(ranges[win].dlo) + " .. " + std::to_string(ranges[win].dhi));
            const int px = vp->rows[y][x];
            if (check_shade && (px < ranges[win].slo - 1 || px > ranges[win].shi + 1))
                note(&r.shade, x, y, "shade " + std::to_string(px) + " not in " + std::to_string(ranges[win].slo) + " .. " + std::to_string(ranges[win].shi));
        }
    return r;
}

// --- the fixture ----------------------------------------------------------------

class QuickShade : public apptest::AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        saved_cull_ = RenderCullBackFaces;
    }
    void TearDown() override
    {
        RenderCullBackFaces = saved_cull_;
        AppTest::TearDown();
    }
    // The viewport regenerated (projection, buffers) as wireframe, then shaded.
    static int Shade(VIEWPORT* vp)
    {
        vp->showicon = 0;  // the axis icon is painted over the picture
        RegenViewport(vp);
        return QRenderViewport(vp);
    }
    static std::vector<QsoPoly> Oracle(const VIEWPORT* vp, bool cull)
    {
        QsoCamera c(vp);
        std::vector<QsoPoly> polys;
        for (HEADER* h = FirstHeader; h; h = h->next)
            if (IsObjectVisible(h)) QsoAddMesh(c, h, cull, &polys);
        return polys;
    }
    static uint16_t Depth(const VIEWPORT* vp, int x, int y)
    {
        return vp->zbuffer[(size_t)y * (vp->zrowbytes / 2) + x];
    }
    int saved_cull_ = 0;
};

// The oracle's pictures, a suite of their own: the longest to run.
class QuickShadeOracle : public QuickShade {};

// A mesh sphere in a parallel and a perspective view: every pixel is where
// the oracle puts it, and every depth decodes to within one unit of the
// sphere's facets within the pixel's reach.
TEST_F(QuickShadeOracle, ShadedSphereDepthsLieOnTheSphere)
{
    const Vec3 centre = {1, -2, 3};
    ASSERT_NE(QsAddSphere(centre, 6, 32, 16), nullptr);
    for (const char* title : {"Top", "Front", "Perspective"}) {
        SCOPED_TRACE(title);
        VIEWPORT* vp = View(title);
        ASSERT_NE(vp, nullptr);
        // The sphere fills most of the view.
        for (int k = 0; k < 3; ++k) vp->target[k] = centre[k];
        vp->viewplanesize = vp->projection == 2 ? 7.0 / vp->distance : 7.0;
        ASSERT_EQ(Shade(vp), 1);
        EXPECT_EQ(vp->shaded, 1);
        const QsoCount r = QsoCheck(vp, Oracle(vp, RenderCullBackFaces != 0), 1.0, true);
        EXPECT_EQ(r.coverage, 0) << r.first;
        EXPECT_EQ(r.depth, 0) << r.first;
        EXPECT_EQ(r.shade, 0) << r.first;
        EXPECT_GT(r.checked, 1000);
    }
}

// Seeded random meshes (bumpy height fields and loose triangles facing every
// way) in both projections, back faces drawn and culled: no wrong pixel.
TEST_F(QuickShadeOracle, RandomMeshesAgainstTheOracle)
{
    std::mt19937 rng(20113);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int field = 0; field < 2; ++field) {
        const int n = 14;
        std::vector<double> pts;
        std::vector<int32_t> tris;
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                pts.push_back(-9 + 18.0 * i / n + 0.4 * u(rng) + field * 3);
                pts.push_back(-9 + 18.0 * j / n + 0.4 * u(rng) - field * 5);
                pts.push_back(1.5 * u(rng) + field * 4);
            }
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const int32_t a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
                const int32_t t[6] = {a, b, d, a, d, c};
                tris.insert(tris.end(), t, t + 6);
            }
        ASSERT_NE(QsAddMesh(pts, tris), nullptr);
    }
    std::vector<double> loose;
    std::vector<int32_t> loose_tris;
    for (int t = 0; t < 40; ++t) {
        const double cx = 8 * u(rng), cy = 8 * u(rng), cz = 6 + 4 * u(rng);
        for (int k = 0; k < 3; ++k) {
            loose.push_back(cx + 3 * u(rng));
            loose.push_back(cy + 3 * u(rng));
            loose.push_back(cz + 3 * u(rng));
            loose_tris.push_back(3 * t + k);
        }
    }
    ASSERT_NE(QsAddMesh(loose, loose_tris), nullptr);
    for (int cull = 0; cull < 2; ++cull)
        for (const char* title : {"Top", "Perspective"}) {
            SCOPED_TRACE(std::string(title) + (cull ? ", culled" : ""));
            RenderCullBackFaces = cull;
            VIEWPORT* vp = View(title);
            ASSERT_EQ(Shade(vp), 1);
            const QsoCount r = QsoCheck(vp, Oracle(vp, cull), 2.0, true);
            EXPECT_EQ(r.coverage + r.depth + r.shade, 0) << "wrong pixels; first " << r.first;
            EXPECT_GT(r.checked, 2000);
        }
}

// Triangles crossing the near plane with one and two corners behind the
// camera, large on the screen, and the inside of a box around the camera:
// against the oracle's polygons cut in world space.
TEST_F(QuickShadeOracle, NearPlaneCrossingsAgainstTheOracle)
{
    VIEWPORT* vp = View("Perspective");
    RegenViewport(vp);
    Vec3 cam, vx, vy, vz;
    auto take_frame = [&] {
        for (int k = 0; k < 3; ++k)
            cam[k] = vp->camera[k], vx[k] = vp->vxaxis[k], vy[k] = vp->vyaxis[k], vz[k] = vp->vzaxis[k];
    };
    take_frame();
    auto along = [&](double a, double b, double c) {
        return std::vector<double>{a * vx[0] + b * vy[0] + c * vz[0], a * vx[1] + b * vy[1] + c * vz[1],
                                   a * vx[2] + b * vy[2] + c * vz[2]};
    };
    auto at = [&](double a, double b, double c) {
        std::vector<double> p = along(a, b, c);
        for (int k = 0; k < 3; ++k) p[k] += cam[k];
        return p;
    };
    struct Case {
        const char* name;
        std::vector<std::vector<double>> corners;  // camera frame: right, up, ahead
    } cases[] = {
        {"one behind", {{-3, -2, 4}, {3, -1.5, 6}, {0.5, 2, -3}}},
        {"two behind", {{-2, -1, 5}, {3, 1, -2}, {-1, 2.5, -4}}},
        {"one behind, the others far", {{-40, -30, 60}, {50, -20, 80}, {1, 1, -0.5}}},
        {"two behind, just", {{0.2, 0.1, 0.5}, {2, -1, -0.001}, {-2, 1.5, -0.002}}},
    };
    // The near plane moved out (Ctrl with the keys that move it): the
    // crossings land on the screen.
    const Case moved_cases[] = {
        {"one behind a moved plane", {{-3, -2, 6}, {3, -1.5, 8}, {0.5, 2, 2}}},
        {"two behind a moved plane", {{-0.5, -1, 7}, {2.5, 1, 2.5}, {-1.5, 2, 1}}},
    };
    // Each corner has a shade of its own, so a crossing's shade shows where
    // on its edge it was taken (the normals turn with the face); the later
    // rounds roll the camera, which gives the view's rows a z part.
    // The last round also moves the target off the origin, which gives the
    // view's rows constant parts.
    const double roll = vp->Angle1, clip = vp->clipdist;
    const Vec3 target = {vp->target[0], vp->target[1], vp->target[2]};
    struct Round {
        double roll, clipdist;
        Vec3 shift;
        const Case *first, *last;
        const char* name;
    } rounds[] = {
        {0, clip, {0, 0, 0}, std::begin(cases), std::end(cases), ""},
        {0.5, clip, {0, 0, 0}, std::begin(cases), std::end(cases), ", rolled"},
        {0.3, 4, {3, -2, 1}, std::begin(moved_cases), std::end(moved_cases), ", rolled and moved"},
    };
    for (const Round& round : rounds) {
        vp->Angle1 = roll + round.roll;
        vp->clipdist = round.clipdist;
        for (int k = 0; k < 3; ++k) vp->target[k] = target[k] + round.shift[k];
        RegenViewport(vp);
        take_frame();
        if (round.roll != 0) {
            ASSERT_GT(std::fabs(vx[2]), 0.1);
        }
        if (round.shift[0] != 0) {
            ASSERT_GT(std::fabs(vp->PX.d), 0.1);
            ASSERT_GT(std::fabs(vp->PY.d), 0.1);
        }
        for (const Case* cp = round.first; cp != round.last; ++cp)
            for (int flip = 0; flip < 2; ++flip) {
                const Case& c = *cp;
                SCOPED_TRACE(std::string(c.name) + (flip ? ", turned away" : "") + round.name);
                FreeAllObjects();
                std::vector<double> pts, normals;
                const double corner_normals[3][3] = {{0, 0, -1}, {1.5, 0, -1}, {0, -0.8, -1}};
                const double turn = flip ? -1 : 1;
                for (int k = 0; k < 3; ++k) {
                    const auto p = at(c.corners[k][0], c.corners[k][1], c.corners[k][2]);
                    pts.insert(pts.end(), p.begin(), p.end());
                    const double* n = corner_normals[k];
                    const auto d = along(turn * n[0], turn * n[1], turn * n[2]);
                    normals.insert(normals.end(), d.begin(), d.end());
                }
                // A far small triangle keeps the depth range from being the
                // crossing triangle's alone.
                const auto f0 = at(0, 0, 30), f1 = at(1, 0, 30), f2 = at(0, 1, 30);
                for (const auto& p : {f0, f1, f2}) {
                    pts.insert(pts.end(), p.begin(), p.end());
                    const auto d = along(0, 0, -1);
                    normals.insert(normals.end(), d.begin(), d.end());
                }
                std::vector<int32_t> tris = flip ? std::vector<int32_t>{0, 2, 1, 3, 4, 5}
                                                 : std::vector<int32_t>{0, 1, 2, 3, 4, 5};
                ASSERT_NE(QsAddMesh(pts, tris, normals), nullptr);
                RenderCullBackFaces = 0;
                ASSERT_EQ(Shade(vp), 1);
                const QsoCount r = QsoCheck(vp, Oracle(vp, false), 2.0, true);
                EXPECT_EQ(r.coverage + r.depth + r.shade, 0) << "wrong pixels; first " << r.first;
                EXPECT_GT(r.drawn, 200);
            }
    }
    vp->Angle1 = roll;
    vp->clipdist = clip;
    for (int k = 0; k < 3; ++k) vp->target[k] = target[k];
    RegenViewport(vp);
    take_frame();

    // Inside a box: every face turns away from the camera.  Culled, nothing
    // is drawn; drawn, the walls fill the view with their reversed normals'
    // shades.
    FreeAllObjects();
    ASSERT_NE(QsAddBox({cam[0] - 4, cam[1] - 5, cam[2] - 3}, {cam[0] + 6, cam[1] + 3, cam[2] + 4}),
              nullptr);
    RenderCullBackFaces = 1;
    ASSERT_EQ(Shade(vp), 1);
    int drawn = 0;
    for (int y = 0; y < vp->Height; ++y)
        for (int x = 0; x < vp->Width; ++x) drawn += Depth(vp, x, y) != 0xFFFF;
    EXPECT_EQ(drawn, 0);
    RenderCullBackFaces = 0;
    ASSERT_EQ(Shade(vp), 1);
    const QsoCount r = QsoCheck(vp, Oracle(vp, false), 2.0, true);
    EXPECT_EQ(r.coverage + r.depth + r.shade, 0) << "wrong pixels; first " << r.first;
    EXPECT_GT(r.drawn, (vp->Width - 1) * (vp->Height - 1) * 95 / 100);
}

// Coplanar triangles at equal depths: the one drawn later (later in the
// object list) wins everywhere.  A back face drawn at the place of a front
// face lies 3000/65536 of a unit behind it: never nearer, sometimes a whole
// unit farther after rounding; its shade is its reversed normal's.
TEST_F(QuickShade, CoplanarAndBackFaces)
{
    VIEWPORT* vp = View("Top");
    const std::vector<double> pts = {-5, -4, 0, 6, -3, 1.5, -1, 5, -1};
    const std::vector<int32_t> up = {0, 1, 2}, down = {0, 2, 1};
    // Normals leaning away from the view: shade level trunc(63 cos 60) = 31.
    const double s = std::sin(M_PI / 3), c = std::cos(M_PI / 3);
    HEADER* lit = QsAddMesh(pts, up, {0, 0, 1, 0, 0, 1, 0, 0, 1});
    HEADER* leaning = QsAddMesh(pts, up, {s, 0, c, s, 0, c, s, 0, c});
    ASSERT_TRUE(lit && leaning);
    // The list runs newest first: `leaning` is drawn first, `lit` over it.
    ASSERT_EQ(FirstHeader, leaning);
    ASSERT_EQ(Shade(vp), 1);
    int inside = 0;
    for (int y = 0; y < vp->Height; ++y)
        for (int x = 0; x < vp->Width; ++x)
            if (Depth(vp, x, y) != 0xFFFF) {
                ++inside;
                ASSERT_EQ(vp->rows[y][x], ReservedColors + 63) << x << ", " << y;
            }
    EXPECT_GT(inside, 1000);

    // The triangle as a back face (its normals turned too) and as a front
    // face, each with a small far triangle off to the side that keeps the
    // depth range the same in both.
    const std::vector<double> with_far = {-5, -4, 0,  6,  -3, 1.5, -1, 5,  -1,
                                          20, 20, -10, 21, 20, -10, 20, 21, -10};
    const size_t cells = (size_t)vp->zheight * vp->zrowbytes / 2;
    FreeAllObjects();
    ASSERT_NE(QsAddMesh(with_far, {0, 2, 1, 3, 4, 5},
                        {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 1}),
              nullptr);
    RenderCullBackFaces = 0;
    ASSERT_EQ(Shade(vp), 1);
    std::vector<uint16_t> back(vp->zbuffer, vp->zbuffer + cells);
    EXPECT_EQ(vp->rows[RoundToInt(vp->yoff)][RoundToInt(vp->xoff)], ReservedColors + 63);
    FreeAllObjects();
    ASSERT_NE(QsAddMesh(with_far, {0, 1, 2, 3, 4, 5},
                        {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}),
              nullptr);
    ASSERT_EQ(Shade(vp), 1);
    std::vector<uint16_t> ahead(vp->zbuffer, vp->zbuffer + cells);
    int farther = 0, compared = 0;
    for (size_t i = 0; i < cells; ++i) {
        if (ahead[i] == 0xFFFF || back[i] == 0xFFFF) continue;
        ++compared;
        ASSERT_TRUE(back[i] == ahead[i] || back[i] == ahead[i] + 1) << i;
        farther += back[i] == ahead[i] + 1;
    }
    EXPECT_GT(compared, 500);
    EXPECT_GT(farther, 0);
    EXPECT_LT(farther, compared / 5);
    // Culled, the back face is not drawn at all.
    RenderCullBackFaces = 1;
    FreeAllObjects();
    ASSERT_NE(QsAddMesh(pts, down, {0, 0, -1, 0, 0, -1, 0, 0, -1}), nullptr);
    ASSERT_EQ(Shade(vp), 1);
    for (int y = 0; y < vp->Height; ++y)
        for (int x = 0; x < vp->Width; ++x) ASSERT_EQ(Depth(vp, x, y), 0xFFFF);
}

}  // namespace

namespace {

// What the console shows after the text it showed before.
struct QsConsoleMark {
    size_t line = apptest::ConsoleLines().size() - 1;
    size_t column = apptest::ConsoleLines().back().size();
    std::string Since() const { return apptest::ConsoleTextFrom(line).substr(column); }
};

// Posts an interrupt key from inside the mesh class's GetMesh at its
// press_at-th call (the shading asks once per object, in list order).
struct QsKeyAt {
    static inline int (*own)(HEADER*, void*) = nullptr;
    static inline int calls = 0, press_at = -1;
    static int GetMesh(HEADER* h, void* m)
    {
        if (calls++ == press_at) headless::KeyDown(VK_ESCAPE);
        return own(h, m);
    }
};

// 200 small squares in a 10 x 20 grid of the Top view; the list order
// (newest first) numbered k = 0 .. 199.
std::vector<HEADER*> QsSquareGrid()
{
    std::vector<HEADER*> made;
    for (int j = 0; j < 20; ++j)
        for (int i = 0; i < 10; ++i) {
            const double x = i - 4.8, y = j - 9.8, z = 0.05 * i;
            made.push_back(QsAddMesh({x, y, z, x + 0.6, y, z, x + 0.6, y + 0.6, z, x, y + 0.6, z},
                                     {0, 1, 2, 0, 2, 3}));
        }
    std::reverse(made.begin(), made.end());
    return made;
}

// A key at object k stops the shading at the next poll (every
// kObjectsPerPoll objects): the objects before it shaded, the later ones
// drawn as their boxes, the result 0.  Without a key all are shaded.
TEST_F(QuickShade, AnInterruptionLeavesTheRestAsBoxes)
{
    const std::vector<HEADER*> squares = QsSquareGrid();
    ASSERT_EQ(squares.size(), 200u);
    ASSERT_EQ(squares[0], FirstHeader);
    VIEWPORT* vp = View("Top");
    vp->target[0] = vp->target[1] = vp->target[2] = 0;
    vp->viewplanesize = 11;
    OBJCLASS* mesh = ClassOf(FirstHeader);
    QsKeyAt::own = mesh->GetMesh;
    mesh->GetMesh = QsKeyAt::GetMesh;
    for (int press_at : {-1, 0, 70, 128, 199}) {
        SCOPED_TRACE("key at object " + std::to_string(press_at));
        QsKeyAt::calls = 0;
        QsKeyAt::press_at = press_at;
        vp->showicon = 0;
        // In quick-shade mode: on the background, without the wires.
        SetQuickShade(1);
        const int result = RegenViewport(vp);
        SetQuickShade(0);
        MSG m;
        while (PeekMessage(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
        }
        const int first_box = press_at < 0 ? 200 : (press_at / (int)kObjectsPerPoll + 1) * (int)kObjectsPerPoll;
        EXPECT_EQ(result, first_box >= 200 ? 1 : 0);
        for (int k = 0; k < 200; ++k) {
            // The square's pixels and its outline's.
            BBOX box;
            ClassOf(squares[k])->GetBox(squares[k], &box);
            double a[2], b[2];
            ProjectPointToScreen(box.min, a, vp);
            ProjectPointToScreen(box.max, b, vp);
            ASSERT_TRUE(a[0] >= 2 && a[1] >= 2 && b[0] < vp->Width - 2 && b[1] < vp->Height - 2);
            int shaded = 0, black = 0;
            for (int y = (int)std::floor(a[1]) - 1; y <= (int)std::ceil(b[1]) + 1; ++y)
                for (int x = (int)std::floor(a[0]) - 1; x <= (int)std::ceil(b[0]) + 1; ++x) {
                    shaded += Depth(vp, x, y) != 0xFFFF;
                    black += vp->rows[y][x] == 0;
                }
            if (k < first_box) {
                EXPECT_GT(shaded, 20) << "object " << k;
                EXPECT_EQ(black, 0) << "object " << k;
            } else {
                EXPECT_EQ(shaded, 0) << "object " << k;
                EXPECT_GT(black, 20) << "object " << k;
            }
        }
    }
    mesh->GetMesh = QsKeyAt::own;
}

// The depth range from the eight corners of the visible objects' box:
// near - 0.01 and 32767 / (far - near + 0.02); in perspective both ends at
// least 0, and nothing but a message when all lies behind the camera; no
// visible object, no range.
TEST_F(QuickShade, DepthRangeFromTheBoxCorners)
{
    VIEWPORT* top = View("Top");
    VIEWPORT* persp = View("Perspective");
    RegenViewport(top);
    RegenViewport(persp);
    EXPECT_EQ(ComputeDepthRange(top, kQuickDepthMax), 0) << "empty";
    HEADER* hidden = QsAddBox({-50, -50, -50}, {50, 50, 50});
    const int layer = NewLayer("qs hidden");
    ASSERT_GE(layer, 0);
    hidden->layer = layer;
    GetLayer(layer)->on = 0;
    EXPECT_EQ(ComputeDepthRange(top, kQuickDepthMax), 0) << "only a hidden object";
    QsAddBox({-2, -3, -1}, {4, 1, 2});
    QsAddBox({4, 4, 2}, {6, 6, 4});
    const double lo[3] = {-2, -3, -1}, hi[3] = {6, 6, 4};
    for (VIEWPORT* vp : {top, persp}) {
        double dir[3], nearest = 1e300, farthest = -1e300;
        for (int k = 0; k < 3; ++k) dir[k] = vp->target[k] - vp->camera[k];
        const double len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        for (int c = 0; c < 8; ++c) {
            double d = 0;
            for (int k = 0; k < 3; ++k) d += (((c >> k) & 1 ? hi[k] : lo[k]) - vp->camera[k]) * dir[k] / len;
            nearest = std::min(nearest, d);
            farthest = std::max(farthest, d);
        }
        ASSERT_EQ(ComputeDepthRange(vp, 32767), 1);
        EXPECT_NEAR(vp->depthoffset, nearest - 0.01, 1e-9);
        EXPECT_NEAR(vp->depthscale, 32767 / (farthest - nearest + 0.02), 1e-9 * vp->depthscale);
        ASSERT_EQ(ComputeDepthRange(vp, 32567), 1);
        EXPECT_NEAR(vp->depthscale, 32567 / (farthest - nearest + 0.02), 1e-9 * vp->depthscale);
    }
    // Behind the perspective camera: the near end is raised to 0.
    double behind[3], ahead[3];
    PointAlongVector(persp->camera, persp->vzaxis, -3, behind);
    PointAlongVector(persp->camera, persp->vzaxis, 2, ahead);
    FreeAllObjects();
    QsAddBox({behind[0] - 0.5, behind[1] - 0.5, behind[2] - 0.5}, {behind[0] + 0.5, behind[1] + 0.5, behind[2] + 0.5});
    const QsConsoleMark mark;
    EXPECT_EQ(ComputeDepthRange(persp, kQuickDepthMax), 0);
    EXPECT_EQ(mark.Since(), "no objects, or all objects are behind viewpoint.\n");
    EXPECT_EQ(QRenderViewport(persp), 0);
    QsAddBox({ahead[0] - 0.5, ahead[1] - 0.5, ahead[2] - 0.5}, {ahead[0] + 0.5, ahead[1] + 0.5, ahead[2] + 0.5});
    ASSERT_EQ(ComputeDepthRange(persp, kQuickDepthMax), 1);
    EXPECT_NEAR(persp->depthoffset, -0.01, 1e-12);
    // A parallel view shows what lies behind its camera too: a box the
    // camera plane cuts in half spans -5 .. 5.
    FreeAllObjects();
    const double* eye = top->camera;
    ASSERT_NEAR(top->vzaxis[2], -1, 1e-12);
    QsAddBox({eye[0] - 1, eye[1] - 1, eye[2] - 5}, {eye[0] + 1, eye[1] + 1, eye[2] + 5});
    ASSERT_EQ(ComputeDepthRange(top, kQuickDepthMax), 1);
    EXPECT_NEAR(top->depthoffset, -5.01, 1e-9);
    EXPECT_NEAR(top->depthscale, 32767 / 10.02, 1e-9 * top->depthscale);
}

// One item per visible object with a mesh, in list order, zero-filled but
// for the mesh and the object; screen rectangles are the projected points'
// box, or the clip flag when a point lies outside.  Without memory: no
// items.
int g_qs_fail_at = -1, g_qs_alloc_calls = 0;
void* QuickShadeFailingAlloc(size_t bytes)
{
    return g_qs_alloc_calls++ == g_qs_fail_at ? nullptr : calloc(1, bytes);
}

TEST_F(QuickShade, RenderItemsAndTheirRectangles)
{
    RENDERITEM* items = (RENDERITEM*)1;
    int count = 7;
    EXPECT_EQ(CollectRenderItems(&items, &count), 0);
    EXPECT_EQ(items, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(CollectRenderItems(nullptr, &count), 0);
    HEADER* a = QsAddBox({-2, -1, 0}, {1, 2, 1});
    const double at[3] = {5, 5, 5};
    HookupObject(NewPointObject(at));  // no mesh
    HEADER* hidden = QsAddBox({3, 3, 3}, {4, 4, 4});
    const int layer = NewLayer("qs items hidden");
    hidden->layer = layer;
    GetLayer(layer)->on = 0;
    HEADER* outside = QsAddBox({-2, -1, 0}, {100, 2, 1});
    ASSERT_EQ(CollectRenderItems(&items, &count), 1);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(items[0].object, outside);
    EXPECT_EQ(items[1].object, a);
    for (int i = 0; i < 2; ++i) {
        RENDERMESH m;
        ClassOf(items[i].object)->GetMesh(items[i].object, &m);
        EXPECT_EQ(memcmp(&items[i].mesh, &m, sizeof m), 0);
        EXPECT_EQ(items[i].clip + items[i].texture + items[i].bump, 0);
    }
    VIEWPORT* vp = View("Top");
    RegenViewport(vp);
    ComputeItemScreenRects(items, count, vp);
    EXPECT_EQ(items[0].clip, 1);
    EXPECT_EQ(items[1].clip, 0);
    QsoCamera c(vp);
    int want[4] = {1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
    for (int i = 0; i < items[1].mesh.npoints; ++i) {
        const double* p = items[1].mesh.points + 3 * i;
        const auto s = c.Pixel({p[0], p[1], p[2]});
        const int x = (int)std::lround(s[0]), y = (int)std::lround(s[1]);
        want[0] = std::min(want[0], x), want[1] = std::min(want[1], y);
        want[2] = std::max(want[2], x), want[3] = std::max(want[3], y);
    }
    for (int k = 0; k < 4; ++k) EXPECT_EQ(items[1].rect[k], want[k]) << k;
    free(items);

    void* (*saved)(size_t) = RenderAlloc;
    RenderAlloc = QuickShadeFailingAlloc;
    g_qs_fail_at = 0;
    g_qs_alloc_calls = 0;
    items = (RENDERITEM*)1;
    EXPECT_EQ(CollectRenderItems(&items, &count), 0);
    EXPECT_EQ(items, nullptr);
    EXPECT_EQ(count, 0);
    RenderAlloc = saved;
}

// The zoom window of a shaded view frames the depth buffer's points in the
// window: over the top of a sphere (z = -2), not the sphere's middle.
TEST_F(QuickShade, ZoomWindowFramesTheShadedDepths)
{
    QsAddSphere({3, 2, -4}, 2, 32, 16);
    QsAddBox({-8, -8, -9}, {-6, -6, -8});
    for (const char* title : {"Top", "Perspective"}) {
        SCOPED_TRACE(title);
        VIEWPORT* vp = View(title);
        ASSERT_EQ(Shade(vp), 1);
        const double apex[3] = {3, 2, -2};
        double px[2];
        ASSERT_EQ(ProjectPointToPixel(apex, px, vp), 1);
        const double rect[4] = {px[0] - 4, px[1] - 4, px[0] + 4, px[1] + 4};
        ASSERT_EQ(ZoomToWindow(vp, rect), 1);
        if (vp->projection == 1) {
            EXPECT_NEAR(vp->target[0], 3, 0.1);
            EXPECT_NEAR(vp->target[1], 2, 0.1);
            EXPECT_NEAR(vp->target[2], -2, 0.05);
        } else {
            EXPECT_NEAR(vp->target[0], 3, 0.2);
            EXPECT_NEAR(vp->target[1], 2, 0.2);
            EXPECT_NEAR(vp->target[2], -2, 0.1);
        }
    }
}

// The diagnostics of a clip that fails, and of near-plane crossings that
// cannot be had, word for word; nothing is filled.
TEST_F(QuickShade, ClipDiagnostics)
{
    VIEWPORT* top = View("Top");
    RegenViewport(top);
    QuickShadeTarget = top;
    memset(top->zbuffer, 0xFF, (size_t)top->zrowbytes * top->zheight);
    auto qv = [](int x, int y, int outcode) {
        QVERTEX v = {};
        v.x = x, v.y = y, v.ex = x, v.ey = y, v.outcode = outcode;
        v.shade = 20 << 16;
        v.depth = 100 << 16;
        return v;
    };
    // The second corner claims to be inside although it lies left of the
    // buffer: the left border's crossing stays outside.
    QVERTEX a = qv(-10, 5, kOutLeft), b = qv(-5, 20, 0), c = qv(30, 10, 0);
    QsConsoleMark mark;
    ClipShadedTriangle(&a, &b, &c, kFaceFront, 0, 1);
    EXPECT_EQ(mark.Since(),
              "CalcClipInt screwup! side = 1 x = -5 y = 20\n"
              "SutherlandHodgmanClip failure!\n"
              "Orig pt 0: clip 1 x -10 y 5Orig pt 1: clip 0 x -5 y 20Orig pt 2: clip 0 x 30 y 10\n"
              "New  pt 0: clip 1 x -5 y 20New  pt 1: clip 0 x -5 y 20New  pt 2: clip 0 x 30 y 10"
              "New  pt 3: clip 0 x 0 y 6\n");

    VIEWPORT* vp = View("Perspective");
    RegenViewport(vp);
    QuickShadeTarget = vp;
    memset(vp->zbuffer, 0xFF, (size_t)vp->zrowbytes * vp->zheight);
    auto world = [&](QVERTEX* v, double right, double up, double ahead) {
        for (int k = 0; k < 3; ++k)
            v->p[k] = vp->camera[k] + right * vp->vxaxis[k] + up * vp->vyaxis[k] + ahead * vp->vzaxis[k];
    };
    struct Case {
        const char* name;
        double depth[3];
        int outcode[3];
        const char* text;
    } cases[] = {
        {"parallel to the near plane", {5, 5, 5}, {kOutNear, 0, 0}, "GetIntersectLinePlaneParam failure!\n"},
        {"still behind", {-3, -2, -4}, {0, kOutNear, kOutNear}, "Error - didn't clip in z properly!\n"},
    };
    for (const Case& cs : cases) {
        QVERTEX v[3];
        for (int k = 0; k < 3; ++k) {
            v[k] = qv(100 + 10 * k, 50 + 5 * k, cs.outcode[k]);
            world(&v[k], k - 1.0, 0.5 * k, cs.depth[k]);
        }
        const QsConsoleMark at;
        ClipShadedTriangle(&v[0], &v[1], &v[2], kFaceFront, vp->depthoffset, 1);
        EXPECT_EQ(at.Since(), cs.text) << cs.name;
    }
    // One corner behind, and one in front that claims to be inside
    // although it lies far left: the near clip succeeds, the border clip
    // does not.
    QVERTEX v[3] = {qv(0, 0, kOutNear), qv(-5, 40, 0), qv(200, 100, 0)};
    world(&v[0], -30, 0, -2);
    world(&v[1], -300, 0, 10);
    world(&v[2], 0, 0, 10);
    v[1].ex = -5, v[1].ey = 40;
    const QsConsoleMark last;
    ClipShadedTriangle(&v[0], &v[1], &v[2], kFaceFront, vp->depthoffset, 1);
    const std::string text = last.Since();
    EXPECT_EQ(text.rfind("CalcClipInt screwup! side = 1 x = -5 y = 40\n"
                         "SutherlandHodgmanClip failure after zclip! numzclipped = 1\nOrig pt 0: clip ", 0), 0u)
        << text;
    EXPECT_NE(text.find(" Orig pt 3: clip "), std::string::npos) << text;
    EXPECT_NE(text.find(" \nNew pt  0: clip "), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
    for (VIEWPORT* w : {top, vp})
        for (int y = 0; y < w->Height; ++y)
            for (int x = 0; x < w->Width; ++x) ASSERT_EQ(Depth(w, x, y), 0xFFFF);
}

// The regeneration in quick-shade mode: the background and the shaded
// objects, no grid, axes or underlay, the shading's result; wireframe again
// afterwards.  QRender1 shades over the wireframe, keeping it between the
// objects.
TEST_F(QuickShade, QuickShadeRegenerationAndQRender1)
{
    QsAddSphere({0, 0, 0}, 3, 24, 12);
    VIEWPORT* vp = View("Top");
    vp->showicon = 0;
    const int was = SetQuickShade(1);
    EXPECT_EQ(was, 0);
    EXPECT_EQ(RegenViewport(vp), 1);
    EXPECT_EQ(vp->shaded, 1);
    int background = 0, grey = 0;
    for (int y = 0; y < vp->Height; ++y)
        for (int x = 0; x < vp->Width; ++x) {
            const int px = vp->rows[y][x];
            if (Depth(vp, x, y) == 0xFFFF)
                ASSERT_EQ(px, BackgroundIndex) << x << ", " << y;
            else
                ASSERT_TRUE(px >= ReservedColors && px < ReservedColors + 64) << x << ", " << y;
            background += px == BackgroundIndex;
            grey += px != BackgroundIndex;
        }
    EXPECT_GT(grey, 1000);
    EXPECT_EQ(SetQuickShade(0), 1);
    EXPECT_EQ(RegenViewport(vp), 1);
    EXPECT_EQ(vp->shaded, 0);
    std::vector<uint8_t> wire(vp->bits, vp->bits + vp->imagesize);
    int differs = 0;
    for (uint8_t px : wire) differs += px != BackgroundIndex;
    EXPECT_GT(differs, 1000) << "grid lines";
    SetActiveViewport(vp);
    EXPECT_EQ(QRender1(), 1);
    EXPECT_EQ(vp->shaded, 1);
    int kept = 0;
    for (int y = 0; y < vp->Height; ++y)
        for (int x = 0; x < vp->Width; ++x) {
            const size_t i = (size_t)y * vp->rowbytes + x;
            if (Depth(vp, x, y) == 0xFFFF) {
                ASSERT_EQ(vp->bits[i], wire[i]);
                kept += wire[i] != BackgroundIndex;
            }
        }
    EXPECT_GT(kept, 500);
}

// Each allocation of the shading failing in turn on a model of kernel
// objects and meshes whose meshes outgrow the scratch arrays: the mesh the
// arrays could not be grown for is left out, the rest drawn as in the
// clean run, the arrays kept; then the clean run again.
TEST_F(QuickShade, ShadingSurvivesEachFailedAllocation)
{
    // Drawn newest first: each larger than the one before.
    QsAddSphere({0, -5, 0}, 2, 80, 40);
    QsAddSphere({0, 5, 0}, 2, 40, 20);
    Typed({"Sphere", "6,0,0", "2", "box", "-8,-3,0", "-4,3", "2"});
    VIEWPORT* vp = View("Top");
    vp->showicon = 0;
    void* (*saved)(size_t) = RenderAlloc;
    RenderAlloc = QuickShadeFailingAlloc;
    g_qs_fail_at = -1;
    ASSERT_EQ(AllocRenderBuffers(10, 10), 1);
    g_qs_alloc_calls = 0;
    ASSERT_EQ(Shade(vp), 1);
    const int calls = g_qs_alloc_calls;
    EXPECT_GE(calls, 16);
    const size_t cells = (size_t)vp->zheight * vp->zrowbytes / 2;
    const std::vector<uint16_t> clean_z(vp->zbuffer, vp->zbuffer + cells);
    const std::vector<uint8_t> clean_px(vp->bits, vp->bits + vp->imagesize);
    for (int k = 0; k < calls; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
        ASSERT_EQ(AllocRenderBuffers(10, 10), 1);
        g_qs_fail_at = k;
        g_qs_alloc_calls = 0;
        EXPECT_EQ(Shade(vp), 1);
        g_qs_fail_at = -1;
        int missing = 0;
        for (int y = 0; y < vp->Height; ++y)
            for (int x = 0; x < vp->Width; ++x) {
                const size_t zi = (size_t)y * (vp->zrowbytes / 2) + x, pi = (size_t)y * vp->rowbytes + x;
                if (vp->zbuffer[zi] == 0xFFFF) {
                    missing += clean_z[zi] != 0xFFFF;
                    continue;
                }
                ASSERT_EQ(vp->zbuffer[zi], clean_z[zi]);
                ASSERT_EQ(vp->bits[pi], clean_px[pi]);
            }
        EXPECT_GT(missing, 50);
    }
    RenderAlloc = saved;
    ASSERT_EQ(Shade(vp), 1);
    EXPECT_EQ(memcmp(vp->zbuffer, clean_z.data(), cells * 2), 0);
}

}  // namespace

}  // namespace quickshade_test
