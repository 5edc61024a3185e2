// gi_mass.h - the mass property commands: volume and centroid of a closed
// shell or a face (volume), of a set of faces and shells taken as one
// closed shell (polyvolume), area of a face or shell (area) and length of
// a curve (length), printed with their error bounds.  Only the centroid
// point may be added to the document; every temporary shell and part is
// deleted before the command ends.
#pragma once

// Handlers: 1 once an object was measured (also when the measurement
// failed), 0 when cancelled.
int volume();
int polyvolume();
int area();
int length();
