// kv_srf_sample.cpp: sampled boxes of surface patches.
#include "kv/eval/surface/kv_srf_sample.h"

#include <cmath>

#include "kv/eval/surface/kv_eval_srf.h"

namespace {

// Grows a box around the values of a function, or of the surface itself, at chosen parameters of a
// patch. The samplers all end in sample_value, which validates, evaluates, extends the box and
// then tests the limits; its result 0, 1 or -1 is passed up unchanged, and any nonzero ends the
// loops. kv_srf_sample_box drives the whole run through BoxRun, while the edge and grid routines
// add points to a box the caller has already started. The constant sizes the stack arrays that
// hold values, so bad_args must reject a larger n before anything is written.
constexpr int kMaxValues = 16;

void widen_srf_sample(KV_BOX* box, int n, double w)
{
    for (int c = 0; c < n; ++c) {
        box->min[c] -= w;
        box->max[c] += w;
    }
}

// Without fn the surface evaluator fills val, so n has to equal the surface's dim; with fn the dim
// is not compared, since fn decides what its n values mean.
bool bad_args(KV_SURFACE* srf, int n, KV_SRF_FN fn, KV_BOX* box)
{
    return !srf || !box || !box->min || !box->max || n < 1 || n > kMaxValues ||
           (!fn && srf->dim != n);
}

// One value into the box (and into val), then the limit checks.
int sample_value(KV_SURFACE* srf, double u, double v, int n, KV_SRF_FN fn, void* data, KV_BOX* box,
                 int fresh, const KV_SAMPLE_LIMITS* limits, double* val)
{
    if (bad_args(srf, n, fn, box)) return -1;
    if (fn) {
        if (fn(u, v, srf, data, val) != 0) return -1;
    } else if (kv_eval_srf_pt(u, v, srf, val) < 0) {
        return -1;
    }
    // The box takes the value before the limits are tested, so a value that stops the run with 1
    // is already inside the box. A failed evaluation returns earlier and leaves the box as it was.
    for (int c = 0; c < n; ++c) {
        if (fresh) {
            box->min[c] = box->max[c] = val[c];
        } else {
            if (val[c] < box->min[c]) box->min[c] = val[c];
            if (val[c] > box->max[c]) box->max[c] = val[c];
        }
    }
    if (!limits || !limits->limit) return 0;
    for (int c = 0; c < n; ++c) {
        if (limits->min_check && limits->min_check[c] && limits->lower && val[c] < limits->lower[c])
            return 1;
        if (limits->max_check && limits->max_check[c] && limits->upper && val[c] > limits->upper[c])
            return 1;
    }
    return 0;
}

// The sampled box's run: values at lattice points (i/8, j/8) of the patch
// are kept, so that their second differences can bound what the samples
// miss between them.
struct BoxRun {
    KV_SURFACE* srf;
    double u0, v0, u1, v1;
    int n;
    KV_SRF_FN fn;
    void* data;
    KV_BOX* box;
    const KV_SAMPLE_LIMITS* lim;
    // Not initialised: an entry is valid only once take has stored it, so sag(st) may run only
    // after every lattice point of that step has been sampled.
    double lat[9][9][kMaxValues];

