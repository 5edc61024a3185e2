// Taking a boundary out of its face: the codes, each refusing before any
// change, holes kept, and the outer loop replaced by the loop around the
// surface's whole domain (checked by its area in the parameter plane).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "face_shell_fixtures.h"
#include "kv_topo_util.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/object/base/kv_ob.h"
#include "kv/topology/kv_bnd_remove.h"

namespace bnd_remove_test {

namespace {

// The plane z = 0 over [-10, 10]^2 with square holes of half-width 1 about
// (-5, 0) and (5, 0).
KV_FACE* holed_face(int holes)
{
    KV_FACE* f = kvtest::natural_face(kvtest::plane_srf(-10, 10, -10, 10), 1);
    for (int i = 0; i < holes; ++i) {
        const double x = i ? 5 : -5;
        // Corners run clockwise, against the counterclockwise outer loop. The first hole sits at x
        // = -5 and any later one at 5, so a count above 2 would stack holes on the same spot.
        kvtest::polygon_bnd({x - 1, -1, x - 1, 1, x + 1, 1, x + 1, -1}, 1, f);
    }
    return f;
}

// Takes the pointer by value so that any kernel type can be passed. The caller's own pointer is
// not cleared and must not be used afterwards.
void drop(KV_OB* o)
{
    if (o) kv_delete(&o);
}

// The ring's links and owners, to tell that nothing changed.
struct Snapshot {
    // Compares by address and ring order, not by geometry, so a snapshot means something only
    // while its face is alive.
    std::vector<KV_BOUNDARY*> bnds;
    std::vector<KV_FACE*> owners;
    explicit Snapshot(KV_FACE* f)
    {
        bnds = kvtest::bnds_of(f);
        for (KV_BOUNDARY* b : bnds) owners.push_back(b->owner);
    }
    bool operator==(const Snapshot& o) const { return bnds == o.bnds && owners == o.owners; }
};

}  // namespace

// Each refusal, with the face as it was.
TEST(BndRemove, Codes)
{
    struct Row {
        const char* what;
        int holes;
        // Puts one defect into a fresh face, returns the boundary to pass in, and stores in the
        // second argument the step that repairs the face. That step stays empty when nothing was
        // damaged.
        std::function<KV_BOUNDARY*(KV_FACE*, std::function<void()>*)> pick;
        int want;
    } rows[] = {
        {"null", 0, [](KV_FACE*, std::function<void()>*) -> KV_BOUNDARY* { return nullptr; }, -1},
        {"no face", 1,
         [](KV_FACE* f, std::function<void()>* undo) {
             KV_BOUNDARY* h = f->ob->next;
             // The ring links stay intact, so the missing owner is the sole defect.
             h->owner = nullptr;
             *undo = [h, f] { h->owner = f; };
             return h;
         },
         -2},
        {"outer not first", 1,
         [](KV_FACE* f, std::function<void()>* undo) {
             KV_BOUNDARY* h = f->ob->next;
             // btype 0 marks an outer loop and 1 a hole: this boundary now claims to be outer
             // while f->ob is a different one.
             h->btype = 0;
             *undo = [h] { h->btype = 1; };
             return h;
         },
         -3},
        {"inner first", 1,
         [](KV_FACE* f, std::function<void()>* undo) {
             f->ob->btype = 1;
             *undo = [f] { f->ob->btype = 0; };
             return f->ob;
         },
         -4},
        {"null link", 1,
         [](KV_FACE* f, std::function<void()>* undo) {
             KV_BOUNDARY* h = f->ob->next;
             KV_TEDGE* te = h->te0->next;
             KV_TEDGE* keep = te->next;
             // The cut is made at the second edge, so checking te0's own link is not enough to
             // find it.
             te->next = nullptr;
             *undo = [te, keep] { te->next = keep; };
             return h;
         },
         -5},
        {"twin without boundary", 1,
         [](KV_FACE* f, std::function<void()>* undo) {
             KV_BOUNDARY* h = f->ob->next;
             // An edge built on its own, in no boundary. The undo step unhooks it from the hole
             // before deleting it, so the hole is not left with a dangling twin.
             KV_TEDGE* loose = kv_bld_tedge(nullptr, nullptr, nullptr, nullptr, 0, 0, -1, 0,
                                            nullptr, 0, nullptr);
             h->te0->twin = loose;
             *undo = [h, loose] {
                 h->te0->twin = nullptr;
                 KV_OB* o = loose;
                 kv_delete(&o);
             };
             return h;
         },
         -6},
        {"twin in the other hole", 2,
         [](KV_FACE* f, std::function<void()>* undo) {
             KV_BOUNDARY* h = f->ob->next;
             KV_TEDGE* other = h->next->te0;
             // The link is set one way, so the undo has a single pointer to clear.
             h->te0->twin = other;
             *undo = [h] { h->te0->twin = nullptr; };
             return h;
         },
         -7},
        {"no domain loop", 0,
         [](KV_FACE* f, std::function<void()>* undo) {
             KV_SURFACE* s = f->srf;
             f->srf = nullptr;
             *undo = [f, s] { f->srf = s; };
             return f->ob;
         },
         -8},
        {"inner alone", 1,
         [](KV_FACE* f, std::function<void()>* undo) {
             KV_BOUNDARY* h = f->ob->next;
             KV_BOUNDARY* o = f->ob;
             // The hole becomes a ring of one while still naming f as its owner. With one outer
             // loop and one hole, both of its links originally pointed to the outer loop, which is
             // what the undo restores.
             h->next = h->prev = h;
             *undo = [h, o] { h->next = h->prev = o; };
             return h;
         },
         -12},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        KV_FACE* f = holed_face(r.holes);
        Snapshot before(f);
        std::function<void()> undo;
        KV_BOUNDARY* b = r.pick(f, &undo);
        // Read after pick, so the checks below compare against the damaged state the call was
        // given, such as the null owner in the "no face" row.
        KV_FACE* owner = b ? b->owner : nullptr;
        KV_BOUNDARY* next = b ? b->next : nullptr;
        EXPECT_EQ(kv_bnd_remove(b), r.want);
        if (b) {
            EXPECT_EQ(b->owner, owner);
            EXPECT_EQ(b->next, next);
        }
        // The repair must come before the comparison with the first snapshot, and before the face
        // is deleted through its restored links.
        if (undo) undo();
        EXPECT_TRUE(Snapshot(f) == before);
        drop(f);
    }
}

// A boundary sharing an edge with another face: -7, nothing changed.
TEST(BndRemove, SharedWithAnotherFace)
{
    KV_SHELL* cube = kvtest::cube_shell();
    KV_FACE* f = cube->face0;
    Snapshot before(f);
    // The cube's faces meet along shared edges, so this loop's twins lie in neighbouring faces.
    EXPECT_EQ(kv_bnd_remove(f->ob), -7);
    EXPECT_TRUE(Snapshot(f) == before);
    drop(cube);
}

// Holes: either of two comes out, the other stays; the last one leaves the
// outer loop alone.
TEST(BndRemove, InnerLoops)
{
    // Index 0 is the outer loop, so 1 and 2 pick the holes.
    for (int which : {1, 2}) {
        SCOPED_TRACE(which);
        KV_FACE* f = holed_face(2);
        std::vector<KV_BOUNDARY*> b = kvtest::bnds_of(f);
        ASSERT_EQ(b.size(), 3u);
        ASSERT_EQ(kv_bnd_remove(b[which]), 0);
        EXPECT_EQ(b[which]->owner, nullptr);
        EXPECT_EQ(b[which]->next, nullptr);
        EXPECT_EQ(b[which]->prev, nullptr);
        std::vector<KV_BOUNDARY*> left = kvtest::bnds_of(f);
        ASSERT_EQ(left.size(), 2u);
        EXPECT_EQ(left[0], b[0]);
        // 3 - which is the index of the other hole: 1 gives 2, and 2 gives 1.
        EXPECT_EQ(left[1], b[3 - which]);
        EXPECT_EQ(left[1]->prev, b[0]);
        // The domain is 20 by 20 and each hole 2 by 2, so one remaining hole leaves 396.
        EXPECT_NEAR(kvtest::face_uv_area(f), 400 - 4, 1e-9);
        ASSERT_EQ(kv_bnd_remove(left[1]), 0);
        EXPECT_EQ(kvtest::bnds_of(f).size(), 1u);
        EXPECT_NEAR(kvtest::face_uv_area(f), 400, 1e-9);
        // A removed boundary no longer belongs to the face, so the test deletes it separately.
        drop(b[which]);
        drop(left[1]);
        drop(f);
    }
}

// The outer loop of a trimmed face gives way to the domain's loop, which
// takes its place before the holes; an untrimmed face's to an equal one.
TEST(BndRemove, OuterLoopBecomesDomainLoop)
{
    for (int holes : {0, 2}) {
        SCOPED_TRACE(holes);
        KV_FACE* f = kvtest::natural_face(kvtest::plane_srf(-10, 10, -10, 10), 1);
        KV_BOUNDARY* old = f->ob;
        // Trim the outer loop in to the square [-8, 8]^2 when holed.
        if (holes) {
            // The natural loop is detached on both sides before it is deleted, leaving the face
            // without a reference to it.
            f->ob = nullptr;
            old->next = old->prev = nullptr;
            old->owner = nullptr;
            drop(old);
            // The new outer loop goes in before the holes, because an outer loop that is not first
            // in the ring is refused with -3.
            old = kvtest::polygon_bnd({-8, -8, 8, -8, 8, 8, -8, 8}, 0, f);
            for (int i = 0; i < holes; ++i) {
                const double x = i ? 5 : -5;
                kvtest::polygon_bnd({x - 1, -1, x - 1, 1, x + 1, 1, x + 1, -1}, 1, f);
            }
        }
        std::vector<KV_BOUNDARY*> before = kvtest::bnds_of(f);
        ASSERT_EQ(kv_bnd_remove(old), 0);
        EXPECT_EQ(old->owner, nullptr);
        EXPECT_EQ(old->next, nullptr);
        EXPECT_EQ(old->prev, nullptr);
        std::vector<KV_BOUNDARY*> after = kvtest::bnds_of(f);
        ASSERT_EQ(after.size(), before.size());
        // The old loop is still allocated here, so the new one cannot have reused its address.
        EXPECT_NE(after[0], old);
        EXPECT_EQ(after[0]->owner, f);
        EXPECT_EQ(after[0]->btype, 0);
        for (size_t i = 1; i < after.size(); ++i) EXPECT_EQ(after[i], before[i]);
        EXPECT_EQ(after[0]->prev, after.back());
        // With two holes this is 392. Had the trimmed 16 by 16 loop stayed, the area would be 256
        // - 8 = 248.
        EXPECT_NEAR(kvtest::face_uv_area(f), 400 - 4 * holes, 1e-9);
        EXPECT_TRUE(kvtest::face_checks(f));
        drop(old);
        drop(f);
    }
}

}  // namespace bnd_remove_test
