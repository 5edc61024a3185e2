// kvpoints.cpp - shown control points of wrapped kernel curves and faces.
#include "document/kvpoints.h"

#include "core/globals.h"
#include "core/settings.h"
#include "document/bezlist.h"
#include "document/kvdraw.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "document/layer.h"
#include "gk/editpts.h"
#include "gk/gk_alloc.h"
#include "gk/nurb.h"
#include "kv/construct/face/kv_face_edges.h"
#include "kv/object/topology/kv_face.h"
#include "kv/object/base/kv_ob.h"
#include "platform/win.h"
#include "view/draw.h"
#include "view/hittest.h"
#include "view/raster_layer.h"

#include <array>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Fitting tolerance of the edge curves rebuilt after the net moved.
constexpr double kEdgeTol = 0.01;

// Control points of a surface with their coordinates before a move.
using NetUndo = std::vector<std::pair<double*, std::array<double, 3>>>;

// The display node of a curve or face, or null.
DISPLAYOBJ* PointNode(KV_OB* kvobj)
{
    // The type is read only after the null test. Objects other than curves and faces give null, so
    // callers treat them as showing no points.
    if (!kvobj) return nullptr;
    const int t = kv_type(kvobj);
    return t == KV_CURVE_ID || t == KV_FACE_ID ? KvObjectNode(kvobj) : nullptr;
}

// PointNode lets through just curves and faces, so for a node it returned, false means a face. The
// casts to KV_FACE below rest on that.
bool IsCurve(const DISPLAYOBJ* node)
{
    return kv_type(node->kvobp) == KV_CURVE_ID;
}

edit_info* EditInfo(DISPLAYOBJ* node)
{
    return static_cast<edit_info*>(node->editinfo);
}

// Every control point of the surface with its selection byte's index: the
// node's coordinates (weighted when the surface is homogeneous).
template <class F> void EachNetPoint(KV_SURFACE* srf, int count, F fn)
{
    // The net is walked row by row, and node i of row j gets index i + nu * j: with nu = 4, node 2
    // of row 1 is 6. A node without coordinates is skipped but keeps its index, so later points
    // still match their flags. The test against count keeps fn inside the flag array.
    const int nu = srf->mu + srf->nu, nv = srf->mv + srf->nv;
    KV_SNODE* row = srf->node0;
    for (int j = 0; j < nv && row; ++j, row = row->vnext) {
        KV_SNODE* x = row;
        for (int i = 0; i < nu && x; ++i, x = x->unext)
            if (x->Pw && i + nu * j < count) fn(i + nu * j, x->Pw);
    }
}

bool Homogeneous(const KV_SURFACE* srf)
{
    // One rational direction is enough to make the fourth coordinate a weight.
    return srf->ratu == -1 || srf->ratv == -1;
}

void Euclidean(const double* Pw, bool homogeneous, double* p)
{
    const double w = homogeneous ? Pw[3] : 1.0;
    // Pw (2, 4, 6, 2) gives (1, 2, 3). A zero weight would divide by zero, so those coordinates
    // are passed on undivided.
    for (int k = 0; k < 3; ++k) p[k] = w != 0 ? Pw[k] / w : Pw[k];
}

// Every shown point by index with its position.
template <class F> void EachShownPoint(DISPLAYOBJ* node, F fn)
{
    if (IsCurve(node)) {
        for (int i = 0; i < node->npoints; ++i) fn(i, static_cast<const double*>(node->cvptrs[i]));
        return;
    }
    KV_SURFACE* srf = static_cast<KV_FACE*>(node->kvobp)->srf;
    if (!srf) return;
    const bool hom = Homogeneous(srf);
    // The position handed to fn is a local, valid only during that call; a caller that needs it
    // longer must copy it.
    EachNetPoint(srf, node->npoints, [&](int i, const double* Pw) {
        double p[3];
        Euclidean(Pw, hom, p);
        fn(i, static_cast<const double*>(p));
    });
}

// The node of an object showing points with their selection bytes, or null.
DISPLAYOBJ* ShowingNode(KV_OB* kvobj)
{
    DISPLAYOBJ* node = PointNode(kvobj);
    // Requiring both the mode and the flag array lets callers index pointflags up to npoints
    // without testing again.
    return node && node->pointmode && node->pointflags ? node : nullptr;
}

bool AnySelected(const DISPLAYOBJ* node)
{
    for (int i = 0; i < node->npoints; ++i)
        if (node->pointflags[i]) return true;
    return false;
}

