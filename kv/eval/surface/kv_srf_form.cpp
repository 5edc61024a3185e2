// kv_srf_form.cpp: analytic surface forms checked against the control net
// and cached on the surface's property list.
#include "kv/eval/surface/kv_srf_form.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/surface/kv_srf_query.h"
#include "kv/eval/curve/kv_con_prop.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/numeric/kv_scratch.h"
#include "kv/eval/surface/kv_srf_prc.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

// Checks that a control net has the analytic form its surface's stype claims, and keeps the
// measured geometry on the surface's property list. An entry finds the record by key or has a
// builder make it. For curved forms the builder lays curve views over net lines and reads circles
// from their spans; except for a revolution, it then compares the surface's middle point and
// normal with the result. The views borrow control points and knots, so the net must outlive them.
// The key, size and builder switches must agree, because records pass between them as untyped
// memory.
int kv_srf_ctl_pt(const KV_SURFACE* srf, const KV_SNODE* nd, double* out)
{
    if (!nd || !nd->Pw) return 0;
    const bool homogeneous = srf->ratu == -1 || srf->ratv == -1;
    // A ratu or ratv of -1 means coordinates stored multiplied by the weight that follows them:
    // (4, 0, 2, 2) gives the point (2, 0, 1). Other nets are read as they stand.
    const double w = homogeneous ? nd->Pw[srf->dim] : 1.0;
    if (w == 0.0) return 0;
    for (int c = 0; c < 3; ++c) out[c] = nd->Pw[c] / w;
    return 1;
}

