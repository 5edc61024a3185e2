// mesh.cpp - the mesh class, its builders, normals and edges, its display
// lists and picking, its transforms and points, its chunks, and the mesh
// commands.
#include "document/mesh.h"

#include "core/console.h"
#include "core/project_lines.h"
#include "core/rects.h"
#include "core/settings.h"
#include "core/vecmath.h"
#include "document/class_slots.h"
#include "document/layer.h"
#include "document/point.h"
#include "gk/gk_io.h"
#include "gk/typecode.h"
#include "platform/sysmem.h"
#include "render/printflag.h"
#include "view/dlist.h"
#include "view/draw.h"
#include "view/erase.h"
#include "view/hittest.h"
#include "view/projection.h"
#include "view/prompts.h"
#include "view/raster_layer.h"
#include "view/select.h"
#include "view/viewport.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

// Stays -1 until RegisterMeshClass runs. While it is negative, AsMesh returns null and
// MakeMeshObject refuses to build.
int MeshClassIndex = -1;
// The last angle the user accepted, in degrees; BreakAngle offers it as the next default.
double BreakAngleDegrees = 60.0;
// Nonzero makes ReadMeshChunk add meshes through CreateHeader instead of HookupObject.
int MergingFile = 0;

namespace {

// Growth step in points or triangles, not bytes: 1000 points take 3000 doubles, or 24000 bytes.
constexpr int kMeshGrowth = 1000;

// A mesh of a million triangles holds arrays of tens of megabytes, whose
// first touch (page faults) cost more than filling them: they ask for huge
// pages.
template <typename T> T* Alloc(size_t n)
{
    // A count of 0 still asks for one element, because malloc(0) may return null and callers take
    // null to mean no memory.
    T* p = static_cast<T*>(malloc(sizeof(T) * (n ? n : 1)));
    plat::AdviseLargeBlock(p, sizeof(T) * n);
    return p;
}

template <typename T> T* AllocZero(size_t n)
{
    T* p = static_cast<T*>(calloc(n ? n : 1, sizeof(T)));
    plat::AdviseLargeBlock(p, sizeof(T) * n);
    return p;
}

// Reallocates to n entries (n > 0): false with the array unchanged.
template <typename T> bool Resize(T** array, size_t n)
{
    // The result goes to a separate pointer first. Stored straight into the array pointer, a
    // failed realloc would lose the old block.
    void* p = realloc(*array, sizeof(T) * (n ? n : 1));
    if (!p) return false;
    *array = static_cast<T*>(p);
    plat::AdviseLargeBlock(p, sizeof(T) * n);
    return true;
}

void Unit(double* v)
{
    // A vector of length zero is left as it is instead of being divided by zero.
    double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0) v[0] /= len, v[1] /= len, v[2] /= len;
}

void MeshBox(MESHOBJ* m)
{
    BoxOfPoints(reinterpret_cast<const double(*)[3]>(m->points), m->npoints, &m->box);
}

bool IsSelectedMesh(const HEADER* h)
{
    // Tests the flag alone and not the class, so it is true for any selected object. Code that
    // goes on to use mesh fields also needs AsMesh.
    return (h->flags & kHeaderSelected) != 0;
}

MESHSHOWN* FindShown(MESHOBJ* m, const VIEWPORT* vp)
{
    // Holds the per-point visible flags of one viewport. RegenMeshDlist keeps at most one such
    // record for each viewport, next to its display list.
    for (MESHSHOWN* s = m->shown; s; s = s->next)
        if (s->viewptr == vp) return s;
    return nullptr;
}

void FreeAllShown(MESHOBJ* m)
{
    while (m->shown) {
        MESHSHOWN* s = m->shown;
        m->shown = s->next;
        free(s->visible);
        free(s);
    }
}

// The record and every array it owns; the header's strings are the
// caller's (FreeObject frees them before the class's Free).
void DestroyMesh(MESHOBJ* m)
{
    // Also works on a half-built mesh: MakeMeshObject starts from zeroed memory, and free ignores
    // the null pointers of arrays not yet allocated.
    FreeDlists(&m->dlists);
    FreeAllShown(m);
    free(m->points);
    free(m->faces);
    free(m->edges);
    free(m->screen_xy);
    free(m->outcodes);
    free(m->work_points);
    free(m->point_selected);
    free(m->point_hidden);
    free(m->tex_u);
    free(m->tex_v);
    free(m->face_normals);
    free(m->vertex_normals);
    free(m);
}

// ------------------------------------------------------------- class slots

int FreeMesh(HEADER* h)
{
    // The object leaves its list before its memory goes, because the links are in the header.
    UnhookObject(h);
    DestroyMesh(AsMesh(h));
    return 1;
}

void FreeMeshDlist(HEADER* h, VIEWPORT* vp)
{
    MESHOBJ* m = AsMesh(h);
    if (!m) return;
    FreeDlistForViewport(&m->dlists, vp);
    // Walks the address of each link, so removing the first record needs no special case.
    for (MESHSHOWN** p = &m->shown; *p; p = &(*p)->next)
        if ((*p)->viewptr == vp) {
            MESHSHOWN* s = *p;
            *p = s->next;
            free(s->visible);
            free(s);
            break;
        }
}

int CanDeleteMesh(HEADER* h)
{
    // A mesh cannot be deleted while its points are on; PointsOff has to come first.
    return AsMesh(h)->points_on ? 0 : 1;
}

template <typename T> T* Duplicate(const T* a, size_t n)
{
    // Null can mean either an absent source or no memory. CopyMesh tells them apart by looking at
    // the source again.
    if (!a) return nullptr;
    T* d = Alloc<T>(n);
    if (d) memcpy(d, a, sizeof(T) * n);
    return d;
}

HEADER* CopyMesh(HEADER* h)
{
    MESHOBJ* m = AsMesh(h);
    const size_t np = (size_t)m->npoints, nf = (size_t)m->nfaces;
    MESHDATA md{};
    md.points = Duplicate(m->points, 3 * np);
    md.faces = Duplicate(m->faces, 3 * nf);
    // Texture parameters are copied only as a pair, since one array is of no use without the
    // other.
    double* u = m->tex_u && m->tex_v ? Duplicate(m->tex_u, np) : nullptr;
    double* v = m->tex_u && m->tex_v ? Duplicate(m->tex_v, np) : nullptr;
    // Computed normals are not copied, as MakeMeshObject works them out again. Only normals that
    // were supplied need a copy.
    double* n = m->normals_given ? Duplicate(m->vertex_normals, 3 * np) : nullptr;
    char* texture = h->texture ? strdup(h->texture) : nullptr;
    char* bump = h->bump ? strdup(h->bump) : nullptr;
    MESHOBJ* c = nullptr;
    // One failed copy stops the whole operation, so the result never lacks an array or a string
    // that the original has.
    bool ok = md.points && md.faces && (!(m->tex_u && m->tex_v) || (u && v)) &&
              (!m->normals_given || n) && (!h->texture || texture) && (!h->bump || bump);
    if (ok) {
        md.npoints = md.point_capacity = m->npoints;
        md.nfaces = md.face_capacity = m->nfaces;
        c = NewMeshObject(&md, &u, &v, m->normals_given ? &n : nullptr);
    }
    // Frees what was not handed over. The builder empties md and sets u, v and n to null for the
    // arrays it takes, so after success these calls have nothing left to release.
    FreePointArrays(&md);
    free(u);
    free(v);
    free(n);
    // The strings are attached only after the copy exists, so on failure they must be released
    // here.
    if (!c) {
        free(texture);
        free(bump);
        return nullptr;
    }
    HEADER* ch = &c->header;
    ch->layer = h->layer;
    ch->red = h->red;
    ch->green = h->green;
    ch->blue = h->blue;
    ch->shine = h->shine;
    c->points_on = m->points_on;
    ch->texture = texture;
    ch->bump = bump;
    ch->transparency = h->transparency;
    // Both meshes have the same point count and order, so the per-point state can be copied as
    // bytes.
    memcpy(c->point_selected, m->point_selected, np);
    memcpy(c->point_hidden, m->point_hidden, np);
    // Only the selection flag is carried over; the copy's other flags stay as the builder left
    // them.
    ch->flags |= h->flags & kHeaderSelected;
    return ch;
}

void ClearMeshDlist(HEADER* h, VIEWPORT* vp)
{
    MESHOBJ* m = AsMesh(h);
    if (!m) return;
    // Empties the contents but keeps the record for the next regeneration. Clearing the visible
    // flags as well stops region selection from matching old pixels.
    if (DLIST* d = FindDlist(m->dlists, vp)) ClearDlistContents(d);
    if (MESHSHOWN* s = FindShown(m, vp)) memset(s->visible, 0, (size_t)m->npoints);
}

uint8_t ClipBits(const VIEWPORT* vp, const double* xy)
{
    // One bit for each side of the clip box: 1 left, 2 right, 4 below the smaller y, 8 above the
    // larger y. For a box from (0,0) to (640,480), the point (-5,500) gets 1 | 8 = 9, and a point
    // on the border gets 0. If two ends share a bit, the whole line lies beyond that side.
    uint8_t code = 0;
    if (xy[0] < vp->clipbox[0]) code |= 1;
    if (xy[0] > vp->clipbox[2]) code |= 2;
    if (xy[1] < vp->clipbox[1]) code |= 4;
    if (xy[1] > vp->clipbox[3]) code |= 8;
    return code;
}

