// kv_isect.cpp: the object-pair intersections.
#include "kv/intersect/face/kv_isect.h"

#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_crv_trim.h"
#include "kv/construct/curve/kv_join.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/kv_convert.h"
#include "kv/construct/kv_pts_arr.h"
#include "kv/construct/kv_vtol.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/intersect/curve/kv_x_cs_eps.h"
#include "kv/intersect/curve/kv_xcc.h"
#include "kv/intersect/curve/kv_xcs_pts.h"
#include "kv/intersect/face/kv_tefxd.h"
#include "kv/intersect/face/kv_x_ob_ob.h"
#include "kv/intersect/face/kv_x_te_fac.h"
#include "kv/intersect/face/kv_xff.h"
#include "kv/intersect/face/kv_xff_header.h"
#include "kv/intersect/ssi/kv_x_srf_srf.h"
#include "kv/intersect/ssi/kv_xss_header.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Null-tolerant delete through the object's base pointer. Cleanup paths call it on pointers that
// may never have been filled, so they need no test of their own.
void drop(KV_OB** ob)
{
    if (*ob) kv_delete(ob);
}

// Deletes an object held by a pointer of its own class. The local base pointer is needed because a
// T** cannot be passed as a KV_OB**; the caller's pointer is nulled separately, which makes a
// second call harmless.
template <class T> void drop_as(T** p)
{
    KV_OB* o = *p;
    drop(&o);
    *p = nullptr;
}

// What one call gathers: points and curves.  A failed heap anywhere turns
// the whole call into -5 with everything freed.
struct Gather {
    // Flat x, y, z triples, so the number of points is the size divided by 3.
    std::vector<double> pts;
    // Owns the gathered curves and is made by the first add or start. It stays null while there
    // are no curves, and curves() then counts 0.
    KV_LIST* list = nullptr;
    // Once set it is never cleared, so finish answers -5 however much is gathered afterwards.
    bool heap = false;

    // Frees whatever was not handed out. Every early return and every exception thrown past the
    // Gather relies on this, and finish nulls list when it gives the curves away.
    ~Gather() { drop_as(&list); }

    // Makes the list on first use and is harmless to repeat. False means no list could be made,
    // and heap is then set.
    bool start()
    {
        if (!list) list = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
        if (!list) heap = true;
        return list != nullptr;
    }
    // Takes ob over (deleted when it cannot be added).
    void add(KV_OB* ob)
    {
        // Null is accepted silently because trimming and copying may yield no object. A caller for
        // whom null means a failed heap must set heap itself.
        if (!ob) return;
        if (!start()) {
            drop(&ob);
            return;
        }
        // Success of the add is read off the list's length: an unchanged length means ob was not
        // taken, so it is still ours to delete.
        const int before = list->length;
        kv_list_add(list, ob, 1);
        if (list->length == before) {
            heap = true;
            drop(&ob);
        }
    }
    // A member's result: a KV_LIST unpacked into copies of its members.
    void take(KV_OB* ob)
    {
        // Takes ob over in either case. A single object goes straight into the list; a KV_LIST is
        // copied member by member and then deleted, so the gathered list stays flat and its length
        // is the number of curves.
        if (!ob) return;
        if (kv_type(ob) != KV_LIST_ID) {
            add(ob);
            return;
        }
        auto* l = static_cast<KV_LIST*>(ob);
        KV_LIST_LINK* k = l->link0;
        for (int i = 0; k && i < l->length; ++i, k = k->next)
            if (k->ob) {
                KV_OB* c = kv_copy(k->ob);
                // The mark has to be made here, since add passes over a null without a word and
                // the lost member would go unnoticed.
                if (!c) heap = true;
                add(c);
            }
        drop(&ob);
    }
    // P must not point into pts itself, for example the result of last(), because the insertion
    // may move the storage.
    void point(const double* P) { pts.insert(pts.end(), P, P + 3); }
    // The last point, or null.
    const double* last() const { return pts.empty() ? nullptr : pts.data() + pts.size() - 3; }
    int curves() const { return list ? list->length : 0; }

