// solid_props.h: the tests' own measures of faces and solids.  For a face
// with outward normal s (Su x Sv), s = -1 with flipnorm: V = 1/3 int S.N,
// M_i = 1/2 int S_i^2 N_i, A = int |N| over the parameter region D inside
// the loops.  int_D f = loop sum of F dv with F(u, v) = int_{u0}^{u}
// f(s, v) ds, the loops taken as dense polygons: the divergence theorem
// and Green's theorem, never the kernel's own mass properties.
#pragma once

#include "kv/object/kv_types.h"

namespace kvtest {

// Five-point Gauss-Legendre nodes and weights on [-1, 1].
inline constexpr double kGx[5] = {-0.9061798459386640, -0.5384693101056831, 0.0, 0.5384693101056831,
                                  0.9061798459386640};
inline constexpr double kGw[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889,
                                  0.4786286704993665, 0.2369268850561891};

// n: the integral of the outward normal (zero for a closed surface; a
// volume about another origin O is vol - O.n / 3).
struct Props {
    double vol = 0, area = 0, m[3] = {0, 0, 0}, n[3] = {0, 0, 0};
    int faces = 0;
};

// Adds the face's share to *pr (area always positive, volume and moments
// signed by the face's normal); n samples per edge of each loop.
void face_props(KV_FACE* f, Props* pr, int n = 400);
Props shell_props(KV_SHELL* sh);
// A shell, or every shell of a part.
Props ob_props(KV_OB* ob);
// The face's area alone.
double face_area3d(KV_FACE* f, int n = 400);
// A closed solid: a shell, or a part of shells, the kernel's check clean,
// the first shell outward and the others voids, every edge with a 3-D
// curve twinned with one of its own shell.
bool closed_solid(KV_OB* ob);

}  // namespace kvtest
