// Segment ends where the trimmed edges of one shell meet the faces of the
// other: the edge/face pass into holders, the vertex snapping, and the
// segments per face pair, each checked against the fixture's closed form
// (points on both faces, the halves of the intersection curve that lie
// inside both faces found by stepping off the point and classifying the
// projections).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/eval/numeric/kv_tick.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/analytic/kv_xss_sing.h"
#include "kv/intersect/face/kv_segs_sing.h"
#include "kv/intersect/face/kv_segs_te.h"
#include "kv/intersect/face/kv_te_seg.h"
#include "kv/intersect/face/kv_tefxd.h"
#include "kv/intersect/face/kv_x_te_faces.h"
#include "kv/intersect/face/kv_xff_util.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_access.h"
#include "kv/topology/kv_face_query.h"
#include "kv/topology/kv_pt_class.h"
#include "kv_test_util.h"
#include "segs_fixtures.h"
#include "kv_topo_util.h"

namespace segs_te_test {

using segs_fixtures::Built;
using segs_fixtures::build;
using segs_fixtures::dist3;
using segs_fixtures::Proj;
using segs_fixtures::project;

struct V3 {
    double x, y, z;
};

std::vector<KV_TE_SEG*> segs_of(KV_FPSEG_SET* set)
{
    return set ? kvtest::ring(set->segs) : std::vector<KV_TE_SEG*>{};
}

// Wrong: a segment whose point is off either face, or whose stretch,
// stepped 1e-4 into it, leaves either face.  Missing: a half of the
// intersection curve of a face pair that lies inside both faces from one
// of the closed-form points with no segment for it.
struct Tally {
    int wrong = 0, missing = 0, total = 0, expected = 0;
    std::vector<std::string> notes;
};

Tally check(KV_SHELL* A, KV_SHELL* B, KV_FPSEG_SET** sets, const std::vector<V3>& pts)
{
    Tally t;
    for (KV_FPSEG_SET* s : kvtest::ring(*sets)) {
        for (KV_TE_SEG* g : segs_of(s)) {
            ++t.total;
            const double h = g->stype < 0 ? 1e-4 : -1e-4;
            const double Q[3] = {g->pt[0] + h * g->tan[0], g->pt[1] + h * g->tan[1],
                                 g->pt[2] + h * g->tan[2]};
            // A segment tied to an edge sits at its parameter there (a pole
            // side, without a curve, is at its pole).
            for (int side = 0; side < 2; ++side) {
                KV_TEDGE* te = side == 0 ? g->teA : g->teB;
                if (!te || !kv_te_edge(te)) continue;
                double E[3];
                if (kv_eval_crv_pt(side == 0 ? g->tA : g->tB, kv_te_edge(te), E) < 0 ||
                    dist3(E, g->pt) > 1e-6) {
                    ++t.wrong;
                    t.notes.push_back("edge parameter off the point");
                }
            }
            const Proj a0 = project(s->faceA, g->pt), b0 = project(s->faceB, g->pt);
            const Proj a = project(s->faceA, Q), b = project(s->faceB, Q);
            // A stretch along a seam lies on the face's boundary in its
            // parameters, inside it in space.
            auto seam = [&](KV_TEDGE* te) {
                return te && te->twin && kv_te_face(te) == kv_te_face(te->twin);
            };
            const bool inA = a.cls == 1 || (a.cls == -1 && seam(g->teA));
            const bool inB = b.cls == 1 || (b.cls == -1 && seam(g->teB));
            if (a0.gap > 1e-6 || b0.gap > 1e-6 || a0.cls == 0 || b0.cls == 0 || a.gap > 1e-6 ||
                b.gap > 1e-6 || !inA || !inB) {
                ++t.wrong;
                t.notes.push_back("wrong at " + std::to_string(g->pt[0]) + "," +
                                  std::to_string(g->pt[1]) + "," + std::to_string(g->pt[2]));
            }
        }
    }
    for (const V3& v : pts) {
        const double P[3] = {v.x, v.y, v.z};
        for (KV_FACE* fA : kvtest::ring(A->face0)) {
            const Proj pa = project(fA, P);
            if (pa.gap > 1e-7 || pa.cls == 0) continue;
            for (KV_FACE* fB : kvtest::ring(B->face0)) {
                const Proj pb = project(fB, P);
                if (pb.gap > 1e-7 || pb.cls == 0) continue;
                double S[3], nA[3], nB[3], w[3];
                kv_face_pt_nrm(pa.uv[0], pa.uv[1], fA, S, nA);
                kv_face_pt_nrm(pb.uv[0], pb.uv[1], fB, S, nB);
                w[0] = nB[1] * nA[2] - nB[2] * nA[1];
                w[1] = nB[2] * nA[0] - nB[0] * nA[2];
                w[2] = nB[0] * nA[1] - nB[1] * nA[0];
                const double l = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
                if (l < 1e-9) continue;
                for (double sg : {1.0, -1.0}) {
                    double Q[3];
                    for (int k = 0; k < 3; ++k) Q[k] = P[k] + sg * 1e-4 * w[k] / l;
                    const Proj qa = project(fA, Q), qb = project(fB, Q);
                    if (qa.cls != 1 || qb.cls != 1 || qa.gap > 1e-6 || qb.gap > 1e-6) continue;
                    ++t.expected;
                    bool found = false;
                    KV_FPSEG_SET* set = nullptr;
                    for (KV_FPSEG_SET* s : kvtest::ring(*sets))
                        if (s->faceA == fA && s->faceB == fB) set = s;
                    for (KV_TE_SEG* g : segs_of(set)) {
                        const double dot = g->tan[0] * w[0] + g->tan[1] * w[1] + g->tan[2] * w[2];
                        if (dist3(g->pt, P) <= 1e-6 && (g->stype < 0) == (sg * dot > 0)) found = true;
                    }
                    if (!found) {
                        ++t.missing;
                        t.notes.push_back("missing at " + std::to_string(v.x) + "," +
                                          std::to_string(v.y) + "," + std::to_string(v.z));
                    }
                }
            }
        }
    }
    return t;
}

KV_SHELL* box(double x, double y, double z, double dx, double dy, double dz)
{
    const double P[3] = {x, y, z}, D[3] = {dx, dy, dz};
    KV_SHELL* s = nullptr;
    EXPECT_EQ(kv_block_corner_diag(P, D, &s), 0);
    return s;
}

// The face of the box whose outward normal is n at the point.
KV_FACE* face_with_normal(KV_SHELL* sh, const double* P, const double* n)
{
    for (KV_FACE* f : kvtest::ring(sh->face0)) {
        const Proj p = project(f, P);
        if (p.gap > 1e-9 || p.cls == 0) continue;
        double S[3], N[3];
        kv_face_pt_nrm(p.uv[0], p.uv[1], f, S, N);
        if (N[0] * n[0] + N[1] * n[1] + N[2] * n[2] > 0.999) return f;
    }
    return nullptr;
}

KV_TE_SEG* seg_at(KV_FPSEG_SET** sets, KV_FACE* fA, KV_FACE* fB, const double* P)
{
    for (KV_FPSEG_SET* s : kvtest::ring(*sets))
        if (s->faceA == fA && s->faceB == fB)
            for (KV_TE_SEG* g : segs_of(s))
                if (dist3(g->pt, P) <= 1e-9) return g;
    return nullptr;
}

// Boxes [0,1]^3 and [0.5,1.5]^3: each of the three edges of one box near
// the other's corner crosses the inside of one of the other's faces.
TEST(SegsBuildTe, OverlappingBoxesGiveSixCrossingsAndTwelveSegments)
{
    kv_init();
    KV_SHELL* A = box(0, 0, 0, 1, 1, 1);
    KV_SHELL* B = box(0.5, 0.5, 0.5, 1, 1, 1);
    ASSERT_TRUE(A && B);
    {
        Built b;
        build(A, B, b);
        EXPECT_EQ(b.status1, 0);
        EXPECT_EQ(b.status2, 0);
        EXPECT_EQ(b.result, 0);
        const std::vector<V3> pts = {{1, 1, 0.5}, {1, 0.5, 1}, {0.5, 1, 1},
                                     {0.5, 0.5, 1}, {0.5, 1, 0.5}, {1, 0.5, 0.5}};
        const Tally t = check(A, B, b.sets, pts);
        for (const std::string& s : t.notes) ADD_FAILURE() << s;
        EXPECT_EQ(t.total, 12);
        EXPECT_EQ(t.expected, 12);
        EXPECT_EQ(t.wrong, 0);
        EXPECT_EQ(t.missing, 0);
        // One id per point, shared by its two segments, and no other.
        std::vector<int> ids;
        for (KV_FPSEG_SET* s : kvtest::ring(*b.sets))
            for (KV_TE_SEG* g : segs_of(s)) {
                EXPECT_EQ(g->V_idA, g->V_idB);
                EXPECT_EQ(g->side, 0);
                int hits = 0;
                for (const V3& v : pts) {
                    const double P[3] = {v.x, v.y, v.z};
                    if (dist3(P, g->pt) <= 1e-9) ++hits;
                }
                EXPECT_EQ(hits, 1);
                bool seen = false;
                for (int id : ids) seen = seen || id == g->V_idA;
                if (!seen) ids.push_back(g->V_idA);
            }
        EXPECT_EQ(ids.size(), 6u);
        EXPECT_EQ(b.counter, 6);
        for (int id : ids) {
            int n = 0;
            const double* p0 = nullptr;
            for (KV_FPSEG_SET* s : kvtest::ring(*b.sets))
                for (KV_TE_SEG* g : segs_of(s))
                    if (g->V_idA == id) {
                        ++n;
                        if (!p0) p0 = g->pt;
                        EXPECT_EQ(dist3(p0, g->pt), 0.0);
                    }
            EXPECT_EQ(n, 2) << id;
        }
        // The sign: at (1, 0.5, 1) on (A x = 1, B y = 0.5) the stretch
        // arrives along +z; on (A z = 1, B y = 0.5) it leaves along -x.
        const double P[3] = {1, 0.5, 1}, px[3] = {1, 0, 0}, pz[3] = {0, 0, 1}, my[3] = {0, -1, 0};
        KV_FACE* ax = face_with_normal(A, P, px);
        KV_FACE* az = face_with_normal(A, P, pz);
        KV_FACE* by = face_with_normal(B, P, my);
        ASSERT_TRUE(ax && az && by);
        KV_TE_SEG* g1 = seg_at(b.sets, ax, by, P);
        KV_TE_SEG* g2 = seg_at(b.sets, az, by, P);
        ASSERT_TRUE(g1 && g2);
        EXPECT_NEAR(g1->tan[2], 1, 1e-12);
        EXPECT_EQ(g1->stype, 2);
        EXPECT_NEAR(g2->tan[0], -1, 1e-12);
        EXPECT_EQ(g2->stype, -2);
        // The edge's side is attached: A's edge x = 1, z = 1 carries both.
        EXPECT_TRUE(g1->teA && g2->teA);
        EXPECT_EQ(g1->teB, nullptr);
        // Parameter directions map onto tan on both faces.
        for (KV_TE_SEG* g : {g1, g2}) {
            for (int side = 0; side < 2; ++side) {
                KV_FACE* f = side == 0 ? (g == g1 ? ax : az) : by;
                const double* uv = side == 0 ? g->uvA : g->uvB;
                const double* duv = side == 0 ? g->duvA : g->duvB;
                double S[3], Su[3], Sv[3];
                ASSERT_GE(kv_eval_srf_d1(uv[0], uv[1], f->srf, S, Su, Sv), 0);
                EXPECT_LT(dist3(S, P), 1e-9);
                double W[3];
                for (int k = 0; k < 3; ++k) W[k] = duv[0] * Su[k] + duv[1] * Sv[k];
                const double l = std::sqrt(W[0] * W[0] + W[1] * W[1] + W[2] * W[2]);
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(W[k] / l, g->tan[k], 1e-9);
            }
        }
    }
    kvtest::del(A);
    kvtest::del(B);
}

int stop_after_tick_count = 0;
int ticks_seen = 0;
int stopping_hook(int, int)
{
    return ++ticks_seen > stop_after_tick_count ? 1 : 0;
}

// The stop poll: the edge/face pass ends with status 1; the builder
// returns 99 after the record it fired on, keeping the segments so far
// and merging no points.
TEST(SegsBuildTe, StopPollEndsThePassAndTheWalk)
{
    kv_init();
    KV_SHELL* A = box(0, 0, 0, 1, 1, 1);
    KV_SHELL* B = box(0.5, 0.5, 0.5, 1, 1, 1);
    ASSERT_TRUE(A && B);
    KV_TICK_FN old = kv_set_tick_callback(stopping_hook);
    {
        stop_after_tick_count = 2;
        ticks_seen = 0;
        KV_TEFXD_HEAD* h = kv_bld_tefxd_head(nullptr);
        int st = 0;
        kv_x_te_faces(A, B, 0, 1, h, &st);
        EXPECT_EQ(st, 1);
        EXPECT_EQ(ticks_seen, 3);
        kv_free_tefxd(&h);
    }
    for (int k : {0, 1, 3}) {
        kv_set_tick_callback(nullptr);
        Built b;
        b.h1 = kv_bld_tefxd_head(nullptr);
        b.h2 = kv_bld_tefxd_head(nullptr);
        kv_x_te_faces(A, B, 0, 1, b.h1, &b.status1);
        kv_x_te_faces(B, A, 0, 1, b.h2, &b.status2);
        b.sets = kv_bld_fpsegs_head(nullptr);
        // The records in walk order: segments made up to record k.
        kv_set_tick_callback(stopping_hook);
        stop_after_tick_count = k;
        ticks_seen = 0;
        b.result = kv_segs_build_te(b.h1, b.h2, &b.counter, b.sets, 1);
        EXPECT_EQ(b.result, 99);
        EXPECT_EQ(ticks_seen, k + 1);
        int n = 0;
        for (KV_FPSEG_SET* s : kvtest::ring(*b.sets)) n += static_cast<int>(segs_of(s).size());
        // Every record of the boxes is a lone crossing with two segments.
        EXPECT_EQ(n, 2 * (k + 1)) << k;
        EXPECT_EQ(b.counter, k + 1);
    }
    kv_set_tick_callback(old);
    kvtest::del(A);
    kvtest::del(B);
}

TEST(XTeFaces, OtherClassesAreRefused)
{
    kv_init();
    KV_SHELL* A = box(0, 0, 0, 1, 1, 1);
    ASSERT_TRUE(A);
    KV_TEFXD_HEAD* h = kv_bld_tefxd_head(nullptr);
    KV_OB* srf = A->face0->srf;
    for (int which = 0; which < 2; ++which) {
        int st = 0;
        kv_x_te_faces(which ? static_cast<KV_OB*>(A) : srf, which ? srf : static_cast<KV_OB*>(A),
                      0, 1, h, &st);
        EXPECT_EQ(st, -1);
    }
    EXPECT_EQ(h->groups, nullptr);
    // A face against a face: its edges crossing the other face only.
    KV_SHELL* B = box(0.5, 0.5, 0.5, 1, 1, 1);
    const double P[3] = {1, 0.5, 1}, px[3] = {1, 0, 0}, my[3] = {0, -1, 0};
    KV_FACE* ax = face_with_normal(A, P, px);
    KV_FACE* by = face_with_normal(B, P, my);
    ASSERT_TRUE(ax && by);
    int st = 0;
    kv_x_te_faces(ax, by, 0, 1, h, &st);
    EXPECT_EQ(st, 0);
    // Two edges of x = 1 cross y = 0.5 inside that face: (1, 0.5, 1) and
    // (1, 0.5, 0) lies outside it.
    int recs = 0;
    if (h->groups)
        for (KV_TEFXD_GROUP* g : kvtest::ring(h->groups))
            for (KV_TEFXD* r : kvtest::ring(g->recs)) {
                ++recs;
                EXPECT_LT(dist3(r->pt, P), 1e-9);
            }
    EXPECT_EQ(recs, 1);
    kv_free_tefxd(&h);
    kvtest::del(A);
    kvtest::del(B);
}

// Snapping compares the gap in space: a point 5e-5 in parameter from the
// end of a 100-unit edge on [0, 1] is 5e-3 away and stays; one 1e-3 in
// parameter from the end of a 1-unit edge on [0, 1e4] is 1e-7 away and
// snaps.
TEST(SegsSortOnEdge, SnapsExactlyWhenTheGapInSpaceIsWithinTolerance)
{
    kv_init();
    struct Row {
        double len, t1, gap;  // edge length, domain end, parameter gap
        bool snap;
    } rows[] = {
        {100, 1, 5e-5, false}, {100, 1, 5e-9, true},     {100, 1, 2e-8, false},
        {1, 1e4, 1e-3, true},  {1, 1e4, 5e-2, false},    {1, 1e4, 9e-3, true},
    };
    for (const Row& row : rows) {
        // The first shell's edge E1 (its face F1) ends at the point; the
        // second's edge E2 runs through it, its end nearly there.
        KV_FACE* F1 = kvtest::natural_face(kvtest::plane_srf(0, 1, 0, 1), 1);
        KV_TEDGE* E1 = F1->ob->te0;
        const double a[2] = {0, 0}, bb[2] = {row.len, 0};
        KV_TEDGE* E2 = kvtest::line_edge(a, bb, nullptr, 0, row.t1);
        double d1[2];
        ASSERT_EQ(kv_domain(kv_te_edge(E1), d1), 0);
        const double pt[3] = {0.25, 0, 0};
        const int tan[2] = {0, 0}, side[2] = {1, -1};
        const double uvs[4] = {0, 0, 0, 0};
        KV_TEFXD_HEAD* h1 = kv_bld_tefxd_head(nullptr);
        KV_TEFXD_HEAD* h2 = kv_bld_tefxd_head(nullptr);
        const double bte_t = row.t1 - row.gap;
        KV_TEFXD_HIT* hit1 = kv_bld_tefxd_hit(nullptr, F1, uvs, tan, side, E2, bte_t);
        kv_tefxd_group_get(E1, h1)->recs =
            kv_bld_tefxd(nullptr, 0, pt, uvs, d1[1], 0, 0, nullptr, hit1);
        KV_TEFXD_HIT* hit2 = kv_bld_tefxd_hit(nullptr, F1, uvs, tan, side, E1, d1[1] - 1e-9);
        KV_TEFXD* o = kv_bld_tefxd(nullptr, 0, pt, uvs, bte_t, 0, 0, nullptr, hit2);
        kv_tefxd_group_get(E2, h2)->recs = o;
        kv_segs_sort_on_edge(h1, h2);
        if (row.snap) {
            EXPECT_EQ(o->t, row.t1) << row.len << " " << row.gap;
            EXPECT_EQ(o->hits->bte_t, d1[1]);
        } else {
            EXPECT_EQ(o->t, bte_t) << row.len << " " << row.gap;
            EXPECT_EQ(o->hits->bte_t, d1[1] - 1e-9);
        }
        kv_free_tefxd(&h1);
        kv_free_tefxd(&h2);
        kvtest::del(E2);
        kvtest::del(F1);
    }
}

}  // namespace segs_te_test
namespace segs_te_test {

// Boxes standing on the same floor z = 0 with the same height, overlapping
// on [0.5, 1]^2 of floor and roof: two of A's floor edges and two of B's
// run on the other floor for half their length, and so on the roofs.  The contacts give a segment at each end of each such
// stretch, stepping into the stretch along the edge and inside both
// floors.
TEST(SegsBndContacts, SharedFloorStretchesInBothModes)
{
    kv_init();
    KV_SHELL* A = box(0, 0, 0, 1, 1, 1);
    KV_SHELL* B = box(0.5, 0.5, 0, 1, 1, 1);
    ASSERT_TRUE(A && B);
    const double P[3] = {0.75, 0.75, 0}, down[3] = {0, 0, -1};
    KV_FACE* fa = face_with_normal(A, P, down);
    KV_FACE* fb = face_with_normal(B, P, down);
    ASSERT_TRUE(fa && fb);
    // The stretches: A's along y = 1 and x = 1, B's along x = 0.5 and
    // y = 0.5; each from..to in closed form.
    struct Stretch {
        double a[3], b[3];
    };
    std::vector<Stretch> ofA = {{{0.5, 1, 0}, {1, 1, 0}}, {{1, 0.5, 0}, {1, 1, 0}}};
    std::vector<Stretch> ofB = {{{0.5, 0.5, 0}, {0.5, 1, 0}}, {{0.5, 0.5, 0}, {1, 0.5, 0}}};
    for (std::vector<Stretch>* v : {&ofA, &ofB})
        for (int k = 0; k < 2; ++k) {
            Stretch r = (*v)[k];
            r.a[2] = r.b[2] = 1;
            v->push_back(r);
        }
    for (int mode : {0, 1}) {
        Built b;
        build(A, B, b);
        ASSERT_EQ(b.status1 | b.status2, 0);
        // An edge and its twin both meet the floor (one carries the curve,
        // the other borrows it): their hits on one face agree, seen from
        // the group's edge.
        for (KV_TEFXD_HEAD* hd : {b.h1, b.h2})
            for (KV_TEFXD_GROUP* g : kvtest::ring(hd->groups))
                for (KV_TEFXD* r : kvtest::ring(g->recs))
                    for (KV_TEFXD_HIT* x : kvtest::ring(r->hits))
                        for (KV_TEFXD_HIT* y : kvtest::ring(r->hits))
                            if (x->face == y->face) {
                                EXPECT_EQ(x->tan_own, y->tan_own);
                                EXPECT_EQ(x->tan_twin, y->tan_twin);
                            }
        kv_free_fpsegs(&b.sets);
        b.sets = kv_bld_fpsegs_head(nullptr);
        int st = 0;
        if (mode == 0)
            EXPECT_EQ(kv_segs_bnd_contacts(b.h1, b.h2, &b.counter, b.sets, 0, &st), 0);
        else
            EXPECT_EQ(kv_segs_bnd_contacts(b.h2, b.h1, &b.counter, b.sets, 1, &st), 0);
        EXPECT_EQ(st, 0);
        const std::vector<Stretch>& want = mode == 0 ? ofA : ofB;
        // Every segment sits in the floors' set; its stretch, stepped
        // 1e-4 into, stays on both floors and on one of the stretches.
        std::vector<int> found(want.size() * 2, 0);
        int n = 0;
        for (KV_FPSEG_SET* s : kvtest::ring(*b.sets))
            for (KV_TE_SEG* g : segs_of(s)) {
                ++n;
                // The floors, or the roofs (same height): the surfaces
                // coincide with the same orientation.
                EXPECT_EQ(s->faceA->owner, A);
                EXPECT_EQ(s->faceB->owner, B);
                EXPECT_EQ(s->faceA == fa, s->faceB == fb);
                EXPECT_EQ(g->side, 2);
                // Both parameter directions lie along the edge there.
                for (int side = 0; side < 2; ++side) {
                    KV_FACE* f = side == 0 ? s->faceA : s->faceB;
                    const double* uv = side == 0 ? g->uvA : g->uvB;
                    const double* duv = side == 0 ? g->duvA : g->duvB;
                    double S[3], Su[3], Sv[3], W[3];
                    ASSERT_GE(kv_eval_srf_d1(uv[0], uv[1], f->srf, S, Su, Sv), 0);
                    for (int k = 0; k < 3; ++k) W[k] = duv[0] * Su[k] + duv[1] * Sv[k];
                    const double l = std::sqrt(W[0] * W[0] + W[1] * W[1] + W[2] * W[2]);
                    ASSERT_GT(l, 1e-9) << mode << " side " << side;
                    const double c = (W[0] * g->tan[0] + W[1] * g->tan[1] + W[2] * g->tan[2]) / l;
                    EXPECT_NEAR(std::fabs(c), 1, 1e-9) << mode << " side " << side;
                }
                const double h = g->stype < 0 ? 1e-4 : -1e-4;
                const double Q[3] = {g->pt[0] + h * g->tan[0], g->pt[1] + h * g->tan[1],
                                     g->pt[2] + h * g->tan[2]};
                const Proj qa = project(s->faceA, Q), qb = project(s->faceB, Q);
                EXPECT_NE(qa.cls, 0);
                EXPECT_NE(qb.cls, 0);
                EXPECT_LT(qa.gap + qb.gap, 1e-9);
                bool on = false;
                for (size_t k = 0; k < want.size(); ++k) {
                    const Stretch& w = want[k];
                    for (int e = 0; e < 2; ++e)
                        if (dist3(g->pt, e == 0 ? w.a : w.b) < 1e-9) {
                            // Stepped towards the stretch's other end.
                            const double* o = e == 0 ? w.b : w.a;
                            if (dist3(Q, o) < dist3(g->pt, o)) {
                                ++found[2 * k + e];
                                on = true;
                            }
                        }
                }
                EXPECT_TRUE(on) << mode << ": " << g->pt[0] << "," << g->pt[1] << " tan " << g->tan[0]
                                << "," << g->tan[1] << " stype " << g->stype;
                EXPECT_GT(g->V_idA, 0);
                EXPECT_LE(g->V_idA, b.counter);
            }
        EXPECT_EQ(n, 8) << mode;
        for (size_t k = 0; k < found.size(); ++k) EXPECT_EQ(found[k], 1) << mode << " end " << k;
    }
    kvtest::del(A);
    kvtest::del(B);
}

}  // namespace segs_te_test

