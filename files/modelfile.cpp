// modelfile.cpp - the native model file: writer, staged reader and the
// bridge's hooks.
#include "files/modelfile.h"

#include "core/console.h"
#include "core/globals.h"
#include "core/vecmath.h"
#include "core/workers.h"
#include "document/attribute.h"
#include "document/kvobject.h"
#include "document/kvfile.h"
#include "document/kvutil.h"
#include "document/layer.h"
#include "document/mesh.h"
#include "document/object.h"
#include "document/point.h"
#include "document/spotlight.h"
#include "gk/error.h"
#include "gk/gk_io.h"
#include "gk/typecode.h"
#include "kv/construct/bridge/gk_kvio.h"
#include "kv/object/base/kv_ob.h"
#include "render/bitmapfile.h"
#include "render/dib.h"
#include "render/dither.h"
#include "render/palette.h"
#include "view/grid.h"
#include "view/named.h"
#include "view/viewport.h"

#include "platform/sysfile.h"
#include "platform/win.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kCameraSize = 72;
constexpr int kGridSize = 88;
constexpr int kFrameSize = 32;
constexpr int kTracePlaceSize = 88;
constexpr int kTitleSize = 200;

// ------------------------------------------------------------ bytes

void PutLE32(uint8_t* at, uint32_t v)
{
    for (int k = 0; k < 4; ++k) at[k] = (uint8_t)(v >> (8 * k));
}

uint32_t GetLE32(const uint8_t* at)
{
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= (uint32_t)at[k] << (8 * k);
    return v;
}

void PutDouble(uint8_t* at, double d)
{
    uint64_t bits;
    memcpy(&bits, &d, 8);
    for (int k = 0; k < 8; ++k) at[k] = (uint8_t)(bits >> (8 * k));
}

double GetDouble(const uint8_t* at)
{
    uint64_t bits = 0;
    for (int k = 0; k < 8; ++k) bits |= (uint64_t)at[k] << (8 * k);
    double d;
    memcpy(&d, &bits, 8);
    return d;
}

// A record of doubles and 32-bit integers laid out in a byte block.
struct Block {
    std::vector<uint8_t> b;
    explicit Block(size_t n = 0) : b(n) {}
    void Doubles(size_t at, const double* d, int n)
    {
        for (int i = 0; i < n; ++i) PutDouble(b.data() + at + 8 * i, d[i]);
    }
    void GetDoubles(size_t at, double* d, int n) const
    {
        for (int i = 0; i < n; ++i) d[i] = GetDouble(b.data() + at + 8 * i);
    }
    void Int(size_t at, int v) { PutLE32(b.data() + at, (uint32_t)v); }
    int GetInt(size_t at) const { return (int)GetLE32(b.data() + at); }
};

Block CameraBlock(const VIEWREC& v, int flag)
{
    Block r(kCameraSize);
    r.Int(0, v.projection);
    r.Int(4, flag);
    r.Doubles(8, v.target, 3);
    const double rest[5] = {v.Angle1, v.Angle2, v.Angle3, v.viewplanesize, v.distance};
    r.Doubles(32, rest, 5);
    return r;
}

void CameraFromBlock(const Block& r, VIEWREC* v)
{
    v->projection = r.GetInt(0);
    r.GetDoubles(8, v->target, 3);
    double rest[5];
    r.GetDoubles(32, rest, 5);
    v->Angle1 = rest[0], v->Angle2 = rest[1], v->Angle3 = rest[2];
    v->viewplanesize = rest[3], v->distance = rest[4];
}

struct GRIDREC {
    CPLANE cplane;
    double spacing;
    int lines;
    int thick;
};

Block GridBlock(const GRIDREC& g)
{
    Block r(kGridSize);
    r.Doubles(0, g.cplane.origin, 3);
    r.Doubles(24, g.cplane.xaxis, 3);
    r.Doubles(48, g.cplane.yaxis, 3);
    r.Doubles(72, &g.spacing, 1);
    r.Int(80, g.lines);
    r.Int(84, g.thick);
    return r;
}

GRIDREC GridFromBlock(const Block& r)
{
    GRIDREC g{};
    r.GetDoubles(0, g.cplane.origin, 3);
    r.GetDoubles(24, g.cplane.xaxis, 3);
    r.GetDoubles(48, g.cplane.yaxis, 3);
    r.GetDoubles(72, &g.spacing, 1);
    g.lines = r.GetInt(80);
    g.thick = r.GetInt(84);
    return g;
}

Block TraceBlock(const TRACEPLACE& t)
{
    Block r(kTracePlaceSize);
    r.Doubles(0, t.frame.origin, 3);
    r.Doubles(24, t.frame.xaxis, 3);
    r.Doubles(48, t.frame.yaxis, 3);
    r.Doubles(72, &t.width, 1);
    r.Doubles(80, &t.height, 1);
    return r;
}

TRACEPLACE TraceFromBlock(const Block& r)
{
    TRACEPLACE t{};
    r.GetDoubles(0, t.frame.origin, 3);
    r.GetDoubles(24, t.frame.xaxis, 3);
    r.GetDoubles(48, t.frame.yaxis, 3);
    r.GetDoubles(72, &t.width, 1);
    r.GetDoubles(80, &t.height, 1);
    return t;
}

uint32_t PackRGB(const HEADER* h)
{
    return (uint32_t)h->red | (uint32_t)h->green << 8 | (uint32_t)h->blue << 16 |
           (uint32_t)h->shine << 24;
}

void UnpackRGB(uint32_t v, HEADER* h)
{
    h->red = (uint8_t)v;
    h->green = (uint8_t)(v >> 8);
    h->blue = (uint8_t)(v >> 16);
    h->shine = (uint8_t)(v >> 24);
}

// ------------------------------------------------------------ writing

// Chunk writes that keep the first failure: once one failed, the rest do
// nothing, and the writer looks at the code once at the end.
struct Writer {
    FILE* file;
    int rc = GK_SUCCESS;

    bool ok() const { return rc == GK_SUCCESS; }
    void Value(unsigned int typecode, int value)
    {
        GK_IO_HEADER h;
        if (ok()) rc = GK_IO_BeginChunk(typecode, value, &h, file);
    }
    void Bytes(unsigned int typecode, const void* data, int n, const char* string = nullptr,
               bool with_string = false)
    {
        GK_IO_HEADER h;
        if (ok()) rc = GK_IO_BeginChunk(typecode, 0, &h, file);
        if (ok()) rc = GK_IO_WriteByte(n, data, &h);
        if (ok() && with_string) rc = GK_IO_WriteString(string, &h);
        if (ok()) rc = GK_IO_EndChunk(&h);
    }
    void String(unsigned int typecode, const char* s) { Bytes(typecode, nullptr, 0, s, true); }
    void Begin(unsigned int typecode, GK_IO_HEADER* h)
    {
        if (ok()) rc = GK_IO_BeginChunk(typecode, 0, h, file);
    }
    void Raw(GK_IO_HEADER* h, const void* data, int n)
    {
        if (ok()) rc = GK_IO_WriteByte(n, data, h);
    }
    void End(GK_IO_HEADER* h)
    {
        Value(TCODE_END, 0);
        if (ok()) rc = GK_IO_EndChunk(h);
    }
};

void WriteLayers(Writer& w)
{
    for (int i = 0; i < LayerCount(); ++i) {
        const LAYER* l = GetLayer(i);
        GK_IO_HEADER c;
        w.Begin(TCODE_LAYER, &c);
        w.String(TCODE_LAYER_NAME, l->name);
        w.Value(TCODE_RGB,
                (int)((uint32_t)l->red | (uint32_t)l->green << 8 | (uint32_t)l->blue << 16));
        w.Value(TCODE_LAYER_VISIBLE, l->on);
        w.Value(TCODE_LAYER_PICKABLE, l->thawed);
        w.Value(TCODE_LAYER_FLAG_3, l->flag3);
        w.Value(TCODE_LAYER_FLAG_4, l->flag4);
        w.Value(TCODE_LAYER_RESERVED_1, 1);
        w.Value(TCODE_LAYER_RESERVED_2, 1);
        w.Value(TCODE_LAYER_RESERVED_3, 0);
        w.End(&c);
    }
}

