// kv_xss_circle.h: the circle machinery of the analytic surface pairs:
// where a circle crosses a surface's knot lines, the circle spline split
// there, and the filter that keeps the spans lying on both surfaces.
//
// A break list is a KV_CP_LIST of dimension 4: a point of the circle and,
// once the spline is built, its angle from the start point.
#pragma once

#include "kv/intersect/analytic/kv_xss_seeds.h"
#include "kv/object/kv_types.h"

// Appends a copy of P (dim coordinates) after the list's last point: 1, or
// 0 when the heap fails (the list as it was).
int kv_xss_add_pt(KV_CP_LIST* list, const double* P, int dim);

// The plane of the iso-curve u = knot (dir 0) or v = knot (dir 1): a point
// of the curve and the unit normal; 0 when degenerate, -1 when the heap
// fails.
int kv_srf_iso_plane(KV_SURFACE* srf, int dir, double knot, double* P, double* n);

// Appends the points where the circle (centre c, unit normal q, radius a)
// crosses the surface's knot lines, skipping sides collapsed to a pole and
// points already listed; 1, or 0 with *err set when the heap or a point
// inversion fails (the points appended so far stay).
int kv_circle_knot_breaks(KV_SURFACE* srf, const double* c, const double* q, double a, double minlen,
                          KV_CP_LIST* breaks, int* err);

// The knot lines of one surface, kept across the circles of one pair: the
// breaks of both directions, the surface's closed form, and each line's
// plane and half-plane once a circle has needed them.  Owned by one call.
struct KV_XSS_KNOT_LINES {
    struct Line {
        signed char plane = -1, half = -1;  // -1 not yet found, 0 none, 1 found
        double O[3], N[3], m[3];
    };
    KV_SURFACE* srf = nullptr;
    KV_XSS_QUADRIC quad;
    int around = -1;  // the direction whose knot lines run along the axis
    KV_CPOINT* ks[2] = {nullptr, nullptr};
    int n[2] = {0, 0};
    Line* line = nullptr;  // direction 0's lines, then direction 1's
    KV_XSS_KNOT_LINES() = default;
    KV_XSS_KNOT_LINES(const KV_XSS_KNOT_LINES&) = delete;
    KV_XSS_KNOT_LINES& operator=(const KV_XSS_KNOT_LINES&) = delete;
    ~KV_XSS_KNOT_LINES();
};
// Fills L for srf: 1, or 0 when the heap fails (L holds nothing).
int kv_xss_knot_lines(KV_SURFACE* srf, KV_XSS_KNOT_LINES* L);
// kv_circle_knot_breaks over lines already gathered.
int kv_circle_knot_breaks_at(KV_XSS_KNOT_LINES* L, const double* c, const double* q, double a, double minlen,
                             KV_CP_LIST* breaks, int* err);

// The circle from start, counter-clockwise about q through sweep radians,
// as a CIRCLE spline split at the breaks more than the distance tolerance
// from its ends (their angles written and the list sorted by them), in a
// new curve; null when an arc fails.
KV_CURVE* kv_crv_circle_split(const double* c, const double* q, double a, const double* start,
                              double sweep, KV_CP_LIST* breaks);

// The spans of bs whose middle lies on both of the header's surfaces, as
// connected curves of one-span pieces appended to x_crvs; ends of spans
// leaving both surfaces that lie on both go to x_pts.  1, or 0 with *err
// set (the header as it was).
int kv_xss_keep_common_spans(KV_XSS_3D_HEADER* h, KV_SPLINE* bs, int* err);

// The circle (centre c, unit normal q, radius a) as one full turn split at
// the knot lines of s1 and then of s2, filtered into h.  Starts at the first
// break point, or at c + a u (u the first perpendicular of q) when there is
// none.  1, or 0 with *err set, or with *err untouched when the start point
// lies on the centre or the circle spline fails.
int kv_xss_circle_out(KV_XSS_3D_HEADER* h, KV_SURFACE* s1, KV_SURFACE* s2, const double* c,
                      const double* q, double a, int* err);
// The same over the knot lines of s1 and s2 gathered once for several
// circles of the pair (h's surfaces are s1 and s2).
int kv_xss_circle_out_at(KV_XSS_3D_HEADER* h, KV_XSS_KNOT_LINES* L1, KV_XSS_KNOT_LINES* L2, const double* c,
                         const double* q, double a, int* err);

// A header writing into lists of its own over h's surfaces, so that a pair
// routine leaves h as it was when it fails halfway.
KV_XSS_3D_HEADER kv_xss_stage(const KV_XSS_3D_HEADER* h);
// Moves the staged lists to the end of h's (no allocation; stage emptied).
void kv_xss_stage_commit(KV_XSS_3D_HEADER* stage, KV_XSS_3D_HEADER* h);
// Frees the staged lists.
void kv_xss_stage_drop(KV_XSS_3D_HEADER* stage);

// The analytic record of srf when it has form `form`; null otherwise, with
// *err set when the record could not be built.
const void* kv_xss_form_rec(KV_SURFACE* srf, int form, int* err);
