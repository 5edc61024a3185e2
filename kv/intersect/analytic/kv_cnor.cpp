// kv_cnor.cpp: common normals of analytic surface pairs in closed form.
#include "kv/intersect/analytic/kv_cnor.h"

#include <cmath>
#include <initializer_list>

#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/locate/kv_pt_on_srf.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/analytic/kv_xss_util.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Codes compared with the result of kv_srf_form. PLANE and PLNQUAD both count as planes in pick,
// and the plane handlers read either through a KV_PLN_PROP record, so a new plane code must bring
// the same record type.
enum { PLANE = 1, CYLINDER = 2, CONE = 3, SPHERE = 4, TORUS = 5, PLNQUAD = 21 };

double dot(const double* a, const double* b)
{
    return kv_v_dot(a, b, 3);
}

// p + s q
void at(const double* p, double s, const double* q, double* r)
{
    kv_v_add_scaled(p, s, q, r, 3);
}

// q = unit(p); *err = 1 when p is zero.
bool unit(const double* p, double* q, int* err)
{
    // Handlers call this with p and q the same array. A zero vector raises *err, so a caller for
    // which a zero length is an ordinary case tests the length before calling.
    int f = 0;
    if (kv_v_unit_or_axis(p, q, 3, &f)) return true;
    *err = 1;
    return false;
}

// Appends the pair (x, y); *err = 1 when the heap fails.
bool put(KV_CP_LIST* lx, KV_CP_LIST* ly, const double* x, const double* y, int* err)
{
    // The two lists run in step: entry i of lx belongs to entry i of ly. A failure of the second
    // append leaves them at different lengths, which does no harm because kv_cnor_spec skips
    // record once *err is set.
    if (kv_cp_list_append(lx, x, 3) == 0 && kv_cp_list_append(ly, y, 3) == 0) return true;
    *err = 1;
    return false;
}

// The four pairs (X + sx rx d, Y + sy ry d) for sx, sy = +-1 in the order
// (+, +), (+, -), (-, +), (-, -) of (first sign, second sign) given by
// `first_x`: with 1 the first sign is X's, else Y's.
void put4(KV_CP_LIST* lx, KV_CP_LIST* ly, const double* X, double rx, const double* Y, double ry,
          const double* d, int first_x, int* err)
{
    // A line through both centres along d meets each round section at two points, which gives two
    // times two pairs. With first_x = 0 the sign of Y changes slowest: i = 1 gives sx = -1 and sy
    // = +1, with first_x = 1 it gives sx = +1 and sy = -1.
    static const int s1[4] = {1, 1, -1, -1}, s2[4] = {1, -1, 1, -1};
    for (int i = 0; i < 4 && !*err; ++i) {
        const int sx = first_x ? s1[i] : s2[i], sy = first_x ? s2[i] : s1[i];
        double x[3], y[3];
        at(X, sx * rx, d, x);
        at(Y, sy * ry, d, y);
        put(lx, ly, x, y, err);
    }
}

template <class T> const T* rec_of(KV_SURFACE* s, int* err)
{
    // The cast is unchecked, so T has to fit the form of s. The rows in pick ensure this by tying
    // each handler to the form codes of its two arguments.
    int st = 0;
    const T* r = static_cast<const T*>(kv_srf_form_rec(s, &st));
    if (!r || st) *err = 1;
    return r;
}

// The derived quantities of a cone record; sphere_rule treats a small
// radius below machine epsilon as the apex.
struct Cone {
    // V is the apex and a the axis, pointing from the apex towards the r2 end when r2 > r1. H is
    // the distance from the apex to c2, and the angle values belong to the half angle between axis
    // and generator. In the frame (u, v, w) the handlers use w as the axis direction, so a third
    // coordinate is a height above V.
    double V[3], a[3];
    double H, tan_a, sin_a, cot_a;
    double u[3], v[3], w[3];
};
bool cone_of(KV_SURFACE* s, int sphere_rule, Cone* c, int* err)
{
    const KV_CNE_PROP* r = rec_of<KV_CNE_PROP>(s, err);
    if (!r) return false;
    kv_v_zero_small(r->axis, c->a, 3);
    const double d = r->r2 - r->r1;
    if (sphere_rule && r->r1 < kv_eps) {
        c->H = r->length;
        kv_v_copy(r->c1, c->V, 3);
    } else {
        // By similar triangles the apex lies H = r2 length / (r2 - r1) behind c2, so r1 and r2
        // must differ. With r1 = 1, r2 = 3 and length = 4, H is 6, tan_a is 2 / 4 = 0.5 and cot_a
        // is 6 / 3 = 2.
        c->H = r->r2 * r->length / d;
        at(r->c2, -c->H, c->a, c->V);
    }
    kv_v_zero_small(c->V, c->V, 3);
    c->tan_a = d / r->length;
    c->sin_a = d / std::sqrt(d * d + r->length * r->length);
    c->cot_a = c->H / r->r2;
    kv_v_perp_frame(c->a, c->w, c->u, c->v);
    return true;
}

// Coordinates of p in the frame (u, v, w), components below machine
// epsilon zeroed.
void coords(const Cone& c, const double* p, double* q)
{
    // V is not subtracted here: a point must come in as its difference from V, while a direction
    // goes in as it is. world does add V, so it turns back points and not directions.
    const double t[3] = {dot(p, c.u), dot(p, c.v), dot(p, c.w)};
    kv_v_zero_small(t, q, 3);
}
// V + q in world coordinates, q in the frame.
void world(const Cone& c, const double* q, double* p)
{
    for (int i = 0; i < 3; ++i) p[i] = c.V[i] + q[0] * c.u[i] + q[1] * c.v[i] + q[2] * c.w[i];
}

// Trigonometric polynomials a(c) + b(c) s with c = cos t, s = sin t, s^2
// taken as 1 - c^2; coefficients in ascending powers of c.
struct Trig {
    double a[9] = {0};
    double b[9] = {0};
};
Trig tmul(const Trig& x, const Trig& y)
{
    Trig r;
    for (int i = 0; i < 9; ++i)
        for (int j = 0; i + j < 9; ++j) {
            // The product of two sine parts carries s^2 = 1 - c^2, so bb is added at power i + j
            // and taken off at i + j + 2. For s times s this leaves a[0] = 1 and a[2] = -1. Powers
            // above 8 are dropped; the products formed in this namespace's callers reach only
            // total degree four, so they lose nothing.
            r.a[i + j] += x.a[i] * y.a[j];
            r.b[i + j] += x.a[i] * y.b[j] + x.b[i] * y.a[j];
            const double bb = x.b[i] * y.b[j];
            r.a[i + j] += bb;
            if (i + j + 2 < 9) r.a[i + j + 2] -= bb;
        }
    return r;
}
Trig tsub(const Trig& x, const Trig& y)
{
    Trig r;
    for (int i = 0; i < 9; ++i) {
        r.a[i] = x.a[i] - y.a[i];
        r.b[i] = x.b[i] - y.b[i];
    }
    return r;
}
// p + q c + r s
Trig tlin(double p, double q, double r)
{
    Trig t;
    t.a[0] = p;
    t.a[1] = q;
    t.b[0] = r;
    return t;
}

