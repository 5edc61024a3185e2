// A model file's kernel objects read on the worker threads: the document
// equals the one read on one thread (objects in file order, layers,
// colours, render meshes, display trees, the bytes saved again); a damaged
// or cut file, a message, a cancel and a failed allocation give the same
// answer and the same console text both ways and leave nothing behind.
#include "app/app_harness.h"
#include "core/list.h"
#include "core/undo.h"
#include "core/workers.h"
#include "document/bezlist.h"
#include "document/kvobject.h"
#include "document/layer.h"
#include "document/mesh.h"
#include "document/object.h"
#include "document/point.h"
#include "files/filecmds.h"
#include "files/model_fixtures.h"
#include "files/modelfile.h"
#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/gk_io.h"
#include "gk/typecode.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace stage_threads51_test {

namespace {

using apptest::AppTest;
using modelfix::Bytes;

using modelfix::FileBytes;
using modelfix::PastComment;
using modelfix::PutFile;

uint32_t Le32(const Bytes& b, size_t at)
{
    return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 |
           (uint32_t)b[at + 3] << 24;
}

using modelfix::GiveRenderMesh;
using modelfix::Plane;

// A display tree in preorder: each node's kernel type, its spans and the
// sum of their control values.
void TreeText(DISPLAYOBJ* node, std::string* out)
{
    for (; node; node = node->next) {
        double sum = 0;
        for (int i = 0; i < node->bezlist.num; ++i) {
            const BEZIER& b = node->bezlist.bez[i];
            for (int j = 0; j < b.order * (b.dim + b.is_rat); ++j) sum += b.cv[j];
        }
        char line[96];
        snprintf(line, sizeof line, "(%d %d %.12g", kv_type(node->kvobp), node->bezlist.num, sum);
        *out += line;
        TreeText(node->child, out);
        *out += ")";
    }
}

// The document as text: layers, then every object in list order with its
// class, layer, colour, mode, map names, render mesh and (with trees)
// display tree.
std::string Document(bool trees = true)
{
    std::string t;
    for (int i = 0; i < LayerCount(); ++i) {
        const LAYER* l = GetLayer(i);
        t += std::string(l->name) + " " + std::to_string(l->on) + std::to_string(l->thawed) +
             std::to_string(l->red) + "\n";
    }
    for (HEADER* h = FirstHeader; h; h = h->next) {
        char line[160];
        snprintf(line, sizeof line, "%d L%d %d,%d,%d,%d m%d %s %s", h->class_index, h->layer,
                 h->red, h->green, h->blue, h->shine, h->transparency,
                 h->texture ? h->texture : "-", h->bump ? h->bump : "-");
        t += line;
        if (h->class_index == KvObjectClassIndex()) {
            auto* k = reinterpret_cast<KVOBJHEADER*>(h);
            t += " mesh" + std::to_string(k->meshpointcount) + "/" +
                 std::to_string(k->meshfacecount);
            if (trees) TreeText(k->kvobject, &t);
        }
        t += "\n";
    }
    return t;
}

int Objects()
{
    int n = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) ++n;
    return n;
}

// The cancel query answering cancel at its n-th call from now on.
int g_cancel_at = 0, g_cancel_calls = 0;
int CancelAt()
{
    return ++g_cancel_calls == g_cancel_at ? GK_CANCEL : GK_SUCCESS;
}

