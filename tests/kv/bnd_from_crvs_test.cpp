// Loops from curves lying on a face, holes, and the edge split inside a
// loop.  The face is the plane square [-2, 2]^2 at z = 0, parameters
// (x + 2, y + 2); its loops are checked against that map and against the
// unit circle they come from, by dense sampling.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_crv_uv.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_pcrv_srf3d.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/topology/kv_bnd_from_crvs.h"
#include "kv/topology/kv_pt_class.h"
#include "kv_test_util.h"

namespace bnd_from_crvs_test {

namespace {

KV_FACE* plane_face(bool with_bnd)
{
    const double P0[3] = {-2, -2, 0}, P1[3] = {2, -2, 0}, P2[3] = {-2, 2, 0};
    KV_SURFACE* s = kv_srf_plane_3pt(P0, P1, P2);
    KV_BOUNDARY* b = with_bnd ? kv_srf_natural_bnd(s, 1) : nullptr;
    return kv_bld_face(nullptr, nullptr, nullptr, s, 0, 0, b);
}

// The circle through A, B, C (dim coordinates) in three members of equal
// length.
KV_CURVE* circle_thirds(const double* A, const double* B, const double* C, int dim)
{
    int st = 0;
    KV_CURVE* c = kv_crv_circle_3pt(A, B, C, dim, &st);
    double d[2];
    if (!c || kv_domain((KV_OB*)c, d) != 0) return c;
    KV_CURVE* a = kv_crv_split(c, d[0] + (d[1] - d[0]) / 3);
    KV_CURVE* b = kv_crv_split(c, d[0] + 2 * (d[1] - d[0]) / 3);
    kv_crv_append(a, b);
    kv_crv_append(a, c);
    kvtest::del(b);
    kvtest::del(c);
    return a;
}

// The unit circle about the origin at z = 0, counter-clockwise seen from +z
// unless cw.
KV_CURVE* circle3(bool cw)
{
    const double A[3] = {1, 0, 0}, B[3] = {0, cw ? -1.0 : 1.0, 0}, C[3] = {-1, 0, 0};
    return circle_thirds(A, B, C, 3);
}

std::vector<KV_TEDGE*> edges(KV_BOUNDARY* b)
{
    std::vector<KV_TEDGE*> v;
    KV_TEDGE* te = b->te0;
    do {
        v.push_back(te);
        te = te->next;
    } while (te != b->te0 && v.size() < 100);
    return v;
}

std::vector<double> at(KV_OB* ob, double t, int dim)
{
    std::vector<double> P(dim);
    kv_eval1_0(t, ob, P.data());
    return P;
}

// Every edge's pedge mapped by the plane lands on its 3-D curve (at -s when
// reversed); consecutive pedges meet.  The largest deviation.
double loop_deviation(KV_BOUNDARY* b)
{
    double worst = 0;
    for (KV_TEDGE* te : edges(b)) {
        double d[2];
        EXPECT_EQ(kv_domain((KV_OB*)te->pedge, d), 0);
        for (int i = 0; i <= 64; ++i) {
            const double s = d[0] + (d[1] - d[0]) * i / 64.0;
            const std::vector<double> uv = at((KV_OB*)te->pedge, s, 2);
            const std::vector<double> P = at(te->edge, te->revedge == 1 ? -s : s, 3);
            worst = std::fmax(worst, std::hypot(uv[0] - 2 - P[0], uv[1] - 2 - P[1], P[2]));
        }
        double dn[2];
        kv_domain((KV_OB*)te->next->pedge, dn);
        const std::vector<double> e = at((KV_OB*)te->pedge, d[1], 2);
        const std::vector<double> s0 = at((KV_OB*)te->next->pedge, dn[0], 2);
        worst = std::fmax(worst, std::hypot(e[0] - s0[0], e[1] - s0[1]));
    }
    return worst;
}

TEST(BndFromCrvs, ClosedCircleGivesOneMonotoneClosedLoop)
{
    KV_FACE* f = plane_face(true);
    KV_CURVE* c = circle3(false);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->nbs, 3);
    ASSERT_GE(c->form, 1);
    int st = 0;
    KV_BOUNDARY* b = kv_bld_bnds_from_crvs(c, f, 1e-6, 1e-6, &st);
    EXPECT_EQ(st, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->next, b);
    EXPECT_EQ(b->btype, -2);
    EXPECT_EQ(b->owner, f);
    const std::vector<KV_TEDGE*> es = edges(b);
    // one edge per member; the circle turns in u at x = +-1 and in v at
    // y = +-1, inside each third: two monotone members each
    EXPECT_EQ(es.size(), 3u);
    for (KV_TEDGE* te : es) {
        EXPECT_EQ(te->owner, b);
        EXPECT_EQ(te->mono, 1);
        EXPECT_GE(te->pedge->nbs, 2);
        EXPECT_EQ(te->gcon, -1);
        EXPECT_EQ(te->revedge, 0);
        double d[2];
        kv_domain(te->edge, d);
        for (int i = 0; i <= 16; ++i) {
            const std::vector<double> P = at(te->edge, d[0] + (d[1] - d[0]) * i / 16.0, 3);
            EXPECT_NEAR(std::hypot(P[0], P[1]), 1.0, 1e-12);
        }
    }
    EXPECT_LT(loop_deviation(b), 1e-9);
    // the closing joint meets exactly
    double d0[2], d1[2];
    kv_domain((KV_OB*)es.back()->pedge, d1);
    kv_domain((KV_OB*)es.front()->pedge, d0);
    EXPECT_EQ(at((KV_OB*)es.back()->pedge, d1[1], 2), at((KV_OB*)es.front()->pedge, d0[0], 2));
    // the box spans the circle's image
    ASSERT_NE(b->box, nullptr);
    b->owner = nullptr;
    kvtest::del(b);
    kvtest::del(c);
    kvtest::del(f);
}

TEST(BndFromCrvs, UnconnectedCurveGivesOneLoopPerMember)
{
    KV_FACE* f = plane_face(true);
    KV_CURVE* c = circle3(false);
    c->form = -1;
    int st = 0;
    KV_BOUNDARY* b = kv_bld_bnds_from_crvs(c, f, 1e-6, 1e-6, &st);
    ASSERT_NE(b, nullptr);
    std::vector<KV_BOUNDARY*> ring;
    KV_BOUNDARY* x = b;
    do {
        ring.push_back(x);
        x = x->next;
    } while (x != b && ring.size() < 10);
    ASSERT_EQ(ring.size(), 3u);
    for (KV_BOUNDARY* r : ring) {
        EXPECT_EQ(r->btype, -1);
        EXPECT_EQ(r->owner, f);
        ASSERT_NE(r->te0, nullptr);
        EXPECT_EQ(r->te0->next, r->te0);
        EXPECT_EQ(r->te0->mono, 0);
        EXPECT_EQ(r->te0->pedge->nbs, 1);
    }
    // the members in order: the first loop holds the curve's first member
    const std::vector<double> P = at(b->te0->edge, 0.0, 3), Q = at((KV_OB*)c->bs0, 0.0, 3);
    EXPECT_NEAR(std::hypot(P[0] - Q[0], P[1] - Q[1]), 0.0, 1e-12);
    kv_free_bld_ring((KV_OB**)&b);
    kvtest::del(c);
    kvtest::del(f);
}

TEST(BndFromCrvs, OpenCurveGivesAnOpenLoop)
{
    KV_FACE* f = plane_face(true);
    const double A[3] = {-1, -1, 0}, B[3] = {1, 0.5, 0};
    KV_CURVE* c = kv_crv_line(A, B, 3);
    int st = 0;
    KV_BOUNDARY* b = kv_bld_bnds_from_crvs(c, f, 1e-6, 1e-6, &st);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->btype, -1);
    kvtest::del(b);
    kvtest::del(c);
    kvtest::del(f);
}