int RegenMeshDlist(HEADER* h, VIEWPORT* vp)
{
    MESHOBJ* m = AsMesh(h);
    if (!m || !vp) return 0;
    DLIST* d = FindOrNewDlist(&m->dlists, vp, m->nedges, m->npoints);
    MESHSHOWN* s = FindShown(m, vp);
    // A display list and its visible record must exist together. If the record cannot be made, the
    // list is freed too, and the failure message below covers both cases.
    if (d && !s) {
        s = AllocZero<MESHSHOWN>(1);
        uint8_t* visible = AllocZero<uint8_t>((size_t)m->npoints);
        if (!s || !visible) {
            free(s);
            free(visible);
            s = nullptr;
            FreeDlistForViewport(&m->dlists, vp);
            d = nullptr;
        } else {
            s->viewptr = vp;
            s->visible = visible;
            s->next = m->shown;
            m->shown = s;
        }
    }
    if (!d) {
        ConsolePrintf("Couldn't allocate a display list for a mesh object\n");
        return 0;
    }
    ClearDlistContents(d);
    memset(s->visible, 0, (size_t)m->npoints);
    // Room for every edge and point, whatever an earlier list shrank to.
    if ((d->maxlines < m->nedges && !GrowDlistLines(d, m->nedges - d->maxlines)) ||
        (d->maxpoints < m->npoints && !GrowDlistPoints(d, m->npoints - d->maxpoints))) {
        ConsolePrintf("Couldn't allocate a display list for a mesh object\n");
        return 0;
    }
    int where = ViewportBoxVisibility(vp, &m->box);
    // When the box test gives 2, or the layer is hidden, the list stays empty. That is still a
    // success, so the function returns 1.
    if (where != 2 && IsObjectVisible(h)) {
        uint8_t* code = m->outcodes;
        for (int i = 0; i < m->npoints; ++i) {
            DPOINT& p = d->points[i];
            p.x = p.y = 0;
            code[i] = 0;
            // A hidden point keeps its visible flag at 0, and the edge loop leaves out the edges
            // that touch it.
            if (m->point_hidden[i]) continue;
            // Every point is clipped, even of a box wholly in view: only a
            // pixel inside the clipbox becomes an integer.
            double xy[2];
            if (!ProjectPointToScreen(m->points + 3 * i, xy, vp)) {
                // Code 16 marks a point that has no projection. It is outside the four side bits,
                // so two such ends share it and their edge is dropped.
                code[i] = 16;
                continue;
            }
            code[i] = ClipBits(vp, xy);
            if (code[i]) continue;
            // Adding a half and taking the floor rounds to the nearest pixel: 10.4 becomes 10 and
            // 10.5 becomes 11.
            p.x = (int16_t)std::floor(xy[0] + 0.5);
            p.y = (int16_t)std::floor(xy[1] + 0.5);
            s->visible[i] = 1;
        }
        d->numpoints = m->npoints;
        for (int e = 0; e < m->nedges; ++e) {
            int a = m->edges[2 * e], b = m->edges[2 * e + 1];
            if (m->point_hidden[a] || m->point_hidden[b]) continue;
            // Codes 1 and 9 share bit 1, so the edge is dropped. Codes 1 and 2 share nothing; that
            // edge may cross the view, so it is projected again from its model coordinates, which
            // also serves ends that have no pixel.
            if (code[a] | code[b]) {
                if (code[a] & code[b]) continue;
                double seg[1][6];
                memcpy(seg[0], m->points + 3 * a, 3 * sizeof(double));
                memcpy(seg[0] + 3, m->points + 3 * b, 3 * sizeof(double));
                int n = 0;
                ProjectLinesToScreen(vp, seg, d->lines + d->numlines, 1, &n);
                // Adds what the projection produced, which may be nothing. The lines are counted
                // apart from the edges, so a dropped edge leaves no gap.
                d->numlines += n;
                continue;
            }
            const DPOINT &pa = d->points[a], &pb = d->points[b];
            DLINE line;
            // The end with the smaller y is stored first; with equal y, the edge's second point
            // comes first.
            if (pa.y < pb.y)
                line = {pa.x, pa.y, pb.x, pb.y};
            else
                line = {pb.x, pb.y, pa.x, pa.y};
            d->lines[d->numlines++] = line;
        }
    }
    // Markers can lie where no edge is drawn, so the bounds of the lines are not enough and the
    // rectangle covers the whole viewport.
    if (m->points_on && m->npoints > 0)
        d->rect = SRECT{0, 0, (int16_t)vp->Width, (int16_t)vp->Height, 1};
    else
        DlineBounds(d->lines, d->numlines, &d->rect);
    return 1;
}

int DrawMeshNormal(HEADER* h, VIEWPORT* vp, INTERRUPTFN)
{
    MESHOBJ* m = AsMesh(h);
    // Having nothing to draw counts as done and returns 1; 0 is returned when the viewport has no
    // list for this mesh.
    if (!vp || vp->disabled || !IsObjectVisible(h)) return 1;
    // A selected mesh with its points off is left to DrawMeshHighlighted. With points on it is
    // drawn here, selected or not, because the highlight then applies to single points.
    if (IsSelectedMesh(h) && !m->points_on) return 1;
    DLIST* d = FindDlist(m->dlists, vp);
    MESHSHOWN* s = FindShown(m, vp);
    if (!d || !s) return 0;
    SetRasterTarget(vp);
    SetRasterValue((uint8_t)ObjectColorIndex(h));
    for (int i = 0; i < d->numlines; ++i) RasterLine(&d->lines[i].x1);
    // Two passes, so that the raster value is set once for each and selected markers end up on top
    // of the others.
    if (m->points_on) {
        for (int i = 0; i < d->numpoints; ++i)
            if (s->visible[i] && !m->point_hidden[i] && !(m->point_selected[i] & 1))
                RasterMarker(&d->points[i].x);
        SetRasterValue((uint8_t)SelectIndex);
        for (int i = 0; i < d->numpoints; ++i)
            if (s->visible[i] && !m->point_hidden[i] && (m->point_selected[i] & 1))
                RasterMarker(&d->points[i].x);
    }
    return 1;
}

int DrawMeshHighlighted(HEADER* h, VIEWPORT* vp, INTERRUPTFN)
{
    MESHOBJ* m = AsMesh(h);
    // The counterpart of the test in DrawMeshNormal: of the two, only this one draws a selected
    // mesh with its points off.
    if (!vp || vp->disabled || !IsObjectVisible(h) || !IsSelectedMesh(h) || m->points_on) return 1;
    DLIST* d = FindDlist(m->dlists, vp);
    if (!d) return 0;
    SetRasterTarget(vp);
    SetRasterValue((uint8_t)SelectIndex);
    for (int i = 0; i < d->numlines; ++i) RasterLine(&d->lines[i].x1);
    return 1;
}

