// kv_tedl_link.cpp: linking chain ends to face boundaries.
#include "kv/intersect/face/kv_tedl_link.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "kv/construct/kv_err_hook.h"
#include "kv/intersect/face/kv_x_cross.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/topology/kv_access.h"
#include "kv/topology/kv_face_query.h"

namespace {

// Reports through kv_error_hook and returns 1 whatever happens, so a caller can report and leave
// in one statement. A failure deep down is reported again by each caller under its own code and
// sub-number, which gives a trail from the inside out. A null status sends the code to a local
// that is dropped.
int fail_tl(int code, int sub, int* status)
{
    int local = 0;
    kv_error_hook(code, sub, 904, 2, status ? status : &local);
    return 1;
}

// The outermost record at this end of the chain: last for end 1, first for end 0. It is looked up
// afresh on each call, so after a join it gives the merged chain's record.
KV_TEDL* tedl_of_tl(const KV_VTX_END* e)
{
    if (!e || !e->chain) return nullptr;
    return e->end ? e->chain->last : e->chain->first;
}

// The parameter-space curve of the end's trimmed edge and the knot at the
// vertex (start knot for a start end, end knot for an end end).
KV_OB* end_crv_tl(const KV_VTX_END* e, double* t)
{
    KV_TEDL* d = tedl_of_tl(e);
    if (!d || !d->te || !d->te->pedge) return nullptr;
    double dom[2];
    if (kv_domain(d->te->pedge, dom) != 0) return nullptr;
    *t = e->end ? dom[1] : dom[0];
    return d->te->pedge;
}

// The parameter-space point of a chain end at its vertex.
bool end_uv_tl(const KV_VTX_END* e, double* uv)
{
    double t = 0;
    KV_OB* c = end_crv_tl(e, &t);
    return c && kv_eval1_0(t, c, uv) == 0;
}

// Tests the id the chain carries at that end now. The pairing loops rely on this: after a join the
// old end lies inside the chain, and the test is then made on the merged chain's outer end.
bool at_vtx_tl(KV_TEDL_CHAIN* ch, int end, int vid)
{
    KV_TEDL* d = end ? ch->last : ch->first;
    return d && (end ? d->V_id1 : d->V_id0) == vid;
}

// Appends at the tail (just before *ring), so the ring keeps the order of the calls and *ring
// stays the first element. The element only borrows the chain. Null when the heap fails, with the
// ring unchanged.
KV_VTX_END* push_tl(KV_VTX_END** ring, int end, KV_TEDL_CHAIN* ch)
{
    auto* e = static_cast<KV_VTX_END*>(kv_alloc_zero(1, sizeof(KV_VTX_END)));
    if (!e) return nullptr;
    e->end = end;
    e->chain = ch;
    if (!*ring) {
        e->next = e->prev = e;
        *ring = e;
    } else {
        e->next = *ring;
        e->prev = (*ring)->prev;
        (*ring)->prev->next = e;
        (*ring)->prev = e;
    }
    return e;
}

// Frees the ring elements only; the chains they point to stay. An empty ring is accepted.
void free_ring_tl(KV_VTX_END** ring)
{
    if (!ring || !*ring) return;
    KV_VTX_END* e = *ring;
    // Opens the circle before the first element, so that the loop ends at null instead of coming
    // round to an element already freed.
    e->prev->next = nullptr;
    while (e) {
        KV_VTX_END* next = e->next;
        kv_free(&e, sizeof(KV_VTX_END));
        e = next;
    }
    *ring = nullptr;
}

int count_tl(KV_VTX_END* ring)
{
    int k = 0;
    if (!ring) return 0;
    KV_VTX_END* e = ring;
    do {
        ++k;
        e = e->next;
    } while (e != ring);
    return k;
}

// Takes x out of its ring but leaves x's own links stale, so an insert must follow at once. A head
// pointer to x is not adjusted here; the caller moves it first where that matters.
void unlink_tl(KV_VTX_END* x)
{
    x->prev->next = x->next;
    x->next->prev = x->prev;
}

// x must be out of the ring already. Its links are set from at->next before at->next is
// overwritten, otherwise the rest of the ring would be lost.
void insert_after_tl(KV_VTX_END* at, KV_VTX_END* x)
{
    x->prev = at;
    x->next = at->next;
    at->next->prev = x;
    at->next = x;
}

// The boundary edges at a vertex from one edge through it and the vertex's
// parameter on it: that edge arrives when t lies at its end in the face's
// orientation, else it leaves.  Neighbours in the face's orientation (the
// stored order reversed with flip), the plain ones or those with a 3-D
// curve; returned in the stored order (arriving first).
void bnd_pair_tl(KV_TEDGE* ote, double t, int flip, bool with3d, KV_TEDGE** arr, KV_TEDGE** lev)
{
    *arr = *lev = nullptr;
    if (!ote) return;
    KV_TEDGE* a = nullptr;
    KV_TEDGE* l = nullptr;
    if (kv_te_t_near_end(t, ote)) {
        a = ote;
        l = with3d ? kv_te_next_3d(ote) : (flip ? ote->prev : ote->next);
    } else {
        l = ote;
        a = with3d ? kv_te_prev_3d(ote) : (flip ? ote->next : ote->prev);
    }
    // The pair was found in the face's orientation, so with flip it is swapped back to the stored
    // order. Example: flip set and t at the edge's end gives a = ote, l = ote->prev, and after the
    // swap arr = ote->prev, lev = ote.
    if (flip) {
        KV_TEDGE* s = a;
        a = l;
        l = s;
    }
    *arr = a;
    *lev = l;
}

// A boundary edge with a p-curve but no 3-D edge behind it. Different (u, v) points along such an
// edge can then be one point in space, which is why its ends are paired by the pole functions.
bool singular_tl(KV_TEDGE* te) { return te && te->pedge && !kv_te_edge(te); }

// An absolute comparison of parameters, bounds included; it is not scaled by the size of the
// domain.
bool near_tl(double a, double b) { return std::fabs(a - b) <= kv_tol_rel; }

// Collects the ends at vid of c and the chains after it, start end before
// end end per chain.  The count, or -1 when the heap failed (ring freed).
int collect_tl(KV_TEDL_CHAIN* c, int vid, KV_VTX_END** ring)
{
    *ring = nullptr;
    int k = 0;
    // The scan starts at c and not at the head of the list, because kv_tedl_link_ends has already
    // taken the earlier chains. A chain with both ends at vid is entered twice.
    for (KV_TEDL_CHAIN* ch = c; ch; ch = ch->next)
        for (int end = 0; end < 2; ++end) {
            if (!at_vtx_tl(ch, end, vid)) continue;
            if (!push_tl(ring, end, ch)) {
                free_ring_tl(ring);
                return -1;
            }
            ++k;
        }
    return k;
}

// The handled vertices of one face: an ascending list.
struct IdNodeTl {
    IdNodeTl* next;
    IdNodeTl* prev;
    int vid;
};

// The ascending order allows the search to stop at the first larger id: looking for 9 in 3, 7, 12
// stops at 12.
bool id_known_tl(IdNodeTl* list, int vid)
{
    for (IdNodeTl* p = list; p && p->vid <= vid; p = p->next)
        if (p->vid == vid) return true;
    return false;
}

// Inserts behind the last smaller id, or at the front when there is none: 5 goes between 3 and 7,
// while 1 becomes the new head. An id already present counts as success; false means the heap
// failed.
bool id_add_tl(IdNodeTl** list, int vid)
{
    IdNodeTl* at = nullptr;
    for (IdNodeTl* p = *list; p && p->vid <= vid; p = p->next) {
        if (p->vid == vid) return true;
        at = p;
    }
    auto* n = static_cast<IdNodeTl*>(kv_alloc_zero(1, sizeof(IdNodeTl)));
    if (!n) return false;
    n->vid = vid;
    n->prev = at;
    n->next = at ? at->next : *list;
    if (n->next) n->next->prev = n;
    if (at) {
        at->next = n;
    } else {
        *list = n;
    }
    return true;
}

void id_free_tl(IdNodeTl** list)
{
    while (IdNodeTl* p = *list) {
        *list = p->next;
        kv_free(&p, sizeof(IdNodeTl));
    }
}

// Parameter-space points on a singular edge already handled.
struct PtNodeTl {
    PtNodeTl* next;
    PtNodeTl* prev;
    double uv[2];
};

bool pt_known_tl(PtNodeTl* list, const double* uv)
{
    for (PtNodeTl* p = list; p; p = p->next)
        if (near_tl(p->uv[0], uv[0]) && near_tl(p->uv[1], uv[1])) return true;
    return false;
}

bool pt_add_tl(PtNodeTl** list, const double* uv)
{
    auto* n = static_cast<PtNodeTl*>(kv_alloc_zero(1, sizeof(PtNodeTl)));
    if (!n) return false;
    n->uv[0] = uv[0];
    n->uv[1] = uv[1];
    n->next = *list;
    if (*list) (*list)->prev = n;
    *list = n;
    return true;
}

void pt_free_tl(PtNodeTl** list)
{
    while (PtNodeTl* p = *list) {
        *list = p->next;
        kv_free(&p, sizeof(PtNodeTl));
    }
}

// Points every element that held the freed chain at the surviving one. The freed chain comes as an
// integer because it may only be compared, not followed. A null ring is accepted, as a caller may
// have no second ring to update.
void redirect_tl(KV_VTX_END* ring, uintptr_t gone, KV_TEDL_CHAIN* to)
{
    if (!ring) return;
    KV_VTX_END* e = ring;
    do {
        if (reinterpret_cast<uintptr_t>(e->chain) == gone) e->chain = to;
        e = e->next;
    } while (e != ring);
}

// One chain end: the edge and parameter it was found on.
void end_ote_tl(KV_TEDL* d, int end, KV_TEDGE** ote, double* t)
{
    *ote = end ? d->ote1 : d->ote0;
    *t = end ? d->t1 : d->t0;
}

}  // namespace

