// list.cpp - the growable array.
//
// Growth is linear (grow_step elements at a time) and never undone by
// itself.  Removal and insertion before the end build a new block of the
// same capacity and free the old one, so a failed allocation leaves the list
// untouched.  Sizes are checked before they are multiplied: a request whose
// byte size would not fit is a failure like any other lack of memory.
#include "core/list.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kDefaultStep = 10;

// Bytes of n elements, or false when they cannot be represented.
bool BlockBytes(const LIST* list, int64_t n, size_t* bytes)
{
    if (n < 0 || n > INT32_MAX || list->element_size <= 0) return false;
    uint64_t b = (uint64_t)n * (uint64_t)list->element_size;
    if (b > (uint64_t)SIZE_MAX / 2) return false;
    *bytes = (size_t)b;
    return true;
}

char* Element(const LIST* list, int i)
{
    return static_cast<char*>(list->data) + (size_t)i * list->element_size;
}

}  // namespace

int InitList(LIST* list, int element_size, int grow_step)
{
    list->data = nullptr;
    list->count = 0;
    list->capacity = 0;
    list->element_size = element_size;
    list->grow_step = grow_step;
    return grow_step;
}

int GrowList(LIST* list, int n)
{
    if (!list || n < 0) return 0;
    if (n == 0) n = kDefaultStep;
    size_t bytes;
    if (!BlockBytes(list, (int64_t)list->capacity + n, &bytes)) return 0;
    void* block = realloc(list->data, bytes);
    if (!block) return 0;
    list->data = block;
    list->capacity += n;
    return 1;
}

int ShrinkList(LIST* list)
{
    if (list->count == 0) {
        free(list->data);
        list->data = nullptr;
        list->capacity = 0;
        return 1;
    }
    if (list->count == list->capacity) return 1;
    void* block = realloc(list->data, (size_t)list->count * list->element_size);
    if (!block) return 0;
    list->data = block;
    list->capacity = list->count;
    return 1;
}

int AddListItem(LIST* list, const void* item)
{
    if (list->count == list->capacity && !GrowList(list, list->grow_step)) return 0;
    memcpy(Element(list, list->count), item, (size_t)list->element_size);
    list->count++;
    return 1;
}

void FreeList(LIST* list)
{
    free(list->data);
    list->data = nullptr;
    list->count = 0;
    list->capacity = 0;
}

void* GetListItem(const LIST* list, int i)
{
    if (!list || i < 0 || i >= list->count) return nullptr;
    return Element(list, i);
}

void RemoveListItem(LIST* list, int i)
{
    if (i < 0 || i >= list->count) return;
    if (i == list->count - 1) {
        list->count--;
        return;
    }
    size_t size = (size_t)list->element_size;
    void* block = malloc((size_t)list->capacity * size);
    if (!block) return;
    char* to = static_cast<char*>(block);
    memcpy(to, list->data, (size_t)i * size);
    memcpy(to + (size_t)i * size, Element(list, i + 1), (size_t)(list->count - i - 1) * size);
    free(list->data);
    list->data = block;
    list->count--;
}

int InsertListItem(LIST* list, const void* item, int i)
{
    if (i < 0 || i > list->count) return 0;
    if (i == list->count) return AddListItem(list, item);
    if (list->count == list->capacity && !GrowList(list, list->grow_step)) return 0;
    size_t size = (size_t)list->element_size;
    void* block = malloc((size_t)list->capacity * size);
    if (!block) return 0;
    char* to = static_cast<char*>(block);
    memcpy(to, list->data, (size_t)i * size);
    memcpy(to + (size_t)i * size, item, size);
    memcpy(to + (size_t)(i + 1) * size, Element(list, i), (size_t)(list->count - i) * size);
    free(list->data);
    list->data = block;
    list->count++;
    return 1;
}
