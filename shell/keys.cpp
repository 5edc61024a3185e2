// keys.cpp - keys the main window acts on itself.
//
// The view keys act on the active viewport, do nothing while there is none,
// and regenerate it after their change.  The navigation keys (Page Up and
// Down, Home, End, the arrows) come with the view navigation, the
// line-timing keys F3 to F7 with the renderer; until then they do nothing.
// No key handled here types a character: the platform makes none for a key
// held with Control but for the letters, whose control codes the console
// ignores.
#include "shell/keys.h"

#include "core/command.h"
#include "core/console.h"
#include "view/projection.h"
#include "view/viewport.h"

namespace {

bool Down(int vk)
{
    return (GetKeyState(vk) & 0x8000) != 0;
}

// Changes the active viewport's view and regenerates it.
template <class Change>
void ViewKey(Change change)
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
    case VK_LEFT:
    case VK_RIGHT:
        if (ctrl && shift) ViewKey([](VIEWPORT*) {});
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
