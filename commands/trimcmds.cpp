// trimcmds.cpp - Split, Trim, Extend, ExtendSrfPt and ExtendSrf.
//
// Curves are cut on copies by the kernel; the picked object is deleted and
// the parts are added inside the command bracket, so one Undo restores it.
// Cutting objects keep their kernel objects while the command runs (the
// undo record holds what a trim deletes), so a cutter trimmed earlier in
// the run still cuts with its old shape.
#include "commands/trimcmds.h"

#include "commands/primbuild.h"
#include "core/console.h"
#include "core/interrupt.h"
#include "core/list.h"
#include "core/vecmath.h"
#include "document/bezlist.h"
#include "document/kvanalysis.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "document/object.h"
#include "gk/nurb_srf.h"
#include "kv/boolean/kv_split_shell.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_bs_raise.h"
#include "kv/construct/curve/kv_bs_trim.h"
#include "kv/construct/kv_convert.h"
#include "kv/construct/kv_ob_closest.h"
#include "kv/construct/split/kv_split_face.h"
#include "kv/construct/curve/kv_crv_ext.h"
#include "kv/construct/curve/kv_crv_trim.h"
#include "kv/intersect/face/kv_x_ob_ob.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/topology/kv_pt_class.h"
#include "view/draw.h"
#include "view/erase.h"
#include "view/getobj.h"
#include "view/getpoint.h"
#include "view/giobjects.h"
#include "view/giprompts.h"
#include "view/viewport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

// Cuts, trims and lengthens picked curves, faces and shells, and grows a surface past one of its
// sides. A command gathers picks at the prompts and passes them to a helper for the picked kind;
// the helper builds new kernel objects, and these take the picked object's place in the document.
// Curve cuts go through CutParams, which turns crossings and points into the ascending parameters
// the split and trim code relies on. ExtendShape is shared by the prompts and the extension
// helpers: 0 line, 1 arc, 2 smooth, and it keeps its value from one run of the command to the
// next.
int ExtendShape = 0;

