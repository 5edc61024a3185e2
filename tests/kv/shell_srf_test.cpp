// Shells from surfaces: the outer value from the enclosed volume's sign in
// both parametrisations, crease splitting in u and in v with the twins it
// makes, the edge split, removing a face and parts from shells.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "face_shell_fixtures.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/topology/kv_face_crease.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace shell_srf_test {

using namespace kvtest;

namespace {

const double kS = std::sqrt(0.5);
const double kCx[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1};
const double kCy[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
const double kCw[9] = {1, kS, 1, kS, 1, kS, 1, kS, 1};

// A closed cylinder: the profile axis - rim - rim - axis revolved, poles at
// both ends of v and creases at the rims.
SrfData capped_cylinder_data(double r, double h)
{
    SrfData d;
    d.mu = 2;
    d.mv = 1;
    d.nu = 7;
    d.nv = 3;
    d.ku = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4};
    d.kv = {0, 1, 2, 3};
    d.rat = 1;
    const double pr[4] = {0, r, r, 0}, pz[4] = {0, 0, h, h};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 9; ++i) {
            d.pts.push_back(pr[j] * kCx[i]);
            d.pts.push_back(pr[j] * kCy[i]);
            d.pts.push_back(pz[j]);
            d.pts.push_back(kCw[i]);
        }
    return d;
}

// An L-shaped wall: the polyline (0,0) - (1,0) - (1,1) swept up by h, a kink
// at the knot u = 1.
SrfData wall_data(double h)
{
    SrfData d;
    d.mu = d.mv = 1;
    d.nu = 2;
    d.nv = 1;
    d.ku = {0, 1, 2};
    d.kv = {0, 1};
    const double x[3] = {0, 1, 1}, y[3] = {0, 0, 1};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i) {
            d.pts.push_back(x[i]);
            d.pts.push_back(y[i]);
            d.pts.push_back(j * h);
        }
    return d;
}

KV_SHELL* shell_of(KV_SURFACE* srf, bool transpose)
{
    if (transpose) kv_srf_transpose(srf);
    KV_OB* ob = srf;
    KV_SHELL* sh = kv_shell_from_srf(&ob);
    EXPECT_EQ(ob, nullptr);
    return sh;
}

TEST(ShellFromSrf, OuterFollowsTheNormalsInBothParametrisations)
{
    const double c[3] = {0, 0, 0};
    struct CASE {
        const char* name;
        SrfData data;
        int outer;  // natural parametrisation; transposed gives -outer
        int faces;
    } cases[] = {{"sphere", sphere_data(1, c), 1, 1},
                 {"torus", torus_data(3, 1), 1, 1},
                 {"capped cylinder", capped_cylinder_data(1, 2), 1, 3},
                 {"open patch", {}, 0, 1}};
    cases[3].data.mu = cases[3].data.mv = 1;
    cases[3].data.ku = cases[3].data.kv = {0, 1};
    cases[3].data.pts = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0.3};
    for (CASE& k : cases)
        for (bool tr : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (tr ? " transposed" : ""));
            KV_SHELL* sh = shell_of(make_srf(k.data), tr);
            ASSERT_TRUE(sh);
            EXPECT_EQ(sh->outer, tr ? -k.outer : k.outer);
            EXPECT_EQ(faces_of(sh).size(), static_cast<size_t>(k.faces));
            EXPECT_EQ(kv_check(sh), 0);
            KV_OB* o = sh;
            kv_delete(&o);
        }
}

TEST(ShellFromSrf, NotASurfaceGivesNullAndKeepsThePointer)
{
    KV_OB* ob = make_sample(KV_SPLINE_ID);
    KV_OB* keep = ob;
    EXPECT_EQ(kv_shell_from_srf(&ob), nullptr);
    EXPECT_EQ(ob, keep);
    kv_delete(&ob);
    EXPECT_EQ(kv_shell_from_srf(nullptr), nullptr);
}