void WriteNamed(Writer& w)
{
    for (int i = 0; i < NamedCplaneList.count; ++i) {
        const auto* e = static_cast<const NAMEDCPLANE*>(GetListItem(&NamedCplaneList, i));
        GK_IO_HEADER c;
        w.Begin(TCODE_CPLANE_ENTRY, &c);
        w.String(TCODE_VIEW_NAME, e->name);
        const Block g = GridBlock({e->cplane, e->gridspacing, e->gridlines, e->thickfreq});
        w.Bytes(TCODE_CPLANE_GRID, g.b.data(), kGridSize);
        w.End(&c);
    }
    for (int i = 0; i < NamedViewList.count; ++i) {
        const auto* e = static_cast<const NAMEDVIEW*>(GetListItem(&NamedViewList, i));
        GK_IO_HEADER c;
        w.Begin(TCODE_VIEW_ENTRY, &c);
        w.String(TCODE_VIEW_NAME, e->name);
        const Block v = CameraBlock(e->view, e->view.valid);
        w.Bytes(TCODE_VIEW_CAMERA, v.b.data(), kCameraSize);
        const Block g = GridBlock({e->cplane, e->gridspacing, e->gridlines, e->thickfreq});
        w.Bytes(TCODE_CPLANE_GRID, g.b.data(), kGridSize);
        w.Value(TCODE_VIEW_VALUE_1, e->showgrid);
        w.Value(TCODE_VIEW_VALUE_2, e->showaxes);
        w.Value(TCODE_VIEW_VALUE_3, e->showicon);
        w.End(&c);
    }
}

void WriteViewports(Writer& w)
{
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) {
        GK_IO_HEADER c;
        w.Begin(TCODE_VIEWPORT, &c);
        char title[kTitleSize] = "";
        if (vp->hwnd) GetWindowText(vp->hwnd, title, kTitleSize);
        w.String(TCODE_VIEW_NAME, title);
        VIEWREC v{};
        v.projection = vp->projection;
        memcpy(v.target, vp->target, sizeof v.target);
        v.Angle1 = vp->Angle1, v.Angle2 = vp->Angle2, v.Angle3 = vp->Angle3;
        v.viewplanesize = vp->viewplanesize, v.distance = vp->distance;
        const Block cam = CameraBlock(v, 0);
        w.Bytes(TCODE_VIEW_CAMERA, cam.b.data(), kCameraSize);
        const Block g = GridBlock({vp->cplane, vp->gridspacing, vp->gridlines, vp->thickfreq});
        w.Bytes(TCODE_CPLANE_GRID, g.b.data(), kGridSize);
        Block frame(kFrameSize);
        frame.Doubles(0, vp->frame, 4);
        w.Bytes(TCODE_VIEWPORT_4D, frame.b.data(), kFrameSize);
        Block d(8);
        d.Doubles(0, &vp->snapsize, 1);
        w.Bytes(TCODE_VIEWPORT_D1, d.b.data(), 8);
        d.Doubles(0, &vp->clipdist, 1);
        w.Bytes(TCODE_VIEWPORT_D2, d.b.data(), 8);
        if (vp->tracebitmap) {
            const Block t = TraceBlock(vp->traceplace);
            w.Bytes(TCODE_VIEWPORT_BITMAP, t.b.data(), kTracePlaceSize, vp->tracefile, true);
        }
        w.Value(TCODE_VIEW_VALUE_1, vp->showgrid);
        w.Value(TCODE_VIEW_VALUE_2, vp->showaxes);
        w.Value(TCODE_VIEW_VALUE_3, vp->showicon);
        w.End(&c);
    }
}

void WriteSpotlight(Writer& w, HEADER* h)
{
    void* block = nullptr;
    long size = 0;
    if (!ClassOf(h)->makechunk(h, &block, &size) || size != kSpotlightChunkSize) {
        free(block);
        if (w.ok()) w.rc = GK_OUT_OF_MEMORY;
        return;
    }
    GK_IO_HEADER c;
    w.Begin(TCODE_LIGHT, &c);
    w.Raw(&c, block, kSpotlightChunkSize);
    free(block);
    w.Value(TCODE_LAYER_INDEX, h->layer);
    w.Value(TCODE_RGB, (int)PackRGB(h));
    w.End(&c);
}

void WritePoint(Writer& w, HEADER* h)
{
    const double* p = PointLocation(h);
    Block loc(24);
    loc.Doubles(0, p, 3);
    GK_IO_HEADER c;
    w.Begin(TCODE_POINT, &c);
    w.Raw(&c, loc.b.data(), 24);
    w.Value(TCODE_LAYER_INDEX, h->layer);
    GK_IO_HEADER scratch;
    if (w.ok() && !WriteUserData(h, &scratch, w.file)) w.rc = GK_UNABLE_TO_WRITE;
    w.End(&c);
}

void WriteObjects(Writer& w, int selected_only)
{
    const int kv = KvObjectClassIndex();
    for (HEADER* h = FirstHeader; h && w.ok(); h = h->next) {
        if (selected_only && (!(h->flags & kHeaderSelected) || ObjectPointsAreOn(h))) continue;
        const int cls = h->class_index;
        if (cls == kv) {
            KV_OB* ob = GetObjectKvObject(h);
            if (!ob) {
                ConsolePrintf("Warning - file ob is NULL\n");
                continue;
            }
            w.rc = GK_WriteKvObject(ob, w.file);
        } else if (cls == SpotlightClassIndex) {
            WriteSpotlight(w, h);
        } else if (cls == PointClassIndex) {
            WritePoint(w, h);
        } else if (cls == MeshClassIndex) {
            GK_IO_HEADER c{};
            c.file = w.file;
            w.rc = WriteMeshChunk(h, &c);
        }
    }
}

void InstallHooks()
{
    GK_SetKvIOHooks(WriteKvObjectAttributes, ReadKvObjectAttributes, WrapReadKvObject);
}

}  // namespace

int WriteUserData(HEADER* header, GK_IO_HEADER* chunk, FILE* file)
{
    if (!header || !chunk || !file) return 0;
    for (ATTRIBUTE* a = header->attributes; a; a = a->next) {
        const int k = a->name ? (int)strlen(a->name) : 0;
        const int s = a->value ? a->size : 0;
        int rc = GK_IO_BeginChunk(TCODE_USER_DATA, 0, chunk, file);
        if (!rc) rc = GK_IO_WriteInt(k, chunk);
        if (!rc) rc = GK_IO_WriteInt(s, chunk);
        if (!rc) rc = GK_IO_WriteByte(k, a->name, chunk);
        if (!rc) rc = GK_IO_WriteByte(s, a->value, chunk);
        if (!rc) rc = GK_IO_EndChunk(chunk);
        if (rc) return 0;
    }
    return 1;
}

ATTRIBUTE* ReadUserData(GK_IO_HEADER* chunk)
{
    if (!chunk || (chunk->typecode & GK_IO_VALUE_BIT) || chunk->length < 8) return nullptr;
    int k = 0, s = 0;
    if (GK_IO_ReadInt(&k, chunk) || GK_IO_ReadInt(&s, chunk)) return nullptr;
    if (k < 0 || s < 0 || 8LL + k + s != (long long)chunk->length) return nullptr;
    auto* a = static_cast<ATTRIBUTE*>(calloc(1, sizeof(ATTRIBUTE)));
    if (!a) return nullptr;
    a->name = static_cast<char*>(calloc((size_t)k + 1, 1));
    a->value = s ? malloc((size_t)s) : nullptr;
    a->size = s;
    if (!a->name || (s && !a->value) || GK_IO_ReadByte(k, a->name, chunk) ||
        GK_IO_ReadByte(s, a->value, chunk)) {
        free(a->name);
        free(a->value);
        free(a);
        return nullptr;
    }
    return a;
}