    // The value at fractions (fu, fv); lattice place (li, lj) or -1.
    int take(int fu_num, int fu_den, int fv_num, int fv_den, int li, int lj, bool fresh)
    {
        // The far end is taken as u1 itself, because u0 + (u1 - u0) can round to a neighbouring
        // number, possibly outside the patch.
        const double u = fu_num == fu_den ? u1 : u0 + (u1 - u0) * fu_num / fu_den;
        const double v = fv_num == fv_den ? v1 : v0 + (v1 - v0) * fv_num / fv_den;
        double val[kMaxValues];
        const int r = sample_value(srf, u, v, n, fn, data, box, fresh ? 1 : 0, lim, val);
        if (r == 0 && li >= 0 && lj >= 0)
            for (int c = 0; c < n; ++c) lat[li][lj][c] = val[c];
        return r;
    }
    // Half the interpolation error bound of the lattice of step s (2: the
    // 5 x 5 points, 1: all 81) by its largest second differences, doubled
    // for safety: (max |D2u| + max |D2v|) / 4, the largest over the values.
    double sag(int st) const
    {
        double worst = 0.0;
        for (int c = 0; c < n; ++c) {
            double du = 0.0, dv = 0.0;
            // Line a runs over the whole lattice, edges included, while b stays st away from both
            // ends so that b - st and b + st are valid indices.
            for (int a = 0; a <= 8; a += st)
                for (int b = st; b + st <= 8; b += st) {
                    du = std::fmax(
                        du, std::fabs(lat[b - st][a][c] - 2 * lat[b][a][c] + lat[b + st][a][c]));
                    dv = std::fmax(
                        dv, std::fabs(lat[a][b - st][c] - 2 * lat[a][b][c] + lat[a][b + st][c]));
                }
            worst = std::fmax(worst, (du + dv) / 4);
        }
        return worst;
    }
};

// Lattice place of the fraction k/6 of a side (0, 1/2 and 1 only).
int sixth(int k)
{
    return k == 0 ? 0 : (k == 3 ? 4 : (k == 6 ? 8 : -1));
}

}  // namespace

int kv_srf_sample_pt(KV_SURFACE* srf, double u, double v, int n, KV_SRF_FN fn, void* data,
                     KV_BOX* box, int fresh, const KV_SAMPLE_LIMITS* limits)
{
    double val[kMaxValues];
    return sample_value(srf, u, v, n, fn, data, box, fresh, limits, val);
}

int kv_srf_sample_edge(KV_SURFACE* srf, int side, double u0, double v0, double u1, double v1,
                       int intervals, int end_rule, int n, KV_SRF_FN fn, void* data, KV_BOX* box,
                       const KV_SAMPLE_LIMITS* limits)
{
    if (bad_args(srf, n, fn, box) || intervals < 1) return -1;
    // Start (a) and end (b) of the line.
    double a[2], b[2];
    switch (side) {
    case 0: a[0] = u0, a[1] = v0, b[0] = u1, b[1] = v0; break;
    case 1: a[0] = u1, a[1] = v0, b[0] = u1, b[1] = v1; break;
    case 2: a[0] = u0, a[1] = v1, b[0] = u1, b[1] = v1; break;
    case 3: a[0] = u0, a[1] = v0, b[0] = u0, b[1] = v1; break;
    case 4: a[0] = u0, a[1] = b[1] = (v0 + v1) / 2, b[0] = u1; break;
    default: a[1] = v0, a[0] = b[0] = (u0 + u1) / 2, b[1] = v1; break;
    }
    // With 4 intervals, rule 0 runs i = 0 .. 3, rule 1 runs 1 .. 4, rule 2 runs 0 .. 4 and any
    // other 1 .. 3. Rules 0 and 1 let sides be chained without sampling shared corners twice.
    const int first = end_rule == 0 || end_rule == 2 ? 0 : 1;
    const int last = end_rule == 1 || end_rule == 2 ? intervals : intervals - 1;
    for (int i = first; i <= last; ++i) {
        const double f = static_cast<double>(i) / intervals;
        const double u = i == intervals ? b[0] : a[0] + f * (b[0] - a[0]);
        const double v = i == intervals ? b[1] : a[1] + f * (b[1] - a[1]);
        // Fresh is 0, so the box must already hold valid bounds on entry.
        const int r = kv_srf_sample_pt(srf, u, v, n, fn, data, box, 0, limits);
        if (r != 0) return r;
    }
    return 0;
}

