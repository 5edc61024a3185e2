// kv_segs_te.h: segment ends (KV_TE_SEG) made from the points where the
// trimmed edges of one shell meet the faces of the other, one set per face
// pair, before the face pairs are intersected; and the record lookups the
// builders share.
//
// Sign of a segment: stype -2 starts a stretch of the intersection curve
// along tan at pt, +2 ends it.  tan is always nB x nA (the oriented normals
// of the first shell's face A and the second shell's face B).
#pragma once

#include "kv/intersect/face/kv_xff_types.h"

// The first record of the group whose t lies within tol of t; null when
// none (or no group).
KV_TEFXD* kv_tefxd_at_param(KV_TEFXD_GROUP* group, double t, double tol);

// The record of the other shell's edge crossing r's first hit's boundary
// edge at the same point: in the group of that boundary edge, the record at
// its bte_t (parametric tolerance) whose first hit's bte_t equals r's t
// within 1000 parametric tolerances.  Its hit whose bte is te becomes its
// first hit.  Null when none.
KV_TEFXD* kv_tefxd_match(KV_TEDGE* te, KV_TEFXD* r, KV_TEFXD_HEAD* other);

// The record at the start (which 1) or the end (which 0) of the edge in its
// face's orientation: the first or the last record of its group.  Null when
// the edge has no group.
KV_TEFXD* kv_tefxd_end_rec(int which, KV_TEDGE* te, KV_TEFXD_HEAD* holder);

// The record's first hit on face; on a surface closed in u or v its uv
// must also match uv within the parametric tolerance.  Null when none.
KV_TEFXD_HIT* kv_tefxd_hit_on_face(KV_FACE* face, const double* uv, KV_TEFXD* rec);

// Every record of the holder without an id whose point lies within the
// distance tolerance of pt gets id.
void kv_tefxd_set_id_at(KV_TEFXD_HEAD* holder, int id, const double* pt);

// The id at a vertex where edge1 (rec1) arrives and edge2 (rec2) leaves:
// rec1's, else rec2's; when both have none, the records at the vertex of
// the edges around it across twins (from edge1 backwards, then from edge2
// forwards), the first id found.  0 when none.
int kv_tefxd_vtx_id(KV_TEDGE* edge1, KV_TEFXD* rec1, KV_TEDGE* edge2, KV_TEFXD* rec2,
                    KV_TEFXD_HEAD* holder);

// The lone crossing of an edge of the first shell (_a, holder1) or the
// second (_b, holder2) through the inside of a face of the other shell:
// the segments at r on both faces of the edge (the edge, then its twin),
// into the set holder fpsegs; ids from ++*counter.  0, or non-zero with
// *status set when the classifier or a direction failed (nothing made for
// that side).
int kv_segs_te_cross_a(KV_TEDGE* te, KV_TEFXD* r, int* counter, KV_FPSEG_SET** fpsegs,
                       int* status);
int kv_segs_te_cross_b(KV_TEDGE* te, KV_TEFXD* r, int* counter, KV_FPSEG_SET** fpsegs,
                       int* status);

// Two edges crossing inside both: r on te (the first shell's) and m, the
// matching record on the other shell's edge te2 (kv_tefxd_match).  Both
// records get the midpoint of their points and one id; for every face of
// te and of te2 (both of them with both set, else the own one and a seam's
// twin) a segment is made where the two edges' views agree on a half.
int kv_segs_te_te_cross(KV_TEDGE* te, KV_TEFXD* r, KV_TEDGE* te2, KV_TEFXD* m, int both,
                        KV_TEFXD_HEAD* holder1, KV_TEFXD_HEAD* holder2, int* counter,
                        KV_FPSEG_SET** fpsegs, int* status);

// An edge te of the first shell (_a: r in holder1) or the second (_b: r in
// holder2) through a boundary vertex of a face of the other shell, for
// each of r's hits: the face's arriving and leaving edges at the vertex
// with their records there (in other), classified from the edge's view
// and from the vertex's; segments where the views agree.  r and the
// arriving record move to their midpoint.  0, or non-zero with *status.
int kv_segs_te_vtx_a(KV_TEDGE* te, KV_TEFXD* r, int both, KV_TEFXD_HEAD* self,
                     KV_TEFXD_HEAD* other, int* counter, KV_FPSEG_SET** fpsegs, int* status);
int kv_segs_te_vtx_b(KV_TEDGE* te, KV_TEFXD* r, int both, KV_TEFXD_HEAD* self,
                     KV_TEFXD_HEAD* other, int* counter, KV_FPSEG_SET** fpsegs, int* status);

