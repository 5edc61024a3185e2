// dwg_wire.cpp - the wireframe output: the current transform and its stack,
// the segment pool, the wireframe handler with its polyline collector, and
// external references.
#include "files/dwg/dwg_wire.h"

#include "files/dwg/dwg_alloc.h"
#include "files/dwg/dwg_load.h"
#include "files/dwg/dwg_shx.h"
#include "files/dwg/dwg_tables.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr double kWireTiny = 1e-10;
// The ARC sweep's full turn, as the format's writers use it.
constexpr double kWireTurn = 6.28318530718;
// Blocks and drawings being read at once; a deeper one is skipped.
constexpr int kWireMaxNesting = 64;
// Polyface points: 256 blocks of 128.
constexpr int kFaceBlocks = 256;
constexpr int kFaceBlockPoints = 128;
constexpr int kFaceMaxPoint = kFaceBlocks * kFaceBlockPoints - 1;

struct WireStackNode {
    WireStackNode* below;
    DwgMatrix saved;
};

DwgMatrix Identity()
{
    DwgMatrix m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0;
    return m;
}

DwgMatrix g_wire_current = Identity();
WireStackNode* g_wire_stack = nullptr;
int g_wire_depth = 0;
DwgFile* g_wire_target = nullptr;
int g_wire_inserts = 0;
int g_wire_colour = 7;  // the colour of the entity being drawn

// What is being read: drawings (by canonical path) and blocks (by drawing
// and index), innermost last.
struct WireFrame {
    const DwgFile* file;
    int block;   // -1 for a drawing
    char* path;  // a drawing's canonical path, owned
};
WireFrame g_wire_frames[kWireMaxNesting];
int g_wire_frame_count = 0;

// The polyline being collected.
struct WirePolyline {
    bool open;
    int flags;  // low 7 bits
    int colour;
    bool flat;  // a 2-D polyline: its coordinate system pushed
    bool thick;
    double thickness;
    // Polygon mesh.
    int n;
    int column, rows;
    bool inert;  // N below 1: nothing drawn
    double (*row[2])[3];
    double (*first_row)[3];
    int current;
    // Polyface mesh: blocks below `blocks_held` may be in g_wire_face_blocks.
    int blocks_held;
    int points;
    // Other polylines.
    int vertices;
    double previous[3];
    double first[3];
    double pending_bulge;
};
WirePolyline g_wire_pline{};
// Apart from the polyline's record, which every polyline clears: most hold
// no polyface point.
double (*g_wire_face_blocks[kFaceBlocks])[3];

bool Differ(const double* a, const double* b)
{
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(a[i] - b[i]) < kWireTiny)) return true;
    return false;
}

// Rows 0-2 of the current transform are the identity bit for bit: its
// product with a point is then the point plus 0 (a -0 made +0, a
// non-finite coordinate still dropping the segment), taken without the
// full product.
bool g_wire_identity = true;

const DwgMatrix kWireIdentity = Identity();

void NoteIdentity()
{
    g_wire_identity = std::memcmp(g_wire_current.m, kWireIdentity.m, sizeof(double[3][4])) == 0;
}

// Row `r` of the transform applied to a point.
double Row(const DwgMatrix& t, int r, const double* p)
{
    return t.m[r][0] * p[0] + t.m[r][1] * p[1] + t.m[r][2] * p[2] + t.m[r][3];
}

// Not a number and the infinities fail the comparison too.
bool FloatFinite(double v)
{
    return std::fabs(v) <= static_cast<double>(std::numeric_limits<float>::max());
}

DwgMatrix Translation(double x, double y, double z)
{
    DwgMatrix m = Identity();
    m.m[0][3] = x;
    m.m[1][3] = y;
    m.m[2][3] = z;
    return m;
}

// Left as it is when shorter than the tiny length.
void Normalise(double* v)
{
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(length < kWireTiny)) {
        for (int i = 0; i < 3; ++i) v[i] /= length;
    }
}

