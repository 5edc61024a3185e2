// kv_ssi_util.cpp: pair register, trace points at side hits, hit spans and
// nearest-record searches of the marching surface-surface stages.
#include "kv/intersect/ssi/kv_ssi_util.h"

#include <cmath>
#include <initializer_list>

#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_srf_dir.h"
#include "kv/intersect/kv_ring_owner.h"
#include "kv/intersect/ssi/kv_srf_span_side.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/topology/kv_ring.h"
#include "kv/object/base/kv_vec.h"

namespace {

// a's corner after b's: u first, then v.
bool corner_after(const KV_SNODE* a, const KV_SNODE* b)
{
    // The comparison is strict and exact: a corner at (0.5, 0) is after (0.25, 0.75) because u
    // decides, and equal corners are not after each other.
    return *a->u > *b->u || (*a->u == *b->u && *a->v > *b->v);
}

// Links m before n (n in the ring *head); m becomes the head when n was.
template <class T> void link_before(T** head, T* n, T* m)
{
    // n->prev is read twice before it is overwritten last; setting it earlier would lose the node
    // that has to point to m.
    m->next = n;
    m->prev = n->prev;
    n->prev->next = m;
    n->prev = m;
    // In a ring, the place before the head is also the place after the tail, so without moving the
    // head m would count as the last node.
    if (n == *head) *head = m;
}

// The node of the ring whose patch is `patch`, else a new one made by make()
// linked in corner order; null when make() fails.
template <class T, class Make> T* find_or_insert(T** head, KV_SNODE* patch, Make make)
{
    // A match is decided by the patch pointer, not by the corner, so the walk goes on after an
    // insertion place is noted. With corners at u = 0, 1, 2 and a new patch at u = 1, `before` is
    // the node at 2 and the new node lands behind the existing 1.
    T* before = nullptr;
    if (*head) {
        T* n = *head;
        do {
            if (n->patch == patch) return n;
            if (!before && corner_after(n->patch, patch)) before = n;
            n = n->next;
        } while (n != *head);
    }
    // Nothing is made until the search has failed, and nothing is linked until the node exists, so
    // a heap failure leaves the ring as it was.
    T* m = make();
    if (!m) return nullptr;
    m->patch = patch;
    if (before)
        link_before(head, before, m);
    else
        kv_ring_push(head, m);
    return m;
}

// Unlinks n from its ring *head (cleared when n was alone).
template <class T> void unlink(T** head, T* n)
{
    if (n->next == n) {
        *head = nullptr;
    } else {
        n->prev->next = n->next;
        n->next->prev = n->prev;
        if (*head == n) *head = n->next;
    }
    // n ends as a ring of one and keeps no link into the ring it left.
    n->next = n->prev = n;
}

struct SRF_D2 {
    double P[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3];
};

// Point and partials in node's span (its inside, whatever the corner).
bool eval_in_span(KV_SURFACE* srf, KV_SNODE* node, const double* uv, SRF_D2* e)
{
    // The surface's node is changed here and stays set after the return.
    srf->node = node;
    // The rows run by v order and, within it, by u order, up to total order 2: three rows for v
    // order 0, two for 1, one for 2.
    double* rows[6] = {e->P, e->Su, e->Suu, e->Sv, e->Suv, e->Svv};
    return kv_eval_srf_span(uv[0], uv[1], 2, 2, srf, rows) >= 0;
}

// The unit normal, a first partial shorter than the distance tolerance
// replaced by its pure second partial; false when still too short.
bool normal_of(SRF_D2* e, double* N)
{
    // The replacement is written into e itself, so a caller that uses Su or Sv afterwards gets the
    // substituted vectors.
    if (kv_v_len_l1(e->Su, 3) < kv_tol_dist) kv_v_copy(e->Suu, e->Su, 3);
    if (kv_v_len_l1(e->Sv, 3) < kv_tol_dist) kv_v_copy(e->Svv, e->Sv, 3);
    if (kv_v_len_l1(e->Su, 3) < kv_tol_dist || kv_v_len_l1(e->Sv, 3) < kv_tol_dist) return false;
    kv_v_cross(e->Su, e->Sv, N);
    return kv_v_unit(N, 3) == 1;
}

// The first record of the ring nearest the middle of the hit's two points
// among those place() accepts (it also gives the record's point).
template <class T, class Place> T* nearest(T* ring, const KV_CSXD* hit, double* dist, Place place)
{
    double M[3];
    kv_v_mid(hit->C, hit->S, M, 3);
    T* best = nullptr;
    // This stays 0 when no record is accepted, so *dist means something only when the result is
    // not null.
    double bd = 0;
    kv_ring_each(ring, [&](T* r) {
        double Q[3];
        if (!place(r, Q)) return 0;
        const double d = kv_v_dist(M, Q, 3);
        // The strict comparison keeps the earlier of two equals: distances 3, 2, 2 give the second
        // record. The test of `best` is needed because bd starts at 0.
        if (!best || d < bd) best = r, bd = d;
        return 0;
    });
    *dist = bd;
    return best;
}

}  // namespace

