// Regeneration with the kernel objects flattened on worker threads: every
// display list and the back buffer equal those of the regeneration done on
// one thread, in the four views of the four-view layout, on a model of
// curves (one span, many spans, rational), faces, points, selected objects
// and objects on a hidden layer; an interruption leaves the same lists and
// picture; a failed pool block draws the same picture.
#include "app/app_harness.h"
#include "app/dlist_picture.h"
#include "app/regen_model.h"
#include "core/settings.h"
#include "core/undo.h"
#include "core/workers.h"
#include "document/bezlist.h"
#include "document/kvobject.h"
#include "document/layer.h"
#include "document/object.h"
#include "document/point.h"
#include "files/filecmds.h"
#include "files/modelfile.h"
#include "gk/gk_alloc.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "platform/test.h"
#include "view/dlist.h"
#include "view/viewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace regen_threads_test {

namespace {

using apptest::AppTest;

using dlistpic::ForgetNodes;
using dlistpic::KvRoot;
using dlistpic::Picture;
using dlistpic::Same;
using dlistpic::SameLines;
using regenmodel::AddCurve;
using regenmodel::KeyAt;

// A node without a list in the viewport shows as a marker line.
Picture Take(VIEWPORT* vp)
{
    return dlistpic::Take(vp, true);
}

long Drawn(const Picture& p)
{
    long n = 0;
    for (uint8_t b : p.bits) n += b != (uint8_t)BackgroundIndex;
    return n;
}

// A face of 2 x 3 spans over a bent grid: a tree of the face and its edges.
KV_OB* BentFace(double x0, double y0)
{
    const double ku[3] = {0, 1, 2}, kv[4] = {0, 1, 2, 3};
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 3; ++i)
            pts.insert(pts.end(), {x0 + 1.5 * ku[i], y0 + 1.2 * kv[j], 0.4 * std::sin(i + 2.0 * j)});
    int status = 0;
    KV_SURFACE* srf = kv_bld_srf_data(1, 2, ku, 1, 3, kv, 0, 0, pts.data(), 3, 0, &status);
    if (!srf) return nullptr;
    return kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, kv_srf_natural_bnd(srf, 1));
}

class RegenThreads : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        Create4Viewports();
        RunUntilIdle();
        for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next)
            vp->showgrid = vp->showaxes = vp->showicon = 0;
        // Workers whatever the machine has, and their chords taken for
        // every chunk, however slow they are.
        workers_was_ = SetWorkerThreads(3);
        from_was_ = SetRegenThreadsFrom(SIZE_MAX);
        SetRegenWorkersAwaited(true);
    }

    void TearDown() override
    {
        SetRegenWorkersAwaited(false);
        SetRegenThreadsFrom(from_was_);
        SetWorkerThreads(-1);
        AppTest::TearDown();
    }

    // Many one-span cubics a few pixels each, with a long curve of more
    // spans than a flattening polls between, a circle, faces, points,
    // selected curves and curves and a face on a hidden layer.
    static void AddModel(int curves)
    {
        const int hidden = NewLayer("hidden");
        ASSERT_GE(hidden, 0);
        for (int i = 0; i < curves; ++i) {
            AddCurve(i, i == 77 ? 120 : 1);
            if (i % 50 == 20) {
                const double a[3] = {2, 0, 0}, b[3] = {0, 2, 1}, c[3] = {-2, 0, 0.1 * i};
                int status = 0;
                ASSERT_EQ(AddKvObject(kv_crv_circle_3pt(a, b, c, 3, &status)), 1);
                const double at[3] = {1, 0.01 * i, 0};
                HEADER* point = NewPointObject(at);
                ASSERT_NE(point, nullptr);
                AddHeader(point);
            }
            if (i % 90 == 45) {
                ASSERT_EQ(AddKvObject(BentFace(-4 + 0.02 * i, -3)), 1);
            }
            if (i % 37 == 5) {
                ASSERT_EQ(ClassOf(FirstHeader)->Select(FirstHeader), 1);
            }
            if (i % 41 == 7) FirstHeader->layer = hidden;
        }
        GetLayer(hidden)->on = 0;
        EndUndoRecord();
    }

    static Picture Sequential(VIEWPORT* vp)
    {
        SetRegenThreadsFrom(SIZE_MAX);
        EXPECT_EQ(RegenViewport(vp), 1);
        return Take(vp);
    }

    static void ForgetAll()
    {
        for (HEADER* h = FirstHeader; h; h = h->next)
            if (DISPLAYOBJ* root = KvRoot(h)) ForgetNodes(root);
    }

    int workers_was_ = 0;
    size_t from_was_ = 0;
};

struct Step {
    const char* what;
    std::function<void(VIEWPORT*)> change;
};

