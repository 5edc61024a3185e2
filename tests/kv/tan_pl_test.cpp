// The tangent-plane deciders at a touching contact on a face boundary: the
// floor z = 0 of the box [0, 1]^3 (outward normal -z) at the middle of its
// edge y = 0, where the boundary travels -x with the floor on its +y side.
// The other surface touches the floor there; each row gives the side codes
// of the edge against it, the curvature codes or the two directions, and
// what the deciders' tables ask for, worked out by hand from the travel and
// the inward direction.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "kv/construct/kv_err_hook.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/intersect/face/kv_tan_pl.h"
#include "kv/intersect/face/kv_xff_util.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_access.h"
#include "kv_test_util.h"
#include "segs_fixtures.h"

namespace tan_pl_test {

using segs_fixtures::dist3;
using segs_fixtures::project;

std::vector<std::pair<int, int>> g_errors;

int record_hook(int code, int detail, int, int, int* status)
{
    g_errors.push_back({code, detail});
    if (status) *status = code;
    return code;
}

struct HookGuard {
    KV_ERROR_HOOK old = kv_error_hook;
    HookGuard()
    {
        g_errors.clear();
        kv_error_hook = record_hook;
    }
    ~HookGuard() { kv_error_hook = old; }
};

bool saw(int code, int detail)
{
    for (const auto& e : g_errors)
        if (e.first == code && e.second == detail) return true;
    return false;
}

// The floor, its edge through P = (0.5, 0, 0), and a record there.
struct Floor {
    KV_SHELL* box = nullptr;
    KV_FACE* floor = nullptr;
    KV_TEDGE* te = nullptr;
    double t = 0, d[2] = {0, 0};
    double nA[3] = {0, 0, -1};
    double travel[3] = {-1, 0, 0}, inward[3] = {0, 1, 0};
    KV_SPT_GRID2 g;
    KV_SPT_GRID2 zero{};
    KV_SPOINT* grid = nullptr;
    KV_SPOINT* zgrid = nullptr;
    KV_TEFXD rec{};
    KV_TEFXD_HIT hit{};

