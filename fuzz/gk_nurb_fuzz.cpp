// Fuzz target: NURBS curve records as they may arrive from outside (a file's
// curve, a pasted object): arbitrary sizes within the record's small range and
// arbitrary doubles, NaN, infinities and subnormals included, for the knots,
// the control points, the query point and interval and the flattening limits.
// The record's own test and the routines that subdivide or search by
// parameter must refuse or answer; none may recurse without end, run away
// with memory or time, or trip a sanitizer.
#include <cstdint>
#include <cstring>
#include <vector>

#include "gk/bez_clp.h"
#include "gk/flatten.h"
#include "gk/gk_types.h"
#include "gk/nurb.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size, at = 0;
    double next()
    {
        double v = 0.0;
        if (at + 8 <= size) {
            std::memcpy(&v, data + at, 8);
            at += 8;
        } else if (size > 0) {
            v = data[at++ % size] / 16.0;  // past the end: small numbers
        }
        return v;
    }
};

struct Count {
    long points = 0;
};

int on_point(void* context, double, const double*)
{
    return ++static_cast<Count*>(context)->points > 20000 ? 1 : 0;
}
int on_finish(void*)
{
    return 0;
}
int on_span(void* context, int, double, double, int, const double*)
{
    ++static_cast<Count*>(context)->points;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 || size > 4096) return 0;
    GK_NURB n{};
    n.dim = 1 + data[0] % 3;
    n.is_rat = data[1] & 1;
    n.order = 2 + data[2] % 8;
    n.cv_count = n.order + data[3] % 12;
    const int flags = data[1] >> 1;
    Reader in{data + 4, size - 4};
    std::vector<double> knot(static_cast<size_t>(n.order + n.cv_count - 2));
    std::vector<double> cv(static_cast<size_t>(n.cv_count * (n.dim + n.is_rat)));
    for (double& k : knot) k = in.next();
    // Most records from outside have ordered knots: sort unless asked not to.
    if (!(flags & 1))
        for (size_t i = 1; i < knot.size(); ++i)
            for (size_t j = i; j > 0 && knot[j] < knot[j - 1]; --j) std::swap(knot[j], knot[j - 1]);
    for (double& c : cv) c = in.next();
    n.knot = knot.data();
    n.cv = cv.data();
    double P[3] = {in.next(), in.next(), in.next()};
    double t0 = in.next(), t1 = in.next();
    double t = in.next();

    double d0 = 0.0, d1 = 0.0;
    GK_GetNurbDomain(&n, &d0, &d1);
    for (int method = 0; method <= 1; ++method) {
        double s = t;
        GK_EvNurbClosestPoint(method, &n, d0, d1, P, &s);
        s = t;
        GK_EvNurbClosestPoint(method, &n, t0, t1, P, &s);
    }
    // One span as a Bezier of its own.
    const int cvdim = n.dim + n.is_rat;
    std::vector<double> bez(cv.begin(), cv.begin() + n.order * cvdim);
    for (int method = 0; method <= 1; ++method) {
        double s = t;
        GK_EvBezierClosestPoint(method, n.dim, n.is_rat, n.order, bez.data(), t0, t1, P, &s);
    }
    Count count;
    GK_NurbToBezierSpans(&n, &count, on_span);
    const double min_chord = in.next(), max_chord = in.next(), dev = in.next(), rel = in.next();
    // Depths from -8 to 1015: negative ones refused, large ones capped.
    const int depth = static_cast<int>(data[size - 1]) * 4 - 8 + (data[0] >> 6);
    Count points;
    GK_FlattenNurb(&n, min_chord, max_chord, dev, rel, depth, &points, on_point, on_point,
                   on_finish);
    return 0;
}
