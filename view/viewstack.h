// viewstack.h - the view undo and redo stacks of each viewport.
#pragma once

#include "core/view_types.h"

// Entries 0..18 move down one place (the oldest is lost) and entry 0
// becomes the current view.  0 when the stack holds fewer than 2 entries.
int PushViewUndo(VIEWPORT* vp);
int PushViewRedo(VIEWPORT* vp);
// The newest entry of the undo (redo) stack becomes the view, the current
// view goes on the other stack and the rest move up one place; 0 with
// nothing changed when the entry is empty.  The view takes effect at the
// next regeneration.
int UndoView(VIEWPORT* vp);
int RedoView(VIEWPORT* vp);
// One undo step for a run of view changes (a mouse drag): Begin remembers
// the view, the pushes of the viewport's undo stack in between are
// skipped, and End pushes the remembered view once when the run changed
// the view.  Runs do not nest; a Begin while one runs is ignored.
void BeginViewChange(VIEWPORT* vp);
void EndViewChange(VIEWPORT* vp);
// Every entry becomes empty.
void ClearViewUndo(VIEWPORT* vp);
void ClearViewRedo(VIEWPORT* vp);
// 1 when the stack can be stepped back: more than 2 entries, the top valid.
int CanUndoView(const VIEWPORT* vp);
int CanRedoView(const VIEWPORT* vp);
