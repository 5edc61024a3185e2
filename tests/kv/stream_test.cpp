// The object stream: byte layout, round trips, the memory buffers, names,
// and damaged or hostile input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_stream.h"
#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/eval/surface/kv_bld_spt.h"
#include "kv/object/base/kv_cpl_list.h"
#include "kv/object/curve/kv_crvs_list.h"
#include "kv/object/surface/kv_srfs_list.h"
#include "kv_srf_util.h"
#include "kv_curve_util.h"
#include "kv_test_util.h"

namespace stream_test {

using kvtest::del;
using kvtest::make_cp_list;
using kvtest::make_point;
using Bytes = std::vector<unsigned char>;

namespace {

// Writes objects to a real file through the default callbacks and returns
// the file's bytes.
Bytes file_bytes(const std::vector<KV_OB*>& obs, int* status = nullptr)
{
    // std::tmpfile opens a binary update file that disappears when it is closed, so tests leave
    // nothing behind and share no file names.
    FILE* f = std::tmpfile();
    int s = 0;
    // After the first failure s is no longer 0, so later objects are not written. The bytes
    // already in the file are still returned, and the failing code reaches the caller through
    // status.
    for (KV_OB* ob : obs)
        if (s == 0) s = kv_write(ob, f);
    if (status) *status = s;
    std::fflush(f);
    // An update stream needs a reposition between writing and reading; this one also takes the
    // reading back to the first byte.
    std::rewind(f);
    Bytes out;
    // fgetc returns an int so that a 0xFF byte, which the bytes of -1 contain, stays distinct from
    // EOF.
    int ch;
    while ((ch = std::fgetc(f)) != EOF) out.push_back(static_cast<unsigned char>(ch));
    std::fclose(f);
    return out;
}

// Reads every object from the bytes through the default file callbacks.
std::vector<KV_OB*> read_file_bytes(const Bytes& bytes)
{
    FILE* f = std::tmpfile();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    // The loop below ends at the first null from kv_read, whether that means end of file or a
    // refused object. Objects after a refused one are therefore never returned, and an empty
    // result means the very first read failed. The caller deletes what it gets.
    std::vector<KV_OB*> out;
    while (KV_OB* ob = kv_read(f)) out.push_back(ob);
    std::fclose(f);
    return out;
}

// Returns the memory form of one object, with numbers in the machine's own byte order. An empty
// result means the write failed; otherwise the bytes are copied out so that the record can be
// freed here.
Bytes buf_bytes(KV_OB* ob)
{
    KV_MEMBUF* buf = kv_write_to_buf(ob);
    if (!buf) return {};
    Bytes out(buf->data, buf->data + buf->nbytes);
    kv_buf_free(&buf);
    return out;
}

// Wraps the bytes in a hand-made KV_MEMBUF: nbytes holds the used length, while the block is
// allocated at the rounded size, so 25 bytes get a block of 1024. The block is freed before the
// object is returned, so callers depend on the object keeping no pointer into it.
KV_OB* read_buf_bytes(const Bytes& bytes)
{
    if (bytes.empty()) return nullptr;
    KV_MEMBUF buf;
    buf.nbytes = static_cast<int32_t>(bytes.size());
    buf.data = static_cast<unsigned char*>(kv_alloc(kv_buf_round(bytes.size())));
    std::memcpy(buf.data, bytes.data(), bytes.size());
    KV_OB* ob = kv_read_from_buf(&buf);
    kv_free(&buf.data, bytes.size());
    return ob;
}

// The + 1 keeps the terminating NUL, which ends a class name in the stream: "KV_POINT" gives 9
// bytes.
Bytes text(const char* s)
{
    return Bytes(s, s + std::strlen(s) + 1);
}

void append(Bytes& b, const Bytes& more)
{
    b.insert(b.end(), more.begin(), more.end());
}

// Builds an integer as the file form stores it, high byte first. Going through uint32_t makes the
// shifts well defined for negative values: -2 becomes FF FF FF FE.
Bytes be32(int32_t v)
{
    const uint32_t u = static_cast<uint32_t>(v);
    return {static_cast<unsigned char>(u >> 24), static_cast<unsigned char>(u >> 16),
            static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u)};
}

// Takes the bit pattern of the double with memcpy and emits it from the top byte down: i = 0
// shifts by 56, i = 7 by 0. The value 1.0 becomes 3F F0 followed by six zero bytes.
Bytes be64(double d)
{
    uint64_t u;
    std::memcpy(&u, &d, 8);
    Bytes b(8);
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(u >> (56 - 8 * i));
    return b;
}

// Pins both layouts of a one-coordinate point: 9 bytes of name, 4 of dim, 8 of coordinate and 4 of
// box flag, 25 in all. Files hold numbers high byte first, and memory buffers hold them in native
// order.
TEST(Stream, ByteLayoutInFilesAndBuffers)
{
    KV_POINT* p = make_point({1.0});
    Bytes expected = text("KV_POINT");
    append(expected, {0, 0, 0, 1});
    append(expected, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0});
    append(expected, {0, 0, 0, 0});
    EXPECT_EQ(file_bytes({p}), expected);
    // The native bytes are spelled out low byte first, so this expectation holds on little-endian
    // machines.
    Bytes native = text("KV_POINT");
    append(native, {1, 0, 0, 0});
    append(native, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F});
    append(native, {0, 0, 0, 0});
    EXPECT_EQ(buf_bytes(p), native);
    KV_MEMBUF* buf = kv_write_to_buf(p);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(buf->nbytes, static_cast<int32_t>(native.size()));
    // Freeing also nulls the caller's pointer, which makes the second call below a call on a null
    // record.
    kv_buf_free(&buf);
    EXPECT_EQ(buf, nullptr);
    kv_buf_free(&buf);  // a null record is ignored
    kv_buf_free(nullptr);
    del(p);
}

