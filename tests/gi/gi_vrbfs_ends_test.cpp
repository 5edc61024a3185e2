// Rail ends of the variable-radius sweep on the square face z = 0 over
// [0, 10] x [0, 10] (u = x, v = y), whose outer loop runs counter-clockwise
// from the corner (0, 0): edge 0 along y = 0, 1 along x = 10, 2 along
// y = 10, 3 along x = 0.  Every expected end, direction and end section is
// worked out by hand from that square.
#include "commands/cmd_fixture.h"
#include "gi/gi_vrbfs.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "gi/vrb_fixtures.h"
#include "gk/nurb_ev.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/topology/kv_access.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace gi_vrbfs_ends_test {

namespace {

using vrbfix::V3;

constexpr double kTol = 0.01;

class VrbfsEnds : public cmdtest::CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        if (HasFatalFailure()) return;
        MakeFace();
    }
    void MakeFace()
    {
        vrbfix::Drop(&face_);
        face_ = kv_face_from_srf(vrbfix::Plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 10, 10));
        ASSERT_NE(face_, nullptr);
        KV_TEDGE* te = face_->ob->te0;
        for (int i = 0; i < 4; ++i, te = te->next) edges_[i] = te;
        ASSERT_EQ(te, face_->ob->te0);
    }
    void TearDown() override
    {
        vrbfix::Drop(&rail_);
        vrbfix::Drop(&face_);
        CommandTest::TearDown();
    }
    // The side of the face with the straight rail from p to q (parameters).
    GI_VRBSIDE Side(std::array<double, 2> p, std::array<double, 2> q)
    {
        vrbfix::Drop(&rail_);
        rail_ = kv_bs_line_t(0, 10, p.data(), q.data(), 2);
        EXPECT_NE(rail_, nullptr);
        GI_VRBSIDE s{};
        s.rail = rail_;
        s.face = face_;
        s.tol = kTol;
        return s;
    }
    int EdgeIndex(const KV_TEDGE* te) const
    {
        for (int i = 0; i < 4; ++i)
            if (edges_[i] == te) return i;
        return -1;
    }
    // Reverses the 3-D curve of edge i so that it runs against its loop,
    // flagged as such unless asked not to.
    void ReverseEdge(int i, bool flag = true)
    {
        KV_TEDGE* te = edges_[i];
        ASSERT_EQ(kv_type(te->edge), KV_CURVE_ID);
        kv_crv_reverse(static_cast<KV_CURVE*>(te->edge));
        if (flag) te->revedge = 1;
    }
    KV_FACE* face_ = nullptr;
    KV_SPLINE* rail_ = nullptr;
    KV_TEDGE* edges_[4] = {};
};

void ExpectV(const double* got, const V3& want, double tol, const std::string& what)
{
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(got[k], want[(size_t)k], tol) << what << " [" << k << "]";
}

// --------------------------------------------------------------- locate

struct LOCATEROW {
    const char* what;
    std::array<double, 2> p, q;  // the rail's end parameters
    int kind[2];
    int edge[2];  // loop index, -1 none
    V3 point[2];
};

