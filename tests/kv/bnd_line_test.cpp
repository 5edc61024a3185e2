// Crossings of lines u = const and v = const with a face's loops: random
// lines against the cuts of the densely sampled loops, a loop and its
// mirror image through the two variants, the vertex rule (passing through,
// turning back either way, running along an edge), clamping into the
// surface's domain, the stop rule, and the first crossing below a limit
// with its kinds.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kv/construct/kv_err_hook.h"
#include "kv/eval/curve/kv_cp_sorted.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/intersect/face/kv_x_bnd_line.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"
#include "loop_fixtures.h"

namespace bnd_line_test {

using namespace kvtest;

namespace {

// Shared by the hook and the test that installs it, which clears it first and then reads the
// number of entries as the number of reports.
std::vector<std::array<int, 2>> g_calls;
// Has the hook's signature so it can stand in for kv_error_hook. It keeps only the first two
// arguments, and hands the code back both through status, which may be null, and as the result.
int log_hook(int code, int detail, int, int, int* status)
{
    g_calls.push_back({code, detail});
    if (status) *status = code;
    return code;
}

// kv_delete takes the address of a KV_OB pointer, hence the base-typed local. Only that local is
// passed, so the caller's own pointer must not be used afterwards.
void free_face(KV_FACE* f)
{
    KV_OB* ob = f;
    kv_delete(&ob);
}

// uv lists the corners as u, v pairs. The default domain of [-10, 10] both ways lies well outside
// the test polygons, so clamping cannot alter the values under test.
KV_FACE* poly_face(const std::vector<double>& uv, double lo = -10, double hi = 10)
{
    KV_FACE* f = bare_face(lo, hi, lo, hi);
    polygon_bnd(uv, 0, f);
    return f;
}

// The crossing and contact values of a line through the face's loops.
struct Cut {
    // Both start at -1, which the checks never expect, so a call that fails to set them is
    // noticed.
    std::vector<double> cross, touch;
    int flag = -1;
    int ret = -1;
};
// ax = 0 cuts with u = c and yields v values; ax = 1 cuts with v = c and yields u values. The
// lists are copied into vectors before being freed, so a Cut owns no list nodes.
Cut cut(KV_FACE* face, int ax, double c)
{
    KV_CP_LIST* cross = nullptr;
    KV_CP_LIST* touch = nullptr;
    Cut out;
    out.ret = ax == 0 ? kv_x_bnd_uline(c, face->ob, &cross, &touch, &out.flag)
                      : kv_x_bnd_vline(c, face->ob, &cross, &touch, &out.flag);
    out.cross = values_of(cross);
    out.touch = values_of(touch);
    kv_cp_list_free(&cross);
    kv_cp_list_free(&touch);
    return out;
}

// A size mismatch returns from this helper only, which keeps the indexing in range; the calling
// test carries on with its next check.
void expect_near(const std::vector<double>& got, const std::vector<double>& want, double tol,
                 const std::string& what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " #" << i;
}

}  // namespace

// Each line is checked three ways: against cuts taken member by member to 1e-9, against the
// sampled polygons to 1e-3, and between the u and v variants on transposed faces.
TEST(BndLine, RandomLinesMatchTheSampledCuts)
{
    kv_init();
    KV_FACE* faces[2] = {mixed_face(0), mixed_face(1)};
    std::vector<Poly> loops[2] = {sample_loops(faces[0], 300), sample_loops(faces[1], 300)};
    const auto verts = vertices_of(faces[0]);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> U(-1.5, 6.5);
    int tried = 0;
    for (int i = 0; i < 400; ++i) {
        const int ax = i % 2;
        const double c = U(rng);
        bool near = false;
        // Close to a vertex the line may touch the loop or be cut differently by the sampled
        // chords, so the checks for no contacts and for matching counts would not hold there.
        for (const auto& p : verts) near = near || std::fabs(p[ax] - c) < 1e-3;
        if (near) continue;
        ++tried;
        const std::string what = (ax ? "v = " : "u = ") + std::to_string(c);
        for (int t = 0; t < 2; ++t) {
            // The transposed face answers the other variant's question.
            const int a = t ? 1 - ax : ax;
            const Cut got = cut(faces[t], a, c);
            EXPECT_EQ(got.ret, 0);
            EXPECT_EQ(got.flag, 0) << what;
            EXPECT_TRUE(got.touch.empty()) << what;
            // A line that meets closed loops away from their vertices goes in as often as it comes
            // out.
            EXPECT_EQ(got.cross.size() % 2, 0u) << what;
            EXPECT_TRUE(std::is_sorted(got.cross.begin(), got.cross.end())) << what;
            for (double x : got.cross) EXPECT_TRUE(x >= -2 && x <= 8) << what;
            expect_near(got.cross, member_cuts(faces[t], a, c, 64), 1e-9, what);
            expect_near(got.cross, oracle_cuts(loops[t], a, c), 1e-3, what + " sampled");
        }
        const Cut u0 = cut(faces[0], ax, c), v1 = cut(faces[1], 1 - ax, c);
        expect_near(u0.cross, v1.cross, 1e-9, what + " mirrored");
    }
    // Guards against the vertex filter discarding so many of the 400 lines that the test proves
    // little.
    EXPECT_GT(tried, 300);
    free_face(faces[0]);
    free_face(faces[1]);
}

// Each row gives a loop, a line u = const and the sorted values expected in the two lists. Turning
// back at a lone vertex enters its value twice, as a contact on a counter-clockwise loop and as a
// crossing on a clockwise one.
TEST(BndLine, VertexRuleTable)
{
    kv_init();
    const std::vector<double> diamond = {0, -1, 1, 0, 0, 1, -1, 0};
    const std::vector<double> diamond_cw = {0, 1, 1, 0, 0, -1, -1, 0};
    const std::vector<double> square = {0, 0, 2, 0, 2, 2, 0, 2};
    // On u = 2 the bottom edge is crossed at v = 0. The loop then comes in from the right at (2,
    // 2), runs up to (2, 3) and leaves to the left, which counts as one crossing, at 2. Each of
    // the two edges on the line adds both its ends as contacts: 2, 2.5 and 2.5, 3.
    const std::vector<double> ell = {0, 0, 4, 0, 4, 2, 2, 2, 2, 2.5, 2, 3, 0, 3};
    const std::vector<double> hexagon = {0, 0, 3, 0, 4, 1, 4, 1.5, 4, 2, 3, 3, 0, 3};
    const std::vector<double> hexagon_cw = {0, 3, 3, 3, 4, 2, 4, 1.5, 4, 1, 3, 0, 0, 0};
    struct Case {
        const char* what;
        std::vector<double> loop;
        double u;
        std::vector<double> cross, touch;
    };
    const Case cases[] = {
        {"straight through two vertices", diamond, 0, {-1, 1}, {}},
        {"counter-clockwise turn back", diamond, 1, {}, {0, 0}},
        {"clockwise turn back", diamond_cw, 1, {0, 0}, {}},
        {"along a straight edge", square, 2, {}, {0, 2}},
        {"along the first edge's column", square, 0, {}, {0, 2}},
        {"through a vertical run", ell, 2, {0, 2}, {2, 2.5, 2.5, 3}},
        {"turned back at a run, run above", hexagon, 4, {}, {1, 1.5, 1.5, 2}},
        {"turned back at a run, clockwise", hexagon_cw, 4, {1, 2}, {1, 1.5, 1.5, 2}},
        {"an ordinary line", hexagon, 3.5, {0.5, 2.5}, {}},
    };
    for (const Case& c : cases) {
        KV_FACE* face = poly_face(c.loop);
        const Cut got = cut(face, 0, c.u);
        EXPECT_EQ(got.flag, 0) << c.what;
        expect_near(got.cross, c.cross, 1e-12, c.what);
        expect_near(got.touch, c.touch, 1e-12, c.what);
        free_face(face);
        // The mirror image, walked the other way round, through the other
        // variant.
        std::vector<double> m;
        // Swapping u and v alone would reverse the sense in which the loop turns, and with it the
        // turn-back rule. Taking the corners backwards restores the sense, so the same expected
        // lists apply.
        for (size_t i = c.loop.size() / 2; i-- > 0;) {
            m.push_back(c.loop[2 * i + 1]);
            m.push_back(c.loop[2 * i]);
        }
        face = poly_face(m);
        const Cut mir = cut(face, 1, c.u);
        expect_near(mir.cross, c.cross, 1e-12, std::string(c.what) + " mirrored");
        expect_near(mir.touch, c.touch, 1e-12, std::string(c.what) + " mirrored");
        free_face(face);
    }
}

TEST(BndLine, ClampingAndTheStopRule)
{
    kv_init();
    // A loop a little outside the surface's v range [0, 2].
    KV_FACE* face = bare_face(0, 4, 0, 2);
    // The loop overhangs v = 0 and v = 2 by 1e-7, so the line u = 1 really meets it at -1e-7 and 2
    // + 1e-7, yet the lists must hold exactly 0 and 2.
    polygon_bnd({0, -1e-7, 4, -1e-7, 4, 2 + 1e-7, 0, 2 + 1e-7}, 0, face);
    Cut got = cut(face, 0, 1);
    EXPECT_EQ(got.cross, (std::vector<double>{0, 2}));
    got = cut(face, 1, 1);
    EXPECT_EQ(got.cross, (std::vector<double>{0, 4}));
    // The stop rule ends the walk at once, before the clamping.
    KV_CP_LIST* cross = nullptr;
    int flag = -1;
    // The bottom crossing equals the stop value -1e-7, so the call answers 1 and leaves that
    // single value unclamped.
    EXPECT_EQ(kv_x_bnd_uline_eps(1, face->ob, &cross, nullptr, 1e-9, -1e-7, &flag), 1);
    EXPECT_EQ(values_of(cross), (std::vector<double>{-1e-7}));
    kv_cp_list_free(&cross);
    // No crossing matches 5, so the walk completes, answers 0 and clamps as usual.
    EXPECT_EQ(kv_x_bnd_uline_eps(1, face->ob, &cross, nullptr, 1e-9, 5.0, &flag), 0);
    EXPECT_EQ(values_of(cross), (std::vector<double>{0, 2}));
    kv_cp_list_free(&cross);
    // Every value is clamped, those after a 0.0 as well.
    KV_CP_LIST* list = nullptr;
    for (double x : {-0.5, 0.0, 1.0, 2.5, 3.0}) kv_cp_list_add_sorted(x, &list);
    // The result counts the values that moved: -0.5 to 0, and 2.5 and 3 to 2. The second call uses
    // the u range [0, 4], which already holds them all, and so answers 0.
    EXPECT_EQ(kv_cpl_clamp_dom(&list, face->ob, 1), 3);
    EXPECT_EQ(values_of(list), (std::vector<double>{0, 0, 1, 2, 2}));
    EXPECT_EQ(kv_cpl_clamp_dom(&list, face->ob, 0), 0);
    EXPECT_EQ(kv_cpl_clamp_dom(nullptr, face->ob, 0), 0);
    kv_cp_list_free(&list);
    // Absent lists drop their values.
    EXPECT_EQ(kv_x_bnd_uline(1, face->ob, nullptr, nullptr, &flag), 0);
    free_face(face);
}

TEST(BndLine, ExactCutsGiveTheSplineParameter)
{
    kv_init();
    KV_SPLINE* arc = quarter(2, 3, 0.8, 0, 1);
    // The poles fall from 0 to -1 in u and from 6 to 0 in v without turning back, so a line in
    // either direction cuts the curve at most once.
    KV_SPLINE* c3 =
        spl2(3, {0, 0, 0, 1, 2, 3, 3, 3}, {0, 6, 0, 5, -0.2, 4, -0.5, 3, -0.8, 1, -1, 0});
    double y = 0, t = 0;
    int fail = -1;
    ASSERT_EQ(kv_x_uline_bs(2.3, arc, &y, &t, &fail), 1);
    // The arc has centre (2, 3) and radius 0.8: at u = 2.3 the height above the centre is
    // sqrt(0.64 - 0.09) = sqrt(0.55).
    EXPECT_NEAR(y, 3 + std::sqrt(0.55), 1e-13);
    std::vector<double> P = eval(arc, t);
    EXPECT_NEAR(P[0], 2.3, 1e-12);
    EXPECT_NEAR(P[1], y, 1e-12);
    ASSERT_EQ(kv_x_vline_bs(3.3, arc, &y, &t, &fail), 1);
    EXPECT_NEAR(y, 2 + std::sqrt(0.55), 1e-13);
    // Round trip: a point is evaluated at a known s, the line through it is cut, and both its
    // other coordinate and s must come back. The samples reach all three knot spans.
    for (double s : {0.2, 0.9, 1.5, 2.4}) {
        const std::vector<double> Q = eval(c3, s);
        for (int ax = 0; ax < 2; ++ax) {
            const int r = ax == 0 ? kv_x_uline_bs(Q[0], c3, &y, &t, &fail)
                                  : kv_x_vline_bs(Q[1], c3, &y, &t, &fail);
            ASSERT_EQ(r, 1) << s;
            EXPECT_EQ(fail, 0);
            EXPECT_NEAR(y, Q[1 - ax], 1e-10) << s;
            EXPECT_NEAR(t, s, 1e-8) << s;
        }
    }
    EXPECT_EQ(kv_x_uline_bs(0.5, c3, &y, &t, &fail), 0);  // beyond its u range
    for (KV_SPLINE* bs : {arc, c3}) {
        KV_OB* ob = bs;
        kv_delete(&ob);
    }
}

TEST(BndLine, FailedCutsRaiseTheFlagAndOnlyTheUVariantReports)
{
    kv_init();
    // The hook is global, so it is put back once the reports have been counted.
    KV_ERROR_HOOK saved = kv_error_hook;
    kv_error_hook = log_hook;
    g_calls.clear();
    // In u this cubic goes from 0 up to 1 at t = 0.25, back to 0 at t = 0.75 and up to 1 again, so
    // u = 0.5 meets it three times and there is no single cut to return.
    KV_SPLINE* bad = bez2(3, {0, 0, 3, 1, -2, 2, 1, 3});
    double y = 0, t = 0;
    int fail = -1;
    EXPECT_EQ(kv_x_uline_bs(0.5, bad, &y, &t, &fail), 0);
    EXPECT_EQ(fail, 2);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0][0], 7770);
    EXPECT_EQ(g_calls[0][1], 2);
    // Poses the same failing cut to the v variant, which must set fail as well but leave the log
    // at one entry. The second transpose below restores the spline before it goes into the loop.
    transpose(bad);
    EXPECT_EQ(kv_x_vline_bs(0.5, bad, &y, &t, &fail), 0);
    EXPECT_EQ(fail, 2);
    EXPECT_EQ(g_calls.size(), 1u);
    kv_error_hook = saved;
    transpose(bad);
    // In a loop the spline adds nothing and the flag rises; the rest counts.
    KV_FACE* face = bare_face(-5, 5, -5, 5);
    spline_loop({{bad, seg2(1, 3, 0.2, 5)}, {seg2(0.2, 5, 0, 0)}}, 0, face);
    const Cut got = cut(face, 0, 0.5);
    EXPECT_EQ(got.flag, 1);
    // The segment from (1, 3) to (0.2, 5) reaches u = 0.5 at 0.625 of its length, so v = 3 + 2 *
    // 0.625 = 4.25. The closing edge stays within u <= 0.2 and adds nothing.
    expect_near(got.cross, {4.25}, 1e-12, "the line above");
    // An edge not marked monotone raises the flag by itself.
    face->ob->te0->next->mono = 0;
    // The line v = 4 passes above the failing cubic, which ends at v = 3, so the flag can come
    // only from the mono mark.
    EXPECT_EQ(cut(face, 1, 4).flag, 1);
    free_face(face);
    // A quadratic that is not monotone: the cut's radicand would be
    // negative; it is clamped, so the answer stays a number.
    KV_SPLINE* hump = bez2(2, {0, 0, 2, 1, 0, 2});
    EXPECT_EQ(kv_x_uline_bs(1.5, hump, &y, &t, &fail), 1);
    EXPECT_FALSE(std::isnan(y));
    EXPECT_FALSE(std::isnan(t));
    KV_OB* ob = hump;
    kv_delete(&ob);
}

