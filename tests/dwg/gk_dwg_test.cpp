// The conversion of drawings written byte by byte: every record checked
// against coordinates worked out by hand (closed forms of circles and arcs,
// insert transforms composed by hand), the filters, colours, handles,
// the block mends and polyline collecting.
#include <gtest/gtest.h>

#include "files/dwg/dwg.h"
#include "files/dwg/dwg_entity.h"
#include "files/dwg/dwg_tables.h"
#include "files/dwg/gk_dwg.h"
#include "support/dwg_writer.h"

#include "bront_test_paths.h"

#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/gk_acad.h"
#include "gk/nurb.h"
#include "gk/nurb_ev.h"
#include "gk/transfrm.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace gk_dwg_test {

namespace fx = dwgfixture;
// The table entries, their lengths, the block offsets and the file head are all written for this
// one version. They must agree, because an entry's length is worked out from the version string.
const std::string kVersion = "AC1009";

using fx::Bytes;

// One entity's head: colour -1 absent (BYLAYER), thickness 0 absent.
struct Head {
    // Index of the layer in Drawing::layers, counted from 0 in the order the layers are listed
    // there. The record stores this number, not the layer's name.
    int layer = 0;
    // Zero is a colour of its own (BYBLOCK) and must be written, so "absent" needs a negative
    // value here.
    int colour = -1;
    double thickness = 0;
    double elevation = 0;  // written when non-zero (the z of 2-D points)
    // The bytes go out as given behind a length byte, most significant byte first: {0, 0, 0, 0, 0,
    // 0, 1, 0x2F} is the handle 12F.
    std::vector<unsigned char> handle;
    // Raw extended data items without any head; Rec puts a marker byte and the 16-bit length in
    // front of them.
    std::vector<unsigned char> xdata;
    // Sets the top bit of the type byte. The record keeps its length and its body, so a reader can
    // still step over it.
    bool erased = false;
};

// Builds one entity record: eight fixed bytes (type, flags, length, layer, option word), then the
// optional head fields announced by the flags, then the body as the caller wrote it. The body is
// not checked against the option word, so each caller must keep the two in step. An ENDBLK with a
// plain head has length 8, and a colour adds one byte and flag 1.
std::vector<unsigned char> Rec(int type, const Head& h, int opt, const Bytes& body)
{
    int flags = 0;
    Bytes r;
    // The optional fields are collected apart because their total size must be known before the
    // length in the fixed part can be written.
    Bytes opt_head;
    // The optional fields carry no tags, so their order is part of the format: extended data,
    // colour, elevation, thickness, handle. It is not the order of the flag bits (64, 1, 4, 8,
    // 32), and moving a block here would make a reader take one field for another.
    if (!h.xdata.empty()) {
        flags |= 64;
        opt_head.U8(2).I16(static_cast<int>(h.xdata.size()));
        opt_head.b.insert(opt_head.b.end(), h.xdata.begin(), h.xdata.end());
    }
    // The test is >= 0 and not > 0, so that colour 0 reaches the file as an explicit BYBLOCK.
    if (h.colour >= 0) {
        flags |= 1;
        opt_head.U8(h.colour);
    }
    // An elevation of zero leaves the field out altogether. Insert sends its z coordinate this
    // way, so an insertion at z = 0 writes no elevation.
    if (h.elevation != 0) {
        flags |= 4;
        opt_head.D(h.elevation);
    }
    if (h.thickness != 0) {
        flags |= 8;
        opt_head.D(h.thickness);
    }
    if (!h.handle.empty()) {
        flags |= 32;
        opt_head.U8(static_cast<int>(h.handle.size()));
        opt_head.b.insert(opt_head.b.end(), h.handle.begin(), h.handle.end());
    }
    // The length counts the whole record, the eight fixed bytes included. With a colour as the
    // only optional field it is 8 + 1 + the size of the body.
    const int length = 8 + static_cast<int>(opt_head.b.size() + body.b.size());
    // The length lands in bytes 2 and 3 of the record, low byte first; a test further down
    // overwrites just these two bytes to damage a record.
    r.U8(type | (h.erased ? 0x80 : 0)).U8(flags).I16(length).I16(h.layer).I16(opt);
    r.b.insert(r.b.end(), opt_head.b.begin(), opt_head.b.end());
    r.b.insert(r.b.end(), body.b.begin(), body.b.end());
    return r.b;
}

// One layer of the layer table. Bit 1 of the flags freezes the layer and a negative colour turns
// it off, as the layer tests below use them.
struct LayerSpec {
    std::string name;
    int flags;
    int colour;
};
// One block. Its position in Drawing::blocks is the number an INSERT refers to; the name plays no
// part in finding it from an insert.
struct BlockSpec {
    std::string name;
    std::vector<std::vector<unsigned char>> records;  // BLOCK .. ENDBLK
};

// A drawing of layers, application names, blocks and entities.
struct Drawing {
    // Layer "0" of colour 7 is there from the start, so a default Head, whose layer index is 0,
    // refers to an existing entry.
    std::vector<LayerSpec> layers{{"0", 0, 7}};
    // Extended data names an application by its index in this list. With an empty list no
    // application table is written.
    std::vector<std::string> appids;
    std::vector<BlockSpec> blocks;
    // Usually one record for each element, but an element may also hold a run of records, as the
    // output of fx::PolylineSequence does. The elements are simply joined when the file is made.
    std::vector<std::vector<unsigned char>> entities;

    // Turns the description into the bytes of a complete file: the layer table, the application
    // and block tables when they have entries, then the entities section and the blocks section.
    // It is const and depends on the members alone, so two calls give the same bytes, which the
    // seed file comparison needs.
    std::vector<unsigned char> Bytes() const
    {
        std::vector<fx::TableBlob> tables;
        std::vector<fx::WrittenEntry> lay;
        for (size_t i = 0; i < layers.size(); ++i) {
            fx::WrittenEntry e = fx::Entry(DWG_LAYER, kVersion, static_cast<int>(i), -1);
            fx::PutName(e, layers[i].name);
            fx::PutFlags(e, layers[i].flags);
            // The colour is patched in by hand: it takes the first two of the entry's last four
            // bytes, low byte first. Colour -5 becomes FB FF, which keeps the sign that marks a
            // layer turned off.
            const size_t at = e.bytes.size() - 4;
            e.bytes[at] = static_cast<unsigned char>(layers[i].colour & 0xFF);
            e.bytes[at + 1] = static_cast<unsigned char>((layers[i].colour >> 8) & 0xFF);
            lay.push_back(e);
        }
        tables.push_back(fx::Table(DWG_LAYER, lay, fx::EntryLength(DWG_LAYER, kVersion, 0)));
        if (!appids.empty()) {
            std::vector<fx::WrittenEntry> apps;
            for (size_t i = 0; i < appids.size(); ++i) {
                fx::WrittenEntry e = fx::Entry(DWG_APPID, kVersion, static_cast<int>(i), -1);
                fx::PutName(e, appids[i]);
                fx::PutFlags(e, 0);
                apps.push_back(e);
            }
            tables.push_back(fx::Table(DWG_APPID, apps, fx::EntryLength(DWG_APPID, kVersion, 0)));
        }
        std::vector<unsigned char> ents, blks;
        // The records are placed end to end with no padding. A reader finds the next one only
        // through the length that Rec wrote.
        for (const auto& r : entities) ents.insert(ents.end(), r.begin(), r.end());
        if (!blocks.empty()) {
            std::vector<fx::WrittenEntry> entries;
            for (size_t i = 0; i < blocks.size(); ++i) {
                fx::WrittenEntry e = fx::Entry(DWG_BLOCK, kVersion, static_cast<int>(i), -1);
                fx::PutName(e, blocks[i].name);
                fx::PutFlags(e, 0);
                // The offset is the size of the blocks section so far, so it must be taken before
                // this block's own records are appended below. The first block gets offset 0, the
                // second the total length of the first block's records.
                fx::PutBlockOffset(e, kVersion, static_cast<uint32_t>(blks.size()));
                entries.push_back(e);
                for (const auto& r : blocks[i].records) blks.insert(blks.end(), r.begin(), r.end());
            }
            tables.push_back(
                fx::Table(DWG_BLOCK, entries, fx::EntryLength(DWG_BLOCK, kVersion, 0)));
        }
        return fx::Drawing(kVersion, 205, tables, ents, blks);
    }
};

// The fuzz seed file fuzz/corpus/dwg/<file> holds the drawing's bytes;
// BRONT_UPDATE_DWG_SEEDS writes it first.
void ExpectSeedFile(const std::string& file, const Drawing& d)
{
    const std::string name = std::string(BRONT_SOURCE_DIR) + "/fuzz/corpus/dwg/" + file;
    // The bytes are compared as a whole. A change to the drawing or to any writer used for it
    // makes this fail until the seed file is written anew.
    const std::vector<unsigned char> want = d.Bytes();
    // With the variable set the file is written and then read back and compared all the same, so a
    // write that did not arrive still shows.
    if (std::getenv("BRONT_UPDATE_DWG_SEEDS")) {
        ASSERT_TRUE(fx::WriteFile(name, want));
    }
    std::ifstream in(name, std::ios::binary);
    // A file that cannot be opened yields no bytes, which then differs from the wanted ones and is
    // reported by its name.
    const std::vector<unsigned char> got{std::istreambuf_iterator<char>(in), {}};
    EXPECT_TRUE(got == want) << name;
}

// Entity bodies.
std::vector<unsigned char> Line(const Head& h, const double* a, const double* b)
{
    return Rec(DWG_LINE, h, 0, Bytes().P3(a[0], a[1], a[2]).P3(b[0], b[1], b[2]));
}
std::vector<unsigned char> Line(const Head& h, double x0, double y0, double z0, double x1,
                                double y1, double z1)
{
    const double a[3] = {x0, y0, z0}, b[3] = {x1, y1, z1};
    return Line(h, a, b);
}
// The first record of a block. Its base point is the point that lands on the insertion point: an
// INSERT applies the translation by minus this base before its scales and its rotation.
std::vector<unsigned char> BlockHead(const std::string& name, double bx, double by, double bz)
{
    return Rec(DWG_BLOCK_START, Head(), 1 | 4, Bytes().P3(bx, by, bz).Text(name));
}
std::vector<unsigned char> BlockEnd()
{
    return Rec(DWG_ENDBLK, Head(), 0, Bytes());
}
// Where and how a block is inserted. The defaults describe block 0 placed unchanged at the origin,
// so InsertSpec() is a complete insert; the rotation is in radians.
struct InsertSpec {
    int block = 0;
    double at[3] = {0, 0, 0};
    double scale[3] = {1, 1, 1};
    double rotation = 0;
    double extrusion[3] = {0, 0, 1};
};
// Writes an INSERT with every optional part present, even when it holds its default, so the body
// has one fixed layout. The caller's layer, colour, handle and extended data are kept, while
// thickness and elevation are replaced.
std::vector<unsigned char> Insert(const Head& h, const InsertSpec& s)
{
    Bytes b;
    // The z scale comes after the rotation, not next to the other two scales, and the insertion
    // point has only x and y here.
    b.I16(s.block).D(s.at[0]).D(s.at[1]).D(s.scale[0]).D(s.scale[1]).D(s.rotation).D(s.scale[2]);
    b.P3(s.extrusion[0], s.extrusion[1], s.extrusion[2]);
    Head hh = h;
    // A head shared with thick entities must not add a thickness field to the insert, so it is
    // cleared in the copy.
    hh.thickness = 0;
    hh.elevation = s.at[2];  // the insertion's z
    return Rec(DWG_INSERT, hh, 1 | 2 | 4 | 8 | 256, b);
}

struct Got {
    // The record as the callback saw it. The pointers inside its geometry refer to arrays that may
    // be gone by the time a test looks at them, so knots, control points, faces and text are read
    // from the copies below.
    GK_Export r;
    std::vector<double> knot, cv, knot0, knot1;
    std::vector<int> faces;
    std::string text;
};

struct Recorder {
    // Grows in the order of delivery. Several tests rely on that order and on neighbouring records
    // lying next to each other.
    std::vector<Got> got;
    int answer_at = -1;  // answer 5 at that record
};

int Record(void* user, GK_Export* e)
{
    // The callback given to the converter. It copies the record together with the arrays that
    // belong to its kind, then tells the converter whether to go on: 0 continues, any other answer
    // ends the conversion.
    auto* rec = static_cast<Recorder*>(user);
    Got g;
    g.r = *e;
    if (e->kind == GK_EXPORT_NURB || e->kind == GK_EXPORT_FILLET) {
        // A fillet's profile lives in the record's block, freed after the call.
        const GK_NURB& n = e->kind == GK_EXPORT_NURB ? e->geometry.nurb : e->geometry.fillet.profile;
        // A curve has order + cv_count - 2 knots here: order 2 with 3 control points gives 3
        // knots, order 3 with 9 gives 10. The same rule sizes each direction of a surface below.
        g.knot.assign(n.knot, n.knot + n.order + n.cv_count - 2);
        // Control points lie packed with dim numbers each, plus one weight when the curve is
        // rational, so a rational 3-D point takes four.
        g.cv.assign(n.cv, n.cv + (n.dim + n.is_rat) * n.cv_count);
    }
    // A revolution keeps its side surface in the same geometry member as a plain surface, so one
    // branch copies both.
    if (e->kind == GK_EXPORT_NURBSRF || e->kind == GK_EXPORT_REVOLUTION) {
        const GK_NURBSRF& s = e->geometry.nurbsrf;
        g.knot0.assign(s.knot[0], s.knot[0] + s.order[0] + s.cv_count[0] - 2);
        g.knot1.assign(s.knot[1], s.knot[1] + s.order[1] + s.cv_count[1] - 2);
        g.cv.assign(s.cv, s.cv + (s.dim + s.is_rat) * s.cv_count[0] * s.cv_count[1]);
    }
    // The text pointer is tested first; without characters the copy stays the empty string.
    if (e->kind == GK_EXPORT_TEXT && e->geometry.text.text) g.text = e->geometry.text.text;
    if (e->kind == GK_EXPORT_MESH) {
        const GK_ExportMesh& m = e->geometry.mesh;
        g.cv.assign(m.vertices[0], m.vertices[0] + 3 * m.vertex_count);
        // Each face has four vertex indices; a triangle carries -1 as the fourth.
        for (int f = 0; f < m.face_count; ++f) g.faces.insert(g.faces.end(), m.faces[f], m.faces[f] + 4);
    }
    rec->got.push_back(g);
    // The record is stored before the answer is given, so the refused record is still in the list.
    // With answer_at = 1 the list holds two records when 5 is returned.
    if (rec->answer_at == static_cast<int>(rec->got.size()) - 1) return 5;
    return 0;
}

struct Converted {
    // Holds everything the tests ask about after the run. The context and the converter are gone
    // when the constructor returns, so nothing here may point into them.
    Recorder rec;
    int result = 0;
    long entities = 0;
    // The depth of the transform stack after the run. Zero means that each insert and polyline
    // took back what it pushed, also when the conversion ended early.
    int stack_after = -1;
    // The polyline collected last: vertices, bulges, widths, faces.
    int pline_counts[4] = {-1, -1, -1, -1};
    std::vector<std::vector<int>> faces;
    // Does the whole round trip: writes the drawing to a temporary file, opens it, converts it,
    // copies the converter's counters and polyline state, then frees everything and removes the
    // file. The options are taken by value because the callback and its user data are overwritten
    // below.
    Converted(const Drawing& d, GK_DwgOptions o = GK_DwgOptions{}, int answer_at = -1)
    {
        rec.answer_at = answer_at;
        // The process number is part of the name, so test processes running at the same time do
        // not write over each other's file.
        const std::string path =
            std::string(::testing::TempDir()) + "gk_dwg_" + std::to_string(getpid()) + ".dwg";
        EXPECT_TRUE(fx::WriteFile(path, d.Bytes()));
        DwgContext* ctx = DwgNewContext();
        const int id = DwgOpenFile(ctx, path.c_str());
        EXPECT_GE(id, 0);
        o.callback = Record;
        // Points at a member of the object under construction. That is enough, because the
        // converter is used and freed before the constructor ends.
        o.user_data = &rec;
        GK_DwgConverter* c = NewDwgConverter(&o);
        result = ConvertDwgDrawing(c, ctx, id);
        entities = c->entity_count;
        stack_after = c->xform_count;
        // Read before the converter is freed. The counts and arrays of the last polyline are still
        // there after it has ended, which is what makes them visible here.
        const GK_DwgPolyline& p = c->pline;
        pline_counts[0] = p.count;
        pline_counts[1] = p.bulge_count;
        pline_counts[2] = p.width_count;
        pline_counts[3] = p.face_count;
        for (int i = 0; i < p.face_count; ++i) faces.emplace_back(p.faces[i], p.faces[i] + 4);
        FreeDwgConverter(&c);
        DwgFreeContext(&ctx);
        std::filesystem::remove(path);
    }
    // The sequence of record kinds. Comparing it first shows at once which entity was dropped or
    // added, and makes the indexing of the records afterwards valid.
    std::vector<int> Kinds() const
    {
        std::vector<int> k;
        for (const auto& g : rec.got) k.push_back(g.r.kind);
        return k;
    }
};

// Compares with an absolute tolerance for each coordinate. A tolerance of 0 demands equality.
void ExpectPoint(const double* p, double x, double y, double z, double tol = 1e-12)
{
    EXPECT_NEAR(p[0], x, tol);
    EXPECT_NEAR(p[1], y, tol);
    EXPECT_NEAR(p[2], z, tol);
}

// The curve's point at parameter t, de-homogenised.
void CurvePoint(const Got& g, double t, double* out)
{
    // Only the plain fields of the record are taken over; the two pointers are redirected to the
    // copied arrays. The arrays are copied once more since the struct wants writable pointers and
    // the Got is const.
    GK_NURB n = g.r.geometry.nurb;
    std::vector<double> knot = g.knot, cv = g.cv;
    n.knot = knot.data();
    n.cv = cv.data();
    ASSERT_GE(GK_EvNurbPoint(&n, 0, t, out), 0);
}

TEST(GkDwgConvert, SimpleEntitiesAgainstTheirClosedForms)
{
    // Thirteen entities go in and ten records come out. The LINE with coincident ends, the arc of
    // sweep 1e-7 and the 3DFACE with four equal corners disappear, so the record numbers used
    // below are not the entity numbers.
    Drawing d;
    Head h;
    d.entities.push_back(Line(h, 0, 0, 0, 1, 0, 0));
    Head thick;
    // Shared by a LINE and a POINT. A thickness of 2 sweeps the line into a quadrangle and the
    // point into a line from z = 5 to z = 7.
    thick.thickness = 2;
    d.entities.push_back(Line(thick, 0, 0, 0, 1, 0, 0));
    d.entities.push_back(Line(h, 1, 1, 1, 1, 1, 1 + 1e-9));  // coincident ends: dropped
    d.entities.push_back(Rec(DWG_POINT, thick, 0, Bytes().P3(3, 4, 5)));
    // Circle of radius 2 about (1, 2) with the extrusion (0, 0, -1): x is mirrored.
    d.entities.push_back(Rec(DWG_CIRCLE, h, 1, Bytes().D(1).D(2).D(2).P3(0, 0, -1)));
    // Arc 350 to 10 degrees, radius 3 about the origin.
    const double deg = GK_PI / 180;
    // The start angle is larger than the end angle, so the arc runs through angle 0 and sweeps 20
    // degrees, not 340.
    d.entities.push_back(Rec(DWG_ARC, h, 0, Bytes().D(0).D(0).D(3).D(350 * deg).D(10 * deg)));
    d.entities.push_back(Rec(DWG_ARC, h, 0, Bytes().D(0).D(0).D(1).D(0).D(1e-7)));  // dropped
    // SOLID c0 (0,0) c1 (1,0) c2 (0,1) c3 (1,1): outline (0,0) (1,0) (1,1) (0,1).
    d.entities.push_back(Rec(DWG_SOLID, h, 0, Bytes().D(0).D(0).D(1).D(0).D(0).D(1).D(1).D(1)));
    // c2 = c3: a triangle.
    d.entities.push_back(Rec(DWG_SOLID, h, 0, Bytes().D(0).D(0).D(1).D(0).D(0).D(1).D(0).D(1)));
    // Thickness -1, counter-clockwise: reversed keeping the first corner, top at z = -1.
    Head down;
    // A negative thickness extrudes downwards, which would turn the solid inside out if the
    // outline kept its direction. The expected corners below are therefore in the opposite order.
    down.thickness = -1;
    d.entities.push_back(Rec(DWG_SOLID, down, 0, Bytes().D(0).D(0).D(1).D(0).D(0).D(1).D(1).D(1)));
    // The last two corners coincide, so a triangle is expected and not a quadrangle with an edge
    // of no length.
    d.entities.push_back(
        Rec(DWG_3DFACE, h, 0, Bytes().P3(0, 0, 0).P3(1, 0, 0).P3(1, 1, 1).P3(1, 1, 1)));
    d.entities.push_back(
        Rec(DWG_3DFACE, h, 0, Bytes().P3(2, 2, 2).P3(2, 2, 2).P3(2, 2, 2).P3(2, 2, 2)));
    d.entities.push_back(
        Rec(DWG_TEXT, h, 1 | 16, Bytes().D(1).D(2).D(0.5).Text("hi").D(GK_PI / 2).U8(6)));
    GK_DwgOptions o{};
    o.tolerance = 1e-6;  // the import's: the arc of sweep 1e-7 is dropped
    Converted run(d, o);
    EXPECT_EQ(run.result, 0);
    ASSERT_EQ(run.Kinds(), (std::vector<int>{GK_EXPORT_LINE, GK_EXPORT_QUADRANGLE, GK_EXPORT_LINE,
                                             GK_EXPORT_NURB, GK_EXPORT_NURB, GK_EXPORT_QUADRANGLE,
                                             GK_EXPORT_TRIANGLE, GK_EXPORT_BLOCK,
                                             GK_EXPORT_TRIANGLE, GK_EXPORT_TEXT}));
    const auto& g = run.rec.got;
    ExpectPoint(g[0].r.geometry.line[1], 1, 0, 0);
    // The two ends at the bottom, then the two at the top in the opposite order, so that the four
    // corners run round the outline without crossing.
    const double quad[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 2}, {0, 0, 2}};
    for (int i = 0; i < 4; ++i)
        ExpectPoint(g[1].r.geometry.quadrangle[i], quad[i][0], quad[i][1], quad[i][2]);
    ExpectPoint(g[2].r.geometry.line[0], 3, 4, 5);
    ExpectPoint(g[2].r.geometry.line[1], 3, 4, 7);
    // The circle in world coordinates: centre (-1, 2, 0), radius 2, plane z = 0.
    for (int i = 0; i <= 40; ++i) {
        // Samples are spread over the curve's own knot range, so the test does not depend on how
        // the converter chose the parameter.
        const double t = g[3].knot.front() + (g[3].knot.back() - g[3].knot.front()) * i / 40.0;
        double p[3];
        CurvePoint(g[3], t, p);
        // The extrusion (0, 0, -1) mirrors x, so the centre written as (1, 2) lies at (-1, 2);
        // hence p[0] + 1.
        EXPECT_NEAR(std::hypot(p[0] + 1, p[1] - 2), 2, 1e-12);
        EXPECT_NEAR(p[2], 0, 1e-12);
    }
    // The arc: ends at 350 and 10 degrees, every sample on the circle within the 20 degree sweep.
    {
        const Got& a = g[4];
        double p[3];
        CurvePoint(a, a.knot.front(), p);
        ExpectPoint(p, 3 * std::cos(350 * deg), 3 * std::sin(350 * deg), 0);
        CurvePoint(a, a.knot.back(), p);
        ExpectPoint(p, 3 * std::cos(10 * deg), 3 * std::sin(10 * deg), 0);
        for (int i = 0; i <= 20; ++i) {
            CurvePoint(a, a.knot.front() + (a.knot.back() - a.knot.front()) * i / 20.0, p);
            EXPECT_NEAR(std::hypot(p[0], p[1]), 3, 1e-12);
            // Each point of the short arc has x of at least 3 cos 10 degrees, about 2.954. The 340
            // degree arc between the same ends would pass the other checks and fail this one.
            EXPECT_GT(p[0], 3 * std::cos(10 * deg) - 1e-12);
        }
    }
    // A SOLID stores its last two corners crosswise: written (0,0) (1,0) (0,1) (1,1), the outline
    // runs (0,0) (1,0) (1,1) (0,1).
    const double sq[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) ExpectPoint(g[5].r.geometry.quadrangle[i], sq[i][0], sq[i][1], 0);
    const double tri[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    for (int i = 0; i < 3; ++i) ExpectPoint(g[6].r.geometry.triangle[i], tri[i][0], tri[i][1], 0);
    // Reversed: (0,0) (0,1) (1,1) (1,0), then the same at z = -1.
    const double rev[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int i = 0; i < 4; ++i) {
        ExpectPoint(g[7].r.geometry.box.corner[i], rev[i][0], rev[i][1], 0);
        ExpectPoint(g[7].r.geometry.box.corner[4 + i], rev[i][0], rev[i][1], -1);
    }
    ExpectPoint(g[8].r.geometry.triangle[2], 1, 1, 1);
    // The text has height 0.5 and is turned by 90 degrees. Its direction is the unit vector (0, 1,
    // 0), and "up" is that vector turned left once more with the height as its length: (-0.5, 0,
    // 0). The flag byte 6 sets both mirror flags, which are reported apart and do not change the
    // two vectors.
    const GK_ExportText& t = g[9].r.geometry.text;
    ExpectPoint(t.insertion, 1, 2, 0);
    ExpectPoint(t.direction, 0, 1, 0);
    ExpectPoint(t.up, -0.5, 0, 0);
    EXPECT_EQ(t.backward, 1);
    EXPECT_EQ(t.upside_down, 1);
    EXPECT_EQ(g[9].text, "hi");
}

