// stlfile.h - STL output of the document's closed solids: closed faces and
// closed shells are meshed through the meshing dialog and every triangle is
// written, binary or ASCII as the dialog "STL" answers.
#pragma once

#include "platform/win.h"

// Control ids of the dialog "STL".
enum : int {
    kStlBinaryButton = 101,
    kStlAsciiButton = 102,
};

// The closed solids of the document (selected_only: the selected ones not
// showing their points) as an STL file: 1 when a file was written; 0 when
// nothing closed was found, the dialog or the meshing was cancelled, or the
// file could not be made.  Objects that are no closed solid are reported in
// a message box and left out.
int WriteStlFile(const char* path, int selected_only);
// The dialog procedure of "STL": EndDialog with 1 (binary), 2 (ASCII) or
// 0 (cancelled); OK writes the choice to [STL] "Default".
INT_PTR CALLBACK StlTypeDialog(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);
// Registers the dialog template "STL".
void RegisterStlDialog();
