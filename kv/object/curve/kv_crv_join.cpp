// kv_crv_join.cpp: joining, merging and splitting the members of curves.
#include "kv/object/curve/kv_crv_join.h"

#include <cmath>

#include "kv/construct/curve/kv_bs_raise.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/kv_vtol.h"
#include "kv/object/curve/kv_bs_join.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/curve/kv_crvs_list.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"

namespace {

// Also covers a curve that has a first spline but a count below one, so code past this test may
// read bs0 and loop on nbs without asking again.
bool empty(const KV_CURVE* c)
{
    return !c || !c->bs0 || c->nbs < 1;
}

// The splines of a curve form a ring, so the one before bs0 is the last. A lone spline without a
// prev link stands for itself. Callers rule out an empty curve first, since bs0 is read at once.
KV_SPLINE* last_of(KV_CURVE* c)
{
    return c->bs0->prev ? c->bs0->prev : c->bs0;
}

// Start (end 0) or end (1) point of a curve; false when it cannot be had.
bool end_point(KV_CURVE* c, int end, double* P)
{
    return kv_crv_end_pt(c, end, P) == 0;
}

// Uses kv_tol_tiny, the tolerance kv_crv_is_closed and kv_bs_meet_g1 also use for ends that
// coincide, so a change here should be matched there.
bool points_meet(const double* a, const double* b, int dim)
{
    return kv_v_same_dist2(a, b, kv_tol_tiny, dim) != 0;
}

// Takes b out of its ring into a ring of one.
void unlink(KV_SPLINE* b)
{
    // The neighbours are tied to each other before b's own links are overwritten; a spline without
    // links or already alone has no neighbours to mend.
    if (b->next && b->next != b) {
        b->next->prev = b->prev;
        b->prev->next = b->next;
    }
    // Links to itself keep b a valid ring of one, which kv_crv_to_bs hands out and each chain in
    // kv_crv_to_crvl starts from.
    b->next = b->prev = b;
}

// bs0 becomes the member with the smallest start knot: 1 when it changed.
int first_by_t(KV_CURVE* crv)
{
    KV_SPLINE* best = crv->bs0;
    KV_SPLINE* b = crv->bs0;
    // The count bounds the walk because a ring has no null end. The strict comparison keeps the
    // earlier member on a tie, so equal start knots do not move bs0. Start knots 2, 0, 1 make the
    // second member the first and give 1.
    for (int i = 0; i < crv->nbs && b; ++i, b = b->next)
        if (b->node0 && b->node0->t && best->node0 && best->node0->t &&
            *b->node0->t < *best->node0->t)
            best = b;
    const int changed = best != crv->bs0;
    crv->bs0 = best;
    return changed;
}

}  // namespace

KV_CURVE* kv_crv_from_bs(KV_SPLINE* bs)
{
    if (!bs) return nullptr;
    KV_CURVE* crv = kv_crv_new(bs->dim);
    if (!crv) return nullptr;
    // The form is given a plain value while the member goes in; kv_crv_set_form then decides it
    // from the finished ring.
    crv->form = 0;
    kv_crv_add_bs(crv, bs);
    kv_crv_set_form(crv);
    return crv;
}

KV_CURVE* kv_crv_append(KV_CURVE* a, KV_CURVE* b)
{
    // With both curves null this answers with a, which is null too, so the copy below is only
    // asked for a real b.
    if (!b) return a;
    if (!a) return kv_crv_copy(b, nullptr);
    if (empty(b)) return a;
    // Only an a that already has members binds the dimension; an empty a takes over b's below.
    if (!empty(a) && a->dim != b->dim) return a;
    if (empty(a)) {
        a->dim = b->dim;
        // The ring moves whole, with no link changed. For a moment both curves point at it, until
        // b lets go further down.
        a->bs0 = a->bs = b->bs0;
        a->nbs = b->nbs;
    } else {
        double dom[2];
        // A connected a has b's parameters moved on to start where a ends: with a on [0, 2] and b
        // three long, b then covers [2, 5]. When a is disconnected or its domain cannot be had, b
        // keeps its own parameters.
        if (a->form >= 0 && kv_crv_domain(a, dom) == 0) kv_crv_set_start_t(dom[1], b);
        // Both last members are fetched before any link changes, because last_of reads bs0->prev,
        // which the splice overwrites. Rings A1 A2 and B1 B2 become A1 A2 B1 B2, with B2 leading
        // back to A1.
        KV_SPLINE* a_last = last_of(a);
        KV_SPLINE* b_last = last_of(b);
        a_last->next = b->bs0;
        b->bs0->prev = a_last;
        b_last->next = a->bs0;
        a->bs0->prev = b_last;
        a->nbs += b->nbs;
    }
    // b must give up the ring here, or two curves would own the same splines and deleting b, as
    // kv_crv_join_ends does, would take a's members with it.
    b->bs0 = b->bs = nullptr;
    b->nbs = 0;
    kv_update_box(a);
    kv_update_box(b);
    kv_crv_set_form(a);
    return a;
}

