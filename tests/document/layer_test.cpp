// The layer table, the repair step after every command, the per-object
// layer operations and the layer commands that need no dialog, on test
// objects of a running program.
#include "app/app_harness.h"
#include "document/attribute.h"
#include "document/layer.h"
#include "document/test_objects.h"
#include "render/palette.h"
#include "core/command.h"
#include "core/console.h"
#include "core/undo.h"

#include <cstring>
#include <string>
#include <vector>

namespace layer_test {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;
using testobj::Find;

namespace {

// Fixture whose helpers look objects up by id. LayerOf, Selected and AttributeText use the result
// of Find without a check, so an id must belong to an object that still exists, be it in the
// document or in the undo pool.
class LayerTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // A fatal failure in the base SetUp only leaves that function, so it has to be asked for
        // here before anything else is set up.
        if (HasFatalFailure()) return;
        testobj::Register();
    }
    static std::string Names()
    {
        std::string s;
        for (int i = 0; i < LayerCount(); ++i) s += std::string(i ? " " : "") + GetLayer(i)->name;
        return s;
    }
    static int LayerOf(int id) { return Find(id)->header.layer; }
    static bool Selected(int id) { return (Find(id)->header.flags & kHeaderSelected) != 0; }
    // A missing attribute gives "(none)", which keeps it apart from one whose value is empty.
    static std::string AttributeText(int id, const char* name)
    {
        ATTRIBUTE* a = FindAttribute(&Find(id)->header, name);
        return a ? static_cast<const char*>(a->value) : "(none)";
    }
    std::string Typed(const char* line)
    {
        // The last console line is the prompt that the typed text is added to, so the result
        // starts with "Command: " and the echoed line. At least one line must exist, or the
        // subtraction wraps around.
        size_t from = ConsoleLines().size() - 1;
        TypeLine(line);
        return ConsoleTextFrom(from);
    }
};

TEST_F(LayerTest, TheTableStartsWithDefault)
{
    ASSERT_EQ(LayerCount(), 1);
    const LAYER* l = GetLayer(0);
    EXPECT_STREQ(l->name, "Default");
    EXPECT_EQ(l->on, 1);
    EXPECT_EQ(l->thawed, 1);
    EXPECT_EQ(l->flag3, 1);
    EXPECT_EQ(l->flag4, 1);
    EXPECT_EQ(l->red + l->green + l->blue, 0);
    EXPECT_EQ(CurrentLayer, 0);
}

TEST_F(LayerTest, EveryCommandRepairsTheTable)
{
    TypeLine("MakeObjects 2");
    TypeLine("DeleteObjects 2 .");
    // One index lies past the table and one below zero; object 1 is in the document and object 2
    // in the undo pool, so the repair has to cover both ends and both places.
    Find(1)->header.layer = 7;
    Find(2)->header.layer = -3;
    FreeList(&LayerList);
    CurrentLayer = 4;
    TypeLine("ViewInfo");
    EXPECT_EQ(Names(), "Default") << "an empty table gains Default";
    EXPECT_EQ(CurrentLayer, 0);
    EXPECT_EQ(LayerOf(1), 0);
    EXPECT_EQ(LayerOf(2), 0) << "objects of the undo pool are repaired too";

    NewLayer("Parts");
    // This index is valid, so the repair keeps the current layer and switches it on instead of
    // falling back to layer 0.
    CurrentLayer = 1;
    GetLayer(1)->on = 0;
    TypeLine("ViewInfo");
    EXPECT_EQ(GetLayer(1)->on, 1) << "the current layer is always shown";

    // An index equal to the table's size is past its end like any larger one.
    ASSERT_EQ(LayerList.count, 2);
    // With two layers the valid indexes are 0 and 1, so 2 is the smallest bad one.
    Find(1)->header.layer = 2;
    Find(2)->header.layer = 2;
    CurrentLayer = 2;
    TypeLine("ViewInfo");
    EXPECT_EQ(CurrentLayer, 0);
    EXPECT_EQ(LayerOf(1), 0);
    EXPECT_EQ(LayerOf(2), 0) << "in the undo pool too";
}

