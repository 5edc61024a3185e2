// render_table.cpp - the render folder's table: the Display and quick
// shading commands, the display window's menu and its window class, the
// render scratch arrays.
#include "render/render_table.h"

#include "render/dibwindow.h"
#include "render/linetest.h"
#include "render/quickshade.h"
#include "render/renderbuf.h"

#include <iterator>

namespace {

const COMMANDROW kRenderCommands[] = {
    {"Display", Display, 0},
    {"QRender1", QRender1, 0},
    {"QRender", QRender, 0},
    {"QRenderAll", QRenderAll, 0},
};

int StartRender()
{
    // A class that cannot be registered leaves Display without its window
    // but the rest of the program usable.
    RegisterDIBWindowClass();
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
}

}  // namespace

const FOLDERTABLE RenderTable = {"render",        RegisterDisplayMenu,
                                 kRenderCommands, (int)std::size(kRenderCommands),
                                 nullptr,         nullptr,
                                 StartRender,     EndRender,
                                 nullptr};
