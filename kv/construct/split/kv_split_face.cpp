// kv_split_face.cpp: cutters turned into cuts on a face, and the splits of
// a face copy or of a face inside its shell along them.
#include "kv/construct/split/kv_split_face.h"

#include <vector>

#include "gk/error.h"
#include "gk/gk_types.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/kv_convert.h"
#include "kv/intersect/face/kv_fsplit_tedl.h"
#include "kv/intersect/face/kv_tedl.h"
#include "kv/intersect/face/kv_tedl_cos.h"
#include "kv/intersect/face/kv_x_ob_ob.h"
#include "kv/intersect/ssi/kv_x_srf_srf.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/topology/kv_access.h"
#include "kv/topology/kv_fsplit_cut.h"

namespace {

// Turns a cutter into a ring of trimmed-edge cuts on a face, then splits the face along that ring
// and hands the parts out as a list or leaves them in the shell. Collections are handled by
// recursion, curve-like cutters by laying a curve on the face's surface, and surfaces or faces by
// surface intersection. The curve-driven splitter bypasses the ring and works from one curve.
// Faces form circular next/prev rings, so a split shows up as new neighbours of the original face.
// Temporary copies are deleted on the way out, while borrowed surfaces are detached first.
bool sf_cancelled() { return GK_CheckCancel() != GK_SUCCESS; }

// Leaves the pointer null, so a second call on the same ring does nothing.
void sf_free_ring(KV_TEDL** ring)
{
    if (*ring) kv_free_tedl_list(ring);
    *ring = nullptr;
}

// Accepts null. Only the local copy of the pointer goes to kv_delete, so the caller's variable
// keeps its old value and must not be used again.
void sf_del(KV_OB* o)
{
    if (o) kv_delete(&o);
}

bool sf_collection(int type)
{
    return type == KV_LIST_ID || type == KV_CRVS_LIST_ID || type == KV_SRFS_LIST_ID || type == KV_SHELL_ID ||
           type == KV_PART_ID || type == KV_ASSEMBLY_ID;
}

// A curve of the curve-like cutter: *tmp receives what the caller deletes.
KV_CURVE* sf_cutter_crv(KV_OB* c, KV_OB** tmp)
{
    *tmp = nullptr;
    // A trimmed edge is replaced by the edge kv_te_edge gives for it, and the switch then sees
    // that object's type. A plain curve is returned as it is with *tmp null, so the caller does
    // not delete it.
    KV_OB* x = c;
    if (kv_type(c) == KV_TEDGE_ID) x = kv_te_edge((KV_TEDGE*)c);
    if (!x) return nullptr;
    switch (kv_type(x)) {
    case KV_CURVE_ID:
        return (KV_CURVE*)x;
    case KV_SPLINE_ID: {
        // The cutter's own spline stays untouched: a copy, linked to itself, goes into the curve.
        // The copy is deleted here only if no curve results; otherwise it goes with the curve in
        // *tmp.
        KV_OB* s = kv_copy(x);
        if (!s) return nullptr;
        ((KV_SPLINE*)s)->next = ((KV_SPLINE*)s)->prev = (KV_SPLINE*)s;
        KV_CURVE* k = kv_crv_from_bs((KV_SPLINE*)s);
        if (!k) {
            kv_delete(&s);
            return nullptr;
        }
        *tmp = k;
        return k;
    }
    case KV_BOUNDARY_ID: {
        KV_OB* k = nullptr;
        if (kv_convert_to_crv(x, &k) != 0 || !k) return nullptr;
        *tmp = k;
        // An object of another class yields null, yet *tmp still holds it, so the caller must
        // delete *tmp even without a curve.
        return kv_type(k) == KV_CURVE_ID ? (KV_CURVE*)k : nullptr;
    }
    default:
        return nullptr;
    }
}

// Every component of a collection, by index.
std::vector<KV_OB*> sf_members(KV_OB* c)
{
    std::vector<KV_OB*> v;
    if (kv_type(c) == KV_LIST_ID) {
        KV_LIST* l = (KV_LIST*)c;
        // Walking a list moves its own cursor, so it is rewound first. The whole walk ends before
        // any member is used, so recursion does not depend on the cursor.
        l->link = l->link0;
        for (int i = 0; i < l->length; ++i) v.push_back(kv_list_next_ob(l));
        return v;
    }
    const int n = kv_num_components(c);
    for (int i = 0; i < n; ++i) v.push_back(kv_get_component(c, i));
    return v;
}

// Collects f first, then its successors up to null, stop or f itself. Passing f as stop takes the
// full ring; f is included even then because the test comes after the push.
std::vector<KV_FACE*> sf_ring(KV_FACE* f, KV_FACE* stop)
{
    std::vector<KV_FACE*> v;
    KV_FACE* g = f;
    do {
        v.push_back(g);
        g = g->next;
    } while (g && g != stop && g != f);
    return v;
}

// Unlinks every face of the ring from its neighbours and deletes it.
void sf_free_faces(KV_FACE* f)
{
    if (!f) return;
    // The ring is gathered before the loop because unlinking overwrites the next pointers that a
    // direct walk would need.
    for (KV_FACE* g : sf_ring(f, f)) {
        g->next = g->prev = g;
        sf_del(g);
    }
}

// Parts made independent: an edge without its own 3-D curve whose twin
// lies on another part takes a copy of the twin's; both lose the link
// and get gcon -1.  False when the heap fails.
bool sf_untwin(const std::vector<KV_FACE*>& parts)
{
    for (KV_FACE* g : parts) {
        KV_BOUNDARY* b = g->ob;
        if (b) do {
            KV_TEDGE* te = b->te0;
            if (te) do {
                KV_TEDGE* tw = te->twin;
                // The twin's owner is a boundary and that boundary's owner is a face, so this
                // selects twins on another part. Twins within the same part stay linked.
                if (tw && tw->owner && tw->owner->owner != g) {
                    if (!te->edge && tw->edge) {
                        // The copy goes to whichever side lacks a curve. If both have one, or
                        // neither does, nothing is copied and only the link is cut.
                        te->edge = kv_copy(tw->edge);
                        if (!te->edge) return false;
                    } else if (!tw->edge && te->edge) {
                        tw->edge = kv_copy(te->edge);
                        if (!tw->edge) return false;
                    }
                    te->gcon = tw->gcon = -1;
                    // Clearing both ends means the pair is handled once: when the loop reaches the
                    // other part, its twin is already null.
                    te->twin = tw->twin = nullptr;
                }
                te = te->next;
            } while (te && te != b->te0);
            b = b->next;
        } while (b && b != g->ob);
    }
    return true;
}

}  // namespace