// Objects covering every body form of the classes this layer streams.
std::vector<KV_OB*> sample_objects()
{
    std::vector<KV_OB*> obs;
    obs.push_back(make_point({}));
    // Values that are easily changed on the way: a negative zero, a very large number and a
    // subnormal one. Byte comparisons show the loss of a sign bit that a comparison with == would
    // accept.
    obs.push_back(make_point({-0.0, 1e300, -2.5e-310}));
    KV_POINT* boxed = make_point({1, 2, 3, 4});
    kv_obj_box(boxed);
    obs.push_back(boxed);
    obs.push_back(make_cp_list(2, {}));
    obs.push_back(make_cp_list(3, {1, 2, 3, 4, 5, 6, 7, 8, 9}));
    KV_CP_LIST* with_box = make_cp_list(2, {0, 0, 3, -1, 2, 5});
    kv_obj_box(with_box);
    obs.push_back(with_box);
    // The grids are 1 by 1 in 1-D, 3 by 2 in 3-D and 2 by 2 in 2-D, so a single node is covered as
    // well as several rows.
    for (auto [nu, nv, dim] : {std::tuple{1, 1, 1}, {3, 2, 3}, {2, 2, 2}}) {
        KV_SP_ARRAY* a = kv_sp_array_new(nu, nv, dim);
        // Each coordinate is the previous one times -1.5, starting with -0.375 and 0.5625. No two
        // in a grid are equal, so swapped nodes or coordinates change the bytes.
        double x = 0.25;
        for (KV_SPOINT* row = a->sp1; row; row = row->vnext)
            for (KV_SPOINT* n = row; n; n = n->unext)
                for (int c = 0; c < dim; ++c) n->P[c] = (x *= -1.5);
        if (dim == 2)
            kv_mmbox_free(&a->box, dim);  // a grid without a box
        else
            kv_obj_box(a);
        obs.push_back(a);
    }
    // A list without members is a body form of its own, so the empty list is streamed beside the
    // filled one.
    obs.push_back(kv_new(KV_CPL_LIST_ID));
    KV_CPL_LIST* cpl = static_cast<KV_CPL_LIST*>(kv_new(KV_CPL_LIST_ID));
    // The members have dimensions 3 and 2, so each must carry its own dimension through the
    // stream. Just the outer list goes into obs; the members are not kept for separate deletion.
    kv_cpl_list_add(cpl, make_cp_list(3, {1, 2, 3, 4, 5, 6}));
    kv_cpl_list_add(cpl, make_cp_list(2, {-1, -2}));
    kv_obj_box(cpl);
    obs.push_back(cpl);
    obs.push_back(kv_new(KV_SRFS_LIST_ID));
    KV_SRFS_LIST* srfl = static_cast<KV_SRFS_LIST*>(kv_new(KV_SRFS_LIST_ID));
    kvtest::SrfData d;
    d.ku = {0, 1};
    d.kv = {0, 2};
    d.pts = {0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1, 0.5};
    kv_srfl_add(srfl, kvtest::make_srf(d));
    kv_srfl_add(srfl, kvtest::make_srf(kvtest::cylinder_data(1.5, 2)));
    obs.push_back(srfl);
    KV_CRVS_LIST* crvl =
        kv_bld_crvl(kvtest::curve_of(kvtest::make_spline(2, 1, {0, 1}, {0, 0, 1, 0})));
    kv_crvl_add(crvl, kvtest::curve_of(
                          kvtest::make_spline(3, 2, {0, 0, 2, 2}, {1, 0, 0, 2, 0, 1, 3, 1, 1})));
    obs.push_back(crvl);
    return obs;
}

