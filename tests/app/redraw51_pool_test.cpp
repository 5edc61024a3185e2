// The pooled storage of display lists (list records and the chords of
// kernel objects) and of the display trees' spans: every block goes back to the heap once the lists in it
// are gone (objects deleted and their undo records dropped, the model
// emptied), and a pool block the heap refuses draws the same picture.
#include "app/app_harness.h"
#include "core/undo.h"
#include "document/bezlist.h"
#include "document/kvobject.h"
#include "document/layer.h"
#include "files/filecmds.h"
#include "gk/gk_alloc.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/object/base/kv_ob.h"
#include "view/dlist.h"
#include "view/projection.h"
#include "view/raster_layer.h"
#include "view/viewport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace redraw51_pool_test {

namespace {

using apptest::AppTest;

// The root display node of a kernel object, null for another class.
DISPLAYOBJ* KvRoot(HEADER* h)
{
    return h->class_index == KvObjectClassIndex() ? reinterpret_cast<KVOBJHEADER*>(h)->kvobject
                                                  : nullptr;
}

// The lines of every kernel object in the viewport, and the pixels.
struct Picture {
    std::vector<uint8_t> bits;
    std::vector<DLINE> lines;
    int pooled = 0;                   // lists whose lines are pool slots
    std::vector<const DLINE*> where;  // each list's lines
};

Picture Take(VIEWPORT* vp)
{
    Picture p{std::vector<uint8_t>(vp->bits, vp->bits + vp->imagesize), {}, 0, {}};
    for (HEADER* h = FirstHeader; h; h = h->next) {
        DISPLAYOBJ* root = KvRoot(h);
        DLIST* dl = root ? FindDlist(root->dlists, vp) : nullptr;
        if (!dl) continue;
        p.lines.insert(p.lines.end(), dl->lines, dl->lines + dl->numlines);
        p.lines.push_back(DLINE{dl->rect.xmin, dl->rect.ymin, dl->rect.xmax, dl->rect.ymax});
        p.pooled += dl->pooledlines;
        p.where.push_back(dl->lines);
    }
    return p;
}

// The same pixels, and the same lines and boxes in any order of the
// objects (an undo may give them back in another).
bool SamePicture(const Picture& a, const Picture& b)
{
    auto sorted = [](std::vector<DLINE> v) {
        std::sort(v.begin(), v.end(), [](const DLINE& p, const DLINE& q) {
            return std::tie(p.x1, p.y1, p.x2, p.y2) < std::tie(q.x1, q.y1, q.x2, q.y2);
        });
        return v;
    };
    const std::vector<DLINE> x = sorted(a.lines), y = sorted(b.lines);
    return a.bits == b.bits && x.size() == y.size() &&
           std::equal(x.begin(), x.end(), y.begin(),
                      [](const DLINE& p, const DLINE& q) { return memcmp(&p, &q, sizeof p) == 0; });
}

class RedrawPool : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        RunUntilIdle();
        for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next)
            vp->showgrid = vp->showaxes = vp->showicon = 0;
        // Small blocks: the model's lists fill many of them.
        block_was_ = SetDlistPoolBlockBytes(256);
        span_block_was_ = SetBezlistPoolBlockBytes(1024);
        baseline_ = DlistPoolBlocks();
        span_baseline_ = BezlistPoolBlocks();
        AddModel();
    }

    // Curves of one span, a few chords each, and a line.
    static void AddModel()
    {
        for (int i = 0; i < 40; ++i) {
            double cv[12];
            for (int k = 0; k < 4; ++k) {
                const double t = i + k / 3.0;
                cv[3 * k] = 6 * std::cos(0.15 * t);
                cv[3 * k + 1] = 5 * std::sin(0.17 * t);
                cv[3 * k + 2] = 0;
            }
            cv[4] += 0.3;
            double knot[6] = {0, 0, 0, 1, 1, 1};
            GK_NURB nurb{3, 0, 4, 4, cv, knot};
            ASSERT_EQ(AddKvObject(NurbToKvCurve(&nurb)), 1);
        }
        const double a[3] = {-7, -6, 0}, b[3] = {7, 6, 0};
        ASSERT_EQ(AddKvObject(kv_crv_line(a, b, 3)), 1);
        EndUndoRecord();
    }

    void TearDown() override
    {
        SetDlistPoolBlockBytes(block_was_);
        SetBezlistPoolBlockBytes(span_block_was_);
        AppTest::TearDown();
    }

    // Blocks held and their sizes before the test (list records and
    // chords; the display trees' spans).
    size_t block_was_ = 0, span_block_was_ = 0;
    int baseline_ = 0, span_baseline_ = 0;
};