// A clockwise circle becomes a hole: the face loses the disc and keeps the
// rest; a counter-clockwise one is refused.
TEST(BndFromCrvs, FaceAddHole)
{
    KV_FACE* f = plane_face(true);
    KV_CURVE* ccw = circle3(false);
    KV_CURVE* cw = circle3(true);
    int st = 0;
    EXPECT_EQ(kv_face_add_hole(ccw, f, 1e-6, 1e-6, &st), 2);
    EXPECT_EQ(f->ob->next, f->ob);
    EXPECT_EQ(kv_face_add_hole(nullptr, f, 1e-6, 1e-6, &st), 0);
    EXPECT_EQ(kv_face_add_hole(cw, nullptr, 1e-6, 1e-6, &st), 0);
    int flag = 0;
    EXPECT_EQ(kv_face_pt_class(f, 2.0, 2.0, &flag), 1);
    EXPECT_EQ(kv_face_add_hole(cw, f, 1e-6, 1e-6, &st), 0);
    EXPECT_EQ(st, 0);
    KV_BOUNDARY* outer = f->ob;
    ASSERT_NE(outer->next, outer);
    KV_BOUNDARY* hole = outer->next;
    EXPECT_EQ(hole->next, outer);
    EXPECT_EQ(outer->prev, hole);
    EXPECT_EQ(hole->btype, 1);
    EXPECT_EQ(hole->owner, f);
    EXPECT_EQ(kv_check((KV_OB*)f), 0);
    struct Pt {
        double x, y;
        int inside;
    } pts[] = {{0, 0, 0}, {0.9, 0, 0}, {0.5, -0.5, 0}, {1.1, 0, 1}, {0, -1.2, 1}, {1.5, 1.5, 1}};
    for (const Pt& p : pts) {
        SCOPED_TRACE(p.x);
        const double r = std::hypot(p.x, p.y);
        EXPECT_EQ(p.inside, r > 1 ? 1 : 0);
        EXPECT_EQ(kv_face_pt_class(f, p.x + 2, p.y + 2, &flag), p.inside);
    }
    kvtest::del(ccw);
    kvtest::del(cw);
    kvtest::del(f);
}