int WriteKvObjectAttributes(KV_OB* ob, unsigned int, FILE* file)
{
    if (GK_CheckCancel() == GK_CANCEL) return GK_CANCEL;
    if (!IsRootKvObject(ob)) return 0;
    HEADER* h = KvObjectNode(ob)->header;
    if (!h) return 0;
    Writer w{file};
    w.Value(TCODE_LAYER_INDEX, h->layer);
    w.Value(TCODE_RGB, (int)PackRGB(h));
    w.Value(TCODE_OBJECT_MODE, h->transparency);
    if (h->texture) w.String(TCODE_TEXTURE_NAME, h->texture);
    if (h->bump) w.String(TCODE_BUMP_NAME, h->bump);
    const auto* k = reinterpret_cast<const KVOBJHEADER*>(h);
    const int n = k->meshpointcount, m = k->meshfacecount;
    if (n > 0 && m > 0 && k->meshpoints && k->meshfaces && k->meshnormals && k->meshu && k->meshv) {
        const long long bytes = 8LL + 64LL * n + 12LL * m;
        if (bytes > 0x7FFFFFFFLL) return GK_NOT_SUPPORTED;
        Block r((size_t)bytes);
        r.Int(0, n);
        r.Int(4, m);
        size_t at = 8;
        r.Doubles(at, k->meshpoints, 3 * n), at += 24 * (size_t)n;
        for (int i = 0; i < 3 * m; ++i) r.Int(at + 4 * (size_t)i, k->meshfaces[i]);
        at += 12 * (size_t)m;
        r.Doubles(at, k->meshnormals, 3 * n), at += 24 * (size_t)n;
        r.Doubles(at, k->meshu, n), at += 8 * (size_t)n;
        r.Doubles(at, k->meshv, n);
        w.Bytes(TCODE_RENDER_MESH, r.b.data(), (int)bytes);
    }
    return w.rc;
}

int WriteModelFile(const char* path, int selected_only)
{
    InstallHooks();
    FILE* file = plat::OpenFile(path, "wb");
    if (!file) {
        ConsolePrintf("File Error - Invalid filename in SaveScene - Aborting Save\n");
        return 0;
    }
    Writer w{file};
    // Chunks are built in memory and reach the file in large blocks.
    w.rc = GK_IO_StageWrites(file);
    const bool staged = w.ok();
    if (w.ok()) w.rc = GK_IO_WriteFileHeader(0, "Brontivane 1.0", nullptr, 1, file);
    w.Value(TCODE_CURRENT_LAYER, CurrentLayer);
    WriteLayers(w);
    WriteNamed(w);
    WriteViewports(w);
    WriteObjects(w, selected_only);
    const int finished = staged ? GK_IO_FinishWrites(file) : GK_SUCCESS;
    if (w.ok()) w.rc = finished;
    // Buffered bytes reach the file only here: a full disk shows now.
    const bool flushed = fflush(file) == 0 && !ferror(file);
    const bool closed = fclose(file) == 0;
    const char* shown = SavingFileName ? SavingFileName : path;
    if (w.rc == GK_CANCEL) {
        ConsolePrintf("Save of %s cancelled - the file is incomplete\n", shown);
        return 0;
    }
    if (!w.ok() || !flushed || !closed) {
        ConsolePrintf("File Error - Unable to write %s - Aborting Save\n", shown);
        return 0;
    }
    return 1;
}

// ------------------------------------------------------------ reading

namespace {

// Records from a file reach the projection, the grid builder and the
// window layout.  A record of the wrong size or with a number that is not
// finite is damage and refuses the file; a finite record those cannot use
// (our writer stores a named view that was never set as zeros) is skipped.
bool Finite(const double* v, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

bool SaneCamera(const VIEWREC& v)
{
    const double a[3] = {v.Angle1, v.Angle2, v.Angle3};
    return (v.projection == 1 || v.projection == 2) && Finite(v.target, 3) && Finite(a, 3) &&
           std::isfinite(v.viewplanesize) && v.viewplanesize > 0 && std::isfinite(v.distance) &&
           v.distance > 0;
}

bool SanePlane(const CPLANE& c)
{
    if (!Finite(c.origin, 3) || !Finite(c.xaxis, 3) || !Finite(c.yaxis, 3)) return false;
    double n[3];
    CrossProduct(c.xaxis, c.yaxis, n);
    return Finite(n, 3) && !IsZeroVector(n);
}

// Grid lines on each side of the origin a file may ask for.
constexpr int kMaxGridLines = 10000;

bool SaneGrid(const GRIDREC& g)
{
    return SanePlane(g.cplane) && std::isfinite(g.spacing) && g.spacing > 0 && g.lines >= 0 &&
           g.lines <= kMaxGridLines && g.thick >= 0;
}

bool SaneFrame(const double* f)
{
    return Finite(f, 4) && f[0] >= 0 && f[0] < f[2] && f[2] <= 1 && f[1] >= 0 && f[1] < f[3] &&
           f[3] <= 1;
}

bool SaneTrace(const TRACEPLACE& t)
{
    return SanePlane(t.frame) && std::isfinite(t.width) && t.width > 0 && std::isfinite(t.height) &&
           t.height > 0;
}

bool SaneLength(double d)
{
    return std::isfinite(d) && d >= 0;
}

// The answer of a ReadInner handler for a fixed record: -1 (the read fails)
// when any of its n doubles from byte at is not finite, else 1 when sane,
// 0 (skipped) when not.
int Judge(const Block& r, size_t at, int n, bool sane)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(GetDouble(r.b.data() + at + 8 * i))) return -1;
    return sane ? 1 : 0;
}

}  // namespace

bool ViewRecordUsable(const VIEWREC& v)
{
    return SaneCamera(v);
}

bool GridUsable(const CPLANE& plane, double spacing, int lines)
{
    return SaneGrid(GRIDREC{plane, spacing, lines, 0});
}

bool FrameUsable(const double* frame)
{
    return SaneFrame(frame);
}

struct STAGEDVIEWPORT {
    std::string title;
    bool has_title = false;
    bool has_camera = false;
    VIEWREC view{};
    bool has_grid = false;
    GRIDREC grid{};
    bool has_frame = false;
    double frame[4] = {0, 0, 0, 0};
    bool has_trace = false;
    TRACEPLACE traceplace{};
    std::string tracefile;
    double snapsize = 0;
    bool has_clip = false;
    double clipdist = 0;
    bool has_flag[3] = {false, false, false};
    int flags[3] = {0, 0, 0};
    DIB* trace = nullptr;
    uint8_t** tracerows = nullptr;
};

struct MODELSTAGE {
    int merging = 0;
    bool has_current = false;
    int current = 0;
    std::vector<LAYER> layers;
    std::vector<NAMEDCPLANE> cplanes;  // names owned here until committed
    std::vector<NAMEDVIEW> views;
    std::vector<STAGEDVIEWPORT> viewports;
    std::vector<HEADER*> objects;  // unlinked, in file order
    std::string folder;            // the model's folder, with its '/'
};

