// kv_x_cs_eps.h: intersection of a kernel curve with a kernel surface to a
// tolerance.  The request and its result travel in a KV_XCS_HEADER: the
// caller fills crv (a KV_CURVE), srf and eps; the points are added to the
// header's csxd0 ring, sorted by curve parameter, with their final side
// codes and the curve's ends marked.
#pragma once

#include "kv/object/kv_types.h"

struct KV_BS_TREE;
struct KV_PATCH_NODE;

// kv_x_cs_eps_tree with no tree slots.
int kv_x_cs_eps(KV_XCS_HEADER* hdr, int* status);
// Analytic surfaces span by span in closed form, others by subdivision of a
// curve tree against a patch tree.  *status 0, 1 when an analytic span
// failed, 2 when the subdivision failed; points found before a failure stay
// in the ring.  A tree slot that is passed is used when it holds a tree and
// filled otherwise, and keeps its tree (the caller frees it); without a
// slot the tree lives for this call only.  The return value means nothing.
int kv_x_cs_eps_tree(KV_XCS_HEADER* hdr, int* status, KV_BS_TREE** crv_tree,
                     KV_PATCH_NODE** srf_tree);
// The same; iso 0 leaves out the analytic route's knot-line crossings of
// spans not lying on the surface (kv_x_cs_span_iso), for callers that want
// only the points.
int kv_x_cs_eps_iso(KV_XCS_HEADER* hdr, int* status, KV_BS_TREE** crv_tree,
                    KV_PATCH_NODE** srf_tree, int iso);

// from -2 on every point within 1e-10 of the curve's start parameter, to -2
// on every point within it of its end parameter.
void kv_xcs_mark_crv_ends(KV_XCS_HEADER* hdr);
// Weak codes 3, -3, 4, -4 become 1, -1, 0, -2; a tangential point on the
// surface's domain edge gets from 2 where the curve enters the domain and
// to 2 where it leaves, unless that code was a strong 1 or -1 (a weak 3 or
// -3 gives way).  Points of one parameter then stand in the ring's
// insertion order: leaving before re-entering.
void kv_xcs_fix_sides(KV_XCS_HEADER* hdr);