namespace {

// Sizes of the fixed arrays in SplitCommand; picking ends by itself once either array is full.
constexpr int kMaxCutters = 64;
constexpr int kMaxSplitPoints = 64;
// Array size for the cutting edges of TrimCommand and the boundaries of ExtendCommand.
constexpr int kMaxBoundaries = 50;
// Smallest angle, in radians, that ExtensionArc accepts as a sweep.
constexpr double kSweepMin = 1e-5;
// The index is the value of ExtendShape, so this order must match the cases in ExtendInteractive
// and the "Line Arc Smooth" list in ExtendCommand.
const char* const kShapeNames[] = {"Line", "Arc", "Smooth"};
// The object filter's bit for objects without an owner: whole objects.
const int kTopLevelTrimcmds = (int)0x80000000u;

// Accepts null, which lets error paths call it without testing. The pointer comes by value, so the
// caller's own variable still holds the old address afterwards.
void DropTrimcmds(KV_OB* ob)
{
    if (ob) kv_delete(&ob);
}

bool IsCurveKind(KV_OB* ob)
{
    const int t = kv_type(ob);
    return t == KV_CURVE_ID || t == KV_SPLINE_ID;
}

// Adds the part with the picked object's layer and colour: 1 added.
int AddLikeTrimcmds(KV_OB* part, KV_OB* picked)
{
    // A null part counts as not added. The attributes are read from picked, so it must still exist
    // when this runs.
    if (!part) return 0;
    if (GI_AddObject(part) != 0) return 0;
    CopyKvObjectAttributes(picked, part);
    return 1;
}

// The parts replace the picked object; an empty set only deletes it.
void Replace(KV_OB* picked, const std::vector<KV_OB*>& parts)
{
    // The parts go in before the picked object is deleted, because each one copies its layer and
    // colour from it. The parts belong to the document afterwards.
    for (KV_OB* p : parts) AddLikeTrimcmds(p, picked);
    GI_DeleteObjectNoRedraw(&picked);
    RepaintAllViewportBuffers();
    UpdateViewports();
}

// The members of a list taken out of it (the list deleted).
std::vector<KV_OB*> TakeMembers(KV_LIST* list)
{
    std::vector<KV_OB*> out;
    if (!list) return out;
    KV_LIST_LINK* k = list->link0;
    // Both the link and the count bound the walk. Clearing owned on each link is what keeps the
    // members alive when the list is deleted below; the caller then owns them.
    for (int i = 0; k && i < list->length; ++i, k = k->next) {
        out.push_back(k->ob);
        k->owned = 0;
    }
    DropTrimcmds(list);
    return out;
}

// Parameters on the curve where the cutters (other than the curve) cross
// it and of the points' nearest curve points, with the given ones; sorted
// and tidied.
std::vector<double> CutParams(KV_OB* curve, KV_OB** cutters, int ncut, const double* points,
                              int npoints, const double* params, int nparams)
{
    LIST list;
    InitList(&list, (int)sizeof(double), 10);
    // Projects a point onto the curve and keeps the parameter; a point the kernel can't project is
    // left out.
    auto add_nearest = [&](const double* p) {
        double t;
        if (kv_crv_closest_param(curve, p, 0, &t) >= 0) AddListItem(&list, &t);
    };
    for (int i = 0; i < ncut; ++i) {
        // The curve may be among its own cutters, since a trim allows picking an object that
        // already serves as a cutting edge.
        if (!cutters[i] || cutters[i] == curve) continue;
        int n = 0;
        double* pts = nullptr;
        KV_OB* res = nullptr;
        kv_x_ob_ob(curve, cutters[i], &n, &pts, &res);
        // The crossing points, three doubles each, are all that is used; the object returned
        // beside them is dropped unread.
        DropTrimcmds(res);
        for (int k = 0; k < n; ++k) add_nearest(pts + 3 * k);
        kv_release(pts);
    }
    for (int i = 0; i < npoints; ++i) add_nearest(points + 3 * i);
    for (int i = 0; i < nparams; ++i) AddListItem(&list, &params[i]);
    if (list.count > 0) {
        // Callers take the first and last entries as the extreme cuts and walk neighbouring pairs,
        // so the ascending order is part of the result.
        qsort(list.data, list.count, sizeof(double), CompareDoubles);
        CleanParameterList(&list, curve);
    }
    const auto* v = static_cast<const double*>(list.data);
    // Copied out before the list's memory is freed; no cuts give an empty vector.
    std::vector<double> out(v, v + list.count);
    FreeList(&list);
    return out;
}

// The portion [a, b] of the curve (b < a across a closed curve's seam).
KV_CURVE* Portion(KV_OB* curve, double a, double b)
{
    // The caller owns the new curve; the source is left as it is. A failed trim gives null.
    KV_CURVE* part = nullptr;
    return kv_crv_trim(curve, nullptr, nullptr, a, b, &part) == 0 ? part : nullptr;
}

// tail then front joined across the seam, starting at 0; either alone
// when the other is missing.
KV_CURVE* AcrossSeam(KV_CURVE* tail, KV_CURVE* front)
{
    // Takes over both pieces: each is joined, returned or deleted here, so the caller must not use
    // them again. Two nulls give null.
    if (!tail || !front) {
        KV_CURVE* one = tail ? tail : front;
        if (one) kv_crv_set_start_t(0, one);
        return one;
    }
    // The join gets the addresses of these copies, so tail and front still name the pieces if it
    // fails.
    KV_CURVE* a = tail;
    KV_CURVE* b = front;
    KV_CURVE* joined = kv_crv_join_ends(&a, &b);
    if (!joined) {
        DropTrimcmds(tail);
        DropTrimcmds(front);
        return nullptr;
    }
    kv_crv_set_start_t(0, joined);
    return joined;
}

// --- Faces and shells ------------------------------------------------------------

// The objects other than skip in a new list that does not own them; null
// when there is none.
KV_LIST* OtherCutters(KV_OB** cutters, int ncut, KV_OB* skip)
{
    KV_LIST* list = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
    if (!list) return nullptr;
    // The links are added unowned (0), so deleting the list later leaves the document's objects
    // alone.
    for (int i = 0; i < ncut; ++i)
        if (cutters[i] && cutters[i] != skip) kv_list_add(list, cutters[i], 0);
    // An empty list is turned into null, so callers need a single test for having nothing to cut
    // with.
    if (list->length == 0) {
        DropTrimcmds(list);
        return nullptr;
    }
    return list;
}

// Adds ob to the list, owned; false (ob deleted) when it could not be.
bool AddOwnedTrimcmds(KV_LIST* list, KV_OB* ob)
{
    if (!ob) return false;
    // The growth of the list is the test for success, as the result of the add is not looked at.
    const int before = list->length;
    kv_list_add(list, ob, 1);
    if (list->length != before) return true;
    DropTrimcmds(ob);
    return false;
}

// One member spline of a cutting curve as cutters: a degree-1 spline of
// several spans as a straight line per span (spans too short for a line
// are passed over), any other a copy wrapped as a curve.
bool AddSplineCutters(KV_LIST* work, KV_SPLINE* bs)
{
    // For degree 1 the nodes are walked: n spans have n + 1 nodes, so 3 spans visit 4 points and
    // make up to 3 lines. The first point just fills prev.
    if (bs->m == 1 && bs->n > 1) {
        double prev[3] = {}, next[3] = {};
        double P[16] = {};
        KV_NODE* node = bs->node0;
        for (int i = 0; node && i <= bs->n; ++i, node = node->next) {
            // P has room for 16 coordinates, so a larger dimension is refused before evaluating.
            if (bs->dim > 16 || kv_eval1_0(*node->t, bs, P) < 0) return false;
            // Missing coordinates become 0, which puts a two-dimensional spline in the plane z =
            // 0.
            for (int k = 0; k < 3; ++k) next[k] = k < bs->dim ? P[k] : 0;
            if (i > 0) {
                const double seg[6] = {prev[0], prev[1], prev[2], next[0], next[1], next[2]};
                KV_SPLINE* line = MakeKvLine(seg);
                if (line) {
                    KV_CURVE* c = kv_crv_from_bs(line);
                    if (!c) {
                        DropTrimcmds(line);
                        return false;
                    }
                    if (!AddOwnedTrimcmds(work, c)) return false;
                }
            }
            // Moves on even when the span gave no line, so the next line starts at this node and
            // not at an earlier one.
            memcpy(prev, next, sizeof prev);
        }
        return true;
    }
    // A copy is needed because the wrapped curve is owned by the work list and dies with it, while
    // the source spline still belongs to the cutter.
    KV_OB* copy = kv_copy(bs);
    if (!copy) return false;
    KV_SPLINE* s = static_cast<KV_SPLINE*>(copy);
    // Linked to itself, the copy forms a ring of one, so the curve made from it gets this single
    // member.
    s->next = s->prev = s;
    KV_CURVE* c = kv_crv_from_bs(s);
    if (!c) {
        DropTrimcmds(copy);
        return false;
    }
    return AddOwnedTrimcmds(work, c);
}

// Flattens a cutter into work, calling itself for the members of a list, nested ones included.
// Curves become owned temporary curves, while other kinds are added unowned, so work can be
// deleted without touching them. Null counts as success; the first failure stops the walk, and the
// caller is then expected to throw work away.
bool AddFaceCutters(KV_LIST* work, KV_OB* cutter)
{
    if (!cutter) return true;
    switch (kv_type(cutter)) {
    case KV_LIST_ID: {
        KV_LIST* l = static_cast<KV_LIST*>(cutter);
        KV_LIST_LINK* k = l->link0;
        for (int i = 0; k && i < l->length; ++i, k = k->next)
            if (!AddFaceCutters(work, k->ob)) return false;
        return true;
    }
    case KV_CURVE_ID: {
        KV_CURVE* c = static_cast<KV_CURVE*>(cutter);
        KV_SPLINE* bs = c->bs0;
        for (int i = 0; bs && i < c->nbs; ++i, bs = bs->next)
            if (!AddSplineCutters(work, bs)) return false;
        return true;
    }
    default: {
        const int before = work->length;
        kv_list_add(work, cutter, 0);
        return work->length != before;
    }
    }
}

// A face holds the click when the point of its surface nearest P lies
// inside its loops.
bool FaceHoldsClick(KV_FACE* face, const double* P)
{
    // The click need not lie exactly on the surface, as its nearest parameter point is tested. A
    // face without a surface, or a failed projection, counts as not holding the click.
    double uv[2];
    if (!face->srf || kv_srf_closest_param(face->srf, P, 0, uv) < 0) return false;
    int flag = 0;
    return kv_face_pt_class(face, uv[0], uv[1], &flag) != 0;
}

// The pieces of a shell cut by a face or shell, each the shell's section
// on one side of the cutter; null when nothing is cut.
KV_LIST* ShellPieces(KV_OB* shell, KV_OB* cutter)
{
    // The caller owns the returned list.
    KV_LIST* parts = nullptr;
    if (kv_split_shell(shell, cutter, &parts) != 0) return nullptr;
    return parts;
}

// The face part that does not hold the click replaces the face; nothing
// changes when the face is not cut in two or both or neither part holds
// the click.
void TrimFace(KV_OB* face, const double* P, KV_OB** cutters, int ncut)
{
    // The face may itself be one of the cutting edges and is left out; without another cutter
    // nothing happens.
    KV_LIST* others = OtherCutters(cutters, ncut, face);
    if (!others) return;
    KV_LIST* parts = nullptr;
    const int rc = SplitFaceByObjects(face, others, &parts);
    DropTrimcmds(others);
    if (rc != 0 || !parts || kv_type(parts) != KV_LIST_ID) {
        DropTrimcmds(parts);
        return;
    }
    if (parts->length != 2) {
        ConsolePrintf("Can only trim a surface that gets split into 2 parts.\nThis surface was split into %d parts.\n",
                      parts->length);
        // The members are marked as owned first, so that deleting the list frees the pieces along
        // with it.
        SetListOwnership(parts);
        DropTrimcmds(parts);
        return;
    }
    // From here the two pieces are owned by this function and must each be deleted or handed to
    // Replace.
    std::vector<KV_OB*> two = TakeMembers(parts);
    if (two.size() != 2 || kv_type(two[0]) != KV_FACE_ID || kv_type(two[1]) != KV_FACE_ID) {
        for (KV_OB* p : two) DropTrimcmds(p);
        return;
    }
    const bool in0 = FaceHoldsClick(static_cast<KV_FACE*>(two[0]), P);
    const bool in1 = FaceHoldsClick(static_cast<KV_FACE*>(two[1]), P);
    // Equal answers mean the click picks no single side, so both pieces go and the document keeps
    // the face.
    if (in0 == in1) {
        DropTrimcmds(two[0]);
        DropTrimcmds(two[1]);
        RepaintAllViewportBuffers();
        UpdateViewports();
        return;
    }
    // The clicked side is the one removed: with in0 true and in1 false, piece 0 is deleted and
    // piece 1 replaces the face.
    DropTrimcmds(in0 ? two[0] : two[1]);
    Replace(face, {in0 ? two[1] : two[0]});
}

// The shell part nearer the click goes (on equal distances the first
// part stays); exactly one face or shell cutter is used.
void TrimShell(KV_OB* shell, const double* P, KV_OB** cutters, int ncut)
{
    // Counts the cutters other than the shell itself. The last one found is kept, which is the
    // right one because a count other than 1 ends the trim below.
    KV_OB* cutter = nullptr;
    int n = 0;
    for (int i = 0; i < ncut; ++i)
        if (cutters[i] && cutters[i] != shell) {
            cutter = cutters[i];
            ++n;
        }
    if (n != 1 || (kv_type(cutter) != KV_FACE_ID && kv_type(cutter) != KV_SHELL_ID)) return;
    KV_LIST* parts = ShellPieces(shell, cutter);
    if (!parts) return;
    std::vector<KV_OB*> two = TakeMembers(parts);
    if (two.size() != 2 || kv_type(two[0]) != KV_SHELL_ID || kv_type(two[1]) != KV_SHELL_ID) {
        for (KV_OB* p : two) DropTrimcmds(p);
        return;
    }
    double d[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        KV_FACE* f = nullptr;
        double uv[2], Q[3];
        kv_faces_closest_pt(static_cast<KV_SHELL*>(two[i]), P, &f, uv, Q, &d[i]);
    }
    // The part farther from the click is kept. Distances 2 and 5 give keep = 1, so part 0 is
    // deleted; 3 and 3 give keep = 0.
    const int keep = d[1] > d[0] ? 1 : 0;
    DropTrimcmds(two[1 - keep]);
    Replace(shell, {two[keep]});
}

// --- Trim -----------------------------------------------------------------------

void TrimCurve(KV_OB* curve, const double* pick, KV_OB** cutters, int ncut)
{
    // The click becomes a parameter t, and the stretch between the cuts around it is removed. Take
    // the domain [0, 10] with cuts at 3 and 7. On an open curve t = 1 leaves [3, 10], t = 9 leaves
    // [0, 7] and t = 5 leaves [0, 3] and [7, 10]. On a closed curve t = 1 or t = 9 leaves [3, 7],
    // and t = 5 leaves one piece running from 7 over the seam to 3.
    double t, d[2];
    if (kv_crv_closest_param(curve, pick, 0, &t) < 0 || kv_domain(curve, d) != 0) return;
    const std::vector<double> p = CutParams(curve, cutters, ncut, nullptr, 0, nullptr, 0);
    if (p.empty()) return;
    const bool closed = IsKvCurveClosed(curve) != 0;
    // One cut opens a closed curve but doesn't divide it, so there is no stretch to remove.
    if (closed && p.size() == 1) return;
    std::vector<KV_OB*> parts;
    const double p1 = p.front(), pn = p.back();
    // Before the first cut and after the last one are the same stretch on a closed curve, as it
    // runs through the seam.
    if (closed && (t < p1 || t > pn)) {
        if (KV_CURVE* c = Portion(curve, p1, pn)) parts.push_back(c);
    } else if (!closed && p1 > t) {
        if (KV_CURVE* c = Portion(curve, p1, d[1])) parts.push_back(c);
    } else if (!closed && pn < t) {
        if (KV_CURVE* c = Portion(curve, d[0], pn)) parts.push_back(c);
    } else {
        for (size_t i = 0; i + 1 < p.size(); ++i) {
            if (!(p[i] <= t && t <= p[i + 1])) continue;
            // A cut on the curve's own end leaves nothing on that side. With the domain [0, 10],
            // cuts at 0 and 4 and a click at 2, before stays null and the result is [4, 10] alone.
            KV_CURVE* before = p[i] != d[0] ? Portion(curve, d[0], p[i]) : nullptr;
            KV_CURVE* after = p[i + 1] != d[1] ? Portion(curve, p[i + 1], d[1]) : nullptr;
            if (closed) {
                // The piece after the click comes first: it ends at the seam, where the piece
                // before the click begins.
                if (KV_CURVE* c = AcrossSeam(after, before)) parts.push_back(c);
            } else {
                if (before) parts.push_back(before);
                if (after) parts.push_back(after);
            }
            // Stops at the first stretch holding t, so a click exactly on an inner cut removes the
            // stretch below it.
            break;
        }
    }
    Replace(curve, parts);
}

// Enter or cancel at the object prompt ends the command.
int TrimOrExtendEnd(int code)
{
    // Also used by SplitCommand when a pick is cancelled. Enter (1) gives 1 as the command's
    // result; any other code gives 0.
    UnhighlightAllObjects();
    UpdateViewports();
    return code == 1 ? 1 : 0;
}

// Sets the shape from a leading part of "line", "arc" or "smooth".
int ShapeWord(const char* word)
{
    const size_t n = strlen(word);
    // An empty word would match every name as a leading part, so it is refused first.
    if (n == 0) return 0;
    for (int i = 0; i < 3; ++i) {
        const char* name = kShapeNames[i];
        // Case is ignored and the word can't be longer than the name: "SM" sets 2, while "arcs"
        // matches nothing. The three names start with different letters, so one letter is enough.
        if (n <= strlen(name) && strncasecmp(word, name, n) == 0) {
            ExtendShape = i;
            return 1;
        }
    }
    return 0;
}

// Lets a shape be typed at the object prompts; 0 means the text was not a shape word.
int ShapeCallback(GETOBJ* r)
{
    return r->string ? ShapeWord(r->string) : 0;
}

// --- Extend ---------------------------------------------------------------------

// The picked curve with the extension joined at its end replaces it; the
// extension is consumed.  Nothing changes when they cannot be joined.
void JoinAndReplace(KV_OB* curve, KV_CURVE* ext)
{
    // The join is done on a converted curve, so the picked object stays untouched until there is a
    // result to put in its place. A null ext is accepted and changes nothing.
    KV_OB* conv = nullptr;
    if (!ext || kv_convert_to_crv(curve, &conv) < 0 || !conv || kv_type(conv) != KV_CURVE_ID) {
        DropTrimcmds(conv);
        DropTrimcmds(ext);
        return;
    }
    KV_CURVE* a = static_cast<KV_CURVE*>(conv);
    KV_CURVE* b = ext;
    KV_CURVE* joined = kv_crv_join_ends(&a, &b);
    if (!joined) {
        DropTrimcmds(a);
        DropTrimcmds(b);
        return;
    }
    Replace(curve, {joined});
}

// Point and outward unit tangent at the end.
bool OutwardEnd(KV_OB* curve, int end, double* E, double* T)
{
    double d[2];
    if (kv_domain(curve, d) != 0) return false;
    // The curve is evaluated from its inner side: from below at the end (-1), from above at the
    // start (1). The tangent follows the curve's direction, which points inward at the start,
    // hence the sign change. A line from (0,0,0) to (10,0,0) gives (1,0,0) at its end and (-1,0,0)
    // at its start.
    if (kv_eval1_tan_curv(end ? d[1] : d[0], curve, end ? -1 : 1, E, T, nullptr) < 0) return false;
    if (!end) NegateVector(T);
    return true;
}

void ExtendByLength(KV_OB* curve, int end, double length)
{
    // The kernel makes just the added piece, in the current ExtendShape, and JoinAndReplace then
    // attaches it to the curve.
    KV_SPLINE* bs = nullptr;
    if (kv_crv_extend(curve, ExtendShape, length, end, &bs) != 0) return;
    KV_CURVE* ext = kv_crv_from_bs(bs);
    if (!ext) {
        DropTrimcmds(bs);
        return;
    }
    JoinAndReplace(curve, ext);
}

// -1 cancelled; 0 otherwise.
int ExtendAlongLine(KV_OB* curve, int end)
{
    // Asks for a point on the ray leaving the end along its tangent and uses the distance as the
    // extension length.
    double E[3], T[3];
    if (!OutwardEnd(curve, end, E, T)) return 0;
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.mode = kGpLine;
    gp.positiveonly = 1;
    memcpy(gp.lineorigin, E, sizeof E);
    memcpy(gp.direction, T, sizeof T);
    if (GetPoint(&gp) != 0) return -1;
    // The pick projected on the unit tangent: E = (10,0,0), T = (1,0,0) and a pick at (14,0,0)
    // give 4. A distance below the tolerance changes nothing, but it isn't a cancel.
    const double d = (gp.point[0] - E[0]) * T[0] + (gp.point[1] - E[1]) * T[1] +
                     (gp.point[2] - E[2]) * T[2];
    if (d < kv_tol_dist) return 0;
    // When ExtendAlongArc falls back to this function, ExtendShape is still 1, so the kernel is
    // asked for the arc shape with this length.
    ExtendByLength(curve, end, d);
    return 0;
}

// Shared by ExtendAlongArc and its preview. The circle, end point and tangent stay fixed during
// the pick, while arc is rewritten for each point tried.
struct ARCEXTEND {
    CIRCLEREC circle;
    double E[3], T[3];
    ARCREC arc;
};

// The arc on from the end E (outward tangent T) round the curvature circle
// to the direction of q; false for no sweep.
bool ExtensionArc(ARCEXTEND* work, const double* q)
{
    // x is the direction from the centre to the curve's end and u the one to q. Just the direction
    // of q counts; its distance from the centre does not. A q on the centre has no direction and
    // gives false.
    const double* M = work->circle.frame.origin;
    double x[3], u[3];
    for (int k = 0; k < 3; ++k) {
        x[k] = work->E[k] - M[k];
        u[k] = q[k] - M[k];
    }
    if (!NormalizeOrZero(x) || !NormalizeOrZero(u)) return false;
    // Rounding can push the dot product slightly past 1, where acos gives no number; the clamp
    // prevents that.
    double a = std::acos(std::clamp(x[0] * u[0] + x[1] * u[1] + x[2] * u[2], -1.0, 1.0));
    // Tested before the turn is completed below, so a point a hair behind the end gives no arc
    // instead of an almost full circle.
    if (a < kSweepMin) return false;
    const double behind =
        (q[0] - M[0]) * work->T[0] + (q[1] - M[1]) * work->T[1] + (q[2] - M[2]) * work->T[2];
    // acos yields at most half a turn, so the tangent decides the side. With the centre at the
    // origin, E = (1,0,0) and T = (0,1,0), a q of (0,2,0) sweeps 90 degrees and a q of (0,-2,0)
    // sweeps 360 - 90 = 270.
    if (behind < 0) a = 2 * 3.14159265358979323846 - a;
    ARCREC& arc = work->arc;
    // With the x axis towards E and the y axis along T, the arc starts at the curve's end and
    // continues in its direction.
    memcpy(arc.circle.frame.origin, M, sizeof x);
    memcpy(arc.circle.frame.xaxis, x, sizeof x);
    memcpy(arc.circle.frame.yaxis, work->T, sizeof x);
    arc.circle.radius = work->circle.radius;
    arc.sweep = a;
    return true;
}

int DrawExtensionArc(VIEWPORT* vp, void* data)
{
    DrawArc(vp, &static_cast<ARCEXTEND*>(data)->arc, 2);
    return 1;
}

// Refreshes the arc for the cursor's point; when that point gives no arc, the previous preview is
// erased so that it doesn't linger.
void ExtensionArcBand(GETPOINT* request)
{
    auto* work = static_cast<ARCEXTEND*>(request->userdata);
    if (ExtensionArc(work, request->point))
        DynamicDraw(request->viewport, DrawExtensionArc, work);
    else
        EraseDynamicDraw();
}

int ExtendAlongArc(KV_OB* curve, int end)
{
    double d[2];
    ARCEXTEND work;
    // An end without a curvature circle has no arc to follow, so the point is asked for along the
    // tangent line instead.
    if (kv_domain(curve, d) != 0 || !CurvatureCircleAt(curve, end ? d[1] : d[0], &work.circle))
        return ExtendAlongLine(curve, end);
    if (!OutwardEnd(curve, end, work.E, work.T)) return 0;
    GETPOINT gp;
    InitGetPoint(&gp);
    // The pick is held to the circle's plane, where ExtensionArc measures its angles.
    gp.mode = kGpPlane;
    gp.plane = work.circle.frame;
    gp.dyndraw = ExtensionArcBand;
    gp.userdata = &work;
    if (GetPoint(&gp) != 0) return -1;
    // Computed again for the final point, because work.arc may still hold the arc of an earlier
    // cursor position.
    if (!ExtensionArc(&work, gp.point)) return 0;
    KV_SPLINE* bs = MakeKvArc(&work.arc);
    KV_CURVE* ext = bs ? kv_crv_from_bs(bs) : nullptr;
    if (bs && !ext) DropTrimcmds(bs);
    JoinAndReplace(curve, ext);
    return 0;
}

// The curve as a spline of degree 2 or more with its end pulled smoothly
// to q; null when the kernel can't.
KV_SPLINE* SmoothExtension(KV_OB* curve, int end, const double* q)
{
    // Gives the whole lengthened curve and not just the added part, so the result replaces the
    // picked curve without a join. The caller owns it.
    KV_SPLINE* bs = nullptr;
    if (kv_convert_to_bs(curve, &bs) < 0 || !bs) {
        DropTrimcmds(bs);
        return nullptr;
    }
    // A degree-1 spline can't bend, so it is raised first; the raised spline is a new object and
    // the converted one is freed.
    if (bs->m == 1) {
        KV_SPLINE* raised = kv_bs_raise_degree1(bs);
        DropTrimcmds(bs);
        bs = raised;
        if (!bs) return nullptr;
    }
    if (kv_bs_extend_to_pt(bs, q, end) != 1) {
        DropTrimcmds(bs);
        return nullptr;
    }
    return bs;
}

// State of the smooth preview. The curve belongs to the document; shown is replaced at each cursor
// move and freed once the pick ends.
struct SMOOTHEXTEND {
    KV_OB* curve;
    int end;
    KV_SPLINE* shown;  // the last preview, owned
};

int DrawSmoothExtension(VIEWPORT* vp, void* data)
{
    // Leaves the drawing unfinished when the mouse interrupts it, so that a slow spline doesn't
    // hold up the cursor.
    if (MouseInterrupt()) return 0;
    DrawKvSpline(vp, static_cast<SMOOTHEXTEND*>(data)->shown, 2);
    return 1;
}

void SmoothExtensionBand(GETPOINT* request)
{
    auto* work = static_cast<SMOOTHEXTEND*>(request->userdata);
    // The preview is erased before its spline is freed, as the drawing routine reads shown. The
    // new one is built from the original curve, so successive moves don't add up.
    EraseDynamicDraw();
    DropTrimcmds(work->shown);
    work->shown = SmoothExtension(work->curve, work->end, request->point);
    if (work->shown) DynamicDraw(request->viewport, DrawSmoothExtension, work);
}

int ExtendSmoothToPoint(KV_OB* curve, int end)
{
    SMOOTHEXTEND work = {curve, end, nullptr};
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.dyndraw = SmoothExtensionBand;
    gp.userdata = &work;
    const int rc = GetPoint(&gp);
    // Freed before the result is tested, so a cancelled pick releases the preview as well.
    DropTrimcmds(work.shown);
    if (rc != 0) return -1;
    // The final curve is built afresh from the accepted point.
    KV_SPLINE* bs = SmoothExtension(curve, end, gp.point);
    KV_CURVE* crv = bs ? kv_crv_from_bs(bs) : nullptr;
    if (!crv) {
        DropTrimcmds(bs);
        return 0;
    }
    // Kinks are split while the curve is still private, before it enters the document.
    kv_crv_split_kinks(crv);
    Replace(curve, {crv});
    return 0;
}

int ExtendInteractive(KV_OB* curve, int end)
{
    // The cases follow the order of kShapeNames; 0 falls to the default.
    switch (ExtendShape) {
    case 1:
        return ExtendAlongArc(curve, end);
    case 2:
        return ExtendSmoothToPoint(curve, end);
    default:
        return ExtendAlongLine(curve, end);
    }
}

// -1 when an interactive extension was cancelled.
int ExtendCurve(KV_OB* curve, const double* pick, KV_OB** bounds, int nb, double length)
{
    // The click chooses which end grows. A positive length wins over the boundaries; otherwise
    // each boundary is tried, and the point is asked for when none gives an extension.
    const int end = NearCurveEnd(curve, pick);
    if (length > 0) {
        ExtendByLength(curve, end, length);
        return 0;
    }
    KV_CURVE* best = nullptr;
    double best_len = 0;
    for (int i = 0; i < nb; ++i) {
        KV_CURVE* ext = nullptr;
        // A boundary that the extension doesn't reach is passed over.
        if (kv_crv_extend_to(curve, bounds[i], ExtendShape, end, nullptr, &ext) != 0) continue;
        const double len = KvCurveLength(ext);
        // The nearest boundary wins, measured by extension length: 8 and then 3 keeps the 3 and
        // frees the other. On equal lengths the first one stays.
        if (!best || len < best_len) {
            DropTrimcmds(best);
            best = ext;
            best_len = len;
        } else {
            DropTrimcmds(ext);
        }
    }
    if (!best) return ExtendInteractive(curve, end);
    JoinAndReplace(curve, best);
    return 0;
}

// --- ExtendSrfPt, ExtendSrf -----------------------------------------------------

constexpr double kSideTolTrimcmds = 1e-6;

double* SrfCvTrimcmds(const GK_NURBSRF* s, int i, int j)
{
    // The second index runs fastest, and a rational point has one extra value. With dim 3, is_rat
    // 1 and 5 points in the second direction, point (2, 1) starts at (2 * 5 + 1) * 4 = 44 doubles.
    return s->cv + ((size_t)i * s->cv_count[1] + j) * (s->dim + s->is_rat);
}

// The document object standing for the face: the face itself, or its
// shell when the face is the shell's only face; null when the face is one
// of several (the delete would be refused).
KV_OB* FaceDocumentObject(KV_FACE* face)
{
    // The result is what must be deleted once the new surface is added. A face without a document
    // object gives null too.
    KV_SHELL* shell = face->owner;
    if (!shell) return KvObjectHeader(face) ? face : nullptr;
    // The faces form a ring, so a first face whose next is itself is the only one.
    if (!shell->face0 || shell->face0->next != shell->face0) return nullptr;
    return KvObjectHeader(shell) ? shell : nullptr;
}

// Every control row along the first direction extended at its start (end
// 0) or end: to Q, or (by_vector) by Q - P from its own end point.  1 with
// *out allocated.
int ExtendRows(const GK_NURBSRF* s, int end, const double* Q, const double* P, bool by_vector,
               GK_NURBSRF* out)
{
    // Treats each control row as a curve: the row is copied out, converted to a kernel spline,
    // extended, converted back and stored in out. On success the caller owns out; on failure it is
    // already freed.
    const int np = s->dim + s->is_rat;
    *out = {};
    out->dim = s->dim;
    out->is_rat = s->is_rat;
    out->order[0] = s->order[0];
    out->order[1] = s->order[1];
    // An extension adds one control point per row; the second direction keeps its size and its
    // knots.
    out->cv_count[0] = s->cv_count[0] + 1;
    out->cv_count[1] = s->cv_count[1];
    if (!AllocNurbSrf(out)) return 0;
    memcpy(out->knot[1], s->knot[1], sizeof(double) * (s->order[1] + s->cv_count[1] - 2));
    int ok = 1;
    for (int j = 0; j < s->cv_count[1] && ok; ++j) {
        GK_NURB row = {s->dim, s->is_rat, s->order[0], s->cv_count[0], nullptr, nullptr};
        ok = AllocNurb(&row);
        if (!ok) break;
        memcpy(row.knot, s->knot[0], sizeof(double) * (s->order[0] + s->cv_count[0] - 2));
        for (int i = 0; i < s->cv_count[0]; ++i)
            memcpy(row.cv + (size_t)i * np, SrfCvTrimcmds(s, i, j), sizeof(double) * np);
        KV_SPLINE* bs = nullptr;
        ok = GK_ConvertNurbToKV_SPLINE(&row, &bs) == 0 && bs;
        FreeNurb(&row);
        double target[3] = {Q[0], Q[1], Q[2]};
        // Without by_vector all rows run to the same Q. With it each row moves by the same offset:
        // an end at (0,5,0), P = (0,0,0) and Q = (2,0,0) give the target (2,5,0).
        if (ok && by_vector) {
            double E[3] = {};
            ok = kv_bs_end_pt(bs, end, E) == 0;
            for (int k = 0; k < 3; ++k) target[k] = E[k] + Q[k] - P[k];
        }
        ok = ok && kv_bs_extend_to_pt(bs, target, end) == 1;
        GK_NURB ext = {};
        ok = ok && GK_ConvertKV_SPLINEToNurb(bs, &ext) == 0;
        DropTrimcmds(bs);
        // out was allocated for exactly one more point per row, so any other count can't be stored
        // and fails the whole extension.
        if (ok && ext.cv_count != out->cv_count[0]) ok = 0;
        if (ok) {
            for (int i = 0; i < ext.cv_count; ++i)
                memcpy(SrfCvTrimcmds(out, i, j), ext.cv + (size_t)i * np, sizeof(double) * np);
            if (j == 0) memcpy(out->knot[0], ext.knot, sizeof(double) * (ext.order + ext.cv_count - 2));
        }
        FreeNurb(&ext);
    }
    if (!ok) FreeNurbSrf(out);
    return ok;
}

int ExtendSrfRun(bool by_vector)
{
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoCurve | kGoEdge;
    const int rc = GetObj(&go);
    // Done before the result is looked at, so that a cancelled pick clears the highlight too.
    UnhighlightAllObjects();
    UpdateViewports();
    if (rc != 0 || !go.object) return 0;
    // The edge curve's owners: trimmed edge, boundary, face.
    KV_OB* te = kv_type(go.object) == KV_TEDGE_ID ? go.object : kv_owner(go.object);
    // Each owner is tested before the next is asked for, so an edge or curve that doesn't lead up
    // to a face ends the command quietly.
    KV_OB* bnd = te ? kv_owner(te) : nullptr;
    KV_OB* fob = bnd ? kv_owner(bnd) : nullptr;
    if (!fob || kv_type(fob) != KV_FACE_ID) return 0;
    auto* face = static_cast<KV_FACE*>(fob);
    // A face among several of a shell cannot be replaced alone: refused
    // before anything is added.
    KV_OB* doc = FaceDocumentObject(face);
    if (!doc || !face->srf) return 0;
    double uv[2], d[4];
    // The edge pick is turned into surface parameters, which are compared with the domain: d[0]
    // and d[1] are the lower limits of the two directions, d[2] and d[3] the upper ones.
    if (kv_srf_closest_param(face->srf, go.pickpoint, 0, uv) < 0 || kv_domain(face->srf, d) != 0)
        return 0;
    // Sides 1 and 2 are the start and end of the first direction, 3 and 4 those of the second.
    // With the domain from (0,0) to (4,2), a pick at (4,1) is side 2 and one at (1,0) is side 3.
    // At a corner the first match wins.
    int side = 0;
    if (std::fabs(uv[0] - d[0]) < kSideTolTrimcmds)
        side = 1;
    else if (std::fabs(uv[1] - d[1]) < kSideTolTrimcmds)
        side = 3;
    else if (std::fabs(uv[0] - d[2]) < kSideTolTrimcmds)
        side = 2;
    else if (std::fabs(uv[1] - d[3]) < kSideTolTrimcmds)
        side = 4;
    // The pick lies on a trimmed edge inside the surface, which has no row end to extend.
    if (!side) return 0;
    GETPOINT gp;
    InitGetPoint(&gp);
    if (GetPoint(&gp) != 0) return 0;
    GK_NURBSRF s = {}, out = {};
    if (GK_ConvertKV_SURFACEToNurbSrf(face->srf, &s) != 0) return 0;
    // ExtendRows works along the first direction, so for sides 3 and 4 the surface is transposed
    // before the call and turned back after it.
    const bool swapped = side >= 3;
    int ok = !swapped || GK_TransposeNurbSrf(&s) == 0;
    const int end = (side == 2 || side == 4) ? 1 : 0;
    ok = ok && ExtendRows(&s, end, gp.point, go.pickpoint, by_vector, &out);
    FreeNurbSrf(&s);
    if (!ok) return 0;
    if (swapped && GK_TransposeNurbSrf(&out) != 0) {
        FreeNurbSrf(&out);
        return 0;
    }
    // Made from the face's underlying surface alone, so the trimming loops of the face are not
    // carried over.
    KV_SURFACE* srf = NurbSrfToKvSurface(&out);
    FreeNurbSrf(&out);
    if (!srf || !AddKvObject(srf)) return 0;
    // The new object is looked up at the head of the document's list, and it takes its attributes
    // before the old object is deleted.
    CopyKvObjectAttributes(doc, GetObjectKvObject(FirstHeader));
    GI_DeleteObject(&doc);
    return 1;
}

}  // namespace

