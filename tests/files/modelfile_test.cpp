// The native model file in the running program: a rich document written,
// read and written again byte for byte, walked by the independent reader;
// a merge into a document with layers of its own; crafted chunks that the
// reader refuses or skips, every cut of a file, failed allocations in the
// staged read, a full disk.
#include "bront_test_paths.h"
#include "app/app_harness.h"
#include "files/model_fixtures.h"
#include "core/console.h"
#include "core/list.h"
#include "core/undo.h"
#include "document/attribute.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "document/layer.h"
#include "document/mesh.h"
#include "document/object.h"
#include "document/point.h"
#include "document/spotlight.h"
#include "files/modelfile.h"
#include "gk/gk_io.h"
#include "gk/typecode.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "render/bitmapfile.h"
#include "render/dib.h"
#include "view/dlist.h"
#include "view/named.h"
#include "view/navcmds.h"
#include "view/viewport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace modelfile_test {

namespace {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;
using Bytes = std::vector<uint8_t>;

// ------------------------------------------------------------- bytes

using modelfix::FileBytes;
using modelfix::PastComment;
using modelfix::PutFile;

// The bytes go out lowest first by shifting, so the result doesn't depend on the byte order of the
// machine the test runs on: 0x00800001 is appended as 01 00 80 00.
void Le32(Bytes& b, uint32_t v)
{
    for (int k = 0; k < 4; ++k) b.push_back((uint8_t)(v >> (8 * k)));
}

// The bits are copied into an integer and then sent out by shifts, which keeps NaN and infinity
// exactly as given. A cast to an integer would convert the number instead of keeping its bits.
void LeDouble(Bytes& b, double d)
{
    uint64_t bits;
    memcpy(&bits, &d, 8);
    for (int k = 0; k < 8; ++k) b.push_back((uint8_t)(bits >> (8 * k)));
}

// A short chunk is eight bytes in all: the second word is the value itself and no content follows.
// The typecode has to carry GK_IO_VALUE_BIT for a walker to step over it properly; nothing here
// checks that.
Bytes Value(uint32_t typecode, uint32_t value)
{
    Bytes b;
    Le32(b, typecode);
    Le32(b, value);
    return b;
}

// The length word counts the content alone, not the eight bytes of typecode and length. Nested
// chunks therefore have to be built from the inside out: Data(TCODE_LAYER, End()) is 16 bytes long
// and announces 8.
Bytes Data(uint32_t typecode, const Bytes& content)
{
    Bytes b;
    Le32(b, typecode);
    Le32(b, (uint32_t)content.size());
    b.insert(b.end(), content.begin(), content.end());
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

// Closes a container chunk. Rows that leave it out on purpose expect the file to be refused, so a
// new row for a container needs it as the last part of its content.
Bytes End()
{
    return Value(TCODE_END, 0);
}

// The count is passed apart from the text so that a row can make the two disagree. Str("abcd", 5)
// yields eight bytes, a count of 5 and four characters, so a reader trusting the count would run
// one byte past the chunk. No terminator is written.
Bytes Str(const std::string& s, int count)
{
    Bytes b;
    Le32(b, (uint32_t)count);
    b.insert(b.end(), s.begin(), s.end());
    return b;
}

Bytes Doubles(std::initializer_list<double> v)
{
    Bytes b;
    for (double d : v) LeDouble(b, d);
    return b;
}

// The file start and comment of our writer.
Bytes FileStart()
{
    // The header goes through the real writer, so crafted files start as saved ones do. The stream
    // is flushed and rewound before it is read back, and a tmpfile vanishes when it is closed, so
    // nothing is left on disk.
    FILE* f = tmpfile();
    EXPECT_EQ(GK_IO_WriteFileHeader(0, "Brontivane 1.0", nullptr, 1, f), GK_SUCCESS);
    fflush(f);
    Bytes b;
    rewind(f);
    int c;
    while ((c = fgetc(f)) != EOF) b.push_back((uint8_t)c);
    fclose(f);
    return b;
}

// ------------------------------------------------------------- kernel fixtures

using modelfix::GiveRenderMesh;
using modelfix::Plane;

// Builds a face over the whole domain of the surface, with the natural boundary as its outer loop.
// Passing an earlier face as after chains the new one behind it, which is how TwoFaceShell can
// hand just its first face to the shell.
KV_FACE* NaturalFace(KV_SURFACE* srf, KV_FACE* after = nullptr)
{
    return kv_bld_face(nullptr, after, nullptr, srf, 0, 0, kv_srf_natural_bnd(srf, 1));
}

// Two unit squares side by side sharing the edge u = 1, twinned.
KV_SHELL* TwoFaceShell()
{
    KV_FACE* a = NaturalFace(Plane(0, 1, 0, 1));
    KV_FACE* b = NaturalFace(Plane(1, 2, 0, 1), a);
    // Going round a natural boundary from its first side, one step leads to the side at the
    // largest u and three steps to the side at the smallest. For a over 0 to 1 and b over 1 to 2,
    // both land on u = 1.
    KV_TEDGE* ea = a->ob->te0->next;
    KV_TEDGE* eb = b->ob->te0->next->next->next;
    // The two trimming edges are to share one edge, the one that ea holds. The edge of eb is
    // deleted before the twin pointers are set, so the joined pair doesn't keep two edges for the
    // same side.
    kv_delete(&eb->edge);
    ea->twin = eb;
    eb->twin = ea;
    return kv_bld_shell(nullptr, nullptr, nullptr, 0, a);
}

// ------------------------------------------------------------- the document

struct Snapshot {
    // A cheap fingerprint of the document: counts, the current layer and the layer names in order.
    // Equal snapshots don't prove equal geometry, colours or object order; tests that care about
    // those compare saved bytes or walk the object list.
    int objects, layers, cplanes, views, viewports, current;
    std::string names;
    bool operator==(const Snapshot& o) const
    {
        return objects == o.objects && layers == o.layers && cplanes == o.cplanes &&
               views == o.views && viewports == o.viewports && current == o.current &&
               names == o.names;
    }
};

Snapshot Snap()
{
    // The braces zero the counts, which the loop below relies on when it adds to objects. Each
    // name is followed by a comma, so layers "ab" and "c" don't read the same as "a" and "bc".
    Snapshot s{};
    for (HEADER* h = FirstHeader; h; h = h->next) ++s.objects;
    s.layers = LayerCount();
    for (int i = 0; i < LayerCount(); ++i) s.names += std::string(GetLayer(i)->name) + ",";
    s.cplanes = NamedCplaneList.count;
    s.views = NamedViewList.count;
    s.viewports = CountViewports();
    s.current = CurrentLayer;
    return s;
}

// The fixture runs the tests inside the started application. Its helpers are meant to be used in
// turn: BuildRich fills the document, WriteModelFile saves it, Empty clears it, and a read or a
// staged commit fills it again for comparison.
class ModelFile : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // A fatal failure in the base set-up returns from that function alone, so it is asked for
        // here; going on would run the message loop of an application that never came up.
        if (HasFatalFailure()) return;
        RunUntilIdle();
        ConstParamDensity = 1;
        dir_ = Folder() + "/";
    }
    std::string Path(const char* name) const { return dir_ + name; }

    // What Open does before committing a file.
    void Empty()
    {
        // Objects and viewports go first and the message loop runs dry before the tables they
        // refer to are freed. CurrentLayer returns to 0 since it is an index into the freed list.
        // No layer is left afterwards, so tests that need one call NewLayer("Default") themselves.
        FreeAllObjects();
        DestroyAllViewports();
        RunUntilIdle();
        FreeList(&LayerList);
        CurrentLayer = 0;
        FreeNamedLists();
        InitNamedLists();
    }

    // Layer, colour and shine are set before the object is hooked into the document. The shine of
    // 40 is a fixed mark that the round-trip test looks for after reading. A null return is
    // already recorded as a failure, and callers that go on to use the header have to check it.
    HEADER* AddKv(KV_OB* ob, int layer, uint8_t r, uint8_t g, uint8_t b)
    {
        HEADER* h = NewKvObject(ob);
        EXPECT_NE(h, nullptr);
        if (!h) return nullptr;
        h->layer = layer;
        h->red = r, h->green = g, h->blue = b, h->shine = 40;
        HookupObject(h);
        return h;
    }

