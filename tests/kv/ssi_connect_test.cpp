// Connection of the trace points of a sub-patch pair: the pairing of
// entries and exits by their chords, the cases by point count with their
// pool partners, and the refusals that must leave the pool as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kv/intersect/ssi/kv_bisp.h"
#include "kv/intersect/ssi/kv_ssi_cnor_search.h"
#include "kv/intersect/ssi/kv_ssi_connect.h"
#include "kv/intersect/ssi/kv_ssi_pseg.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/intersect/ssi/kv_ssi_ring.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "ssi_link_fixtures.h"

namespace ssi_connect_test {

namespace {

using namespace poletest;
using namespace ssilink;

// A point at X running along T (normalised by the routines), with its
// type, stop flag, key and owner.
KV_SSI_TPT* synth(const P3& X, const P3& T, int type, int tan, int key, KV_SSI_PAIR_NODE* owner)
{
    KV_SSI_TPT* t = kv_ssi_tpt_dup(&kBlank);
    kv_v_copy(X.data(), t->P, 3);
    kv_v_copy(T.data(), t->T, 3);
    t->type = type;
    t->tan = tan;
    t->V_id = key;
    t->owner = owner;
    return t;
}

// A: z = 0 with (u, v) = (x, y); B: x = 2 with (u, v) = (y, z + 2); both
// on [0, 4]^2.  They meet along A's u-line u = 2, where the tangent is -y.
struct Fix {
    Srf A{plane3({0, 0, 0}, {4, 0, 0}, {0, 4, 0})};
    Srf B{plane3({2, 0, -2}, {2, 4, -2}, {2, 0, 2})};
    Work run{A.s, B.s};
    KV_SSI_PAIR_NODE pair{};
    KV_SSI_SUBPATCH X{}, Y{};
    KV_SSI_TPT* ring = nullptr;
    int error = 0;
    KV_SSI_CONNECT c{};
    std::vector<KV_SSI_BPT*> bpts;
    std::vector<KV_SSI_CNPT*> cnpts;
    Fix()
    {
        kv_ssi_subpatch_init(&X, A.s, A.s->node0);
        kv_ssi_subpatch_init(&Y, B.s, B.s->node0);
        X.bez = A.s;
        Y.bez = B.s;
        c = {1, 6, &run.w, &X, &Y, &ring, 1e-6, &pair, &run.res.pseg0, &error};
    }
    ~Fix()
    {
        kv_free_ssi_pt_ring(&ring);
        for (KV_SSI_BPT* b : bpts) delete b;
        kv_free_ssi_cnpt_ring(&pair.cnpts);
    }
    KV_SSI_TPT* on_line(double y, int type, int key) { return make_pt(A.s, B.s, 2, y, y, 2, type, key); }
    void add_bpt(int key, double y)
    {
        KV_SSI_BPT* b = new KV_SSI_BPT{};
        b->next = b->prev = b;
        b->V_id = key;
        b->pVa[0] = 2, b->pVa[1] = y, b->pVb[0] = y, b->pVb[1] = 2;
        bpts.push_back(b);
        kv_ring_add_node(b, &pair.bpts);
    }
    void add_contact(int key, double y, double dist)
    {
        const double V[3] = {2, y, 0}, n[3] = {0, 0, 1}, ua[2] = {2, y}, ub[2] = {y, 2}, z[2] = {};
        KV_SSI_CNPT* q = kv_bld_ssi_cnpt(pair.cnpts, 0, key, V, V, n, n, ua, ub, z, z);
        q->dist = dist;
        if (!pair.cnpts) pair.cnpts = q;
    }
};

std::vector<KV_SSI_TPT*> sorted(KV_SSI_TPT* r)
{
    std::vector<KV_SSI_TPT*> v = ring_of(r);
    std::sort(v.begin(), v.end());
    return v;
}

// The (first key, last key) of every pseg, checking entry -> exit codes.
std::vector<std::pair<int, int>> chains(KV_XSS_PSEG* psegs)
{
    std::vector<std::pair<int, int>> out;
    for (KV_XSS_PSEG* s : segs_of(psegs)) {
        EXPECT_EQ(kv_ssi_code_sign(s->first), -1);
        EXPECT_EQ(kv_ssi_code_sign(s->last), 1);
        out.push_back({s->first->V_id, s->last->V_id});
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(SsiConnectTwo, ChainsOrRefusesByPlaceIsoLineAndChord)
{
    struct Case {
        double yP, yQ;
        int tP, tQ, strict, want;
    } cases[] = {
        {2.0, 2.0 + 5e-7, -1, 1, 1, 1},  // one place, tangents agree
        {3.0, 1.0, -1, 1, 1, 1},         // ahead along the line
        {1.0, 3.0, 1, -1, 1, 1},         // the same with the exit first
        {1.0, 3.0, -1, 1, 1, 0},         // the exit lies behind: strict refuses
        {1.0, 3.0, -1, 1, 0, 1},         // loose takes any chord
        {3.0, 1.0, -1, -1, 0, 0},        // two entries
    };
    for (const Case& k : cases) {
        Fix f;
        kv_ring_add_node(f.on_line(k.yP, k.tP, 1), &f.ring);
        kv_ring_add_node(f.on_line(k.yQ, k.tQ, 2), &f.ring);
        EXPECT_EQ(kv_ssi_connect_two(&f.c, k.strict), k.want) << k.yP << " " << k.yQ;
        EXPECT_EQ(f.error, 0);
        if (k.want) {
            EXPECT_EQ(f.ring, nullptr);
            const std::pair<int, int> want = k.tP < 0 ? std::make_pair(1, 2) : std::make_pair(2, 1);
            EXPECT_EQ(chains(f.run.res.pseg0), (std::vector<std::pair<int, int>>{want}));
        } else {
            EXPECT_EQ(ring_of(f.ring).size(), 2u);
            EXPECT_EQ(f.run.res.pseg0, nullptr);
        }
    }
}

// Four chains radiating at 0, 20, 40 and 60 degrees from points 10 apart;
// entry keys i, exit keys 10 + i.  Strict matching needs exactly one
// stopped point per pair.
void radiate(Fix& f, int entry_tan, int exit_tan)
{
    for (int i = 0; i < 4; ++i) {
        const double a = i * M_PI / 9;
        const P3 d{std::cos(a), std::sin(a), 0}, X{0, 10.0 * i, 0};
        kv_ring_add_node(synth(X, d, -1, entry_tan, i, &f.pair), &f.ring);
    }
    for (int i = 3; i >= 0; --i) {
        const double a = i * M_PI / 9;
        const P3 d{std::cos(a), std::sin(a), 0}, X{d[0], 10.0 * i + d[1], 0};
        kv_ring_add_node(synth(X, d, 1, exit_tan, 10 + i, &f.pair), &f.ring);
    }
}

TEST(SsiMatchPts, FourPairsStrictMatchEachEntryToItsOwnExit)
{
    Fix f;
    radiate(f, 1, 0);
    ASSERT_EQ(kv_ssi_match_pts(&f.c, 4, 1), 1);
    EXPECT_EQ(f.ring, nullptr);
    EXPECT_EQ(chains(f.run.res.pseg0),
              (std::vector<std::pair<int, int>>{{0, 10}, {1, 11}, {2, 12}, {3, 13}}));
}

TEST(SsiMatchPts, StrictRefusesPairsStoppedAtBothOrNeitherEnd)
{
    for (int both : {0, 1}) {
        Fix f;
        radiate(f, both, both);
        const auto before = ids(f.ring);
        EXPECT_EQ(kv_ssi_match_pts(&f.c, 4, 1), 0);
        EXPECT_EQ(ids(f.ring), before);
        EXPECT_EQ(f.run.res.pseg0, nullptr);
    }
}

// Two loose pairs: entry 0 at the origin along x to exit 10 at (1, 0);
// entry 1 at (0, h) along (cos b, sin b) to exit 11.  Ties (parallel
// chains) and chords nearer than a quarter of their mean length refuse.
TEST(SsiMatchPts, LooseDominanceTiesAndChordSpacing)
{
    struct Case {
        double h, b;
        int want;
    } cases[] = {
        {0.3, 0.2, 1},          // the own exit dominates the crossed one
        {0.5, 0.0, 0},          // parallel chains: the tangents' cosines tie
        {0.1, M_PI / 3, 0},     // chords 0.1 apart, mean length 1
        {1.0, M_PI / 3, 1},     // the same 1 apart
        {0.3, 0.008, 0},        // nearly parallel: within the margin
    };
    for (const Case& k : cases) {
        Fix f;
        const P3 d{std::cos(k.b), std::sin(k.b), 0};
        kv_ring_add_node(synth({0, 0, 0}, {1, 0, 0}, -1, 0, 0, &f.pair), &f.ring);
        kv_ring_add_node(synth({0, k.h, 0}, d, -1, 0, 1, &f.pair), &f.ring);
        kv_ring_add_node(synth({1, 0, 0}, {1, 0, 0}, 1, 0, 10, &f.pair), &f.ring);
        kv_ring_add_node(synth({d[0], k.h + d[1], 0}, d, 1, 0, 11, &f.pair), &f.ring);
        EXPECT_EQ(kv_ssi_match_pts(&f.c, 2, 0), k.want) << k.h << " " << k.b;
        if (k.want)
            EXPECT_EQ(chains(f.run.res.pseg0), (std::vector<std::pair<int, int>>{{0, 10}, {1, 11}}));
        else
            EXPECT_EQ(ring_of(f.ring).size(), 4u);
    }
}

TEST(SsiConnectOne, EdgePartnerFromThePoolOrRefusalWithThePoolKept)
{
    struct Case {
        int exits7;  // pool exits keyed by the boundary point
        int bpts;    // boundary points in both sub-patches
        int want;
    } cases[] = {{1, 1, 1}, {2, 1, 0}, {0, 1, 0}, {1, 2, 0}};
    for (const Case& k : cases) {
        Fix f;
        KV_SSI_TPT* P = f.on_line(3.0, -1, 1);
        P->owner = &f.pair;
        kv_ring_add_node(P, &f.ring);
        for (int i = 0; i < k.exits7; ++i) kv_ring_add_node(f.on_line(1.0 - 0.1 * i, 1, 7), &f.run.w.pts);
        kv_ring_add_node(f.on_line(0.5, -1, 7), &f.run.w.pts);  // the wrong sign
        kv_ring_add_node(f.on_line(0.7, 1, 8), &f.run.w.pts);   // another key
        for (int i = 0; i < k.bpts; ++i) f.add_bpt(7 + i, 1.0);
        int counts[3];
        kv_ssi_count_subpatch_pts(&f.X, &f.Y, f.ring, &f.pair, counts);
        EXPECT_EQ(counts[0], 1);
        EXPECT_EQ(counts[2], k.bpts);
        const auto before = sorted(f.run.w.pts);
        EXPECT_EQ(kv_ssi_connect_1(&f.c, counts), k.want);
        EXPECT_EQ(f.error, 0);
        if (k.want) {
            EXPECT_EQ(chains(f.run.res.pseg0), (std::vector<std::pair<int, int>>{{1, 7}}));
            EXPECT_EQ(f.run.res.pseg0->last->owner, &f.pair);
            EXPECT_EQ(ring_of(f.run.w.pts).size(), before.size() - 1);
        } else {
            EXPECT_EQ(sorted(f.run.w.pts), before);
            EXPECT_EQ(ids(f.ring), std::vector<int>{1});
        }
    }
}

// Four branch points of a touching contact keyed 9 in the pool: they join
// the ring's two only when exactly four and matched; any refusal gives the
// pool back its points.
TEST(SsiConnectFour, ContactPointsBorrowedAndReturned)
{
    for (int n : {3, 4}) {
        Fix f;
        f.add_contact(9, 2.0, 0.0);
        // The ring: two chains' far ends (stopped), the pool: their
        // contact ends, four in all keyed 9.
        kv_ring_add_node(synth({0, 0, 0}, {1, 0, 0}, -1, 1, 1, &f.pair), &f.ring);
        kv_ring_add_node(synth({0, 3, 0}, {1, 0, 0}, -1, 1, 2, &f.pair), &f.ring);
        kv_ring_add_node(synth({4, 0.2, 0}, {1, 0, 0}, 1, 1, 3, &f.pair), &f.ring);
        kv_ring_add_node(synth({4, 3.2, 0}, {1, 0, 0}, 1, 1, 4, &f.pair), &f.ring);
        for (int i = 0; i < n; ++i) kv_ring_add_node(synth({1, 0, 0}, {1, 0, 0}, 1, 0, 9, nullptr), &f.run.w.pts);
        kv_ring_add_node(synth({9, 9, 9}, {1, 0, 0}, 1, 0, 5, nullptr), &f.run.w.pts);
        int counts[3];
        kv_ssi_count_subpatch_pts(&f.X, &f.Y, f.ring, &f.pair, counts);
        EXPECT_EQ(counts[1], 1);
        const auto before = sorted(f.run.w.pts);
        EXPECT_EQ(kv_ssi_connect_4(&f.c, counts), 0);  // every borrowed point an exit: no match
        EXPECT_EQ(f.error, 0);
        EXPECT_EQ(sorted(f.run.w.pts), before);
        EXPECT_EQ(ring_of(f.ring).size(), 4u);
    }
}

// The entry or exit of chain i of radiate() into the ring r.
void put(int i, bool exit, int tan, int key, KV_SSI_PAIR_NODE* owner, KV_SSI_TPT** r)
{
    const double a = i * M_PI / 9;
    const P3 d{std::cos(a), std::sin(a), 0};
    const P3 X = exit ? P3{d[0], 10.0 * i + d[1], 0} : P3{0, 10.0 * i, 0};
    kv_ring_add_node(synth(X, d, exit ? 1 : -1, tan, key, owner), r);
}

// Two ring points (the entry of chain 0, the exit of chain 1, stopped) and
// their contact partners keyed 9 in the pool; or four ring points (entries
// of chains 0 and 1, exits of 2 and 3) with four contact points.
TEST(SsiConnectContact, PartnersThroughATouchingContact)
{
    struct Case {
        int ring;      // 2 or 4
        int partners;  // contact points in the pool
        int want;
    } cases[] = {{2, 2, 1}, {2, 1, 0}, {4, 4, 1}, {4, 3, 0}};
    for (const Case& k : cases) {
        Fix f;
        f.add_contact(9, 2.0, 0.0);
        if (k.ring == 2) {
            put(0, false, 1, 1, &f.pair, &f.ring);
            put(1, true, 1, 2, &f.pair, &f.ring);
            if (k.partners >= 1) put(0, true, 0, 9, nullptr, &f.run.w.pts);
            if (k.partners >= 2) put(1, false, 0, 9, nullptr, &f.run.w.pts);
        } else {
            for (int i = 0; i < 4; ++i) put(i, i >= 2, 1, 1 + i, &f.pair, &f.ring);
            for (int i = 0; i < k.partners; ++i) put(i, i < 2, 0, 9, nullptr, &f.run.w.pts);
        }
        put(5, true, 0, 8, nullptr, &f.run.w.pts);
        int counts[3];
        kv_ssi_count_subpatch_pts(&f.X, &f.Y, f.ring, &f.pair, counts);
        EXPECT_EQ(counts[1], 1);
        const auto before = sorted(f.run.w.pts);
        const auto ring_before = ids(f.ring);
        const int got = k.ring == 2 ? kv_ssi_connect_2(&f.c, counts) : kv_ssi_connect_4(&f.c, counts);
        EXPECT_EQ(got, k.want) << k.ring << " " << k.partners;
        EXPECT_EQ(f.error, 0);
        if (k.want) {
            EXPECT_EQ(f.ring, nullptr);
            EXPECT_EQ(ids(f.run.w.pts), std::vector<int>{8});
            size_t n = 0;
            for (KV_XSS_PSEG* g : segs_of(f.run.res.pseg0)) n += ring_of(g->first).size();
            EXPECT_EQ(n, 2u * k.ring);
            chains(f.run.res.pseg0);  // entry first, exit last
        } else {
            EXPECT_EQ(sorted(f.run.w.pts), before);
            EXPECT_EQ(ids(f.ring), ring_before);
        }
    }
}

// Three ring points (entries of chains 0 and 1, the exit of chain 2), the
// four contact points keyed 9 in the pool (exits of 0 and 1, entries of 2
// and 3) and the exit of chain 3 keyed by the boundary point 7; the far
// ends are stopped.  Chains as in radiate().
TEST(SsiConnectThree, BoundaryAndContactPartnersOrThePoolKept)
{
    struct Case {
        int contacts;    // contact points in the pool (4 needed)
        bool exit3;      // the boundary point's exit is there
        bool ring_exit;  // the ring holds an exit (else three entries)
        int stop;        // stop flag of the far ends (1 needed)
        int want;
    } cases[] = {
        {4, true, true, 1, 1}, {3, true, true, 1, 0}, {4, false, true, 1, 0},
        {4, true, false, 1, 0}, {4, true, true, 0, 0},
    };
    for (const Case& k : cases) {
        Fix f;
        f.add_contact(9, 2.0, 0.0);
        f.add_bpt(7, 1.0);
        put(0, false, k.stop, 1, &f.pair, &f.ring);
        put(1, false, k.stop, 2, &f.pair, &f.ring);
        put(2, k.ring_exit, k.stop, 3, &f.pair, &f.ring);
        const bool cexit[4] = {true, true, false, false};
        for (int i = 0; i < k.contacts; ++i) put(i, cexit[i], 0, 9, nullptr, &f.run.w.pts);
        put(3, false, 1, 7, nullptr, &f.run.w.pts);  // the wrong sign
        if (k.exit3) put(3, true, k.stop, 7, nullptr, &f.run.w.pts);
        put(5, true, 0, 8, nullptr, &f.run.w.pts);
        int counts[3];
        kv_ssi_count_subpatch_pts(&f.X, &f.Y, f.ring, &f.pair, counts);
        EXPECT_EQ(counts[0], 3);
        EXPECT_EQ(counts[1], 1);
        EXPECT_EQ(counts[2], 1);
        const auto before = sorted(f.run.w.pts);
        const auto ring_before = ids(f.ring);
        EXPECT_EQ(kv_ssi_connect_3(&f.c, counts), k.want) << k.contacts << k.exit3 << k.ring_exit << k.stop;
        EXPECT_EQ(f.error, 0);
        if (k.want) {
            // Four chains through the contact: those meeting at key 9 join
            // into two psegs of four points.
            EXPECT_EQ(chains(f.run.res.pseg0), (std::vector<std::pair<int, int>>{{1, 3}, {2, 7}}));
            for (KV_XSS_PSEG* g : segs_of(f.run.res.pseg0)) EXPECT_EQ(ring_of(g->first).size(), 4u);
            EXPECT_EQ(ids(f.run.w.pts), (std::vector<int>{7, 8}));
        } else {
            EXPECT_EQ(sorted(f.run.w.pts), before);
            EXPECT_EQ(ids(f.ring), ring_before);
        }
    }
}

TEST(SsiConnect, ReturnBorrowedAndEdgeParam)
{
    Fix f;
    KV_SSI_PAIR_NODE other{};
    kv_ring_add_node(synth({0, 0, 0}, {1, 0, 0}, -1, 0, 1, &f.pair), &f.ring);
    kv_ring_add_node(synth({0, 0, 0}, {1, 0, 0}, 1, 0, 2, nullptr), &f.ring);
    kv_ring_add_node(synth({0, 0, 0}, {1, 0, 0}, 1, 0, 3, &other), &f.ring);
    kv_ring_add_node(synth({0, 0, 0}, {1, 0, 0}, 1, 0, 4, nullptr), &f.ring);
    kv_ring_add_node(synth({0, 0, 0}, {1, 0, 0}, 1, 0, 5, nullptr), &f.run.w.pts);
    kv_ssi_return_borrowed(&f.ring, &f.run.w.pts);
    EXPECT_EQ(ids(f.ring), (std::vector<int>{1, 3}));
    EXPECT_EQ(ids(f.run.w.pts), (std::vector<int>{5, 2, 4}));
    KV_SSI_TPT* none = nullptr;
    kv_ssi_return_borrowed(&none, &f.run.w.pts);
    EXPECT_EQ(ring_of(f.run.w.pts).size(), 3u);

    KV_SSI_BPT e{};
    e.pVa[0] = 1, e.pVa[1] = 2, e.pVb[0] = 3, e.pVb[1] = 4;
    EXPECT_EQ(kv_ssi_edgept_param(&e, 0, 0), 1);
    EXPECT_EQ(kv_ssi_edgept_param(&e, 0, 1), 2);
    EXPECT_EQ(kv_ssi_edgept_param(&e, 1, 0), 3);
    EXPECT_EQ(kv_ssi_edgept_param(&e, 1, 1), 4);
}

// A: z = 0 with (u, v) = (x, y); B: y = 0 with (u, v) = (x, z + 2).  They
// meet along A's side 0 (v = 0), running -x.  Boundary points on that side
// at u = 1 (key 5) and u = 3 (key 6); a third at u = 2 (key 7).
struct Side : Fix {
    Srf A2{plane3({0, 0, 0}, {4, 0, 0}, {0, 4, 0})};
    Srf B2{plane3({0, 0, -2}, {4, 0, -2}, {0, 0, 2})};
    Work run2{A2.s, B2.s};
    Side()
    {
        X.bez = X.srf = A2.s;
        Y.bez = Y.srf = B2.s;
        c.work = &run2.w;
        c.psegs = &run2.res.pseg0;
        for (int k : {5, 6, 7}) {
            add_bpt(k, 0);
            KV_SSI_BPT* b = bpts.back();
            b->pVa[0] = b->pVb[0] = k == 5 ? 1 : k == 6 ? 3 : 2;
            b->pVa[1] = 0;
            b->pVb[1] = 2;
            b->sideA = 0;
            b->cornerA = b->cornerB = b->sideB = -1;
        }
    }
    KV_SSI_TPT* at(double x, int type, int key) { return make_pt(A2.s, B2.s, x, 0, x, 2, type, key); }
};

TEST(SsiConnectOnSide, LoopAlongASideChainedOrRefused)
{
    for (int good : {1, 0}) {
        Side f;
        kv_ring_add_node(f.at(1, 1, 5), &f.run2.w.pts);
        kv_ring_add_node(f.at(3, good ? -1 : 1, 6), &f.run2.w.pts);
        kv_ring_add_node(f.at(2, 1, 7), &f.run2.w.pts);
        kv_ring_add_node(f.at(0.5, 1, 8), &f.run2.w.pts);
        const auto before = sorted(f.run2.w.pts);
        EXPECT_EQ(kv_ssi_connect_on_side(&f.c), good);
        EXPECT_EQ(f.error, 0);
        if (good) {
            EXPECT_EQ(chains(f.run2.res.pseg0), (std::vector<std::pair<int, int>>{{6, 5}}));
            EXPECT_EQ(ids(f.run2.w.pts), std::vector<int>{8});  // key 7's point freed
            EXPECT_NE(f.run2.res.pseg0->first->owner, nullptr);
            EXPECT_EQ(f.run2.res.pseg0->first->owner, f.run2.res.pseg0->last->owner);
        } else {
            EXPECT_EQ(sorted(f.run2.w.pts), before);
            EXPECT_EQ(f.run2.res.pseg0, nullptr);
        }
    }
}

TEST(SsiConnectOnSide, KnownLinkWithADirectionCodeAnswersMinusOne)
{
    for (int code : {1, 0}) {
        Side f;
        KV_SSI_TPT* E = synth({3, 0, 0}, {-1, 0, 0}, -1, 0, 5, &f.pair);
        E->sideA.on_side = code;
        kv_ring_add_node(synth({1, 0, 0}, {-1, 0, 0}, 1, 0, 6, &f.pair), &E);
        ASSERT_EQ(kv_ssi_add_pseg_piece(&f.run2.res.pseg0, E), 0);
        EXPECT_EQ(kv_ssi_connect_on_side(&f.c), code ? -1 : 0);
    }
}

// Sides and corners: a point at corner 1 counts for sides 0 and 1, its
// lone count on side 1 dropped; A's points spread over two sides refuse
// unless B's side holds them all.
TEST(SsiConnectOnSide, SideChoiceByTheCounts)
{
    struct Case {
        int cornerA7, sideA7, sideB;
        int want;
        int sideA56;
    } cases[] = {{1, -1, -1, 1, 0}, {-1, 1, -1, 0, 0}, {-1, 1, 0, 1, 0}, {-1, 1, 2, 1, 0},
                 {-1, 0, 0, 1, -1}};  // one point on A: B's side
    for (const Case& k : cases) {
        Side f;
        f.bpts[2]->cornerA = k.cornerA7;
        f.bpts[2]->sideA = k.sideA7;
        f.bpts[0]->sideA = f.bpts[1]->sideA = k.sideA56;
        for (KV_SSI_BPT* b : f.bpts) b->sideB = k.sideB;
        kv_ring_add_node(f.at(1, 1, 5), &f.run2.w.pts);
        kv_ring_add_node(f.at(3, -1, 6), &f.run2.w.pts);
        EXPECT_EQ(kv_ssi_connect_on_side(&f.c), k.want) << k.cornerA7 << " " << k.sideA7 << " " << k.sideB;
    }
}

TEST(SsiConnectPts, DispatchByCount)
{
    {
        Fix f;  // no points, boxes apart
        Srf far{plane3({0, 0, 9}, {4, 0, 9}, {0, 4, 9})};
        f.Y.bez = far.s;
        f.c.depth = 2;
        EXPECT_EQ(kv_ssi_connect_pts(&f.c), 1);
    }
    {
        Fix f;  // no points, boxes meeting, nothing in the pair below the top
        f.c.depth = 2;
        EXPECT_EQ(kv_ssi_connect_pts(&f.c), 1);
    }
    {
        Fix f;  // two points
        kv_ring_add_node(f.on_line(3.0, -1, 1), &f.ring);
        kv_ring_add_node(f.on_line(1.0, 1, 2), &f.ring);
        EXPECT_EQ(kv_ssi_connect_pts(&f.c), 1);
        EXPECT_EQ(chains(f.run.res.pseg0), (std::vector<std::pair<int, int>>{{1, 2}}));
    }
    {
        Fix f;  // five points
        for (int i = 0; i < 5; ++i) kv_ring_add_node(f.on_line(0.5 + 0.5 * i, i % 2 ? 1 : -1, i), &f.ring);
        EXPECT_EQ(kv_ssi_connect_pts(&f.c), 0);
        EXPECT_EQ(ring_of(f.ring).size(), 5u);
    }
}

TEST(SsiConnect, NormalsCanAlignBySlabs)
{
    struct Case {
        P3 n;
        int want;
    } cases[] = {{{0, 0, 1}, 1}, {{0, 0, -1}, 1}, {{1, 0, 0}, 0}, {{0, 1, 1}, 0}};
    for (const Case& k : cases) {
        Srf A{plane({0, 0, 1}, 0, 0)};
        Srf B{plane(k.n, 0, 0)};
        int err = 0;
        KV_BISP* a = nullptr;
        KV_BISP* b = nullptr;
        kv_bisp_from_span(A.s, &a, &err);
        kv_bisp_from_span(B.s, &b, &err);
        EXPECT_EQ(kv_bisp_normals_can_align(a, b, &err), k.want);
        EXPECT_EQ(err, 0);
        kv_bisp_free(&a);
        kv_bisp_free(&b);
    }
}

}  // namespace

}  // namespace ssi_connect_test
