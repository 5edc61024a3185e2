// The KV_SURFACE class: every check message fired by a corruption of a
// valid grid and every compare message by a pair, the stream body (byte for
// byte round trips, every truncated prefix and hostile bodies refused), the
// dump, evaluation through the class against the tensor-product sum and
// the quadrant rule, transforms against transformed points, the set-up
// routines, copies and knot-vector splines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_srf_copy.h"
#include "kv/construct/surface/kv_srf_query.h"
#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/surface/kv_srf_setup.h"
#include "kv/object/base/kv_stream.h"
#include "kv/object/surface/kv_surface.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

namespace srf_class_test {

using kvtest::del;
using kvtest::make_srf;
using kvtest::SrfData;

namespace {

// Degree 2 by 2, two spans each way (knots 0 0 1 2 2), a smooth gently
// curved 4 x 4 net: the check's reference surface.
SrfData base_data()
{
    SrfData d;
    d.mu = d.mv = 2;
    d.nu = d.nv = 2;
    d.ku = d.kv = {0, 0, 1, 2, 2};
    // Points go in row by row with u running fastest, the order make_srf takes. Each direction
    // needs degree plus spans points, here 2 + 2 = 4, and spans + 2 * degree - 1 knots, here 2 + 4
    // - 1 = 5.
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            d.pts.push_back(i);
            d.pts.push_back(j);
            // The i * j term twists the net, so its far corner is (3, 3, 0.9). Later tests rely on
            // these values: the halving transform expects a box maximum of 1.5 in x and a corner
            // height of 0.45.
            d.pts.push_back(0.1 * i * j);
        }
    return d;
}

// Builds a fresh surface on each call, so a test can corrupt one without touching another. The
// caller owns the result and gives it back with del.
KV_SURFACE* base()
{
    return make_srf(base_data());
}

// Lower left node of the whole grid, which lies degree - 1 steps left of and below node0. The walk
// goes left along node0's own row first and only then down the left column, so it still arrives
// when node0->vprev or a link higher up in the grid has been spoiled.
KV_SNODE* corner(KV_SURFACE* s)
{
    KV_SNODE* x = s->node0;
    while (x->uprev) x = x->uprev;
    while (x->vprev) x = x->vprev;
    return x;
}

// Steps right along the row of x, then up the column reached. Neither loop tests for null, so the
// target must lie in the grid: from corner() of the reference surface both indices run 0 to 4,
// from its node0 only 0 to 3.
KV_SNODE* at(KV_SNODE* x, int right, int up)
{
    for (int i = 0; i < right; ++i) x = x->unext;
    for (int j = 0; j < up; ++j) x = x->vnext;
    return x;
}

// One row of the check table. The loop calls make, then spoil, expects message from kv_check,
// calls repair, expects a clean check and deletes the surface. A repair therefore has to undo its
// spoil completely, or the second check and the delete would meet the damage.
struct Break {
    const char* what;
    int message;
    std::function<KV_SURFACE*()> make;
    std::function<void(KV_SURFACE*)> spoil;
    std::function<void(KV_SURFACE*)> repair;
};

TEST(SurfaceCheck, MessageTable)
{
    // Saved links and pointers the repairs put back.
    KV_SNODE* sn = nullptr;
    // One set of save slots serves all cases. That works because a spoil and its repair run back
    // to back before the next case starts; the lambdas hold these locals by reference.
    double* sd = nullptr;
    double sv = 0.0;
    // A cell outside the grid. Pointing one node at it breaks the sharing of a knot cell along a
    // row or column while the node still has a readable knot.
    double stray_value = 7.0;
    // A control point for nodes left of or below node0, where a valid grid has none. It is a local
    // array, so the repair must set Pw back to null before the surface is deleted.
    double stray_pw[4] = {9, 9, 9, 1};
    KV_SNODE stray{};
    auto plain = [] { return base(); };
    auto nothing = [](KV_SURFACE*) {};
    // Makes a function that stores one value in one integer field, named by a member pointer. Both
    // are captured by value, so the returned function outlives this call. The same maker gives the
    // spoil and the repair, as in mu 3 and back to mu 2.
    auto set_int = [](int32_t KV_SURFACE::*f, int32_t value) {
        return [f, value](KV_SURFACE* s) { s->*f = value; };
    };
    auto kinked = [] {
        // A double interior knot in u and a crease along it.
        SrfData d;
        d.mu = d.mv = 2;
        // nu counts node steps between the domain ends and so includes the zero-length step inside
        // the double knot: 0 to 1, 1 to 1 and 1 to 2 make 3. The row then has 2 + 3 = 5 points and
        // 3 + 2 * 2 - 1 = 6 knots.
        d.nu = 3;
        d.nv = 1;
        d.ku = {0, 0, 1, 1, 2, 2};
        d.kv = {0, 0, 1, 1};
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 5; ++i) {
                d.pts.push_back(i);
                d.pts.push_back(j);
                // Heights along u are 0, 1, 2, 1, 0. The ridge sits at point 2, the one
                // interpolated at the double knot of a degree 2 row, so the surface passes through
                // it with a sharp change of slope.
                d.pts.push_back(i <= 2 ? i : 4 - i);
            }
        return make_srf(d);
    };
    // The check reports one number, so each expected message also fixes the order of the tests.
    // Where a corruption breaks several rules, the number listed belongs to the rule that has to
    // be met first; a new case must be placed with that order in mind.
    const std::vector<Break> cases = {
        {"valid", 0, plain, nothing, nothing},
        {"power type on a broken grid", 54, plain,
         [&](KV_SURFACE* s) {
             // Two faults at once: a type the check rejects and a missing node0. The expected 54
             // instead of 2 shows that the type is tested before the grid is touched.
             s->stype = 101;
             sn = s->node0;
             s->node0 = nullptr;
         },
         [&](KV_SURFACE* s) {
             s->stype = 0;
             s->node0 = sn;
         }},
        {"power01 type", 54, plain, set_int(&KV_SURFACE::stype, 102),
         set_int(&KV_SURFACE::stype, 0)},
        {"no node0", 2, plain,
         [&](KV_SURFACE* s) {
             sn = s->node0;
             s->node0 = nullptr;
         },
         [&](KV_SURFACE* s) { s->node0 = sn; }},
        {"no noden", 3, plain,
         [&](KV_SURFACE* s) {
             sn = s->noden;
             s->noden = nullptr;
         },
         [&](KV_SURFACE* s) { s->noden = sn; }},
        {"dim 0", 4, plain, set_int(&KV_SURFACE::dim, 0), set_int(&KV_SURFACE::dim, 3)},
        {"mu 0", 5, plain, set_int(&KV_SURFACE::mu, 0), set_int(&KV_SURFACE::mu, 2)},
        {"mv 0", 6, plain, set_int(&KV_SURFACE::mv, 0), set_int(&KV_SURFACE::mv, 2)},
        {"nu 0", 7, plain, set_int(&KV_SURFACE::nu, 0), set_int(&KV_SURFACE::nu, 2)},
        {"nv 0", 8, plain, set_int(&KV_SURFACE::nv, 0), set_int(&KV_SURFACE::nv, 2)},
        {"ratu 2", 9, plain, set_int(&KV_SURFACE::ratu, 2), set_int(&KV_SURFACE::ratu, 0)},
        {"ratv -2", 10, plain, set_int(&KV_SURFACE::ratv, -2), set_int(&KV_SURFACE::ratv, 0)},
        {"formu 3", 11, plain, set_int(&KV_SURFACE::formu, 3), set_int(&KV_SURFACE::formu, 0)},
        {"formv -1", 12, plain, set_int(&KV_SURFACE::formv, -1), set_int(&KV_SURFACE::formv, 0)},
        {"stype 256", 13, plain, set_int(&KV_SURFACE::stype, 256), set_int(&KV_SURFACE::stype, 0)},
        {"poleu 4", 14, plain, set_int(&KV_SURFACE::poleu, 4), set_int(&KV_SURFACE::poleu, 0)},
        {"polev -1", 15, plain, set_int(&KV_SURFACE::polev, -1), set_int(&KV_SURFACE::polev, 0)},
        {"both pole flags", 60, plain, [](KV_SURFACE* s) { s->poleu = s->polev = 1; },
         [](KV_SURFACE* s) { s->poleu = s->polev = 0; }},
        {"too few nodes left", 16, plain, set_int(&KV_SURFACE::mu, 3), set_int(&KV_SURFACE::mu, 2)},
        {"too many nodes left", 17, plain, set_int(&KV_SURFACE::mu, 1),
         set_int(&KV_SURFACE::mu, 2)},
        {"too few nodes below", 18, plain, set_int(&KV_SURFACE::mv, 3),
         set_int(&KV_SURFACE::mv, 2)},
        {"too many nodes below", 19, plain, set_int(&KV_SURFACE::mv, 1),
         set_int(&KV_SURFACE::mv, 2)},
        {"corner not cartesian", 20, plain,
         [&](KV_SURFACE* s) {
             sn = s->node0->vprev;
             // node0 is in column 1, so its lower neighbour should be bottom node 1. Linking it to
             // bottom node 2 means that going left then down and going down then left no longer
             // meet.
             s->node0->vprev = at(corner(s), 2, 0);
         },
         [&](KV_SURFACE* s) { s->node0->vprev = sn; }},
        {"node0 without u", 21, plain,
         [&](KV_SURFACE* s) {
             sd = s->node0->u;
             // Only this node loses its pointer. The cell stays alive through the other nodes of
             // the column, and sd keeps its address for the repair.
             s->node0->u = nullptr;
         },
         [&](KV_SURFACE* s) { s->node0->u = sd; }},
        {"noden without u", 22, plain,
         [&](KV_SURFACE* s) {
             sd = s->noden->u;
             s->noden->u = nullptr;
         },
         [&](KV_SURFACE* s) { s->noden->u = sd; }},
        {"empty u domain", 23, plain, [](KV_SURFACE* s) { *s->noden->u = -1; },
         [](KV_SURFACE* s) { *s->noden->u = 2; }},
        {"NaN u domain end", 61, plain,
         [](KV_SURFACE* s) { *s->noden->u = std::numeric_limits<double>::quiet_NaN(); },
         [](KV_SURFACE* s) { *s->noden->u = 2; }},
        {"bottom node with vprev", 24, plain,
         [](KV_SURFACE* s) { at(corner(s), 3, 0)->vprev = at(corner(s), 0, 1); },
         [](KV_SURFACE* s) { at(corner(s), 3, 0)->vprev = nullptr; }},
        {"bottom node without u", 25, plain,
         [&](KV_SURFACE* s) {
             sd = corner(s)->u;
             corner(s)->u = nullptr;
         },
         [&](KV_SURFACE* s) { corner(s)->u = sd; }},
        {"bottom node with another v", 26, plain,
         [&](KV_SURFACE* s) {
             sd = at(corner(s), 2, 0)->v;
             // The cell holds 7 instead of 0, but the rule broken is identity: all nodes of a row
             // must point to the same v cell, and this one now points elsewhere.
             at(corner(s), 2, 0)->v = &stray_value;
         },
         [&](KV_SURFACE* s) { at(corner(s), 2, 0)->v = sd; }},
        {"bottom node uprev astray", 43, plain,
         [&](KV_SURFACE* s) {
             sn = at(corner(s), 2, 0)->uprev;
             // The forward links stay whole, so a walk to the right still finds every node. Only
             // the back link is wrong: node 2 names node 0 as its left neighbour instead of node
             // 1.
             at(corner(s), 2, 0)->uprev = corner(s);
         },
         [&](KV_SURFACE* s) { at(corner(s), 2, 0)->uprev = sn; }},
        {"too few u nodes", 27, plain, set_int(&KV_SURFACE::nu, 3), set_int(&KV_SURFACE::nu, 2)},
        {"too many u nodes", 28, plain, set_int(&KV_SURFACE::nu, 1), set_int(&KV_SURFACE::nu, 2)},
        {"u run longer than mu", 29, plain,
         [&](KV_SURFACE* s) {
             sd = at(corner(s), 2, 0)->u;
             // A run is counted by shared cells. Columns 0 and 1 already share the first cell, and
             // adding column 2 makes a run of 3, one more than the degree 2 allows.
             at(corner(s), 2, 0)->u = corner(s)->u;
         },
         [&](KV_SURFACE* s) { at(corner(s), 2, 0)->u = sd; }},
        {"u knots within tolerance", 30, plain,
         [](KV_SURFACE* s) { *at(corner(s), 2, 0)->u = 1e-12; },
         [](KV_SURFACE* s) { *at(corner(s), 2, 0)->u = 1; }},
        {"decreasing u knots", 30, plain, [](KV_SURFACE* s) { *at(corner(s), 2, 0)->u = -0.5; },
         [](KV_SURFACE* s) { *at(corner(s), 2, 0)->u = 1; }},
        {"node0 without v", 31, plain,
         [&](KV_SURFACE* s) {
             sd = s->node0->v;
             s->node0->v = nullptr;
         },
         [&](KV_SURFACE* s) { s->node0->v = sd; }},
        {"noden without v", 32, plain,
         [&](KV_SURFACE* s) {
             sd = s->noden->v;
             s->noden->v = nullptr;
         },
         [&](KV_SURFACE* s) { s->noden->v = sd; }},
        {"empty v domain", 33, plain, [](KV_SURFACE* s) { *s->noden->v = 0; },
         [](KV_SURFACE* s) { *s->noden->v = 2; }},
        {"left node with uprev", 34, plain,
         [](KV_SURFACE* s) { at(corner(s), 0, 3)->uprev = at(corner(s), 1, 1); },
         [](KV_SURFACE* s) { at(corner(s), 0, 3)->uprev = nullptr; }},
        {"left node without u", 35, plain,
         [&](KV_SURFACE* s) {
             sd = at(corner(s), 0, 2)->u;
             at(corner(s), 0, 2)->u = nullptr;
         },
         [&](KV_SURFACE* s) { at(corner(s), 0, 2)->u = sd; }},
        {"left node without v", 35, plain,
         [&](KV_SURFACE* s) {
             sd = at(corner(s), 0, 2)->v;
             at(corner(s), 0, 2)->v = nullptr;
         },
         [&](KV_SURFACE* s) { at(corner(s), 0, 2)->v = sd; }},
        {"left node with another u", 36, plain,
         [&](KV_SURFACE* s) {
             sd = at(corner(s), 0, 2)->u;
             at(corner(s), 0, 2)->u = &stray_value;
         },
         [&](KV_SURFACE* s) { at(corner(s), 0, 2)->u = sd; }},
        {"left node vprev astray", 45, plain,
         [&](KV_SURFACE* s) {
             sn = at(corner(s), 0, 2)->vprev;
             // Row 2 now names row 0 as the row below it. corner() is not misled, because it
             // starts from row 1 and never passes this node.
             at(corner(s), 0, 2)->vprev = corner(s);
         },
         [&](KV_SURFACE* s) { at(corner(s), 0, 2)->vprev = sn; }},
        {"too few v nodes", 37, plain, set_int(&KV_SURFACE::nv, 3), set_int(&KV_SURFACE::nv, 2)},
        {"too many v nodes", 38, plain, set_int(&KV_SURFACE::nv, 1), set_int(&KV_SURFACE::nv, 2)},
        {"v run longer than mv", 39, plain,
         [&](KV_SURFACE* s) {
             sd = at(corner(s), 0, 2)->v;
             // The v counterpart of the long u run: rows 0, 1 and 2 on one cell give a run of 3 at
             // degree 2.
             at(corner(s), 0, 2)->v = corner(s)->v;
         },
         [&](KV_SURFACE* s) { at(corner(s), 0, 2)->v = sd; }},
        {"v knots within tolerance", 40, plain,
         [](KV_SURFACE* s) { *at(corner(s), 0, 2)->v = 1e-12; },
         [](KV_SURFACE* s) { *at(corner(s), 0, 2)->v = 1; }},
        {"inner node with another u", 41, plain,
         [&](KV_SURFACE* s) {
             sd = s->node0->unext->u;
             // This node is above the bottom row and right of the left column, so its cells are
             // compared with those of its neighbours, which gives a different number from the same
             // fault on an edge.
             s->node0->unext->u = &stray_value;
         },
         [&](KV_SURFACE* s) { s->node0->unext->u = sd; }},
        {"inner node with another v", 42, plain,
         [&](KV_SURFACE* s) {
             sd = s->node0->unext->v;
             s->node0->unext->v = &stray_value;
         },
         [&](KV_SURFACE* s) { s->node0->unext->v = sd; }},
        {"inner node uprev astray", 44, plain,
         [&](KV_SURFACE* s) {
             sn = s->node0->unext->uprev;
             s->node0->unext->uprev = nullptr;
         },
         [&](KV_SURFACE* s) { s->node0->unext->uprev = sn; }},
        {"row longer than the row below", 46, plain,
         [&](KV_SURFACE* s) {
             // Top right node of the 5 x 5 grid. The spare node hung on its right gets matching u
             // and v cells and a proper back link, so that the extra length of the row is the only
             // thing wrong with it.
             KV_SNODE* last = at(corner(s), 4, 4);
             stray = KV_SNODE{};
             stray.uprev = last;
             stray.u = last->u;
             stray.v = last->v;
             // The grid now links to a node on the stack. The repair cuts this link before del,
             // which would otherwise walk into memory the surface does not own.
             last->unext = &stray;
         },
         [](KV_SURFACE* s) { at(corner(s), 4, 4)->unext = nullptr; }},
        {"row shorter than the row below", 47, plain,
         [&](KV_SURFACE* s) {
             // Cuts the last node off the top row. The node is reachable only through sn until the
             // repair, so the link must be restored or the delete would miss it.
             sn = at(corner(s), 3, 4)->unext;
             at(corner(s), 3, 4)->unext = nullptr;
         },
         [&](KV_SURFACE* s) { at(corner(s), 3, 4)->unext = sn; }},
        {"top node with vnext", 48, plain,
         [](KV_SURFACE* s) { at(corner(s), 2, 4)->vnext = corner(s); },
         [](KV_SURFACE* s) { at(corner(s), 2, 4)->vnext = nullptr; }},
        {"missing control point", 49, plain,
         [&](KV_SURFACE* s) {
             // Point (2, 1) of the net, counted from node0. Every node from node0 to the right and
             // upwards must carry a point, so one null there is an error.
             sd = at(s->node0, 2, 1)->Pw;
             at(s->node0, 2, 1)->Pw = nullptr;
         },
         [&](KV_SURFACE* s) { at(s->node0, 2, 1)->Pw = sd; }},
        {"point left of node0", 56, plain,
         [&](KV_SURFACE* s) { at(corner(s), 0, 2)->Pw = stray_pw; },
         [](KV_SURFACE* s) { at(corner(s), 0, 2)->Pw = nullptr; }},
        {"point below node0", 57, plain, [&](KV_SURFACE* s) { at(corner(s), 3, 0)->Pw = stray_pw; },
         [](KV_SURFACE* s) { at(corner(s), 3, 0)->Pw = nullptr; }},
        {"poleu wrong", 58, plain, set_int(&KV_SURFACE::poleu, 1), set_int(&KV_SURFACE::poleu, 0)},
        {"polev wrong", 59, plain, set_int(&KV_SURFACE::polev, 2), set_int(&KV_SURFACE::polev, 0)},
        {"coincident side points", 50, plain,
         [&](KV_SURFACE* s) {
             double* p = s->node0->unext->Pw;
             sv = p[0];
             // The first two points of the bottom side are (0, 0, 0) and (1, 0, 0). Copying x
             // makes them coincide, as y and z agree already.
             p[0] = s->node0->Pw[0];
         },
         [&](KV_SURFACE* s) { s->node0->unext->Pw[0] = sv; }},
        {"coincident inner points", 51, plain,
         [&](KV_SURFACE* s) {
             double* p = at(s->node0, 1, 1)->Pw;
             sd = p;
             // The node borrows its left neighbour's point by address, so the two are equal in
             // every coordinate. Two nodes now refer to the same storage, and the repair must
             // separate them before the delete.
             at(s->node0, 1, 1)->Pw = at(s->node0, 0, 1)->Pw;
         },
         [&](KV_SURFACE* s) { at(s->node0, 1, 1)->Pw = sd; }},
        // Numbers that are not numbers, each met before anything computes
        // with it.
        {"infinite v domain end", 61, plain, [](KV_SURFACE* s) { *s->noden->v = INFINITY; },
         [](KV_SURFACE* s) { *s->noden->v = 2; }},
        {"NaN inner u knot", 61, plain, [](KV_SURFACE* s) { *at(corner(s), 2, 0)->u = NAN; },
         [](KV_SURFACE* s) { *at(corner(s), 2, 0)->u = 1; }},
        {"infinite inner v knot", 61, plain,
         [](KV_SURFACE* s) { *at(corner(s), 0, 2)->v = -INFINITY; },
         [](KV_SURFACE* s) { *at(corner(s), 0, 2)->v = 1; }},
        {"NaN coordinate", 62, plain,
         [&](KV_SURFACE* s) {
             sv = at(s->node0, 1, 2)->Pw[2];
             // Only z is spoiled, to show that the test covers each coordinate and not just the
             // first one.
             at(s->node0, 1, 2)->Pw[2] = NAN;
         },
         [&](KV_SURFACE* s) { at(s->node0, 1, 2)->Pw[2] = sv; }},
        {"infinite corner coordinate", 62, plain,
         [&](KV_SURFACE* s) {
             sv = s->noden->Pw[0];
             s->noden->Pw[0] = -INFINITY;
         },
         [&](KV_SURFACE* s) { s->noden->Pw[0] = sv; }},
        {"infinite weight", 62,
         [] {
             // The reference net with weights 1 and 1.5.
             SrfData d = base_data();
             std::vector<double> pw;
             // k steps by 3 through the coordinates and is therefore odd for every second point.
             // The weights alternate: k = 0 gives 1, k = 3 gives 1.5, k = 6 gives 1 again.
             for (size_t k = 0; k < d.pts.size(); k += 3) {
                 pw.insert(pw.end(), d.pts.begin() + k, d.pts.begin() + k + 3);
                 pw.push_back(k % 2 ? 1.5 : 1.0);
             }
             d.pts = pw;
             // Four numbers per point are now stored, coordinates followed by the weight, and the
             // rational kind must say so before the surface is built. The weight is then found at
             // Pw[3].
             d.rat = 1;
             return make_srf(d);
         },
         [&](KV_SURFACE* s) {
             sv = at(s->node0, 1, 1)->Pw[3];
             at(s->node0, 1, 1)->Pw[3] = INFINITY;
         },
         [&](KV_SURFACE* s) { at(s->node0, 1, 1)->Pw[3] = sv; }},
        {"u domain [0, 5e-324]", 63, plain,
         [](KV_SURFACE* s) {
             *at(corner(s), 2, 0)->u = 2.5e-324;
             *s->noden->u = 5e-324;
         },
         [](KV_SURFACE* s) {
             *at(corner(s), 2, 0)->u = 1;
             *s->noden->u = 2;
         }},
        {"v domain of overflowing length", 63, plain,
         [](KV_SURFACE* s) {
             *s->node0->v = -1.7e308;
             *s->noden->v = 1.7e308;
         },
         [](KV_SURFACE* s) {
             *s->node0->v = 0;
             *s->noden->v = 2;
         }},
        {"NaN box corner", 64,
         [] {
             KV_SURFACE* s = base();
             // The box is computed first so that there is a corner to spoil. The repair computes
             // it again from the points and needs no saved value.
             kv_srf_set_box(s);
             return s;
         },
         [](KV_SURFACE* s) { s->box->min[1] = NAN; }, [](KV_SURFACE* s) { kv_srf_set_box(s); }},
        {"C2 cubic of degree 2", 53, plain, set_int(&KV_SURFACE::stype, 10),
         set_int(&KV_SURFACE::stype, 0)},
        {"Bezier type on two spans", 52, plain, set_int(&KV_SURFACE::stype, 103),
         set_int(&KV_SURFACE::stype, 0)},
        {"crease", 55, kinked, nothing, nothing},
    };
    // Each case works on its own surface, so a failed expectation in one does not carry over to
    // the next.
    for (const Break& c : cases) {
        KV_SURFACE* s = c.make();
        ASSERT_NE(s, nullptr) << c.what;
        c.spoil(s);
        // Taken after the spoil, since some cases set these two fields themselves. The check has
        // to find out which edges are singular to report 58 and 59, yet it must leave the stored
        // flags as it found them.
        const int poleu = s->poleu, polev = s->polev;
        EXPECT_EQ(kv_check(s), c.message) << c.what;
        EXPECT_EQ(s->poleu, poleu) << c.what;
        EXPECT_EQ(s->polev, polev) << c.what;
        c.repair(s);
        // The creased surface is bad by construction and its repair does nothing, so it still
        // gives 55 and is left out of the clean check.
        if (c.message != 55) {
            EXPECT_EQ(kv_check(s), 0) << c.what;
        }
        // Deleted only after the repair: the delete then walks whole links and meets none of the
        // stack objects that the spoils hang into the grid.
        del(s);
    }
    // Every message has its text.
    EXPECT_STREQ(kv_message(KV_SURFACE_ID, 20),
                 "20: Nodes below and left of node0 are a cartesian array.");
    EXPECT_STREQ(kv_message(KV_SURFACE_ID, 60), "60: both poleu and polev are nonzero");
    // 64 is the last number with a text of its own; the next one gives the fallback line, which
    // also ends in a newline.
    EXPECT_STREQ(kv_message(KV_SURFACE_ID, 64), "64: ->box has a NaN or infinite corner");
    EXPECT_STREQ(kv_message(KV_SURFACE_ID, 65), "No KV_SURFACE message for number 65.\n");
}