namespace segs_te_test {

// A small cube turned about z and y with its corner on A's face x = 1:
// that vertex lies inside the face (each of B's faces at the corner that
// crosses the plane gives one half leaving the corner), and the cube's
// other edges cross the face inside it.  Expected points: the corner and
// the edges' crossings of x = 1, from the corners' closed form.
TEST(SegsBuildTe, ATurnedCubesCornerInsideAFace)
{
    kv_init();
    KV_SHELL* A = box(0, 0, 0, 1, 1, 1);
    KV_SHELL* B = box(0, 0, 0, 0.2, 0.2, 0.2);
    ASSERT_TRUE(A && B);
    const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 1}, Y[3] = {0, 1, 0}, P[3] = {1, 0.5, 0.5};
    ASSERT_EQ(kv_rotate(B, O, Z, 30), 0);
    ASSERT_EQ(kv_rotate(B, O, Y, 20), 0);
    ASSERT_EQ(kv_translate(B, P), 0);
    // Right-handed turns: Rz(30) then Ry(20).
    const double cz = std::cos(M_PI / 6), sz = std::sin(M_PI / 6);
    const double cy = std::cos(M_PI / 9), sy = std::sin(M_PI / 9);
    auto corner = [&](int i, int j, int k) {
        const double x0 = 0.2 * i, y0 = 0.2 * j, z0 = 0.2 * k;
        const double x1 = cz * x0 - sz * y0, y1 = sz * x0 + cz * y0, z1 = z0;
        return V3{P[0] + cy * x1 + sy * z1, P[1] + y1, P[2] - sy * x1 + cy * z1};
    };
    // The fixture is what the closed form says: every corner of B is a
    // point of one of its faces.
    for (int c = 0; c < 8; ++c) {
        const V3 v = corner(c & 1, (c >> 1) & 1, (c >> 2) & 1);
        const double X[3] = {v.x, v.y, v.z};
        double best = 1e300;
        for (KV_FACE* f : kvtest::ring(B->face0)) best = std::min(best, project(f, X).gap);
        ASSERT_LT(best, 1e-9) << c;
    }
    std::vector<V3> pts = {{P[0], P[1], P[2]}};
    for (int c = 0; c < 8; ++c)
        for (int axis = 0; axis < 3; ++axis) {
            if (c & (1 << axis)) continue;
            const int d = c | (1 << axis);
            const V3 a = corner(c & 1, (c >> 1) & 1, (c >> 2) & 1);
            const V3 b = corner(d & 1, (d >> 1) & 1, (d >> 2) & 1);
            if ((a.x - 1) * (b.x - 1) < 0) {
                const double s = (1 - a.x) / (b.x - a.x);
                pts.push_back({1, a.y + s * (b.y - a.y), a.z + s * (b.z - a.z)});
            }
        }
    // The edges leaving the corner go both ways through the plane.
    int in = 0, out = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const V3 e = corner(axis == 0, axis == 1, axis == 2);
        ASSERT_GT(std::fabs(e.x - 1), 1e-3);
        (e.x < 1 ? in : out) += 1;
    }
    ASSERT_TRUE(in > 0 && out > 0);
    {
        Built b;
        build(A, B, b);
        EXPECT_EQ(b.status1 | b.status2, 0);
        EXPECT_EQ(b.result, 0);
        const Tally t = check(A, B, b.sets, pts);
        for (const std::string& s : t.notes) ADD_FAILURE() << s;
        EXPECT_EQ(t.wrong, 0);
        EXPECT_EQ(t.missing, 0);
        EXPECT_EQ(t.total, t.expected);
        // Two halves at every crossing (one per face of the edge), two at
        // the corner.
        EXPECT_EQ(t.expected, 2 * static_cast<int>(pts.size()));
        EXPECT_GE(pts.size(), 3u);
        // Two of B's faces at the corner cross the plane: two halves leave it.
        int at_corner = 0;
        for (KV_FPSEG_SET* s : kvtest::ring(*b.sets))
            for (KV_TE_SEG* g : segs_of(s))
                if (dist3(g->pt, P) <= 1e-9) {
                    ++at_corner;
                    EXPECT_TRUE(g->teB != nullptr);
                }
        EXPECT_EQ(at_corner, 2);
        EXPECT_EQ(static_cast<int>(pts.size()), b.counter);
    }
    kvtest::del(A);
    kvtest::del(B);
}

}  // namespace segs_te_test