TEST_F(VrbfsEnds, LocateTable)
{
    const double t = kTol;
    const LOCATEROW rows[] = {
        {"inside edges 0 and 2", {3, 0}, {3, 10}, {1, 1}, {0, 2}, {V3{3, 0, 0}, V3{3, 10, 0}}},
        {"on the loop's first vertex and the far corner",
         {0, 0},
         {10, 10},
         {2, 2},
         {0, 1},
         {V3{0, 0, 0}, V3{10, 10, 0}}},
        {"half tol inside and off the edges",
         {3, 0.5 * t},
         {3, 10 - 0.5 * t},
         {1, 1},
         {0, 2},
         {V3{3, 0, 0}, V3{3, 10, 0}}},
        {"beyond tol: free",
         {3, 2 * t},
         {3, 10 - 2 * t},
         {0, 0},
         {-1, -1},
         {V3{3, 2 * t, 0}, V3{3, 10 - 2 * t, 0}}},
        // Within tol of both edges but not of their corner: the nearer
        // edge wins whichever the walk meets first.
        {"near a corner, edge 0 nearer",
         {0.8 * t, 0.7 * t},
         {5, 10},
         {1, 1},
         {0, 2},
         {V3{0.8 * t, 0, 0}, V3{5, 10, 0}}},
        {"near a corner, edge 3 nearer",
         {0.7 * t, 0.8 * t},
         {5, 10},
         {1, 1},
         {3, 2},
         {V3{0, 0.8 * t, 0}, V3{5, 10, 0}}},
        {"within tol of a corner",
         {0.6 * t, 0.7 * t},
         {10 - 0.6 * t, 0.7 * t},
         {2, 2},
         {0, 0},
         {V3{0, 0, 0}, V3{10, 0, 0}}},
        {"at the corner ending edge 2",
         {0, 10},
         {5, 5},
         {2, 0},
         {2, -1},
         {V3{0, 10, 0}, V3{5, 5, 0}}},
    };
    for (const LOCATEROW& row : rows) {
        SCOPED_TRACE(row.what);
        GI_VRBSIDE s = Side(row.p, row.q);
        ASSERT_EQ(GI_LocateRailEnds(&s), 0);
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(s.end_kind[k], row.kind[k]) << "end " << k;
            EXPECT_EQ(EdgeIndex(s.end_edge[k]), row.edge[k]) << "end " << k;
            ExpectV(s.end_point[k], row.point[k], 1e-9, "point " + std::to_string(k));
            double P[3];
            if (s.end_edge[k]) {
                // The parameter is the edge's own and gives the point.
                ASSERT_GE(kv_eval1_0(s.end_param[k], kv_te_edge(s.end_edge[k]), P), 0);
                ExpectV(P, row.point[k], 1e-9, "edge at parameter");
            } else {
                EXPECT_NEAR(s.end_param[k], k == 0 ? 0.0 : 10.0, 1e-9);
            }
        }
    }
}

// The rail's ends are reported even on a face without edges; a failing
// 3-D image is passed on.
TEST_F(VrbfsEnds, LocateFailures)
{
    GI_VRBSIDE s = Side({3, 0}, {3, 10});
    KV_OB* keep = edges_[1]->edge;
    edges_[1]->edge = nullptr;
    EXPECT_EQ(GI_LocateRailEnds(&s), -1) << "an edge without a 3-D curve";
    edges_[1]->edge = keep;

    // A rail in space, not in the face's parameters: no image.
    const double a[3] = {0, 0, 0}, b[3] = {1, 1, 1};
    KV_SPLINE* bad = kv_bs_line(a, b, 3);
    ASSERT_NE(bad, nullptr);
    s.rail = bad;
    EXPECT_NE(GI_LocateRailEnds(&s), 0);
    vrbfix::Drop(&bad);
}

// ------------------------------------------------------------ directions

struct DIRROW {
    const char* what;
    std::array<double, 2> p, q;
    int reversed;  // edge whose 3-D curve runs against the loop, -1 none
    V3 other[2];   // the other rail's end points
    V3 dir[2];
};

TEST_F(VrbfsEnds, DirectionTable)
{
    const double r13 = std::sqrt(13.0);
    const DIRROW rows[] = {
        // Edge 0 runs along +x, edge 2 along -x: each turned to the chord.
        {"inside edges",
         {3, 0},
         {3, 10},
         -1,
         {V3{2, 0, 2}, V3{5, 10, 3}},
         {V3{-1, 0, 0}, V3{1, 0, 0}}},
        {"free: the chord in the plane",
         {3, 1},
         {3, 9},
         -1,
         {V3{1, 1, 5}, V3{3, 12, 1}},
         {V3{-1, 0, 0}, V3{0, 1, 0}}},
        {"free: chord along the normal goes straight",
         {3, 1},
         {3, 9},
         -1,
         {V3{3, 1, 4}, V3{3, 9, -2}},
         {V3{0, 0, 1}, V3{0, 0, -1}}},
        // At (0, 0) the edges leave along +x (edge 0) and +y (edge 3); at
        // (10, 10) along -y (edge 1) and -x (edge 2).
        {"vertices, both edges towards the other rail",
         {0, 0},
         {10, 10},
         -1,
         {V3{2, 3, 4}, V3{7, 8, 4}},
         {V3{2 / r13, 3 / r13, 0}, V3{-3 / r13, -2 / r13, 0}}},
        {"vertices, against the first edge",
         {0, 0},
         {10, 10},
         -1,
         {V3{-1, 3, 4}, V3{12, 13, 4}},
         {V3{-1, 0, 0}, V3{0, 1, 0}}},
        {"vertices, against the second edge",
         {0, 0},
         {10, 10},
         -1,
         {V3{-1, -2, 4}, V3{13, 12, 4}},
         {V3{0, -1, 0}, V3{1, 0, 0}}},
        {"first vertex, edge 0 running against the loop",
         {0, 0},
         {10, 10},
         0,
         {V3{2, 3, 4}, V3{12, 13, 4}},
         {V3{2 / r13, 3 / r13, 0}, V3{0, 1, 0}}},
        {"first vertex, edge 3 running against the loop",
         {0, 0},
         {10, 10},
         3,
         {V3{-1, -2, 4}, V3{13, 12, 4}},
         {V3{0, -1, 0}, V3{1, 0, 0}}},
        {"far vertex, edge 1 running against the loop",
         {0, 0},
         {10, 10},
         1,
         {V3{-1, 3, 4}, V3{12, 13, 4}},
         {V3{-1, 0, 0}, V3{0, 1, 0}}},
    };
    for (const DIRROW& row : rows) {
        SCOPED_TRACE(row.what);
        MakeFace();
        if (row.reversed >= 0) ReverseEdge(row.reversed);
        GI_VRBSIDE s = Side(row.p, row.q);
        ASSERT_EQ(GI_LocateRailEnds(&s), 0);
        GI_VRBSIDE other{};
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < 3; ++i) other.end_point[k][i] = row.other[k][(size_t)i];
        ASSERT_EQ(GI_RailEndDirections(&s, &other), 0);
        for (int k = 0; k < 2; ++k)
            ExpectV(s.end_dir[k], row.dir[k], 1e-9, "direction " + std::to_string(k));
    }
}

