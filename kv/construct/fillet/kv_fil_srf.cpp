// kv_fil_srf.cpp: the surface-surface fillet worker and its finishing,
// planar and clipping steps.
#include "kv/construct/fillet/kv_fil_srf.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/fillet/kv_fil_coaxial.h"
#include "kv/construct/fillet/kv_fil_fit.h"
#include "kv/construct/fillet/kv_fil_trace.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_iso.h"
#include "kv/construct/surface/kv_srf_join.h"
#include "kv/construct/surface/kv_srf_ruled.h"
#include "kv/construct/surface/kv_srf_sub.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/intersect/face/kv_f_pln_pln.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/intersect/ssi/kv_xss_header.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/curve/kv_bs_join.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/surface/kv_srf_setup.h"
#include "kv/topology/kv_bnd_mono.h"
#include "kv/topology/kv_fsplit_cut.h"
#include "kv/topology/kv_pt_class.h"

namespace {

// Builds the pieces of a fillet between two faces and cuts them down to the stretches whose
// contacts lie in both faces. kv_fil_srf_srf takes an exact coaxial piece where there is one;
// otherwise it traces the spine, fits curves and surfaces to it, finishes the surfaces and,
// between planar bases, replaces them by ruled ones. Clipping comes last, because it needs
// finished surfaces and contacts. The steps share the ring in KV_FIL_DATA, whose head moves when
// the first piece is replaced or freed. Within a piece the spine, contacts, p-curves and the
// surface's u share one parameter, so a single t cuts them all.
bool planar(const KV_SURFACE* s)
{
    return s && (s->stype == KV_SRF_PLANE || s->stype == KV_SRF_PLNQUAD);
}

// Control-point node of the surface's grid at column c, row r (from node0).
KV_SNODE* grid_node(KV_SURFACE* s, int c, int r)
{
    // A walk that runs off the grid ends in null instead of reading beyond the last node.
    KV_SNODE* n = s->node0;
    for (int i = 0; n && i < c; ++i) n = n->unext;
    for (int i = 0; n && i < r; ++i) n = n->vnext;
    return n;
}

void get_cp(const KV_SURFACE* s, const KV_SNODE* n, double* X)
{
    const double w = s->ratu || s->ratv ? n->Pw[3] : 1.0;
    // A negative ratu or ratv means the node holds coordinates already multiplied by the weight,
    // so they are divided out here: a stored 2 with weight 0.5 is the position 4. Otherwise the
    // stored values are the position.
    for (int k = 0; k < 3; ++k) X[k] = s->ratu < 0 || s->ratv < 0 ? n->Pw[k] / w : n->Pw[k];
}

void put_cp(const KV_SURFACE* s, KV_SNODE* n, const double* X)
{
    // Inverse of get_cp: position 4 with weight 0.5 is stored as 2. The weight itself stays
    // unchanged.
    const double w = s->ratu < 0 || s->ratv < 0 ? n->Pw[3] : 1.0;
    for (int k = 0; k < 3; ++k) n->Pw[k] = X[k] * w;
}

bool end_point(KV_SPLINE* bs, int end, double* P)
{
    double d[2];
    // A negative end selects the lower limit of the domain, anything else the upper. A missing
    // spline or an unreadable domain counts as failure.
    if (!bs || kv_domain(bs, d) != 0) return false;
    return kv_eval1_0(end < 0 ? d[0] : d[1], bs, P) >= 0;
}

void free_bs(KV_SPLINE** bs)
{
    if (*bs) kv_bs_free(bs);
}

// The PLNQUAD p-curve of a straight contact as one spline.
KV_SPLINE* quad_pcrv(KV_SURFACE* s, const double* P0, const double* P1, double t0, double t1,
                     const double* uv0, const double* uv1)
{
    KV_CURVE* c = kv_pln_quad_line_pcrv(s, P0, P1, t0, t1, uv0, uv1);
    if (!c) return nullptr;
    // The members are copied because they belong to c, which is deleted below; the joined result
    // has to outlive it.
    KV_SPLINE* all = kv_bs_copy(c->bs0, nullptr, nullptr);
    for (KV_SPLINE* m = c->bs0->next; all && m != c->bs0; m = m->next) {
        KV_SPLINE* cp = kv_bs_copy(m, nullptr, nullptr);
        if (!cp || kv_bs_join(all, &cp) == -2) {
            free_bs(&cp);
            free_bs(&all);
        }
    }
    KV_OB* o = c;
    kv_delete(&o);
    return all;
}

// Straight contact and p-curve of one side over [t0, t1].
bool straight_side(KV_SURFACE* base, KV_SPLINE** c, KV_SPLINE** pc, double t0, double t1)
{
    // A side lacking its contact or p-curve has nothing to straighten, which counts as success.
    if (!*c || !*pc) return true;
    double P0[3], P1[3], uv0[2], uv1[2];
    if (!end_point(*c, -1, P0) || !end_point(*c, 1, P1) || !end_point(*pc, -1, uv0) ||
        !end_point(*pc, 1, uv1))
        return false;
    // Contact and p-curve are both laid over [t0, t1], so equal parameters keep meaning the same
    // place on the fillet.
    KV_SPLINE* nc = kv_bs_line_t(t0, t1, P0, P1, 3);
    KV_SPLINE* npc = base->stype == KV_SRF_PLANE ? kv_bs_line_t(t0, t1, uv0, uv1, 2)
                                                 : quad_pcrv(base, P0, P1, t0, t1, uv0, uv1);
    // The old pair is freed only after both replacements exist, so a failure leaves the side with
    // its previous curves.
    if (!nc || !npc) {
        free_bs(&nc);
        free_bs(&npc);
        return false;
    }
    free_bs(c);
    free_bs(pc);
    *c = nc;
    *pc = npc;
    return true;
}

bool planar_piece(KV_FIL_DATA* d, KV_FIL_PIECE* p)
{
    double dom[4];
    if (kv_domain(p->srf, dom) != 0) return false;
    // The domain is ordered u0, v0, u1, v1, so dom[0] and dom[2] are the two ends in u. Both end
    // cross-sections are extracted before the old surface is freed, since the ruled surface is
    // spanned between them.
    KV_SPLINE* a = kv_srf_iso_bs_u(dom[0], p->srf, nullptr);
    KV_SPLINE* b = kv_srf_iso_bs_u(dom[2], p->srf, nullptr);
    KV_SURFACE* r = a && b ? kv_srf_ruled(a, b, dom[0], dom[2], 0) : nullptr;
    free_bs(&a);
    free_bs(&b);
    if (!r) return false;
    r->stype = 0;
    kv_free_srf(&p->srf);
    p->srf = r;
    double P0[3], P1[3];
    if (!end_point(p->spine, -1, P0) || !end_point(p->spine, 1, P1)) return false;
    // The new spine keeps the surface's u range, as do the straight contacts made next.
    KV_SPLINE* s = kv_bs_line_t(dom[0], dom[2], P0, P1, 3);
    if (!s) return false;
    free_bs(&p->spine);
    p->spine = s;
    return straight_side(d->srfA, &p->cA, &p->pcA, dom[0], dom[2]) &&
           straight_side(d->srfB, &p->cB, &p->pcB, dom[0], dom[2]);
}

// Snaps one end (-1 start, 1 end) of the piece; false when it stays.
bool snap_end(double ftol, KV_FACE* fA, KV_FACE* fB, KV_FIL_PIECE* p, int orientation, int end)
{
    KV_SPLINE* c[2] = {p->cA, p->cB};
    KV_SPLINE* pc[2] = {p->pcA, p->pcB};
    KV_FACE* f[2] = {fA, fB};
    double old[2][3], S[2][3], uv[2][2];
    for (int i = 0; i < 2; ++i) {
        if (!f[i] || !end_point(c[i], end, old[i])) return false;
        int err = 0;
        // The end is projected onto the face's own surface; a foot point further than ftol away is
        // refused, so snapping can't drag a contact by more than the fitting tolerance.
        if (!kv_srf_closest_pt(f[i]->srf, old[i], uv[i], &err) || err) return false;
        if (kv_eval2_0(uv[i][0], uv[i][1], f[i]->srf, S[i]) < 0 || kv_v_dist(S[i], old[i], 3) > ftol)
            return false;
        kv_bs_put_end_point(c[i], end, S[i]);
        kv_bs_put_end_point(pc[i], end, uv[i]);
    }
    KV_SURFACE* s = p->srf;
    const int col = end < 0 ? 0 : s->nu + s->mu - 1;
    // A cross-section has three rows: contacts at 0 and 2, the shoulder at 1. With orientation 1
    // contact A is row 0 and B row 2; with 0 they change places, which 2 - rowA expresses.
    const int rowA = orientation ? 0 : 2;
    put_cp(s, grid_node(s, col, rowA), S[0]);
    put_cp(s, grid_node(s, col, 2 - rowA), S[1]);
    double nA[3], nB[3], n[3], M[3], X[3];
    if (kv_srf_normal(uv[0][0], uv[0][1], f[0]->srf, 0, nA) < 0 ||
        kv_srf_normal(uv[1][0], uv[1][1], f[1]->srf, 0, nB) < 0)
        return false;
    // The cross product of the two base normals is the normal of the cross-section plane. Parallel
    // normals define no such plane, so the shoulder is then left alone.
    kv_v_cross(nA, nB, n);
    if (!kv_v_unit_min(n, n, 3, kv_eps10)) return false;
    // The plane passes through the middle of the contacts as they were before the snap.
    kv_v_mid(old[0], old[1], M, 3);
    KV_SNODE* sh = grid_node(s, col, 1);
    get_cp(s, sh, X);
    double diff[3];
    kv_v_diff(X, M, diff, 3);
    // Removes the shoulder's offset along n. With M at the origin, n = (0, 0, 1) and X = (1, 2,
    // 0.5), the result is (1, 2, 0).
    kv_v_sub_scaled(X, kv_v_dot(diff, n, 3), n, X, 3);
    put_cp(s, sh, X);
    return true;
}

// Whether the stretch of the cut records holding t was marked outside.
bool marked_out(KV_CUT_REC* recs, double t)
{
    if (!recs) return false;
    // A record's kind describes the stretch from it to the next record, so the last one opens no
    // stretch. A t that no stretch holds counts as not marked, and pcrv_out is left to decide.
    for (KV_CUT_REC* r = recs; r != recs->prev; r = r->next)
        if (t >= r->t && t <= r->next->t) return r->kind == 2;
    return false;
}

// 1 when the p-curve's point at t lies outside the face (or the test
// failed).
bool pcrv_out(KV_FACE* f, KV_SPLINE* pc, double t)
{
    if (!f) return false;
    double uv[2];
    // A failed evaluation or point test counts as outside, so a doubtful stretch is dropped rather
    // than kept.
    if (kv_eval1_0(t, pc, uv) < 0) return true;
    int flag = 0;
    const int in = kv_pt_in_face(uv[0], uv[1], f->ob, &flag);
    return flag || in == 0;
}

// The boundary search only reads its curve: a lone contact spline is lent
// to a curve for the call rather than copied (a copy of a long chain cost
// more than the search), and gets back the form the curve decided for it.
KV_CUT_REC* crossings(KV_FACE* f, KV_SPLINE* c, double ftol, int* error)
{
    if (!f) return nullptr;
    // Only a spline linked to itself can be lent; one in a longer ring is copied, so that its
    // neighbours are not drawn into the curve.
    const bool lend = c && c->next == c && c->prev == c;
    const int form = c ? c->form : 0;
    KV_SPLINE* cp = lend ? c : kv_bs_copy(c, nullptr, nullptr);
    KV_CURVE* crv = cp ? kv_crv_from_bs(cp) : nullptr;
    if (!crv) {
        if (!lend) free_bs(&cp);
        *error = -1;
        return nullptr;
    }
    int st = 0;
    // For an existing face, a null ring is reported as an error even when the search gave no
    // status. Null without an error therefore means that there was no face to test.
    KV_CUT_REC* r = kv_x_crv_face_bnd(f, crv, ftol, &st);
    if (!r) *error = st ? st : -1;
    else if (st) *error = st;
    if (lend) {
        // The lent spline must be detached before the delete, or the piece would lose its contact
        // along with the temporary curve.
        crv->bs0 = crv->bs = nullptr;
        crv->nbs = 0;
        c->next = c->prev = c;
        c->form = form;
    }
    KV_OB* o = crv;
    kv_delete(&o);
    return r;
}

// The piece's part over [ta, tb] as a new piece linked before `before`.
KV_FIL_PIECE* cut_piece(KV_FIL_PIECE* p, double ta, double tb, KV_FIL_PIECE* before)
{
    double dom[4];
    kv_domain(p->srf, dom);
    // The corners span [ta, tb] in u and the full range in v, so each cut keeps whole
    // cross-sections.
    const double uva[2] = {ta, dom[1]}, uvb[2] = {tb, dom[3]};
    KV_SPLINE* c[5] = {kv_bs_sub(ta, tb, p->spine), kv_bs_sub(ta, tb, p->cA),
                       kv_bs_sub(ta, tb, p->cB), kv_bs_sub(ta, tb, p->pcA),
                       kv_bs_sub(ta, tb, p->pcB)};
    KV_SURFACE* s = kv_srf_sub_copy(uva, uvb, p->srf);
    KV_FIL_PIECE* n = nullptr;
    if (s && c[0] && c[1] && c[2] && c[3] && c[4])
        n = kv_bld_fil_piece(before, nullptr, p->info[0], p->info[1], p->info[2], p->info[3],
                             p->info[4], c[0], c[1], c[2], c[3], c[4]);
    // Until the piece exists the cut curves belong to this function and must be freed here;
    // afterwards the piece holds them.
    if (!n) {
        for (auto& b : c) free_bs(&b);
        if (s) kv_free_srf(&s);
        return nullptr;
    }
    n->srf = s;
    return n;
}

}  // namespace

