// The mesh primitive and spotlight commands on the running program: the
// objects they add at the start-up densities, refused densities adding
// nothing, a spotlight standing either way, SetHotspot, Undo and Redo.
#include "commands/meshcmds.h"
#include "core/settings.h"
#include "document/mesh.h"
#include "document/spotlight.h"
#include "commands/cmd_fixture.h"

namespace meshcmds_test {

namespace {

using cmdtest::CommandTest;
using cmdtest::CountHeaders;
using cmdtest::ExpectPoint;
using cmdtest::ExpectPrompts;

// Runs the mesh and spotlight commands by feeding Run a script of typed answers, then reads the
// result from the document's object list, where the newest object is at FirstHeader. Rows of one
// test share that document, and the closing Redo leaves their objects there for the checks after
// the loop. The mesh densities are global settings, so the test that changes them puts them back
// after each row.
class MeshCommands : public CommandTest {};

TEST_F(MeshCommands, PrimitivesAtTheStartUpDensities)
{
    // The counts hold for the start-up densities. The sphere's fit a closed triangle mesh, 2 * 902
    // - 4 = 1800 faces; the box's are six times the plane's, 6 * 961 = 5766 points and 6 * 1800 =
    // 10800 faces.
    const struct {
        const char* command;
        const char* typed;
        int points, faces;
        const char* transcript;
    } cases[] = {
        {"MeshSphere", "1,2,3\r2\r", 902, 1800, "Center point: |Radius: "},
        {"MeshCylinder", "0,0,0\r1\r0,0,2\r", 992, 1860, "Base point (Vertical): "},
        {"MeshCone", "0,0,0\r1\r0,0,2\r", 961, 1800, "Base point (Vertical): "},
        {"MeshPlane", "0,0,0\r4,3\r", 961, 1800, "First corner: |Other corner: "},
        {"MeshBox", "0,0,0\r4,3\r2\r", 5766, 10800, "Choose a point: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const int count = CountHeaders();
        std::string text;
        EXPECT_EQ(Run(c.command, c.typed, &text), 1);
        ExpectPrompts(text, c.transcript);
        ASSERT_EQ(CountHeaders(), count + 1);
        MESHOBJ* m = AsMesh(FirstHeader);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->npoints, c.points);
        EXPECT_EQ(m->nfaces, c.faces);
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), count);
        Typed({"Redo"});
        EXPECT_EQ(CountHeaders(), count + 1);
    }
    // The sphere's points at the radius about the centre.
    MESHOBJ* m = nullptr;
    // The box, built last, heads the list, so the sphere is found by its 902 points, a count no
    // other row has.
    for (HEADER* h = FirstHeader; h; h = h->next)
        if (AsMesh(h) && AsMesh(h)->npoints == 902) m = AsMesh(h);
    ASSERT_NE(m, nullptr);
    for (int i = 0; i < m->npoints; ++i) {
        const double* p = m->points + 3 * i;
        EXPECT_NEAR(std::hypot(p[0] - 1, p[1] - 2, p[2] - 3), 2, 1e-12);
    }
}

TEST_F(MeshCommands, RefusedDensitiesAddNothing)
{
    const int saved[3] = {MeshCirclePoints, MeshLayers, MeshDensityX};
    const struct {
        int* setting;
        int value;
        const char* command;
        const char* typed;
    } cases[] = {
        {&MeshCirclePoints, 2, "MeshSphere", "0,0,0\r1\r"},
        {&MeshLayers, 0, "MeshCylinder", "0,0,0\r1\r0,0,2\r"},
        {&MeshDensityX, 0, "MeshPlane", "0,0,0\r4,3\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        *c.setting = c.value;
        const int count = CountHeaders();
        EXPECT_EQ(Run(c.command, c.typed), 0);
        EXPECT_EQ(CountHeaders(), count);
        // All three are restored whichever one the row changed, so the next row meets a single
        // refused density. The checks above are EXPECTs, which carry on after a failure; a failing
        // ASSERT would leave the test with the changed value still set.
        MeshCirclePoints = saved[0];
        MeshLayers = saved[1];
        MeshDensityX = saved[2];
    }
    // A downward cylinder from its base is an upward one from the far end:
    // built; cancelling builds nothing.
    EXPECT_EQ(Run("MeshCylinder", "0,0,0\r1\r0,0,-2\r"), 1);
    EXPECT_EQ(Run("MeshBox", "!\r"), 0);
}

TEST_F(MeshCommands, SpotlightsAndTheirHotspot)
{
    // The second row takes Vertical before the base point and then a signed length, so -2 puts the
    // apex at z = -2.
    const struct {
        const char* typed;
        double apex[3];
    } cases[] = {
        {"0,0,0\r1\r0,0,2\r", {0, 0, 2}},
        {"Vertical\r0,0,0\r1\r-2\r", {0, 0, -2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const int count = CountHeaders();
        std::string text;
        EXPECT_EQ(Run("Spotlight", c.typed, &text), 1);
        ASSERT_EQ(CountHeaders(), count + 1);
        SPOTLIGHTOBJ* s = SpotlightOf(FirstHeader);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->hotspot, 0.5);
        EXPECT_EQ(s->nsegments, 34);  // the wire cone
        // The height is positive for the typed -2 too; only the apex tells the two directions
        // apart.
        EXPECT_NEAR(s->cone.height, 2, 1e-12);
        double apex[3];
        TopCenterPoint(&s->cone, apex);
        ExpectPoint(apex, c.apex, 1e-12, "apex");
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), count);
        Typed({"Redo"});
        EXPECT_EQ(CountHeaders(), count + 1);
    }
    // Both spotlights selected take the hotspot; a cancel keeps it.
    for (HEADER* h = FirstHeader; h; h = h->next) h->flags |= kHeaderSelected;
    std::string text;
    EXPECT_EQ(Run("SetHotspot", "0.8\r", &text), 1);
    ExpectPrompts(text, "Set spotlight hotspot to what?");
    int lights = 0;
    for (HEADER* h = FirstHeader; h; h = h->next)
        if (SPOTLIGHTOBJ* s = SpotlightOf(h)) {
            ++lights;
            EXPECT_EQ(s->hotspot, 0.8);
        }
    // Without this count the loop would also pass on a list holding no spotlight.
    EXPECT_EQ(lights, 2);
    EXPECT_EQ(Run("SetHotspot", "!\r"), 0);
    EXPECT_EQ(SpotlightOf(FirstHeader)->hotspot, 0.8);
    EXPECT_EQ(Run("Spotlight", "!\r"), 0);
}

}  // namespace

}  // namespace meshcmds_test