namespace segs_te_test {

// A box in closed form: corner O, unit axes R[0..2] (columns), sizes s.
struct Bx {
    double O[3];
    double R[3][3];
    double s[3];
    V3 at(double a, double b, double c) const
    {
        return {O[0] + a * R[0][0] + b * R[1][0] + c * R[2][0],
                O[1] + a * R[0][1] + b * R[1][1] + c * R[2][1],
                O[2] + a * R[0][2] + b * R[1][2] + c * R[2][2]};
    }
    void local(const double* X, double* l) const
    {
        for (int i = 0; i < 3; ++i)
            l[i] = (X[0] - O[0]) * R[i][0] + (X[1] - O[1]) * R[i][1] + (X[2] - O[2]) * R[i][2];
    }
};

// Every point where an edge of one box meets a face of the other (the
// face closed: crossings, an edge through an edge, a corner on a face).
std::vector<V3> meeting_points(const Bx& a, const Bx& b)
{
    std::vector<V3> out;
    for (int pass = 0; pass < 2; ++pass) {
        const Bx& e = pass == 0 ? a : b;
        const Bx& f = pass == 0 ? b : a;
        for (int c = 0; c < 8; ++c)
            for (int ax = 0; ax < 3; ++ax) {
                if (c & (1 << ax)) continue;
                const int d = c | (1 << ax);
                const V3 p = e.at((c & 1) * e.s[0], ((c >> 1) & 1) * e.s[1], ((c >> 2) & 1) * e.s[2]);
                const V3 q = e.at((d & 1) * e.s[0], ((d >> 1) & 1) * e.s[1], ((d >> 2) & 1) * e.s[2]);
                const double P[3] = {p.x, p.y, p.z}, Q[3] = {q.x, q.y, q.z};
                double lp[3], lq[3];
                f.local(P, lp);
                f.local(Q, lq);
                for (int i = 0; i < 3; ++i)
                    for (double level : {0.0, f.s[i]}) {
                        const double den = lq[i] - lp[i];
                        if (std::fabs(den) < 1e-12) continue;
                        const double t = (level - lp[i]) / den;
                        if (t < -1e-12 || t > 1 + 1e-12) continue;
                        bool inside = true;
                        for (int j = 0; j < 3; ++j) {
                            if (j == i) continue;
                            const double l = lp[j] + t * (lq[j] - lp[j]);
                            inside = inside && l >= -1e-12 && l <= f.s[j] + 1e-12;
                        }
                        if (!inside) continue;
                        const V3 x{P[0] + t * (Q[0] - P[0]), P[1] + t * (Q[1] - P[1]),
                                   P[2] + t * (Q[2] - P[2])};
                        bool dup = false;
                        for (const V3& o : out)
                            dup = dup || std::fabs(o.x - x.x) + std::fabs(o.y - x.y) +
                                                 std::fabs(o.z - x.z) <
                                             1e-9;
                        if (!dup) out.push_back(x);
                    }
            }
    }
    return out;
}

// A turned cube whose edge crosses A's edge y = z = 1 at (0.5, 1, 1),
// inside both edges: one id there, both records moved to one point, and
// segments only where both edges' views agree (checked against the
// closed-form halves of every face pair at every meeting point).
TEST(SegsBuildTe, TwoEdgesCrossingInsideBoth)
{
    kv_init();
    const double cz = std::cos(M_PI / 6), sz = std::sin(M_PI / 6);
    const double cy = std::cos(M_PI / 9), sy = std::sin(M_PI / 9);
    // Rz(30) then Ry(20), right-handed; the columns are the turned axes.
    const double R[3][3] = {{cy * cz, sz, -sy * cz}, {-cy * sz, cz, sy * sz}, {sy, 0, cy}};
    const double Q[3] = {0.5, 1, 1};
    // The cube's edge at local (., 0.2, 0.2) runs through Q: its body lies
    // towards -R1 and -R2, into A.
    double C[3];
    for (int k = 0; k < 3; ++k) C[k] = Q[k] - 0.1 * R[0][k] - 0.2 * R[1][k] - 0.2 * R[2][k];
    Bx bx{{C[0], C[1], C[2]},
          {{R[0][0], R[0][1], R[0][2]}, {R[1][0], R[1][1], R[1][2]}, {R[2][0], R[2][1], R[2][2]}},
          {0.2, 0.2, 0.2}};
    const Bx ax{{0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 1, 1}};
    KV_SHELL* A = box(0, 0, 0, 1, 1, 1);
    KV_SHELL* B = box(0, 0, 0, 0.2, 0.2, 0.2);
    ASSERT_TRUE(A && B);
    const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 1}, Y[3] = {0, 1, 0};
    ASSERT_EQ(kv_rotate(B, O, Z, 30), 0);
    ASSERT_EQ(kv_rotate(B, O, Y, 20), 0);
    ASSERT_EQ(kv_translate(B, bx.O), 0);
    for (int c = 0; c < 8; ++c) {
        const V3 v = bx.at(0.2 * (c & 1), 0.2 * ((c >> 1) & 1), 0.2 * ((c >> 2) & 1));
        const double X[3] = {v.x, v.y, v.z};
        double best = 1e300;
        for (KV_FACE* f : kvtest::ring(B->face0)) best = std::min(best, project(f, X).gap);
        ASSERT_LT(best, 1e-9) << c;
    }
    const std::vector<V3> pts = meeting_points(ax, bx);
    bool has_q = false;
    for (const V3& v : pts) has_q = has_q || std::fabs(v.x - 0.5) + std::fabs(v.y - 1) + std::fabs(v.z - 1) < 1e-9;
    ASSERT_TRUE(has_q);
    {
        Built b;
        build(A, B, b);
        EXPECT_EQ(b.status1 | b.status2, 0);
        EXPECT_EQ(b.result, 0);
        const Tally t = check(A, B, b.sets, pts);
        for (const std::string& s : t.notes) ADD_FAILURE() << s;
        EXPECT_EQ(t.wrong, 0);
        EXPECT_EQ(t.missing, 0);
        EXPECT_EQ(t.total, t.expected);
        int at_q = 0, id = 0;
        for (KV_FPSEG_SET* s : kvtest::ring(*b.sets))
            for (KV_TE_SEG* g : segs_of(s))
                if (dist3(g->pt, Q) <= 1e-9) {
                    ++at_q;
                    EXPECT_TRUE(g->teA && g->teB);
                    if (id == 0) id = g->V_idA;
                    EXPECT_EQ(g->V_idA, id);
                }
        EXPECT_GT(at_q, 0);
        // The records at the crossing carry the id and one point.
        int recs = 0;
        for (KV_TEFXD_HEAD* hd : {b.h1, b.h2})
            for (KV_TEFXD_GROUP* g : kvtest::ring(hd->groups))
                for (KV_TEFXD* r : kvtest::ring(g->recs))
                    if (dist3(r->pt, Q) <= 1e-7) {
                        ++recs;
                        EXPECT_EQ(r->id, id);
                    }
        EXPECT_EQ(recs, 2);
        // The lookup finds the other edge's record and puts first its hit
        // on the first edge.
        int matched = 0;
        for (KV_TEFXD_GROUP* g : kvtest::ring(b.h1->groups))
            for (KV_TEFXD* r : kvtest::ring(g->recs))
                if (dist3(r->pt, Q) <= 1e-7 && r->hits->bte) {
                    KV_TEFXD* m = kv_tefxd_match(g->te, r, b.h2);
                    ASSERT_TRUE(m);
                    EXPECT_LT(dist3(m->pt, Q), 1e-7);
                    EXPECT_EQ(m->hits->bte, g->te);
                    ++matched;
                }
        EXPECT_EQ(matched, 1);
        EXPECT_GE(t.expected, 8);
    }
    kvtest::del(A);
    kvtest::del(B);
}

}  // namespace segs_te_test