int GetOption(const char* prompt, const char* options, int mode, int* index)
{
    // Splits the space-separated options into words and passes them to the console prompt. Missing
    // arguments or a list without words give -1.
    if (!options || !index) return -1;
    // The words of the list for the console prompt shared with the kernel
    // commands.
    std::vector<std::string> words;
    for (const char* p = options; *p;) {
        while (*p == ' ') ++p;
        const char* e = p;
        while (*e && *e != ' ') ++e;
        // Trailing spaces end in an empty word, which is not added.
        if (e > p) words.emplace_back(p, e);
        p = e;
    }
    // The pointers are taken once words is complete, because a growing vector moves its strings
    // and would leave them dangling.
    std::vector<const char*> list;
    for (const std::string& w : words) list.push_back(w.c_str());
    if (list.empty()) return -1;
    const int rc = GI_GetOption(prompt, (int)list.size(), list.data(), mode, index);
    // Negative codes are folded into -1; other codes reach the caller unchanged.
    return rc < 0 ? -1 : rc;
}

KV_LIST* SplitCurve(KV_OB* curve, KV_OB** cutters, int ncutters, const double* points, int npoints,
                    const double* params, int nparams)
{
    // Cuts a copy at each parameter in turn. With the domain [0, 10] and cuts at 3 and 7, an open
    // curve gives [0, 3], [3, 7] and [7, 10]. A closed one gives [3, 7] and a single piece from 7
    // over the seam to 3. Null means there was nothing to split; otherwise the caller owns the
    // list and its parts.
    if (!curve || !IsCurveKind(curve)) return nullptr;
    const std::vector<double> p =
        CutParams(curve, cutters, ncutters, points, npoints, params, nparams);
    if (p.empty()) return nullptr;
    const bool closed = IsKvCurveClosed(curve) != 0;
    if (closed && p.size() == 1) return nullptr;
    KV_OB* conv = nullptr;
    if (kv_convert_to_crv(curve, &conv) < 0 || !conv || kv_type(conv) != KV_CURVE_ID) {
        DropTrimcmds(conv);
        return nullptr;
    }
    // Holds what is still uncut: each split takes off the piece before t and leaves the remainder
    // here, which is why the cuts must be ascending.
    auto* rest = static_cast<KV_CURVE*>(conv);
    auto* list = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
    if (!list) {
        DropTrimcmds(rest);
        return nullptr;
    }
    // kv_crv_split gives the curve itself for a cut at its end: no part.
    auto cut = [&](double t) -> KV_CURVE* {
        KV_CURVE* before = kv_crv_split(rest, t);
        return before == rest ? nullptr : before;
    };
    KV_CURVE* front = nullptr;
    for (size_t i = 0; i < p.size(); ++i) {
        KV_CURVE* part = cut(p[i]);
        // The first piece of a closed curve starts at the seam and not at a cut, so it is held
        // back for the end of the last piece.
        if (closed && i == 0)
            front = part;
        else if (part)
            kv_list_add(list, part, 1);
    }
    if (closed) {
        KV_CURVE* tail = rest;
        // There is no front when the first cut lies on the seam; the tail is then a whole part by
        // itself.
        if (front) {
            kv_crv_append(tail, front);
            DropTrimcmds(front);
        }
        kv_crv_set_start_t(0, tail);
        kv_list_add(list, tail, 1);
    } else {
        kv_list_add(list, rest, 1);
    }
    return list;
}

