// Property lists and the release of the records they hold.
#include <gtest/gtest.h>

#include "kv/eval/curve/kv_bs_prc.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/surface/kv_srf_prc.h"
#include "kv/object/base/kv_alloc.h"

namespace prop_test {

namespace {

// Zero-filled, so the record fields a test leaves unset read as null or zero.
void* block(size_t bytes)
{
    return kv_alloc_zero(1, bytes);
}

// Ownership decides who frees what here: a is released when b replaces it, b goes with the list,
// and c comes back to the test through the take and is freed by hand.
TEST(Props, SetGetTakeByMode)
{
    KV_PROP* head = nullptr;
    void* a = block(8);
    void* b = block(8);
    void* c = block(8);
    EXPECT_EQ(kv_prop_get(&head, 32), nullptr);
    EXPECT_EQ(kv_prop_set(&head, a, 32, 8, 0), 1);
    EXPECT_EQ(kv_prop_get(&head, 32), a);
    EXPECT_EQ(kv_prop_set(&head, b, 32, 8, 1), 0);  // mode 1 keeps the entry; b stays ours
    EXPECT_EQ(kv_prop_get(&head, 32), a);
    EXPECT_EQ(kv_prop_set(&head, b, 32, 8, 2), 1);  // mode 2 releases a, b in front
    EXPECT_EQ(kv_prop_get(&head, 32), b);
    EXPECT_EQ(kv_prop_set(&head, c, 33, 8, 5), 1);  // mode 5 pushes without searching
    EXPECT_EQ(kv_prop_take(&head, 99), nullptr);    // missing key: nothing changes
    EXPECT_EQ(kv_prop_get(&head, 33), c);
    EXPECT_EQ(kv_prop_take(&head, 33), c);
    EXPECT_EQ(kv_prop_get(&head, 33), nullptr);
    kv_free(&c, 8);
    EXPECT_EQ(kv_prop_take(nullptr, 33), nullptr);
    kv_prop_free_all(&head);
    EXPECT_EQ(head, nullptr);
    // The head is already null after the first release, so this repeats the call on an empty list;
    // the next line passes no list at all.
    kv_prop_free_all(&head);
    kv_prop_free_all(nullptr);
    EXPECT_EQ(kv_prop_set(nullptr, nullptr, 1, 0, 0), 0);
}

int released = 0;
// Frees the shared data block but neither the record nor its method table. The surface callback
// below does the same through a pointer to the record pointer.
void release_curve_data(KV_BS_PRC* record)
{
    ++released;
    kv_free(&record->data, 16);
}
void release_surface_data(KV_SRF_PRC** record)
{
    ++released;
    kv_free(&(*record)->data, 16);
}

TEST(Props, ProceduralRecordsReleaseTheirDataOnce)
{
    // The counter is a global and the checks below compare absolute values, so it has to start
    // from zero.
    released = 0;
    KV_SPLINE bs{};
    EXPECT_EQ(kv_bs_is_prc(&bs), 0);
    // The master owns the data; a copy sharing it must not release it.
    KV_BS_PRC* master = static_cast<KV_BS_PRC*>(block(sizeof(KV_BS_PRC)));
    master->master = master;
    master->data = block(16);
    master->methods = static_cast<KV_BS_PRC_METHODS*>(block(sizeof(KV_BS_PRC_METHODS)));
    master->methods->free = release_curve_data;
    KV_BS_PRC* copy = static_cast<KV_BS_PRC*>(block(sizeof(KV_BS_PRC)));
    copy->master = master;
    copy->data = master->data;
    // The copy gets a method table of its own with the same callback, so a wrong release through
    // the copy would show up in the counter.
    copy->methods = static_cast<KV_BS_PRC_METHODS*>(block(sizeof(KV_BS_PRC_METHODS)));
    copy->methods->free = release_curve_data;
    KV_SPLINE other{};
    // The copy goes first, while the master is still alive. Had its release freed the data, the
    // master's release further down would free the same block again.
    kv_prop_set(&other.props, copy, KV_PROP_BS_PRC, 0, 1);
    kv_prop_free_all(&other.props);
    EXPECT_EQ(released, 0);
    // Mode 1 keeps an existing entry, but this list is empty, so the master is added.
    kv_prop_set(&bs.props, master, KV_PROP_BS_PRC, 0, 1);
    EXPECT_EQ(kv_bs_is_prc(&bs), 1);
    KV_BOX box{};
    EXPECT_EQ(kv_bs_prc_box(&bs, 0, &box), 1);  // no bound operation
    kv_prop_free_all(&bs.props);
    EXPECT_EQ(released, 1);

    KV_SURFACE srf{};
    KV_SRF_PRC* sp = static_cast<KV_SRF_PRC*>(block(sizeof(KV_SRF_PRC)));
    sp->master = sp;
    sp->data = block(16);
    sp->methods = static_cast<KV_SRF_PRC_METHODS*>(block(sizeof(KV_SRF_PRC_METHODS)));
    sp->methods->free = release_surface_data;
    kv_prop_set(&srf.props, sp, KV_PROP_SRF_PRC, 0, 0);
    EXPECT_EQ(kv_srf_is_prc(&srf), 1);
    kv_prop_free_all(&srf.props);
    // The count carries on from the curve part: one release there plus one here.
    EXPECT_EQ(released, 2);
}

TEST(Props, CachedLengthRecord)
{
    KV_LEN_PROP* rec = static_cast<KV_LEN_PROP*>(block(sizeof(KV_LEN_PROP)));
    KV_LEN_SPAN* s1 = static_cast<KV_LEN_SPAN*>(block(sizeof(KV_LEN_SPAN)));
    KV_LEN_SPAN* s2 = static_cast<KV_LEN_SPAN*>(block(sizeof(KV_LEN_SPAN)));
    // Two spans linked into a closed ring with no null end, so a release that walked next until
    // null would not stop; it has to notice the return to the first span.
    s1->next = s2;
    s1->prev = s2;
    s2->next = s1;
    s2->prev = s1;
    rec->spans = s1;
    KV_PROP* head = nullptr;
    kv_prop_set(&head, rec, KV_PROP_LENGTH, 0, 2);
    kv_prop_free_all(&head);  // the ring of spans goes with the record
    EXPECT_EQ(head, nullptr);
}

}  // namespace

}  // namespace prop_test
