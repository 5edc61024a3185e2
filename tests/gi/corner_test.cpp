// corner in the running program and its steps on their own.  The fixture:
// the rounded corner of the box x, y, z >= 0, three quarter-cylinder
// strips of radius 1 made by revolution, each along one edge of the box
// from 0 to 4, so the corner hole is the octant of the sphere about
// (1, 1, 1) of radius 1 with x, y, z <= 1, bounded by the three arcs in
// the planes x = 1, y = 1 and z = 1.  Each strip is picked on a rail 3
// from the corner.
#include "commands/cmd_fixture.h"
#include "document/kvobject.h"
#include "gi/gi_corner.h"
#include "gi/gi_patch.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/surface/kv_srf_revolve.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/topology/kv_access.h"
#include "kv/topology/kv_pt_class.h"
#include "platform/test.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace gi_corner_test {

namespace {

using cmdtest::CountHeaders;
using P3 = std::array<double, 3>;

constexpr double kPi = 3.14159265358979323846;

// The strip along axis k from k = lo to k = hi: the quarter cylinder about
// the line through 1 on the two other axes i, j ((i, j, k) cyclic),
// between its rails (i = 1, j = 0) and (i = 0, j = 1).
KV_SURFACE* StripSurface(int k, double lo, double hi, const P3& shift = {0, 0, 0})
{
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    P3 a{}, b{}, O{}, A{};
    a[i] = b[i] = 1, a[k] = lo, b[k] = hi;
    O[i] = O[j] = 1;
    A[k] = 1;
    for (int c = 0; c < 3; ++c) a[c] += shift[c], b[c] += shift[c], O[c] += shift[c];
    KV_SPLINE* profile = kv_bs_line(a.data(), b.data(), 3);
    EXPECT_NE(profile, nullptr);
    KV_SURFACE* srf = nullptr;
    EXPECT_EQ(kv_srf_revolve(profile, O.data(), A.data(), 270, 360, 0, &srf), 0);
    KV_OB* p = profile;
    kv_delete(&p);
    return srf;
}

KV_FACE* Strip(int k, double lo = 0, double hi = 4, const P3& shift = {0, 0, 0})
{
    KV_SURFACE* s = StripSurface(k, lo, hi, shift);
    KV_FACE* f = s ? kv_face_from_srf(s) : nullptr;
    EXPECT_NE(f, nullptr);
    return f;
}

// The pick on strip k's rail (i = 1, j = 0) at k = 3, and the view it is
// clicked in.
P3 RailPick(int k)
{
    const int i = (k + 1) % 3;
    P3 p{};
    p[i] = 1, p[k] = 3;
    return p;
}
const char* RailView(int k) { return k == 2 ? "Front" : "Top"; }

// The corner points: strip k meets the others at (i = 1, j = 0, k = 1)
// and (i = 0, j = 1, k = 1).
const P3 kCorners[3] = {{1, 1, 0}, {0, 1, 1}, {1, 0, 1}};

double Dist(const double* a, const double* b)
{
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// A face's parameter grid: the points (and area elements) of the cells'
// midpoints inside the face, n x n over the surface's domain.
struct SAMPLES {
    std::vector<P3> pts, normals;
    double area = 0;
};

SAMPLES Sample(KV_FACE* face, int n)
{
    SAMPLES s;
    double d[4];
    EXPECT_EQ(kv_domain(face->srf, d), 0);
    const double du = (d[2] - d[0]) / n, dv = (d[3] - d[1]) / n;
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
            const double u = d[0] + (a + 0.5) * du, v = d[1] + (b + 0.5) * dv;
            int flag = 0;
            if (kv_pt_in_face(u, v, face->ob, &flag) != 1) continue;
            P3 P, Su, Sv, N;
            EXPECT_GE(kv_eval2_1(u, v, face->srf, P.data(), Su.data(), Sv.data()), 0);
            EXPECT_GE(kv_srf_normal(u, v, face->srf, 1, N.data()), 0);
            const double cx = Su[1] * Sv[2] - Su[2] * Sv[1], cy = Su[2] * Sv[0] - Su[0] * Sv[2],
                         cz = Su[0] * Sv[1] - Su[1] * Sv[0];
            s.area += std::sqrt(cx * cx + cy * cy + cz * cz) * du * dv;
            s.pts.push_back(P);
            s.normals.push_back(N);
        }
    return s;
}

// The faces of the document (a shell's faces one by one).
std::vector<KV_FACE*> DocumentFaces()
{
    std::vector<KV_FACE*> out;
    for (HEADER* h = FirstHeader; h; h = h->next) {
        KV_OB* ob = GetObjectKvObject(h);
        if (!ob) continue;
        if (kv_type(ob) == KV_FACE_ID) out.push_back(static_cast<KV_FACE*>(ob));
        if (kv_type(ob) == KV_SHELL_ID) {
            KV_FACE* f0 = static_cast<KV_SHELL*>(ob)->face0;
            KV_FACE* f = f0;
            if (f) do {
                out.push_back(f);
                f = f->next;
            } while (f && f != f0);
        }
    }
    return out;
}

class CornerCmd : public cmdtest::CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        if (HasFatalFailure()) return;
        RegisterTransparentCommand("CornerPick", PickNext);
        saved_ = PatchSettings;
    }
    void TearDown() override
    {
        PatchSettings = saved_;
        picks_.clear();
        script_.clear();
        GI_EndAction();
        CommandTest::TearDown();
    }
    // Clicks at the next pick, then types what followed its "@".
    static int PickNext()
    {
        if (picks_.empty()) return 0;
        MoveTarget(picks_.front().first.data(), picks_.front().second);
        picks_.pop_front();
        const int rc = PostClick();
        if (!script_.empty()) {
            headless::Type(script_.front().c_str());
            script_.pop_front();
        }
        return rc;
    }
    // Runs corner with a click for each "@" of typed, at the picks in turn.
    int RunCorner(const std::vector<std::pair<P3, const char*>>& picks, const std::string& typed,
                  std::string* text)
    {
        picks_.assign(picks.begin(), picks.end());
        std::vector<std::string> pieces(1);
        for (char c : typed) {
            if (c == '@') {
                pieces.back() += "CornerPick\r";
                pieces.emplace_back();
            } else {
                pieces.back() += c;
            }
        }
        script_.assign(pieces.begin() + 1, pieces.end());
        return Run("corner", pieces[0].c_str(), text);
    }
    static std::vector<std::pair<P3, const char*>> RailPicks()
    {
        return {{RailPick(0), RailView(0)}, {RailPick(1), RailView(1)}, {RailPick(2), RailView(2)}};
    }
    // The three strips in the document (their first boundaries started
    // `turn` edges on).
    void Strips(int turn = 0)
    {
        for (int k = 0; k < 3; ++k) {
            KV_FACE* f = Strip(k);
            ASSERT_NE(f, nullptr);
            for (int t = 0; t < turn; ++t) f->ob->te0 = f->ob->te0->next;
            ASSERT_NE(Wrap(f), nullptr);
        }
        RunUntilIdle();
    }
    // The run's transcript holds the prompts; nothing changed.
    std::string ExpectNothing(const std::vector<std::pair<P3, const char*>>& picks,
                              const std::string& typed, const std::string& messages)
    {
        std::vector<KV_OB*> before;
        for (HEADER* h = FirstHeader; h; h = h->next) before.push_back(GetObjectKvObject(h));
        std::string text;
        EXPECT_EQ(RunCorner(picks, typed, &text), 0) << text;
        cmdtest::ExpectPrompts(text, messages + "|*Cancel*");
        std::vector<KV_OB*> after;
        for (HEADER* h = FirstHeader; h; h = h->next) after.push_back(GetObjectKvObject(h));
        EXPECT_EQ(after, before);
        return text;
    }
    // After a good run: every strip cut back at k = 1 (the parts below
    // gone, above kept), the patch on the sphere, meeting the arcs with the
    // strips' normals.
    void ExpectFilled(int others = 0)
    {
        std::vector<KV_FACE*> faces = DocumentFaces();
        ASSERT_EQ(faces.size(), 4u + others);
        KV_FACE* patch = nullptr;
        int strips = 0;
        for (KV_FACE* f : faces) {
            const SAMPLES s = Sample(f, 80);
            ASSERT_FALSE(s.pts.empty());
            double hi = 0, low = 0;
            for (const P3& p : s.pts) hi = std::max({hi, p[0], p[1], p[2]}), low = std::min({low, p[0], p[1], p[2]});
            if (low < -1) continue;  // a face the run leaves alone
            if (hi < 1.0 + 1e-6) {
                EXPECT_EQ(patch, nullptr) << "one patch";
                patch = f;
                continue;
            }
            // A strip: which axis it runs along, every kept point past
            // k = 1, and its area that of the quarter cylinder of length 3.
            int k = 0;
            for (int c = 1; c < 3; ++c)
                if (s.pts[0][c] > s.pts[0][k]) k = c;
            double lo = 1e300;
            for (const P3& p : s.pts) lo = std::min(lo, p[k]);
            EXPECT_GE(lo, 1.0 - 1e-9) << "strip " << k;
            EXPECT_LE(lo, 1.0 + 0.05) << "strip " << k;
            EXPECT_NEAR(s.area, 1.5 * kPi, 0.01) << "strip " << k;
            ++strips;
        }
        EXPECT_EQ(strips, 3);
        ASSERT_NE(patch, nullptr);
        // On the sphere about (1, 1, 1) of radius 1, the octant's area.
        const P3 C{1, 1, 1};
        const SAMPLES s = Sample(patch, 120);
        double worst = 0;
        for (const P3& p : s.pts) worst = std::max(worst, std::fabs(Dist(p.data(), C.data()) - 1));
        EXPECT_LE(worst, kSphereTol) << "max |dist - 1|";
        EXPECT_NEAR(s.area, 0.5 * kPi, kAreaTol);
        area_ = s.area;
        worst_ = worst;
        // Its boundary: three edges whose ends are the corners.
        KV_TEDGE* te0 = patch->ob->te0;
        int edges = 0;
        std::vector<P3> ends;
        for (KV_TEDGE* te = te0; te; te = te->next == te0 ? nullptr : te->next) {
            ++edges;
            KV_OB* e = kv_te_edge(te);
            double d[2];
            P3 a;
            ASSERT_EQ(kv_domain(e, d), 0);
            ASSERT_GE(kv_eval1_0(d[0], e, a.data()), 0);
            ends.push_back(a);
        }
        EXPECT_EQ(edges, 3);
        for (const P3& c : kCorners) {
            double best = 1e300;
            for (const P3& a : ends) best = std::min(best, Dist(a.data(), c.data()));
            EXPECT_LE(best, kCornerTol) << c[0] << " " << c[1] << " " << c[2];
        }
        // Along the arcs (x = 1: (1, 1 - sin t, 1 - cos t) and its turns)
        // the patch's normal is the sphere's, which is the strip's there.
        double off = 0, tilt = 0;
        for (int k = 0; k < 3; ++k)
            for (int n = 0; n <= 10; ++n) {
                const double t = 0.5 * kPi * n / 10;
                P3 q{};
                const int i = (k + 1) % 3, j = (k + 2) % 3;
                q[k] = 1, q[i] = 1 - std::sin(t), q[j] = 1 - std::cos(t);
                double uv[2] = {0, 0};
                ASSERT_GE(kv_srf_closest_param(patch->srf, q.data(), 0, uv), 0);
                P3 P, N;
                ASSERT_GE(kv_srf_pt_normal(uv[0], uv[1], patch->srf, 1, P.data(), N.data()), 0);
                off = std::max(off, Dist(P.data(), q.data()));
                P3 R;
                for (int c = 0; c < 3; ++c) R[c] = q[c] - C[c];
                const double cx = N[1] * R[2] - N[2] * R[1], cy = N[2] * R[0] - N[0] * R[2],
                             cz = N[0] * R[1] - N[1] * R[0];
                tilt = std::max(tilt, std::asin(std::min(1.0, std::sqrt(cx * cx + cy * cy + cz * cz))));
            }
        EXPECT_LE(off, kSphereTol) << "the patch meets the arcs";
        EXPECT_LE(tilt, kNormalTol) << "radians between the patch's and the strips' normals";
    }
    // The fit's own error at 36 samples and 4 x 4 spans: 0.0101 and an
    // area 0.0057 above pi / 2 measured (the arcs, corners and normals are
    // met far closer).
    static constexpr double kSphereTol = 0.0125;
    static constexpr double kAreaTol = 0.01;
    static constexpr double kCornerTol = 2e-3;
    static constexpr double kNormalTol = 0.02;
    double area_ = 0, worst_ = 0;
    PATCH_SETTINGS saved_{};
    static inline std::deque<std::pair<P3, const char*>> picks_;
    static inline std::deque<std::string> script_;
};