TEST(GkDwgConvert, InsertsComposeTheirTransforms)
{
    // Two levels of inserts with a base point, a turn, unequal and negative scales and a mirrored
    // coordinate system, each expected point worked out step by step. The order of the factors
    // matters: the base is taken off first, then come scale, rotation and the move.
    Drawing d;
    Head h;
    // Block 0 "INNER": base (1, 0, 0), a LINE (1,0,0)-(2,0,0) and a CIRCLE with extrusion (0,0,-1).
    d.blocks.push_back({"INNER",
                        {BlockHead("INNER", 1, 0, 0), Line(h, 1, 0, 0, 2, 0, 0),
                         Rec(DWG_CIRCLE, h, 1, Bytes().D(2).D(0).D(1).P3(0, 0, -1)), BlockEnd()}});
    // Block 1 "OUTER": INNER inserted at (5, 0) turned 90 degrees with scales (1, -2, 1).
    InsertSpec inner;
    // The negative y scale turns the handedness of the block over, and the rotation by 90 degrees
    // moves the scaled y onto world x. An exchange of scale and rotation would show in the ellipse
    // below.
    inner.block = 0;
    inner.at[0] = 5;
    inner.rotation = GK_PI / 2;
    inner.scale[1] = -2;
    d.blocks.push_back({"OUTER", {BlockHead("OUTER", 0, 0, 0), Insert(h, inner), BlockEnd()}});
    // INNER at (10, 0, 0) with scale 2.
    InsertSpec s;
    s.at[0] = 10;
    s.scale[0] = s.scale[1] = s.scale[2] = 2;
    d.entities.push_back(Insert(h, s));
    // OUTER at (0, 100) with scales (3, 1, 1).
    InsertSpec o;
    o.block = 1;
    o.at[1] = 100;
    // Only x is stretched, after the inner rotation, so the scale acts on what was y inside INNER.
    // That makes a circle an ellipse and not just a larger circle.
    o.scale[0] = 3;
    d.entities.push_back(Insert(h, o));
    d.entities.push_back(Line(h, 0, 0, 0, 0, 1, 0));
    Converted run(d);
    EXPECT_EQ(run.result, 0);
    // A transform left on the stack would also move the entities that follow, so an empty stack is
    // part of the result.
    EXPECT_EQ(run.stack_after, 0);
    ASSERT_EQ(run.Kinds(),
              (std::vector<int>{GK_EXPORT_BEGIN_GROUP, GK_EXPORT_LINE, GK_EXPORT_NURB,
                                GK_EXPORT_END_GROUP, GK_EXPORT_BEGIN_GROUP, GK_EXPORT_BEGIN_GROUP,
                                GK_EXPORT_LINE, GK_EXPORT_NURB, GK_EXPORT_END_GROUP,
                                GK_EXPORT_END_GROUP, GK_EXPORT_LINE}));
    const auto& g = run.rec.got;
    // The group record carries the name of the inserted block, and the END_GROUP record closes the
    // same insert. Nested inserts give nested pairs.
    EXPECT_STREQ(g[0].r.geometry.group_name, "INNER");
    // T(10,0,0) S(2) T(-1,0,0): (1,0,0) -> (10,0,0), (2,0,0) -> (12,0,0).
    ExpectPoint(g[1].r.geometry.line[0], 10, 0, 0);
    ExpectPoint(g[1].r.geometry.line[1], 12, 0, 0);
    // The circle: centre (2,0) in its OCS is (-2,0,0), then T(-1) -> (-3,0,0), S2 -> (-6,0,0), T10 -> (4,0,0); radius 2.
    {
        double p[3];
        for (int i = 0; i <= 8; ++i) {
            CurvePoint(g[2], g[2].knot.front() + (g[2].knot.back() - g[2].knot.front()) * i / 8.0,
                       p);
            EXPECT_NEAR(std::hypot(p[0] - 4, p[1]), 2, 1e-12);
        }
    }
    // Nested: world = T(0,100) S(3,1,1) . T(5,0) Rz(90) S(1,-2,1) . T(-1,0,0).
    // (1,0,0) -> (0,0,0) -> (0,0,0) -> (5,0,0) -> (15,100,0).
    // (2,0,0) -> (1,0,0) -> (1,0,0) -> Rz: (0,1,0) -> (5,1,0) -> (15,101,0).
    ExpectPoint(g[6].r.geometry.line[0], 15, 100, 0);
    ExpectPoint(g[6].r.geometry.line[1], 15, 101, 0);
    // Circle centre (2,0) mirrored by its OCS: (-2,0,0) -> (-3,0,0) -> S: (-3,0,0) -> Rz: (0,-3,0) -> (5,-3,0)
    // -> (15, 97, 0); a point at distance 1 along the entity's x maps to distance 6 along world x or
    // 2 along world y: an ellipse with semi-axes 6 (x) and 1 (y) after S(1,-2) Rz S(3,1).
    {
        double p[3];
        for (int i = 0; i <= 8; ++i) {
            CurvePoint(g[7], g[7].knot.front() + (g[7].knot.back() - g[7].knot.front()) * i / 8.0,
                       p);
            const double u = (p[0] - 15) / 6, v = (p[1] - 97) / 1;
            EXPECT_NEAR(u * u + v * v, 1, 1e-12);
        }
    }
    // After both inserts the stack is empty again: the last LINE is untouched.
    ExpectPoint(g[10].r.geometry.line[1], 0, 1, 0);
    // The points were delivered in world coordinates, so the transform that travels with the
    // record has nothing left to do.
    EXPECT_TRUE(GK_IsIdentityXform(g[10].r.xform));
}

TEST(GkDwgConvert, LayersColoursAndHandles)
{
    Drawing d;
    // Two frozen layers, one layer turned off by its negative colour, and one that lends its
    // colour to a block. The name AME_FRZ is treated in its own way: its entities pass although
    // the layer is frozen.
    d.layers = {{"0", 0, 7}, {"FROZEN", 1, 2}, {"AME_FRZ", 1, 4}, {"OFF", 0, -5}, {"GREEN", 0, 3}};
    Head on_frozen, on_ame, bylayer_off, red_off, byblock, handle12f, zero_handle;
    on_frozen.layer = 1;
    on_ame.layer = 2;
    bylayer_off.layer = 3;
    red_off.layer = 3;
    // An explicit colour on a layer that is off. This entity is delivered with the default options
    // while its BYLAYER neighbour is not.
    red_off.colour = 1;
    byblock.colour = 0;
    handle12f.handle = {0, 0, 0, 0, 0, 0, 1, 0x2F};
    // Eight zero bytes are a handle that is present with the value 0; it must read the same as an
    // absent one, "0".
    zero_handle.handle = {0, 0, 0, 0, 0, 0, 0, 0};
    d.blocks.push_back(
        {"B", {BlockHead("B", 0, 0, 0), Line(byblock, 0, 0, 0, 1, 0, 0), BlockEnd()}});
    // The x of each line's end serves as its name: 1 to 7 for these lines, 8 for the erased one.
    // The line inside block B also ends at 1, so the loop below has to tell these two apart.
    d.entities = {Line(on_frozen, 0, 0, 0, 1, 0, 0),   Line(on_ame, 0, 0, 0, 2, 0, 0),
                  Line(bylayer_off, 0, 0, 0, 3, 0, 0), Line(red_off, 0, 0, 0, 4, 0, 0),
                  Line(byblock, 0, 0, 0, 5, 0, 0),     Line(handle12f, 0, 0, 0, 6, 0, 0),
                  Line(zero_handle, 0, 0, 0, 7, 0, 0)};
    Head green;
    green.layer = 4;
    // The insert lies on a layer of colour 3, which becomes the colour of the BYBLOCK line in the
    // block.
    d.entities.push_back(Insert(green, InsertSpec()));
    Head erased;
    erased.erased = true;
    d.entities.push_back(Line(erased, 0, 0, 0, 8, 0, 0));
    // One setting of the three layer options with the lines expected under it, in order of
    // delivery.
    struct Case {
        int keep_frozen, skip_solid, keep_off;
        std::vector<double> ends;  // x of each delivered LINE's end
    };
    // By default the line on the frozen layer (1) and the BYLAYER line on the layer turned off (3)
    // are missing. Keeping frozen layers brings back 1, skipping solid data also drops 2 on
    // AME_FRZ, and keeping layers turned off brings back 3. The final 1 in each list is the line
    // inside the block.
    const Case cases[] = {
        {0, 0, 0, {2, 4, 5, 6, 7, 1}},
        {1, 0, 0, {1, 2, 4, 5, 6, 7, 1}},
        {0, 1, 0, {4, 5, 6, 7, 1}},
        {0, 0, 1, {2, 3, 4, 5, 6, 7, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keep_frozen * 100 + c.skip_solid * 10 + c.keep_off);
        GK_DwgOptions o{};
        o.keep_frozen_layers = c.keep_frozen;
        o.skip_solid_data = c.skip_solid;
        o.keep_off_layers = c.keep_off;
        Converted run(d, o);
        EXPECT_EQ(run.result, 0);
        // Every entity counted, the erased one and the block's three included.
        EXPECT_EQ(run.entities, 12);
        std::vector<double> ends;
        for (const auto& g : run.rec.got)
            if (g.r.kind == GK_EXPORT_LINE) ends.push_back(g.r.geometry.line[1][0]);
        EXPECT_EQ(ends, c.ends);
        for (const auto& g : run.rec.got) {
            if (g.r.kind != GK_EXPORT_LINE) continue;
            const double x = g.r.geometry.line[1][0];
            // The records lie in one array, so the element before this one is the record delivered
            // before it. The line of the block comes directly after its BEGIN_GROUP; the first
            // record has no predecessor and is excluded first.
            const bool in_block =
                &g != &run.rec.got.front() && (&g)[-1].r.kind == GK_EXPORT_BEGIN_GROUP;
            int colour = 7;
            std::string layer = "0", handle = "0";
            if (x == 2 && !in_block) colour = 4, layer = "AME_FRZ";
            if (x == 1 && !in_block) colour = 2, layer = "FROZEN";
            // The layer's colour is stored as -5. The sign only says that the layer is off, and
            // the delivered colour is 5.
            if (x == 3) colour = 5, layer = "OFF";
            if (x == 4) colour = 1, layer = "OFF";
            if (x == 6) handle = "12F";
            if (in_block) colour = 3;  // BYBLOCK inside an insert on a layer of colour 3
            EXPECT_EQ(g.r.colour, colour) << x;
            EXPECT_EQ(std::string(g.r.layer_name), layer) << x;
            EXPECT_EQ(std::string(g.r.handle), handle) << x;
            // The record carries the colour as a number and also resolved, so the resolved values
            // are checked against the palette lookup for the expected number.
            int rgb[3];
            GK_ACAD_GetColorRGB(colour, &rgb[0], &rgb[1], &rgb[2]);
            EXPECT_EQ(g.r.red, rgb[0]);
            EXPECT_EQ(g.r.blue, rgb[2]);
        }
    }
    const struct {
        unsigned char bytes[8];
        const char* text;
    } hex[] = {{{0, 0, 0, 0, 0, 0, 1, 0x2F}, "12F"},
               {{0, 0, 0, 0, 0, 0, 0, 0}, "0"},
               {{0xAB, 0, 0, 0, 0, 0, 0, 0x0C}, "AB0000000000000C"},
               {{0, 0, 0, 0, 0, 0, 0, 0x05}, "5"},
               // Eight bytes whose first digit is a leading zero: fifteen
               // digits, the sixteenth never read past.
               {{0x0A, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE}, "A123456789ABCDE"}};
    for (const auto& h : hex) {
        // Sixteen digits for eight bytes and the closing zero: the longest handle fills the buffer
        // exactly.
        char out[17];  // the size of a Boolean's handle
        HandleToHex(h.bytes, out);
        EXPECT_STREQ(out, h.text);
    }
}

TEST(GkDwgConvert, ConverterOptionsAndStack)
{
    // Calls the converter's small functions without a drawing: options, the transform stack, array
    // growth, record allocation and delivery, each with valid input and with input that must be
    // refused.
    GK_DwgOptions o{};
    // A tolerance of 0 asks for the built-in default, which is checked below to the last digit.
    o.tolerance = 0;
    o.expand_tagged_blocks = 1;
    GK_DwgConverter* c = NewDwgConverter(&o);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->tolerance, 1.490116119385e-8);
    GK_DwgOptions back{};
    GetDwgConverterOptions(c, &back);
    EXPECT_EQ(back.expand_tagged_blocks, 1);
    // Pushes past the first 32 grow the stack; pops down to empty, then -1.
    GK_XFORM m;
    GK_IdentityXform(m);
    for (int i = 0; i < 40; ++i) {
        m[0][3] = i;
        ASSERT_EQ(PushXform(c, m), 0);
    }
    // Two things are checked at once: the entries survive the growth, and a push stores the matrix
    // as given. If a push multiplied by the entry below it, the translations would add up and
    // entry 33 would not hold 33.
    EXPECT_EQ(c->xforms[33][0][3], 33);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(PopXform(c), 0);
    // Popping an empty stack must fail and report exactly one error. The counter is read here
    // because errors of earlier tests are still in it.
    const int errors = GK_GetErrorCount();
    EXPECT_EQ(PopXform(c), -1);
    EXPECT_EQ(GK_GetErrorCount(), errors + 1);
    EXPECT_EQ(ConvertDwgDrawing(nullptr, nullptr, 0), GK_ILLEGAL_INPUT);
    // A null array is a valid start, for growth then makes the first block. A count of 0 and a
    // missing pointer to the array are refused.
    void* p = nullptr;
    EXPECT_EQ(Grow_Array(&p, 0, 8), GK_ILLEGAL_INPUT);
    EXPECT_EQ(Grow_Array(nullptr, 1, 8), GK_ILLEGAL_INPUT);
    EXPECT_EQ(Grow_Array(&p, 4, 8), 0);
    std::free(p);
    GK_Export e{};
    e.kind = GK_EXPORT_NURB;
    e.geometry.nurb.order = 2;
    // With both factors at the largest int the size of the arrays cannot be computed in range. The
    // allocation must notice this before asking for memory and answer as if memory had run out.
    e.geometry.nurb.cv_count = 0x7FFFFFFF;
    e.geometry.nurb.dim = 0x7FFFFFFF;
    EXPECT_EQ(AllocExport(&e), GK_OUT_OF_MEMORY);  // the product overflows
    EXPECT_EQ(EmitExport(c, nullptr), -1);
    // Kind 21 is past the range that is accepted, while kind 0, tried next, is a valid record that
    // holds nothing. No callback is set in this converter, so a valid record is accepted without
    // anyone receiving it.
    e.kind = 21;
    EXPECT_EQ(EmitExport(c, &e), -1);
    e.kind = 0;
    EXPECT_EQ(EmitExport(c, &e), 0);
    FreeDwgConverter(&c);
    EXPECT_EQ(c, nullptr);
}

// Blocks: 0 inserts itself; 1 inserts 2 which inserts 1; 3..67 a chain
// each inserting the next (65 deep from the top).
TEST(GkDwgConvert, BlocksInsertingThemselvesEndTheConversion)
{
    Head h;
    // The three runs differ only in the block the top insert names: 0 is the block that contains
    // itself, 1 the pair that insert each other, 2 the chain that is too deep.
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        Drawing d;
        InsertSpec self;
        self.block = 0;
        d.blocks.push_back(
            {"SELF",
             {BlockHead("SELF", 0, 0, 0), Line(h, 0, 0, 0, 1, 0, 0), Insert(h, self), BlockEnd()}});
        InsertSpec to2, to1;
        to2.block = 2;
        to1.block = 1;
        d.blocks.push_back({"A", {BlockHead("A", 0, 0, 0), Insert(h, to2), BlockEnd()}});
        d.blocks.push_back({"B", {BlockHead("B", 0, 0, 0), Insert(h, to1), BlockEnd()}});
        // The top insert enters the first block of the chain and each block inserts the next, so
        // 65 blocks mean 65 levels. In the other two runs the chain is in the file but no insert
        // outside it refers to it.
        const int chain = which == 2 ? 65 : 64;
        for (int i = 0; i < chain; ++i) {
            InsertSpec next;
            // Blocks 0, 1 and 2 are SELF, A and B, so block i of the chain has the index 3 + i and
            // its successor 3 + i + 1.
            next.block = 3 + i + 1;
            std::vector<std::vector<unsigned char>> recs = {
                BlockHead("C" + std::to_string(i), 0, 0, 0)};
            if (i + 1 < chain)
                recs.push_back(Insert(h, next));
            else
                recs.push_back(Line(h, 0, 0, 0, 1, 0, 0));
            recs.push_back(BlockEnd());
            d.blocks.push_back({"C" + std::to_string(i), recs});
        }
        InsertSpec top;
        top.block = which == 0 ? 0 : which == 1 ? 1 : 3;
        d.entities = {Line(h, 0, 0, 0, 2, 0, 0), Insert(h, top), Line(h, 0, 0, 0, 3, 0, 0)};
        const int errors = GK_GetErrorCount();
        Converted run(d);
        // A code of its own, not the general GK_FAILURE that a damaged record or a refusing
        // callback gives.
        EXPECT_EQ(run.result, GK_UNEXPECTED_VALUE);
        EXPECT_GT(GK_GetErrorCount(), errors);
        // The failure happens many levels down, so each level has to take its transform back on
        // the way out.
        EXPECT_EQ(run.stack_after, 0);
        // Nothing after the failing insert is delivered.
        ASSERT_FALSE(run.rec.got.empty());
        for (const auto& g : run.rec.got)
            if (g.r.kind == GK_EXPORT_LINE) {
                // The line ending at x = 3 is written after the failing insert. Lines before it,
                // or those delivered on the way down, are allowed.
                EXPECT_NE(g.r.geometry.line[1][0], 3);
            }
    }
    // 64 deep is fine.
    Drawing d;
    for (int i = 0; i < 63; ++i) {
        InsertSpec next;
        next.block = i + 1;
        std::vector<std::vector<unsigned char>> recs = {BlockHead("C", 0, 0, 0)};
        if (i + 1 < 63)
            recs.push_back(Insert(h, next));
        else
            recs.push_back(Line(h, 0, 0, 0, 1, 0, 0));
        recs.push_back(BlockEnd());
        // All these blocks have the same name. The inserts refer to them by index, so each one is
        // still found.
        d.blocks.push_back({"C", recs});
    }
    d.entities = {Insert(h, InsertSpec()), Line(h, 0, 0, 0, 3, 0, 0)};
    Converted run(d);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.stack_after, 0);
    // The line written after the chain arrives last, so the return from the nested inserts brought
    // the reader back to the right place.
    EXPECT_EQ(run.rec.got.back().r.geometry.line[1][0], 3);
}

std::string g_report_gk_dwg_test;
void KeepReport(int, const char*, int, const char* message)
{
    // Keeps the text of the latest report only. Each check below therefore has to come before the
    // next conversion that fails.
    g_report_gk_dwg_test = message;
}

TEST(GkDwgConvert, ResultsOfAWholeDrawingAndOfOneCutShort)
{
    Head h;
    Drawing d;
    // Three lines that are told apart by their number in the drawing. The reports count entities
    // from 1, while the list here and answer_at count from 0.
    d.entities = {Line(h, 0, 0, 0, 1, 0, 0), Line(h, 0, 0, 0, 2, 0, 0), Line(h, 0, 0, 0, 3, 0, 0)};
    EXPECT_EQ(Converted(d).result, 0);
    // A callback answering non-zero at the second record: -32100 naming entity 2.
    GK_REPORT_HOOK old = GK_SetReportHook(KeepReport);
    // The callback answers 5 for the record with index 1. The conversion does not pass the 5 on
    // but returns its general failure code.
    Converted stopped(d, GK_DwgOptions{}, 1);
    EXPECT_EQ(stopped.result, GK_FAILURE);
    EXPECT_EQ(stopped.rec.got.size(), 2u);
    EXPECT_NE(g_report_gk_dwg_test.find("entity 2"), std::string::npos) << g_report_gk_dwg_test;
    // A record the reader cannot decode at entity 3 (length 7).
    Drawing bad = d;
    // Bytes 2 and 3 hold the record's length, low byte first. A length of 7 is less than the eight
    // fixed bytes, so the third record cannot be decoded and the two before it have already been
    // delivered.
    bad.entities[2][2] = 7;
    bad.entities[2][3] = 0;
    Converted cut(bad);
    EXPECT_EQ(cut.result, GK_FAILURE);
    EXPECT_EQ(cut.rec.got.size(), 2u);
    EXPECT_NE(g_report_gk_dwg_test.find("entity 3"), std::string::npos) << g_report_gk_dwg_test;
    // A stray VERTEX ends the pass.
    Drawing stray;
    // A VERTEX with no POLYLINE before it has nothing to belong to. The line before it is kept,
    // the one after it is never reached.
    stray.entities = {Line(h, 0, 0, 0, 1, 0, 0), Rec(DWG_VERTEX, h, 0, Bytes().D(0).D(0)),
                      Line(h, 0, 0, 0, 2, 0, 0)};
    Converted s(stray);
    EXPECT_EQ(s.result, GK_FAILURE);
    EXPECT_EQ(s.rec.got.size(), 1u);
    // The hook is global and is put back for the tests that follow. The checks above are of the
    // kind that lets the function run on, so this line is reached when one of them fails too.
    GK_SetReportHook(old);
}

TEST(GkDwgConvert, PolylinesAreCollectedUpToTheirEnd)
{
    Head h;
    Drawing d;
    // Option bit 8 announces the flags byte, which is the last thing in the body; widths and bulge
    // are left out.
    auto vertex = [&](double x, double y, int flags) {
        return Rec(DWG_VERTEX, h, 8, Bytes().D(x).D(y).U8(flags));
    };
    // A 2-D polyline with its SEQEND, then one without: the LINE after it
    // still arrives, mapped without the polyline's coordinate system.
    Bytes poly;
    // The polyline has its own coordinate system with x mirrored, so a line that was wrongly
    // mapped through it would end at -1 or -5 and not at 1 or 5.
    poly.U8(0).P3(0, 0, -1);
    d.entities = {Rec(DWG_POLYLINE, h, 1 | 8, poly),
                  vertex(0, 0, 0),
                  vertex(1, 0, 0),
                  Rec(DWG_SEQEND, h, 0, Bytes().I32(0)),
                  Line(h, 0, 0, 0, 1, 0, 0),
                  Rec(DWG_POLYLINE, h, 1 | 8, poly),
                  vertex(0, 0, 0),
                  vertex(2, 0, 0),
                  Line(h, 0, 0, 0, 5, 0, 0)};
    Converted run(d);
    EXPECT_EQ(run.result, 0);
    // The second polyline has no SEQEND, so its coordinate system must be taken off the stack when
    // the LINE arrives.
    EXPECT_EQ(run.stack_after, 0);
    ASSERT_EQ(run.Kinds(), (std::vector<int>{GK_EXPORT_NURB, GK_EXPORT_LINE, GK_EXPORT_NURB, GK_EXPORT_LINE}));
    // The polylines' ends through their system (extrusion -z mirrors x).
    EXPECT_EQ(run.rec.got[0].cv, (std::vector<double>{0, 0, 0, -1, 0, 0}));
    // The curve is delivered before the LINE that ended it, so that the order of the drawing is
    // kept.
    EXPECT_EQ(run.rec.got[2].cv, (std::vector<double>{0, 0, 0, -2, 0, 0}));
    ExpectPoint(run.rec.got[1].r.geometry.line[1], 1, 0, 0);
    ExpectPoint(run.rec.got[3].r.geometry.line[1], 5, 0, 0);
    // The vertices and the SEQEND are counted as entities like the rest: all nine records of the
    // list.
    EXPECT_EQ(run.entities, 9);
}

