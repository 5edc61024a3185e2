// kv_x_cs_sub.cpp: curve-surface intersection by subdivision of a curve
// tree against a patch tree, and the leaf pair's exact intersection.
#include "kv/intersect/curve/kv_x_cs_sub.h"

#include <cmath>
#include <vector>

#include "kv/construct/kv_vtol.h"
#include "kv/construct/surface/kv_patch_tree.h"
#include "kv/eval/curve/kv_bs_prc.h"
#include "kv/eval/surface/kv_cake_util.h"
#include "kv/eval/curve/kv_cap_util.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/curve/kv_ply.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/eval/surface/kv_srf_prc.h"
#include "kv/intersect/curve/kv_bs_tree.h"
#include "kv/intersect/curve/kv_ccxd.h"
#include "kv/intersect/curve/kv_ply2.h"
#include "kv/intersect/curve/kv_pt_biply.h"
#include "kv/intersect/curve/kv_x_cs_anl.h"
#include "kv/intersect/curve/kv_xcc.h"
#include "kv/intersect/curve/kv_xcs_pts.h"
#include "kv/intersect/ssi/kv_bisp.h"
#include "kv/intersect/ssi/kv_srf_pole.h"
#include "kv/intersect/ssi/kv_srf_span_side.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Curve and patch parameters closer than this count as equal: kv_bld_csxd_ply snaps to a bound
// with it, kv_xcs_same_t_last groups points with it, and the solvers accept a root up to ten times
// as far, 1e-9, outside a node's range.
constexpr double kPtolXCsSub = 1e-10;

// A true answer lets the callers take node0->Pw and noden->Pw as the two end points of a straight
// segment, so a spline with a further node between them, or a rational one, must be refused here.
bool is_line(KV_SPLINE* bs)
{
    return bs && bs->m == 1 && !bs->rat && bs->node0 && bs->node0->next == bs->noden &&
           !kv_bs_is_prc(bs);
}

// The curve's span cursors and the surface's, put back on leaving.
class Cursors {
public:
    // Holds plain pointers into the curve and the surface, so both must outlive this object. The
    // destructor makes the restore hold on any way out of the scope.
    Cursors(KV_CURVE* crv, KV_SURFACE* srf) : srf_(srf), snode_(srf->node)
    {
        KV_SPLINE* bs = crv->bs0;
        for (int i = 0; i < crv->nbs && bs; ++i, bs = bs->next) saved_.push_back({bs, bs->node});
    }
    ~Cursors()
    {
        for (auto& s : saved_) s.bs->node = s.node;
        srf_->node = snode_;
    }

private:
    struct Saved {
        KV_SPLINE* bs;
        KV_NODE* node;
    };
    std::vector<Saved> saved_;
    KV_SURFACE* srf_;
    KV_SNODE* snode_;
};

// Takes over p: it ends either in the work ring or freed when the ring does not take it, so a
// caller must not read p afterwards. A null p is accepted and ignored.
void add_or_free_x_cs_sub(KV_CSXD* p, KV_XCS_WORK* work)
{
    if (p && !kv_xcs_work_add_pt(p, &work->csxd0)) kv_free_xcs_pt(&p);
}

// x within [r0 - w, r1 + w].
bool within(double x, const double* r, double w)
{
    return x >= r[0] - w && x <= r[1] + w;
}

struct Ranges {
    double t[2], u[2], v[2];  // the nodes' ranges
    double tw[2], uw[2], vw[2];  // widened for the solves
};

// The solves may wander 2 * kv_tol_dist past the node, so that a root right on a shared border
// does not fail on the limit. Whether the root belongs to this node is judged afterwards against
// the unwidened ranges.
Ranges ranges_of(const KV_CAPTREE* c, const KV_BISP_NODE* p)
{
    const double w = 2 * kv_tol_dist;
    return {{c->t0, c->t1},         {p->ua, p->ub},         {p->va, p->vb},
            {c->t0 - w, c->t1 + w}, {p->ua - w, p->ub + w}, {p->va - w, p->vb + w}};
}

// The Newton solve from (t, u, v), then once from the middle of the
// ranges; a solution inside the ranges (10 x kPtol) becomes a point.
void solve_at(KV_XCS_WORK* work, const Ranges& r, double t, double u, double v, int* error)
{
    // The patch's and the segment's Bezier forms are needed before any solve, and their lack is an
    // error, unlike a solve that finds nothing.
    KV_SPLINE* C = kv_ply_bez(work->seg);
    KV_SURFACE* S = kv_bisp_get_bez_hom(work->patch);
    if (!C || !S) {
        *error = 1;
        return;
    }
    int ok = kv_crv_patch_newton(C, S, work->eps, 10, r.tw, r.uw, r.vw, &t, &u, &v, nullptr);
    if (ok != 1) {
        // The first solve worked on t, u and v in place, so the second one starts from values set
        // afresh.
        t = 0.5 * (r.t[0] + r.t[1]);
        u = 0.5 * (r.u[0] + r.u[1]);
        v = 0.5 * (r.v[0] + r.v[1]);
        ok = kv_crv_patch_newton(C, S, work->eps, 10, r.tw, r.uw, r.vw, &t, &u, &v, nullptr);
    }
    // No convergence means no point from this node pair and leaves *error alone. A root found
    // outside the ranges is dropped too, and is not tried again from the middle.
    if (ok != 1) return;
    const double w = 10 * kPtolXCsSub;
    if (!within(t, r.t, w) || !within(u, r.u, w) || !within(v, r.v, w)) return;
    KV_CSXD* p = kv_bld_csxd_ply(t, u, v, work);
    if (!p) {
        *error = 1;
        return;
    }
    add_or_free_x_cs_sub(p, work);
}

