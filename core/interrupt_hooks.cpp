// interrupt_hooks.cpp - Escape as the stop answer of the libraries' polls.
#include "core/interrupt_hooks.h"

#include "core/interrupt.h"
#include "gk/error.h"
#include "kv/eval/numeric/kv_tick.h"

int KernelTickHook(int, int)
{
    return EscapePressed();
}

int GkCancelQuery()
{
    return EscapePressed() ? GK_CANCEL : GK_SUCCESS;
}

int InstallInterruptHooks()
{
    kv_set_tick_callback(KernelTickHook);
    GK_SetCancelFunction(GkCancelQuery);
    return 1;
}

void RemoveInterruptHooks()
{
    kv_set_tick_callback(nullptr);
    GK_SetCancelFunction(nullptr);
}