namespace {

KV_SNODE* line_start(KV_SNODE* nd, int direction)
{
    if (direction == 1)
        while (nd->uprev) nd = nd->uprev;
    else
        while (nd->vprev) nd = nd->vprev;
    return nd;
}

int line_count(KV_SNODE* nd, int direction)
{
    int n = 0;
    for (KV_SNODE* x = line_start(nd, direction); x; x = direction == 1 ? x->unext : x->vnext) ++n;
    return n;
}

// A line over storage of its own, on the stack for ordinary nets.
struct TEMP_LINE {
    KV_ISO_LINE line;
    KV_SCRATCH<24, KV_NODE> store;
    bool make(KV_SURFACE* srf, KV_SNODE* nd, int direction)
    {
        if (!nd) return false;
        const int n = line_count(nd, direction);
        line.nodes = store.get(static_cast<size_t>(n));
        // kv_srf_iso_line reads count as the capacity and then overwrites it with the line's
        // length, so it must be set before the call.
        line.count = n;
        return line.nodes && kv_srf_iso_line(srf, nd, direction, &line) == 0;
    }
};

bool near(double x, double e)
{
    return e - kv_tol_dist <= x && x <= e + kv_tol_dist;
}

// +1 when w matches e, -1 when it matches -e, 0 otherwise.
int orient_of(double w, double e)
{
    const double t = kv_tol_dist;
    // The builders pass the radial vector times the normal as w. With e = 2, a w near 2 means a
    // normal pointing outwards (+1) and near -2 one pointing inwards (-1); a value off by more
    // than the tolerance gives 0, which they treat as a failed check.
    if (e - t < w && w <= e + t) return 1;
    if (-(e + t) < w && w <= t - e) return -1;
    return 0;
}

// The spans of the line as circles: the number of spans (0 when not a
// circle), the centre, radius and plane normal of the first span.  Every
// span must be a circle of that centre, radius and plane: a circle edited
// in a later span is no circle.
int circle_spans(KV_ISO_LINE* line, KV_CONIC_PROP* arcs, double* c, double* r, double* n)
{
    const int narcs = kv_iso_line_conics(line, arcs);
    if (narcs == 0) return 0;
    // The first span sets c, r and n, and later spans are compared with it. Normals are compared
    // with their sign, so a span with the opposite normal fails even in the same plane.
    for (int i = 0; i < narcs; ++i) {
        double ci[3], ri, ni[3];
        line->bs.node = arcs[i].node;
        if (arcs[i].type != 3 || !kv_conic_circle(&line->bs, &arcs[i], ci, &ri, ni)) return 0;
        if (i == 0) {
            kv_v_copy(ci, c, 3);
            *r = ri;
            kv_v_copy(ni, n, 3);
        } else if (kv_v_dist(ci, c, 3) > kv_tol_dist || std::fabs(ri - *r) > kv_tol_dist ||
                   kv_v_dist(ni, n, 3) > kv_tol_dist) {
            return 0;
        }
    }
    line->bs.node = line->bs.node0;
    return narcs;
}

int line_circle(KV_SURFACE* srf, KV_SNODE* nd, int direction, KV_CONIC_PROP* arcs, double* c,
                double* r, double* n)
{
    TEMP_LINE t;
    if (!t.make(srf, nd, direction)) return 0;
    return circle_spans(&t.line, arcs, c, r, n);
}

// The type of the first span of the line through nd (0 when it has none).
int first_span_type(KV_SURFACE* srf, KV_SNODE* nd, int direction)
{
    TEMP_LINE t;
    if (!t.make(srf, nd, direction)) return 0;
    KV_CONIC_PROP rec;
    // The type is cleared first because the call's own result is not looked at; a record left
    // untouched then reads as type 0.
    rec.type = 0;
    kv_conic_prop(&t.line.bs, &rec);
    return rec.type;
}

KV_SNODE* line_end(KV_SNODE* nd, int direction)
{
    if (direction == 1)
        while (nd && nd->unext) nd = nd->unext;
    else
        while (nd && nd->vnext) nd = nd->vnext;
    return nd;
}

// Every straight line of the net along the direction (one through each
// node of the other line through node0) has its inner control points on
// the segment between its ends, and, when vec is given, runs by vec: knots
// inserted along a ruling leave the shape as it was.
bool straight_rulings(KV_SURFACE* srf, int direction, const double* vec)
{
    for (KV_SNODE* x = srf->node0; x; x = direction == 1 ? x->vnext : x->unext) {
        double P0[3], P[3], d[3], run[3];
        KV_SNODE* last = line_end(x, direction);
        if (!kv_srf_ctl_pt(srf, x, P0) || !kv_srf_ctl_pt(srf, last, P)) return false;
        kv_v_diff(P, P0, run, 3);
        // The cylinder builder passes vec, so its rulings must agree in length and direction; the
        // cone builder passes null, since a cone's rulings differ in direction.
        if (vec && kv_v_dist(run, vec, 3) > kv_tol_dist) return false;
        const double len2 = kv_v_dot(run, run, 3);
        for (KV_SNODE* y = direction == 1 ? x->unext : x->vnext; y && y != last;
             y = direction == 1 ? y->unext : y->vnext) {
            if (!kv_srf_ctl_pt(srf, y, P)) return false;
            kv_v_diff(P, P0, d, 3);
            if (!(len2 > 0.0)) {
                // A collapsed ruling (a pole): its points stay at it.
                if (kv_v_len(d, 3) > kv_tol_dist) return false;
                continue;
            }
            // s is the point's place along the ruling: with run = (0, 0, 10) and d = (0, 0, 4), s
            // = 40 / 100 = 0.4 and the subtraction leaves nothing. An s outside 0 to 1 lies beyond
            // an end, and a remainder above the tolerance is off the line.
            const double s = kv_v_dot(d, run, 3) / len2;
            if (s < -kv_eps10 || s > 1.0 + kv_eps10) return false;
            kv_v_sub_scaled(d, s, run, d, 3);
            if (kv_v_len(d, 3) > kv_tol_dist) return false;
        }
    }
    return true;
}

bool base_ok(KV_SURFACE* srf, const void* rec, int stype)
{
    return srf && rec && srf->stype == stype && srf->dim == 3 && srf->node0 && srf->noden;
}

// (x - c) with the part along the unit axis removed, normalised with a
// minimum length of the distance tolerance.
bool perp_unit(const double* x, const double* c, const double* axis, double* out)
{
    double d[3];
    kv_v_diff(x, c, d, 3);
    // The axis must have unit length for this projection to hold. A point on the axis leaves no
    // direction, and the function then returns false.
    kv_v_sub_scaled(d, kv_v_dot(d, axis, 3), axis, d, 3);
    return kv_v_unit_min(d, out, 3, kv_tol_dist) != 0;
}

bool mid_point(KV_SURFACE* srf, double* M, double* n)
{
    return kv_eval_srf_mid_normal(srf, M, n) >= 0;
}

// Unit normal of the plane through the first three control points from nd
// along the direction.
bool three_pt_normal(KV_SURFACE* srf, KV_SNODE* nd, int direction, double* n)
{
    double P[3][3];
    for (int i = 0; i < 3; ++i) {
        if (!kv_srf_ctl_pt(srf, nd, P[i])) return false;
        nd = direction == 1 ? nd->unext : nd->vnext;
    }
    double a[3], b[3], c[3];
    kv_v_diff(P[1], P[0], a, 3);
    kv_v_diff(P[2], P[1], b, 3);
    kv_v_cross(a, b, c);
    return kv_v_unit_min(c, n, 3, kv_tol_dist) != 0;
}

int key_of(int stype)
{
    switch (stype) {
    case 1:
    case 21: return KV_PROP_PLANE;
    case 2: return KV_PROP_CYLINDER;
    case 3: return KV_PROP_CONE;
    case 4: return KV_PROP_SPHERE;
    case 5: return KV_PROP_TORUS;
    case 6: return KV_PROP_REVOLVE;
    default: return 0;
    }
}

size_t size_of(int key)
{
    switch (key) {
    case KV_PROP_PLANE: return sizeof(KV_PLN_PROP);
    case KV_PROP_CYLINDER: return sizeof(KV_CYL_PROP);
    case KV_PROP_CONE: return sizeof(KV_CNE_PROP);
    case KV_PROP_SPHERE: return sizeof(KV_SPH_PROP);
    case KV_PROP_TORUS: return sizeof(KV_TOR_PROP);
    case KV_PROP_REVOLVE: return sizeof(KV_REV_PROP);
    default: return 0;
    }
}

// rec must point to the record type that key_of and size_of give for the same stype, since the
// casts here cannot check it.
int build(KV_SURFACE* srf, void* rec)
{
    switch (srf->stype) {
    case 1:
    case 21: return kv_bld_pln_prop(srf, static_cast<KV_PLN_PROP*>(rec));
    case 2: return kv_bld_cyl_prop(srf, static_cast<KV_CYL_PROP*>(rec));
    case 3: return kv_bld_cne_prop(srf, static_cast<KV_CNE_PROP*>(rec));
    case 4: return kv_bld_sph_prop(srf, static_cast<KV_SPH_PROP*>(rec));
    case 5: return kv_bld_tor_prop(srf, static_cast<KV_TOR_PROP*>(rec));
    case 6: return kv_bld_rev_prop(srf, static_cast<KV_REV_PROP*>(rec));
    default: return 0;
    }
}

void* cached(KV_SURFACE* srf)
{
    const int key = key_of(srf->stype);
    if (!key) return nullptr;
    if (void* rec = kv_prop_get(&srf->props, key)) return rec;
    const size_t size = size_of(key);
    void* rec = kv_alloc_zero(1, size);
    if (!rec) return nullptr;
    // Once kv_prop_set succeeds the list holds the record and this function no longer frees it. A
    // failure stores nothing, so the next call runs the whole check again.
    if (!build(srf, rec) || !kv_prop_set(&srf->props, rec, key, static_cast<int>(size), 0)) {
        // A failed build has already released and nulled the node arrays, so this release matters
        // only when storing the record failed.
        if (key == KV_PROP_REVOLVE) kv_rev_prop_release(static_cast<KV_REV_PROP*>(rec));
        kv_free(&rec, size);
        return nullptr;
    }
    return rec;
}

}  // namespace

