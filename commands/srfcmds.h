// srfcmds.h - surfaces from corner points, edge curves, a shape moved along
// a path, a curve drawn to an apex, and the two-rail sweep.  Each answers 1
// when it added its object and 0 otherwise.
#pragma once

int SrfPointsCommand();
int EdgeSrfCommand();
int SrfSumCommand();
int ExtrudeCrvToPtCommand();
// The planar face bounded by a picked closed, planar curve.
int Srf1CrvCommand();
int OldSweepCommand();