void Cross(const double* a, const double* b, double* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Any stack entries above `depth` are popped (a pass that stopped inside a
// polyline leaves its push behind).
void PopTo(int depth)
{
    while (g_wire_depth > depth) DwgPopCoords();
}

int Segment(DwgFile* file, const double* a, const double* b)
{
    return DwgAddSegment(file, a, b, g_wire_colour) == 0 ? 0 : DWG_SEGMENT_FAILED;
}

// Segments p[0]-p[1], p[1]-p[2], ... as DwgAddSegment adds them, stopping
// at the first that fails.
int AddChain(DwgFile* file, const double (*p)[3], int n);

// A bulge arc is split while |b| > 0.2, each split halving the bulge the
// same way, so every part is split to the same depth: the halvings of a
// bulge are one list.  The last few lists are kept, looked up by the
// bulge's bits: a drawing's circles (bulge 1) alternate with its arcs and
// polyline bulges, and a square root and a division per halving cost more
// than the arc's points.
//
// One halving takes any bulge below 1 (not a number stops at once), bulge
// 1 takes two more to 0.199: no bulge splits more than three times.  The
// bound keeps the points' arrays safe whatever the arithmetic does.
constexpr int kWireMaxSplits = 4;
struct WireHalvings {
    double b;
    int leaf;  // splits
    double bulge[kWireMaxSplits + 1];
    bool set;
};
constexpr int kWireHalvingLists = 4;
WireHalvings g_wire_halvings[kWireHalvingLists];
int g_wire_halvings_next = 0;

const WireHalvings& Halvings(double b)
{
    for (const WireHalvings& h : g_wire_halvings)
        if (h.set && std::memcmp(&h.b, &b, sizeof b) == 0) return h;
    WireHalvings& h = g_wire_halvings[g_wire_halvings_next];
    g_wire_halvings_next = (g_wire_halvings_next + 1) % kWireHalvingLists;
    h.b = b;
    h.bulge[0] = b;
    int leaf = 0;
    while (std::fabs(h.bulge[leaf]) > 0.2 && leaf < kWireMaxSplits) {
        const double c = h.bulge[leaf];
        h.bulge[leaf + 1] = (std::sqrt(c * c + 1) - 1) / c;
        ++leaf;
    }
    h.leaf = leaf;
    h.set = true;
    return h;
}

// Points of an arc: 2 << leaf after its first, 2 << kWireMaxSplits at most.
constexpr int kWireArcPoints = 2 << kWireMaxSplits;
// An arc's points (a circle's two halves) gathered and added in one run.
constexpr int kWireChainPoints = 1 + 2 * kWireArcPoints;
struct WirePoints {
    double p[kWireChainPoints][3];
    int n;
};

inline void PutPoint(WirePoints& c, double x, double y, double z)
{
    c.p[c.n][0] = x;
    c.p[c.n][1] = y;
    c.p[c.n][2] = z;
    ++c.n;
}

// The points after (x0, y0) of a part `Splits` halvings above its leaves,
// split with bulge[0], bulge[1], ...: each midpoint as the halving gives it,
// in order along the arc.
template <int Splits>
inline void SplitArc(WirePoints& c, double x0, double y0, double x1, double y1, double z,
                     const double* bulge)
{
    const double dx = (x1 - x0) / 2, dy = (y1 - y0) / 2;
    const double mx = x0 + dx + bulge[0] * dy, my = y0 + dy - bulge[0] * dx;
    if constexpr (Splits == 0) {
        PutPoint(c, mx, my, z);
        PutPoint(c, x1, y1, z);
    } else {
        SplitArc<Splits - 1>(c, x0, y0, mx, my, z, bulge + 1);
        SplitArc<Splits - 1>(c, mx, my, x1, y1, z, bulge + 1);
    }
}

// The points after p0 of the bulge arc from p0 to p1 (all at z).
void BulgeArcPoints(WirePoints& c, double x0, double y0, double x1, double y1, double z,
                    const WireHalvings& h)
{
    static_assert(kWireMaxSplits == 4, "a case for every depth");
    switch (h.leaf) {
    case 0: SplitArc<0>(c, x0, y0, x1, y1, z, h.bulge); break;
    case 1: SplitArc<1>(c, x0, y0, x1, y1, z, h.bulge); break;
    case 2: SplitArc<2>(c, x0, y0, x1, y1, z, h.bulge); break;
    case 3: SplitArc<3>(c, x0, y0, x1, y1, z, h.bulge); break;
    default: SplitArc<4>(c, x0, y0, x1, y1, z, h.bulge); break;
    }
}

// The bulge arc from p0 to p1 (both at p0's z).
int BulgeArc(DwgFile* file, const double* p0, const double* p1, double b)
{
    WirePoints c;
    c.n = 0;
    PutPoint(c, p0[0], p0[1], p0[2]);
    BulgeArcPoints(c, p0[0], p0[1], p1[0], p1[1], p0[2], Halvings(b));
    return AddChain(file, c.p, c.n);
}

// A circle: the half from a to b and the half back, one run of points (the
// second half starts where the first ends, so the segments are the two
// halves' own).
int CircleArcs(DwgFile* file, const double* a, const double* b)
{
    const WireHalvings& h = Halvings(1.0);
    WirePoints c;
    c.n = 0;
    PutPoint(c, a[0], a[1], a[2]);
    BulgeArcPoints(c, a[0], a[1], b[0], b[1], a[2], h);
    BulgeArcPoints(c, b[0], b[1], a[0], a[1], b[2], h);
    return AddChain(file, c.p, c.n);
}

// An ARC's angles as its end points and bulge need them, kept from the
// last ARC: copies of one arc (arrays, mirrored halves) repeat them, and
// the four functions cost more than the arc's points.  Compared by their
// bits, so what is kept is what the functions give.
struct WireArcAngles {
    double start, end;
    double cos_start, sin_start, cos_end, sin_end, bulge;
    bool set;
};
WireArcAngles g_wire_arc{};

const WireArcAngles& ArcAngles(double start, double end)
{
    WireArcAngles& m = g_wire_arc;
    if (!m.set || std::memcmp(&m.start, &start, sizeof start) != 0 ||
        std::memcmp(&m.end, &end, sizeof end) != 0) {
        m.start = start;
        m.end = end;
        m.cos_start = std::cos(start);
        m.sin_start = std::sin(start);
        m.cos_end = std::cos(end);
        m.sin_end = std::sin(end);
        double sweep = end - start;
        if (sweep < 0) sweep += kWireTurn;
        m.bulge = std::tan(sweep / 4);
        m.set = true;
    }
    return m;
}

const DwgLayerEntry* LayerEntry(const DwgFile* file, int layer)
{
    if (!file->entries[DWG_LAYER] || layer < 0 || layer >= file->held[DWG_LAYER]) return nullptr;
    return static_cast<const DwgLayerEntry*>(file->entries[DWG_LAYER]) + layer;
}

int LayerColour(const DwgFile* file, int layer)
{
    const DwgLayerEntry* entry = LayerEntry(file, layer);
    return entry ? entry->colour : 7;
}

bool BlockBeingRead(const DwgFile* file, int block)
{
    for (int i = 0; i < g_wire_frame_count; ++i)
        if (g_wire_frames[i].file == file && g_wire_frames[i].block == block) return true;
    return false;
}

bool PushFrame(const DwgFile* file, int block, char* path)
{
    if (g_wire_frame_count >= kWireMaxNesting) return false;
    g_wire_frames[g_wire_frame_count++] = WireFrame{file, block, path};
    return true;
}

void PopFrame()
{
    if (g_wire_frame_count == 0) return;
    DwgFree(g_wire_frames[--g_wire_frame_count].path);
}

// Pushes, applies `m`, and leaves the push to the caller's PopTo.
int PushApply(const DwgMatrix& m)
{
    if (DwgPushCoords() != 0) return DWG_REFUSED;
    DwgMultiplyCoords(m);
    return 0;
}

void EndPolyline(DwgContext* context, bool draw);
char* CanonicalPath(const char* path);
int PolylineCollector(DwgEntityEvent* event);

// A block pass under a fresh push, the stack and the polyline state
// balanced whatever it returns.
void ReadBlockInside(DwgContext* context, DwgFile* file, int block, int layer, int depth)
{
    if (!BlockBeingRead(file, block) && PushFrame(file, block, nullptr)) {
        DwgReadBlock(context, file->id, block, layer);
        PopFrame();
        if (g_wire_pline.open) EndPolyline(context, false);
    }
    PopTo(depth);
}

int DrawCorners(DwgFile* file, const double (*q)[3], double thickness)
{
    int drawn = Differ(q[2], q[3]) ? 4 : 3;
    for (int level = 0; level < (thickness != 0 ? 2 : 1); ++level) {
        double c[4][3];
        for (int i = 0; i < 4; ++i) {
            std::memcpy(c[i], q[i], sizeof c[i]);
            c[i][2] += level * thickness;
        }
        for (int i = 0; i < drawn; ++i) {
            const int r = Segment(file, c[i], c[(i + 1) % drawn]);
            if (r != 0) return r;
        }
    }
    if (thickness != 0) {
        for (int i = 0; i < drawn; ++i) {
            const double top[3] = {q[i][0], q[i][1], q[i][2] + thickness};
            const int r = Segment(file, q[i], top);
            if (r != 0) return r;
        }
    }
    return 0;
}

int DrawLine(DwgFile* file, const DwgEntity* e)
{
    const double* s = e->body.line.start;
    const double* t = e->body.line.end;
    int r = Segment(file, s, t);
    if (r != 0 || e->thickness == 0) return r;
    double d[3], s2[3], t2[3];
    for (int i = 0; i < 3; ++i) {
        d[i] = e->thickness * e->extrusion[i];
        s2[i] = s[i] + d[i];
        t2[i] = t[i] + d[i];
    }
    r = Segment(file, s, s2);
    if (r == 0) r = Segment(file, t, t2);
    if (r == 0) r = Segment(file, s2, t2);
    return r;
}

int DrawInCoords(DwgFile* file, const DwgEntity* e)
{
    const int depth = g_wire_depth;
    if (DwgNeedsEntityCoords(e->extrusion) && PushApply(DwgEntityCoords(e->extrusion)) != 0)
        return DWG_REFUSED;
    int r = 0;
    switch (e->type) {
    case DWG_CIRCLE: {
        const DwgCircleBody& c = e->body.circle;
        const double a[3] = {c.centre[0] + c.radius, c.centre[1], c.centre[2]};
        const double b[3] = {c.centre[0] - c.radius, c.centre[1], c.centre[2]};
        r = CircleArcs(file, a, b);
        break;
    }
    case DWG_ARC: {
        const DwgArcBody& c = e->body.arc;
        const WireArcAngles& t = ArcAngles(c.start_angle, c.end_angle);
        const double a[3] = {c.centre[0] + c.radius * t.cos_start, c.centre[1] + c.radius * t.sin_start,
                             c.centre[2]};
        const double b[3] = {c.centre[0] + c.radius * t.cos_end, c.centre[1] + c.radius * t.sin_end,
                             c.centre[2]};
        r = BulgeArc(file, a, b, t.bulge);
        break;
    }
    default: {  // TRACE and SOLID: the file's corner order c0, c1, c3, c2
        const auto& c = e->body.corners.corners;
        const double q[4][3] = {{c[0][0], c[0][1], c[0][2]},
                                {c[1][0], c[1][1], c[1][2]},
                                {c[3][0], c[3][1], c[3][2]},
                                {c[2][0], c[2][1], c[2][2]}};
        r = DrawCorners(file, q, e->thickness);
        break;
    }
    }
    PopTo(depth);
    return r;
}

int DrawInsert(DwgContext* context, DwgFile* file, const DwgEntity* e)
{
    const DwgInsertBody& b = e->body.insert;
    const int depth = g_wire_depth;
    if (PushApply(DwgEntityCoords(e->extrusion)) != 0) return DWG_REFUSED;
    const double c = std::cos(b.rotation), s = std::sin(b.rotation);
    DwgMatrix trs = Identity();
    trs.m[0][0] = c * b.scale[0];
    trs.m[0][1] = -s * b.scale[1];
    trs.m[1][0] = s * b.scale[0];
    trs.m[1][1] = c * b.scale[1];
    trs.m[2][2] = b.scale[2];
    trs.m[0][3] = b.insertion[0];
    trs.m[1][3] = b.insertion[1];
    trs.m[2][3] = b.insertion[2];
    DwgMultiplyCoords(trs);
    ++g_wire_inserts;
    ReadBlockInside(context, file, b.block, e->layer, depth);
    --g_wire_inserts;
    return 0;
}

int DrawDimension(DwgContext* context, DwgFile* file, const DwgEntity* e)
{
    const DwgDimensionBody& b = e->body.dimension;
    const int depth = g_wire_depth;
    if (PushApply(DwgEntityCoords(e->extrusion)) != 0) return DWG_REFUSED;
    DwgMultiplyCoords(Translation(b.p3[0], b.p3[1], b.p3[2]));
    ReadBlockInside(context, file, b.block, e->layer, depth);
    return 0;
}

// ---- The polyline collector -------------------------------------------

void FreePolylineBuffers()
{
    WirePolyline& p = g_wire_pline;
    DwgFree(p.row[0]);
    DwgFree(p.row[1]);
    DwgFree(p.first_row);
    p.row[0] = p.row[1] = nullptr;
    p.first_row = nullptr;
    for (int i = 0; i < p.blocks_held; ++i) {
        DwgFree(g_wire_face_blocks[i]);
        g_wire_face_blocks[i] = nullptr;
    }
    p.blocks_held = 0;
}

bool Mesh()
{
    return g_wire_pline.flags > 7 && (g_wire_pline.flags & 16);
}

bool Polyface()
{
    return g_wire_pline.flags > 7 && !(g_wire_pline.flags & 16) && (g_wire_pline.flags & 64);
}

// Column by column between two rows, stopping at the first failure.
int JoinRows(DwgFile* file, const double (*a)[3], const double (*b)[3], int n)
{
    for (int i = 0; i < n; ++i) {
        const int r = Segment(file, a[i], b[i]);
        if (r != 0) return r;
    }
    return 0;
}

// SEQEND (draw) or a polyline cut off (no closing segments); the handler
// back to the wireframe one.
int FinishPolyline(DwgContext* context, DwgFile* file, bool draw)
{
    WirePolyline& p = g_wire_pline;
    int r = 0;
    if (Mesh()) {
        if (draw && !p.inert && (p.flags & 1) && p.rows > 0 && p.first_row)
            r = JoinRows(file, p.row[1 - p.current], p.first_row, p.n);
    } else if (!Polyface() && draw && (p.flags & 1) && p.vertices > 1) {
        r = Segment(file, p.previous, p.first);
        if (r == 0 && p.thick) {
            const double a[3] = {p.previous[0], p.previous[1], p.previous[2] + p.thickness};
            const double b[3] = {p.first[0], p.first[1], p.first[2] + p.thickness};
            r = Segment(file, a, b);
        }
    }
    FreePolylineBuffers();
    if (p.flat) DwgPopCoords();
    p = WirePolyline{};
    if (context) {
        DwgSetEntityHandler(context, DwgWireframeHandler);
        DwgSetUserData(context, nullptr);
    }
    return r;
}

void EndPolyline(DwgContext* context, bool draw)
{
    FinishPolyline(context, nullptr, draw);
}

int StartPolyline(DwgContext* context, const DwgEntity* e)
{
    WirePolyline& p = g_wire_pline;
    p = WirePolyline{};
    p.open = true;
    p.flags = e->body.polyline.flags & 0x7F;
    p.colour = g_wire_colour;
    DwgSetEntityHandler(context, PolylineCollector);
    DwgSetUserData(context, reinterpret_cast<void*>(static_cast<intptr_t>(g_wire_colour)));
    if (Mesh()) {
        p.n = e->body.polyline.n_count;
        if (p.n < 1) {
            p.inert = true;
            return 0;
        }
        const size_t bytes = sizeof(double[3]) * (static_cast<size_t>(p.n) + 1);
        p.row[0] = static_cast<double(*)[3]>(DwgAlloc(bytes));
        p.row[1] = static_cast<double(*)[3]>(DwgAlloc(bytes));
        if (p.flags & 1)
            p.first_row = static_cast<double(*)[3]>(DwgAlloc(bytes - sizeof(double[3])));
        if (!p.row[0] || !p.row[1] || ((p.flags & 1) && !p.first_row)) return DWG_SEGMENT_FAILED;
        return 0;
    }
    if (p.flags > 7) return 0;
    if (DwgPushCoords() != 0) return DWG_REFUSED;
    p.flat = true;
    DwgMultiplyCoords(DwgEntityCoords(e->extrusion));
    p.thickness = e->thickness;
    p.thick = e->thickness != 0;
    return 0;
}

int MeshVertex(DwgFile* file, const double* point)
{
    WirePolyline& p = g_wire_pline;
    if (p.inert) return 0;
    double(*row)[3] = p.row[p.current];
    std::memcpy(row[p.column++], point, sizeof(double[3]));
    if (p.column < p.n) return 0;
    int r = 0;
    for (int i = 0; i + 1 < p.n && r == 0; ++i) r = Segment(file, row[i], row[i + 1]);
    if (r == 0 && (p.flags & 32)) r = Segment(file, row[0], row[p.n - 1]);
    if (r == 0) {
        if (p.rows > 0)
            r = JoinRows(file, p.row[1 - p.current], row, p.n);
        else if (p.flags & 1)
            std::memcpy(p.first_row, row, sizeof(double[3]) * static_cast<size_t>(p.n));
    }
    p.current = 1 - p.current;
    p.column = 0;
    ++p.rows;
    return r;
}

// The stored point of a face index, or null when none was stored.
const double* FacePoint(int index)
{
    if (index < 1 || index > g_wire_pline.points) return nullptr;
    const double(*block)[3] = g_wire_face_blocks[index / kFaceBlockPoints];
    return block ? block[index % kFaceBlockPoints] : nullptr;
}

int FaceEdge(DwgFile* file, int from, int to)
{
    const double* a = FacePoint(from);
    const double* b = FacePoint(to);
    return a && b ? Segment(file, a, b) : 0;
}

int PolyfaceVertex(DwgFile* file, const DwgVertexBody& v)
{
    WirePolyline& p = g_wire_pline;
    if (v.flags == 192) {
        if (p.points >= kFaceMaxPoint) return 0;
        const int number = p.points + 1;
        const int at = number / kFaceBlockPoints;
        auto& block = g_wire_face_blocks[at];
        if (!block) {
            block = static_cast<double(*)[3]>(DwgAlloc(sizeof(double[3]) * kFaceBlockPoints));
            if (!block) return DWG_REFUSED;
            if (at >= p.blocks_held) p.blocks_held = at + 1;
        }
        std::memcpy(block[number % kFaceBlockPoints], v.point, sizeof(double[3]));
        p.points = number;
        return 0;
    }
    int stored[4] = {0, 0, 0, 0}, i[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4 && k < v.index_count; ++k) {
        stored[k] = v.indices[k];
        i[k] = std::abs(stored[k]);
    }
    int r = 0;
    if (stored[0] > 0) r = FaceEdge(file, i[0], i[1]);
    if (r == 0 && stored[1] > 0) r = FaceEdge(file, i[1], i[2]);
    if (i[3] != 0) {
        if (r == 0 && stored[2] > 0) r = FaceEdge(file, i[2], i[3]);
        if (r == 0 && stored[3] > 0) r = FaceEdge(file, i[3], i[0]);
    } else if (r == 0 && stored[2] > 0) {
        r = FaceEdge(file, i[2], i[0]);
    }
    return r;
}

int LineVertex(DwgFile* file, const DwgVertexBody& v)
{
    WirePolyline& p = g_wire_pline;
    const double* point = v.point;
    const double top[3] = {point[0], point[1], point[2] + p.thickness};
    int r = 0;
    if (p.thick) r = Segment(file, point, top);
    if (r == 0 && p.vertices > 0) {
        if (p.pending_bulge != 0) {
            r = BulgeArc(file, p.previous, point, p.pending_bulge);
        } else {
            r = Segment(file, p.previous, point);
            if (r == 0 && p.thick) {
                const double a[3] = {p.previous[0], p.previous[1], p.previous[2] + p.thickness};
                r = Segment(file, a, top);
            }
        }
    }
    if (p.vertices == 0 && (p.flags & 1)) std::memcpy(p.first, point, sizeof p.first);
    std::memcpy(p.previous, point, sizeof p.previous);
    ++p.vertices;
    p.pending_bulge = v.bulge;
    return r;
}

int PolylineCollector(DwgEntityEvent* event)
{
    DwgFile* file = event->file;
    DwgContext* context = file->context;
    const DwgEntity* e = event->entity;
    g_wire_colour = g_wire_pline.colour;
    if (e->type == DWG_SEQEND) return FinishPolyline(context, file, true);
    if (e->type != DWG_VERTEX) {
        // A polyline without its SEQEND ends at the next other entity.
        FinishPolyline(context, file, true);
        return DwgWireframeHandler(event);
    }
    const DwgVertexBody& v = e->body.vertex;
    if (Mesh()) return MeshVertex(file, v.point);
    if (Polyface()) return PolyfaceVertex(file, v);
    if (v.flags & 16) return 0;
    return LineVertex(file, v);
}

// ---- Files named by drawings ---------------------------------------------

namespace fs = std::filesystem;

// Longest path an external reference is resolved into.
constexpr size_t kWirePathBytes = 4096;

// The drawing's path as one text, in the reader's heap; null when it has
// none or memory is short.
char* CanonicalPath(const char* path)
{
    if (!path) return nullptr;
    std::error_code ec;
    const std::string s = fs::weakly_canonical(fs::path(path), ec).string();
    if (ec || s.empty()) return nullptr;
    auto* copy = static_cast<char*>(DwgAlloc(s.size() + 1));
    if (copy) std::memcpy(copy, s.c_str(), s.size() + 1);
    return copy;
}

bool SameIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A name as drawings write it: backslashes and slashes separate, a drive
// letter is dropped, empty and "." parts are skipped.
struct NameParts {
    std::vector<std::string> parts;
    bool absolute = false;
    bool climbs = false;  // holds ".."
};

NameParts SplitName(const char* name)
{
    NameParts n;
    std::string s(name);
    if (s.size() >= 2 && s[1] == ':' && std::isalpha(static_cast<unsigned char>(s[0])))
        s.erase(0, 2);
    n.absolute = !s.empty() && (s[0] == '\\' || s[0] == '/');
    std::string part;
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == '\\' || s[i] == '/') {
            if (part == "..") n.climbs = true;
            if (!part.empty() && part != ".") n.parts.push_back(part);
            part.clear();
        } else {
            part += s[i];
        }
    }
    return n;
}

