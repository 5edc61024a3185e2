// kv_ssi_connect.cpp: connection of the trace points of a sub-patch pair.
#include "kv/intersect/ssi/kv_ssi_connect.h"

#include <cmath>
#include <vector>

#include "kv/eval/surface/kv_cake_util.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/numeric/kv_v_value.h"
#include "kv/intersect/ssi/kv_bisp.h"
#include "kv/intersect/ssi/kv_srf_pole.h"
#include "kv/intersect/ssi/kv_ssi_cnor_search.h"
#include "kv/intersect/ssi/kv_ssi_link.h"
#include "kv/intersect/ssi/kv_ssi_pseg.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/intersect/ssi/kv_ssi_ring.h"
#include "kv/intersect/ssi/kv_ssi_util.h"
#include "kv/intersect/ssi/kv_sbx.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Margin by which each of the three chord cosines of one candidate must exceed the other's in
// beats. Smaller differences count as a tie.
const double kMargin = 0.015348661697284327;

// Ring walker: yields null once the walk is back at head, so a loop sees each record once. The
// head and the links must stay unchanged during the walk; loops that move points stop first or
// save the next pointer.
template <class T> T* after_ssi_connect(T* p, T* head) { return p->next == head ? nullptr : p->next; }

KV_SSI_TPT** pool_of(KV_SSI_CONNECT* c) { return &c->work->pts; }

// Cuts the chain E .. F out of the ring into the psegs.
int chain(KV_SSI_CONNECT* c, KV_SSI_TPT* E, KV_SSI_TPT* F)
{
    // The result convention of the connect functions starts here: 1 means connected, and 0 means
    // not connected, with *c->error telling a failure from a plain no.
    if (kv_ssi_add_chain(c->ring, E, F, c->psegs)) return 1;
    *c->error = KV_BISP_HEAP;
    return 0;
}

// Moves q from *from to the end of *to.
void move_pt(KV_SSI_TPT* q, KV_SSI_TPT** from, KV_SSI_TPT** to)
{
    kv_ring_unlink(q, from);
    kv_ring_add_node(q, to);
}

// Re-anchors p to the pair when it has no owner; false on an error.
bool anchor(KV_SSI_CONNECT* c, KV_SSI_TPT* p, KV_SSI_PAIR_NODE* pair)
{
    // Success is read from *c->error alone; the step's own result is ignored here, whereas
    // unanchor uses it to choose usable points.
    kv_ssi_pole_step(c->work->srfA, c->work->srfB, c->X->bez, c->Y->bez, p, pair, kv_tol_dist,
                     c->error);
    return *c->error == 0;
}

// The first touching common-normal point of the pair of at least class
// `cls` for the sub-patches.
KV_SSI_CNPT* touching_contact(KV_SSI_CONNECT* c, int cls)
{
    KV_SSI_CNPT* head = c->pair->cnpts;
    // dist is compared by magnitude, so contacts on either side of zero pass. Callers choose the
    // class: connect_3 asks for 4, connect_4 accepts 3 and above.
    for (KV_SSI_CNPT* q = head; q; q = after_ssi_connect(q, head))
        if (std::fabs(q->dist) < kv_tol_dist &&
            kv_ssi_cnpt_in_pair(q, c->X->bez, c->Y->bez) >= cls)
            return q;
    return nullptr;
}

// The pool points keyed by the contact, taken out when exactly four (the
// others go back); null otherwise.
KV_SSI_TPT* take_four(KV_SSI_CONNECT* c, const KV_SSI_CNPT* cn)
{
    KV_SSI_TPT* four = nullptr;
    // The take unlinks the points from the pool, so a count other than four must be undone below
    // or the points would be lost to later pairs.
    if (kv_ssi_take_by_key(cn->V_id, 1, pool_of(c), &four) == 4) return four;
    kv_ring_append(pool_of(c), four);
    return nullptr;
}