// Roots of A s^2 + B s + Cq: a negligible A leaves the linear root, a
// negligible B with it none; |discriminant| below thr gives one root.
int quad_roots(double A, double B, double Cq, double thr, double* s)
{
    // The test for a vanishing A is relative to the other coefficients, while thr is an absolute
    // bound on the discriminant, so its effect depends on the scale of the caller's coordinates.
    // Near a double root the vertex -B / (2A) stands for both. If all three coefficients vanish
    // every s is a root, and 0 is returned. A = 1, B = -3, Cq = 2 gives a discriminant of 1 and
    // the roots 2 and 1; s needs room for two.
    if (std::fabs(A) <= 1e-12 * (std::fabs(B) + std::fabs(Cq))) {
        if (std::fabs(B) <= 1e-12 * std::fabs(Cq) || B == 0.0) return 0;
        s[0] = -Cq / B;
        return 1;
    }
    const double disc = B * B - 4 * A * Cq;
    if (disc < -thr) return 0;
    if (disc < thr) {
        s[0] = -B / (2 * A);
        return 1;
    }
    const double q = std::sqrt(disc);
    s[0] = (q - B) / (2 * A);
    s[1] = -(B + q) / (2 * A);
    return 2;
}

// Appends (x, y) as pair n of X and Y unless it repeats one of the n pairs
// before it within 1e-6 at both ends; true when appended.
bool add_pair(double* X, double* Y, int* n, const double* x, const double* y)
{
    // Both ends must agree for a repeat, since one point can be the foot of several different
    // normals. There is no bound on *n here, so callers compare it with their capacity first.
    for (int j = 0; j < *n; ++j)
        if (kv_v_dist2(X + 3 * j, x, 3) <= kv_tol_tiny && kv_v_dist2(Y + 3 * j, y, 3) <= kv_tol_tiny)
            return false;
    kv_v_copy(x, X + 3 * *n, 3);
    kv_v_copy(y, Y + 3 * *n, 3);
    ++*n;
    return true;
}

// A handler puts points of its first surface in the first list and points of its second in the
// other. It may propose points off the bounded faces, because record tests them later, and it may
// set the last argument to KV_CNOR_CONTINUUM instead of a failure code.
typedef void (*Handler)(KV_SURFACE*, KV_SURFACE*, KV_CP_LIST*, KV_CP_LIST*, int*);

// The table row for forms (fa, fb): the handler and whether B goes first.
Handler pick(int fa, int fb, bool* b_first)
{
    auto pl = [](int f) { return f == PLANE || f == PLNQUAD; };
    struct Row {
        int x;  // -1: a plane of either code
        int y;
        Handler h;
    };
    // Each unordered pair of forms has one row, and a match in the reverse order sets b_first. A
    // cylinder as A with a torus as B matches the torus-cylinder row that way. Two planes, or a
    // plane with a cylinder or cone, match no row and give a null handler.
    static const Row rows[] = {
        {TORUS, TORUS, kv_cnor_tor_tor},       {TORUS, CYLINDER, kv_cnor_tor_cyl},
        {TORUS, CONE, kv_cnor_tor_cne},        {TORUS, SPHERE, kv_cnor_tor_sph},
        {TORUS, -1, kv_cnor_tor_pln},          {SPHERE, -1, kv_cnor_sph_pln},
        {SPHERE, SPHERE, kv_cnor_sph_sph},     {SPHERE, CYLINDER, kv_cnor_sph_cyl},
        {CYLINDER, CYLINDER, kv_cnor_cyl_cyl}, {SPHERE, CONE, kv_cnor_sph_cne},
        {CYLINDER, CONE, kv_cnor_cyl_cne},     {CONE, CONE, kv_cnor_cne_cne},
    };
    auto match = [&](int want, int f) { return want == -1 ? pl(f) : want == f; };
    for (const Row& r : rows) {
        if (match(r.x, fa) && match(r.y, fb)) {
            *b_first = false;
            return r.h;
        }
        if (match(r.x, fb) && match(r.y, fa)) {
            *b_first = true;
            return r.h;
        }
    }
    return nullptr;
}

// Keeps the pairs whose points lie on A and on B.
void record(KV_SSI_WORK* work, KV_CP_LIST* la, KV_CP_LIST* lb, int* ids, int* err)
{
    KV_SSI_CNLIST* hold = work->cnlist;
    KV_CPOINT* pa = la->cp1;
    KV_CPOINT* pb = lb->cp1;
    // The handlers work on unbounded shapes, such as the whole axis line or both halves of a cone,
    // and try several signs or directions at once. This loop is what reduces their candidates to
    // real pairs on the two faces.
    for (int i = 0; i < la->n && pa && pb; ++i, pa = pa->next, pb = pb->next) {
        double uva[2] = {0, 0}, uvb[2] = {0, 0};
        int st = 0;
        const int on_a = kv_pt_on_srf(work->srfA, pa->P, uva, uva + 1, 1e-7, &st);
        // B is tested only after A has accepted its point, so on_b = 0 also stands for a point off
        // A or a failed test. The status must be read before on_b, or a failure would pass for a
        // plain miss.
        const int on_b = !st && on_a ? kv_pt_on_srf(work->srfB, pb->P, uvb, uvb + 1, 1e-7, &st) : 0;
        if (st) {
            *err = st;
            return;
        }
        if (!on_b) continue;
        double X[3], nA[3], nB[3], d[3], x[3];
        // X is scratch and the second call overwrites it; the points stored are those of the
        // lists, and only the normals are taken from here.
        kv_eval_srf_pt_normal(uva[0], uva[1], work->srfA, X, nA);
        kv_eval_srf_pt_normal(uvb[0], uvb[1], work->srfB, X, nB);
        // Both points on their surfaces is not enough where a handler pairs
        // a direction with an axis point off its meridian plane: the
        // segment must also run along the normal.
        kv_v_diff(pb->P, pa->P, d, 3);
        // With a unit normal the length of d x nA is the sideways distance of B's point from A's
        // normal line, so the bound is a length and not an angle. Touching points give d = 0 and
        // pass whatever their normals are.
        kv_v_cross(d, nA, x);
        if (kv_v_len(x, 3) > kv_tol_dist) continue;
        // The number is raised only once the point exists, so ids stay consecutive over dropped
        // candidates. The list head is set from the first point built and is left alone after
        // that.
        KV_SSI_CNPT* p = kv_bld_ssi_cnpt(hold->cnpts, 0, *ids + 1, pa->P, pb->P, nA, nB, uva, uvb,
                                         uva, uvb);
        if (!p) {
            *err = 1;
            return;
        }
        if (!hold->cnpts) hold->cnpts = p;
        ++*ids;
    }
}

}  // namespace

