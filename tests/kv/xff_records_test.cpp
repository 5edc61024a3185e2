// Face-face records: trimmed-edge list rings, face-face headers, per-face
// chains, segment ends and their per-face-pair sets, and the end snap of
// curves.  Leaks (a trimmed edge that should have gone with its record)
// are LeakSanitizer's to find; edges that must survive are checked here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kv/construct/curve/kv_line.h"
#include "kv/intersect/face/kv_face_tedls.h"
#include "kv/intersect/face/kv_tedl.h"
#include "kv/intersect/face/kv_te_seg.h"
#include "kv/intersect/face/kv_xff_header.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace xff_records_test {

namespace {

// The height y keeps the edges of one case apart: rec_edge(2) runs from (0, 2) to (1, 2). The
// caller owns the edge until a record takes it over; whether it dies with that record depends on
// which free call is used and on its delete flag.
KV_TEDGE* rec_edge(double y)
{
    const double a[2] = {0, y}, b[2] = {1, y};
    return kvtest::line_edge(a, b, nullptr);
}

// Every node's next points back through prev, the ring closes after n.
bool ring_sound(KV_TEDL* head, int n)
{
    KV_TEDL* x = head;
    for (int i = 0; i < n; ++i) {
        if (!x || !x->next || x->next->prev != x) return false;
        x = x->next;
    }
    return x == head;
}

// Reads the first id of each record in ring order from the head, so one comparison checks order,
// count and head together.
std::vector<int> ids_of(KV_TEDL* head)
{
    std::vector<int> v;
    for (KV_TEDL* x : kvtest::ring(head)) v.push_back(x->V_id0);
    return v;
}

// A run of n TEDLs linked first to last (open, or closed when asked), their
// trimmed edges linked the same way.
KV_TEDL_CHAIN* rec_run(int n, bool closed, std::vector<KV_TEDGE*>* edges)
{
    // Zeroed memory leaves the chain's own next and prev null, so a case can use it alone or link
    // it to other chains by hand. n must be at least 1: the code after the loop reads first and
    // last without a test.
    KV_TEDL_CHAIN* c = static_cast<KV_TEDL_CHAIN*>(kv_alloc_zero(1, sizeof(KV_TEDL_CHAIN)));
    KV_TEDL* prev = nullptr;
    for (int i = 0; i < n; ++i) {
        KV_TEDGE* te = rec_edge(i);
        if (edges) edges->push_back(te);
        KV_TEDL* t = kv_bld_tedl_empty();
        // Neighbours share an id: n = 3 gives 1-2, 2-3, 3-4. A closed run keeps the same ids, so
        // its last record still ends at n + 1 and not at 1; the closing is in the pointers alone.
        t->V_id0 = i + 1;
        t->V_id1 = i + 2;
        t->te = te;
        // An empty record comes back as a ring of one, pointing at itself. Both links are cleared
        // so that an open run really ends in null on each side; without this the first record's
        // prev and the last one's next would still loop.
        t->next = t->prev = nullptr;
        if (prev) {
            prev->next = t;
            t->prev = prev;
            prev->te->next = te;
            te->prev = prev->te;
        } else {
            c->first = t;
        }
        prev = t;
    }
    c->last = prev;
    // Records and trimmed edges are two parallel lists, so the closing links are set on both. With
    // n = 1 the record and its edge end up pointing at themselves.
    if (closed) {
        c->last->next = c->first;
        c->first->prev = c->last;
        c->last->te->next = c->first->te;
        c->first->te->prev = c->last->te;
    } else {
        // The loop has set the links between neighbouring edges; the two outer ones are still
        // whatever line_edge left, so they are set to null here.
        c->first->te->prev = nullptr;
        c->last->te->next = nullptr;
    }
    return c;
}

// Frees edges that outlived their records (unlinked from each other first).
void free_edges(std::vector<KV_TEDGE*>& edges)
{
    // Unlinking is a pass of its own: when the first edge is deleted, no other edge in the list
    // still points at it.
    for (KV_TEDGE* te : edges) te->next = te->prev = nullptr;
    for (KV_TEDGE*& te : edges) kvtest::del(te);
}

// A segment with the same id on both sides, where only the id and the point matter; the vectors
// and the edges are null. A null ring starts a new one, otherwise the segment goes in before the
// ring's head. The return value is the new segment, not the head, so a caller building a ring must
// keep the first one it got.
KV_TE_SEG* seg_at(KV_TE_SEG* ring, int id, double x, double y, double z)
{
    const double pt[3] = {x, y, z};
    return kv_bld_te_seg(ring, id, id, pt, nullptr, -2, 0, nullptr, nullptr, nullptr, nullptr, 0, 0,
                         nullptr, nullptr, 0, 0, 0, 0);
}

// One row of the table. The name goes into the failure trace. As run is a function of its own, a
// failing ASSERT inside it ends that case only and the loop goes on with the next.
struct RecordCase {
    const char* name;
    std::function<void()> run;
};

}  // namespace

