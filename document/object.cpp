// object.cpp - the object class table, the object list, and the creation
// and deletion of headers inside a command.
#include "document/object.h"

#include "document/attribute.h"
#include "document/kvobject.h"
#include "document/layer.h"
#include "document/mesh.h"
#include "document/spotlight.h"
#include "core/console.h"
#include "core/globals.h"
#include "core/undo.h"
#include "kv/object/base/kv_ob.h"
#include "view/viewport.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <strings.h>
#include <thread>

OBJCLASS* ObjectClasses = nullptr;
int ObjectClassCount = 0;
int PointClassIndex = -1;
HEADER* FirstHeader = nullptr;
uint32_t ObjectListChanges = 0;

int CreateObjectClassTable()
{
    ObjectClasses = (OBJCLASS*)calloc(kMaxObjectClasses, sizeof(OBJCLASS));
    ObjectClassCount = 0;
    return ObjectClasses != nullptr;
}

int NewObjectClass()
{
    return ObjectClassCount++;
}

int FindObjectClass(const char* name)
{
    if (!ObjectClasses || !name) return -1;
    for (int i = 0; i < ObjectClassCount; ++i)
        if (ObjectClasses[i].name && strcasecmp(ObjectClasses[i].name, name) == 0) return i;
    return -1;
}

void FreeObjectClassTable()
{
    if (ObjectClasses)
        for (int i = 0; i < ObjectClassCount; ++i) {
            free(ObjectClasses[i].name);
            ObjectClasses[i].name = nullptr;
        }
    free(ObjectClasses);
    ObjectClasses = nullptr;
    ObjectClassCount = 0;
    PointClassIndex = -1;
    MeshClassIndex = -1;
    SpotlightClassIndex = -1;
}

void HookupObject(HEADER* h)
{
    if (!h) return;
    if (h->next || h->prev) {
        ConsolePrintf("Error - hookup object - prev or next is not NULL\n");
        return;
    }
    h->next = FirstHeader;
    if (FirstHeader) FirstHeader->prev = h;
    FirstHeader = h;
    ++ObjectListChanges;
    NoteObjectLayer(h);
}

void UnhookObject(HEADER* h)
{
    if (!h) return;
    if (h->prev) h->prev->next = h->next;
    if (h->next) h->next->prev = h->prev;
    if (h->flags & kHeaderInUndo) {
        if (UndoHeader == h) UndoHeader = h->next;
    } else if (FirstHeader == h) {
        FirstHeader = h->next;
    }
    h->next = h->prev = nullptr;
    ++ObjectListChanges;
}

namespace {

// Index of h among the HEADER pointers of a list, or -1.
int FindHeaderEntry(const LIST* list, const HEADER* h)
{
    for (int i = 0; i < list->count; ++i)
        if (*static_cast<HEADER**>(GetListItem(list, i)) == h) return i;
    return -1;
}

// A set of headers: open addressing on their addresses, grown by doubling.
// A header is only compared, never read.
class HeaderTable {
public:
    bool Member(const HEADER* h) const
    {
        if (!cap_) return false;
        for (size_t i = Hash(h) & (cap_ - 1);; i = (i + 1) & (cap_ - 1)) {
            if (slots_[i] == h) return true;
            if (!slots_[i]) return false;
        }
    }
    // False when the table could not grow (h is then not in it).
    bool Insert(const HEADER* h)
    {
        if (!h) return true;
        if (2 * (used_ + 1) > cap_ && !Resize(cap_ ? 2 * cap_ : 64)) return false;
        size_t i = Hash(h) & (cap_ - 1);
        while (slots_[i] && slots_[i] != h) i = (i + 1) & (cap_ - 1);
        if (!slots_[i]) slots_[i] = h, ++used_;
        return true;
    }
    // Empties the table for about `expected` headers: a large block kept
    // for a much smaller use is given back.
    void Clear(size_t expected)
    {
        used_ = 0;
        if (cap_ > 256 && 4 * expected < cap_) {
            Free();
        } else if (slots_) {
            for (size_t i = 0; i < cap_; ++i) slots_[i] = nullptr;
        }
    }
    void Free()
    {
        free(slots_);
        slots_ = nullptr, cap_ = 0, used_ = 0;
    }
    bool Allocated() const { return slots_ != nullptr; }
    bool Resize(size_t cap)
    {
        auto* fresh = static_cast<const HEADER**>(calloc(cap, sizeof(HEADER*)));
        if (!fresh) return false;
        const HEADER** old = slots_;
        const size_t n = cap_;
        slots_ = fresh, cap_ = cap, used_ = 0;
        for (size_t i = 0; i < n; ++i)
            if (old[i]) Insert(old[i]);
        free(old);
        return true;
    }

private:
    static size_t Hash(const HEADER* h)
    {
        return (size_t)(((uintptr_t)h >> 4) * 0x9E3779B97F4A7C15ull);
    }