// Whether every component of x exceeds y's by more than the margin.
bool beats(const double* x, const double* y)
{
    return x[0] > y[0] + kMargin && x[1] > y[1] + kMargin && x[2] > y[2] + kMargin;
}

// Dominance among the candidates of one point: cand(j) / trip(j) over the
// k points of the other kind.
template <class C, class T> void dominance(int k, C cand, T trip)
{
    for (int j = 0; j < k; ++j)
        for (int l = j + 1; l < k; ++l) {
            // A candidate already struck out takes no further part, so the outcome depends on the
            // order of j and l: two tied candidates remove each other and leave a later third one
            // standing.
            if (!*cand(j) || !*cand(l)) continue;
            // With (0.9, 0.9, 0.9) against (0.8, 0.8, 0.8) the first wins and the second falls.
            // With (0.9, 0.9, 0.9) against (0.95, 0.85, 0.9) neither beats the other and both
            // fall. At least one of the two is dropped either way, so at most one candidate
            // survives a pass.
            if (beats(trip(j), trip(l))) {
                *cand(l) = false;
            } else {
                *cand(j) = false;
                if (!beats(trip(l), trip(j))) *cand(l) = false;
            }
        }
}

// Loose matching: every chord at least the distance tolerance, and no two
// chords nearer than a quarter of their mean length.
bool chords_apart(KV_SSI_TPT** en, KV_SSI_TPT** ex, const int* match, int k)
{
    double U[4][3], len[4], mean = 0;
    for (int i = 0; i < k; ++i) {
        kv_v_diff(ex[match[i]]->P, en[i]->P, U[i], 3);
        len[i] = kv_v_len(U[i], 3);
        // This test comes before the division by the length, which a zero chord would break.
        if (len[i] < kv_tol_dist) return false;
        kv_v_scale(1 / len[i], U[i], U[i], 3);
        mean += len[i] / k;
    }
    double d = HUGE_VAL;
    for (int i = 0; i < k; ++i)
        for (int j = i + 1; j < k; ++j) {
            // Each chord is passed as start point, unit direction and length. The result is a
            // squared distance, hence the root before it is compared with lengths.
            double s1, t1, s2, t2;
            int par, uni;
            const double d2 = kv_dist2_seg_seg(en[i]->P, U[i], len[i], en[j]->P, U[j], len[j],
                                               &s1, &t1, &s2, &t2, &par, &uni, 3);
            d = std::fmin(d, std::sqrt(d2));
        }
    // Chords of lengths 1 and 3 have mean 2 and so must stay at least 0.5 apart. With a single
    // chord d remains HUGE_VAL and the test passes.
    return !(mean * 0.25 > d);
}

}  // namespace

// Undoes a failed attempt: points without an owner are taken as borrowed from the pool, those with
// an owner stay. A point must therefore not be given an owner before its chain is made, or it
// would no longer go back.
void kv_ssi_return_borrowed(KV_SSI_TPT** ring, KV_SSI_TPT** pool)
{
    int n = 0;
    // The count is taken before anything moves, because unlinking can change *ring and would spoil
    // a walk that ends at the head.
    for (KV_SSI_TPT* p = *ring; p; p = after_ssi_connect(p, *ring)) ++n;
    KV_SSI_TPT* p = *ring;
    for (int i = 0; i < n; ++i) {
        KV_SSI_TPT* nx = p->next;
        if (!p->owner) move_pt(p, ring, pool);
        p = nx;
    }
}

double kv_ssi_edgept_param(const KV_SSI_BPT* e, int surface, int coordinate)
{
    return (surface == 0 ? e->pVa : e->pVb)[coordinate];
}