TEST(XffRecords, RingsAndRecords)
{
    const RecordCase cases[] = {
        {"no neighbour: a ring of one, other fields zero",
         [] {
             KV_TEDGE* te = rec_edge(0);
             // The ids and tangency values all differ (4, 5, 6, 7) and the sides have opposite
             // signs, so two arguments stored in each other's field would show in the checks
             // below.
             KV_TEDL* t = kv_bld_tedl(nullptr, nullptr, 4, 5, te, 6, 7, 1, -1);
             ASSERT_NE(t, nullptr);
             EXPECT_TRUE(t->next == t && t->prev == t);
             EXPECT_EQ(t->V_id0, 4);
             EXPECT_EQ(t->V_id1, 5);
             EXPECT_EQ(t->ff_tan0, 6);
             EXPECT_EQ(t->ff_tan1, 7);
             EXPECT_EQ(t->lhs, 1);
             EXPECT_EQ(t->rhs, -1);
             EXPECT_EQ(t->te, te);
             EXPECT_EQ(t->eonf0 | t->eonf1, 0);
             EXPECT_TRUE(!t->ote0 && !t->ote1);
             EXPECT_TRUE(t->ps0 == 0 && t->t0 == 0 && t->tps0 == 0 && t->tuv0[0] == 0 &&
                         t->tuv0[1] == 0 && t->ps1 == 0 && t->t1 == 0 && t->tps1 == 0 &&
                         t->tuv1[0] == 0 && t->tuv1[1] == 0);
             kv_free_tedl_list(&t);
         }},
        {"one neighbour, either side: linked to each other both ways",
         [] {
             // Side 0 passes the old record as the next neighbour, side 1 as the previous one. In
             // a ring of two both links of each record lead to the other, so the two calls must
             // give the same picture.
             for (int side = 0; side < 2; ++side) {
                 KV_TEDL* a = kv_bld_tedl(nullptr, nullptr, 1, 2, rec_edge(0), 0, 0, 1, -1);
                 KV_TEDL* b = side == 0 ? kv_bld_tedl(a, nullptr, 2, 3, rec_edge(1), 0, 0, 1, -1)
                                        : kv_bld_tedl(nullptr, a, 2, 3, rec_edge(1), 0, 0, 1, -1);
                 EXPECT_TRUE(a->next == b && a->prev == b && b->next == a && b->prev == a);
                 kv_free_tedl_list(&a);
             }
         }},
        {"two neighbours: appended before the head",
         [] {
             // The first argument becomes the new record's next and the second its prev, so (head,
             // head->prev) puts it at the end of the ring. In the first round head->prev is head
             // itself, and the call is the same as joining a ring of one from both sides. The head
             // pointer never moves.
             KV_TEDL* head = kv_bld_tedl(nullptr, nullptr, 1, 2, rec_edge(0), 0, 0, 1, -1);
             for (int i = 2; i <= 4; ++i)
                 kv_bld_tedl(head, head->prev, i, i + 1, rec_edge(i), 0, 0, 1, -1);
             EXPECT_TRUE(ring_sound(head, 4));
             EXPECT_EQ(ids_of(head), (std::vector<int>{1, 2, 3, 4}));
             kv_free_tedl_list(&head);
         }},
        {"empty record: a ring of one of zeros",
         [] {
             KV_TEDL* t = kv_bld_tedl_empty();
             ASSERT_NE(t, nullptr);
             EXPECT_TRUE(t->next == t && t->prev == t && !t->te && t->V_id0 == 0 && t->lhs == 0);
             kv_free_tedl_list(&t);
         }},
        {"join into an empty target: the target takes the ring",
         [] {
             KV_TEDL* r = kv_bld_tedl(nullptr, nullptr, 1, 2, rec_edge(0), 0, 0, 1, -1);
             kv_bld_tedl(r, r->prev, 2, 3, rec_edge(1), 0, 0, 1, -1);
             KV_TEDL* target = nullptr;
             kv_tedl_ring_join(r, &target);
             EXPECT_EQ(target, r);
             EXPECT_TRUE(ring_sound(target, 2));
             kv_free_tedl_list(&target);
         }},
        {"join into a full target: the ring goes at its end",
         [] {
             KV_TEDL* target = kv_bld_tedl(nullptr, nullptr, 1, 2, rec_edge(0), 0, 0, 1, -1);
             kv_bld_tedl(target, target->prev, 2, 3, rec_edge(1), 0, 0, 1, -1);
             KV_TEDL* r = kv_bld_tedl(nullptr, nullptr, 7, 8, rec_edge(2), 0, 0, 1, -1);
             kv_bld_tedl(r, r->prev, 8, 9, rec_edge(3), 0, 0, 1, -1);
             // Kept to show that the join leaves a non-null target pointer alone: r is spliced in
             // between the target's last record and its head, giving 1, 2, 7, 8. Afterwards r is
             // part of the target, and one free releases all four records.
             KV_TEDL* keep = target;
             kv_tedl_ring_join(r, &target);
             EXPECT_EQ(target, keep);
             EXPECT_TRUE(ring_sound(target, 4));
             EXPECT_EQ(ids_of(target), (std::vector<int>{1, 2, 7, 8}));
             kv_free_tedl_list(&target);
         }},
        {"a three-record ring freed with its edges; the head keeps its value",
         [] {
             KV_TEDL* head = kv_bld_tedl(nullptr, nullptr, 1, 2, rec_edge(0), 0, 0, 1, -1);
             kv_bld_tedl(head, head->prev, 2, 3, rec_edge(1), 0, 0, 1, -1);
             kv_bld_tedl(head, head->prev, 3, 1, rec_edge(2), 0, 0, 1, -1);
             // A copy of the address, compared but never followed after the free. The list free
             // leaves the caller's pointer as it was, unlike the header, chain, face record and
             // segment frees in the cases below, which set it to null.
             KV_TEDL* const was = head;
             kv_free_tedl_list(&head);
             EXPECT_EQ(head, was);  // the caller clears it
         }},
        {"header delete frees both rings, leaves the faces",
         [] {
             KV_FACE* fA = kvtest::natural_face(kvtest::plane_srf(0, 1, 0, 1), 1);
             KV_FACE* fB = kvtest::natural_face(kvtest::plane_srf(0, 2, 0, 1), 1);
             KV_TEDL* ra = kv_bld_tedl(nullptr, nullptr, 1, 2, rec_edge(0.25), 0, 0, 1, -1);
             kv_bld_tedl(ra, ra->prev, 2, 3, rec_edge(0.5), 0, 0, 1, -1);
             KV_TEDL* rb = kv_bld_tedl(nullptr, nullptr, 1, 2, rec_edge(0.75), 0, 0, -1, 1);
             // From here the header owns both rings, so ra and rb are not freed on their own. The
             // faces are only referred to: they are checked after the header is gone and deleted
             // by the case itself.
             KV_XFF_HEADER* h = kv_bld_xff_header(fA, fB, ra, rb, 0.01);
             ASSERT_NE(h, nullptr);
             EXPECT_EQ(kv_type(h), KV_XFF_HEADER_ID);
             EXPECT_TRUE(h->fA == fA && h->fB == fB && h->nteAdp == ra && h->nteBdp == rb &&
                         h->ftol == 0.01);
             EXPECT_EQ(kv_check(h), 0);
             kv_free_xff_header(&h);
             EXPECT_EQ(h, nullptr);
             EXPECT_EQ(kv_check(fA), 0);
             EXPECT_EQ(kv_check(fB), 0);
             EXPECT_TRUE(kvtest::face_checks(fA) && kvtest::face_checks(fB));
             kvtest::del(fA);
             kvtest::del(fB);
         }},
        {"face records, delete flag clear: edges survive",
         [] {
             // Collects the edges that must outlive the records. Each of the two face records has
             // one chain of 2 and one of 3, so 2 * (2 + 3) = 10 edges are expected. In the second
             // record the longer chain is closed, so open and closed runs are freed in the same
             // call.
             std::vector<KV_TEDGE*> edges;
             KV_FACE_TEDLS* ring = nullptr;
             for (int f = 0; f < 2; ++f) {
                 KV_FACE_TEDLS* r =
                     static_cast<KV_FACE_TEDLS*>(kv_alloc_zero(1, sizeof(KV_FACE_TEDLS)));
                 KV_TEDL_CHAIN* a = rec_run(2, false, &edges);
                 KV_TEDL_CHAIN* b = rec_run(3, f == 1, &edges);
                 a->next = b;
                 b->prev = a;
                 r->chains = a;
                 kv_ring_push(&ring, r);
             }
             kv_free_face_tedls(&ring, 0);
             EXPECT_EQ(ring, nullptr);
             ASSERT_EQ(edges.size(), 10u);
             for (KV_TEDGE* te : edges) EXPECT_EQ(kv_check(te->pedge), 0);  // alive (ASan)
             free_edges(edges);
         }},
        {"face records, delete flag set: edges go with them",
         [] {
             KV_FACE_TEDLS* r = static_cast<KV_FACE_TEDLS*>(kv_alloc_zero(1, sizeof(KV_FACE_TEDLS)));
             // Zeroed memory has null links, so the record is made a ring of one by hand; the case
             // above gets its ring from kv_ring_push instead.
             r->next = r->prev = r;
             r->chains = rec_run(3, false, nullptr);
             kv_free_face_tedls(&r, 1);
             EXPECT_EQ(r, nullptr);
         }},
        {"one chain out of the middle of its list",
         [] {
             std::vector<KV_TEDGE*> edges;
             // The outer chains pass null for the edge list because they are freed with the delete
             // flag set and take their edges along. Only the middle chain's edges survive and need
             // tracking.
             KV_TEDL_CHAIN* a = rec_run(1, false, nullptr);
             KV_TEDL_CHAIN* b = rec_run(2, false, &edges);
             KV_TEDL_CHAIN* c = rec_run(1, false, nullptr);
             a->next = b;
             b->prev = a;
             b->next = c;
             c->prev = b;
             // Takes out b alone and joins its neighbours. The delete flag is 0, so b's two edges
             // pass back to the case. The later calls on a and c show the same rule: freeing a
             // chain leaves the others in its list alive, so each needs its own call.
             kv_free_tedl_chain(&b, 0);
             EXPECT_EQ(b, nullptr);
             EXPECT_TRUE(a->next == c && c->prev == a && !a->prev && !c->next);
             for (KV_TEDGE* te : edges) EXPECT_EQ(kv_check(te->pedge), 0);  // alive (ASan)
             free_edges(edges);
             kv_free_tedl_chain(&a, 1);
             kv_free_tedl_chain(&c, 1);
         }},
        {"a closed run is opened before its records go",
         [] {
             std::vector<KV_TEDGE*> edges;
             // In a closed run next never reaches null, so a walk that stops at null would come
             // round to records already freed. The run of 3 checks this with the edges kept, the
             // run of 4 with the edges deleted, whose own links are closed too.
             KV_TEDL_CHAIN* c = rec_run(3, true, &edges);
             kv_free_tedl_chain(&c, 0);
             EXPECT_EQ(c, nullptr);
             for (KV_TEDGE* te : edges) EXPECT_EQ(kv_check(te->pedge), 0);  // alive (ASan)
             free_edges(edges);
             KV_TEDL_CHAIN* d = rec_run(4, true, nullptr);
             kv_free_tedl_chain(&d, 1);
         }},
        {"null and empty chain records",
         [] {
             // Three levels of nothing: a null address, the address of a null pointer, and a real
             // chain whose first and last are null. The first two must do nothing; the third must
             // still release the chain itself and clear the pointer.
             kv_free_tedl_chain(nullptr, 1);
             KV_TEDL_CHAIN* none = nullptr;
             kv_free_tedl_chain(&none, 1);
             KV_TEDL_CHAIN* c = static_cast<KV_TEDL_CHAIN*>(kv_alloc_zero(1, sizeof(KV_TEDL_CHAIN)));
             kv_free_tedl_chain(&c, 1);
             EXPECT_EQ(c, nullptr);
             KV_XFF_HEADER* h = nullptr;
             kv_free_xff_header(nullptr);
             kv_free_xff_header(&h);
             KV_FACE_TEDLS* r = nullptr;
             kv_free_face_tedls(&r, 1);
             kv_free_face_tedls(nullptr, 1);
         }},
        {"pending record: first and last of a received ring",
         [] {
             KV_TEDL* head = kv_bld_tedl(nullptr, nullptr, 1, 2, rec_edge(0), 0, 0, 1, -1);
             kv_bld_tedl(head, head->prev, 5, 6, rec_edge(1), 0, 0, 1, -1);
             kv_bld_tedl(head, head->prev, 8, 9, rec_edge(2), 0, 0, 1, -1);
             KV_TEDL_CHAIN* c = static_cast<KV_TEDL_CHAIN*>(kv_alloc_zero(1, sizeof(KV_TEDL_CHAIN)));
             c->first = head;
             // The ring is handed over without being cut, so last->next is still first, as in a
             // closed run. The ids 1-2, 5-6, 8-9 do not meet, and the free must not depend on
             // their doing so. The chain now owns the records, so head is not freed separately.
             c->last = head->prev;
             kv_free_tedl_chain(&c, 1);
         }},
        {"segment: fields in order, null vectors zero, appended before the head",
         [] {
             const double pt[3] = {1, 2, 3}, tan[3] = {0, 0, 1}, uvA[2] = {0.5, 0.25},
                          duvB[2] = {0, -1};
             KV_TEDGE* ea = rec_edge(0);
             // Two of the four parameter vectors, uvB and duvA, are passed as null and must come
             // out as zeros, while uvA and duvB carry values. A vector stored in its neighbour's
             // field would therefore show.
             KV_TE_SEG* s = kv_bld_te_seg(nullptr, 3, 4, pt, tan, -2, 1, uvA, nullptr, nullptr,
                                          duvB, 1, 0, ea, nullptr, 0.5, 0.75, 1, -1);
             ASSERT_NE(s, nullptr);
             EXPECT_TRUE(s->next == s && s->prev == s);
             EXPECT_TRUE(s->V_idA == 3 && s->V_idB == 4 && s->stype == -2 && s->side == 1 &&
                         s->ornA == 1 && s->ornB == 0 && s->teA == ea && !s->teB &&
                         s->tA == 0.5 && s->tB == 0.75 && s->contA == 1 && s->contB == -1);
             EXPECT_EQ(std::vector<double>(s->pt, s->pt + 3), (std::vector<double>{1, 2, 3}));
             EXPECT_EQ(std::vector<double>(s->tan, s->tan + 3), (std::vector<double>{0, 0, 1}));
             EXPECT_EQ(std::vector<double>(s->uvA, s->uvA + 2), (std::vector<double>{0.5, 0.25}));
             EXPECT_EQ(std::vector<double>(s->uvB, s->uvB + 2), (std::vector<double>{0, 0}));
             EXPECT_EQ(std::vector<double>(s->duvA, s->duvA + 2), (std::vector<double>{0, 0}));
             EXPECT_EQ(std::vector<double>(s->duvB, s->duvB + 2), (std::vector<double>{0, -1}));
             KV_TE_SEG* t = seg_at(s, 9, 0, 0, 0);
             KV_TE_SEG* u = seg_at(s, 10, 0, 0, 0);
             EXPECT_TRUE(s->next == t && t->next == u && u->next == s && s->prev == u);
             kv_free_te_segs(&s);
             EXPECT_EQ(s, nullptr);
             // Segments refer to trimmed edges without owning them: ea is still alive after the
             // ring is freed and is deleted here.
             kvtest::del(ea);
         }},
        {"sets: holder, set ring and set release",
         [] {
             // Pointers made from plain integers. The sets use the faces as keys and nothing may
             // read through them, here or in the merge cases below.
             KV_FACE* f[2] = {reinterpret_cast<KV_FACE*>(0x1000), reinterpret_cast<KV_FACE*>(0x2000)};
             KV_FPSEG_SET** holder = kv_bld_fpsegs_head(nullptr);
             ASSERT_NE(holder, nullptr);
             EXPECT_EQ(*holder, nullptr);
             // The first call makes the set for this pair of faces; the second finds it again and
             // splices its segment into the same ring. The segments passed in belong to the set
             // from then on.
             KV_FPSEG_SET* s1 = kv_fpsegs_add_seg(f[0], f[1], seg_at(nullptr, 1, 0, 0, 0), holder);
             KV_FPSEG_SET* s2 = kv_fpsegs_add_seg(f[0], f[1], seg_at(nullptr, 2, 0, 0, 0), holder);
             EXPECT_EQ(s1, s2);
             EXPECT_EQ(kvtest::ring(s1->segs).size(), 2u);
             EXPECT_EQ(s1->segs->V_idA, 1);  // spliced after the set's last segment
             // The order of the pair counts: (f[1], f[0]) is a different key from (f[0], f[1]) and
             // gets a set of its own. Freeing that set must also unlink it, which is why the
             // holder's ring is back to one set afterwards.
             KV_FPSEG_SET* s3 = kv_fpsegs_get_set(f[1], f[0], holder);
             EXPECT_NE(s3, s1);
             EXPECT_EQ(kv_free_fpseg_set(&s3), 0);
             EXPECT_EQ(s3, nullptr);
             EXPECT_EQ(kvtest::ring(*holder).size(), 1u);
             // The release calls answer 0 when they freed something and 1 when there was nothing
             // to free. Freeing the holder clears the pointer, so the second call on it gives 1
             // instead of freeing twice.
             EXPECT_EQ(kv_free_fpseg_set(nullptr), 1);
             EXPECT_EQ(kv_free_fpsegs(&holder), 0);
             EXPECT_EQ(holder, nullptr);
             EXPECT_EQ(kv_free_fpsegs(&holder), 1);
             EXPECT_EQ(kv_free_fpseg_ring(nullptr), 1);
             KV_FPSEG_SET* lone = kv_bld_fpseg_set(nullptr, f[0], f[0], seg_at(nullptr, 1, 0, 0, 0));
             // Built without segments, so the ring release also meets a set whose segment ring is
             // null.
             KV_FPSEG_SET* more = kv_bld_fpseg_set(lone, f[1], f[1], nullptr);
             EXPECT_TRUE(lone->next == more && lone->prev == more);
             EXPECT_EQ(kv_free_fpseg_ring(&lone), 0);
             EXPECT_EQ(lone, nullptr);
         }},
        {"shuffled get_set calls give a ring ascending by address",
         [] {
             std::vector<KV_FACE*> faces;
             for (int i = 0; i < 5; ++i)
                 faces.push_back(reinterpret_cast<KV_FACE*>(static_cast<uintptr_t>(0x100 * (i + 1))));
             std::vector<std::pair<KV_FACE*, KV_FACE*>> pairs;
             for (KV_FACE* a : faces)
                 for (KV_FACE* b : faces) pairs.push_back({a, b});
             // The fixed seed makes a failing round repeatable. The pairs are shuffled further
             // each round, so the 20 rounds insert the 25 pairs in different orders.
             std::mt19937 rng(11);
             for (int round = 0; round < 20; ++round) {
                 std::shuffle(pairs.begin(), pairs.end(), rng);
                 KV_FPSEG_SET* ring = nullptr;
                 for (const auto& p : pairs) kv_fpsegs_get_set(p.first, p.second, &ring);
                 // The second pass asks for pairs that are all present, so it must find them and
                 // add nothing. A duplicate would make the ring longer than the 25 expected pairs.
                 for (const auto& p : pairs) kv_fpsegs_get_set(p.first, p.second, &ring);
                 std::vector<std::pair<KV_FACE*, KV_FACE*>> got;
                 for (KV_FPSEG_SET* s : kvtest::ring(ring)) got.push_back({s->faceA, s->faceB});
                 auto want = pairs;
                 // Pairs sort by faceA first, then by faceB. As the walk starts at the ring
                 // pointer, the comparison also needs that pointer to be at the lowest pair, so an
                 // insertion in front of the head has to move it.
                 std::sort(want.begin(), want.end());
                 EXPECT_EQ(got, want) << "round " << round;
                 kv_free_fpseg_ring(&ring);
             }
         }},
        {"merge: every id merged, gaps or not; ids apart stay apart",
         [] {
             KV_FACE* f[2] = {reinterpret_cast<KV_FACE*>(0x1000), reinterpret_cast<KV_FACE*>(0x2000)};
             for (int tight = 0; tight < 2; ++tight) {
                 KV_FPSEG_SET** holder = kv_bld_fpsegs_head(nullptr);
                 // ids 1 and 3 (no 2) and 7, spread over two sets; one id 0
                 KV_TE_SEG* a = seg_at(nullptr, 1, 0, 0, 0);
                 seg_at(a, 3, 1, 1, 1);
                 seg_at(a, 7, 5, 0, 0);
                 seg_at(a, 0, 9, 9, 9);
                 // Id 1 has the points (0, 0, 0), (2, 0, 0) and (1, 3, 0), with the mean (1, 1,
                 // 0). Id 3 has (1, 1, 1), (1, 4, 1) and (1, 1, 4), with the mean (1, 2, 2). Both
                 // ids occur in both sets, so averaging within one set would give other values.
                 // Ids 7 and 0 occur once and keep their points.
                 KV_TE_SEG* b = seg_at(nullptr, 1, 2, 0, 0);
                 seg_at(b, 3, 1, 4, 1);
                 seg_at(b, 1, 1, 3, 0);
                 seg_at(b, 3, 1, 1, 4);
                 kv_fpsegs_add_seg(f[0], f[1], a, holder);
                 kv_fpsegs_add_seg(f[1], f[0], b, holder);
                 if (tight) kv_alloc_fail_at(1);  // a failing heap: the few segments sort on the stack all the same
                 kv_fpsegs_merge_points(holder);
                 // Turns the forced failure off again before anything else may allocate. It is
                 // switched on only after the segments and sets are built, so that it hits the
                 // merge and not the setup.
                 kv_alloc_fail_at(0);
                 const std::vector<std::vector<double>> want = {
                     {1, 1, 0}, {1, 2, 2}, {5, 0, 0}, {9, 9, 9}};
                 // Merging moves points but removes no segment: each one that shares an id must
                 // carry the common mean.
                 for (KV_FPSEG_SET* s : kvtest::ring(*holder))
                     for (KV_TE_SEG* g : kvtest::ring(s->segs)) {
                         const int k = g->V_idA == 1 ? 0 : g->V_idA == 3 ? 1 : g->V_idA == 7 ? 2 : 3;
                         for (int c = 0; c < 3; ++c)
                             EXPECT_NEAR(g->pt[c], want[k][c], 1e-15)
                                 << "id " << g->V_idA << " tight " << tight;
                     }
                 kv_free_fpsegs(&holder);
             }
         }},
        {"merge: more segments than the short table holds, with and without room for the long one",
         [] {
             KV_FACE* f[2] = {reinterpret_cast<KV_FACE*>(0x1000), reinterpret_cast<KV_FACE*>(0x2000)};
             for (int tight = 0; tight < 2; ++tight) {
                 KV_FPSEG_SET** holder = kv_bld_fpsegs_head(nullptr);
                 // 24 segments, ids 1 .. 12 each twice (descending in the
                 // first set, ascending in the second): id k at (k, 0, 0)
                 // and (k, 2k, 4): the mean (k, k, 2).
                 KV_TE_SEG* a = nullptr;
                 KV_TE_SEG* b = nullptr;
                 for (int k = 12; k >= 1; --k) {
                     KV_TE_SEG* g = seg_at(a, k, k, 0, 0);
                     // The first segment made stays the head. Later ones go in before it, so this
                     // ring reads 12, 11, ... 1, and the second one 1, 2, ... 12.
                     if (!a) a = g;
                 }
                 for (int k = 1; k <= 12; ++k) {
                     KV_TE_SEG* g = seg_at(b, k, k, 2 * k, 4);
                     if (!b) b = g;
                 }
                 kv_fpsegs_add_seg(f[0], f[1], a, holder);
                 kv_fpsegs_add_seg(f[1], f[0], b, holder);
                 if (tight) kv_alloc_fail_at(1);  // no room for the table: the slow walk
                 kv_fpsegs_merge_points(holder);
                 kv_alloc_fail_at(0);
                 int seen = 0;
                 for (KV_FPSEG_SET* s : kvtest::ring(*holder))
                     for (KV_TE_SEG* g : kvtest::ring(s->segs)) {
                         const double k = g->V_idA;
                         // For k = 5 the two points (5, 0, 0) and (5, 10, 4) give (5, 5, 2). The
                         // result must be the same whether or not the table could be allocated.
                         const double want[3] = {k, k, 2};
                         for (int c = 0; c < 3; ++c)
                             EXPECT_NEAR(g->pt[c], want[c], 1e-14) << "id " << g->V_idA << " tight " << tight;
                         ++seen;
                     }
                 // Without the count, a merge that dropped segments would pass, since the loop
                 // checks only those it still finds.
                 EXPECT_EQ(seen, 24);
                 kv_free_fpsegs(&holder);
             }
         }},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
    }
}