void ClearShownPoints(DISPLAYOBJ* node)
{
    node->npoints = 0;
    node->cvptrs = nullptr;
    gk_free(node->pointflags);
    gk_free(node->points);
    node->pointflags = nullptr;
    node->points = nullptr;
    if (IsCurve(node)) {
        edit_info* ei = EditInfo(node);
        if (node->pointmode == 1) GK_FreeEditPoints(&ei);
        if (node->pointmode == 2) GK_FreeEditInfo(&ei);
        node->editinfo = nullptr;
    }
    FreeNurb(&node->nurb);
    // Reset last, because the mode chooses above which routine releases the edit record.
    node->pointmode = 0;
}

// The curve's NURBS copy and edit record for the mode: the number of
// points, or 0 with nothing kept.
int StartCurveEdit(DISPLAYOBJ* node, int mode)
{
    auto* curve = static_cast<KV_CURVE*>(node->kvobp);
    if (!KvCurveToNurb(&node->nurb, curve)) {
        // Only mode 1 reports the failed conversion in a message box; mode 2 fails silently.
        if (mode == 1) MessageBox(MainWindow, "Error", nullptr, MB_OK);
        return 0;
    }
    // Only the result 2 is passed on; any other, 1 included, becomes 0.
    const int is_closed = GK_IsNurbClosed(&node->nurb) == 2 ? 2 : 0;
    edit_info* ei = nullptr;
    int count = 0;
    const int rc = mode == 1
                       ? GK_NewEditInfo(&node->nurb, is_closed, &ei, &count, &node->cvptrs)
                       : GK_GetNurbEditPoints(&node->nurb, is_closed, &ei, &count, &node->cvptrs);
    if (rc != 0) {
        FreeNurb(&node->nurb);
        node->cvptrs = nullptr;
        return 0;
    }
    node->editinfo = ei;
    return count;
}

// The NURBS copy recomputed from the edit record's points.
void RecomputeNurb(DISPLAYOBJ* node)
{
    if (node->pointmode == 1)
        GK_SetNurbCVsFromEditInfo(EditInfo(node));
    else
        GK_EditNurbPoints(EditInfo(node));
}

void SavePositions(DISPLAYOBJ* node)
{
    // Point i takes three doubles from index 3 * i, so point 2 fills 6 to 8. This overwrites the
    // stored positions and makes node->points the undo buffer for RestorePositions. It needs
    // cvptrs, so it is for curves only.
    for (int i = 0; i < node->npoints; ++i)
        memcpy(node->points + 3 * i, node->cvptrs[i], 3 * sizeof(double));
}

void RestorePositions(DISPLAYOBJ* node)
{
    for (int i = 0; i < node->npoints; ++i)
        memcpy(node->cvptrs[i], node->points + 3 * i, 3 * sizeof(double));
}

// The selected points of a curve through the map in place, each drawn on
// the window when a viewport is given.
void MapSelectedCurvePoints(DISPLAYOBJ* node, POINTMAPFN map, void* data, VIEWPORT* vp)
{
    for (int i = 0; i < node->npoints; ++i) {
        if (!node->pointflags[i]) continue;
        double* p = node->cvptrs[i];
        // The map writes to a separate array, so it can't read coordinates it has already
        // replaced.
        double q[3];
        map(p, q, data);
        memcpy(p, q, sizeof q);
        if (vp) DrawPoint(vp, p, 2);
    }
}

// The selected control points of the face's surface through the map (each
// drawn on the window when a viewport is given), then the surface's derived
// data and the face's box brought up to date.  The coordinates before the
// move go to *before when given.
void MapSelectedNetPoints(KV_FACE* face, const uint8_t* flags, int count, POINTMAPFN map,
                          void* data, VIEWPORT* vp, NetUndo* before)
{
    KV_SURFACE* srf = face->srf;
    const bool hom = Homogeneous(srf);
    EachNetPoint(srf, count, [&](int i, double* Pw) {
        if (!flags[i]) return;
        // Must come before the mapping below. Only three coordinates are kept, not the weight, and
        // the pointers are good only while the surface keeps its net nodes.
        if (before) before->push_back({Pw, {Pw[0], Pw[1], Pw[2]}});
        MapControlPoint(Pw, hom, map, data);
        if (vp) {
            double p[3];
            Euclidean(Pw, hom, p);
            DrawPoint(vp, p, 2);
        }
    });
    // These follow the whole walk, since both depend on the final positions of the net.
    RefreshMovedSurface(srf);
    kv_face_box_from_srf(face);
}

}  // namespace

