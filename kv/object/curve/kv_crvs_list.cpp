// kv_crvs_list.cpp: the KV_CRVS_LIST class record, its slots and builders.
#include "kv/object/curve/kv_crvs_list.h"

#include "kv/object/base/kv_node_list.h"

namespace {

// Entry 0 counts the messages after it, and each later entry opens with its own index. Adding or
// removing a message means changing that count and renumbering the entries that follow.
const char* const check_msgs[] = {
    "0: 9 (number of valid KV_CRVS_LIST kv_check() messages)",
    "1: The KV_CRVS_LIST object class record is corrupt.",
    "2: ->n < 0",
    "3: ->n == 0 but ->crvs0 != NULL",
    "4: ->n == 0 but ->crvs != NULL",
    "5: fewer than ->n KV_CRVS in list",
    "6: there is a bad KV_CURVE in the list",
    "7: crvs0->prev != NULL",
    "8: the ->n - th KV_CRVS has ->next != NULL",
    "9: ->crvs is not in the list",
};
const char* const compare_msgs[] = {
    "0: 4 (number of valid KV_CRVS_LIST kv_compare() messages)",
    "1: Different values of ->n",
    "2: Different KV_CURVEs in lists/loops",
    "3: The first list has fewer than ->n KV_CRVS",
    "4: The second list has fewer than ->n KV_CRVS",
};
const KV_MESSAGES messages = {check_msgs, compare_msgs};

// One format for each line of the list's head, each with a single argument: three pointers, and an
// int for n.
const char* const dump[4] = {
    "curve list pointer: %p\n",
    "->n                 %d\n",
    "->crvs0             %p\n",
    "->crvs              %p\n",
};

using Curves = KvHeldNodes<KV_CRVS_LIST, KV_CRVS, KV_CURVE, &KV_CRVS_LIST::crvs0,
                           &KV_CRVS_LIST::crvs, &KV_CRVS::crv, KV_CRVS_LIST_ID, KV_CURVE_ID>;

// The remaining slots come from KvMemberListSlots; check and print are defined here because they
// pass on the class name and the dump formats.
struct Slots : KvMemberListSlots<Curves> {
    static int check(KV_OB* ob) { return Curves::check(as_list(ob), "KV_CRVS_LIST"); }

    static int print(KV_OB* ob, int level)
    {
        // Level 0 or less prints nothing, level 1 stops after the head, and from level 2 on the
        // members are printed as well.
        if (level <= 0) return 0;
        Curves::print_head(as_list(ob), dump);
        return level == 1 ? 0 : print_members(as_list(ob), level);
    }
};

constinit KV_CLASS list_class =
    kv_gob_class<Slots>("KV_CRVS_LIST", sizeof(KV_CRVS_LIST), &messages);

}  // namespace

KV_CLASS** kv_register_crvs_list(KV_CLASS** table)
{
    return kv_register_gob(table, KV_CRVS_LIST_ID, &list_class);
}

KV_CRVS* kv_bld_crvl_node(KV_CRVS* next, KV_CRVS* prev, KV_CURVE* crv)
{
    return Curves::bld_node(next, prev, crv);
}

KV_CRVS_LIST* kv_bld_crvl(KV_CURVE* crv)
{
    KV_CRVS_LIST* l = static_cast<KV_CRVS_LIST*>(kv_new(KV_CRVS_LIST_ID));
    if (l && crv) kv_crvl_add(l, crv);
    return l;
}

void kv_crvl_add(KV_CRVS_LIST* list, KV_CURVE* crv)
{
    Curves::append(list, crv);
}

void kv_crvl_free(KV_CRVS_LIST** list)
{
    if (!list || !*list) return;
    // kv_delete takes a KV_OB**, so it gets the address of a base-class copy; the caller's own
    // pointer must then be cleared separately.
    KV_OB* ob = *list;
    kv_delete(&ob);
    *list = nullptr;
}

void kv_crvl_nodes_free(KV_CRVS** node)
{
    kv_nodes_free(node, Curves::free_node);
}