    // Hands the points and curves out: 0, -6 when there are none, -5 when
    // the heap failed.
    int finish(int* count, double** out, KV_OB** res)
    {
        // Tested before anything else, so a partial result is never handed out. The out parameters
        // are written only at the very end, and on an error they keep the values clear gave them.
        if (heap) return -5;
        const int n = static_cast<int>(pts.size() / 3);
        if (n == 0 && curves() == 0) return -6;
        double* arr = nullptr;
        if (n > 0) {
            // The caller's array comes from kv_alloc_array, not from the vector, because callers
            // release it with kv_free.
            arr = static_cast<double*>(kv_alloc_array(pts.size(), sizeof(double)));
            if (!arr) return -5;
            memcpy(arr, pts.data(), pts.size() * sizeof(double));
        }
        KV_OB* r = nullptr;
        if (curves() == 1) {
            // The link gives up ownership first, otherwise deleting the list would delete the
            // curve being returned. With one curve *res is thus the bare object, with more it
            // comes from the joined list, and with none it is null.
            list->link0->owned = 0;
            r = list->link0->ob;
            drop_as(&list);
        } else if (curves() > 1) {
            r = list;
            list = nullptr;
            // The list now belongs to r alone; list was nulled before, so the destructor cannot
            // free it a second time.
            kv_join_crvs(&r);
        } else {
            drop_as(&list);
        }
        *count = n;
        *out = arr;
        *res = r;
        return 0;
    }
};

// P's distance from srf by its nearest point; -1 when the search fails.
double off_srf(KV_SURFACE* srf, const double* P)
{
    // The result is 0 or more when known, so -1 cannot be mistaken for a distance.
    // drop_near_misses neither removes a point of unknown distance nor lets it remove another.
    double uv[2], S[3];
    int err = 0;
    if (!srf || kv_srf_closest_pt(srf, P, uv, &err) != 1 || err || kv_eval2_0(uv[0], uv[1], (KV_OB*)srf, S) < 0)
        return -1;
    return kv_v_dist(P, S, 3);
}

// Faces are met at the coarse tolerance: a curve crossing one face near
// its edge also passes within reach of the neighbour, which reports a point
// off its surface.  Such a point (farther than the fine tolerance from its
// face's surface) goes when another face's point on its own surface lies
// within the coarse tolerance of it.  pts and the faces' indices and
// distances (-1 unknown) run in step.
void drop_near_misses(std::vector<double>& pts, const std::vector<int>& face, const std::vector<double>& off)
{
    const size_t n = face.size();
    std::vector<double> kept;
    for (size_t i = 0; i < n; ++i) {
        bool miss = false;
        // A point within the fine tolerance, or of unknown distance -1, never enters this loop and
        // is kept. Points that can displace others are therefore never displaced themselves, and
        // the order of the points does not matter.
        for (size_t j = 0; j < n && !miss && off[i] > kv_tol_fine; ++j) {
            // Only a point of another face, lying on that face's own surface, counts. Say point 0
            // of face 0 is off by twice the fine tolerance and point 1 of face 1 is off by 0:
            // point 0 goes if the two are within the coarse tolerance, and point 1 stays.
            if (face[j] == face[i] || off[j] < 0 || off[j] > kv_tol_fine) continue;
            miss = kv_v_dist(&pts[3 * i], &pts[3 * j], 3) <= kv_tol_coarse;
        }
        if (!miss) kept.insert(kept.end(), &pts[3 * i], &pts[3 * i] + 3);
    }
    // The face and distance vectors are not shortened, so after this they no longer run in step
    // with pts.
    pts.swap(kept);
}

// Every entry point calls this before looking at its inputs, so that any later error return leaves
// a zero count and null pointers. If one of the three addresses is null, nothing is written.
bool clear(int* count, double** pts, KV_OB** res)
{
    if (!count || !pts || !res) return false;
    *count = 0;
    *pts = nullptr;
    *res = nullptr;
    return true;
}