void kv_pqd_set(void* p1, void* p2, void* p3, void* p4, void* p5, void* p6, void* p7, void* p8,
                void* p9, KV_PQD* rec)
{
    // Only the nine addresses are stored, in argument order, so whatever they point at has to live
    // as long as rec is used.
    void* const p[9] = {p1, p2, p3, p4, p5, p6, p7, p8, p9};
    for (int i = 0; i < 9; ++i) rec->p[i] = p[i];
}

void kv_cnor_spec(KV_SSI_WORK* work, int* ids, int* err)
{
    // The state makes this a one-time step. It is set to 1 before the handler is chosen, so a pair
    // without a handler, or one that failed, is not tried again. It becomes -1 when the common
    // normals form a continuum, which also blocks a second run.
    if (!work || !work->cnlist || work->cnlist->state != 0) return;
    work->cnlist->state = 1;
    bool b_first = false;
    Handler h = pick(kv_srf_form(work->srfA), kv_srf_form(work->srfB), &b_first);
    if (!h) return;
    KV_CP_LIST* la = kv_bld_cp_list(nullptr, nullptr, 0, 3);
    KV_CP_LIST* lb = kv_bld_cp_list(nullptr, nullptr, 0, 3);
    if (!la || !lb) {
        *err = 1;
    } else {
        // Surfaces and lists are swapped together. The handler sees the order its row demands,
        // while la still holds the points of A and lb those of B, as record expects.
        if (b_first)
            h(work->srfB, work->srfA, lb, la, err);
        else
            h(work->srfA, work->srfB, la, lb, err);
        // A continuum is an answer and not a failure: the code is cleared before the caller sees
        // it, pairs already listed are discarded, and the state tells the caller to search in
        // another way.
        if (*err == KV_CNOR_CONTINUUM) {
            *err = 0;
            work->cnlist->state = -1;
        } else if (!*err) {
            record(work, la, lb, ids, err);
        }
    }
    kv_cp_list_free(&la);
    kv_cp_list_free(&lb);
}

void kv_cnor_sph_pln(KV_SURFACE* X, KV_SURFACE* Y, KV_CP_LIST* lx, KV_CP_LIST* ly, int* err)
{
    const KV_SPH_PROP* s = rec_of<KV_SPH_PROP>(X, err);
    const KV_PLN_PROP* p = s ? rec_of<KV_PLN_PROP>(Y, err) : nullptr;
    if (!p) return;
    double F[3], x[3];
    // F is the foot of the centre on the plane, reached by the signed distance along the unit
    // normal, and both ends of the sphere's diameter along N pair with it. For centre (0, 0, 5),
    // radius 2 and the plane z = 0 the distance is -5, F is the origin and the sphere points have
    // z = 7 and z = 3.
    at(s->centre, kv_v_difdot(p->origin, s->centre, p->N, 3), p->N, F);
    for (int sg : {1, -1}) {
        at(s->centre, sg * s->radius, p->N, x);
        if (!put(lx, ly, x, F, err)) return;
    }
}

void kv_cnor_sph_sph(KV_SURFACE* X, KV_SURFACE* Y, KV_CP_LIST* lx, KV_CP_LIST* ly, int* err)
{
    const KV_SPH_PROP* a = rec_of<KV_SPH_PROP>(X, err);
    const KV_SPH_PROP* b = a ? rec_of<KV_SPH_PROP>(Y, err) : nullptr;
    // Concentric spheres share every radius as a normal, so no single direction exists and no pair
    // is given. Otherwise d runs from b to a. With a at x = 10, radius 1, and b at x = 0, radius
    // 2, the pairs in x are (11, 2), (9, 2), (11, -2) and (9, -2).
    if (!b || kv_v_dist(a->centre, b->centre, 3) <= kv_tol_dist) return;
    double d[3];
    kv_v_diff(a->centre, b->centre, d, 3);
    if (!unit(d, d, err)) return;
    put4(lx, ly, a->centre, a->radius, b->centre, b->radius, d, 0, err);
}

void kv_cnor_sph_cyl(KV_SURFACE* X, KV_SURFACE* Y, KV_CP_LIST* lx, KV_CP_LIST* ly, int* err)
{
    const KV_SPH_PROP* s = rec_of<KV_SPH_PROP>(X, err);
    const KV_CYL_PROP* c = s ? rec_of<KV_CYL_PROP>(Y, err) : nullptr;
    if (!c) return;
    double F[3], d[3];
    // F is the foot on the endless axis line and may lie beyond the cylinder's ends. A centre on
    // the axis has no single radial direction and leaves the lists empty without an error, because
    // the length test comes before unit.
    at(c->start, kv_v_difdot(s->centre, c->start, c->axis, 3), c->axis, F);
    kv_v_diff(s->centre, F, d, 3);
    if (kv_v_len(d, 3) <= 1e-6 || !unit(d, d, err)) return;
    put4(lx, ly, s->centre, s->radius, F, c->radius, d, 0, err);
}

