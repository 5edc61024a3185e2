// shtri_fixtures.cpp: faces for the triangulation tests.
#include "shtri_fixtures.h"

#include <cmath>
#include <utility>

#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace kvtest {

// The outer loop is built before there is a face and handed over when the face is made; each hole
// needs the finished face to attach to, so it follows.
KV_FACE* plane_face(double W, double H, const std::vector<double>& outer,
                    const std::vector<std::vector<double>>& holes)
{
    KV_BOUNDARY* ob = polygon_bnd(outer, 0, nullptr);
    KV_FACE* face = kv_bld_face(nullptr, nullptr, nullptr, plane_srf(0, W, 0, H), 0, 0, ob);
    for (const auto& h : holes) polygon_bnd(h, 1, face);
    return face;
}

// spans must be at least 1, since the knots are i / spans.
KV_FACE* many_span_face(int spans)
{
    std::vector<double> knots, pts;
    // Points equal knots, so the edge is C(t) = (t, 0, 0) and its p-curve (t, 0) gives the same
    // point at the same t. With spans = 4 both run 0, 0.25, 0.5, 0.75, 1.
    for (int i = 0; i <= spans; ++i) {
        knots.push_back(static_cast<double>(i) / spans);
        pts.insert(pts.end(), {static_cast<double>(i) / spans, 0.0, 0.0});
    }
    KV_SPLINE* e = make_spline(3, 1, knots, pts);
    kv_obj_box(e);
    const double a[2] = {0, 0}, b[2] = {1, 0}, c[2] = {1, 1}, d[2] = {0, 1};
    KV_CURVE* p = kv_crv_line_t(0, 1, a, b, 2);
    kv_obj_box(p);
    KV_TEDGE* bottom = kv_bld_tedge(nullptr, nullptr, nullptr, e, 0, 0, -1, 1, p, 0, nullptr);
    line_edge(b, c, bottom);
    line_edge(c, d, bottom);
    line_edge(d, a, bottom);
    KV_BOUNDARY* bnd = kv_bld_boundary(nullptr, nullptr, nullptr, 0, bottom);
    kv_update_box(bnd);
    return kv_bld_face(nullptr, nullptr, nullptr, plane_srf(0, 1, 0, 1), 0, 0, bnd);
}

namespace {

// S(a + s (b - a)) for s in [0, 1] on a bicubic surface: a polynomial of
// degree 6, its Bezier points found from seven samples.
KV_SPLINE* image_of_line(KV_SURFACE* srf, const double* a, const double* b)
{
    constexpr int n = 7;
    // Each row is one sample: seven Bernstein values on the left, the surface point's x, y, z on
    // the right.
    double M[n][n + 3];
    for (int k = 0; k < n; ++k) {
        const double s = k / 6.0;
        for (int j = 0; j < n; ++j) {
            double c = 1.0;  // binomial(6, j)
            // Builds the binomial by products: for j = 2 it goes 1, 6, 6 * 5 / 2 = 15.
            for (int q = 1; q <= j; ++q) c = c * (7 - q) / q;
            M[k][j] = c * std::pow(s, j) * std::pow(1 - s, 6 - j);
        }
        kv_eval2_0(a[0] + s * (b[0] - a[0]), a[1] + s * (b[1] - a[1]), srf, &M[k][n]);
    }
    for (int c = 0; c < n; ++c) {  // Gauss-Jordan with partial pivoting
        int piv = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(M[r][c]) > std::fabs(M[piv][c])) piv = r;
        for (int j = 0; j < n + 3; ++j) std::swap(M[c][j], M[piv][j]);
        for (int r = 0; r < n; ++r) {
            if (r == c) continue;
            // f is taken before the row changes, because the step j = c overwrites M[r][c].
            const double f = M[r][c] / M[c][c];
            for (int j = 0; j < n + 3; ++j) M[r][j] -= f * M[c][j];
        }
    }
    std::vector<double> pts;
    // The left block is now diagonal, so dividing by M[r][r] yields Bezier point r.
    for (int r = 0; r < n; ++r)
        for (int d = 0; d < 3; ++d) pts.push_back(M[r][n + d] / M[r][r]);
    // Knots number points + degree - 1, here 7 + 6 - 1 = 12, six at each end.
    KV_SPLINE* e = make_spline(3, 6, {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}, pts);
    kv_obj_box(e);
    return e;
}

