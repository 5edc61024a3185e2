// gi_qmsplit.h - qmsplit, qmtrim and untrim: an object cut by other objects
// and kept as one object, a curve or face cut into pieces, and one loop
// taken out of a face; and the commands of the family that do no work of
// their own (qmdir, qmmesh, unmesh, writestl).  Replacements are added
// before the picked object goes, so a failed add leaves the document as
// it was.
#pragma once

// Handlers: 1 done, 0 cancelled or failed.
int qmsplit();
int qmtrim();
int untrim();
int qmdir();
int qmmesh();
int unmesh();
int writestl();
