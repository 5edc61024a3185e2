// kv_xss_header.cpp: the KV_XSS_HEADER and KV_XSS_3D_HEADER class records
// and their slots.
#include "kv/intersect/ssi/kv_xss_header.h"

#include <initializer_list>

#include "kv/intersect/ssi/kv_ssi_types.h"
#include "kv/intersect/face/kv_xheader.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/curve/kv_crvs_list.h"
#include "kv/object/base/kv_stream.h"

namespace {

// ---------------------------------------------------------------------------
// KV_XSS_HEADER

const char* const xss_check_msgs[] = {
    "0: 11 (number of valid KV_XSS_HEADER kv_check() messages)",
    "1: The KV_XSS_HEADER object class record is corrupt.",
    "2: ->srfA is bad",
    "3: ->srfB is bad",
    "4: ->eps < 0.0",
    "5: ->ftol < 0",
    "6: ->cseg0 loop is corrupt",
    "7: cseg loop has a bad 3D curve",
    "8: cseg loop has a bad ->pcrvA",
    "9: cseg loop has a bac ->pcrvB",
    "10: pseg loop is corrupt",
    "11: refpt loop is corrupt",
};
// The check and compare functions return the index of a text in these tables, and entry 0 carries
// the highest valid index as a number. A new code therefore needs its text at exactly that
// position and a higher count in entry 0.
const char* const xss_compare_msgs[] = {
    "0: 25 (number of valid KV_XSS_HEADER kv_compare() messages)",
    "1: different ->srfA",
    "2: different ->srfB",
    "3: different ->eps",
    "4: different ->ftol",
    "5: different number of cseg's",
    "6: different number of pseg's",
    "7: different number of refpts's",
    "8: found csegs with different ->V_id0",
    "9: found csegs with different ->V_id1",
    "10: found csegs with different 3D curves",
    "11: found csegs with different ->pcrvA",
    "12: found csegs with different ->pcrvB",
    "13: found csegs with different ->tan0",
    "14: found csegs with different ->tan1",
    "15: found csegs with different ->lhsA",
    "16: found csegs with different ->rhsA",
    "17: found csegs with different ->lhsB",
    "18: found csegs with different ->rhsB",
    "19: found refpts with different ->V_id",
    "20: found refpts with different ->Va",
    "21: found refpts with different ->Vb",
    "22: found refpts with different ->pVa",
    "23: found refpts with different ->pVb",
    "24: found refpts with different ->dist",
    "25: found refpts with different ->ptype",
};
const KV_MESSAGES xss_messages = {xss_check_msgs, xss_compare_msgs};

// An unchecked downcast: the caller must already know that ob is a KV_XSS_HEADER. Only check()
// tests the class record, and even it casts first.
KV_XSS_HEADER* as_xss(KV_OB* ob)
{
    return static_cast<KV_XSS_HEADER*>(ob);
}

// The class behaviour of KV_XSS_HEADER as static functions, bound into xss_class through
// kv_ob_class. Names not defined here are looked up in KvXheaderSlots. The functions share one
// ownership rule: the three rings belong to the header, the two surfaces are borrowed.
struct XssSlots : KvXheaderSlots {
    static int check(KV_OB* ob)
    {
        // The class record is tested before the other fields are read, and the result is the
        // number of the first failing test. Later tests are then skipped, so one call reports one
        // problem even if there are several.
        KV_XSS_HEADER* h = as_xss(ob);
        if (kv_check_class(h->rec, KV_OB_ID, "KV_XSS_HEADER", sizeof(KV_XSS_HEADER))) return 1;
        if (kv_check(h->srfA)) return 2;
        if (kv_check(h->srfB)) return 3;
        if (h->eps < 0) return 4;
        if (h->ftol < 0) return 5;
        // The links are checked before the ring is walked, because a walk relies on them to come
        // back to its head. The pseg and refpt rings get only this link check; their contents are
        // not examined.
        if (!kv_ring_links_ok(h->cseg0)) return 6;
        const int r = kv_ring_each(h->cseg0, [](KV_XSS_CSEG* s) {
            if (kv_check(s->crv)) return 7;
            // Fitted chains carry no p-curves; only the 3-D curve is required.
            if (s->pcrvA && kv_check(s->pcrvA)) return 8;
            if (s->pcrvB && kv_check(s->pcrvB)) return 9;
            return 0;
        });
        if (r) return r;
        if (!kv_ring_links_ok(h->pseg0)) return 10;
        return kv_ring_links_ok(h->refpt0) ? 0 : 11;
    }

