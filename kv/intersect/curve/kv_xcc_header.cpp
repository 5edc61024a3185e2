// kv_xcc_header.cpp: the KV_XCC_HEADER class record and its slots.
#include "kv/intersect/curve/kv_xcc_header.h"

#include "kv/intersect/face/kv_xheader.h"
#include "kv/intersect/kv_ring_owner.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_stream.h"

namespace {

// Implements the object-class operations for a curve-curve intersection request. The functions in
// Slots validate, compare, build, copy, free, print, measure and draw a header, kv_ob_class
// gathers them into one class record, and registration enters that record under KV_XCC_HEADER_ID.
// Ownership shapes the code: the point ring belongs to the header, while the two curves are
// borrowed, so a copy duplicates the ring but shares the curves. The numbers returned by the check
// and compare functions are the message numbers in the tables here, so codes and texts must change
// together.
const char* const check_msgs[] = {
    "0: 4 (number of valid KV_XCC_HEADER kv_check() messages)",
    "1: The KV_XCC_HEADER object class record is corrupt.",
    "2: ->crvA is NULL",
    "3: ->crvB is NULL",
    "4: ->ccxd0 is NULL",
};
const char* const compare_msgs[] = {
    "0: 16 (number of valid KV_XCC_HEADER kv_compare() messages)",
    "1: different ->crvA curves",
    "2: different ->crvB curves",
    "3: The first header has more data points",
    "4: The second header has more data points",
    "5: different data point ->s values",
    "6: different data point ->t values",
    "7: different data point ->A values",
    "8: different data point ->B values",
    "9: different data point ->dist values",
    "10: different data point ->at_s_knot values",
    "11: different data point ->at_t_knot values",
    "12: different data point ->md_A_to_B values",
    "13: different data point ->md_B_to_A values",
    "14: different data point ->parallel values",
    "15: different data point ->from values",
    "16: different data point ->to values",
};
const KV_MESSAGES messages = {check_msgs, compare_msgs};

KV_XCC_HEADER* as_xcc(KV_OB* ob)
{
    return static_cast<KV_XCC_HEADER*>(ob);
}

// Per-point callback for kv_ring_free; it passes the address of its own parameter, so the caller's
// pointer is not altered.
void free_pt(KV_CCXD* p)
{
    kv_free(&p, sizeof(KV_CCXD));
}

using OwnedPts = KvOwned<KV_CCXD, kv_free_xcc_pts>;

// A slot not defined here is inherited from KvXheaderSlots; one defined here hides the inherited
// version of the same name.
struct Slots : KvXheaderSlots {
    static int check(KV_OB* ob)
    {
        KV_XCC_HEADER* h = as_xcc(ob);
        if (kv_check_class(h->rec, KV_OB_ID, "KV_XCC_HEADER", sizeof(KV_XCC_HEADER))) return 1;
        if (!h->crvA) return 2;
        if (!h->crvB) return 3;
        // An empty ring yields 4 even when both curves are set.
        return h->ccxd0 ? 0 : 4;
    }

    // The tolerance eps is not compared, so headers that differ only in it count as equal.
    static int compare(KV_OB* a, KV_OB* b)
    {
        KV_XCC_HEADER* x = as_xcc(a);
        KV_XCC_HEADER* y = as_xcc(b);
        if (kv_compare(x->crvA, y->crvA)) return 1;
        if (kv_compare(x->crvB, y->crvB)) return 2;
        // Lengths are settled first, so the pairwise walk meets equal rings; 3 points against 2
        // returns 3, the reverse 4.
        const int nx = kv_ring_count(x->ccxd0), ny = kv_ring_count(y->ccxd0);
        if (nx != ny) return nx > ny ? 3 : 4;
        return kv_rings_in_step(x->ccxd0, y->ccxd0, 3, [](KV_CCXD* p, KV_CCXD* q) {
            if (kv_differ_rel(&p->s, &q->s, 1)) return 5;
            if (kv_differ_rel(&p->t, &q->t, 1)) return 6;
            if (kv_differ_rel(p->A, q->A, 3)) return 7;
            if (kv_differ_rel(p->B, q->B, 3)) return 8;
            if (kv_differ_rel(&p->dist, &q->dist, 1)) return 9;
            // The order here fixes the result codes 10 to 16: a difference in parallel, index 4,
            // returns 14.
            const int32_t KV_CCXD::*flags[] = {&KV_CCXD::at_s_knot, &KV_CCXD::at_t_knot,
                                               &KV_CCXD::md_A_to_B, &KV_CCXD::md_B_to_A,
                                               &KV_CCXD::parallel,  &KV_CCXD::from,
                                               &KV_CCXD::to};
            for (int i = 0; i < 7; ++i)
                if (p->*flags[i] != q->*flags[i]) return 10 + i;
            return 0;
        });
    }

