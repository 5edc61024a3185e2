// kv_topo_bld.h: builders of the topology records (shells, faces,
// boundaries, trimmed edges, parts), their deletion, and the natural
// boundary of a surface.
//
// Every builder that takes next and prev links the new object by the ring
// rule: with both null it becomes a ring of one; a missing one is taken from
// the other (prev = next's prev, next = prev's next); the object is inserted
// between them.  The builders do not validate their arguments; when the heap
// fails they free what they made, return null and leave the given rings as
// they were.
#pragma once

#include "kv/object/base/kv_alloc.h"
#include "kv/object/kv_types.h"

// A new shell; every face of the ring from face0 gets it as owner; an empty
// 3-D box.
KV_SHELL* kv_bld_shell(KV_SHELL* next, KV_SHELL* prev, KV_PART* owner, int outer, KV_FACE* face0);
// A new face; every boundary of the ring from bnd0 gets it as owner; its 3-D
// box a copy of the surface's box (empty without a surface).
KV_FACE* kv_bld_face(KV_FACE* next, KV_FACE* prev, KV_SHELL* owner, KV_SURFACE* srf, int flipnorm,
                     int ftype, KV_BOUNDARY* bnd0);
// A new boundary; every edge of the ring (or null-terminated chain) from te0
// gets it as owner; an empty 2-D box.
KV_BOUNDARY* kv_bld_boundary(KV_BOUNDARY* next, KV_BOUNDARY* prev, KV_FACE* owner, int btype,
                             KV_TEDGE* te0);
// A new trimmed edge with these fields.  With a twin T, T's twin becomes the
// new edge; a partner T had before loses its twin and gets gcon -1.  The
// curves are taken over as they are.
KV_TEDGE* kv_bld_tedge(KV_TEDGE* next, KV_TEDGE* prev, KV_BOUNDARY* owner, KV_OB* edge,
                       double e_tol, int revedge, int gcon, int mono, KV_CURVE* pedge,
                       double pe_tol, KV_TEDGE* twin);
// The same with the record cut from a node block (the heap when blk is
// null or full).
KV_TEDGE* kv_bld_tedge_in(KV_BLOCK* blk, KV_TEDGE* next, KV_TEDGE* prev, KV_BOUNDARY* owner,
                          KV_OB* edge, double e_tol, int revedge, int gcon, int mono,
                          KV_CURVE* pedge, double pe_tol, KV_TEDGE* twin);
// A new part; every shell of the ring from oshell gets it as owner.
KV_PART* kv_bld_part(KV_PART* next, KV_PART* prev, KV_ASSEMBLY* owner, KV_SHELL* oshell);

// Deletes the object (kv_delete) and nulls the pointer.
void kv_free_bld_ob(KV_OB** ob);
// Deletes every member of the ring of shells, faces, boundaries, trimmed
// edges, parts or splines that *ob belongs to, walking backwards along prev
// from *ob, each unlinked before its delete; *ob is nulled.  -1 when a delete
// failed, else 0.
int kv_free_bld_ring(KV_OB** ob);

// The natural boundary of a surface: an outer boundary without owner of
// four edges counter-clockwise around the parameter rectangle (v = vmin,
// u = umax, v = vmax, u = umin), each with its straight pedge, gcon -1, mono
// 1 and tolerances 0, and its 2-D box.  The side v = vmax (u = umin) of a
// surface closed or periodic in v (u) is the seam partner of the opposite
// side: no 3-D curve, twinned with it.  With with_edges set every other side
// gets its 3-D curve, except a side the surface collapses to a point, whose
// edge is singular; revedge is 0, and a seam partner's pedge domain [a, b]
// becomes [-b, -a] with revedge 1.  Without with_edges no edge has a 3-D
// curve and revedge is -1 for the caller to set.  Null for a null surface or
// when the domain cannot be had or the heap fails.
KV_BOUNDARY* kv_srf_natural_bnd(KV_SURFACE* srf, int with_edges);
