// The point-list commands on the running program: Polyline, Lines,
// InterpCrv, Curve and InterpCrvSrf from typed points and clicks ("Close",
// "Undo", "noclose", "sharp", repeats, the closing snap), their curves
// checked against the picked points, and the answers when nothing is
// added.  InterpCrvSrf's points come from the one-shot point snap on the
// face.
#include "commands/ptcurvecmds.h"
#include "document/point.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "commands/pick_fixture.h"
#include "view/erase.h"
#include "view/viewport.h"

#include <algorithm>
#include <functional>
#include <sstream>

namespace ptcurvecmds_test {

namespace {

using cmdtest::BumpFace;
using cmdtest::BumpHeight;
using cmdtest::Distance;
using cmdtest::OffCurve;
using cmdtest::ControlPoints;
using cmdtest::CountHeaders;
using cmdtest::ExpectPoint;
using cmdtest::ExpectPrompts;
using cmdtest::NewestObject;
using cmdtest::Points;

// The unit tangent at a domain end.
void EndTangent(KV_OB* ob, int end, double* T)
{
    double d[2], P[3];
    ASSERT_EQ(kv_domain(ob, d), 0);
    // From inside the domain: on a closed curve the end is also the start.
    ASSERT_GE(end ? kv_eval1_tan_left(d[1], ob, P, T) : kv_eval1_tan(d[0], ob, P, T), 0);
}

// Every back buffer as it is now.
std::vector<std::vector<uint8_t>> Buffers()
{
    std::vector<std::vector<uint8_t>> out;
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) {
        std::vector<uint8_t> rows;
        for (int y = 0; y < vp->Height; ++y) rows.insert(rows.end(), vp->rows[y], vp->rows[y] + vp->Width);
        out.push_back(rows);
    }
    return out;
}

// Back-buffer pixels that differ from before within 6 pixels of the box
// of the points' projections, over every viewport.
int ChangedNear(const std::vector<std::vector<uint8_t>>& before,
                const std::vector<std::array<double, 3>>& points)
{
    const auto after = Buffers();
    int changed = 0, v = 0;
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next, ++v) {
        double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
        for (const auto& p : points) {
            double xy[2];
            if (!ProjectPointToScreen(p.data(), xy, vp)) continue;
            for (int k = 0; k < 2; ++k) lo[k] = std::min(lo[k], xy[k]), hi[k] = std::max(hi[k], xy[k]);
        }
        for (int y = std::max(0, (int)lo[1] - 6); y <= std::min(vp->Height - 1, (int)hi[1] + 6); ++y)
            for (int x = std::max(0, (int)lo[0] - 6); x <= std::min(vp->Width - 1, (int)hi[0] + 6); ++x)
                if (after[v][(size_t)y * vp->Width + x] != before[v][(size_t)y * vp->Width + x]) ++changed;
    }
    return changed;
}

class PointCurveCommands : public cmdtest::PickTest {};

// What the window and the back buffers hold while a point list waits, read
// by a transparent command typed after a mouse move.
struct PreviewPeek {
    static inline std::vector<std::vector<uint8_t>> buffers;
    static inline std::vector<COLORREF> window;
    static inline VIEWPORT* vp = nullptr;
    static int Peek()
    {
        buffers = Buffers();
        window = cmdtest::WindowPixels(vp);
        return 1;
    }
};

// Back-buffer pixels that differ between two pictures farther than 6
// pixels from every point's projection, over every viewport.
int ChangedAway(const std::vector<std::vector<uint8_t>>& before, const std::vector<std::vector<uint8_t>>& after,
                const std::vector<std::array<double, 3>>& points)
{
    int changed = 0, v = 0;
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next, ++v) {
        std::vector<std::array<double, 2>> at;
        for (const auto& p : points) {
            double xy[2];
            if (ProjectPointToScreen(p.data(), xy, vp)) at.push_back({xy[0], xy[1]});
        }
        for (int y = 0; y < vp->Height; ++y)
            for (int x = 0; x < vp->Width; ++x) {
                const size_t i = (size_t)y * vp->Width + x;
                if (after[v][i] == before[v][i]) continue;
                bool near = false;
                for (const auto& q : at) near = near || (std::fabs(x - q[0]) <= 6 && std::fabs(y - q[1]) <= 6);
                changed += !near;
            }
    }
    return changed;
}

