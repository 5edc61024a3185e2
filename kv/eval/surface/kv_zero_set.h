// kv_zero_set.h: the zero set of a scalar function over a B-spline surface
// (silhouettes, sections, reflection lines): the caller's callback turns
// each span's bi-Bezier patch into a function patch, a one-span surface of
// dimension 1 over the same rectangle; the points where the function
// vanishes on the span grid (boundary roots) are found from the Bezier
// control values, cells are subdivided until their roots pair up into
// curve sections, and the sections are kept as chains of root records in
// the working header's segment ring, then fitted into 3-D curves (the fit
// in kv_zero_fit.h).
//
// Working header (KV_XSS_HEADER): srfA holds the KV_ZD_FN record (cast),
// srfB the surface, ftol the fit tolerance; the segment ring receives the
// chains, the curve ring the fitted curves.  Not reentrant: one grid at a
// time (the grid and the edge search's work arrays are file statics).
#pragma once

#include <cstdint>

#include "kv/object/kv_types.h"

// The function-patch callback: one bi-Bezier patch of the surface and the
// caller's data in; a new one-span surface of dimension 1 (made with
// kv_bibez_new, so that its knot cells are shared) whose first coordinate
// is the function, or null.  The zero-set code owns the returned patch.
typedef KV_SURFACE* (*KV_ZD_PATCH_FN)(KV_SURFACE* bibez, void* data);

// The function record placed in the header's srfA slot for one run.
struct KV_ZD_FN {
    KV_ZD_PATCH_FN callback;
    void* data;
};

// One point of a zero curve, one record per direction of travel.  Twin
// records share the point, the unit 3-D tangent and the unit parameter
// direction (du, dv); the positive one stands for travel along +(du, dv),
// the negative one along -(du, dv).  Signs: +1/-1 at a regular point;
// +1/-2 and +2/-1 for the two records of a branch at a singular point.
struct KV_ZD_ROOT {
    KV_ZD_ROOT* next;  // the chain's ring
    KV_ZD_ROOT* prev;
    KV_XSS_PSEG* chain;
    KV_SURFACE* patch;  // function patch of the cell where it was joined
    int32_t sign;
    double P[3];
    double T[3];
    double u, v;
    double du, dv;
    int32_t used;
    KV_SNODE* node;  // the surface's span when the root was made
    int32_t spare[6];
};

// The chain's first and last root records (a chain is a KV_XSS_PSEG whose
// first and last slots hold root records, not trace points).
inline KV_ZD_ROOT* kv_zero_chain_first(const KV_XSS_PSEG* c)
{
    return reinterpret_cast<KV_ZD_ROOT*>(c->first);
}
inline KV_ZD_ROOT* kv_zero_chain_last(const KV_XSS_PSEG* c)
{
    return reinterpret_cast<KV_ZD_ROOT*>(c->last);
}

// Builds the grid: one cell per span pair, its function patch from the
// callback, and every root on the grid's vertices and edges (each vertex
// and edge searched once).  0; -1 for a header without surface or function
// record; -2 when the heap fails or the callback gives no patch (the grid
// is then freed).  The two further arguments are ignored.
int kv_zero_grid_init(KV_XSS_HEADER* hdr, int unused1, int unused2);

// Resolves every cell of the grid at depth 0: its roots paired and joined,
// cells subdivided where they cannot be.  0, or -2 when the heap failed
// (the chains made so far stay in the header).
int kv_zero_resolve(KV_XSS_HEADER* hdr, int unused1, int unused2);

// Frees the grid: cells, their root lists, the function patches (those of
// subdivided cells included) and the span patches.
void kv_zero_grid_free();

// Frees a ring of chains and the root records they hold; clears *ring.
void kv_zero_free_chains(KV_XSS_PSEG** ring);

// Joins an entry and an exit record (signs of opposite sign): 1 joined, 0
// not (same signs, or both on the closing seam of a closed surface).
int kv_zero_join(KV_XSS_HEADER* hdr, KV_ZD_ROOT* a, KV_ZD_ROOT* b, KV_SURFACE* patch);

// Position along the perimeter of [umin, umax] x [vmin, vmax] walked from
// (umin, vmax) clockwise (top, right, bottom, left), and its inverse.  A
// point on no side prints "Dilemma: a boundary root not on any boundary.\n"
// on standard error and gives -1.
double kv_zero_perim_pos(const double* box, double u, double v);
void kv_zero_perim_pt(const double* box, double pos, double* uv);

// 1 when record a comes before record b along an edge (by v, or by u when
// along_u; within the tolerance a record comes first when its sign is -1
// and its direction along the edge is negative, or its sign is +1 and that
// direction is positive).
int kv_zero_root_before(const KV_ZD_ROOT* a, const KV_ZD_ROOT* b, int along_u);

// A one-span scalar function patch read into flat tables: the weighted
// control values N and the weights W (1 when not rational), column j
// along v of mu + 1 values; the domain's low corner, extents and their
// reciprocals.
constexpr int KV_ZD_BEZ_MAX = 32;
struct KV_ZD_BEZ {
    int mu, mv, rat;
    double u0, v0, du, dv, iu, iv;
    double N[(KV_ZD_BEZ_MAX + 1) * (KV_ZD_BEZ_MAX + 1)];
    double W[(KV_ZD_BEZ_MAX + 1) * (KV_ZD_BEZ_MAX + 1)];
};

// Fills z from a one-span scalar patch of degree at most KV_ZD_BEZ_MAX
// each way: 1, else 0 (z->mu 0; such patches take the general evaluator).
int kv_zero_bez_load(KV_SURFACE* fpatch, KV_ZD_BEZ* z);

// The value and the partials fu, fv (and with d2 fuu, fuv, fvv) at (u, v)
// into out[0 .. 2] (or 0 .. 5); 0, or -1 (not loaded, zero weight).
int kv_zero_bez_eval(const KV_ZD_BEZ* z, double u, double v, int d2, double* out);

// The function's value and first partials at (u, v) of a function patch;
// 0 on success.
int kv_zero_fn_d1(KV_SURFACE* fpatch, double u, double v, double* f, double* fu, double* fv);

// The whole run on a working header whose srfA holds a KV_ZD_FN and srfB
// the surface: grid, resolution, fit (verify flag, status out) and the
// grid's release.  The chains are freed after the fit; the curves stay in
// the header's curve ring.  The number of curves made, or -1.
int kv_zero_srf_run(KV_XSS_HEADER* hdr, int verify, int* status);