int kv_ssi_pair(KV_SSI_WORK* work, KV_SNODE* nodeA, KV_SNODE* nodeB, KV_SSI_PAIR_NODE** pair)
{
    *pair = nullptr;
    KV_SSI_PATCH_NODE* group = find_or_insert(&work->patches, nodeA, [work] {
        // Zeroed memory makes the group's ring of pairs start empty, which the failure branch
        // below relies on.
        auto* g = static_cast<KV_SSI_PATCH_NODE*>(kv_alloc_zero(1, sizeof(KV_SSI_PATCH_NODE)));
        if (g) g->work = work;
        return g;
    });
    if (!group) return -1;
    KV_SSI_PAIR_NODE* p = find_or_insert(&group->pairs, nodeB, [group] {
        auto* q = static_cast<KV_SSI_PAIR_NODE*>(kv_alloc_zero(1, sizeof(KV_SSI_PAIR_NODE)));
        if (q) q->owner = group;
        return q;
    });
    if (!p) {
        // A group made for this pair alone does not stay.
        if (!group->pairs) {
            // An empty ring of pairs marks a group made by this very call, since a group found in
            // the register already holds at least one pair.
            unlink(&work->patches, group);
            kv_free(&group, sizeof(KV_SSI_PATCH_NODE));
        }
        return -1;
    }
    *pair = p;
    return 0;
}

void kv_ssi_pair_add_pt(KV_SSI_TPT* pt, KV_SSI_PAIR_NODE* pair)
{
    if (!pt || !pair) return;
    if (!pair->pts) {
        // An empty pair takes the whole ring as it is, with pt as the first point. The points'
        // owner fields are not set here in either case.
        pair->pts = pt;
        return;
    }
    // Splice the ring pt .. pt->prev in after the last point.
    KV_SSI_TPT* last = pair->pts->prev;
    // Both tails are read before any link changes, because pt->prev is overwritten below. Points
    // 1, 2 with the ring 3, 4 become 1, 2, 3, 4.
    KV_SSI_TPT* tail = pt->prev;
    last->next = pt;
    pt->prev = last;
    tail->next = pair->pts;
    pair->pts->prev = tail;
}

void kv_ssi_tpts_free(KV_SSI_TPT** ring)
{
    kv_free_ssi_pt_ring(ring);
}

void kv_ssi_patches_free(KV_SSI_PATCH_NODE** patches)
{
    // Freeing goes from the inside out: a pair's rings before the pair, and the pairs before their
    // group, since each node holds the heads of the rings below it.
    kv_ring_free(patches, [](KV_SSI_PATCH_NODE* g) {
        kv_ring_free(&g->pairs, [](KV_SSI_PAIR_NODE* p) {
            kv_free_ssi_pt_ring(&p->pts);
            kv_free_ssi_cnpt_ring(&p->cnpts);
            kv_ring_free(&p->bpts, [](KV_SSI_BPT* b) { kv_free(&b, sizeof(KV_SSI_BPT)); });
            for (KV_SSI_LINK** r : {&p->reserved1, &p->reserved2})
                kv_ring_free(r, [](KV_SSI_LINK* l) { kv_free(&l, sizeof(KV_SSI_LINK)); });
            kv_free(&p, sizeof(KV_SSI_PAIR_NODE));
        });
        kv_free(&g, sizeof(KV_SSI_PATCH_NODE));
    });
}

int kv_ssi_uv_quadrant(const KV_SNODE* node, const double* uv)
{
    // The distance to the start is compared with the distance to the end. In a span 0..1 by 0..1,
    // uv (0.5, 0.2) gives u_end by the tie and not v_end, so the corner is 2.
    const bool u_end = uv[0] - *node->u >= *node->unext->u - uv[0];
    const bool v_end = uv[1] - *node->v >= *node->vnext->v - uv[1];
    if (v_end) return u_end ? 3 : 4;
    return u_end ? 2 : 1;
}

