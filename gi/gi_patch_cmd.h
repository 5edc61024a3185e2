// gi_patch_cmd.h - the patch settings' parameter menu and the four debug
// switches of the patch fitting.
#pragma once

// The face through 1 to 60 picked curves and trimmed edges: the fitted
// surface, trimmed to the loop of the picks when they close and automatic
// trimming is on.  The option "Parameters" of the pick opens the menu; a
// face picked next gives the starting surface.  1 added; 0 cancelled or
// failed (the picks stay).
int patch();

// Shows the fitting parameters and changes the chosen one until Enter or
// cancel.
void GI_PatchParameterMenu();
// Asks the span counts in u and v (1 to 40), each stored when answered.
void GI_SetSurfaceSpans();

// The switches: one Yes/No question each (the default the current value);
// a cancelled question changes nothing.  Always 1.
int showpoints();
int autotrim();
int expoints();
int exnormals();