// ---------------------------------------------------------------------------
// Lines and their spans.

double kv_v_max_extent(const double* lo, const double* hi, int n)
{
    double best = 0.0;
    for (int i = 0; i < n; ++i)
        if (hi[i] - lo[i] > best) best = hi[i] - lo[i];
    return best;
}

int kv_srf_line_len(KV_SURFACE* srf, int direction)
{
    if (!srf) return 0;
    KV_SNODE* nd = srf->node ? srf->node : srf->node0;
    return nd ? line_count(nd, direction) : 0;
}

int kv_srf_iso_line(KV_SURFACE* srf, KV_SNODE* node, int direction, KV_ISO_LINE* line)
{
    if (!srf || !node || !line || !line->nodes || srf->dim != 3) return -1;
    const int len = line_count(node, direction);
    const int m = direction == 1 ? srf->mu : srf->mv;
    int n = direction == 1 ? srf->nu : srf->nv;
    // A line needs m - 1 nodes before node0, n + 1 from node0 to noden, and m - 1 after. With m =
    // 2 and n = 7 that is 10 nodes, with node0 at index 1 and noden at index 8. n counts
    // zero-length spans too.
    if (len > line->count || m < 1 || n < 1 || len < n + 2 * m - 1) return -1;
    KV_NODE* nodes = line->nodes;
    KV_SNODE* s = line_start(node, direction);
    for (int i = 0; i < len; ++i, s = direction == 1 ? s->unext : s->vnext) {
        // Control points and knots are shared by pointer and only the links are new, so the view
        // must not outlive the net.
        nodes[i].Pw = s->Pw;
        nodes[i].t = direction == 1 ? s->u : s->v;
        nodes[i].prev = i > 0 ? &nodes[i - 1] : nullptr;
        nodes[i].next = i + 1 < len ? &nodes[i + 1] : nullptr;
    }
    line->count = len;
    KV_SPLINE& bs = line->bs;
    std::memset(static_cast<void*>(&bs), 0, sizeof bs);
    bs.rec = KV_SPLINE_ID;
    bs.ctype = KV_BS_CIRCLE;
    bs.dim = 3;
    bs.m = m;
    // The storage of the whole net: a line of constant weights along a
    // polynomial direction is still stored with its weights.
    bs.rat = (srf->ratu || srf->ratv) ? ((srf->ratu == -1 || srf->ratv == -1) ? -1 : 1) : 0;
    bs.form = direction == 1 ? srf->formu : srf->formv;
    KV_NODE* n0 = &nodes[m - 1];
    KV_NODE* nn = &nodes[m - 1 + n];
    // The domain runs from the first span of non-zero length to the last.
    while (n0 != nn && *n0->t == *n0->next->t) {
        // Knots 0, 0, 1, 2 from node0 on move node0 to the second 0 and lower n from 3 to 2,
        // keeping n equal to the steps between the two ends.
        n0 = n0->next;
        --n;
    }
    while (nn != n0 && *nn->t == *nn->prev->t) {
        nn = nn->prev;
        --n;
    }
    if (n0 == nn) return -1;
    bs.n = n;
    bs.node0 = n0;
    bs.noden = nn;
    bs.node = n0;
    // box and bs point into the line itself, so a KV_ISO_LINE copied byte by byte would still
    // refer to the old one.
    line->box.min = line->bmin;
    line->box.max = line->bmax;
    bs.box = &line->box;
    return kv_bs_set_box(&bs);
}

