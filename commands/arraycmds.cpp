// arraycmds.cpp - Align, Array, ArrayPolar and ArrayCurve.
//
// Align follows the prompt protocol of the other transforms (xformshare.h)
// with its own options; the arrays copy each selected object through its
// class, one similarity map per copy.
#include "commands/arraycmds.h"

#include "commands/meshnurbcmds.h"
#include "commands/xformcmds.h"
#include "commands/xformshare.h"
#include "document/bezlist.h"
#include "document/kvutil.h"
#include "document/object.h"
#include "gk/arc_length.h"
#include "gk/nurb.h"
#include "gk/rail_frame.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/construct/face/kv_flip_ob.h"
#include "kv/construct/kv_convert.h"
#include "view/getobj.h"
#include "view/getpoint.h"
#include "view/giobjects.h"
#include "view/prompts.h"
#include "view/select.h"
#include "view/viewport.h"
#include "view/xform.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

// Moves or copies the selected objects by handing a point map and its data record to each object's
// class. The commands start with GetObjects and leave through xs::Done. Align fills one ALIGNREC
// from its prompts, and AlignParams turns it into the scale and rotation that AlignMap reads, both
// for the live preview and for the final move. The arrays work out a spacing, an angle or a set of
// path frames, then walk the header list and add a mapped copy for each place but the source's
// own. The counts and angle below outlast a command and become the next run's defaults.
int ArrayCounts[3] = {1, 1, 1};
int ArrayPolarCount = 1;
// Degrees, the total angle over which the elements are spread; exactly 360 is treated as a full
// circle.
double ArrayPolarAngle = 360.0;
int ArrayCurveCount = 1;

namespace xs = xformshare;