// Writes the samples to a file, reads them back, compares and checks them, then writes the copies
// again. The second file must equal the first byte for byte, which is stricter than kv_compare
// returning 0.
TEST(Stream, RoundTripsAreByteExact)
{
    std::vector<KV_OB*> obs = sample_objects();
    const Bytes first = file_bytes(obs);
    std::vector<KV_OB*> back = read_file_bytes(first);
    ASSERT_EQ(back.size(), obs.size());
    for (size_t i = 0; i < obs.size(); ++i) {
        EXPECT_EQ(kv_compare(obs[i], back[i]), 0) << i;
        EXPECT_EQ(kv_check(back[i]), 0) << i;
    }
    EXPECT_EQ(file_bytes(back), first);
    for (KV_OB* ob : obs) {
        // The memory form round-trips to the same native bytes.
        const Bytes b = buf_bytes(ob);
        ASSERT_FALSE(b.empty());
        KV_OB* again = read_buf_bytes(b);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(buf_bytes(again), b);
        del(again);
    }
    for (KV_OB*& ob : obs) del(ob);
    for (KV_OB*& ob : back) del(ob);
}

TEST(Stream, EveryTruncationFailsCleanly)
{
    for (KV_OB* ob : sample_objects()) {
        const Bytes full = buf_bytes(ob);
        // Starts at 1 because read_buf_bytes answers null for no bytes without calling the reader.
        for (size_t len = 1; len < full.size(); ++len) {
            KV_OB* part = read_buf_bytes(Bytes(full.begin(), full.begin() + len));
            // Only an object whose body ends at len may come back (a bare
            // header, a point without a box flag never does).
            if (part) {
                // A prefix may be accepted when it is a complete object by itself. Writing that
                // object again must then give exactly len bytes, which shows that the reader made
                // up nothing for the missing part.
                EXPECT_EQ(buf_bytes(part).size(), len);
                del(part);
            }
        }
        const Bytes fbytes = file_bytes({ob});
        // For files there is no expectation on what comes back: the loop requires that reading
        // each prefix, and deleting whatever was read, runs to the end.
        for (size_t len = 0; len < fbytes.size(); ++len) {
            std::vector<KV_OB*> got = read_file_bytes(Bytes(fbytes.begin(), fbytes.begin() + len));
            for (KV_OB*& g : got) del(g);
        }
        del(ob);
    }
}

TEST(Stream, HostileBodiesAreRefused)
{
    struct Case {
        const char* what;
        Bytes body;
    };
    // Builds the head of a point list in file form: name, count, then dimension. Cases that add
    // nothing more have no coordinates behind these numbers.
    auto cp = [](int32_t n, int32_t dim) {
        Bytes b = text("KV_CP_LIST");
        append(b, be32(n));
        append(b, be32(dim));
        return b;
    };
    std::vector<Case> cases;
    // A count of 2147483647 points with 3 coordinates would call for about 51 GB, so the numbers
    // in the head cannot simply be believed and allocated.
    cases.push_back({"list: huge count, no data", cp(0x7fffffff, 3)});
    cases.push_back({"list: negative count", cp(-1, 3)});
    cases.push_back({"list: zero dim", cp(1, 0)});
    cases.push_back({"list: absurd dim", cp(1, 1 << 30)});
    {
        Bytes b = cp(1, 2);
        append(b, be64(1));
        append(b, be64(2));
        // All six doubles of a 3-D box follow, three for each corner, so the data does not run
        // out. The refusal has to come from 3 differing from the list's dimension 2.
        append(b, be32(3));  // a box of 3 coordinates on a 2-D list
        append(b, be64(0));
        append(b, be64(0));
        append(b, be64(0));
        append(b, be64(1));
        append(b, be64(1));
        append(b, be64(1));
        cases.push_back({"list: box of another dimension", b});
    }
    {
        Bytes b = cp(1, 2);
        append(b, be64(1));
        append(b, be64(2));
        append(b, be32(-2));
        cases.push_back({"list: negative box dimension", b});
    }
    {
        Bytes b = text("KV_POINT");
        append(b, be32(2));
        append(b, be64(1));
        append(b, be64(2));
        // In a list this field holds the dimension of the box, but in a point it is a flag. The
        // value 2 is refused even though the point has two coordinates.
        append(b, be32(2));
        cases.push_back({"point: box flag 2", b});
    }
    {
        Bytes b = text("KV_POINT");
        append(b, be32(-4));
        cases.push_back({"point: negative dim", b});
    }
    {
        Bytes b = text("KV_POINT");
        append(b, be32(0x40000000));
        cases.push_back({"point: absurd dim", b});
    }
    // The stream puts the dimension first and then the two sizes, unlike kv_sp_array_new, which
    // takes the dimension last.
    auto grid = [](int32_t dim, int32_t nu, int32_t nv) {
        Bytes b = text("KV_SP_ARRAY");
        append(b, be32(dim));
        append(b, be32(nu));
        append(b, be32(nv));
        return b;
    };
    // The byte size of this grid, nearly 2^62 points of 24 bytes each, does not fit in 64 bits, so
    // a plain product of the sizes would wrap.
    cases.push_back({"grid: huge sizes, no data", grid(3, 0x7fffffff, 0x7fffffff)});
    // 2^13 by 2^12 is 33,554,432 points, twice the 16,777,216 of the next case. That next case
    // stays within the limit on points and must fail for want of data instead, at 256 coordinates
    // a point.
    cases.push_back({"grid: more points than the stream may hold", grid(1, 1 << 13, 1 << 12)});
    cases.push_back({"grid: the most points, no data", grid(256, 1 << 12, 1 << 12)});
    cases.push_back({"grid: zero dim", grid(0, 1, 1)});
    // One above the 256 used as the dimension two cases earlier.
    cases.push_back({"grid: absurd dim", grid(257, 1, 1)});
    cases.push_back({"grid: no columns", grid(2, 0, 1)});
    cases.push_back({"grid: negative rows", grid(2, 1, -1)});
    {
        Bytes b = grid(1, 2, 1);
        append(b, be64(1));
        append(b, be64(2));
        append(b, be32(2));  // a box of 2 coordinates on a 1-D grid
        // Four doubles make a whole 2-D box, two for each corner, so again the wrong dimension is
        // at fault and not a short stream.
        for (int i = 0; i < 4; ++i) append(b, be64(i));
        cases.push_back({"grid: box of another dimension", b});
    }
    {
        Bytes b = grid(2, 2, 2);
        // Two by two points in 2-D need 8 coordinates; the stream ends after 7, inside the last
        // point.
        for (int i = 0; i < 7; ++i) append(b, be64(i));  // one coordinate short
        cases.push_back({"grid: a row short of its last point", b});
    }
    {
        Bytes b = text("KV_CPL_LIST");
        // In these lists a marker of 1 announces a member and 0 ends the list, so 2 has no
        // meaning.
        append(b, be32(2));
        cases.push_back({"list of lists: marker 2", b});
    }
    {
        Bytes b = text("KV_SRFS_LIST");
        append(b, be32(1));
        append(b, text("KV_SP_ARRAY"));
        cases.push_back({"surface list: a grid where a surface belongs", b});
    }
    // The reader must give up on a name that goes on too long: 200 characters without an end are
    // well past the 98 that a name may have.
    cases.push_back({"name without NUL", Bytes(200, 'K')});
    cases.push_back({"spline: class without a reader yet", text("KV_SPLINE")});
    for (const auto& c : cases) {
        std::vector<KV_OB*> got = read_file_bytes(c.body);
        EXPECT_TRUE(got.empty()) << c.what;
        for (KV_OB*& g : got) del(g);
    }
}