    const HEADER** slots_ = nullptr;
    size_t cap_ = 0, used_ = 0;
};

// The headers of one list of the running record, hashed, so that the
// twice-in-one-command checks cost the same for the 100,000th header a
// command makes as for its first.  The set mirrors the list while the
// list's block and count are those it last saw: headers are appended only
// through CreateHeader and DeleteHeader, which keep it so; any other change
// of length or block (the record committed, reset, or taken back) rebuilds
// it from the list.  Entries nulled in place stay in the set, so a member is
// confirmed on the list itself.  Without memory the list is scanned.
class HeaderSet {
public:
    // Whether h is an entry of list.
    bool Holds(const LIST* list, const HEADER* h)
    {
        if (!Mirror(list)) return FindHeaderEntry(list, h) >= 0;
        return table_.Member(h) && FindHeaderEntry(list, h) >= 0;
    }
    // After Holds, list has had one header appended.
    void Appended(const LIST* list)
    {
        if (!valid_ || list->count != count_ + 1) {
            valid_ = false;
            return;
        }
        valid_ = table_.Insert(*static_cast<HEADER**>(GetListItem(list, list->count - 1)));
        data_ = list->data;
        count_ = list->count;
    }

private:
    bool Mirror(const LIST* list)
    {
        if (valid_ && data_ == list->data && count_ == list->count) return true;
        valid_ = false;
        table_.Clear((size_t)list->count);
        for (int i = 0; i < list->count; ++i)
            if (!table_.Insert(*static_cast<HEADER**>(GetListItem(list, i)))) return false;
        if (!table_.Allocated() && !table_.Resize(64)) return false;
        data_ = list->data;
        count_ = list->count;
        valid_ = true;
        return true;
    }

    HeaderTable table_;
    const void* data_ = nullptr;
    int count_ = 0;
    bool valid_ = false;
};

HeaderSet g_created, g_deleted;

void NullHeaderEntries(LIST* list, const HEADER* h)
{
    for (int i = 0; i < list->count; ++i) {
        HEADER** entry = static_cast<HEADER**>(GetListItem(list, i));
        if (*entry == h) *entry = nullptr;
    }
}

void NullRecordEntries(UNDOREC* record, const HEADER* h)
{
    NullHeaderEntries(&record->Activedata, h);
    NullHeaderEntries(&record->Undodata, h);
}

void NullEntriesInRecords(LIST* records, const HEADER* h)
{
    for (int i = 0; i < records->count; ++i)
        NullRecordEntries(static_cast<UNDOREC*>(GetListItem(records, i)), h);
}

void NullEverywhere(const HEADER* h)
{
    NullEntriesInRecords(&UndoList, h);
    NullEntriesInRecords(&RedoList, h);
    // The running command's record too: a header freed by the command that
    // made it must not be committed as a dangling entry.
    NullRecordEntries(&UndoRecord, h);
}

// The running batch: its depth, whether any record had an entry when it
// began (else no header freed under it can be named by one), and the
// headers freed under it.
int g_batch_depth = 0;
bool g_batch_records = false;
HeaderTable g_batch_freed;

bool AnyRecordEntries()
{
    return UndoList.count > 0 || RedoList.count > 0 || UndoRecord.Activedata.count > 0 ||
           UndoRecord.Undodata.count > 0;
}

void NullFreedEntries(LIST* list)
{
    for (int i = 0; i < list->count; ++i) {
        HEADER** entry = static_cast<HEADER**>(GetListItem(list, i));
        if (*entry && g_batch_freed.Member(*entry)) *entry = nullptr;
    }
}

void NullFreedInRecords(LIST* records)
{
    for (int i = 0; i < records->count; ++i) {
        UNDOREC* r = static_cast<UNDOREC*>(GetListItem(records, i));
        NullFreedEntries(&r->Activedata);
        NullFreedEntries(&r->Undodata);
    }
}

}  // namespace