int SplitFaceByObjects(KV_OB* face, KV_LIST* cutters, KV_LIST** result)
{
    // Cleared first, so the caller finds null when the work list can't be made or a cutter can't
    // be added.
    if (result) *result = nullptr;
    KV_LIST* work = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
    if (!work) return -1;
    int rc = AddFaceCutters(work, cutters) ? kv_split_face(face, work, result) : -1;
    // Frees the temporary curves made from the cutters; cutters that were added as they are
    // remain, since the list doesn't own them.
    DropTrimcmds(work);
    return rc;
}

int SplitFaceByCurve(KV_OB* face, KV_OB* cutter, KV_LIST** result)
{
    // Positive kernel codes are reported as 0, so callers need to test just for a negative result.
    const int rc = kv_split_face_crv(face, cutter, result);
    return rc < 0 ? rc : 0;
}

int SplitCommand()
{
    GETOBJ go;
    InitGetObj(&go);
    go.prompt = "Choose object to split";
    // Limits the pick to whole objects, because the target is replaced as a document object.
    go.subfilter = kTopLevelTrimcmds;
    if (GetObj(&go) != 0 || !go.object) return 0;
    KV_OB* target = go.object;
    const int type = kv_type(target);
    if (type == KV_SHELL_ID) {
        GETOBJ gc;
        InitGetObj(&gc);
        gc.prompt = "Choose a cutting object";
        gc.typefilter = kGoFace | kGoShell;
        // A shell takes a single face or shell as its cutter, unlike the curves and faces handled
        // below.
        KV_LIST* parts = GetObj(&gc) == 0 && gc.object ? ShellPieces(target, gc.object) : nullptr;
        if (!parts || parts->length == 0) {
            DropTrimcmds(parts);
            UnhighlightAllObjects();
            UpdateViewports();
            return 0;
        }
        // The document takes every member (one it cannot take is deleted
        // there), so the list lets go of them all first.
        std::vector<KV_OB*> members;
        KV_LIST_LINK* k = parts->link0;
        for (int i = 0; k && i < parts->length; ++i, k = k->next) members.push_back(k->ob);
        clear_list_ownership(parts);
        DropTrimcmds(parts);
        // The members copy their attributes from target, so it is deleted after this loop.
        for (KV_OB* m : members) AddLikeTrimcmds(m, target);
        GI_DeleteObjectNoRedraw(&target);
        UnhighlightAllObjects();
        RepaintAllViewportBuffers();
        UpdateViewports();
        return 1;
    }
    const bool curve = IsCurveKind(target);
    KV_OB* cutters[kMaxCutters] = {};
    double params[kMaxSplitPoints];
    int ncut = 0, nparams = 0;
    GETOBJ gc;
    InitGetObj(&gc);
    gc.prompt = "Choose cutting objects";
    // Splitting at a point is offered for curves alone, since the point is stored as a curve
    // parameter.
    gc.options = curve ? "Point" : nullptr;
    for (;;) {
        if (nparams >= kMaxSplitPoints || ncut >= kMaxCutters) break;
        // Enter is accepted once there is a cutter or a point to split with.
        gc.flags = (ncut >= 1 || nparams > 0) ? kGoAcceptEnter : 0;
        const int code = GetObj(&gc);
        if (code == 0) {
            cutters[ncut++] = gc.object;
        } else if (code == 1) {
            // Code 1 is Enter and code 3 the "Point" option; code 0 above is a picked object.
            break;
        } else if (code == 3) {
            GETPOINT gp;
            InitGetPoint(&gp);
            gp.prompt = "Choose a point to split the curve";
            gp.mode = kGpObject;
            gp.object = target;
            // Cancelling the point ends the whole command with the target unsplit.
            if (GetPoint(&gp) != 0) return TrimOrExtendEnd(-1);
            double t;
            if (kv_crv_closest_param(target, gp.point, 0, &t) >= 0) params[nparams++] = t;
        } else {
            return TrimOrExtendEnd(-1);
        }
    }
    if (curve) {
        KV_LIST* parts = SplitCurve(target, cutters, ncut, nullptr, 0, params, nparams);
        // Without parts the target stays as it is. TakeMembers releases the parts from their list,
        // and Replace passes them to the document.
        if (parts) Replace(target, TakeMembers(parts));
    } else if (type == KV_FACE_ID) {
        if (KV_LIST* others = OtherCutters(cutters, ncut, target)) {
            KV_LIST* parts = nullptr;
            const int rc = SplitFaceByObjects(target, others, &parts);
            DropTrimcmds(others);
            if (rc == 0 && parts && kv_type(parts) == KV_LIST_ID)
                Replace(target, TakeMembers(parts));
            else
                DropTrimcmds(parts);
        }
    }
    UnhighlightAllObjects();
    RepaintAllViewportBuffers();
    UpdateViewports();
    return 1;
}