// The drag preview on the viewport's window.
int DrawMeshTransformed(HEADER* h, VIEWPORT* vp, INTERRUPTFN interrupt, POINTMAPFN map, void* data,
                        int, int)
{
    MESHOBJ* m = AsMesh(h);
    if (!vp) return 1;
    // Printed, every vertex and edge is drawn with the printer's pen.
    const bool on = m->points_on != 0 && !PrintingFlag;
    HPEN pen = nullptr;
    HPEN own = nullptr;
    // When printing, the pen already in the device context is used. SelectPen is shared and must
    // not be deleted, while an object pen is made here and remembered in own for deletion.
    if (PrintingFlag)
        pen = nullptr;
    else if (IsSelectedMesh(h) && !on)
        pen = SelectPen;
    else
        pen = own = CreateObjectPen(h);
    HGDIOBJ old_pen = pen ? SelectObject(vp->hdc, pen) : nullptr;
    uint8_t* sel = m->point_selected;
    // With points on, only edges with a selected end move. Bit 2 marks both ends of such an edge,
    // so the next loop can skip the remaining points. A selected point goes from 1 to 3 and its
    // unselected neighbour from 0 to 2. The test reads bit 1 only, so the mark does not spread
    // further.
    if (on)
        for (int e = 0; e < m->nedges; ++e) {
            int a = m->edges[2 * e], b = m->edges[2 * e + 1];
            if ((sel[a] & 1) || (sel[b] & 1)) sel[a] |= 2, sel[b] |= 2;
        }
    int result = 1;
    for (int i = 0; i < m->npoints && result; ++i) {
        // The interrupt is asked once for every 100 points, first at index 99. Stopping only
        // leaves the loop, so the marks and the pen are still restored below.
        if ((i + 1) % 100 == 0 && interrupt && interrupt()) {
            result = 0;
            break;
        }
        const double* p = m->points + 3 * i;
        double* w = m->work_points + 3 * i;
        if (!on) {
            if (map)
                map(p, w, data);
            else
                memcpy(w, p, 3 * sizeof(double));
        } else {
            if (!(sel[i] & 2)) continue;
            // Selected points are mapped; marked neighbours keep their place, so the preview shows
            // the edges stretching.
            if ((sel[i] & 1) && map)
                map(p, w, data);
            else
                memcpy(w, p, 3 * sizeof(double));
        }
        m->outcodes[i] = 0;
        double xy[2];
        if (!ProjectPointToPixel(w, xy, vp)) {
            // screen_xy is not filled for this point. The nonzero code keeps the edge loop from
            // reading it.
            m->outcodes[i] = 16;
            continue;
        }
        m->screen_xy[2 * i] = xy[0];
        m->screen_xy[2 * i + 1] = xy[1];
        m->outcodes[i] = ClipBits(vp, xy);
    }
    for (int e = 0; e < m->nedges && result; ++e) {
        if ((e + 1) % 100 == 0 && interrupt && interrupt()) {
            result = 0;
            break;
        }
        int a = m->edges[2 * e], b = m->edges[2 * e + 1];
        if (on && !(sel[a] & 1) && !(sel[b] & 1)) continue;
        uint8_t ca = m->outcodes[a], cb = m->outcodes[b];
        if (ca & cb) continue;
        // At least one end is off the view or has no pixel, so the edge goes to DrawLine as two
        // mapped model points instead of rounded pixels.
        if (ca | cb) {
            double seg[6];
            memcpy(seg, m->work_points + 3 * a, 3 * sizeof(double));
            memcpy(seg + 3, m->work_points + 3 * b, 3 * sizeof(double));
            DrawLine(vp, seg, 2);
            continue;
        }
        DrawGdiLine(vp, (int)std::floor(m->screen_xy[2 * a] + 0.5),
                    (int)std::floor(m->screen_xy[2 * a + 1] + 0.5),
                    (int)std::floor(m->screen_xy[2 * b] + 0.5),
                    (int)std::floor(m->screen_xy[2 * b + 1] + 0.5));
    }
    // Takes off the temporary mark, also after an interrupt. Left in place, it would show up in
    // the selection bytes that MeshGetPoints hands out.
    if (on)
        for (int i = 0; i < m->npoints; ++i) sel[i] &= (uint8_t)~2;
    // The old pen goes back first, because a pen must not be deleted while it is selected into a
    // device context.
    if (old_pen) SelectObject(vp->hdc, old_pen);
    if (own) DeleteObject(own);
    return result;
}

int SelectMeshInRegion(HEADER* h, VIEWPORT* vp, void* region, const double* min, const double* max,
                       int paint)
{
    MESHOBJ* m = AsMesh(h);
    DLIST* d = FindDlist(m->dlists, vp);
    MESHSHOWN* s = FindShown(m, vp);
    if (!d || !s) {
        ConsolePrintf("Couldn't get a dlist for selectrgn on a mesh object\n");
        return 0;
    }
    // The limits are cut to whole pixels, and the test below includes the borders. A null region
    // leaves the rectangle as the only test.
    const int x0 = (int)min[0], y0 = (int)min[1], x1 = (int)max[0], y1 = (int)max[1];
    int counted = 0;
    for (int i = 0; i < d->numpoints && i < m->npoints; ++i) {
        // Points outside the view were stored as (0,0); without the visible test, a rectangle over
        // that corner would catch them.
        if (m->point_hidden[i] || !s->visible[i]) continue;
        int x = d->points[i].x, y = d->points[i].y;
        if (x < x0 || x > x1 || y < y0 || y > y1) continue;
        if (region && !PtInRegion(static_cast<HRGN>(region), x, y)) continue;
        ++counted;
        // Adds to the point selection; points selected earlier stay selected.
        if (m->points_on) m->point_selected[i] |= 1;
    }
    if (!counted) return 0;
    // With points on, the object's own selection flag is not touched and the selected points are
    // the result. Otherwise one point inside selects the whole mesh.
    if (m->points_on) {
        if (paint) PaintObject(h);
        return 1;
    }
    return SelectedInRegion(h, paint);
}

int MeshBoxSlot(HEADER* h, BBOX* box)
{
    *box = AsMesh(h)->box;
    return 1;
}

int MeshScreenRect(HEADER* h, VIEWPORT* vp, double* rect)
{
    MESHOBJ* m = AsMesh(h);
    if (!DlistScreenRect(vp ? FindDlist(m->dlists, vp) : nullptr, rect)) return 0;
    if (m->points_on) {
        // Room for the shown vertices' boxes.
        rect[0] -= 3, rect[1] -= 3, rect[2] += 3, rect[3] += 3;
        // The added margin may reach past the viewport's border, so the rectangle is limited
        // again.
        ClampToViewport(vp, rect);
    }
    return 1;
}

int CanTransformMesh(HEADER* h, POINTMAPFN, void*, int)
{
    MESHOBJ* m = AsMesh(h);
    // With points on, a transform needs at least one selected point; with points off, the whole
    // mesh moves.
    if (!m->points_on) return 1;
    for (int i = 0; i < m->npoints; ++i)
        if (m->point_selected[i] & 1) return 1;
    return 0;
}

void RecomputeNormals(MESHOBJ* m)
{
    // Face normals come first, as the vertex normals are summed from them. Vertex normals that
    // were supplied are kept.
    ComputeMeshFaceNormals(m->nfaces, m->points, m->faces, m->face_normals);
    if (!m->normals_given)
        ComputeMeshVertexNormals(m->npoints, m->nfaces, m->faces, m->face_normals,
                                 m->vertex_normals);
}

int TransformMesh(HEADER* h, POINTMAPFN map, void* data, int, int mirrored)
{
    MESHOBJ* m = AsMesh(h);
    const bool on = m->points_on != 0;
    // Points are on but none is selected: reported as success with the mesh unchanged.
    if (on && !CanTransformMesh(h, map, data, 0)) return 1;
    for (int i = 0; i < m->npoints; ++i) {
        if (on && !(m->point_selected[i] & 1)) continue;
        double* p = m->points + 3 * i;
        if (!map) continue;
        // A supplied normal is carried along by mapping both the point and the tip of its normal
        // and taking the difference. A move by (5,0,0) shifts both and leaves the normal alone; a
        // scale by 2 doubles the difference, which Unit brings back to length 1. The tip is taken
        // from p before p is overwritten.
        if (m->normals_given) {
            double* n = m->vertex_normals + 3 * i;
            double tip[3] = {p[0] + n[0], p[1] + n[1], p[2] + n[2]};
            double mp[3], mt[3];
            map(p, mp, data);
            map(tip, mt, data);
            VectorBetween(mp, mt, n);
            Unit(n);
            memcpy(p, mp, sizeof mp);
        } else {
            double mp[3];
            map(p, mp, data);
            memcpy(p, mp, sizeof mp);
        }
    }
    // The mapped tips already give the mirrored normals: they are not
    // negated again, which would turn them inward.
    if (mirrored && !on)
        for (int f = 0; f < m->nfaces; ++f) std::swap(m->faces[3 * f + 1], m->faces[3 * f + 2]);
    // Comes after the corner swap, because a face normal's direction follows the order of the
    // corners. The edge list needs no rebuilding, since swapping two corners leaves the same pairs
    // of points joined.
    RecomputeNormals(m);
    MeshBox(m);
    return 1;
}

int MeshPlane(HEADER*, CPLANE* plane)
{
    *plane = DefaultCplane;
    return 1;
}

int MeshRenderMesh(HEADER* h, void* out)
{
    MESHOBJ* m = AsMesh(h);
    // Hands out the mesh's own arrays without copying. The receiver must not free them or keep
    // them beyond the mesh's life; the texture pointers are null on a mesh without them.
    auto* r = static_cast<RENDERMESH*>(out);
    r->points = m->points;
    r->faces = m->faces;
    r->npoints = m->npoints;
    r->nfaces = m->nfaces;
    r->face_normals = m->face_normals;
    r->vertex_normals = m->vertex_normals;
    r->tex_u = m->tex_u;
    r->tex_v = m->tex_v;
    return 1;
}

int MeshPointsOn(HEADER* h)
{
    AsMesh(h)->points_on = 1;
    return 1;
}

int MeshPointsOff(HEADER* h)
{
    AsMesh(h)->points_on = 0;
    // The object leaves the selection along with its point display, while the selection bytes of
    // the points are kept.
    h->flags &= ~kHeaderSelected;
    return 1;
}

int MeshPointsAreOn(HEADER* h)
{
    return h && AsMesh(h)->points_on != 0;
}

int MeshGetPoints(HEADER* h, double** points, uint8_t** selected, int* count)
{
    MESHOBJ* m = AsMesh(h);
    *points = nullptr;
    *selected = nullptr;
    *count = 0;
    // Returns 0 with points off or without memory, and 1 with null arrays when every point is
    // hidden.
    if (!m->points_on) return 0;
    int n = 0;
    for (int i = 0; i < m->npoints; ++i)
        if (!m->point_hidden[i]) ++n;
    if (n == 0) return 1;
    double* p = Alloc<double>(3 * (size_t)n);
    uint8_t* s = Alloc<uint8_t>((size_t)n);
    if (!p || !s) {
        free(p);
        free(s);
        return 0;
    }
    // Hidden points are left out and the rest closes up. With four points and point 1 hidden,
    // entries 0, 1 and 2 stand for points 0, 2 and 3.
    for (int i = 0, k = 0; i < m->npoints; ++i) {
        if (m->point_hidden[i]) continue;
        memcpy(p + 3 * k, m->points + 3 * i, 3 * sizeof(double));
        s[k++] = m->point_selected[i];
    }
    *points = p;
    *selected = s;
    *count = n;
    return 1;
}