    static int compare(KV_OB* a, KV_OB* b)
    {
        KV_XSS_HEADER* x = as_xss(a);
        KV_XSS_HEADER* y = as_xss(b);
        if (kv_compare(x->srfA, y->srfA)) return 1;
        if (kv_compare(x->srfB, y->srfB)) return 2;
        // The tolerances and the point coordinates below go through kv_differ_rel, so small
        // numeric differences pass, while vertex numbers and codes must be equal. The last
        // argument is the number of doubles: 1 for a scalar, 3 for a space point, 2 for a surface
        // parameter pair.
        if (kv_differ_rel(&x->eps, &y->eps, 1)) return 3;
        if (kv_differ_rel(&x->ftol, &y->ftol, 1)) return 4;
        // Settles the case where just one ring is empty before the two are walked together. With
        // both empty the test passes and the walk gets two null heads. The 5 handed on is the code
        // for rings of different length; the lambda supplies the codes for differing members.
        if (!x->cseg0 != !y->cseg0) return 5;
        int r = kv_rings_in_step(x->cseg0, y->cseg0, 5, [](KV_XSS_CSEG* p, KV_XSS_CSEG* q) {
            if (p->V_id0 != q->V_id0) return 8;
            if (p->V_id1 != q->V_id1) return 9;
            if (kv_compare(p->crv, q->crv)) return 10;
            if (kv_compare(p->pcrvA, q->pcrvA)) return 11;
            if (kv_compare(p->pcrvB, q->pcrvB)) return 12;
            // The order of this array is tied to messages 13 to 18, since the code returned is 13
            // + i. For example i = 2 selects lhsA and yields 15. Reordering or inserting an entry
            // means changing the messages too.
            const int32_t KV_XSS_CSEG::*codes[] = {&KV_XSS_CSEG::tan0, &KV_XSS_CSEG::tan1,
                                                   &KV_XSS_CSEG::lhsA, &KV_XSS_CSEG::rhsA,
                                                   &KV_XSS_CSEG::lhsB, &KV_XSS_CSEG::rhsB};
            for (int i = 0; i < 6; ++i)
                if (p->*codes[i] != q->*codes[i]) return 13 + i;
            return 0;
        });
        if (r) return r;
        if (!x->pseg0 != !y->pseg0) return 6;
        // Point segments are compared by number only: the lambda accepts any pair, so differing
        // trace points go unreported.
        r = kv_rings_in_step(x->pseg0, y->pseg0, 6, [](KV_XSS_PSEG*, KV_XSS_PSEG*) { return 0; });
        if (r) return r;
        if (!x->refpt0 != !y->refpt0) return 7;
        return kv_rings_in_step(x->refpt0, y->refpt0, 7, [](KV_XSS_REFPT* p, KV_XSS_REFPT* q) {
            if (p->V_id != q->V_id) return 19;
            if (kv_differ_rel(p->Va, q->Va, 3)) return 20;
            if (kv_differ_rel(p->Vb, q->Vb, 3)) return 21;
            if (kv_differ_rel(p->pVa, q->pVa, 2)) return 22;
            if (kv_differ_rel(p->pVb, q->pVb, 2)) return 23;
            if (kv_differ_rel(&p->dist, &q->dist, 1)) return 24;
            return p->ptype != q->ptype ? 25 : 0;
        });
    }

    // Copying is not offered for this class; a caller gets null and must not read that as a heap
    // failure.
    static KV_OB* copy(KV_OB*) { return nullptr; }
    static KV_OB* create() { return kv_alloc_ob(KV_XSS_HEADER_ID, sizeof(KV_XSS_HEADER)); }

    static int del(KV_OB** ob)
    {
        // The surface pointers are dropped first because the header does not own them. The rings
        // must be freed before the header block, since their heads are stored in it.
        KV_XSS_HEADER* h = as_xss(*ob);
        h->srfA = h->srfB = nullptr;
        kv_free_xss_lists(h);
        kv_free(ob, sizeof(KV_XSS_HEADER));
        return 0;
    }

