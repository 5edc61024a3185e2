// kv_xff_header.cpp: the KV_XFF_HEADER class record and its slots.
#include "kv/intersect/face/kv_xff_header.h"

#include <initializer_list>

#include "kv/intersect/face/kv_tedl.h"
#include "kv/intersect/face/kv_xheader.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_stream.h"

namespace {

// The position of a text is the code that check returns, so a negative ftol gives 4 and picks the
// last line. Entry 0 holds the number of texts after it and must grow with the list.
const char* const check_msgs[] = {
    "0: 4 (number of valid KV_XFF_HEADER kv_check() messages)",
    "1: The KV_XFF_HEADER object class record is corrupt.",
    "2: ->fA is bad",
    "3: ->fB is bad",
    "4: ->ftol < 0.0",
};
const char* const compare_msgs[] = {
    "0: 0 (number of valid KV_XFF_HEADER kv_compare() messages)",
};
const KV_MESSAGES messages = {check_msgs, compare_msgs};

KV_XFF_HEADER* as_xff(KV_OB* ob)
{
    return static_cast<KV_XFF_HEADER*>(ob);
}

// What is shown depends on level: 2 gives only the address of te, above 2 te itself is printed at
// level - 2, and above 3 the two end edges follow at level - 3. With level 4, te is printed at
// level 2 and its end edges at level 1.
void print_ring(KV_TEDL* first, const char* title, int level)
{
    kv_printf("%s", title);
    int i = 0;
    kv_ring_each(first, [&](KV_TEDL* r) {
        kv_printf("->nteAdp %3d:     V_id0 = %4d     V_id1 = %4d\n", i++, r->V_id0, r->V_id1);
        kv_printf("                  eonf0 = %4d     eonf1 = %4d\n", r->eonf0, r->eonf1);
        kv_printf("                ff_tan0 = %4d   ff_tan1 = %4d\n", r->ff_tan0, r->ff_tan1);
        kv_printf("                    lhs = %4d       rhs = %4d\n", r->lhs, r->rhs);
        if (level == 2)
            kv_printf("                ->te = %p\n", static_cast<void*>(r->te));
        else if (level > 2 && r->te)
            kv_print(r->te, level - 2);
        // Pairs each end's edge with its parameter and format, so one loop body serves both ends.
        const struct {
            KV_TEDGE* ote;
            double t;
            const char* line;
        } ends[2] = {{r->ote0, r->t0, "  (t0 = %g)\n"}, {r->ote1, r->t1, "  (t1 = %g)\n"}};
        for (int e = 0; e < 2; ++e) {
            kv_printf(e == 0 ? "ote0: %p\n" : "ote1: %p\n", static_cast<void*>(ends[e].ote));
            if (ends[e].ote) {
                kv_printf(ends[e].line, ends[e].t);
                if (level > 3) kv_print(ends[e].ote, level - 3);
            } else {
                kv_printf("\n");
            }
        }
        return 0;
    });
}

// A slot not defined here is inherited from KvXheaderSlots; those below hide the base's when
// kv_ob_class looks them up by name.
struct Slots : KvXheaderSlots {
    static int check(KV_OB* ob)
    {
        KV_XFF_HEADER* h = as_xff(ob);
        // The class record is tested first, because the fields read below have a meaning only in a
        // record of this class and size.
        if (kv_check_class(h->rec, KV_OB_ID, "KV_XFF_HEADER", sizeof(KV_XFF_HEADER))) return 1;
        if (kv_check(h->fA)) return 2;
        if (kv_check(h->fB)) return 3;
        // A tolerance of exactly 0 passes.
        return h->ftol < 0 ? 4 : 0;
    }

    static int compare(KV_OB*, KV_OB*) { return -2; }
    static KV_OB* copy(KV_OB*) { return nullptr; }
    static KV_OB* create() { return kv_alloc_ob(KV_XFF_HEADER_ID, sizeof(KV_XFF_HEADER)); }

    static int del(KV_OB** ob)
    {
        KV_XFF_HEADER* h = as_xff(*ob);
        // The faces are only borrowed, so they are dropped here, while both rings are freed with
        // the header.
        h->fA = h->fB = nullptr;
        kv_free_tedl_list(&h->nteAdp);
        kv_free_tedl_list(&h->nteBdp);
        h->nteAdp = h->nteBdp = nullptr;
        // The size has to be the one create allocated with.
        kv_free(ob, sizeof(KV_XFF_HEADER));
        return 0;
    }

