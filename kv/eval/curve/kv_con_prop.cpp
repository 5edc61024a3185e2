// kv_con_prop.cpp: quadratic spans as conics.
#include "kv/eval/curve/kv_con_prop.h"

#include <cmath>

#include "kv/eval/curve/kv_bez.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Euclidean coordinates and weight of a node's control point into out
// (dim + 1 values).
void read_point(const KV_NODE* nd, int dim, int rat, double* out)
{
    // Only rat == -1 means that the stored coordinates are multiplied by their weight and need the
    // division; for other nonzero rat only the weight is read from the node. A zero weight leaves
    // the coordinates undivided.
    double w = rat ? nd->Pw[dim] : 1.0;
    for (int c = 0; c < dim; ++c) out[c] = rat == -1 && w != 0.0 ? nd->Pw[c] / w : nd->Pw[c];
    out[dim] = w;
}

bool has_point(const KV_NODE* nd)
{
    return nd && nd->Pw;
}

KV_NODE* span_node(KV_SPLINE* bs)
{
    return bs->node ? bs->node : bs->node0;
}

// Works from the legs a and b, which run from the middle control point to the ends. The type
// follows from k = w0 w2 / (4 w1^2): weights 1, 1, 1 give k = 0.25 and e = 0, a parabola (2); 1,
// 0.7071, 1 give e = 1, an ellipse (4), or a circle (3) when h equals g squared; negative e is a
// hyperbola (5). The type is cleared first, so that each degenerate exit leaves 0.
int fill(KV_SPLINE* bs, KV_NODE* span, const KV_NODE* n0, int rat, KV_CONIC_PROP* rec)
{
    const int dim = bs->dim;
    rec->type = 0;
    rec->dim = dim;
    rec->spline = bs;
    rec->node = span;
    rec->t0 = *span->t;
    // Without a following knot the parameter range collapses to t0.
    rec->t1 = span->next && span->next->t ? *span->next->t : *span->t;
    for (int c = 0; c < 4; ++c) rec->P0[c] = rec->P1[c] = rec->P2[c] = 0.0;
    read_point(n0, dim, rat, rec->P0);
    read_point(n0->next, dim, rat, rec->P1);
    read_point(n0->next->next, dim, rat, rec->P2);
    rec->w0 = rec->P0[dim];
    rec->w1 = rec->P1[dim];
    rec->w2 = rec->P2[dim];
    for (int c = 0; c < 3; ++c) rec->a[c] = rec->b[c] = 0.0;
    kv_v_diff(rec->P0, rec->P1, rec->a, dim);
    kv_v_diff(rec->P2, rec->P1, rec->b, dim);
    rec->aa = kv_v_dot(rec->a, rec->a, dim);
    rec->ab = kv_v_dot(rec->a, rec->b, dim);
    rec->bb = kv_v_dot(rec->b, rec->b, dim);
    // Equals -aa bb sin^2 of the angle between the legs, so it vanishes when the three points are
    // collinear.
    rec->disc = rec->ab * rec->ab - rec->bb * rec->aa;
    // The determinant has the dimension of the legs to the fourth power:
    // compared relative to them, so the test does not depend on the size.
    if (!(std::fabs(rec->disc) >= kv_eps10 * rec->aa * rec->bb) || rec->disc == 0.0) return 0;
    // The squared lengths of a - b (the chord) and, in s2, of a + b.
    rec->s = rec->aa - 2.0 * rec->ab + rec->bb;
    rec->s2 = rec->s + 4.0 * rec->ab;
    rec->k = rec->w0 * rec->w2 / (4.0 * rec->w1 * rec->w1);
    rec->e = 4.0 * rec->k - 1.0;
    rec->f = rec->bb * rec->aa - rec->ab * rec->ab;
    rec->g = rec->k * rec->s + rec->ab;
    rec->h = rec->f * rec->e;
    if (dim == 3) {
        kv_v_cross(rec->a, rec->b, rec->normal);
        const double len = kv_v_len(rec->normal, 3);
        // An absolute limit on top of the relative test above: in 3-D very small triangles also
        // end as type 0, because no normal can be relied on.
        if (!(len >= kv_eps) || !kv_v_unit(rec->normal, 3)) return 0;
    } else {
        // The z component of a x b, so the 2-D normal has the same sense as the 3-D one.
        const double z = rec->b[1] * rec->a[0] - rec->a[1] * rec->b[0];
        kv_v_set3(0.0, 0.0, z > 0.0 ? 1.0 : -1.0, rec->normal);
    }
    const double tol = 1e-12;
    if (rec->e > tol)
        rec->type = rec->g != 0.0 && std::fabs(1.0 - rec->h / (rec->g * rec->g)) < tol ? 3 : 4;
    else if (rec->e < -tol)
        rec->type = 5;
    else
        rec->type = 2;
    return rec->type;
}

}  // namespace

