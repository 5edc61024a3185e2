// kv_srfs_list.cpp: the KV_SRFS_LIST class record, its slots and builders.
#include "kv/object/surface/kv_srfs_list.h"

#include "kv/object/base/kv_node_list.h"

namespace {

// Defines the class record and two builders for a chain of nodes that hold surfaces, with the
// chain work left to the Surfaces instantiation of KvHeldNodes. Slots supplies its own check and
// print on top of KvMemberListSlots, list_class is built from it, and registration enters that
// record under KV_SRFS_LIST_ID. The builders call Surfaces directly.
const char* const check_msgs[] = {
    "0: 9 (number of valid KV_SRFS_LIST kv_check() messages)",
    "1: The KV_SRFS_LIST object class record is corrupt.",
    "2: ->n < 0",
    "3: ->n == 0 but ->srfs0 != NULL",
    "4: ->n == 0 but ->srfs != NULL",
    "5: fewer than ->n KV_SRFS in list",
    "6: there is a bad KV_SURFACE in the list",
    "7: srfs0->prev != NULL",
    "8: the last KV_SRFS structure has ->next != NULL",
    "9: ->srfs is not in the list",
};
const char* const compare_msgs[] = {
    "0: 4 (number of valid KV_SRFS_LIST kv_compare() messages)",
    "1: Different values of ->n",
    "2: Different KV_SURFACEs in lists/loops",
    "3: The first list has fewer than ->n KV_SRFS",
    "4: The second list has fewer than ->n KV_SRFS",
};
const KV_MESSAGES messages = {check_msgs, compare_msgs};

// Passed whole to Surfaces::print_head, so the order of the formats and their %p or %d must match
// what it prints.
const char* const dump[4] = {
    "surface list pointer: %p\n",
    "->n                   %d\n",
    "->srfs0               %p\n",
    "->srfs                %p\n",
};

using Surfaces = KvHeldNodes<KV_SRFS_LIST, KV_SRFS, KV_SURFACE, &KV_SRFS_LIST::srfs0,
                             &KV_SRFS_LIST::srfs, &KV_SRFS::srf, KV_SRFS_LIST_ID, KV_SURFACE_ID>;

struct Slots : KvMemberListSlots<Surfaces> {
    static int check(KV_OB* ob) { return Surfaces::check(as_list(ob), "KV_SRFS_LIST"); }

    static int print(KV_OB* ob, int level)
    {
        // Level 0 prints nothing, 1 the head, 2 and above also the members.
        if (level <= 0) return 0;
        Surfaces::print_head(as_list(ob), dump);
        return level == 1 ? 0 : print_members(as_list(ob), level);
    }
};

// constinit has the record ready before any dynamic initialiser could register it.
constinit KV_CLASS list_class =
    kv_gob_class<Slots>("KV_SRFS_LIST", sizeof(KV_SRFS_LIST), &messages);

}  // namespace

KV_CLASS** kv_register_srfs_list(KV_CLASS** table)
{
    return kv_register_gob(table, KV_SRFS_LIST_ID, &list_class);
}

KV_SRFS* kv_bld_srfl_node(KV_SRFS* next, KV_SRFS* prev, KV_SURFACE* srf)
{
    return Surfaces::bld_node(next, prev, srf);
}

void kv_srfl_add(KV_SRFS_LIST* list, KV_SURFACE* srf)
{
    Surfaces::append(list, srf);
}