class StageThreads51 : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        RunUntilIdle();
        SetWorkerThreads(3);
        // Small blocks, so that a block left behind shows.
        node_bytes_ = SetDisplayNodePoolBlockBytes(1024);
        span_bytes_ = SetBezlistPoolBlockBytes(1024);
        BuildModel();
        path_ = Folder() + "/threads51.3dm";
        ASSERT_EQ(WriteModelFile(path_.c_str(), 0), 1);
        file_ = FileBytes(path_);
        Empty();
        nodes_ = DisplayNodePoolBlocks();
        spans_ = BezlistPoolBlocks();
    }

    void TearDown() override
    {
        SetStageThreadChunks(4096);
        SetDisplayNodePoolBlockBytes(node_bytes_);
        SetBezlistPoolBlockBytes(span_bytes_);
        SetWorkerThreads(-1);
        AppTest::TearDown();
    }

    // Three layers; curves on each in their own colours, a face with a
    // render mesh and map names, a box and a two-face shell, a mesh and
    // points among them.
    void BuildModel()
    {
        NewLayer("Base");
        NewLayer("Wires");
        NewLayer("Hidden");
        GetLayer(1)->red = 200;
        GetLayer(2)->on = 0;
        for (int i = 0; i < 14; ++i) {
            const double a[3] = {0.5 * i, 0, 0}, b[3] = {0.5 * i + 3, 2 - 0.1 * i, 1};
            HEADER* h = NewKvObject(reinterpret_cast<KV_OB*>(kv_crv_line(a, b, 3)));
            ASSERT_NE(h, nullptr);
            h->layer = i % 3;
            h->red = (uint8_t)(10 * i), h->green = 3, h->blue = (uint8_t)i;
            HookupObject(h);
            if (i == 6) AddFaces();
            if (i == 9) AddOthers();
        }
        for (HEADER* h = FirstHeader; h; h = h->next) RegenObject(h);
        EndUndoRecord();
    }

    void AddFaces()
    {
        KV_SURFACE* srf = Plane(0, 2, 0, 1);
        HEADER* face = NewKvObject(reinterpret_cast<KV_OB*>(
            kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, kv_srf_natural_bnd(srf, 1))));
        ASSERT_NE(face, nullptr);
        GiveRenderMesh(face);
        face->texture = strdup("wood.bmp");
        face->bump = strdup("bumps.bmp");
        face->transparency = 3;
        face->layer = 1;
        HookupObject(face);
        const double corner[3] = {-1, -1, -1}, side[3] = {2, 3, 1};
        HEADER* box = NewKvObject(reinterpret_cast<KV_OB*>(kv_bld_box_shell(corner, side)));
        ASSERT_NE(box, nullptr);
        box->layer = 2;
        HookupObject(box);
    }

    void AddOthers()
    {
        MESHOBJ* mesh = modelfix::SmallMesh();
        ASSERT_NE(mesh, nullptr);
        mesh->header.layer = 1;
        HookupObject(&mesh->header);
        const double p[3] = {1, -2, 0.5};
        HEADER* pt = NewPointObject(p);
        ASSERT_NE(pt, nullptr);
        pt->layer = 2;
        HookupObject(pt);
    }

    static void Empty()
    {
        EmptyDocument();
        FreeList(&UndoRecord.Activedata);
        ClearUndoList();
        ClearRedoList();
    }

    // Reads the file into the emptied document, on the threads or not: the
    // answer, with the console text it printed in *said.
    int Read(const std::string& path, bool threads, std::string* said)
    {
        SetStageThreadChunks(threads ? 2 : 0);  // rounds of 4 kernel objects
        const size_t lines = apptest::ConsoleLines().size();
        const int rc = ReadModelFile(path.c_str(), 0);
        if (said) {
            // The lines printed, without the prompt they began after.
            said->clear();
            const std::vector<std::string> now = apptest::ConsoleLines();
            for (size_t i = lines - 1; i < now.size(); ++i) {
                std::string l = now[i];
                if (l.rfind("Command: ", 0) == 0) l.erase(0, 9);
                *said += l + "\n";
            }
        }
        return rc;
    }

    // Where each top-level kernel object chunk starts and ends.
    std::vector<std::pair<size_t, size_t>> KernelChunks() const
    {
        std::vector<std::pair<size_t, size_t>> out;
        FILE* f = fopen(path_.c_str(), "rb");
        int version = 0;
        if (!f || GK_IO_ReadFileHeader(&version, nullptr, f) != GK_SUCCESS) {
            if (f) fclose(f);
            return out;
        }
        for (;;) {
            const long pos = ftell(f);
            GK_IO_HEADER c;
            if (GK_IO_ReadChunkHeader(&c, f) != GK_SUCCESS) break;
            if (c.typecode & GK_IO_VALUE_BIT) continue;
            if (TYPECODE_CATEGORY(c.typecode) == TCODE_KV)
                out.emplace_back((size_t)pos, (size_t)c.end);
            if (GK_IO_SkipChunk(&c) != GK_SUCCESS) break;
        }
        fclose(f);
        return out;
    }

    size_t node_bytes_ = 0, span_bytes_ = 0;
    int nodes_ = 0, spans_ = 0;
    std::string path_;
    Bytes file_;
};