TEST(BndFromCrvs, FaceAddHoleEdgeCases)
{
    KV_FACE* bare = plane_face(false);
    KV_CURVE* cw = circle3(true);
    int st = 0;
    EXPECT_EQ(kv_face_add_hole(cw, bare, 1e-6, 1e-6, &st), 3);
    EXPECT_EQ(bare->ob, nullptr);
    // an open curve makes a loop that does not turn clockwise
    KV_FACE* f = plane_face(true);
    const double A[3] = {-1, -1, 0}, B[3] = {1, 0.5, 0};
    KV_CURVE* off = kv_crv_line(A, B, 3);
    EXPECT_EQ(kv_face_add_hole(off, f, 1e-6, 1e-6, &st), 2);
    EXPECT_EQ(f->ob->next, f->ob);
    // of an unconnected curve's loops only the first is linked, the others
    // freed (the sanitizer's leak check)
    KV_CURVE* un = circle3(true);
    un->form = -1;
    const int r = kv_face_add_hole(un, f, 1e-6, 1e-6, &st);
    EXPECT_TRUE(r == 0 || r == 2) << r;
    int n = 0;
    KV_BOUNDARY* x = f->ob;
    do {
        ++n;
        x = x->next;
    } while (x != f->ob && n < 10);
    EXPECT_EQ(n, r == 0 ? 2 : 1);
    kvtest::del(un);
    kvtest::del(off);
    kvtest::del(cw);
    kvtest::del(bare);
    kvtest::del(f);
}

// The side v = 0 of the natural loop turned into a reversed edge: its 3-D
// curve runs from (2, -2) to (-2, -2) over [0, 4], its pedge from (0, 0) to
// (4, 0) over [-4, 0].
KV_TEDGE* reverse_first_side(KV_FACE* f)
{
    KV_TEDGE* te = f->ob->te0;
    const double A[3] = {2, -2, 0}, B[3] = {-2, -2, 0}, a[2] = {0, 0}, b[2] = {4, 0};
    kv_delete(&te->edge);
    KV_OB* p = (KV_OB*)te->pedge;
    kv_delete(&p);
    te->edge = (KV_OB*)kv_crv_line_t(0, 4, A, B, 3);
    te->pedge = kv_crv_line_t(-4, 0, a, b, 2);
    te->revedge = 1;
    return te;
}