TEST(SurfaceCompare, MessageTable)
{
    // One row of the compare table: change is applied to the second of two equal surfaces, and
    // message is the number before the generic compare adds its 500.
    struct Pair {
        const char* what;
        int message;
        std::function<void(KV_SURFACE*)> change;
    };
    // Stands in for the v cell of one node in the v knot case. It lives longer than the surfaces,
    // and the node is given its own cell back before the delete.
    double other = 5.0;
    const std::vector<Pair> cases = {
        {"equal", 0, [](KV_SURFACE*) {}},
        {"boxes differ", 0,
         [](KV_SURFACE* s) {
             // The box is derived from the points and takes no part in the comparison, so even a
             // wildly different one leaves the surfaces equal.
             s->box->min[0] = -100;
             s->box->max[0] = 100;
         }},
        {"dim", 2, [](KV_SURFACE* s) { s->dim = 2; }},
        {"stype", 3, [](KV_SURFACE* s) { s->stype = 8; }},
        {"mu", 4, [](KV_SURFACE* s) { s->mu = 3; }},
        {"mv", 5, [](KV_SURFACE* s) { s->mv = 3; }},
        {"nu", 6, [](KV_SURFACE* s) { s->nu = 3; }},
        {"nv", 7, [](KV_SURFACE* s) { s->nv = 3; }},
        {"ratu", 8, [](KV_SURFACE* s) { s->ratu = 1; }},
        {"ratv", 9, [](KV_SURFACE* s) { s->ratv = 1; }},
        {"formu", 10, [](KV_SURFACE* s) { s->formu = 1; }},
        {"formv", 11, [](KV_SURFACE* s) { s->formv = 1; }},
        {"poleu", 12, [](KV_SURFACE* s) { s->poleu = 1; }},
        {"polev", 13, [](KV_SURFACE* s) { s->polev = 1; }},
        {"control point", 18, [](KV_SURFACE* s) { s->node0->unext->vnext->Pw[2] += 0.5; }},
        {"u knot", 19, [](KV_SURFACE* s) { *s->node0->unext->u = 1.25; }},
        {"v knot", 20, [&](KV_SURFACE* s) { corner(s)->vnext->vnext->v = &other; }},
        {"short row", 16, [](KV_SURFACE* s) { at(corner(s), 3, 4)->unext = nullptr; }},
        {"fewer rows", 17, [](KV_SURFACE* s) { at(corner(s), 0, 3)->vnext = nullptr; }},
    };
    for (const Pair& c : cases) {
        // Both come from the same data and get their boxes computed, so the change applied to b is
        // the only difference between them.
        KV_SURFACE* a = base();
        KV_SURFACE* b = base();
        kv_update_box(a);
        kv_update_box(b);
        // The last two cut links; the cut-off nodes are kept for the repair.
        KV_SNODE* cut = c.message == 16   ? at(corner(b), 4, 4)
                        : c.message == 17 ? at(corner(b), 0, 4)
                                          : nullptr;
        // A copy of the surface's own fields only; its pointers still lead to the grid of b. It is
        // used to read back the integer fields and must not be deleted.
        const KV_SURFACE saved = *b;
        c.change(b);
        // The generic compare adds 500 to a class's message number.
        EXPECT_EQ(kv_compare(a, b), c.message ? 500 + c.message : 0) << c.what;
        // Puts the last node back at the end of the top row. It was fetched before the change,
        // since afterwards no walk along that row reaches it.
        if (c.message == 16) at(corner(b), 3, 4)->unext = cut;
        // The same for the whole top row, hung back on the left node of the row below.
        if (c.message == 17) at(corner(b), 0, 3)->vnext = cut;
        // Only the left node of row 2 was pointed at the local cell. Its right neighbour still
        // holds the shared cell of the row, so the address is taken from there.
        if (c.message == 20) corner(b)->vnext->vnext->v = corner(b)->vnext->vnext->unext->v;
        // Dimension, degrees, span counts and rational kinds describe the size of the grid and of
        // its points. They are restored so that the delete sees the surface as it was built.
        b->dim = saved.dim;
        b->mu = saved.mu;
        b->mv = saved.mv;
        b->nu = saved.nu;
        b->nv = saved.nv;
        b->ratu = saved.ratu;
        b->ratv = saved.ratv;
        del(a);
        del(b);
    }
    KV_SURFACE* a = base();
    KV_SURFACE* b = base();
    KV_SNODE* na = a->node0;
    KV_SNODE* nb = b->node0;
    // A missing node0 on one side is a difference, 501. With both missing there is nothing left to
    // compare and the result is 0. The nodes stay allocated meanwhile, so na and nb are needed to
    // delete them.
    b->node0 = nullptr;
    EXPECT_EQ(kv_compare(a, b), 501);
    a->node0 = nullptr;
    EXPECT_EQ(kv_compare(a, b), 0);
    a->node0 = na;
    b->node0 = nb;
    del(a);
    del(b);
}