KV_SSI_TPT* kv_ssi_bnd_trace_pt(KV_SURFACE* X, KV_SURFACE* Y, KV_SNODE* nodeX, KV_SNODE* nodeY,
                                int flag, int side, const KV_CSXD* hit, const double* uvX,
                                const double* uvY, KV_SSI_PAIR_NODE* pair, int32_t key, int* err)
{
    int local = 0;
    int& e = err ? *err : local;
    e = 0;
    SRF_D2 ex, ey;
    double NX[3], NY[3];
    if (!eval_in_span(X, nodeX, uvX, &ex) || !eval_in_span(Y, nodeY, uvY, &ey) ||
        !normal_of(&ex, NX) || !normal_of(&ey, NY))
        return nullptr;
    // Flags 1 and -1 both make X the A side; only 0 swaps the roles.
    const bool x_is_a = flag != 0;
    double T[3];
    if (x_is_a)
        kv_v_cross(NY, NX, T);
    else
        kv_v_cross(NX, NY, T);
    // Both normals have unit length, so the size of T reflects the sine of their angle. The
    // negated form also rejects a T that is not a number.
    if (!(kv_v_len_l1(T, 3) > kv_sqrt_eps)) return nullptr;
    kv_v_unit(T, 3);
    auto* p = static_cast<KV_SSI_TPT*>(kv_alloc_zero(1, sizeof(KV_SSI_TPT)));
    if (!p) {
        e = 1;
        return nullptr;
    }
    // A ring of one is what kv_ssi_pair_add_pt expects, as it reads pt->prev. The point names its
    // pair here but is not yet in the pair's ring.
    p->next = p->prev = p;
    p->owner = pair;
    p->V_id = key;
    kv_v_mid(ex.P, ey.P, p->P, 3);
    kv_v_copy(T, p->T, 3);
    KV_SSI_TPT_SIDE* sx = x_is_a ? &p->sideA : &p->sideB;
    KV_SSI_TPT_SIDE* sy = x_is_a ? &p->sideB : &p->sideA;
    sx->patch = nodeX;
    sy->patch = nodeY;
    kv_v_copy(uvX, sx->uv, 2);
    kv_v_copy(uvY, sy->uv, 2);
    int st = 0;
    // These are the partials as normal_of left them, so a degenerate first partial enters the (u,
    // v) direction as its second partial.
    kv_srf_dir_uv(T, ex.Su, ex.Sv, sx->duv, &st);
    kv_srf_dir_uv(T, ey.Su, ey.Sv, sy->duv, &st);
    p->type = flag == -1 ? 4 : kv_ssi_bnd_code(X, Y, nodeX, nodeY, flag, side, hit);
    return p;
}

int kv_ssi_bnd_code(KV_SURFACE* X, KV_SURFACE* Y, KV_SNODE* nodeX, KV_SNODE* nodeY, int flag,
                    int side, const KV_CSXD* hit)
{
    if (!hit || hit->at_t_knot) return 3;
    double uv[2];
    // The hit's t runs along the side and is turned into (u, v) on X here, while hit->uv is
    // already the place on Y.
    kv_srf_side_uv(nodeX, side, hit->t, uv);
    return kv_ssi_side_code_at(X, Y, nodeX, nodeY, flag, side, uv, hit->uv);
}

int kv_ssi_side_code_at(KV_SURFACE* X, KV_SURFACE* Y, KV_SNODE* nodeX, KV_SNODE* nodeY, int flag,
                        int side, const double* uvX, const double* uvY)
{
    SRF_D2 ex, ey;
    if (!eval_in_span(X, nodeX, uvX, &ex)) return 3;
    double d[3];
    // Running the sides counterclockwise keeps the span on the left of d, which the sign test at
    // the end depends on.
    const double sign = side == 0 || side == 1 ? 1 : -1;
    kv_v_scale(sign, side == 0 || side == 2 ? ex.Su : ex.Sv, d, 3);
    const double len = kv_v_len(d, 3);
    if (len < kv_tol_dist) return 3;
    double N[3];
    if (!eval_in_span(Y, nodeY, uvY, &ey)) return 4;
    kv_v_cross(ey.Su, ey.Sv, N);
    if (!kv_v_unit(N, 3)) return 4;
    double c = kv_v_dot(N, d, 3);
    // After this, c has the sign of the tangent's component into X's span. With A the plane z = 0,
    // side 0 along +x and NB = +x, the tangent NB x NA is -y while the span lies towards +y; c
    // goes from 1 to -1 and the code is 1, leaving.
    if (flag == 1) c = -c;
    // N is a unit vector but d is not, so the bound grows with d's length and the test is on the
    // cosine of their angle.
    const double bound = kv_sqrt_eps * len;
    return c < -bound ? 1 : (c > bound ? -1 : 4);
}

int kv_ssi_bnd_code_adjust(KV_SURFACE* X, KV_SURFACE*, KV_SNODE* nodeX, KV_SNODE*, int, int side,
                           int code)
{
    // Doubling keeps the sign, so entering and leaving can still be told apart; codes 3 and 4 pass
    // unchanged.
    if ((code == 1 || code == -1) && kv_srf_node_side_is_bnd(X, nodeX, side)) return 2 * code;
    return code;
}