    // Layers (one hidden, one frozen with its third flag off), named planes
    // and views, four viewports (one with a trace picture), kernel curves,
    // faces and shells (one with a render mesh and map names), a mesh,
    // points with user data and spotlights.
    void BuildRich()
    {
        // The indices below count on exactly one layer being there beforehand, so that Wires
        // becomes 1, Hidden 2 and Frozen 3. A test that has called Empty must add a layer before
        // calling this.
        NewLayer("Wires");
        NewLayer("Hidden");
        NewLayer("Frozen");
        GetLayer(1)->red = 200, GetLayer(1)->green = 10, GetLayer(1)->blue = 7;
        GetLayer(2)->on = 0;
        GetLayer(3)->thawed = 0, GetLayer(3)->flag3 = 0;
        CurrentLayer = 1;

        NAMEDCPLANE c{};
        c.name = (char*)"Tilted";
        c.cplane = CPLANE{{1, 2, 3}, {0, 1, 0}, {0, 0, 1}};
        c.gridspacing = 2.5, c.gridlines = 12, c.thickfreq = 4;
        AppendNamedCplane(&c);
        c.name = (char*)"Base";
        c.cplane = CPLANE{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        AppendNamedCplane(&c);
        NAMEDVIEW v{};
        v.name = (char*)"Corner";
        // This camera is the one the Python check in the round-trip test decodes: two ints, three
        // doubles and five doubles, 8 + 24 + 40 = 72 bytes. Changing the 2, the 1, the first 1 of
        // the target or the 0.3 means changing the expected line there.
        v.view = VIEWREC{2, 1, {1, 1, 1}, 0.3, 0.7, 0.1, 0.2, 40};
        v.cplane = c.cplane;
        v.gridspacing = 1, v.gridlines = 10, v.thickfreq = 5;
        v.showgrid = 1, v.showaxes = 0, v.showicon = 1;
        AppendNamedView(&v);

        Create4Viewports();
        RunUntilIdle();
        VIEWPORT* vp = FirstViewport;
        vp->snapsize = 0.125;
        // A trace chunk holds a rectangle and a file name, not pixels, so the picture has to exist
        // on disk for a read to bring it back. It is saved with 24 bits while the viewport holds
        // 8, and the round-trip test expects 8 again after reading.
        const std::string bmp = Path("trace.bmp");
        DIB* colour = CreateDIB(8, 6, 24);
        ASSERT_NE(colour, nullptr);
        FillDIB(colour, 90, 120, 30);
        ASSERT_EQ(SaveBitmapFile(colour, bmp.c_str()), 1);
        free(colour);
        vp->tracebitmap = CreateDIB(8, 6, 8);
        vp->tracerows = DIBRowTable(vp->tracebitmap);
        vp->traceplace = TRACEPLACE{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 8, 6};
        snprintf(vp->tracefile, sizeof vp->tracefile, "%s", bmp.c_str());

        const double a[3] = {0, 0, 0}, b[3] = {3, 1, 2};
        AddKv(reinterpret_cast<KV_OB*>(kv_crv_line(a, b, 3)), 1, 255, 0, 0);
        HEADER* face = AddKv(reinterpret_cast<KV_OB*>(NaturalFace(Plane(0, 2, 0, 1))), 0, 1, 2, 3);
        ASSERT_NE(face, nullptr);
        GiveRenderMesh(face);
        face->texture = strdup("wood.bmp");
        face->bump = strdup("bumps.bmp");
        face->transparency = 3;
        AddKv(reinterpret_cast<KV_OB*>(TwoFaceShell()), 3, 9, 9, 9);

        MESHOBJ* mesh = modelfix::SmallMesh();
        ASSERT_NE(mesh, nullptr);
        mesh->header.layer = 1;
        HookupObject(&mesh->header);

        for (int i = 0; i < 2; ++i) {
            const double p[3] = {1.0 + i, -2.0, 0.5};
            HEADER* pt = NewPointObject(p);
            ASSERT_NE(pt, nullptr);
            pt->layer = i;
            SetTextAttribute(pt, kAnnotateDot, i ? "second" : "first");
            ATTRIBUTE* at = AddAttribute(pt, "Blob");
            at->value = malloc(3);
            // The first byte is zero on purpose: anything that handled this value as a C string
            // would take it for empty and lose all three bytes. It has to be carried by its size.
            memcpy(at->value, "\0\1\2", 3);
            at->size = 3;
            HookupObject(pt);
        }
        CYLINDERREC cone{};
        // The first axis has length 1, since 0.5 + 0.5 = 1, and is perpendicular to the second, so
        // the frame is a proper one though tilted. An untilted frame would hide a mix-up of axes.
        cone.circle.frame = CPLANE{{1, -1, 0.5}, {M_SQRT1_2, 0, M_SQRT1_2}, {0, 1, 0}};
        cone.circle.radius = 2;
        cone.height = 4;
        for (int i = 0; i < 2; ++i) {
            HEADER* s = NewSpotlightObject(&cone);
            ASSERT_NE(s, nullptr);
            SpotlightOf(s)->hotspot = 0.25 + i;
            // The first light goes to layer 2, which is switched off, and the second to layer 1.
            // The two hotspots, 0.25 and 1.25, differ as well, so neither light can stand in for
            // the other.
            s->layer = 2 - i;
            s->red = 10, s->green = 20, s->blue = 30, s->shine = 77;
            HookupObject(s);
        }
        for (HEADER* h = FirstHeader; h; h = h->next) RegenObject(h);
    }

    // Ends in a slash, so Path and the tests can simply append a name to it.
    std::string dir_;
};

int CountClass(int index)
{
    int n = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) n += h->class_index == index;
    return n;
}

// ------------------------------------------------------------- round trips

TEST_F(ModelFile, TwoRoundTripsGiveTheSameBytesAndTheWalkerReadsThem)
{
    // A read puts objects and viewports in reverse order, so one trip gives a file of the same
    // size with other bytes, and a second trip restores the order. Comparing A with C therefore
    // tests that nothing was lost or altered twice over, while A against B shows that the reversal
    // is really there.
    BuildRich();
    // An ASSERT that fails inside BuildRich leaves BuildRich, not the test. Without this check the
    // test would go on with a half-built document and report misleading failures further down.
    if (HasFatalFailure()) return;
    const Snapshot before = Snap();
    const std::string a = Path("a.3dm"), b = Path("b.3dm"), c = Path("c.3dm");
    ASSERT_EQ(WriteModelFile(a.c_str(), 0), 1);
    Empty();
    ASSERT_EQ(ReadModelFile(a.c_str(), 0), 1);
    // The reversal doesn't disturb this comparison, because a snapshot counts objects and
    // viewports without regard to their order; the layer names, which do keep their order, are
    // compared as they stand.
    EXPECT_TRUE(Snap() == before);
    ASSERT_EQ(WriteModelFile(b.c_str(), 0), 1);
    Empty();
    ASSERT_EQ(ReadModelFile(b.c_str(), 0), 1);
    ASSERT_EQ(WriteModelFile(c.c_str(), 0), 1);
    const Bytes A = FileBytes(a), B = FileBytes(b), C = FileBytes(c);
    // The fuzz target's seeds are files of this writer: set BRONT_SEED_DIR
    // to have them written again.
    if (const char* seeds = getenv("BRONT_SEED_DIR")) {
        PutFile(std::string(seeds) + "/rich.3dm", A);
        PutFile(std::string(seeds) + "/rich_reversed.3dm", B);
    }
    ASSERT_GT(A.size(), 2000u);
    EXPECT_EQ(A.size(), B.size());
    EXPECT_NE(Bytes(A.begin() + PastComment(A), A.end()),
              Bytes(B.begin() + PastComment(B), B.end()))
        << "a read reverses objects and viewports";
    EXPECT_TRUE(Bytes(A.begin() + PastComment(A), A.end()) ==
                Bytes(C.begin() + PastComment(C), C.end()));

    // What came back: every class, the layer flags, the trace picture, the
    // render mesh, the names.
    EXPECT_EQ(CountClass(KvObjectClassIndex()), 3);
    EXPECT_EQ(CountClass(MeshClassIndex), 1);
    EXPECT_EQ(CountClass(PointClassIndex), 2);
    EXPECT_EQ(CountClass(SpotlightClassIndex), 2);
    EXPECT_EQ(CurrentLayer, 1);
    EXPECT_EQ(GetLayer(2)->on, 0);
    EXPECT_EQ(GetLayer(3)->thawed, 0);
    EXPECT_EQ(GetLayer(3)->flag3, 0);
    EXPECT_EQ(GetLayer(1)->red, 200);
    int traced = 0;
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next)
        if (vp->tracebitmap) {
            ++traced;
            EXPECT_EQ(DIBBitCount(vp->tracebitmap), 8);
            EXPECT_EQ(DIBWidth(vp->tracebitmap), 8);
        }
    EXPECT_EQ(traced, 1);
    bool textured = false;
    // Of the objects in BuildRich the single face alone has a texture, so its other fields can be
    // checked here without searching by identity. The flag afterwards makes sure that the body ran
    // at all; with no texture read back the loop would pass silently.
    for (HEADER* h = FirstHeader; h; h = h->next)
        if (h->texture) {
            textured = true;
            EXPECT_STREQ(h->texture, "wood.bmp");
            EXPECT_STREQ(h->bump, "bumps.bmp");
            EXPECT_EQ(h->transparency, 3);
            EXPECT_EQ(h->shine, 40);
            EXPECT_EQ(reinterpret_cast<KVOBJHEADER*>(h)->meshfacecount, 2);
        }
    EXPECT_TRUE(textured);
    // Opened lights draw their 34 segments in every viewport.
    for (HEADER* h = FirstHeader; h; h = h->next) {
        // One of the two lights sits on the layer that is switched off and is passed over. For a
        // visible light the number of display lists has to match the number of viewports, which
        // catches a viewport that was left without its drawing.
        if (h->class_index != SpotlightClassIndex || !IsObjectVisible(h)) continue;
        int lists = 0;
        for (DLIST* l = SpotlightOf(h)->dlists; l; l = l->next, ++lists) EXPECT_EQ(l->numlines, 34);
        EXPECT_EQ(lists, CountViewports());
    }

    // The independent reader walks it; struct decodes a viewport's camera.
    std::string cmd = "/usr/bin/python3 " BRONT_SOURCE_DIR "/tests/gk/chunk_tree.py " + a + " > " +
                      Path("walk.txt");
    // The walker's output goes to a file so that it can be searched afterwards. When the script
    // fails, the message shows the last 400 characters, which is where the walk stopped.
    const int walked = system(cmd.c_str());
    const Bytes walk = FileBytes(Path("walk.txt"));
    const std::string tree(walk.begin(), walk.end());
    EXPECT_EQ(walked, 0) << tree.substr(tree.size() > 400 ? tree.size() - 400 : 0);
    EXPECT_NE(tree.find("0 00800001 "), std::string::npos);  // a light at the top
    // The script finds the first match of the camera tag, reads the length behind it and unpacks
    // the content as two ints and eight doubles. It prints the length, both ints, the first target
    // coordinate and the first double after the target, p[5], which is 0.3 here.
    const std::string py = "import struct,sys\n"
                           "d=open(sys.argv[1],'rb').read()\n"
                           "i=d.find(struct.pack('<I',0x02000002))\n"
                           "n=struct.unpack_from('<i',d,i+4)[0]\n"
                           "p=struct.unpack_from('<ii3d5d',d,i+8)\n"
                           "print(n,p[0],p[1],p[2],p[5])\n";
    PutFile(Path("cam.py"), Bytes(py.begin(), py.end()));
    cmd = "/usr/bin/python3 " + Path("cam.py") + " " + a + " > " + Path("cam.txt");
    ASSERT_EQ(system(cmd.c_str()), 0);
    const Bytes out = FileBytes(Path("cam.txt"));
    // The first camera is the named view's: 72 bytes, perspective, valid.
    EXPECT_EQ(std::string(out.begin(), out.end()), "72 2 1 1.0 0.3\n");
}

