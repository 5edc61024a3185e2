// cplaneobj.h - the construction plane taken from a picked curve or face.
#pragma once

// The command CplaneObject: the active viewport's plane through a point of
// a picked planar curve or a face, x along its tangent; 0 (plane unchanged)
// when the pick is cancelled or the object gives no usable frame.
int CplaneObject();
