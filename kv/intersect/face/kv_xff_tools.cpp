// kv_xff_tools.cpp: the shared routines of the analytic face pairs.
#include "kv/intersect/face/kv_xff_tools.h"

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_srf_iso.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/locate/kv_pt_on_srf.h"
#include "kv/eval/numeric/kv_heap_sort.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/eval/surface/kv_srf_prc.h"
#include "kv/intersect/curve/kv_x_cs_eps.h"
#include "kv/intersect/curve/kv_xcs_pts.h"
#include "kv/intersect/face/kv_te_seg.h"
#include "kv/intersect/face/kv_tedl.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/curve/kv_bs_join.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/topology/kv_ring.h"
#include "kv/topology/kv_pt_class.h"

namespace {

constexpr double kXffToolsTol = 1e-7;       // normals, points on surfaces, thinning
// Being squared, this stands for a distance of 1e-6.
constexpr double kXffToolsSame2 = 1e-12;    // squared distance of one point
constexpr double kXffToolsPcrvEnd = 1e-10;  // p-curve ends that meet

// Gives a spline the callback form that kv_xff_side_codes_eval expects; data is the spline itself.
int xff_tools_bs_eval(double t, void* data, double* P, double* T)
{
    return kv_eval1_1(t, static_cast<KV_OB*>(data), P, T);
}

// Normal of srf (no flip) at X, its (u, v) by inversion at 1e-7.  0, or
// the status of the inversion / -1 for a failed evaluation.
int xff_tools_nrm_at(KV_SURFACE* srf, const double* X, double* N)
{
    double uv[2] = {0, 0};
    int st = 0;
    kv_pt_on_srf(srf, X, &uv[0], &uv[1], kXffToolsTol, &st);
    if (st) return st;
    double P[3];
    if (kv_eval_srf_pt_normal(uv[0], uv[1], srf, P, N) < 0) return -1;
    return 0;
}

}  // namespace

// Null has two meanings: with *err untouched the surface is simply not of this form, with *err set
// fetching the record failed. The caller must therefore set *err to 0 beforehand.
const void* kv_xff_form_rec(KV_SURFACE* srf, int form, int* err)
{
    // By the type, not kv_srf_form: that reports no form when the record's
    // memory is refused, which would pass a heap failure off as a decline.
    if (!srf || srf->stype != form || kv_srf_is_prc(srf)) return nullptr;
    int st = 0;
    const void* r = kv_srf_form_rec(srf, &st);
    // A missing record without a status still counts as a failure and is reported as -1.
    if (!r && err) *err = st ? st : -1;
    return r;
}

double kv_xff_seg_tol(const KV_TE_SEG* seg)
{
    double t = kv_tol_dist;
    if (!seg) return t;
    for (const KV_TEDGE* te : {seg->teA, seg->teB}) {
        if (!te) continue;
        t = std::fmax(t, std::fmax(te->e_tol, te->pe_tol));
    }
    return t;
}

int kv_xff_srf_normal(const double* uv, KV_SURFACE* srf, int flip, double* N)
{
    double P[3];
    const int r = kv_eval_srf_pt_normal(uv[0], uv[1], srf, P, N);
    // N is turned only after a successful evaluation; a negative result goes back to the caller as
    // it is.
    if (r >= 0 && flip) kv_v_neg(N, N, 3);
    return r;
}

