// kv_pt_biply.cpp: point on a polynomial patch.
#include "kv/intersect/curve/kv_pt_biply.h"

#include <cmath>

#include "kv/eval/surface/kv_cake_util.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/numeric/kv_solve.h"
#include "kv/intersect/ssi/kv_bisp.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/surface/kv_srf_setup.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Finds the foot of a point on one patch by Newton iteration and judges from the signed distance
// whether the point is on the patch. Without side records, kv_pt_on_bip_sides goes through
// kv_pt_on_bip_tree, whose box test and quadtree descent supply the start for kv_bip_newton_foot;
// with side records the start comes from them and the tree is not used. Nodes split during a
// search stay under their parent, so a search can change the patch record. kv_pt_on_bip_tree and
// kv_pt_on_bip_sides reset *err on entry, while kv_pt_on_bip_node takes it as it stands.
constexpr int kIters = 10;
// Limit on a slab's bend: below it node_search tries Newton on the node, otherwise it splits the
// node.
constexpr double kFlat = 0.1;

// x clamped into [lo, hi]; true when it ended on or beyond a bound.
bool clamp_pt_biply(double* x, double lo, double hi)
{
    // Equality counts as clamped, so a last iterate that lands exactly on an edge makes
    // kv_bip_newton_foot return 0.
    if (*x <= lo) {
        *x = lo;
        return true;
    }
    if (*x >= hi) {
        *x = hi;
        return true;
    }
    return false;
}

double norm1(const double* a)
{
    return std::fabs(a[0]) + std::fabs(a[1]) + std::fabs(a[2]);
}

// The side parameter of a record: the interior foot, else the end hit, else
// fallback.
double side_t(const KV_PTCRV& r, double fallback)
{
    if (r.in_flag) return r.in_t;
    if (r.end_flag) return r.end_t;
    return fallback;
}

bool box_set(const KV_BOX* b)
{
    return b && b->min && b->max && b->min[0] <= b->max[0] && b->min[1] <= b->max[1] &&
           b->min[2] <= b->max[2];
}

// Outside the box grown by tol.  A box that cannot be made admits P.
bool far_from_box(KV_SURFACE* bez, const double* P, double tol)
{
    if (bez->dim < 3) return false;
    // A pooled patch may carry an empty (inverted) box.
    if (!box_set(bez->box)) kv_srf_set_box(bez);
    if (!box_set(bez->box)) return false;
    double d2 = 0;
    for (int c = 0; c < 3; ++c) {
        const double lo = bez->box->min[c] - P[c], hi = P[c] - bez->box->max[c];
        // At most one of lo and hi is positive, because inverted boxes were turned away above. For
        // a box from 0 to 1 on each axis and P = (2, 1, 3) the gaps are 1, 0 and 2, so d2 = 5: far
        // for tol 2, not for tol 2.5.
        const double g = lo > 0 ? lo : (hi > 0 ? hi : 0);
        d2 += g * g;
    }
    return d2 > tol * tol;
}

int node_search(KV_BISP* rec, KV_BISP_NODE* node, const double* P, double tol, double* uv,
                double* foot, double* dist, int* err, int depth)
{
    double st[2];
    const KV_PATCH_BOUND* b = node->slab;
    if (!kv_pt_near_patch_bound(b, P, tol, st)) return 0;
    // A flat node is decided by Newton alone; without convergence it is a miss and is not split.
    // The iteration is bounded by the whole patch, so the foot may leave this node, and its
    // distance is not compared with tol here.
    if (b->bend < kFlat) {
        // st over the slab's lengths gives fractions of the node's intervals: st[0] = 1 with ulen
        // = 4 and u from 2 to 6 starts at u = 3. A slab without length starts at the middle.
        const double s = b->ulen > 0 ? st[0] / b->ulen : 0.5;
        const double t = b->vlen > 0 ? st[1] / b->vlen : 0.5;
        uv[0] = node->ua + (node->ub - node->ua) * s;
        uv[1] = node->va + (node->vb - node->va) * t;
        return kv_bip_newton_foot(rec, P, uv, foot, dist) == 1 ? 1 : 0;
    }
    if (depth >= KV_PT_BIP_DEPTH) return 0;
    KV_SURFACE* hom = kv_bisp_get_bez(rec);
    if (!hom) {
        *err = KV_BISP_HEAP;
        return 0;
    }
    if (kv_bisp_tree_split(node, hom, err) < 0) return 0;
    // All four children are held before the descent and released once each after it, also when a
    // hit or an error ends the search early, so the two loops must stay paired.
    for (KV_BISP_NODE* c : node->child) ++c->hold;
    int found = 0;
    for (int i = 0; i < 4 && !found && !*err; ++i)
        found = node_search(rec, node->child[i], P, tol, uv, foot, dist, err, depth + 1);
    for (KV_BISP_NODE*& c : node->child) {
        --c->hold;
        kv_free_bisp_tree(&c);  // kept: it has a parent
    }
    return *err ? 0 : found;
}

}  // namespace