// Counts the ends at vid from c onward and finds the boundary edges there from the first end that
// has them recorded by kind: the first start end if there is one, else the first end end. *n, the
// edges and the two flags are cleared first, so they are defined even on failure.
int kv_vtx_query(KV_TEDL_CHAIN* c, int vid, KV_FACE* face, int* n, KV_TEDGE** arr, KV_TEDGE** lev,
                 int* singular, int* seam, int* status)
{
    *n = 0;
    *arr = *lev = nullptr;
    *singular = *seam = 0;
    if (!c) return fail_tl(7745, 1, status);
    bool haveS = false, haveE = false;
    KV_TEDGE* sOte = nullptr;
    KV_TEDGE* eOte = nullptr;
    double sT = 0, eT = 0;
    for (KV_TEDL_CHAIN* ch = c; ch; ch = ch->next) {
        if (!ch->first || !ch->last) return fail_tl(7745, 2, status);
        if (ch->first->V_id0 == vid) {
            ++*n;
            if (!haveS) {
                haveS = true;
                end_ote_tl(ch->first, 0, &sOte, &sT);
            }
        }
        if (ch->last->V_id1 == vid) {
            ++*n;
            if (!haveE) {
                haveE = true;
                end_ote_tl(ch->last, 1, &eOte, &eT);
            }
        }
    }
    const int flip = face ? face->flipnorm : 0;
    if (haveS) {
        bnd_pair_tl(sOte, sT, flip, false, arr, lev);
    } else if (haveE) {
        bnd_pair_tl(eOte, eT, flip, false, arr, lev);
    }
    *singular = singular_tl(*arr) || singular_tl(*lev) ? 1 : 0;
    KV_SURFACE* srf = face ? face->srf : nullptr;
    double dom[4], uv[2], pd[2];
    // The end point of the arriving edge stands for the vertex in (u, v). When a domain or the
    // evaluation cannot be had, *seam stays 0 and no error is raised. The surface domain is laid
    // out as u min, v min, u max, v max.
    if (*arr && (*arr)->pedge && srf && (srf->formu > 0 || srf->formv > 0) &&
        kv_domain(srf, dom) == 0 && kv_domain((*arr)->pedge, pd) == 0 &&
        kv_eval1_0(pd[1], (*arr)->pedge, uv) == 0) {
        // Two bits are added up: 1 for a vertex on a u limit, 2 for one on a v limit. With both
        // forms above 0 and a domain of 0..4 by 0..1, a vertex at (4, 0.5) gives 1 and one at (0,
        // 1) gives 3.
        if (srf->formu > 0 && (near_tl(uv[0], dom[0]) || near_tl(uv[0], dom[2]))) *seam += 1;
        if (srf->formv > 0 && (near_tl(uv[1], dom[1]) || near_tl(uv[1], dom[3]))) *seam += 2;
    }
    return 0;
}

