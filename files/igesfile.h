// igesfile.h - IGES files from the file menu: Open, Merge and Import read
// every independent entity into kernel objects (staged, so a damaged file
// adds nothing); Save As and Export write the kernel objects with their
// layers' names, indexes and colours.  The pieces the kernel command
// readiges shares are here too.
#pragma once

#include <cstdio>

#include "files/importstage.h"
#include "gk/iges/igesr.h"
#include "kv/object/kv_types.h"

// Stages the file's objects: 1 once the file was begun and read (also
// with nothing found, or after Escape, keeping what was read), 0 when it
// cannot be opened (silently) or begun, or when an entry's conversion
// refuses the file (both "Unable to read IGES file %s\n", nothing staged).
int StageIgesFile(const char* path, IMPORTSTAGE* stage);
// StageIgesFile committed into the document: 1 or 0.
int ReadIgesFile(const char* path);
// The bridge's per-object function of StageIgesFile (value: its run
// record): counts the object, tidies it and stages its document object;
// a point becomes a point object.  0.
int AddIgesObject(GK_IGESR_FILE* pIGESRfile, void* value, GK_IGES_DE* pGoverningDE, GK_IGES_DE* pDE,
                  int level, const float* rgb, KV_OB* ob);
// The kernel objects of the document (selected_only: the selected ones
// not showing their points) as an IGES file: 1, or 0 when a file cannot be
// created or any step of the writing fails.
int WriteIgesFile(const char* path, int selected_only);

// Shared with readiges:
// Whether an import takes the entry: neither a matrix nor an annotation,
// not subordinate, used as geometry or otherwise (use 0 or 3).
bool IgesTakesEntry(const GK_IGES_DE* de);
// The conversion codes that refuse a whole file: it cannot be read to its
// end, or memory ran out.
bool IgesRefuses(int rc);
// An imported object put in order: splines and curves improved at 0.01,
// surfaces parametrised by length, a face's surface cut to its loops' box
// and the face parametrised by length.
void IgesTidyObject(KV_OB* ob);
// The journal's directory listing: the column titles, then one line per
// entry in the order of the sort keys (zero-ended).
void IgesWriteSortedEntries(FILE* log, GK_IGESR_FILE* rec, const int* keys);
// The text and "\n" into the journal (a FILE*) when there is one.
void IgesLogLine(void* log, const char* text);