// Samples the curve at both ends and the middle. The ends compare the two surface normals, and the
// middle decides the sides by the sign of NA . (NB x T). With NA = (0,0,1), NB = (1,0,0) and T =
// (0,1,0) the product is 1, so lhs is 1 and rhs -1. The normals are those of the bare surfaces,
// without the faces' flipnorm. Returns 1 when the sides are set; 0 covers missing input, a failure
// (*err set) and a tangent middle (*tang set).
int kv_xff_side_codes_eval(double t0, double t1, KV_XFF_CRV_FN f, void* data, KV_FACE* fa,
                           KV_FACE* fb, int* c0, int* c1, int* lhs, int* rhs, int* tang, int* err)
{
    if (tang) *tang = 0;
    if (!f || !fa || !fb || !fa->srf || !fb->srf) return 0;
    const double ts[3] = {t0, 0.5 * (t0 + t1), t1};
    double dots[3], T[3] = {0, 0, 0}, NA[3], NB[3];
    for (int i = 0; i < 3; ++i) {
        double X[3], D[3];
        if (f(ts[i], data, X, D) < 0) {
            if (err) *err = -1;
            return 0;
        }
        int e = xff_tools_nrm_at(fa->srf, X, NA);
        if (!e) e = xff_tools_nrm_at(fb->srf, X, NB);
        if (e) {
            if (err) *err = e;
            return 0;
        }
        dots[i] = kv_v_dot(NA, NB, 3);
        if (i == 1) {
            // With t1 below t0 the curve is travelled backwards, so its derivative is reversed to
            // point along the travel; otherwise left and right would be exchanged.
            kv_v_scale(t1 < t0 ? -1.0 : 1.0, D, T, 3);
            double C[3];
            kv_v_cross(NB, T, C);
            const double side = kv_v_dot(NA, C, 3);
            // dots[1] is still the cosine between the normals here. Near 1 or -1 the surfaces
            // touch, and the triple product is too close to zero for its sign to mean anything.
            if (std::fabs(1 - dots[1]) < kXffToolsTol || std::fabs(1 + dots[1]) < kXffToolsTol) {
                if (tang) *tang = 1;
                dots[1] = 2;  // tangent: no side codes
            } else {
                // From here on the middle slot holds the triple product instead of the cosine.
                dots[1] = side;
            }
        }
    }
    // 1 for normals facing the same way, -1 for opposite ones, 0 where the surfaces cross. For
    // unit normals, 1e-7 in the cosine is an angle of about 4.5e-4 radians.
    auto end_code = [](double d) {
        if (std::fabs(1 - d) < kXffToolsTol) return 1;
        if (std::fabs(1 + d) < kXffToolsTol) return -1;
        return 0;
    };
    // The end codes are written before the tangency test, so a caller gets them even when no sides
    // can be given.
    if (c0) *c0 = end_code(dots[0]);
    if (c1) *c1 = end_code(dots[2]);
    if (tang && *tang) return 0;
    const bool left = dots[1] > 0;
    if (lhs) *lhs = left ? 1 : -1;
    if (rhs) *rhs = left ? -1 : 1;
    return 1;
}

int kv_xff_side_codes_crv(KV_SPLINE* bs, KV_FACE* fa, KV_FACE* fb, int* c0, int* c1, int* lhs,
                          int* rhs, int* tang, int* err)
{
    // A missing spline or one without a domain returns 0 with *err untouched, so it does not look
    // like a failed evaluation.
    double d[2];
    if (!bs || kv_domain(bs, d) != 0) {
        if (tang) *tang = 0;
        return 0;
    }
    return kv_xff_side_codes_eval(d[0], d[1], xff_tools_bs_eval, bs, fa, fb, c0, c1, lhs, rhs,
                                  tang, err);
}

// The candidate is expected in slot count, just behind the accepted points. The caller accepts it
// by raising its count, or leaves the count alone and lets the next candidate overwrite it.
int kv_xff_pt_is_new(const double* pts, int count)
{
    return kv_xff_pt_index(pts, count) == count ? 1 : 0;
}

// The first stored point within 1e-6 of the candidate in slot count, or count itself when there is
// none. With three points stored the candidate starts at pts + 9; a match with the second returns
// 1, no match returns 3.
int kv_xff_pt_index(const double* pts, int count)
{
    const double* P = pts + 3 * count;
    for (int i = 0; i < count; ++i)
        if (kv_v_dist2(pts + 3 * i, P, 3) <= kXffToolsSame2) return i;
    return count;
}

// Compares the space point and both parameter pairs together. One point reached from both sides of
// a seam has different (u, v), so both seeds are kept: a jump of 1 in u alone puts the sum far
// above the limit.
int kv_xff_seed_is_new(const double* pts, const double* uvA, const double* uvB, int count)
{
    for (int i = 0; i < count; ++i) {
        const double d = kv_v_dist2(pts + 3 * i, pts + 3 * count, 3) +
                         kv_v_dist2(uvA + 2 * i, uvA + 2 * count, 2) +
                         kv_v_dist2(uvB + 2 * i, uvB + 2 * count, 2);
        if (d < kXffToolsSame2) return 0;
    }
    return 1;
}

