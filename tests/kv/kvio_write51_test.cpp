// Kernel-object records written with their own fields gathered in memory
// (one write per record body) against the same records written field by
// field: the bytes, the answers, and what a failing stream received must be
// the same both ways, straight and staged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "gk/error.h"
#include "gk/gk_io.h"
#include "kv/construct/bridge/gk_kvio.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "face_shell_fixtures.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace kvio_write51_test {

using Bytes = std::vector<unsigned char>;

namespace {

// A seekable unbuffered stream that holds room bytes: a write reaching past
// them stores what fits and fails.
struct FullAt {
    size_t room;
    Bytes got;
    long long pos = 0;

    explicit FullAt(size_t room_) : room(room_) {}
    FILE* open()
    {
        cookie_io_functions_t io{};
        io.write = [](void* c, const char* b, size_t n) -> ssize_t {
            auto* s = static_cast<FullAt*>(c);
            const size_t at = static_cast<size_t>(s->pos);
            if (at >= s->room) return 0;
            n = std::min(n, s->room - at);
            if (s->got.size() < at + n) s->got.resize(at + n);
            std::copy(b, b + n, s->got.begin() + static_cast<long>(at));
            s->pos += static_cast<long long>(n);
            return static_cast<ssize_t>(n);
        };
        io.seek = [](void* c, off64_t* off, int whence) -> int {
            auto* s = static_cast<FullAt*>(c);
            const long long base = whence == SEEK_SET   ? 0
                                   : whence == SEEK_CUR ? s->pos
                                                        : static_cast<long long>(s->got.size());
            if (base + *off < 0) return -1;
            s->pos = base + *off;
            *off = s->pos;
            return 0;
        };
        FILE* f = fopencookie(this, "w+b", io);
        if (f) std::setvbuf(f, nullptr, _IONBF, 0);
        return f;
    }
};

struct Written {
    int rc;
    Bytes bytes;
};

// The object written to a stream of room bytes (unlimited when room is
// huge), straight or staged, gathered or field by field.
Written write_ob(KV_OB* ob, bool whole, bool staged, size_t room = ~size_t{0} / 2)
{
    FullAt out(room);
    FILE* f = out.open();
    if (!f) return {-1000, {}};
    GK_SetKvWriteWhole(whole);
    int rc = staged ? GK_IO_StageWrites(f) : 0;
    if (rc == 0) rc = GK_WriteKvObject(ob, f);
    if (staged) {
        const int fin = GK_IO_FinishWrites(f);
        if (rc == 0) rc = fin;
    }
    GK_SetKvWriteWhole(1);
    std::fclose(f);
    return {rc, out.got};
}

KV_OB* spline(int dim, int m, int cv, int rat, bool clamped)
{
    // Uniform knots, clamped to [0, cv - m] at both ends when asked.
    std::vector<double> knots, pts;
    for (int j = 0; j < cv + m - 1; ++j)
        knots.push_back(clamped ? std::clamp(j - m + 1, 0, cv - m) : j - m + 1);
    for (int i = 0; i < cv; ++i) {
        for (int c = 0; c < dim; ++c) pts.push_back(0.5 * i - 0.25 * c + 1.0 / (3 + i));
        if (rat) pts.push_back(1 + 0.125 * i);
    }
    return (KV_OB*)kvtest::make_spline(dim, m, knots, pts, rat);
}

KV_OB* curve_of(std::vector<KV_OB*> members)
{
    KV_CURVE* crv = kv_crv_from_bs((KV_SPLINE*)members[0]);
    for (size_t i = 1; i < members.size() && crv; ++i) kv_crv_add_bs(crv, (KV_SPLINE*)members[i]);
    return (KV_OB*)crv;
}

struct RECORD {
    const char* name;
    std::function<KV_OB*()> make;
};

const RECORD kRecords[] = {
    {"linear planar spline", [] { return spline(2, 1, 2, 0, true); }},
    {"quadratic spline, unclamped", [] { return spline(3, 2, 6, 0, false); }},
    {"cubic spline", [] { return spline(3, 3, 4, 0, true); }},
    {"quintic rational spline", [] { return spline(3, 5, 9, 1, true); }},
    {"rational cubic of 40 points (body over a kilobyte)",
     [] { return spline(3, 3, 40, 1, true); }},
    {"spline of dimension 100 (box alone over a kilobyte)",
     [] { return spline(100, 1, 2, 0, true); }},
    {"curve of one cubic", [] { return curve_of({spline(3, 3, 4, 0, true)}); }},
    {"curve of three members",
     [] {
         return curve_of(
             {spline(3, 3, 4, 0, true), spline(3, 1, 3, 0, true), spline(3, 2, 5, 1, true)});
     }},
    {"curve of dimension 70 (own fields over a kilobyte)",
     [] { return curve_of({spline(70, 2, 3, 0, true)}); }},
    {"bicubic surface",
     [] {
         int st = 0;
         return (KV_OB*)kv_bld_srf_data(6, 5, nullptr, 4, 4, nullptr, 0, 0, nullptr, 3, 0, &st);
     }},
    {"rational sphere face with edges",
     [] {
         const double c[3] = {0.5, -1, 2};
         return (KV_OB*)kvtest::natural_face(kvtest::make_srf(kvtest::sphere_data(1.5, c)), 1);
     }},
    {"cube shell", [] { return (KV_OB*)kvtest::cube_shell(); }},
    {"sphere shell", [] { return (KV_OB*)kvtest::sphere_shell(); }},
};

class KvWrite51 : public ::testing::Test {
protected:
    void SetUp() override
    {
        kv_init();
        GK_SetKvIOHooks(nullptr, nullptr, nullptr);
    }
    void TearDown() override { GK_SetKvWriteWhole(1); }
};

// Good records: the same bytes both ways, straight and staged, and they
// read back into an object that writes the same bytes again.
TEST_F(KvWrite51, GatheredBodiesWriteTheSameBytes)
{
    for (const RECORD& c : kRecords) {
        SCOPED_TRACE(c.name);
        KV_OB* ob = c.make();
        ASSERT_NE(ob, nullptr);
        const Written field = write_ob(ob, false, false);
        ASSERT_EQ(field.rc, 0);
        ASSERT_GT(field.bytes.size(), 20u);
        for (int staged = 0; staged < 2; ++staged) {
            EXPECT_EQ(write_ob(ob, false, staged).bytes, field.bytes)
                << "by field, staged " << staged;
            const Written whole = write_ob(ob, true, staged);
            EXPECT_EQ(whole.rc, 0);
            EXPECT_EQ(whole.bytes, field.bytes) << "gathered, staged " << staged;
        }
        // Read back and written again, gathered.
        FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        std::fwrite(field.bytes.data(), 1, field.bytes.size(), f);
        std::rewind(f);
        GK_IO_HEADER h{};
        KV_OB* back = nullptr;
        ASSERT_EQ(GK_IO_ReadChunkHeader(&h, f), 0);
        EXPECT_EQ(GK_ReadKvObject(&h, 0, &back), 0);
        std::fclose(f);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(write_ob(back, true, false).bytes, field.bytes);
        kv_delete(&back);
        kv_delete(&ob);
    }
}

// A stream that fills up at many places inside the records: the same
// answer and the same bytes received both ways.
TEST_F(KvWrite51, FullStreamGivesTheSameAnswerBothWays)
{
    for (const RECORD& c : kRecords) {
        SCOPED_TRACE(c.name);
        KV_OB* ob = c.make();
        ASSERT_NE(ob, nullptr);
        const size_t size = write_ob(ob, false, false).bytes.size();
        const size_t step = std::max<size_t>(1, size / 23);
        for (size_t room = 0; room < size; room += step) {
            const Written field = write_ob(ob, false, false, room);
            const Written whole = write_ob(ob, true, false, room);
            EXPECT_NE(field.rc, 0) << "room " << room;
            EXPECT_EQ(whole.rc, field.rc) << "room " << room;
            EXPECT_EQ(whole.bytes, field.bytes) << "room " << room;
        }
        kv_delete(&ob);
    }
}

// Objects the file cannot hold are refused the same way whichever path.
TEST_F(KvWrite51, RefusalsAreTheSameBothWays)
{
    KV_OB* bs = spline(3, 3, 5, 0, true);
    ASSERT_NE(bs, nullptr);
    KV_SPLINE* s = (KV_SPLINE*)bs;
    // A knot value missing after the box is written.
    double* t = s->noden->t;
    s->noden->t = nullptr;
    const Written field = write_ob(bs, false, false);
    const Written whole = write_ob(bs, true, false);
    s->noden->t = t;
    EXPECT_EQ(field.rc, -3);
    EXPECT_EQ(whole.rc, field.rc);
    kv_delete(&bs);
}

}  // namespace

}  // namespace kvio_write51_test