int TrimCommand()
{
    // The cutting edges are picked once and serve for all trims that follow in this run.
    KV_OB* cutters[kMaxBoundaries] = {};
    GETOBJ gc;
    InitGetObj(&gc);
    gc.prompt = "Choose cutting edge(s)";
    gc.objects = cutters;
    gc.min = 1;
    gc.max = kMaxBoundaries;
    if (GetObjList(&gc) != 0) return 0;
    const int ncut = gc.count;
    for (;;) {
        GETOBJ go;
        InitGetObj(&go);
        go.prompt = "Choose object to trim";
        // Highlighted objects may be picked, so a cutting edge can itself be trimmed.
        go.flags = kGoAcceptEnter | kGoNoHighlight | kGoAllowHighlighted;
        go.subfilter = kTopLevelTrimcmds;
        const int code = GetObj(&go);
        if (code == -1 || code == 1) return TrimOrExtendEnd(code);
        // Any other code, or a pick without an object, asks again.
        if (code != 0 || !go.object) continue;
        if (IsCurveKind(go.object))
            TrimCurve(go.object, go.pickpoint, cutters, ncut);
        else if (kv_type(go.object) == KV_FACE_ID)
            TrimFace(go.object, go.pickpoint, cutters, ncut);
        else if (kv_type(go.object) == KV_SHELL_ID)
            TrimShell(go.object, go.pickpoint, cutters, ncut);
    }
}

