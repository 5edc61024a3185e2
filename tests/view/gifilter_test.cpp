// The kernel commands' object filter: a table of filter words against
// curves, trimmed edges, boundaries, faces and shells of small fixtures,
// and the straight-line test behind its curve bits.
#include "commands/cmd_fixture.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_plane_face.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/base/kv_ob.h"
#include "view/getobj.h"
#include "view/gifilter.h"

#include "../document/square_hole.h"

#include <gtest/gtest.h>

#include <string>

namespace gifilter_test {

namespace {

using GiFilter = cmdtest::CommandTest;

// The detour through void* lets one helper take curves, splines, edges, boundaries, faces and
// shells alike, so the row tables can hold them in one column. A cast from void* does not adjust
// the pointer, so it is right only for types whose KV_OB part sits at the very start of the
// object.
KV_OB* Ob(void* p)
{
    return static_cast<KV_OB*>(p);
}

// Owns one object of each kind for the length of a test. Members start null and the destructor
// skips nulls. Faces, edges and boundaries that the tests reach through these pointers belong to
// their parents and must not be deleted on their own.
struct Fixtures {
    KV_CURVE* line = nullptr;
    KV_CURVE* circle = nullptr;
    KV_CURVE* arc = nullptr;
    KV_CURVE* twisted = nullptr;
    KV_SHELL* cube = nullptr;
    KV_FACE* disc = nullptr;      // standalone, trimmed by a circle, a square hole
    KV_SHELL* one_face = nullptr;  // holds a second disc
    KV_TEDGE* bare = nullptr;     // neither 3-D curve nor twin