TEST(FaceSplitCreases, KinkedWallBecomesTwoFacesTwinnedAlongTheIsoLine)
{
    KV_SHELL* sh = shell_of(make_srf(wall_data(2)), false);
    ASSERT_TRUE(sh);
    EXPECT_EQ(sh->outer, 0);
    std::vector<KV_FACE*> fs = faces_of(sh);
    ASSERT_EQ(fs.size(), 2u);
    EXPECT_EQ(kv_check(sh), 0);
    // The old face keeps u in [0, 1], the new one [1, 2].
    double d0[4], d1[4];
    ASSERT_EQ(kv_domain(fs[0]->srf, d0), 0);
    ASSERT_EQ(kv_domain(fs[1]->srf, d1), 0);
    EXPECT_EQ(d0[2], 1);
    EXPECT_EQ(d1[0], 1);
    // Exactly one twin pair joins the faces, its 3-D curve the line x = y = 1.
    int pairs = 0;
    for (KV_TEDGE* te : edges_of(fs[0]->ob)) {
        if (!te->twin) continue;
        ++pairs;
        EXPECT_EQ(kv_te_face(te->twin), fs[1]);
        KV_OB* E = te->edge ? te->edge : te->twin->edge;
        ASSERT_TRUE(E);
        double ed[2], P[3];
        kv_domain(E, ed);
        for (double t : {ed[0], ed[1], 0.5 * (ed[0] + ed[1])}) {
            kv_eval1_0(t, E, P);
            EXPECT_NEAR(P[0], 1, 1e-12);
            EXPECT_NEAR(P[1], 0, 1e-12);
        }
    }
    EXPECT_EQ(pairs, 1);
    KV_OB* o = sh;
    kv_delete(&o);
}

TEST(TeSplitAt, AtTheEndsNothingChanges)
{
    KV_FACE* face = natural_face(plane_srf(0, 2, 0, 1), 1);
    KV_FACE* before = static_cast<KV_FACE*>(kv_copy(face));
    KV_TEDGE* B = face->ob->te0;
    EXPECT_EQ(kv_te_split_at(0, 0, 0, B), 1);
    EXPECT_EQ(kv_te_split_at(2, 2, -2, B), 2);
    EXPECT_EQ(kv_compare(face, before), 0);
    // Inside: two edges meeting at (0.5, 0), the 3-D curves split alike.
    EXPECT_EQ(kv_te_split_at(0.5, 0.5, -0.5, B), 0);
    EXPECT_EQ(edges_of(face->ob).size(), 5u);
    double P[3], Q[2];
    kv_eval1_0(0.5, B->edge, P);
    kv_eval1_0(0.5, B->next->pedge, Q);
    EXPECT_NEAR(P[0], 0.5, 1e-15);
    EXPECT_NEAR(Q[0], 0.5, 1e-15);
    EXPECT_TRUE(face_checks(face));
    EXPECT_EQ(kv_te_split_at(1, 7, 7, B->next), -2);
    KV_OB* a = face;
    KV_OB* b = before;
    kv_delete(&a);
    kv_delete(&b);
}

TEST(ShellRemoveFace, CubeLosesAFaceAndBecomesOpen)
{
    KV_SHELL* sh = cube_shell();
    KV_FACE* f = sh->face0;
    EXPECT_EQ(kv_shell_remove_face(sh, f), 1);
    EXPECT_EQ(faces_of(sh).size(), 5u);
    EXPECT_EQ(sh->outer, 0);
    EXPECT_EQ(f->owner, nullptr);
    EXPECT_EQ(f->next, f);
    int naked = 0;
    for (KV_TEDGE* te : shell_edges(sh))
        if (!te->twin) {
            ++naked;
            EXPECT_TRUE(te->edge);
        }
    EXPECT_EQ(naked, 4);
    EXPECT_EQ(kv_check(sh), 0);
    EXPECT_EQ(kv_shell_remove_face(sh, f), 0);  // no longer a member
    KV_OB* fo = f;
    kv_delete(&fo);
    KV_OB* o = sh;
    kv_delete(&o);
}

TEST(PartFromShell, OwnsTheShellRing)
{
    KV_SHELL* sh = cube_shell();
    KV_PART* part = kv_part_from_shell(sh);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->oshell, sh);
    EXPECT_EQ(sh->owner, part);
    EXPECT_EQ(kv_part_from_shell(nullptr), nullptr);
    KV_OB* o = part;
    kv_delete(&o);
}

}  // namespace

}  // namespace shell_srf_test