// kv_read_as returns an object when its class is the one asked for or derived from it. The third
// read succeeding and the fourth finding the end of the stream together show that the refused list
// was consumed whole, leaving the stream at the next object.
TEST(Stream, MembersOfTheWrongClassAreRefused)
{
    KV_POINT* p = make_point({1, 2});
    KV_CP_LIST* l = make_cp_list(2, {3, 4});
    const Bytes b = file_bytes({p, l, p});
    FILE* f = std::tmpfile();
    std::fwrite(b.data(), 1, b.size(), f);
    std::rewind(f);
    KV_OB* first = kv_read_as(f, KV_POINT_ID);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(kv_read_as(f, KV_POINT_ID), nullptr);  // a list where a point belongs
    KV_OB* third = kv_read_as(f, KV_GOB_ID);         // any geometric object
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(kv_read_as(f, KV_OB_ID), nullptr);  // end of the stream
    std::fclose(f);
    del(first);
    del(third);
    del(p);
    del(l);
}

// The stream carries no body length, so for an unknown class the reader can step over the name and
// nothing more. The name here has no body behind it, which is why the point after it can be read.
TEST(Stream, UnknownClassIsSkippedByName)
{
    Bytes b = text("KV_NO_SUCH_CLASS");
    KV_POINT* p = make_point({7, 8});
    append(b, file_bytes({p}));
    FILE* f = std::tmpfile();
    std::fwrite(b.data(), 1, b.size(), f);
    std::rewind(f);
    EXPECT_EQ(kv_read(f), nullptr);
    KV_OB* next = kv_read(f);  // starts right after the unknown name's NUL
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(kv_compare(next, p), 0);
    // Null stands for an unknown class as well as for the end of the file, so a caller cannot tell
    // the two apart by the result alone.
    EXPECT_EQ(kv_read(f), nullptr);  // end of file
    std::fclose(f);
    del(next);
    del(p);
}

// A class of the test's own under a free type number, to reach the
// frame's limits on names and failing write slots.
int test_write_result = 0;
// Writes no body, so an object of this class is just its name in the stream. The result comes from
// test_write_result, which lets a test make the write fail after the class has been found.
int test_write(KV_OB*, void*)
{
    return test_write_result;
}
// Consumes nothing, to match test_write; reading even one byte here would take it from the next
// object.
int test_read(void*, KV_OB*)
{
    return 0;
}
KV_OB* test_create()
{
    // The number 40 is also the index of the record in kv_class_table, and the size must agree
    // with the one in the record and in test_delete.
    return kv_alloc_ob(40, sizeof(KV_OB));
}
int test_delete(KV_OB** ob)
{
    kv_free(ob, sizeof(KV_OB));
    return 0;
}