// Walks the parts down from `dir`, each the entry of that name or else the
// first whose name differs only in letter case; a regular file at the end.
bool FindIn(const fs::path& dir, const std::vector<std::string>& parts, size_t from,
            fs::path* found)
{
    std::error_code ec;
    fs::path at = dir;
    for (size_t i = from; i < parts.size(); ++i) {
        fs::path next = at / parts[i];
        if (!fs::exists(next, ec)) {
            bool matched = false;
            for (fs::directory_iterator it(at, ec), end; !ec && it != end; it.increment(ec)) {
                if (SameIgnoringCase(it->path().filename().string(), parts[i])) {
                    next = it->path();
                    matched = true;
                    break;
                }
            }
            if (!matched) return false;
        }
        at = next;
    }
    if (!fs::is_regular_file(at, ec)) return false;
    *found = at;
    return true;
}

// In one folder: the name's relative path when it does not climb, then its
// last part alone.
bool FindInFolder(const fs::path& dir, const NameParts& n, fs::path* found)
{
    if (n.parts.empty() || dir.empty()) return false;
    if (!n.absolute && !n.climbs && FindIn(dir, n.parts, 0, found)) return true;
    return n.parts.size() > 1 || n.absolute || n.climbs
               ? FindIn(dir, n.parts, n.parts.size() - 1, found)
               : false;
}