void kv_pt_patch_set_side(const KV_PTCRV* s, const KV_SNODE* corner, int side, KV_PT_PATCH* out)
{
    if (!s) return;
    switch (side) {
        case 0:
        case 2:
            out->vrec = *s;
            out->vside = 1;
            out->v = side == 0 ? *corner->v : *corner->vnext->v;
            break;
        default:
            out->urec = *s;
            out->uside = 1;
            out->u = side == 3 ? *corner->u : *corner->unext->u;
            break;
    }
}

int kv_bip_newton_foot(KV_BISP* rec, const double* P0, double* uv, double* foot, double* dist)
{
    KV_SURFACE* F = kv_bisp_get_bez_hom(rec);
    if (!F) return -1;
    const double u0 = *F->node0->u, u1 = *F->noden->u;
    const double v0 = *F->node0->v, v1 = *F->noden->v;
    double u = uv[0], v = uv[1];
    double prev = 100000.0;
    double B[3] = {0, 0, 0};
    bool failed = false, hit = false, converged = false;
    for (int it = 0; it < kIters && !converged; ++it) {
        double Pu[3], Pv[3], Puu[3], Puv[3], Pvv[3];
        kv_eval_srf_d2(u, v, F, foot, Pu, Pv, Puu, Puv, Pvv);
        kv_v_diff(foot, P0, B, 3);
        // Newton's system for half the squared distance from P0: second derivatives on the left,
        // minus the gradient on the right. The terms with B carry the patch's curvature and fade
        // as P0 nears the patch.
        const double a11 = kv_v_dot(Pu, Pu, 3) + kv_v_dot(Puu, B, 3);
        const double a12 = kv_v_dot(Pu, Pv, 3) + kv_v_dot(Puv, B, 3);
        const double a22 = kv_v_dot(Pv, Pv, 3) + kv_v_dot(Pvv, B, 3);
        const double b1 = -kv_v_dot(Pu, B, 3), b2 = -kv_v_dot(Pv, B, 3);
        double d[2];
        double step;
        const double ou = u, ov = v;
        if (kv_solve2(d, a11, a12, b1, a12, a22, b2)) {
            u += d[0];
            v += d[1];
            const bool hu = clamp_pt_biply(&u, u0, u1);
            const bool hv = clamp_pt_biply(&v, v0, v1);
            hit = hu || hv;
            failed = false;
            step = std::fabs(u - ou) + std::fabs(v - ov);
        } else if (F->poleu && a11 != 0) {
            u += b1 / a11;
            hit = clamp_pt_biply(&u, u0, u1);
            failed = true;
            step = std::fabs(u - ou);
        } else if (F->polev && a22 != 0) {
            v += b2 / a22;
            hit = clamp_pt_biply(&v, v0, v1);
            failed = true;
            step = std::fabs(v - ov);
        } else {
            uv[0] = u;
            uv[1] = v;
            return -1;
        }
        const double scale = norm1(Pu) + norm1(Pv);
        // The step must be short in space and no longer shrink fourfold, so a fast run goes on
        // until it stalls. From an exact start both first steps are 0: the first fails against
        // prev = 100000, the second passes against prev = 0.
        converged = kv_tol_dist > step * scale && 4 * step >= prev;
        prev = step;
    }
    uv[0] = u;
    uv[1] = v;
    // dist has not been written on this path, nor on the -1 inside the loop, so callers must check
    // the result before reading it.
    if (failed || hit) return 0;
    double Pu[3], Pv[3], N[3], w[3];
    kv_eval_srf_d1(u, v, F, foot, Pu, Pv);
    kv_v_cross(Pu, Pv, N);
    kv_v_diff(foot, P0, w, 3);
    const double d2 = kv_v_dot(w, w, 3);
    const double nb = kv_v_dot(N, B, 3);
    // B points from P0 to the patch: P0 lies below when it runs with N.
    *dist = nb > 0 ? -std::sqrt(d2) : std::sqrt(d2);
    // An offset along N makes both products equal; a sideways part makes the left one larger. With
    // N = (0, 0, 3), the offset (0, 0, 2) gives 36 against 36 and passes, while (1, 0, 2) gives 45
    // against 36 and is refused.
    if (d2 * kv_v_dot(N, N, 3) >= nb * nb + kv_tol_tiny) return -1;
    return converged ? 1 : 2;
}

