// kv_cap2.cpp: planar caps bounded by two coplanar curves.
#include "kv/construct/face/kv_cap2.h"

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_bs_trim.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_cap.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/topology/kv_bnd_from_crvs.h"

namespace {

void put(int* p, int v)
{
    if (p) *p = v;
}

// The pointer is nulled after the delete, so discarding it again does nothing and an error path
// can discard each candidate whether or not it was made.
template <class T> void discard(T** ob)
{
    if (*ob) kv_delete(reinterpret_cast<KV_OB**>(ob));
    *ob = nullptr;
}

// Dense samples of every member (ends included), 3-D.
std::vector<double> samples(KV_CURVE* crv, int per_member)
{
    std::vector<double> out;
    KV_SPLINE* bs = crv->bs0;
    for (int k = 0; bs && k < crv->nbs; ++k, bs = bs->next) {
        double d[2];
        if (kv_domain(bs, d) != 0) continue;
        for (int i = 0; i <= per_member; ++i) {
            double P[4] = {0, 0, 0, 0};
            // A point that fails to evaluate is left out whole, so the vector's size stays a
            // multiple of three and callers can step through it by threes.
            if (kv_eval_crv_pt(d[0] + (d[1] - d[0]) * i / per_member, bs, P) < 0) continue;
            out.insert(out.end(), P, P + 3);
        }
    }
    return out;
}

// The diagonal of the box of the curve's samples.
double diagonal(KV_CURVE* crv)
{
    const std::vector<double> P = samples(crv, 16);
    if (P.empty()) return 0;
    double lo[3] = {P[0], P[1], P[2]}, hi[3] = {P[0], P[1], P[2]};
    for (size_t i = 0; i < P.size(); i += 3)
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::fmin(lo[c], P[i + c]);
            hi[c] = std::fmax(hi[c], P[i + c]);
        }
    return kv_v_dist(lo, hi, 3);
}

// A copy of the curve's members into a new curve; a lone periodic spline
// gets clamped ends and form 1 (its loop is then closed, not wrapping).
KV_CURVE* loop_copy(KV_CURVE* crv)
{
    KV_CURVE* c = kv_crv_copy(crv, nullptr);
    if (!c) return nullptr;
    if (c->nbs == 1 && c->bs0->form == 2) {
        double d[2];
        if (kv_domain(c->bs0, d) == 0) kv_bs_trim(d[0], d[1], c->bs0);
        c->bs0->form = 1;
        c->form = 1;
    }
    return c;
}

// A open: A, A's end to B's end, B reversed, B's start to A's start.
KV_CURVE* joined_loop(KV_CURVE* A, KV_CURVE* B)
{
    double a0[3], a1[3], b0[3], b1[3];
    if (kv_crv_end_pt(A, 0, a0) || kv_crv_end_pt(A, 1, a1) || kv_crv_end_pt(B, 0, b0) ||
        kv_crv_end_pt(B, 1, b1))
        return nullptr;
    KV_CURVE* loop = kv_crv_copy(A, nullptr);
    KV_CURVE* rb = kv_crv_copy(B, nullptr);
    // The first line goes to B's end, not its start, because B is walked backwards. With A from
    // (0,0) to (1,0) and B from (0,1) to (1,1), the loop is (0,0), (1,0), (1,1), (0,1) and back;
    // joining A's end to B's start instead would make the two lines cross.
    KV_SPLINE* l1 = kv_bs_line(a1, b1, 3);
    KV_SPLINE* l2 = kv_bs_line(b0, a0, 3);
    if (!loop || !rb || !l1 || !l2) {
        discard(&loop);
        discard(&rb);
        discard(&l1);
        discard(&l2);
        return nullptr;
    }
    kv_crv_reverse(rb);
    KV_SPLINE* members = rb->bs0;
    // take B's reversed members over; the emptied curve is then deleted
    rb->bs0 = nullptr;
    rb->bs = nullptr;
    rb->nbs = 0;
    discard(&rb);
    loop->form = 0;
    kv_crv_add_bs(loop, l1);
    kv_crv_add_bs(loop, members);
    kv_crv_add_bs(loop, l2);
    // The copies and the lines bring parameters of their own, so the chain is renumbered after the
    // last add; form and box then describe the complete loop.
    kv_crv_set_start_t(0, loop);
    kv_crv_set_form(loop);
    kv_set_box(loop);
    return loop;
}

}  // namespace