// Only the selection comes back: the positions handed out are not read.
int MeshPutPoints(HEADER* h, double** points, uint8_t** selected, int* count)
{
    MESHOBJ* m = AsMesh(h);
    free(*points);
    *points = nullptr;
    // Skips hidden points as MeshGetPoints did, so the set of hidden points must not change
    // between the two calls. The test of k against the count stops a short array from being read
    // past its end.
    if (*selected)
        for (int i = 0, k = 0; i < m->npoints && k < *count; ++i)
            if (!m->point_hidden[i]) m->point_selected[i] = (*selected)[k++];
    free(*selected);
    *selected = nullptr;
    *count = 0;
    return 1;
}

int UnselectMesh(HEADER* h)
{
    MESHOBJ* m = AsMesh(h);
    // With points on, only the point selection is cleared and the object's flag stays.
    if (!m->points_on) return UnselectFlag(h);
    memset(m->point_selected, 0, (size_t)m->npoints);
    return 1;
}

int PickMesh(HEADER* h, VIEWPORT* vp, const double* point, double radius, double* distance)
{
    // Without a viewport the list is null, and PickDistance's result is left to PickDlistLines.
    DLIST* d = vp ? FindDlist(AsMesh(h)->dlists, vp) : nullptr;
    return PickDlistLines(h, vp, d, point, radius, distance);
}

int MeshInRect(HEADER* h, VIEWPORT* vp, const double* min, const double* max)
{
    DLIST* d = vp ? FindDlist(AsMesh(h)->dlists, vp) : nullptr;
    if (!d) {
        ConsolePrintf("Couldn't find a dlist for selectrect on a mesh\n");
        return 0;
    }
    return DlistCrossesRect(d, min, max);
}

// ------------------------------------------------------------- little-endian bytes

void PutLE32(uint8_t* b, uint32_t v)
{
    // Lowest byte first on any machine: 258 becomes 2, 1, 0, 0.
    for (int k = 0; k < 4; ++k) b[k] = (uint8_t)(v >> (8 * k));
}

uint32_t GetLE32(const uint8_t* b)
{
    // Each byte is widened to unsigned before the shift; as a signed int, a top byte of 128 or
    // more would overflow.
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

void PutDoubles(uint8_t* b, const double* d, size_t n)
{
    for (size_t i = 0; i < n; ++i) PutChunkDouble(b + 8 * i, d[i]);
}

void GetDoubles(const uint8_t* b, double* d, size_t n)
{
    for (size_t i = 0; i < n; ++i) d[i] = GetChunkDouble(b + 8 * i);
}

bool AllFinite(const double* d, size_t n)
{
    // Also false for NaN. Both mesh readers use it to refuse damaged coordinates.
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(d[i])) return false;
    return true;
}

}  // namespace

// ------------------------------------------------------------- builders

int InitMeshData(MESHDATA* md, int n)
{
    if (!md) return 0;
    // The fields are cleared before n is checked, so after a failure md is empty and can still be
    // passed to FreePointArrays.
    md->points = nullptr;
    md->faces = nullptr;
    md->npoints = md->nfaces = 0;
    md->point_capacity = md->face_capacity = 0;
    if (n < 0) return 0;
    md->points = Alloc<double>(3 * (size_t)n);
    md->faces = Alloc<int32_t>(3 * (size_t)n);
    if (!md->points || !md->faces) {
        free(md->points);
        free(md->faces);
        md->points = nullptr;
        md->faces = nullptr;
        return 0;
    }
    // One n serves as the room for points and for triangles; either can be grown later on its own.
    md->point_capacity = md->face_capacity = n;
    return 1;
}

int GrowMeshPoints(MESHDATA* md, int k)
{
    // Written as a subtraction so that the test itself cannot overflow. The capacity changes only
    // after the array has grown, so a failure leaves md usable.
    if (!md || k < 0 || md->point_capacity > INT32_MAX - k) return 0;
    if (!Resize(&md->points, 3 * (size_t)(md->point_capacity + k))) return 0;
    md->point_capacity += k;
    return 1;
}

int GrowMeshFaces(MESHDATA* md, int k)
{
    if (!md || k < 0 || md->face_capacity > INT32_MAX - k) return 0;
    if (!Resize(&md->faces, 3 * (size_t)(md->face_capacity + k))) return 0;
    md->face_capacity += k;
    return 1;
}

int ShrinkMeshPoints(MESHDATA* md)
{
    if (!md || !md->points) return 0;
    // Nothing to do when the capacity already fits. A count of 0 keeps a one-element block, so the
    // array pointer stays non-null.
    if (md->point_capacity == md->npoints) return 1;
    if (!Resize(&md->points, 3 * (size_t)md->npoints)) return 0;
    md->point_capacity = md->npoints;
    return 1;
}

int ShrinkMeshFaces(MESHDATA* md)
{
    if (!md || !md->faces) return 0;
    if (md->face_capacity == md->nfaces) return 1;
    if (!Resize(&md->faces, 3 * (size_t)md->nfaces)) return 0;
    md->face_capacity = md->nfaces;
    return 1;
}

int ShrinkMeshData(MESHDATA* md)
{
    // Both are tried before the results are combined, so a failure with the points does not keep
    // the triangles from shrinking.
    int a = ShrinkMeshPoints(md);
    int b = ShrinkMeshFaces(md);
    return a && b;
}

int AddMeshPoint(MESHDATA* md, const double* point)
{
    if (!md || !md->points) return 0;
    // Grows while there are still two free places: with a capacity of 1000, the call at 998 points
    // raises it to 2000. The point passed in must not lie inside md->points, since growing may
    // move that array before the copy.
    if (md->point_capacity - md->npoints <= 2 && !GrowMeshPoints(md, kMeshGrowth)) return 0;
    memcpy(md->points + 3 * (size_t)md->npoints, point, 3 * sizeof(double));
    ++md->npoints;
    return 1;
}

int AddMeshFace(MESHDATA* md, const int32_t* face)
{
    if (!md || !md->faces) return 0;
    if (md->face_capacity - md->nfaces <= 2 && !GrowMeshFaces(md, kMeshGrowth)) return 0;
    // The indexes are not checked here; MakeMeshObject checks them against the final point count,
    // so triangles may be added before their points.
    memcpy(md->faces + 3 * (size_t)md->nfaces, face, 3 * sizeof(int32_t));
    ++md->nfaces;
    return 1;
}

void FreeMeshData(MESHDATA* md)
{
    if (!md) return;
    FreePointArrays(md);
    // Frees the structure as well, so md must come from the heap, as the result of CompactMeshData
    // does. A MESHDATA on the stack is emptied with FreePointArrays alone.
    free(md);
}

// ------------------------------------------------------------- normals and edges

// core's IsZeroVector, inline where a million triangles call it.
static bool ZeroMeshVector(const double* v)
{
    // Each coordinate is compared on its own, not the length of the vector.
    return std::fabs(v[0]) < kZeroCoordinate && std::fabs(v[1]) < kZeroCoordinate &&
           std::fabs(v[2]) < kZeroCoordinate;
}

void ComputeMeshFaceNormals(int nfaces, const double* points, const int32_t* faces, double* out)
{
    for (int f = 0; f < nfaces; ++f) {
        const int32_t* t = faces + 3 * f;
        double* n = out + 3 * f;
        const double *p0 = points + 3 * t[0], *p1 = points + 3 * t[1], *p2 = points + 3 * t[2];
        double e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        double e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        n[0] = n[1] = n[2] = 0;
        // Two corners at the same place span no plane, so the triangle keeps a zero normal, which
        // the vertex sums and BreakMeshAtAngle can leave out.
        if (ZeroMeshVector(e1) || ZeroMeshVector(e2)) continue;
        // With edges of length 1, the cross product measures only the angle between them, so a
        // small triangle is not mistaken for a flat one. For (0,0,0), (2,0,0), (0,3,0) the edges
        // become (1,0,0) and (0,1,0), and the normal is (0,0,1).
        Unit(e1);
        Unit(e2);
        n[0] = e1[1] * e2[2] - e1[2] * e2[1];
        n[1] = e1[2] * e2[0] - e1[0] * e2[2];
        n[2] = e1[0] * e2[1] - e1[1] * e2[0];
        // Parallel edges mean three corners on one line; the normal is then set to exactly zero.
        if (ZeroMeshVector(n))
            n[0] = n[1] = n[2] = 0;
        else
            Unit(n);
    }
}

