// settings.h - the settings file "Bront.ini" in the program folder, its
// readers for colours and yes/no values, and the program-wide options with
// the initial values InitGlobals gives them.
//
// Most options are not kept in the file: they last while the program runs
// and are changed by commands and dialogs (view settings, snaps, undo depth,
// rendering).  The program never writes SelectRect, ConsoleOnTop or the
// [Colors] keys; users edit them in the file.
#pragma once

#include "platform/win.h"
#include "core/view_types.h"

// 1 (the command pane above the viewport frame) unless [Stuff] ConsoleOnTop says no.
extern int ConsoleOnTop;
// [Stuff] SelectRect: 0 Window, 1 Crossing, 2 Combo.
extern int SelectRectMode;

// Reads a yes/no key: "y", "true" or "1" give 1, "n", "false" or "0" give
// 0 (letter case ignored), and the result is 1; a missing or unreadable
// value leaves *out as preset and gives 0.
int ReadBoolSetting(const char* section, const char* key, int* out);

// Reads a colour "red green blue" (blanks or commas between, each clamped to
// 0..255): 1 with the three outputs set; 0 leaving them as preset when the
// key is missing or does not hold three integers.
int ReadColorSetting(const char* section, const char* key, int* red, int* green, int* blue);

// Palette indices of the drawing colours of [Colors] (shading palette).
extern int BackgroundIndex;  // fills empty back buffers
extern int SelectIndex;      // selected and highlighted objects
extern int GridIndex;
extern int ThickGridIndex;
extern int GridXAxisIndex;
extern int GridYAxisIndex;
extern HPEN SelectPen;  // width 1 in the selection colour

// Made by InitGlobals, deleted by FreeGlobals.
// The picture of the main menu's restore item (id 999), shown while a
// viewport is maximised.
extern HBITMAP RestoreBitmap;
extern HPEN BlackPen, WhitePen;  // the platform's stock pens
extern HICON ProgramIcon;        // "bront"
extern HCURSOR CrosshairCursor, ArrowCursor, InvalidCursor, HandCursor, MagCursor;

// The world's origin and axes; DefaultCplane is {origin, x axis, y axis}.
struct WORLDAXES {
    double origin[3];
    double xaxis[3];
    double yaxis[3];
    double zaxis[3];
};
extern WORLDAXES WorldAxes;
extern CPLANE DefaultCplane;

// View navigation (changed by the zoom, pan and rotate settings dialogs).
extern double ZoomInFactor;              // 0.9
extern double ZoomOutFactor;             // 1 / 0.9
extern int ZoomOutLinked;                // zoom out = 1 / zoom in
extern double ExtentsBorder;             // 1.1
extern double PerspectiveExtentsBorder;  // 0.9
extern int PanAbsolute;                  // 0: the step is relative to the view
extern double AbsolutePanStep;           // 3.0
extern double RelativePanFactor;         // 0.25 of the view size
extern int ReversePan;
extern int RotateAbsolute;         // 0: divisions of a circle
extern double AbsoluteRotateStep;  // 5 degrees, in radians
extern int RotateDivisions;        // 60
extern int ReverseRotate;
extern int StopAtPoles;           // 1
extern int RotateRelativeToView;  // 0: around the world axes
// How a viewport redraw may be interrupted: 0 by the user, 1 never, 2 after
// a number of objects.
extern int RedrawInterruption;
extern int ViewChangesKept;  // 20 undo and 20 redo entries per viewport

// Modelling aids and picking.
extern int Ortho;
extern double OrthoAngle;  // pi / 2
extern int GridSnap;
extern double PickTolerance;  // 5.5 pixels

// Meshing (fixed at every run, not kept in the file).
extern int MeshDensityX, MeshDensityY, MeshDensityZ, MeshCirclePoints, MeshLayers;  // 30 each
extern double OldMeshChordRatio;                                                    // 0.03
extern double OldMeshEdgeFraction;                                                  // 0
extern double OldMeshFirstTolerance;                                                // 0
extern int OldMeshDepth;                                                            // 5

// Rendering options.
extern int RenderInColor;    // 1 colour, 0 greys
extern int RenderAntialias;  // 0 none, 1 medium, 2 high
extern int RenderUseViewportSize;
extern int RenderWidth, RenderHeight;  // 800 x 600
extern int RenderCullBackFaces;  // 1: back faces are culled ("Render Backfaces" unchecked)
extern int RenderBackground[3];  // 160, 160, 160
extern int RenderAmbient[3];     // 0, 0, 0
extern int RenderShadows;        // 0 none, 1 normal, 2 best
extern int ShadowMapSize;        // 512
extern double ShadowOffset;      // 0.5

// The options above and the undo limits back to their initial values.
void InitialOptions();
