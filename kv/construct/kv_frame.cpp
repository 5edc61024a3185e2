// kv_frame.cpp: result validation of the interface layer.
#include "kv/construct/kv_frame.h"

#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"

int kv_frame_check(KV_OB** out)
{
    if (!out || !*out) return 0;
    if (kv_check_mode() == 1 && kv_check(*out) != 0) {
        kv_delete(out);
        *out = nullptr;
        return -99;
    }
    return 0;
}
