// kv_fil_sh.h: the face fillet driver: both faces' surfaces offset by the
// ball's radius, the fillet pieces of the surface-surface worker joined in
// u and made into fillet faces of one shell, and, when asked, both faces
// trimmed back to the contact curves; with the tests the trimming needs
// (which part of a split face stays, curves coinciding in sense, a closed
// contact cutting a hole).
#pragma once

#include "kv/construct/fillet/kv_fil_data.h"

// Statuses of kv_fil_sh.
enum : int {
    KV_FIL_SH_OK = 0,
    KV_FIL_SH_NO_OFF_A = 1,
    KV_FIL_SH_NO_OFF_B = 2,
    KV_FIL_SH_NO_PIECE = 3,
    KV_FIL_SH_NO_FACE = 4,
    KV_FIL_SH_A_UNTRIMMED = 5,
    KV_FIL_SH_B_UNTRIMMED = 6,
    KV_FIL_SH_UNTRIMMED = 7,
};

// The fillet between *faceA and *faceB: each face's surface is offset by
// its radius (negated when the face is flipped; the fillet lies on the side
// the faces' normals point to) and kv_fil_srf_srf builds the pieces
// (orientation as there, angle_sine the fitting's angle bound, tolerance
// its fitting tolerance).  Mode 1 returns the fillet faces only (the first
// and third edges of each face's outer loop, along the contacts, get e_tol
// and pe_tol = tolerance); mode 2 also trims both faces along the contact
// curves: a split face keeps the parts away from the fillet, the first of
// them replacing the caller's pointer (null when none remained), each
// without owner (a shell face's parts stay linked in its ring; the faces
// of the ring away from the contact are not touched).  A face with
// neighbours is trimmed only by one closed clockwise contact loop holding
// none of its holes.  *status: KV_FIL_SH_*; *error the worker's or the
// split's error.  The shell of fillet faces, returned whenever one was
// made, or null.
KV_SHELL* kv_fil_sh(KV_FACE** faceA, KV_FACE** faceB, double radiusA, double radiusB,
                    double tolerance, double angle_sine, int orientation, int mode, int* status,
                    int* error);

// New copies of the piece's contact curve and p-curve of side 0 (A) or 1
// (B), reversed when needed so that the fillet lies to the right of the
// curve looking along it with the base's normal up.  1; 0 (nothing made)
// when the test cannot be evaluated or a copy fails.
int kv_fil_contact_crv(KV_FIL_DATA* data, KV_FIL_PIECE* piece, int side, KV_SPLINE** curve,
                       KV_SPLINE** pcurve);
// 1 when some member spline of contact coincides with an edge of the face
// in the edge's direction (kv_fil_face_edge_on_seg), else 0.
int kv_fil_face_on_crv(KV_FACE* face, KV_CURVE* contact, double tolerance);
// The first trimmed edge of the face whose 3-D curve (own or twin's)
// coincides with segment: running along the edge's sense (kv_crvs_coincide_dir
// 1 for an edge with revedge 0, -1 for one with revedge set).  Null when
// none.
KV_TEDGE* kv_fil_face_edge_on_seg(KV_FACE* face, KV_SPLINE* segment, double tolerance);
// Whether curves a and b (of one dimension, 2 or 3) run together within
// tolerance: 1 in the same sense, -1 opposite, 0 not (ends, mid point and
// n interior points of a projected onto b).
int kv_crvs_coincide_dir(KV_OB* a, KV_OB* b, int n, double tolerance);
// 1 when an edge of the face is twinned with an edge of another face.
int kv_face_has_neighbour(KV_FACE* face);
// 1 when contact and pcontact close on the face and their loop runs
// clockwise (it cuts a hole around the fillet) with none of the face's
// holes inside it; 0 otherwise; *error the monotone split's status.
int kv_fil_closed_contact_ok(KV_FACE* face, KV_CURVE* contact, KV_CURVE* pcontact, int* error);
