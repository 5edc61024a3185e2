// The allocation-failure sweep: each public builder, reader, copy and edit
// of the kernel is run with its N-th allocation failing, for N = 1, 2, ...
// until a run makes fewer than N allocations.  A run whose allocation
// failed must report its documented failure and leave its input as it was
// (or, when it got round the failure, give the same result as a clean run);
// LeakSanitizer checks at the end that nothing failed half-way leaks.
// Later entry points add a row to kSweeps.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "kv/construct/gk_kv.h"
#include "kv/construct/kv_bld_srf.h"
#include "kv/construct/kv_convert.h"
#include "kv/construct/kv_face_srf.h"
#include "kv/construct/kv_bs_rec.h"
#include "kv/construct/kv_conic.h"
#include "kv/construct/kv_line.h"
#include "kv/construct/kv_topo_bld.h"
#include "kv/construct/kv_srf_iso.h"
#include "kv/construct/kv_srf_kn.h"
#include "kv/construct/kv_srf_xtd.h"
#include "kv/eval/kv_knot.h"
#include "kv/object/kv_alloc.h"
#include "kv/object/kv_ob.h"
#include "kv/object/kv_srf_split.h"
#include "kv/object/kv_stream.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

using kvtest::make_spline;

namespace {

KV_SPLINE* clamped_cubic()
{
    return make_spline(2, 3, {0, 0, 0, 1, 2, 2, 3, 4, 4, 4},
                       {0, 0, 1, 2, 2, 3, 3, 1, 4, 0, 5, 2, 6, 2, 7, 0});
}

KV_SPLINE* periodic_cubic()
{
    std::vector<double> knots, pts;
    for (int i = -2; i <= 4 + 2; ++i) knots.push_back(i);
    for (int i = 0; i < 4 + 3; ++i) {
        pts.push_back((i % 4) * 1.5);
        pts.push_back((i % 4) * (i % 4) * 0.5);
    }
    return make_spline(2, 3, knots, pts, 0, 2);
}

// A clamped bicubic by biquadratic on [0, 4] x [0, 3], curved in z.
KV_OB* grid_srf()
{
    int st = -1;
    KV_SURFACE* s = kv_bld_srf_data(3, 4, nullptr, 2, 3, nullptr, 0, 0, nullptr, 3, 0, &st);
    if (!s) return nullptr;
    for (KV_SNODE* row = s->node0; row; row = row->vnext)
        for (KV_SNODE* x = row; x; x = x->unext) x->Pw[2] = 0.1 * x->Pw[0] * x->Pw[1];
    return (KV_OB*)s;
}

struct SWEEP {
    const char* name;
    std::function<KV_OB*()> input;
    // Runs the entry point on `in`; true when it reported success.  `out`
    // receives a new object it made (freed by the sweep).
    std::function<bool(KV_OB* in, KV_OB** out)> run;
    bool input_unchanged_on_failure;
    // False where the result holds memory the builder leaves unfilled.
    bool compare_result = true;
};

int free_ob(KV_OB** ob)
{
    return *ob ? kv_delete(ob) : 0;
}

// A builder that takes no input object: the sweep's input is a spline
// the run leaves alone.
KV_OB* any_input()
{
    return (KV_OB*)clamped_cubic();
}

// The object through a file of the default (big-endian) stream.
KV_OB* through_file(KV_OB* in)
{
    FILE* f = std::tmpfile();
    if (!f) return nullptr;
    KV_OB* out = nullptr;
    if (kv_write(in, f) == 0) {
        std::rewind(f);
        out = kv_read(f);
    }
    std::fclose(f);
    return out;
}

// A rational cylinder (the wavy fixture is C0 on purpose and fails the
// check before any run).
KV_OB* cylinder_surface()
{
    return (KV_OB*)kvtest::make_srf(kvtest::cylinder_data(2.0, 3.0));
}

KV_OB* through_buffer(KV_OB* in)
{
    KV_MEMBUF* buf = kv_write_to_buf(in);
    if (!buf) return nullptr;
    KV_OB* out = kv_read_from_buf(buf);
    kv_buf_free(&buf);
    return out;
}

const double kP1[3] = {1, 0, 0}, kP2[3] = {0, 1, 0.5}, kP3[3] = {-1, 0, 1};

// A biquadratic patch of two by two spans on the integer grid.
KV_OB* grid_patch()
{
    int st = 0;
    return (KV_OB*)kv_bld_srf_data(2, 2, nullptr, 2, 2, nullptr, 0, 0, nullptr, 3, 0, &st);
}

const SWEEP kSweeps[] = {
    {"kv_copy of a spline", [] { return (KV_OB*)clamped_cubic(); },
     [](KV_OB* in, KV_OB** out) { return (*out = kv_copy(in)) != nullptr; }, true},
    {"write to and read from a memory buffer", [] { return (KV_OB*)clamped_cubic(); },
     [](KV_OB* in, KV_OB** out) {
         KV_MEMBUF* buf = kv_write_to_buf(in);
         if (!buf) return false;
         *out = kv_read_from_buf(buf);
         kv_buf_free(&buf);
         return *out != nullptr;
     },
     true},
    {"kv_bs_insert_knot, open", [] { return (KV_OB*)clamped_cubic(); },
     [](KV_OB* in, KV_OB**) {
         const int r = kv_bs_insert_knot(1.5, 3, (KV_SPLINE*)in, 1e-10);
         EXPECT_TRUE(r > 0 || r == KV_INSERT_NO_MEMORY) << r;
         return r > 0;
     },
     true},
    {"kv_bs_insert_knot, periodic", [] { return (KV_OB*)periodic_cubic(); },
     [](KV_OB* in, KV_OB**) {
         const int r = kv_bs_insert_knot(0.25, 2, (KV_SPLINE*)in, 1e-10);
         EXPECT_TRUE(r > 0 || r == KV_INSERT_NO_MEMORY) << r;
         return r > 0;
     },
     true},
    {"kv_copy of a periodic spline", [] { return (KV_OB*)periodic_cubic(); },
     [](KV_OB* in, KV_OB** out) { return (*out = kv_copy(in)) != nullptr; }, true},
    {"kv_bs_copy", [] { return (KV_OB*)periodic_cubic(); },
     [](KV_OB* in, KV_OB** out) {
         return (*out = kv_bs_copy((KV_SPLINE*)in, nullptr, nullptr)) != nullptr;
     },
     true},
    {"kv_bs_sub", [] { return (KV_OB*)clamped_cubic(); },
     [](KV_OB* in, KV_OB** out) { return (*out = kv_bs_sub(0.5, 3.5, (KV_SPLINE*)in)) != nullptr; },
     true},
    {"kv_bs_same_knots", [] { return (KV_OB*)clamped_cubic(); },
     [](KV_OB* in, KV_OB** out) {
         return (*out = kv_bs_same_knots((KV_SPLINE*)in, 3, nullptr, nullptr, 0, 0, 0, 1e-10)) !=
                nullptr;
     },
     true, false},
    {"kv_bld_bs_knots", any_input,
     [](KV_OB*, KV_OB** out) {
         return (*out = kv_bld_bs_knots(3, nullptr, nullptr, 0, 3, 5, 1, 0, 1)) != nullptr;
     },
     true},
    {"kv_bld_bs_knots, periodic", any_input,
     [](KV_OB*, KV_OB** out) {
         return (*out = kv_bld_bs_knots(2, nullptr, nullptr, 0, 2, 4, 0, 2, 1)) != nullptr;
     },
     true},
    {"kv_bs_line", any_input,
     [](KV_OB*, KV_OB** out) { return (*out = kv_bs_line(kP1, kP2, 3)) != nullptr; }, true},
    {"kv_crv_line", any_input,
     [](KV_OB*, KV_OB** out) { return (*out = kv_crv_line(kP1, kP3, 3)) != nullptr; }, true},
    {"kv_crv_arc_3pt", any_input,
     [](KV_OB*, KV_OB** out) {
         int st = -1;
         *out = kv_crv_arc_3pt(kP1, kP2, kP3, 3, &st);
         return *out != nullptr;
     },
     true},
    {"kv_crv_circle_3pt", any_input,
     [](KV_OB*, KV_OB** out) {
         int st = -1;
         *out = kv_crv_circle_3pt(kP1, kP2, kP3, 2, &st);
         return *out != nullptr;
     },
     true},
    {"kv_bs_conic_arc", any_input,
     [](KV_OB*, KV_OB** out) {
         return (*out = kv_bs_conic_arc(kP1, kP2, kP3, 0.4, nullptr, nullptr, 3, -1)) != nullptr;
     },
     true},
    {"kv_bld_srf", any_input,
     [](KV_OB*, KV_OB** out) {
         return (*out = kv_bld_srf(3, 0, 3, 2, 4, 3, 1, 0, 0, 0)) != nullptr;
     },
     true, false},
    {"kv_bld_srf_bez", any_input,
     [](KV_OB*, KV_OB** out) { return (*out = kv_bld_srf_bez(3, 0, 3, 3, 0, 0, 0, 0)) != nullptr; },
     true, false},
    {"kv_bld_srf_data", any_input,
     [](KV_OB*, KV_OB** out) {
         int st = 1;
         *out = kv_bld_srf_data(3, 4, nullptr, 2, 3, nullptr, 0, 0, nullptr, 3, 0, &st);
         EXPECT_TRUE(*out ? st == 0 : st == -8) << st;
         return *out != nullptr;
     },
     true, false},
    {"kv_bld_srf_kn_2bs", [] { return (KV_OB*)periodic_cubic(); },
     [](KV_OB* in, KV_OB** out) {
         return (*out = kv_bld_srf_kn_2bs(3, (KV_SPLINE*)in, (KV_SPLINE*)in)) != nullptr;
     },
     true, false},
    {"kv_copy of a surface", cylinder_surface,
     [](KV_OB* in, KV_OB** out) { return (*out = kv_copy(in)) != nullptr; }, true},
    {"write to and read from a memory buffer, surface", cylinder_surface,
     [](KV_OB* in, KV_OB** out) { return (*out = through_buffer(in)) != nullptr; }, true},
    {"write to and read from a file, sphere",
     [] {
         const double c[3] = {1, 2, 3};
         return (KV_OB*)kvtest::make_srf(kvtest::sphere_data(2.0, c));
     },
     [](KV_OB* in, KV_OB** out) { return (*out = through_file(in)) != nullptr; }, true},
    {"kv_srf_ins_knot_u", grid_srf,
     [](KV_OB* in, KV_OB**) {
         const int r = kv_srf_ins_knot_u(1.5, 1, (KV_SURFACE*)in, 1e-10);
         EXPECT_TRUE(r == 1 || r == KV_SRF_INSERT_NO_MEMORY) << r;
         return r == 1;
     },
     true},
    {"kv_srf_set_vknots_uniform", grid_srf,
     [](KV_OB* in, KV_OB**) { return kv_srf_set_vknots_uniform((KV_SURFACE*)in) == 3.0; }, true},
    {"kv_srf_iso_bs_u", grid_srf,
     [](KV_OB* in, KV_OB** out) {
         return (*out = kv_srf_iso_bs_u(1.3, (KV_SURFACE*)in, nullptr)) != nullptr;
     },
     true},
    {"kv_srf_side_bs", grid_srf,
     [](KV_OB* in, KV_OB** out) { return (*out = kv_srf_side_bs((KV_SURFACE*)in, 2)) != nullptr; },
     true},
    {"kv_srf_side_uvcrv", grid_srf,
     [](KV_OB* in, KV_OB** out) {
         return (*out = kv_srf_side_uvcrv((KV_SURFACE*)in, 3)) != nullptr;
     },
     true},
    {"kv_srf_split", grid_srf,
     [](KV_OB* in, KV_OB** out) {
         KV_SURFACE* s = (KV_SURFACE*)in;
         KV_SURFACE* high = nullptr;
         const int r = kv_srf_split(2.5, 1, &s, &high);
         *out = high;
         return r == 0 && high;
     },
     false},
    {"write to and read from a file, periodic spline", [] { return (KV_OB*)periodic_cubic(); },
     [](KV_OB* in, KV_OB** out) { return (*out = through_file(in)) != nullptr; }, true},
    {"write to and read from a memory buffer, curve",
     [] {
         int st = -1;
         return (KV_OB*)kv_crv_circle_3pt(kP1, kP2, kP3, 2, &st);
     },
     [](KV_OB* in, KV_OB** out) {
         KV_MEMBUF* buf = kv_write_to_buf(in);
         if (!buf) return false;
         *out = kv_read_from_buf(buf);
         kv_buf_free(&buf);
         return *out != nullptr;
     },
     true},
    {"kv_srf_natural_bnd with edges", grid_patch,
     [](KV_OB* in, KV_OB** out) {
         return (*out = kv_srf_natural_bnd((KV_SURFACE*)in, 1)) != nullptr;
     },
     true},
    {"kv_srf_natural_bnd without edges", grid_patch,
     [](KV_OB* in, KV_OB** out) {
         return (*out = kv_srf_natural_bnd((KV_SURFACE*)in, 0)) != nullptr;
     },
     true},
    {"kv_copy of a boundary", grid_patch,
     [](KV_OB* in, KV_OB** out) {
         KV_OB* bnd = kv_srf_natural_bnd((KV_SURFACE*)in, 1);
         if (!bnd) return false;
         *out = kv_copy(bnd);
         kv_delete(&bnd);
         return *out != nullptr;
     },
     true},
    {"write to and read from a file, boundary", grid_patch,
     [](KV_OB* in, KV_OB** out) {
         KV_OB* bnd = kv_srf_natural_bnd((KV_SURFACE*)in, 1);
         if (!bnd) return false;
         *out = through_file(bnd);
         kv_delete(&bnd);
         return *out != nullptr;
     },
     true},
    {"GK_ConvertNurbToKV_SPLINE", any_input,
     [](KV_OB*, KV_OB** out) {
         static double cv[] = {0, 0, 0, 1, 2, 4, 0, 2, 4, 0, 2, 2, 6, 3, 1, 1};
         static double knot[] = {0, 0, 1, 2, 2};
         const GK_NURB n = {3, 1, 3, 4, cv, knot};
         return GK_ConvertNurbToKV_SPLINE(&n, (KV_SPLINE**)out) == 0;
     },
     true},
    {"GK_ConvertNurbSrfToKV_SURFACE", any_input,
     [](KV_OB*, KV_OB** out) {
         static double cv[] = {0, 0, 0, 0, 1, 0, 0, 2, 1, 1, 0, 0, 1, 1, 1, 1, 2, 0};
         static double ku[] = {0, 1}, kv[] = {0, 0, 1, 1};
         const GK_NURBSRF s = {3, 0, {2, 3}, {2, 3}, {ku, kv}, cv};
         return GK_ConvertNurbSrfToKV_SURFACE(&s, (KV_SURFACE**)out) == 0;
     },
     true},
    {"kv_convert_to_crv of a spline", [] { return (KV_OB*)clamped_cubic(); },
     [](KV_OB* in, KV_OB** out) { return kv_convert_to_crv(in, out) == 0; }, true},
    {"kv_convert_to_face of a surface", grid_patch,
     [](KV_OB* in, KV_OB** out) { return kv_convert_to_face(in, (KV_FACE**)out) == 0; }, true,
     false},
    {"kv_shell_from_srf", grid_patch,
     [](KV_OB* in, KV_OB** out) {
         KV_OB* srf = kv_copy(in);
         if (!srf) return false;
         *out = kv_shell_from_srf(&srf);
         if (srf) kv_delete(&srf);
         return *out != nullptr;
     },
     true, false},
};

class AllocSweep : public ::testing::TestWithParam<SWEEP> {};

TEST_P(AllocSweep, FailsCleanlyAtEveryAllocation)
{
    const SWEEP& s = GetParam();
    // A clean run: what a run that got round a failure must match.
    KV_OB* clean_in = s.input();
    KV_OB* clean_out = nullptr;
    ASSERT_TRUE(s.run(clean_in, &clean_out)) << s.name;
    int failures = 0;
    for (long n = 1; n < 100000; ++n) {
        KV_OB* in = s.input();
        KV_OB* before = kv_copy(in);
        ASSERT_TRUE(in && before);
        KV_OB* out = nullptr;
        kv_alloc_fail_at(n);
        const bool ok = s.run(in, &out);
        const long made = kv_alloc_count();
        kv_alloc_fail_at(0);
        const bool failed_alloc = made >= n;
        if (!ok) {
            ++failures;
            EXPECT_TRUE(failed_alloc) << s.name << ": failure without a failed allocation, n=" << n;
            EXPECT_EQ(out, nullptr) << s.name << ", n=" << n;
            if (s.input_unchanged_on_failure) {
                EXPECT_EQ(kv_compare(in, before), 0) << s.name << ": input changed, n=" << n;
            }
            EXPECT_EQ(kv_check(in), 0) << s.name << ", n=" << n;
        } else {
            EXPECT_EQ(kv_compare(in, clean_in), 0) << s.name << ", n=" << n;
            if (clean_out && s.compare_result) {
                EXPECT_EQ(kv_compare(out, clean_out), 0) << s.name << ", n=" << n;
            }
        }
        free_ob(&out);
        free_ob(&in);
        free_ob(&before);
        if (!failed_alloc) break;
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(failures, 0) << s.name << " never allocated: the row sweeps nothing";
    free_ob(&clean_out);
    free_ob(&clean_in);
}

INSTANTIATE_TEST_SUITE_P(Kernel, AllocSweep, ::testing::ValuesIn(kSweeps),
                         [](const ::testing::TestParamInfo<SWEEP>& i) {
                             std::string n;
                             for (const char* c = i.param.name; *c; ++c)
                                 n += std::isalnum((unsigned char)*c) ? *c : '_';
                             return n + "_" + std::to_string(i.index);
                         });

}  // namespace
