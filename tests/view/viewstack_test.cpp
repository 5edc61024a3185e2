// The view undo and redo stacks: a push keeps the newest view on top and
// loses the oldest one, and SwapView pushes both views it exchanges.
#include "app/app_harness.h"
#include "view/viewcmds.h"
#include "view/viewport.h"
#include "view/viewstack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace viewstack_test {

namespace {

// A view told apart from every other by its number.
void SetView(VIEWPORT* vp, int i)
{
    vp->projection = 1 + i % 2;
    vp->target[0] = i;
    vp->target[1] = -i;
    vp->target[2] = 2 * i;
    vp->Angle1 = 0.1 * i;
    vp->Angle2 = 0.2 * i;
    vp->Angle3 = 0.3 * i;
    vp->viewplanesize = 10 + i;
    vp->distance = 100 + i;
}

void ExpectView(const VIEWREC& r, int i, const std::string& what)
{
    EXPECT_EQ(r.valid, 1) << what;
    EXPECT_EQ(r.projection, 1 + i % 2) << what;
    EXPECT_EQ(r.target[0], i) << what;
    EXPECT_EQ(r.target[1], -i) << what;
    EXPECT_EQ(r.target[2], 2 * i) << what;
    EXPECT_EQ(r.Angle1, 0.1 * i) << what;
    EXPECT_EQ(r.Angle2, 0.2 * i) << what;
    EXPECT_EQ(r.Angle3, 0.3 * i) << what;
    EXPECT_EQ(r.viewplanesize, 10 + i) << what;
    EXPECT_EQ(r.distance, 100 + i) << what;
}

void ExpectView(const VIEWREC& r, const VIEWPORT* vp, const std::string& what)
{
    EXPECT_EQ(r.valid, 1) << what;
    EXPECT_EQ(r.projection, vp->projection) << what;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(r.target[k], vp->target[k]) << what;
    EXPECT_EQ(r.Angle1, vp->Angle1) << what;
    EXPECT_EQ(r.Angle2, vp->Angle2) << what;
    EXPECT_EQ(r.Angle3, vp->Angle3) << what;
    EXPECT_EQ(r.viewplanesize, vp->viewplanesize) << what;
    EXPECT_EQ(r.distance, vp->distance) << what;
}

TEST(ViewStack, APushKeepsTheNewestOnTopAndLosesTheOldest)
{
    using Push = int (*)(VIEWPORT*);
    struct Case {
        const char* name;
        Push push;
        bool undo;  // which stack it fills
    } cases[] = {{"undo", PushViewUndo, true}, {"redo", PushViewRedo, false}};
    for (const Case& c : cases) {
        std::vector<VIEWREC> undo(kViewStackSize), redo(kViewStackSize);
        VIEWPORT vp{};
        vp.undoviews = undo.data();
        vp.redoviews = redo.data();
        vp.viewstacksize = kViewStackSize;
        std::vector<VIEWREC>& filled = c.undo ? undo : redo;
        std::vector<VIEWREC>& other = c.undo ? redo : undo;
        const int pushes = kViewStackSize + 5;
        for (int i = 0; i < pushes; ++i) {
            SetView(&vp, i);
            ASSERT_EQ(c.push(&vp), 1) << c.name;
            ExpectView(filled[0], i, std::string(c.name) + " top after push " + std::to_string(i));
            if (i < kViewStackSize - 1) {
                EXPECT_EQ(filled[i + 1].valid, 0) << c.name << " below the pushed ones";
            }
        }
        for (int j = 0; j < kViewStackSize; ++j)
            ExpectView(filled[j], pushes - 1 - j,
                       std::string(c.name) + " entry " + std::to_string(j));
        for (const VIEWREC& r : other) EXPECT_EQ(r.valid, 0) << c.name << ": the other stack";
    }
}

TEST(ViewStack, StacksBelowTwoEntriesAreNotPushed)
{
    for (int size : {0, 1}) {
        VIEWREC one[2] = {};
        VIEWPORT vp{};
        vp.undoviews = vp.redoviews = one;
        vp.viewstacksize = size;
        SetView(&vp, 3);
        EXPECT_EQ(PushViewUndo(&vp), 0) << size;
        EXPECT_EQ(PushViewRedo(&vp), 0) << size;
        EXPECT_EQ(one[0].valid, 0) << size;
    }
    // Two entries: the smallest stack that works.
    VIEWREC two[2] = {};
    VIEWPORT vp{};
    vp.undoviews = two;
    vp.viewstacksize = 2;
    for (int i = 0; i < 3; ++i) {
        SetView(&vp, i);
        EXPECT_EQ(PushViewUndo(&vp), 1);
    }
    ExpectView(two[0], 2, "two: top");
    ExpectView(two[1], 1, "two: below");
    // No stack, no viewport.
    vp.redoviews = nullptr;
    EXPECT_EQ(PushViewRedo(&vp), 0);
    EXPECT_EQ(PushViewUndo(nullptr), 0);
    EXPECT_EQ(PushViewRedo(nullptr), 0);
}

// The viewport's view as a stack entry.
VIEWREC Current(const VIEWPORT& vp)
{
    VIEWREC r{vp.projection,    1,          {vp.target[0], vp.target[1], vp.target[2]},
              vp.Angle1,        vp.Angle2,  vp.Angle3,
              vp.viewplanesize, vp.distance};
    return r;
}

// Undo walks back through the pushed views and redo forward again, each
// step saving the view it leaves on the other stack; only the newest 20
// survive 21 changes; an empty top does nothing.
TEST(ViewStack, UndoAndRedoStepThroughTheViews)
{
    std::vector<VIEWREC> undo(kViewStackSize), redo(kViewStackSize);
    VIEWPORT vp{};
    vp.undoviews = undo.data();
    vp.redoviews = redo.data();
    vp.viewstacksize = kViewStackSize;
    EXPECT_EQ(CanUndoView(&vp), 0);
    EXPECT_EQ(UndoView(&vp), 0);
    EXPECT_EQ(RedoView(&vp), 0);
    // Views 0 .. 21: 21 changes, each pushing the view it leaves.
    SetView(&vp, 0);
    for (int i = 1; i <= kViewStackSize + 1; ++i) {
        PushViewUndo(&vp);
        SetView(&vp, i);
    }
    for (int i = kViewStackSize; i >= 1; --i) {
        ASSERT_EQ(CanUndoView(&vp), 1) << i;
        ASSERT_EQ(UndoView(&vp), 1) << i;
        ExpectView(Current(vp), i, "undo to " + std::to_string(i));
        ExpectView(redo[0], i + 1, "saved for redo");
    }
    EXPECT_EQ(CanUndoView(&vp), 0) << "view 0 was lost";
    EXPECT_EQ(UndoView(&vp), 0);
    for (int i = 2; i <= kViewStackSize + 1; ++i) {
        ASSERT_EQ(RedoView(&vp), 1) << i;
        ExpectView(Current(vp), i, "redo to " + std::to_string(i));
        ExpectView(undo[0], i - 1, "saved for undo");
    }
    EXPECT_EQ(RedoView(&vp), 0);
    ClearViewUndo(&vp);
    ClearViewRedo(&vp);
    for (int j = 0; j < kViewStackSize; ++j) {
        EXPECT_EQ(undo[j].valid, 0);
        EXPECT_EQ(redo[j].valid, 0);
    }
    // The keys step only stacks of more than 2 entries.
    vp.viewstacksize = 2;
    PushViewUndo(&vp);
    EXPECT_EQ(CanUndoView(&vp), 0);
    EXPECT_EQ(CanUndoView(nullptr), 0);
    EXPECT_EQ(UndoView(nullptr), 0);
}

// A run of view changes pushes the view it started from once, at its end,
// and only when the view changed; the pushes inside it are skipped for its
// viewport alone.  A second Begin while a run goes on is ignored, and an
// End for another viewport ends nothing.
TEST(ViewStack, ARunOfChangesIsOneStep)
{
    std::vector<VIEWREC> stacks[4];
    for (auto& s : stacks) s.resize(kViewStackSize);
    VIEWPORT a{}, b{};
    a.undoviews = stacks[0].data();
    a.redoviews = stacks[1].data();
    b.undoviews = stacks[2].data();
    b.redoviews = stacks[3].data();
    a.viewstacksize = b.viewstacksize = kViewStackSize;
    SetView(&a, 1);
    SetView(&b, 7);
    BeginViewChange(&a);
    BeginViewChange(&b);  // ignored: a's run goes on
    for (int i = 2; i <= 5; ++i) {
        EXPECT_EQ(PushViewUndo(&a), 0);
        SetView(&a, i);
    }
    EXPECT_EQ(PushViewUndo(&b), 1) << "another viewport pushes as ever";
    EndViewChange(&b);  // not b's run
    EXPECT_EQ(stacks[0][0].valid, 0) << "nothing pushed before the end";
    EXPECT_EQ(PushViewUndo(&a), 0) << "a's run still goes on";
    EndViewChange(&a);
    ExpectView(stacks[0][0], 1, "the view the run started from");
    EXPECT_EQ(stacks[0][1].valid, 0) << "one step";
    ExpectView(stacks[2][0], 7, "b's own push");
    EXPECT_EQ(stacks[2][1].valid, 0) << "b's run never began";
    // A run that comes back to where it started leaves no step.
    ClearViewUndo(&a);
    BeginViewChange(&a);
    SetView(&a, 9);
    SetView(&a, 5);
    EndViewChange(&a);
    EXPECT_EQ(stacks[0][0].valid, 0);
    EXPECT_EQ(PushViewUndo(&a), 1) << "the run is over";
    BeginViewChange(nullptr);
    EndViewChange(nullptr);
}

class ViewStackInProgram : public apptest::AppTest {};

TEST_F(ViewStackInProgram, SwapViewPushesBothViewsItExchanges)
{
    RunUntilIdle();
    VIEWPORT* active = ActiveViewport;
    VIEWPORT* front = nullptr;
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) {
        char text[64];
        GetWindowText(vp->hwnd, text, sizeof text);
        if (strcmp(text, "Front") == 0) front = vp;
    }
    ASSERT_TRUE(active && front && active != front);
    const VIEWPORT was_active = *active, was_front = *front;
    PostMessage(front->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
    ASSERT_EQ(SwapView(), 1);
    ExpectView(active->undoviews[0], &was_active, "the active viewport's old view");
    ExpectView(front->undoviews[0], &was_front, "the clicked viewport's old view");
    EXPECT_EQ(active->undoviews[1].valid, 0);
    EXPECT_EQ(active->redoviews[0].valid, 0);
    // Each now shows the view the other one had.
    ExpectView(front->undoviews[0], active, "the active viewport shows the clicked one's old view");
    ExpectView(active->undoviews[0], front, "the clicked viewport shows the active one's old view");
}

}  // namespace

}  // namespace viewstack_test