int kv_iso_line_conics(KV_ISO_LINE* line, KV_CONIC_PROP* arcs)
{
    if (!line || !arcs) return 0;
    KV_SPLINE* bs = &line->bs;
    KV_NODE* nd = bs->node0;
    int count = 0;
    // The fifth turn fills arcs[4] before the loop gives up, so arcs needs room for five records.
    // Four spans return from inside the loop on reaching noden.
    for (int i = 0; i < 5 && nd; ++i) {
        while (nd != bs->noden && nd->next && *nd->t == *nd->next->t) nd = nd->next;
        if (nd == bs->noden) return count;
        bs->node = nd;
        arcs[count].type = 0;
        arcs[count].spline = nullptr;
        kv_conic_prop(bs, &arcs[count]);
        ++count;
        nd = nd->next;
    }
    // Five spans and more are no circle of this kernel.
    return 0;
}

// ---------------------------------------------------------------------------
// The builders.

int kv_bld_pln_prop(KV_SURFACE* srf, KV_PLN_PROP* rec)
{
    if (!srf || !rec || (srf->stype != 1 && srf->stype != 21) || srf->dim != 3) return 0;
    if (kv_srf_is_prc(srf) || srf->nu != 1 || srf->nv != 1 || srf->mu != 1 || srf->mv != 1 ||
        srf->ratu || srf->ratv || !srf->node0)
        return 0;
    rec->srf = srf;
    rec->kind = 1;
    if (!kv_srf_is_planar(srf, kv_tol_dist, rec->origin, rec->N)) return 0;
    rec->flag = kv_srf_is_parallelogram(srf);
    // Stype 21 keeps no edge frame: U, V and their products are zero, and origin and N come from
    // the middle of the surface.
    if (srf->stype == 21) {
        kv_v_zero(rec->U, 3);
        kv_v_zero(rec->V, 3);
        rec->uu = rec->vv = rec->uv = rec->det = 0.0;
        return kv_eval_srf_mid_normal(srf, rec->origin, rec->N) >= 0;
    }
    KV_SNODE* n0 = srf->node0;
    double P00[3], P10[3], P01[3], P11[3];
    if (!kv_srf_ctl_pt(srf, n0, P00) || !kv_srf_ctl_pt(srf, n0->unext, P10) ||
        !kv_srf_ctl_pt(srf, n0->vnext, P01) || !n0->unext ||
        !kv_srf_ctl_pt(srf, n0->unext->vnext, P11))
        return 0;
    double U[3], V[3], N[3], a[3], b[3];
    kv_v_diff(P10, P00, U, 3);
    kv_v_diff(P01, P00, V, 3);
    // Both edges are divided by the longer one, so the cross product test does not depend on the
    // patch's size: edges of 100 and 50 at a right angle give 0.5.
    double L = std::fmax(kv_v_len(U, 3), kv_v_len(V, 3));
    if (L < kv_eps10) return 0;
    kv_v_scale(1.0 / L, U, a, 3);
    kv_v_scale(1.0 / L, V, b, 3);
    kv_v_cross(a, b, N);
    if (kv_v_len(N, 3) <= kv_tol_dist) {
        // The first corner is collapsed: the opposite corner's edges.
        kv_v_diff(P11, P01, U, 3);
        kv_v_diff(P11, P10, V, 3);
        L = std::fmax(kv_v_len(U, 3), kv_v_len(V, 3));
        if (L < kv_eps10) return 0;
        kv_v_scale(1.0 / L, U, a, 3);
        kv_v_scale(1.0 / L, V, b, 3);
        kv_v_cross(a, b, N);
        if (kv_v_len(N, 3) < kv_tol_dist) return 0;
    }
    if (!kv_v_unit(N, 3)) return 0;
    kv_v_copy(U, rec->U, 3);
    kv_v_copy(V, rec->V, 3);
    kv_v_copy(N, rec->N, 3);
    kv_v_copy(P00, rec->origin, 3);
    rec->uu = kv_v_dot(U, U, 3);
    rec->vv = kv_v_dot(V, V, 3);
    rec->uv = kv_v_dot(U, V, 3);
    // Independent edges make this negative: a unit square has 0 - 1 = -1.
    rec->det = rec->uv * rec->uv - rec->uu * rec->vv;
    return 1;
}