// Signed distance of P along the unit normal at (u, v); 0 without a normal.
double normal_dist(KV_SURFACE* S, const double* P, double u, double v)
{
    double F[3], N[3], d[3];
    if (kv_eval_srf_pt_normal(u, v, S, F, N) < 0) return 0;
    kv_v_diff(P, F, d, 3);
    return kv_v_dot(d, N, 3);
}

// The weak code beside the ring's end group at p: dir -1 before the first
// group (from), +1 after the last (to).
int end_code(KV_XCS_WORK* work, KV_CSXD* p, int dir, const double* dom)
{
    // The comparison with te can be exact because kv_bld_csxd_ply stores the domain's end value
    // itself when it snaps. Nothing of the curve lies beyond such a point, hence -4 without a look
    // at the surface.
    const double te = dir < 0 ? dom[0] : dom[1];
    if (p->at_t_knot && p->t == te) return -4;
    // A tangent on a knot line is judged by the curve beside it like any
    // other point (the closed forms' answer); only a curve that stays on
    // the patch there is within.
    KV_SPLINE* C = kv_ply_bez(work->seg);
    KV_SURFACE* S = kv_bisp_get_bez_hom(work->patch);
    double box[4], P[3], foot[3];
    if (!C || !S || kv_srf_uv_box(S, box) != 0) return 4;
    // The side is read a twentieth of the way from the point towards the curve's end. With the
    // point at 0.4 and the end at 0, the sample is at 0.4 + 0.05 * (0 - 0.4) = 0.38.
    if (kv_eval_crv_pt(p->t + 0.05 * (te - p->t), (KV_OB*)C, P) < 0) return 4;
    // The foot point may lie up to a fifth of the patch's size outside it on each side, because
    // the curve may have left the patch by the sample. This is why the result is one of the weak
    // codes 3, -3 or 4, which kv_xcs_fix_sides later turns into final ones.
    const double wu = 0.2 * (box[2] - box[0]), wv = 0.2 * (box[3] - box[1]);
    const double lo[2] = {box[0] - wu, box[1] - wv}, hi[2] = {box[2] + wu, box[3] + wv};
    double u = p->uv[0], v = p->uv[1];
    double l1 = 0;
    for (int c = 0; c < 3; ++c) l1 += std::fabs(p->C[c] - P[c]);
    kv_srf_project_newton_box(S, P, &u, &v, lo, hi, foot, 0.2 * l1);
    const double d = normal_dist(S, P, u, v);
    return std::fabs(d) <= work->eps ? 4 : (d < 0 ? -3 : 3);
}

}  // namespace

// Gets or builds both trees and hands their roots to kv_x_cs_tree_rec, which pairs nodes down to
// leaves; kv_x_cs_leaf then intersects one span with one patch. *error must be 0 on entry, since
// the descent stops at once on a nonzero value and nothing here clears it.
void kv_x_cs_trees(KV_XCS_HEADER* hdr, KV_BS_TREE** crv_tree, KV_PATCH_NODE** srf_tree,
                   int keep_crv, int keep_srf, int* error)
{
    KV_CURVE* crv = reinterpret_cast<KV_CURVE*>(hdr->crv);
    KV_SURFACE* srf = hdr->srf;
    const double e = hdr->eps + kv_tol_dist;
    KV_BOX* cb = kv_obj_box(crv);
    KV_BOX* sb = kv_obj_box(srf);
    // Leaving here touches neither slot, so a tree passed in stays with the caller whatever the
    // keep flags say.
    if (cb && sb && kv_box_box_dist2(cb, sb, 3) > e * e) return;
    KV_BS_TREE* ct = crv_tree && *crv_tree ? *crv_tree : kv_bs_tree_bld(crv);
    KV_PATCH_NODE* st = srf_tree && *srf_tree ? *srf_tree : kv_patch_tree_new(srf);
    // Without its keep flag a tree is given up to the recursion, which frees it, so the slot is
    // emptied first and cannot be left pointing at freed nodes. This holds for a tree the caller
    // passed in as well.
    if (crv_tree) *crv_tree = keep_crv ? ct : nullptr;
    if (srf_tree) *srf_tree = keep_srf ? st : nullptr;
    // One tree may have been made while the other failed. A kept one stays in its slot for the
    // caller; the other kind has no owner left and is released here.
    if (!ct || !st) {
        *error = 1;
        if (!keep_crv) kv_bs_tree_free(ct, 3);
        if (!keep_srf) kv_patch_tree_free(&st);
        return;
    }
    ct->refs = 0;
    st->use = 0;
    Cursors keep{crv, srf};
    kv_x_cs_tree_rec(ct, st, keep_crv, keep_srf, hdr, error);
}

