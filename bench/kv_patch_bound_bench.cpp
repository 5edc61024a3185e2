// kv_patch_bound_bench.cpp - bounding one bicubic patch and testing a point
// against the bound: the kernel's slab (kv_bld_patch_bound, then
// kv_pt_near_patch_bound) against the peer kernel's axis-aligned box
// (Bnd_Box filled by BndLib_AddSurface::Add, then IsOut) on the same 400
// patches of a gently curved, tilted 20 x 20 span bicubic, in one run:
// every iteration times a kernel pass and a peer pass over all patches, the
// two in alternating order.  Before timing, both bounds of every patch must
// hold 21 x 21 points of the patch (its Bernstein form evaluated here).
// Each pass times build and test together, build alone, and test alone
// (against the bounds built beforehand).  Counters: ns per patch of each,
// peer / kernel time (summed, of the fastest passes, and of the median
// passes), and the mean and median slab / box volume over the near-flat
// patches (bend below 0.05).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "interleave.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/eval/surface/kv_bibez.h"
#include "kv/eval/surface/kv_cake_util.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/object/base/kv_init.h"

#ifdef BRONT_HAVE_PEER
#include <BndLib_AddSurface.hxx>
#include <Bnd_Box.hxx>
#include <GeomAdaptor_Surface.hxx>
#include <Geom_BezierSurface.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <gp_Pnt.hxx>
#endif

namespace {

// A cubic of 20 spans with single inner knots has 20 + 3 = 23 poles each way. 21 samples a side
// give parameters in steps of 0.05, both ends included.
constexpr int kSpans = 20, kDeg = 3, kNet = kSpans + kDeg, kDense = 21;

// One patch in both kernels' forms. The peer's surface is built from P, which is read from the
// kernel's nodes, so both sides bound the same geometry. Copies share the two pointers.
struct Patch {
    KV_SURFACE* kv = nullptr;
    double P[4][4][3];  // poles [j][i], u = i
    double probe[3];    // a point just off the patch's middle
#ifdef BRONT_HAVE_PEER
    GeomAdaptor_Surface* peer = nullptr;
#endif
};

// ok stays false until every patch is built and has passed the containment check; the benchmark
// refuses to time anything before that.
struct Data {
    std::vector<Patch> patches;
    bool ok = false;
};

void bernstein(double s, double* b)
{
    const double r = 1 - s;
    b[0] = r * r * r;
    b[1] = 3 * s * r * r;
    b[2] = 3 * s * s * r;
    b[3] = s * s * s;
}

// Tensor product: i goes with s (u), j with t (v). There is no division by a weight, so the poles
// must be those of a polynomial patch.
void point(const Patch& p, double s, double t, double* X)
{
    double bs[4], bt[4];
    bernstein(s, bs);
    bernstein(t, bt);
    X[0] = X[1] = X[2] = 0;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            for (int c = 0; c < 3; ++c) X[c] += bs[i] * bt[j] * p.P[j][i][c];
}

// Area of the parallelogram times the full height, thick lying to both sides of the middle. The
// cross product allows for skew directions: perpendicular unit ones with lengths 2 and 3 and thick
// 0.1 give 2 * 3 * 1 * 0.2 = 1.2. The one call sits in the peer block, hence maybe_unused.
[[maybe_unused]] double slab_volume(const KV_PATCH_BOUND& b)
{
    const double* a = b.udir;
    const double* c = b.vdir;
    const double n[3] = {a[1] * c[2] - a[2] * c[1], a[2] * c[0] - a[0] * c[2],
                         a[0] * c[1] - a[1] * c[0]};
    return b.ulen * b.vlen * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) * 2 * b.thick;
}

