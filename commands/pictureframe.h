// pictureframe.h - the PictureFrame command: a bitmap file standing in the
// scene as a textured upright rectangle on the construction plane, its
// bottom edge picked by two corners and its height from the picture's
// proportions.
#pragma once

#include "core/frames.h"
#include "core/view_types.h"

struct GETPOINT;

struct PICTUREFRAME {
    double first[3];
    double second[3];
    CPLANE cplane;
    int width, height;  // of the bitmap
    RECTREC rect;
};

int PictureFrame();
// 0 when the corners agree within 1e-4 in every coordinate; else 1 with the
// rectangle: origin the first corner, x toward the second, y the plane's
// normal, width the corners' distance, height width x bitmap height / width.
int BuildPictureFrame(PICTUREFRAME* frame);
// The second corner's dynamic drawing (userdata: the record).
void TrackPictureFrame(GETPOINT* request);
// 0 when interrupted by pending mouse input.
int DrawPictureFrame(VIEWPORT* vp, PICTUREFRAME* frame);