TEST_F(LayerTest, PerObjectOperationsRepairTheIndex)
{
    NewLayer("Parts");
    NewLayer("Wires");
    GetLayer(0)->red = 200;
    GetLayer(2)->on = 0;
    GetLayer(2)->thawed = 0;
    testobj::TESTOBJ* t = testobj::Make();
    // Each row holds the index given, the two expected answers and the index left in the object.
    // The table has three layers, so 2 and 1 stay, while 7, 3 and -1 become 0 and take the
    // visible, thawed state of Default.
    struct {
        int layer, visible, frozen, stored;
    } cases[] = {{2, 0, 1, 2}, {1, 1, 0, 1}, {7, 1, 0, 0}, {3, 1, 0, 0}, {-1, 1, 0, 0}};
    for (auto& c : cases) {
        t->header.layer = c.layer;
        EXPECT_EQ(IsObjectVisible(&t->header) != 0, c.visible != 0) << c.layer;
        // Set again because the visibility call may already have stored a repaired index, and
        // IsObjectFrozen would then not meet the bad one.
        t->header.layer = c.layer;
        EXPECT_EQ(IsObjectFrozen(&t->header), c.frozen) << c.layer;
        EXPECT_EQ(t->header.layer, c.stored) << c.layer;
    }
    // Index 9 falls back to layer 0, whose red of 200 shows that the colour was read after the
    // repair.
    t->header.layer = 9;
    EXPECT_EQ(ObjectColorIndex(&t->header), ShadePaletteIndex(200, 0, 0));
    EXPECT_EQ(t->header.layer, 0);
    EXPECT_EQ(LayerColorIndex(0), ShadePaletteIndex(200, 0, 0));
    HPEN pen = CreateObjectPen(&t->header);
    LOGPEN lp{};
    ASSERT_TRUE(GetObject(pen, sizeof lp, &lp));
    // PALETTERGB sets a marker in the high byte, so a plain RGB value of the same colour would not
    // compare equal.
    EXPECT_EQ(lp.lopnColor, PALETTERGB(200, 0, 0));
    // The pen belongs to the caller, unlike the one GetLayerPen hands out and keeps.
    DeleteObject(pen);
    FreeObject(&t->header);
}

TEST_F(LayerTest, TheLayerPenIsKeptWhileTheColourStays)
{
    HPEN a = GetLayerPen();
    EXPECT_EQ(GetLayerPen(), a);
    NewLayer("Red");
    GetLayer(1)->red = 255;
    CurrentLayer = 1;
    // The colour of the new pen is read back because comparing it with the first handle would
    // prove little: GDI can give a freed handle value out again.
    HPEN b = GetLayerPen();
    LOGPEN lp{};
    ASSERT_TRUE(GetObject(b, sizeof lp, &lp));
    EXPECT_EQ(lp.lopnColor, PALETTERGB(255, 0, 0));
    EXPECT_EQ(GetLayerPen(), b);
    DeleteLayerPen();
}

TEST_F(LayerTest, FindingAndAddingLayers)
{
    // Without a name the layer is called after its index, here "Layer" and 1.
    EXPECT_EQ(NewLayer(nullptr), 1);
    EXPECT_STREQ(GetLayer(1)->name, "Layer1");
    // Names match without regard to case but only as a whole, so "Layer" does not find "Layer1".
    EXPECT_EQ(FindLayer("layer1"), 1);
    EXPECT_EQ(FindLayer("Layer"), -1);
    EXPECT_EQ(FindOrAddLayer("DEFAULT"), 0);
    EXPECT_EQ(FindOrAddLayer("Parts"), 2);
    EXPECT_EQ(LayerCount(), 3);
    std::string longname(300, 'n');
    int i = NewLayer(longname.c_str());
    EXPECT_EQ(strlen(GetLayer(i)->name), 255u) << "cut to the name field";
    TypeLine("MakeObjects 2");
    TypeLine("DeleteObjects 1 .");
    // Object 2 is in the document on layer 2 and object 1 in the undo pool on layer 1, so each
    // count must see its own pool and miss the other.
    Find(2)->header.layer = 2;
    Find(1)->header.layer = 1;
    EXPECT_EQ(LayerUsedByObjects(2), 1);
    EXPECT_EQ(LayerUsedByObjects(1), 0);
    EXPECT_EQ(LayerUsedByUndoObjects(1), 1);
    EXPECT_EQ(LayerUsedByUndoObjects(2), 0);
}

// Hide and Show, Freeze and Thaw move the selected objects to a layer of
// their own and back, remembering the old layer by name.
TEST_F(LayerTest, HideAndShowRememberTheLayerByName)
{
    int parts = NewLayer("Parts");
    TypeLine("MakeObjects 3");
    // Objects 1 and 2 go to Parts and object 3 stays on Default, so Hide has two different names
    // to remember and one unselected object to leave alone.
    Find(1)->header.layer = parts;
    Find(2)->header.layer = parts;
    TypeLine("SelectObjects 1 3 .");
    TypeLine("Hide");
    int hidden = FindLayer("Hidden");
    ASSERT_GE(hidden, 0);
    EXPECT_EQ(GetLayer(hidden)->on, 0);
    EXPECT_EQ(LayerOf(1), hidden);
    EXPECT_EQ(LayerOf(3), hidden);
    EXPECT_EQ(LayerOf(2), parts);
    EXPECT_EQ(AttributeText(1, "BrHidePrevLayer"), "Parts");
    EXPECT_EQ(AttributeText(3, "BrHidePrevLayer"), "Default");
    EXPECT_FALSE(Selected(1))
        << "selected objects on a hidden layer are unselected after the command";
    EXPECT_FALSE(Selected(3));

    // The remembered layer no longer exists under its name: it is made again.
    strcpy(GetLayer(parts)->name, "Wires");
    GetLayer(0)->on = 0;
    // Default must not be the current layer here, or the repair after the command would switch it
    // on and hide whether Show did.
    CurrentLayer = parts;
    TypeLine("Show");
    int again = FindLayer("Parts");
    ASSERT_GE(again, 0);
    EXPECT_EQ(again, LayerCount() - 1);
    EXPECT_EQ(LayerOf(1), again);
    EXPECT_EQ(LayerOf(3), 0);
    EXPECT_EQ(GetLayer(0)->on, 1) << "the layer an object returns to is shown";
    EXPECT_EQ(AttributeText(1, "BrHidePrevLayer"), "(none)");
    EXPECT_EQ(GetLayer(hidden)->on, 0) << "the Hidden layer stays as it was";
}

