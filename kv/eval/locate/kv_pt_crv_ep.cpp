// kv_pt_crv_ep.cpp: point on curve and closest points of one-span curves.
#include "kv/eval/locate/kv_pt_crv_ep.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "kv/construct/curve/kv_crv_form.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_bs_prc.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/locate/kv_pt_on_crv.h"
#include "kv/intersect/curve/kv_span_cand.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"

namespace {

// Measures how near a point lies to a curve and records the nearest span end and the nearest foot.
// kv_pt_on_crv tries the curve's splines one at a time, kv_pt_on_bs_rec cuts a spline into
// one-span Bezier pieces, and kv_pt_bez_closest solves one piece, whose result merge folds into
// the spline's record. Box tests on the curve, the spline and its spans reject distant parts
// before a solve. Each spline starts with a cleared record, so results do not add up across
// splines.
double dist(const double* a, const double* b, int dim)
{
    double s = 0.0;
    for (int c = 0; c < dim; ++c) s += (a[c] - b[c]) * (a[c] - b[c]);
    return std::sqrt(s);
}

// Keeps in rec the nearer end and the nearer foot of rec and w (rec's
// first on ties); `have_end` says whether rec holds an end yet.
void merge(KV_PTCRV* rec, const KV_PTCRV& w, bool* have_end)
{
    // A cleared record has end_dist 0, which no real distance could beat, so the flag lets the
    // first end in unconditionally; in_flag does the same for the foot.
    if (!*have_end || w.end_dist < rec->end_dist) {
        rec->end_flag = w.end_flag;
        rec->end_t = w.end_t;
        std::memcpy(rec->end_pt, w.end_pt, sizeof w.end_pt);
        rec->end_dist = w.end_dist;
        *have_end = true;
    }
    if (w.in_flag && (!rec->in_flag || w.in_dist < rec->in_dist)) {
        rec->in_flag = 1;
        rec->in_t = w.in_t;
        std::memcpy(rec->in_pt, w.in_pt, sizeof w.in_pt);
        rec->in_dist = w.in_dist;
    }
}

// Clears rec and raises tol to kv_tol_dist; false when P or bs is unusable.
bool start(const double* P, KV_SPLINE* bs, double* tol, KV_PTCRV* rec)
{
    std::memset(rec, 0, sizeof *rec);
    // Raised in the caller's variable, so that the caller's later tests use the same floor.
    if (*tol < kv_tol_dist) *tol = kv_tol_dist;
    return P && bs && bs->node0 && bs->noden && bs->dim >= 1 && bs->dim <= 3;
}

}  // namespace

int kv_pt_span_box_near(KV_SPLINE* bs, const double* P, double tol2)
{
    return kv_bs_span_cp_near(bs, P, tol2);
}

int kv_pt_bez_closest(const double* P, KV_SPLINE* span, double tol, KV_PTCRV* rec)
{
    if (!rec || !start(P, span, &tol, rec)) return 0;
    const int dim = span->dim;
    const double a = *span->node0->t, b = *span->noden->t;
    double E0[3] = {0, 0, 0}, E1[3] = {0, 0, 0};
    if (kv_bs_end_pt(span, 0, E0) != 0 || kv_bs_end_pt(span, 1, E1) != 0) return 0;
    KV_NODE* saved = span->node;
    span->node = span->node0;
    // Candidates: an exact pass first when there is one, else the feet.
    std::vector<double> cand;
    bool exact = false;
    if (kv_bs_is_prc(span)) {
        double buf[10];
        const int n = kv_bs_perp_params(P, span, a, b, buf, 10);
        for (int i = 0; i < n; ++i) cand.push_back(buf[i]);
    } else {
        const size_t m = static_cast<size_t>(span->m);
        std::vector<double> meets(2 * m + 2), stats(4 * m + 2);
        int nm = 0, ns = 0;
        kv_crv_pt_dist_roots(span, P, 0.0, meets.data(), &nm, stats.data(), &ns);
        if (nm >= 1) {
            // A zero distance cannot be improved on, so one meeting stands in for all the feet.
            cand.push_back(meets[0]);
            exact = true;
        } else {
            for (int i = 0; i < ns; ++i) cand.push_back(stats[i]);
        }
    }
    for (double t : cand) {
        double X[3] = {0, 0, 0};
        // Candidates that fail to evaluate drop out, and on equal distances the earlier one stays.
        if (kv_eval_bs_pt(t, span, X) != 0) continue;
        const double d = dist(X, P, dim);
        if (rec->in_flag && !(d < rec->in_dist)) continue;
        rec->in_flag = 1;
        rec->in_t = t;
        std::memcpy(rec->in_pt, X, sizeof X);
        rec->in_dist = d;
        if (exact) break;
    }
    span->node = saved;
    const double d0 = dist(E0, P, dim), d1 = dist(E1, P, dim);
    const bool at_end = d1 < d0;
    rec->end_t = at_end ? b : a;
    std::memcpy(rec->end_pt, at_end ? E1 : E0, sizeof E0);
    rec->end_dist = at_end ? d1 : d0;
    rec->end_flag = rec->end_dist < tol ? 1 : 0;
    // in_flag alone is not a hit, since a foot is kept whatever its distance: with tol 0.01, a
    // foot at 0.3 and an end at 0.005, the result is 1 through the end.
    return (rec->in_flag && rec->in_dist < tol) || rec->end_flag ? 1 : 0;
}