namespace {

// The seeds of one surface's knot lines (iso) against the header's
// surface, whose face is fx; the intersected surface's (u, v) go to uvX,
// the iso surface's to uvI.  false on an error (*err set) or full arrays
// (*full set).
bool xff_tools_iso_seeds(KV_XCS_HEADER* hdr, KV_SURFACE* iso, KV_FACE* fx, double* pts,
                         double* uvX, double* uvI, double* uvA, double* uvB, int* count, int cap,
                         int* full, int* err)
{
    for (int dir = 0; dir < 2; ++dir) {
        KV_CPOINT* ks = dir == 0 ? kv_srf_u_breaks(iso) : kv_srf_v_breaks(iso);
        if (!ks) {
            *err = 1;
            return false;
        }
        // Bit 1 drops the first break line and bit 2 the last; with both set, four breaks leave
        // the two inner lines.
        const int pole = dir == 0 ? iso->poleu : iso->polev;
        bool ok = true;
        for (KV_CPOINT* k = ks; k && ok; k = k->next) {
            // A line collapsed onto a pole meets nothing along it.
            if ((k == ks && (pole & 1)) || (!k->next && (pole & 2))) continue;
            KV_CURVE* crv = dir == 0 ? kv_srf_iso_crv_u(k->P[0], iso, nullptr)
                                     : kv_srf_iso_crv_v(k->P[0], iso, nullptr);
            if (!crv) {
                *err = 1;
                ok = false;
                break;
            }
            // One header serves all the lines: the curve is lent to it, and the hits of the
            // previous line are freed before the next solve.
            hdr->crv = crv;
            kv_free_xcs_pts(&hdr->csxd0);
            int f = 0;
            kv_x_cs_eps(hdr, &f);
            if (f) {
                *err = f;
                ok = false;
            }
            // The walk ends at a null next as well as on coming back to the first hit.
            for (KV_CSXD* x = hdr->csxd0; ok && x; x = x->next) {
                // Tested before anything is written, because the candidate itself needs slot
                // *count. With the arrays full, a further hit ends the search even if it would
                // have turned out to be a duplicate.
                if (*count >= cap) {
                    *full = 1;
                    ok = false;
                    break;
                }
                const int i = *count;
                kv_v_copy(x->C, pts + 3 * i, 3);
                kv_v_copy(x->uv, uvX + 2 * i, 2);
                int st = 0;
                // The hit brings parameters only for the header's surface; those on the iso
                // surface are found by inverting the point.
                kv_pt_on_srf(iso, x->C, &uvI[2 * i], &uvI[2 * i + 1], 1e-7, &st);
                if (st) {
                    *err = st;
                    ok = false;
                    break;
                }
                int flag = 0;
                // Class 0 drops the hit, and without a face every hit counts as inside. Only the
                // intersected surface's face is asked, not the face of the surface the line came
                // from.
                const int cls = fx ? kv_pt_in_face(x->uv[0], x->uv[1], fx->ob, &flag) : 1;
                // The candidate already lies in slot i of all three arrays, so raising the count
                // is all that accepting it takes.
                if (cls != 0 && kv_xff_seed_is_new(pts, uvA, uvB, i)) ++*count;
                if (x->next == hdr->csxd0) break;
            }
            // The header must let go of the curve before it is freed, or it would keep a dead
            // pointer into the next round.
            kv_free_xcs_pts(&hdr->csxd0);
            hdr->crv = nullptr;
            kv_crv_free(&crv);
        }
        // Reached after an error too, so the list of breaks is freed on both ways out.
        kv_cpt_list_free(&ks, 1);
        if (!ok) return false;
    }
    return true;
}

}  // namespace

