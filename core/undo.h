// undo.h - undo and redo: every command's created and deleted headers as
// one record, the undo and redo lists of such records, and the undo pool
// that keeps deleted headers alive while a record may bring them back.
//
// An undo step is purely a swap of objects between the document's object
// list and the pool; a changed object is its deletion plus the creation of
// its replacement.
//
// Invariants: a header is in exactly one place: the object list, the pool
// (flag bit 1 set) or nowhere (freed).  Every header named by the Undodata
// of a record is in the pool; the Activedata headers of the undo list are in
// the document.  Entries may be null: FreeObject nulls every pointer to the
// header it frees.
#pragma once

#include "core/list.h"

struct HEADER;

// One step: two LISTs of HEADER pointers (grow step 3).
struct UNDOREC {
    LIST Activedata;  // created by the step: in the document while it is done
    LIST Undodata;    // deleted by the step: in the pool while it is done
};

// Records by value, newest first (index 0 the most recent), grow step 10.
extern LIST UndoList;
extern LIST RedoList;
// Head of the pool: the newest held header, chained through next and prev.
extern HEADER* UndoHeader;
// Steps kept: numundo 0 disables undo; RedoLimit is 0 whenever numundo is.
extern int numundo;
extern int RedoLimit;
// The running command's record: CreateHeader and DeleteHeader append to it.
extern UNDOREC UndoRecord;

// Both lists empty (nothing is freed).
void InitUndoRecord(UNDOREC* record);
// Moves an unlinked header into the pool: head of the chain, bit 1 set, its
// display lists dropped in every viewport.  Nothing for null; a header that
// is still linked is refused with a console message.
void AddUndoHeader(HEADER* h);
// Commits a finished record onto the undo list (clear_redo 1 also clears the
// redo list), or frees it when it holds nothing; headers the step both
// created and deleted are freed for good.
void AddUndoRecord(UNDOREC* record, int clear_redo);
// A record with entries goes to the front of the redo list; an empty one is
// freed.
void PushRedoRecord(UNDOREC* record);
// Trims both lists to numundo and RedoLimit, freeing what only the dropped
// records could restore.
void PurgeUndo();
// Free every record of the list with the headers of its Undodata; the
// list's block stays.
void ClearUndoList();
void ClearRedoList();
// At shutdown: both lists cleared and their blocks freed.
void FreeUndoLists();

// Commands.
int NumUndo();
int ClearUndo();
int Undo();
int Redo();
int PrintUndo();
