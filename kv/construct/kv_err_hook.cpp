// kv_err_hook.cpp: the default error hook.
#include "kv/construct/kv_err_hook.h"

// Gives error reporting a replaceable entry point whose default never returns a zero status.
KV_ERROR_HOOK kv_error_hook = kv_sys_error;

int kv_sys_error(int code, int, int, int, int* status)
{
    const int stored = code == 0 ? 1 : code;
    if (status) *status = stored;
    return stored;
}