// Builds and checks the patches on the first call; later calls return the same set. A non-empty
// patch list is the sign that this was done.
Data& data()
{
    static Data d;
    if (!d.patches.empty()) return d;
    kv_init();
    std::vector<double> pts(static_cast<size_t>(kNet) * kNet * 3);
    for (int j = 0; j < kNet; ++j)
        for (int i = 0; i < kNet; ++i) {
            // Rows of constant j, three numbers a pole: i = 2, j = 1 starts at (23 + 2) * 3 = 75.
            double* p = &pts[(static_cast<size_t>(j) * kNet + i) * 3];
            const double x = 0.5 * i, y = 0.5 * j;
            p[0] = x;
            p[1] = y;
            // A tilted plane plus a wave. On a tilted patch an axis-aligned box has to span the
            // whole rise in z, which shows in the volume ratios.
            p[2] = 0.25 * x + 0.15 * y + 0.3 * std::sin(0.7 * x) * std::cos(0.6 * y);
        }
    // End knots are repeated kDeg times, not kDeg + 1: 2 + 21 + 2 = 25 values, that is kNet + kDeg
    // - 1. The same array serves u and v.
    std::vector<double> k(kDeg - 1, 0.0);
    for (int i = 0; i <= kSpans; ++i) k.push_back(static_cast<double>(i) / kSpans);
    k.insert(k.end(), kDeg - 1, 1.0);
    int status = 0;
    KV_SURFACE* srf = kv_bld_srf_data(kDeg, kSpans, k.data(), kDeg, kSpans, k.data(), 0, 0,
                                      pts.data(), 3, 0, &status);
    if (!srf) {
        std::fprintf(stderr, "kernel surface build failed\n");
        return d;
    }
    bool ok = true;
    KV_PATCH_BOUND* b = kv_patch_bound_new();
    // ok in both conditions ends the whole build at the first failure.
    for (int sv = 0; sv < kSpans && ok; ++sv)
        for (int su = 0; su < kSpans && ok; ++su) {
            Patch p;
            int err = 0;
            // The conversion below gets no parameters, so the span must be located first. The
            // middle of a span is clear of the knots: su = 3 gives 0.175, between 0.15 and 0.2.
            kv_srf_find_span((su + 0.5) / kSpans, (sv + 0.5) / kSpans, srf);
            p.kv = kv_srf_span_to_bibez(srf, nullptr, &err);
            if (!p.kv) {
                ok = false;
                break;
            }
            KV_SNODE* row = p.kv->node0;
            // vnext steps from row to row (j), unext along a row (i).
            for (int j = 0; j < 4 && row; ++j, row = row->vnext) {
                KV_SNODE* x = row;
                for (int i = 0; i < 4 && x; ++i, x = x->unext)
                    for (int c = 0; c < 3; ++c) p.P[j][i][c] = x->Pw[c];
            }
            point(p, 0.5, 0.5, p.probe);
            p.probe[2] += 0.002;
#ifdef BRONT_HAVE_PEER
            TColgp_Array2OfPnt poles(1, 4, 1, 4);
            // The peer's array counts from 1 and takes the u index first, so i and j change places
            // against P[j][i].
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i)
                    poles(i + 1, j + 1) = gp_Pnt(p.P[j][i][0], p.P[j][i][1], p.P[j][i][2]);
            p.peer = new GeomAdaptor_Surface(new Geom_BezierSurface(poles));
#endif
            // Both bounds hold the patch.
            int err2 = 0;
            // A failed build clears ok, which also skips the sampling below.
            if (kv_bld_patch_bound(p.kv, b, &err2) != 0) ok = false;
#ifdef BRONT_HAVE_PEER
            Bnd_Box box;
            BndLib_AddSurface::Add(*p.peer, 0.0, box);
            box.Enlarge(1e-9);  // the slab's test tolerance: rounding on the box's faces
#endif
            for (int j = 0; j < kDense && ok; ++j)
                for (int i = 0; i < kDense && ok; ++i) {
                    double X[3], st[2];
                    point(p, i / (kDense - 1.0), j / (kDense - 1.0), X);
                    if (!kv_pt_near_patch_bound(b, X, 1e-9, st)) {
                        std::fprintf(stderr, "slab misses patch %d,%d\n", su, sv);
                        ok = false;
                    }
#ifdef BRONT_HAVE_PEER
                    if (box.IsOut(gp_Pnt(X[0], X[1], X[2]))) {
                        std::fprintf(stderr, "peer box misses patch %d,%d\n", su, sv);
                        ok = false;
                    }
#endif
                }
            // A patch that failed the check is stored too; d.ok carries the verdict.
            d.patches.push_back(p);
        }
    kv_patch_bound_free(&b);
    // The patches are used long after this, so their Bezier forms must not depend on the surface.
    kv_free_srf(&srf);
    d.ok = ok;
    return d;
}