// Polyline from typed points: closing by "Close" or by the first point
// again, "Close" ignored with two points, repeats and "Undo", Enter after
// one point; one undo step each.
TEST_F(PointCurveCommands, PolylineTranscripts)
{
    struct CASE {
        const char* name;
        const char* typed;
        std::vector<std::array<double, 3>> vertices;  // empty: nothing added
        bool closed;
        std::vector<std::array<double, 3>> picks;  // nothing added: the points typed
    };
    const CASE cases[] = {
        {"Enter after one point", "5,5,0\r\r", {}, false, {{5, 5, 0}}},
        {"cancelled", "5,5,0\r9,5,0\r!\r", {}, false, {{5, 5, 0}, {9, 5, 0}}},
        {"closed by Close", "0,0,0\r4,0,0\r4,3,0\r0,3,0\rClose\r",
         {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 3, 0}, {0, 0, 0}}, true, {}},
        {"Close with three", "0,0,0\r4,0,0\r4,3,0\rClose\r",
         {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 0, 0}}, true, {}},
        {"closed on the first point", "0,0,0\r4,0,0\r4,3,0\r0,3,0\r0.00005,0,0\r",
         {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 3, 0}, {0, 0, 0}}, true, {}},
        {"Close with two ignored", "0,0,0\r4,0,0\rClose\r\r", {{0, 0, 0}, {4, 0, 0}}, false, {}},
        {"repeat and undo", "0,0,0\r0,0.00005,0\r9,9,0\rUndo\r4,0,0\r\r", {{0, 0, 0}, {4, 0, 0}},
         false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int count = CountHeaders();
        const auto before = Buffers();
        std::string text;
        EXPECT_EQ(Run("Polyline", c.typed, &text), c.vertices.empty() ? 0 : 1);
        if (c.vertices.empty()) {
            EXPECT_EQ(CountHeaders(), count);
            // Nothing of the picked points is left on the back buffers.
            EXPECT_EQ(ChangedNear(before, c.picks), 0);
            continue;
        }
        ASSERT_EQ(CountHeaders(), count + 1);
        KV_OB* pl = NewestObject();
        double a[3], b[3];
        cmdtest::CurveEnds(pl, a, b);
        ExpectPoint(a, c.vertices.front().data(), 0, "start");
        ExpectPoint(b, c.vertices.back().data(), 0, "end");
        EXPECT_EQ(kv_ob_is_open(pl), c.closed ? 0 : 1);
        double length = 0;
        for (size_t i = 0; i < c.vertices.size(); ++i) {
            EXPECT_LE(OffCurve(pl, c.vertices[i].data()), 1e-12) << i;
            if (i) length += Distance(c.vertices[i - 1].data(), c.vertices[i].data());
        }
        EXPECT_NEAR(KvCurveLength(pl), length, 1e-9);
        ExpectUndoRedo(count + 1);
    }
}

// "Pline" is the same command; Lines makes one line per pair, one undo
// step for all.
TEST_F(PointCurveCommands, PlineAndLines)
{
    std::string text;
    ASSERT_EQ(Run("Pline", "0,0,0\r1,0,0\r\r", &text), 1);
    const int count = CountHeaders();
    ASSERT_EQ(Run("Lines", "0,0,0\r1,0,0\r1,1,0\r0,1,0\r\r", &text), 1);
    ASSERT_EQ(CountHeaders(), count + 3);
    const double pts[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    int i = 2;
    for (HEADER* h = FirstHeader; i >= 0; h = h->next, --i) {
        double a[3], b[3];
        cmdtest::CurveEnds(GetObjectKvObject(h), a, b);
        ExpectPoint(a, pts[i], 1e-12, "line start");
        ExpectPoint(b, pts[i + 1], 1e-12, "line end");
    }
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), count);
    EXPECT_EQ(Run("Lines", "0,0,0\r\r", &text), 0);
    EXPECT_EQ(CountHeaders(), count);
}

