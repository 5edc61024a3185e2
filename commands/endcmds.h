// endcmds.h - reshaping curves at their ends and small curve edits:
// FixCurveEnd and AttachEnd match one curve's end to another's, EndBulge
// changes the bulge near the ends keeping point, tangent and curvature
// there, Test continues a curve with a cubic of the same curvature,
// CurveBlendPerp bridges two curve points, CurveEdit drags a curve point
// on a copy, DupEdge copies a face edge; Divide and Attach only print.
#pragma once

int FixCurveEndCommand();
int AttachEndCommand();
int EndBulgeCommand();
int TestCurveEndCommand();
int CurveBlendPerpCommand();
int CurveEditCommand();
int DupEdgeCommand();
int DividePlaceholderCommand();
int AttachPlaceholderCommand();
