// The span flattener is blind to a common factor of a span's homogeneous
// points: scaling every point (coordinates and weight) by a power of two is
// exact in floating point, so the chords and their span parameters must be
// the same to the last bit, whether the weights are 1 (the non-rational
// spans of a parallel view) or not, in every view and for spans that are
// one chord, bent, clipped at the buffer's edge or cut at the camera plane.
#include "view_fixture.h"

#include "core/vecmath.h"
#include "view/draw.h"
#include "view/projection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using viewtest::View;

struct Chord {
    int xa, ya, xb, yb;
    double ta, tb;
};

int Collect(int xa, int ya, int xb, int yb, double ta, double tb, void* data)
{
    static_cast<std::vector<Chord>*>(data)->push_back({xa, ya, xb, yb, ta, tb});
    return 1;
}

std::vector<Chord> Flatten(const std::vector<double>& cv, VIEWPORT* vp)
{
    std::vector<Chord> chords;
    BezierToScreenLines(cv.data(), (int)cv.size() / 4, vp, vp->rasterproj, 0.5, Collect, &chords);
    return chords;
}

// The span's points (x, y, z, w) each multiplied by f.
std::vector<double> Scaled(std::vector<double> cv, double f)
{
    for (double& c : cv) c *= f;
    return cv;
}

// A span of weight 1 through the given 3-D points.
std::vector<double> Span(std::initializer_list<double> xyz)
{
    std::vector<double> cv;
    const double* p = xyz.begin();
    for (size_t i = 0; i + 2 < xyz.size(); i += 3)
        cv.insert(cv.end(), {p[i], p[i + 1], p[i + 2], 1});
    return cv;
}

class SpanWeights : public viewtest::ViewportTest {};

TEST_F(SpanWeights, ACommonFactorOfThePointsChangesNoChord)
{
    struct Case {
        const char* what;
        std::vector<double> cv;
    };
    const Case cases[] = {
        {"a short cubic", Span({1, 1, 0, 1.05, 1.02, 0.1, 1.1, 1.01, 0, 1.15, 1.03, 0.2})},
        {"a bent cubic", Span({-6, -4, 0, -2, 7, 1, 3, -7, -1, 6, 4, 0.5})},
        {"a quadratic", Span({-3, 0, 0, 0, 5, 2, 3, 0, 0})},
        {"a sextic", Span({-5, 0, 0, -3, 4, 1, -1, -4, 0, 1, 4, -1, 3, -4, 0, 5, 0, 1})},
        {"a cubic leaving the buffer", Span({0, 0, 0, 30, 5, 0, 60, -5, 0, 90, 40, 3})},
        {"a cubic through the eye's plane", Span({0, 0, 0, 30, 30, 60, 60, 60, 120, 90, 90, 180})},
    };
    // A rational arc (weights 1, 1/sqrt 2, 1) as well: its weights are
    // not all 1 to start with.
    const double w = std::sqrt(0.5);
    std::vector<double> arc = {4, 0, 0, 1, 4 * w, 4 * w, 0, w, 0, 4, 0, 1};
    for (View view : {View::Top, View::Front, View::Perspective}) {
        VIEWPORT* vp = MakeViewport(300, 200, view);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const std::vector<Chord> one = Flatten(c.cv, vp);
            if (view != View::Perspective) {
                ASSERT_FALSE(one.empty());
            }
            for (double f : {2.0, 0.5, 1024.0}) {
                const std::vector<Chord> scaled = Flatten(Scaled(c.cv, f), vp);
                ASSERT_EQ(scaled.size(), one.size()) << "factor " << f;
                EXPECT_EQ(memcmp(scaled.data(), one.data(), one.size() * sizeof(Chord)), 0)
                    << "factor " << f;
            }
        }
        const std::vector<Chord> one = Flatten(arc, vp);
        const std::vector<Chord> scaled = Flatten(Scaled(arc, 4.0), vp);
        ASSERT_EQ(scaled.size(), one.size()) << "the arc";
        EXPECT_EQ(memcmp(scaled.data(), one.data(), one.size() * sizeof(Chord)), 0) << "the arc";
    }
}

}  // namespace
