// offsetcmd.h - Offset (offset copies of planar curves, by a distance or
// through a point) and Flowline (the iso-parameter curves of a face
// through a picked point, in pieces where the face has holes).
#pragma once

// Offset's mode (0 through a point, 1 by distance) and distance, and
// Flowline's direction (0 U, 1 V, 2 both): kept from run to run, never
// written to the settings file.
extern int OffsetMode;
extern double OffsetDistance;
extern int FlowlineDirection;

// The three settings back to their start-up values (through, 1, both).
void InitOffsetSettings();

// The distance or "Through" first, then curve after curve with its side
// point (or the point it passes through) until Escape: 0.  A curve that is
// not planar is refused with a console line and the next one asked for.
int OffsetCommand();
// A face, then a point on it: the iso-curves through the point in the
// chosen directions, each piece of a curve that holes or the boundary
// break up added on its own; 1, 0 when cancelled.
int FlowlineCommand();