void ComputeMeshVertexNormals(int npoints, int nfaces, const int32_t* faces,
                              const double* face_normals, double* out)
{
    // The sums start from zero, and a point that no triangle uses keeps a zero normal.
    memset(out, 0, sizeof(double) * 3 * (size_t)npoints);
    for (int f = 0; f < nfaces; ++f)
        for (int k = 0; k < 3; ++k) {
            // Each triangle counts the same whatever its size, as its normal has length 1. A point
            // shared by normals (0,0,1) and (1,0,0) sums to (1,0,1), which is scaled to about
            // (0.707,0,0.707).
            double* n = out + 3 * faces[3 * f + k];
            for (int c = 0; c < 3; ++c) n[c] += face_normals[3 * f + c];
        }
    for (int i = 0; i < npoints; ++i)
        if (!IsZeroVector(out + 3 * i)) Unit(out + 3 * i);
}

int BuildMeshEdges(MESHOBJ* m)
{
    // No more edges than three for each triangle can occur, so the work arrays need not grow.
    const size_t most = 3 * (size_t)m->nfaces;
    int32_t* head = Alloc<int32_t>((size_t)m->npoints);
    int32_t* tail = Alloc<int32_t>((size_t)m->npoints);
    int32_t* next = Alloc<int32_t>(most);
    int32_t* to = Alloc<int32_t>(most);
    int32_t* edges = nullptr;
    int ok = 0;
    if (head && tail && next && to) {
        for (int i = 0; i < m->npoints; ++i) head[i] = tail[i] = -1;
        int count = 0;
        // The edges found so far form one linked list for each start point: head and tail hold its
        // first and last entry, next the links and to the end points. Only the list of a is
        // searched, not all edges.
        auto listed = [&](int a, int b) {
            for (int k = head[a]; k >= 0; k = next[k])
                if (to[k] == b) return true;
            return false;
        };
        for (int f = 0; f < m->nfaces; ++f) {
            const int32_t* t = m->faces + 3 * f;
            for (int k = 0; k < 3; ++k) {
                int a = t[k], b = t[(k + 1) % 3];
                // Looks in both directions, since neighbouring triangles usually run along a
                // shared edge in opposite ways. Triangles 0,1,2 and 0,2,3 share 0-2: the second
                // finds it listed as 2-0, and five edges remain instead of six.
                if (listed(a, b) || listed(b, a)) continue;
                to[count] = b;
                next[count] = -1;
                // Appending at the tail keeps each point's edges in the order they were found.
                if (tail[a] < 0)
                    head[a] = count;
                else
                    next[tail[a]] = count;
                tail[a] = count;
                ++count;
            }
        }
        edges = Alloc<int32_t>(2 * (size_t)count);
        if (edges) {
            int e = 0;
            for (int a = 0; a < m->npoints; ++a)
                for (int k = head[a]; k >= 0; k = next[k]) {
                    edges[2 * e] = a;
                    edges[2 * e + 1] = to[k];
                    ++e;
                }
            // The old edges are given up only when the new array is complete, so a failure leaves
            // the mesh's edge list as it was.
            free(m->edges);
            m->edges = edges;
            m->nedges = count;
            ok = 1;
        }
    }
    free(head);
    free(tail);
    free(next);
    free(to);
    return ok;
}

// ------------------------------------------------------------- mesh objects

MESHOBJ* AsMesh(HEADER* h)
{
    // The class index decides whether the cast is allowed; another kind of object, or null, gives
    // null. The cast relies on the header being at the start of MESHOBJ.
    if (!h || MeshClassIndex < 0 || h->class_index != MeshClassIndex) return nullptr;
    return reinterpret_cast<MESHOBJ*>(h);
}

MESHOBJ* MakeMeshObject(MESHDATA* md)
{
    if (!md || md->npoints <= 0 || md->nfaces <= 0 || !md->points || !md->faces) return nullptr;
    if (MeshClassIndex < 0) return nullptr;
    for (int f = 0; f < md->nfaces; ++f)
        for (int k = 0; k < 3; ++k) {
            // The code that builds edges and normals, draws and exports uses these indexes without
            // looking again, so one bad index refuses the whole mesh. At this stage md still owns
            // its arrays.
            int32_t i = md->faces[3 * f + k];
            if (i < 0 || i >= md->npoints) {
                ConsolePrintf("face index %d out of bounds: max = %d\n", i, md->npoints);
                return nullptr;
            }
        }
    auto* m = AllocZero<MESHOBJ>(1);
    if (!m) {
        FreePointArrays(md);
        return nullptr;
    }
    // From here the mesh owns the arrays. md is emptied so that the caller can run FreePointArrays
    // on it whether the call succeeded or failed, without freeing them twice.
    m->points = md->points;
    m->faces = md->faces;
    m->npoints = md->npoints;
    m->nfaces = md->nfaces;
    md->points = nullptr;
    md->faces = nullptr;
    md->npoints = md->nfaces = md->point_capacity = md->face_capacity = 0;
    const size_t np = (size_t)m->npoints, nf = (size_t)m->nfaces;
    m->screen_xy = Alloc<double>(2 * np);
    m->outcodes = AllocZero<uint8_t>(np);
    m->work_points = Alloc<double>(3 * np);
    m->face_normals = Alloc<double>(3 * nf);
    m->vertex_normals = Alloc<double>(3 * np);
    m->point_selected = AllocZero<uint8_t>(np);
    m->point_hidden = AllocZero<uint8_t>(np);
    if (!m->screen_xy || !m->outcodes || !m->work_points || !m->face_normals ||
        !m->vertex_normals || !m->point_selected || !m->point_hidden || !BuildMeshEdges(m)) {
        // Releases the arrays taken from md too, so a caller cannot try again with the same data.
        DestroyMesh(m);
        return nullptr;
    }
    RecomputeNormals(m);
    MeshBox(m);
    HEADER* h = &m->header;
    h->class_index = (int16_t)MeshClassIndex;
    // A new mesh starts white on the current layer; CopyMesh and the file reader overwrite this
    // afterwards.
    h->layer = CurrentLayer;
    h->red = h->green = h->blue = 255;
    return m;
}

MESHOBJ* NewMeshObject(MESHDATA* md, double** u, double** v, double** normals)
{
    if (!md || md->npoints <= 0 || md->nfaces <= 0) return nullptr;
    MESHOBJ* m = MakeMeshObject(md);
    if (!m) return nullptr;
    // Taken only as a pair, each with one value per point. Pointers that were taken are set to
    // null, and the caller must free any that are still set.
    if (u && v && *u && *v) {
        m->tex_u = *u;
        m->tex_v = *v;
        *u = *v = nullptr;
    }
    if (normals && *normals) {
        // The computed normals give way to the supplied ones, and normals_given keeps
        // RecomputeNormals from overwriting them later.
        free(m->vertex_normals);
        m->vertex_normals = *normals;
        *normals = nullptr;
        m->normals_given = 1;
    }
    return m;
}

MESHDATA* CompactMeshData(const MESHDATA* md)
{
    if (!md || md->npoints <= 0 || md->nfaces <= 0) return nullptr;
    int32_t* map = Alloc<int32_t>((size_t)md->npoints);
    if (!map) return nullptr;
    for (int i = 0; i < md->npoints; ++i) map[i] = -1;
    // First pass: points in use change from -1 to 0. The next loop turns these marks into new
    // indexes in the old order. With five points of which 0, 2 and 4 are used, map becomes 0, -1,
    // 1, -1, 2. The indexes must already be in range.
    for (int k = 0; k < 3 * md->nfaces; ++k) map[md->faces[k]] = 0;
    int used = 0;
    for (int i = 0; i < md->npoints; ++i)
        if (map[i] == 0) map[i] = used++;
    MESHDATA* out = nullptr;
    // InitMeshData with 0 sets the fields and makes minimal arrays, which are replaced at once by
    // arrays of the exact sizes.
    if (used > 0 && (out = AllocZero<MESHDATA>(1)) && InitMeshData(out, 0)) {
        free(out->points);
        free(out->faces);
        out->points = Alloc<double>(3 * (size_t)used);
        out->faces = Alloc<int32_t>(3 * (size_t)md->nfaces);
        if (out->points && out->faces) {
            for (int i = 0; i < md->npoints; ++i)
                if (map[i] >= 0)
                    memcpy(out->points + 3 * map[i], md->points + 3 * i, 3 * sizeof(double));
            for (int k = 0; k < 3 * md->nfaces; ++k) out->faces[k] = map[md->faces[k]];
            out->npoints = out->point_capacity = used;
            out->nfaces = out->face_capacity = md->nfaces;
        } else {
            FreeMeshData(out);
            out = nullptr;
        }
    } else if (out) {
        // Reached when the structure was allocated but InitMeshData failed; that call has already
        // released its arrays.
        free(out);
        out = nullptr;
    }
    free(map);
    return out;
}

