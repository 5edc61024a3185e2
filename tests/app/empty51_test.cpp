// Emptying the document frees its objects while it reads ahead in the
// object list: whatever the size of the document and the order of its
// classes, every object must be freed once, none read after it is freed,
// shown control points taken down with their object, and every display
// pool back at the blocks it held before (the sanitizers report leaks and
// reads of freed memory).
#include "app/app_harness.h"
#include "core/list.h"
#include "core/undo.h"
#include "document/bezlist.h"
#include "document/kvobject.h"
#include "document/layer.h"
#include "document/test_objects.h"
#include "files/filecmds.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/kv_ob.h"
#include "view/dlist.h"
#include "view/viewport.h"

#include <gtest/gtest.h>

#include <cmath>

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
        // Small blocks: a few dozen objects fill many.
        dlist_was_ = SetDlistPoolBlockBytes(256);
        span_was_ = SetBezlistPoolBlockBytes(512);
        node_was_ = SetDisplayNodePoolBlockBytes(512);
        baseline_[0] = DlistPoolBlocks();
        baseline_[1] = BezlistPoolBlocks();
        baseline_[2] = DisplayNodePoolBlocks();
    }

    void TearDown() override
    {
        SetDlistPoolBlockBytes(dlist_was_);
        SetBezlistPoolBlockBytes(span_was_);
        SetDisplayNodePoolBlockBytes(node_was_);
        AppTest::TearDown();
    }

    // A one-span cubic, the i-th of a fan.
    static KV_CURVE* Cubic(int i)
    {
        double cv[12];
        for (int k = 0; k < 4; ++k) {
            const double t = i + k / 3.0;
            cv[3 * k] = 6 * std::cos(0.15 * t);
            cv[3 * k + 1] = 5 * std::sin(0.17 * t);
            cv[3 * k + 2] = 0.1 * k;
        }
        double knot[6] = {0, 0, 0, 1, 1, 1};
        GK_NURB nurb{3, 0, 4, 4, cv, knot};
        return NurbToKvCurve(&nurb);
    }

    size_t dlist_was_ = 0, span_was_ = 0, node_was_ = 0;
    int baseline_[3] = {};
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
                ASSERT_EQ(AddKvObject(Cubic(made)), 1);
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
        EXPECT_EQ(DlistPoolBlocks(), baseline_[0]);
        EXPECT_EQ(BezlistPoolBlocks(), baseline_[1]);
        EXPECT_EQ(DisplayNodePoolBlocks(), baseline_[2]);
        NewLayer("Default");
        CreateDefaultViewports();
    }
}

}  // namespace