namespace {

// Display nodes and the header the hooks made for the kernel object being
// read, on each thread its own; freed when the bridge fails after making
// them.
thread_local std::vector<DISPLAYOBJ*> g_pending_nodes;
constinit thread_local HEADER* g_pending_header = nullptr;

// While a thread reads kernel objects out of file order, the messages the
// hooks would print are only noted (the main thread reads such an object
// again in order, and prints them then).
constinit thread_local bool t_quiet_reader = false;
constinit thread_local bool t_said = false;

void ReaderMessage(const char* text)
{
    if (t_quiet_reader)
        t_said = true;
    else
        ConsolePrintf("%s", text);
}

void FreeStageContents(MODELSTAGE* s)
{
    for (NAMEDCPLANE& e : s->cplanes) free(e.name);
    for (NAMEDVIEW& e : s->views) free(e.name);
    for (STAGEDVIEWPORT& v : s->viewports) {
        free(v.trace);
        free(v.tracerows);
    }
    for (HEADER* h : s->objects) FreeObject(h);
    s->cplanes.clear();
    s->views.clear();
    s->viewports.clear();
    s->objects.clear();
}

bool SeekTo(FILE* f, long long pos)
{
    return GK_IO_Seek(f, pos) == GK_SUCCESS;
}

// The content of a data chunk of exactly n bytes.
bool ReadFixed(GK_IO_HEADER* c, size_t n, Block* out)
{
    if ((c->typecode & GK_IO_VALUE_BIT) || c->length != (int)n) return false;
    out->b.assign(n, 0);
    return GK_IO_ReadByte((int)n, out->b.data(), c) == GK_SUCCESS;
}

// A string chunk whose count fits its content; the text, cut to limit
// characters when limit > 0.
bool ReadStringChunk(GK_IO_HEADER* c, std::string* out, int limit = 0)
{
    if ((c->typecode & GK_IO_VALUE_BIT) || c->length < 4) return false;
    int n = 0;
    if (GK_IO_ReadInt(&n, c)) return false;
    if (n < 0 || n > c->length - 4) return false;
    std::string s((size_t)n, '\0');
    if (GK_IO_ReadString(n, s.data(), c)) return false;
    s.resize(strlen(s.c_str()));
    if (limit > 0 && (int)s.size() > limit) s.resize((size_t)limit);
    *out = s;
    return true;
}

char* HeapString(const std::string& s)
{
    return strdup(s.c_str());
}

// Inner chunks of a container, each handed to fn(sub) until TCODE_END.
// fn answers 1 (handled), 0 (not taken: skipped by length) or -1 (damage:
// the read fails).  After every data chunk the stream goes to its end, whatever fn
// read of it.  false when the container is not read to its TCODE_END.
template <class F> bool ReadInner(GK_IO_HEADER* parent, F fn)
{
    FILE* f = parent->file;
    for (;;) {
        GK_IO_HEADER sub;
        if (GK_IO_ReadInnerChunkHeader(parent, &sub) != GK_SUCCESS) return false;
        if (sub.typecode == TCODE_END) return SeekTo(f, parent->end);
        const int r = fn(&sub);
        if (r < 0) return false;
        if (!(sub.typecode & GK_IO_VALUE_BIT) && !SeekTo(f, sub.end)) return false;
    }
}

bool ReadLayer(GK_IO_HEADER* c, MODELSTAGE* s)
{
    LAYER l{};
    l.on = l.thawed = l.flag3 = l.flag4 = 1;
    const bool ok = ReadInner(c, [&](GK_IO_HEADER* sub) {
        switch (sub->typecode) {
        case TCODE_LAYER_NAME: {
            std::string name;
            if (!ReadStringChunk(sub, &name, (int)sizeof l.name - 1)) return -1;
            memset(l.name, 0, sizeof l.name);
            memcpy(l.name, name.data(), name.size());
            return 1;
        }
        case TCODE_RGB: {
            const uint32_t v = (uint32_t)sub->length;
            l.red = (uint8_t)v, l.green = (uint8_t)(v >> 8), l.blue = (uint8_t)(v >> 16);
            return 1;
        }
        case TCODE_LAYER_VISIBLE: l.on = sub->length; return 1;
        case TCODE_LAYER_PICKABLE: l.thawed = sub->length; return 1;
        case TCODE_LAYER_FLAG_3: l.flag3 = sub->length; return 1;
        case TCODE_LAYER_FLAG_4: l.flag4 = sub->length; return 1;
        default: return 0;
        }
    });
    if (!ok) return false;
    for (int32_t* flag : {&l.on, &l.thawed, &l.flag3, &l.flag4})
        if (*flag != 0) *flag = 1;
    s->layers.push_back(l);
    return true;
}

bool ReadNamedCplane(GK_IO_HEADER* c, MODELSTAGE* s)
{
    NAMEDCPLANE e{};
    std::string name;
    bool named = false;
    const bool ok = ReadInner(c, [&](GK_IO_HEADER* sub) {
        Block r;
        switch (sub->typecode) {
        case TCODE_VIEW_NAME:
            if (!ReadStringChunk(sub, &name)) return -1;
            named = true;
            return 1;
        case TCODE_CPLANE_GRID: {
            if (!ReadFixed(sub, kGridSize, &r)) return -1;
            const GRIDREC g = GridFromBlock(r);
            const int j = Judge(r, 0, 10, SaneGrid(g));
            if (j != 1) return j;
            e.cplane = g.cplane, e.gridspacing = g.spacing;
            e.gridlines = g.lines, e.thickfreq = g.thick;
            return 1;
        }
        default: return 0;
        }
    });
    if (!ok) return false;
    if (named && !(e.name = HeapString(name))) return false;
    s->cplanes.push_back(e);
    return true;
}

bool ReadNamedView(GK_IO_HEADER* c, MODELSTAGE* s)
{
    NAMEDVIEW e{};
    std::string name;
    bool named = false;
    const bool ok = ReadInner(c, [&](GK_IO_HEADER* sub) {
        Block r;
        switch (sub->typecode) {
        case TCODE_VIEW_NAME:
            if (!ReadStringChunk(sub, &name)) return -1;
            named = true;
            return 1;
        case TCODE_VIEW_CAMERA:
            if (!ReadFixed(sub, kCameraSize, &r)) return -1;
            {
                VIEWREC view{};
                CameraFromBlock(r, &view);
                const int j = Judge(r, 8, 8, SaneCamera(view));
                if (j != 1) return j;
                view.valid = r.GetInt(4);
                e.view = view;
            }
            return 1;
        case TCODE_CPLANE_GRID: {
            if (!ReadFixed(sub, kGridSize, &r)) return -1;
            const GRIDREC g = GridFromBlock(r);
            const int j = Judge(r, 0, 10, SaneGrid(g));
            if (j != 1) return j;
            e.cplane = g.cplane, e.gridspacing = g.spacing;
            e.gridlines = g.lines, e.thickfreq = g.thick;
            return 1;
        }
        case TCODE_VIEW_VALUE_1: e.showgrid = sub->length; return 1;
        case TCODE_VIEW_VALUE_2: e.showaxes = sub->length; return 1;
        case TCODE_VIEW_VALUE_3: e.showicon = sub->length; return 1;
        default: return 0;
        }
    });
    if (!ok) return false;
    if (named && !(e.name = HeapString(name))) return false;
    s->views.push_back(e);
    return true;
}

// A trace picture's path as the file gives it (often from another system):
// separators made '/', then tried as it stands (a relative path from the
// model's folder) and as its base name in the model's folder.
std::string FindTracePicture(const std::string& stored, const std::string& folder)
{
    std::string p = stored;
    for (char& ch : p)
        if (ch == '\\') ch = '/';
    if (p.empty()) return "";
    std::vector<std::string> tries;
    if (p[0] == '/')
        tries.push_back(p);
    else if (p.size() < 2 || p[1] != ':')
        tries.push_back(folder + p);
    const size_t slash = p.find_last_of('/');
    std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
    if (base.size() >= 2 && base[1] == ':') base = base.substr(2);
    if (!base.empty()) tries.push_back(folder + base);
    for (const std::string& t : tries) {
        FILE* f = plat::OpenFile(t.c_str(), "rb");
        if (f) {
            fclose(f);
            return t;
        }
    }
    return "";
}

// The grey 8-bit picture of a trace file, or false (the viewport then keeps
// its rectangle and name without a picture).
bool LoadTracePicture(STAGEDVIEWPORT* v, const std::string& folder)
{
    const std::string path = FindTracePicture(v->tracefile, folder);
    if (path.empty()) return false;
    DIB* src = ReadBitmapFile(path.c_str());
    if (!src) return false;
    uint8_t** srows = DIBRowTable(src);
    DIB* grey = CreateDIB(DIBWidth(src), DIBHeight(src), 8);
    uint8_t** grows = grey ? DIBRowTable(grey) : nullptr;
    const bool ok = srows && grey && grows;
    if (ok) {
        SetDIBShadeColors(grey);
        if (DIBBitCount(src) == 24)
            GrayScaleDIB(src, srows, grey, grows);
        else
            GrayShadeDIB(src, srows, grey, grows);
        v->trace = grey;
        v->tracerows = grows;
    } else {
        free(grey);
        free(grows);
    }
    free(srows);
    free(src);
    return ok;
}

bool ReadViewport(GK_IO_HEADER* c, MODELSTAGE* s)
{
    STAGEDVIEWPORT v;
    const bool ok = ReadInner(c, [&](GK_IO_HEADER* sub) {
        Block r;
        switch (sub->typecode) {
        case TCODE_VIEW_NAME:
            if (!ReadStringChunk(sub, &v.title, kTitleSize - 1)) return -1;
            v.has_title = true;
            return 1;
        case TCODE_VIEW_CAMERA: {
            if (!ReadFixed(sub, kCameraSize, &r)) return -1;
            CameraFromBlock(r, &v.view);
            const int j = Judge(r, 8, 8, SaneCamera(v.view));
            v.has_camera = j == 1;
            return j;
        }
        case TCODE_CPLANE_GRID: {
            if (!ReadFixed(sub, kGridSize, &r)) return -1;
            v.grid = GridFromBlock(r);
            const int j = Judge(r, 0, 10, SaneGrid(v.grid));
            v.has_grid = j == 1;
            return j;
        }
        case TCODE_VIEWPORT_4D: {
            if (!ReadFixed(sub, kFrameSize, &r)) return -1;
            r.GetDoubles(0, v.frame, 4);
            const int j = Judge(r, 0, 4, SaneFrame(v.frame));
            v.has_frame = j == 1;
            return j;
        }
        case TCODE_VIEWPORT_BITMAP: {
            if ((sub->typecode & GK_IO_VALUE_BIT) || sub->length < kTracePlaceSize + 4) return -1;
            r.b.assign(kTracePlaceSize, 0);
            if (GK_IO_ReadByte(kTracePlaceSize, r.b.data(), sub)) return -1;
            // The string is the rest of the chunk.
            GK_IO_HEADER str = *sub;
            str.length = sub->length - kTracePlaceSize;
            std::string name;
            if (!ReadStringChunk(&str, &name, (int)sizeof(VIEWPORT::tracefile) - 1)) return -1;
            v.traceplace = TraceFromBlock(r);
            const int j = Judge(r, 0, 11, SaneTrace(v.traceplace));
            if (j != 1) return j;
            v.tracefile = name;
            v.has_trace = true;
            return 1;
        }
        case TCODE_VIEWPORT_D1:
        case TCODE_VIEWPORT_D2: {
            if (!ReadFixed(sub, 8, &r)) return -1;
            double d = 0;
            r.GetDoubles(0, &d, 1);
            const int j = Judge(r, 0, 1, SaneLength(d));
            if (j != 1) return j;
            if (sub->typecode == TCODE_VIEWPORT_D1) {
                v.snapsize = d;
            } else {
                v.clipdist = d;
                v.has_clip = true;
            }
            return 1;
        }
        case TCODE_VIEW_VALUE_1:
        case TCODE_VIEW_VALUE_2:
        case TCODE_VIEW_VALUE_3: {
            const int k = (int)(sub->typecode - TCODE_VIEW_VALUE_1);
            v.flags[k] = sub->length;
            v.has_flag[k] = true;
            return 1;
        }
        default: return 0;
        }
    });
    if (!ok) return false;
    if (v.has_trace) LoadTracePicture(&v, s->folder);
    s->viewports.push_back(v);
    return true;
}

// The fixed part of a light made into a scene CHUNK for the class's
// ReadChunk, then its inner chunks.  Null when the read must fail: a light
// the class refuses (with its message) is damage like a short chunk.
HEADER* ReadSpotlight(GK_IO_HEADER* c)
{
    if ((c->typecode & GK_IO_VALUE_BIT) || c->length < kSpotlightChunkSize) return nullptr;
    std::vector<uint8_t> bytes(kSpotlightChunkSize + 1, 0);
    if (GK_IO_ReadByte(kSpotlightChunkSize, bytes.data(), c)) return nullptr;
    CHUNK chunk{(char*)"Spotlight", (uint32_t)kSpotlightChunkSize, bytes.data()};
    HEADER* h = ObjectClasses[SpotlightClassIndex].ReadChunk(&chunk);
    if (!h) return nullptr;
    h->layer = 0;
    h->red = h->green = h->blue = h->shine = 0;
    const bool ok = ReadInner(c, [&](GK_IO_HEADER* sub) {
        switch (sub->typecode) {
        case TCODE_RGB: UnpackRGB((uint32_t)sub->length, h); return 1;
        case TCODE_LAYER_INDEX: h->layer = sub->length; return 1;
        default: return 0;
        }
    });
    if (!ok) {
        FreeObject(h);
        return nullptr;
    }
    return h;
}

// A point and its inner chunks; null when the read must fail.
HEADER* ReadPoint(GK_IO_HEADER* c)
{
    if ((c->typecode & GK_IO_VALUE_BIT) || c->length < 24) return nullptr;
    Block r(24);
    if (GK_IO_ReadByte(24, r.b.data(), c)) return nullptr;
    double p[3];
    r.GetDoubles(0, p, 3);
    if (!Finite(p, 3)) return nullptr;
    HEADER* h = NewPointObject(p);
    if (!h) return nullptr;
    h->layer = 0;
    const bool ok = ReadInner(c, [&](GK_IO_HEADER* sub) {
        switch (sub->typecode) {
        case TCODE_LAYER_INDEX: h->layer = sub->length; return 1;
        case TCODE_USER_DATA: {
            ATTRIBUTE* a = ReadUserData(sub);
            if (!a) return -1;
            a->next = h->attributes;
            h->attributes = a;
            return 1;
        }
        default: return 0;
        }
    });
    if (!ok) {
        FreeObject(h);
        return nullptr;
    }
    return h;
}

// A chunk of a kernel class the bridge reads (others are skipped).
bool KnownKernelChunk(unsigned int typecode)
{
    switch (typecode) {
    case TCODE_KV_SHELL:
    case TCODE_KV_FACE:
    case TCODE_KV_BOUNDARY:
    case TCODE_KV_TEDGE:
    case TCODE_KV_SURFACE:
    case TCODE_KV_CURVE:
    case TCODE_KV_SPLINE: return true;
    default: return false;
    }
}

// The header and kernel object of a read that made no document object,
// when they are to be freed later on the main thread.
struct KernelLeft {
    HEADER* header = nullptr;
    KV_OB* ob = nullptr;
};

void FreeKernelLeft(KernelLeft* left)
{
    if (left->header) FreeObject(left->header);
    if (left->ob) kv_delete(&left->ob);
    *left = KernelLeft{};
}

// A kernel object with its header made by the hooks in *out, or nothing
// (an unknown kernel class, a 2-D curve or other object without a node).
// false when the bridge failed.  With left, what is to be freed of a read
// that made no object goes there instead.
bool ReadKernelObject(GK_IO_HEADER* c, HEADER** out, KernelLeft* left)
{
    *out = nullptr;
    g_pending_nodes.clear();
    g_pending_header = nullptr;
    KV_OB* ob = nullptr;
    const int rc = GK_ReadKvObject(c, 0, &ob);
    HEADER* h = nullptr;
    if (rc == GK_SUCCESS && ob) {
        DISPLAYOBJ* node = KvObjectNode(ob);
        if (node && node->header && RelinkDisplayTree(ob)) h = node->header;
    }
    // Nodes that did not end in the tree (a failed read, an object without
    // a node of its own) belong to no one.
    // (After a failure their kernel objects are gone: not to be touched.)
    for (DISPLAYOBJ* n : g_pending_nodes)
        if (!h || n->header != h) {
            if (h && n->kvobp && n->kvobp->ksm_hanger == n) n->kvobp->ksm_hanger = nullptr;
            FreeDisplayNode(n);
        }
    g_pending_nodes.clear();
    if (h) {
        g_pending_header = nullptr;
        *out = h;
        return true;
    }
    KernelLeft debris;
    if (g_pending_header) {
        reinterpret_cast<KVOBJHEADER*>(g_pending_header)->kvobject = nullptr;
        debris.header = g_pending_header;
        g_pending_header = nullptr;
    }
    debris.ob = ob;
    if (left)
        *left = debris;
    else
        FreeKernelLeft(&debris);
    if (rc != GK_SUCCESS) return false;
    return SeekTo(c->file, c->end);
}

// One top-level chunk from the stream's position: 1 when read, -1 at the
// file's end, 0 for damage.
int ReadTopChunk(FILE* file, long long size, MODELSTAGE* s)
{
    GK_IO_HEADER c;
    const int rc = GK_IO_ReadChunkHeader(&c, file);
    if (rc == GK_END_OF_FILE) return -1;
    if (rc != GK_SUCCESS) return 0;
    const bool value = (c.typecode & GK_IO_VALUE_BIT) != 0;
    // A chunk that claims more than the file holds is a cut file: its
    // counts must not size anything.
    if (!value && (c.length < 0 || c.end > size)) return 0;
    bool ok = true;
    if (!value && TYPECODE_CATEGORY(c.typecode) == TCODE_KV) {
        // Too short for a data chunk and its CRC: damage, unless the
        // class is one the bridge would skip anyway.
        if (c.length >= 10) {
            HEADER* h = nullptr;
            ok = ReadKernelObject(&c, &h, nullptr);
            if (h) s->objects.push_back(h);
        } else {
            ok = !KnownKernelChunk(c.typecode) && SeekTo(file, c.end);
        }
    } else if (c.typecode == TCODE_CURRENT_LAYER) {
        s->has_current = true;
        s->current = c.length;
    } else if (c.typecode == TCODE_LAYER) {
        ok = ReadLayer(&c, s);
    } else if (c.typecode == TCODE_CPLANE_ENTRY) {
        ok = ReadNamedCplane(&c, s);
    } else if (c.typecode == TCODE_VIEW_ENTRY) {
        ok = ReadNamedView(&c, s);
    } else if (c.typecode == TCODE_VIEWPORT && !s->merging) {
        ok = ReadViewport(&c, s);
    } else if (c.typecode == TCODE_MESH) {
        HEADER* h = ReadMeshChunkObject(&c, file);
        ok = h != nullptr;
        if (h) s->objects.push_back(h);
    } else if (c.typecode == TCODE_POINT || c.typecode == TCODE_LIGHT) {
        HEADER* h = c.typecode == TCODE_POINT ? ReadPoint(&c) : ReadSpotlight(&c);
        if (h) s->objects.push_back(h);
        ok = h && SeekTo(file, c.end);
    } else {
        ok = GK_IO_SkipChunk(&c) == GK_SUCCESS;
    }
    return ok ? 1 : 0;
}

// The top level from the stream's position to the file's end, size bytes
// from its start; chunks: the top-level chunks read before.
int ReadSequential(FILE* file, long long size, MODELSTAGE* s, size_t chunks)
{
    // The cancel query looks at the input queue: asked before the first
    // chunk and every 16th after it, not between two small objects.
    for (;; ++chunks) {
        if (chunks % 16 == 0 && GK_CheckCancel() == GK_CANCEL) return GK_CANCEL;
        const int r = ReadTopChunk(file, size, s);
        if (r <= 0) return r < 0 ? 1 : 0;
    }
}

// ------------------------------------------- kernel objects on threads
//
// A file of many kernel objects is read in rounds: the main thread walks
// the top-level chunk headers of a round; then the worker threads (each
// through a stream of its own) take its kernel object chunks in batches
// and read them, quietly, into one slot per chunk, while the main thread
// walks the next round's headers and then joins them.  The main thread then goes through the round's chunks in file
// order as the one-by-one reading does: it asks the cancel query at the
// same chunks, takes each slot read cleanly, and reads every other chunk
// itself (one that failed, printed or reported anything, and every chunk
// not of a kernel object), so that the answer, the messages and what is
// left are those of the one-by-one reading.

// Kernel object chunks from which a file is read on the threads.
int g_thread_chunks = 4096;
// Kernel object chunks a reading thread takes at a time.
constexpr size_t kBatch = 32;

struct TopChunk {
    long long pos;  // where its header starts
    long long end;  // where the next chunk starts
    bool kernel;    // read on the threads
};

struct ChunkSlot {
    HEADER* h = nullptr;
    KernelLeft left;
    bool redo = true;  // to be read on the main thread
};

struct ThreadRead {
    FILE* main = nullptr;
    std::vector<TopChunk> chunks;  // walked so far (the main thread's alone)
    long long walked = 0;          // where the walk goes on
    bool walk_done = false;        // at the file's end or a damaged header
    bool finished = false;         // read to the end one by one: no rounds left
    std::vector<TopChunk> work;    // the round's kernel chunks
    std::vector<ChunkSlot> slots;  // one for each of them
    std::atomic<size_t> next{0};   // the next of them no thread took yet
    int workers = 0;               // threads reading besides the main one
    FILE* files[kSpanPools] = {};
    bool tried[kSpanPools] = {};
};

// The stream's position (GCC 12's null check of the stage misfires on the
// inline query inlined into these loops under the sanitizers).
[[gnu::noinline]] long long PositionOf(FILE* f)
{
    return GK_IO_Tell(f);
}

// Chunks of the round, taken a batch at a time while any are left (so
// that a thread slowed by others on its core holds up no one), read
// quietly through stream f into their slots.
void ReadRun(ThreadRead* r, FILE* f)
{
    t_quiet_reader = true;
    GK_SetQuietReports(1);
    const size_t n = r->work.size();
    for (;;) {
        const size_t a = r->next.fetch_add(kBatch, std::memory_order_relaxed);
        if (a >= n) break;
        const size_t b = n - a > kBatch ? a + kBatch : n;
        for (size_t k = a; k < b; ++k) {
            const TopChunk& t = r->work[k];
            ChunkSlot& slot = r->slots[k];
            t_said = false;
            const int reports = GK_QuietReportCount();
            GK_IO_HEADER c;
            if (GK_IO_Seek(f, t.pos) != GK_SUCCESS || GK_IO_ReadChunkHeader(&c, f) != GK_SUCCESS)
                continue;
            const bool ok = ReadKernelObject(&c, &slot.h, &slot.left);
            slot.redo = !ok || t_said || GK_QuietReportCount() != reports || PositionOf(f) != t.end;
        }
    }
    GK_SetQuietReports(0);
    t_quiet_reader = false;
}

// A worker's run, through a stream of its own opened at its first round
// (without one, the others read its chunks).  The stream is opened on the
// main stream's own file, not by its name: a file saved over the name
// meanwhile is another file, and its chunks must not mix into this one.
void ReadWorkerRun(int part, void* data)
{
    auto* r = static_cast<ThreadRead*>(data);
    if (part >= r->workers) return;
    FILE*& f = r->files[part];
    if (!f && !r->tried[part]) {
        r->tried[part] = true;
        f = plat::ReopenFile(r->main, "rb");
        if (f && GK_IO_StageReads(f) != GK_SUCCESS) {
            fclose(f);
            f = nullptr;
        }
    }
    if (!f) return;
    UseDisplayPools(part + 1);
    ReadRun(r, f);
    UseDisplayPools(0);
}

// Ends a worker's stream on the thread that staged it.
void CloseWorkerRun(int part, void* data)
{
    auto* r = static_cast<ThreadRead*>(data);
    if (part >= r->workers || !r->files[part]) return;
    GK_IO_EndReads(r->files[part]);
    fclose(r->files[part]);
    r->files[part] = nullptr;
}

// Frees what the round's slots from k on hold (on the main thread, while
// no reader runs).
void FreeSlots(ThreadRead* r, size_t k)
{
    for (; k < r->slots.size(); ++k) {
        ChunkSlot& slot = r->slots[k];
        if (slot.h) FreeObject(slot.h);
        slot.h = nullptr;
        FreeKernelLeft(&slot.left);
    }
}

// Walks the top-level chunk headers on from where the walk stopped, until
// limit kernel chunks were found (added to *kernel as well), the file's
// end or the first header the one-by-one reading finds damaged; r->walked
// is then where that reading would go on.
void WalkTopLevel(ThreadRead* r, long long size, size_t limit, std::vector<TopChunk>* kernel)
{
    FILE* file = r->main;
    if (r->walk_done || !SeekTo(file, r->walked)) {
        r->walk_done = true;
        return;
    }
    GK_SetQuietReports(1);
    for (size_t found = 0; found < limit;) {
        GK_IO_HEADER c;
        if (GK_IO_ReadChunkHeader(&c, file) != GK_SUCCESS) {
            r->walk_done = true;
            break;
        }
        const bool value = (c.typecode & GK_IO_VALUE_BIT) != 0;
        if (!value && (c.length < 0 || c.end > size)) {
            r->walk_done = true;
            break;
        }
        const TopChunk t{r->walked, c.end,
                         !value && TYPECODE_CATEGORY(c.typecode) == TCODE_KV && c.length >= 10};
        r->chunks.push_back(t);
        if (t.kernel) kernel->push_back(t), ++found;
        r->walked = t.end;
        if (!value && !SeekTo(file, c.end)) {
            r->walk_done = true;
            break;
        }
    }
    GK_SetQuietReports(0);
}

// The walked chunks from *i up to last in file order, as the one-by-one
// reading takes them, the round's slots in turn for its kernel chunks: 1
// when all were taken, else the answer (with the slots left freed).
int TakeRound(ThreadRead* r, long long size, MODELSTAGE* s, size_t* i, size_t last)
{
    FILE* file = r->main;
    size_t k = 0;
    for (; *i < last; ++*i) {
        if (*i % 16 == 0 && GK_CheckCancel() == GK_CANCEL) {
            FreeSlots(r, k);
            return GK_CANCEL;
        }
        const TopChunk& t = r->chunks[*i];
        if (t.kernel) {
            ChunkSlot& slot = r->slots[k++];
            FreeKernelLeft(&slot.left);
            if (!slot.redo) {
                if (slot.h) s->objects.push_back(slot.h);
                slot.h = nullptr;
                continue;
            }
            if (slot.h) FreeObject(slot.h);
            slot.h = nullptr;
        }
        const int got = SeekTo(file, t.pos) ? ReadTopChunk(file, size, s) : 0;
        if (got != 1) {
            FreeSlots(r, k);
            return 0;
        }
        if (PositionOf(file) != t.end) {
            // The chunk ended elsewhere: one by one from there to the
            // file's end, and no further rounds.
            FreeSlots(r, k);
            r->finished = true;
            return ReadSequential(file, size, s, *i + 1);
        }
    }
    return 1;
}

// The rounds from the first one's kernel chunks on (the main thread walks
// the next round's headers while the workers read), then the rest one by
// one; answers as ReadSequential.
int ReadRounds(ThreadRead* r, long long size, MODELSTAGE* s, std::vector<TopChunk> first)
{
    const size_t round = 2 * (size_t)g_thread_chunks;
    std::vector<TopChunk> ahead = std::move(first);
    size_t i = 0;  // the next walked chunk to take
    while (!ahead.empty()) {
        r->work.swap(ahead);
        ahead.clear();
        r->slots.assign(r->work.size(), ChunkSlot{});
        const size_t last = r->chunks.size();
        r->next.store(0, std::memory_order_relaxed);
        const int started = StartWork(ReadWorkerRun, r);
        WalkTopLevel(r, size, round, &ahead);
        ReadRun(r, r->main);
        if (started) FinishWork();
        const int rc = TakeRound(r, size, s, &i, last);
        if (rc != 1 || r->finished) return rc;
    }
    r->slots.clear();
    const int rc = TakeRound(r, size, s, &i, r->chunks.size());
    if (rc != 1 || r->finished) return rc;
    if (!SeekTo(r->main, r->walked)) return 0;
    return ReadSequential(r->main, size, s, i);
}

// The top level from the stream's position to the file's end, size bytes
// from its start (staged: file's reads are staged).
int ReadTopLevel(FILE* file, bool staged, long long size, MODELSTAGE* s)
{
    const long long start = PositionOf(file);
    if (!staged || WorkerThreads() == 0 || start < 0 || g_thread_chunks <= 0)
        return ReadSequential(file, size, s, 0);
    ThreadRead r;
    r.main = file;
    r.walked = start;
    std::vector<TopChunk> first;
    WalkTopLevel(&r, size, 2 * (size_t)g_thread_chunks, &first);
    if (first.size() < (size_t)g_thread_chunks) {
        if (!SeekTo(file, start)) return 0;
        return ReadSequential(file, size, s, 0);
    }
    const int ready = ReadyWorkers();
    r.workers = ready < kSpanPools - 1 ? ready : kSpanPools - 1;
    const int rc = ReadRounds(&r, size, s, std::move(first));
    if (StartWork(CloseWorkerRun, &r)) FinishWork();
    return rc;
}

// A file layer index made a document index: offset by the layers there
// before, anything outside the file's table to its first layer (or, for a
// file without layers, to the current layer of a merge, else 0).
int MapLayer(int index, int file_layers, int l0)
{
    if (index >= 0 && index < file_layers) return l0 + index;
    if (file_layers > 0) return l0;
    return l0 > 0 && CurrentLayer >= 0 && CurrentLayer < l0 ? CurrentLayer : 0;
}

void CommitViewport(STAGEDVIEWPORT& v)
{
    VIEWPORT* vp = CreateViewport();
    if (!vp) {
        ConsolePrintf("Unable to create a viewport window\n");
        return;
    }
    vp->snapsize = 0;
    if (v.has_title) SetWindowText(vp->hwnd, v.title.c_str());
    if (v.has_camera) {
        vp->projection = v.view.projection;
        memcpy(vp->target, v.view.target, sizeof vp->target);
        vp->Angle1 = v.view.Angle1, vp->Angle2 = v.view.Angle2, vp->Angle3 = v.view.Angle3;
        vp->viewplanesize = v.view.viewplanesize, vp->distance = v.view.distance;
    }
    if (v.has_grid) {
        vp->cplane = v.grid.cplane;
        vp->gridspacing = v.grid.spacing;
        vp->gridlines = v.grid.lines;
        vp->thickfreq = v.grid.thick;
    }
    if (v.has_frame) memcpy(vp->frame, v.frame, sizeof vp->frame);
    if (v.has_trace) {
        memset(vp->tracefile, 0, sizeof vp->tracefile);
        snprintf(vp->tracefile, sizeof vp->tracefile, "%s", v.tracefile.c_str());
        vp->traceplace = v.traceplace;
    }
    vp->snapsize = v.snapsize;
    if (v.has_clip) vp->clipdist = v.clipdist;
    if (v.has_flag[0]) vp->showgrid = v.flags[0];
    if (v.has_flag[1]) vp->showaxes = v.flags[1];
    if (v.has_flag[2]) vp->showicon = v.flags[2];
    if (vp->snapsize == 0) vp->snapsize = vp->gridspacing;
    PlaceViewportWindow(vp);
    BuildGrid(vp);
    ShowWindow(vp->hwnd, SW_SHOW);
    if (v.trace) {
        vp->tracebitmap = v.trace;
        vp->tracerows = v.tracerows;
        v.trace = nullptr;
        v.tracerows = nullptr;
    }
}

// A value chunk of a kernel object's own: its layer, colour or mode.
void KvValueChunk(unsigned int typecode, int value, KVOBJHEADER* k)
{
    switch (typecode) {
    case TCODE_LAYER_INDEX: k->header.layer = value; break;
    case TCODE_RGB: UnpackRGB((uint32_t)value, &k->header); break;
    case TCODE_OBJECT_MODE: k->header.transparency = value; break;
    default: break;
    }
}

}  // namespace