// A curve running against its loop without the edge saying so: the edge
// across the vertex is still the one that meets it.
TEST_F(VrbfsEnds, DirectionWithUnflaggedReversedEdge)
{
    const double r13 = std::sqrt(13.0);
    ReverseEdge(0, false);
    GI_VRBSIDE s = Side({0, 0}, {10, 10});
    ASSERT_EQ(GI_LocateRailEnds(&s), 0);
    ASSERT_EQ(s.end_kind[0], 2);
    GI_VRBSIDE other{};
    const V3 ends[2] = {V3{2, 3, 4}, V3{12, 13, 4}};
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 3; ++i) other.end_point[k][i] = ends[k][(size_t)i];
    ASSERT_EQ(GI_RailEndDirections(&s, &other), 0);
    ExpectV(s.end_dir[0], {2 / r13, 3 / r13, 0}, 1e-9, "first vertex");
    ExpectV(s.end_dir[1], {0, 1, 0}, 1e-9, "far vertex");
}

// The free rule, also where a vertex falls back on it, answers -1 when
// there is nothing to turn to: the other rail's end on this one.
TEST_F(VrbfsEnds, DirectionWithoutChord)
{
    for (int kind : {0, 2}) {
        GI_VRBSIDE s =
            Side(kind == 2 ? std::array<double, 2>{0, 0} : std::array<double, 2>{3, 1}, {3, 9});
        ASSERT_EQ(GI_LocateRailEnds(&s), 0);
        ASSERT_EQ(s.end_kind[0], kind);
        GI_VRBSIDE other{};
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < 3; ++i) other.end_point[k][i] = s.end_point[k][i] + (k ? 1.0 : 0.0);
        EXPECT_EQ(GI_RailEndDirections(&s, &other), -1) << "kind " << kind;
    }
}

// The rules refuse an end whose edge they cannot read: no edge, or one
// without a 3-D curve of its own or its twin's; the direction stays.
TEST_F(VrbfsEnds, DirectionOfAnEndWithoutACurve)
{
    GI_VRBSIDE s{};
    s.tol = 0.01;
    const double chord[3] = {1, 0, 0};
    for (int i = 0; i < 3; ++i) s.end_dir[0][i] = 7;
    EXPECT_EQ(GI_EdgeEndDirection(&s, 0, chord), -1);
    EXPECT_EQ(GI_VertexEndDirection(&s, 0, chord), -1);
    KV_TEDGE* bare = kv_bld_tedge(nullptr, nullptr, nullptr, nullptr, 0, 0, -1, 0, nullptr, 0, nullptr);
    ASSERT_NE(bare, nullptr);
    s.end_edge[0] = bare;
    EXPECT_EQ(GI_EdgeEndDirection(&s, 0, chord), -1);
    EXPECT_EQ(GI_VertexEndDirection(&s, 0, chord), -1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s.end_dir[0][i], 7);
    KV_OB* o = bare;
    kv_delete(&o);
}

