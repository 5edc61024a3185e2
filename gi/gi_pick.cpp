// gi_pick.cpp - point and shape-curve sequences and their compatible curves.
#include "gi/gi_pick.h"

#include "document/bezlist.h"
#include "gi/gi_util.h"
#include "gk/error.h"
#include "gk/fitter.h"
#include "gk/gk_alloc.h"
#include "gk/nurb.h"
#include "gk/nurb_op.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/kv_convert.h"
#include "kv/eval/curve/kv_len.h"
#include "kv/object/curve/kv_bs_join.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Collects an ordered run of points or of section curves from the user and turns the section
// curves into GK curves ready to be built through. GI_AllocShapeList makes a zeroed record, the
// caller sets its option fields, GI_PickShapeCurves fills the arrays, GI_MakeNurbList converts
// them into a pInput, and GI_ProcessNurbList then refits and matches those curves in place. A
// point at either end of the run takes a slot like a curve but has a null object, and its GK
// record is filled last. Picking plain points is a separate, shorter path that ends with
// GI_PickPoints.
constexpr double kParamTol = 1e-10;
constexpr double kSeamLengthTol = 0.001;
// Smaller smoothing tolerances mean none.
constexpr double kLeastFitTol = 2.98023223877e-08;

// Rounds up to a multiple of 8, so 20 becomes 24 and 24 stays 24. The block layouts below rely on
// it to keep their double and pointer arrays aligned.
size_t Round8(size_t n)
{
    return (n + 7) & ~(size_t)7;
}

double CoarseTol()
{
    double tol = 0.01;
    kv_get_tol_coarse(&tol);
    return tol;
}

// The distance stays squared, so callers compare it with tol * tol: a tolerance of 0.01 means a
// limit of 0.0001.
double Dist2(const double* a, const double* b)
{
    double s = 0;
    for (int k = 0; k < 3; ++k) s += (a[k] - b[k]) * (a[k] - b[k]);
    return s;
}

void Copy3(double* to, const double* from)
{
    std::memcpy(to, from, 3 * sizeof(double));
}

// "A B C" of the words, and the words themselves for the answer's index.
struct OPTIONS {
    std::vector<const char*> words;
    std::string text;
    // Keeps the pointer, not a copy, so w must outlive the record; string literals do. The picker
    // uses go.option as an index into words, so both members must grow together and in the same
    // order.
    void Add(const char* w)
    {
        if (!text.empty()) text += ' ';
        text += w;
        words.push_back(w);
    }
};

}  // namespace

int GI_AllocPointList(int min, int max, GI_POINTLIST** out)
{
    if (min < 1 || max < min || !out) return -1;
    *out = nullptr;
    // The points follow the header in the same block, from the next multiple of 8 on, so a single
    // free releases both.
    const size_t head = Round8(sizeof(GI_POINTLIST));
    auto* block = static_cast<char*>(std::calloc(1, head + (size_t)max * 3 * sizeof(double)));
    if (!block) return -1;
    auto* list = reinterpret_cast<GI_POINTLIST*>(block);
    list->min = min;
    list->max = max;
    list->points = reinterpret_cast<double(*)[3]>(block + head);
    *out = list;
    return 0;
}

int GI_FreePointList(GI_POINTLIST** list)
{
    if (!list || !*list) return -1;
    // The points lie inside this block and must not be freed on their own.
    std::free(*list);
    *list = nullptr;
    return 0;
}