int kv_bld_cyl_prop(KV_SURFACE* srf, KV_CYL_PROP* rec)
{
    if (!base_ok(srf, rec, 2)) return 0;
    rec->srf = srf;
    KV_SNODE* n0 = srf->node0;
    rec->pdir = srf->mu == 1 ? 1 : 2;
    double n[3], P0[3], P1[3];
    rec->narcs =
        line_circle(srf, n0, rec->pdir == 1 ? 2 : 1, rec->arcs, rec->start, &rec->radius, n);
    if (rec->narcs == 0) return 0;
    // The far end of the ruling: knots inserted along it add rows between.
    if (!kv_srf_ctl_pt(srf, n0, P0) || !kv_srf_ctl_pt(srf, line_end(n0, rec->pdir), P1))
        return 0;
    double vec[3];
    kv_v_diff(P1, P0, vec, 3);
    rec->length = kv_v_len(vec, 3);
    if (rec->length == 0.0) return 0;
    // When the rulings share one vector, the far circle is the first one shifted by vec, so only
    // the first is measured and end is start + vec.
    if (!straight_rulings(srf, rec->pdir, vec)) return 0;
    kv_v_sum(rec->start, vec, rec->end, 3);
    kv_v_scale(1.0 / rec->length, vec, rec->axis, 3);
    double M[3], N[3], d[3], r[3];
    if (!mid_point(srf, M, N)) return 0;
    // The middle of the surface must lie half way along the axis and one radius from it. With the
    // axis along z, length 10, radius 2 and M = start + (2, 0, 5), h is 5 and r is (2, 0, 0); N =
    // (1, 0, 0) then gives orient 1, the opposite normal -1.
    kv_v_diff(M, rec->start, d, 3);
    const double h = kv_v_dot(d, rec->axis, 3);
    if (!near(h, rec->length / 2.0)) return 0;
    kv_v_sub_scaled(d, h, rec->axis, r, 3);
    if (!near(kv_v_len(r, 3), rec->radius)) return 0;
    rec->orient = orient_of(kv_v_dot(r, N, 3), rec->radius);
    return rec->orient != 0;
}

