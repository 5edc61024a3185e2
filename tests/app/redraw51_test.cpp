// Regeneration of a model of many small curves: what RegenViewport leaves
// in the back buffers and display lists equals a regeneration made slot by
// slot (ClearDlist for every object, RegenDlist and DrawNormal for every
// object but points, DrawHighlighted for all) with no line kept from an
// earlier one, in every viewport, after view changes (pan, zoom, rotation,
// projection) and after changes to the objects (edit, delete, undo, add,
// layer, colour, highlight).
#include "app/app_harness.h"
#include "app/dlist_picture.h"
#include "core/command.h"
#include "core/settings.h"
#include "core/undo.h"
#include "document/bezlist.h"
#include "document/kvdraw.h"
#include "document/kvobject.h"
#include "document/layer.h"
#include "document/point.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "view/dlist.h"
#include "view/projection.h"
#include "view/raster_layer.h"
#include "view/viewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace redraw51_test {

namespace {

using apptest::AppTest;

DISPLAYOBJ* Root(HEADER* h)
{
    return reinterpret_cast<KVOBJHEADER*>(h)->kvobject;
}

bool IsKv(HEADER* h)
{
    return h->class_index == KvObjectClassIndex();
}

using dlistpic::ForgetNodes;
using dlistpic::Picture;
using dlistpic::Same;

Picture Take(VIEWPORT* vp)
{
    return dlistpic::Take(vp, false);
}

// The regeneration done slot by slot, every span flattened again.
Picture SlotBySlot(VIEWPORT* vp)
{
    for (HEADER* h = FirstHeader; h; h = h->next)
        if (IsKv(h)) ForgetNodes(Root(h));
    EXPECT_EQ(SetupViewportProjection(vp), 1);
    SetRasterTarget(vp);
    for (HEADER* h = FirstHeader; h; h = h->next)
        if (ClassOf(h)->ClearDlist) ClassOf(h)->ClearDlist(h, vp);
    BuildViewportProjections(vp);
    FillViewportBuffer(vp, (uint8_t)BackgroundIndex);
    for (HEADER* h = FirstHeader; h; h = h->next) {
        if (h->class_index == PointClassIndex) continue;
        EXPECT_EQ(ClassOf(h)->RegenDlist(h, vp), 1);
        EXPECT_EQ(ClassOf(h)->DrawNormal(h, vp, nullptr), 1);
    }
    for (HEADER* h = FirstHeader; h; h = h->next)
        EXPECT_EQ(ClassOf(h)->DrawHighlighted(h, vp, nullptr), 1);
    return Take(vp);
}

// Pixels of the buffer that are not the background.
long Drawn(const Picture& p)
{
    long n = 0;
    for (uint8_t b : p.bits) n += b != (uint8_t)BackgroundIndex;
    return n;
}

class Redraw : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        RunUntilIdle();
        // Grids, axes and icons off: the objects make the whole picture.
        for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next)
            vp->showgrid = vp->showaxes = vp->showicon = 0;
        // Many one-span cubics along a wound curve, a few pixels each (more
        // than a poll's worth), with a circle, a line and a point among them.
        for (int i = 0; i < 150; ++i) {
            double cv[12];
            for (int k = 0; k < 4; ++k) {
                const double t = i + k / 3.0;
                cv[3 * k] = 6 * std::cos(0.05 * t) * (0.6 + 0.4 * std::sin(0.013 * t));
                cv[3 * k + 1] = 5 * std::sin(0.057 * t);
                cv[3 * k + 2] = 0.3 * std::sin(0.11 * t);
            }
            cv[4] += 0.05 * std::sin(0.7 * i);
            double knot[6] = {0, 0, 0, 1, 1, 1};
            GK_NURB nurb{3, 0, 4, 4, cv, knot};
            ASSERT_EQ(AddKvObject(NurbToKvCurve(&nurb)), 1);
            if (i == 40) {
                const double a[3] = {2, 0, 0}, b[3] = {0, 2, 1}, c[3] = {-2, 0, 0};
                int status = 0;
                ASSERT_EQ(AddKvObject(kv_crv_circle_3pt(a, b, c, 3, &status)), 1);
                const double at[3] = {1, 1, 0};
                HEADER* point = NewPointObject(at);
                ASSERT_NE(point, nullptr);
                AddHeader(point);
            }
            if (i == 90) {
                const double a[3] = {-7, -6, 0}, b[3] = {7, 6, 2};
                ASSERT_EQ(AddKvObject(kv_crv_line(a, b, 3)), 1);
            }
        }
        EndUndoRecord();
        RunUntilIdle();
    }

    // A curve of the model, counted from the newest.
    static HEADER* Nth(int n)
    {
        HEADER* h = FirstHeader;
        for (int i = 0; h && (i < n || !IsKv(h)); h = h->next) i += IsKv(h);
        return h;
    }

    // Regenerates: what the change gave at once and from kept lines each
    // equal the slot-by-slot regeneration, and something is drawn.
    void Check(VIEWPORT* vp)
    {
        ASSERT_EQ(RegenViewport(vp), 1);
        const Picture first = Take(vp);
        ASSERT_EQ(RegenViewport(vp), 1);
        const Picture again = Take(vp);
        const Picture want = SlotBySlot(vp);
        EXPECT_GT(Drawn(want), 100);
        EXPECT_TRUE(Same(first, want)) << "after the change";
        EXPECT_TRUE(Same(again, want)) << "from kept lines";
        ASSERT_EQ(RegenViewport(vp), 1);  // lines kept for the next change
    }
};

