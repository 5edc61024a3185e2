// keys.cpp - keys the main window acts on itself.
//
// The view keys act on the active viewport, do nothing while there is none,
// and regenerate it after their change: Page Up and Down zoom (Ctrl
// alone: dolly, Shift alone: lens), Home and End step back and forth
// through the view stacks, the arrows rotate (Ctrl: pan, Shift with left and right: roll).
// F3 to F7 are the line timing tests of the active viewport.
// No key handled here types a character: the platform makes none for a key
// held with Control but for the letters, whose control codes the console
// ignores.
#include "shell/keys.h"

#include "core/command.h"
#include "core/console.h"
#include "core/settings.h"
#include "render/linetest.h"
#include "view/navigate.h"
#include "view/projection.h"
#include "view/viewport.h"
#include "view/viewstack.h"

namespace {

bool Down(int vk)
{
    return (GetKeyState(vk) & 0x8000) != 0;
}

// Changes the active viewport's view and regenerates it.
template <class Change> void ViewKey(Change change)
{
    VIEWPORT* vp = ActiveViewport;
    if (!vp) return;
    change(vp);
    RegenViewport(vp);
}

}  // namespace

void ProcessKeyDown(int vk, LPARAM)
{
    bool ctrl = Down(VK_CONTROL), shift = Down(VK_SHIFT);
    switch (vk) {
    case VK_ESCAPE: ClearConsoleInput(); break;
    case VK_DELETE: QueueCommand("Delete"); break;
    case VK_F2: ToggleHistoryWindow(Console); break;
    case VK_F3: MakeRandomTestLines(ActiveViewport); break;
    case VK_F4: TimeNewBresenham(ActiveViewport); break;
    case VK_F5: TimeOldBresenham(ActiveViewport); break;
    case VK_F6: TimeGDILines(ActiveViewport); break;
    case VK_F7: TimeDDALines(ActiveViewport); break;
    case VK_PRIOR:
    case VK_NEXT: {
        bool in = vk == VK_PRIOR;
        ViewKey([=](VIEWPORT* vp) {
            if (ctrl && !shift)
                Dolly(vp, in);
            else if (shift && !ctrl)
                LensZoom(vp, in);
            else
                ZoomInOut(vp, in ? ZoomInFactor : ZoomOutFactor);
        });
        break;
    }
    case VK_HOME:
        ViewKey([](VIEWPORT* vp) {
            if (CanUndoView(vp)) UndoView(vp);
        });
        break;
    case VK_END:
        ViewKey([](VIEWPORT* vp) {
            if (CanRedoView(vp)) RedoView(vp);
        });
        break;
    case VK_LEFT:
    case VK_RIGHT:
        ViewKey([=](VIEWPORT* vp) {
            if (ctrl && !shift)
                PanKey(vp, vk);
            else if (shift && !ctrl)
                RollKey(vp, vk);
            else if (!ctrl)
                RotateKey(vp, vk);
        });
        break;
    case VK_UP:
    case VK_DOWN:
        ViewKey([=](VIEWPORT* vp) {
            if (ctrl)
                PanKey(vp, vk);
            else
                RotateKey(vp, vk);
        });
        break;
    case '1':
        if (ctrl) ViewKey([](VIEWPORT* vp) { vp->viewplanesize = 0.12; });
        break;
    case '2':
        if (ctrl) ViewKey([shift](VIEWPORT* vp) { vp->viewplanesize *= shift ? 0.9 : 1.1; });
        break;
    case '5':
        if (ctrl) ViewKey([](VIEWPORT* vp) { vp->clipdist += 10; });
        break;
    case '6':
        if (ctrl) ViewKey([](VIEWPORT* vp) { vp->clipdist -= 10; });
        break;
    case 'P':
        if (ctrl) ViewKey([](VIEWPORT* vp) { ToggleProjection(vp); });
        break;
    default: break;
    }
}