namespace segs_te_test {

// The turned cube of the edge-edge row moved so that its edge runs through
// A's corner (1, 1, 1): the edge meets each of A's three faces there at a
// vertex of the face.  Built both ways round (the vertex on the second
// shell's face, then on the first's), against the closed-form halves.
TEST(SegsBuildTe, AnEdgeThroughACornerOfTheOtherFace)
{
    kv_init();
    const double cz = std::cos(M_PI / 6), sz = std::sin(M_PI / 6);
    const double cy = std::cos(M_PI / 9), sy = std::sin(M_PI / 9);
    const double R[3][3] = {{cy * cz, sz, -sy * cz}, {-cy * sz, cz, sy * sz}, {sy, 0, cy}};
    const double Q[3] = {1, 1, 1};
    double C[3];
    for (int k = 0; k < 3; ++k) C[k] = Q[k] - 0.1 * R[0][k] - 0.2 * R[1][k] - 0.2 * R[2][k];
    Bx bx{{C[0], C[1], C[2]},
          {{R[0][0], R[0][1], R[0][2]}, {R[1][0], R[1][1], R[1][2]}, {R[2][0], R[2][1], R[2][2]}},
          {0.2, 0.2, 0.2}};
    const Bx ax{{0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 1, 1}};
    const std::vector<V3> pts = meeting_points(ax, bx);
    for (int order = 0; order < 2; ++order) {
        KV_SHELL* A = box(0, 0, 0, 1, 1, 1);
        KV_SHELL* B = box(0, 0, 0, 0.2, 0.2, 0.2);
        ASSERT_TRUE(A && B);
        const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 1}, Y[3] = {0, 1, 0};
        ASSERT_EQ(kv_rotate(B, O, Z, 30), 0);
        ASSERT_EQ(kv_rotate(B, O, Y, 20), 0);
        ASSERT_EQ(kv_translate(B, bx.O), 0);
        KV_SHELL* first = order == 0 ? A : B;
        KV_SHELL* second = order == 0 ? B : A;
        {
            Built b;
            build(first, second, b);
            EXPECT_EQ(b.status1 | b.status2, 0);
            EXPECT_EQ(b.result, 0);
            const Tally t = check(first, second, b.sets, pts);
            for (const std::string& s : t.notes) ADD_FAILURE() << order << " " << s;
            EXPECT_EQ(t.wrong, 0) << order;
            EXPECT_EQ(t.missing, 0) << order;
            EXPECT_EQ(t.total, t.expected) << order;
            int at_q = 0;
            for (KV_FPSEG_SET* s : kvtest::ring(*b.sets))
                for (KV_TE_SEG* g : segs_of(s))
                    if (dist3(g->pt, Q) <= 1e-9) {
                        ++at_q;
                        EXPECT_TRUE(g->teA && g->teB);
                    }
            EXPECT_GT(at_q, 0) << order;
        }
        kvtest::del(A);
        kvtest::del(B);
    }
}

}  // namespace segs_te_test