namespace {

// How far the two corners of a unit cell may lie off its plane before Array gives up.
constexpr double kCellOffPlane = 1e-6;
constexpr double kPathTolerance = 0.001;

// An object whose points are on is passed over even when it is selected.
bool ArraySelected(HEADER* h)
{
    return (h->flags & kHeaderSelected) != 0 && !ObjectPointsAreOn(h);
}

// Both class functions may be null, which counts as a refusal. AddMappedCopy calls Transform
// without testing it, so this check has to come first for the same object and map.
int ArrayAccepts(HEADER* h, POINTMAPFN map, void* data)
{
    OBJCLASS* c = ClassOf(h);
    return c->CanTransform && c->Transform && c->CanTransform(h, map, data, 1);
}

// One copy of h mapped (kind 1), unselected, added, rebuilt and drawn; a
// copy that fails or is refused is dropped.
void AddMappedCopy(HEADER* h, POINTMAPFN map, void* data)
{
    HEADER* k = CopyObject(h);
    if (!k) return;
    // The copy is mapped before CreateHeader, so a failed one can simply be freed without having
    // been added.
    if (!ClassOf(k)->Transform(k, map, data, 1, 0)) {
        FreeObject(k);
        return;
    }
    // The copy must not stay selected: the array commands walk the header list while adding to it,
    // and a selected copy could be taken as a source in its turn.
    if (ClassOf(k)->Unselect) ClassOf(k)->Unselect(k);
    k->flags &= ~kHeaderSelected;
    CreateHeader(k);
    RegenObject(k);
    PaintObject(k);
}

// Align ---------------------------------------------------------------------------

struct ALIGNWORK {
    ALIGNREC* rec;
    double normal[3];  // the active construction plane's, for parallel segments
};

int AlignSourceGuide(xs::PREVIEW* p, const double* cursor)
{
    auto* work = static_cast<ALIGNWORK*>(p->rec);
    xs::GuideSegment(&p->guide, work->rec->s1, cursor);
    xs::GuideMarker(&p->guide, work->rec->s1);
    return 1;
}

// Writes the cursor into the record as the second target point and recomputes the map, so that
// AlignMap draws the preview from the same data as the final move. A cursor on t1 gives no
// direction, and the answer is 0.
int AlignUpdate(xs::PREVIEW* p, const double* cursor)
{
    auto* work = static_cast<ALIGNWORK*>(p->rec);
    xs::Copy3(cursor, work->rec->t2);
    if (!AlignParams(work->rec, work->normal)) return 0;
    xs::GuideSegment(&p->guide, work->rec->t1, cursor);
    xs::GuideMarker(&p->guide, work->rec->t1);
    return 1;
}

// One prompt of Align: its options rebuilt each time ("Scale" or "NoScale",
// then " Copy" until copy mode is on); an option toggles and repeats.
int AskAlign(const GETPOINT& tmpl, GETPOINT* gp, ALIGNREC* rec, int* copy)
{
    for (;;) {
        char options[32];
        // With scaling on and copy off this reads "NoScale Copy"; once Copy has been chosen it is
        // just "NoScale". The scale word names the state to switch to, not the present one.
        snprintf(options, sizeof options, "%s%s", rec->noscale ? "Scale" : "NoScale",
                 *copy ? "" : " Copy");
        *gp = tmpl;
        gp->options = options;
        const int rc = GetPoint(gp);
        if (rc != 3) return rc;
        char word[16];
        xs::OptionWord(options, gp->option, word, sizeof word);
        // Only one of the two words is on offer at a time, so either one just flips the flag. Copy
        // has no way back within the command.
        if (!strcasecmp(word, "NoScale") || !strcasecmp(word, "Scale"))
            rec->noscale = !rec->noscale;
        else if (!strcasecmp(word, "Copy"))
            *copy = 1;
    }
}

// Array ---------------------------------------------------------------------------

struct CELLWORK {
    CPLANE plane;
    double corner[3];
};

// The width and height are signed, so the cursor may lie on any side of the corner. In plane
// coordinates, a corner at (1,1) and a cursor at (4,3) give w = 3 and h = 2, and the other corners
// (4,1), (4,3) and (1,3).
int CellGuide(xs::PREVIEW* p, const double* cursor)
{
    auto* work = static_cast<CELLWORK*>(p->rec);
    const double w = CplaneXCoordinate(cursor, &work->plane) -
                     CplaneXCoordinate(work->corner, &work->plane);
    const double h = CplaneYCoordinate(cursor, &work->plane) -
                     CplaneYCoordinate(work->corner, &work->plane);
    double c[4][3];
    xs::Copy3(work->corner, c[0]);
    PointAlongVector(c[0], work->plane.xaxis, w, c[1]);
    PointAlong2Vectors(c[0], work->plane.xaxis, w, work->plane.yaxis, h, c[2]);
    PointAlongVector(c[0], work->plane.yaxis, h, c[3]);
    for (int i = 0; i < 4; ++i) xs::GuideSegment(&p->guide, c[i], c[(i + 1) % 4]);
    return 1;
}

// A spacing asked as a distance: 1 with it, 0 when cancelled.
int AskSpacing(const char* prompt, double* spacing)
{
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = prompt;
    // A cancelled prompt leaves the caller's spacing as it was.
    if (GetDistance(&gp) != 0) return 0;
    *spacing = gp.number;
    return 1;
}

// ArrayCurve ------------------------------------------------------------------------

// The frames at the fractions of the path's length: i / n on a closed path,
// i / (n - 1) on an open one.  0 when the lengths or frames fail.
int PathFrames(const GK_NURB* path, int n, std::vector<GK_RAIL_FRAME>* frames)
{
    const bool closed = GK_IsNurbClosed(path) > 0;
    std::vector<double> s(n), t(n);
    // Four elements on a closed path sit at 0, 0.25, 0.5 and 0.75, as 1 would fall on the first
    // again; five on an open path sit at 0, 0.25, 0.5, 0.75 and 1. An open path needs n of at
    // least 2, or this divides by zero; ArrayCurveCommand turns smaller counts away.
    for (int i = 0; i < n; ++i) s[i] = closed ? (double)i / n : (double)i / (n - 1);
    // Turns the fractions of length into curve parameters, since equal steps in parameter are not
    // in general equal distances along the curve.
    if (GK_ArcLengthPointsOnNurb(path, NurbDomainStart(path), NurbDomainEnd(path), n, s.data(),
                                 kPathTolerance, t.data(), nullptr) < 0)
        return 0;
    frames->assign(n, GK_RAIL_FRAME{});
    // The rail frame call answers 0 for success, the reverse of this function.
    return GK_Get1RailFrames(nullptr, path, n, t.data(), frames->data()) == 0;
}

// The closed path re-seamed at the point nearest the centre of h's box:
// 1 with its frames, 0 when h has no box or a step fails.
int RingFramesFor(HEADER* h, KV_CURVE* path, int n, std::vector<GK_RAIL_FRAME>* frames)
{
    BBOX box = {};
    if (!ClassOf(h)->GetBox || !ClassOf(h)->GetBox(h, &box)) return 0;
    double centre[3], t = 0;
    for (int k = 0; k < 3; ++k) centre[k] = 0.5 * (box.min[k] + box.max[k]);
    if (kv_crv_closest_param(path, centre, 0, &t) != 0) return 0;
    // Only the re-seamed curve is deleted below; path itself is left for the caller, which passes
    // it again for the next object.
    KV_CURVE* seamed = MoveCurveSeam(path, t);
    GK_NURB nurb = {};
    const int ok = seamed && KvCurveToNurb(&nurb, seamed);
    KV_OB* ob = seamed;
    // The NURBS record no longer needs the curve it was made from, so the curve can go before the
    // frames are computed.
    kv_delete(&ob);
    const int rc = ok && PathFrames(&nurb, n, frames);
    FreeNurb(&nurb);
    return rc;
}

}  // namespace