int kv_pt_on_bip_node(KV_BISP* rec, KV_BISP_NODE* node, const double* P, double tol, double* uv,
                      double* foot, double* dist, int* err)
{
    int local = 0;
    // A nonzero *err left from an earlier call would stop the descent into the children, so the
    // caller must clear it first.
    int* e = err ? err : &local;
    return node_search(rec, node, P, tol, uv, foot, dist, e, 0);
}

int kv_pt_on_bip_tree(KV_BISP* rec, const double* P, double tol, double* uv, double* foot,
                      double* dist, int* err)
{
    int local = 0;
    int* e = err ? err : &local;
    *e = KV_BISP_OK;
    KV_SURFACE* bez = kv_bisp_get_bez_hom(rec);
    if (!bez) {
        *e = KV_BISP_HEAP;
        return 0;
    }
    if (far_from_box(bez, P, tol)) return 0;
    KV_BISP_NODE* root = kv_bisp_get_box(rec, e);
    if (!root) return 0;
    const int r = node_search(rec, root, P, tol, uv, foot, dist, e, 0);
    if (rec->tree != root) kv_free_bisp_tree(&root);  // not cached: ours
    return *e ? 0 : r;
}

int kv_pt_on_bip_sides(const double* P, KV_BISP* rec, double tol, const KV_PTCRV* bottom,
                       const KV_PTCRV* right, const KV_PTCRV* top, const KV_PTCRV* left,
                       KV_PT_PATCH* out, int* err)
{
    int local = 0;
    int* e = err ? err : &local;
    *e = KV_BISP_OK;
    out->on = out->uside = out->vside = 0;
    KV_SURFACE* bez = kv_bisp_get_bez_hom(rec);
    if (!bez) {
        *e = KV_BISP_HEAP;
        return 0;
    }
    const KV_PTCRV* sides[4] = {bottom, right, top, left};
    // The order matters when opposite sides are both given: top then replaces bottom, and left
    // replaces right.
    for (int i = 0; i < 4; ++i) kv_pt_patch_set_side(sides[i], bez->node0, i, out);
    if (!out->uside && !out->vside) {
        out->uv[0] = 0.5 * (*bez->node0->u + *bez->noden->u);
        out->uv[1] = 0.5 * (*bez->node0->v + *bez->noden->v);
        const int r = kv_pt_on_bip_tree(rec, P, tol, out->uv, out->foot, &out->dist, e);
        if (*e) return 0;
        out->on = r && std::fabs(out->dist) <= tol ? 1 : 0;
        return out->on;
    }
    // A flagless side with no other side starts at its middle.
    const double umid = 0.5 * (*bez->node0->u + *bez->noden->u);
    const double vmid = 0.5 * (*bez->node0->v + *bez->noden->v);
    const double su = out->uside ? side_t(out->urec, out->vside ? out->v : vmid) : 0;
    const double sv = out->vside ? side_t(out->vrec, out->uside ? out->u : umid) : 0;
    if (out->uside && out->vside) {
        // At a corner each parameter has two readings, the side's fixed value and the other side's
        // record; the start is their mean, so u = 1 and sv = 0.96 give 0.98.
        out->uv[0] = 0.5 * (out->u + sv);
        out->uv[1] = 0.5 * (out->v + su);
    } else if (out->vside) {
        out->uv[0] = sv;
        out->uv[1] = out->v;
    } else {
        out->uv[0] = out->u;
        out->uv[1] = su;
    }
    const int r = kv_bip_newton_foot(rec, P, out->uv, out->foot, &out->dist);
    out->on = (r == 1 || r == 2) && std::fabs(out->dist) <= tol ? 1 : 0;
    return 1;
}

int kv_pt_on_bip(const double* P, KV_BISP* rec, double tol, KV_PT_PATCH* out, int* err)
{
    return kv_pt_on_bip_sides(P, rec, tol, nullptr, nullptr, nullptr, nullptr, out, err);
}