// Appends b's records to a's and frees one of the two chain headers. The result is the address of
// the freed header, for comparison only. Null means that no header was freed: either an input was
// missing or a chain was closed on itself.
KV_TEDL_CHAIN* kv_chain_join(KV_TEDL_CHAIN* a, KV_TEDL_CHAIN* b, KV_TEDL_CHAIN* current,
                             KV_TEDL_CHAIN** head)
{
    if (!a || !b || !a->last || !b->first) return nullptr;
    KV_TEDL* la = a->last;
    KV_TEDL* fb = b->first;
    if (la->te && fb->te) {
        la->te->next = fb->te;
        fb->te->prev = la->te;
    }
    la->next = fb;
    fb->prev = la;
    // The joint is now inside a chain, so neither side may keep a boundary edge as if the chain
    // ended there.
    la->ote1 = nullptr;
    fb->ote0 = nullptr;
    // A chain joined to itself becomes a closed loop of records (last->next is first). Its header,
    // first and last stay as they are.
    if (a == b) return nullptr;
    KV_TEDL_CHAIN* gone = nullptr;
    // The chain the caller is walking on must survive. If a is current it takes over b's last; in
    // all other cases b survives and takes over a's first.
    if (a != current) {
        b->first = a->first;
        gone = a;
    } else {
        a->last = b->last;
        gone = b;
    }
    if (gone->prev) gone->prev->next = gone->next;
    if (gone->next) gone->next->prev = gone->prev;
    // The list head must be moved on before the header is freed, or the face's chain list would
    // start at freed memory.
    if (head && *head == gone) *head = gone->next;
    KV_TEDL_CHAIN* addr = gone;
    kv_free(&gone, sizeof(KV_TEDL_CHAIN));
    return addr;
}

// Tells where the direction of x lies in the sector from y to z: 1 strictly inside, 0 outside, -1
// along y, -2 along z, -3 along both. A failure gives 99, a value apart from all of these, because
// negative results are ordinary ties here.
int kv_vtx_end_order(KV_VTX_END* x, KV_VTX_END* y, KV_VTX_END* z, int* status)
{
    double tx = 0, ty = 0, tz = 0;
    KV_OB* cx = end_crv_tl(x, &tx);
    KV_OB* cy = end_crv_tl(y, &ty);
    KV_OB* cz = end_crv_tl(z, &tz);
    int tie2 = 0, tie3 = 0, code = 0;
    const int r = cx && cy && cz
                      ? kv_tan_sector_test(x->end == 1, nullptr, 0, tx, cx, y->end == 0, ty, cy,
                                           z->end == 1, tz, cz, &tie2, &tie3, &code)
                      : -1;
    if (r < 0) {
        fail_tl(7740, 1, status);
        return 99;
    }
    if (r == 0) return 0;
    if (tie2 && tie3) return -3;
    if (tie2) return -1;
    if (tie3) return -2;
    return 1;
}

