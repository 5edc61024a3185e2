// kv_ccxd.cpp: curve-curve intersection points and the shared ring-node
// allocator.
#include "kv/intersect/curve/kv_ccxd.h"

#include <cmath>

#include "kv/intersect/curve/kv_xcc_header.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_param.h"

namespace {

// A view of the first two words of a ring record. Each type made through kv_new_ring_node must
// begin with next and prev in this order.
struct RingLinks {
    RingLinks* next;
    RingLinks* prev;
};

}  // namespace

void* kv_new_ring_node(void* next, void* prev, size_t size)
{
    // A smaller request is raised so that the two link writes below stay inside the block.
    if (size < sizeof(RingLinks)) size = sizeof(RingLinks);
    RingLinks* node = static_cast<RingLinks*>(kv_alloc(size));
    if (!node) return nullptr;
    RingLinks* n = static_cast<RingLinks*>(next);
    RingLinks* p = static_cast<RingLinks*>(prev);
    if (!n && !p) {
        n = p = node;
    } else if (!n) {
        // The missing neighbour is read from the ring. In a ring A, B with only prev A given, n
        // becomes B and the order turns into A, node, B.
        n = p->next;
    } else if (!p) {
        p = n->prev;
    }
    // When both neighbours were given they must be adjacent, prev before next; nodes between them
    // would drop out of the ring. If n and p are the same single node, these writes make a ring of
    // two.
    node->next = n;
    node->prev = p;
    n->prev = node;
    p->next = node;
    return node;
}

KV_CCXD* kv_bld_ccxd_node(KV_CCXD* next, KV_CCXD* prev, double s, double t, const double* P1,
                          const double* P2, double dist, int exchange, int dim)
{
    KV_CCXD* x = static_cast<KV_CCXD*>(kv_new_ring_node(next, prev, sizeof(KV_CCXD)));
    if (!x) return nullptr;
    // Only the local pointers and values trade places, so that A still belongs to s and B to t in
    // the stored record.
    if (exchange) {
        const double* T = P1;
        P1 = P2;
        P2 = T;
        const double u = s;
        s = t;
        t = u;
    }
    x->s = s;
    x->t = t;
    for (int c = 0; c < 3; ++c) {
        x->A[c] = c < dim && P1 ? P1[c] : 0.0;
        x->B[c] = c < dim && P2 ? P2[c] : 0.0;
    }
    x->dist = dist;
    x->at_s_knot = x->at_t_knot = x->md_A_to_B = x->md_B_to_A = x->parallel = 0;
    x->from = x->to = 0;
    return x;
}

void kv_free_ccxd(KV_CCXD** ring)
{
    kv_free_xcc_pts(ring);
}

void kv_free_ccxd_node(KV_CCXD** node)
{
    if (!node || !*node) return;
    KV_CCXD* x = *node;
    // The other nodes stay linked, but the pointer passed in is cleared. If it is the caller's
    // ring head, a neighbour must be saved first or the rest of the ring is lost.
    x->prev->next = x->next;
    x->next->prev = x->prev;
    kv_free(node, sizeof(KV_CCXD));
}

void kv_xcc_set_pt_flags(KV_XCC_HEADER* hdr, int32_t* status)
{
    *status = 0;
    if (!hdr || !hdr->ccxd0) return;
    KV_SPLINE* a = hdr->crvA ? hdr->crvA->bs : nullptr;
    KV_SPLINE* b = hdr->crvB ? hdr->crvB->bs : nullptr;
    if (!a || !b) {
        *status = 1;
        return;
    }
    const int dim = a->dim < 3 ? a->dim : 3;
    const double min_len = 10.0 * kv_eps;
    const double par = 1.0 - 0.01 * kv_sqrt_eps;
    KV_CCXD* x = hdr->ccxd0;
    do {
        double PA[3] = {0, 0, 0}, DA[3] = {0, 0, 0}, PB[3] = {0, 0, 0}, DB[3] = {0, 0, 0};
        // When the evaluation on a fails, b is not evaluated; DB stays zero and the point takes
        // the status branch.
        const bool ok = kv_eval1_1(x->s, a, PA, DA) >= 0 && kv_eval1_1(x->t, b, PB, DB) >= 0;
        double la = 0, lb = 0, ab = 0, gA = 0, gB = 0;
        for (int c = 0; c < dim; ++c) {
            la += DA[c] * DA[c];
            lb += DB[c] * DB[c];
            ab += DA[c] * DB[c];
            // The chord from B to A. Its dot products with the tangents, divided later by their
            // lengths, are distances along each tangent.
            const double d = x->A[c] - x->B[c];
            gA += d * DA[c];
            gB += d * DB[c];
        }
        la = std::sqrt(la);
        lb = std::sqrt(lb);
        if (!ok || la < min_len || lb < min_len) {
            *status = 1;
        } else {
            x->at_s_knot = kv_bs_t_is_knot(x->s, a);
            x->at_t_knot = kv_bs_t_is_knot(x->t, b);
            const double c = ab / (la * lb);
            // Compares the cosine between the tangents: 1 for the same direction, -1 for opposite
            // directions, 0 for anything else.
            x->parallel = c > par ? 1 : (c < -par ? -1 : 0);
            if (x->at_s_knot || x->at_t_knot) {
                // md_A_to_B asks whether the chord is perpendicular to B's tangent, md_B_to_A the
                // same for A's. Coincident points give a zero chord and pass both. Away from knots
                // both are set without this test.
                x->md_A_to_B = std::fabs(gB) / lb < kv_sqrt_eps;
                x->md_B_to_A = std::fabs(gA) / la < kv_sqrt_eps;
            } else {
                x->md_A_to_B = x->md_B_to_A = 1;
            }
        }
        x = x->next;
    } while (x != hdr->ccxd0);
}