MESHDATA* BreakMeshAtAngle(const MESHDATA* md, double angle)
{
    // Gives a new mesh and leaves md alone; the angle is in radians. Triangles meeting at a sharp
    // crease get separate points there, so that each side has its own normal. A cube cut at 60
    // degrees goes from 8 points to 24, four for each of its six sides.
    if (!md || md->npoints <= 0 || md->nfaces <= 0) return nullptr;
    const int nf = md->nfaces, nc = 3 * nf;
    MESHDATA corners{};
    corners.points = Alloc<double>(3 * (size_t)nc);
    corners.faces = Alloc<int32_t>((size_t)nc);
    double* fn = Alloc<double>(3 * (size_t)nf);
    double* cn = AllocZero<double>(3 * (size_t)nc);
    // One entry more than there are points, so that first[v + 1] is valid for the last point too.
    int32_t* first = Alloc<int32_t>((size_t)md->npoints + 1);
    int32_t* users = Alloc<int32_t>((size_t)nc);
    int32_t* rep = Alloc<int32_t>((size_t)nc);
    int32_t* order = Alloc<int32_t>((size_t)nc);
    MESHDATA* out = nullptr;
    if (corners.points && corners.faces && fn && cn && first && users && rep && order) {
        // Every triangle its own three corners.
        for (int c = 0; c < nc; ++c) {
            memcpy(corners.points + 3 * c, md->points + 3 * md->faces[c], 3 * sizeof(double));
            corners.faces[c] = c;
        }
        corners.npoints = corners.point_capacity = nc;
        corners.nfaces = corners.face_capacity = nf;
        ComputeMeshFaceNormals(nf, md->points, md->faces, fn);
        // The triangles of each vertex, in triangle order (a counting sort).
        for (int i = 0; i <= md->npoints; ++i) first[i] = 0;
        for (int c = 0; c < nc; ++c) ++first[md->faces[c] + 1];
        // Turns the counts into start positions. If three points have 2, 1 and 3 corners, first
        // becomes 0, 2, 3, 6, and point v owns the places from first[v] up to, but not including,
        // first[v + 1].
        for (int i = 0; i < md->npoints; ++i) first[i + 1] += first[i];
        {
            // The filling advances these positions, so it works on a copy and first stays valid
            // for the loop below.
            std::vector<int32_t> fill(first, first + md->npoints);
            for (int c = 0; c < nc; ++c) users[fill[md->faces[c]]++] = c / 3;
        }
        // Each corner's normal: the triangles at its vertex within the angle.
        const double limit = std::cos(angle);
        for (int c = 0; c < nc; ++c) {
            const int v = md->faces[c], h = c / 3;
            double* n = cn + 3 * c;
            for (int k = first[v]; k < first[v + 1]; ++k) {
                const double* nfv = fn + 3 * users[k];
                // Compares with the corner's own triangle, not with the sum so far, so the order
                // of the triangles does not decide which ones are let in.
                if (IsZeroVector(nfv) || !(DotClamped(nfv, fn + 3 * h) > limit)) continue;
                n[0] += nfv[0], n[1] += nfv[1], n[2] += nfv[2];
            }
            NormalizeOrZero(n);
        }
        // Merging: each unmerged corner, in index order, takes every later
        // unmerged corner with its position and normal.  The candidates are
        // found through the corners sorted by x instead of comparing all
        // pairs; the tolerance window is wider than the equality test.
        for (int c = 0; c < nc; ++c) rep[c] = -1, order[c] = c;
        const double* P = corners.points;
        // Equal x values are ordered by index, which makes the order definite and independent of
        // the sort's inner workings.
        std::sort(order, order + nc, [P](int a, int b) {
            return P[3 * a] < P[3 * b] || (P[3 * a] == P[3 * b] && a < b);
        });
        for (int c = 0; c < nc; ++c) {
            if (rep[c] >= 0) continue;
            rep[c] = c;
            const double* nc_ = cn + 3 * c;
            // A corner without a usable normal stands for itself and takes no others.
            if (IsZeroVector(nc_)) continue;
            const double x = P[3 * c];
            // The search starts a little below x, since a matching corner may have a slightly
            // smaller x. The loop below ends once x is passed by the same margin.
            int lo = (int)(std::lower_bound(order, order + nc, x - 2e-10,
                                            [P](int a, double value) { return P[3 * a] < value; }) -
                           order);
            for (int k = lo; k < nc && P[3 * order[k]] <= x + 2e-10; ++k) {
                const int j = order[k];
                // Earlier corners have had their turn, and merged ones already belong to another.
                // So rep names the lowest corner of a group, and that corner represents itself.
                if (j <= c || rep[j] >= 0) continue;
                if (IsZeroVector(cn + 3 * j)) continue;
                // The normals must agree as well as the positions; this is what keeps the two
                // sides of a crease apart.
                if (PointsEqual(P + 3 * j, P + 3 * c) && PointsEqual(cn + 3 * j, nc_)) rep[j] = c;
            }
        }
        // The triangles now name the representatives. Merged corners are no longer used, and
        // CompactMeshData drops them and numbers the rest anew.
        for (int c = 0; c < nc; ++c) corners.faces[c] = rep[c];
        out = CompactMeshData(&corners);
    }
    FreePointArrays(&corners);
    free(fn);
    free(cn);
    free(first);
    free(users);
    free(rep);
    free(order);
    return out;
}

// ------------------------------------------------------------- scene chunk

int MeshToSceneChunk(HEADER* h, void** block, long* size)
{
    *block = nullptr;
    *size = 0;
    MESHOBJ* m = AsMesh(h);
    if (!m) return 0;
    // Two counts of 4 bytes, 24 bytes for each point and 12 for each triangle: 4 points and 2
    // triangles take 8 + 96 + 24 = 128 bytes. The sum is made in 64 bits, so that the limit test
    // sees the true size.
    const long long bytes = 8 + 24LL * m->npoints + 12LL * m->nfaces;
    if (bytes > INT32_MAX) return 0;
    auto* b = Alloc<uint8_t>((size_t)bytes);
    if (!b) return 0;
    PutLE32(b, (uint32_t)m->npoints);
    PutLE32(b + 4, (uint32_t)m->nfaces);
    // Only the shape is stored; layer, colours, textures and supplied normals are not part of this
    // block.
    PutDoubles(b + 8, m->points, 3 * (size_t)m->npoints);
    uint8_t* f = b + 8 + 24 * (size_t)m->npoints;
    for (size_t k = 0; k < 3 * (size_t)m->nfaces; ++k) PutLE32(f + 4 * k, (uint32_t)m->faces[k]);
    ConsolePrintf("called mesh->makechunk() pts %d faces %d chunksize %d\n", m->npoints, m->nfaces,
                  (int)bytes);
    *block = b;
    *size = (long)bytes;
    return 1;
}

HEADER* MeshFromSceneChunk(void* chunk)
{
    const CHUNK* c = static_cast<const CHUNK*>(chunk);
    if (!c || c->chunksize < 8 || !c->data) {
        ConsolePrintf("mesh chunk is empty\n");
        return nullptr;
    }
    const auto* b = static_cast<const uint8_t*>(c->data);
    const int32_t np = (int32_t)GetLE32(b), nf = (int32_t)GetLE32(b + 4);
    // An empty mesh is reported and skipped, because MakeMeshObject needs at least one point and
    // one triangle.
    if (np == 0 || nf == 0) {
        ConsolePrintf("found an empty mesh.. not parsing\n");
        return nullptr;
    }
    const long long want = 8 + 24LL * np + 12LL * nf;
    // The size must match the counts exactly and the counts must not be negative. This comes
    // before the allocations, so a damaged count cannot size an array or cause a read past the
    // data.
    if (np < 0 || nf < 0 || want != (long long)c->chunksize) {
        ConsolePrintf("error - incorrect chunksize for a mesh entity:\n");
        ConsolePrintf("pts = %d faces = %d chunksize = %lld ch->chunksize = %d\n", np, nf, want,
                      (int)c->chunksize);
        return nullptr;
    }
    MESHDATA md{};
    md.points = Alloc<double>(3 * (size_t)np);
    md.faces = Alloc<int32_t>(3 * (size_t)nf);
    if (!md.points || !md.faces) {
        FreePointArrays(&md);
        ConsolePrintf("Not enough memory to parse chunk\n");
        return nullptr;
    }
    GetDoubles(b + 8, md.points, 3 * (size_t)np);
    if (!AllFinite(md.points, 3 * (size_t)np)) {
        FreePointArrays(&md);
        ConsolePrintf("error - a mesh point that is not finite\n");
        return nullptr;
    }
    const uint8_t* f = b + 8 + 24 * (size_t)np;
    // The indexes are taken as they come; MakeMeshObject refuses the mesh if one is out of range.
    for (size_t k = 0; k < 3 * (size_t)nf; ++k) md.faces[k] = (int32_t)GetLE32(f + 4 * k);
    md.npoints = md.point_capacity = np;
    md.nfaces = md.face_capacity = nf;
    MESHOBJ* m = MakeMeshObject(&md);
    // Has nothing left to release after a success, and frees the arrays when the indexes were
    // refused.
    FreePointArrays(&md);
    return m ? &m->header : nullptr;
}

// ------------------------------------------------------------- native model file

