// Offset faces, the image of parameter curves on offset surfaces, and caps
// bounded by two coplanar curves: areas against their closed forms (Green's
// theorem along the p-curves of plane faces, a dense classified grid on
// curved ones), edges at their offset distance, shells closed by caps.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_cap.h"
#include "kv/construct/face/kv_cap2.h"
#include "kv/construct/face/kv_face_offset.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_pcrv_srf3d.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_rev.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/curve/kv_crvs_list.h"
#include "kv/topology/kv_bnd_from_crvs.h"
#include "kv/topology/kv_fsplit_cut.h"
#include "kv/topology/kv_pt_class.h"
#include "face_shell_fixtures.h"
#include "kv_test_util.h"
#include "offset_dist_field.h"
#include "prim_util.h"
#include "te_face_fixtures.h"

namespace face_offset_test {

using namespace kvtest;

namespace {

const double kPi = 3.14159265358979323846;

// Points along every member of a curve (3-D), n per member.
std::vector<std::vector<double>> crv_samples(KV_CURVE* crv, int n)
{
    std::vector<std::vector<double>> out;
    KV_SPLINE* bs = crv->bs0;
    for (int k = 0; bs && k < crv->nbs; ++k, bs = bs->next) {
        double d[2];
        if (kv_domain(bs, d) != 0) continue;
        for (int i = 0; i <= n; ++i) {
            double P[4] = {0, 0, 0, 0};
            if (kv_eval_crv_pt(d[0] + (d[1] - d[0]) * i / n, bs, P) >= 0)
                out.push_back({P[0], P[1], P[2]});
        }
    }
    return out;
}

// The 3-D curve of an edge as a curve (a lone spline wrapped, not owned).
std::vector<std::vector<double>> edge_samples(KV_TEDGE* te, int n)
{
    KV_OB* e = te->edge ? te->edge : (te->twin ? te->twin->edge : nullptr);
    if (!e) return {};
    if (kv_type(e) == KV_CURVE_ID) return crv_samples(static_cast<KV_CURVE*>(e), n);
    std::vector<std::vector<double>> out;
    KV_SPLINE* bs = static_cast<KV_SPLINE*>(e);
    double d[2];
    if (kv_domain(bs, d) != 0) return out;
    for (int i = 0; i <= n; ++i) {
        double P[4] = {0, 0, 0, 0};
        if (kv_eval_crv_pt(d[0] + (d[1] - d[0]) * i / n, bs, P) >= 0) out.push_back({P[0], P[1], P[2]});
    }
    return out;
}

std::vector<KV_TEDGE*> face_edges(KV_FACE* f)
{
    std::vector<KV_TEDGE*> out;
    for (KV_BOUNDARY* b : ring(f->ob))
        for (KV_TEDGE* te : ring(b->te0)) out.push_back(te);
    return out;
}

// Signed area a face's loops enclose in its parameter plane: Green's
// theorem, (u v' - v u') / 2 along every p-curve member by Simpson's rule.
double param_area(KV_FACE* f)
{
    double sum = 0;
    for (KV_TEDGE* te : face_edges(f)) {
        KV_SPLINE* bs = te->pedge->bs0;
        for (int k = 0; bs && k < te->pedge->nbs; ++k, bs = bs->next) {
            double d[2];
            if (kv_domain(bs, d) != 0) continue;
            const int n = 2000;
            const double h = (d[1] - d[0]) / n;
            for (int i = 0; i <= n; ++i) {
                double P[4] = {0, 0, 0, 0}, D[4] = {0, 0, 0, 0};
                kv_eval_crv_d1(d[0] + i * h, bs, P, D);
                const double w = (i == 0 || i == n) ? 1 : (i % 2 ? 4 : 2);
                sum += w * h / 3 * 0.5 * (P[0] * D[1] - P[1] * D[0]);
            }
        }
    }
    return sum;
}

// Area of a plane face: its parameter area times |Su x Sv|.
double plane_area(KV_FACE* f)
{
    double d[4], P[3], Pu[3], Pv[3], N[3];
    kv_domain(f->srf, d);
    kv_eval2_1(d[0], d[1], f->srf, P, Pu, Pv);
    kv_v_cross(Pu, Pv, N);
    return std::fabs(param_area(f)) * kv_v_len(N, 3);
}

// Area of any face: n x n midpoints of its surface's domain classified
// inside, each weighted by |Su x Sv|.
double grid_area(KV_FACE* f, int n)
{
    double d[4];
    kv_domain(f->srf, d);
    const double du = (d[2] - d[0]) / n, dv = (d[3] - d[1]) / n;
    double sum = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double u = d[0] + (i + 0.5) * du, v = d[1] + (j + 0.5) * dv;
            int flag = 0;
            if (kv_face_pt_class(f, u, v, &flag) != 1) continue;
            double P[3], Pu[3], Pv[3], N[3];
            kv_eval2_1(u, v, f->srf, P, Pu, Pv);
            kv_v_cross(Pu, Pv, N);
            sum += kv_v_len(N, 3) * du * dv;
        }
    return sum;
}

// The square [0, 4]^2 of z = 0 (u = x, v = y), untrimmed.
KV_FACE* square_face()
{
    const double a[3] = {0, 0, 0}, b[3] = {4, 0, 0}, c[3] = {0, 4, 0};
    return kv_face_from_srf(kv_srf_plane_3pt(a, b, c));
}

// The square with a round hole of radius r about (cx, cy).
KV_FACE* square_with_hole(double cx, double cy, double r)
{
    KV_FACE* f = square_face();
    const double C[3] = {cx, cy, 0}, N[3] = {0, 0, 1}, S[3] = {cx + 1, cy, 0};
    for (int dir = 0; dir < 2; ++dir) {
        KV_CURVE* circle = kv_crv_from_bs(kv_bs_arc(C, N, r, S, 0, 2 * kPi, 3));
        if (dir) kv_crv_reverse(circle);
        int st = 0;
        const int rc = kv_face_add_hole(circle, f, 1e-7, 1e-9, &st);
        drop_ob(circle);
        if (rc == 0) return f;
    }
    drop_ob(f);
    return nullptr;
}

// The cylinder of radius r about the z axis (z in [0, 4]) cut down to the
// face inside a circle of its parameter plane about the domain's middle.
KV_FACE* cylinder_disk_face(double r)
{
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 4};
    int st = 0;
    KV_SURFACE* cyl = kv_srf_cylinder(P, Q, r, &st);
    double d[4];
    kv_domain(cyl, d);
    const double uc = 0.5 * (d[0] + d[2]), vc = 0.5 * (d[1] + d[3]);
    const double R = 0.25 * std::fmin(d[2] - d[0], d[3] - d[1]);
    const double C[2] = {uc, vc}, S[2] = {uc + 1, vc};
    KV_SPLINE* pc = kv_bs_arc(C, nullptr, R, S, 0, 2 * kPi, 2);
    KV_FACE* f = kv_face_from_srf(cyl);
    KV_CURVE* cut = kv_pcrv_on_srf_3d(pc, f->srf, 1e-9, 0, &st);
    drop_ob(pc);
    if (!cut || kv_face_split(f, cut, 1e-7, 1e-7, &st) < 1) {
        drop_ob(cut);
        drop_ob(f);
        return nullptr;
    }
    drop_ob(cut);
    KV_FACE* disk = nullptr;
    for (KV_FACE* g : ring(f)) {
        double u = 0, v = 0;
        int flag = 0;
        kv_face_inner_uv(g, &u, &v, 1e-18, &flag);
        if (std::hypot(u - uc, v - vc) < R) disk = g;
    }
    for (KV_FACE* g : ring(f))
        if (g != disk) drop_ob(g);
    return disk;
}