int ExtendCommand()
{
    KV_OB* bounds[kMaxBoundaries] = {};
    int nb = 0;
    double length = 0;
    GETOBJ gb;
    InitGetObj(&gb);
    gb.prompt = "Choose boundary edges";
    gb.stringcallback = ShapeCallback;
    // Collects boundaries until Enter, a typed length or a full array. Enter with none picked is
    // allowed and leads to extending by a picked point.
    for (;;) {
        gb.flags = kGoAcceptEnter | kGoAcceptNumber;
        const int code = GetObj(&gb);
        if (code == 0) {
            bounds[nb++] = gb.object;
            if (nb >= kMaxBoundaries) break;
        } else if (code == 4) {
            // A typed shape word was already handled by ShapeCallback, so the prompt is simply
            // repeated.
            continue;
        } else if (code == 7) {
            // The sign of a typed length is ignored here, and the number ends the picking of
            // boundaries.
            length = std::fabs(gb.number);
            break;
        } else if (code == 1) {
            break;
        } else {
            if (nb) UnhighlightAllObjects();
            UpdateViewports();
            return 0;
        }
    }
    for (;;) {
        char options[32];
        // Built anew on each pass so that the prompt shows the current shape. The longest text,
        // "Type=Smooth", fits the buffer easily.
        snprintf(options, sizeof options, "Type=%s", kShapeNames[ExtendShape]);
        GETOBJ go;
        InitGetObj(&go);
        go.prompt = "Choose object to extend";
        go.options = options;
        go.flags = kGoAcceptEnter | kGoAcceptNumber | kGoNoHighlight | kGoAllowHighlighted;
        go.typefilter = kGoCurve;
        go.subfilter = kTopLevelTrimcmds;
        go.stringcallback = ShapeCallback;
        const int code = GetObj(&go);
        if (code == -1 || code == 1) return TrimOrExtendEnd(code);
        if (code == 3) {
            // The chosen index is written straight into ExtendShape.
            if (GetOption("Shape of extension?", "Line Arc Smooth", 1, &ExtendShape) != 0)
                return TrimOrExtendEnd(-1);
            continue;
        }
        if (code == 7) {
            // Applies to the picks that follow; 0 sends ExtendCurve back to the boundaries or to a
            // picked point.
            length = go.number;
            continue;
        }
        if (code != 0 || !go.object || !IsCurveKind(go.object)) continue;
        // A closed curve has no free end to extend, and the prompt is repeated so that another
        // object can be picked.
        if (IsKvCurveClosed(go.object)) {
            ConsolePrintf("Can't extend closed curves.\n");
            continue;
        }
        if (ExtendCurve(go.object, go.pickpoint, bounds, nb, length) < 0)
            return TrimOrExtendEnd(-1);
    }
}

// Pulls the end of each control row to the one picked point, so the extended side closes up there.
int ExtendSrfPtCommand()
{
    return ExtendSrfRun(false);
}

// Moves the end of each control row by the vector from the edge pick to the second point, so the
// side is carried along in parallel.
int ExtendSrfCommand()
{
    return ExtendSrfRun(true);
}
