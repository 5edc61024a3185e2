// Kernel-object records read whole (one read of a spline's or surface's
// data chunk, decoded from memory) against the same records read field by
// field from the stream, straight and staged: on good records and on every
// cut and many damaged copies, the answer, the place where the reading
// stops and the bytes of the object read must be the same all four ways.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gk/gk_io.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/bridge/gk_kvio.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv_test_util.h"

namespace kvio_records51_test {

using Bytes = std::vector<unsigned char>;

namespace {

Bytes write_ob(KV_OB* ob)
{
    Bytes b;
    FILE* f = std::tmpfile();
    if (!f) return b;
    if (GK_WriteKvObject(ob, f) == 0) {
        b.resize(static_cast<size_t>(std::ftell(f)));
        std::rewind(f);
        if (!b.empty() && std::fread(b.data(), 1, b.size(), f) != b.size()) b.clear();
    }
    std::fclose(f);
    return b;
}

// What reading the first object of f gives: the answer, the position the
// stream stands at, and the object written back.
std::string outcome(FILE* f, bool whole, bool staged)
{
    std::rewind(f);
    if (staged && GK_IO_StageReads(f) != GK_SUCCESS) return "no stage";
    GK_SetKvReadWhole(whole);
    GK_IO_HEADER h{};
    int rc = GK_IO_ReadChunkHeader(&h, f);
    KV_OB* ob = nullptr;
    if (rc == 0) rc = GK_ReadKvObject(&h, 0, &ob);
    std::string out = std::to_string(rc) + " at " + std::to_string(GK_IO_Tell(f));
    GK_SetKvReadWhole(1);
    if (staged) GK_IO_EndReads(f);
    if (ob) {
        const Bytes back = write_ob(ob);
        out += " object of " + std::to_string(back.size()) + " bytes";
        out.append(back.begin(), back.end());
        kv_delete(&ob);
    }
    return out;
}

// The four ways agree on the bytes; the field-by-field straight answer.
std::string agreed(const Bytes& b, const std::string& what)
{
    FILE* f = std::tmpfile();
    if (!f) return "no file";
    if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
    std::fflush(f);
    const std::string base = outcome(f, false, false);
    for (int way = 1; way < 4; ++way)
        EXPECT_EQ(outcome(f, way & 1, way & 2), base)
            << what << (way & 1 ? ", whole" : ", by field") << (way & 2 ? ", staged" : ", straight");
    std::fclose(f);
    return base;
}

KV_OB* spline_of(int dim, int m, int cv, int rat, bool clamped)
{
    std::vector<double> knots, pts;
    for (int i = 0; i < m; ++i) knots.push_back(clamped ? 0.0 : i - m);
    for (int i = 1; i < cv - m; ++i) knots.push_back(i);
    for (int i = 0; i < m; ++i) knots.push_back(clamped ? cv - m : cv - m + i);
    for (int i = 0; i < cv; ++i) {
        for (int c = 0; c < dim; ++c) pts.push_back(0.5 * i - 0.25 * c);
        if (rat) pts.push_back(1 + 0.125 * i);
    }
    return (KV_OB*)kvtest::make_spline(dim, m, knots, pts, rat);
}

KV_OB* surface_of(int n)
{
    std::vector<double> ku(n + 2), cv;
    for (int i = 0; i < n + 2; ++i) ku[i] = i < 3 ? 0 : i >= n - 1 ? n - 3 : i - 2;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) cv.insert(cv.end(), {double(i), double(j), 0.1 * ((i * j) % 5)});
    const GK_NURBSRF s = {3, 0, {4, 4}, {n, n}, {ku.data(), ku.data()}, cv.data()};
    KV_SURFACE* srf = nullptr;
    return GK_ConvertNurbSrfToKV_SURFACE(&s, &srf) == 0 ? (KV_OB*)srf : nullptr;
}

struct RECORD {
    const char* name;
    KV_OB* ob;
    size_t step;  // every step-th byte damaged or cut off
};

class KvRecords51 : public ::testing::Test {
protected:
    void SetUp() override
    {
        kv_init();
        GK_SetKvIOHooks(nullptr, nullptr, nullptr);
    }
    void TearDown() override { GK_SetKvIOHooks(nullptr, nullptr, nullptr); }
};

// Records on the stack buffer and in a heap one (bodies over a kilobyte),
// a curve whose spline is nested, and a surface: good, cut at every step,
// bytes flipped, and a double made infinite with the CRC made right again.
TEST_F(KvRecords51, WholeAndFieldByFieldAgree)
{
    const RECORD rows[] = {
        {"one-span cubic", spline_of(3, 3, 4, 0, true), 1},
        {"rational two-span quadratic", spline_of(2, 2, 4, 1, true), 1},
        {"unclamped cubic", spline_of(3, 3, 7, 0, false), 1},
        {"curve of a one-span cubic", (KV_OB*)kv_crv_from_bs((KV_SPLINE*)spline_of(3, 3, 4, 1, true)),
         1},
        {"rational cubic of 48 points", spline_of(3, 3, 48, 1, true), 5},
        {"bicubic 5 x 5", surface_of(5), 3},
        {"bicubic 12 x 12", surface_of(12), 23},
    };
    for (const RECORD& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(r.ob);
        const Bytes good = write_ob(r.ob);
        ASSERT_GT(good.size(), 16u);
        const std::string base = agreed(good, "good");
        // Read to its end and written back byte for byte.
        EXPECT_EQ(base, "0 at " + std::to_string(good.size()) + " object of " +
                            std::to_string(good.size()) + " bytes" +
                            std::string(good.begin(), good.end()));
        for (size_t keep = 0; keep < good.size(); keep += r.step)
            agreed(Bytes(good.begin(), good.begin() + static_cast<long>(keep)),
                   "cut to " + std::to_string(keep));
        for (size_t i = 8; i < good.size(); i += r.step)
            for (unsigned char x : {0x01, 0x80, 0xFF}) {
                Bytes bad = good;
                bad[i] ^= x;
                agreed(bad, "byte " + std::to_string(i) + " ^ " + std::to_string(x));
            }
        // An infinite double at every place of the data chunk's own fields,
        // the chunk's CRC made right: refused where the double stands.
        const size_t body = 16, crc_at = good.size() - 2;
        if (r.ob->rec == KV_CURVE_ID) continue;  // the CRC does not cover the nested chunk
        for (size_t i = body; i + 8 <= crc_at; i += r.step) {
            Bytes bad = good;
            const double inf = HUGE_VAL;
            std::memcpy(bad.data() + i, &inf, 8);
            unsigned short crc = 1;
            for (size_t k = body; k < crc_at; ++k) crc = GK_IO_UpdateCRC(crc, bad[k]);
            GK_IO_FlushCRC(&crc);
            bad[crc_at] = static_cast<unsigned char>(crc >> 8);
            bad[crc_at + 1] = static_cast<unsigned char>(crc);
            agreed(bad, "infinity at " + std::to_string(i));
        }
    }
    for (const RECORD& r : rows) {
        KV_OB* ob = r.ob;
        kv_delete(&ob);
    }
}

}  // namespace

}  // namespace kvio_records51_test