int kv_ssi_connect_two(KV_SSI_CONNECT* c, int strict)
{
    KV_SSI_TPT* P = *c->ring;
    if (!P || P->next == P) return 0;
    KV_SSI_TPT* Q = P->next;
    const int sP = kv_ssi_code_sign(P), sQ = kv_ssi_code_sign(Q);
    // Only one entry (-1) and one exit (+1) can be joined; the product also rejects a sign of 0.
    if (sP * sQ != -1) return 0;
    KV_SSI_TPT* E = sP < 0 ? P : Q;
    KV_SSI_TPT* F = sP < 0 ? Q : P;
    // The tangents are normalised in copies, so the points keep their own T.
    double tp[3], tq[3];
    kv_v_copy(P->T, tp, 3);
    kv_v_copy(Q->T, tq, 3);
    kv_v_unit(tp, 3);
    kv_v_unit(tq, 3);
    // Points almost on top of each other are joined without tracing when their tangents agree to
    // within about 0.26 degrees (cosine 0.99999). A chord that short gives no reliable direction
    // for the later tests.
    if (kv_v_dist(P->P, Q->P, 3) < 10 * kv_tol_dist && kv_v_dot(tp, tq, 3) > 0.99999)
        return chain(c, E, F);
    int ca = 0, cb = 0;
    const int r = kv_ssi_iso_link(c->X->bez, c->Y->bez, P, Q, &ca, &cb, c->error);
    if (*c->error) return 0;
    // The link's direction must agree with the signs: r = 1 needs P to be the entry, r = -1 needs
    // P to be the exit. A link that disagrees is not refused here but falls through to the chord
    // test.
    if ((r == -1 && sP == 1) || (r == 1 && sP == -1)) return chain(c, E, F);
    double ce, cf, cpq;
    if (kv_ssi_chord_cosines(E, F, &ce, &cf, &cpq) != 0) return 0;
    // In strict mode the chord must lie within about 75 degrees of the direction at both ends.
    // Otherwise it is enough that the cosines could be computed.
    if (strict && !(ce > 0.25 && cf > 0.25)) return 0;
    return chain(c, E, F);
}

// Pairs k entries with k exits, all or nothing: no chain is made until every entry has exactly one
// partner. k must not exceed 4, the size of the local arrays. Running out of memory midway leaves
// the chains already made in psegs.
int kv_ssi_match_pts(KV_SSI_CONNECT* c, int k, int strict)
{
    // The loose limit 0.71 holds chords to about 45 degrees from the end directions, the strict
    // 0.25 to about 75; strict matching makes up for this with the tan rule below.
    const double thr = strict ? 0.25 : 0.71;
    KV_SSI_TPT* en[4];
    KV_SSI_TPT* ex[4];
    int ne = 0, nx = 0;
    for (KV_SSI_TPT* p = *c->ring; p; p = after_ssi_connect(p, *c->ring)) {
        const int s = kv_ssi_code_sign(p);
        if (s == -1 && ne < k) en[ne++] = p;
        if (s == 1 && nx < k) ex[nx++] = p;
    }
    // Fewer than k of either sign ends the attempt; points beyond the first k of a sign are left
    // unmatched in the ring.
    if (ne < k || nx < k) return 0;
    bool cand[4][4];
    double trip[4][4][3];
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j) {
            cand[i][j] = false;
            // A strict chord joins exactly one point with nonzero tan to one without, so two
            // points of the same sort are never paired.
            if (strict && (en[i]->tan != 0) == (ex[j]->tan != 0)) continue;
            double* t = trip[i][j];
            cand[i][j] = kv_ssi_chord_cosines(en[i], ex[j], &t[0], &t[1], &t[2]) == 0 &&
                         t[0] > thr && t[1] > thr;
        }
    // First each entry thins out its exits, then each exit thins out its remaining entries. After
    // both passes every row and every column holds at most one candidate, which makes the matching
    // one-to-one.
    for (int i = 0; i < k; ++i)
        dominance(k, [&](int j) { return &cand[i][j]; }, [&](int j) { return trip[i][j]; });
    for (int j = 0; j < k; ++j)
        dominance(k, [&](int i) { return &cand[i][j]; }, [&](int i) { return trip[i][j]; });
    int match[4];
    for (int i = 0; i < k; ++i) {
        int n = 0;
        for (int j = 0; j < k; ++j)
            if (cand[i][j]) match[i] = j, ++n;
        // Since more than one is impossible here, this catches entries whose candidates all fell,
        // through the limits or through ties.
        if (n != 1) return 0;
    }
    if (!strict && !chords_apart(en, ex, match, k)) return 0;
    for (int i = 0; i < k; ++i) {
        KV_SSI_TPT* E = en[i];
        KV_SSI_TPT* F = ex[match[i]];
        // Ownership is noted before chaining; only points that came without an owner are anchored
        // to the pair afterwards.
        const bool freeE = !E->owner, freeF = !F->owner;
        kv_ring_unlink(F, c->ring);
        kv_ring_unlink(E, c->ring);
        // The two points become a ring of their own, so the chain cut from it cannot take other
        // points along.
        KV_SSI_TPT* two = E;
        kv_ring_add_node(F, &two);
        if (!kv_ssi_add_chain(&two, E, F, c->psegs)) {
            kv_ring_append(c->ring, two);
            *c->error = KV_BISP_HEAP;
            return 0;
        }
        if ((freeE && !anchor(c, E, c->pair)) || (freeF && !anchor(c, F, c->pair))) return 0;
    }
    return 1;
}

