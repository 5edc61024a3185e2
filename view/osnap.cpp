// osnap.cpp - the snap words, the persistent snap and the snaps point input
// uses.  No document object holds a kernel curve or face yet, so the snaps
// that need one find nothing; the point snap works on the point history.
#include "view/osnap.h"

#include "core/parse.h"
#include "core/pointhistory.h"
#include "view/getpoint.h"
#include "view/projection.h"

#include "core/console.h"
#include "view/prompts.h"

#include <cmath>
#include <cstdio>
#include <iterator>

namespace {

struct OSNAPWORD {
    const char* word;
    int number;
};

// Searched in this order; the first equal word wins.
const OSNAPWORD kOsnapWords[] = {
    {"nosnap", 0},         {"near", 6},
    {"end", 1},            {"e", 1},
    {"center", 7},         {"cen", 7},
    {"knot", 3},           {"mid", 2},
    {"midpoint", 2},       {"midpt", 2},
    {"tan", 8},            {"tangent", 8},
    {"tangentto", 8},      {"point", 4},
    {"pt", 4},             {"int", 5},
    {"inter", 5},          {"intersection", 5},
    {"perp", 9},           {"perpto", 9},
    {"perpendicular", 9},  {"onsrf", 10},
    {"onface", 10},        {"onsurface", 10},
    {"along", 11},         {"alongtan", 12},
    {"alongtangent", 12},  {"tanfrom", 12},
    {"tangentfrom", 12},   {"alongperp", 13},
    {"alongperpendicular", 13}, {"perpfrom", 13},
    {"perpendicularfrom", 13},
};

const char* const kOsnapNames[] = {
    "nosnap", "end",       "midpoint",  "knot",  "point",       "intersection",     "near",
    "center", "tangentto", "perpendicularto", "onsurface", "along", "tangentfrom",
    "perpendicularfrom",
};

int PersistentOsnap = 0;

}  // namespace

int OsnapProjection = 0;

int ParseOsnapName(const char* word, int* number)
{
    if (!word) return 0;
    for (const OSNAPWORD& w : kOsnapWords)
        if (SameTextIgnoringCase(word, w.word)) {
            *number = w.number;
            return 1;
        }
    return 0;
}

const char* OsnapName(int number)
{
    if (number < 0 || number >= (int)std::size(kOsnapNames)) return kOsnapNames[0];
    return kOsnapNames[number];
}

int IsOneShotOnlyOsnap(int number)
{
    return number >= 10 && number <= 13;
}

int GetPersistentOsnap()
{
    return PersistentOsnap;
}

int SetPersistentOsnap(int number)
{
    int old = PersistentOsnap;
    PersistentOsnap = IsOneShotOnlyOsnap(number) ? 0 : number;
    return old;
}

int NearestScreenPoint(const double* screenpt, double tolerance, const VIEWPORT* vp,
                       const double (*points)[3], int n, double* distance)
{
    if (!vp || !points) return -1;
    // The candidates are projected in back-buffer pixels, so the window
    // pixel is mirrored first.
    double at[2] = {screenpt[0], screenpt[1]};
    FlipScreenY(vp, at);
    int best = -1;
    double bestd = 0.0;
    for (int i = 0; i < n; ++i) {
        double xy[2];
        if (!ProjectPointToScreen(points[i], xy, vp)) continue;
        if (xy[0] - 4 < vp->clipbox[0] || xy[0] + 4 > vp->clipbox[2] ||
            xy[1] - 4 < vp->clipbox[1] || xy[1] + 4 > vp->clipbox[3])
            continue;
        double dx = xy[0] - at[0], dy = xy[1] - at[1];
        double d = sqrt(dx * dx + dy * dy);
        if (d > tolerance) continue;
        if (best < 0 || d < bestd) best = i, bestd = d;
    }
    if (best >= 0 && distance) *distance = bestd;
    return best;
}

int OsnapPoint(GETPOINT* request)
{
    int n = request->osnap;
    if (n <= 0 || n > 9) return 0;
    if ((n == 8 || n == 9) && !request->hasbase) return 0;
    if (n != 4) return 0;  // every other snap needs a curve
    const int count = PointHistory.count;
    if (count <= 0 || !request->viewport) return 0;
    auto* points = static_cast<const double(*)[3]>(PointHistory.data);
    int i = NearestScreenPoint(request->screenpt, kOsnapTolerance, request->viewport, points, count,
                               nullptr);
    if (i < 0) return 0;
    for (int k = 0; k < 3; ++k) request->point[k] = points[i][k];
    return 1;
}

int OsnapOnCurve(GETPOINT* request)
{
    (void)request;
    return 0;
}

int OsnapOnFace(GETPOINT* request)
{
    (void)request;
    return 0;
}

int NearestCurveEnd3d(const double* point, double distance, double* out, void** curve)
{
    (void)point, (void)distance, (void)out, (void)curve;
    return 0;
}

int OsnapCommand()
{
    char answer[501];
    snprintf(answer, sizeof answer, "%s", OsnapName(PersistentOsnap));
    if (GetString("Enter persistent osnap name", 1, answer, sizeof answer) != 0) return 0;
    int number = 0;
    if (SameTextIgnoringCase(answer, "none")) {
        PersistentOsnap = 0;
        return 1;
    }
    if (!ParseOsnapName(answer, &number) || IsOneShotOnlyOsnap(number)) {
        ConsolePrintf("Not a valid persistent osnap name.\n");
        return 0;
    }
    PersistentOsnap = number;
    return 1;
}

int NosnapCommand()
{
    PersistentOsnap = 0;
    return 1;
}

int ProjectOsnapCommand()
{
    OsnapProjection = !OsnapProjection;
    ConsolePrintf("Osnap Projection is now %s\n", OsnapProjection ? "On" : "Off");
    return 1;
}
