// render_table.cpp - the render folder's table: the Display and quick
// shading commands, the display window's menu and its window class, the
// render scratch arrays, the colour dialog with its wheel class and named
// colours, the Rendering Options dialog, and printing.
#include "render/render_table.h"

#include "render/annotate.h"
#include "render/attrdlg.h"
#include "render/colordlg.h"
#include "render/colorwheel.h"
#include "render/dibwindow.h"
#include "render/linetest.h"
#include "render/metafilecmd.h"
#include "render/printcmd.h"
#include "render/quickshade.h"
#include "render/render.h"
#include "render/renderbuf.h"
#include "render/renderdlg.h"
#include "render/renderlines.h"
#include "render/tracebitmap.h"

#include <iterator>

namespace {

const COMMANDROW kRenderCommands[] = {
    {"Display", Display, 0},
    {"QRender1", QRender1, 0},
    {"QRender", QRender, 0},
    {"QRenderAll", QRenderAll, 0},
    {"testcolor", testcolor, 0},
    {"RenderOptions", RenderOptions, 0},
    {"Render", Render, 0},
    {"RenderCurves", RenderCurves, 0},
    {"RenderEdges", RenderEdges, 0},
    {"RenderKVEdges", RenderKVEdges, 0},
    {"TraceBitmap", TraceBitmap, 0},
    {"EndTrace", EndTrace, 0},
    {"MoveTrace", MoveTrace, 0},
    {"ScaleTrace", ScaleTrace, 0},
    {"AdjustBitmap", AdjustBitmap, 0},
    {"AnnotateDot", AnnotateDot, 0},
    {"AnnotateArrow", AnnotateArrow, 0},
    {"AnnotateArrowhead", AnnotateArrowhead, 0},
    {"kvtest", kvtest, 0},
    {"Texture", Texture, 0},
    {"SetBumpFactor", SetBumpFactor, 0},
    {"Print", Print, 0},
    {"PrintSetup", PrintSetup, 0},
    {"SetWMFRes", SetWMFRes, 0},
    {"SetWMFFont", SetWMFFont, 0},
    {"WMF", WMF, 0},
    {"QWMF", QWMF, 0},
};

void RegisterRenderResources()
{
    RegisterDisplayMenu();
    RegisterColorDialog();
    RegisterRenderOptionsDialog();
    RegisterAttributesDialog();
    RegisterPrintDialog();
}

int StartRender()
{
    // A class that cannot be registered leaves Display without its window
    // but the rest of the program usable.
    RegisterDIBWindowClass();
    // Without the wheel's class the colour dialog shows no wheel; without
    // "colors.txt" it lists no names.  Neither stops the program.
    RegisterColorWheelClass();
    ReadNamedColors();
    // Without the scratch arrays now they are made for the first mesh
    // shaded.
    InitRenderBuffers();
    return 1;
}

void EndRender()
{
    FreeTestLines();
    FreeRenderBuffers();
    UnregisterDIBWindowClass();
    UnregisterColorWheelClass();
    FreeNamedColors();
    EndPrinting();
    EndMetafiles();
}

}  // namespace

const FOLDERTABLE RenderTable = {"render",        RegisterRenderResources,
                                 kRenderCommands, (int)std::size(kRenderCommands),
                                 nullptr,         nullptr,
                                 StartRender,     EndRender,
                                 nullptr};
