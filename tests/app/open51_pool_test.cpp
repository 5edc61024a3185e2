// The display nodes of kernel objects come from one pool, those the model
// file reader makes and those the tree builder makes alike: every pool
// block goes back to the heap once the trees are gone (the model emptied,
// a damaged file refused), a node of its own heap block is freed as such,
// and a pool block the heap refuses while a file is read leaves either the
// whole file read or nothing.
#include "app/app_harness.h"
#include "core/command.h"
#include "core/list.h"
#include "core/undo.h"
#include "document/kvobject.h"
#include "document/mesh.h"
#include "files/filecmds.h"
#include "files/modelfile.h"
#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_ob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace open51_pool_test {

namespace {

using apptest::AppTest;

// The root display node of a kernel object, null for another class.
DISPLAYOBJ* KvRoot(HEADER* h)
{
    return h->class_index == KvObjectClassIndex() ? reinterpret_cast<KVOBJHEADER*>(h)->kvobject
                                                  : nullptr;
}

// Nodes of a tree, and how many of them are pool slots.
void CountNodes(DISPLAYOBJ* node, int* all, int* pooled)
{
    for (; node; node = node->next) {
        ++*all;
        *pooled += node->pooled != 0;
        CountNodes(node->child, all, pooled);
    }
}

// Objects of the document and the nodes of their trees.
struct Census {
    int objects = 0, nodes = 0, pooled = 0;
};

Census Count()
{
    Census c;
    for (HEADER* h = FirstHeader; h; h = h->next) {
        ++c.objects;
        CountNodes(KvRoot(h), &c.nodes, &c.pooled);
    }
    return c;
}

class Open51Pool : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        RunUntilIdle();
        // Small blocks: a few nodes each, so the model fills many.
        block_was_ = SetDisplayNodePoolBlockBytes(1024);
        for (int i = 0; i < 12; ++i) {
            const double a[3] = {0.5 * i, 0, 0}, b[3] = {0.5 * i + 3, 2, 1};
            ASSERT_EQ(AddKvObject(kv_crv_line(a, b, 3)), 1);
        }
        // A closed box: a tree of the shell, its faces, their edges.
        const double corner[3] = {-1, -1, -1}, side[3] = {2, 3, 1};
        ASSERT_EQ(AddKvObject(kv_bld_box_shell(corner, side)), 1);
        EndUndoRecord();
        model_ = Count();
        ASSERT_EQ(model_.objects, 13);
        ASSERT_GE(model_.nodes, 12 + 7);  // the shell and its six faces at least
        EXPECT_EQ(model_.pooled, model_.nodes) << "the builder's nodes";
        path_ = Folder() + "/pool51.3dm";
        ASSERT_EQ(WriteModelFile(path_.c_str(), 0), 1);
        Empty();
        baseline_ = DisplayNodePoolBlocks();
    }

    void TearDown() override
    {
        SetDisplayNodePoolBlockBytes(block_was_);
        AppTest::TearDown();
    }

    // The document emptied, its undo records with it (outside a command a
    // merge's list of created objects is never committed).
    static void Empty()
    {
        EmptyDocument();
        FreeList(&UndoRecord.Activedata);
        ClearUndoList();
        ClearRedoList();
    }

    // The model file cut to its first n bytes, under another name.
    std::string Cut(long n) const
    {
        const std::string cut = Folder() + "/pool51_cut.3dm";
        FILE* in = fopen(path_.c_str(), "rb");
        FILE* out = fopen(cut.c_str(), "wb");
        std::vector<char> b(static_cast<size_t>(n));
        const size_t got = in ? fread(b.data(), 1, b.size(), in) : 0;
        if (out) fwrite(b.data(), 1, got, out);
        if (in) fclose(in);
        if (out) fclose(out);
        return cut;
    }

    long FileSize() const
    {
        FILE* f = fopen(path_.c_str(), "rb");
        if (!f) return 0;
        fseek(f, 0, SEEK_END);
        const long n = ftell(f);
        fclose(f);
        return n;
    }

    size_t block_was_ = 0;
    int baseline_ = 0;
    Census model_;
    std::string path_;
};