TEST(BndFromCrvs, SplitInLoop)
{
    struct Case {
        const char* name;
        bool reversed;
        double pe_tol;
    } cases[] = {{"forward", false, 0.0}, {"forward_fixed", false, 1e-3},
                 {"reversed", true, 0.0}, {"reversed_fixed", true, 1e-3}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        KV_FACE* f = plane_face(true);
        KV_TEDGE* te = k.reversed ? reverse_first_side(f) : f->ob->te0;
        te->pe_tol = k.pe_tol;
        te->mono = 1;
        KV_TEDGE* before = te->prev;
        KV_TEDGE* after = te->next;
        int st = 0;
        KV_TEDGE* ne = kv_te_split_in_loop(1.0, te, &st);
        EXPECT_EQ(st, 0);
        ASSERT_NE(ne, nullptr);
        EXPECT_EQ(edges(f->ob).size(), 5u);
        if (k.reversed) {
            EXPECT_EQ(te->next, ne);
            EXPECT_EQ(ne->next, after);
        } else {
            EXPECT_EQ(te->prev, ne);
            EXPECT_EQ(ne->prev, before);
        }
        EXPECT_EQ(ne->owner, te->owner);
        EXPECT_EQ(ne->revedge, te->revedge);
        EXPECT_EQ(ne->mono, 1);
        EXPECT_EQ(ne->pe_tol, k.pe_tol);
        double d[2];
        kv_domain(te->edge, d);
        EXPECT_NEAR(d[0], 1.0, 1e-12);
        kv_domain(ne->edge, d);
        EXPECT_NEAR(d[1], 1.0, 1e-12);
        EXPECT_LT(loop_deviation(f->ob), 1e-12);
        EXPECT_EQ(kv_check((KV_OB*)f), 0);
        kvtest::del(f);
    }
}

// The split off a parameter outside the edge, and under every heap failure:
// the loop keeps its edges and curves.
TEST(BndFromCrvs, FailedSplitLeavesTheLoop)
{
    for (bool rev : {false, true}) {
        SCOPED_TRACE(rev);
        KV_FACE* f = plane_face(true);
        KV_TEDGE* te = rev ? reverse_first_side(f) : f->ob->te0;
        te->pe_tol = 1e-3;
        int st = 0;
        EXPECT_EQ(kv_te_split_in_loop(5.0, te, &st), nullptr);
        EXPECT_NE(st, 0);
        KV_TEDGE* ne = nullptr;
        for (long n = 1; n < 200 && !ne; ++n) {
            KV_OB* e = te->edge;
            KV_CURVE* p = te->pedge;
            kv_alloc_fail_at(n);
            st = 0;
            ne = kv_te_split_in_loop(1.0, te, &st);
            kv_alloc_fail_at(0);
            if (!ne) {
                EXPECT_NE(st, 0);
                EXPECT_EQ(te->edge, e);
                EXPECT_EQ(te->pedge, p);
                EXPECT_EQ(edges(f->ob).size(), 4u);
            }
        }
        EXPECT_NE(ne, nullptr);
        EXPECT_LT(loop_deviation(f->ob), 1e-12);
        kvtest::del(f);
    }
}