int kv_srf_sample_grid(KV_SURFACE* srf, double u0, double v0, double u1, double v1, int k, int n,
                       KV_SRF_FN fn, void* data, KV_BOX* box, double* growth,
                       const KV_SAMPLE_LIMITS* limits)
{
    if (bad_args(srf, n, fn, box) || k < 1) return -1;
    // The box on entry, against which growth is measured.
    double lo[kMaxValues], hi[kMaxValues];
    for (int c = 0; c < n; ++c) {
        lo[c] = box->min[c];
        hi[c] = box->max[c];
    }
    int r = 0;
    for (int j = 0; j <= k && r == 0; ++j) {
        const double v = j == k ? v1 : v0 + j * (v1 - v0) / k;
        for (int i = 0; i <= k && r == 0; ++i) {
            // For even k the skipped points are those of the grid of k / 2, expected from an
            // earlier pass: k = 4 samples 25 - 9 = 16 points. k = 2 takes all nine.
            if (k != 2 && i % 2 == 0 && j % 2 == 0) continue;
            const double u = i == k ? u1 : u0 + i * (u1 - u0) / k;
            r = kv_srf_sample_pt(srf, u, v, n, fn, data, box, 0, limits);
        }
    }
    // Written after a limit stop or a failed evaluation too, then covering only the points
    // reached; rejected arguments leave it untouched.
    if (growth) {
        double g = 0.0;
        for (int c = 0; c < n; ++c)
            g = std::fmax(g, std::fmax(lo[c] - box->min[c], box->max[c] - hi[c]));
        *growth = g;
    }
    return r;
}

int kv_srf_sample_box(KV_SURFACE* srf, double u0, double v0, double u1, double v1, int n,
                      KV_SRF_FN fn, void* data, double tau, KV_BOX* box, int limit,
                      const int* min_check, const int* max_check, const double* lower,
                      const double* upper)
{
    if (bad_args(srf, n, fn, box)) return -1;
    const KV_SAMPLE_LIMITS lim{limit, min_check, max_check, lower, upper};
    BoxRun run;
    run.srf = srf;
    run.u0 = u0, run.v0 = v0, run.u1 = u1, run.v1 = v1;
    run.n = n;
    run.fn = fn;
    run.data = data;
    run.box = box;
    run.lim = &lim;
    // The centre must come first: it alone starts the box afresh, discarding what the caller left
    // there, and every later call extends it.
    int r = run.take(1, 2, 1, 2, 4, 4, true);
    // Sides 0 and 2 with their corners, 1 and 3 without, at six intervals.
    for (int k = 0; k <= 6 && r == 0; ++k) r = run.take(k, 6, 0, 1, sixth(k), 0, false);
    for (int k = 0; k <= 6 && r == 0; ++k) r = run.take(k, 6, 1, 1, sixth(k), 8, false);
    for (int k = 1; k <= 5 && r == 0; ++k) r = run.take(1, 1, k, 6, 8, sixth(k), false);
    for (int k = 1; k <= 5 && r == 0; ++k) r = run.take(0, 1, k, 6, 0, sixth(k), false);
    double growth = 0.0, sag = 0.0;
    // The corners, side midpoints and centre are in the lattice by now, so the pass k = 4 adds the
    // 16 points that complete the 5 x 5 lattice, and k = 8 the 56 that complete all 81.
    for (int k = 4; k <= 8 && r == 0; k *= 2) {
        double lo[kMaxValues], hi[kMaxValues];
        for (int c = 0; c < n; ++c) lo[c] = box->min[c], hi[c] = box->max[c];
        const int st = 8 / k;
        for (int j = 0; j <= k && r == 0; ++j)
            for (int i = 0; i <= k && r == 0; ++i)
                if (i % 2 || j % 2) r = run.take(i, k, j, k, i * st, j * st, false);
        // Leaves before sag, which would otherwise read lattice entries never stored.
        if (r != 0) break;
        growth = 0.0;
        for (int c = 0; c < n; ++c)
            growth = std::fmax(growth, std::fmax(lo[c] - box->min[c], box->max[c] - hi[c]));
        sag = run.sag(st);
        // With tau = 0.1, a growth of 0.02 settles and widens by max(0.02, 0.01, sag); a growth of
        // 0.06 exceeds 0.05 and moves on to the finer grid.
        if (growth <= tau / 2) {
            widen_srf_sample(box, n, std::fmax(std::fmax(growth, tau / 10), sag));
            return 0;
        }
    }
    // A stopped or failed run returns the box without any widening.
    if (r != 0) return r;
    widen_srf_sample(box, n, std::fmax(2 * growth, sag));
    return 0;
}
