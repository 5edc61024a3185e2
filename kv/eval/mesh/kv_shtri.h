// kv_shtri.h: triangulation of trimmed faces, shells, parts and assemblies
// into kernel meshes.
//
// A face is meshed in its surface's parameter plane: a boundary polygon on
// the trimmed edges (parameters chosen by a flatness test that twins of
// neighbouring faces repeat, so shared edges get the same vertices),
// interior points on a coarse grid of the surface's span breaks and around
// the holes, then an advancing front in the scaled (u, v) plane
// (kv_mfill.h), and at last every vertex back on its edge or surface.
//
// Vertex labels count the boundary vertices of one face mesh, edge labels
// its boundary edges; points and fill edges and faces carry 0.  Every mesh
// is new and owned by the caller (kv_delete).
#pragma once

#include "kv/object/kv_types.h"

// Entries ---------------------------------------------------------------------

// Boundary polygon (face mode) and fill; null when the face gives no
// polygon.  The fill's open-edge count is not reported.
KV_MESH* kv_tri_face(KV_FACE* face);
// One face mesh per face (shell mode) joined in ring order, progress owner
// 600.  A face without polygon is skipped wherever it stands; null for a
// null shell, when no face gives a polygon or when a tick asks to stop (the
// partial mesh is deleted).
KV_MESH* kv_tri_shell(KV_SHELL* shell);
// The shells' meshes joined; null without shell or when any shell gives
// none.
KV_MESH* kv_tri_part(KV_PART* part);
// The parts' meshes joined, starting from the first part that gives one; a
// part without mesh is skipped; null when none gives one.
KV_MESH* kv_tri_assembly(KV_ASSEMBLY* assembly);

// Joins `from`'s rings onto the end of `into`'s and deletes `from` (*from
// becomes null).
void kv_mesh_join(KV_MESH* into, KV_MESH** from);

// Steps -----------------------------------------------------------------------

// A new mesh of boundary vertices and front edges (flag, on_tedge, crease,
// at_end0 = 1, at_end1 = 2), no faces.  Shell mode marks every vertex of a
// twinned trimmed edge on_seam; face mode only those whose twin lies on the
// same face.  A boundary of collapsed trimmed edges only gives nothing.
// Null for a null face, when a vertex cannot be placed (nothing is left
// behind) or when the heap fails.
KV_MESH* kv_tri_bnd_polygon(KV_FACE* face, int shell_mode);
// Interior points (surface vertices with the label) around the holes and
// on the span grid; 0, or -1 without boundary, for a failed box or span
// counts outside 1 .. 63 (then fewer or no points).  A point whose vertex
// cannot be built is left out.
int kv_tri_interior_pts(KV_MESH* mesh, KV_FACE* face, int label);
// Interior points, parameter plane, advancing front, clean-up and 3-D
// positions; the number of front edges left open (holes), -1 for a null
// mesh.  A mesh without edges comes back unchanged.
int kv_tri_face_fill(KV_MESH* mesh, KV_FACE* face);
// Every vertex on an object to (u, v, 0) (a trimmed edge through its
// p-curve, another curve as (t, 0, 0)); such vertices get `flag`.  0, -1 for
// a null mesh.
int kv_mesh_to_uv(KV_MESH* mesh);
// (u, v) to the scaled plane: x = (u - umin) su, y = (v - vmin) sv, su the
// longest control-polygon row along u over the u domain's width (sv
// likewise); 0, -1 without surface or domain.
int kv_tri_scale_uv(KV_FACE* face, KV_MESH* mesh);

// The parameters of a trimmed edge for its boundary vertices.  t holds the
// n + 1 span breaks on entry and m + 1 parameters on return (m returned);
// its capacity must be at least 3n + 3 (thirds of every span and the two
// end halvings).  -1 for n < 1 or a null argument.
int kv_te_tri_params(KV_TEDGE* te, double* t, int n);
// Removes t[i+1 .. j-1] when the curve's points there lie within x times
// the chord of t[i], t[j] (and inside the circle on it); the count removed
// (the tail of the n + 1 values moves down), else 0.
int kv_params_drop_flat(double x, int i, int j, int n, double* t, KV_OB* curve);

// 1 when the trimmed edge has no 3-D curve and no twin (collapsed).
int kv_te_is_degen(KV_TEDGE* te);
// The side a collapsed trimmed edge stands for: 1 bottom, 2 right, 3 top,
// 4 left; 0 when it is not collapsed or its p-curve cannot be read.
int kv_te_degen_side(KV_TEDGE* te);
// 1 when the trimmed edge's vertices may be doubled: in shell mode any
// twin, in face mode a twin on the same face.
int kv_te_on_seam(KV_TEDGE* te, KV_FACE* face, int shell_mode);
// 1 when the faces on both sides of the trimmed edge meet at an angle at
// either end (unit outward normals' dot product below 0.999).
int kv_te_crease(KV_TEDGE* te);

// The span breaks clipped to [lo, hi], moved to the front: the interval
// count between them.
int kv_tri_clip_breaks(double* x, int n, double lo, double hi);
// More than four intervals become at most five, one value per occupied band
// of the range at 1/8, 1/4, 1/2, 3/4 and 7/8; the new interval count.
int kv_tri_band_breaks(double* x, int n);

// Moves m to just before `before` in the ring *head; when `before` is the
// head, m becomes the head.
template <class T> void kv_ring_move_before(T** head, T* m, T* before)
{
    if (!m || !before || m == before) return;
    if (m->next == before) {
        if (*head == before) *head = m;
        return;
    }
    if (*head == m) *head = m->next;
    m->next->prev = m->prev;
    m->prev->next = m->next;
    m->prev = before->prev;
    m->next = before;
    before->prev->next = m;
    before->prev = m;
    if (*head == before) *head = m;
}
