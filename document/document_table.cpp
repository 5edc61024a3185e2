// document_table.cpp - the document folder's command table.
#include "document/document_table.h"

#include "core/registry.h"
#include "document/layer.h"
#include "document/layerdlg.h"
#include "document/kvanalysis.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "document/mesh.h"
#include "document/point.h"
#include "document/spotlight.h"

#include <iterator>

namespace {

const COMMANDROW kDocumentCommands[] = {
    {"FreezeAll", FreezeAll, 0},
    {"ThawAll", ThawAll, 0},
    {"HideAll", HideAll, 0},
    {"ShowAll", ShowAll, 0},
    {"Hide", Hide, 0},
    {"Show", Show, 0},
    {"Freeze", Freeze, 0},
    {"Thaw", Thaw, 0},
    {"ChangeLayer", ChangeLayer, 0},
    {"SetLayer", SetLayer, 0},
    {"SortLayers", SortLayers, 0},
    {"Layer", Layer, 0},
    {"Point", PointCommand, 0},
    {"PointsOn", PointsOn, 0},
    {"PointsOff", PointsOff, 0},
    {"HidePoints", HidePoints, 0},
    {"RestorePoints", RestorePoints, 0},
    {"BreakAngle", BreakAngle, 0},
    {"kvdebug", KvDebugCommand, 0},
    {"cp", CpCommand, 0},
    {"setcheck", SetCheckCommand, 0},
    {"CreatePCurves", CreatePCurvesCommand, 0},
    {"QCurvature", QCurvatureCommand, 0},
    {"Curvature", CurvatureCommand, 0},
    {"Partials", PartialsCommand, 0},
    {"ShowDer", ShowDerCommand, 0},
    {"Dir", DirCommand, 0},
};

// The document's object classes take their indexes in a fixed order once
// the main window exists: Mesh, kv_object, Spotlight, Point.  The
// kernel-object class also starts the kernel.  Indexes 0 to 3 therefore
// hold for a run.
void RegisterObjectClasses()
{
    RegisterMeshClass();
    RegisterKvObjectClass();
    RegisterSpotlightClass();
    RegisterPointClass();
}

}  // namespace

const FOLDERTABLE DocumentTable = {
    "document", RegisterLayerDialogs,  kDocumentCommands, (int)std::size(kDocumentCommands),
    nullptr,  // no settings of its own
    nullptr,
    nullptr,  // no start-up or shutdown step
    nullptr,    RegisterObjectClasses,
};
