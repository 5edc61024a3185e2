// kv_fil_fit.h: a fillet piece's points fitted span by span into its five
// curves (spine and contacts: rational cubic spans; contact p-curves:
// rational quadratic spans) and its fillet surface (cubic along the spine,
// the ball's circular arcs across it).  Each span is checked at the middles
// of its halves, where exact fillet points are found on the offsets, and
// halved until the curves lie within the fitting tolerance and the surface
// is tangent to both bases within the angle bound.
#pragma once

#include <vector>

#include "kv/construct/fillet/kv_fil_data.h"

// One place of a span: its parameter, spine point and tangent, the contact
// points and unit tangents on the bases, and (u, v) with directions on
// both sides.  NA, NB are the bases' partials' cross products where the
// contacts were found, usable when nA_ok, nB_ok (the partials there are
// far from parallel); a solved middle place carries them so that its check
// need not evaluate the bases again.
struct KV_FIL_SPT {
    double t;
    double P[3], T[3];
    double QA[3], QB[3], QTA[3], QTB[3];
    double uvA[2], uvB[2], duvA[2], duvB[2];
    double NA[3], NB[3];
    int nA_ok, nB_ok;
};

// A span under work: start, middle and end places; with apex_set, the
// apex points of the spine's end tangents (kv_fil_apex of s0 and s1), kept
// from finding the middle for the span's control points.
struct KV_FIL_SPAN {
    KV_FIL_SPT s0, sm, s1;
    double A0[3], A1[3];
    int apex_set;
};

// The control points of one fitted span: the three 3-D cubics (weights 1),
// the two p-curve conics (middle weights wA, wB) and the surface's four
// columns of three rows (contact A, shoulder, contact B; x, y, z, w).
struct KV_FIL_SPAN_CPS {
    double t0, t1;
    double spine[4][3], cA[4][3], cB[4][3];
    double pcA[3][2], pcB[3][2];
    double wA, wB;
    double srf[4][3][4];
};

// Fits every piece of data->pieces that has fillet points; stops at the
// first error (*error set).  check 1 refines the spans.
void kv_fil_fit(KV_FIL_DATA* data, int check, double angle_sine, int* error);
// 1, or 0 when a span failed; the piece then holds the spans fitted so far
// (no curves when none was).  Curves or surface the piece held are freed
// first.  *error: a failed middle point's error, or -1 when the heap fails.
int kv_fil_fit_piece(KV_FIL_DATA* data, KV_FIL_PIECE* piece, int check, double angle_sine,
                     int* error);

// The span's middle slots filled with an exact fillet point in the plane
// through M with unit normal N, its tangents running the way the span's
// end tangents do: 1; -1 with a fallback point (reported as 3132/1 through
// the error hook, status cleared); 0 when none was found (3132/2, the
// status keeps it).
int kv_fil_mid_pt(const KV_FIL_DATA* data, KV_FIL_SPAN* span, const double* M, const double* N,
                  int* error);
// The cross-section of spine point P with contacts QA, QB and their
// derivatives along the spine (primes): the point S where the arc's end
// tangents meet, its derivative S' and the arc's weight.  Radius vectors
// parallel, or one contact beyond the other: the mean of the two, weight 1.
void kv_fil_shoulder(const double* QA, const double* QAd, const double* P, const double* Pd,
                     const double* QB, const double* QBd, double* weight, double* S, double* Sd);
// Control points P0, P0 + c u0, P1 + c u1, P1 with c = |P1 - P0| / 3 and u0,
// u1 the unit directions from the ends towards the apex points A0, A1
// (along T0, -T1 when an apex sits on its end).
void kv_fil_cubic_span(const double* P0, const double* T0, const double* A0, const double* A1,
                       const double* T1, const double* P1, double (*cps)[3]);
// The quadratic p-curve span from uv0 (direction d0) through uvm to uv1
// (d1): its middle control point and weight; the kind (1 straight, 2 conic,
// 0 general) is returned.  A zero chord gives 0 with *error set.
int kv_fil_pcrv_span(const double* uv0, const double* d0, const double* uvm, const double* uv1,
                     const double* d1, double* mid, double* w, int* error);
// 1 straight, 2 conic, 0 general (the start and end direction lines against
// the middle point's height over the chord).
int kv_fil_pcrv_kind(const double* uv0, const double* d0, const double* uvm, const double* uv1,
                     const double* d1, int* error);
// 1 when the three points coincide, or Pm lies ahead of P0 along T0 and
// behind P1 along T1, off both tangent lines and inside the chord, each
// by more than tol; else 0.
int kv_fil_span_curved(const double* P0, const double* T0, const double* P1, const double* T1,
                       const double* Pm, double tol);
// 1 curved (kv_fil_span_curved), 2 or 3 for a positive apex kind with split
// parameters found, else 0.
int kv_fil_span_kind(const double* P0, const double* T0, const double* Pm, const double* P1,
                     const double* T1, double tol);
// Apex points of the end tangent lines (both the chord's midpoint when the
// apex does not sit between 0.1 and 0.9 of the way); the apex kind.
int kv_fil_apex(const double* P0, const double* T0, const double* P1, const double* T1, double* A0,
                double* A1);
// The span's control points from its places (t0, t1 taken from s0, s1).
// 0, or -1 when a p-curve chord vanishes (*error set).
int kv_fil_span_cps(const KV_FIL_SPAN* span, KV_FIL_SPAN_CPS* cps, int* error);
// Sine of the angle between the two normals (0 when either vanishes).
double kv_fil_normal_sin(const double* n1, const double* n2);
// The fitted spans as the piece's five curves and surface (replacing what
// it held) after closing them when the fillet is closed; 0, or -1 when the
// heap fails (the piece then holds none).
int kv_fil_piece_from_spans(const KV_FIL_DATA* data, KV_FIL_PIECE* piece,
                            std::vector<KV_FIL_SPAN_CPS>& spans);
// Closes the spans' curves and surface when the spine and both contacts
// end where they start (within ftol) and pass farther than 10 ftol from
// there in the middle; p-curve ends near a seam of their base snap onto it.
// 1 when closed.
int kv_fil_close_piece(double ftol, KV_SURFACE* srfA, KV_SURFACE* srfB,
                       std::vector<KV_FIL_SPAN_CPS>& spans);
// The point of one span's cubic (cps) at t in [t0, t1].
void kv_fil_cubic_at(const double (*cps)[3], double t0, double t1, double t, double* P);
