// gi_writeobj.h - writeOBJFile: picked faces written as a Wavefront OBJ
// file of trimmed free-form surfaces.
#pragma once

// The handler: 1 once the file was written ("Wrote %d faces to %s."), 0
// with "*Cancel*" when the pick or the file dialog was cancelled.
int writeOBJFile();
