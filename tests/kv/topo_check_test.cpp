// The checks and compares of trimmed edges and boundaries: each message
// fired by a small corruption of a valid face (undone afterwards), the
// compare tables, and the stated oddities of the check kept.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/topology/kv_tedge_chk.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace topo_check_test {

using namespace kvtest;

namespace {

// A plane face over [0, 3]^2 with a clockwise square hole, or a cylinder
// face with its seam.
struct Fx {
    // Owns the surface, the outer loop and, in the plane fixture, the hole, so deleting the face
    // at the end of a test frees the whole fixture.
    KV_FACE* face = nullptr;
    // The indexes matter to the tables below. On the plane, te[0] runs from (0, 0) to (3, 0) and
    // te[1] from (3, 0) to (3, 3). On the cylinder, te[1] and te[3] are the two sides of the seam,
    // and te[1] holds their 3-D curve.
    std::vector<KV_TEDGE*> te;  // the outer loop's edges
    // Stays null in the cylinder fixture, so a case that uses the hole must run on the plane.
    KV_BOUNDARY* hole = nullptr;
};

Fx plane_fx()
{
    Fx f;
    f.face = natural_face(plane_srf(0, 3, 0, 3), 1);
    // The corners (1,1), (1,2), (2,2), (2,1) run clockwise, as a loop of btype 1 must; message 11
    // fires when this same loop is marked as btype 0.
    f.hole = polygon_bnd({1, 1, 1, 2, 2, 2, 2, 1}, 1, f.face);
    f.te = edges_of(f.face->ob);
    return f;
}

Fx cylinder_fx()
{
    Fx f;
    f.face = natural_face(make_srf(cylinder_data(1, 1)), 1);
    f.te = edges_of(f.face->ob);
    return f;
}

// A straight curve from a at t0 to b at t1, in d dimensions: 3 for a 3-D edge, 2 for a pedge.
KV_CURVE* line3(double t0, double t1, std::vector<double> a, std::vector<double> b, int d = 3)
{
    KV_CURVE* c = kv_crv_line_t(t0, t1, a.data(), b.data(), d);
    // A pedge without a box is reported as message 37, which would hide the message a case is
    // after.
    kv_obj_box(c);
    return c;
}

// Runs f with the edge's curves replaced by the given ones, then puts the
// old ones back and deletes the new ones.
int with_curves(KV_TEDGE* te, KV_OB* edge, KV_CURVE* pedge, const std::function<int()>& f)
{
    KV_OB* old_e = te->edge;
    KV_CURVE* old_p = te->pedge;
    // A null argument leaves the edge's present curve in place, so a case can swap one curve and
    // keep the other.
    if (edge) te->edge = edge;
    if (pedge) te->pedge = pedge;
    const int r = f();
    te->edge = old_e;
    te->pedge = old_p;
    // Deleted after the old pointers are back, so the edge never refers to a freed curve. An
    // argument that was null reaches kv_delete as a pointer to null.
    kv_delete(&edge);
    KV_OB* p = pedge;
    kv_delete(&p);
    return r;
}

// Temporarily sets a field while f runs.
template <class T> int with(T& field, T value, const std::function<int()>& f)
{
    // T is deduced from both the field and the value, which is why cases that store nullptr have
    // to name the type, as in with<KV_TEDGE*>. Calls can be nested: the inner field is restored
    // first, then the outer one.
    T old = field;
    field = value;
    const int r = f();
    field = old;
    return r;
}

struct CheckCase {
    // The number kv_check() must return; 0 means the object is still valid after the change.
    int expected;
    // Picks the fixture in the trimmed edge test; the boundary test runs all its cases on the
    // plane.
    bool cylinder;
    // Must leave the fixture as it found it, because the cases of a test share one face.
    std::function<int(Fx&)> run;
};

std::vector<CheckCase> tedge_cases()
{
    // Binds the edge now but calls kv_check() later, when with() or with_curves() has the
    // corruption in place.
    auto chk = [](KV_TEDGE* te) { return [te] { return kv_check(te); }; };
    return {
        {1, false,
         [](Fx& f) {
             // The class record is shared by all trimmed edges, so the size has to be restored
             // before anything else is checked.
             KV_CLASS* c = kv_get_class(KV_TEDGE_ID);
             return with(c->size, c->size + 1, [&] { return kv_check(f.te[0]); });
         }},
        {2, false, [=](Fx& f) { return with<KV_TEDGE*>(f.te[0]->prev, nullptr, chk(f.te[0])); }},
        {3, false, [=](Fx& f) { return with(f.te[0]->prev, f.te[1], chk(f.te[0])); }},
        {4, false,
         [=](Fx& f) { return with<KV_BOUNDARY*>(f.te[0]->owner, nullptr, chk(f.te[0])); }},
        {5, false, [=](Fx& f) { return with(f.te[0]->twin, f.te[0], chk(f.te[0])); }},
        {6, true, [=](Fx& f) { return with(f.te[3]->edge, f.te[1]->edge, chk(f.te[3])); }},
        {7, true, [=](Fx& f) { return with<KV_OB*>(f.te[1]->edge, nullptr, chk(f.te[1])); }},
        {8, true, [=](Fx& f) { return with<KV_BOUNDARY*>(f.te[3]->owner, nullptr, chk(f.te[1])); }},
        {9, true, [=](Fx& f) { return with(f.te[3]->revedge, 0, chk(f.te[1])); }},
        {10, false, [=](Fx& f) { return with<KV_SURFACE*>(f.face->srf, nullptr, chk(f.te[0])); }},
        {11, false, [=](Fx& f) { return with(f.face->srf->dim, 2, chk(f.te[0])); }},
        {12, false, [=](Fx& f) { return with<KV_OB*>(f.te[0]->edge, nullptr, chk(f.te[0])); }},
        {13, false,
         [=](Fx& f) { return with(static_cast<KV_CURVE*>(f.te[0]->edge)->nbs, 0, chk(f.te[0])); }},
        {14, false,
         [=](Fx& f) {
             // A 2-D line where the 3-D edge belongs. Its domain [0, 3] and its ends match the
             // pedge, so the dimension is what is wrong.
             return with_curves(f.te[0], line3(0, 3, {0, 0}, {3, 0}, 2), nullptr, chk(f.te[0]));
         }},
        {35, false,
         [=](Fx& f) {
             // Degree 1 through (0,0,0), (1.5,0,1) and (3,0,0): the direction jumps at t = 1.5.
             // The curve also leaves the plane there, yet the answer is 35, so smoothness is
             // reported ahead of the interior tests 41 and 43.
             KV_SPLINE* kink = make_spline(3, 1, {0, 1.5, 3}, {0, 0, 0, 1.5, 0, 1, 3, 0, 0});
             return with_curves(f.te[0], kv_crv_from_bs(kink), nullptr, chk(f.te[0]));
         }},
        {15, false, [=](Fx& f) { return with<KV_CURVE*>(f.te[0]->pedge, nullptr, chk(f.te[0])); }},
        {16, false, [=](Fx& f) { return with(f.te[0]->pedge->nbs, 0, chk(f.te[0])); }},
        // A pedge of another class is bad without being read as a curve.
        {16, false,
         [=](Fx& f) {
             // The spline is borrowed from the pedge it stands in for, so there is nothing extra
             // to delete.
             KV_SPLINE* bs = f.te[0]->pedge->bs0;
             return with(f.te[0]->pedge, reinterpret_cast<KV_CURVE*>(bs), chk(f.te[0]));
         }},
        {17, false,
         [=](Fx& f) {
             // The reverse of case 14: a 3-D line given as the pedge, which has to be 2-D.
             return with_curves(f.te[0], nullptr, line3(0, 3, {0, 0, 0}, {3, 0, 0}), chk(f.te[0]));
         }},
        {36, false, [=](Fx& f) { return with(f.te[0]->mono, 0, chk(f.te[0])); }},
        {37, false,
         [=](Fx& f) { return with<KV_BOX*>(f.te[0]->pedge->box, nullptr, chk(f.te[0])); }},
        {38, false,
         [=](Fx& f) { return with<KV_BOX*>(f.te[0]->pedge->bs0->box, nullptr, chk(f.te[0])); }},
        {38, false,
         [=](Fx& f) {
             // The box is present but its lower bound is 0.5 too high, so it no longer fits the
             // spline. The number is the same as for a missing box.
             double& lo = f.te[0]->pedge->bs0->box->min[0];
             return with(lo, lo + 0.5, chk(f.te[0]));
         }},
        {18, false, [=](Fx& f) { return with(f.te[0]->pedge->form, -1, chk(f.te[0])); }},
        {19, false,
         [=](Fx& f) {
             return with(static_cast<KV_CURVE*>(f.te[0]->edge)->form, -1, chk(f.te[0]));
         }},
        {20, false, [=](Fx& f) { return with(f.te[0]->revedge, 1, chk(f.te[0])); }},
        {21, true,
         [=](Fx& f) {
             // The seam side te[3] has no 3-D curve of its own, so a shifted pedge start gives 21
             // here, not the 22 of an edge that holds its curve.
             double& t0 = *f.te[3]->pedge->bs0->node0->t;
             return with(t0, t0 + 0.5, chk(f.te[3]));
         }},
        {22, false,
         [=](Fx& f) {
             // The pedge's domain becomes [0.5, 3] while the 3-D edge keeps [0, 3], so the starts
             // differ.
             double& t0 = *f.te[0]->pedge->bs0->node0->t;
             return with(t0, t0 + 0.5, chk(f.te[0]));
         }},
        {23, false,
         [=](Fx& f) {
             // Now the ends differ: the pedge stops at 2.5 and the 3-D edge at 3.
             double& t1 = *f.te[0]->pedge->bs0->noden->t;
             return with(t1, t1 - 0.5, chk(f.te[0]));
         }},
        // The surface cannot be evaluated (its grid lost its last node).
        {28, true,
         [=](Fx& f) { return with<KV_SNODE*>(f.face->srf->noden, nullptr, chk(f.te[1])); }},
        {30, false,
         [=](Fx& f) {
             // The whole line lies 0.5 above the plane, so the start point already fails.
             return with_curves(f.te[0], line3(0, 3, {0, 0, 0.5}, {3, 0, 0.5}), nullptr,
                                chk(f.te[0]));
         }},
        {31, false,
         [=](Fx& f) {
             // The start lies on the plane and the end 0.5 above it, which gets past message 30
             // and fails at the far end.
             return with_curves(f.te[0], line3(0, 3, {0, 0, 0}, {3, 0, 0.5}), nullptr,
                                chk(f.te[0]));
         }},
        {33, false, [=](Fx& f) { return with(f.te[0]->gcon, 0, chk(f.te[0])); }},
        {39, true, [=](Fx& f) { return with(f.te[1]->gcon, 3, chk(f.te[1])); }},
        {0, true, [=](Fx& f) { return with(f.te[1]->gcon, -2, chk(f.te[1])); }},
        {40, false, [=](Fx& f) { return with(f.te[0]->revedge, 2, chk(f.te[0])); }},
        // A curve that leaves the plane between its ends: off by 0.15.
        {41, false,
         [=](Fx& f) {
             // The middle control point is 0.3 high and weighs one half at the middle of a
             // quadratic, hence 0.15. With e_tol set to 1e-3 this is far out of tolerance.
             KV_SPLINE* bulge = make_spline(3, 2, {0, 0, 3, 3}, {0, 0, 0, 1.5, 0, 0.3, 3, 0, 0});
             return with_curves(f.te[0], kv_crv_from_bs(bulge), nullptr,
                                [&] { return with(f.te[0]->e_tol, 1e-3, chk(f.te[0])); });
         }},
        {43, false,
         [=](Fx& f) {
             // The same curve as in the case before, now with the edge's own e_tol: the message
             // changes from 41 to 43 although the geometry does not.
             KV_SPLINE* bulge = make_spline(3, 2, {0, 0, 3, 3}, {0, 0, 0, 1.5, 0, 0.3, 3, 0, 0});
             return with_curves(f.te[0], kv_crv_from_bs(bulge), nullptr, chk(f.te[0]));
         }},
    };
}

TEST(TrimmedEdgeCheck, EveryReachableMessageFromACorruption)
{
    kv_init();
    Fx plane = plane_fx();
    Fx cyl = cylinder_fx();
    // Both faces must pass first, or a case could return its number for a reason other than its
    // own corruption.
    ASSERT_TRUE(face_checks(plane.face));
    ASSERT_TRUE(face_checks(cyl.face));
    for (const CheckCase& c : tedge_cases()) {
        Fx& f = c.cylinder ? cyl : plane;
        EXPECT_EQ(c.run(f), c.expected) << "message " << c.expected;
        // Every corruption is undone.
        EXPECT_TRUE(face_checks(f.face)) << "after message " << c.expected;
    }
    del(plane.face);
    del(cyl.face);
}

// A pedge beyond the surface's domain, with a 3-D curve that follows the
// plane's continuation there, fails only the containment test.
TEST(TrimmedEdgeCheck, PedgeOutsideTheDomain)
{
    kv_init();
    // Built without a boundary, so that the polygon made next becomes the outer loop.
    KV_FACE* face = kv_bld_face(nullptr, nullptr, nullptr, plane_srf(0, 1, 0, 1), 0, 0, nullptr);
    KV_BOUNDARY* bnd = polygon_bnd({0, 0, 1.5, 0, 1.5, 1, 0, 1}, 0, face);
    std::vector<KV_TEDGE*> te = edges_of(bnd);
    // te[0] runs from u = 0 to u = 1.5 and leaves the domain [0, 1]; te[3] returns along u = 0, on
    // its border, and passes.
    EXPECT_EQ(kv_check(te[0]), 32);
    EXPECT_EQ(kv_check(te[3]), 0);
    del(face);
}

// A closed edge whose 3-D circle runs against its pedge's circle with
// revedge 0: the ends agree, the interior test finds the direction wrong.
TEST(TrimmedEdgeCheck, ClosedEdgeRunningBackwardsFailsTheDirectionTest)
{
    kv_init();
    KV_FACE* face = natural_face(plane_srf(0, 3, 0, 3), 1);
    int st = 0;
    // Both circles have centre (1.5, 1.5) and radius 0.5 and begin at (2, 1.5). The pedge goes on
    // through (1.5, 1), clockwise, and the 3-D one through (1.5, 2), counterclockwise.
    const double a2[2] = {2, 1.5}, b2[2] = {1.5, 1}, c2[2] = {1, 1.5};
    const double a3[3] = {2, 1.5, 0}, b3[3] = {1.5, 2, 0}, c3[3] = {1, 1.5, 0};
    KV_CURVE* p = kv_crv_circle_3pt(a2, b2, c2, 2, &st);
    KV_CURVE* e = kv_crv_circle_3pt(a3, b3, c3, 3, &st);
    ASSERT_TRUE(p && e);
    double pd[2], ed[2];
    ASSERT_EQ(kv_domain(p, pd), 0);
    ASSERT_EQ(kv_domain(e, ed), 0);
    // The domains must be equal, or the check would stop at the domain messages 22 or 23 before it
    // looks at the direction.
    ASSERT_DOUBLE_EQ(pd[0], ed[0]);
    ASSERT_DOUBLE_EQ(pd[1], ed[1]);
    kv_obj_box(p);
    kv_obj_box(e);
    KV_TEDGE* te = kv_bld_tedge(nullptr, nullptr, nullptr, e, 0, 0, -1, 1, p, 0, nullptr);
    // The edge reaches its surface through its owner and the owner's face, so it needs this
    // boundary before it can be checked.
    KV_BOUNDARY* hole = kv_bld_boundary(face->ob, nullptr, face, 1, te);
    EXPECT_EQ(kv_te_agree(te), 2);
    EXPECT_EQ(kv_check(te), 42);
    // Read with revedge 1 over the negated domain, the same curve runs with
    // the pedge.
    kv_crv_set_start_t(-pd[1], reinterpret_cast<KV_CURVE*>(te->edge));
    // Under revedge 1 the pedge's parameter t is matched with -t on the 3-D curve, so the curve's
    // domain had to move from [a, b] to [-b, -a] first.
    te->revedge = 1;
    EXPECT_EQ(kv_check(te), 0);
    EXPECT_EQ(kv_check(hole), 0);
    del(face);
}

std::vector<CheckCase> boundary_cases()
{
    auto chk = [](KV_BOUNDARY* b) { return [b] { return kv_check(b); }; };
    return {
        {1, false,
         [](Fx& f) {
             // As for trimmed edges, this changes the shared class record and not the boundary
             // itself.
             KV_CLASS* c = kv_get_class(KV_BOUNDARY_ID);
             return with(c->size, c->size + 1, [&] { return kv_check(f.face->ob); });
         }},
        {2, false, [=](Fx& f) { return with(f.te[2]->mono, 0, chk(f.face->ob)); }},
        {7, false, [=](Fx& f) { return with(f.te[1]->owner, f.hole, chk(f.face->ob)); }},
        {8, false,
         [=](Fx& f) {
             // Both curves start at (3, 0.5), so the edge is valid by itself, but te[0] ends at
             // (3, 0) and leaves a gap of 0.5 inside the loop.
             return with_curves(f.te[1], line3(0, 3, {3, 0.5, 0}, {3, 3, 0}),
                                line3(0, 3, {3, 0.5}, {3, 3}, 2), chk(f.face->ob));
         }},
        {9, false,
         [=](Fx& f) { return with<KV_TEDGE*>(f.face->ob->te0, nullptr, chk(f.face->ob)); }},
        {10, false,
         [=](Fx& f) {
             // The same kind of gap at the closing joint: the last edge ends at (0, 0) and the
             // first now starts at (0.5, 0).
             return with_curves(f.te[0], line3(0, 3, {0.5, 0, 0}, {3, 0, 0}),
                                line3(0, 3, {0.5, 0}, {3, 0}, 2), chk(f.face->ob));
         }},
        {11, false, [=](Fx& f) { return with(f.hole->btype, 0, chk(f.hole)); }},
        {12, false, [=](Fx& f) { return with(f.face->ob->btype, 1, chk(f.face->ob)); }},
        {13, false, [=](Fx& f) { return with(f.face->ob->btype, 2, chk(f.face->ob)); }},
        // A 3-D start off by 0.01 within a tolerance of 0.5: the edge is
        // valid, the 3-D loop is not continuous.
        {14, false,
         [=](Fx& f) {
             return with_curves(f.te[1], line3(0, 3, {3, 0, 0.01}, {3, 3, 0}), nullptr,
                                [&] { return with(f.te[1]->e_tol, 0.5, chk(f.face->ob)); });
         }},
        {15, false,
         [=](Fx& f) {
             // The 3-D counterpart of case 10: the 0.01 step lies where the last edge meets the
             // first, so the number is 15 and not 14.
             return with_curves(f.te[0], line3(0, 3, {0, 0, 0.01}, {3, 0, 0}), nullptr,
                                [&] { return with(f.te[0]->e_tol, 0.5, chk(f.face->ob)); });
         }},
        {0, false, [=](Fx& f) { return kv_check(f.hole); }},
    };
}

TEST(BoundaryCheck, EveryReachableMessageFromACorruption)
{
    kv_init();
    Fx plane = plane_fx();
    ASSERT_TRUE(face_checks(plane.face));
    for (const CheckCase& c : boundary_cases()) {
        EXPECT_EQ(c.run(plane), c.expected) << "message " << c.expected;
        // A case that failed to restore the shared face would be caught here, under its own
        // number, before it could disturb the next one.
        EXPECT_TRUE(face_checks(plane.face)) << "after message " << c.expected;
    }
    // Messages 3 to 6 repeat links the edge's own check tests first: a
    // broken link reports the bad edge (2).
    plane.te[1]->prev = nullptr;
    // This 2 is the boundary's own number for a bad edge; that the edge's check also answers 2 for
    // a null prev is a coincidence.
    EXPECT_EQ(kv_check(plane.face->ob), 2);
    // The ring is closed again before the face is deleted.
    plane.te[1]->prev = plane.te[0];
    del(plane.face);
}

TEST(BoundaryCheck, MessageTextsAndCounts)
{
    kv_init();
    // Entry 0 of a table holds the count of its messages. The texts are compared character by
    // character, so a change of wording has to be made here too.
    const KV_MESSAGES* tm = kv_get_class(KV_TEDGE_ID)->messages;
    EXPECT_STREQ(tm->check[0], "0: 44 (number of valid KV_TEDGE kv_check() messages)");
    EXPECT_STREQ(tm->compare[0], "0: 7 (number of valid KV_TEDGE kv_compare() messages)");
    EXPECT_STREQ(tm->check[34], "34: pedge is not G1");
    const KV_MESSAGES* bm = kv_get_class(KV_BOUNDARY_ID)->messages;
    EXPECT_STREQ(bm->check[0], "0: 15 (number of valid KV_BOUNDARY kv_check() messages)");
    EXPECT_STREQ(bm->compare[0], "0: 4 (number of valid KV_BOUNDARY kv_compare() messages)");
    EXPECT_STREQ(kv_message(KV_TEDGE_ID, 18),
                 "18: kv_domian() was unable to determine the pedge's domain");
    EXPECT_STREQ(kv_message(KV_TEDGE_ID, 39), "39: ->gcon has illegal value (<-1 or >2)");
    // Compare results carry an offset of 500 to keep them apart from check results: 507 finds
    // compare message 7, while 39 above finds check message 39.
    EXPECT_STREQ(kv_message(KV_TEDGE_ID, 507), "7: Different parameter space edges");
    EXPECT_STREQ(kv_message(KV_BOUNDARY_ID, 14),
                 "14: The tedges's 3D edgesdo not form a continuous curve.");
    EXPECT_STREQ(kv_message(KV_BOUNDARY_ID, 504), "4: Different parameter space boxes");
}

TEST(TrimmedEdgeCompare, Table)
{
    kv_init();
    Fx f = plane_fx();
    KV_TEDGE* a = f.te[0];
    const double v[3] = {0, 0.5, 0};
    const std::vector<std::pair<int, std::function<void(KV_TEDGE*)>>> cases = {
        {0, [](KV_TEDGE*) {}},
        {1, [](KV_TEDGE* b) { b->e_tol = 1e-3; }},
        {2, [](KV_TEDGE* b) { b->pe_tol = 1e-3; }},
        {3, [](KV_TEDGE* b) { b->revedge = 1; }},
        {4, [](KV_TEDGE* b) { b->gcon = 1; }},
        {5, [](KV_TEDGE* b) { b->mono = 0; }},
        {6, [&](KV_TEDGE* b) { kv_translate(b->edge, v); }},
        {7, [&](KV_TEDGE* b) { kv_translate(b->pedge, v); }},
    };
    // An unset gcon matches any value, so a needs a set one for case 4 to see 0 against 1.
    a->gcon = 0;
    for (const auto& c : cases) {
        // A fresh copy for each case keeps the changes apart. The copy has its own curves, so
        // moving them in cases 6 and 7 leaves a as it was.
        KV_TEDGE* b = static_cast<KV_TEDGE*>(kv_copy(a));
        c.second(b);
        EXPECT_EQ(kv_compare(a, b), c.first ? 500 + c.first : 0) << c.first;
        del(b);
    }
    // An unset gcon on either side is no difference.
    a->gcon = -1;
    KV_TEDGE* b = static_cast<KV_TEDGE*>(kv_copy(a));
    b->gcon = 2;
    EXPECT_EQ(kv_compare(a, b), 0);
    del(b);
    del(f.face);
}

TEST(BoundaryCompare, Table)
{
    kv_init();
    KV_BOUNDARY* sq = polygon_bnd({0, 0, 1, 0, 1, 1, 0, 1}, 0, nullptr);
    KV_BOUNDARY* tri = polygon_bnd({0, 0, 1, 0, 1, 1}, 0, nullptr);
    KV_BOUNDARY* c = static_cast<KV_BOUNDARY*>(kv_copy(sq));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(kv_compare(sq, c), 0);
    // Four edges against three: the count differs.
    EXPECT_EQ(kv_compare(sq, tri), 502);
    c->btype = 1;
    EXPECT_EQ(kv_compare(sq, c), 501);
    // Undone before the next change, so that each comparison faces a single difference.
    c->btype = 0;
    // A difference in the second edge shows that the compare goes past te0. The boundary answers
    // with its own 503, not with the edge's 501.
    c->te0->next->e_tol = 0.1;
    EXPECT_EQ(kv_compare(sq, c), 503);
    c->te0->next->e_tol = 0;
    // The edges are equal again and only the box differs. It need not be put back, since c is
    // deleted next.
    c->box->max[0] = 5;
    EXPECT_EQ(kv_compare(sq, c), 504);
    del(sq);
    del(tri);
    del(c);
}

}  // namespace

}  // namespace topo_check_test
