// kv_tefxd_stage.cpp: record stages of the trimmed-edge/face intersection.
#include "kv/intersect/face/kv_tefxd_stage.h"

#include <cmath>

#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/eval/locate/kv_te_closest.h"
#include "kv/intersect/face/kv_tefxd.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_access.h"
#include "kv/topology/kv_act_fac_pt.h"

namespace {

// Builds a ring of records from curve-surface points and then revises or prunes that ring in
// place, each record holding its own ring of hits on the face. A built record starts with id -999
// and two side codes. The surface check reads and rewrites the side codes, while classification
// raises the id from the position of each hit on its face. Pruning compares that id with a limit,
// so it has to follow classification. Records and hits are circular, so loops end on returning to
// their start or on a count or tail taken beforehand.
int tefxd_stage_side(int code, int parallel, int flip)
{
    if (code == 1 || code == -1) {
        // A parallel point with code -1 gives -2, and on a flipped face that becomes 2.
        int s = parallel ? 2 * code : code;
        return flip ? -s : s;
    }
    return code == 0 ? 3 : 0;
}

bool tefxd_stage_calm(int s)
{
    return s == 0 || s == 3 || s == 4;
}

// Frees rec, moving the group's first record on when it was that one.
void tefxd_stage_drop(KV_TEFXD_GROUP* group, KV_TEFXD* rec)
{
    // The head moves before the free because rec->next cannot be read afterwards. A record that is
    // its own next was the last one, so recs becomes null.
    if (group->recs == rec) group->recs = rec->next != rec ? rec->next : nullptr;
    kv_free_tefxd_rec(&rec);
}

}  // namespace

// The new records grow in a separate ring and join the group only once every point has succeeded,
// which is why a failure can drop them without touching group->recs.
int kv_tefxd_from_xcs(KV_FACE* face, KV_XCS_HEADER* xcs, KV_TEFXD_GROUP* group)
{
    if (!group || !xcs || !xcs->csxd0) return 0;
    const int flip = face && face->flipnorm ? 1 : 0;
    KV_TEFXD* made = nullptr;
    KV_CSXD* p = xcs->csxd0;
    do {
        const int tan[2] = {11111, 11111};
        const int side[2] = {tefxd_stage_side(p->from, p->parallel, flip),
                             tefxd_stage_side(p->to, p->parallel, flip)};
        KV_TEFXD_HIT* h = kv_bld_tefxd_hit(nullptr, face, p->uv, tan, side, kv_tefxd_bte_unset(), 1e11);
        const double uvs[4] = {1e11, 1e11, 1e11, 1e11};
        KV_TEFXD* r = h ? kv_bld_tefxd(made, -999, p->C, uvs, p->t, 1e11, 1e11, nullptr, h) : nullptr;
        // A null r with a live h means that no record holds the hit, so it is freed apart from the
        // ring.
        if (!r) {
            kv_free_tefxd_hit(&h);
            kv_free_tefxd_ring(&made);
            return 1;
        }
        h->dist = 0;
        if (!made) made = r;
        p = p->next;
    } while (p && p != xcs->csxd0);
    // Splice the new records in at the end of the group's ring.
    if (!group->recs) {
        group->recs = made;
    } else {
        // Both tails are read before any link changes, since the last assignment overwrites
        // group->recs->prev. With A, B in the group and C, D new, B leads to C and D leads back to
        // A.
        KV_TEFXD* a = group->recs->prev;
        KV_TEFXD* b = made->prev;
        a->next = made;
        made->prev = a;
        b->next = group->recs;
        group->recs->prev = b;
    }
    return 0;
}

void kv_tefxd_on_srf_check(KV_TEDGE* te, KV_TEFXD_GROUP* group, int* state, int* err)
{
    int s_local = 0, e_local = 0;
    if (!state) state = &s_local;
    if (!err) err = &e_local;
    *state = 0;
    *err = 0;
    if (!te || !group || !group->recs) return;
    KV_TEFXD* first = group->recs;
    KV_TEFXD* r = first;
    do {
        // This pass only reads, so one crossing record leaves the whole group unchanged with
        // *state 0.
        if (!r->hits || !tefxd_stage_calm(r->hits->side0) || !tefxd_stage_calm(r->hits->side1))
            return;
        r = r->next;
    } while (r != first);
    KV_OB* E = kv_te_edge(te);
    double box[2];
    if (!E || kv_domain(E, box) != 0) return;
    int n_on = 0, n_off = 0, n = 0, sign_pos = 0, sign_neg = 0;
    r = first;
    do {
        KV_TEFXD_HIT* h = r->hits;
        double t = r->t, X[3];
        kv_te_pt_closest(r->pt, te, 10, box, &t, X, err);
        // Records handled before a failed evaluation keep their moved points and new codes, and
        // *state stays 0.
        if (*err) return;
        r->t = t;
        for (int c = 0; c < 3; ++c) r->pt[c] = X[c];
        // The search works on copies of u and v, so the hit keeps its stored parameters. A hit
        // with no surface gets distance 0 and counts as lying on it.
        double u = h->uv[0], v = h->uv[1], foot[3];
        int st = 0;
        KV_SURFACE* srf = h->face ? h->face->srf : nullptr;
        double d = srf ? kv_srf_signed_dist(srf, r->pt, foot, &u, &v, kv_tol_dist, &st) : 0.0;
        if (h->face && h->face->flipnorm) d = -d;
        h->dist = d;
        const int s = d > 0 ? 1 : (d < 0 ? -1 : 0);
        const bool on = std::fabs(d) <= 1e-6;
        ++n;
        if (on) ++n_on;
        else ++n_off;
        if (!on) (s > 0 ? sign_pos : sign_neg)++;
        if (s != 0) {
            // The code goes to the sides of the neighbours that face this record. A distance of
            // 0.01 writes 2 into side1 of the previous record and side0 of the next, while a
            // distance of exactly 0 writes nothing.
            const int code = on ? 3 : 2 * s;
            // Neighbours along the edge only: the ring's wrap joins its two
            // ends, which are no neighbours.
            if (r != first && h->side0 != 0 && r->prev->hits) r->prev->hits->side1 = code;
            if (r->next != first && h->side1 != 0 && r->next->hits) r->next->hits->side0 = code;
        }
        r = r->next;
    } while (r != first);
    // Distances 2e-7 and -3e-7 give 1, 0.01 and 0.02 give 2, and 0.01 with -0.02 gives 0, as does
    // a mix of points on and off the surface.
    if (n_on == n)
        *state = 1;
    else if (n_off == n && (sign_pos == 0 || sign_neg == 0))
        *state = 2;
}

