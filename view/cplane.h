// cplane.h - the construction-plane commands.  Each acts on the active
// viewport: on success the plane is replaced, the grid rebuilt and the
// viewport regenerated; without an active viewport, or when its input is
// cancelled or degenerate, the command fails silently with the plane as
// it was.
#pragma once

int CplaneTop();
int CplaneFront();
int CplaneRight();
// The plane of the screen through the view's target.
int CplaneView();
// A picked point becomes the origin; the axes stay.
int CplaneOrigin();
// Quarter turns about the plane's own axes (N the plane's unit normal):
// X: y := N, NegX: y := -N, Y: x := -N, NegY: x := N,
// Z: x := y, y := -x, NegZ: x := -y, y := x.
int RotateCplaneX();
int RotateCplaneNegX();
int RotateCplaneY();
int RotateCplaneNegY();
int RotateCplaneZ();
int RotateCplaneNegZ();
// From a picked line: its start is the origin, its direction the normal.
int CplaneZ();
// From a picked line: its start is the origin, its direction the x axis.
int CplaneX();
// From three points: origin, a point on the x axis, a point on the y side.
int ThreeCplane();
// From a vertical rectangle: a base line and a height.
int VCplane();