void kv_x_cs_tree_rec(KV_BS_TREE* cn, KV_PATCH_NODE* pn, int keep_crv, int keep_srf,
                      KV_XCS_HEADER* hdr, int* error)
{
    // The counters tell how many calls now on the stack hold the node. A node can be held more
    // than once, since a leaf or an enclosed node is passed down again unsplit. They are lowered
    // before the frees at the end, on the error paths too.
    ++cn->refs;
    ++pn->use;
    const double e = hdr->eps + kv_tol_dist;
    KV_CURVE* crv = reinterpret_cast<KV_CURVE*>(hdr->crv);
    bool near = kv_box_box_dist2(cn->box, pn->box, 3) < e * e;
    // For a curve that is one straight segment, the segment itself is tested against the patch
    // box. A long diagonal has a large box that meets many patch boxes the line does not come
    // near.
    if (near && crv->nbs == 1 && is_line(crv->bs0))
        near = kv_box_seg_near(pn->box, crv->bs0->node0->Pw, crv->bs0->noden->Pw, 3, e);
    KV_BS_TREE* cc[2] = {cn, nullptr};
    KV_PATCH_NODE* pc[2] = {pn, nullptr};
    int nc = 1, kind = 1;
    // Splitting is put off until the boxes are found near, and the patch node is expanded only if
    // the curve node gave no error, so trees grow just where curve and surface approach. The -2
    // stands for a step not taken and leads straight to the clean-up.
    const int lc = near && !*error ? kv_bs_tree_split(cn, &nc, cc, 3) : -2;
    const int lp = lc >= 0 ? kv_patch_expand(hdr->srf, pn, &kind, pc) : -2;
    if (lc == -1 || lp == -1) {
        *error = 1;
    } else if (lc == 1 && lp == 1) {
        // Each leaf pair collects its points in a ring of its own. They reach the header only if
        // the whole pair succeeded; a failed pair's points are freed, while those merged from
        // earlier pairs stay.
        KV_XCS_WORK work{e, nullptr, nullptr, nullptr, hdr->srf};
        kv_x_cs_leaf(cn, pn, hdr->srf, &work, error);
        if (*error)
            kv_free_xcs_pts(&work.csxd0);
        else
            kv_xcs_merge_pts(hdr, &work.csxd0);
    } else if (lc >= 0 && lp >= 0) {
        // Splitting the smaller box as well would gain little while the larger one still encloses
        // it. With two children on both sides, keeping one node whole gives 2 pairs to visit
        // instead of 4.
        if (lc == 0 && lp == 0) {
            // A leaf answers itself; a node inside the other's box stays whole.
            if (kv_box_inside(cn->box, pn->box, 3)) {
                nc = 1;
                cc[0] = cn;
            } else if (kv_box_inside(pn->box, cn->box, 3)) {
                kind = 1;
                pc[0] = pn;
            }
        }
        for (int i = 0; i < nc && !*error; ++i)
            for (int j = 0; j < kind && !*error; ++j)
                kv_x_cs_tree_rec(cc[i], pc[j], keep_crv, keep_srf, hdr, error);
    }
    --cn->refs;
    --pn->use;
    if (!keep_crv) kv_bs_tree_free(cn, 3);
    if (!keep_srf) {
        KV_PATCH_NODE* p = pn;
        kv_patch_tree_free(&p);
    }
}

void kv_x_cs_leaf(KV_BS_TREE* cn, KV_PATCH_NODE* pn, KV_SURFACE* srf, KV_XCS_WORK* work,
                  int* error)
{
    // A curve node with an empty range has nothing to intersect and is no error.
    if (cn->range->count < 1) return;
    const double e2 = work->eps + kv_tol_dist;
    int tc = 0, tp = 0, err = 0;
    work->seg = kv_xcc_leaf_ply(cn, 3, &tc);
    KV_BISP_SPAN_REQ req{pn->node, 1, {0, 0, 0}, {0, 0, 0}};
    if (work->seg) kv_bisp_span_patch(&req, srf, &work->patch, &err);
    KV_SPLINE* C = work->seg ? kv_ply_bez(work->seg) : nullptr;
    KV_SURFACE* S = work->patch && !err ? kv_bisp_get_bez_hom(work->patch) : nullptr;
    // A want_box that is still set is treated as a failure, because the box fields of the request
    // are copied into the tree node next.
    if (!C || !S || req.want_box) {
        *error = 1;
    } else {
        // The Bezier box replaces the node's control-point box on the first visit.
        for (int c = 0; c < 3; ++c) {
            // The new box is written into the tree itself, so a kept tree has it on later calls.
            // tp records a change, as the distance test is worth repeating only if one of the two
            // boxes differs from what the recursion already tested.
            if (pn->box->min[c] != req.box_min[c] || pn->box->max[c] != req.box_max[c]) tp = 1;
            pn->box->min[c] = req.box_min[c];
            pn->box->max[c] = req.box_max[c];
        }
        const bool apart = (tc || tp) && kv_box_box_dist2(cn->box, pn->box, 3) > e2 * e2;
        if (!apart && kv_line_bip_hull_test(C, S, e2)) kv_x_ply_bip(work, error);
    }
    kv_ply_free(&work->seg);
    kv_bisp_free(&work->patch);
}

