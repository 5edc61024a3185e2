// tribez_fixtures.cpp: triangular Bezier patches for the tests.
#include "tribez_fixtures.h"

#include <cmath>
#include <cstddef>

#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"

namespace kvtest {

// Allocates a patch, sizes its net from the shape and fills it by fixed formulas, so equal
// arguments give equal nets; the caller owns the result.
KV_TRIBEZIER* make_tribez(int degree, int dim, int rat)
{
    KV_TRIBEZIER* t = static_cast<KV_TRIBEZIER*>(kv_new(KV_TRIBEZIER_ID));
    t->degree = static_cast<uint32_t>(degree);
    t->dim = static_cast<uint32_t>(dim);
    t->rat = static_cast<uint32_t>(rat);
    const size_t c = static_cast<size_t>(dim + rat);
    // Rows of 1, 2, up to degree + 1 points: degree 3 gives 4 * 5 / 2 = 10.
    const size_t points = static_cast<size_t>((degree + 1) * (degree + 2) / 2);
    t->P = static_cast<double*>(kv_alloc_array(c * points, sizeof(double)));
    for (size_t k = 0; k < points; ++k) {
        double* p = t->P + k * c;
        const double w = rat ? 1.25 + 0.75 * std::sin(1.7 * static_cast<double>(k) + 0.3) : 1.0;
        for (int x = 0; x < dim; ++x)
            p[x] = w * (std::cos(0.9 * static_cast<double>(k) + 1.3 * x) + 0.1 * static_cast<double>(k));
        // The weight sits after the coordinates, which is why the stride c is dim + rat.
        if (rat) p[dim] = w;
    }
    return t;
}

}  // namespace kvtest