int GI_AllocShapeList(int min, int max, GI_SHAPELIST** out)
{
    if (min < 1 || max < min || !out) return -1;
    *out = nullptr;
    const size_t n = (size_t)max;
    // Each offset is the previous one plus the rounded size of the array before it. With max 3 the
    // reverse flags need 12 bytes and take 16, which keeps the doubles of ends on an 8-byte
    // boundary. A further array needs its own offset here, a share of size and a pointer below.
    const size_t at_objects = Round8(sizeof(GI_SHAPELIST));
    const size_t at_seam = at_objects + Round8(n * sizeof(KV_OB*));
    const size_t at_reverse = at_seam + Round8(n * sizeof(double));
    const size_t at_ends = at_reverse + Round8(n * sizeof(int32_t));
    const size_t at_closed = at_ends + Round8(n * 6 * sizeof(double));
    const size_t size = at_closed + Round8(n * sizeof(int32_t));
    // The zeroes are meaningful defaults: points, orientation, smoothing, kinks and both kinds of
    // curve are allowed, and only a mixture of open and closed curves is refused.
    auto* block = static_cast<char*>(std::calloc(1, size));
    if (!block) return -1;
    auto* list = reinterpret_cast<GI_SHAPELIST*>(block);
    list->min = min;
    list->max = max;
    list->objects = reinterpret_cast<KV_OB**>(block + at_objects);
    list->seam = reinterpret_cast<double*>(block + at_seam);
    list->reverse = reinterpret_cast<int32_t*>(block + at_reverse);
    list->ends = reinterpret_cast<double(*)[2][3]>(block + at_ends);
    list->closed = reinterpret_cast<int32_t*>(block + at_closed);
    *out = list;
    return 0;
}

int GI_FreeShapeList(GI_SHAPELIST** list)
{
    if (!list || !*list) return -1;
    // Only the array of object pointers goes with the block; the picked objects themselves are not
    // deleted.
    std::free(*list);
    *list = nullptr;
    return 0;
}

int GI_PickPoints(GI_POINTLIST* list)
{
    if (!list || !list->points || list->min < 1 || list->max < list->min) return -1;
    double tol = CoarseTol();
    double(*pts)[3] = list->points;
    int i = 0;
    // Takes p as point i unless it repeats point i - 1.
    auto take = [&](const double* p) {
        // Compares with the last point taken only, so a run may come back to an earlier point, for
        // instance to close on its start. A skipped point leaves i alone.
        if (i > 0 && Dist2(p, pts[i - 1]) <= tol * tol) {
            GI_Printf("Skipping point because it is too closed to the previous point.");
            return;
        }
        if (i > 0) GI_DrawSegment(pts[i - 1], p, -1, 0);
        Copy3(pts[i], p);
        ++i;
    };
    list->count = 0;
    while (i < list->max) {
        char prompt[64];
        std::snprintf(prompt, sizeof prompt, "%s %s", GI_OrdinalWord(i), "point");
        std::string words = "Tolerance";
        // Pline needs at least three free slots: with max 5 it is offered for i from 0 to 2.
        if (i < list->max - 2) words += " Pline";
        if (i > 0) words += " Undo";
        char options[64];
        // The chosen word comes back in this same buffer, as the comparisons below show, so it has
        // to be refilled on each pass.
        std::snprintf(options, sizeof options, "%s", words.c_str());
        double p[3] = {0, 0, 0};
        const int rc = GI_GetPointOpt(prompt, options, i > 0 ? pts[i - 1] : nullptr,
                                      i >= list->min ? -1 : 0, p, 0, 0);
        if (rc == 0) {
            take(p);
        } else if (rc == 1) {
            // Before min points are there this answer is ignored and the same prompt comes back.
            if (i >= list->min) break;
        } else if (rc == 3 && std::strcmp(options, "Undo") == 0) {
            // Runs before i drops, while pts[i - 1] is still the point being undone. The first
            // point has no segment leading to it.
            if (i > 1) GI_DrawSegment(pts[i - 2], pts[i - 1], 0, 0);
            if (i > 0) --i;
        } else if (rc == 3 && std::strcmp(options, "Tolerance") == 0) {
            // A new tolerance holds for the points that follow in this call; those already taken
            // are not checked again.
            double v = tol;
            if (GI_GetNumber("Same point tolerance", 1, 0.0, 0, 0.0, 0, 0, 1, &v) == 0) tol = v;
        } else if (rc == 3 && std::strcmp(options, "Pline") == 0) {
            int n = 0;
            double* more = nullptr;
            const int got = GI_GetPoints(nullptr, &n, &more);
            if (got != 0) {
                // The points taken so far stay valid and are counted, so count can be above 0
                // although the result is not 0.
                list->count = i;
                return got;
            }
            // Each point goes through take, so repeats are dropped as with single picks, and what
            // does not fit below max is ignored.
            for (int k = 0; k < n && i < list->max; ++k) take(more + 3 * k);
            std::free(more);
        } else {
            list->count = i;
            return rc;
        }
    }
    list->count = i;
    return 0;
}