// Opened, merged twice, refused when damaged: the trees read hold only pool
// nodes, as many as the builder made, and emptying the document (or the
// refusal itself) gives every block back.
TEST_F(Open51Pool, ReadTreesGiveTheirBlocksBack)
{
    const long size = FileSize();
    ASSERT_GT(size, 400);
    struct Case {
        const char* what;
        std::string file;
        int reads;    // times read in a row (the later ones merging)
        int objects;  // afterwards, 0 for a refused file
    };
    const Case cases[] = {
        {"opened", path_, 1, 13},
        {"merged into itself", path_, 2, 26},
        {"cut inside the last object", Cut(size - 40), 1, 0},
        {"cut inside the first object", Cut(size / 3), 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int r = 0; r < c.reads; ++r) {
            MergingFile = r > 0;
            const int rc = ReadModelFile(c.file.c_str(), r > 0);
            MergingFile = 0;
            EXPECT_EQ(rc, c.objects ? 1 : 0);
        }
        const Census got = Count();
        EXPECT_EQ(got.objects, c.objects);
        EXPECT_EQ(got.nodes, c.reads * model_.nodes * (c.objects != 0));
        EXPECT_EQ(got.pooled, got.nodes);
        if (c.objects)
            EXPECT_GT(DisplayNodePoolBlocks(), baseline_ + 3);
        else
            EXPECT_EQ(DisplayNodePoolBlocks(), baseline_) << "the refused file's nodes";
        Empty();
        EXPECT_EQ(DisplayNodePoolBlocks(), baseline_);
    }
}

// The cancel query answering cancel at its n-th call from now on.
int g_cancel_at = 0, g_cancel_calls = 0;
int CancelAt()
{
    return ++g_cancel_calls == g_cancel_at ? GK_CANCEL : GK_SUCCESS;
}

// A read cancelled at the first query (before any chunk) or at a later one
// (objects already read) reads nothing and keeps no node.
TEST_F(Open51Pool, ACancelledReadKeepsNothing)
{
    for (int at : {1, 2}) {
        SCOPED_TRACE(at);
        g_cancel_at = at;
        g_cancel_calls = 0;
        const GK_CANCEL_FUNC was = GK_SetCancelFunction(CancelAt);
        const int rc = ReadModelFile(path_.c_str(), 0);
        GK_SetCancelFunction(was);
        EXPECT_EQ(rc, GK_CANCEL);
        EXPECT_EQ(g_cancel_calls, at);
        EXPECT_EQ(Count().objects, 0);
        EXPECT_EQ(DisplayNodePoolBlocks(), baseline_);
        Empty();
    }
}

// A node of its own heap block (as made before the pool, or by hand) and
// pool nodes are freed each their own way.
TEST_F(Open51Pool, HeapAndPoolNodesAreFreedAlike)
{
    std::vector<DISPLAYOBJ*> nodes;
    for (int i = 0; i < 20; ++i) {
        DISPLAYOBJ* n = NewDisplayNode();
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->pooled, 1);
        EXPECT_EQ(n->header, nullptr);
        EXPECT_EQ(n->bezlist.num, 0);
        nodes.push_back(n);
        auto* own = static_cast<DISPLAYOBJ*>(calloc(1, sizeof(DISPLAYOBJ)));
        ASSERT_NE(own, nullptr);
        nodes.push_back(own);
    }
    EXPECT_GT(DisplayNodePoolBlocks(), baseline_ + 2);
    for (DISPLAYOBJ* n : nodes) FreeDisplayNode(n);
    FreeDisplayNode(nullptr);
    EXPECT_EQ(DisplayNodePoolBlocks(), baseline_);
}

// Each GK allocation failing in turn while the file is read: the whole file
// is read (the trees of a clean read) or nothing, and no block is left once
// the document is emptied.
TEST_F(Open51Pool, AllocSweepReadsAllOrNothing)
{
    int failures = 0, refused = 0;
    for (long n = 1; n < 3000; ++n) {
        gk_alloc_fail_at(n);
        const int rc = ReadModelFile(path_.c_str(), 0);
        const bool failed = gk_alloc_count() >= n;
        gk_alloc_fail_at(0);
        const Census got = Count();
        if (rc == 1) {
            EXPECT_EQ(got.objects, model_.objects) << "failure " << n;
            EXPECT_EQ(got.nodes, model_.nodes) << "failure " << n;
            EXPECT_EQ(got.pooled, got.nodes) << "failure " << n;
        } else {
            EXPECT_EQ(got.objects, 0) << "failure " << n;
            EXPECT_EQ(DisplayNodePoolBlocks(), baseline_) << "failure " << n;
            ++refused;
        }
        Empty();
        EXPECT_EQ(DisplayNodePoolBlocks(), baseline_) << "failure " << n;
        if (!failed) break;
        ++failures;
    }
    EXPECT_GT(failures, 0);
    EXPECT_GT(refused, 0) << "no failure refused the file";
}

}  // namespace

}  // namespace open51_pool_test
