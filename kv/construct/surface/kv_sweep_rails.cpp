// kv_sweep_rails.cpp: sections swept along rails, patch by patch: the
// Coons layout of each patch, its interior fitted to the carried sections.
#include "kv/construct/surface/kv_sweep_rails.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_bs_raise.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_bs_trim.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_improve.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/kv_convert.h"
#include "kv/construct/kv_vtol.h"
#include "kv/construct/surface/kv_srf_ary.h"
#include "kv/construct/surface/kv_srf_join.h"
#include "kv/construct/surface/kv_srf_kn.h"
#include "kv/construct/surface/kv_srf_net.h"
#include "kv/construct/surface/kv_srf_raise.h"
#include "kv/construct/surface/kv_srf_ruled.h"
#include "kv/eval/curve/kv_basis.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/numeric/kv_mvs.h"
#include "kv/eval/numeric/kv_pt_misc.h"
#include "kv/eval/surface/kv_bibez.h"
#include "kv/intersect/curve/kv_xcc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/curve/kv_bs_join.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/surface/kv_srf_setup.h"

namespace {

// An origin, three unit axes and a size s. Both branches of frame_swr build the axes so that X
// cross Y is -Z; because the handedness agrees, the map between any two frames turns a section and
// does not mirror it.
struct FRAME_SWR {
    double O[3], X[3], Y[3], Z[3], s;
};

// A 3 x 4 affine map: x' = A x + T (column 3).
struct AFFINE_SWR {
    // Rotation and uniform scale share this one matrix. T is therefore added after scaling, and
    // each builder derives it from the finished A.
    double A[3][3];
    double T[3];
};

// Takes the address of the owner's pointer, so a null address or an empty slot does nothing and
// cleanup paths can call it without testing first.
void free_bs_swr(KV_SPLINE** bs)
{
    if (bs && *bs) kv_bs_free(bs);
}

// Deletion goes through a base-class copy of the pointer, so the owner's own pointer has to be
// cleared separately below.
void free_srf_swr(KV_SURFACE** srf)
{
    if (!srf || !*srf) return;
    KV_OB* ob = *srf;
    kv_delete(&ob);
    *srf = nullptr;
}

double fine_tol_swr()
{
    // This starting value is what gets used if the call below stores nothing.
    double fine = 0.001;
    kv_get_tol_fine(&fine);
    return fine;
}

// One 3-D spline from a curve-like object, or null.
KV_SPLINE* convert_swr(KV_OB* ob)
{
    // The caller owns the result. A conversion that fails part way, or yields a spline that is not
    // 3-D or has no nodes, is freed here; the final return then depends on the free having cleared
    // bs.
    KV_SPLINE* bs = nullptr;
    if (!ob || kv_convert_to_bs(ob, &bs) < 0 || !bs) {
        free_bs_swr(&bs);
        return nullptr;
    }
    if (bs->dim != 3 || !bs->node0) free_bs_swr(&bs);
    return bs;
}

// Onto [0, 1], clamped there.
bool prepare_swr(KV_SPLINE* bs)
{
    // The order matters: the domain is mapped to [0, 1] first, so the trim at 0 and 1 cuts at the
    // old domain ends and removes none of the curve.
    if (kv_bs_domain01(bs) != 0) return false;
    if (kv_bs_trim(0.0, 1.0, bs) < 0) return false;
    kv_bs_set_box(bs);
    return true;
}

void reverse_swr(KV_SPLINE* bs)
{
    // The domain is set again after the reversal, so callers can go on treating the curve as
    // running over [0, 1].
    kv_bs_reverse(bs);
    kv_bs_domain01(bs);
}

bool end_pt_swr(KV_SPLINE* bs, int end, double* P)
{
    return kv_bs_end_pt(bs, end, P) == 0;
}

double domain_swr(KV_SPLINE* bs, int end)
{
    return end ? *bs->noden->t : *bs->node0->t;
}

// The map applied to every control point (weights kept; homogeneous points
// carry the translation scaled by their weight).
void apply_swr(KV_SPLINE* bs, const AFFINE_SWR& M)
{
    // Form is read from rat: negative means the stored points are already multiplied by their
    // weight. Example: weight 2 and stored x 2 is the point x = 1; moving by 1 stores 2 + 2 * 1 =
    // 4, which is x = 2 as wanted. Without the factor w it would store 3, or x = 1.5.
    const int dim = bs->dim;
    KV_NODE* nd = bs->node0;
    for (int i = 0; i < bs->n + bs->m && nd; ++i, nd = nd->next) {
        double* P = nd->Pw;
        const double w = bs->rat < 0 ? P[dim] : 1.0;
        double q[3];
        for (int r = 0; r < 3; ++r)
            q[r] = M.A[r][0] * P[0] + M.A[r][1] * P[1] + M.A[r][2] * P[2] + w * M.T[r];
        for (int r = 0; r < 3; ++r) P[r] = q[r];
    }
    kv_prop_free_all(&bs->props);
    kv_bs_set_box(bs);
}

// Rotation by angle a about the unit axis through C, then scaled by f about
// C.
AFFINE_SWR rotation_swr(const double* C, const double* axis, double a, double f)
{
    // The matrix is the axis-angle rotation formula times f, and T = C - A C keeps C in place.
    // With a = 0 every axis term vanishes and R is the identity, so callers that only want scaling
    // may pass an axis that is not of unit length, or even zero.
    AFFINE_SWR M{};
    const double c = std::cos(a), s = std::sin(a), t = 1 - c;
    const double x = axis[0], y = axis[1], z = axis[2];
    const double R[3][3] = {{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                            {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                            {t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) M.A[r][k] = f * R[r][k];
        M.T[r] = C[r] - (M.A[r][0] * C[0] + M.A[r][1] * C[1] + M.A[r][2] * C[2]);
    }
    return M;
}

AFFINE_SWR translation_swr(const double* v)
{
    AFFINE_SWR M{};
    for (int r = 0; r < 3; ++r) {
        M.A[r][r] = 1;
        M.T[r] = v[r];
    }
    return M;
}

// The rotation about C that turns direction u into direction v (scaled by
// f): false when either is zero.
bool turn_swr(const double* C, const double* u, const double* v, double f, AFFINE_SWR* M)
{
    // Works on unit copies, so the lengths of u and v do not matter and size changes only through
    // f. Example: u = (1, 0, 0) and v = (0, 2, 0) give axis (0, 0, 1) and a quarter turn.
    double a[3], b[3], axis[3];
    kv_v_copy(u, a, 3);
    kv_v_copy(v, b, 3);
    if (kv_v_unit(a, 3) == 0 || kv_v_unit(b, 3) == 0) return false;
    kv_v_cross(a, b, axis);
    // Rounding can push the dot product of two unit vectors just past 1, where acos returns NaN,
    // hence the clamp.
    const double cosine = std::max(-1.0, std::min(1.0, kv_v_dot(a, b, 3)));
    double angle = std::acos(cosine);
    // A zero cross product means the directions are parallel and define no axis. For equal
    // directions any axis serves with angle 0; for opposite ones the angle is already pi and only
    // an axis across them has to be found.
    if (kv_v_unit(axis, 3) == 0) {
        if (cosine > 0) {
            angle = 0;
            kv_v_set3(0, 0, 1, axis);
        } else {
            // Opposite: half a turn about any axis across them.
            double w[3], x[3];
            kv_v_perp_frame(a, axis, w, x);
            if (kv_v_unit(axis, 3) == 0) return false;
        }
    }
    *M = rotation_swr(C, axis, angle, f);
    return true;
}

// The frame of the rails at t (one rail: direction d fixes Y).
bool frame_swr(KV_SPLINE* r1, KV_SPLINE* r2, const double* d, double t, FRAME_SWR* f)
{
    // With two rails, X points from rail 1 to rail 2, O is midway, and Z is the mean derivative
    // with its X part removed. It fails where the rails touch, or where the mean derivative
    // vanishes or runs along X. With one rail, Z is the tangent and Y is d with its tangent part
    // removed, so d must not be parallel to the rail.
    double P1[3], D1[3];
    if (kv_eval1_1(t, r1, P1, D1) < 0) return false;
    if (r2) {
        double P2[3], D2[3], Dm[3];
        if (kv_eval1_1(t, r2, P2, D2) < 0) return false;
        kv_v_diff(P2, P1, f->X, 3);
        // The distance is taken before X is made unit, since it is the size that sections are
        // later scaled by.
        f->s = kv_v_len(f->X, 3);
        if (kv_v_unit(f->X, 3) == 0) return false;
        kv_v_mid(P1, P2, f->O, 3);
        kv_v_mid(D1, D2, Dm, 3);
        kv_v_add_scaled(Dm, -kv_v_dot(Dm, f->X, 3), f->X, f->Z, 3);
        if (kv_v_unit(f->Z, 3) == 0) return false;
        kv_v_cross(f->X, f->Z, f->Y);
        return true;
    }
    if (!d) return false;
    kv_v_copy(P1, f->O, 3);
    kv_v_copy(D1, f->Z, 3);
    if (kv_v_unit(f->Z, 3) == 0) return false;
    kv_v_add_scaled(d, -kv_v_dot(d, f->Z, 3), f->Z, f->Y, 3);
    if (kv_v_unit(f->Y, 3) == 0) return false;
    kv_v_cross(f->Z, f->Y, f->X);
    // One rail gives no width to follow, so the size is constant and carried sections keep their
    // scale.
    f->s = 1;
    return true;
}

// The map from frame a to frame b with ratio r.
AFFINE_SWR frame_map_swr(const FRAME_SWR& a, const FRAME_SWR& b, double r)
{
    // Reads a point's coordinates along the axes of a, scales them by r and rebuilds the point
    // along the axes of b. T is set so that a.O lands exactly on b.O.
    AFFINE_SWR M{};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            M.A[i][k] = r * (b.X[i] * a.X[k] + b.Y[i] * a.Y[k] + b.Z[i] * a.Z[k]);
    for (int i = 0; i < 3; ++i)
        M.T[i] = b.O[i] - (M.A[i][0] * a.O[0] + M.A[i][1] * a.O[1] + M.A[i][2] * a.O[2]);
    return M;
}

// A section's stored knots and control points in homogeneous form
// (weight 1 for a polynomial section).
struct SECTION_SWR {
    int m = 0, ncp = 0;
    std::vector<double> knot;  // n + 2m - 1 values
    std::vector<double> hw;    // ncp x 4
};

bool section_swr(KV_SPLINE* bs, SECTION_SWR* s)
{
    // Copies the linked nodes into flat arrays so that a section can be carried many times without
    // touching the spline. False means the node chain ended early or a node lacks its knot or
    // point.
    s->m = bs->m;
    s->ncp = bs->n + bs->m;
    s->knot.assign((size_t)(bs->n + 2 * bs->m - 1), 0.0);
    s->hw.assign((size_t)s->ncp * 4, 0.0);
    // Knots are read from the first stored node, while control points below start at node0: the
    // two sequences begin at different nodes of the same chain.
    KV_NODE* nd = kv_bs_first_node(bs);
    for (double& k : s->knot) {
        if (!nd || !nd->t) return false;
        k = *nd->t;
        nd = nd->next;
    }
    nd = bs->node0;
    for (int i = 0; i < s->ncp; ++i, nd = nd->next) {
        if (!nd || !nd->Pw) return false;
        double* h = &s->hw[(size_t)i * 4];
        const double w = bs->rat != 0 ? nd->Pw[3] : 1.0;
        // Only positive rat keeps plain coordinates beside the weight, so only that form is
        // multiplied here; negative rat already holds products.
        for (int r = 0; r < 3; ++r) h[r] = bs->rat > 0 ? nd->Pw[r] * w : nd->Pw[r];
        h[3] = w;
    }
    return true;
}

void carry_swr(const std::vector<double>& in, const AFFINE_SWR& M, std::vector<double>* out)
{
    // The output is resized rather than rebuilt, so fit_pair_swr can reuse the same buffers for
    // every rail sample. Weights pass through unchanged, which keeps the carried section on its
    // original basis.
    out->resize(in.size());
    for (size_t i = 0; i < in.size(); i += 4) {
        const double* h = &in[i];
        double* o = &(*out)[i];
        for (int r = 0; r < 3; ++r)
            o[r] = M.A[r][0] * h[0] + M.A[r][1] * h[1] + M.A[r][2] * h[2] + h[3] * M.T[r];
        o[3] = h[3];
    }
}

// The stored-knot index of the span holding v (the last non-empty span at
// the end).
int span_swr(const std::vector<double>& K, int m, int ncp, double v)
{
    // Index m - 1 is the domain start and ncp - 2 the last span. Example: m = 2, ncp = 4, knots 0
    // 0 0.5 1 1: v = 0.25 gives 1, v = 0.5 gives 2 (a knot belongs to the span on its right), and
    // v = 1 also gives 2 because the walk stops there.
    int j = m - 1;
    while (j + 1 < ncp - 1 && (K[(size_t)j + 1] <= v || !(K[(size_t)j + 1] > K[(size_t)j])))
        ++j;
    while (j > m - 1 && !(K[(size_t)j + 1] > K[(size_t)j])) --j;
    return j;
}

// Distinct spans [a, b] of a stored knot vector from its domain.
std::vector<std::pair<double, double>> spans_swr(const std::vector<double>& K, int m, int n)
{
    // Repeated knots give empty spans, which are dropped. With m = 2, n = 2 and knots 0 0 0.5 1 1
    // the result is [0, 0.5] and [0.5, 1].
    std::vector<std::pair<double, double>> out;
    for (int j = m - 1; j < n + m - 1; ++j)
        if (K[(size_t)j + 1] > K[(size_t)j]) out.push_back({K[(size_t)j], K[(size_t)j + 1]});
    return out;
}

double poly_len_swr(KV_SPLINE* a, KV_SPLINE* b)
{
    // The longer of the two counts, and a missing curve adds nothing.
    double l = a ? kv_bs_poly_length(a) : 0.0;
    if (b) l = std::max(l, kv_bs_poly_length(b));
    return l;
}

bool raise_to_swr(KV_SURFACE* srf, int dir, int degree)
{
    // A degree already at or above the target is left alone. On failure the surface may have been
    // raised part of the way, so the caller should discard it.
    while ((dir == 0 ? srf->mu : srf->mv) < degree)
        if (kv_srf_bez_raise(srf, dir) != 0) return false;
    return true;
}

// Raises the lower of two surfaces in one direction, a step at a time.
bool equal_degree_swr(KV_SURFACE** a, KV_SURFACE** b, int dir)
{
    for (;;) {
        // Each step replaces the caller's pointer with a raised copy and frees the old surface. If
        // a raise fails, both pointers still own their surfaces and the caller must free them.
        const int da = dir == 0 ? (*a)->mu : (*a)->mv, db = dir == 0 ? (*b)->mu : (*b)->mv;
        if (da == db) return true;
        KV_SURFACE** low = da < db ? a : b;
        KV_SURFACE* up = dir == 0 ? kv_srf_raise_degree_u(*low) : kv_srf_raise_degree_v(*low);
        if (!up) return false;
        free_srf_swr(low);
        *low = up;
    }
}

// The stored knots of a spline (empty when a node lacks one).
std::vector<double> knots_swr(KV_SPLINE* bs)
{
    // A missing knot empties the whole list instead of leaving a gap, so make_compatible_swr can
    // reject it with one test.
    std::vector<double> K;
    for (KV_NODE* nd = kv_bs_first_node(bs); nd; nd = nd->next) {
        if (!nd->t) return {};
        K.push_back(*nd->t);
    }
    return K;
}

// kv_bs_make_compatible reports success even when a step inside it ran out
// of memory (a weight normalisation, a knot union), leaving the pair
// unmatched or reweighted: the pair is matched here from what it holds.
bool make_compatible_swr(KV_SPLINE* a, KV_SPLINE* b)
{
    if (kv_bs_make_compatible(a, 0.01, b, 0.01) != 0) return false;
    if (a->m != b->m || a->n != b->n || a->rat != b->rat) return false;
    const std::vector<double> ka = knots_swr(a), kb = knots_swr(b);
    if (ka.empty() || ka.size() != kb.size()) return false;
    // The tolerance grows with the knot range but is at least 1e-9. The comparisons below are
    // written as a negated "within", so a NaN counts as a mismatch.
    const double tol = 1e-9 * std::max(1.0, std::fabs(ka.back() - ka.front()));
    for (size_t i = 0; i < ka.size(); ++i)
        if (!(std::fabs(ka[i] - kb[i]) <= tol)) return false;
    if (a->rat == 0) return true;
    // Both ends of both curves come back with weight 1.
    for (KV_SPLINE* c : {a, b}) {
        const double* last = kv_bs_last_cp(c);
        if (!c->node0->Pw || !last) return false;
        if (!(std::fabs(c->node0->Pw[c->dim] - 1.0) <= 1e-12) ||
            !(std::fabs(last[c->dim] - 1.0) <= 1e-12))
            return false;
    }
    return true;
}

// Everything one patch converts and derives.
struct PAIR_SWR {
    // Owns all five objects, so each early return in kv_sweep_pair frees what has been built so
    // far. A pointer handed to someone else must be set to null first.
    KV_SPLINE* r1 = nullptr;
    KV_SPLINE* r2 = nullptr;
    KV_SPLINE* s1 = nullptr;
    KV_SPLINE* s2 = nullptr;
    KV_SURFACE* patch = nullptr;
    ~PAIR_SWR()
    {
        free_bs_swr(&r1);
        free_bs_swr(&r2);
        free_bs_swr(&s1);
        free_bs_swr(&s2);
        free_srf_swr(&patch);
    }
};

// Fits the interior of the Coons patch to section 1 carried along the
// rails (blended into the end section unless the rail is closed).  -1 a
// frame failed; -5 the fit could not be set up; 0 fitted or kept
// unfitted when the solve failed.
int fit_pair_swr(PAIR_SWR& p, const double* d, bool rail_closed, const FRAME_SWR& F0,
                 const FRAME_SWR& F1)
{
    // The result relies on both sections having been matched beforehand: the blend adds their
    // control points index by index and evaluates with the knots of section 1 alone.
    SECTION_SWR S, E;
    if (!section_swr(p.s1, &S) || !section_swr(p.s2, &E) || S.hw.size() != E.hw.size())
        return -5;
    int st = 0;
    KV_MVS* mvs = kv_mvs_new1(p.patch, 1, &st);
    // The border is held before the system is prepared, so the edges shared with the rails and end
    // sections stay as the Coons patch made them.
    if (mvs) kv_mvs_fix_border(mvs, 0, 1, 1, 1, 1, &st);
    if (mvs && st == 0) kv_mvs_prepare(mvs, &st);
    if (!mvs || st != 0) {
        kv_mvs_free(&mvs, nullptr);
        return -5;
    }
    KV_SURFACE* srf = p.patch;
    const std::vector<double> ku = kv_srf_knot_array(srf, true), kvk = kv_srf_knot_array(srf, false);
    const auto uspans = spans_swr(ku, srf->mu, srf->nu);
    const auto vspans = spans_swr(kvk, srf->mv, srf->nv);
    // The v samples and section 1's basis at each (the end section shares
    // its knots).
    struct VSAMPLE {
        double v;
        int first;
        std::vector<double> N;
    };
    std::vector<VSAMPLE> vs;
    for (size_t j = 0; j < vspans.size(); ++j)
        for (int k = 0; k <= srf->mv; ++k) {
            // The first sample lies on the fixed border along rail 1 and would add nothing to the
            // interior.
            if (j == 0 && k == 0) continue;
            // Dividing by mv + 1 stops short of the span end, which the next span samples as its
            // own start. Example: mv = 2 on the single span [0, 1] gives 0, 1/3 and 2/3; the 0 is
            // skipped and v = 1 is not sampled.
            const double v =
                vspans[j].first + k * (vspans[j].second - vspans[j].first) / (srf->mv + 1);
            VSAMPLE s{v, 0, std::vector<double>((size_t)S.m + 1)};
            const int span = span_swr(S.knot, S.m, S.ncp, v);
            kv_basis_funs(&S.knot[(size_t)span], S.m, v, s.N.data(), 0);
            // The m + 1 basis values belong to consecutive control points from here. With m = 2
            // and span 2 they are points 1, 2 and 3.
            s.first = span - S.m + 1;
            vs.push_back(std::move(s));
        }
    std::vector<double> cs, ce;
    int rc = 0;
    for (size_t i = 0; i < uspans.size() && rc == 0; ++i)
        for (int k = 0; k <= srf->mu && rc == 0; ++k) {
            const double t = uspans[i].first + k * (uspans[i].second - uspans[i].first) / (srf->mu + 1);
            // At t = 0 the surface edge is section 1 itself, which is fixed.
            if (t == 0.0) continue;
            FRAME_SWR Ft;
            if (!frame_swr(p.r1, p.r2, d, t, &Ft)) {
                rc = -1;
                break;
            }
            // The section follows the changing rail distance. If the rails are 2 apart at the
            // start and 3 apart at t, it is scaled by 1.5.
            carry_swr(S.hw, frame_map_swr(F0, Ft, Ft.s / F0.s), &cs);
            if (!rail_closed) {
                carry_swr(E.hw, frame_map_swr(F1, Ft, Ft.s / F1.s), &ce);
                // W runs from 0 to 1 with zero slope at both ends, so the blend leaves section 1
                // and reaches the end section smoothly. At t = 0.25, W = 0.0625 * 2.5 = 0.15625;
                // at t = 0.5 it is 0.5.
                const double W = t * t * (3 - 2 * t);
                for (size_t c = 0; c < cs.size(); ++c) cs[c] = (1 - W) * cs[c] + W * ce[c];
            }
            for (const VSAMPLE& s : vs) {
                double h[4] = {0, 0, 0, 0};
                for (int a = 0; a <= S.m; ++a)
                    for (int r = 0; r < 4; ++r) h[r] += s.N[(size_t)a] * cs[(size_t)(s.first + a) * 4 + r];
                // A zero blended weight has no Euclidean point, so that sample is left out of the
                // fit.
                if (h[3] == 0.0) continue;
                const double P[3] = {h[0] / h[3], h[1] / h[3], h[2] / h[3]};
                const double uv[2] = {t, s.v};
                kv_mvs_add_fit_pt(mvs, 1.0, 0, uv, nullptr, &st, P, 1.0);
            }
        }
    if (rc == 0) {
        kv_mvs_solve(mvs, &st);
        // Conditions that leave the net undetermined keep the Coons
        // patch; a solve stopped or out of memory fails the patch.
        if (st >= 2) rc = -5;
    }
    // Reached both after a solve and after a failed frame, so the solver is released either way.
    // The patch stays owned by p.
    kv_mvs_free(&mvs, nullptr);
    return rc;
}

}  // namespace

double kv_snap_to_knot(KV_SPLINE* bs, double t)
{
    if (!bs || !bs->node0) return t;
    KV_NODE* nd = bs->node0;
    for (int i = 0; i < bs->n && nd && nd->next; ++i, nd = nd->next) {
        const double a = *nd->t, b = *nd->next->t;
        // Empty spans and those ending before t are passed over, so the first span left either
        // holds t or starts after it. A t outside the domain is returned unchanged.
        if (!(b > a) || t > b) continue;
        if (t < a) break;
        const double h = b - a;
        // Only the nearer knot is considered, and only within a hundredth of the span. On [0,
        // 0.5], t = 0.496 is 0.004 from the end, within 0.005, and becomes 0.5; t = 0.49 stays.
        if (t - a <= b - t) return t - a <= 0.01 * h ? a : t;
        return b - t <= 0.01 * h ? b : t;
    }
    return t;
}

int kv_sweep_cut_rail(KV_SPLINE** rail, double ta, double tb)
{
    if (!rail || !*rail || !(*rail)->node0) return -1;
    // The two parameters may come in either order. Which way the kept piece should run is settled
    // later by kv_sweep_orient.
    const double lo = kv_snap_to_knot(*rail, std::min(ta, tb));
    const double hi = kv_snap_to_knot(*rail, std::max(ta, tb));
    // The split returns the piece before the cut and leaves the rest in the spline passed in.
    // Cutting [0, 10] to 2 and 7: the first split frees [0, 2] and leaves [2, 10]; the second
    // keeps [2, 7] and frees the remainder. Cuts within 1e-10 of a domain end are skipped, as
    // there is nothing to remove.
    if (lo > domain_swr(*rail, 0) + 1e-10 && lo < domain_swr(*rail, 1)) {
        int err = 0;
        KV_SPLINE* before = kv_bs_split(*rail, lo, &err);
        if (err) return -1;
        if (before && before != *rail) kv_bs_free(&before);
    }
    if (hi < domain_swr(*rail, 1) - 1e-10 && hi > domain_swr(*rail, 0)) {
        int err = 0;
        KV_SPLINE* keep = kv_bs_split(*rail, hi, &err);
        if (err) return -1;
        if (keep && keep != *rail) {
            kv_bs_free(rail);
            *rail = keep;
        }
    }
    return 0;
}

int kv_rail_plane_normal(KV_SPLINE* rail, double t0, double t1, double* normal)
{
    if (!rail || !normal) return -1;
    double pts[10][3];
    const double* rows[10];
    for (int i = 0; i < 10; ++i) {
        // Samples fall at tenths of the range and leave out t1, so on a closed rail the seam point
        // is not counted twice.
        if (kv_eval1_0(t0 + i * (t1 - t0) / 10, rail, pts[i]) < 0) return -1;
        rows[i] = pts[i];
    }
    double c[3], n[3];
    // Starting at -1 means a fit that sets no flag also counts as failure. The caller's normal is
    // written only on success.
    int flag = -1;
    kv_pts_fit_plane(10, rows, c, n, &flag);
    if (flag != 0) return -1;
    kv_v_copy(n, normal, 3);
    return 0;
}

int kv_sweep_orient(int closed, int which, KV_SPLINE* rail, KV_SPLINE* s1, KV_SPLINE* s2)
{
    if (!rail || !s1) return -1;
    // Squared, because the meeting test compares squared distances and so avoids a root.
    const double tol2 = fine_tol_swr() * fine_tol_swr();
    double rs[3], re[3], ss[3], se[3];
    if (!end_pt_swr(rail, 0, rs) || !end_pt_swr(rail, 1, re) || !end_pt_swr(s1, 0, ss) ||
        !end_pt_swr(s1, 1, se))
        return -1;
    auto meet = [&](const double* a, const double* b) { return kv_v_dist2(a, b, 3) <= tol2; };
    // Rail 1 must start where section 1 starts, and section 2 must start where the rail ends;
    // curves are reversed in place to get there. The tests run in order and the first match wins,
    // so a closed section, whose ends coincide, is not reversed if the rail already starts on it.
    if (which == 1) {
        if (meet(rs, ss)) {
        } else if (meet(rs, se)) {
            reverse_swr(s1);
        } else if (meet(re, ss)) {
            reverse_swr(rail);
        } else if (meet(re, se)) {
            reverse_swr(rail);
            reverse_swr(s1);
        } else {
            return -1;
        }
        if (s2) {
            double e[3], a[3], b[3];
            if (!end_pt_swr(rail, 1, e) || !end_pt_swr(s2, 0, a) || !end_pt_swr(s2, 1, b))
                return -1;
            if (meet(a, e)) return 0;
            if (!meet(b, e)) return -1;
            reverse_swr(s2);
        }
        return 0;
    }
    // A second rail has to start at the far end of section 1. One that touches the near end, where
    // rail 1 runs, is refused. With closed set, a rail that touches neither end is accepted as it
    // stands.
    if (meet(rs, ss)) return -1;
    if (meet(rs, se)) return 0;
    if (meet(re, se)) {
        reverse_swr(rail);
        return 0;
    }
    if (meet(re, ss)) return -1;
    return closed ? 0 : -1;
}

KV_SPLINE* kv_sweep_end_section(KV_SPLINE* r1, KV_SPLINE* r2, KV_SPLINE* s1)
{
    if (!r1 || !s1) return nullptr;
    double P[3], T0[3], T1[3], S0[3], R1e[3];
    // The tangent at the end of the rail is taken from the left, from inside the domain.
    if (kv_eval1_1(domain_swr(r1, 0), r1, P, T0) < 0 ||
        kv_eval1_1_left(domain_swr(r1, 1), r1, R1e, T1) < 0 || !end_pt_swr(s1, 0, S0) ||
        kv_v_unit(T0, 3) == 0 || kv_v_unit(T1, 3) == 0)
        return nullptr;
    // Builds the end section from a copy of section 1 in three steps: turn it about its start from
    // the rail's first tangent to its last, move that start to the rail end, then fit the far end
    // to rail 2 if there is one. The caller owns the copy.
    KV_SPLINE* c = kv_bs_copy(s1, nullptr, nullptr);
    if (!c) return nullptr;
    const int cls = kv_v_angle_class_tol(T0, T1, 3);
    if (cls != 1 && cls != -1) {
        AFFINE_SWR M;
        if (!turn_swr(S0, T0, T1, 1.0, &M)) {
            free_bs_swr(&c);
            return nullptr;
        }
        apply_swr(c, M);
    }
    double move[3];
    kv_v_diff(R1e, S0, move, 3);
    apply_swr(c, translation_swr(move));
    if (r2) {
        double a[3], b[3], R2e[3], chord[3], target[3];
        if (!end_pt_swr(c, 0, a) || !end_pt_swr(c, 1, b) || !end_pt_swr(r2, 1, R2e)) {
            free_bs_swr(&c);
            return nullptr;
        }
        kv_v_diff(b, a, chord, 3);
        kv_v_diff(R2e, a, target, 3);
        const double lc = kv_v_len(chord, 3), lt = kv_v_len(target, 3);
        // A section whose ends coincide has no chord to scale or turn, so it cannot be stretched
        // to a second rail.
        if (!(lc > 0)) {
            free_bs_swr(&c);
            return nullptr;
        }
        AFFINE_SWR M;
        // Chord and target are both measured from a, so a pure scale about a is enough when the
        // far end is already in place. The chord need not be a unit vector because the angle is 0.
        if (kv_v_same_rel(b, R2e, 3)) {
            M = rotation_swr(a, chord, 0.0, lt / lc);
        } else if (!turn_swr(a, chord, target, lt / lc, &M)) {
            free_bs_swr(&c);
            return nullptr;
        }
        apply_swr(c, M);
    }
    return c;
}

KV_SPLINE* kv_sweep_second_rail(KV_SPLINE* r1, KV_SPLINE* s1, KV_SPLINE* s2, int closed)
{
    if (!r1 || !s1 || !s2) return nullptr;
    // The far point is the end of an open section, or the mid-parameter point of a closed one. The
    // closed flag must agree with the section's actual ends, or the call fails.
    auto far_pt = [&](KV_SPLINE* s, double* F) {
        double a[3], b[3];
        if (!end_pt_swr(s, 0, a) || !end_pt_swr(s, 1, b)) return false;
        const bool same = kv_v_same_rel(a, b, 3) != 0;
        if (closed ? !same : same) return false;
        if (!closed) return kv_v_copy(b, F, 3) == 3;
        return kv_eval1_0(0.5 * (domain_swr(s, 0) + domain_swr(s, 1)), s, F) >= 0;
    };
    double f1[3], f2[3], rs[3], re[3];
    if (!far_pt(s1, f1) || !far_pt(s2, f2) || !end_pt_swr(r1, 0, rs) || !end_pt_swr(r1, 1, re))
        return nullptr;
    // A rail whose ends meet has no chord to scale by.
    const double chord2 = kv_v_dist2(rs, re, 3);
    if (chord2 <= 1e-12) return nullptr;
    KV_SPLINE* c = kv_bs_copy(r1, nullptr, nullptr);
    if (!c) return nullptr;
    double move[3];
    kv_v_diff(f1, rs, move, 3);
    apply_swr(c, translation_swr(move));
    // The copied rail is stretched so that its chord matches the distance between the far points.
    // A rail chord of 4 with far points 2 apart gives f = 0.5.
    const double f = std::sqrt(kv_v_dist2(f2, f1, 3) / chord2);
    double e[3];
    apply_swr(c, rotation_swr(f1, move, 0.0, f));
    if (!end_pt_swr(c, 1, e)) {
        free_bs_swr(&c);
        return nullptr;
    }
    // The limit is on a squared distance, so this allows 1e-6. The turn below corrects direction
    // only, as the length is already right.
    if (kv_v_dist2(e, f2, 3) > 1e-12) {
        double u[3], v[3];
        kv_v_diff(e, f1, u, 3);
        kv_v_diff(f2, f1, v, 3);
        AFFINE_SWR M;
        if (!turn_swr(f1, u, v, 1.0, &M)) {
            free_bs_swr(&c);
            return nullptr;
        }
        apply_swr(c, M);
    }
    return c;
}

KV_SPLINE* kv_sweep_offset_rail(KV_SPLINE* r1, const double* d, KV_SPLINE* s1)
{
    if (!r1 || !d || !s1) return nullptr;
    FRAME_SWR F0;
    double a0[3], a1[3], vec[3];
    if (!frame_swr(r1, nullptr, d, domain_swr(r1, 0), &F0) || !end_pt_swr(s1, 0, a0) ||
        !end_pt_swr(s1, 1, a1))
        return nullptr;
    kv_v_diff(a1, a0, vec, 3);
    // The far end of the section is stored as three fixed coordinates in the starting frame.
    // Reusing them in the frame at each t gives the points the offset rail has to pass near.
    const double a = kv_v_dot(vec, F0.X, 3), b = kv_v_dot(vec, F0.Z, 3), c = kv_v_dot(vec, F0.Y, 3);
    KV_SPLINE* off = kv_bs_copy(r1, nullptr, nullptr);
    if (!off) return nullptr;
    // Points multiplied by their weights are divided out and rat changed to match, so that the
    // translation below is added to plain coordinates. Leaving rat negative would make apply_swr
    // scale the translation as well.
    if (off->rat < 0) {
        KV_NODE* nd = off->node0;
        for (int i = 0; i < off->n + off->m && nd; ++i, nd = nd->next)
            if (nd->Pw[3] != 0.0)
                for (int r = 0; r < 3; ++r) nd->Pw[r] /= nd->Pw[3];
        off->rat = 1;
    } else if (off->rat == 0 && kv_bs_make_rat(off) != 0) {
        free_bs_swr(&off);
        return nullptr;
    }
    apply_swr(off, translation_swr(vec));
    int st = 0;
    KV_MVS* mvs = kv_mvs_new1(off, 1, &st);
    // Both end control points stay where the translation put them, so the offset rail starts
    // exactly at the section's far end and the fit only shapes what lies between.
    const int first = 0, last = off->n + off->m - 1;
    if (mvs) kv_mvs_fix_cp(mvs, 0, &first, &st);
    if (mvs && st == 0) kv_mvs_fix_cp(mvs, 0, &last, &st);
    if (mvs && st == 0) kv_mvs_prepare(mvs, &st);
    bool ok = mvs && st == 0;
    std::vector<double> K;
    for (KV_NODE* nd = kv_bs_first_node(off); ok && nd; nd = nd->next) K.push_back(*nd->t);
    ok = ok && (int)K.size() >= off->n + 2 * off->m - 1;
    if (ok) {
        const auto spans = spans_swr(K, off->m, off->n);
        for (size_t i = 0; i < spans.size() && ok; ++i)
            for (int k = 0; k <= off->m && ok; ++k) {
                if (i == 0 && k == 0) continue;
                const double t = spans[i].first + k * (spans[i].second - spans[i].first) / (off->m + 1);
                FRAME_SWR F;
                ok = frame_swr(r1, nullptr, d, t, &F);
                if (!ok) break;
                double P[3];
                for (int r = 0; r < 3; ++r) P[r] = F.O[r] + a * F.X[r] + b * F.Z[r] + c * F.Y[r];
                kv_mvs_add_fit_pt(mvs, 1.0, 0, &t, nullptr, &st, P, 1.0);
            }
    }
    if (ok) {
        kv_mvs_solve(mvs, &st);
        // Unlike fit_pair_swr, which can keep the unfitted patch, this accepts nothing but a clean
        // solve: the merely translated copy does not follow the turning frame.
        ok = st == 0;
    }
    kv_mvs_free(&mvs, nullptr);
    if (!ok) free_bs_swr(&off);
    return off;
}

KV_SURFACE* kv_coons_srf(KV_SPLINE* R1, KV_SPLINE* E, KV_SPLINE* R2, KV_SPLINE* S)
{
    if (!R1 || !E || !R2 || !S) return nullptr;
    double P00[3], P01[3], P10[3], P11[3];
    if (!end_pt_swr(S, 0, P00) || !end_pt_swr(S, 1, P01) || !end_pt_swr(E, 0, P10) ||
        !end_pt_swr(E, 1, P11))
        return nullptr;
    // The patch is rails + sections - corners. Along v = 0 the ruled sections reduce to the
    // straight line between two corners, which the bilinear surface cancels, leaving R1. This
    // holds only if the four curves meet at the corners, and R1 must be matched with R2 and S with
    // E beforehand.
    KV_SURFACE* rails = kv_srf_ruled(R1, R2, 0.0, 1.0, 1);
    KV_SURFACE* secs = rails ? kv_srf_ruled(S, E, 0.0, 1.0, 0) : nullptr;
    KV_SURFACE* corners = secs ? kv_srf_bilinear(P00, P01, P10, P11) : nullptr;
    KV_SURFACE* out = nullptr;
    if (corners && raise_to_swr(rails, 1, S->m) && raise_to_swr(corners, 1, S->m) &&
        raise_to_swr(secs, 0, R1->m) && raise_to_swr(corners, 0, R1->m)) {
        // Addition works control point by control point, so all three surfaces need equal degrees
        // and knots first. The rails lack the section knots in v, the sections lack the rail knots
        // in u, and the corners lack both.
        kv_srf_insert_bs_knots(rails, E, 1);
        kv_srf_insert_bs_knots(corners, E, 1);
        kv_srf_insert_bs_knots(secs, R1, 0);
        kv_srf_insert_bs_knots(corners, R1, 0);
        KV_SURFACE* sum = kv_srf_add(rails, secs, 1);
        // The last argument is 0 here because the corner surface is subtracted.
        if (sum) out = kv_srf_add(sum, corners, 0);
        free_srf_swr(&sum);
    }
    free_srf_swr(&rails);
    free_srf_swr(&secs);
    free_srf_swr(&corners);
    if (!out) return nullptr;
    kv_srf_set_poles(out);
    kv_srf_set_forms(out);
    kv_srf_set_box(out);
    return out;
}

int kv_sweep_section_param(KV_OB* rail, KV_OB* section, double* t)
{
    if (!rail || !section || !t) return -1;
    // Only curves converted here go into temp. An input that is already a KV_CURVE is borrowed and
    // must not be deleted with them.
    KV_OB* temp[2] = {nullptr, nullptr};
    KV_CURVE* crv[2] = {nullptr, nullptr};
    KV_OB* in[2] = {rail, section};
    for (int i = 0; i < 2; ++i) {
        const int type = kv_type(in[i]);
        if (type == KV_CURVE_ID) {
            crv[i] = static_cast<KV_CURVE*>(in[i]);
        } else if (type == KV_SPLINE_ID || type == KV_TEDGE_ID) {
            if (kv_convert_to_crv(in[i], &temp[i]) < 0 || !temp[i]) {
                for (KV_OB*& ob : temp) kv_delete(&ob);
                return -1;
            }
            crv[i] = static_cast<KV_CURVE*>(temp[i]);
        } else {
            for (KV_OB*& ob : temp) kv_delete(&ob);
            return -1;
        }
    }
    double coarse = 0.01;
    kv_get_tol_coarse(&coarse);
    KV_XCC_HEADER* hdr = kv_bld_xcc_header(crv[0], crv[1], 2 * coarse, nullptr);
    int32_t st = 1;
    if (hdr) kv_xcc_eps(hdr, &st);
    int rc = -1;
    if (hdr && st == 0 && hdr->ccxd0) {
        // A result flagged parallel has no single crossing parameter and gives -2. Finding no
        // crossing gives -1, and t is left alone in both cases.
        if (hdr->ccxd0->parallel != 0) {
            rc = -2;
        } else {
            *t = hdr->ccxd0->s;
            rc = 0;
        }
    }
    kv_free_xcc_header(&hdr);
    for (KV_OB*& ob : temp) kv_delete(&ob);
    return rc;
}

void kv_sweep_fix_seam_params(KV_OB* rail, double* p, int count)
{
    if (!rail || !p || count <= 2) return;
    double d[2], a[3], b[3];
    if (kv_domain(rail, d) != 0 || kv_eval1_0(d[0], rail, a) < 0 || kv_eval1_0(d[1], rail, b) < 0)
        return;
    // Only a rail whose ends meet has two parameters for one point; on an open rail the values are
    // already unambiguous.
    if (kv_v_dist(a, b, 3) > 1e-6) return;
    const double tol = 1e-10 * std::max(d[1] - d[0], 1.0);
    // The inner values show which way the sections run, since the first and last may sit on the
    // wrong side of the seam. On [0, 1], {1, 0.3, 0.6, 0} rises inside and becomes {0, 0.3, 0.6,
    // 1}; {0, 0.7, 0.3, 1} falls and becomes {1, 0.7, 0.3, 0}. Three values are treated as rising.
    if (count >= 4 && p[1] > p[2]) {
        if (std::fabs(p[0] - d[0]) <= tol) p[0] = d[1];
        if (std::fabs(p[count - 1] - d[1]) <= tol) p[count - 1] = d[0];
    } else {
        if (std::fabs(p[0] - d[1]) <= tol) p[0] = d[0];
        if (std::fabs(p[count - 1] - d[0]) <= tol) p[count - 1] = d[1];
    }
}

int kv_sweep_pair(KV_OB* rail1, const double* t1, KV_OB* rail2, const double* t2, KV_OB* sec1,
                  KV_OB* sec2, KV_SURFACE** out, double* rail_len, double* sec_len)
{
    if (out) *out = nullptr;
    if (rail_len) *rail_len = 0;
    if (sec_len) *sec_len = 0;
    if (!out) return -1;
    if ((!rail1 && !rail2) || (!sec1 && !sec2)) return -1;
    // A lone second rail is swept as if it were the first, and the result is then reversed in v so
    // the given rail ends up on the other side. A lone second section is handled the same way in
    // u.
    if (!rail1) {
        const int rc = kv_sweep_pair(rail2, t2, nullptr, nullptr, sec1, sec2, out, rail_len, sec_len);
        if (rc == 0) kv_srf_reverse_v(*out);
        return rc;
    }
    if (!sec1) {
        const int rc = kv_sweep_pair(rail1, t1, rail2, t2, sec2, nullptr, out, rail_len, sec_len);
        if (rc == 0) kv_srf_reverse_u(*out);
        return rc;
    }
    PAIR_SWR p;
    if (!(p.r1 = convert_swr(rail1))) return -3;
    // The cut comes before prepare_swr, because t1 is in the rail's own parameters and these are
    // lost once the domain becomes [0, 1].
    if (t1 && kv_sweep_cut_rail(&p.r1, t1[0], t1[1]) != 0) return -3;
    if (!prepare_swr(p.r1)) return -3;
    const bool rail_closed = kv_bs_is_closed(p.r1) != 0;
    double d[3] = {0, 0, 0};
    // A closed rail on its own needs a fixed direction for its frames, and the normal of its plane
    // supplies it; a rail that is not planar is refused.
    if (rail_closed && !rail2 && kv_rail_plane_normal(p.r1, 0.0, 1.0, d) != 0) return -3;
    if (rail_closed && sec2) return -2;
    if (!(p.s1 = convert_swr(sec1)) || !prepare_swr(p.s1)) return -2;
    const bool sec_closed = kv_bs_is_closed(p.s1) != 0;
    if (sec2 && (!(p.s2 = convert_swr(sec2)) || !prepare_swr(p.s2))) return -2;
    if (kv_sweep_orient(rail_closed, 1, p.r1, p.s1, p.s2) != 0) return -4;
    if (rail2) {
        if (!(p.r2 = convert_swr(rail2))) return -3;
        if (t2 && kv_sweep_cut_rail(&p.r2, t2[0], t2[1]) != 0) return -3;
        if (kv_sweep_orient(rail_closed, 2, p.r2, p.s1, nullptr) != 0) return -4;
        if (!prepare_swr(p.r2)) return -3;
    }
    if (!p.s2) {
        p.s2 = rail_closed ? kv_bs_copy(p.s1, nullptr, nullptr)
                           : kv_sweep_end_section(p.r1, p.r2, p.s1);
        if (!p.s2) return -2;
    }
    // When both rail and section are closed, rail 1 serves as both v edges and no second rail is
    // made.
    if (!p.r2 && !(rail_closed && sec_closed)) {
        p.r2 = rail_closed ? kv_sweep_offset_rail(p.r1, d, p.s1)
                           : kv_sweep_second_rail(p.r1, p.s1, p.s2, sec_closed);
        if (!p.r2) return -3;
    }
    KV_SPLINE* curves[4] = {p.r1, p.r2, p.s1, p.s2};
    // Reversing, copying and moving may have changed the curves since they were first prepared, so
    // all are brought back to [0, 1] before their knots are compared.
    for (KV_SPLINE* c : curves)
        if (c && !prepare_swr(c)) return -5;
    if (p.r2 && !make_compatible_swr(p.r1, p.r2)) return -5;
    if (!make_compatible_swr(p.s1, p.s2)) return -5;
    FRAME_SWR F0, F1;
    // The frames are taken only after the rails are matched, since fit_pair_swr compares them with
    // frames evaluated on those same curves.
    if (!frame_swr(p.r1, p.r2, d, 0.0, &F0) || !frame_swr(p.r1, p.r2, d, 1.0, &F1)) return -4;
    if (rail_len) *rail_len = poly_len_swr(p.r1, sec_closed ? nullptr : p.r2);
    if (sec_len) *sec_len = poly_len_swr(p.s1, p.s2);
    p.patch = kv_coons_srf(p.r1, rail_closed ? p.s1 : p.s2, sec_closed ? p.r1 : p.r2, p.s1);
    if (!p.patch) return -5;
    KV_SURFACE* srf = p.patch;
    // One span of degree 1 has just two rows of control points, both on the border, so there is no
    // interior to fit.
    const bool linear = (srf->mu == 1 && srf->nu == 1) || (srf->mv == 1 && srf->nv == 1);
    if (!linear) {
        const int rc = fit_pair_swr(p, d, rail_closed, F0, F1);
        if (rc != 0) return rc;
    }
    // The fit has moved control points, so the poles, forms and box found by kv_coons_srf are
    // cleared and worked out again.
    srf->stype = 0;
    srf->formu = srf->formv = 0;
    srf->poleu = srf->polev = 0;
    kv_srf_set_poles(srf);
    kv_srf_set_forms(srf);
    kv_srf_set_box(srf);
    *out = p.patch;
    // Ownership has passed to the caller; without this the destructor of p would free the returned
    // surface.
    p.patch = nullptr;
    return 0;
}

int kv_sweep_rails(KV_OB* rail1, KV_OB* rail2, int count, KV_OB** sections, KV_SURFACE** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!sections || count < 1 || count > 100) return -2;
    for (int i = 0; i < count; ++i)
        if (!sections[i]) return -2;
    if (!rail1 && !rail2) return -3;
    double rl = 0, sl = 0;
    if (count == 1) {
        KV_SURFACE* patch = nullptr;
        const int rc = kv_sweep_pair(rail1, nullptr, rail2, nullptr, sections[0], nullptr, &patch,
                                     &rl, &sl);
        if (rc < 0) return rc;
        // Parameters are stretched from [0, 1] to the measured lengths, so equal parameter steps
        // are roughly equal distances. A zero length leaves the range as it is.
        if (rl > 0) kv_srf_reparam_u(patch, 0.0, rl);
        if (sl > 0) kv_srf_reparam_v(patch, 0.0, sl);
        *out = patch;
        return 0;
    }
    std::vector<double> p1((size_t)count), p2((size_t)count);
    for (int i = 0; i < count; ++i) {
        if (rail1) {
            const int rc = kv_sweep_section_param(rail1, sections[i], &p1[(size_t)i]);
            if (rc != 0) return rc;
        }
        if (rail2) {
            const int rc = kv_sweep_section_param(rail2, sections[i], &p2[(size_t)i]);
            if (rc != 0) return rc;
        }
    }
    // Done once for the whole list and before any cut, because each patch takes its rail range
    // from two neighbouring entries.
    if (rail1) kv_sweep_fix_seam_params(rail1, p1.data(), count);
    if (rail2) kv_sweep_fix_seam_params(rail2, p2.data(), count);
    KV_SURFACE* result = nullptr;
    int status = 0;
    double largest = 0;
    for (int i = 0; i + 1 < count; ++i) {
        KV_SURFACE* patch = nullptr;
        const int rc = kv_sweep_pair(rail1, rail1 ? &p1[(size_t)i] : nullptr, rail2,
                                     rail2 ? &p2[(size_t)i] : nullptr, sections[i],
                                     sections[i + 1], &patch, &rl, &sl);
        if (rc < 0) {
            // If a later patch fails, the surface joined so far is still returned, with status 1;
            // if the first fails, there is nothing to return but its code.
            status = result ? 1 : rc;
            break;
        }
        // Only u is stretched per patch. v stays on [0, 1] until the joining is over, so that the
        // section knots of neighbouring patches can be matched within 1e-10.
        if (rl > 0) kv_srf_reparam_u(patch, 0.0, rl);
        largest = std::max(largest, sl);
        if (!result) {
            result = patch;
            continue;
        }
        bool ok = equal_degree_swr(&result, &patch, 1) && equal_degree_swr(&result, &patch, 0);
        const bool rat = result->ratu || result->ratv || patch->ratu || patch->ratv;
        if (ok && rat) ok = kv_srf_make_rational(result) && kv_srf_make_rational(patch);
        if (ok)
            ok = kv_srf_merge_v_knots(result, patch, 1e-10) >= 0 &&
                 kv_srf_merge_v_knots(patch, result, 1e-10) >= 0;
        if (ok) kv_srf_join_u(result, &patch);
        // A successful join takes the patch and clears the pointer, so a patch still held here
        // means the join failed. The earlier result is kept and the loop ends with status 1.
        if (!ok || patch) {
            free_srf_swr(&patch);
            status = 1;
            break;
        }
    }
    if (status < 0) {
        free_srf_swr(&result);
        return status;
    }
    // Uses the longest section met, and applies to a partial result as well.
    if (largest > 0) kv_srf_reparam_v(result, 0.0, largest);
    *out = result;
    return status;
}