namespace {

// The picker's running state beside the record.
struct SHAPEPICK {
    GI_SHAPELIST* list;
    bool orient;
    bool open_ok, closed_ok;
    std::vector<char> segments;  // per shape: its feedback segments are shown

    void TakeBackSegments(int i)
    {
        // The flag is needed because orientation can be switched between picks, so some shapes
        // have their pair of segments drawn and others do not. The segments are found again from
        // ends, so this must run before the slot is cleared.
        if (i < 1 || !segments[(size_t)i]) return;
        GI_DrawSegment(list->ends[i - 1][0], list->ends[i][0], 0, 0);
        GI_DrawSegment(list->ends[i - 1][1], list->ends[i][1], 0, 0);
        segments[(size_t)i] = 0;
    }
    // The kinds allowed from the record and the first picked curve.
    void DecideKinds(int count)
    {
        // Starts again from the caller's limits each time, so undoing the first curve also lifts
        // the restriction it brought. After that the first shape with an object decides: once a
        // closed curve leads, open ones are refused, and the other way round. A starting point has
        // no object and is passed over.
        open_ok = !list->no_open;
        closed_ok = !list->no_closed;
        if (list->mixed_ok) return;
        for (int k = 0; k < count; ++k) {
            if (!list->objects[k]) continue;
            if (list->closed[k])
                open_ok = false;
            else
                closed_ok = false;
            return;
        }
    }
};

// A null object is also the mark of a point shape, so a cleared slot needs nothing but its ends to
// become one.
void ClearSlot(GI_SHAPELIST* l, int i)
{
    l->objects[i] = nullptr;
    l->seam[i] = 0;
    l->reverse[i] = 0;
    l->closed[i] = 0;
    std::memset(l->ends[i], 0, sizeof l->ends[i]);
}

// The seam of the closed curve i, asked with its direction shown.
void AskSeam(GI_SHAPELIST* l, int i)
{
    KV_OB* ob = l->objects[i];
    char prompt[160];
    std::snprintf(prompt, sizeof prompt, "Please select the start/end of the %s closed %s",
                  GI_OrdinalWord(i), l->label ? l->label : "curve");
    GI_HighlightObject(ob);
    GI_ShowDirection(ob, l->reverse[i], 4);
    // Reverse flips the direction and asks again. A picked point moves the seam and both ends to
    // it, and any other answer leaves the seam at the domain start that the picker stored.
    for (;;) {
        char options[16] = "Reverse";
        double t = 0, p[3];
        const int rc = GI_GetPointOnObject(prompt, ob, &t, options, p);
        if (rc == 3) {
            l->reverse[i] = !l->reverse[i];
            GI_ShowDirection(ob, l->reverse[i], 4);
            continue;
        }
        if (rc == 0) {
            l->seam[i] = t;
            Copy3(l->ends[i][0], p);
            Copy3(l->ends[i][1], p);
        }
        break;
    }
    GI_ShowDirection(ob, l->reverse[i], 4);
    GI_UnhighlightObject(ob);
    // The seams are asked in rising order, so the ends of shape i - 1 are already final here.
    if (i > 0) GI_DrawSegment(l->ends[i - 1][0], l->ends[i][0], -1, 0);
}

}  // namespace