void kv_fil_take_srf(KV_FIL_PIECE* piece, int swap)
{
    KV_SURFACE* s = piece->srf;
    if (swap)
        for (KV_SNODE* n = s->node0; n; n = n->unext) {
            if (!n->Pw) break;
            KV_SNODE* far = n->vnext ? n->vnext->vnext : nullptr;
            if (!far || !far->Pw) break;
            kv_v_swap(n->Pw, far->Pw, 4);
        }
    kv_srf_set_box(s);
    kv_srf_set_forms(s);
    kv_srf_set_poles(s);
    s->node = s->node0;
}

void kv_fil_finish_srfs(KV_FIL_DATA* data, int swap, int* error)
{
    KV_FIL_PIECE* p = data->pieces;
    if (!p) return;
    do {
        // Only pieces that still hold their traced points are finished; the loop stops at the
        // first error.
        if (p->first && p->srf) {
            kv_fil_take_srf(p, swap);
            // Cross-sections have a length; none measured means the heap failed.
            const double L = kv_srf_avg_iso_length(p->srf, 1, 4);
            if (!(L > 0) || !kv_srf_reparam_v(p->srf, 0, L)) *error = -1;
        }
        p = p->next;
    } while (p != data->pieces && !*error);
}

int kv_fil_planar_pieces(KV_FIL_DATA* data, int* error)
{
    KV_FIL_PIECE* p = data->pieces;
    if (!p) return 0;
    do {
        if (p->srf && !planar_piece(data, p)) {
            *error = -1;
            return -1;
        }
        p = p->next;
    } while (p != data->pieces);
    return 0;
}

