// The face offset entry point against closed forms: a plane face and a
// cylinder face sampled densely (surface and edges at the offset plane or
// radius), flipnorm turning the side, and its refusals in their order (a
// distance of 0 before anything is looked at or built).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kv/boolean/kv_bool.h"
#include "kv/construct/face/kv_face_crvs.h"
#include "kv/construct/face/kv_face_offset.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_ruled.h"
#include "kv/eval/mass/kv_mass_props.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "cos_fixtures.h"
#include "kv_test_util.h"
#include "prim_util.h"

namespace offset_face_test {

using namespace kvtest;

namespace {

// The square [0, 4]^2 of z = 0 (u = x, v = y, normal +z), untrimmed.
KV_FACE* square_face()
{
    const double a[3] = {0, 0, 0}, b[3] = {4, 0, 0}, c[3] = {0, 4, 0};
    return kv_face_from_srf(kv_srf_plane_3pt(a, b, c));
}

// The cylinder of radius 2 about the z axis, z in [0, 4], untrimmed.
KV_FACE* cylinder_face()
{
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 4};
    int st = 0;
    return kv_face_from_srf(kv_srf_cylinder(P, Q, 2, &st));
}

// +1 when the surface normal points away from the z axis, else -1.
int outward(KV_SURFACE* s)
{
    double d[4], P[3], N[3];
    kv_domain(s, d);
    kv_srf_pt_normal(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), s, 1, P, N);
    return P[0] * N[0] + P[1] * N[1] > 0 ? 1 : -1;
}

// Every face of the ring with its surface (31 x 31 samples) and its edges
// (33 samples each): the largest |f| and the samples seen.
double worst_off(KV_FACE* g, const std::function<double(const double*)>& f, std::vector<std::vector<double>>* edge_pts)
{
    double worst = 0;
    for (KV_FACE* h : ring(g)) {
        worst = std::fmax(worst, max_off(h->srf, f, 31));
        for (KV_BOUNDARY* b : ring(h->ob))
            for (KV_TEDGE* te : ring(b->te0)) {
                KV_OB* e = te->edge ? te->edge : (te->twin ? te->twin->edge : nullptr);
                double d[2];
                if (!e || kv_domain(e, d) != 0) continue;
                for (int i = 0; i <= 32; ++i) {
                    double P[4] = {0, 0, 0, 0};
                    EXPECT_GE(kv_eval1_0(d[0] + (d[1] - d[0]) * i / 32, e, P), 0);
                    worst = std::fmax(worst, std::fabs(f(P)));
                    if (edge_pts) edge_pts->push_back({P[0], P[1], P[2]});
                }
            }
    }
    return worst;
}

void drop_ring(KV_OB* ob)
{
    if (kv_type(ob) != KV_FACE_ID) {
        drop_ob(ob);
        return;
    }
    for (KV_FACE* g : ring(static_cast<KV_FACE*>(ob))) drop_ob(g);
}

}  // namespace