int GI_PickShapeCurves(GI_SHAPELIST* l)
{
    if (!l || l->min < 1 || l->max < l->min || !l->objects || (l->no_open && l->no_closed))
        return -1;
    // The results of an earlier run are reset but the option fields are left alone, so a record
    // can be used again with the same options.
    l->count = 0;
    l->start_is_point = 0;
    l->end_is_point = 0;
    l->smooth_tol = 0;
    const double tol = CoarseTol();
    SHAPEPICK s{l, !l->no_orient, true, true, std::vector<char>((size_t)l->max, 0)};
    s.DecideKinds(0);
    int i = 0;
    auto fail = [&](int code) {
        // Takes the feedback of the i shapes so far off the screen; count is still 0 from the
        // start of the pick.
        for (int k = i - 1; k >= 0; --k) s.TakeBackSegments(k);
        for (int k = 0; k < i; ++k)
            if (l->objects[k]) GI_UnhighlightObject(l->objects[k]);
        return code;
    };
    while (i < l->max) {
        ClearSlot(l, i);
        OPTIONS opt;
        // A point can open the run, or close it when it brings the number of shapes to at least
        // min and a curve stands before it. With min 3 and no starting point that is from i = 2
        // on; with min 2 and a starting point it is also from i = 2, because i must exceed 1.
        if (!l->no_point && (i == 0 || (i >= l->min - 1 && i > l->start_is_point)))
            opt.Add("Point");
        if (!l->no_orient) opt.Add(s.orient ? "noOrientation" : "Orientation");
        if (l->smooth_tol == 0 && !l->no_smooth) opt.Add("Smooth");
        GETOBJ go;
        InitGetObj(&go);
        go.typefilter = kGoCurve;
        go.flags |= kGoAllowHighlighted;
        if (i > 0) go.flags |= kGoAcceptUndo;
        go.flags |= kGoAcceptEnter;
        go.prompt = s.open_ok ? (s.orient ? "Select shape curve near start" : "Select shape curve")
                              : "Select closed curve";
        // This points into opt, which must stay unchanged until GetObj has returned.
        go.options = opt.text.empty() ? nullptr : opt.text.c_str();
        const int rc = GetObj(&go);
        if (rc == 1 && i < l->min) {
            GI_Printf("At least %d curves are needed: pick another one (Escape cancels).", l->min);
            continue;
        }
        if (rc == 1) break;
        if (rc == 2) {
            if (i > 0) {
                // Steps back to the last shape taken. Its segments and highlight go first, since
                // both are found from the slot that ClearSlot then empties.
                --i;
                s.TakeBackSegments(i);
                if (l->objects[i]) GI_UnhighlightObject(l->objects[i]);
                if (i == 0) l->start_is_point = 0;
                ClearSlot(l, i);
                s.DecideKinds(i);
            }
            continue;
        }
        if (rc == 3) {
            // An index outside the words gives an empty word, which matches none of the branches,
            // so the prompt simply returns.
            const char* w = go.option >= 0 && go.option < (int)opt.words.size()
                                ? opt.words[(size_t)go.option]
                                : "";
            if (std::strcmp(w, "Smooth") == 0) {
                // Once this is above 0, Smooth is no longer offered. A declined number sets it
                // back to 0 and the option stays available.
                l->smooth_tol = tol;
                double v = tol;
                if (GI_GetNumber("Smoothing tolerance", 2, 0.0, 0, 0.0, 0, 0, 1, &v) == 0)
                    l->smooth_tol = v;
                else
                    l->smooth_tol = 0;
            } else if (std::strcmp(w, "noOrientation") == 0 ||
                       std::strcmp(w, "Orientation") == 0) {
                // Curves already taken keep their direction. The value left at the end of the pick
                // also decides whether seams are asked for.
                s.orient = !s.orient;
            } else if (std::strcmp(w, "Point") == 0) {
                double p[3];
                const int got = GI_GetPoint(i == 0 ? "starting point" : "ending point", nullptr,
                                            0, p, nullptr, nullptr);
                // Here -2 cancels the whole pick, while another failure only drops the point and
                // goes back to the curve prompt.
                if (got == -2) return fail(-2);
                if (got != 0) continue;
                Copy3(l->ends[i][0], p);
                Copy3(l->ends[i][1], p);
                // A point uses up one of the max slots and counts towards min, just as a curve
                // does.
                if (i++ == 0) {
                    l->start_is_point = 1;
                } else {
                    l->end_is_point = 1;
                    break;
                }
            }
            continue;
        }
        if (rc != 0) return fail(rc == -2 ? -2 : -1);
        KV_OB* ob = go.object;
        bool repeated = false;
        // Curves already taken are highlighted, and the flags above let highlighted objects be
        // picked, so repeats have to be caught here. Unlike the other refusals this one leaves the
        // highlight on, because the curve is still part of the run.
        for (int k = 0; k < i; ++k) repeated |= l->objects[k] == ob;
        if (repeated) {
            GI_Printf("You already selected this curve.");
            continue;
        }
        double d[2], a[3], b[3];
        if (!ob || kv_domain(ob, d) != 0 || kv_eval1_0(d[0], ob, a) < 0 ||
            kv_eval1_0(d[1], ob, b) < 0) {
            if (ob) GI_UnhighlightObject(ob);
            continue;
        }
        // Closed is judged by the gap between the two ends: with a tolerance of 0.01, ends 0.005
        // apart make a closed curve.
        const bool closed = Dist2(a, b) <= tol * tol;
        if (closed && !s.closed_ok) {
            GI_UnhighlightObject(ob);
            GI_Printf("This curve is a closed loop.  Please select an open curve.");
            continue;
        }
        if (!closed && !s.open_ok) {
            GI_UnhighlightObject(ob);
            GI_Printf("This curve is open.  Please select a closed curve.");
            continue;
        }
        l->objects[i] = ob;
        l->closed[i] = closed;
        l->seam[i] = d[0];
        // The end nearer to the pick becomes the start. For a curve from x = 0 to x = 10 picked at
        // x = 8, the squares are 4 and 64, so it is reversed and its ends are stored as 10, then
        // 0. A tie keeps the curve's own direction, and a closed curve gets its direction in
        // AskSeam.
        const bool reversed = !closed && s.orient && Dist2(go.pickpoint, b) < Dist2(go.pickpoint, a);
        l->reverse[i] = reversed;
        Copy3(l->ends[i][0], reversed ? b : a);
        Copy3(l->ends[i][1], reversed ? a : b);
        GI_HighlightObject(ob);
        if (s.open_ok && s.orient && i >= 1) {
            GI_DrawSegment(l->ends[i - 1][0], l->ends[i][0], -1, 0);
            GI_DrawSegment(l->ends[i - 1][1], l->ends[i][1], -1, 0);
            s.segments[(size_t)i] = 1;
        }
        ++i;
        s.DecideKinds(i);
    }
    // Point shapes are left out because they have no object: a starting point, three curves and an
    // ending point give i = 5, first = 1 and curves = 3.
    const int first = l->start_is_point, curves = i - l->start_is_point - l->end_is_point;
    if (curves > 0) GI_UnhighlightObjects(curves, l->objects + first);
    for (int k = 0; k < i; ++k) {
        double d[2];
        if (l->objects[k] && kv_domain(l->objects[k], d) == 0) l->seam[k] = d[0];
    }
    // Seams matter only for lining up several shapes, so a single closed curve keeps its domain
    // start.
    if (s.orient && i > 1)
        for (int k = 0; k < i; ++k)
            if (l->objects[k] && l->closed[k]) AskSeam(l, k);
    l->count = i;
    return 0;
}

