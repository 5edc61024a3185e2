// kv_prc_ring.h: the records of procedural curves and surfaces that share one
// procedure's data are linked in a ring through `share`; a record whose
// `share` is null holds the data alone, so a zero-filled record owns it.
// The data goes with the last record of its ring, whichever that is.
#pragma once

// Links `record` into the ring of `holder`.
template <class R>
void kv_prc_ring_join(R* holder, R* record)
{
    record->share = holder->share ? holder->share : holder;
    holder->share = record;
}

// Unlinks `record`; true when it was the last holder of its data: alone and
// its own master (or zero-filled).  A lone record naming another master was
// made outside the ring and never held the data.  Records
// whose master was `record` are given a live master: record's own master
// when that is in the ring, else the first of them, which becomes its own.
template <class R>
bool kv_prc_ring_leave(R* record)
{
    if (!record->share) return record->master == record || !record->master;
    R* heir = nullptr;
    R* prev = record;
    while (prev->share != record) {
        prev = prev->share;
        if (prev == record->master) heir = prev;
    }
    prev->share = record->share == prev ? nullptr : record->share;
    R* q = prev;
    do {
        if (q->master == record) {
            if (!heir) heir = q;
            q->master = heir;
        }
        q = q->share;
    } while (q && q != prev);
    record->share = nullptr;
    return false;
}