using Clock = std::chrono::steady_clock;

// The framework's own time covers both sides together, so each side is timed by hand and reported
// through counters.
void BM_PatchBoundVsPeer(benchmark::State& state)
{
    Data& d = data();
    if (!d.ok) {
        state.SkipWithError("a bound missed its patch or a build failed");
        return;
    }
    KV_PATCH_BOUND* b = kv_patch_bound_new();
    // The bounds kept for the test-only passes.
    std::vector<KV_PATCH_BOUND> slabs(d.patches.size());
    // Built outside the timed passes, so that the test-only pass pays for no build.
    for (size_t i = 0; i < d.patches.size(); ++i) {
        int err = 0;
        kv_bld_patch_bound(d.patches[i].kv, &slabs[i], &err);
    }
    // Seconds of each side: [0] build and test, [1] build, [2] test; the
    // sums and the fastest pass (on a loaded machine the least disturbed).
    double kernel_s[3] = {0, 0, 0}, peer_s[3] = {0, 0, 0};
    // 1e30 means that no pass has run yet; the ratio of the fastest passes checks for it.
    double kernel_min[3] = {1e30, 1e30, 1e30}, peer_min[3] = {1e30, 1e30, 1e30};
    std::vector<double> kernel_passes[3], peer_passes[3];  // every pass, for the medians
    // hits gathers a result from every call so that the work cannot be optimised away; runs sets
    // the order of the passes and later the divisor.
    long hits = 0, runs = 0;
    // Times a whole pass over the patches, which spreads the cost of reading the clock. The
    // bookkeeping comes after the second reading.
    auto timed = [](double& sum, double& least, std::vector<double>& passes, auto&& pass) {
        const auto t0 = Clock::now();
        pass();
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        sum += s;
        least = std::min(least, s);
        passes.push_back(s);
    };
    // The scratch bound b is refilled for each patch, so no pass allocates a new one.
    auto kernel_pass = [&] {
        timed(kernel_s[0], kernel_min[0], kernel_passes[0], [&] {
            for (const Patch& p : d.patches) {
                int err = 0;
                double st[2];
                kv_bld_patch_bound(p.kv, b, &err);
                hits += kv_pt_near_patch_bound(b, p.probe, 0.0, st);
            }
        });
        timed(kernel_s[1], kernel_min[1], kernel_passes[1], [&] {
            for (const Patch& p : d.patches) {
                int err = 0;
                kv_bld_patch_bound(p.kv, b, &err);
                hits += b->thick > 0 ? 1 : 0;
            }
        });
        timed(kernel_s[2], kernel_min[2], kernel_passes[2], [&] {
            for (size_t i = 0; i < d.patches.size(); ++i) {
                double st[2];
                hits += kv_pt_near_patch_bound(&slabs[i], d.patches[i].probe, 0.0, st);
            }
        });
    };
#ifdef BRONT_HAVE_PEER
    std::vector<Bnd_Box> boxes(d.patches.size());
    for (size_t i = 0; i < d.patches.size(); ++i)
        BndLib_AddSurface::Add(*d.patches[i].peer, 0.0, boxes[i]);
    auto peer_pass = [&] {
        timed(peer_s[0], peer_min[0], peer_passes[0], [&] {
            for (const Patch& p : d.patches) {
                Bnd_Box box;
                BndLib_AddSurface::Add(*p.peer, 0.0, box);
                // IsOut is true outside, so it is inverted to count points inside, as the kernel
                // side does.
                hits += box.IsOut(gp_Pnt(p.probe[0], p.probe[1], p.probe[2])) ? 0 : 1;
            }
        });
        timed(peer_s[1], peer_min[1], peer_passes[1], [&] {
            for (const Patch& p : d.patches) {
                Bnd_Box box;
                BndLib_AddSurface::Add(*p.peer, 0.0, box);
                hits += box.IsVoid() ? 0 : 1;
            }
        });
        timed(peer_s[2], peer_min[2], peer_passes[2], [&] {
            for (size_t i = 0; i < d.patches.size(); ++i) {
                const double* q = d.patches[i].probe;
                hits += boxes[i].IsOut(gp_Pnt(q[0], q[1], q[2])) ? 0 : 1;
            }
        });
    };
#else
    // Without the peer its sums stay 0 and its minima 1e30.
    auto peer_pass = [] {};
#endif
    for (auto _ : state) {
        // Even runs start with the peer, odd ones with the kernel, so neither side always meets
        // the caches the other has left.
        if (runs++ % 2) {
            kernel_pass();
            peer_pass();
        } else {
            peer_pass();
            kernel_pass();
        }
    }
    benchmark::DoNotOptimize(hits);
    // Patches handled by each side: 10 runs of 400 make 4000, and 2 ms in total would then be 500
    // ns a patch.
    const double n = static_cast<double>(runs) * static_cast<double>(d.patches.size());
    const char* part[3] = {"", "build_", "test_"};
    for (int k = 0; k < 3; ++k) {
        const std::string name = part[k];
        state.counters[name + "kernel_ns"] = 1e9 * kernel_s[k] / n;
        state.counters[name + "peer_ns"] = 1e9 * peer_s[k] / n;
        // Above 1 the kernel is the faster.
        state.counters[name + "peer_over_kernel"] = kernel_s[k] > 0 ? peer_s[k] / kernel_s[k] : 0;
        state.counters[name + "min_peer_over_kernel"] =
            kernel_min[k] < 1e30 && peer_min[k] < 1e30 ? peer_min[k] / kernel_min[k] : 0;
        const double kernel_med = bench::median(kernel_passes[k]);
        state.counters[name + "med_peer_over_kernel"] =
            kernel_med > 0 ? bench::median(peer_passes[k]) / kernel_med : 0;
    }
    // Volumes on the near-flat patches.
    std::vector<double> ratio;
#ifdef BRONT_HAVE_PEER
    for (const Patch& p : d.patches) {
        int err = 0;
        kv_bld_patch_bound(p.kv, b, &err);
        // b was just rebuilt for this patch, so bend and the volume below belong to it.
        if (b->bend >= 0.05) continue;
        Bnd_Box box;
        BndLib_AddSurface::Add(*p.peer, 0.0, box);
        double x0, y0, z0, x1, y1, z1;
        box.Get(x0, y0, z0, x1, y1, z1);
        const double vol = (x1 - x0) * (y1 - y0) * (z1 - z0);
        // Below 1 the slab is the tighter bound.
        if (vol > 0) ratio.push_back(slab_volume(*b) / vol);
    }
#endif
    kv_patch_bound_free(&b);
    // With no ratios the volume counters are left out, which also avoids dividing by zero.
    if (!ratio.empty()) {
        double sum = 0;
        for (double r : ratio) sum += r;
        std::sort(ratio.begin(), ratio.end());
        state.counters["flat_patches"] = static_cast<double>(ratio.size());
        state.counters["vol_ratio_mean"] = sum / static_cast<double>(ratio.size());
        // For an even count this is the upper of the two middle values: of 4 sorted ratios, the
        // third.
        state.counters["vol_ratio_median"] = ratio[ratio.size() / 2];
    }
    state.SetItemsProcessed(static_cast<int64_t>(n));
}
BENCHMARK(BM_PatchBoundVsPeer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