TEST_F(CornerCmd, FillsTheRoundedCornerOfABox)
{
    Strips();
    PatchSettings.total_points = 100, PatchSettings.spans_u = 7, PatchSettings.spans_v = 9;
    const PATCH_SETTINGS set = PatchSettings;
    const int before = CountHeaders();
    std::string text;
    ASSERT_EQ(RunCorner(RailPicks(), "@@@", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "First face|Second face|Third face");
    EXPECT_EQ(CountHeaders(), before + 1);
    ExpectFilled();
    // The settings are the user's again.
    EXPECT_EQ(PatchSettings.total_points, set.total_points);
    EXPECT_EQ(PatchSettings.spans_u, set.spans_u);
    EXPECT_EQ(PatchSettings.spans_v, set.spans_v);
    std::printf("corner patch: max |dist - 1| %.3g, area %.6f (pi/2 %.6f)\n", worst_, area_, 0.5 * kPi);
    for (const char* c : {"corner", "qmcorner"}) EXPECT_NE(FindCommand(c), nullptr);
    // One Undo gives the strips back whole.
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), before);
    for (KV_FACE* f : DocumentFaces()) EXPECT_NEAR(Sample(f, 60).area, 2 * kPi, 0.01);
}

// Every edge of a boundary is searched, wherever the ring starts: the
// rails are the first and third edges, or the second and fourth.
TEST_F(CornerCmd, EdgeRingsStartingAnywhere)
{
    for (int turn = 1; turn < 4; ++turn) {
        SCOPED_TRACE(turn);
        Strips(turn);
        std::string text;
        ASSERT_EQ(RunCorner(RailPicks(), "@@@", &text), 1) << text;
        ExpectFilled();
        for (HEADER* h = FirstHeader; h; h = h->next) h->flags |= kHeaderSelected;
        Typed({"Delete"});
        ASSERT_EQ(CountHeaders(), 0);
    }
}

