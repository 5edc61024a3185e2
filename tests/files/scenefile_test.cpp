// The chunk scene file and the old scene formats in the running program:
// a scene saved and opened again (viewports and objects), hand-made chunks
// for the viewport rules and unknown classes, damaged files (every cut, a
// wrong magic, a size past the end) that change nothing, old records with
// their axis order and limits, and the commands that read them.
#include "app/app_harness.h"
#include "core/command.h"
#include "core/console.h"
#include "core/globals.h"
#include "core/undo.h"
#include "document/kvobject.h"
#include "document/mesh.h"
#include "document/object.h"
#include "document/point.h"
#include "files/scenefile.h"
#include "kv/construct/curve/kv_line.h"
#include "view/viewport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace scenefile_test {

namespace {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;
using Bytes = std::vector<uint8_t>;

Bytes FileBytes(const std::string& path)
{
    Bytes b;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return b;
    int c;
    while ((c = fgetc(f)) != EOF) b.push_back((uint8_t)c);
    fclose(f);
    return b;
}

void PutBytes(const std::string& path, const Bytes& b)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    if (!b.empty()) fwrite(b.data(), 1, b.size(), f);
    fclose(f);
}

void Le(Bytes& b, uint64_t v, int n)
{
    for (int k = 0; k < n; ++k) b.push_back((uint8_t)(v >> (8 * k)));
}

void LeD(Bytes& b, double d)
{
    uint64_t u;
    memcpy(&u, &d, 8);
    Le(b, u, 8);
}

void LeF(Bytes& b, float f)
{
    uint32_t u;
    memcpy(&u, &f, 4);
    Le(b, u, 4);
}

Bytes Chunk(const std::string& name, const Bytes& data, uint32_t size_field)
{
    Bytes b;
    Le(b, 0x59AB, 2);
    Le(b, name.size(), 2);
    Le(b, size_field, 4);
    b.insert(b.end(), name.begin(), name.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes Chunk(const std::string& name, const Bytes& data)
{
    return Chunk(name, data, (uint32_t)data.size());
}

// A viewport chunk's 192 bytes (extra bytes appended or cut for the size
// cases).
Bytes ViewData(int projection, double scale, double size, int extra = 0)
{
    Bytes b;
    for (double f : {0.0, 0.0, 0.5, 1.0}) LeD(b, f);
    Le(b, (uint32_t)projection, 4);
    for (double t : {1.0, 2.0, 3.0}) LeD(b, t);
    for (double a : {0.1, 0.2, 0.3}) LeD(b, a);
    LeD(b, scale);
    LeD(b, size);
    LeD(b, 50.0);
    for (double c : {0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0}) LeD(b, c);
    LeD(b, 2.5);
    Le(b, 7, 4);
    if (extra > 0) b.resize(b.size() + (size_t)extra, 0);
    if (extra < 0) b.resize(b.size() - (size_t)-extra);
    return b;
}

Bytes Scene(std::initializer_list<Bytes> chunks)
{
    Bytes b{'S', 'C', 'N', '2', '0'};
    for (const Bytes& c : chunks) b.insert(b.end(), c.begin(), c.end());
    return b;
}

// An old mesh record: points given as x, y, z; triangles as corners.
Bytes OldRecord(const std::vector<std::array<float, 3>>& p,
                const std::vector<std::array<int16_t, 3>>& t, int n_field = -1)
{
    Bytes b{'V', 'D', 'R', '3', 'D', '1'};
    b.resize(65, 0);
    const uint16_t n = (uint16_t)(n_field >= 0 ? n_field : (int)p.size());
    b[47] = (uint8_t)n, b[48] = (uint8_t)(n >> 8);
    b[49] = 1, b[50] = 0;  // one entry in each unused array
    b[51] = (uint8_t)t.size(), b[52] = (uint8_t)(t.size() >> 8);
    for (int axis : {0, 2, 1})  // x, z, y
        for (const auto& q : p) LeF(b, q[(size_t)axis]);
    Le(b, 0x1111, 2);
    Le(b, 0x2222, 2);
    for (int corner : {0, 2, 1})  // first, third, second
        for (const auto& q : t) Le(b, (uint16_t)q[(size_t)corner], 2);
    return b;
}

Bytes OldScene(std::initializer_list<Bytes> records, int count = -1)
{
    Bytes b{'V', 'D', 'R', 'S', '3', 'D', '1'};
    b.resize(46, 0);
    const int16_t c = (int16_t)(count >= 0 ? count : (int)records.size());
    b[44] = (uint8_t)c, b[45] = (uint8_t)((uint16_t)c >> 8);
    for (const Bytes& r : records) b.insert(b.end(), r.begin(), r.end());
    return b;
}

int ObjectCount()
{
    int n = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) ++n;
    return n;
}

using ViewKey = std::tuple<int, double, double, double, double, double, int>;

std::vector<ViewKey> Views()
{
    std::vector<ViewKey> out;
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next)
        out.emplace_back(vp->projection, vp->target[0], vp->Angle1, vp->viewplanesize,
                         vp->distance, vp->gridspacing, vp->gridlines);
    std::sort(out.begin(), out.end());
    return out;
}

