// kv_tedl_link.h: tying the open ends of a face's chains (KV_TEDL_CHAIN)
// to the boundary edges they lie on and joining chains that meet at a
// vertex, vertex by vertex, the ends at a vertex paired in angular order in
// the face's parameter plane.  Failures go through kv_error_hook with the
// code of the step, a sub-code, 904 and 2; every step returns as soon as
// the status word is set, leaving what was linked so far.
#pragma once

#include "kv/intersect/face/kv_xff_types.h"

// One chain end at a vertex: end 0 the chain starts there, 1 it ends there.
// A ring.
struct KV_VTX_END {
    KV_VTX_END* next;
    KV_VTX_END* prev;
    int end;
    KV_TEDL_CHAIN* chain;
};

// Links the chain ends of every record of *recs.  *unmatched > 0 on entry
// selects counting mode: an end whose boundary edges cannot be found is
// counted instead of failing (error 7732/4), its ote left null; on return
// *unmatched holds that count.  Returns *status.
int kv_tedl_link_ends(KV_FACE_TEDLS** recs, int* unmatched, int* status);

// Vertex vid as seen from chain c and the chains after it: *n the ends
// there; *arr the boundary edge ending at the vertex and *lev the one
// starting there in the loop's stored order, found from the ote of the
// first start end there (else of the first end end), null when it has
// none; *singular 1 when either lacks a 3-D curve of its own and its
// twin's; *seam +1 / +2 when face's surface is closed in u / v and *arr's
// parameter-space end lies on a side of the domain in that direction.
// 0; 1 after error 7745 (1 no chain, 2 a chain without first or last).
int kv_vtx_query(KV_TEDL_CHAIN* c, int vid, KV_FACE* face, int* n, KV_TEDGE** arr, KV_TEDGE** lev,
                 int* singular, int* seam, int* status);

// Joins a (ending at a vertex) to b (starting there): trimmed edges and
// entries linked, the ote between them cleared.  a == b closes the run and
// frees nothing; otherwise the chain that is not current gives up its run
// and its record is unlinked from *head's list and freed.  Returns the freed
// record's address (not to be followed) or null.
KV_TEDL_CHAIN* kv_chain_join(KV_TEDL_CHAIN* a, KV_TEDL_CHAIN* b, KV_TEDL_CHAIN* current,
                             KV_TEDL_CHAIN** head);

// Where end x lies against the ordered pair (y, z), clockwise in the
// parameter plane: 1 between them, -1 tied with y, -2 with z, -3 with both,
// 0 outside; 99 after error 7740/1.
int kv_vtx_end_order(KV_VTX_END* x, KV_VTX_END* y, KV_VTX_END* z, int* status);

// The first end of the ordered ring: after the arriving edge arr (null at a
// vertex off the boundary).  Null after error 7741.
KV_VTX_END* kv_vtx_first_end(int n, KV_VTX_END* ring, KV_TEDGE* arr, int* status);

// Puts the ring of n ends into angular order, *ring its first end.  0; 1
// after error 7737 (1 order test, 2 no first end).
int kv_vtx_sort_ends(int n, KV_VTX_END** ring, KV_TEDGE* arr, int* status);

// On the ordered ring: a leading start end gets ote0 = arr, a trailing end
// end ote1 = lev (each only when that edge exists), the rest must come as
// (end end, start end) pairs, each joined.  A chain record freed by a join
// is replaced by its survivor in the ring and in `also` (another ring, or
// null).  0; 1 after error 7738/1 (nothing joined then).
int kv_vtx_join_end_pairs(KV_VTX_END* ring, KV_TEDGE* arr, KV_TEDGE* lev, KV_TEDL_CHAIN* current,
                          KV_TEDL_CHAIN** head, KV_VTX_END* also, int* status);

// Pairs the n ends at vertex vid seen from the current chain c (end `end`)
// at a plain vertex.  0; 1 after error 7734.
int kv_vtx_pair_ends(KV_TEDL_CHAIN* c, int end, int vid, int n, KV_TEDGE* arr, KV_TEDGE* lev,
                     KV_TEDL_CHAIN** head, int* status);

// Pairs the ends at a seam vertex per side of the domain (seam code s:
// 1 u sides, 2 v sides, 3 corners).  0; 1 after error 7735.
int kv_vtx_pair_seam_ends(KV_TEDL_CHAIN* c, int vid, int s, KV_FACE* face, KV_TEDL_CHAIN** head,
                          int* status);
// One side's group of a seam vertex: its boundary edges from its own ends'
// ote, the neighbours with a 3-D curve; then sorted and joined.  0; 1 after
// error 7735 (2 sorting, 3 joining).
int kv_vtx_seam_side_ends(KV_VTX_END* group, int count, KV_FACE* face, KV_TEDL_CHAIN* current,
                          KV_TEDL_CHAIN** head, KV_VTX_END* all, int* status);

// Pairs the ends at a vertex on an edge without a 3-D curve (a pole), by
// their position on that edge.  0; 1 after error 7733.
int kv_vtx_pair_pole_ends(KV_TEDL_CHAIN* c, int vid, KV_FACE* face, KV_TEDL_CHAIN** head,
                          int* status);
// For end `end` of chain ch at vid: its boundary edges from its own ote,
// its parameter-space point uv and the number *k of ends at vid (chains
// from c on) with the same ote.  0; 1 after error 7792.
int kv_pole_end_query(KV_TEDL_CHAIN* c, KV_TEDL_CHAIN* ch, int end, int vid, KV_FACE* face,
                      KV_TEDGE** arr, KV_TEDGE** lev, double* uv, int* k, int* status);
// The ends at vid (chains from c on) whose ote is ote, in *k.  0; 1 after
// error 7793 (1 a chain without first or last, 2 an end without ote).
int kv_pole_end_match(KV_TEDL_CHAIN* c, int vid, KV_TEDGE* ote, int* k, int* status);
// The k ends of `all` (n of them, otes[i] the ote entry i had before any
// was linked) whose ote was ote and that still lie at vid, sorted and
// joined.  0; 1 after error 7790 (1 collecting, 2 count, 3 sort, 4 join).
int kv_vtx_pair_pole_group(int k, KV_TEDGE* ote, KV_TEDGE* arr, KV_TEDGE* lev, int vid,
                           KV_VTX_END* all, KV_TEDGE* const* otes, KV_TEDL_CHAIN* current,
                           KV_TEDL_CHAIN** head, int* status);
