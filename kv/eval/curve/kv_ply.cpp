// kv_ply.cpp: polynomial segments: lazy forms, the cached capsule tree and
// the point-on-segment search (capsule descent, then Newton on the power
// form).
#include "kv/eval/curve/kv_ply.h"

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_pow_arith.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"

namespace {

// Also serves as the success test after a conversion: the ctype tells whether the form really
// changed.
bool is_power_ply(const KV_SPLINE* bs)
{
    return bs->ctype == KV_BS_POWER || bs->ctype == KV_BS_POWER01;
}

// The parameter interval of a form: [0, 1] for BEZIER01, else its knots.
void interval_of(const KV_SPLINE* bs, double* t0, double* t1)
{
    // The other forms read their end knots, which must be present.
    if (bs->ctype == KV_BS_BEZIER01) {
        *t0 = 0.0;
        *t1 = 1.0;
    } else {
        *t0 = *bs->node0->t;
        *t1 = *bs->noden->t;
    }
}

// A pooled copy of src put through convert; null when the heap fails.
KV_SPLINE* converted_copy(KV_SPLINE* src, void (*convert)(KV_SPLINE*))
{
    // The converters work in place, so they get a copy and the cached source form stays valid.
    KV_SPLINE* c = kv_bez_copy(src, nullptr);
    if (c) convert(c);
    return c;
}

}  // namespace

// Starts with no forms; the getters below build them on demand from whichever one is set. keep = 1
// makes kv_ply_captree cache its tree.
KV_PLY* kv_ply_new(int dim)
{
    KV_PLY* ply = static_cast<KV_PLY*>(kv_alloc(sizeof(KV_PLY)));
    if (!ply) return nullptr;
    ply->dim = dim;
    ply->bez_form = ply->hom_form = ply->pow_form = nullptr;
    ply->tree = nullptr;
    ply->keep = 1;
    return ply;
}

void kv_ply_free(KV_PLY** pply)
{
    if (!pply || !*pply) return;
    KV_PLY* ply = *pply;
    // With dim 0 the forms are not released here, only the tree and the record.
    if (ply->dim != 0) {
        // A non-rational segment uses one spline for both forms; dropping one alias prevents a
        // double free.
        if (ply->hom_form == ply->bez_form) ply->hom_form = nullptr;
        kv_bez_free(&ply->bez_form);
        kv_bez_free(&ply->hom_form);
        kv_bez_free(&ply->pow_form);
    }
    if (ply->tree) {
        // Withdraws the uses that kv_ply_captree recorded when it cached the root, before letting
        // go of it.
        ply->tree->use_count -= ply->keep;
        if (ply->tree->use_count < 0) ply->tree->use_count = 0;
        kv_captree_free(&ply->tree);
    }
    kv_free(pply, sizeof(KV_PLY));
}

// Returns 1 only when a box was written. A segment built without a box also returns 0, so success
// has to be read from *out.
int kv_ply_from_span(KV_PLY_REQ* req, KV_PLY** out)
{
    if (out) *out = nullptr;
    if (!req || !out || !req->bs || !req->node) return 0;
    KV_SPLINE* bs = req->bs;
    KV_NODE* saved = bs->node;
    // The conversion works on the spline's current node, so the cursor is moved to the requested
    // span and put back whatever the outcome.
    bs->node = req->node;
    KV_SPLINE* bez = kv_bs_span_to_bez(bs, nullptr);
    bs->node = saved;
    if (!bez) return 0;
    bez->ctype = KV_BS_BEZIER;
    double lo[4], hi[4];
    const bool boxed = req->want_box != 0;
    KV_PLY* ply = kv_ply_new(bs->dim);
    if (!ply || (boxed && (bs->dim > 3 || kv_get_box((KV_OB*)bez, lo, hi) != 0))) {
        // The record alone is freed: bez has not been handed to it yet and is released separately.
        kv_free(&ply, sizeof(KV_PLY));
        kv_bez_free(&bez);
        return 0;
    }
    ply->bez_form = bez;
    *out = ply;
    if (!boxed) return 0;
    for (int c = 0; c < bs->dim; ++c) {
        req->box_min[c] = lo[c];
        req->box_max[c] = hi[c];
    }
    // Clears the request, so using it again yields no box unless the caller sets want_box anew.
    req->want_box = 0;
    return 1;
}

// Works from what is at hand: the cached form, else the homogeneous one, which is itself first
// made from the power form if need be. A failed step caches nothing, so a later call tries again.
KV_SPLINE* kv_ply_bez(KV_PLY* ply)
{
    if (!ply) return nullptr;
    if (ply->bez_form) return ply->bez_form;
    if (!ply->hom_form && ply->pow_form) {
        KV_SPLINE* hom = kv_bez_copy(ply->pow_form, nullptr);
        if (!hom) return nullptr;
        kv_pow_to_bez(hom);
        if (is_power_ply(hom)) {  // the conversion found no scratch memory
            kv_bez_free(&hom);
            return nullptr;
        }
        kv_bs_to_homogeneous(hom);
        ply->hom_form = hom;
    }
    if (!ply->hom_form) return nullptr;
    if (!ply->hom_form->rat) {
        // Without weights the two forms are equal, so the spline is shared rather than copied;
        // kv_ply_free relies on this aliasing.
        ply->bez_form = ply->hom_form;
        return ply->bez_form;
    }
    ply->bez_form = converted_copy(ply->hom_form, kv_bs_to_euclidean);
    return ply->bez_form;
}