// The early exits leave rec as it was, including its type, so a caller that reuses a record has to
// look at the returned value first. Degree 1 is answered before rec is tested, so a line needs no
// record.
int kv_conic_prop(KV_SPLINE* bs, KV_CONIC_PROP* rec)
{
    if (!bs) return 0;
    if (bs->m == 1) return 1;
    if (bs->m != 2 || !rec || bs->dim < 2 || bs->dim > 3 || !bs->node0) return 0;
    KV_NODE* span = span_node(bs);
    if (!span->t) return 0;
    if (bs->n <= 1) {
        const KV_NODE* n0 = bs->node0;
        if (!has_point(n0) || !has_point(n0->next) || !has_point(n0->next->next)) return 0;
        // A single span is recorded under node0 whatever bs->node says; kv_conic_circle relies on
        // this when it looks for a matching record.
        return fill(bs, bs->node0, n0, bs->rat, rec);
    }
    // Only the control points and rat come from the copy. The spline, node and knots in the record
    // are those of bs, so nothing in it refers to the copy once that is released.
    KV_SPLINE* bez = kv_bs_span_to_bez(bs, nullptr);
    if (!bez) {
        rec->type = 0;
        return 0;
    }
    const KV_NODE* n0 = bez->node0;
    int result = 0;
    if (has_point(n0) && has_point(n0->next) && has_point(n0->next->next))
        result = fill(bs, span, n0, bez->rat, rec);
    else
        rec->type = 0;
    kv_bez_free(&bez);
    return result;
}

int kv_conic_type(KV_SPLINE* bs)
{
    KV_CONIC_PROP rec;
    return kv_conic_prop(bs, &rec);
}

// Leg a is tangent to the circle at P0, so the part of b perpendicular to a points from P0 to the
// centre. With c the chord and equal legs, r = b.c / b.u. For control points (1,0), (1,1), (0,1):
// u = (-1,0), c = (-1,1), r = 1 and the centre is (0,0).
int kv_conic_circle(KV_SPLINE* bs, KV_CONIC_PROP* rec, double* centre, double* radius,
                    double* normal)
{
    if (!bs || !bs->node0) return 0;
    KV_CONIC_PROP scratch;
    if (!rec) {
        rec = &scratch;
        // A null spline makes the comparison below fail at its first term, before the unset fields
        // of the scratch record are read. A caller's own new record needs the same.
        rec->spline = nullptr;
    }
    // Only pointers and the dimension are compared. After control points or weights change in
    // place, rec->spline has to be cleared to force a new calculation.
    const bool same = rec->spline == bs && rec->dim == bs->dim &&
                      (bs->n <= 1 ? rec->node == bs->node0 : rec->node == span_node(bs));
    if (!same) {
        if (kv_conic_prop(bs, rec) != 3) return 0;
    }
    if (rec->type != 3) return 0;
    const int dim = rec->dim;
    if (!(rec->aa > 0.0)) return 0;
    double u[3], c[3];
    kv_v_sub_scaled(rec->b, rec->ab / rec->aa, rec->a, u, dim);
    if (!kv_v_unit(u, dim)) return 0;
    kv_v_diff(rec->P2, rec->P0, c, dim);
    const double bu = kv_v_dot(rec->b, u, dim);
    if (bu == 0.0) return 0;
    const double r = kv_v_dot(rec->b, c, dim) / bu;
    // Each output may be null; centre receives only dim values.
    if (centre) kv_v_add_scaled(rec->P0, r, u, centre, dim);
    if (radius) *radius = r;
    if (normal) kv_v_copy(rec->normal, normal, 3);
    return 1;
}

// All outputs are written after the last degeneracy test, so a result of 0 leaves them untouched.
// The weights are read with the points but take no part.
int kv_parabola_frame(KV_SPLINE* bs, double* p0, double* chord_dir, double* axis_dir,
                      double* chord_len, double* shape, double* normal)
{
    if (!bs || bs->dim < 2 || bs->dim > 3) return 0;
    // The span's points: the first control point (node0), the one at the
    // domain's end node and the one after it.
    const KV_NODE* n0 = bs->node0;
    const KV_NODE* n1 = bs->noden;
    if (!has_point(n0) || !has_point(n1) || !has_point(n1->next)) return 0;
    const int dim = bs->dim;
    double P0[4], P1[4], P2[4];
    read_point(n0, dim, bs->rat, P0);
    read_point(n1, dim, bs->rat, P1);
    read_point(n1->next, dim, bs->rat, P2);
    double M[3];
    kv_v_mid(P0, P2, M, dim);
    // Squares of the half chord and of the distance from the chord's middle to P1. With d1 = 16
    // and d2 = 9 the shape is 4 * 5/3 - 16/3 = 1.333.
    const double d1 = kv_v_dist2(M, P0, dim);
    const double d2 = kv_v_dist2(M, P1, dim);
    if (d1 < kv_eps || d2 < kv_eps) return 0;
    double ax[3] = {0, 0, 0}, ch[3] = {0, 0, 0};
    kv_v_diff(P1, M, ax, dim);
    kv_v_diff(P2, P0, ch, dim);
    const double la = kv_v_len(ax, dim), lc = kv_v_len(ch, dim);
    if (la < kv_eps || lc < kv_eps) return 0;
    kv_v_scale(1.0 / la, ax, ax, dim);
    kv_v_scale(1.0 / lc, ch, ch, dim);
    *shape = std::sqrt(d1) * std::sqrt(d1 / d2 + 1.0) - d1 / std::sqrt(d2);
    *chord_len = lc;
    // Three values can be copied in 2-D too, because ax and ch were zeroed before the differences
    // were formed.
    kv_v_copy(ax, axis_dir, 3);
    kv_v_copy(ch, chord_dir, 3);
    if (dim == 3)
        kv_v_cross(ch, ax, normal);
    else
        kv_v_set3(0.0, 0.0, 1.0, normal);
    kv_v_zero(p0, 3);
    kv_v_copy(P0, p0, dim);
    return 1;
}