// Two passes share one header and one count: sa's knot lines against sb, then sb's against sa, the
// second also dropping seeds the first has found. Returns -1 when the arrays fill up. After an
// error the seeds found so far are still counted, so the caller has to look at *err as well.
int kv_xff_knot_seeds(KV_SURFACE* sa, KV_SURFACE* sb, double* pts, double* uvA, double* uvB,
                      KV_FPSEG_SET* set, int cap, int* err)
{
    int count = 0, full = 0, e = 0;
    if (!sa || !sb || !pts || !uvA || !uvB) return 0;
    KV_XCS_HEADER* hdr = kv_bld_xcs_header(nullptr, sb, kv_tol_dist, nullptr);
    if (!hdr) {
        if (err) *err = 1;
        return 0;
    }
    KV_FACE* fa = set ? set->faceA : nullptr;
    KV_FACE* fb = set ? set->faceB : nullptr;
    // The hits lie on sb, so they are tested in face B and their parameters go to uvB; the second
    // call swaps these roles.
    bool ok = xff_tools_iso_seeds(hdr, sa, fb, pts, uvB, uvA, uvA, uvB, &count, cap, &full, &e);
    hdr->srf = sa;
    if (ok) ok = xff_tools_iso_seeds(hdr, sb, fa, pts, uvA, uvB, uvA, uvB, &count, cap, &full, &e);
    kv_free_xcs_header(&hdr);
    if (e && err) *err = e;
    return full ? -1 : count;
}

// Adds to the *count points already in pts and drops those that repeat one of them, so the caller
// must set *count before the first call.
int kv_xff_seg_pts(const KV_FPSEG_SET* set, double* pts, int* count, int cap)
{
    if (!set || !pts || !count) return count ? *count : 0;
    int full = 0;
    kv_ring_each(set->segs, [&](KV_TE_SEG* g) {
        // A non-zero return ends the ring walk, 0 goes on. The test comes first because the
        // candidate is written behind the last accepted point.
        if (*count >= cap) {
            full = 1;
            return 1;
        }
        kv_v_copy(g->pt, pts + 3 * *count, 3);
        if (kv_xff_pt_is_new(pts, *count)) ++*count;
        return 0;
    });
    return full ? -1 : *count;
}

// Unlike kv_xff_seg_pts this starts from an empty list. Of several segments at one point, the
// first gives the tangent and the V_idA.
int kv_xff_seg_pts_tans(const KV_FPSEG_SET* set, double* pts, double* tans, int* ids, int* count,
                        int cap)
{
    if (!count) return 0;
    *count = 0;
    if (!set || !pts || !tans || !ids) return 0;
    // When just one of the two faces is flipped, the stored tangents are reversed.
    const bool neg = set->faceA && set->faceB && set->faceA->flipnorm != set->faceB->flipnorm;
    int full = 0;
    kv_ring_each(set->segs, [&](KV_TE_SEG* g) {
        if (*count >= cap) {
            full = 1;
            return 1;
        }
        const int i = *count;
        kv_v_copy(g->pt, pts + 3 * i, 3);
        kv_v_scale(neg ? -1.0 : 1.0, g->tan, tans + 3 * i, 3);
        if (kv_xff_pt_is_new(pts, i)) {
            ids[i] = g->V_idA;
            ++*count;
        }
        return 0;
    });
    return full ? -1 : *count;
}

// Gives each end of the curve the id of a stored point it coincides with, or the next number. With
// *counter at 4 and two new ends the ids are 5 and 6; on a closed curve the second end finds the
// first and both are 5. Returns 1 when done, 0 for missing input or a failed evaluation, -1 when
// full.
int kv_xff_edge_end_ids(double t0, double t1, KV_XFF_CRV_FN f, void* data, double* pts,
                        double* tans, int* ids, int* count, int cap, int* counter, int* id0,
                        int* id1)
{
    if (!f || !pts || !tans || !ids || !count || !counter) return 0;
    double X[2][3], D[2][3];
    // Both ends are evaluated before anything is stored, so a failure here leaves the lists and
    // the counter untouched.
    if (f(t0, data, X[0], D[0]) < 0 || f(t1, data, X[1], D[1]) < 0) return 0;
    const double s = t1 < t0 ? -1.0 : 1.0;
    for (int e = 0; e < 2; ++e) {
        // Each end needs a free slot for its candidate, even if it then matches a stored point.
        // The first end may already be stored when the second returns -1.
        if (*count >= cap) return -1;
        const int i = *count;
        kv_v_copy(X[e], pts + 3 * i, 3);
        kv_v_scale(s, D[e], tans + 3 * i, 3);
        const int k = kv_xff_pt_index(pts, i);
        int id;
        if (k < i) {
            id = ids[k];
        } else {
            id = ++*counter;
            ids[i] = id;
            ++*count;
        }
        if (e == 0 && id0) *id0 = id;
        if (e == 1 && id1) *id1 = id;
    }
    return 1;
}