// A VERTEX: its point, widths and bulge written when non-zero, its flags.
struct VertexSpec {
    double x = 0, y = 0;
    double start_width = 0, end_width = 0, bulge = 0;
    int flags = 0;
    // The indices count from 1, a negative sign is allowed, and 0 means that there is no vertex in
    // this place.
    std::vector<int> indices;  // a face record: no point, these indices
};
std::vector<unsigned char> Vertex(const Head& h, const VertexSpec& v)
{
    // The body follows a fixed order: point, start width, end width, bulge, flags, indices. Each
    // optional part sets its bit in the option word at the moment it is written, so the two cannot
    // drift apart.
    Bytes b;
    int opt = 8;
    // A face record has no point of its own; the option bit 16384 set below goes with this missing
    // point.
    if (v.indices.empty()) b.D(v.x).D(v.y);
    if (v.start_width != 0) opt |= 1, b.D(v.start_width);
    if (v.end_width != 0) opt |= 2, b.D(v.end_width);
    if (v.bulge != 0) opt |= 4, b.D(v.bulge);
    b.U8(v.flags);
    if (!v.indices.empty()) {
        opt |= 16384;
        for (size_t i = 0; i < v.indices.size(); ++i) {
            // Each index has a bit of its own from 32 upwards: four indices set 32, 64, 128 and
            // 256.
            opt |= 32 << i;
            b.I16(v.indices[i]);
        }
    }
    return Rec(DWG_VERTEX, h, opt, b);
}
// A POLYLINE head: its flags, its surface type when non-zero, extrusion (0, 0, 1).
std::vector<unsigned char> Polyline(const Head& h, int flags, int surface_type = 0)
{
    Bytes b;
    b.U8(flags);
    int opt = 1;
    // The surface type is written only when there is one. Row and column counts are never written
    // here, so a grid made with this helper has none; fx::PolylineSequence is used where counts
    // matter.
    if (surface_type) opt |= 256, b.I16(surface_type);
    return Rec(DWG_POLYLINE, h, opt, b);
}
// Ends a run of vertices. It uses a plain head on layer "0", whatever head the polyline has.
std::vector<unsigned char> Seqend()
{
    return Rec(DWG_SEQEND, Head(), 0, Bytes().I32(0));
}

// Each kind of polyline written, collected whole up to its SEQEND: the
// vertices its flags keep, the bulges and widths of 2-D ones, the faces.
TEST(GkDwgConvert, EveryPolylineKindCollectedAsWritten)
{
    Head h;
    // The widths and the bulge come last because few vertices need them.
    auto v = [](double x, double y, int flags, double sw = 0, double ew = 0, double bulge = 0) {
        VertexSpec s;
        s.x = x, s.y = y, s.flags = flags, s.start_width = sw, s.end_width = ew, s.bulge = bulge;
        return s;
    };
    // Flag 128 alone marks a face. A vertex of a polyface has 128 and 64 together.
    auto face = [](std::vector<int> idx) {
        VertexSpec s;
        s.flags = 128;
        s.indices = std::move(idx);
        return s;
    };
    // The vertices as written, and what the converter must hold in its polyline state after the
    // run.
    struct Case {
        const char* name;
        int flags, surface_type;
        std::vector<VertexSpec> vertices;
        int vertex_count, bulge_count, width_count, face_count;
        std::vector<std::vector<int>> faces;
    };
    // The bulge and width counts are the numbers of vertices that have one. In the first case the
    // vertices with flags 1 and 16 are skipped, which leaves 3 vertices, 2 bulges and 1 width. In
    // the polyface each index loses its sign and 1 is subtracted, and a 0 ends the face: {2, 3, 0,
    // 4} becomes {1, 2, -1, -1}, while {1, 0, 3} has only one vertex before its 0 and is no face.
    const Case cases[] = {
        {"2-D with bulges and widths",
         0,
         0,
         {v(0, 0, 0, 1, 2, 0.5), v(1, 0, 0), v(1, 1, 0, 0, 0, -1), v(2, 2, 1), v(3, 3, 16)},
         3,
         2,
         1,
         0,
         {}},
        {"3-D: widths ignored, fitted vertices skipped",
         8,
         0,
         {v(0, 0, 32, 1, 1), v(1, 0, 32 | 1), v(2, 0, 32), v(3, 0, 32 | 8)},
         2,
         0,
         0,
         0,
         {}},
        {"spline fit: its frame only, no bulges",
         4,
         6,
         {v(0, 0, 16, 0, 0, 0.3), v(1, 0, 8), v(2, 0, 8), v(3, 0, 16, 1, 0), v(4, 0, 16)},
         3,
         0,
         1,
         0,
         {}},
        {"smooth type 7 is no smoothing: frame skipped",
         4,
         7,
         {v(0, 0, 16), v(1, 0, 0), v(2, 0, 0)},
         2,
         0,
         0,
         0,
         {}},
        {"polygon mesh 2 x 2",
         16,
         0,
         {v(0, 0, 64), v(1, 0, 64), v(0, 1, 64), v(1, 1, 64)},
         4,
         0,
         0,
         0,
         {}},
        {"2-D: a mesh vertex skipped", 0, 0, {v(0, 0, 64), v(1, 0, 0), v(2, 0, 0)}, 2, 0, 0, 0, {}},
        {"polyface: vertices and faces",
         64,
         0,
         {v(0, 0, 128 | 64), v(1, 0, 128 | 64), v(1, 1, 128 | 64), v(0, 1, 128 | 64),
          face({1, 2, -3, 4}), face({1, 0, 3}), face({-4, 3, 1}), face({2, 3, 0, 4})},
         4,
         0,
         0,
         3,
         {{0, 1, 2, 3}, {3, 2, 0, -1}, {1, 2, -1, -1}}},
        {"faces of a polyline that is no polyface: skipped",
         0,
         0,
         {v(0, 0, 0), v(1, 0, 0), face({1, 2, 3})},
         2,
         0,
         0,
         0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same polyline is read with and without its SEQEND. Both must collect the same
        // vertices, because the LINE that follows ends it just as well.
        for (bool closed : {true, false}) {
            Drawing d;
            d.entities.push_back(Polyline(h, c.flags, c.surface_type));
            for (const VertexSpec& s : c.vertices) d.entities.push_back(Vertex(h, s));
            if (closed) d.entities.push_back(Seqend());
            d.entities.push_back(Line(h, 0, 0, 0, 9, 0, 0));
            Converted run(d);
            EXPECT_EQ(run.result, 0);
            EXPECT_EQ(run.stack_after, 0);
            // The vertices, the POLYLINE and the LINE, and one more when the SEQEND is written.
            EXPECT_EQ(run.entities, static_cast<long>(c.vertices.size()) + (closed ? 3 : 2));
            const int want[4] = {c.vertex_count, c.bulge_count, c.width_count, c.face_count};
            EXPECT_EQ(std::vector<int>(run.pline_counts, run.pline_counts + 4),
                      std::vector<int>(want, want + 4));
            EXPECT_EQ(run.faces, c.faces);
            // The LINE after the polyline arrives last, untransformed.
            ASSERT_FALSE(run.rec.got.empty());
            // At most one record comes from the polyline. Some of the cases make no curve or
            // surface at all, and that is no error.
            ASSERT_LE(run.rec.got.size(), 2u);
            ASSERT_EQ(run.rec.got.back().r.kind, GK_EXPORT_LINE);
            ExpectPoint(run.rec.got.back().r.geometry.line[1], 9, 0, 0);
        }
    }
}

// An INSERT that moves and scales a block holding a point, a line, a 3-D
// face, a polyface mesh and an AME fillet (the last by an insert of its
// own): each record arrives with the insert's transform applied exactly
// once.  World = T(10, 20, 5) S(2, 3, 4) T(-base), base (1, 1, 0); the
// fillet keeps its profile in its own frame and carries the transform,
// its inner insert's move (2, 0, 0) composed in.
Drawing PlacedPartsDrawing()
{
    Drawing d;
    d.appids = {"AME_SOL"};
    Head h;
    // An empty anonymous block. The insert that refers to it gets its shape from the extended
    // data, so the block needs no entities.
    d.blocks.push_back({"*U1", {BlockHead("*U1", 0, 0, 0), BlockEnd()}});
    Head ame;
    // Radius 1, a quarter turn, extruded by 4 with square ends.
    ame.xdata = fx::AmeSolData(0, 5,
                               fx::AmeItems().Short(0).Point(1, GK_PI / 2, 4).Point(0, 0, 0).Point(0, 0, -1).Point(0, 0, 1));
    // The fillet's own insert moves it by 2 along x inside PARTS. It tests that the two transforms
    // are composed and not replaced.
    InsertSpec fillet;
    fillet.block = 0;
    fillet.at[0] = 2;
    VertexSpec corner;
    // Flags 128 and 64 mark a vertex of the polyface, and 128 alone, set for the face below, marks
    // a face.
    corner.flags = 128 | 64;
    VertexSpec face;
    face.flags = 128;
    face.indices = {1, 2, 3, 4};
    std::vector<std::vector<unsigned char>> parts = {
        BlockHead("PARTS", 1, 1, 0),
        Rec(DWG_POINT, h, 0, Bytes().P3(3, 4, 5)),
        Line(h, 0, 0, 0, 1, 2, 3),
        Rec(DWG_3DFACE, h, 0, Bytes().P3(0, 0, 0).P3(1, 0, 0).P3(1, 1, 1).P3(0, 1, 1)),
        Polyline(h, 64)};
    const double square[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& q : square) {
        corner.x = q[0], corner.y = q[1];
        parts.push_back(Vertex(h, corner));
    }
    parts.push_back(Vertex(h, face));
    parts.push_back(Seqend());
    // The extended data belongs to the head of the INSERT, not to the block. That is why the head
    // "ame" is used here and the plain one elsewhere.
    parts.push_back(Insert(ame, fillet));
    parts.push_back(BlockEnd());
    d.blocks.push_back({"PARTS", parts});
    InsertSpec s;
    s.block = 1;
    s.at[0] = 10, s.at[1] = 20, s.at[2] = 5;
    s.scale[0] = 2, s.scale[1] = 3, s.scale[2] = 4;
    // The second entity follows the insert and must not be moved by it.
    d.entities = {Insert(h, s), Line(h, 0, 0, 0, 1, 0, 0)};
    return d;
}

// A transform applied twice or left out would show in each coordinate, since the three scales and
// the three moves all differ from one another and from the identity.
TEST(GkDwgConvert, AnInsertPlacesEachRecordOfItsBlockOnce)
{
    // The drawing is also the fuzz seed of the placed records.
    ExpectSeedFile("placed_AC1009.dwg", PlacedPartsDrawing());
    const double square[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    Converted run(PlacedPartsDrawing());
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.stack_after, 0);
    // The world position of a point of the block, worked out without the code under test. The
    // point (3, 4, 5) goes to 10 + 2·2, 20 + 3·3 and 5 + 4·5, that is (14, 29, 25). The base has z
    // = 0, so z is only scaled and moved.
    auto world = [](double x, double y, double z, double* out) {
        out[0] = 10 + 2 * (x - 1), out[1] = 20 + 3 * (y - 1), out[2] = 5 + 4 * z;
    };
    auto expect_world = [&](const double* p, double x, double y, double z) {
        double w[3];
        world(x, y, z, w);
        ExpectPoint(p, w[0], w[1], w[2]);
    };
    // The group records around the inserts are left out, since this test is about the geometry
    // between them.
    std::vector<int> kinds;
    for (int k : run.Kinds())
        if (k != GK_EXPORT_BEGIN_GROUP && k != GK_EXPORT_END_GROUP) kinds.push_back(k);
    ASSERT_EQ(kinds, (std::vector<int>{GK_EXPORT_POINT, GK_EXPORT_LINE, GK_EXPORT_QUADRANGLE,
                                       GK_EXPORT_MESH, GK_EXPORT_FILLET, GK_EXPORT_LINE}));
    // The first record of each kind, found by its number; the array covers the kinds 0 to 20. For
    // the lines it is the one inside the block, and the line after the insert is looked up as the
    // last record.
    const Got* by_kind[21] = {};
    for (const Got& g : run.rec.got)
        if (!by_kind[g.r.kind]) by_kind[g.r.kind] = &g;
    expect_world(by_kind[GK_EXPORT_POINT]->r.geometry.point, 3, 4, 5);
    const auto& line = by_kind[GK_EXPORT_LINE]->r.geometry.line;
    expect_world(line[0], 0, 0, 0);
    expect_world(line[1], 1, 2, 3);
    const double quad[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 1}, {0, 1, 1}};
    for (int i = 0; i < 4; ++i)
        expect_world(by_kind[GK_EXPORT_QUADRANGLE]->r.geometry.quadrangle[i], quad[i][0], quad[i][1], quad[i][2]);
    const Got& mesh = *by_kind[GK_EXPORT_MESH];
    ASSERT_EQ(mesh.cv.size(), 12u);
    for (int i = 0; i < 4; ++i) expect_world(&mesh.cv[3 * (size_t)i], square[i][0], square[i][1], 0);
    EXPECT_EQ(mesh.faces, (std::vector<int>{0, 1, 2, 3}));
    // The fillet: the arc from (0, 1, 0) to (1, 0, 0) about (1, 1, 0) in
    // its frame, placed by the inner move then the block's insert.
    const Got& fg = *by_kind[GK_EXPORT_FILLET];
    const GK_Fillet& f = fg.r.geometry.fillet;
    EXPECT_EQ(f.a, 4);
    // The stored pointers of the profile are out of date, so they are pointed at the copies before
    // the curve is evaluated.
    std::vector<double> knot = fg.knot, cv = fg.cv;
    GK_NURB profile = f.profile;
    profile.knot = knot.data();
    profile.cv = cv.data();
    double start[3], end[3];
    ASSERT_EQ(GK_EvNurbStartPoint(&profile, start), 0);
    ASSERT_EQ(GK_EvNurbEndPoint(&profile, end), 0);
    ExpectPoint(start, 0, 1, 0);
    ExpectPoint(end, 1, 0, 0);
    // The profile is still in the fillet's own frame here. Its points are sent through the
    // record's transform and then compared; (0, 1, 0) must first become (2, 1, 0) by the inner
    // move and then go through the block's insert.
    double ws[3], we[3], wc[3];
    GK_Xform3DPoint(f.xform, start, ws);
    GK_Xform3DPoint(f.xform, end, we);
    GK_Xform3DPoint(f.xform, f.corner, wc);
    expect_world(ws, 2, 1, 0);
    expect_world(we, 3, 0, 0);
    expect_world(wc, 2, 0, 0);
    // The LINE after the insert is untouched.
    ExpectPoint(run.rec.got.back().r.geometry.line[1], 1, 0, 0);
}

// The fuzz seed of the conversion: nested inserts turned, scaled unequally
// and negatively, with extrusions, blocks of every simple entity, polylines
// of every kind (one without its SEQEND), filtered layers and a tagged
// anonymous block.
Drawing ConverterSeedDrawing()
{
    Drawing d;
    // The same five layers as in the layer test, so the frozen and the turned-off layer each drop
    // one line below.
    d.layers = {{"0", 0, 7}, {"FROZEN", 1, 2}, {"AME_FRZ", 1, 4}, {"OFF", 0, -5}, {"GREEN", 0, 3}};
    d.appids = {"OTHER", "BRONT"};
    Head h, thick, green, byblock;
    thick.thickness = 1.5;
    green.layer = 4;
    byblock.colour = 0;
    VertexSpec a, b, c;
    // The widths stand on the first of three vertices only, and the delivered polyline is a plain
    // curve without them. The two bulges have opposite signs, so the arcs bend to different sides.
    a.start_width = 0.5, a.end_width = 0.25, a.bulge = 0.4;
    b.x = 2, b.bulge = -1;
    c.x = 2, c.y = 2;
    const double deg = GK_PI / 180;
    d.blocks.push_back(
        {"INNER",
         {BlockHead("INNER", 1, 2, 0), Line(byblock, 1, 0, 0, 2, 0, 0),
          Rec(DWG_CIRCLE, thick, 1, Bytes().D(2).D(0).D(1).P3(0.6, 0, -0.8)),
          Rec(DWG_ARC, h, 0, Bytes().D(0).D(0).D(3).D(350 * deg).D(10 * deg)),
          Rec(DWG_SOLID, thick, 0, Bytes().D(0).D(0).D(1).D(0).D(0).D(1).D(1).D(1)),
          Rec(DWG_TRACE, h, 1, Bytes().D(0).D(0).D(1).D(0).D(0).D(1).D(1).D(1).P3(0, 1, 0)),
          Rec(DWG_TEXT, h, 1 | 16, Bytes().D(1).D(2).D(0.5).Text("seed").D(0.3).U8(2)),
          Polyline(h, 1), Vertex(h, a), Vertex(h, b), Vertex(h, c), Seqend(), BlockEnd()}});
    // An insert with a turn, a mirrored y and unequal scales. It is used twice in OUTER, once as
    // it is and once with a tilted extrusion.
    InsertSpec inner;
    inner.at[0] = 5, inner.at[2] = 1;
    inner.rotation = 30 * deg;
    inner.scale[0] = 2, inner.scale[1] = -1, inner.scale[2] = 0.5;
    InsertSpec turned = inner;
    turned.extrusion[0] = 0, turned.extrusion[1] = -1, turned.extrusion[2] = 0;
    d.blocks.push_back(
        {"OUTER",
         {BlockHead("OUTER", 0, 0, 0), Insert(green, inner), Insert(h, turned), BlockEnd()}});
    d.blocks.push_back({"*U2", {BlockHead("*U2", 0, 0, 0), Line(h, 0, 0, 0, 1, 1, 1), BlockEnd()}});
    Head tagged;
    // The last item names the application with index 1, "BRONT" in the list above. That tag makes
    // the converter leave out this anonymous block unless it is told to expand such blocks.
    tagged.xdata = {0, 2, 'a', 'b', 70, 1, 0, 1, 1, 0};
    InsertSpec outer;
    outer.block = 1;
    outer.at[1] = 100;
    // The outer insert turns as well and stretches x by 3, so the curves of INNER pass through two
    // unequal scales with rotations between them.
    outer.rotation = 90 * deg;
    outer.scale[0] = 3;
    InsertSpec u;
    u.block = 2;
    Head frozen, off;
    frozen.layer = 1, off.layer = 3;
    d.entities = {Insert(h, outer),
                  Insert(tagged, u),
                  Line(frozen, 0, 0, 0, 1, 0, 0),
                  Line(off, 0, 0, 0, 2, 0, 0),
                  Line(thick, 0, 0, 0, 3, 0, 0),
                  Rec(DWG_POINT, thick, 0, Bytes().P3(1, 2, 3)),
                  Rec(DWG_3DFACE, h, 0, Bytes().P3(0, 0, 0).P3(1, 0, 0).P3(1, 1, 1).P3(0, 1, 0))};
    VertexSpec m;
    m.flags = 64;
    d.entities.push_back(Polyline(h, 16));
    // Four vertices at (0,0), (1,0), (0,1) and (1,1), in the order of a grid of two rows.
    for (int i = 0; i < 4; ++i) m.x = i % 2, m.y = i / 2, d.entities.push_back(Vertex(h, m));
    d.entities.push_back(Seqend());
    VertexSpec pf;
    pf.flags = 128 | 64;
    d.entities.push_back(Polyline(h, 64));
    for (int i = 0; i < 3; ++i) pf.x = i, d.entities.push_back(Vertex(h, pf));
    VertexSpec f;
    f.flags = 128;
    // A negative index in a face stands for the same vertex as the positive one, so this is the
    // triangle of all three vertices.
    f.indices = {1, -2, 3};
    d.entities.push_back(Vertex(h, f));
    d.entities.push_back(Seqend());
    VertexSpec p3;
    p3.flags = 32;
    d.entities.push_back(Polyline(h, 8));
    for (int i = 0; i < 3; ++i) p3.x = i, d.entities.push_back(Vertex(h, p3));
    d.entities.push_back(Seqend());
    d.entities.push_back(Polyline(h, 4, 5));  // no SEQEND: ends at the LINE
    VertexSpec frame;
    // A single frame vertex cannot make a spline. The polyline ends at the next LINE and leaves no
    // record.
    frame.flags = 16;
    d.entities.push_back(Vertex(h, frame));
    d.entities.push_back(Line(h, 0, 0, 0, 4, 0, 0));
    return d;
}

TEST(GkDwgConvert, TheFuzzSeedIsTheConvertersDrawing)
{
    ExpectSeedFile("convert_AC1009.dwg", ConverterSeedDrawing());
    // It converts whole: the inner block twice (nine records between its
    // groups), the outer once, the tagged one not, the filtered LINEs not.
    Converted run(ConverterSeedDrawing());
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.stack_after, 0);
    // What one insert of INNER delivers, in the order of its entities: the thick circle becomes a
    // surface, the arc a curve, the thick SOLID a block, the TRACE a quadrangle, and the text and
    // the polyline follow.
    const std::vector<int> inner = {GK_EXPORT_BEGIN_GROUP, GK_EXPORT_LINE,       GK_EXPORT_NURBSRF,
                                    GK_EXPORT_NURB,        GK_EXPORT_BLOCK,      GK_EXPORT_QUADRANGLE,
                                    GK_EXPORT_TEXT,        GK_EXPORT_NURB,       GK_EXPORT_END_GROUP};
    std::vector<int> want_kinds = {GK_EXPORT_BEGIN_GROUP};
    // The sequence appears twice since OUTER inserts INNER twice; how an insert is turned or
    // scaled does not change the kinds it yields.
    want_kinds.insert(want_kinds.end(), inner.begin(), inner.end());
    want_kinds.insert(want_kinds.end(), inner.begin(), inner.end());
    // The grid has no counts (nothing), the polyface and the 3-D polyline
    // arrive, the one-point spline frame does not.
    want_kinds.insert(want_kinds.end(), {GK_EXPORT_END_GROUP, GK_EXPORT_QUADRANGLE, GK_EXPORT_LINE,
                                         GK_EXPORT_QUADRANGLE, GK_EXPORT_MESH, GK_EXPORT_NURB, GK_EXPORT_LINE});
    EXPECT_EQ(run.Kinds(), want_kinds);
}

TEST(GkDwgConvert, PolylineVerticesAndFacesAsWritten)
{
    GK_DwgOptions o{};
    GK_DwgConverter* c = NewDwgConverter(&o);
    // The polyline functions are called by hand with entities filled in memory, without a file.
    // This reaches states that a well-formed drawing does not, such as starting twice or finishing
    // twice.
    DwgEntity poly{};
    poly.type = DWG_POLYLINE;
    poly.extrusion[2] = 1;
    poly.body.polyline.flags = 64;  // polyface
    DwgEntityEvent ev{};
    ev.entity = &poly;
    ev.user_data = c;
    ASSERT_EQ(StartPolyline(c, &ev), 0);
    // A polyline is being read already, so a second start is refused.
    EXPECT_EQ(StartPolyline(c, &ev), -1);
    DwgEntity v{};
    v.type = DWG_VERTEX;
    // More vertices than the first 512 places hold, so the array has to grow while the polyline is
    // read. The first coordinate is the vertex number, which makes a lost or moved vertex visible.
    for (int i = 0; i < 600; ++i) {
        v.body.vertex.flags = 128 | 64;
        v.body.vertex.point[0] = i;
        ev.entity = &v;
        ASSERT_EQ(PolylineVertexCallback(&ev), 0);
    }
    v.body.vertex.flags = 128;
    // The 0 in third place ends the face, and the 4 after it is ignored. What remains is the pair
    // 0 and 1 with -1 in the two free places.
    const int16_t idx[4] = {1, -2, 0, 4};
    std::memcpy(v.body.vertex.indices, idx, sizeof idx);
    ASSERT_EQ(PolylineVertexCallback(&ev), 0);
    // Only one index is left before the first 0. The vertex is accepted, as reading goes on, but
    // no face is added, so the count below stays at 1.
    v.body.vertex.indices[1] = 0;  // not a face
    ASSERT_EQ(PolylineVertexCallback(&ev), 0);
    EXPECT_EQ(c->pline.count, 600);
    EXPECT_EQ(c->pline.points[599][0], 599);
    ASSERT_EQ(c->pline.face_count, 1);
    EXPECT_EQ(std::vector<int>(c->pline.faces[0], c->pline.faces[0] + 4),
              (std::vector<int>{0, 1, -1, -1}));
    DwgEntity seqend{};
    seqend.type = DWG_SEQEND;
    ev.entity = &seqend;
    // The SEQEND goes through the same callback as the vertices and closes the polyline. A
    // separate finish after it has nothing to close and is refused.
    EXPECT_EQ(PolylineVertexCallback(&ev), 0);
    EXPECT_EQ(c->pline.reading, 0);
    EXPECT_EQ(FinishPolyline(c, &ev), -1);
    FreeDwgConverter(&c);
}