// Chooses the end at which the sorted ring is to be opened: the first one after the arriving edge.
// kv_vtx_join_end_pairs reads the ring from there, so a wrong choice would shift every pair by
// one.
KV_VTX_END* kv_vtx_first_end(int n, KV_VTX_END* ring, KV_TEDGE* arr, int* status)
{
    if (n < 2 || !ring) return ring;
    // Without a boundary the pairs only have to begin with an end end, as each pair is an end end
    // followed by a start end.
    if (!arr) return ring->end == 1 ? ring : ring->next;
    KV_VTX_END* e = ring;
    for (int i = 0; i < n; ++i, e = e->next) {
        KV_TEDL* d = tedl_of_tl(e);
        // An end with its eonf flag set settles the choice without any tangent test: an end end is
        // itself the first, a start end passes the place on to its successor.
        if (d && (e->end ? d->eonf1 : d->eonf0) != 0) return e->end ? e : e->next;
    }
    double ta[2] = {0, 0};
    KV_OB* ca = arr->pedge;
    if (!ca || kv_domain(ca, ta) != 0) {
        fail_tl(7741, 1, status);
        return nullptr;
    }
    KV_VTX_END* cur = ring;
    int tie2 = 0, tie3 = 0;
    // Goes once round the ring, testing whether the arriving edge's direction at its end knot
    // falls between cur and its successor.
    for (int i = 0; i < n; ++i, cur = cur->next) {
        KV_VTX_END* nxt = cur->next;
        double t2 = 0, t3 = 0;
        KV_OB* c2 = end_crv_tl(cur, &t2);
        KV_OB* c3 = end_crv_tl(nxt, &t3);
        int code = 0;
        const int r = c2 && c3 ? kv_tan_sector_test(1, nullptr, 0, ta[1], ca, cur->end == 0, t2, c2,
                                                    nxt->end == 1, t3, c3, &tie2, &tie3, &code)
                               : -1;
        if (r < 0) {
            fail_tl(7741, 1, status);
            return nullptr;
        }
        if (r == 0) continue;
        // The edge lies strictly between the two, so the successor is the first end after it.
        if (!tie2 && !tie3) return nxt;
        // A tie with just one neighbour is accepted only when that neighbour is an end end; a
        // start end there ends the search and is reported below.
        if (tie2 && !tie3) {
            if (cur->end != 1) break;
            return cur;
        }
        if (tie3 && !tie2) {
            if (nxt->end != 1) break;
            return nxt;
        }
        // Both of the only two ends run along the edge. The start end goes first, so that the
        // joining step can give it the arriving edge and leave the end end for the leaving one.
        if (n == 2) return cur->end == 1 ? nxt : cur;
        break;
    }
    if (!(tie2 && tie3)) {
        fail_tl(7741, tie2 || tie3 ? 2 : 3, status);
        return nullptr;
    }
    return cur->end == 1 ? cur->prev : cur;
}

// Insertion sort of the ends by direction around the vertex, followed by a turn of the ring to its
// first end. Two ends need no sorting, since any two are in cyclic order. *ring changes only on
// success, but the links may be reordered before a failure; all elements remain in the ring, so
// the caller can still free it.
int kv_vtx_sort_ends(int n, KV_VTX_END** ring, KV_TEDGE* arr, int* status)
{
    if (n < 2 || !ring || !*ring) return 0;
    KV_VTX_END* head = *ring;
    for (int k = 2; k < n; ++k) {
        KV_VTX_END* last = head;
        for (int i = 1; i < k; ++i) last = last->next;
        // The first k elements are in order and x is the next one to place. With n = 4, k = 2
        // places the third end and k = 3 the fourth.
        KV_VTX_END* x = last->next;
        KV_VTX_END* y = head;
        // Only the k - 1 sectors between ordered neighbours are tried. If none holds x, it belongs
        // in the remaining sector from the last ordered end back to the head, which is where it
        // already stands.
        for (int i = 0; i + 1 < k; ++i, y = y->next) {
            KV_VTX_END* z = y->next;
            const int r = kv_vtx_end_order(x, y, z, status);
            if (r == 99) return fail_tl(7737, 1, status);
            if (r == 0) continue;
            // Ends with the same direction are kept with start ends before end ends. An end end
            // along y therefore goes after y, and a start end along z goes before z; both places
            // are between y and z.
            if (r == 1 || (r == -1 && x->end == 1) || (r == -2 && x->end == 0)) {
                unlink_tl(x);
                insert_after_tl(y, x);  // between y and z
            } else if (r == -2) {
                unlink_tl(x);
                insert_after_tl(z, x);
            } else if (r == -3) {
                if (y->end == 1) {
                    if (y == head) head = z;
                    unlink_tl(y);
                    insert_after_tl(z, y);
                }
            }
            // r == -1 with a start end: before y; y == head leaves x after
            // the last ordered end, which is the same place in the cycle.
            else if (y != head) {
                unlink_tl(x);
                insert_after_tl(y->prev, x);
            }
            break;
        }
    }
    KV_VTX_END* first = kv_vtx_first_end(n, head, arr, status);
    if (!first) return fail_tl(7737, 2, status);
    *ring = first;
    return 0;
}