    static int print(KV_OB* ob, int level)
    {
        KV_XSS_HEADER* h = as_xss(ob);
        kv_printf("KV_XSS_SEGSHP:    %p\n", static_cast<void*>(h));
        kv_printf("->srfA            %p\n", static_cast<void*>(h->srfA));
        kv_printf("->srfB            %p\n", static_cast<void*>(h->srfB));
        kv_printf("->eps             %g\n", h->eps);
        kv_printf("->ftol            %g\n", h->ftol);
        kv_printf("->pseg0           %p\n", static_cast<void*>(h->pseg0));
        kv_printf("->cseg0           %p\n", static_cast<void*>(h->cseg0));
        kv_printf("->refpt0          %p\n", static_cast<void*>(h->refpt0));
        kv_printf("Number of psegs:  %d\n", kv_ring_count(h->pseg0));
        kv_printf("Number of csegs:  %d\n", kv_ring_count(h->cseg0));
        kv_printf("Number of refpts: %d\n", kv_ring_count(h->refpt0));
        // Level 1 or less stops after pointers and counts. Deeper output hands level - 1 to the
        // parts, so a call at level 3 prints the surfaces and curves at level 2.
        if (level <= 1) return 0;
        const int result = kv_print(h->srfA, level - 1) != 0 ? -1 : 0;
        kv_printf("\nSurface B\n");
        kv_print(h->srfB, level - 1);
        int i = 0;
        kv_ring_each(h->cseg0, [&](KV_XSS_CSEG* s) {
            kv_printf("\nCurve segment %d:\n", i++);
            kv_printf("3D curve:\n");
            kv_print(s->crv, level - 1);
            kv_printf("srfA parameter space curve:\n");
            kv_print(s->pcrvA, level - 1);
            kv_printf("srfB parameter space curve:\n");
            kv_print(s->pcrvB, level - 1);
            return 0;
        });
        i = 0;
        kv_ring_each(h->refpt0, [&](KV_XSS_REFPT* p) {
            kv_printf("\nReferenct Point %d:\n", i++);
            kv_printf("  Va = ( %g  %g  %g )\n", p->Va[0], p->Va[1], p->Va[2]);
            kv_printf("  Vb = ( %g  %g  %g )\n", p->Vb[0], p->Vb[1], p->Vb[2]);
            kv_printf("  |Va - Vb| = %g   ptype = %d\n", p->dist, p->ptype);
            return 0;
        });
        return result;
    }

    // Component i is the 3-D curve of the i-th curve segment, still owned by the header, and null
    // when there is no such segment. num_components counts the same ring, so the two agree on the
    // valid indices.
    static KV_OB* component(KV_OB* ob, int i)
    {
        KV_XSS_CSEG* s = kv_ring_member(as_xss(ob)->cseg0, i);
        return s ? s->crv : nullptr;
    }

    static int num_components(KV_OB* ob) { return kv_ring_count(as_xss(ob)->cseg0); }

    static size_t mem_size(KV_OB* ob)
    {
        KV_XSS_HEADER* h = as_xss(ob);
        // Adds up what the header owns, so the surfaces are left out. A point segment counts with
        // its trace points: one with 10 of them adds sizeof(KV_XSS_PSEG) plus 10 times
        // sizeof(KV_SSI_TPT).
        size_t size = sizeof(KV_XSS_HEADER);
        kv_ring_each(h->cseg0, [&size](KV_XSS_CSEG* s) {
            size += sizeof(KV_XSS_CSEG) + kv_mem_size(s->crv) + kv_mem_size(s->pcrvA) +
                    kv_mem_size(s->pcrvB);
            return 0;
        });
        kv_ring_each(h->pseg0, [&size](KV_XSS_PSEG* s) {
            size += sizeof(KV_XSS_PSEG) +
                    sizeof(KV_SSI_TPT) * static_cast<size_t>(kv_ring_count(s->first));
            return 0;
        });
        size += sizeof(KV_XSS_REFPT) * static_cast<size_t>(kv_ring_count(h->refpt0));
        return size;
    }