    static KV_OB* create()
    {
        KV_XCC_HEADER* h =
            static_cast<KV_XCC_HEADER*>(kv_alloc_ob(KV_XCC_HEADER_ID, sizeof(KV_XCC_HEADER)));
        if (h) h->eps = -1.0;
        return h;
    }

    // The copy keeps the -1 of create: the tolerance belongs to the run.
    static KV_OB* copy(KV_OB* ob)
    {
        KV_XCC_HEADER* h = as_xcc(ob);
        KV_CCXD* ring = nullptr;
        // The ring is duplicated before the new header exists, so a failure here leaves no
        // half-built copy.
        if (!kv_ring_dup(h->ccxd0, &ring)) return nullptr;
        // Holds the duplicate until the header takes it, so the early return below does not leak
        // the points.
        OwnedPts owned(ring);
        KV_XCC_HEADER* c = static_cast<KV_XCC_HEADER*>(kv_new(KV_XCC_HEADER_ID));
        if (!c) return nullptr;
        c->crvA = h->crvA;
        c->crvB = h->crvB;
        c->ccxd0 = owned.release();
        return c;
    }

    static int del(KV_OB** ob)
    {
        KV_XCC_HEADER* h = as_xcc(*ob);
        // The curves are only detached, never freed, because the header does not own them.
        h->crvA = h->crvB = nullptr;
        // Must precede freeing the header, which holds the ring's head.
        kv_free_xcc_pts(&h->ccxd0);
        kv_free(ob, sizeof(KV_XCC_HEADER));
        return 0;
    }

    static int print(KV_OB* ob, int level)
    {
        KV_XCC_HEADER* h = as_xcc(ob);
        kv_printf("eps = %g  crvA = %p  crvB = %p  %d points.\n", h->eps,
                  static_cast<void*>(h->crvA), static_cast<void*>(h->crvB),
                  kv_ring_count(h->ccxd0));
        if (level <= 1 || !h->crvA || !h->crvB) return 0;
        int dim = kv_dim(h->crvA);
        if (dim > 3) dim = 3;
        kv_ring_each(h->ccxd0, [dim](KV_CCXD* p) {
            kv_printf("crvA(%10g) = %12g    crvB(%10g) = %12g    |A-B| = %10g\n", p->s, p->A[0],
                      p->t, p->B[0], p->dist);
            // Starts at 1 because the first coordinate is already on the line with the parameters.
            for (int i = 1; i < dim; ++i)
                kv_printf("                   %12g                       %12g\n", p->A[i],
                          p->B[i]);
            return 0;
        });
        return 0;
    }

    static int num_components(KV_OB*) { return 0; }

    // Counts the header and its owned points, not the borrowed curves.
    static size_t mem_size(KV_OB* ob)
    {
        return sizeof(KV_XCC_HEADER) +
               sizeof(KV_CCXD) * static_cast<size_t>(kv_ring_count(as_xcc(ob)->ccxd0));
    }

    static int draw(KV_OB* ob)
    {
        KV_XCC_HEADER* h = as_xcc(ob);
        if (!h->crvA || !h->crvB) return -1;
        KvDrawPoint pt(kv_dim(h->crvA));
        if (!pt.ok()) return -1;
        kv_ring_each(h->ccxd0, [&pt](KV_CCXD* p) {
            pt.draw(p->A);
            // At distance zero both points coincide, so one marker is enough.
            if (p->dist > 0) pt.draw(p->B);
            return 0;
        });
        return 0;
    }
};

// constinit forces initialisation at compile time, so the record is ready before any dynamic
// initialiser could register it.
constinit KV_CLASS xcc_class =
    kv_ob_class<Slots>("KV_XCC_HEADER", sizeof(KV_XCC_HEADER), &messages);

}  // namespace

KV_CLASS** kv_register_xcc_header(KV_CLASS** table)
{
    return kv_register_xheader(table, KV_XCC_HEADER_ID, &xcc_class);
}

void kv_free_xcc_pts(KV_CCXD** ring)
{
    kv_ring_free(ring, free_pt);
}