namespace {

// The spline's length, or its knot span when the length cannot be had.
double LengthOrSpan(KV_SPLINE* bs)
{
    // StartAtSeam uses the result as the width of a parameter range, so a failed or zero length
    // must not get through.
    int failures = 0;
    const double len = kv_bs_length(bs, kSeamLengthTol, &failures);
    if (failures == 0 && len > 0) return len;
    double d[2] = {0, 1};
    kv_domain(bs, d);
    return d[1] - d[0];
}

// The closed spline started at t: the part from t on over [0, L1], then the
// part before t over [L1, L1 + L2].  False when a step failed (*bs and
// whatever the split made are freed).
bool StartAtSeam(KV_SPLINE** bs, double t)
{
    KV_SPLINE* before = kv_bs_split(*bs, t);
    if (!before || before == *bs) {
        kv_bs_free_list(bs);
        return false;
    }
    // If the part after the seam is 7 long and the part before it 3, they get [0, 7] and [7, 10].
    // The ranges have to meet at l1 for the join, and using lengths as widths keeps the speed
    // along both parts alike.
    const double l1 = LengthOrSpan(*bs), l2 = LengthOrSpan(before);
    if (kv_bs_reparam(*bs, 0.0, l1) != 0 || kv_bs_reparam(before, l1, l1 + l2) != 0 ||
        kv_bs_join(*bs, &before) < 0) {
        kv_bs_free_list(bs);
        return false;
    }
    return true;
}

// The curve of shape i into the record.
bool ConvertShape(const GI_SHAPELIST* l, int i, GK_NURB* nurb)
{
    KV_SPLINE* bs = nullptr;
    if (kv_convert_to_bs(l->objects[i], &bs) < 0 || !bs) return false;
    double d[2];
    if (l->closed[i]) {
        if (kv_domain(bs, d) != 0) {
            kv_bs_free_list(&bs);
            return false;
        }
        const double t = l->seam[i];
        // A seam within 1e-10 of either domain end needs no split, since the curve already starts
        // there. StartAtSeam has freed the spline when it fails, hence the bare return.
        if (t - d[0] > kParamTol && d[1] - t > kParamTol && !StartAtSeam(&bs, t)) return false;
    }
    const int rc = GK_ConvertKV_SPLINEToNurb(bs, nurb);
    kv_bs_free_list(&bs);
    if (rc != 0) return false;
    // Reversing comes after the seam step because the seam is a parameter of the unreversed curve.
    // A closed curve still starts at its seam afterwards.
    return !l->reverse[i] || GK_ReverseNurb(nurb) == GK_SUCCESS;
}

}  // namespace

