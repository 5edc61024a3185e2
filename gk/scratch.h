// scratch.h - the library's scratch buffer: N doubles on the stack, a C
// heap block when more are asked for, released when the buffer goes out of
// scope.  Keeps the common small cases free of allocation while sizes that
// come from the records (dimensions, counts) can never overrun a fixed
// array.  Header-only: it has no source file of its own.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "gk/gk_alloc.h"

template <std::size_t N> class GkScratch {
public:
    // ok() is false when a heap block was needed and could not be had.
    explicit GkScratch(std::size_t count)
    {
        if (count > N) {
            heap_ = static_cast<double*>(gk_alloc(count * sizeof(double)));
            data_ = heap_;
        }
    }
    ~GkScratch() { gk_free(heap_); }
    GkScratch(const GkScratch&) = delete;
    GkScratch& operator=(const GkScratch&) = delete;

    bool ok() const { return data_ != nullptr; }
    double* get() { return data_; }
    double& operator[](std::size_t i) { return data_[i]; }

private:
    double local_[N];
    double* heap_ = nullptr;
    double* data_ = local_;
};