KV_CURVE* kv_crv_join_ends(KV_CURVE** pa, KV_CURVE** pb)
{
    if (!pa || !pb || empty(*pa) || empty(*pb) || (*pa)->dim != (*pb)->dim) return nullptr;
    KV_CURVE* a = *pa;
    KV_CURVE* b = *pb;
    const int dim = a->dim;
    // The end points go into arrays of fixed size, so a larger dimension is refused before
    // anything is written.
    if (dim > KV_MAX_STREAM_DIM) return nullptr;
    double a0[KV_MAX_STREAM_DIM], a1[KV_MAX_STREAM_DIM], b0[KV_MAX_STREAM_DIM],
        b1[KV_MAX_STREAM_DIM];
    // All four ends are evaluated before a member moves or turns, so a failure leaves both curves
    // as they were.
    if (!end_point(a, 0, a0) || !end_point(a, 1, a1) || !end_point(b, 0, b0) ||
        !end_point(b, 1, b1))
        return nullptr;
    KV_CURVE* result;
    KV_CURVE* absorbed;
    // The order of the tests decides when several ends meet. Two half circles meeting at both
    // ends, both run the same way round, stop here, and the result runs along a and then b.
    if (points_meet(a1, b0, dim)) {
        result = kv_crv_append(a, b);
        absorbed = b;
    } else if (points_meet(a1, b1, dim)) {
        // Both curves end at the same point, so b is turned round to start there and can follow a.
        kv_crv_reverse_ring(b);
        result = kv_crv_append(a, b);
        absorbed = b;
    } else if (points_meet(a0, b1, dim)) {
        // Here b comes first, so b is the object that survives and a the one absorbed.
        result = kv_crv_append(b, a);
        absorbed = a;
    } else if (points_meet(a0, b0, dim)) {
        // Turning b makes it end at the shared point, after which a can follow it unchanged.
        kv_crv_reverse_ring(b);
        result = kv_crv_append(b, a);
        absorbed = a;
    } else {
        return nullptr;
    }
    KV_OB* gone = absorbed;
    // kv_crv_append has already emptied the absorbed curve, so no spline goes with it. kv_delete
    // wants the address of a KV_OB pointer, hence the separate variable.
    kv_delete(&gone);
    *pa = nullptr;
    *pb = nullptr;
    return result;
}

void kv_crv_join_bs(double t, KV_CURVE* crv)
{
    if (empty(crv)) return;
    bool missed = false, closed = false;
    KV_SPLINE* cur = crv->bs0;
    // Each step joins (nbs falls) or moves on, so at most 2 nbs steps.
    for (int guard = 2 * crv->nbs + 2; guard > 0 && cur->next != crv->bs0; --guard) {
        // The loop stops once the successor is bs0, so the pair formed by the last and the first
        // member is not tried and bs0 is not absorbed by its predecessor.
        KV_SPLINE* next = cur->next;
        const int r = kv_bs_try_join(cur, &next);
        // A result of zero or more means next went into cur: the count falls and cur stays put to
        // try its new successor. A positive one marks a join that closed cur, so the walk leaves
        // it and goes on.
        if (r >= 0) {
            --crv->nbs;
            if (r > 0) {
                closed = true;
                cur = cur->next;
            }
        } else {
            if (r == -2) missed = true;
            cur = cur->next;
        }
    }
    // The cursor may still point at a spline that a join has absorbed, so it goes back to the
    // first member.
    crv->bs = crv->bs0;
    if (crv->nbs == 1)
        crv->form = crv->bs0->form;
    else
        crv->form = missed || closed ? -1 : 0;
    kv_crv_set_start_t(t, crv);
}

