// igesfile.h - IGES files from the file menu: Open, Merge and Import read
// every independent entity into kernel objects (staged, so a damaged file
// adds nothing); Save As and Export write the kernel objects with their
// layers' names, indexes and colours.  The pieces the kernel command
// readiges shares are here too.
#pragma once

#include <cstdio>
#include <vector>

#include "files/importstage.h"
#include "gk/iges/igesr.h"
#include "kv/object/kv_types.h"

// Stages the file's objects: 1 once the file was begun and read (also
// with nothing found, or after Escape, keeping what was read), 0 when it
// cannot be opened (silently), or is damaged anywhere: when it cannot be
// begun, fails the whole-file check, or an entity read or converted fails
// (IgesReportRefused's line, nothing staged).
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

// The unit flag of the files written: centimetres.  A model unit is written
// as one centimetre, and a file read in another unit keeps its numbers.
constexpr int kIgesModelUnit = 10;
// The entries an import converts, as DE pointers in file order: those
// IgesTakesEntry takes; or, when it takes none and some entries would be
// taken but for their subordinate switch, the roots among those (entries no
// other entity names; *from_roots then set).  GK_SUCCESS or
// GK_OUT_OF_MEMORY.
int IgesImportEntries(GK_IGESR_FILE* rec, std::vector<int>* pointers, bool* from_roots);
// The lines an import prints about a file it read: the file's unit when it
// is not the model's, the roots it fell back on, and the faces that could
// not be trimmed (by entity).
void IgesReportRead(const GK_IGESR_FILE* rec, const char* path, bool from_roots, int roots);
// Why a file is refused: "Unable to read IGES file %s: %s.\n" with the
// reader's damage; else the entity `at` whose conversion failed with rc;
// else the code of a Begin that failed.
void IgesReportRefused(const GK_IGESR_FILE* rec, const char* path, int rc, const GK_IGES_DE* at);