// Expects the ring as kv_vtx_sort_ends leaves it. The outermost ends may go to the boundary, and
// what remains is joined in neighbouring pairs. Example with both edges: start, end, start, end.
// The first takes arr, the last takes lev, and the middle two are joined.
int kv_vtx_join_end_pairs(KV_VTX_END* ring, KV_TEDGE* arr, KV_TEDGE* lev, KV_TEDL_CHAIN* current,
                          KV_TEDL_CHAIN** head, KV_VTX_END* also, int* status)
{
    if (!ring) return 0;
    KV_VTX_END* lo = ring;
    KV_VTX_END* hi = ring->prev;
    int rest = count_tl(ring);
    // A start end next to the arriving edge has no end end before it to continue, so its chain
    // begins at the boundary and it leaves the pairing.
    if (arr && lo->end == 0) {
        lo->chain->first->ote0 = arr;
        lo = lo->next;
        --rest;
    }
    if (lev && rest > 0 && hi->end == 1) {
        hi->chain->last->ote1 = lev;
        --rest;
    }
    if (rest % 2 != 0) return fail_tl(7738, 1, status);
    KV_VTX_END* e = lo;
    // All pairs are checked before the first join, so a wrong sequence is reported while the
    // chains are still separate.
    for (int i = 0; i < rest; i += 2, e = e->next->next)
        if (e->end != 1 || e->next->end != 0) return fail_tl(7738, 1, status);
    e = lo;
    for (int i = 0; i < rest; i += 2, e = e->next->next) {
        KV_TEDL_CHAIN* a = e->chain;
        KV_TEDL_CHAIN* b = e->next->chain;
        KV_TEDL_CHAIN* gone = kv_chain_join(a, b, current, head);
        if (!gone) continue;
        // One header is freed by now, so the survivor is found by comparing addresses as integers.
        const uintptr_t g = reinterpret_cast<uintptr_t>(gone);
        KV_TEDL_CHAIN* keep = g == reinterpret_cast<uintptr_t>(a) ? b : a;
        // Other elements may still name the freed chain, for instance through its other end at the
        // same vertex. Both rings are corrected before the next pair is read.
        redirect_tl(ring, g, keep);
        redirect_tl(also, g, keep);
    }
    return 0;
}

int kv_vtx_pair_ends(KV_TEDL_CHAIN* c, int end, int vid, int n, KV_TEDGE* arr, KV_TEDGE* lev,
                     KV_TEDL_CHAIN** head, int* status)
{
    // Two ends and no boundary leave only one possible pair, so no directions need comparing.
    if (n == 2 && !arr) {
        KV_TEDL_CHAIN* partner = nullptr;
        if (c->first->V_id0 == vid && c->last->V_id1 == vid) {
            partner = c;
        } else {
            // Looking after c is enough, as n was counted from c onward and c alone does not hold
            // both ends.
            for (KV_TEDL_CHAIN* ch = c->next; ch && !partner; ch = ch->next)
                if (at_vtx_tl(ch, 0, vid) || at_vtx_tl(ch, 1, vid)) partner = ch;
        }
        // The partner must bring the other kind of end.
        if (!partner || !at_vtx_tl(partner, end ? 0 : 1, vid)) return fail_tl(7734, 4, status);
        // c is passed as the current chain in either order, so it survives and the caller's walk
        // can go on from it.
        if (end) {
            kv_chain_join(c, partner, c, head);
        } else {
            kv_chain_join(partner, c, c, head);
        }
        return 0;
    }
    KV_VTX_END* ring = nullptr;
    // The count must equal the one from kv_vtx_query; a different number, or the -1 of a heap
    // failure, stops the pairing before anything is linked.
    if (collect_tl(c, vid, &ring) != n) {
        free_ring_tl(&ring);
        return fail_tl(7734, 1, status);
    }
    int r = 0;
    if (kv_vtx_sort_ends(n, &ring, arr, status) != 0) {
        r = fail_tl(7734, 2, status);
    } else if (kv_vtx_join_end_pairs(ring, arr, lev, c, head, nullptr, status) != 0) {
        r = fail_tl(7734, 3, status);
    }
    free_ring_tl(&ring);
    return r;
}

// Sorts and joins the ends that lie on one side of a seam. count must be the length of the group's
// ring. The joins also correct all, so that the groups handled later see the surviving chains.
int kv_vtx_seam_side_ends(KV_VTX_END* group, int count, KV_FACE* face, KV_TEDL_CHAIN* current,
                          KV_TEDL_CHAIN** head, KV_VTX_END* all, int* status)
{
    KV_TEDGE* arr = nullptr;
    KV_TEDGE* lev = nullptr;
    const int flip = face ? face->flipnorm : 0;
    KV_VTX_END* e = group;
    // The first end that has a crossed edge supplies the boundary for the whole group. Neighbours
    // without a 3-D curve are passed over here.
    for (int i = 0; i < count && !arr && !lev; ++i, e = e->next) {
        KV_TEDGE* ote = nullptr;
        double t = 0;
        end_ote_tl(tedl_of_tl(e), e->end, &ote, &t);
        bnd_pair_tl(ote, t, flip, true, &arr, &lev);
    }
    // Sorting moves only this function's copy of group. The caller's pointer still names an
    // element of the same ring and can be used to free it.
    if (kv_vtx_sort_ends(count, &group, arr, status) != 0) return fail_tl(7735, 2, status);
    if (kv_vtx_join_end_pairs(group, arr, lev, current, head, all, status) != 0)
        return fail_tl(7735, 3, status);
    return 0;
}