// Needs ascending values; the kept ones are moved to the front and *n becomes their number.
void kv_thin_sorted(double* a, int* n)
{
    if (!a || !n || *n < 1) return;
    int k = 1;
    // Each value is measured from the last one kept, not from its neighbour: of 0, 0.6e-7 and
    // 1.2e-7 the middle one goes and the third stays. Long runs of close values are thus thinned,
    // not reduced to one.
    for (int i = 1; i < *n; ++i)
        if (a[i] > a[k - 1] + kXffToolsTol) a[k++] = a[i];
    *n = k;
}

// With flag set, r1 comes first when r2 lies ahead of it along r1's tangent; with flag 0 the order
// is reversed. A product of exactly 0 puts r2 first in both cases.
void kv_xff_order_pair(int flag, KV_TE_SEG* r1, KV_TE_SEG* r2, KV_TE_SEG** first,
                       KV_TE_SEG** second)
{
    double d = kv_v_difdot(r2->pt, r1->pt, r1->tan, 3);
    if (!flag) d = -d;
    const bool keep = d > 0;
    *first = keep ? r1 : r2;
    *second = keep ? r2 : r1;
}

namespace {

// The sort's state (the kernel's heap sort works on indices through plain
// callbacks).
KV_TE_SEG** xff_tools_sort_recs = nullptr;
std::vector<double>* xff_tools_sort_keys = nullptr;

// Record and key move together, so that key i always belongs to record i.
void xff_tools_sort_swap(int i, int j)
{
    std::swap(xff_tools_sort_recs[i], xff_tools_sort_recs[j]);
    std::swap((*xff_tools_sort_keys)[static_cast<size_t>(i)],
              (*xff_tools_sort_keys)[static_cast<size_t>(j)]);
}

// Equal keys are not greater either way, and a heap sort does not keep their original order.
int xff_tools_sort_greater(int i, int j)
{
    return (*xff_tools_sort_keys)[static_cast<size_t>(i)] >
                   (*xff_tools_sort_keys)[static_cast<size_t>(j)]
               ? 1
               : 0;
}

}  // namespace

void kv_xff_sort_by_key(KV_TE_SEG** recs, KV_XFF_KEY_FN key, void* data, int n)
{
    if (!recs || !key || n < 2) return;
    // The keys are computed once, not at every comparison.
    std::vector<double> keys(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) keys[static_cast<size_t>(i)] = key(data, recs[i]->pt);
    // Set only once all the keys exist, so a key function may itself call this sort. The pointers
    // are shared, so only one sort may run at a time.
    xff_tools_sort_recs = recs;
    xff_tools_sort_keys = &keys;
    kv_heap_sort(xff_tools_sort_swap, xff_tools_sort_greater, n);
    xff_tools_sort_recs = nullptr;
    xff_tools_sort_keys = nullptr;
}

// Moves a start (uv0) or end (uv1) lying on the seam of a closed direction to the side its curve
// runs on. On a domain 0 to 1, a start at u = 0 heading down becomes 1, so the curve runs from 1
// to 0.8 and not from 0.
void kv_srf_wrap_uv_seam(KV_SURFACE* srf, double* uv0, const double* d0, double* uv1,
                         const double* d1)
{
    double dom[4];
    if (!srf || kv_domain(srf, dom) != 0) return;
    const int closed[2] = {srf->formu != 0, srf->formv != 0};
    for (int c = 0; c < 2; ++c) {
        if (!closed[c]) continue;
        const double lo = dom[c], hi = dom[c + 2];
        if (uv0 && d0) {
            // Exact comparison: only a value equal to the bound is moved, one merely close to it
            // stays.
            if (uv0[c] == lo && d0[c] < 0)
                uv0[c] = hi;
            else if (uv0[c] == hi && d0[c] > 0)
                uv0[c] = lo;
        }
        // The end is judged the other way round: arriving at the low bound with a rising parameter
        // means coming from below, which is the high side.
        if (uv1 && d1) {
            if (uv1[c] == lo && d1[c] > 0)
                uv1[c] = hi;
            else if (uv1[c] == hi && d1[c] < 0)
                uv1[c] = lo;
        }
    }
}

