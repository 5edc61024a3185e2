// xss_chain_fixture.h: traced chains of a surface-surface intersection made
// from a closed-form curve on both surfaces, as the marching stages leave
// them in a pseg: trace points with their (u, v), directions and spans on
// both surfaces, tangents unit(NB x NA), the chain running along them, and
// an exit (+1) and entry (-1) twin wherever the curve crosses a knot line
// or a seam of either surface.
#pragma once

#include <functional>
#include <vector>

#include "kv/intersect/ssi/kv_ssi_types.h"
#include "kv/object/kv_types.h"

namespace xsstest {

using CurveFn = std::function<void(double s, double* X)>;

// The chain of the curve C through its points at the parameters s, which
// must hit every knot line and seam the curve crosses, as the tracer's
// points at patch sides do (in either order: the chain follows the trace
// tangent), as a ring of trace points; vertex numbers from *vid on (twins
// share one).  The first point has type -1, the last +1.  Null when a point
// cannot be placed on a surface or the heap fails (nothing left
// allocated).
KV_SSI_TPT* trace_chain(KV_SURFACE* A, KV_SURFACE* B, const CurveFn& C,
                        const std::vector<double>& s, int* vid);

// Copies of the points as a ring; null with nothing left over when the
// heap fails.
KV_SSI_TPT* dup_ring(const std::vector<KV_SSI_TPT>& protos);

// n + 1 evenly spaced values from a to b.
std::vector<double> steps(double a, double b, int n);

// The work record of a marching run over A and B with its seeded trees;
// ok false when the seed stage failed.
struct Work {
    KV_SSI_WORK w{};
    bool ok = false;
    Work(KV_SURFACE* A, KV_SURFACE* B, double ftol);
    ~Work();
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
};

}  // namespace xsstest