// Maps and parameters ----------------------------------------------------------------

int AlignParams(ALIGNREC* rec, const double* normal)
{
    double v[3], w[3];
    VectorBetween(rec->s1, rec->s2, v);
    VectorBetween(rec->t1, rec->t2, w);
    // A segment of no length has neither a direction nor a usable length ratio. Leaving here also
    // keeps the division below from meeting zero.
    if (IsZeroVector(v) || IsZeroVector(w)) return 0;
    VectorBetween(rec->s1, rec->t1, rec->shift);
    // A source segment of length 2 and a target of length 6 give k = 3. The lengths have to be
    // taken before the vectors are normalized.
    rec->k = rec->noscale ? 1.0 : VectorLength(w) / VectorLength(v);
    NormalizeOrZero(v);
    NormalizeOrZero(w);
    double axis[3], end[3];
    CrossProduct(v, w, axis);
    // Parallel segments have no cross product to turn about, so the construction plane's normal
    // serves. For the same direction the angle is 0 and the axis does not matter; for opposite
    // ones it is a half turn about that normal.
    if (!NormalizeOrZero(axis)) xs::Copy3(normal, axis);
    AddVectors(rec->t1, axis, end);
    // The axis runs through t1, so the rotation leaves the first target point in place. Clamping
    // matters because rounding can push the dot product of two unit vectors just past 1, where
    // acos has no value.
    return AxisRotationCplanes(rec->t1, end, std::acos(DotClamped(v, w)), &rec->pair) != nullptr;
}

void AlignMap(const double* p, double* out, void* data)
{
    const auto* rec = static_cast<const ALIGNREC*>(data);
    double q[3];
    // Scales about s1 and carries s1 to t1, then rotates about t1. With s1 = (0,0,0), s2 =
    // (2,0,0), t1 = (5,0,0) and t2 = (5,4,0), k is 2 and the angle 90 degrees: the midpoint
    // (1,0,0) goes to (7,0,0) and then to (5,2,0), the middle of the target.
    for (int k = 0; k < 3; ++k) q[k] = rec->t1[k] + rec->k * (p[k] - rec->s1[k]);
    RotatePointWithCplanes(q, out, &rec->pair);
}

// Keeps the reference frame as three planes, one per axis, and the destination as axes and origin.
// The plane values are true coordinates only because the axes have unit length.
void ArrayCurveRecord(const GK_RAIL_FRAME* from, const GK_RAIL_FRAME* to, ARRAYCURVEREC* rec)
{
    PlaneEqnFromPointNormal(from->origin, from->x_axis, &rec->p1);
    PlaneEqnFromPointNormal(from->origin, from->y_axis, &rec->p2);
    PlaneEqnFromPointNormal(from->origin, from->z_axis, &rec->p3);
    xs::Copy3(to->x_axis, rec->e1);
    xs::Copy3(to->y_axis, rec->e2);
    xs::Copy3(to->z_axis, rec->e3);
    xs::Copy3(to->origin, rec->o);
}