// The portion of crv between t0 and t1 (t1 < t0 across a closed curve's
// seam), or null.
KV_OB* portion(KV_OB* crv, double t0, double t1)
{
    // A failed trim is answered by null, which Gather::add takes as nothing to add.
    KV_CURVE* part = nullptr;
    if (kv_crv_trim(crv, nullptr, nullptr, t0, t1, &part) != 0) return nullptr;
    return part;
}

// The stretch from t to the next point's parameter; for the last point of
// an open curve the stretch ends at the curve's end, of a closed one it
// runs across the seam to the first point.
KV_OB* stretch(KV_OB* crv, double t, double next_t, bool last)
{
    // Example on the domain 0 to 10 with points at 2 and 7. The stretch from 2 is 2 to 7. The one
    // from 7 is 7 to 10 on an open curve, and 7 to 2 through the seam on a closed one.
    if (!last) return portion(crv, t, next_t);
    double d[2];
    if (kv_domain(crv, d) < 0) return nullptr;
    // An open curve whose last point is already at its end has no stretch left, hence null and not
    // an empty trim.
    if (kv_ob_is_open(crv) == 1) return t < d[1] ? portion(crv, t, d[1]) : nullptr;
    return portion(crv, t, next_t);
}

int convert_crv(KV_OB* ob, KV_OB** out)
{
    *out = nullptr;
    // The class is checked too, because the callers cast the result to KV_CURVE or pass it on as
    // one. Anything else is deleted, so on -1 *out holds nothing to free. On 0 the result is the
    // caller's to delete.
    if (kv_convert_to_crv(ob, out) < 0 || !*out || kv_type(*out) != KV_CURVE_ID) {
        drop(out);
        return -1;
    }
    return 0;
}

// Works for a closed ring and for a chain ending in null; a null head counts 0.
template <class T> int ring_count(T* head)
{
    int n = 0;
    T* p = head;
    if (p) do {
            ++n;
            p = p->next;
        } while (p && p != head);
    return n;
}

// The 3-D curve of a trimmed edge, its own or its twin's.
KV_OB* edge_curve(KV_TEDGE* te)
{
    if (!te) return nullptr;
    if (te->edge) return te->edge;
    return te->twin ? te->twin->edge : nullptr;
}

// Faces a and b through kv_xff: copies of the curves of a's new edges
// into g.  0, or the driver's status when set; a failed heap is marked in g.
int face_pair(KV_FACE* a, KV_FACE* b, Gather* g)
{
    // The header owns the edges the driver makes, so their curves are copied before it is freed. A
    // header that cannot be built returns 0 with g's heap flag set; callers must look at both.
    KV_XFF_HEADER* h = kv_bld_xff_header(a, b, nullptr, nullptr, kv_tol_coarse);
    if (!h) {
        g->heap = true;
        return 0;
    }
    int st = 0;
    kv_xff(h, &st);
    if (st == 0) {
        KV_TEDL* e = h->nteAdp;
        // Two nested rings: the entries of nteAdp, and for each the edges linked after its te.
        // After a nonzero status neither is read.
        if (e) do {
                KV_TEDGE* te = e->te;
                if (te) do {
                        KV_OB* c = edge_curve(te);
                        if (c) {
                            KV_OB* cp = kv_copy(c);
                            if (!cp) g->heap = true;
                            g->add(cp);
                        }
                        te = te->next;
                    } while (te && te != e->te);
                e = e->next;
            } while (e && e != h->nteAdp);
    }
    kv_free_xff_header(&h);
    return st;
}

std::vector<KV_FACE*> faces_of(KV_SHELL* sh)
{
    // A snapshot of the shell's face ring in ring order. The faces still belong to the shell,
    // which must outlive the vector.
    std::vector<KV_FACE*> out;
    KV_FACE* f = sh->face0;
    if (f) do {
            out.push_back(f);
            f = f->next;
        } while (f && f != sh->face0);
    return out;
}