namespace segs_te_test {

// The turned cube with a corner on A's corner (1, 1, 1), its body turned
// into A: a vertex of each shell on a vertex of the other, built from the
// first shell's records; against the closed-form halves.
TEST(SegsBuildTe, ACornerOnACorner)
{
    kv_init();
    const double cz = std::cos(M_PI / 6), sz = std::sin(M_PI / 6);
    const double cy = std::cos(M_PI / 9), sy = std::sin(M_PI / 9);
    const double R[3][3] = {{cy * cz, sz, -sy * cz}, {-cy * sz, cz, sy * sz}, {sy, 0, cy}};
    const double Q[3] = {1, 1, 1};
    double C[3];
    // The corner at local (0.2, 0.2, 0.2): the body lies towards -R0, -R1, -R2.
    for (int k = 0; k < 3; ++k) C[k] = Q[k] - 0.2 * (R[0][k] + R[1][k] + R[2][k]);
    Bx bx{{C[0], C[1], C[2]},
          {{R[0][0], R[0][1], R[0][2]}, {R[1][0], R[1][1], R[1][2]}, {R[2][0], R[2][1], R[2][2]}},
          {0.2, 0.2, 0.2}};
    const Bx ax{{0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 1, 1}};
    const std::vector<V3> pts = meeting_points(ax, bx);
    KV_SHELL* A = box(0, 0, 0, 1, 1, 1);
    KV_SHELL* B = box(0, 0, 0, 0.2, 0.2, 0.2);
    ASSERT_TRUE(A && B);
    const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 1}, Y[3] = {0, 1, 0};
    ASSERT_EQ(kv_rotate(B, O, Z, 30), 0);
    ASSERT_EQ(kv_rotate(B, O, Y, 20), 0);
    ASSERT_EQ(kv_translate(B, bx.O), 0);
    {
        Built b;
        build(A, B, b);
        EXPECT_EQ(b.status1 | b.status2, 0);
        EXPECT_EQ(b.result, 0);
        const Tally t = check(A, B, b.sets, pts);
        for (const std::string& s : t.notes) ADD_FAILURE() << s;
        EXPECT_EQ(t.wrong, 0);
        EXPECT_EQ(t.missing, 0);
        EXPECT_EQ(t.total, t.expected);
        int at_q = 0, id = 0;
        for (KV_FPSEG_SET* s : kvtest::ring(*b.sets))
            for (KV_TE_SEG* g : segs_of(s))
                if (dist3(g->pt, Q) <= 1e-9) {
                    ++at_q;
                    EXPECT_TRUE(g->teA && g->teB);
                    if (id == 0) id = g->V_idA;
                    EXPECT_EQ(g->V_idA, id);
                    EXPECT_EQ(g->V_idB, id);
                    // The second face's edge: the one leaving the corner
                    // for +2, the one arriving for -2; the first face's:
                    // the one arriving for +2, the next one for -2.
                    if (g->teA && g->teB) {
                        EXPECT_EQ(kv_te_t_near_end(g->tB, g->teB), g->stype < 0 ? 1 : 0);
                        EXPECT_EQ(kv_te_t_near_end(g->tA, g->teA), g->stype > 0 ? 1 : 0);
                    }
                }
        EXPECT_GT(at_q, 0);
    }
    kvtest::del(A);
    kvtest::del(B);
}

}  // namespace segs_te_test