TEST(GkDwgConvert, RibbonsAndExtrusions)
{
    // A right-angle corner (0,0) -> (4,0) -> (4,3), width 2: the mitre point
    // lies at distance 1 from both edges.
    const double a[3] = {0, 0, 0}, b[3] = {4, 0, 0}, c[3] = {4, 3, 0};
    double left[3], right[3];
    // Moving along x, left is +y, and moving along y, left is -x. Half the width on both gives (4
    // - 1, 0 + 1) = (3, 1) on the left, and the mirrored point (5, -1) on the right.
    ASSERT_EQ(OffsetWidthPoints(0, 2, a, b, c, left, right), 0);
    ExpectPoint(left, 3, 1, 0);
    ExpectPoint(right, 5, -1, 0);
    // Ends: half the width along the one normal; no neighbour at all: the point.
    OffsetWidthPoints(0, 2, nullptr, a, b, left, right);
    ExpectPoint(left, 0, 1, 0);
    // At the last point only the segment from (4, 0) to (4, 3) counts, so the offset is straight
    // along x.
    OffsetWidthPoints(0, 2, b, c, nullptr, left, right);
    ExpectPoint(left, 3, 3, 0);
    ExpectPoint(right, 5, 3, 0);
    OffsetWidthPoints(0, 2, nullptr, a, nullptr, left, right);
    ExpectPoint(left, 0, 0, 0);
    OffsetWidthPoints(0, 0, a, b, c, left, right);  // zero width pinches
    ExpectPoint(left, 4, 0, 0);
    // A rational point: offset scaled by its weight.
    const double bw[4] = {8, 0, 0, 2}, aw[4] = {0, 0, 0, 1}, cw[4] = {4, 3, 0, 1};
    double lw[4], rw[4];
    OffsetWidthPoints(1, 2, aw, bw, cw, lw, rw);
    // The middle point (8, 0, 0, 2) is (4, 0) with weight 2. Its left offset is again (3, 1),
    // stored as (6, 2) with the weight unchanged.
    EXPECT_NEAR(lw[0], 6, 1e-12);
    EXPECT_NEAR(lw[1], 2, 1e-12);
    EXPECT_EQ(lw[3], 2);

    GK_DwgOptions o{};
    GK_DwgConverter* conv = NewDwgConverter(&o);
    double cv[3][3] = {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}};
    // The knots are the distances along the path: 4 for the first leg, then 3 more.
    double knot[3] = {0, 4, 7};
    GK_NURB curve{3, 0, 2, 3, &cv[0][0], knot};
    const double widths[3] = {2, 2, 2};
    const double z[3] = {0, 0, 1};
    GK_Export e{};
    // With both widths and a thickness the result is a closed cross section swept along the curve:
    // five rows, the last equal to the first.
    ASSERT_EQ(ExportThickCurve(conv, 0.5, widths, z, &curve, &e), 0);
    ASSERT_EQ(e.kind, GK_EXPORT_NURBSRF);
    const GK_NURBSRF& s = e.geometry.nurbsrf;
    EXPECT_EQ(s.cv_count[0], 5);
    // The first direction steps by twice the largest width across the ribbon and by the thickness
    // at its sides: 4, 0.5, 4 and 0.5. The second direction keeps the curve's own knots.
    EXPECT_EQ(std::vector<double>(s.knot[0], s.knot[0] + 5),
              (std::vector<double>{0, 4, 4.5, 8.5, 9}));
    EXPECT_EQ(std::vector<double>(s.knot[1], s.knot[1] + 3), (std::vector<double>{0, 4, 7}));
    // Row 0 left, row 1 right, row 2 right raised, row 3 left raised, row 4 left.
    ExpectPoint(s.cv + 1 * 3, 3, 1, 0);
    ExpectPoint(s.cv + (3 + 1) * 3, 5, -1, 0);
    ExpectPoint(s.cv + (6 + 1) * 3, 5, -1, 0.5);
    ExpectPoint(s.cv + (9 + 1) * 3, 3, 1, 0.5);
    ExpectPoint(s.cv + (12 + 1) * 3, 3, 1, 0);
    // The record owns its arrays in one block, and whoever asked for the record releases it.
    std::free(e.block);
    // Thick only: an exact extrusion along z.
    GK_Export t{};
    // Without widths only two rows are needed: the curve itself and the curve moved by the
    // thickness. A negative thickness moves it down.
    ASSERT_EQ(ExportThickCurve(conv, -2, nullptr, z, &curve, &t), 0);
    const GK_NURBSRF& ts = t.geometry.nurbsrf;
    EXPECT_EQ(std::vector<double>(ts.knot[1], ts.knot[1] + 3), (std::vector<double>{0, 4, 7}));
    for (int j = 0; j < 3; ++j) {
        ExpectPoint(ts.cv + j * 3, cv[j][0], cv[j][1], 0);
        ExpectPoint(ts.cv + (3 + j) * 3, cv[j][0], cv[j][1], -2);
    }
    std::free(t.block);
    FreeDwgConverter(&conv);
}

TEST(GkDwgConvert, AnonymousBlocksByTheirApplication)
{
    Head h;
    // The same drawing with and without the option, so that the tag is the only thing that
    // decides.
    for (int expand : {0, 1}) {
        SCOPED_TRACE(expand);
        Drawing d;
        // The tag refers to the application by its index; "OTHER" comes first so that an index of
        // 0 or one left unread would not hit "BRONT" by chance.
        d.appids = {"OTHER", "BRONT"};
        d.blocks.push_back(
            {"*U1", {BlockHead("*U1", 0, 0, 0), Line(h, 0, 0, 0, 1, 0, 0), BlockEnd()}});
        d.blocks.push_back(
            {"*X2", {BlockHead("*X2", 0, 0, 0), Line(h, 0, 0, 0, 2, 0, 0), BlockEnd()}});
        Head tagged;
        // A 1000 string, a 1070 short, then the application at index 1.
        tagged.xdata = {0, 2, 'a', 'b', 70, 1, 0, 1, 1, 0};
        Head cut = tagged;
        cut.xdata = {0, 9, 'a', 'b', 70, 1, 0, 1, 1, 0};  // the string runs past the data
        InsertSpec u, x;
        x.block = 1;
        d.entities = {Insert(tagged, u), Insert(cut, u), Insert(h, x), Line(h, 0, 0, 0, 3, 0, 0)};
        GK_DwgOptions o{};
        o.expand_tagged_blocks = expand;
        Converted run(d, o);
        EXPECT_EQ(run.result, 0);
        std::vector<double> ends;
        for (const auto& g : run.rec.got)
            if (g.r.kind == GK_EXPORT_LINE) ends.push_back(g.r.geometry.line[1][0]);
        EXPECT_EQ(ends, expand ? (std::vector<double>{1, 3}) : (std::vector<double>{3}));
    }
}

// The allocation-failure sweep of the conversion: every GK allocation of
// a row fails in turn; the row answers its out-of-memory code (the whole
// drawing -32100, its pass ended), delivers nothing past the failure,
// and leaks nothing (the leak checker sees the rest).
struct SweepOutcome {
    // The return code of the call under test.
    int rc = 0;
    // The number of allocations asked for while the counter was armed. If it has reached n, the
    // n-th one was made to fail.
    long made = 0;
    std::vector<int> delivered;  // kinds of the records delivered
};
struct SweepRow {
    const char* name;
    // Functions called directly answer out of memory. The conversion of a whole drawing turns any
    // such failure into its general code.
    int failure;  // the code of a failed run
    // Runs the row with its n-th allocation failing. With n = 0 none fails, which gives the clean
    // outcome to compare with.
    SweepOutcome (*run)(long n);
};

// Arms the allocator for the time of one call only. The setup of a row stays outside, so it can
// neither fail nor be counted, and the count is read before the failure point is taken back.
template <class F> long ArmedGkDwg(long n, F f)
{
    gk_alloc_fail_at(n);
    f();
    const long made = gk_alloc_count();
    gk_alloc_fail_at(0);
    return made;
}

SweepOutcome AllocOfKind(long n, int kind)
{
    SweepOutcome o;
    GK_Export e{};
    e.kind = kind;
    e.geometry.nurb.order = 4;  // the NURB's fields; NURBSRF's overlap below
    e.geometry.nurb.cv_count = 9;
    e.geometry.nurb.dim = 3;
    if (kind == GK_EXPORT_NURBSRF) {
        // The members of the geometry share their memory, so the curve fields set above are
        // cleared before the surface fields are filled in.
        GK_NURBSRF& s = e.geometry.nurbsrf;
        s = GK_NURBSRF{};
        s.dim = 3, s.is_rat = 1, s.order[0] = 2, s.order[1] = 3, s.cv_count[0] = 5,
        s.cv_count[1] = 7;
    }
    if (kind == GK_EXPORT_SLAB) {
        e.geometry.slab = GK_Slab{};
        e.geometry.slab.point_capacity = 40;
        e.geometry.slab.segment_capacity = 40;
    }
    o.made = ArmedGkDwg(n, [&] { o.rc = AllocExport(&e); });
    if (o.rc) {
        // After a failed allocation the record must hold no block, since the free below and any
        // caller would otherwise release a pointer that is not theirs.
        EXPECT_EQ(e.block, nullptr);
    } else {
        EXPECT_NE(e.block, nullptr);
    }
    std::free(e.block);
    return o;
}

SweepOutcome Pushes33(long n)
{
    SweepOutcome o;
    GK_DwgOptions opt{};
    // Made before the allocator is armed, so the sweep sees only the growth of the stack. The
    // first 32 entries fit; the 33rd push has to grow it.
    GK_DwgConverter* c = NewDwgConverter(&opt);
    GK_XFORM m;
    GK_IdentityXform(m);
    int pushed = 0;
    o.made = ArmedGkDwg(n, [&] {
        for (int i = 0; i < 33; ++i) {
            m[0][3] = i;
            o.rc = PushXform(c, m);
            // A failed push ends the loop, and "pushed" then holds the number of entries that must
            // still be there.
            if (o.rc) break;
            ++pushed;
        }
    });
    // What was pushed stays whole; a failed push adds nothing.
    EXPECT_EQ(c->xform_count, pushed);
    for (int i = 0; i < pushed; ++i) EXPECT_EQ(c->xforms[i][0][3], i);
    FreeDwgConverter(&c);
    return o;
}

SweepOutcome ThickCurve(long n, bool wide)
{
    SweepOutcome o;
    GK_DwgOptions opt{};
    GK_DwgConverter* c = NewDwgConverter(&opt);
    // An open path through four corners. The last width is 0, so the ribbon ends in a point, and
    // the widths vary along the way.
    double cv[4][3] = {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 3, 0}};
    double knot[4] = {0, 4, 7, 11};
    GK_NURB curve{3, 0, 2, 4, &cv[0][0], knot};
    const double widths[4] = {1, 2, 1, 0};
    const double z[3] = {0, 0, 1};
    GK_Export e{};
    o.made = ArmedGkDwg(
        n, [&] { o.rc = ExportThickCurve(c, 0.5, wide ? widths : nullptr, z, &curve, &e); });
    if (o.rc) {
        // A failed call must leave no block behind in the record; only a successful one counts as
        // delivered.
        EXPECT_EQ(e.block, nullptr);
    } else {
        o.delivered.push_back(e.kind);
    }
    std::free(e.block);
    FreeDwgConverter(&c);
    return o;
}

// 600 polyface vertices and 600 faces: both arrays grow past 512.
SweepOutcome PolyfacePast512(long n)
{
    SweepOutcome o;
    GK_DwgOptions opt{};
    GK_DwgConverter* c = NewDwgConverter(&opt);
    DwgEntity poly{};
    poly.type = DWG_POLYLINE;
    poly.extrusion[2] = 1;
    poly.body.polyline.flags = 64;
    DwgEntityEvent ev{};
    ev.entity = &poly;
    ev.user_data = c;
    DwgEntity v{};
    v.type = DWG_VERTEX;
    // Counts the calls that succeeded. After a failure the vertices and faces held must add up to
    // exactly this number.
    int kept = 0;
    o.made = ArmedGkDwg(n, [&] {
        // The start needs the POLYLINE in the event, the calls after it need the VERTEX, so the
        // entity is exchanged in between.
        o.rc = StartPolyline(c, &ev);
        ev.entity = &v;
        // The first 600 calls are polyface vertices and the next 600 are faces, so both arrays
        // grow in one run and each growth is made to fail in turn.
        for (int i = 0; i < 1200 && o.rc == 0; ++i) {
            v.body.vertex.flags = i < 600 ? 128 | 64 : 128;
            v.body.vertex.point[0] = i;
            // The fourth index runs from 1 to 600 and so stays within the vertices that exist.
            const int16_t idx[4] = {1, 2, 3, static_cast<int16_t>(i % 600 + 1)};
            std::memcpy(v.body.vertex.indices, idx, sizeof idx);
            o.rc = PolylineVertexCallback(&ev);
            if (o.rc == 0) ++kept;
        }
    });
    // Everything before the failure kept, in order.
    EXPECT_EQ(c->pline.count + c->pline.face_count, kept);
    for (int i = 0; i < c->pline.count; ++i) EXPECT_EQ(c->pline.points[i][0], i);
    // The converter is freed in the middle of a polyline, with no SEQEND seen. It has to release
    // what was collected so far.
    FreeDwgConverter(&c);
    return o;
}

SweepOutcome WholeDrawing(long n, const Drawing& d)
{
    SweepOutcome o;
    const std::string path =
        std::string(::testing::TempDir()) + "gk_dwg_sweep_" + std::to_string(getpid()) + ".dwg";
    EXPECT_TRUE(fx::WriteFile(path, d.Bytes()));
    DwgContext* ctx = DwgNewContext();
    const int id = DwgOpenFile(ctx, path.c_str());
    Recorder rec;
    GK_DwgOptions opt{};
    opt.callback = Record;
    opt.user_data = &rec;
    GK_DwgConverter* c = NewDwgConverter(&opt);
    // Opening the file lies outside the armed call, so the sweep covers the conversion alone.
    o.made = ArmedGkDwg(n, [&] { o.rc = ConvertDwgDrawing(c, ctx, id); });
    // Holds for each run of the sweep: wherever the allocation fails, the transforms pushed until
    // then are taken back.
    EXPECT_EQ(c->xform_count, 0);
    for (const auto& g : rec.got) o.delivered.push_back(g.r.kind);
    FreeDwgConverter(&c);
    DwgFreeContext(&ctx);
    std::filesystem::remove(path);
    return o;
}

// A polyface of 600 vertices, then a LINE: a failed growth stops the pass
// before the LINE.
Drawing PolyfaceThenLine()
{
    Drawing d;
    Head h;
    d.entities.push_back(Polyline(h, 64));
    VertexSpec v;
    v.flags = 128 | 64;
    // There are no faces, so the polyface itself delivers nothing and the LINE is the only record
    // of a clean run. If the LINE arrived after a failed growth, the sweep would see it.
    for (int i = 0; i < 600; ++i) v.x = i, d.entities.push_back(Vertex(h, v));
    d.entities.push_back(Seqend());
    d.entities.push_back(Line(h, 0, 0, 0, 1, 0, 0));
    return d;
}

// Built polylines: a closed bulged ribbon with a thickness, a grid closed
// both ways, a polyface; each followed by a LINE.
Drawing BuiltPolylineGkDwg(int which)
{
    fx::PlineHead h;
    // Four vertices for each of the shapes; they are filled in according to the shape, and the
    // polyface adds its face at the end.
    std::vector<fx::PlineVertex> v(4);
    if (which == 0) {
        h.flags = 1;
        h.thickness = 2;
        const double xy[4][2] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
        for (int i = 0; i < 4; ++i) {
            v[i].x = xy[i][0], v[i].y = xy[i][1];
            v[i].start_width = v[i].end_width = 0.5;
            // The odd corners are straight. The even ones get 1e6 · (0 - 1) = -1e6 and 1e6 · (2 -
            // 1) = 1e6, but the second is replaced by 0.4 below, so one nearly full circle and one
            // ordinary arc remain.
            v[i].bulge = i % 2 ? 0.0 : 1e6 * (i - 1);
        }
        v[2].bulge = 0.4;
    } else if (which == 1) {
        h.flags = 16 | 32 | 1;
        // Two rows of two points, closed in both directions, so each direction repeats its first
        // points at the end.
        h.m_count = h.n_count = 2;
        for (int i = 0; i < 4; ++i) v[i].x = i % 2, v[i].y = i / 2, v[i].flags = 64;
    } else {
        h.flags = 64;
        for (int i = 0; i < 4; ++i) v[i].x = i % 2, v[i].y = i / 2, v[i].flags = 128 | 64;
        fx::PlineVertex f;
        f.flags = 128;
        f.indices = {1, 2, 4, -3};
        v.push_back(f);
    }
    Drawing d;
    d.entities.push_back(fx::PolylineSequence(h, v));
    // The LINE shows whether the conversion went on after the polyline.
    d.entities.push_back(Line(Head(), 0, 0, 0, 1, 0, 0));
    return d;
}

Drawing BuiltSeedDrawingGkDwg();  // built polylines and solids, below

// The rows go from single functions to whole drawings. Each names the code that a failed run must
// return, and each is run as often as it allocates.
const SweepRow kSweepRowsGkDwg[] = {
    {"AllocExport NURB", GK_OUT_OF_MEMORY, [](long n) { return AllocOfKind(n, GK_EXPORT_NURB); }},
    {"AllocExport NURBSRF", GK_OUT_OF_MEMORY,
     [](long n) { return AllocOfKind(n, GK_EXPORT_NURBSRF); }},
    {"AllocExport SLAB", GK_OUT_OF_MEMORY, [](long n) { return AllocOfKind(n, GK_EXPORT_SLAB); }},
    {"AllocExport FILLET", GK_OUT_OF_MEMORY,
     [](long n) { return AllocOfKind(n, GK_EXPORT_FILLET); }},
    {"PushXform, 33 pushes", GK_OUT_OF_MEMORY, Pushes33},
    {"ExportThickCurve wide and thick", GK_OUT_OF_MEMORY,
     [](long n) { return ThickCurve(n, true); }},
    {"ExportThickCurve thick", GK_OUT_OF_MEMORY, [](long n) { return ThickCurve(n, false); }},
    {"polyface arrays past 512", GK_OUT_OF_MEMORY, PolyfacePast512},
    {"ConvertDwgDrawing, a growth failing", GK_FAILURE,
     [](long n) { return WholeDrawing(n, PolyfaceThenLine()); }},
    {"ConvertDwgDrawing, the seed drawing", GK_FAILURE,
     [](long n) { return WholeDrawing(n, ConverterSeedDrawing()); }},
    {"a bulged closed ribbon with a thickness", GK_FAILURE,
     [](long n) { return WholeDrawing(n, BuiltPolylineGkDwg(0)); }},
    {"a grid closed both ways", GK_FAILURE, [](long n) { return WholeDrawing(n, BuiltPolylineGkDwg(1)); }},
    {"a polyface", GK_FAILURE, [](long n) { return WholeDrawing(n, BuiltPolylineGkDwg(2)); }},
    {"built polylines and a solid of every kind", GK_FAILURE,
     [](long n) { return WholeDrawing(n, BuiltSeedDrawingGkDwg()); }},
};

TEST(GkDwgAllocSweep, FailsCleanlyAtEveryAllocation)
{
    for (const SweepRow& row : kSweepRowsGkDwg) {
        SCOPED_TRACE(row.name);
        // The run without a failure gives the reference for the delivered records. If it did not
        // succeed, the comparisons below would mean nothing.
        const SweepOutcome clean = row.run(0);
        ASSERT_EQ(clean.rc, 0);
        int failures = 0;
        // The failing allocation moves on by one each time. A row that makes five allocations
        // fails for n = 1 to 5; at n = 6 nothing fails, the result must equal the clean one, and
        // the loop ends. The upper limit only guards against an endless loop.
        for (long n = 1; n < 10000; ++n) {
            const SweepOutcome o = row.run(n);
            const bool failed_alloc = o.made >= n;
            if (!failed_alloc) {
                EXPECT_EQ(o.rc, 0) << n;
                EXPECT_EQ(o.delivered, clean.delivered) << n;
                break;
            }
            ++failures;
            // An allocation failed, so the row must report it. A run that swallowed the failure
            // and answered 0 is caught here.
            EXPECT_EQ(o.rc, row.failure) << n;
            // What was delivered is what the clean run delivered first, and less.
            ASSERT_LT(o.delivered.size(),
                      clean.delivered.size() + (clean.delivered.empty() ? 1 : 0))
                << n;
            // The records before the failure must be the same ones in the same order, so the
            // shorter list has to match the beginning of the clean list.
            EXPECT_TRUE(std::equal(o.delivered.begin(), o.delivered.end(), clean.delivered.begin()))
                << n;
            // One failing n is enough to find the cause; without this stop the same message could
            // repeat for each n that follows.
            if (::testing::Test::HasFailure()) break;
        }
        // A row without a single failing allocation would pass while testing nothing.
        EXPECT_GT(failures, 0) << "the row sweeps nothing";
    }
}

// The drawing of tests/data/dwg/gk_dwg_oracle.txt, written by ezdxf as DXF
// R12 and here as DWG, and the world geometry ezdxf made of every entity
// (tests/dwg/gk_dwg_oracle.py): nested inserts turned, scaled unequally and
// negatively, extruded, with base points; OCS circles, arcs, traces and
// solids; BYBLOCK and BYLAYER colours.
struct OracleGkDwg {
    Drawing drawing;
    // One entry for each record, in the order of delivery, because the test compares the two lists
    // by position.
    std::vector<std::vector<std::string>> expected;  // "expect" lines, split
};

// Reads the words from the given position on as numbers. Callers use the position to step over the
// keyword and, for blocks, the name.
std::vector<double> NumbersGkDwg(const std::vector<std::string>& w, size_t from)
{
    std::vector<double> v;
    for (size_t i = from; i < w.size(); ++i) v.push_back(std::strtod(w[i].c_str(), nullptr));
    return v;
}

OracleGkDwg ReadOracleGkDwg()
{
    OracleGkDwg o;
    std::ifstream in(std::string(BRONT_TEST_DATA) + "/dwg/gk_dwg_oracle.txt");
    // A missing file is reported here but reading goes on; the empty result is then stopped by the
    // check on the number of expected records.
    EXPECT_TRUE(in.good());
    // The default layer is removed, since the file lists its own layers and the entities refer to
    // them by position.
    o.drawing.layers.clear();
    // Where the next entity goes. It points to the list of the drawing, or, between "block" and
    // "endblk", to the records of the block being read.
    std::vector<std::vector<unsigned char>>* records = &o.drawing.entities;
    const double deg = GK_PI / 180;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> w;
        std::istringstream words(line);
        for (std::string x; words >> x;) w.push_back(x);
        // Blank lines, comments and the lines that only mark a section carry no data.
        if (w.empty() || w[0][0] == '#' || w[0] == "layers" || w[0] == "entities" || w[0] == "end")
            continue;
        if (w[0] == "expect") {
            // The keyword itself is dropped, so each expected record starts with its kind.
            o.expected.push_back(std::vector<std::string>(w.begin() + 1, w.end()));
            continue;
        }
        if (w[0] == "layer") {
            o.drawing.layers.push_back({w[1], 0, std::atoi(w[2].c_str())});
            continue;
        }
        if (w[0] == "block") {
            const std::vector<double> b = NumbersGkDwg(w, 2);
            o.drawing.blocks.push_back({w[1], {BlockHead(w[1], b[0], b[1], b[2])}});
            // Taken anew after each block is added, because adding to the vector may move the
            // blocks before it and leave an older pointer behind. "endblk" sets it back to the
            // drawing's own list.
            records = &o.drawing.blocks.back().records;
            continue;
        }
        if (w[0] == "endblk") {
            records->push_back(BlockEnd());
            records = &o.drawing.entities;
            continue;
        }
        const std::vector<double> n = NumbersGkDwg(w, 1);
        Head h;
        h.layer = static_cast<int>(n[0]);
        // The file writes BYLAYER as 256. In a Head this is the absent colour, -1; a 0 for BYBLOCK
        // passes through unchanged.
        h.colour = n[1] == 256 ? -1 : static_cast<int>(n[1]);
        if (w[0] == "line") {
            records->push_back(Line(h, &n[2], &n[5]));
        } else if (w[0] == "circle") {
            // The body of a circle has room for x and y of its centre only; z travels as the
            // elevation in the head. Arcs, solids and traces do the same.
            h.elevation = n[4];
            records->push_back(
                Rec(DWG_CIRCLE, h, 1, Bytes().D(n[2]).D(n[3]).D(n[5]).P3(n[6], n[7], n[8])));
        } else if (w[0] == "arc") {
            h.elevation = n[4];
            records->push_back(Rec(
                DWG_ARC, h, 1,
                Bytes().D(n[2]).D(n[3]).D(n[5]).D(n[6] * deg).D(n[7] * deg).P3(n[8], n[9], n[10])));
        } else if (w[0] == "solid" || w[0] == "trace") {
            h.elevation = n[10];
            Bytes b;
            for (int i = 2; i < 10; ++i) b.D(n[static_cast<size_t>(i)]);
            b.P3(n[11], n[12], n[13]);
            records->push_back(Rec(w[0] == "solid" ? DWG_SOLID : DWG_TRACE, h, 1, b));
        } else if (w[0] == "insert") {
            InsertSpec s;
            s.block = static_cast<int>(n[2]);
            s.at[0] = n[3], s.at[1] = n[4], s.at[2] = n[5];
            s.scale[0] = n[6], s.scale[1] = n[7], s.scale[2] = n[8];
            // Angles are in degrees in the text file and in radians in the records.
            s.rotation = n[9] * deg;
            s.extrusion[0] = n[10], s.extrusion[1] = n[11], s.extrusion[2] = n[12];
            records->push_back(Insert(h, s));
        } else {
            // A word the reader does not know is a failure of the test, so that a new kind of line
            // in the data is not passed over.
            ADD_FAILURE() << "unknown line " << line;
        }
    }
    return o;
}

double Dot3GkDwg(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Within 1e-12 of the expected point, relative to its size (at least 1).
bool SamePointGkDwg(const double* got, const double* want)
{
    // Far from the origin a double has fewer digits after the point, so the tolerance grows with
    // the distance. Near the origin it stays at 1e-12.
    const double scale = std::max(1.0, std::sqrt(Dot3GkDwg(want, want)));
    // The comparison is written as "not less or equal", so a coordinate that is not a number
    // counts as different.
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(got[i] - want[i]) <= 1e-12 * scale)) return false;
    return true;
}

