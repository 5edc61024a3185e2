// kv_face_query.cpp: questions asked of faces, loops and edges.
#include "kv/topology/kv_face_query.h"

#include <cmath>

#include "kv/construct/kv_err_hook.h"
#include "kv/intersect/face/kv_x_bnd_line.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_spline.h"

namespace {

// Answers questions about loops and faces by walking rings of edges and evaluating their curves.
// The turning sense comes from the direction of the p-curve at one clean crossing with a line of
// constant u or v, placed from the loop's box, which must be up to date. Point lookups take edges
// in ring order and stop at the first match. The rectangle tests ask for straight p-curves and,
// where an edge has a 3-D curve, for ends on surface corners.
constexpr double kCut = 0.65717610598;

// The one member of a straight one-span polynomial curve, or null.
KV_SPLINE* straight_segment(KV_CURVE* crv)
{
    if (!crv || crv->nbs != 1 || !crv->bs0) return nullptr;
    KV_SPLINE* bs = crv->bs0;
    if (!kv_bs_has_frame(bs) || bs->n != 1 || bs->rat != 0 || bs->dim < 2) return nullptr;
    if (bs->m == 1) return bs;
    // Higher degrees: every control point on the chord.
    double* P0 = bs->node0->Pw;
    KV_NODE* last = bs->node0;
    for (int i = 0; i < bs->m && last; ++i) last = last->next;
    if (!last) return nullptr;
    double* P1 = last->Pw;
    const double cx = P1[0] - P0[0], cy = P1[1] - P0[1];
    const double len = std::hypot(cx, cy);
    for (KV_NODE* nd = bs->node0; nd != last; nd = nd->next) {
        // The cross product is the point's distance from the chord times len. With len = 4 the
        // limit is 4e-12, a distance of 1e-12; below length 1 the limit stays at 1e-12, so the
        // distance allowed grows as the chord shrinks.
        const double x = (nd->Pw[0] - P0[0]) * cy - (nd->Pw[1] - P0[1]) * cx;
        if (std::fabs(x) > 1e-12 * (len > 1 ? len : 1)) return nullptr;
    }
    return bs;
}

bool ends_of(KV_OB* ob, double* P0, double* P1)
{
    double d[2];
    if (kv_domain(ob, d) != 0) return false;
    return kv_eval1_0(d[0], ob, P0) >= 0 && kv_eval1_0(d[1], ob, P1) >= 0;
}

// The corner index (0 (u0, v0), 1 (u1, v0), 2 (u1, v1), 3 (u0, v1)) the point
// matches, or -1.
int corner_of(const double* P, const double corners[4][8], int dim)
{
    for (int k = 0; k < 4; ++k) {
        bool same = true;
        // When corners coincide, as on a closed surface, the lowest index wins.
        for (int c = 0; c < dim && same; ++c) same = std::fabs(P[c] - corners[k][c]) <= 1e-6;
        if (same) return k;
    }
    return -1;
}

}  // namespace