// 1 when the boxes come within gap of each other in every coordinate (or
// a box is missing: then the engines decide).
bool boxes_near(KV_BOX* a, KV_BOX* b, double gap)
{
    // Example with gap 0.1: spans 0 to 1 and 1.05 to 2 are near, since 1.05 does not exceed 1.1;
    // spans 0 to 1 and 1.5 to 2 are not. One separated coordinate is enough to rule the pair out.
    if (!a || !b || !a->min || !b->min) return true;
    for (int k = 0; k < 3; ++k)
        if (a->min[k] > b->max[k] + gap || b->min[k] > a->max[k] + gap) return false;
    return true;
}

// The members of a list of either kind; false for another class.
bool members(KV_OB* list, std::vector<KV_OB*>* out, bool* crvs)
{
    // The pointers put in out are borrowed from the list and may be null, which list_walk skips.
    // crvs tells the caller which kind it was, as only a KV_CRVS_LIST is known to hold nothing but
    // curves.
    const int type = kv_type(list);
    *crvs = type == KV_CRVS_LIST_ID;
    if (type == KV_LIST_ID) {
        auto* l = static_cast<KV_LIST*>(list);
        KV_LIST_LINK* k = l->link0;
        for (int i = 0; k && i < l->length; ++i, k = k->next) out->push_back(k->ob);
        return true;
    }
    if (type == KV_CRVS_LIST_ID) {
        auto* l = static_cast<KV_CRVS_LIST*>(list);
        KV_CRVS* c = l->crvs0;
        for (int i = 0; c && i < l->n; ++i, c = c->next) out->push_back(c->crv);
        return true;
    }
    return false;
}

using PairFn = int (*)(KV_OB*, KV_OB*, int*, double**, KV_OB**);

// Each member of list against other: KV_LIST members through the
// dispatcher, KV_CRVS_LIST curves through direct (member first unless
// member_second).  Whatever any member found is kept, whatever a member
// left behind on failure is freed.
int list_walk(KV_OB* list, KV_OB* other, PairFn direct, bool member_second, int* count,
              double** pts, KV_OB** res)
{
    // Answers -1 for a null out parameter, -2 for a null object and -3 when list is of neither
    // list class; otherwise finish's answer, so -6 when no member met other.
    if (!clear(count, pts, res)) return -1;
    if (!list || !other) return -2;
    std::vector<KV_OB*> mem;
    bool crvs = false;
    if (!members(list, &mem, &crvs)) return -3;
    Gather g;
    try {
        for (KV_OB* m : mem) {
            if (!m) continue;
            int n = 0;
            double* p = nullptr;
            KV_OB* r = nullptr;
            KV_OB* x = member_second ? other : m;
            KV_OB* y = member_second ? m : other;
            // A member's error code goes no further than this test. One curve that misses or fails
            // does not stop the walk, and if all do, the result is -6.
            const int rc = crvs ? direct(x, y, &n, &p, &r) : kv_x_ob_ob(x, y, &n, &p, &r);
            if (rc == 0) {
                if (p) g.pts.insert(g.pts.end(), p, p + 3 * n);
                g.take(r);
                r = nullptr;
            }
            // After a success r was taken over by g and nulled, so this and the next line free
            // only the array p and what a failed member left.
            drop(&r);
            kv_free(&p, 0);
        }
        return g.finish(count, pts, res);
    } catch (const std::bad_alloc&) {
        return -5;
    }
}

}  // namespace

