// kv_fil_srf.h: the surface-surface fillet worker: the spine traced on the
// offsets, the pieces fitted and finished, exact straight geometry between
// two planar faces, and the pieces clipped to where both contact curves
// lie inside their faces.
#pragma once

#include "kv/construct/fillet/kv_fil_data.h"

// Builds data->pieces for the fillet between faceA and faceB (their
// surfaces and offsets in data).  orientation 1 keeps contact A at v = 0 of
// each fillet surface, 0 puts contact B there.  angle_sine bounds the
// angle between a fillet surface and its bases along the contacts.  The
// clipping's count (kv_fil_clip_pieces); -1 with *error set when the trace
// or the fit fails (pieces made so far stay in data).  A null face skips
// the clipping against it.
int kv_fil_srf_srf(KV_FACE* faceA, KV_FACE* faceB, KV_FIL_DATA* data, int orientation,
                   double angle_sine, int* error);

// Every piece with fillet points and a surface: kv_fil_take_srf, then v
// re-parametrised to [0, L], L the mean length of 4 cross-sections.
void kv_fil_finish_srfs(KV_FIL_DATA* data, int swap, int* error);
// Swaps the contact rows (0 and 2) under swap; box, closed and pole flags
// recomputed, span cache at the first node.
void kv_fil_take_srf(KV_FIL_PIECE* piece, int swap);
// Between two planar bases: each piece's surface becomes the ruled
// surface between its end cross-sections, its spine and contacts straight
// lines, its p-curves straight (PLANE) or the quad's exact p-curve
// (PLNQUAD).  0, or -1 when the heap fails (*error -1; the piece keeps
// what was not yet replaced).
int kv_fil_planar_pieces(KV_FIL_DATA* data, int* error);

// Clips every piece (the ring read one step ahead): the sum of the
// pieces' results with 0 counted as 1; -1 for an empty ring.
int kv_fil_clip_pieces(KV_FACE* faceA, KV_FACE* faceB, KV_FIL_DATA* data, int orientation,
                       int* error);
// 0 kept whole, -1 dropped (unlinked and freed), n >= 1 replaced in the
// ring by n pieces cut from it (no fillet points; ends snapped).  A piece
// without a surface is kept.  *error set when a crossing search or a cut
// fails (the piece is then kept whole).
int kv_fil_clip_piece(KV_FACE* faceA, KV_FACE* faceB, KV_FIL_DATA* data, KV_FIL_PIECE* piece,
                      int orientation, int* error);
// Moves both ends of each contact onto its face's surface (within ftol),
// the p-curves' and the surface's end points with them, and the end
// shoulders into the mid plane of the contacts.  0, or 1 when an end was
// left as it was.
int kv_fil_snap_piece_ends(double ftol, KV_FACE* faceA, KV_FACE* faceB, KV_FIL_PIECE* piece,
                           int orientation);