struct Step {
    const char* what;
    std::function<void(VIEWPORT*)> change;
};

TEST_F(Redraw, EveryViewAfterViewChangesEqualsTheSlotBySlotRegeneration)
{
    const Step steps[] = {
        {"unchanged", [](VIEWPORT*) {}},
        {"pan by a fraction of a pixel",
         [](VIEWPORT* vp) { vp->target[0] += 0.37 * vp->viewplanesize / vp->Width; }},
        {"pan by 40 pixels",
         [](VIEWPORT* vp) { vp->target[1] -= 40.0 * vp->viewplanesize / vp->Width; }},
        {"zoom in by 2", [](VIEWPORT* vp) { vp->viewplanesize *= 0.5; }},
        {"zoom out by 3", [](VIEWPORT* vp) { vp->viewplanesize *= 3; }},
        {"zoom in by 1.5", [](VIEWPORT* vp) { vp->viewplanesize /= 1.5; }},
        {"rotation", [](VIEWPORT* vp) { vp->Angle2 += 0.4, vp->Angle3 += 0.7; }},
        {"the other projection", ToggleProjection},
        {"back to the first projection", ToggleProjection},
    };
    for (const char* name : {"Top", "Perspective", "Front"}) {
        VIEWPORT* vp = View(name);
        ASSERT_NE(vp, nullptr) << name;
        ASSERT_EQ(RegenViewport(vp), 1);
        for (const Step& s : steps) {
            SCOPED_TRACE(std::string(name) + ": " + s.what);
            s.change(vp);
            Check(vp);
        }
    }
}

// Each change to the objects shows in the next regeneration of each view,
// though the view stayed.
TEST_F(Redraw, EveryViewAfterObjectChangesEqualsTheSlotBySlotRegeneration)
{
    const int layer = NewLayer("second");
    ASSERT_GE(layer, 0);
    auto shift = [](const double* p, double* out, void*) {
        out[0] = p[0] + 0.8, out[1] = p[1] - 0.5, out[2] = p[2];
    };
    auto bend = [](const double* p, double* out, void*) {
        out[0] = p[0] + 0.1 * p[1] * p[1], out[1] = p[1], out[2] = p[2];
    };
    const Step steps[] = {
        {"a curve moved",
         [&](VIEWPORT*) {
             ASSERT_EQ(ClassOf(Nth(3))->Transform(Nth(3), shift, nullptr, 1, 0), 1);
         }},
        {"a curve bent",
         [&](VIEWPORT*) {
             ASSERT_EQ(ClassOf(Nth(70))->Transform(Nth(70), bend, nullptr, 0, 0), 1);
         }},
        {"curves deleted",
         [](VIEWPORT*) {
             for (int n : {120, 60, 5, 0}) DeleteHeader(Nth(n));
             EndUndoRecord();
         }},
        {"the deletion undone", [](VIEWPORT*) { ASSERT_EQ(Undo(), 1); }},
        {"a curve added",
         [](VIEWPORT*) {
             const double a[3] = {-7, 6, 0}, b[3] = {7, -6, 0};
             ASSERT_EQ(AddKvObject(kv_crv_line(a, b, 3)), 1);
             EndUndoRecord();
         }},
        {"curves put on a hidden layer",
         [&](VIEWPORT*) {
             for (int n : {1, 2, 40, 41}) Nth(n)->layer = layer;
             GetLayer(layer)->on = 0;
         }},
        {"the layer shown in another colour",
         [&](VIEWPORT*) {
             GetLayer(layer)->on = 1;
             GetLayer(layer)->red = 0, GetLayer(layer)->green = 200;
         }},
        {"curves highlighted",
         [](VIEWPORT*) {
             for (int n : {7, 8, 100}) ASSERT_EQ(ClassOf(Nth(n))->Select(Nth(n)), 1);
         }},
        {"every highlight cleared", [](VIEWPORT*) { UnhighlightAllObjects(); }},
    };
    // Each viewport regenerated after each change, the others left with
    // what they kept from before it.
    for (const Step& s : steps) {
        s.change(nullptr);
        for (const char* name : {"Top", "Perspective", "Front"}) {
            SCOPED_TRACE(std::string(name) + ": " + s.what);
            VIEWPORT* vp = View(name);
            ASSERT_NE(vp, nullptr);
            Check(vp);
        }
    }
}

}  // namespace

}  // namespace redraw51_test