int kv_bld_cne_prop(KV_SURFACE* srf, KV_CNE_PROP* rec)
{
    if (!base_ok(srf, rec, 3)) return 0;
    rec->srf = srf;
    KV_SNODE* n0 = srf->node0;
    KV_SNODE* second;
    int dir, pole;
    // The second circle at the far end of the rulings (rows of inserted
    // knots lie between).
    if (srf->mu == 1) {
        // kind records the ruling direction and whether the ends get swapped below: 3 becomes 1
        // for rulings along u, 0 becomes 2 for rulings along v.
        rec->kind = 3;
        dir = 2;
        second = n0->unext ? line_end(n0, 1) : nullptr;
        pole = srf->poleu;
    } else {
        rec->kind = 0;
        dir = 1;
        second = n0->vnext ? line_end(n0, 2) : nullptr;
        pole = srf->polev;
    }
    if (!second) return 0;
    TEMP_LINE l1, l2;
    if (!l1.make(srf, n0, dir) || !l2.make(srf, second, dir)) return 0;
    // The line with the larger box is measured first, because the other may be collapsed to the
    // apex. Its spans are the ones kept in arcs.
    const double e1 = kv_v_max_extent(l1.line.bmin, l1.line.bmax, 3);
    const double e2 = kv_v_max_extent(l2.line.bmin, l2.line.bmax, 3);
    KV_CONIC_PROP other[5];
    if (e2 >= e1) {
        // axis holds the circle's normal only for now; the direction between the two centres
        // replaces it further down.
        rec->narcs = circle_spans(&l2.line, rec->arcs, rec->c2, &rec->r2, rec->axis);
        if (rec->narcs == 0) return 0;
        if (pole == 1) {
            rec->r1 = 0.0;
            if (!kv_srf_ctl_pt(srf, n0, rec->c1)) return 0;
        } else {
            double nn[3];
            if (!circle_spans(&l1.line, other, rec->c1, &rec->r1, nn)) return 0;
        }
    } else {
        rec->narcs = circle_spans(&l1.line, rec->arcs, rec->c1, &rec->r1, rec->axis);
        if (rec->narcs == 0) return 0;
        if (pole == 2) {
            rec->r2 = 0.0;
            if (!kv_srf_ctl_pt(srf, second, rec->c2)) return 0;
        } else {
            double nn[3];
            if (!circle_spans(&l2.line, other, rec->c2, &rec->r2, nn)) return 0;
        }
    }
    if (!straight_rulings(srf, srf->mu == 1 ? 1 : 2, nullptr)) return 0;
    double vec[3];
    kv_v_diff(rec->c2, rec->c1, vec, 3);
    rec->length = kv_v_len(vec, 3);
    if (rec->length < kv_tol_dist) return 0;
    kv_v_scale(1.0 / rec->length, vec, rec->axis, 3);
    // From here on r1 is the smaller radius and the axis points from the small end to the large
    // one, so dr is positive. Radii 3 and 1 become 1 and 3 with the axis reversed.
    if (rec->r1 > rec->r2) {
        std::swap(rec->r1, rec->r2);
        kv_v_swap(rec->c1, rec->c2, 3);
        kv_v_neg(rec->axis, rec->axis, 3);
        rec->kind = rec->kind == 3 ? 1 : 2;
    }
    if (std::fabs(rec->r2 - rec->r1) < kv_eps10) return 0;
    double M[3], N[3], d[3], r[3];
    if (!mid_point(srf, M, N)) return 0;
    kv_v_diff(M, rec->c1, d, 3);
    const double h = kv_v_dot(d, rec->axis, 3);
    if (!near(h, rec->length / 2.0)) return 0;
    kv_v_sub_scaled(d, h, rec->axis, r, 3);
    const double dr = (rec->r2 - rec->r1) / rec->length;
    // A cone's normal leans away from the radial direction by the half angle, so the mean radius
    // is multiplied by that angle's cosine. With r1 = 1, r2 = 3 and length 2, dr is 1 and e = 2 /
    // sqrt(2) = 1.414.
    const double e = ((rec->r1 + rec->r2) / 2.0) / std::sqrt(dr * dr + 1.0);
    rec->orient = orient_of(kv_v_dot(r, N, 3), e);
    return rec->orient != 0;
}

int kv_bld_sph_prop(KV_SURFACE* srf, KV_SPH_PROP* rec)
{
    if (!base_ok(srf, rec, 4)) return 0;
    rec->srf = srf;
    KV_SNODE* n0 = srf->node0;
    KV_SNODE *un, *vn;
    if (srf->polev >= 1) {
        rec->pdir = 1;
        // The u-line through n0 can be a single point at a pole, so the next row is read instead;
        // the v-line still starts at n0.
        un = n0->vnext;
        vn = n0;
    } else if (srf->poleu < 1) {
        rec->pdir = 0;
        un = vn = n0;
    } else {
        rec->pdir = 2;
        un = n0;
        vn = n0->unext;
    }
    double nu[3], nv[3];
    if (!un || !vn) return 0;
    rec->nuarcs = line_circle(srf, un, 1, rec->uarcs, rec->cu, &rec->ru, nu);
    if (rec->nuarcs == 0) return 0;
    rec->nvarcs = line_circle(srf, vn, 2, rec->varcs, rec->cv, &rec->rv, nv);
    if (rec->nvarcs == 0) return 0;
    // Without poles, both lines through n0 are circles whichever way the patch turns. The next
    // u-line settles it: if it starts with a circle too, u runs round the axis.
    if (rec->pdir == 0) rec->pdir = first_span_type(srf, n0->vnext, 1) == 3 ? 1 : 2;
    KV_SNODE* ref;
    if (rec->pdir == 1) {
        // The circle through the poles is a great circle, so its centre and radius are the
        // sphere's; the other circle supplies just the axis.
        kv_v_copy(rec->cv, rec->centre, 3);
        kv_v_copy(nu, rec->axis, 3);
        rec->radius = rec->rv;
        ref = n0->vnext;
    } else {
        kv_v_copy(rec->cu, rec->centre, 3);
        kv_v_copy(nv, rec->axis, 3);
        rec->radius = rec->ru;
        ref = n0->unext;
    }
    double R[3];
    if (!kv_srf_ctl_pt(srf, ref, R) || !perp_unit(R, rec->centre, rec->axis, rec->ref)) return 0;
    double M[3], N[3], d[3];
    if (!mid_point(srf, M, N)) return 0;
    kv_v_diff(M, rec->centre, d, 3);
    if (!near(kv_v_len(d, 3), rec->radius)) return 0;
    rec->orient = orient_of(kv_v_dot(d, N, 3), rec->radius);
    return rec->orient != 0;
}

