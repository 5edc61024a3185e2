// iges_peer_fixtures.cpp - writes the IGES files of tests/data/iges/peer_*.igs
// with the peer's writer, once; the tests read them back against closed
// forms.  It links the peer alone.  Run it from the build folder:
//
//     iges_peer_fixtures ../../tests/data/iges
//
// Every shape is small and placed so that its measures have closed forms
// (the tests hold them):
//   box        10 x 20 x 30 at the origin;
//   sphere     radius 5 about (1, 2, 3), axis z;
//   cone       base radius 4 at z = 0, apex at z = 6, axis z;
//   cut        the box 20 x 20 x 10 minus the ball of radius 4 about the
//              middle of its top, (10, 10, 10), axis x: the bowl's loop is
//              the great circle through both poles;
//   loft       the face through the circles of radii 4, 3, 2 about z at
//              heights 0, 3, 6 (a frustum);
//   revolved   the segment (2, 0, 0)-(4, 0, 3) turned 270 degrees about z;
//   holed      the rectangle 20 x 10 with a hole of radius 2 at its middle;
//   inches     the box, written in inches;
//   subordinate  a cylinder of radius 3 and height 5 as a B-rep solid with
//              every entity flagged physically subordinate.
// Faces mode writes trimmed surfaces (144), B-rep mode a solid (186).  The
// files carry the time they were written; no test reads it.
#include <cmath>
#include <cstdio>
#include <string>

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepOffsetAPI_ThruSections.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeRevol.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <GC_MakeCircle.hxx>
#include <GC_MakeSegment.hxx>
#include <IGESControl_Controller.hxx>
#include <IGESControl_Writer.hxx>
#include <IGESData_IGESEntity.hxx>
#include <IGESData_IGESModel.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_Printer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Ax2.hxx>
#include <gp_Circ.hxx>
#include <gp_Pln.hxx>

namespace {

std::string g_folder;

// mode 0 faces, 1 B-rep; unit "MM" or "IN".
bool write_fixture(const TopoDS_Shape& shape, const char* name, int mode, const char* unit = "MM",
                   bool all_subordinate = false)
{
    IGESControl_Writer w(unit, mode);
    if (!w.AddShape(shape)) return false;
    w.ComputeModel();
    if (all_subordinate) {
        const Handle(IGESData_IGESModel) model = w.Model();
        for (int i = 1; i <= model->NbEntities(); ++i) {
            const Handle(IGESData_IGESEntity) e = model->Entity(i);
            e->InitStatus(e->BlankStatus(), 1, e->UseFlag(), e->HierarchyStatus());
        }
    }
    const std::string path = g_folder + "/peer_" + name + ".igs";
    const bool ok = w.Write(path.c_str());
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.c_str());
    return ok;
}

TopoDS_Wire circle_wire(double r, double z)
{
    const gp_Circ c(gp_Ax2(gp_Pnt(0, 0, z), gp_Dir(0, 0, 1)), r);
    return BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(c).Edge()).Wire();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: iges_peer_fixtures FOLDER\n");
        return 2;
    }
    g_folder = argv[1];
    Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_Printer));
    IGESControl_Controller::Init();
    bool ok = true;

    const TopoDS_Shape box = BRepPrimAPI_MakeBox(10, 20, 30).Shape();
    ok &= write_fixture(box, "box_faces", 0);
    ok &= write_fixture(box, "box_brep", 1);
    ok &= write_fixture(box, "box_inches", 0, "IN");

    const TopoDS_Shape sphere = BRepPrimAPI_MakeSphere(gp_Pnt(1, 2, 3), 5).Shape();
    ok &= write_fixture(sphere, "sphere_faces", 0);
    ok &= write_fixture(sphere, "sphere_brep", 1);

    const TopoDS_Shape cone = BRepPrimAPI_MakeCone(4, 0, 6).Shape();
    ok &= write_fixture(cone, "cone_faces", 0);
    ok &= write_fixture(cone, "cone_brep", 1);

    const TopoDS_Shape block = BRepPrimAPI_MakeBox(20, 20, 10).Shape();
    const TopoDS_Shape ball = BRepPrimAPI_MakeSphere(gp_Ax2(gp_Pnt(10, 10, 10), gp_Dir(1, 0, 0)), 4).Shape();
    BRepAlgoAPI_Cut cut(block, ball);
    if (!cut.IsDone()) return 1;
    ok &= write_fixture(cut.Shape(), "cut_faces", 0);
    ok &= write_fixture(cut.Shape(), "cut_brep", 1);

    BRepOffsetAPI_ThruSections loft(Standard_False, Standard_False);
    loft.AddWire(circle_wire(4, 0));
    loft.AddWire(circle_wire(3, 3));
    loft.AddWire(circle_wire(2, 6));
    loft.Build();
    if (!loft.IsDone()) return 1;
    ok &= write_fixture(loft.Shape(), "loft_faces", 0);

    const TopoDS_Edge slant = BRepBuilderAPI_MakeEdge(gp_Pnt(2, 0, 0), gp_Pnt(4, 0, 3)).Edge();
    const TopoDS_Shape revolved = BRepPrimAPI_MakeRevol(slant, gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), 1.5 * M_PI).Shape();
    ok &= write_fixture(revolved, "revolved_faces", 0);

    BRepBuilderAPI_MakeWire outline;
    const gp_Pnt corner[4] = {gp_Pnt(0, 0, 0), gp_Pnt(20, 0, 0), gp_Pnt(20, 10, 0), gp_Pnt(0, 10, 0)};
    for (int i = 0; i < 4; ++i) outline.Add(BRepBuilderAPI_MakeEdge(corner[i], corner[(i + 1) % 4]).Edge());
    BRepBuilderAPI_MakeFace holed(gp_Pln(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), outline.Wire());
    const gp_Circ hole(gp_Ax2(gp_Pnt(10, 5, 0), gp_Dir(0, 0, -1)), 2);
    holed.Add(BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(hole).Edge()).Wire());
    if (!holed.IsDone()) return 1;
    ok &= write_fixture(holed.Face(), "holed_faces", 0);

    const TopoDS_Shape cylinder = BRepPrimAPI_MakeCylinder(3, 5).Shape();
    ok &= write_fixture(cylinder, "subordinate_brep", 1, "MM", true);
    return ok ? 0 : 1;
}