    // Each reference point halfway between its two surface points, then
    // the curves.
    static int draw(KV_OB* ob)
    {
        KV_XSS_HEADER* h = as_xss(ob);
        int result = 0;
        {
            // The inner block ends the life of pt before the curves are drawn. A failed point only
            // sets the result to -1 and the lambda still returns 0, so the remaining points and
            // the curves are drawn as well. Va = (0, 0, 0) and Vb = (0, 0, 0.02) give the mark (0,
            // 0, 0.01).
            KvDrawPoint pt(3);
            kv_ring_each(h->refpt0, [&](KV_XSS_REFPT* p) {
                double mid[3];
                for (int i = 0; i < 3; ++i) mid[i] = 0.5 * (p->Va[i] + p->Vb[i]);
                if (pt.draw(mid) < 0) result = -1;
                return 0;
            });
        }
        kv_ring_each(h->cseg0, [&](KV_XSS_CSEG* s) {
            if (kv_draw(s->crv) < 0) result = -1;
            return 0;
        });
        return result;
    }
};

// constinit makes the compiler insist on constant initialization, so the record is complete before
// any dynamic initializer runs and may be registered from one. Its address goes into the class
// table, hence the static storage.
constinit KV_CLASS xss_class =
    kv_ob_class<XssSlots>("KV_XSS_HEADER", sizeof(KV_XSS_HEADER), &xss_messages);

// ---------------------------------------------------------------------------
// KV_XSS_3D_HEADER

const char* const x3d_check_msgs[] = {
    "0: 7 (number of valid KV_XSS_3D_HEADER kv_check() messages)",
    "1: The KV_XSS_3D_HEADER object class record is corrupt.",
    "2: ->srfA is bad",
    "3: ->srfB is bad",
    "4: ->x_crvs is bad",
    "5: ->x_pts is bad",
    "6: ->x_crvs_ov is bad",
    "7: ->ftol < 0.0",
};
const char* const x3d_compare_msgs[] = {
    "0: 6 (number of valid KV_XSS_3D_HEADER kv_compare() messages)",
    "1: different ->srfA values",
    "2: different ->srfB values",
    "3: different ->x_crvs values",
    "4: different ->x_xpts values",
    "5: different ->x_crvs_ov values",
    "6: different ->ftol values",
};
const KV_MESSAGES x3d_messages = {x3d_check_msgs, x3d_compare_msgs};

KV_XSS_3D_HEADER* as_x3d(KV_OB* ob)
{
    return static_cast<KV_XSS_3D_HEADER*>(ob);
}

// The members in the order of their check and compare numbers (from 2 and
// from 1).
struct Members {
    KV_OB* m[5];
};
// Collects the members as plain object pointers so that check, compare and print can loop over
// them. The pointers are borrowed. The order fixes the codes: x_pts has index 3, which gives check
// code 5 and compare code 4.
Members members(KV_XSS_3D_HEADER* h)
{
    return {{h->srfA, h->srfB, h->x_crvs, h->x_pts, h->x_crvs_ov}};
}

// The class behaviour of KV_XSS_3D_HEADER. The three lists belong to the header and are copied,
// measured and deleted with it; the surfaces are borrowed, so they are shared by copies and left
// alone on deletion.
struct X3dSlots : KvXheaderSlots {
    static int check(KV_OB* ob)
    {
        KV_XSS_3D_HEADER* h = as_x3d(ob);
        if (kv_check_class(h->rec, KV_OB_ID, "KV_XSS_3D_HEADER", sizeof(KV_XSS_3D_HEADER)))
            return 1;
        // A null member passes the check, so a header with unset surfaces or lists is still valid.
        // This differs from KV_XSS_HEADER, whose surfaces are handed to kv_check without a null
        // test.
        const Members m = members(h);
        for (int i = 0; i < 5; ++i)
            if (m.m[i] && kv_check(m.m[i])) return 2 + i;
        return h->ftol < 0 ? 7 : 0;
    }