int WritePath(char* out, size_t out_size, const fs::path& path)
{
    const std::string s = path.string();
    if (!out || s.size() + 1 > out_size) return 1;
    std::memcpy(out, s.c_str(), s.size() + 1);
    return 0;
}

}  // namespace

// ---- Transform and stack ----------------------------------------------

const DwgMatrix& DwgCurrentTransform()
{
    return g_wire_current;
}

void DwgResetCoords()
{
    while (g_wire_stack) {
        WireStackNode* n = g_wire_stack;
        g_wire_stack = n->below;
        DwgFreePages(n, sizeof(WireStackNode));
    }
    g_wire_depth = 0;
    g_wire_current = Identity();
    g_wire_identity = true;
}

int DwgPushCoords()
{
    // Filled whole here; during a pass the node given back by the last pop
    // serves again (see DwgKeepPages).
    auto* n = static_cast<WireStackNode*>(DwgAllocPages(sizeof(WireStackNode)));
    if (!n) return DWG_REFUSED;
    n->saved = g_wire_current;
    n->below = g_wire_stack;
    g_wire_stack = n;
    ++g_wire_depth;
    return 0;
}

void DwgPopCoords()
{
    WireStackNode* n = g_wire_stack;
    if (!n) {
        std::fputs("\nCoordinate stack underflow.\n", stderr);
        return;
    }
    g_wire_current = n->saved;
    NoteIdentity();
    g_wire_stack = n->below;
    --g_wire_depth;
    DwgFreePages(n, sizeof(WireStackNode));
}

