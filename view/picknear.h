// picknear.h - a click near a curve or a face, for the snaps that need one.
#pragma once

// Prints "Click near the curve:\n" (or "... face:\n"), takes a screen click
// and returns the kernel curve (face) within 100 pixels, or null after
// "Couldn't find a curve there.\n" ("... face ...").  Null when cancelled.
void* ClickNearCurve();
void* ClickNearFace();