void SetKvPointsMode(KV_OB* kvobj, int mode)
{
    DISPLAYOBJ* node = PointNode(kvobj);
    if (!node) return;
    // Whatever was shown goes first, so setting even the same mode again drops the selection and
    // starts afresh.
    ClearShownPoints(node);
    if (mode == 0) {
        if (node->header) node->header->flags &= ~kHeaderSelected;
        return;
    }
    int count = 0;
    if (IsCurve(node)) {
        // Curves accept modes 1 and 2, faces only mode 1. Any other value leaves the points
        // switched off.
        if (mode == 1 || mode == 2) count = StartCurveEdit(node, mode);
        if (count < 1) return;
    } else {
        KV_SURFACE* srf = static_cast<KV_FACE*>(kvobj)->srf;
        if (mode != 1 || !srf) return;
        // One flag for each place in the net: mu 3, nu 2, mv 3 and nv 1 give 5 * 4 = 20.
        count = (srf->mu + srf->nu) * (srf->mv + srf->nv);
    }
    // Zeroed, so nothing starts out selected.
    node->pointflags = static_cast<uint8_t*>(gk_alloc_zero((size_t)count, 1));
    node->points = static_cast<double*>(gk_alloc(3 * sizeof(double) * (size_t)count));
    // Set before the allocation test, because ClearShownPoints needs the mode to release a curve's
    // edit record on failure.
    node->pointmode = mode;
    if (!node->pointflags || !node->points) {
        ClearShownPoints(node);
        return;
    }
    node->npoints = count;
    SetNodeHighlight(node, 0);
}

int GetKvPointsMode(KV_OB* kvobj)
{
    DISPLAYOBJ* node = PointNode(kvobj);
    return node ? node->pointmode : 0;
}

int CopyKvPointsMode(KV_OB* source, KV_OB* target)
{
    const int mode = GetKvPointsMode(source);
    // A source showing nothing leaves the target as it is, rather than switching its points off.
    if (mode == 0) return 0;
    SetKvPointsMode(target, mode);
    if (HEADER* h = KvObjectHeader(target)) {
        RegenObject(h);
        h->flags |= kHeaderSelected;
    }
    return mode;
}

int RefreshKvPoints(KV_OB* kvobj)
{
    DISPLAYOBJ* node = ShowingNode(kvobj);
    if (!node) return 0;  // shown points have both arrays
    EachShownPoint(
        node, [&](int i, const double* p) { memcpy(node->points + 3 * i, p, 3 * sizeof(double)); });
    return node->npoints;
}

void DrawKvPoints(KV_OB* kvobj, VIEWPORT* vp)
{
    DISPLAYOBJ* node = ShowingNode(kvobj);
    if (!node || !vp) return;
    SetRasterTarget(vp);
    // Two passes, unselected points first, so that a selected point is drawn over an unselected
    // one at the same place.
    for (int selected = 0; selected < 2; ++selected) {
        const int value =
            selected ? SelectIndex : (node->header ? ObjectColorIndex(node->header) : 0);
        SetRasterValue((uint8_t)value);
        EachShownPoint(node, [&](int i, const double* p) {
            if ((node->pointflags[i] != 0) == (selected != 0)) DrawPoint(vp, p, 1);
        });
    }
}

int SelectKvPointsInRect(KV_OB* kvobj, VIEWPORT* vp, const double* min, const double* max)
{
    DISPLAYOBJ* node = ShowingNode(kvobj);
    if (!node || !vp || !min || !max) return 0;
    // The corners may come in any order: (10, 2) and (4, 8) become lo (4, 2) and hi (10, 8).
    const double lo[2] = {std::fmin(min[0], max[0]), std::fmin(min[1], max[1])};
    const double hi[2] = {std::fmax(min[0], max[0]), std::fmax(min[1], max[1])};
    int any = 0;
    EachShownPoint(node, [&](int i, const double* p) {
        // Adds to the selection and clears nothing. A point inside that was already selected still
        // counts for the result.
        if (PointInScreenRect(vp, p, lo, hi)) node->pointflags[i] = 1, any = 1;
    });
    return any;
}

int SelectKvNetLines(KV_OB* kvobj, int column, int row)
{
    DISPLAYOBJ* node = ShowingNode(kvobj);
    if (!node || IsCurve(node)) return 0;
    KV_SURFACE* srf = static_cast<KV_FACE*>(kvobj)->srf;
    if (!srf) return 0;
    const int nu = srf->mu + srf->nu;
    int any = 0;
    for (int k = 0; k < node->npoints; ++k) {
        // With nu = 4, index 6 is column 2, row 1. A negative column or row matches nothing; when
        // both are given, the union of the two lines is selected.
        if ((column >= 0 && k % nu == column) || (row >= 0 && k / nu == row)) {
            node->pointflags[k] = 1;
            any = 1;
        }
    }
    return any;
}

