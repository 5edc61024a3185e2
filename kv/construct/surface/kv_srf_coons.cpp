// kv_srf_coons.cpp: four-curve (Coons) surfaces.
#include "kv/construct/surface/kv_srf_coons.h"

#include <utility>

#include "kv/construct/curve/kv_bs_raise.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_bs_trim.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_srf_kn.h"
#include "kv/construct/surface/kv_srf_ruled.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_spline.h"
#include "kv/object/surface/kv_srf_setup.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Builds a surface from three or four boundary splines: the two ruled surfaces between opposite
// sides are added and the bilinear patch through the corners is taken away. The work runs on
// copies, which kv_srf_4bs_order first turns and exchanges into a closed loop. The three surfaces
// are then brought to one degree and knot vector each way so that their nets can be combined. One
// tolerance serves both the corner tests and the matching of opposite curves.
double corner_tol()
{
    return 100 * kv_tol_rel;
}

// End 0 is a spline's start, 1 its finish; an end point that cannot be had counts as not meeting.
bool meets(KV_SPLINE* a, int ea, KV_SPLINE* b, int eb)
{
    double P[3], Q[3];
    if (kv_bs_end_pt(a, ea, P) != 0 || kv_bs_end_pt(b, eb, Q) != 0) return false;
    return kv_v_dist(P, Q, 3) <= corner_tol();
}

void rev(KV_SPLINE* bs)
{
    kv_bs_reverse_keep_t(bs);
}

void free_all(KV_SPLINE** C)
{
    for (int i = 0; i < 4; ++i) kv_delete(reinterpret_cast<KV_OB**>(&C[i]));
}

double dom0(KV_SPLINE* bs)
{
    return *bs->node0->t;
}

double dom1(KV_SPLINE* bs)
{
    return *bs->noden->t;
}

bool raise_to(KV_SURFACE* srf, int dir, int degree)
{
    // One degree per pass: a linear direction takes two passes to reach degree 3.
    while ((dir == 0 ? srf->mu : srf->mv) < degree)
        if (kv_srf_bez_raise(srf, dir) != 0) return false;
    return true;
}

}  // namespace

// C[0] stays put and the others are fitted to it. Four curves running head to tail (P00 to P10,
// P10 to P11, P11 to P01, P01 to P00) get C[3] and then C[2] reversed, and the result is 0.
int kv_srf_4bs_order(KV_SPLINE** C, int three)
{
    // C0's start meets C3's start.
    if (!meets(C[0], 0, C[3], 0)) {
        if (meets(C[0], 0, C[3], 1)) {
            rev(C[3]);
        } else if (!three && meets(C[0], 0, C[2], 0)) {
            std::swap(C[2], C[3]);
        } else if (!three && meets(C[0], 0, C[2], 1)) {
            rev(C[2]);
            std::swap(C[2], C[3]);
        } else if (meets(C[0], 0, C[1], 0)) {
            std::swap(C[1], C[3]);
        } else if (meets(C[0], 0, C[1], 1)) {
            rev(C[1]);
            std::swap(C[1], C[3]);
        } else {
            return 1;
        }
    }
    if (three) {
        double P[3];
        // C[3] now starts at C[0]'s start, so its end is the corner where the missing side shrinks
        // to a point; a line from P to P fills slot 2.
        if (kv_bs_end_pt(C[3], 1, P) != 0) return 1;
        kv_delete(reinterpret_cast<KV_OB**>(&C[2]));
        C[2] = kv_bs_line_t(0, 1, P, P, 3);
        if (!C[2]) return 1;
        kv_set_box(C[2]);
    }
    // C0's end meets C1's start.
    if (!meets(C[0], 1, C[1], 0)) {
        if (meets(C[0], 1, C[1], 1)) {
            rev(C[1]);
        } else if (meets(C[0], 1, C[2], 0)) {
            std::swap(C[1], C[2]);
        } else if (meets(C[0], 1, C[2], 1)) {
            rev(C[2]);
            std::swap(C[1], C[2]);
        } else {
            return 2;
        }
    }
    // C1's end meets C2's end, C2's start C3's end.
    if (!meets(C[1], 1, C[2], 1)) {
        if (meets(C[1], 1, C[2], 0))
            rev(C[2]);
        else
            return 3;
    }
    if (!meets(C[2], 0, C[3], 1)) return 4;
    return 0;
}