namespace {

// The hull rule of both tests over n points read by at(i).
template <class F> int hull_test(KV_SPLINE* seg, double d, int n, F at)
{
    if (!is_line(seg)) return 1;
    if (d < kv_tol_dist) d = kv_tol_dist;
    const double* P0 = seg->node0->Pw;
    const double* P1 = seg->noden->Pw;
    double D[3];
    kv_v_diff(P1, P0, D, 3);
    // A segment this short has no usable direction to project along.
    if (std::fabs(D[0]) < kv_tol_dist && std::fabs(D[1]) < kv_tol_dist &&
        std::fabs(D[2]) < kv_tol_dist)
        return 1;
    double w[3], e1[3], e2[3];
    kv_v_perp_frame(D, w, e1, e2);
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    for (int i = 0; i < n; ++i) {
        const double* Q = at(i);
        if (!Q) return 1;
        double r[3];
        kv_v_diff(Q, P0, r, 3);
        const double x = kv_v_dot(r, e2, 3), y = kv_v_dot(r, e1, 3);
        if (i == 0) {
            xmin = xmax = x;
            ymin = ymax = y;
        } else {
            xmin = std::fmin(xmin, x), xmax = std::fmax(xmax, x);
            ymin = std::fmin(ymin, y), ymax = std::fmax(ymax, y);
        }
        // The rectangle can only grow with further points, so once it touches the square the
        // answer is settled.
        if (xmin <= d && xmax >= -d && ymin <= d && ymax >= -d) return 1;
    }
    return 0;
}

}  // namespace

int kv_line_bip_hull_test(KV_SPLINE* seg, KV_SURFACE* patch, double d)
{
    if (!patch || !patch->node0 || kv_srf_is_prc(patch)) return 1;
    std::vector<const double*> pts;
    for (KV_SNODE* row = patch->node0; row; row = row->vnext)
        for (KV_SNODE* n = row; n; n = n->unext) pts.push_back(n->Pw);
    return hull_test(seg, d, static_cast<int>(pts.size()), [&](int i) { return pts[i]; });
}

int kv_line_crv_hull_test(KV_SPLINE* seg, KV_SPLINE* other, double d)
{
    if (!other || !other->node0 || seg->dim != 3 || other->dim != 3 || kv_bs_is_prc(other))
        return 1;
    std::vector<const double*> pts;
    // The walk ends at noden and does not rely on its next pointer being null.
    for (KV_NODE* n = other->node0; n; n = n == other->noden ? nullptr : n->next)
        pts.push_back(n->Pw);
    return hull_test(seg, d, static_cast<int>(pts.size()), [&](int i) { return pts[i]; });
}

int kv_x_ply_bip(KV_XCS_WORK* work, int* error)
{
    KV_CCXD* ring[4] = {nullptr, nullptr, nullptr, nullptr};
    // The crossings with the four patch edges come first, then the curve's ends lying on the
    // patch, and kv_x_ply_bip_pts adds the inner points to these.
    for (int k = 0; k < 4 && !*error; ++k) kv_x_ply_bip_side(work, k, &ring[k], error);
    KV_PT_PATCH ends[2] = {};
    KV_SPLINE* C = kv_ply_bez(work->seg);
    int err = 0;
    KV_BISP_NODE* root = *error ? nullptr : kv_bisp_get_box(work->patch, &err);
    if (!*error && (!C || !root)) *error = 1;
    for (int k = 0; k < 2 && !*error; ++k) {
        const double* Q = k == 0 ? C->node0->Pw : C->noden->Pw;
        double st[2];
        // The cheap test against the root's bound spares the exact point-on-patch solve for an end
        // that is clearly away.
        if (kv_pt_near_patch_bound(root->slab, Q, work->eps, st))
            kv_pt_on_bip(Q, work->patch, work->eps, &ends[k], &err);
        if (err) *error = 1;
    }
    // Called even after an error: it then skips its work but still frees the side rings, which
    // nobody else does.
    kv_x_ply_bip_pts(work, &ends[0], &ends[1], &ring[0], &ring[1], &ring[2], &ring[3], 0, error);
    return 0;
}