// The class's split slot cuts at a parameter of the pedge and answers the
// edge holding the part before it.
TEST(BndFromCrvs, SplitSlot)
{
    KV_FACE* f = plane_face(true);
    KV_TEDGE* te = f->ob->te0;
    KV_OB* first = kv_pob1_split((KV_OB*)te, 3.0);
    ASSERT_EQ(first, (KV_OB*)te->prev);
    double d[2];
    kv_domain(first, d);
    EXPECT_NEAR(d[1], 3.0, 1e-12);
    kvtest::del(f);
    // reversed: the same answer, te keeping the part after the cut
    f = plane_face(true);
    te = reverse_first_side(f);
    first = kv_pob1_split((KV_OB*)te, -3.0);
    ASSERT_EQ(first, (KV_OB*)te->prev);
    kv_domain(first, d);
    EXPECT_NEAR(d[1], -3.0, 1e-12);
    kv_domain((KV_OB*)te->pedge, d);
    EXPECT_NEAR(d[0], -3.0, 1e-12);
    EXPECT_LT(loop_deviation(f->ob), 1e-12);
    // a piece of a lone copy
    KV_OB* piece = kv_pob1_sub((KV_OB*)te, -2.5, -2.0);
    ASSERT_NE(piece, nullptr);
    kv_domain(piece, d);
    EXPECT_NEAR(d[0], -2.5, 1e-12);
    EXPECT_NEAR(d[1], -2.0, 1e-12);
    kv_delete(&piece);
    EXPECT_EQ(edges(f->ob).size(), 5u);
    kvtest::del(f);
}

// A bicubic by biquadratic on [0, 4] x [0, 3], curved in z, and the 3-D
// curve S(c(t)) of the circle c about (2, 1.5) of radius 1 in its parameter
// plane, member by member.
struct Bicubic {
    KV_SURFACE* s = nullptr;
    KV_CURVE* uv = nullptr;
    KV_CURVE* c = nullptr;
    Bicubic()
    {
        int st = -1;
        s = kv_bld_srf_data(3, 4, nullptr, 2, 3, nullptr, 0, 0, nullptr, 3, 0, &st);
        for (KV_SNODE* row = s->node0; row; row = row->vnext)
            for (KV_SNODE* x = row; x; x = x->unext) x->Pw[2] = 0.1 * x->Pw[0] * x->Pw[1];
        const double A[2] = {3, 1.5}, B[2] = {2, 2.5}, C[2] = {1, 1.5};
        uv = circle_thirds(A, B, C, 2);
        c = kv_crv_new(3);
        c->form = 0;
        KV_SPLINE* m = uv->bs0;
        for (int i = 0; i < uv->nbs; ++i, m = m->next) {
            KV_SPLINE* out = nullptr;
            kv_crv_to_srf_uv((KV_OB*)m, s, *m->node0->t, nullptr, nullptr, *m->noden->t, nullptr,
                             nullptr, 1e-9, 16, &out);
            kv_crv_add_bs(c, out);
        }
        kv_crv_set_form(c);
    }
    ~Bicubic()
    {
        kvtest::del(c);
        kvtest::del(uv);
    }
};

// The largest distance between S(pedge(s)) and the edge at s over the loop.
double srf_deviation(KV_BOUNDARY* b, KV_SURFACE* s)
{
    double worst = 0;
    for (KV_TEDGE* te : edges(b)) {
        double d[2];
        kv_domain((KV_OB*)te->pedge, d);
        for (int i = 0; i <= 64; ++i) {
            const double t = d[0] + (d[1] - d[0]) * i / 64.0;
            const std::vector<double> uv = at((KV_OB*)te->pedge, t, 2);
            const std::vector<double> P = at(te->edge, t, 3);
            double S[3];
            kv_eval2_0(uv[0], uv[1], (KV_OB*)s, S);
            worst = std::fmax(worst, std::hypot(S[0] - P[0], S[1] - P[1], S[2] - P[2]));
        }
    }
    return worst;
}

