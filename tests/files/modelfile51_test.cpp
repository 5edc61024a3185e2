// A kernel object's own chunks ahead of its data chunk, in the layouts a
// file may hold them: value chunks only (the writer's), string chunks
// before, between and after them, more of them than one read of the
// object's first bytes takes, none at all; and objects the reader must
// refuse.  What the object gets is the chunks' values.
#include "app/app_harness.h"
#include "document/object.h"
#include "files/modelfile.h"
#include "gk/gk_io.h"
#include "gk/typecode.h"
#include "kv/construct/bridge/gk_kvio.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/object/base/kv_ob.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace modelfile51_test {

namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes* b, uint32_t v)
{
    for (int k = 0; k < 4; ++k) b->push_back((uint8_t)(v >> (8 * k)));
}

Bytes Value(uint32_t typecode, uint32_t v)
{
    Bytes b;
    Put32(&b, typecode);
    Put32(&b, v);
    return b;
}

Bytes Text(uint32_t typecode, const std::string& s)
{
    Bytes b;
    Put32(&b, typecode);
    Put32(&b, (uint32_t)(4 + s.size()));
    Put32(&b, (uint32_t)s.size());
    b.insert(b.end(), s.begin(), s.end());
    return b;
}

// The data chunk of a line's curve object, as the bridge writes it.
Bytes LineDataChunk()
{
    const double a[3] = {0, 0, 0}, b[3] = {1, 2, 3};
    KV_OB* line = (KV_OB*)kv_crv_line(a, b, 3);
    Bytes out;
    FILE* f = std::tmpfile();
    if (!line || !f) return out;
    GK_SetKvIOHooks(nullptr, nullptr, nullptr);
    if (GK_WriteKvObject(line, f) == 0) {
        out.resize((size_t)std::ftell(f));
        std::rewind(f);
        if (std::fread(out.data(), 1, out.size(), f) != out.size()) out.clear();
    }
    std::fclose(f);
    kv_delete(&line);
    return out.size() > 8 ? Bytes(out.begin() + 8, out.end()) : Bytes();
}

class ModelFileKvChunks : public apptest::AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        RunUntilIdle();
    }

    // A file of the file start, the comment and one curve object chunk of
    // the chunks given and the data chunk: ReadModelFile's answer.
    int ReadObject(const std::vector<Bytes>& chunks, const Bytes& data)
    {
        const std::string path = Folder() + "/kv51.3dm";
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return -100;
        GK_IO_WriteFileHeader(0, "", "", 0, f);
        Bytes body;
        for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
        body.insert(body.end(), data.begin(), data.end());
        Bytes object;
        Put32(&object, TCODE_KV_CURVE);
        Put32(&object, (uint32_t)body.size());
        object.insert(object.end(), body.begin(), body.end());
        std::fwrite(object.data(), 1, object.size(), f);
        std::fclose(f);
        FreeAllObjects();
        RunUntilIdle();
        const int rc = ReadModelFile(path.c_str(), 0);
        RunUntilIdle();
        return rc;
    }
};

TEST_F(ModelFileKvChunks, OwnChunksInAnyLayoutGiveTheirValues)
{
    const Bytes data = LineDataChunk();
    ASSERT_FALSE(data.empty());
    const Bytes rgb = Value(TCODE_RGB, 0x04030201), mode = Value(TCODE_OBJECT_MODE, 7),
                zero_mode = Value(TCODE_OBJECT_MODE, 0), other = Value(0x80FF0011u, 9),
                tex = Text(TCODE_TEXTURE_NAME, "wood.bmp"), bump = Text(TCODE_BUMP_NAME, "b.bmp");
    struct ROW {
        const char* name;
        std::vector<Bytes> chunks;
        bool colour;
        int mode;
        const char* texture;
        const char* bump;
    } rows[] = {
        {"value chunks, as written", {rgb, mode}, true, 7, nullptr, nullptr},
        {"none", {}, false, 0, nullptr, nullptr},
        {"a texture first", {tex, rgb, mode}, true, 7, "wood.bmp", nullptr},
        {"a texture between", {rgb, tex, mode}, true, 7, "wood.bmp", nullptr},
        {"names after the values", {rgb, mode, tex, bump}, true, 7, "wood.bmp", "b.bmp"},
        {"an unknown value chunk", {other, rgb, other, mode}, true, 7, nullptr, nullptr},
        {"more than the first read holds",
         {zero_mode, zero_mode, zero_mode, other, other, rgb, mode},
         true,
         7,
         nullptr,
         nullptr},
        {"the last in the first read's last bytes",
         {zero_mode, zero_mode, zero_mode, other, mode},
         false,
         7,
         nullptr,
         nullptr},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(ReadObject(r.chunks, data), 1);
        HEADER* h = FirstHeader;
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->next, nullptr);
        if (r.colour) {
            EXPECT_EQ(h->red, 1);
            EXPECT_EQ(h->green, 2);
            EXPECT_EQ(h->blue, 3);
            EXPECT_EQ(h->shine, 4);
        }
        EXPECT_EQ(h->transparency, r.mode);
        EXPECT_EQ(h->texture ? std::string(h->texture) : "", r.texture ? r.texture : "");
        EXPECT_EQ(h->bump ? std::string(h->bump) : "", r.bump ? r.bump : "");
    }
}