void kv_crv_merge_bs(KV_CURVE* crv)
{
    if (empty(crv)) return;
    if (crv->nbs >= 2) {
        KV_SPLINE* cur = crv->bs0;
        // Once around: every pair is looked at once; a merge stays on the
        // merged member to try its new successor.
        int pairs = crv->nbs;
        // The number of looks is fixed at the start and includes the closing pair, unlike
        // kv_crv_join_bs. Three members with nothing to merge give the pairs 1-2, 2-3 and 3-1.
        for (int i = 0; i < pairs && crv->nbs >= 2; ++i) {
            KV_SPLINE* next = cur->next;
            if (!kv_bs_meet_g1(cur, next)) {
                cur = next;
                continue;
            }
            bool ok = true;
            // The lower member is raised one degree at a time, so just one of the two loops has
            // work to do: with m of 2 and 4 this one runs twice and the next not at all. cur stays
            // the ring's member while its data is replaced.
            while (ok && cur->m < next->m) {
                KV_SPLINE* e = kv_bs_raise_degree1(cur);
                ok = e != nullptr;
                if (ok) kv_bs_replace(cur, &e);
            }
            while (ok && next->m < cur->m) {
                KV_SPLINE* e = kv_bs_raise_degree1(next);
                ok = e != nullptr;
                if (ok) kv_bs_replace(next, &e);
            }
            // Weights are added only when the neighbour has them, so two polynomial members stay
            // polynomial.
            if (ok && cur->rat == 0 && next->rat != 0) ok = kv_bs_make_rat(cur) == 0;
            if (ok && next->rat == 0 && cur->rat != 0) ok = kv_bs_make_rat(next) == 0;
            if (ok && cur->rat != next->rat) {
                // One homogeneous, one not: bring both to weights beside
                // the coordinates, as the join expects one kind.
                KV_SPLINE* h = cur->rat == -1 ? cur : next;
                // The weight itself stays in place: in two dimensions (6, 4, 2) becomes (3, 2, 2).
                // A zero weight is passed over, as it cannot be divided by.
                for (KV_NODE* nd = h->node0; nd; nd = nd->next)
                    if (nd->Pw && nd->Pw[h->dim] != 0.0)
                        for (int c = 0; c < h->dim; ++c) nd->Pw[c] /= nd->Pw[h->dim];
                h->rat = 1;
            }
            if (!ok) {
                cur = next;
                continue;
            }
            // The join takes next away, so bs0 and the cursor are moved off it first. For bs0 this
            // matters at the closing pair, where next is the first member.
            if (next == crv->bs0) crv->bs0 = cur;
            if (crv->bs == next) crv->bs = cur;
            if (kv_bs_join(cur, &next) >= 0)
                --crv->nbs;
            else
                cur = cur->next;
        }
    }
    // Merging the closing pair puts bs0 on what was the last member, so the start of a connected
    // curve is looked up again from the knots.
    if (crv->form >= 0 && crv->nbs > 1) first_by_t(crv);
    crv->bs = crv->bs0;
}

int kv_crv_split_kinks(KV_CURVE* crv)
{
    // A lone spline of one span has no interior knot, hence nothing to split at.
    if (empty(crv) || (crv->nbs == 1 && crv->bs0->n == 1)) return 0;
    int splits = 0;
    bool failed = false;
    KV_SPLINE* b = crv->bs0;
    // The count is taken before any split. New parts are linked in front of b while b keeps the
    // remainder, so they are not visited again and next stays the right successor.
    const int members = crv->nbs;
    for (int i = 0; i < members && b && !failed; ++i) {
        KV_SPLINE* next = b->next;
        if (b->n > 1 && b->node0 && b->noden) {
            b->node = b->node0;
            // Each split leaves a shorter remainder, so this ends.
            while (kv_bs_step_knot(b, 1) && b->node->t != b->noden->t) {
                // A smooth knot is passed over, and the cursor simply steps on to the next run.
                if (kv_bs_g1_at_node(b)) continue;
                const double t = *b->node->t;
                // Knots within the domain's rounding of an end are no
                // kink; an inner cut that fails (no memory) leaves the
                // kink in the curve, which the caller must hear of.
                double d[2];
                if (kv_domain(b, d) != 0) continue;
                const double tol = std::fabs(d[1] - d[0]) * kv_tol_rel;
                if (t <= d[0] + tol || t >= d[1] - tol) continue;
                int err = 0;
                KV_SPLINE* left = kv_bs_split(b, t, &err);
                if (err) {
                    failed = true;
                    break;
                }
                // Nothing was cut off in front, so neither the count nor the ring start may
                // change.
                if (!left || left == b) continue;
                // The part cut off lies before b in the ring, so when b was the first member the
                // new part takes that place.
                if (b == crv->bs0) crv->bs0 = static_cast<KV_SPLINE*>(left);
                ++crv->nbs;
                ++splits;
                // The split changed b's node list, so the walk begins again at its new start,
                // which is the knot just cut.
                b->node = b->node0;
            }
        }
        b = next;
    }
    crv->bs = crv->bs0;
    if (splits) kv_set_box(crv);
    return failed ? -1 : splits;
}