int GI_MakeNurbList(const GI_SHAPELIST* l, pInput* out)
{
    if (!out) return -1;
    // Cleared before the list is checked, so out is empty after a bad list too. It also leaves
    // knot_tol at 0.
    std::memset(out, 0, sizeof *out);
    if (!l || l->count < 1 || !l->objects) return -1;
    out->count = l->count;
    // Point shapes get a record too, so that indices match those of the list. The loop below skips
    // them, and GI_ProcessNurbList fills them.
    if (GK_AllocateNurbArray(out->count, 1, &out->apNurb) != GK_SUCCESS) {
        std::memset(out, 0, sizeof *out);
        return -1;
    }
    const int last = l->count - 1;
    if (l->start_is_point) {
        out->start_is_point = 1;
        Copy3(out->start_point, l->ends[0][0]);
    }
    if (l->end_is_point) {
        out->end_is_point = 1;
        Copy3(out->end_point, l->ends[last][1]);
    }
    for (int i = 0; i < l->count; ++i) {
        if ((i == 0 && l->start_is_point) || (i == last && l->end_is_point)) continue;
        if (!l->objects[i] || !ConvertShape(l, i, out->apNurb[i])) {
            GK_FreeNurbArray(out->count, &out->apNurb);
            std::memset(out, 0, sizeof *out);
            return -1;
        }
    }
    double degrees = 0;
    kv_get_angle_tol(&degrees);
    // The cap keeps the angle limit from falling below about 0.26 degrees: 1 degree gives 0.99985
    // and is kept, while 0 degrees would give 1 and becomes 0.99999.
    out->cos_angle = std::fmin(std::cos(degrees * M_PI / 180.0), 0.99999);
    out->kinks = !l->no_kinks;
    // no_compat wins over smoothing: fit_tol then stays 0, so the curves are not refitted later
    // either.
    out->mode = l->no_compat ? 0 : 3;
    if (out->mode == 3 && l->smooth_tol > 0) {
        out->mode = 2;
        out->fit_tol = l->smooth_tol;
    }
    return 0;
}

