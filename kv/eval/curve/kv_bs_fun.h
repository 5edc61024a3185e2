// kv_bs_fun.h: exact algebra on B-spline functions.  A spline is read as a
// vector-valued piecewise polynomial (or rational) function of its
// parameter; products, sums, differences, reciprocals, weight functions and
// derivatives are built as new splines without sampling.
//
// Every result is a new spline owned by the caller (a ring of one, or of
// two for a derivative chain); inputs are never changed, temporaries are
// released on every path.  A result is homogeneous rational (rat -1) when
// an operand is rational.  Null means bad input or exhausted memory.
#pragma once

#include "kv/object/kv_types.h"

// Bilinear operation on two control points: out = P o Q (out may be P).
typedef void (*KV_FN_OP)(const double* P, const double* Q, void* data, double* out);

// Product types.
enum {
    KV_FN_CUSTOM = 0,  // op(P, Q) into dim_out coordinates
    KV_FN_SCALE = 1,   // 1-D times vector (operands exchanged when B is the 1-D one)
    KV_FN_DOT = 2,
    KV_FN_CROSS = 3,
    KV_FN_COMPONENT = 4
};

// The 1-D polynomial spline of the weights (1 for a polynomial spline),
// with bs's degree and knots.
KV_SPLINE* kv_bs_weight_fn(KV_SPLINE* bs);

// Product spline of degree mA + mB with a knot of full multiplicity at every
// breakpoint of either operand; the operands are mapped onto [0, 1] first
// when their domains differ.
KV_SPLINE* kv_bs_fn_product(KV_SPLINE* A, KV_SPLINE* B, int type, KV_FN_OP op, void* data,
                            int dim_out);
// The Bernstein product of two one-span curves, as a pooled BEZIER curve
// (return it with kv_bez_free); domain [0, 1] when either is BEZIER01 or
// the domains differ.
KV_SPLINE* kv_bez_fn_product(KV_SPLINE* A, KV_SPLINE* B, int type, KV_FN_OP op, void* data,
                             int dim_out);
KV_SPLINE* kv_bs_fn_scale(KV_SPLINE* A, KV_SPLINE* B);

// Pointwise combination of two splines of one dimension: type 1 A + B,
// type 2 A - B, type 0 op(P, Q) on matching control points.  The lower
// degree is raised; the order of the operands is kept.
KV_SPLINE* kv_bs_fn_combine(KV_SPLINE* A, KV_SPLINE* B, int type, KV_FN_OP op, void* data);
KV_SPLINE* kv_bs_fn_sub(KV_SPLINE* A, KV_SPLINE* B);
// The combination applied in place to the dim coordinates of A's control
// points (weights untouched); A and B must share their node structure.  0.
int kv_bs_cp_combine(KV_SPLINE* A, KV_SPLINE* B, int type, KV_FN_OP op, void* data);

// 1 / f for a 1-D f, as a homogeneous rational spline on f's knots.
KV_SPLINE* kv_bs_fn_recip(KV_SPLINE* f);

// The derivative (hodograph); where the derivative jumps at an interior
// knot the result is a ring of pieces in parameter order, first returned.
// Rational input gives (X / W)' by the quotient rule, homogeneous.
KV_SPLINE* kv_bs_deriv(KV_SPLINE* bs);

// 1 when the first derivative is continuous within tol at every interior
// breakpoint after the current node (node0 when none); 0 at the first that
// fails, the current node left on it (the first node of its run); -1 the
// current node lies outside [first knot, last knot); -2 tol below 0 (or,
// mode 1, an angle of at least pi/2); -3 mode outside -1..1; -4 no memory.
// Mode 0 compares derivative vectors, 1 unit tangents against the angle
// tol, -1 a rational spline through its homogeneous form.
int kv_bs_c1_test(KV_SPLINE* bs, double tol, int mode);
