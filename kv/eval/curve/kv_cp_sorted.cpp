// kv_cp_sorted.cpp: ascending lists of single values.
#include "kv/eval/curve/kv_cp_sorted.h"

#include "kv/eval/curve/kv_cpoint.h"

int kv_cp_list_add_sorted(double value, KV_CP_LIST** plist)
{
    if (!plist) return 0;
    bool made = false;
    if (!*plist) {
        *plist = kv_bld_cp_list(nullptr, nullptr, 0, 1);
        if (!*plist) return -1;
        made = true;
    }
    if (kv_cp_list_insert_value(value, *plist) != 0) {
        // Only a list made by this call is freed again, which also sets *plist back to null; a
        // caller's list is kept.
        if (made) kv_cp_list_free(plist);
        return -1;
    }
    return 0;
}

int kv_cp_list_insert_value(double value, KV_CP_LIST* list)
{
    if (!list) return -1;
    KV_CPOINT* node = nullptr;
    if (!list->cp1) {
        node = kv_bld_cpoint(nullptr, nullptr, 1);
        if (!node) return -1;
        list->cp1 = list->cpn = node;
    } else if (list->cp1->P[0] > value) {
        node = kv_bld_cpoint(list->cp1, nullptr, 1);
        if (!node) return -1;
        list->cp1 = node;
    } else {
        // The first node is already known not to exceed the value, so the search starts behind it.
        // Adding 1 to 1, 3 therefore puts the new 1 after the old one, while adding 3 puts it
        // before the old 3.
        KV_CPOINT* at = list->cp1->next;
        while (at && at->P[0] < value) at = at->next;
        node = at ? kv_bld_cpoint(at, at->prev, 1) : kv_bld_cpoint(nullptr, list->cpn, 1);
        if (!node) return -1;
        if (!at) list->cpn = node;
    }
    // kv_bld_cpoint has linked the neighbours; the value and the count follow only once no failure
    // is possible.
    node->P[0] = value;
    ++list->n;
    return 0;
}
