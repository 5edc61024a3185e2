// intersectcmd.h - IntersectCrv: the intersection points and curves of two
// picked objects added to the document, left selected.
#pragma once

// Two picks of any kind; the same object twice or a cancel ends with 0.
// Each intersection point becomes a point object and each curve a document
// object, all selected; 1, also when nothing intersected.
int IntersectCrvCommand();