// A NURB record against ezdxf's ellipse: centre c, axes M and N, start and
// end points, normal Z, parameter span [p0, p1].  Every one of 257 samples
// lies on the ellipse within 1e-12 and inside the span; an arc's ends are
// ezdxf's ends; a circle's samples go all round.
std::string EllipseMismatchGkDwg(const Got& g, const std::vector<double>& e)
{
    if (g.r.kind != GK_EXPORT_NURB) return "not a NURB";
    // The numbers of a row lie in fixed places: colour, full flag, then three each for centre, M,
    // N, start, end and normal, and last the two parameters. The pointers below divide up this
    // list.
    const bool full = e[1] != 0;
    const double* c = &e[2];
    const double* M = &e[5];
    const double* N = &e[8];
    const double* start = &e[11];
    const double* end = &e[14];
    const double* Z = &e[17];
    const double p0 = e[20], p1 = e[21];
    const double mm = Dot3GkDwg(M, M), nn = Dot3GkDwg(N, N);
    // The error of a computed point grows with the distance of the ellipse from the origin and
    // with its size, so both enter the tolerance.
    const double size = std::max(1.0, std::sqrt(Dot3GkDwg(c, c)) + std::sqrt(mm));
    // The sweep brought into the range from 0 to 2 pi. From 350 to 10 degrees the difference is
    // -340; adding 720 gives 380, and the remainder is 20. Without the added turns fmod would keep
    // the negative sign.
    const double span = std::fmod(p1 - p0 + 4 * GK_PI, 2 * GK_PI);
    std::vector<double> params;
    const double t0 = g.knot.front(), t1 = g.knot.back();
    for (int i = 0; i <= 256; ++i) {
        double p[3];
        CurvePoint(g, t0 + (t1 - t0) * i / 256.0, p);
        const double d[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
        // Dividing by the squared length of each axis gives the point's cosine and sine along M
        // and N, so u² + v² = 1 is the equation of the ellipse whatever its two radii are.
        const double u = Dot3GkDwg(d, M) / mm, v = Dot3GkDwg(d, N) / nn;
        if (std::fabs(u * u + v * v - 1) > 1e-12 * size)
            return "off the ellipse at sample " + std::to_string(i);
        if (std::fabs(Dot3GkDwg(d, Z)) > 1e-12 * size)
            return "off the plane at sample " + std::to_string(i);
        // The ellipse parameter of the sample, not its angle as seen from the centre; the span of
        // the expected row is given in the same parameter.
        const double a = std::atan2(v, u);
        params.push_back(a);
        if (!full) {
            // How far the sample lies past the start, again between 0 and 2 pi. A sample a
            // rounding error before the start comes out just under 2 pi, and the second condition
            // lets that through.
            const double from = std::fmod(a - p0 + 4 * GK_PI, 2 * GK_PI);
            if (from > span + 1e-9 && from < 2 * GK_PI - 1e-9)
                return "outside the arc at sample " + std::to_string(i);
        }
    }
    if (!full) {
        double first[3], last[3];
        CurvePoint(g, t0, first);
        CurvePoint(g, t1, last);
        // Either direction is accepted: a mirrored insert may turn the arc round, and the curve is
        // the same set of points.
        const bool same = SamePointGkDwg(first, start) && SamePointGkDwg(last, end);
        const bool swapped = SamePointGkDwg(first, end) && SamePointGkDwg(last, start);
        if (!same && !swapped) return "ends differ";
    } else {
        // For a full ellipse the ends prove nothing. The sorted parameters must leave no large
        // gap, the step from the last back to the first included; a curve covering only half of it
        // would leave a gap of about pi.
        std::sort(params.begin(), params.end());
        double gap = params.front() + 2 * GK_PI - params.back();
        for (size_t i = 1; i < params.size(); ++i) gap = std::max(gap, params[i] - params[i - 1]);
        if (gap > 0.2) return "not all round";
    }
    return "";
}

TEST(GkDwgOracle, EveryRecordEqualsTheDecomposedEntity)
{
    const OracleGkDwg o = ReadOracleGkDwg();
    // Guards against a data file that is missing or nearly empty, with which the comparison would
    // pass trivially.
    ASSERT_GT(o.expected.size(), 50u);
    Converted run(o.drawing);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.stack_after, 0);
    // The records are compared by position, so an unequal number would shift all that follow. The
    // test stops here in that case.
    ASSERT_EQ(run.rec.got.size(), o.expected.size());
    int wrong = 0;
    // Counts the comparisons of each sort: groups, lines, ellipses, corner lists. At the end each
    // must have occurred more than five times.
    int compared[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < o.expected.size(); ++i) {
        const std::vector<std::string>& w = o.expected[i];
        const Got& g = run.rec.got[i];
        std::string why;
        if (w[0] == "begin" || w[0] == "end") {
            if (g.r.kind != (w[0] == "begin" ? GK_EXPORT_BEGIN_GROUP : GK_EXPORT_END_GROUP))
                why = "group kind";
            ++compared[0];
        } else {
            const std::vector<double> e = NumbersGkDwg(w, 1);
            // The first number of an entity row is its resolved colour, after BYLAYER and BYBLOCK
            // have been worked out.
            if (g.r.colour != static_cast<int>(e[0])) why = "colour " + std::to_string(g.r.colour);
            if (w[0] == "line") {
                ++compared[1];
                if (g.r.kind != GK_EXPORT_LINE)
                    why = "not a LINE";
                else if (!SamePointGkDwg(g.r.geometry.line[0], &e[1]) ||
                         !SamePointGkDwg(g.r.geometry.line[1], &e[4]))
                    why = "ends differ";
            } else if (w[0] == "ellipse") {
                ++compared[2];
                const std::string m = EllipseMismatchGkDwg(g, e);
                if (!m.empty()) why = m;
            } else if (w[0] == "corners") {
                ++compared[3];
                const int n = static_cast<int>(e[1]);
                // The number of corners decides the kind. The corners of a triangle are read
                // through the quadrangle below, since the two members start at the same place and
                // only the first n corners are looked at.
                if (g.r.kind != (n == 3 ? GK_EXPORT_TRIANGLE : GK_EXPORT_QUADRANGLE)) {
                    why = "kind " + std::to_string(g.r.kind);
                } else {
                    for (int k = 0; k < n; ++k)
                        if (!SamePointGkDwg(g.r.geometry.quadrangle[k],
                                            &e[2 + 3 * static_cast<size_t>(k)]))
                            why = "corner " + std::to_string(k);
                }
            }
        }
        if (!why.empty()) {
            ++wrong;
            // Goes on after a mismatch, so that one run lists all the wrong records with their
            // numbers.
            ADD_FAILURE() << "record " << i << " (" << w[0] << "): " << why;
        }
    }
    EXPECT_EQ(wrong, 0);
    // Every kind of row was there to compare.
    for (int k : compared) EXPECT_GT(k, 5);
}

// The arbitrary-axis limit by hand (ezdxf normalizes the extrusion first):
// a unit extrusion with |x| exactly 1/64 takes its x axis from world z, one
// just below from world y.  A CIRCLE about (1, 0) of radius 1 lands about
// the mapped centre, in the plane normal to the extrusion.
TEST(GkDwgOracle, TheArbitraryAxisLimitByHand)
{
    // 1/64 is a power of two and exact in a double, so the limit itself can be tested and not just
    // its surroundings. The second value lies about a thousandth of it lower.
    const double a = 1.0 / 64, below = a * (1 - 1.0 / 1024);
    struct Case {
        double nx;
        double centre[3];
    };
    // With N = (nx, 0, nz) the product z × N is (0, nx, 0) and y × N is (nz, 0, -nx). The centre
    // (1, 0) is one unit along the chosen x axis, so its world position is that axis itself, and
    // the two cases give points far apart.
    const double nz_below = std::sqrt(1 - below * below);
    const Case cases[] = {
        {a, {0, 1, 0}},  // x axis: z × N = (0, nx, 0) normalized
        {below,
         {nz_below / std::hypot(nz_below, below), 0,
          -below / std::hypot(nz_below, below)}},  // y × N
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nx);
        const double n[3] = {c.nx, 0, std::sqrt(1 - c.nx * c.nx)};
        Drawing d;
        d.entities.push_back(
            Rec(DWG_CIRCLE, Head(), 1, Bytes().D(1).D(0).D(1).P3(n[0], n[1], n[2])));
        Converted run(d);
        ASSERT_EQ(run.Kinds(), std::vector<int>{GK_EXPORT_NURB});
        const Got& g = run.rec.got[0];
        for (int i = 0; i <= 32; ++i) {
            double p[3];
            CurvePoint(g, g.knot.front() + (g.knot.back() - g.knot.front()) * i / 32.0, p);
            const double dlt[3] = {p[0] - c.centre[0], p[1] - c.centre[1], p[2] - c.centre[2]};
            // Distance 1 from the centre and no part along the normal together put the sample on
            // the expected circle.
            EXPECT_NEAR(std::sqrt(Dot3GkDwg(dlt, dlt)), 1, 1e-12);
            EXPECT_NEAR(Dot3GkDwg(dlt, n), 0, 1e-12);
        }
    }
}

int g_polls_gk_dwg_test = 0;
int g_cancel_at_gk_dwg_test = 0;  // answer cancel at that poll (0 never)
int CountPollsGkDwg()
{
    ++g_polls_gk_dwg_test;
    return g_polls_gk_dwg_test == g_cancel_at_gk_dwg_test ? GK_CANCEL : GK_SUCCESS;
}

// The cancel query is asked after every record beyond the simple kinds and
// after every 256th entity; a cancel ends the conversion there.
TEST(GkDwgConvert, CancelPollCountedByAHook)
{
    Drawing d;
    Head h;
    // The end of each line is its number, and none of the lines makes a poll of its own, so only
    // the entity count triggers one within these 600.
    for (int i = 1; i <= 600; ++i) d.entities.push_back(Line(h, 0, 0, 0, i, 0, 0));
    // Entities 601 and 602: circles (NURB records), then a LINE.
    d.entities.push_back(Rec(DWG_CIRCLE, h, 0, Bytes().D(0).D(0).D(1)));
    d.entities.push_back(Rec(DWG_CIRCLE, h, 0, Bytes().D(0).D(0).D(2)));
    d.entities.push_back(Line(h, 0, 0, 0, 1000, 0, 0));
    const GK_CANCEL_FUNC old = GK_SetCancelFunction(CountPollsGkDwg);
    struct Case {
        int cancel_at, polls, delivered, result;
    };
    // Polls at entities 256 and 512 (LINEs) and after each circle.
    const Case cases[] = {{0, 4, 603, 0}, {2, 2, 512, GK_FAILURE}, {3, 3, 601, GK_FAILURE}};
    // Without a cancel all 603 entities arrive after 4 polls. A cancel at poll 2 falls on entity
    // 512 and leaves 512 records; one at poll 3 follows the first circle, entity 601, which has
    // already been delivered.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cancel_at);
        // The two counters are global and have to be set anew for each run.
        g_polls_gk_dwg_test = 0;
        g_cancel_at_gk_dwg_test = c.cancel_at;
        Converted run(d);
        EXPECT_EQ(g_polls_gk_dwg_test, c.polls);
        EXPECT_EQ(run.rec.got.size(), static_cast<size_t>(c.delivered));
        EXPECT_EQ(run.result, c.result);
    }
    // The cancel function is global too, and the earlier one is put back for the tests that
    // follow.
    GK_SetCancelFunction(old);
}

// BYBLOCK takes the colour of the layer of the INSERT that brought its block
// in, however deep: the same block through inserts on layers of colours
// 3 and 5, nested under one on a layer of colour 1; 7 at the top.
TEST(GkDwgConvert, ByblockInNestedInsertsOfDifferentLayers)
{
    Drawing d;
    // Layer 0 of colour 6: BYBLOCK at the top is 7 all the same.
    d.layers = {{"0", 0, 6}, {"RED", 0, 1}, {"GREEN", 0, 3}, {"BLUE", 0, 5}};
    Head byblock, bylayer, red, green, blue;
    byblock.colour = 0;
    // This line lies on the green layer with no colour of its own. It must stay 3 under each
    // insert, which separates BYLAYER from BYBLOCK.
    bylayer.layer = 2;
    red.layer = 1, green.layer = 2, blue.layer = 3;
    d.blocks.push_back({"LEAF",
                        {BlockHead("LEAF", 0, 0, 0), Line(byblock, 0, 0, 0, 1, 0, 0),
                         Line(bylayer, 0, 0, 0, 2, 0, 0), BlockEnd()}});
    InsertSpec leaf, mid;
    mid.block = 1;
    d.blocks.push_back({"MID",
                        {BlockHead("MID", 0, 0, 0), Line(byblock, 0, 0, 0, 3, 0, 0),
                         Insert(green, leaf), Insert(blue, leaf), BlockEnd()}});
    d.entities = {Line(byblock, 0, 0, 0, 4, 0, 0), Insert(red, mid), Insert(blue, leaf)};
    Converted run(d);
    EXPECT_EQ(run.result, 0);
    std::vector<std::pair<double, int>> got;
    for (const auto& g : run.rec.got)
        if (g.r.kind == GK_EXPORT_LINE) got.emplace_back(g.r.geometry.line[1][0], g.r.colour);
    const std::vector<std::pair<double, int>> want = {{4, 7}, {3, 1}, {1, 3}, {2, 3},
                                                      {1, 5}, {2, 3}, {1, 5}, {2, 3}};
    EXPECT_EQ(got, want);
}

// A LINE3D record carries no points the reader keeps: always dropped, counted.
TEST(GkDwgConvert, Line3dIsAlwaysDropped)
{
    Drawing d;
    Head h;
    d.entities = {Rec(DWG_LINE3D, h, 0, Bytes().P3(0, 0, 0).P3(5, 5, 5)),
                  Line(h, 0, 0, 0, 1, 0, 0)};
    Converted run(d);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.entities, 2);
    EXPECT_EQ(run.Kinds(), std::vector<int>{GK_EXPORT_LINE});
}

// A closed wide ribbon: the square (0,0) (4,0) (4,4) (0,4) back to (0,0),
// width 2.  The seam is mitred like every other corner: the left row is the
// square inset by 1, the right row the square outset by 1, first and last
// points equal; with a thickness the raised rows follow.
TEST(GkDwgConvert, ClosedWideRibbonSeamIsMitred)
{
    GK_DwgOptions o{};
    // The option struct is empty, so the converter works with its default tolerance.
    GK_DwgConverter* conv = NewDwgConverter(&o);
    double cv[5][3] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 0, 0}};
    double knot[5] = {0, 4, 8, 12, 16};
    GK_NURB square{3, 0, 2, 5, &cv[0][0], knot};
    // The test needs a curve that is closed by coincident ends, which answers 1; a periodic curve
    // answers 2 and is tested further down.
    ASSERT_EQ(GK_IsNurbClosed(&square), 1);
    const double widths[5] = {2, 2, 2, 2, 2};
    const double z[3] = {0, 0, 1};
    const double inset[5][2] = {{1, 1}, {3, 1}, {3, 3}, {1, 3}, {1, 1}};
    const double outset[5][2] = {{-1, -1}, {5, -1}, {5, 5}, {-1, 5}, {-1, -1}};
    for (double thickness : {0.0, 3.0}) {
        SCOPED_TRACE(thickness);
        GK_Export e{};
        ASSERT_EQ(ExportThickCurve(conv, thickness, widths, z, &square, &e), 0);
        const GK_NURBSRF& s = e.geometry.nurbsrf;
        // Without thickness there are two rows, left and right. A thickness adds the raised right
        // row, the raised left row and the first row once more, which closes the section.
        ASSERT_EQ(s.cv_count[0], thickness == 0 ? 2 : 5);
        for (int j = 0; j < 5; ++j) {
            ExpectPoint(s.cv + j * 3, inset[j][0], inset[j][1], 0);
            ExpectPoint(s.cv + (5 + j) * 3, outset[j][0], outset[j][1], 0);
            if (thickness != 0) {
                ExpectPoint(s.cv + (10 + j) * 3, outset[j][0], outset[j][1], 3);
                ExpectPoint(s.cv + (15 + j) * 3, inset[j][0], inset[j][1], 3);
                ExpectPoint(s.cv + (20 + j) * 3, inset[j][0], inset[j][1], 0);
            }
        }
        std::free(e.block);
    }
    FreeDwgConverter(&conv);
}

// An open quadratic ribbon above the plane z = 1.5: its ends take their one
// neighbour each (not the other end's), and the rows keep the curve's z.
TEST(GkDwgConvert, OpenRibbonEndsAndElevation)
{
    GK_DwgOptions o{};
    GK_DwgConverter* conv = NewDwgConverter(&o);
    double cv[5][3] = {{0, 0, 1.5}, {2, 0, 1.5}, {4, 2, 1.5}, {6, 6, 1.5}, {4, 8, 1.5}};
    // An order of 3 with 5 control points needs 3 + 5 - 2 = 6 knots; the doubled end values make
    // the curve start and end on its first and last points.
    double knot[6] = {0, 0, 1, 2, 3, 3};
    GK_NURB curve{3, 0, 3, 5, &cv[0][0], knot};
    ASSERT_EQ(GK_IsNurbClosed(&curve), 0);
    const double widths[5] = {2, 2, 2, 2, 2};
    const double z[3] = {0, 0, 1};
    GK_Export e{};
    ASSERT_EQ(ExportThickCurve(conv, 0, widths, z, &curve, &e), 0);
    const GK_NURBSRF& s = e.geometry.nurbsrf;
    // First point: the normal of (0,0) -> (2,0); last: the normal of (6,6) -> (4,8).
    ExpectPoint(s.cv, 0, 1, 1.5);
    ExpectPoint(s.cv + 5 * 3, 0, -1, 1.5);
    // The last leg runs along (-1, 1). Its left normal is (-1, -1) divided by the root of 2, so at
    // half width 1 each coordinate changes by the root of one half.
    const double h = std::sqrt(0.5);
    ExpectPoint(s.cv + 4 * 3, 4 - h, 8 - h, 1.5);
    ExpectPoint(s.cv + 9 * 3, 4 + h, 8 + h, 1.5);
    std::free(e.block);
    // A thickness of exactly the tolerance is no thickness: the curve itself.
    GK_Export plain{};
    // The limit belongs to "no thickness". With no widths either, the call returns the curve as it
    // is and makes no surface.
    ASSERT_EQ(ExportThickCurve(conv, conv->tolerance, nullptr, z, &curve, &plain), 0);
    EXPECT_EQ(plain.kind, GK_EXPORT_NURB);
    std::free(plain.block);
    FreeDwgConverter(&conv);
}

// A POINT without thickness is a point; dropped: a TEXT with no
// characters, a circle of radius exactly the tolerance, an arc from an
// angle to itself, a SOLID and a 3DFACE folded onto their first corner
// (the SOLID within the tolerance of it, so that its area is not zero).
TEST(GkDwgConvert, PlainPointsAndEntitiesDropped)
{
    Drawing d;
    Head h;
    // Eight records of which three arrive: the point, the text with a character and the last
    // circle. The two circles have radius 1e-6 and 2e-6, on and above the tolerance, so they show
    // that the limit itself is dropped.
    d.entities = {Rec(DWG_POINT, h, 0, Bytes().P3(3, 4, 5)),
                  Rec(DWG_TEXT, h, 0, Bytes().D(1).D(2).D(0.5).Text("")),
                  Rec(DWG_TEXT, h, 0, Bytes().D(1).D(2).D(0.5).Text("x")),
                  Rec(DWG_CIRCLE, h, 0, Bytes().D(0).D(0).D(1e-6)),
                  Rec(DWG_ARC, h, 0, Bytes().D(0).D(0).D(1).D(0.5).D(0.5)),
                  Rec(DWG_SOLID, h, 0, Bytes().D(0).D(0).D(1).D(0).D(0).D(1).D(0).D(1e-7)),
                  Rec(DWG_3DFACE, h, 0, Bytes().P3(0, 0, 0).P3(1, 0, 0).P3(0, 0, 0).P3(0, 1, 0)),
                  Rec(DWG_CIRCLE, h, 0, Bytes().D(0).D(0).D(2e-6))};
    GK_DwgOptions o{};
    o.tolerance = 1e-6;
    Converted run(d, o);
    EXPECT_EQ(run.result, 0);
    ASSERT_EQ(run.Kinds(), (std::vector<int>{GK_EXPORT_POINT, GK_EXPORT_TEXT, GK_EXPORT_NURB}));
    ExpectPoint(run.rec.got[0].r.geometry.point, 3, 4, 5);
    EXPECT_EQ(run.rec.got[1].text, "x");
}

// A 2-D polyline inside an insert pushes the insert's transform times its
// own coordinate system.
TEST(GkDwgConvert, TwoDPolylinePushesTopTimesItsSystem)
{
    GK_DwgOptions o{};
    GK_DwgConverter* c = NewDwgConverter(&o);
    GK_XFORM t;
    GK_IdentityXform(t);
    // Stands for an insert that moves by 10 along x, put on the stack by hand.
    t[0][3] = 10;
    ASSERT_EQ(PushXform(c, t), 0);
    DwgEntity poly{};
    poly.type = DWG_POLYLINE;
    poly.extrusion[2] = -1;
    DwgEntityEvent ev{};
    ev.entity = &poly;
    ev.user_data = c;
    // The start pushes one entry which already contains the insert's transform, so the entry on
    // top maps a vertex straight to the world.
    ASSERT_EQ(StartPolyline(c, &ev), 0);
    ASSERT_EQ(c->xform_count, 2);
    // (1, 0, 0) in the system of (0, 0, -1) is (-1, 0, 0), then moved by 10.
    const double p[3] = {1, 0, 0};
    double q[3];
    GK_Xform3DPoint(c->xforms[1], p, q);
    ExpectPoint(q, 9, 0, 0);
    // Ending the polyline takes back its own entry only. The one pushed by the test remains.
    ASSERT_EQ(FinishPolyline(c, &ev), 0);
    EXPECT_EQ(c->xform_count, 1);
    FreeDwgConverter(&c);
}

// Extended data the walk cannot read: an unknown code, a cut item; a handle
// of eight zero bytes read from exactly eight bytes; a slab with no
// segments.
TEST(GkDwgConvert, EdgesOfTheSmallHelpers)
{
    GK_DwgOptions o{};
    GK_DwgConverter* conv = NewDwgConverter(&o);
    // The last: an application whose name cannot be looked up (no drawing).
    const std::vector<std::vector<unsigned char>> unreadable = {{99, 1, 0}, {0},    {4, 1},
                                                                {71, 1, 2}, {1, 1}, {1, 5, 0}};
    for (const auto& x : unreadable) {
        std::vector<unsigned char> data = x;
        // Only the extended data fields are set. The reader must judge by the bytes and their
        // length alone.
        DwgEntity e{};
        e.xdata = data.data();
        e.xdata_length = static_cast<uint16_t>(data.size());
        // A marker text: a search that fails must leave the caller's name as it was, not empty it.
        char name[64] = "unchanged";
        EXPECT_EQ(FindEedApplication(conv, &e, name, nullptr), -1) << int(x[0]);
        EXPECT_STREQ(name, "unchanged");
    }
    // No converter, no entity, no extended data: nothing found, the name
    // left as it was.
    {
        DwgEntity bare{};
        std::vector<unsigned char> data = {1, 0, 0};
        DwgEntity with{};
        with.xdata = data.data();
        with.xdata_length = 3;
        char name[64] = "unchanged";
        EXPECT_EQ(FindEedApplication(conv, &bare, name, nullptr), -1);
        EXPECT_EQ(FindEedApplication(nullptr, &with, name, nullptr), -1);
        EXPECT_EQ(FindEedApplication(conv, nullptr, name, nullptr), -1);
        EXPECT_STREQ(name, "unchanged");
    }
    const std::vector<unsigned char> zero(8, 0);  // on the heap: a read past it is seen
    char out[28];
    HandleToHex(zero.data(), out);
    EXPECT_STREQ(out, "0");
    GK_Export slab{};
    slab.kind = GK_EXPORT_SLAB;
    slab.geometry.slab.point_capacity = 4;
    slab.geometry.slab.segment_capacity = 0;
    ASSERT_EQ(AllocExport(&slab), 0);
    // With no segments the single block starts with the points. An empty array is no error and
    // does not stop the other one from being placed.
    EXPECT_EQ(static_cast<void*>(slab.geometry.slab.point), slab.block);
    std::free(slab.block);
    // A fillet's profile: ten knots, then its points, in one block.
    GK_Export fillet{};
    fillet.kind = GK_EXPORT_FILLET;
    ASSERT_EQ(AllocExport(&fillet), 0);
    EXPECT_EQ(static_cast<void*>(fillet.geometry.fillet.profile.knot), fillet.block);
    EXPECT_EQ(fillet.geometry.fillet.profile.cv - fillet.geometry.fillet.profile.knot, 10);
    std::free(fillet.block);
    // Kinds without arrays take nothing.
    GK_Export line{};
    line.kind = GK_EXPORT_LINE;
    EXPECT_EQ(AllocExport(&line), 0);
    EXPECT_EQ(line.block, nullptr);
    // A spline record whose dimension is negative sizes no arrays, even
    // with no control points to multiply by.
    GK_Export negative{};
    negative.kind = GK_EXPORT_NURB;
    // The product of a negative dimension and a count of 0 would be 0 and look harmless, so the
    // dimension has to be checked by itself before the sizes are worked out.
    negative.geometry.nurb = GK_NURB{-1, 0, 3, 0, nullptr, nullptr};
    EXPECT_NE(AllocExport(&negative), 0);
    EXPECT_EQ(negative.block, nullptr);
    // A value that cannot come from the calls below by chance. Each refused call must leave it
    // alone.
    int colour = -5;
    EXPECT_EQ(GetEntityColor(conv, nullptr, nullptr, &colour), -1);
    EXPECT_EQ(colour, -5);
    DwgEntity plain{};
    plain.colour = 3;
    EXPECT_EQ(GetEntityColor(nullptr, nullptr, &plain, &colour), -1);
    EXPECT_EQ(GetEntityColor(conv, nullptr, &plain, nullptr), -1);
    EXPECT_EQ(colour, -5);
    FreeDwgConverter(&conv);
}