void ArrayCurveMap(const double* p, double* out, void* data)
{
    const auto* rec = static_cast<const ARRAYCURVEREC*>(data);
    // The plane values are the point's coordinates in the reference frame.
    const double a = PlaneEqnValue(p, &rec->p1), b = PlaneEqnValue(p, &rec->p2),
                 c = PlaneEqnValue(p, &rec->p3);
    // Rebuilds the point from the same coordinates in the destination frame. With a reference
    // frame on the world axes and a destination at (10,0,0) whose x axis is (0,1,0) and y axis
    // (-1,0,0), the point (1,2,0) goes to (8,1,0).
    for (int k = 0; k < 3; ++k) out[k] = rec->o[k] + a * rec->e1[k] + b * rec->e2[k] + c * rec->e3[k];
}

// Repeats the starting values given at the definitions, so the two have to be changed together.
void InitArraySettings()
{
    ArrayCounts[0] = ArrayCounts[1] = ArrayCounts[2] = 1;
    ArrayPolarCount = 1;
    ArrayPolarAngle = 360.0;
    ArrayCurveCount = 1;
}

// Commands ----------------------------------------------------------------------------

int AlignCommand()
{
    if (GetObjects(1) != 0) return xs::Done(0);
    ALIGNREC rec = {};
    ALIGNWORK work = {&rec, {0, 0, 1}};
    if (ActiveViewport) CplaneNormal(&ActiveViewport->cplane, work.normal);
    int copy = 0;
    GETPOINT gp;
    if (AskAlign(xs::Template(nullptr, nullptr), &gp, &rec, &copy) != 0) return xs::Done(0);
    xs::Copy3(gp.point, rec.s1);
    // The map is null here: while the second source point is picked only the guide line is shown,
    // since no target exists yet.
    xs::PREVIEW guide = {&work, AlignSourceGuide, nullptr, nullptr, 1, 0, 0, {}};
    GETPOINT tmpl = xs::Template(nullptr, &guide);
    xs::SetBase(&tmpl, rec.s1);
    if (AskAlign(tmpl, &gp, &rec, &copy) != 0) return xs::Done(0);
    xs::Copy3(gp.point, rec.s2);
    // Equal source points would make AlignParams fail for every target, so the command stops
    // before asking for one.
    if (PointsEqual(rec.s1, rec.s2)) return xs::Done(0);
    xs::PREVIEW preview = {&work, AlignUpdate, AlignMap, &rec, 1, 0, 1, {}};
    for (;;) {
        tmpl = xs::Template(nullptr, nullptr);
        tmpl.flags = kGpAcceptEnter;
        int rc = AskAlign(tmpl, &gp, &rec, &copy);
        if (rc == 1) return xs::Done(1);
        if (rc != 0) return xs::Done(0);
        xs::Copy3(gp.point, rec.t1);
        tmpl = xs::Template(nullptr, &preview);
        xs::SetBase(&tmpl, rec.t1);
        tmpl.flags = kGpAcceptEnter;
        rc = AskAlign(tmpl, &gp, &rec, &copy);
        if (rc == 1) return xs::Done(1);
        if (rc != 0) return xs::Done(0);
        xs::Copy3(gp.point, rec.t2);
        // Computed again from the accepted point, because the preview has left the record at the
        // last cursor position it saw.
        const int valid = AlignParams(&rec, work.normal);
        // Copy is tested after the last prompt, so choosing it at any of the prompts still takes
        // effect. In copy mode the loop asks for further targets until Enter, and an unusable
        // target is skipped.
        if (!copy) {
            if (valid) xs::Apply(0, AlignMap, &rec, 1, 0);
            return xs::Done(1);
        }
        if (valid) xs::Apply(1, AlignMap, &rec, 1, 0);
    }
}