void kv_x_ply_bip_side(KV_XCS_WORK* work, int side, KV_CCXD** ring, int* error)
{
    *ring = nullptr;
    KV_SPLINE* C = kv_ply_bez(work->seg);
    KV_SURFACE* S = kv_bisp_get_bez_hom(work->patch);
    if (!C || !S) {
        *error = 1;
        return;
    }
    // The edge curve is wrapped in a KV_PLY of its own for kv_ply2_eps, and releasing sp at the
    // end takes the edge curve with it.
    KV_PLY* sp = kv_ply_new(3);
    if (sp)
        sp->bez_form = side == 0 || side == 2 ? kv_srf_edge_crv_v(side == 2, S, nullptr)
                                              : kv_srf_edge_crv_u(side == 1, S, nullptr);
    if (!sp || !sp->bez_form) {
        kv_ply_free(&sp);
        *error = 1;
        return;
    }
    double smin[3], smax[3], cmin[3], cmax[3];
    const KV_BOX sb{smin, smax}, cb{cmin, cmax};
    // An edge whose box corners coincide within kv_tol_dist has shrunk to a point and is left out,
    // there being no curve to cross. A skipped edge gives an empty ring and no error.
    bool go = kv_get_box(sp->bez_form, smin, smax) == 0 && kv_get_box(C, cmin, cmax) == 0 &&
              kv_box_overlap(&cb, &sb, work->eps, 3) &&
              !kv_v_same_dist2(smin, smax, kv_tol_dist, 3);
    if (go && is_line(C))
        go = kv_box_seg_near(&sb, C->node0->Pw, C->noden->Pw, 3, work->eps) &&
             kv_line_crv_hull_test(C, sp->bez_form, work->eps);
    if (go) {
        KV_PLY2_X rec{work->eps, work->seg, sp, nullptr};
        int32_t e = 0;
        // The ring passes to the caller even when e reports a failure, so that the points found so
        // far are still freed by the caller.
        kv_ply2_eps(&rec, &e);
        *ring = rec.ring;
        if (e) *error = 1;
    }
    kv_ply_free(&sp);
}

int kv_xcs_side_pts(KV_CCXD* ring, int side, KV_XCS_WORK* work)
{
    if (!ring) return 0;
    KV_SURFACE* S = kv_bisp_get_bez_hom(work->patch);
    double box[4];
    if (!S || kv_srf_uv_box(S, box) != 0) return 1;
    int bad = 0;
    KV_CCXD* p = ring;
    do {
        double uv[2];
        // The ring's s is the parameter on the segment and its t the one along the edge; the other
        // surface parameter is the edge's fixed value. For a patch box of 0, 0, 1, 1, a crossing
        // on side 1 with t = 0.3 gets uv = (1, 0.3).
        switch (side) {
        case 0: uv[0] = p->t, uv[1] = box[1]; break;
        case 1: uv[0] = box[2], uv[1] = p->t; break;
        case 2: uv[0] = p->t, uv[1] = box[3]; break;
        default: uv[0] = box[0], uv[1] = p->t; break;
        }
        KV_CSXD* x = kv_bld_csxd_ply(p->s, uv[0], uv[1], work);
        // A point that could not be built is remembered, and the remaining ones are still added.
        if (!x) bad = 1;
        add_or_free_x_cs_sub(x, work);
        p = p->next;
    } while (p != ring);
    return bad;
}

int kv_xcs_end_pt(const KV_PT_PATCH* rec, double t, KV_XCS_WORK* work)
{
    if (!rec || !rec->on) return 0;
    KV_CSXD* x = kv_bld_csxd_ply(t, rec->uv[0], rec->uv[1], work);
    add_or_free_x_cs_sub(x, work);
    // x is only compared with null here, as the add may already have freed it.
    return x ? 0 : 1;
}

KV_CSXD* kv_bld_csxd_ply(double t, double u, double v, KV_XCS_WORK* work)
{
    KV_SPLINE* Cb = kv_ply_bez(work->seg);
    KV_SURFACE* Sb = kv_bisp_get_bez_hom(work->patch);
    double dom[2], box[4];
    if (!Cb || !Sb || kv_domain(Cb, dom) < 0 || kv_srf_uv_box(Sb, box) != 0) return nullptr;
    int at_t = 0, at_u = 0, at_v = 0;
    // Storing the bound itself, not just a flag, makes later exact comparisons with the domain's
    // ends valid, as in end_code.
    auto snap = [](double* x, double a, double b, int* flag) {
        if (std::fabs(*x - a) < kPtolXCsSub) *x = a, *flag = 1;
        if (std::fabs(*x - b) < kPtolXCsSub) *x = b, *flag = 1;
    };
    snap(&t, dom[0], dom[1], &at_t);
    snap(&u, box[0], box[2], &at_u);
    snap(&v, box[1], box[3], &at_v);
    double uv[2] = {u, v};
    if (work->srf) kv_srf_uv_pole_fix(work->srf, uv);
    double C[3], D1[3], S[3], Su[3], Sv[3], N[3];
    if (kv_eval_crv_d1(t, (KV_OB*)Cb, C, D1) < 0 ||
        kv_eval_srf_d1(uv[0], uv[1], Sb, S, Su, Sv) < 0)
        return nullptr;
    kv_v_cross(Su, Sv, N);
    double nl = kv_v_len(N, 3);
    // Where the partials are parallel or one vanishes, as at a pole, their cross product gives no
    // normal and the evaluator's is taken, if its length shows that there is one. From N = Su x Sv
    // follow Su along Sv x N and Sv along N x Su, which keeps the rebuilt frame right-handed,
    // though not the lost partial's length.
    if (nl < kv_eps10) {
        double P[3], Nu[3];
        if (kv_eval_srf_pt_normal(uv[0], uv[1], Sb, P, Nu) >= 0 && kv_v_len(Nu, 3) > 0.5) {
            kv_v_copy(Nu, N, 3);
            nl = 1.0;
            // A collapsed partial is rebuilt from the normal and the other one.
            if (kv_v_len(Su, 3) < kv_eps10 && kv_v_len(Sv, 3) >= kv_eps10)
                kv_v_cross(Sv, N, Su);
            else if (kv_v_len(Sv, 3) < kv_eps10 && kv_v_len(Su, 3) >= kv_eps10)
                kv_v_cross(N, Su, Sv);
        }
    }
    KV_CSXD* p = kv_csxd_new(t, uv, C, S, at_t, at_u, at_v);
    if (!p) return nullptr;
    double CS[3];
    kv_v_diff(C, S, CS, 3);
    kv_csxd_tan_flags(p, D1, CS, N, nl);
    kv_csxd_perp_flags(p, CS, Su, Sv);
    // Provisional values; kv_xcs_ply_sides sets both codes once the neighbours in the ring are
    // known.
    p->from = p->to = 99;
    return p;
}

