// kv_scratch.h: working arrays (of doubles unless said otherwise) that live
// on the stack up to a fixed size and on the kernel heap beyond it,
// released on scope exit.
#pragma once

#include <cstddef>

#include "kv/object/base/kv_alloc.h"

template <size_t N, class T = double> class KV_SCRATCH {
public:
    KV_SCRATCH() = default;
    // Sized at once; data() is null when the heap refused.
    explicit KV_SCRATCH(size_t count) { get(count); }
    KV_SCRATCH(const KV_SCRATCH&) = delete;
    KV_SCRATCH& operator=(const KV_SCRATCH&) = delete;
    ~KV_SCRATCH()
    {
        if (p_ != local_) kv_free(&p_, count_ * sizeof(T));
    }
    // count elements; null when the heap refuses (or count is 0 past the stack).
    T* get(size_t count)
    {
        if (p_ != local_) kv_free(&p_, count_ * sizeof(T));
        p_ = local_;
        count_ = count;
        if (count > N) p_ = static_cast<T*>(kv_alloc_array(count, sizeof(T)));
        return p_;
    }
    T* data() { return p_; }

private:
    T local_[N];
    T* p_ = local_;
    size_t count_ = 0;
};
