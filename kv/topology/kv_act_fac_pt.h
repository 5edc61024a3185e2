// kv_act_fac_pt.h: the tolerant point-in-face test: a parameter point of a
// face's surface is placed inside, on or outside the face by the signed
// 3-D distance from its surface point to the nearest trimmed edge (positive
// on the face's side), with the exact parameter-plane test where no edge
// is within reach.
#pragma once

#include "kv/object/kv_types.h"

// The nearest point of one trimmed edge to the surface point S of (u, v).
// The caller fills te, uv, tol, face, srf and S; the rest is the answer.
struct KV_TE_DIST_REC {
    KV_TEDGE* te;
    double uv[2];
    double tol;
    KV_FACE* face;
    KV_SURFACE* srf;
    double S[3];
    int found;
    double t;          // on the 3-D curve
    double t_pe;       // on the edge's p-curve
    double t_pe_twin;  // on the twin's p-curve (1e11 unset)
    double puv[2];     // the p-curve's point at t_pe
    double P[3];       // the nearest edge point
    double D[3];       // the unit direction of the loop at P
    double d;          // signed distance, 1e11 for none
    int end_side;      // -1 at the start of the edge, 1 at its end, 0 inside (revedge flips)
};

// Fills rec for its edge: found 1 when a point of the 3-D curve lies within
// the reach (e_tol + tol + the distance tolerance, + pe_tol with a p-curve)
// of S.  *status 0; 1 an unknown tolerance class (through the error hook);
// 2 the point-on-curve test failed; 3 a zero direction; 4 an evaluation
// failed.
void kv_te_signed_dist(KV_TE_DIST_REC* rec, int* status);

// Codes: 2 inside beyond tol; 1 on the boundary, inner side (-h <= d <=
// tol); -1 on it, outer side (-tol <= d < -h); -2 outside beyond tol; 3, -3
// inside, outside by the exact test (no edge within reach); 4 on a loop by
// the exact test; -4 the surface cannot be evaluated.  h is the machine
// epsilon times the size of the face's box.  With an edge found, P, te, t
// and t_pe are those of the nearest edge point and *dist is d when |d| <=
// tol, else +-1; codes 3, -3, 4 give 1, -1, 0.  *flag: 0; 1 with code 4; 2
// a nearest-point computation failed; 3 the exact test was unsure.  Any
// output may be null.  Returns the code.
int kv_act_fac_pt(KV_FACE* face, const double* uv, double tol, int* code, double* P,
                  KV_TEDGE** te, double* t, double* t_pe, double* dist, int* flag);