// Curves of overlap are cut from a, never from b. Codes: -1 null out parameter, -2 null input, -3
// and -4 when a or b does not convert to a curve, -5 when the engine or the heap fails or no point
// ring comes back.
int kv_isect_crv_crv(KV_OB* a, KV_OB* b, int* count, double** pts, KV_OB** res)
{
    if (!clear(count, pts, res)) return -1;
    if (!a || !b) return -2;
    KV_OB* ca = nullptr;
    KV_OB* cb = nullptr;
    if (convert_crv(a, &ca) != 0) return -3;
    if (convert_crv(b, &cb) != 0) {
        drop(&ca);
        return -4;
    }
    int rc = 0;
    KV_XCC_HEADER* hdr = kv_bld_xcc_header(static_cast<KV_CURVE*>(ca), static_cast<KV_CURVE*>(cb),
                                           2 * kv_tol_fine, nullptr);
    if (!hdr) rc = -5;
    if (rc == 0) {
        int32_t st = 0;
        kv_xcc_eps(hdr, &st);
        // Status 1 (a curve not connected) still leaves sound points.
        if ((st != 0 && st != 1) || !hdr->ccxd0) rc = -5;
    }
    if (rc == 0) {
        try {
            Gather g;
            if (!g.start()) throw std::bad_alloc();
            const int ring = ring_count(hdr->ccxd0);
            g.pts.reserve(3 * static_cast<size_t>(ring + 1));
            // Compares with the last point only, which suffices for neighbours on the ring, such
            // as the end of one overlap and the start of the next. Equal points further apart
            // stay.
            auto append = [&g](const double* P) {
                const double* L = g.last();
                if (!L || !kv_v_same_dist(L, P, kv_tol_fine, 3)) g.point(P);
            };
            KV_CCXD* head = hdr->ccxd0;
            KV_CCXD* P = head;
            bool done = false;
            do {
                // Example with three points: A has to 0, B has from and to 0, C has from 0 and to
                // not 0. A is added, the walk passes B as inner to the overlap, the curve from A's
                // s to C's s is cut, and C is added. The result is two points and one curve.
                if (ring > 1 && P->to == 0) {
                    // An overlap starts at P: it runs to the next point
                    // where the curves part.
                    append(P->A);
                    KV_CCXD* Q = P->next;
                    while (Q != head && Q->from == 0 && Q->to == 0) Q = Q->next;
                    // The walk came back to the head without meeting an end, so only the overlap's
                    // start point is given and the pass is over.
                    if (Q == head) {
                        done = true;
                        break;
                    }
                    g.add(portion(ca, P->s, Q->s));
                    P = Q;
                }
                append(P->A);
                P = P->next;
            } while (!done && P != head);
            rc = g.finish(count, pts, res);
        } catch (const std::bad_alloc&) {
            rc = -5;
        }
    }
    if (hdr) kv_free_xcc_header(&hdr);
    drop(&ca);
    drop(&cb);
    return rc;
}

// Same scheme as kv_isect_crv_crv, with -3 for the curve and -4 for the surface. Both converted
// objects are deleted here on every path, and the results are trimmed pieces of the converted
// curve.
int kv_isect_crv_srf(KV_OB* crv, KV_OB* srf, int* count, double** pts, KV_OB** res)
{
    if (!clear(count, pts, res)) return -1;
    if (!crv || !srf) return -2;
    KV_OB* c = nullptr;
    if (convert_crv(crv, &c) != 0) return -3;
    KV_SURFACE* s = nullptr;
    if (kv_convert_to_srf(srf, &s) < 0 || !s) {
        drop_as(&s);
        drop(&c);
        return -4;
    }
    int rc = 0;
    KV_XCS_HEADER* hdr = kv_bld_xcs_header(c, s, 2 * kv_tol_fine, nullptr);
    if (!hdr) rc = -5;
    if (rc == 0) {
        int st = 0;
        kv_x_cs_eps(hdr, &st);
        if (st != 0 || !hdr->csxd0) rc = -5;
    }
    if (rc == 0) {
        try {
            Gather g;
            KV_CSXD* head = hdr->csxd0;
            KV_CSXD* P = head;
            do {
                g.point(P->C);
                // A to of 0 marks the curve as lying on the surface from P on, so the piece up to
                // the next point is added besides P. On the ring's last point next is the head,
                // which stretch must be told to choose between the curve's end and its seam.
                if (P->to == 0) g.add(stretch(c, P->t, P->next->t, P->next == head));
                P = P->next;
            } while (P != head);
            rc = g.finish(count, pts, res);
        } catch (const std::bad_alloc&) {
            rc = -5;
        }
    }
    if (hdr) kv_free_xcs_header(&hdr);
    drop_as(&s);
    drop(&c);
    return rc;
}

