// viewstack.h - the view undo and redo stacks of each viewport.
#pragma once

#include "core/view_types.h"

// Entries 0..18 move down one place (the oldest is lost) and entry 0
// becomes the current view.  0 when the stack holds fewer than 2 entries.
int PushViewUndo(VIEWPORT* vp);
int PushViewRedo(VIEWPORT* vp);
