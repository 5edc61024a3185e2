// kv_tefxd.cpp: trimmed-edge/face meeting records and their holder.
#include "kv/intersect/face/kv_tefxd.h"

#include <cmath>

#include "kv/construct/kv_err_hook.h"
#include "kv/intersect/analytic/kv_xss_sing.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_access.h"

namespace {

// The storage behind the unset `bte` marker.
char tefxd_unset_cell;

// Linking before the first node of a ring puts n at its tail, since the rings are circular. The
// caller's own pointer to the first node is not changed, so a caller that wants n first must move
// that pointer itself.
template <class T> void tefxd_link_before(T* n, T* ring)
{
    if (!ring) {
        n->next = n->prev = n;
        return;
    }
    n->next = ring;
    n->prev = ring->prev;
    ring->prev->next = n;
    ring->prev = n;
}

// Closes the gap around n and leaves n as a ring of one. A null next, as zeroed storage has,
// counts as unlinked. A holder that points at n as its first node must be moved on by the caller.
template <class T> void tefxd_unlink(T* n)
{
    if (n->next && n->next != n) {
        n->next->prev = n->prev;
        n->prev->next = n->next;
    }
    n->next = n->prev = n;
}

// Splices ring b in at the end of ring *a (an empty *a takes b).
template <class T> void tefxd_join(T** a, T* b)
{
    if (!b) return;
    if (!*a) {
        *a = b;
        return;
    }
    // Both tails are read before any link changes, because the writes below overwrite the prev
    // pointers they come from. Rings A1 A2 and B1 B2 become A1 A2 B1 B2.
    T* alast = (*a)->prev;
    T* blast = b->prev;
    alast->next = b;
    b->prev = alast;
    blast->next = *a;
    (*a)->prev = blast;
}

// The edge's domain on its 3-D curve (its twin's), else on its p-curve.
bool tefxd_te_domain(KV_TEDGE* te, double* d)
{
    if (!te) return false;
    KV_OB* c = kv_te_edge(te);
    if (!c) c = te->pedge;
    return c && kv_domain(c, d) == 0;
}

bool tefxd_on_edge(const KV_TEFXD_HIT* h)
{
    // The unset marker is not null, so a null test alone would let it through and it would then be
    // read as an edge.
    return h && h->bte && h->bte != kv_tefxd_bte_unset();
}

// The key under which an edge's records are grouped.
KV_TEDGE* tefxd_group_key(KV_TEDGE* te)
{
    // Maps an edge without its own 3-D curve to its twin, so that records found from either side
    // land in one group.
    return te && !te->edge && te->twin ? te->twin : te;
}

}  // namespace

KV_TEDGE* kv_tefxd_bte_unset()
{
    return reinterpret_cast<KV_TEDGE*>(&tefxd_unset_cell);
}

KV_TEFXD_HEAD* kv_bld_tefxd_head(KV_TEFXD_GROUP* ring)
{
    KV_TEFXD_HEAD* h = static_cast<KV_TEFXD_HEAD*>(kv_alloc_zero(1, sizeof(KV_TEFXD_HEAD)));
    if (h) h->groups = ring;
    return h;
}

int kv_free_tefxd(KV_TEFXD_HEAD** head)
{
    if (!head || !*head) return 0;
    KV_TEFXD_GROUP* first = (*head)->groups;
    if (first) {
        // Frees the node after the first until the first is alone. The loop ends because
        // kv_free_tefxd_group unlinks what it frees, which moves first->next on.
        while (first->next && first->next != first) {
            KV_TEFXD_GROUP* g = first->next;
            kv_free_tefxd_group(&g);
        }
        kv_free_tefxd_group(&first);
    }
    kv_free(head, sizeof(KV_TEFXD_HEAD));
    return 0;
}

KV_TEFXD_GROUP* kv_bld_tefxd_group(KV_TEFXD_GROUP* ring, KV_TEDGE* te, KV_TEFXD* recs)
{
    KV_TEFXD_GROUP* g = static_cast<KV_TEFXD_GROUP*>(kv_alloc_zero(1, sizeof(KV_TEFXD_GROUP)));
    if (!g) return nullptr;
    g->te = te;
    // The group now owns the record ring and releases it in kv_free_tefxd_group; the edge is only
    // referred to.
    g->recs = recs;
    tefxd_link_before(g, ring);
    return g;
}

// The holder's pointer to its first group is not adjusted here, so freeing that group on its own
// needs the caller to move the pointer beforehand.
int kv_free_tefxd_group(KV_TEFXD_GROUP** group)
{
    if (!group || !*group) return 0;
    kv_free_tefxd_ring(&(*group)->recs);
    tefxd_unlink(*group);
    kv_free(group, sizeof(KV_TEFXD_GROUP));
    return 0;
}

