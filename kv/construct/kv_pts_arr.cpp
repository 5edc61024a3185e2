// kv_pts_arr.cpp: joining and thinning point arrays.
#include "kv/construct/kv_pts_arr.h"

#include "kv/construct/kv_vtol.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"

#include <cstring>
#include <vector>

int kv_pts_concat(int count_a, double** pts_a, int count_b, double** pts_b)
{
    if (!pts_a || !pts_b) return -1;
    // A null array counts as empty whatever count came with it, so the copies below read only from
    // arrays that exist.
    const int na = *pts_a ? count_a : 0;
    const int nb = *pts_b ? count_b : 0;
    double* out = nullptr;
    if (na + nb > 0) {
        out = static_cast<double*>(kv_alloc_array(static_cast<size_t>(na + nb) * 3, sizeof(double)));
        // Both arrays stay with the caller: nothing found so far is lost.
        if (!out) return -1;
        if (na > 0) memcpy(out, *pts_a, static_cast<size_t>(na) * 3 * sizeof(double));
        if (nb > 0) memcpy(out + 3 * na, *pts_b, static_cast<size_t>(nb) * 3 * sizeof(double));
    }
    kv_free(pts_a, 0);
    kv_free(pts_b, 0);
    *pts_a = out;
    return 0;
}

// Compares each point with all the points after it, so the time grows with the square of *n. For
// points A, B, A the first A finds its repeat at index 2, keep becomes {1, 2} and the result is B,
// A.
int kv_pts_dedup(int* n, double** pts)
{
    if (!n || !pts || !*pts) return -1;
    if (*n < 2) return -2;
    double fine = 0;
    kv_get_tol_fine(&fine);
    const double* p = *pts;
    std::vector<int> keep;
    for (int i = 0; i < *n; ++i) {
        bool later = false;
        for (int j = i + 1; j < *n && !later; ++j)
            later = kv_v_same_dist(p + 3 * i, p + 3 * j, fine, 3) != 0;
        // The last point has no later one to match, so keep holds at least one index and the new
        // array is not of zero size.
        if (!later) keep.push_back(i);
    }
    auto* out = static_cast<double*>(kv_alloc_array(keep.size() * 3, sizeof(double)));
    if (!out) return -1;
    for (size_t k = 0; k < keep.size(); ++k) memcpy(out + 3 * k, p + 3 * keep[k], 3 * sizeof(double));
    kv_free(pts, 0);
    *pts = out;
    *n = static_cast<int>(keep.size());
    return 0;
}
