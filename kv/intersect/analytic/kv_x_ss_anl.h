// kv_x_ss_anl.h: exact intersections of analytic surface pairs, written
// straight into a KV_XSS_3D_HEADER, and the table that picks the routine
// for a pair of forms.
//
// A pair routine returns non-zero when it handled the pair (also when
// nothing was found) and 0 when it declines or fails; on a failure *err
// holds the failing service's code (or -1 for the heap), everything it
// built is freed and the header's lists are as they were.  Curves go to
// x_crvs, isolated points to x_pts, the outline of coplanar quads to
// x_crvs_ov; a missing list is made on first use.
#pragma once

#include "kv/object/kv_types.h"

// The line where plane (PA, nA) meets plane (PB, nB): point L and unit
// direction D = unit(nB x nA).  0, or -1 for parallel planes (L = PA, D
// zero when it could not be normalised).
int kv_pln_pln_line(const double* PA, const double* nA, const double* PB, const double* nB,
                    double* L, double* D);

// The corner quadrilateral of a planar surface's first span in loop order
// (P00, P10, P11, P01) and its unit normal; 0 when a corner is missing or
// the quad has no normal.
int kv_pln_quad(KV_SURFACE* srf, double* Q, double* n);

// Segments of the two quads' intersection (or of the outline of their
// overlap when coplanar), tidied, as pairs of end points in seg (room for
// 8 segments of 6 doubles); the count.
int kv_pln_quads_clip(const double* QA, const double* nA, const double* QB, const double* nB,
                      double* seg);

// Two planar surfaces (PLANE or PLNQUAD): a line segment along nA x nB*,
// nB* being nB turned towards nA, clipped to both quads; coplanar overlaps
// give their outline in x_crvs_ov; a degenerate segment its midpoint.
int kv_x_pln_pln(KV_XSS_3D_HEADER* h, int* err);

// The routine for forms (a, b) of srfA and srfB: KV_XSS_PAIR_NONE for a
// declined pair.
enum KV_XSS_PAIR : int {
    KV_XSS_PAIR_NONE = 0,
    KV_XSS_PAIR_PLN_PLN,
    KV_XSS_PAIR_SPH_PLN,
    KV_XSS_PAIR_CYL_PLN,
    KV_XSS_PAIR_CNE_PLN,
    KV_XSS_PAIR_CYL_CYL,
    KV_XSS_PAIR_CYL_CNE,
    KV_XSS_PAIR_CNE_CNE,
    KV_XSS_PAIR_SPH_CYL,
    KV_XSS_PAIR_SPH_CNE,
    KV_XSS_PAIR_SPH_SPH,
};
struct KV_XSS_PAIR_CELL {
    KV_XSS_PAIR pair;
    int swap;  // 1 when srfB has the first-named form; -1 symmetric pair
};
// The cell for two surface forms; a declined cell for other forms.
KV_XSS_PAIR_CELL kv_xss_pair_cell(int formA, int formB);

// A sphere and a plane (PLANE or PLNQUAD); the plane is srfA when swap is
// 1.  The circle runs counter-clockwise about the plane's normal turned by
// swap and the sphere's orientation, split at both surfaces' knot lines,
// and only its spans on both surfaces are kept; a tangent point on both
// goes to x_pts.
int kv_x_sph_pln(KV_XSS_3D_HEADER* h, int swap, int* err);
