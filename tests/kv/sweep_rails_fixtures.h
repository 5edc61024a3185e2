// sweep_rails_fixtures.h - inputs of the rail sweep's allocation-failure
// rows: the rail is the row's input (made per run); the sections, second
// rails and Coons sides are made once, on the clean run before any
// failure is armed, and kept for the whole program.
#pragma once

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/surface/kv_sweep_rails.h"
#include "kv/eval/numeric/kv_mvs.h"
#include "kv/object/base/kv_param.h"
#include "kv_test_util.h"

namespace sweep_rails_fixtures {

inline KV_SPLINE* cubic3(const std::vector<double>& p)
{
    return kvtest::make_spline(3, 3, {0, 0, 0, 1, 1, 1}, p);
}

inline KV_SPLINE* line3(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> p = a;
    p.insert(p.end(), b.begin(), b.end());
    return kvtest::make_spline(3, 1, {0, 1}, p);
}

inline KV_SPLINE* circle3(double r)
{
    const double h = std::sqrt(0.5);
    const double x[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1}, y[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    const double w[9] = {1, h, 1, h, 1, h, 1, h, 1};
    std::vector<double> p;
    for (int i = 0; i < 9; ++i) p.insert(p.end(), {r * x[i], r * y[i], 0, w[i]});
    return kvtest::make_spline(3, 2, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}, p, 1);
}

// One curved rail and one curved section: both the end section and the
// second rail are derived, and the patch is fitted.
inline KV_OB* curved_rail()
{
    return cubic3({0, 0, 0, 1, 0, 1, 2, 0, -1, 3, 0, 0});
}

inline bool sweep_one(KV_OB* rail, KV_OB** out)
{
    static KV_SPLINE* sec = cubic3({0, 0, 0, 0, 1, 1, 0, 2, -1, 0, 3, 0});
    KV_OB* secs[1] = {sec};
    KV_SURFACE* s = nullptr;
    const int rc = kv_sweep_rails(rail, nullptr, 1, secs, &s);
    *out = s;
    return rc == 0;
}

inline KV_OB* straight_rail()
{
    return cubic3({0, 0, 0, 0, 0, 2, 0, 0, 4, 0, 0, 6});
}

// Two rails and three sections.  A later pair that fails hands back the
// first patch with status 1: freed here and counted as a failure.
inline bool sweep_three(KV_OB* rail, KV_OB** out)
{
    static KV_SPLINE* r2 = cubic3({4, 0, 0, 4, 0, 2, 4, 0, 4, 4, 0, 6});
    static KV_SPLINE* s[3] = {cubic3({0, 0, 0, 1, 1, 0, 3, 1, 0, 4, 0, 0}),
                              cubic3({0, 0, 3, 1, -1, 3, 3, -1, 3, 4, 0, 3}),
                              cubic3({0, 0, 6, 1, 2, 6, 3, 0.5, 6, 4, 0, 6})};
    KV_OB* secs[3] = {s[0], s[1], s[2]};
    KV_SURFACE* srf = nullptr;
    const int rc = kv_sweep_rails(rail, r2, 3, secs, &srf);
    if (rc != 0 && srf) kvtest::del(srf);
    *out = srf;
    return rc == 0;
}

inline KV_OB* closed_rail()
{
    return circle3(3);
}

// A closed rail and an open section: the offset rail is fitted.
inline bool sweep_closed(KV_OB* rail, KV_OB** out)
{
    static KV_SPLINE* sec = line3({3, 0, 0}, {4, 0, 1});
    KV_OB* secs[1] = {sec};
    KV_SURFACE* s = nullptr;
    const int rc = kv_sweep_rails(rail, nullptr, 1, secs, &s);
    *out = s;
    return rc == 0;
}

// The Coons surface of two cubic rails and two rational sections.
inline bool coons(KV_OB* rail, KV_OB** out)
{
    static KV_SPLINE* r2 = cubic3({0, 2, 0, 1, 3, 1, 2, 2, -1, 3, 3, 0});
    static KV_SPLINE* s = [] {
        KV_SPLINE* c = kvtest::make_spline(3, 2, {0, 0, 1, 1},
                                           {0, 0, 0, 1, 0, 1, 1, 0.5, 0, 2, 0, 1}, 1);
        return c;
    }();
    static KV_SPLINE* e = kvtest::make_spline(3, 2, {0, 0, 1, 1},
                                              {3, 0, 0, 1, 3, 1, 1, 0.5, 3, 3, 0, 1}, 1);
    KV_SURFACE* srf = kv_coons_srf((KV_SPLINE*)rail, e, r2, s);
    *out = srf;
    return srf != nullptr;
}

inline KV_OB* coons_rail()
{
    return cubic3({0, 0, 0, 1, 1, 0.5, 2, -1, 1, 3, 0, 0});
}

// A fit of the spline to points off it, its ends fixed.
inline bool mvs_fit(KV_OB* in, KV_OB** out)
{
    *out = nullptr;
    auto* bs = (KV_SPLINE*)in;
    int st = 0;
    KV_MVS* mvs = kv_mvs_new1(bs, 1, &st);
    const int first = 0, last = bs->n + bs->m - 1;
    if (mvs) kv_mvs_fix_cp(mvs, 0, &first, &st);
    if (mvs && st == 0) kv_mvs_fix_cp(mvs, 0, &last, &st);
    if (mvs && st == 0) kv_mvs_prepare(mvs, &st);
    bool ok = mvs && st == 0;
    for (int i = 0; ok && i < 12; ++i) {
        const double t = 4.0 * (i + 0.5) / 12, P[2] = {t * 1.5, std::sin(t)};
        kv_mvs_add_fit_pt(mvs, 1.0, 0, &t, nullptr, &st, P, 1.0);
        ok = st == 0;
    }
    if (ok) kv_mvs_solve(mvs, &st);
    ok = ok && st == 0;
    kv_mvs_free(&mvs, nullptr);
    return ok;
}

}  // namespace sweep_rails_fixtures