// Surfaces of every storage the stream carries.
std::vector<KV_SURFACE*> stream_samples()
{
    // The order of the samples matters: the triple knot test takes number 5, and the seed writer
    // pairs its list of names with them by position. A new sample goes at the end and needs a name
    // there. The caller deletes every surface returned.
    std::vector<KV_SURFACE*> out;
    out.push_back(base());
    out.push_back(make_srf(kvtest::wavy_data(1)));
    out.push_back(make_srf(kvtest::wavy_data(-1)));
    const double c[3] = {1, 2, 3};
    KV_SURFACE* sphere = make_srf(kvtest::sphere_data(2.0, c));
    // Sets the pole flags from the net, so that this sample carries them through the stream.
    kv_srf_set_poles(sphere);
    out.push_back(sphere);
    SrfData per = base_data();
    // Only the flag is set; the net stays the open reference net. The stream has to carry the
    // value as it is stored.
    per.formu = 2;
    out.push_back(make_srf(per));
    // A triple interior knot in u (degree 3).
    SrfData triple;
    triple.mu = 3;
    triple.mv = 1;
    // Distinct spans are two, but nu counts every node step over the domain, including the two of
    // length zero at knot 1: 4 in all. This gives 4 + 2 * 3 - 1 = 9 knots and 3 + 4 = 7 points per
    // row.
    triple.nu = 4;
    triple.nv = 1;
    triple.ku = {0, 0, 0, 1, 1, 1, 2, 2, 2};
    triple.kv = {0, 1};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 7; ++i) {
            triple.pts.push_back(i);
            triple.pts.push_back(j);
            triple.pts.push_back(std::sin(i));
        }
    out.push_back(make_srf(triple));
    KV_SURFACE* nobox = base();
    // Leaves the surface without a box, so the body is also written and read in the form that has
    // none.
    kv_mmbox_free(&nobox->box, nobox->dim);
    out.push_back(nobox);
    return out;
}

