// aids.h - the grid commands and the modelling aids that point input reads:
// ortho and its angle, grid snap and the snap size.  The aid commands are
// transparent (they may run while a point is asked for).
#pragma once

#include "platform/win.h"

// Largest grid section count and thick-line frequency the grid commands
// accept: each section count n builds 2 (2n + 1) lines.
constexpr int kMaxGridSections = 10000;

int GridSize();
int GridSections();
int GridThick();
// Inverts the grid, the axes and the icon of the active viewport, each by
// itself.
int ShowGrid();
// "Ortho": asks On, Off or Toggle.  "o": inverts it.
int OrthoCommand();
int OrthoToggle();
// Asks the angle in degrees; keeps it in radians.  Only angles above 0.
int OrthoAngleCommand();
// "GridSnap": asks On, Off or Toggle.  "s" and "Snap": invert it.
int GridSnapCommand();
int SnapToggle();
int SnapSize();

// The dialog "DENSITY" ("Densities for Mesh Primitives"): fields 101 to 105
// hold the X, Y and Z densities, the circle points and the layers.  OK
// keeps each field that reads as a decimal integer in range (at least 1,
// at least 3 for circle points, at most kMaxMeshDensity; the mesh builders
// divide by them and size arrays from their products) and closes with 1;
// Cancel closes with 0.
constexpr int kMaxMeshDensity = 1000;
constexpr int kDensityX = 101, kDensityY = 102, kDensityZ = 103, kDensityCircle = 104,
              kDensityLayers = 105;
INT_PTR CALLBACK MeshDensityDialogProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);
void RegisterDensityDialog();
