// prim_util.h: independent measures of the primitive solids: the volume a
// shell encloses by the divergence theorem, the largest distance of dense
// surface samples from an analytic surface, and naked-edge counts.
#pragma once

#include <functional>

#include "kv/object/base/kv_ob.h"
#include "kv/object/kv_types.h"

namespace kvtest {

// Deletes any kernel object (null is fine).
template <class T> void drop_ob(T* p)
{
    KV_OB* o = p;
    if (o) kv_delete(&o);
}

// One third of the flux of X through the shell's faces (flipnorm negating
// a face): Gauss quadrature over every span of an untrimmed face; a plane
// face, trimmed or not, as its constant X . (Su x Sv) times the area its
// loops enclose in the parameter plane (Green's theorem along the
// p-curves); any other trimmed face by over_region.
double enclosed_volume(KV_SHELL* sh);
// The integral of g(X, Xu, Xv) du dv over a face's trimmed region by
// Green's theorem: the loop integral of G dv, G(u, v) the integral of g
// from the domain's u0 to u; Gauss on 4 points over 16 pieces along u and
// 16 pieces of a p-curve member of up to 3 spans, else 2 of each span.
// Positive for loops running counter-clockwise in (u, v).
double over_region(KV_FACE* f, const std::function<double(const double*, const double*, const double*)>& g);
// The largest |f(X)| over n x n points of the surface's domain, f the
// signed distance from the analytic surface.
double max_off(KV_SURFACE* srf, const std::function<double(const double* X)>& f, int n = 41);
// Trimmed edges with a 3-D curve and no twin, not along a collapsed side.
int naked_edges(KV_SHELL* sh);

}  // namespace kvtest