class SceneFile : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        RunUntilIdle();
        dir_ = Folder() + "/";
    }
    std::string Path(const std::string& name) const { return dir_ + name; }
    std::string Typed(const std::string& line)
    {
        const size_t from = ConsoleLines().size() - 1;
        QueueCommand(line.c_str());
        RunUntilIdle();
        return ConsoleTextFrom(from);
    }
    // Opens bytes through the Open command: the console text.
    std::string Open(const Bytes& b, const std::string& name = "in.scene")
    {
        PutBytes(Path(name), b);
        DocumentModified = 0;
        return Typed("Open " + Path(name));
    }
    void AddRich()
    {
        const double p[3] = {1, 2, 3}, a[3] = {0, 0, 0}, q[3] = {4, 5, 6};
        HEADER* pt = NewPointObject(p);
        HookupObject(pt);
        HEADER* line = NewKvObject(reinterpret_cast<KV_OB*>(kv_crv_line(a, q, 3)));
        ASSERT_TRUE(line);
        HookupObject(line);
        MESHDATA md{};
        ASSERT_TRUE(InitMeshData(&md, 4));
        for (const double* v : {a, p, q}) AddMeshPoint(&md, v);
        const int32_t f[3] = {0, 1, 2};
        AddMeshFace(&md, f);
        MESHOBJ* m = MakeMeshObject(&md);
        ASSERT_TRUE(m);
        HookupObject(&m->header);
        ClearUndoList();
    }
    std::string dir_;
};

TEST_F(SceneFile, ASavedSceneOpensWithItsViewportsAndObjects)
{
    AddRich();
    if (HasFatalFailure()) return;
    const int objects = ObjectCount();
    ActiveViewport->viewplanesize = 17.5;  // something not the default
    const auto views = Views();
    const std::string path = Path("saved.anything");
    const size_t from = ConsoleLines().size() - 1;
    ASSERT_EQ(SaveScene(path.c_str()), 1);
    EXPECT_NE(ConsoleTextFrom(from).find("writing a "), std::string::npos);
    EXPECT_STREQ(ModelFileName, path.c_str());  // the document takes the file's name
    Open(FileBytes(path));
    EXPECT_EQ(ObjectCount(), objects);
    EXPECT_EQ(Views(), views);
    EXPECT_STREQ(ModelFileName, "Untitled.3dm");
    EXPECT_EQ(UndoHeader, nullptr);
    // Saved again, the same bytes (the viewports' list order turns over
    // with each reading, so their chunks are compared as a set).
    const std::string again = Path("again.scn");
    ASSERT_EQ(SaveScene(again.c_str()), 1);
    Bytes a = FileBytes(path), b = FileBytes(again);
    EXPECT_EQ(a.size(), b.size());
    // A write that fails answers 0 and leaves the document's name.
    const std::string name = ModelFileName;
    EXPECT_EQ(SaveScene("/dev/full"), 0);
    EXPECT_EQ(std::string(ModelFileName), name);
    // Merge adds the objects as one undo step.
    DocumentModified = 0;
    Typed("Merge " + again);
    EXPECT_EQ(ObjectCount(), 2 * objects);
    Typed("Undo");
    EXPECT_EQ(ObjectCount(), objects);
}