KV_SPLINE* kv_crv_to_bs(KV_CURVE* crv)
{
    if (empty(crv)) return nullptr;
    double dom[2];
    if (kv_crv_domain(crv, dom) != 0) return nullptr;
    KV_CURVE* copy = kv_crv_copy(crv, nullptr);
    if (!copy) return nullptr;
    // The first pass finds the highest m and whether any member is rational; the second brings all
    // members to that. Members with m of 2 and 3, one of them rational, all end up rational with m
    // = 3.
    int m = 0;
    bool rational = false;
    KV_SPLINE* b = copy->bs0;
    for (int i = 0; i < copy->nbs; ++i, b = b->next) {
        if (b->m > m) m = b->m;
        rational = rational || b->rat != 0;
    }
    bool ok = true;
    b = copy->bs0;
    for (int i = 0; i < copy->nbs && ok; ++i, b = b->next) {
        if (b->m < m) ok = kv_bs_raise_degree(b, m) == 0;
        if (ok && rational && b->rat == 0) ok = kv_bs_make_rat(b) == 0;
        if (ok && b->rat == -1) {
            // One rational kind for all: weights beside the coordinates.
            for (KV_NODE* nd = b->node0; nd; nd = nd->next)
                if (nd->Pw && nd->Pw[b->dim] != 0.0)
                    for (int c = 0; c < b->dim; ++c) nd->Pw[c] /= nd->Pw[b->dim];
            b->rat = 1;
        }
    }
    KV_SPLINE* result = nullptr;
    if (ok) {
        copy->form = copy->form < 0 ? 0 : copy->form;
        // Joining from the original start parameter lets the single spline keep the parameters of
        // the curve.
        kv_crv_join_bs(dom[0], copy);
        // Members that would not join leave a curve of several: refused
        // rather than handing back only a part of the curve.
        if (copy->nbs == 1) {
            // The spline is freed from its ring and the copy emptied before the copy is deleted,
            // otherwise the result would go with it.
            result = copy->bs0;
            unlink(result);
            copy->bs0 = copy->bs = nullptr;
            copy->nbs = 0;
            result->form = 0;
            kv_bs_set_form(result);
        }
    }
    KV_OB* c = copy;
    kv_delete(&c);
    return result;
}