TEST(OffsetFace, PlaneAndCylinderAgainstClosedForms)
{
    const int o = [] {
        KV_FACE* c = cylinder_face();
        const int r = outward(c->srf);
        drop_ob(c);
        return r;
    }();
    struct Row {
        const char* what;
        std::function<KV_OB*()> make;
        int flip;
        double d;
        // signed distance from the surface the offset must lie on
        std::function<double(const double*)> off;
        bool plane;
    } rows[] = {
        {"plane +2", [] { return (KV_OB*)square_face(); }, 0, 2,
         [](const double* X) { return X[2] - 2; }, true},
        {"plane -0.75", [] { return (KV_OB*)square_face(); }, 0, -0.75,
         [](const double* X) { return X[2] + 0.75; }, true},
        // flipnorm: the face's normal is -z, so +2 goes down
        {"flipped plane +2", [] { return (KV_OB*)square_face(); }, 1, 2,
         [](const double* X) { return X[2] + 2; }, true},
        // a bare surface is converted to its face
        {"plane surface +1",
         [] {
             const double a[3] = {0, 0, 0}, b[3] = {4, 0, 0}, c[3] = {0, 4, 0};
             return (KV_OB*)kv_srf_plane_3pt(a, b, c);
         },
         0, 1, [](const double* X) { return X[2] - 1; }, true},
        {"cylinder +0.5", [] { return (KV_OB*)cylinder_face(); }, 0, 0.5,
         [o](const double* X) { return std::hypot(X[0], X[1]) - (2 + o * 0.5); }, false},
        {"cylinder -0.5", [] { return (KV_OB*)cylinder_face(); }, 0, -0.5,
         [o](const double* X) { return std::hypot(X[0], X[1]) - (2 - o * 0.5); }, false},
        {"flipped cylinder +0.5", [] { return (KV_OB*)cylinder_face(); }, 1, 0.5,
         [o](const double* X) { return std::hypot(X[0], X[1]) - (2 - o * 0.5); }, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        KV_OB* in = r.make();
        ASSERT_TRUE(in);
        if (r.flip) static_cast<KV_FACE*>(in)->flipnorm = 1;
        KV_OB* before = kv_copy(in);
        KV_OB* out = nullptr;
        ASSERT_EQ(kv_offset_face(in, r.d, &out), 0);
        ASSERT_EQ(kv_type(out), KV_FACE_ID);
        auto* g = static_cast<KV_FACE*>(out);
        EXPECT_EQ(g->flipnorm, r.flip) << "the face keeps its side";
        EXPECT_EQ(kv_check(out), 0);
        std::vector<std::vector<double>> pts;
        EXPECT_LT(worst_off(g, r.off, &pts), r.plane ? 1e-9 : 2e-3);
        // the edges span the base's extent: [0, 4] in x and y for the
        // square, [0, 4] in z for the cylinder
        double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
        for (const auto& p : pts)
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::fmin(lo[k], p[k]);
                hi[k] = std::fmax(hi[k], p[k]);
            }
        for (int k = r.plane ? 0 : 2; k < (r.plane ? 2 : 3); ++k) {
            EXPECT_NEAR(lo[k], 0, 1e-9) << k;
            EXPECT_NEAR(hi[k], 4, 1e-9) << k;
        }
        EXPECT_EQ(kv_compare(in, before), 0) << "the input is not changed";
        drop_ring(out);
        drop_ob(before);
        drop_ob(in);
    }
}

// The square [0, 4]^2 of z = 0 with a round hole of radius 1 about (2, 2):
// the offset keeps the hole, so its area stays 16 - pi; every surface and
// edge sample lies on the offset plane, the hole's edges on its circle,
// the side taken from flipnorm.
TEST(OffsetFace, PlaneFaceWithAHoleKeepsItsArea)
{
    const struct Row {
        double d;
        int flip;
        double z;  // the offset plane
    } rows[] = {{1.5, 0, 1.5}, {-0.5, 0, -0.5}, {1.5, 1, -1.5}};
    for (const Row& r : rows) {
        SCOPED_TRACE("d " + std::to_string(r.d) + " flip " + std::to_string(r.flip));
        KV_FACE* in = cos_holed_plane();
        in->flipnorm = r.flip;
        KV_OB* out = nullptr;
        ASSERT_EQ(kv_offset_face(in, r.d, &out), 0);
        ASSERT_EQ(kv_type(out), KV_FACE_ID);
        auto* g = static_cast<KV_FACE*>(out);
        EXPECT_EQ(ring(g).size(), 1u);
        EXPECT_EQ(ring(g->ob).size(), 2u) << "the outer loop and the hole";
        std::vector<std::vector<double>> pts;
        EXPECT_LT(worst_off(
                      g, [&](const double* X) { return X[2] - r.z; }, &pts),
                  1e-9);
        int on_hole = 0;
        for (const auto& p : pts) {
            const double rho = std::hypot(p[0] - 2, p[1] - 2);
            if (rho < 1.5) {
                EXPECT_NEAR(rho, 1, 1e-9);
                ++on_hole;
            }
        }
        EXPECT_GT(on_hole, 0);
        // The trims in the plane are fitted at the coarse tolerance: the
        // hole's parameter curves stay within it of the circle, and the
        // area within it times the hole's length.
        double tol = 0;
        kv_get_tol_coarse(&tol);
        double worst = 0;
        for (KV_BOUNDARY* b : ring(g->ob))
            for (KV_TEDGE* te : ring(b->te0)) {
                double d[2];
                ASSERT_EQ(kv_domain(te->pedge, d), 0);
                for (int i = 0; i <= 64; ++i) {
                    double uv[4] = {0, 0, 0, 0}, X[4] = {0, 0, 0, 0};
                    ASSERT_GE(kv_eval1_0(d[0] + (d[1] - d[0]) * i / 64, te->pedge, uv), 0);
                    ASSERT_GE(kv_eval2_0(uv[0], uv[1], g->srf, X), 0);
                    const double rho = std::hypot(X[0] - 2, X[1] - 2);
                    if (rho < 1.5) worst = std::fmax(worst, std::fabs(rho - 1));
                }
            }
        EXPECT_LT(worst, tol);
        double area = 0, err = 0;
        ASSERT_EQ(kv_area_face(g, 1e-10, 1e-10, &area, &err), 0);
        EXPECT_NEAR(area, 16 - M_PI, tol * 2 * M_PI);
        drop_ring(out);
        drop_ob(in);
    }
}