// The allocation-failure sweeps of the pools.
class AllocSweepDisplayPools : public RedrawPool {};

// Deleting, undoing and redoing, dropping the undo records and emptying the
// model: the pictures stay those of a model that never had the objects, and
// the blocks of the lists that are gone go back to the heap.
TEST_F(RedrawPool, BlocksGoBackWithTheirLists)
{
    VIEWPORT* vp = View("Top");
    ASSERT_NE(vp, nullptr);
    ASSERT_EQ(RegenViewport(vp), 1);
    const Picture whole = Take(vp);
    EXPECT_GT(whole.pooled, 30);
    EXPECT_GT(DlistPoolBlocks(), baseline_ + 10);
    EXPECT_GT(BezlistPoolBlocks(), span_baseline_ + 3);

    // Objects on a hidden layer give their chords back: their lists keep
    // no slot.
    const int layer = NewLayer("hidden");
    ASSERT_GE(layer, 0);
    for (HEADER* h = FirstHeader; h; h = h->next) h->layer = layer;
    GetLayer(layer)->on = 0;
    const int shown = DlistPoolBlocks();
    RegenAllViewports();
    const Picture hidden = Take(vp);
    EXPECT_EQ(hidden.pooled, 0);
    for (const DLINE* lines : hidden.where) EXPECT_EQ(lines, nullptr);
    EXPECT_LT(DlistPoolBlocks(), shown);
    GetLayer(layer)->on = 1;
    ASSERT_EQ(RegenViewport(vp), 1);
    EXPECT_TRUE(SamePicture(Take(vp), whole)) << "the layer shown again";

    // Every kernel object deleted: their lists stay with the undo record.
    std::vector<HEADER*> all;
    for (HEADER* h = FirstHeader; h; h = h->next) all.push_back(h);
    for (HEADER* h : all) DeleteHeader(h);
    EndUndoRecord();
    ASSERT_EQ(RegenViewport(vp), 1);
    const Picture none = Take(vp);
    ASSERT_EQ(Undo(), 1);
    ASSERT_EQ(RegenViewport(vp), 1);
    EXPECT_TRUE(SamePicture(Take(vp), whole)) << "after the undo";
    ASSERT_EQ(Redo(), 1);
    ASSERT_EQ(RegenViewport(vp), 1);
    EXPECT_TRUE(SamePicture(Take(vp), none)) << "after the redo";
    // Dropping the records frees the objects and their lists for good.
    ClearUndoList();
    ClearRedoList();
    EXPECT_EQ(DlistPoolBlocks(), baseline_);
    EXPECT_EQ(BezlistPoolBlocks(), span_baseline_);

    // A new model emptied: nothing of its lists is left.
    AddModel();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(RegenViewport(vp), 1);
    EXPECT_GT(DlistPoolBlocks(), baseline_);
    EXPECT_GT(BezlistPoolBlocks(), span_baseline_);
    EmptyDocument();
    EXPECT_EQ(DlistPoolBlocks(), baseline_);
    EXPECT_EQ(BezlistPoolBlocks(), span_baseline_);
}

// Each GK allocation failing in turn while a change is regenerated: the
// lists fall back to arrays of their own (or keep what they hold), the
// picture equals the one made with no failure, and once the model is
// emptied no block is left.
TEST_F(AllocSweepDisplayPools, AFailedBlockDrawsTheSamePicture)
{
    VIEWPORT* vp = View("Top");
    ASSERT_NE(vp, nullptr);
    ASSERT_EQ(RegenViewport(vp), 1);
    const VIEWPORT home = *vp;
    auto back = [vp, &home] {
        memcpy(vp->target, home.target, sizeof vp->target);
        vp->viewplanesize = home.viewplanesize;
    };
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"pan by a fraction of a pixel",
         [vp, &home] { vp->target[0] = home.target[0] + 0.37 * home.viewplanesize / vp->Width; }},
        {"zoom in by 3", [vp, &home] { vp->viewplanesize = home.viewplanesize / 3; }},
        // Fewer chords: a list the pool refuses keeps its old slot, cut.
        {"zoom out by 3", [vp, &home] { vp->viewplanesize = home.viewplanesize * 3; }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.apply();
        ASSERT_EQ(RegenViewport(vp), 1);
        const Picture want = Take(vp);
        back();
        ASSERT_EQ(RegenViewport(vp), 1);
        int failures = 0, unpooled = 0;  // failures, and those that met a chord block
        for (long n = 1; n < 400; ++n) {
            c.apply();
            const Picture before = Take(vp);
            gk_alloc_fail_at(n);
            const int rc = RegenViewport(vp);
            const bool failed = gk_alloc_count() >= n;
            gk_alloc_fail_at(0);
            const Picture got = Take(vp);
            back();
            ASSERT_EQ(rc, 1) << n;
            EXPECT_TRUE(SamePicture(got, want)) << "failure " << n;
            if (!failed) break;
            ++failures;
            // Without a failure every list gets a new slot: one that kept
            // its lines where they were, or lost its slot, met the failure.
            bool kept = false;
            for (size_t i = 0; i < got.where.size() && i < before.where.size(); ++i)
                kept |= got.where[i] && got.where[i] == before.where[i];
            unpooled += kept || got.pooled < want.pooled;
            ASSERT_EQ(RegenViewport(vp), 1);
        }
        EXPECT_GT(failures, 0);
        EXPECT_GT(unpooled, 0) << "no failure reached a chord block";
    }
    EmptyDocument();
    EXPECT_EQ(DlistPoolBlocks(), baseline_);
    EXPECT_EQ(BezlistPoolBlocks(), span_baseline_);
}