void kv_cnor_sph_cne(KV_SURFACE* X, KV_SURFACE* Y, KV_CP_LIST* lx, KV_CP_LIST* ly, int* err)
{
    const KV_SPH_PROP* s = rec_of<KV_SPH_PROP>(X, err);
    Cone c;
    if (!s || !cone_of(Y, 1, &c, err)) return;
    const double k = c.tan_a;
    const double m = kv_v_difdot(s->centre, c.V, c.a, 3);
    double F[3];
    at(c.V, m, c.a, F);
    // In the meridian plane through the centre, the normals to the two generators meet the axis at
    // heights m + f1 and m - f1. With tan_a = 0.75, m = 10 and a centre 4 from the axis, f1 is 3
    // and the heights are 13 and 7.
    const double f1 = k * kv_v_dist(s->centre, F, 3);
    // A centre on the axis: every meridian holds common normals, and where
    // the two touch along a circle the march needs the general search's
    // points on it.
    if (kv_v_dist(s->centre, F, 3) < 1e-6) {
        *err = KV_CNOR_CONTINUUM;
        return;
    }
    for (int sg : {1, -1}) {
        double Xq[3], d[3], K[3], x[3];
        at(c.V, m + sg * f1, c.a, Xq);
        kv_v_diff(s->centre, Xq, d, 3);
        if (!unit(d, d, err)) return;
        // An axis point at height h is h sin_a away from a generator. For sg = 1, d points to the
        // near generator; for sg = -1 the foot lies on the opposite side, hence the minus. At
        // heights 13 and 7 with sin_a = 0.6 the steps are 7.8 along d and 4.2 against it.
        at(Xq, sg * (m + sg * f1) * c.sin_a, d, K);
        for (int t : {1, -1}) {
            at(s->centre, t * s->radius, d, x);
            if (!put(lx, ly, x, K, err)) return;
        }
    }
}

int kv_cnor_line_line(const double* P1, const double* a1, const double* P2, const double* a2,
                      double* X1, double* X2)
{
    const double b = dot(a1, a2);
    // For unit directions c is the squared sine of the angle between the lines, so 1e-10 means
    // about 1e-5 radian. Nearly parallel lines have a whole family of common normals and return 0
    // with X1 and X2 unwritten.
    const double c = 1 - b * b;
    if (std::fabs(c) < 1e-10) return 0;
    double w[3], d[3];
    kv_v_diff(P2, P1, w, 3);
    // Both parameters come from requiring X1 - X2 to be perpendicular to both lines. The x axis
    // and a line through (3, 4, 5) along y give s = 3 and t = -4, so X1 = (3, 0, 0) and X2 = (3,
    // 0, 5). The final test measures the residual, and a 0 from it comes after both points were
    // written.
    const double s = (dot(w, a1) - b * dot(w, a2)) / c;
    const double t = s * b - dot(w, a2);
    at(P1, s, a1, X1);
    at(P2, t, a2, X2);
    kv_v_diff(X1, X2, d, 3);
    return std::fabs(dot(d, a1)) < 1e-7 && std::fabs(dot(d, a2)) < 1e-7;
}

void kv_cnor_cyl_cyl(KV_SURFACE* X, KV_SURFACE* Y, KV_CP_LIST* lx, KV_CP_LIST* ly, int* err)
{
    const KV_CYL_PROP* a = rec_of<KV_CYL_PROP>(X, err);
    const KV_CYL_PROP* b = a ? rec_of<KV_CYL_PROP>(Y, err) : nullptr;
    double P1[3], P2[3], n[3];
    if (!b || !kv_cnor_line_line(a->start, a->axis, b->start, b->axis, P1, P2)) return;
    // The direction comes from the axes and not from P1 - P2, which vanishes when the axes cross.
    // Parallel axes have already left through kv_cnor_line_line, so n is not zero here.
    kv_v_cross(a->axis, b->axis, n);
    if (!unit(n, n, err)) return;
    put4(lx, ly, P1, a->radius, P2, b->radius, n, 1, err);
}

void kv_cnor_tor_pln(KV_SURFACE* X, KV_SURFACE* Y, KV_CP_LIST* lx, KV_CP_LIST* ly, int* err)
{
    const KV_TOR_PROP* t = rec_of<KV_TOR_PROP>(X, err);
    const KV_PLN_PROP* p = t ? rec_of<KV_PLN_PROP>(Y, err) : nullptr;
    if (!p) return;
    double d[3];
    // d is the part of N in the plane of the spine circle, the circle of radius R about the
    // centre. At the two spine points along +d and -d the spine tangent is perpendicular to N, as
    // a common normal needs. When N is parallel to the torus axis every spine point qualifies, and
    // no pair is given.
    at(p->N, -dot(p->N, t->axis), t->axis, d);
    const double l = kv_v_len(d, 3);
    if (l < 1e-12) return;
    for (int sg : {1, -1}) {
        double S[3], F[3], x[3];
        // For a torus at the origin about z with R = 5, r = 1 and the plane x = 10, S is at x = 5
        // and then -5. Both have their foot at x = 10, and the tube points are at x = 6, 4, -4 and
        // -6.
        at(t->centre, sg * t->R / l, d, S);
        at(S, -kv_v_difdot(S, p->origin, p->N, 3), p->N, F);
        for (int r : {1, -1}) {
            at(S, r * t->r, p->N, x);
            if (!put(lx, ly, x, F, err)) return;
        }
    }
}

void kv_cnor_tor_sph(KV_SURFACE* X, KV_SURFACE* Y, KV_CP_LIST* lx, KV_CP_LIST* ly, int* err)
{
    const KV_TOR_PROP* t = rec_of<KV_TOR_PROP>(X, err);
    const KV_SPH_PROP* s = t ? rec_of<KV_SPH_PROP>(Y, err) : nullptr;
    if (!s) return;
    double p[3];
    kv_v_diff(s->centre, t->centre, p, 3);
    // Dropping the axial part leaves the direction in the spine plane towards the sphere centre;
    // along it lie the nearest and the farthest spine point. For a sphere centre on the torus axis
    // all spine points are equally far, and no pair is given.
    at(p, -dot(p, t->axis), t->axis, p);
    const double l = kv_v_len(p, 3);
    if (l < 1e-12) return;
    for (int sg : {1, -1}) {
        double S[3], d[3];
        at(t->centre, sg * t->R / l, p, S);
        kv_v_diff(S, s->centre, d, 3);
        if (!unit(d, d, err)) return;
        put4(lx, ly, S, t->r, s->centre, s->radius, d, 1, err);
        if (*err) return;
    }
}

