// Kernel objects in kernel-object chunks: byte-exact write, read, write for
// every class, the chunk lengths of a line, clamp flags, twin tables of
// faces and shells, CRC failures, every damaged and truncated shell refused
// cleanly, the hooks, and the writer's refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <set>
#include <utility>
#include <vector>

#include "face_shell_fixtures.h"
#include "gk/chunk_walk.h"
#include "gk/gk_io.h"
#include "gk/typecode.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/bridge/gk_kvio.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace gk_kvio_test {

using namespace kvtest;
using Bytes = std::vector<unsigned char>;

namespace {

Bytes write_ob(KV_OB* ob, int* rc_out = nullptr)
{
    FILE* f = std::tmpfile();
    const int rc = GK_WriteKvObject(ob, f);
    if (rc_out) *rc_out = rc;
    Bytes b;
    if (rc == 0) {
        b.resize(static_cast<size_t>(std::ftell(f)));
        std::rewind(f);
        if (!b.empty() && std::fread(b.data(), 1, b.size(), f) != b.size()) b.clear();
    }
    std::fclose(f);
    return b;
}

// Reads one top-level object from the bytes; rc the reader's result.
KV_OB* read_ob(const Bytes& b, int* rc_out = nullptr)
{
    FILE* f = std::tmpfile();
    if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
    std::rewind(f);
    GK_IO_HEADER h{};
    int rc = GK_IO_ReadChunkHeader(&h, f);
    KV_OB* ob = nullptr;
    if (rc == 0) rc = GK_ReadKvObject(&h, 0, &ob);
    std::fclose(f);
    if (rc_out) *rc_out = rc;
    return ob;
}

void free_ob(KV_OB* ob)
{
    if (ob) kv_delete(&ob);
}

int32_t le32(const Bytes& b, size_t at)
{
    return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                static_cast<uint32_t>(b[at + 3]) << 24);
}

KV_SPLINE* cubic(const std::vector<double>& knots, int rat = 0)
{
    // Five control points of a cubic (two spans).
    std::vector<double> pts;
    for (int i = 0; i < 5; ++i) {
        pts.insert(pts.end(), {double(i), double(i * i % 3), 0.5 * i});
        if (rat) pts.push_back(1.0 + 0.25 * i);
    }
    return make_spline(3, 3, knots, pts, rat);
}

// Pairs (place, place of twin) of the shell's edges in stream order.
std::set<std::pair<int, int>> twin_pairs(KV_SHELL* sh)
{
    std::vector<KV_TEDGE*> all = shell_edges(sh);
    std::set<std::pair<int, int>> out;
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = 0; j < all.size(); ++j)
            if (all[i]->twin == all[j]) out.insert({int(i), int(j)});
    return out;
}

class KvIo : public ::testing::Test {
protected:
    void SetUp() override
    {
        kv_init();
        GK_SetKvIOHooks(nullptr, nullptr, nullptr);
    }
    void TearDown() override { GK_SetKvIOHooks(nullptr, nullptr, nullptr); }
};

TEST_F(KvIo, TypecodeTable)
{
    const std::pair<int, unsigned> rows[] = {
        {KV_SHELL_ID, 0x10003},  {KV_FACE_ID, 0x10004},    {KV_BOUNDARY_ID, 0x10005},
        {KV_TEDGE_ID, 0x10006},  {KV_SURFACE_ID, 0x10007}, {KV_CURVE_ID, 0x10008},
        {KV_SPLINE_ID, 0x10009}, {KV_POINT_ID, 0},         {0, 0}};
    for (auto [type, code] : rows) EXPECT_EQ(GK_KvTypeToTypecode(type), code) << type;
}

