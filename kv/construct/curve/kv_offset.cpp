// kv_offset.cpp: offset descriptions, their correspondence rings, and the
// span-by-span offset of planar curves.
#include "kv/construct/curve/kv_offset.h"

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/kv_err_hook.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

// Offsets planar curves member by member and span by span, and keeps the description object that
// goes in and comes back with the correspondence ring. kv_offset_crv_desc drives a Builder through
// the members: start_at joins or corners each span, offset_piece fits conics to it, and their
// nodes gather until close_seg turns them into a spline of the result. The Builder also carries
// the end point, the tangent and the parameter shift from span to span, so members must be run in
// ring order. kv_offset_sharp_corners is a later, separate step that needs the records left by
// that run.
KV_OFFSET_DESC* kv_bld_offset_desc(const double* normal, int side, double distance, double tol,
                                   KV_OFFSET_LAW* law)
{
    auto* desc = static_cast<KV_OFFSET_DESC*>(kv_alloc_zero(1, sizeof(KV_OFFSET_DESC)));
    if (!desc) return nullptr;
    if (normal) kv_v_copy(normal, desc->normal, 3);
    desc->side = side;
    desc->distance = distance;
    desc->tol = tol;
    desc->law = law;
    return desc;
}

// The link to the next record is read before the record goes, and the head's address serves only
// as the stop mark. The walk also ends at a null link, so an open chain is freed too.
void kv_free_offset_law(KV_OFFSET_LAW** ring)
{
    if (!ring || !*ring) return;
    KV_OFFSET_LAW* head = *ring;
    KV_OFFSET_LAW* rec = head;
    do {
        KV_OFFSET_LAW* next = rec->next;
        kv_free(&rec, sizeof(KV_OFFSET_LAW));
        rec = next;
    } while (rec && rec != head);
    *ring = nullptr;
}

void kv_free_offset_desc(KV_OFFSET_DESC** desc)
{
    if (!desc || !*desc) return;
    kv_free_offset_law(&(*desc)->law);
    kv_free(desc, sizeof(KV_OFFSET_DESC));
}

// Linking in front of the head is linking at the end, because head->prev is the last record;
// note_piece and piece_kind find the latest record that way. The new record is returned, not the
// head, so a caller that began with a null ring must store it as the head.
KV_OFFSET_LAW* kv_bld_offset_law(KV_OFFSET_LAW* ring, int kind, KV_SPLINE* base_start,
                                 KV_SPLINE* off_start, double t_base_start, double t_off_start,
                                 KV_SPLINE* base_end, KV_SPLINE* off_end, double t_base_end,
                                 double t_off_end)
{
    auto* rec = static_cast<KV_OFFSET_LAW*>(kv_alloc_zero(1, sizeof(KV_OFFSET_LAW)));
    if (!rec) return nullptr;
    rec->kind = kind;
    rec->base_start = base_start;
    rec->off_start = off_start;
    rec->t_base_start = t_base_start;
    rec->t_off_start = t_off_start;
    rec->base_end = base_end;
    rec->off_end = off_end;
    rec->t_base_end = t_base_end;
    rec->t_off_end = t_off_end;
    if (ring) {
        rec->prev = ring->prev;
        rec->next = ring;
        ring->prev->next = rec;
        ring->prev = rec;
    } else {
        rec->next = rec->prev = rec;
    }
    return rec;
}