// Read on the threads (in rounds of a few objects) or on one: the same
// document, saved again as the same bytes.
TEST_F(StageThreads51, ThreadedReadGivesTheSameDocumentAndBytes)
{
    ASSERT_GE(KernelChunks().size(), 16u);
    std::string text[2];
    Bytes saved[2];
    for (int threads = 0; threads < 2; ++threads) {
        SCOPED_TRACE(threads);
        ASSERT_EQ(Read(path_, threads, nullptr), 1);
        EXPECT_EQ(Objects(), 14 + 2 + 2);
        text[threads] = Document();
        const std::string again = Folder() + "/again51.3dm";
        ASSERT_EQ(WriteModelFile(again.c_str(), 0), 1);
        const Bytes all = FileBytes(again);
        saved[threads] = Bytes(all.begin() + (long)PastComment(all), all.end());
        Empty();
        EXPECT_EQ(DisplayNodePoolBlocks(), nodes_);
        EXPECT_EQ(BezlistPoolBlocks(), spans_);
    }
    EXPECT_EQ(text[1], text[0]);
    EXPECT_TRUE(saved[1] == saved[0]) << "the bytes saved again";
    EXPECT_GT(saved[0].size(), file_.size() / 2);
    EXPECT_NE(text[0].find("mesh4/2"), std::string::npos) << "the face's render mesh";
}

// The old document's kernel objects freed on their own thread while the
// next file is read on the worker threads: the same document as a read into
// a document emptied at once, and nothing left behind.
TEST_F(StageThreads51, ReadWhileTheOldDocumentIsFreedGivesTheSameDocument)
{
    ASSERT_EQ(Read(path_, true, nullptr), 1);
    const std::string once = Document();
    const int threshold = SetEmptyingThreshold(1);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Empty();
        EXPECT_TRUE(EmptyingPending());
        ReleaseEmptying();
        ASSERT_EQ(Read(path_, true, nullptr), 1);
        EXPECT_EQ(Document(), once);
    }
    SetEmptyingThreshold(threshold);
    Empty();
    FinishEmptying();
    EXPECT_FALSE(EmptyingPending());
    EXPECT_EQ(DisplayNodePoolBlocks(), nodes_);
    EXPECT_EQ(BezlistPoolBlocks(), spans_);
}

// Damage anywhere gives the same answer, the same console text and leaves
// nothing, read on the threads or on one.
TEST_F(StageThreads51, DamageGivesTheSameAnswerBothWays)
{
    const auto kernel = KernelChunks();
    ASSERT_GE(kernel.size(), 16u);
    const auto mid = kernel[kernel.size() / 2], last = kernel.back();
    // The render mesh's point count: 0 announces no mesh with a message.
    size_t count_at = 0;
    for (size_t at = 0; at + 16 <= file_.size(); ++at)
        if (Le32(file_, at) == TCODE_RENDER_MESH && Le32(file_, at + 8) == 4 &&
            Le32(file_, at + 12) == 2)
            count_at = at + 8;
    ASSERT_GT(count_at, 0u);
    struct Case {
        const char* what;
        size_t cut;                // bytes kept, 0: all
        std::vector<size_t> flip;  // bytes inverted
        bool no_points;            // the render mesh's point count made 0
        size_t trailing;  // a value chunk added at the end of the object chunk here, 0: none
        int rc;
        const char* message;  // in the console text
    };
    const char* damage = "is damaged - nothing was read";
    const Case cases[] = {
        {"cut inside a middle object", (mid.first + mid.second) / 2, {}, false, 0, 0, damage},
        {"cut inside the last object", last.second - 3, {}, false, 0, 0, damage},
        {"cut after a middle object", mid.second, {}, false, 0, 1, ""},
        {"a flipped byte in a middle object",
         0,
         {(mid.first + mid.second) / 2},
         false,
         0,
         0,
         damage},
        {"a flipped byte in the last object", 0, {last.second - 6}, false, 0, 0, damage},
        {"a flipped length of a middle object", 0, {mid.first + 5}, false, 0, 0, damage},
        {"flipped bytes in the first and the last",
         0,
         {kernel[0].second - 5, last.second - 5},
         false,
         0,
         0,
         damage},
        {"a render mesh of no points", 0, {}, true, 0, 1, "no mesh points to read"},
        // An object chunk longer than its object: the bridge refuses it.
        {"a value chunk after the data of a first object",
         0,
         {},
         false,
         kernel[1].first,
         0,
         damage},
    };
    const std::string damaged = Folder() + "/damaged51.3dm";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = file_;
        if (c.cut) b.resize(c.cut);
        for (size_t at : c.flip) b[at] = (uint8_t)~b[at];
        if (c.no_points) memset(&b[count_at], 0, 4);
        if (c.trailing) {
            const size_t end = c.trailing + 8 + Le32(b, c.trailing + 4);
            const uint8_t chunk[8] = {0x21, 0x43, 0, 0x80, 7, 0, 0, 0};
            b.insert(b.begin() + (long)end, chunk, chunk + 8);
            const uint32_t length = Le32(b, c.trailing + 4) + 8;
            memcpy(&b[c.trailing + 4], &length, 4);
        }
        PutFile(damaged, b);
        std::string said[2], doc[2];
        for (int threads = 0; threads < 2; ++threads) {
            SCOPED_TRACE(threads);
            EXPECT_EQ(Read(damaged, threads, &said[threads]), c.rc);
            doc[threads] = Document();
            if (c.rc == 0) {
                EXPECT_EQ(Objects(), 0);
            }
            Empty();
            EXPECT_EQ(DisplayNodePoolBlocks(), nodes_);
            EXPECT_EQ(BezlistPoolBlocks(), spans_);
        }
        EXPECT_EQ(said[1], said[0]);
        EXPECT_EQ(doc[1], doc[0]);
        EXPECT_NE(said[0].find(c.message), std::string::npos) << said[0];
    }
}