// The closing snap: from the third point on a click within 10 pixels of
// the first point is the first point and closes the list; after "noclose"
// it lands where clicked, and a second "noclose" brings the snap back.
TEST_F(PointCurveCommands, ClosingSnapAndNoclose)
{
    VIEWPORT* top = View("Top");
    ASSERT_NE(top, nullptr);
    const double pixel = top->viewplanesize / std::min(top->Width, top->Height) * 2;
    const double near[3] = {3 * pixel, 2 * pixel, 0};
    struct CASE {
        const char* typed;
        bool snapped;
    };
    for (const CASE& c : {CASE{"0,0,0\r10,0,0\r10,10,0\rTestClickNext\r\r", true},
                          CASE{"0,0,0\rnoclose\r10,0,0\r10,10,0\rTestClickNext\r\r", false},
                          CASE{"NOCLOSE\r0,0,0\rnoclose\r10,0,0\r10,10,0\rTestClickNext\r\r", true}}) {
        SCOPED_TRACE(c.typed);
        clicks_ = {{near[0], near[1], 0}};
        ASSERT_EQ(Run("Polyline", c.typed), 1);
        double a[3], b[3];
        cmdtest::CurveEnds(NewestObject(), a, b);
        if (c.snapped) {
            ExpectPoint(b, a, 0, "closed");
        } else {
            EXPECT_GT(Distance(a, b), pixel);
            ExpectPoint(b, near, 1.5 * pixel, "where clicked");
        }
    }
}

// InterpCrv passes through its points; closed it is periodic (smooth at
// the seam), closed and sharp it is open with coincident ends and a kink.
// Its first request takes no Enter.
TEST_F(PointCurveCommands, InterpCrvThroughItsPoints)
{
    const std::vector<std::array<double, 3>> pts = {{0, 0, 0}, {4, 1, 0}, {5, 4, 1}, {1, 5, 0}};
    std::string typed = "\r";
    for (const auto& p : pts) {
        std::ostringstream s;
        s << p[0] << "," << p[1] << "," << p[2] << "\r";
        typed += s.str();
    }
    struct CASE {
        std::string tail;
        int open;      // kv_ob_is_open
        bool smooth;   // end tangents agree
    };
    for (const CASE& c : {CASE{"\r", 1, false}, CASE{"Close\r", 0, true},
                          CASE{"sharp\rClose\r", 0, false}}) {
        SCOPED_TRACE(c.tail);
        const int count = CountHeaders();
        std::string text;
        ASSERT_EQ(Run("InterpCrv", (typed + c.tail).c_str(), &text), 1);
        ASSERT_EQ(CountHeaders(), count + 1);
        KV_OB* crv = NewestObject();
        for (const auto& p : pts) EXPECT_LE(OffCurve(crv, p.data()), 1e-10);
        double a[3], b[3];
        cmdtest::CurveEnds(crv, a, b);
        ExpectPoint(a, pts[0].data(), 1e-12, "start");
        if (c.open == 0) {
            ExpectPoint(b, pts[0].data(), 1e-12, "end");
        } else {
            ExpectPoint(b, pts.back().data(), 1e-12, "end");
        }
        double t0[3], t1[3];
        EndTangent(crv, 0, t0);
        EndTangent(crv, 1, t1);
        const double gap = Distance(t0, t1);
        if (c.smooth) {
            EXPECT_LE(gap, 1e-9);
        } else {
            EXPECT_GT(gap, 0.1);
        }
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), count);
    }
    // Fewer than two points: nothing, answer 0.
    const int count = CountHeaders();
    EXPECT_EQ(Run("InterpCrv", "1,1,1\r\r"), 0);
    EXPECT_EQ(Run("Curve", "!\r"), 0);
    EXPECT_EQ(CountHeaders(), count);
}