namespace {

constexpr double kJoin = 1e-5;  // offset ends this close are one point
constexpr double kGap = 0.1;    // the largest closing gap averaged away
constexpr int kMaxDepth = 16;   // refinement halvings of one span

// Base point B, unit tangent T and exact offset point X at t.
struct Frame {
    double t;
    double B[3], T[3], X[3];
};

// One node of the pending output spline.
struct PNode {
    double P[3];
    double w;
    double t;
    bool knot;  // a new knot (else the previous one shared)
};

// A correspondence record and the output segments its ends lie in.
struct RecSeg {
    KV_OFFSET_LAW* rec;
    int start_seg, end_seg;
};

// State of one run. The nodes, deg and ctype describe the segment being built; E, Tin, last_base
// and last_tb describe where the offset stopped, which the next span needs to decide between a
// join and a corner.
struct Builder {
    KV_OFFSET_DESC* desc;
    KV_CURVE* base;
    int dim;
    double n[3];
    double d, tol;
    KV_CURVE* out = nullptr;
    std::vector<PNode> nodes;  // the open segment; empty when none
    int deg = 0;
    int ctype = 0;
    int seg = 0;  // id of the open (or next) segment
    // Grows by the parameter length of each corner arc. If the base has a kink at 1 and the arc is
    // 0.5 long, the arc takes 1 to 1.5 and the base stretch 1 to 2 becomes 1.5 to 2.5.
    double shift = 0;  // offset parameter minus base parameter
    bool have_end = false;
    double E[3] = {};    // end of the offset so far
    double Tin[3] = {};  // base tangent there
    KV_SPLINE* last = nullptr;  // last spline closed
    KV_SPLINE* last_base = nullptr;
    double last_tb = 0;
    // Holds only the records of straight and conic pieces, whose splines do not exist until
    // close_seg; an arc's record gets its spline at once and is not entered here.
    std::vector<RecSeg> recs;
    int status = 0;
};

// Missing coordinates become zero, so that cross products with the normal work for 2-D curves as
// well.
void pad3_offset(const double* p, int dim, double* out)
{
    out[0] = p[0];
    out[1] = dim > 1 ? p[1] : 0.0;
    out[2] = dim > 2 ? p[2] : 0.0;
}

// The side argument picks the limit at a knot: 1 evaluates from the right, -1 from the left, so a
// kink gives two frames with different tangents. With n = (0,0,1) and T = (1,0,0) the offset
// direction is (0,1,0), the left, and desc->side 1 turns it round.
bool frame_at(Builder* b, KV_SPLINE* bs, double t, int side, Frame* f)
{
    double P[3] = {}, T[3] = {};
    if (kv_eval1_tan_curv(t, bs, side, P, T, nullptr) < 0) return false;
    f->t = t;
    pad3_offset(P, b->dim, f->B);
    pad3_offset(T, b->dim, f->T);
    double N[3];
    kv_v_cross(b->n, f->T, N);
    if (b->desc->side == 1) kv_v_neg(N, N, 3);
    // Without a usable direction, as for a zero tangent or one parallel to the normal, the offset
    // point falls back to the base point.
    if (kv_v_len(N, 3) >= kv_sqrt_eps && kv_v_unit(N, 3))
        kv_v_add_scaled(f->B, b->d, N, f->X, 3);
    else
        kv_v_copy(f->B, f->X, 3);
    return true;
}

// The rational quadratic X0, S (weight w), X2 and its first derivative at u.
void conic_eval(const double* X0, const double* S, double w, const double* X2, double u,
                double* Q, double* D)
{
    // Weighted Bernstein terms and their derivatives, combined by the quotient rule. With w = 1
    // den is 1 for every u and the curve is a plain parabola.
    const double a = (1 - u) * (1 - u), bb = 2 * u * (1 - u) * w, c = u * u;
    const double da = -2 * (1 - u), db = 2 * (1 - 2 * u) * w, dc = 2 * u;
    const double den = a + bb + c, dden = da + db + dc;
    for (int k = 0; k < 3; ++k) {
        const double num = a * X0[k] + bb * S[k] + c * X2[k];
        const double dnum = da * X0[k] + db * S[k] + dc * X2[k];
        Q[k] = num / den;
        D[k] = (dnum * den - num * dden) / (den * den);
    }
}

// Shoulder S and weight w of the conic from a.X to e.X tangent to the base
// directions there and passing through m.X; false when the tangent lines
// give no shoulder (S and w are then the straight piece).
bool shoulder(const Builder* b, const Frame& a, const Frame& m, const Frame& e, double* S,
              double* w)
{
    // The straight piece is set first, so each early false return leaves S and w usable.
    kv_v_mid(a.X, e.X, S, 3);
    *w = 1.0;
    double chord[3];
    kv_v_diff(e.X, a.X, chord, 3);
    const double c2 = kv_v_len2(chord, 3);
    if (!(c2 > 0)) return false;
    // Solves chord = s * a.T + u * e.T by its normal equations, s and u being the leg lengths
    // along the two tangents. det is near zero when the tangents are parallel, and then there is
    // no single meeting point.
    const double t00 = kv_v_dot(a.T, a.T, 3), t02 = kv_v_dot(a.T, e.T, 3),
                 t22 = kv_v_dot(e.T, e.T, 3);
    const double det = t00 * t22 - t02 * t02;
    if (std::fabs(det) <= kv_sqrt_eps) return false;
    const double r0 = kv_v_dot(chord, a.T, 3), r2 = kv_v_dot(chord, e.T, 3);
    const double s = (r0 * t22 - t02 * r2) / det;
    const double u = (t00 * r2 - t02 * r0) / det;
    // Both legs forward, or both backward where the offset runs against
    // the base.
    const double lim = kJoin * std::sqrt(c2);
    if (!((s > lim && u > lim) || (s < -lim && u < -lim))) return false;
    double Sx[3];
    kv_v_add_scaled(a.X, s, a.T, Sx, 3);
    // The shoulder must project strictly between the chord's ends; 0.001 and 0.999 keep out conics
    // whose one leg is square to the chord or leans back over an end.
    const double along = kv_v_difdot(Sx, a.X, chord, 3) / c2;
    if (along < 0.001 || along > 0.999) return false;
    kv_v_copy(Sx, S, 3);
    double x[3], y[3], z[3];
    kv_v_diff(e.X, m.X, x, 3);
    kv_v_diff(S, m.X, y, 3);
    kv_v_diff(a.X, m.X, z, 3);
    // p1, p2 and p3 are proportional to the barycentric coordinates of m.X for a.X, e.X and S. For
    // a quarter of the unit circle they stand as 0.2929, 0.2929 and 0.4142, which gives w = 0.4142
    // / (2 * 0.2929) = 0.7071, the exact weight of that arc.
    const double p1 = kv_v_trip(b->n, x, y), p2 = kv_v_trip(b->n, y, z),
                 p3 = kv_v_trip(b->n, z, x);
    if (std::fabs(p1) < kv_sqrt_eps * c2 || std::fabs(p2) < kv_sqrt_eps * c2) return true;
    // Equal signs mean that m.X lies inside the triangle of a.X, S and e.X, the only place a conic
    // with positive weight can pass through. Otherwise w stays 1 and the caller's distance test
    // decides.
    if ((p1 > 0 && p2 > 0 && p3 > 0) || (p1 < 0 && p2 < 0 && p3 < 0))
        *w = std::fabs(p3) / (2.0 * std::sqrt(std::fabs(p1 * p2)));
    return true;
}

// The foot of f's exact offset point on the conic, searched from u along
// the base tangent, lies within 0.8 tol of it.
bool conic_close(const Builder* b, const double* X0, const double* S, double w,
                 const double* X2, const Frame& f, double u)
{
    double Q[3], D[3], r[3];
    // Newton steps on the distance along f.T, held within 0 to 1. With tol = 0.01 they stop once
    // that distance is below 0.0008, and the point then passes if it is within 0.008 of the conic.
    for (int it = 0; it < 17; ++it) {
        conic_eval(X0, S, w, X2, u, Q, D);
        kv_v_diff(f.X, Q, r, 3);
        const double g = kv_v_dot(r, f.T, 3);
        if (std::fabs(g) < 0.08 * b->tol) break;
        const double dg = kv_v_dot(D, f.T, 3);
        if (std::fabs(dg) < kv_sqrt_eps) return false;
        u = std::clamp(u + g / dg, 0.0, 1.0);
    }
    conic_eval(X0, S, w, X2, u, Q, D);
    return kv_v_dist(f.X, Q, 3) <= 0.8 * b->tol;
}

// Fills in the splines of records by segment id, so it must run before seg is counted up.
void set_rec_spline(Builder* b, KV_SPLINE* bs)
{
    for (RecSeg& r : b->recs) {
        if (r.start_seg == b->seg && !r.rec->off_start) r.rec->off_start = bs;
        if (r.end_seg == b->seg) r.rec->off_end = bs;
    }
}

// Turns the open segment into a member of the result.
bool close_seg(Builder* b)
{
    if (b->nodes.empty()) return true;
    const int g = b->deg;
    // The first node stands alone and every span adds g more. Two conics make 5 nodes, hence k = 2
    // and n = 3; two straight spans make 3 nodes, hence k = 2 and n = 2.
    const int k = static_cast<int>(b->nodes.size() - 1) / g;
    if (k < 1) {
        b->nodes.clear();
        return true;
    }
    const int n = g == 2 ? 2 * k - 1 : k;
    KV_SPLINE* bs = kv_bld_bs(b->dim, nullptr, nullptr, g == 2 ? b->ctype : 0, g, n,
                              g == 2 ? 1 : 0, 0);
    if (!bs) return false;
    kv_set_node_first(bs, b->nodes[0].t, b->nodes[0].P, b->nodes[0].w);
    for (size_t i = 1; i < b->nodes.size(); ++i) {
        const PNode& p = b->nodes[i];
        kv_set_node_next(bs, p.knot ? &p.t : nullptr, p.P, p.w);
    }
    bs->node = bs->node0;
    // The results of kv_set_node_next are not looked at above, so this walk finds a node left
    // without a knot. The spline is not yet in the ring and can simply be freed.
    for (KV_NODE* nd = kv_bs_first_node(bs); nd; nd = nd->next)
        if (!nd->t) {
            kv_bs_free(&bs);
            return false;
        }
    if (kv_bs_set_box(bs) != 0) {
        kv_bs_free(&bs);
        return false;
    }
    kv_crv_ring_append(b->out, bs);
    ++b->out->nbs;
    set_rec_spline(b, bs);
    b->last = bs;
    b->nodes.clear();
    ++b->seg;
    return true;
}

// t is the offset's own parameter, that is the base parameter with shift already added.
void open_seg(Builder* b, const double* X, double t, int g, int ctype)
{
    b->nodes.clear();
    b->deg = g;
    b->ctype = ctype;
    b->nodes.push_back({{X[0], X[1], X[2]}, 1.0, t, true});
}

// Adds a piece's record or extends the last one.
bool note_piece(Builder* b, int kind, KV_SPLINE* base, double ta, double tb)
{
    KV_OFFSET_LAW* head = b->desc->law;
    KV_OFFSET_LAW* lastrec = head ? head->prev : nullptr;
    // The exact comparison of parameters holds because neighbouring pieces hand on the same
    // double. The test on recs keeps records that were in the description's ring before this run
    // from being extended.
    if (lastrec && lastrec->kind == kind && lastrec->base_end == base &&
        lastrec->t_base_end == ta && !b->recs.empty() && b->recs.back().rec == lastrec) {
        lastrec->t_base_end = tb;
        lastrec->t_off_end = tb + b->shift;
        b->recs.back().end_seg = b->seg;
        return true;
    }
    KV_OFFSET_LAW* rec = kv_bld_offset_law(head, kind, base, nullptr, ta, ta + b->shift, base,
                                           nullptr, tb, tb + b->shift);
    if (!rec) return false;
    if (!head) b->desc->law = rec;
    b->recs.push_back({rec, b->seg, b->seg});
    return true;
}

// The kind of a piece by its end legs against the base tangents.
int piece_kind(const Builder* b, const double* leg0, const double* leg1, const Frame& a,
               const Frame& e)
{
    // Inside a circle of radius 1 offset inward by 3, the offset runs on the far side of the
    // centre at radius 2, so both legs oppose the base tangents and the piece is BACK. When the
    // two ends disagree, the piece takes the direction of the record before it, or SAME if that is
    // not BACK.
    const bool f0 = kv_v_dot(leg0, a.T, 3) > 0, f1 = kv_v_dot(leg1, e.T, 3) > 0;
    if (f0 && f1) return KV_OFFLAW_SAME;
    if (!f0 && !f1) return KV_OFFLAW_BACK;
    const KV_OFFSET_LAW* head = b->desc->law;
    const int last = head ? head->prev->kind : 0;
    return last == KV_OFFLAW_BACK ? KV_OFFLAW_BACK : KV_OFFLAW_SAME;
}

bool add_conic(Builder* b, KV_SPLINE* base, const Frame& a, const Frame& e, const double* S,
               double w)
{
    const double te = e.t + b->shift;
    // Both nodes carry the end parameter, but only the shoulder brings a new knot; the end point
    // shares it. The end weight of 1 lets later code overwrite the end point without scaling.
    b->nodes.push_back({{S[0], S[1], S[2]}, w, te, true});
    b->nodes.push_back({{e.X[0], e.X[1], e.X[2]}, 1.0, te, false});
    double l0[3], l1[3];
    kv_v_diff(S, a.X, l0, 3);
    kv_v_diff(e.X, S, l1, 3);
    return note_piece(b, piece_kind(b, l0, l1, a, e), base, a.t, e.t);
}

// Offsets the base piece [a.t, e.t] by conics, halving until each follows
// the exact offset within tolerance.
bool offset_piece(Builder* b, KV_SPLINE* base, const Frame& a, const Frame& e, bool circle,
                  int depth)
{
    Frame m;
    if (!frame_at(b, base, 0.5 * (a.t + e.t), 1, &m)) return false;
    double S[3], w;
    const bool conic = shoulder(b, a, m, e, S, &w);
    // A circle's offset is again circular, so the conic through the middle point with the end
    // tangents needs no test. At depth 16 the piece is taken as it is, which ends the recursion at
    // no more than 65536 conics for one starting piece.
    bool ok = (circle && conic) || depth >= kMaxDepth;
    if (!ok) {
        ok = true;
        for (double u : {0.25, 0.5, 0.75}) {
            Frame f;
            if (!frame_at(b, base, a.t + u * (e.t - a.t), 1, &f)) return false;
            if (!conic_close(b, a.X, S, w, e.X, f, u)) {
                ok = false;
                break;
            }
        }
    }
    if (ok) return add_conic(b, base, a, e, S, w);
    // Both halves share the frame m, so they meet in the same point and parameter, and the left
    // half must come first because nodes are appended in order.
    return offset_piece(b, base, a, m, circle, depth + 1) &&
           offset_piece(b, base, m, e, circle, depth + 1);
}

// Parameters inside (t0, t1) where the curve's turn along n changes sign.
void inflections(Builder* b, KV_SPLINE* bs, double t0, double t1, std::vector<double>* out)
{
    // The triple product of the normal with the first and second derivatives: positive for a left
    // turn, negative for a right turn. Spans are cut where it changes sign because one conic
    // cannot bend both ways.
    auto turn = [&](double t, double* v) {
        double P[3] = {}, D1[3] = {}, D2[3] = {}, a[3], c[3];
        if (kv_eval1_2(t, bs, P, D1, D2) < 0) return false;
        pad3_offset(D1, b->dim, a);
        pad3_offset(D2, b->dim, c);
        *v = kv_v_trip(b->n, a, c);
        return true;
    };
    if (bs->rat == 0) {
        // A polynomial cubic turns by a quadratic: three values give it.
        double f0, fm, f1;
        if (!turn(t0, &f0) || !turn(0.5 * (t0 + t1), &fm) || !turn(t1, &f1)) return;
        // Coefficients over the span scaled to 0 to 1, from the values at 0, 1/2 and 1. Values 1,
        // 0 and -1 give a = 0, b = -2 and c = 1, so the turn is linear with its root at 0.5.
        const double a = 2 * f0 - 4 * fm + 2 * f1, b = -3 * f0 + 4 * fm - f1, c = f0;
        double roots[2];
        int nr = 0;
        if (std::fabs(a) <= kv_tol_rel * (std::fabs(b) + std::fabs(c))) {
            if (b != 0) roots[nr++] = -c / b;
        } else {
            const double disc = b * b - 4 * a * c;
            if (disc > 0) {
                // Adding the root with b's own sign avoids cancellation when b * b is much larger
                // than 4 * a * c; the second root then follows from the product c / a. A zero disc
                // is left out because the turn touches zero there without changing sign.
                const double q = -0.5 * (b + std::copysign(std::sqrt(disc), b));
                roots[nr++] = q / a;
                if (q != 0) roots[nr++] = c / q;
            }
        }
        // The caller appends these to its list of cuts and takes them as ascending.
        std::sort(roots, roots + nr);
        for (int i = 0; i < nr; ++i)
            if (roots[i] > kv_tol_rel && roots[i] < 1 - kv_tol_rel)
                out->push_back(t0 + roots[i] * (t1 - t0));
        return;
    }
    constexpr int kSteps = 8;
    double prev_t = t0, prev_v;
    if (!turn(t0, &prev_v)) return;
    for (int i = 1; i <= kSteps; ++i) {
        const double t = t0 + (t1 - t0) * i / kSteps;
        double v;
        if (!turn(t, &v)) return;
        if ((prev_v < 0 && v > 0) || (prev_v > 0 && v < 0)) {
            double lo = prev_t, hi = t, vlo = prev_v;
            for (int it = 0; it < 60 && hi - lo > kv_tol_rel * (t1 - t0); ++it) {
                const double mid = 0.5 * (lo + hi);
                double vm;
                if (!turn(mid, &vm)) break;
                if ((vm < 0) == (vlo < 0)) {
                    lo = mid;
                    vlo = vm;
                } else {
                    hi = mid;
                }
            }
            const double r = 0.5 * (lo + hi);
            if (r > t0 + kv_tol_rel * (t1 - t0) && r < t1 - kv_tol_rel * (t1 - t0))
                out->push_back(r);
        }
        // A sample that is exactly zero is passed over, so the next nonzero one is compared with
        // the last nonzero one and a sign change across the zero is still bracketed.
        if (v != 0) {
            prev_t = t;
            prev_v = v;
        }
    }
}

// The circular arc around C from the end of the offset so far to A, with
// its record: 0, or -1 when no arc can be made.
int corner(Builder* b, const double* A, const double* C, KV_SPLINE* base_in, double t_in,
           KV_SPLINE* base_out, double t_out)
{
    // The arc's middle point lies at distance |d| from C towards the midpoint of E and A. Where
    // the base doubles back, that midpoint falls on C and gives no direction, so the incoming
    // tangent is used and the arc bulges forward.
    double M[3], u[3];
    kv_v_mid(b->E, A, M, 3);
    kv_v_diff(M, C, u, 3);
    if (kv_v_len(u, 3) > kv_tol_dist) {
        kv_v_unit(u, 3);
    } else {
        kv_v_copy(b->Tin, u, 3);
        if (!kv_v_unit(u, 3)) return -1;
    }
    double mid[3];
    kv_v_add_scaled(C, std::fabs(b->d), u, mid, 3);
    int st = 0;
    double E3[3], A3[3], M3[3];
    kv_v_copy(b->E, E3, 3);
    kv_v_copy(A, A3, 3);
    kv_v_copy(mid, M3, 3);
    KV_SPLINE* arc = kv_bs_arc_3pt(E3, M3, A3, b->dim, &st);
    if (arc && st != 0) kv_bs_free(&arc);
    if (!arc) return -1;
    double dom[2];
    kv_domain(arc, dom);
    // The arc starts where the offset so far ends in parameter, so shift is read here before the
    // arc's own length is added to it below.
    const double t0 = t_in + b->shift;
    kv_bs_shift_t(t0, arc);
    const double len = dom[1] - dom[0];
    double leg[3] = {};
    KV_NODE* n0 = arc->node0;
    double P0[3], P1[3];
    pad3_offset(n0->Pw, b->dim, P0);
    pad3_offset(n0->next->Pw, b->dim, P1);
    kv_v_diff(P1, P0, leg, 3);
    // Take a base running along x into the origin and a left offset of 1, so E = (0,1). A right
    // turn puts A at (1,0) and the arc sets out along +x: ARC. A left turn puts A at (-1,0) and
    // the arc sets out along -x: ARC_BACK.
    const int kind = kv_v_dot(leg, b->Tin, 3) > 0 ? KV_OFFLAW_ARC : KV_OFFLAW_ARC_BACK;
    KV_OFFSET_LAW* head = b->desc->law;
    KV_OFFSET_LAW* rec =
        kv_bld_offset_law(head, kind, base_in, arc, t_in, t0, base_out, arc, t_out, t0 + len);
    if (!rec) {
        // The arc belongs to the result only once it is appended to the ring, so until then it is
        // freed here.
        kv_bs_free(&arc);
        return -2;
    }
    if (!head) b->desc->law = rec;
    kv_crv_ring_append(b->out, arc);
    ++b->out->nbs;
    b->last = arc;
    b->shift += len;
    kv_v_copy(A, b->E, 3);
    return 0;
}

// Start of a piece of the offset at frame a (on base at a.t): joined to the
// offset so far, or cornered.  0, 1 (corner failed), -2 (heap).
int start_at(Builder* b, KV_SPLINE* base, const Frame& a, int g, int ctype, bool new_member)
{
    if (b->have_end && kv_v_dist(a.X, b->E, 3) > kJoin) {
        // The open segment must be closed first, so that the ring keeps the order segment, arc,
        // next segment.
        if (!close_seg(b)) return -2;
        // Between two members the incoming side of the record is the previous member at its last
        // parameter; at a kink within a member both sides are the same spline and parameter.
        const int rc = corner(b, a.X, a.B, new_member ? b->last_base : base,
                              new_member ? b->last_tb : a.t, base, a.t);
        if (rc == -2) return -2;
        if (rc != 0) return 1;
        open_seg(b, a.X, a.t + b->shift, g, ctype);
        return 0;
    }
    double J[3];
    kv_v_copy(a.X, J, 3);
    if (b->have_end) {
        // Ends within kJoin are pulled to their midpoint. The earlier end is either the last node
        // of the open segment or, after a member has been closed, the last node of the spline
        // already in the ring; the box of that spline is renewed at the end of kv_offset_crv_desc.
        kv_v_mid(a.X, b->E, J, 3);
        if (!b->nodes.empty()) {
            kv_v_copy(J, b->nodes.back().P, 3);
        } else if (b->last) {
            KV_NODE* nd = kv_bs_last_node(b->last);
            for (int k = 0; k < b->dim; ++k) nd->Pw[k] = J[k];
        }
    }
    // An open segment simply carries on, its last node serving as the start of the new piece.
    if (b->nodes.empty()) open_seg(b, J, a.t + b->shift, g, ctype);
    return 0;
}

// 1 when the circular spline's offset vanishes: its true radius is d and it
// turns towards the offset side.
bool circle_vanishes(const Builder* b, KV_SPLINE* bs)
{
    if (bs->m != 2 || bs->rat == 0) return false;
    KV_NODE* nd = bs->node0;
    if (!nd || !nd->next || !nd->next->next) return false;
    double P[3][3], w[3];
    for (int i = 0; i < 3; ++i, nd = nd->next) {
        w[i] = nd->Pw[b->dim];
        double Q[3] = {};
        for (int k = 0; k < b->dim; ++k) Q[k] = bs->rat == -1 ? nd->Pw[k] / w[i] : nd->Pw[k];
        pad3_offset(Q, b->dim, P[i]);
    }
    // w1 * w1 / (w0 * w2) is the squared cosine of half the span's sweep, so c is the squared sine
    // and the radius is chord / (2 * sqrt(c)). A quarter circle with weights 1, 0.7071, 1 has c =
    // 0.5 and chord 1.4142, which gives radius 1.
    const double c = 1 - w[1] * w[1] / (w[0] * w[2]);
    if (!(c > 0)) return false;
    const double r = kv_v_dist(P[2], P[0], 3) / (2 * std::sqrt(c));
    if (!(std::fabs(r - b->d) < kJoin)) return false;
    double l0[3], l1[3];
    kv_v_diff(P[1], P[0], l0, 3);
    kv_v_diff(P[2], P[1], l1, 3);
    const double turn = kv_v_trip(b->n, l0, l1);
    return b->desc->side == 0 ? turn > 0 : turn < 0;
}

// Offsets one member.  0; 1 a corner with the previous member failed; 2
// the member cannot be offset; -2 the heap failed.
int offset_member(Builder* b, KV_SPLINE* bs)
{
    if (bs->m > 3) {
        int st = 0;
        kv_error_hook(1263, 1, 904, 2, &st);
        return 2;
    }
    // A vanished member adds neither spline nor record and leaves the end state alone, so the next
    // member is joined to the one before it.
    if (bs->ctype == KV_BS_CIRCLE && circle_vanishes(b, bs)) return 0;
    const int count = kv_span_count(bs);
    if (count < 1) return 2;
    std::vector<double> brk(count + 1);
    if (kv_span_breaks(bs, brk.data()) != count + 1) return 2;
    const double len = brk[count] - brk[0];
    const int g = bs->m == 1 ? 1 : 2;
    const int ctype = bs->ctype == KV_BS_CIRCLE ? KV_BS_CIRCLE : 0;
    bool first = true;
    for (int i = 0; i < count; ++i) {
        const double ta = brk[i], tb = brk[i + 1];
        if (!(tb - ta > kv_tol_rel * len)) continue;
        Frame a, e;
        // The start is taken from the right and the end from the left, so both tangents belong to
        // this span even if the base has kinks at its breaks.
        if (!frame_at(b, bs, ta, 1, &a) || !frame_at(b, bs, tb, -1, &e)) return 2;
        const int rc = start_at(b, bs, a, g, ctype, first);
        if (rc == -2) return -2;
        // Only a failed corner at the member's first span lies between two members; a later one is
        // a kink inside this member and counts as a member that cannot be offset.
        if (rc != 0) return first ? 1 : 2;
        first = false;
        if (g == 1) {
            b->nodes.push_back({{e.X[0], e.X[1], e.X[2]}, 1.0, tb + b->shift, true});
            double leg[3];
            kv_v_diff(e.X, a.X, leg, 3);
            if (!note_piece(b, piece_kind(b, leg, leg, a, e), bs, ta, tb)) return -2;
        } else {
            std::vector<double> cuts{ta};
            if (bs->m == 3) inflections(b, bs, ta, tb, &cuts);
            cuts.push_back(tb);
            Frame p = a;
            for (size_t j = 1; j < cuts.size(); ++j) {
                Frame q;
                // The last cut reuses e, which was evaluated from the left; evaluating at tb from
                // the right could pick up the next span's tangent.
                if (j + 1 == cuts.size())
                    q = e;
                else if (!frame_at(b, bs, cuts[j], 1, &q))
                    return 2;
                if (!offset_piece(b, bs, p, q, ctype == KV_BS_CIRCLE, 0)) return -2;
                p = q;
            }
        }
        kv_v_copy(e.X, b->E, 3);
        kv_v_copy(e.T, b->Tin, 3);
        b->have_end = true;
        b->last_base = bs;
        b->last_tb = tb;
    }
    // Each base member ends its own segment, so no spline of the result spans two members.
    if (!close_seg(b)) return -2;
    return 0;
}

// The closing corner of a closed base: averaged within kGap, else an arc.
int close_loop(Builder* b)
{
    if (!b->have_end || !b->out->bs0) return 0;
    KV_SPLINE* first = b->out->bs0;
    double F[3];
    pad3_offset(first->node0->Pw, b->dim, F);
    if (first->rat == -1)
        for (int k = 0; k < b->dim; ++k) F[k] /= first->node0->Pw[b->dim];
    // A gap of 0.06 moves each end by 0.03 to the common midpoint. This leaves the records as they
    // are, while the arc for a wider gap adds one that leads from the last base stretch to the
    // start of the first member.
    if (kv_v_dist(F, b->E, 3) <= kGap) {
        double J[3];
        kv_v_mid(F, b->E, J, 3);
        KV_NODE* nd = kv_bs_last_node(b->last);
        for (int k = 0; k < b->dim; ++k) first->node0->Pw[k] = nd->Pw[k] = J[k];
        return 0;
    }
    KV_SPLINE* bs0 = b->base->bs0;
    double dom[2];
    kv_domain(bs0, dom);
    Frame a;
    if (!frame_at(b, bs0, dom[0], 1, &a)) return 1;
    const int rc = corner(b, F, a.B, b->last_base, b->last_tb, bs0, dom[0]);
    return rc == -2 ? -2 : rc != 0 ? 1 : 0;
}

}  // namespace

