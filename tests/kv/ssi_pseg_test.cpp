// Rings of intersection records, chains joined into psegs, the small trace
// point operations and the re-anchoring of a trace point to a sub-patch
// pair.  Pole branches are checked against the cone's ruling through the
// point, projections against the point's own surface.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "kv/construct/surface/kv_srf_kn.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/ssi/kv_bisp.h"
#include "kv/intersect/ssi/kv_ssi_pole.h"
#include "kv/intersect/ssi/kv_ssi_pseg.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/intersect/ssi/kv_ssi_util.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/topology/kv_ring.h"
#include "ssi_link_fixtures.h"

namespace ssi_pseg_test {

namespace {

using namespace poletest;
using namespace ssilink;


// A heap trace point: key, type, stop flag, place x along the x axis,
// tangent +x.
KV_SSI_TPT* tpt(int key, int type, double x = 0, int stop = 0)
{
    // The copy comes back linked to itself, a ring of one, so it can be added to a ring or freed
    // as one.
    KV_SSI_TPT* t = kv_ssi_tpt_dup(&kBlank);
    t->V_id = key;
    t->type = type;
    t->tan = stop;
    t->P[0] = x;
    t->T[0] = 1;
    return t;
}

// A chain (ring) of points with these (key, type) pairs, placed at x = key.
KV_SSI_TPT* chain(std::initializer_list<std::pair<int, int>> pts)
{
    KV_SSI_TPT* r = nullptr;
    // A node goes in at the end of the ring, so ids() reads back the order of the list. Placing x
    // at the key makes equal keys coincide and different keys lie at least 1 apart, too far for a
    // near match.
    for (auto [k, t] : pts) kv_ring_add_node(tpt(k, t, k), &r);
    return r;
}

// A pseg ring made of chains, each its own pseg.
struct Psegs {
    KV_XSS_PSEG* ring = nullptr;
    // Freeing a pseg frees its trace points too, so a chain handed to add() must not be freed by
    // the caller.
    ~Psegs() { kv_free_xss_pseg_list(&ring); }
    void add(KV_SSI_TPT* c)
    {
        // The whole ring of points becomes one pseg: c is its first point and c->prev its last.
        // The four zeros are the side codes.
        KV_XSS_PSEG* s = kv_bld_xss_pseg(ring, c, c->prev, 0, 0, 0, 0);
        // The builder appends behind the head it is given, so the head is stored once, for the
        // first pseg, and keys() lists the psegs in the order they were added.
        if (!ring) ring = s;
    }
    std::vector<std::vector<int>> keys() const
    {
        std::vector<std::vector<int>> out;
        for (KV_XSS_PSEG* s : segs_of(ring)) {
            out.push_back(ids(s->first));
            // After a join the two ends must still be neighbours across the ring's closing link. A
            // join that updated one end but not the other would fail here.
            EXPECT_EQ(s->last, s->first->prev);
        }
        return out;
    }
};

TEST(SsiRing, SpliceAppendUnlinkAndAdd)
{
    // The nodes live on the stack and are linked afresh by make() for each case, so nothing in
    // this test is freed.
    KV_SSI_TPT n[5] = {};
    auto make = [&] {
        KV_SSI_TPT* r = nullptr;
        for (int i = 0; i < 5; ++i) {
            n[i].V_id = i;
            kv_ring_add_node(&n[i], &r);
        }
        return r;
    };
    // A row cuts the nodes from..to out of the ring 0..4 whose head is the given node. The rest is
    // read from the new head, the cut from its own first node.
    struct Case {
        const char* name;
        int head, from, to;
        std::vector<int> rest, cut;
        int new_head;  // -1: null
    } cases[] = {
        {"whole ring", 0, 0, 4, {}, {0, 1, 2, 3, 4}, -1},
        {"whole ring from inside", 2, 3, 2, {}, {3, 4, 0, 1, 2}, -1},
        {"head inside", 2, 1, 3, {4, 0}, {1, 2, 3}, 4},
        {"head first of chain", 1, 1, 2, {3, 4, 0}, {1, 2}, 3},
        {"head outside", 0, 2, 3, {0, 1, 4}, {2, 3}, 0},
        {"chain across the head", 0, 4, 1, {2, 3}, {4, 0, 1}, 2},
        {"one node", 0, 3, 3, {0, 1, 2, 4}, {3}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SSI_TPT* r = make();
        r = &n[c.head];
        kv_ring_splice(&r, &n[c.from], &n[c.to]);
        // The head moves only when it lies in the cut, and then to the node after the cut's end.
        // With head 2 and cut 1..3 it becomes 4; with head 0 and cut 2..3 it stays 0.
        EXPECT_EQ(r, c.new_head < 0 ? nullptr : &n[c.new_head]);
        if (r) {
            EXPECT_EQ(ids(r), c.rest);
        }
        // The cut must close into a ring of its own. A cut from 4 to 1 runs over the old head and
        // reads 4, 0, 1.
        EXPECT_EQ(ids(&n[c.from]), c.cut);
    }
    // Append: to an empty head, then a ring of two after a ring of three.
    KV_SSI_TPT* r = make();
    // This leaves r as 0, 1, 2 and the cut as the ring 3, 4, the two rings needed below.
    kv_ring_splice(&r, &n[3], &n[4]);
    KV_SSI_TPT* e = nullptr;
    kv_ring_append(&e, &n[3]);
    EXPECT_EQ(e, &n[3]);
    kv_ring_append(&r, e);
    EXPECT_EQ(ids(r), (std::vector<int>{0, 1, 2, 3, 4}));
    // Appending an empty ring changes nothing.
    kv_ring_append(&r, static_cast<KV_SSI_TPT*>(nullptr));
    EXPECT_EQ(ids(r), (std::vector<int>{0, 1, 2, 3, 4}));
    // Unlink the head, a middle node, then down to empty.
    kv_ring_unlink(&n[0], &r);
    EXPECT_EQ(r, &n[1]);
    // An unlinked node is left as a ring of one, so it can be added to a ring again, as n[2] and
    // n[0] are below.
    EXPECT_EQ(ids(&n[0]), std::vector<int>{0});
    kv_ring_unlink(&n[3], &r);
    EXPECT_EQ(ids(r), (std::vector<int>{1, 2, 4}));
    // Taking out the last node must set the head to null, not leave it on a node that is no longer
    // in the ring.
    for (int i : {1, 2, 4}) kv_ring_unlink(&n[i], &r);
    EXPECT_EQ(r, nullptr);
    kv_ring_add_node(&n[2], &r);
    kv_ring_add_node(&n[0], &r);
    EXPECT_EQ(ids(r), (std::vector<int>{2, 0}));
}

// The topology walk's kv_ring_append (member, owner) and the intersection
// records' (head, ring) live side by side.
TEST(SsiRing, TwoAppendsStayApart)
{
    KV_SSI_TPT n[3] = {};
    KV_SSI_PAIR_NODE pair{};
    KV_SSI_TPT* r = nullptr;
    for (int i = 0; i < 2; ++i) {
        n[i].V_id = i;
        // This form links a single node, whose links may still be null, and records the owner in
        // it.
        kv_ring_append(&r, &n[i], &pair);  // member with owner
    }
    EXPECT_EQ(n[1].owner, &pair);
    n[2].V_id = 2;
    // The two-argument form takes a ring, so a lone node must be closed on itself first.
    n[2].next = n[2].prev = &n[2];
    kv_ring_append(&r, &n[2]);  // a ring of one
    EXPECT_EQ(n[2].owner, nullptr);
    EXPECT_EQ(ids(r), (std::vector<int>{0, 1, 2}));
}

TEST(SsiTpt, SignDirectionParamsAndSpan)
{
    KV_SSI_TPT p{};
    // Types 1 to 3 of either sign give their sign; 0, 4, -4 and 11111 give 0.
    const int signs[][2] = {{-4, 0}, {-3, -1}, {-2, -1}, {-1, -1}, {0, 0},
                            {1, 1},  {2, 1},   {3, 1},   {4, 0},   {11111, 0}};
    for (auto [type, s] : signs) {
        p.type = type;
        EXPECT_EQ(kv_ssi_code_sign(&p), s) << type;
    }
    // The code is 1 when |du| is greater than |dv| and 2 otherwise, so a tie counts as v. It is
    // positive only when the chosen component is above zero: (0.5, -0.5) gives -2, and so does (0,
    // 0).
    struct {
        double du, dv;
        int code;
    } dirs[] = {{0.9, 0.1, 1}, {-0.9, 0.1, -1}, {0.5, 0.5, 2}, {0.5, -0.5, -2},
                {0.1, 0.0, 1}, {0.0, 0.0, -2},  {-0.3, 0.3, 2}};
    for (auto d : dirs) {
        for (int side : {0, 1}) {
            KV_SSI_TPT q{};
            KV_SSI_TPT_SIDE& sd = side ? q.sideB : q.sideA;
            sd.duv[0] = d.du;
            sd.duv[1] = d.dv;
            // The 7 is a marker: with a last argument of 0 the call must return 0 and leave
            // on_side as it was.
            sd.on_side = 7;
            EXPECT_EQ(kv_ssi_dir_code(&q, side, 0), 0);
            EXPECT_EQ(sd.on_side, 7);
            EXPECT_EQ(kv_ssi_dir_code(&q, side, 1), d.code) << d.du << " " << d.dv;
            EXPECT_EQ(sd.on_side, d.code);
            EXPECT_EQ((side ? q.sideA : q.sideB).on_side, 0);
        }
    }
    KV_SSI_TPT q{};
    const double vals[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    q.sideA.uv[0] = vals[0], q.sideA.uv[1] = vals[1], q.sideA.duv[0] = vals[2];
    q.sideA.duv[1] = vals[3], q.sideB.uv[0] = vals[4], q.sideB.uv[1] = vals[5];
    q.sideB.duv[0] = vals[6], q.sideB.duv[1] = vals[7];
    // The values are laid out by surface, then uv before duv, then component. Surface 1, flag 1,
    // component 0 reads vals[6], which is 7, stored in sideB.duv[0].
    for (int surface = 0; surface < 2; ++surface)
        for (int flag = 0; flag < 2; ++flag)
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ(kv_ssi_pt_param(flag, c, surface, &q), vals[4 * surface + 2 * flag + c]);

    // A span's node holds its lower knots; the upper ones are read through unext and vnext, so the
    // neighbours need no other fields here.
    double k[4] = {0, 1, 2, 3};
    KV_SNODE nu{}, nv{}, n{};
    nu.u = &k[2], nv.v = &k[3];
    n.u = &k[1], n.v = &k[0], n.unext = &nu, n.vnext = &nv;  // [1, 2] x [0, 3]
    struct {
        double u, v;
        int in;
    } uvs[] = {{1.5, 1.5, 1}, {1, 0, 1},       {2, 3, 1},      {0.95, 1, 0},
               {0.95, 1, 1},  {2.04, 3.04, 1}, {1.5, -0.2, 0}, {1.5, 3.2, 0},
               {0.5, -0.5, 1}, {2.5, 3.5, 1}};  // exactly at the tolerance
    for (int i = 0; i < 10; ++i) {
        // The tolerance goes by row number, so a new row must be added with care. Point (0.95, 1)
        // stands twice: outside at 1e-10 in row 3, inside at 0.05 in row 4. The last two rows lie
        // exactly 0.5 out, and that still counts as inside.
        const double tol = i >= 8 ? 0.5 : (i == 4 || i == 5) ? 0.05 : 1e-10;
        EXPECT_EQ(kv_uv_in_span(uvs[i].u, uvs[i].v, &n, tol), uvs[i].in) << i;
    }
}

TEST(SsiTpt, SideCodesDupCopyPairAndUnowned)
{
    // The first point with tan 0 or type 0 gives the codes.
    KV_SSI_TPT* c = chain({{1, -1}, {2, 0}, {3, 1}});
    // The pointers are kept by position, since the rings are cut and joined below while v[0] to
    // v[2] go on naming the same points.
    std::vector<KV_SSI_TPT*> v = ring_of(c);
    for (int i = 0; i < 3; ++i) {
        // Each code has its own value: the tens digit tells the point and the last digit the
        // field, so a mixed-up side shows at once.
        v[i]->sideA.lhs = 10 * i + 1, v[i]->sideA.rhs = 10 * i + 2;
        v[i]->sideB.lhs = 10 * i + 3, v[i]->sideB.rhs = 10 * i + 4;
    }
    int la, lb, ra, rb;
    // Point 1 now has both tan and type set and is passed over. Point 2 gives the codes 11, 13,
    // 12, 14, the two lhs before the two rhs.
    v[0]->tan = 1;
    kv_ssi_side_codes(c, &la, &lb, &ra, &rb);
    EXPECT_EQ((std::vector<int>{la, lb, ra, rb}), (std::vector<int>{11, 13, 12, 14}));
    v[1]->tan = 1;
    kv_ssi_side_codes(c, &la, &lb, &ra, &rb);  // v[1] still has type 0
    EXPECT_EQ(la, 11);
    // Now no point has tan 0 or type 0, and the codes fall back to zero.
    v[1]->type = 2, v[2]->tan = 1;
    kv_ssi_side_codes(c, &la, &lb, &ra, &rb);
    EXPECT_EQ((std::vector<int>{la, lb, ra, rb}), (std::vector<int>{0, 0, 0, 0}));
    v[0]->tan = 0;
    kv_ssi_side_codes(c, &la, &lb, &ra, &rb);
    EXPECT_EQ((std::vector<int>{la, lb, ra, rb}), (std::vector<int>{1, 3, 2, 4}));

    // A copy keeps every field but the links.
    KV_SSI_TPT* d = kv_ssi_tpt_dup(v[1]);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->next, d);
    EXPECT_EQ(d->prev, d);
    // The links are cleared in both copies because they must differ; then the records can be
    // compared byte for byte.
    KV_SSI_TPT a = *v[1], b = *d;
    a.next = a.prev = b.next = b.prev = nullptr;
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);

    // Pairing cuts one point out of each ring.
    KV_SSI_TPT* pool = chain({{7, 1}, {8, 1}});
    KV_SSI_TPT* p8 = pool->next;
    KV_SSI_TPT* pr = kv_ssi_pair_pts(&c, &pool, v[0], p8);
    EXPECT_EQ(pr, v[0]);
    // The two points cut out form a new ring that starts at the first one. Point 1 was the head of
    // c, so c now starts at 2.
    EXPECT_EQ(ids(pr), (std::vector<int>{1, 8}));
    EXPECT_EQ(ids(c), (std::vector<int>{2, 3}));
    EXPECT_EQ(ids(pool), (std::vector<int>{7}));

    // Points without an owner move in ring order; the rest stay.
    KV_SSI_PAIR_NODE pair{};
    // The duplicate d was made before this owner was set, so it has key 2 but no owner. It moves
    // below while v[1] stays.
    v[1]->owner = &pair;
    kv_ring_append(&c, pr);
    kv_ring_append(&c, d);  // 2 (owned), 3, 1, 8, 2
    kv_ssi_take_unowned_pts(&c, &pool);
    EXPECT_EQ(ids(c), (std::vector<int>{2}));
    EXPECT_EQ(ids(pool), (std::vector<int>{7, 3, 1, 8, 2}));
    // A second call finds only the owned point and must change neither ring.
    kv_ssi_take_unowned_pts(&c, &pool);
    EXPECT_EQ(ids(c), (std::vector<int>{2}));
    kv_free_ssi_pt_ring(&c);
    kv_free_ssi_pt_ring(&pool);
}

struct Pt {
    int key, type;
    double x = 1e9;  // 1e9: at x = key
    int stop = 0;
};

KV_SSI_TPT* chain_of(const std::vector<Pt>& pts)
{
    KV_SSI_TPT* r = nullptr;
    for (const Pt& p : pts) kv_ring_add_node(tpt(p.key, p.type, p.x == 1e9 ? p.key : p.x, p.stop), &r);
    return r;
}

TEST(SsiPseg, ChainsJoinExactNearOrNot)
{
    // 5 - h and 5 + h are both exact in a double, so the tie row compares two truly equal
    // distances; rounding could otherwise decide it.
    const double x5 = 5.0, h = std::ldexp(1.0, -22);  // 5 +- h exact
    // A chain is added to psegs already in the ring; want lists the psegs afterwards, in ring
    // order. Equal keys join first, whatever the place: key 9 at x = 50 beats another key exactly
    // at x = 5. Failing that, the nearest end within a small distance joins: 5e-7 is near, 2e-6 is
    // not. Both points of a joint are kept, as in 1, 2, 2, 3.
    struct Case {
        const char* name;
        std::vector<std::vector<Pt>> psegs;
        std::vector<Pt> chain;
        std::vector<std::vector<int>> want;
    } cases[] = {
        {"no psegs", {}, {{1, -1}, {2, 1}}, {{1, 2}}},
        {"exact after", {{{1, -1}, {2, 1}}}, {{2, -1}, {3, 1}}, {{1, 2, 2, 3}}},
        {"exact before", {{{3, -1}, {4, 1}}}, {{2, -1}, {3, 1}}, {{2, 3, 3, 4}}},
        {"bridge, the head freed", {{{3, -1}, {4, 1}}, {{1, -1}, {2, 1}}}, {{2, -1}, {0, 0}, {3, 1}},
         {{1, 2, 2, 0, 3, 3, 4}}},
        {"loop closing on itself", {{{1, -1}, {2, 1}}}, {{2, -1}, {1, 1}}, {{1, 2, 2, 1}}},
        {"near after", {{{1, -1}, {2, 1, x5}}}, {{9, -1, x5 + 5e-7}, {10, 1}}, {{1, 2, 9, 10}}},
        {"nearest near wins",
         {{{1, -1}, {2, 1, x5}}, {{3, -1}, {4, 1, x5 + 2e-7}}},
         {{9, -1, x5 + 3e-7}, {10, 1}},
         {{1, 2}, {3, 4, 9, 10}}},
        {"near tie: the earlier",
         {{{1, -1}, {2, 1, x5 - h}}, {{3, -1}, {4, 1, x5 + h}}},
         {{9, -1, x5}, {10, 1}},
         {{1, 2, 9, 10}, {3, 4}}},
        {"too far to be near", {{{1, -1}, {2, 1, x5}}}, {{9, -1, x5 + 2e-6}, {10, 1}}, {{1, 2}, {9, 10}}},
        {"exact beats an earlier near",
         {{{1, -1}, {2, 1, x5}}, {{3, -1}, {9, 1, 50}}},
         {{9, -1, x5}, {10, 1}},
         {{1, 2}, {3, 9, 9, 10}}},
        {"+2 end never matches", {{{1, -1}, {2, 2}}}, {{2, -1}, {3, 1}}, {{1, 2}, {2, 3}}},
        {"+3 end never matches", {{{1, -1}, {2, 3}}}, {{2, -1}, {3, 1}}, {{1, 2}, {2, 3}}},
        {"stopped end never matches", {{{1, -1}, {2, 1, 1e9, 1}}}, {{2, -1}, {3, 1}}, {{1, 2}, {2, 3}}},
        {"stopped chain start", {{{1, -1}, {2, 1}}}, {{2, -1, 1e9, 1}, {3, 1}}, {{1, 2}, {2, 3}}},
        {"-2 to +2 is new", {{{1, -1}, {2, 1}}, {{3, -1}, {4, 1}}}, {{2, -2}, {3, 2}},
         {{1, 2}, {3, 4}, {2, 3}}},
        {"-2 to +1 still joins before", {{{1, -1}, {2, 1}}}, {{0, -2}, {1, 1}}, {{0, 1, 1, 2}}},
        {"ends share a key", {{{1, -1}, {2, 1}}}, {{2, -1}, {7, 0}, {2, 1}}, {{1, 2}, {2, 7, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Psegs ps;
        for (const auto& s : c.psegs) ps.add(chain_of(s));
        // The head goes in by address because a chain that bridges two psegs merges them and may
        // free the head. The chain belongs to the pseg ring afterwards, so ps releases it.
        ASSERT_EQ(kv_ssi_add_pseg_piece(&ps.ring, chain_of(c.chain)), 0);
        EXPECT_EQ(ps.keys(), c.want);
    }
}

TEST(SsiPseg, AddChainCutsFromItsRingAndFindsLinks)
{
    KV_SSI_TPT* r = chain_of({{1, -1}, {2, 0}, {3, 1}, {4, -1}, {5, 1}});
    KV_SSI_TPT* p3 = r->next->next;
    KV_XSS_PSEG* ps = nullptr;
    r = r->next;  // head inside the chain: it moves past it
    EXPECT_EQ(kv_ssi_add_chain(&r, r->prev, p3, &ps), 1);
    EXPECT_EQ(ids(r), (std::vector<int>{4, 5}));
    ASSERT_NE(ps, nullptr);
    EXPECT_EQ(ids(ps->first), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ps->last, p3);
    // The chain is now the whole remaining ring, so r must end up null. Its first key, 4, matches
    // no end of the first pseg, so a second pseg is made.
    EXPECT_EQ(kv_ssi_add_chain(&r, r, r->prev, &ps), 1);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(segs_of(ps).size(), 2u);

    // Entry keyed k1, then an exit keyed k2 after it in the same pseg.
    Psegs links;
    // This pseg has the entry 1 but no exit 7 after it: the first 7 comes before the entry and the
    // last one is itself an entry. The search must go on to the next pseg.
    links.add(chain_of({{7, 1}, {1, -1}, {2, 0}, {7, -1}}));
    links.add(chain_of({{1, -1}, {5, 1}, {7, 1}, {7, 2}}));
    KV_XSS_PSEG* s = nullptr;
    KV_SSI_TPT *e = nullptr, *x = nullptr;
    EXPECT_EQ(kv_ssi_find_link(links.ring, 1, 7, &s, &e, &x), 1);
    EXPECT_EQ(s, links.ring->next);
    EXPECT_EQ(e, s->first);
    // Two points of the second pseg after the entry have key 7; the first of them, of type 1, is
    // the exit returned.
    EXPECT_EQ(x, s->first->next->next);
    EXPECT_EQ(kv_ssi_find_link(links.ring, 1, 5, &s, &e, &x), 1);
    EXPECT_EQ(kv_ssi_find_link(links.ring, 7, 1, &s, &e, &x), 0);  // exit before the entry
    // A failed search clears the pseg left from the call before.
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(kv_ssi_find_link(links.ring, 2, 7, &s, &e, &x), 0);  // 2 is no entry
    // The entry keyed k1 is the one taken, not an earlier entry.
    links.add(chain_of({{3, -1}, {4, -1}, {8, 1}}));
    EXPECT_EQ(kv_ssi_find_link(links.ring, 4, 8, &s, &e, &x), 1);
    EXPECT_EQ(s, links.ring->prev);
    EXPECT_EQ(e, s->first->next);
    kv_free_xss_pseg_list(&ps);
}

// A sub-patch of srf: the span holding (u, v).
struct Sub {
    KV_BISP* rec = nullptr;
    KV_SURFACE* s = nullptr;
    Sub(KV_SURFACE* srf, double u, double v)
    {
        // The lookup leaves the found span in the surface, and the extraction below takes its span
        // from there, so this call must come first.
        kv_srf_find_span(u, v, srf);
        int err = 0;
        kv_bisp_from_span(srf, &rec, &err);
        // s stays null if no record was made. It is reached through rec, and rec alone is
        // released.
        s = rec ? kv_bisp_get_bez_hom(rec) : nullptr;
    }
    ~Sub() { kv_bisp_free(&rec); }
};

TEST(SsiPoleStep, OpenSurfacesOnlySetThePair)
{
    Srf A(plane({0, 0, 1}, 2, 2)), B(plane({1, 0, 0}, 2, 2));
    KV_SSI_TPT p{};
    p.sideA.uv[0] = 9, p.sideA.uv[1] = -3;  // far outside
    p.T[0] = 7;
    KV_SSI_PAIR_NODE pair{};
    // The 5 shows that the call clears err itself.
    int err = 5;
    // With neither surface closed there is no other parameter to try. The step succeeds and sets
    // the owner, leaving parameters and tangent alone although uv is far off the patch.
    EXPECT_EQ(kv_ssi_pole_step(A.s, B.s, A.s, B.s, &p, &pair, 1e-6, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(p.owner, &pair);
    EXPECT_EQ(p.sideA.uv[0], 9);
    EXPECT_EQ(p.T[0], 7);
}

TEST(SsiPoleStep, ApexPointTakesTheBranchAlongItsTangent)
{
    Srf C(cone({0, 0, 1}, 40.0));
    const P3 n = unit({1, 0, 0.3});  // through the apex, cutting two rulings
    Srf Pl(plane(n, 2, 2));
    // Spans [0, 1], [1, 3], [3, 4] each way: the branches are resolved in
    // the plane's middle span only.
    for (int dir : {0, 1})
        for (double t : {1.0, 3.0}) ASSERT_EQ(kv_srf_insert_knot(t, 1, Pl.s, dir, 1e-10), 1);
    // This makes the middle span the plane's current node, which is handed to kv_ssi_pole_pts
    // below.
    kv_srf_find_span(2, 2, Pl.s);
    const double uv[2] = {2, 2};
    KV_SSI_TPT* r = kv_ssi_pole_pts(1, C.s, Pl.s, Pl.s->node, 3, uv, nullptr, 7);
    const auto pts = ring_of(r);
    ASSERT_EQ(pts.size(), 2u);
    // The ends of the closed direction. A half turn is added, or taken off where adding would pass
    // v1, so the shifted value stays within the range.
    const double v0 = *C.s->node0->v, v1 = *C.s->noden->v;
    for (KV_SSI_TPT* p : pts) {
        // The step rewrites the point in place, so its parameters, tangent and type are kept here
        // for the checks and for the later calls.
        const KV_SSI_TPT orig = *p;
        const double vb = p->sideA.uv[1];
        Sub PA(C.s, p->sideA.uv[0], vb), PB(Pl.s, 2, 2);
        ASSERT_NE(PA.s, nullptr);
        // The point's v on the cone moved half a turn: off PA.
        p->sideA.uv[1] = vb + 0.5 * (v1 - v0) > v1 ? vb - 0.5 * (v1 - v0) : vb + 0.5 * (v1 - v0);
        KV_SSI_PAIR_NODE pair{};
        int err = 0;
        ASSERT_EQ(kv_ssi_pole_step(C.s, Pl.s, PA.s, PB.s, p, &pair, 1e-6, &err), 1);
        EXPECT_EQ(err, 0);
        EXPECT_NEAR(p->sideA.uv[1], vb, 1e-9);
        // Only the parameter around the cone is replaced; the one that places the point at the
        // apex stays.
        EXPECT_EQ(p->sideA.uv[0], orig.sideA.uv[0]);
        // The tangent still runs along the ruling of the branch, same sense.
        double Q[3];
        // The point at the far end of the ruling, read as a vector from the origin, gives the
        // ruling's direction.
        kv_eval_srf_pt(*C.s->noden->u, vb, C.s, Q);
        const P3 d = unit(of(Q));
        // The ruling's direction may run against the tangent, hence the absolute value. The next
        // check settles the sense against the original tangent.
        EXPECT_NEAR(std::fabs(dot(of(p->T), d)), 1.0, 1e-8);
        EXPECT_GT(dot(of(p->T), of(orig.T)), 0.999999);
        // An interior point (type 0) takes the exit's branch.
        if (orig.type > 0) {
            p->sideA.uv[1] = orig.sideA.uv[1] + 0.5 * (v1 - v0) > v1 ? vb - 0.5 * (v1 - v0)
                                                                      : vb + 0.5 * (v1 - v0);
            p->type = 0;
            EXPECT_EQ(kv_ssi_pole_step(C.s, Pl.s, PA.s, PB.s, p, &pair, 1e-6, &err), 1);
            EXPECT_NEAR(p->sideA.uv[1], vb, 1e-9);
        }
        // A point leaving where an entry should be finds no branch here.
        p->sideA.uv[1] = orig.sideA.uv[1] + 0.5 * (v1 - v0) > v1 ? vb - 0.5 * (v1 - v0)
                                                                  : vb + 0.5 * (v1 - v0);
        // Changing the sign turns an entry into an exit and the other way round, while the tangent
        // and the patch stay the same.
        p->type = -orig.type;
        KV_SSI_PAIR_NODE other{};
        // A result of 0 with err 0 means the point has no place on this patch pair, which is not
        // an error. The owner is set even so.
        EXPECT_EQ(kv_ssi_pole_step(C.s, Pl.s, PA.s, PB.s, p, &other, 1e-6, &err), 0);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(p->owner, &other);
    }
    kv_free_ssi_pt_ring(&r);
}

TEST(SsiPoleStep, PointOffAClosedSurfacesPatchIsProjectedBack)
{
    const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 2};
    int st = 0;
    Srf A(kv_srf_cylinder(O, Z, 1.0, &st));
    ASSERT_NE(A.s, nullptr);
    ASSERT_GT(A.s->formv, 0);
    // The surface is closed in v, so u runs along the ruling and this is its middle.
    const double u = 0.5 * (*A.s->node0->u + *A.s->noden->u);
    const double va = *A.s->node0->v, vb = *A.s->noden->v;
    double S[3], Sb[3];
    kv_eval_srf_pt(u, va, A.s, S);
    kv_eval_srf_pt(u, vb, A.s, Sb);
    ASSERT_NEAR(kv_v_dist(S, Sb, 3), 0, 1e-12);  // the seam
    const P3 E = unit({S[0], S[1], 0}), Zu = {0, 0, 1};
    // P0 lies two units inward and one unit down from S. The plane's first direction is Z and its
    // second E, so S = P0 + 1 Z + 2 E sits at parameters (1, 2). The plane holds the axis
    // direction and the radius, and so cuts the cylinder along the ruling through S.
    const P3 P0 = comb(1.0, of(S), 1.0, comb(-2.0, E, -1.0, Zu));
    const P3 P1 = comb(1.0, P0, 4.0, Zu), P2 = comb(1.0, P0, 4.0, E);
    Srf B(kv_srf_plane_3pt(P0.data(), P1.data(), P2.data()));
    // The cylinder's patch is the span at the va end, while the point below is given vb, the same
    // place in space but off that patch.
    Sub PA(A.s, u, va), PB(B.s, 1, 2);
    // The second offset is far above the tolerance of 1e-6, so that point must not be taken as
    // lying on the cylinder.
    for (double off : {0.0, 1e-3}) {
        KV_SSI_TPT p{};
        kv_v_copy(S, p.P, 3);
        // The shift is radial, so its full length is the distance from the cylinder.
        kv_v_add_scaled(p.P, off, E.data(), p.P, 3);
        p.sideA.uv[0] = u, p.sideA.uv[1] = vb;  // the seam's far side
        p.sideB.uv[0] = 1, p.sideB.uv[1] = 2;
        p.T[2] = 1;
        p.type = -1;
        KV_SSI_PAIR_NODE pair{};
        int err = 0;
        const int r = kv_ssi_pole_step(A.s, B.s, PA.s, PB.s, &p, &pair, 1e-6, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(p.owner, &pair);
        if (off > 0) {
            EXPECT_EQ(r, 0);
            // A refused projection must leave the parameters as they were.
            EXPECT_EQ(p.sideA.uv[1], vb);
            continue;
        }
        ASSERT_EQ(r, 1);
        EXPECT_NEAR(p.sideA.uv[1], va, 1e-9);
        EXPECT_NEAR(p.sideA.uv[0], u, 1e-9);
        // unit(NB x NA) runs along the ruling; both directions map onto it.
        double NA[3], NB[3], Q[3], Su[3], Sv[3];
        kv_eval_srf_normal(u, va, A.s, NA);
        kv_eval_srf_normal(1, 2, B.s, NB);
        const P3 T = unit(cross(of(NB), of(NA)));
        EXPECT_NEAR(dot(of(p.T), T), 1.0, 1e-10);
        // The direction in the parameter plane is carried back to space through the partial
        // derivatives. Only its direction is compared, so the length of duv does not matter.
        kv_eval_srf_d1(p.sideA.uv[0], p.sideA.uv[1], A.s, Q, Su, Sv);
        const P3 img = unit(comb(p.sideA.duv[0], of(Su), p.sideA.duv[1], of(Sv)));
        EXPECT_NEAR(dot(img, T), 1.0, 1e-10);
        kv_eval_srf_d1(1, 2, B.s, Q, Su, Sv);
        const P3 imgB = unit(comb(p.sideB.duv[0], of(Su), p.sideB.duv[1], of(Sv)));
        EXPECT_NEAR(dot(imgB, T), 1.0, 1e-10);
    }
}

}  // namespace

}  // namespace ssi_pseg_test