// Even-odd test in the frame of n: a ray from the start point of the smaller curve runs towards
// +U, and each polygon edge it crosses flips the answer. One point stands for the whole curve, so
// the result means nesting just when the two curves do not cross.
int kv_crvs_nested(KV_CURVE* a, KV_CURVE* b, const double* n)
{
    if (!a || !b || !n) return 0;
    KV_CURVE* big = diagonal(a) >= diagonal(b) ? a : b;
    KV_CURVE* small = big == a ? b : a;
    double U[3], V[3], P[3];
    if (kv_plane_frame(n, U, V) != 0 || kv_crv_end_pt(small, 0, P) != 0) return 0;
    const std::vector<double> Q = samples(big, 64);
    if (Q.size() < 9) return 0;
    const double pu = kv_v_dot(P, U, 3), pv = kv_v_dot(P, V, 3);
    bool inside = false;
    const size_t count = Q.size() / 3;
    // Starting j at the last sample brings in the edge that closes the polygon.
    for (size_t i = 0, j = count - 1; i < count; j = i++) {
        const double ui = kv_v_dot(&Q[3 * i], U, 3), vi = kv_v_dot(&Q[3 * i], V, 3);
        const double uj = kv_v_dot(&Q[3 * j], U, 3), vj = kv_v_dot(&Q[3 * j], V, 3);
        // The first test passes only when the edge's ends lie on different sides of the ray, so vi
        // - vj is not zero in the division, and a vertex exactly at pv counts as below. For the
        // square 0..4 and the point (1,2), the edge at u = 4 flips (1 < 4) and the one at u = 0
        // does not, so the point is inside.
        if ((vi > pv) != (vj > pv) && pu < uj + (ui - uj) * (pv - vj) / (vi - vj)) inside = !inside;
    }
    return inside ? 1 : 0;
}

KV_FACE* kv_cap_face2(KV_CURVE* A, KV_CURVE* B, double t1, double t2, int* status_out,
                      int* status)
{
    put(status_out, 0);
    put(status, 0);
    if (kv_type(A) != KV_CURVE_ID || kv_type(B) != KV_CURVE_ID || !A->bs0 || !B->bs0) {
        put(status_out, 6);
        return nullptr;
    }
    KV_CURVE* joined = nullptr;
    KV_CURVE* outer = nullptr;
    KV_CURVE* hole = nullptr;
    // Only A decides the route, so swapping the arguments can change the result; cap_pair relies
    // on this and tries both orders.
    if (kv_crv_is_closed(A)) {
        const bool a_outer = diagonal(A) >= diagonal(B);
        outer = a_outer ? A : B;
        hole = a_outer ? B : A;
    } else {
        joined = joined_loop(A, B);
        if (!joined) {
            put(status, 1);
            return nullptr;
        }
        outer = joined;
    }
    int so = 0, st = 0;
    KV_FACE* face = kv_cap_face(outer, &so, &st);
    // kv_cap_face builds from its own copy, so the joined loop can go before the result is looked
    // at. When A is closed, joined is null and outer is the caller's curve, which must not be
    // deleted.
    discard(&joined);
    if (!face || so != 0 || st != 0) {
        discard(&face);
        put(status_out, so);
        put(status, st);
        return nullptr;
    }
    if (!hole) return face;
    KV_CURVE* h = loop_copy(hole);
    if (!h) {
        discard(&face);
        put(status, 1);
        return nullptr;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        int hst = 0;
        const int rc = kv_face_add_hole(h, face, t1, t2, &hst);
        if (rc == 0) {
            discard(&h);
            return face;
        }
        if (hst != 0) {
            // the loop could not be made (the heap), not a wrong turn
            discard(&h);
            discard(&face);
            put(status, 1);
            return nullptr;
        }
        if (attempt == 0) kv_crv_reverse(h);
    }
    // Both directions were refused. The face is returned without its hole, and the code 3 is what
    // tells the caller so; cap_pair drops such a face.
    discard(&h);
    put(status_out, 3);
    return face;
}