KV_TEFXD* kv_bld_tefxd(KV_TEFXD* ring, int id, const double* pt, const double* uvs, double t,
                       double t_pe, double t_pe_twin, KV_TEDGE* te_end, KV_TEFXD_HIT* hits)
{
    KV_TEFXD* r = static_cast<KV_TEFXD*>(kv_alloc_zero(1, sizeof(KV_TEFXD)));
    if (!r) return nullptr;
    r->id = id;
    for (int c = 0; c < 3; ++c) r->pt[c] = pt ? pt[c] : 1e20;
    for (int c = 0; c < 2; ++c) {
        r->uv[c] = uvs ? uvs[c] : 1e20;
        r->uv_twin[c] = uvs ? uvs[2 + c] : 1e20;
    }
    r->t = t;
    r->t_pe = t_pe;
    r->t_pe_twin = t_pe_twin;
    r->te_end = te_end;
    r->hits = hits;
    tefxd_link_before(r, ring);
    return r;
}

// Releases what the record owns, its singular point and its hits, and then the record. A group
// whose recs points at this record must be moved on first, as this routine does not know the
// group.
KV_TEFXD* kv_free_tefxd_rec(KV_TEFXD** rec)
{
    if (!rec || !*rec) return nullptr;
    KV_TEFXD* r = *rec;
    if (r->sing) kv_free_sing_pt(&r->sing);
    KV_TEFXD_HIT* h = r->hits;
    if (h) {
        while (h->next && h->next != h) {
            KV_TEFXD_HIT* o = h->next;
            kv_free_tefxd_hit(&o);
        }
        kv_free_tefxd_hit(&h);
    }
    r->hits = nullptr;
    tefxd_unlink(r);
    kv_free(rec, sizeof(KV_TEFXD));
    return nullptr;
}

int kv_free_tefxd_ring(KV_TEFXD** ring)
{
    if (!ring || !*ring) return 0;
    KV_TEFXD* first = *ring;
    while (first->next && first->next != first) {
        KV_TEFXD* r = first->next;
        kv_free_tefxd_rec(&r);
    }
    kv_free_tefxd_rec(&first);
    *ring = nullptr;
    return 0;
}

KV_TEFXD_HIT* kv_bld_tefxd_hit(KV_TEFXD_HIT* ring, KV_FACE* face, const double* uv, const int* tan,
                               const int* side, KV_TEDGE* bte, double bte_t)
{
    KV_TEFXD_HIT* h = static_cast<KV_TEFXD_HIT*>(kv_alloc_zero(1, sizeof(KV_TEFXD_HIT)));
    if (!h) return nullptr;
    h->face = face;
    // Placeholders for values not yet known. A side of 100 matters later: kv_tefxd_merge_hits lets
    // any other hit's side replace it.
    h->uv[0] = uv ? uv[0] : 1e11;
    h->uv[1] = uv ? uv[1] : 1e11;
    h->tan_own = tan ? tan[0] : 11111;
    h->tan_twin = tan ? tan[1] : 11111;
    h->side0 = side ? side[0] : 100;
    h->side1 = side ? side[1] : 100;
    h->bte = bte;
    h->bte_t = bte_t;
    tefxd_link_before(h, ring);
    return h;
}

KV_TEFXD_HIT* kv_free_tefxd_hit(KV_TEFXD_HIT** hit)
{
    if (!hit || !*hit) return nullptr;
    tefxd_unlink(*hit);
    kv_free(hit, sizeof(KV_TEFXD_HIT));
    return nullptr;
}

KV_TEFXD_GROUP* kv_tefxd_group_find(KV_TEDGE* te, KV_TEFXD_HEAD* holder)
{
    if (!te || !holder || !holder->groups) return nullptr;
    // The twin mapping is done here but not in kv_tefxd_group_get, which takes the edge as given;
    // whoever calls that one must map the key first, as kv_tefxd_insert does.
    KV_TEDGE* key = tefxd_group_key(te);
    KV_TEFXD_GROUP* g = holder->groups;
    do {
        if (g->te == key) return g;
        g = g->next;
    } while (g != holder->groups);
    return nullptr;
}