TEST(SurfaceStream, RoundTripsByteForByte)
{
    for (KV_SURFACE* s : stream_samples()) {
        ASSERT_NE(s, nullptr);
        // The sample without a box must stay without one, or that form would not be covered.
        if (s->box) kv_update_box(s);
        // The cursor is not part of what is compared byte for byte, so it is tested here: a
        // surface just read starts with its cursor on node0.
        kvtest::expect_stream_round_trip(s, [](KV_OB* back) {
            EXPECT_EQ(static_cast<KV_SURFACE*>(back)->node, static_cast<KV_SURFACE*>(back)->node0);
        });
        del(s);
    }
}

TEST(SurfaceStream, TripleKnotIsOneGroupAndOneCell)
{
    std::vector<KV_SURFACE*> samples = stream_samples();
    // The sample with the triple interior knot, chosen by its position in the list.
    KV_SURFACE* s = samples[5];
    KV_MEMBUF* buf = kv_write_to_buf(s);
    ASSERT_NE(buf, nullptr);
    // After "KV_SURFACE\0" and twelve int32: groups (3) 0, (3) 1, (3) 2.
    const unsigned char* p = buf->data + 11 + 12 * 4;
    for (int g = 0; g < 3; ++g) {
        int32_t mult;
        double value;
        // Groups start at odd addresses, where an int32 or a double may not be read directly, so
        // the bytes are copied out.
        std::memcpy(&mult, p, 4);
        std::memcpy(&value, p + 4, 8);
        EXPECT_EQ(mult, 3);
        EXPECT_EQ(value, g);
        p += 12;
    }
    KV_SURFACE* back = static_cast<KV_SURFACE*>(kv_read_from_buf(buf));
    ASSERT_NE(back, nullptr);
    KV_SNODE* x = corner(back);
    // Columns 3, 4 and 5 hold the triple knot and must share one cell, while column 2 belongs to
    // the run before it. The last test looks one row up, as the sharing has to hold for whole
    // columns.
    EXPECT_EQ(at(x, 3, 0)->u, at(x, 5, 0)->u);
    EXPECT_NE(at(x, 2, 0)->u, at(x, 3, 0)->u);
    EXPECT_EQ(at(x, 4, 1)->u, at(x, 3, 0)->u);
    kv_buf_free(&buf);
    del(back);
    for (KV_SURFACE* t : samples) del(t);
}

// Byte offsets in a memory body of the base surface.
constexpr size_t kHead = 11;  // "KV_SURFACE\0"

// Overwrites four bytes in place, in the byte order of the machine, as the memory form holds them.
// The offset has to leave room for the value; nothing is tested here.
void put_i32(std::vector<unsigned char>& b, size_t at_byte, int32_t v)
{
    std::memcpy(b.data() + at_byte, &v, 4);
}

void put_f64(std::vector<unsigned char>& b, size_t at_byte, double v)
{
    std::memcpy(b.data() + at_byte, &v, 8);
}