KV_SURFACE* kv_srf_4bs(KV_SPLINE* C0, KV_SPLINE* C1, KV_SPLINE* C2, KV_SPLINE* C3)
{
    KV_SPLINE* in[4] = {C0, C1, C2, C3};
    // C3 moves into the first gap. With a second gap in[3] is already null, so that gap stays and
    // the next test rejects the input.
    for (int i = 0; i < 3; ++i)
        if (!in[i] && in[3]) {
            in[i] = in[3];
            in[3] = nullptr;
        }
    if (!in[0] || !in[1] || !in[2]) return nullptr;
    const int three = in[3] ? 0 : 1;
    // The last curve goes to slot 3, leaving slot 2 free for the point side made by the ordering
    // step.
    if (three) {
        in[3] = in[2];
        in[2] = nullptr;
    }
    KV_SPLINE* C[4] = {};
    for (int i = 0; i < 4; ++i) {
        if (!in[i]) continue;
        if (!kv_bs_has_frame(in[i]) || in[i]->dim != 3 ||
            !(C[i] = kv_bs_copy(in[i], nullptr, nullptr))) {
            free_all(C);
            return nullptr;
        }
        kv_bs_trim(dom0(C[i]), dom1(C[i]), C[i]);
    }
    if (kv_srf_4bs_order(C, three) != 0) {
        free_all(C);
        return nullptr;
    }
    for (int i = 0; i < 4; ++i) kv_bs_shift_t(0, C[i]);
    const double tol = corner_tol();
    // Opposite curves must agree in degree and knots, because below C[0] alone stands for the u
    // direction and C[1] for v.
    if (kv_bs_make_compatible(C[0], tol, C[2], tol) != 0 ||
        kv_bs_make_compatible(C[1], tol, C[3], tol) != 0) {
        free_all(C);
        return nullptr;
    }
    // On v = vmin R1 gives C[0], while R2 and B both give the straight line from P00 to P10 and
    // cancel, so the boundary curve remains.
    KV_SURFACE* R1 = kv_srf_ruled(C[0], C[2], dom0(C[1]), dom1(C[1]), 1);
    KV_SURFACE* R2 = kv_srf_ruled(C[3], C[1], dom0(C[0]), dom1(C[0]), 0);
    double P00[3], P01[3], P10[3], P11[3];
    kv_bs_end_pt(C[0], 0, P00);
    kv_bs_end_pt(C[0], 1, P10);
    kv_bs_end_pt(C[2], 0, P01);
    kv_bs_end_pt(C[2], 1, P11);
    KV_SURFACE* B = kv_srf_bilinear(P00, P01, P10, P11);
    KV_SURFACE* out = nullptr;
    if (R1 && R2 && B) {
        *B->node0->u = dom0(C[0]);
        *B->noden->u = dom1(C[0]);
        *B->node0->v = dom0(C[1]);
        *B->noden->v = dom1(C[1]);
        // Degrees go up before knots go in, while the linear directions still have a single span.
        if (raise_to(R1, 1, C[1]->m) && raise_to(B, 1, C[1]->m) && raise_to(R2, 0, C[0]->m) &&
            raise_to(B, 0, C[0]->m)) {
            kv_srf_insert_bs_knots(R1, C[1], 1);
            kv_srf_insert_bs_knots(B, C[1], 1);
            kv_srf_insert_bs_knots(R2, C[0], 0);
            kv_srf_insert_bs_knots(B, C[0], 0);
            KV_SURFACE* sum = kv_srf_add(R1, R2, 1);
            if (sum) out = kv_srf_add(sum, B, 0);
            kv_delete(reinterpret_cast<KV_OB**>(&sum));
        }
    }
    KV_SURFACE* tmp[3] = {R1, R2, B};
    for (KV_SURFACE* s : tmp) kv_delete(reinterpret_cast<KV_OB**>(&s));
    free_all(C);
    if (!out) return nullptr;
    kv_srf_set_poles(out);
    kv_srf_set_forms(out);
    kv_srf_set_box(out);
    return out;
}

KV_SURFACE* kv_srf_4crv(KV_CURVE* C0, KV_CURVE* C1, KV_CURVE* C2, KV_CURVE* C3)
{
    KV_CURVE* in[4] = {C0, C1, C2, C3};
    KV_SPLINE* bs[4] = {};
    // A null input stays null, so kv_srf_4bs can still see which side is missing.
    for (int i = 0; i < 4; ++i)
        if (in[i] && !(bs[i] = kv_crv_to_bs(in[i]))) {
            for (KV_SPLINE*& b : bs) kv_delete(reinterpret_cast<KV_OB**>(&b));
            return nullptr;
        }
    KV_SURFACE* out = kv_srf_4bs(bs[0], bs[1], bs[2], bs[3]);
    for (KV_SPLINE*& b : bs) kv_delete(reinterpret_cast<KV_OB**>(&b));
    return out;
}