    bool make()
    {
        const double O[3] = {0, 0, 0}, D[3] = {1, 1, 1}, P[3] = {0.5, 0, 0};
        if (kv_block_corner_diag(O, D, &box) != 0) return false;
        for (KV_FACE* f : kvtest::ring(box->face0)) {
            const segs_fixtures::Proj p = project(f, P);
            if (p.gap > 1e-9) continue;
            double S[3], N[3];
            kv_face_pt_nrm(p.uv[0], p.uv[1], f, S, N);
            if (N[2] < -0.999) floor = f;
        }
        if (!floor) return false;
        for (KV_BOUNDARY* bd : kvtest::ring(floor->ob))
            for (KV_TEDGE* e : kvtest::ring(bd->te0)) {
                KV_OB* c = kv_te_edge(e);
                double dd[2], E[3];
                if (!c || kv_domain(c, dd) != 0) continue;
                const double tm = 0.5 * (dd[0] + dd[1]);
                if (kv_eval_crv_pt(tm, c, E) >= 0 && dist3(E, P) < 1e-9) {
                    te = e;
                    t = tm;
                    d[0] = dd[0];
                    d[1] = dd[1];
                }
            }
        if (!te || !te->twin) return false;
        grid = kv_init_spt_d2(&g);
        zgrid = kv_init_spt_d2(&zero);
        double N[3];
        const segs_fixtures::Proj p = project(floor, P);
        if (!kv_face_nrm_d2(p.uv, floor, grid, N)) return false;
        const segs_fixtures::Proj q = project(kv_te_face(te->twin), P);
        std::memcpy(rec.pt, P, sizeof P);
        rec.t = t;
        rec.uv[0] = p.uv[0];
        rec.uv[1] = p.uv[1];
        rec.uv_twin[0] = q.uv[0];
        rec.uv_twin[1] = q.uv[1];
        rec.next = rec.prev = &rec;
        hit.next = hit.prev = &hit;
        hit.face = floor;
        hit.uv[0] = p.uv[0];
        hit.uv[1] = p.uv[1];
        hit.bte = te;
        hit.bte_t = t;
        rec.hits = &hit;
        return true;
    }
    // Side codes for the boundary before and after the point.
    void codes(int before, int after)
    {
        const bool fwd = te->revedge == floor->flipnorm;
        hit.side0 = fwd ? before : after;
        hit.side1 = fwd ? after : before;
    }
    ~Floor() { kvtest::del(box); }
};

struct T3 {
    int s, a, c;
};

TEST(TanPlDirs, OneDirectionTable)
{
    kv_init();
    Floor F;
    ASSERT_TRUE(F.make());
    const double mA[3] = {0, 0, 1}, along[3] = {1, 0, 0};
    struct Row {
        const char* name;
        int before, after, cPlus, cMinus;
        bool oppositeB;   // normalB = -normalA (the side tests fail)
        bool badNormal;   // normalA along the edge: no turn
        bool noHit, noBte, zeroGrid;
        T3 plus, minus;
        int err;  // 6869 sub-code expected, 0 none
    } rows[] = {
        {"on the surface both ways, curving apart", 3, 3, 2, 2, false, false, false, false, false,
         {1, 1, 1}, {1, 1, 1}, 0},
        {"on the surface, curving into each other", 3, 3, -2, -2, false, false, false, false,
         false, {0, 0, 0}, {0, 0, 0}, 0},
        {"on the surface, side tests refuse", 3, 3, 2, 2, true, false, false, false, false,
         {0, 0, 0}, {0, 0, 0}, 0},
        {"branch on one side, codes 0 ask nothing", 0, 0, 2, 2, false, false, false, false,
         false, {0, 0, 0}, {0, 0, 0}, 0},
        {"branch on one side, off the surface", 1, 1, 2, 2, false, false, false, false, false,
         {0, 0, 0}, {0, 0, 0}, 0},
        {"crossing branch, codes 0 read as 3", 0, 0, -2, 2, false, false, false, false, false,
         {1, 1, 1}, {1, 1, 1}, 0},
        {"crossing branch from below to above", -1, 1, -2, 2, false, false, false, false, false,
         {1, 1, 0}, {0, 0, 0}, 0},
        {"crossing branch from above to below", 1, -1, 2, -2, false, false, false, false, false,
         {0, 0, 0}, {-1, 1, 0}, 0},
        {"crossing branch above both ways, against the travel", 1, 1, 2, -2, false, false, false,
         false, false, {-1, 1, 0}, {-1, 1, 0}, 0},
        {"crossing branch above both ways, along the travel", 1, 1, -2, 2, false, false, false,
         false, false, {0, 0, 0}, {0, 0, 0}, 0},
        {"record without a hit", 3, 3, 2, 2, false, false, true, false, false, {0, 0, 0},
         {0, 0, 0}, 1},
        {"no turn about a normal along the edge", -1, -1, -2, 2, false, true, false, false, false,
         {0, 0, 0}, {0, 0, 0}, 2},
        {"side test without curvatures", 3, 3, 2, 2, true, false, false, false, true, {0, 0, 0},
         {0, 0, 0}, 3},
        {"along a boundary edge without a curve", 4, 4, 2, 2, false, false, false, true, false,
         {0, 0, 0}, {0, 0, 0}, 4},
        {"a failed side test keeps what was written", -1, 3, -2, 2, true, false, false, false, true,
         {1, 1, 0}, {0, 0, 0}, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        F.codes(row.before, row.after);
        F.hit.bte = row.noBte ? nullptr : F.te;
        F.rec.hits = row.noHit ? nullptr : &F.hit;
        const double* nA = row.badNormal ? along : F.nA;
        const double* nB = row.oppositeB ? mA : F.nA;
        // The turn is asked between two points of the edge.
        KV_TEFXD rec2 = F.rec;
        if (row.badNormal) rec2.t += 0.01 * (F.d[1] - F.d[0]);
        int P[3] = {7, 7, 7}, M[3] = {7, 7, 7}, st = 0;
        {
            HookGuard hg;
            kv_tan_pl_dirs(0, F.te, &F.rec, F.te, &rec2, F.travel, row.cPlus, row.cMinus, nA, nB,
                           F.grid, row.zeroGrid ? F.zgrid : F.grid, P, M, &st);
            if (row.err) {
                EXPECT_TRUE(saw(6869, row.err));
                // A boundary edge without a curve is the direction test's.
                EXPECT_EQ(saw(6858, 1), row.err == 4);
                EXPECT_NE(st, 0);
            } else {
                EXPECT_EQ(st, 0);
                EXPECT_TRUE(g_errors.empty());
            }
        }
        EXPECT_EQ(P[0], row.plus.s);
        EXPECT_EQ(P[1], row.plus.a);
        EXPECT_EQ(P[2], row.plus.c);
        EXPECT_EQ(M[0], row.minus.s);
        EXPECT_EQ(M[1], row.minus.a);
        EXPECT_EQ(M[2], row.minus.c);
    }
    F.rec.hits = &F.hit;
    F.hit.bte = F.te;
    (void)F.inward;
}

// Two directions d1 = (travel + inward) / sqrt 2, d2 = (travel - inward) /
// sqrt 2: inside an edge the turn is 0, so on both sides below the surface
// e1 = -d1 (it leaves towards the inside) and e2 = d2 follow.
TEST(TanPlSegs, TwoDirectionTable)
{
    kv_init();
    Floor F;
    ASSERT_TRUE(F.make());
    double d1[3], d2[3];
    for (int k = 0; k < 3; ++k) {
        d1[k] = (F.travel[k] + F.inward[k]) * M_SQRT1_2;
        d2[k] = (F.travel[k] - F.inward[k]) * M_SQRT1_2;
    }
    const double along[3] = {1, 0, 0};
    struct Row {
        const char* name;
        int before, after;
        int at;  // 0 mid-edge, 1 at the start of the curve's domain
        bool badNormal, noHit, noBte;
        T3 o1a, o1b, o2a, o2b;
        int err;
    } rows[] = {
        {"below both ways", -1, -1, 0, false, false, false, {-1, 0, 0}, {0, 0, 0}, {1, 0, 0},
         {0, 0, 0}, 0},
        {"zero before copies the after code", 0, -1, 0, false, false, false, {-1, 0, 0},
         {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, 0},
        {"zero after copies the before code", -1, 0, 0, false, false, false, {-1, 0, 0},
         {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, 0},
        {"two zeros inside the edge", 0, 0, 0, false, false, false, {0, 0, 0}, {0, 0, 0},
         {0, 0, 0}, {0, 0, 0}, 1},
        {"record without a hit", -1, -1, 0, false, true, false, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
         {0, 0, 0}, 1},
        {"no turn about a normal along the edge", -1, -1, 0, true, false, false, {0, 0, 0},
         {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 2},
        {"along a boundary edge without a curve", 4, 4, 0, false, false, true, {0, 0, 0},
         {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        F.codes(row.before, row.after);
        F.hit.bte = row.noBte ? nullptr : F.te;
        F.rec.hits = row.noHit ? nullptr : &F.hit;
        KV_TEFXD rec2 = F.rec;
        if (row.badNormal) rec2.t += 0.01 * (F.d[1] - F.d[0]);
        int o1[6], o2[6], st = 0;
        for (int k = 0; k < 6; ++k) o1[k] = o2[k] = 7;
        {
            HookGuard hg;
            kv_tan_pl_segs(0, F.te, &F.rec, F.te, &rec2, d1, d2, row.badNormal ? along : F.nA,
                           F.nA, F.grid, F.grid, o1, o2, &st);
            if (row.err) {
                EXPECT_TRUE(saw(6870, row.err));
                EXPECT_EQ(saw(6858, 1), row.err == 4);
                EXPECT_NE(st, 0);
            } else {
                EXPECT_EQ(st, 0);
                EXPECT_TRUE(g_errors.empty());
            }
        }
        const T3 want[4] = {row.o1a, row.o1b, row.o2a, row.o2b};
        const int* got[4] = {o1, o1 + 3, o2, o2 + 3};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(got[k][0], want[k].s) << "triple " << k;
            EXPECT_EQ(got[k][1], want[k].a) << "triple " << k;
            EXPECT_EQ(got[k][2], want[k].c) << "triple " << k;
        }
    }
    // A zero code reads as on the surface only at an end of the curve's
    // domain: there two zeros are no error.
    F.codes(0, 0);
    F.hit.bte = F.te;
    F.rec.hits = &F.hit;
    for (double t : {F.d[0], F.d[1], F.t}) {
        SCOPED_TRACE(t);
        F.rec.t = t;
        int o1[6], o2[6], st = 0;
        HookGuard hg;
        kv_tan_pl_segs(0, F.te, &F.rec, F.te, &F.rec, d1, d2, F.nA, F.nA, F.grid, F.grid, o1, o2,
                       &st);
        EXPECT_EQ(saw(6870, 1), t == F.t);
    }
    F.rec.t = F.t;
}

// Options of the rows below.
enum : unsigned {
    kBteTwin = 1,   // the hit lies on the edge's twin, which runs against the travel (a = -1)
    kDirIn = 2,     // the direction square to the edge, into the face
    kNbSide = 4,    // normalB = +y: not parallel to normalA
    kAlong = 8,     // two directions: d1 along the travel, d2 inward
    kNormal = 16,   // two directions: d1 along normalA, d2 inward
    kAlongN = 32,   // two directions: d1 along the travel, d2 along normalA
};

// More rows of the one-direction table: the boundary edge a hit lies on
// running against the travel (a = -1), a direction square to the edge, and
// a normal of the other face that is not the edges' face's.
TEST(TanPlDirs, EdgeRunsAndSquareDirections)
{
    kv_init();
    Floor F;
    ASSERT_TRUE(F.make());
    const double nBy[3] = {0, 1, 0};
    struct Row {
        const char* name;
        int before, after, cPlus, cMinus;
        unsigned opts;
        T3 plus, minus;
    } rows[] = {
        {"codes 2 and 0: no crossing", 1, 1, 2, 0, 0, {0, 0, 0}, {0, 0, 0}},
        {"one side, after along an edge running back", 1, 4, 2, 2, kBteTwin, {0, 0, 0}, {1, 1, 1}},
        {"one side, after along an edge running on", 1, 4, 2, 2, 0, {0, 0, 0}, {0, 0, 0}},
        {"crossing, on the surface then along an edge running back", 3, 4, -2, 2, kBteTwin,
         {1, 1, 1}, {1, 1, 1}},
        {"crossing, on the surface then along an edge running on", 3, 4, -2, 2, 0, {1, 1, 1},
         {0, 0, 0}},
        {"crossing below both ways, the normals apart", -1, -1, -2, 2, kNbSide, {1, 0, 0},
         {1, 0, 0}},
        {"crossing below both ways, the normals together", -1, -1, -2, 2, 0, {0, 0, 0}, {0, 0, 0}},
        {"crossing on the surface, square to the edge", 3, 3, -2, 2, kDirIn, {0, 0, 0}, {0, 0, 0}},
        {"crossing along edges running back both ways", 4, 4, -2, 2, kBteTwin, {1, 1, 1},
         {1, 1, 1}},
        {"crossing from above onto the surface", 1, 3, -2, 2, 0, {0, 0, 0}, {1, 1, 1}},
        {"crossing from above along an edge running on", 1, 4, -2, 2, 0, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        F.codes(row.before, row.after);
        F.hit.bte = row.opts & kBteTwin ? F.te->twin : F.te;
        int P[3] = {7, 7, 7}, M[3] = {7, 7, 7}, st = 0;
        {
            HookGuard hg;
            kv_tan_pl_dirs(0, F.te, &F.rec, F.te, &F.rec, row.opts & kDirIn ? F.inward : F.travel,
                           row.cPlus, row.cMinus, F.nA, row.opts & kNbSide ? nBy : F.nA, F.grid,
                           F.grid, P, M, &st);
            EXPECT_EQ(st, 0);
            EXPECT_TRUE(g_errors.empty());
        }
        const T3 want[2] = {row.plus, row.minus};
        const int* got[2] = {P, M};
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(got[k][0], want[k].s) << "triple " << k;
            EXPECT_EQ(got[k][1], want[k].a) << "triple " << k;
            EXPECT_EQ(got[k][2], want[k].c) << "triple " << k;
        }
    }
    F.hit.bte = F.te;
}

// More rows of the two-direction tables, inside the edge (turn 0).  With
// the diagonal directions e1 = -d1 and e2 = d2 leave the edge; with d1
// along the travel e1 = d1 runs on the edge and r = 0 is read by how far
// e1 leaves it; with the boundary on the surface S and Q orient the
// outputs: diagonal S = -1, Q = +1; d1 along the travel S = Q = -1; d1
// along the normal S = +1, Q = -1.
TEST(TanPlSegs, RowsOfTheTables)
{
    kv_init();
    Floor F;
    ASSERT_TRUE(F.make());
    struct Row {
        const char* name;
        int before, after;
        unsigned opts;
        T3 o1a, o1b, o2a, o2b;
    } rows[] = {
        {"below then above, diagonal", -1, 1, 0, {-1, 1, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {"below then above, along the edge", -1, 1, kAlong, {1, 0, 0}, {-1, 1, 0}, {1, 0, 0},
         {0, 0, 0}},
        {"above then below, diagonal", 1, -1, 0, {0, 0, 0}, {-1, 0, 0}, {-1, 1, 0}, {1, 0, 0}},
        {"above then below, along the edge", 1, -1, kAlong, {0, 0, 0}, {0, 0, 0}, {1, 1, 0},
         {0, 0, 0}},
        {"below then on the surface, diagonal", -1, 3, 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
         {0, 0, 0}},
        {"below then along an edge running back, diagonal", -1, 4, kBteTwin, {-1, 1, -1},
         {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {"below then on the surface, along the edge", -1, 3, kAlong, {1, 0, 0}, {0, 0, 0},
         {1, 0, 0}, {0, 0, 0}},
        {"above then on the surface, diagonal", 1, 3, 0, {0, 0, 0}, {-1, 0, 0}, {-1, 1, 0},
         {1, 0, 0}},
        {"above then along an edge running back, diagonal", 1, 4, kBteTwin, {1, 0, -1},
         {-1, 0, 0}, {-1, 1, 0}, {1, 0, 0}},
        {"on the surface then below, diagonal", 3, -1, 0, {0, 0, 0}, {-1, 0, 0}, {0, 0, 0},
         {1, 0, 0}},
        {"on the surface then above, diagonal", 3, 1, 0, {0, 0, 0}, {-1, 1, 0}, {0, 0, 0},
         {0, 0, 0}},
        {"on the surface both ways, diagonal", 3, 3, 0, {0, 0, 0}, {-1, 1, 0}, {0, 0, 0},
         {1, 1, 1}},
        {"on the surface then along an edge running on, diagonal", 3, 4, 0, {0, 0, 0},
         {-1, 1, 0}, {0, 0, 0}, {0, 0, 0}},
        {"on the surface then below, along the edge", 3, -1, kAlong, {1, 1, 1}, {0, 0, 0},
         {1, 1, 0}, {0, 0, 0}},
        {"on the surface then above, along the edge", 3, 1, kAlong, {1, 1, 1}, {-1, 1, 0},
         {1, 1, 0}, {0, 0, 0}},
        {"on the surface both ways, along the edge", 3, 3, kAlong, {1, 1, 1}, {0, 0, 0},
         {1, 1, 0}, {0, 0, 0}},
        {"on the surface then along an edge running back, along the edge", 3, 4,
         kAlong | kBteTwin, {1, 1, 1}, {-1, 1, -1}, {1, 1, 0}, {0, 0, 0}},
        {"on the surface then along an edge running on, along the edge", 3, 4, kAlong, {1, 1, 1},
         {0, 0, 0}, {1, 1, 0}, {0, 0, 0}},
        {"on the surface then below, d1 along the normal", 3, -1, kNormal, {-1, 1, 1}, {0, 0, 0},
         {1, 1, 0}, {0, 0, 0}},
        {"below then along an edge running back, along the edge", -1, 4, kAlong | kBteTwin,
         {1, 0, 0}, {-1, 1, -1}, {1, 0, 0}, {0, 0, 0}},
        {"above then on the surface, along the edge", 1, 3, kAlong, {0, 0, 0}, {0, 0, 0},
         {1, 1, 0}, {0, 0, 0}},
        {"above then along an edge running back, along the edge", 1, 4, kAlong | kBteTwin,
         {0, 0, 0}, {-1, 1, -1}, {1, 1, 0}, {0, 0, 0}},
        {"above then on the surface, d2 along the normal", 1, 3, kAlongN, {0, 0, 0}, {0, 0, 0},
         {1, 1, 1}, {0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        F.codes(row.before, row.after);
        F.hit.bte = row.opts & kBteTwin ? F.te->twin : F.te;
        double d1[3], d2[3];
        for (int k = 0; k < 3; ++k) {
            if (row.opts & kAlong) {
                d1[k] = F.travel[k];
                d2[k] = F.inward[k];
            } else if (row.opts & kNormal) {
                d1[k] = F.nA[k];
                d2[k] = F.inward[k];
            } else if (row.opts & kAlongN) {
                d1[k] = F.travel[k];
                d2[k] = F.nA[k];
            } else {
                d1[k] = (F.travel[k] + F.inward[k]) * M_SQRT1_2;
                d2[k] = (F.travel[k] - F.inward[k]) * M_SQRT1_2;
            }
        }
        int o1[6], o2[6], st = 0;
        {
            HookGuard hg;
            kv_tan_pl_segs(0, F.te, &F.rec, F.te, &F.rec, d1, d2, F.nA, F.nA, F.grid, F.grid, o1,
                           o2, &st);
            EXPECT_EQ(st, 0);
            EXPECT_TRUE(g_errors.empty());
        }
        const T3 want[4] = {row.o1a, row.o1b, row.o2a, row.o2b};
        const int* got[4] = {o1, o1 + 3, o2, o2 + 3};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(got[k][0], want[k].s) << "triple " << k;
            EXPECT_EQ(got[k][1], want[k].a) << "triple " << k;
            EXPECT_EQ(got[k][2], want[k].c) << "triple " << k;
        }
    }
    F.hit.bte = F.te;
}

}  // namespace tan_pl_test