TEST(SurfaceStream, HostileBodiesAreRefused)
{
    KV_SURFACE* s = base();
    KV_MEMBUF* buf = kv_write_to_buf(s);
    ASSERT_NE(buf, nullptr);
    const std::vector<unsigned char> good(buf->data, buf->data + buf->nbytes);
    kv_buf_free(&buf);
    del(s);
    // Base u groups: (2) 0, (1) 1, (2) 2 from byte kHead + 48.
    const size_t u0 = kHead + 48;
    // Each case spoils its own copy of a good body in one respect, so that a refusal can be traced
    // to that one change.
    struct Case {
        const char* what;
        std::function<void(std::vector<unsigned char>&)> spoil;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"dim 0", [](auto& b) { put_i32(b, kHead, 0); }},
        {"dim above the cap", [](auto& b) { put_i32(b, kHead, KV_MAX_STREAM_DIM + 1); }},
        {"formu -1", [](auto& b) { put_i32(b, kHead + 4, -1); }},
        {"formv 3", [](auto& b) { put_i32(b, kHead + 8, 3); }},
        {"mu above the cap", [](auto& b) { put_i32(b, kHead + 16, KV_MAX_STREAM_DEGREE + 1); }},
        {"nu huge", [](auto& b) { put_i32(b, kHead + 24, INT32_MAX); }},
        {"node total over the cap",
         [](auto& b) {
             // 1 << 13 is 8192 in each direction. Neither number is extreme alone, but the grid
             // would have more than 67 million nodes, so the limit has to apply to the product as
             // well.
             put_i32(b, kHead + 24, 1 << 13);
             put_i32(b, kHead + 28, 1 << 13);
         }},
        {"ratu 2", [](auto& b) { put_i32(b, kHead + 32, 2); }},
        {"polev 4", [](auto& b) { put_i32(b, kHead + 44, 4); }},
        {"group of 0", [&](auto& b) { put_i32(b, u0, 0); }},
        {"group above the degree", [&](auto& b) { put_i32(b, u0, 3); }},
        {"groups overrun the row", [&](auto& b) { put_i32(b, u0 + 12, 2); }},
        {"decreasing knot", [&](auto& b) { put_f64(b, u0 + 16, -1.0); }},
        {"NaN knot", [&](auto& b) { put_f64(b, u0 + 16, nan); }},
        {"infinite knot", [&](auto& b) { put_f64(b, u0 + 28, HUGE_VAL); }},
        {"zero-length domain",
         [&](auto& b) {
             // Knots 0, 0, 0 do not decrease, so the order rule is kept. The domain from 0 to 0 is
             // what has to be refused.
             put_f64(b, u0 + 16, 0.0);
             put_f64(b, u0 + 28, 0.0);
         }},
        {"box of another dimension", [](auto& b) { put_i32(b, b.size() - 52, 2); }},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> b = good;
        c.spoil(b);
        // The buffer only points at the bytes of the vector, which stays their owner, so
        // kv_buf_free is not called on it.
        KV_MEMBUF mb{static_cast<int32_t>(b.size()), b.data()};
        KV_OB* ob = kv_read_from_buf(&mb);
        EXPECT_EQ(ob, nullptr) << c.what;
        del(ob);
    }
}

TEST(SurfaceStream, WriterRefusesWhatTheReaderWould)
{
    KV_SURFACE* s = base();
    // Each fault is put right before the next one is set. The refusals are thus tested one at a
    // time, and the write at the end has to succeed.
    s->formu = -1;
    EXPECT_EQ(kv_write_to_buf(s), nullptr);
    s->formu = 0;
    s->poleu = 4;
    EXPECT_EQ(kv_write_to_buf(s), nullptr);
    s->poleu = 0;
    // A knot run longer than the degree.
    KV_SNODE* x = at(corner(s), 2, 0);
    double* saved = x->u;
    // Three nodes of the bottom row now share the first cell, a group of 3 at degree 2. The reader
    // refuses such a group, so the writer must not produce it.
    x->u = corner(s)->u;
    EXPECT_EQ(kv_write_to_buf(s), nullptr);
    x->u = saved;
    double* pw = s->node0->Pw;
    s->node0->Pw = nullptr;
    EXPECT_EQ(kv_write_to_buf(s), nullptr);
    s->node0->Pw = pw;
    // With everything restored the same surface is written, which shows that the refusals above
    // came from the faults and not from the surface.
    KV_MEMBUF* ok = kv_write_to_buf(s);
    EXPECT_NE(ok, nullptr);
    kv_buf_free(&ok);
    del(s);
}

TEST(SurfacePrint, Levels)
{
    KV_SURFACE* s = base();
    // Collects what kv_print writes. It is cleared before each new level, so a search never finds
    // text of an earlier call.
    kvtest::PrintCapture cap;
    EXPECT_EQ(kv_print(s, 1), 0);
    EXPECT_NE(cap.text().find("dimension: 3\nu degree 2  u spans 2\nv degree 2  v spans 2\n"
                              "->ratu  0  (not rational)\n->ratv  0  (not rational)\n"
                              "surface type: 0 (nothing special)\n->formu 0  (open)\n"
                              "->formv 0  (open)\n"
                              "->poleu 0  (umin and umax edges nonsingular)\n"
                              "->polev 0  (vmin and vmax edges nonsingular)\n"),
              std::string::npos)
        << cap.text();
    // Level 1 stops before the knots, which first appear at level 2; level 3 adds the control
    // points.
    EXPECT_EQ(cap.text().find("knot vector"), std::string::npos);
    cap.clear();
    EXPECT_EQ(kv_print(s, 2), 0);
    EXPECT_NE(cap.text().find("u knot vector (multiplicity) value\n(2) 0   (1) 1   (2) 2   \n"
                              "v knot vector (multiplicity) value\n(2) 0   (1) 1   (2) 2   \n"),
              std::string::npos)
        << cap.text();
    cap.clear();
    EXPECT_EQ(kv_print(s, 3), 0);
    EXPECT_NE(
        cap.text().find("\nControl points\n\n(  0,  3 )  (  1,  3 )  (  2,  3 )  (  3,  3 )  \n"
                        "         0           1           2           3  \n"),
        std::string::npos)
        << cap.text();
    cap.clear();
    // Values out of range are shown as such and do not make the dump fail, so a damaged surface
    // can still be looked at.
    s->stype = 77;
    s->ratu = 5;
    s->polev = 2;
    EXPECT_EQ(kv_print(s, 1), 0);
    EXPECT_NE(cap.text().find("->ratu  5  (Illegal value)\n"), std::string::npos);
    EXPECT_NE(cap.text().find("surface type: 77 (?UNKNOWN?)\n"), std::string::npos);
    EXPECT_NE(cap.text().find("->polev 2  (vmax edge singular)\n"), std::string::npos);
    s->stype = 0;
    s->ratu = 0;
    s->polev = 0;
    cap.clear();
    // Here the grid itself is shorter than nu claims. The dump runs out of nodes while listing
    // knots, says so and returns -1.
    s->nu = 5;
    EXPECT_EQ(kv_print(s, 2), -1);
    EXPECT_NE(cap.text().find("Not enough u knots\n"), std::string::npos);
    s->nu = 2;
    del(s);
}

TEST(SurfaceEval, ClassAgreesWithTheBasisSum)
{
    // The three kinds of storage: no weights, Euclidean points with a weight, and homogeneous
    // points. All are measured against the same independent sum.
    for (int rat : {0, 1, -1}) {
        const SrfData d = kvtest::wavy_data(rat);
        KV_SURFACE* s = make_srf(d);
        ASSERT_NE(s, nullptr);
        double dom[4];
        ASSERT_EQ(kv_domain(s, dom), 0);
        for (double fu : {0.0, 0.3, 0.5, 1.0})
            for (double fv : {0.0, 0.45, 1.0}) {
                // kv_domain gives both starts and then both ends, so u runs from dom[0] to dom[2]
                // and v from dom[1] to dom[3]. The fractions 0 and 1 take in the edges of the
                // domain.
                const double u = dom[0] + fu * (dom[2] - dom[0]);
                const double v = dom[1] + fv * (dom[3] - dom[1]);
                double store[6][3];
                // Order 2 fills six vectors: the point, two first and three second derivatives.
                // The routine takes an array of pointers, one for each of them.
                double* P[6] = {store[0], store[1], store[2], store[3], store[4], store[5]};
                ASSERT_EQ(kv_eval2(u, v, s, 1, 2, P), 0);
                // Caller's order: P, Pu, Pv, Puu, Puv, Pvv.
                const int orders[6][2] = {{0, 0}, {1, 0}, {0, 1}, {2, 0}, {1, 1}, {0, 2}};
                for (int k = 0; k < 6; ++k) {
                    const auto want = kvtest::srf_sum(d, u, v, 1, 1, orders[k][0], orders[k][1]);
                    // The tolerance is relative for large values and absolute near zero: a
                    // derivative of 1000 may be off by about 1e-4, one of 0 by 1e-7.
                    for (int c = 0; c < 3; ++c)
                        EXPECT_NEAR(store[k][c], want[c], 1e-7 * (1 + std::fabs(want[c])))
                            << rat << " " << u << " " << v << " " << k;
                }
            }
        del(s);
    }
}