namespace {

int WriteDoubles(const double* d, size_t n, GK_IO_HEADER* h)
{
    // The values are turned into bytes in one buffer first, so the file does not depend on the
    // machine's byte order.
    std::vector<uint8_t> b(8 * n);
    PutDoubles(b.data(), d, n);
    return GK_IO_WriteByte((int)b.size(), b.data(), h);
}

// Reads through a small buffer, so that a count no larger than the chunk
// claims costs no second copy of the array.
constexpr size_t kReadBlock = 4096;

// Every double of a mesh is a coordinate, a normal or a texture parameter:
// one that is not finite is damage.
int ReadDoubles(double* d, size_t n, GK_IO_HEADER* h)
{
    uint8_t b[8 * kReadBlock];
    for (size_t done = 0; done < n;) {
        // Full blocks first, then the rest: 10000 values are read as 4096, 4096 and 1808.
        const size_t k = std::min(kReadBlock, n - done);
        int rc = GK_IO_ReadByte((int)(8 * k), b, h);
        if (rc != GK_SUCCESS) return rc;
        GetDoubles(b, d + done, k);
        if (!AllFinite(d + done, k)) return GK_UNEXPECTED_VALUE;
        done += k;
    }
    return GK_SUCCESS;
}

int ReadInts(int32_t* v, size_t n, GK_IO_HEADER* h)
{
    uint8_t b[4 * kReadBlock];
    for (size_t done = 0; done < n;) {
        const size_t k = std::min(kReadBlock, n - done);
        int rc = GK_IO_ReadByte((int)(4 * k), b, h);
        if (rc != GK_SUCCESS) return rc;
        // No check of the values here; the triangle indexes read this way are checked in
        // MakeMeshObject.
        for (size_t i = 0; i < k; ++i) v[done + i] = (int32_t)GetLE32(b + 4 * i);
        done += k;
    }
    return GK_SUCCESS;
}

int WriteDataChunk(unsigned typecode, FILE* file, const double* a, size_t na, const double* b,
                   size_t nb)
{
    GK_IO_HEADER sub;
    int rc = GK_IO_BeginChunk(typecode, 0, &sub, file);
    if (rc == GK_SUCCESS) rc = WriteDoubles(a, na, &sub);
    // The second array follows the first in the same chunk: texture parameters are stored as all
    // u, then all v. A null b writes only the first.
    if (rc == GK_SUCCESS && b) rc = WriteDoubles(b, nb, &sub);
    if (rc == GK_SUCCESS) rc = GK_IO_EndChunk(&sub);
    return rc;
}

int WriteStringChunk(unsigned typecode, FILE* file, const char* s)
{
    GK_IO_HEADER sub;
    int rc = GK_IO_BeginChunk(typecode, 0, &sub, file);
    if (rc == GK_SUCCESS) rc = GK_IO_WriteString(s, &sub);
    if (rc == GK_SUCCESS) rc = GK_IO_EndChunk(&sub);
    return rc;
}

int WriteValueChunk(unsigned typecode, int value, FILE* file)
{
    GK_IO_HEADER sub;
    // The value travels in the chunk header itself, so there is no body and no EndChunk; the
    // reader finds it in the length field.
    return GK_IO_BeginChunk(typecode, value, &sub, file);
}

}  // namespace

int WriteMeshChunk(HEADER* h, GK_IO_HEADER* chunk)
{
    MESHOBJ* m = AsMesh(h);
    // The caller supplies the chunk record with its file already set; BeginChunk then fills in the
    // rest.
    if (!m || !chunk || !chunk->file) return GK_ILLEGAL_INPUT;
    FILE* file = chunk->file;
    const size_t np = (size_t)m->npoints;
    // Each later step runs only while rc is still GK_SUCCESS, so the first error is the one
    // returned.
    int rc = GK_IO_BeginChunk(TCODE_MESH, 0, chunk, file);
    if (rc == GK_SUCCESS) rc = GK_IO_WriteInt(m->npoints, chunk);
    if (rc == GK_SUCCESS) rc = GK_IO_WriteInt(m->nfaces, chunk);
    if (rc == GK_SUCCESS) rc = WriteDoubles(m->points, 3 * np, chunk);
    if (rc == GK_SUCCESS) {
        std::vector<uint8_t> b(12 * (size_t)m->nfaces);
        for (size_t k = 0; k < 3 * (size_t)m->nfaces; ++k)
            PutLE32(b.data() + 4 * k, (uint32_t)m->faces[k]);
        rc = GK_IO_WriteByte((int)b.size(), b.data(), chunk);
    }
    // The optional parts are written only when the mesh has them. Computed normals are left out,
    // since MakeMeshObject makes them again on reading.
    if (rc == GK_SUCCESS && m->tex_u && m->tex_v)
        rc = WriteDataChunk(TCODE_MESH_UV, file, m->tex_u, np, m->tex_v, np);
    if (rc == GK_SUCCESS && m->normals_given)
        rc = WriteDataChunk(TCODE_MESH_NORMALS, file, m->vertex_normals, 3 * np, nullptr, 0);
    if (rc == GK_SUCCESS) rc = WriteValueChunk(TCODE_LAYER_INDEX, h->layer, file);
    if (rc == GK_SUCCESS) {
        // Red is the lowest byte, then green, blue and shine. Red 255, green 128, blue 0 and shine
        // 10 give 0x0A0080FF. ReadMeshChunkObject takes it apart in the same order.
        uint32_t rgb = (uint32_t)h->red | (uint32_t)h->green << 8 | (uint32_t)h->blue << 16 |
                       (uint32_t)h->shine << 24;
        rc = WriteValueChunk(TCODE_RGB, (int)rgb, file);
    }
    if (rc == GK_SUCCESS) rc = WriteValueChunk(TCODE_OBJECT_MODE, h->transparency, file);
    if (rc == GK_SUCCESS && h->texture) rc = WriteStringChunk(TCODE_OBJECT_NAME, file, h->texture);
    if (rc == GK_SUCCESS && h->bump) rc = WriteStringChunk(TCODE_OBJECT_TEXT, file, h->bump);
    // The end mark is required: the reader accepts a mesh only after it has met this chunk.
    if (rc == GK_SUCCESS) rc = WriteValueChunk(TCODE_END, 0, file);
    if (rc == GK_SUCCESS) rc = GK_IO_EndChunk(chunk);
    return rc;
}

namespace {

// A name sub-chunk: an int32 count and that many characters, all inside
// the sub-chunk.  A second name of the same kind replaces the first.
bool ReadName(GK_IO_HEADER* sub, char** name)
{
    // A value chunk has no body, and a shorter body cannot hold the count.
    if (sub->typecode & GK_IO_VALUE_BIT || sub->length < 4) return false;
    int n = 0;
    if (GK_IO_ReadInt(&n, sub) != GK_SUCCESS) return false;
    // The text must fit behind the 4 bytes of the count: a length of 10 allows at most 6
    // characters. This is tested before the count sizes the allocation.
    if (n < 0 || n > sub->length - 4) return false;
    // The extra zeroed byte ends the string, whether or not the file stored a NUL.
    char* s = AllocZero<char>((size_t)n + 1);
    if (!s || GK_IO_ReadString(n, s, sub) != GK_SUCCESS) {
        free(s);
        return false;
    }
    // The earlier name goes only after the new one has been read completely.
    free(*name);
    *name = s;
    return true;
}

}  // namespace

HEADER* ReadMeshChunk(const GK_IO_HEADER* chunk, FILE* file)
{
    HEADER* h = ReadMeshChunkObject(chunk, file);
    if (!h) return nullptr;
    // A merge adds the mesh through CreateHeader, as BreakAngle does with its results; a plain
    // load uses HookupObject, which notes the layer index for the repair step.
    if (MergingFile)
        CreateHeader(h);
    else
        HookupObject(h);
    // Follows the joining of the list, so that the display lists are built for an object that is
    // already part of the document.
    RegenObject(h);
    PaintObject(h);
    return h;
}