// Both sides of the crease at 90 degrees (plane A z = 0, y >= 0; plane B
// y = 0, z >= 0) with rails at distance 1 from the crease: A's ends lie
// inside its end edges and leave towards the crease, B's likewise, and
// both analyses run.
TEST_F(VrbfsEnds, AnalyseBothSides)
{
    KV_FACE* B = kv_face_from_srf(vrbfix::Plane({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 10, 5));
    ASSERT_NE(B, nullptr);
    const double p[2] = {0, 1}, q[2] = {10, 1};
    KV_SPLINE* railB = kv_bs_line_t(0, 10, p, q, 2);
    GI_VRBSIDE a = Side({0, 1}, {10, 1});
    GI_VRBSIDE b{};
    b.rail = railB;
    b.face = B;
    b.tol = kTol;
    ASSERT_EQ(GI_AnalyseRailEnds(&a, &b), 0);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(a.end_kind[k], 1);
        EXPECT_EQ(b.end_kind[k], 1);
        ExpectV(a.end_point[k], {10.0 * k, 1, 0}, 1e-9, "A point");
        ExpectV(b.end_point[k], {10.0 * k, 0, 1}, 1e-9, "B point");
        ExpectV(a.end_dir[k], {0, -1, 0}, 1e-9, "A leaves towards the crease");
        ExpectV(b.end_dir[k], {0, 0, -1}, 1e-9, "B leaves towards the crease");
    }
    // A failure on the first side stops before the second is touched.
    b.end_kind[0] = 7;
    KV_OB* keep = edges_[1]->edge;
    edges_[1]->edge = nullptr;
    EXPECT_EQ(GI_AnalyseRailEnds(&a, &b), -1);
    edges_[1]->edge = keep;
    EXPECT_EQ(b.end_kind[0], 7);
    vrbfix::Drop(&railB);
    vrbfix::Drop(&B);
}

// ------------------------------------------------------------ end shapes

// Quarter sections about the z axis: end 0 of radius 1 at z = 0, end 1 of
// radius 2 at z = 10, each from A's point on the x axis to B's on the y
// axis.  The cubic's middle lies (sqrt(2)/2 + 3/8) r from the axis, 0.0821 r
// outside the arc.
TEST_F(VrbfsEnds, EndShapesQuarterSections)
{
    GI_VRBSIDE a{}, b{};
    const double r[2] = {1, 2}, z[2] = {0, 10};
    for (int k = 0; k < 2; ++k) {
        const V3 pa = {r[k], 0, z[k]}, pb = {0, r[k], z[k]};
        for (int i = 0; i < 3; ++i) {
            a.end_point[k][i] = pa[(size_t)i];
            b.end_point[k][i] = pb[(size_t)i];
        }
        a.end_dir[k][1] = 1;  // A leaves along +y
        b.end_dir[k][0] = 1;  // B leaves along +x
    }
    GK_NURB s1{}, s0{};
    ASSERT_EQ(GI_EndShapes(&a, &b, &s1, &s0), 0);
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        ExpectV(b.end_dir[k], {-1, 0, 0}, 0, "B's direction reversed in place");
        const GK_NURB& s = k == 0 ? s0 : s1;
        ASSERT_EQ(s.dim, 3);
        ASSERT_EQ(s.is_rat, 0);
        ASSERT_EQ(s.order, 4);
        ASSERT_EQ(s.cv_count, 4);
        double t0 = 0, t1 = 0, P[3], T[3];
        ASSERT_EQ(GK_EvNurbStartPoint(&s, P), 0);
        ExpectV(P, {r[k], 0, z[k]}, 1e-12, "starts at A");
        ASSERT_EQ(GK_EvNurbEndPoint(&s, P), 0);
        ExpectV(P, {0, r[k], z[k]}, 1e-12, "ends at B");
        t0 = s.knot[0];
        t1 = s.knot[s.order + s.cv_count - 3];
        ASSERT_GE(GK_EvNurbUnitTangent(&s, 0, t0, 1, P, T), 0);
        ExpectV(T, {0, 1, 0}, 1e-12, "leaves A along A's direction");
        ASSERT_GE(GK_EvNurbUnitTangent(&s, 0, t1, -1, P, T), 0);
        ExpectV(T, {-1, 0, 0}, 1e-12, "arrives along B's reversed direction");
        ASSERT_GE(GK_EvNurbPoint(&s, 0, 0.5 * (t0 + t1), P), 0);
        EXPECT_NEAR(std::hypot(P[0], P[1]), (std::sqrt(0.5) + 0.375) * r[k], 1e-12);
        EXPECT_NEAR(P[0], P[1], 1e-12);
    }
    GI_FreeShape(&s1);
    GI_FreeShape(&s0);
    EXPECT_EQ(s1.cv, nullptr);
}

}  // namespace

}  // namespace gi_vrbfs_ends_test