TEST_F(CornerCmd, FacePickedTwiceIsAskedAgain)
{
    Strips();
    auto picks = RailPicks();
    picks.insert(picks.begin() + 1, picks[0]);
    std::string text;
    ASSERT_EQ(RunCorner(picks, "@@@@", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "face already picked.");
    ExpectFilled();
}

TEST_F(CornerCmd, CancelsChangeNothing)
{
    Strips();
    ExpectNothing(RailPicks(), "\x1b", "First face");
    ExpectNothing(RailPicks(), "@\x1b", "Second face");
    ExpectNothing(RailPicks(), "@@\x1b", "Third face");
}

// Strips apart from each other meet nowhere.
TEST_F(CornerCmd, ApartFacesMeetNowhere)
{
    std::vector<std::pair<P3, const char*>> picks;
    for (int k = 0; k < 3; ++k) {
        P3 shift{};
        shift[k] = 0;
        shift[(k + 1) % 3] = 6.0 * (k + 1);
        ASSERT_NE(Wrap(Strip(k, 0, 4, shift)), nullptr);
        P3 at = RailPick(k);
        for (int c = 0; c < 3; ++c) at[c] += shift[c];
        picks.push_back({at, RailView(k)});
    }
    RunUntilIdle();
    ExpectNothing(picks, "@@@", "Couldn't find face intersections");
}

// The third strip already ends at the corner's arc: its cut finds nothing
// to cut off, so no face is cut and no patch made.
TEST_F(CornerCmd, AFailingThirdCutChangesNothing)
{
    for (int k = 0; k < 3; ++k) ASSERT_NE(Wrap(Strip(k, k == 2 ? 1.0 : 0.0, 4)), nullptr);
    RunUntilIdle();
    const std::string text = ExpectNothing(RailPicks(), "@@@", "Third face");
    EXPECT_EQ(text.find("Couldn't find"), std::string::npos) << "the points were found";
}

// A strip inside a shell is cut in a copy of the shell, which replaces it;
// the shell's other face stays.
TEST_F(CornerCmd, AStripInAShell)
{
    for (int k = 0; k < 2; ++k) ASSERT_NE(Wrap(Strip(k)), nullptr);
    KV_FACE* strip = Strip(2);
    KV_FACE* other = Strip(2, 0, 4, {-6, 0, 0});
    ASSERT_TRUE(strip && other);
    strip->next = strip->prev = other;
    other->next = other->prev = strip;
    KV_SHELL* shell = kv_shell_from_faces(strip);
    ASSERT_NE(shell, nullptr);
    ASSERT_NE(Wrap(shell), nullptr);
    RunUntilIdle();
    std::string text;
    ASSERT_EQ(RunCorner(RailPicks(), "@@@", &text), 1) << text;
    int shells = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) {
        KV_OB* ob = GetObjectKvObject(h);
        EXPECT_NE(ob, shell) << "the shell replaced";
        if (kv_type(ob) != KV_SHELL_ID) continue;
        ++shells;
        EXPECT_EQ(kv_num_components(ob), 2);
    }
    EXPECT_EQ(shells, 1);
    ExpectFilled(1);
}