void CreateHeader(HEADER* h)
{
    if (!h) return;
    if (h->next || h->prev)
        MessageBox(MainWindow, "Error - CreateHeader - next or prev != NULL", nullptr, MB_OK);
    HookupObject(h);
    if (g_created.Holds(&UndoRecord.Activedata, h)) {
        MessageBox(MainWindow, "Same Header Created twice in one command!", nullptr, MB_OK);
        return;
    }
    AddListItem(&UndoRecord.Activedata, &h);
    g_created.Appended(&UndoRecord.Activedata);
}

void DeleteHeader(HEADER* h)
{
    if (!h) return;
    NoteObjectLayer(h);
    UnhookObject(h);
    AddUndoHeader(h);
    if (g_deleted.Holds(&UndoRecord.Undodata, h)) {
        MessageBox(MainWindow, "Same Header Deleted twice in one command!", nullptr, MB_OK);
        return;
    }
    AddListItem(&UndoRecord.Undodata, &h);
    g_deleted.Appended(&UndoRecord.Undodata);
}

void AddHeader(HEADER* h)
{
    if (!h) return;
    CreateHeader(h);
    RegenObject(h);
    PaintObject(h);
    PrepBlitAllViewports();
    BlitAllViewports();
}

namespace {

// FreeObject; with `kept`, a kernel object's header and kernel object are
// only taken down, left for *kept to free (true returned).
bool FreeObjectKeeping(HEADER* h, KV_OB** kept)
{
    free(h->string);
    free(h->texture);
    free(h->bump);
    FreeAttributes(h);
    h->string = h->texture = h->bump = nullptr;
    h->attributes = nullptr;
    const bool detached = kept && DetachKvObject(h, kept);
    if (!detached && ObjectClasses && ClassOf(h)->Free) ClassOf(h)->Free(h);
    // Only the address of h is used from here on.
    if (g_batch_depth > 0 && (!g_batch_records || g_batch_freed.Insert(h))) return detached;
    NullEverywhere(h);
    return detached;
}

}  // namespace

void FreeObject(HEADER* h)
{
    if (h) FreeObjectKeeping(h, nullptr);
}

FreeBatch::FreeBatch()
{
    if (g_batch_depth++ > 0) return;
    g_batch_records = AnyRecordEntries();
    g_batch_freed.Clear(0);
}

FreeBatch::~FreeBatch()
{
    if (--g_batch_depth > 0) return;
    if (g_batch_records) {
        NullFreedInRecords(&UndoList);
        NullFreedInRecords(&RedoList);
        NullFreedEntries(&UndoRecord.Activedata);
        NullFreedEntries(&UndoRecord.Undodata);
    }
    g_batch_records = false;
    g_batch_freed.Free();
}

bool FreedInBatch(const HEADER* h)
{
    return g_batch_depth > 0 && g_batch_freed.Member(h);
}