int kv_bld_tor_prop(KV_SURFACE* srf, KV_TOR_PROP* rec)
{
    if (!base_ok(srf, rec, 5)) return 0;
    rec->srf = srf;
    KV_SNODE* n0 = srf->node0;
    double nu[3], nv[3];
    rec->nuarcs = line_circle(srf, n0, 1, rec->uarcs, rec->cu, &rec->ru, nu);
    if (rec->nuarcs == 0) return 0;
    rec->nvarcs = line_circle(srf, n0, 2, rec->varcs, rec->cv, &rec->rv, nv);
    if (rec->nvarcs == 0) return 0;
    const double *Cm, *Cn;
    // Both lines through n0 are known to be circles by now. If the next u-line starts with one
    // too, u runs round the axis and v round the tube.
    if (n0->vnext && first_span_type(srf, n0->vnext, 1) == 3) {
        rec->pdir = 1;
        kv_v_copy(nu, rec->axis, 3);
        Cm = rec->cu;
        Cn = rec->cv;
        rec->r = rec->rv;
    } else {
        rec->pdir = 2;
        kv_v_copy(nv, rec->axis, 3);
        Cm = rec->cv;
        Cn = rec->cu;
        rec->r = rec->ru;
    }
    double d[3];
    kv_v_diff(Cn, Cm, d, 3);
    // Slides from the large circle's centre along the axis to the height of the tube's centre.
    // With the axis along z, Cm = (0, 0, 1) and Cn = (5, 0, 0), the dot product is -1, so the
    // centre is the origin and R is 5.
    kv_v_add_scaled(Cm, kv_v_dot(d, rec->axis, 3), rec->axis, rec->centre, 3);
    kv_v_diff(Cn, rec->centre, rec->ref, 3);
    rec->R = kv_v_len(rec->ref, 3);
    if (rec->R < kv_tol_dist) return 0;
    kv_v_scale(1.0 / rec->R, rec->ref, rec->ref, 3);
    double M[3], N[3], dir[3], S[3], r[3];
    if (!mid_point(srf, M, N)) return 0;
    if (!perp_unit(M, rec->centre, rec->axis, dir)) return 0;
    // S is the tube's centre on M's side of the axis, and M must lie one tube radius away from it.
    kv_v_add_scaled(rec->centre, rec->R, dir, S, 3);
    kv_v_diff(M, S, r, 3);
    if (!near(kv_v_len(r, 3), rec->r)) return 0;
    rec->orient = orient_of(kv_v_dot(r, N, 3), rec->r);
    return rec->orient != 0;
}

void kv_rev_prop_release(KV_REV_PROP* rec)
{
    if (!rec) return;
    KV_ISO_LINE* lines[2] = {&rec->uline, &rec->vline};
    for (KV_ISO_LINE* l : lines) {
        // The freed size comes from count, so it must still equal the number of nodes allocated:
        // rev_build allocates by kv_srf_line_len, and kv_srf_iso_line then writes the length of
        // the line it read.
        if (l->nodes) kv_free(&l->nodes, sizeof(KV_NODE) * static_cast<size_t>(l->count));
        l->nodes = nullptr;
        l->count = 0;
    }
}

namespace {

bool alloc_line(KV_ISO_LINE* line, int count)
{
    line->nodes =
        static_cast<KV_NODE*>(kv_alloc_array(static_cast<size_t>(count), sizeof(KV_NODE)));
    line->count = line->nodes ? count : 0;
    return line->nodes != nullptr;
}

int rev_build(KV_SURFACE* srf, KV_REV_PROP* rec)
{
    rec->srf = srf;
    KV_SNODE* n0 = srf->node0;
    KV_SNODE *un, *vn;
    if (srf->polev >= 1) {
        // kind is 1 when u runs round the axis, 2 when v does, and 0 while undecided.
        rec->kind = 1;
        un = n0->vnext;
        vn = n0;
    } else if (srf->poleu < 1) {
        rec->kind = 0;
        un = vn = n0;
    } else {
        rec->kind = 2;
        un = n0;
        vn = n0->unext;
    }
    if (!un || !vn) return 0;
    if (!alloc_line(&rec->uline, kv_srf_line_len(srf, 1)) ||
        !alloc_line(&rec->vline, kv_srf_line_len(srf, 2)))
        return 0;
    if (kv_srf_iso_line(srf, un, 1, &rec->uline) != 0 ||
        kv_srf_iso_line(srf, vn, 2, &rec->vline) != 0)
        return 0;
    KV_CONIC_PROP first;
    first.type = 0;
    kv_conic_prop(&rec->uline.bs, &first);
    const bool ucircle = first.type == 3;
    first.type = 0;
    kv_conic_prop(&rec->vline.bs, &first);
    const bool vcircle = first.type == 3;
    // The measured types overrule the choice made from the poles. If neither line starts with a
    // circle, kind ends as 1 and circle_spans then refuses the u-line.
    if (!ucircle) rec->kind = 2;
    if (!vcircle) rec->kind = 1;
    if (rec->kind == 0) {
        double a[3], b[3];
        if (!three_pt_normal(srf, n0, 1, a) || !n0->vnext || !three_pt_normal(srf, n0->vnext, 1, b))
            return 0;
        // Circles round the axis lie in parallel planes, while the planes of the profiles turn
        // from one to the next. The direction whose neighbouring planes differ more is therefore
        // the profile.
        const double Du = kv_v_dist2(a, b, 3);
        if (!three_pt_normal(srf, n0, 2, a) || !n0->unext || !three_pt_normal(srf, n0->unext, 2, b))
            return 0;
        const double Dv = kv_v_dist2(a, b, 3);
        rec->kind = Dv > Du ? 1 : 2;
    }
    KV_ISO_LINE* circle = rec->kind == 1 ? &rec->uline : &rec->vline;
    rec->narcs = circle_spans(circle, rec->arcs, rec->axpt, &rec->radius, rec->axis);
    if (rec->narcs == 0) return 0;
    double R[3];
    if (!kv_srf_ctl_pt(srf, rec->kind == 1 ? n0->vnext : n0->unext, R)) return 0;
    return perp_unit(R, rec->axpt, rec->axis, rec->ref) ? 1 : 0;
}

}  // namespace