int DwgCoordDepth()
{
    return g_wire_depth;
}

void DwgMultiplyCoords(const DwgMatrix& b)
{
    // The identity times the identity (most entities' own coordinates) is
    // the identity: the fourth row is then 0, 0, 0, 1 as well.
    if (g_wire_identity && std::memcmp(&b, &kWireIdentity, sizeof b) == 0) return;
    DwgMatrix out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) out.m[r][c] += g_wire_current.m[r][k] * b.m[k][c];
    g_wire_current = out;
    NoteIdentity();
}

bool DwgNeedsEntityCoords(const double* n)
{
    return !(g_wire_identity && std::fabs(n[0]) < kWireTiny && std::fabs(n[1]) < kWireTiny &&
             n[2] > 0);
}

DwgMatrix DwgEntityCoords(const double* n)
{
    DwgMatrix m = Identity();
    if (std::fabs(n[0]) < kWireTiny && std::fabs(n[1]) < kWireTiny && n[2] > 0) return m;
    const bool near_z = std::fabs(n[0]) < 0.015625 && std::fabs(n[1]) < 0.015625;
    const double w[3] = {0, near_z ? 1.0 : 0.0, near_z ? 0.0 : 1.0};
    double x[3], y[3];
    Cross(w, n, x);
    Normalise(x);
    Cross(n, x, y);
    Normalise(y);
    for (int r = 0; r < 3; ++r) {
        m.m[r][0] = x[r];
        m.m[r][1] = y[r];
        m.m[r][2] = n[r];
    }
    return m;
}

// ---- The pool -------------------------------------------------------------