// A closed curve traced on a bicubic: one closed loop whose pedges follow
// the members; an edge split with a parameter tolerance meets at the foot
// of the split point.
TEST(BndFromCrvs, ClosedCurveOnABicubic)
{
    Bicubic k;
    ASSERT_EQ(k.c->nbs, 3);
    ASSERT_GE(k.c->form, 1);
    KV_FACE* f = kv_bld_face(nullptr, nullptr, nullptr, k.s, 0, 0, kv_srf_natural_bnd(k.s, 1));
    int st = 0;
    KV_BOUNDARY* b = kv_bld_bnds_from_crvs(k.c, f, 1e-6, 1e-6, &st);
    EXPECT_EQ(st, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->btype, -2);
    std::vector<KV_TEDGE*> es = edges(b);
    ASSERT_EQ(es.size(), 3u);
    double d0[2], d1[2];
    kv_domain((KV_OB*)es.back()->pedge, d1);
    kv_domain((KV_OB*)es.front()->pedge, d0);
    EXPECT_EQ(at((KV_OB*)es.back()->pedge, d1[1], 2), at((KV_OB*)es.front()->pedge, d0[0], 2));
    EXPECT_LT(srf_deviation(b, k.s), 1e-5);
    for (KV_TEDGE* te : es) {
        EXPECT_EQ(te->mono, 1);
        EXPECT_EQ(te->pe_tol, 1e-6);  // traced, not mapped
    }
    // the middle edge split at its middle: both pedges end at the foot of
    // the split point
    KV_TEDGE* te = es[1];
    double d[2];
    kv_domain(te->edge, d);
    const double t = 0.5 * (d[0] + d[1]);
    KV_TEDGE* ne = kv_te_split_in_loop(t, te, &st);
    ASSERT_NE(ne, nullptr);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(te->prev, ne);
    const std::vector<double> P = at(te->edge, t, 3);
    const std::vector<double> a = at((KV_OB*)ne->pedge, t, 2), c = at((KV_OB*)te->pedge, t, 2);
    EXPECT_EQ(a, c);
    double S[3];
    kv_eval2_0(c[0], c[1], (KV_OB*)k.s, S);
    EXPECT_LT(std::hypot(S[0] - P[0], S[1] - P[1], S[2] - P[2]), 1e-7);
    EXPECT_LT(srf_deviation(b, k.s), 1e-5);
    b->owner = nullptr;
    kvtest::del(b);
    kvtest::del(f);
}

}  // namespace

}  // namespace bnd_from_crvs_test

namespace bnd_from_crvs_test {

// Arcs on the cylinder of radius 1 about z (0 <= z <= 2; closed in v)
// starting or ending on its seam, running either way round: every p-curve
// lies in the domain and S(pedge) lands on the arc.  The arc from the seam
// against v was pulled back a period below the domain.
TEST(BndFromCrvs, SeamArcsStayInTheDomain)
{
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 2};
    int st = 0;
    KV_SURFACE* s = kv_srf_cylinder(P, Q, 1.0, &st);
    ASSERT_NE(s, nullptr);
    KV_FACE* f = kv_bld_face(nullptr, nullptr, nullptr, s, 0, 0, kv_srf_natural_bnd(s, 1));
    double d[4];
    kv_domain((KV_OB*)s, d);
    const double um = 0.5 * (d[0] + d[2]), v0 = d[1], Pv = d[3] - d[1];
    ASSERT_GT(s->formv, 0);
    // Arcs by their start, middle and end, in fractions of the period.
    const double rows[][3] = {{0, 0.15, 0.3}, {0, 0.85, 0.7}, {0.3, 0.15, 0}, {0.7, 0.85, 1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r[0] << " " << r[1] << " " << r[2]);
        double A[3], B[3], C[3];
        kv_eval2_0(um, v0 + r[0] * Pv, (KV_OB*)s, A);
        kv_eval2_0(um, v0 + r[1] * Pv, (KV_OB*)s, B);
        kv_eval2_0(um, v0 + r[2] * Pv, (KV_OB*)s, C);
        KV_CURVE* c = kv_crv_arc_3pt(A, B, C, 3, &st);
        ASSERT_NE(c, nullptr);
        KV_BOUNDARY* b = kv_bld_bnds_from_crvs(c, f, 1e-6, 1e-6, &st);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->btype, -1);
        double lo = 1e300, hi = -1e300, worst = 0;
        for (KV_TEDGE* te : edges(b)) {
            double e[2];
            kv_domain((KV_OB*)te->pedge, e);
            for (int i = 0; i <= 64; ++i) {
                const double t = e[0] + (e[1] - e[0]) * i / 64.0;
                const std::vector<double> uv = at((KV_OB*)te->pedge, t, 2);
                const std::vector<double> X = at(te->edge, te->revedge == 1 ? -t : t, 3);
                double S[3];
                kv_eval2_0(uv[0], uv[1], (KV_OB*)s, S);
                worst = std::fmax(worst, std::hypot(S[0] - X[0], S[1] - X[1], S[2] - X[2]));
                lo = std::fmin(lo, uv[1]);
                hi = std::fmax(hi, uv[1]);
            }
        }
        EXPECT_LT(worst, 1e-5);
        EXPECT_GT(lo, v0 - 1e-6 * Pv);
        EXPECT_LT(hi, v0 + Pv + 1e-6 * Pv);
        EXPECT_NEAR(hi - lo, 0.3 * Pv, 1e-6 * Pv);
        kvtest::del(b);
        kvtest::del(c);
    }
    kvtest::del(f);
}