// Frees a face together with the rest of its ring.
void drop_ring(KV_FACE* f)
{
    if (!f) return;
    for (KV_FACE* g : ring(f)) drop_ob(g);
}

// +1 when the surface normal of the cylinder about z points away from the
// axis at the middle of the domain, else -1.
int outward(KV_SURFACE* s)
{
    double d[4], P[3], N[3];
    kv_domain(s, d);
    kv_srf_pt_normal(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), s, 1, P, N);
    return P[0] * N[0] + P[1] * N[1] > 0 ? 1 : -1;
}

}  // namespace

TEST(PcrvOnSrf3d, ImagesAgainstTheSurfaceMap)
{
    const double a[3] = {0, 0, 0}, b[3] = {4, 0, 0}, c[3] = {0, 4, 0};
    const double P0[3] = {0, 0, 0}, P1[3] = {0, 0, 4};
    int st = 0;
    KV_SURFACE* plane = kv_srf_plane_3pt(a, b, c);
    KV_SURFACE* cyl = kv_srf_cylinder(P0, P1, 2, &st);
    double cd[4];
    kv_domain(cyl, cd);
    const double C[2] = {2, 2}, S[2] = {3, 2};
    const double l0[2] = {0.5, 0.5}, l1[2] = {3, 1.5};
    // a quadratic that runs out in u and back: u turns at t = 0.5
    KV_SPLINE* back = make_spline(2, 2, {0, 0, 1, 1},
                                  {cd[0] + 0.5, cd[1] + 0.5, cd[2] - 0.5, cd[1] + 1.5, cd[0] + 0.5,
                                   cd[1] + 2.5});
    struct Row {
        const char* what;
        KV_SPLINE* pc;
        KV_SURFACE* srf;
        double d;
        double radius;  // > 0: every point at this distance from the z axis
        double z;       // with radius 0: every point at this height
    } rows[] = {
        {"line on the plane", kv_bs_line(l0, l1, 2), plane, 0.5, 0, 0.5},
        {"circle on the plane", kv_bs_arc(C, nullptr, 1, S, 0, 2 * kPi, 2), plane, -0.25, 0, -0.25},
        {"to and fro on the cylinder", back, cyl, 0, 2, 0},
        {"to and fro off the cylinder", back, cyl, 0.5, 2.5, 0},
        {"curve itself", kv_bs_line(l0, l1, 2), nullptr, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        KV_CURVE* img = kv_pcrv_on_srf_3d(r.pc, r.srf, 1e-8, r.d, &st);
        ASSERT_TRUE(img);
        EXPECT_EQ(st, 0);
        // Each image point is the surface map of the p-curve (the pieces
        // keep [t0, t1], so the parameters agree at the breaks only:
        // compare as point sets), offset along the normal.
        const auto pts = crv_samples(img, 64);
        double worst = 0;
        for (const auto& p : pts) {
            if (r.radius > 0)
                worst = std::fmax(worst, std::fabs(std::hypot(p[0], p[1]) - r.radius));
            else
                worst = std::fmax(worst, std::fabs(p[2] - r.z));
        }
        EXPECT_LT(worst, 1e-7);
        double pd[2];
        kv_domain(r.pc, pd);
        double far = 0;
        for (int i = 0; i <= 50; ++i) {
            double uv[4] = {0, 0, 0, 0}, X[3] = {uv[0], uv[1], 0}, N[3];
            kv_eval_crv_pt(pd[0] + (pd[1] - pd[0]) * i / 50, r.pc, uv);
            if (r.srf) {
                kv_srf_pt_normal(uv[0], uv[1], r.srf, 1, X, N);
                for (int k = 0; k < 3; ++k) X[k] += r.d * N[k];
            } else {
                X[0] = uv[0];
                X[1] = uv[1];
            }
            double best = 1e9;
            for (const auto& p : crv_samples(img, 400))
                best = std::fmin(best, kv_v_dist(X, p.data(), 3));
            far = std::fmax(far, best);
        }
        EXPECT_LT(far, 0.02);  // 400 samples a member: the chord spacing
        if (r.srf == plane && r.pc->m == 1) {
            EXPECT_EQ(img->nbs, 1);
            EXPECT_EQ(img->bs0->m, 1);
        }
        drop_ob(img);
    }
    for (const Row& r : rows)
        if (r.pc != back) drop_ob(r.pc);
    // Missing and unconnected curves give nothing.
    EXPECT_EQ(kv_pcrv_on_srf_3d(nullptr, plane, 1e-8, 0, &st), nullptr);
    back->form = -1;
    EXPECT_EQ(kv_pcrv_on_srf_3d(back, plane, 1e-8, 0, &st), nullptr);
    for (KV_OB* o : {(KV_OB*)back, (KV_OB*)plane, (KV_OB*)cyl}) drop_ob(o);
}

TEST(FaceOffset, PlaneFacesKeepTheirAreas)
{
    const double n[3] = {0, 0, 1};
    struct Row {
        const char* what;
        KV_FACE* f;
        double area;
        int faces_cut;  // edges of the offset on the hole circle
    } rows[] = {
        {"untrimmed", square_face(), 16, 0},
        {"with a hole", square_with_hole(1.5, 2, 1), 16 - kPi, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(r.f);
        KV_OB* before = kv_copy(r.f);
        EXPECT_NEAR(plane_area(r.f), r.area, 1e-9);
        for (double h : {0.5, -0.75}) {
            int so = -9, st = -9;
            KV_FACE* g = kv_face_offset(r.f, h, 1e-6, 1e-6, &so, &st);
            ASSERT_TRUE(g);
            EXPECT_EQ(so, 0);
            EXPECT_EQ(st, 0);
            EXPECT_EQ(ring(g).size(), 1u);
            EXPECT_EQ(g->flipnorm, r.f->flipnorm);
            // the hole is fitted within 1e-6: its area within that times
            // its length
            EXPECT_NEAR(plane_area(g), r.area, 1e-5);
            // every edge moved by h along the normal
            for (KV_TEDGE* te : face_edges(g))
                for (const auto& p : edge_samples(te, 16)) EXPECT_NEAR(p[2], h * n[2], 1e-9);
            if (r.faces_cut) {
                EXPECT_EQ(ring(g->ob).size(), 2u);
                double worst = 0;
                for (KV_TEDGE* te : ring(g->ob->next->te0))
                    for (const auto& p : edge_samples(te, 16))
                        worst = std::fmax(worst, std::fabs(std::hypot(p[0] - 1.5, p[1] - 2) - 1));
                EXPECT_LT(worst, 1e-6);
            }
            drop_ring(g);
        }
        EXPECT_EQ(kv_compare(r.f, before), 0);
        drop_ob(before);
        drop_ob(r.f);
    }
}

TEST(FaceOffset, CylinderDiskScalesWithItsRadius)
{
    const double r = 2;
    KV_FACE* f = cylinder_disk_face(r);
    ASSERT_TRUE(f);
    const int o = outward(f->srf);
    const double base = grid_area(f, 160);
    for (double h : {0.5, -0.5}) {
        SCOPED_TRACE(h);
        int so = -9, st = -9;
        KV_FACE* g = kv_face_offset(f, h, 1e-7, 1e-7, &so, &st);
        ASSERT_TRUE(g);
        EXPECT_EQ(so, 0);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(ring(g).size(), 1u);
        const double r2 = r + o * h;
        double worst = 0;
        for (KV_TEDGE* te : face_edges(g))
            for (const auto& p : edge_samples(te, 16))
                worst = std::fmax(worst, std::fabs(std::hypot(p[0], p[1]) - r2));
        EXPECT_LT(worst, 1e-6);
        EXPECT_NEAR(grid_area(g, 160) / base, r2 / r, 2e-3);
        drop_ring(g);
    }
    drop_ob(f);
}

TEST(FaceOffset, SphereKeepsItsWholeFaceWithStatus3)
{
    // The sphere's natural loop has two seam edges with 3-D curves and two
    // collapsed sides without: two side edges, nothing to split along, so
    // the untrimmed offset face comes back with status out 3.
    const double C[3] = {0, 0, 0};
    int st = 0;
    KV_FACE* f = kv_face_from_srf(kv_srf_sphere(C, 1.5, &st));
    ASSERT_TRUE(f);
    const int o = [&] {
        double d[4], P[3], N[3];
        kv_domain(f->srf, d);
        kv_srf_pt_normal(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), f->srf, 1, P, N);
        return kv_v_dot(P, N, 3) > 0 ? 1 : -1;
    }();
    for (double h : {0.5, -0.5}) {
        SCOPED_TRACE(h);
        int so = -9, s2 = -9;
        KV_FACE* g = kv_face_offset(f, h, 1e-6, 1e-6, &so, &s2);
        ASSERT_TRUE(g);
        EXPECT_EQ(so, 3);
        EXPECT_EQ(s2, 0);
        EXPECT_EQ(ring(g).size(), 1u);
        const double R = 1.5 + o * h;
        EXPECT_NEAR(grid_area(g, 100) / (4 * kPi * R * R), 1, 1e-3);
        drop_ring(g);
    }
    drop_ob(f);
}

namespace {

// The square [0, 4]^2 with the corner about (4, 4) cut off along the
// quarter circle of radius 1: its outer loop has four side edges and the
// arc.
KV_FACE* square_cut_corner()
{
    KV_FACE* f = square_face();
    const double C[3] = {4, 4, 0}, N[3] = {0, 0, 1}, S[3] = {5, 4, 0};
    KV_CURVE* circle = kv_crv_from_bs(kv_bs_arc(C, N, 1, S, 0, 2 * kPi, 3));
    int st = 0;
    const int rc = kv_face_split(f, circle, 1e-7, 1e-7, &st);
    drop_ob(circle);
    if (rc < 1) {
        drop_ring(f);
        return nullptr;
    }
    KV_FACE* keep = nullptr;
    for (KV_FACE* g : ring(f)) {
        double u = 0, v = 0;
        int flag = 0;
        kv_face_inner_uv(g, &u, &v, 1e-18, &flag);
        if (std::hypot(u - 4, v - 4) > 1) keep = g;
    }
    for (KV_FACE* g : ring(f))
        if (g != keep) drop_ob(g);
    if (keep) keep->next = keep->prev = keep;
    return keep;
}

// The sphere faces' centre, off the origin so that the offset's scaling
// has to keep it.
const double kSphereC[3] = {1, -2, 0.5};

// The first face of the sphere shell about kSphereC of radius r (negative:
// inside out), taken out of its shell.
KV_FACE* sphere_shell_face(double r)
{
    KV_SHELL* sh = kv_sphere_shell(kSphereC, r);
    if (!sh) return nullptr;
    KV_FACE* f = static_cast<KV_FACE*>(kv_copy(sh->face0));
    drop_ob(sh);
    return f;
}

// A point of the face's inside on its surface, as a unit direction from
// the sphere's centre.
void inner_dir(KV_FACE* f, double* D)
{
    double u = 0, v = 0;
    int flag = 0;
    kv_face_inner_uv(f, &u, &v, 1e-18, &flag);
    kv_eval2_0(u, v, f->srf, D);
    for (int k = 0; k < 3; ++k) D[k] -= kSphereC[k];
    const double l = kv_v_len(D, 3);
    for (int k = 0; k < 3; ++k) D[k] /= l;
}

// The sphere shell's face with a round hole: the circle on the sphere at
// angle a about the direction of an inner point.
KV_FACE* sphere_face_with_hole(double r, double a, double* axis)
{
    KV_FACE* f = sphere_shell_face(r);
    if (!f) return nullptr;
    inner_dir(f, axis);
    const double R = std::fabs(r);
    double C[3];
    for (int k = 0; k < 3; ++k) C[k] = kSphereC[k] + R * std::cos(a) * axis[k];
    // a start point: the axis turned by a towards a perpendicular
    double X[3] = {1, 0, 0};
    if (std::fabs(axis[0]) > 0.9) X[0] = 0, X[1] = 1;
    const double dot = kv_v_dot(X, axis, 3);
    for (int k = 0; k < 3; ++k) X[k] -= dot * axis[k];
    const double xl = kv_v_len(X, 3);
    double S[3];
    for (int k = 0; k < 3; ++k) S[k] = C[k] + R * std::sin(a) * X[k] / xl;
    for (int dir = 0; dir < 2; ++dir) {
        KV_CURVE* circle = kv_crv_from_bs(kv_bs_arc(C, axis, R * std::sin(a), S, 0, 2 * kPi, 3));
        if (dir) kv_crv_reverse(circle);
        int st = 0;
        const int rc = kv_face_add_hole(circle, f, 1e-7, 1e-9, &st);
        drop_ob(circle);
        if (rc == 0) return f;
    }
    drop_ob(f);
    return nullptr;
}

double angle_between(const double* a, const double* b)
{
    const double la = kv_v_len(a, 3), lb = kv_v_len(b, 3);
    return std::acos(std::fmax(-1.0, std::fmin(1.0, kv_v_dot(a, b, 3) / (la * lb))));
}

}  // namespace

TEST(FaceOffset, TrimsCarriedOntoMovedAndScaledOffsets)
{
    // A plane's offset is the plane moved, a sphere's the sphere scaled
    // about its centre, a cylinder's the cylinder stretched away from its
    // axis: the offset face is the base face's trimmed region on the new
    // surface.  Truth: every edge on the offset surface (the plane z = h,
    // the sphere or cylinder of the grown radius), a hole's edges on their
    // cone about its axis, and the area by a dense classified grid against
    // the closed form.
    enum Kind { kPlane, kSphere, kCylinder };
    const double R = 5, a = 0.2;
    const double cap = 2 * kPi * (1 - std::cos(a));  // of the unit sphere
    // a cylinder of radius R about an axis off the origin, length 5
    const double A0[3] = {1, 2, 3}, A1[3] = {1, 5, 7}, Ax[3] = {0, 0.6, 0.8};
    auto cylinder = [&] {
        int st = 0;
        return kv_face_from_srf(kv_srf_cylinder(A0, A1, R, &st));
    };
    double hole_axis[3] = {0, 0, 1}, flipped_axis[3] = {0, 0, 1};
    struct Row {
        const char* what;
        KV_FACE* f;
        double h;            // along the surface normal
        Kind kind;           // the plane z = 0, the sphere about kSphereC, the cylinder
        double unit_area;    // sphere: area / radius^2; cylinder: area / radius; plane: area
        const double* axis;  // a hole about it at angle a, or null
    } rows[] = {
        {"plane square, corner cut", square_cut_corner(), 0.5, kPlane, 16 - kPi / 4, nullptr},
        {"plane square, corner cut, down", square_cut_corner(), -0.75, kPlane, 16 - kPi / 4, nullptr},
        {"sphere face, out", sphere_shell_face(R), 0.5, kSphere, 2 * kPi, nullptr},
        {"sphere face, in", sphere_shell_face(R), -0.5, kSphere, 2 * kPi, nullptr},
        {"sphere face, flipped", sphere_shell_face(-R), 0.5, kSphere, 2 * kPi, nullptr},
        {"sphere face with a hole", sphere_face_with_hole(R, a, hole_axis), 0.5, kSphere, 2 * kPi - cap, hole_axis},
        {"flipped sphere face with a hole, in", sphere_face_with_hole(-R, a, flipped_axis), -1.5, kSphere,
         2 * kPi - cap, flipped_axis},
        {"cylinder off the origin, out", cylinder(), 0.5, kCylinder, 2 * kPi * 5, nullptr},
        {"cylinder off the origin, in", cylinder(), -1.5, kCylinder, 2 * kPi * 5, nullptr},
    };
    // the point's distance from the sphere's centre or the cylinder's axis,
    // and the vector measuring it
    auto radial = [&](Kind kind, const double* P, double* D) {
        const double* from = kind == kSphere ? kSphereC : A0;
        for (int k = 0; k < 3; ++k) D[k] = P[k] - from[k];
        if (kind == kCylinder) {
            const double t = kv_v_dot(D, Ax, 3);
            for (int k = 0; k < 3; ++k) D[k] -= t * Ax[k];
        }
        return kv_v_len(D, 3);
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(r.f);
        KV_OB* before = kv_copy(r.f);
        // the surface normal's side: +1 away from the centre or axis
        int o = 1;
        if (r.kind != kPlane) {
            double d[4], P[3], N[3], D[3];
            kv_domain(r.f->srf, d);
            kv_srf_pt_normal(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), r.f->srf, 1, P, N);
            radial(r.kind, P, D);
            o = kv_v_dot(D, N, 3) > 0 ? 1 : -1;
        }
        const double R2 = R + o * r.h;
        int so = -9, st = -9;
        KV_FACE* g = kv_face_offset(r.f, r.h, 1e-6, 1e-6, &so, &st);
        ASSERT_TRUE(g);
        EXPECT_EQ(so, 0);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(ring(g).size(), 1u);
        EXPECT_EQ(g->flipnorm, r.f->flipnorm);
        EXPECT_EQ(ring(g->ob).size(), ring(r.f->ob).size());
        EXPECT_EQ(kv_check(g), 0);
        double worst = 0, worst_hole = 0;
        for (KV_BOUNDARY* b : ring(g->ob))
            for (KV_TEDGE* te : ring(b->te0))
                for (const auto& p : edge_samples(te, 32)) {
                    double D[3];
                    const double l = radial(r.kind, p.data(), D);
                    worst = std::fmax(worst, r.kind == kPlane ? std::fabs(p[2] - r.h) : std::fabs(l - R2));
                    if (r.axis && b != g->ob)
                        worst_hole = std::fmax(worst_hole, std::fabs(angle_between(D, r.axis) - a));
                }
        // the 3-D edges are circles and lines carried with the surface: on
        // the offset to rounding
        EXPECT_LT(worst, 1e-9 * R2);
        if (r.axis) {
            EXPECT_LT(worst_hole, 1e-6);
        }
        if (r.kind == kSphere) {
            // the faces overlap along the stray conics: 0.047 % of the whole
            EXPECT_NEAR(grid_area(g, 200) / (R2 * R2) / r.unit_area, 1, 2e-3);
            EXPECT_NEAR(grid_area(g, 200) / grid_area(r.f, 200), R2 * R2 / (R * R), 1e-9);
        } else if (r.kind == kCylinder) {
            EXPECT_NEAR(grid_area(g, 200) / R2 / r.unit_area, 1, 1e-4);
        } else {
            EXPECT_NEAR(plane_area(g), r.unit_area, 1e-6);
        }
        EXPECT_EQ(kv_compare(r.f, before), 0);
        drop_ring(g);
        drop_ob(before);
        drop_ob(r.f);
    }
}