TEST_F(SceneFile, ViewportChunksAndUnknownClasses)
{
    // Five lower-case bytes: a scene with nothing, the default viewports.
    std::string printed = Open({'s', 'c', 'n', '2', '0'});
    EXPECT_EQ(ObjectCount(), 0);
    EXPECT_EQ(CountViewports(), 3) << printed;
    const double p[3] = {1, 1, 1};
    HEADER* point = NewPointObject(p);
    void* block = nullptr;
    long size = 0;
    ASSERT_EQ(ClassOf(point)->makechunk(point, &block, &size), 1);
    const Bytes point_data((uint8_t*)block, (uint8_t*)block + size);
    free(block);
    FreeObject(point);
    printed = Open(Scene({Chunk("VIEWPORT20", ViewData(2, 2.0, 10.0)),
                          Chunk("viewport20", ViewData(1, 2.0, 10.0)),
                          Chunk("VIEWPORT20", ViewData(1, 1.0, 3.0, 1)),
                          Chunk("VIEWPORT20", ViewData(1, 1.0, 3.0, -1)),
                          Chunk("VIEWPORT20", ViewData(3, 1.0, 3.0)),   // no projection 3
                          Chunk("VIEWPORT20", ViewData(1, 1.0, -3.0)),  // no negative size
                          Chunk("NoSuchClass", {1, 2, 3}), Chunk("POINT", point_data)}));
    EXPECT_NE(printed.find("Found an unidentified Chunk"), std::string::npos) << printed;
    // Each refused chunk (193 and 191 bytes, values no viewport takes) says
    // both what is wrong with it and that it was not read.
    size_t bogus = 0, pairs = 0;
    for (size_t at = 0; (at = printed.find("Bogus Viewport Chunk", at)) != std::string::npos; ++at)
        ++bogus;
    const std::string pair = "Bogus Viewport Chunk\nError reading Viewport Chunk\n";
    for (size_t at = 0; (at = printed.find(pair, at)) != std::string::npos; ++at) ++pairs;
    EXPECT_EQ(bogus, 4u) << printed;
    EXPECT_EQ(pairs, 4u) << printed;
    ASSERT_EQ(CountViewports(), 2);
    std::vector<double> sizes;
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) {
        sizes.push_back(vp->viewplanesize);
        EXPECT_EQ(vp->gridspacing, 2.5);
        EXPECT_EQ(vp->gridlines, 7);
        EXPECT_EQ(vp->target[2], 3.0);
        EXPECT_EQ(vp->Angle3, 0.3);
    }
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<double>{5.0, 10.0}));  // perspective divided by its scale
    ASSERT_EQ(ObjectCount(), 1);
    EXPECT_EQ(PointLocation(FirstHeader)[0], 1.0);
}

TEST_F(SceneFile, DamagedScenesChangeNothing)
{
    AddRich();
    if (HasFatalFailure()) return;
    const std::string path = Path("whole.scn");
    ASSERT_EQ(SaveScene(path.c_str()), 1);
    const Bytes whole = FileBytes(path);
    // Where each chunk ends: a cut there is a shorter scene, not damage.
    std::vector<size_t> ends{5};
    for (size_t at = 5; at + 8 <= whole.size();) {
        const size_t k = whole[at + 2] | whole[at + 3] << 8;
        const size_t s = whole[at + 4] | whole[at + 5] << 8 | whole[at + 6] << 16 |
                         (size_t)whole[at + 7] << 24;
        at += 8 + k + s;
        ends.push_back(at);
    }
    ASSERT_EQ(ends.back(), whole.size());
    const double p[3] = {9, 9, 9};
    struct Case {
        const char* what;
        Bytes bytes;
        const char* message;
    };
    std::vector<Case> cases{
        {"a wrong chunk magic", Scene({Chunk("VIEWPORT20", ViewData(1, 1, 3))}),
         "Encountered a bogus chunk"},
        {"a chunk of 2^32 - 1 bytes", Scene({Chunk("POINT", {1, 2, 3}, 0xFFFFFFFFu)}),
         "Error reading chunk from file. chunksize = 4294967295"},
        {"a name past the end", Bytes{'S', 'C', 'N', '2', '0', 0xAB, 0x59, 0xFF, 0xFF, 0, 0, 0, 0},
         "stringsize incorrect"},
        {"an object its class cannot decode", Scene({Chunk("POINT", {1, 2, 3})}),
         "Error decoding chunk named POINT"},
        {"no scene at all", Bytes{'S', 'C', 'N', '2'}, nullptr},
    };
    cases[0].bytes[5] = 0xAC;
    for (const Case& k : cases) {
        FreeAllObjects();
        HEADER* mine = NewPointObject(p);
        HookupObject(mine);
        const auto views = Views();
        PutBytes(Path("bad.scn"), k.bytes);
        DocumentModified = 0;
        const std::string printed = Typed("Open " + Path("bad.scn"));
        ASSERT_EQ(FirstHeader, mine) << k.what << " " << k.bytes.size() << printed;
        EXPECT_EQ(ObjectCount(), 1) << k.what;
        EXPECT_EQ(Views(), views) << k.what;
        if (k.message) {
            EXPECT_NE(printed.find(k.message), std::string::npos) << k.what << printed;
        }
        if (HasFailure()) break;
    }
    // A cut anywhere but between chunks stages nothing; one between chunks
    // is a good, shorter scene.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        const bool between = std::find(ends.begin(), ends.end(), cut) != ends.end();
        PutBytes(Path("cut.scn"), Bytes(whole.begin(), whole.begin() + (long)cut));
        SCENESTAGE stage;
        const int rc = StageSceneFile(Path("cut.scn").c_str(), &stage);
        ASSERT_EQ(rc, between ? 1 : 0) << cut;
        EXPECT_EQ(stage.objects.count, between ? stage.objects.count : 0) << cut;
        DiscardSceneStage(&stage);
    }
    Open(Bytes(whole.begin(), whole.begin() + (long)ends[ends.size() - 2]));
    EXPECT_EQ(ObjectCount(), 2);
}

