// kv_ob_closest.h: nearest parameters on kernel objects of any class, and
// nearest points on faces and on the faces of a shell.
#pragma once

#include "kv/object/kv_types.h"

// The parameter of the point of a spline, curve, trimmed edge (its own
// parameter) or boundary (the parameter of its loop's 3-D curve) nearest
// point, in *t (set to 0 first).  0; -1 no output; -2 a null object or
// point; -3 a class this does not handle (*t stays 0).
int kv_ob_closest_param(KV_OB* ob, const double* point, double* t);

// The (u, v) of the point of the face nearest point: the projection on its
// surface when that lies inside or on the face, else the (u, v) of the
// nearest point of its trimmed edges.  1 found, else 0.
int kv_face_closest_uv(KV_FACE* face, const double* point, double* uv);

// The point of the shell's faces nearest point.  *face is a hint on the
// way in (a face of the shell to start from, or null) and the face of the
// result on the way out; uv, Q (3 doubles) and *dist receive the face's
// (u, v), the point and its distance.  1 found, else 0 (outputs untouched).
int kv_faces_closest_pt(KV_SHELL* shell, const double* point, KV_FACE** face, double* uv, double* Q,
                        double* dist);

// The (u, v) of the point of a surface or face nearest point, in uv (set to
// (0, 0) first).  0; -1 no output; -2 a null object or point; -3 another
// class.
int kv_ob_closest_uv(KV_OB* ob, const double* point, double* uv);