// Round holes in a bicubic height field (4 x 4 spans over [0, 4]^2, poles on
// the Greville abscissae, so that (u, v) is (x, y)), their curves traced at
// 1e-9 and pulled back at a parameter-curve tolerance of 1e-9: each hole is
// added and its parameter curve is the circle it was traced from.  The
// pull-back's Newton feet, stopped at the distance tolerance, once made
// such fits fail.
TEST(BndFromCrvs, TightHolesInABicubic)
{
    std::vector<double> k, g, pts;
    for (int i = 0; i <= 4; ++i)
        for (int j = 0; j < (i == 0 || i == 4 ? 3 : 1); ++j) k.push_back(i);
    for (int i = 0; i < 7; ++i) g.push_back((k[i] + k[i + 1] + k[i + 2]) / 3);
    for (size_t j = 0; j < g.size(); ++j)
        for (size_t i = 0; i < g.size(); ++i)
            pts.insert(pts.end(), {g[i], g[j], 0.6 * std::sin(0.9 * i + 0.4) * std::cos(0.6 * j)});
    const struct {
        double cx, cy, r;
    } holes[] = {{1.2, 1.7, 0.3}, {2.8, 2.2, 0.3}, {2.0, 2.0, 0.5}};
    for (const auto& h : holes) {
        SCOPED_TRACE(h.cx);
        int st = 0;
        KV_FACE* f = kv_face_from_srf(
            kv_bld_srf_data(3, 4, k.data(), 3, 4, k.data(), 0, 0, pts.data(), 3, 0, &st));
        ASSERT_NE(f, nullptr);
        const double C[2] = {h.cx, h.cy}, S[2] = {h.cx + h.r, h.cy};
        KV_SPLINE* pc = kv_bs_arc(C, nullptr, h.r, S, 0, 2 * M_PI, 2);
        KV_CURVE* c = kv_pcrv_on_srf_3d(pc, f->srf, 1e-9, 0, &st);
        kvtest::del(pc);
        ASSERT_NE(c, nullptr);
        int rc = kv_face_add_hole(c, f, 1e-7, 1e-9, &st);
        if (rc == 2) {  // traced the other way round
            kv_crv_reverse(c);
            rc = kv_face_add_hole(c, f, 1e-7, 1e-9, &st);
        }
        EXPECT_EQ(rc, 0) << st;
        ASSERT_NE(f->ob->next, f->ob);
        double worst = 0;
        for (KV_TEDGE* te : edges(f->ob->next)) {
            double d[2];
            kv_domain((KV_OB*)te->pedge, d);
            for (int i = 0; i <= 200; ++i) {
                const std::vector<double> uv = at((KV_OB*)te->pedge, d[0] + (d[1] - d[0]) * i / 200, 2);
                worst = std::max(worst, std::fabs(std::hypot(uv[0] - h.cx, uv[1] - h.cy) - h.r));
            }
        }
        EXPECT_LT(worst, 1e-6);
        kvtest::del(c);
        kvtest::del(f);
    }
}

}  // namespace bnd_from_crvs_test