// Finds a pool point to complete P from a boundary point. Both steps must be unambiguous: one
// boundary point in the sub-patches, and one pool point with its key and the sign opposite to P's.
// The partner stays in the pool; the caller moves it.
KV_SSI_TPT* kv_ssi_pool_edge_partner(KV_SSI_CONNECT* c, KV_SSI_TPT* P)
{
    KV_SSI_BPT* only = nullptr;
    int n = 0;
    for (KV_SSI_BPT* e = c->pair->bpts; e; e = after_ssi_connect(e, c->pair->bpts))
        if (kv_ssi_bpt_in_subpatches(e, c->X->bez, c->Y->bez)) only = e, ++n;
    if (n != 1) return nullptr;
    KV_SSI_TPT* Q = nullptr;
    int m = 0;
    KV_SSI_TPT* pool = *pool_of(c);
    for (KV_SSI_TPT* q = pool; q; q = after_ssi_connect(q, pool))
        if (q->V_id == only->V_id && kv_ssi_code_sign(q) == -kv_ssi_code_sign(P)) Q = q, ++m;
    return m == 1 ? Q : nullptr;
}

KV_SSI_TPT* kv_ssi_pool_contact_partner(KV_SSI_CONNECT* c, KV_SSI_TPT* P)
{
    // The nearest partner is chosen first and checked afterwards: if its key belongs to no contact
    // of this pair of class 3 or more, no second-nearest point is tried.
    KV_SSI_TPT* Q = kv_ssi_nearest_partner(P, *pool_of(c));
    if (!Q) return nullptr;
    KV_SSI_CNPT* head = c->pair->cnpts;
    for (KV_SSI_CNPT* q = head; q; q = after_ssi_connect(q, head))
        if (q->V_id == Q->V_id && kv_ssi_cnpt_in_pair(q, c->X->bez, c->Y->bez) >= 3)
            return Q;
    return nullptr;
}

int kv_ssi_connect_2_contact(KV_SSI_CONNECT* c)
{
    KV_SSI_TPT* P1 = *c->ring;
    KV_SSI_TPT* P2 = P1->next;
    KV_SSI_TPT* Q1 = kv_ssi_pool_contact_partner(c, P1);
    KV_SSI_TPT* Q2 = kv_ssi_pool_contact_partner(c, P2);
    // Each ring point needs a contact point of its own; one shared partner would leave three
    // points for two chains.
    if (!Q1 || !Q2 || Q1 == Q2) return 0;
    move_pt(Q1, pool_of(c), c->ring);
    move_pt(Q2, pool_of(c), c->ring);
    if (kv_ssi_match_pts(c, 2, 1)) return 1;
    // Both points go back only on a plain mismatch. After an error the ring is left as it is.
    if (!*c->error) {
        move_pt(Q1, c->ring, pool_of(c));
        move_pt(Q2, c->ring, pool_of(c));
    }
    return 0;
}