// A layer whose colour number is 0 is no layer turned off: its entities
// are delivered, with colour 0; a negative colour turns it off.
TEST(GkDwgConvert, ALayerOfColourZeroKeepsItsEntities)
{
    Drawing d;
    // The three layers have a positive, a zero and a negative colour; only a sign below zero turns
    // a layer off.
    d.layers = {{"0", 0, 7}, {"NOCOLOUR", 0, 0}, {"OFF", 0, -2}};
    Head zero, off;
    zero.layer = 1;
    off.layer = 2;
    d.entities = {Line(zero, 0, 0, 0, 1, 0, 0), Line(off, 0, 0, 0, 2, 0, 0)};
    Converted run(d);
    EXPECT_EQ(run.result, 0);
    ASSERT_EQ(run.Kinds(), (std::vector<int>{GK_EXPORT_LINE}));
    EXPECT_EQ(run.rec.got[0].r.colour, 0);
    ExpectPoint(run.rec.got[0].r.geometry.line[1], 1, 0, 0);
}

// A neighbour on the point itself (a repeated control point) gives no
// direction: the other neighbour's alone sets the offset.
TEST(GkDwgConvert, RepeatedPointsAndPeriodicRibbons)
{
    // Two points one leg apart along x. With the neighbour repeated, the result must be the same
    // as at the open end of a path: half the width along the single normal.
    const double a[3] = {0, 0, 0}, b[3] = {4, 0, 0};
    double left[3], right[3];
    ASSERT_EQ(OffsetWidthPoints(0, 2, a, a, b, left, right), 0);
    ExpectPoint(left, 0, 1, 0);
    ExpectPoint(right, 0, -1, 0);
    ASSERT_EQ(OffsetWidthPoints(0, 2, a, b, b, left, right), 0);
    ExpectPoint(left, 4, 1, 0);
    // A periodic quadratic over the square (0,0) (4,0) (4,4) (0,4), its first
    // two points repeated at the end: every point, the repeated ones too,
    // takes its neighbours round the loop.
    GK_DwgOptions o{};
    GK_DwgConverter* conv = NewDwgConverter(&o);
    // The fifth and sixth points repeat the first two, as a periodic curve of order 3 needs. If
    // these were treated as ends, their offsets would differ from those of the corners they
    // repeat.
    double cv[6][3] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 0, 0}, {4, 0, 0}};
    double knot[7] = {0, 1, 2, 3, 4, 5, 6};
    GK_NURB loop{3, 0, 3, 6, &cv[0][0], knot};
    ASSERT_EQ(GK_IsNurbClosed(&loop), 2);
    const double widths[6] = {2, 2, 2, 2, 2, 2};
    const double z[3] = {0, 0, 1};
    GK_Export e{};
    ASSERT_EQ(ExportThickCurve(conv, 0, widths, z, &loop, &e), 0);
    const double inset[6][2] = {{1, 1}, {3, 1}, {3, 3}, {1, 3}, {1, 1}, {3, 1}};
    const double outset[6][2] = {{-1, -1}, {5, -1}, {5, 5}, {-1, 5}, {-1, -1}, {5, -1}};
    // Columns 4 and 5 must give the same offsets as columns 0 and 1, or the ribbon would not close
    // smoothly at the seam.
    for (int j = 0; j < 6; ++j) {
        ExpectPoint(e.geometry.nurbsrf.cv + j * 3, inset[j][0], inset[j][1], 0);
        ExpectPoint(e.geometry.nurbsrf.cv + (6 + j) * 3, outset[j][0], outset[j][1], 0);
    }
    std::free(e.block);
    FreeDwgConverter(&conv);
}

// ---------------------------------------------------------------- polylines built

Drawing PlineDrawing(const fx::PlineHead& h, const std::vector<fx::PlineVertex>& v)
{
    // The POLYLINE, its vertices and its end are one element of the list, so a test that appends a
    // LINE gets it after the whole sequence.
    Drawing d;
    d.entities.push_back(fx::PolylineSequence(h, v));
    return d;
}

fx::PlineVertex PV(double x, double y, double bulge = 0, double sw = 0, double ew = 0, int flags = 0, double z = 0)
{
    // Note the order of the arguments: the bulge stands before the two widths, and z comes last
    // after the flags.
    fx::PlineVertex v;
    v.x = x, v.y = y, v.z = z, v.bulge = bulge, v.start_width = sw, v.end_width = ew, v.flags = flags;
    return v;
}

fx::PlineHead PH(int flags, int m = 0, int n = 0, int surface_type = 0)
{
    fx::PlineHead h;
    h.flags = flags, h.m_count = m, h.n_count = n, h.surface_type = surface_type;
    return h;
}

void ExpectNear(const std::vector<double>& got, const std::vector<double>& want, double tol = 1e-12)
{
    // Stops on a different number of values, since the comparison element by element would read
    // past the shorter list.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << i;
}