KV_XSS_HEADER* kv_srf_srf_x_header(KV_SURFACE* A, KV_SURFACE* B, double t)
{
    if (!A || !B) return nullptr;
    KV_XSS_HEADER* h = kv_bld_xss_header(A, B, t, t, nullptr, nullptr, nullptr);
    if (!h) return nullptr;
    int st = 0;
    kv_x_srf_srf_eps(h, nullptr, 1, &st);
    if (st != 0) {
        // The surfaces belong to the caller. Clearing both fields keeps the header's deletion from
        // reaching them.
        h->srfA = h->srfB = nullptr;
        sf_del(h);
        return nullptr;
    }
    // The caller takes over the header and must clear srfA and srfB in the same way before
    // deleting it.
    return h;
}

int kv_face_face_cut_tedl(KV_FACE* F, KV_FACE* G, double t, KV_TEDL** ring)
{
    if (!F || !G || !ring) return -1;
    if (sf_cancelled()) return KV_SPLIT_CANCEL;
    KV_XSS_HEADER* h = kv_srf_srf_x_header(F->srf, G->srf, t);
    if (!h) return -1;
    if (sf_cancelled()) {
        h->srfA = h->srfB = nullptr;
        sf_del(h);
        return KV_SPLIT_CANCEL;
    }
    bool overlap = false;
    KV_XSS_CSEG* c = h->cseg0;
    if (c) do {
        // One segment with any of these four fields set switches the whole pair to the
        // boundary-edge method; the curves of the other segments are then not used.
        if (c->lhsA || c->rhsA || c->lhsB || c->rhsB) overlap = true;
        c = c->next;
    } while (c && c != h->cseg0);
    KV_TEDL* out = nullptr;
    int failed = 0;
    if (overlap) {
        out = kv_bld_tedl_bnd_on_srf(F, G, t, &failed);
    } else {
        c = h->cseg0;
        if (c) do {
            KV_TEDL *ra = nullptr, *rb = nullptr;
            int f = 0;
            kv_bld_tedl_xcrv_2srf(F, G, c->crv, c->pcrvA, c->pcrvB, t, &ra, &rb, &f);
            // The call can return a second ring, which is not wanted here; only ra joins the
            // result.
            if (rb) kv_free_tedl_list(&rb);
            kv_tedl_ring_join(ra, &out);
            c = c->next;
        } while (c && c != h->cseg0);
    }
    h->srfA = h->srfB = nullptr;
    sf_del(h);
    // *ring is touched only here, after the last cancel poll, so an early return leaves the
    // caller's cuts as they were.
    kv_tedl_ring_join(out, ring);
    return 0;
}

