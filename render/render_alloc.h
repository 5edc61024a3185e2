// render_alloc.h - the allocation seam of the annotation and attribute
// commands: each block they take (or each call that takes blocks for them)
// is counted, so a test can make any one of them fail and check that
// nothing half-made is left behind.
#pragma once

// Allocations counted since a test last set it to 0.
extern int RenderAllocCount;
// Test hook: when n > 0, the n-th counted allocation fails.
extern int RenderAllocFailAt;

// Counts one allocation; false when the test hook refuses it.
bool RenderAllocAllowed();

// make(), or null when the test hook refuses this allocation.
template <class F>
auto RenderAllocation(F make) -> decltype(make())
{
    return RenderAllocAllowed() ? make() : nullptr;
}