int kv_ssi_connect_1(KV_SSI_CONNECT* c, const int* counts)
{
    KV_SSI_TPT* P = *c->ring;
    KV_SSI_TPT* Q = nullptr;
    if (counts[2] == 1 && counts[1] == 0)
        Q = kv_ssi_pool_edge_partner(c, P);
    else if (counts[2] == 0 && counts[1] == 1)
        Q = kv_ssi_pool_contact_partner(c, P);
    if (!Q) return 0;
    move_pt(Q, pool_of(c), c->ring);
    // The chord limits apply while depth is below max_depth; at the last level, where no finer
    // split follows, any computable chord is accepted.
    if (!kv_ssi_connect_two(c, c->depth < c->max_depth)) {
        if (!*c->error) move_pt(Q, c->ring, pool_of(c));
        return 0;
    }
    // Q came without an owner and takes that of P, its partner, once the chain exists.
    return anchor(c, Q, P->owner) ? 1 : 0;
}

int kv_ssi_connect_2(KV_SSI_CONNECT* c, const int* counts)
{
    // In counts, entry 0 holds the trace points, 1 the common-normal points and 2 the boundary
    // points of the sub-patches.
    if (counts[0] != 2 || counts[2] != 0) return 0;
    if (counts[1] == 0) return kv_ssi_connect_two(c, c->depth < c->max_depth);
    if (counts[1] == 1) return kv_ssi_connect_2_contact(c);
    return 0;
}

int kv_ssi_connect_3(KV_SSI_CONNECT* c, const int* counts)
{
    // Three trace points, one pool point from the boundary and four from the contact make eight,
    // which the match joins into four chains.
    if (counts[2] != 1 || counts[1] != 1) return 0;
    KV_SSI_CNPT* cn = touching_contact(c, 4);
    KV_SSI_TPT* four = cn ? take_four(c, cn) : nullptr;
    if (!four) return 0;
    int ne = 0, nx = 0;
    for (KV_SSI_TPT* p = *c->ring; p; p = after_ssi_connect(p, *c->ring)) {
        const int s = kv_ssi_code_sign(p);
        ne += s == -1;
        nx += s == 1;
    }
    KV_SSI_TPT* add = nullptr;
    if (ne + nx == 3 && ne > 0 && nx > 0) {
        // The added point must even out the signs: with two entries and one exit an exit (1) is
        // missing, with one entry and two exits an entry (-1).
        const int missing = ne == 2 ? 1 : -1;
        KV_SSI_BPT* e = c->pair->bpts;
        while (e && !kv_ssi_bpt_in_subpatches(e, c->X->bez, c->Y->bez)) e = after_ssi_connect(e, c->pair->bpts);
        KV_SSI_TPT* pool = *pool_of(c);
        for (KV_SSI_TPT* q = pool; e && q && !add; q = after_ssi_connect(q, pool))
            if (q->V_id == e->V_id && kv_ssi_code_sign(q) == missing) add = q;
    }
    if (!add) {
        // Nothing has entered the ring yet, so putting the four contact points back restores the
        // state before the call.
        kv_ring_append(pool_of(c), four);
        return 0;
    }
    move_pt(add, pool_of(c), c->ring);
    kv_ring_append(c->ring, four);
    if (kv_ssi_match_pts(c, 4, 1)) return 1;
    if (!*c->error) kv_ssi_return_borrowed(c->ring, pool_of(c));
    return 0;
}

int kv_ssi_connect_4(KV_SSI_CONNECT* c, const int* counts)
{
    // Without contact or boundary points, four trace points must form two separate branches,
    // matched loosely with the distance check. With one contact, four pool points join them for
    // four strict chains.
    if (counts[1] == 0 && counts[2] == 0) return kv_ssi_match_pts(c, 2, 0);
    if (counts[1] != 1 || counts[2] != 0) return 0;
    KV_SSI_CNPT* cn = touching_contact(c, 3);
    KV_SSI_TPT* four = cn ? take_four(c, cn) : nullptr;
    if (!four) return 0;
    kv_ring_append(c->ring, four);
    if (kv_ssi_match_pts(c, 4, 1)) return 1;
    if (!*c->error) kv_ssi_return_borrowed(c->ring, pool_of(c));
    return 0;
}