    Fixtures()
    {
        // The ends are 5 apart and z stays 0, so the line is open, planar and straight at once.
        const double a[3] = {0, 0, 0}, b[3] = {4, 3, 0};
        line = kv_crv_line(a, b, 3);
        const double O[3] = {0, 0, 0}, N[3] = {0, 0, 1}, S[3] = {2, 0, 0};
        int err = 0;
        circle = kv_crv_from_bs(kv_bs_circle_cr(O, 2.0, N, 3, &err));
        arc = kv_crv_from_bs(kv_bs_arc(O, N, 2.0, S, 0.0, 2.0, 3));
        twisted = kv_crv_from_bs(kv_bs_arc(O, N, 2.0, S, 0.0, 2.0, 3));
        // Lifts one inner control point out of the z = 0 plane, which makes the arc non-planar
        // while its ends stay put and it remains open. This needs more than three control points,
        // since any three always share a plane.
        twisted->bs0->node0->next->Pw[2] += 1.0;
        const double P[3] = {0, 0, 0}, D[3] = {1, 2, 3};
        cube = kv_bld_box_shell(P, D);
        disc = Disc();
        // The square reaches from -0.5 to 0.5, well inside the circle of radius 2, so it is a true
        // inner boundary.
        AddSquareHole(disc, -0.5, 0.5);
        // Takes a fresh disc, because the other one must stay outside any shell for the rows that
        // expect a face on its own.
        one_face = kv_bld_shell(nullptr, nullptr, nullptr, 0, Disc());
        const double p[2] = {0, 0}, q[2] = {1, 0};
        // The two-dimensional line is the edge's only geometry, so tests that need a 3-D curve or
        // a twin have nothing to find.
        bare = kv_bld_tedge(nullptr, nullptr, nullptr, nullptr, 0, 0, -1, 1, kv_crv_line(p, q, 2), 0,
                            nullptr);
    }
    // Builds new geometry on each call, so the standalone face and the one inside the shell share
    // nothing and can be deleted independently.
    static KV_FACE* Disc()
    {
        const double O[3] = {0, 0, 0}, N[3] = {0, 0, 1}, U[3] = {1, 0, 0}, V[3] = {0, 1, 0};
        int err = 0;
        KV_CURVE* c = kv_crv_from_bs(kv_bs_circle_cr(O, 2.0, N, 3, &err));
        return kv_bld_planar_face(&c, O, N, U, V);
    }
    ~Fixtures()
    {
        // Only top-level objects are listed; the shell's disc and the bare edge's p-curve are left
        // to their owners. The loop variable is a copy, so the members themselves keep their old
        // values.
        for (KV_OB* ob : {Ob(line), Ob(circle), Ob(arc), Ob(twisted), Ob(cube), Ob(disc),
                          Ob(one_face), Ob(bare)})
            if (ob) kv_delete(&ob);
    }
};

// An edge of the cube's first face that holds its own 3-D curve.
KV_TEDGE* OwnCurveEdge(KV_SHELL* sh)
{
    // Of two mated edges only one holds the curve, so the first edge of the loop may lack it. The
    // walk has no other stop: the face's first boundary must contain at least one such edge.
    KV_TEDGE* te = sh->face0->ob->te0;
    while (!te->edge) te = te->next;
    return te;
}

TEST_F(GiFilter, WordsAgainstFixtures)
{
    Fixtures f;
    // Stops the test before the lines below dereference a fixture that failed to build.
    ASSERT_TRUE(f.line && f.circle && f.arc && f.twisted && f.cube && f.disc && f.one_face &&
                f.bare);
    KV_FACE* cube_face = f.cube->face0;
    KV_BOUNDARY* outer = cube_face->ob;
    // Its twin serves the rows where an edge has no curve of its own yet is judged by its twin's.
    KV_TEDGE* mated = OwnCurveEdge(f.cube);
    KV_BOUNDARY* hole = f.disc->ob->next;
    KV_TEDGE* naked = f.disc->ob->te0;
    // With a single boundary in the ring, next would lead back to the outer one, and the hole rows
    // would silently test the wrong object.
    ASSERT_NE(hole, f.disc->ob);
    struct ROW {
        const char* name;
        KV_OB* ob;
        // Set bits must all hold, so opposites fail together: 0x60000 is outer 0x20000 plus inner
        // 0x40000, and no boundary is both. Zero passes any object but null. Bits meant for
        // another kind are ignored on a curve or shell, as with 0x200 on a line, but a bare spline
        // or surface fails the nonzero words tried here.
        unsigned word;
        int pass;
    } rows[] = {
        // Curves.
        {"line 0", Ob(f.line), 0x0, 1},
        {"line closed", Ob(f.line), 0x1, 0},
        {"line open", Ob(f.line), 0x2, 1},
        {"line closed and open", Ob(f.line), 0x3, 0},
        {"line planar", Ob(f.line), 0x4, 1},
        {"line straight", Ob(f.line), 0x8, 1},
        {"line, an edge bit ignored", Ob(f.line), 0x200, 1},
        {"circle closed", Ob(f.circle), 0x1, 1},
        {"circle open", Ob(f.circle), 0x2, 0},
        {"circle closed and open", Ob(f.circle), 0x3, 0},
        {"circle planar", Ob(f.circle), 0x4, 1},
        {"circle straight", Ob(f.circle), 0x8, 0},
        {"arc planar", Ob(f.arc), 0x4, 1},
        {"arc straight", Ob(f.arc), 0x8, 0},
        {"twisted open", Ob(f.twisted), 0x2, 1},
        {"twisted planar", Ob(f.twisted), 0x4, 0},
        {"bare spline", Ob(f.line->bs0), 0x2, 0},
        {"bare spline 0", Ob(f.line->bs0), 0x0, 1},
        {"surface", Ob(cube_face->srf), 0x100000, 0},
        // Trimmed edges.
        {"mated", Ob(mated), 0x400, 1},
        {"mated naked", Ob(mated), 0x200, 0},
        {"mated creased", Ob(mated), 0x800, 1},
        {"mated smooth", Ob(mated), 0x1000, 0},
        {"mated 3-D curve open", Ob(mated), 0x20, 1},
        {"mated 3-D curve closed", Ob(mated), 0x10, 0},
        {"mated 3-D curve straight", Ob(mated), 0x80, 1},
        {"mated 3-D curve planar", Ob(mated), 0x40, 1},
        {"mated p-curve straight", Ob(mated), 0x100, 1},
        {"mated own curve", Ob(mated), 0x2000, 1},
        {"twin without a curve", Ob(mated->twin), 0x2000, 0},
        {"twin through its twin's curve", Ob(mated->twin), 0x80, 1},
        {"owned edge at top level", Ob(mated), 0x80000000, 0},
        {"naked", Ob(naked), 0x200, 1},
        {"naked mated", Ob(naked), 0x400, 0},
        {"naked creased", Ob(naked), 0x800, 0},
        {"naked smooth", Ob(naked), 0x1000, 0},
        {"bare edge, a curve bit", Ob(f.bare), 0x1, 0},
        {"bare edge, naked", Ob(f.bare), 0x200, 0},
        {"bare edge, boundary bit", Ob(f.bare), 0x4000, 0},
        {"bare edge 0", Ob(f.bare), 0x0, 1},
        // Boundaries.
        {"outer", Ob(outer), 0x4000, 1},
        {"outer outer", Ob(outer), 0x20000, 1},
        {"outer inner", Ob(outer), 0x40000, 0},
        {"outer both", Ob(outer), 0x60000, 0},
        {"outer no naked edge", Ob(outer), 0x10000, 1},
        {"outer mated within", Ob(outer), 0x8000, 0},
        {"hole inner", Ob(hole), 0x40000, 1},
        {"hole outer", Ob(hole), 0x20000, 0},
        {"hole no naked edge", Ob(hole), 0x10000, 0},
        {"hole mated within (none mated)", Ob(hole), 0x8000, 1},
        // Faces.
        {"cube face natural", Ob(cube_face), 0x80000, 1},
        {"cube face planar", Ob(cube_face), 0x100000, 1},
        {"cube face in a shell", Ob(cube_face), 0x200000, 1},
        {"cube face alone", Ob(cube_face), 0x400000, 0},
        {"cube face both", Ob(cube_face), 0x600000, 0},
        {"cube face closed in itself", Ob(cube_face), 0x1000000, 0},
        {"cube face not closed in itself", Ob(cube_face), 0x800000, 1},
        {"cube face both closure bits", Ob(cube_face), 0x1800000, 0},
        {"cube face top level", Ob(cube_face), 0x80000000, 0},
        {"disc natural", Ob(f.disc), 0x80000, 0},
        {"disc planar", Ob(f.disc), 0x100000, 1},
        {"disc alone", Ob(f.disc), 0x400000, 1},
        {"disc in a shell", Ob(f.disc), 0x200000, 0},
        {"disc top level", Ob(f.disc), 0x80000000, 1},
        {"disc closed in itself", Ob(f.disc), 0x1000000, 0},
        // Shells.
        {"cube closed", Ob(f.cube), 0x8000000, 1},
        {"cube open", Ob(f.cube), 0x4000000, 0},
        {"cube both", Ob(f.cube), 0xC000000, 0},
        {"cube one face", Ob(f.cube), 0x10000000, 0},
        {"cube top level", Ob(f.cube), 0x80000000, 1},
        {"sheet open", Ob(f.one_face), 0x4000000, 1},
        {"sheet one face", Ob(f.one_face), 0x10000000, 1},
        {"sheet closed", Ob(f.one_face), 0x8000000, 0},
        {"sheet, a face bit ignored", Ob(f.one_face), 0x80000, 1},
        {"null", nullptr, 0x0, 0},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the name tells which one failed.
    for (const ROW& r : rows) EXPECT_EQ(FilterKVObject(r.word, r.ob), r.pass) << r.name;
}

TEST_F(GiFilter, StraightLines)
{
    Fixtures f;
    const double a[3] = {0, 0, 0}, b[3] = {4, 3, 0};
    // The same segment run from (4,3,0) to the origin, showing that the answer does not depend on
    // direction.
    KV_CURVE* back = kv_crv_line(b, a, 3);
    EXPECT_EQ(GI_IsStraight(Ob(back), 0.0), 1);
    struct ROW {
        const char* name;
        KV_OB* ob;
        // A larger tolerance must not turn everything straight. Points on the radius 2 arc are at
        // most 4 apart, so with 10 the whole arc lies within tolerance of its chord, yet so do its
        // two ends of each other, and the row expects 0.
        double tol;
        int straight;
    } rows[] = {
        {"line", Ob(f.line), 0.0, 1},
        {"its spline", Ob(f.line->bs0), 0.0, 1},
        {"circle: its ends meet", Ob(f.circle), 0.0, 0},
        {"arc", Ob(f.arc), 0.0, 0},
        {"arc within a loose tolerance", Ob(f.arc), 10.0, 0},  // ends within 10
        {"cube edge", Ob(OwnCurveEdge(f.cube)), 0.0, 1},
        {"face", Ob(f.disc), 0.0, 0},
        {"null", nullptr, 0.0, 0},
    };
    for (const ROW& r : rows) EXPECT_EQ(GI_IsStraight(r.ob, r.tol), r.straight) << r.name;

    // Quadratics through three control points: off the line by 1e-3, and
    // on it but running back.
    const double off[3] = {2, 1.5, 1e-3}, beyond[3] = {8, 6, 0};
    // The middle control point is the midpoint (2, 1.5) raised by 1e-3, so the bend is too large
    // for tolerance 0 but well inside 1e-2.
    KV_OB* bent = Ob(kv_bs_conic_arc(a, off, b, 1.0, nullptr, nullptr, 3, -1));
    // The middle control point is twice b, 10 from the start where b is only 5. Every point is on
    // the line, so distance from it cannot reject this curve; only the order of points along it
    // can.
    KV_OB* folded = Ob(kv_bs_conic_arc(a, beyond, b, 1.0, nullptr, nullptr, 3, -1));
    ASSERT_TRUE(bent && folded);
    EXPECT_EQ(GI_IsStraight(bent, 0.0), 0);
    EXPECT_EQ(GI_IsStraight(bent, 1e-2), 1);
    EXPECT_EQ(GI_IsStraight(folded, 0.0), 0);
    // These were built outside Fixtures, so its destructor does not reach them.
    for (KV_OB* ob : {Ob(back), bent, folded})
        if (ob) kv_delete(&ob);
}

}  // namespace

}  // namespace gifilter_test
