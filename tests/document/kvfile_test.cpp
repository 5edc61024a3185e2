// Kernel objects outside the document: scene chunks and .kv files written,
// read and written again byte for byte, selection-only writes, files that
// cannot be opened or written, and damaged files (every truncation, single
// byte changes, failed allocations) that must leave the document as it was.
#include "app/app_harness.h"
#include "core/command.h"
#include "document/kvfile.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "document/mesh.h"
#include "document/point.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_stream.h"
#include "platform/test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kvfile_test {

namespace {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;

using Bytes = std::vector<unsigned char>;

// The corner points repeat the knot values, so the point at parameters (u, v) lies at x = u, y =
// v, z = 0. Plane(0, 2, 0, 1) is therefore a 2 by 1 rectangle. The status is dropped; callers see
// just the returned pointer.
KV_SURFACE* Plane(double u0, double u1, double v0, double v1)
{
    const double ku[2] = {u0, u1}, kv[2] = {v0, v1};
    const double pts[12] = {u0, v0, 0, u1, v0, 0, u0, v1, 0, u1, v1, 0};
    int status = 0;
    return kv_bld_srf_data(1, 1, ku, 1, 1, kv, 0, 0, pts, 3, 0, &status);
}

// The three points are all at distance r from the origin in the plane z = 0, which fixes a circle
// of radius r centred there. With r = 0 they would coincide and define no circle.
KV_OB* Circle(double r)
{
    const double a[3] = {r, 0, 0}, b[3] = {0, r, 0}, c[3] = {-r, 0, 0};
    int status = 0;
    return kv_crv_circle_3pt(a, b, c, 3, &status);
}

// The boundary is built from the same surface the face is given, so the two fit each other. The
// caller deletes the face alone, not its surface or boundary.
KV_OB* Face()
{
    KV_SURFACE* srf = Plane(0, 2, 0, 1);
    return kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, kv_srf_natural_bnd(srf, 1));
}

// A file that cannot be opened gives an empty vector rather than a failure, so a test comparing
// two results must first check that one of them has bytes.
Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Opening with "wb" discards the old contents, which lets a test rewrite one path with ever
// different lengths. ASSERT needs a void function, and a failed one leaves this helper but not the
// calling test.
void WriteAll(const std::string& path, const unsigned char* data, size_t n)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (n) {
        ASSERT_EQ(fwrite(data, 1, n, f), n);
    }
    fclose(f);
}

// Snapshots the object list as pointers in list order. Comparing two snapshots checks that the
// same objects stand in the same order, not that their contents are unchanged.
std::vector<HEADER*> Document()
{
    std::vector<HEADER*> v;
    for (HEADER* h = FirstHeader; h; h = h->next) v.push_back(h);
    return v;
}

class KvFile : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so its outcome has
        // to be tested here before the application is run.
        if (HasFatalFailure()) return;
        RunUntilIdle();
    }
    std::string Path(const char* name) const { return Folder() + "/" + name; }
    static void Add(KV_OB* ob)
    {
        ASSERT_NE(ob, nullptr);
        ASSERT_EQ(AddKvObject(ob), 1);
        // Closing the record after each object keeps a later Undo from taking these objects away
        // together with what the test does next.
        EndUndoRecord();
    }
    // Three kinds of object and a second curve: a circle, a line, a face.
    void AddSome()
    {
        // New objects go to the head of the list, so the document ends up as circle 2, face, line,
        // circle 5 at indices 0 to 3. Tests that pick doc[1] or doc[3] depend on this order.
        Add(Circle(5));
        const double p[3] = {0, 0, 0}, q[3] = {3, 4, 5};
        Add(kv_crv_line(p, q, 3));
        Add(Face());
        Add(Circle(2));
    }
    // The file's bytes after writing the whole document.
    Bytes Written(const char* name)
    {
        // EXPECT is used because ASSERT cannot appear in a function that returns a value. After a
        // failed write the bytes returned may be empty or partial.
        EXPECT_EQ(WriteKvFile(Path(name).c_str(), 0), 1);
        return ReadAll(Path(name));
    }
};