namespace {

// The boundary points on each side of one surface's leaf patch, with the
// first and last along the side of those placed by their side index.
struct SideTally {
    // 0 tallies by the A fields of the boundary points, 1 by the B fields.
    int surface = 0;
    int count[4] = {0, 0, 0, 0};
    bool at_end[4] = {false, false, false, false};  // the last counted sits at an end or pole
    // Set by compete only, so points at corners or next to poles never become the ends; a side
    // counted from those alone keeps null here.
    KV_SSI_BPT* lo[4] = {};
    KV_SSI_BPT* hi[4] = {};
    void add(int side, bool end)
    {
        ++count[side];
        at_end[side] = end;
    }
    void compete(int side, KV_SSI_BPT* e)
    {
        add(side, false);
        // Sides 0 and 2 are ordered by u, sides 1 and 3 by v. A single point is both lo and hi.
        const int k = side % 2;
        const double x = kv_ssi_edgept_param(e, surface, k);
        if (!lo[side] || x < kv_ssi_edgept_param(lo[side], surface, k)) lo[side] = e;
        if (!hi[side] || x > kv_ssi_edgept_param(hi[side], surface, k)) hi[side] = e;
    }
    // The side holding the whole sum when the sum exceeds floor, else -1.
    int whole(int floor)
    {
        int sum = 0;
        for (int i = 0; i < 4; ++i) {
            // A lone point at an end belongs to the neighbouring side as well and is dropped here.
            // Two points on side 0 and one at corner 0 give counts 3 and 1 for sides 0 and 3; side
            // 3 falls to 0 and side 0 holds the whole sum. The counts are changed, so this is
            // called once per tally.
            if (count[i] == 1 && at_end[i]) count[i] = 0;
            sum += count[i];
        }
        if (sum <= floor) return -1;
        for (int i = 0; i < 4; ++i)
            if (count[i] == sum) return i;
        return -1;
    }
};

void tally(KV_SSI_BPT* ring, int surface, SideTally* t)
{
    t->surface = surface;
    for (KV_SSI_BPT* e = ring; e; e = after_ssi_connect(e, ring)) {
        const int corner = surface == 0 ? e->cornerA : e->cornerB;
        const int side = surface == 0 ? e->sideA : e->sideB;
        const int pole = surface == 0 ? e->poleA : e->poleB;
        if (corner >= 0) {
            t->add(corner, true);
            // A corner lies on two sides: corner 0 counts for sides 0 and 3, corner 2 for sides 2
            // and 1.
            t->add((corner + 3) % 4, true);
        } else if (pole && side >= 0) {
            // A point on a pole side counts for the two sides that meet the pole: for pole side 1
            // these are 2 and 0.
            t->add((side + 1) % 4, true);
            t->add((side + 3) % 4, true);
        } else if (side >= 0) {
            t->compete(side, e);
        }
    }
}

// Re-anchors every point of the ring without a pair; false on an error.
bool unanchor(KV_SSI_CONNECT* c, KV_SSI_TPT* ring, std::vector<KV_SSI_TPT*>* ok)
{
    for (KV_SSI_TPT* p = ring; p; p = after_ssi_connect(p, ring)) {
        if (kv_ssi_pole_step(c->work->srfA, c->work->srfB, c->X->bez, c->Y->bez, p, nullptr,
                             kv_tol_dist, c->error))
            ok->push_back(p);
        if (*c->error) return false;
    }
    return true;
}

// P1 and P2 chained as a loop piece under the pair of their middle.
int close_on_side(KV_SSI_CONNECT* c, KV_SSI_TPT** l1, KV_SSI_TPT** l2, KV_SSI_TPT* P1,
                  KV_SSI_TPT* P2)
{
    // The caller has made sure the signs are opposite, so whichever point is not the entry is the
    // exit.
    KV_SSI_TPT* E = kv_ssi_code_sign(P1) < 0 ? P1 : P2;
    KV_SSI_TPT* F = E == P1 ? P2 : P1;
    KV_SURFACE* A = c->work->srfA;
    KV_SURFACE* B = c->work->srfB;
    // The home pair is found at the mean parameters on each surface: u of 0.2 and 0.6 look up the
    // span at 0.4. The lookup leaves its span in the surface's node, read below.
    kv_srf_find_span(0.5 * (E->sideA.uv[0] + F->sideA.uv[0]),
                     0.5 * (E->sideA.uv[1] + F->sideA.uv[1]), A);
    kv_srf_find_span(0.5 * (E->sideB.uv[0] + F->sideB.uv[0]),
                     0.5 * (E->sideB.uv[1] + F->sideB.uv[1]), B);
    KV_SSI_PAIR_NODE* home = nullptr;
    if (kv_ssi_pair(c->work, A->node, B->node, &home) != 0) {
        *c->error = KV_BISP_HEAP;
        return 0;
    }
    KV_SSI_TPT* two = kv_ssi_pair_pts(l1, l2, P1, P2);
    E->owner = F->owner = home;
    if (!kv_ssi_add_chain(&two, E, F, c->psegs)) {
        // The owners are cleared before the points return to the pool, where a missing owner marks
        // them as free to borrow.
        E->owner = F->owner = nullptr;
        kv_ring_append(&c->work->pts, two);
        *c->error = KV_BISP_HEAP;
        return 0;
    }
    return 1;
}

}  // namespace

