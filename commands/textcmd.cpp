// textcmd.cpp - the Text command: font dialog, native outlines parsed into
// segments, contours into curves, faces with holes and extruded solids.
#include "commands/textcmd.h"

#include "commands/primbuild.h"
#include "core/console.h"
#include "core/dlgutil.h"
#include "core/globals.h"
#include "document/kvmesh.h"
#include "document/kvobject.h"
#include "document/mesh.h"
#include "document/object.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_cap.h"
#include "kv/construct/face/kv_extrude_face.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/topology/kv_bnd_from_crvs.h"
#include "platform/resources.h"
#include "view/viewport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns a line of text into curves, faces or extruded solids, one glyph at a time. The font
// dialog's hook moves the user's choices into TextSettings, the state shared by the dialog and the
// command. TextCommand then fetches each glyph's native outline, parses it into contours of line
// and quadratic segments, marks their turning sense, builds the geometry and hands the results to
// the document. The order is fixed: faces need the turning sense and the curves, and solids need
// the faces. What a glyph doesn't hand over is deleted with it before the next one starts.
TEXTSETTINGS TextSettings;

namespace {

using namespace rc;

// The radio buttons of each triple need consecutive ids in this order, because the hook stores a
// button's distance from the first of its triple as the setting. WS_GROUP on the first button of
// each triple keeps the two choices independent, and on the sample text it closes the second
// group.
const DialogTemplate kTextDialog = {
    "font_dlg",
    "Add Text",
    0,
    0,
    300,
    196,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    "MS Sans Serif",
    8,
    nullptr,
    {
        LText("&Font:", -1, 6, 6, 100, 9),
        ListBox(kFontFaceList, 6, 16, 100, 50),
        LText("Font st&yle:", -1, 112, 6, 60, 9),
        ListBox(kFontStyleList, 112, 16, 60, 50),
        LText("&Size:", -1, 178, 6, 40, 9),
        ListBox(kFontSizeList, 178, 16, 40, 50),
        DefPushButton("OK", IDOK, 240, 16, 50, 14),
        PushButton("Cancel", IDCANCEL, 240, 34, 50, 14),
        LText("Text:", -1, 6, 74, 40, 9),
        EditText(kTextField, 50, 72, 240, 12, ES_AUTOHSCROLL),
        LText("Height:", -1, 6, 92, 40, 9),
        EditText(kTextHeightField, 50, 90, 60, 12, ES_AUTOHSCROLL),
        LText("Extrude Depth:", -1, 120, 92, 56, 9),
        EditText(kTextDepthField, 180, 90, 60, 12, ES_AUTOHSCROLL),
        AutoRadioButton("Create Curves", kTextCurvesRadio, 6, 112, 120, 10, WS_GROUP),
        AutoRadioButton("Create Faces", kTextFacesRadio, 6, 126, 120, 10),
        AutoRadioButton("Create Faces and Extrude", kTextSolidsRadio, 6, 140, 120, 10),
        AutoRadioButton("Create Splines", kTextSplinesRadio, 150, 112, 120, 10, WS_GROUP),
        AutoRadioButton("Create Tri Meshes", kTextMeshesRadio, 150, 126, 120, 10),
        AutoRadioButton("Create Both", kTextBothRadio, 150, 140, 120, 10),
        Hidden(LText("AaBbYyZz", kFontSample, 6, 160, 200, 30, WS_GROUP)),
    }};

// Point 0 means that nothing is armed; the points tested in TextCommand start at 1.
int g_fail_point = 0, g_fail_reach = 0;

// True once: at the armed reach of the armed failure point.
bool FailHere(int p)
{
    // The count drops only when the armed point itself is reached. Armed with point 4 and reach 3,
    // the first two glyphs to get there pass, the third fails, and the point is then disarmed.
    if (g_fail_point != p || --g_fail_reach > 0) return false;
    g_fail_point = 0;
    return true;
}

// A positive number, the field's whole text, into *v; anything else keeps
// *v.
void ReadPositive(HWND dlg, int id, double* v)
{
    double x = 0;
    // Zero, negative and tiny values are passed over, so the former setting survives a bad entry.
    if (GetDlgItemDouble(dlg, id, &x) && x > 1e-6) *v = x;
}

// Runs inside the system's font dialog and returns 0 throughout, so that the dialog also handles
// each message itself. Settings go into the controls at the start and come back only on OK, so
// Cancel leaves them as they were.
UINT_PTR CALLBACK TextFontHook(HWND dlg, UINT msg, WPARAM wp, LPARAM)
{
    char buf[64];
    switch (msg) {
    case WM_INITDIALOG:
        // The limit of 400 characters fits the 401-byte buffer used below to copy the field, with
        // room for the terminator.
        SendDlgItemMessage(dlg, kTextField, EM_LIMITTEXT, 400, 0);
        SendDlgItemMessage(dlg, kTextDepthField, EM_LIMITTEXT, 10, 0);
        SetDlgItemText(dlg, kTextField, TextSettings.text);
        SetDlgItemText(dlg, kFontSample, TextSettings.text);
        snprintf(buf, sizeof buf, "%.2f", TextSettings.depth);
        SetDlgItemText(dlg, kTextDepthField, buf);
        snprintf(buf, sizeof buf, "%.2f", TextSettings.height);
        SetDlgItemText(dlg, kTextHeightField, buf);
        // Affects the dialog's own size choice only; the size of the geometry comes from the
        // height field, as TextCommand replaces the font height.
        SetDlgItemText(dlg, kFontSizeList, "72");
        CheckRadioButton(dlg, kTextCurvesRadio, kTextSolidsRadio,
                         kTextCurvesRadio + TextSettings.output);
        CheckRadioButton(dlg, kTextSplinesRadio, kTextBothRadio,
                         kTextSplinesRadio + TextSettings.geometry);
        // The focus is set by hand, which goes with returning 0 for this message.
        SetFocus(GetDlgItem(dlg, kFontFaceList));
        return 0;
    case WM_COMMAND:
        // Keeps the sample in step with the text field at each edit; nothing is stored in the
        // settings yet.
        if (LOWORD(wp) == kTextField && HIWORD(wp) == EN_CHANGE) {
            char text[401];
            GetDlgItemText(dlg, kTextField, text, sizeof text);
            SetDlgItemText(dlg, kFontSample, text);
            InvalidateRect(GetDlgItem(dlg, kFontSample), nullptr, TRUE);
        } else if (LOWORD(wp) == IDOK) {
            // The hook sees OK before the dialog acts on it, so the controls still exist and can
            // be read.
            GetDlgItemText(dlg, kTextField, TextSettings.text, sizeof TextSettings.text);
            ReadPositive(dlg, kTextDepthField, &TextSettings.depth);
            ReadPositive(dlg, kTextHeightField, &TextSettings.height);
            // Offsets 0 to 2 mean curves, faces and solids for output, and splines, meshes and
            // both for geometry.
            for (int k = 0; k < 3; ++k) {
                if (IsDlgButtonChecked(dlg, kTextCurvesRadio + k)) TextSettings.output = k;
                if (IsDlgButtonChecked(dlg, kTextSplinesRadio + k)) TextSettings.geometry = k;
            }
        }
        return 0;
    default: return 0;
    }
}

TEXTCONTOUR* ContourAt(const TEXTGLYPH* g, int i)
{
    return static_cast<TEXTCONTOUR*>(GetListItem(&g->contours, i));
}

TEXTSEGMENT* SegmentAt(const TEXTCONTOUR* c, int i)
{
    return static_cast<TEXTSEGMENT*>(GetListItem(&c->segments, i));
}

// The native records' little-endian fields.
uint32_t Read32(const uint8_t* p)
{
    // Put together byte by byte, so neither the alignment of the buffer nor the byte order of the
    // machine matters.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
unsigned Read16(const uint8_t* p)
{
    return (unsigned)p[0] | (unsigned)p[1] << 8;
}
// A 16.16 value: the signed integer part and the fraction.
double ReadFixed(const uint8_t* p)
{
    // The fraction comes first in memory and is always added, also to a negative integer part:
    // fraction 32768 with integer part -1 gives -1 + 0.5 = -0.5.
    return (double)(int16_t)Read16(p + 2) + Read16(p) / 65536.0;
}

// Compares x and y separately with a fixed tolerance of 1e-4. Parsed points are already scaled, so
// this is a distance in the model and not in font units.
bool Coincide(const double* a, const double* b)
{
    return std::fabs(a[0] - b[0]) <= 1e-4 && std::fabs(a[1] - b[1]) <= 1e-4;
}

// Appends the member through the n points (x, y pairs) on [k, k + 1]; false
// when it could not be made.
bool AddMember(KV_CURVE* crv, const double* p, int n, double k)
{
    // Room for three points, so n must be 2 for a line or 3 for a quadratic. The outline is flat
    // and z is 0.
    double pts[3][3];
    for (int i = 0; i < n; ++i) {
        pts[i][0] = p[2 * i];
        pts[i][1] = p[2 * i + 1];
        pts[i][2] = 0;
    }
    KV_SPLINE* bs = n == 3 ? MakeKvBezierQuadratic(pts, k) : MakeKvBezierLinear(pts, k);
    if (!bs) return false;
    kv_crv_add_bs(crv, bs);
    return true;
}

// Accepts null. It gets the pointer by value, so the caller's own copy isn't cleared.
void DeleteOb(KV_OB* ob)
{
    if (ob) kv_delete(&ob);
}

// The contour as a polygon fine enough to tell insides apart: each
// quadratic segment sampled at quarters.
void ContourPolygon(const TEXTCONTOUR* c, LIST* poly)
{
    // The list is set up here, and the caller has to free it.
    InitList(poly, (int)sizeof(double[2]), 256);
    AddListItem(poly, c->start);
    for (int i = 0; i < c->segments.count; ++i) {
        const TEXTSEGMENT* s = SegmentAt(c, i);
        // A quadratic adds its points at t = 0.25, 0.5 and 0.75; at 0.25 the weights of start,
        // control and end are 0.5625, 0.375 and 0.0625. The chord alone could put a point near a
        // bulge on the wrong side.
        if (s->kind == 2)
            for (int q = 1; q < 4; ++q) {
                const double t = q / 4.0, u = 1 - t;
                const double xy[2] = {u * u * s->p[0] + 2 * u * t * s->p[2] + t * t * s->p[4],
                                      u * u * s->p[1] + 2 * u * t * s->p[3] + t * t * s->p[5]};
                AddListItem(poly, xy);
            }
        // Each segment adds its end but not its start, which is already there from the segment
        // before. The end sits at p + 4 for a quadratic and at p + 2 for a line.
        AddListItem(poly, s->kind == 2 ? s->p + 4 : s->p + 2);
    }
}

// Even-odd test of the point against the closed polygon.
bool InsidePolygon(const LIST* poly, const double* pt)
{
    bool in = false;
    const int n = poly->count;
    const double(*v)[2] = static_cast<const double(*)[2]>(poly->data);
    // Counts the edges crossed to the right of the point; j trails i, so the first round takes the
    // closing edge. For the square (0,0) to (4,4) and the point (1,2), only the side x = 4 is
    // crossed, so it is inside. Edges with both ends at one height fail the first test, which
    // keeps the division from zero. An empty polygon contains nothing.
    for (int i = 0, j = n - 1; i < n; j = i++)
        if ((v[i][1] > pt[1]) != (v[j][1] > pt[1]) &&
            pt[0] < v[j][0] + (v[i][0] - v[j][0]) * (pt[1] - v[j][1]) / (v[i][1] - v[j][1]))
            in = !in;
    return in;
}

// A mesh object of the result through the mesher (15 degrees, 4.0).
void AddTextMesh(KV_OB* ob, int ch)
{
    MESHARRAYS r;
    if (!MeshKvObjectArrays(ob, &r, 15.0, 4.0, 0, 20000, 0, 0) || r.npoints < 1 || r.nfaces < 1) {
        FreeMeshArrays(&r);
        ConsolePrintf("Couldn't create a mesh.\n");
        return;
    }
    MESHDATA md = {};
    // The arrays pass to md and the pointers in r are cleared, otherwise FreeMeshArrays and the
    // two free calls below would release them twice.
    md.points = r.points;
    md.faces = r.faces;
    md.npoints = md.point_capacity = r.npoints;
    md.nfaces = md.face_capacity = r.nfaces;
    r.points = nullptr;
    r.faces = nullptr;
    MESHOBJ* m = NewMeshObject(&md, &r.tex_u, &r.tex_v, &r.normals);
    free(md.points);
    free(md.faces);
    // Copied for the message before the arrays are released.
    const int np = r.npoints, nf = r.nfaces;
    FreeMeshArrays(&r);
    if (!m) {
        ConsolePrintf("Couldn't create a mesh.\n");
        return;
    }
    const char s[2] = {(char)ch, 0};
    ConsolePrintf("%s %d points %d faces\n", s, np, nf);
    CreateHeader(&m->header);
    RegenObject(&m->header);
    PaintObject(&m->header);
}

// Hands out each contour's result and deletes everything else.
void OutputGlyph(TEXTGLYPH* g)
{
    // Geometry 0 gives splines, 1 meshes and 2 both.
    const int kind = TextSettings.geometry;
    for (int i = 0; i < g->contours.count; ++i) {
        TEXTCONTOUR* c = ContourAt(g, i);
        // The furthest stage reached wins, so a contour whose solid or face couldn't be made still
        // yields its face or curve. A hole already built into a face has no curve left and is
        // passed over.
        KV_OB* result = c->solid  ? (KV_OB*)c->solid
                        : c->face ? (KV_OB*)c->face
                                  : (KV_OB*)c->curve;
        if (!result) continue;
        // Curves aren't meshed, so a contour that got no further than its curve adds nothing when
        // only meshes are wanted.
        if (kind != 0 && result != (KV_OB*)c->curve) AddTextMesh(result, g->ch);
        if (kind == 1) continue;
        // The pointer of the object handed over is cleared, because FreeTextGlyph deletes what the
        // contour still holds. In the mesh-only case nothing is cleared and everything goes with
        // the glyph.
        if (result == (KV_OB*)c->solid)
            c->solid = nullptr;
        else if (result == (KV_OB*)c->face)
            c->face = nullptr;
        else
            c->curve = nullptr;
        if (HEADER* h = NewKvObject(result)) {
            CreateHeader(h);
            RegenObject(h);
            PaintObject(h);
        }
    }
}

}  // namespace

void InitTextSettings()
{
    // Zeroes the whole record first, so font fields not named below start at 0. The starting
    // output of 2 means extruded solids, and geometry 0 means splines.
    memset(&TextSettings, 0, sizeof TextSettings);
    snprintf(TextSettings.text, sizeof TextSettings.text, "%s", "Bront");
    TextSettings.height = 10.0;
    TextSettings.depth = 2.0;
    TextSettings.output = 2;
    TextSettings.geometry = 0;
    // A negative height asks for a character height rather than a cell height.
    TextSettings.font.lfHeight = -16;
    TextSettings.font.lfWeight = FW_NORMAL;
    snprintf(TextSettings.font.lfFaceName, sizeof TextSettings.font.lfFaceName, "%s",
             "DejaVu Sans");
}

void RegisterTextDialog()
{
    RegisterDialogResource(&kTextDialog);
}

// Arms one failure in TextCommand: the given point fails at its reach-th passing, counted from
// now. Point 0 disarms it.
void TextFailAt(int point, int reach)
{
    g_fail_point = point;
    g_fail_reach = reach;
}

void InitTextGlyph(TEXTGLYPH* g, int ch, double offset)
{
    InitList(&g->contours, (int)sizeof(TEXTCONTOUR), 100);
    // The offset is the pen position in font units; parsing adds it to x before scaling.
    g->offset = offset;
    g->ch = ch;
}

// Deletes whatever the contours still own and must run after OutputGlyph has taken its share. It
// is also the cleanup after a failed parse, when some contours may be stored already.
void FreeTextGlyph(TEXTGLYPH* g)
{
    for (int i = 0; i < g->contours.count; ++i) {
        TEXTCONTOUR* c = ContourAt(g, i);
        FreeList(&c->segments);
        DeleteOb((KV_OB*)c->curve);
        DeleteOb((KV_OB*)c->face);
        DeleteOb((KV_OB*)c->solid);
    }
    FreeList(&g->contours);
}

// Reads the native outline: a 16-byte header for each contour, followed by records of a type, a
// count and that many 8-byte points. Answers 0 on a size that doesn't fit or a failed append;
// contours read so far stay in g, and the caller frees them.
int ParseTextOutline(const void* buffer, size_t size, double scale, TEXTGLYPH* g)
{
    const uint8_t* b = static_cast<const uint8_t*>(buffer);
    size_t at = 0;
    while (at < size) {
        if (size - at < 16) return 0;
        const uint32_t cb = Read32(b + at);
        // A contour shorter than its own header would stall the loop. The length is compared with
        // what remains rather than added to `at`, so a huge value can't wrap around.
        if (cb < 16 || cb > size - at) return 0;
        TEXTCONTOUR c = {};
        InitList(&c.segments, (int)sizeof(TEXTSEGMENT), 1000);
        c.start[0] = (ReadFixed(b + at + 8) + g->offset) * scale;
        c.start[1] = ReadFixed(b + at + 12) * scale;
        if (!AddListItem(&g->contours, &c)) return 0;
        // Segments must go into the list's stored contour; c is only the local one it was filled
        // from.
        TEXTCONTOUR* cur = ContourAt(g, g->contours.count - 1);
        double pt[2] = {c.start[0], c.start[1]};
        const size_t end = at + cb;
        size_t r = at + 16;
        while (r < end) {
            if (end - r < 4) return 0;
            const unsigned type = Read16(b + r), n = Read16(b + r + 2);
            // Makes sure that the points lie within this contour before they are read, and that r
            // can at most land exactly on end.
            if ((size_t)n * 8 > end - r - 4) return 0;
            // Point k of the record, scaled.
            auto qx = [&](unsigned k) { return (ReadFixed(b + r + 4 + 8 * k) + g->offset) * scale; };
            auto qy = [&](unsigned k) { return ReadFixed(b + r + 8 + 8 * k) * scale; };
            if (type == TT_PRIM_LINE) {
                // Each point ends a line that starts at the pen, and the pen then moves there.
                for (unsigned k = 0; k < n; ++k) {
                    TEXTSEGMENT s = {1, {pt[0], pt[1], qx(k), qy(k), 0, 0}};
                    if (!AddListItem(&cur->segments, &s)) return 0;
                    pt[0] = s.p[2], pt[1] = s.p[3];
                }
            } else if (type == TT_PRIM_QSPLINE) {
                // The last point of the record is the final end and the ones before it are
                // controls. Written as k + 1 < n, the test also holds for n = 0, where n - 1 would
                // wrap around.
                for (unsigned k = 0; k + 1 < n; ++k) {
                    double e[2] = {qx(n - 1), qy(n - 1)};
                    // Between two controls the curve passes through their midpoint. Points A, B, C
                    // give two segments: control A ending halfway between A and B, then control B
                    // ending at C.
                    if (k + 2 < n) {
                        e[0] = 0.5 * (qx(k) + qx(k + 1));
                        e[1] = 0.5 * (qy(k) + qy(k + 1));
                    }
                    TEXTSEGMENT s = {2, {pt[0], pt[1], qx(k), qy(k), e[0], e[1]}};
                    if (!AddListItem(&cur->segments, &s)) return 0;
                    pt[0] = e[0], pt[1] = e[1];
                }
            }
            // Records of another type are stepped over by their length, and the pen stays where it
            // was.
            r += 4 + (size_t)n * 8;
        }
        at = end;
    }
    return 1;
}

// The signed area of the polygon through the segment ends, positive when it runs
// counter-clockwise. Controls are ignored, so a curved contour gets only an approximate size. The
// rectangle (0,0), (2,0), (2,1), (0,1) sums to 4 and gives 2.
double TextContourArea(const TEXTCONTOUR* c)
{
    double a = 0;
    const double* p = c->start;
    for (int i = 0; i < c->segments.count; ++i) {
        const TEXTSEGMENT* s = SegmentAt(c, i);
        const double* q = s->kind == 2 ? s->p + 4 : s->p + 2;
        a += p[0] * q[1] - q[0] * p[1];
        p = q;
    }
    // The outline need not return to its start, so the closing edge is added here; when it does
    // return, the term is 0.
    a += p[0] * c->start[1] - c->start[0] * p[1];
    return 0.5 * a;
}

// Joins the segments into one closed curve owned by the caller, or returns null when nothing
// usable is left or a member fails. A partly built curve is freed on those ways out.
KV_CURVE* TextContourCurve(const TEXTCONTOUR* c)
{
    if (c->segments.count == 0) return nullptr;
    KV_CURVE* crv = kv_crv_new(3);
    if (!crv) return nullptr;
    int k = 0;
    const double* end = c->start;
    for (int i = 0; i < c->segments.count; ++i) {
        const TEXTSEGMENT* s = SegmentAt(c, i);
        if (s->kind == 2) {
            // A quadratic that returns to its own start is left out, whereas one whose control
            // sits on an end rejects the whole contour.
            if (Coincide(s->p, s->p + 4)) continue;
            if (Coincide(s->p + 2, s->p) || Coincide(s->p + 2, s->p + 4)) {
                kv_crv_free(&crv);
                return nullptr;
            }
        } else if (Coincide(s->p, s->p + 2)) {
            continue;
        }
        if (!AddMember(crv, s->p, s->kind == 2 ? 3 : 2, k)) {
            kv_crv_free(&crv);
            return nullptr;
        }
        // Counts members added, not segments read, so the parameter intervals stay consecutive
        // across skipped segments: if the second of three is skipped, the others take [0, 1] and
        // [1, 2].
        ++k;
        end = s->kind == 2 ? s->p + 4 : s->p + 2;
    }
    // A contour that stops short of its start is closed by a straight member; within the tolerance
    // none is added, as it would have no length.
    if (!Coincide(end, c->start)) {
        const double close[4] = {end[0], end[1], c->start[0], c->start[1]};
        if (!AddMember(crv, close, 2, k)) {
            kv_crv_free(&crv);
            return nullptr;
        }
        ++k;
    }
    // Reached when each segment was too short to keep, as in a contour shrunk to a point by a
    // small text height.
    if (k == 0) {
        kv_crv_free(&crv);
        return nullptr;
    }
    crv->form = 1;
    kv_crv_merge_bs(crv);
    return crv;
}

// A contour that yields no curve keeps a null pointer, and the face step passes it by.
void BuildTextCurves(TEXTGLYPH* g)
{
    for (int i = 0; i < g->contours.count; ++i) {
        TEXTCONTOUR* c = ContourAt(g, i);
        if (c->segments.count > 0) c->curve = TextContourCurve(c);
    }
}

// Clockwise contours are outer boundaries and counter-clockwise ones are holes. It takes two
// passes, since a hole can come before its boundary in the outline and needs that face to exist.
void BuildTextFaces(TEXTGLYPH* g)
{
    for (int i = 0; i < g->contours.count; ++i) {
        TEXTCONTOUR* c = ContourAt(g, i);
        if (c->ccw || !c->curve) continue;
        int st_out = 0, st = 0;
        c->face = kv_cap_face(c->curve, &st_out, &st);
    }
    for (int i = 0; i < g->contours.count; ++i) {
        TEXTCONTOUR* h = ContourAt(g, i);
        if (!h->ccw || !h->curve) continue;
        // The innermost clockwise contour holding the hole's start.
        TEXTCONTOUR* best = nullptr;
        // Several boundaries can hold the same hole when shapes are nested. With areas of 100 and
        // 20 around it, the one of 20 wins, being the nearest.
        double best_area = 0;
        for (int j = 0; j < g->contours.count; ++j) {
            TEXTCONTOUR* o = ContourAt(g, j);
            if (o->ccw || !o->face) continue;
            LIST poly;
            ContourPolygon(o, &poly);
            // One point of the hole is enough to place it, given that contours don't cross each
            // other.
            const bool in = InsidePolygon(&poly, h->start);
            FreeList(&poly);
            const double a = std::fabs(TextContourArea(o));
            if (in && (!best || a < best_area)) best = o, best_area = a;
        }
        int st = 0;
        // Once in the face, the hole's curve is freed so that it isn't output by itself. A hole
        // with no face to go into, or one refused, keeps its curve and comes out as a curve.
        if (best && kv_face_add_hole(h->curve, best->face, 1e-6, 1e-6, &st) == 0)
            kv_crv_free(&h->curve);
    }
}

// Extrudes each outer face along z by depth. Holes need no work of their own, being part of the
// face. When an extrusion fails, solid stays null and the face is what gets output.
void BuildTextSolids(TEXTGLYPH* g, double depth)
{
    const double d[3] = {0, 0, depth};
    for (int i = 0; i < g->contours.count; ++i) {
        TEXTCONTOUR* c = ContourAt(g, i);
        if (c->ccw || !c->face) continue;
        KV_SHELL* s = nullptr;
        if (kv_extrude_face((KV_OB*)c->face, d, &s) == 0) c->solid = s;
    }
}

int TextCommand()
{
    CHOOSEFONT cf = {};
    // The dialog edits a copy, so a cancel leaves the stored font alone.
    LOGFONT chosen = TextSettings.font;
    cf.lStructSize = sizeof cf;
    cf.hwndOwner = MainWindow;
    cf.lpLogFont = &chosen;
    // Restricted to TrueType fonts, since the native outlines read below exist for those.
    cf.Flags = CF_SCREENFONTS | CF_TTONLY | CF_FORCEFONTEXIST | CF_INITTOLOGFONTSTRUCT |
               CF_ENABLETEMPLATE | CF_ENABLEHOOK;
    cf.lpfnHook = TextFontHook;
    cf.lpTemplateName = "font_dlg";
    cf.hInstance = AppInstance;
    if (!ChooseFont(&cf)) return 0;
    TextSettings.font = chosen;

    HDC dc = GetDC(MainWindow);
    HFONT font = CreateFontIndirect(&TextSettings.font);
    HGDIOBJ old = SelectObject(dc, font);
    int answer = 1;
    // Called without a buffer, the function returns the size it needs; the record is variable in
    // length.
    const UINT need = FailHere(1) ? 0 : GetOutlineTextMetrics(dc, 0, nullptr);
    OUTLINETEXTMETRIC* otm =
        need && !FailHere(2) ? static_cast<OUTLINETEXTMETRIC*>(malloc(need)) : nullptr;
    if (!need) {
        ConsolePrintf("Error - Couldn't calculate font size.\n");
    } else if (!otm) {
        ConsolePrintf("Error - Couldn't allocate %ld bytes for font outline.\n", (long)need);
    } else if (FailHere(3) || !GetOutlineTextMetrics(dc, need, otm)) {
        ConsolePrintf("Error - Couldn't get font information.\n");
    } else {
        const int em = otm->otmEMSquare ? (int)otm->otmEMSquare : 1000;
        // One em becomes the requested height: at height 10 and an em of 2048 units, a point 1024
        // units up lands at 5.
        const double scale = TextSettings.height / em;
        LOGFONT lf = TextSettings.font;
        // With the font as high as its em square, one device unit is one design unit, so the
        // outlines keep the font's full detail whatever size was chosen in the dialog.
        lf.lfHeight = -em;
        HFONT design = CreateFontIndirect(&lf);
        // The new font is selected before the old one is deleted, because a font must not be
        // deleted while a device context holds it.
        SelectObject(dc, design);
        DeleteObject(font);
        font = design;
        SetBkMode(dc, TRANSPARENT);
        // Each entry is a fraction followed by an integer part, so {0, 1} is 1.0.
        const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
        double offset = 0;
        for (const char* p = TextSettings.text; *p; ++p) {
            // Taken as unsigned so that characters above 127 don't turn into negative codes.
            const UINT ch = (unsigned char)*p;
            GLYPHMETRICS gm;
            const DWORD size = GetGlyphOutline(dc, ch, GGO_NATIVE, &gm, 0, nullptr, &identity);
            // A glyph without an outline, such as a space, only moves the pen on.
            if (size == 0) {
                offset += gm.gmCellIncX;
                continue;
            }
            void* buf = size != GDI_ERROR && !FailHere(4) ? malloc(size) : nullptr;
            if (!buf) {
                ConsolePrintf("Error - Couldn't allocate memory to convert font\n");
                break;
            }
            if (FailHere(5) ||
                GetGlyphOutline(dc, ch, GGO_NATIVE, &gm, size, buf, &identity) == GDI_ERROR) {
                ConsolePrintf("Error - Unable to access TrueType outline..\n");
                free(buf);
                break;
            }
            TEXTGLYPH g;
            InitTextGlyph(&g, (int)ch, offset);
            const int parsed = !FailHere(6) && ParseTextOutline(buf, size, scale, &g);
            // The segments hold their own numbers, so the raw outline can go whether or not the
            // parse succeeded.
            free(buf);
            if (!parsed) {
                ConsolePrintf("Error - Unable to parse font outline information.\n");
                FreeTextGlyph(&g);
                // Stops the line here; glyphs already output stay in the document.
                break;
            }
            if (FailHere(7)) {
                ConsolePrintf("Error - couldn't allocate memory to parse font outlines.\n");
                FreeTextGlyph(&g);
                answer = 0;
                break;
            }
            for (int i = 0; i < g.contours.count; ++i) {
                TEXTCONTOUR* c = ContourAt(&g, i);
                // Must come before the faces are built. An area of exactly 0 counts as
                // counter-clockwise, so such a contour gets no face of its own.
                if (c->segments.count > 0) c->ccw = TextContourArea(c) >= 0;
            }
            BuildTextCurves(&g);
            // Output 2 passes both tests, since the solids are extruded from the faces made here.
            if (TextSettings.output >= 1) BuildTextFaces(&g);
            if (TextSettings.output == 2) BuildTextSolids(&g, TextSettings.depth);
            OutputGlyph(&g);
            FreeTextGlyph(&g);
            // The advance is in font units like the offset itself, so scaling happens once, in the
            // parser.
            offset += gm.gmCellIncX;
        }
    }
    free(otm);
    // The original font goes back in first, so the current one is free to be deleted before the
    // context is released.
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(MainWindow, dc);
    FlushAllViewports();
    return answer;
}