int kv_cnor_circ_line(const double* C, const double* a, double R, const double* P0,
                      const double* l, double* ang, double* S, double* L, int cap)
{
    double w0[3], u[3], w[3], D[3];
    kv_v_perp_frame(a, w0, u, w);
    kv_v_diff(P0, C, D, 3);
    const double cu = dot(u, l), cw = dot(w, l), dd = dot(D, l), du = dot(u, D), dw = dot(w, D);
    // With S(t) on the circle and its foot on the line, the vector between them must be
    // perpendicular to the circle's tangent. Written out and divided by R, with s^2 replaced by 1
    // - c^2, that condition is A(c) + B(c) s = 0, of degree two in c and one in the factor of s.
    const double A[3] = {R * cu * cw, dd * cw - dw, -2 * R * cu * cw};
    const double B[2] = {du - dd * cu, R * (cu * cu - cw * cw)};
    double t[16];
    const int nt = kv_trig_poly_roots(A, 2, B, 1, t);
    int n = 0;
    for (int i = 0; i < nt && n < cap; ++i) {
        const double c = std::cos(t[i]), s = std::sin(t[i]);
        double Sp[3], Sd[3], Lp[3], d[3];
        kv_v_comb3(R * c, u, R * s, w, 1.0, C, Sp, 3);
        kv_v_comb2(-R * s, u, R * c, w, Sd, 3);
        at(P0, kv_v_difdot(Sp, P0, l, 3), l, Lp);
        kv_v_diff(Sp, Lp, d, 3);
        // Each root is checked again on the points themselves, against the tangent and the line.
        // Sd has length R, so the first bound tightens as the circle grows.
        if (std::fabs(dot(d, Sd)) >= 1e-7 || std::fabs(dot(d, l)) >= 1e-7) continue;
        // The angle is written before add_pair decides. If the pair is a repeat n does not move,
        // and the next accepted root overwrites this slot, so ang stays in step with S and L.
        ang[n] = t[i];
        add_pair(S, L, &n, Sp, Lp);
    }
    return n;
}

void kv_cnor_tor_cyl(KV_SURFACE* X, KV_SURFACE* Y, KV_CP_LIST* lx, KV_CP_LIST* ly, int* err)
{
    const KV_TOR_PROP* t = rec_of<KV_TOR_PROP>(X, err);
    const KV_CYL_PROP* c = t ? rec_of<KV_CYL_PROP>(Y, err) : nullptr;
    if (!c) return;
    double ang[KV_CNOR_MAX_PAIRS], S[3 * KV_CNOR_MAX_PAIRS], L[3 * KV_CNOR_MAX_PAIRS];
    const int n = kv_cnor_circ_line(t->centre, t->axis, t->R, c->start, c->axis, ang, S, L,
                                    KV_CNOR_MAX_PAIRS);
    for (int i = 0; i < n && !*err; ++i) {
        double d[3];
        kv_v_diff(S + 3 * i, L + 3 * i, d, 3);
        // Where the spine crosses the cylinder axis, S - L gives no direction, and the radius from
        // the torus centre is tried instead. It is normal to the spine but need not be normal to
        // the cylinder, which is left to the test in record.
        if (kv_v_len(d, 3) <= 1e-6) kv_v_diff(S + 3 * i, t->centre, d, 3);
        if (!unit(d, d, err)) return;
        put4(lx, ly, S + 3 * i, t->r, L + 3 * i, c->radius, d, 1, err);
    }
}

int kv_cnor_circ_circ(const double* CA, const double* aA, double RA, const double* CB,
                      const double* aB, double RB, double* PA, double* PB, int cap, int* err)
{
    double e1[3], e2A[3], e2B[3], x[3];
    kv_v_cross(aA, aB, x);
    // e1 is the direction common to both circle planes, and e2A and e2B complete a basis in each
    // plane. For parallel planes any e1 in them will do, so one frame serves both circles; x then
    // only receives the axis that kv_v_perp_frame returns.
    if (kv_v_len(x, 3) > 1e-7) {
        if (!unit(x, e1, err)) return 0;
        kv_v_cross(aA, e1, x);
        if (!unit(x, e2A, err)) return 0;
        kv_v_cross(aB, e1, x);
        if (!unit(x, e2B, err)) return 0;
    } else {
        kv_v_perp_frame(aA, x, e1, e2A);
        kv_v_copy(e2A, e2B, 3);
    }
    double D[3];
    kv_v_diff(CB, CA, D, 3);
    const double d1 = dot(e1, D), pA = dot(e2A, D), dB2 = dot(D, e2B), g = dot(e2A, e2B);
    // Q = d1 + RB c, P = pA + RB g s; the point of A along (Q, P) is joined
    // to B(t) at right angles to B'(t) when (dB2 c - d1 s) rho = RA (P g c -
    // Q s), rho = |(Q, P)|; squared: L^2 (Q^2 + P^2) - RA^2 M^2 = 0.
    const Trig Q = tlin(d1, RB, 0), P = tlin(pA, 0, RB * g), Lt = tlin(0, dB2, -d1);
    const Trig M = tsub(tmul(P, tlin(0, g, 0)), tmul(Q, tlin(0, 0, 1)));
    const Trig rho2 = tmul(Q, Q);
    Trig qq = rho2;
    const Trig pp = tmul(P, P);
    for (int i = 0; i < 9; ++i) {
        qq.a[i] += pp.a[i];
        qq.b[i] += pp.b[i];
    }
    // Squaring removes the root in rho but also admits angles where the two sides have opposite
    // signs, so the zeros of E are only candidates. E has total degree four, hence powers up to 4
    // without the sine and 3 with it, and at most eight zeros in a turn unless it vanishes
    // throughout.
    Trig E = tsub(tmul(tmul(Lt, Lt), qq), tmul(tlin(RA * RA, 0, 0), tmul(M, M)));
    double t[16];
    const int nt = kv_trig_poly_roots(E.a, 4, E.b, 3, t);
    int n = 0;
    for (int i = 0; i < nt; ++i) {
        const double c = std::cos(t[i]), s = std::sin(t[i]);
        const double q = d1 + RB * c, p = pA + RB * g * s;
        double Bp[3], Bd[3];
        kv_v_comb3(RB * c, e1, RB * s, e2B, 1.0, CB, Bp, 3);
        kv_v_comb2(-RB * s, e1, RB * c, e2B, Bd, 3);
        const double rho = std::hypot(q, p);
        // Here B(t) lies on the axis of circle A, all of A is equally far away, and no direction
        // can be formed by dividing by rho.
        if (rho == 0.0) continue;
        // The nearest point of A and the one opposite it are k = 0 and k = 3; the mirrored signs
        // are tried as well and stand or fall by the test on both tangents. When p or q is about
        // zero, a mirrored choice repeats the first one and is skipped.
        const double sw[4][2] = {{q, p}, {q, -p}, {-q, p}, {-q, -p}};
        for (int k = 0; k < 4; ++k) {
            if ((k == 1 && std::fabs(p) <= 1e-7) || (k == 2 && std::fabs(q) <= 1e-7)) continue;
            double Ap[3], Ad[3], d[3];
            kv_v_comb3(RA * sw[k][0] / rho, e1, RA * sw[k][1] / rho, e2A, 1.0, CA, Ap, 3);
            kv_v_comb2(-sw[k][1] / rho, e1, sw[k][0] / rho, e2A, Ad, 3);
            kv_v_diff(Ap, Bp, d, 3);
            // Ad is a unit tangent and is multiplied by RA, while Bd already has length RB, so
            // both circles are measured in the same way.
            if (std::fabs(dot(d, Ad)) * RA >= 1e-7 || std::fabs(dot(d, Bd)) >= 1e-7) continue;
            if (n == cap) return n;
            add_pair(PA, PB, &n, Ap, Bp);
        }
    }
    return n;
}