// ------------------------------------------------------------- round trips
TEST_F(KvFile, WriteReadWriteIsByteExact)
{
    Add(Circle(5));
    const Bytes one = Written("one.kv");
    // Without this check, two failed writes would compare equal as empty vectors and the test
    // would pass.
    ASSERT_FALSE(one.empty());
    // Reading adds to whatever is present, so the document is emptied first; the count below then
    // covers just the objects read.
    FreeAllObjects();
    ASSERT_EQ(ReadKvFile(Path("one.kv").c_str()), 1);
    ASSERT_EQ(Document().size(), 1u);
    EXPECT_EQ(Written("one-again.kv"), one);

    FreeAllObjects();
    AddSome();
    const Bytes many = Written("many.kv");
    FreeAllObjects();
    ASSERT_EQ(ReadKvFile(Path("many.kv").c_str()), 1);
    ASSERT_EQ(Document().size(), 4u);
    // One read reverses the order; a second restores it.
    const Bytes reversed = Written("reversed.kv");
    // The same four objects take the same space in either order, so the size must match although
    // the bytes do not.
    EXPECT_EQ(reversed.size(), many.size());
    EXPECT_NE(reversed, many);
    FreeAllObjects();
    ASSERT_EQ(ReadKvFile(Path("reversed.kv").c_str()), 1);
    EXPECT_EQ(Written("restored.kv"), many);
}

TEST_F(KvFile, ReadingAddsToTheDocumentAndAnEmptyFileAddsNothing)
{
    Add(Circle(5));
    ASSERT_EQ(WriteKvFile(Path("c.kv").c_str(), 0), 1);
    // The object read equals one already in the document and is still added: duplicates are kept,
    // giving 1 + 1 = 2.
    ASSERT_EQ(ReadKvFile(Path("c.kv").c_str()), 1);
    EXPECT_EQ(Document().size(), 2u);
    WriteAll(Path("empty.kv"), nullptr, 0);
    // Zero bytes count as a successful read of no objects, unlike a missing file, which answers 0.
    EXPECT_EQ(ReadKvFile(Path("empty.kv").c_str()), 1);
    EXPECT_EQ(Document().size(), 2u);
}

TEST_F(KvFile, SelectedOnlyWritesTheSelectedObjects)
{
    AddSome();
    std::vector<HEADER*> doc = Document();
    ClassOf(doc[1])->Select(doc[1]);  // the face
    ClassOf(doc[3])->Select(doc[3]);  // the first circle
    // The last argument restricts the write to the selection; the other writes pass 0 for the
    // whole document.
    ASSERT_EQ(WriteKvFile(Path("sel.kv").c_str(), 1), 1);
    HEADER** staged = nullptr;
    int count = 0;
    ASSERT_EQ(ReadKvFileObjects(Path("sel.kv").c_str(), &staged, &count), 1);
    // The count must be right before staged[0] and staged[1] are used below.
    ASSERT_EQ(count, 2);
    // Newest first: the face, then the circle.
    EXPECT_EQ(kv_compare(GetObjectKvObject(staged[0]), GetObjectKvObject(doc[1])), 0);
    EXPECT_EQ(kv_compare(GetObjectKvObject(staged[1]), GetObjectKvObject(doc[3])), 0);
    // Staged objects have not joined the document, so the test must free them itself. The
    // comparison after it shows that neither staging nor freeing disturbed the list.
    FreeKvFileObjects(staged, count);
    EXPECT_EQ(Document(), doc);
}