// Objects whose chunks do not hold together are refused whole.
TEST_F(ModelFileKvChunks, BrokenChunksAreRefused)
{
    const Bytes data = LineDataChunk();
    ASSERT_GT(data.size(), 8u);
    const Bytes rgb = Value(TCODE_RGB, 0x04030201);
    Bytes long_data = data;  // its length one past the object's end
    long_data[4] = (uint8_t)(long_data[4] + 1);
    Bytes long_text = Text(TCODE_TEXTURE_NAME, "wood.bmp");  // past the object's end
    long_text[4] = 0xFF;
    const Bytes header_only(data.begin(), data.begin() + 8);
    struct ROW {
        const char* name;
        std::vector<Bytes> chunks;
        Bytes data;
    } rows[] = {
        {"no data chunk", {rgb, rgb}, {}},
        {"a data chunk running past the object", {rgb}, long_data},
        {"a name chunk running past the object", {long_text}, data},
        {"a data chunk cut to its header", {rgb}, header_only},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ReadObject(r.chunks, r.data), 0);
        EXPECT_EQ(FirstHeader, nullptr);
    }
}

// The read hook of a member object (no header of its own) leaves the
// stream at the data chunk's first field, or refuses: its answer and
// place for the chunks ahead of the data chunk in one read and beyond it.
TEST_F(ModelFileKvChunks, TheHookStopsAtTheDataChunksFirstField)
{
    const Bytes data = LineDataChunk();
    ASSERT_GT(data.size(), 8u);
    const Bytes rgb = Value(TCODE_RGB, 1), tex = Text(TCODE_TEXTURE_NAME, "a");
    Bytes long_data = data;
    long_data[4] = (uint8_t)(long_data[4] + 1);
    Bytes short_data = data;  // ends before the object does
    short_data[4] = (uint8_t)(short_data[4] - 1);
    Bytes negative = data;  // a length of -1
    for (int k = 4; k < 8; ++k) negative[k] = 0xFF;
    struct ROW {
        const char* name;
        std::vector<Bytes> chunks;
        Bytes data;
        int rc;
    } rows[] = {
        {"value chunks", {rgb, rgb}, data, 0},
        {"value chunks past the first read", {rgb, rgb, rgb, rgb, rgb, rgb}, data, 0},
        {"a name chunk", {rgb, tex}, data, 0},
        {"a data chunk running past the object", {rgb}, long_data, GK_UNEXPECTED_VALUE},
        {"a data chunk ending short of the object", {rgb}, short_data, 0},
        {"a data chunk of negative length", {rgb}, negative, GK_UNEXPECTED_VALUE},
        {"no data chunk", {rgb, rgb, rgb}, {}, GK_UNEXPECTED_VALUE},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.name);
        Bytes object;
        Put32(&object, TCODE_KV_CURVE);
        size_t ahead = 0;
        for (const Bytes& c : r.chunks) ahead += c.size();
        Put32(&object, (uint32_t)(ahead + r.data.size()));
        for (const Bytes& c : r.chunks) object.insert(object.end(), c.begin(), c.end());
        object.insert(object.end(), r.data.begin(), r.data.end());
        FILE* f = std::tmpfile();
        ASSERT_TRUE(f);
        std::fwrite(object.data(), 1, object.size(), f);
        std::fseek(f, 8, SEEK_SET);
        void* app = nullptr;
        EXPECT_EQ(ReadKvObjectAttributes(TCODE_KV_CURVE, TCODE_KV_CURVE + TCODE_KV_DATA_OFFSET, 1, &app, f),
                  r.rc);
        if (r.rc == 0) {
            EXPECT_EQ(GK_IO_Tell(f), (long long)(8 + ahead + 8));
        }
        EXPECT_EQ(app, nullptr);
        std::fclose(f);
    }
}

}  // namespace

}  // namespace modelfile51_test