int kv_face_cut_tedl(KV_FACE* face, KV_OB* cutter, double t, KV_TEDL** ring)
{
    if (!face || !cutter || !ring) return -1;
    if (sf_cancelled()) {
        // Cancelling frees the whole ring, including cuts it held on entry.
        sf_free_ring(ring);
        return KV_SPLIT_CANCEL;
    }
    int count = 0;
    const int type = kv_type(cutter);
    if (sf_collection(type)) {
        for (KV_OB* m : sf_members(cutter)) {
            // Each member builds its own ring, so its result code reflects that member alone and
            // not the cuts gathered before it.
            KV_TEDL* sub = nullptr;
            const int r = m ? kv_face_cut_tedl(face, m, t, &sub) : 1;
            if (r == KV_SPLIT_CANCEL) {
                sf_free_ring(&sub);
                sf_free_ring(ring);
                return r;
            }
            // A nested collection adds its own failure count, while a negative code counts as one.
            // A nested list answering 2 and a curve answering -3 make 3. A null member also counts
            // as one.
            count += r > 0 ? r : r < 0 ? 1 : 0;
            kv_tedl_ring_join(sub, ring);
        }
    } else if (type == KV_SPLINE_ID || type == KV_CURVE_ID || type == KV_TEDGE_ID || type == KV_BOUNDARY_ID) {
        KV_OB* tmp = nullptr;
        KV_CURVE* k = sf_cutter_crv(cutter, &tmp);
        if (!k) {
            count = 1;
        } else {
            int failed = 0;
            KV_TEDL* r = kv_bld_tedl_crv_on_srf(face, nullptr, k, t, 1, &failed);
            // Joined before failed is looked at, so a curve that failed can still contribute the
            // cuts it did produce.
            kv_tedl_ring_join(r, ring);
            if (failed) count = 1;
        }
        sf_del(tmp);
    } else if (type == KV_SURFACE_ID || type == KV_FACE_ID) {
        KV_FACE* G = (KV_FACE*)cutter;
        KV_FACE* tmp = nullptr;
        if (type == KV_SURFACE_ID) {
            // The temporary face is built on a copy, so deleting it leaves the cutter alone. If no
            // face results, the copied surface is deleted separately.
            KV_OB* s = kv_copy(cutter);
            tmp = s ? kv_face_from_srf((KV_SURFACE*)s) : nullptr;
            if (!tmp) sf_del(s);
            G = tmp;
        }
        const int r = G ? kv_face_face_cut_tedl(face, G, t, ring) : 1;
        sf_del(tmp);
        if (r == KV_SPLIT_CANCEL) {
            sf_free_ring(ring);
            return r;
        }
        if (r != 0) count = 1;
    } else {
        count = 1;
    }
    // The ring decides, not the count: three members with one failure give 1, and no cuts at all
    // give -3. Start with a null ring, since cuts already in it would prevent the -3.
    return *ring ? count : -3;
}

int kv_split_face(KV_OB* ob, KV_OB* cutter, KV_LIST** result)
{
    if (result) *result = nullptr;
    if (!ob || !cutter || !result) return -1;
    // From here on each return must go through out(), which restores the saved check mode.
    const int check = kv_check_on;
    kv_check_on = 0;
    auto out = [&](int r) {
        kv_check_on = check;
        return r;
    };
    KV_FACE* F = nullptr;
    if (kv_convert_to_face(ob, &F) != 0 || !F) return out(-2);
    const double t = 0.5 * kv_tol_coarse;
    KV_TEDL* ring = nullptr;
    const int c = kv_face_cut_tedl(F, cutter, t, &ring);
    if (c == KV_SPLIT_CANCEL || !ring) {
        sf_free_ring(&ring);
        sf_free_faces(F);
        return out(c == KV_SPLIT_CANCEL ? c : -3);
    }
    int nf = 0, ns = 0, err = 0;
    kv_face_split_tedl(F, t, ring, &nf, &ns, &err);
    sf_free_ring(&ring);
    // A face that is still alone in its ring was not split, and this answer wins over the one for
    // slits and bridges.
    if (F->next == F || ns > 0) {
        const int r = F->next == F ? -4 : -5;
        sf_free_faces(F);
        return out(r);
    }
    const std::vector<KV_FACE*> parts = sf_ring(F, F);
    // Links between parts are cut before the parts become separate list members, since a twin
    // pointer would otherwise lead into a face that can be deleted on its own.
    KV_LIST* list = sf_untwin(parts) ? (KV_LIST*)kv_new(KV_LIST_ID) : nullptr;
    if (!list) {
        sf_free_faces(F);
        return out(-1);
    }
    for (KV_FACE* g : parts) {
        g->next = g->prev = g;
        // The length shows whether the list accepted the face. A refused face is deleted here, and
        // the loop goes on so that every part ends up either in the list or deleted.
        const int before = list->length;
        kv_list_add(list, g, 1);
        if (list->length == before) sf_del(g);
    }
    if (list->length != (int)parts.size()) {
        KV_OB* o = list;
        kv_delete(&o);
        return out(-1);
    }
    *result = list;
    return out(0);
}