void kv_tefxd_classify(KV_TEFXD_GROUP* group, double tol, int* err)
{
    if (err) *err = 0;
    if (!group || !group->recs) return;
    KV_TEFXD* first = group->recs;
    KV_TEFXD* r = first;
    do {
        KV_TEFXD_HIT* h0 = r->hits;
        bool any_bte = false;
        int nh = 0;
        if (h0) {
            KV_TEFXD_HIT* h = h0;
            do {
                int code = 0, flag = 0;
                double P[3], t = 1e11, tpe = 0, dist = 0;
                KV_TEDGE* bte = nullptr;
                kv_act_fac_pt(h->face, h->uv, tol, &code, P, &bte, &t, &tpe, &dist, &flag);
                h->dist = dist;
                if (code == 1 || code == -1) {
                    h->bte = bte;
                    h->bte_t = t;
                    any_bte = true;
                } else {
                    h->bte = nullptr;
                }
                // The id only grows: code 1 lifts -999 to -3, and a later hit with code -1, worth
                // -5, leaves it there. After kv_tefxd_clear_cls only codes above 4 have an effect.
                if (code - 4 > r->id) r->id = code - 4;
                ++nh;
                h = h->next;
            } while (h != h0);
        }
        // Requiring any_bte guarantees that at least one hit survives, so the record's ring cannot
        // become empty.
        if (nh > 1 && any_bte) {
            // Keep the hits on boundary edges; the first one kept heads the ring.
            KV_TEFXD_HIT* h = r->hits;
            // The loop counts hits because the head it started from may itself be freed. Each
            // freed head passes the role to its successor until a kept hit holds it.
            for (int i = 0; i < nh; ++i) {
                KV_TEFXD_HIT* nx = h->next;
                if (!h->bte) {
                    if (r->hits == h) r->hits = nx;
                    kv_free_tefxd_hit(&h);
                }
                h = nx;
            }
        }
        r = r->next;
    } while (r != first);
}

void kv_tefxd_drop_below(KV_TEFXD_GROUP* group, int limit)
{
    if (!group || !group->recs) return;
    KV_TEFXD* r = group->recs;
    // The tail is fixed before anything is freed, as the head may change during the walk. The next
    // pointer and the test for the tail are likewise taken before r can disappear.
    KV_TEFXD* stop = r->prev;
    for (;;) {
        KV_TEFXD* nx = r->next;
        const bool last = r == stop;
        if (r->id < limit) tefxd_stage_drop(group, r);
        if (last || !group->recs) break;
        r = nx;
    }
}

int kv_xcs_has_on_srf(KV_XCS_HEADER* xcs)
{
    if (!xcs || !xcs->csxd0) return 0;
    KV_CSXD* p = xcs->csxd0;
    do {
        if (p->from == 0 || p->to == 0) return 1;
        p = p->next;
    } while (p && p != xcs->csxd0);
    return 0;
}

void kv_tefxd_sides_unset_to_on(KV_TEFXD* ring)
{
    if (!ring) return;
    KV_TEFXD* r = ring;
    do {
        if (KV_TEFXD_HIT* h0 = r->hits) {
            KV_TEFXD_HIT* h = h0;
            do {
                if (h->side0 == 100) h->side0 = 3;
                if (h->side1 == 100) h->side1 = 3;
                h = h->next;
            } while (h != h0);
        }
        r = r->next;
    } while (r != ring);
}

// With every id at 0, kv_tefxd_drop_below removes nothing for a limit of 0 or less and everything
// for a positive one.
void kv_tefxd_clear_cls(KV_TEFXD_GROUP* group)
{
    if (!group || !group->recs) return;
    KV_TEFXD* r = group->recs;
    do {
        r->id = 0;
        r = r->next;
    } while (r != group->recs);
}
