// Walks from trimmed edges to their curves, boundary, face and surface,
// over records laid out by hand (a face with one boundary of four edges).
#include <gtest/gtest.h>

#include "kv/object/topology/kv_access.h"

namespace access_test {

namespace {

struct Face {
    KV_SURFACE srf{};
    KV_FACE face{};
    KV_BOUNDARY bnd{};
    KV_TEDGE te[4]{};
    KV_CURVE pcrv[4]{};
    KV_SPLINE edge3d{};
    KV_TEDGE twin{};

    Face()
    {
        face.srf = &srf;
        face.ob = &bnd;
        bnd.owner = &face;
        bnd.te0 = &te[0];
        for (int i = 0; i < 4; ++i) {
            te[i].owner = &bnd;
            te[i].next = &te[(i + 1) % 4];
            te[i].prev = &te[(i + 3) % 4];
            te[i].pedge = &pcrv[i];
        }
        // Edge 0 and edge 2 carry 3-D curves, 2 through its twin; 1 and 3
        // are singular (no curve, no twin).
        te[0].edge = &edge3d;
        te[2].twin = &twin;
        twin.edge = &edge3d;
    }
};

TEST(Access, TrimmedEdgeWalks)
{
    Face f;
    EXPECT_EQ(kv_te_pedge(&f.te[1]), &f.pcrv[1]);
    EXPECT_EQ(kv_te_face(&f.te[3]), &f.face);
    EXPECT_EQ(kv_face_srf(&f.face), &f.srf);
    EXPECT_EQ(kv_te_edge(&f.te[0]), &f.edge3d);
    EXPECT_EQ(kv_te_edge(&f.te[2]), &f.edge3d);  // the twin's
    EXPECT_EQ(kv_te_edge(&f.te[1]), nullptr);
    EXPECT_EQ(kv_te_next_3d(&f.te[0]), &f.te[2]);
    EXPECT_EQ(kv_te_prev_3d(&f.te[0]), &f.te[2]);
    EXPECT_EQ(kv_te_next_3d(&f.te[1]), &f.te[2]);
    EXPECT_EQ(kv_te_prev_3d(&f.te[1]), &f.te[0]);
    // A face with its normal flipped walks the other way.
    f.face.flipnorm = 1;
    EXPECT_EQ(kv_te_next_3d(&f.te[1]), &f.te[0]);
    EXPECT_EQ(kv_te_prev_3d(&f.te[1]), &f.te[2]);
    f.face.flipnorm = 0;
    // Alone with a 3-D curve: the edge itself.
    f.te[2].twin = nullptr;
    EXPECT_EQ(kv_te_next_3d(&f.te[0]), &f.te[0]);
    // A broken ring ends the walk.
    f.te[1].next = nullptr;
    EXPECT_EQ(kv_te_next_3d(&f.te[0]), nullptr);
    // Missing links give null.
    KV_TEDGE loose{};
    EXPECT_EQ(kv_te_face(&loose), nullptr);
    EXPECT_EQ(kv_te_face(nullptr), nullptr);
    EXPECT_EQ(kv_te_pedge(nullptr), nullptr);
    EXPECT_EQ(kv_face_srf(nullptr), nullptr);
    EXPECT_EQ(kv_te_edge(nullptr), nullptr);
    EXPECT_EQ(kv_te_next_3d(nullptr), nullptr);
}

}  // namespace

}  // namespace access_test