// In each view and after each view change: the threaded regeneration from
// nothing kept and the one from kept lines equal the sequential one, with
// every chunk's chords from the workers and with chunks the workers had
// not reached done by the drawing thread.
TEST_F(RegenThreads, EqualsTheSequentialRegenerationInEveryView)
{
    AddModel(600);
    ASSERT_FALSE(HasFatalFailure());
    const Step steps[] = {
        {"unchanged", [](VIEWPORT*) {}},
        {"pan by 30 pixels",
         [](VIEWPORT* vp) { vp->target[0] += 30.0 * vp->viewplanesize / vp->Width; }},
        {"zoom in by 2", [](VIEWPORT* vp) { vp->viewplanesize *= 0.5; }},
        {"rotation", [](VIEWPORT* vp) { vp->Angle2 += 0.4, vp->Angle3 += 0.7; }},
    };
    for (bool awaited : {true, false}) {
        SetRegenWorkersAwaited(awaited);
        for (const char* name : {"Top", "Front", "Right", "Perspective"}) {
            VIEWPORT* vp = View(name);
            ASSERT_NE(vp, nullptr) << name;
            for (const Step& s : steps) {
                SCOPED_TRACE(std::string(name) + ": " + s.what + (awaited ? "" : ", not awaited"));
                s.change(vp);
                const Picture want = Sequential(vp);
                EXPECT_GT(Drawn(want), 200);
                ForgetAll();
                SetRegenThreadsFrom(0);
                ASSERT_EQ(RegenViewport(vp), 1);
                if (awaited) {
                    EXPECT_GT(SetRegenWorkersAwaited(true), 500u) << "objects from the workers";
                }
                EXPECT_TRUE(Same(Take(vp), want)) << "everything flattened";
                ASSERT_EQ(RegenViewport(vp), 1);
                EXPECT_TRUE(Same(Take(vp), want)) << "from kept lines";
            }
        }
    }
}

// An interrupt key stops the regeneration at the next poll: the objects
// before it regenerated and drawn, those after it with empty lists, the
// same in both ways (a poll inside a batch and at its end, with the lists
// of an earlier view in place).
TEST_F(RegenThreads, AnInterruptionLeavesWhatTheSequentialPassLeaves)
{
    AddModel(600);
    ASSERT_FALSE(HasFatalFailure());
    OBJCLASS* kv = &ObjectClasses[KvObjectClassIndex()];
    KeyAt::draw = kv->DrawNormal;
    kv->DrawNormal = KeyAt::Draw;
    VIEWPORT* vp = View("Perspective");
    ASSERT_NE(vp, nullptr);
    const double size = vp->viewplanesize;
    auto interrupted = [&](size_t from, int press_at) {
        vp->viewplanesize = size;
        KeyAt::press_at = -1;
        SetRegenThreadsFrom(SIZE_MAX);
        EXPECT_EQ(RegenViewport(vp), 1);
        vp->viewplanesize = size * 0.8;
        KeyAt::drawn = 0;
        KeyAt::press_at = press_at;
        SetRegenThreadsFrom(from);
        EXPECT_EQ(RegenViewport(vp), 0);
        MSG m;
        while (PeekMessage(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
        }
        return Take(vp);
    };
    for (int press_at : {0, 30, 64, 100, 200, 500}) {
        SCOPED_TRACE("key pressed at object " + std::to_string(press_at));
        const Picture want = interrupted(SIZE_MAX, press_at);
        EXPECT_TRUE(Same(interrupted(0, press_at), want));
    }
    kv->DrawNormal = KeyAt::draw;
}

// Slot calls counted, each passing on to the kernel class's own slot.
struct SlotCount {
    static inline OBJCLASS own{};
    static inline size_t calls = 0;
};

// A slot of the kernel class replaced (as a test or a plug-in may) is
// called for every kernel object of a regeneration, each of the four in
// turn: the one call that stands for the class's own slots takes over only
// while all of them are its own.
TEST_F(RegenThreads, AReplacedKernelSlotIsCalledForEveryObject)
{
    AddModel(100);
    ASSERT_FALSE(HasFatalFailure());
    const int kv_index = KvObjectClassIndex();
    OBJCLASS* kv = &ObjectClasses[kv_index];
    size_t objects = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) objects += h->class_index == kv_index;
    VIEWPORT* vp = View("Perspective");
    ASSERT_NE(vp, nullptr);
    // Nothing highlighted: the class's own highlighted drawing then has
    // nothing to do, a replaced one is still asked.
    UnhighlightAllObjects();
    ASSERT_EQ(AnyNodeHighlighted(), 0);
    SlotCount::own = *kv;
    const std::function<void()> replace[] = {
        [kv] {
            kv->ClearDlist = [](HEADER* h, VIEWPORT* v) {
                ++SlotCount::calls;
                SlotCount::own.ClearDlist(h, v);
            };
        },
        [kv] {
            kv->RegenDlist = [](HEADER* h, VIEWPORT* v) {
                ++SlotCount::calls;
                return SlotCount::own.RegenDlist(h, v);
            };
        },
        [kv] {
            kv->DrawNormal = [](HEADER* h, VIEWPORT* v, INTERRUPTFN i) {
                ++SlotCount::calls;
                return SlotCount::own.DrawNormal(h, v, i);
            };
        },
        [kv] {
            kv->DrawHighlighted = [](HEADER* h, VIEWPORT* v, INTERRUPTFN i) {
                ++SlotCount::calls;
                return SlotCount::own.DrawHighlighted(h, v, i);
            };
        },
    };
    int slot = 0;
    for (const auto& put : replace) {
        SCOPED_TRACE("slot " + std::to_string(slot++));
        *kv = SlotCount::own;
        put();
        SlotCount::calls = 0;
        EXPECT_EQ(RegenViewport(vp), 1);
        EXPECT_EQ(SlotCount::calls, objects);
    }
    *kv = SlotCount::own;
}

