// Side-2 segment ends where faces of two shells coincide, and the small
// tangent-plane tests beside them.  Truth: the boxes' corners (the
// stretches of the first box's face edges lying on the second box's
// coincident face, in closed form) and plane geometry for the tests.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "kv/construct/kv_err_hook.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/face/kv_segs_coinc.h"
#include "kv/intersect/face/kv_segs_te.h"
#include "kv/intersect/face/kv_tan_pl.h"
#include "kv/intersect/face/kv_te_seg.h"
#include "kv/intersect/face/kv_tefxd.h"
#include "kv/intersect/face/kv_x_te_faces.h"
#include "kv/intersect/face/kv_xff_util.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_access.h"
#include "kv/topology/kv_pt_class.h"
#include "kv_test_util.h"
#include "segs_fixtures.h"

namespace segs_coinc_test {

using segs_fixtures::Built;
using segs_fixtures::build;
using segs_fixtures::dist3;
using segs_fixtures::Proj;
using segs_fixtures::project;

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross3(const double* a, const double* b, double* c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

struct Box {
    double lo[3], hi[3];
};

KV_SHELL* make_box(const Box& b)
{
    const double D[3] = {b.hi[0] - b.lo[0], b.hi[1] - b.lo[1], b.hi[2] - b.lo[2]};
    KV_SHELL* s = nullptr;
    EXPECT_EQ(kv_block_corner_diag(b.lo, D, &s), 0);
    return s;
}

// The face of the shell holding P with outward normal n.
KV_FACE* face_with_normal(KV_SHELL* sh, const double* P, const double* n)
{
    for (KV_FACE* f : kvtest::ring(sh->face0)) {
        const Proj p = project(f, P);
        if (p.gap > 1e-9 || p.cls == 0) continue;
        double S[3], N[3];
        kv_face_pt_nrm(p.uv[0], p.uv[1], f, S, N);
        if (dot3(N, n) > 0.999) return f;
    }
    return nullptr;
}

// An expected side-2 segment: the end of a stretch of one of A's face
// edges lying on B's coincident face, with A's travel direction there.
struct Want {
    double pt[3], tan[3], n[3];
    int stype;
    bool along;  // on B's boundary: the edges run along each other
};

// For every face plane the boxes share with the same outward normal, each
// edge of A's face rectangle (travel: n x t points into the rectangle)
// clipped to B's rectangle; a stretch of positive length gives -2 at its
// start and +2 at its end.
std::vector<Want> closed_form(const Box& A, const Box& B)
{
    std::vector<Want> out;
    for (int ax = 0; ax < 3; ++ax)
        for (int hi = 0; hi < 2; ++hi) {
            const double pa = hi ? A.hi[ax] : A.lo[ax], pb = hi ? B.hi[ax] : B.lo[ax];
            if (pa != pb) continue;
            double n[3] = {0, 0, 0};
            n[ax] = hi ? 1 : -1;
            for (int i = 0; i < 3; ++i) {
                if (i == ax) continue;
                const int j = 3 - ax - i;
                for (int side = 0; side < 2; ++side) {
                    const double cj = side ? A.hi[j] : A.lo[j];
                    if (cj < B.lo[j] || cj > B.hi[j]) continue;
                    const double a0 = std::max(A.lo[i], B.lo[i]), a1 = std::min(A.hi[i], B.hi[i]);
                    if (a1 - a0 <= 0) continue;
                    double in[3] = {0, 0, 0}, t[3] = {0, 0, 0}, c[3];
                    in[j] = side ? -1 : 1;
                    t[i] = 1;
                    cross3(n, t, c);
                    if (dot3(c, in) < 0) t[i] = -1;
                    Want w0{}, w1{};
                    for (Want* w : {&w0, &w1}) {
                        w->pt[ax] = pa;
                        w->pt[j] = cj;
                        for (int k = 0; k < 3; ++k) {
                            w->tan[k] = t[k];
                            w->n[k] = n[k];
                        }
                    }
                    w0.pt[i] = t[i] > 0 ? a0 : a1;
                    w1.pt[i] = t[i] > 0 ? a1 : a0;
                    w0.stype = -2;
                    w1.stype = 2;
                    w0.along = w1.along = cj == B.lo[j] || cj == B.hi[j];
                    out.push_back(w0);
                    out.push_back(w1);
                }
            }
        }
    return out;
}

struct Row {
    const char* name;
    Box A, B;
    size_t expected;
    int cls;  // the coincidence the records see
};

// Boxes on a shared floor (and, of the same height, a shared roof): the
// stretches of A's floor and roof edges over B's floor and roof end at
// A's corner inside B's face and where A's edges cross B's edges.  Stacked
// boxes touch with opposite normals: no side-2 segment.
TEST(SegsCoincident, BoxesSharingAFloorAgainstTheirCorners)
{
    kv_init();
    const Row rows[] = {
        {"shared floor and roof", {{0, 0, 0}, {1, 1, 1}}, {{0.5, 0.5, 0}, {1.5, 1.5, 1}}, 8, 2},
        {"shared floor, lower roof", {{0, 0, 0}, {1, 1, 1}}, {{0.5, 0.5, 0}, {1.5, 1.5, 0.75}}, 4, 2},
        {"B stacked under A", {{0, 0, 0}, {1, 1, 1}}, {{0.5, 0.5, -1}, {1.5, 1.5, 0}}, 0, -2},
        {"shared floor and front: edges along edges", {{0, 0, 0}, {1, 1, 1}},
         {{0.5, 0, 0}, {1.5, 1.5, 1.5}}, 12, 2},
        {"corner on corner, floors side by side", {{0, 0, 0}, {1, 1, 1}}, {{1, 1, 0}, {2, 2, 1}}, 0, 2},
        {"corner on corner, A in B's corner", {{0, 0, 0}, {1, 1, 1}}, {{0, 0, 0}, {1.5, 1.5, 1.5}}, 24,
         2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KV_SHELL* A = make_box(row.A);
        KV_SHELL* B = make_box(row.B);
        ASSERT_TRUE(A && B);
        {
            Built b;
            build(A, B, b);
            EXPECT_EQ(b.status1 | b.status2, 0);
            EXPECT_EQ(b.result, 0);
            // The row is not empty for want of a coincidence.
            int seen = 0;
            for (KV_TEFXD_HEAD* hd : {b.h1, b.h2})
                for (KV_TEFXD_GROUP* g : kvtest::ring(hd->groups))
                    for (KV_TEFXD* r : kvtest::ring(g->recs))
                        for (KV_TEFXD_HIT* x : kvtest::ring(r->hits))
                            if (x->tan_own == row.cls || x->tan_twin == row.cls) ++seen;
            EXPECT_GT(seen, 0);
            const std::vector<Want> want = closed_form(row.A, row.B);
            ASSERT_EQ(want.size(), row.expected);
            std::vector<int> matched(want.size(), 0);
            int wrong = 0, total = 0;
            for (KV_FPSEG_SET* s : kvtest::ring(*b.sets))
                for (KV_TE_SEG* g : kvtest::ring(s->segs)) {
                    if (g->side != 2) continue;
                    ++total;
                    const Want* hit = nullptr;
                    for (size_t k = 0; k < want.size(); ++k) {
                        const Want& w = want[k];
                        if (dist3(g->pt, w.pt) > 1e-9 || dot3(g->tan, w.tan) < 1 - 1e-9 ||
                            g->stype != w.stype || s->faceA != face_with_normal(A, w.pt, w.n) ||
                            s->faceB != face_with_normal(B, w.pt, w.n))
                            continue;
                        ++matched[k];
                        hit = &w;
                    }
                    if (!hit) {
                        ++wrong;
                        ADD_FAILURE() << "wrong at " << g->pt[0] << "," << g->pt[1] << ","
                                      << g->pt[2] << " tan " << g->tan[0] << "," << g->tan[1] << ","
                                      << g->tan[2] << " stype " << g->stype;
                        continue;
                    }
                    // Tied to A's edge at its parameter there; B's edge
                    // through the point, when given, likewise.
                    ASSERT_NE(g->teA, nullptr);
                    EXPECT_EQ(kv_te_face(g->teA), s->faceA);
                    EXPECT_EQ(g->contA, 1);
                    // Along B's edge: that edge, contB 1.
                    EXPECT_EQ(g->contB, hit->along ? 1 : 0);
                    if (hit->along) {
                        EXPECT_NE(g->teB, nullptr);
                    }
                    for (int side = 0; side < 2; ++side) {
                        KV_TEDGE* te = side == 0 ? g->teA : g->teB;
                        if (!te) continue;
                        double E[3];
                        ASSERT_GE(kv_eval_crv_pt(side == 0 ? g->tA : g->tB, kv_te_edge(te), E), 0);
                        EXPECT_LT(dist3(E, g->pt), 1e-9);
                    }
                    if (g->teB) {
                        EXPECT_EQ(kv_te_face(g->teB), s->faceB);
                    }
                    EXPECT_EQ(g->ornA, s->faceA->flipnorm);
                    EXPECT_EQ(g->ornB, s->faceB->flipnorm ? 0 : 1);
                    EXPECT_GT(g->V_idA, 0);
                    EXPECT_EQ(g->V_idA, g->V_idB);
                    // Parameter directions map onto tan; points on both.
                    for (int side = 0; side < 2; ++side) {
                        KV_FACE* f = side == 0 ? s->faceA : s->faceB;
                        const double* uv = side == 0 ? g->uvA : g->uvB;
                        const double* duv = side == 0 ? g->duvA : g->duvB;
                        double S[3], Su[3], Sv[3], W[3];
                        ASSERT_GE(kv_eval_srf_d1(uv[0], uv[1], f->srf, S, Su, Sv), 0);
                        EXPECT_LT(dist3(S, g->pt), 1e-9);
                        for (int k = 0; k < 3; ++k) W[k] = duv[0] * Su[k] + duv[1] * Sv[k];
                        const double l = std::sqrt(dot3(W, W));
                        ASSERT_GT(l, 1e-12);
                        for (int k = 0; k < 3; ++k) EXPECT_NEAR(W[k] / l, g->tan[k], 1e-9);
                    }
                    // Stepped 1e-4 into its stretch: on both faces, on
                    // A's boundary, on B's exactly when along its edge.
                    const double h = g->stype < 0 ? 1e-4 : -1e-4;
                    const double Q[3] = {g->pt[0] + h * g->tan[0], g->pt[1] + h * g->tan[1],
                                         g->pt[2] + h * g->tan[2]};
                    const Proj qa = project(s->faceA, Q), qb = project(s->faceB, Q);
                    EXPECT_LT(qa.gap + qb.gap, 1e-9);
                    EXPECT_EQ(qa.cls, -1);
                    EXPECT_EQ(qb.cls, hit->along ? -1 : 1);
                }
            int missing = 0;
            for (size_t k = 0; k < want.size(); ++k) {
                if (matched[k] == 0) {
                    ++missing;
                    ADD_FAILURE() << "missing at " << want[k].pt[0] << "," << want[k].pt[1] << ","
                                  << want[k].pt[2] << " stype " << want[k].stype;
                }
                EXPECT_LE(matched[k], 1) << k;
            }
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(missing, 0);
            EXPECT_EQ(total, static_cast<int>(row.expected));
            // One id per point: every segment at a side-2 segment's point
            // carries its id.
            for (KV_FPSEG_SET* s : kvtest::ring(*b.sets))
                for (KV_TE_SEG* g : kvtest::ring(s->segs))
                    for (KV_FPSEG_SET* s2 : kvtest::ring(*b.sets))
                        for (KV_TE_SEG* g2 : kvtest::ring(s2->segs))
                            if (g->side == 2 && dist3(g->pt, g2->pt) < 1e-9) {
                                EXPECT_EQ(g->V_idA, g2->V_idA);
                            }
        }
        kvtest::del(A);
        kvtest::del(B);
    }
}

// A box in the corner of a larger one (or a column from floor to roof)
// sharing faces with normals the same way: wherever a face of one meets a
// face of the other off their shared planes, both end at one edge with
// the same wedge of solid behind them (the cube's top and the large box's
// side meet only along the large box's edge), so no face crosses another:
// no segment of a crossing.  Beside them, faces that do cross (a bar
// through a side, the cube reaching out through the roof) still give
// crossing segments at the ends of their lines of crossing.
TEST(SegsCoincident, NoCrossingWhereTheSolidsShareAWedge)
{
    kv_init();
    const struct {
        const char* name;
        Box A, B;
        std::vector<std::array<double, 3>> crossings;  // where crossing segments must be
    } rows[] = {
        {"cube in a corner", {{0, 0, 0}, {4, 4, 4}}, {{3, 3, 3}, {4, 4, 4}}, {}},
        {"cube in a corner, small first", {{3, 3, 3}, {4, 4, 4}}, {{0, 0, 0}, {4, 4, 4}}, {}},
        {"cube at the origin", {{0, 0, 0}, {1, 1, 1}}, {{0, 0, 0}, {1.5, 1.5, 1.5}}, {}},
        {"corner column", {{0, 0, 0}, {4, 4, 4}}, {{3, 3, 0}, {4, 4, 4}}, {}},
        // The bar's side y = 1 and end x = 3 leave the box where its faces
        // x = 2 and y = 2 are crossed: at (2, 1, 0) and (2, 1, 1).
        {"bar through a side",
         {{0, 0, 0}, {2, 2, 1}},
         {{1, 0, 0}, {3, 1, 1}},
         {{2, 1, 0}, {2, 1, 1}}},
        // The cube's sides x = 1 and y = 1 cross the roof from (1, 1, 2)
        // to (1, 2, 2) and to (2, 1, 2).
        {"cube through the roof",
         {{0, 0, 0}, {2, 2, 2}},
         {{1, 1, 1}, {2, 2, 3}},
         {{1, 1, 2}, {2, 1, 2}, {1, 2, 2}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        KV_SHELL* A = make_box(row.A);
        KV_SHELL* B = make_box(row.B);
        ASSERT_TRUE(A && B);
        {
            Built b;
            build(A, B, b);
            EXPECT_EQ(b.status1 | b.status2, 0);
            EXPECT_EQ(b.result, 0);
            std::vector<int> seen(row.crossings.size(), 0);
            for (KV_FPSEG_SET* s : kvtest::ring(*b.sets))
                for (KV_TE_SEG* g : kvtest::ring(s->segs)) {
                    if (g->side != 0) continue;
                    bool known = false;
                    for (size_t k = 0; k < row.crossings.size(); ++k)
                        if (dist3(g->pt, row.crossings[k].data()) < 1e-9) {
                            known = true;
                            ++seen[k];
                        }
                    // Where the solids share their wedges there is none.
                    EXPECT_TRUE(known || !row.crossings.empty())
                        << "crossing at " << g->pt[0] << "," << g->pt[1] << "," << g->pt[2];
                }
            for (size_t k = 0; k < seen.size(); ++k) EXPECT_GT(seen[k], 0) << k;
        }
        kvtest::del(A);
        kvtest::del(B);
    }
}

}  // namespace segs_coinc_test

namespace segs_coinc_test {

// Plane vectors about +z (or -z, which mirrors every turn): c after a
// after b counter-clockwise; turns within sqrt(machine epsilon) of
// straight settled by the dot product with a.
TEST(VecBetween, TurnsAboutTheNormal)
{
    kv_init();
    struct Case {
        const char* name;
        double a[3], b[3], c[3], n[3];
        int want;
    };
    const double s = std::sqrt(0.5);
    const Case cases[] = {
        {"b, a, c counter-clockwise", {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, 1}, 1},
        {"c back towards b", {1, 0, 0}, {0, -1, 0}, {s, -s, 0}, {0, 0, 1}, 0},
        {"b after a", {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {0, 0, 1}, 0},
        {"mirrored normal", {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, -1}, 1},
        {"b along a within the bound", {1, 0, 0}, {1, 1e-9, 0}, {0, -1, 0}, {0, 0, 1}, 1},
        {"b against a within the bound", {1, 0, 0}, {-1, 1e-9, 0}, {0, 1, 0}, {0, 0, 1}, 0},
        {"b off a beyond the bound", {1, 0, 0}, {1, 1e-7, 0}, {0, 1, 0}, {0, 0, 1}, 0},
        {"b just clockwise of a", {1, 0, 0}, {1, -1e-7, 0}, {0, -1, 0}, {0, 0, 1}, 0},
        {"b at the bound", {1, 0, 0}, {1, -0x1p-26, 0}, {0, -1, 0}, {0, 0, 1}, 0},
        {"c at the bound", {1, 0, 0}, {0, -1, 0}, {0, 0x1p-26, 0}, {0, 0, 1}, 1},
        {"b along the normal", {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 0, 1}, 0},
        {"c along the normal", {1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, 1}, 0},
        {"c along a", {1, 0, 0}, {0, -1, 0}, {2, 1e-9, 0}, {0, 0, 1}, 1},
        {"c against a", {1, 0, 0}, {0, -1, 0}, {-1, 0, 0}, {0, 0, 1}, 0},
        {"b beyond a half turn", {1, 0, 0}, {-s, -s, 0}, {0, 1, 0}, {0, 0, 1}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(kv_vec_between(c.a, c.b, c.c, c.n), c.want) << c.name;
}

// A's floor (outward -z) runs +x along its edge y = 1; the face y = 1 on
// the other side of that edge runs -x.
TEST(TeDirAlong, AgainstTheTravelAroundTheFace)
{
    kv_init();
    KV_SHELL* A = make_box({{0, 0, 0}, {1, 1, 1}});
    ASSERT_TRUE(A);
    const double P[3] = {0.5, 1, 0}, down[3] = {0, 0, -1}, side[3] = {0, 1, 0};
    const struct {
        const double* n;
        double travel;
    } faces[] = {{down, 1}, {side, -1}};
    int seen = 0;
    for (const auto& fc : faces) {
        KV_FACE* f = face_with_normal(A, P, fc.n);
        ASSERT_NE(f, nullptr);
        for (KV_BOUNDARY* bd : kvtest::ring(f->ob))
            for (KV_TEDGE* te : kvtest::ring(bd->te0)) {
                KV_OB* c = kv_te_edge(te);
                double d[2], E[3];
                ASSERT_GE(kv_domain(c, d), 0);
                const double t = 0.5 * (d[0] + d[1]);
                ASSERT_GE(kv_eval_crv_pt(t, c, E), 0);
                if (dist3(E, P) > 1e-9) continue;
                ++seen;
                const double px[3] = {1, 0, 0}, mx[3] = {-1, 0.5, 0}, up[3] = {0, 0, 1};
                int st = 0;
                EXPECT_EQ(kv_te_dir_along(px, t, te, &st), fc.travel > 0 ? 1 : -1);
                EXPECT_EQ(kv_te_dir_along(mx, t, te, &st), fc.travel > 0 ? -1 : 1);
                // Square to the edge: not along it.
                EXPECT_EQ(kv_te_dir_along(up, t, te, &st), -1);
                EXPECT_EQ(st, 0);
                // Without a 3-D curve (own or twin's): 6858.
                KV_OB* own = te->edge;
                KV_OB* twin = te->twin ? te->twin->edge : nullptr;
                te->edge = nullptr;
                if (te->twin) te->twin->edge = nullptr;
                EXPECT_EQ(kv_te_dir_along(px, t, te, &st), 0);
                EXPECT_EQ(st, 6858);
                te->edge = own;
                if (te->twin) te->twin->edge = twin;
            }
    }
    EXPECT_EQ(seen, 2);
    // An edge without a face.
    KV_TEDGE* te = A->face0->ob->te0;
    KV_BOUNDARY* owner = te->owner;
    te->owner = nullptr;
    const double px[3] = {1, 0, 0};
    int st = 0;
    EXPECT_EQ(kv_te_dir_along(px, 0.5, te, &st), 0);
    EXPECT_EQ(st, 6858);
    te->owner = owner;
    kvtest::del(A);
}

}  // namespace segs_coinc_test
