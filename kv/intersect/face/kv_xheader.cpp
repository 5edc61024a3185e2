// kv_xheader.cpp: helpers of the intersection header classes.
#include "kv/intersect/face/kv_xheader.h"

#include "kv/construct/kv_vtol.h"
#include "kv/eval/curve/kv_small_bld.h"

// Wraps one point record that is reused for drawing at many places, so that no record is made per
// draw.
KvDrawPoint::KvDrawPoint(int dim) : pt_(kv_bld_point(0, nullptr)), dim_(dim) {}

KvDrawPoint::~KvDrawPoint()
{
    if (!pt_) return;
    pt_->dim = 0;
    pt_->array = nullptr;
    KV_OB* ob = pt_;
    kv_delete(&ob);
}

int KvDrawPoint::draw(double* p)
{
    if (!pt_) return -1;
    pt_->dim = dim_;
    pt_->array = p;
    const int r = kv_draw(pt_);
    // The record must not keep p, which stays the caller's, past this call.
    pt_->dim = 0;
    pt_->array = nullptr;
    return r;
}

int kv_differ_rel(const double* a, const double* b, int n)
{
    return kv_v_same_rel(a, b, n) ? 0 : 1;
}