// A plane face of 2 x 3 spans: a tree of the face (its iso-curves) and its
// edges.
KV_OB* PlaneFace()
{
    const double ku[3] = {0, 1, 2}, kv[4] = {0, 1, 2, 3};
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 3; ++i) pts.insert(pts.end(), {ku[i], kv[j], 0.0});
    int status = 0;
    KV_SURFACE* srf = kv_bld_srf_data(1, 2, ku, 1, 3, kv, 0, 0, pts.data(), 3, 0, &status);
    if (!srf) return nullptr;
    return kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, kv_srf_natural_bnd(srf, 1));
}

// One node's spans (each span's order and points) and where it holds them.
struct NodeSpans {
    int num;
    std::vector<double> points;
    bool pooled;
};

// Every node's spans in tree order.
void TreeSpans(DISPLAYOBJ* node, std::vector<NodeSpans>& out)
{
    for (; node; node = node->next) {
        NodeSpans n{node->bezlist.num, {}, node->bezlist.pooled != 0};
        for (int i = 0; i < node->bezlist.num; ++i) {
            const BEZIER& b = node->bezlist.bez[i];
            n.points.push_back(b.order);
            n.points.insert(n.points.end(), b.cv, b.cv + b.order * (b.dim + b.is_rat));
        }
        out.push_back(n);
        TreeSpans(node->child, out);
    }
}

// Each GK allocation failing in turn while a face is wrapped: the wrap is
// refused whole, or every node has the spans of a wrap with no failure.  A
// node the span pool had no block for holds them in arrays of its own; one
// whose spans the kernel could not all give (a failure before the pool was
// asked) holds fewer, pooled, or none.
TEST_F(AllocSweepDisplayPools, ARefusedSpanBlockKeepsTheSpans)
{
    SetBezlistPoolBlockBytes(64);            // a block for every node
    const int blocks = BezlistPoolBlocks();  // the model's
    HEADER* clean = NewKvObject(PlaneFace());
    ASSERT_NE(clean, nullptr);
    std::vector<NodeSpans> want;
    TreeSpans(KvRoot(clean), want);
    ClassOf(clean)->Free(clean);
    ASSERT_GE(want.size(), 5u);  // the face and its four edges
    int failures = 0, unpooled = 0;
    for (long n = 1; n < 500; ++n) {
        KV_OB* face = PlaneFace();
        ASSERT_NE(face, nullptr);
        gk_alloc_fail_at(n);
        HEADER* h = NewKvObject(face);
        const bool failed = gk_alloc_count() >= n;
        gk_alloc_fail_at(0);
        if (h) {
            std::vector<NodeSpans> got;
            TreeSpans(KvRoot(h), got);
            ASSERT_EQ(got.size(), want.size()) << n;
            for (size_t i = 0; i < got.size(); ++i) {
                const bool same = got[i].points == want[i].points;
                const bool fewer = got[i].num < want[i].num && (got[i].pooled || got[i].num == 0);
                EXPECT_TRUE(same || fewer) << "failure " << n << ", node " << i;
                unpooled += !got[i].pooled && got[i].num > 0;
            }
            ClassOf(h)->Free(h);
        }
        if (!failed) break;
        ++failures;
    }
    EXPECT_GT(failures, 0);
    EXPECT_GT(unpooled, 0) << "no failure reached the span pool";
    EXPECT_EQ(BezlistPoolBlocks(), blocks);
}

}  // namespace

}  // namespace redraw51_pool_test