HEADER* ReadMeshChunkObject(const GK_IO_HEADER* chunk, FILE* file)
{
    // Returns a mesh that is in no list yet; the caller has to add it or free it. The file must
    // stand just behind the chunk's header.
    if (!chunk || !file) return nullptr;
    const long long start = GK_IO_Tell(file);
    if (start < 0 || (chunk->typecode & GK_IO_VALUE_BIT) || chunk->length < 0) return nullptr;
    // Works on a copy, so the caller's record stays as it was. When it has no end position, the
    // end is worked out from the current place and the length.
    GK_IO_HEADER parent = *chunk;
    parent.file = file;
    parent.crc_on = 0;
    if (parent.end <= 0) parent.end = (long long)start + chunk->length;
    // A chunk that claims more than the file holds is cut short: its counts
    // must not size arrays for bytes that are not there.
    const long long size = GK_IO_Size(file);
    // A negative size means that the size is unknown, and the test is skipped.
    if (size >= 0 && parent.end > size) {
        GK_IO_Seek(file, size);
        return nullptr;
    }
    MESHOBJ* m = nullptr;
    bool ok = false;
    MESHDATA md{};
    // Runs once; each break leads to the shared clean-up below with ok still false.
    do {
        if (parent.end - start < 8) break;
        int np = 0, nf = 0;
        if (GK_IO_ReadInt(&np, &parent) != GK_SUCCESS) break;
        if (GK_IO_ReadInt(&nf, &parent) != GK_SUCCESS) break;
        if (np <= 0 || nf <= 0) break;
        const long long bytes = 24LL * np + 12LL * nf;
        // The arrays must fit between the two counts and the end of the chunk. The product is made
        // in 64 bits, and the test comes before any allocation.
        if (bytes > parent.end - start - 8) break;
        md.points = Alloc<double>(3 * (size_t)np);
        md.faces = Alloc<int32_t>(3 * (size_t)nf);
        if (!md.points || !md.faces) break;
        if (ReadDoubles(md.points, 3 * (size_t)np, &parent) != GK_SUCCESS) break;
        if (ReadInts(md.faces, 3 * (size_t)nf, &parent) != GK_SUCCESS) break;
        md.npoints = md.point_capacity = np;
        md.nfaces = md.face_capacity = nf;
        m = MakeMeshObject(&md);
        if (!m) break;
        HEADER* h = &m->header;
        const size_t n = (size_t)np;
        for (;;) {
            GK_IO_HEADER sub;
            // A read error or the end of the data before TCODE_END leaves the loop with ok false,
            // and the whole mesh is then discarded.
            if (GK_IO_ReadInnerChunkHeader(&parent, &sub) != GK_SUCCESS) break;
            if (sub.typecode == TCODE_END) {
                ok = true;
                break;
            }
            bool good = true;
            switch (sub.typecode) {
            // Stored unchecked. A layer that does not exist is repaired when the object's layer is
            // looked up or CheckLayers runs.
            case TCODE_LAYER_INDEX: h->layer = sub.length; break;
            case TCODE_OBJECT_MODE: h->transparency = sub.length; break;
            case TCODE_RGB: {
                uint32_t v = (uint32_t)sub.length;
                h->red = (uint8_t)v;
                h->green = (uint8_t)(v >> 8);
                h->blue = (uint8_t)(v >> 16);
                h->shine = (uint8_t)(v >> 24);
                break;
            }
            case TCODE_OBJECT_NAME: good = ReadName(&sub, &h->texture); break;
            case TCODE_OBJECT_TEXT: good = ReadName(&sub, &h->bump); break;
            case TCODE_MESH_NORMALS:
                // The length must fit the point count exactly: 100 points need 2400 bytes. The
                // values overwrite the computed normals in place, and the flag then protects them
                // from being recomputed.
                good = (long long)sub.length == 24LL * np &&
                       ReadDoubles(m->vertex_normals, 3 * n, &sub) == GK_SUCCESS;
                if (good) m->normals_given = 1;
                break;
            case TCODE_MESH_UV:
                good = (long long)sub.length == 16LL * np;
                // Allocated only the first time, so a second chunk of this kind overwrites the
                // arrays instead of leaking them.
                if (good && !m->tex_u) m->tex_u = Alloc<double>(n);
                if (good && !m->tex_v) m->tex_v = Alloc<double>(n);
                good = good && m->tex_u && m->tex_v &&
                       ReadDoubles(m->tex_u, n, &sub) == GK_SUCCESS &&
                       ReadDoubles(m->tex_v, n, &sub) == GK_SUCCESS;
                break;
            // Unknown kinds are passed over, so a file with additional chunks can still be read.
            default: good = GK_IO_SkipChunk(&sub) == GK_SUCCESS; break;
            }
            if (!good) break;
            // A name chunk may carry bytes after its string.
            if (!(sub.typecode & GK_IO_VALUE_BIT) && sub.end > 0 &&
                GK_IO_Seek(file, sub.end) != GK_SUCCESS)
                break;
        }
    } while (false);
    FreePointArrays(&md);
    // Whatever happened, the stream goes on after this mesh's chunk.
    GK_IO_Seek(file, parent.end);
    if (!ok) {
        // FreeObject is used because names may already be attached, and DestroyMesh does not free
        // the header's strings.
        if (m) FreeObject(&m->header);
        return nullptr;
    }
    return &m->header;
}

// ------------------------------------------------------------- registration

int RegisterMeshClass()
{
    if (!ObjectClasses || ObjectClassCount >= kMaxObjectClasses) return 0;
    // The name is allocated before a class slot is taken, so running out of memory uses up no
    // slot.
    char* name = strdup("Mesh");
    if (!name) return 0;
    MeshClassIndex = NewObjectClass();
    OBJCLASS* c = &ObjectClasses[MeshClassIndex];
    c->name = name;
    c->Free = FreeMesh;
    c->FreeDlist = FreeMeshDlist;
    c->CanDelete = CanDeleteMesh;
    c->MakeCopy = CopyMesh;
    c->ClearDlist = ClearMeshDlist;
    c->RegenDlist = RegenMeshDlist;
    c->DrawNormal = DrawMeshNormal;
    c->DrawHighlighted = DrawMeshHighlighted;
    c->DrawTransformed = DrawMeshTransformed;
    c->selectrgn = SelectMeshInRegion;
    c->GetBox = MeshBoxSlot;
    c->GetScreenRect = MeshScreenRect;
    c->CanTransform = CanTransformMesh;
    c->Transform = TransformMesh;
    c->makechunk = MeshToSceneChunk;
    c->ReadChunk = MeshFromSceneChunk;
    c->GetPlane = MeshPlane;
    c->GetMesh = MeshRenderMesh;
    c->SetPointsOn = MeshPointsOn;
    c->SetPointsOff = MeshPointsOff;
    c->PointsAreOn = MeshPointsAreOn;
    c->GetPoints = MeshGetPoints;
    c->PutPoints = MeshPutPoints;
    // Selecting uses the general function; unselecting has its own because it must clear the
    // points when they are on.
    c->Select = SelectFlag;
    c->Unselect = UnselectMesh;
    c->PickDistance = PickMesh;
    c->selectrect = MeshInRect;
    return 1;
}

// ------------------------------------------------------------- commands

int PointsOn()
{
    // A nonzero result ends the command before anything has changed.
    if (GetObjects(1) != 0) return 0;
    EraseRestore();
    for (HEADER* h = FirstHeader; h; h = h->next)
        if (IsSelectedMesh(h) && ClassOf(h)->SetPointsOn) ClassOf(h)->SetPointsOn(h);
    // The display lists have to be rebuilt, because their screen rectangle depends on whether
    // points are on.
    RegenSelectedObjects();
    PaintSelectedObjects();
    UpdateViewports();
    return 1;
}

int PointsOff()
{
    EraseRestore();
    for (HEADER* h = FirstHeader; h; h = h->next) {
        // Covers the whole document, not just the selection. Objects with points on lose them and
        // are rebuilt; other selected objects are only painted again.
        if (ObjectPointsAreOn(h)) {
            ObjectPointsOff(h);
            RegenObject(h);
            PaintObject(h);
        } else if (IsSelectedMesh(h)) {
            PaintObject(h);
        }
    }
    UpdateViewports();
    return 1;
}

int HidePoints()
{
    for (HEADER* h = FirstHeader; h; h = h->next) {
        MESHOBJ* m = AsMesh(h);
        if (!m || !IsSelectedMesh(h) || !m->points_on) continue;
        for (int i = 0; i < m->npoints; ++i)
            if (m->point_selected[i] & 1) {
                m->point_hidden[i] = 1;
                // A hidden point is also unselected; otherwise a transform would still move it
                // unseen. The regeneration then leaves out the edges that touch it.
                m->point_selected[i] = 0;
            }
    }
    RegenAllViewports();
    return 1;
}

int RestorePoints()
{
    // Applies to every mesh, selected or not; the points come back unselected, since hiding them
    // cleared their selection.
    for (HEADER* h = FirstHeader; h; h = h->next)
        if (MESHOBJ* m = AsMesh(h)) memset(m->point_hidden, 0, (size_t)m->npoints);
    RegenAllViewports();
    return 1;
}

int BreakAngle()
{
    // The prompt works on a copy, so a cancelled command leaves the stored default alone.
    double angle = BreakAngleDegrees;
    if (GetReal("Choose a break angle", 1, &angle) != 0) return 0;
    BreakAngleDegrees = angle;
    const double radians = angle * M_PI / 180.0;
    for (HEADER *h = FirstHeader, *next = nullptr; h; h = next) {
        // Read first, because DeleteHeader takes h out of the list and its link may no longer lead
        // to the next object.
        next = h->next;
        MESHOBJ* m = AsMesh(h);
        if (!m || !IsSelectedMesh(h)) continue;
        // Borrows the mesh's arrays for reading. It must not be given to FreePointArrays or
        // MakeMeshObject, as the old mesh still owns them.
        MESHDATA view{};
        view.points = m->points;
        view.faces = m->faces;
        view.npoints = view.point_capacity = m->npoints;
        view.nfaces = view.face_capacity = m->nfaces;
        MESHDATA* broken = BreakMeshAtAngle(&view, radians);
        if (!broken) continue;
        MESHOBJ* made = MakeMeshObject(broken);
        // After a success the arrays belong to the new mesh and only the structure is freed here;
        // after a failure the arrays go too.
        FreeMeshData(broken);
        if (!made) continue;
        // The old mesh leaves the document only when its replacement exists, so a mesh that cannot
        // be broken stays as it was.
        DeleteHeader(h);
        CreateHeader(&made->header);
        RegenObject(&made->header);
    }
    // The old meshes are still in the back buffers.
    RegenAllViewports();
    return 1;
}
