// metafilecmd.h - the active view written as a placeable Windows metafile.
//
// WMF draws every visible object in its layer's colour, QWMF the selected
// objects black and the others light grey; both add the annotation dots and
// arrows.  The picture is sized for a sheet given in inches at a target
// resolution; the annotation font is kept as a face and a size in tenths
// of a point, its height in pixels following the resolution of each use.
#pragma once

#include "core/view_types.h"
#include "platform/metafile.h"

// The sheet settings of the run (not saved).
struct WMFSHEET {
    double width, height;  // inches
    int dpi;
};
WMFSHEET* MetafileSheet();
// The annotation font: the record (an empty face: none chosen) and the
// chosen size in tenths of a point.
LOGFONT* MetafileFont();
int* MetafileFontTenths();
// The annotation height in target pixels at a resolution: the font's
// character height and the arrowheads' length.
int MetafileAnnotationHeight(int dpi);

// 1 done; 0 cancelled or nothing written.
int SetWMFRes();
int SetWMFFont();
int WMF();
int QWMF();

// The view drawn into a new metafile on the file (style 0 the layers'
// colours, 1 the selection's); extent gets the picture's width and height
// in target pixels.  Null when dpi, width or height is not above 0, the
// picture is over 32767 pixels (said), the file cannot be made or the
// picture was not drawn whole (the file removed then).
HMETAFILE MakeViewMetafile(VIEWPORT* vp, int dpi, double width, double height, double extent[2],
                           const char* file, int style);
// The two drawing styles on a view copy whose DC is the metafile's: false
// when a pen or the font could not be made (the drawing state restored).
bool DrawMetafileObjects(VIEWPORT* copy, int dpi);
bool DrawMetafileSelection(VIEWPORT* copy, int dpi);
// The placeable header, then the metafile file: 1 written, 0 when a file
// could not be opened, read or written.
int WritePlaceableMetafile(const char* metafile, const char* output, int width, int height,
                           int dpi);
// Back to the start-up settings (sheet, font).
void EndMetafiles();