namespace {

constexpr int kWireChunkBlocks = 64;  // the largest chunk: about 3.6 MB

size_t ChunkBytes(int capacity)
{
    return sizeof(DwgSegmentBlock) * static_cast<size_t>(capacity) + sizeof(DwgSegmentChunk);
}

// The next block of the pool, from its newest chunk or a new one twice as
// large.  Not zeroed: a pass of a large drawing fills hundreds of megabytes,
// and only a block's header is read before its segments are written.
DwgSegmentBlock* NewSegmentBlock(DwgSegmentPool* pool)
{
    DwgSegmentChunk* chunk = pool->chunks;
    if (!chunk || chunk->used == chunk->capacity) {
        const int capacity = chunk ? std::min(2 * chunk->capacity, kWireChunkBlocks) : 1;
        // One request: the blocks, then the chunk's own record.
        const size_t blocks = sizeof(DwgSegmentBlock) * static_cast<size_t>(capacity);
        auto* bytes = static_cast<unsigned char*>(DwgAllocPages(ChunkBytes(capacity)));
        if (!bytes) return nullptr;
        auto* fresh = reinterpret_cast<DwgSegmentChunk*>(bytes + blocks);
        fresh->blocks = reinterpret_cast<DwgSegmentBlock*>(bytes);
        fresh->capacity = capacity;
        fresh->used = 0;
        fresh->next = chunk;
        pool->chunks = chunk = fresh;
    }
    DwgSegmentBlock* block = &chunk->blocks[chunk->used++];
    block->next = nullptr;
    block->count = 0;
    return block;
}

}  // namespace

namespace {

// The next segment of the target's pool once its newest block is full or
// there is none; null when the pool cannot grow.
[[gnu::noinline]] DwgSegment* NewSegmentSlot(DwgFile* target)
{
    DwgSegmentPool* pool = target->segments;
    if (!pool) {
        pool = static_cast<DwgSegmentPool*>(DwgAlloc(sizeof(DwgSegmentPool)));
        if (!pool) return nullptr;
        target->segments = pool;
    }
    if (!pool->last || pool->last->count == DWG_SEGMENT_BLOCK) {
        DwgSegmentBlock* block = NewSegmentBlock(pool);
        if (!block) return nullptr;
        if (pool->last)
            pool->last->next = block;
        else
            pool->first = block;
        pool->last = block;
    }
    ++pool->count;
    return &pool->last->segments[pool->last->count++];
}

// The next segment of the target's pool, its block made when full; null
// when the pool cannot grow.
inline DwgSegment* SegmentSlot(DwgFile* target)
{
    DwgSegmentPool* pool = target->segments;
    if (pool && pool->last && pool->last->count < DWG_SEGMENT_BLOCK) {
        ++pool->count;
        return &pool->last->segments[pool->last->count++];
    }
    return NewSegmentSlot(target);
}

// Both ends are finite, so plain comparisons serve.
inline void Widen(double& lo_bound, double& hi_bound, double a, double b)
{
    const double lo = a < b ? a : b, hi = a < b ? b : a;
    if (lo < lo_bound) lo_bound = lo;
    if (hi > hi_bound) hi_bound = hi;
}

inline void PutSegment(DwgSegment* s, double ax, double ay, double az, double bx, double by, double bz,
                       int colour)
{
    s->start[0] = static_cast<float>(ax);
    s->start[1] = static_cast<float>(ay);
    s->start[2] = static_cast<float>(az);
    s->end[0] = static_cast<float>(bx);
    s->end[1] = static_cast<float>(by);
    s->end[2] = static_cast<float>(bz);
    s->colour = colour;
}

// The ends travel in registers rather than through arrays on the stack: an
// end written as scalars and read back as pairs stalls on every segment.
int AddTransformed(DwgFile* target, double ax, double ay, double az, double bx, double by,
                   double bz, int colour)
{
    // All six tested before one branch.
    if (!(FloatFinite(ax) & FloatFinite(ay) & FloatFinite(az) & FloatFinite(bx) & FloatFinite(by) &
          FloatFinite(bz)))
        return 0;
    DwgSegment* s = SegmentSlot(target);
    if (!s) return DWG_REFUSED;
    Widen(target->extents_min[0], target->extents_max[0], ax, bx);
    Widen(target->extents_min[1], target->extents_max[1], ay, by);
    Widen(target->extents_min[2], target->extents_max[2], az, bz);
    PutSegment(s, ax, ay, az, bx, by, bz, colour);
    return 0;
}

}  // namespace