TEST_F(LayerTest, FreezeColoursTheFrozenLayerEveryTime)
{
    TypeLine("MakeObjects 2");
    TypeLine("SelectObjects 1 .");
    TypeLine("Freeze");
    int frozen = FindLayer("Frozen");
    ASSERT_GE(frozen, 0);
    const LAYER* f = GetLayer(frozen);
    EXPECT_EQ(f->thawed, 0);
    EXPECT_EQ(f->on, 1);
    EXPECT_EQ(f->red, 124);
    EXPECT_EQ(f->green, 124);
    EXPECT_EQ(f->blue, 124);
    EXPECT_EQ(LayerOf(1), frozen);
    EXPECT_EQ(AttributeText(1, "BrFreezePrevLayer"), "Default");
    EXPECT_FALSE(Selected(1)) << "a selected object on a frozen layer is unselected";

    // Spoils the existing Frozen layer, so the second Freeze must set its colour and state again
    // and not just when it creates the layer.
    GetLayer(frozen)->red = 10;
    GetLayer(frozen)->thawed = 1;
    TypeLine("SelectObjects 2 .");
    TypeLine("Freeze");
    EXPECT_EQ(GetLayer(frozen)->red, 124);
    EXPECT_EQ(GetLayer(frozen)->thawed, 0);
    EXPECT_EQ(LayerOf(2), frozen);

    // Freezing has unselected object 1, so Thaw must bring it back without relying on the
    // selection.
    TypeLine("Thaw");
    EXPECT_EQ(LayerOf(1), 0);
    EXPECT_EQ(LayerOf(2), 0);
    EXPECT_EQ(GetLayer(frozen)->thawed, 0)
        << "Thaw returns the objects; the Frozen layer stays frozen";
}

TEST_F(LayerTest, ShowAllAndThawAll)
{
    NewLayer("A");
    NewLayer("B");
    for (int i = 0; i < 3; ++i) GetLayer(i)->on = GetLayer(i)->thawed = 0;
    TypeLine("ThawAll");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(GetLayer(i)->thawed, 1);
    // Layer 2 is checked because layer 0 is current and is switched on by the repair after any
    // command.
    EXPECT_EQ(GetLayer(2)->on, 0);
    TypeLine("ShowAll");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(GetLayer(i)->on, 1);
}

TEST_F(LayerTest, SortLayersKeepsEveryObjectOnItsLayer)
{
    strcpy(GetLayer(0)->name, "b");
    NewLayer("A");
    NewLayer("c");
    NewLayer("ab");
    CurrentLayer = 2;  // "c"
    TypeLine("MakeObjects 4");
    const char* on[] = {"b", "A", "c", "ab"};
    // Object ids start at 1 and layers at 0. Sorting moves the layers 0, 1, 2, 3 to 2, 0, 3, 1, so
    // object 1 must go from index 0 to 2.
    for (int id = 1; id <= 4; ++id) Find(id)->header.layer = id - 1;
    // Object 3 now sits in the undo pool, and its index must still be changed from 2 to 3.
    TypeLine("DeleteObjects 3 .");
    EXPECT_EQ(Typed("SortLayers"), "Command: SortLayers\nSorted layers alphabetically.\nCommand: ");
    EXPECT_EQ(Names(), "A ab b c");
    for (int id = 1; id <= 4; ++id) EXPECT_STREQ(GetLayer(LayerOf(id))->name, on[id - 1]) << id;
    EXPECT_STREQ(GetLayer(CurrentLayer)->name, "c");
    // The result is the difference of the first unequal characters with case ignored, here -1.
    EXPECT_EQ(CompareLayerNames("abc", "ABD"), 'C' - 'D');
    EXPECT_LT(CompareLayerNames("ab", "abc"), 0) << "a prefix sorts first";
    EXPECT_EQ(CompareLayerNames("Parts", "PARTS"), 0);
}

TEST_F(LayerTest, ASelectedObjectThatStaysSelectedOnAHiddenLayerIsReported)
{
    NewLayer("Off");
    GetLayer(1)->on = 0;
    TypeLine("MakeObjects 2");
    // Object 1 stays selected whatever the repair tries, which brings out the warning, while
    // object 2 is unselected as usual.
    Find(1)->refuse_unselect = 1;
    Find(1)->header.layer = 1;
    Find(2)->header.layer = 1;
    TypeLine("SelectObjects 1 2 .");
    std::string text = ConsoleTextFrom(0);
    EXPECT_NE(text.find("Warning - there is a selected object on a hidden layer."),
              std::string::npos)
        << text;
    EXPECT_TRUE(Selected(1));
    EXPECT_FALSE(Selected(2));
    Find(1)->refuse_unselect = 0;
}

}  // namespace

}  // namespace layer_test