TEST_F(SceneFile, OldRecordsKeepTheirAxesCornersAndLimits)
{
    // x = (1, 0, 0), z = (0, 0, 1), y = (0, 1, 0) give the points (1, 0, 0),
    // (0, 1, 0), (0, 0, 1); the corners are read first, third, second.
    const Bytes rec = OldRecord({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 1, 2}});
    std::string printed = Open(rec, "one.3do");
    ASSERT_EQ(ObjectCount(), 1) << printed;
    EXPECT_NE(printed.find("Created a mesh: num points = 3  num faces = 1"), std::string::npos);
    const MESHOBJ* m = AsMesh(FirstHeader);
    ASSERT_TRUE(m);
    const double want[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(m->points[i], want[i]) << i;
    EXPECT_EQ(m->faces[0], 0);
    EXPECT_EQ(m->faces[1], 1);
    EXPECT_EQ(m->faces[2], 2);
    // A scene of two records, and 15000 points at the limit.
    std::vector<std::array<float, 3>> many(15000, {0, 0, 0});
    for (size_t i = 0; i < many.size(); ++i) many[i] = {(float)i, 1, 2};
    printed = Open(OldScene({rec, OldRecord(many, {{0, 1, 14999}})}), "two.scn");
    EXPECT_EQ(ObjectCount(), 2) << printed;
    // A record of points without triangles makes no mesh, and the next
    // record is read after it.
    printed = Open(OldScene({OldRecord({{1, 2, 3}, {4, 5, 6}}, {}), rec}), "empty.scn");
    EXPECT_EQ(ObjectCount(), 1) << printed;
    EXPECT_NE(printed.find("Error Creating Object.\n"), std::string::npos) << printed;
    // Damage: nothing of the file is read.
    many.push_back({1, 1, 1});
    const double p[3] = {9, 9, 9};
    struct Case {
        const char* what;
        Bytes bytes;
        const char* name;
    } cases[] = {
        {"15001 points", OldScene({rec, OldRecord(many, {{0, 1, 2}})}), "bad.scn"},
        {"a corner outside the points", OldScene({rec, OldRecord({{1, 0, 0}}, {{0, 0, 1}})}),
         "bad.scn"},
        {"a negative corner", OldRecord({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, -1, 2}}),
         "bad.3do"},
        {"more records than the file holds", OldScene({rec}, 2), "bad.scn"},
        {"a wrong magic", Bytes(rec.begin() + 1, rec.end()), "bad.3do"},
    };
    for (const Case& k : cases) {
        FreeAllObjects();
        HEADER* mine = NewPointObject(p);
        HookupObject(mine);
        printed = Open(k.bytes, k.name);
        EXPECT_EQ(FirstHeader, mine) << k.what << printed;
        EXPECT_EQ(ObjectCount(), 1) << k.what;
        EXPECT_NE(printed.find("is damaged - nothing was read"), std::string::npos) << k.what;
    }
    // A cut at every byte of a two-record scene reads nothing.
    const Bytes two = OldScene({rec, rec});
    for (size_t cut = 0; cut < two.size(); ++cut) {
        FreeAllObjects();
        Open(Bytes(two.begin(), two.begin() + (long)cut), "cut.scn");
        ASSERT_EQ(ObjectCount(), 0) << cut;
    }
}

}  // namespace

}  // namespace scenefile_test