KV_TEFXD_GROUP* kv_tefxd_group_get(KV_TEDGE* te, KV_TEFXD_HEAD* holder)
{
    if (!te || !holder) return nullptr;
    KV_TEFXD_GROUP* first = holder->groups;
    if (!first) return holder->groups = kv_bld_tefxd_group(nullptr, te, nullptr);
    KV_TEFXD_GROUP* g = first;
    do {
        if (g->te == te) return g;
        // Groups stand in ascending order of edge address, so the first larger address proves that
        // te has no group and marks where it belongs.
        if (g->te > te) break;
        g = g->next;
    } while (g != first);
    // g is the first group above te, or the head again when none is.
    KV_TEFXD_GROUP* made = kv_bld_tefxd_group(g, te, nullptr);
    // g equals first in two cases: te lies below every group, or the walk wrapped because te lies
    // above them all. Only in the former does the new group become the head; in the latter it
    // stays at the tail.
    if (made && g == first && te < first->te) holder->groups = made;
    return made;
}

void kv_tefxd_insert(KV_TEDGE* te, KV_TEFXD** ring, KV_TEFXD_HEAD* holder, int* status)
{
    if (status) *status = 0;
    if (!ring || !*ring) return;
    KV_TEFXD_GROUP* grp = kv_tefxd_group_get(tefxd_group_key(te), holder);
    if (!grp) {
        int local = 0;
        kv_error_hook(6896, 1, 904, 2, status ? status : &local);
        return;
    }
    // The fusing distance in t, a thousand times the base tolerance.
    const double d = 1000.0 * kv_tol_rel;
    KV_TEFXD* rest = *ring;
    *ring = nullptr;
    // cur is not reset between new records. Both rings ascend in t, so one pass over the group
    // serves the whole new ring; an unsorted new ring would put records in the wrong place.
    KV_TEFXD* cur = grp->recs;
    while (rest) {
        KV_TEFXD* n = rest;
        // The successor is read before n is unlinked, since unlinking points n at itself.
        rest = n->next != n ? n->next : nullptr;
        tefxd_unlink(n);
        if (!grp->recs) {
            grp->recs = n;
            cur = nullptr;  // past the end: the rest is appended
            continue;
        }
        bool placed = false;
        while (cur) {
            // With cur at 0.5, a new record at 0.3 goes in front of it, one at 0.50000001 is fused
            // with it, and one at 0.7 moves cur on.
            if (cur->t - n->t > d) {
                tefxd_link_before(n, cur);
                if (cur == grp->recs) grp->recs = n;
                placed = true;
                break;
            }
            if (std::fabs(cur->t - n->t) < d) {
                // When both records lie on boundary edges and the new one sits at an end of its
                // edge, the new position is taken over as the corner. The absolute value accepts
                // either end (-1 or 1) and rejects 2, the answer for no edge.
                if (n->hits && cur->hits && tefxd_on_edge(n->hits) && tefxd_on_edge(cur->hits) &&
                    std::abs(kv_te_param_cmp(n->hits->bte_t, n->hits->bte)) == 1) {
                    for (int c = 0; c < 3; ++c) {
                        cur->pt[c] = n->pt[c];
                        cur->V0[c] = n->V0[c];
                    }
                    cur->t = n->t;
                    cur->t_pe = n->t_pe;
                    cur->t_pe_twin = n->t_pe_twin;
                    // The old hits on boundary edges are moved to the nearer end of their edges to
                    // agree with the corner. On a domain 0 to 2, 1.9999 becomes 2. The new hits
                    // join only after this and keep their parameters.
                    KV_TEFXD_HIT* h = cur->hits;
                    do {
                        double dom[2];
                        if (tefxd_on_edge(h) && tefxd_te_domain(h->bte, dom))
                            h->bte_t = std::fabs(h->bte_t - dom[0]) <= std::fabs(h->bte_t - dom[1])
                                           ? dom[0]
                                           : dom[1];
                        h = h->next;
                    } while (h != cur->hits);
                }
                tefxd_join(&cur->hits, n->hits);
                // The hits now belong to cur; without this the release of n would free them too.
                n->hits = nullptr;
                kv_free_tefxd_rec(&n);
                placed = true;
                break;
            }
            cur = cur->next != grp->recs ? cur->next : nullptr;
        }
        if (!placed) tefxd_link_before(n, grp->recs);
    }
}

int kv_crv_param_cmp(double t, KV_OB* curve)
{
    double d[2];
    if (!curve || kv_domain(curve, d) != 0) return 2;
    // The start is tested first, so a domain shorter than the tolerance reports -1. A curve whose
    // domain cannot be read gives 2, like a null one.
    if (t <= d[0] + kv_tol_rel) return -1;
    if (t >= d[1] - kv_tol_rel) return 1;
    return 0;
}

int kv_te_param_cmp(double t, KV_TEDGE* te)
{
    if (!te) return 2;
    KV_OB* c = kv_te_edge(te);
    return kv_crv_param_cmp(t, c ? c : te->pedge);
}