// Puts a class record into the global class table for the length of one test. The record and its
// name live in the fixture, so the table entry must be cleared before the fixture is destroyed.
class TestClass : public ::testing::Test {
protected:
    void install(const std::string& name)
    {
        // The record points at the characters of name_, so the string is assigned first and
        // c_str() is taken afterwards; assigning a longer name may move the characters.
        name_ = name;
        record_.parent = KV_OB_ID;
        record_.name = name_.c_str();
        record_.size = sizeof(KV_OB);
        record_.create = test_create;
        record_.del = test_delete;
        record_.read = test_read;
        record_.write = test_write;
        kv_class_table[40] = &record_;
    }
    void TearDown() override
    {
        // Both are globals: a leftover entry would point into a destroyed fixture, and a leftover
        // -1 would fail the writes of the next test.
        kv_class_table[40] = nullptr;
        test_write_result = 0;
    }
    std::string name_;
    KV_CLASS record_;
};

TEST_F(TestClass, NameOf98CharactersTravelsAnd99IsRefused)
{
    install(std::string(98, 'N'));
    KV_OB* ob = kv_new(40);
    ASSERT_NE(ob, nullptr);
    const Bytes b = file_bytes({ob});
    // 98 characters and the NUL, with an empty body.
    EXPECT_EQ(b.size(), 99u);
    std::vector<KV_OB*> back = read_file_bytes(b);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(kv_type(back[0]), 40);
    del(back[0]);
    del(ob);

    // Installing again replaces the name under the same type number. The earlier object has been
    // deleted by then, so no object sees its class change.
    install(std::string(99, 'N'));
    ob = kv_new(40);
    int status = 0;
    file_bytes({ob}, &status);
    EXPECT_EQ(status, -1);
    del(ob);
}

// kv_write_items is a global callback. If a failed memory write left another callback in its
// place, later file writes would go astray, so the test checks the pointer and then writes a point
// to a file.
TEST_F(TestClass, FailedBufferWriteLeavesTheFileCallback)
{
    install("KV_TEST_CLASS");
    KV_OB* ob = kv_new(40);
    test_write_result = -1;
    EXPECT_EQ(kv_write_to_buf(ob), nullptr);
    EXPECT_EQ(kv_write_items, kv_file_write_items);
    KV_POINT* p = make_point({1, 2});
    EXPECT_FALSE(file_bytes({p}).empty());
    del(p);
    del(ob);
}

TEST(Stream, BufferEdges)
{
    // Sizes round up to the next multiple of 1024, and exact multiples stay as they are: 1024
    // gives 1024, 1025 gives 2048, and 0 stays 0.
    struct Case {
        size_t n, rounded;
    } cases[] = {{0, 0}, {1, 1024}, {1023, 1024}, {1024, 1024}, {1025, 2048}, {2048, 2048}};
    for (const auto& c : cases) EXPECT_EQ(kv_buf_round(c.n), c.rounded) << c.n;
    // No multiple of 1024 at or above SIZE_MAX fits in size_t, so the answer is 0.
    EXPECT_EQ(kv_buf_round(SIZE_MAX), 0u);
    EXPECT_EQ(kv_read_from_buf(nullptr), nullptr);
    KV_MEMBUF empty{0, nullptr};
    EXPECT_EQ(kv_read_from_buf(&empty), nullptr);
    EXPECT_EQ(kv_write_to_buf(nullptr), nullptr);
    // A buffer cut in the middle of a double.
    KV_POINT* p = make_point({1, 2, 3});
    Bytes b = buf_bytes(p);
    // Cuts after the 9 bytes of name, the 4 of dim and 12 of coordinates, which is one double and
    // half of the second.
    EXPECT_EQ(read_buf_bytes(Bytes(b.begin(), b.begin() + 9 + 4 + 12)), nullptr);
    // Bytes after the object are ignored.
    b.resize(b.size() + 5, 0xAB);
    KV_OB* again = read_buf_bytes(b);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(kv_compare(again, p), 0);
    del(again);
    del(p);
    // Checked after reads that failed and one that succeeded: on either path the global read
    // callback must be back at the file version.
    EXPECT_EQ(kv_read_items, kv_file_read_items);
}

// The list takes 12,023 bytes, so the buffer has to grow through many steps of 1024. nbytes must
// report the bytes used and not a rounded 12,288.
TEST(Stream, LargeListGrowsTheBufferExactly)
{
    std::vector<double> coords(3 * 500);
    for (size_t i = 0; i < coords.size(); ++i) coords[i] = static_cast<double>(i) * 0.25;
    KV_CP_LIST* l = make_cp_list(3, coords);
    KV_MEMBUF* buf = kv_write_to_buf(l);
    ASSERT_NE(buf, nullptr);
    // name + n + dim + points + box flag
    EXPECT_EQ(buf->nbytes, static_cast<int32_t>(11 + 4 + 4 + 8 * coords.size() + 4));
    KV_OB* back = kv_read_from_buf(buf);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(kv_compare(back, l), 0);
    kv_buf_free(&buf);
    del(back);
    del(l);
}