// Frees the segments that have a contA or contB, except those of stype 3 and -3, and then each set
// left without segments. *holder moves on when its set goes and becomes null when none remain.
void kv_xff_prune_segs(KV_FPSEG_SET** holder)
{
    if (!holder || !*holder) return;
    // Walked by count with the next node taken first: freeing a segment or
    // a set unlinks only itself, and the walk needs no list of its own.
    int nsets = 0;
    // The sets are counted beforehand because the head may be freed on the way, which leaves no
    // fixed node to stop at.
    kv_ring_each(*holder, [&](KV_FPSEG_SET*) {
        ++nsets;
        return 0;
    });
    KV_FPSEG_SET* s = *holder;
    for (int i = 0; i < nsets; ++i) {
        // Read now, since s may be gone by the end of this round.
        KV_FPSEG_SET* snext = s->next;
        int nsegs = 0;
        kv_ring_each(s->segs, [&](KV_TE_SEG*) {
            ++nsegs;
            return 0;
        });
        KV_TE_SEG* g = s->segs;
        for (int k = 0; k < nsegs; ++k) {
            KV_TE_SEG* gnext = g->next;
            const bool linked = g->contA != 0 || g->contB != 0;
            if (linked && g->stype != 3 && g->stype != -3) {
                // A ring of one has no neighbours to relink; the set just becomes empty.
                if (g->next == g) {
                    s->segs = nullptr;
                } else {
                    // The set must not keep pointing at the freed node, so its head moves on
                    // first.
                    if (s->segs == g) s->segs = g->next;
                    g->prev->next = g->next;
                    g->next->prev = g->prev;
                }
                kv_free(&g, sizeof(KV_TE_SEG));
            }
            g = gnext;
        }
        if (!s->segs) {
            // Whether this is the only set has to be known before it is freed, as its links are
            // read for that.
            const bool last = s->next == s;
            if (*holder == s) *holder = last ? nullptr : s->next;
            KV_FPSEG_SET* f = s;
            kv_free_fpseg_set(&f);
        }
        s = snext;
    }
}

// On 1 the entry owns the three splines; on 0 they are still the caller's. New entries go to the
// front, so the list runs from the newest to the oldest.
int kv_xff_tmp_edge_new(KV_SPLINE* crv, KV_SPLINE* pcA, KV_SPLINE* pcB, int id0, int id1,
                        int ft0, int ft1, int lhs, int rhs, int gcon, double e_tol,
                        double pe_tolA, double pe_tolB, KV_XFF_TMP_EDGE** head)
{
    if (!head) return 0;
    auto* e = static_cast<KV_XFF_TMP_EDGE*>(kv_alloc_zero(1, sizeof(KV_XFF_TMP_EDGE)));
    if (!e) return 0;
    e->crv = crv;
    e->pcA = pcA;
    e->pcB = pcB;
    e->V_id0 = id0;
    e->V_id1 = id1;
    e->ff_tan0 = ft0;
    e->ff_tan1 = ft1;
    e->lhs = lhs;
    e->rhs = rhs;
    e->gcon = gcon;
    e->e_tol = e_tol;
    e->pe_tolA = pe_tolA;
    e->pe_tolB = pe_tolB;
    e->next = *head;
    *head = e;
    return 1;
}