// Two strips inside one shell: one copy of the shell takes both cuts.
TEST_F(CornerCmd, TwoStripsInOneShell)
{
    KV_FACE* x = Strip(0);
    KV_FACE* y = Strip(1);
    ASSERT_TRUE(x && y);
    x->next = x->prev = y;
    y->next = y->prev = x;
    KV_SHELL* shell = kv_shell_from_faces(x);
    ASSERT_NE(shell, nullptr);
    ASSERT_NE(Wrap(shell), nullptr);
    ASSERT_NE(Wrap(Strip(2)), nullptr);
    RunUntilIdle();
    const int before = CountHeaders();
    std::string text;
    ASSERT_EQ(RunCorner(RailPicks(), "@@@", &text), 1) << text;
    EXPECT_EQ(CountHeaders(), before + 1);
    int shells = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) {
        KV_OB* ob = GetObjectKvObject(h);
        EXPECT_NE(ob, shell) << "the shell replaced";
        if (kv_type(ob) != KV_SHELL_ID) continue;
        ++shells;
        EXPECT_EQ(kv_num_components(ob), 2);
    }
    EXPECT_EQ(shells, 1);
    ExpectFilled();
}

// The steps on their own -------------------------------------------------

class CornerSteps : public cmdtest::CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        if (HasFatalFailure()) return;
        for (int k = 0; k < 3; ++k) {
            rec_[k] = CORNER_REC{};
            rec_[k].face = Strip(k);
            ASSERT_NE(rec_[k].face, nullptr);
            const P3 p = RailPick(k);
            std::copy(p.begin(), p.end(), rec_[k].pick);
            ASSERT_GE(kv_srf_closest_param(rec_[k].face->srf, rec_[k].pick, 0, rec_[k].uv), 0);
        }
    }
    void TearDown() override
    {
        for (CORNER_REC& r : rec_) {
            KV_OB* f = r.face;
            kv_delete(&f);
            KV_OB* c = r.cutter;
            if (c) kv_delete(&c);
        }
        CommandTest::TearDown();
    }
    CORNER_REC rec_[3] = {};
};

