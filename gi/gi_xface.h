// gi_xface.h - one surface from one picked curve: xtrdc (extruded along a
// direction or translated along a path curve) and fcone (lines from the
// curve toward an apex).
#pragma once

// Handlers: 1 done, 0 cancelled or failed.
int xtrdc();
int fcone();