KV_SPLINE* kv_ply_homog(KV_PLY* ply)
{
    if (!ply) return nullptr;
    if (ply->hom_form) return ply->hom_form;
    if (!ply->bez_form) {
        // Called for its side effect: on the way from the power form it stores hom_form, which is
        // valid even if the Euclidean copy then fails.
        kv_ply_bez(ply);
        return ply->hom_form;
    }
    if (!ply->bez_form->rat) {
        ply->hom_form = ply->bez_form;
        return ply->hom_form;
    }
    ply->hom_form = converted_copy(ply->bez_form, kv_bs_to_homogeneous);
    return ply->hom_form;
}

KV_SPLINE* kv_ply_pow(KV_PLY* ply)
{
    if (!ply) return nullptr;
    if (ply->pow_form) return ply->pow_form;
    if (!kv_ply_homog(ply)) return nullptr;
    KV_SPLINE* bez = kv_ply_bez(ply);
    KV_SPLINE* pw = bez ? kv_bez_copy(bez, nullptr) : nullptr;
    if (!pw) return nullptr;
    kv_bez_to_pow(pw);
    // An unchanged ctype means the conversion did not happen, and such a copy must not be cached
    // as the power form.
    if (!is_power_ply(pw)) {
        kv_bez_free(&pw);
        return nullptr;
    }
    ply->pow_form = pw;
    return pw;
}

KV_CAPTREE* kv_ply_captree(KV_PLY* ply, int32_t* err)
{
    int32_t unused = 0;
    int32_t& e = err ? *err : unused;
    e = 0;
    if (!ply) return nullptr;
    if (ply->tree) {
        KV_CAPTREE* root = ply->tree;
        // With keep 0 the tree passes to the caller and the ply forgets it; otherwise the ply
        // retains its own hold on the root.
        if (ply->keep == 0) ply->tree = nullptr;
        return root;
    }
    KV_SPLINE* hom = kv_ply_homog(ply);
    if (!hom) {
        e = 1;
        return nullptr;
    }
    double t0, t1;
    interval_of(hom, &t0, &t1);
    KV_CAPTREE* root = kv_captree_new(t0, t1, 0, nullptr, nullptr, hom->dim);
    // Starts nonzero so that a failed root allocation takes the same error path as a failed
    // capsule.
    int32_t st = 3;
    if (root) {
        // Widened so that the whole span is bounded without a cut.
        const double p[2] = {t0 - 1.0, t1 + 1.0};
        kv_cap_build(hom, 1, p, &root->capsule, &st);
    }
    if (st != 0) {
        kv_captree_free(&root);
        e = 1;
        return nullptr;
    }
    if (ply->keep != 0) {
        root->use_count = ply->keep;
        ply->tree = root;
    }
    return root;
}

int kv_ply_newton(KV_PLY* ply, const double* P, double t0, double t1, double* t)
{
    KV_SPLINE* pw = kv_ply_pow(ply);
    if (!pw || !P || !t) return 0;
    const int m = pw->m, dim = pw->dim < 3 ? pw->dim : 3;
    const int np = pw->dim + (pw->rat ? 1 : 0);
    // The coefficient table has four slots per power, enough for three coordinates and a weight.
    if (np > 4) return 0;
    std::vector<double> a(4 * (static_cast<size_t>(m) + 1), 0.0);
    KV_NODE* x = pw->node0;
    for (int i = 0; i <= m; ++i, x = x->next)
        for (int c = 0; c < np; ++c) a[4 * i + c] = x->Pw[c];
    const double a0 = *pw->node0->t, b0 = *pw->noden->t;
    const bool unit = pw->ctype == KV_BS_POWER01;
    // Chain-rule factor between t and u. On [2, 4] it is 0.5: t = 3 gives u = 0.5, first
    // derivatives are halved and second ones quartered.
    const double scale = unit || b0 == a0 ? 1.0 : 1.0 / (b0 - a0);
    int result = 0, converged = 0;
    // Runs until two passes have met the stopping test, so one more step refines t after the first
    // success.
    for (int it = 0; it < 10 && converged < 2; ++it) {
        const double u = unit ? *t : (*t - a0) * scale;
        double X[3] = {0, 0, 0}, X1[3] = {0, 0, 0}, X2[3] = {0, 0, 0};
        kv_pow4_eval(a.data(), m, pw->dim, pw->rat, u, X, X1, X2);
        double g = 0.0, h = 0.0, k = 0.0, d2 = 0.0;
        for (int c = 0; c < dim; ++c) {
            X1[c] *= scale;
            X2[c] *= scale * scale;
            const double d = X[c] - P[c];
            // g is half the derivative of the squared distance to P, so its zero is the foot
            // point; h + k is half the second derivative.
            g += X1[c] * d;
            h += X1[c] * X1[c];
            k += d * X2[c];
            d2 += d * d;
        }
        // The curvature term k is used only while small against h, which keeps the denominator
        // above 0.7 h. With h = 4, k = 1 gives 5, but k = -2 is dropped and gives 4.
        const double den = std::fabs(k) < 0.3 * std::fabs(h) ? h + k : h;
        double step;
        // A step longer than the interval is replaced by one interval length in the same
        // direction, without dividing by a tiny den.
        if (std::fabs(g) > std::fabs(den) * (t1 - t0))
            step = (den > 0.0) == (g < 0.0) ? t1 - t0 : t0 - t1;
        else
            step = den != 0.0 ? -g / den : 0.0;  // a vanishing tangent: stay
        const double tn = *t + step < t0 ? t0 : (*t + step > t1 ? t1 : *t + step);
        // Measured after clamping, so an iterate pinned at an end has step 0 and counts as
        // converged.
        step = tn - *t;
        *t = tn;
        // d2 belongs to the parameter before this step; the limit corresponds to a distance of
        // 1e-6. The last pass decides the result.
        result = d2 < 1e-12 ? 1 : 0;
        if (result || std::fabs(step) < kv_tol_rel) ++converged;
    }
    return result;
}