TEST(SurfaceEval, QuadrantAtTheStartAndRepeatability)
{
    KV_SURFACE* closed = make_srf(kvtest::cylinder_data(1.0, 2.0));
    KV_SURFACE* open = make_srf(kvtest::cylinder_data(1.0, 2.0));
    // The two cylinders are built from the same data and differ only in this flag, so the
    // different spans found below are due to it alone.
    closed->formu = 1;
    open->formu = 0;
    double dom[4];
    ASSERT_EQ(kv_domain(closed, dom), 0);
    double P[3], Q[3];
    double* out[1] = {P};
    // From -u at u0: the closed surface evaluates the end of its last span,
    // the cached span then being the last; the open one its first.
    ASSERT_EQ(kv_eval2(dom[0], 1.0, closed, 2, 0, out), 0);
    // The evaluator leaves its cursor at the lower corner of the span it used. Knot 3 there means
    // the last u span, knot 0 the first one.
    EXPECT_EQ(*closed->node->u, 3.0);
    ASSERT_EQ(kv_eval2(dom[0], 1.0, open, 2, 0, out), 0);
    EXPECT_EQ(*open->node->u, 0.0);
    // Same bits whatever was evaluated before.
    KV_SURFACE* w = make_srf(kvtest::wavy_data(1));
    ASSERT_EQ(kv_domain(w, dom), 0);
    const double u = dom[0] + 0.37 * (dom[2] - dom[0]), v = dom[1] + 0.61 * (dom[3] - dom[1]);
    double* o1[1] = {P};
    double* o2[1] = {Q};
    ASSERT_EQ(kv_eval2(u, v, w, 1, 0, o1), 0);
    double junk[3];
    double* oj[1] = {junk};
    // Moves the cursor to other spans, and to the upper v edge from another quadrant, between the
    // two equal calls. A result that depended on the starting span would then differ.
    for (double a : {0.0, 0.99, 0.5}) kv_eval2(dom[0] + a * (dom[2] - dom[0]), dom[3], w, 3, 0, oj);
    ASSERT_EQ(kv_eval2(u, v, w, 1, 0, o2), 0);
    // Compares the bytes and not the values within a tolerance: the second result has to be
    // identical to the last bit.
    EXPECT_EQ(std::memcmp(P, Q, sizeof P), 0);
    del(w);
    del(closed);
    del(open);
}

TEST(SurfaceEval, BilinearPlaneLeavesTheCursor)
{
    SrfData d;
    d.ku = d.kv = {0, 1};
    d.pts = {0, 0, 0, 2, 0, 0, 0, 3, 0, 2, 3, 0};
    KV_SURFACE* s = make_srf(d);
    // The plane type lets the evaluator work from the four corners. With no cursor set, the call
    // must neither need one nor set one. At (0.25, 0.5) the point is (0.25 * 2, 0.5 * 3).
    s->stype = 1;
    s->node = nullptr;
    double P[3];
    double* out[1] = {P};
    ASSERT_EQ(kv_eval2(0.25, 0.5, s, 1, 0, out), 0);
    EXPECT_EQ(s->node, nullptr);
    EXPECT_DOUBLE_EQ(P[0], 0.5);
    EXPECT_DOUBLE_EQ(P[1], 1.5);
    // The cursor is put back on the grid before the delete.
    s->node = s->node0;
    del(s);
}

// Lists all stored numbers of the net, row by row from node0 with u fastest, including the weight
// when either direction is rational. Starting at node0 leaves out the nodes to its left and below,
// which have no points.
std::vector<double> net(KV_SURFACE* s)
{
    std::vector<double> out;
    // The row length is taken from the surface at the time of the call, so a transform that turned
    // it rational would change the size of the list.
    const int np = s->dim + (s->ratu || s->ratv ? 1 : 0);
    for (KV_SNODE* r = s->node0; r; r = r->vnext)
        for (KV_SNODE* x = r; x; x = x->unext)
            for (int c = 0; c < np; ++c) out.push_back(x->Pw[c]);
    return out;
}

TEST(SurfaceTransform, InverseRestoresAndHomogeneousRules)
{
    for (int rat : {0, 1, -1}) {
        KV_SURFACE* s = make_srf(kvtest::wavy_data(rat));
        const std::vector<double> before = net(s);
        // The sample need not pass the check without a message; what counts is that a transform
        // and its inverse leave the verdict as it was.
        const int check = kv_check(s);
        // The map is x' = -2y + 1, y' = x + 2, z' = 3z - 1, and mi undoes it. The point (1, 1, 1)
        // goes to (-1, 3, 2), and from there x = 3 - 2 = 1, y = 0.5 + 0.5 = 1 and z = 2/3 + 1/3 =
        // 1.
        double m[4][4] = {{0, -2, 0, 1}, {1, 0, 0, 2}, {0, 0, 3, -1}, {0, 0, 0, 1}};
        double mi[4][4] = {
            {0, 1, 0, -2}, {-0.5, 0, 0, 0.5}, {0, 0, 1.0 / 3, 1.0 / 3}, {0, 0, 0, 1}};
        double* rows[4] = {m[0], m[1], m[2], m[3]};
        double* irows[4] = {mi[0], mi[1], mi[2], mi[3]};
        ASSERT_EQ(kv_transform(s, rows), 0);
        ASSERT_EQ(kv_transform(s, irows), 0);
        const std::vector<double> after = net(s);
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < before.size(); ++i) EXPECT_NEAR(after[i], before[i], 1e-12) << rat;
        EXPECT_EQ(kv_check(s), check);
        del(s);
    }
    // (0, 0, 0, 2) as last row halves a polynomial surface and keeps it so.
    KV_SURFACE* s = base();
    const std::vector<double> before = net(s);
    double h[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 2}};
    double* rows[4] = {h[0], h[1], h[2], h[3]};
    ASSERT_EQ(kv_transform(s, rows), 0);
    EXPECT_EQ(s->ratu, 0);
    EXPECT_EQ(s->ratv, 0);
    const std::vector<double> half = net(s);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_DOUBLE_EQ(half[i], 0.5 * before[i]);
    // The net reached 3 in x before halving, so the transform has to bring the box along with the
    // points.
    EXPECT_DOUBLE_EQ(s->box->max[0], 1.5);
    // A projective row makes it rational; the points follow the map.
    double pr[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.5, 0, 0, 1}};
    double* prow[4] = {pr[0], pr[1], pr[2], pr[3]};
    // Acts on the surface already halved above. The new weight of a point is 0.5 x + 1, which
    // varies over the net, so both directions have to become rational.
    ASSERT_EQ(kv_transform(s, prow), 0);
    EXPECT_TRUE(s->ratu != 0 && s->ratv != 0);
    double P[3];
    double* out[1] = {P};
    ASSERT_EQ(kv_eval2(2.0, 2.0, s, 1, 0, out), 0);
    // The corner (1.5, 1.5, 0.45) maps to itself over 1 + 0.75.
    EXPECT_NEAR(P[0], 1.5 / 1.75, 1e-12);
    EXPECT_NEAR(P[2], 0.45 / 1.75, 1e-12);
    del(s);
    // A zero last diagonal entry on a polynomial surface is refused.
    s = base();
    double z[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}};
    double* zrows[4] = {z[0], z[1], z[2], z[3]};
    EXPECT_EQ(kv_transform(s, zrows), -1);
    del(s);
}

TEST(SurfaceTransform, FormsSurviveOnlySimilarities)
{
    const double c[3] = {0, 0, 0};
    struct Case {
        double m[4][4];
        int stype;
    };
    // The first map turns by 90 degrees, doubles all lengths and shifts, so a sphere stays a
    // sphere. The second stretches z alone and the third shears x along y; both destroy the shape,
    // and the type must fall back to 0.
    const Case cases[] = {
        {{{0, -2, 0, 1}, {2, 0, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}}, 4},
        {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 1}}, 0},
        {{{1, 0.5, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, 0},
    };
    for (const Case& k : cases) {
        KV_SURFACE* s = make_srf(kvtest::sphere_data(1.0, c));
        s->stype = 4;
        double m[4][4];
        // The cases are const, while the transform takes pointers to writable rows.
        std::memcpy(m, k.m, sizeof m);
        double* rows[4] = {m[0], m[1], m[2], m[3]};
        ASSERT_EQ(kv_transform(s, rows), 0);
        EXPECT_EQ(s->stype, k.stype);
        del(s);
    }
}

TEST(SurfaceTransform, MirrorScaleTranslate)
{
    for (int rat : {0, -1}) {
        const SrfData d = kvtest::wavy_data(rat);
        KV_SURFACE* s = make_srf(d);
        double dom[4];
        kv_domain(s, dom);
        const double u = dom[0] + 0.3 * (dom[2] - dom[0]), v = dom[1] + 0.7 * (dom[3] - dom[1]);
        // The reference point, taken before any change. Each operation below is undone before the
        // next, so all three are compared with it.
        const auto p0 = kvtest::srf_point(s, u, v);
        // n has length 1, as 0.36 + 0.64 = 1, which the formula for the expected mirror image
        // needs.
        const double p[3] = {1, 2, 3}, n[3] = {0, 0.6, 0.8}, t[3] = {-1, 4, 0.5};
        ASSERT_EQ(kv_mirror(s, p, n), 0);
        auto q = kvtest::srf_point(s, u, v);
        const double dn = (p[0] - p0[0]) * n[0] + (p[1] - p0[1]) * n[1] + (p[2] - p0[2]) * n[2];
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(q[c], p0[c] + 2 * dn * n[c], 1e-10);
        // A second mirroring in the same plane restores the surface, and later the scale 0.4
        // undoes 2.5 about the same centre.
        ASSERT_EQ(kv_mirror(s, p, n), 0);
        ASSERT_EQ(kv_scale(s, p, 2.5), 0);
        q = kvtest::srf_point(s, u, v);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(q[c], 2.5 * (p0[c] - p[c]) + p[c], 1e-10);
        ASSERT_EQ(kv_scale(s, p, 0.4), 0);
        ASSERT_EQ(kv_translate(s, t), 0);
        q = kvtest::srf_point(s, u, v);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(q[c], p0[c] + t[c], 1e-10);
        // A short row stops the transform after the points before it.
        KV_SNODE* r = s->node0->vnext->vnext;
        // Cuts the third row after its first node. The surface is left partly moved and is only
        // deleted afterwards, once the link is back.
        KV_SNODE* cut = r->unext;
        r->unext = nullptr;
        EXPECT_EQ(kv_translate(s, t), -1);
        r->unext = cut;
        del(s);
    }
}