int kv_bnd_orient_st(KV_BOUNDARY* bnd, int* status)
{
    if (!bnd || !bnd->box || !bnd->box->min || !bnd->box->max) return -2;
    const double umin = bnd->box->min[0], vmin = bnd->box->min[1];
    double du = bnd->box->max[0] - umin, dv = bnd->box->max[1] - vmin;
    const double tol = 10 * 1e-10;
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (du < tol && dv < tol) {
            kv_error_hook(7760, 2, 904, 2, status);
            return -1;
        }
        // The line crosses the larger extent, so the search can go on while only one of the two
        // has shrunk below the tolerance.
        const bool horizontal = dv >= du;
        KV_TEDGE* te = nullptr;
        double t = 0;
        int kind = 0, flag = 0;
        int r;
        double line, hit;
        if (horizontal) {
            // With vmin = 0 and dv = 10 the line is v = 6.57. If that gives no clean crossing, dv
            // becomes 6.57 and, if v is still the larger extent, the next line is v = 4.32. The
            // minimum corner stays fixed throughout.
            line = vmin + kCut * dv;
            hit = bnd->box->max[0] + 1;
            r = kv_bnd_vline_hit(line, bnd, &hit, &te, &t, &kind, &flag);
        } else {
            line = umin + kCut * du;
            hit = bnd->box->max[1] + 1;
            r = kv_bnd_uline_hit(line, bnd, &hit, &te, &t, &kind, &flag);
        }
        if (flag) {
            kv_error_hook(7760, 1, 904, 2, status);
            return -1;
        }
        if (r < 0 || !te || kind != 0) {
            // No clean crossing: try the part below the line.
            if (horizontal)
                dv = line - vmin;
            else
                du = line - umin;
            continue;
        }
        double P[2], D[2];
        if (kv_eval1_1(t, te->pedge, P, D) < 0) {
            kv_error_hook(7760, 1, 904, 2, status);
            return -1;
        }
        // The signs suit a crossing on the low side of the loop. A counter-clockwise rectangle
        // runs down its u = umin side, so D[1] < 0 gives 0, and along +u on its v = vmin side, so
        // D[0] > 0 gives 0 below.
        if (horizontal) return D[1] >= 0 ? 1 : 0;
        return D[0] <= 0 ? 1 : 0;
    }
    kv_error_hook(7760, 3, 904, 2, status);
    return -1;
}

int kv_bnd_orient(KV_BOUNDARY* bnd)
{
    int status = 0;
    const int r = kv_bnd_orient_st(bnd, &status);
    return r == -2 ? -1 : r;
}

int kv_bnd_edge_at_pt(const double* P, KV_BOUNDARY* bnd, KV_TE_AT* out, int* status)
{
    (void)status;
    if (!P || !bnd || !bnd->te0) return 0;
    KV_TEDGE* te = bnd->te0;
    int guard = 0;
    do {
        // The count stops the walk on a ring that never comes back to te0.
        if (!te || ++guard > KV_MAX_STREAM_COUNT) return 0;
        KV_OB* E = kv_te_edge(te);
        double t = 0, d[2];
        // Edges without a 3-D curve are passed over. At a corner shared by two edges the earlier
        // one in the ring is reported, with t at whichever of its ends lies there.
        if (E && kv_pt_on_pob(E, P, 1e-6, &t) == 1 && kv_domain(E, d) == 0) {
            int r = 1;
            if (std::fabs(t - d[0]) <= 1e-10) {
                t = d[0];
                r = 2;
            } else if (std::fabs(t - d[1]) <= 1e-10) {
                t = d[1];
                r = 2;
            }
            if (out) {
                out->te = te;
                out->t = t;
            }
            return r;
        }
        te = te->next;
    } while (te != bnd->te0);
    return 0;
}

int kv_face_edge_at_pt(const double* P, KV_FACE* face, KV_TE_AT* out, int* status)
{
    if (!face || !face->ob) return 0;
    KV_BOUNDARY* b = face->ob;
    int guard = 0;
    do {
        if (!b || ++guard > KV_MAX_STREAM_COUNT) return 0;
        if (int r = kv_bnd_edge_at_pt(P, b, out, status)) return r;
        b = b->next;
    } while (b != face->ob);
    return 0;
}

int kv_te_t_near_end(double t, KV_TEDGE* te)
{
    KV_FACE* face = kv_te_face(te);
    if (!face) return 0;
    KV_OB* C = kv_te_edge(te);
    if (!C) C = te->pedge;
    double d[2];
    if (!C || kv_domain(C, d) != 0) return 0;
    const double d0 = std::fabs(t - d[0]), d1 = std::fabs(t - d[1]);
    const bool same = face->flipnorm == te->revedge;
    // On a domain [0, 1] with flipnorm and revedge both 0, t = 0.9 gives 1 and t = 0.1 gives 0;
    // setting one of the two flags swaps the answers. The midpoint counts as near the start.
    return (d0 > d1 && same) || (d0 <= d1 && !same) ? 1 : 0;
}