int kv_bld_rev_prop(KV_SURFACE* srf, KV_REV_PROP* rec)
{
    if (!rec) return 0;
    // Cleared before the first failure can occur, so that a release finds no stray pointers in a
    // record that was never zeroed.
    rec->uline.nodes = rec->vline.nodes = nullptr;
    rec->uline.count = rec->vline.count = 0;
    if (!base_ok(srf, rec, 6)) return 0;
    if (rev_build(srf, rec)) return 1;
    kv_rev_prop_release(rec);
    return 0;
}

// ---------------------------------------------------------------------------
// The entries.

int kv_srf_form(KV_SURFACE* srf)
{
    if (!srf || kv_srf_is_prc(srf)) return 0;
    if (!key_of(srf->stype)) return srf->stype;
    return cached(srf) ? srf->stype : 0;
}

void* kv_srf_form_rec(KV_SURFACE* srf, int* status)
{
    if (status) *status = 0;
    if (!srf) return nullptr;
    return cached(srf);
}

const KV_PLN_PROP* kv_srf_plane_rec(KV_SURFACE* srf)
{
    // An answer of 1 or 21 means the record is already cached, so the second call is just a
    // lookup.
    const int form = kv_srf_form(srf);
    return form == 1 || form == 21 ? static_cast<const KV_PLN_PROP*>(kv_srf_form_rec(srf, nullptr)) : nullptr;
}

int kv_srf_form_copy(KV_SURFACE* src, KV_SURFACE* dst)
{
    if (!src || !dst || src == dst || src->stype != dst->stype) return 0;
    const int key = key_of(src->stype);
    // A revolution's record owns node arrays laid over its own net.
    if (!key || key == KV_PROP_REVOLVE || kv_prop_get(&dst->props, key)) return 0;
    const void* from = kv_prop_get(&src->props, key);
    if (!from) return 0;
    const size_t size = size_of(key);
    void* rec = kv_alloc(size);
    if (!rec) return 0;
    // The byte copy carries the source's surface pointer, which is replaced by dst before the
    // record is stored.
    std::memcpy(rec, from, size);
    // Every record kept here starts with its surface.
    static_assert(offsetof(KV_PLN_PROP, srf) == 0 && offsetof(KV_CYL_PROP, srf) == 0 &&
                  offsetof(KV_CNE_PROP, srf) == 0 && offsetof(KV_SPH_PROP, srf) == 0 &&
                  offsetof(KV_TOR_PROP, srf) == 0);
    *static_cast<KV_SURFACE**>(rec) = dst;
    if (!kv_prop_set(&dst->props, rec, key, static_cast<int>(size), 0)) {
        kv_free(&rec, size);
        return 0;
    }
    return 1;
}

int kv_srf_form_fill(KV_SURFACE* srf, KV_ANL_FORM* out)
{
    if (!srf || !out) return 0;
    out->stype = srf->stype;
    if (!key_of(srf->stype)) return 0;
    if (srf->stype == 6) out->rev.uline.nodes = out->rev.vline.nodes = nullptr;
    // The address of pln is passed whichever record the stype needs, so the records in KV_ANL_FORM
    // must start at the same place.
    return build(srf, &out->pln) ? 1 : 0;
}