// A face of a shell (edges twinned with other faces, curves held by the
// twins) is offset as it is when check mode is off and as its checked copy
// when it is on: the same face either way, the input left as it was, and
// the sphere's at the grown radius.
TEST(OffsetFace, ShellFacesAsTheyAreOrCopiedAlike)
{
    kv_init();
    const double C[3] = {1, 2, 3}, P[3] = {0, 0, 0}, Q[3] = {0, 0, 4}, B[3] = {-1, -1, 1}, D[3] = {4, 4, 2};
    KV_SHELL* sphere = kv_sphere_shell(C, 5);
    KV_OB* cyl = nullptr;
    ASSERT_EQ(kv_cylinder(P, Q, 1.5, 1, &cyl), 0);
    KV_SHELL* box = nullptr;
    ASSERT_EQ(kv_block_corner_diag(B, D, &box), 0);
    KV_OB* holed = nullptr;
    ASSERT_EQ(kv_bool_difference(box, cyl, &holed), 0);
    for (KV_OB* sh : {(KV_OB*)sphere, cyl, holed}) {
        ASSERT_EQ(kv_type(sh), KV_SHELL_ID);
        int k = 0;
        for (KV_FACE* f : ring(static_cast<KV_SHELL*>(sh)->face0)) {
            SCOPED_TRACE(std::string(sh == (KV_OB*)sphere ? "sphere" : sh == cyl ? "cylinder" : "holed box") +
                         " face " + std::to_string(k++));
            KV_OB* before = kv_copy(f);
            KV_OB* got[2] = {nullptr, nullptr};
            for (int on = 0; on < 2; ++on) {
                if (on)
                    kv_check_mode_on();
                else
                    kv_check_mode_off();
                EXPECT_EQ(kv_offset_face(f, 0.25, &got[on]), 0);
                ASSERT_NE(got[on], nullptr);
            }
            kv_check_mode_on();
            EXPECT_EQ(kv_compare(got[0], got[1]), 0);
            EXPECT_EQ(kv_compare(f, before), 0);
            if (sh == (KV_OB*)sphere) {
                const auto off = [&](const double* X) { return std::hypot(X[0] - C[0], X[1] - C[1], X[2] - C[2]) - 5.25; };
                EXPECT_LT(worst_off(static_cast<KV_FACE*>(got[0]), off, nullptr), 1e-9);
            }
            for (KV_OB* g : got) drop_ring(g);
            drop_ob(before);
        }
    }
    for (KV_OB* o : {(KV_OB*)sphere, cyl, (KV_OB*)box, holed}) drop_ob(o);
}