    static int compare(KV_OB* a, KV_OB* b)
    {
        const Members x = members(as_x3d(a)), y = members(as_x3d(b));
        for (int i = 0; i < 5; ++i)
            if (x.m[i] && kv_compare(x.m[i], y.m[i])) return 1 + i;
        return as_x3d(a)->ftol != as_x3d(b)->ftol ? 6 : 0;
    }

    static KV_OB* copy(KV_OB* ob)
    {
        KV_XSS_3D_HEADER* h = as_x3d(ob);
        KV_XSS_3D_HEADER* c = static_cast<KV_XSS_3D_HEADER*>(kv_new(KV_XSS_3D_HEADER_ID));
        if (!c) return nullptr;
        c->ftol = h->ftol;
        // The copies stay in a local array until all three have succeeded. If one fails, the new
        // header holds none of them yet, so deleting the finished copies and then the header frees
        // each block once. A list that is null in the source stays null in the copy.
        KV_OB* lists[3] = {h->x_crvs, h->x_pts, h->x_crvs_ov};
        KV_OB* copies[3] = {nullptr, nullptr, nullptr};
        for (int i = 0; i < 3; ++i)
            if (lists[i] && !(copies[i] = kv_copy(lists[i]))) {
                KV_OB* done = c;
                for (KV_OB*& made : copies) kv_delete(&made);
                kv_delete(&done);
                return nullptr;
            }
        // The surfaces are shared by pointer rather than duplicated, so they must outlive the copy
        // as well as the source.
        c->srfA = h->srfA;
        c->srfB = h->srfB;
        c->x_crvs = static_cast<KV_CRVS_LIST*>(copies[0]);
        c->x_pts = static_cast<KV_CP_LIST*>(copies[1]);
        c->x_crvs_ov = static_cast<KV_CRVS_LIST*>(copies[2]);
        return c;
    }

    static KV_OB* create() { return kv_alloc_ob(KV_XSS_3D_HEADER_ID, sizeof(KV_XSS_3D_HEADER)); }

    static int del(KV_OB** ob)
    {
        KV_XSS_3D_HEADER* h = as_x3d(*ob);
        // Clears the borrowed surfaces, then deletes the owned lists. A failing list is remembered
        // as -1 but does not stop the loop, so the other lists and the header block are still
        // released.
        h->srfA = h->srfB = nullptr;
        int result = 0;
        KV_OB* lists[3] = {h->x_crvs, h->x_pts, h->x_crvs_ov};
        for (KV_OB*& l : lists)
            if (kv_delete(&l) != 0) result = -1;
        kv_free(ob, sizeof(KV_XSS_3D_HEADER));
        return result;
    }

    static int print(KV_OB* ob, int level)
    {
        KV_XSS_3D_HEADER* h = as_x3d(ob);
        kv_printf("ssx header ponter:  %p\n", static_cast<void*>(h));
        kv_printf("->ftol              %g\n", h->ftol);
        kv_printf("->srfA              %p\n", static_cast<void*>(h->srfA));
        kv_printf("->srfB              %p\n", static_cast<void*>(h->srfB));
        kv_printf("->x_crvs            %p  ( %d curves )\n", static_cast<void*>(h->x_crvs),
                  kv_num_components(h->x_crvs));
        kv_printf("->x_pts             %p  ( %d points )\n", static_cast<void*>(h->x_pts),
                  kv_num_components(h->x_pts));
        kv_printf("->x_crvs_ov         %p  ( %d curves )\n", static_cast<void*>(h->x_crvs_ov),
                  kv_num_components(h->x_crvs_ov));
        if (level <= 1) return 0;
        const Members m = members(h);
        for (KV_OB* member : m.m)
            if (member) kv_print(member, level - 2);
        return 0;
    }

    static KV_OB* component(KV_OB* ob, int i)
    {
        // Only x_crvs counts as components, here and in num_components. The points and the curves
        // in x_crvs_ov have to be reached through their own lists.
        KV_CRVS_LIST* l = as_x3d(ob)->x_crvs;
        KV_CRVS* node = l ? kv_ring_member(l->crvs0, i) : nullptr;
        return node ? node->crv : nullptr;
    }

    static int num_components(KV_OB* ob)
    {
        KV_CRVS_LIST* l = as_x3d(ob)->x_crvs;
        return l ? l->n : 0;
    }

