// filletcmds.cpp - Fillet and Chamfer.
//
// Both work on copies of the picked curves lengthened by tangent lines, so
// that a corner beyond a curve's end is found too.  Every result is made
// before the document is touched: a failure leaves the picked curves as
// they were, and a success replaces them inside the command bracket, so
// one Undo restores them.
#include "commands/filletcmds.h"

#include "commands/primbuild.h"
#include "core/console.h"
#include "document/bezlist.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "gk/circle.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_crv_ext.h"
#include "kv/construct/curve/kv_crv_offset.h"
#include "kv/construct/curve/kv_crv_trim.h"
#include "kv/construct/face/kv_flip_ob.h"
#include "kv/construct/kv_convert.h"
#include "kv/intersect/curve/kv_xcc.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "view/erase.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/giprompts.h"
#include "view/viewport.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

double FilletRadius = 0.0;
int FilletJoin = 0;
double ChamferDistances[2] = {1.0, 1.0};

namespace {

// The object filter's bit for objects without an owner: whole objects.
const int kTopLevel = (int)0x80000000u;

struct KvDeleter {
    void operator()(KV_OB* ob) const { kv_delete(&ob); }
};
using CurvePtr = std::unique_ptr<KV_CURVE, KvDeleter>;

double Dist2(const double* a, const double* b)
{
    return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
           (a[2] - b[2]) * (a[2] - b[2]);
}

double DotFilletcmds(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

bool Unit(double* v)
{
    const double n = std::sqrt(DotFilletcmds(v, v));
    if (n == 0) return false;
    for (int k = 0; k < 3; ++k) v[k] /= n;
    return true;
}

CurvePtr Copy(KV_CURVE* crv)
{
    return CurvePtr(crv ? static_cast<KV_CURVE*>(kv_copy(crv)) : nullptr);
}

CurvePtr FromSpline(KV_SPLINE* bs)
{
    if (!bs) return nullptr;
    KV_CURVE* crv = kv_crv_from_bs(bs);
    if (!crv) {
        KV_OB* ob = bs;
        kv_delete(&ob);
    }
    return CurvePtr(crv);
}

bool EndPoint(KV_OB* crv, int end, double* P)
{
    double d[2];
    return kv_domain(crv, d) == 0 && kv_eval1_0(end ? d[1] : d[0], crv, P) == 0;
}

bool ClosestParam(KV_OB* crv, const double* P, double* t)
{
    return kv_crv_closest_param(crv, P, 0, t) >= 0;
}

// The tangent line of length L at the start (end 0) or end of the curve.
CurvePtr EndLine(KV_CURVE* crv, double L, int end)
{
    KV_SPLINE* bs = nullptr;
    if (kv_crv_ext_line(crv, L, end, &bs) != 0) return nullptr;
    return FromSpline(bs);
}

// a and b joined where their ends meet; null (both dropped) when they don't.
CurvePtr Joined(CurvePtr a, CurvePtr b)
{
    KV_CURVE* pa = a.release();
    KV_CURVE* pb = b.release();
    KV_CURVE* j = kv_crv_join_ends(&pa, &pb);
    if (!j) {
        CurvePtr da(pa), db(pb);
        return nullptr;
    }
    return CurvePtr(j);
}

// The curve with a tangent line of length L at its start, its end or both
// (ends 0, 1, 2); null when a line fails.
CurvePtr Lengthened(KV_CURVE* crv, double L, int ends)
{
    CurvePtr out = Copy(crv);
    for (int end = 0; end < 2 && out; ++end) {
        if (ends != 2 && ends != end) continue;
        CurvePtr line = EndLine(crv, L, end);
        out = line ? Joined(std::move(out), std::move(line)) : nullptr;
    }
    return out;
}

// A circular arc: one open spline of circle type.
bool IsArc(KV_CURVE* crv)
{
    return crv->nbs == 1 && crv->bs0 && crv->bs0->ctype == KV_BS_CIRCLE &&
           !IsKvCurveClosed(crv);
}

// Box corners of the curve, grown by the other's.
bool AddBox(KV_CURVE* crv, double* lo, double* hi, bool first)
{
    double a[3], b[3];
    if (kv_update_box(crv) != 0 || kv_get_box(crv, a, b) != 0) return false;
    for (int k = 0; k < 3; ++k) {
        lo[k] = first ? a[k] : std::min(lo[k], a[k]);
        hi[k] = first ? b[k] : std::max(hi[k], b[k]);
    }
    return true;
}

// 10 times the diagonal of the two curves' union box; 0 when unknown.
double ExtensionLength(KV_CURVE* a, KV_CURVE* b)
{
    double lo[3], hi[3];
    if (!AddBox(a, lo, hi, true) || !AddBox(b, lo, hi, false)) return 0;
    return 10 * std::sqrt(Dist2(lo, hi));
}

struct Crossing {
    double A[3], B[3];
    double s, t;
};

// Where the curves come within eps; empty also when the search failed.
std::vector<Crossing> Crossings(KV_CURVE* a, KV_CURVE* b, double eps)
{
    std::vector<Crossing> out;
    KV_XCC_HEADER* hdr = kv_bld_xcc_header(a, b, eps, nullptr);
    if (!hdr) return out;
    int32_t status = 0;
    kv_xcc_eps(hdr, &status);
    for (KV_CCXD* x = hdr->ccxd0; status == 0 && x; x = x->next) {
        Crossing c;
        for (int k = 0; k < 3; ++k) {
            c.A[k] = x->A[k];
            c.B[k] = x->B[k];
        }
        c.s = x->s;
        c.t = x->t;
        out.push_back(c);
        if (x->next == hdr->ccxd0) break;
    }
    if (status != 0) out.clear();
    kv_free_xcc_header(&hdr);
    return out;
}

// One picked curve and what a run makes of it.
struct Side {
    KV_OB* picked = nullptr;
    double pick[3] = {};
    CurvePtr crv;   // the picked curve as a curve of its own
    CurvePtr work;  // the working copy
    CurvePtr line;  // the tangent line a result was cut from, if any
    CurvePtr result;
    bool closed = false;
    bool arc = false;
    double L = 0;  // the length of the tangent lines
};

// The picked curves as curves, the picks moved onto them (a click lands on
// the display lines, which only approximate a curved curve).
bool Prepare(Side* sides)
{
    for (int i = 0; i < 2; ++i) {
        Side& s = sides[i];
        KV_OB* conv = nullptr;
        if (kv_convert_to_crv(s.picked, &conv) < 0 || !conv || kv_type(conv) != KV_CURVE_ID) {
            if (conv) kv_delete(&conv);
            return false;
        }
        s.crv.reset(static_cast<KV_CURVE*>(conv));
        double t;
        if (!ClosestParam(s.crv.get(), s.pick, &t) || kv_eval1_0(t, s.crv.get(), s.pick) != 0)
            return false;
        s.closed = IsKvCurveClosed(s.crv.get()) != 0;
        s.arc = IsArc(s.crv.get());
    }
    return true;
}

// The end of a run: highlights cleared, viewports brought up to date.
int EndRun(int code)
{
    UnhighlightAllObjects();
    UpdateViewports();
    return code;
}

// 1 with the curve and pick; 0 when the run ends.  Options and numbers
// are handed to their handlers (false ends the run) and the curve is asked
// again.  The first curve stays highlighted and cannot be picked again.
int PickCurve(const char* prompt, const std::function<std::string()>& options,
              const std::function<bool(int)>& on_option, const std::function<bool(double)>& on_number,
              Side* side)
{
    for (;;) {
        const std::string opts = options();
        GETOBJ go;
        InitGetObj(&go);
        go.prompt = prompt;
        go.options = opts.c_str();
        go.flags = kGoAcceptNumber;
        go.typefilter = kGoCurve;
        go.subfilter = kTopLevel;
        const int code = GetObj(&go);
        if (code == 0 && go.object) {
            side->picked = go.object;
            for (int k = 0; k < 3; ++k) side->pick[k] = go.pickpoint[k];
            return 1;
        }
        if (code == 3 && on_option(go.option)) continue;
        if (code == 7 && on_number(go.number)) continue;
        return 0;
    }
}

// Two straight curves on one line: many planes hold them, so no corner
// between them has one.
bool OnOneLine(KV_CURVE* a, KV_CURVE* b)
{
    double n[3], a0[3], a1[3], b0[3], b1[3];
    if (kv_crv_plane_normal(a, n) != -1 || kv_crv_plane_normal(b, n) != -1) return false;
    if (kv_get_end_pt(a, 0, a0) != 0 || kv_get_end_pt(a, 1, a1) != 0 ||
        kv_get_end_pt(b, 0, b0) != 0 || kv_get_end_pt(b, 1, b1) != 0)
        return false;
    return kv_segs_plane(a0, a1, b0, b1, n) == -1;
}

// Both curves picked, as curves in one plane (its normal); false ends the
// run, with the message naming the command when they are not coplanar.
bool PickCoplanar(Side* sides, const std::function<std::string()>& options,
                  const std::function<bool(int)>& on_option,
                  const std::function<bool(double)>& on_number, const char* command, double* normal)
{
    if (!PickCurve("Choose First Curve", options, on_option, on_number, &sides[0]) ||
        !PickCurve("Choose Second Curve", options, on_option, on_number, &sides[1]) ||
        !Prepare(sides))
        return false;
    KV_CURVE* a = sides[0].crv.get();
    KV_CURVE* b = sides[1].crv.get();
    if (kv_crvs_coplanar(a, b, normal) == 1) return true;
    if (OnOneLine(a, b))
        ConsolePrintf("Can't %s: the curves lie on one line.\n", command);
    else
        ConsolePrintf("Can't %s: curves are not coplanar.\n", command);
    return false;
}

bool AskDistance(const char* prompt, double* value)
{
    return GI_GetDistance(prompt, nullptr, 1, 0.0, 0, 0.0, 0, 1, value) == 0;
}

// The result added with the picked curve's layer and colour; consumed.
void AddLike(CurvePtr result, KV_OB* picked)
{
    KV_CURVE* crv = result.release();
    if (GI_AddObject(crv) != 0) {
        CurvePtr drop(crv);
        return;
    }
    CopyKvObjectAttributes(picked, crv);
}

void AddPlain(CurvePtr crv)
{
    KV_CURVE* c = crv.release();
    if (GI_AddObject(c) != 0) CurvePtr drop(c);
}

int FinishFilletcmds()
{
    UnhighlightAllObjects();
    RepaintAllViewportBuffers();
    UpdateViewports();
    return 1;
}

// --- Splitting at the corner ---------------------------------------------------

// The curves of a list from a cut moved to parts; the list deleted.
void TakeParts(KV_LIST* list, std::vector<CurvePtr>* parts)
{
    if (!list) return;
    KV_LIST_LINK* link = list->link0;
    for (int i = 0; link && i < list->length; ++i, link = link->next) {
        if (kv_type(link->ob) != KV_CURVE_ID) continue;
        parts->emplace_back(static_cast<KV_CURVE*>(link->ob));
        link->owned = 0;
    }
    KV_OB* ob = list;
    kv_delete(&ob);
}

// Centre of the fillet circle of the radius tangent to both working copies
// near the picks.
bool FilletCentre(Side* sides, const double* N, double* centre)
{
    double tA, tB;
    return kv_fillet_crv_crv(sides[0].work.get(), sides[1].work.get(), N, FilletRadius,
                             sides[0].pick, sides[1].pick, centre, &tA, &tB) == 0;
}

// The first of the curve, the curve lengthened at its start and at its end
// on which the corner lies, cut there: its parts (itself when the corner
// is at an end), with the line that lengthened it.  No parts when the
// corner lies on none of them or the cut fails.
std::vector<CurvePtr> SplitAtCorner(KV_CURVE* crv, double L, const double* corner, CurvePtr* line)
{
    std::vector<CurvePtr> parts;
    for (int k = 0; k < 3; ++k) {
        CurvePtr cand = k == 0 ? Copy(crv) : Lengthened(crv, L, k - 1);
        if (!cand || !IsPointOnKvCurve(corner, cand.get())) continue;
        if (k > 0) *line = EndLine(crv, L, k - 1);
        KV_LIST* list = nullptr;
        const int rc = kv_split_crv_pt(cand.get(), corner, nullptr, &list);
        if (rc == -5) parts.push_back(std::move(cand));
        TakeParts(list, &parts);
        return parts;
    }
    return parts;
}

// 1 when the tangent line was used and the result lies on it from end to
// end: the curve itself would be lost.
bool Swallowed(const Side& s)
{
    double a[3], b[3];
    if (!s.line || !s.result || !EndPoint(s.result.get(), 0, a) || !EndPoint(s.result.get(), 1, b))
        return false;
    return IsPointOnKvCurve(a, s.line.get()) && IsPointOnKvCurve(b, s.line.get());
}

// --- Fillet --------------------------------------------------------------------

std::string FilletOptions()
{
    char text[96];
    snprintf(text, sizeof text, "Radius=%g Join=%s", FilletRadius, FilletJoin ? "yes" : "no");
    return text;
}

bool FilletOption(int option)
{
    if (option == 0) return AskDistance("Radius", &FilletRadius);
    FilletJoin = !FilletJoin;
    return true;
}

bool FilletNumber(double number)
{
    FilletRadius = number;
    return true;
}

// The working copies: closed curves copied, arcs made full circles, other
// curves lengthened at both ends by L and starting at 0.
bool FilletWorkCopies(Side* sides)
{
    CurvePtr circle[2];
    for (int i = 0; i < 2; ++i) {
        if (!sides[i].arc) continue;
        circle[i].reset(KvCurveCircle(sides[i].crv.get()));
        if (!circle[i]) return false;
    }
    for (int i = 0; i < 2; ++i) {
        Side& s = sides[i];
        if (s.closed) {
            s.work = Copy(s.crv.get());
        } else if (!s.arc) {
            KV_CURVE* other = sides[1 - i].arc ? circle[1 - i].get() : sides[1 - i].crv.get();
            s.L = ExtensionLength(s.crv.get(), other);
            if (s.L > 0) s.work = Lengthened(s.crv.get(), s.L, 2);
            if (s.work) kv_crv_set_start_t(0, s.work.get());
        }
    }
    for (int i = 0; i < 2; ++i) {
        if (sides[i].arc) sides[i].work = std::move(circle[i]);
        if (!sides[i].work) return false;
    }
    return true;
}

// The arc from a through b to c; null when they are in line.
CurvePtr Arc3(const double* a, const double* b, const double* c)
{
    int status = 0;
    return CurvePtr(kv_crv_arc_3pt(a, b, c, 3, &status));
}

// The kept part of a curve meeting the corner at the crossing: the side
// of the corner the pick lies on, or, for a corner beyond an end, the
// curve reaching out to it.
CurvePtr SharpPart(const Side& s, const double* corner, double c)
{
    if (s.closed) return Copy(s.crv.get());
    double S[3], E[3];
    if (!EndPoint(s.crv.get(), 0, S) || !EndPoint(s.crv.get(), 1, E)) return nullptr;
    if (s.arc) {
        double tc, tp, on[3];
        if (!ClosestParam(s.crv.get(), corner, &tc) || !ClosestParam(s.crv.get(), s.pick, &tp) ||
            kv_eval1_0(tc, s.crv.get(), on) != 0)
            return nullptr;
        if (Dist2(on, corner) < kv_tol_coarse * kv_tol_coarse)
            return tc < tp ? Arc3(corner, s.pick, E) : Arc3(S, s.pick, corner);
        return Dist2(s.pick, S) < Dist2(s.pick, E) ? Arc3(corner, s.pick, E) : Arc3(S, s.pick, corner);
    }
    double s0, s1, tp;
    if (!ClosestParam(s.work.get(), S, &s0) || !ClosestParam(s.work.get(), E, &s1) ||
        !ClosestParam(s.work.get(), s.pick, &tp))
        return nullptr;
    double lo = s0, hi = c;
    if (c < s0 || (c <= s1 && tp > c)) lo = c, hi = s1;
    return CurvePtr(kv_crv_sub(s.work.get(), lo, hi));
}

bool FilletSharp(Side* sides)
{
    const std::vector<Crossing> xs = Crossings(sides[0].work.get(), sides[1].work.get(), kv_tol_fine);
    if (xs.empty()) return false;
    const Crossing* best = &xs[0];
    double best_sum = 0;
    for (const Crossing& x : xs) {
        const double sum = Dist2(sides[0].pick, x.A) + Dist2(sides[1].pick, x.B);
        if (&x == &xs[0] || sum < best_sum) best = &x, best_sum = sum;
    }
    sides[0].result = SharpPart(sides[0], best->A, best->s);
    sides[1].result = SharpPart(sides[1], best->B, best->t);
    return sides[0].result || sides[1].result;
}

// The parts of the curve cut at the corner: itself when the corner is at
// an end; for an arc reaching the corner along its circle, the arc carried
// on past its end and the arc carried back past its start.
std::vector<CurvePtr> RoundParts(Side& s, const double* corner)
{
    if (!s.arc) return SplitAtCorner(s.crv.get(), s.L, corner, &s.line);
    std::vector<CurvePtr> parts;
    if (IsPointOnKvCurve(corner, s.crv.get())) {
        KV_LIST* list = nullptr;
        const int rc = kv_split_crv_pt(s.crv.get(), corner, nullptr, &list);
        if (rc == -5) parts.push_back(Copy(s.crv.get()));
        TakeParts(list, &parts);
        return parts;
    }
    double S[3], E[3];
    if (!EndPoint(s.crv.get(), 0, S) || !EndPoint(s.crv.get(), 1, E)) return parts;
    CurvePtr a = Arc3(S, E, corner), b = Arc3(E, S, corner);
    if (a && b) {
        parts.push_back(std::move(a));
        parts.push_back(std::move(b));
    }
    return parts;
}

// The part of the curve the fillet arc carries on: of two, the first when
// it runs into the corner along d, the direction in which the arc leaves
// the corner (towards the arc's middle).
CurvePtr RoundPart(Side& s, const double* corner, const double* centre, const double* N,
                   const double* mid)
{
    if (s.closed) return Copy(s.crv.get());
    std::vector<CurvePtr> parts = RoundParts(s, corner);
    if (parts.size() == 1) return std::move(parts[0]);
    if (parts.size() != 2) return nullptr;
    double u[3], d[3], m[3], P[3], T[3], dom[2];
    for (int k = 0; k < 3; ++k) {
        u[k] = centre[k] - corner[k];
        m[k] = mid[k] - corner[k];
    }
    if (!Unit(u)) return nullptr;
    d[0] = N[1] * u[2] - N[2] * u[1];
    d[1] = N[2] * u[0] - N[0] * u[2];
    d[2] = N[0] * u[1] - N[1] * u[0];
    if (!Unit(d)) return nullptr;
    if (DotFilletcmds(m, d) < 0)
        for (double& x : d) x = -x;
    if (kv_domain(parts[0].get(), dom) != 0 ||
        kv_eval1_tan_curv(dom[1], parts[0].get(), -1, P, T, nullptr) < 0)
        return nullptr;
    return std::move(DotFilletcmds(T, d) > 0 ? parts[0] : parts[1]);
}

// The fillet arc between the corners about the centre: the shorter of the
// two ways round (the second on a tie), with its middle point.
CurvePtr FilletArc(const double* c0, const double* c1, const double* centre, const double* N,
                   double* mid)
{
    double m0[3], m1[3];
    if (GK_ArcMidPoint(c0, c1, centre, N, m0) < 0 || GK_ArcMidPoint(c1, c0, centre, N, m1) < 0)
        return nullptr;
    CurvePtr a = Arc3(c0, m0, c1), b = Arc3(c1, m1, c0);
    if (!a && !b) return nullptr;
    const bool first = a && (!b || KvCurveLength(a.get()) < KvCurveLength(b.get()));
    for (int k = 0; k < 3; ++k) mid[k] = first ? m0[k] : m1[k];
    return std::move(first ? a : b);
}

// The fillet of the radius: both results and the arc, or false.
bool FilletRound(Side* sides, const double* N, CurvePtr* arc)
{
    double centre[3];
    if (!FilletCentre(sides, N, centre)) return false;
    double corner[2][3], t;
    for (int i = 0; i < 2; ++i)
        if (!ClosestParam(sides[i].work.get(), centre, &t) ||
            kv_eval1_0(t, sides[i].work.get(), corner[i]) != 0)
            return false;
    double mid[3];
    *arc = FilletArc(corner[0], corner[1], centre, N, mid);
    if (!*arc) return false;
    for (int i = 0; i < 2; ++i) sides[i].result = RoundPart(sides[i], corner[i], centre, N, mid);
    // A result wholly on a tangent line: the fillet swallows the curve.
    return !Swallowed(sides[0]) && !Swallowed(sides[1]);
}

int FilletRun()
{
    Side sides[2];
    double normal[3];
    if (!PickCoplanar(sides, FilletOptions, FilletOption, FilletNumber, "fillet", normal)) return EndRun(0);
    if (!FilletWorkCopies(sides)) return EndRun(0);
    CurvePtr arc;
    if (FilletRadius == 0) {
        if (!FilletSharp(sides)) return EndRun(0);
    } else if (!FilletRound(sides, normal, &arc)) {
        return EndRun(0);
    }
    if (FilletJoin) {
        CurvePtr joined = std::move(sides[0].result);
        if (arc) joined = joined ? Joined(std::move(joined), std::move(arc)) : std::move(arc);
        if (sides[1].result)
            joined = joined ? Joined(std::move(joined), std::move(sides[1].result)) : nullptr;
        if (joined) {
            AddLike(std::move(joined), sides[0].picked);
            GI_DeleteObjectNoRedraw(&sides[0].picked);
            GI_DeleteObjectNoRedraw(&sides[1].picked);
        }
        return FinishFilletcmds();
    }
    for (Side& s : sides) {
        if (!s.result) continue;
        AddLike(std::move(s.result), s.picked);
        GI_DeleteObjectNoRedraw(&s.picked);
    }
    if (arc) AddPlain(std::move(arc));
    return FinishFilletcmds();
}

// --- Chamfer -------------------------------------------------------------------

std::string ChamferOptions()
{
    char text[96];
    snprintf(text, sizeof text, "Distances=%g,%g", ChamferDistances[0], ChamferDistances[1]);
    return text;
}

bool ChamferOption(int)
{
    const double before = ChamferDistances[0];
    if (!AskDistance("First chamfer distance", &ChamferDistances[0])) return false;
    // The second follows a changed first; Enter twice keeps both.
    if (ChamferDistances[0] != before) ChamferDistances[1] = ChamferDistances[0];
    return AskDistance("Second chamfer distance", &ChamferDistances[1]);
}

bool ChamferNumber(double number)
{
    ChamferDistances[0] = ChamferDistances[1] = number;
    return AskDistance("Second chamfer distance", &ChamferDistances[1]);
}

// The part of an open curve reaching the corner from the pick's side.
CurvePtr ChamferPart(Side& s, double L, const double* corner)
{
    std::vector<CurvePtr> parts = SplitAtCorner(s.crv.get(), L, corner, &s.line);
    if (parts.size() == 1) return std::move(parts[0]);
    if (parts.size() != 2) return nullptr;
    double t0, t1, P0[3], P1[3];
    if (!ClosestParam(parts[0].get(), s.pick, &t0) || kv_eval1_0(t0, parts[0].get(), P0) != 0 ||
        !ClosestParam(parts[1].get(), s.pick, &t1) || kv_eval1_0(t1, parts[1].get(), P1) != 0)
        return nullptr;
    return std::move(Dist2(P0, s.pick) <= Dist2(P1, s.pick) ? parts[0] : parts[1]);
}

// The part ending at the corner, cut back to where it leaves the circle
// of radius d about the corner (the crossing nearest the corner along it).
CurvePtr CutBack(CurvePtr r, const double* corner, double d, const double* normal)
{
    double S[3], E[3];
    if (!EndPoint(r.get(), 0, S) || !EndPoint(r.get(), 1, E)) return nullptr;
    if (Dist2(S, corner) < Dist2(E, corner)) {
        KV_OB* ob = r.get();
        if (kv_flip_ob(&ob) != 0) return nullptr;
    }
    if (d <= 0) return r;
    KV_SPLINE* bs = nullptr;
    if (kv_circle(corner, d, normal, &bs) != 0) return r;
    CurvePtr circle = FromSpline(bs);
    if (!circle) return r;
    const std::vector<Crossing> xs = Crossings(r.get(), circle.get(), 2 * kv_tol_fine);
    if (xs.empty()) return r;
    KV_LIST* list = nullptr;
    std::vector<CurvePtr> parts;
    const int rc = kv_split_crv_pt(r.get(), nullptr, &xs.back().s, &list);
    TakeParts(list, &parts);
    CurvePtr out = rc == 0 && !parts.empty() ? std::move(parts[0]) : nullptr;
    return out ? std::move(out) : std::move(r);
}

int ChamferRun()
{
    Side sides[2];
    double normal[3];
    if (!PickCoplanar(sides, ChamferOptions, ChamferOption, ChamferNumber, "chamfer", normal)) return EndRun(0);
    for (double& d : ChamferDistances)
        if (d < 0) d = 0;
    if (sides[0].closed && sides[1].closed) {
        ConsolePrintf("Can't do any chamfering between 2 closed curves.\n");
        return EndRun(0);
    }
    const double L = ExtensionLength(sides[0].crv.get(), sides[1].crv.get());
    if (L <= 0) return EndRun(0);
    for (Side& s : sides) {
        s.work = s.closed ? Copy(s.crv.get()) : Lengthened(s.crv.get(), L, 2);
        if (!s.work) return EndRun(0);
        kv_crv_set_start_t(0, s.work.get());
    }
    const std::vector<Crossing> xs =
        Crossings(sides[0].work.get(), sides[1].work.get(), 2 * kv_tol_fine);
    if (xs.empty()) return EndRun(0);
    const double* corner = xs[0].A;
    double best = 0;
    for (const Crossing& x : xs) {
        const double sum = std::sqrt(Dist2(x.A, sides[0].pick)) + std::sqrt(Dist2(x.A, sides[1].pick));
        if (&x == &xs[0] || sum < best) corner = x.A, best = sum;
    }
    for (int i = 0; i < 2; ++i) {
        Side& s = sides[i];
        if (s.closed) continue;
        CurvePtr part = ChamferPart(s, L, corner);
        if (part) s.result = CutBack(std::move(part), corner, ChamferDistances[i], normal);
    }
    double ends[6];
    const bool line = sides[0].result && sides[1].result && EndPoint(sides[0].result.get(), 1, ends) &&
                      EndPoint(sides[1].result.get(), 1, ends + 3);
    if (!sides[0].result && !sides[1].result) return EndRun(0);
    for (Side& s : sides) {
        if (!s.result) continue;
        AddLike(std::move(s.result), s.picked);
        GI_DeleteObjectNoRedraw(&s.picked);
    }
    if (line) {
        KV_SPLINE* bs = MakeKvLine(ends);
        if (bs && GI_AddObject(bs) != 0) {
            KV_OB* ob = bs;
            kv_delete(&ob);
        }
    }
    return FinishFilletcmds();
}

}  // namespace

int FilletCommand()
{
    return FilletRun();
}

int ChamferCommand()
{
    return ChamferRun();
}