// The bytes the writer makes, past the comment (which carries the time),
// as the writer made them before saving went through memory: hashes of
// the rich model (its trace path made fixed) and of the files the seeds
// open to.  Set BRONT_PRINT_SAVE_HASHES to see the hashes of this build.
TEST_F(ModelFile, SavedBytesAreTheEarlierWritersBytes)
{
    // Each byte is mixed in by xor and then a multiplication that wraps at 64 bits, so both the
    // values and their order count. Bytes up to the end of the comment are left out, as they
    // differ from one save to the next.
    auto hash = [](const Bytes& b) {
        uint64_t h = 1469598103934665603ull;  // FNV-1a
        for (size_t i = PastComment(b); i < b.size(); ++i) h = (h ^ b[i]) * 1099511628211ull;
        return h;
    };
    struct Model {
        const char* seed;  // null: the rich model
        uint64_t hash;
    };
    const Model models[] = {
        {nullptr, 0x481c1d492a76f021ull},
        {"rich.3dm", 0xd21bdca9eead0227ull},
        {"rich_reversed.3dm", 0x44d30cf70ef60dc9ull},
        {"start_only.3dm", 0x526ebb380301d126ull},
    };
    const std::string out = Path("saved.3dm");
    for (const Model& m : models) {
        Empty();
        if (!m.seed) {
            // The rich model needs one layer in place before BuildRich for its indices to fit. The
            // seed files get none, since a layer added here would be saved along with theirs and
            // change the hash.
            NewLayer("Default");
            BuildRich();
            if (HasFatalFailure()) return;
            // BuildRich stores a path inside the test's own folder. That path would be saved in
            // the viewport's trace chunk and tie the hash to the folder, so a bare name replaces
            // it.
            snprintf(FirstViewport->tracefile, sizeof FirstViewport->tracefile, "trace.bmp");
        } else {
            const std::string seed = std::string(BRONT_SOURCE_DIR "/fuzz/corpus/modelfile/") + m.seed;
            ReadModelFile(seed.c_str(), 0);
        }
        ASSERT_EQ(WriteModelFile(out.c_str(), 0), 1);
        const uint64_t h = hash(FileBytes(out));
        // Printed ahead of the comparison, and the comparison only records a mismatch, so a single
        // run can list the new hashes of several models even when the first one already differs.
        if (getenv("BRONT_PRINT_SAVE_HASHES"))
            printf("%s 0x%016llxull\n", m.seed ? m.seed : "rich", (unsigned long long)h);
        EXPECT_EQ(h, m.hash) << (m.seed ? m.seed : "rich");
    }
}

// Three objects are flagged, two points and the mesh, but the mesh also shows its points and so is
// not written: two objects come back. The selection applies to objects alone, so layers, named
// views, named planes and viewports are expected in full.
TEST_F(ModelFile, SelectedOnlyWritesChosenObjectsButEveryTable)
{
    BuildRich();
    if (HasFatalFailure()) return;
    int i = 0;
    for (HEADER* h = FirstHeader; h; h = h->next, ++i)
        if (h->class_index == PointClassIndex || h->class_index == MeshClassIndex)
            h->flags |= kHeaderSelected;
    // A selected mesh showing its points stays out.
    for (HEADER* h = FirstHeader; h; h = h->next)
        if (h->class_index == MeshClassIndex) ObjectPointsOn(h);
    // Taken after the flags are set and before saving. Its object count is deliberately not
    // compared below, because the file holds fewer objects than the document did.
    const Snapshot tables = Snap();
    const std::string a = Path("sel.3dm");
    ASSERT_EQ(WriteModelFile(a.c_str(), 1), 1);
    Empty();
    ASSERT_EQ(ReadModelFile(a.c_str(), 0), 1);
    EXPECT_EQ(CountClass(PointClassIndex), 2);
    EXPECT_EQ(CountClass(MeshClassIndex), 0);
    EXPECT_EQ(CountClass(SpotlightClassIndex), 0);
    const Snapshot now = Snap();
    EXPECT_EQ(now.layers, tables.layers);
    EXPECT_EQ(now.views, tables.views);
    EXPECT_EQ(now.cplanes, tables.cplanes);
    EXPECT_EQ(now.viewports, tables.viewports);
    // Point attributes come back reversed.
    for (HEADER* h = FirstHeader; h; h = h->next) {
        ASSERT_NE(h->attributes, nullptr);
        EXPECT_STREQ(h->attributes->name, kAnnotateDot);
    }
}

TEST_F(ModelFile, MergeOffsetsLayersSkipsViewportsAndAppendsNamedEntries)
{
    BuildRich();
    if (HasFatalFailure()) return;
    const std::string a = Path("m.3dm");
    ASSERT_EQ(WriteModelFile(a.c_str(), 0), 1);
    std::vector<int> layers;
    // The layers are noted in list order before the document is emptied, as the merged objects
    // have to be checked against them with the reversal and the offset taken into account.
    for (HEADER* h = FirstHeader; h; h = h->next) layers.push_back(h->layer);
    Empty();
    // Three layers of our own, current layer 2, one named view of the
    // same name as the file's.
    NewLayer("Default");
    NewLayer("Parts");
    NewLayer("More");
    CurrentLayer = 2;
    NAMEDVIEW v{};
    v.name = (char*)"Corner";
    AppendNamedView(&v);
    CreateDefaultViewports();
    RunUntilIdle();
    const int viewports = CountViewports();
    MergingFile = 1;
    // A failed EXPECT lets the test run on, so MergingFile is put back to 0 either way. An ASSERT
    // here would leave the flag set for whatever runs next in the same process.
    EXPECT_EQ(ReadModelFile(a.c_str(), 1), 1);
    MergingFile = 0;
    // Outside a command the created list is never committed.
    FreeList(&UndoRecord.Activedata);
    EXPECT_EQ(CountViewports(), viewports);
    EXPECT_EQ(CurrentLayer, 2);
    // Three layers of the document plus four of the file. The file's layers are appended even
    // where a name is taken already, so index 3 is the file's own "Default", and CurrentLayer
    // stays at 2 rather than taking the file's 1.
    EXPECT_EQ(LayerCount(), 7);
    EXPECT_STREQ(GetLayer(3)->name, "Default");
    // Both entries are called "Corner": a merge appends a named view without replacing the one of
    // the same name.
    EXPECT_EQ(NamedViewList.count, 2);
    EXPECT_EQ(NamedCplaneList.count, 2);
    std::vector<int> merged;
    for (HEADER* h = FirstHeader; h; h = h->next) merged.push_back(h->layer);
    ASSERT_EQ(merged.size(), layers.size());
    // Undoes the reversal and adds the offset of three. With eight objects, merged[0] is compared
    // with layers[7] + 3, so an object saved on layer 1 has to arrive on layer 4.
    for (size_t i = 0; i < layers.size(); ++i)
        EXPECT_EQ(merged[i], layers[layers.size() - 1 - i] + 3) << i;
}

