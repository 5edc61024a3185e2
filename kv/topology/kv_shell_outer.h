// kv_shell_outer.h: deciding a shell's outer value (closed or open, and for
// a closed shell the orientation of its faces), points inside shells and
// shells inside shells.
//
// The orientation of a closed shell, the point test and the containment
// test shoot a segment through the shell and count its crossings with the
// faces through the trimmed-edge/face intersection.  A ray that meets a
// face at one of its own ends, along a boundary edge, tangentially, or
// whose intersection fails is given up and another one shot.
#pragma once

#include <cstddef>
#include <vector>

#include "kv/object/kv_types.h"

// A shell without faces, or with a naked edge (a trimmed edge with its own
// 3-D curve, no twin, not along a collapsed side of its surface), gets
// outer 0; +1 and -1 are kept; otherwise (0, or 2 from an earlier test that
// found no decision) the ray from a point well inside the face nearest the
// box's maximum corner along its outward normal decides, the start face's
// own hit at the ray's origin not counted: an even count of crossings +1,
// odd -1, 2 after 21 attempts without a clean count.
// Returns the shell's outer value (0 for null).
int kv_shell_set_outer(KV_SHELL* shell);
// 1 P inside the closed shell, 0 outside or undecided, -1 on it (a
// crossing within 1e-6); 0 outside the shell's box or for a shell with a
// naked edge.  The crossing nearest P on the segment to a point well inside
// some face decides by the side it is reached from; a shell of outer -1
// inverts the answer.  21 attempts at most.
int kv_pt_in_shell(const double* P, KV_SHELL* shell, double tol);

// A shell read once for many point tests while it stays unchanged: its
// naked-edge state, and for each face in ring order its box's centre, its
// surface's box and, once asked, its point well inside.  The segment of a
// test is then intersected only with the faces whose surface boxes it
// passes near; the answers are kv_pt_in_shell's.
struct KV_SHELL_PROBE {
    struct Face {
        KV_FACE* face;
        double centre[3];
        bool has_centre;
        double lo[3], hi[3];  // the surface's box (unbounded without one)
        int inner;            // 0 not yet sought, 1 X found, -1 none
        double X[3];
    };
    KV_SHELL* shell = nullptr;
    bool naked = false;
    std::vector<Face> faces;
};
// Fills the probe of shell (which it does not own): 1, or 0 for a null
// shell, one without faces or box, or with a naked edge (every test then
// answers 0).  The heap's failure is thrown as std::bad_alloc.
int kv_shell_probe_read(KV_SHELL* shell, KV_SHELL_PROBE* probe);
// kv_pt_in_shell against the probe's shell.
int kv_pt_in_probe(const double* P, KV_SHELL_PROBE* probe, double tol);
// 2 when a sample point of a lies inside b, 1 when one of b lies inside a,
// 0 otherwise (null, boxes apart, no sample point, neither inside).  A
// point on the other shell's boundary does not decide: the next is taken
// (the shell's sample point, then a point inside each face).
int kv_shell_in_shell(KV_SHELL* a, KV_SHELL* b, double tol);