KV_CRVS_LIST* kv_crv_to_crvl(double t, KV_CURVE* crv, int flag, KV_CRVS_LIST** list)
{
    if (empty(crv)) return nullptr;
    KV_CRVS_LIST* local = nullptr;
    // A caller without a list variable gets the new list through the return value alone.
    if (!list) list = &local;
    if (!*list) {
        *list = kv_bld_crvl(nullptr);
        if (!*list) return nullptr;
    }
    // Each piece is laid out from the same t, so separate pieces overlap in parameter rather than
    // following one another.
    auto finish = [&](KV_CURVE* c) {
        c->bs = c->bs0;
        if (flag)
            kv_crv_join_bs(t, c);
        else
            kv_crv_set_start_t(t, c);
    };
    // A lone member is one piece whatever its form says, so it takes the copying path as well.
    if (crv->form >= 0 || crv->nbs == 1) {
        KV_CURVE* c = kv_crv_copy(crv, nullptr);
        if (!c) return nullptr;
        finish(c);
        const int before = (*list)->n;
        kv_crvl_add(*list, c);
        // An unchanged count is how a failed add shows. The list did not take the copy, so it is
        // still owned here and must be freed.
        if ((*list)->n == before) {
            kv_delete(reinterpret_cast<KV_OB**>(&c));
            return nullptr;
        }
        return *list;
    }
    const int dim = crv->dim;
    if (dim < 1 || dim > KV_MAX_STREAM_DIM) return nullptr;
    double p[KV_MAX_STREAM_DIM], q[KV_MAX_STREAM_DIM], x[KV_MAX_STREAM_DIM];
    // Evaluating an end can move the spline's cursor, so it is put back after each test.
    auto end_of = [&](KV_SPLINE* b, int end, double* P) {
        KV_NODE* saved = b->node;
        const int r = kv_bs_end_pt(b, end, P);
        b->node = saved;
        return r == 0;
    };
    while (crv->nbs > 0 && crv->bs0) {
        KV_CURVE* chain = kv_crv_new(dim);
        if (!chain) return nullptr;
        chain->form = -1;
        KV_SPLINE* first = crv->bs0;
        // crv steps off the member before unlink, because afterwards first->next leads only back
        // to first.
        crv->bs0 = first->next != first ? first->next : nullptr;
        unlink(first);
        --crv->nbs;
        kv_crv_ring_append(chain, first);
        chain->nbs = 1;
        // Repeated scans: a member that starts where the chain ends goes on
        // its end; one that ends where the chain starts goes in front.
        bool took = true;
        while (took && crv->nbs > 0 && crv->bs0) {
            took = false;
            KV_SPLINE* b = crv->bs0;
            for (int i = 0; i < crv->nbs; ++i, b = b->next) {
                if (!end_of(last_of(chain), 1, p) || !end_of(chain->bs0, 0, q)) break;
                // A member that fits at both sides goes at the end. Members are not reversed: one
                // that merely ends where the chain ends is left for another chain.
                const bool after = end_of(b, 0, x) && kv_v_same_dist2(x, p, kv_sqrt_eps, dim);
                const bool before =
                    !after && end_of(b, 1, x) && kv_v_same_dist2(x, q, kv_sqrt_eps, dim);
                if (!after && !before) continue;
                if (b == crv->bs0) crv->bs0 = b->next != b ? b->next : nullptr;
                unlink(b);
                --crv->nbs;
                kv_crv_ring_append(chain, b);
                // The ring append puts b last, which in a ring is also the place before the first,
                // so moving bs0 is enough. A chain A B given C in front is the ring A B C read
                // from C: C A B.
                if (before) chain->bs0 = b;
                ++chain->nbs;
                took = true;
                // The chain has a new end and b has left crv's ring, so the scan starts afresh; a
                // pass that takes nothing ends the chain.
                break;
            }
        }
        finish(chain);
        kv_crv_set_form(chain);
        kv_set_box(chain);
        const int before = (*list)->n;
        kv_crvl_add(*list, chain);
        if ((*list)->n == before) {
            kv_delete(reinterpret_cast<KV_OB**>(&chain));
            return nullptr;
        }
    }
    crv->bs0 = crv->bs = nullptr;
    crv->nbs = 0;
    kv_update_box(crv);
    return *list;
}

KV_CURVE* kv_crvl_to_crv(KV_CRVS_LIST* list)
{
    if (!list || list->n < 1 || !list->crvs0 || !list->crvs0->crv) return nullptr;
    KV_CURVE* out = kv_crv_new(list->crvs0->crv->dim);
    if (!out) return nullptr;
    out->form = -1;
    for (KV_CRVS* node = list->crvs0; node; node = node->next) {
        KV_CURVE* c = node->crv;
        if (c && c->bs0 && c->dim == out->dim) {
            // The curve lets go of its ring before out takes it, so freeing the list nodes below
            // cannot reach the splines.
            KV_SPLINE* b0 = c->bs0;
            c->bs0 = c->bs = nullptr;
            c->nbs = 0;
            kv_crv_add_bs(out, b0);
        }
    }
    kv_crvl_nodes_free(&list->crvs0);
    list->crvs = nullptr;
    list->n = 0;
    kv_crv_set_form(out);
    return out;
}