// A file staged while the document is full opens as when it is empty: the
// same objects in the same order, on the same layers, with the same
// colours and geometry (the saved bytes), and a merge beside other
// objects brings them all in front of those, in that order, each once in
// the undo record.
TEST_F(ModelFile, StagingBesideAFullDocumentOpensWhatAnEmptyOneOpens)
{
    NewLayer("Default");
    NewLayer("Wires");
    NewLayer("Parts");
    const int n = 300;
    for (int i = 0; i < n; ++i) {
        const double a[3] = {0.5 * i, 1.0 * (i % 7), 0}, b[3] = {0.5 * i + 1, 2, 0.25 * (i % 5)};
        // Red and green wrap at 256, so objects 0 and 256 share their colour, but 256 % 3 is 1 and
        // puts them on different layers. Layer, red and green together thus tell the 300 objects
        // apart, which the order check at the end needs.
        HEADER* h = AddKv(reinterpret_cast<KV_OB*>(kv_crv_line(a, b, 3)), i % 3, (uint8_t)i,
                          (uint8_t)(3 * i), 7);
        ASSERT_NE(h, nullptr);
    }
    const std::string a = Path("a.3dm"), e = Path("e.3dm"), f = Path("f.3dm");
    ASSERT_EQ(WriteModelFile(a.c_str(), 0), 1);

    // Staged beside the empty document and beside the full one (the file's
    // objects are still there), committed into an empty one.
    auto open = [&](bool full, const std::string& out) {
        if (!full) Empty();
        MODELSTAGE* stage = nullptr;
        // The stage is built while the old objects may still be there, and it has to outlive the
        // Empty that follows: nothing it holds may point into the document that is being freed.
        EXPECT_EQ(StageModelFile(a.c_str(), 0, &stage), 1);
        Empty();
        CommitModelStage(stage);
        RunUntilIdle();
        EXPECT_EQ(WriteModelFile(out.c_str(), 0), 1);
        return Snap();
    };
    // The order of the two calls matters. The first needs the 300 objects made above to be still
    // in the document; the second empties it on its own account and leaves it filled from the
    // file, ready for the merge below.
    const Snapshot full = open(true, f);
    const Snapshot empty = open(false, e);
    EXPECT_EQ(full.objects, n);
    EXPECT_TRUE(full == empty);
    const Bytes fb = FileBytes(f), eb = FileBytes(e);
    ASSERT_GT(fb.size(), 40u);
    EXPECT_TRUE(Bytes(fb.begin() + (long)PastComment(fb), fb.end()) ==
                Bytes(eb.begin() + (long)PastComment(eb), eb.end()));

    // Merged into the document it already fills: the file's objects in
    // front, in the order of the open, then the old ones untouched.
    std::vector<HEADER*> before;
    // The document now holds what the last open made of the same file, so its order is the order a
    // fresh read gives. That is why the merged objects can be compared with these entries
    // directly, without turning the list round.
    std::vector<std::vector<int>> order;
    for (HEADER* h = FirstHeader; h; h = h->next) {
        before.push_back(h);
        order.push_back({h->class_index, h->layer, h->red, h->green});
    }
    const int l0 = LayerCount();
    MergingFile = 1;
    EXPECT_EQ(ReadModelFile(a.c_str(), 1), 1);
    MergingFile = 0;
    // The count is read before the list is freed. One undo entry for each created object gives
    // 300; an object recorded twice or not at all would show here.
    const int created = UndoRecord.Activedata.count;
    FreeList(&UndoRecord.Activedata);
    EXPECT_EQ(created, n);
    std::vector<HEADER*> after;
    for (HEADER* h = FirstHeader; h; h = h->next) after.push_back(h);
    ASSERT_EQ(after.size(), 2u * n);
    for (int i = 0; i < n; ++i) {
        // The new objects take places 0 to 299 and are compared by value, with the three layers
        // already present taken off their index. Places 300 to 599 are compared by pointer, which
        // shows that the old objects are the very same ones in the same order.
        const HEADER* h = after[i];
        EXPECT_EQ((std::vector<int>{h->class_index, h->layer - l0, h->red, h->green}),
                  order[i])
            << i;
        EXPECT_EQ(after[n + i], before[i]) << i;
    }
}

// ------------------------------------------------------------- damage

// A file of the start and these chunks, read into the document.
struct Crafted {
    const char* what;
    Bytes chunks;
    int result;                   // of ReadModelFile
    const char* message;          // printed, or null
    std::function<void()> check;  // on the document after a good read
};

