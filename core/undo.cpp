// undo.cpp - undo and redo records, the undo pool and the undo commands.
//
// Trimming frees only Undodata headers: they are the ones held in the pool;
// Activedata headers belong to the document.
#include "core/undo.h"

#include "document/kvobject.h"
#include "document/object.h"
#include "core/console.h"
#include "view/prompts.h"
#include "view/viewport.h"

#include "platform/win.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

LIST UndoList = {nullptr, 0, 0, (int32_t)sizeof(UNDOREC), 10};
LIST RedoList = {nullptr, 0, 0, (int32_t)sizeof(UNDOREC), 10};
HEADER* UndoHeader = nullptr;
int numundo = 5;
int RedoLimit = 5;
UNDOREC UndoRecord = {{nullptr, 0, 0, (int32_t)sizeof(HEADER*), 3},
                      {nullptr, 0, 0, (int32_t)sizeof(HEADER*), 3}};

namespace {

HEADER*& Entry(LIST* list, int i)
{
    return *static_cast<HEADER**>(GetListItem(list, i));
}

UNDOREC* Record(LIST* records, int i)
{
    return static_cast<UNDOREC*>(GetListItem(records, i));
}

void FreeRecordLists(UNDOREC* record)
{
    FreeList(&record->Activedata);
    FreeList(&record->Undodata);
}

// Frees the pooled headers only this record could bring back (a header
// freed already under the running batch is only waiting for its entries to
// be nulled).
void FreeRecordUndodata(UNDOREC* record)
{
    for (int i = 0; i < record->Undodata.count; ++i)
        if (HEADER* h = Entry(&record->Undodata, i))
            if (!FreedInBatch(h)) FreeObject(h);
}

// Destroys records from index `keep` on; the list keeps its block.
void TrimRecords(LIST* records, int keep)
{
    if (keep < 0) keep = 0;
    if (records->count <= keep) return;
    {
        FreeBatch batch;
        for (int i = keep; i < records->count; ++i) FreeRecordUndodata(Record(records, i));
    }
    for (int i = keep; i < records->count; ++i) FreeRecordLists(Record(records, i));
    records->count = keep;
}

bool RecordIsEmpty(UNDOREC* record)
{
    for (LIST* list : {&record->Activedata, &record->Undodata})
        for (int i = 0; i < list->count; ++i)
            if (Entry(list, i)) return false;
    return true;
}

// Takes record 0 off `from` and swaps its objects between the document and
// the pool, into a new record whose lists are the old ones exchanged.  False
// (nothing changed) when the record cannot be taken off the list.
bool TakeBackStep(LIST* from, UNDOREC* swapped)
{
    UNDOREC old = *Record(from, 0);
    int count = from->count;
    RemoveListItem(from, 0);
    if (from->count == count) {
        ConsolePrintf("Out of memory - the step was not taken back.\n");
        return false;
    }
    InitUndoRecord(swapped);
    for (int i = 0; i < old.Activedata.count; ++i) {
        HEADER* h = Entry(&old.Activedata, i);
        if (!h) continue;
        UnhookObject(h);
        AddUndoHeader(h);
        AddListItem(&swapped->Undodata, &h);
    }
    for (int i = 0; i < old.Undodata.count; ++i) {
        HEADER* h = Entry(&old.Undodata, i);
        if (!h) continue;
        UnhookObject(h);
        h->flags &= ~kHeaderInUndo;
        HookupObject(h);
        if (h->class_index == KvObjectClassIndex()) RegenBezlists(h);
        AddListItem(&swapped->Activedata, &h);
    }
    FreeRecordLists(&old);
    return true;
}

// What the loop in AddUndoRecord does, for steps large enough that
// comparing every deleted header with every created one would cost more
// than the step itself (a Move of 100,000 objects: 10^10 comparisons): the
// created headers sorted once, each deleted one looked up.  False, with
// nothing changed, for a small step or without memory for the sorted copy.
bool DropCreatedAndDeleted(UNDOREC* record)
{
    const int na = record->Activedata.count, nu = record->Undodata.count;
    if (na == 0 || nu == 0) return true;
    if ((long long)na * nu <= 4096) return false;
    // The sorted created headers, a mark for each taken, and the headers to
    // free in the order the deleted list names them.
    void* block = malloc((size_t)na * (sizeof(HEADER*) + 1) + (size_t)nu * sizeof(HEADER*));
    if (!block) return false;
    auto** created = static_cast<HEADER**>(block);
    auto** doomed = created + na;
    auto* taken = reinterpret_cast<unsigned char*>(doomed + nu);
    int n = 0;
    for (int j = 0; j < na; ++j)
        if (HEADER* h = Entry(&record->Activedata, j)) created[n++] = h;
    std::sort(created, created + n);
    n = (int)(std::unique(created, created + n) - created);
    memset(taken, 0, (size_t)n);
    auto find = [&](const HEADER* h) {
        HEADER** at = std::lower_bound(created, created + n, h);
        return at != created + n && *at == h ? (int)(at - created) : -1;
    };
    int doomed_count = 0;
    for (int i = 0; i < nu; ++i) {
        HEADER* h = Entry(&record->Undodata, i);
        const int k = h ? find(h) : -1;
        if (k < 0) continue;
        // A second entry of a header already taken names a header about to
        // be freed: it goes with the first.
        Entry(&record->Undodata, i) = nullptr;
        if (!taken[k]) taken[k] = 1, doomed[doomed_count++] = h;
    }
    if (doomed_count > 0)
        for (int j = 0; j < na; ++j) {
            const int k = find(Entry(&record->Activedata, j));
            if (k >= 0 && taken[k]) Entry(&record->Activedata, j) = nullptr;
        }
    {
        // The records are searched once for all of them.
        FreeBatch batch;
        for (int i = 0; i < doomed_count; ++i) FreeObject(doomed[i]);
    }
    free(block);
    return true;
}

}  // namespace