namespace {

// The face of s cut along circles of its parameter plane about (u, v) =
// centres[i] of radii[i]: the pieces whose inner points lie inside a
// circle are dropped.  s is taken.
KV_FACE* circles_cut(KV_SURFACE* s, const std::vector<std::array<double, 3>>& circles)
{
    int st = 0;
    KV_FACE* f = s ? kv_face_from_srf(s) : nullptr;
    for (const auto& c : circles) {
        if (!f) return nullptr;
        const double C[2] = {c[0], c[1]}, S[2] = {c[0] + c[2], c[1]};
        KV_SPLINE* pc = kv_bs_arc(C, nullptr, c[2], S, 0, 2 * kPi, 2);
        KV_CURVE* cut = kv_pcrv_on_srf_3d(pc, f->srf, 1e-9, 0, &st);
        drop_ob(pc);
        const int rc = cut ? kv_face_split(f, cut, 1e-7, 1e-7, &st) : -1;
        drop_ob(cut);
        if (rc < 1) {
            drop_ring(f);
            return nullptr;
        }
        KV_FACE* keep = nullptr;
        for (KV_FACE* g : ring(f)) {
            double u = 0, v = 0;
            int flag = 0;
            kv_face_inner_uv(g, &u, &v, 1e-18, &flag);
            if (std::hypot(u - c[0], v - c[1]) > c[2]) keep = g;
        }
        for (KV_FACE* g : ring(f))
            if (g != keep) drop_ob(g);
        if (keep) keep->next = keep->prev = keep;
        f = keep;
    }
    return f;
}

// The saddle z = 0.1 x y over [0, 4]^2, a bilinear patch on [0, 1]^2 (no
// analytic form: its offset is fitted), cut along circles (circles_cut).
KV_FACE* saddle_cut(const std::vector<std::array<double, 3>>& circles)
{
    const double pts[12] = {0, 0, 0, 4, 0, 0, 0, 4, 0, 4, 4, 1.6};
    int st = 0;
    return circles_cut(kv_bld_srf_data(1, 1, nullptr, 1, 1, nullptr, 0, 0, pts, 3, 0, &st), circles);
}

}  // namespace