namespace segs_te_test {

// A sphere's pole edges have no curve: the pass tries them by their pole
// point.  The unit sphere (axis x) against a box whose floor z = 0 holds
// both poles: each pole edge gives records at its pole.  A missing group
// or record is looked up as none.
TEST(XTeFaces, PoleEdgesByTheirPolePoint)
{
    kv_init();
    const double C[3] = {0, 0, 0};
    int st = 0;
    KV_OB* srf = kv_srf_sphere(C, 1, &st);
    ASSERT_TRUE(srf);
    KV_SHELL* S = kv_shell_from_srf(&srf);
    KV_SHELL* B = box(-2, -2, -2, 4, 4, 2);
    ASSERT_TRUE(S && B);
    KV_TEFXD_HEAD* h = kv_bld_tefxd_head(nullptr);
    kv_x_te_faces(S, B, 0, 1, h, &st);
    EXPECT_EQ(st, 0);
    int poles[2] = {0, 0};
    if (h->groups)
        for (KV_TEFXD_GROUP* g : kvtest::ring(h->groups)) {
            if (kv_te_edge(g->te)) continue;
            for (KV_TEFXD* r : kvtest::ring(g->recs))
                for (int k = 0; k < 2; ++k) {
                    const double P[3] = {k == 0 ? -1.0 : 1.0, 0, 0};
                    if (dist3(r->pt, P) < 1e-9) ++poles[k];
                }
        }
    EXPECT_GT(poles[0], 0);
    EXPECT_GT(poles[1], 0);
    EXPECT_EQ(kv_tefxd_at_param(nullptr, 0, 1), nullptr);
    KV_TEFXD_GROUP empty{};
    EXPECT_EQ(kv_tefxd_at_param(&empty, 0, 1), nullptr);
    kv_free_tefxd(&h);
    kvtest::del(S);
    kvtest::del(B);
}

}  // namespace segs_te_test

namespace segs_te_test {

// With both = 0 an edge through a corner of the other face is seen from
// its own face only (a box has no seams): the segments there are tied to
// the edge that carries the curve, never to its twin; with both = 1 the
// twin's face adds its own (here the own face gives none).
TEST(SegsBuildTe, OneSideOnlyWithoutBoth)
{
    kv_init();
    const double cz = std::cos(M_PI / 6), sz = std::sin(M_PI / 6);
    const double cy = std::cos(M_PI / 9), sy = std::sin(M_PI / 9);
    const double R[3][3] = {{cy * cz, sz, -sy * cz}, {-cy * sz, cz, sy * sz}, {sy, 0, cy}};
    const double Q[3] = {1, 1, 1};
    double C[3];
    for (int k = 0; k < 3; ++k) C[k] = Q[k] - 0.1 * R[0][k] - 0.2 * R[1][k] - 0.2 * R[2][k];
    int counts[2] = {0, 0}, own_side = 0;
    for (int both = 0; both < 2; ++both) {
        KV_SHELL* A = box(0, 0, 0, 1, 1, 1);
        KV_SHELL* B = box(0, 0, 0, 0.2, 0.2, 0.2);
        ASSERT_TRUE(A && B);
        const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 1}, Y[3] = {0, 1, 0};
        ASSERT_EQ(kv_rotate(B, O, Z, 30), 0);
        ASSERT_EQ(kv_rotate(B, O, Y, 20), 0);
        ASSERT_EQ(kv_translate(B, C), 0);
        {
            Built b;
            b.h1 = kv_bld_tefxd_head(nullptr);
            b.h2 = kv_bld_tefxd_head(nullptr);
            kv_x_te_faces(A, B, 0, 1, b.h1, &b.status1);
            kv_x_te_faces(B, A, 0, 1, b.h2, &b.status2);
            kv_segs_sort_on_edge(b.h1, b.h2);
            b.sets = kv_bld_fpsegs_head(nullptr);
            EXPECT_EQ(kv_segs_build_te(b.h1, b.h2, &b.counter, b.sets, both), 0);
            for (KV_FPSEG_SET* s : kvtest::ring(*b.sets))
                for (KV_TE_SEG* g : segs_of(s))
                    if (dist3(g->pt, Q) <= 1e-9) {
                        ++counts[both];
                        ASSERT_TRUE(g->teB);
                        if (!both) {
                            EXPECT_TRUE(g->teB->edge != nullptr);
                        } else if (g->teB->edge) {
                            ++own_side;
                        }
                    }
        }
        kvtest::del(A);
        kvtest::del(B);
    }
    // The own face's segments are the same either way; the twin's face
    // adds the rest.
    EXPECT_EQ(own_side, counts[0]);
    EXPECT_GT(counts[1], counts[0]);
}

}  // namespace segs_te_test

