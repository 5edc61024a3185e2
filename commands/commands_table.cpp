// commands_table.cpp - the modelling commands by name.
#include "commands/commands_table.h"

#include "commands/arccmds.h"
#include "commands/arraycmds.h"
#include "commands/blendcmds.h"
#include "commands/coniccmds.h"
#include "commands/deformcmds.h"
#include "commands/ellipsecmds.h"
#include "commands/endcmds.h"
#include "commands/helixcmd.h"
#include "commands/intersectcmd.h"
#include "commands/knotcmds.h"
#include "commands/sketchcmds.h"
#include "commands/filletcmds.h"
#include "commands/linecmds.h"
#include "commands/rectcmds.h"
#include "commands/xformcmds.h"
#include "commands/kvmeshcmds.h"
#include "commands/kvpointcmds.h"
#include "commands/meshcmds.h"
#include "commands/meshnurbcmds.h"
#include "commands/meshdlg.h"
#include "commands/offsetcmd.h"
#include "commands/pictureframe.h"
#include "commands/pipecmds.h"
#include "commands/polylinecmds.h"
#include "commands/ptcurvecmds.h"
#include "commands/solidcmds.h"
#include "commands/srfcmds.h"
#include "commands/textcmd.h"
#include "commands/trimcmds.h"
#include "commands/ttrcmd.h"
#include "core/registry.h"
#include "view/mscribe.h"

#include <iterator>