int kv_x_ply_bip_pts(KV_XCS_WORK* work, KV_PT_PATCH* start_rec, KV_PT_PATCH* end_rec,
                     KV_CCXD** side0, KV_CCXD** side1, KV_CCXD** side2, KV_CCXD** side3,
                     int analytic, int* error)
{
    KV_CCXD** rings[4] = {side0, side1, side2, side3};
    KV_SPLINE* C = kv_ply_bez(work->seg);
    KV_SURFACE* S = kv_bisp_get_bez_hom(work->patch);
    double dom[2];
    if (!*error && (!C || !S || kv_domain(C, dom) < 0)) *error = 1;
    // Edge crossings and curve ends must be in the ring before the general route runs, because
    // kv_xcs_on_patch_between judges the curve by the stretches between them.
    for (int k = 0; k < 4 && !*error; ++k)
        if (rings[k] && kv_xcs_side_pts(*rings[k], k, work)) *error = 1;
    if (!*error && (kv_xcs_end_pt(start_rec, dom[0], work) || kv_xcs_end_pt(end_rec, dom[1], work)))
        *error = 1;
    if (!*error && analytic) {
        KV_CURVE one{};
        one.rec = KV_CURVE_ID;
        one.dim = 3;
        one.nbs = 1;
        one.bs0 = one.bs = C;
        KV_XCS_HEADER tmp{};
        tmp.rec = KV_XCS_HEADER_ID;
        tmp.eps = work->eps;
        tmp.crv = &one;
        tmp.srf = S;
        // Given side rings already hold the crossings of the patch's edges,
        // its only knot lines, and a caller passing 2 wants none of them:
        // the closed forms then seek those crossings only where the roots
        // cannot stand for them.
        const bool edges = analytic == 1 && !side0 && !side1 && !side2 && !side3;
        int st = 0;
        kv_x_cs_span_iso(C, &tmp, edges ? 1 : 0, &st);
        if (st) *error = 1;
        // Takes the points one by one out of the temporary ring and closes each on itself before
        // it is handed over. The last one is known by pointing to itself, and then the ring's head
        // becomes null.
        while (tmp.csxd0) {
            KV_CSXD* p = tmp.csxd0;
            tmp.csxd0 = p->next == p ? nullptr : p->next;
            p->prev->next = p->next;
            p->next->prev = p->prev;
            p->next = p->prev = p;
            add_or_free_x_cs_sub(p, work);
        }
    } else if (!*error) {
        kv_x_ply_bip_gen(work, error);
    }
    if (!*error && work->csxd0) {
        kv_xcs_ply_sides(work);
        kv_xcs_prune_pts(C, S, &work->csxd0, work->eps);
    }
    // Reached on success and failure alike, so the side rings passed in are used up by this call
    // and must not be freed again.
    for (KV_CCXD** r : rings)
        if (r) kv_free_ccxd(r);
    return 0;
}

void kv_x_ply_bip_gen(KV_XCS_WORK* work, int* error)
{
    int32_t ce = 0;
    int pe = 0;
    KV_CAPTREE* cap = kv_ply_captree(work->seg, &ce);
    KV_BISP_NODE* root = cap ? kv_bisp_get_box(work->patch, &pe) : nullptr;
    if (!cap || !root || ce || pe) {
        *error = 1;
        return;
    }
    // If even the whole segment's capsule stays farther than eps from the patch's bound, no inner
    // points exist and no tree is split.
    if (kv_capsule_patch_gap(cap->capsule, root->slab) > work->eps) return;
    // A curve running within the patch would stay near it at each level of the recursion and be
    // split to full depth along its length. One flat solve over the whole pair takes its place.
    if (kv_xcs_on_patch_between(work))
        kv_x_ply_bip_flat(work, cap, root, error);
    else
        kv_x_ply_bip_rec(work, cap, root, 0, error);
}

