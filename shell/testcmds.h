// testcmds.h - the developers' commands: timing the viewport regeneration,
// trying view clipping, tangent frames, refitting and normal curvature on
// live objects, the angle of two lines, checking the document's kernel
// objects and writing the bad ones to files, listing the command registry
// and the object classes, and stopping in a debugger.  Each answers 1 when
// it ran to the end and 0 when cancelled or when nothing could be done.
#pragma once

struct CIRCLEREC;
struct KV_OB;

int BreakCommand();          // transparent
int DebugCommand();          // transparent: toggles DebugState
int TestMaxSpeedCommand();
int TestZClipCommand();      // transparent
int TestFrameCommand();
int AngleCommand();
int TestRefitCommand();
int PcrvlenCommand();
int CurvaSrfCommand();
int SelectBadObjectsCommand();
// Each failing kernel object to "bad%d.kv" in the working directory, the
// counter from 0 for every run; a file that cannot be written whole gets
// main's "File Error" line and is removed.
int WriteBadObjectsCommand();
int DebugDatabaseCommand();
int CommandsCommand();
int DumpClassesCommand();

// CurvaSrf's circle: the normal curvature of the face's surface at the
// point across the edge curve (a curve whose owner's owner's owner is the
// face): 1 with the circle, 0 when there is none.
int CurvaSrfCircle(KV_OB* curve, const double* point, CIRCLEREC* circle);