namespace segs_te_test {

// Every segment of the sets as (pt, tan, stype, side).
struct SegRow {
    double pt[3], tan[3];
    int stype, side, id;
    KV_FACE *fA, *fB;
};

std::vector<SegRow> all_segs(KV_FPSEG_SET** sets)
{
    std::vector<SegRow> out;
    if (!sets || !*sets) return out;
    for (KV_FPSEG_SET* s : kvtest::ring(*sets))
        for (KV_TE_SEG* g : segs_of(s)) {
            SegRow r{};
            for (int k = 0; k < 3; ++k) {
                r.pt[k] = g->pt[k];
                r.tan[k] = g->tan[k];
            }
            r.stype = g->stype;
            r.side = g->side;
            r.id = g->V_idA == g->V_idB ? g->V_idA : -1;
            r.fA = s->faceA;
            r.fB = s->faceB;
            out.push_back(r);
        }
    return out;
}

// A saddle z = x^2 - y^2 (a bilinear patch over the square turned 45
// degrees) touches the plane z = 0 at the origin, where the plane face's
// boundary edge passes: the contact has the two directions (1, +-1, 0) /
// sqrt 2, and of each only the half inside the plane face is a stretch.
// The plane face lies on one side of its edge through the origin, given by
// its inward direction.  A cylinder r = 1 along x resting on z = 0 touches
// it along a line but never crosses it (the surfaces stay on one side of
// each other), and its circles only touch the plane: no segment.
TEST(SegsTangent, ContactsAgainstClosedForms)
{
    kv_init();
    struct Row {
        const char* name;
        int kind;               // 0 saddle, 1 cylinder
        double u0, u1, v0, v1;  // plane face z = 0
        bool planeFirst;
        std::vector<std::array<double, 2>> halves;  // inside the plane face from O
    };
    const std::vector<Row> rows = {
        {"saddle, face x >= 0", 0, 0, 2, -2, 2, false, {{1, 1}, {1, -1}}},
        {"saddle, face x <= 0", 0, -2, 0, -2, 2, false, {{-1, 1}, {-1, -1}}},
        {"saddle, face y >= 0", 0, -2, 2, 0, 2, false, {{1, 1}, {-1, 1}}},
        {"saddle, face x >= 0 first", 0, 0, 2, -2, 2, true, {{1, 1}, {1, -1}}},
        {"saddle, a corner of the face at O", 0, 0, 2, 0, 2, false, {{1, 1}}},
        {"saddle, a corner at O, face first", 0, 0, 2, -2, 0, true, {{1, -1}}},
        {"cylinder on a wider face", 1, -2, 2, -2, 2, false, {}},
        {"cylinder on a face |x| <= 1", 1, -1, 1, -2, 2, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int st = 0;
        KV_OB* srf = nullptr;
        if (row.kind == 0) {
            const double s00[3] = {0, -1, -1}, s10[3] = {1, 0, 1}, s11[3] = {0, 1, -1},
                         s01[3] = {-1, 0, 1};
            srf = kv_srf_bilinear_4pt(s00, s10, s11, s01);
        } else {
            const double P[3] = {-1, 0, 1}, Q[3] = {1, 0, 1};
            srf = kv_srf_cylinder(P, Q, 1, &st);
        }
        KV_SHELL* C = kv_shell_from_srf(&srf);
        KV_OB* pl = kvtest::plane_srf(row.u0, row.u1, row.v0, row.v1);
        KV_SHELL* F = kv_shell_from_srf(&pl);
        ASSERT_TRUE(C && F);
        KV_SHELL* A = row.planeFirst ? F : C;
        KV_SHELL* B = row.planeFirst ? C : F;
        {
            Built b;
            build(A, B, b);
            EXPECT_EQ(b.result, 0);
            // The saddle's edges cross the plane where x = +-y.
            const std::vector<V3> crossings =
                row.kind == 0 ? std::vector<V3>{{0.5, 0.5, 0}, {0.5, -0.5, 0}, {-0.5, 0.5, 0},
                                                {-0.5, -0.5, 0}}
                              : std::vector<V3>{};
            const Tally t = check(A, B, b.sets, crossings);
            EXPECT_EQ(t.missing, 0);
            EXPECT_EQ(t.wrong, 0);
            for (const std::string& n : t.notes) ADD_FAILURE() << n;
            std::vector<SegRow> segs;
            const double O[3] = {0, 0, 0};
            for (const SegRow& g : all_segs(b.sets))
                if (row.kind == 1 || dist3(g.pt, O) <= 1e-6) segs.push_back(g);
            if (row.kind == 1) {
                EXPECT_TRUE(segs.empty());
            } else {
                int missing = 0, wrong = 0;
                for (const auto& hv : row.halves) {
                    const double w[3] = {hv[0] * M_SQRT1_2, hv[1] * M_SQRT1_2, 0};
                    int found = 0;
                    for (const SegRow& g : segs) {
                        const double dot = g.tan[0] * w[0] + g.tan[1] * w[1] + g.tan[2] * w[2];
                        if (std::fabs(std::fabs(dot) - 1) < 1e-9 && (g.stype < 0) == (dot > 0))
                            ++found;
                    }
                    if (found != 1) ++missing;
                }
                for (const SegRow& g : segs) {
                    if (dist3(g.pt, O) > 1e-9 || (g.side != 1 && g.side != -1) ||
                        (g.stype != 2 && g.stype != -2) || g.id <= 0 || g.id != segs[0].id)
                        ++wrong;
                }
                EXPECT_EQ(missing, 0);
                EXPECT_EQ(wrong, 0);
                EXPECT_EQ(segs.size(), row.halves.size());
                // Every record at the point has the segments' id.
                int recs_at_o = 0;
                for (KV_TEFXD_HEAD* hd : {b.h1, b.h2})
                    if (hd->groups && !segs.empty())
                        for (KV_TEFXD_GROUP* g : kvtest::ring(hd->groups))
                            for (KV_TEFXD* r : kvtest::ring(g->recs))
                                if (dist3(r->pt, O) <= 1e-6) {
                                    ++recs_at_o;
                                    EXPECT_EQ(r->id, segs[0].id);
                                }
                EXPECT_GT(recs_at_o, 0);
            }
        }
        kvtest::del(C);
        kvtest::del(F);
    }
}

}  // namespace segs_te_test

namespace segs_te_test {

// The unit sphere (poles (+-1, 0, 0), its seam in y = 0 on the side z > 0)
// and a square plane face through both poles: the plane cuts a meridian,
// whose two halves at each pole leave along +-w.  Each half has one pole
// segment (stype -3 leaving along tan, +3 arriving), with the sphere as
// face A when it is the first shell and as face B (the mirror) when it is
// the second.  In y = 0 the half along +z runs on the seam: its segment is
// tied to the seam edge's end at the pole, the branch seen from both ends
// of the pole edge's parameters made once.
TEST(SegsBuildTe, PoleBranchesOfASphere)
{
    kv_init();
    struct Row {
        const char* name;
        bool turned;  // the plane z = 0 turned into y = 0
        bool sphereFirst;
        bool insideOut;  // the sphere's face turned over
    } rows[] = {
        {"plane z = 0, sphere first", false, true, false},
        {"plane z = 0, sphere second", false, false, false},
        {"plane y = 0 on the seam, sphere first", true, true, false},
        {"plane y = 0 on the seam, sphere second", true, false, false},
        {"plane z = 0, sphere turned over, first", false, true, true},
        {"plane z = 0, sphere turned over, second", false, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const double C[3] = {0, 0, 0}, X[3] = {1, 0, 0};
        int st = 0;
        KV_OB* srf = kv_srf_sphere(C, 1, &st);
        KV_SHELL* S = kv_shell_from_srf(&srf);
        KV_OB* pl = kvtest::plane_srf(-2, 2, -2, 2);
        KV_SHELL* P = kv_shell_from_srf(&pl);
        ASSERT_TRUE(S && P);
        if (row.turned) {
            ASSERT_EQ(kv_rotate(P, C, X, 90), 0);
        }
        S->face0->flipnorm = row.insideOut ? 1 : 0;
        KV_SHELL* A = row.sphereFirst ? S : P;
        KV_SHELL* B = row.sphereFirst ? P : S;
        {
            Built b;
            build(A, B, b);
            EXPECT_EQ(b.result, 0);
            // tan runs along nB x nA: the sphere's normal at a pole is
            // radial (inward when turned over), the plane's its own.
            double nP[3], Pp[3];
            const double Oc[3] = {0, 0, 0};
            const Proj po = project(P->face0, Oc);
            kv_face_pt_nrm(po.uv[0], po.uv[1], P->face0, Pp, nP);
            const Tally t = check(A, B, b.sets, {});
            EXPECT_EQ(t.wrong, 0);
            for (const std::string& n : t.notes) ADD_FAILURE() << n;
            const double w[3] = {0, row.turned ? 0.0 : 1.0, row.turned ? 1.0 : 0.0};
            for (double px : {1.0, -1.0}) {
                const double pole[3] = {px, 0, 0};
                int at_pole = 0, id = -1;
                for (KV_FPSEG_SET* s : kvtest::ring(*b.sets))
                    for (KV_TE_SEG* g : segs_of(s)) {
                        if (dist3(g->pt, pole) > 1e-6) continue;
                        ++at_pole;
                        EXPECT_EQ(std::abs(g->stype), 3);
                        const double nS[3] = {row.insideOut ? -px : px, 0, 0};
                        const double* nA = row.sphereFirst ? nS : nP;
                        const double* nB = row.sphereFirst ? nP : nS;
                        const double x[3] = {nB[1] * nA[2] - nB[2] * nA[1],
                                             nB[2] * nA[0] - nB[0] * nA[2],
                                             nB[0] * nA[1] - nB[1] * nA[0]};
                        EXPECT_GT(g->tan[0] * x[0] + g->tan[1] * x[1] + g->tan[2] * x[2], 0.99);
                        // In the sphere's parameters the stretch leaves the
                        // pole into the domain (u from 0 at x = -1 to its
                        // end at x = 1); in the plane z = 0's it runs as tan.
                        const double* duvS = row.sphereFirst ? g->duvA : g->duvB;
                        const double* duvP = row.sphereFirst ? g->duvB : g->duvA;
                        EXPECT_GT((g->stype < 0 ? 1 : -1) * (px > 0 ? -1 : 1) * duvS[0], 0.5);
                        if (!row.turned) {
                            EXPECT_GT(duvP[0] * g->tan[0] + duvP[1] * g->tan[1], 0.5);
                        }
                        EXPECT_EQ(row.sphereFirst ? s->faceA : s->faceB, S->face0);
                        EXPECT_EQ(g->V_idA, g->V_idB);
                        EXPECT_GT(g->V_idA, 0);
                        if (id < 0) id = g->V_idA;
                        EXPECT_EQ(g->V_idA, id);
                        // The edge it is tied to has the sphere's face.
                        KV_TEDGE* te = row.sphereFirst ? g->teA : g->teB;
                        EXPECT_TRUE(te && kv_te_face(te) == S->face0);
                        EXPECT_EQ(row.sphereFirst ? g->teB : g->teA, nullptr);
                    }
                EXPECT_EQ(at_pole, 2) << "pole " << px;
                for (double sg : {1.0, -1.0}) {
                    int found = 0;
                    KV_TEDGE* tied = nullptr;
                    for (KV_FPSEG_SET* s : kvtest::ring(*b.sets))
                        for (KV_TE_SEG* g : segs_of(s)) {
                            const double dot = sg * (g->tan[0] * w[0] + g->tan[1] * w[1] +
                                                     g->tan[2] * w[2]);
                            if (dist3(g->pt, pole) <= 1e-6 && std::fabs(std::fabs(dot) - 1) < 1e-6 &&
                                (g->stype < 0) == (dot > 0)) {
                                ++found;
                                tied = row.sphereFirst ? g->teA : g->teB;
                            }
                        }
                    EXPECT_EQ(found, 1) << "pole " << px << " half " << sg;
                    // On the seam the half along +z runs on a seam edge.
                    if (row.turned && sg > 0 && tied) {
                        EXPECT_NE(kv_te_edge(tied), nullptr);
                    }
                    if (!row.turned && tied) {
                        EXPECT_EQ(kv_te_edge(tied), nullptr);
                    }
                }
            }
        }
        kvtest::del(S);
        kvtest::del(P);
    }
}

}  // namespace segs_te_test

namespace segs_te_test {

// The checks on a pole side's records, each broken in turn on the sphere
// and plane of the test above: the builder answers the check's number and
// the walk over all records reports case 7, except for a branch without an
// orientation, where the surfaces only touch at the pole.  On the seam's
// plane a branch running along the seam needs the seam's records.
TEST(SegsBuildTe, PoleSideChecks)
{
    kv_init();
    for (int turned = 0; turned < 2; ++turned) {
        SCOPED_TRACE(turned ? "plane on the seam" : "plane z = 0");
        const double C[3] = {0, 0, 0}, X[3] = {1, 0, 0};
        int st = 0;
        KV_OB* srf = kv_srf_sphere(C, 1, &st);
        KV_SHELL* S = kv_shell_from_srf(&srf);
        KV_OB* pl = kvtest::plane_srf(-2, 2, -2, 2);
        KV_SHELL* P = kv_shell_from_srf(&pl);
        ASSERT_TRUE(S && P);
        if (turned) {
            ASSERT_EQ(kv_rotate(P, C, X, 90), 0);
        }
        {
            Built b;
            build(S, P, b);
            ASSERT_EQ(b.result, 0);
            KV_TEFXD_GROUP* pole = nullptr;
            KV_TEFXD_GROUP* seam = nullptr;
            for (KV_TEFXD_GROUP* g : kvtest::ring(b.h1->groups)) {
                const double Q[3] = {1, 0, 0};
                if (!kv_te_edge(g->te) && dist3(g->recs->pt, Q) < 1e-9) pole = g;
                if (kv_te_edge(g->te)) seam = g;
            }
            ASSERT_TRUE(pole && seam);
            KV_TEFXD* r = pole->recs;
            auto run = [&](int want, const char* what) {
                KV_FPSEG_SET** sets = kv_bld_fpsegs_head(nullptr);
                int counter = 0;
                EXPECT_EQ(kv_segs_te_singular(pole, 1, b.h1, &counter, sets), want) << what;
                kv_free_fpsegs(&sets);
                sets = kv_bld_fpsegs_head(nullptr);
                counter = 0;
                EXPECT_EQ(kv_segs_build_te(b.h1, b.h2, &counter, sets, 1),
                          want == 0 || want == 9 ? 0 : 7)
                    << what;
                kv_free_fpsegs(&sets);
            };
            run(0, "as found");
            // A branch found twice is made once.
            {
                KV_TEFXD dup = *r;
                dup.prev = r;
                dup.next = r->next;
                r->next->prev = &dup;
                r->next = &dup;
                KV_FPSEG_SET** sets = kv_bld_fpsegs_head(nullptr);
                int counter = 0;
                EXPECT_EQ(kv_segs_te_singular(pole, 1, b.h1, &counter, sets), 0);
                int made = 0;
                for (KV_FPSEG_SET* st2 : kvtest::ring(*sets)) made += (int)segs_of(st2).size();
                EXPECT_EQ(made, 2);
                kv_free_fpsegs(&sets);
                r->next = dup.next;
                dup.next->prev = r;
            }
            if (!turned) {
                KV_XSS_SING_PT* sing = r->sing;
                r->sing = nullptr;
                run(2, "no branch");
                r->sing = sing;
                sing->kind = 2;
                run(3, "a branch not to be used");
                sing->kind = 1;
                r->hits->bte = seam->te;
                run(4, "a hit on a boundary edge");
                r->hits->bte = nullptr;
                r->hits->tan_own = 1;
                run(5, "a touching hit");
                r->hits->tan_own = 0;
                const int o = sing->orient;
                sing->orient = 0;
                run(9, "no orientation");
                sing->orient = o;
            } else {
                // Without the seam's records, and with the seam's record at
                // the pole moved off it.
                KV_TEFXD_HEAD* empty = kv_bld_tefxd_head(nullptr);
                KV_FPSEG_SET** sets = kv_bld_fpsegs_head(nullptr);
                int counter = 0;
                EXPECT_EQ(kv_segs_te_singular(pole, 1, empty, &counter, sets), 6);
                kv_free_fpsegs(&sets);
                kv_free_tefxd(&empty);
                std::vector<KV_TEFXD*> at_pole;
                for (KV_TEFXD* m : kvtest::ring(seam->recs))
                    if (dist3(m->pt, r->pt) < 1e-9) at_pole.push_back(m);
                ASSERT_FALSE(at_pole.empty());
                for (KV_TEFXD* m : at_pole) m->pt[2] += 1e-3;
                run(7, "the seam's record off the pole");
                for (KV_TEFXD* m : at_pole) m->pt[2] -= 1e-3;
            }
            run(0, "restored");
        }
        kvtest::del(S);
        kvtest::del(P);
    }
}

}  // namespace segs_te_test