TEST(Stream, DefaultCallbacksOnOddSizesAndNulls)
{
    FILE* f = std::tmpfile();
    char text[6] = "abcde";
    // The return value counts items, not bytes, so one item of 5 bytes gives 1.
    EXPECT_EQ(kv_file_write_items(text, 5, 1, f), 1u);
    EXPECT_EQ(kv_file_write_items(nullptr, 4, 1, f), 0u);
    EXPECT_EQ(kv_file_write_items(text, 0, 1, f), 0u);
    EXPECT_EQ(kv_file_write_items(text, 4, 0, f), 0u);
    // A byte order swap made on one side only would turn 0x01020304 into 0x04030201 here. A value
    // such as -1 could not show that, because its bytes are all alike.
    int32_t v[2] = {0x01020304, -1};
    EXPECT_EQ(kv_file_write_items(v, 4, 2, f), 2u);
    std::rewind(f);
    // Zero-filled, so the five characters read are followed by a NUL for the string comparison.
    // Finding the text and then the integers also shows that the refused writes above left no
    // bytes in the file.
    char back[6] = {};
    EXPECT_EQ(kv_file_read_items(back, 5, 1, f), 1u);
    EXPECT_STREQ(back, "abcde");
    int32_t w[3] = {};
    EXPECT_EQ(kv_file_read_items(w, 4, 3, f), 2u);  // two whole items, then end of file
    EXPECT_EQ(w[0], 0x01020304);
    EXPECT_EQ(w[1], -1);
    std::fclose(f);
}

TEST(Stream, Dumps)
{
    KV_POINT* p = make_point({1.5, -2});
    kv_obj_box(p);
    {
        // Each dump has its own block and capture, so the text of one level is not searched for
        // another. Level 0 must start with the class line and leave out the pointers.
        kvtest::PrintCapture cap;
        EXPECT_EQ(kv_print(p, 0), 0);
        EXPECT_EQ(cap.text().find("CLASS: KV_POINT  ("), 0u);
        EXPECT_EQ(cap.text().find("point pointer"), std::string::npos);
    }
    {
        kvtest::PrintCapture cap;
        EXPECT_EQ(kv_print(p, 2), 0);
        EXPECT_NE(cap.text().find("->dim          2\n"), std::string::npos);
        EXPECT_NE(cap.text().find("bounding box min        1.5         -2\n"), std::string::npos);
        EXPECT_NE(cap.text().find("( 1.5 -2 )\n"), std::string::npos) << cap.text();
    }
    KV_CP_LIST* l = make_cp_list(2, {1, 2, 3, 4});
    {
        kvtest::PrintCapture cap;
        EXPECT_EQ(kv_print(l, 3), 0);
        EXPECT_NE(cap.text().find("->n          2\n"), std::string::npos);
        EXPECT_NE(cap.text().find("bounding box is NULL\n"), std::string::npos);
        // Points are numbered from 1 in the dump, so the second point, (3, 4), stands under 2.
        EXPECT_NE(cap.text().find("  2: ( 3 4 )\n"), std::string::npos) << cap.text();
    }
    del(p);
    del(l);
}

// Nesting: a chain of lists one inside the next, a point at the bottom.  The
// reader takes KV_MAX_STREAM_DEPTH objects on one path and refuses the next;
// a chain of 200,000 must be refused, not run down the stack.
TEST(Stream, NestingStopsAtTheDepthLimit)
{
    KV_POINT* p = make_point({1, 2});
    const Bytes leaf = file_bytes({p});
    struct {
        int objects;
        bool accepted;
    } cases[] = {
        {1, true}, {KV_MAX_STREAM_DEPTH, true}, {KV_MAX_STREAM_DEPTH + 1, false}, {200000, false}};
    for (auto& c : cases) {
        Bytes b;
        // Starts at 1 because the point at the bottom counts as an object: objects = 1 gives the
        // bare point. Each further level puts 12 bytes in front, 8 of name and 4 of marker. Unlike
        // the other lists here, this one has no closing 0, as the byte comparison below confirms.
        for (int i = 1; i < c.objects; ++i) {
            append(b, text("KV_LIST"));
            append(b, be32(1));
        }
        append(b, leaf);
        std::vector<KV_OB*> got = read_file_bytes(b);
        if (c.accepted) {
            ASSERT_EQ(got.size(), 1u) << c.objects;
            EXPECT_EQ(file_bytes(got), b) << c.objects;
        } else {
            EXPECT_TRUE(got.empty()) << c.objects;
        }
        for (KV_OB*& g : got) del(g);
    }
    del(p);
}