void ClearKvPointSelection(KV_OB* kvobj)
{
    if (DISPLAYOBJ* node = ShowingNode(kvobj)) memset(node->pointflags, 0, (size_t)node->npoints);
}

int PickKvPoint(KV_OB* kvobj, VIEWPORT* vp, const double* point, double radius, int first)
{
    DISPLAYOBJ* node = ShowingNode(kvobj);
    if (!node || !vp || !point) return 0;
    int any = 0;
    EachShownPoint(node, [&](int i, const double* p) {
        // The radius is squared for the distance test. With first set, the lowest index within
        // reach wins, not the nearest point.
        if ((first && any) || !PointWithinDistance(vp, p, point, radius * radius)) return;
        node->pointflags[i] = 1;
        any = 1;
    });
    return any;
}

int DrawKvPointsTransformed(KV_OB* kvobj, VIEWPORT* vp, POINTMAPFN map, void* data,
                            INTERRUPTFN interrupt)
{
    DISPLAYOBJ* node = ShowingNode(kvobj);
    if (!node || !vp || !map) return 0;
    if (!AnySelected(node)) return 1;
    HGDIOBJ old_pen = SelectPen ? SelectObject(vp->hdc, SelectPen) : nullptr;
    HGDIOBJ old_brush = SelectObject(vp->hdc, GetStockObject(WHITE_BRUSH));
    int result = 1;
    if (IsCurve(node)) {
        // A curve's points are moved in place for the drawing and then put back; the wrapped
        // kernel curve isn't touched.
        SavePositions(node);
        MapSelectedCurvePoints(node, map, data, vp);
        RecomputeNurb(node);
        if (!interrupt || !interrupt()) DrawNurb(vp, &node->nurb, 2);
        RestorePositions(node);
    } else if (KV_OB* copy = kv_copy(kvobj)) {
        auto* face = static_cast<KV_FACE*>(copy);
        // The face is mapped on a copy, so the wrapped one keeps its net. The flags belong to the
        // original's node but fit the copy, whose net is numbered the same way.
        MapSelectedNetPoints(face, node->pointflags, node->npoints, map, data, vp, nullptr);
        // Called directly because RebuildFaceEdges does nothing for a face without a display node.
        kv_face_rebuild_edges(face, kEdgeTol);
        result = DrawKvObject(vp, copy, 2, interrupt);
        kv_delete(&copy);
    }
    if (old_brush) SelectObject(vp->hdc, old_brush);
    if (old_pen) SelectObject(vp->hdc, old_pen);
    return result;
}

int TransformKvPoints(KV_OB* kvobj, POINTMAPFN map, void* data)
{
    DISPLAYOBJ* node = ShowingNode(kvobj);
    // Nothing to move counts as success; 0 is kept for a move that failed and was undone.
    if (!node || !map || !AnySelected(node)) return 1;
    if (!IsCurve(node)) {
        auto* face = static_cast<KV_FACE*>(kvobj);
        NetUndo before;
        MapSelectedNetPoints(face, node->pointflags, node->npoints, map, data, nullptr, &before);
        if (RebuildFaceEdges(face)) return 1;
        for (auto& [Pw, was] : before) memcpy(Pw, was.data(), sizeof was);
        // The surface's derived data and the box were computed from the moved net, so both are
        // computed again from the restored one.
        RefreshMovedSurface(face->srf);
        kv_face_box_from_srf(face);
        return 0;
    }
    SavePositions(node);
    MapSelectedCurvePoints(node, map, data, nullptr);
    RecomputeNurb(node);
    // The new curve is made before the old one is deleted, so a failed conversion leaves the
    // object with its curve.
    KV_CURVE* made = NurbToKvCurve(&node->nurb);
    if (!made) {
        RestorePositions(node);
        // Brings the NURBS copy back in line with the restored points.
        RecomputeNurb(node);
        return 0;
    }
    KV_OB* old = node->kvobp;
    kv_delete(&old);
    // Node and curve must point at each other again. After success the kvobj passed in has been
    // deleted, so callers have to fetch the curve from the node.
    node->kvobp = made;
    made->ksm_hanger = node;
    return 1;
}

int RebuildFaceEdges(KV_FACE* face)
{
    if (!face || !KvObjectNode(face)) return 1;
    // The kernel routine returns 0 for success, which is turned into 1 here.
    return kv_face_rebuild_edges(face, kEdgeTol) == 0 ? 1 : 0;
}