// The curve is wrapped in a trimmed edge because the engine meets edges with faces. Codes run as
// in kv_isect_crv_srf, with -4 for a face that does not convert.
int kv_isect_crv_face(KV_OB* crv, KV_OB* face, int* count, double** pts, KV_OB** res)
{
    if (!clear(count, pts, res)) return -1;
    if (!crv || !face) return -2;
    KV_OB* c = nullptr;
    if (convert_crv(crv, &c) != 0) return -3;
    KV_FACE* f = nullptr;
    if (kv_convert_to_face(face, &f) < 0 || !f) {
        drop_as(&f);
        drop(&c);
        return -4;
    }
    // The edge takes the curve over.
    KV_TEDGE* te = kv_bld_tedge(nullptr, nullptr, nullptr, c, kv_tol_coarse, 0, 0, 0, nullptr,
                                kv_tol_coarse, nullptr);
    int rc = 0;
    // Without an edge nobody took the curve over, so it is deleted here. Once the edge exists, c
    // is freed with te and must not be dropped on its own.
    if (!te) {
        drop(&c);
        rc = -5;
    }
    KV_TEFXD* ring = nullptr;
    if (rc == 0) {
        int st = 0, err = 0;
        kv_x_te_fac(te, f, kv_tol_coarse, &ring, &st, &err);
        if (err != 0 || st != 0 || !ring) rc = -5;
    }
    if (rc == 0) {
        try {
            Gather g;
            KV_TEFXD* P = ring;
            do {
                g.point(P->pt);
                // The curve runs on the face (or along its boundary) after P.
                if (P->hits && P->hits->side1 > 2)
                    g.add(stretch(c, P->t, P->next->t, P->next == ring));
                P = P->next;
            } while (P != ring);
            rc = g.finish(count, pts, res);
        } catch (const std::bad_alloc&) {
            rc = -5;
        }
    }
    if (ring) kv_free_tefxd_ring(&ring);
    // The edge goes only after the loop above, since stretch still trims c, which the edge owns.
    drop_as(&te);
    drop_as(&f);
    return rc;
}

int kv_isect_crv_shell(KV_OB* crv, KV_OB* shell, int* count, double** pts, KV_OB** res)
{
    if (!clear(count, pts, res)) return -1;
    if (!crv || !shell) return -2;
    KV_SHELL* sh = nullptr;
    if (kv_convert_to_shell(shell, &sh) < 0 || !sh) {
        drop_as(&sh);
        return -3;
    }
    int rc = 0;
    try {
        Gather g;
        // One entry per point in each of the two vectors, in the order of g.pts, as
        // drop_near_misses demands. Points and entries must be added together.
        std::vector<int> face;
        std::vector<double> off;
        int k = 0;
        for (KV_FACE* f : faces_of(sh)) {
            int n = 0;
            double* p = nullptr;
            KV_OB* r = nullptr;
            // A face that gives an error is passed over, as most curves meet only some of a
            // shell's faces. If none gives anything, the answer is -4.
            if (kv_isect_crv_face(crv, f, &n, &p, &r) == 0) {
                if (p) g.pts.insert(g.pts.end(), p, p + 3 * n);
                for (int i = 0; p && i < n; ++i) {
                    face.push_back(k);
                    off.push_back(off_srf(f->srf, p + 3 * i));
                }
                g.take(r);
                r = nullptr;
            }
            drop(&r);
            kv_free(&p, 0);
            // Counted for failed faces as well, so the number always stands for the face's place
            // in the ring.
            ++k;
        }
        // Has to come before finish, which copies the points out, and before the merging of equal
        // points, where the face a point came from is no longer known.
        drop_near_misses(g.pts, face, off);
        rc = g.finish(count, pts, res);
        // This function's own code for nothing found is -4; -3 is a shell that does not convert.
        if (rc == -6) rc = -4;
        // A point on an edge between two faces is found on both.
        if (rc == 0 && *count > 1 && kv_pts_dedup(count, pts) == -1) {
            // The results were already handed out by finish, so they are taken back and the caller
            // again sees zero and null beside the error.
            kv_free(pts, 0);
            drop(res);
            *count = 0;
            rc = -5;
        }
    } catch (const std::bad_alloc&) {
        rc = -5;
    }
    drop_as(&sh);
    return rc;
}