// A ring of one segment that meets u = 1 only at its end (1, 1): the walk has to finish and record
// nothing.
TEST(BndLine, WalkEndsOnALoopLyingInTheStrip)
{
    kv_init();
    KV_FACE* face = bare_face(-5, 5, -5, 5);
    spline_loop({{seg2(0, 0, 1, 1)}}, 0, face);
    const Cut got = cut(face, 0, 1);
    EXPECT_TRUE(got.cross.empty());
    EXPECT_TRUE(got.touch.empty());
    free_face(face);
}

TEST(BndLine, FirstCrossingBelowALimit)
{
    kv_init();
    // ret is 1 for a hit and -1 for none. On a hit, at is the crossing value, edge the index of
    // the edge in loop order and t the parameter on it. kind is 0 inside a span, 1 at a vertex or
    // knot and 2 along an edge.
    struct Case {
        const char* what;
        KV_FACE* face;
        int ax;
        double c, lim;
        int ret;
        double at;
        int kind, edge;
        double t;
    };
    const std::vector<double> square = {0, 0, 2, 0, 2, 2, 0, 2};
    const std::vector<double> diamond = {0, -1, 1, 0, 0, 1, -1, 0};
    KV_FACE* slanted = bare_face(-5, 5, -5, 5);
    spline_loop(
        {{spl2(1, {0, 1, 2}, {0, -1, 1, 0, 2, 1})}, {seg2(2, 1, 0, 1)}, {seg2(0, 1, 0, -1)}}, 0,
        slanted);
    // A square whose bottom edge has an inner knot at (1, 0), so that u = 1 meets it at a knot and
    // not at a vertex of the loop.
    KV_FACE* knotted = bare_face(-5, 5, -5, 5);
    spline_loop({{spl2(1, {0, 1, 2}, {0, 0, 1, 0, 2, 0})},
                 {seg2(2, 0, 2, 2)},
                 {seg2(2, 2, 0, 2)},
                 {seg2(0, 2, 0, 0)}},
                0, knotted);
    // With limit 10 the lowest crossing wins: on the square u = 0.5 meets v = 0 and v = 2, and the
    // answer is 0, on edge 0 at t = 0.25. The limit itself is excluded, so a crossing at 0 with
    // limit 0 is a miss.
    std::vector<Case> cases = {
        {"interior", poly_face(square), 0, 0.5, 10, 1, 0, 0, 0, 0.25},
        {"interior, v line", poly_face(square), 1, 1.5, 10, 1, 0, 0, 3, 0.25},
        {"along an edge", poly_face(square), 0, 2, 10, 1, 0, 2, 1, 0},
        {"through a vertex", poly_face(diamond), 0, 0, 10, 1, -1, 1, 3, 1},
        {"at a knot", knotted, 0, 1, 10, 1, 0, 1, 0, 1},
        {"a knot crossing above the limit", slanted, 0, 1, -0.5, -1, 0, 0, 0, 0},
        {"limit below the loop", poly_face(square), 0, 1, -1, -1, -1, 0, -1, 0},
        {"an interior crossing at the limit", poly_face(square), 0, 1, 0, -1, 0, 0, 0, 0},
    };
    for (Case& c : cases) {
        double lim = c.lim, t = -7;
        // A non-null filler that is never dereferenced: on a miss the call must overwrite it with
        // null.
        KV_TEDGE* te = reinterpret_cast<KV_TEDGE*>(1);
        int kind = -1, flag = -1;
        const int r = c.ax == 0 ? kv_bnd_uline_hit(c.c, c.face->ob, &lim, &te, &t, &kind, &flag)
                                : kv_bnd_vline_hit(c.c, c.face->ob, &lim, &te, &t, &kind, &flag);
        EXPECT_EQ(r, c.ret) << c.what;
        EXPECT_EQ(flag, 0) << c.what;
        if (c.ret == 1) {
            EXPECT_NEAR(lim, c.at, 1e-12) << c.what;
            EXPECT_EQ(kind, c.kind) << c.what;
            EXPECT_EQ(te, edges_of(c.face->ob)[static_cast<size_t>(c.edge)]) << c.what;
            EXPECT_NEAR(t, c.t, 1e-12) << c.what;
        } else {
            EXPECT_EQ(te, nullptr) << c.what;
            // lim is both input and output: a hit replaces it with the crossing value, a miss must
            // leave it exactly as passed.
            EXPECT_EQ(lim, c.lim) << c.what;
        }
        // Frees the face on each turn, which is why every row needs a face of its own even where
        // the polygon repeats.
        free_face(c.face);
    }
}

}  // namespace bnd_line_test
