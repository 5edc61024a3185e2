// kv_split_face.h: faces split by cutting objects of any kind.  A cutter
// (curve, spline, trimmed edge, boundary, surface, face, or a list, shell,
// part or assembly of them) becomes KV_TEDL cuts on the face, which the
// face split along trimmed-edge lists applies.  Every driver polls the
// application's cancel request before each cutter and between the stages
// of a face-face intersection: a cancel frees what it built and answers
// -32102.
#pragma once

#include "kv/object/kv_types.h"

constexpr int KV_SPLIT_CANCEL = -32102;

// The cuts of cutter on face at tolerance t, appended to *ring: the number
// of cutters (or collection members) that failed, 0 when all cut cleanly;
// -1 a missing argument; -3 no cut at all (*ring null); -32102 cancelled
// (*ring freed and null).
int kv_face_cut_tedl(KV_FACE* face, KV_OB* cutter, double t, KV_TEDL** ring);
// The cuts on face F where face G's surface meets F's: where the two
// surfaces overlap, the stretches of G's boundary edges on F's surface;
// otherwise every intersection curve.  0; -1 when the surfaces cannot be
// intersected; -32102 cancelled (nothing added).
int kv_face_face_cut_tedl(KV_FACE* F, KV_FACE* G, double t, KV_TEDL** ring);
// The intersection of two surfaces at eps = ftol = t in a new header; null
// when the intersection reported a failure.
KV_XSS_HEADER* kv_srf_srf_x_header(KV_SURFACE* A, KV_SURFACE* B, double t);

// Splits a copy of ob (converted to a face) by cutter: 0 with *result a
// new list owning the parts, the converted face first; -1 a missing
// argument; -2 ob does not convert to a face; -3 no cut; -4 the face was
// not split; -5 the split left slits or bridges; -32102 cancelled.  ob is
// never changed; check mode is off while it runs.
int kv_split_face(KV_OB* ob, KV_OB* cutter, KV_LIST** result);
// Splits face in place inside its shell by cutter at t; the new faces get
// the face's shell.  The split's new-face count; -1 a missing argument;
// -3, -4, -5 and -32102 as kv_split_face.
int kv_face_split_in_shell(KV_FACE* face, double t, KV_OB* cutter);

// Splits a copy of ob (converted to a face) along a cutting curve: the
// cutter itself when curve-like, else its single intersection curve with
// the face.  The splitter's positive new-face count with *result a new
// list of copies of the pieces; -1 no result place; -2 a null object or
// cutter; -3 a curve-like cutter that gives no curve; -4 a curves list;
// -5 the intersection is not a single curve; -6 a cutter of another
// class; -8 ob does not convert to a face; -9 the split failed or made no
// new face; -99 check mode rejected the list (deleted).
int kv_split_face_crv(KV_OB* ob, KV_OB* cutter, KV_LIST** result);