int kv_xcs_on_patch_between(KV_XCS_WORK* work)
{
    KV_CSXD* ring = work->csxd0;
    // With fewer than two points there is no stretch to judge.
    if (!ring || ring->next == ring) return 0;
    KV_SPLINE* C = kv_ply_bez(work->seg);
    KV_SURFACE* S = kv_bisp_get_bez_hom(work->patch);
    if (!C || !S) return 0;
    KV_CSXD* a = ring;
    do {
        KV_CSXD* b = a->next;
        double uv[2] = {a->uv[0], a->uv[1]};
        for (int k = 1; k <= 2; ++k) {
            // The parameters are followed from a to b in two steps. The first goes 1/3 of the way;
            // the second goes half of what is left, 1/3 + 1/2 * 2/3 = 2/3, starting from the
            // projected uv and so keeping to the surface's real course.
            const double f = k / 3.0, g = k == 1 ? 1.0 / 3 : 0.5;
            const double t = (1 - f) * a->t + f * b->t;
            uv[0] += g * (b->uv[0] - uv[0]);
            uv[1] += g * (b->uv[1] - uv[1]);
            double P[3], F[3];
            if (kv_eval_crv_pt(t, (KV_OB*)C, P) < 0) return 0;
            kv_srf_project_newton(S, P, &uv[0], &uv[1], F, 0.1 * work->eps);
            if (kv_eval_srf_pt(uv[0], uv[1], S, F) < 0) return 0;
            double l1 = 0;
            for (int c = 0; c < 3; ++c) l1 += std::fabs(P[c] - F[c]);
            // One sample off the patch, or one failed evaluation, settles the answer as 0. The
            // last point is paired with the head as well, which samples the whole range from first
            // to last point.
            if (l1 > 2 * work->eps) return 0;
        }
        a = b;
    } while (a != ring);
    return 1;
}

// Tells kv_x_ply_bip_rec what to do with a pair: 0 drop it, 1 split further, 2 one Newton solve
// for a clear crossing, 3 the several starts for two flat pieces running nearly parallel.
int kv_captree_bip_class(const KV_CAPSULE* cap, const KV_PATCH_BOUND* slab, double eps)
{
    if (kv_capsule_patch_gap(cap, slab) > eps) return 0;
    if (cap->axis_len < kv_tol_dist || slab->ulen < kv_tol_dist || slab->vlen < kv_tol_dist)
        return 0;
    if (cap->bend > 0.2 || slab->bend > 0.2) return 1;
    // The steeper the axis stands to the patch, the more bend is tolerated. Bends of 0.1 and 0.05
    // set the limit at 0.3: dn = 0.6 gives 0.36 and class 2, dn = 0.5 gives 0.25 and, the curve's
    // bend being over 0.01, class 1.
    const double dn = kv_v_dot(slab->normal, cap->axis_dir, 3);
    if (dn * dn > 2 * (cap->bend + slab->bend)) return 2;
    if (cap->bend >= 0.01) return 1;
    if (slab->bend < 0.01) return 3;
    return 1;
}

void kv_x_ply_bip_rec(KV_XCS_WORK* work, KV_CAPTREE* cn, KV_BISP_NODE* pn, int depth, int* error)
{
    if (depth > KV_XCS_DEPTH || *error) return;
    const KV_CAPSULE* cap = cn->capsule;
    const KV_PATCH_BOUND* sl = pn->slab;
    const int c = kv_captree_bip_class(cap, sl, work->eps);
    if (c == 0) return;
    // An interval too short to halve would split into itself.
    const double tm = 0.5 * (cn->t0 + cn->t1), um = 0.5 * (pn->ua + pn->ub),
                 vm = 0.5 * (pn->va + pn->vb);
    const bool halves = tm > cn->t0 && tm < cn->t1 && um > pn->ua && um < pn->ub &&
                        vm > pn->va && vm < pn->vb;
    const bool last = depth == KV_XCS_DEPTH || !halves;
    // A pair still undecided when it can be split no further gets both kinds of solve, since
    // neither a crossing nor a touch has been ruled out.
    if (c == 2 || (c == 1 && last)) kv_x_ply_bip_newton(work, cn, pn, error);
    if (c == 3 || (c == 1 && last)) kv_x_ply_bip_flat(work, cn, pn, error);
    if (c != 1 || last || *error) return;
    // Each count tells in how many of two measures, bend and thickness, one side exceeds the other
    // more than eightfold. The side with the higher count is split alone; equal counts split both,
    // giving 2 * 4 = 8 pairs instead of 2 or 4.
    const int cr = (8 * sl->bend < cap->bend) + (8 * sl->thick < cap->radius);
    const int pr = (sl->bend > 8 * cap->bend) + (sl->thick > 8 * cap->radius);
    const bool split_c = cr >= pr, split_p = pr >= cr;
    KV_CAPTREE* cs[2] = {cn, nullptr};
    KV_BISP_NODE* ps[4] = {pn, nullptr, nullptr, nullptr};
    int nc = 1, np = 1;
    if (split_c) {
        int32_t e = 0;
        kv_captree_split(cn, kv_ply_bez(work->seg), &e);
        if (e) {
            *error = 1;
            return;
        }
        cs[0] = cn->left, cs[1] = cn->right, nc = 2;
    }
    if (split_p) {
        int e = 0;
        if (kv_bisp_tree_split(pn, kv_bisp_get_bez(work->patch), &e) < 0) {
            *error = 1;
            return;
        }
        for (int i = 0; i < 4; ++i) ps[i] = pn->child[i];
        np = 4;
    }
    for (int i = 0; i < nc && !*error; ++i)
        for (int j = 0; j < np && !*error; ++j)
            kv_x_ply_bip_rec(work, cs[i], ps[j], depth + 1, error);
}

