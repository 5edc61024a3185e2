// filecmds.h - the commands that give the document a file (New, Open, Save,
// SaveAs, Merge and Import, Export), the save-changes question, the main
// window's caption, the table of file types by extension, and small path
// and kernel-object helpers of the file code.
//
// Reading is staged: Open reads the whole file before it empties the old
// document, so a file that cannot be read changes nothing.  Writing goes to
// a temporary file in the target's folder that is renamed over the target
// only when it was written, flushed and closed, so a failed save keeps the
// old file byte for byte.
#pragma once

#include "core/registry.h"
#include "kv/object/kv_types.h"

// The filter each file dialog shows first (1-based), kept between uses.
extern int OpenFilterIndex;
extern int MergeFilterIndex;
extern int SaveAsFilterIndex;
extern int ExportFilterIndex;

// File types: 0 .3dm, 1 .igs, 2 .dwg, 3 .dxf, 4 .3ds, 5 .raw, 6 .scn, 7 .3do,
// 8 .kv, 9 .ai, 10 .obj, 11 .stl; -1 for anything else.  The extension is
// the name's part after its folder from its last dot on, case ignored.
int GetFileType(const char* path);
// 1 when the name's extension (without its dot) equals ext, case ignored.
int HasExtension(const char* path, const char* ext);
// 1 for an absolute path (a leading '/').
int IsFullPath(const char* path);
// Objects of the document with the selected bit set.
int CountSelectedObjects();
// In a depth-first walk of the components of curves, boundaries, faces,
// shells and trimmed edges: how many parts of part's class come before
// part (-1 when it is not found), and the n-th part of a class (null).
int FindSubObjectIndex(KV_OB* ob, KV_OB* part);
KV_OB* FindNthSubObject(KV_OB* ob, int type, int n);

// IDNO at once for a document without objects; else the Yes/No/Cancel box.
int QuerySaveChanges();
// The caption "Brontivane 1.0 - " and ModelFileName; then AddRecentFile.
void UpdateTitleBar();
// After a reader appended layers to the l0 there were: each added layer
// whose name (case ignored) is one of the first l0 is folded into it, the
// others kept; every object's layer index follows.
void MergeLayers(int l0);
// The document emptied as Open and New do: undo and redo, objects,
// viewports, layers (current 0), named views and planes; the modified
// flag cleared.
void EmptyDocument();

// Writes path through a temporary file of its folder: writer(temporary,
// flag), then the rename.  1, or 0 with a console message (the old file
// and everything else untouched).
typedef int (*FILEWRITER)(const char* path, int selected_only);
int SaveThroughTemporaryFile(const char* path, FILEWRITER writer, int flag);

// Commands.
int NewCommand();
int OpenCommand();
int SaveCommand();
int SaveAsCommand();
int MergeCommand();
int ExportCommand();

extern const FOLDERTABLE FilesTable;