int ArrayCommand()
{
    if (GetObjects(1) != 0) return xs::Done(0);
    CPLANE axes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    if (ActiveViewport) axes = ActiveViewport->cplane;
    double z[3];
    CrossProduct(axes.xaxis, axes.yaxis, z);
    NormalizeOrZero(z);
    static const char* const prompts[3] = {"Number in x direction", "Number in y direction",
                                           "Number in z direction"};
    for (int i = 0; i < 3; ++i) {
        int n = ArrayCounts[i];
        if (GetInteger(prompts[i], 1, &n) != 0) return xs::Done(0);
        // Each count is kept as soon as it is answered, so a later cancel does not lose it as a
        // default. Anything below 1 becomes 1, the source alone.
        ArrayCounts[i] = n < 1 ? 1 : n;
    }
    const int nx = ArrayCounts[0], ny = ArrayCounts[1], nz = ArrayCounts[2];
    if (nx == 1 && ny == 1 && nz == 1) return xs::Done(1);
    double spacing[3] = {0, 0, 0};
    int have[3] = {0, 0, 0};
    // A cell gives two spacings at once, so it is asked for only when both x and y repeat.
    if (nx > 1 && ny > 1) {
        GETPOINT gp;
        InitGetPoint(&gp);
        gp.prompt = "Unit cell or x spacing";
        gp.mode = kGpCplane;
        gp.flags = kGpAcceptNumber;
        const int rc = GetPoint(&gp);
        // A typed number settles the x spacing alone; y is still asked for in the loop below.
        if (rc == 7) {
            spacing[0] = gp.number;
            have[0] = 1;
        } else if (rc == 0) {
            CELLWORK cell = {gp.plane, {}};
            xs::Copy3(gp.point, cell.corner);
            xs::PREVIEW band = {&cell, CellGuide, nullptr, nullptr, 1, 0, 0, {}};
            GETPOINT other = xs::Template("Other corner", &band);
            other.mode = kGpPlane;
            other.plane = cell.plane;
            if (GetPoint(&other) != 0) return xs::Done(0);
            if (std::fabs(DistanceToCplane(cell.corner, &cell.plane)) > kCellOffPlane ||
                std::fabs(DistanceToCplane(other.point, &cell.plane)) > kCellOffPlane)
                return xs::Done(0);
            // The differences keep their sign: corners at (1,1) and (4,-1) give spacings of 3 and
            // -2, and the array then grows towards negative y.
            spacing[0] = CplaneXCoordinate(other.point, &cell.plane) -
                         CplaneXCoordinate(cell.corner, &cell.plane);
            spacing[1] = CplaneYCoordinate(other.point, &cell.plane) -
                         CplaneYCoordinate(cell.corner, &cell.plane);
            have[0] = have[1] = 1;
        }
        EraseDynamicDraw();
    }
    static const char* const spacings[3] = {"x spacing", "y spacing", "z spacing"};
    // Directions with a count of 1 are not asked about; their spacing stays 0 and is never
    // multiplied by more than 0.
    for (int i = 0; i < 3; ++i)
        if (ArrayCounts[i] > 1 && !have[i] && !AskSpacing(spacings[i], &spacing[i]))
            return xs::Done(0);
    double steps[3][3];
    for (int k = 0; k < 3; ++k) {
        steps[0][k] = axes.xaxis[k] * spacing[0];
        steps[1][k] = axes.yaxis[k] * spacing[1];
        steps[2][k] = z[k] * spacing[2];
    }
    for (HEADER* h = FirstHeader; h; h = h->next) {
        double zero[3] = {0, 0, 0};
        // A zero offset is enough to ask the class whether it takes a translation, so the question
        // is put once per object and not once per copy.
        if (!ArraySelected(h) || !ArrayAccepts(h, XformTranslate, zero)) continue;
        for (int i = 0; i < nz; ++i)
            for (int j = 0; j < ny; ++j)
                for (int k = 0; k < nx; ++k) {
                    // Cell (0,0,0) is the source itself, so 3 x 2 x 1 adds five copies.
                    if (i == 0 && j == 0 && k == 0) continue;
                    double offset[3];
                    for (int c = 0; c < 3; ++c)
                        offset[c] = k * steps[0][c] + j * steps[1][c] + i * steps[2][c];
                    AddMappedCopy(h, XformTranslate, offset);
                }
    }
    return xs::Done(1);
}