// The face must already carry its surface, which the 3-D images are sampled from. The first loop
// added becomes face->ob and later ones join its ring, so the outer loop has to come first.
KV_BOUNDARY* pcurve_bnd(const std::vector<double>& uv, int btype, KV_FACE* face)
{
    const size_t n = uv.size() / 2;
    KV_TEDGE* first = nullptr;
    for (size_t i = 0; i < n; ++i) {
        const double* a = &uv[2 * i];
        // The modulo closes the loop: the last corner is joined back to the first.
        const double* b = &uv[2 * ((i + 1) % n)];
        // Line and image both run over [0, 1] with the same s, so a parameter on the edge means
        // the same point through either.
        KV_CURVE* p = kv_crv_line_t(0, 1, a, b, 2);
        kv_obj_box(p);
        KV_TEDGE* te = kv_bld_tedge(first, nullptr, nullptr, image_of_line(face->srf, a, b), 0, 0, -1,
                                    1, p, 0, nullptr);
        if (!first) first = te;
    }
    KV_BOUNDARY* bnd = kv_bld_boundary(face->ob, nullptr, face, btype, first);
    if (!face->ob) face->ob = bnd;
    kv_update_box(bnd);
    return bnd;
}

}  // namespace

// Unlike plane_face, the face is made first with no boundary, because pcurve_bnd evaluates its
// surface.
KV_FACE* trimmed_face(KV_SURFACE* srf, const std::vector<double>& outer,
                      const std::vector<std::vector<double>>& holes)
{
    KV_FACE* face = kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, nullptr);
    pcurve_bnd(outer, 0, face);
    for (const auto& h : holes) pcurve_bnd(h, 1, face);
    return face;
}

KV_SURFACE* bicubic_patch()
{
    SrfData d;
    d.mu = d.mv = 3;
    d.nu = d.nv = 1;
    d.ku = {0, 0, 0, 1, 1, 1};
    d.kv = {0, 0, 0, 1, 1, 1};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            // The four inner control points stand at 1; the rest follow 0.1 i j, from 0 along i =
            // 0 and j = 0 to 0.9 at the corner i = j = 3.
            const double z = (i == 1 || i == 2) && (j == 1 || j == 2) ? 1.0 : 0.1 * i * j;
            d.pts.insert(d.pts.end(), {i / 3.0, j / 3.0 + 0.05 * i * i, z});
        }
    return make_srf(d);
}

KV_SHELL* capped_cylinder_shell()
{
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 2};
    KV_OB* out = nullptr;
    if (kv_cylinder(P, Q, 1.0, 1, &out) != 0) {
        // A failed call may still have left an object in out, which is released here.
        if (out) kv_delete(&out);
        return nullptr;
    }
    return static_cast<KV_SHELL*>(out);
}

KV_SHELL* torus_shell()
{
    return torus_shell_minor(1.0);
}

KV_SHELL* torus_shell_minor(double r)
{
    const double C[3] = {0, 0, 0}, N[3] = {0, 0, 1};
    int status = 0;
    KV_OB* srf = kv_srf_torus(C, N, 2.0, r, &status);
    // Failure is read from the null surface, and status is not consulted. The shell builder takes
    // the surface over and clears the pointer on success.
    return srf ? kv_shell_from_srf(&srf) : nullptr;
}

KV_SHELL* two_face_sphere_shell()
{
    return kv_sphere_shell(nullptr, 1.0);
}

// Shoelace sum, positive counter-clockwise and negative clockwise, so adding the holes' areas to
// the outer one gives the trimmed area. The rectangle 0,0 4,0 4,3 0,3 sums to 24 and returns 12;
// the hole 1,1 1,2 2,2 2,1 returns -1, leaving 11.
double polygon_area(const std::vector<double>& uv)
{
    const size_t n = uv.size() / 2;
    double a = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        a += uv[2 * i] * uv[2 * j + 1] - uv[2 * j] * uv[2 * i + 1];
    }
    return 0.5 * a;
}

}  // namespace kvtest
