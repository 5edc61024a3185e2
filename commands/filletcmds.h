// filletcmds.h - Fillet and Chamfer: the corner between two coplanar curves
// rounded with an arc of the fillet radius (met at the crossing for radius
// 0) or cut by a line set back by two distances.  The picked curves are
// replaced by their kept parts.
#pragma once

int FilletCommand();
int ChamferCommand();

// Kept from run to run.
extern double FilletRadius;
extern int FilletJoin;
extern double ChamferDistances[2];