int ReadKvObjectAttributes(unsigned int, unsigned int data_typecode, int nested, void** app,
                           FILE* file)
{
    // The object chunk's end, from its length field just behind the stream.
    const long long pos = GK_IO_Tell(file);
    if (pos < 4 || GK_IO_Seek(file, pos - 4) != GK_SUCCESS) return GK_UNABLE_TO_SEEK;
    GK_IO_HEADER object{};
    object.file = file;
    int length = 0;
    if (GK_IO_ReadInt(&length, &object)) return GK_UNABLE_TO_READ;
    if (length < 0) return GK_UNEXPECTED_VALUE;
    object.length = length;
    object.end = (long long)pos + length;
    KVOBJHEADER* k = nullptr;
    if (!nested) {
        k = static_cast<KVOBJHEADER*>(calloc(1, sizeof(KVOBJHEADER)));
        if (!k) return GK_OUT_OF_MEMORY;
        k->header.class_index = (int16_t)KvObjectClassIndex();
        k->isodensity = 1;
        *app = k;
        g_pending_header = &k->header;
    }
    // The value chunks the writer puts ahead of the data chunk and the data
    // chunk's header, decoded from one read of the chunk's first bytes.  At
    // a chunk of another kind, or when the bytes do not all come, the
    // reading goes on chunk by chunk from that chunk on.
    {
        constexpr int kPeek = 40;  // three value chunks and a header, and room
        uint8_t b[kPeek];
        const int n = length < kPeek ? length : kPeek;
        GK_IO_HEADER raw{};
        raw.file = file;
        int at = 0;
        if (GK_IO_ReadByte(n, b, &raw) == GK_SUCCESS) {
            for (; at + 8 <= n; at += 8) {
                const uint32_t typecode = GetLE32(b + at);
                const int value = (int)GetLE32(b + at + 4);
                if (typecode & GK_IO_VALUE_BIT) {
                    if (k) KvValueChunk(typecode, value, k);
                    continue;
                }
                if (typecode == data_typecode && value >= 0 && pos + at + 8 + value <= object.end)
                    return SeekTo(file, pos + at + 8) ? 0 : GK_UNABLE_TO_SEEK;
                break;
            }
        }
        if (!SeekTo(file, pos + at)) return GK_UNABLE_TO_SEEK;
    }
    for (;;) {
        GK_IO_HEADER sub;
        int rc = GK_IO_ReadInnerChunkHeader(&object, &sub);
        if (rc == GK_END_OF_FILE) return GK_UNEXPECTED_VALUE;
        if (rc) return rc;
        if (sub.typecode == data_typecode) return 0;
        const bool value = (sub.typecode & GK_IO_VALUE_BIT) != 0;
        if (k && value) {
            KvValueChunk(sub.typecode, sub.length, k);
            continue;
        }
        if (k && (sub.typecode == TCODE_TEXTURE_NAME || sub.typecode == TCODE_BUMP_NAME)) {
            std::string name;
            if (!ReadStringChunk(&sub, &name)) return GK_UNEXPECTED_VALUE;
            char*& field = sub.typecode == TCODE_TEXTURE_NAME ? k->header.texture : k->header.bump;
            free(field);
            field = HeapString(name);
            if (!field) return GK_OUT_OF_MEMORY;
        } else if (k && sub.typecode == TCODE_RENDER_MESH && !k->meshpoints) {
            // Counts of 0 or less announce no mesh (with their message);
            // any other mesh that does not fill its chunk exactly, with
            // indices in range and finite numbers, is damage.
            int n = 0, m = 0;
            if (sub.length < 8 || GK_IO_ReadInt(&n, &sub) || GK_IO_ReadInt(&m, &sub))
                return GK_UNEXPECTED_VALUE;
            if (n <= 0)
                ReaderMessage("Error - no mesh points to read when there was supposed to be.\n");
            else if (m <= 0)
                ReaderMessage("Error - no mesh faces to read when there was supposed to be.\n");
            else if (8LL + 64LL * n + 12LL * m != (long long)sub.length)
                return GK_UNEXPECTED_VALUE;
            else {
                Block r((size_t)sub.length - 8);
                if (GK_IO_ReadByte(sub.length - 8, r.b.data(), &sub)) return GK_UNABLE_TO_READ;
                const size_t nn = (size_t)n, mm = (size_t)m;
                k->meshpoints = static_cast<double*>(malloc(24 * nn));
                k->meshfaces = static_cast<int32_t*>(malloc(12 * mm));
                k->meshnormals = static_cast<double*>(malloc(24 * nn));
                k->meshu = static_cast<double*>(malloc(8 * nn));
                k->meshv = static_cast<double*>(malloc(8 * nn));
                k->meshfacenormals = static_cast<double*>(malloc(24 * mm));
                if (!k->meshpoints || !k->meshfaces || !k->meshnormals || !k->meshu || !k->meshv ||
                    !k->meshfacenormals) {
                    FreeKvRenderMesh(&k->header);
                    return GK_OUT_OF_MEMORY;
                }
                size_t at = 0;
                r.GetDoubles(at, k->meshpoints, 3 * n), at += 24 * nn;
                bool good = true;
                for (size_t i = 0; i < 3 * mm; ++i) {
                    k->meshfaces[i] = r.GetInt(at + 4 * i);
                    good = good && k->meshfaces[i] >= 0 && k->meshfaces[i] < n;
                }
                at += 12 * mm;
                r.GetDoubles(at, k->meshnormals, 3 * n), at += 24 * nn;
                r.GetDoubles(at, k->meshu, n), at += 8 * nn;
                r.GetDoubles(at, k->meshv, n);
                good = good && Finite(k->meshpoints, 3 * n) && Finite(k->meshnormals, 3 * n) &&
                       Finite(k->meshu, n) && Finite(k->meshv, n);
                if (!good) {
                    FreeKvRenderMesh(&k->header);
                    return GK_UNEXPECTED_VALUE;
                }
                k->meshpointcount = n;
                k->meshfacecount = m;
                ComputeMeshFaceNormals(m, k->meshpoints, k->meshfaces, k->meshfacenormals);
            }
        }
        if (!value && !SeekTo(file, sub.end)) return GK_UNABLE_TO_SEEK;
    }
}