TEST(FaceOffset, FittedOffsetsKeepEveryCut)
{
    // A corner cut off along a circle leaves the outer loop with four side
    // edges and the arc; the offset must lose the corner too.  Truth: the
    // offset face's (u, v) grid classified against the circles (points
    // near a circle or a side left out), every edge at distance |h| from
    // the base surface.
    using Circles = std::vector<std::array<double, 3>>;
    const Circles corner = {{1, 1, 0.25}};
    const Circles corner_and_hole = {{1, 1, 0.25}, {0.4, 0.4, 0.15}};
    struct Row {
        const char* what;
        Circles circles;
        double h;
    } rows[] = {
        {"untrimmed (four side edges: nothing to cut)", {}, 0.3},
        {"corner cut, up", corner, 0.3},
        {"corner cut, down", corner, -0.3},
        {"corner cut and a hole", corner_and_hole, 0.2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        KV_FACE* f = saddle_cut(r.circles);
        ASSERT_TRUE(f);
        KV_OB* before = kv_copy(f);
        int so = -9, st = -9;
        KV_FACE* g = kv_face_offset(f, r.h, 1e-6, 1e-6, &so, &st);
        ASSERT_TRUE(g);
        EXPECT_EQ(so, 0);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(ring(g).size(), 1u);
        EXPECT_EQ(ring(g->ob).size(), ring(f->ob).size());
        EXPECT_EQ(kv_check(g), 0);
        int wrong = 0, seen = 0;
        for (int i = 0; i <= 40; ++i)
            for (int j = 0; j <= 40; ++j) {
                const double u = 0.005 + 0.99 * i / 40, v = 0.005 + 0.99 * j / 40;
                bool in = true, near = false;
                for (const auto& c : r.circles) {
                    const double e = std::hypot(u - c[0], v - c[1]) - c[2];
                    in = in && e > 0;
                    near = near || std::fabs(e) < 0.02;
                }
                if (near) continue;
                int flag = 0;
                ++seen;
                if ((kv_face_pt_class(g, u, v, &flag) == 1) != in) ++wrong;
            }
        EXPECT_GT(seen, 1400);
        EXPECT_EQ(wrong, 0);
        double worst = 0;
        for (KV_TEDGE* te : face_edges(g))
            for (const auto& p : edge_samples(te, 16)) {
                double uv[2] = {0.5, 0.5}, Q[3];
                kv_closest_param(f->srf, p.data(), uv);
                kv_eval2_0(uv[0], uv[1], f->srf, Q);
                worst = std::fmax(worst, std::fabs(kv_v_dist(p.data(), Q, 3) - std::fabs(r.h)));
            }
        EXPECT_LT(worst, 1e-4);
        EXPECT_EQ(kv_compare(f, before), 0);
        drop_ring(g);
        drop_ob(before);
        drop_ob(f);
    }
}

namespace {

// The surface s trimmed to the rectangle [u0, u1] x [v0, v1] of its
// parameters: four edges whose 3-D curves are s's iso-curves (the top and
// left ones run against their p-curves).
KV_FACE* rect_trimmed(KV_SURFACE* s, double u0, double u1, double v0, double v1)
{
    struct Side {
        double iso, a, c;
        int index;            // 1: u = iso, 2: v = iso
        double pa[2], pb[2];  // p-curve ends in loop order
        int rev;
    };
    const Side sides[4] = {{v0, u0, u1, 2, {u0, v0}, {u1, v0}, 0},
                           {u1, v0, v1, 1, {u1, v0}, {u1, v1}, 0},
                           {v1, u0, u1, 2, {u1, v1}, {u0, v1}, 1},
                           {u0, v0, v1, 1, {u0, v1}, {u0, v0}, 1}};
    KV_TEDGE* first = nullptr;
    for (const Side& sd : sides) {
        KV_OB* iso = kv_iso_crv((KV_OB*)s, sd.iso, sd.index);
        KV_OB* e = kv_pob1_sub(iso, sd.a, sd.c);
        kv_delete(&iso);
        kv_obj_box(e);
        KV_CURVE* p = sd.rev ? kv_crv_line_t(-sd.c, -sd.a, sd.pa, sd.pb, 2) : kv_crv_line_t(sd.a, sd.c, sd.pa, sd.pb, 2);
        kv_obj_box((KV_OB*)p);
        KV_TEDGE* te = kv_bld_tedge(first, nullptr, nullptr, e, 0, sd.rev, -1, 1, p, 0, nullptr);
        if (!first) first = te;
    }
    KV_BOUNDARY* bnd = kv_bld_boundary(nullptr, nullptr, nullptr, 0, first);
    kv_update_box((KV_OB*)bnd);
    KV_FACE* f = kv_bld_face(nullptr, nullptr, nullptr, s, 0, 0, bnd);
    kv_update_box((KV_OB*)f);
    return f;
}

}  // namespace

TEST(FaceOffset, FittedOffsetEdgesFollowTheBaseEdges)
{
    // The bicubic bump trimmed to a rectangle of its parameters: the fitted
    // offset need not keep the base's parametrisation, so the offset face's
    // edges must still lie over the base's edges.  Truth: every edge sample
    // at |h| from the base (a dense foot search of the test's own), its
    // foot on the rectangle's border (the bump's (u, v) are its x and y, so
    // a foot's miss in (u, v) is a sideways miss in space) within tol.
    const SrfData base = offset_bump();
    const OffsetDistField field(base);
    struct Row {
        const char* what;
        double u0, u1, v0, v1, h, tol;
    } rows[] = {
        {"square, up", 0.5, 3.5, 0.5, 3.5, 0.25, 1e-3},
        {"square, down", 0.5, 3.5, 0.5, 3.5, -0.25, 1e-3},
        {"rectangle off the middle, up, tight", 0.8, 3.3, 0.6, 2.9, 0.25, 1e-4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        KV_SURFACE* s = make_srf(base);
        ASSERT_TRUE(s);
        KV_FACE* f = rect_trimmed(s, r.u0, r.u1, r.v0, r.v1);
        ASSERT_TRUE(f);
        ASSERT_EQ(kv_check(f), 0);
        int so = -9, st = -9;
        KV_FACE* g = kv_face_offset(f, r.h, r.tol, 1e-6, &so, &st);
        ASSERT_TRUE(g);
        EXPECT_EQ(so, 0);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(ring(g).size(), 1u);
        EXPECT_EQ(kv_check(g), 0);
        double worst_h = 0, worst_foot = 0;
        int off = 0, seen = 0;
        for (KV_TEDGE* te : face_edges(g))
            for (const auto& p : edge_samples(te, 24)) {
                double side = 0, foot[2] = {0, 0};
                const double e = std::fabs(field(p.data(), &side, foot) - std::fabs(r.h));
                const double miss = std::fmin(std::fmin(std::fabs(foot[0] - r.u0), std::fabs(foot[0] - r.u1)),
                                              std::fmin(std::fabs(foot[1] - r.v0), std::fabs(foot[1] - r.v1)));
                worst_h = std::fmax(worst_h, e);
                worst_foot = std::fmax(worst_foot, miss);
                ++seen;
                if (e > r.tol || miss > r.tol || side * r.h < 0) ++off;
            }
        EXPECT_GT(seen, 20);
        EXPECT_EQ(off, 0) << "worst distance miss " << worst_h << ", worst foot miss " << worst_foot;
        drop_ring(g);
        drop_ob(f);
    }
}

TEST(FaceOffset, RefusalsAndCodes)
{
    int so = -9, st = -9;
    // A radius offset to nothing is refused (its fit would lie on the axis
    // with no area); the other way round is the exact offset.
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 4}, C[3] = {0, 0, 0}, Z[3] = {0, 0, 1};
    int s0 = 0;
    KV_SURFACE* cyl = kv_srf_cylinder(P, Q, 2, &s0);
    const int o = outward(cyl);
    struct Row {
        const char* what;
        KV_SURFACE* srf;
        double h;  // times the surface's orient
        int status;
    } rows[] = {
        {"cylinder onto its axis", cyl, -2, 4},
        {"cylinder past its axis", (KV_SURFACE*)kv_copy(cyl), -3, 4},
        {"cylinder outwards", (KV_SURFACE*)kv_copy(cyl), 2, 0},
        // the refusals stop below 1e-8 (1e-6 for the tube): a hair is kept
        {"cylinder to a hair", (KV_SURFACE*)kv_copy(cyl), -(2 - 1e-6), 0},
        {"sphere to a hair", kv_srf_sphere(C, 1, &s0), -(1 - 1e-6), 0},
        {"torus tube to a hair", kv_srf_torus(C, Z, 2, 0.5, &s0), -(0.5 - 3e-6), 0},
        {"sphere onto its centre", kv_srf_sphere(C, 1, &s0), -1, 4},
        {"torus tube to nothing", kv_srf_torus(C, Z, 2, 0.5, &s0), -0.5, 4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(r.srf);
        // the sphere's and torus's orient as the cylinder's test finds it
        int orient = o;
        if (r.srf->stype == 4) {
            double d[4], X[3], N[3];
            kv_domain(r.srf, d);
            kv_srf_pt_normal(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), r.srf, 1, X, N);
            orient = kv_v_dot(X, N, 3) > 0 ? 1 : -1;
        }
        if (r.srf->stype == 5) {
            double d[4], X[3], N[3];
            kv_domain(r.srf, d);
            kv_srf_pt_normal(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), r.srf, 1, X, N);
            const double rho = std::hypot(X[0], X[1]);
            const double M[3] = {2 * X[0] / rho, 2 * X[1] / rho, 0};
            const double D[3] = {X[0] - M[0], X[1] - M[1], X[2] - M[2]};
            orient = kv_v_dot(D, N, 3) > 0 ? 1 : -1;
        }
        KV_FACE* f = kv_face_from_srf(r.srf);
        ASSERT_TRUE(f);
        so = st = -9;
        KV_FACE* g = kv_face_offset(f, r.h * orient, 1e-3, 1e-6, &so, &st);
        EXPECT_EQ(st, r.status);
        EXPECT_EQ(g == nullptr, r.status != 0);
        drop_ring(g);
        drop_ob(f);
    }
    so = st = -9;
    EXPECT_EQ(kv_face_offset(nullptr, 1, 1e-6, 1e-6, &so, &st), nullptr);
    EXPECT_EQ(st, -2);
    KV_FACE* f = square_face();
    KV_SURFACE* s = f->srf;
    f->srf = nullptr;
    EXPECT_EQ(kv_face_offset(f, 1, 1e-6, 1e-6, nullptr, &st), nullptr);
    EXPECT_EQ(st, -2);
    f->srf = s;
    drop_ob(f);
}