    static size_t mem_size(KV_OB* ob)
    {
        KV_XSS_3D_HEADER* h = as_x3d(ob);
        return sizeof(KV_XSS_3D_HEADER) + kv_mem_size(h->x_crvs) + kv_mem_size(h->x_pts) +
               kv_mem_size(h->x_crvs_ov);
    }

    static int draw(KV_OB* ob)
    {
        KV_XSS_3D_HEADER* h = as_x3d(ob);
        int result = 0;
        for (KV_OB* l : {static_cast<KV_OB*>(h->x_crvs), static_cast<KV_OB*>(h->x_pts),
                         static_cast<KV_OB*>(h->x_crvs_ov)})
            if (kv_draw(l) < 0) result = -1;
        return result;
    }
};

constinit KV_CLASS x3d_class =
    kv_ob_class<X3dSlots>("KV_XSS_3D_HEADER", sizeof(KV_XSS_3D_HEADER), &x3d_messages);

}  // namespace

KV_CLASS** kv_register_xss_header(KV_CLASS** table)
{
    return kv_register_xheader(table, KV_XSS_HEADER_ID, &xss_class);
}

KV_CLASS** kv_register_xss_3d_header(KV_CLASS** table)
{
    return kv_register_xheader(table, KV_XSS_3D_HEADER_ID, &x3d_class);
}

// Works on the rings alone and leaves surfaces and tolerances in place, so a header can be emptied
// and used again. The list functions get the addresses of the heads, and del() relies on this call
// before it frees the block.
int kv_free_xss_lists(KV_XSS_HEADER* hdr)
{
    if (!hdr) return 0;
    kv_free_xss_pseg_list(&hdr->pseg0);
    kv_free_xss_cseg_list(&hdr->cseg0);
    kv_free_xss_refpt_list(&hdr->refpt0);
    return 0;
}

KV_XSS_3D_HEADER* kv_bld_xss3d(KV_SURFACE* srfA, KV_SURFACE* srfB, KV_CRVS_LIST* x_crvs,
                               KV_CP_LIST* x_pts, KV_CRVS_LIST* x_crvs_ov, double ftol)
{
    const int dim = srfA && srfB ? (srfA->dim > srfB->dim ? srfA->dim : srfB->dim) : 3;
    // made holds only the lists created here and stays null where the caller supplied one. That
    // separation lets the failure path free its own lists without touching the caller's.
    KV_OB* made[3] = {x_crvs ? nullptr : kv_bld_crvl(nullptr), x_pts ? nullptr : kv_bld_cp_list(nullptr, nullptr, 0, dim),
                      x_crvs_ov ? nullptr : kv_bld_crvl(nullptr)};
    auto* h = static_cast<KV_XSS_3D_HEADER*>(kv_new(KV_XSS_3D_HEADER_ID));
    // A null entry in made is a failure only if the caller gave no list for it. The header is
    // deleted while its list members are still unassigned, which keeps the given lists out of the
    // deletion; assigning them earlier would destroy them here.
    if (!h || (!x_crvs && !made[0]) || (!x_pts && !made[1]) || (!x_crvs_ov && !made[2])) {
        for (KV_OB*& m : made) kv_delete(&m);
        KV_OB* ob = h;
        kv_delete(&ob);
        return nullptr;
    }
    h->srfA = srfA;
    h->srfB = srfB;
    h->ftol = ftol;
    h->x_crvs = x_crvs ? x_crvs : static_cast<KV_CRVS_LIST*>(made[0]);
    h->x_pts = x_pts ? x_pts : static_cast<KV_CP_LIST*>(made[1]);
    h->x_crvs_ov = x_crvs_ov ? x_crvs_ov : static_cast<KV_CRVS_LIST*>(made[2]);
    return h;
}

int kv_free_xss3d(KV_XSS_3D_HEADER** hdr)
{
    if (!hdr) return 0;
    // A local KV_OB pointer is needed because the address of a KV_XSS_3D_HEADER pointer does not
    // convert to KV_OB**. The caller's pointer is cleared whatever kv_delete returns.
    KV_OB* ob = *hdr;
    const int r = kv_delete(&ob);
    *hdr = nullptr;
    return r;
}
