// Boundary edges split where cuts land, knot snapping of the split
// parameters, list ends re-pointed at the parts, chains spliced into faces
// and two shells' cut faces made one shell.  Truth: the fixtures' closed
// forms (straight edges and planes whose parameters are their coordinates,
// so a p-curve point is its 3-D point), areas by Green's theorem on the
// p-curves against closed forms, loop closure and the kernel's own checks
// of the results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/kv_err_hook.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/face/kv_face_chains.h"
#include "kv/intersect/face/kv_face_tedls.h"
#include "kv/intersect/face/kv_segs_link.h"
#include "kv/intersect/face/kv_segs_te.h"
#include "kv/intersect/face/kv_tedl.h"
#include "kv/intersect/face/kv_te_seg.h"
#include "kv/intersect/face/kv_tefxd.h"
#include "kv/intersect/face/kv_x_te_faces.h"
#include "kv/intersect/face/kv_xff_util.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/topology/kv_access.h"
#include "kv/topology/kv_te_util.h"
#include "kv/topology/kv_te_pedge.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace segs_link_test {

double dist3(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

std::vector<KV_FACE*> faces_of(KV_FACE* f0)
{
    return f0 ? kvtest::ring(f0) : std::vector<KV_FACE*>{};
}

// Signed area of the face (every loop) by Green's theorem on the p-curves,
// n chords per edge; also the first moments for the centroid.
struct Moments {
    double a = 0, mx = 0, my = 0;
};
Moments green(KV_FACE* f, int n = 4000)
{
    Moments m;
    for (KV_BOUNDARY* b : kvtest::bnds_of(f))
        for (KV_TEDGE* te : kvtest::edges_of(b)) {
            double d[2], p[2], q[2];
            kv_domain((KV_OB*)te->pedge, d);
            kv_eval1_0(d[0], (KV_OB*)te->pedge, p);
            for (int i = 1; i <= n; ++i) {
                kv_eval1_0(d[0] + (d[1] - d[0]) * i / n, (KV_OB*)te->pedge, q);
                const double c = p[0] * q[1] - q[0] * p[1];
                m.a += 0.5 * c;
                m.mx += (p[0] + q[0]) * c / 6;
                m.my += (p[1] + q[1]) * c / 6;
                p[0] = q[0];
                p[1] = q[1];
            }
        }
    return m;
}

// Largest gap between the end of each p-curve and the start of the next in
// every loop of the face.
double loop_gap(KV_FACE* f)
{
    double worst = 0;
    for (KV_BOUNDARY* b : kvtest::bnds_of(f))
        for (KV_TEDGE* te : kvtest::edges_of(b)) {
            double d0[2], d1[2], P[2], Q[2];
            if (!te->next) return 1e300;
            kv_domain((KV_OB*)te->pedge, d0);
            kv_domain((KV_OB*)te->next->pedge, d1);
            kv_eval1_0(d0[1], (KV_OB*)te->pedge, P);
            kv_eval1_0(d1[0], (KV_OB*)te->next->pedge, Q);
            worst = std::max(worst, std::hypot(P[0] - Q[0], P[1] - Q[1]));
        }
    return worst;
}

// Largest gap between the edge's 3-D curve at t and its face's surface at
// the p-curve point of the parameter that maps to t (t, or -t with
// revedge), over nine samples.
double pcrv_gap(KV_TEDGE* te)
{
    KV_OB* c = kv_te_edge(te);
    KV_FACE* f = kv_te_face(te);
    if (!c || !f) return 0;
    double d[2];
    kv_domain((KV_OB*)te->pedge, d);
    double worst = 0;
    for (int i = 0; i <= 8; ++i) {
        const double s = d[0] + (d[1] - d[0]) * i / 8;
        double uv[2], S[3], C[3];
        kv_eval1_0(s, (KV_OB*)te->pedge, uv);
        kv_eval_srf_pt(uv[0], uv[1], f->srf, S);
        if (kv_eval1_0(te->revedge ? -s : s, c, C) < 0) return 1e300;
        worst = std::max(worst, dist3(S, C));
    }
    return worst;
}

KV_TEFXD* rec_at(int id, const double* xy, double t, double t_pe, double t_pe_twin)
{
    const double pt[3] = {xy[0], xy[1], 0};
    const double uvs[4] = {xy[0], xy[1], xy[0], xy[1]};
    return kv_bld_tefxd(nullptr, id, pt, uvs, t, t_pe, t_pe_twin, nullptr, nullptr);
}

// The edge of the face's first loop whose p-curve starts at (u, v).
KV_TEDGE* edge_from_start(KV_FACE* f, double u, double v)
{
    for (KV_TEDGE* te : kvtest::edges_of(f->ob)) {
        double d[2], P[2];
        kv_domain((KV_OB*)te->pedge, d);
        kv_eval1_0(d[0], (KV_OB*)te->pedge, P);
        if (P[0] == u && P[1] == v) return te;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Knot snapping.

// A straight 3-D edge over [0, 4] with a knot at every integer and speed v
// along x, its p-curve the same in (u, v) on the plane face, and a twin of
// the same shape on a second face.
struct SnapFixture {
    KV_FACE* f = nullptr;
    KV_FACE* g = nullptr;
    KV_TEDGE* te = nullptr;
    KV_TEDGE* w = nullptr;
    SnapFixture(double speed, int rev, int wrev, bool one_span_3d)
    {
        f = kv_bld_face(nullptr, nullptr, nullptr, kvtest::plane_srf(-1e6, 1e6, -1, 1), 0, 0,
                        nullptr);
        g = kv_bld_face(nullptr, nullptr, nullptr, kvtest::plane_srf(-1e6, 1e6, -1, 1), 0, 0,
                        nullptr);
        std::vector<double> k3 = {0, 1, 2, 3, 4}, pts3, pts2;
        for (int i = 0; i <= 4; ++i) {
            pts3.insert(pts3.end(), {speed * i, 0, 0});
            pts2.insert(pts2.end(), {speed * i, 0});
        }
        KV_SPLINE* e = one_span_3d ? kvtest::make_spline(3, 1, {0, 4}, {0, 0, 0, 4 * speed, 0, 0})
                                   : kvtest::make_spline(3, 1, k3, pts3);
        KV_CURVE* p = kv_crv_from_bs(kvtest::make_spline(2, 1, k3, pts2));
        KV_CURVE* q = kv_crv_from_bs(kvtest::make_spline(2, 1, k3, pts2));
        te = kv_bld_tedge(nullptr, nullptr, nullptr, (KV_OB*)kv_crv_from_bs(e), 0, rev, -1, 1, p,
                          0, nullptr);
        w = kv_bld_tedge(nullptr, nullptr, nullptr, nullptr, 0, wrev, -1, 1, q, 0, te);
        f->ob = kv_bld_boundary(nullptr, nullptr, f, 0, te);
        g->ob = kv_bld_boundary(nullptr, nullptr, g, 0, w);
    }
    ~SnapFixture()
    {
        kvtest::del(f);
        kvtest::del(g);
    }
};

struct SnapRow {
    const char* what;
    double speed;
    double e_tol;
    int rev, wrev;
    bool one_span_3d;
    double t;       // t, t_pe and t_pe_twin alike
    int moved;      // kv_segs_snap_knot's answer
    double t_want;  // t afterwards
    double tpe_want, tpw_want;
};

TEST(SegsSnapKnot, RowsOfTheRule)
{
    kv_init();
    const SnapRow rows[] = {
        {"inside the parametric tolerance, points apart", 1e5, 0, 0, 0, false, 2 - 5e-11, 1, 2, 2,
         2},
        {"just past the parametric tolerance, points apart", 1e5, 0, 0, 0, false, 2 - 5e-10, 0,
         2 - 5e-10, 2 - 5e-10, 2 - 5e-10},
        {"a tenth of the span, points within tol", 1e-6, 0, 0, 0, false, 2 - 0.09, 1, 2, 2, 2},
        {"past a tenth of the span", 1e-6, 0, 0, 0, false, 2 - 0.11, 0, 2 - 0.11, 2 - 0.11,
         2 - 0.11},
        {"towards the span's start", 1e-6, 0, 0, 0, false, 1.05, 1, 1, 1, 1},
        {"points farther than tol", 1, 0, 0, 0, false, 2 - 0.05, 0, 2 - 0.05, 2 - 0.05, 2 - 0.05},
        {"points within a larger e_tol", 1, 0.1, 0, 0, false, 2 - 0.05, 1, 2, 2, 2},
        {"not past the last span", 1e-6, 0, 0, 0, false, 4 - 0.05, 0, 4 - 0.05, 4 - 0.05,
         4 - 0.05},
        {"not past the first span", 1e-6, 0, 0, 0, false, 0.05, 0, 0.05, 0.05, 0.05},
        {"revedge negates both p-curve parameters", 1e-6, 0, 1, 1, false, 2 - 0.09, 1, 2, -2, -2},
        // On the knot already: the p-curve parameters take it exactly.
        {"exactly on a knot", 1, 0, 1, 0, false, 2, 1, 2, -2, 2},
        {"the p-curve and the twin's when the 3-D curve has no knot", 1e-6, 0, 0, 0, true,
         2 - 0.09, 6, 2 - 0.09, 2, 2},
    };
    for (const SnapRow& r : rows) {
        SnapFixture fx(r.speed, r.rev, r.wrev, r.one_span_3d);
        fx.te->e_tol = r.e_tol;
        const double xy[2] = {r.speed * r.t, 0};
        KV_TEFXD* rec = rec_at(1, xy, r.t, r.t, r.t);
        EXPECT_EQ(kv_segs_snap_knot(rec, fx.te), r.moved) << r.what;
        EXPECT_EQ(rec->t, r.t_want) << r.what;
        EXPECT_EQ(rec->t_pe, r.tpe_want) << r.what;
        EXPECT_EQ(rec->t_pe_twin, r.tpw_want) << r.what;
        kv_free_tefxd_ring(&rec);
    }
}

// ---------------------------------------------------------------------------
// Splitting one edge, with its twin.

// Faces A = [0,1]^2 and B = [1,2] x [0,1] on the plane z = 0 (u, v = x, y)
// sharing the edge x = 1: A's edge 1 runs (1,0) -> (1,1), B's edge 3
// (1,1) -> (1,0).  The 3-D curve (1, t, 0) on [0, 1] is held by A's edge
// (B's p-curve on [-1, 0] with revedge) or by B's (revedge there, A's
// p-curve on [0, 1]).
struct PairFixture {
    KV_SHELL* sh = nullptr;
    KV_FACE* A = nullptr;
    KV_FACE* B = nullptr;
    KV_TEDGE* a1 = nullptr;
    KV_TEDGE* b3 = nullptr;
    explicit PairFixture(bool curve_on_b, const std::vector<double>& uv_a = {0, 0, 1, 0, 1, 1, 0,
                                                                               1})
    {
        sh = kvtest::plane_pair_shell(uv_a, {1, 0, 2, 0, 2, 1, 1, 1});
        A = sh->face0;
        B = A->next;
        for (KV_TEDGE* te : kvtest::edges_of(A->ob)) {
            double P[2];
            kv_eval1_0(0, (KV_OB*)te->pedge, P);
            if (P[0] == 1 && P[1] == 0) a1 = te;
        }
        b3 = kvtest::edges_of(B->ob)[3];
        kv_te_crv_reparam(b3->pedge, -1, 0);
        b3->revedge = 1;
        if (curve_on_b) {
            kv_delete(&b3->edge);
            b3->edge = a1->edge;
            a1->edge = nullptr;
        } else {
            kv_delete(&b3->edge);
        }
        a1->twin = b3;
        b3->twin = a1;
    }
    ~PairFixture() { kvtest::del(sh); }
};

TEST(SegsSplitEdge, PartsMeetAtThePointOnBothSides)
{
    kv_init();
    for (int curve_on_b = 0; curve_on_b < 2; ++curve_on_b) {
        PairFixture fx(curve_on_b != 0);
        KV_TEDGE* te = curve_on_b ? fx.b3 : fx.a1;
        KV_TEDGE* w = te->twin;
        const double xy[2] = {1, 0.25};
        const double tp = te->revedge ? -0.25 : 0.25, tw = w->revedge ? -0.25 : 0.25;
        KV_TEFXD* rec = rec_at(3, xy, 0.25, tp, tw);
        int st = 0;
        KV_TEDGE* n = kv_segs_split_edge(te, rec, &st);
        ASSERT_TRUE(n) << curve_on_b;
        EXPECT_EQ(st, 0);
        // The part before the point in 3-D: before te in the loop, or
        // after it when te runs against its curve.
        EXPECT_EQ(te->revedge ? te->next : te->prev, n) << curve_on_b;
        ASSERT_TRUE(n->twin && n->twin->twin == n);
        EXPECT_EQ(te->twin, w);
        EXPECT_EQ(w->revedge ? w->next : w->prev, n->twin) << curve_on_b;
        EXPECT_EQ(n->twin->owner, w->owner);
        EXPECT_EQ(n->owner, te->owner);
        // The 3-D parts: [0, 0.25] and [0.25, 1], ends at the point.
        double d[2], P[3];
        kv_domain(kv_te_edge(n), d);
        EXPECT_EQ(d[0], 0);
        EXPECT_EQ(d[1], 0.25);
        kv_te_crv_end_pt(kv_te_edge(n), 1, P);
        EXPECT_EQ(dist3(P, rec->pt), 0);
        kv_te_crv_end_pt(kv_te_edge(te), 0, P);
        EXPECT_EQ(dist3(P, rec->pt), 0);
        // Every part's p-curve lies on its 3-D curve; the loops close.
        for (KV_TEDGE* x : {te, n, w, n->twin}) EXPECT_LT(pcrv_gap(x), 1e-14) << curve_on_b;
        EXPECT_LT(loop_gap(fx.A), 1e-15);
        EXPECT_LT(loop_gap(fx.B), 1e-15);
        EXPECT_TRUE(kvtest::face_checks(fx.A));
        EXPECT_TRUE(kvtest::face_checks(fx.B));
        EXPECT_EQ(kvtest::edges_of(fx.A->ob).size(), 5u);
        EXPECT_EQ(kvtest::edges_of(fx.B->ob).size(), 5u);
        // The point on the surface: no tolerance raised.
        EXPECT_EQ(n->e_tol, 0);
        EXPECT_EQ(te->e_tol, 0);
        kv_free_tefxd_ring(&rec);
    }
}

TEST(SegsSplitEdge, AMovedVertexRaisesTheTolerancesOfAllFourParts)
{
    kv_init();
    PairFixture fx(false);
    // The point 3e-6 above the plane: the parts are moved onto it.
    const double xy[2] = {1, 0.5};
    KV_TEFXD* rec = rec_at(3, xy, 0.5, 0.5, -0.5);
    rec->pt[2] = 3e-6;
    int st = 0;
    KV_TEDGE* n = kv_segs_split_edge(fx.a1, rec, &st);
    ASSERT_TRUE(n);
    for (KV_TEDGE* x : {fx.a1, n, fx.b3, n->twin}) {
        EXPECT_NEAR(x->e_tol, 3e-6, 1e-18);
        EXPECT_NEAR(x->pe_tol, 3e-6, 1e-18);
    }
    double P[3];
    kv_te_crv_end_pt(kv_te_edge(n), 1, P);
    EXPECT_EQ(dist3(P, rec->pt), 0);
    kv_free_tefxd_ring(&rec);
    // A gap below the distance tolerance still raises it to that.
    PairFixture fy(false);
    rec = rec_at(3, xy, 0.5, 0.5, -0.5);
    rec->pt[2] = 1e-9;
    n = kv_segs_split_edge(fy.a1, rec, &st);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->e_tol, kv_tol_dist);
    EXPECT_EQ(fy.b3->pe_tol, kv_tol_dist);
    kv_free_tefxd_ring(&rec);
}

int last_code = 0, last_sub = 0;
std::vector<int> codes_seen;
int recording_hook(int code, int sub, int, int, int* status)
{
    last_code = code;
    last_sub = sub;
    codes_seen.push_back(code * 10 + sub);
    if (status) *status = code;
    return code;
}

struct HookGuard {
    KV_ERROR_HOOK old = kv_error_hook;
    HookGuard()
    {
        kv_error_hook = recording_hook;
        codes_seen.clear();
    }
    ~HookGuard() { kv_error_hook = old; }
};

TEST(SegsLinkEdges, AP_CurveWithoutAPartIs6098Then6096)
{
    kv_init();
    PairFixture fx(false);
    KV_TEFXD_HEAD* h = kv_bld_tefxd_head(nullptr);
    KV_TEFXD_GROUP* g = kv_tefxd_group_get(fx.a1, h);
    ASSERT_TRUE(g);
    // Inside on the 3-D curve, but the p-curve parameter at its end.
    const double xy[2] = {1, 0.5};
    g->recs = rec_at(4, xy, 0.5, 1.0, -0.5);
    HookGuard hook;
    int st = 0;
    kv_segs_link_edges(h, &st);
    EXPECT_EQ(st, 6096);
    ASSERT_EQ(codes_seen.size(), 2u);
    EXPECT_EQ(codes_seen[0], 60981);
    EXPECT_EQ(codes_seen[1], 60961);
    EXPECT_EQ(kvtest::edges_of(fx.A->ob).size(), 4u);
    EXPECT_LT(pcrv_gap(fx.a1), 1e-14);
    kv_free_tefxd(&h);
}

// The walk ends at the failed split: a group after it keeps its edge
// whole (the groups are put in that order by hand).
TEST(SegsLinkEdges, TheWalkEndsAtAFailedSplit)
{
    kv_init();
    PairFixture fx(false);
    KV_TEDGE* bottom = edge_from_start(fx.A, 0, 0);
    ASSERT_TRUE(bottom);
    const double xy[2] = {1, 0.5}, xb[2] = {0.5, 0};
    KV_TEFXD_GROUP* bad = kv_bld_tefxd_group(nullptr, fx.a1, rec_at(4, xy, 0.5, 1.0, -0.5));
    KV_TEFXD_GROUP* good = kv_bld_tefxd_group(bad, bottom, rec_at(5, xb, 0.5, 0.5, 0.5));
    KV_TEFXD_HEAD* h = kv_bld_tefxd_head(bad);
    ASSERT_TRUE(h && good && bad->next == good);
    int st = 0;
    kv_segs_link_edges(h, &st);
    EXPECT_EQ(st, 6096);
    EXPECT_EQ(kvtest::edges_of(fx.A->ob).size(), 4u);
    EXPECT_EQ(good->recs->te_end, nullptr);
    kv_free_tefxd(&h);
}

// Records on A's edge x = 1: at its start, inside at 0.25 and 0.75, at its
// end, and one without an id: te_end as the walk sets it.
TEST(SegsLinkEdges, TeEndForStartInsideAndEndRecords)
{
    kv_init();
    for (int curve_on_b = 0; curve_on_b < 2; ++curve_on_b) {
        PairFixture fx(curve_on_b != 0);
        KV_TEDGE* te = curve_on_b ? fx.b3 : fx.a1;
        KV_TEFXD_HEAD* h = kv_bld_tefxd_head(nullptr);
        KV_TEFXD_GROUP* g = kv_tefxd_group_get(te, h);
        ASSERT_TRUE(g);
        const double ts[5] = {0, 0.25, 0.5, 0.75, 1};
        const int ids[5] = {1, 2, -999, 3, 4};
        KV_TEFXD* recs[5];
        for (int i = 0; i < 5; ++i) {
            const double xy[2] = {1, ts[i]};
            const double s = te->revedge ? -ts[i] : ts[i], sw = te->twin->revedge ? -ts[i] : ts[i];
            recs[i] = rec_at(ids[i], xy, ts[i], s, sw);
            if (g->recs) {
                recs[i]->next = g->recs;
                recs[i]->prev = g->recs->prev;
                g->recs->prev->next = recs[i];
                g->recs->prev = recs[i];
            } else {
                g->recs = recs[i];
            }
        }
        int st = 0;
        kv_segs_link_edges(h, &st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(recs[2]->te_end, nullptr);
        // Each part runs (in 3-D) from the previous record to its own.
        const double want[5][2] = {{0, 0.25}, {0, 0.25}, {0, 0}, {0.25, 0.75}, {0.75, 1}};
        for (int i : {0, 1, 3, 4}) {
            ASSERT_TRUE(recs[i]->te_end) << i;
            double d[2];
            kv_domain(kv_te_edge(recs[i]->te_end), d);
            EXPECT_EQ(d[0], want[i][0]) << curve_on_b << " " << i;
            EXPECT_EQ(d[1], want[i][1]) << curve_on_b << " " << i;
            EXPECT_EQ(recs[i]->te_end->owner, te->owner);
        }
        EXPECT_EQ(recs[4]->te_end, te);
        double len = 0;
        for (KV_TEDGE* x : kvtest::edges_of(te->owner)) {
            EXPECT_LT(pcrv_gap(x), 1e-14);
            if (x->twin == nullptr) continue;
            double P[3], Q[3];
            kv_te_crv_end_pt(kv_te_edge(x), 0, P);
            kv_te_crv_end_pt(kv_te_edge(x), 1, Q);
            if (P[0] == 1 && Q[0] == 1) len += dist3(P, Q);
        }
        EXPECT_NEAR(len, 1, 1e-15);
        EXPECT_EQ(kvtest::edges_of(fx.A->ob).size(), 6u);
        EXPECT_EQ(kvtest::edges_of(fx.B->ob).size(), 6u);
        EXPECT_LT(loop_gap(fx.A), 1e-15);
        EXPECT_LT(loop_gap(fx.B), 1e-15);
        EXPECT_TRUE(kvtest::face_checks(fx.A) && kvtest::face_checks(fx.B));
        kv_free_tefxd(&h);
    }
}

// ---------------------------------------------------------------------------
// Two overlapping boxes through the driver's steps: every edge with records
// split at them.

KV_SHELL* box(double x, double y, double z, double d)
{
    const double P[3] = {x, y, z}, D[3] = {d, d, d};
    KV_SHELL* s = nullptr;
    EXPECT_EQ(kv_block_corner_diag(P, D, &s), 0);
    return s;
}

int count_edges(KV_SHELL* sh)
{
    int n = 0;
    for (KV_FACE* f : faces_of(sh->face0))
        for (KV_BOUNDARY* b : kvtest::bnds_of(f)) n += static_cast<int>(kvtest::edges_of(b).size());
    return n;
}

struct BoxRec {
    KV_TEDGE* te;
    KV_TEFXD* rec;
    double pt[3];
    double uv[2], uv_twin[2];
};

TEST(SegsLinkEdges, OverlappingBoxesSplitAtEveryRecordWithAnId)
{
    kv_init();
    KV_SHELL* A = box(0, 0, 0, 1);
    KV_SHELL* B = box(0.5, 0.5, 0.5, 1);
    ASSERT_TRUE(A && B);
    const int edgesA = count_edges(A), edgesB = count_edges(B);
    KV_TEFXD_HEAD* h1 = kv_bld_tefxd_head(nullptr);
    KV_TEFXD_HEAD* h2 = kv_bld_tefxd_head(nullptr);
    int s1 = 0, s2 = 0, counter = 0;
    kv_x_te_faces((KV_OB*)A, (KV_OB*)B, 0, 1, h1, &s1);
    kv_x_te_faces((KV_OB*)B, (KV_OB*)A, 0, 1, h2, &s2);
    kv_segs_sort_on_edge(h1, h2);
    KV_FPSEG_SET** sets = kv_bld_fpsegs_head(nullptr);
    ASSERT_EQ(kv_segs_build_te(h1, h2, &counter, sets, 1), 0);
    kv_free_fpsegs(&sets);
    std::vector<BoxRec> recs;
    for (KV_TEFXD_HEAD* h : {h1, h2})
        for (KV_TEFXD_GROUP* g : kvtest::ring(h->groups))
            for (KV_TEFXD* r : kvtest::ring(g->recs))
                if (r->id > 0)
                    recs.push_back({g->te, r, {r->pt[0], r->pt[1], r->pt[2]},
                                    {r->uv[0], r->uv[1]}, {r->uv_twin[0], r->uv_twin[1]}});
    ASSERT_EQ(recs.size(), 6u);
    int st = 0;
    kv_segs_link_edges(h1, &st);
    kv_segs_link_edges(h2, &st);
    EXPECT_EQ(st, 0);
    // Three edges of each box cross the other: each a split on both sides.
    EXPECT_EQ(count_edges(A), edgesA + 6);
    EXPECT_EQ(count_edges(B), edgesB + 6);
    for (const BoxRec& r : recs) {
        KV_TEDGE* n = r.rec->te_end;
        ASSERT_TRUE(n && n != r.te);
        // The part ending at the point, the group's edge starting there.
        double P[3], Q[3];
        kv_te_crv_end_pt(kv_te_edge(n), 1, P);
        kv_te_crv_end_pt(kv_te_edge(r.te), 0, Q);
        EXPECT_EQ(dist3(P, r.pt), 0);
        EXPECT_EQ(dist3(Q, r.pt), 0);
        // The edge lengths add up to the box's side.
        double S[3];
        kv_te_crv_end_pt(kv_te_edge(n), 0, S);
        kv_te_crv_end_pt(kv_te_edge(r.te), 1, Q);
        EXPECT_NEAR(dist3(S, P) + dist3(P, Q), 1, 1e-14);
        // The p-curves meet at the record's (u, v) on both faces.
        const int at_n = n->revedge ? 0 : 1;
        kv_te_crv_end_pt((KV_OB*)n->pedge, at_n, P);
        EXPECT_EQ(P[0], r.uv[0]);
        EXPECT_EQ(P[1], r.uv[1]);
        ASSERT_TRUE(n->twin && r.te->twin);
        const int at_w = n->twin->revedge ? 0 : 1;
        kv_te_crv_end_pt((KV_OB*)n->twin->pedge, at_w, P);
        EXPECT_EQ(P[0], r.uv_twin[0]);
        EXPECT_EQ(P[1], r.uv_twin[1]);
    }
    for (KV_SHELL* sh : {A, B})
        for (KV_FACE* f : faces_of(sh->face0)) {
            EXPECT_LT(loop_gap(f), 1e-14);
            EXPECT_TRUE(kvtest::face_checks(f));
            EXPECT_EQ(kv_check((KV_OB*)f), 0);
            for (KV_BOUNDARY* b : kvtest::bnds_of(f))
                for (KV_TEDGE* te : kvtest::edges_of(b)) EXPECT_LT(pcrv_gap(te), 1e-12);
        }
    // The list ends re-pointed from the old edges at the parts: a start at
    // each record from the group's edge and an end from its twin, one face
    // record per holder.
    for (KV_TEFXD_HEAD* h : {h1, h2}) {
        KV_FACE_TEDLS* fr = static_cast<KV_FACE_TEDLS*>(kv_alloc_zero(1, sizeof(KV_FACE_TEDLS)));
        fr->next = fr->prev = fr;
        fr->face = A->face0;
        KV_TEDL_CHAIN** tail = &fr->chains;
        KV_TEDL_CHAIN* prev = nullptr;
        std::vector<const BoxRec*> mine;
        for (const BoxRec& r : recs) {
            if (kv_tefxd_group_find(r.te, h) == nullptr) continue;
            mine.push_back(&r);
            KV_TEDL* d = kv_bld_tedl(nullptr, nullptr, r.rec->id, r.rec->id, nullptr, 0, 0, 0, 0);
            d->next = d->prev = nullptr;
            d->ote0 = r.te;
            d->t0 = r.rec->t + 1e-9;
            d->ote1 = r.te->twin;
            d->t1 = r.rec->t;
            KV_TEDL_CHAIN* c = static_cast<KV_TEDL_CHAIN*>(kv_alloc_zero(1, sizeof(KV_TEDL_CHAIN)));
            c->first = c->last = d;
            c->prev = prev;
            *tail = c;
            tail = &c->next;
            prev = c;
        }
        EXPECT_EQ(mine.size(), 3u);
        kv_segs_chain(h, &fr, &st);
        EXPECT_EQ(st, 0);
        size_t i = 0;
        for (KV_TEDL_CHAIN* c = fr->chains; c; c = c->next, ++i) {
            EXPECT_EQ(c->first->ote0, mine[i]->rec->te_end);
            EXPECT_EQ(c->first->ote1, mine[i]->rec->te_end->twin);
        }
        kv_free_face_tedls(&fr, 0);
    }
    kv_free_tefxd(&h1);
    kv_free_tefxd(&h2);
    kvtest::del(A);
    kvtest::del(B);
}

// Length of the edge's 3-D curve: chord sums over n and 2n pieces,
// extrapolated (the chord sum's error falls with the square of the step).
double edge_length(KV_TEDGE* te)
{
    KV_OB* c = kv_te_edge(te);
    double d[2];
    if (!c || kv_domain(c, d) != 0) return 0;
    auto chords = [&](int n) {
        double prev[3], len = 0;
        kv_eval1_0(d[0], c, prev);
        for (int i = 1; i <= n; ++i) {
            double P[3];
            kv_eval1_0(d[0] + (d[1] - d[0]) * i / n, c, P);
            len += dist3(prev, P);
            std::copy(P, P + 3, prev);
        }
        return len;
    };
    return (4 * chords(4000) - chords(2000)) / 3;
}

double shell_edge_length(KV_SHELL* sh)
{
    double len = 0;
    for (KV_FACE* f : faces_of(sh->face0))
        for (KV_BOUNDARY* b : kvtest::bnds_of(f))
            for (KV_TEDGE* te : kvtest::edges_of(b)) len += edge_length(te);
    return len;
}

// The worst ratio, over the shell's edges, of the gap between the 3-D
// curve and the surface at the p-curve's point of the same parameter (200
// samples an edge) to the edge's own tolerances.
double worst_gap_over_tol(KV_SHELL* sh)
{
    double worst = 0;
    for (KV_FACE* f : faces_of(sh->face0))
        for (KV_BOUNDARY* b : kvtest::bnds_of(f))
            for (KV_TEDGE* te : kvtest::edges_of(b)) {
                KV_OB* c = kv_te_edge(te);
                double d[2];
                kv_domain((KV_OB*)te->pedge, d);
                for (int i = 0; i <= 200; ++i) {
                    const double t = d[0] + (d[1] - d[0]) * i / 200;
                    double uv[2], S[3], C[3];
                    kv_eval1_0(t, (KV_OB*)te->pedge, uv);
                    kv_eval_srf_pt(uv[0], uv[1], f->srf, S);
                    if (kv_eval1_0(te->revedge ? -t : t, c, C) < 0) return 1e300;
                    worst = std::max(worst, dist3(S, C) / std::max(te->e_tol + te->pe_tol, kv_tol_dist));
                }
            }
    return worst;
}

// The point where the edge starts (at 0) or ends (1) as it runs: on its
// 3-D curve, or in its face's parameters (a p-curve always runs with its
// edge; the 3-D curve runs against a reversed one).
void run_end(KV_TEDGE* te, int at, bool uv, double* P)
{
    const int crv_end = !uv && te->revedge ? 1 - at : at;
    kv_te_crv_end_pt(uv ? (KV_OB*)te->pedge : kv_te_edge(te), crv_end, P);
}

// A box across a ball of radius 1 about the origin (two faces meeting
// along a seam of circular arcs): the box's three edges from its corner
// inside the ball cross the sphere where a closed form says, and the ball's
// seam crosses the box's faces.  Every record lies on the sphere and on the
// other shell's face it was found on; every edge is split at its records,
// the parts meeting exactly at the record's point and (u, v) on both sides;
// each shell keeps its edges' total length and gains two edges a record
// (the edge and its twin); every face still passes the checks, its
// p-curves no farther from their edges than before.
TEST(SegsLinkEdges, ABoxAcrossABallSplitsBothShellsAtTheirRecords)
{
    kv_init();
    const double c[3] = {0.1, 0.2, 0.3};
    KV_SHELL* ball = kv_sphere_shell(nullptr, 1);
    KV_SHELL* B = box(c[0], c[1], c[2], 2);
    ASSERT_TRUE(ball && B);
    const int edges[2] = {count_edges(ball), count_edges(B)};
    const double length[2] = {shell_edge_length(ball), shell_edge_length(B)};
    ASSERT_LE(worst_gap_over_tol(ball), 1) << "the fixture's p-curves within their tolerances";
    KV_TEFXD_HEAD* h1 = kv_bld_tefxd_head(nullptr);
    KV_TEFXD_HEAD* h2 = kv_bld_tefxd_head(nullptr);
    int s1 = 0, s2 = 0, counter = 0;
    kv_x_te_faces((KV_OB*)ball, (KV_OB*)B, 0, 1, h1, &s1);
    kv_x_te_faces((KV_OB*)B, (KV_OB*)ball, 0, 1, h2, &s2);
    ASSERT_EQ(s1, 0);
    ASSERT_EQ(s2, 0);
    kv_segs_sort_on_edge(h1, h2);
    KV_FPSEG_SET** sets = kv_bld_fpsegs_head(nullptr);
    ASSERT_EQ(kv_segs_build_te(h1, h2, &counter, sets, 1), 0);
    kv_free_fpsegs(&sets);
    std::vector<BoxRec> recs[2];
    for (int k = 0; k < 2; ++k)
        for (KV_TEFXD_GROUP* g : kvtest::ring((k == 0 ? h1 : h2)->groups))
            for (KV_TEFXD* r : kvtest::ring(g->recs))
                if (r->id > 0)
                    recs[k].push_back({g->te, r, {r->pt[0], r->pt[1], r->pt[2]},
                                       {r->uv[0], r->uv[1]}, {r->uv_twin[0], r->uv_twin[1]}});
    // The box's edges from its corner meet the sphere once each; nothing
    // else of the box is inside the ball.
    ASSERT_EQ(recs[1].size(), 3u);
    for (int axis = 0; axis < 3; ++axis) {
        double want[3] = {c[0], c[1], c[2]};
        want[axis] = std::sqrt(1 - (c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) + c[axis] * c[axis]);
        int found = 0;
        for (const BoxRec& r : recs[1]) found += dist3(r.pt, want) < 1e-9;
        EXPECT_EQ(found, 1) << "axis " << axis;
    }
    // The seam enters and leaves the box's corner region through its faces.
    ASSERT_GE(recs[0].size(), 2u);
    EXPECT_EQ(recs[0].size() % 2, 0u);
    for (const BoxRec& r : recs[0]) {
        EXPECT_NEAR(std::sqrt(r.pt[0] * r.pt[0] + r.pt[1] * r.pt[1] + r.pt[2] * r.pt[2]), 1, 1e-9);
        double face = 1e300;
        for (int axis = 0; axis < 3; ++axis) face = std::min(face, std::fabs(r.pt[axis] - c[axis]));
        EXPECT_LT(face, 1e-9) << "on a face of the box through its corner";
        for (int axis = 0; axis < 3; ++axis) EXPECT_GE(r.pt[axis], c[axis] - 1e-9);
    }
    int st = 0;
    kv_segs_link_edges(h1, &st);
    kv_segs_link_edges(h2, &st);
    EXPECT_EQ(st, 0);
    KV_SHELL* shells[2] = {ball, B};
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(count_edges(shells[k]), edges[k] + 2 * static_cast<int>(recs[k].size())) << k;
        EXPECT_NEAR(shell_edge_length(shells[k]), length[k], 1e-10 * length[k]) << k;
        EXPECT_LE(worst_gap_over_tol(shells[k]), 1) << k;
        // An edge with several records is split at each: the part ending at
        // a record is its te_end, and the next edge of the loop starts there.
        for (const BoxRec& r : recs[k]) {
            KV_TEDGE* n = r.rec->te_end;
            ASSERT_TRUE(n && n->next && n->twin && n->next->twin) << k;
            double P[3], Q[3];
            run_end(n, 1, false, P);
            run_end(n->next, 0, false, Q);
            EXPECT_LT(dist3(P, r.pt), 1e-15) << k;
            EXPECT_EQ(dist3(P, Q), 0) << k;
            run_end(n, 1, true, P);
            run_end(n->next, 0, true, Q);
            EXPECT_NEAR(P[0], r.uv[0], 1e-15) << k;
            EXPECT_NEAR(P[1], r.uv[1], 1e-15) << k;
            EXPECT_EQ(P[0], Q[0]) << k;
            EXPECT_EQ(P[1], Q[1]) << k;
            // The twins meet at the record's (u, v) on the other face.
            run_end(n->twin, 0, true, P);
            run_end(n->next->twin, 1, true, Q);
            EXPECT_NEAR(P[0], r.uv_twin[0], 1e-15) << k;
            EXPECT_NEAR(P[1], r.uv_twin[1], 1e-15) << k;
            EXPECT_EQ(P[0], Q[0]) << k;
            EXPECT_EQ(P[1], Q[1]) << k;
        }
        for (KV_FACE* f : faces_of(shells[k]->face0)) {
            EXPECT_LT(loop_gap(f), 1e-12) << k;
            EXPECT_TRUE(kvtest::face_checks(f)) << k;
            EXPECT_EQ(kv_check((KV_OB*)f), 0) << k;
        }
    }
    kv_free_tefxd(&h1);
    kv_free_tefxd(&h2);
    kvtest::del(ball);
    kvtest::del(B);
}

// ---------------------------------------------------------------------------
// Re-pointing on a hand-made holder.

TEST(SegsChain, NearestRecordWithTheIdAndTheTwoErrors)
{
    kv_init();
    PairFixture fx(false);
    KV_TEFXD_HEAD* h = kv_bld_tefxd_head(nullptr);
    KV_TEFXD_GROUP* g = kv_tefxd_group_get(fx.a1, h);
    // Three records with id 5 (t 0.2, 0.4, 0.6) and one with id 6; te_end
    // set by hand to tell them apart.
    KV_TEDGE* marks[4];
    const double ts[4] = {0.25, 0.5, 0.75, 0.875};
    const int ids[4] = {5, 5, 5, 6};
    std::vector<KV_TEDGE*> owned;
    for (int i = 0; i < 4; ++i) {
        const double a[2] = {0, 0}, b[2] = {1, 1};
        marks[i] = kvtest::line_edge(a, b, nullptr);
        marks[i]->twin = kvtest::line_edge(a, b, nullptr);
        owned.push_back(marks[i]);
        owned.push_back(marks[i]->twin);
        const double xy[2] = {1, ts[i]};
        KV_TEFXD* r = rec_at(ids[i], xy, ts[i], ts[i], -ts[i]);
        r->te_end = marks[i];
        if (g->recs) {
            r->next = g->recs;
            r->prev = g->recs->prev;
            g->recs->prev->next = r;
            g->recs->prev = r;
        } else {
            g->recs = r;
        }
    }
    struct Row {
        double t;
        int id;
        bool from_twin;
        int want;  // index into marks; -1 error
        int code;
    };
    const Row rows[] = {
        {0.55, 5, false, 1, 0},   // nearest
        {0.375, 5, false, 0, 0},  // a tie keeps the first
        {0.9, 5, false, 2, 0},    {0.1, 6, false, 3, 0},
        {0.55, 5, true, 1, 0},    // from the twin without a curve: te_end's twin
        {0.5, 7, false, -1, 63581},
    };
    for (const Row& r : rows) {
        KV_FACE_TEDLS* fr = static_cast<KV_FACE_TEDLS*>(kv_alloc_zero(1, sizeof(KV_FACE_TEDLS)));
        fr->next = fr->prev = fr;
        KV_TEDL_CHAIN* c = static_cast<KV_TEDL_CHAIN*>(kv_alloc_zero(1, sizeof(KV_TEDL_CHAIN)));
        fr->chains = c;
        KV_TEDL* d = kv_bld_tedl(nullptr, nullptr, 1, r.id, nullptr, 0, 0, 0, 0);
        d->next = d->prev = nullptr;
        c->first = c->last = d;
        d->ote1 = r.from_twin ? fx.b3 : fx.a1;
        d->t1 = r.t;
        HookGuard hook;
        int st = 0;
        kv_segs_chain(h, &fr, &st);
        if (r.want >= 0) {
            EXPECT_EQ(st, 0) << r.t;
            EXPECT_EQ(d->ote1, r.from_twin ? marks[r.want]->twin : marks[r.want]) << r.t;
        } else {
            ASSERT_EQ(codes_seen.size(), 1u);
            EXPECT_EQ(codes_seen[0], r.code);
        }
        kv_free_face_tedls(&fr, 0);
    }
    // An edge with no group.
    {
        KV_FACE_TEDLS* fr = static_cast<KV_FACE_TEDLS*>(kv_alloc_zero(1, sizeof(KV_FACE_TEDLS)));
        fr->next = fr->prev = fr;
        KV_TEDL_CHAIN* c = static_cast<KV_TEDL_CHAIN*>(kv_alloc_zero(1, sizeof(KV_TEDL_CHAIN)));
        fr->chains = c;
        KV_TEDL* d = kv_bld_tedl(nullptr, nullptr, 5, 5, nullptr, 0, 0, 0, 0);
        d->next = d->prev = nullptr;
        c->first = c->last = d;
        d->ote0 = kvtest::edges_of(fx.A->ob)[0];
        HookGuard hook;
        int st = 0;
        kv_segs_chain(h, &fr, &st);
        EXPECT_EQ(st, 6358);
        ASSERT_EQ(codes_seen.size(), 1u);
        EXPECT_EQ(codes_seen[0], 63582);
        kv_free_face_tedls(&fr, 0);
    }
    for (KV_TEDGE* te : owned) {
        te->twin = nullptr;
        KV_OB* o = te;
        kv_delete(&o);
    }
    kv_free_tefxd(&h);
}

// ---------------------------------------------------------------------------
// Chains spliced into faces.

// One chain of straight pieces through the points (u, v) (or a given edge
// run), its ends on the given boundary edges.
KV_TEDL_CHAIN* line_chain(const std::vector<double>& uv, KV_TEDGE* ote0, KV_TEDGE* ote1, int id0,
                          int id1)
{
    KV_TEDL_CHAIN* c = static_cast<KV_TEDL_CHAIN*>(kv_alloc_zero(1, sizeof(KV_TEDL_CHAIN)));
    const size_t n = uv.size() / 2 - 1;
    for (size_t i = 0; i < n; ++i) {
        KV_TEDGE* te = kvtest::line_edge(&uv[2 * i], &uv[2 * i + 2], nullptr);
        te->next = te->prev = nullptr;
        KV_TEDL* d = kv_bld_tedl(nullptr, nullptr, i == 0 ? id0 : 100 + static_cast<int>(i),
                                 i + 1 == n ? id1 : 101 + static_cast<int>(i), te, 0, 0, 0, 0);
        d->next = d->prev = nullptr;
        if (c->last) {
            c->last->next = d;
            d->prev = c->last;
            c->last->te->next = te;
            te->prev = c->last->te;
        } else {
            c->first = d;
        }
        c->last = d;
    }
    c->first->ote0 = ote0;
    c->last->ote1 = ote1;
    return c;
}

// A closed chain of one edge: the circle of radius r about (cx, cy),
// counter-clockwise unless cw.
KV_TEDL_CHAIN* circle_chain(double cx, double cy, double r, bool cw)
{
    const double C2[2] = {cx, cy}, C3[3] = {cx, cy, 0}, N[3] = {0, 0, 1};
    int e1 = 0, e2 = 0;
    KV_CURVE* p = kv_crv_from_bs(kv_bs_circle_cr(C2, r, N, 2, &e1));
    KV_CURVE* e = kv_crv_from_bs(kv_bs_circle_cr(C3, r, N, 3, &e2));
    if (cw) {
        kv_te_crv_negate((KV_OB*)p);
        kv_te_crv_negate((KV_OB*)e);
    }
    KV_TEDGE* te = kv_bld_tedge(nullptr, nullptr, nullptr, (KV_OB*)e, 0, 0, -1, 0, p, 0, nullptr);
    te->next = te->prev = nullptr;
    KV_TEDL_CHAIN* c = static_cast<KV_TEDL_CHAIN*>(kv_alloc_zero(1, sizeof(KV_TEDL_CHAIN)));
    c->first = c->last = kv_bld_tedl(nullptr, nullptr, 9, 9, te, 0, 0, 0, 0);
    c->first->next = c->first->prev = nullptr;
    return c;
}

KV_FACE_TEDLS* face_rec(KV_FACE* f, std::vector<KV_TEDL_CHAIN*> chains)
{
    KV_FACE_TEDLS* fr = static_cast<KV_FACE_TEDLS*>(kv_alloc_zero(1, sizeof(KV_FACE_TEDLS)));
    fr->next = fr->prev = fr;
    fr->face = f;
    KV_TEDL_CHAIN* prev = nullptr;
    for (KV_TEDL_CHAIN* c : chains) {
        c->prev = prev;
        if (prev) prev->next = c;
        else fr->chains = c;
        prev = c;
    }
    return fr;
}

// The edge of the face's loops that starts at (u, v).
KV_TEDGE* edge_from(KV_FACE* f, double u, double v)
{
    for (KV_BOUNDARY* b : kvtest::bnds_of(f))
        for (KV_TEDGE* te : kvtest::edges_of(b)) {
            double P[2];
            kv_eval1_0(0, (KV_OB*)te->pedge, P);
            if (std::hypot(P[0] - u, P[1] - v) < 1e-12) return te;
        }
    return nullptr;
}
KV_TEDGE* edge_to(KV_FACE* f, double u, double v)
{
    for (KV_BOUNDARY* b : kvtest::bnds_of(f))
        for (KV_TEDGE* te : kvtest::edges_of(b)) {
            double P[2];
            kv_eval1_0(1, (KV_OB*)te->pedge, P);
            if (std::hypot(P[0] - u, P[1] - v) < 1e-12) return te;
        }
    return nullptr;
}

// A face on the plane (u, v, 0) over [0, 1]^2 bounded by the polygon (with
// vertices at the cut points), and holes.
KV_FACE* square_face(const std::vector<double>& outer, const std::vector<double>& hole = {})
{
    KV_FACE* f = kv_bld_face(nullptr, nullptr, nullptr, kvtest::plane_srf(0, 1, 0, 1), 0, 0,
                             nullptr);
    kvtest::polygon_bnd(outer, 0, f);
    if (!hole.empty()) kvtest::polygon_bnd(hole, 1, f);
    return f;
}

void expect_sound(KV_FACE* f, const char* what)
{
    EXPECT_LT(loop_gap(f), 1e-12) << what;
    EXPECT_TRUE(kvtest::face_checks(f)) << what;
    EXPECT_EQ(kv_check((KV_OB*)f), 0) << what;
}

struct AreaRow {
    const char* what;
    int faces;
    double area;  // of each face, in ring order from the given face
    double cx;    // centroid u of the given face
};

TEST(FaceApplyChains, AreasOfTheCutFacesAgainstClosedForms)
{
    kv_init();
    const std::vector<double> cut_half = {0, 0, 0.5, 0, 1, 0, 1, 1, 0.5, 1, 0, 1};
    const std::vector<double> two_cuts = {0, 0, 0.3, 0, 0.7, 0, 1, 0, 1, 1, 0.7, 1, 0.3, 1, 0, 1};
    const std::vector<double> to_hole_outer = cut_half;
    const std::vector<double> to_hole_hole = {0.4, 0.4, 0.4, 0.6, 0.5, 0.6,
                                              0.6, 0.6, 0.6, 0.4, 0.5, 0.4};
    const double pi16 = M_PI / 16;
    for (int k = 0; k < 7; ++k) {
        KV_FACE* f = nullptr;
        std::vector<KV_TEDL_CHAIN*> chains;
        AreaRow want{};
        switch (k) {
        case 0:
            f = square_face(cut_half);
            chains = {line_chain({0.5, 0, 0.5, 1}, edge_to(f, 0.5, 0), edge_from(f, 0.5, 1), 1, 2)};
            want = {"edge to edge upwards keeps the left half", 1, 0.5, 0.25};
            break;
        case 1:
            f = square_face(cut_half);
            chains = {line_chain({0.5, 1, 0.5, 0.5, 0.5, 0}, edge_to(f, 0.5, 1),
                                 edge_from(f, 0.5, 0), 2, 1)};
            want = {"edge to edge downwards keeps the right half", 1, 0.5, 0.75};
            break;
        case 2:
            f = square_face(cut_half);
            chains = {circle_chain(0.5, 0.5, 0.25, false)};
            want = {"a counter-clockwise circle keeps the disc", 1, pi16, 0.5};
            break;
        case 3:
            f = square_face(cut_half);
            chains = {circle_chain(0.5, 0.5, 0.25, true)};
            want = {"a clockwise circle makes a hole", 1, 1 - pi16, 0.5};
            break;
        case 4:
            f = square_face(to_hole_outer, to_hole_hole);
            chains = {line_chain({0.5, 0, 0.5, 0.4}, edge_to(f, 0.5, 0), edge_from(f, 0.5, 0.4), 1,
                                 2),
                      line_chain({0.5, 0.6, 0.5, 1}, edge_to(f, 0.5, 0.6), edge_from(f, 0.5, 1), 3,
                                 4)};
            // Left of x = 0.5 less the hole's left half.
            want = {"cuts from the outer loop to a hole and back", 1, 0.5 - 0.02,
                    (0.5 * 0.25 - 0.02 * 0.45) / 0.48};
            break;
        case 5:
            f = square_face(two_cuts);
            chains = {line_chain({0.3, 0, 0.3, 1}, edge_to(f, 0.3, 0), edge_from(f, 0.3, 1), 1, 2),
                      line_chain({0.7, 1, 0.7, 0}, edge_to(f, 0.7, 1), edge_from(f, 0.7, 0), 3, 4)};
            want = {"two cuts in one face", 2, 0.3, -1};
            break;
        case 6:
            f = square_face(cut_half);
            chains = {line_chain({0.5, 0, 0.5, 1}, edge_to(f, 0.5, 0), edge_from(f, 0.5, 1), 1, 2),
                      circle_chain(0.25, 0.5, 0.1, true)};
            want = {"a cut and a hole on the kept side", 1, 0.5 - M_PI * 0.01, 0.25};
            break;
        }
        KV_FACE_TEDLS* fr = face_rec(f, chains);
        KV_BOUNDARY* hole = k == 4 ? f->ob->next : nullptr;
        HookGuard hook;
        int st = 0;
        kv_face_apply_chains(&fr, &st);
        EXPECT_EQ(st, 0) << want.what << " " << (codes_seen.empty() ? 0 : codes_seen[0]);
        // The cut hole's record is reused for the new loop.
        if (hole) {
            EXPECT_EQ(f->ob, hole);
            EXPECT_EQ(f->ob->btype, 0);
        }
        // Every TEDL let go of its edge: the records free without them.
        for (KV_TEDL_CHAIN* c : chains)
            for (KV_TEDL* d = c->first; d; d = d == c->last ? nullptr : d->next)
                EXPECT_EQ(d->te, nullptr) << want.what;
        kv_free_face_tedls(&fr, 0);
        std::vector<KV_FACE*> got = f->next ? kvtest::ring(f) : std::vector<KV_FACE*>{f};
        EXPECT_EQ(static_cast<int>(got.size()), want.faces) << want.what;
        double total = 0;
        for (KV_FACE* g : got) {
            const Moments m = green(g);
            EXPECT_NEAR(m.a, want.area, 1e-6) << want.what;
            total += m.a;
            expect_sound(g, want.what);
        }
        EXPECT_NEAR(total, want.faces * want.area, 1e-6);
        if (want.cx >= 0) {
            const Moments m = green(f);
            EXPECT_NEAR(m.mx / m.a, want.cx, 1e-6) << want.what;
        } else {
            // One strip on each side.
            const Moments a = green(got[0]), b = green(got[1]);
            EXPECT_NEAR(std::min(a.mx / a.a, b.mx / b.a), 0.15, 1e-9);
            EXPECT_NEAR(std::max(a.mx / a.a, b.mx / b.a), 0.85, 1e-9);
        }
        if (k == 3) {
            EXPECT_EQ(kvtest::bnds_of(f).size(), 2u);
        }
        for (KV_FACE* g : got) {
            KV_OB* o = g;
            if (g->next) {
                g->next = g->prev = g;
            }
            kv_delete(&o);
        }
    }
}

// A straight chain whose ends miss the straight boundary edges by a gap:
// the boundary edges' ends move onto the chain's (the chain stays) and
// their tolerances, and their twins', grow by the gap.
TEST(FaceApplyChains, StraightJointsMoveTheBoundaryEdge)
{
    kv_init();
    for (double gap : {3e-6, 1e-9}) {
        PairFixture fx(false, {0, 0, 0.5, 0, 1, 0, 1, 1, 0.5, 1, 0, 1});
        KV_FACE* A = fx.A;
        KV_TEDGE* o0 = edge_to(A, 0.5, 0);
        KV_TEDGE* o1 = edge_from(A, 0.5, 1);
        // Twins for the two boundary edges, to see their tolerances.
        const double p[2] = {0, 0}, q[2] = {1, 1};
        KV_TEDGE* w0 = kvtest::line_edge(p, q, nullptr);
        KV_TEDGE* w1 = kvtest::line_edge(p, q, nullptr);
        o0->twin = w0;
        w0->twin = o0;
        o1->twin = w1;
        w1->twin = o1;
        KV_TEDL_CHAIN* c = line_chain({0.5 + gap, 0, 0.5 + gap, 1}, o0, o1, 1, 2);
        KV_TEDGE* cut = c->first->te;
        KV_FACE_TEDLS* fr = face_rec(A, {c});
        int st = 0;
        kv_face_apply_chains(&fr, &st);
        EXPECT_EQ(st, 0);
        kv_free_face_tedls(&fr, 0);
        double P[3];
        kv_te_crv_end_pt(kv_te_edge(o0), 1, P);
        EXPECT_EQ(P[0], 0.5 + gap);
        kv_te_crv_end_pt(kv_te_edge(o1), 0, P);
        EXPECT_EQ(P[0], 0.5 + gap);
        kv_te_crv_end_pt(kv_te_edge(cut), 0, P);
        EXPECT_EQ(P[0], 0.5 + gap);
        const double want = std::max(gap, kv_tol_dist);
        for (KV_TEDGE* x : {o0, o1, w0, w1}) {
            EXPECT_NEAR(x->e_tol, want, 1e-15) << gap;
            EXPECT_NEAR(x->pe_tol, want, 1e-15) << gap;
        }
        EXPECT_EQ(cut->e_tol, 0);
        o0->twin = o1->twin = nullptr;
        for (KV_TEDGE* x : {w0, w1}) {
            x->twin = nullptr;
            KV_OB* o = x;
            kv_delete(&o);
        }
    }
}

// Faces across discarded edges go, with the faces they reach; a face across
// a kept edge stays.
TEST(FaceApplyChains, FacesAcrossDiscardedEdgesAreDeleted)
{
    kv_init();
    const std::vector<double> cut_a = {0, 0, 0.5, 0, 1, 0, 1, 1, 0.5, 1, 0, 1};
    struct Row {
        const char* what;
        int kind;  // 0 keep the left half, 1 keep the right half, 2 a disc, 3 a hole
        size_t faces_left;
    };
    const Row rows[] = {{"the half away from the shared edge", 0, 1},
                        {"the half along the shared edge", 1, 2},
                        {"a disc inside", 2, 1},
                        {"a hole inside", 3, 2}};
    for (const Row& r : rows) {
        PairFixture fx(false, cut_a);
        KV_FACE* A = fx.A;
        KV_TEDL_CHAIN* c = nullptr;
        if (r.kind == 0) c = line_chain({0.5, 0, 0.5, 1}, edge_to(A, 0.5, 0), edge_from(A, 0.5, 1), 1, 2);
        if (r.kind == 1)
            c = line_chain({0.5, 1, 0.5, 0}, edge_to(A, 0.5, 1), edge_from(A, 0.5, 0), 2, 1);
        if (r.kind >= 2) c = circle_chain(0.5, 0.5, 0.25, r.kind == 3);
        KV_FACE_TEDLS* fr = face_rec(A, {c});
        int st = 0;
        kv_face_apply_chains(&fr, &st);
        EXPECT_EQ(st, 0) << r.what;
        kv_free_face_tedls(&fr, 0);
        EXPECT_EQ(faces_of(fx.sh->face0).size(), r.faces_left) << r.what;
        EXPECT_EQ(fx.sh->face0, A) << r.what;
        if (r.faces_left == 2) {
            EXPECT_EQ(fx.a1->twin, fx.b3);
        }
        expect_sound(A, r.what);
    }
}

TEST(FaceApplyChains, BrokenChainsAre6125)
{
    kv_init();
    const std::vector<double> cut_half = {0, 0, 0.5, 0, 1, 0, 1, 1, 0.5, 1, 0, 1};
    struct Row {
        const char* what;
        int kind;
        int code;
    };
    const Row rows[] = {{"a start on the boundary without an end", 0, 61252},
                        {"an end without a start", 1, 61252},
                        {"a closed chain whose ends are different vertices", 2, 61252},
                        {"two chains from one edge: a spliced run cut off again", 3, 61259}};
    for (const Row& r : rows) {
        KV_FACE* f = square_face(cut_half);
        std::vector<KV_TEDL_CHAIN*> chains = {
            line_chain({0.5, 0, 0.5, 1}, edge_to(f, 0.5, 0), edge_from(f, 0.5, 1), 1, 2)};
        KV_TEDL_CHAIN* c = chains[0];
        if (r.kind == 0) c->last->ote1 = nullptr;
        if (r.kind == 1) c->first->ote0 = nullptr;
        if (r.kind == 2) c->first->ote0 = c->last->ote1 = nullptr;
        if (r.kind == 3)
            chains.push_back(
                line_chain({0.5, 0, 0.5, 1}, edge_to(f, 0.5, 0), edge_from(f, 0.5, 1), 1, 2));
        KV_FACE_TEDLS* fr = face_rec(f, chains);
        HookGuard hook;
        int st = 0;
        kv_face_apply_chains(&fr, &st);
        EXPECT_EQ(st, 6125) << r.what;
        ASSERT_FALSE(codes_seen.empty()) << r.what;
        EXPECT_EQ(codes_seen.back(), r.code) << r.what;
        // Refused before anything changed.
        if (r.kind < 3) {
            EXPECT_EQ(kvtest::edges_of(f->ob).size(), 6u) << r.what;
            expect_sound(f, r.what);
        }
        EXPECT_TRUE(kvtest::face_checks(f)) << r.what;
        kv_free_face_tedls(&fr, 1);
        kvtest::del(f);
    }
}

// ---------------------------------------------------------------------------
// Two shells' faces made one shell.

KV_SHELL* sheet(double x0)
{
    KV_FACE* f = kv_bld_face(nullptr, nullptr, nullptr, kvtest::plane_srf(x0, x0 + 1, 0, 1), 0, 0,
                             nullptr);
    kvtest::polygon_bnd({x0, 0, x0 + 0.5, 0, x0 + 1, 0, x0 + 1, 1, x0 + 0.5, 1, x0, 1}, 0, f);
    f->next = f->prev = f;
    return kv_bld_shell(nullptr, nullptr, nullptr, 0, f);
}

KV_FACE_TEDLS* half_cut(KV_SHELL* sh, double x0)
{
    KV_FACE* f = sh->face0;
    return face_rec(f, {line_chain({x0 + 0.5, 0, x0 + 0.5, 1}, edge_to(f, x0 + 0.5, 0),
                                   edge_from(f, x0 + 0.5, 1), 1, 2)});
}

TEST(ShMergeSplitFaces, BothShellsFacesInOneNewShell)
{
    kv_init();
    KV_SHELL* A = sheet(0);
    KV_SHELL* B = sheet(3);
    KV_FACE* fa = A->face0;
    KV_FACE* fb = B->face0;
    KV_FACE_TEDLS* ra = half_cut(A, 0);
    KV_FACE_TEDLS* rb = half_cut(B, 3);
    int st = 0;
    KV_SHELL* S = kv_sh_merge_split_faces(A, B, &ra, &rb, &st);
    ASSERT_TRUE(S);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(A->face0, nullptr);
    EXPECT_EQ(B->face0, nullptr);
    const std::vector<KV_FACE*> fs = faces_of(S->face0);
    ASSERT_EQ(fs.size(), 2u);
    EXPECT_EQ(fs[0], fa);
    EXPECT_EQ(fs[1], fb);
    for (KV_FACE* f : fs) {
        EXPECT_EQ(f->owner, S);
        EXPECT_NEAR(green(f).a, 0.5, 1e-12);
    }
    // The box holds both kept halves (the faces' surfaces are cut to
    // windows round their loops, not to the loops).
    ASSERT_TRUE(S->box);
    EXPECT_NEAR(S->box->min[0], 0, 1e-9);
    EXPECT_GE(S->box->max[0], 3.5);
    EXPECT_LT(S->box->max[0], 4);
    EXPECT_EQ(kv_check((KV_OB*)S), 0);
    kv_free_face_tedls(&ra, 0);
    kv_free_face_tedls(&rb, 0);
    kvtest::del(S);
    kvtest::del(A);
    kvtest::del(B);
}

TEST(ShMergeSplitFaces, NothingToSpliceAndShellsWithoutFaces)
{
    kv_init();
    KV_SHELL* A = sheet(0);
    KV_SHELL* B = sheet(3);
    {
        KV_FACE_TEDLS *ra = nullptr, *rb = nullptr;
        int st = 0;
        EXPECT_EQ(kv_sh_merge_split_faces(A, B, &ra, &rb, &st), nullptr);
        EXPECT_EQ(st, 0);
        EXPECT_TRUE(A->face0 && B->face0);
    }
    // B without faces: A is cut all the same, then 6124/1 frees the lists.
    KV_SHELL* E = kv_bld_shell(nullptr, nullptr, nullptr, 0, nullptr);
    {
        KV_FACE_TEDLS* ra = half_cut(A, 0);
        KV_FACE_TEDLS* rb = nullptr;
        HookGuard hook;
        int st = 0;
        EXPECT_EQ(kv_sh_merge_split_faces(A, E, &ra, &rb, &st), nullptr);
        EXPECT_EQ(st, 6124);
        ASSERT_EQ(codes_seen.size(), 1u);
        EXPECT_EQ(codes_seen[0], 61241);
        EXPECT_EQ(ra, nullptr);
        EXPECT_NEAR(green(A->face0).a, 0.5, 1e-12);
    }
    // A failure while splicing returns at once: B's list untouched.
    {
        KV_FACE_TEDLS* ra = half_cut(B, 3);
        ra->chains->last->ote1 = nullptr;
        KV_FACE_TEDLS* rb = half_cut(A, 0);
        int st = 0;
        EXPECT_EQ(kv_sh_merge_split_faces(B, A, &ra, &rb, &st), nullptr);
        EXPECT_EQ(st, 6125);
        EXPECT_TRUE(rb->chains->first->te);
        kv_free_face_tedls(&ra, 1);
        kv_free_face_tedls(&rb, 1);
    }
    kvtest::del(A);
    kvtest::del(B);
    kvtest::del(E);
}

}  // namespace segs_link_test
