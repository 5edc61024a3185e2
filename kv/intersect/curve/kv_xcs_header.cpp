// kv_xcs_header.cpp: the KV_XCS_HEADER class record and its slots.
#include "kv/intersect/curve/kv_xcs_header.h"

#include <cmath>

#include "kv/intersect/curve/kv_xcs_pts.h"
#include "kv/intersect/face/kv_xheader.h"
#include "kv/intersect/kv_ring_owner.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_stream.h"

namespace {

// Entry n words the code n that check returns, so the order here is tied to the return values
// there. Entry 0 opens with the number of messages, which must grow along with the list when a new
// code is added.
const char* const check_msgs_xcs_header[] = {
    "0: 5 (number of valid KV_XCS_HEADER kv_check() messages)",
    "1: The KV_XCS_HEADER object class record is corrupt.",
    "2: ->crv is bad",
    "3: ->srf is bad",
    "4: ->eps < 0.0",
    "5: |->C - ->S| != ->dist",
};
// Codes 9 to 17 are not written out in compare. They come from 9 plus an index into its flags
// array, so these nine lines must stay in that array's order.
const char* const compare_msgs_xcs_header[] = {
    "0: 18 (number of valid KV_XCS_HEADER kv_compare() messages)",
    "1: different ->crv values",
    "2: different ->srf values",
    "3: different numbers of data points",
    "4: data points have different ->t values",
    "5: data points have different ->uv[0] values",
    "6: data points have different ->uv[1] values",
    "7: data points have different ->C values",
    "8: data points have different ->S values",
    "9: data points have different ->at_t_knot values",
    "10: data points have different ->at_u_knot values",
    "11: data points have different ->at_v_knot values",
    "12: data points have different ->md_C_to_su values",
    "13: data points have different ->md_C_to_sv values",
    "14: data points have different ->md_S_to_C values",
    "15: data points have different ->parallel values",
    "16: data points have different ->from values",
    "17: data points have different ->to values",
    "18: different ->eps values",
};
const KV_MESSAGES messages_xcs_header = {check_msgs_xcs_header, compare_msgs_xcs_header};

// The cast is unchecked: the caller must pass an object that really is a KV_XCS_HEADER.
KV_XCS_HEADER* as_xcs(KV_OB* ob)
{
    return static_cast<KV_XCS_HEADER*>(ob);
}

// The distance is left squared, so callers must compare it with squared quantities. For (0, 0, 0)
// and (1, 2, 2) it gives 1 + 4 + 4 = 9, not 3.
double dist2_xcs_header(const double* a, const double* b)
{
    double s = 0;
    for (int i = 0; i < 3; ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
    return s;
}

using OwnedPtsXcsHeader = KvOwned<KV_CSXD, kv_free_xcs_pts>;

// Code -2 means the left end here but the right end in to_text, which is why the two need separate
// tables. An unknown code prints as nothing.
const char* from_text(int code)
{
    switch (code) {
    case 0: return "within surface";
    case 1: return "above surface";
    case -2: return "left end of curve";
    case -1: return "below surface";
    default: return "";
    }
}

// These strings close the line that print begins with from_text, so they carry the full stop and
// the newline.
const char* to_text(int code)
{
    switch (code) {
    case 0: return "within surface.\n";
    case 1: return "above surface.\n";
    case -2: return "right end of curve.\n";
    case -1: return "below surface.\n";
    default: return "";
    }
}

// The header owns its ring of points but only borrows the curve and surface. That split decides
// what copy duplicates, what del frees and what mem_size counts.
struct SlotsXcsHeader : KvXheaderSlots {
    // The class record is tested first, before the other fields are relied on. A null curve or
    // surface passes; the first failure found sets the code.
    static int check(KV_OB* ob)
    {
        KV_XCS_HEADER* h = as_xcs(ob);
        if (kv_check_class(h->rec, KV_OB_ID, "KV_XCS_HEADER", sizeof(KV_XCS_HEADER))) return 1;
        if (h->crv && kv_check(h->crv)) return 2;
        if (h->srf && kv_check(h->srf)) return 3;
        if (h->eps < 0) return 4;
        return kv_ring_each(h->csxd0, [](KV_CSXD* p) {
            // Both sides are squares, which avoids a root but makes the test stricter as the gap
            // grows: at dist 3, an error of d in dist shifts the difference by about 6d.
            return std::fabs(p->dist * p->dist - dist2_xcs_header(p->C, p->S)) > kv_eps ? 5 : 0;
        });
    }

    static int compare(KV_OB* a, KV_OB* b)
    {
        KV_XCS_HEADER* x = as_xcs(a);
        KV_XCS_HEADER* y = as_xcs(b);
        if (kv_compare(x->crv, y->crv)) return 1;
        if (kv_compare(x->srf, y->srf)) return 2;
        // Equal counts are needed before the points can be paired off one to one.
        if (kv_ring_count(x->csxd0) != kv_ring_count(y->csxd0)) return 3;
        const int r = kv_rings_in_step(x->csxd0, y->csxd0, 3, [](KV_CSXD* p, KV_CSXD* q) {
            if (std::fabs(p->t - q->t) > kv_tol_rel) return 4;
            if (std::fabs(p->uv[0] - q->uv[0]) > kv_tol_rel) return 5;
            if (std::fabs(p->uv[1] - q->uv[1]) > kv_tol_rel) return 6;
            // The tolerance applies to the squared distance, so the points may be as far apart as
            // its square root.
            if (dist2_xcs_header(p->C, q->C) > kv_tol_tiny) return 7;
            if (dist2_xcs_header(p->S, q->S) > kv_tol_tiny) return 8;
            const int32_t KV_CSXD::*flags[] = {
                &KV_CSXD::at_t_knot,  &KV_CSXD::at_u_knot, &KV_CSXD::at_v_knot,
                &KV_CSXD::md_C_to_su, &KV_CSXD::md_C_to_sv, &KV_CSXD::md_S_to_C,
                &KV_CSXD::parallel,   &KV_CSXD::from,       &KV_CSXD::to};
            // The flags must match exactly. A mismatch in parallel, at index 6, returns 9 + 6 =
            // 15.
            for (int i = 0; i < 9; ++i)
                if (p->*flags[i] != q->*flags[i]) return 9 + i;
            return 0;
        });
        if (r) return r;
        // eps is compared last and without a tolerance, so any difference counts.
        return x->eps != y->eps ? 18 : 0;
    }

    static KV_OB* create() { return kv_alloc_ob(KV_XCS_HEADER_ID, sizeof(KV_XCS_HEADER)); }

    // The copy gets its own points but shares the curve and surface pointers with the original.
    // Null is returned if either the ring or the new header can't be made.
    static KV_OB* copy(KV_OB* ob)
    {
        KV_XCS_HEADER* h = as_xcs(ob);
        KV_CSXD* ring = nullptr;
        if (!kv_ring_dup(h->csxd0, &ring)) return nullptr;
        // From here the duplicated ring is freed on an early return, as when kv_new fails.
        OwnedPtsXcsHeader owned(ring);
        KV_XCS_HEADER* c = static_cast<KV_XCS_HEADER*>(kv_new(KV_XCS_HEADER_ID));
        if (!c) return nullptr;
        c->eps = h->eps;
        c->crv = h->crv;
        c->srf = h->srf;
        // release hands the ring to the copy; without it the ring would be freed on return and the
        // copy left pointing at dead points.
        c->csxd0 = owned.release();
        return c;
    }

    // The curve and surface pointers are dropped, not freed, since copies may share them. The
    // points must go before the header, which holds the only pointer to them.
    static int del(KV_OB** ob)
    {
        KV_XCS_HEADER* h = as_xcs(*ob);
        h->crv = nullptr;
        h->srf = nullptr;
        kv_free_xcs_pts(&h->csxd0);
        kv_free(ob, sizeof(KV_XCS_HEADER));
        return 0;
    }

    // Below level 2 only the summary line is printed; level 2 adds the points. From level 3 the
    // surface and curve follow at level - 2, so 3 prints them at level 1.
    static int print(KV_OB* ob, int level)
    {
        KV_XCS_HEADER* h = as_xcs(ob);
        kv_printf("eps = %g  crv = %p  srf = %p  %d intersection points.\n", h->eps,
                  static_cast<void*>(h->crv), static_cast<void*>(h->srf),
                  kv_ring_count(h->csxd0));
        if (level < 2) return 0;
        kv_ring_each(h->csxd0, [](KV_CSXD* p) {
            const char* knot = "(knot)";
            kv_printf("\nC = crv(%g%s) = (%g  %g  %g)\n", p->t, p->at_t_knot ? knot : "", p->C[0],
                      p->C[1], p->C[2]);
            kv_printf("S = srf(%g%s  %g%s) = (%g  %g  %g)\n", p->uv[0], p->at_u_knot ? knot : "",
                      p->uv[1], p->at_v_knot ? knot : "", p->S[0], p->S[1], p->S[2]);
            kv_printf("|C - S| = %g\n", p->dist);
            if (p->parallel) {
                kv_printf("The curve's tangent is perpidicular to ");
                kv_printf("the surface's normal.\n");
            }
            kv_printf("Curve is from ");
            kv_printf("%s", from_text(p->from));
            kv_printf(", to ");
            kv_printf("%s", to_text(p->to));
            return 0;
        });
        if (level >= 3) {
            if (h->srf) kv_print(h->srf, level - 2);
            if (h->crv) kv_print(h->crv, level - 2);
        }
        return 0;
    }

    static int num_components(KV_OB* ob) { return kv_ring_count(as_xcs(ob)->csxd0); }

    // With three points this is one header plus three KV_CSXD; the borrowed curve and surface are
    // left out.
    static size_t mem_size(KV_OB* ob)
    {
        return sizeof(KV_XCS_HEADER) +
               sizeof(KV_CSXD) * static_cast<size_t>(kv_ring_count(as_xcs(ob)->csxd0));
    }

    // Each point on the curve (and its foot when apart), and the curve
    // along every overlap run.
    static int draw(KV_OB* ob)
    {
        KV_XCS_HEADER* h = as_xcs(ob);
        KvDrawPoint pt(3);
        kv_ring_each(h->csxd0, [&](KV_CSXD* p) {
            pt.draw(p->C);
            // At zero distance the foot would land on the point just drawn.
            if (p->dist > 0) pt.draw(p->S);
            KV_CSXD* q = p->next;
            // An overlap run needs the curve to leave p and reach q within the surface. The test
            // on t rejects a step back to the start of the ring: with points at 0.2 and 0.7 the
            // piece 0.2 to 0.7 is drawn, but not 0.7 to 0.2. It also rejects a lone point whose
            // next is itself.
            if (h->crv && p->to == 0 && q && q->from == 0 && q->t > p->t) {
                KV_OB* piece = kv_pob1_sub(h->crv, p->t, q->t);
                // The piece is a temporary object, deleted once drawn. If it can't be made, the
                // run is skipped and the walk goes on.
                if (piece) {
                    kv_draw(piece);
                    kv_delete(&piece);
                }
            }
            return 0;
        });
        return 0;
    }
};

// constinit has the record filled in before any run-time initializer, so registration can't meet
// it half built.
constinit KV_CLASS xcs_class =
    kv_ob_class<SlotsXcsHeader>("KV_XCS_HEADER", sizeof(KV_XCS_HEADER), &messages_xcs_header);

}  // namespace

// The table is given the address of the static record itself, which lasts as long as the program.
KV_CLASS** kv_register_xcs_header(KV_CLASS** table)
{
    return kv_register_xheader(table, KV_XCS_HEADER_ID, &xcs_class);
}