void kv_cnor_tor_tor(KV_SURFACE* X, KV_SURFACE* Y, KV_CP_LIST* lx, KV_CP_LIST* ly, int* err)
{
    const KV_TOR_PROP* a = rec_of<KV_TOR_PROP>(X, err);
    const KV_TOR_PROP* b = a ? rec_of<KV_TOR_PROP>(Y, err) : nullptr;
    if (!b) return;
    double PA[3 * KV_CNOR_MAX_PAIRS], PB[3 * KV_CNOR_MAX_PAIRS];
    const int n = kv_cnor_circ_circ(a->centre, a->axis, a->R, b->centre, b->axis, b->R, PA, PB,
                                    KV_CNOR_MAX_PAIRS, err);
    for (int i = 0; i < n && !*err; ++i) {
        const double* pa = PA + 3 * i;
        const double* pb = PB + 3 * i;
        double d[3];
        kv_v_diff(pa, pb, d, 3);
        // Where the two spines meet, a common normal must be perpendicular to both spine tangents,
        // so their cross product replaces the zero difference. The tangents come from radius x
        // axis. If they are parallel too, no single direction is left and the point is passed
        // over.
        if (kv_v_len(d, 3) <= 1e-6) {
            double ta[3], tb[3], x[3];
            kv_v_diff(a->centre, pa, x, 3);
            kv_v_cross(x, a->axis, ta);
            kv_v_diff(b->centre, pb, x, 3);
            kv_v_cross(x, b->axis, tb);
            kv_v_cross(ta, tb, d);
            if (kv_v_len(d, 3) <= 1e-6) continue;
        }
        if (!unit(d, d, err)) return;
        put4(lx, ly, pa, a->r, pb, b->r, d, 1, err);
    }
}

int kv_cnor_tor_cne_pts(const double* c, const double* a, double k, double* S, double* T)
{
    double w[3], e1[3], e2[3];
    kv_v_perp_frame(a, w, e1, e2);
    // S = c + cos t e1 + sin t e2, S' = -sin t e1 + cos t e2.
    Trig Sx = tlin(c[0], e1[0], e2[0]), Sy = tlin(c[1], e1[1], e2[1]);
    const Trig Dx = tlin(0, e2[0], -e1[0]), Dy = tlin(0, e2[1], -e1[1]), Dz = tlin(0, e2[2], -e1[2]);
    // c and a are in the cone's frame with the apex at the origin, the circle has radius one and k
    // is the cotangent of the half angle. A cone normal through S meets the axis rho / k above or
    // below S, so it is perpendicular to the tangent when k sd = rho Dz or k sd = -rho Dz.
    // Squaring covers both signs and gives E.
    Trig sd = tmul(Sx, Dx);
    const Trig sy = tmul(Sy, Dy);
    for (int i = 0; i < 9; ++i) {
        sd.a[i] += sy.a[i];
        sd.b[i] += sy.b[i];
    }
    Trig r2 = tmul(Sx, Sx);
    const Trig yy = tmul(Sy, Sy);
    for (int i = 0; i < 9; ++i) {
        r2.a[i] += yy.a[i];
        r2.b[i] += yy.b[i];
    }
    const Trig E = tsub(tmul(tlin(k * k, 0, 0), tmul(sd, sd)), tmul(r2, tmul(Dz, Dz)));
    double t[16];
    const int nt = kv_trig_poly_roots(E.a, 4, E.b, 3, t);
    int n = 0;
    for (int i = 0; i < nt; ++i) {
        const double cs = std::cos(t[i]), sn = std::sin(t[i]);
        double P[3], D[3];
        kv_v_comb3(cs, e1, sn, e2, 1.0, c, P, 3);
        kv_v_comb2(-sn, e1, cs, e2, D, 3);
        const double rho = std::hypot(P[0], P[1]);
        bool ok = false;
        // Either sign will do, because the caller builds the foot for both generators itself. No
        // repeats are removed, and S and T need three doubles for every root, which is why the
        // caller gives them 48 for 16 roots.
        for (int sg : {1, -1}) {
            const double d[3] = {P[0], P[1], P[2] - (P[2] + sg * rho / k)};
            if (std::fabs(dot(d, D)) < 1e-6) ok = true;
        }
        if (!ok) continue;
        kv_v_copy(P, S + 3 * n, 3);
        kv_v_copy(D, T + 3 * n, 3);
        ++n;
    }
    return n;
}