TEST(CapTwoCurves, StripsRingsAndTheirOrders)
{
    const double z[3] = {0, 0, 1}, O[3] = {0, 0, 0}, X[3] = {1, 0, 0};
    auto circle = [&](double R, bool cw) {
        KV_CURVE* c = kv_crv_from_bs(kv_bs_arc(O, z, R, X, 0, 2 * kPi, 3));
        if (cw) kv_crv_reverse(c);
        return c;
    };
    auto line = [](double x0, double y0, double x1, double y1) {
        const double a[3] = {x0, y0, 0}, b[3] = {x1, y1, 0};
        return kv_crv_from_bs(kv_bs_line(a, b, 3));
    };
    struct Row {
        const char* what;
        KV_CURVE* A;
        KV_CURVE* B;
        double area;
        size_t loops;
    } rows[] = {
        {"ring, outer first", circle(2, false), circle(1, false), 3 * kPi, 2},
        {"ring, hole first", circle(1, false), circle(2, false), 3 * kPi, 2},
        {"ring, hole clockwise", circle(2, true), circle(1, true), 3 * kPi, 2},
        {"strip of two open lines", line(0, 0, 3, 0), line(0, 1, 3, 1), 3, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        KV_OB* a0 = kv_copy(r.A);
        KV_OB* b0 = kv_copy(r.B);
        int so = -9, st = -9;
        KV_FACE* f = kv_cap_face2(r.A, r.B, 1e-7, 1e-9, &so, &st);
        ASSERT_TRUE(f);
        EXPECT_EQ(so, 0);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(ring(f->ob).size(), r.loops);
        EXPECT_NEAR(plane_area(f), r.area, 1e-6);
        EXPECT_EQ(kv_compare(r.A, a0), 0);
        EXPECT_EQ(kv_compare(r.B, b0), 0);
        for (KV_OB* ob : {(KV_OB*)f, a0, b0, (KV_OB*)r.A, (KV_OB*)r.B}) drop_ob(ob);
    }
    // Codes: nothing to cap; an outer loop off its plane.
    int so = 0, st = 0;
    KV_CURVE* c = circle(1, false);
    EXPECT_EQ(kv_cap_face2(nullptr, c, 1e-7, 1e-9, &so, &st), nullptr);
    EXPECT_EQ(so, 6);
    const double P[4][3] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 1}, {0, 2, 0}};
    KV_CURVE* bent = kv_crv_new(3);
    bent->form = 0;
    for (int i = 0; i < 4; ++i) kv_crv_add_bs(bent, kv_bs_line(P[i], P[(i + 1) % 4], 3));
    EXPECT_EQ(kv_cap_face2(bent, c, 1e-7, 1e-9, &so, &st), nullptr);
    EXPECT_EQ(so, 7);
    drop_ob(bent);
    drop_ob(c);
}

