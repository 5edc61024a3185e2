// Emptying a large document takes down at once what the program can reach
// and leaves the kernel objects and their headers to be freed later, on a
// thread of their own once the program waits for input, else by the next
// emptying or the end.  The document must be empty and the display pools
// back on return, every kernel object freed exactly once whichever way it
// goes, and nothing left when the program ends (the sanitizers report
// leaks, reads of freed memory and, in the thread build, races).
#include "app/app_harness.h"
#include "app/small_pools.h"
#include "core/list.h"
#include "core/undo.h"
#include "document/bezlist.h"
#include "document/kvobject.h"
#include "document/layer.h"
#include "document/test_objects.h"
#include "files/filecmds.h"
#include "files/modelfile.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_ob.h"
#include "view/dlist.h"
#include "view/viewport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace empty_bg51_test {

namespace {

using apptest::AppTest;

// Counts the kernel curves deleted, and those deleted off the thread that
// set the count up, through the curve class's delete slot.
std::atomic<int> g_curves_deleted{0};
std::atomic<int> g_deleted_elsewhere{0};
std::thread::id g_program_thread;
int (*g_curve_delete)(KV_OB**) = nullptr;

int CountingCurveDelete(KV_OB** ob)
{
    ++g_curves_deleted;
    if (std::this_thread::get_id() != g_program_thread) ++g_deleted_elsewhere;
    return g_curve_delete(ob);
}

// Counts the kernel-object headers freed through the class's Free slot.
int g_class_frees = 0;
int (*g_kv_free)(HEADER*) = nullptr;

int CountingKvFree(HEADER* h)
{
    ++g_class_frees;
    return g_kv_free(h);
}

class EmptyLater51 : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        RunUntilIdle();
        testobj::Register();
        threshold_was_ = SetEmptyingThreshold(8);
        pools_.Set();
        KV_CLASS* curves = kv_get_class(KV_CURVE_ID);
        ASSERT_NE(curves, nullptr);
        g_curve_delete = curves->del;
        curves->del = CountingCurveDelete;
        g_program_thread = std::this_thread::get_id();
        g_curves_deleted = 0;
        g_deleted_elsewhere = 0;
    }

    void TearDown() override
    {
        if (running_) Close();
        if (g_curve_delete) kv_get_class(KV_CURVE_ID)->del = g_curve_delete;
        g_curve_delete = nullptr;
        SetEmptyingThreshold(threshold_was_);
        pools_.Restore();
        AppTest::TearDown();
    }

    // The document as the pattern says, drawn: c a curve, p a curve with
    // its control points shown, b a box shell, t an object of another
    // class.  The number of curves.
    int Fill(const char* pattern)
    {
        int curves = 0, made = 0;
        for (const char* p = pattern; *p; ++p, ++made) {
            if (*p == 't') {
                testobj::TESTOBJ* o = testobj::Make();
                EXPECT_NE(o, nullptr);
                if (o) AddHeader(&o->header);
                continue;
            }
            if (*p == 'b') {
                const double corner[3] = {-1.0 * made, -1, -1}, side[3] = {2, 3, 1};
                EXPECT_EQ(AddKvObject(kv_bld_box_shell(corner, side)), 1);
                continue;
            }
            EXPECT_EQ(AddKvObject(apptest::FanCubic(made)), 1);
            ++curves;
            if (*p == 'p') {
                EXPECT_NE(ObjectPointsOn(FirstHeader), 0);
            }
        }
        EndUndoRecord();
        RegenAllViewports();
        return curves;
    }

    // Empties the document and checks what must hold on return.
    void EmptyNow()
    {
        EmptyDocument();
        // Outside a command the list of created objects is never committed.
        FreeList(&UndoRecord.Activedata);
        EXPECT_EQ(FirstHeader, nullptr);
        EXPECT_EQ(UndoHeader, nullptr);
        EXPECT_EQ(FirstViewport, nullptr);
        EXPECT_EQ(DlistPoolBlocks(), pools_.Held(0));
        EXPECT_EQ(BezlistPoolBlocks(), pools_.Held(1));
        EXPECT_EQ(DisplayNodePoolBlocks(), pools_.Held(2));
    }

    void ExitWhileFreeing(bool release);

    static void Fresh()
    {
        NewLayer("Default");
        CreateDefaultViewports();
    }

    int threshold_was_ = 0;
    apptest::SmallPools pools_;
};