TEST_F(ModelFile, CraftedChunksAreReadWholeOrRefusedAndNeverReadPast)
{
    // Nine doubles of frame and one of spacing make 80 bytes, and two ints bring it to 88, the
    // length a grid chunk needs. The first int is the 10 that the row for the accepted grid looks
    // for.
    Bytes grid88 = Doubles({0, 0, 0, 1, 0, 0, 0, 1, 0, 1});
    Le32(grid88, 10);
    Le32(grid88, 5);
    // Twelve doubles, 96 bytes: origin, two axes, radius, height and hotspot. The row of 95 bytes
    // drops the last byte of the hotspot, so the block is one byte short of complete.
    const Bytes light = Doubles({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 2, 0.5});
    Bytes nanlight = light;
    const double nan = std::nan("");
    // Overwrites the double at index 4, the second component of the first axis, and leaves the
    // length alone, so that row can fail on the number itself and not on the size.
    memcpy(nanlight.data() + 8 * 4, &nan, 8);
    // Both axes point along x, as (1, 0, 0) and (2, 0, 0). Their cross product is zero, so no
    // direction for the light can be derived although each number is finite.
    Bytes flatlight = Doubles({0, 0, 0, 1, 0, 0, 2, 0, 0, 1, 2, 0.5});
    const Bytes point = Doubles({1, 2, 3});
    // Writes the two counts and then the bytes, without checking that they agree. A row such as -1
    // and 5 over four bytes adds up correctly, so a check of the sum alone would accept it; the
    // counts have to be tested for sign as well.
    auto user = [](int k, int s, const std::string& rest) {
        Bytes b;
        Le32(b, (uint32_t)k);
        Le32(b, (uint32_t)s);
        b.insert(b.end(), rest.begin(), rest.end());
        return Data(TCODE_USER_DATA, b);
    };
    // Each row is read into a document that already has the layer "Default". A layer from the file
    // therefore lands at index 1, and a file with one layer gives a count of 2.
    const std::vector<Crafted> cases = {
        {"a layer flag of 5 reads 1, of 0 stays 0; no colour is black",
         Data(TCODE_LAYER, Cat({Data(TCODE_LAYER_NAME, Str("L", 1)), Value(TCODE_LAYER_VISIBLE, 5),
                                Value(TCODE_LAYER_PICKABLE, 0), End()})),
         1, nullptr,
         [] {
             ASSERT_EQ(LayerCount(), 2);
             EXPECT_EQ(GetLayer(1)->on, 1);
             EXPECT_EQ(GetLayer(1)->thawed, 0);
             EXPECT_EQ(GetLayer(1)->red + GetLayer(1)->green + GetLayer(1)->blue, 0);
         }},
        {"a negative layer flag reads 1",
         Data(TCODE_LAYER, Cat({Value(TCODE_LAYER_VISIBLE, (uint32_t)-2),
                                Value(TCODE_LAYER_FLAG_3, 0xFFFFFFFFu), End()})),
         1, nullptr,
         [] {
             ASSERT_EQ(LayerCount(), 2);
             EXPECT_EQ(GetLayer(1)->on, 1);
             EXPECT_EQ(GetLayer(1)->flag3, 1);
         }},
        {"a layer name count 1 past its chunk is damage",
         Data(TCODE_LAYER, Cat({Data(TCODE_LAYER_NAME, Str("abcd", 5)), End()})), 0, nullptr,
         nullptr},
        {"a layer name count 4 past its chunk is damage",
         Data(TCODE_LAYER, Cat({Data(TCODE_LAYER_NAME, Str("abcd", 8)), End()})), 0, nullptr,
         nullptr},
        {"an object on the layer one past the file's table goes to its first layer",
         Cat({Data(TCODE_LAYER, End()), Data(TCODE_LAYER, End()),
              Data(TCODE_POINT, Cat({point, Value(TCODE_LAYER_INDEX, 2), End()}))}),
         1, nullptr,
         [] {
             ASSERT_EQ(LayerCount(), 3);
             ASSERT_NE(FirstHeader, nullptr);
             // The file has layers 0 and 1 and the point names 2. It falls back to the file's
             // first layer, which is index 1 in the document behind "Default".
             EXPECT_EQ(FirstHeader->layer, 1);
         }},
        {"a layer name count beyond its chunk is damage",
         Data(TCODE_LAYER, Cat({Data(TCODE_LAYER_NAME, Str("LongName", 900)), End()})), 0, nullptr,
         nullptr},
        {"a named plane's name count beyond its chunk is damage",
         Data(TCODE_CPLANE_ENTRY, Cat({Data(TCODE_VIEW_NAME, Str("ab", 9)), End()})), 0, nullptr,
         nullptr},
        {"a viewport title of 300 characters is cut to 199",
         Data(TCODE_VIEWPORT,
              Cat({Data(TCODE_VIEW_NAME, Str(std::string(300, 't'), 300)), End()})),
         1, nullptr,
         [] {
             ASSERT_EQ(CountViewports(), 1);
             // The buffer is larger than the title in the file, so a length of 199 is the work of
             // the reader and not of this call cutting the text.
             char title[400] = "";
             GetWindowText(FirstViewport->hwnd, title, sizeof title);
             EXPECT_EQ(strlen(title), 199u);
         }},
        {"a negative name count is damage",
         Data(TCODE_VIEW_ENTRY, Cat({Data(TCODE_VIEW_NAME, Str("abcd", -3)), End()})), 0, nullptr,
         nullptr},
        {"a layer name of 300 characters is cut to its field",
         Data(TCODE_LAYER, Cat({Data(TCODE_LAYER_NAME, Str(std::string(300, 'n'), 300)), End()})),
         1, nullptr, [] { EXPECT_EQ(strlen(GetLayer(1)->name), 255u); }},
        {"a camera of 71 bytes is damage",
         Data(TCODE_VIEW_ENTRY, Cat({Data(TCODE_VIEW_CAMERA, Bytes(71, 0x7F)), End()})), 0, nullptr,
         nullptr},
        {"a grid of 87 bytes is damage",
         Data(TCODE_CPLANE_ENTRY, Cat({Data(TCODE_CPLANE_GRID, Bytes(87, 0x40)), End()})), 0,
         nullptr, nullptr},
        {"a camera of zeros (a view never set) is finite but unusable: skipped",
         Data(TCODE_VIEW_ENTRY, Cat({Data(TCODE_VIEW_CAMERA, Bytes(72, 0)), End()})), 1, nullptr,
         [] {
             ASSERT_EQ(NamedViewList.count, 1);
             EXPECT_EQ(static_cast<NAMEDVIEW*>(GetListItem(&NamedViewList, 0))->view.projection,
                       0);
         }},
        {"a grid of 88 bytes is read",
         Data(TCODE_CPLANE_ENTRY, Cat({Data(TCODE_CPLANE_GRID, grid88), End()})), 1, nullptr,
         [] {
             ASSERT_EQ(NamedCplaneList.count, 1);
             EXPECT_EQ(static_cast<NAMEDCPLANE*>(GetListItem(&NamedCplaneList, 0))->gridlines,
                       10);
         }},
        {"user data that fills its chunk is read",
         Data(TCODE_POINT, Cat({point, user(2, 1, "abc"), End()})), 1, nullptr,
         [] {
             ASSERT_NE(FirstHeader, nullptr);
             EXPECT_EQ(FirstHeader->attributes->size, 1);
             EXPECT_EQ(FirstHeader->attributes->next, nullptr);
         }},
        {"user data whose counts do not fill the chunk is damage",
         Data(TCODE_POINT,
              Cat({point, user(4, 2, "name"), user(-1, 5, "abcd"), user(2, 1, "abc"), End()})),
         0, nullptr, nullptr},
        {"a point of 23 bytes is damage", Data(TCODE_POINT, Bytes(23, 1)), 0, nullptr, nullptr},
        {"a light with a NaN", Data(TCODE_LIGHT, Cat({nanlight, End()})), 0,
         "Bogus Spotlight Chunk\n", nullptr},
        {"a light whose axes give no normal", Data(TCODE_LIGHT, Cat({flatlight, End()})), 0,
         "Bogus Spotlight Chunk\n", nullptr},
        {"a light of 95 bytes", Data(TCODE_LIGHT, Bytes(light.begin(), light.end() - 1)), 0,
         nullptr, nullptr},
        {"a light without colour reads black, its layer out of range to 0",
         Data(TCODE_LIGHT, Cat({light, Value(TCODE_LAYER_INDEX, 7), End()})), 1, nullptr,
         [] {
             ASSERT_NE(FirstHeader, nullptr);
             // This file brings no layers of its own, so there is no first layer of the file to
             // fall back on, and the light goes to the document's layer 0.
             EXPECT_EQ(FirstHeader->layer, 0);
             EXPECT_EQ(FirstHeader->red, 0);
             EXPECT_EQ(SpotlightOf(FirstHeader)->hotspot, 0.5);
         }},
        {"a current layer out of range maps to 0",
         Cat({Value(TCODE_CURRENT_LAYER, 9), Data(TCODE_LAYER, End())}), 1, nullptr,
         [] { EXPECT_EQ(CurrentLayer, 0); }},
        {"unknown chunks at every level are passed over",
         Cat({Data(0x00777777, Bytes(5, 9)), Value(0x80777777, 3),
              Data(TCODE_LAYER, Cat({Data(0x00777777, Bytes(3, 1)), End()})),
              Data(TCODE_POINT, Cat({point, Data(0x00777777, Bytes(2, 1)), End()})),
              Data(TCODE_KV | 0x55, Bytes(12, 0))}),
         1, nullptr,
         [] {
             EXPECT_EQ(LayerCount(), 2);
             EXPECT_NE(FirstHeader, nullptr);
         }},
        // Refused files: the document keeps what it had.
        {"a layer chunk longer than the file", Cat({Data(TCODE_LAYER, End()), Bytes{0}}), 0,
         nullptr, nullptr},
        {"a container without its end",
         Data(TCODE_LAYER, Cat({Data(TCODE_LAYER_NAME, Str("L", 1))})), 0, nullptr, nullptr},
        {"an inner chunk running past its container",
         Data(TCODE_LAYER, Cat({Value(TCODE_LAYER_VISIBLE, 1), Bytes{0x11, 0, 0x40, 0, 50, 0, 0, 0},
                                End()})),
         0, nullptr, nullptr},
        {"a kernel object too short for its body", Data(TCODE_KV_CURVE, Bytes(12, 0)), 0, nullptr,
         nullptr},
        {"a viewport frame of NaN",
         Data(TCODE_VIEWPORT,
              Cat({Data(TCODE_VIEWPORT_4D, Doubles({0, 0, nan, 1})), End()})),
         0, nullptr, nullptr},
        {"a snap size of NaN",
         Data(TCODE_VIEWPORT, Cat({Data(TCODE_VIEWPORT_D1, Doubles({nan})), End()})), 0, nullptr,
         nullptr},
        {"a clip distance of Inf",
         Data(TCODE_VIEWPORT, Cat({Data(TCODE_VIEWPORT_D2, Doubles({HUGE_VAL})), End()})), 0,
         nullptr, nullptr},
        {"a trace rectangle height of NaN",
         Data(TCODE_VIEWPORT,
              Cat({Data(TCODE_VIEWPORT_BITMAP,
                        Cat({Doubles({0, 0, 0, 1, 0, 0, 0, 1, 0, 4, nan}), Str("t.bmp", 5)})),
                   End()})),
         0, nullptr, nullptr},
        {"a negative snap size and clip distance are skipped",
         Data(TCODE_VIEWPORT,
              Cat({Data(TCODE_VIEWPORT_D1, Doubles({-1})), Data(TCODE_VIEWPORT_D2, Doubles({-2})),
                   End()})),
         1, nullptr,
         [] {
             ASSERT_EQ(CountViewports(), 1);
             // A negative distance is ignored without refusing the file: the snap size ends up
             // equal to the grid spacing, and the clip distance keeps a positive value.
             EXPECT_EQ(FirstViewport->snapsize, FirstViewport->gridspacing);
             EXPECT_GT(FirstViewport->clipdist, 0);
         }},
        {"a kernel object too short for a data chunk", Data(TCODE_KV_CURVE, Bytes(9, 0)), 0,
         nullptr, nullptr},
        {"a short chunk of an unknown kernel class is passed over",
         Cat({Data(TCODE_KV | 0x55, Bytes(3, 0)), Data(TCODE_LAYER, End())}), 1, nullptr,
         [] { EXPECT_EQ(LayerCount(), 2); }},
    };
    const Bytes start = FileStart();
    for (const Crafted& c : cases) {
        SCOPED_TRACE(c.what);
        Empty();
        NewLayer("Default");
        const std::string path = Path("crafted.3dm");
        Bytes file = Cat({start, c.chunks});
        // The row is recognised by its text, so changing the text in the table without changing it
        // here turns off the alteration. The low length byte goes from 8 to 10 while nine bytes
        // follow the header, the end chunk and one stray zero.
        if (std::string(c.what) == "a layer chunk longer than the file") {
            // Claim two more bytes than there are.
            file[start.size() + 4] += 2;
        }
        PutFile(path, file);
        const Snapshot before = Snap();
        // Marks the console's present last line, so that messages of earlier rows are not
        // searched. The console must hold at least one line, since the subtraction is unsigned and
        // would wrap at zero.
        const size_t from = ConsoleLines().size() - 1;
        EXPECT_EQ(ReadModelFile(path.c_str(), 0), c.result);
        const std::string printed = ConsoleTextFrom(from);
        if (c.message) {
            EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        }
        // A refused file has to leave no trace: the snapshot is the same, including the layer made
        // above, and the user is told which file is damaged.
        if (c.result != 1) {
            EXPECT_TRUE(Snap() == before);
            EXPECT_NE(printed.find("crafted.3dm is damaged"), std::string::npos) << printed;
        }
        if (c.check) c.check();
    }
}

// Where the 8 bytes of v lie in b, at or after from, before to.
std::vector<size_t> Places(const Bytes& b, double v, size_t from = 0, size_t to = SIZE_MAX)
{
    // Compares bit patterns, not numbers, so v must be exactly the double that was written; a
    // value that went through arithmetic may miss by one bit. The search moves on by a single byte
    // after a match because the doubles in a file needn't be aligned.
    Bytes pat;
    LeDouble(pat, v);
    std::vector<size_t> at;
    to = std::min(to, b.size());
    for (auto i = std::search(b.begin() + (long)from, b.begin() + (long)to, pat.begin(), pat.end());
         i != b.begin() + (long)to;
         i = std::search(i + 1, b.begin() + (long)to, pat.begin(), pat.end()))
        at.push_back((size_t)(i - b.begin()));
    return at;
}

// Overwrites eight bytes in place. The size of the file and the chunk lengths stay right, but a
// CRC over these bytes does not; SetKernelDouble sees to that for kernel data.
void SetDouble(Bytes& b, size_t at, double v)
{
    Bytes d;
    LeDouble(d, v);
    std::copy(d.begin(), d.end(), b.begin() + (long)at);
}

// The argument is the place of the typecode, not of the length. The result is a length only for
// chunks without GK_IO_VALUE_BIT; for others the same four bytes are the value.
uint32_t LengthAt(const Bytes& b, size_t chunk)
{
    uint32_t n = 0;
    for (int k = 0; k < 4; ++k) n |= (uint32_t)b[chunk + 4 + k] << (8 * k);
    return n;
}

// The first top-level chunk of the typecode, or the file's size.
size_t TopChunk(const Bytes& b, uint32_t typecode)
{
    // Steps from header to header without looking inside: 8 bytes for a value chunk, 8 plus the
    // length for the rest, so a chunk of 96 bytes moves p by 104. Bytes inside a chunk that happen
    // to look like the typecode can't match.
    for (size_t p = PastComment(b); p + 8 <= b.size();) {
        uint32_t tc = 0;
        for (int k = 0; k < 4; ++k) tc |= (uint32_t)b[p + k] << (8 * k);
        if (tc == typecode) return p;
        p += 8 + ((tc & GK_IO_VALUE_BIT) ? 0 : LengthAt(b, p));
    }
    return b.size();
}