TEST_F(KvFile, MergingRecordsTheObjectsForUndo)
{
    AddSome();
    ASSERT_EQ(WriteKvFile(Path("m.kv").c_str(), 0), 1);
    const std::vector<HEADER*> before = Document();
    HEADER** staged = nullptr;
    int count = 0;
    ASSERT_EQ(ReadKvFileObjects(Path("m.kv").c_str(), &staged, &count), 1);
    EXPECT_EQ(Document(), before);  // staging touches nothing
    // The flag is a global, so it is put back right after the call; leaving it set would carry
    // over into later work.
    MergingFile = 1;
    AddKvFileObjects(staged, count);
    MergingFile = 0;
    // All four merged objects fall into this one record, which is why the single Undo below must
    // take the document from 8 objects back to the original 4.
    EndUndoRecord();
    EXPECT_EQ(Document().size(), 8u);
    // Typing only queues the command; RunUntilIdle carries it out before the document is compared.
    headless::Type("Undo\r");
    RunUntilIdle();
    EXPECT_EQ(Document(), before);
}

// ------------------------------------------------------------- failures
TEST_F(KvFile, FilesThatCannotBeOpenedOrWrittenAnswerZeroWithAMessage)
{
    Add(Circle(1));
    // The lambdas capture nothing, so they convert to plain function pointers, and the path is
    // passed in as an argument. /dev/full is a Linux device that opens normally but refuses
    // written data for lack of space, which exercises the error after a successful open.
    struct Case {
        const char* what;
        int (*run)(const std::string&);
        std::string path;
        const char* message;
    } cases[] = {
        {"read missing", [](const std::string& p) { return ReadKvFile(p.c_str()); },
         Path("none.kv"), "Can't open "},
        {"write into a missing folder",
         [](const std::string& p) { return WriteKvFile(p.c_str(), 0); }, Path("no/such.kv"),
         "Can't create "},
        {"write to a full device", [](const std::string& p) { return WriteKvFile(p.c_str(), 0); },
         "/dev/full", "Error writing /dev/full"},
    };
    for (const Case& c : cases) {
        // Starts at the last existing line, since a message may continue it. The console must hold
        // at least one line, or the unsigned subtraction would wrap.
        const size_t from = ConsoleLines().size() - 1;
        EXPECT_EQ(c.run(c.path), 0) << c.what;
        EXPECT_NE(ConsoleTextFrom(from).find(c.message), std::string::npos) << c.what;
        EXPECT_EQ(Document().size(), 1u) << c.what;
    }
}

// Every truncation of a many-object file: one that ends between two
// objects reads those objects, any other adds nothing.
TEST_F(KvFile, TruncatedAndCorruptFilesChangeNothing)
{
    AddSome();
    const Bytes many = Written("many.kv");
    // Running totals: objects of 100, 50 and 70 bytes would give ends of 100, 150 and 220.
    std::vector<size_t> ends;  // where each object ends in the file
    size_t at = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) {
        KV_MEMBUF* buf = kv_write_to_buf(GetObjectKvObject(h));
        ASSERT_NE(buf, nullptr);
        at += (size_t)buf->nbytes;  // the same bytes, in memory order
        kv_buf_free(&buf);
        ends.push_back(at);
    }
    // Equality here shows that the file is the objects laid end to end, with no header or trailer,
    // so the totals can serve as cut positions.
    ASSERT_EQ(ends.back(), many.size());
    const std::vector<HEADER*> before = Document();
    const std::string cut = Path("cut.kv");
    for (size_t n = 1; n < many.size(); ++n) {
        WriteAll(cut, many.data(), n);
        const int ok = ReadKvFile(cut.c_str());
        // Counts the objects that fit entirely into n bytes. With ends at 100 and 150, n = 120
        // gives whole = 1 but no boundary, so the read must fail; n = 100 gives whole = 1 on a
        // boundary, so one object must be added.
        size_t whole = 0;
        while (whole < ends.size() && ends[whole] <= n) ++whole;
        const bool boundary = whole > 0 && ends[whole - 1] == n;
        ASSERT_EQ(ok, boundary ? 1 : 0) << n;
        std::vector<HEADER*> now = Document();
        ASSERT_EQ(now.size(), before.size() + (ok ? whole : 0)) << n;
        if (ok) {
            // Objects just read stand at the head of the list, so the first `whole` entries are
            // the ones to free before the next length is tried.
            for (size_t k = 0; k < whole; ++k) FreeObject(now[k]);
        }
        ASSERT_EQ(Document(), before) << n;
    }
    // Single bytes changed across the file: either a clean read or nothing.
    Bytes bad = many;
    for (size_t i = 0; i < many.size(); i += 7) {
        for (unsigned char x : {0x01, 0x80, 0xff}) {
            // An XOR with a nonzero mask always changes the byte; the masks flip its lowest bit,
            // its highest bit and all eight.
            bad[i] = many[i] ^ x;
            WriteAll(cut, bad.data(), bad.size());
            const int ok = ReadKvFile(cut.c_str());
            std::vector<HEADER*> now = Document();
            // A changed byte, such as one inside a coordinate, can still form a readable object,
            // so success is allowed. The damage may alter how many objects are read, hence the
            // count taken from the list sizes below.
            if (!ok) {
                ASSERT_EQ(now, before) << i;
            } else {
                // Written as a sum because now.size() - before.size() would wrap to a huge value
                // if the document had shrunk.
                for (size_t k = 0; k + before.size() < now.size(); ++k) FreeObject(now[k]);
                ASSERT_EQ(Document(), before) << i;
            }
        }
        // Restoring the byte keeps each trial to a single damaged position.
        bad[i] = many[i];
    }
}