void kv_x_ply_bip_newton(KV_XCS_WORK* work, KV_CAPTREE* cn, KV_BISP_NODE* pn, int* error)
{
    double t, u, v;
    kv_crv_patch_start(cn, pn, 0.5, &t, &u, &v);
    solve_at(work, ranges_of(cn, pn), t, u, v, error);
}

void kv_x_ply_bip_flat(KV_XCS_WORK* work, KV_CAPTREE* cn, KV_BISP_NODE* pn, int* error)
{
    const Ranges r = ranges_of(cn, pn);
    KV_SPLINE* C = kv_ply_bez(work->seg);
    KV_SURFACE* S = kv_bisp_get_bez_hom(work->patch);
    if (!C || !S) {
        *error = 1;
        return;
    }
    // Two nearly parallel pieces may touch or cross twice, so starts at the middle and at both
    // ends are tried. Roots found twice are left to the ring's insertion and the later pruning.
    for (double x : {0.5, 0.0, 1.0}) {
        if (*error) return;
        double t, u, v;
        kv_crv_patch_start(cn, pn, x, &t, &u, &v);
        if (x == 0.5) {
            // The touch solve works on copies, which leaves the start values intact for the
            // ordinary solve if it fails. When it converges, the middle start is finished, even if
            // the root lies outside the ranges.
            double tt = t, uu = u, vv = v;
            if (kv_crv_patch_touch(C, S, work->eps, 10, r.tw, r.uw, r.vw, &tt, &uu, &vv,
                                   nullptr) == 1) {
                const double w = 10 * kPtolXCsSub;
                if (within(tt, r.t, w) && within(uu, r.u, w) && within(vv, r.v, w)) {
                    KV_CSXD* p = kv_bld_csxd_ply(tt, uu, vv, work);
                    if (!p) *error = 1;
                    add_or_free_x_cs_sub(p, work);
                }
                continue;
            }
        }
        solve_at(work, r, t, u, v, error);
    }
}

// Needs a ring sorted by t. Neighbours are compared, not each point with the first, so a run can
// be longer than the tolerance: 0, 0.8e-10 and 1.6e-10 form one run. The head ends the search,
// which keeps it from going round.
KV_CSXD* kv_xcs_same_t_last(KV_CSXD* p, KV_CSXD* head)
{
    while (p->next != head && std::fabs(p->next->t - p->t) <= kPtolXCsSub) p = p->next;
    return p;
}

// Both ends are included, and last must be reachable from first by next, or the loop does not end.
void kv_xcs_set_code_run(KV_CSXD* first, KV_CSXD* last, int to_side, int code)
{
    for (KV_CSXD* p = first;; p = p->next) {
        (to_side ? p->to : p->from) = code;
        if (p == last) break;
    }
}

void kv_xcs_ply_sides(KV_XCS_WORK* work)
{
    KV_CSXD* head = work->csxd0;
    KV_SPLINE* C = kv_ply_bez(work->seg);
    KV_SURFACE* S = kv_bisp_get_bez_hom(work->patch);
    double dom[2];
    if (!head || !C || !S || kv_domain(C, dom) < 0) return;
    KV_CSXD* a = head;
    KV_CSXD* a_last = kv_xcs_same_t_last(a, head);
    // Points of one parameter share their codes, so whole runs are set at once. Before the first
    // run and after the last there is no neighbour to measure against, and end_code judges these
    // two stretches.
    kv_xcs_set_code_run(a, a_last, 0, end_code(work, a, -1, dom));
    while (a_last->next != head) {
        KV_CSXD* b = a_last->next;
        KV_CSXD* b_last = kv_xcs_same_t_last(b, head);
        double P[3], uv[2] = {0.5 * (a->uv[0] + b->uv[0]), 0.5 * (a->uv[1] + b->uv[1])}, d2 = 0;
        int code = 0;
        if (kv_eval_crv_pt(0.5 * (a->t + b->t), (KV_OB*)C, P) >= 0) {
            // The curve's side between two runs is read at the middle parameter, starting the
            // projection from the mean of their uv. Within eps of the patch the code stays 0, as
            // it does if the curve cannot be evaluated.
            kv_patch_alt_proj(S, P, 0.1 * work->eps, 10, uv, &d2);
            if (d2 > work->eps * work->eps) code = normal_dist(S, P, uv[0], uv[1]) < 0 ? -1 : 1;
        }
        // The same code closes one run and opens the next, so to and from agree across each
        // stretch.
        kv_xcs_set_code_run(a, a_last, 1, code);
        kv_xcs_set_code_run(b, b_last, 0, code);
        a = b;
        a_last = b_last;
    }
    kv_xcs_set_code_run(a, a_last, 1, end_code(work, a_last, 1, dom));
}