// ---------------------------------------------------------------------------
// The end snap.

namespace {

// One curve and the end to snap: 1 for the end of its domain, 0 for the start. make builds a new
// spline on every call.
struct SnapCase {
    const char* name;
    std::function<KV_SPLINE*()> make;
    int end;
};

// Largest distance between two curves' points over [from, to].
double snap_dev(KV_OB* a, KV_OB* b, double from, double to)
{
    // Compares points at equal parameters, 201 of them with both ends included, so it also reports
    // a change of parametrisation that leaves the shape alone.
    double worst = 0;
    for (int i = 0; i <= 200; ++i) {
        const double t = from + (to - from) * i / 200.0;
        double P[3] = {0, 0, 0}, Q[3] = {0, 0, 0};
        kv_eval1_0(t, a, P);
        kv_eval1_0(t, b, Q);
        worst = std::max(worst, std::hypot(P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]));
    }
    return worst;
}

}  // namespace

// Each curve is snapped three times to the same target: with a distance just above the gap, which
// must change nothing; with one just below it, which must move the end; and with distance 0, which
// must report a move even though the end is already there.
TEST(XffRecords, SnapMovesOnlyTheEndSpan)
{
    // Unclamped cubics (uniform knots), rational ones stored as Euclidean
    // points with weights and as homogeneous points.
    const SnapCase cases[] = {
        {"unclamped polynomial, end",
         [] {
             // The knots do not repeat at the ends, so the curve does not stop at its last control
             // point. With even knots the end is one sixth, four sixths and one sixth of the last
             // three points: (4, 1/3, 1/2) and not (5, 1, 1). Overwriting the last point with the
             // target would therefore miss it.
             return kvtest::make_spline(3, 3, {0, 1, 2, 3, 4, 5, 6, 7},
                                        {0, 0, 0, 1, 2, 0, 2, 3, 1, 3, 1, 2, 4, 0, 0, 5, 1, 1});
         },
         1},
        {"unclamped polynomial, start",
         [] {
             return kvtest::make_spline(3, 3, {0, 1, 2, 3, 4, 5, 6, 7},
                                        {0, 0, 0, 1, 2, 0, 2, 3, 1, 3, 1, 2, 4, 0, 0, 5, 1, 1});
         },
         0},
        {"unclamped rational, end",
         [] {
             return kvtest::make_spline(
                 3, 2, {0, 1, 2, 3, 4, 5},
                 {0, 0, 0, 1, 1, 2, 0, 2, 2, 3, 1, 0.5, 3, 1, 2, 1, 4, 0, 0, 3}, 1);
         },
         1},
        {"clamped homogeneous rational, start",
         [] {
             // The stored numbers are already multiplied by their weights: 6, 3, 1.5, 3 is the
             // point (2, 1, 0.5) with weight 3. The doubled end knots make this curve start at its
             // first point.
             KV_SPLINE* bs = kvtest::make_spline(
                 3, 2, {0, 0, 1, 2, 2},
                 {0, 0, 0, 2, 2, 4, 0, 2, 6, 3, 1.5, 3, 3, 1, 2, 1}, 1);
             // The same net as homogeneous points (w x, w).
             bs->rat = -1;
             return bs;
         },
         0},
    };
    // No control point of the four curves has y below 0 or z above 2, and their weights are
    // positive, so the target is off every curve. The gap is thus never 0, and a box computed
    // before the move cannot hold the new end.
    const double target[3] = {0.7, -0.3, 2.2};
    for (const SnapCase& c : cases) {
        SCOPED_TRACE(c.name);
        KV_CURVE* crv = kv_crv_from_bs(c.make());
        KV_CURVE* before = kv_crv_copy(crv, nullptr);
        double d[2];
        ASSERT_EQ(kv_domain(crv, d), 0);
        double P[3];
        kv_eval1_0(c.end ? d[1] : d[0], crv, P);
        const double gap = std::hypot(P[0] - target[0], P[1] - target[1], P[2] - target[2]);
        // Nearer than the distance: nothing moves.
        EXPECT_EQ(kv_crv_snap_end(crv, c.end, gap * 1.01, target), 0);
        EXPECT_EQ(kv_compare(crv, before), 0);
        ASSERT_EQ(kv_crv_snap_end(crv, c.end, gap * 0.99, target), 1);
        double got[3];
        ASSERT_EQ(kv_domain(crv, d), 0);
        kv_eval1_0(c.end ? d[1] : d[0], crv, got);
        for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(got[k], target[k]) << k;
        // The spans beyond the moved point's reach are the old curve.
        KV_SPLINE* bs = crv->bs0;
        // The width of one span, right only while the knots are evenly spaced inside the domain,
        // as they are in these cases. The stretch within one span of the moved end is left out of
        // the comparison; the rest must match the copy.
        const double span = (d[1] - d[0]) / bs->n;
        if (c.end)
            EXPECT_LT(snap_dev(crv, before, d[0], d[1] - span), 1e-12);
        else
            EXPECT_LT(snap_dev(crv, before, d[0] + span, d[1]), 1e-12);
        // Both boxes hold the curve.
        KV_BOX* sb = kv_obj_box(bs);
        KV_BOX* cb = kv_obj_box(crv);
        ASSERT_TRUE(sb && cb);
        for (int i = 0; i <= 100; ++i) {
            double Q[3];
            kv_eval1_0(d[0] + (d[1] - d[0]) * i / 100.0, crv, Q);
            for (int k = 0; k < 3; ++k) {
                EXPECT_LE(sb->min[k], Q[k] + 1e-12);
                EXPECT_GE(sb->max[k], Q[k] - 1e-12);
                EXPECT_LE(cb->min[k], Q[k] + 1e-12);
                EXPECT_GE(cb->max[k], Q[k] - 1e-12);
            }
        }
        // Distance 0 always moves, even onto the point it is at.
        EXPECT_EQ(kv_crv_snap_end(crv, c.end, 0, target), 1);
        kvtest::del(crv);
        kvtest::del(before);
    }
    // Without a curve there is nothing to move, so the answer is 0, the same as for an end that is
    // near enough.
    EXPECT_EQ(kv_crv_snap_end(nullptr, 0, 0, target), 0);
}

}  // namespace xff_records_test