int kv_pt_on_bs_rec(const double* P, KV_SPLINE* bs, double tol, KV_PTCRV* rec)
{
    if (!rec || !start(P, bs, &tol, rec)) return 0;
    const int dim = bs->dim;
    const double tol2 = tol * tol;
    KV_BOX* box = kv_obj_box((KV_OB*)bs);
    if (box && !kv_box_pt_near(box, P, tol2, dim)) return 0;
    const bool prc = kv_bs_is_prc(bs) != 0;
    KV_NODE* saved = bs->node;
    int result = 0;
    bool have_end = false;
    for (KV_NODE* s = bs->node0; s && s != bs->noden; s = s->next) {
        if (!s->next || *s->t == *s->next->t) continue;
        bs->node = s;
        if (!kv_pt_span_box_near(bs, P, tol2)) continue;
        KV_SPLINE* bez = kv_bs_span_to_bez(bs, nullptr);
        if (!bez) continue;
        // The span's feet come from the procedure when the spline has one.
        if (prc && kv_bs_prc_copy(bs, bez, 1) != 0) {
            kv_bez_free(&bez);
            continue;
        }
        KV_BOX* bb = prc ? nullptr : kv_obj_box((KV_OB*)bez);
        if (!bb || kv_box_pt_near(bb, P, tol2, dim)) {
            KV_PTCRV w;
            // A hit does not stop the loop: a later span may hold a nearer end or foot, and merge
            // keeps the best. With feet at 0.004 and then 0.001, the record ends with 0.001.
            if (kv_pt_bez_closest(P, bez, tol, &w)) result = 1;
            merge(rec, w, &have_end);
        }
        kv_bez_free(&bez);
    }
    bs->node = saved;
    return result;
}

int kv_pt_on_crv(const double* P, KV_CURVE* crv, const double* hint, double tol, KV_PTCRV* rec,
                 const int32_t* err)
{
    if (tol < kv_tol_dist) tol = kv_tol_dist;
    if (!P || !crv || !rec || !crv->bs0) return 0;
    KV_BOX* box = kv_obj_box((KV_OB*)crv);
    const int dim = crv->dim < 3 ? crv->dim : 3;
    if (box && !kv_box_pt_near(box, P, tol * tol, dim)) return 0;
    // A miss on the hinted spline falls through to the full walk, which tests that spline again;
    // only a hit or a set *err ends the search here.
    if (hint && kv_crv_find_bs(*hint, crv) == 1 && crv->bs) {
        if (kv_pt_on_bs_rec(P, crv->bs, tol, rec)) return 1;
        if (err && *err) return 0;
    }
    KV_SPLINE* bs = crv->bs0;
    // The count nbs bounds the walk, because a closed curve's next links can lead round to the
    // start again.
    for (int i = 0; i < crv->nbs && bs; ++i, bs = bs->next) {
        if (kv_pt_on_bs_rec(P, bs, tol, rec)) return 1;
        if (err && *err) return 0;
    }
    return 0;
}