// The first chunk of the typecode inside the top-level chunk `top`.
size_t InnerChunk(const Bytes& b, uint32_t top, uint32_t typecode)
{
    // Unlike TopChunk this searches the parent's content for the four tag bytes, so it also
    // reaches chunks nested several levels down. A missing parent and a missing tag both give the
    // file's size, which callers test before using the place.
    const size_t parent = TopChunk(b, top);
    if (parent >= b.size()) return b.size();
    const size_t end = parent + 8 + LengthAt(b, parent);
    Bytes tag;
    Le32(tag, typecode);
    const auto i =
        std::search(b.begin() + (long)parent + 8, b.begin() + (long)end, tag.begin(), tag.end());
    return i == b.begin() + (long)end ? b.size() : (size_t)(i - b.begin());
}

// Changes the occurrence `which` (-1: the last) of v inside the kernel data
// chunk of class typecode in the top-level chunk `top` to x and makes its
// CRC right again, so that only the number is wrong.
void SetKernelDouble(Bytes& b, uint32_t top, uint32_t typecode, double v, int which, double x)
{
    const size_t data = InnerChunk(b, top, typecode + TCODE_KV_DATA_OFFSET);
    ASSERT_LT(data, b.size());
    // The last two bytes of the chunk's content are its CRC. With a length of 100, the sum covers
    // bytes 0 to 97 and the CRC is at 98 and 99.
    const size_t body = data + 8, crc = body + LengthAt(b, data) - 2;
    const std::vector<size_t> at = Places(b, v, body, crc);
    // The number must occur at least twice in the body, first in a box corner or knot and last
    // among the control points, so that which = 0 and which = -1 alter different things.
    ASSERT_GE(at.size(), 2u);
    SetDouble(b, which < 0 ? at.back() : at[(size_t)which], x);
    // The sum has to start from the same 1 and be flushed as the writer does it, or the reader
    // would refuse the chunk for its CRC and the number would never be looked at. It is stored
    // high byte first, unlike the little-endian numbers around it.
    unsigned short r = 1;
    for (size_t i = body; i < crc; ++i) r = GK_IO_UpdateCRC(r, b[i]);
    GK_IO_FlushCRC(&r);
    b[crc] = (uint8_t)(r >> 8);
    b[crc + 1] = (uint8_t)(r & 0xFF);
}