int WrapReadKvObject(KV_OB* ob, int nested, void* app)
{
    if (!ob) return 0;
    const int type = kv_type(ob);
    bool wrap = type == KV_TEDGE_ID || type == KV_FACE_ID || type == KV_SHELL_ID;
    if (type == KV_CURVE_ID) wrap = static_cast<KV_CURVE*>(ob)->dim == 3;
    if (!wrap) return 0;
    DISPLAYOBJ* node = NewDisplayNode();
    if (!node) return GK_OUT_OF_MEMORY;
    node->kvobp = ob;
    ob->ksm_hanger = node;
    g_pending_nodes.push_back(node);
    if (!nested && app) {
        auto* k = static_cast<KVOBJHEADER*>(app);
        k->kvobject = node;
        node->header = &k->header;
    }
    return 0;
}

int StageModelFile(const char* path, int merging, MODELSTAGE** stage)
{
    InstallHooks();
    if (stage) *stage = nullptr;
    FILE* file = plat::OpenFile(path, "rb");
    if (!file) return 0;
    int version = 0;
    if (GK_IO_ReadFileHeader(&version, nullptr, file) != GK_SUCCESS) {
        fclose(file);
        ConsolePrintf("File Error - %s is not a model file\n", path);
        return 0;
    }
    // Blocks of the display pools held now may be given back on another
    // thread while the file is read.
    SealDisplayPools();
    auto* s = new MODELSTAGE;
    s->merging = merging;
    const std::string p = path;
    const size_t slash = p.find_last_of('/');
    s->folder = slash == std::string::npos ? "" : p.substr(0, slash + 1);
    const long long size = GK_IO_Size(file);
    // Read through a memory window when there is room, else from the
    // stream: the same reads either way.
    const bool staged = size >= 0 && GK_IO_StageReads(file) == GK_SUCCESS;
    const int rc = size < 0 ? 0 : ReadTopLevel(file, staged, size, s);
    if (staged) GK_IO_EndReads(file);
    fclose(file);
    if (rc != 1 || !stage) {
        DiscardModelStage(s);
        if (rc == GK_CANCEL)
            ConsolePrintf("Reading %s cancelled - nothing was read\n", path);
        else if (rc != 1)
            ConsolePrintf("File Error - %s is damaged - nothing was read\n", path);
        return rc;
    }
    *stage = s;
    return 1;
}