// On a seam one vertex has several places in (u, v), and an end may only be joined to ends at its
// own place. The ends are therefore divided by side of the domain and each group is paired by
// itself: two groups for one seam direction, four where both meet.
int kv_vtx_pair_seam_ends(KV_TEDL_CHAIN* c, int vid, int s, KV_FACE* face, KV_TEDL_CHAIN** head,
                          int* status)
{
    KV_VTX_END* all = nullptr;
    double dom[4];
    const int n = collect_tl(c, vid, &all);
    if (n < 0 || !face || !face->srf || kv_domain(face->srf, dom) != 0) {
        free_ring_tl(&all);
        return fail_tl(7735, 1, status);
    }
    // Side of each end: bit 0 the u side (max when set), bit 1 the v side.
    const int groups = s == 3 ? 4 : 2;
    int r = 0;
    for (int g = 0; g < groups && r == 0; ++g) {
        KV_VTX_END* group = nullptr;
        int count = 0;
        KV_VTX_END* e = all;
        for (int i = 0; i < n; ++i, e = e->next) {
            if (!at_vtx_tl(e->chain, e->end, vid)) continue;  // joined by an earlier group
            double uv[2];
            if (!end_uv_tl(e, uv)) {
                r = fail_tl(7735, 1, status);
                break;
            }
            const bool u0 = near_tl(uv[0], dom[0]), u1 = near_tl(uv[0], dom[2]);
            const bool v0 = near_tl(uv[1], dom[1]), v1 = near_tl(uv[1], dom[3]);
            bool in = false;
            if (s == 1) in = g == 0 ? u0 : u1;
            if (s == 2) in = g == 0 ? v0 : v1;
            // Bit 0 of g selects the u limit and bit 1 the v limit: g = 2 collects the ends at u
            // min, v max.
            if (s == 3) in = ((g & 1) ? u1 : u0) && ((g & 2) ? v1 : v0);
            if (!in) continue;
            if (!push_tl(&group, e->end, e->chain)) {
                r = fail_tl(7735, 1, status);
                break;
            }
            ++count;
        }
        if (r == 0 && count > 0) r = kv_vtx_seam_side_ends(group, count, face, c, head, all, status);
        free_ring_tl(&group);
    }
    free_ring_tl(&all);
    return r;
}

// Counts the ends at vid whose crossed edge is ote, from c onward. At a pole each end must have
// such an edge; one without it is a failure.
int kv_pole_end_match(KV_TEDL_CHAIN* c, int vid, KV_TEDGE* ote, int* k, int* status)
{
    *k = 0;
    for (KV_TEDL_CHAIN* ch = c; ch; ch = ch->next) {
        if (!ch->first || !ch->last) return fail_tl(7793, 1, status);
        for (int end = 0; end < 2; ++end) {
            if (!at_vtx_tl(ch, end, vid)) continue;
            KV_TEDL* d = end ? ch->last : ch->first;
            KV_TEDGE* o = end ? d->ote1 : d->ote0;
            if (!o) return fail_tl(7793, 2, status);
            if (o == ote) ++*k;
        }
    }
    return 0;
}

// Collects what the pairing needs for one end: its boundary neighbours, its (u, v) point and the
// number of ends that share its edge. It changes no chain, so all ends can be queried first.
int kv_pole_end_query(KV_TEDL_CHAIN* c, KV_TEDL_CHAIN* ch, int end, int vid, KV_FACE* face,
                      KV_TEDGE** arr, KV_TEDGE** lev, double* uv, int* k, int* status)
{
    *arr = *lev = nullptr;
    *k = 0;
    if (!ch) return fail_tl(7792, 1, status);
    if (!ch->first || !ch->last) return fail_tl(7792, 2, status);
    KV_TEDGE* ote = nullptr;
    double t = 0;
    end_ote_tl(end ? ch->last : ch->first, end, &ote, &t);
    if (!ote) return fail_tl(7792, 3, status);
    bnd_pair_tl(ote, t, face ? face->flipnorm : 0, false, arr, lev);
    // A temporary element outside any ring, made only so that end_uv_tl can be used.
    const KV_VTX_END e{nullptr, nullptr, end, ch};
    if (!end_uv_tl(&e, uv)) return fail_tl(7792, 2, status);
    if (kv_pole_end_match(c, vid, ote, k, status) != 0) return fail_tl(7792, 4, status);
    return 0;
}