int kv_fil_snap_piece_ends(double ftol, KV_FACE* faceA, KV_FACE* faceB, KV_FIL_PIECE* piece,
                           int orientation)
{
    int left = 0;
    // Both ends are tried even if the first one stays, and the boxes are rebuilt in either case
    // because control points may have moved.
    for (int end : {-1, 1})
        if (!snap_end(ftol, faceA, faceB, piece, orientation, end)) left = 1;
    for (KV_SPLINE* b : {piece->cA, piece->cB, piece->pcA, piece->pcB}) kv_bs_set_box(b);
    kv_srf_set_box(piece->srf);
    return left;
}

int kv_fil_clip_piece(KV_FACE* faceA, KV_FACE* faceB, KV_FIL_DATA* data, KV_FIL_PIECE* piece,
                      int orientation, int* error)
{
    if (!piece->srf || !piece->cA || !piece->cB) return 0;
    KV_CUT_REC* ra = crossings(faceA, piece->cA, data->ftol, error);
    KV_CUT_REC* rb = *error ? nullptr : crossings(faceB, piece->cB, data->ftol, error);
    std::vector<double> ts;
    double d[2];
    kv_domain(piece->cA, d);
    // The cut parameters start as the contact's two ends, and interior crossings of either contact
    // are added. Crossings within kv_tol_rel of a value already listed are skipped, which prevents
    // empty slivers where A and B leave their faces together.
    ts = {d[0], d[1]};
    for (KV_CUT_REC* ring : {ra, rb}) {
        if (!ring) continue;
        KV_CUT_REC* r = ring;
        do {
            const bool known = std::any_of(ts.begin(), ts.end(), [&](double t) {
                return std::fabs(t - r->t) <= kv_tol_rel;
            });
            if (!known && r->t > d[0] && r->t < d[1]) ts.push_back(r->t);
            r = r->next;
        } while (r != ring);
    }
    std::sort(ts.begin(), ts.end());
    std::vector<int> keep;
    for (size_t i = 0; i + 1 < ts.size(); ++i) {
        // Each stretch is judged at its middle, and being outside on either side drops it. On [0,
        // 1] with A crossing at 0.3 and B at 0.7, the tests fall at 0.15, 0.5 and 0.85; if only
        // the middle one is inside, one piece over [0.3, 0.7] remains and the result is 1.
        const double tm = 0.5 * (ts[i] + ts[i + 1]);
        const bool out = marked_out(ra, tm) || marked_out(rb, tm) ||
                         pcrv_out(faceA, piece->pcA, tm) || pcrv_out(faceB, piece->pcB, tm);
        keep.push_back(out ? 0 : 1);
    }
    // The records can go only now, since marked_out reads them above.
    kv_free_crv_face_bnd_x(&ra);
    kv_free_crv_face_bnd_x(&rb);
    if (*error) return 0;
    const bool ring_head = data->pieces == piece;
    // Null when this is the ring's only piece, so dropping it leaves data->pieces empty.
    KV_FIL_PIECE* after = piece->next != piece ? piece->next : nullptr;
    if (keep.size() == 1) {
        if (keep[0]) return 0;
        if (ring_head) data->pieces = after;
        kv_free_fil_piece(&piece);
        return -1;
    }
    std::vector<KV_FIL_PIECE*> made;
    for (size_t i = 0; i < keep.size(); ++i) {
        if (!keep[i]) continue;
        // Each cut is linked in front of the original, which keeps the parts in order along the
        // spine. Neighbouring kept stretches are not merged.
        KV_FIL_PIECE* n = cut_piece(piece, ts[i], ts[i + 1], piece);
        if (!n) {
            for (KV_FIL_PIECE* m : made) kv_free_fil_piece(&m);
            *error = -1;
            return 0;
        }
        made.push_back(n);
    }
    for (KV_FIL_PIECE* n : made) kv_fil_snap_piece_ends(data->ftol, faceA, faceB, n, orientation);
    // The head has to move before the original is freed, or data->pieces would point at released
    // memory.
    if (ring_head) data->pieces = made.empty() ? after : made[0];
    kv_free_fil_piece(&piece);
    return made.empty() ? -1 : static_cast<int>(made.size());
}