TEST_F(KvFile, AFailedAllocationAnywhereInTheReadAddsNothing)
{
    AddSome();
    ASSERT_EQ(WriteKvFile(Path("many.kv").c_str(), 0), 1);
    const std::vector<HEADER*> before = Document();
    int failures = 0;
    // Fails the first allocation, then the second and so on, until a read finishes with fewer than
    // n allocations. The upper bound merely stops a runaway loop.
    for (long n = 1; n < 100000; ++n) {
        kv_alloc_fail_at(n);
        HEADER** staged = nullptr;
        int count = 0;
        const int ok = ReadKvFileObjects(Path("many.kv").c_str(), &staged, &count);
        const bool failed_alloc = kv_alloc_count() >= n;
        // Disarmed before anything else runs, so that the checks and the freeing below cannot hit
        // the planned failure.
        kv_alloc_fail_at(0);
        EXPECT_EQ(Document(), before);
        // A refusal is acceptable only if the planned failure was really reached, and it must
        // leave no staged array for the caller to free.
        if (!ok) {
            ++failures;
            EXPECT_TRUE(failed_alloc) << n;
            EXPECT_EQ(staged, nullptr);
            EXPECT_EQ(count, 0);
        } else {
            EXPECT_EQ(count, 4) << n;
            FreeKvFileObjects(staged, count);
        }
        if (!failed_alloc || HasFailure()) break;
    }
    // Guards against a sweep in which the hook never took effect and every read simply succeeded.
    EXPECT_GT(failures, 0);
}

