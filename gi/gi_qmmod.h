// gi_qmmod.h - flip, pull, int, sxtrd and qmscale: an object reversed,
// curves pulled back onto a face, two objects intersected, a closed planar curve extruded into a closed solid,
// and objects scaled by three factors along the construction plane's axes.
// Each adds its result before the picked object goes, so a failed add
// leaves the document as it was.
#pragma once

// Handlers: 1 done, 0 cancelled or failed.
int flip();
int pull();
int intersect();
int sxtrd();
int qmscale();