namespace {

// True when a ends where b starts, within 1e-10 in the parameter plane. Two missing curves agree
// and a single missing one does not; a failed evaluation counts as not meeting.
bool xff_tools_pcrv_meet(KV_SPLINE* a, KV_SPLINE* b)
{
    if (!a || !b) return a == b;
    if (a->m != b->m || a->rat != b->rat) return false;
    double da[2], db[2], Pa[3], Pb[3];
    if (kv_domain(a, da) != 0 || kv_domain(b, db) != 0) return false;
    if (kv_eval1_0(da[1], a, Pa) < 0 || kv_eval1_0(db[0], b, Pb) < 0) return false;
    return kv_v_dist(Pa, Pb, a->dim) <= kXffToolsPcrvEnd;
}

void xff_tools_free_bs(KV_SPLINE** bs)
{
    if (!*bs) return;
    KV_OB* o = *bs;
    kv_delete(&o);
    *bs = nullptr;
}

void xff_tools_free_entry(KV_XFF_TMP_EDGE* e)
{
    xff_tools_free_bs(&e->crv);
    xff_tools_free_bs(&e->pcA);
    xff_tools_free_bs(&e->pcB);
    kv_free(&e, sizeof(KV_XFF_TMP_EDGE));
}

// Appends b's curves to a's; b is freed.
void xff_tools_absorb(KV_XFF_TMP_EDGE* a, KV_XFF_TMP_EDGE* b)
{
    kv_bs_join(a->crv, &b->crv);
    kv_bs_join(a->pcA, &b->pcA);
    kv_bs_join(a->pcB, &b->pcB);
    a->V_id1 = b->V_id1;
    // The joined edge ends where b ended.
    a->ff_tan1 = b->ff_tan1;
    // Frees the entry with whatever splines the joins have left in it, so b must not be used
    // afterwards.
    xff_tools_free_entry(b);
}

}  // namespace

// The order of the arguments matters: a must end where b starts. Edges 3 to 5 and 5 to 8 meet,
// while 3 to 5 and 8 to 5 do not, as nothing is reversed. A non-zero ff_tan at the joint keeps two
// edges apart. The 3-D curves are compared only by m and rat; their position is taken from the
// ids.
int kv_xff_tmp_edges_meet(const KV_XFF_TMP_EDGE* a, const KV_XFF_TMP_EDGE* b)
{
    if (!a || !b || a->V_id1 != b->V_id0 || a->ff_tan1 != 0 || b->ff_tan0 != 0) return 0;
    if (!a->crv || !b->crv || a->crv->m != b->crv->m || a->crv->rat != b->crv->rat) return 0;
    return xff_tools_pcrv_meet(a->pcA, b->pcA) && xff_tools_pcrv_meet(a->pcB, b->pcB) ? 1 : 0;
}

// Joins entries that follow one another and returns the new head; the old list must not be used
// again. For 1-2, 3-4, 2-3 it starts with 2-3, appends 3-4 to give 2-4, then puts 1-2 in front to
// give 1-4.
KV_XFF_TMP_EDGE* kv_xff_tmp_edges_merge(KV_XFF_TMP_EDGE* list)
{
    // The entries from the back; each is merged into the already merged
    // rest by one walk, without recursion (a list may be long).
    std::vector<KV_XFF_TMP_EDGE*> order;
    for (KV_XFF_TMP_EDGE* e = list; e; e = e->next) order.push_back(e);
    KV_XFF_TMP_EDGE* merged = nullptr;
    // No two entries of merged meet each other. So once a has grown, the entries already passed in
    // this walk need no second look.
    for (size_t k = order.size(); k-- > 0;) {
        KV_XFF_TMP_EDGE* a = order[k];
        KV_XFF_TMP_EDGE* out = nullptr;
        KV_XFF_TMP_EDGE** tail = &out;
        for (KV_XFF_TMP_EDGE* p = merged; p;) {
            // Saved first, because p may be freed or linked elsewhere below.
            KV_XFF_TMP_EDGE* rest = p->next;
            if (kv_xff_tmp_edges_meet(a, p)) {
                xff_tools_absorb(a, p);
            } else if (kv_xff_tmp_edges_meet(p, a)) {
                // Here the listed entry survives and takes in a, so it becomes the one to carry on
                // with; it is not linked into out until the walk ends.
                xff_tools_absorb(p, a);
                a = p;
            } else {
                *tail = p;
                tail = &p->next;
            }
            p = rest;
        }
        // The grown entry goes last, and its old link would still lead into the previous list.
        a->next = nullptr;
        *tail = a;
        merged = out;
    }
    return merged;
}

// Frees each entry with the splines it still owns and leaves *list null.
void kv_xff_tmp_edges_free(KV_XFF_TMP_EDGE** list)
{
    if (!list) return;
    while (KV_XFF_TMP_EDGE* e = *list) {
        *list = e->next;
        xff_tools_free_entry(e);
    }
}