// A cancel at any query of the read answers the same, after the same
// number of queries, and keeps nothing.
TEST_F(StageThreads51, CancelAnswersTheSameBothWays)
{
    for (int at : {1, 2, 3, 100}) {
        SCOPED_TRACE(at);
        int calls[2] = {0, 0}, rc[2] = {0, 0};
        for (int threads = 0; threads < 2; ++threads) {
            g_cancel_at = at;
            g_cancel_calls = 0;
            const GK_CANCEL_FUNC was = GK_SetCancelFunction(CancelAt);
            rc[threads] = Read(path_, threads, nullptr);
            GK_SetCancelFunction(was);
            calls[threads] = g_cancel_calls;
            EXPECT_EQ(Objects(), rc[threads] == 1 ? 18 : 0);
            Empty();
            EXPECT_EQ(DisplayNodePoolBlocks(), nodes_);
            EXPECT_EQ(BezlistPoolBlocks(), spans_);
        }
        EXPECT_EQ(rc[1], rc[0]);
        EXPECT_EQ(calls[1], calls[0]);
        EXPECT_EQ(rc[0], at <= 2 ? GK_CANCEL : at == 100 ? 1 : rc[0]);
    }
}

class AllocSweepStageThreads : public StageThreads51 {};

// Allocations of either heap failing from the n-th on (GK's) or the n-th
// alone (the kernel's) while the file is read on the threads, each thread
// counting its own: the whole document, equal to
// the clean read's but for display lists a failure cut short, or nothing,
// and no block left once emptied.  (A failure in a chunk read off the
// main thread's turn is met by its reading again in turn.)
TEST_F(AllocSweepStageThreads, ReadsAllOrNothing)
{
    ASSERT_EQ(Read(path_, true, nullptr), 1);
    const std::string clean = Document(false);
    Empty();
    for (int heap = 0; heap < 2; ++heap) {
        int refused = 0;
        long n = 1;
        for (; n < 4000; ++n) {
            // GK's heap fails from the n-th call on, the kernel's at it.
            heap == 0 ? gk_alloc_fail_at(n, 1L << 30) : kv_alloc_fail_at(n);
            const int rc = Read(path_, true, nullptr);
            const bool failed = (heap == 0 ? gk_alloc_count() : kv_alloc_count()) >= n;
            heap == 0 ? gk_alloc_fail_at(0) : kv_alloc_fail_at(0);
            if (rc == 1) {
                EXPECT_EQ(Document(false), clean) << "heap " << heap << " failure " << n;
            } else {
                EXPECT_EQ(Objects(), 0) << "heap " << heap << " failure " << n;
            }
            refused += rc != 1;
            Empty();
            EXPECT_EQ(DisplayNodePoolBlocks(), nodes_) << "heap " << heap << " failure " << n;
            EXPECT_EQ(BezlistPoolBlocks(), spans_) << "heap " << heap << " failure " << n;
            if (!failed) break;
        }
        EXPECT_GT(n, 1) << "heap " << heap;
        if (heap == 0) {
            EXPECT_GT(refused, 0);
        }
    }
}

}  // namespace

}  // namespace stage_threads51_test