// Curve uses the picked points as control points: a line for two, a
// parabolic arc for three, a cubic beyond, with the point Q inserted
// before the closing point when the last leg runs back against the first.
TEST_F(PointCurveCommands, CurveControlPoints)
{
    struct CASE {
        const char* name;
        std::vector<std::array<double, 3>> picks;
        const char* tail;
        std::vector<std::array<double, 3>> cvs;
    };
    const double q = -0.5 * std::sqrt(17.0);
    const CASE cases[] = {
        {"two", {{0, 0, 0}, {2, 1, 0}}, "\r", {{0, 0, 0}, {2, 1, 0}}},
        {"three", {{0, 0, 0}, {2, 2, 0}, {4, 0, 0}}, "\r", {{0, 0, 0}, {2, 2, 0}, {4, 0, 0}}},
        {"closed, straight seam", {{0, 0, 0}, {4, 0, 0}, {-4, 1, 0}}, "Close\r",
         {{0, 0, 0}, {4, 0, 0}, {-4, 1, 0}, {q, 0, 0}, {0, 0, 0}}},
        {"closed, corner kept", {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}}, "Close\r",
         {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 0, 0}}},
        {"sharp", {{0, 0, 0}, {4, 0, 0}, {-4, 1, 0}}, "sharp\rClose\r",
         {{0, 0, 0}, {4, 0, 0}, {-4, 1, 0}, {0, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string typed;
        for (const auto& p : c.picks) {
            std::ostringstream s;
            s << p[0] << "," << p[1] << "," << p[2] << "\r";
            typed += s.str();
        }
        typed += c.tail;
        ASSERT_EQ(Run("Curve", typed.c_str()), 1);
        const Points cv = ControlPoints(NewestObject());
        ASSERT_EQ(cv.size(), c.cvs.size());
        for (size_t i = 0; i < cv.size(); ++i) ExpectPoint(cv[i].data(), c.cvs[i].data(), 1e-12, "cv");
    }
    // Degree 2 on three points: the middle of the domain is the quadratic
    // Bezier's (A + 2B + C) / 4.
    ASSERT_EQ(Run("Curve", "0,0,0\r2,2,0\r4,0,0\r\r"), 1);
    double d[2], m[3];
    ASSERT_EQ(kv_domain(NewestObject(), d), 0);
    cmdtest::Eval(NewestObject(), 0.5 * (d[0] + d[1]), m);
    const double want[3] = {2, 1, 0};
    ExpectPoint(m, want, 1e-12, "middle");
}

// More control points than a fixed record of 1000 would hold.
TEST_F(PointCurveCommands, CurveBeyondAThousandPoints)
{
    std::string typed;
    const int n = 1010;
    for (int i = 0; i < n; ++i) {
        std::ostringstream s;
        s << i * 0.01 << "," << (i % 7) * 0.1 << ",0\r";
        typed += s.str();
    }
    typed += "\r";
    const int count = CountHeaders();
    ASSERT_EQ(Run("Curve", typed.c_str()), 1);
    ASSERT_EQ(CountHeaders(), count + 1);
    const Points cv = ControlPoints(NewestObject());
    ASSERT_EQ((int)cv.size(), n);
    for (int i = 0; i < n; i += 101) {
        const double p[3] = {i * 0.01, (i % 7) * 0.1, 0};
        ExpectPoint(cv[i].data(), p, 1e-12, "cv");
    }
}

// InterpCrv's and Curve's previews (the curve through the points and the
// cursor) go to the window only: while the list waits, the back buffers
// differ from before only at the picked points' markers, the window shows
// the curve near the cursor, and a cancelled run leaves the back buffers
// as they were.
TEST_F(PointCurveCommands, PreviewsLeaveTheBackBuffers)
{
    RegisterTransparentCommand("PeekPreview", PreviewPeek::Peek);
    PreviewPeek::vp = View("Top");
    ASSERT_NE(PreviewPeek::vp, nullptr);
    const std::vector<std::array<double, 3>> picks = {{0, 0, 0}, {4, 0, 0}};
    const double cursor[3] = {6, 5, 0};
    for (const char* command : {"InterpCrv", "Curve"}) {
        SCOPED_TRACE(command);
        RunUntilIdle();
        const int count = CountHeaders();
        const auto before = Buffers();
        const std::vector<COLORREF> window_before = cmdtest::WindowPixels(View("Top"));
        MoveTarget(cursor);
        EXPECT_EQ(Run(command, "0,0,0\r4,0,0\rTestMove\rPeekPreview\r!\r"), 0);
        EXPECT_EQ(CountHeaders(), count);
        ASSERT_EQ(PreviewPeek::buffers.size(), before.size());
        EXPECT_EQ(ChangedAway(before, PreviewPeek::buffers, picks), 0);
        // The preview reached the window: pixels round the cursor changed.
        VIEWPORT* vp = View("Top");
        int wx, wy;
        ASSERT_TRUE(WindowPixel(vp, cursor, &wx, &wy));
        int shown = 0;
        for (int y = wy - 3; y <= wy + 3; ++y)
            for (int x = wx - 3; x <= wx + 3; ++x) {
                const size_t i = (size_t)y * vp->Width + x;
                shown += PreviewPeek::window[i] != window_before[i];
            }
        EXPECT_GT(shown, 0);
        EXPECT_EQ(Buffers(), before);
    }
}

// InterpCrvSrf: points snapped onto point objects lying on the face; the
// curve passes through the surface points of the picked parameters and
// lies on the surface.
TEST_F(PointCurveCommands, InterpCrvSrfFollowsTheSurface)
{
    KV_FACE* face = BumpFace();
    ASSERT_NE(face, nullptr);
    ASSERT_NE(Wrap(face), nullptr);
    const std::vector<std::array<double, 2>> uvs = {{1, 1}, {2, 3}, {3, 1.5}};
    std::vector<std::array<double, 3>> on;
    for (const auto& uv : uvs) {
        std::array<double, 3> p;
        ASSERT_GE(kv_eval2_0(uv[0], uv[1], face, p.data()), 0);
        on.push_back(p);
        HEADER* h = NewPointObject(p.data());
        ASSERT_NE(h, nullptr);
        HookupObject(h);
        RegenObject(h);
        PaintObject(h);
    }
    RunUntilIdle();
    const double edge[3] = {2, 0, 0};
    for (size_t n : {3, 2}) {
        SCOPED_TRACE(n);
        clicks_.clear();
        std::string typed;
        for (size_t i = 0; i < n; ++i) {
            clicks_.push_back(on[i]);
            typed += "point\rTestClickNext\r";
        }
        typed += "\r";
        ClickAt(edge);
        const int count = CountHeaders();
        std::string text;
        ASSERT_EQ(Run("InterpCrvSrf", typed.c_str(), &text), 1);
        ExpectPrompts(text, "Choose a face: ");
        ASSERT_EQ(CountHeaders(), count + 1);
        KV_OB* crv = NewestObject();
        for (size_t i = 0; i < n; ++i) EXPECT_LE(OffCurve(crv, on[i].data()), 0.01) << i;
        // On the surface: z against the bump's height at the same (x, y).
        double d[2], p[3], s[3], worst = 0;
        ASSERT_EQ(kv_domain(crv, d), 0);
        for (int i = 0; i <= 50; ++i) {
            cmdtest::Eval(crv, d[0] + (d[1] - d[0]) * i / 50, p);
            ASSERT_GE(kv_eval2_0(p[0], p[1], face, s), 0);
            worst = std::max(worst, std::fabs(p[2] - s[2]));
        }
        EXPECT_LE(worst, 0.01);
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), count);
    }
    // Enter at the first point ends with 0; so does a cancelled face pick.
    const int count = CountHeaders();
    ClickAt(edge);
    EXPECT_EQ(Run("InterpCrvSrf", "\r"), 0);
    ClickAt(edge);
    clicks_ = {on[0]};
    EXPECT_EQ(Run("InterpCrvSrf", "point\rTestClickNext\r\r"), 0);
    EXPECT_EQ(Run("InterpCrvSrf", "!\r"), 0);
    EXPECT_EQ(CountHeaders(), count);
}

