// xformshare.h - what the transform commands share: the guide a preview
// draws (segments, markers, an arc, the tracking point), the preview stage
// that recomputes a map from the cursor, and the prompt protocol of the
// option "Copy" (once chosen, every completed last input makes copies).
//
// Every prompt is asked from a template request that the stage fills once;
// previews recompute the map from the cursor exactly as the final input
// does and draw the mapped selection with the guide.
#pragma once

#include "core/frames.h"
#include "core/interrupt.h"
#include "view/draw.h"
#include "view/erase.h"
#include "view/getpoint.h"
#include "view/viewport.h"
#include "view/xform.h"

#include <cstring>

namespace xformshare {

inline void Copy3(const double* a, double* b)
{
    memcpy(b, a, 3 * sizeof(double));
}

inline double Dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The guide a preview draws: segments, markers, at most one arc and the
// tracking point at the cursor.
struct GUIDE {
    double segments[4][6];
    int nsegments;
    double markers[4][3];
    int nmarkers;
    ARCREC arc;
    int hasarc;
    double cursor[3];
};

inline void GuideSegment(GUIDE* g, const double* a, const double* b)
{
    Copy3(a, g->segments[g->nsegments]);
    Copy3(b, g->segments[g->nsegments] + 3);
    g->nsegments++;
}

inline void GuideMarker(GUIDE* g, const double* p)
{
    Copy3(p, g->markers[g->nmarkers++]);
}

inline int DrawGuide(VIEWPORT* vp, void* data)
{
    auto* g = static_cast<GUIDE*>(data);
    if (MouseInterrupt()) return 0;
    for (int i = 0; i < g->nsegments; ++i) DrawLine(vp, g->segments[i], 2);
    if (g->hasarc) DrawArc(vp, &g->arc, 2);
    for (int i = 0; i < g->nmarkers; ++i) DrawPoint(vp, g->markers[i], 2);
    DrawTrackingPoint(vp, g->cursor);
    return 1;
}

// A preview stage: the command's record, how the cursor completes it, and
// the map it then gives.  update answers 0 when the parameters are not
// valid (the preview is then erased), and fills the guide.
struct PREVIEW {
    void* rec;
    int (*update)(PREVIEW* p, const double* cursor);
    POINTMAPFN map;
    void* mapdata;
    int kind, mirrored;
    int objects;  // 0: the guide only
    GUIDE guide;
};

inline void Preview(GETPOINT* request)
{
    auto* p = static_cast<PREVIEW*>(request->userdata);
    p->guide = GUIDE{};
    Copy3(request->point, p->guide.cursor);
    if (!p->update(p, request->point)) {
        EraseDynamicDraw();
        return;
    }
    if (p->objects)
        DynamicDrawSelected(request->viewport, MouseInterrupt, p->map, p->mapdata, p->kind,
                            p->mirrored, DrawGuide, &p->guide);
    else
        DynamicDraw(request->viewport, DrawGuide, &p->guide);
}

// One prompt of the protocol: the template asked until an answer other than
// the option comes; the option turns copy mode on for good.
inline int Ask(const GETPOINT& tmpl, GETPOINT* gp, int* copy, bool offer_copy = true)
{
    for (;;) {
        *gp = tmpl;
        gp->options = offer_copy && !*copy ? "Copy" : tmpl.options;
        const int rc = GetPoint(gp);
        if (rc == 3 && offer_copy && !*copy) {
            *copy = 1;
            continue;
        }
        return rc;
    }
}

// The map applied: copies in copy mode, else the selection replaced.
inline void Apply(int copy, POINTMAPFN map, void* data, int kind, int mirrored)
{
    EraseDynamicDraw();
    if (copy)
        CopyXformSelected(map, data, kind, mirrored);
    else
        XformSelectedAndRedraw(map, data, kind, mirrored);
}

inline int Done(int result)
{
    EraseDynamicDraw();
    UpdateViewports();
    return result;
}

inline GETPOINT Template(const char* prompt, PREVIEW* preview)
{
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = prompt;
    if (preview) {
        gp.dyndraw = Preview;
        gp.userdata = preview;
    }
    return gp;
}

inline void SetBase(GETPOINT* gp, const double* base)
{
    gp->hasbase = 1;
    Copy3(base, gp->base);
}

// The word of the options string at the index (blank or comma separated),
// cut to the buffer; empty when there is none.
inline void OptionWord(const char* options, int index, char* word, size_t size)
{
    word[0] = 0;
    if (!options || size == 0) return;
    const char* p = options;
    for (int i = 0;; ++i) {
        while (*p == ' ' || *p == '\t' || *p == ',') ++p;
        if (!*p) return;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t' && *p != ',') ++p;
        if (i == index) {
            size_t n = (size_t)(p - start);
            if (n >= size) n = size - 1;
            memcpy(word, start, n);
            word[n] = 0;
            return;
        }
    }
}

}  // namespace xformshare