namespace {

// Both ends through the current transform into the target's pool.
int AddEnds(DwgFile* target, const double* start, const double* end, int colour)
{
    if (g_wire_identity)
        return AddTransformed(target, start[0] + 0.0, start[1] + 0.0, start[2] + 0.0, end[0] + 0.0,
                              end[1] + 0.0, end[2] + 0.0, colour);
    const DwgMatrix& t = g_wire_current;
    return AddTransformed(target, Row(t, 0, start), Row(t, 1, start), Row(t, 2, start),
                          Row(t, 0, end), Row(t, 1, end), Row(t, 2, end), colour);
}

// As DwgAddSegment for each pair in turn, each point transformed and
// tested once, the extents kept in registers meanwhile (widened in the
// same order, so to the same bits).
int AddChain(DwgFile* file, const double (*p)[3], int n)
{
    const int colour = g_wire_colour;
    DwgFile* target = g_wire_target ? g_wire_target : file;
    if (colour <= 0 || !target || n < 2) return 0;
    const DwgMatrix& t = g_wire_current;
#ifdef __SSE2__
    // x and y side by side: the same operations on both, each rounding as
    // the scalar one does (min and max taken in the operand order of the
    // comparisons, so equal values and zeros keep the same operand).
    __m128d qxy[kWireChainPoints];
    double qz[kWireChainPoints];
    bool finite[kWireChainPoints];
    const __m128d zero = _mm_setzero_pd();
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d most = _mm_set1_pd(static_cast<double>(std::numeric_limits<float>::max()));
    for (int i = 0; i < n; ++i) {
        if (g_wire_identity) {
            qxy[i] = _mm_add_pd(_mm_loadu_pd(p[i]), zero);
            qz[i] = p[i][2] + 0.0;
        } else {
            qxy[i] = _mm_set_pd(Row(t, 1, p[i]), Row(t, 0, p[i]));
            qz[i] = Row(t, 2, p[i]);
        }
        finite[i] = _mm_movemask_pd(_mm_cmple_pd(_mm_andnot_pd(sign, qxy[i]), most)) == 3 &&
                    FloatFinite(qz[i]);
    }
    const __m128d tiny = _mm_set1_pd(kWireTiny);
    __m128d lo = _mm_loadu_pd(target->extents_min), hi = _mm_loadu_pd(target->extents_max);
    double lo2 = target->extents_min[2], hi2 = target->extents_max[2];
#else
    double q[kWireChainPoints][3];
    bool finite[kWireChainPoints];
    for (int i = 0; i < n; ++i) {
        if (g_wire_identity) {
            q[i][0] = p[i][0] + 0.0;
            q[i][1] = p[i][1] + 0.0;
            q[i][2] = p[i][2] + 0.0;
        } else {
            q[i][0] = Row(t, 0, p[i]);
            q[i][1] = Row(t, 1, p[i]);
            q[i][2] = Row(t, 2, p[i]);
        }
        finite[i] = FloatFinite(q[i][0]) & FloatFinite(q[i][1]) & FloatFinite(q[i][2]);
    }
    double lo0 = target->extents_min[0], lo1 = target->extents_min[1], lo2 = target->extents_min[2];
    double hi0 = target->extents_max[0], hi1 = target->extents_max[1], hi2 = target->extents_max[2];
#endif
    // The newest block's count is kept here meanwhile: a segment's colour
    // store could otherwise change it as far as the compiler knows, and it
    // would be read back for every segment.
    DwgSegmentPool* pool = target->segments;
    DwgSegmentBlock* block = pool ? pool->last : nullptr;
    int used = block ? block->count : DWG_SEGMENT_BLOCK;
    size_t added = 0;
    int result = 0;
    for (int i = 0; i + 1 < n; ++i) {
#ifdef __SSE2__
        // As Differ: not a number differs.
        const __m128d d = _mm_andnot_pd(sign, _mm_sub_pd(_mm_loadu_pd(p[i]), _mm_loadu_pd(p[i + 1])));
        const bool same = _mm_movemask_pd(_mm_cmplt_pd(d, tiny)) == 3 &&
                          std::fabs(p[i][2] - p[i + 1][2]) < kWireTiny;
        if (same || !(finite[i] & finite[i + 1])) continue;
#else
        if (!Differ(p[i], p[i + 1]) || !(finite[i] & finite[i + 1])) continue;
#endif
        DwgSegment* s;
        if (used < DWG_SEGMENT_BLOCK) {
            s = &block->segments[used++];
            ++added;
        } else {
            if (block) {
                block->count = used;
                pool->count += added;
                added = 0;
            }
            s = NewSegmentSlot(target);
            block = nullptr;
            if (!s) {
                result = DWG_SEGMENT_FAILED;
                break;
            }
            pool = target->segments;
            block = pool->last;
            used = block->count;
        }
#ifdef __SSE2__
        const __m128d a = qxy[i], b = qxy[i + 1];
        lo = _mm_min_pd(_mm_min_pd(a, b), lo);
        hi = _mm_max_pd(_mm_max_pd(b, a), hi);
        Widen(lo2, hi2, qz[i], qz[i + 1]);
        _mm_storel_pi(reinterpret_cast<__m64*>(s->start), _mm_cvtpd_ps(a));
        s->start[2] = static_cast<float>(qz[i]);
        _mm_storel_pi(reinterpret_cast<__m64*>(s->end), _mm_cvtpd_ps(b));
        s->end[2] = static_cast<float>(qz[i + 1]);
        s->colour = colour;
#else
        const double* a = q[i];
        const double* b = q[i + 1];
        Widen(lo0, hi0, a[0], b[0]);
        Widen(lo1, hi1, a[1], b[1]);
        Widen(lo2, hi2, a[2], b[2]);
        PutSegment(s, a[0], a[1], a[2], b[0], b[1], b[2], colour);
#endif
    }
    if (block) {
        block->count = used;
        pool->count += added;
    }
#ifdef __SSE2__
    _mm_storeu_pd(target->extents_min, lo);
    _mm_storeu_pd(target->extents_max, hi);
    target->extents_min[2] = lo2;
    target->extents_max[2] = hi2;
    return result;
#else
    target->extents_min[0] = lo0;
    target->extents_min[1] = lo1;
    target->extents_min[2] = lo2;
    target->extents_max[0] = hi0;
    target->extents_max[1] = hi1;
    target->extents_max[2] = hi2;
    return result;
#endif
}

}  // namespace

int DwgAddSegment(DwgFile* file, const double* start, const double* end, int colour)
{
    if (!start || !end || colour <= 0 || !Differ(start, end)) return 0;
    DwgFile* target = g_wire_target ? g_wire_target : file;
    if (!target) return 0;
    return AddEnds(target, start, end, colour);
}

int DwgAddSegmentEnds(DwgFile* file, double ax, double ay, double az, double bx, double by,
                      double bz, int colour)
{
    if (colour <= 0) return 0;
    // As Differ: not a number differs.
    if (!(!(std::fabs(ax - bx) < kWireTiny) | !(std::fabs(ay - by) < kWireTiny) |
          !(std::fabs(az - bz) < kWireTiny)))
        return 0;
    DwgFile* target = g_wire_target ? g_wire_target : file;
    if (!target) return 0;
    if (g_wire_identity)
        return AddTransformed(target, ax + 0.0, ay + 0.0, az + 0.0, bx + 0.0, by + 0.0, bz + 0.0,
                              colour);
    const DwgMatrix& t = g_wire_current;
    const double a[3] = {ax, ay, az}, b[3] = {bx, by, bz};
    return AddTransformed(target, Row(t, 0, a), Row(t, 1, a), Row(t, 2, a), Row(t, 0, b),
                          Row(t, 1, b), Row(t, 2, b), colour);
}

size_t DwgSegmentCount(const DwgFile* file)
{
    return file && file->segments ? file->segments->count : 0;
}

size_t DwgCopySegments(const DwgFile* file, DwgSegment* out, size_t max)
{
    size_t n = 0;
    if (!file || !file->segments) return 0;
    for (const DwgSegmentBlock* b = file->segments->first; b; b = b->next)
        for (int i = 0; i < b->count && n < max; ++i) out[n++] = b->segments[i];
    return n;
}