// A model file read whole (not merged) is drawn by regenerating every
// viewport, as the Open command draws it: the lists those of drawing each
// object as it is added, the pictures those of regenerating after that (the
// order of drawing differs where objects overlap), on a model of
// overlapping curves in two colours, faces, points and a hidden layer.
TEST_F(RegenThreads, AFileReadWholeDrawsWhatARegenerationDraws)
{
    AddModel(300);
    ASSERT_FALSE(HasFatalFailure());
    const int red = NewLayer("red");
    ASSERT_GE(red, 0);
    GetLayer(red)->red = 250, GetLayer(red)->green = 0, GetLayer(red)->blue = 0;
    int i = 0;
    for (HEADER* h = FirstHeader; h; h = h->next, ++i)
        if (i % 3 == 0 && h->layer == 0) h->layer = red;
    const std::string path = Folder() + "/regen_threads.3dm";
    ASSERT_EQ(WriteModelFile(path.c_str(), 0), 1);
    auto pictures = [] {
        std::vector<Picture> all;
        for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) all.push_back(Take(vp));
        return all;
    };
    for (size_t from : {SIZE_MAX, (size_t)0}) {
        SCOPED_TRACE(from ? "sequential" : "threaded");
        SetRegenThreadsFrom(from);
        EmptyDocument();
        MODELSTAGE* stage = nullptr;
        ASSERT_EQ(StageModelFile(path.c_str(), 0, &stage), 1);
        CommitModelStage(stage, 1);
        const std::vector<Picture> added = pictures();
        RegenAllViewports();
        const std::vector<Picture> want = pictures();
        ASSERT_EQ(want.size(), 4u);
        EmptyDocument();
        ASSERT_EQ(ReadModelFile(path.c_str(), 0), 1);
        const std::vector<Picture> got = pictures();
        ASSERT_EQ(got.size(), want.size());
        for (size_t v = 0; v < got.size(); ++v) {
            EXPECT_GT(Drawn(want[v]), 200) << "viewport " << v;
            EXPECT_TRUE(Same(got[v], want[v])) << "viewport " << v;
            EXPECT_TRUE(SameLines(got[v].lines, added[v].lines)) << "viewport " << v;
        }
    }
}

class AllocSweepRegenThreads : public RegenThreads {};

// Each GK allocation failing in turn during a threaded regeneration after
// a pan: the picture and lists equal those made with no failure.
TEST_F(AllocSweepRegenThreads, AFailedPoolBlockDrawsTheSamePicture)
{
    const size_t block_was = SetDlistPoolBlockBytes(1024);
    AddModel(150);
    ASSERT_FALSE(HasFatalFailure());
    VIEWPORT* vp = View("Top");
    ASSERT_NE(vp, nullptr);
    SetRegenThreadsFrom(0);
    ASSERT_EQ(RegenViewport(vp), 1);
    const double x = vp->target[0];
    vp->target[0] = x + 7.0 * vp->viewplanesize / vp->Width;
    ASSERT_EQ(RegenViewport(vp), 1);
    const Picture want = Take(vp);
    int failures = 0;
    for (long n = 1; n < 400; ++n) {
        vp->target[0] = x;
        ASSERT_EQ(RegenViewport(vp), 1);
        vp->target[0] = x + 7.0 * vp->viewplanesize / vp->Width;
        gk_alloc_fail_at(n);
        const int rc = RegenViewport(vp);
        const bool failed = gk_alloc_count() >= n;
        gk_alloc_fail_at(0);
        ASSERT_EQ(rc, 1) << n;
        EXPECT_TRUE(Same(Take(vp), want)) << "failure " << n;
        if (!failed) break;
        ++failures;
    }
    EXPECT_GT(failures, 0);
    EmptyDocument();
    SetDlistPoolBlockBytes(block_was);
}

}  // namespace

}  // namespace regen_threads_test