// A curve list whose middle member cannot be read fails as a whole (no list
// of the other members, no reading on inside the broken one's body).
TEST(Stream, CurveListWithABrokenMemberIsRefused)
{
    KV_CURVE* a = kvtest::curve_of(kvtest::make_spline(2, 1, {0, 1}, {0, 0, 1, 0}));
    KV_CURVE* c = kvtest::curve_of(kvtest::make_spline(2, 2, {0, 0, 2, 2}, {1, 0, 2, 0, 3, 1}));
    KV_POINT* p = make_point({7, 8});
    // Puts the given bytes between two sound curves, each member behind a marker of 1, with a 0 at
    // the end. The bytes after the middle member are always there, so a reader that went on past a
    // broken one would find more to read.
    auto list_with = [&](const Bytes& middle) {
        Bytes b = text("KV_CRVS_LIST");
        append(b, be32(1));
        append(b, file_bytes({a}));
        append(b, be32(1));
        append(b, middle);
        append(b, be32(1));
        append(b, file_bytes({c}));
        append(b, be32(0));
        return b;
    };
    // The sound list reads back whole.
    std::vector<KV_OB*> good = read_file_bytes(list_with(file_bytes({a})));
    ASSERT_EQ(good.size(), 1u);
    EXPECT_EQ(static_cast<KV_CRVS_LIST*>(good[0])->n, 3);
    del(good[0]);

    Bytes damaged = file_bytes({c});
    // The cut drops the end of the curve, so the marker and the curve that follow stand where the
    // missing half should be.
    damaged.resize(damaged.size() / 2);
    struct {
        const char* what;
        Bytes middle;
    } cases[] = {
        {"a point where a curve belongs", file_bytes({p})},
        {"an unknown class", text("KV_NO_SUCH_CURVE")},
        {"an abstract class", text("KV_POB1")},
        {"half a curve", damaged},
    };
    for (auto& k : cases) {
        std::vector<KV_OB*> got = read_file_bytes(list_with(k.middle));
        EXPECT_TRUE(got.empty()) << k.what;
        for (KV_OB*& g : got) del(g);
    }
    del(a);
    del(c);
    del(p);
}

// The abstract classes have no body: they are neither written nor read.
TEST(Stream, AbstractClassesAreNotObjectsOfTheStream)
{
    const struct {
        int type;
        const char* name;
    } abstract[] = {{KV_OB_ID, "KV_OB"},
                    {KV_GOB_ID, "KV_GOB"},
                    {KV_POB_ID, "KV_POB"},
                    {KV_POB1_ID, "KV_POB1"},
                    {KV_POB2_ID, "KV_POB2"}};
    KV_POINT* p = make_point({3, 4});
    for (auto& k : abstract) {
        KV_OB* ob = kv_new(k.type);
        ASSERT_NE(ob, nullptr) << k.name;
        int status = 0;
        // The file must be empty as well as the status -1: the refusal has to come before the name
        // is written, or a stray name would remain in the stream.
        EXPECT_TRUE(file_bytes({ob}, &status).empty()) << k.name;
        EXPECT_EQ(status, -1) << k.name;
        EXPECT_EQ(kv_write_to_buf(ob), nullptr) << k.name;
        del(ob);
        // A stream naming one holds nothing; the object after it still reads.
        Bytes b = text(k.name);
        append(b, file_bytes({p}));
        FILE* f = std::tmpfile();
        std::fwrite(b.data(), 1, b.size(), f);
        std::rewind(f);
        EXPECT_EQ(kv_read(f), nullptr) << k.name;
        KV_OB* next = kv_read(f);
        ASSERT_NE(next, nullptr) << k.name;
        EXPECT_EQ(kv_compare(next, p), 0);
        del(next);
        std::fclose(f);
        Bytes native(k.name, k.name + std::strlen(k.name) + 1);
        EXPECT_EQ(read_buf_bytes(native), nullptr) << k.name;
    }
    del(p);
}

}  // namespace