KV_CURVE* kv_offset_crv_desc(KV_CURVE* crv, KV_OFFSET_DESC* desc, int* status)
{
    int dummy;
    if (!status) status = &dummy;
    *status = 2;
    if (!crv || !desc || !crv->bs0) return nullptr;
    Builder b;
    b.desc = desc;
    b.base = crv;
    b.dim = crv->dim == 2 ? 2 : 3;
    b.d = desc->distance;
    b.tol = desc->tol > 0 ? desc->tol : kv_tol_coarse;
    kv_v_copy(desc->normal, b.n, 3);
    // A 2-D curve lies in the xy plane whatever normal was given, and a 3-D curve with a zero
    // normal is treated as lying parallel to it.
    if (b.dim == 2 || !kv_v_unit(b.n, 3)) kv_v_set3(0, 0, 1, b.n);
    int rc = 0;
    try {
        b.out = kv_crv_new(b.dim);
        if (!b.out) {
            rc = -2;
        } else {
            b.out->form = 0;
            KV_SPLINE* bs = crv->bs0;
            do {
                rc = offset_member(&b, bs);
                bs = bs->next;
            } while (rc == 0 && bs != crv->bs0);
            // Closing needs both ends of the finished offset, so it waits until every member has
            // succeeded.
            if (rc == 0 && kv_q_closed(crv, kv_tol_rel, kv_tol_dist) >= 1) rc = close_loop(&b);
        }
    } catch (const std::bad_alloc&) {
        rc = -2;
    }
    if (rc != 0) {
        b.nodes.clear();
        if (b.out) {
            KV_OB* ob = b.out;
            kv_delete(&ob);
        }
        // The records point to splines of the curve just deleted, so the ring goes with it,
        // including records the description held before the call.
        kv_free_offset_law(&desc->law);
        *status = rc == 1 ? 1 : 2;
        return nullptr;
    }
    KV_SPLINE* bs = b.out->bs0;
    if (bs) {
        do {
            // Joining and closing moved end points after close_seg had set the boxes, so they are
            // set again, before the box of the whole curve.
            kv_bs_set_box(bs);
            bs = bs->next;
        } while (bs != b.out->bs0);
        b.out->bs = b.out->bs0;
        kv_set_box(b.out);
    }
    *status = 0;
    return b.out;
}