// Each strip's two points are the corners where its rails meet the other
// strips' rails; A is the nearer to the pick.
TEST_F(CornerSteps, FindPointsGivesTheCornersOfEachStrip)
{
    // The edges' 3-D curves as curves, then as bare splines.
    for (int splines = 0; splines < 2; ++splines) {
        SCOPED_TRACE(splines);
        if (splines)
            for (CORNER_REC& r : rec_) {
                KV_TEDGE* te0 = r.face->ob->te0;
                for (KV_TEDGE* te = te0; te; te = te->next == te0 ? nullptr : te->next) {
                    KV_OB* e = te->edge;
                    ASSERT_EQ(kv_type(e), KV_CURVE_ID);
                    ASSERT_EQ(static_cast<KV_CURVE*>(e)->nbs, 1);
                    te->edge = kv_copy(static_cast<KV_CURVE*>(e)->bs0);
                    ASSERT_NE(te->edge, nullptr);
                    kv_delete(&e);
                }
            }
        ASSERT_EQ(GI_CornerFindPoints(rec_), 0);
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(rec_[k].found, 3);
            const P3& near = kCorners[k];          // (i = 1, j = 0, k = 1)
            const P3& far = kCorners[(k + 2) % 3];  // (i = 0, j = 1, k = 1)
            const bool a_near = Dist(rec_[k].pt_a, near.data()) < 1e-6;
            EXPECT_TRUE(a_near || Dist(rec_[k].pt_b, near.data()) < 1e-6);
            EXPECT_LE(std::min(Dist(rec_[k].pt_a, far.data()), Dist(rec_[k].pt_b, far.data())), 1e-6);
            EXPECT_NE(rec_[k].edge_a, rec_[k].edge_b);
        }
    }
}