void kv_cnor_tor_cne(KV_SURFACE* X, KV_SURFACE* Y, KV_CP_LIST* lx, KV_CP_LIST* ly, int* err)
{
    const KV_TOR_PROP* t = rec_of<KV_TOR_PROP>(X, err);
    Cone c;
    if (!t || !cone_of(Y, 0, &c, err)) return;
    const double R = t->R, r = t->r;
    double cc[3], aa[3], x[3];
    kv_v_diff(t->centre, c.V, x, 3);
    coords(c, x, cc);
    // Dividing by R turns the spine into a unit circle, so the fixed tolerances of
    // kv_cnor_tor_cne_pts do not depend on the size of the torus. Angles are unaffected, so cot_a
    // goes in unchanged, and the results are multiplied by R below.
    kv_v_scale(1.0 / R, cc, cc, 3);
    coords(c, t->axis, aa);
    double S[48], T[48];
    const int n = kv_cnor_tor_cne_pts(cc, aa, c.cot_a, S, T);
    for (int i = 0; i < n && !*err; ++i) {
        double q[3], P[3];
        kv_v_scale(R, S + 3 * i, q, 3);
        world(c, q, P);
        // A is the spine point's distance from the cone axis times tan_a, the height between it
        // and the two axis points where cone normals through it arrive. It vanishes just when P is
        // on the axis, and then P and Q1 coincide and the branch below the continue takes over.
        const double A = std::hypot(q[0], q[1]) / c.cot_a;
        double Q1[3], Q2[3], nn[3], K[3];
        at(c.V, q[2] + A, c.w, Q1);
        const double e1 = kv_v_dist(Q1, c.V, 3) * c.sin_a;
        if (kv_v_dist(P, Q1, 3) >= 1e-6) {
            kv_v_diff(P, Q1, nn, 3);
            if (!unit(nn, nn, err)) return;
            at(Q1, e1, nn, K);
            for (int sg : {-1, 1}) {
                at(P, sg * r, nn, x);
                if (!put(lx, ly, x, K, err)) return;
            }
            at(c.V, q[2] - A, c.w, Q2);
            const double e2 = kv_v_dist(Q2, c.V, 3) * c.sin_a;
            if (kv_v_dist(P, Q2, 3) >= 1e-6) {
                kv_v_diff(P, Q2, nn, 3);
                if (!unit(nn, nn, err)) return;
                // The second axis point belongs to the generator on the far side, so the foot is
                // reached against nn, as with sg = -1 in kv_cnor_sph_cne.
                at(Q2, -e2, nn, K);
                for (int sg : {-1, 1}) {
                    at(P, sg * r, nn, x);
                    if (!put(lx, ly, x, K, err)) return;
                }
            }
            continue;
        }
        // The spine point on the cone's axis: the normals tilted about it.
        double o[3], y[3];
        // x is the spine tangent, and o is perpendicular to both it and the cone axis. Tilting o
        // by tan_a along the axis gives the slope of a cone normal. Both tilts and both senses are
        // proposed, eight pairs in all, and record keeps those that fit. A spine tangent along the
        // cone axis leaves o undefined and gives nothing.
        kv_v_diff(P, t->centre, y, 3);
        kv_v_cross(y, t->axis, x);
        kv_v_cross(x, c.w, o);
        if (kv_v_len(o, 3) < 1e-6) continue;
        kv_v_unit(o, 3);
        for (int sg : {1, -1}) {
            at(o, sg * c.tan_a, c.a, nn);
            if (kv_v_len(nn, 3) < 1e-6) continue;
            kv_v_unit(nn, 3);
            for (int tau : {1, -1}) {
                at(Q1, tau * e1, nn, K);
                for (int s2 : {-1, 1}) {
                    at(P, s2 * r, nn, x);
                    if (!put(lx, ly, x, K, err)) return;
                }
            }
        }
    }
}

int kv_cnor_cyl_cne_dirs(const double* e, double s, double* N)
{
    double w0[3], u[3], v[3];
    kv_v_perp_frame(e, w0, u, v);
    // f is the squared sine of the angle between the two axes, so parallel axes return 0. The rows
    // are vectors perpendicular to e whose height component is s or -s, the slope of a cone
    // normal. For e = (1, 0, 0) and s = 0.6, h is 0.8 and the four are (0, +-0.8, +-0.6). When f <
    // s * s no such unit vector exists; fabs keeps the root defined, and the choice is left to
    // record.
    const double f = u[2] * u[2] + v[2] * v[2];
    if (f < kv_eps10) return 0;
    const double h = std::sqrt(std::fabs(f - s * s));
    const double k[4][2] = {{u[2] * s + h * v[2], v[2] * s - h * u[2]},
                            {u[2] * s - h * v[2], v[2] * s + h * u[2]},
                            {h * v[2] - s * u[2], -(s * v[2] + h * u[2])},
                            {-(h * v[2] + s * u[2]), h * u[2] - s * v[2]}};
    for (int i = 0; i < 4; ++i) kv_v_comb2(k[i][0] / f, u, k[i][1] / f, v, N + 3 * i, 3);
    return 4;
}

int kv_cnor_cyl_cne_axis_pts(const double* D, const double* e, double k, double* P)
{
    const double g = e[0] * e[0] + e[1] * e[1], o = e[0] * D[0] + e[1] * D[1];
    // For a point M = D + s e on the cylinder axis, a cone normal through M is perpendicular to e
    // when k (Mx ex + My ey) = +-ez rho, with rho the distance of M from the cone axis. Squared,
    // this is a quadratic in s whose first two coefficients share the factor U.
    const double U = k * k * g - e[2] * e[2];
    double s[2];
    const int n = quad_roots(g * U, 2 * o * U, k * k * o * o - e[2] * e[2] * (D[0] * D[0] + D[1] * D[1]),
                             1e-8, s);
    for (int i = 0; i < n; ++i) at(D, s[i], e, P + 3 * i);
    return n;
}

void kv_cnor_cyl_cne(KV_SURFACE* X, KV_SURFACE* Y, KV_CP_LIST* lx, KV_CP_LIST* ly, int* err)
{
    const KV_CYL_PROP* cy = rec_of<KV_CYL_PROP>(X, err);
    Cone c;
    if (!cy || !cone_of(Y, 0, &c, err)) return;
    const double rc = cy->radius;
    double D[3], e[3], x[3];
    kv_v_diff(cy->start, c.V, x, 3);
    coords(c, x, D);
    // Lengths are measured in cylinder radii so that the 1e-8 discriminant bound is independent of
    // size; rc is multiplied back in before world is called.
    kv_v_scale(1.0 / rc, D, D, 3);
    coords(c, cy->axis, e);
    double N[12], Nw[12], pts[6];
    if (!kv_cnor_cyl_cne_dirs(e, c.sin_a, N)) return;
    for (int i = 0; i < 4; ++i)
        kv_v_comb3(N[3 * i], c.u, N[3 * i + 1], c.v, N[3 * i + 2], c.w, Nw + 3 * i, 3);
    const int np = kv_cnor_cyl_cne_axis_pts(D, e, c.cot_a, pts);
    for (int i = 0; i < np; ++i) {
        double p[3], M[3], Q1[3], Q2[3], y[3];
        kv_v_scale(rc, pts + 3 * i, p, 3);
        world(c, p, M);
        const double A = std::hypot(p[0], p[1]) / c.cot_a;
        at(c.V, A + p[2], c.w, Q1);
        at(c.V, p[2] - A, c.w, Q2);
        const double e1 = kv_v_dist(Q1, c.V, 3) * c.sin_a;
        const double e2 = -kv_v_dist(Q2, c.V, 3) * c.sin_a;
        for (int side = 0; side < 2; ++side) {
            const double* Q = side ? Q2 : Q1;
            const double ee = side ? e2 : e1;
            // The directions are not matched to the axis point in advance. Each of up to two
            // points M is tried with two cone axis points, two cylinder signs and four directions,
            // at most 32 candidates, for record to sort out.
            for (int sg : {-1, 1})
                for (int j = 0; j < 4; ++j) {
                    at(M, sg * rc, Nw + 3 * j, x);
                    at(Q, ee, Nw + 3 * j, y);
                    if (!put(lx, ly, x, y, err)) return;
                }
        }
    }
}