// Consumes the caller's hold on *pnode: each path past the null check releases it. *t is written
// only on a hit.
int kv_ply_pt_search(KV_PLY* ply, KV_CAPTREE** pnode, const double* P, double* t, int32_t* err)
{
    if (!pnode || !*pnode) return 0;
    KV_CAPTREE* node = *pnode;
    KV_SPLINE* bez = kv_ply_bez(ply);
    if (!bez || !P || !t) {
        kv_captree_free(pnode);
        return 0;
    }
    const int dim = bez->dim < 3 ? bez->dim : 3;
    const KV_CAPSULE* cap = node->capsule;
    // The capsule bounds its piece of the curve, so a point not near it rules out the whole
    // branch.
    if (!kv_cap_pt_near(cap, P, kv_tol_dist, dim)) {
        kv_captree_free(pnode);
        return 0;
    }
    const double ta = node->t0, tb = node->t1, mid = (ta + tb) * 0.5;
    // A node too short to halve is answered by Newton as a flat one is.
    if (cap->bend < 0.1 || !(mid > ta && mid < tb)) {
        double s = 0.5;  // a point capsule has no axis to project on
        if (cap->axis_len > 0.0) {
            s = 0.0;
            for (int c = 0; c < dim; ++c) s += (P[c] - cap->start[c]) * cap->axis_dir[c];
            s /= cap->axis_len;
            s = s < 0.0 ? 0.0 : (s > 1.0 ? 1.0 : s);
        }
        // The clamped axis fraction becomes the starting parameter: s = 0.25 on [2, 4] gives 2.5.
        double tt = (1.0 - s) * ta + s * tb;
        kv_captree_free(pnode);
        const int r = kv_ply_newton(ply, P, ta, tb, &tt);
        if (r) *t = tt;
        return r;
    }
    int32_t e = 0;
    kv_captree_split(node, bez, &e);
    if (e) {
        // Only this branch is given up; the sibling is still searched, so a hit can come back
        // together with err 2.
        if (err) *err = 2;
        kv_captree_free(pnode);
        return 0;
    }
    KV_CAPTREE* kids[2] = {node->left, node->right};
    // The children are held before the parent is released, otherwise they could go with it. The
    // loop takes each hold back just before passing the child on.
    ++kids[0]->use_count;
    ++kids[1]->use_count;
    kv_captree_free(pnode);
    int found = 0;
    for (KV_CAPTREE* kid : kids) {
        --kid->use_count;
        // After a hit in the left half the right one is only released, not searched.
        if (found)
            kv_captree_free(&kid);
        else
            found = kv_ply_pt_search(ply, &kid, P, t, err);
    }
    return found;
}

int kv_ply_pt_on(KV_PLY* ply, const double* P, double* t, int32_t* err)
{
    int32_t unused = 0;
    int32_t& e = err ? *err : unused;
    e = 0;
    KV_SPLINE* bez = kv_ply_bez(ply);
    if (!bez || !P || !t) return 0;
    KV_BOX* box = kv_obj_box((KV_OB*)bez);
    // A cheap rejection before any tree is built; without a box the search simply goes on.
    if (box && !kv_box_pt_near(box, P, kv_tol_tiny, bez->dim)) return 0;
    KV_CAPTREE* root = kv_ply_captree(ply, &e);
    if (!root) return 0;
    return kv_ply_pt_search(ply, &root, P, t, &e);
}