int kv_isect_crv_list(KV_OB* crv, KV_OB* list, int* count, double** pts, KV_OB** res)
{
    // The curve stays first in each pair, so overlap curves are cut from crv and not from the
    // list's members.
    return list_walk(list, crv, kv_isect_crv_crv, true, count, pts, res);
}

int kv_isect_list_list(KV_OB* a, KV_OB* b, int* count, double** pts, KV_OB** res)
{
    // The walk runs over a, and each curve of a curve list is then walked against b. In that case
    // a b that is no list shows up only as -3 from each inner call, which the outer walk passes
    // over, so the answer is -6 and not -3.
    return list_walk(a, b, kv_isect_crv_list, false, count, pts, res);
}

int kv_isect_list_srf(KV_OB* srf, KV_OB* list, int* count, double** pts, KV_OB** res)
{
    // The list is walked while the surface stays fixed. The arguments change places here, because
    // kv_isect_crv_srf wants the curve first.
    return list_walk(list, srf, kv_isect_crv_srf, false, count, pts, res);
}

int kv_isect_list_face(KV_OB* face, KV_OB* list, int* count, double** pts, KV_OB** res)
{
    return list_walk(list, face, kv_isect_crv_face, false, count, pts, res);
}

int kv_isect_list_shell(KV_OB* shell, KV_OB* list, int* count, double** pts, KV_OB** res)
{
    return list_walk(list, shell, kv_isect_crv_shell, false, count, pts, res);
}

// Codes: -3 and -4 for a or b not converting to a surface, -5 for a failed engine or heap, -6 when
// the surfaces give neither points nor curves.
int kv_isect_srf_srf(KV_OB* a, KV_OB* b, int* count, double** pts, KV_OB** res)
{
    if (!clear(count, pts, res)) return -1;
    if (!a || !b) return -2;
    KV_SURFACE* sa = nullptr;
    KV_SURFACE* sb = nullptr;
    if (kv_convert_to_srf(a, &sa) < 0 || !sa) {
        drop_as(&sa);
        return -3;
    }
    if (kv_convert_to_srf(b, &sb) < 0 || !sb) {
        drop_as(&sb);
        drop_as(&sa);
        return -4;
    }
    int rc = 0;
    KV_XSS_3D_HEADER* h = kv_bld_xss3d(sa, sb, nullptr, nullptr, nullptr, kv_tol_coarse);
    if (!h) rc = -5;
    if (rc == 0) {
        int st = 0;
        kv_x_srf_srf(h, 2 * kv_tol_fine, nullptr, 1, &st);
        if (st != 0) rc = -5;
    }
    if (rc == 0) {
        try {
            Gather g;
            if (h->x_pts) {
                KV_CPOINT* p = h->x_pts->cp1;
                for (int i = 0; p && i < h->x_pts->n; ++i, p = p->next)
                    if (p->P) g.point(p->P);
            }
            // Two curve lists of the header are gathered alike, and either may be null. The curves
            // are copied because the header frees its own below.
            for (KV_CRVS_LIST* l : {h->x_crvs, h->x_crvs_ov}) {
                KV_CRVS* k = l ? l->crvs0 : nullptr;
                for (int i = 0; k && i < l->n; ++i, k = k->next)
                    if (k->crv) {
                        KV_OB* cp = kv_copy(k->crv);
                        if (!cp) g.heap = true;
                        g.add(cp);
                    }
            }
            rc = g.finish(count, pts, res);
        } catch (const std::bad_alloc&) {
            rc = -5;
        }
    }
    if (h) kv_free_xss3d(&h);
    drop_as(&sb);
    drop_as(&sa);
    return rc;
}