// Gathers the ends recorded on one edge and pairs them like an ordinary vertex. otes runs parallel
// to all, one entry per element in ring order, so the order of all must not change between filling
// and use.
int kv_vtx_pair_pole_group(int k, KV_TEDGE* ote, KV_TEDGE* arr, KV_TEDGE* lev, int vid,
                           KV_VTX_END* all, KV_TEDGE* const* otes, KV_TEDL_CHAIN* current,
                           KV_TEDL_CHAIN** head, int* status)
{
    KV_VTX_END* ring = nullptr;
    int count = 0;
    KV_VTX_END* e = all;
    const int n = count_tl(all);
    for (int i = 0; i < n; ++i, e = e->next) {
        if (otes[i] != ote || !at_vtx_tl(e->chain, e->end, vid)) continue;
        if (!push_tl(&ring, e->end, e->chain)) {
            free_ring_tl(&ring);
            return fail_tl(7790, 1, status);
        }
        ++count;
    }
    int r = 0;
    // k was counted before any linking. If fewer ends are found now, some have been joined
    // elsewhere and the group is refused.
    if (count != k) {
        r = fail_tl(7790, 2, status);
    } else if (kv_vtx_sort_ends(k, &ring, arr, status) != 0) {
        r = fail_tl(7790, 3, status);
    } else if (kv_vtx_join_end_pairs(ring, arr, lev, current, head, all, status) != 0) {
        r = fail_tl(7790, 4, status);
    }
    free_ring_tl(&ring);
    return r;
}

int kv_vtx_pair_pole_ends(KV_TEDL_CHAIN* c, int vid, KV_FACE* face, KV_TEDL_CHAIN** head,
                          int* status)
{
    // Every end is queried before any is linked: a linked end's new ote
    // would otherwise be matched with the ends queried after it.
    struct PoleEndTl {
        KV_TEDGE* arr;
        KV_TEDGE* lev;
        KV_TEDGE* ote;
        double uv[2];
        int k;
    };
    KV_VTX_END* all = nullptr;
    const int n = collect_tl(c, vid, &all);
    auto* info = n > 0 ? static_cast<PoleEndTl*>(kv_alloc_zero(n, sizeof(PoleEndTl))) : nullptr;
    auto* otes = n > 0 ? static_cast<KV_TEDGE**>(kv_alloc_zero(n, sizeof(KV_TEDGE*))) : nullptr;
    int r = 0;
    if (n < 0 || (n > 0 && (!info || !otes))) r = fail_tl(7733, 1, status);
    KV_VTX_END* e = all;
    for (int i = 0; i < n && r == 0; ++i, e = e->next) {
        PoleEndTl& q = info[i];
        if (kv_pole_end_query(c, e->chain, e->end, vid, face, &q.arr, &q.lev, q.uv, &q.k, status) !=
            0) {
            r = fail_tl(7733, 1, status);
            break;
        }
        KV_TEDL* d = tedl_of_tl(e);
        // The crossed edge is noted now, because linking overwrites ote0 and ote1 in the records.
        q.ote = otes[i] = e->end ? d->ote1 : d->ote0;
    }
    PtNodeTl* done = nullptr;
    e = all;
    for (int i = 0; i < n && r == 0; ++i, e = e->next) {
        const PoleEndTl& q = info[i];
        if (!at_vtx_tl(e->chain, e->end, vid)) continue;  // joined in a group
        if (pt_known_tl(done, q.uv)) continue;
        // A lone end on its edge has no partner, so it goes to the boundary: an end end runs on
        // into the leaving edge, a start end comes from the arriving one.
        if (q.k == 1) {
            KV_TEDL* d = tedl_of_tl(e);
            KV_TEDGE* to = e->end ? q.lev : q.arr;
            if (!d) {
                r = fail_tl(7733, 2, status);
            } else if (!to) {
                r = fail_tl(7733, 3, status);
            } else if (e->end) {
                d->ote1 = to;
            } else {
                d->ote0 = to;
            }
            continue;
        }
        // The point is noted before the group is linked, so the group's other ends at the same (u,
        // v) are skipped when the loop reaches them.
        if (!pt_add_tl(&done, q.uv) ||
            kv_vtx_pair_pole_group(q.k, q.ote, q.arr, q.lev, vid, all, otes, c, head, status) != 0)
            r = fail_tl(7733, 4, status);
    }
    pt_free_tl(&done);
    kv_free(&info, sizeof(PoleEndTl));
    kv_free(&otes, sizeof(KV_TEDGE*));
    free_ring_tl(&all);
    return r;
}