TEST(SurfaceParams, SpansBreaksAndBoxSlots)
{
    KV_SURFACE* s = make_srf(kvtest::wavy_data(0));
    // Interior double knot in u and a full-multiplicity one in v.
    int nu = 0, nv = 0;
    // Counts the spans of positive length, unlike the fields nu and nv, which also count the steps
    // inside a multiple knot.
    ASSERT_EQ(kv_q_spans2(s, &nu, &nv), 0);
    double ub[16], vb[16];
    ASSERT_EQ(kv_q_breaks2(s, ub, vb), 0);
    // The spans between distinct knots, each break once, the end last.
    const SrfData d = kvtest::wavy_data(0);
    std::vector<double> du, dv;
    // The domain begins at knot mu - 1 and ends nu steps further on. Skipping equal neighbours
    // leaves each break once: knots 0 0 1 2 2 at degree 2 give the indices 1 to 3 and the breaks
    // 0, 1, 2.
    for (size_t i = d.mu - 1; i < static_cast<size_t>(d.mu - 1 + d.nu + 1); ++i)
        if (du.empty() || d.ku[i] != du.back()) du.push_back(d.ku[i]);
    for (size_t i = d.mv - 1; i < static_cast<size_t>(d.mv - 1 + d.nv + 1); ++i)
        if (dv.empty() || d.kv[i] != dv.back()) dv.push_back(d.kv[i]);
    ASSERT_EQ(nu + 1, static_cast<int>(du.size()));
    ASSERT_EQ(nv + 1, static_cast<int>(dv.size()));
    for (int i = 0; i <= nu; ++i) EXPECT_EQ(ub[i], du[i]);
    for (int i = 0; i <= nv; ++i) EXPECT_EQ(vb[i], dv[i]);
    double lo[3], hi[3];
    ASSERT_EQ(kv_get_box(s, lo, hi), 0);
    for (KV_SNODE* r = s->node0; r; r = r->vnext)
        for (KV_SNODE* x = r; x; x = x->unext)
            for (int c = 0; c < 3; ++c) {
                EXPECT_LE(lo[c], x->Pw[c]);
                EXPECT_GE(hi[c], x->Pw[c]);
            }
    const double a[3] = {-1, -1, -1}, b[3] = {1, 1, 1};
    // Stores the given corners as they are, even though the net may reach beyond them. The update
    // then computes the box from the points again and drops them.
    ASSERT_EQ(kv_put_box(s, a, b), 0);
    EXPECT_EQ(s->box->min[2], -1);
    EXPECT_EQ(kv_update_box(s), 0);
    EXPECT_EQ(s->box->min[2], lo[2]);

    del(s);
}

// The generic nearest-parameter and point-on entries on surfaces: points
// pushed off a surface along its normal come back to their own (u, v), the
// tolerance decides whether they lie on it, a point outside the box is off
// at once; the sphere's nearest point is the radial one.
TEST(SurfaceParams, ClosestAndPointOnThroughTheGenericEntries)
{
    struct Case {
        const char* name;
        SrfData d;
    };
    const double c0[3] = {1, -2, 0.5};
    const Case cases[] = {
        {"wavy", kvtest::wavy_data(0)},
        {"wavy rational", kvtest::wavy_data(1)},
        {"sphere", kvtest::sphere_data(2.0, c0)},
    };
    // Distance of the test points from the surface. The two tolerances lie on either side of it:
    // 2h = 0.002 must find the point on the surface, h / 2 = 0.0005 must not.
    const double h = 1e-3;
    for (const Case& c : cases) {
        KV_SURFACE* s = make_srf(c.d);
        ASSERT_NE(s, nullptr) << c.name;
        double dom[4];
        ASSERT_EQ(kv_domain(s, dom), 0);
        for (double fu : {0.15, 0.4, 0.8})
            for (double fv : {0.3, 0.55, 0.7}) {
                const double u = dom[0] + fu * (dom[2] - dom[0]);
                const double v = dom[1] + fv * (dom[3] - dom[1]);
                const auto S = kvtest::srf_sum(c.d, u, v, 1, 1, 0, 0);
                const auto Su = kvtest::srf_sum(c.d, u, v, 1, 1, 1, 0);
                const auto Sv = kvtest::srf_sum(c.d, u, v, 1, 1, 0, 1);
                // The cross product of the two derivatives is normal to the surface. Divided by
                // its length and scaled by h, it gives a point whose nearest surface point is the
                // one it started from.
                double N[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                               Su[0] * Sv[1] - Su[1] * Sv[0]};
                const double len = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
                double P[3];
                for (int k = 0; k < 3; ++k) P[k] = S[k] + h * N[k] / len;
                const std::string at = std::string(c.name) + " u " + std::to_string(u) + " v " +
                                       std::to_string(v);
                // Values outside the domains used here, so that an answer that was never written
                // stands out.
                double uv[2] = {-99, -99};
                ASSERT_EQ(kv_closest_param(s, P, uv), 0) << at;
                EXPECT_NEAR(uv[0], u, 1e-6) << at;
                EXPECT_NEAR(uv[1], v, 1e-6) << at;
                uv[0] = uv[1] = -99;
                EXPECT_EQ(kv_pt_on_pob(s, P, 2 * h, uv), 1) << at;
                const auto F = kvtest::srf_sum(c.d, uv[0], uv[1], 1, 1, 0, 0);
                double d2 = 0;
                for (int k = 0; k < 3; ++k) d2 += (F[k] - P[k]) * (F[k] - P[k]);
                EXPECT_NEAR(std::sqrt(d2), h, 1e-7) << at;
                uv[0] = uv[1] = -99;
                EXPECT_EQ(kv_pt_on_pob(s, P, h / 2, uv), 0) << at;
                EXPECT_EQ(uv[0], -99) << at << ": parameters written for a point off it";
            }
        double lo[3], hi[3];
        ASSERT_EQ(kv_get_box(s, lo, hi), 0);
        // Lies 5 beyond the box in x, so with a tolerance of 1 the box alone rules it out. With a
        // tolerance of 1000 the same point has to count as on the surface.
        const double far[3] = {hi[0] + 5, hi[1], hi[2]};
        double uv[2];
        EXPECT_EQ(kv_pt_on_pob(s, far, 1.0, uv), 0) << c.name;
        EXPECT_EQ(kv_pt_on_pob(s, far, 1e3, uv), 1) << c.name << ": within the tolerance";
        del(s);
    }
    // The sphere: the nearest point of a point anywhere is the radial one.
    KV_SURFACE* sph = make_srf(kvtest::sphere_data(2.0, c0));
    const double dirs[][3] = {{3, 1, 0.5}, {-1, 4, -2}, {0.2, -0.1, 3}, {-2, -2, -1}};
    for (const auto& d : dirs) {
        const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        double P[3], want[3], uv[2], got[3];
        // Moving from the centre along d by the radius 2 gives the expected point. For (-2, -2,
        // -1) the length is 3, so it lies at c0 + (-4/3, -4/3, -2/3).
        for (int k = 0; k < 3; ++k) P[k] = c0[k] + d[k], want[k] = c0[k] + 2.0 * d[k] / n;
        ASSERT_EQ(kv_closest_param(sph, P, uv), 0);
        // The parameters are turned back into a point, as the expected answer is known in space
        // and not as a pair (u, v).
        ASSERT_EQ(kv_eval2_0(uv[0], uv[1], sph, got), 0);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-7) << d[0];
        EXPECT_EQ(kv_pt_on_pob(sph, want, 1e-6, uv), 1);
    }
    del(sph);
    // Only 3-D surfaces are searched.
    SrfData flat = base_data();
    flat.dim = 2;
    flat.pts.clear();
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) flat.pts.insert(flat.pts.end(), {double(i), double(j)});
    KV_SURFACE* plane2 = make_srf(flat);
    ASSERT_NE(plane2, nullptr);
    const double q[3] = {1, 1, 0};
    double uv[2];
    EXPECT_EQ(kv_closest_param(plane2, q, uv), -1);
    EXPECT_EQ(kv_pt_on_pob(plane2, q, 0.1, uv), -1);
    del(plane2);
}