// Below the threshold everything goes at once, on this thread; at or above
// it the kernel objects wait, whatever the classes between them, and are
// freed once each by whichever comes first: the idle program's thread or
// the wait for it.  The kernel curves deleted (box shells hold curves of
// their own) are counted against freeing the same document at once.
TEST_F(EmptyLater51, KernelObjectsAreFreedOnceEitherAtOnceOrLater)
{
    struct Case {
        const char* pattern;
        bool release;  // the program goes idle before the wait
        bool waits;    // anything left to free after the emptying
    };
    const Case cases[] = {
        {"ccccccc", false, false},          // 7 kernel objects: below 8
        {"cccctttttttttccc", true, false},  // 7 among others
        {"cccccccc", false, true},          // 8: at the threshold
        {"cppctbcctttcpcbccccctccpcccc", true, true},
        {"bbbbbbbbbcc", false, true},
        {"ccccccccccccccccccccccccccccccccccccccccc", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        Fill(c.pattern);
        g_curves_deleted = 0;
        FreeAllObjects();
        FreeList(&UndoRecord.Activedata);
        const int curves = g_curves_deleted.load();
        ASSERT_GT(curves, 0);

        const int live = testobj::Live();
        Fill(c.pattern);
        g_curves_deleted = 0;
        g_deleted_elsewhere = 0;
        EmptyNow();
        EXPECT_EQ(testobj::Live(), live);
        EXPECT_EQ(EmptyingPending(), c.waits);
        EXPECT_EQ(g_curves_deleted.load(), c.waits ? 0 : curves);
        // The next document is made while the last one's objects wait or
        // are being freed.
        Fresh();
        if (c.release) ReleaseEmptying();
        Fill("cct");
        FinishEmptying();
        EXPECT_FALSE(EmptyingPending());
        EXPECT_EQ(g_curves_deleted.load(), curves);
        EXPECT_EQ(g_deleted_elsewhere.load(), c.waits && c.release ? curves : 0);
        // The new document was left alone.
        int count = 0;
        for (HEADER* h = FirstHeader; h; h = h->next) ++count;
        EXPECT_EQ(count, 3);
        EmptyNow();
        Fresh();
    }
}

// Emptying again while the last emptying's objects wait, or while its
// thread frees them: the older ones are freed first, every one once.
TEST_F(EmptyLater51, EmptyingTwiceQuickly)
{
    for (const bool release : {false, true}) {
        SCOPED_TRACE(release ? "freeing on its thread" : "left waiting");
        g_curves_deleted = 0;
        const int first = Fill("cccccccccccccccccccc");
        EmptyNow();
        if (release) ReleaseEmptying();
        Fresh();
        const int second = Fill("ccccccccccccccccccccc");
        EmptyNow();
        EXPECT_EQ(g_curves_deleted.load(), first);
        EXPECT_TRUE(EmptyingPending());
        EmptyNow();  // nothing to take down: what waits stays
        Fresh();
        ReleaseEmptying();
        EmptyNow();
        FinishEmptying();
        EXPECT_EQ(g_curves_deleted.load(), first + second);
        Fresh();
    }
}

// A class whose Free slot was replaced is freed through that slot at once,
// even in a large emptying.
TEST_F(EmptyLater51, AReplacedFreeSlotIsCalledForEveryObject)
{
    OBJCLASS* kv = &ObjectClasses[KvObjectClassIndex()];
    g_kv_free = kv->Free;
    kv->Free = CountingKvFree;
    g_class_frees = 0;
    const int curves = Fill("cccccccccccccccccccccccc");
    EmptyNow();
    kv->Free = g_kv_free;
    EXPECT_EQ(g_class_frees, curves);
    EXPECT_EQ(g_curves_deleted.load(), curves);
    EXPECT_FALSE(EmptyingPending());
    Fresh();
}

// The program ends while the last emptying's objects wait, or while its
// thread frees them: its shutdown frees or waits for them first.
void EmptyLater51::ExitWhileFreeing(bool release)
{
    const int curves = Fill("ccccccccccccccccccccccccccccccc");
    EmptyNow();
    Fresh();
    EXPECT_TRUE(EmptyingPending());
    if (release) ReleaseEmptying();
    Close();
    EXPECT_FALSE(running_);
    EXPECT_FALSE(EmptyingPending());
    EXPECT_EQ(g_curves_deleted.load(), curves);
}

TEST_F(EmptyLater51, ExitWhileObjectsWait)
{
    ExitWhileFreeing(false);
}

TEST_F(EmptyLater51, ExitWhileTheirThreadFrees)
{
    ExitWhileFreeing(true);
}

// Through the Open command: the old document's objects wait while the new
// file is committed and drawn, and the new document is whole.
TEST_F(EmptyLater51, OpeningOverALargeDocument)
{
    Fill("cccccccccccc");
    const std::string path = Folder() + "/small.3dm";
    ASSERT_EQ(WriteModelFile(path.c_str(), 0), 1);
    DocumentModified = 0;
    TypeLine(("Open \"" + path + "\"").c_str());
    int count = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) ++count;
    EXPECT_EQ(count, 12);
    EXPECT_TRUE(EmptyingPending());
    EXPECT_EQ(g_curves_deleted.load(), 0);
    FinishEmptying();
    EXPECT_EQ(g_curves_deleted.load(), 12);
}

}  // namespace

}  // namespace empty_bg51_test