namespace {

// The emptying's look-ahead: the headers after the one being freed, oldest
// first, in a ring.  Each is fetched from memory when it joins, and kernel
// objects get the records their free reads fetched in steps, a few objects
// ahead, so that the freeing waits on memory once per step and not once per
// record.  Reads stay within headers still linked after the current one.
class FreeAhead {
public:
    // Without kernel, the kernel records are not fetched (another thread
    // frees them).
    FreeAhead(int kv_class, bool kernel) : kv_(kv_class), kernel_(kernel) {}

    // h is the next header to free: the ring follows the list from it.
    void Before(HEADER* h)
    {
        if (count_ == 0 || ring_[head_] != h) head_ = 0, count_ = 1, ring_[0] = h;
        while (count_ < kSize) {
            HEADER* tail = At(count_ - 1);
            if (!tail->next) break;
            ring_[(head_ + count_) % kSize] = tail->next;
            FetchLines(tail->next, 2);
            ++count_;
        }
        // Step s is taken kGap * s + 1 objects ahead: its reads find what
        // the step before fetched kGap objects ago.
        for (int step = 0; step < kSteps; ++step) {
            const int d = kGap * step + 1;
            if (d < count_ && At(d)->class_index == kv_) PrefetchKvObjectFree(At(d), step, kernel_);
        }
        head_ = (head_ + 1) % kSize;
        --count_;
    }

private:
    static constexpr int kSteps = 4;
    static constexpr int kGap = 3;
    static constexpr int kSize = kGap * kSteps + kGap + 1;

    HEADER* At(int d) const { return ring_[(head_ + d) % kSize]; }
    static void FetchLines(const void* p, int lines)
    {
        for (int i = 0; i < lines; ++i) __builtin_prefetch(static_cast<const char*>(p) + 64 * i);
    }

    HEADER* ring_[kSize];
    int head_ = 0, count_ = 0;
    int kv_;
    bool kernel_;
};

// Kernel objects taken down and not yet freed, with their headers.
struct Detached {
    HEADER* header;
    KV_OB* ob;
};

// Frees them in order; the kernel records are fetched a few objects ahead,
// each step reading only what the step before fetched.
void FreeDetached(const Detached* items, size_t count)
{
    constexpr size_t kGap = 4;
    for (size_t i = 0; i < count; ++i) {
        if (i + 3 * kGap < count) {
            __builtin_prefetch(items[i + 3 * kGap].ob);
            __builtin_prefetch(items[i + 3 * kGap].header);
            kv_delete_prefetch(items[i + 2 * kGap].ob, 0);
            kv_delete_prefetch(items[i + kGap].ob, 1);
        }
        FreeDetachedKvObject(items[i].header, items[i].ob);
    }
}

// What a large emptying leaves to free.  Freeing it on another thread
// while the program goes on costs more than it saves whenever the program
// allocates meanwhile (reading the next file, even taking the next
// document down: the C library's heap is shared), so it waits until the
// program waits for input (ReleaseEmptying) and is then freed on a thread
// of its own; whatever comes first of the next emptying and the end frees
// it, or waits for that thread, before going on.
class Emptier {
public:
    ~Emptier() { Finish(); }

    void Hand(Detached* items, size_t count)
    {
        Finish();
        waiting_ = items;
        waiting_count_ = count;
    }

    void Release()
    {
        if (!waiting_ || thread_.joinable()) return;
        Detached* items = waiting_;
        const size_t count = waiting_count_;
        freeing_.store(true, std::memory_order_relaxed);
        try {
            thread_ = std::thread([this, items, count] {
                FreeItems(items, count);
                freeing_.store(false, std::memory_order_release);
            });
        } catch (...) {
            freeing_.store(false, std::memory_order_relaxed);
            return;  // no thread: Finish frees them
        }
        waiting_ = nullptr;
        waiting_count_ = 0;
    }