int ArrayPolarCommand()
{
    if (GetObjects(1) != 0) return xs::Done(0);
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = "Center point";
    gp.mode = kGpCplane;
    if (GetPoint(&gp) != 0) return xs::Done(0);
    double centre[3], normal[3], end[3];
    xs::Copy3(gp.point, centre);
    CplaneNormal(&gp.plane, normal);
    AddVectors(centre, normal, end);
    int n = ArrayPolarCount;
    if (GetInteger("Number of elements", 1, &n) != 0) return xs::Done(0);
    if (n < 0) {
        ArrayPolarCount = 1;
        return xs::Done(0);
    }
    ArrayPolarCount = n;
    double fill = ArrayPolarAngle;
    if (GetReal("Angle to fill", 1, &fill) != 0) return xs::Done(0);
    ArrayPolarAngle = fill;
    // A full circle would put the last copy on the source.
    const int divisions = fill == 360.0 ? n : n - 1;
    // Six elements over 360 degrees make 6 divisions of 60; four over 90 make 3 divisions of 30,
    // with copies at 30, 60 and 90. The test covers a single element on a partial angle, where
    // divisions is 0.
    const double step = divisions > 0 ? fill * M_PI / 180.0 / divisions : 0.0;
    for (HEADER* h = FirstHeader; h; h = h->next) {
        if (!ArraySelected(h)) continue;
        for (int i = 1; i < n; ++i) {
            CPLANEPAIR pair;
            if (!AxisRotationCplanes(centre, end, i * step, &pair)) break;
            // Acceptance is asked for each copy here, because the class is handed the map's data
            // and the pair differs at every step.
            if (ArrayAccepts(h, RotateMap, &pair)) AddMappedCopy(h, RotateMap, &pair);
        }
    }
    return xs::Done(1);
}

int ArrayCurveCommand()
{
    if (GetObjects(1) != 0) return xs::Done(0);
    GETOBJ go;
    InitGetObj(&go);
    go.prompt = "Choose path curve";
    go.typefilter = kGoCurve;
    // The objects to be copied are known only by their selected flags, so picking the path must
    // not clear the selection.
    go.flags = kGoKeepSelection;
    if (GetObj(&go) != 0 || !go.object) return xs::Done(0);
    GI_UnhighlightObject(go.object);
    // The path as a composite curve of its own (a picked spline converted).
    KV_OB* base = nullptr;
    if (kv_convert_to_crv(go.object, &base) != 0 || !base) return xs::Done(0);
    auto* picked = static_cast<KV_CURVE*>(base);
    // The flip below changes the curve, so it works on a copy; base keeps the original direction
    // for the re-seaming of closed paths.
    KV_OB* path = kv_copy(base);
    // An open path picked near its end 1 is reversed, so that the array starts from the end the
    // user clicked.
    if (path && !kv_crv_is_closed(picked) && NearCurveEnd(go.object, go.pickpoint) == 1 &&
        kv_flip_ob(&path) != 0)
        kv_delete(&path);
    GK_NURB nurb = {};
    const int made = path && KvCurveToNurb(&nurb, static_cast<KV_CURVE*>(path));
    kv_delete(&path);
    int n = ArrayCurveCount;
    if (!made || GetInteger("Number of elements", 1, &n) != 0) {
        FreeNurb(&nurb);
        kv_delete(&base);
        return xs::Done(0);
    }
    if (n <= 1) {
        ArrayCurveCount = 1;
        FreeNurb(&nurb);
        kv_delete(&base);
        return xs::Done(0);
    }
    ArrayCurveCount = n;
    const bool closed = GK_IsNurbClosed(&nurb) > 0;
    std::vector<GK_RAIL_FRAME> frames;
    // These shared frames serve open paths only; a closed path gets a set of its own for each
    // object.
    const int have = PathFrames(&nurb, n, &frames);
    for (HEADER* h = FirstHeader; h; h = h->next) {
        if (!ArraySelected(h)) continue;
        ARRAYCURVEREC rec;
        std::vector<GK_RAIL_FRAME> ring;
        const std::vector<GK_RAIL_FRAME>* use = &frames;
        if (closed) {
            // A failure here concerns this object alone, so the others still go on, while missing
            // shared frames stop the whole walk.
            if (!RingFramesFor(h, picked, n, &ring)) continue;
            use = &ring;
        } else if (!have) {
            break;
        }
        for (int i = 1; i < n; ++i) {
            // Frame 0 stands for the source's own place, and each copy is carried from there to
            // frame i. The source keeps its offset from the path, and n elements need n - 1
            // copies.
            ArrayCurveRecord(&(*use)[0], &(*use)[i], &rec);
            if (ArrayAccepts(h, ArrayCurveMap, &rec)) AddMappedCopy(h, ArrayCurveMap, &rec);
        }
    }
    FreeNurb(&nurb);
    kv_delete(&base);
    return xs::Done(1);
}