int kv_ssi_connect_on_side(KV_SSI_CONNECT* c)
{
    SideTally ta, tb;
    tally(c->pair->bpts, 0, &ta);
    tally(c->pair->bpts, 1, &tb);
    // On A at least two counted points are needed, on B one is enough; B is asked only when A
    // gives no side.
    int surface = 0, side = ta.whole(1);
    SideTally* t = &ta;
    if (side < 0) surface = 1, side = tb.whole(0), t = &tb;
    if (side < 0 || !t->lo[side]) return 0;
    const int32_t k1 = t->lo[side]->V_id, k2 = t->hi[side]->V_id;
    KV_SSI_TPT** pool = pool_of(c);
    KV_SSI_TPT* l1 = nullptr;
    KV_SSI_TPT* l2 = nullptr;
    kv_ssi_take_by_key(k1, 1, pool, &l1);
    if (k2 != k1) kv_ssi_take_by_key(k2, 1, pool, &l2);
    std::vector<KV_SSI_TPT*> ok1, ok2;
    int done = 0;
    if (unanchor(c, l1, &ok1) && unanchor(c, l2, &ok2)) {
        for (KV_SSI_TPT* P1 : ok1) {
            for (KV_SSI_TPT* P2 : ok2) {
                const int s1 = kv_ssi_code_sign(P1);
                if (s1 == 0 || s1 != -kv_ssi_code_sign(P2)) continue;
                int ca = 0, cb = 0;
                // The link is sought on the whole surfaces, not on the sub-patches.
                const int r = kv_ssi_iso_link(c->work->srfA, c->work->srfB, P1, P2, &ca, &cb,
                                              c->error);
                if (*c->error) break;
                if (!((r == -1 && s1 == 1) || (r == 1 && s1 == -1))) continue;
                KV_SSI_TPT* E = s1 < 0 ? P1 : P2;
                kv_ssi_dir_code(E, 0, ca != 0);
                kv_ssi_dir_code(E, 1, cb != 0);
                done = close_on_side(c, &l1, &l2, P1, P2);
                break;
            }
            if (done || *c->error) break;
        }
    }
    if (done) {
        for (KV_SSI_BPT* e = c->pair->bpts; e; e = after_ssi_connect(e, c->pair->bpts)) {
            // The keys of both ends are spared. Pool points of the other boundary points on this
            // side are freed, so no later search can borrow them.
            if (e->V_id == k1 || e->V_id == k2 || (surface == 0 ? e->sideA : e->sideB) != side)
                continue;
            KV_SSI_TPT* gone = nullptr;
            kv_ssi_take_by_key(e->V_id, 1, pool, &gone);
            kv_free_ssi_pt_ring(&gone);
        }
    }
    // What remains of the two lists goes back whether or not a piece was made; the joined points
    // have already left them.
    kv_ring_append(pool, l1);
    kv_ring_append(pool, l2);
    if (done || *c->error) return done;
    // No new piece was made, so look in either direction for one already running directly between
    // the two ends along a side. The answer -1 tells the caller the side is settled.
    for (int swap = 0; swap < 2; ++swap) {
        KV_XSS_PSEG* seg = nullptr;
        KV_SSI_TPT* E = nullptr;
        KV_SSI_TPT* F = nullptr;
        if (kv_ssi_find_link(*c->psegs, swap ? k2 : k1, swap ? k1 : k2, &seg, &E, &F) &&
            E->next == F && (E->sideA.on_side != 0 || E->sideB.on_side != 0))
            return -1;
    }
    return 0;
}