KV_CURVE* kv_crv_split(KV_CURVE* crv, double t)
{
    if (empty(crv)) return nullptr;
    KV_SPLINE* member = nullptr;
    // kv_crv_find_bs leaves the member holding t in the cursor. When it finds none, a t within
    // kv_tol_rel of an end of the domain is still given to the last or first member.
    if (kv_crv_find_bs(t, crv) && crv->bs) {
        member = crv->bs;
    } else {
        double dom[2];
        if (kv_crv_domain(crv, dom) != 0) return nullptr;
        if (std::fabs(t - dom[1]) <= kv_tol_rel)
            member = last_of(crv);
        else if (std::fabs(t - dom[0]) <= kv_tol_rel)
            member = crv->bs0;
        else
            return nullptr;
    }
    // Read before the cut, because a part linked in front of the first member would become
    // bs0->prev and be taken for the last.
    KV_SPLINE* last = last_of(crv);
    // Made first: once the member is cut the ring must be split.
    KV_CURVE* head = kv_crv_new(crv->dim);
    auto give_up = [&head](KV_CURVE* r) {
        KV_OB* o = head;
        if (o) kv_delete(&o);
        return r;
    };
    if (!head) return nullptr;
    KV_SPLINE* cut;
    int err = 0;
    KV_SPLINE* left = kv_bs_split(member, t, &err);
    if (!left) {
        // A failed cut leaves the member as it was.
        if (err || member == crv->bs0) return give_up(nullptr);
        // Without an error, a missing left part means t is at this member's start, so the ring is
        // cut between it and its predecessor.
        cut = member->prev;
    } else if (left == member) {
        // The member coming back itself means t is at its end, so it goes whole into the head. For
        // the last member nothing would remain, and crv is returned uncut.
        if (member == last) return give_up(crv);
        cut = member;
    } else {
        // The new part is linked in front of the member it came from.
        if (member == crv->bs0) crv->bs0 = left;
        cut = left;
    }
    // Two rings: bs0 .. cut, and cut->next .. last.
    KV_SPLINE* first = crv->bs0;
    // With members on [0, 1], [1, 2], [2, 3] and t = 1.5, cut is the new part [1, 1.5] and rest is
    // [1.5, 2]. rest must be read before cut->next is turned back to close the head's ring.
    KV_SPLINE* rest = cut->next;
    cut->next = first;
    first->prev = cut;
    rest->prev = last;
    last->next = rest;
    head->bs0 = head->bs = first;
    crv->bs0 = crv->bs = rest;
    head->nbs = kv_crv_count_bs(head);
    crv->nbs = kv_crv_count_bs(crv);
    // Neither part of a closed curve can be taken as closed, so a positive form drops to 0, while
    // a negative one stays. kv_crv_set_form then decides each part.
    const int form = crv->form > 0 ? 0 : crv->form;
    head->form = form;
    crv->form = form;
    kv_crv_set_form(head);
    kv_crv_set_form(crv);
    kv_set_box(head);
    kv_set_box(crv);
    return head;
}

namespace {

// [t0, t1] (clamped into dom, t0 < t1) cut out of c, which is consumed:
// returned as the part, or freed.
KV_CURVE* sub_crv_join(KV_CURVE* c, const double* dom, double t0, double t1)
{
    // On [0, 10] with t0 = 2 and t1 = 5, this cut takes off [0, 2], which is thrown away, and the
    // next one takes off [2, 5] as the result, leaving [5, 10] in c to be freed.
    KV_CURVE* before = kv_crv_split(c, t0);
    // No head for t0 past the start: the cut failed on the heap.
    if (before == c || (!before && t0 - dom[0] > kv_tol_rel)) {
        KV_OB* o = c;
        kv_delete(&o);
        return nullptr;
    }
    if (before) {
        KV_OB* o = before;
        kv_delete(&o);
    }
    KV_CURVE* part = kv_crv_split(c, t1);
    // With t1 at the end of the curve the split hands back c itself, so it must not be freed.
    if (part == c) return c;
    KV_OB* o = c;
    kv_delete(&o);
    return part;
}

}  // namespace

KV_CURVE* kv_crv_sub(KV_CURVE* crv, double t0, double t1)
{
    double dom[2];
    if (kv_crv_domain(crv, dom) != 0) return nullptr;
    // On [0, 5], the interval -1 to 7 becomes the whole domain, while 7 to 9 shrinks to 5 and 5
    // and is refused below.
    t0 = std::fmax(dom[0], std::fmin(t0, dom[1]));
    t1 = std::fmax(dom[0], std::fmin(t1, dom[1]));
    if (!(t0 < t1)) return nullptr;
    KV_CURVE* c = kv_crv_copy(crv, nullptr);
    if (!c) return nullptr;
    return sub_crv_join(c, dom, t0, t1);
}

KV_CURVE* kv_crv_sub_own(KV_CURVE** crv, double t0, double t1)
{
    KV_CURVE* c = crv ? *crv : nullptr;
    if (!c) return nullptr;
    *crv = nullptr;
    double dom[2];
    if (kv_crv_domain(c, dom) == 0) {
        t0 = std::fmax(dom[0], std::fmin(t0, dom[1]));
        t1 = std::fmax(dom[0], std::fmin(t1, dom[1]));
        if (t0 < t1) return sub_crv_join(c, dom, t0, t1);
    }
    // The caller's pointer has been cleared already, so when there is no domain or no interval the
    // curve has to be freed here.
    KV_OB* o = c;
    kv_delete(&o);
    return nullptr;
}