TEST(CapTwoCurves, ShellsWithTwoCoplanarLoops)
{
    int st = 0;
    // The flat ring 1 <= r <= 2: its two naked circles nest, one cap with
    // a hole closes it.
    const double A[3] = {0, 0, 0}, z[3] = {0, 0, 1}, r1[3] = {1, 0, 0}, r2[3] = {2, 0, 0};
    KV_SPLINE* radial = kv_bs_line(r1, r2, 3);
    KV_OB* ann = kv_bld_srf_rev(radial, A, z, 0, 0, &st);
    KV_SHELL* ash = kv_shell_from_srf(&ann);
    ASSERT_TRUE(ash);
    EXPECT_EQ(kv_shell_cap_holes(ash, 1e-6, 1e-9, &st), 1);
    EXPECT_EQ(st, 0);
    const auto faces = faces_of(ash);
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(naked_edges(ash), 0);
    EXPECT_NEAR(plane_area(faces[1]), 3 * kPi, 1e-6);
    drop_ob(ash);

    // Half a torus (tube 0.5 about the circle of radius 2): its two end
    // circles lie side by side in the plane y = 0, and get a cap each.
    const double M[3] = {2, 0, 0}, y[3] = {0, 1, 0}, S[3] = {2.5, 0, 0};
    KV_SPLINE* tube = kv_bs_arc(M, y, 0.5, S, 0, 2 * kPi, 3);
    KV_OB* half = kv_bld_srf_rev_arc(tube, A, z, 0, kPi, 0, 0, &st);
    ASSERT_TRUE(half);
    KV_SHELL* tsh = kv_shell_from_srf(&half);
    ASSERT_TRUE(tsh);
    EXPECT_EQ(kv_shell_cap_holes(tsh, 1e-6, 1e-9, &st), 2);
    EXPECT_EQ(naked_edges(tsh), 0);
    EXPECT_NE(tsh->outer, 0);
    EXPECT_NEAR(std::fabs(enclosed_volume(tsh)), kPi * kPi * 2 * 0.25, 1e-6);
    drop_ob(tsh);
    drop_ob(radial);
    drop_ob(tube);
}