void kv_ssi_hitref_set(KV_SSI_HITREF* ref, int flag, KV_SBX_NODE* leaf, KV_SBX_PARTNER* partner,
                       int side, KV_CSXD* hit, int cls)
{
    // Only the pointers are stored, so leaf, partner and hit must outlive the reference.
    ref->flag = flag;
    ref->leaf = leaf;
    ref->partner = partner;
    ref->side = side;
    ref->hit = hit;
    ref->cls = cls;
}

int kv_ssi_hit_nodes(KV_SSI_WORK* work, const KV_SSI_HITREF* ref, KV_SNODE** nodesA,
                     KV_SNODE** nodesB, double* uvA, double* uvB, double* PA, double* PB,
                     int* sides)
{
    const bool x_is_a = ref->flag == 1;
    KV_SURFACE* X = x_is_a ? work->srfA : work->srfB;
    KV_SNODE* xn = ref->leaf->span;
    KV_SNODE* other = ref->partner->leaf->span;
    const KV_CSXD* hit = ref->hit;
    // hit->C is the point on X and hit->S the one on the other surface, so they swap places when X
    // is srfB.
    kv_v_copy(x_is_a ? hit->C : hit->S, PA, 3);
    kv_v_copy(x_is_a ? hit->S : hit->C, PB, 3);
    KV_SNODE* across = nullptr;
    int entry = -1;
    // The count also decides how much is written: with a neighbour, uvA and uvB need room for four
    // doubles and the node and side arrays for two entries.
    const int count = kv_srf_span_across(X, xn, ref->side, &across, &entry) ? 2 : 1;
    KV_SNODE* xs[2] = {xn, across};
    const int ss[2] = {ref->side, entry};
    for (int k = 0; k < count; ++k) {
        double uvx[2];
        // The same t is placed on each span's own side, so the neighbour gets its (u, v) from its
        // entry side rather than a copy of the first.
        kv_srf_side_uv(xs[k], ss[k], hit->t, uvx);
        (x_is_a ? nodesA : nodesB)[k] = xs[k];
        (x_is_a ? nodesB : nodesA)[k] = other;
        kv_v_copy(uvx, (x_is_a ? uvA : uvB) + 2 * k, 2);
        kv_v_copy(hit->uv, (x_is_a ? uvB : uvA) + 2 * k, 2);
        sides[k] = ss[k];
    }
    return count;
}

int kv_ssi_hit_on_srf_bnd(KV_SSI_WORK* work, const KV_SSI_HITREF* ref)
{
    KV_SURFACE* X = ref->flag == 1 ? work->srfA : work->srfB;
    return kv_srf_node_side_is_bnd(X, ref->leaf->span, ref->side);
}

KV_SSI_BPT* kv_ssi_nearest_edgept(KV_SSI_BPT* ring, int limit, const KV_SSI_HITREF* ref,
                                  double* dist)
{
    return nearest(ring, ref->hit, dist, [limit](const KV_SSI_BPT* b, double* Q) {
        kv_v_mid(b->Va, b->Vb, Q, 3);
        return b->kind != 0 && b->kind <= limit;
    });
}

KV_SSI_CNPT* kv_ssi_nearest_contact(KV_SSI_CNPT* ring, const KV_CSXD* hit, double* dist)
{
    return nearest(ring, hit, dist, [](const KV_SSI_CNPT* c, double* Q) {
        kv_v_mid(c->Va, c->Vb, Q, 3);
        // The gap is signed along A's normal: either side counts.
        return std::fabs(c->dist) < 1e-6;
    });
}

KV_SSI_TPT* kv_ssi_nearest_trace_pt(KV_SSI_TPT* ring, const KV_CSXD* hit, double* dist)
{
    return nearest(ring, hit, dist, [](const KV_SSI_TPT* p, double* Q) {
        kv_v_copy(p->P, Q, 3);
        return true;
    });
}

int kv_ssi_ring_has_key(KV_SSI_TPT* ring, int32_t key)
{
    int found = 0;
    kv_ring_each(ring, [&](KV_SSI_TPT* p) {
        if (p->V_id == key) found = 1;
        return found;
    });
    return found;
}

int kv_ssi_take_by_key(int32_t key, int all, KV_SSI_TPT** ring, KV_SSI_TPT** out)
{
    int moved = 0;
    // The count is taken before anything moves, since unlinking can shift or clear the head and
    // comparing with it could not end the walk reliably.
    const int count = kv_ring_count(*ring);
    KV_SSI_TPT* p = *ring;
    for (int i = 0; i < count; ++i) {
        // The successor is saved first because the push rewrites p's links. With keys 5, 7, 5 and
        // all set, taking 5 leaves 7 in the ring, adds two points to *out and returns 2.
        KV_SSI_TPT* next = p->next;
        if (p->V_id == key) {
            unlink(ring, p);
            kv_ring_push(out, p);
            ++moved;
            if (!all) break;
        }
        p = next;
    }
    return moved;
}