namespace {

// One entry's twin edges and ring entries: 0, or -1 when the heap failed
// (nothing left behind; the entry keeps what was not taken).
int xff_tools_entry_to_rings(KV_XFF_TMP_EDGE* e, KV_TEDL** ringA, KV_TEDL** ringB)
{
    // Each step runs only if the one before it succeeded, so testing lB at the end covers the
    // whole chain.
    KV_CURVE* c3 = e->crv ? kv_crv_from_bs(e->crv) : nullptr;
    if (!c3) return -1;
    // The curve owns the spline now; if the entry kept it too, the caller's clean-up would free it
    // twice.
    e->crv = nullptr;
    KV_CURVE* cA = e->pcA ? kv_crv_from_bs(e->pcA) : nullptr;
    if (cA) e->pcA = nullptr;
    KV_CURVE* cB = cA && e->pcB ? kv_crv_from_bs(e->pcB) : nullptr;
    if (cB) e->pcB = nullptr;
    KV_TEDGE* tA = cB ? kv_bld_tedge(nullptr, nullptr, nullptr, c3, e->e_tol, 0, e->gcon, 0, cA,
                                     e->pe_tolA, nullptr)
                      : nullptr;
    // B's edge gets no 3-D curve of its own, only its p-curve and tA as the twin.
    KV_TEDGE* tB = tA ? kv_bld_tedge(nullptr, nullptr, nullptr, nullptr, e->e_tol, 0, e->gcon, 0,
                                     cB, e->pe_tolB, tA)
                      : nullptr;
    KV_TEDL* hA = *ringA;
    // The entry is linked between the old head and its predecessor, and then becomes the head. As
    // the list runs from newest to oldest, unmerged edges end up in the ring in the order they
    // were made.
    KV_TEDL* lA = tB ? kv_bld_tedl(hA, hA ? hA->prev : nullptr, e->V_id0, e->V_id1, tA,
                                   e->ff_tan0, e->ff_tan1, e->lhs, e->rhs)
                     : nullptr;
    KV_TEDL* hB = *ringB;
    // B's entry has the same ids and tangency codes as A's, but both side codes with the opposite
    // sign.
    KV_TEDL* lB = lA ? kv_bld_tedl(hB, hB ? hB->prev : nullptr, e->V_id0, e->V_id1, tB,
                                   e->ff_tan0, e->ff_tan1, -e->lhs, -e->rhs)
                     : nullptr;
    // The callers' ring pointers move only when both entries exist, so the two rings grow in step.
    if (lB) {
        *ringA = lA;
        *ringB = lB;
        return 0;
    }
    // Unwind (B's edge first: deleting an edge clears its twin's link).
    KV_OB* o = tB;
    if (tB) {
        kv_delete(&o);
        // Gone with the edge; cleared so that the loop below does not delete it again.
        cB = nullptr;
    }
    if (lA) {
        kv_free_tedl(&lA);  // takes tA with its curves
        c3 = cA = nullptr;
    } else if (tA) {
        o = tA;
        kv_delete(&o);
        c3 = cA = nullptr;
    }
    // What is still set here never got into an edge, for instance c3 and cA when building tA
    // failed.
    for (KV_CURVE* c : {c3, cA, cB}) {
        o = c;
        if (c) kv_delete(&o);
    }
    return -1;
}

}  // namespace

// Uses the list up in every case but a null argument, which returns -1 with nothing touched. If an
// entry fails, the rest of the list is freed, while the pairs already in the rings stay there. An
// empty list returns 0.
int kv_xff_tmp_edges_to_rings(KV_XFF_TMP_EDGE** list, KV_TEDL** ringA, KV_TEDL** ringB)
{
    if (!list || !ringA || !ringB) return -1;
    while (KV_XFF_TMP_EDGE* e = *list) {
        *list = e->next;
        const int r = xff_tools_entry_to_rings(e, ringA, ringB);
        // Frees the entry and the splines no curve has taken, after success and failure alike.
        xff_tools_free_entry(e);
        if (r < 0) {
            kv_xff_tmp_edges_free(list);
            return -1;
        }
    }
    return 0;
}