int kv_face_split_in_shell(KV_FACE* face, double t, KV_OB* cutter)
{
    if (!face || !cutter) return -1;
    KV_TEDL* ring = nullptr;
    const int c = kv_face_cut_tedl(face, cutter, t, &ring);
    // No ring needs freeing here, because the cancelled call has already freed it and set it to
    // null.
    if (c == KV_SPLIT_CANCEL) return c;
    if (!ring) return -3;
    // Must be read before the split: new faces appear between face and its old successor, so this
    // marks where they end. For a face alone in its ring, stop is face itself.
    KV_FACE* stop = face->next;
    int nf = 0, ns = 0, err = 0;
    const int r = kv_face_split_tedl(face, t, ring, &nf, &ns, &err);
    sf_free_ring(&ring);
    for (KV_FACE* g = face->next; g && g != stop && g != face; g = g->next) g->owner = face->owner;
    // In a shell the ring may hold other faces, so a neighbour alone proves nothing and the
    // new-face count is tested too.
    if (face->next == face || nf <= 0) return -4;
    // The face has already been changed at this point; the -5 answer does not undo the split.
    if (ns > 0) return -5;
    return r;
}

int kv_split_face_crv(KV_OB* ob, KV_OB* cutter, KV_LIST** result)
{
    if (!result) return -1;
    *result = nullptr;
    if (!ob || !cutter) return -2;
    KV_FACE* F = nullptr;
    if (kv_convert_to_face(ob, &F) != 0 || !F) return -8;
    KV_OB* crv = nullptr;
    int code = 0;
    switch (kv_type(cutter)) {
    case KV_SPLINE_ID:
    case KV_CURVE_ID:
    case KV_TEDGE_ID:
    case KV_BOUNDARY_ID:
        if (kv_convert_to_crv(cutter, &crv) != 0 || !crv) code = -3;
        break;
    case KV_SURFACE_ID:
    case KV_FACE_ID:
    case KV_SHELL_ID: {
        int n = 0;
        double* pts = nullptr;
        KV_OB* res = nullptr;
        const int r = kv_x_ob_ob(F, cutter, &n, &pts, &res);
        // Only the curve result matters, so the intersection points are released at once; each
        // takes three doubles.
        if (pts) kv_free(&pts, sizeof(double) * 3 * (size_t)n);
        if (r == 0 && res && kv_type(res) == KV_CURVE_ID) {
            crv = res;
        } else if (r == 0 && res && kv_type(res) == KV_LIST_ID && ((KV_LIST*)res)->length == 1) {
            // A list of exactly one curve is accepted like a bare curve. The curve is copied
            // because deleting res takes its members along. Two curves leave crv null and give -5.
            KV_LIST* l = (KV_LIST*)res;
            l->link = l->link0;
            KV_OB* m = kv_list_next_ob(l);
            crv = m && kv_type(m) == KV_CURVE_ID ? kv_copy(m) : nullptr;
            sf_del(res);
        } else {
            sf_del(res);
        }
        if (!crv) code = -5;
        break;
    }
    case KV_CRVS_LIST_ID:
        code = -4;
        break;
    default:
        code = -6;
        break;
    }
    if (code) {
        sf_free_faces(F);
        return code;
    }
    int st = 0;
    // Both tolerances are the full kv_tol_coarse here, whereas kv_split_face works at half of it.
    const int n = kv_face_split(F, (KV_CURVE*)crv, kv_tol_coarse, kv_tol_coarse, &st);
    sf_del(crv);
    if (st != 0 || n < 1) {
        sf_free_faces(F);
        return -9;
    }
    KV_LIST* list = (KV_LIST*)kv_new(KV_LIST_ID);
    bool ok = list != nullptr;
    for (KV_FACE* g : sf_ring(F, F)) {
        // Tested before list is used, so a failed list allocation is not dereferenced; it also
        // stops copying after the first failure.
        if (!ok) break;
        KV_OB* c = kv_copy(g);
        const int before = list->length;
        if (c) {
            ((KV_FACE*)c)->next = ((KV_FACE*)c)->prev = (KV_FACE*)c;
            kv_list_add(list, c, 1);
        }
        if (!c || list->length == before) {
            sf_del(c);
            ok = false;
        }
    }
    // The list holds copies, so the split ring is freed on success and failure alike.
    sf_free_faces(F);
    if (!ok) {
        sf_del(list);
        return -9;
    }
    if (kv_check_on && kv_check(list) != 0) {
        sf_del(list);
        return -99;
    }
    *result = list;
    // This is the splitter's count, not the length of the list.
    return n;
}