namespace {

// Ties the modelling commands' names to the functions that run them and packs them, with two
// set-up hooks, into one constant record, CommandsTable. The rows and both hooks have internal
// linkage, so other code reaches them through that record's pointers. Two names may share a
// function: Move and M both run MoveCommand, Polyline and Pline both run PolylineCommand. The
// third value of a row is 1 for Mscribe, MscribeOff and PauseMscribe and 0 in the other rows. The
// row count is taken from the array itself, so a new row needs no second edit.
const COMMANDROW kModelCommands[] = {
    {"Line", LineCommand, 0},
    {"CLine", CLineCommand, 0},
    {"PerpLine", PerpLineCommand, 0},
    {"TanLine", TanLineCommand, 0},
    {"Vline", VlineCommand, 0},
    {"Normal", NormalCommand, 0},
    {"Bisector", BisectorCommand, 0},
    {"LineTT", LineTTCommand, 0},
    {"LinePP", LinePPCommand, 0},
    {"Circle", CircleCommand, 0},
    {"2Circle", TwoPtCircleCommand, 0},
    {"3Circle", ThreePtCircleCommand, 0},
    {"CircleTTT", CircleTTTCommand, 0},
    {"TestCircle", TestCircleCommand, 0},
    {"Arc", ArcCommand, 0},
    {"3Arc", ThreePtArcCommand, 0},
    {"DirArc", DirArcCommand, 0},
    {"CArc", CArcCommand, 0},
    {"CArcPt", CArcPtCommand, 0},
    {"Move", MoveCommand, 0},
    {"M", MoveCommand, 0},
    {"Copy", CopyCommand, 0},
    {"Rotate", RotateCommand, 0},
    {"Scale", ScaleCommand, 0},
    {"Stretch", StretchCommand, 0},
    {"Mirror", MirrorCommand, 0},
    {"Rotate3D", Rotate3DCommand, 0},
    {"Bend", BendCommand, 0},
    {"Twist", TwistCommand, 0},
    {"Taper", TaperCommand, 0},
    {"Shear", ShearCommand, 0},
    {"Sculpt", SculptCommand, 0},
    {"Align", AlignCommand, 0},
    {"Array", ArrayCommand, 0},
    {"ArrayPolar", ArrayPolarCommand, 0},
    {"ArrayCurve", ArrayCurveCommand, 0},
    {"Plane", PlaneCommand, 0},
    {"VPlane", VPlaneCommand, 0},
    {"PictureFrame", PictureFrame, 0},
    {"3plane", ThreePtPlaneCommand, 0},
    {"Rectangle", RectangleCommand, 0},
    {"VRectangle", VRectangleCommand, 0},
    {"3Rectangle", ThreePtRectangleCommand, 0},
    {"cylinder", CylinderCommand, 0},
    {"cone", ConeCommand, 0},
    {"tcone", TruncatedConeCommand, 0},
    {"Tube", TubeCommand, 0},
    {"Sphere", SphereCommand, 0},
    {"2Sphere", TwoPtSphereCommand, 0},
    {"3Sphere", ThreePtSphereCommand, 0},
    {"PolarSphere", PolarSphereCommand, 0},
    {"Torus", TorusCommand, 0},
    {"box", BoxCommand, 0},
    {"3box", ThreePtBoxCommand, 0},
    {"Mesh", MeshCommand, 0},
    {"MeshSphere", MeshSphereCommand, 0},
    {"MeshCone", MeshConeCommand, 0},
    {"MeshCylinder", MeshCylinderCommand, 0},
    {"MeshPlane", MeshPlaneCommand, 0},
    {"MeshBox", MeshBoxCommand, 0},
    {"MeshDensity", MeshDensityCommand, 0},
    {"oldmesh", OldMeshCommand, 0},
    {"oldmeshoptions", OldMeshOptionsCommand, 0},
    {"MeshOptions", MeshOptionsCommand, 0},
    {"ClearMesh", ClearMeshCommand, 0},
    {"MeshToNurb", MeshToNurbCommand, 0},
    {"CurveSeam", CurveSeamCommand, 0},
    {"ShowCV", ShowCVCommand, 0},
    {"ShowGrev", ShowGrevCommand, 0},
    {"HideCV", HideCVCommand, 0},
    {"Spotlight", SpotlightCommand, 0},
    {"SetHotspot", SetHotspotCommand, 0},
    {"Ellipse", EllipseCommand, 0},
    {"Ellipsoid", EllipsoidCommand, 0},
    {"Polygon", PolygonCommand, 0},
    {"PolygonEdge", PolygonEdgeCommand, 0},
    {"Conic", ConicCommand, 0},
    {"PConic", PConicCommand, 0},
    {"InterpCrv", InterpCrvCommand, 0},
    {"Curve", CurveCommand, 0},
    {"InterpCrvSrf", InterpCrvSrfCommand, 0},
    {"Polyline", PolylineCommand, 0},
    {"Pline", PolylineCommand, 0},
    {"Lines", LinesCommand, 0},
    {"CurveBlend", CurveBlendCommand, 0},
    {"SrfBlend", SrfBlendCommand, 0},
    {"CircleTTR", CircleTTRCommand, 0},
    {"ArcTTR", ArcTTRCommand, 0},
    {"IntersectCrv", IntersectCrvCommand, 0},
    {"Helix", HelixCommand, 0},
    {"Spiral", SpiralCommand, 0},
    {"Offset", OffsetCommand, 0},
    {"Flowline", FlowlineCommand, 0},
    {"Split", SplitCommand, 0},
    {"Trim", TrimCommand, 0},
    {"Extend", ExtendCommand, 0},
    {"ExtendSrfPt", ExtendSrfPtCommand, 0},
    {"ExtendSrf", ExtendSrfCommand, 0},
    {"Fillet", FilletCommand, 0},
    {"Chamfer", ChamferCommand, 0},
    {"FixCurveEnd", FixCurveEndCommand, 0},
    {"AttachEnd", AttachEndCommand, 0},
    {"EndBulge", EndBulgeCommand, 0},
    {"Test", TestCurveEndCommand, 0},
    {"CurveBlendPerp", CurveBlendPerpCommand, 0},
    {"CurveEdit", CurveEditCommand, 0},
    {"DupEdge", DupEdgeCommand, 0},
    {"Divide", DividePlaceholderCommand, 0},
    {"Attach", AttachPlaceholderCommand, 0},
    {"InsertKnot", InsertKnotCommand, 0},
    {"InsertKnotSrf", InsertKnotSrfCommand, 0},
    {"SelSrfPoints", SelSrfPointsCommand, 0},
    {"CurveSketch", CurveSketchCommand, 0},
    {"CurveSketchSrf", CurveSketchSrfCommand, 0},
    {"ZBufferSketch", ZBufferSketchCommand, 0},
    {"ZBufferPoints", ZBufferPointsCommand, 0},
    {"ZBufferSrf", ZBufferSrfCommand, 0},
    {"SrfPoints", SrfPointsCommand, 0},
    {"EdgeSrf", EdgeSrfCommand, 0},
    {"SrfSum", SrfSumCommand, 0},
    {"ExtrudeCrvToPt", ExtrudeCrvToPtCommand, 0},
    {"srf1crv", Srf1CrvCommand, 0},
    {"OldSweep", OldSweepCommand, 0},
    {"Pipe", PipeCommand, 0},
    {"ClosePoint", ClosePointCommand, 0},
    {"Extrude", ExtrudeCommand, 0},
    {"Text", TextCommand, 0},
    {"Mscribe", MscribeCommand, 1},
    {"MscribeOff", MscribeOffCommand, 1},
    {"PauseMscribe", PauseMscribeCommand, 1},
    {"MscribeSketch", MscribeSketchCommand, 0},
};

// No settings-file keys: Pipe's settings, Bend's straight end, the
// arrays' counts, Text's settings, the helix and spiral turns, Offset's
// and Flowline's settings and the tangent circles' radii start over with
// every run of the program.
void InitCommandsSettings()
{
    // A command group that keeps a setting from one run of its command to the next needs its reset
    // called from this body; otherwise its first run starts from whatever the variable's own
    // initialiser left. The calls pass no arguments and no result is looked at, so a reset has no
    // way to report a failure from here.
    InitPipeSettings();
    // Puts BendStraightEnd back to 0. BendCommand copies that value when it starts, so the first
    // Bend offers StraightEnd rather than NoStraightEnd; later runs start from the choice stored
    // by the last Bend that got a point without Copy or ended on Enter.
    InitDeformSettings();
    InitArraySettings();
    InitTextSettings();
    InitHelixSettings();
    InitOffsetSettings();
    InitTtrSettings();
}

// The folder's dialog templates.
void RegisterCommandsResources()
{
    // CommandsTable holds one resource function for the folder, so a further dialog template gets
    // its call in this body. Nothing here fixes whether this hook or the settings hook runs first,
    // so neither body may lean on the other's work.
    RegisterMeshDialog();
    RegisterTextDialog();
}

}  // namespace

// The initialiser is positional, so its entries must stay in FOLDERTABLE's field order. Both hooks
// take nothing and return nothing, so exchanging them may well compile unnoticed. std::size gives
// rows, not bytes, and works because kModelCommands is visible here as an array and not as a
// pointer. The header's extern declaration has to come before this line: a const object at
// namespace scope otherwise has internal linkage, and another source file that names CommandsTable
// would fail to link.
const FOLDERTABLE CommandsTable = {
    "commands", RegisterCommandsResources, kModelCommands, (int)std::size(kModelCommands),
    InitCommandsSettings,
    nullptr,
    nullptr,  // no start-up or shutdown step
    nullptr,    nullptr,
};