namespace {

// A member that cannot be read fails the whole list: reading on would take
// the rest of the member's body for markers.
TEST(Stream, PointListsAndSurfaceListsWithABrokenMemberAreRefused)
{
    KV_CP_LIST* a = make_cp_list(2, {0, 0, 1, 1});
    KV_CP_LIST* b = make_cp_list(3, {5, 6, 7});
    KV_POINT* p = make_point({7, 8});
    Bytes half = file_bytes({b});
    // With half of its bytes gone, the list's missing part would be taken from the next marker and
    // member if the reader did not notice.
    half.resize(half.size() / 2);
    auto cpl_with = [&](const Bytes& middle) {
        Bytes out = text("KV_CPL_LIST");
        append(out, be32(1));
        append(out, file_bytes({a}));
        append(out, be32(1));
        append(out, middle);
        append(out, be32(1));
        append(out, file_bytes({b}));
        // Two zeros close this form: the first is the marker that ends the members, the second
        // says that no box follows. The surface list below ends with the marker alone.
        append(out, be32(0));
        append(out, be32(0));  // no box
        return out;
    };
    std::vector<KV_OB*> good = read_file_bytes(cpl_with(file_bytes({a})));
    ASSERT_EQ(good.size(), 1u);
    EXPECT_EQ(static_cast<KV_CPL_LIST*>(good[0])->n, 3);
    EXPECT_EQ(kv_check(good[0]), 0);
    del(good[0]);
    for (const Bytes& middle : {file_bytes({p}), half, text("KV_NO_SUCH_LIST")}) {
        std::vector<KV_OB*> got = read_file_bytes(cpl_with(middle));
        EXPECT_TRUE(got.empty());
        for (KV_OB*& g : got) del(g);
    }

    kvtest::SrfData d;
    d.ku = {0, 1};
    d.kv = {0, 1};
    d.pts = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1};
    KV_SURFACE* s = kvtest::make_srf(d);
    Bytes srf_half = file_bytes({s});
    // Nine bytes short leaves the surface nearly whole. The gap would be filled by the next marker
    // and the first five bytes of the surface after it, so the loss shows up as shifted data and
    // not as an early end of file.
    srf_half.resize(srf_half.size() - 9);
    auto srfl_with = [&](const Bytes& middle) {
        Bytes out = text("KV_SRFS_LIST");
        append(out, be32(1));
        append(out, middle);
        append(out, be32(1));
        append(out, file_bytes({s}));
        append(out, be32(0));
        return out;
    };
    good = read_file_bytes(srfl_with(file_bytes({s})));
    ASSERT_EQ(good.size(), 1u);
    EXPECT_EQ(static_cast<KV_SRFS_LIST*>(good[0])->n, 2);
    del(good[0]);
    for (const Bytes& middle : {file_bytes({p}), srf_half, file_bytes({a})}) {
        std::vector<KV_OB*> got = read_file_bytes(srfl_with(middle));
        EXPECT_TRUE(got.empty());
        for (KV_OB*& g : got) del(g);
    }
    del(a);
    del(b);
    del(p);
    del(s);
}

// A grid read back has its last node where the builder puts it.
TEST(Stream, GridReadsBackWithItsLastNode)
{
    KV_SP_ARRAY* a = kv_sp_array_new(4, 3, 2);
    // Numbers the twelve nodes row by row from 0, so the last node of the last row holds 11.
    int k = 0;
    for (KV_SPOINT* row = a->sp1; row; row = row->vnext)
        for (KV_SPOINT* n = row; n; n = n->unext) n->P[0] = n->P[1] = k++;
    kv_obj_box(a);
    KV_OB* back = read_buf_bytes(buf_bytes(a));
    ASSERT_NE(back, nullptr);
    KV_SP_ARRAY* b = static_cast<KV_SP_ARRAY*>(back);
    EXPECT_EQ(kv_check(b), 0);
    EXPECT_EQ(kv_compare(a, b), 0);
    ASSERT_NE(b->spn, nullptr);
    EXPECT_EQ(b->spn->P[0], 11);
    EXPECT_EQ(b->spn->unext, nullptr);
    EXPECT_EQ(b->spn->vnext, nullptr);
    // Reaches the last node by three steps along the first row and then two across the rows. This
    // needs vnext links in the last column too, not just at the row heads that the filling loop
    // uses.
    EXPECT_EQ(b->sp1->unext->unext->unext->vnext->vnext, b->spn);
    del(a);
    del(back);
}

// With BRONT_WRITE_SEEDS set to a folder, writes the grids and the
// surface and point-list lists of the samples as seeds of the
// object-stream fuzz target (memory and file forms).
TEST(Stream, FuzzSeedsOfListsAndGrids)
{
    const char* dir = std::getenv("BRONT_WRITE_SEEDS");
    if (!dir) GTEST_SKIP() << "BRONT_WRITE_SEEDS not set";
    std::vector<KV_OB*> obs = sample_objects();
    // Counts the samples that are written, not those passed over, and runs on across kinds:
    // sp_array_0 to sp_array_2, cpl_list_3 and cpl_list_4, then srfs_list_5 and srfs_list_6.
    int k = 0;
    for (KV_OB* ob : obs) {
        const int type = kv_type(ob);
        const char* kind = type == KV_SP_ARRAY_ID    ? "sp_array"
                           : type == KV_CPL_LIST_ID  ? "cpl_list"
                           : type == KV_SRFS_LIST_ID ? "srfs_list"
                                                     : nullptr;
        if (!kind) continue;
        const std::string name = std::string(kind) + "_" + std::to_string(k++);
        // The first byte of a seed tells the forms apart: 0 stands before memory bytes and 1
        // before file bytes.
        Bytes b = {0};
        append(b, buf_bytes(ob));
        Bytes f = {1};
        append(f, file_bytes({ob}));
        for (auto [prefix, bytes] : {std::pair{"/buf_", &b}, {"/file_", &f}}) {
            // fopen creates no folders, so the one named must exist already. Binary mode keeps the
            // bytes from being translated as line ends.
            FILE* out = std::fopen((std::string(dir) + prefix + name).c_str(), "wb");
            ASSERT_NE(out, nullptr);
            std::fwrite(bytes->data(), 1, bytes->size(), out);
            std::fclose(out);
        }
    }
    for (KV_OB*& ob : obs) del(ob);
}

}  // namespace

}  // namespace stream_test