namespace {

// Named GK codes pass through; anything else becomes the step's own.
int GkCodeOr(int rc, int own)
{
    return std::strcmp(GK_GetReturnCodeName(rc), "Unknown return code") != 0 ? rc : own;
}

// Refit over the whole domain: 0 replaced, else the refit's failure.
int Refit(GK_NURB* n, double tol, double cos_angle)
{
    double t0, t1;
    int rc = GK_GetNurbDomain(n, &t0, &t1);
    if (rc != GK_SUCCESS) return rc;
    GK_NURB fit{};
    // The result goes into a record of its own, so a failed refit leaves n as it was.
    rc = GK_RefitNurbSegment(n, t0, t1, tol, cos_angle, 1, &fit);
    if (rc < 0) {
        FreeNurb(&fit);
        return rc;
    }
    // The assignment that follows hands the arrays of fit to n, so fit must not be freed after it.
    FreeNurb(n);
    *n = fit;
    return 0;
}

// A straight order-2 record at p.
int PointRecord(const double* p, GK_NURB* n)
{
    // Two equal CVs on the knots 0 and 1 make a line of no length over [0, 1]. Both arrays are
    // obtained before n is freed, so n survives a failure.
    auto* cv = static_cast<double*>(gk_alloc(6 * sizeof(double)));
    auto* knot = static_cast<double*>(gk_alloc(2 * sizeof(double)));
    if (!cv || !knot) {
        gk_free(cv);
        gk_free(knot);
        return GK_OUT_OF_MEMORY;
    }
    Copy3(cv, p);
    Copy3(cv + 3, p);
    knot[0] = 0;
    knot[1] = 1;
    FreeNurb(n);
    GK_SetNurb(3, 0, 2, 2, cv, knot, n);
    return 0;
}

// The neighbour's shape with every CV at p (weighted as the neighbour).
int DegenerateCopy(const GK_NURB* nb, const double* p, GK_NURB* n)
{
    const int cvdim = nb->dim + nb->is_rat;
    const int nknots = nb->order + nb->cv_count - 2;
    auto* cv = static_cast<double*>(gk_alloc((size_t)nb->cv_count * (size_t)cvdim * sizeof(double)));
    auto* knot = static_cast<double*>(gk_alloc((size_t)nknots * sizeof(double)));
    if (!cv || !knot) {
        gk_free(cv);
        gk_free(knot);
        return GK_OUT_OF_MEMORY;
    }
    std::memcpy(knot, nb->knot, (size_t)nknots * sizeof(double));
    for (int i = 0; i < nb->cv_count; ++i) {
        double* c = cv + (size_t)i * (size_t)cvdim;
        double w = nb->is_rat ? nb->cv[(size_t)i * (size_t)cvdim + (size_t)nb->dim] : 1.0;
        if (w == 0) w = 1.0;
        // Rational CVs are stored multiplied by their weight: the point (1, 2, 3) with weight 2
        // becomes (2, 4, 6, 2). Coordinates beyond the third are 0.
        for (int k = 0; k < nb->dim; ++k) c[k] = (k < 3 ? p[k] : 0.0) * w;
        if (nb->is_rat) c[nb->dim] = w;
    }
    FreeNurb(n);
    GK_SetNurb(nb->dim, nb->is_rat, nb->order, nb->cv_count, cv, knot, n);
    return 0;
}

// The family fit handed out: each curve the fit's knots (the first its very
// array) and its own block of the fit's coordinates.  Nothing changes on a
// failure.
int DistributeFit(GK_NURB* fit, int n, GK_NURB** curves)
{
    const int nknots = fit->order + fit->cv_count - 2;
    std::vector<double*> knots((size_t)n, nullptr), cvs((size_t)n, nullptr);
    int line = 0;
    // All memory is obtained before a curve is touched. The first knot entry stays null here, so
    // the cleanup below cannot free the knots that the fit still owns.
    for (int i = 0; i < n && !line; ++i) {
        if (i > 0) {
            knots[(size_t)i] = static_cast<double*>(gk_alloc((size_t)nknots * sizeof(double)));
            if (!knots[(size_t)i]) {
                line = 797;
                break;
            }
            std::memcpy(knots[(size_t)i], fit->knot, (size_t)nknots * sizeof(double));
        }
        cvs[(size_t)i] = static_cast<double*>(
            gk_alloc((size_t)fit->cv_count * (size_t)curves[i]->dim * sizeof(double)));
        if (!cvs[(size_t)i]) line = 815;
    }
    if (line) {
        for (int i = 0; i < n; ++i) {
            gk_free(knots[(size_t)i]);
            gk_free(cvs[(size_t)i]);
        }
        GK_ReportError("gi_pick", line, "GI_ProcessNurbList");
        return GK_OUT_OF_MEMORY;
    }
    knots[0] = fit->knot;
    // The fit is one curve holding the coordinates of the family side by side. For two curves of
    // dimension 3 its CVs have 6 numbers, and the second curve, at offset 3, takes numbers 3 to 5.
    int offset = 0;
    for (int i = 0; i < n; ++i) {
        const int dim = curves[i]->dim;
        for (int j = 0; j < fit->cv_count; ++j)
            std::memcpy(cvs[(size_t)i] + (size_t)j * (size_t)dim,
                        fit->cv + (size_t)j * (size_t)fit->dim + (size_t)offset,
                        (size_t)dim * sizeof(double));
        offset += dim;
        FreeNurb(curves[i]);
        GK_SetNurb(dim, 0, fit->order, fit->cv_count, cvs[(size_t)i], knots[(size_t)i], curves[i]);
    }
    // The coordinates have been copied out and can go, but the knot array now belongs to the first
    // curve, so its pointer is only cleared.
    gk_free(fit->cv);
    fit->cv = nullptr;
    fit->knot = nullptr;
    return 0;
}

}  // namespace

