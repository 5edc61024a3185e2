// giobjects.h - the kernel commands' side of the document: adding the
// kernel objects a command made and deleting its inputs, highlighting, the
// bracket around each command that reports error signals, the active plane
// and view, file dialogs, and the nearer end of a curve.
//
// Functions that take the address of a holder clear it: the document now
// owns (or has deleted) the object.  Results: 0 success, -1 bad arguments
// or a failure, -2 cancelled.
#pragma once

#include "kv/object/kv_types.h"

#include <cstddef>
#include <cstdio>

// Adds the kernel object to the document (recorded for undo, drawn): the
// members of a list one by one (the list itself is deleted), a 3-D point as
// a point object, anything else wrapped.  On every failure the object and
// whatever was not yet added are deleted.
int GI_AddObject(KV_OB* ob);
// Takes the object out of the holder, adds it and updates the viewports;
// -1 for an empty holder.
int GI_AddObjectAndDraw(KV_OB** holder);
// Adds the objects in order, clearing each entry, until one fails; 0.
int GI_AddObjects(int count, KV_OB** objects);
// Adds every object, clearing each entry (failures ignored); 0.
int GI_AddObjectArray(int* count, KV_OB** objects);
// A straight line between the points, unless they lie within 5 x the
// kernel's coarse tolerance of each other.
int GI_AddLine(const double* a, const double* b);

// Deletes the document object that owns the kernel object (undoable); a
// face of a one-face shell stands for its shell.  -1 when the object is no
// top-level object of the document.  The NoRedraw form leaves the back
// buffers as they are.
int GI_DeleteObject(KV_OB** holder);
int GI_DeleteObjectNoRedraw(KV_OB** holder);
int GI_DeleteObjects(int count, KV_OB** objects);
// The same when the delete-input setting says so.
int GI_DeleteInputObjects(int count, KV_OB** objects);
int GI_DeleteInputObject(KV_OB** holder);
// The delete-input setting: 0 keep, 1 delete, 2 ask ("Delete input
// objects?") when the ask flag is set.  Set returns the previous mode and
// ignores values other than 0, 1 and 2.
int GI_GetDeleteInput(int ask);
int GI_SetDeleteInput(int mode);

int GI_UnhighlightObject(KV_OB* ob);

// The bracket around a kernel command: warns of floating-point and
// math-library error signals raised inside it and clears the highlights
// its picks left.
int GI_BeginAction();
int GI_EndAction();
// Run first by GI_EndAction: the command layer clears its temporary
// feedback with it.
extern void (*GI_EndActionHook)();

// The active viewport's construction plane (the default plane without
// one); each output may be null.  0.
int GI_GetCplane(double* origin, double* xaxis, double* yaxis, double* normal);
// The active viewport's target, view x and y axes and the unit vector
// from the target toward the camera; -1 without a viewport.
int GI_GetView(double* target, double* xaxis, double* yaxis, double* toward_eye);

// Save and open dialogs for files of the extension (null: all files),
// opened binary or as text.  0 with the open file and, when path is given,
// its path (path_size bytes, terminator included); -2 cancelled; -1 when
// the file cannot be opened or its path does not fit (nothing stays open).
int GI_SaveFileDialog(const char* title, const char* name, const char* ext, int binary,
                      char* path, size_t path_size, FILE** file);
int GI_OpenFileDialog(const char* title, const char* name, const char* ext, int binary,
                      char* path, size_t path_size, FILE** file);
int GI_CloseFile(FILE** file);

// The end of the curve nearer the point (the start on a tie): its
// parameter and point, each output optional.  -1 when the domain or an
// evaluation fails.
int GI_NearestCurveEnd(KV_OB* curve, const double* point, double* t, double* end);
