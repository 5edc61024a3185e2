// viewcmds.h - the viewport commands: new viewports, the three- and
// four-view layouts, stepping the active viewport, its description and the
// regeneration and blit timings.  Each returns 1 when it ran, 0 without an
// active viewport or when a viewport could not be made.
#pragma once

struct FOLDERTABLE;
struct VIEWPORT;

int NewViewport();
int ThreeViewCommand();
int FourViewCommand();
int ViewInfo();
// The viewport report ViewInfo prints, one console call per row (some rows
// without a line break); nothing for null.
void PrintViewportInfo(VIEWPORT* vp);
// Exchanges the active viewport's view with the one clicked next.
int SwapView();
int NextViewport();
int PrevViewport();
int TestRegenSpeed();
int TestBlitSpeed();

// The view folder's commands, registered by RegisterCommandTable.
extern const FOLDERTABLE ViewTable;