    void Finish()
    {
        if (thread_.joinable()) thread_.join();
        if (waiting_) FreeItems(waiting_, waiting_count_);
        waiting_ = nullptr;
        waiting_count_ = 0;
    }

    bool Pending() const { return waiting_ || freeing_.load(std::memory_order_acquire); }

private:
    static void FreeItems(Detached* items, size_t count)
    {
        FreeDetached(items, count);
        free(items);
    }

    std::thread thread_;
    std::atomic<bool> freeing_{false};
    Detached* waiting_ = nullptr;
    size_t waiting_count_ = 0;
};

Emptier g_emptier;
int g_emptying_threshold = 4096;

void FreeAll(bool later)
{
    if (later) g_emptier.Finish();
    FreeBatch batch;
    FreeAhead ahead(KvObjectClassIndex(), !later);
    Detached* kept = nullptr;
    size_t count = 0, cap = 0;
    while (FirstHeader) {
        HEADER* h = FirstHeader;
        ahead.Before(h);
        if (later && count == cap) {
            const size_t more = cap ? 2 * cap : 1024;
            auto* grown = static_cast<Detached*>(realloc(kept, more * sizeof(Detached)));
            if (grown) kept = grown, cap = more;
        }
        KV_OB* ob = nullptr;
        if (FreeObjectKeeping(h, count < cap ? &ob : nullptr)) kept[count++] = Detached{h, ob};
        // A class whose Free left the header linked would loop for ever.
        if (FirstHeader == h) break;
    }
    if (count >= (size_t)std::max(g_emptying_threshold, 1)) {
        g_emptier.Hand(kept, count);
        return;
    }
    FreeDetached(kept, count);
    free(kept);
}

}  // namespace

void FreeAllObjects()
{
    FreeAll(false);
}

void FreeAllObjectsLater()
{
    FreeAll(true);
}

void ReleaseEmptying()
{
    g_emptier.Release();
}

void FinishEmptying()
{
    g_emptier.Finish();
}

bool EmptyingPending()
{
    return g_emptier.Pending();
}

int SetEmptyingThreshold(int objects)
{
    const int was = g_emptying_threshold;
    g_emptying_threshold = objects;
    return was;
}

HEADER* CopyObject(HEADER* h)
{
    if (!h || !ClassOf(h)->MakeCopy) return nullptr;
    return ClassOf(h)->MakeCopy(h);
}

void PaintObject(HEADER* h)
{
    if (!h) return;
    OBJCLASS* c = ClassOf(h);
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) {
        if (vp->disabled) continue;
        if (c->DrawNormal) c->DrawNormal(h, vp, nullptr);
        if (c->DrawHighlighted) c->DrawHighlighted(h, vp, nullptr);
    }
}

void PaintSelectedObjects()
{
    for (HEADER* h = FirstHeader; h; h = h->next)
        if (h->flags & kHeaderSelected) PaintObject(h);
}

void RegenObject(HEADER* h)
{
    if (!h || !ClassOf(h)->RegenDlist) return;
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next)
        if (!vp->disabled) ClassOf(h)->RegenDlist(h, vp);
}

void RegenSelectedObjects()
{
    for (HEADER* h = FirstHeader; h; h = h->next)
        if (h->flags & kHeaderSelected) RegenObject(h);
}

int ObjectPointsAreOn(HEADER* h)
{
    return h && ClassOf(h)->PointsAreOn ? ClassOf(h)->PointsAreOn(h) : 0;
}

int ObjectPointsOn(HEADER* h)
{
    if (!h || !ClassOf(h)->SetPointsOn) return 0;
    int on = ClassOf(h)->SetPointsOn(h);
    if (on) h->flags |= kHeaderSelected;
    return on;
}

int ObjectPointsOff(HEADER* h)
{
    return h && ClassOf(h)->SetPointsOff ? ClassOf(h)->SetPointsOff(h) : 0;
}