// A face without loops: the kernel's reader takes it but its writer
// refuses it, so the document could never save it.  Neither reader adds it.
TEST_F(KvFile, AnObjectThatCannotBeWrittenBackIsNotRead)
{
    KV_FACE* face = static_cast<KV_FACE*>(Face());
    ASSERT_NE(face, nullptr);
    // The face's bytes without its one boundary: name, surface flag and
    // surface, then the boundary's marker and object.
    auto bytes_of = [](KV_OB* ob, bool to_file) {
        Bytes out;
        if (to_file) {
            char* data = nullptr;
            size_t n = 0;
            // The stream's pointer and size are final only after fclose, and the buffer then
            // belongs to the caller, who releases it with free.
            FILE* f = open_memstream(&data, &n);
            EXPECT_EQ(kv_write(ob, f), 0);
            fclose(f);
            out.assign(data, data + n);
            free(data);
        } else {
            KV_MEMBUF* buf = kv_write_to_buf(ob);
            EXPECT_NE(buf, nullptr);
            out.assign(buf->data, buf->data + buf->nbytes);
            kv_buf_free(&buf);
        }
        return out;
    };
    const std::string path = Path("loopless.kv");
    for (bool to_file : {false, true}) {
        const Bytes all = bytes_of(face, to_file), srf = bytes_of(face->srf, to_file),
                    bnd = bytes_of(face->ob, to_file);
        // With a surface of 200 bytes and a boundary of 300, at is 212: bytes 0 to 211 are kept,
        // the 4-byte marker and the boundary are skipped, and copying resumes at 516. The sizes
        // come from the same form, memory or file, as the face's bytes.
        const size_t at = 8 + 4 + srf.size();
        Bytes loopless(all.begin(), all.begin() + (long)at);
        loopless.insert(loopless.end(), all.begin() + (long)(at + 4 + bnd.size()), all.end());
        const size_t from = ConsoleLines().size() - 1;
        if (to_file) {
            WriteAll(path, loopless.data(), loopless.size());
            EXPECT_EQ(ReadKvFile(path.c_str()), 0);
            // Nothing was added to the document in this test, so an empty list is the expected
            // state.
            EXPECT_EQ(FirstHeader, nullptr);
        } else {
            // The kernel itself reads the bytes as a face.
            KV_MEMBUF raw{(int32_t)loopless.size(), loopless.data()};
            KV_OB* read = kv_read_from_buf(&raw);
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(static_cast<KV_FACE*>(read)->ob, nullptr);
            kv_delete(&read);
            CHUNK chunk{(char*)"kv_object", (uint32_t)loopless.size(), loopless.data()};
            EXPECT_EQ(ReadKvObjectChunk(&chunk), nullptr);
            EXPECT_NE(ConsoleTextFrom(from).find("error reading databuffer\n"), std::string::npos);
        }
    }
    // kv_delete takes the address of a base pointer, and the address of a KV_FACE pointer does not
    // convert to that.
    KV_OB* ob = face;
    kv_delete(&ob);
}

// ------------------------------------------------------------- chunks
TEST_F(KvFile, ChunksHoldTheObjectStreamAndReadBack)
{
    Add(Face());
    HEADER* h = FirstHeader;
    void* block = nullptr;
    long size = 0;
    ASSERT_EQ(ClassOf(h)->makechunk(h, &block, &size), 1);
    KV_MEMBUF* buf = kv_write_to_buf(GetObjectKvObject(h));
    ASSERT_NE(buf, nullptr);
    // The sizes must agree before memcmp, which would otherwise read past the shorter block.
    ASSERT_EQ(size, buf->nbytes);
    EXPECT_EQ(memcmp(block, buf->data, (size_t)size), 0);
    kv_buf_free(&buf);

    CHUNK chunk{(char*)"kv_object", (uint32_t)size, block};
    HEADER* back = ClassOf(h)->ReadChunk(&chunk);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->next, nullptr);  // not in the document
    void* again = nullptr;
    long again_size = 0;
    // Writing the object read back and comparing bytes checks its whole contents without looking
    // at single fields.
    ASSERT_EQ(ClassOf(back)->makechunk(back, &again, &again_size), 1);
    ASSERT_EQ(again_size, size);
    EXPECT_EQ(memcmp(again, block, (size_t)size), 0);
    FreeObject(back);
    free(again);

    // Damaged chunks: nothing, with the reader's message.
    auto* bytes = static_cast<unsigned char*>(block);
    // The data pointer still leads to the complete block and just the stated length shrinks, so a
    // reader that ignored the length would succeed and be caught. The lengths cover an empty
    // chunk, cuts near the start and middle, and one missing byte.
    for (uint32_t n : {0u, 1u, 9u, (uint32_t)size / 2, (uint32_t)size - 1}) {
        const size_t from = ConsoleLines().size() - 1;
        CHUNK cut{(char*)"kv_object", n, bytes};
        EXPECT_EQ(ClassOf(h)->ReadChunk(&cut), nullptr) << n;
        EXPECT_NE(ConsoleTextFrom(from).find("error reading databuffer\n"), std::string::npos);
    }
    free(block);
}

}  // namespace

}  // namespace kvfile_test
