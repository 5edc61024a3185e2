// Emptying the document frees its objects while it reads ahead in the
// object list: whatever the size of the document and the order of its
// classes, every object must be freed once, none read after it is freed,
// shown control points taken down with their object, and every display
// pool back at the blocks it held before (the sanitizers report leaks and
// reads of freed memory).
#include "app/app_harness.h"
#include "app/small_pools.h"
#include "core/list.h"
#include "core/undo.h"
#include "document/bezlist.h"
#include "document/kvobject.h"
#include "document/layer.h"
#include "document/test_objects.h"
#include "files/filecmds.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_ob.h"
#include "view/dlist.h"
#include "view/viewport.h"

#include <gtest/gtest.h>

namespace empty51_test {


namespace {

using apptest::AppTest;

class Empty51 : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        RunUntilIdle();
        testobj::Register();
        pools_.Set();
    }

    void TearDown() override
    {
        pools_.Restore();
        AppTest::TearDown();
    }

    apptest::SmallPools pools_;
};

// Documents shorter and longer than the look-ahead, kernel objects with
// deep trees and objects of another class between them, some curves
// showing their control points: after emptying nothing is left of them.
TEST_F(Empty51, EveryObjectIsFreedOnceAndThePoolsGoBack)
{
    const char* patterns[] = {
        "c",                           // one object
        "cc",                          //
        "cppc",                        // curves with points shown
        "ccccccccccccccccc",           // longer than the look-ahead
        "ctctbcctttcpcbcccctccpcccc",  // other objects and box shells between
        "ttttttttttttttttttcc",        // a run of other objects, then curves
    };
    for (const char* pattern : patterns) {
        SCOPED_TRACE(pattern);
        const int live = testobj::Live();
        int made = 0, others = 0;
        for (const char* p = pattern; *p; ++p, ++made) {
            if (*p == 't') {
                testobj::TESTOBJ* o = testobj::Make();
                ASSERT_NE(o, nullptr);
                AddHeader(&o->header);
                ++others;
                continue;
            }
            if (*p == 'b') {
                const double corner[3] = {-1.0 * made, -1, -1}, side[3] = {2, 3, 1};
                ASSERT_EQ(AddKvObject(kv_bld_box_shell(corner, side)), 1);
            } else {
                ASSERT_EQ(AddKvObject(apptest::FanCubic(made)), 1);
            }
            if (*p == 'p') {
                ASSERT_NE(ObjectPointsOn(FirstHeader), 0);
            }
        }
        EndUndoRecord();
        RegenAllViewports();
        int count = 0;
        for (HEADER* h = FirstHeader; h; h = h->next) ++count;
        ASSERT_EQ(count, made);
        ASSERT_EQ(testobj::Live(), live + others);

        EmptyDocument();
        // Outside a command the list of created objects is never committed.
        FreeList(&UndoRecord.Activedata);

        EXPECT_EQ(FirstHeader, nullptr);
        EXPECT_EQ(UndoHeader, nullptr);
        EXPECT_EQ(testobj::Live(), live);
        EXPECT_EQ(DlistPoolBlocks(), pools_.Held(0));
        EXPECT_EQ(BezlistPoolBlocks(), pools_.Held(1));
        EXPECT_EQ(DisplayNodePoolBlocks(), pools_.Held(2));
        NewLayer("Default");
        CreateDefaultViewports();
    }
}

}  // namespace

}  // namespace empty51_test