int kv_ssi_connect_0(KV_SSI_CONNECT* c, const int* counts)
{
    // With no trace points, 1 means the sub-patches need no further work. Boxes that stay apart
    // settle it at once.
    if (!kv_xss_box_test_kept(c->X->bez, &c->X->plane, c->Y->bez, &c->Y->plane, c->eps)) return 1;
    const int nC = counts[1], nE = counts[2];
    if (nC == 0 && nE == 0 && c->depth == 1) {
        KV_SBX_NODE* la = nullptr;
        KV_SBX_NODE* lb = nullptr;
        if (!kv_sbx_find_leaf(c->work->treeA, c->X->span, &la) ||
            !kv_sbx_find_leaf(c->work->treeB, c->Y->span, &lb) || !la->patch || !lb->patch)
            return 0;
        // A closed loop inside the pair would need parallel normals somewhere, so normals that
        // cannot align rule it out. An error answers -1 and therefore gives 0 with *c->error set.
        return kv_bisp_normals_can_align(la->patch, lb->patch, c->error) == 0 ? 1 : 0;
    }
    if (nC + nE < 2) {
        if (c->depth == 1 && c->pair->cnpts) return 0;
        int s = 0, dir = 0;
        double score = 0;
        kv_ssi_best_split_cnpt(c->pair, *c->ring, c->X, c->Y, &s, &dir, &score, c->error);
        return *c->error || score > 0.001 ? 0 : 1;
    }
    // Both 1 (piece made) and -1 (piece already there) count as settled.
    return c->depth == 1 && kv_ssi_connect_on_side(c) != 0 ? 1 : 0;
}

int kv_ssi_connect_pts(KV_SSI_CONNECT* c)
{
    int counts[3];
    kv_ssi_count_subpatch_pts(c->X, c->Y, *c->ring, c->pair, counts);
    if (counts[0] == 0) return kv_ssi_connect_0(c, counts);
    int s = 0, dir = 0;
    double score = 0;
    kv_ssi_best_split_cnpt(c->pair, *c->ring, c->X, c->Y, &s, &dir, &score, c->error);
    // A contact that scores above 0.001 as a split point forestalls any connection at this level,
    // whatever the counts.
    if (*c->error || score > 0.001) return 0;
    switch (counts[0]) {
    case 1: return kv_ssi_connect_1(c, counts);
    case 2: return kv_ssi_connect_2(c, counts);
    case 3: return kv_ssi_connect_3(c, counts);
    case 4: return kv_ssi_connect_4(c, counts);
    // Five or more trace points are never connected directly.
    default: return 0;
    }
}