int kv_cnor_cne_cne_dirs(const double* e, double sX, double t, double* N, int* err)
{
    double w0[3], u[3], v[3];
    kv_v_perp_frame(e, w0, u, v);
    const double f = u[2] * u[2] + v[2] * v[2];
    if (f < kv_eps10) return 0;
    // q becomes a unit vector perpendicular to e, and q - t e has length sqrt(1 + t^2). After
    // scaling, its part along e is -t / sqrt(1 + t^2), the sine for the second cone, and its
    // height is +-sX. With e = (1, 0, 0), t = 0.75 and sX = 0.6, x is 0.75 and division by 1.25
    // gives -0.6 and +-0.6.
    const double x = sX * std::sqrt(1 + t * t);
    int n = 0;
    for (int sg : {1, -1}) {
        const double cp = t * e[2] + sg * x;
        // A clearly negative value means that no direction has both slopes for this sign. A value
        // a hair below zero is a double solution blurred by rounding, which fabs keeps alive.
        if (f - cp * cp <= -kv_eps10) continue;
        const double h = std::sqrt(std::fabs(f - cp * cp));
        const double k[2][2] = {{u[2] * cp + h * v[2], v[2] * cp - h * u[2]},
                                {u[2] * cp - h * v[2], v[2] * cp + h * u[2]}};
        for (int i = 0; i < 2; ++i) {
            double q[3];
            kv_v_comb2(k[i][0] / f, u, k[i][1] / f, v, q, 3);
            at(q, -t, e, q);
            int fl = 0;
            if (!kv_v_unit_or_axis(q, N + 3 * n, 3, &fl)) {
                *err = 1;
                return 0;
            }
            ++n;
        }
    }
    return n;
}

int kv_cnor_cne_cne_axis_pts(const double* D, const double* e, double kX, double kY, double c,
                             double* P)
{
    // Since 1 + cot^2 = 1 / sin^2, the square root is the second cone's sine over the first's, and
    // c = +-1 chooses its sense. The quadratic states kX (Mx ex + My ey) = +-wo rho for M = D + s
    // e. If the second sine were zero, wo would be e[2] and the equation that of
    // kv_cnor_cyl_cne_axis_pts with its sign reversed.
    const double wo = c * std::sqrt((1 + kX * kX) / (1 + kY * kY)) + e[2];
    const double g = e[0] * e[0] + e[1] * e[1], o = e[0] * D[0] + e[1] * D[1];
    const double U = wo * wo - kX * kX * g;
    double s[2];
    const int n = quad_roots(g * U, 2 * o * U, wo * wo * (D[0] * D[0] + D[1] * D[1]) - kX * kX * o * o,
                             1e-10, s);
    for (int i = 0; i < n; ++i) at(D, s[i], e, P + 3 * i);
    return n;
}

void kv_cnor_cne_cne(KV_SURFACE* X, KV_SURFACE* Y, KV_CP_LIST* lx, KV_CP_LIST* ly, int* err)
{
    Cone cx, cy;
    if (!cone_of(X, 0, &cx, err) || !cone_of(Y, 0, &cy, err)) return;
    int st = 0;
    const KV_CNE_PROP* ry = static_cast<const KV_CNE_PROP*>(kv_srf_form_rec(Y, &st));
    double D[3], e[3], x[3];
    // Any point of Y's axis can serve as D, since only the line D + s e matters; the record's c1
    // is used, not the apex. Unlike the cylinder case, nothing is scaled here, so the tolerances
    // act on real lengths.
    kv_v_diff(ry->c1, cx.V, x, 3);
    coords(cx, x, D);
    coords(cx, cy.a, e);
    for (int pass = 0; pass < 2; ++pass) {
        // The sign of t covers normals leaning either way along Y's axis. Together with c = +-1,
        // up to two axis points, four directions and two generators of X, this makes at most 64
        // candidates for record to test.
        const double t = pass ? -cy.tan_a : cy.tan_a;
        double N[12], Nw[12];
        const int nd = kv_cnor_cne_cne_dirs(e, cx.sin_a, t, N, err);
        if (*err) return;
        if (!nd) continue;
        for (int i = 0; i < nd; ++i)
            kv_v_comb3(N[3 * i], cx.u, N[3 * i + 1], cx.v, N[3 * i + 2], cx.w, Nw + 3 * i, 3);
        for (int c : {1, -1}) {
            double pts[6];
            const int np = kv_cnor_cne_cne_axis_pts(D, e, cx.cot_a, cy.cot_a, c, pts);
            for (int i = 0; i < np; ++i) {
                const double* p = pts + 3 * i;
                const double A = std::hypot(p[0], p[1]) / cx.cot_a;
                double Q[3], Q2[3], M[3], a[3], b[3];
                at(cx.V, A + p[2], cx.w, Q);
                at(cx.V, p[2] - A, cx.w, Q2);
                world(cx, p, M);
                // Each distance from an apex times the sine is the step from that axis point to
                // its cone. Q steps against the direction and Q2 along it, so the step from M
                // changes sign between the two loops to keep the senses paired.
                const double eX = kv_v_dist(Q, cx.V, 3) * cx.sin_a;
                const double eY = kv_v_dist(M, cy.V, 3) * cy.sin_a;
                const double eX2 = kv_v_dist(Q2, cx.V, 3) * cx.sin_a;
                for (int j = 0; j < nd; ++j) {
                    at(Q, -eX, Nw + 3 * j, a);
                    at(M, c * eY, Nw + 3 * j, b);
                    if (!put(lx, ly, a, b, err)) return;
                }
                for (int j = 0; j < nd; ++j) {
                    at(Q2, eX2, Nw + 3 * j, a);
                    at(M, -c * eY, Nw + 3 * j, b);
                    if (!put(lx, ly, a, b, err)) return;
                }
            }
        }
    }
}