void InitUndoRecord(UNDOREC* record)
{
    InitList(&record->Activedata, (int)sizeof(HEADER*), 3);
    InitList(&record->Undodata, (int)sizeof(HEADER*), 3);
}

void AddUndoHeader(HEADER* h)
{
    if (!h) return;
    if (h->next || h->prev) {
        ConsolePrintf("Error - AddUndoHeader - prev or next is not NULL\n");
        return;
    }
    h->next = UndoHeader;
    if (UndoHeader) UndoHeader->prev = h;
    UndoHeader = h;
    h->flags |= kHeaderInUndo;
    if (ObjectClasses && ClassOf(h)->FreeDlist)
        for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) ClassOf(h)->FreeDlist(h, vp);
    // A pooled kernel object keeps no render mesh or spans; a step taken
    // back rebuilds its spans.
    if (h->class_index == KvObjectClassIndex()) {
        FreeKvRenderMesh(h);
        FreeBezlists(h);
    }
}

void AddUndoRecord(UNDOREC* record, int clear_redo)
{
    if (record->Activedata.count == 0 && record->Undodata.count == 0) {
        FreeRecordLists(record);
        return;
    }
    // A header the step both created and deleted goes for good.
    if (!DropCreatedAndDeleted(record)) {
        for (int i = 0; i < record->Undodata.count; ++i) {
            HEADER* h = Entry(&record->Undodata, i);
            if (!h) continue;
            bool matched = false;
            for (int j = 0; j < record->Activedata.count; ++j)
                if (Entry(&record->Activedata, j) == h) {
                    Entry(&record->Activedata, j) = nullptr;
                    matched = true;
                }
            if (matched) {
                Entry(&record->Undodata, i) = nullptr;
                FreeObject(h);
            }
        }
    }
    if (RecordIsEmpty(record)) {
        FreeRecordLists(record);
        return;
    }
    if (!InsertListItem(&UndoList, record, 0)) {
        // Without room for the step its deleted objects can never come back.
        ConsolePrintf("Out of memory - the command cannot be undone.\n");
        FreeRecordUndodata(record);
        FreeRecordLists(record);
        return;
    }
    if (clear_redo == 1) ClearRedoList();
    PurgeUndo();
}

