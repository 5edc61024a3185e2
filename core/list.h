// list.h - LIST, the application's growable array of fixed-size elements.
//
// Elements are raw bytes copied by value.  The list owns its block, never
// what the elements point to.  Invariants: 0 <= count <= capacity, and data
// is null exactly when capacity is 0.  Insertion or removal before the end,
// growth and shrinking may move the block, so pointers into a list stay
// valid only until the next such operation.
//
// Every allocating operation reports failure by its result and leaves the
// list as it was; nothing here prints.
#pragma once

#include <cstdint>

struct LIST {
    void* data;            // element block, null while nothing is allocated
    int32_t count;         // elements in use
    int32_t capacity;      // elements the block holds
    int32_t element_size;  // bytes per element
    int32_t grow_step;     // elements added when full; 0 stands for 10
};

// Clears all fields, sets the element size and grow step; allocates nothing.
// Returns the grow step.
int InitList(LIST* list, int element_size, int grow_step);
// Enlarges the block by n elements (0 means 10), keeping the elements.
// 1; 0 for a null list, a negative n or no memory.
int GrowList(LIST* list, int n);
// Reallocates the block to exactly count elements; an empty list frees it.
// 1; 0 when the reallocation fails.
int ShrinkList(LIST* list);
// Appends a copy of element_size bytes from item, growing by grow_step when
// full.  1; 0 when growing failed.
int AddListItem(LIST* list, const void* item);
// Frees the block; element size and grow step stay, so the list can be reused.
void FreeList(LIST* list);
// Address of element i; null when i is out of range.
void* GetListItem(const LIST* list, int i);
// Removes element i (later ones move down); nothing for i out of range or
// when the new block cannot be had.
void RemoveListItem(LIST* list, int i);
// Inserts a copy of item before element i; i == count appends.
// 1; 0 for i out of range or no memory.
int InsertListItem(LIST* list, const void* item, int i);
