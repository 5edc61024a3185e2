// palette.h - the program's two logical palettes and the colour tables of
// 8-bit DIBs built from them.
//
// The shading palette (every viewport back buffer, layer colour and drawing
// colour indexes it): R reserved entries at each end, 64 greys, a 5x5x5
// colour cube and a blue ramp.  The cube palette (full-colour images are
// dithered onto it): a 6x6x6 cube and a grey ramp.  With R = 10 the shading
// ranges are 0-9, 10-73 (greys), 74-198 (cube), 199-244 (blue), 245
// (animation entry), 246-255; the cube palette's 0-9, 10-225, 226-244, 245,
// 246-255.
//
// On a display of more than 8 bits per pixel (the usual case) both palettes
// are the stock default palette and only the colour tables matter; the index
// layout is the same.
#pragma once

#include "platform/win.h"
#include "render/dib.h"

// State set once at start-up, in this order: ShadePalette =
// CreateShadePalette(), CubePalette = CreateCubePalette(), DisplayDepth =
// DisplayBitsPerPixel(), ReservedColors = ReservedColorsPerEnd(),
// AnimationEntry = 255 - R on 8-bit displays (-1 otherwise), then
// RealizeGrayPalette().  Both handles are deleted at shutdown.
extern HPALETTE ShadePalette;
extern HPALETTE CubePalette;
extern int DisplayDepth;    // bits per pixel times planes
extern int ReservedColors;  // R, 10 until start-up says otherwise
extern int AnimationEntry;

// Display queries
int DisplayBitsPerPixel();
// 10 unless the display has 8 bits; then half the larger of NUMRESERVED and 20.
int ReservedColorsPerEnd();

// Palette construction (the caller deletes the handle)
HPALETTE CreateShadePalette();
HPALETTE CreateCubePalette();
// The display's 256 system entries, flags 0 for the R at each end and
// PC_NOCOLLAPSE for the rest.
void SystemPaletteEntries(PALETTEENTRY* entries);
HPALETTE CreateGrayPalette();
void RealizeGrayPalette();

// Colour tables of 8-bit DIBs: each does nothing unless the DIB has exactly
// 256 table entries.  Entries are written blue, green, red; the fourth byte
// keeps what it held.
void SetDIBSystemColors(DIB* dib);
void SetDIBShadeColors(DIB* dib);
void SetDIBCubeColors(DIB* dib);
void SaveDIBColorTable(const DIB* dib, RGBQUAD* table);
void RestoreDIBColorTable(DIB* dib, const RGBQUAD* table);
// The table becomes the 16-bit indices 0..255 (drawing with palette-index
// colours); give the colours back with RestoreDIBColorTable.
void SetDIBPaletteIndices(DIB* dib);

// Colour to index (components 0..255)
int ShadePaletteIndex(int red, int green, int blue);
int CubePaletteIndex(int red, int green, int blue);
