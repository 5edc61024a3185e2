// Every viewport regenerated at once with the kernel objects flattened on
// worker threads in one round for all of them: each viewport's lists and
// picture equal those of regenerating it alone on one thread, also when a
// view or the object list changes between two viewports of the round, when
// a regeneration runs inside the round and when an interrupt key stops it.
#include "app/app_harness.h"
#include "app/dlist_picture.h"
#include "app/regen_model.h"
#include "core/command.h"
#include "core/workers.h"
#include "document/kvobject.h"
#include "document/object.h"
#include "platform/test.h"
#include "view/viewport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace regen_all51_test {

namespace {

using apptest::AppTest;
using dlistpic::ForgetNodes;
using dlistpic::KvRoot;
using dlistpic::Picture;
using dlistpic::Same;
using regenmodel::AddCurve;
using regenmodel::KeyAt;

std::vector<Picture> Pictures()
{
    std::vector<Picture> all;
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) all.push_back(dlistpic::Take(vp, true));
    return all;
}

void ForgetAll();

// Each viewport regenerated alone on this thread, from nothing kept.
std::vector<Picture> Sequential()
{
    ForgetAll();
    const size_t from = SetRegenThreadsFrom(SIZE_MAX);
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next)
        EXPECT_EQ(RegenViewport(vp), vp->disabled ? 0 : 1);
    SetRegenThreadsFrom(from);
    return Pictures();
}

void ForgetAll()
{
    for (HEADER* h = FirstHeader; h; h = h->next)
        if (DISPLAYOBJ* root = KvRoot(h)) ForgetNodes(root);
}

// What the regeneration callback does after the viewport `at` (counted from
// 0) of RegenAllViewports, if anything.
struct AfterView {
    static inline int at = -1, seen = 0;
    static inline std::function<void()> then;
    static void Callback(VIEWPORT*, void*)
    {
        if (seen++ == at && then) then();
    }
};

class RegenAll : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        Create4Viewports();
        RunUntilIdle();
        for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next)
            vp->showgrid = vp->showaxes = vp->showicon = 0;
        workers_was_ = SetWorkerThreads(3);
        from_was_ = SetRegenThreadsFrom(0);
        for (int i = 0; i < 500; ++i) AddCurve(i, i == 77 ? 120 : 1);
        EndUndoRecord();
    }

    void TearDown() override
    {
        ClearRegenCallback();
        AfterView::then = nullptr;
        SetRegenWorkersAwaited(false);
        SetRegenThreadsFrom(from_was_);
        SetWorkerThreads(-1);
        AppTest::TearDown();
    }

    // RegenAllViewports with nothing kept, `then` run after viewport `at`.
    static std::vector<Picture> All(int at, std::function<void()> then)
    {
        ForgetAll();
        AfterView::at = at, AfterView::seen = 0, AfterView::then = std::move(then);
        SetRegenCallback(AfterView::Callback, nullptr);
        RegenAllViewports();
        ClearRegenCallback();
        return Pictures();
    }

    static void ExpectSame(const std::vector<Picture>& got, const std::vector<Picture>& want)
    {
        ASSERT_EQ(got.size(), 4u);
        ASSERT_EQ(want.size(), got.size());
        for (size_t v = 0; v < got.size(); ++v)
            EXPECT_TRUE(Same(got[v], want[v])) << "viewport " << v;
    }

    int workers_was_ = 0;
    size_t from_was_ = 0;
};

// One round of the workers serves all four viewports, each taking every
// chunk's chords from it, and the lists and pictures are the sequential
// ones; again from kept lines.
TEST_F(RegenAll, OneRoundFlattensForEveryViewport)
{
    const std::vector<Picture> want = Sequential();
    SetRegenWorkersAwaited(true);
    std::vector<size_t> ahead;
    const unsigned rounds = WorkRoundsStarted();
    const std::vector<Picture> got = All(-1, nullptr);
    EXPECT_EQ(WorkRoundsStarted() - rounds, 1u);
    ExpectSame(got, want);
    // Every viewport's objects from the workers: the count of the last one,
    // and (each regeneration in the round ends the plan of none) the first
    // three through the callback.
    AfterView::at = -1;
    SetRegenCallback([](VIEWPORT*, void* data) {
        static_cast<std::vector<size_t>*>(data)->push_back(SetRegenWorkersAwaited(true));
    }, &ahead);
    ForgetAll();
    RegenAllViewports();
    ClearRegenCallback();
    ASSERT_EQ(ahead.size(), 4u);
    for (size_t v = 0; v < ahead.size(); ++v) EXPECT_GT(ahead[v], 490u) << "viewport " << v;
    ExpectSame(Pictures(), want);
    RegenAllViewports();
    ExpectSame(Pictures(), want);
}

// A change between two viewports of the round: the later viewports draw
// what regenerating them alone after the change draws.
TEST_F(RegenAll, AChangeBetweenViewportsIsDrawn)
{
    VIEWPORT* third = FirstViewport->next->next;
    const double x[3] = {third->target[0], third->target[1], third->target[2]};
    const double size = third->viewplanesize;
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"a later view panned",
         [&] {
             for (int k = 0; k < 3; ++k)
                 third->target[k] = x[k] + third->vxaxis[k] * 23.0 * size / third->Width;
         }},
        {"a later view zoomed", [&] { third->viewplanesize = 0.6 * size; }},
        {"a curve added",
         [] {
             AddCurve(900, 1);
             EndUndoRecord();
         }},
        {"a regeneration inside the round", [] { RegenViewport(FirstViewport->next); }},
        {"a later viewport disabled", [&] { third->disabled = 1; }},
    };
    for (bool awaited : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (awaited ? "" : ", not awaited"));
            std::copy(x, x + 3, third->target);
            third->viewplanesize = size;
            third->disabled = 0;
            SetRegenWorkersAwaited(awaited);
            const std::vector<Picture> got = All(0, c.change);
            ExpectSame(got, Sequential());
            third->disabled = 0;
        }
    }
}

// An interrupt key stops the viewport being regenerated at its next poll
// and the round goes on with the others, leaving what the sequential
// regenerations leave.
TEST_F(RegenAll, AnInterruptionLeavesWhatTheSequentialPassLeaves)
{
    OBJCLASS* kv = &ObjectClasses[KvObjectClassIndex()];
    KeyAt::draw = kv->DrawNormal;
    kv->DrawNormal = KeyAt::Draw;
    auto interrupted = [&](size_t from, int press_at) {
        SetRegenThreadsFrom(SIZE_MAX);
        RegenAllViewports();
        ForgetAll();
        KeyAt::drawn = 0;
        KeyAt::press_at = press_at;
        SetRegenThreadsFrom(from);
        RegenAllViewports();
        MSG m;
        while (PeekMessage(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
        }
        KeyAt::press_at = -1;
        return Pictures();
    };
    for (int press_at : {30, 700, 1300}) {
        SCOPED_TRACE("key pressed at object " + std::to_string(press_at));
        const std::vector<Picture> want = interrupted(SIZE_MAX, press_at);
        ExpectSame(interrupted(0, press_at), want);
    }
    kv->DrawNormal = KeyAt::draw;
}

}  // namespace

}  // namespace regen_all51_test