void DwgFreeSegments(DwgFile* file)
{
    if (!file || !file->segments) return;
    for (DwgSegmentChunk* c = file->segments->chunks; c;) {
        DwgSegmentChunk* next = c->next;
        DwgFreePages(c->blocks, ChunkBytes(c->capacity));  // the chunk's record with them
        c = next;
    }
    DwgFree(file->segments);
    file->segments = nullptr;
    if (g_wire_target == file) g_wire_target = nullptr;
}

// ---- The handler ------------------------------------------------------------

int DwgWireframeHandler(DwgEntityEvent* event)
{
    DwgFile* file = event->file;
    const DwgEntity* e = event->entity;
    DwgContext* context = file->context;
    if (e->extra != 0) return 0;
    const DwgLayerEntry* own = LayerEntry(file, e->layer);
    if (own && (own->head.flags & 1)) return 0;
    int colour = e->colour;
    if (colour == 0)
        colour = file->readers ? LayerColour(file, file->readers->layer) : 7;
    else if (colour == 256)
        colour = own ? own->colour : 7;
    if (colour < 0) return 0;
    g_wire_colour = colour;
    switch (e->type) {
    case DWG_LINE: return DrawLine(file, e);
    case DWG_CIRCLE:
    case DWG_ARC:
    case DWG_TRACE:
    case DWG_SOLID: return DrawInCoords(file, e);
    case DWG_3DFACE: {
        const auto& c = e->body.corners.corners;
        return DrawCorners(file, c, 0.0);
    }
    case DWG_TEXT:
    case DWG_ATTRIB: return DwgDrawText(file, e, colour);
    case DWG_ATTDEF: return g_wire_inserts == 0 ? DwgDrawText(file, e, colour) : 0;
    case DWG_BLOCK_START:
        if (e->body.block.flags & 4) return DwgReadXref(context, e, file->path);
        DwgMultiplyCoords(
            Translation(-e->body.block.base[0], -e->body.block.base[1], -e->body.block.base[2]));
        return 0;
    case DWG_INSERT: return DrawInsert(context, file, e);
    case DWG_DIMENSION: return DrawDimension(context, file, e);
    case DWG_POLYLINE: {
        const int r = StartPolyline(context, e);
        if (r != 0) FinishPolyline(context, file, false);
        return r;
    }
    default: return 0;
    }
}

int DwgFindOnAcadPath(char* out, size_t out_size, const char* name, const char* referring, int)
{
    if (!name || !*name) return 1;
    const NameParts n = SplitName(name);
    fs::path found;
    if (referring && *referring && FindInFolder(fs::path(referring).parent_path(), n, &found))
        return WritePath(out, out_size, found);
    if (const char* acad = std::getenv("ACAD")) {
        const std::string folders(acad);
        size_t start = 0;
        while (start <= folders.size()) {
            size_t stop = folders.find(';', start);
            if (stop == std::string::npos) stop = folders.size();
            const std::string folder = folders.substr(start, stop - start);
            if (FindInFolder(fs::path(folder), n, &found)) return WritePath(out, out_size, found);
            start = stop + 1;
        }
    }
    // As given: from the root or the working folder, ".." allowed as the
    // name says.
    if (!n.parts.empty()) {
        std::vector<std::string> parts = n.parts;
        if (FindIn(n.absolute ? fs::path("/") : fs::path("."), parts, 0, &found))
            return WritePath(out, out_size, found);
    }
    return 1;
}

int DwgReadXref(DwgContext* context, const DwgEntity* block, const char* referring)
{
    if (!context || !block || block->type != DWG_BLOCK_START || !block->body.block.path.text)
        return DWG_REFUSED;
    const DwgText& text = block->body.block.path;
    char* name = static_cast<char*>(DwgAlloc(text.length + 5u));
    char* resolved = static_cast<char*>(DwgAlloc(kWirePathBytes));
    if (!name || !resolved) {
        DwgFree(name);
        DwgFree(resolved);
        return DWG_REFUSED;
    }
    std::memcpy(name, text.text, text.length);
    std::memcpy(name + text.length, ".dwg", 5);
    const char* path = name;
    if (context->path_resolver &&
        context->path_resolver(resolved, kWirePathBytes, name, referring, DWG_RESOLVE_XREF) == 0)
        path = resolved;
    char* canonical = CanonicalPath(path);
    bool repeat = !canonical;
    for (int i = 0; i < g_wire_frame_count && !repeat; ++i)
        repeat = g_wire_frames[i].path && std::strcmp(g_wire_frames[i].path, canonical) == 0;
    int result = DWG_REFUSED;
    if (!repeat && PushFrame(nullptr, -1, canonical)) {
        canonical = nullptr;
        const int id = DwgOpenFile(context, path);
        if (id >= 0) {
            DwgFile* file = DwgFindFile(context, id);
            // Its blocks are keyed by its own record while it is read.
            g_wire_frames[g_wire_frame_count - 1].file = file;
            const int depth = g_wire_depth;
            result = DwgLoadDrawing(context, id);
            if (result == 0) result = DwgReadEntities(context, id);
            if (g_wire_pline.open) EndPolyline(context, false);
            PopTo(depth);
            DwgCloseFile(context, id);
            DwgForgetStyleFonts();
        }
        PopFrame();
    }
    DwgFree(canonical);
    DwgFree(name);
    DwgFree(resolved);
    return result;
}

int DwgComputeExtents(DwgContext* context, int id)
{
    DwgFile* file = DwgFindFile(context, id);
    if (!file) return DWG_REFUSED;
    // The pool's pages are filled again by this pass rather than returned
    // and cleared anew by the system.
    DwgKeepPages(true);
    DwgFreeSegments(file);
    DwgSetEntityHandler(context, DwgWireframeHandler);
    DwgSetPathResolver(context, DwgFindOnAcadPath);
    DwgResetCoords();
    for (int i = 0; i < 3; ++i) {
        file->extents_min[i] = 1e300;
        file->extents_max[i] = -1e300;
    }
    g_wire_target = file;
    g_wire_inserts = 0;
    char* canonical = CanonicalPath(file->path);
    PushFrame(file, -1, canonical);
    DwgBeginFontPass();
    const int result = DwgReadEntities(context, id);
    DwgEndFontPass();
    if (g_wire_pline.open) EndPolyline(context, false);
    while (g_wire_frame_count > 0) PopFrame();
    DwgResetCoords();
    g_wire_target = nullptr;
    DwgKeepPages(false);
    return result == DWG_END ? 0 : result;
}