int kv_bnd_is_natural(KV_BOUNDARY* bnd, KV_SURFACE* srf)
{
    if (!bnd || !srf || !bnd->te0) return 0;
    double dom[4];
    const int dim = srf->dim;
    if (kv_domain(srf, dom) != 0 || dim < 1 || dim > 8) return 0;
    double corners[4][8];
    const double cuv[4][2] = {
        {dom[0], dom[1]}, {dom[2], dom[1]}, {dom[2], dom[3]}, {dom[0], dom[3]}};
    for (int k = 0; k < 4; ++k)
        if (kv_eval2_0(cuv[k][0], cuv[k][1], srf, corners[k]) < 0) return 0;
    // Corner indices tell sides from diagonals only while the corners are distinct. If u is
    // closed, corner 1 coincides with corner 0, so the side from 1 to 2 is found as 0 to 2 and
    // would look like a diagonal.
    const bool plain = srf->formu == 0 && srf->formv == 0 && srf->poleu == 0 && srf->polev == 0;
    KV_TEDGE* te = bnd->te0;
    int count = 0;
    do {
        if (!te || ++count > 4) return 0;
        if (!straight_segment(te->pedge)) return 0;
        if (KV_OB* E = kv_te_edge(te)) {
            // Checked before evaluating, since P0 and P1 hold eight coordinates and dim is at most
            // 8.
            if (kv_dim(E) != dim) return 0;
            if (kv_type(E) == KV_CURVE_ID && static_cast<KV_CURVE*>(E)->nbs > 1) return 0;
            double P0[8], P1[8];
            if (!ends_of(E, P0, P1)) return 0;
            const int a = corner_of(P0, corners, dim), b = corner_of(P1, corners, dim);
            if (a < 0 || b < 0) return 0;
            // Corners are numbered round the rectangle, so two steps apart means diagonal: 0 to 2
            // is refused, 0 to 1 and 3 to 0 pass.
            if (plain && (a + 2) % 4 == b) return 0;
        }
        te = te->next;
    } while (te != bnd->te0);
    return 1;
}

int kv_face_has_natural_bnd(KV_FACE* face)
{
    if (!face || !face->ob || face->ob->next != face->ob || face->ob->btype != 0) return 0;
    return kv_bnd_is_natural(face->ob, face->srf);
}

int kv_shell_sample_pt(KV_SHELL* shell, double* out)
{
    if (!shell || !out || !shell->face0 || !shell->face0->ob || !shell->face0->ob->te0) return 0;
    KV_FACE* face = shell->face0;
    KV_TEDGE* te = face->ob->te0;
    if (KV_OB* E = kv_te_edge(te)) {
        KV_OB* first = kv_type(E) == KV_CURVE_ID ? static_cast<KV_CURVE*>(E)->bs0 : E;
        double d[2];
        if (first && kv_domain(first, d) == 0 && kv_eval1_0(d[0], first, out) >= 0) return 1;
        // A 3-D curve that cannot be evaluated ends the search; the p-curve is used only when
        // there is no 3-D curve.
        return 0;
    }
    double d[2], uv[2];
    if (!te->pedge || kv_crv_domain(te->pedge, d) != 0 || kv_eval1_0(d[0], te->pedge, uv) < 0 ||
        !face->srf)
        return 0;
    return kv_eval2_0(uv[0], uv[1], face->srf, out) >= 0 ? 1 : 0;
}

int kv_pcrv_on_side(KV_CURVE* pcrv, double umin, double umax, double vmin, double vmax, double tolu,
                    double tolv)
{
    KV_SPLINE* bs = straight_segment(pcrv);
    double P0[2], P1[2];
    if (!bs || !ends_of(bs, P0, P1)) return 0;
    // Constant v is tested first and settles the answer, so a p-curve shorter than both tolerances
    // can only be on side 1 or 3, or none.
    if (std::fabs(P0[1] - P1[1]) <= tolv) {
        if (std::fabs(P0[1] - vmin) <= tolv) return 1;
        if (std::fabs(P0[1] - vmax) <= tolv) return 3;
        return 0;
    }
    if (std::fabs(P0[0] - P1[0]) <= tolu) {
        if (std::fabs(P0[0] - umax) <= tolu) return 2;
        if (std::fabs(P0[0] - umin) <= tolu) return 4;
    }
    return 0;
}
