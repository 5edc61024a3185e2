// bmpedit.h - the bitmap editor of a button's picture.
#pragma once

#include "platform/win.h"

struct TOOLBUTTON;

// Its window classes, registered and unregistered with the toolboxes'.
void RegisterBitmapEditorClasses();
void UnregisterBitmapEditorClasses();
// Its dialog and menu templates.
void RegisterBitmapEditorResources();
// Start-up values of the state kept between uses: zoom 15, white on the
// left button, black on the right, the pen.
void ResetBitmapEditor();
// Runs the editor modally over `owner` on the button's slot of its strip.
void EditButtonBitmap(HWND owner, TOOLBUTTON* button);
// For tests: the zoom, and while the editor is open its editing area (0),
// colour palette (1) and tool choice (2).
int BitmapEditorZoom();
HWND BitmapEditorWindow(int which);