    static int print(KV_OB* ob, int level)
    {
        KV_XFF_HEADER* h = as_xff(ob);
        kv_printf("KV_FFXHP:  %p\n", static_cast<void*>(h));
        kv_printf("->fA       %p\n", static_cast<void*>(h->fA));
        kv_printf("->fB       %p\n", static_cast<void*>(h->fB));
        kv_printf("->ftol     %g\n", h->ftol);
        kv_printf("->nteAdp   %p\n", static_cast<void*>(h->nteAdp));
        kv_printf("->nteBdp   %p\n", static_cast<void*>(h->nteBdp));
        kv_printf("Number new face A tedges:  %d\n", kv_ring_count(h->nteAdp));
        kv_printf("Number new face B tedges:  %d\n", kv_ring_count(h->nteBdp));
        // Level 1 and below stop at the addresses and the two counts.
        if (level <= 1) return 0;
        print_ring(h->nteAdp, "\nList of KV_TEDLs in ->nteAdp\n", level);
        print_ring(h->nteBdp, "\nList of KV_TEDLs in ->nteBdp\n", level);
        return 0;
    }

    // Components are the edges of face A's ring alone, and num_components counts the same ring, so
    // the two must change together. Face B's edges are not reached this way, although mem_size and
    // draw go through both rings.
    static KV_OB* component(KV_OB* ob, int i)
    {
        KV_TEDL* r = kv_ring_member(as_xff(ob)->nteAdp, i);
        return r ? r->te : nullptr;
    }

    static int num_components(KV_OB* ob) { return kv_ring_count(as_xff(ob)->nteAdp); }

    // Adds the list record and the edge of each entry in both rings; the faces are left out
    // because the header does not own them.
    static size_t mem_size(KV_OB* ob)
    {
        KV_XFF_HEADER* h = as_xff(ob);
        size_t size = sizeof(KV_XFF_HEADER);
        for (KV_TEDL* ring : {h->nteAdp, h->nteBdp})
            kv_ring_each(ring, [&size](KV_TEDL* r) {
                size += sizeof(KV_TEDL) + kv_mem_size(r->te);
                return 0;
            });
        return size;
    }

    static int draw(KV_OB* ob)
    {
        KV_XFF_HEADER* h = as_xff(ob);
        int result = 0;
        for (KV_TEDL* ring : {h->nteAdp, h->nteBdp})
            kv_ring_each(ring, [&result](KV_TEDL* r) {
                // A failed edge does not stop the drawing: the others are still drawn and the
                // failure is kept for the result.
                if (kv_draw(r->te) < 0) result = -1;
                return 0;
            });
        return result;
    }
};

// constinit has the record initialized at compile time, so it is ready before any dynamic
// initializer could register it.
constinit KV_CLASS xff_class =
    kv_ob_class<Slots>("KV_XFF_HEADER", sizeof(KV_XFF_HEADER), &messages);

}  // namespace

KV_CLASS** kv_register_xff_header(KV_CLASS** table)
{
    return kv_register_xheader(table, KV_XFF_HEADER_ID, &xff_class);
}

// The fields are stored untested; a bad face or a negative ftol shows up only when the header is
// checked.
KV_XFF_HEADER* kv_bld_xff_header(KV_FACE* fA, KV_FACE* fB, KV_TEDL* nteAdp, KV_TEDL* nteBdp,
                                 double ftol)
{
    KV_XFF_HEADER* h = static_cast<KV_XFF_HEADER*>(kv_new(KV_XFF_HEADER_ID));
    if (!h) return nullptr;
    h->fA = fA;
    h->fB = fB;
    h->ftol = ftol;
    h->nteAdp = nteAdp;
    h->nteBdp = nteBdp;
    return h;
}

void kv_free_xff_header(KV_XFF_HEADER** h)
{
    if (!h || !*h) return;
    // kv_delete takes the address of a KV_OB pointer, so it works on a local one and the caller's
    // pointer has to be cleared separately.
    KV_OB* ob = *h;
    kv_delete(&ob);
    *h = nullptr;
}