// Gives curves only, so there is no count or point array. Unlike the surface pair, finding nothing
// is answered by -5, the same code as a failure.
int kv_isect_face_face(KV_OB* a, KV_OB* b, KV_OB** res)
{
    if (!res) return -1;
    *res = nullptr;
    if (!a || !b) return -2;
    KV_FACE* fa = nullptr;
    KV_FACE* fb = nullptr;
    if (kv_convert_to_face(a, &fa) < 0 || !fa) {
        drop_as(&fa);
        return -3;
    }
    if (kv_convert_to_face(b, &fb) < 0 || !fb) {
        drop_as(&fb);
        drop_as(&fa);
        return -4;
    }
    int rc;
    try {
        Gather g;
        rc = face_pair(fa, fb, &g) != 0 ? -5 : 0;
        // Catches the empty result before finish would turn it into -6. With heap set the test is
        // skipped and finish answers -5 itself.
        if (rc == 0 && !g.heap && g.curves() == 0) rc = -5;
        if (rc == 0) {
            int n = 0;
            double* p = nullptr;
            rc = g.finish(&n, &p, res);
            kv_free(&p, 0);
        }
    } catch (const std::bad_alloc&) {
        rc = -5;
    }
    drop_as(&fb);
    drop_as(&fa);
    return rc;
}

// Both arguments are converted to shells, so b may be any object kv_convert_to_shell accepts.
// Every face of one is met with every face of the other.
int kv_isect_shell_obj(KV_OB* a, KV_OB* b, KV_OB** res)
{
    if (!res) return -1;
    *res = nullptr;
    if (!a || !b) return -2;
    KV_SHELL* sa = nullptr;
    KV_SHELL* sb = nullptr;
    if (kv_convert_to_shell(a, &sa) < 0 || !sa) {
        drop_as(&sa);
        return -3;
    }
    if (kv_convert_to_shell(b, &sb) < 0 || !sb) {
        drop_as(&sb);
        drop_as(&sa);
        return -4;
    }
    int rc = 0;
    // Shells whose boxes are farther apart than the coarse tolerance are turned away before any
    // face is visited, with -5.
    if (!boxes_near(kv_obj_box(sa), kv_obj_box(sb), kv_tol_coarse)) rc = -5;
    if (rc == 0) {
        try {
            Gather g;
            const std::vector<KV_FACE*> fa = faces_of(sa);
            const std::vector<KV_FACE*> fb = faces_of(sb);
            for (size_t i = 0; rc == 0 && i < fa.size(); ++i)
                for (size_t j = 0; rc == 0 && j < fb.size(); ++j) {
                    // The same box test per pair spares the costly driver. The gap is the
                    // tolerance face_pair works at, so faces that only touch within it are still
                    // met.
                    if (!boxes_near(kv_obj_box(fa[i]), kv_obj_box(fb[j]), kv_tol_coarse)) continue;
                    // The first failed pair ends both loops, and the curves gathered so far are
                    // freed with g: the result is complete or absent. No curve from any pair gives
                    // -11.
                    if (face_pair(fa[i], fb[j], &g) != 0) rc = -10;
                }
            if (rc == 0 && !g.heap && g.curves() == 0) rc = -11;
            if (rc == 0) {
                int n = 0;
                double* p = nullptr;
                rc = g.finish(&n, &p, res);
                kv_free(&p, 0);
            }
        } catch (const std::bad_alloc&) {
            rc = -5;
        }
    }
    drop_as(&sb);
    drop_as(&sa);
    return rc;
}