// The cutter of the x strip: a cubic in the plane x = 1 from one corner to
// the other, leaving (1, 1, 0) along -y and arriving at (1, 0, 1) along +z
// (the chord (0, -1, 1) less its normal part).
TEST_F(CornerSteps, CutterLeavesAlongTheTangentPlanes)
{
    ASSERT_EQ(GI_CornerFindPoints(rec_), 0);
    CORNER_REC& r = rec_[0];
    if (Dist(r.pt_a, kCorners[0].data()) > 1e-6) {
        std::swap(r.edge_a, r.edge_b);
        for (int c = 0; c < 3; ++c) std::swap(r.pt_a[c], r.pt_b[c]);
    }
    ASSERT_EQ(GI_CornerCutter(&r), 0);
    ASSERT_NE(r.cutter, nullptr);
    double d[2];
    ASSERT_EQ(kv_domain(r.cutter, d), 0);
    P3 P0, P1, T0, T1;
    ASSERT_GE(kv_eval1_1(d[0], r.cutter, P0.data(), T0.data()), 0);
    ASSERT_GE(kv_eval1_1(d[1], r.cutter, P1.data(), T1.data()), 0);
    cmdtest::ExpectPoint(P0.data(), kCorners[0].data(), 1e-9, "start");
    cmdtest::ExpectPoint(P1.data(), kCorners[2].data(), 1e-9, "end");
    const double l0 = std::hypot(T0[0], T0[1], T0[2]), l1 = std::hypot(T1[0], T1[1], T1[2]);
    const P3 want0{0, -1, 0}, want1{0, 0, 1};
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(T0[c] / l0, want0[c], 1e-9);
        EXPECT_NEAR(T1[c] / l1, want1[c], 1e-9);
    }
    for (int n = 0; n <= 10; ++n) {
        P3 p;
        ASSERT_GE(kv_eval1_0(d[0] + (d[1] - d[0]) * n / 10, r.cutter, p.data()), 0);
        EXPECT_NEAR(p[0], 1.0, 1e-12);
    }
    // A record without its edges makes no cutter.
    CORNER_REC bare = r;
    bare.cutter = nullptr;
    bare.edge_b = nullptr;
    EXPECT_EQ(GI_CornerCutter(&bare), -1);
    EXPECT_EQ(bare.cutter, nullptr);
}