namespace {

// Compares addresses only and does not read bs itself.
bool ring_has(KV_CURVE* crv, KV_SPLINE* bs)
{
    KV_SPLINE* m = crv->bs0;
    if (!m) return false;
    do {
        if (m == bs) return true;
        m = m->next;
    } while (m != crv->bs0);
    return false;
}

// The point where the arc's first and last legs meet (its middle control
// point for one span): true, or false when the legs are parallel.
bool corner_point(KV_SPLINE* arc, int dim, double* X)
{
    std::vector<double> P;
    for (KV_NODE* nd = arc->node0; nd; nd = nd->next) {
        if (!nd->Pw) break;
        const double w = arc->rat == -1 ? nd->Pw[dim] : 1.0;
        double Q[3] = {};
        for (int k = 0; k < dim; ++k) Q[k] = nd->Pw[k] / w;
        P.insert(P.end(), Q, Q + 3);
    }
    const size_t cnt = P.size() / 3;
    if (cnt < 3) return false;
    if (cnt == 3) {
        kv_v_copy(&P[3], X, 3);
        return true;
    }
    // Meets the line of the first leg with that of the last. Legs from (0,1) along (0.4,0) and
    // from (1,0) along (0,0.4) give s = 2.5 and the corner (1,1). An arc of a half turn has
    // parallel legs and no such point.
    const double* A0 = &P[0];
    const double* A1 = &P[3];
    const double* B1 = &P[3 * (cnt - 2)];
    const double* B0 = &P[3 * (cnt - 1)];
    double u[3], v[3], c[3];
    kv_v_diff(A1, A0, u, 3);
    kv_v_diff(B1, B0, v, 3);
    kv_v_diff(B0, A0, c, 3);
    const double uu = kv_v_dot(u, u, 3), uv = kv_v_dot(u, v, 3), vv = kv_v_dot(v, v, 3);
    const double det = uu * vv - uv * uv;
    if (!(std::fabs(det) > kv_sqrt_eps * uu * vv)) return false;
    const double cu = kv_v_dot(c, u, 3), cv = kv_v_dot(c, v, 3);
    const double s = (cu * vv - uv * cv) / det;
    kv_v_add_scaled(A0, s, u, X, 3);
    return true;
}

}  // namespace