void PushRedoRecord(UNDOREC* record)
{
    if (record->Activedata.count == 0 && record->Undodata.count == 0) {
        FreeRecordLists(record);
        return;
    }
    if (!InsertListItem(&RedoList, record, 0)) {
        ConsolePrintf("Out of memory - the step cannot be redone.\n");
        FreeRecordUndodata(record);
        FreeRecordLists(record);
        return;
    }
    PurgeUndo();
}

void PurgeUndo()
{
    if (numundo == 0) {
        ClearUndoList();
        ClearRedoList();
        if (UndoHeader) ConsolePrintf("Error - PurgeUndo - numundo == 0 and UndoHeader != NULL\n");
        return;
    }
    TrimRecords(&UndoList, numundo);
    if (RedoLimit == 0)
        ClearRedoList();
    else
        TrimRecords(&RedoList, RedoLimit);
}

void ClearUndoList()
{
    TrimRecords(&UndoList, 0);
}

void ClearRedoList()
{
    TrimRecords(&RedoList, 0);
}

void FreeUndoLists()
{
    ClearUndoList();
    ClearRedoList();
    if (UndoHeader) MessageBox(nullptr, "Failed to clear undo/redo lists", nullptr, MB_OK);
    FreeList(&UndoList);
    FreeList(&RedoList);
}

int NumUndo()
{
    int undos = numundo;
    if (GetInteger("Number of undos (0 to disable undo)", 1, &undos) != 0) return 0;
    // Negative limits would trim below index 0.
    if (undos < 0) {
        ConsolePrintf("The number of undos cannot be negative.\n");
        return 0;
    }
    numundo = undos;
    if (numundo == 0) {
        RedoLimit = 0;
    } else {
        int redos = RedoLimit;
        if (GetInteger("Number of redos", 1, &redos) != 0) return 0;
        if (redos < 0) {
            ConsolePrintf("The number of redos cannot be negative.\n");
            return 0;
        }
        RedoLimit = redos;
    }
    PurgeUndo();
    return 1;
}

int ClearUndo()
{
    ConsolePrintf("Clearing undo and redo lists.\n");
    ClearUndoList();
    ClearRedoList();
    if (UndoHeader) ConsolePrintf("Error - UndoHeader != NULL - failed to clear undo pool\n");
    return 1;
}

int Undo()
{
    if (UndoList.count == 0) {
        ConsolePrintf("Nothing to undo.\n");
        return 0;
    }
    UNDOREC swapped;
    if (!TakeBackStep(&UndoList, &swapped)) return 0;
    PushRedoRecord(&swapped);
    RegenAllViewports();
    PurgeUndo();
    return 1;
}

int Redo()
{
    if (RedoList.count == 0) {
        ConsolePrintf("Nothing to redo.\n");
        return 0;
    }
    UNDOREC swapped;
    if (!TakeBackStep(&RedoList, &swapped)) return 0;
    AddUndoRecord(&swapped, 0);
    RegenAllViewports();
    PurgeUndo();
    return 1;
}

int PrintUndo()
{
    for (int i = 0; i < UndoList.count; ++i) {
        UNDOREC* r = Record(&UndoList, i);
        ConsolePrintf("Undo %d\n", i);
        for (int j = 0; j < r->Undodata.count; ++j)
            ConsolePrintf("   Undodata   %d = %p\n", j, (void*)Entry(&r->Undodata, j));
        for (int j = 0; j < r->Activedata.count; ++j)
            ConsolePrintf("   Activedata %d = %p\n", j, (void*)Entry(&r->Activedata, j));
    }
    return 1;
}