// InterpCrvSrf with plain clicks on the face: each point is tracked onto
// the surface under the cursor (z of the bump at the click's x and y), the
// curve runs through them on the surface; cancelling after a tracked point
// adds nothing.
TEST_F(PointCurveCommands, InterpCrvSrfTracksClicksOverTheFace)
{
    KV_FACE* face = BumpFace();
    ASSERT_NE(face, nullptr);
    ASSERT_NE(Wrap(face), nullptr);
    RunUntilIdle();
    const double edge[3] = {2, 0, 0};
    clicks_ = {{1, 1, 0}, {2.2, 3, 0}, {3.1, 1.4, 0}};
    const std::vector<std::array<double, 3>> picks(clicks_.begin(), clicks_.end());
    ClickAt(edge);
    const int count = CountHeaders();
    ASSERT_EQ(Run("InterpCrvSrf", "TestClickNext\rTestClickNext\rTestClickNext\r\r"), 1);
    ASSERT_EQ(CountHeaders(), count + 1);
    KV_OB* crv = NewestObject();
    // Through the surface points under the clicks (a pixel off at most) ...
    const double pixel = View("Top")->invscale;
    for (const auto& q : picks) {
        const double on[3] = {q[0], q[1], BumpHeight(q[0], q[1])};
        EXPECT_LE(OffCurve(crv, on), 2 * pixel + 0.01) << q[0] << " " << q[1];
    }
    // ... and on the surface.
    double d[2], p[3], worst = 0;
    ASSERT_EQ(kv_domain(crv, d), 0);
    for (int i = 0; i <= 50; ++i) {
        cmdtest::Eval(crv, d[0] + (d[1] - d[0]) * i / 50, p);
        worst = std::max(worst, std::fabs(p[2] - BumpHeight(p[0], p[1])));
    }
    EXPECT_LE(worst, 0.01);
    clicks_ = {{1, 1, 0}};
    ClickAt(edge);
    EXPECT_EQ(Run("InterpCrvSrf", "TestClickNext\r!\r"), 0);
    EXPECT_EQ(CountHeaders(), count + 1);
}

}  // namespace

}  // namespace ptcurvecmds_test