TEST(CapTwoCurves, NakedCurvesLeaveTheShellAlone)
{
    // The trimmed bicubic's top and left edges run against their curves.
    KV_SHELL* sh = kv_shell_from_faces(trimmed_bicubic_face());
    ASSERT_TRUE(sh);
    KV_OB* before = kv_copy(sh);
    KV_CRVS_LIST* list = kv_shell_naked_crvl(sh);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->n, 1);
    EXPECT_EQ(list->crvs0->crv->form, 1);
    EXPECT_EQ(list->crvs0->crv->nbs, 4);
    EXPECT_EQ(kv_compare(sh, before), 0);
    // The loop runs the way the face's loop does: its start and the first
    // edge's p-curve start map to the same point.
    kv_crvl_free(&list);
    drop_ob(before);
    drop_ob(sh);
}

TEST(FaceOffset, HolesTheSplitsMissAreReported)
{
    // A hole is cut out of a fitted offset by splitting along its traced
    // image; on the tightly fitted saddle offset the splits along some
    // holes fail.  The answer must then say so (status out 3 with the
    // untrimmed face), never pass off the face without its hole.  Truth:
    // the offset face's (u, v) grid classified against the hole circle
    // (points near it left out).
    struct Row {
        const char* what;
        double cu, cv, r;
        int so;  // 0: the hole cut out; 3: the untrimmed face
    } rows[] = {
        {"hole the split cuts", 0.3, 0.6, 0.2, 0},
        {"hole the split misses, off the face's middle", 0.25, 0.25, 0.15, 3},
        {"hole the split misses, about the face's middle", 0.5, 0.5, 0.2, 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        KV_FACE* f = saddle_cut({{r.cu, r.cv, r.r}});
        ASSERT_TRUE(f);
        ASSERT_EQ(ring(f->ob).size(), 2u);
        KV_OB* before = kv_copy(f);
        int so = -9, st = -9;
        KV_FACE* g = kv_face_offset(f, 0.3, 1e-6, 1e-6, &so, &st);
        ASSERT_TRUE(g);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(so, r.so);
        EXPECT_EQ(ring(g).size(), 1u);
        EXPECT_EQ(ring(g->ob).size(), r.so == 0 ? 2u : 1u);
        int wrong = 0, seen = 0;
        for (int i = 0; i <= 30; ++i)
            for (int j = 0; j <= 30; ++j) {
                const double u = 0.005 + 0.99 * i / 30, v = 0.005 + 0.99 * j / 30;
                const double e = std::hypot(u - r.cu, v - r.cv) - r.r;
                if (std::fabs(e) < 0.02) continue;
                const bool in = r.so != 0 || e > 0;
                int flag = 0;
                ++seen;
                if ((kv_face_pt_class(g, u, v, &flag) == 1) != in) ++wrong;
            }
        EXPECT_GT(seen, 800);
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(kv_compare(f, before), 0);
        drop_ring(g);
        drop_ob(before);
        drop_ob(f);
    }
}

namespace {

// The area of a face's region of (u, v) in [u0, u1] x [v0, v1] weighted by
// w(u, v): n columns, each column's inside found from 40 classified
// samples with every change of class bisected, then Simpson's rule along
// the inside stretches.
template <class W> double column_area(KV_FACE* f, const double* dom, int n, W w)
{
    const int m = 40;
    const double du = (dom[2] - dom[0]) / n, dv = (dom[3] - dom[1]) / m;
    auto inside = [&](double u, double v) {
        int flag = 0;
        return kv_face_pt_class(f, u, v, &flag) == 1;
    };
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const double u = dom[0] + (i + 0.5) * du;
        std::vector<double> ends;
        bool was = inside(u, dom[1] + 0.5 * dv);
        if (was) ends.push_back(dom[1]);
        for (int k = 1; k < m; ++k) {
            const double v = dom[1] + (k + 0.5) * dv;
            const bool now = inside(u, v);
            if (now == was) continue;
            double a = v - dv, b = v;
            for (int it = 0; it < 30; ++it) {
                const double c = 0.5 * (a + b);
                (inside(u, c) == was ? a : b) = c;
            }
            ends.push_back(0.5 * (a + b));
            was = now;
        }
        if (was) ends.push_back(dom[3]);
        for (size_t k = 0; k + 1 < ends.size(); k += 2) {
            const int q = 16;
            const double h = (ends[k + 1] - ends[k]) / q;
            for (int j = 0; j <= q; ++j)
                sum += (j == 0 || j == q ? 1 : j % 2 ? 4 : 2) * h / 3 * w(u, ends[k] + j * h) * du;
        }
    }
    return sum;
}

// |Su x Sv| det(I - h W) of the base description at (u, v), W its shape
// operator (n_u = -W S_u with n along Su x Sv): the area element of the
// exact offset S + h n.
double offset_area_element(const SrfData& d, double u, double v, double h)
{
    const auto Su = srf_sum(d, u, v, 1, 1, 1, 0), Sv = srf_sum(d, u, v, 1, 1, 0, 1);
    const auto Suu = srf_sum(d, u, v, 1, 1, 2, 0), Suv = srf_sum(d, u, v, 1, 1, 1, 1),
               Svv = srf_sum(d, u, v, 1, 1, 0, 2);
    double N[3];
    kv_v_cross(Su.data(), Sv.data(), N);
    const double a = kv_v_len(N, 3);
    for (double& x : N) x /= a;
    const double E = kv_v_dot(Su.data(), Su.data(), 3), F = kv_v_dot(Su.data(), Sv.data(), 3),
                 G = kv_v_dot(Sv.data(), Sv.data(), 3);
    const double L = kv_v_dot(Suu.data(), N, 3), M = kv_v_dot(Suv.data(), N, 3), Nn = kv_v_dot(Svv.data(), N, 3);
    const double g = E * G - F * F;
    const double tr = (G * L - 2 * F * M + E * Nn) / g, det = (L * Nn - M * M) / g;
    return a * (1 - h * tr + h * h * det);
}

}  // namespace