// Frame polylines: lines, meshes of one row or column, spline frames and
// Bezier frames as their closed forms give them.
TEST(GkDwgPolyline, FrameCurvesAgainstClosedForms)
{
    // Flag 64 marks a point of a mesh and flag 16 a point of a spline frame. Each helper sets only
    // the flag that the polyline's kind expects.
    auto mv = [](double x, double y, double z) { return PV(x, y, 0, 0, 0, 64, z); };
    auto fv = [](double x, double y) { return PV(x, y, 0, 0, 0, 16); };
    struct Case {
        const char* name;
        fx::PlineHead head;
        std::vector<fx::PlineVertex> vertices;
        int order;
        std::vector<double> knots;
        std::vector<double> cv;
    };
    // Plain polylines of order 2 take distances along the path as knots: the rectangle 2 by 1
    // gives 0, 2, 3, 5, 6, and the step (3, 4) gives 5. Spline frames take whole numbers with the
    // end values repeated, and an order above the number of points is lowered to it. A closed
    // frame repeats its first order - 1 points: four points of a cubic become seven, with nine
    // knots.
    const Case cases[] = {
        {"closed rectangle: the first point repeated",
         PH(1),
         {PV(0, 0), PV(2, 0), PV(2, 1), PV(0, 1)},
         2,
         {0, 2, 3, 5, 6},
         {0, 0, 0, 2, 0, 0, 2, 1, 0, 0, 1, 0, 0, 0, 0}},
        {"closed rectangle ending on its start: taken as open",
         PH(1),
         {PV(0, 0), PV(2, 0), PV(2, 1), PV(0, 1), PV(0, 0)},
         2,
         {0, 2, 3, 5, 6},
         {0, 0, 0, 2, 0, 0, 2, 1, 0, 0, 1, 0, 0, 0, 0}},
        {"open: a bulge on the last vertex ignored", PH(0), {PV(0, 0), PV(3, 4, 1)}, 2, {0, 5},
         {0, 0, 0, 3, 4, 0}},
        {"repeated vertices left out", PH(0), {PV(0, 0), PV(0, 0), PV(3, 4), PV(3, 4)}, 2, {0, 5},
         {0, 0, 0, 3, 4, 0}},
        {"1 x 5 grid: a 3-D polyline",
         PH(16, 1, 5),
         {mv(0, 0, 0), mv(1, 0, 0), mv(1, 1, 0), mv(1, 1, 1), mv(0, 1, 1)},
         2,
         {0, 1, 2, 3, 4},
         {0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1, 0, 1, 1}},
        {"1 x 4 grid closed in N: closed",
         PH(16 | 32, 1, 4),
         {mv(0, 0, 0), mv(1, 0, 0), mv(1, 1, 0), mv(0, 1, 0)},
         2,
         {0, 1, 2, 3, 4},
         {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0}},
        {"4 x 1 grid closed in N only: open",
         PH(16 | 32, 4, 1),
         {mv(0, 0, 0), mv(1, 0, 0), mv(1, 1, 0), mv(0, 1, 0)},
         2,
         {0, 1, 2, 3},
         {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}},
        {"3-D polyline",
         PH(8),
         {PV(0, 0, 0, 0, 0, 32, 0), PV(0, 0, 0, 0, 0, 32, 2), PV(0, 3, 0, 0, 0, 32, 6)},
         2,
         {0, 2, 7},
         {0, 0, 0, 0, 0, 2, 0, 3, 6}},
        {"quadratic frame of 4",
         PH(4, 0, 0, 5),
         {fv(0, 0), fv(1, 1), fv(2, 0), fv(3, 1)},
         3,
         {0, 0, 1, 2, 2},
         {0, 0, 0, 1, 1, 0, 2, 0, 0, 3, 1, 0}},
        {"cubic frame of 3: order lowered to 3", PH(4, 0, 0, 6), {fv(0, 0), fv(1, 1), fv(2, 0)}, 3,
         {0, 0, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 0, 0}},
        {"cubic frame of 2: order lowered to 2", PH(4, 0, 0, 6), {fv(0, 0), fv(1, 1)}, 2, {0, 1},
         {0, 0, 0, 1, 1, 0}},
        {"closed cubic frame: periodic",
         PH(4 | 1, 0, 0, 6),
         {fv(0, 0), fv(1, 0), fv(1, 1), fv(0, 1)},
         4,
         {-2, -1, 0, 1, 2, 3, 4, 5, 6},
         {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0}},
        {"closed quadratic frame: periodic",
         PH(4 | 1, 0, 0, 5),
         {fv(0, 0), fv(1, 0), fv(1, 1)},
         3,
         {-1, 0, 1, 2, 3, 4},
         {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0}},
        {"Bezier frame of 4",
         PH(4, 0, 0, 8),
         {fv(0, 0), fv(1, 2), fv(3, 2), fv(4, 0)},
         4,
         {0, 0, 0, 1, 1, 1},
         {0, 0, 0, 1, 2, 0, 3, 2, 0, 4, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Converted run(PlineDrawing(c.head, c.vertices));
        EXPECT_EQ(run.result, 0);
        ASSERT_EQ(run.Kinds(), std::vector<int>{GK_EXPORT_NURB});
        const GK_NURB& n = run.rec.got[0].r.geometry.nurb;
        EXPECT_EQ(n.dim, 3);
        // These curves are straight or plain splines, so they carry no weights; the control points
        // compare as groups of three.
        EXPECT_EQ(n.is_rat, 0);
        EXPECT_EQ(n.order, c.order);
        ExpectNear(run.rec.got[0].knot, c.knots);
        ExpectNear(run.rec.got[0].cv, c.cv);
    }
}

// Bulges: dense samples of each curve lie on the circle worked out from the
// chord and 4 atan(bulge); the curve runs from vertex to vertex with its
// middle where the bulge puts it and its length the arc's.
TEST(GkDwgPolyline, BulgeArcsLieOnTheirCircles)
{
    // A bulge is the tangent of a quarter of the arc's sweep, so the tangent of pi / 8 describes a
    // quarter circle.
    const double q = std::tan(GK_PI / 8);
    // Chord (0,0)-(2,0), bulge b: radius 2 (1 + b^2) / (4 |b|), centre
    // below the chord by b - radius for b > 0.
    const double big = 1e6, rbig = 2 * (1 + big * big) / (4 * big);
    // The circle each curve must lie on, its length, its middle and the number of control points.
    struct Case {
        const char* name;
        int flags;
        std::vector<fx::PlineVertex> vertices;
        double centre[2], radius, length;
        double middle[2];  // the point at half the length
        int cv_count;
    };
    // For bulge 1 and chord 2 the radius is 2 · (1 + 1) / 4 = 1 and the sweep 4 atan 1 = pi. The
    // number of control points is 1 plus 2 for each piece of at most a quarter turn: 3 for a
    // quarter, 5 for a half, 9 for a whole circle or nearly one.
    const Case cases[] = {
        {"bulge 1: the half below", 0, {PV(0, 0, 1), PV(2, 0)}, {1, 0}, 1, GK_PI, {1, -1}, 5},
        {"bulge -1: the half above", 0, {PV(0, 0, -1), PV(2, 0)}, {1, 0}, 1, GK_PI, {1, 1}, 5},
        {"a quarter counter-clockwise", 0, {PV(1, 0, q), PV(0, 1)}, {0, 0}, 1, GK_PI / 2,
         {std::sqrt(0.5), std::sqrt(0.5)}, 3},
        {"a quarter clockwise", 0, {PV(0, 1, -q), PV(1, 0)}, {0, 0}, 1, GK_PI / 2,
         {std::sqrt(0.5), std::sqrt(0.5)}, 3},
        {"closed: two halves make the circle", 1, {PV(0, 0, 1), PV(2, 0, 1)}, {1, 0}, 1, 2 * GK_PI, {2, 0}, 9},
        {"bulge 1e6: nearly the whole circle", 0, {PV(0, 0, big), PV(2, 0)}, {1, rbig - big}, rbig,
         rbig * 4 * std::atan(big), {1, -big}, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Converted run(PlineDrawing(PH(c.flags), c.vertices));
        EXPECT_EQ(run.result, 0);
        ASSERT_EQ(run.Kinds(), std::vector<int>{GK_EXPORT_NURB});
        const Got& g = run.rec.got[0];
        EXPECT_EQ(g.r.geometry.nurb.is_rat, 1);
        EXPECT_EQ(g.r.geometry.nurb.order, 3);
        EXPECT_EQ(g.r.geometry.nurb.cv_count, c.cv_count);
        EXPECT_NEAR(g.knot.front(), 0, 0);
        EXPECT_NEAR(g.knot.back(), c.length, 1e-9 * c.length);
        // The largest deviation is collected and checked once, so a wrong curve gives one message
        // and not several hundred.
        double worst = 0;
        for (int i = 0; i <= 400; ++i) {
            double p[3];
            CurvePoint(g, g.knot.back() * i / 400, p);
            worst = std::max(worst, std::fabs(std::hypot(p[0] - c.centre[0], p[1] - c.centre[1]) - c.radius));
            EXPECT_EQ(p[2], 0);
        }
        EXPECT_LT(worst, 1e-9 * c.radius);
        double p[3];
        CurvePoint(g, 0, p);
        ExpectPoint(p, c.vertices[0].x, c.vertices[0].y, 0);
        // A circular arc built from equal pieces is symmetric, so half the knot range is the
        // middle of the arc although the parameter is not the exact length in between.
        CurvePoint(g, 0.5 * g.knot.back(), p);
        ExpectPoint(p, c.middle[0], c.middle[1], 0, 1e-9 * c.radius);
    }
    // A bulge of 1e-9 bends the chord by 1e-9 at most: every sample lies
    // within that of the chord, on the side the bulge puts it.
    Converted run(PlineDrawing(PH(0), {PV(0, 0, 1e-9), PV(2, 0)}));
    ASSERT_EQ(run.Kinds(), std::vector<int>{GK_EXPORT_NURB});
    for (int i = 0; i <= 100; ++i) {
        double p[3];
        CurvePoint(run.rec.got[0], run.rec.got[0].knot.back() * i / 100, p);
        EXPECT_LE(p[1], 0);
        // The height of the arc over its chord is the bulge times half the chord, here 1e-9 · 1;
        // the bound leaves one percent for rounding.
        EXPECT_GE(p[1], -1.01e-9);
        EXPECT_NEAR(p[0], 2.0 * i / 100, 1e-6);
    }
}

// Mixed segments: a straight step is its midpoint and its vertex with the
// chord's length twice as knots; an arc continues from the last point.
TEST(GkDwgPolyline, StraightStepsAndArcsJoin)
{
    // (0,0) -> (2,0) straight, (2,0) -> (2,2) a half circle bulging right
    // (bulge -1: clockwise), (2,2) -> (0,2) straight.
    Converted run(PlineDrawing(PH(0), {PV(0, 0), PV(2, 0, 1), PV(2, 2), PV(0, 2)}));
    ASSERT_EQ(run.Kinds(), std::vector<int>{GK_EXPORT_NURB});
    const Got& g = run.rec.got[0];
    // The first point, then 2 control points for the straight step, 4 for the half circle in two
    // quarter pieces and 2 for the last step.
    EXPECT_EQ(g.r.geometry.nurb.cv_count, 1 + 2 + 4 + 2);
    // As soon as one segment is an arc the whole curve has order 3, and each joint appears twice
    // in the knots, so the curve passes through the joint and may have a corner there.
    ExpectNear(g.knot, {0, 0, 2, 2, 2 + GK_PI / 2, 2 + GK_PI / 2, 2 + GK_PI, 2 + GK_PI, 4 + GK_PI, 4 + GK_PI});
    ExpectNear(std::vector<double>(g.cv.begin(), g.cv.begin() + 12), {0, 0, 0, 1, 1, 0, 0, 1, 2, 0, 0, 1});
    double p[3];
    CurvePoint(g, 2 + GK_PI / 2, p);  // bulge 1 from (2,0) to (2,2): counter-clockwise, through (3,1)
    ExpectPoint(p, 3, 1, 0, 1e-12);
    // Halfway along the last straight step, from (2, 2) to (0, 2). The midpoint control point
    // keeps the speed even, so the curve is at (1, 2).
    CurvePoint(g, 3 + GK_PI, p);
    ExpectPoint(p, 1, 2, 0, 1e-12);
}

// Widths and thickness: ribbons and extrusions from the width rules.
TEST(GkDwgPolyline, WidthsAndThickness)
{
    // The distance between the ribbon's two rows at control point j.
    auto across = [](const Got& g, int j) {
        // Row 0 and row 1 follow each other in the array with n control points each. The
        // coordinates are divided by their weights first, as the arcs make the surface rational.
        const GK_NURBSRF& s = g.r.geometry.nurbsrf;
        const int cvdim = 3 + s.is_rat, n = s.cv_count[1];
        const double* a = g.cv.data() + j * cvdim;
        const double* b = g.cv.data() + (n + j) * cvdim;
        const double wa = s.is_rat ? a[3] : 1, wb = s.is_rat ? b[3] : 1;
        return std::hypot(a[0] / wa - b[0] / wb, a[1] / wa - b[1] / wb);
    };
    // An entry of -1 in "across" means that the width at this control point is not compared.
    struct Case {
        const char* name;
        fx::PlineHead head;
        std::vector<fx::PlineVertex> vertices;
        int kind, rows;
        std::vector<double> knot0;
        std::vector<double> across;  // the width at each control point
    };
    // Widths can come from the head of the polyline or from its vertices. These heads carry
    // defaults, which apply where the vertices have none.
    fx::PlineHead wide1 = PH(0), wide_thick = PH(0), thick = PH(0), tapered_default = PH(0);
    wide1.start_width = wide1.end_width = 1;
    wide_thick.start_width = wide_thick.end_width = 1;
    wide_thick.thickness = 2;
    thick.thickness = -3;
    tapered_default.start_width = 1;
    // The knots across the ribbon end at twice the largest width: 0.6 gives 1.2. At the mitred
    // right angle the distance between the rows is the width times the root of 2. On an arc of
    // radius 1 a width of 2 brings the inner edge onto the centre, and then the plain curve is
    // delivered without widths.
    const Case cases[] = {
        {"default width 1: a flat ribbon", wide1, {PV(0, 0), PV(4, 0)}, GK_EXPORT_NURBSRF, 2, {0, 2}, {1, 1}},
        {"default width 1 and thickness 2: a tube section",
         wide_thick,
         {PV(0, 0), PV(4, 0)},
         GK_EXPORT_NURBSRF,
         5,
         {0, 2, 4, 6, 8},
         {1, 1}},
        {"thickness alone: an extrusion", thick, {PV(0, 0), PV(4, 0)}, GK_EXPORT_NURBSRF, 2, {0, 3}, {}},
        {"widths on one vertex of two: none", PH(0), {PV(0, 0, 0, 1, 1), PV(4, 0)}, GK_EXPORT_NURB, 0, {}, {}},
        {"an open first vertex without widths takes the second's start",
         PH(0),
         {PV(0, 0), PV(4, 0, 0, 0.5, 0.5)},
         GK_EXPORT_NURBSRF,
         2,
         {0, 1},
         {0.5, 0.5}},
        {"an end width raised to the next start width",
         PH(0),
         {PV(0, 0, 0, 0.2, 0.2), PV(4, 0, 0, 0.6, 0.6)},
         GK_EXPORT_NURBSRF,
         2,
         {0, 1.2},
         {0.6, 0.6}},
        {"a default start width fills the zero starts from the previous end",
         tapered_default,
         {PV(0, 0), PV(4, 0, 0, 0, 0.3), PV(4, 4, 0, 0, 0.3)},
         GK_EXPORT_NURBSRF,
         2,
         {0, 2},
         {1, 0.3 * std::sqrt(2.0), 0.3}},  // the corner mitred
        {"an arc tapering linearly in its parameter",
         PH(0),
         {PV(0, 0, 1, 0.2, 0.2), PV(2, 0, 0, 0.2, 0.6)},
         GK_EXPORT_NURBSRF,
         2,
         {0, 1.2},
         {0.2, -1, 0.4, -1, 0.6}},
        {"an arc's start no wider than twice its radius drops the widths",
         PH(0),
         {PV(0, 0, 1, 2, 2), PV(2, 0, 0, 0.5, 0.5)},
         GK_EXPORT_NURB,
         0,
         {},
         {}},
        {"an arc's end no wider than twice its radius drops the widths",
         PH(0),
         {PV(0, 0, 1, 0.5, 0.5), PV(2, 0, 0, 0.5, 2)},
         GK_EXPORT_NURB,
         0,
         {},
         {}},
        {"an arc no wider than twice its radius drops the widths",
         PH(0),
         {PV(0, 0, 1, 2, 2), PV(2, 0, 0, 2, 2)},
         GK_EXPORT_NURB,
         0,
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Converted run(PlineDrawing(c.head, c.vertices));
        EXPECT_EQ(run.result, 0);
        ASSERT_EQ(run.Kinds(), std::vector<int>{c.kind});
        const Got& g = run.rec.got[0];
        // A plain curve or nothing has no rows to measure, so the kind alone is the result.
        if (c.kind != GK_EXPORT_NURBSRF) continue;
        EXPECT_EQ(g.r.geometry.nurbsrf.cv_count[0], c.rows);
        ExpectNear(g.knot0, c.knot0);
        for (size_t j = 0; j < c.across.size(); ++j) {
            if (c.across[j] >= 0) {
                EXPECT_NEAR(across(g, static_cast<int>(j)), c.across[j], 1e-12) << j;
            }
        }
    }
}

// Grids and polyfaces, and the polylines that deliver nothing: the LINE
// after each still arrives (no damage).
TEST(GkDwgPolyline, GridsPolyfacesAndNothing)
{
    auto mv = [](double x, double y) { return PV(x, y, 0, 0, 0, 64); };
    auto pf = [](double x, double y) { return PV(x, y, 0, 0, 0, 128 | 64); };
    auto face = [](std::vector<int> idx) {
        fx::PlineVertex v;
        v.flags = 128;
        v.indices = std::move(idx);
        return v;
    };
    // The point i lies at (i mod 3, i / 3), row after row, so the numbers in the cases below can
    // be read as positions in the grid.
    std::vector<fx::PlineVertex> grid43, grid33, grid22;
    for (int i = 0; i < 12; ++i) grid43.push_back(mv(i % 3, i / 3));
    for (int i = 0; i < 9; ++i) grid33.push_back(mv(i % 3, i / 3));
    for (int i = 0; i < 4; ++i) grid22.push_back(mv(i % 2, i / 2));
    const double nan = std::nan("");
    struct Case {
        const char* name;
        fx::PlineHead head;
        std::vector<fx::PlineVertex> vertices;
        int kind;  // NOTHING: only the LINE arrives
        int counts[2];
        // The expected control points given by vertex number. A repeated number shows where
        // closing the grid adds a row or a point again.
        std::vector<int> rows;  // the vertex of each control point, row by row
        std::vector<int> faces;
    };
    // Closing adds one to the count of its direction: 2 by 2 closed both ways becomes 3 by 3. The
    // counts must be positive and their product must match the vertices; -2 by -2 gives 4 but is
    // no grid. Values that are not finite, too few distinct vertices, or a face that names a
    // missing vertex make the whole polyline deliver nothing.
    const Case cases[] = {
        {"4 x 3 closed in M: the first row again", PH(16 | 1, 4, 3), grid43, GK_EXPORT_NURBSRF, {5, 3},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2}, {}},
        {"3 x 3 closed in N: each row's first point again", PH(16 | 32, 3, 3), grid33, GK_EXPORT_NURBSRF, {3, 4},
         {0, 1, 2, 0, 3, 4, 5, 3, 6, 7, 8, 6}, {}},
        {"2 x 2 closed both ways", PH(16 | 32 | 1, 2, 2), grid22, GK_EXPORT_NURBSRF, {3, 3},
         {0, 1, 0, 2, 3, 2, 0, 1, 0}, {}},
        {"3 x 3 counts for 4 vertices", PH(16, 3, 3), grid22, GK_EXPORT_NOTHING, {}, {}, {}},
        {"negative counts whose product matches", PH(16, -2, -2), grid22, GK_EXPORT_NOTHING, {}, {}, {}},
        {"a polyface",
         PH(64),
         {pf(0, 0), pf(1, 0), pf(1, 1), pf(0, 1), face({1, 2, 3, 4}), face({-1, 3, 4})},
         GK_EXPORT_MESH,
         {4, 2},
         {},
         {0, 1, 2, 3, 0, 2, 3, -1}},
        {"a polyface of 3 vertices without faces", PH(64), {pf(0, 0), pf(1, 0), pf(1, 1)}, GK_EXPORT_NOTHING, {},
         {}, {}},
        {"a polyface naming a vertex past its last",
         PH(64),
         {pf(0, 0), pf(1, 0), pf(1, 1), face({1, 2, 4})},
         GK_EXPORT_NOTHING,
         {},
         {},
         {}},
        {"a polyface of 2 vertices", PH(64), {pf(0, 0), pf(1, 0), face({1, 2, 1})}, GK_EXPORT_NOTHING, {}, {}, {}},
        {"a NaN bulge", PH(0), {PV(0, 0, nan), PV(2, 0)}, GK_EXPORT_NOTHING, {}, {}, {}},
        {"a NaN vertex", PH(0), {PV(0, nan), PV(2, 0)}, GK_EXPORT_NOTHING, {}, {}, {}},
        {"an infinite width", PH(0), {PV(0, 0, 0, 1, INFINITY), PV(2, 0, 0, 1, 1)}, GK_EXPORT_NOTHING, {}, {},
         {}},
        {"one vertex", PH(0), {PV(0, 0)}, GK_EXPORT_NOTHING, {}, {}, {}},
        {"closed with two vertices", PH(1), {PV(0, 0), PV(2, 0)}, GK_EXPORT_NOTHING, {}, {}, {}},
        {"two coinciding vertices", PH(0), {PV(0, 0), PV(0, 0)}, GK_EXPORT_NOTHING, {}, {}, {}},
        {"a Bezier frame of 40 points: past the largest order", PH(4, 0, 0, 8),
         std::vector<fx::PlineVertex>(40, PV(1, 1, 0, 0, 0, 16)), GK_EXPORT_NOTHING, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drawing d = PlineDrawing(c.head, c.vertices);
        d.entities.push_back(Line(Head(), 0, 0, 0, 9, 0, 0));
        Converted run(d);
        // A polyline that cannot be built is left out without making the conversion fail, and the
        // LINE behind it must arrive.
        EXPECT_EQ(run.result, 0);
        std::vector<int> want = {GK_EXPORT_LINE};
        if (c.kind != GK_EXPORT_NOTHING) want.insert(want.begin(), c.kind);
        ASSERT_EQ(run.Kinds(), want);
        if (c.kind == GK_EXPORT_NOTHING) continue;
        const Got& g = run.rec.got[0];
        std::vector<double> want_cv;
        if (c.kind == GK_EXPORT_NURBSRF) {
            const GK_NURBSRF& s = g.r.geometry.nurbsrf;
            EXPECT_EQ(s.order[0], 2);
            EXPECT_EQ(s.order[1], 2);
            EXPECT_EQ(s.is_rat, 0);
            EXPECT_EQ(s.cv_count[0], c.counts[0]);
            EXPECT_EQ(s.cv_count[1], c.counts[1]);
            // Grids are not measured: the knots simply count the rows and the columns.
            for (int k = 0; k < c.counts[0]; ++k) EXPECT_EQ(g.knot0[k], k);
            for (int k = 0; k < c.counts[1]; ++k) EXPECT_EQ(g.knot1[k], k);
            for (int v : c.rows) want_cv.insert(want_cv.end(), {c.vertices[v].x, c.vertices[v].y, 0});
        } else {
            EXPECT_EQ(g.r.geometry.mesh.vertex_count, c.counts[0]);
            EXPECT_EQ(g.r.geometry.mesh.face_count, c.counts[1]);
            for (int v = 0; v < c.counts[0]; ++v)
                want_cv.insert(want_cv.end(), {c.vertices[v].x, c.vertices[v].y, 0});
            EXPECT_EQ(g.faces, c.faces);
        }
        // The vertices are copied and not computed, so they must be equal to the last bit.
        EXPECT_EQ(g.cv, want_cv);
    }
}

// The arrays are kept between polylines: what a longer one left past the
// next one's vertices is never read (a NaN, wide widths).
TEST(GkDwgPolyline, NothingReadPastTheVertices)
{
    // The first polyline has three vertices, the last of them with a value that is not a number,
    // so it delivers nothing. The second has only two, and the third place still holds the old
    // data.
    fx::PlineVertex bad = PV(4, 0, 0, 5, 5);
    bad.x = std::nan("");
    fx::PlineHead wide = PH(0);
    wide.start_width = wide.end_width = 1;
    Drawing d = PlineDrawing(PH(0), {PV(0, 0, 0, 5, 5), PV(2, 0, 0, 5, 5), bad});
    d.entities.push_back(fx::PolylineSequence(wide, {PV(0, 0), PV(2, 0)}));
    Converted run(d);
    EXPECT_EQ(run.result, 0);
    ASSERT_EQ(run.Kinds(), std::vector<int>{GK_EXPORT_NURBSRF});
    // Twice the default width of 1. If the width 5 from the first polyline were still in use, the
    // last knot would be 10.
    ExpectNear(run.rec.got[0].knot0, {0, 2});
}

// The arc of a bulge by its closed form, and the sweep also on failure.
TEST(GkDwgPolyline, BulgeToArcClosedForms)
{
    struct Case {
        double a[3], b[3], bulge;
        int rc;
        double centre[3], middle[3], radius;
    };
    const double q = std::tan(GK_PI / 8);
    // The arc is worked out in the plane of the first point: with z = 5 and z = 7 the centre and
    // the middle lie at 5. The last case has equal x and y and a different z; there is no chord in
    // the plane, so it fails.
    const Case cases[] = {
        {{0, 0, 5}, {2, 0, 7}, 1, 0, {1, 0, 5}, {1, -1, 5}, 1},
        {{0, 0, 0}, {2, 0, 0}, -1, 0, {1, 0, 0}, {1, 1, 0}, 1},
        {{1, 0, 0}, {0, 1, 0}, q, 0, {0, 0, 0}, {std::sqrt(0.5), std::sqrt(0.5), 0}, 1},
        {{3, 4, 1}, {3, 4, 2}, 0.5, -1, {}, {}, 0},
    };
    for (const Case& c : cases) {
        GK_DwgArc arc{};
        EXPECT_EQ(BulgeToArc(c.a, c.b, c.bulge, &arc), c.rc);
        // Checked before the return code is looked at, because the sweep depends on the bulge
        // alone and callers get it even when the chord has no length.
        EXPECT_DOUBLE_EQ(arc.sweep, 4 * std::atan(c.bulge));
        if (c.rc) continue;
        ExpectPoint(arc.centre, c.centre[0], c.centre[1], c.centre[2], 1e-14);
        ExpectPoint(arc.middle, c.middle[0], c.middle[1], c.middle[2], 1e-14);
        EXPECT_NEAR(arc.radius, c.radius, 1e-14);
    }
}

// The cubic fit options, which the import never sets: a cubic through the
// vertices, unless the polyline has widths.
TEST(GkDwgPolyline, CubicFitOptions)
{
    const std::vector<fx::PlineVertex> v = {PV(0, 0), PV(1, 2), PV(3, 2), PV(4, 0)};
    // The same four points with one bulge; a single bulge is enough to put the polyline under the
    // other option.
    const std::vector<fx::PlineVertex> bulged = {PV(0, 0, 0.5), PV(1, 2), PV(3, 2), PV(4, 0)};
    struct Case {
        const char* name;
        int plain, bulged_fit;
        const std::vector<fx::PlineVertex>* vertices;
        double width;
        int order, kind;
    };
    // Each option works on its own sort of polyline only. When no fit applies, the order is 2 for
    // straight segments and 3 as soon as there is an arc.
    const Case cases[] = {
        {"plain fitted", 1, 0, &v, 0, 4, GK_EXPORT_NURB},
        {"plain not fitted by the bulged option", 0, 1, &v, 0, 2, GK_EXPORT_NURB},
        {"bulged fitted", 0, 1, &bulged, 0, 4, GK_EXPORT_NURB},
        {"bulged not fitted by the plain option", 1, 0, &bulged, 0, 3, GK_EXPORT_NURB},
        {"widths: never fitted", 1, 1, &v, 1, 2, GK_EXPORT_NURBSRF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GK_DwgOptions o{};
        o.fit_plain_polylines = c.plain;
        o.fit_bulged_polylines = c.bulged_fit;
        fx::PlineHead h = PH(0);
        // The width is set in the head, so it holds for all vertices and the polyline becomes a
        // ribbon.
        h.start_width = h.end_width = c.width;
        Converted run(PlineDrawing(h, *c.vertices), o);
        ASSERT_EQ(run.Kinds(), std::vector<int>{c.kind});
        const Got& g = run.rec.got[0];
        if (c.kind == GK_EXPORT_NURBSRF) {
            EXPECT_EQ(g.r.geometry.nurbsrf.order[1], c.order);
            continue;
        }
        EXPECT_EQ(g.r.geometry.nurb.order, c.order);
        if (c.order != 4) continue;
        // Through every vertex: the curve at its knots (the data parameters)
        // meets each.
        for (const auto& pv : *c.vertices) {
            double best = 1e9;
            // The fit passes through the vertices at its knots, so the nearest knot point must
            // coincide with the vertex. No assumption is made about which knot belongs to which
            // vertex.
            for (double t : g.knot) {
                double p[3];
                CurvePoint(g, t, p);
                best = std::min(best, std::hypot(p[0] - pv.x, p[1] - pv.y));
            }
            EXPECT_LT(best, 1e-9) << pv.x;
        }
    }
}

// ---------------------------------------------------------------- solid-modeling data

// The item readers: an item may end exactly at the data's end, one byte
// short of its length it is refused, another code is -2.
TEST(GkDwgAme, ItemReadersAndTheDataEnd)
{
    // Each item is a code byte and its value, one after the other: the short takes bytes 0 to 2,
    // the long 3 to 7, the real 8 to 16, and the point starts at 17. The positions in the cases
    // below refer to this.
    const fx::AmeItems items = fx::AmeItems().Short(-7).Long(0x80000001u).Real(2.5).Point(1, -2, 3);
    const std::vector<unsigned char>& b = items.b.b;
    struct Case {
        int reader;  // 0 short, 1 long, 2 real, 3 point, 4 handle
        // Where the reader starts and where the data is said to end; "after" is the position it
        // must have reached.
        size_t at, end;
        int rc;
        size_t after;
    };
    const size_t all = b.size();
    // An item of the wanted kind that does not fit gives -1, an item of another kind gives -2. The
    // short needs three bytes, so an end at 3 is enough and an end at 2 is not.
    const Case cases[] = {
        {0, 0, all, 0, 3},       {0, 0, 3, 0, 3},          {0, 0, 2, -1, 0},   {0, 0, 0, -1, 0},
        {1, 0, all, -2, 0},      {1, 3, 8, 0, 8},          {1, 3, 7, -1, 3},   {2, 8, 17, 0, 17},
        {2, 8, 16, -1, 8},       {3, 17, all, 0, all},     {3, 17, all - 1, -1, 17}, {4, 17, all, -2, 17},
        {3, 0, all, -2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reader * 1000 + static_cast<int>(c.end));
        size_t at = c.at;
        int iv = 0;
        double dv = 0, pv[3] = {0, 0, 0};
        unsigned char hv[8] = {0};
        int rc = 0;
        switch (c.reader) {
        case 0: rc = ReadEedShort(b.data(), c.end, &at, &iv); break;
        case 1: rc = ReadEedLong(b.data(), c.end, &at, &iv); break;
        case 2: rc = ReadEedReal(b.data(), c.end, &at, &dv); break;
        case 3: rc = ReadEedPoint(b.data(), c.end, &at, pv); break;
        default: rc = ReadEedHandle(b.data(), c.end, &at, hv); break;
        }
        EXPECT_EQ(rc, c.rc);
        // A reader that fails leaves the position where it was, so the caller can try another
        // reader on the same item.
        EXPECT_EQ(at, rc ? c.at : c.after);
        if (rc) continue;
        if (c.reader == 0) {
            EXPECT_EQ(iv, -7);
        }
        if (c.reader == 1) {
            // The value 0x80000001 has its top bit set and must come back as a negative number.
            EXPECT_EQ(iv, INT32_MIN + 1);
        }
        if (c.reader == 2) {
            EXPECT_EQ(dv, 2.5);
        }
        if (c.reader == 3) {
            ExpectPoint(pv, 1, -2, 3, 0);
        }
    }
    // A handle item is its code and eight bytes, so these nine bytes also end exactly at the
    // data's end.
    const unsigned char h[9] = {5, 0, 0, 0, 0, 0, 0, 0x1A, 0x2B};
    size_t at = 0;
    unsigned char hv[8];
    EXPECT_EQ(ReadEedHandle(h, 9, &at, hv), 0);
    EXPECT_EQ(at, 9u);
    EXPECT_EQ(hv[7], 0x2B);
}

// A drawing of one solid insert: "AME_NIL" on the frozen "AME_FRZ" layer,
// or an anonymous "*U1" block; then a LINE.
Drawing SolidDrawingGkDwg(const std::vector<unsigned char>& xdata, bool nil)
{
    // The solid is described by the extended data of the insert; the block is empty and only its
    // name matters. The frozen AME_FRZ layer does not stop it.
    Drawing d;
    d.layers = {{"0", 0, 7}, {"AME_FRZ", 1, 3}};
    d.appids = {"AME_SOL"};
    const std::string name = nil ? "AME_NIL" : "*U1";
    d.blocks.push_back({name, {BlockHead(name, 0, 0, 0), BlockEnd()}});
    Head h;
    h.xdata = xdata;
    h.layer = nil ? 1 : 0;
    InsertSpec s;
    // The move by 10 makes it visible whether the insert's transform reached the record.
    s.at[0] = 10;
    d.entities = {Insert(h, s), Line(Head(), 0, 0, 0, 1, 0, 0)};
    return d;
}

// Each primitive through an insert against its closed form, in its own
// frame, which the insert moves by 10 along x.
TEST(GkDwgAme, PrimitivesThroughInserts)
{
    // The two handles have leading zeros, so the text in the record must be shortened to "ABC" and
    // "2F".
    const unsigned char h0[8] = {0, 0, 0, 0, 0, 0, 0x0A, 0xBC}, h1[8] = {0, 0, 0, 0, 0, 0, 0, 0x2F};
    struct Case {
        const char* name;
        int type;
        fx::AmeItems items;
        int kind;
    };
    // Only the lower four bits of the type choose the primitive; the cone is given extra bits to
    // show it. Negative sizes count by their amount, the sphere uses the first number only, and a
    // cylinder whose radii differ by 1e-9 is made exactly circular.
    const Case cases[] = {
        {"box", 0, fx::AmeItems().Point(-2, 3, 4), GK_EXPORT_BLOCK},
        {"cone", 1 | 0x30, fx::AmeItems().Point(1, 2, -3), GK_EXPORT_FRUSTRUM},
        {"cylinder nearly circular", 2, fx::AmeItems().Point(1, 1 + 1e-9, 2), GK_EXPORT_FRUSTRUM},
        {"elliptic cylinder", 2, fx::AmeItems().Point(1, 1.5, 2), GK_EXPORT_FRUSTRUM},
        {"sphere", 3, fx::AmeItems().Point(5, 9, 9), GK_EXPORT_SPHERE},
        {"torus", 4, fx::AmeItems().Point(3, 1, 9), GK_EXPORT_TORUS},
        {"wedge", 10, fx::AmeItems().Point(-2, 3, 4), GK_EXPORT_WEDGE},
        {"difference", 7, fx::AmeItems().Short(0).Handle(h0).Handle(h1), GK_EXPORT_BOOLEAN},
        {"intersection", 7, fx::AmeItems().Short(1).Handle(h0).Handle(h1), GK_EXPORT_BOOLEAN},
        {"union", 7, fx::AmeItems().Short(2).Handle(h0).Handle(h1), GK_EXPORT_BOOLEAN},
    };
    for (const Case& c : cases) {
        // Both ways of marking a solid insert, by the name AME_NIL or by an anonymous *U block,
        // must give the same record.
        for (bool nil : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (nil ? " AME_NIL" : " *U"));
            Converted run(SolidDrawingGkDwg(fx::AmeSolData(0, c.type, c.items), nil));
            EXPECT_EQ(run.result, 0);
            ASSERT_EQ(run.Kinds(), (std::vector<int>{c.kind, GK_EXPORT_LINE}));
            const GK_Export& r = run.rec.got[0].r;
            const auto& g = r.geometry;
            // The insert's transform; applied to the frames that carry one.
            const double* frame = nullptr;
            switch (c.kind) {
            case GK_EXPORT_BLOCK: {
                // The order of the box's corners is not prescribed here, so the smallest and the
                // largest coordinates are compared.
                double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
                for (const auto& p : g.box.corner)
                    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
                ExpectPoint(lo, 0, 0, 0, 0);
                ExpectPoint(hi, 2, 3, 4, 0);
                frame = g.box.xform[0];
                break;
            }
            case GK_EXPORT_WEDGE: {
                const double want[6][3] = {{0, 0, 0}, {0, 3, 0}, {0, 0, 4}, {2, 0, 0}, {2, 3, 0}, {2, 0, 4}};
                for (int k = 0; k < 6; ++k) ExpectPoint(g.wedge.corner[k], want[k][0], want[k][1], want[k][2], 0);
                frame = g.wedge.xform[0];
                break;
            }
            case GK_EXPORT_FRUSTRUM: {
                const GK_Frustrum& f = g.frustrum;
                frame = f.xform[0];
                if (c.type & 15) {
                    const bool cone = (c.type & 15) == 1;
                    EXPECT_EQ(f.height, cone ? 3 : 2);
                    const double rx = 1, ry = std::string(c.name) == "elliptic cylinder" ? 1.5 : cone ? 2 : 1;
                    EXPECT_EQ(f.rx[1], rx);
                    EXPECT_EQ(f.ry[1], ry);
                    // End 0 is the tip of the cone and has radius 0; end 1 is the base with the
                    // two radii of the description. A cylinder has the same radii at both ends.
                    EXPECT_EQ(f.rx[0], cone ? 0 : rx);
                    EXPECT_EQ(f.ry[0], cone ? 0 : ry);
                }
                break;
            }
            case GK_EXPORT_SPHERE:
                EXPECT_EQ(g.sphere.radius, 5);
                frame = g.sphere.xform[0];
                break;
            case GK_EXPORT_TORUS:
                EXPECT_EQ(g.torus.maj_radius, 3);
                EXPECT_EQ(g.torus.min_radius, 1);
                frame = g.torus.xform[0];
                break;
            case GK_EXPORT_BOOLEAN: {
                // The data numbers difference, intersection and union 0, 1, 2, while the record
                // uses 1, 3, 2. Byte 0 of the items is the code of the short, so byte 1 is its low
                // byte, the number of the operation.
                const int want[3] = {1, 3, 2};
                EXPECT_EQ(g.boolean.operation, want[c.items.b.b[1]]);
                EXPECT_STREQ(g.boolean.handle0, "ABC");
                EXPECT_STREQ(g.boolean.handle1, "2F");
                frame = g.boolean.xform[0];
                break;
            }
            default: break;
            }
            // The transform is read as one run of numbers by rows, so the fourth is the move along
            // x.
            if (frame) {
                EXPECT_EQ(frame[3], 10);  // the frame moved by the insert
            }
        }
    }
}

// Data that cannot make a solid: under "AME_NIL" nothing, the reading goes
// on; under "*U" a header that cannot be read ends the reading, a
// description that fails delivers nothing.
TEST(GkDwgAme, DescriptionsThatFail)
{
    // The last field says whether the failure ends the whole conversion when the insert stands
    // under a *U name. Under AME_NIL it never does.
    struct Case {
        const char* name;
        std::vector<unsigned char> xdata;
        bool ends_under_u;
    };
    auto with = [](int type, const fx::AmeItems& items) { return fx::AmeSolData(0, type, items); };
    std::vector<unsigned char> bare = {1, 0, 0};  // the application item only
    std::vector<unsigned char> header_cut = with(0, fx::AmeItems());
    header_cut.resize(header_cut.size() - 4);  // the type item cut
    // A single missing byte at the end: the header is whole and readable, and only the size of the
    // box is cut.
    std::vector<unsigned char> box_cut = with(0, fx::AmeItems().Point(1, 2, 3));
    box_cut.pop_back();
    const double nan = std::nan("");
    // Three cases fail in the header, the unknown code 11 among them. The others have a valid
    // header and fail later: in their numbers, in a kind that does not exist, or in a shape that
    // has no extent.
    const Case cases[] = {
        {"nothing after the application item", bare, true},
        {"the header cut", header_cut, true},
        {"code 11", with(11, fx::AmeItems().Point(1, 2, 3)), true},
        {"the box's point cut", box_cut, false},
        {"a Boolean operation of 3", with(7, fx::AmeItems().Short(3)), false},
        {"a fillet kind of 2", with(5, fx::AmeItems().Short(2)), false},
        {"a profile of 2 points", with(8, fx::AmeItems().Short(2).Real(1).Real(0).Point(0, 0, 0).Point(1, 0, 0)),
         false},
        {"a profile cut in its points",
         with(8, fx::AmeItems().Short(4).Real(1).Real(0).Point(0, 0, 0).Point(1, 0, 0).Point(1, 1, 0)), false},
        {"a NaN size", with(0, fx::AmeItems().Point(1, nan, 3)), false},
        {"a fillet of radius 0",
         with(5, fx::AmeItems().Short(0).Point(0, 1, 1).Point(0, 0, 0).Point(1, 0, 0).Point(0, 1, 0)), false},
        {"a chamfer with collinear corners",
         with(6, fx::AmeItems().Short(0).Point(1, 1, 0).Point(0, 1, 0).Point(1, 0, 0).Point(0, 1, 0)), false},
    };
    for (const Case& c : cases) {
        for (bool nil : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (nil ? " AME_NIL" : " *U"));
            Converted run(SolidDrawingGkDwg(c.xdata, nil));
            // Where the reading ends, the LINE after the insert is not reached either, so no
            // record is expected at all.
            const bool ends = !nil && c.ends_under_u;
            EXPECT_EQ(run.result, ends ? GK_FAILURE : 0);
            EXPECT_EQ(run.Kinds(), ends ? std::vector<int>{} : std::vector<int>{GK_EXPORT_LINE});
        }
    }
}

// Profiles: counted backwards, walked counter-clockwise within the points,
// ending exactly on the first point.
TEST(GkDwgAme, ProfilesWalkedCounterClockwise)
{
    // Each input point is x, y and a flag. The flag 1 stands on the last point of an arc, and the
    // point before it is one the arc passes through.
    struct Case {
        const char* name;
        std::vector<std::array<double, 3>> points;
        int segments, points_needed;  // the backward count
        std::vector<double> out;      // x, y of each point made
        std::vector<int> arcs;
    };
    // A straight step adds its end point; an arc adds its centre, a point on it and its end. In
    // the first case the arc from (2, 0) through (3, 1) to (2, 2) adds (2, 1), (3, 1) and (2, 2).
    // The clockwise outline gives the same result. The counts are an upper limit: 5 segments and 8
    // points are reserved where 4 and 7 are made.
    const Case cases[] = {
        {"a square with a half-round side",
         {{0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {2, 2, 1}, {0, 2, 0}, {0, 0, 0}},
         5,
         8,
         {0, 0, 2, 0, 2, 1, 3, 1, 2, 2, 0, 2, 0, 0},
         {0, 1, 0, 0}},
        {"the same clockwise",
         {{0, 0, 0}, {0, 2, 0}, {2, 2, 0}, {3, 1, 0}, {2, 0, 1}, {0, 0, 0}},
         5,
         8,
         {0, 0, 2, 0, 2, 1, 3, 1, 2, 2, 0, 2, 0, 0},
         {0, 1, 0, 0}},
        {"every flag 1: two half circles",
         {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {0, 0, 1}},
         3,
         10,
         {0, 0, 0.5, 0.5, 1, 0, 1, 1, 0.5, 0.5, 0, 1, 0, 0},
         {1, 1}},
        {"a flag of 1 on the second point: no arc starts before the first",
         {{0, 0, 0}, {1, 0, 1}, {1, 1, 0}, {0, 0, 0}},
         4,
         7,
         {0, 0, 1, 0, 1, 1, 0, 0},
         {0, 0, 0}},
        {"a repeated point left out",
         {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}},
         5,
         6,
         {0, 0, 1, 0, 0, 1, 0, 0},
         {0, 0, 0}},
        {"an unclosed triangle closed on its first point",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
         3,
         4,
         {0, 0, 1, 0, 0, 0},
         {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.points.size());
        std::vector<double> flat;
        for (const auto& p : c.points) flat.insert(flat.end(), p.begin(), p.end());
        const auto* pts = reinterpret_cast<const double(*)[3]>(flat.data());
        int segs = 0, need = 0;
        // The count comes first and gives the sizes of the two arrays that the build then fills.
        // Both walk the same points, so the count may be too large but must not be too small.
        CountProfileSegments(n, pts, &segs, &need);
        EXPECT_EQ(segs, c.segments);
        EXPECT_EQ(need, c.points_needed);
        // Filled with values that no profile here contains, so a place left unwritten shows in the
        // comparison.
        std::vector<double> out(2 * static_cast<size_t>(need), -99);
        std::vector<unsigned char> arcs(static_cast<size_t>(segs), 9);
        int np = 0, ns = 0;
        ASSERT_EQ(BuildProfileCurve(1e-9, n, pts, need, segs, reinterpret_cast<double(*)[2]>(out.data()), arcs.data(),
                                    &np, &ns),
                  0);
        out.resize(2 * static_cast<size_t>(np));
        ExpectNear(out, c.out, 1e-15);
        EXPECT_EQ(std::vector<int>(arcs.begin(), arcs.begin() + ns), c.arcs);
        // Too little room is refused, never overrun.
        if (np > 1) {
            // With room for one point fewer than needed the build must stop with -3 and not write
            // past the end.
            EXPECT_EQ(BuildProfileCurve(1e-9, n, pts, np - 1, segs, reinterpret_cast<double(*)[2]>(out.data()),
                                        arcs.data(), &np, &ns),
                      -3);
        }
    }
}

// The signed volume (1/3) of the integral of P . (Su x Sv): the whole
// volume for a closed surface, and for a revolution's side too, its caps
// lying in planes through the origin.
double VolumeGkDwg(const Got& g)
{
    GK_NURBSRF s = g.r.geometry.nurbsrf;
    std::vector<double> k0 = g.knot0, k1 = g.knot1, cv = g.cv;
    s.knot[0] = k0.data(), s.knot[1] = k1.data(), s.cv = cv.data();
    // The nodes and weights of the five-point Gauss rule on the range from -1 to 1.
    static const double x[5] = {-0.9061798459386640, -0.5384693101056831, 0, 0.5384693101056831,
                                0.9061798459386640};
    static const double w[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889, 0.4786286704993665,
                                0.2369268850561891};
    double v = 0;
    const int n0 = s.order[0] + s.cv_count[0] - 2, n1 = s.order[1] + s.cv_count[1] - 2;
    // Only the spans between the repeated end knots are integrated. For order 3 and 9 control
    // points there are 10 knots and the spans run from knot 1 to knot 8; empty spans are skipped
    // in the loop.
    for (int i = s.order[0] - 2; i + 1 < n0 - s.order[0] + 2; ++i) {
        const double a0 = k0[i], a1 = k0[i + 1];
        if (a1 <= a0) continue;
        for (int j = s.order[1] - 2; j + 1 < n1 - s.order[1] + 2; ++j) {
            const double b0 = k1[j], b1 = k1[j + 1];
            if (b1 <= b0) continue;
            for (int p = 0; p < 5; ++p)
                for (int q = 0; q < 5; ++q) {
                    double P[3], Su[3], Sv[3];
                    double* out[3] = {P, Su, Sv};
                    // The node is moved from the range -1 to 1 into the current span. The half
                    // length of the span in each direction becomes the factor 0.25 below.
                    const double u = 0.5 * (a0 + a1) + 0.5 * (a1 - a0) * x[p];
                    const double t = 0.5 * (b0 + b1) + 0.5 * (b1 - b0) * x[q];
                    // Asks for the point and its two first derivatives, which come back in this
                    // order.
                    EXPECT_EQ(GK_EvNurbSrf(&s, nullptr, u, t, 1, 0, out), 0);
                    // The cross product of the derivatives. Its direction depends on how the
                    // surface is parametrised, so the sign of the volume does too, and the caller
                    // compares the amount.
                    const double N[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                                         Su[0] * Sv[1] - Su[1] * Sv[0]};
                    v += w[p] * w[q] * 0.25 * (a1 - a0) * (b1 - b0) * (P[0] * N[0] + P[1] * N[1] + P[2] * N[2]) / 3;
                }
        }
    }
    return v;
}

// Extrusions and revolutions through inserts: the slab's outline, and the
// revolved volume against Pappus (area times the centroid's path).
TEST(GkDwgAme, ExtrusionsAndRevolutions)
{
    fx::AmeItems square;  // the unit square x 1..2, y 0..1, clockwise
    square.Short(5).Real(0);
    // The first point is given again at the end. The outline runs clockwise, and the converter has
    // to turn it round.
    const double sq[5][2] = {{1, 0}, {1, 1}, {2, 1}, {2, 0}, {1, 0}};
    for (const auto& p : sq) square.Point(p[0], p[1], 0);
    {
        fx::AmeItems slab;
        // The number of points, then the two numbers that follow it: the height, whose sign is
        // dropped in the record, and the second value, which arrives as it is.
        slab.Short(5).Real(-3).Real(7);
        for (const auto& p : sq) slab.Point(p[0], p[1], 0);
        Converted run(SolidDrawingGkDwg(fx::AmeSolData(0, 8, slab), false));
        ASSERT_EQ(run.Kinds(), (std::vector<int>{GK_EXPORT_SLAB, GK_EXPORT_LINE}));
        const GK_Slab& s = run.rec.got[0].r.geometry.slab;
        EXPECT_EQ(s.height, 3);
        EXPECT_EQ(s.height2, 7);
        EXPECT_EQ(s.segment_count, 4);
        EXPECT_EQ(s.point_count, 5);
        EXPECT_EQ(s.xform[0][3], 10);
    }
    struct Case {
        double degrees, turn;  // d0, the turn it makes
        int u_cvs;
    };
    // An angle of 0 stands for the full turn, like 360. The number of control points round the
    // axis is 1 plus 2 for each quarter.
    const Case cases[] = {{360, 2 * GK_PI, 9}, {0, 2 * GK_PI, 9}, {90, GK_PI / 2, 3}, {180, GK_PI, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        fx::AmeItems rev;
        rev.Short(5).Real(c.degrees);
        for (const auto& p : sq) rev.Point(p[0], p[1], 0);
        Converted run(SolidDrawingGkDwg(fx::AmeSolData(0, 9, rev), true));
        ASSERT_EQ(run.Kinds(), (std::vector<int>{GK_EXPORT_REVOLUTION, GK_EXPORT_LINE}));
        const Got& g = run.rec.got[0];
        EXPECT_EQ(g.r.geometry.nurbsrf.cv_count[0], c.u_cvs);
        // Moved back from the insert's place, every control point lies
        // within the washer's box.
        std::vector<double> cv = g.cv;
        // The control points are stored multiplied by their weights, so taking off a move of 10
        // means subtracting 10 times the weight.
        for (size_t k = 0; k < cv.size(); k += 4) cv[k] -= 10 * cv[k + 3];
        Got at_origin = g;
        at_origin.cv = cv;
        // The square has area 1 and its centroid lies 1.5 from the axis, so a quarter turn gives
        // 1.5 · pi / 2, about 2.36.
        EXPECT_NEAR(std::fabs(VolumeGkDwg(at_origin)), 1.0 * 1.5 * c.turn, 1e-6 * c.turn);  // Pappus
    }
}

// The fillet at theta = pi/2 by its closed form, the refusals of both
// profiles, the chamfer's triangle turned counter-clockwise.
TEST(GkDwgAme, FilletsAndChamfers)
{
    // The description is filled in by hand. For a fillet d[0] is the radius, d[1] the angle
    // between the faces and d[5] the length; A and B are the directions of the two faces.
    AMEPRIM f{};
    f.code = 5;
    f.kind = 0;
    f.d[0] = 1;
    f.d[1] = GK_PI / 2;
    f.d[5] = 4;
    f.A[0] = 2;  // made a unit vector
    f.B[1] = 1;
    GK_Export r{};
    ASSERT_EQ(ExportAMEFillet(&f, &r), 0);
    ASSERT_EQ(r.kind, GK_EXPORT_FILLET);
    {
        const GK_Fillet& out = r.geometry.fillet;
        ExpectPoint(out.start_normal, 1, 0, 0, 0);
        EXPECT_EQ(out.a, 4);
        Got g;
        g.r.kind = GK_EXPORT_NURB;
        g.r.geometry.nurb = out.profile;
        g.knot.assign(out.profile.knot, out.profile.knot + out.profile.order + out.profile.cv_count - 2);
        g.cv.assign(out.profile.cv, out.profile.cv + 4 * out.profile.cv_count);
        double p[3];
        CurvePoint(g, g.knot.front(), p);
        ExpectPoint(p, 0, 1, 0);
        CurvePoint(g, g.knot.back(), p);
        ExpectPoint(p, 1, 0, 0);
        // The middle of the arc lies on the line from the centre (1, 1) towards the corner at the
        // origin, at distance 1 from the centre.
        CurvePoint(g, 0.5 * (g.knot.front() + g.knot.back()), p);
        ExpectPoint(p, 1 - std::sqrt(0.5), 1 - std::sqrt(0.5), 0);
        EXPECT_NEAR(g.knot.back() - g.knot.front(), GK_PI / 2, 1e-12);  // radius 1: length = sweep
    }
    gk_free(r.block);
    struct Refusal {
        int kind;
        double r, theta;
        int rc;
    };
    // Each refusal has its own code: an angle of pi leaves no corner to round, a radius of 0 no
    // arc, an angle of nearly 0 no opening, and kind 2 does not exist.
    const Refusal refusals[] = {{0, 1, GK_PI, -4}, {0, 0, 1, -2}, {1, 1, 1e-9, -3}, {2, 1, 1, -1}};
    for (const Refusal& c : refusals) {
        AMEPRIM bad = f;
        bad.kind = c.kind, bad.d[0] = c.r, bad.d[1] = c.theta;
        GK_Export e{};
        EXPECT_EQ(ExportAMEFillet(&bad, &e), c.rc);
        // A refused description must leave the record as one that holds nothing, so it can be
        // passed on or freed without a special case.
        EXPECT_EQ(e.kind, GK_EXPORT_NOTHING);
        gk_free(e.block);
    }
    // Ends and middles by their closed forms: a straight fillet reversed by
    // a negative length; a revolved one about its offset (2, 0, 0), then
    // twisted a quarter turn about -y there: (x, z) -> (-z, x) about it.
    const double m = 1 - std::sqrt(0.5);
    struct Profile {
        int kind;
        double length, twist;
        double start[3], middle[3], end[3], centre[3];
    };
    // The negative length exchanges the ends of the straight profile. The quarter twist about (2,
    // 0, 0) takes the start (3, 0, 0) to (2, 0, 1) and the end (2, 0, 1) to (1, 0, 0). A twist of
    // a whole turn must give the same as no twist.
    const Profile profiles[] = {
        {0, -4, 0, {1, 0, 0}, {m, m, 0}, {0, 1, 0}, {1, 1, 0}},
        {1, 0, 0, {3, 0, 0}, {2 + m, 0, m}, {2, 0, 1}, {3, 0, 1}},
        {1, 0, GK_PI / 2, {2, 0, 1}, {2 - m, 0, m}, {1, 0, 0}, {1, 0, 1}},
        {1, 0, 2 * GK_PI, {3, 0, 0}, {2 + m, 0, m}, {2, 0, 1}, {3, 0, 1}},
    };
    for (const Profile& c : profiles) {
        SCOPED_TRACE(c.kind * 10 + c.twist);
        AMEPRIM pf = f;
        pf.kind = c.kind;
        pf.d[5] = c.length;
        // This angle is in degrees, unlike the face angle and the twist, which are in radians; the
        // record holds it in radians.
        pf.d[2] = 90;  // a revolved fillet's angle in degrees
        pf.d[3] = 2;   // its offset
        pf.d[4] = c.twist;
        GK_Export e{};
        ASSERT_EQ(ExportAMEFillet(&pf, &e), 0);
        const GK_Fillet& out = e.geometry.fillet;
        if (c.kind == 1) {
            EXPECT_EQ(out.revolve, 1);
            EXPECT_NEAR(out.a, GK_PI / 2, 1e-15);
            ExpectPoint(out.corner, 2, 0, 0, 0);
        }
        Got g;
        g.r.kind = GK_EXPORT_NURB;
        g.r.geometry.nurb = out.profile;
        g.knot.assign(out.profile.knot, out.profile.knot + out.profile.order + out.profile.cv_count - 2);
        g.cv.assign(out.profile.cv, out.profile.cv + 4 * out.profile.cv_count);
        double p[3];
        CurvePoint(g, g.knot.front(), p);
        ExpectPoint(p, c.start[0], c.start[1], c.start[2]);
        CurvePoint(g, 0.5 * (g.knot.front() + g.knot.back()), p);
        ExpectPoint(p, c.middle[0], c.middle[1], c.middle[2]);
        CurvePoint(g, g.knot.back(), p);
        ExpectPoint(p, c.end[0], c.end[1], c.end[2]);
        // The three points above fix the ends and the middle; these samples show that the curve
        // between them is the circle of radius 1 about the expected centre.
        for (int i = 0; i <= 20; ++i) {
            CurvePoint(g, g.knot.front() + (g.knot.back() - g.knot.front()) * i / 20, p);
            EXPECT_NEAR(std::hypot(p[0] - c.centre[0], p[1] - c.centre[1], p[2] - c.centre[2]), 1, 1e-12);
        }
        gk_free(e.block);
    }
    // Beyond a right angle a and b come from the half complement: at 2 pi / 3
    // the tangent points lie r tan(pi / 6) from the edge.
    AMEPRIM wide = f;
    wide.d[1] = 2 * GK_PI / 3;
    GK_Export we{};
    ASSERT_EQ(ExportAMEFillet(&wide, &we), 0);
    {
        const GK_NURB& n = we.geometry.fillet.profile;
        // The faces open by 120 degrees, so half of what is missing to 180 is 30 degrees, and the
        // arc touches each face at tan 30, about 0.577, from the edge.
        const double a = std::tan(GK_PI / 6);
        ExpectPoint(n.cv + 4 * (n.cv_count - 1), a, 0, 0);  // ends on the first face (weight 1)
        ExpectPoint(n.cv, a * std::cos(2 * GK_PI / 3), a * std::sin(2 * GK_PI / 3), 0);
    }
    gk_free(we.block);
    AMEPRIM zero = f;
    // With a direction of length 0 there is no unit vector and no second face, so the call must
    // fail.
    zero.B[1] = 0;
    GK_Export e{};
    EXPECT_LT(ExportAMEFillet(&zero, &e), 0);
    gk_free(e.block);

    // Chamfers: d0 along x, d1 at the angle d3 - d2; clockwise corners
    // are exchanged.
    AMEPRIM c{};
    c.code = 6;
    c.kind = 0;
    // The second point lies at distance 3 and angle -90 degrees, which is (0, -3). Together with
    // (2, 0) that is clockwise about the corner, so the two change places in the record.
    c.d[0] = 2, c.d[1] = 3, c.d[2] = 0, c.d[3] = -GK_PI / 2;
    c.length = 5;
    c.A[2] = 1, c.B[2] = 1;
    GK_Export ch{};
    ASSERT_EQ(ExportAMEChamfer(&c, &ch), 0);
    EXPECT_EQ(ch.kind, GK_EXPORT_CHAMFER);
    EXPECT_EQ(ch.geometry.chamfer.a, 5);
    ExpectPoint(ch.geometry.chamfer.point[1], 0, -3, 0);
    ExpectPoint(ch.geometry.chamfer.point[2], 2, 0, 0);
    c.kind = 1;
    // A revolved chamfer lies in the plane of x and z, with its corner moved out by d[5] = 1: the
    // points are (1, 0, 0), (1 + 2, 0, 0) and (1, 0, 3). The angle d[4] is in degrees.
    c.d[4] = 90, c.d[5] = 1, c.d[2] = 0, c.d[3] = GK_PI / 2;
    ASSERT_EQ(ExportAMEChamfer(&c, &ch), 0);
    EXPECT_NEAR(ch.geometry.chamfer.a, GK_PI / 2, 1e-15);
    EXPECT_EQ(ch.geometry.chamfer.revolve, 1);
    ExpectPoint(ch.geometry.chamfer.point[0], 1, 0, 0);
    ExpectPoint(ch.geometry.chamfer.point[1], 3, 0, 0);
    ExpectPoint(ch.geometry.chamfer.point[2], 1, 0, 3);
    // Counter-clockwise already: kept as given.
    c.d[5] = 10, c.d[1] = 1, c.d[3] = GK_PI / 2, c.d[0] = 1, c.d[2] = GK_PI;
    ASSERT_EQ(ExportAMEChamfer(&c, &ch), 0);
    ExpectPoint(ch.geometry.chamfer.point[1], 10, 0, 1);
    ExpectPoint(ch.geometry.chamfer.point[2], 9, 0, 0);
    c.d[3] = 0, c.d[2] = 0;  // collinear
    // Both points lie in the same direction from the corner, so the triangle has no area. The
    // record, which held a chamfer from the call before, must be emptied as well.
    EXPECT_EQ(ExportAMEChamfer(&c, &ch), GK_ILLEGAL_INPUT);
    EXPECT_EQ(ch.kind, GK_EXPORT_NOTHING);
    c.kind = 3;
    EXPECT_EQ(ExportAMEChamfer(&c, &ch), GK_ILLEGAL_INPUT);
}

// The fuzz seed of built polylines and solids: a bulged wide closed
// polyline with a thickness, a grid, a polyface, a spline frame, and a
// solid insert of every primitive under "AME_NIL" and "*U".
Drawing BuiltSeedDrawingGkDwg()
{
    // Starts from the drawing of one box, which brings the layers, the application and the
    // entities 0 and 1: the solid insert and its LINE.
    Drawing d = SolidDrawingGkDwg(fx::AmeSolData(0, 0, fx::AmeItems().Point(1, 2, 3)), true);
    // The second block, index 1. The inserts below alternate between it and the first one,
    // "AME_NIL".
    d.blocks.push_back({"*U2", {BlockHead("*U2", 0, 0, 0), BlockEnd()}});
    for (int which = 0; which < 3; ++which) {
        // Each of the three drawings holds a polyline and a LINE, so the ribbon becomes entity 2
        // of the list. The cut test below picks it by that number.
        const Drawing p = BuiltPolylineGkDwg(which);
        d.entities.insert(d.entities.end(), p.entities.begin(), p.entities.end());
    }
    fx::PlineHead spline;
    spline.flags = 4 | 1;
    spline.surface_type = 6;
    d.entities.push_back(fx::PolylineSequence(spline, {PV(0, 0, 0, 0, 0, 16), PV(1, 0, 0, 0, 0, 16),
                                                       PV(1, 1, 0, 0, 0, 16), PV(0, 1, 0, 0, 0, 16)}));
    const unsigned char h0[8] = {0, 0, 0, 0, 0, 0, 0, 1}, h1[8] = {0, 0, 0, 0, 0, 0, 0, 2};
    fx::AmeItems profile;
    profile.Short(6).Real(90);
    // The third number is the arc flag: the flag on (2, 2) makes an arc from (2, 0) through (3, 1)
    // to (2, 2). The same outline serves the extrusion and the revolution.
    const double pts[6][3] = {{1, 0, 0}, {2, 0, 0}, {3, 1, 0}, {2, 2, 1}, {1, 2, 0}, {1, 0, 0}};
    for (const auto& p : pts) profile.Point(p[0], p[1], p[2]);
    fx::AmeItems slab;
    slab.Short(6).Real(2).Real(0);
    for (const auto& p : pts) slab.Point(p[0], p[1], p[2]);
    // The first number of each pair is the type of the primitive. The wedge stands last, and the
    // cut test takes the last entity for it.
    const std::vector<std::pair<int, fx::AmeItems>> solids = {
        {1, fx::AmeItems().Point(1, 2, 3)},
        {2, fx::AmeItems().Point(1, 1, 3)},
        {3, fx::AmeItems().Point(2, 0, 0)},
        {4, fx::AmeItems().Point(3, 1, 0)},
        {5, fx::AmeItems().Short(1).Point(1, 1, 90).Point(0.5, 0.3, 0).Point(1, 0, 0).Point(0, 1, 0)},
        {6, fx::AmeItems().Short(0).Point(1, 1, 0).Point(1, 2, 0).Point(0, 0, 1).Point(0, 0, 1)},
        {7, fx::AmeItems().Short(2).Handle(h0).Handle(h1)},
        {8, slab},
        {9, profile},
        {10, fx::AmeItems().Point(1, 2, 3)},
    };
    for (size_t k = 0; k < solids.size(); ++k) {
        Head h;
        h.xdata = fx::AmeSolData(0, solids[k].first, solids[k].second);
        InsertSpec s;
        // Even positions use "AME_NIL" on the frozen layer, odd ones "*U2" on layer 0, so both
        // ways of marking a solid occur several times.
        s.block = k % 2 ? 1 : 0;  // "*U2" or "AME_NIL"
        h.layer = k % 2 ? 0 : 1;
        d.entities.push_back(Insert(h, s));
    }
    return d;
}

TEST(GkDwgAme, TheFuzzSeedOfBuiltPolylinesAndSolids)
{
    ExpectSeedFile("built_AC1009.dwg", BuiltSeedDrawingGkDwg());
    Converted run(BuiltSeedDrawingGkDwg());
    EXPECT_EQ(run.result, 0);
    // The kinds in the order of the entities. The cone and the cylinder are both delivered as a
    // frustum, and each of the first three polylines is followed by its LINE.
    EXPECT_EQ(run.Kinds(),
              (std::vector<int>{GK_EXPORT_BLOCK, GK_EXPORT_LINE, GK_EXPORT_NURBSRF, GK_EXPORT_LINE, GK_EXPORT_NURBSRF,
                                GK_EXPORT_LINE, GK_EXPORT_MESH, GK_EXPORT_LINE, GK_EXPORT_NURB, GK_EXPORT_FRUSTRUM,
                                GK_EXPORT_FRUSTRUM, GK_EXPORT_SPHERE, GK_EXPORT_TORUS, GK_EXPORT_FILLET,
                                GK_EXPORT_CHAMFER, GK_EXPORT_BOOLEAN, GK_EXPORT_SLAB, GK_EXPORT_REVOLUTION,
                                GK_EXPORT_WEDGE}));
}

// A drawing cut at every byte of its entities section, through a bulged
// wide polyline and a solid insert: whatever arrives is what the whole
// drawing delivers first, and nothing leaks.
TEST(GkDwgAme, DrawingsCutThroughPolylinesAndSolids)
{
    Drawing d = BuiltSeedDrawingGkDwg();
    // Kept short: the ribbon and the wedge.
    d.entities = {d.entities[2], d.entities.back()};
    const std::vector<unsigned char> whole = d.Bytes();
    // The uncut drawing gives the reference: each cut may deliver only a beginning of this list.
    const Converted full(d);
    ASSERT_EQ(full.result, 0);
    const std::vector<int> kinds = full.Kinds();
    auto at = [&](int offset) {
        // Reads a 32-bit number, low byte first. The top byte is made unsigned before the shift,
        // as it could otherwise move into the sign bit.
        return static_cast<size_t>(whole[offset] | whole[offset + 1] << 8 | whole[offset + 2] << 16 |
                                   static_cast<uint32_t>(whole[offset + 3]) << 24);
    };
    // The file head holds the start and the end of the entities section; both are read from the
    // file just made, so the test does not depend on the size of the tables.
    const size_t first = at(fx::kEntitiesStartAt), last = at(fx::kEntitiesEndAt);
    ASSERT_LT(first, last);
    const std::string path = std::string(::testing::TempDir()) + "gk_dwg_cut_" + std::to_string(getpid()) + ".dwg";
    int opened = 0;
    // Only the stated end moves, byte by byte; the file keeps its full length. The cuts fall
    // inside record heads, bodies, vertices and extended data alike.
    for (size_t cut = first; cut < last; ++cut) {
        std::vector<unsigned char> bytes = whole;
        // The entities section's end said to lie at the cut.
        for (int k = 0; k < 4; ++k) bytes[fx::kEntitiesEndAt + k] = static_cast<unsigned char>(cut >> (8 * k));
        ASSERT_TRUE(fx::WriteFile(path, bytes));
        DwgContext* ctx = DwgNewContext();
        const int id = DwgOpenFile(ctx, path.c_str());
        // A file may already be refused when it is opened, and that is a valid outcome. The check
        // at the end makes sure that some were opened.
        if (id >= 0) {
            ++opened;
            Recorder rec;
            GK_DwgOptions o{};
            o.callback = Record;
            o.user_data = &rec;
            GK_DwgConverter* c = NewDwgConverter(&o);
            // The return code is not looked at: a cut between two records can look like a shorter
            // drawing, while a cut inside one can be a failure. What must hold either way is
            // checked below.
            ConvertDwgDrawing(c, ctx, id);
            // Also when the data ends in the middle of a polyline, whose coordinate system is
            // still on the stack at that moment.
            EXPECT_EQ(c->xform_count, 0) << cut;
            ASSERT_LE(rec.got.size(), kinds.size()) << cut;
            for (size_t k = 0; k < rec.got.size(); ++k) EXPECT_EQ(rec.got[k].r.kind, kinds[k]) << cut;
            FreeDwgConverter(&c);
        }
        // The context is freed on both ways, also when the file did not open, so that a leak
        // checker sees only leaks of the code under test.
        DwgFreeContext(&ctx);
    }
    std::filesystem::remove(path);
    EXPECT_GT(opened, 0);
}

}  // namespace gk_dwg_test