// A ball's shell offset whole: its twins kept (every edge with a curve
// twinned inside the shell), the kernel's check clean, surfaces and edges
// on the grown or shrunk sphere (a flipped shell the other way), the input
// unchanged.  Shells whose faces move by different maps, or that collapse,
// and a distance of 0 give null.
TEST(OffsetShell, BallCarriedWholeOthersRefused)
{
    kv_init();
    const double C[3] = {1, 2, 3};
    struct Row {
        const char* what;
        bool flipped;
        double d, radius;
    } rows[] = {{"out", false, 0.5, 5.5}, {"in", false, -0.5, 4.5}, {"flipped", true, 0.5, 4.5}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        KV_SHELL* sh = kv_sphere_shell(C, 5);
        if (r.flipped) kv_shell_flip(sh);
        KV_OB* before = kv_copy(sh);
        KV_SHELL* g = kv_shell_offset_carried(sh, r.d);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(kv_compare(sh, before), 0);
        EXPECT_EQ(kv_check((KV_OB*)g), 0);
        EXPECT_EQ(g->outer, sh->outer);
        const std::vector<KV_FACE*> faces = ring(g->face0);
        EXPECT_EQ(faces.size(), 2u);
        for (KV_FACE* f : faces) {
            EXPECT_EQ(f->owner, g);
            for (KV_BOUNDARY* b : ring(f->ob))
                for (KV_TEDGE* te : ring(b->te0)) {
                    if (!te->edge && !te->twin) continue;  // a pole
                    ASSERT_NE(te->twin, nullptr);
                    EXPECT_EQ(te->twin->twin, te);
                    EXPECT_EQ(te->twin->owner->owner->owner, g);
                }
            f->next = f->prev = f;  // worst_off walks a ring of one
            EXPECT_LT(worst_off(f, [&](const double* X) { return std::hypot(X[0] - C[0], X[1] - C[1], X[2] - C[2]) - r.radius; },
                                nullptr),
                      1e-9);
        }
        for (size_t i = 0; i < faces.size(); ++i) {
            faces[i]->next = faces[(i + 1) % faces.size()];
            faces[i]->prev = faces[(i + faces.size() - 1) % faces.size()];
        }
        drop_ob((KV_OB*)g);
        drop_ob(before);
        drop_ob((KV_OB*)sh);
    }
    // Refusals, the input unchanged.
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 4}, D[3] = {2, 3, 4};
    KV_OB* cyl = nullptr;
    ASSERT_EQ(kv_cylinder(P, Q, 1.5, 1, &cyl), 0);
    KV_SHELL* box = nullptr;
    ASSERT_EQ(kv_block_corner_diag(P, D, &box), 0);
    KV_SHELL* ball = kv_sphere_shell(C, 5);
    struct Refused {
        const char* what;
        KV_SHELL* in;
        double d;
    } refused[] = {{"a box: each face its own move", box, 0.5},
                   {"a cylinder: side and caps apart", (KV_SHELL*)cyl, 0.5},
                   {"a ball shrunk to nothing", ball, -5},
                   {"distance 0", ball, 0},
                   {"no shell", nullptr, 0.5}};
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.what);
        KV_OB* before = r.in ? kv_copy(r.in) : nullptr;
        EXPECT_EQ(kv_shell_offset_carried(r.in, r.d), nullptr);
        if (r.in) {
            EXPECT_EQ(kv_compare(r.in, before), 0);
        }
        drop_ob(before);
    }
    for (KV_OB* o : {cyl, (KV_OB*)box, (KV_OB*)ball}) drop_ob(o);
}

TEST(OffsetFace, RefusalsInTheirOrder)
{
    KV_FACE* square = square_face();
    // degree 1 through a kink: a ruled surface with a crease
    KV_SPLINE* a = make_spline(3, 1, {0, 1, 2}, {0, 0, 0, 1, 0, 0, 1, 1, 0});
    KV_SPLINE* b = make_spline(3, 1, {0, 1, 2}, {0, 0, 1, 1, 0, 1, 1, 1, 1});
    KV_SURFACE* creased = kv_srf_ruled(a, b, 0, 1, 0);
    ASSERT_TRUE(creased);
    ASSERT_EQ(kv_is_g1(creased), 0);
    KV_FACE* cyl = cylinder_face();
    const int o = outward(cyl->srf);
    KV_OB* line = make_spline(3, 1, {0, 1}, {0, 0, 0, 1, 2, 3});
    struct Row {
        const char* what;
        KV_OB* in;
        double d;
        bool with_result;
        int code;
    } rows[] = {
        {"no result pointer", square, 1, false, -1},
        {"no object", nullptr, 1, true, -2},
        {"distance 0", square, 0, true, -3},
        // 0 comes before the crease is looked at
        {"distance 0 on a crease", creased, 0, true, -3},
        {"a crease", creased, 1, true, -4},
        {"a curve", line, 1, true, -5},
        // the radius offset to nothing: the offset itself refuses
        {"cylinder onto its axis", cyl, -2.0 * o, true, -6},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        KV_OB* before = r.in ? kv_copy(r.in) : nullptr;
        KV_OB* out = reinterpret_cast<KV_OB*>(&out);  // overwritten with null
        EXPECT_EQ(kv_offset_face(r.in, r.d, r.with_result ? &out : nullptr), r.code);
        if (r.with_result) {
            EXPECT_EQ(out, nullptr);
        }
        if (r.in) {
            EXPECT_EQ(kv_compare(r.in, before), 0);
        }
        drop_ob(before);
    }
    // distance 0 answers before anything is built: no allocation at all,
    // not even on a face whose conversion and offset would succeed
    KV_OB* out = nullptr;
    kv_alloc_fail_at(1L << 40);
    EXPECT_EQ(kv_offset_face(cyl, 0, &out), -3);
    EXPECT_EQ(kv_alloc_count(), 0);
    kv_alloc_fail_at(0);
    drop_ob(square);
    drop_ob(creased);
    drop_ob(cyl);
    drop_ob(line);
    drop_ob(a);
    drop_ob(b);
}

}  // namespace offset_face_test