// A boundary vertex of the first shell (r in holder1 at the end of te or
// its twin) on a boundary vertex of a face of the second: the vertex's
// edges with their records, and for each of r's hits that face's arriving
// and leaving edges with theirs (in holder2), classified from both
// vertices' views; one id for all four records.  0, or non-zero with
// *status.
int kv_segs_vtx_vtx(KV_TEDGE* te, KV_TEFXD* r, KV_TEFXD_HEAD* holder1, KV_TEFXD_HEAD* holder2,
                    int* counter, KV_FPSEG_SET** fpsegs, int* status);

// A boundary vertex of an edge of the first shell (_a) or the second (_b)
// lying inside a face of the other: the side of te (or its twin) that ends
// at r, with the next edge that has a 3-D curve and its record at its
// start (in self, the holder of r) classified together.  Nothing on a pole
// side of the face's surface.  0, or non-zero with *status set.
int kv_segs_vtx_face_a(KV_TEDGE* te, KV_TEFXD* r, KV_TEFXD_HEAD* self, int* counter,
                       KV_FPSEG_SET** fpsegs, int* status);
int kv_segs_vtx_face_b(KV_TEDGE* te, KV_TEFXD* r, KV_TEFXD_HEAD* self, int* counter,
                       KV_FPSEG_SET** fpsegs, int* status);

// Segments of every record of holder1 (the first shell's edges against the
// second's faces), then of holder2, into the set holder fpsegs; with both
// set an edge's crossing is seen from both of its faces in the edge-edge
// and vertex cases.  Touching contacts are decided in the common tangent
// plane; an edge without a 3-D curve gives the branches leaving its pole.
// Then every id gets one common point.  0; the number of the last case
// whose builder failed (its failure goes no further; 7 for a pole side,
// except where a branch has no orientation: the surfaces only touch
// there); 99 when the stop poll fired (the segments made so far stay, no
// points merged).
int kv_segs_build_te(KV_TEFXD_HEAD* holder1, KV_TEFXD_HEAD* holder2, int* counter,
                     KV_FPSEG_SET** fpsegs, int both);

// Segments at both ends of every stretch along which an edge of holder1
// lies on a face of the other shell (a record leaving the point on the
// face's surface, side1 3, or in mode 0 4 along a boundary edge with a 3-D
// curve, and the next record of the edge arriving on the same face with
// the same code), off the poles of the edge's face.  tan runs along the
// edge's curve; the id is the first record's or a new one given to every
// record of both holders at that point.  Mode 0 files them under (edge's
// face, hit's face); mode 1 (holder1 the second shell's) turns them to
// (hit's face, edge's face).  0, or *status 2 when the heap failed.
int kv_segs_bnd_contacts(KV_TEFXD_HEAD* holder1, KV_TEFXD_HEAD* holder2, int* counter,
                         KV_FPSEG_SET** fpsegs, int mode, int* status);

// The same for the stretches along which two solids touch: an edge lying
// inside a face X of the other shell (side codes 3) where one of its faces
// crosses X (class 0) while the face across the edge lies on X with
// opposite normals (class -2).  The segments are made for the crossing
// face (the edge's twin when that is it and has no group of its own, the
// record seen from the twin), the stretch running as the edge goes round
// that face (tan so, also in mode 1), its piece there unturned and the
// piece in X turned against it: X is cut where the touching ends and the
// crossing face keeps its edge.  Only where the crossing face leaves the
// edge to X's outer side (along X's normal): elsewhere the solids overlap
// there and nothing ends.  With complements 1 (both shells complements)
// the same for an edge of the first shell (mode 0) whose face across lies
// on X with normals the same way (class 2), unless that face lies within
// X: the complements' union is bounded there by X's part under that face.
int kv_segs_touch_stretches(KV_TEFXD_HEAD* holder1, KV_TEFXD_HEAD* holder2, int* counter,
                            KV_FPSEG_SET** fpsegs, int mode, int complements, int* status);

// Drops the side-2 segments of every set whose first face lies within the
// second (each edge of it on the second face from end to end, by holder1,
// the first shell's records) and runs along the second's boundary where
// the faces across the two boundaries do not lie on each other: the second
// face keeps that region whole, its piece under the first face would
// otherwise stay tied to the face across its own boundary.
void kv_segs_drop_covered(KV_TEFXD_HEAD* holder1, KV_FPSEG_SET** fpsegs);