int SetStageThreadChunks(int n)
{
    const int was = g_thread_chunks;
    g_thread_chunks = n;
    return was;
}

void CommitModelStage(MODELSTAGE* s, int draw)
{
    if (!s) return;
    const int l0 = LayerCount();
    const int nfile = (int)s->layers.size();
    for (const LAYER& l : s->layers) AddListItem(&LayerList, &l);
    if (l0 == 0 && s->has_current) CurrentLayer = MapLayer(s->current, nfile, 0);
    for (NAMEDCPLANE& e : s->cplanes) AppendNamedCplane(&e);
    for (NAMEDVIEW& e : s->views) AppendNamedView(&e);
    if (!s->merging)
        for (STAGEDVIEWPORT& v : s->viewports) CommitViewport(v);
    for (HEADER* h : s->objects) {
        h->layer = MapLayer(h->layer, nfile, l0);
        if (MergingFile)
            CreateHeader(h);
        else
            HookupObject(h);
        if (draw) {
            RegenObject(h);
            PaintObject(h);
        }
    }
    s->objects.clear();
    DiscardModelStage(s);
}

void DiscardModelStage(MODELSTAGE* s)
{
    if (!s) return;
    FreeStageContents(s);
    delete s;
}

int ReadModelFile(const char* path, int merging)
{
    MODELSTAGE* s = nullptr;
    const int rc = StageModelFile(path, merging, &s);
    if (rc != 1) return rc;
    // A merge draws what it adds over the picture there; a whole file is
    // drawn by one regeneration of every viewport, which spreads the
    // flattening over the worker threads.
    CommitModelStage(s, merging);
    if (!merging) RegenAllViewports();
    return rc;
}