int GI_ProcessNurbList(pInput* in)
{
    if (!in) {
        GK_ReportError("gi_pick", 701, "ILLEGAL INPUT: !pInput");
        return GK_ILLEGAL_INPUT;
    }
    if (in->count < 1 || !in->apNurb) {
        GK_ReportError("gi_pick", 702, "ILLEGAL INPUT: pInput->count < 1 || !pInput->apNurb");
        return GK_ILLEGAL_INPUT;
    }
    // Cuts the point shapes off both ends: with count 4 and two points, first is 1, end is 3 and n
    // is 2.
    const int first = in->start_is_point ? 1 : 0;
    const int last = in->count - 1;
    const int end = in->end_is_point ? last : in->count;
    const int n = end - first;
    GK_NURB** curves = in->apNurb + first;
    // With points alone there is no neighbour to copy, so each becomes a plain degenerate line.
    if (n < 1) {
        int rc = 0;
        if (in->start_is_point) rc = PointRecord(in->start_point, in->apNurb[0]);
        if (rc == 0 && in->end_is_point) rc = PointRecord(in->end_point, in->apNurb[last]);
        return rc;
    }
    double tol = in->fit_tol <= kLeastFitTol ? 0.0 : in->fit_tol;
    // Several curves can be fitted twice, one by one and then together, so each step gets half:
    // 0.01 is spent as 0.005 and 0.005.
    if (tol > 0 && n > 1) tol *= 0.5;
    // A refit that fails keeps the curve, but running out of memory is
    // no reason to carry on with a different result.
    if (tol > 0)
        for (int i = 0; i < n; ++i)
            if (Refit(curves[i], tol, in->cos_angle) == GK_OUT_OF_MEMORY) return GK_OUT_OF_MEMORY;
    int kinks = 0;
    if (n > 1 && in->kinks) {
        double* at = nullptr;
        const int rc = GK_GetNurbsKinks(in->cos_angle, n, curves, &kinks, &at);
        // Only the number of kinks matters below; their positions are dropped at once.
        gk_free(at);
        if (rc < 0) {
            GK_ReportError("gi_pick", 755, "GI_ProcessNurbList");
            return GkCodeOr(rc, -1);
        }
    }
    // One common fit is made only when no kinks were counted. Otherwise, or when tol is 0, modes 1
    // and 2 take the same route as mode 3 and the curves are made compatible. Mode 0 does neither.
    if ((in->mode == 1 || in->mode == 2) && tol > 0 && kinks == 0) {
        if (n == 1) {
            const int rc = Refit(curves[0], tol, in->cos_angle);
            if (rc < 0) {
                GK_ReportError("gi_pick", 770, "GI_ProcessNurbList");
                return GkCodeOr(rc, -2);
            }
        } else {
            GK_NURB fit{};
            int rc = GK_NurbFitToNurbs(n, curves, nullptr, tol, in->cos_angle, &fit);
            if (rc < 0) {
                FreeNurb(&fit);
                GK_ReportError("gi_pick", 782, "GI_ProcessNurbList");
                return GkCodeOr(rc, -3);
            }
            rc = DistributeFit(&fit, n, curves);
            // DistributeFit fails before taking anything from the fit, so the fit still owns both
            // of its arrays and is freed here.
            if (rc != 0) {
                FreeNurb(&fit);
                return rc;
            }
        }
    } else if (n > 1 && in->mode != 0) {
        const int rc = GK_MakeNurbsCompatible(in->knot_tol, n, curves, 1, 1);
        if (rc < 0) {
            GK_ReportError("gi_pick", 839, "GI_ProcessNurbList");
            return GkCodeOr(rc, -4);
        }
    }
    int rc = 0;
    // Has to come last, since the copy takes order, knots and weights from the neighbour's final
    // form. At least one curve exists here, so the neighbour does too; with a single curve both
    // points copy it.
    if (in->start_is_point) rc = DegenerateCopy(in->apNurb[1], in->start_point, in->apNurb[0]);
    if (rc == 0 && in->end_is_point)
        rc = DegenerateCopy(in->apNurb[last - 1], in->end_point, in->apNurb[last]);
    return rc;
}