TEST_F(KvIo, LineChunkLengths)
{
    const double a[3] = {0, 0, 0}, b[3] = {1, 2, 3};
    KV_SPLINE* line = kv_bs_line(a, b, 3);
    ASSERT_TRUE(line);
    Bytes out = write_ob(line);
    ASSERT_EQ(out.size(), 137u);
    EXPECT_EQ(le32(out, 0), int(TCODE_KV_SPLINE));
    EXPECT_EQ(le32(out, 4), 129);
    EXPECT_EQ(le32(out, 8), int(TCODE_KV_SPLINE_DATA));
    EXPECT_EQ(le32(out, 12), 121);
    // The container's walker walks it as a kernel-object chunk.
    FILE* f = std::tmpfile();
    std::fwrite(out.data(), 1, out.size(), f);
    std::rewind(f);
    EXPECT_EQ(GK_IO_WalkChunks(
                  f, [](void*, int, const GK_IO_HEADER*, GK_TCODE_KIND) { return 0; }, nullptr),
              0);
    std::fclose(f);
    int rc = -1;
    KV_OB* back = read_ob(out, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(kv_compare(back, line), 0);
    free_ob(back);
    free_ob(line);
}

// Write, read, write gives the same bytes for objects of every class.
TEST_F(KvIo, RoundTripsByteExact)
{
    const double p0[3] = {0, 0, 0}, p1[3] = {1, 1, 0};
    struct ROW {
        const char* name;
        KV_OB* ob;
    };
    KV_SPLINE* two = cubic({0, 0, 0, 1, 2, 2, 2});
    KV_SPLINE* second = cubic({2, 2, 2, 3, 4, 4, 4});
    KV_CURVE* crv = kv_crv_from_bs(two);
    ASSERT_TRUE(crv);
    // A curve of two members.
    KV_CURVE* crv2 = kv_crv_from_bs(cubic({0, 0, 0, 1, 2, 2, 2}));
    crv2->bs0->next = crv2->bs0->prev = second;
    second->next = second->prev = crv2->bs0;
    crv2->nbs = 2;
    static double scv[] = {0, 0, 0, 1, 0, 1, 0, 2, 0, 1, 0, 0, 1, 1, 1, 1, 2, 0};
    static double ku[] = {0, 1}, kv[] = {0, 0, 1, 1};
    const GK_NURBSRF s = {3, 0, {2, 3}, {2, 3}, {ku, kv}, scv};
    KV_SURFACE* srf = nullptr;
    ASSERT_EQ(GK_ConvertNurbSrfToKV_SURFACE(&s, &srf), 0);
    KV_FACE* face = natural_face(plane_srf(0, 2, 0, 1), 1);
    ROW rows[] = {
        {"line", kv_bs_line(p0, p1, 3)},
        {"degree 1 polyline", make_spline(2, 1, {0, 1, 3}, {0, 0, 1, 0, 1, 1})},
        {"clamped cubic", cubic({0, 0, 0, 1, 2, 2, 2})},
        {"unclamped cubic", cubic({-2, -1, 0, 1, 2, 3, 4})},
        {"cubic clamped at the start", cubic({0, 0, 0, 1, 2, 3, 4})},
        {"cubic clamped at the end", cubic({-2, -1, 0, 1, 2, 2, 2})},
        {"rational cubic", cubic({0, 0, 0, 1, 2, 2, 2}, 1)},
        {"curve", crv},
        {"curve of two splines", crv2},
        {"surface", srf},
        {"trimmed edge", kv_bld_tedge(nullptr, nullptr, nullptr, nullptr, 0, 0, -2, 1,
                                      kv_crv_line(p0, p1, 2), 0, nullptr)},
        {"boundary", polygon_bnd({0, 0, 1, 0, 1, 1, 0, 1}, 0, nullptr)},
        {"face", face},
        {"cube", cube_shell()},
        {"sphere", sphere_shell()},
        {"open sheet", sheet_shell(0)},
    };
    for (const ROW& r : rows) {
        ASSERT_TRUE(r.ob) << r.name;
        int rc = -1;
        Bytes first = write_ob(r.ob, &rc);
        ASSERT_EQ(rc, 0) << r.name;
        KV_OB* back = read_ob(first, &rc);
        ASSERT_EQ(rc, 0) << r.name;
        ASSERT_TRUE(back) << r.name;
        EXPECT_EQ(back->rec, r.ob->rec) << r.name;
        EXPECT_EQ(write_ob(back), first) << r.name;
        if (r.ob->rec == KV_SHELL_ID) {
            EXPECT_EQ(twin_pairs((KV_SHELL*)back), twin_pairs((KV_SHELL*)r.ob)) << r.name;
            EXPECT_EQ(kv_check(back), 0) << r.name;
        }
        free_ob(back);
        free_ob(r.ob);
    }
}

// Clamp flags: a clamped cubic writes n + 1 knots, an unclamped n + 5, one
// clamped end n + 3; the reader restores the repeats as one shared value.
TEST_F(KvIo, ClampFlagsCompressKnots)
{
    struct ROW {
        std::vector<double> knots;
        int flags;
        int written;
    } rows[] = {{{0, 0, 0, 1, 2, 2, 2}, 3, 3},
                {{-2, -1, 0, 1, 2, 3, 4}, 0, 7},
                {{0, 0, 0, 1, 2, 3, 4}, 1, 5}};
    for (const ROW& r : rows) {
        KV_SPLINE* bs = cubic(r.knots);
        Bytes b = write_ob(bs);
        // Object header 8, data header 8, 6 fixed bytes + int16, box 48.
        const size_t flag_at = 16 + 7 + 48;
        ASSERT_GT(b.size(), flag_at);
        EXPECT_EQ(b[flag_at], r.flags);
        EXPECT_EQ(le32(b, 12), 7 + 48 + 1 + 8 * r.written + 5 * 3 * 8 + 2);
        KV_OB* back = read_ob(b);
        ASSERT_TRUE(back);
        EXPECT_EQ(knots_of((KV_SPLINE*)back), r.knots);
        if (r.flags & 1) {
            KV_SPLINE* s = (KV_SPLINE*)back;
            EXPECT_EQ(s->node0->t, s->node0->prev->t);  // one shared value
        }
        free_ob(back);
        free_ob(bs);
    }
}

TEST_F(KvIo, FormThreeReadsAsOpen)
{
    KV_SPLINE* bs = cubic({0, 0, 0, 1, 2, 2, 2});
    Bytes b = write_ob(bs);
    // The form byte is outside the CRC's reach only if we recompute it:
    // patch it and the CRC (the register over the fields must end at 0).
    const size_t form_at = 16 + 5;
    b[form_at] = 3;
    unsigned short crc = 1;
    for (size_t i = 16; i < b.size() - 2; ++i) crc = GK_IO_UpdateCRC(crc, b[i]);
    GK_IO_FlushCRC(&crc);
    b[b.size() - 2] = crc >> 8;
    b[b.size() - 1] = crc & 0xFF;
    int rc = -1;
    KV_OB* back = read_ob(b, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(((KV_SPLINE*)back)->form, 0);
    free_ob(back);
    free_ob(bs);
}

// A changed coordinate or knot byte is caught by the chunk's own CRC, also
// inside a nested chunk.
TEST_F(KvIo, ChangedFieldFailsCrc)
{
    KV_SPLINE* bs = cubic({0, 0, 0, 1, 2, 2, 2});
    Bytes b = write_ob(bs);
    for (size_t at : {size_t(16 + 7 + 48 + 1 + 3), b.size() - 10}) {
        Bytes bad = b;
        bad[at] ^= 0x10;
        int rc = 0;
        KV_OB* back = read_ob(bad, &rc);
        EXPECT_EQ(rc, GK_CRC_FAILED) << at;
        EXPECT_EQ(back, nullptr);
    }
    KV_CURVE* crv = kv_crv_from_bs(bs);
    Bytes c = write_ob(crv);
    // The spline chunk starts after the curve's header and fields.
    const size_t nested = 16 + 4 + 48;
    ASSERT_EQ(le32(c, nested), int(TCODE_KV_SPLINE));
    c[nested + 16 + 7 + 48 + 1 + 3] ^= 0x01;
    int rc = 0;
    EXPECT_EQ(read_ob(c, &rc), nullptr);
    EXPECT_EQ(rc, GK_CRC_FAILED);
    free_ob(crv);
}

// Sets the CRC stored at `at` to the one of bytes [from, to).
void set_crc(Bytes& b, size_t from, size_t to, size_t at)
{
    unsigned short crc = 1;
    for (size_t i = from; i < to; ++i) crc = GK_IO_UpdateCRC(crc, b[i]);
    GK_IO_FlushCRC(&crc);
    b[at] = crc >> 8;
    b[at + 1] = crc & 0xFF;
}

// Reads one top-level object through a stream staged in memory, as the
// model reader reads.
KV_OB* read_ob_staged(const Bytes& b, int* rc_out)
{
    FILE* f = std::tmpfile();
    if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
    std::rewind(f);
    int rc = GK_IO_StageReads(f);
    GK_IO_HEADER h{};
    if (rc == 0) rc = GK_IO_ReadChunkHeader(&h, f);
    KV_OB* ob = nullptr;
    if (rc == 0) rc = GK_ReadKvObject(&h, 0, &ob);
    GK_IO_EndReads(f);
    std::fclose(f);
    *rc_out = rc;
    return ob;
}

// Splines of more control points than the reader takes in one step, and of
// points of more coordinates than a step holds: read straight and staged,
// the knots, their sharing and the points are the ones written; a point
// that is not finite in the last step, and a file cut short, are refused
// both ways.
TEST_F(KvIo, LongSplinesReadBackStraightAndStaged)
{
    struct ROW {
        int cv, dim, rat;
    } rows[] = {
        {16, 3, 1}, {17, 3, 1}, {33, 3, 1}, {65, 3, 0}, {40, 2, 0}, {6, 70, 0}, {5, 1, 1},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(testing::Message() << r.cv << " points of " << r.dim << (r.rat ? " +w" : ""));
        std::vector<double> knots = {0, 0, 0};
        for (int i = 1; i <= r.cv - 4; ++i) knots.push_back(i);
        knots.insert(knots.end(), 3, r.cv - 3);
        std::vector<double> pts;
        for (int i = 0; i < r.cv; ++i) {
            for (int c = 0; c < r.dim; ++c) pts.push_back(0.5 * i - 0.25 * c);
            if (r.rat) pts.push_back(1 + 0.125 * i);
        }
        KV_SPLINE* bs = make_spline(r.dim, 3, knots, pts, r.rat);
        ASSERT_TRUE(bs);
        const Bytes good = write_ob(bs);
        free_ob(bs);
        ASSERT_FALSE(good.empty());
        for (int staged = 0; staged < 2; ++staged) {
            int rc = -1;
            KV_OB* back = staged ? read_ob_staged(good, &rc) : read_ob(good, &rc);
            ASSERT_EQ(rc, 0) << staged;
            ASSERT_TRUE(back && back->rec == KV_SPLINE_ID);
            auto* sp = reinterpret_cast<KV_SPLINE*>(back);
            EXPECT_EQ(knots_of(sp), knots);
            std::vector<int> runs = {3};
            runs.insert(runs.end(), static_cast<size_t>(r.cv - 4), 1);
            runs.push_back(3);
            EXPECT_EQ(runs_of(sp), runs);
            EXPECT_EQ(points_of(sp), pts);
            free_ob(back);
        }
        // The last point's last coordinate (the CRC made right again).
        Bytes bad = good;
        const size_t at = bad.size() - 2 - 8;
        double d;
        std::memcpy(&d, bad.data() + at, 8);
        ASSERT_EQ(d, pts.back());
        const double inf = HUGE_VAL;
        std::memcpy(bad.data() + at, &inf, 8);
        set_crc(bad, 16, bad.size() - 2, bad.size() - 2);
        for (int staged = 0; staged < 2; ++staged) {
            int rc = 0;
            KV_OB* back = staged ? read_ob_staged(bad, &rc) : read_ob(bad, &rc);
            EXPECT_EQ(rc, GK_UNEXPECTED_VALUE) << staged;
            EXPECT_EQ(back, nullptr);
            free_ob(back);
        }
        // A file that ends inside the fixed fields or inside the points
        // (the chunk's lengths promise more): a short read both ways.
        for (size_t keep : {size_t{16 + 3}, good.size() - 20}) {
            const Bytes cut(good.begin(), good.begin() + static_cast<long>(keep));
            for (int staged = 0; staged < 2; ++staged) {
                int rc = 0;
                KV_OB* back = staged ? read_ob_staged(cut, &rc) : read_ob(cut, &rc);
                EXPECT_EQ(rc, GK_UNABLE_TO_READ) << keep << " bytes, " << staged;
                EXPECT_EQ(back, nullptr);
                free_ob(back);
            }
        }
    }
}

// A number that is not finite in place of a knot, a weight, a control point
// or a box corner of a leaf object (spline, surface) is refused, with the
// chunk's CRC made right again so that only the value is wrong.
TEST_F(KvIo, NonFiniteNumbersRefused)
{
    static double scv[] = {0, 0, 0, 1, 0, 1, 0, 2, 0, 1, 0, 0, 1, 1, 0.8125, 1, 2, 0};
    static double ku[] = {0.15625, 1.15625}, kv[] = {0, 0, 1, 1};
    const GK_NURBSRF s = {3, 0, {2, 3}, {2, 3}, {ku, kv}, scv};
    KV_SURFACE* srf = nullptr;
    ASSERT_EQ(GK_ConvertNurbSrfToKV_SURFACE(&s, &srf), 0);
    KV_SPLINE* bs = cubic({0, 0, 0, 0.375, 1.625, 1.625, 1.625}, 1);
    const Bytes spline = write_ob(bs), surface = write_ob(srf);
    free_ob(bs);
    free_ob(srf);
    struct ROW {
        const char* what;
        const Bytes& good;
        double value;  // every place the body holds it is changed in turn
    } rows[] = {
        {"spline knot", spline, 0.375},
        {"spline weight", spline, 1.75},
        {"spline box corner", spline, 4.0},
        {"surface knot", surface, 1.15625},
        {"surface point and box corner", surface, 0.8125},
    };
    const double bad[] = {std::nan(""), HUGE_VAL, -HUGE_VAL};
    for (const ROW& r : rows) {
        ASSERT_GT(r.good.size(), 18u) << r.what;
        int places = 0;
        for (size_t at = 16; at + 8 <= r.good.size() - 2; ++at) {
            double d;
            std::memcpy(&d, r.good.data() + at, 8);
            if (d != r.value) continue;
            ++places;
            for (double x : bad) {
                Bytes b = r.good;
                std::memcpy(b.data() + at, &x, 8);
                set_crc(b, 16, b.size() - 2, b.size() - 2);
                if (const char* dir = std::getenv("GK_KVIO_WRITE_SEEDS");
                    dir && places == 1 && std::isnan(x)) {
                    std::string name = std::string("nan_") + r.what + ".kv";
                    for (char& c : name)
                        if (c == ' ') c = '_';
                    std::ofstream out(std::filesystem::path(dir) / name, std::ios::binary);
                    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
                }
                int rc = 0;
                KV_OB* back = read_ob(b, &rc);
                EXPECT_EQ(rc, GK_UNEXPECTED_VALUE) << r.what << " at " << at << " as " << x;
                EXPECT_EQ(back, nullptr);
                free_ob(back);
            }
        }
        EXPECT_GT(places, 0) << r.what;
    }
}

// Twin tables that cannot be resolved are refused, with valid CRCs.
TEST_F(KvIo, BadTwinTablesRefused)
{
    KV_SHELL* sh = sphere_shell();
    const Bytes good = write_ob(sh);
    // Shell fields (60 bytes from 16), then the face chunk: its fields from
    // 92, twincnt at 152, the seam pair's table [1, 0] at 156; the face's
    // CRC just before the shell's.
    ASSERT_EQ(le32(good, 152), 2);
    ASSERT_EQ(good[156], 1);
    ASSERT_EQ(good[158], 0);
    struct ROW {
        const char* name;
        size_t at;
        unsigned char value;
    } rows[] = {{"out of range", 156, 5}, {"not mutual", 158, 1}, {"its own twin", 156, 0}};
    for (const ROW& r : rows) {
        Bytes b = good;
        b[r.at] = r.value;
        set_crc(b, 92, 160, b.size() - 4);
        int rc = 0;
        EXPECT_EQ(read_ob(b, &rc), nullptr) << r.name;
        EXPECT_EQ(rc, GK_UNEXPECTED_VALUE) << r.name;
    }
    // A shell of no faces with a nonzero twincnt.
    Bytes none(good.begin(), good.begin() + 76);
    none.push_back(0);
    none.push_back(0);
    none[20] = 0;  // face count
    none[72] = 1;  // twincnt 1 and a table entry of 0 (the two bytes added)
    none.resize(none.size() + 2);
    set_crc(none, 16, 78, 78);
    for (size_t at : {size_t(4), size_t(12)}) {
        const int len = int(none.size() - at - 4);
        for (int k = 0; k < 4; ++k) none[at + k] = (len >> (8 * k)) & 0xFF;
    }
    int rc = 0;
    EXPECT_EQ(read_ob(none, &rc), nullptr);
    EXPECT_EQ(rc, GK_UNEXPECTED_VALUE);
    free_ob(sh);
}

// Every single-byte change and every truncated prefix of a shell either
// reads (a change the checks cannot see) or fails cleanly, never leaking
// (LSan) nor reading out of bounds (ASan).
TEST_F(KvIo, DamagedShellsFailCleanly)
{
    KV_SHELL* sh = sphere_shell();
    Bytes b = write_ob(sh);
    ASSERT_FALSE(b.empty());
    for (size_t n = 0; n < b.size(); ++n) {
        int rc = 0;
        KV_OB* back = read_ob(Bytes(b.begin(), b.begin() + n), &rc);
        EXPECT_NE(rc, 0) << n;
        EXPECT_EQ(back, nullptr) << n;
    }
    for (size_t i = 0; i < b.size(); ++i)
        for (unsigned char x : {0x01, 0x80, 0xFF}) {
            Bytes bad = b;
            bad[i] ^= x;
            int rc = 0;
            KV_OB* back = read_ob(bad, &rc);
            if (rc != 0) {
                EXPECT_EQ(back, nullptr) << i;
            }
            free_ob(back);
        }
    free_ob(sh);
}

TEST_F(KvIo, UnknownTypecodeSkippedShortChunkRefused)
{
    Bytes b = {0x0A, 0, 1, 0, 10, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    int rc = -1;
    EXPECT_EQ(read_ob(b, &rc), nullptr);
    EXPECT_EQ(rc, 0);
    Bytes shortc = {0x09, 0, 1, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(read_ob(shortc, &rc), nullptr);
    EXPECT_EQ(rc, GK_ILLEGAL_INPUT);
    GK_IO_HEADER none{};
    KV_OB* ob = (KV_OB*)&none;
    EXPECT_EQ(GK_ReadKvObject(nullptr, 0, &ob), GK_ILLEGAL_INPUT);
    EXPECT_EQ(ob, nullptr);
    EXPECT_EQ(GK_WriteKvObject(nullptr, nullptr), GK_ILLEGAL_INPUT);
}

// A face chunk whose boundary word is even starts with its surface's
// natural boundary.
TEST_F(KvIo, EvenBoundaryWordAddsNaturalBoundary)
{
    KV_FACE* face = natural_face(plane_srf(0, 2, 0, 1), 1);
    polygon_bnd({0.5, 0.25, 0.5, 0.75, 1.5, 0.75, 1.5, 0.25}, 1, face);
    // Drop the outer boundary from the ring: the face writes only the hole.
    KV_BOUNDARY* outer = face->ob;
    KV_BOUNDARY* hole = outer->next;
    face->ob = hole;
    hole->next = hole->prev = hole;
    Bytes b = write_ob(face);
    // Boundary word 3 at data offset 8; make it 2 and fix the CRC.
    ASSERT_EQ(le32(b, 16 + 8), 3);
    b[16 + 8] = 2;
    unsigned short crc = 1;
    const size_t fields = 4 * 3 + 48 + 4;
    for (size_t i = 16; i < 16 + fields; ++i) crc = GK_IO_UpdateCRC(crc, b[i]);
    GK_IO_FlushCRC(&crc);
    b[b.size() - 2] = crc >> 8;
    b[b.size() - 1] = crc & 0xFF;
    int rc = -1;
    KV_OB* back = read_ob(b, &rc);
    ASSERT_EQ(rc, 0);
    std::vector<KV_BOUNDARY*> bnds = bnds_of((KV_FACE*)back);
    ASSERT_EQ(bnds.size(), 2u);
    EXPECT_EQ(edges_of(bnds[0]).size(), 4u);
    EXPECT_EQ(bnds[1]->btype, 1);
    free_ob(back);
    face->ob = outer;
    outer->next = outer->prev = hole;
    hole->next = hole->prev = outer;
    free_ob(face);
}

// The writer's refusals and mends.
TEST_F(KvIo, WriterRefusesWhatTheReaderWouldNot)
{
    const double p0[3] = {0, 0, 0}, p1[3] = {1, 0, 0};
    KV_TEDGE* te = kv_bld_tedge(nullptr, nullptr, nullptr, nullptr, 0, 0, 3, 1,
                                kv_crv_line(p0, p1, 2), 0, nullptr);
    int rc = 0;
    EXPECT_TRUE(write_ob(te, &rc).empty());
    EXPECT_EQ(rc, GK_ILLEGAL_INPUT);
    // gcon -2 (a seam) survives the round trip.
    te->gcon = -2;
    KV_OB* back = read_ob(write_ob(te), &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(((KV_TEDGE*)back)->gcon, -2);
    free_ob(back);
    // A 3-D edge held as a spline is written as a curve of that spline.
    te->edge = kv_bs_line(p0, p1, 3);
    back = read_ob(write_ob(te), &rc);
    ASSERT_EQ(rc, 0);
    KV_OB* e = ((KV_TEDGE*)back)->edge;
    ASSERT_TRUE(e);
    EXPECT_EQ(e->rec, KV_CURVE_ID);
    EXPECT_EQ(((KV_CURVE*)e)->nbs, 1);
    free_ob(back);
    free_ob(te);
    // A shell whose outer is still undecided (2) is stored open.
    KV_SHELL* sh = sheet_shell(0);
    sh->outer = 2;
    back = read_ob(write_ob(sh), &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(((KV_SHELL*)back)->outer, 0);
    free_ob(back);
    free_ob(sh);
}

// The hooks: a chunk of the write-begin hook read back by the read hook,
// the post-read hook seeing nested members and the top-level object.
int g_nested_seen = 0, g_top_seen = 0, g_app_value = 0;
TEST_F(KvIo, HooksCarryApplicationChunks)
{
    GK_SetKvIOHooks(
        [](KV_OB*, unsigned, FILE* f) {
            GK_IO_HEADER h{};
            return GK_IO_BeginChunk(TCODE_LAYER_INDEX, 7, &h, f);
        },
        [](unsigned, unsigned data, int, void** app, FILE* f) {
            for (;;) {
                GK_IO_HEADER h{};
                if (int rc = GK_IO_ReadChunkHeader(&h, f)) return rc;
                if (h.typecode == data) return 0;
                if (h.typecode == TCODE_LAYER_INDEX)
                    *app = reinterpret_cast<void*>(intptr_t(h.length));
            }
        },
        [](KV_OB*, int nested, void* app) {
            (nested ? g_nested_seen : g_top_seen)++;
            if (!nested) g_app_value = int(intptr_t(app));
            return 0;
        });
    KV_CURVE* crv = kv_crv_from_bs(cubic({0, 0, 0, 1, 2, 2, 2}));
    Bytes b = write_ob(crv);
    int rc = -1;
    KV_OB* back = read_ob(b, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(g_top_seen, 1);
    EXPECT_EQ(g_nested_seen, 1);
    EXPECT_EQ(g_app_value, 7);
    // Without hooks the reader skips the application chunk itself.
    GK_SetKvIOHooks(nullptr, nullptr, nullptr);
    KV_OB* plain = read_ob(b, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(kv_compare(plain, back), 0);
    free_ob(plain);
    free_ob(back);
    free_ob(crv);
}

// The fuzz seeds of the reader are chunks our writer made.  They are
// rewritten by running this test with GK_KVIO_WRITE_SEEDS set to the corpus
// folder (fuzz/corpus/gk_kvio); every run checks that each seed reads back.
TEST_F(KvIo, FuzzSeedsReadBack)
{
    const double a[3] = {0, 0, 0}, b[3] = {1, 2, 3};
    const std::pair<const char*, KV_OB*> seeds[] = {
        {"line", kv_bs_line(a, b, 3)},
        {"rational_cubic", cubic({0, 0, 0, 1, 2, 2, 2}, 1)},
        {"unclamped_curve", kv_crv_from_bs(cubic({-2, -1, 0, 1, 2, 3, 4}))},
        {"boundary", polygon_bnd({0, 0, 1, 0, 1, 1, 0, 1}, 0, nullptr)},
        {"face", natural_face(plane_srf(0, 2, 0, 1), 1)},
        {"sphere_shell", sphere_shell()},
        {"cube_shell", cube_shell()},
    };
    const char* dir = std::getenv("GK_KVIO_WRITE_SEEDS");
    for (const auto& [name, ob] : seeds) {
        ASSERT_TRUE(ob) << name;
        int rc = -1;
        Bytes bytes = write_ob(ob, &rc);
        ASSERT_EQ(rc, 0) << name;
        KV_OB* back = read_ob(bytes, &rc);
        EXPECT_EQ(rc, 0) << name;
        free_ob(back);
        if (dir) {
            std::ofstream out(std::filesystem::path(dir) / (std::string(name) + ".kv"),
                              std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        free_ob(ob);
    }
}

}  // namespace

}  // namespace gk_kvio_test