int kv_fil_clip_pieces(KV_FACE* faceA, KV_FACE* faceB, KV_FIL_DATA* data, int orientation,
                       int* error)
{
    if (!data->pieces) return -1;
    int sum = 0;
    KV_FIL_PIECE* p = data->pieces;
    // Replacements go in before the piece they come from, so the walk from next to the old last
    // piece never clips a new one again.
    KV_FIL_PIECE* stop = p->prev;  // the last piece of the original ring
    for (;;) {
        const bool last = p == stop;
        KV_FIL_PIECE* next = p->next;
        const int r = kv_fil_clip_piece(faceA, faceB, data, p, orientation, error);
        // A whole piece, a dropped one and one cut in two give 1 - 1 + 2 = 2, so the sum is not
        // the number of pieces left.
        sum += r == 0 ? 1 : r;
        if (*error || last || !data->pieces) break;
        p = next;
    }
    return sum;
}

int kv_fil_srf_srf(KV_FACE* faceA, KV_FACE* faceB, KV_FIL_DATA* data, int orientation,
                   double angle_sine, int* error)
{
    *error = 0;
    // A cylinder on a plane square to its axis: the torus band exactly.
    const int exact = kv_fil_coaxial_piece(data, orientation, error);
    if (exact < 0) return -1;
    // Whole natural faces the exact contacts cross nowhere: kept whole.
    if (exact == 1 && kv_fil_coaxial_inside(faceA, faceB, data)) return 1;
    if (exact == 0) {
        KV_SSI_WORK work;
        KV_XSS_HEADER header;
        kv_fil_trace_spine(data, 1, &work, &header, error);
        // The work and header are released before the error test so that a failed trace frees them
        // too; the pieces hold their own points by then.
        kv_free_ssi_work(&work);
        kv_free_xss_lists(&header);
        if (*error) return -1;
        kv_fil_fit(data, 1, angle_sine, error);
        if (*error) return -1;
        // The fit is swapped only for orientation 0, which puts contact B at v = 0.
        kv_fil_finish_srfs(data, !orientation, error);
        if (*error) return -1;
        if (planar(data->srfA) && planar(data->srfB) && kv_fil_planar_pieces(data, error) != 0)
            return -1;
    }
    return kv_fil_clip_pieces(faceA, faceB, data, orientation, error);
}
