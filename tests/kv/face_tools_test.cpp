// Triangle faces, prism sides and wedge shells, common sides and closure.
// The shells are checked by invariants of their own: every twinned edge's
// p-curve mapped through its surface lies on the shared 3-D curve, and the
// divergence theorem (integrated here by Gauss quadrature over each face's
// trimmed parameter region) gives the enclosed volume.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_face_tools.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "face_shell_fixtures.h"
#include "kv_topo_util.h"
#include "kv_test_util.h"

namespace face_tools_test {

namespace {

using V3 = std::vector<double>;

// The surface is evaluated straight into the buffer, so it must be three-dimensional.
V3 srf_at(KV_SURFACE* s, double u, double v)
{
    V3 P(3);
    kv_eval2_0(u, v, s, P.data());
    return P;
}

// dim must match the curve's own dimension, as the evaluator writes into a buffer of that size: 2
// for a p-curve, 3 for an edge's curve.
V3 crv_at(KV_OB* c, double t, int dim)
{
    V3 P(dim);
    kv_eval1_0(t, c, P.data());
    return P;
}

double dist(const V3& a, const V3& b)
{
    double s = 0;
    for (size_t i = 0; i < a.size(); ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

// Largest gap between S(pedge(s)) and the 3-D curve at s (or -s under
// revedge), the curve the edge's own or its twin's.
double edge_gap(KV_TEDGE* te)
{
    // A twinned pair may keep its 3-D curve on one side alone, so an edge without one borrows its
    // twin's.
    KV_OB* e = te->edge ? te->edge : te->twin ? te->twin->edge : nullptr;
    // A pair in which neither edge holds a curve returns 1e9, which fails every tolerance used
    // here. A lone edge without a curve has nothing to compare and returns 0.
    if (!e) return te->twin ? 1e9 : 0;
    // The first owner is the edge's boundary and the second its face, whose surface the p-curve
    // lives on.
    KV_SURFACE* s = te->owner->owner->srf;
    double d[2];
    kv_domain(te->pedge, d);
    double worst = 0;
    for (int i = 0; i <= 40; ++i) {
        const double t = d[0] + (d[1] - d[0]) * i / 40;
        const V3 uv = crv_at(te->pedge, t, 2);
        // Under revedge the p-curve's domain is the negated one of the 3-D curve, so the p-curve
        // at t = -0.25 must meet the curve at 0.25.
        const V3 P = crv_at(e, te->revedge ? -t : t, 3);
        worst = std::fmax(worst, dist(srf_at(s, uv[0], uv[1]), P));
    }
    return worst;
}

std::vector<KV_TEDGE*> all_edges(KV_SHELL* sh)
{
    std::vector<KV_TEDGE*> out;
    for (KV_FACE* f : kvtest::faces_of(sh))
        for (KV_BOUNDARY* b : kvtest::bnds_of(f))
            for (KV_TEDGE* te : kvtest::edges_of(b)) out.push_back(te);
    return out;
}

// (1/3) of the flux of x through the face as oriented, over its whole
// parameter rectangle or, with tri set, the triangle below its diagonal
// (v <= v1 (u - u0) / (u1 - u0) in shifted terms).
double face_volume(KV_FACE* f, bool tri)
{
    KV_SURFACE* s = f->srf;
    const double u0 = *s->node0->u, u1 = *s->noden->u, v0 = *s->node0->v, v1 = *s->noden->v;
    // Three-point Gauss-Legendre on [-1, 1] is exact up to degree 5. On a bilinear patch P . N has
    // degree 2 in u and in v, and the triangle's map with its Jacobian raises that to at most 5 in
    // a, so the rule adds no error there.
    const double g[3] = {-std::sqrt(0.6), 0, std::sqrt(0.6)}, w[3] = {5.0 / 9, 8.0 / 9, 5.0 / 9};
    // The step of the central differences. The outermost Gauss points lie inside the domain (a is
    // at least 0.11, a b at least 0.012), so on ranges of ordinary size stepping by h does not
    // leave it.
    const double h = 1e-6;
    double sum = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double a = 0.5 * (g[i] + 1), b = 0.5 * (g[j] + 1);
            // The triangle as the image of the unit square (a, b) -> (a, a b).
            const double u = u0 + (u1 - u0) * a;
            const double v = v0 + (v1 - v0) * (tri ? a * b : b);
            // 0.25 takes the rule's square of side 2 to the unit square, and the factor a is the
            // Jacobian of (a, b) -> (a, a b). On a unit rectangle the weights then sum to 1, on
            // the triangle to 0.5.
            const double jac = (u1 - u0) * (v1 - v0) * (tri ? a : 1) * 0.25;
            const V3 P = srf_at(s, u, v);
            const V3 Pu1 = srf_at(s, u + h, v), Pu0 = srf_at(s, u - h, v);
            const V3 Pv1 = srf_at(s, u, v + h), Pv0 = srf_at(s, u, v - h);
            V3 Su(3), Sv(3);
            for (int c = 0; c < 3; ++c) {
                Su[c] = (Pu1[c] - Pu0[c]) / (2 * h);
                Sv[c] = (Pv1[c] - Pv0[c]) / (2 * h);
            }
            const double N[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                                 Su[0] * Sv[1] - Su[1] * Sv[0]};
            // The divergence of x is 3, hence the division: summed over a closed shell with
            // outward normals the result is the volume itself.
            sum += w[i] * w[j] * jac * (P[0] * N[0] + P[1] * N[1] + P[2] * N[2]) / 3;
        }
    // The normal computed above is the surface's, and a flipped face uses the opposite one.
    return f->flipnorm ? -sum : sum;
}

double shell_volume(KV_SHELL* sh)
{
    double v = 0;
    // The number of edges in the outer loop picks the region: three mean the triangle below the
    // diagonal, any other count the whole rectangle. Faces trimmed in another way would be
    // integrated wrongly.
    for (KV_FACE* f : kvtest::faces_of(sh)) v += face_volume(f, kvtest::edges_of(f->ob).size() == 3);
    return v;
}

TEST(FaceTriangle, CornersEdgesAndRefusals)
{
    const double p0[3] = {1, 2, 0}, p1[3] = {4, 2.5, 1}, p2[3] = {2, 5, -1};
    // Only 0.005 from p0, which has to count as the same corner. It is tried as the second and as
    // the third corner, so the closing side from the third back to the first is covered too.
    const double near[3] = {1.005, 2, 0};
    EXPECT_EQ(kv_face_triangle(p0, near, p2), nullptr);
    EXPECT_EQ(kv_face_triangle(p0, p1, near), nullptr);
    EXPECT_EQ(kv_face_triangle(p0, nullptr, p2), nullptr);
    KV_FACE* f = kv_face_triangle(p0, p1, p2);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(kv_check(f), 0);
    EXPECT_EQ(f->owner, nullptr);
    EXPECT_EQ(f->flipnorm, 0);
    KV_SURFACE* s = f->srf;
    const double u0 = *s->node0->u, u1 = *s->noden->u, v0 = *s->node0->v, v1 = *s->noden->v;
    const V3 P0(p0, p0 + 3), P1(p1, p1 + 3), P2(p2, p2 + 3);
    // The surface is the whole parallelogram and the face its half below the diagonal from p0 to
    // p2. The fourth corner is p0 + p2 - p1, here (-1, 4.5, -2).
    const V3 P3 = {p0[0] + p2[0] - p1[0], p0[1] + p2[1] - p1[1], p0[2] + p2[2] - p1[2]};
    EXPECT_LT(dist(srf_at(s, u0, v0), P0), 1e-12);
    EXPECT_LT(dist(srf_at(s, u1, v0), P1), 1e-12);
    EXPECT_LT(dist(srf_at(s, u1, v1), P2), 1e-12);
    EXPECT_LT(dist(srf_at(s, u0, v1), P3), 1e-12);
    const std::vector<KV_TEDGE*> te = kvtest::edges_of(f->ob);
    ASSERT_EQ(te.size(), 3u);
    // The first corner is repeated so that edge i runs from corner[i] to corner[i + 1], the last
    // one back to the start.
    const V3 corner[4] = {P0, P1, P2, P0};
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(te[i]->edge, nullptr);
        double d[2];
        kv_domain(te[i]->pedge, d);
        // The 3-D curve is read at the ends of the p-curve's domain, so this also requires both to
        // share one parametrization, running forwards.
        EXPECT_LT(dist(crv_at(te[i]->edge, d[0], 3), corner[i]), 1e-12) << i;
        EXPECT_LT(dist(crv_at(te[i]->edge, d[1], 3), corner[i + 1]), 1e-12) << i;
        EXPECT_LT(edge_gap(te[i]), 1e-12) << i;
        EXPECT_EQ(te[i]->twin, nullptr);
    }
    kvtest::del(f);
}

TEST(ShellWedge, UnitRightTriangleAndMirror)
{
    const double b0[3] = {0, 0, 0}, b1[3] = {1, 0, 0}, b2[3] = {0, 1, 0};
    const double t0[3] = {0, 0, 1}, t1[3] = {1, 0, 1}, t2[3] = {0, 1, 1};
    // A skew one: the top shifted, tilted and smaller, the sides twisted.
    const double s0[3] = {0.2, 0.1, 1}, s1[3] = {0.9, 0.15, 1.2}, s2[3] = {0.1, 0.8, 0.8};
    struct Case {
        const char* what;
        const double* p[6];
        int outer;
        double volume;  // 0: only its sign is known
    };
    // The right triangle has area 0.5 and height 1, hence 0.5. Exchanging corners 1 and 2 at both
    // bottom and top turns the shell inside out, which changes the sign of both outer and the
    // volume.
    const Case cases[] = {
        {"unit right triangle", {b0, b1, b2, t0, t1, t2}, 1, 0.5},
        {"mirrored order", {b0, b2, b1, t0, t2, t1}, -1, -0.5},
        {"skew top", {b0, b1, b2, s0, s1, s2}, 1, 0},
    };
    for (const Case& c : cases) {
        const double* p[6];  // exactly six: a read past them is caught
        std::copy(c.p, c.p + 6, p);
        KV_SHELL* sh = kv_shell_wedge(p);
        ASSERT_NE(sh, nullptr) << c.what;
        EXPECT_EQ(kv_check(sh), 0) << c.what;
        EXPECT_EQ(sh->outer, c.outer) << c.what;
        const std::vector<KV_FACE*> faces = kvtest::faces_of(sh);
        ASSERT_EQ(faces.size(), 5u) << c.what;
        // These flags are the same for every case: the mirrored order shows in outer and in the
        // sign of the volume, not in flipnorm.
        EXPECT_EQ(faces[3]->flipnorm, 1) << c.what;
        EXPECT_EQ(faces[4]->flipnorm, 0) << c.what;
        for (KV_TEDGE* te : all_edges(sh)) {
            ASSERT_NE(te->twin, nullptr) << c.what;
            EXPECT_EQ(te->twin->twin, te);
            // The twin must belong to another face, so no edge is a seam within its own face.
            EXPECT_NE(te->twin->owner->owner, te->owner->owner);
            // At most one edge of a pair may hold the curve. With the 1e9 that edge_gap gives when
            // neither does, exactly one must.
            EXPECT_TRUE(!te->edge || !te->twin->edge) << c.what;
            EXPECT_LT(edge_gap(te), 1e-9) << c.what;
        }
        const double vol = shell_volume(sh);
        if (c.volume != 0) {
            EXPECT_NEAR(vol, c.volume, 1e-8) << c.what;
        }
        // outer has to agree with the sign of the integrated volume, and the mirrored shell passes
        // with -0.5 times -1. For the skew wedge this is the only check on the volume.
        EXPECT_GT(vol * c.outer, 0.1) << c.what;
        kvtest::del(sh);
    }
    const double* missing[6] = {b0, b1, b2, t0, nullptr, t2};
    EXPECT_EQ(kv_shell_wedge(missing), nullptr);
}

TEST(ShellPrismSides, SidesTwinnedTopAndBottomOpen)
{
    for (int n : {4, 20}) {
        std::vector<double> pb(3 * n), pt(3 * n);
        std::vector<const double*> base(n), top(n);
        for (int i = 0; i < n; ++i) {
            const double a = 2 * M_PI * i / n;
            // Radii differ so the side lengths and v ends differ.
            const double r = 1 + 0.3 * (i % 2);
            pb[3 * i] = r * std::cos(a);
            pb[3 * i + 1] = r * std::sin(a);
            pb[3 * i + 2] = 0;
            pt[3 * i] = 0.8 * r * std::cos(a);
            pt[3 * i + 1] = 0.8 * r * std::sin(a);
            // The top climbs by 0.1 per corner and drops back between the last and the first, so
            // the sides have different heights although they must share one v range.
            pt[3 * i + 2] = 2 + 0.1 * i;
            // The pointers reach into pb and pt, which have their full size from the start and so
            // never move their storage.
            base[i] = &pb[3 * i];
            top[i] = &pt[3 * i];
        }
        KV_SHELL* sh = kv_shell_prism_sides(n, base.data(), top.data());
        ASSERT_NE(sh, nullptr) << n;
        EXPECT_EQ(kv_check(sh), 0) << n;
        EXPECT_EQ(sh->outer, 0);
        const std::vector<KV_FACE*> faces = kvtest::faces_of(sh);
        ASSERT_EQ(faces.size(), size_t(n));
        // The first face's v end is the reference, and the others must equal it exactly:
        // neighbouring sides share an edge that runs along v.
        const double h = *faces[0]->srf->noden->v;
        for (int i = 0; i < n; ++i) {
            KV_SURFACE* s = faces[i]->srf;
            EXPECT_EQ(*s->noden->v, h) << i;
            EXPECT_LT(dist(srf_at(s, 0, 0), V3(base[i], base[i] + 3)), 1e-12) << i;
            EXPECT_LT(dist(srf_at(s, 0, h), V3(top[i], top[i] + 3)), 1e-12) << i;
            const std::vector<KV_TEDGE*> te = kvtest::edges_of(faces[i]->ob);
            ASSERT_EQ(te.size(), 4u);
            EXPECT_EQ(te[0]->twin, nullptr);
            EXPECT_EQ(te[2]->twin, nullptr);
            // Edge 1 of a side meets edge 3 of the next one. The modulo closes the ring, pairing
            // the last face with face 0.
            EXPECT_EQ(te[1]->twin, kvtest::edges_of(faces[(i + 1) % n]->ob)[3]) << i;
            // Edge 3 gives up its own curve and reads the twin's backwards, which is the case
            // edge_gap handles by negating the parameter.
            EXPECT_EQ(te[3]->edge, nullptr);
            EXPECT_EQ(te[3]->revedge, 1);
            for (KV_TEDGE* e : te) EXPECT_LT(edge_gap(e), 1e-9) << i;
        }
        kvtest::del(sh);
    }
    const double p[3] = {0, 0, 0};
    const double* none[2] = {p, nullptr};
    EXPECT_EQ(kv_shell_prism_sides(2, none, none), nullptr);
}

TEST(SrfCommonSide, Cases)
{
    // Listing the corners as d, c, b, a reverses the normal but leaves the side at x0 as number 4,
    // so the turned-over case expects the same side numbers and only the orientation changes.
    auto quad = [](double x0, double y0, double x1, double y1, bool flip) {
        double a[3] = {x0, y0, 0}, b[3] = {x1, y0, 0}, c[3] = {x1, y1, 0}, d[3] = {x0, y1, 0};
        return flip ? kv_srf_bilinear_4pt(d, c, b, a) : kv_srf_bilinear_4pt(a, b, c, d);
    };
    KV_SURFACE* A = quad(0, 0, 1, 1, false);
    struct Case {
        const char* what;
        KV_SURFACE* B;
        double tol;
        int want, sa, sb, orient;
    };
    // A gap of 0.1 separates the second and third rows: too wide for a tolerance of 0.01, accepted
    // at 0.2. No common side returns 0, a bad argument -1.
    const Case cases[] = {
        {"side by side", quad(1, 0, 2, 1, false), 0.01, 1, 2, 4, 1},
        {"moved 0.1 away", quad(1.1, 0, 2.1, 1, false), 0.01, 0, 0, 0, 0},
        {"within a loose tolerance", quad(1.1, 0, 2.1, 1, false), 0.2, 1, 2, 4, 1},
        {"B turned over", quad(1, 0, 2, 1, true), 0.01, 1, 2, 4, -1},
        {"below", quad(0, -1, 1, 0, false), 0.01, 1, 1, 3, 1},
        {"negative tolerance", quad(1, 0, 2, 1, false), -1, -1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // 7 is no valid answer for any of the three, so an output left unwritten shows up, also
        // when the call finds nothing or refuses.
        int sa = 7, sb = 7, o = 7;
        EXPECT_EQ(kv_srf_common_side(A, c.B, c.tol, &sa, &sb, &o), c.want) << c.what;
        EXPECT_EQ(sa, c.sa) << c.what;
        EXPECT_EQ(sb, c.sb) << c.what;
        EXPECT_EQ(o, c.orient) << c.what;
        KV_SURFACE* B = c.B;
        kvtest::del(B);
    }
    int sa = 7, sb = 7, o = 7;
    EXPECT_EQ(kv_srf_common_side(A, nullptr, 0.1, &sa, &sb, &o), -1);
    EXPECT_EQ(sa + sb + o, 0);
    // Side points: the first exactly at the start, the last at the end.
    double P[3 * 5];
    // Side 3 is y = 1 and runs with increasing x, not round the loop. Five points of three
    // coordinates put the last at P + 12 and the middle one's x at P[6], which is 0.5.
    ASSERT_EQ(kv_srf_side_pts(A, 3, 5, P), 0);
    EXPECT_EQ(V3(P, P + 3), (V3{0, 1, 0}));
    EXPECT_EQ(V3(P + 12, P + 15), (V3{1, 1, 0}));
    EXPECT_NEAR(P[6], 0.5, 1e-15);
    kvtest::del(A);
}

TEST(ObIsClosed, FacesAndShells)
{
    const double C[3] = {0, 0, 0}, N[3] = {0, 0, 1}, Q[3] = {0, 0, 2};
    int st = 0;
    struct Case {
        const char* what;
        KV_SURFACE* s;
        int want;
    };
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {1, 1, 0}, d[3] = {0, 1, 0};
    const Case cases[] = {
        {"torus", kv_srf_torus(C, N, 3, 1, &st), 1},
        {"sphere", kv_srf_sphere(C, 2, &st), 1},
        {"cylinder", kv_srf_cylinder(C, Q, 1, &st), 0},
        {"plane", kv_srf_bilinear_4pt(a, b, c, d), 0},
    };
    for (const Case& k : cases) {
        ASSERT_NE(k.s, nullptr) << k.what;
        // The face takes the surface over, so deleting the face below is the only release.
        KV_FACE* f = kv_face_from_srf(k.s);
        ASSERT_NE(f, nullptr) << k.what;
        EXPECT_EQ(kv_ob_is_closed(f), k.want) << k.what;
        kvtest::del(f);
    }
    // A shell's outer is decided again: a sheet marked closed is open.
    KV_SHELL* sheet = kvtest::sheet_shell(1);
    EXPECT_EQ(kv_ob_is_closed(sheet), 0);
    EXPECT_EQ(sheet->outer, 0);
    // A bare surface is neither a face nor a shell and counts as open, as does a null pointer.
    EXPECT_EQ(kv_ob_is_closed(sheet->face0->srf), 0);
    EXPECT_EQ(kv_ob_is_closed(nullptr), 0);
    kvtest::del(sheet);
}

}  // namespace

}  // namespace face_tools_test