// A file of our writer, altered: numbers that are not finite in every kind
// of object and record, and chunks cut short.  Each is refused with the
// document as it was; far but finite numbers are read whole and drawn.
TEST_F(ModelFile, HostileFilesAreReadWholeOrRefusedAndDrawn)
{
    // These fractions are exact in binary, so the saved bytes can be found by their pattern. The x
    // of each point must occur nowhere else in the file: point_to demands exactly one match, so a
    // new object mustn't reuse 1.40625 or 3.03125.
    const double dot[3] = {1.40625, -2.15625, 0.59375}, plain[3] = {3.03125, 1.21875, -0.46875};
    const double a[3] = {0.3125, 0.4375, 0.5625}, b[3] = {3.1875, 1.8125, 2.6875};
    const double mp[4][3] = {{0, 0, 5.34375}, {1, 0, 5}, {0, 1, 5}, {1, 1, 6}};
    // Makes six objects: a point with a dot, a plain point, a curve, a face with a render mesh, a
    // mesh and a spotlight. The count of 6 expected after a good read depends on this. An ASSERT
    // in here ends just the lambda, hence the check after the call.
    auto build = [&] {
        HEADER* p = NewPointObject(dot);
        SetTextAttribute(p, kAnnotateDot, "D");
        HookupObject(p);
        HookupObject(NewPointObject(plain));
        AddKv(reinterpret_cast<KV_OB*>(kv_crv_line(a, b, 3)), 0, 1, 2, 3);
        HEADER* face =
            AddKv(reinterpret_cast<KV_OB*>(NaturalFace(Plane(0.15625, 2.65625, 0.40625, 1.90625))),
                  0, 4, 5, 6);
        GiveRenderMesh(face);
        MESHDATA md{};
        ASSERT_EQ(InitMeshData(&md, 4), 1);
        for (const auto& q : mp) AddMeshPoint(&md, q);
        const int32_t f1[3] = {0, 1, 2}, f2[3] = {1, 3, 2};
        AddMeshFace(&md, f1);
        AddMeshFace(&md, f2);
        MESHOBJ* mesh = MakeMeshObject(&md);
        ASSERT_NE(mesh, nullptr);
        HookupObject(&mesh->header);
        CYLINDERREC cone{};
        cone.circle.frame = CPLANE{{1, -1, 0.5}, {1, 0, 0}, {0, 1, 0}};
        cone.circle.radius = 2;
        cone.height = 4;
        HookupObject(NewSpotlightObject(&cone));
    };
    build();
    if (HasFatalFailure()) return;
    const std::string path = Path("hostile.3dm");
    ASSERT_EQ(WriteModelFile(path.c_str(), 0), 1);
    const Bytes good = FileBytes(path);
    const double nan = std::nan(""), inf = HUGE_VAL;

    using Alter = std::function<void(Bytes&)>;
    // The point at p moved to q.
    auto point_to = [](const double* p, std::vector<double> q) {
        // The x coordinate is found by its bytes, and y and z are taken to follow directly, 8 and
        // 16 bytes further on.
        return [p, q](Bytes& f) {
            const std::vector<size_t> at = Places(f, p[0]);
            ASSERT_EQ(at.size(), 1u);
            for (size_t k = 0; k < 3; ++k) SetDouble(f, at[0] + 8 * k, q[k]);
        };
    };
    // The top-level chunk cut to n bytes of content.
    auto cut = [](uint32_t typecode, size_t n) {
        // Drops the content behind the first n bytes and writes n as the new length. The chunks
        // after it still line up, so what the reader meets is a well-formed chunk holding too
        // little, not a file cut short. n must not exceed the old length.
        return [typecode, n](Bytes& f) {
            const size_t c = TopChunk(f, typecode);
            ASSERT_LT(c, f.size());
            f.erase(f.begin() + (long)(c + 8 + n), f.begin() + (long)(c + 8 + LengthAt(f, c)));
            for (int k = 0; k < 4; ++k) f[c + 4 + k] = (uint8_t)(n >> (8 * k));
        };
    };
    // The double at `offset` in the content of the top-level chunk, or of
    // the first chunk of `inner` inside it.
    auto in_chunk = [](uint32_t top, uint32_t inner, size_t offset, double x) {
        // An inner typecode of 0 means the top-level chunk itself. Offsets count from the content,
        // behind the eight header bytes: in a mesh, 8 passes the two counts and is the first
        // point's x, and 8 + 8 * 7 is the third point's y.
        return [=](Bytes& f) {
            const size_t c = inner ? InnerChunk(f, top, inner) : TopChunk(f, top);
            ASSERT_LT(c + 8 + offset + 8, f.size());
            SetDouble(f, c + 8 + offset, x);
        };
    };
    auto kernel = [](uint32_t top, uint32_t typecode, double v, int which, double x) {
        return [=](Bytes& f) { SetKernelDouble(f, top, typecode, v, which, x); };
    };
    struct Row {
        const char* what;
        Alter alter;
        int result;
    };
    // Offsets follow the record layouts. In a camera, 8 is the first target coordinate behind two
    // ints and 64 the last of the five doubles after the target; in a grid, 72 is the spacing
    // behind nine doubles of frame; in a light, 88 is the hotspot.
    const std::vector<Row> rows = {
        {"a point with a dot at (NaN, 0, NaN)", point_to(dot, {nan, 0, nan}), 0},
        {"a point with a dot at (Inf, 0, -Inf)", point_to(dot, {inf, 0, -inf}), 0},
        {"a plain point of NaN", point_to(plain, {1, nan, 1}), 0},
        {"a plain point of Inf in z alone", point_to(plain, {1, 1, inf}), 0},
        {"a point chunk of 10 bytes", cut(TCODE_POINT, 10), 0},
        {"a spotlight with NaN in its block", in_chunk(TCODE_LIGHT, 0, 24, nan), 0},
        {"a spotlight hotspot of Inf", in_chunk(TCODE_LIGHT, 0, 88, inf), 0},
        {"a spotlight chunk of 50 bytes", cut(TCODE_LIGHT, 50), 0},
        {"a mesh vertex of NaN", in_chunk(TCODE_MESH, 0, 8, nan), 0},
        {"a mesh vertex of -Inf", in_chunk(TCODE_MESH, 0, 8 + 8 * 7, -inf), 0},
        {"a spline box corner of NaN", kernel(TCODE_KV_CURVE, TCODE_KV_SPLINE, b[0], 0, nan), 0},
        {"a spline control point of Inf", kernel(TCODE_KV_CURVE, TCODE_KV_SPLINE, b[0], -1, inf),
         0},
        {"a surface knot or box corner of Inf",
         kernel(TCODE_KV_FACE, TCODE_KV_SURFACE, 2.65625, 0, inf), 0},
        {"a surface control point of NaN",
         kernel(TCODE_KV_FACE, TCODE_KV_SURFACE, 2.65625, -1, nan), 0},
        {"a render mesh point of NaN",
         [](Bytes& f) {
             const size_t c = InnerChunk(f, TCODE_KV_FACE, TCODE_RENDER_MESH);
             ASSERT_LT(c, f.size());
             const std::vector<size_t> at = Places(f, 0.75, c, c + 8 + LengthAt(f, c));
             ASSERT_EQ(at.size(), 1u);
             SetDouble(f, at[0], std::nan(""));
         },
         0},
        {"a viewport camera target of NaN", in_chunk(TCODE_VIEWPORT, TCODE_VIEW_CAMERA, 8, nan), 0},
        {"a viewport camera distance of Inf", in_chunk(TCODE_VIEWPORT, TCODE_VIEW_CAMERA, 64, inf),
         0},
        {"a viewport grid origin of -Inf", in_chunk(TCODE_VIEWPORT, TCODE_CPLANE_GRID, 0, -inf), 0},
        {"a viewport grid spacing of Inf", in_chunk(TCODE_VIEWPORT, TCODE_CPLANE_GRID, 72, inf), 0},
        // Far but finite: read whole, and drawn without an integer overflow.
        {"a point with a dot at 1e300", point_to(dot, {1e300, 0, 0}), 1},
        {"a point with a dot at (-1e300, 0, 1e300)", point_to(dot, {-1e300, 0, 1e300}), 1},
        {"a mesh vertex at 1e300", in_chunk(TCODE_MESH, 0, 8, 1e300), 1},
        {"a spline control point at -1e300",
         kernel(TCODE_KV_CURVE, TCODE_KV_SPLINE, b[0], -1, -1e300), 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Bytes f = good;
        r.alter(f);
        if (HasFatalFailure()) return;
        // Guards against a row that changes nothing, which would then be testing the good file
        // under the name of a damaged one.
        ASSERT_NE(f, good);
        PutFile(path, f);
        // Set BRONT_SEED_DIR to have them written as fuzz seeds.
        if (const char* seeds = getenv("BRONT_SEED_DIR")) {
            std::string name = std::string(seeds) + "/hostile_";
            // Anything but a letter or digit becomes an underscore, so "a point chunk of 10 bytes"
            // is saved as hostile_a_point_chunk_of_10_bytes.3dm. Two descriptions that differ in
            // punctuation alone would overwrite each other.
            for (const char* c = r.what; *c; ++c) name += isalnum((unsigned char)*c) ? *c : '_';
            PutFile(name + ".3dm", f);
        }
        Empty();
        NewLayer("Default");
        CreateDefaultViewports();
        RunUntilIdle();
        const Snapshot before = Snap();
        const size_t from = ConsoleLines().size() - 1;
        MODELSTAGE* stage = nullptr;
        // Staging is called directly, not through ReadModelFile, so that a refusal can be checked
        // in between: no stage is handed out and the document, viewports included, is as before.
        ASSERT_EQ(StageModelFile(path.c_str(), 0, &stage), r.result);
        if (r.result != 1) {
            EXPECT_EQ(stage, nullptr);
            EXPECT_TRUE(Snap() == before);
            EXPECT_NE(ConsoleTextFrom(from).find("hostile.3dm is damaged - nothing was read"),
                      std::string::npos)
                << ConsoleTextFrom(from);
            continue;
        }
        // Open's commit: every object comes, and every viewport draws it.
        Empty();
        CommitModelStage(stage);
        RegenAllViewports();
        RunUntilIdle();
        EXPECT_EQ(Snap().objects, 6);
        // Fitting the views to the objects computes new cameras from the extents, so a coordinate
        // of 1e300 goes through that arithmetic too and not just through the first drawing.
        ZoomExtentsAll();
        RunUntilIdle();
    }
}

TEST_F(ModelFile, RenderMeshChecksRefuseBadCountsSizesIndicesAndNumbers)
{
    // Writes the counts as given but clamps the loops to 100 entries, so the row with huge counts
    // neither overflows 3 * n nor fills memory. The third vertex index of the first face is the
    // one under test. The rest is padded with zeros or cut to the wanted length, never below the
    // two counts.
    auto mesh = [](int n, int m, int length, int bad_index, double first = 0) {
        Bytes b;
        Le32(b, (uint32_t)n);
        Le32(b, (uint32_t)m);
        for (int i = 0; i < 3 * std::clamp(n, 0, 100); ++i) LeDouble(b, i ? i : first);
        for (int i = 0; i < 3 * std::clamp(m, 0, 100); ++i)
            Le32(b, (uint32_t)(i == 2 ? bad_index : 0));
        while ((int)b.size() < length) b.push_back(0);
        b.resize((size_t)std::max(length, 8));
        return b;
    };
    // Counts of 0 or less announce no mesh: the object is read without one.
    // Any other mesh that does not fill its chunk exactly, an index out of
    // range or a number that is not finite refuses the file.
    struct Case {
        const char* what;
        Bytes content;
        const char* message;
        int result;
        int faces;
    };
    // Each point takes 64 bytes, 24 for coordinates, 24 for a normal and 8 each for u and v, and
    // each face takes 12 for three indices. With the two counts that is 8 + 192 + 12 = 212, which
    // the chunk has to match exactly.
    const int good = 8 + 64 * 3 + 12;
    // A sound mesh of 3 points and a face with the double at `at` changed:
    // normals from 92, u from 164, v from 188.
    auto patched = [&](size_t at, double x) {
        Bytes b = mesh(3, 1, good, 2);
        Bytes d;
        LeDouble(d, x);
        std::copy(d.begin(), d.end(), b.begin() + (long)at);
        return b;
    };
    // The huge counts are chosen with overflow in mind: 8 + 76 * 2^30 bytes would be needed, and
    // in 32 bits that wraps to 8, so a size computed too narrowly would find 64 bytes plentiful.
    const std::vector<Case> cases = {
        {"sound", mesh(3, 1, good, 2), nullptr, 1, 1},
        {"no points", mesh(0, 1, 20, 0),
         "Error - no mesh points to read when there was supposed to be.\n", 1, 0},
        {"no faces", mesh(3, -1, 80, 0),
         "Error - no mesh faces to read when there was supposed to be.\n", 1, 0},
        {"short", mesh(3, 1, good - 8, 0), "is damaged", 0, 0},
        {"long", mesh(3, 1, good + 8, 0), "is damaged", 0, 0},
        {"huge counts", mesh(0x40000000, 0x40000000, 64, 0), "is damaged", 0, 0},
        {"index out of range", mesh(3, 1, good, 3), "is damaged", 0, 0},
        {"negative index", mesh(3, 1, good, -1), "is damaged", 0, 0},
        {"a point of NaN", mesh(3, 1, good, 2, std::nan("")), "is damaged", 0, 0},
        {"a point of -Inf", mesh(3, 1, good, 2, -HUGE_VAL), "is damaged", 0, 0},
        {"a normal of NaN", patched(92 + 8 * 8, std::nan("")), "is damaged", 0, 0},
        {"a u of Inf", patched(164 + 8 * 2, HUGE_VAL), "is damaged", 0, 0},
        {"a v of NaN", patched(188 + 8 * 2, std::nan("")), "is damaged", 0, 0},
        {"too short for its counts", Bytes{3, 0, 0}, "is damaged", 0, 0},
    };
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Empty();
        HEADER* h = AddKv(reinterpret_cast<KV_OB*>(kv_crv_line(a, b, 3)), 0, 0, 0, 0);
        GiveRenderMesh(h);
        const std::string path = Path("rm.3dm");
        ASSERT_EQ(WriteModelFile(path.c_str(), 0), 1);
        Bytes file = FileBytes(path);
        // Swap the written render mesh for the crafted one.
        Bytes tag;
        Le32(tag, TCODE_RENDER_MESH);
        auto at = std::search(file.begin(), file.end(), tag.begin(), tag.end());
        ASSERT_NE(at, file.end());
        const size_t pos = (size_t)(at - file.begin());
        uint32_t oldlen = 0;
        for (int k = 0; k < 4; ++k) oldlen |= (uint32_t)file[pos + 4 + k] << (8 * k);
        const Bytes repl = Data(TCODE_RENDER_MESH, c.content);
        file.erase(file.begin() + (long)pos, file.begin() + (long)(pos + 8 + oldlen));
        file.insert(file.begin() + (long)pos, repl.begin(), repl.end());
        // The kernel container's length grows or shrinks with it.
        const long delta = (long)repl.size() - (long)(8 + oldlen);
        Bytes kvtag;
        Le32(kvtag, TCODE_KV_CURVE);
        // Searched for after the swap, but the place is the same as before, since the container's
        // header lies ahead of the chunk that was replaced. Without the new length the reader
        // would take the container to end in the wrong place and refuse the file for that reason
        // alone.
        auto kat = std::search(file.begin(), file.end(), kvtag.begin(), kvtag.end());
        ASSERT_NE(kat, file.end());
        const size_t kp = (size_t)(kat - file.begin()) + 4;
        uint32_t klen = 0;
        for (int k = 0; k < 4; ++k) klen |= (uint32_t)file[kp + k] << (8 * k);
        klen = (uint32_t)((long)klen + delta);
        for (int k = 0; k < 4; ++k) file[kp + k] = (uint8_t)(klen >> (8 * k));
        PutFile(path, file);
        Empty();
        const size_t from = ConsoleLines().size() - 1;
        ASSERT_EQ(ReadModelFile(path.c_str(), 0), c.result);
        const std::string printed = ConsoleTextFrom(from);
        if (c.message) {
            EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        }
        if (c.result != 1) {
            EXPECT_EQ(FirstHeader, nullptr);
            continue;
        }
        ASSERT_NE(FirstHeader, nullptr);
        // A mesh that announces no points or no faces costs the object its render mesh and nothing
        // more: the curve is there and its face count is 0.
        EXPECT_EQ(reinterpret_cast<KVOBJHEADER*>(FirstHeader)->meshfacecount, c.faces);
    }
}