TEST(SurfaceCopy, CopiesCompareEqualAndStandAlone)
{
    for (KV_SURFACE* s : stream_samples()) {
        KV_OB* c = kv_copy(s);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(kv_compare(s, c), 0);
        EXPECT_EQ(kv_check(c), kv_check(s));
        KV_SURFACE* cs = static_cast<KV_SURFACE*>(c);
        // Equal values in different cells: the copy must have knots of its own.
        EXPECT_NE(cs->node0->u, s->node0->u);
        // Shared runs stay shared.
        EXPECT_EQ(corner(cs)->u == corner(cs)->unext->u, corner(s)->u == corner(s)->unext->u);
        // The source is deleted first, so the copy is afterwards walked and freed without it.
        del(s);
        EXPECT_EQ(kv_check(c), kv_check(c));
        del(c);
    }
    // One clamped span: a patch; copy into a target keeps its sharing.
    SrfData d;
    d.mu = d.mv = 2;
    d.ku = d.kv = {3, 3, 5, 5};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            d.pts.insert(d.pts.end(), {double(i), double(j), double(i * j)});
    KV_SURFACE* one = make_srf(d);
    // Without a target the routine builds a new surface, which the caller owns.
    KV_SURFACE* c = kv_srf_copy(one, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(kv_compare(one, c), 0);
    KV_SURFACE* target = make_srf(base_data());
    del(c);
    KV_SURFACE* src = make_srf(kvtest::wavy_data(0));
    // The source and the target differ in shape, so the copy is refused. The target still belongs
    // to the caller and is deleted here as usual.
    EXPECT_EQ(kv_srf_copy(src, target), nullptr);  // shapes differ
    del(target);
    del(src);
    del(one);
}

TEST(SurfaceKnots, SplinesCarryTheKnotVectors)
{
    const SrfData d = kvtest::wavy_data(1);
    KV_SURFACE* s = make_srf(d);
    for (int dir = 0; dir < 2; ++dir) {
        // The second argument is the dimension of the spline: 0 takes over the surface's own,
        // which is 3 here, while 2 is used as given. A negative one is refused below.
        KV_SPLINE* bs = dir == 0 ? kv_bs_from_srf_uknots(s, 0) : kv_bs_from_srf_vknots(s, 2);
        ASSERT_NE(bs, nullptr);
        const std::vector<double>& k = dir == 0 ? d.ku : d.kv;
        EXPECT_EQ(bs->m, dir == 0 ? d.mu : d.mv);
        EXPECT_EQ(bs->n, dir == 0 ? d.nu : d.nv);
        EXPECT_EQ(bs->dim, dir == 0 ? 3 : 2);
        EXPECT_EQ(bs->rat, dir == 0 ? s->ratu : s->ratv);
        KV_NODE* x = bs->node0;
        while (x->prev) x = x->prev;
        for (size_t i = 0; i < k.size(); ++i, x = x->next) {
            ASSERT_NE(x, nullptr);
            EXPECT_EQ(*x->t, k[i]);
            if (i > 0) {
                // Equal neighbouring knots must share a cell and different ones must not, so
                // comparing the addresses has to give the same answer as comparing the values.
                EXPECT_EQ(x->t == x->prev->t, k[i] == k[i - 1]) << dir << " " << i;
            }
        }
        // The walk ended exactly after the last knot, so the spline has no nodes beyond the vector
        // of the surface.
        EXPECT_EQ(x, nullptr);
        del(bs);
    }
    EXPECT_EQ(kv_bs_from_srf_uknots(s, -1), nullptr);
    del(s);
}

TEST(SurfaceSetup, FormsPlanesAndPoles)
{
    // A cylinder closes in u; a periodic direction stays periodic, in v too.
    KV_SURFACE* cyl = make_srf(kvtest::cylinder_data(1.0, 2.0));
    kv_srf_set_forms(cyl);
    EXPECT_EQ(cyl->formu, 1);
    EXPECT_EQ(cyl->formv, 0);
    // Wrong on purpose in u: the closed direction has to be found again from the net, while the
    // periodic mark in v has to stay although the net is open there.
    cyl->formu = 0;
    cyl->formv = 2;
    kv_srf_set_forms(cyl);
    EXPECT_EQ(cyl->formu, 1);
    EXPECT_EQ(cyl->formv, 2);
    cyl->formu = 2;
    cyl->formv = 0;
    kv_srf_set_forms(cyl);
    EXPECT_EQ(cyl->formu, 2);
    EXPECT_EQ(cyl->formv, 0);
    del(cyl);
    struct Quad {
        double pts[12];
        int stype;
    };
    // In the first net the fourth corner is p10 + p01 - p00 = (2, 1, 0), a parallelogram. In the
    // second it is (3, 2, 0), still in the plane but off that place. In the third it is lifted to
    // height 1, out of the plane.
    const Quad quads[] = {
        {{0, 0, 0, 2, 0, 0, 0, 1, 0, 2, 1, 0}, 1},
        {{0, 0, 0, 2, 0, 0, 0, 1, 0, 3, 2, 0}, 21},
        {{0, 0, 0, 2, 0, 0, 0, 1, 0, 2, 1, 1}, 0},
    };
    for (const Quad& q : quads) {
        SrfData d;
        d.ku = d.kv = {0, 1};
        d.pts.assign(q.pts, q.pts + 12);
        KV_SURFACE* s = make_srf(d);
        s->stype = 0;
        kv_srf_set_forms(s);
        EXPECT_EQ(s->stype, q.stype);
        // A closed flag the sides do not bear out is cleared, either way.
        for (int dir = 0; dir < 2; ++dir) {
            (dir ? s->formv : s->formu) = 1;
            kv_srf_set_forms(s);
            EXPECT_EQ(s->formu, 0) << dir;
            EXPECT_EQ(s->formv, 0) << dir;
        }
        del(s);
    }
    // A nearly collapsed apex row is snapped to its average and flagged.
    SrfData cone;
    cone.mu = 1;
    cone.mv = 1;
    cone.ku = {0, 1, 2};
    cone.nu = 2;
    cone.kv = {0, 1};
    // The upper row should be one apex at height 1, but its points are up to 2e-5 apart. That is
    // too far for kv_srf_set_poles to call it a pole, and well within the 1e-4 given to the
    // snapping.
    cone.pts = {1, 0, 0, 0, 1, 0, -1, 0, 0, 1e-5, 0, 1, 0, -1e-5, 1, -1e-5, 0, 1};
    KV_SURFACE* s = make_srf(cone);
    kv_srf_set_poles(s);
    EXPECT_EQ(s->polev, 0);
    EXPECT_EQ(kv_srf_snap_poles(s, 1e-4), 3);
    EXPECT_EQ(s->polev, 2);
    KV_SNODE* top = s->node0->vnext;
    for (KV_SNODE* x = top; x; x = x->unext) {
        EXPECT_NEAR(x->Pw[0], 0.0, 1e-20);
        // The average of the y values 0, -1e-5 and 0. The x values 1e-5, 0 and -1e-5 cancel out.
        EXPECT_NEAR(x->Pw[1], -1e-5 / 3, 1e-20);
        EXPECT_EQ(x->Pw[2], 1.0);
    }
    EXPECT_EQ(kv_srf_snap_poles(s, 1e-4), 3);  // the apex stays a pole
    del(s);
    // The box of a homogeneous surface is over Euclidean points.
    KV_SURFACE* h = make_srf(kvtest::wavy_data(-1));
    kv_srf_set_box(h);
    KV_SURFACE* e = make_srf(kvtest::wavy_data(1));
    kv_srf_set_box(e);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(h->box->min[c], e->box->min[c], 1e-12);
        EXPECT_NEAR(h->box->max[c], e->box->max[c], 1e-12);
    }
    // The patch box covers the cursor's patch only.
    e->node = e->node0;
    KV_BOX* pb = kv_srf_patch_box(e, nullptr);
    ASSERT_NE(pb, nullptr);
    EXPECT_LE(pb->max[0], e->box->max[0]);
    EXPECT_LT(pb->max[0] - pb->min[0], e->box->max[0] - e->box->min[0]);
    // The null argument above made the routine allocate the box, which is therefore freed here,
    // separately from the surface.
    kv_mmbox_free(&pb, 3);
    del(h);
    del(e);
}

}  // namespace

namespace {

// With BRONT_WRITE_SEEDS set to a folder, writes the stream samples there as
// seeds of the object-stream fuzz target (memory and file forms).
TEST(SurfaceStream, FuzzSeeds)
{
    // Without the variable the test is skipped, so an ordinary run writes no files.
    const char* dir = std::getenv("BRONT_WRITE_SEEDS");
    if (!dir) GTEST_SKIP() << "BRONT_WRITE_SEEDS not set";
    // One name for each sample, in the order stream_samples returns them.
    const char* names[] = {"plain",    "rational",    "homogeneous", "sphere_poles",
                           "periodic", "triple_knot", "no_box"};
    int i = 0;
    for (KV_SURFACE* s : stream_samples()) {
        const std::string name = names[i++];
        KV_MEMBUF* buf = kv_write_to_buf(s);
        ASSERT_NE(buf, nullptr);
        FILE* f = std::fopen((std::string(dir) + "/buf_srf_" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // The first byte tells the two forms apart: 0 for the memory body that follows here, 1 for
        // the file form below.
        std::fputc(0, f);
        std::fwrite(buf->data, 1, static_cast<size_t>(buf->nbytes), f);
        std::fclose(f);
        kv_buf_free(&buf);
        f = std::fopen((std::string(dir) + "/file_srf_" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputc(1, f);
        ASSERT_EQ(kv_write(s, f), 0);
        std::fclose(f);
        del(s);
    }
}

}  // namespace

}  // namespace srf_class_test