namespace {

// Chain ends of one face that meet at one point under different ids (the
// point found on two routes, as where two branches of a curve cross at a
// tangency of the surfaces) are one vertex: the larger id takes the
// smaller (the same on either operand's faces).  Ends within the fine
// tolerance of each other in space and at one place in (u, v).
void unify_ids_tl(KV_FACE_TEDLS* rec)
{
    KV_SURFACE* srf = rec->face ? rec->face->srf : nullptr;
    if (!srf) return;
    double fine = 0.001, dom[4];
    kv_get_tol_fine(&fine);
    if (kv_domain(srf, dom) != 0) return;
    struct EndTl {
        KV_TEDL* d;
        int end;
        double P[3], uv[2];
    };
    std::vector<EndTl> ends;
    for (KV_TEDL_CHAIN* ch = rec->chains; ch; ch = ch->next)
        for (int end = 0; end < 2; ++end) {
            const KV_VTX_END x{nullptr, nullptr, end, ch};
            double uv[2];
            EndTl e{end ? ch->last : ch->first, end, {0, 0, 0}, {0, 0}};
            // An end that cannot be evaluated is left out and keeps its own id.
            if (e.d && end_uv_tl(&x, uv) && kv_eval2_0(uv[0], uv[1], srf, e.P) >= 0) {
                e.uv[0] = uv[0], e.uv[1] = uv[1];
                ends.push_back(e);
            }
        }
    // Gives a reference into the record, so assigning to it renames the end itself.
    auto id = [](EndTl& e) -> int32_t& { return e.end ? e.d->V_id1 : e.d->V_id0; };
    for (size_t i = 0; i < ends.size(); ++i)
        for (size_t j = i + 1; j < ends.size(); ++j) {
            // The ids are read again for each pair, since an earlier merge may have changed them.
            const int32_t a = id(ends[i]), b = id(ends[j]);
            if (a == b || kv_v_dist(ends[i].P, ends[j].P, 3) > fine) continue;
            // Across a seam one point has two (u, v): the seam's sides are
            // the vertex's business.
            bool apart = false;
            // The allowed difference follows the width of the domain: 1e-6 of it, so 2e-6 for a
            // parameter running from 0 to 2.
            for (int k = 0; k < 2; ++k)
                apart |= std::fabs(ends[i].uv[k] - ends[j].uv[k]) > 1e-6 * (dom[k + 2] - dom[k]);
            if (apart) continue;
            const int32_t keep = std::min(a, b), gone = std::max(a, b);
            // Every end with the larger id is renamed, not just the two compared, or the vertex
            // would be split. With 4 and 9 merged, all ends at 9 become 4.
            for (EndTl& e : ends)
                if (id(e) == gone) id(e) = keep;
        }
}

}  // namespace

// Links the chain ends of each face in the circular list of records and returns the status. A
// status already set on entry stops it before any work, and the first failure ends the walk over
// all faces.
int kv_tedl_link_ends(KV_FACE_TEDLS** recs, int* unmatched, int* status)
{
    int local = 0;
    if (!status) status = &local;
    int uLocal = 0;
    if (!unmatched) unmatched = &uLocal;
    // *unmatched is read before it is cleared: a positive value on entry asks for ends without a
    // boundary to be counted, otherwise such an end is an error.
    const bool counting = *unmatched > 0;
    *unmatched = 0;
    if (!recs || !*recs || *status) return *status;
    KV_FACE_TEDLS* rec = *recs;
    do {
        KV_FACE* face = rec->face;
        IdNodeTl* handled = nullptr;
        unify_ids_tl(rec);
        for (KV_TEDL_CHAIN* c = rec->chains; c && !*status; c = c->next) {
            for (int end = 0; end < 2 && !*status; ++end) {
                // Repeats for the same end of c, because a join moves that end to the far end of
                // the chain taken over, which may need linking in turn.
                for (;;) {
                    KV_TEDL* d = end ? c->last : c->first;
                    if (!d) {
                        fail_tl(7732, 1, status);
                        break;
                    }
                    const int vid = end ? d->V_id1 : d->V_id0;
                    if (id_known_tl(handled, vid)) break;
                    int n = 0, singular = 0, seam = 0;
                    KV_TEDGE* arr = nullptr;
                    KV_TEDGE* lev = nullptr;
                    if (kv_vtx_query(c, vid, face, &n, &arr, &lev, &singular, &seam, status) != 0) {
                        fail_tl(7732, 2, status);
                        break;
                    }
                    // A vertex with several ends is dealt with as a whole in one pass, so its id
                    // is noted and its other ends are skipped later. A single end needs no note.
                    if (n > 1 && !id_add_tl(&handled, vid)) {
                        fail_tl(7732, 2, status);
                        break;
                    }
                    if (n == 1) {
                        if (arr && lev) {
                            if (end) {
                                d->ote1 = lev;
                            } else {
                                d->ote0 = arr;
                            }
                        } else if (counting) {
                            ++*unmatched;
                        } else {
                            fail_tl(7732, 4, status);
                        }
                        break;
                    }
                    // The pole case is tested before the seam case, as a vertex can be both and
                    // its ends must then be grouped by singular edge.
                    if (singular) {
                        if (kv_vtx_pair_pole_ends(c, vid, face, &rec->chains, status) != 0)
                            fail_tl(7732, 3, status);
                    } else if (seam) {
                        if (kv_vtx_pair_seam_ends(c, vid, seam, face, &rec->chains, status) != 0)
                            fail_tl(7732, 5, status);
                    } else if (kv_vtx_pair_ends(c, end, vid, n, arr, lev, &rec->chains, status) !=
                               0) {
                        fail_tl(7732, 6, status);
                    }
                    if (*status) break;
                    // Joined to another chain: the end now lies elsewhere.
                    KV_TEDL* now = end ? c->last : c->first;
                    // An end still at vid was given a boundary edge or closed onto its own chain,
                    // so nothing is left to follow.
                    if (!now || (end ? now->V_id1 : now->V_id0) == vid) break;
                }
            }
        }
        // Ids are handled per face, so the list is dropped before the next record, and also after
        // a failure.
        id_free_tl(&handled);
        rec = rec->next;
    } while (!*status && rec && rec != *recs);
    return *status;
}