int kv_offset_sharp_corners(KV_CURVE* off, KV_OFFSET_DESC* desc)
{
    if (!off || !desc || !desc->law) return 0;
    const int dim = off->dim == 2 ? 2 : 3;
    int count = 0;
    KV_OFFSET_LAW* rec = desc->law;
    do {
        KV_SPLINE* arc = rec->off_start;
        // An arc that is the curve's only member stays, since the corner needs neighbours to take
        // over its point.
        if (rec->kind == KV_OFFLAW_ARC && arc && off->nbs > 1 && ring_has(off, arc)) {
            double X[3];
            if (!corner_point(arc, dim, X)) return -1;
            KV_SPLINE* before = arc->prev;
            KV_SPLINE* after = arc->next;
            KV_NODE* last = kv_bs_last_node(before);
            const double wb = before->rat == -1 ? last->Pw[dim] : 1.0;
            const double wa = after->rat == -1 ? after->node0->Pw[dim] : 1.0;
            // Rational nodes of kind -1 store coordinates multiplied by the weight, so the corner
            // point is scaled by each neighbour's own end weight.
            for (int k = 0; k < dim; ++k) {
                last->Pw[k] = X[k] * wb;
                after->node0->Pw[k] = X[k] * wa;
            }
            kv_bs_set_box(before);
            kv_bs_set_box(after);
            before->next = after;
            after->prev = before;
            // The curve's head must not be left on the arc about to be freed, and the arc is
            // linked to itself so that it no longer refers to its neighbours.
            if (off->bs0 == arc) off->bs0 = after;
            off->bs = off->bs0;
            arc->next = arc->prev = arc;
            kv_bs_free(&arc);
            --off->nbs;
            // The record stays in the ring with its base side intact; its null spline also makes a
            // second call pass it over.
            rec->off_start = rec->off_end = nullptr;
            ++count;
        }
        rec = rec->next;
    } while (rec != desc->law);
    if (count > 0) kv_set_box(off);
    return count;
}