TEST_F(ModelFile, EveryCutAndEveryByteChangeIsSafe)
{
    BuildRich();
    if (HasFatalFailure()) return;
    const std::string a = Path("full.3dm");
    ASSERT_EQ(WriteModelFile(a.c_str(), 0), 1);
    const Bytes full = FileBytes(a);
    Empty();
    NewLayer("Default");
    // Top-level chunk boundaries: a cut there reads as the shorter file.
    std::vector<size_t> bounds;
    // The same walk as TopChunk, noting each start. The end of the file is not among them, which
    // does no harm because the loop below stops short of the full length.
    for (size_t p = PastComment(full); p + 8 <= full.size();) {
        bounds.push_back(p);
        uint32_t tc = 0, len = 0;
        for (int k = 0; k < 4; ++k) tc |= (uint32_t)full[p + k] << (8 * k);
        for (int k = 0; k < 4; ++k) len |= (uint32_t)full[p + 4 + k] << (8 * k);
        p += 8 + ((tc & GK_IO_VALUE_BIT) ? 0 : len);
    }
    const std::string cut = Path("cut.3dm");
    const Snapshot before = Snap();
    // Cuts at each byte up to 600 and then at every seventh, which keeps the run time bearable
    // while the odd step still falls on varying places within the 4 and 8 byte fields.
    for (size_t n = 0; n < full.size(); n += (n < 600 ? 1 : 7)) {
        PutFile(cut, Bytes(full.begin(), full.begin() + (long)n));
        const bool boundary =
            std::find(bounds.begin(), bounds.end(), n) != bounds.end() || n == PastComment(full);
        const int rc = ReadModelFile(cut.c_str(), 0);
        // A file cut between top-level chunks is complete in itself and opens; one cut inside the
        // start or the comment is refused. For a cut elsewhere no result is laid down, just that a
        // refusal leaves the document unchanged.
        if (boundary) {
            EXPECT_EQ(rc, 1) << n;
        } else if (n < PastComment(full)) {
            EXPECT_EQ(rc, 0) << n;
        }
        if (rc != 1) {
            EXPECT_TRUE(Snap() == before) << n;
        }
        // Puts the document back to the state in which the snapshot was taken. A cut that reads
        // well leaves objects behind, and the next refusal would otherwise be compared with the
        // wrong state.
        Empty();
        NewLayer("Default");
    }
    // One-byte changes: anything but a crash or a leak; a changed kernel
    // body fails its CRC and leaves the document alone.
    for (size_t i = PastComment(full); i < full.size(); i += 13) {
        Bytes changed = full;
        // The mask is not zero, so the byte does change whatever its value was. The result of the
        // read is ignored, since a changed colour or coordinate may well be a valid file.
        changed[i] ^= 0x5A;
        PutFile(cut, changed);
        ReadModelFile(cut.c_str(), 0);
        Empty();
        NewLayer("Default");
    }
}

// A failed allocation of the kernel's heap anywhere in the staged read:
// either the stage is refused and the document is left as it was, or the
// allocation was done without and the stage holds the whole file.  What a
// refusal leaves behind shows as a leak.
TEST_F(ModelFile, AFailedAllocationAnywhereInTheStagedReadChangesNothing)
{
    BuildRich();
    if (HasFatalFailure()) return;
    const std::string path = Path("rich.3dm");
    ASSERT_EQ(WriteModelFile(path.c_str(), 0), 1);
    Empty();
    NewLayer("Default");
    const Snapshot before = Snap();
    // A plain read first, to learn what the complete file looks like in this document; each stage
    // that succeeds in spite of a failed allocation has to match it.
    ASSERT_EQ(ReadModelFile(path.c_str(), 0), 1);
    const Snapshot whole = Snap();
    Empty();
    NewLayer("Default");
    int failures = 0;
    long n = 1;
    // Each round makes the n-th allocation fail, one further on than the last. Once n is larger
    // than the number of allocations the read makes, nothing fails, the stage is complete and the
    // loop ends. If a read made 500 allocations, that would be the round with n = 501.
    for (; n < 1000000; ++n) {
        kv_alloc_fail_at(n);
        MODELSTAGE* stage = nullptr;
        const int rc = StageModelFile(path.c_str(), 0, &stage);
        // Asked before the failure is switched off again. The switch-off comes ahead of the commit
        // and the clean-up, so that only the staged read is exposed to the failure.
        const bool failed_alloc = kv_alloc_count() >= n;
        kv_alloc_fail_at(0);
        ASSERT_TRUE(Snap() == before) << n;
        if (rc == 1) {
            ASSERT_NE(stage, nullptr) << n;
            if (!failed_alloc) {
                // A stage that is not committed has to be discarded, or what it holds would show
                // up as a leak and be blamed on the failed allocations.
                DiscardModelStage(stage);
                break;
            }
            CommitModelStage(stage);
            RunUntilIdle();
            EXPECT_TRUE(Snap() == whole) << n;
            Empty();
            NewLayer("Default");
        } else {
            ++failures;
            // A refusal is allowed only when an allocation did fail; otherwise the reader would be
            // turning down a good file. No stage may come with it, as nobody would free it.
            EXPECT_TRUE(failed_alloc) << n;
            EXPECT_EQ(stage, nullptr) << n;
        }
        if (HasFailure()) break;
    }
    // At least one refusal shows that the injected failures reached the reader. Without it the
    // test could pass with the switch having no effect.
    EXPECT_GT(failures, 0);
    EXPECT_LT(n, 1000000) << "the read never came through";
}

TEST_F(ModelFile, AChangedKernelBodyFailsItsCrc)
{
    const double a[3] = {0, 0, 0}, b[3] = {1, 2, 3};
    AddKv(reinterpret_cast<KV_OB*>(kv_crv_line(a, b, 3)), 0, 0, 0, 0);
    const std::string path = Path("crc.3dm");
    ASSERT_EQ(WriteModelFile(path.c_str(), 0), 1);
    Bytes file = FileBytes(path);
    // The last double of the spline's control points, just ahead of the
    // curve body's CRC and the spline body's.
    file[file.size() - 20] ^= 1;
    PutFile(path, file);
    Empty();
    NewLayer("Default");
    const Snapshot before = Snap();
    EXPECT_EQ(ReadModelFile(path.c_str(), 0), 0);
    EXPECT_TRUE(Snap() == before);
}

TEST_F(ModelFile, WriteFailuresAnswerZeroWithAMessage)
{
    BuildRich();
    if (HasFatalFailure()) return;
    size_t from = ConsoleLines().size() - 1;
    // On Linux /dev/full can be opened but refuses what is written to it as a full disk would. The
    // folder below that doesn't exist fails earlier, on opening, and the two cases have different
    // messages.
    EXPECT_EQ(WriteModelFile("/dev/full", 0), 0);
    EXPECT_NE(ConsoleTextFrom(from).find("File Error - Unable to write /dev/full - Aborting Save"),
              std::string::npos)
        << ConsoleTextFrom(from);
    from = ConsoleLines().size() - 1;
    EXPECT_EQ(WriteModelFile((dir_ + "no/such/folder/x.3dm").c_str(), 0), 0);
    EXPECT_NE(
        ConsoleTextFrom(from).find("File Error - Invalid filename in SaveScene - Aborting Save\n"),
        std::string::npos);
    EXPECT_EQ(ReadModelFile((dir_ + "missing.3dm").c_str(), 0), 0);
}

TEST_F(ModelFile, AFileOfOnlyTheStartOpensEmptyAndATracePathIsFoundBesideTheModel)
{
    const std::string path = Path("empty.3dm");
    PutFile(path, FileStart());
    Empty();
    EXPECT_EQ(ReadModelFile(path.c_str(), 0), 1);
    EXPECT_EQ(LayerCount(), 0);
    EXPECT_EQ(FirstHeader, nullptr);
    // A file without layers leaves the document with none, though objects need one to belong to.
    // The read itself doesn't supply it; CheckLayers does, under the name "Default".
    CheckLayers();
    ASSERT_EQ(LayerCount(), 1);
    EXPECT_STREQ(GetLayer(0)->name, "Default");

    // A picture named by a path of another system is looked for by its base
    // name in the model's folder; a missing one leaves the viewport without.
    DIB* grey = CreateDIB(4, 4, 24);
    ASSERT_EQ(SaveBitmapFile(grey, Path("under.bmp").c_str()), 1);
    free(grey);
    for (const char* stored : {"C:\\pictures\\under.bmp", "../../elsewhere/under.bmp", "under.bmp",
                               "C:\\pictures\\gone.bmp"}) {
        SCOPED_TRACE(stored);
        // The trace rectangle is nine doubles of frame and then width and height; the counted file
        // name follows directly.
        Bytes trace = Doubles({0, 0, 0, 1, 0, 0, 0, 1, 0, 4, 4});
        const Bytes name = Str(stored, (int)strlen(stored));
        trace.insert(trace.end(), name.begin(), name.end());
        const Bytes file = Cat(
            {FileStart(), Data(TCODE_VIEWPORT, Cat({Data(TCODE_VIEWPORT_BITMAP, trace), End()}))});
        PutFile(path, file);
        Empty();
        ASSERT_EQ(ReadModelFile(path.c_str(), 0), 1);
        ASSERT_EQ(CountViewports(), 1);
        // The first three names end in under.bmp, behind backslashes, slashes or nothing, and have
        // to be found in the model's folder. The picture of the fourth was never made: the
        // viewport is still read and keeps the stored path, it just has no bitmap.
        const bool found = strstr(stored, "gone") == nullptr;
        EXPECT_EQ(FirstViewport->tracebitmap != nullptr, found);
        EXPECT_STREQ(FirstViewport->tracefile, stored);
        // Snap 0 takes the grid size.
        EXPECT_EQ(FirstViewport->snapsize, FirstViewport->gridspacing);
    }
}

}  // namespace

}  // namespace modelfile_test