// A chord along the surface normal leaves no tangent direction: the half
// cylinder about the line y = z = 1 (x along it) between its rails (x, 1,
// 0) and (x, 1, 2), with A and B on the rails at x = 1, makes no cutter.
TEST_F(CornerSteps, ChordAlongTheNormalMakesNoCutter)
{
    const double a[3] = {0, 1, 0}, b[3] = {4, 1, 0}, O[3] = {0, 1, 1}, A[3] = {1, 0, 0};
    KV_SPLINE* profile = kv_bs_line(a, b, 3);
    ASSERT_NE(profile, nullptr);
    KV_SURFACE* srf = nullptr;
    ASSERT_EQ(kv_srf_revolve(profile, O, A, 180, 360, 0, &srf), 0);
    KV_OB* p = profile;
    kv_delete(&p);
    KV_FACE* face = kv_face_from_srf(srf);
    ASSERT_NE(face, nullptr);
    CORNER_REC r{};
    r.face = face;
    const double pa[3] = {1, 1, 0}, pb[3] = {1, 1, 2};
    std::copy(pa, pa + 3, r.pt_a);
    std::copy(pb, pb + 3, r.pt_b);
    // The rails: the edges whose middles lie at z = 0 and z = 2.
    KV_TEDGE* te0 = face->ob->te0;
    for (KV_TEDGE* te = te0; te; te = te->next == te0 ? nullptr : te->next) {
        KV_OB* e = kv_te_edge(te);
        double d[2], m[3];
        ASSERT_EQ(kv_domain(e, d), 0);
        ASSERT_GE(kv_eval1_0(0.5 * (d[0] + d[1]), e, m), 0);
        if (std::fabs(m[1] - 1) > 1e-9) continue;
        (m[2] < 1 ? r.edge_a : r.edge_b) = te;
    }
    ASSERT_TRUE(r.edge_a && r.edge_b);
    EXPECT_EQ(GI_CornerCutter(&r), -1);
    EXPECT_EQ(r.cutter, nullptr);
    KV_OB* f = face;
    kv_delete(&f);
}

// The edge between the two points, either way round; none when the
// points are not an edge's ends.
TEST_F(CornerSteps, FindEdgeByItsEnds)
{
    CORNER_REC& r = rec_[0];
    // The x strip's rail on z = 0 runs from (0, 1, 0) to (4, 1, 0).
    const P3 a{0, 1, 0}, b{4, 1, 0}, c{2, 1, 0}, near_b{4.005, 1, 0.005}, off_b{4.02, 1, 0};
    struct ROW {
        P3 A, B;
        bool found;
    } rows[] = {{a, b, true}, {b, a, true}, {a, near_b, true}, {a, c, false}, {a, off_b, false}};
    for (const ROW& row : rows) {
        std::copy(row.A.begin(), row.A.end(), r.pt_a);
        std::copy(row.B.begin(), row.B.end(), r.pt_b);
        KV_TEDGE* te = GI_CornerFindEdge(&r, 0.01);
        EXPECT_EQ(te != nullptr, row.found) << row.B[0];
        if (!te) continue;
        KV_OB* e = kv_te_edge(te);
        double d[2];
        P3 m;
        ASSERT_EQ(kv_domain(e, d), 0);
        ASSERT_GE(kv_eval1_0(0.5 * (d[0] + d[1]), e, m.data()), 0);
        EXPECT_NEAR(m[0], 2, 1e-9);
        EXPECT_NEAR(m[1], 1, 1e-9);
        EXPECT_NEAR(m[2], 0, 1e-9);
    }
}

}  // namespace

}  // namespace gi_corner_test