TEST(FaceOffset, FittedOffsetsCutAcrossSidesFollowTheBase)
{
    // The bump with its corner about (4, 4) cut off along a circle of its
    // parameter plane through the bump's slope: the outer loop has four
    // side edges and the arc.  A fitted offset matches the exact one in
    // distance, not in parameters, so the offset face's edges must lie
    // over the base's loop rather than at its parameters.  Truth: every
    // sample of the edges (3-D curves, and p-curves through the offset) at
    // |h| from the base on h's side, its foot on the base face's boundary
    // within tol (the test's own foot search); the area against the exact
    // offset's area element det(I - h W) |Su x Sv| integrated over the
    // base face.
    const SrfData base = offset_bump();
    const OffsetDistField field(base);
    struct Row {
        const char* what;
        double h, tol;
    } rows[] = {
        {"up", 0.25, 1e-3},
        {"down", -0.25, 1e-3},
        {"up, tight", 0.25, 1e-4},
    };
    KV_FACE* f = circles_cut(make_srf(base), {{4, 4, 2}});
    ASSERT_TRUE(f);
    ASSERT_EQ(ring(f->ob).size(), 1u);
    double bdom[4];
    kv_domain(f->srf, bdom);

    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        int so = -9, st = -9;
        KV_FACE* g = kv_face_offset(f, r.h, r.tol, 1e-6, &so, &st);
        ASSERT_TRUE(g);
        EXPECT_EQ(so, 0);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(ring(g).size(), 1u);
        EXPECT_EQ(kv_check(g), 0);
        // the 3-D curves' samples, then the p-curves' through the offset
        std::vector<std::vector<double>> pts;
        for (KV_TEDGE* te : face_edges(g)) {
            for (const auto& p : edge_samples(te, 24)) pts.push_back(p);
            KV_SPLINE* bs = te->pedge ? te->pedge->bs0 : nullptr;
            for (int k = 0; bs && k < te->pedge->nbs; ++k, bs = bs->next) {
                double d[2];
                kv_domain(bs, d);
                for (int i = 0; i <= 24; ++i) {
                    double uv[4] = {0, 0, 0, 0}, P[3];
                    kv_eval_crv_pt(d[0] + (d[1] - d[0]) * i / 24, bs, uv);
                    kv_eval2_0(uv[0], uv[1], g->srf, P);
                    pts.push_back({P[0], P[1], P[2]});
                }
            }
        }
        double worst_h = 0, worst_foot = 0;
        int off = 0;
        for (const auto& p : pts) {
            double side = 0, foot[2] = {0, 0};
            const double e = std::fabs(field(p.data(), &side, foot) - std::fabs(r.h));
            // the foot's miss of the base face's boundary: the arc, or a
            // side outside the circle (the bump's (u, v) are about its x
            // and y, so a miss in (u, v) is about a miss in space)
            const double c = std::hypot(foot[0] - 4, foot[1] - 4);
            double miss = std::fabs(c - 2);
            if (c > 2 - r.tol)
                miss = std::fmin(miss, std::fmin(std::fmin(foot[0] - bdom[0], bdom[2] - foot[0]),
                                                 std::fmin(foot[1] - bdom[1], bdom[3] - foot[1])));
            worst_h = std::fmax(worst_h, e);
            worst_foot = std::fmax(worst_foot, miss);
            if (e > r.tol || miss > r.tol || side * r.h < 0) ++off;
        }
        EXPECT_GT(pts.size(), 100u);
        EXPECT_EQ(off, 0) << "worst distance miss " << worst_h << ", worst foot miss " << worst_foot;
        double gdom[4];
        kv_domain(g->srf, gdom);
        const double want = column_area(f, bdom, 80, [&](double u, double v) {
            return offset_area_element(base, u, v, r.h);
        });
        const double got = column_area(g, gdom, 80, [&](double u, double v) {
            double P[3], Pu[3], Pv[3], N[3];
            kv_eval2_1(u, v, g->srf, P, Pu, Pv);
            kv_v_cross(Pu, Pv, N);
            return kv_v_len(N, 3);
        });
        // an edge beside its place by tol changes the area by about tol
        // times the loop's length (about 11); the quadrature shares its
        // columns between the two
        EXPECT_NEAR(got, want, 11 * r.tol);
        drop_ring(g);
    }
    drop_ob(f);
}

}  // namespace face_offset_test
